#!/usr/bin/env bash
# The compiler launcher of the test executables' own sources (see BREVANTO_TEST_CLANG in
# cmake/brevanto.cmake): runs clang on the command line CMake wrote for GCC.
#   clang_tests.sh <clang++> <ccache or -> <gcc> <arguments>...
# The arguments are GCC's; the few clang does not take are left out: GCC's --param
# settings, and warnings clang does not know (clang is told to ignore unknown -Wno-
# options), and clang's deprecation warnings, which it also gives inside GCC 12's standard
# library (std::stable_sort's use of get_temporary_buffer). Precompiled headers work unchanged: the header target compiles through this
# launcher as well, and clang finds its header beside `-include` as GCC does.
set -euo pipefail
clang="$1" cache="$2"
shift 3
args=(-Wno-unknown-warning-option -Wno-deprecated-declarations)
header=0 out="" prev=""
for a in "$@"; do
  case "$a" in
    --param=*) ;;
    # A header compiled for ccache: without its files' times, which a cached copy
    # restored later would not match.
    c++-header) header=1; args+=("$a" -Xclang -fno-pch-timestamp) ;;
    *) args+=("$a") ;;
  esac
  [ "$prev" = -o ] && out="$a"
  prev="$a"
done
# The header's command line includes the header itself, and clang takes a file already at
# the output path for its precompiled form: an earlier build's (GCC's, or clang's of older
# headers) would be read into the new one or refused. It goes first.
if [ $header = 1 ] && [ -n "$out" ]; then
  rm -f "$out"
fi
# clang writes the absolute path of every file a precompiled header was made from into it,
# checks on each use that those files are there, and lists them in the dependencies of the
# objects that use it. The header's own two files lie in the build tree; a target's own
# header (brevanto_pch_own) also reads project headers from the source tree; the rest are
# the system's. The cache hands one header to every clone where nothing else in it differs,
# so a header made in a clone since removed stopped every test object elsewhere ("could not
# find file ... referenced by AST file"). The build tree's files are named through
# /proc/self/cwd, which is the build tree of whichever compiler or ninja reads the path, and
# the source tree's through the build tree's link to it, `source_tree` (a path through ".."
# would not do: ninja drops "x/.." from the paths it reads, and finds no such file): the
# header holds the same bytes in every clone, and its paths hold in each. The sources that
# use the header name the same files by their absolute paths, which clang matches by file
# identity, so each is read once. A file prefix map of the source tree gets its twin for
# these names, so that __FILE__ in the headers' inline code reads as in the sources.
src=""
[ -L source_tree ] && src="$(readlink -f source_tree)"
cwd_path() {
  case "$1" in
    "$PWD") printf /proc/self/cwd ;;
    "$PWD"/*) printf '/proc/self/cwd/%s' "${1#"$PWD"/}" ;;
    *)
      if [ -n "$src" ] && [ "$1" = "$src" ]; then
        printf /proc/self/cwd/source_tree
      elif [ -n "$src" ] && [ "${1#"$src"/}" != "$1" ]; then
        printf '/proc/self/cwd/source_tree/%s' "${1#"$src"/}"
      else
        printf '%s' "$1"
      fi ;;
  esac
}
if [ $header = 1 ]; then
  maps=()
  for i in "${!args[@]}"; do
    a="${args[$i]}"
    case "$a" in
      "$PWD"/*) args[$i]="$(cwd_path "$a")" ;;
      -I/*) args[$i]="-I$(cwd_path "${a#-I}")" ;;
      -ffile-prefix-map=/*=*)
        from="${a#-ffile-prefix-map=}"
        to="${from#*=}" from="${from%%=*}" slash=""
        [ "${from%/}" != "$from" ] && slash=/
        twin="$(cwd_path "${from%/}")"
        [ "$twin" != "${from%/}" ] && maps+=("-ffile-prefix-map=$twin$slash=$to") ;;
    esac
  done
  args+=("${maps[@]}")
fi
# clang keeps its syntax trees and instructions in memory from malloc (1.3 to 1.8 GB for a
# unity batch of tests), and walks it in no order a cache likes. glibc's malloc asks the
# kernel for transparent huge pages for that memory with this setting, where the kernel
# gives them on request: the test objects of the sanitizer build and the tests' PCH took
# 715.1 against 749.5 s in the ninja logs of two cold builds side by side, one core each with
# the cache disabled (the interface's 2.9 % less, the engine's 7.9 %, the small folders from
# 9 % more to 23 % less; text and raster, whose tests GCC compiles, as before), the objects
# the same byte for byte and the memory within 0.5 %. A kernel or a glibc without them ignores the setting. GCC keeps most of its
# memory in pages it maps itself, and one of its batches compiled no faster with it (55.9
# and 53.4 against 56.2 and 53.0 CPU seconds), so only this launcher sets it.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
if [ "$cache" = - ]; then
  exec "$clang" "${args[@]}"
fi
exec "$cache" "$clang" "${args[@]}"
