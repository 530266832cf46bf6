#pragma once
// Memory that the host may write and then execute (the recompiler's code, stubs and records).
#include <cstddef>

namespace platform {
// Read-write-execute memory of at least `size` bytes, zero-filled and 64-byte aligned; null when the
// system refuses (exhaustion, a mitigation policy that forbids writable code).
void* exec_alloc(std::size_t size);
// Releases a block from exec_alloc at once. Null is ignored.
void exec_free(void* block);
}  // namespace platform
