// Without Windows there are no overlay windows or buffers: the clock and the repaint pass run as on
// Windows, the window steps do nothing and the refresh rate is never read.
#include <chrono>
#include <thread>

#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_renderer_manager.h"

void LuaRendererManager::init_platform() {}
void LuaRendererManager::shutdown_platform() {}

void LuaRendererManager::serve_sent_messages() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void LuaRendererManager::update_gdi_layer(LuaRenderer&) {}

std::optional<uint32_t> LuaRendererManager::read_display_frequency() { return std::nullopt; }

void LuaRendererManager::blit_all(HDC__*) {}
void LuaRendererManager::reposition_overlays(std::optional<std::vector<HWND__*>>) {}
void LuaRendererManager::show_detached_overlays(bool) {}
