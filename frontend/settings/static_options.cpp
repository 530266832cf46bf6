// The built-in option table: ten groups, fifty items, each bound to one field of g_config. The setters
// store the value as given (no clamping): every reader of a field defends its own range, and the
// configuration store sanitises what would break the program when it saves.
#include <type_traits>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/settings/option_model.h"

// Raised whenever the setter of the Plugins item runs. A direct write to
// g_config.plugins_directory does not raise it, and the table never lowers it, so it stays true
// until a consumer clears it.
bool g_plugins_directory_changed = false;

namespace {

// Takes a pointer-to-member type apart. Only the specialisation below has a body, so passing
// `bound` something other than a data member pointer stops at compile time.
template <class>
struct MemberOf;
// For a `std::string Config::*`, Class is Config and Type is std::string. Class is the struct that
// declares the member, which is what `field` tests to find the right record.
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// The type a field's value has once it is read out. Plain fields keep their own type. The
// specialisation below unwraps RelaxedAtomic, so an option value carries the T inside and not the
// atomic wrapper.
template <class T>
struct Stored {
  using Type = T;
};
template <class T>
struct Stored<RelaxedAtomic<T>> {
  using Type = T;
};

// The field `M` of a configuration record: a member of Config or of its core block.
template <auto M, class Cfg>
auto& field(Cfg& cfg) {
  // The test has to be `if constexpr`: the branch not taken is discarded, and without that
  // `cfg.*M` would fail to compile for a CoreCfg member, since Config is not a CoreCfg. Cfg is
  // deduced, so a const record yields a const reference and can be read but not written.
  if constexpr (std::is_same_v<typename MemberOf<decltype(M)>::Class, CoreCfg>) {
    return cfg.core.*M;
  } else {
    // Every owner other than CoreCfg lands here, so a member of some unrelated struct is a compile
    // error and cannot bind to the wrong field.
    return cfg.*M;
  }
}

using Reason = OptionReadonlyReason (*)();
using Choices = std::vector<std::pair<std::string, std::int32_t>>;

// An item bound to field `M`; its functions capture nothing.
template <auto M>
OptionItem bound(OptionType type, const char* name, const char* tooltip, Reason reason = nullptr,
                 Choices choices = {}) {
  using Value = typename Stored<typename MemberOf<decltype(M)>::Type>::Type;
  // Value above fixes the one alternative of OptionValue this item deals in. The getter, the
  // setter and the default all use it, so what `get` returns can be handed straight back to `set`.
  OptionItem item;
  item.type = type;
  item.name = name;
  item.tooltip = tooltip;
  // The cast reads an atomic field into a plain Value before OptionValue is built, so the
  // alternative chosen is exactly Value. The field is read at each call, so an item made earlier
  // still reports later changes to g_config.
  item.get = [] { return OptionValue(static_cast<Value>(field<M>(g_config))); };
  // std::get does not convert: a value holding another alternative throws before the assignment,
  // and the field keeps its old content. An editor must therefore pass the same type that `get`
  // returned.
  item.set = [](const OptionValue& v) { field<M>(g_config) = std::get<Value>(v); };
  // Goes through the same `field<M>` as the getter, so the default cannot come from a different
  // member than the value. It is looked up at each call and not stored in the item.
  item.default_value = [] { return OptionValue(static_cast<Value>(field<M>(ConfigStore::get_default()))); };
  // Filled for the Enum items in the tables below and empty for the other types. The second half
  // of each pair is the number stored in the field; the first is only its label.
  item.possible_values = std::move(choices);
  // Assigned only when a reason was passed. Otherwise the member keeps what OptionItem initialises
  // it to, so the behaviour of an item without a lock is decided there and not here.
  if (reason) item.get_readonly_reason = reason;
  return item;
}

// Ties a finished item list to its group. `bound` leaves group_id alone, so an item has its proper
// id only after passing through here. The list is taken by value, which lets the caller's
// temporary be moved in and on into the group.
OptionGroup group(std::size_t id, const char* name, std::vector<OptionItem> items) {
  // Must run before the move below, since `items` no longer owns the elements afterwards.
  for (OptionItem& item : items) item.group_id = id;
  return {id, name, std::move(items)};
}

// Short names that keep the table rows readable; they add no types of their own.
constexpr auto Bool = OptionType::Bool;
constexpr auto Number = OptionType::Number;
constexpr auto Enum = OptionType::Enum;
constexpr auto String = OptionType::String;
constexpr auto Folder = OptionType::Folder;
// These are function pointers, not results. Building the table does not evaluate them, so a lock
// can come and go while the same items stay in use.
constexpr Reason rom = get_rom_readonly_reason;
constexpr Reason movie = get_movie_readonly_reason;
constexpr Reason capture = get_capture_readonly_reason;
constexpr Reason lua = get_lua_readonly_reason;

// Unlike the other builders, this one needs a named list, because one entry is altered before it
// is returned. Only Save Data carries a reason, the ROM one.
std::vector<OptionItem> folder_items() {
  // Plugins must stay the second entry, because its setter is replaced by index below. With
  // another row at index 1, editing that row would overwrite plugins_directory, and Plugins would
  // store its path without raising the flag.
  std::vector<OptionItem> items = {
      bound<&Config::rom_directory>(Folder, "ROMs", "The path to the ROM folder."),
      bound<&Config::plugins_directory>(Folder, "Plugins", "The path to the plugin folder."),
      bound<&Config::saves_directory>(Folder, "Save Data", "The path to the save data folder.", rom),
      bound<&Config::screenshots_directory>(Folder, "Screenshots", "The path to the screenshot folder."),
      bound<&Config::backups_directory>(Folder, "Backup Folder", "The path to the movie backup folder."),
  };
  // The plugins page rediscovers after any store, even of the same text.
  items[1].set = [](const OptionValue& v) {
    // This repeats the store made by the setter from `bound`, which it replaces entirely. A change
    // to how `bound` stores values has to be repeated here; the getter and the default still come
    // from `bound`.
    g_config.plugins_directory = std::get<std::string>(v);
    // Comes after the store, so if std::get throws, neither the path nor the flag has changed.
    g_plugins_directory_changed = true;
  };
  return items;
}

// No item here is locked. The nullptr in the Enum rows only fills the reason parameter so that the
// choices can follow it. Picking "System" stores 2 in `theme` because of the number in its pair,
// not its place in the list: rows may be reordered freely, but renumbering them changes what an
// existing setting means.
std::vector<OptionItem> interface_items() {
  return {
      bound<&Config::theme>(Enum, "Theme", "The UI theme to use.", nullptr,
                            {{"Light", 0}, {"Dark", 1}, {"System", 2}}),
      bound<&Config::is_unfocused_pause_enabled>(Bool, "Pause when unfocused",
                                                 "Pause emulation when the main window isn't in focus."),
      bound<&Config::automatic_update_checking>(
          Bool, "Automatic Update Checking",
          "Enables automatic update checking. Requires an internet connection."),
      bound<&Config::silent_mode>(
          Bool, "Silent Mode",
          "Suppresses all dialogs and chooses reasonable defaults for multiple-choice "
          "dialogs.\nCan cause data loss during normal usage; only enable in "
          "automation scenarios!"),
      bound<&Config::toast_mode>(Enum, "Toast Mode",
                                 "The way toasts are displayed.\nWindow - Toasts are shown in non-modal "
                                 "windows.\nStatusbar - Toasts are shown in the statusbar.\nDialog - Toasts "
                                 "are shown in modal dialogs.",
                                 nullptr, {{"Window", 0}, {"Statusbar", 1}, {"Dialog", 2}}),
      bound<&Config::keep_default_working_directory>(
          Bool, "Keep working directory",
          "Keep the working directory specified by the caller program at startup.\nWhen disabled, quillon "
          "changes the working directory to its current path."),
      bound<&Config::increment_slot>(Bool, "Auto-increment Slot",
                                     "Automatically increment the save slot upon saving a state."),
  };
}

// The zero-index switch acts in get_movie_counter_text, which takes 1 off the sample number while
// it is on. The layout numbers follow the same rule as the other Enum rows: the number is stored,
// the label is only shown.
std::vector<OptionItem> statusbar_items() {
  return {
      bound<&Config::statusbar_layout>(Enum, "Layout",
                                       "The statusbar layout preset.\nClassic - The legacy layout\nModern - "
                                       "The new layout containing additional information\nModern+ - The new "
                                       "layout, but with a section for read-only status",
                                       nullptr, {{"Classic", 0}, {"Modern", 1}, {"Modern+", 2}}),
      bound<&Config::vcr_0_index>(Bool, "Zero-index",
                                  "Show indicies in the statusbar, such as VCR frame counts, relative to 0 "
                                  "instead of 1."),
      bound<&Config::statusbar_scale_down>(Bool, "Scale down to fit window",
                                           "Whether the statusbar is allowed to scale its segments down."),
      bound<&Config::statusbar_scale_up>(Bool, "Scale up to fill window",
                                         "Whether the statusbar is allowed to scale its segments up."),
  };
}

// All of these fields sit directly in Config, so `field` takes its second branch. None passes a
// reason, so the group adds no lock while a movie or a ROM is active.
std::vector<OptionItem> piano_roll_items() {
  return {
      bound<&Config::piano_roll_constrain_edit_to_column>(
          Bool, "Constrain edit to column",
          "Whether piano roll edits are constrained to the column they started on."),
      bound<&Config::piano_roll_undo_stack_size>(Number, "History size", "Maximum size of the history list."),
      bound<&Config::piano_roll_keep_selection_visible>(
          Bool, "Keep selection visible", "Whether the piano roll will try to keep the selection visible."),
      bound<&Config::piano_roll_keep_playhead_visible>(
          Bool, "Keep playhead visible", "Whether the piano roll will try to keep the playhead visible."),
  };
}

// Both fields belong to the core block. Only the interval is tied to the movie reason; the maximum
// count has none. The limits in the tooltip are advice to the user: the setter stores 0 or 1 like
// any other number, so code reading the interval has to cope with both.
std::vector<OptionItem> seek_items() {
  return {
      bound<&CoreCfg::seek_savestate_interval>(
          Number, "Savestate Interval",
          "The interval at which to create savestates for seeking. Piano Roll is exclusively read-only if "
          "this value is 0.\nHigher numbers will reduce the seek duration at cost of emulator performance, "
          "a value of 1 is not allowed.\n0 - Seek savestate generation disabled\nRecommended: 100",
          movie),
      bound<&CoreCfg::seek_savestate_max_count>(
          Number, "Savestate Max Count",
          "The maximum amount of savestates to keep in memory for seeking.\nHigher numbers might cause an "
          "out of memory exception."),
  };
}

// The encoder, mode, sync and both FFmpeg rows carry the capture reason. The delay and the stop at
// movie end do not, so code that reads those two must expect them to change during a capture. A
// new row that a running capture depends on needs the reason passed explicitly, as leaving it out
// compiles without complaint.
std::vector<OptionItem> capture_items() {
  return {
      bound<&Config::capture_delay>(
          Number, "Delay",
          "Miliseconds to wait before capturing a frame. Useful for syncing with external programs."),
      bound<&Config::encoder_type>(Enum, "Encoder", "The encoder to use for capturing.", capture,
                                   {{"VFW", 0}, {"FFmpeg", 1}}),
      bound<&Config::capture_mode>(
          Enum, "Mode",
          "The video source to use for capturing video frames.\nPlugin - Captures frames solely from the "
          "video plugin\nWindow - Captures frames from the main window\nScreen - Captures screenshots of "
          "the current display and crops them to Quillon\nHybrid - Combines video plugin capture and "
          "internal Lua composition (recommended)",
          capture, {{"Plugin", 0}, {"Window", 1}, {"Screen", 2}, {"Hybrid", 3}}),
      bound<&Config::stop_capture_at_movie_end>(Bool, "Stop at Movie End",
                                                "Whether capturing is automatically stopped when a movie "
                                                "ends."),
      bound<&Config::synchronization_mode>(
          Enum, "Sync",
          "The strategy to use for synchronizing video and audio during capture.\nNone - No "
          "synchronization\nAudio - Audio is synchronized to video\nVideo - Video is synchronized to audio",
          capture, {{"None", 0}, {"Audio", 1}, {"Video", 2}}),
      bound<&Config::ffmpeg_path>(String, "FFmpeg Path",
                                  "The path to the FFmpeg executable to use for capturing.", capture),
      bound<&Config::ffmpeg_options>(String, "FFmpeg Arguments",
                                     "FFmpeg arguments to be passed to FFmpeg when capturing.", capture),
  };
}

// Every field here is in CoreCfg. Only the core type is tied to the ROM reason; the other rows
// have none, so their fields may be written while a ROM runs. The choice numbers are what
// `core_type` receives, for example 1 for "Dynamic Recompiler", and must match what the core
// expects.
std::vector<OptionItem> core_items() {
  return {
      bound<&CoreCfg::core_type>(Enum, "Type",
                                 "The core type to utilize for emulation.\nInterpreter - Slow and "
                                 "relatively accurate\nDynamic Recompiler - Fast, possibly less accurate, "
                                 "and only for x86 processors\nPure Interpreter - Very slow and accurate",
                                 rom,
                                 {{"Interpreter", 0}, {"Dynamic Recompiler", 1}, {"Pure Interpreter", 2}}),
      bound<&CoreCfg::st_undo_load>(Bool, "Undo Savestate Load",
                                    "Whether undo savestate load functionality is enabled."),
      bound<&CoreCfg::max_lag>(
          Number, "Max Lag Frames",
          "The maximum amount of lag frames before the core emits a warning\n0 - Disabled"),
      bound<&CoreCfg::wii_vc_emulation>(Bool, "WiiVC Mode", "Enables WiiVC emulation."),
      bound<&CoreCfg::rcp_lag_emulation>(
          Bool, "Emulate RCP Lag",
          "Enables RCP lag emulation, which is a more accurate emulation of lag frames."),
      bound<&CoreCfg::cpu_cf>(Number, "CPU Counter Factor",
                              "The CPU counter factor. Higher values reduce effective lag."),
      bound<&CoreCfg::rcp_lag_factor>(
          Number, "RCP Lag Factor",
          "The RCP lag factor. Lower values reduce effective lag, higher values increase it."),
      bound<&CoreCfg::float_exception_emulation>(
          Bool, "Emulate Float Crashes",
          "Emulate float operation-related crashes which would also crash on real hardware"),
      bound<&CoreCfg::use_summercart>(
          Bool, "Emulate SD Card",
          "Enable SD card emulation.\nRequires a VHD-formatted SD card file named "
          "card.vhd in the save data folder."),
      bound<&CoreCfg::st_screenshot>(
          Bool, "Instant Savestate Update",
          "Saves and loads game graphics to savestates to allow instant graphics updates when loading "
          "savestates.\nGreatly increases savestate saving and loading time."),
      bound<&CoreCfg::st_lz4>(Bool, "Fast Savestates",
                              "Compress savestates using LZ4, faster than GZip.\nDisable to create "
                              "savestates that are compatible with older Quillon versions."),
      bound<&CoreCfg::rom_cache_size>(
          Number, "ROM Cache Size",
          "Size of the ROM cache.\nImproves ROM loading performance at the cost of data staleness and high "
          "memory usage.\n0 - Disabled\nn - Maximum of n ROMs kept in cache"),
  };
}

// Three switches in the core block, none with a reason, so they can also be flipped during a
// recording. Code that needs one value for a whole movie has to take its own copy.
std::vector<OptionItem> vcr_items() {
  return {
      bound<&CoreCfg::vcr_backups>(Bool, "Movie Backups",
                                   "Generate a backup of the currently recorded movie when loading a "
                                   "savestate.\nBackups are saved in the backups folder."),
      bound<&CoreCfg::vcr_write_extended_format>(
          Bool, "Extended Movie Format",
          "Whether movies are written using the new extended format.\nUseful when opening movies in "
          "external programs which don't handle the new format correctly.\nIf disabled, the extended "
          "format sections are set to 0."),
      bound<&CoreCfg::is_reset_recording_enabled>(
          Bool, "Record Resets",
          "Record manually performed resets to the current movie.\nThese resets will be repeated when the "
          "movie is played back."),
  };
}

// Both rows share the Lua reason, and both fields are in Config, not in the core block.
std::vector<OptionItem> lua_items() {
  return {
      bound<&Config::presenter_type>(Enum, "Presenter",
                                     "The presenter type to use for displaying and capturing Lua "
                                     "graphics.\nRecommended: DirectComposition",
                                     lua, {{"DirectComposition", 0}, {"GDI", 1}}),
      bound<&Config::lazy_renderer_init>(Bool, "Lazy Renderer Initialization",
                                         "Enables lazy Lua renderer initialization. Greatly speeds up start "
                                         "and stop times for certain scripts.",
                                         lua),
  };
}

// The last two rows carry the ROM reason, as they alter emulated results or timing. The audio
// delay and compiled jump rows have none.
std::vector<OptionItem> debug_items() {
  return {
      bound<&CoreCfg::is_audio_delay_enabled>(Bool, "Audio Delay", "Whether to delay audio interrupts."),
      bound<&CoreCfg::is_compiled_jump_enabled>(Bool, "Compiled Jump",
                                                "Whether the Dynamic Recompiler core compiles jumps."),
      bound<&CoreCfg::c_eq_s_nan_accurate>(
          Bool, "Accurate C.EQ.S",
          "Whether the C_EQ_S instruction produces `(NaN == any) == false` when using the Dynamic "
          "Recompiler core.\nThe legacy behaviour is `(NaN == any) == true`, but this option is kept for "
          "backwards-compatibility.",
          rom),
      bound<&CoreCfg::accurate_rdp_completion>(
          Bool, "Accurate RDP Completion",
          "Whether RDP task completion is signalled after RSP task completion instead of at the same "
          "instant.\nThe RDP consumes the RSP's output, so on hardware it always finishes later. The "
          "legacy behaviour signals both at once, but is kept as the default for "
          "backwards-compatibility.\nEnabling this desynchronizes movies recorded with the legacy timing.",
          rom),
  };
}

}  // namespace

// Builds a new table at each call. The items keep no values of their own, so two tables act on the
// same g_config fields and cannot drift apart. The ids are written by hand and equal the
// positions, 0 for Folders up to 9 for Debug; a group inserted in the middle means renumbering
// those after it to keep that match.
std::vector<OptionGroup> get_static_option_groups() {
  return {
      group(0, "Folders", folder_items()),
      group(1, "Interface", interface_items()),
      group(2, "Statusbar", statusbar_items()),
      group(3, "Piano Roll", piano_roll_items()),
      group(4, "Seek", seek_items()),
      group(5, "Capture", capture_items()),
      group(6, "Core", core_items()),
      group(7, "VCR", vcr_items()),
      group(8, "Lua", lua_items()),
      group(9, "Debug", debug_items()),
  };
}
