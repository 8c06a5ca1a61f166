#include "shell/startup/control.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace brevanto::startup {

namespace {

std::string fresh_token() {
  unsigned char bytes[16] = {};
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::expected<TokenSetup, std::string> server_token(const StartupOptions& o, EnvLookup env) {
  std::optional<std::string> token = o.control_token;
  if (!token) token = env("BREVANTO_CONTROL_TOKEN");
  std::optional<std::string> file = o.control_token_file;
  if (!file) file = env("BREVANTO_CONTROL_TOKEN_FILE");
  if (token && token->empty()) return std::unexpected(std::string("the control token is empty"));
  if (file) {
    TokenSetup t{token.value_or(""), TokenSource::File, *file};
    std::ifstream in(*file, std::ios::binary);
    if (in && !token) t.token = trim_line(std::string(std::istreambuf_iterator<char>(in), {}));
    if (t.token.empty() || token) {
      if (t.token.empty()) t.token = fresh_token();
      const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0)
        return std::unexpected(*file + ": " +
                               std::error_code(errno, std::generic_category()).message());
      const std::string line = t.token + "\n";
      const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      ::close(fd);
      if (!ok) return std::unexpected(*file + ": write failed");
    }
    return t;
  }
  if (token) return TokenSetup{*token, TokenSource::Supplied, {}};
  return TokenSetup{fresh_token(), TokenSource::Generated, {}};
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
