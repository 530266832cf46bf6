#pragma once
// The compositor's copy of the video plugin's latest frame: width x height pixels of 4 bytes (blue,
// green, red, alpha), rows of width x 4 bytes, the bottom row of the picture first. The emulation
// thread writes it and changes its size; screenshots read it on the GUI thread and the capture on the
// emulation thread. Every access holds the buffer's mutex, so a reader never sees memory that a size
// change has freed nor half of a reallocation.
#include <cstddef>
#include <cstdint>
#include <mutex>

// Whether a frame size reported by a plugin describes a picture (both sides positive). A plugin that
// has no frame yet reports 0 x 0.
bool qve_frame_size_valid(int32_t width, int32_t height);
// width x height x 4, 0 for a size that is not valid.
size_t qve_frame_bytes(int32_t width, int32_t height);

class QVEFrameBuffer {
 public:
  QVEFrameBuffer() = default;
  QVEFrameBuffer(const QVEFrameBuffer&) = delete;
  QVEFrameBuffer& operator=(const QVEFrameBuffer&) = delete;
  ~QVEFrameBuffer();

  // Replaces the buffer by a zeroed one of the new size (16-byte aligned). An invalid size leaves an
  // empty 0 x 0 buffer. False when the memory could not be had; the buffer is then empty.
  bool resize(int32_t width, int32_t height);

  // The current size; either pointer may be null.
  void size(int32_t* width, int32_t* height) const;

  // Runs fn(pixels, width, height) under the lock; pixels is null for an empty buffer. fn must not call
  // back into this buffer.
  template <typename F>
  void with_pixels(F&& fn) {
    std::lock_guard lock(mutex_);
    fn(data_, width_, height_);
  }
  template <typename F>
  void with_pixels(F&& fn) const {
    std::lock_guard lock(mutex_);
    fn(static_cast<const uint8_t*>(data_), width_, height_);
  }

  // Copies the whole frame (width x height x 4 bytes) to `destination`; nothing for an empty buffer.
  void copy_to(void* destination) const;
  // The same, only when the frame is `width` x `height`: a caller that sized its buffer from an
  // earlier size query never receives more than it has room for. False when nothing was copied.
  bool copy_to(void* destination, int32_t width, int32_t height) const;
  // Overwrites the whole frame with width x height x 4 bytes from `source`.
  void load_from(const void* source);

 private:
  mutable std::mutex mutex_;
  uint8_t* data_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};
