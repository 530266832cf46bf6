#pragma once
// The interface through which a capture writes its file, and the rule that keeps the picture in step
// with the sound (shared by every encoder).
//
// Threads: the capture manager calls every operation under its lock: start and stop on a worker
// thread, the appends on the emulation thread. An encoder takes no lock of its own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class Encoder {
 public:
  struct Params {
    std::filesystem::path path;  // the output file, its extension already the encoder's
    int width = 0;               // pixels
    int height = 0;
    int fps = 0;    // frames per second
    int arate = 0;  // audio sample rate in Hz
    bool ask_for_encoder_settings = false;
  };

  virtual ~Encoder() = default;

  // No value on success; otherwise the text for the user. An empty text means the user cancelled a
  // dialog of the encoder's and nothing is to be shown.
  virtual std::optional<std::string> start(Params params) = 0;
  // Finishes and closes the output. False when the finished capture could not be put in its place;
  // it has ended all the same, and stop_failure() tells the user where it is and why.
  virtual bool stop() = 0;
  virtual std::string stop_failure() const { return {}; }
  // One frame of width x height pixels, 4 bytes each (blue, green, red, alpha), rows bottom-up.
  virtual bool append_video(const uint8_t* frame) = 0;
  // A run of stereo sample frames of two 16-bit values each, exactly as they lie in the host-order
  // RDRAM image (so the first value of each pair is the game's right channel), and the sample bit
  // width AI_BITRATE + 1.
  virtual bool append_audio(const uint8_t* bytes, size_t length, uint8_t bit_width) = 0;
  // The extension the manager puts on the output path (".mp4", ".avi").
  virtual std::string get_extension() const = 0;

  // How many times append_video writes a frame when the audio received, counted in video frames,
  // leads the video frames written by `difference` (taken once, before the first write). Mode 0
  // "None" and 2 "Video" always write once; 1 "Audio" and every other value drop the frame (0) when
  // the video is more than 3 frames ahead and write it twice (2) when it is more than 3 behind. The
  // second write is made only when the first succeeded.
  static int sync_write_count(double difference, int32_t synchronization_mode);

  // From the next frame on, the picture follows the VIs, one write per frame, as with mode 2 "Video":
  // for a capture that gets no sound to follow.
  void follow_video() { m_sync_mode = 2; }

 protected:
  // The synchronisation mode of this capture, taken from the configuration at the start; the
  // settings cannot change during a capture.
  int32_t m_sync_mode = 1;
};
