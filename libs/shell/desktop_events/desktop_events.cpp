/*
 * Carries quit signals out of the signal handler and keeps requests until the interface collects
 * them. The handler writes the signal number to a pipe; the watcher thread reads it, counts it and
 * calls `post`, with the OpenedQueue as the fallback. `install` claims the process-wide
 * descriptor, starts the watcher and only then sets the handlers. The destructor restores the
 * handlers before it stops the watcher and closes the pipe.
 */
#include "shell/desktop_events/desktop_events.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <utility>

#include "base/utf8.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::desktop_events {

namespace {

// The write end of the self-pipe while handlers are installed; -1 otherwise. The one
// process-wide value the handlers may read.
std::atomic<int> quit_pipe_write{-1};

// Byte 0 on the pipe stops the watcher; any other byte is a signal number.
constexpr unsigned char kStopWatcher = 0;

extern "C" void on_quit_signal(int sig) {
  // The handler can interrupt code that is about to read errno, so the write must not leave its
  // own value there.
  const int saved = errno;
  const int fd = quit_pipe_write.load(std::memory_order_relaxed);
  if (fd >= 0) {
    // The handled numbers 15, 1 and 2 fit in a byte and none is 0, so no signal looks like the
    // stop byte.
    const unsigned char b = static_cast<unsigned char>(sig);
    // A full pipe already holds enough quit requests; the byte is dropped.
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

}  // namespace

void OpenedQueue::push_open(std::vector<std::string> raw_paths) {
  std::lock_guard lock(mu_);
  queue_.push_back({false, std::move(raw_paths)});
}

void OpenedQueue::push_quit() {
  std::lock_guard lock(mu_);
  queue_.push_back({true, {}});
}

std::vector<OpenedEvent> OpenedQueue::take() {
  std::vector<OpenedEvent> out;
  {
    std::lock_guard lock(mu_);
    // The swap keeps the lock short; decoding the paths happens after it, without holding up
    // threads that push.
    out.swap(queue_);
  }
  for (OpenedEvent& e : out)
    for (std::string& p : e.paths) p = utf8::decode_lossy(p);
  return out;
}

bool post_quit_event() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  SDL_Event e{};
  e.type = SDL_QUIT;
  // SDL returns 1 only when the event was queued; one dropped by an event filter counts as not
  // posted, like an error.
  return SDL_PushEvent(&e) == 1;
}

void terminate_later() {
  if (!post_quit_event())
    logging::log(logging::Level::Warn, "brevanto::desktop_events",
                 "quit: the window's event queue is gone; not terminating");
}

struct QuitSignals::State {
  int read_fd = -1;
  int write_fd = -1;
  struct sigaction previous[std::size(kQuitSignals)] = {};
  std::atomic<std::size_t> received{0};
};

std::expected<std::unique_ptr<QuitSignals>, std::string> QuitSignals::install(
    std::shared_ptr<OpenedQueue> queue, std::function<bool()> post) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("quit signals: " + system_error_text(errno));
  // The handler must never block on a full pipe.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  std::unique_ptr<QuitSignals> self(new QuitSignals());
  self->state_ = std::make_shared<State>();
  State& st = *self->state_;
  st.read_fd = fds[0];
  st.write_fd = fds[1];
  int expected = -1;
  // The swap succeeds only from -1, so of two concurrent installs one gets the descriptor and the
  // other fails.
  if (!quit_pipe_write.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    self->state_.reset();  // nothing of this one to undo
    return std::unexpected(std::string("quit signals: already installed"));
  }
  auto thread = spawn("quit-signals", 0, [state = self->state_, queue = std::move(queue),
                                          post = std::move(post)] {
    for (;;) {
      unsigned char b = 0;
      const ssize_t n = ::read(state->read_fd, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == kStopWatcher) return;
      state->received.fetch_add(1);
      logging::log(logging::Level::Info, "brevanto::desktop_events",
                   "quit requested by signal " + std::to_string(int(b)));
      // An empty `post` or a refused one sends the quit to the queue, so the request is kept
      // either way.
      if (!post || !post()) queue->push_quit();
    }
  });
  if (!thread) {
    quit_pipe_write.store(-1);
    ::close(fds[0]);
    ::close(fds[1]);
    // Without a state the destructor returns at once and does not close these descriptors a second
    // time.
    self->state_.reset();
    return std::unexpected("quit signals: " + thread.error());
  }
  self->watcher_ = std::move(*thread);
  // SDL's own handlers would post a quit from inside the signal handler.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction sa = {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  // System calls that support it resume after the handler instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
    ::sigaction(kQuitSignals[i], &sa, &st.previous[i]);
  return self;
}

QuitSignals::~QuitSignals() {
  if (!state_) return;
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
    ::sigaction(kQuitSignals[i], &state_->previous[i], nullptr);
  quit_pipe_write.store(-1);
  const unsigned char stop = kStopWatcher;
  // The pipe keeps its order, so signals written earlier are handled before the watcher sees the
  // stop byte.
  while (::write(state_->write_fd, &stop, 1) < 0 && errno == EINTR) {
  }
  // The join comes before the closes because the watcher may still be reading from the descriptor.
  if (watcher_.joinable()) watcher_.join();
  ::close(state_->read_fd);
  ::close(state_->write_fd);
}

std::size_t QuitSignals::received() const { return state_ ? state_->received.load() : 0; }

}  // namespace brevanto::desktop_events
