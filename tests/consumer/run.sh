#!/bin/sh
# Installs the built library into a scratch prefix and builds the consumers against it, with
# CMake's package and with pkg-config.
set -eu
build_dir=$1
src_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
# The raster driver is a component of its own; the C host example builds against it.
cmake --install "$build_dir" --prefix "$work/prefix" --component raster >/dev/null
cmake -S "$src_dir" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib:${LD_LIBRARY_PATH:-}" "$work/build/consumer_c"
LD_LIBRARY_PATH="$work/prefix/lib:${LD_LIBRARY_PATH:-}" "$work/build/consumer_cxx"
cmake -S "$src_dir/../../examples/c-host" -B "$work/c-host" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/c-host" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib:${LD_LIBRARY_PATH:-}" "$work/c-host/c_host" >/dev/null
if command -v pkg-config >/dev/null; then
  PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" cc -o "$work/pc_c" "$src_dir/consumer.c" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs qzgui)
  LD_LIBRARY_PATH="$work/prefix/lib:${LD_LIBRARY_PATH:-}" "$work/pc_c"
fi
