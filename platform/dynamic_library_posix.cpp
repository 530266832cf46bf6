/*
 * Maps the library functions onto dlopen and its relatives, with the dlopen handle serving as the
 * library pointer.
 */
#include <dlfcn.h>

#include <cerrno>
#include <system_error>

#include "platform/dynamic_library.h"

namespace platform {

void* library_load(const std::filesystem::path& path, uint32_t* error) {
  errno = 0;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    // Saved before exists() can change errno. dlopen need not set errno at all, so a remaining 0
    // becomes ENOEXEC below.
    const int saved = errno;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
      *error = ENOENT;
    else
      *error = static_cast<uint32_t>(saved ? saved : ENOEXEC);
  }
  return library;
}

void* library_symbol(void* library, const char* name) {
  return library ? dlsym(library, name) : nullptr;
}

bool library_free(void* library) {
  return library && dlclose(library) == 0;
}

bool library_pin(const std::filesystem::path& name) {
  // RTLD_NODELETE keeps the library mapped even after later dlclose calls, so the handle need not
  // be kept.
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
}

bool library_is_loaded(const std::filesystem::path& path) {
  // RTLD_NOLOAD loads nothing, but a hit still adds a reference, which the dlclose below gives
  // back.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  dlclose(library);
  return true;
}

void* library_imported_free(void*) {
  return nullptr;
}

std::string path_to_ansi(const std::filesystem::path& path) {
  return path.string();
}

std::filesystem::path path_from_ansi(const std::string& text) {
  return std::filesystem::path(text);
}

}  // namespace platform
