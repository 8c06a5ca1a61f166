/*
 * Runs a command for the type tools and writes it to the log first, so a command that fails is
 * logged too.
 */
#include "interface/tools/type/road.hpp"

#include <string>

#include "interface/core/app.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::type_tool {

CommandResult send(BrevantoApp& app, std::string_view id, json::Value params) {
  constexpr std::size_t kLoggedBytes = 64 * 1024;
  // Serialised before params is moved into run below. Text over 65536 bytes is logged as its size
  // only.
  std::string text = json::write_compact(params);
  if (text.size() > kLoggedBytes) text = "(" + std::to_string(text.size()) + " bytes of parameters)";
  logging::log(logging::Level::Info, "brevanto_ui::type", "type tool runs " + std::string(id) + " " + text);
  return app.run(id, std::move(params));
}

}  // namespace brevanto::interface::type_tool
