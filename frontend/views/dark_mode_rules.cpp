/*
 * Answers the theme's questions from its arguments alone, keeping no state between calls. The
 * first functions turn settings, control states and sizes into colours, state numbers and
 * rectangles, which the window code then applies. The rest walks a mapped 64-bit module image from
 * its DOS header to the delay-import table, with a bounds check on the way to each value, and
 * yields the offset of one import slot. Failure is reported as an empty optional, so callers must
 * test the result before using it.
 */
#include "frontend/views/dark_mode_rules.h"

#include <algorithm>
#include <cstring>

namespace WinDarkMode::rules {

// The fixed themes are decided without looking at the other three inputs, so a caller may pass
// false for those it did not query.
bool dark_applies(int theme, bool supported, bool apps_use_dark, bool high_contrast) {
  if (theme == theme_dark) {
    return true;
  }
  if (theme == theme_system) {
    return supported && apps_use_dark && !high_contrast;
  }
  return false;
}

// The fixed colours are greys with three equal bytes, so the byte order of a COLORREF makes no
// difference to them. The dark palette ignores `light_background`.
PaletteColours palette_colours(bool dark, Colour light_background) {
  if (dark) {
    return {
        .background = 0x383838,
        .text = 0xFFFFFF,
        .inverted_text = 0x000000,
        .control = 0x1E1E1E,
        .edit = 0x1E1E1E,
        .highlight = 0x505050,
        .hot = 0x5F5F5F,
        .disabled_text = 0x808080,
        .group_frame = 0x646464,
        .status_top_line = 0x3C3C3C,
        .status_separator = 0x505050,
        .size_grip = 0x787878,
    };
  }
  return {
      .background = light_background,
      .text = 0x000000,
      .inverted_text = 0xFFFFFF,
      .control = 0xFFFFFF,
      .edit = 0xFFFFFF,
      .highlight = 0xF3F3F3,
      .hot = 0xF9F9F9,
      .disabled_text = 0xA0A0A0,
      .group_frame = 0xB4B4B4,
      .status_top_line = 0xC8C8C8,
      .status_separator = 0xB4B4B4,
      .size_grip = 0xB4B4B4,
  };
}

int check_radio_state(bool radio, int check, bool enabled, bool hot) {
  // The "BUTTON" part states: 1-4 unchecked, 5-8 checked, 9-12 mixed; each normal, hot, pressed,
  // disabled. Radio buttons have no mixed state.
  const bool checked = check == check_checked;
  const bool mixed = !radio && check == check_indeterminate;
  if (!enabled) {
    return checked ? 8 : mixed ? 12 : 4;
  }
  // A hot, checked box gives 5 + 1 = 6. A radio button reported as indeterminate falls back to the
  // unchecked base 1, and the pressed states are not produced here.
  const int base = checked ? 5 : mixed ? 9 : 1;
  return base + (hot ? 1 : 0);
}

std::optional<Size> tab_min_size(int width, int height) {
  constexpr int min_width = 60;
  constexpr int min_height = 24;
  if (width >= min_width && height >= min_height) {
    return std::nullopt;
  }
  // Each side is raised on its own: 50 by 30 becomes 60 by 30.
  return Size{std::max(width, min_width), std::max(height, min_height)};
}

Rect message_box_strip(const Rect& client, std::span<const Rect> buttons) {
  if (buttons.empty()) {
    return {client.left, client.bottom, client.right, client.bottom};
  }
  int top = client.bottom;
  for (const Rect& b : buttons) {
    top = std::min(top, b.top);
  }
  const int last_bottom = buttons.back().bottom;
  // With a client bottom of 200 and one button from 150 to 180, the strip starts at 150 + 180 -
  // 200 = 130, which leaves 20 pixels above the button as below it. The result is kept from going
  // above 0.
  const int strip_top = std::max(0, top + last_bottom - client.bottom);
  return {client.left, strip_top, client.right, client.bottom};
}

namespace {

// Loaded images always have their header page mapped; only the headers are read before the image's
// own size is known.
constexpr std::uint64_t header_page = 4096;
constexpr std::uint16_t dos_magic = 0x5A4D;     // "MZ"
constexpr std::uint32_t nt_signature = 0x4550;  // "PE\0\0"
constexpr std::uint16_t pe32_plus_magic = 0x20B;
constexpr std::uint64_t file_header_size = 20;
// This covers the 112 bytes before the data directories plus 16 directories of 8 bytes each.
constexpr std::uint64_t optional_header_size = 240;
constexpr std::uint64_t size_of_image_offset = 56;
constexpr std::uint64_t rva_count_offset = 108;
constexpr std::uint64_t data_directory_offset = 112;
constexpr std::uint32_t delay_import_directory = 13;
constexpr std::uint64_t delay_descriptor_size = 32;
constexpr std::uint64_t descriptor_name_offset = 4;
constexpr std::uint64_t descriptor_iat_offset = 12;
constexpr std::uint64_t descriptor_int_offset = 16;
constexpr std::uint64_t ordinal_flag = 0x8000000000000000ull;

// The size is compared with what remains after `offset`, so a huge offset cannot wrap round and
// pass. On failure `out` keeps its value; memcpy allows unaligned offsets.
template <typename T>
bool read_at(const std::uint8_t* image, std::uint64_t limit, std::uint64_t offset, T& out) {
  if (offset > limit || sizeof(T) > limit - offset) {
    return false;
  }
  std::memcpy(&out, image + offset, sizeof(T));
  return true;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the NUL-terminated name at `offset` equals `want` ignoring ASCII case; the terminator must
// lie inside the image.
bool name_equals(const std::uint8_t* image, std::uint64_t limit, std::uint64_t offset, const char* want) {
  // A shorter `want` ends the loop at its own terminator, which either mismatches or completes the
  // match, so neither string is read past its end.
  for (std::size_t i = 0;; ++i) {
    if (offset + i >= limit) {
      return false;
    }
    const char c = static_cast<char>(image[offset + i]);
    if (ascii_lower(c) != ascii_lower(want[i])) {
      return false;
    }
    if (c == '\0') {
      return true;
    }
  }
}

}  // namespace

std::optional<std::uint32_t> find_delay_import_slot(const std::uint8_t* image, const char* dll,
                                                    std::uint16_t ordinal) {
  if (image == nullptr || dll == nullptr) {
    return std::nullopt;
  }
  std::uint16_t magic = 0;
  std::uint32_t nt_offset = 0;
  if (!read_at(image, header_page, 0, magic) || magic != dos_magic ||
      !read_at(image, header_page, 0x3C, nt_offset)) {
    return std::nullopt;
  }
  const std::uint64_t optional_offset = std::uint64_t{nt_offset} + 4 + file_header_size;
  // Once the whole optional header is known to fit in the first page, the four header reads below
  // cannot fail, which is why their results are not tested.
  if (optional_offset + optional_header_size > header_page) {
    return std::nullopt;
  }
  std::uint32_t signature = 0;
  std::uint16_t optional_magic = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t rva_count = 0;
  read_at(image, header_page, nt_offset, signature);
  read_at(image, header_page, optional_offset, optional_magic);
  read_at(image, header_page, optional_offset + size_of_image_offset, size_of_image);
  read_at(image, header_page, optional_offset + rva_count_offset, rva_count);
  // The directory count must exceed 13 for entry 13 to exist, and the image must at least contain
  // its own headers before its size is used as the limit.
  if (signature != nt_signature || optional_magic != pe32_plus_magic || rva_count <= delay_import_directory ||
      size_of_image < optional_offset + optional_header_size) {
    return std::nullopt;
  }
  const std::uint64_t limit = size_of_image;
  std::uint32_t directory_rva = 0;
  read_at(image, limit, optional_offset + data_directory_offset + 8 * delay_import_directory, directory_rva);
  if (directory_rva == 0) {
    return std::nullopt;
  }

  // Descriptors follow one another in steps of 32 bytes until one has a zero name or lies beyond
  // the image. The first descriptor that names the DLL settles the search, whether or not it holds
  // the ordinal.
  for (std::uint64_t desc = directory_rva;; desc += delay_descriptor_size) {
    std::uint32_t name_rva = 0;
    if (!read_at(image, limit, desc + descriptor_name_offset, name_rva) || name_rva == 0) {
      return std::nullopt;
    }
    if (!name_equals(image, limit, name_rva, dll)) {
      continue;
    }
    std::uint32_t iat_rva = 0;
    std::uint32_t int_rva = 0;
    if (!read_at(image, limit, desc + descriptor_iat_offset, iat_rva) ||
        !read_at(image, limit, desc + descriptor_int_offset, int_rva)) {
      return std::nullopt;
    }
    // The name table and the address table run in parallel: entry 2 of a table at 0x3000 has its
    // slot at 0x3010.
    for (std::uint64_t i = 0;; ++i) {
      std::uint64_t thunk = 0;
      std::uint64_t slot_value = 0;
      const std::uint64_t slot = std::uint64_t{iat_rva} + 8 * i;
      // A zero thunk ends the table. The slot's value is read only to prove that the slot lies
      // inside the image.
      if (!read_at(image, limit, std::uint64_t{int_rva} + 8 * i, thunk) || thunk == 0 ||
          !read_at(image, limit, slot, slot_value)) {
        return std::nullopt;
      }
      // The top bit marks an import by ordinal, and the low 16 bits then hold the number.
      if ((thunk & ordinal_flag) != 0 && (thunk & 0xFFFF) == ordinal) {
        return static_cast<std::uint32_t>(slot);
      }
    }
  }
}

}  // namespace WinDarkMode::rules
