// The logger's held lines as the tests that read them see them. Until a log file opens the
// process's logger holds at most logging::kMaxPending lines and drops every line after
// those, so a test that runs after others in one process (the whole test program in one
// process, or a filter that puts a suite that logs a lot first) would find its own lines
// dropped. Each such test starts with `start()`, which forgets what earlier tests left held,
// and reads through `lines()`, which fails the test when the bound was reached (a line of
// its own may then be missing).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/logging/logging.hpp"

namespace brevanto::interface::held_log {

// Installs the process's logger (the first install wins; a later one keeps it) and forgets
// the lines it holds. False when there is no logger.
[[nodiscard]] inline bool start() {
  logging::install();
  logging::AppLogger* l = logging::installed();
  if (l == nullptr) return false;
  l->clear_pending();
  return true;
}

// The lines held since `start()`; a failure of the calling test if any may have been dropped.
inline std::vector<std::string> lines() {
  std::vector<std::string> held = logging::installed()->pending_lines();
  EXPECT_LT(held.size(), logging::kMaxPending) << "the logger may have dropped lines";
  return held;
}

// How many of the lines held since `start()` contain `needle`.
inline int count(std::string_view needle) {
  int found = 0;
  for (const std::string& line : lines()) found += line.find(needle) != std::string::npos;
  return found;
}

}  // namespace brevanto::interface::held_log
