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

# What the test command's sanitizer pass is, shared by scripts/test and scripts/soak.
# test_environment: every test fails when an outside tool it needs is missing (the set-up
# installs them all), and logs each rerun of an outside program that ended abnormally, or
# input given again to one that lost it, to the retry log, which the caller prints
# (libs/base/testing/run_tool.hpp, libs/base/testing/outside_tool.hpp).
test_environment() {
  export BREVANTO_REQUIRE_TOOLS=1
  mkdir -p "$top/build"
  export BREVANTO_RETRY_LOG="$top/build/retries.log"
  : > "$BREVANTO_RETRY_LOG"
}
# print_retry_log: the retry log's lines under their count: test, program, how it ended or
# what was seen.
print_retry_log() {
  echo "== outside programs run again after an abnormal end, or given lost input again: $(wc -l < "$BREVANTO_RETRY_LOG")"
  awk -F '\t' '{ printf "%-60s %s (%s)\n", $1, $2, $3 }' "$BREVANTO_RETRY_LOG"
}
# configure_test_tree <ON|OFF>: the tree that holds the release and the sanitizer builds of
# the libraries (see brevanto_asan_tests in cmake/brevanto.cmake), every warning an error;
# the argument says whether the tests that are compiled at -O1 only for full-size runs are
# (BREVANTO_FULL_SIZE_TESTS: off for the sanitizer pass, which runs no test at full size).
configure_test_tree() {
  configure_build build -DCMAKE_BUILD_TYPE=Release -DBREVANTO_ASAN_TESTS=ON -DBREVANTO_WERROR=ON \
    -DBREVANTO_FULL_SIZE_TESTS="$1"
}
# build_sanitizer_tree <jobs>: the sanitizer builds of the libraries, the program and every
# test executable, and what they start.
build_sanitizer_tree() {
  cmake --build "$top/build" -j "$1" --target brevanto_asan_all
}
# sanitizer_tests <parallel> [ctest arguments...]: every sanitizer test, `parallel` at once,
# at a quarter of the heavy tests' size; the end-to-end sessions' programs share one cache of
# the software renderer's compiled shaders (about a sixth of a program start's CPU time);
# at most BREVANTO_SESSION_SLOTS of the interface's shards at once (the resource file).
sanitizer_tests() {
  local parallel="$1"; shift
  env BREVANTO_TEST_SCALE=0.25 MESA_SHADER_CACHE_DIR="$top/build/mesa-shader-cache" \
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build" -L '^asan$' -j "$parallel" --resource-spec-file "$top/build/test-resources.json" \
    --output-on-failure "$@"
}
