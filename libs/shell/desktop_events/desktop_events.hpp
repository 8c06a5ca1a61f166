// The desktop's requests to the running program and the program's own request to end.
//
// On this desktop a request to open files is the command line (and the desktop file's
// %F): a second launch is a second process. A request to quit is a signal: SIGTERM,
// SIGHUP and SIGINT. Their handlers only write one byte to a pipe (async-signal-safe);
// a watcher thread reads it and posts the window shell's quit event (SDL_QUIT), so a
// signal quits the way closing the window does, through the interface's guards on
// closing. A quit that cannot be posted yet (no event queue before the window exists)
// waits in the opened-document queue, which the interface collects once per frame.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread.hpp"

namespace brevanto::desktop_events {

// One request: open these paths, or quit (no paths).
struct OpenedEvent {
  bool quit = false;
  std::vector<std::string> paths;
  bool operator==(const OpenedEvent&) const = default;
};

// Requests received and not yet collected; shared by whoever receives them and the
// collecting function, safe from any thread.
class OpenedQueue {
 public:
  // Paths as the system gave their bytes.
  void push_open(std::vector<std::string> raw_paths);
  void push_quit();
  // Every queued request at once, oldest first; each path with every ill-formed UTF-8
  // sequence replaced by U+FFFD.
  std::vector<OpenedEvent> take();

 private:
  std::mutex mu_;
  std::vector<OpenedEvent> queue_;
};

// Posts one quit event to the window shell's event queue; false when there is no queue
// (before the window shell started its events, or after it ended).
bool post_quit_event();

// The program's own quit, once the interface has allowed it: posts one quit event and
// returns at once. Each call posts one.
void terminate_later();

// The signals handled.
inline constexpr int kQuitSignals[] = {15 /*SIGTERM*/, 1 /*SIGHUP*/, 2 /*SIGINT*/};

class QuitSignals {
 public:
  // Installs the handlers (the window shell's own are turned off) and starts the watcher
  // thread "quit-signals". `post` posts the quit (post_quit_event in the program); when it
  // answers false the quit goes into `queue`. One instance per process at a time.
  static std::expected<std::unique_ptr<QuitSignals>, std::string> install(
      std::shared_ptr<OpenedQueue> queue, std::function<bool()> post = post_quit_event);
  // Restores the previous handlers and stops the watcher.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Quit signals seen so far.
  std::size_t received() const;

 private:
  QuitSignals() = default;
  struct State;
  std::shared_ptr<State> state_;
  Thread watcher_;
};

}  // namespace brevanto::desktop_events
