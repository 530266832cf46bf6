// Stand-ins for the parts of the plugin still to come: the task loop, the GBI tables, the draw path,
// the texture cache and the combiner. Each does nothing until its own code replaces it.
#include "plugins/video/render_hooks.h"

GlVertex gl_vertices[GL_VERTEX_CAPACITY];
uint32_t vi_width = 0;
uint32_t vi_height = 0;

void vid_reset_task_state() {}
void depth_list_init() {}
void gbi_init() {}
void vid_process_dlist() {}
void texcache_init() {}
void texcache_destroy() {}
void combiner_init() {}
void combiner_destroy() {}
void rdp_mark_all_dirty() {}
void geom_mark_all_dirty() {}
