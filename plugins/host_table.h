#pragma once
// The host function table: the one record through which the host and the core reach the four
// plugins whatever their interface. Classic plugins fill their group with their exports (or
// substitutes); extended and built-in plugins with forwarders that call their entry addresses.
//
// Each group remembers which plugin object filled it. When that object goes away and no other live
// object runs the same code (the same library, or the same built-in functions), the group gets its
// substitutes back and the type's extended entries are cleared, so nothing keeps calling into a
// library that has been unloaded.
//
// Threads: each `initiate` writes only its own type's group (the video, audio and input plugins are
// initiated on workers at the same time); the audio and input initiations take the video display-list
// member from before the round (host_record_dlist), the RSP initiation reads the video and audio
// members, which are complete by then. The groups are otherwise written only while no emulation
// runs. The ownership records and the live-object registry take their own lock, so plugin objects
// may be created and destroyed on any thread. Entries are cleared before the library goes, and a
// call into them already under way on another thread (the GUI thread's window list, say) is waited
// for before the library is released: every call through the entries holds a VireoCall.
#include <atomic>
#include <cstdint>
#include <functional>

#include "plugins/plugin_abi.h"

class Plugin;

struct VanticSpecFuncs {
  struct Video {
    VireoHostServices host{};
    VanticVoidFn RomOpen = nullptr;
    VanticVoidFn RomClosed = nullptr;
    VanticVoidFn CloseDLL = nullptr;
    VanticVoidFn ProcessDList = nullptr;
    VanticVoidFn ProcessRDPList = nullptr;
    VanticVoidFn ShowCFB = nullptr;
    VanticVoidFn ViStatusChanged = nullptr;
    VanticVoidFn ViWidthChanged = nullptr;
    VanticVideoSizeFn qve_get_video_size = nullptr;
    VanticU32Fn FBRead = nullptr;
    VanticU32U32Fn FBWrite = nullptr;
    VanticFbInfoFn FBGetFrameBufferInfo = nullptr;
    VanticVoidFn ChangeWindow = nullptr;  // not called
    VanticVoidFn UpdateScreen = nullptr;
    void* ReadScreen = nullptr;     // not called
    void* free_function = nullptr;  // not called: releases memory the plugin allocated
    VanticPointFn MoveScreen = nullptr;
    VanticCaptureScreenFn CaptureScreen = nullptr;
    VanticReadVideo2Fn qve_read_video2 = nullptr;
  } video;
  struct Audio {
    VireoHostServices host{};
    VanticVoidFn RomOpen = nullptr;
    VanticVoidFn RomClosed = nullptr;
    VanticVoidFn CloseDLL = nullptr;
    std::function<void(CoreSystemType)> AiDacrateChanged;
    VanticVoidFn AiLenChanged = nullptr;
    VanticReadLengthFn AiReadLength = nullptr;
    VanticVoidFn ProcessAList = nullptr;
    VanticAiUpdateFn AiUpdate = nullptr;  // its presence runs the audio thread
  } audio;
  struct Input {
    VanticVoidFn CloseDLL = nullptr;
    VanticVoidFn RomClosed = nullptr;
    VanticVoidFn RomOpen = nullptr;
    VireoHostServices host{};
    VanticCommandFn ControllerCommand = nullptr;
    VanticGetKeysFn GetKeys = nullptr;
    VanticSetKeysFn SetKeys = nullptr;
    VanticCommandFn ReadController = nullptr;
    VanticKeyFn WM_KeyDown = nullptr;
    VanticKeyFn WM_KeyUp = nullptr;
  } input;
  struct Rsp {
    VireoHostServices host{};
    VanticVoidFn CloseDLL = nullptr;
    VanticVoidFn RomClosed = nullptr;
    VanticRspCyclesFn DoRspCycles = nullptr;
  } rsp;
};

// The one table (zero until the first initiation).
VanticSpecFuncs& host_table();

