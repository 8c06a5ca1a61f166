// The control token and the authentication of a control connection.
//
// The token is a shared secret of 256 bits, 64 hexadecimal digits held in lowercase, fixed
// for the life of the process. It is settled once at start-up (supplied, read from a token
// file, or freshly generated and, when a token file is named, written there exclusively
// with mode 0600) and then only read. Every connection proves it knows the token with its
// first request; the comparison looks at all 64 bytes before deciding, so its time does not
// tell how many leading bytes were right. Nothing here logs: the token reaches the user
// only through the start-up line the caller prints for a freshly generated token.
//
// Errors (AutomationError display texts):
//   Rejected "use either a control token or a control token file, not both"
//   Rejected "control token must contain exactly 64 hexadecimal characters"
//   Io       "{path}: {system error}" (shown behind "I/O: ")
//   Token    "cannot generate control token: {system error}"
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "automation/error.hpp"
#include "base/json.hpp"

namespace brevanto::automation::security {

inline constexpr std::size_t kTokenLength = 64;

// The environment as start-up reads it: a lookup that tells unset from empty.
using EnvLookup = std::optional<std::string> (*)(const char* name);

// Each absent input filled from its environment variable: BREVANTO_CONTROL_TOKEN (a value
// that is not valid UTF-8 counts as absent) and BREVANTO_CONTROL_TOKEN_FILE.
struct TokenInputs {
  std::optional<std::string> token;
  std::optional<std::string> file;
};
TokenInputs token_inputs(std::optional<std::string> token, std::optional<std::string> file,
                         EnvLookup env);

// How the token was obtained, which decides the start-up line.
enum class TokenSource { Generated, Supplied, File };
struct TokenSetup {
  std::string token;
  TokenSource source = TokenSource::Generated;
  std::string file;  // with TokenSource::File
};

// Chooses the token: both inputs refused; a given token checked and lowercased; otherwise
// a fresh token, kept in the named file when the file does not exist yet (another process
// that created it in between wins: its token is read back), or replaced by the file's own.
std::expected<TokenSetup, AutomationError> server_token(const std::optional<std::string>& token,
                                                        const std::optional<std::string>& file);

// 32 bytes of the kernel's entropy as 64 lowercase hexadecimal digits.
std::expected<std::string, AutomationError> generate_token();
// The trimmed text of a regular file of at most 4 KiB (letter case as stored), checked for
// the token's shape.
std::expected<std::string, AutomationError> read_token_file(const std::string& path);
// Creates the file exclusively (mode 0600, missing parent folders made) holding the token
// and a newline.
std::expected<void, AutomationError> create_token_file(const std::string& path,
                                                       const std::string& token);

// The standard-error line for a token set-up.
std::string token_line(const TokenSetup& t);

// Whether two 64-byte tokens are equal: the differences of all 64 bytes are combined
// before the one decision, with no early exit. False when either is not 64 bytes long.
bool tokens_equal(std::string_view a, std::string_view b);

// The answer to a connection's first non-blank line: the reply object and whether the
// client is authenticated. The line must be one JSON object {"method": "auth", "params":
// {"token": <64 bytes equal to the server's>}} ("id" echoed, null when absent); anything
// else gets {"error": "authentication required", "id": …, "ok": false}.
struct AuthReply {
  json::Value reply;
  bool authenticated = false;
};
AuthReply authentication_reply(std::string_view line, std::string_view server_token);

// The count of connections being served, shared by the listener and the client threads.
// A slot is taken by compare-and-swap while fewer than `max` are active.
class ConnectionLimiter {
 public:
  explicit ConnectionLimiter(unsigned max = 16) : max_(max) {}
  bool try_acquire();
  void release();
  unsigned active() const { return active_.load(std::memory_order_acquire); }
  unsigned max() const { return max_; }

 private:
  std::atomic<unsigned> active_{0};
  unsigned max_;
};

// Sets the socket's receive and then its send timeout; the first failing option's errno.
std::expected<void, int> configure_stream(int fd, std::chrono::milliseconds timeout);

}  // namespace brevanto::automation::security
