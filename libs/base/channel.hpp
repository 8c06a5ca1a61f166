// An unbounded multi-producer, single-consumer channel.
//
// The receiver polls with try_recv, which tells a value, "empty" (senders still exist)
// and "sender gone" (every sender dropped and the queue drained) apart; recv blocks, and
// recv_for blocks at most a given time and recv_until at most until an instant of the
// steady clock (Empty when it runs out).
// Values sent before the last sender went away are still delivered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace brevanto {

enum class RecvError { Empty, Disconnected };
inline const char* message(RecvError e) {
  return e == RecvError::Empty ? "empty" : "sender gone";
}

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    if (s_) {
      std::lock_guard l(s_->mu);
      ++s_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T v) {
    if (!s_) return false;
    {
      std::lock_guard l(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(v));
    }
    s_->cv.notify_one();
    return true;
  }
  void reset() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard l(s_->mu);
      last = --s_->senders == 0;
    }
    if (last) s_->cv.notify_all();
    s_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // Queued values (which can be whole documents) are destroyed after the lock is
  // released, so that their destructors neither run under it nor block the senders.
  ~Receiver() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard l(s_->mu);
      s_->receiver_alive = false;
      dropped.swap(s_->queue);
    }
  }

  // A value, or Empty / Disconnected without waiting.
  std::variant<T, RecvError> try_recv() {
    std::lock_guard l(s_->mu);
    return pop_locked();
  }
  // Waits for a value; Disconnected once every sender is gone and the queue is empty.
  std::variant<T, RecvError> recv() {
    std::unique_lock l(s_->mu);
    s_->cv.wait(l, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop_locked();
  }
  // Waits at most `timeout` for a value; Empty when the time ran out first.
  template <class Rep, class Period>
  std::variant<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock l(s_->mu);
    s_->cv.wait_for(l, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop_locked();
  }
  // Waits at most until `deadline` (no wait when it has passed); Empty when it ran out.
  std::variant<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock l(s_->mu);
    s_->cv.wait_until(l, deadline, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop_locked();
  }

 private:
  std::variant<T, RecvError> pop_locked() {
    if (!s_->queue.empty()) {
      T v = std::move(s_->queue.front());
      s_->queue.pop_front();
      return v;
    }
    return s_->senders == 0 ? RecvError::Disconnected : RecvError::Empty;
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace brevanto
