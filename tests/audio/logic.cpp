// The audio plugin's arithmetic: DAC rate, the RDRAM window of a buffer, queued amount, pacing,
// channel map, gain and the settings text.
#include <gtest/gtest.h>

#include <stdexcept>

#include "plugins/audio/orvo_audio_logic.h"

using namespace orvo_audio;

// The rate is the clock of the TV system divided by the register plus one, truncated. Register 0
// thus gives the NTSC clock itself, 48681812, and 0x3FF divides it by 1024. System 1 has a faster
// clock.
TEST(AudioLogic, DacRate) {
  EXPECT_EQ(dac_rate(0x3FF, 0, 1), 47540u);
  EXPECT_EQ(dac_rate(0x3FF, 1, 1), 48492u);
  EXPECT_EQ(dac_rate(0x3FF, 2, 1), 47540u);  // every other system reads as NTSC
  EXPECT_EQ(dac_rate(0, 0, 1), 48681812u);
  // The register plus one wraps to 0 here, so the third argument, the current rate, comes back
  // unchanged.
  EXPECT_EQ(dac_rate(0xFFFFFFFF, 0, 44100), 44100u);  // no division by zero: the rate stays
}

// The address is masked to 8 MiB and both values are rounded down to 8 bytes; then the length is
// cut at the end of RDRAM. 0x00FFFFF8 becomes 0x7FFFF8, which leaves 8 bytes. The last row ends at
// 0x73FFF8 and so keeps its full length.
TEST(AudioLogic, AiSpanStaysInsideRdram) {
  struct Case {
    uint32_t address, length, offset, expected_length;
  } cases[] = {
      {0x00001000, 0x00000400, 0x1000, 0x400},
      {0x00001007, 0x00000407, 0x1000, 0x400},  // both aligned down to 8
      {0x00FFFFF8, 0x0003FFF8, 0x7FFFF8, 8},    // masked to 8 MiB, cut at its end
      {0x007FFFF8, 0x0003FFF8, 0x7FFFF8, 8},
      {0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFF8, 8},
      {0x00700000, 0x0003FFF8, 0x700000, 0x3FFF8},
  };
  for (const Case& c : cases) {
    AiSpan s = ai_span(c.address, c.length);
    EXPECT_EQ(s.offset, c.offset) << std::hex << c.address;
    EXPECT_EQ(s.length, c.expected_length) << std::hex << c.address;
    // Added in 64 bits, so a sum that wrapped around couldn't pass as small.
    EXPECT_LE(uint64_t(s.offset) + s.length, uint64_t(RDRAM_BYTES));
  }
}

