// Control-server authentication and the automation folders, set up at start only when a
// control port is given. The token is printed only as start-up requires (standard error,
// never the log) and is removed from the environment that child processes inherit. The
// token's rules and the workspace's confinement are the automation component's; start-up
// gathers their inputs from the options and the environment.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "automation/security/token.hpp"
#include "shell/startup/options.hpp"

namespace brevanto::automation::workspace {
class AuthorizedWorkspace;
}

namespace brevanto::startup {

struct ControlConfig {
  std::uint16_t port = 0;
  std::string token;
  // The read and write roots, open for the run.
  std::shared_ptr<const automation::workspace::AuthorizedWorkspace> workspace;
};

using TokenSource = automation::security::TokenSource;
using TokenSetup = automation::security::TokenSetup;

// The option's token or else BREVANTO_CONTROL_TOKEN; the option's file or else
// BREVANTO_CONTROL_TOKEN_FILE; then the token chosen by the automation component's rules
// (automation/security/token.hpp). The failure's display text.
std::expected<TokenSetup, std::string> server_token(const StartupOptions& options,
                                                    EnvLookup env = process_env);

// The automation workspace over the options' roots (each opened as a folder and made
// absolute); the failure's display text.
std::expected<ControlConfig, std::string> authorize_workspace(std::uint16_t port,
                                                              std::string token,
                                                              const StartupOptions& options);

// The standard-error line for a token set-up is automation::security::token_line.

}  // namespace brevanto::startup
