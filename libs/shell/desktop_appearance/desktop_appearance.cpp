/*
 * Asks command-line tools for the colour scheme and turns their text into an Appearance. `read`
 * tries the tools in order through a Runner and hands each successful output to the parser for
 * that tool; `read_now` supplies the real child process. A Watch repeats a Reader on its own
 * thread: the loop and the callers share one State, in which `value` and `asked` are atomics while
 * `first` and `stop` need the mutex. `current` never waits for a tool, it loads the stored value
 * and leaves a request that the loop picks up after its interval.
 */
#include "shell/desktop_appearance/desktop_appearance.hpp"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/thread.hpp"

namespace brevanto::shell::desktop_appearance {

namespace {

std::optional<Appearance> from_portal_value(unsigned long v) {
  // 0 no preference, 1 prefer dark, 2 prefer light; other values are not defined.
  if (v == 1) return Appearance::Dark;
  if (v == 0 || v == 2) return Appearance::Light;
  return std::nullopt;
}

// The cast matters: std::isspace is undefined for negative values, which a plain char above 0x7F
// can be.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The decimal number at the start of `s` (at most a few digits), or none.
std::optional<unsigned long> number_at(std::string_view s) {
  std::size_t n = 0;
  unsigned long v = 0;
  while (n < s.size() && n < 4 && std::isdigit(static_cast<unsigned char>(s[n])) != 0) {
    v = v * 10 + static_cast<unsigned long>(s[n] - '0');
    ++n;
  }
  // At most four digits are taken, so `v` stays within 9999 and cannot overflow. A fifth digit
  // rejects the number instead of cutting it: "12345" gives none, "1>>,)" gives 1.
  if (n == 0 || (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n])) != 0)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Appearance> parse_portal_reply(std::string_view out) {
  out = trimmed(out);
  // gdbus: the value in GVariant text form.
  if (const std::size_t at = out.find("uint32 "); at != std::string_view::npos) {
    // Seven is the length of "uint32 ", so "(<<uint32 1>>,)" leaves "1>>,)" for number_at, which
    // stops at the first bracket.
    const auto v = number_at(out.substr(at + 7));
    return v ? from_portal_value(*v) : std::nullopt;
  }
  // busctl: the type letters, then the value: "v v u 1" or "v u 1".
  if (!out.starts_with("v ")) return std::nullopt;
  // In "v v u 1" the last " u " is at index 3: "v v" before it must hold nothing but v and spaces,
  // and "1" after it is the value.
  const std::size_t u = out.rfind(" u ");
  if (u == std::string_view::npos) return std::nullopt;
  for (char c : out.substr(0, u))
    if (c != 'v' && c != ' ') return std::nullopt;
  const std::string_view value = out.substr(u + 3);
  const auto v = number_at(value);
  // The length comparison refuses anything besides the number itself, such as "1 2", and a leading
  // zero too: "01" has two characters, its value prints as one.
  if (!v || trimmed(value).size() != std::to_string(*v).size()) return std::nullopt;
  return from_portal_value(*v);
}

std::optional<Appearance> parse_gsettings_reply(std::string_view out) {
  out = trimmed(out);
  // gsettings prints strings in single quotes, so the quotes are part of the comparison.
  if (out == "'prefer-dark'") return Appearance::Dark;
  if (out == "'prefer-light'" || out == "'default'") return Appearance::Light;
  return std::nullopt;
}

bool session_bus_present() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ec;
  // With the error code a path that cannot be examined counts as no bus instead of throwing.
  return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

Appearance read(const Runner& run, bool session_bus) {
  // A tool that did not start, exited with an error or printed something unreadable gives none,
  // and the next one is tried.
  const auto answer = [&](const std::vector<std::string>& argv,
                          std::optional<Appearance> (*parse)(std::string_view)) -> std::optional<Appearance> {
    const child::Outcome o = run(argv);
    if (!o.started || o.status != 0) return std::nullopt;
    return parse(o.out);
  };
  if (session_bus) {
    if (auto a = answer({"gdbus", "call", "--session", "--timeout", "2", "--dest", "org.freedesktop.portal.Desktop",
                         "--object-path", "/org/freedesktop/portal/desktop", "--method",
                         "org.freedesktop.portal.Settings.Read", "org.freedesktop.appearance", "color-scheme"},
                        parse_portal_reply))
      return *a;
    if (auto a = answer({"busctl", "--user", "--timeout=2", "call", "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "Read", "ss",
                         "org.freedesktop.appearance", "color-scheme"},
                        parse_portal_reply))
      return *a;
  }
  if (auto a = answer({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, parse_gsettings_reply))
    return *a;
  return Appearance::Unknown;
}

Appearance read_now() {
  // A few lines of output at most; a child that writes more is stopped.
  const Runner run = [](const std::vector<std::string>& argv) {
    return child::run(argv, true, child::RunOptions{.stdin_file = std::nullopt, .max_output = 4096, .timeout = std::nullopt});
  };
  return read(run, session_bus_present());
}

// Owned jointly by the Watch and the thread's closure, so the loop never refers to the Watch
// itself.
struct Watch::State {
  Reader read;
  std::chrono::milliseconds interval{};
  std::function<void()> changed;
  std::atomic<std::uint8_t> value{static_cast<std::uint8_t>(Appearance::Unknown)};
  std::atomic<bool> asked{false};
  std::mutex m;
  std::condition_variable cv;
  bool first = false;  // guarded by m
  bool stop = false;   // guarded by m
  Thread thread;
};

namespace {

void watch_loop(Watch::State& s) {
  bool asked = true;  // the first reading is always made
  for (;;) {
    if (asked) {
      const Appearance a = s.read();
      // The exchange stores the new reading and yields the one before. The initial value is
      // Unknown, so a first reading of Dark counts as a change and a first Unknown does not.
      const auto before = s.value.exchange(static_cast<std::uint8_t>(a));
      {
        std::lock_guard lock(s.m);
        s.first = true;
      }
      s.cv.notify_all();
      // Called with the mutex free and the new value already stored, so the callback can call
      // `current` and gets the new reading.
      if (before != static_cast<std::uint8_t>(a) && s.changed) s.changed();
    }
    std::unique_lock lock(s.m);
    // True only once `stop` is set, even if that happened during the reading; a timeout goes on to
    // the next round.
    if (s.cv.wait_for(lock, s.interval, [&] { return s.stop; })) return;
    // Taking the request also clears it: many calls within one interval cost one reading, and none
    // leaves the loop idle for another interval.
    asked = s.asked.exchange(false);
  }
}

}  // namespace

std::shared_ptr<Watch> Watch::start(Reader read, std::chrono::milliseconds interval,
                                    std::function<void()> changed) {
  std::shared_ptr<Watch> w(new Watch());
  w->state_ = std::make_shared<State>();
  State& s = *w->state_;
  s.read = std::move(read);
  s.interval = interval;
  s.changed = std::move(changed);
  // The fields above must be filled before this, since the loop uses them at once.
  auto thread = spawn("brevanto-appear", 0, [state = w->state_] { watch_loop(*state); });
  if (thread) {
    s.thread = std::move(*thread);
  } else {
    // No other thread exists here, so `first` is set without the lock.
    s.value = static_cast<std::uint8_t>(s.read());
    s.first = true;
  }
  return w;
}

Watch::~Watch() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->m);
    // Set under the mutex, otherwise the loop could test `stop`, miss the notification and sleep
    // out its whole interval.
    state_->stop = true;
  }
  state_->cv.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

Appearance Watch::current() {
  state_->asked.store(true);
  return static_cast<Appearance>(state_->value.load());
}

bool Watch::wait_first(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->m);
  // On timeout this still returns the flag's state at that moment, so a limit of zero is a plain
  // check.
  return state_->cv.wait_for(lock, limit, [&] { return state_->first; });
}

}  // namespace brevanto::shell::desktop_appearance
