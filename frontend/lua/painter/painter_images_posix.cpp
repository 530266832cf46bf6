// No imaging codecs here: every decode fails as the platform's would without a decoder.
#include "frontend/lua/painter/painter_images.h"

namespace LuaCore::Painter::Detail {

namespace {
constexpr int32_t kNoDecoder = static_cast<int32_t>(0x88982F50u);  // WINCODEC_ERR_COMPONENTNOTFOUND
}

ImageOpen platform_open_image_file(const std::wstring&) { return {nullptr, "WIC image file decoding", kNoDecoder}; }
ImageOpen platform_open_image_bytes(std::string_view) { return {nullptr, "WIC memory image decoding", kNoDecoder}; }

}  // namespace LuaCore::Painter::Detail
