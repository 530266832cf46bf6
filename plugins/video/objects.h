#pragma once
// The S2DEX 2D objects: backgrounds, object rectangles and sprites, texture loads and the 2D matrix,
// each from a record at a segmented address. Render thread only.
#include <cstdint>

void obj_background_scaled(uint32_t address);
void obj_background_copy(uint32_t address);
void obj_rectangle(uint32_t address);
void obj_sprite(uint32_t address);
void obj_load_texture(uint32_t address);
void obj_load_texture_and_sprite(uint32_t address);
void obj_set_matrix(uint32_t address);
