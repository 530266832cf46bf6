// Stand-ins for the parts of the plugin still to come: the draw path, the geometry, primitive,
// 2D-object and RDP command decoders and the RDP state. Each does nothing until its own code
// replaces it.
#include "plugins/video/gbi_handlers.h"
#include "plugins/video/render_hooks.h"

GlVertex gl_vertices[GL_VERTEX_CAPACITY];
uint32_t vi_width = 0;
uint32_t vi_height = 0;

void vid_reset_task_state() {}
void geom_mark_all_dirty() {}
void obj_reset_load_status() {}

#define GBI_STAND_IN(name) \
  void name(uint32_t, uint32_t, uint32_t, uint32_t) {}
GBI_STAND_IN_HANDLERS(GBI_STAND_IN)
