#!/usr/bin/env bash
# Installs everything the build needs on a fresh Debian machine:
#   1. Debian binary packages (compilers, Wine, Xvfb, MIPS binutils, glad, ...);
#   2. deb-src entries derived from the machine's own apt sources (same mirror, newer suites);
#   3. each library built from its Debian source package for each target, into
#      $QUILLON_DEPS_ROOT/<target> (default: the user's cache folder), stamped so that a second run
#      with the same recipe does nothing.
# Usage: tools/deps.sh [linux] [win64]   (default: both)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
root="${QUILLON_DEPS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon-deps}"
dl="$root/downloads"
jobs=$(nproc)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(linux win64)

log() { printf '[deps] %s\n' "$*" >&2; }
die() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }

sudo_if() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# ---------------------------------------------------------------------------------------------
# 1. Binary packages.
packages=(cmake ninja-build ccache pkgconf make python3 dpkg-dev xz-utils
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 xvfb xauth libgl1-mesa-dri
  binutils-mips-linux-gnu binutils python3-glad lz4 gzip nasm libstb-dev clang libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    sudo_if apt-get update -qq
    sudo_if env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# ---------------------------------------------------------------------------------------------
# 2. Source entries: the mirror of the machine's own Debian entry, for the suites whose versions we
# pin. Only deb-src, so no binary package is ever taken from a newer suite.
src_list=/etc/apt/sources.list.d/quillon-deps-src.sources
setup_sources() {
  local uri key
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    key=$(awk '/^Signed-By:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  else
    uri=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if ($i ~ /:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    key=/usr/share/keyrings/debian-archive-keyring.gpg
  fi
  [ -n "$uri" ] || die "no Debian entry in the apt sources to derive source entries from"
  local want
  want=$(printf 'Types: deb-src\nURIs: %s\nSuites: bookworm trixie sid\nComponents: main\nSigned-By: %s\n' "$uri" "$key")
  if [ ! -f "$src_list" ] || [ "$(cat "$src_list")" != "$want" ]; then
    printf '%s\n' "$want" | sudo_if tee "$src_list" >/dev/null
    sudo_if apt-get update -qq
  elif ! apt-cache showsrc lua5.5 2>/dev/null | grep -q '^Version: 5.5.1-2'; then
    sudo_if apt-get update -qq
  fi
}

# ---------------------------------------------------------------------------------------------
# Pinned sources: package, Debian version, upstream tarball and its SHA-256. Only the upstream
# tarball is used (the pool lacks some .dsc and Debian tarballs); Debian's patches are not applied.
declare -A SRC_PKG SRC_VER SRC_FILE SRC_SHA
pin() { SRC_PKG[$1]=$2; SRC_VER[$1]=$3; SRC_FILE[$1]=$4; SRC_SHA[$1]=$5; }
pin sdl3     libsdl3        3.2.10+ds-1        libsdl3_3.2.10+ds.orig.tar.xz      dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335
pin lua      lua5.5         5.5.1-2            lua5.5_5.5.1.orig.tar.gz           1c4b4068d67061f2a2231ad2b5422e77acea1487ea9890f6320af614f4373dce
pin lz4      lz4            1.10.0-4           lz4_1.10.0.orig.tar.gz             537512904744b35e232912055ccf8ec66d768639ff3abe5788d90d792ec5f48b
pin deflate  libdeflate     1.23-2             libdeflate_1.23.orig.tar.gz        1ab18349b9fb0ce8a0ca4116bded725be7dcbfa709e19f6f983d99df1fb8b25f
pin speexdsp speexdsp       1.2.1-3            speexdsp_1.2.1.orig.tar.gz         8c777343e4a6399569c72abc38a95b24db56882c83dbdb6c6424a5f4aeb54d3d
pin xxhash   xxhash         0.8.3-2            xxhash_0.8.3.orig.tar.gz           aae608dfe8213dfd05d909a57718ef82f30722c392344583d3f39050c7f29a80
pin fmt      fmtlib         11.1.1+ds1-2       fmtlib_11.1.1+ds1.orig.tar.xz      7d8550c9c5fdc4d03d50b55e0697176a19d3f34a3070580fb54e282da1aca555
pin spdlog   spdlog         1:1.15.3+ds-1      spdlog_1.15.3+ds.orig.tar.xz       f41541b61f6b3a78afeb2b355596a75fdb267e8caa2dba3906459fbde5e081dc
pin json     nlohmann-json3 3.11.3-2.1         nlohmann-json3_3.11.3.orig.tar.gz  0d8ef5af7f9794e3263480193c491549b2ba6cc74bb018906202ada498a79406
pin gtest    googletest     1.18.0-1           googletest_1.18.0.orig.tar.gz      b9cf3c3d06dbae3eeca671e2a3ea33f3749e23eaa1389cd92c9d0a575e146128
pin ffmpeg   ffmpeg         7:7.1.5-0+deb13u1  ffmpeg_7.1.5.orig.tar.xz           de668509caf9e35e3cd162473441fdb29538c6d96ed080292b3cf9e6fc5d558f
pin inspect  lua-inspect    3.1.1-2            lua-inspect_3.1.1.orig.tar.gz      0292f4960ef0ccb2c7334911981b280f9016c57a29c90c5ff5d3823621f6e0db
pin ffmpeg_tools ffmpeg     7:7.1.5-0+deb13u1  ffmpeg_7.1.5.orig.tar.xz           de668509caf9e35e3cd162473441fdb29538c6d96ed080292b3cf9e6fc5d558f

# Downloads the pinned upstream tarball through apt's own downloader and checks its hash.
fetch() {
  local id=$1 file=${SRC_FILE[$1]} sha=${SRC_SHA[$1]}
  mkdir -p "$dl"
  if [ -f "$dl/$file" ] && echo "$sha  $dl/$file" | sha256sum -c --quiet - 2>/dev/null; then return; fi
  local uri
  uri=$(apt-get source --print-uris "${SRC_PKG[$id]}=${SRC_VER[$id]}" 2>/dev/null |
        awk -v f="$file" '$2==f {gsub("\x27","",$1); print $1}')
  [ -n "$uri" ] || die "source ${SRC_PKG[$id]} ${SRC_VER[$id]} is not available (no $file in the source index)"
  log "fetching $file"
  /usr/lib/apt/apt-helper download-file "$uri" "$dl/$file.part" "SHA256:$sha" >/dev/null 2>"$dl/$file.log" ||
    die "download of ${SRC_PKG[$id]} ${SRC_VER[$id]} ($file) failed"
  mv "$dl/$file.part" "$dl/$file"
}

# Unpacks a fresh copy of the tarball into the work folder and prints its top directory.
unpack() {
  local id=$1 work=$2
  rm -rf "$work/src-$id"; mkdir -p "$work/src-$id"
  tar -xf "$dl/${SRC_FILE[$id]}" -C "$work/src-$id"
  local top
  top=$(find "$work/src-$id" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  echo "$top"
}

# ---------------------------------------------------------------------------------------------
# 3. Recipes. Each runs with: $src (unpacked tree), $bld (empty build folder), $prefix, $target.
cmake_lib() {
  local dir=$1; shift
  local tc=()
  [ "$target" = win64 ] && tc=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" -DQUILLON_DEPS_PREFIX="$prefix")
  cmake -S "$dir" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_LIBDIR=lib "${tc[@]}" "$@" >"$bld.log" 2>&1 || { tail -30 "$bld.log"; return 1; }
  cmake --build "$bld" -j"$jobs" >>"$bld.log" 2>&1 || { tail -30 "$bld.log"; return 1; }
  cmake --install "$bld" >>"$bld.log" 2>&1
}

recipe_xxhash()  { cmake_lib "$src/cmake_unofficial" -DXXHASH_BUILD_XXHSUM=OFF; }
recipe_lz4()     { cmake_lib "$src/build/cmake" -DLZ4_BUILD_CLI=OFF -DBUILD_STATIC_LIBS=ON; }
recipe_deflate() { cmake_lib "$src" -DLIBDEFLATE_BUILD_SHARED_LIB=OFF -DLIBDEFLATE_BUILD_GZIP=OFF; }
recipe_fmt()     { cmake_lib "$src" -DFMT_TEST=OFF -DFMT_DOC=OFF; }
recipe_spdlog()  { cmake_lib "$src" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF; }
recipe_json()    { cmake_lib "$src" -DJSON_BuildTests=OFF -DJSON_Install=ON; }
recipe_gtest()   { cmake_lib "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF; }

# Lua has no build system of its own worth using here: compile the library as C++ so that a Lua
# error unwinds C++ frames (destructors run) instead of longjmp-ing over them.
recipe_lua() {
  local cxx=g++ ar=ar
  [ "$target" = win64 ] && { cxx=x86_64-w64-mingw32-g++-posix; ar=x86_64-w64-mingw32-ar; }
  local objs=()
  for c in "$src"/src/*.c; do
    case $(basename "$c") in lua.c|luac.c|onelua.c) continue ;; esac
    local o="$bld/$(basename "$c" .c).o"
    "$cxx" -x c++ -O2 -fPIC -std=c++17 -DLUA_COMPAT_5_4 -c "$c" -o "$o" &
    objs+=("$o")
  done
  wait
  mkdir -p "$prefix/lib" "$prefix/include/lua5.5"
  rm -f "$prefix/lib/liblua5.5.a"
  "$ar" rcs "$prefix/lib/liblua5.5.a" "${objs[@]}"
  cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h} "$prefix/include/lua5.5/"
  printf '%s\n' '// Lua is built as C++: its headers are included as they are.' \
    '#include "lua.h"' '#include "lualib.h"' '#include "lauxlib.h"' > "$prefix/include/lua5.5/lua.hpp"
}

# The value renderer of the Lua host's print (MIT): one Lua file, compiled into the program as a text.
recipe_inspect() {
  mkdir -p "$prefix/share/lua-inspect"
  install -m 644 "$src/inspect.lua" "$prefix/share/lua-inspect/inspect.lua"
  local f
  for f in "$src"/*LICENSE*; do [ -f "$f" ] && install -m 644 "$f" "$prefix/share/lua-inspect/"; done
}

recipe_speexdsp() {
  local host=()
  [ "$target" = win64 ] && host=(--host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix)
  (cd "$bld" && "$src/configure" --prefix="$prefix" --libdir="$prefix/lib" --disable-shared --enable-static \
     --disable-examples --with-pic "${host[@]}" >"$bld.log" 2>&1 &&
   make -j"$jobs" >>"$bld.log" 2>&1 && make install >>"$bld.log" 2>&1) || { tail -30 "$bld.log"; return 1; }
}

# Debian's repack strips the Direct3D shader headers, so the D3D renderers and the GPU API are off;
# video, OpenGL, audio, joystick and gamepad remain.
recipe_sdl3() {
  cmake_lib "$src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_TEST_LIBRARY=OFF -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF \
    -DSDL_GPU=OFF -DSDL_VULKAN=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_CAMERA=OFF
}

# Only what capture needs: NUT muxing of raw video and PCM audio into a file or pipe.
recipe_ffmpeg() {
  local cross=()
  [ "$target" = win64 ] && cross=(--enable-cross-compile --target-os=mingw32 --arch=x86_64
    --cross-prefix=x86_64-w64-mingw32- --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix)
  (cd "$bld" && "$src/configure" --prefix="$prefix" --libdir="$prefix/lib" "${cross[@]}" \
     --enable-static --disable-shared --disable-autodetect --disable-everything --disable-programs \
     --disable-doc --disable-network --disable-avdevice --disable-avfilter --disable-swscale \
     --disable-swresample --enable-avformat --enable-avcodec --enable-avutil \
     --enable-muxer=nut --enable-encoder=rawvideo,pcm_s16le --enable-protocol=file,pipe \
     --enable-pic >"$bld.log" 2>&1 &&
   make -j"$jobs" >>"$bld.log" 2>&1 && make install >>"$bld.log" 2>&1) || { tail -30 "$bld.log"; return 1; }
}

# The ffmpeg and ffprobe programs the capture tests drive (never linked into the program): read NUT,
# MP4 and AVI, encode MPEG-4 video and AAC audio, write NUT, MP4, raw video, raw PCM or nothing.
# Only the two programs are installed, into a folder of their own, so the minimal libraries above
# stay as they are. The Windows programs are linked statically, needing no DLL beside them.
recipe_ffmpeg_tools() {
  local cross=() exe=""
  [ "$target" = win64 ] && { exe=.exe; cross=(--enable-cross-compile --target-os=mingw32 --arch=x86_64
    --cross-prefix=x86_64-w64-mingw32- --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix
    --extra-ldexeflags=-static); }
  (cd "$bld" && "$src/configure" --prefix="$prefix/ffmpeg-tools" "${cross[@]}" \
     --enable-static --disable-shared --disable-autodetect --disable-everything --disable-doc \
     --disable-network --disable-avdevice --disable-ffplay --enable-ffmpeg --enable-ffprobe \
     --enable-avfilter --enable-swscale --enable-swresample \
     --enable-demuxer=nut,mov,avi --enable-muxer=nut,mp4,rawvideo,pcm_s16le,null \
     --enable-decoder=rawvideo,pcm_s16le,mpeg4,aac --enable-encoder=rawvideo,pcm_s16le,mpeg4,aac \
     --enable-parser=mpeg4video,aac --enable-filter=vflip,format,scale,aresample \
     --enable-protocol=file,pipe >"$bld.log" 2>&1 &&
   make -j"$jobs" ffmpeg$exe ffprobe$exe >>"$bld.log" 2>&1) || { tail -30 "$bld.log"; return 1; }
  mkdir -p "$prefix/ffmpeg-tools/bin"
  install -m 755 "$bld/ffmpeg$exe" "$bld/ffprobe$exe" "$prefix/ffmpeg-tools/bin/"
}

# The OpenGL loader, generated (no download: --reproducible uses the bundled registry).
recipe_glad() {
  /usr/bin/python3 -m glad --api 'gl:compatibility=3.0,gles2=3.0' --out-path "$bld/glad" --reproducible \
    --quiet c >"$bld.log" 2>&1 || { tail -30 "$bld.log"; return 1; }
  mkdir -p "$prefix/include" "$prefix/src/glad"
  cp -r "$bld/glad/include/." "$prefix/include/"
  cp "$bld"/glad/src/*.c "$prefix/src/glad/"
}

# What each target needs, in dependency order (spdlog uses fmt).
libs_linux=(xxhash lz4 deflate fmt spdlog json gtest lua inspect speexdsp sdl3 glad)
libs_win64=(xxhash lz4 deflate fmt spdlog json gtest lua inspect speexdsp sdl3 ffmpeg glad)
# Capture: the minimal libraries natively too, and the ffmpeg programs its tests drive.
libs_linux+=(ffmpeg ffmpeg_tools)
libs_win64+=(ffmpeg_tools)

# A library's stamp: its recipe, its pinned source and the toolchain it was built with.
stamp_of() {
  local id=$1
  { declare -f "recipe_$id"; declare -f cmake_lib; echo "${SRC_FILE[$id]:-} ${SRC_SHA[$id]:-} $target";
    [ "$target" = win64 ] && cat "$here/cmake/toolchain-mingw64.cmake"; true; } | sha256sum | cut -c1-16
}

build_one() {
  local id=$1 target=$2
  local prefix="$root/$target" work="$root/work/$target"
  local stamp_file="$prefix/.stamps/$id" stamp
  stamp=$(stamp_of "$id")
  if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then return 0; fi
  local t0=$SECONDS src=""
  mkdir -p "$work" "$prefix/.stamps"
  [ -n "${SRC_FILE[$id]:-}" ] && src=$(unpack "$id" "$work")
  local bld="$work/build-$id"
  rm -rf "$bld"; mkdir -p "$bld"
  ( "recipe_$id" ) || die "building $id for $target failed (log: $bld.log)"
  echo "$stamp" > "$stamp_file"
  rm -rf "$bld" "$work/src-$id"
  log "$id for $target built in $((SECONDS - t0)) s"
}

# Builds one target's libraries: independent ones in parallel, dependants after.
build_target() {
  local target=$1; local -n list="libs_$target"
  local pids=() id
  # fmt must exist before spdlog; everything else is independent.
  for id in "${list[@]}"; do
    [ "$id" = spdlog ] && continue
    build_one "$id" "$target" & pids+=($!)
  done
  local ok=1
  for p in "${pids[@]}"; do wait "$p" || ok=0; done
  [ $ok = 1 ] || die "some libraries for $target failed"
  build_one spdlog "$target"
}

main() {
  install_packages
  setup_sources
  local id
  for id in "${!SRC_FILE[@]}"; do fetch "$id"; done
  local pids=() t
  for t in "${targets[@]}"; do build_target "$t" & pids+=($!); done
  local ok=1
  for p in "${pids[@]}"; do wait "$p" || ok=0; done
  [ $ok = 1 ] || die "dependency build failed"
  log "dependencies ready in $root"
}

main
