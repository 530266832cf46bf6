// libFuzzer target for the cheat file reader and the code compiler: the input is a cheat file. Every
// cheat read from it runs against a small RDRAM that ends exactly at its buffer's end (so any access
// past it is caught), the list saved in cheat-file form reads back to the same cheats, and a
// code that compiles compiles again to as many instructions.
//
// -write_seeds=DIR writes a few cheat files (every code type, serial codes, CR LF ends) to DIR and exits.
#include <vector>

#include "core/vcr/cheats.h"
#include "core/vcr/vcr_log.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Small, so that the masked addresses reach both inside and past it.
std::vector<uint32_t> rdram(0x4000 / 4);
bool gs_held = false;

void make_seeds(const fuzz::SeedSink& put) {
  put("every-type", fuzz::bytes_of("--All\n80100000 0001\nA0100001 0002\n81100002 BEEF\nA1100004 0001\n"
                                   "88003FFF 0001\n89003FFE 1234\nD0100000 0001\n80000000 0005\n"
                                   "D1100002 BEEF\n81003FFD 0001\nD2100000 0000\nD3003FFC 0001\n"));
  put("serial", fuzz::bytes_of("--Serial\n50000A02 0001\n80003F00 0010\n--After\n8000000F 00FF\n"));
  put("crlf-broken",
      fuzz::bytes_of("stray\r\n--\r\n--Bad\r\nZZ100000 0001\r\n-- named\r\n80103FFF0001\r\n$x\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, make_seeds);
  vcr_set_log_sinks({});
  cht_attach_rdram(rdram.data(), rdram.size() * 4);
  cht_set_gs_button_query([] { return gs_held; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch_path("input.cht");
  fuzz::write_file(path, data, size);
  std::vector<CoreCheat> cheats;
  if (!cht_read_from_file(path, cheats)) fuzz::fail("a cheat file that exists did not read");
  size_t total = 0;
  for (const auto& c : cheats) total += c.instructions.size();
  if (total > cheat_max_instructions) fuzz::fail("a cheat file compiled past the bound");
  for (const auto& c : cheats) {
    CoreCheat again;
    if (cht_compile(c.code, again) && again.instructions.size() != c.instructions.size())
      fuzz::fail("a code compiled to another number of instructions");
  }
  cht_set_list(cheats);
  for (bool held : {false, true}) {
    gs_held = held;
    cht_execute();
  }

  // Saved and read back: the same cheats, saved to the same text. Not for a file whose lines end in
  // more than one CR: the reader drops only the last, a line keeps the others, and each save and
  // read drops one more.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find("\r\r\n") != std::string_view::npos || text.ends_with("\r\r")) return 0;
  const std::string saved = cht_write_to_string();
  fuzz::write_file(path, saved);
  std::vector<CoreCheat> back;
  if (!cht_read_from_file(path, back)) fuzz::fail("the written cheat file did not read");
  if (back.size() != cheats.size()) fuzz::fail("a saved cheat list read back to another count");
  for (size_t i = 0; i < back.size(); ++i)
    if (back[i].instructions.size() != cheats[i].instructions.size())
      fuzz::fail("a saved cheat read back to other instructions");
  cht_set_list(back);
  if (cht_write_to_string() != saved) fuzz::fail("a saved cheat list changed when saved again");
  cht_set_list({});
  return 0;
}
