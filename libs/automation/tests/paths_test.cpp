/*
 * Checks the rules that turn a caller's path into one relative to an optional root, in two ways. A
 * fixed table drives request_path and pins both the accepted result and the exact refusal text. A
 * pseudo-random run then feeds short strings to relative_path and examines the ones it accepts.
 * Both inputs are fixed, so a failure comes back with the same path.
 */
#include <gtest/gtest.h>

#include "automation/workspace/paths.hpp"

namespace brevanto::automation::workspace {
namespace {

// Every edge case of the path rules: a path, the root it is checked against (none for a
// relative check) and the result, a path beneath the root or "!" and the rule text.
TEST(AutomationPaths, EdgeCasesOfTheRules) {
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> root;
    std::string want;
  };
  const std::optional<std::filesystem::path> root = std::filesystem::path("/root");
  const std::optional<std::filesystem::path> none;
  // Relative paths are judged as written, so "a//b.png" and "a/./b" are refused, while below an
  // absolute root the same slips are dropped: "/root//x/./y" gives "x/y". The root has to match as
  // whole components and in the same case, which is why "/rootx/y" and "/Root/x" fail.
  const Case cases[] = {
      {"a/b.png", root, "a/b.png"},
      {"a//b.png", root, "!empty path components are not allowed"},
      {"a/", root, "!empty path components are not allowed"},
      {"./a", root, "!`.` path components are not allowed"},
      {"a/./b", root, "!`.` path components are not allowed"},
      {"a/../b", root, "!parent traversal is not allowed"},
      {"..", root, "!parent traversal is not allowed"},
      {"a\\b", root, "!alternate separators are not allowed; use `/`"},
      {"C:x", root, "!drive, device and stream prefixes are not allowed"},
      {"a:b", root, "!drive, device and stream prefixes are not allowed"},
      {"con", root, "!reserved device names are not allowed"},
      {"Con.txt", root, "!reserved device names are not allowed"},
      {"lpt9.log", root, "!reserved device names are not allowed"},
      {"x/CLOCK$.a", root, "!reserved device names are not allowed"},
      {"a/b.", root, "!path components ending in a dot or space are not allowed"},
      {"a /b", root, "!path components ending in a dot or space are not allowed"},
      {"COM0", root, "COM0"},
      {"COM10", root, "COM10"},
      {"", root, "!path is empty"},
      // The first offending component decides.
      {"a./..", root, "!path components ending in a dot or space are not allowed"},
      {"../a.", root, "!parent traversal is not allowed"},
      // Absolute paths under a root.
      {"/root/x/y", root, "x/y"},
      {"/root", root, "!path is empty"},
      {"/root/", root, "!path is empty"},
      {"/rootx/y", root, "!absolute paths must be inside the automation root"},
      {"/other/root/y", root, "!absolute paths must be inside the automation root"},
      {"/root//x/./y", root, "x/y"},
      {"/root/x/../y", root, "!parent traversal is not allowed"},
      {"/Root/x", root, "!absolute paths must be inside the automation root"},
      // Without a root.
      {"/root/x", none, "!absolute paths are not allowed"},
      {"a/../b", none, "!parent traversal is not allowed"},
      {"a/b", none, "a/b"},
  };
  for (const Case& c : cases) {
    auto got = request_path(c.path, c.root);
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(got.has_value()) << c.path;
      // The message quotes the path as it was passed in, not the remainder below the root: "/root"
      // gives "path is empty: `/root`".
      EXPECT_EQ(got.error().message(), "automation path rejected: " + c.want.substr(1) + ": `" + c.path + "`")
          << c.path;
      EXPECT_EQ(got.error().kind(), AutomationError::Kind::Rejected);
    } else {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.path;
    }
  }
}

// The fuzz entry's contract over many generated paths: a path that passes has no ".."
// component, no empty one, no backslash and does not start with "/".
TEST(AutomationPaths, WhatPassesNeverClimbs) {
  // Few characters, each with a meaning to the rules, make separators, dots and the reserved name
  // CON turn up often in short strings.
  const char alphabet[] = {'a', '.', '/', '\\', ':', ' ', 'C', 'O', 'N', '$'};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    std::string p;
    const int n = static_cast<int>(state % 9);
    for (int k = 0; k < n; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      p += alphabet[(state >> 33) % sizeof alphabet];
    }
    // Needed for the empty string: with n == 0 the inner loop leaves state alone, and without this
    // step each later round would draw length 0 again.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    auto got = relative_path(p);
    if (!got) continue;
    EXPECT_FALSE(p.starts_with("/")) << p;
    EXPECT_EQ(p.find('\\'), std::string::npos) << p;
    EXPECT_EQ(p.find("//"), std::string::npos) << p;
    // The four tests cover ".." as the whole path, first, last and in the middle. A plain search
    // for ".." would also hit a name such as "a..b".
    EXPECT_FALSE(p == ".." || p.starts_with("../") || p.ends_with("/..") || p.find("/../") != std::string::npos) << p;
  }
}

}  // namespace
}  // namespace brevanto::automation::workspace
