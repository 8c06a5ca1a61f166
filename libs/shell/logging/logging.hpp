// The process's logger: records with a level and a target pass a filter of directives and
// become one line each, written to standard error and to brevanto.log in the data folder's
// logs folder. Lines logged before the file opens wait in memory (at most 512) and open
// the file; each start shifts the two older logs to brevanto.1.log and brevanto.2.log; a
// run writes at most 16 MiB to its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::logging {

// Filter values in increasing verbosity; records are Error..Trace.
enum class Level : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };
std::optional<Level> parse_level(std::string_view name);  // case-insensitive
std::string_view level_name(Level l);                      // "ERROR" … "TRACE"

// The environment variable holding the directives.
inline constexpr const char* kFilterVariable = "BREVANTO_LOG";
inline constexpr std::string_view kDefaultFilter = "warn,brevanto*=info";
inline constexpr std::size_t kMaxPending = 512;
inline constexpr std::uint64_t kByteLimit = 16u * 1024 * 1024;

struct Directive {
  std::string target;  // ending in '*': a prefix pattern
  Level level = Level::Trace;
  bool operator==(const Directive&) const = default;
};

struct Filter {
  Level default_level = Level::Error;
  std::vector<Directive> directives;
  // The pieces of the text that did not parse (an empty target, a level no level has), as
  // written: the logger names them at its start.
  std::vector<std::string> skipped;
  // The highest of the default and every directive's level.
  Level max_level() const;
  bool enabled(Level level, std::string_view target) const;
};

// Reads a directive text; pieces that do not parse are skipped, and kept in `skipped`.
Filter parse_filter(std::string_view text);

// The file side of the logger. All members are used under the logger's mutex.
struct Sink {
  std::vector<std::string> pending;
  std::uint64_t dropped = 0;
  std::uint64_t written = 0;
  std::uint64_t limit = kByteLimit;
  int fd = -1;
  bool stopped = false;

  // Writes one line to the open file under the byte limit.
  void append(std::string_view line);
  // Holds or writes one line as the state asks.
  void take(std::string line);
  // Takes an open file and writes what was held.
  void open(int new_fd);
};

class AppLogger {
 public:
  explicit AppLogger(Filter filter) : filter_(std::move(filter)) {}
  bool enabled(Level level, std::string_view target) const {
    return filter_.enabled(level, target);
  }
  void log(Level level, std::string_view target, std::string_view message);
  // Creates the logs folder in `data_dir`, shifts older logs, opens brevanto.log and writes
  // the held lines; logs the file's path, or why there is none.
  void open_log_file(const std::filesystem::path& data_dir);
  const Filter& filter() const { return filter_; }
  // For tests: the lines still held in memory and the dropped count.
  std::vector<std::string> pending_lines();
  // For tests: forgets the lines held in memory and the count of those dropped beyond
  // kMaxPending, so that a test run after others in one process holds room for the lines
  // it causes and reads only those. Nothing changes once a log file is open.
  void clear_pending();

 private:
  Filter filter_;
  std::mutex mutex_;
  Sink sink_;
};

// One record line without its newline ending: timestamp, level in five columns, thread
// name in brackets, target, message (one trailing newline removed).
std::string format_line(std::int64_t unix_millis, Level level, std::string_view thread,
                        std::string_view target, std::string_view message);
// The current thread's name, "main" for the unnamed main thread, "?" for other unnamed ones.
std::string current_thread_name();

// Installs the process's logger from the filter variable; false when one was installed
// before (the new one is then not used).
bool install();
// The installed logger, or null.
AppLogger* installed();
// Logs through the installed logger; nothing without one.
void log(Level level, std::string_view target, std::string_view message);

// Logs a layout of rows (a menu's rows, the document tabs): each row a line of its own, then
// the line "<what> rows: N", N the number of rows, which ends the layout. A reader of the
// log that wakes while the rows are being written finds no end line yet, or one whose count
// the rows after an earlier end line do not reach, so it takes a layout only once it is
// whole and never reads its first rows as all of them.
void log_rows(Level level, std::string_view target, std::string_view what, const std::vector<std::string>& rows);

}  // namespace brevanto::logging
