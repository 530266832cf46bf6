#include "plugins/video/geometry.h"

GeometryState geom;

uint32_t seg(uint32_t address) {
  return (geom.segments[(address >> 24) & 0x0F] + (address & 0x00FFFFFF)) & 0x1FFFFFFF;
}

void geom_reset() {
  geom = GeometryState{};
}
