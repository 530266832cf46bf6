#pragma once
// The records and entry-point types that cross the boundary between the host and a plugin library
// (classic and extended interfaces), and between the host and its built-in plugins. Layouts are fixed
// by the plugins already built against them: every record is checked for size and offsets. Window
// and instance handles travel as 64-bit values, so the portable code needs no system headers.
#include <cstddef>
#include <cstdint>

#include "core/core_types.h"

#if defined(_WIN32)
#define QN_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define QN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// One plugin per type; every per-type table uses this order.
enum class PluginType : int32_t { Video = 0, Audio = 1, Input = 2, Rsp = 3 };
inline constexpr size_t plugin_type_count = 4;

// "video", "audio", "input", "RSP".
const char* plugin_type_name(PluginType type);

// ---- Classic interface -------------------------------------------------------------------------

// Filled by the library's GetDllInfo; zeroed by the host before the call.
struct VanticPluginInfo {
  uint16_t version;  // spec version; 0x0101 selects the record form of InitiateControllers
  uint16_t type;     // 1 RSP, 2 video, 3 audio, 4 input
  char name[100];    // NUL-terminated
  uint32_t reserved_1;
  uint32_t reserved_2;
  char host_version[32];  // host version the plugin was built for; NUL-terminated unless full
};
static_assert(sizeof(VanticPluginInfo) == 144);
static_assert(offsetof(VanticPluginInfo, name) == 4);
static_assert(offsetof(VanticPluginInfo, reserved_1) == 104);
static_assert(offsetof(VanticPluginInfo, host_version) == 112);

inline constexpr uint16_t vantic_type_rsp = 1, vantic_type_video = 2, vantic_type_audio = 3,
                          vantic_type_input = 4;
inline constexpr uint16_t vantic_spec_controller_record = 0x0101;

// InitiateGFX's record, passed by value.
struct VanticGfxInfo {
  uint64_t main_window;
  uint64_t statusbar;  // 0 when the status bar is off
  int32_t byteswapped;
  uint8_t* rom;
  uint8_t* rdram;
  uint8_t* dmem;
  uint8_t* imem;
  uint32_t* mi_intr;
  uint32_t* dpc_start;
  uint32_t* dpc_end;
  uint32_t* dpc_current;
  uint32_t* dpc_status;
  uint32_t* dpc_clock;
  uint32_t* dpc_bufbusy;
  uint32_t* dpc_pipebusy;
  uint32_t* dpc_tmem;
  uint32_t* vi[14];  // STATUS, ORIGIN, WIDTH, INTR, CURRENT, BURST, V_SYNC, H_SYNC, LEAP, H_START,
                     // V_START, V_BURST, X_SCALE, Y_SCALE
  void (*check_interrupts)();
};
static_assert(sizeof(VanticGfxInfo) == 248);
static_assert(offsetof(VanticGfxInfo, byteswapped) == 16);
static_assert(offsetof(VanticGfxInfo, rom) == 24);
static_assert(offsetof(VanticGfxInfo, mi_intr) == 56);
static_assert(offsetof(VanticGfxInfo, dpc_start) == 64);
static_assert(offsetof(VanticGfxInfo, dpc_tmem) == 120);
static_assert(offsetof(VanticGfxInfo, vi) == 128);
static_assert(offsetof(VanticGfxInfo, check_interrupts) == 240);

// InitiateAudio's record, passed by value. The MI and AI status slots point at a host scratch word:
// an audio plugin can neither raise interrupts nor change the AI status.
struct VanticAudioInfo {
  uint64_t main_window;
  uint64_t instance;
  int32_t byteswapped;
  uint8_t* rom;
  uint8_t* rdram;
  uint8_t* dmem;
  uint8_t* imem;
  uint32_t* mi_intr;
  uint32_t* ai_dram_addr;
  uint32_t* ai_len;
  uint32_t* ai_control;
  uint32_t* ai_status;
  uint32_t* ai_dacrate;
  uint32_t* ai_bitrate;
  void (*check_interrupts)();
};
static_assert(sizeof(VanticAudioInfo) == 120);
static_assert(offsetof(VanticAudioInfo, rom) == 24);
static_assert(offsetof(VanticAudioInfo, mi_intr) == 56);
static_assert(offsetof(VanticAudioInfo, ai_status) == 88);
static_assert(offsetof(VanticAudioInfo, check_interrupts) == 112);

// One controller as a classic input plugin describes it.
struct VanticControl {
  int32_t present;
  int32_t raw_data;
  int32_t pak;
};
static_assert(sizeof(VanticControl) == 12);