// An entry of the table that the core may call at any time while a ROM start rewrites it (the input's
// key entries: a movie's stop sets the keys from whichever thread stops it): read and written whole.
template <class Fn>
Fn host_entry_load(Fn& entry) {
  return std::atomic_ref<Fn>(entry).load(std::memory_order_acquire);
}
template <class Fn>
void host_entry_store(Fn& entry, Fn value) {
  std::atomic_ref<Fn>(entry).store(value, std::memory_order_release);
}

// The substitutes of missing exports.
namespace plugin_stub {
template <class... A>
void empty(A...) {}
template <class... A>
int32_t returns_one(A...) {
  return 1;
}
template <class R, class... A>
R returns_zero(A...) {
  return R{0};
}
inline uint32_t returns_argument(uint32_t value) {
  return value;
}
}  // namespace plugin_stub

// The entry addresses of a type's extended plugin, read by the forwarders at every call. Null when
// the plugin lacks the export, before the first extended initiation of the type, after a classic
// plugin took the type over, and after the plugin that set them went away.
struct VireoEntries {
  std::atomic<VireoProcessEventFn> process_event{nullptr};
  std::atomic<VireoGetWindowsFn> get_windows{nullptr};
  std::atomic<VireoProcessDListFn> process_dlist{nullptr};        // video
  std::atomic<VireoReadVideoFn> read_video{nullptr};              // video
  std::atomic<VireoAIDacrateChangedFn> dacrate_changed{nullptr};  // audio
  std::atomic<VireoAILenChangedFn> len_changed{nullptr};          // audio
  std::atomic<VireoGetKeysFn> get_keys{nullptr};                  // input
  std::atomic<VireoSetKeysFn> set_keys{nullptr};                  // input
  std::atomic<VireoReadControllerFn> read_controller{nullptr};    // input
  std::atomic<VireoDoRSPCyclesFn> do_rsp_cycles{nullptr};         // RSP
  std::atomic<int> calls{0};  // VireoCall objects of the type alive now, on all threads
};
VireoEntries& vireo_entries(PluginType type);

// A call through a type's entries under way: take one before reading the entry and keep it until the
// plugin's function has returned. While one lives, clearing the type's entries for a library that
// goes away (host_registry_remove, a classic plugin's host_table_claim) waits for it to end.
class VireoCall {
 public:
  explicit VireoCall(PluginType type);
  ~VireoCall();
  VireoCall(const VireoCall&) = delete;
  VireoCall& operator=(const VireoCall&) = delete;

 private:
  size_t m_index;
};

// Records that `owner` filled the type's group (and, for an extended plugin, its entries). A classic
// owner also clears the type's extended entries: they belong to the group's owner.
void host_table_claim(PluginType type, const Plugin& owner, bool extended);
// Whether the type's group currently runs the code of `plugin` (it or an object on the same library
// or built-in functions filled it).
bool host_table_runs(PluginType type, const Plugin& plugin);
// Puts the substitutes of missing exports back into the type's group (the host-services record
// stays) and clears its extended entries.
void host_table_reset_group(PluginType type);

// The video display-list entry an extended plugin's host record is given: the table's member, or,
// on a thread inside a HostRecordDlistScope, the value the scope holds. The audio and input
// initiations run beside the video one, which rewrites the member: they are given its value from
// before the round (the one the video plugin's own record gets), whatever the order the jobs run in.
VanticVoidFn host_record_dlist(const VanticSpecFuncs& funcs);
class HostRecordDlistScope {
 public:
  explicit HostRecordDlistScope(VanticVoidFn entry);
  ~HostRecordDlistScope();
  HostRecordDlistScope(const HostRecordDlistScope&) = delete;
  HostRecordDlistScope& operator=(const HostRecordDlistScope&) = delete;

 private:
  VanticVoidFn m_entry;
  const VanticVoidFn* m_outer;
};

// The function that releases memory a plugin allocated: the library's DllCrtFree, else the "free" of
// the first library it imports that is loaded and has one, else the host's own.
void* plugin_free_function(void* module);

// The registry of live plugin objects, by what identifies the code they run. Called by Plugin only.
void host_registry_add(const Plugin& plugin, const void* identity);
// Removes the object; a group it owned passes to another live object of the same identity, or gets
// its substitutes back when there is none. Runs before the object's library is released.
void host_registry_remove(const Plugin& plugin);
