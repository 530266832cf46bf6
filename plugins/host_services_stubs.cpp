// Stand-ins for the OpenGL context services and the app-data path copier until they are built:
// context creation fails, and the copier reports that it has nothing to copy.
#include "plugins/vireo_host.h"

namespace {

int32_t stub_create(const void*, void** handle) {
  if (handle) *handle = nullptr;
  return 1;
}
int32_t stub_destroy(void*) {
  return 0;
}
int32_t stub_make_current(void*) {
  return 1;
}
void* stub_get_proc_address(const char*) {
  return nullptr;
}

const VireoGLServices k_stub_gl_services = {&stub_create, &stub_destroy, &stub_make_current,
                                            &stub_get_proc_address};

}  // namespace

const VireoGLServices* host_get_gl_services() {
  return &k_stub_gl_services;
}

size_t host_copy_app_data_path(char*, size_t) {
  return 0;
}
