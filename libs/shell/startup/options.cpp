/*
 * Fills one StartupOptions from two sources: read_environment is meant to go first and
 * read_command_line second, so that an argument replaces what a variable set. Both append the
 * problems they find to the same error list and read on, leaving the caller to report them and end
 * the start. The port parser serves both and puts the source's name into its message. File
 * arguments that are not UTF-8 go to a list of their own, as display text.
 */
#include "shell/startup/options.hpp"

#include <cstdlib>

#include "base/utf8.hpp"

namespace brevanto::startup {

namespace {

// decode_lossy puts replacement characters where bytes are malformed, so the text comes back
// unchanged only if it was valid UTF-8.
bool is_utf8(std::string_view s) { return utf8::decode_lossy(s) == s; }

// The range from tab to carriage return covers the ASCII control characters that count as white
// space; unlike std::isspace it depends on no locale and takes negative char values.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  // getenv gives null for an unset variable and an empty string for one set to nothing; the copy
  // keeps the value through a later unsetenv.
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::expected<std::uint16_t, std::string> parse_control_port(std::string_view text,
                                                             std::string_view label) {
  std::string_view t = trim_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // Nothing left after the trimming and the sign, as with " + ", is a failure, not port 0.
  bool ok = !t.empty();
  std::uint32_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65535 before the next step and 65535 * 10 + 9
    // fits 32 bits: however many digits come, it can't wrap. "65536" reaches 6553, then 65536, and
    // fails; "0080" gives 80.
    if (value > 65535) {
      ok = false;
      break;
    }
  }
  if (ok) return static_cast<std::uint16_t>(value);
  return std::unexpected(std::string(label) + ": `" + std::string(text) +
                         "` is not a valid port (expected a number from 0 to 65535)");
}

void read_environment(StartupOptions& o, EnvLookup env) {
  // A blank or non-UTF-8 value counts as unset and reports nothing; other text that is no port,
  // such as "80a", is an error, and stays one even if --control later gives a good port.
  if (auto port = env("BREVANTO_CONTROL_PORT");
      port && is_utf8(*port) && !trim_space(*port).empty()) {
    auto p = parse_control_port(*port, "BREVANTO_CONTROL_PORT");
    if (p)
      o.control_port = *p;
    else
      o.errors.push_back(p.error());
  }
  if (auto v = env("BREVANTO_AUTOMATION_READ_ROOT")) o.automation_read_root = *v;
  if (auto v = env("BREVANTO_AUTOMATION_WRITE_ROOT")) o.automation_write_root = *v;
  // Unset leaves the default; once set, only the empty text and "0" mean off, so "false" turns it
  // on.
  if (auto v = env("BREVANTO_IN_WINDOW_MENUS")) o.in_window_menus = !v->empty() && *v != "0";
  if (auto v = env("BREVANTO_OWN_WINDOW_FRAME")) o.own_window_frame = !v->empty() && *v != "0";
}

ParseEnd read_command_line(StartupOptions& o, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_next = i + 1 < args.size();
    auto next = [&]() -> std::optional<std::string> {
      if (!has_next) return std::nullopt;
      // Steps the loop's own index, so the value is not read again as an argument. It is taken
      // whatever it looks like: "--control --help" tries "--help" as a port and reports an error.
      return args[++i];
    };
    if (a == "--control") {
      if (auto v = next()) {
        auto p = parse_control_port(utf8::decode_lossy(*v), "--control");
        if (p)
          o.control_port = *p;
        else
          o.errors.push_back(p.error());
      } else {
        o.errors.push_back("--control: missing port value (expected `--control <port>`)");
      }
    } else if (a == "--control-token") {
      auto v = next();
      // Without a value the option counts as not given, which leaves server_token to the
      // environment's token.
      if (!v)
        o.control_token.reset();
      else if (is_utf8(*v))
        o.control_token = *v;
      else
        o.errors.push_back("--control-token: value is not valid Unicode (`" + utf8::decode_lossy(*v) +
                           "`)");
    } else if (a == "--control-token-file") {
      o.control_token_file = next();
    } else if (a == "--automation-read-root") {
      o.automation_read_root = next();
    } else if (a == "--automation-write-root") {
      o.automation_write_root = next();
    } else if (a == "--in-window-menus") {
      o.in_window_menus = true;
    } else if (a == "--own-window-frame") {
      o.own_window_frame = true;
    } else if (a == "--safe-gpu") {
      o.safe_gpu = true;
    } else if (a == "--version") {
      return ParseEnd::Version;
    } else if (a == "--help") {
      return ParseEnd::Help;
    } else if (a.starts_with("-psn_")) {
      // The process serial number some launchers add; not a file.
    } else if (is_utf8(a)) {
      o.files.push_back(a);
    } else {
      o.unreadable_names.push_back(utf8::decode_lossy(a));
    }
  }
  return ParseEnd::Complete;
}

std::string usage_text(bool control_server) {
  // The control options are read and checked in every build (a bad port or token still
  // ends the start with status 2); a build without the server says that nothing serves.
  const char* const no_server = control_server ? ""
                                               : "  The control server is not in this build: the control and automation\n"
                                                 "  options are checked, but nothing serves requests.\n";
  // The std::string comes first because two string literal pointers can't be joined with +.
  return std::string("Usage: brevanto [option ...] [file ...]\n"
         "Opens each file named as a document in the Brevanto image editor.\n"
         "\n"
         "Options:\n"
         "  --safe-gpu                     draw on the CPU for this run\n"
         "  --in-window-menus              show the menus inside the window\n"
         "  --own-window-frame             draw the window's title bar and buttons without the\n"
         "                                 window system's frame\n"
         "  --control <port>               serve automation requests on 127.0.0.1:<port> (a client\n"
         "                                 authenticates with the token; files only beneath the roots)\n"
         "  --control-token <token>        the automation token (64 hexadecimal characters)\n"
         "  --control-token-file <file>    read the automation token from, or write it to, <file>\n"
         "  --automation-read-root <dir>   the folder automation requests may read\n"
         "  --automation-write-root <dir>  the folder automation requests may write\n"
         "  --version                      print the version and exit\n"
         "  --help                         print this help and exit\n") +
         no_server +
         "\n"
         "Environment:\n"
         "  BREVANTO_CONFIG_DIR            the data folder (preferences, logs, recovery)\n"
         "  BREVANTO_LOG                   the log filter, for example info or brevanto*=debug\n"
         "  BREVANTO_CONTROL_PORT          the same as --control\n"
         "  BREVANTO_CONTROL_TOKEN         the same as --control-token\n"
         "  BREVANTO_CONTROL_TOKEN_FILE    the same as --control-token-file\n"
         "  BREVANTO_AUTOMATION_READ_ROOT  the same as --automation-read-root\n"
         "  BREVANTO_AUTOMATION_WRITE_ROOT the same as --automation-write-root\n"
         "  BREVANTO_IN_WINDOW_MENUS       the same as --in-window-menus unless empty or 0\n"
         "  BREVANTO_OWN_WINDOW_FRAME      the same as --own-window-frame unless empty or 0\n";
}

}  // namespace brevanto::startup
