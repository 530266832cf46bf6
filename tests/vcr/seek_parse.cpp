// The seek string: absolute, relative (+N, -N: from the running seek's target, else the current sample)
// and from the end (^N), read like a standard string-to-int conversion.
#include <gtest/gtest.h>

#include <optional>

#include "core/vcr/vcr_seek.h"

namespace {

struct Case {
  const char* text;
  int32_t current;
  std::optional<uint64_t> seek_target;
  std::optional<uint64_t> frame;
};

TEST(SeekParse, Table) {
  const Case cases[] = {
      {"42", 100, {}, 42},
      {"42abc", 100, {}, 42},
      {"  7", 100, {}, 7},
      {"+20", 100, {}, 120},
      {"-20", 100, {}, 80},
      {"+0", 100, {}, 100},
      {"+5", 100, 300, 305},             // from the running seek's target
      {"-150", 100, {}, uint64_t(-50)},  // negative frames widen with their sign (and fail the range)
      {"^10", 100, {}, 490},
      {"^0", 100, {}, 500},
      {"^600", 100, {}, uint64_t(uint32_t(500 - 600))},  // unsigned 32-bit, widened without sign
      {"-0", 100, {}, 100},
      {"0", 100, {}, 0},
      {"2147483647", 0, {}, 2147483647u},
      {"2147483648", 0, {}, std::nullopt},                   // outside the signed 32-bit range
      {"+2147483647", 1, {}, uint64_t(int64_t(INT32_MIN))},  // the sum wraps in 32 bits
      {"", 100, {}, std::nullopt},
      {"abc", 100, {}, std::nullopt},
      {"^", 100, {}, std::nullopt},
      {"^x", 100, {}, std::nullopt},
      {"+", 100, {}, std::nullopt},
      {"+ 5", 100, {}, std::nullopt},
      {"--5", 100, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::lock_guard lock(vcr_mutex);
    vcr.header.length_samples = 500;
    vcr_set_sample(c.current);
    vcr_set_seek_target(c.seek_target, false);
    EXPECT_EQ(vcr_parse_seek_string_locked(c.text), c.frame);
    vcr_set_seek_target(std::nullopt, false);
  }
}

}  // namespace
