// test_in_child: the child runs the one test named, in this process's environment less
// GoogleTest's own settings, with the given variables in place of those of the same names.
#include "base/testing/test_in_child.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {
namespace {

TEST(TestInChild, TheChildRunsTheNamedTestInThisEnvironmentLessGoogleTestsSettings) {
  EXPECT_EQ(testing::current_test_name(),
            "TestInChild.TheChildRunsTheNamedTestInThisEnvironmentLessGoogleTestsSettings");
  ASSERT_EQ(::setenv("GTEST_BREVANTO_PROBE", "1", 1), 0);
  ASSERT_EQ(::setenv("BREVANTO_CHILD_PROBE", "parent's", 1), 0);
  const auto child = testing::test_in_child(
      "Suite.Name", {"BREVANTO_CHILD_PROBE=child's", "BREVANTO_CHILD_MARK=1"});
  std::vector<std::string> parent;
  for (char** e = environ; *e != nullptr; ++e) parent.emplace_back(*e);
  ::unsetenv("GTEST_BREVANTO_PROBE");
  ::unsetenv("BREVANTO_CHILD_PROBE");
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->argv,
            (std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string(),
                                      "--gtest_filter=Suite.Name"}));
  const auto count = [&](std::string_view entry) {
    return std::count(child->env.begin(), child->env.end(), entry);
  };
  EXPECT_EQ(count("BREVANTO_CHILD_PROBE=child's"), 1);
  EXPECT_EQ(count("BREVANTO_CHILD_PROBE=parent's"), 0);
  EXPECT_EQ(count("BREVANTO_CHILD_MARK=1"), 1);
  for (const std::string& e : child->env) EXPECT_FALSE(e.starts_with("GTEST_")) << e;
  // Every other variable of the parent's, each once.
  std::size_t kept = 0;
  for (const std::string& e : parent) {
    if (e.starts_with("GTEST_") || e.starts_with("BREVANTO_CHILD_PROBE=")) continue;
    EXPECT_EQ(count(e), 1) << e;
    ++kept;
  }
  EXPECT_EQ(child->env.size(), kept + 2);
  EXPECT_FALSE(testing::test_in_child("").has_value());
}

}  // namespace
}  // namespace brevanto
