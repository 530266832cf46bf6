// libFuzzer target for the .qmv movie reader: the input is a whole movie file. It goes through the
// in-memory parser and, as a file, through the header reader and the sample reader, which must all
// agree: a header that parses never claims more samples than the file holds, and the samples read
// are the file's own bytes. The movie dialog's rows are built from every movie that reads, and the
// authorship rewrite changes no byte but its two fields.
//
// -write_seeds=DIR writes a small corpus of movies of every version to DIR and exits.
#include <cstring>
#include <vector>

#include "core/rom.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/movie_file.h"
#include "core/vcr/vcr_log.h"
#include "frontend/views/movie_dialog.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  std::memcpy(b.data() + at, &v, 4);
}

std::vector<uint8_t> v3_movie(uint32_t length_samples, size_t present) {
  auto h = movie_default_header();
  h.magic = movie_magic;
  h.version = 3;
  h.length_samples = length_samples;
  h.start_flags = movie_start_from_reset;
  h.controller_flags = movie_controller_present(0) | movie_controller_mempak(1);
  std::memcpy(h.rom_name, "SEED ROM", 8);
  std::memcpy(h.author, "seed author", 11);
  std::memcpy(h.rsp_plugin_name, "RSP", 3);
  std::vector<uint8_t> b(movie_header_size + present * 4);
  std::memcpy(b.data(), &h, sizeof h);
  for (size_t i = 0; i < present; ++i) put32(b, movie_header_size + i * 4, uint32_t(i * 0x01010101u));
  return b;
}

std::vector<uint8_t> old_movie(uint32_t version, size_t size) {
  std::vector<uint8_t> b(size);
  put32(b, 0, movie_magic);
  put32(b, 4, version);
  put32(b, 0x18, uint32_t(size > movie_header_size ? (size - movie_header_size) / 4 : 0));
  std::memcpy(b.data() + 0x44, "old author", 10);
  const char* names[4] = {"Video", "Audio", "1nput", "RSP"};
  for (int k = 0; k < 4; ++k) std::memcpy(b.data() + 0xF0 + 64 * k, names[k], std::strlen(names[k]));
  return b;
}

void make_seeds(const fuzz::SeedSink& put) {
  put("v3-empty", v3_movie(0, 0));
  put("v3-samples", v3_movie(5, 5));
  put("v3-short", v3_movie(100, 3));
  put("v2-1024", old_movie(2, 1024 + 8));
  put("v1-512", old_movie(1, 512));
}

bool same_header(const CoreVCRMovieHeader& a, const CoreVCRMovieHeader& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, make_seeds);
  vcr_set_log_sinks({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  CoreVCRMovieHeader parsed = movie_default_header();
  const CoreResult r = vcr_parse_movie(bytes, parsed);
  const uint64_t present = size >= movie_header_size ? (size - movie_header_size) / 4 : 0;
  if (r == CoreResult::res_ok) {
    if (parsed.version < 1 || parsed.version > 3) fuzz::fail("a parsed movie of an unknown version");
    if (parsed.length_samples > present) fuzz::fail("length_samples beyond the samples present");
  } else if (!same_header(parsed, movie_default_header())) {
    fuzz::fail("a refused movie changed the caller's header");
  }

  const auto path = fuzz::scratch_path("input.qmv");
  fuzz::write_file(path, data, size);
  CoreVCRMovieHeader from_file;
  const CoreResult rh = vcr_parse_header(path, &from_file);
  // An empty file is unreadable rather than malformed; anything else must read as from memory.
  if (size > 0 && rh != r) fuzz::fail("header reader and parser disagree");
  if (r == CoreResult::res_ok && !same_header(parsed, from_file))
    fuzz::fail("header reader gave another header");

  std::vector<CoreButtons> samples(3);
  const CoreResult ri = vcr_read_inputs(path, samples);
  // The samples need the whole 1024-byte header: a short old file has a header but no samples.
  const CoreResult expected =
      r == CoreResult::res_ok && size < movie_header_size ? CoreResult::vcr_invalid_format : r;
  if (size > 0 && ri != expected) fuzz::fail("sample reader and parser disagree");
  if (ri == CoreResult::res_ok) {
    if (samples.size() != parsed.length_samples) fuzz::fail("sample count differs from length_samples");
    if (!samples.empty() &&
        std::memcmp(samples.data(), data + movie_header_size, samples.size() * sizeof(CoreButtons)) != 0)
      fuzz::fail("samples differ from the file's bytes");
    // The movie dialog's view of it (the sanitizers judge; empty texts are fine).
    const auto rows =
        MovieDialog::build_rows(from_file, samples, vr_country_code_to_country_name(from_file.rom_country));
    if (rows.empty()) fuzz::fail("a movie dialog without rows");
  } else if (samples.size() != 3) {
    fuzz::fail("a refused read changed the caller's samples");
  }

  // The authorship rewrite changes the two fields and no other byte; a refused one changes nothing.
  const std::string author = "fuzz author", description(size % 300, 'd');
  const CoreResult rw = vcr_replace_author_info(path, author, description);
  const auto after = read_file_buffer(path);
  std::vector<uint8_t> expected_bytes(data, data + size);
  if (rw == CoreResult::res_ok) {
    auto* h = reinterpret_cast<CoreVCRMovieHeader*>(expected_bytes.data());
    movie_apply_author_info(*h, author, description);
  }
  if (after != expected_bytes) fuzz::fail("the authorship rewrite changed other bytes of the movie");
  return 0;
}
