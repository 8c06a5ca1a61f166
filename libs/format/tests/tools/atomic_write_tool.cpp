// A test tool: writes one file atomically, for tests that watch or fail its system calls
// from outside (strace).
//
//   brevanto_format_write_tool PATH SIZE SEED [BUNDLE_ROOT]
//
// Writes SIZE bytes of the test pattern SEED to PATH (as a file of the bundle BUNDLE_ROOT
// when given). Exits 0 on success; otherwise prints the error's text and exits 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/store/atomic_file.hpp"
#include "format/tests/store_test_util.hpp"

int main(int argc, char** argv) {
  using namespace brevanto;
  if (argc != 4 && argc != 5) {
    std::fputs("usage: brevanto_format_write_tool PATH SIZE SEED [BUNDLE_ROOT]\n", stderr);
    return 2;
  }
  const auto data =
      store_test::pattern(std::strtoull(argv[2], nullptr, 10),
                          static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  const PathScope scope = argc == 5 ? PathScope::bundle(argv[4]) : PathScope::anywhere();
  const IoStatus r = atomic_write_with(RealFs{}, 0, 0, argv[1], data, scope);
  if (!r) std::fputs(r.error().message().c_str(), stdout);
  std::fflush(stdout);
  // Leaves without running the exit handlers: the leak checker of sanitizer builds runs
  // there and cannot work under strace.
  std::_Exit(r ? 0 : 1);
}
