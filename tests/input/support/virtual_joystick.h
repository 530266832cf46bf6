#pragma once
// An SDL virtual device shaped like the ones the input plugin meets: a gamepad (six axes, fifteen
// buttons) or a plain joystick with a hat as well. The caller detaches it.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace input_test {

inline SDL_JoystickID attach_virtual_joystick(bool gamepad, uint16_t product_id, const char* name) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.vendor_id = 0x1234;
  desc.product_id = product_id;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.nhats = gamepad ? 0 : 1;
  desc.name = name;
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  EXPECT_NE(id, 0u) << SDL_GetError();
  return id;
}

}  // namespace input_test
