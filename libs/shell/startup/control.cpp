/*
 * Turns the start-up options and the environment into the token and the opened folders that the
 * control server needs, passing the automation component's failures on as plain text.
 */
#include "shell/startup/control.hpp"

#include <utility>

#include "automation/workspace/workspace.hpp"

namespace brevanto::startup {

std::expected<TokenSetup, std::string> server_token(const StartupOptions& o, EnvLookup env) {
  const automation::security::TokenInputs in =
      automation::security::token_inputs(o.control_token, o.control_token_file, env);
  auto t = automation::security::server_token(in.token, in.file);
  if (!t) return std::unexpected(t.error().message());
  return std::move(*t);
}

std::expected<ControlConfig, std::string> authorize_workspace(std::uint16_t port, std::string token,
                                                              const StartupOptions& o) {
  auto w = automation::workspace::AuthorizedWorkspace::create(o.automation_read_root, o.automation_write_root);
  if (!w) return std::unexpected(w.error().message());
  // The workspace moves to the heap behind a shared const pointer, so that copies of the config
  // share the same roots.
  return ControlConfig{port, std::move(token),
                       std::make_shared<const automation::workspace::AuthorizedWorkspace>(std::move(*w))};
}

}  // namespace brevanto::startup
