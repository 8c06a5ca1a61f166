// The layouts of rows the interface logs a line a row (the menus', the document tabs', the
// ruler's unit menu's, a brush list's: logging::log_rows), read back from the logger's held
// lines by the tests of the code that writes them. The end-to-end sessions take a layout
// only once its end line "<what> rows: N" has come after all N rows; these tests check
// that the writers keep that promise.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/logging/logging.hpp"

namespace brevanto::interface::rows_log {

// Installs the process's logger with the rows' targets at debug level and nothing else
// below warnings, so that the held lines (at most logging::kMaxPending) are the rows'.
// False when a logger without them was installed before in this process: the suite
// (RowsLog) runs apart, in a process of its own (the interface's APART list). The lines
// earlier tests of the process left held are forgotten, so that the bound leaves room for
// the calling test's.
inline bool install_debug_logger() {
  ::setenv(logging::kFilterVariable,
           "warn,brevanto_ui::menus=debug,brevanto_ui::document_area=debug,brevanto_ui::rulers=debug,"
           "brevanto_ui::brushes=debug",
           1);
  logging::install();
  logging::AppLogger* l = logging::installed();
  if (l != nullptr) l->clear_pending();
  return l != nullptr && l->enabled(logging::Level::Debug, "brevanto_ui::menus") &&
         l->enabled(logging::Level::Debug, "brevanto_ui::document_area") &&
         l->enabled(logging::Level::Debug, "brevanto_ui::rulers") &&
         l->enabled(logging::Level::Debug, "brevanto_ui::brushes");
}

// The number of lines the logger holds now: a test reads the layouts logged after it.
inline std::size_t held() { return logging::installed()->pending_lines().size(); }

// The layouts of rows that `target` logged from held line `first` on, each its rows'
// messages in order. A row is a message beginning with `row` that is not an end line; the
// end line is "<what> rows: N". Each end line must come right after exactly N rows since
// the end line before it (or since `first`), and no row may be left without its end line
// at the end: each break of that is a failure of the calling test. None of the lines may
// have been dropped for the logger's bound on held lines.
inline std::vector<std::vector<std::string>> layouts(std::size_t first, std::string_view target, std::string_view row,
                                                     std::string_view what) {
  const std::vector<std::string> lines = logging::installed()->pending_lines();
  EXPECT_LT(lines.size(), logging::kMaxPending) << "the logger may have dropped lines";
  const std::string in = "] " + std::string(target) + ": ";
  const std::string end = std::string(what) + " rows: ";
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> layout;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find(in);
    if (at == std::string::npos) continue;
    std::string message = lines[i].substr(at + in.size());
    if (!message.empty() && message.back() == '\n') message.pop_back();
    if (message.starts_with(end)) {
      char* rest = nullptr;
      const unsigned long n = std::strtoul(message.c_str() + end.size(), &rest, 10);
      EXPECT_TRUE(rest != message.c_str() + end.size() && *rest == '\0') << "no row count: " << message;
      EXPECT_EQ(n, layout.size()) << "the end line " << message << " after " << layout.size() << " rows";
      out.push_back(std::move(layout));
      layout.clear();
    } else if (message.starts_with(row)) {
      layout.push_back(std::move(message));
    }
  }
  EXPECT_TRUE(layout.empty()) << layout.size() << " rows without their end line, the first: " << layout.front();
  return out;
}

}  // namespace brevanto::interface::rows_log
