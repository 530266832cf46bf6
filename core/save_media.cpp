// The cartridge save media's file images and what happens when a save file refuses a write.
#include "core/save_media.h"

#include <array>
#include <cstring>
#include <mutex>
#include <set>

#include "core/core_state.h"
#include "core/emu_run.h"

namespace {

// Writes whole save images from the callers' memory to their files and remembers, per medium, an
// image its file refused. A failed store leaves the buffer's address, size and path in the table;
// a later load then keeps that memory, and the close tries the write again. One mutex guards the
// table and the set of reported paths, and the functions ending in _locked expect it to be held.
struct Medium {
  platform::SaveFile* file;
  const char* name;
  // The image the file failed to take (the caller's buffer), and the file it belongs to.
  const void* pending_image = nullptr;
  size_t pending_size = 0;
  std::filesystem::path pending_path;
};

// Indexed by the numeric value of SaveMedium, so the rows must stay in the enum's order.
std::array<Medium, 4> media = {{
    {&eeprom_file, "EEPROM"},
    {&sram_file, "SRAM"},
    {&flashram_file, "FlashRAM"},
    {&mempak_file, "controller pak"},
}};

std::mutex media_mutex;
// Files whose failure the user has been told of; a successful write takes the file out again.
std::set<std::filesystem::path> reported;

Medium& medium_of(SaveMedium m) { return media[static_cast<size_t>(m)]; }

void report_locked(SaveMedium m, const std::filesystem::path& path, const std::string& why) {
  const std::string text = fmt::format(
      "The game's {} save could not be written to {}: {}.\n\nIts data is kept in memory and written "
      "again at its next change and when the game closes.",
      save_media_name(m), core_path_text(path), why);
  core_log_error("[Core] {} save not written to {}: {}", save_media_name(m), core_path_text(path), why);
  // Every failure is logged, but the user is notified only when the path is new to the set.
  if (!reported.insert(path).second) return;
  g_core->show_notification(text.c_str(), "Cartridge save not written", CoreMessageTone::Error);
}

bool store_locked(SaveMedium m, const void* image, size_t size) {
  Medium& md = medium_of(m);
  const std::filesystem::path path = md.file->path();
  if (md.file->write_at(0, image, size)) {
    md.pending_image = nullptr;
    md.pending_size = 0;
    md.pending_path.clear();
    reported.erase(path);
    return true;
  }
  // Only the address is kept, so the buffer must outlive the pending state; a retry writes what it
  // holds by then.
  md.pending_image = image;
  md.pending_size = size;
  md.pending_path = path;
  report_locked(m, path, md.file->error());
  return false;
}

}  // namespace

const char* save_media_name(SaveMedium m) { return medium_of(m).name; }

void save_media_load(SaveMedium m, void* image, size_t size) {
  std::lock_guard lock(media_mutex);
  const Medium& md = medium_of(m);
  // The memory is newer than the file here, and reading would replace the unsaved data with the
  // old contents.
  if (md.pending_image == image && !md.pending_path.empty() && md.pending_path == md.file->path()) return;
  std::memset(image, 0, size);
  md.file->read_at(0, image, size);
}

bool save_media_store(SaveMedium m, const void* image, size_t size) {
  std::lock_guard lock(media_mutex);
  return store_locked(m, image, size);
}

void save_media_opened(SaveMedium m) {
  std::lock_guard lock(media_mutex);
  Medium& md = medium_of(m);
  // An image refused by another file must not be written into this one; the same path keeps its
  // pending image.
  if (md.pending_path != md.file->path()) {
    md.pending_image = nullptr;
    md.pending_size = 0;
    md.pending_path.clear();
  }
}

void save_media_forget(SaveMedium m) {
  std::lock_guard lock(media_mutex);
  Medium& md = medium_of(m);
  md.pending_image = nullptr;
  md.pending_size = 0;
  md.pending_path.clear();
}

void save_media_close_all() {
  std::lock_guard lock(media_mutex);
  for (size_t k = 0; k < media.size(); k++) {
    Medium& md = media[k];
    const SaveMedium m = static_cast<SaveMedium>(k);
    if (md.file->is_open()) {
      if (md.pending_image && md.pending_path == md.file->path())
        store_locked(m, md.pending_image, md.pending_size);
      // Written data the system could not put on the disk is as lost as a refused write.
      if (!md.file->flush()) report_locked(m, md.file->path(), md.file->error());
    }
    // Closing leaves a still refused image pending, so reopening the same path can carry on with
    // it.
    md.file->close();
  }
}

void save_media_report(SaveMedium m, const std::filesystem::path& path, const std::string& why) {
  std::lock_guard lock(media_mutex);
  report_locked(m, path, why);
}

bool save_media_pending(SaveMedium m) {
  std::lock_guard lock(media_mutex);
  return medium_of(m).pending_image != nullptr;
}
