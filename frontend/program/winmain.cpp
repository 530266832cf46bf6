// quillon.exe's entry point. The command line is read by the command-line module from the process,
// not from here.
#include <windows.h>

#include "frontend/app.h"

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  return Main::run(inst, show);
}
