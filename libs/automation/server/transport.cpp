#include "automation/server/transport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "automation/budgets/reply.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"

namespace brevanto::automation::server {

namespace {

constexpr std::size_t kReadBuffer = 8192;

json::Value failure(std::string text, json::Value id = nullptr) {
  return json::Object{{"error", std::move(text)}, {"id", std::move(id)}, {"ok", false}};
}

// Lines of one connection, read through a buffer that never holds more than one line's
// limit plus one read.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  enum class Got { Line, Oversized, Closed };
  // Until it is cleared, no read waits past this instant: a client that sends a byte now
  // and then cannot stretch its time to authenticate with the per-read timeout.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
  Got next(std::string& line) {
    for (;;) {
      const std::size_t nl = buf_.find('\n', scanned_);
      if (nl != std::string::npos) {
        if (nl + 1 > kMaxRequestBytes) return Got::Oversized;
        line.assign(buf_, 0, nl + 1);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return Got::Line;
      }
      scanned_ = buf_.size();
      if (buf_.size() > kMaxRequestBytes) return Got::Oversized;
      if (deadline_ && !wait_readable()) return Got::Closed;
      char chunk[kReadBuffer];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Got::Closed;  // the receive timeout included
      if (n == 0) {
        // The end of the stream: what is left is the last line.
        if (buf_.empty()) return Got::Closed;
        line = std::move(buf_);
        buf_.clear();
        scanned_ = 0;
        return Got::Line;
      }
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  // Waits for bytes (or the end of the stream) until the deadline; false when it passed.
  bool wait_readable() {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000)));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  int fd_;
  std::string buf_;
  std::size_t scanned_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// The connections that have not authenticated yet, oldest first. They hold none of the
// served slots; at most kMaxPendingConnections wait at once, and a new connection beyond
// that ends the oldest waiting one (its socket is shut down, so its thread sees the end of
// the stream), so idle clients can neither hold the served slots nor keep a client with the
// token from reaching its authentication.
class PendingConnections {
 public:
  std::uint64_t add(int fd) {
    std::lock_guard lock(mu_);
    if (entries_.size() >= kMaxPendingConnections) {
      ::shutdown(entries_.front().fd, SHUT_RDWR);
      entries_.pop_front();
    }
    entries_.push_back({++next_, fd});
    return next_;
  }
  // Called by the connection's own thread before its socket closes, so that add never
  // shuts down a descriptor that was closed and reused.
  void remove(std::uint64_t id) {
    std::lock_guard lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->id == id) {
        entries_.erase(it);
        return;
      }
  }

