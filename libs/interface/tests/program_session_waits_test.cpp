// The rule of the sessions' log waits (wait_on_program_log), against a stand-in program: a
// thread that appends lines to a log file as a program would, with or without the window's
// pass lines, and a count of its work. A program that keeps up fails a wait at its bound, a
// silent idle one too, and a starved one that still writes or works is waited for until
// its passes have come or, failing them, until the hang deadline, with no stretch by a
// factor of the bound.
#include "interface/tests/program_session.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace brevanto {
namespace program_session_test {

namespace {

// Appends `line` to `file` every `every` until it goes: the stand-in for a running program's
// log. Its clock is real on purpose: it plays a program that writes over time.
class LogWriter {
 public:
  LogWriter(fs::path file, std::string line, std::chrono::milliseconds every)
      : thread_([this, file = std::move(file), line = std::move(line), every] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            std::ofstream(file, std::ios::app) << line << '\n';
            // Woken at once when the writer goes, not at the end of a long interval.
            (void)stopped_.wait_for(lock, every, [this] { return stop_; });
          }
        }) {}
  ~LogWriter() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

struct Folder {
  testing::TempDir dir;
  fs::path logs = dir.path / "logs";
  fs::path file = logs / "brevanto.log";
  std::string text;
  Folder() {
    fs::create_directories(logs);
    std::ofstream(file) << "start\n";
  }
  const std::string& read() {
    text = read_file(file);
    return text;
  }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

constexpr double kBound = 1.5;

// The stand-in program runs throughout; its work shows only in its log.
bool running() { return true; }
std::uint64_t no_work() { return 0; }

}  // namespace

// Nothing written: the wait ends at its bound, false.
TEST(ProgramSessionWaits, ASilentProgramFailsAtTheBound) {
  Folder f;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); }, [] { return false; }, kBound, running, no_work));
  EXPECT_GE(seconds_since(t0), kBound);
}

// What a starved program was asked for comes this many bounds after the wait began: past
// any stretch of the bound by a small factor, long before the hang deadline.
constexpr double kLate = 5;

// A program that writes but draws no pass (starved, or busy in one long pass) is waited
// for past the bound: what it was asked for comes at five times the bound and the wait
// sees it.
TEST(ProgramSessionWaits, AProgramThatWritesWithoutDrawingIsWaitedForPastTheBound) {
  Folder f;
  const LogWriter writer(f.file, "DEBUG [main] brevanto_ui::dock: a layout line", std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                  [&] { return seconds_since(t0) >= kLate * kBound; }, kBound, running, no_work));
  EXPECT_GE(seconds_since(t0), kLate * kBound);
}

// A program that writes nothing but goes on working (CPU time, pages read in: a machine out
// of memory reads its code in again page by page) is waited for past the bound too.
TEST(ProgramSessionWaits, AProgramThatWorksWithoutWritingIsWaitedForPastTheBound) {
  Folder f;
  const auto t0 = std::chrono::steady_clock::now();
  const auto working = [&] { return std::uint64_t(seconds_since(t0) * 10); };  // on every tenth of a second
  EXPECT_TRUE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                  [&] { return seconds_since(t0) >= kLate * kBound; }, kBound, running, working));
  EXPECT_GE(seconds_since(t0), kLate * kBound);
}

// A starved program that draws a pass only every few seconds, and writes between them, has
// lost its input only once kPassesTaken passes have come: the wait fails then, on its
// passes, long past four times the bound and long before the hang deadline.
TEST(ProgramSessionWaits, AStarvedProgramIsGivenItsPassesHoweverLongPastTheBound) {
  Folder f;
  constexpr auto kPassEvery = std::chrono::seconds(4);
  const auto t0 = std::chrono::steady_clock::now();
  const LogWriter layout(f.file, "DEBUG [main] brevanto_ui::dock: a layout line", std::chrono::milliseconds(50));
  const LogWriter passes(f.file, "DEBUG [main] brevanto::redraw: pass 7: pointer none; drew 0 of 100 px", kPassEvery);
  EXPECT_FALSE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); }, [] { return false; },
                                   kBound, running, no_work));
  // The first pass may come before the wait begins: the third after it comes at the
  // earliest two intervals in.
  const double waited = seconds_since(t0);
  EXPECT_GE(waited, 2 * std::chrono::duration<double>(kPassEvery).count());
  EXPECT_LT(waited, kBound + kStarvedExtraSeconds) << "the wait ended at the hang deadline, not on the passes";
}

