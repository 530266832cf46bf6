// The Seeker's time estimate and the progress it shows for the movie engine's seek info.
#include <gtest/gtest.h>

#include "frontend/views/seeker.h"

namespace {

TEST(SeekerText, TimeRemaining) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.4, "Estimated time remaining: 0 seconds"},
      {0.5, "Estimated time remaining: 1 second"},
      {2, "Estimated time remaining: 2 seconds"},
      {59.5, "Estimated time remaining: 1 minute 0 seconds"},
      {61, "Estimated time remaining: 1 minute 1 second"},
      {125, "Estimated time remaining: 2 minutes 5 seconds"},
      {3599.6, "Estimated time remaining: 1 hour 0 minutes 0 seconds"},
      {3661, "Estimated time remaining: 1 hour 1 minute 1 second"},
      {7200, "Estimated time remaining: 2 hours 0 minutes 0 seconds"},
      {90061, "Estimated time remaining: 25 hours 1 minute 1 second"},
  };
  for (const auto& c : cases) EXPECT_EQ(Seeker::format_time_remaining(c.seconds), c.text) << c.seconds;
}

TEST(SeekerText, Progress) {
  // At the start sample: 0.00% and the estimate keeps what it showed.
  auto p = Seeker::progress({100, 100, 200}, 5000);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->status, "Seeked 0.00%");
  EXPECT_FALSE(p->estimate.has_value());

  // A quarter of the way after 10 s: 30 s to go.
  p = Seeker::progress({125, 100, 200}, 10000);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->status, "Seeked 25.00%");
  EXPECT_EQ(p->estimate, "Estimated time remaining: 30 seconds");

  // A seek that restarted from the beginning: start 0.
  p = Seeker::progress({1, 0, 3}, 1000);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->status, "Seeked 33.33%");
  EXPECT_EQ(p->estimate, "Estimated time remaining: 2 seconds");

  // At the target, with no time passed.
  p = Seeker::progress({200, 100, 200}, 0);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->status, "Seeked 100.00%");
  EXPECT_EQ(p->estimate, "Estimated time remaining: 0 seconds");
}

TEST(SeekerText, NoWayToGoGivesNoUpdate) {
  const CoreVCRSeekInfo cases[] = {
      {100, 100, 100},                    // the target equals the start
      {5, 100, 50},                       // target below the start
      {7, -1, -1},                        // the seek ended between the engine's two answers
      {1 << 25, 1 << 25, (1 << 25) + 1},  // one sample apart, the same as floats
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Seeker::progress(c, 1000).has_value())
        << c.current_sample << " " << c.seek_start_sample << " " << c.seek_target_sample;
  }
}

}  // namespace
