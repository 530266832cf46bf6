// tools/headless: runs a ROM without a window and writes what a check needs.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/config.h"
#include "plugins/plugin_host.h"
#include "tools/headless/headless_host.h"
#include "tools/headless/headless_plugins.h"

namespace {

// The compositor's last frame turned top-down and into R, G, B, A; the VI frame buffer in RDRAM when
// the video plugin has drawn no frame (No Video, or no task yet).
headless::Frame screenshot_frame() {
  // This copy is taken under the compositor's lock, so the size and the bytes belong to the same
  // frame while they are read here.
  const headless::CompositorFrame c = headless::compositor_frame();
  const size_t w = size_t(c.width > 0 ? c.width : 0), h = size_t(c.height > 0 ? c.height : 0);
  // The byte count has to match the size because the loops below index by w and h alone. Before
  // the first plugin frame the size is 0 by 0, which leads to the VI frame.
  if (w == 0 || h == 0 || c.bgra.size() != w * h * 4) return headless::vi_frame();
  headless::Frame f;
  f.width = uint32_t(w);
  f.height = uint32_t(h);
  f.rgba.resize(w * h * 4);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // The source rows run bottom up, so output row y comes from row h - 1 - y. At 320 x 240,
      // output row 0 reads source row 239, which starts at byte 239 * 320 * 4 = 305920.
      const uint8_t* p = &c.bgra[((h - 1 - y) * w + x) * 4];
      uint8_t* q = &f.rgba[(y * w + x) * 4];
      // Bytes 0 and 2 change places to turn B, G, R into R, G, B. Alpha is fixed at 255, so
      // whatever the plugin left in that byte cannot make the PNG transparent.
      q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
    }
  return f;
}

// The options and defaults named here are repeated by hand from main's parsing chain and from
// RunOptions, so a change to either needs the same change in this text.
constexpr const char* usage = R"(Usage: headless --rom FILE [options]

Runs a ROM (or the ROM a .qmv movie names, found in the movie's folder) without a window, in the fastest
speed mode unless told otherwise, with the null plugins and Orvo RSP (controller 1 plugged in), then writes
the requested dumps.

  --rom FILE              ROM image (.z64/.v64/.n64, optionally gzip or LZ4 compressed) or a .qmv movie
  --movie FILE            play this .qmv movie back once the ROM runs (with --rom FILE.qmv: the ROM it names)
  --info                  print the ROM's MD5, internal name, country name and VIs per second
  --engine N              CPU engine: 0 interpreter, 1 dynamic recompiler, 2 pure interpreter (default 1)
  --core-type N           same as --engine
  --vis N                 stop after N vertical interrupts
  --until-word ADDR=VALUE stop at the first VI at which the RDRAM word at ADDR holds VALUE (hex)
  --timeout-ms N          give up after N milliseconds of wall-clock time (default 60000)
  --input S1,S2,...       controller 1 samples as 32-bit hex values, one per poll; the last repeats
  --dialog ID=N           answer the dialog ID with choice N (repeatable; others get 0)
  --saves DIR             folder for cartridge saves (default: a fresh temporary folder)
  --dump-regs FILE        write the CPU registers as text ('-' for standard output)
  --dump-rdram ADDR:LEN:FILE  write LEN bytes of RDRAM from ADDR (hex) in console byte order
  --screenshot FILE       write the video plugin's last frame as PNG, or where the plugin drew none,
                          the VI frame buffer (16- or 32-bit, from the VI registers)
  --controllers N         controllers plugged in, 1 to 4 (default 1)
  --input2 S1,S2,...      controller 2 samples, like --input
  --record FILE           record a .qmv movie once the ROM runs; the run stops when it holds
                          --movie-samples samples (the scripted input restarts at its first sample)
  --start-flags N         start of the recording: 1 savestate, 2 power-on (default), 4 power-on keeping saves
  --movie-samples N       samples to record
  --play FILE             as --movie, but the run stops where the movie ends
  --parity N              run the parity checker every N samples while the movie records or plays and
                          print its final hash
  --video-plugin P        the video plugin: a library path, <builtin>/NoVideo (default) or builtin
  --audio-plugin P        the audio plugin: a library path, <builtin>/NoAudio (default) or builtin; sound
                          goes to SDL's dummy driver unless SDL_AUDIO_DRIVER names one (disk: the file
                          SDL_AUDIO_DISK_OUTPUT_FILE; SDL_AUDIO_FORMAT, _CHANNELS, _FREQUENCY set its format)
  --input-plugin P        the input plugin: a library path, <builtin>/NoInput (default) or builtin; under
                          No Input the run's --input samples and --controllers apply
  --rsp-plugin P          the RSP plugin: a library path or builtin (default: Orvo RSP)
  --speed MODE            normal, fast or ultra (default ultra; audio tasks are skipped in ultra)
  --every-frame           below ultra, present every frame (default: one each 16 ms, as the program's
                          timer asks for them)
  --rom-cache N           ROM cache size
  --verbose               echo the core's log to standard error
  --help                  this text

