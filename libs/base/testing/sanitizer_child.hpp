// A test that needs the sanitizer's allocator set otherwise than its executable sets it (a
// larger cap on one allocation, no quarantine of freed memory) runs again in a child process
// of the same test executable with those options added to ASAN_OPTIONS, which take effect
// over the executable's own defaults:
//
//   if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
//     testing::run_in_sanitizer_child("quarantine_size_mb=0");
//     return;
//   }
//   … the test's body, run by the child (and by the plain build itself)
//
// The child runs that one test (its own name as the filter, no sharding), and the calling
// test fails with the child's output unless the child passed it. The child is ours: it is
// never run again.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/run_tool.hpp"

extern char** environ;

namespace brevanto::testing {

inline constexpr const char* kSanitizerChild = "BREVANTO_SANITIZER_CHILD";

// Whether this process is such a child.
inline bool in_sanitizer_child() { return std::getenv(kSanitizerChild) != nullptr; }

// Runs the current test in a child with `options` (name=value pairs joined by ':') added to
// ASAN_OPTIONS; records a failure unless the child ran it and it passed.
inline void run_in_sanitizer_child(const std::string& options) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::vector<std::string> env;
  std::string asan;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The shards' and the output's settings are the parent's: the child runs its one test.
    if (entry.starts_with("GTEST_")) continue;
    if (entry.starts_with("ASAN_OPTIONS=")) {
      asan = entry.substr(13);
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("ASAN_OPTIONS=" + (asan.empty() ? options : asan + ":" + options));
  env.push_back(std::string(kSanitizerChild) + "=1");
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  const ToolRun child = run_tool({self.string(), "--gtest_filter=" + name}, {.errors = ToolErrors::WithOutput, .env = env});
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
}

}  // namespace brevanto::testing