// A program that keeps drawing passes has had every chance to take its input: the wait
// fails at the bound although the program writes on (what was asked for would come at
// twice the bound, too late).
TEST(ProgramSessionWaits, AProgramThatKeepsDrawingFailsAtTheBound) {
  Folder f;
  const LogWriter writer(f.file, "DEBUG [main] brevanto::redraw: pass 7: pointer none; drew 0 of 100 px",
                         std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                   [&] { return seconds_since(t0) >= 2 * kBound; }, kBound, running, no_work));
  EXPECT_GE(seconds_since(t0), kBound);
}

// On the screen a pass counts once the screen has shown a frame after it: a program whose
// passes the X server has yet to show (a starved server) is waited for past the bound, and
// what it was asked for, which comes at twice the bound, is seen.
TEST(ProgramSessionWaits, PassesTheScreenHasNotShownAreWaitedForPastTheBound) {
  Folder f;
  const LogWriter writer(f.file, "DEBUG [main] brevanto::redraw: pass 7: pointer none; drew 0 of 100 px",
                         std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  const auto none_shown = [] { return std::optional<std::uint64_t>(0); };
  EXPECT_TRUE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                  [&] { return seconds_since(t0) >= 2 * kBound; }, kBound, running, no_work,
                                  kLookAgain, none_shown));
  EXPECT_GE(seconds_since(t0), 2 * kBound);
}

// Passes the screen has shown end a screen wait at its bound, as on the log.
TEST(ProgramSessionWaits, PassesTheScreenHasShownEndAScreenWaitAtTheBound) {
  Folder f;
  const LogWriter writer(f.file, "DEBUG [main] brevanto::redraw: pass 7: pointer none; drew 0 of 100 px",
                         std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  // A frame on the screen every tenth of a second.
  const auto shown = [&] { return std::optional<std::uint64_t>(std::uint64_t(seconds_since(t0) * 10)); };
  EXPECT_FALSE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                   [&] { return seconds_since(t0) >= 2 * kBound; }, kBound, running, no_work,
                                   kLookAgain, shown));
  EXPECT_GE(seconds_since(t0), kBound);
}

// A program that has ended is waited for no longer than the bound, whatever its log last
// gained.
TEST(ProgramSessionWaits, AnEndedProgramFailsAtTheBound) {
  Folder f;
  const LogWriter writer(f.file, "DEBUG [main] brevanto_ui::dock: a layout line", std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                   [&] { return seconds_since(t0) >= 2 * kBound; }, kBound, [] { return false; }, no_work));
  EXPECT_GE(seconds_since(t0), kBound);
}

// A condition that no log line announces (a picture, a file) is looked at again on its own
// clock: it holds from a moment on while the program writes nothing, and the wait sees it
// then, long before its bound. Looked at only when the log changes, it would be seen at
// the bound.
TEST(ProgramSessionWaits, AConditionNoLogLineAnnouncesIsLookedAtAgainOnItsOwn) {
  Folder f;
  constexpr double kLongBound = 60;
  std::atomic<bool> shown{false};
  std::thread show([&] {
    // The stand-in for a picture that shows a moment after the wait began.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shown = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); }, [&] { return shown.load(); },
                                  kLongBound, running, no_work, kLookAgain));
  EXPECT_LT(seconds_since(t0), kLongBound);
  show.join();
}

