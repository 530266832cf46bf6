// libFuzzer target for the input plugin's files. The first input byte chooses the file, the rest is
// its bytes:
//   bit 0 clear: combos.cmb: a file that parses is exactly the serialised form of what it gave, and
//                one that does not gives an error and no combos;
//   bit 0 set:   OrvoInput.json as the plugin loads it: it parses to settings or throws a
//                std::exception (the load then keeps the defaults), and settings saved as text read
//                back to the same settings; with bit 1 set too, a controller preset file, which
//                reads or leaves the mapping as it was, and whose saved text reads back the same.
//
// -write_seeds=DIR writes a few files of both kinds to DIR and exits.
#include <nlohmann/json.hpp>

#include "plugins/input/combo_file.h"
#include "plugins/input/input_config.h"
#include "plugins/input/mapping_rules.h"
#include "tests/fuzz/fuzz_support.h"

using nlohmann::json;

namespace {

void check_combos(std::span<const uint8_t> bytes) {
  const CombosParse r = combos_parse(bytes);
  if (!r.error.empty()) {
    if (!r.combos.empty()) fuzz::fail("a broken combos file gave combos");
    return;
  }
  const auto again = combos_serialize(r.combos);
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
    fuzz::fail("a combos file is not the serialised form of its combos");
}

void check_settings(const std::string& text) {
  InputConfig loaded;
  try {
    loaded = json::parse(text).get<InputConfig>();
  } catch (const std::exception&) {
    return;
  }
  const std::string saved = json(loaded).dump(2);
  try {
    if (json(json::parse(saved).get<InputConfig>()).dump(2) != saved)
      fuzz::fail("saved input settings read back to other settings");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("saved input settings did not read back");
  }
}

void check_preset(std::span<const uint8_t> bytes) {
  ControllerConfig mapping = controller_config_keyboard_defaults();
  std::string error;
  if (!input_preset_parse(bytes, mapping, &error)) {
    if (!(mapping == controller_config_keyboard_defaults()))
      fuzz::fail("a refused preset changed the mapping");
    if (error.empty()) fuzz::fail("a refused preset without a reason");
    return;
  }
  const std::string saved = input_preset_text(mapping);
  ControllerConfig back;
  if (!input_preset_parse(fuzz::bytes_of(saved), back, &error) || !(back == mapping))
    fuzz::fail("a saved preset did not read back to the same mapping");
}

void make_seeds(const fuzz::SeedSink& put) {
  std::vector<uint8_t> combos{0};
  const auto file = combos_serialize({InputCombo{"jump", {0x80, 0x8000}}, InputCombo{"", {}}});
  combos.insert(combos.end(), file.begin(), file.end());
  put("combos", combos);
  std::vector<uint8_t> settings{1};
  InputConfig cfg;
  cfg.controller_config[1].x_scale = 0.5f;
  cfg.preferred_device_path = "/dev/input/js0";
  const std::string text = json(cfg).dump(2);
  settings.insert(settings.end(), text.begin(), text.end());
  put("settings", settings);
  std::vector<uint8_t> preset{3};
  const std::string preset_text = input_preset_text(input_gamepad_preset());
  preset.insert(preset.end(), preset_text.begin(), preset_text.end());
  put("preset", preset);
  put("settings-legacy",
      fuzz::bytes_of(
          "\x01{\"controller_active\":[1,1.9,true,0],\"preferred_device_guid\":\"030000005e040000\","
          "\"controller_config\":[{\"a\":{\"key\":32},\"x\":{\"axis\":0}},{},{},{}],\"mag1_val\":2.5}"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, make_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 3) == 3)
    check_preset(std::span<const uint8_t>(data + 1, size - 1));
  else if (data[0] & 1)
    check_settings(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  else
    check_combos(std::span<const uint8_t>(data + 1, size - 1));
  return 0;
}
