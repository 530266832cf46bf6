// Natively there is no list window: a build still reads the candidates and replaces the entries.
#include "frontend/views/rom_browser_internal.h"

namespace RomBrowser {

void create() {
  publish_search_settings();
}
void notify(const tagNMHDR*) {}
void refit() {}
void on_emu_launched_changed(bool) {}

namespace internal {
void list_clear() {}
void list_fill() {}
}  // namespace internal

}  // namespace RomBrowser