// InitiateControllers' record of spec version 0x0101, passed by value.
struct VanticControlInfo {
  uint64_t main_window;
  uint64_t instance;
  int32_t byteswapped;
  uint8_t* rom;                // the header first
  VanticControl* controllers;  // four records
};
static_assert(sizeof(VanticControlInfo) == 40);
static_assert(offsetof(VanticControlInfo, rom) == 24);
static_assert(offsetof(VanticControlInfo, controllers) == 32);

// InitiateRSP's record, passed by value. The last four members are the host table's entries of the
// plugins initiated before the RSP plugin.
struct VanticRspInfo {
  uint64_t instance;  // always 0
  int32_t byteswapped;
  uint8_t* rdram;
  uint8_t* dmem;
  uint8_t* imem;
  uint32_t* mi_intr;
  uint32_t* sp_mem_addr;
  uint32_t* sp_dram_addr;
  uint32_t* sp_rd_len;
  uint32_t* sp_wr_len;
  uint32_t* sp_status;
  uint32_t* sp_dma_full;
  uint32_t* sp_dma_busy;
  uint32_t* sp_pc;
  uint32_t* sp_semaphore;
  uint32_t* dpc_start;
  uint32_t* dpc_end;
  uint32_t* dpc_current;
  uint32_t* dpc_status;
  uint32_t* dpc_clock;
  uint32_t* dpc_bufbusy;
  uint32_t* dpc_pipebusy;
  uint32_t* dpc_tmem;
  void (*check_interrupts)();
  void (*process_dlist)();
  void (*process_alist)();
  void (*process_rdp_list)();
  void (*show_cfb)();
};
static_assert(sizeof(VanticRspInfo) == 224);
static_assert(offsetof(VanticRspInfo, byteswapped) == 8);
static_assert(offsetof(VanticRspInfo, rdram) == 16);
static_assert(offsetof(VanticRspInfo, mi_intr) == 40);
static_assert(offsetof(VanticRspInfo, sp_mem_addr) == 48);
static_assert(offsetof(VanticRspInfo, sp_pc) == 104);
static_assert(offsetof(VanticRspInfo, sp_semaphore) == 112);
static_assert(offsetof(VanticRspInfo, dpc_start) == 120);
static_assert(offsetof(VanticRspInfo, check_interrupts) == 184);
static_assert(offsetof(VanticRspInfo, process_dlist) == 192);
static_assert(offsetof(VanticRspInfo, show_cfb) == 216);

// Classic exports.
using VanticGetDllInfoFn = void (*)(VanticPluginInfo*);
using VanticVoidFn = void (*)();
using VanticWindowFn = void (*)(uint64_t window);  // DllConfig, DllTest, DllAbout
using VanticInitiateGfxFn = int32_t (*)(VanticGfxInfo);
using VanticInitiateAudioFn = int32_t (*)(VanticAudioInfo);
using VanticInitiateControllersFn = void (*)(VanticControlInfo);                   // spec 0x0101
using VanticInitiateControllersOldFn = void (*)(uint64_t window, VanticControl*);  // other versions
using VanticInitiateRspFn = void (*)(VanticRspInfo, uint32_t* cycle_count);
using VanticFreeFn = void (*)(void*);
using VanticU32Fn = void (*)(uint32_t);
using VanticU32U32Fn = void (*)(uint32_t, uint32_t);
using VanticFbInfoFn = void (*)(CoreFBInfo*);  // six entries, 96 bytes
using VanticPointFn = void (*)(int32_t x, int32_t y);
using VanticCaptureScreenFn = void (*)(const char* directory);
using VanticVideoSizeFn = void (*)(int32_t* width, int32_t* height);
using VanticReadVideo2Fn = void (*)(void** buffer);
using VanticDacrateFn = void (*)(int32_t system);
using VanticReadLengthFn = uint32_t (*)();
using VanticAiUpdateFn = void (*)(int32_t wait);
using VanticCommandFn = void (*)(int32_t controller, uint8_t* command);
using VanticGetKeysFn = void (*)(int32_t controller, CoreButtons* keys);
using VanticSetKeysFn = void (*)(int32_t controller, CoreButtons keys);
using VanticKeyFn = void (*)(uint32_t wparam, int32_t lparam);
using VanticRspCyclesFn = uint32_t (*)(uint32_t cycles);

// ---- Extended interface ------------------------------------------------------------------------

// Filled by VireoGetMetadata. Packed: 1153 bytes.
#pragma pack(push, 1)
struct VireoPluginMetadata {
  uint8_t type;  // PluginType; larger values read as video
  char name[128];
  char description[1024];
};
#pragma pack(pop)
static_assert(sizeof(VireoPluginMetadata) == 1153);
static_assert(offsetof(VireoPluginMetadata, name) == 1);
static_assert(offsetof(VireoPluginMetadata, description) == 129);

