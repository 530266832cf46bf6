#pragma once
// A movie of the demo ROM recorded in the test by the headless library (scripted input, 300 samples),
// and the parity checker's lines of its headless playback: what quillon.exe must print for it.
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct Reference {
  std::vector<std::string> samples;  // "[ParityChecker] sample ..." lines, in order
  std::string final_hash;            // "[ParityChecker] Final hash: ..."
};

// Records `movie` from the demo ROM at `rom` (a copy of it where the case wants it).
void record_demo_movie(const std::filesystem::path& rom, const std::filesystem::path& movie);
// Plays `movie` headless with the same plugins and speed mode as the batch run, checking parity every
// 10 samples.
Reference headless_parity(const std::filesystem::path& rom, const std::filesystem::path& movie);

// How the batch run names the movie: "--rom r --movie m --parity-check", or the movie alone in the
// ROM's place ("m --parity-check"), which finds its ROM in the ROM folder.
enum class ParityForm { rom_and_movie, lone_movie };

// Records the movie in `folder` (under the harness's scratch folder) from a copy of the demo ROM named
// `rom_name`, plays it with quillon.exe --parity-check and expects exit code 0 and the headless
// playback's checkpoints and final hash.
void check_parity_run(const std::string& folder, const std::string& rom_name,
                      ParityForm form = ParityForm::rom_and_movie);

}  // namespace e2e
