/*
 * Records that pass the filter are formatted into one line, written to standard error and then
 * handed to the sink, which holds them until it is given a file descriptor. The sink has no lock
 * of its own, so AppLogger takes its mutex around every use of it. Formatting and the standard
 * error write happen outside that mutex, so two threads' lines can stand in a different order in
 * the two places. The free functions reach the logger through one atomic pointer, and records
 * logged before install() sets it are lost.
 */
#include "shell/logging/logging.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"
#include "engine/inspect/build_info.hpp"

namespace brevanto::logging {

namespace {

// Indexed by Level's numeric value, and parse_level casts an index back to a Level, so the order
// must match the enum.
constexpr std::string_view kLevelNames[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

bool blank_char(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank_char(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank_char(s.back())) s.remove_suffix(1);
  return s;
}

// Writes all of `data` to `fd`, repeating interrupted and partial writes; false on any
// other error or a write that wrote nothing.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Once set it is neither cleared nor deleted, so a loaded pointer stays usable for the rest of the
// process.
std::atomic<AppLogger*> g_logger{nullptr};

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    const std::string_view n = kLevelNames[i];
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k) {
      char c = name[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == n[k];
    }
    if (same) return static_cast<Level>(i);
  }
  return std::nullopt;
}

std::string_view level_name(Level l) { return kLevelNames[static_cast<int>(l)]; }

Level Filter::max_level() const {
  Level m = default_level;
  for (const Directive& d : directives) m = std::max(m, d.level);
  return m;
}

// The longest matching target wins, its '*' counted in the length, and of two equally long ones
// the later. "brevanto" matches "brevanto::logging" but not "brevantox", while "brevanto*" matches
// both. Without a match the default level decides.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* winner = nullptr;
  for (const Directive& d : directives) {
    const std::string_view t = d.target;
    bool matches;
    if (t.ends_with('*'))
      matches = target.starts_with(t.substr(0, t.size() - 1));
    else
      matches = target == t || (target.starts_with(t) && target.substr(t.size()).starts_with("::"));
    if (matches && (winner == nullptr || t.size() >= winner->target.size())) winner = &d;
  }
  return level <= (winner ? winner->level : default_level);
}

// With "warn,brevanto*=info" the first piece is a bare level and sets the default to Warn; the
// second adds a directive at Info. A bare word that is no level becomes a target at Trace. When
// several bare levels are given, the last one holds.
Filter parse_filter(std::string_view text) {
  Filter f;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = trimmed(text.substr(0, comma));
    if (!piece.empty()) {
      if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
        const std::string_view target = trimmed(piece.substr(0, eq));
        const auto level = parse_level(trimmed(piece.substr(eq + 1)));
        if (!target.empty() && level)
          f.directives.push_back({std::string(target), *level});
        else
          f.skipped.emplace_back(piece);
      } else if (const auto level = parse_level(piece)) {
        f.default_level = *level;
      } else {
        f.directives.push_back({std::string(piece), Level::Trace});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return f;
}

void Sink::append(std::string_view line) {
  if (stopped || fd < 0) return;
  std::uint64_t total = 0;
  // Saturating on overflow makes the sum count as over the limit instead of wrapping to a small
  // number.
  if (__builtin_add_overflow(written, line.size(), &total)) total = UINT64_MAX;
  // Declared out here because `line` may be pointed at it, and it must live until the write below.
  std::string notice;
  if (total > limit) {
    // The notice is written once, past the limit and uncounted. The descriptor stays open, so
    // later lines still come here from take() and are discarded instead of piling up in `pending`.
    stopped = true;
    notice = "log file reached " + std::to_string(limit) +
             " bytes; later records go to standard error only\n";
    line = notice;
  } else {
    written = total;
  }
  if (!write_all(fd, line)) {
    ::close(fd);
    fd = -1;
    stopped = true;
  }
}

// Without a file the earliest lines are kept and later ones are only counted, the count stopping
// at its maximum.
void Sink::take(std::string line) {
  if (fd >= 0) {
    append(line);
  } else if (pending.size() < kMaxPending) {
    pending.push_back(std::move(line));
  } else if (dropped != UINT64_MAX) {
    ++dropped;
  }
}

void Sink::open(int new_fd) {
  if (fd >= 0) ::close(fd);
  fd = new_fd;
  for (const std::string& line : pending) append(line);
  pending.clear();
  // The count follows the held lines because the dropped ones were logged after them.
  if (dropped != 0) {
    append(std::to_string(dropped) +
           " earlier log lines were dropped before the log file was opened\n");
    dropped = 0;
  }
}

std::string format_line(std::int64_t ms, Level level, std::string_view thread,
                        std::string_view target, std::string_view message) {
  // A time before 1970 is shown as the epoch, which also keeps the divisions below free of
  // negative values.
  if (ms < 0) ms = 0;
  const std::int64_t days = ms / 86'400'000;
  std::int64_t rest = ms % 86'400'000;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  // Years here start in March, so a leap day falls last. For 2000-02-29, days is 11016 and z is
  // 730484, giving era 4, doe 146096, yoe 399 and doy 365; then mp is 11, d 29, m 2, and y is 399
  // + 1600 + 1 = 2000.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3'600'000),
                static_cast<long long>(rest / 60'000 % 60), static_cast<long long>(rest / 1000 % 60),
                static_cast<long long>(rest % 1000));
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string lvl(level_name(level));
  // Pads "WARN" and "INFO" to five columns; no level name is longer, so nothing is cut.
  lvl.resize(5, ' ');
  std::string out = stamp;
  out += ' ';
  out += lvl;
  out += " [";
  out += thread;
  out += "] ";
  out += target;
  out += ": ";
  // A message is outside text as often as not (a file name, a library's error): a line
  // break inside it continues the record on an indented line, so it can never start a
  // line that reads as a record of its own; a carriage return is written as "\\r".
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r')
      out += "\\r";
    else if (c == '\n' && i + 1 < message.size())
      out += "\n    ";
    else
      out += c;
  }
  return out;
}

