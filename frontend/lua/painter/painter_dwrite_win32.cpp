// The text seam over DirectWrite: one call each, the HRESULT handed back for the portable steps to
// label.
#include <dwrite.h>
#include <dwrite_1.h>
#include <wrl/client.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/lua/painter/painter_d2d.h"

using Microsoft::WRL::ComPtr;

namespace LuaCore::Painter::Detail {

namespace {

// Wraps DirectWrite's format, trimming sign, layout and factory objects behind the painter's text
// interfaces, each wrapper owning its COM object through a ComPtr. The factory comes from
// create_platform_text_factory and makes formats, which are then handed back to it to make layouts
// and ellipsis signs. Those calls and the dwrite_ accessors downcast with static_cast, so the
// objects given to them must be this implementation's own. HRESULTs travel back as int32_t,
// negative on failure, and a created object reaches its out parameter only when the call both
// succeeded and produced one.
class DWriteFormat : public TextFormat {
 public:
  explicit DWriteFormat(ComPtr<IDWriteTextFormat> f) : f_(std::move(f)) {}
  IDWriteTextFormat* get() const { return f_.Get(); }
  // The number goes straight into the DirectWrite enum, so callers must use its numbering; the
  // paragraph and wrapping setters work the same way.
  int32_t set_text_alignment(uint32_t a) override { return f_->SetTextAlignment(static_cast<DWRITE_TEXT_ALIGNMENT>(a)); }
  int32_t set_paragraph_alignment(uint32_t a) override {
    return f_->SetParagraphAlignment(static_cast<DWRITE_PARAGRAPH_ALIGNMENT>(a));
  }
  int32_t set_word_wrapping(uint32_t w) override { return f_->SetWordWrapping(static_cast<DWRITE_WORD_WRAPPING>(w)); }
  int32_t set_line_spacing(float spacing, float baseline) override {
    // Uniform spacing gives each line the same height whatever its fonts need; baseline is the
    // distance from the top of the line to its baseline.
    return f_->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, spacing, baseline);
  }

 private:
  ComPtr<IDWriteTextFormat> f_;
};

class DWriteSign : public TrimmingSign {
 public:
  explicit DWriteSign(ComPtr<IDWriteInlineObject> s) : s_(std::move(s)) {}
  IDWriteInlineObject* get() const { return s_.Get(); }

 private:
  ComPtr<IDWriteInlineObject> s_;
};

DWRITE_TEXT_RANGE range_of(TextRange r) { return DWRITE_TEXT_RANGE{r.start, r.length}; }

// Shared by both hit tests and run whatever the HRESULT says. The callers zero the source first,
// so a failed call that writes nothing hands back zeros instead of stack garbage.
void copy_hit(const DWRITE_HIT_TEST_METRICS& m, HitTestMetrics& out) {
  out.text_position = m.textPosition;
  out.length = m.length;
  out.left = m.left;
  out.top = m.top;
  out.width = m.width;
  out.height = m.height;
  out.bidi_level = m.bidiLevel;
  out.is_text = m.isText;
  out.is_trimmed = m.isTrimmed;
}

class DWriteLayout : public TextLayout {
 public:
  explicit DWriteLayout(ComPtr<IDWriteTextLayout> l) : l_(std::move(l)) {}
  IDWriteTextLayout* get() const { return l_.Get(); }

