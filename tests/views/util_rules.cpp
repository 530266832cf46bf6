// The portable rules of the window utilities: the dialogs' filter and default extension, where a
// remembered place starts, the list view's text rule, anchored layout and where a dragged row lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/views/file_picker.h"
#include "frontend/views/list_view_text.h"
#include "frontend/views/reorder_drop.h"
#include "frontend/views/resize_anchor_layout.h"

using namespace std::string_literals;

TEST(FilterText, DescriptionPatternsAndTheEndOfTheList) {
  EXPECT_EQ(FilePicker::build_filter("*.lua"), "Allowed Files (*.lua)\0*.lua\0\0"s);
  EXPECT_EQ(FilePicker::build_filter("*.qmv;*.rec"), "Allowed Files (*.qmv;*.rec)\0*.qmv;*.rec\0\0"s);
}

TEST(DefaultExtension, FirstPatternOfTheFormStarDotExtension) {
  const struct {
    const char* patterns;
    const char* extension;
  } cases[] = {
      {"*.st;*.savestate", "st"},
      {"*.avi;*.mp4", "avi"},
      {"*.log", "log"},
      {"*.qmv;*.rec", "qmv"},
      {"*", ""},
      {"", ""},
      {"*.", ""},
      {"*.*", ""},
      {"a.lua", ""},
      {"*.l?a", ""},
      {";*.lua", ""},
      {"x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FilePicker::default_extension(c.patterns), c.extension) << c.patterns;
}

TEST(InitialFolder, AFileStartsInItsFolderAFolderInItself) {
  const struct {
    const wchar_t* remembered;
    bool is_folder;
    const wchar_t* initial;
  } cases[] = {
      {L"C:\\games\\a.qmv", false, L"C:\\games"},
      {L"C:\\games", true, L"C:\\games"},
      {L"C:\\a.qmv", false, L"C:\\"},
      {L"/home/u/\u00e9t\u00e9/run.qmv", false, L"/home/u/\u00e9t\u00e9"},
      {L"/a.qmv", false, L"/"},
      {L"\\\\server\\share\\a.st", false, L"\\\\server\\share"},
      {L"D:/mixed\\dir/file.log", false, L"D:/mixed\\dir"},
      {L"bare.qmv", false, L""},
      {L"", false, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilePicker::initial_folder_of(c.remembered, c.is_folder), c.initial);
  }
}

TEST(ListText, NarrowBuffersTakeAtMostCapacityMinusOneBytes) {
  const std::string text = "caf\xC3\xA9";  // "café": the last character is two bytes
  const struct {
    int capacity;
    std::string expected;  // what the buffer holds up to its NUL
  } cases[] = {{1, ""}, {2, "c"}, {5, "caf\xC3"}, {6, text}, {64, text}};
  for (const auto& c : cases) {
    std::vector<char> buffer(80, 'x');
    slv::copy_text<char>(buffer.data(), c.capacity, text);
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], 'x') << "wrote past the capacity " << c.capacity;
  }
  // A capacity of 0 or less leaves the buffer untouched.
  for (int capacity : {0, -1}) {
    std::vector<char> buffer(8, 'x');
    slv::copy_text<char>(buffer.data(), capacity, text);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "xxxxxxxx");
  }
  slv::copy_text<char>(nullptr, 10, text);  // no buffer: nothing happens
}

TEST(ListText, WideBuffersCutOnUtf16Units) {
  const std::u16string text = u"a\U0001F600b";  // a surrogate pair between two letters
  const struct {
    int capacity;
    std::u16string expected;
  } cases[] = {{1, u""}, {2, u"a"}, {3, u"a\xD83D"}, {4, u"a\U0001F600"}, {5, text}};
  for (const auto& c : cases) {
    std::u16string buffer(8, u'x');
    slv::copy_text<char16_t>(buffer.data(), c.capacity, text);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << c.capacity;
  }
  std::u16string untouched(4, u'x');
  slv::copy_text<char16_t>(untouched.data(), 0, text);
  EXPECT_EQ(untouched, u"xxxx");
}

