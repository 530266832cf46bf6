#include "platform/exec_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

// munmap needs the mapping's size, which callers don't keep: it sits in a header before the block.
namespace {
constexpr std::size_t kHeader = 64;
}

void* exec_alloc(std::size_t size) {
  std::size_t total = size + kHeader;
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  *static_cast<std::size_t*>(p) = total;
  return static_cast<std::uint8_t*>(p) + kHeader;
}

void exec_free(void* block) {
  if (!block) return;
  auto* base = static_cast<std::uint8_t*>(block) - kHeader;
  munmap(base, *reinterpret_cast<std::size_t*>(base));
}

}  // namespace platform