namespace VireoSpec {
enum EventType : uint8_t {
  event_attach = 0,       // payload: the type's VireoHostServices
  event_close = 1,        // no payload
  event_controllers = 2,  // payload: four CoreControllerInfo records (input plugins)
  event_gl_services = 3,  // payload: the VireoGLServices table (video plugins)
  event_rom_open = 4,     // no payload; never sent to RSP plugins
  event_rom_closed = 5,   // no payload
};
// One event, passed by value. Bytes 1-7 are not written by the host, nor the payload of events
// without one.
union Event {
  struct {
    uint8_t type;
    uint8_t unused[7];
    void* payload;
  };
  uint8_t bytes[16];
};
static_assert(sizeof(Event) == 16);
}  // namespace VireoSpec
static_assert(offsetof(VireoSpec::Event, payload) == 8);

// What every extended plugin is handed with event 0; one per type, kept by the host for the life of
// the process and rewritten by each initiation of that type.
struct VireoHostServices {
  uint8_t reserved_0;
  uint8_t unused[7];
  uint64_t main_window;
  uint64_t reserved_16;
  uint32_t* rom;
  uint32_t* rdram;
  uint32_t* dmem;
  uint32_t* imem;
  uint32_t* rdram_register;
  uint32_t* mi_register;
  uint32_t* pi_register;
  uint32_t* sp_register;
  uint32_t* sp_pc_register;
  uint32_t* si_register;
  uint32_t* vi_register;
  uint32_t* ri_register;
  uint32_t* ai_register;
  uint32_t* dpc_register;
  uint32_t* dps_register;
  void (*process_dlist)();  // the video display-list entry at this initiation
  void (*log_trace)(const char* text);
  void (*log_info)(const char* text);
  void (*log_warn)(const char* text);
  void (*log_error)(const char* text);
  int32_t (*get_speed_mode)();  // CoreSpeedMode
  bool (*get_frame_skipped)();
  size_t (*copy_app_data_path)(char* buffer, size_t size);
  uint64_t* rcp_lag_counter;
  void (*set_client_size)(int32_t width, int32_t height);
};
static_assert(sizeof(VireoHostServices) == 224);
static_assert(offsetof(VireoHostServices, main_window) == 8);
static_assert(offsetof(VireoHostServices, reserved_16) == 16);
static_assert(offsetof(VireoHostServices, rom) == 24);
static_assert(offsetof(VireoHostServices, rdram_register) == 56);
static_assert(offsetof(VireoHostServices, mi_register) == 64);
static_assert(offsetof(VireoHostServices, sp_pc_register) == 88);
static_assert(offsetof(VireoHostServices, dps_register) == 136);
static_assert(offsetof(VireoHostServices, process_dlist) == 144);
static_assert(offsetof(VireoHostServices, log_trace) == 152);
static_assert(offsetof(VireoHostServices, log_error) == 176);
static_assert(offsetof(VireoHostServices, get_speed_mode) == 184);
static_assert(offsetof(VireoHostServices, get_frame_skipped) == 192);
static_assert(offsetof(VireoHostServices, copy_app_data_path) == 200);
static_assert(offsetof(VireoHostServices, rcp_lag_counter) == 208);
static_assert(offsetof(VireoHostServices, set_client_size) == 216);

// The OpenGL context services handed to video plugins with event 3.
struct VireoGLServices {
  int32_t (*create)(const void* attributes, void** handle);
  int32_t (*destroy)(void* handle);
  int32_t (*make_current)(void* handle);
  void* (*get_proc_address)(const char* name);
};
static_assert(sizeof(VireoGLServices) == 32);

// VireoShowConfig's record, passed by value.
struct VireoConfigParams {
  uint64_t parent;
  uint8_t reserved[8];
};
static_assert(sizeof(VireoConfigParams) == 16);

// One entry of VireoGetWindows' array; the host reads only the window.
struct VireoWindowEntry {
  uint64_t window;
  uint8_t reserved[8];
};
static_assert(sizeof(VireoWindowEntry) == 16);

// Extended exports.
using VireoGetMetadataFn = void (*)(VireoPluginMetadata*);
using VireoProcessEventFn = void (*)(VireoSpec::Event);
using VireoShowConfigFn = void (*)(VireoConfigParams);
using VireoGetWindowsFn = void (*)(VireoWindowEntry* entries, uint64_t* count);
using VireoProcessDListFn = void (*)();
using VireoReadVideoFn = void (*)(void* buffer, int32_t* width, int32_t* height);
using VireoAIDacrateChangedFn = void (*)(int32_t system);
using VireoAILenChangedFn = void (*)();
using VireoGetKeysFn = void (*)(int32_t controller, CoreButtons* keys);
using VireoSetKeysFn = void (*)(int32_t controller, CoreButtons keys);
using VireoReadControllerFn = void (*)(int32_t controller, uint8_t* command);
using VireoDoRSPCyclesFn = uint32_t (*)(uint32_t cycles);
