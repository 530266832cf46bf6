#include "plugins/host_table.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <string>

#include "platform/dynamic_library.h"
#include "plugins/frontend_services.h"
#include "plugins/plugin.h"

namespace {

VanticSpecFuncs g_table;
std::array<VireoEntries, plugin_type_count> g_entries;

struct LiveObject {
  const Plugin* plugin;
  const void* identity;
  // It filled its type's group at some time: a call that read an entry then may still be inside its
  // code after another plugin claimed the type.
  bool claimed = false;
};

struct GroupOwner {
  const Plugin* plugin = nullptr;
  const void* identity = nullptr;
};

// Guards the registry and the owners; never held while plugin code runs.
std::mutex g_mutex;
std::vector<LiveObject> g_live;
std::array<GroupOwner, plugin_type_count> g_owners;

size_t index_of(PluginType type) {
  return static_cast<size_t>(type) & 3;
}

// The calls of each type that this thread has under way: a thread that clears the entries from
// inside one of them (through a host service) must not wait for itself.
thread_local std::array<int, plugin_type_count> t_own_calls{};

// After the type's entries were cleared: no new call reaches the old code, so only the calls that
// read an entry before the clear remain; the library may go once they have returned.
void wait_for_calls(PluginType type, const std::string& name) {
  const size_t i = index_of(type);
  std::atomic<int>& calls = g_entries[i].calls;
  const int own = t_own_calls[i];
  int now = calls.load();
  if (now <= own) return;
  plugins_log(FrontendLogger::View, FrontendLogLevel::Info,
              fmt::format("[Plugin] Waiting for {} call(s) into {} to return before it is unloaded",
                          now - own, name));
  // Rare and short (a window list, one display list): a plain poll, no wake-up to be missed.
  while (calls.load() > own) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const void* identity_locked(const Plugin& plugin) {
  for (const LiveObject& live : g_live)
    if (live.plugin == &plugin) return live.identity;
  return nullptr;
}

void clear_entries(PluginType type) {
  VireoEntries& e = g_entries[index_of(type)];
  e.process_event = nullptr;
  e.get_windows = nullptr;
  e.process_dlist = nullptr;
  e.read_video = nullptr;
  e.dacrate_changed = nullptr;
  e.len_changed = nullptr;
  e.get_keys = nullptr;
  e.set_keys = nullptr;
  e.read_controller = nullptr;
  e.do_rsp_cycles = nullptr;
}

// The entry of this thread's HostRecordDlistScope, if any.
thread_local const VanticVoidFn* t_record_dlist = nullptr;

}  // namespace

VanticVoidFn host_record_dlist(const VanticSpecFuncs& funcs) {
  return t_record_dlist ? *t_record_dlist : funcs.video.ProcessDList;
}

HostRecordDlistScope::HostRecordDlistScope(VanticVoidFn entry) : m_entry(entry), m_outer(t_record_dlist) {
  t_record_dlist = &m_entry;
}

HostRecordDlistScope::~HostRecordDlistScope() {
  t_record_dlist = m_outer;
}

VanticSpecFuncs& host_table() {
  return g_table;
}

VireoEntries& vireo_entries(PluginType type) {
  return g_entries[index_of(type)];
}

VireoCall::VireoCall(PluginType type) : m_index(index_of(type)) {
  ++t_own_calls[m_index];
  g_entries[m_index].calls.fetch_add(1);
}

VireoCall::~VireoCall() {
  --t_own_calls[m_index];
  g_entries[m_index].calls.fetch_sub(1);
}

void host_table_claim(PluginType type, const Plugin& owner, bool extended) {
  {
    std::lock_guard lock(g_mutex);
    GroupOwner& slot = g_owners[index_of(type)];
    slot.plugin = &owner;
    slot.identity = identity_locked(owner);
    for (LiveObject& live : g_live)
      if (live.plugin == &owner) live.claimed = true;
    if (extended) return;
    clear_entries(type);
  }
  // The extended plugin whose entries these were may be unloaded as soon as this returns.
  wait_for_calls(type, owner.name());
}

bool host_table_runs(PluginType type, const Plugin& plugin) {
  std::lock_guard lock(g_mutex);
  const GroupOwner& slot = g_owners[index_of(type)];
  if (slot.plugin == &plugin) return true;
  const void* identity = identity_locked(plugin);
  return identity && slot.identity == identity;
}

void host_table_reset_group(PluginType type) {
  using namespace plugin_stub;
  switch (type) {
    case PluginType::Video: {
      VanticSpecFuncs::Video& v = g_table.video;
      v.RomOpen = v.RomClosed = v.CloseDLL = v.ProcessDList = v.ProcessRDPList = v.ShowCFB = &empty<>;
      v.ViStatusChanged = v.ViWidthChanged = v.ChangeWindow = v.UpdateScreen = &empty<>;
      v.qve_get_video_size = nullptr;
      v.qve_read_video2 = nullptr;
      v.FBRead = &empty<uint32_t>;
      v.FBWrite = &empty<uint32_t, uint32_t>;
      v.FBGetFrameBufferInfo = &empty<CoreFBInfo*>;
      v.ReadScreen = nullptr;
      v.free_function = reinterpret_cast<void*>(&std::free);
      v.MoveScreen = &empty<int32_t, int32_t>;
      v.CaptureScreen = &empty<const char*>;
      break;
    }
    case PluginType::Audio: {
      VanticSpecFuncs::Audio& a = g_table.audio;
      a.RomOpen = a.RomClosed = a.CloseDLL = a.AiLenChanged = a.ProcessAList = &empty<>;
      a.AiDacrateChanged = [](CoreSystemType) {};
      a.AiReadLength = &returns_zero<uint32_t>;
      a.AiUpdate = nullptr;
      break;
    }
    case PluginType::Input: {
      VanticSpecFuncs::Input& i = g_table.input;
      i.CloseDLL = i.RomClosed = i.RomOpen = &empty<>;
      i.ControllerCommand = i.ReadController = &empty<int32_t, uint8_t*>;
      host_entry_store(i.GetKeys, VanticGetKeysFn{&empty<int32_t, CoreButtons*>});
      host_entry_store(i.SetKeys, VanticSetKeysFn{&empty<int32_t, CoreButtons>});
      i.WM_KeyDown = i.WM_KeyUp = &empty<uint32_t, int32_t>;
      break;
    }
    case PluginType::Rsp: {
      VanticSpecFuncs::Rsp& r = g_table.rsp;
      r.CloseDLL = r.RomClosed = &empty<>;
      r.DoRspCycles = &returns_argument;
      break;
    }
  }
  clear_entries(type);
}

void host_registry_add(const Plugin& plugin, const void* identity) {
  std::lock_guard lock(g_mutex);
  for (LiveObject& live : g_live)
    if (live.plugin == &plugin) {
      live.identity = identity;
      return;
    }
  g_live.push_back({&plugin, identity});
}

namespace {

// Takes the object out of the registry (the lock held); the types whose calls under way must end
// before its code may go: those whose group it reset, and its own type when it once filled that
// group and no other object on its code is left (another plugin's claim since does not stop a call
// that read this one's entry before it).
std::array<bool, plugin_type_count> remove_locked(const Plugin& plugin) {
  std::array<bool, plugin_type_count> cleared{};
  const void* identity = nullptr;
  bool claimed = false;
  for (size_t i = 0; i < g_live.size(); ++i)
    if (g_live[i].plugin == &plugin) {
      identity = g_live[i].identity;
      claimed = g_live[i].claimed;
      g_live.erase(g_live.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (claimed) {
    bool code_stays = false;
    if (identity)
      for (const LiveObject& live : g_live) code_stays |= live.identity == identity;
    if (!code_stays) cleared[index_of(plugin.type())] = true;
  }
  for (size_t t = 0; t < plugin_type_count; ++t) {
    GroupOwner& slot = g_owners[t];
    if (slot.plugin != &plugin) continue;
    const Plugin* heir = nullptr;
    if (identity)
      for (const LiveObject& live : g_live)
        if (live.identity == identity) {
          heir = live.plugin;
          break;
        }
    if (heir) {
      slot.plugin = heir;
    } else {
      slot = {};
      host_table_reset_group(static_cast<PluginType>(t));
      cleared[t] = true;
    }
  }
  return cleared;
}

}  // namespace

void host_registry_remove(const Plugin& plugin) {
  std::array<bool, plugin_type_count> cleared{};
  {
    std::lock_guard lock(g_mutex);
    cleared = remove_locked(plugin);
  }
  // The caller releases the library next; nothing may still be running in it. Waited for without
  // the lock: a call under way may reach a host service that takes it.
  for (size_t t = 0; t < plugin_type_count; ++t)
    if (cleared[t]) wait_for_calls(static_cast<PluginType>(t), plugin.name());
}

void* plugin_free_function(void* module) {
  if (void* own = platform::library_symbol(module, "DllCrtFree")) return own;
  if (void* imported = platform::library_imported_free(module)) return imported;
  return reinterpret_cast<void*>(&std::free);
}