TEST(AudioLogic, QueuedCountsWhatTheDeviceStillPlays) {
  const int64_t pull = 1'000'000'000;
  // 1,024 frames at 48,000 Hz last 21,333,333 ns from the pull.
  EXPECT_EQ(queued_frames(500, pull, pull, 1024, 48000), 500 + 1023);  // truncated twice
  // Halfway through, 10,666,667 ns are left, which is 512 frames at 48,000 Hz.
  EXPECT_EQ(queued_frames(500, pull, pull + 10'666'666, 1024, 48000), 500 + 512);
  // One nanosecond past the end the device's share is 0. It must not turn negative, even five
  // seconds later, or the count would drop below the 500 frames in the stream.
  EXPECT_EQ(queued_frames(500, pull, pull + 21'333'334, 1024, 48000), 500);
  EXPECT_EQ(queued_frames(500, pull, pull + 5'000'000'000, 1024, 48000), 500);
}

TEST(AudioLogic, PacingTable) {
  const AudioConfig defaults;
  const int32_t device_frames = 1024, rate = 48000;
  // The target is never smaller than one device buffer; here the default of 8192 is the larger.
  const int32_t target = std::max<int32_t>(device_frames, int32_t(defaults.target));
  ASSERT_EQ(target, 8192);
  // The threshold lies 1440 frames above the target, which is 30 ms at 48,000 Hz.
  ASSERT_EQ(pacing_threshold(target, rate), 9632);
  // Below one device buffer playback pauses, and from there up to the threshold it runs. At the
  // threshold itself the block is dropped, or with sync the caller sleeps. The wait is the time to
  // drain back to the target: 2000 frames over 8192 last 41,666,666 ns.
  struct Case {
    int64_t queued;
    bool sync;
    PaceDecision::Kind kind;
    int64_t wait;
  } cases[] = {
      {0, false, PaceDecision::Pause, 0},
      {1023, false, PaceDecision::Pause, 0},
      {1024, false, PaceDecision::Resume, 0},
      {9631, true, PaceDecision::Resume, 0},
      {9632, false, PaceDecision::Drop, 1440LL * 1'000'000'000 / 48000},
      {8192 + 2000, false, PaceDecision::Drop, 41'666'666},
      {8192 + 2000, true, PaceDecision::Sleep, 41'666'666},
  };
  for (const Case& c : cases) {
    PaceDecision d = pace(c.queued, target, device_frames, rate, c.sync);
    EXPECT_EQ(d.kind, c.kind) << c.queued;
    EXPECT_EQ(d.wait_ns, c.wait) << c.queued;
  }
}

// The unswapped setting is the one that crosses the channels, and swapping gives the identity map.
// Gain is the percentage divided by 100.
TEST(AudioLogic, ChannelMapAndGain) {
  EXPECT_EQ(channel_map(false), (std::array<int, 2>{1, 0}));
  EXPECT_EQ(channel_map(true), (std::array<int, 2>{0, 1}));
  EXPECT_FLOAT_EQ(gain(100), 1.0f);
  EXPECT_FLOAT_EQ(gain(0), 0.0f);
  EXPECT_FLOAT_EQ(gain(44), 0.44f);
}

TEST(AudioLogic, SettingsTextIsTheDefaultObject) {
  EXPECT_EQ(settings_text(AudioConfig{}),
            "{\n  \"swap_channels\": false,\n  \"sync_audio\": false,\n  \"volume_db\": 100\n}\n");
  AudioConfig c;
  c.swap_channels = true;
  c.volume_db = 7;
  // Writes and reads back values other than the defaults, so a parser that merely returned the
  // defaults would fail.
  AudioConfig back = parse_settings(settings_text(c));
  EXPECT_TRUE(back.swap_channels);
  EXPECT_FALSE(back.sync_audio);
  EXPECT_EQ(back.volume_db, 7);
}

// The volume ends up in 8 bits: 300 becomes 300 - 256 = 44 and -1 becomes 255. Fractions are cut
// off, true counts as 1, and 1e300 gives 0.
TEST(AudioLogic, SettingsParse) {
  struct Case {
    const char* text;
    bool swap, sync;
    int volume;
  } ok[] = {
      {R"({"swap_channels": true, "sync_audio": false, "volume_db": 300})", true, false, 44},
      {R"({"swap_channels": false, "sync_audio": true, "volume_db": -1})", false, true, 255},
      {R"({"swap_channels": false, "sync_audio": false, "volume_db": 55.9})", false, false, 55},
      {R"({"swap_channels": false, "sync_audio": false, "volume_db": true})", false, false, 1},
      {R"({"swap_channels": false, "sync_audio": false, "volume_db": 1e300})", false, false, 0},
      {"[1, 2]", false, false, 100},  // not an object: the defaults, silently
      {"42", false, false, 100},
  };
  for (const Case& c : ok) {
    AudioConfig a = parse_settings(c.text);
    EXPECT_EQ(a.swap_channels, c.swap) << c.text;
    EXPECT_EQ(a.sync_audio, c.sync) << c.text;
    EXPECT_EQ(a.volume_db, c.volume) << c.text;
  }
  // A missing key reads as null and so fails the type check with that word. A comment after the
  // object counts as a syntax error.
  struct Bad {
    const char* text;
    const char* message;  // empty: any syntax error
  } bad[] = {
      {R"({"swap_channels": false, "sync_audio": 1, "volume_db": 100})",
       "type must be boolean, but is number"},
      {R"({"sync_audio": false, "volume_db": 100})", "type must be boolean, but is null"},
      {R"({"swap_channels": false, "sync_audio": false, "volume_db": "x"})",
       "type must be number, but is string"},
      {R"({"swap_channels": false,)", ""},
      {"{} // comment", ""},
  };
  for (const Bad& b : bad) {
    try {
      parse_settings(b.text);
      // Reached only if parse_settings didn't throw; the failure is recorded and the loop goes on
      // with the next text.
      ADD_FAILURE() << "accepted " << b.text;
    } catch (const std::runtime_error& e) {
      // The wording of a syntax error comes from the JSON parser, so it is only searched for
      // "parse", while type errors are compared in full.
      if (*b.message)
        EXPECT_STREQ(e.what(), b.message);
      else
        EXPECT_NE(std::string(e.what()).find("parse"), std::string::npos) << e.what();
    }
  }
}
