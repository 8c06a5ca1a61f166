/*
 * Turns a reply value into one newline-ended line of bounded length and sends it on a socket.
 * reply_line encodes through encode_with_limit, whose LimitedWriter refuses an oversized text, and
 * send_all then pushes out the finished line. The size is thus settled before the first byte
 * leaves.
 */
#include "automation/budgets/reply.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace brevanto::automation::budgets {

std::expected<std::size_t, std::string> LimitedWriter::write(std::string_view bytes) {
  // buf_ never outgrows limit_, so this subtraction cannot wrap, while adding the two sizes first
  // could.
  if (bytes.size() > limit_ - buf_.size())
    return std::unexpected("response exceeds " + std::to_string(limit_) + " bytes");
  const std::size_t need = buf_.size() + bytes.size();
  if (need > buf_.capacity()) {
    // Doubling keeps repeated appends cheap. The cap still covers need, which passed the check
    // above: capacity 100, need 120 and limit 150 reserve 150.
    const std::size_t grown = std::max<std::size_t>({buf_.capacity() * 2, need, 8});
    try {
      buf_.reserve(std::min(grown, limit_));
    } catch (const std::bad_alloc& e) {
      return std::unexpected(std::string("response allocation failed: ") + e.what());
    }
  }
  buf_.append(bytes);
  return bytes.size();
}

std::expected<std::string, AutomationError> encode_with_limit(const json::Value& value, std::size_t limit) {
  // The compact writer has no failure of its own (non-finite numbers cannot be held in a
  // value); the text goes through the writer, which refuses what passes the budget.
  LimitedWriter w(limit);
  const std::string text = json::write_compact(value);
  if (auto r = w.write(text); !r) return std::unexpected(AutomationError::Rejected(r.error()));
  return w.take();
}

std::string reply_line(const json::Value& reply, std::size_t limit) {
  if (auto text = encode_with_limit(reply, limit)) return *text + "\n";
  const json::Value* id = reply.find("id");
  const json::Value fallback = json::Object{
      {"error", "response exceeds " + std::to_string(kMaxResponseBytes) + " bytes; operation may have completed"},
      {"id", id != nullptr ? *id : json::Value()},
      {"ok", false}};
  // The copied id can itself be too long for the limit; then the fixed text with a null id goes
  // out.
  if (auto text = encode_with_limit(fallback, limit)) return *text + "\n";
  return "{\"id\":null,\"ok\":false,\"error\":\"response budget exceeded\"}\n";
}

int send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EPIPE;
    // A send may take only part: 4 of 10 bytes taken leave 6 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int write_reply(int fd, const json::Value& reply) { return send_all(fd, reply_line(reply)); }

}  // namespace brevanto::automation::budgets