  int32_t set_underline(TextRange r) override { return l_->SetUnderline(TRUE, range_of(r)); }
  int32_t set_strikethrough(TextRange r) override { return l_->SetStrikethrough(TRUE, range_of(r)); }
  int32_t set_character_spacing(float leading, float trailing, float minimum_advance, TextRange r,
                                bool& interface_missing) override {
    ComPtr<IDWriteTextLayout1> l1;
    // Character spacing is not part of IDWriteTextLayout; it came with IDWriteTextLayout1, so the
    // layout is asked for that interface at run time.
    const HRESULT q = l_.As(&l1);
    // Lets the caller tell a system without the interface from a SetCharacterSpacing call that
    // failed, since both come back as a failed HRESULT.
    interface_missing = FAILED(q) || !l1;
    if (FAILED(q)) return q;
    // A null interface with a success code would otherwise be returned as success with no spacing
    // applied.
    if (!l1) return E_NOINTERFACE;
    return l1->SetCharacterSpacing(leading, trailing, minimum_advance, range_of(r));
  }
  int32_t set_trimming(TrimmingSign& sign) override {
    // Text that does not fit is cut between characters; the two zeros mean that no delimiter is
    // looked for to keep the end of the text.
    const DWRITE_TRIMMING t{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
    return l_->SetTrimming(&t, static_cast<DWriteSign&>(sign).get());
  }
  int32_t get_metrics(TextMetrics& out) override {
    DWRITE_TEXT_METRICS m{};
    const HRESULT hr = l_->GetMetrics(&m);
    out.left = m.left;
    out.top = m.top;
    out.width = m.width;
    out.width_including_trailing_whitespace = m.widthIncludingTrailingWhitespace;
    out.height = m.height;
    out.layout_width = m.layoutWidth;
    out.layout_height = m.layoutHeight;
    out.max_bidi_reordering_depth = m.maxBidiReorderingDepth;
    out.line_count = m.lineCount;
    return hr;
  }
  int32_t get_line_metrics(LineMetrics* out, uint32_t capacity, uint32_t& actual) override {
    std::vector<DWRITE_LINE_METRICS> lines(capacity);
    UINT32 count = 0;
    // A capacity of 0 passes no buffer and serves to ask for the count. DirectWrite reports the
    // needed number of lines even when the buffer is too small, so the caller can size its array
    // from actual and call again.
    const HRESULT hr = l_->GetLineMetrics(capacity ? lines.data() : nullptr, capacity, &count);
    actual = count;
    // Bounded by both numbers: with capacity 2 and 5 lines only two entries are touched, and with
    // capacity 4 and 3 lines out[3] keeps what it held.
    for (uint32_t i = 0; i < capacity && i < count; ++i) {
      out[i].length = lines[i].length;
      out[i].trailing_whitespace_length = lines[i].trailingWhitespaceLength;
      out[i].newline_length = lines[i].newlineLength;
      out[i].height = lines[i].height;
      out[i].baseline = lines[i].baseline;
      out[i].is_trimmed = lines[i].isTrimmed;
    }
    return hr;
  }
  int32_t hit_test_point(float x, float y, int32_t& trailing, int32_t& inside, HitTestMetrics& out) override {
    BOOL t = FALSE, in = FALSE;
    DWRITE_HIT_TEST_METRICS m{};
    const HRESULT hr = l_->HitTestPoint(x, y, &t, &in, &m);
    trailing = t;
    inside = in;
    copy_hit(m, out);
    return hr;
  }
  int32_t hit_test_text_position(uint32_t position, bool trailing, float& x, float& y, HitTestMetrics& out) override {
    DWRITE_HIT_TEST_METRICS m{};
    FLOAT px = 0, py = 0;
    const HRESULT hr = l_->HitTestTextPosition(position, trailing ? TRUE : FALSE, &px, &py, &m);
    x = px;
    y = py;
    copy_hit(m, out);
    return hr;
  }

 private:
  ComPtr<IDWriteTextLayout> l_;
};

// The first name of a family.
std::wstring family_name(IDWriteFontFamily* family) {
  ComPtr<IDWriteLocalizedStrings> names;
  UINT32 length = 0;
  if (FAILED(family->GetFamilyNames(&names)) || !names || names->GetCount() == 0 ||
      FAILED(names->GetStringLength(0, &length)))
    return L"";
  // GetStringLength leaves out the terminator but GetString writes one. "Arial" has length 5,
  // needs a buffer of 6, and is cut back to 5 below.
  std::wstring name(length + 1, L'\0');
  if (FAILED(names->GetString(0, name.data(), length + 1))) return L"";
  name.resize(length);
  return name;
}

// Families a text falls back to when the one asked for is not installed, in order of preference.
constexpr const wchar_t* k_fallback_families[] = {L"Segoe UI", L"Tahoma", L"Arial", L"Liberation Sans",
                                                  L"DejaVu Sans"};

// Creates the text objects and remembers which installed family stands for each requested one. The
// collection and the name map are filled lazily by create_text_format without a lock, so calls to
// it on one factory must not overlap.
class DWriteFactoryImpl : public TextFactory {
 public:
  explicit DWriteFactoryImpl(ComPtr<IDWriteFactory> f) : f_(std::move(f)) {}
  IDWriteFactory* get() const { return f_.Get(); }

