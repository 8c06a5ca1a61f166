/*
 * Settles which control token the server uses, and checks clients and their connections against it
 * and a connection limit. token_inputs fills missing settings from the environment, server_token
 * turns them into one lowercase token (supplied, read from a file, or newly generated), and
 * token_line words the outcome. authentication_reply then compares a client's line with that token
 * through tokens_equal. ConnectionLimiter keeps an atomic count of active connections, and
 * configure_stream bounds how long a socket call may block.
 */
#include "automation/security/token.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/utf8.hpp"

namespace brevanto::automation::security {

namespace {

constexpr const char* kTokenShape = "control token must contain exactly 64 hexadecimal characters";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Exactly 64 hexadecimal digits of either case, returned lowercased (no trimming).
std::expected<std::string, AutomationError> token_shape(std::string_view t) {
  if (t.size() != kTokenLength) return std::unexpected(AutomationError::Rejected(kTokenShape));
  std::string out(t);
  for (char& c : out) {
    // Lowercasing comes before the test, so one letter range is enough there: 'C' becomes 'c' and
    // passes, 'G' stays as it is and is refused.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return std::unexpected(AutomationError::Rejected(kTokenShape));
  }
  return out;
}

// lstat does not follow a final symbolic link, so a dangling link counts as present, just as it
// makes link() fail in create_token_file. Any lstat failure counts as absent.
bool has_metadata(const std::string& path) {
  struct stat probe {};
  return ::lstat(path.c_str(), &probe) == 0;
}

}  // namespace

// An explicit argument wins over its own variable only. A token from the environment beside an
// explicit file leaves both set, and server_token refuses that pair.
TokenInputs token_inputs(std::optional<std::string> token, std::optional<std::string> file,
                         EnvLookup env) {
  if (!token) {
    token = env("BREVANTO_CONTROL_TOKEN");
    // A value that lossy decoding would change is not valid UTF-8 and is treated as unset.
    if (token && utf8::decode_lossy(*token) != *token) token.reset();
  }
  if (!file) file = env("BREVANTO_CONTROL_TOKEN_FILE");
  return {std::move(token), std::move(file)};
}

std::expected<std::string, AutomationError> generate_token() {
  unsigned char bytes[32] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from
    // got until all 32 are filled.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return std::unexpected(
          AutomationError::Token("cannot generate control token: " + errno_text(n < 0 ? errno : EIO)));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kTokenLength);
  for (unsigned char b : bytes) {
    // High half first, two digits a byte: 0xA7 gives "a7", and 32 bytes give the 64 digits
    // token_shape demands.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A regular file only (a device or pipe could block or never end), opened without
// blocking, and no more than a small bound, since a valid file is 64 digits with some
// white space.
std::expected<std::string, AutomationError> read_token_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(AutomationError::Io(path + ": " + errno_text(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    const bool regular = S_ISREG(st.st_mode);
    ::close(fd);
    return std::unexpected(
        AutomationError::Io(path + ": " + (regular ? errno_text(e) : std::string("not a regular file"))));
  }
  constexpr std::size_t kLimit = 4096;
  std::string text(kLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read's error is kept first.
      const int e = errno;
      ::close(fd);
      return std::unexpected(AutomationError::Io(path + ": " + errno_text(e)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  // The error kind steers server_token: Io leads it to look whether the file exists, while the
  // Rejected of a wrong shape below ends the search at once.
  if (!utf8::is_well_formed(text))
    return std::unexpected(AutomationError::Io(path + ": stream did not contain valid UTF-8"));
  const std::string_view t = utf8::trim_white_space(text);
  // Only the shape is tested here. The returned text keeps the file's letter case, and
  // server_token lowercases it.
  if (auto shaped = token_shape(t); !shaped) return std::unexpected(shaped.error());
  return std::string(t);
}

// The file appears whole or not at all: the token is written to a temporary file of the
// same folder (mode 0600) and linked to the path, which fails when the path exists, so a
// process that starts at the same moment reads either nothing or the complete token, never
// a half-written file.
std::expected<void, AutomationError> create_token_file(const std::string& path, const std::string& token) {
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    // An error is passed over when the folder exists anyway, for instance because another process
    // made it.
    if (ec && !std::filesystem::is_directory(parent))
      return std::unexpected(AutomationError::Io(parent.string() + ": " + ec.message()));
  }
  // This second random value serves only to name the temporary file; its first 16 digits keep
  // concurrent processes apart. The token being stored never appears in a file name.
  auto fresh = generate_token();
  if (!fresh) return std::unexpected(fresh.error());
  const std::string temp =
      (parent / ("." + target.filename().string() + "." + fresh->substr(0, 16) + ".tmp")).string();
  // O_EXCL refuses a name already in use, so the file written to is one this call created.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(AutomationError::Io(path + ": " + errno_text(errno)));
  const std::string line = token + "\n";
  std::size_t done = 0;
  int e = 0;
  // From here e holds the first failure and each later step runs only while it is 0, yet the close
  // and the removal of the temporary name happen either way.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The contents are flushed before the link gives them their final name, so a failed flush never
  // publishes the file.
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  ::close(fd);
  // A rename would silently replace an existing file, where link reports an error. After success
  // the unlink below removes only the extra name.
  if (e == 0 && ::link(temp.c_str(), path.c_str()) != 0) e = errno;
  ::unlink(temp.c_str());
  if (e != 0) return std::unexpected(AutomationError::Io(path + ": " + errno_text(e)));
  return {};
}

// A named file is tried in the order read, create, read again, so processes starting together
// settle on the one token that reached the path. An existing file is never overwritten, even when
// its content is unusable.
std::expected<TokenSetup, AutomationError> server_token(const std::optional<std::string>& token,
                                                        const std::optional<std::string>& file) {
  if (token && file)
    return std::unexpected(
        AutomationError::Rejected("use either a control token or a control token file, not both"));
  if (token) {
    auto t = token_shape(*token);
    if (!t) return std::unexpected(t.error());
    return TokenSetup{*t, TokenSource::Supplied, {}};
  }
  // A fresh token first: its failure is returned even when a token file is named.
  auto fresh = generate_token();
  if (!fresh) return std::unexpected(fresh.error());
  if (!file) return TokenSetup{*fresh, TokenSource::Generated, {}};
  // Both callers pass text that read_token_file has already checked, so token_shape always yields
  // a value to dereference here.
  auto lower = [&](std::string t) { return TokenSetup{*token_shape(t), TokenSource::File, *file}; };
  auto read = read_token_file(*file);
  if (read) return lower(*read);
  // A file that was read but holds no proper token stops here and is left as it is.
  if (read.error().kind() != AutomationError::Kind::Io) return std::unexpected(read.error());
  // The file is there after all: another process made it just now (read it as it is), or it
  // cannot be read (that reading's error).
  if (has_metadata(*file)) {
    auto again = read_token_file(*file);
    if (again) return lower(*again);
    return std::unexpected(again.error());
  }
  auto made = create_token_file(*file, *fresh);
  if (made) return TokenSetup{*fresh, TokenSource::File, *file};
  // Another process created the file in between: use what it wrote.
  if (has_metadata(*file)) {
    auto again = read_token_file(*file);
    if (again) return lower(*again);
    return std::unexpected(again.error());
  }
  // Nothing stands at the path, so the creation itself failed, for example in a folder without
  // write permission, and its error is the useful one.
  return std::unexpected(made.error());
}

// Only a generated token is printed, since the user has no other way to learn it; the other two
// cases name just the source or the path.
std::string token_line(const TokenSetup& t) {
  switch (t.source) {
    case TokenSource::Generated: return "brevanto: control token: " + t.token;
    case TokenSource::Supplied: return "brevanto: using supplied control token";
    case TokenSource::File: return "brevanto: control token file: " + t.file;
  }
  return {};
}

bool tokens_equal(std::string_view a, std::string_view b) {
  // The length test also keeps the loop's indexing in range for both views.
  if (a.size() != kTokenLength || b.size() != kTokenLength) return false;
  // Every byte's difference is folded in before the single test; the volatile accumulator
  // keeps the compiler from turning the loop into a comparison that stops early.
  volatile unsigned char diff = 0;
  // Equal bytes XOR to 0 and OR never clears a bit: 'a' against 'b' gives 3, and diff stays
  // nonzero whatever follows.
  for (std::size_t i = 0; i < kTokenLength; ++i)
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  return diff == 0;
}

// Every refusal carries the same error text, so a client is not told which check failed. The id is
// echoed when the line parses and has one, else it is null. The reply's second field is true only
// on success.
AuthReply authentication_reply(std::string_view line, std::string_view server_token) {
  auto refused = [](json::Value id) {
    return AuthReply{json::Object{{"error", "authentication required"}, {"id", std::move(id)}, {"ok", false}}, false};
  };
  auto parsed = json::parse(line);
  if (!parsed) return refused(nullptr);
  const json::Value* id_member = parsed->find("id");
  json::Value id = id_member != nullptr ? *id_member : json::Value();
  if (!parsed->is_object()) return refused(std::move(id));
  const json::Value* method = parsed->find("method");
  const json::Value* params = parsed->find("params");
  const json::Value* token = params != nullptr ? params->find("token") : nullptr;
  // The order matters: each pointer is tested before it is dereferenced. The token must match byte
  // for byte, so an uppercase spelling of the lowercase server token is refused.
  const bool ok = method != nullptr && method->if_string() != nullptr && *method->if_string() == "auth" &&
                  params != nullptr && params->is_object() && token != nullptr && token->if_string() != nullptr &&
                  tokens_equal(*token->if_string(), server_token);
  if (!ok) return refused(std::move(id));
  return AuthReply{json::Object{{"id", std::move(id)}, {"ok", true}, {"result", json::Object{{"authenticated", true}}}},
                   true};
}

bool ConnectionLimiter::try_acquire() {
  unsigned now = active_.load(std::memory_order_acquire);
  // A failed exchange reloads now, so the limit is tested again on the fresh count and active_
  // cannot pass max_ even when several threads compete for the last place.
  while (now < max_)
    if (active_.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel)) return true;
  return false;
}

// Call this once for each successful try_acquire. An extra call at 0 would wrap the unsigned count
// to its largest value, and try_acquire would then refuse.
void ConnectionLimiter::release() { active_.fetch_sub(1, std::memory_order_acq_rel); }

std::expected<void, int> configure_stream(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Whole seconds and the remainder are split: 1500 ms become 1 s and 500000 µs. A zero timeout
  // means no time limit to the socket layer.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(errno);
  // If this second call fails, the receive timeout set above stays in force.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace brevanto::automation::security
