#pragma once
// The painter's text: what it asks of the text engine (a factory, text formats and text layouts,
// each call returning the engine's HRESULT), how a text style becomes a format, how layouts are built
// for drawn runs and hit tests, and the keyword tables and option table of the hit-test functions.
// The engine's own objects live behind these classes; the portable steps here run the same against a
// test's fake engine.
//
// Threads: GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/lua/painter/painter_model.h"

struct lua_State;
class LuaRenderer;

namespace LuaCore::Painter::Detail {

struct TextLayoutKey;

// Laid out as the engine's text range, text metrics, line metrics and hit-test metrics.
struct TextRange {
  uint32_t start = 0, length = 0;
};
struct TextMetrics {
  float left = 0, top = 0, width = 0, width_including_trailing_whitespace = 0, height = 0;
  float layout_width = 0, layout_height = 0;
  uint32_t max_bidi_reordering_depth = 0, line_count = 0;
};
struct LineMetrics {
  uint32_t length = 0, trailing_whitespace_length = 0, newline_length = 0;
  float height = 0, baseline = 0;
  int32_t is_trimmed = 0;
};
struct HitTestMetrics {
  uint32_t text_position = 0, length = 0;
  float left = 0, top = 0, width = 0, height = 0;
  uint32_t bidi_level = 0;
  int32_t is_text = 0, is_trimmed = 0;
};

// Keyword values as the engine stores them.
inline constexpr uint32_t kWrapWord = 0, kWrapNone = 1, kWrapCharacter = 4;
inline constexpr uint32_t kAlignLeading = 0, kAlignTrailing = 1, kAlignCenter = 2, kAlignJustified = 3;
inline constexpr uint32_t kParagraphNear = 0, kParagraphFar = 1, kParagraphCenter = 2;
// The box of a layout without limits (fit runs, unconstrained measurement and hit tests).
inline constexpr float kUnboundedExtent = 10000000.0f;

class TextFormat {
 public:
  virtual ~TextFormat() = default;
  virtual int32_t set_text_alignment(uint32_t alignment) = 0;
  virtual int32_t set_paragraph_alignment(uint32_t alignment) = 0;
  virtual int32_t set_word_wrapping(uint32_t wrapping) = 0;
  // Uniform line spacing.
  virtual int32_t set_line_spacing(float spacing, float baseline) = 0;
};

// An ellipsis trimming sign made for one format.
class TrimmingSign {
 public:
  virtual ~TrimmingSign() = default;
};

class TextLayout {
 public:
  virtual ~TextLayout() = default;
  virtual int32_t set_underline(TextRange range) = 0;
  virtual int32_t set_strikethrough(TextRange range) = 0;
  // Asks the layout's second interface for character spacing; `interface_missing` tells a failed
  // query from a failed call.
  virtual int32_t set_character_spacing(float leading, float trailing, float minimum_advance, TextRange range,
                                        bool& interface_missing) = 0;
  // Character granularity, no delimiter.
  virtual int32_t set_trimming(TrimmingSign& sign) = 0;
  virtual int32_t get_metrics(TextMetrics& out) = 0;
  // Fills at most `capacity` entries (`out` may be null with capacity 0); `actual` is the line count.
  virtual int32_t get_line_metrics(LineMetrics* out, uint32_t capacity, uint32_t& actual) = 0;
  virtual int32_t hit_test_point(float x, float y, int32_t& trailing, int32_t& inside, HitTestMetrics& out) = 0;
  virtual int32_t hit_test_text_position(uint32_t position, bool trailing, float& x, float& y,
                                         HitTestMetrics& out) = 0;
};

class TextFactory {
 public:
  virtual ~TextFactory() = default;
  // The system collection, normal stretch, the empty locale; alignments and wrapping at their defaults.
  virtual int32_t create_text_format(const TextStyle& style, std::unique_ptr<TextFormat>& out) = 0;
  virtual int32_t create_text_layout(const std::wstring& text, uint32_t length, TextFormat& format, float max_width,
                                     float max_height, std::shared_ptr<TextLayout>& out) = 0;
  virtual int32_t create_ellipsis_trimming_sign(TextFormat& format, std::unique_ptr<TrimmingSign>& out) = 0;
};

// The one shared factory of a realm's renderer, empty until first needed.
class TextFactoryCache {
 public:
  std::shared_ptr<TextFactory> factory;
};

// The platform's text engine factory: the shared DirectWrite factory on Windows; elsewhere none
// (E_NOTIMPL) unless a test has put its own into the renderer's cache.
int32_t create_platform_text_factory(std::shared_ptr<TextFactory>& out);

// The renderer's shared factory, creating the cache and the factory on first use. A failure raises
// PainterCallError labelled "DWriteCreateFactory".
std::shared_ptr<TextFactory> get_text_factory(LuaRenderer& renderer);
// The factory of the realm owning L's renderer, or a new one of its own when no realm is found.
std::shared_ptr<TextFactory> get_text_factory(lua_State* L);

// A new format for the style: CreateTextFormat, then uniform line spacing size × line height with
// baseline 0.8 of it when the style has a line height.
std::unique_ptr<TextFormat> create_text_format(TextFactory& factory, const TextStyle& style);
// create_text_format, then the given alignments and wrapping.
std::unique_ptr<TextFormat> create_aligned_format(TextFactory& factory, const TextStyle& style, uint32_t align_x,
                                                  uint32_t align_y, uint32_t wrap);
// Underline, strikethrough and (only when not 0) letter spacing over the whole text.
void apply_text_decorations(TextLayout& layout, const TextStyle& style, uint32_t length);
// The ellipsis trimming sign of `format` set on the layout.
void apply_ellipsis_trimming(TextFactory& factory, TextFormat& format, TextLayout& layout);
// The text's length as the engine counts it, at most 0xFFFFFFFF.
uint32_t text_length(const std::wstring& text);

// The layout of a drawn run on a cache miss: for a fit run a format of its own (leading, near, the
// entry's wrapping), else `style_format`, the entry's format of this scope.
std::shared_ptr<TextLayout> create_run_layout(TextFactory& factory, const TextLayoutKey& key, TextFormat* style_format);

// Keyword tables; false for a keyword not in the table (compared exactly).
bool wrap_from_keyword(std::string_view keyword, uint32_t& out);
bool align_x_from_keyword(std::string_view keyword, uint32_t& out);
bool align_y_from_keyword(std::string_view keyword, uint32_t& out);
bool is_overflow_keyword(std::string_view keyword);

struct TextHitTestOptions {
  float w = kUnboundedExtent;
  float h = kUnboundedExtent;
  bool has_w = false;
  std::string wrap = "none";
  std::string overflow = "clip";
  bool clip = true;
  bool fit = false;
  uint32_t align_x = kAlignLeading;
  uint32_t align_y = kParagraphNear;
};

// The option table at `arg` (absent or nil: the defaults); raises the option errors.
TextHitTestOptions parse_hit_test_options(lua_State* L, int arg);
// A new layout for a hit test (not cached); raises "invalid text wrap mode '%s'" and the engine's
// failures as Lua errors of the calling script.
std::shared_ptr<TextLayout> create_hit_test_layout(lua_State* L, const std::wstring& text, const TextStyle& style,
                                                   const TextHitTestOptions& options);

}  // namespace LuaCore::Painter::Detail
