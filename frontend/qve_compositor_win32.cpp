// The compositor's presenter: the child window "game_control" and a Direct3D 11 swap chain that draws
// the frame texture with one full-window quad. Under Wine the frame goes to the window with GDI
// instead: Wine keeps a swap chain of a child window in an off-screen drawable that never reaches the
// screen, so the game area stayed blank while every frame was drawn.
#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/qve_compositor_internal.h"

using Microsoft::WRL::ComPtr;

namespace QVEPresenter {

namespace {

constexpr const char* k_class_name = "game_control";

// The quad comes from the vertex id alone: no vertex buffer, no input layout. Vertices 0 to 5 are two
// triangles over the whole target; bit `id` of 0x32 is the vertex's u (and x), of 0x13 its v (and y).
// Integer shifts rather than a constant array or ?:, and literals without suffixes: some shader
// compilers handle none of these.
// v = 1 at the top of the window is the texture's last row: the frame's rows are bottom-up.
constexpr std::string_view k_vertex_shader = R"(
cbuffer Unused : register(b0) {};
struct VSOut {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};
VSOut main(uint id : SV_VertexID) {
  VSOut o;
  uint u = (uint(50) >> id) & uint(1);
  uint v = (uint(19) >> id) & uint(1);
  o.uv = float2(float(u), float(v));
  o.position = float4(float(u) * 2.0 - 1.0, float(v) * 2.0 - 1.0, 0.0, 1.0);
  return o;
}
)";

constexpr std::string_view k_pixel_shader = R"(
Texture2D frame_texture : register(t0);
SamplerState frame_sampler : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return frame_texture.Sample(frame_sampler, uv);
}
)";

// The Direct3D objects, created at the first frame and kept for the run. The emulation thread uses
// them; the window's destruction (GUI thread) releases them. The mutex keeps the two apart.
struct D3DState {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDXGISwapChain1> swap_chain;
  ComPtr<ID3D11RenderTargetView> render_target_view;
  ComPtr<ID3D11Texture2D> frame_texture;
  ComPtr<ID3D11ShaderResourceView> frame_view;
  ComPtr<ID3D11SamplerState> sampler;
  ComPtr<ID3D11VertexShader> vertex_shader;
  ComPtr<ID3D11PixelShader> pixel_shader;
  int32_t texture_width = 0, texture_height = 0;
};

// The GDI path's copy of the frame (rows bottom-up, as the frame buffer holds them), drawn at each
// present and again whenever the window is uncovered. Guarded by g_d3d_mutex too.
struct GdiState {
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
};

std::mutex g_d3d_mutex;
D3DState g_d3d;
GdiState g_gdi;
std::atomic<HWND> g_window{nullptr};
// Chosen when the window is made: GDI under Wine, Direct3D 11 elsewhere.
std::atomic<bool> g_use_gdi{false};

void release_all() {
  std::lock_guard lock(g_d3d_mutex);
  g_d3d = D3DState{};
  g_gdi = GdiState{};
}

