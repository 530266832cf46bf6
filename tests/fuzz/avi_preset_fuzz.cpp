// libFuzzer target for the AVI capture preset reader: the input is an avi.cfg file, read from disk as
// the capture reads it. A file shorter than the record gives nothing; any other gives options whose
// parameter block lies inside the file, and which the writer's bytes read back to unchanged.
//
// -write_seeds=DIR writes a few preset files to DIR and exits.
#include <cstring>

#include "frontend/capture/avi_preset.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void make_seeds(const fuzz::SeedSink& put) {
  AviCompressOptions o;
  o.fcc_type = AviPreset::fourcc("vidc");
  o.fcc_handler = AviPreset::fourcc("DIB ");
  o.quality = 7500;
  o.key_frame_every = 30;
  put("uncompressed", AviPreset::encode(o));
  o.fcc_handler = AviPreset::fourcc("cvid");
  o.parms = {1, 2, 3, 4, 5, 6, 7, 8};
  put("with-parms", AviPreset::encode(o));
  auto cut = AviPreset::encode(o);
  cut.resize(cut.size() - 3);
  put("cut-parms", cut);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, make_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch_path("avi.cfg");
  fuzz::write_file(path, data, size);
  const auto options = AviPreset::load(path);
  if (!options) {
    if (size >= AviPreset::k_record_size) fuzz::fail("a whole record did not read");
    return 0;
  }
  if (size < AviPreset::k_record_size) fuzz::fail("a cut record read");
  if (options->cb_format != 0 || !options->format.empty()) fuzz::fail("a format came from the file");
  if (options->parms.size() > size - AviPreset::k_record_size) fuzz::fail("parameters beyond the file");
  if (!options->parms.empty() &&
      std::memcmp(options->parms.data(), data + AviPreset::k_record_size, options->parms.size()) != 0)
    fuzz::fail("parameters are not the file's bytes");
  const auto bytes = AviPreset::encode(*options);
  if (AviPreset::decode(bytes.data(), bytes.size()) != options)
    fuzz::fail("written options read back otherwise");
  return 0;
}
