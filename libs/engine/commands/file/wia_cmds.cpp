/*
 * Registers one entry under File › Import whose handler reads neither the session nor the
 * parameters: it answers with the same three-member object on each call, and specs() binds it to a
 * schema without parameters and a summary line.
 */
#include "engine/commands/file/wia_cmds.hpp"

#include <array>

#include "base/json.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::wia_cmds {

namespace {

// Answers with a success value, so a caller tests `available` instead of handling an error;
// `devices` stays an empty array that can still be looped over.
std::expected<json::Value, EngineError> wia_support(Session&, const json::Value&) {
  return json::Value(json::Object{{"available", json::Value(false)},
                                  {"devices", json::Value(json::Array{})},
                                  {"note", json::Value("WIA scanner/camera import is available on Windows only")}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  static constexpr std::array<std::string_view, 2> kMenu{"File", "Import"};
  return {commands::with_summary(
      commands::with_schema<commands::NoParams>(CommandSpec{"file.import.wiaSupport", "WIA Support…", kMenu, {},
                                                            brush_cmds::always, wia_support, std::nullopt, false,
                                                            nullptr, 0}),
      "{} → {available, devices, note}: acquire from a scanner/camera (Windows only)")};
}

}  // namespace brevanto::wia_cmds