// Holds g_d3d_mutex. Stretches the kept frame over the window's client area.
void draw_gdi_locked(HWND hwnd, HDC dc) {
  if (g_gdi.pixels.empty()) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = g_gdi.width;
  info.bmiHeader.biHeight = g_gdi.height;  // positive: bottom-up, as the frame's rows are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, g_gdi.width,
                g_gdi.height, g_gdi.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      // Clicks over the picture belong to the main window.
      return HTTRANSPARENT;
    case WM_PAINT:
      if (g_use_gdi.load()) {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(hwnd, &ps)) {
          std::lock_guard lock(g_d3d_mutex);
          draw_gdi_locked(hwnd, dc);
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      g_window.store(nullptr);
      release_all();
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

ComPtr<ID3DBlob> compile(std::string_view source, const char* profile) {
  ComPtr<ID3DBlob> code, errors;
  const HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, "main", profile, 0,
                                0, &code, &errors);
  if (FAILED(hr) && errors) {
    Loggers::view_or_default()->error(
        "[QVECompositor] {}: {}", profile,
        std::string_view(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
  }
  check_hresult(hr, "D3DCompile");
  return code;
}

// Holds g_d3d_mutex.
void create_device(HWND window) {
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  check_hresult(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, ARRAYSIZE(levels),
                                  D3D11_SDK_VERSION, &g_d3d.device, nullptr, &g_d3d.context),
                "D3D11CreateDevice");
  {
    ComPtr<IDXGIDevice> dxgi_device;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory2> factory;
    check_hresult(g_d3d.device.As(&dxgi_device), "Get IDXGIDevice");
    check_hresult(dxgi_device->GetAdapter(&adapter), "GetAdapter");
    check_hresult(adapter->GetParent(IID_PPV_ARGS(&factory)), "GetParent IDXGIFactory2");

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = 0;  // the window's client size
    desc.Height = 0;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    desc.Flags = 0;
    check_hresult(factory->CreateSwapChainForHwnd(g_d3d.device.Get(), window, &desc, nullptr, nullptr,
                                                  &g_d3d.swap_chain),
                  "CreateSwapChainForHwnd");
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
  }
  {
    ComPtr<ID3D11Texture2D> back_buffer;
    check_hresult(g_d3d.swap_chain->GetBuffer(0, IID_PPV_ARGS(&back_buffer)), "GetBuffer");
    check_hresult(g_d3d.device->CreateRenderTargetView(back_buffer.Get(), nullptr, &g_d3d.render_target_view),
                  "CreateRenderTargetView");
  }

  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MipLODBias = 0;
  sampler.MaxAnisotropy = 0;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MinLOD = 0;
  sampler.MaxLOD = FLT_MAX;
  check_hresult(g_d3d.device->CreateSamplerState(&sampler, &g_d3d.sampler), "CreateSamplerState");

  const ComPtr<ID3DBlob> vs = compile(k_vertex_shader, "vs_4_0");
  const ComPtr<ID3DBlob> ps = compile(k_pixel_shader, "ps_4_0");
  check_hresult(g_d3d.device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                                 &g_d3d.vertex_shader),
                "CreateVertexShader");
  check_hresult(g_d3d.device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                                &g_d3d.pixel_shader),
                "CreatePixelShader");

  g_d3d.context->VSSetShader(g_d3d.vertex_shader.Get(), nullptr, 0);
  g_d3d.context->PSSetShader(g_d3d.pixel_shader.Get(), nullptr, 0);
  g_d3d.context->PSSetSamplers(0, 1, g_d3d.sampler.GetAddressOf());
  g_d3d.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// Holds g_d3d_mutex. The swap chain's buffers follow the window's client size.
void resize_swap_chain(HWND window) {
  RECT client{};
  runtime_assert(GetClientRect(window, &client), "GetClientRect failed");
  // A back buffer still bound as the render target would make the resize fail: unbind it first.
  g_d3d.context->OMSetRenderTargets(0, nullptr, nullptr);
  g_d3d.render_target_view.Reset();
  check_hresult(g_d3d.swap_chain->ResizeBuffers(2, static_cast<UINT>(client.right - client.left),
                                                static_cast<UINT>(client.bottom - client.top),
                                                DXGI_FORMAT_B8G8R8A8_UNORM, 0),
                "ResizeBuffers");
  ComPtr<ID3D11Texture2D> back_buffer;
  check_hresult(g_d3d.swap_chain->GetBuffer(0, IID_PPV_ARGS(&back_buffer)), "GetBuffer");
  check_hresult(g_d3d.device->CreateRenderTargetView(back_buffer.Get(), nullptr, &g_d3d.render_target_view),
                "CreateRenderTargetView");
}

// Holds g_d3d_mutex.
void prepare_texture(int32_t width, int32_t height) {
  if (g_d3d.frame_texture && width == g_d3d.texture_width && height == g_d3d.texture_height) return;
  g_d3d.frame_view.Reset();
  g_d3d.frame_texture.Reset();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  check_hresult(g_d3d.device->CreateTexture2D(&desc, nullptr, &g_d3d.frame_texture), "CreateTexture2D");
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = 1;
  check_hresult(g_d3d.device->CreateShaderResourceView(g_d3d.frame_texture.Get(), &view, &g_d3d.frame_view),
                "CreateShaderResourceView");
  g_d3d.texture_width = width, g_d3d.texture_height = height;
}

// Holds g_d3d_mutex. False while the objects a draw needs are missing: no frame was prepared yet.
bool draw_locked() {
  if (!g_d3d.context || !g_d3d.render_target_view || !g_d3d.frame_view) return false;
  ID3D11DeviceContext* c = g_d3d.context.Get();
  c->OMSetRenderTargets(1, g_d3d.render_target_view.GetAddressOf(), nullptr);

  DXGI_SWAP_CHAIN_DESC1 desc{};
  g_d3d.swap_chain->GetDesc1(&desc);
  D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(desc.Width), static_cast<float>(desc.Height),
                          0.0f, 1.0f};
  c->RSSetViewports(1, &viewport);

  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  c->ClearRenderTargetView(g_d3d.render_target_view.Get(), black);
  c->PSSetShaderResources(0, 1, g_d3d.frame_view.GetAddressOf());
  c->Draw(6, 0);
  ID3D11ShaderResourceView* none = nullptr;
  c->PSSetShaderResources(0, 1, &none);
  return true;
}

}  // namespace

