#pragma once
// Loading plugin libraries (DLLs on Windows, shared objects elsewhere) and looking into them.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// Loads the library at `path` (the wide path on Windows, so folders outside the ANSI code page work;
// the UTF-8 path elsewhere). Null on failure, with the system's error code in *error: GetLastError
// on Windows; elsewhere ENOENT when the file is missing, else errno or ENOEXEC.
void* library_load(const std::filesystem::path& path, uint32_t* error);
// The library's export of that name, or null.
void* library_symbol(void* library, const char* name);
// Drops one reference to the library. False when the system refuses.
bool library_free(void* library);
// Loads the library `name` (a system library, found the system's way) and keeps it loaded until the
// process ends, whoever frees it afterwards. False when it cannot be loaded.
bool library_pin(const std::filesystem::path& name);
// Whether a library of exactly this path is loaded in the process (takes no reference).
bool library_is_loaded(const std::filesystem::path& path);
// The "free" export of the first library in the library's import directory that is loaded in the
// process and exports one; null when there is none, and always null where libraries carry no
// import directory of this kind (everywhere but Windows).
void* library_imported_free(void* library);
// The path as narrow text in the ANSI code page on Windows (characters outside it become '?'), the
// native narrow text elsewhere.
std::string path_to_ansi(const std::filesystem::path& path);
// The reverse: narrow text in the ANSI code page on Windows (native narrow text elsewhere) as a path.
std::filesystem::path path_from_ansi(const std::string& text);

}  // namespace platform
