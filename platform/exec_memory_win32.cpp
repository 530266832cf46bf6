/*
 * Takes whole pages from VirtualAlloc, which arrive zero-filled and aligned well beyond 64 bytes.
 */
#include "platform/exec_memory.h"

#include <windows.h>

namespace platform {

void* exec_alloc(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void exec_free(void* block) {
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