Exit status: 0 when the stop condition was reached (or nothing was to run), 1 on bad arguments or a
failed start, 2 on timeout, 3 when the run ended by itself (for example after a critical error).
)";

// Succeeds only when the whole string is one number: "12x", a sign, a space or a value beyond 64
// bits returns false. After "12x" `out` may already hold 12, so callers must not use it on
// failure.
bool parse_u64(std::string_view s, uint64_t& out, int base = 10) {
  // std::from_chars does not know the "0x" prefix and would stop at the x after reading 0. A bare
  // "0x" becomes empty here and is refused by the next check.
  if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse_samples(const std::string& v, std::vector<uint32_t>& out);

bool parse_u32(std::string_view s, uint32_t& out, int base = 10) {
  uint64_t v;
  // The order matters: v has no value until parse_u64 succeeds, and the || keeps the range test
  // from reading it before that. Hex 100000000 parses but exceeds UINT32_MAX, so it is refused and
  // `out` stays as it was.
  if (!parse_u64(s, v, base) || v > UINT32_MAX) return false;
  out = uint32_t(v);
  return true;
}

// Appends to `out` without clearing it, so a repeated --input continues the earlier list. On a bad
// item the samples before it stay in `out`, which does no harm as main then exits.
bool parse_samples(const std::string& v, std::vector<uint32_t>& out) {
  size_t start = 0;
  // With <= an empty last item is still looked at and refused. "1,2" has size 3: start goes 0, 2,
  // 4 and the loop ends with two samples. "1," has size 2: start reaches 2, the item is empty and
  // the result is false.
  while (start <= v.size()) {
    const size_t comma = std::min(v.find(',', start), v.size());
    uint32_t sample;
    if (!parse_u32(std::string_view(v).substr(start, comma - start), sample, 16)) return false;
    out.push_back(sample);
    start = comma + 1;
  }
  return true;
}

// One --dump-rdram request. Requests are kept in command-line order, and a later one naming the
// same file is written after the earlier one.
struct RdramDump {
  uint32_t address = 0, length = 0;
  std::string file;
};

// Returns the exit status for bad arguments and failed starts, so that main can print and leave in
// one statement.
int fail(const std::string& message) {
  fmt::print(stderr, "headless: {}\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  headless::RunOptions options;
  bool info = false;
  std::string regs_file, png_file;
  std::vector<RdramDump> dumps;

  // Errors return from inside this loop, before headless::init(), so a bad command line never sets
  // up the core. A repeated option replaces its earlier value, except that samples and RDRAM dumps
  // add up and dialog answers are kept per ID.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it as an option. It is
    // taken whatever it looks like, even when it starts with "--"; false means the command line
    // has ended.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", usage);
      return 0;
    } else if (arg == "--info") {
      info = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--rom") {
      if (!value(v)) return fail("--rom needs a file");
      options.rom = std::filesystem::u8path(v);
    } else if (arg == "--movie") {
      if (!value(v)) return fail("--movie needs a file");
      options.movie = std::filesystem::u8path(v);
    } else if (arg == "--engine" || arg == "--core-type") {
      uint32_t n;
      if (!value(v) || !parse_u32(v, n)) return fail(fmt::format("{} needs a number", arg));
      options.core_type = int32_t(n);
    } else if (arg == "--vis") {
      if (!value(v) || !parse_u64(v, options.vis)) return fail("--vis needs a number");
    } else if (arg == "--until-word") {
      // A missing value and a value without '=' both end up as npos, so one test below covers the
      // two.
      const size_t eq = value(v) ? v.find('=') : std::string::npos;
      uint32_t a, w;
      // Both halves are hex, with or without "0x": "1000=1F" waits for the value 31 at address
      // 4096. They go to locals first, so the options change only when both parse.
      if (eq == std::string::npos || !parse_u32(std::string_view(v).substr(0, eq), a, 16) ||
          !parse_u32(std::string_view(v).substr(eq + 1), w, 16)) {
        return fail("--until-word needs ADDR=VALUE in hex");
      }
      options.until_address = a;
      options.until_value = w;
    } else if (arg == "--timeout-ms") {
      if (!value(v) || !parse_u32(v, options.timeout_ms)) return fail("--timeout-ms needs a number");
    } else if (arg == "--input") {
      if (!value(v) || !parse_samples(v, options.input)) return fail("--input needs comma-separated hex samples");
    } else if (arg == "--input2") {
      if (!value(v) || !parse_samples(v, options.input2)) return fail("--input2 needs comma-separated hex samples");
    } else if (arg == "--controllers") {
      if (!value(v) || !parse_u32(v, options.controllers) || options.controllers < 1 || options.controllers > 4) {
        return fail("--controllers needs 1 to 4");
      }
    } else if (arg == "--record") {
      if (!value(v)) return fail("--record needs a file");
      options.record_movie = std::filesystem::u8path(v);
    } else if (arg == "--start-flags") {
      uint32_t n;
      // The limit keeps the cast to 16 bits from losing bits: 65538 would otherwise become 2, a
      // valid start flag.
      if (!value(v) || !parse_u32(v, n) || n > 0xFFFF) return fail("--start-flags needs a number");
      options.record_start_flags = uint16_t(n);
    } else if (arg == "--movie-samples") {
      if (!value(v) || !parse_u32(v, options.movie_samples)) return fail("--movie-samples needs a number");
    } else if (arg == "--play") {
      if (!value(v)) return fail("--play needs a file");
      options.play_movie = std::filesystem::u8path(v);
    } else if (arg == "--parity") {
      uint32_t n;
      // 0 is refused because parity_interval uses it for "off", and the upper limit keeps the cast
      // to int32_t positive.
      if (!value(v) || !parse_u32(v, n) || n < 1 || n > INT32_MAX) return fail("--parity needs a positive number");
      options.parity_interval = int32_t(n);
    } else if (arg == "--dialog") {
      const size_t eq = value(v) ? v.find('=') : std::string::npos;
      uint64_t n;
      if (eq == std::string::npos || !parse_u64(std::string_view(v).substr(eq + 1), n)) {
        return fail("--dialog needs ID=N");
      }
      // The ID is everything before the first '='. Assigning through the map lets a later answer
      // for the same ID replace the earlier one.
      options.dialog_answers[v.substr(0, eq)] = size_t(n);
    } else if (arg == "--saves") {
      if (!value(v)) return fail("--saves needs a folder");
      options.saves_dir = std::filesystem::u8path(v);
    } else if (arg == "--dump-regs") {
      if (!value(regs_file)) return fail("--dump-regs needs a file");
    } else if (arg == "--dump-rdram") {
      RdramDump d;
      const size_t c1 = value(v) ? v.find(':') : std::string::npos;
      // Without a first colon c2 becomes npos too; searching from c1 + 1 would wrap round to 0.
      const size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
      // For "1000:100:out.bin" c1 is 4 and c2 is 8, giving address 0x1000, a length of 256 bytes
      // and the file from position 9. Only the first two colons split, so the file name may
      // contain more; an empty name is refused.
      if (c2 == std::string::npos || !parse_u32(std::string_view(v).substr(0, c1), d.address, 16) ||
          !parse_u32(std::string_view(v).substr(c1 + 1, c2 - c1 - 1), d.length, 16) || c2 + 1 >= v.size()) {
        return fail("--dump-rdram needs ADDR:LEN:FILE (hex ADDR and LEN)");
      }
      d.file = v.substr(c2 + 1);
      dumps.push_back(d);
    } else if (arg == "--screenshot") {
      if (!value(png_file)) return fail("--screenshot needs a file");
    } else if (arg == "--video-plugin" || arg == "--audio-plugin" || arg == "--input-plugin" ||
               arg == "--rsp-plugin") {
      // An empty string already means the built-in plugin in RunOptions, so it is refused here and
      // has to be asked for by the word "builtin".
      if (!value(v) || v.empty()) return fail(fmt::format("{} needs a path, <builtin>/... or builtin", arg));
      if (v == "builtin") v.clear();  // the type's built-in "Orvo" plugin
      // The enclosing condition admits just these four options, so the last branch can only be
      // --rsp-plugin.
      std::string& slot = arg == "--video-plugin"   ? options.video_plugin
                          : arg == "--audio-plugin" ? options.audio_plugin
                          : arg == "--input-plugin" ? options.input_plugin
                                                    : options.rsp_plugin;
      slot = v;
    } else if (arg == "--speed") {
      if (!value(v)) return fail("--speed needs normal, fast or ultra");
      if (v == "normal") {
        options.speed = CoreSpeedMode::Normal;
      } else if (v == "fast") {
        options.speed = CoreSpeedMode::FastForward;
      } else if (v == "ultra") {
        options.speed = CoreSpeedMode::UltraFastForward;
      } else {
        return fail("--speed needs normal, fast or ultra");
      }
    } else if (arg == "--every-frame") {
      options.present_every_vi = true;
    } else if (arg == "--rom-cache") {
      uint32_t n;
      if (!value(v) || !parse_u32(v, n)) return fail("--rom-cache needs a number");
      options.rom_cache_size = int32_t(n);
    } else {
      return fail(fmt::format("unknown option {} (see --help)", arg));
    }
  }
  // options.movie stays set, so a lone --movie both names the ROM and is played back. An explicit
  // --rom takes precedence.
  if (options.rom.empty()) options.rom = options.movie;  // the ROM the movie names
  if (options.rom.empty()) return fail("no --rom given (see --help)");

  headless::init();
  // The plugins go before the process's static objects do.
  struct ReleasePlugins {
    // As a local's destructor this runs on every return from main below this point, the failing
    // ones included, and after the exit status and final messages are done. A call to std::exit
    // would skip it.
    ~ReleasePlugins() { PluginUtil::release_plugins(); }
  } release_plugins;
  if (info) {
    const headless::RomInfo r = headless::rom_info(options.rom);
    if (!r.ok) return fail(fmt::format("{} is not a ROM", options.rom.string()));
    fmt::print("md5: {}\nname: {}\ncountry: {}\nvis_per_second: {}\nsize: {}\n", r.md5, r.name, r.country,
               r.vis_per_second, r.size);
  }
  // --info alone prints and exits, but together with a stop condition, a dump, --record or --play
  // it is followed by a run. Without --info the last term makes this true in every case.
  const bool run_wanted = options.vis || options.until_address || !regs_file.empty() || !dumps.empty() ||
                          !png_file.empty() || !options.record_movie.empty() || !options.play_movie.empty() ||
                          !info;
  if (!run_wanted) return 0;

  // Written by take_dumps during run() and read only after run() has returned.
  bool dumps_ok = true;
  // run() calls this on the emulation thread when the stop condition is met, so it should only
  // read machine state and write files. It captures main's locals by reference, which outlive the
  // call.
  const auto take_dumps = [&] {
    if (!regs_file.empty()) {
      const std::string text = headless::cpu_registers_text();
      if (regs_file == "-") {
        fmt::print("{}", text);
      } else {
        // &= evaluates its right side whatever dumps_ok holds, so one failed file does not keep
        // the later dumps from being written.
        dumps_ok &= headless::write_file(std::filesystem::u8path(regs_file), std::vector<uint8_t>(text.begin(), text.end()));
      }
    }
    for (const RdramDump& d : dumps) {
      dumps_ok &= headless::write_file(std::filesystem::u8path(d.file), headless::rdram_bytes(d.address, d.length));
    }
    // When neither the plugin nor the VI has a picture, write_png returns false for the empty
    // frame and the run counts as having a failed dump.
    if (!png_file.empty()) dumps_ok &= headless::write_png(std::filesystem::u8path(png_file), screenshot_frame());
  };

  const headless::RunResult r = headless::run(options, take_dumps);
  if (r.start_result != CoreResult::res_ok) {
    return fail(fmt::format("the ROM did not start: {}", core_result_name(r.start_result)));
  }
  if (r.playback_result != CoreResult::res_ok) {
    return fail(fmt::format("the movie did not start: {}", core_result_name(r.playback_result)));
  }
  // The statistics go to standard error, which keeps them out of a register dump sent to standard
  // output with "--dump-regs -".
  fmt::print(stderr, "headless: {} VIs, {} polls\n", r.vis, r.polls);
  if (!options.record_movie.empty() || !options.play_movie.empty()) {
    // movie_result belongs to --record and --play; a movie given by --movie was already reported
    // through playback_result above.
    if (r.movie_result != CoreResult::res_ok) {
      return fail(fmt::format("the movie did not start: {}", core_result_name(r.movie_result)));
    }
    fmt::print("movie samples: {}\n", r.movie_samples);
    // The hash is padded to 16 hex digits, so the hashes of two runs can be compared as text.
    if (options.parity_interval) fmt::print("parity hash: {:016x} ({} checkpoints)\n", r.parity_hash, r.parity_checkpoints);
  }
  if (!r.critical_error.empty()) {
    // Always, not only with --verbose: it is why the run ended early.
    bool first = true;
    size_t start = 0;
    while (start < r.critical_error.size()) {
      // The message is split at newlines, with empty lines dropped and the prefix put on the first
      // printed line only. "A\n\nB" prints "critical error: A" and then "B"; min() ends the last
      // line at the end of the text.
      const size_t end = std::min(r.critical_error.find('\n', start), r.critical_error.size());
      if (end > start) {
        fmt::print(stderr, "headless: {}{}\n", first ? "critical error: " : "",
                   std::string_view(r.critical_error).substr(start, end - start));
        first = false;
      }
      start = end + 1;
    }
  }
  // Only a message, not a return, so that a timeout or an early end keeps its own exit status of 2
  // or 3; failed dumps turn just a reached stop into 1.
  if (!dumps_ok) fmt::print(stderr, "headless: some dumps could not be written\n");
  switch (r.reason) {
    case headless::StopReason::reached: return dumps_ok ? 0 : 1;
    case headless::StopReason::timeout:
      fmt::print(stderr, "headless: timed out\n");
      return 2;
    default: fmt::print(stderr, "headless: the run ended by itself\n"); return 3;
  }
}
