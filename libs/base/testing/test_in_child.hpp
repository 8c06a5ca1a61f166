// One test of this test executable run in a child process, for a test that watches a process
// from outside (one it kills, one it starts with other settings): the child is this same
// executable with a filter naming only that test, in this process's environment without
// GoogleTest's own settings (GTEST_*: the shards, the output file, the filter), so that it
// runs its one test whole and writes nowhere the parent writes, and with the variables the
// caller gives, by which the child tells it is the child:
//
//   if (std::getenv("BREVANTO_…") != nullptr) … what the child does
//   const auto child = testing::test_in_child(testing::current_test_name(), {"BREVANTO_…=1"});
//   ASSERT_TRUE(child);
//   … child->argv started with child->env (run_tool, or spawn_bound_child)
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace brevanto::testing {

// The running test's name, "Suite.Name" as a filter names it; empty outside a test.
inline std::string current_test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::string()
                         : std::string(info->test_suite_name()) + "." + info->name();
}

struct TestInChild {
  std::vector<std::string> argv;  // this executable and its filter
  std::vector<std::string> env;   // NAME=value entries
};

// The child that runs `test` ("Suite.Name"), with `set` (NAME=value entries) in place of the
// variables of the same names; none when this executable's path cannot be read or `test` is
// empty.
inline std::optional<TestInChild> test_in_child(const std::string& test,
                                                const std::vector<std::string>& set = {}) {
  if (test.empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  TestInChild child;
  child.argv = {self.string(), "--gtest_filter=" + test};
  const auto given = [&set](std::string_view entry) {
    const std::size_t equals = entry.find('=');
    const std::string_view name =
        entry.substr(0, equals == std::string_view::npos ? entry.size() : equals + 1);
    for (const std::string& s : set)
      if (std::string_view(s).starts_with(name)) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("GTEST_") && !given(entry)) child.env.emplace_back(entry);
  }
  child.env.insert(child.env.end(), set.begin(), set.end());
  return child;
}

}  // namespace brevanto::testing
