// Lifecycle of the xBRZ distance table in one fresh process: not built by a pass that compares no
// colours, a failed build reported to the caller without ending the process, built once under
// concurrent first use, and retried after a failure. The steps depend on each other's order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plugins/video/filters/xbrz_distance.h"
#include "plugins/video/filters/xbrz_scale.h"
#include "tests/filters/xbrz_corpus.h"

using xbrz_corpus::Guarded;

TEST(XbrzTable, LifecycleWithAFailedBuild) {
  const XbrzConfig config;
  ASSERT_FALSE(xbrz_distance_table_built());

  // One colour: the early exit of the classification compares no distances.
  const auto flat = xbrz_corpus::uniform(8, 8);
  Guarded<uint32_t> flat_out(16 * 64);
  EXPECT_EQ(
      texfilter_xbrz_scale(4, flat.px.data(), flat_out.data(), 8, 8, XbrzColourFormat::argb, config, 0, 8),
      XbrzStatus::ok);
  EXPECT_FALSE(xbrz_distance_table_built());
  // The unbuffered format never needs the table.
  const auto im = xbrz_corpus::random_colours(12, 9, 3);
  Guarded<uint32_t> ycc(16 * 12 * 9);
  EXPECT_EQ(texfilter_xbrz_scale(4, im.px.data(), ycc.data(), 12, 9, XbrzColourFormat::argb_unbuffered,
                                 config, 0, 9),
            XbrzStatus::ok);
  EXPECT_FALSE(xbrz_distance_table_built());

  // The build fails (as an allocation failure would): the call reports it, writes only its own
  // rows, and the process goes on.
  xbrz_distance_table_fail_builds_for_testing(1);
  Guarded<uint32_t> failed(16 * 12 * 9);
  EXPECT_EQ(texfilter_xbrz_scale(4, im.px.data(), failed.data(), 12, 9, XbrzColourFormat::argb, config, 2, 5),
            XbrzStatus::out_of_memory);
  EXPECT_FALSE(xbrz_distance_table_built());
  EXPECT_TRUE(failed.guards_intact());
  for (size_t i = 0; i < failed.n; ++i)
    if (i < 2 * 16 * 12 || i >= 5 * 16 * 12) {
      ASSERT_EQ(failed[i], Guarded<uint32_t>::sentinel);
    }

  // Several threads meet the missing table at once while the first build fails again: exactly one
  // call sees the failure, the others wait and one of them builds the table.
  xbrz_distance_table_fail_builds_for_testing(1);
  constexpr int kThreads = 6;
  std::vector<std::vector<uint32_t>> outs(kThreads, std::vector<uint32_t>(16 * 12 * 9));
  std::vector<XbrzStatus> status(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      status[k] =
          texfilter_xbrz_scale(4, im.px.data(), outs[k].data(), 12, 9, XbrzColourFormat::argb, config, 0, 9);
    });
  for (auto& t : threads) t.join();
  int failures = 0;
  for (XbrzStatus s : status) failures += s == XbrzStatus::out_of_memory;
  EXPECT_EQ(failures, 1);
  ASSERT_TRUE(xbrz_distance_table_built());

  // Once built the table serves every call, and every successful call gave the same image.
  Guarded<uint32_t> again(16 * 12 * 9);
  EXPECT_EQ(texfilter_xbrz_scale(4, im.px.data(), again.data(), 12, 9, XbrzColourFormat::argb, config, 0, 9),
            XbrzStatus::ok);
  for (int k = 0; k < kThreads; ++k)
    if (status[k] == XbrzStatus::ok) {
      EXPECT_TRUE(std::equal(outs[k].begin(), outs[k].end(), again.data()));
    }
  EXPECT_EQ(xbrz_distance_rgb(0, 0), 1.0);
}