// A program that writes for ever without drawing is given up at the hang deadline, past
// its bound (here a deadline of a few seconds in place of kStarvedExtraSeconds).
TEST(ProgramSessionWaits, AStarvedWaitEndsAtTheHangDeadline) {
  Folder f;
  constexpr double kHang = 3;
  const LogWriter writer(f.file, "DEBUG [main] brevanto_ui::dock: a layout line", std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); }, [] { return false; },
                                   kBound, running, no_work, std::chrono::milliseconds(0), NoScreen{}, kHang));
  EXPECT_GE(seconds_since(t0), kBound + kHang);
}

// A wait that is itself kept from running (here held for twice the bound between two of
// its looks, as a machine that stalls every process at once holds it) does not read the
// time it could not watch as a silent program: a silent, idle program whose condition comes
// within a bound after the stall is seen, where the rule without it would fail at the first
// look after the stall.
TEST(ProgramSessionWaits, TimeTheWaitCouldNotWatchIsNotReadAsAHang) {
  Folder f;
  const auto t0 = std::chrono::steady_clock::now();
  bool stalled = false;
  const auto stalling_work = [&]() -> std::uint64_t {
    if (!stalled && seconds_since(t0) >= 0.5 * kBound) {
      stalled = true;
      std::this_thread::sleep_for(std::chrono::duration<double>(2 * kBound));
    }
    return 0;
  };
  EXPECT_TRUE(wait_on_program_log(f.logs, [&]() -> const std::string& { return f.read(); },
                                  [&] { return seconds_since(t0) >= 3 * kBound; }, kBound, running, stalling_work,
                                  kLookAgain));
  EXPECT_TRUE(stalled);
  EXPECT_GE(seconds_since(t0), 3 * kBound);
}

// A child process that spins on the one core `core` until it is killed, or that sleeps
// when `spin` is false; killed and reaped when it goes.
class Child {
 public:
  Child(bool spin, int core) {
    pid_ = ::fork();
    if (pid_ == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      (void)::sched_setaffinity(0, sizeof one, &one);
      volatile std::uint64_t n = 0;
      if (spin)
        for (;;) n = n + 1;
      for (;;) ::pause();
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The display server's work, as the sessions' waits count it, grows while the server is
// starved of a core (two processes spinning on one core each wait for it in turn) and stays
// as it is while the server sleeps with nothing to do: a program blocked on a starved
// server is behind, an idle server shows no progress of its own.
TEST(ProgramSessionWaits, AStarvedDisplayServerCountsAsProgressAndAnIdleOneDoesNot) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int core = 0;
  while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed)) ++core;
  ASSERT_LT(core, CPU_SETSIZE);
  const Child idle(false, core);
  const Child a(true, core), b(true, core);
  ASSERT_GT(idle.pid(), 0);
  ASSERT_GT(a.pid(), 0);
  ASSERT_GT(b.pid(), 0);
  // The idle child has reached its sleep once it has stopped in pause().
  Folder f;
  ASSERT_TRUE(wait_on_process(idle.pid(), f.logs, [&] { return process_state(idle.pid()) == 'S'; }, running, 30));
  const std::uint64_t idle_before = display_server_work(idle.pid());
  const std::uint64_t starved_before = display_server_work(a.pid());
  // Ends on the growth itself; the bound only keeps a machine without the kernel's
  // scheduler counts from waiting for ever.
  EXPECT_TRUE(wait_on_process(a.pid(), f.logs, [&] { return display_server_work(a.pid()) > starved_before + 50; },
                              running, 30))
      << "the spinning process waited " << display_server_work(a.pid()) - starved_before << " ms for its core";
  EXPECT_EQ(display_server_work(idle.pid()), idle_before);
  EXPECT_EQ(display_server_work(0), 0u);
}

}  // namespace program_session_test
}  // namespace brevanto
