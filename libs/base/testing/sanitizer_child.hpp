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
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/test_in_child.hpp"

namespace brevanto::testing {

inline constexpr const char* kSanitizerChild = "BREVANTO_SANITIZER_CHILD";

// Whether this process is such a child.
inline bool in_sanitizer_child() { return std::getenv(kSanitizerChild) != nullptr; }

// Runs the current test in a child with `options` (name=value pairs joined by ':') added to
// ASAN_OPTIONS; records a failure unless the child ran it and it passed.
inline void run_in_sanitizer_child(const std::string& options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string merged = asan == nullptr || *asan == '\0' ? options : std::string(asan) + ":" + options;
  const auto child = test_in_child(current_test_name(), {"ASAN_OPTIONS=" + merged, std::string(kSanitizerChild) + "=1"});
  ASSERT_TRUE(child.has_value()) << "no test runs, or this executable's path cannot be read";
  const ToolRun run = run_tool(child->argv, {.errors = ToolErrors::WithOutput, .env = child->env});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
}

}  // namespace brevanto::testing
