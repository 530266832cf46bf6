#pragma once
// The cartridge save media's file images: EEPROM, SRAM, FlashRAM and the controller paks, each kept in
// its save file of the run (core/emu_run.h) and read from it at every access. A write the file does not
// take is told to the user once per file; the image then stays in memory, is what later accesses read,
// and is written again at the next change and at close. Emulation thread, and the closing thread once
// the emulation thread has finished. Owned by save_media.cpp.
#include <cstddef>
#include <filesystem>
#include <string>

enum class SaveMedium { eeprom, sram, flashram, mempak };

// Clears `image` and reads the medium's file into it (a short or new file leaves zeros past its end),
// unless the image holds what the file failed to take: then the image is left as it is.
void save_media_load(SaveMedium medium, void* image, size_t size);
// Writes the whole image at the file's start. A failure keeps the image pending and tells the user
// the first time for this file; a success clears both.
bool save_media_store(SaveMedium medium, const void* image, size_t size);
// The file was opened for a run: an image still pending for the same file (a reset after a failed
// write) stays pending, any other is dropped.
void save_media_opened(SaveMedium medium);
// The file was blanked on purpose (a reset that blanks the saves): a pending image is dropped.
void save_media_forget(SaveMedium medium);
// A run's close: pending images are written again, the files flushed (a failure is told like a failed
// write) and closed. An image still pending stays for the next opening of the same file.
void save_media_close_all();
// Tells the user, once per file until a write to it succeeds again, that a save was not written.
void save_media_report(SaveMedium medium, const std::filesystem::path& path, const std::string& why);
// Whether the medium's image is waiting for its file (tests, diagnostics).
bool save_media_pending(SaveMedium medium);
// The name the user knows the medium by: "EEPROM", "SRAM", "FlashRAM", "controller pak".
const char* save_media_name(SaveMedium medium);