namespace {

using ResizeAnchor::Baseline;
using ResizeAnchor::LayoutRect;

// A child at (10, 20)-(110, 70) in a 300 x 200 client area.
const Baseline k_base{{10, 20, 110, 70}, 300, 200};

}  // namespace

TEST(AnchorLayout, EachCombinationAfterGrowingAndBack) {
  const struct {
    uint64_t flags;
    LayoutRect grown;  // after the parent grew by (+50, +30)
  } cases[] = {
      {0x1E, {10, 20, 160, 100}},         // all four edges: stretched both ways
      {0x0A, {10, 20, 110, 70}},          // left and top: stays
      {0x06, {10, 20, 160, 70}},          // left and right: wider
      {0x04, {60, 20, 160, 70}},          // right alone: follows the right edge
      {0x10, {10, 50, 110, 100}},         // bottom alone: follows the bottom edge
      {0x18, {10, 20, 110, 100}},         // top and bottom: taller
      {0x02, {10, 20, 110, 70}},          // left alone: nothing
      {0x08, {10, 20, 110, 70}},          // top alone: nothing
      {0x01, {10, 20, 110, 70}},          // a bit without meaning
      {0x14 | 0x60, {60, 50, 160, 100}},  // redraw flags do not move anything
  };
  for (const auto& c : cases) {
    const LayoutRect grown = ResizeAnchor::layout(c.flags, k_base, k_base.rect, 350, 230);
    EXPECT_EQ(grown, c.grown) << std::hex << c.flags;
    // Laying out again at the same size changes nothing; back at the baseline size it is back home.
    EXPECT_EQ(ResizeAnchor::layout(c.flags, k_base, grown, 350, 230), c.grown) << std::hex << c.flags;
    EXPECT_EQ(ResizeAnchor::layout(c.flags, k_base, grown, 300, 200), k_base.rect) << std::hex << c.flags;
  }
}

TEST(AnchorLayout, ShrinkingBelowTheBaselineMovesTheOtherWay) {
  EXPECT_EQ(ResizeAnchor::layout(0x1E, k_base, k_base.rect, 250, 180), (LayoutRect{10, 20, 60, 50}));
  EXPECT_EQ(ResizeAnchor::layout(0x14, k_base, k_base.rect, 250, 180), (LayoutRect{-40, 0, 60, 50}));
}

TEST(AnchorLayout, ABaselineRecordedAfterAResizeIsLaidOutByTheGrowthSinceThen) {
  // The parent grew to 350 x 230, then the child was recaptured where it is now.
  const Baseline recaptured{{60, 50, 160, 100}, 350, 230};
  for (uint64_t flags : {0x1E, 0x04, 0x10, 0x06}) {
    EXPECT_EQ(ResizeAnchor::layout(flags, recaptured, recaptured.rect, 350, 230), recaptured.rect) << flags;
  }
  EXPECT_EQ(ResizeAnchor::layout(0x14, recaptured, recaptured.rect, 360, 240),
            (LayoutRect{70, 60, 170, 110}));
}

TEST(ReorderDrop, TheRowUnderTheCursorOrTheNearestEnd) {
  const struct {
    std::optional<size_t> hit;
    int32_t y;
    size_t count;
    std::optional<size_t> drop;
  } cases[] = {
      {5, 40, 8, 5},                        // on a row
      {std::nullopt, 300, 8, 7},            // below the rows: the last one
      {std::nullopt, 0, 8, 0},              // at the top edge
      {std::nullopt, -20, 8, 0},            // above the list
      {std::nullopt, 30, 0, std::nullopt},  // an empty list: no call
  };
  for (const auto& c : cases) EXPECT_EQ(ReorderableListView::drop_row(c.hit, c.y, c.count), c.drop) << c.y;
  EXPECT_EQ(ReorderableListView::insertion_position(2, 5), 6u);  // down: below row 5
  EXPECT_EQ(ReorderableListView::insertion_position(5, 2), 2u);  // up: above row 2
  EXPECT_EQ(ReorderableListView::insertion_position(3, 3), 3u);  // onto itself
}
