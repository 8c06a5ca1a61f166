#include "shell/startup/control.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"

namespace brevanto::startup {

namespace {

constexpr const char* kTokenShape = "control token must contain exactly 64 hexadecimal characters";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// 32 bytes from the kernel's entropy source as 64 lowercase hexadecimal digits.
std::expected<std::string, std::string> fresh_token() {
  unsigned char bytes[32] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected("cannot generate control token: " + errno_text(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Exactly 64 hexadecimal digits of either case, returned lowercased.
std::expected<std::string, std::string> token_shape(std::string_view t) {
  if (t.size() != 64) return std::unexpected(std::string(kTokenShape));
  std::string out(t);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return std::unexpected(std::string(kTokenShape));
  }
  return out;
}

bool token_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

enum class TokenFileFault { Missing, Io, Shape };

// Reads a token file: a regular file only (a device or pipe could block or never end), and
// no more than a small bound, since a valid file is 64 digits with some white space.
std::expected<std::string, std::pair<TokenFileFault, std::string>> read_token_file(
    const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    // Only a path without metadata counts as missing; an existing one that fails is an error.
    struct stat probe{};
    const bool missing = ::lstat(path.c_str(), &probe) != 0;
    return std::unexpected(std::pair{missing ? TokenFileFault::Missing : TokenFileFault::Io,
                                     "I/O: " + path + ": " + errno_text(e)});
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(std::pair{TokenFileFault::Io,
                                     "I/O: " + path + ": " +
                                         (S_ISREG(st.st_mode) ? errno_text(e)
                                                              : std::string("not a regular file"))});
  }
  constexpr std::size_t kLimit = 4096;
  std::string text(kLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(std::pair{TokenFileFault::Io, "I/O: " + path + ": " + errno_text(e)});
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  std::string_view t = text;
  while (!t.empty() && token_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && token_space(t.back())) t.remove_suffix(1);
  auto shaped = token_shape(t);
  if (!shaped) return std::unexpected(std::pair{TokenFileFault::Shape, shaped.error()});
  return *shaped;
}

// Creates the file exclusively with mode 0600 (and its missing parent folders) holding the
// token and a newline.
std::expected<void, std::pair<int, std::string>> create_token_file(const std::string& path,
                                                                   const std::string& token) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(std::pair{0, "I/O: " + parent.string() + ": " + ec.message()});
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int e = errno;
    return std::unexpected(std::pair{e, "I/O: " + path + ": " + errno_text(e)});
  }
  const std::string line = token + "\n";
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const int e = errno;
  ::close(fd);
  if (!ok) return std::unexpected(std::pair{0, "I/O: " + path + ": " + errno_text(e ? e : EIO)});
  return {};
}

}  // namespace

std::expected<TokenSetup, std::string> server_token(const StartupOptions& o, EnvLookup env) {
  std::optional<std::string> token = o.control_token;
  if (!token) {
    token = env("BREVANTO_CONTROL_TOKEN");
    // An environment token that is not valid UTF-8 counts as absent.
    if (token && utf8::decode_lossy(*token) != *token) token.reset();
  }
  std::optional<std::string> file = o.control_token_file;
  if (!file) file = env("BREVANTO_CONTROL_TOKEN_FILE");
  if (token && file)
    return std::unexpected(std::string("use either a control token or a control token file, not both"));
  if (token) {
    auto t = token_shape(*token);
    if (!t) return std::unexpected(t.error());
    return TokenSetup{*t, TokenSource::Supplied, {}};
  }
  auto fresh = fresh_token();
  if (!fresh) return std::unexpected(fresh.error());
  if (!file) return TokenSetup{*fresh, TokenSource::Generated, {}};
  auto read = read_token_file(*file);
  if (read) return TokenSetup{*read, TokenSource::File, *file};
  if (read.error().first != TokenFileFault::Missing) return std::unexpected(read.error().second);
  auto made = create_token_file(*file, *fresh);
  if (made) return TokenSetup{*fresh, TokenSource::File, *file};
  // Another process created the file in between: use what it wrote.
  if (made.error().first == EEXIST) {
    auto again = read_token_file(*file);
    if (again) return TokenSetup{*again, TokenSource::File, *file};
    return std::unexpected(again.error().second);
  }
  return std::unexpected(made.error().second);
}

std::expected<ControlConfig, std::string> authorize_workspace(std::uint16_t port, std::string token,
                                                              const StartupOptions& o) {
  ControlConfig c{port, std::move(token), {}, {}};
  for (auto [given, root] : {std::pair{&o.automation_read_root, &c.read_root},
                             std::pair{&o.automation_write_root, &c.write_root}}) {
    if (!*given) continue;
    std::error_code ec;
    const std::filesystem::path p(**given);
    if (!std::filesystem::is_directory(p, ec))
      return std::unexpected(p.string() + ": " +
                             (ec ? ec.message() : std::string("not a folder")));
    *root = std::filesystem::canonical(p, ec);
    if (ec) return std::unexpected(p.string() + ": " + ec.message());
  }
  return c;
}

std::string token_line(const TokenSetup& t) {
  switch (t.source) {
    case TokenSource::Generated: return "brevanto: control token: " + t.token;
    case TokenSource::Supplied: return "brevanto: using supplied control token";
    case TokenSource::File: return "brevanto: control token file: " + t.file;
  }
  return {};
}

}  // namespace brevanto::startup
