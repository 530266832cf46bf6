// The search for comctl32's delay-loaded uxtheme ordinal 49, on images laid out here: it finds the
// slot, reads nothing outside the image (the buffers are exactly the image's size, so the sanitizer
// catches a stray read) and finds nothing in malformed images. On Windows the patch of the found
// slot is checked too: written, restored, and the page's protection put back.
#include "frontend/views/dark_mode_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "frontend/views/dark_mode_internal.h"
#endif

using WinDarkMode::rules::find_delay_import_slot;

namespace {

// The images are laid out as if loaded, so an RVA is also the offset into the buffer. The headers
// lie in the first 0x1000 bytes and the import tables after them.
constexpr std::uint32_t image_size = 0x2000;
constexpr std::uint32_t nt_offset = 0x80;
// The optional header follows the 4-byte PE signature and the 20-byte file header: 0x80 + 24 =
// 0x98.
constexpr std::uint32_t optional_offset = nt_offset + 4 + 20;
constexpr std::uint32_t descriptors = 0x1000;
constexpr std::uint32_t names = 0x1200;
constexpr std::uint32_t name_table = 0x1300;
constexpr std::uint32_t address_table = 0x1400;
// In a 64-bit import table the top bit marks an import by ordinal, with the ordinal in the low 16
// bits. Without it the entry is the RVA of a name.
constexpr std::uint64_t by_ordinal = 0x8000000000000000ull;

struct Image {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(image_size, 0);

  // T decides how many bytes are written, so calls with a plain number name the type. Copying
  // bytes also works at offsets that are not aligned for T.
  template <typename T>
  void put(std::uint64_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof(T));
  }
  // The terminating zero is written too, since the search needs to find the name's end.
  void put_string(std::uint64_t offset, const std::string& s) {
    std::memcpy(&bytes[offset], s.c_str(), s.size() + 1);
  }
  // The descriptor fields used here: name, import address table, import name table.
  void put_descriptor(int index, std::uint32_t name, std::uint32_t iat, std::uint32_t int_table) {
    // A descriptor takes 32 bytes, so index 1 starts at 0x1020. Fields not written here stay 0.
    const std::uint64_t d = descriptors + 32ull * index;
    put<std::uint32_t>(d + 0, 1);  // RVA-based
    put(d + 4, name);
    put(d + 12, iat);
    put(d + 16, int_table);
  }
};

// A 64-bit image whose delay imports are kernel32.dll first, then UxTheme.dll with ordinal 48, an
// import by name and ordinal 49 (third slot).
Image make_image() {
  Image im;
  im.put<std::uint16_t>(0, 0x5A4D);
  im.put<std::uint32_t>(0x3C, nt_offset);
  im.put<std::uint32_t>(nt_offset, 0x4550);
  im.put<std::uint16_t>(nt_offset + 4, 0x8664);
  im.put<std::uint16_t>(nt_offset + 4 + 16, 240);
  im.put<std::uint16_t>(optional_offset, 0x20B);
  im.put<std::uint32_t>(optional_offset + 56, image_size);
  im.put<std::uint32_t>(optional_offset + 108, 16);
  // The data directories start at 112 in the 64-bit optional header, 8 bytes each. Number 13 is
  // the delay imports: 112 + 104 = 216.
  im.put<std::uint32_t>(optional_offset + 112 + 13 * 8, descriptors);
  // Room for the two descriptors and the all-zero one that ends the list.
  im.put<std::uint32_t>(optional_offset + 112 + 13 * 8 + 4, 3 * 32);

  im.put_string(names, "kernel32.dll");
  im.put_string(names + 0x20, "UxTheme.dll");
  im.put_string(names + 0x40, "\x01\x00OpenThemeData");
  im.put_descriptor(0, names, address_table + 0x80, name_table + 0x80);
  im.put<std::uint64_t>(name_table + 0x80, by_ordinal | 49);  // kernel32's own ordinal 49: not ours
  im.put_descriptor(1, names + 0x20, address_table, name_table);
  im.put<std::uint64_t>(name_table + 0, by_ordinal | 48);
  im.put<std::uint64_t>(name_table + 8, names + 0x40);
  // Entries of the name and address tables belong together by position, 8 bytes each: the third
  // name entry leads to the slot at 0x1400 + 16 = 0x1410.
  im.put<std::uint64_t>(name_table + 16, by_ordinal | 49);
  // Three different values, so that a patch of the wrong slot would show.
  im.put<std::uint64_t>(address_table + 0, 0x1111);
  im.put<std::uint64_t>(address_table + 8, 0x2222);
  im.put<std::uint64_t>(address_table + 16, 0x3333);
  return im;
}

}  // namespace

// The result is the slot's RVA and not its content. The last line finds kernel32's slot at 0x1480,
// so the DLL's name really chooses the descriptor.
TEST(DelayImportWalk, FindsTheOrdinalSlotIgnoringCase) {
  const Image im = make_image();
  EXPECT_EQ(find_delay_import_slot(im.bytes.data(), "uxtheme.dll", 49), address_table + 16);
  EXPECT_EQ(find_delay_import_slot(im.bytes.data(), "UXTHEME.DLL", 48), address_table + 0);
  EXPECT_EQ(find_delay_import_slot(im.bytes.data(), "kernel32.dll", 49), address_table + 0x80);
}

