#include <cstdio>

#include "frontend/fatal_error.h"

// Native builds have no message box of their own: the text goes to standard error.
void show_fatal_message_box(const char* title, const char* text) {
  std::fprintf(stderr, "%s: %s\n", title, text);
}
