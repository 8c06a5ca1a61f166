// Linked into every test executable: what the test helpers (libs/base/testing) ask of the
// running test without including GoogleTest in headers that benchmarks use too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

// The running test's name, "Suite.Test", or "(no test)" outside one (run_tool.hpp logs it
// with a rerun of an outside program).
extern "C" void brevanto_current_test_name(char* out, std::size_t size) {
  if (size == 0) return;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr)
    std::snprintf(out, size, "(no test)");
  else
    std::snprintf(out, size, "%s.%s", info->test_suite_name(), info->name());
}
