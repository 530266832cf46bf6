// Stands in for ffmpeg where the real one cannot show a failure. Started like ffmpeg
// ("<program> -y -i <channel> <mode> <output>"), it behaves as the mode says:
//   exit   ends at once with code 3, never opening the channel;
//   hold   opens the channel and never reads from it;
//   close  opens the channel, reads the first bytes of the stream, closes it again and ends.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[2], "-i") != 0) {
    std::fprintf(stderr, "usage: %s -y -i <channel> exit|hold|close <output>\n", argv[0]);
    return 2;
  }
  const char* channel = argv[3];
  const std::string mode = argv[4];
  if (mode == "exit") return 3;
#ifdef _WIN32
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 1000 && h == INVALID_HANDLE_VALUE; ++i) {
    h = CreateFileA(channel, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) Sleep(10);
  }
  if (h == INVALID_HANDLE_VALUE) return 4;
  if (mode == "close") {
    char first[16];
    DWORD got = 0;
    ReadFile(h, first, sizeof(first), &got, nullptr);
    CloseHandle(h);
    return 0;
  }
  Sleep(INFINITE);
#else
  const int fd = open(channel, O_RDONLY);
  if (fd < 0) return 4;
  if (mode == "close") {
    char first[16];
    if (read(fd, first, sizeof(first)) < 0) return 5;
    close(fd);
    return 0;
  }
  for (;;) pause();
#endif
  return 0;
}
