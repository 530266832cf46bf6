/*
 * Gives tests a drawing surface whose pixels stay readable in memory. The constructor selects a
 * DIB section into a memory DC and binds the render target to that DC, so drawing ends up behind
 * bits, where at() reads it. The destructor takes the chain apart in reverse.
 */
#pragma once
// A 32-bit top-down DIB with a Direct2D DC render target bound to all of it: what the painter's
// Windows tests draw on and read back.
#include <windows.h>
#include <d2d1.h>
#include <wrl/client.h>

#include <cstdint>

namespace painter_test {

struct D2DSurface {
  int width, height;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  Microsoft::WRL::ComPtr<ID2D1Factory> factory;
  Microsoft::WRL::ComPtr<ID2D1DCRenderTarget> target;

  D2DSurface(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    old = SelectObject(dc, bitmap);
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf());
    const D2D1_RENDER_TARGET_PROPERTIES props{
        D2D1_RENDER_TARGET_TYPE_DEFAULT, {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 0, 0,
        D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT};
    factory->CreateDCRenderTarget(&props, &target);
    const RECT rc{0, 0, w, h};
    if (target) target->BindDC(dc, &rc);
  }
  ~D2DSurface() {
    // The target goes first because it is bound to the DC; the bitmap must be selected out before
    // it can be deleted.
    target.Reset();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  D2DSurface(const D2DSurface&) = delete;
  D2DSurface& operator=(const D2DSurface&) = delete;
  // Rows of 32-bit pixels have no padding, so width is the stride: at width 40, (3, 2) is element
  // 83.
  uint32_t at(int x, int y) const { return bits[y * width + x] & 0xFFFFFFu; }  // RGB
};

}  // namespace painter_test
