#include "core/r4300/hooks.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "core/core_state.h"
#include "core/r4300/disasm.h"

namespace {

struct HookEntry {
  uint64_t id;
  CoreDbgCallback callback;
};

// Constructed on first use and never destroyed: hooks live until the program ends, and the emulation
// thread may still dispatch while static destructors run.
struct HookTable {
  std::shared_mutex lock;
  std::unordered_map<uint64_t, std::vector<HookEntry>> by_address;
  uint64_t next_id = 0;
};
HookTable& hooks() {
  static HookTable* table = new HookTable;
  return *table;
}
std::atomic<int32_t> hook_count{0};

}  // namespace

uint64_t core_dbg_add_breakpoint(uint64_t address, const CoreDbgCallback& callback) {
  HookTable& t = hooks();
  std::unique_lock guard(t.lock);
  const uint64_t id = t.next_id++;
  t.by_address[address].push_back(HookEntry{id, callback});
  hook_count.fetch_add(1);
  return id;
}

void core_dbg_remove_breakpoint(const uint64_t& id) {
  HookTable& t = hooks();
  std::unique_lock guard(t.lock);
  for (auto& [address, list] : t.by_address) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->id != id) continue;
      list.erase(it);
      hook_count.fetch_sub(1);
      return;
    }
  }
}

void core_dbg_dispatch(const CoreDbgCPUState& state) {
  if (hook_count.load(std::memory_order_acquire) == 0) return;
  std::vector<HookEntry> copy;
  {
    HookTable& t = hooks();
    std::shared_lock guard(t.lock);
    const auto it = t.by_address.find(state.address);
    if (it == t.by_address.end()) return;
    copy = it->second;
  }
  // Callbacks run on the copy without the lock, so they may add and remove hooks. One that throws must
  // not unwind through the engine (it would end the emulation thread and the program): it is logged
  // and the remaining callbacks run; whether to remove it is its owner's decision.
  for (const HookEntry& h : copy) {
    try {
      h.callback(state);
    } catch (const std::exception& e) {
      core_log_error("[Core] execution hook {} at {:#010x} failed: {}", h.id, state.address, e.what());
    } catch (...) {
      core_log_error("[Core] execution hook {} at {:#010x} failed", h.id, state.address);
    }
  }
}

std::string core_dbg_disassemble(const CoreDbgCPUState& state) {
  char buffer[120] = {};
  DisasmInstr instr;
  disasm_decode(state.opcode, instr);
  char* p = buffer;
  for (const char* m = disasm_mnemonic(instr); *m; m++) *p++ = *m;
  *p++ = ' ';
  disasm_operands(p, instr, static_cast<uint32_t>(state.address));
  return std::string(buffer);
}

