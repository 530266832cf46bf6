# Where tools/deps.sh installed the libraries for this target. The same rule lives in tools/deps.sh:
# $QUILLON_DEPS_ROOT, else the user's cache folder.
if(NOT QUILLON_DEPS_PREFIX)
  if(DEFINED ENV{QUILLON_DEPS_ROOT} AND NOT "$ENV{QUILLON_DEPS_ROOT}" STREQUAL "")
    set(_root "$ENV{QUILLON_DEPS_ROOT}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_root "$ENV{XDG_CACHE_HOME}/quillon-deps")
  else()
    set(_root "$ENV{HOME}/.cache/quillon-deps")
  endif()
  set(QUILLON_DEPS_PREFIX "${_root}/${QUILLON_TARGET}" CACHE PATH "Prefix of the built dependencies")
endif()
