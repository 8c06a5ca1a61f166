#!/bin/sh
# Builds the sample filter plug-ins of this folder into WebAssembly modules: each NAME.c
# becomes OUT/NAME.wasm (OUT: the first argument, this folder by default). The command is
# the one a plug-in author uses: clang-19 for wasm32 with its default target features, no
# C library, the ABI's exports kept by their export_name attributes, no entry point.
set -eu
here=$(dirname "$0")
out=${1:-$here}
mkdir -p "$out"
for source in "$here"/posterize.c "$here"/sepia.c; do
  name=$(basename "$source" .c)
  clang-19 --target=wasm32 -nostdlib -O2 -Wl,--no-entry -o "$out/$name.wasm" "$source"
done
