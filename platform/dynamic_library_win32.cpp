/*
 * Implements library loading with the Windows loader and converts paths between UTF-16 and the
 * ANSI code page. Paths pass through loader_path before they reach the loader. The void* handed
 * out is the HMODULE, which is also the address where the image is mapped; library_imported_free
 * relies on that to walk the import table in memory.
 */
#include <windows.h>
// DbgHelp after windows.h.
#include <dbghelp.h>

#include "platform/dynamic_library.h"

namespace platform {

// The loader wants backslashes.
static std::wstring loader_path(const std::filesystem::path& path) {
  std::filesystem::path preferred = path;
  preferred.make_preferred();
  return preferred.native();
}

void* library_load(const std::filesystem::path& path, uint32_t* error) {
  HMODULE module = LoadLibraryW(loader_path(path).c_str());
  // The code is taken at once: nothing may run between the failure and the query.
  if (!module && error) *error = GetLastError();
  return module;
}

void* library_symbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool library_free(void* library) {
  return library && FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

bool library_pin(const std::filesystem::path& name) {
  HMODULE module = LoadLibraryW(loader_path(name).c_str());
  HMODULE pinned = nullptr;
  // The load has to come first, because GetModuleHandleExW only finds modules already in the
  // process. The pin then outlasts any number of FreeLibrary calls.
  return module && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, loader_path(name).c_str(), &pinned);
}

bool library_is_loaded(const std::filesystem::path& path) {
  // GetModuleHandleW adds no reference, so there is nothing to release.
  return GetModuleHandleW(loader_path(path).c_str()) != nullptr;
}

void* library_imported_free(void* library) {
  if (!library) return nullptr;
  auto* base = static_cast<uint8_t*>(library);
  ULONG size = 0;
  auto* import = static_cast<PIMAGE_IMPORT_DESCRIPTOR>(
      ImageDirectoryEntryToDataEx(base, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &size, nullptr));
  if (!import) return nullptr;
  // The directory ends with an all-zero descriptor; the size bounds the walk as well.
  const size_t count = size / sizeof(IMAGE_IMPORT_DESCRIPTOR);
  // Name is an offset from the image base, not a pointer. Import order decides the result: modules
  // that are not loaded or lack a "free" export are passed over.
  for (size_t i = 0; i < count && import[i].Name != 0; ++i) {
    const char* name = reinterpret_cast<const char*>(base + import[i].Name);
    HMODULE imported = GetModuleHandleA(name);
    if (!imported) continue;
    if (FARPROC address = GetProcAddress(imported, "free")) return reinterpret_cast<void*>(address);
  }
  return nullptr;
}

std::string path_to_ansi(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  // The conversion call rejects a length of zero, so an empty path is answered here.
  if (wide.empty()) return {};
  // The first call only measures and the second fills the buffer. Passing the exact length instead
  // of -1 leaves the terminator out of the count, so the string gets no trailing null character.
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                      nullptr);
  return text;
}

std::filesystem::path path_from_ansi(const std::string& text) {
  if (text.empty()) return {};
  // Measured first in the same way: the three bytes of "abc" give a length of 3, without a
  // terminator.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return std::filesystem::path(wide);
}

}  // namespace platform
