#pragma once
// Between the compositor's frame logic (qve_compositor.cpp) and its presenter: the child window and
// Direct3D 11 on Windows, nothing elsewhere.
#include <cstdint>

struct HWND__;

namespace QVEPresenter {

// GUI thread.
void register_class();
void create_window(HWND__* parent);
void set_visible(bool visible);

// Emulation thread. Moves the window to (0, 0) and sizes it width x height.
void move_window(int32_t width, int32_t height);
// Creates the device and its objects at the first call; sizes the swap chain to the window and the
// frame texture to width x height.
void prepare(int32_t width, int32_t height);
// Copies the frame into the texture.
void upload(const uint8_t* pixels, int32_t width, int32_t height);
// Draws the texture into the swap chain and presents it, without waiting. Nothing until prepare has
// made the objects.
void present();

}  // namespace QVEPresenter

#ifdef _WIN32
struct ID3D11Device;
struct ID3D11DeviceContext;
struct IDXGISwapChain1;

// What tests look at. The objects are the emulation thread's: use them only while no update runs.
namespace QVEPresenter::detail {
HWND__* window();
// The frame goes to the window with GDI (chosen at the window's creation: under Wine).
bool presents_with_gdi();
ID3D11Device* device();
ID3D11DeviceContext* context();
IDXGISwapChain1* swap_chain();
// The drawing of present without presenting: the frame is left in back buffer 0.
void draw();
}  // namespace QVEPresenter::detail
#endif
