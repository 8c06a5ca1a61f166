/*
 * Follows a log record along its path: a filter text decides whether it passes, a formatter turns
 * it into a line, the logger holds lines until a log file is opened, and a sink writes them up to
 * a byte limit. The crash hook sends an uncaught exception down the same path. Tests that install
 * the process-wide logger do it in the child process of a death test, so the others can work with
 * loggers of their own.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/testing/temp_dir.hpp"
#include "shell/logging/crash_guard.hpp"
#include "shell/logging/logging.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto {
namespace logging_test {

using logging::Level;
namespace fs = std::filesystem;

TEST(LogFilter, DirectivesDecideWhichRecordsPass) {
  struct Case {
    std::string filter;
    Level level;
    std::string target;
    bool passes;
  };
  // Among matching directives the longest target wins, so "brevanto::gpu*=debug" beats
  // "brevanto*=info" for brevanto::gpu_startup. Without a star a target matches itself and what
  // follows it after "::", so brevanto::ui covers brevanto::ui::x but not brevanto::ui_state. A
  // bare word that is no level is a target at Trace, and the default for all other targets stays
  // at error.
  const Case cases[] = {
      {"warn,brevanto*=info", Level::Info, "brevanto", true},
      {"warn,brevanto*=info", Level::Info, "brevanto_engine::jobs", true},
      {"warn,brevanto*=info", Level::Debug, "brevanto::ui_state", false},
      {"warn,brevanto*=info", Level::Info, "sdl", false},
      {"warn,brevanto*=info", Level::Warn, "sdl", true},
      {"debug", Level::Debug, "anything", true},
      {"debug", Level::Trace, "anything", false},
      {"brevanto::ui_state=trace,warn", Level::Trace, "brevanto::ui_state", true},
      {"brevanto::ui_state=trace,warn", Level::Info, "brevanto::gpu_startup", false},
      {"brevanto::ui_state=trace,warn", Level::Warn, "brevanto::gpu_startup", true},
      {"foo", Level::Trace, "foo::bar", true},
      {"foo", Level::Warn, "bar", false},  // the default stays error
      {"=info,foo=,foo=loud", Level::Warn, "foo", false},
      {"brevanto*=info,brevanto::gpu*=debug", Level::Debug, "brevanto::gpu_startup", true},
      {"brevanto*=info,brevanto::gpu*=debug", Level::Debug, "brevanto::ui_state", false},
      {"brevanto::ui=debug", Level::Debug, "brevanto::ui_state", false},
      {"brevanto::ui*=debug", Level::Debug, "brevanto::ui_state", true},
      {"brevanto::ui=debug", Level::Debug, "brevanto::ui::x", true},
      {"*=trace", Level::Trace, "x", true},
      {" INFO , Warn ", Level::Info, "x", false},  // a later bare level wins
      {"a=info,a=error", Level::Info, "a", false},  // equal length: the later one
  };
  for (const Case& c : cases) {
    const logging::Filter f = logging::parse_filter(c.filter);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes) << c.filter << " / " << c.target;
  }
  // The most verbose level over the default and the directives: warn and info give Info.
  EXPECT_EQ(logging::parse_filter("warn,brevanto*=info").max_level(), Level::Info);
  EXPECT_EQ(logging::parse_filter("foo").directives,
            (std::vector<logging::Directive>{{"foo", Level::Trace}}));
}

// The pieces that do not parse are skipped, kept as written, and named at the logger's start
// (at error level, which every filter lets through), so that a mistyped level is not
// silently a target's lines left out.
TEST(LogFilter, PiecesThatDoNotParseAreSkippedAndNamedAtTheStart) {
  // White space around a piece is trimmed before it is judged, so the skipped
  // "brevanto::redraw=loud" is named without its blanks.
  const logging::Filter f = logging::parse_filter("info, brevanto::redraw=loud ,=debug,foo=,bar=trace");
  EXPECT_EQ(f.skipped, (std::vector<std::string>{"brevanto::redraw=loud", "=debug", "foo="}));
  EXPECT_EQ(f.directives, (std::vector<logging::Directive>{{"bar", Level::Trace}}));
  EXPECT_EQ(f.default_level, Level::Info);
  // A bare "foo" is a valid target and not a mistyped level, so it is not reported.
  EXPECT_TRUE(logging::parse_filter("warn,brevanto*=info,foo").skipped.empty());
  // The statement runs in a child process, so neither the variable nor the installed logger
  // reaches the later tests. The pattern is matched against the child's standard error.
  EXPECT_EXIT(
      {
        ::setenv(logging::kFilterVariable, "warn,brevanto::redraw=loud", 1);
        logging::install();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "ERROR \\[main\\] brevanto::logging: BREVANTO_LOG: skipped \"brevanto::redraw=loud\": a directive is a level");
}

TEST(LogLine, FormatsTimestampLevelThreadTargetMessage) {
  // 2026-12-15T22:25:03.041Z, counted independently with timegm.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 22;
  tm.tm_min = 25;
  tm.tm_sec = 3;
  // timegm takes the fields as UTC, so the machine's time zone cannot shift the expected text. The
  // added 41 becomes the ".041".
  const std::int64_t ms = static_cast<std::int64_t>(timegm(&tm)) * 1000 + 41;
  EXPECT_EQ(logging::format_line(ms, Level::Warn, "main", "brevanto::app_icon", "app icon: bad"),
            "2026-12-15T22:25:03.041Z WARN  [main] brevanto::app_icon: app icon: bad");
  // A time before 1970 is shown as the epoch itself, and the line break that ends a message is
  // dropped.
  EXPECT_EQ(logging::format_line(-5, Level::Info, "?", "t", "done\n"),
            "1970-01-01T00:00:00.000Z INFO  [?] t: done");
  // Only one closing line break goes: "m\n\n" keeps its first. The date is a leap day, in a
  // century year that has one.
  EXPECT_EQ(logging::format_line(951782400000, Level::Error, "x", "t", "m\n\n"),  // 2000-02-29
            "2000-02-29T00:00:00.000Z ERROR [x] t: m\n");
  // A file name with a line break cannot forge a record of its own.
  EXPECT_EQ(logging::format_line(0, Level::Info, "main", "t",
                                 "opened a\n1970-01-01T00:00:00.000Z ERROR [main] x: forged\rb"),
            "1970-01-01T00:00:00.000Z INFO  [main] t: opened a\n    "
            "1970-01-01T00:00:00.000Z ERROR [main] x: forged\\rb");
}

TEST(LogFile, HeldLinesDroppedCountRotationAndLimit) {
  testing::TempDir dir;
  fs::create_directories(dir.path / "logs");
  // Opening the log file moves each of these up one number: "newest" ends in brevanto.1.log,
  // "older" in brevanto.2.log, and "oldest" is gone.
  std::ofstream(dir.path / "logs" / "brevanto.log") << "newest\n";
  std::ofstream(dir.path / "logs" / "brevanto.1.log") << "older\n";
  std::ofstream(dir.path / "logs" / "brevanto.2.log") << "oldest\n";

  // Standard error is sent to /dev/null while this logger writes.
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDERR_FILENO);
  logging::AppLogger logger(logging::parse_filter("warn,brevanto*=info"));
  for (int i = 0; i < 600; ++i) logger.log(Level::Info, "brevanto", "line " + std::to_string(i));
  // Refused by the filter, so it must not count as a dropped line; otherwise the notice below
  // would say 89.
  logger.log(Level::Debug, "brevanto", "filtered out");
  logger.open_log_file(dir.path);
  logger.log(Level::Warn, "other", "after\n");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(null);

  EXPECT_EQ(testing::read_file_bytes(dir.path / "logs" / "brevanto.1.log"), "newest\n");
  EXPECT_EQ(testing::read_file_bytes(dir.path / "logs" / "brevanto.2.log"), "older\n");
  const std::string log = testing::read_file_bytes(dir.path / "logs" / "brevanto.log");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t nl = log.find('\n', at);
    // A line without its closing break, even the last, fails here instead of being skipped.
    ASSERT_NE(nl, std::string::npos);
    lines.push_back(log.substr(at, nl - at));
    at = nl + 1;
  }
  // 512 held lines, then the notice of dropped lines, the logger's own opening line and "after".
  ASSERT_EQ(lines.size(), 512u + 3u);
  EXPECT_TRUE(lines[0].ends_with("INFO  [main] brevanto: line 0"));
  EXPECT_TRUE(lines[511].ends_with("brevanto: line 511"));
  EXPECT_EQ(lines[512], "88 earlier log lines were dropped before the log file was opened");
  EXPECT_NE(lines[513].find("brevanto: Brevanto "), std::string::npos);
  EXPECT_NE(lines[513].find(", log file " + (dir.path / "logs" / "brevanto.log").string()),
            std::string::npos);
  EXPECT_TRUE(lines[514].ends_with("WARN  [main] other: after"));

  // The byte limit: the line that would pass it is replaced by the notice, then nothing.
  logging::Sink sink;
  sink.limit = 10;
  const fs::path small = dir.path / "small.log";
  sink.open(::open(small.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  sink.append("12345\n");
  sink.append("678901\n");
  // Only 6 bytes of records were written, so these 2 would still fit under 10. They are left out
  // because the sink has stopped for good.
  sink.append("x\n");
  EXPECT_TRUE(sink.stopped);
  EXPECT_EQ(testing::read_file_bytes(small), "12345\nlog file reached 10 bytes; later records go to standard error only\n");
  ::close(sink.fd);
}

// Held lines cleared: a logger whose held lines reached the bound holds the next lines
// again, and a log file opened later carries only those, with no dropped-lines notice.
TEST(LogFile, ClearedHeldLinesMakeRoomForTheNextOnes) {
  testing::TempDir dir;
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDERR_FILENO);
  logging::AppLogger logger(logging::parse_filter("info"));
  // Goes past the bound on purpose, so that clear_pending has a count of dropped lines to forget
  // as well as the lines.
  for (std::size_t i = 0; i < logging::kMaxPending + 5; ++i) logger.log(Level::Info, "brevanto", "early " + std::to_string(i));
  logger.log(Level::Info, "brevanto", "beyond the bound");
  EXPECT_EQ(logger.pending_lines().size(), logging::kMaxPending);
  logger.clear_pending();
  EXPECT_TRUE(logger.pending_lines().empty());
  logger.log(Level::Info, "brevanto", "after");
  const std::vector<std::string> held = logger.pending_lines();
  ASSERT_EQ(held.size(), 1u);
  // Held lines already carry their line break, unlike the result of format_line.
  EXPECT_TRUE(held[0].ends_with("INFO  [main] brevanto: after\n")) << held[0];
  logger.open_log_file(dir.path);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(null);
  const std::string log = testing::read_file_bytes(dir.path / "logs" / "brevanto.log");
  EXPECT_NE(log.find("brevanto: after\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("early "), std::string::npos) << log;
  EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
}

TEST(LogFile, AFolderThatCannotBeMadeLeavesLinesHeld) {
  testing::TempDir dir;
  // A plain file where a folder is needed makes the creation fail whatever rights the tests run
  // with.
  std::ofstream(dir.path / "file") << "x";
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDERR_FILENO);
  logging::AppLogger logger(logging::parse_filter("info"));
  logger.open_log_file(dir.path / "file");  // "file/logs" cannot be created
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(null);
  const auto held = logger.pending_lines();
  // The one held line is the logger's own warning. With no file to write to, it stays in memory
  // like any other line.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_NE(held[0].find("WARN  [main] brevanto: no log file: " + (dir.path / "file" / "logs").string() + ": "),
            std::string::npos)
      << held[0];
}

// The exception is thrown here and not in escape_noexcept itself, where a compiler may warn that
// the throw always terminates.
[[noreturn]] void throw_range_error() { throw std::runtime_error("tile index out of range"); }
// An exception that leaves a function that must not throw: the way into std::terminate.
void escape_noexcept() noexcept { throw_range_error(); }

// Runs only in a death test's child, as it ends the process. The filter variable must be set
// before install, and the hook and the log file must be in place before the exception escapes, or
// the file would lack the record.
void panic_with_log(const fs::path& data) {
  ::setenv(logging::kFilterVariable, "warn,brevanto*=info", 1);
  logging::install();
  crash_guard::install_hook();
  logging::installed()->open_log_file(data);
  escape_noexcept();
}

TEST(CrashGuard, PanicIsLoggedToTheFileThenReportedAndAborts) {
  testing::TempDir dir;
  // The record comes before the C++ library's own terminate message, so the hook must log first
  // and then let the usual abort go on. The type is matched loosely because its name may be
  // printed in mangled form.
  EXPECT_EXIT(panic_with_log(dir.path), ::testing::KilledBySignal(SIGABRT),
              "ERROR \\[main\\] brevanto::crash_guard: Brevanto internal error: uncaught "
              "exception of type .*runtime_error.*: tile index out of range\n"
              "terminate called after throwing an instance of 'std::runtime_error'");
  // The log file outlives the child, so the parent can read what was written before the abort.
  const std::string log = testing::read_file_bytes(dir.path / "logs" / "brevanto.log");
  EXPECT_NE(log.find("brevanto::crash_guard: Brevanto internal error: uncaught exception"),
            std::string::npos)
      << log;
}

}  // namespace logging_test
}  // namespace brevanto
