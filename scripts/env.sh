# Sourced by the build scripts: compiler cache settings shared by every checkout,
# so a fresh clone reuses objects built in another folder.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,include_file_mtime,include_file_ctime,time_macros}"
jobs="$(nproc 2>/dev/null || echo 2)"

# configure_build <dir> <cmake args...>
configure_build() {
  local dir="$1"; shift
  cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
}