 private:
  struct Entry {
    std::uint64_t id;
    int fd;
  };
  std::mutex mu_;
  std::deque<Entry> entries_;
  std::uint64_t next_ = 0;
};

struct Shared {
  std::string token;
  Hooks hooks;
  Limits limits;
  std::shared_ptr<security::ConnectionLimiter> limiter;
  std::shared_ptr<PendingConnections> pending;
};

constexpr std::string_view kLimitReached = "{\"error\":\"connection limit reached\",\"id\":null,\"ok\":false}\n";

// Serves one connection accepted at `accepted` and listed as pending under `pending_id`.
// It leaves the pending list once the authentication is settled, and takes a served slot
// only when its token is right; `slot` says whether it holds one on return.
void serve(int fd, const std::shared_ptr<const Shared>& shared, std::chrono::steady_clock::time_point accepted,
           std::uint64_t pending_id, bool& slot) {
  struct LeavePending {
    PendingConnections& pending;
    std::uint64_t id;
    bool done = false;
    void operator()() {
      if (!done) pending.remove(id);
      done = true;
    }
    ~LeavePending() { (*this)(); }
  } leave{*shared->pending, pending_id};
  if (!security::configure_stream(fd, shared->limits.socket_timeout)) return;
  LineReader reader(fd);
  reader.set_deadline(accepted + shared->limits.auth_timeout);
  bool authenticated = false;
  std::string line;
  for (;;) {
    const LineReader::Got got = reader.next(line);
    if (got == LineReader::Got::Closed) return;
    if (got == LineReader::Got::Oversized) {
      (void)budgets::write_reply(fd, failure("request exceeds " + std::to_string(kMaxRequestBytes) + " bytes"));
      return;
    }
    if (!utf8::is_well_formed(line)) {
      // Before the authentication nothing is answered; after it the line is refused like
      // any other bad line, and the connection stays open.
      if (!authenticated || budgets::write_reply(fd, failure("request is not valid UTF-8")) != 0) return;
      continue;
    }
    if (utf8::trim_white_space(line).empty()) continue;
    if (!authenticated) {
      security::AuthReply auth = security::authentication_reply(line, shared->token);
      leave();
      if (auth.authenticated) {
        if (!shared->limiter->try_acquire()) {
          (void)budgets::send_all(fd, kLimitReached);
          return;
        }
        slot = true;
      }
      if (budgets::write_reply(fd, auth.reply) != 0 || !auth.authenticated) return;
      authenticated = true;
      reader.set_deadline(std::nullopt);
      continue;
    }
    auto read = read_request(line);
    if (!read) {
      if (budgets::write_reply(fd, read.error()) != 0) return;
      continue;
    }
    const json::Value id = std::move(read->id);
    Request req;
    req.method = std::move(read->method);
    req.params = std::move(read->params);
    auto [tx, rx] = channel<json::Value>();
    req.reply = std::move(tx);
    req.deadline = std::chrono::steady_clock::now() + shared->limits.request_timeout;
    const auto deadline = req.deadline;
    if (!shared->hooks.submit(std::move(req))) return;
    if (shared->hooks.wake) shared->hooks.wake();
    auto answer = rx.recv_until(deadline);
    json::Value reply;
    if (auto* v = std::get_if<json::Value>(&answer)) {
      reply = std::move(*v);
      if (json::Object* o = reply.if_object()) (*o)["id"] = id;
    } else {
      reply = failure(timeout_text(shared->limits.request_timeout), id);
    }
    if (budgets::write_reply(fd, reply) != 0) return;
  }
}

void listen_loop(int listener, const std::shared_ptr<const Shared>& shared) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Every served slot taken: refused at once. Otherwise the connection waits among the
    // pending ones and takes a slot when it authenticates (or is refused then, when the
    // slots filled up meanwhile).
    if (shared->limiter->active() >= shared->limiter->max()) {
      (void)security::configure_stream(fd, shared->limits.socket_timeout);
      (void)budgets::send_all(fd, kLimitReached);
      ::close(fd);
      continue;
    }
    const auto accepted = std::chrono::steady_clock::now();
    const std::uint64_t pending_id = shared->pending->add(fd);
    auto started = spawn("brevanto-ctl-cl", 0, [fd, shared, accepted, pending_id] {
      bool slot = false;
      serve(fd, shared, accepted, pending_id, slot);
      // The slot goes back before the socket closes, so that a client that sees the close
      // can count on a free slot.
      if (slot) shared->limiter->release();
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    });
    if (!started) {
      shared->pending->remove(pending_id);
      ::close(fd);
      continue;
    }
    started->detach();
  }
}

}  // namespace

std::expected<ReadRequest, json::Value> read_request(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return std::unexpected(failure("bad JSON: " + parsed.error().message()));
  // Valid JSON that is not an object (an array, a number, a text) is no request at all.
  if (!parsed->is_object()) return std::unexpected(failure("request must be an object"));
  ReadRequest out;
  if (const json::Value* id = parsed->find("id")) out.id = *id;
  out.params = json::Object{};
  const json::Value* method = parsed->find("method");
  if (method != nullptr && method->if_string() != nullptr) out.method = *method->if_string();
  if (const json::Value* params = parsed->find("params")) out.params = *params;
  return out;
}

void fuzz_read(std::span<const std::uint8_t> bytes) {
  const std::string_view line(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (line.size() > kMaxRequestBytes || !utf8::is_well_formed(line)) return;
  (void)security::authentication_reply(line, std::string(security::kTokenLength, 'a'));
  if (auto r = read_request(line)) (void)budgets::reply_line(json::Object{{"id", r->id}, {"ok", true}});
}

std::string timeout_text(std::chrono::milliseconds request_timeout) {
  return "timeout: no reply in " + std::to_string(request_timeout.count() / 1000) +
         "s \u2014 the command may still be running, or the app was not drawing frames (display asleep, window "
         "fully occluded, or a long operation blocked the frame loop)";
}

std::expected<std::uint16_t, std::string> start(std::uint16_t port, std::string token, Hooks hooks, Limits limits,
                                                std::shared_ptr<security::ConnectionLimiter> limiter) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(system_error_text(e));
  }
  socklen_t len = sizeof addr;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t bound = ntohs(addr.sin_port);
  auto shared = std::make_shared<const Shared>(
      Shared{std::move(token), std::move(hooks), limits,
             limiter ? std::move(limiter) : std::make_shared<security::ConnectionLimiter>(kMaxConnections),
             std::make_shared<PendingConnections>()});
  auto listener = spawn("brevanto-ctl", 0, [fd, shared] { listen_loop(fd, shared); });
  if (!listener) {
    ::close(fd);
    return std::unexpected(listener.error());
  }
  listener->detach();
  return bound;
}

}  // namespace brevanto::automation::server