// Linux keeps at most 15 characters of a thread's name, so the program's name is cut to 15 before
// the two are compared. The main thread is the one whose thread id equals the process id.
std::string current_thread_name() {
  char name[32] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 && name[0] != '\0') {
    // An unnamed thread carries the program's name; only a set name counts.
    const bool main_thread = ::syscall(SYS_gettid) == ::getpid();
    if (!main_thread) return name;
    // The main thread's name is the program's own unless it was set.
    if (const char* prog = program_invocation_short_name;
        prog == nullptr || std::string_view(name) != std::string_view(prog).substr(0, 15))
      return name;
    return "main";
  }
  return ::syscall(SYS_gettid) == ::getpid() ? "main" : "?";
}

void AppLogger::log(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::string line = format_line(ms, level, current_thread_name(), target, message);
  line += '\n';
  // The result is ignored, so a closed or failing standard error does not keep the line from the
  // file.
  write_all(STDERR_FILENO, line);
  std::lock_guard lock(mutex_);
  sink_.take(std::move(line));
}

void AppLogger::open_log_file(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  const fs::path logs = data_dir / "logs";
  // Each failure returns before the sink is touched, so the lines it holds stay held, this warning
  // among them.
  auto fail = [&](const std::string& error) {
    log(Level::Warn, "brevanto", "no log file: " + logs.string() + ": " + error);
  };
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec) return fail(ec.message());
  // The older file moves first: rename replaces its target, so the other order would overwrite
  // brevanto.1.log before it had been moved on. A file that does not exist yet is no error.
  for (const auto& [from, to] : {std::pair{"brevanto.1.log", "brevanto.2.log"},
                                 std::pair{"brevanto.log", "brevanto.1.log"}}) {
    if (::rename((logs / from).c_str(), (logs / to).c_str()) != 0 && errno != ENOENT)
      return fail(std::error_code(errno, std::generic_category()).message());
  }
  const fs::path file = logs / "brevanto.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::error_code(errno, std::generic_category()).message());
  {
    // The lock ends with this block because log() below takes the same mutex, which is not
    // recursive.
    std::lock_guard lock(mutex_);
    sink_.open(fd);
  }
  log(Level::Info, "brevanto",
      "Brevanto " + build_info::long_version() + ", log file " + file.string());
}

std::vector<std::string> AppLogger::pending_lines() {
  std::lock_guard lock(mutex_);
  return sink_.pending;
}

void AppLogger::clear_pending() {
  std::lock_guard lock(mutex_);
  sink_.pending.clear();
  sink_.dropped = 0;
}

bool install() {
  std::string text(kDefaultFilter);
  if (const char* v = std::getenv(kFilterVariable)) {
    const std::string_view s = v;
    // Lossy decoding changes text that is not valid UTF-8, so the comparison fails and the default
    // filter stays; a blank value is ignored too.
    if (utf8::decode_lossy(s) == s && !trimmed(s).empty()) text = s;
  }
  static AppLogger* created = nullptr;
  if (created != nullptr || g_logger.load() != nullptr) return false;
  Filter filter = parse_filter(text);
  // Taken out before the filter moves into the logger, to be reported once that logger exists. The
  // reports pass the new filter like other records, so a default of "off" can silence them.
  const std::vector<std::string> skipped = std::move(filter.skipped);
  created = new AppLogger(std::move(filter));  // lives for the whole process
  g_logger.store(created);
  // A mistyped directive would otherwise leave its target's lines out without a word.
  for (const std::string& piece : skipped)
    created->log(Level::Error, "brevanto::logging",
                 std::string(kFilterVariable) + ": skipped \"" + piece +
                     "\": a directive is a level (error, warn, info, debug, trace), a target, or target=level");
  return true;
}

AppLogger* installed() { return g_logger.load(); }

void log(Level level, std::string_view target, std::string_view message) {
  if (AppLogger* l = g_logger.load()) l->log(level, target, message);
}

void log_rows(Level level, std::string_view target, std::string_view what, const std::vector<std::string>& rows) {
  AppLogger* l = g_logger.load();
  // Checked once up front: the level and target are the same for each row, so either the whole
  // layout is logged or none of it. An empty layout still gets its end line, with 0.
  if (l == nullptr || !l->enabled(level, target)) return;
  for (const std::string& row : rows) l->log(level, target, row);
  l->log(level, target, std::string(what) + " rows: " + std::to_string(rows.size()));
}

}  // namespace brevanto::logging
