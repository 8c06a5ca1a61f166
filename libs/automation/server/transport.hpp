// The control server's transport: a TCP listener on 127.0.0.1 only, at most 16 connections
// served at once, newline-delimited JSON requests of at most 1 MiB a line (with its
// newline), the first non-blank line of a connection its authentication (token.hpp), every
// later line handed to the main thread and answered within the reply budget
// (budgets/reply.hpp).
//
// A connection takes one of the 16 served slots only when it authenticates. Until then it
// waits among at most 64 pending connections (a 65th ends the oldest pending one) and must
// finish its authentication line within 5 s of the accept, so connections that never
// authenticate, idle or sending a byte now and then, cannot keep a client with the token out.
//
// Requests on one connection are strictly sequential: the next line is read only after the
// previous reply was written, so each connection has at most one request in flight and the
// main thread's queue holds at most one request per served connection. Nothing a client
// does can block the main thread: the client threads read and write with a timeout
// (30 s), wait for the main thread's answer at most until the request's deadline (60 s),
// hold at most one line (1 MiB) each, and a connection that arrives while 16 are served is
// answered and closed by the listener at once (one that authenticates after the slots
// filled up is answered the same way then).
//
// Replies the transport composes itself ({"error", "id", "ok": false}):
//   "connection limit reached" (every served slot taken; id null; then closed)
//   "request exceeds 1048576 bytes" (then closed)
//   "authentication required" (then closed)
//   "bad JSON: {reader's error}" (the connection stays open)
//   "request must be an object" (valid JSON of another kind; the connection stays open)
//   "request is not valid UTF-8" (once authenticated; the connection stays open)
//   "timeout: no reply in 60s — …" (the main thread did not answer in time)
// A line that is not valid UTF-8 before the authentication, a read error or timeout, the
// authentication deadline and the end of the stream close the connection without a reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "automation/security/token.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"

namespace brevanto::automation::server {

inline constexpr unsigned kMaxConnections = 16;
// Connections that have not authenticated yet wait apart from the served ones, at most this
// many at once; a new one beyond that ends the oldest waiting one.
inline constexpr unsigned kMaxPendingConnections = 64;
inline constexpr std::size_t kMaxRequestBytes = 1'048'576;  // with the newline

// The timeouts; every caller but the transport's own tests takes the defaults.
struct Limits {
  std::chrono::milliseconds socket_timeout{30'000};
  std::chrono::milliseconds request_timeout{60'000};
  // From the accept to the end of the authentication line, however the bytes trickle in.
  std::chrono::milliseconds auth_timeout{5'000};
};

// The timeout reply's text (the logic pass answers an expired request with it too).
std::string timeout_text(std::chrono::milliseconds request_timeout = std::chrono::milliseconds(60'000));

// One authenticated request for the main thread.
struct Request {
  std::string method;  // the request's "method" when a string, else empty
  json::Value params;  // "params" as sent (null included); {} when absent
  Sender<json::Value> reply;  // one value answers the request
  std::chrono::steady_clock::time_point deadline;
};

// One authenticated line read as a request: its id (null when absent), method and
// parameters as in Request, or the reply for a line that is not JSON ("bad JSON: …") or
// not a JSON object ("request must be an object").
struct ReadRequest {
  json::Value id;
  std::string method;
  json::Value params;
};
std::expected<ReadRequest, json::Value> read_request(std::string_view line);

// The fuzz entry of the request reader: any bytes, as a client's line.
void fuzz_read(std::span<const std::uint8_t> bytes);

struct Hooks {
  // Hands a request to the main thread; false when the main thread's queue is gone.
  std::function<bool(Request)> submit;
  // Asks the main thread for a frame soon; callable from any thread.
  std::function<void()> wake;
};

// The listening socket bound on 127.0.0.1:`port` (0: a free port, for tests) and its
// listener thread started; the port bound, or the system's error text.
std::expected<std::uint16_t, std::string> start(std::uint16_t port, std::string token, Hooks hooks,
                                                Limits limits = {},
                                                std::shared_ptr<security::ConnectionLimiter> limiter = nullptr);

}  // namespace brevanto::automation::server
