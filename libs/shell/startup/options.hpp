// The start-up options: what the environment and then the command line ask of this run.
// Every problem found in either is collected, so that all of them are reported together.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::startup {

struct StartupOptions {
  std::optional<std::uint16_t> control_port;
  std::optional<std::string> control_token;
  std::optional<std::string> control_token_file;     // raw operating-system bytes
  std::optional<std::string> automation_read_root;   // raw
  std::optional<std::string> automation_write_root;  // raw
  bool in_window_menus = false;
  bool own_window_frame = false;  // no system frame: the title bar draws the window buttons
  bool safe_gpu = false;
  std::vector<std::string> files;
  std::vector<std::string> unreadable_names;  // not UTF-8; replacement characters
  std::vector<std::string> errors;            // in the order found
};

// The environment as start-up reads it: a lookup that tells unset from empty.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> process_env(const char* name);

// `text` trimmed of white space, one optional '+', then decimal digits up to 65535. The
// failure message names `label` and the untrimmed text.
std::expected<std::uint16_t, std::string> parse_control_port(std::string_view text,
                                                             std::string_view label);

// BREVANTO_CONTROL_PORT, BREVANTO_AUTOMATION_READ_ROOT, BREVANTO_AUTOMATION_WRITE_ROOT and
// BREVANTO_IN_WINDOW_MENUS, in this order.
void read_environment(StartupOptions& options, EnvLookup env = process_env);

// The arguments after the program name, read until "--version" or "--help" stops the
// reading. Any other argument that is no option, also an unknown word beginning with
// "--", is a file to open.
enum class ParseEnd { Complete, Version, Help };
ParseEnd read_command_line(StartupOptions& options, const std::vector<std::string>& args);

// What "--help" prints: the command line's form, every option and the environment
// variables a user sets, one line each, ending with a line break; in a build without the
// control server (`control_server` false), a note after the options that nothing serves.
std::string usage_text(bool control_server);

}  // namespace brevanto::startup
