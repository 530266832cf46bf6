#pragma once
// Images of the painter module: blank ones and ones decoded from a file or from bytes. Decoding sits
// behind a small seam (the platform's imaging codecs on Windows) so the checks, their order and the
// texts scripts see are the same code everywhere; the pixels reach the realm's render target as
// premultiplied BGRA rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace LuaCore::Painter::Detail {

// The first frame of a decoded image.
class ImageFrame {
 public:
  virtual ~ImageFrame() = default;
  // The HRESULT of asking the frame's size.
  virtual int32_t size(uint32_t& w, uint32_t& h) = 0;
  // The frame as w * h premultiplied BGRA pixels (rows of w * 4 bytes). A failure names its step
  // in `label`: "WIC pixel conversion" (the frame's pixels could not be converted, a result for the
  // script) or the platform call that failed (an error of the script).
  virtual int32_t pixels(std::vector<uint8_t>& pbgra, const char*& label) = 0;
};

// Opening an image: the frame, or the label of the failed step and its HRESULT.
struct ImageOpen {
  std::unique_ptr<ImageFrame> frame;
  const char* label = nullptr;
  int32_t hr = 0;
  // The platform itself failed (no imaging component): an error of the script, not a result.
  bool raise = false;
};

// The decoders the module calls; tests put fakes here. Each default is the platform's.
struct ImageDecoders {
  std::function<ImageOpen(const std::wstring& path)> open_file;
  std::function<ImageOpen(std::string_view bytes)> open_bytes;
};
ImageDecoders& image_decoders();
ImageOpen platform_open_image_file(const std::wstring& path);
ImageOpen platform_open_image_bytes(std::string_view bytes);

inline constexpr char kPixelConversion[] = "WIC pixel conversion";

// The ceilings of both numbers when each is finite, above 0 and at most 4294967295.
bool image_dimensions(double w, double h, uint32_t& out_w, uint32_t& out_h);

// The painter module's image functions (Lua calling convention).
int new_image(lua_State* L);
int load_image(lua_State* L);
int decode_image(lua_State* L);
int image_formats(lua_State* L);

}  // namespace LuaCore::Painter::Detail
