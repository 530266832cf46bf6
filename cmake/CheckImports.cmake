cmake_minimum_required(VERSION 3.25)
# Fails when EXE imports a DLL that Windows itself doesn't ship.
execute_process(COMMAND x86_64-w64-mingw32-objdump -p "${EXE}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${out}")
set(system kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 ws2_32 winmm bcrypt imm32 version
  setupapi cfgmgr32 msvcrt ucrtbase shlwapi comdlg32 comctl32 opengl32 dwmapi uxtheme dbghelp winhttp
  crypt32 secur32 ntdll uuid hid dinput8 xinput1_4 d3d11 dxgi d2d1 dwrite windowscodecs dcomp vfw32
  avifil32 msvfw32 gdiplus msimg32 d3dcompiler_47 api-ms-win-crt-runtime-l1-1-0)
foreach(n IN LISTS names)
  string(REGEX REPLACE "DLL Name: ([^\r\n]+)" "\\1" dll "${n}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" base "${dll}")
  if(NOT base IN_LIST system AND NOT base MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
