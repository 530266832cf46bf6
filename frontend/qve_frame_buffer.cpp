/*
 * Keeps one frame in aligned heap memory and passes it in and out by copying. resize installs a
 * new block, and the copies take their byte count from the stored width and height, so pointer and
 * size must change together under the mutex. Until a resize to a valid size succeeds, the copies
 * do nothing.
 */
#include "frontend/qve_frame_buffer.h"

#include <cstring>
#include <new>

namespace {

constexpr std::align_val_t k_alignment{16};

void release(uint8_t* p) {
  // Memory from the aligned operator new[] has to go back through the aligned operator delete[]; a
  // plain delete[] would be undefined behaviour.
  if (p) ::operator delete[](p, k_alignment);
}

}  // namespace

bool qve_frame_size_valid(int32_t width, int32_t height) {
  return width > 0 && height > 0;
}

size_t qve_frame_bytes(int32_t width, int32_t height) {
  if (!qve_frame_size_valid(width, height)) return 0;
  // At most (2^31 - 1)^2 x 4, which fits in 64 bits.
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

QVEFrameBuffer::~QVEFrameBuffer() {
  release(data_);
}

bool QVEFrameBuffer::resize(int32_t width, int32_t height) {
  const size_t bytes = qve_frame_bytes(width, height);
  uint8_t* fresh = nullptr;
  if (bytes != 0) {
    // Allocated before the lock: readers wait only for the swap, not for the zeroing of a large frame.
    fresh = static_cast<uint8_t*>(::operator new[](bytes, k_alignment, std::nothrow));
    if (fresh) std::memset(fresh, 0, bytes);
  }
  uint8_t* old = nullptr;
  {
    std::lock_guard lock(mutex_);
    old = data_;
    data_ = fresh;
    // A failed allocation also stores 0 x 0, so a null data_ never carries a size.
    width_ = fresh ? width : 0;
    height_ = fresh ? height : 0;
  }
  release(old);
  return bytes == 0 || fresh != nullptr;
}

void QVEFrameBuffer::size(int32_t* width, int32_t* height) const {
  std::lock_guard lock(mutex_);
  if (width) *width = width_;
  if (height) *height = height_;
}

void QVEFrameBuffer::copy_to(void* destination) const {
  std::lock_guard lock(mutex_);
  if (data_ && destination) std::memcpy(destination, data_, qve_frame_bytes(width_, height_));
}

bool QVEFrameBuffer::copy_to(void* destination, int32_t width, int32_t height) const {
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the copy, so no resize can come between them.
  if (!data_ || !destination || width != width_ || height != height_) return false;
  std::memcpy(destination, data_, qve_frame_bytes(width_, height_));
  return true;
}

void QVEFrameBuffer::load_from(const void* source) {
  std::lock_guard lock(mutex_);
  if (data_ && source) std::memcpy(data_, source, qve_frame_bytes(width_, height_));
}
