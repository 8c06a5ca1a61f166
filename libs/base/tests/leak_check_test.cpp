// The leak checker's defaults for the sanitizer builds (cmake/lsan_options.cpp), on the case
// that made the check at exit fault now and then in long end-to-end test processes: a
// module loaded at run time whose thread-local block glibc put on the heap 16 bytes past a
// page start. The tool (tests/tools/leak_check_tool.cpp) places the block there; the check
// must neither fault on it nor report what only the block holds, and must still report a
// block that nothing holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/sanitizers.hpp"
#include "base/testing/run_tool.hpp"

namespace brevanto {
namespace {

// The module the tool loads, built beside the test executable.
std::string module_beside_tests() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "libbrevanto_thread_local_module.so").string();
}

TEST(LeakCheckAtExit, AThreadLocalBlockAtAPageStartNeitherFaultsTheCheckNorHidesALeak) {
  if (!address_sanitizer_linked()) GTEST_SKIP() << "the leak checker runs in the sanitizer build";
  const auto tool = testing::tool_beside_tests("brevanto_leak_check_tool");
  ASSERT_TRUE(tool.has_value()) << "brevanto_leak_check_tool was not built";
  struct Case {
    const char* mode;
    bool leaks;
  };
  for (const Case& c : {Case{"keep", false}, Case{"lose", true}}) {
    SCOPED_TRACE(c.mode);
    testing::ToolSetup setup;
    setup.errors = testing::ToolErrors::WithOutput;
    // No room for the module in the static TLS, as when the GL driver's libraries have
    // taken it: its block goes on the heap.
    setup.env = std::vector<std::string>{"GLIBC_TUNABLES=glibc.rtld.optional_static_tls=0",
                                         "ASAN_OPTIONS=detect_leaks=1"};
    const testing::ToolRun run =
        testing::run_tool({tool->string(), module_beside_tests(), c.mode}, setup);
    const auto has = [&](const char* text) { return run.out.find(text) != std::string::npos; };
    EXPECT_TRUE(has("block at 16 past a page start")) << run.out;
    EXPECT_FALSE(has("Tracer caught")) << run.out;
    EXPECT_FALSE(has("LeakSanitizer has encountered a fatal error")) << run.out;
    // What only the thread-local block holds is reachable.
    EXPECT_FALSE(has("777 byte")) << run.out;
    EXPECT_EQ(has("Direct leak of 555 byte"), c.leaks) << run.out;
    if (c.leaks)
      EXPECT_NE(run.status, 0) << run.out;
    else
      EXPECT_EQ(run.status, 0) << run.out;
  }
}

}  // namespace
}  // namespace brevanto