// Each case damages one thing in an otherwise good image, so finding nothing can be put down to
// that change.
TEST(DelayImportWalk, FindsNothingInImagesWithoutTheImportOrMalformed) {
  struct Case {
    const char* what;
    std::function<void(Image&)> change;
  };
  const Case cases[] = {
      {"no delay-import directory",
       [](Image& im) { im.put<std::uint32_t>(optional_offset + 112 + 13 * 8, 0); }},
      {"no uxtheme import", [](Image& im) { im.put_string(names + 0x20, "comdlg32.dll"); }},
      {"ordinal 49 imported by name only", [](Image& im) { im.put<std::uint64_t>(name_table + 16, 49); }},
      {"name table ends before ordinal 49", [](Image& im) { im.put<std::uint64_t>(name_table + 16, 0); }},
      {"not an MZ image", [](Image& im) { im.put<std::uint16_t>(0, 0); }},
      {"no PE signature", [](Image& im) { im.put<std::uint32_t>(nt_offset, 0x4551); }},
      {"32-bit optional header", [](Image& im) { im.put<std::uint16_t>(optional_offset, 0x10B); }},
      {"headers past the header page", [](Image& im) { im.put<std::uint32_t>(0x3C, 0xFFFFFF00); }},
      {"too few data directories", [](Image& im) { im.put<std::uint32_t>(optional_offset + 108, 13); }},
      {"directory past the image",
       [](Image& im) { im.put<std::uint32_t>(optional_offset + 112 + 13 * 8, image_size - 8); }},
      {"directory far past the image",
       [](Image& im) { im.put<std::uint32_t>(optional_offset + 112 + 13 * 8, 0xFFFFFFF0); }},
      {"name past the image", [](Image& im) { im.put_descriptor(1, 0xFFFFFF00, address_table, name_table); }},
      {"name running off the image's end",
       [](Image& im) {
         // The name fills the last four bytes of the image and has no terminating zero. put_string
         // would write that zero past the buffer, hence the plain copy.
         im.put_descriptor(1, image_size - 4, address_table, name_table);
         std::memcpy(&im.bytes[image_size - 4], "uxth", 4);
       }},
      {"address table past the image",
       [](Image& im) { im.put_descriptor(1, names + 0x20, image_size - 8, name_table); }},
      {"name table past the image",
       [](Image& im) { im.put_descriptor(1, names + 0x20, address_table, 0xFFFFFFF8); }},
      {"image size smaller than the tables",
       [](Image& im) { im.put<std::uint32_t>(optional_offset + 56, descriptors + 16); }},
  };
  for (const Case& c : cases) {
    Image im = make_image();
    c.change(im);
    EXPECT_EQ(find_delay_import_slot(im.bytes.data(), "uxtheme.dll", 49), std::nullopt) << c.what;
  }
  EXPECT_EQ(find_delay_import_slot(nullptr, "uxtheme.dll", 49), std::nullopt);
}

#ifdef _WIN32

// Page protection applies to whole pages, so the image gets pages of its own from VirtualAlloc and
// not a vector's memory.
TEST(DelayImportWalk, PatchWritesTheHookAndRestoresSlotAndProtection) {
  auto* base =
      static_cast<std::uint8_t*>(VirtualAlloc(nullptr, image_size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  const Image im = make_image();
  std::memcpy(base, im.bytes.data(), image_size);
  // VirtualProtect fails without a place for the old protection, even if nobody reads it.
  DWORD old = 0;
  // Read-only from here on, so the patch has to make the slot writable itself and then put this
  // protection back.
  ASSERT_TRUE(VirtualProtect(base, image_size, PAGE_READONLY, &old));

  const auto rva = find_delay_import_slot(base, "uxtheme.dll", 49);
  ASSERT_EQ(rva, address_table + 16);
  auto slot = [&] { return *reinterpret_cast<const std::uintptr_t*>(base + *rva); };
  auto protection = [&] {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(base + *rva, &info, sizeof(info));
    return info.Protect;
  };

  ASSERT_TRUE(WinDarkMode::patch_import_slot(base, *rva, true));
  EXPECT_EQ(slot(), reinterpret_cast<std::uintptr_t>(&WinDarkMode::scrollbar_theme_hook));
  EXPECT_EQ(protection(), static_cast<DWORD>(PAGE_READONLY));
  // Dark twice keeps the value saved by the first patch.
  ASSERT_TRUE(WinDarkMode::patch_import_slot(base, *rva, true));
  ASSERT_TRUE(WinDarkMode::patch_import_slot(base, *rva, false));
  // The value make_image stored for ordinal 49. Had the second dark patch saved the slot again,
  // the hook's own address would come back here.
  EXPECT_EQ(slot(), 0x3333u);
  EXPECT_EQ(protection(), static_cast<DWORD>(PAGE_READONLY));
  // Nothing else of the image moved.
  EXPECT_EQ(std::memcmp(base, im.bytes.data(), image_size), 0);
  // With MEM_RELEASE the size must be 0, as the whole allocation goes at once.
  VirtualFree(base, 0, MEM_RELEASE);
}

#endif