  int32_t create_text_format(const TextStyle& s, std::unique_ptr<TextFormat>& out) override {
    ComPtr<IDWriteTextFormat> f;
    // Refers to a value inside resolved_. Entries are not erased and rehashing does not move them,
    // so it stays valid through the call below.
    const std::wstring& family = installed_family(s.family);
    // The null collection selects the system's fonts, the same set that installed_family searched.
    const HRESULT hr = f_->CreateTextFormat(
        family.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(s.weight),
        static_cast<DWRITE_FONT_STYLE>(s.slant), DWRITE_FONT_STRETCH_NORMAL, s.size, L"", &f);
    if (SUCCEEDED(hr) && f) out = std::make_unique<DWriteFormat>(std::move(f));
    return hr;
  }
  int32_t create_text_layout(const std::wstring& text, uint32_t length, TextFormat& format, float w, float h,
                             std::shared_ptr<TextLayout>& out) override {
    ComPtr<IDWriteTextLayout> l;
    // The length is passed separately from the string, so it must not exceed text.size().
    const HRESULT hr =
        f_->CreateTextLayout(text.c_str(), length, static_cast<DWriteFormat&>(format).get(), w, h, &l);
    if (SUCCEEDED(hr) && l) out = std::make_shared<DWriteLayout>(std::move(l));
    return hr;
  }
  int32_t create_ellipsis_trimming_sign(TextFormat& format, std::unique_ptr<TrimmingSign>& out) override {
    ComPtr<IDWriteInlineObject> s;
    const HRESULT hr = f_->CreateEllipsisTrimmingSign(static_cast<DWriteFormat&>(format).get(), &s);
    if (SUCCEEDED(hr) && s) out = std::make_unique<DWriteSign>(std::move(s));
    return hr;
  }

 private:
  // The family a format is made with: the one asked for when the system's collection has it, else the
  // first of the fallbacks it has, else its first family. Windows falls back by itself when a layout
  // is built from a family it lacks; Wine's DirectWrite does not: its layouts of such a format draw
  // nothing and fail GetMetrics with E_FAIL, which is how the default family, absent from a Wine
  // prefix, left every text invisible. Looked up once per family name.
  const std::wstring& installed_family(const std::wstring& wanted) {
    // Substitutes are remembered too, so a font installed later is not picked up for a name
    // already resolved.
    if (const auto known = resolved_.find(wanted); known != resolved_.end()) return known->second;
    std::wstring chosen = wanted;
    // A failure shows as collection_ staying null: the wanted name is then kept as it is, and the
    // fetch is tried again for the next name not yet in the map.
    if (!collection_) f_->GetSystemFontCollection(&collection_, FALSE);
    const auto has = [this](const wchar_t* name) {
      UINT32 index = 0;
      BOOL exists = FALSE;
      // FindFamilyName succeeds for an unknown family as well and reports it through exists, so
      // both must be checked.
      return collection_ && SUCCEEDED(collection_->FindFamilyName(name, &index, &exists)) && exists;
    };
    // If the wanted family and Segoe UI are missing but Tahoma is there, chosen becomes Tahoma and
    // the later candidates are not tried.
    if (collection_ && !has(wanted.c_str())) {
      chosen.clear();
      for (const wchar_t* candidate : k_fallback_families)
        if (has(candidate)) {
          chosen = candidate;
          break;
        }
      ComPtr<IDWriteFontFamily> first;
      if (chosen.empty() && collection_->GetFontFamilyCount() > 0 &&
          SUCCEEDED(collection_->GetFontFamily(0, &first)))
        chosen = family_name(first.Get());
      // An empty collection: the name asked for, and the failure it brings.
      if (chosen.empty()) chosen = wanted;
    }
    return resolved_.emplace(wanted, std::move(chosen)).first->second;
  }

  ComPtr<IDWriteFactory> f_;
  ComPtr<IDWriteFontCollection> collection_;
  std::unordered_map<std::wstring, std::wstring> resolved_;
};

}  // namespace

int32_t create_platform_text_factory(std::shared_ptr<TextFactory>& out) {
  ComPtr<IDWriteFactory> f;
  // The shared type lets DirectWrite reuse its cached font data across the factories of the
  // process.
  const HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                         reinterpret_cast<IUnknown**>(f.GetAddressOf()));
  if (SUCCEEDED(hr) && f) out = std::make_shared<DWriteFactoryImpl>(std::move(f));
  return hr;
}

// These three accessors return borrowed pointers: no reference is added, so the wrapper must
// outlive the use.
IDWriteFactory* dwrite_factory(TextFactory& factory) { return static_cast<DWriteFactoryImpl&>(factory).get(); }
IDWriteTextLayout* dwrite_layout(TextLayout& layout) { return static_cast<DWriteLayout&>(layout).get(); }
IDWriteTextFormat* dwrite_format(TextFormat& format) { return static_cast<DWriteFormat&>(format).get(); }

// Takes over the caller's reference. The layout must not be null, because the wrapper's methods
// call through it without a check.
std::shared_ptr<TextLayout> wrap_dwrite_layout(ComPtr<IDWriteTextLayout> layout) {
  return std::make_shared<DWriteLayout>(std::move(layout));
}

}  // namespace LuaCore::Painter::Detail
