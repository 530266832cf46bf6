// A DLL with a function that faults inside it, so the crash report can name the module.
#include <cstdint>

extern "C" __declspec(dllexport) void crash_fixture_fault() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 42;
}
