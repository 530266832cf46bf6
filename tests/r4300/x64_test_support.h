/*
 * Ties one executable allocation to an object's lifetime, with begin() pointing the emitter at it.
 */
#pragma once
// A code buffer in executable memory for emitter and register-cache tests.
#include <cstdint>

#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/recomp_runtime.h"

namespace x64_test {

class CodeBuffer {
 public:
  explicit CodeBuffer(int32_t size = 4096) : size_(size) { code_ = static_cast<uint8_t*>(exec_mem_alloc(size)); }
  ~CodeBuffer() {
    exec_mem_free(code_);
    exec_mem_free_deferred();
  }
  // A copy would hold the same code_, and both destructors would free it.
  CodeBuffer(const CodeBuffer&) = delete;
  CodeBuffer& operator=(const CodeBuffer&) = delete;
  void begin() { emit_begin(&code_, 0, size_); }
  uint8_t* data() const { return code_; }
  // Gives the address of code_ itself, so a callee can replace the pointer; read data() again
  // afterwards.
  uint8_t** field() { return &code_; }
  int32_t size() const { return size_; }

 private:
  uint8_t* code_;
  int32_t size_;
};

}  // namespace x64_test
