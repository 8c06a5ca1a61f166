// Control-server authentication and the automation folders, set up at start only when a
// control port is given. The token is printed only as start-up requires (standard error,
// never the log) and is removed from the environment that child processes inherit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/startup/options.hpp"

namespace brevanto::startup {

struct ControlConfig {
  std::uint16_t port = 0;
  std::string token;
  std::optional<std::filesystem::path> read_root;
  std::optional<std::filesystem::path> write_root;
};

// How the token was obtained, which decides the standard-error line.
enum class TokenSource { Generated, Supplied, File };

struct TokenSetup {
  std::string token;
  TokenSource source = TokenSource::Generated;
  std::string file;  // with TokenSource::File
};

// The option's token or else BREVANTO_CONTROL_TOKEN; the option's file or else
// BREVANTO_CONTROL_TOKEN_FILE; giving both is refused. A token must be 64 hexadecimal
// digits and is used lowercased. A token file is read when it exists (trimmed, 64 digits),
// else it is created exclusively (mode 0600) with a fresh 256-bit token. Without either a
// fresh token is generated.
std::expected<TokenSetup, std::string> server_token(const StartupOptions& options,
                                                    EnvLookup env = process_env);

// Roots must be existing folders.
std::expected<ControlConfig, std::string> authorize_workspace(std::uint16_t port,
                                                              std::string token,
                                                              const StartupOptions& options);

// The standard-error line for a token set-up.
std::string token_line(const TokenSetup& t);

}  // namespace brevanto::startup
