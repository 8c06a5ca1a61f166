// The reply budget of the control server: every reply line, with its newline, is at most
// 8 MiB. A reply whose compact JSON text would be longer is replaced by a short failure
// that keeps the request's id, so a client always learns that its request was answered.
//
// Messages:
//   LimitedWriter   "response exceeds {limit} bytes", "response allocation failed: {text}"
//   encode_with_limit  Rejected "response encoding failed: {writer's text}"
//   write_reply's fallback  {"error": "response exceeds 8388608 bytes; operation may have
//                  completed", "id": …, "ok": false}, and past that the fixed text
//                  {"id":null,"ok":false,"error":"response budget exceeded"}
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "automation/error.hpp"
#include "base/json.hpp"

namespace brevanto::automation::budgets {

inline constexpr std::size_t kMaxResponseBytes = 8'388'608;  // with the newline

// A byte sink that never holds more than `limit` bytes: a chunk that would pass the limit
// is refused whole, nothing of it written.
class LimitedWriter {
 public:
  explicit LimitedWriter(std::size_t limit = kMaxResponseBytes - 1) : limit_(limit) {}
  std::expected<std::size_t, std::string> write(std::string_view bytes);
  const std::string& buffer() const { return buf_; }
  std::string take() { return std::move(buf_); }

 private:
  std::string buf_;
  std::size_t limit_;
};

// The value's compact JSON text within the budget (8,388,607 bytes).
std::expected<std::string, AutomationError> encode_with_limit(const json::Value& value,
                                                              std::size_t limit = kMaxResponseBytes - 1);

// The reply's line within the budget: the reply's text, else the budget failure with its
// id, else the fixed budget text; always followed by a newline.
std::string reply_line(const json::Value& reply, std::size_t limit = kMaxResponseBytes - 1);

// Sends all of `bytes` on the socket (interrupted sends retried, no SIGPIPE); 0, or the
// errno of the first failure (EPIPE for a send that took nothing).
int send_all(int fd, std::string_view bytes);

// reply_line sent on the socket; 0 or the errno.
int write_reply(int fd, const json::Value& reply);

}  // namespace brevanto::automation::budgets
