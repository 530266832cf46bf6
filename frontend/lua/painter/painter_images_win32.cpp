// Decoding through the platform's imaging codecs: the first frame of a file or of bytes in memory,
// converted to premultiplied BGRA. Every object of a call is held by an owning reference, so a Lua
// error raised while one is alive releases it.
#include <windows.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <wrl/client.h>

#include "frontend/fatal_error.h"
#include "frontend/lua/painter/painter_images.h"

namespace LuaCore::Painter::Detail {

namespace {

using Microsoft::WRL::ComPtr;

// The imaging factory; the later interface's class first, the original one where that is missing.
HRESULT create_factory(ComPtr<IWICImagingFactory>& out) {
  // COM must already be initialised on the calling thread. Only an unregistered class leads to the
  // second attempt; other failures go back to the caller as they are.
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&out));
  if (hr == REGDB_E_CLASSNOTREG)
    hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&out));
  if (SUCCEEDED(hr)) runtime_assert(out != nullptr, "CoCreateInstance(WICImagingFactory) returned null");
  return hr;
}

// Pairs the decoded frame with the objects it was read from. The stream is null for an image
// opened from a file.
class WicFrame : public ImageFrame {
 public:
  WicFrame(ComPtr<IWICBitmapFrameDecode> frame, ComPtr<IWICBitmapDecoder> decoder, ComPtr<IStream> stream)
      : frame_(std::move(frame)), decoder_(std::move(decoder)), stream_(std::move(stream)) {}

  // Both sizes are written even when the call fails, starting from 0, so the result has to be
  // checked before they are used.
  int32_t size(uint32_t& w, uint32_t& h) override {
    UINT fw = 0, fh = 0;
    const HRESULT hr = frame_->GetSize(&fw, &fh);
    w = fw;
    h = fh;
    return hr;
  }

  // Makes a factory of its own, since the one that opened the image is released when the opening
  // function returns. The label decides how a failure is reported: kPixelConversion marks a result
  // for the script, the other labels an error.
  int32_t pixels(std::vector<uint8_t>& out, const char*& label) override {
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = create_factory(factory);
    if (FAILED(hr)) {
      label = "CoCreateInstance(WICImagingFactory)";
      return hr;
    }
    ComPtr<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(&converter);
    if (FAILED(hr)) {
      label = "IWICImagingFactory::CreateFormatConverter";
      return hr;
    }
    runtime_assert(converter != nullptr, "IWICImagingFactory::CreateFormatConverter returned null");
    // The target format has no palette, so none is passed and dithering is off.
    hr = converter->Initialize(frame_.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) {
      label = kPixelConversion;
      return hr;
    }
    UINT w = 0, h = 0;
    hr = converter->GetSize(&w, &h);
    if (FAILED(hr)) {
      label = "IWICBitmapSource::GetSize";
      return hr;
    }
    // Rows are packed without padding: a 3 x 2 image has a stride of 12 bytes and a buffer of 24.
    const UINT stride = w * 4;
    out.assign(static_cast<size_t>(stride) * h, 0);
    hr = converter->CopyPixels(nullptr, stride, static_cast<UINT>(out.size()), out.data());
    // The buffer keeps its full size after a failed copy, so its length says nothing about
    // success.
    if (FAILED(hr)) label = kPixelConversion;
    return hr;
  }

 private:
  ComPtr<IWICBitmapFrameDecode> frame_;
  // Held only to keep the decoder and the stream alive as long as the frame; no method reads them.
  ComPtr<IWICBitmapDecoder> decoder_;
  ComPtr<IStream> stream_;
};

// Takes over both references and passes them to the frame. A success code with a null frame
// becomes E_FAIL, so a result without a failure label has a frame.
ImageOpen first_frame(ComPtr<IWICBitmapDecoder> decoder, ComPtr<IStream> stream) {
  ComPtr<IWICBitmapFrameDecode> frame;
  HRESULT hr = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(hr) && !frame) hr = E_FAIL;
  if (FAILED(hr)) return {nullptr, "IWICBitmapDecoder::GetFrame", hr};
  return {std::make_unique<WicFrame>(std::move(frame), std::move(decoder), std::move(stream)), nullptr, 0};
}

}  // namespace

// Only a missing factory sets raise. A file that cannot be opened or decoded leaves it false and
// becomes a result for the script.
ImageOpen platform_open_image_file(const std::wstring& path) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = create_factory(factory);
  if (FAILED(hr)) return {nullptr, "CoCreateInstance(WICImagingFactory)", hr, true};
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                          &decoder);
  if (SUCCEEDED(hr) && !decoder) hr = E_FAIL;
  if (FAILED(hr)) return {nullptr, "WIC image file decoding", hr};
  return first_frame(std::move(decoder), nullptr);
}

// Wraps the bytes in a stream, then follows the same path as a file.
ImageOpen platform_open_image_bytes(std::string_view bytes) {
  ComPtr<IStream> stream;
  // SHCreateMemStream copies the bytes, so the view need not outlive this call. Attach adopts the
  // reference it returns without adding another, which would leak the stream.
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!stream) return {nullptr, "SHCreateMemStream", E_OUTOFMEMORY};
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = create_factory(factory);
  if (FAILED(hr)) return {nullptr, "CoCreateInstance(WICImagingFactory)", hr, true};
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, &decoder);
  if (SUCCEEDED(hr) && !decoder) hr = E_FAIL;
  if (FAILED(hr)) return {nullptr, "WIC memory image decoding", hr};
  return first_frame(std::move(decoder), std::move(stream));
}

}  // namespace LuaCore::Painter::Detail