void register_class() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = nullptr;
  wc.lpszClassName = k_class_name;
  if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    Loggers::view_or_default()->error("[QVECompositor] RegisterClassEx failed ({})", GetLastError());
  }
}

void create_window(HWND__* parent) {
  g_use_gdi.store(g_main_ctx.is_wine);
  HWND hwnd = CreateWindowExA(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT, k_class_name, "", WS_CHILD | WS_VISIBLE,
                              0, 0, 1, 1, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!hwnd) Loggers::view_or_default()->error("[QVECompositor] CreateWindowEx failed ({})", GetLastError());
  g_window.store(hwnd);
}

void set_visible(bool visible) {
  if (HWND hwnd = g_window.load()) ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
}

void move_window(int32_t width, int32_t height) {
  if (HWND hwnd = g_window.load()) MoveWindow(hwnd, 0, 0, width, height, TRUE);
}

void prepare(int32_t width, int32_t height) {
  // Without the window (not created yet, or already destroyed at exit) there is nothing to draw into;
  // the frame itself is still kept.
  HWND hwnd = g_window.load();
  if (!hwnd) return;
  std::lock_guard lock(g_d3d_mutex);
  if (g_use_gdi.load()) {
    // The only allocation of the GDI path: once per frame size.
    g_gdi.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    g_gdi.width = width, g_gdi.height = height;
    return;
  }
  if (!g_d3d.device) create_device(hwnd);
  resize_swap_chain(hwnd);
  prepare_texture(width, height);
}

void upload(const uint8_t* pixels, int32_t width, int32_t height) {
  std::lock_guard lock(g_d3d_mutex);
  if (g_use_gdi.load()) {
    if (width == g_gdi.width && height == g_gdi.height && !g_gdi.pixels.empty())
      std::memcpy(g_gdi.pixels.data(), pixels, g_gdi.pixels.size());
    return;
  }
  if (!g_d3d.context || !g_d3d.frame_texture || width != g_d3d.texture_width ||
      height != g_d3d.texture_height)
    return;
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(width), static_cast<UINT>(height), 1};
  g_d3d.context->UpdateSubresource(g_d3d.frame_texture.Get(), 0, &box, pixels, static_cast<UINT>(width) * 4,
                                   0);
}

void present() {
  if (g_use_gdi.load()) {
    HWND hwnd = g_window.load();
    if (!hwnd) return;
    // The window's DC is taken outside the lock, which the GUI thread's WM_PAINT takes: nothing that
    // might wait for the GUI thread runs while it is held.
    if (HDC dc = GetDC(hwnd)) {
      {
        std::lock_guard lock(g_d3d_mutex);
        draw_gdi_locked(hwnd, dc);
      }
      ReleaseDC(hwnd, dc);
    }
    return;
  }
  std::lock_guard lock(g_d3d_mutex);
  // A savestate's screen loaded before the first frame, or a plugin with no frame yet, finds nothing
  // to draw with: nothing is shown until the first frame has been prepared.
  if (!draw_locked()) return;
  // Never waits for the display: a frame that cannot be queued at once is dropped.
  g_d3d.swap_chain->Present(0, DXGI_PRESENT_DO_NOT_WAIT);
}

namespace detail {
HWND__* window() {
  return g_window.load();
}
bool presents_with_gdi() {
  return g_use_gdi.load();
}
ID3D11Device* device() {
  return g_d3d.device.Get();
}
ID3D11DeviceContext* context() {
  return g_d3d.context.Get();
}
IDXGISwapChain1* swap_chain() {
  return g_d3d.swap_chain.Get();
}
void draw() {
  std::lock_guard lock(g_d3d_mutex);
  draw_locked();
}
}  // namespace detail

}  // namespace QVEPresenter
