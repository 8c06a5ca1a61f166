// The type tool's way to the engine: every command goes through BrevantoApp::run, and the
// log records it ("type tool runs <id> <parameters>", at info level, parameters over 64 KiB
// by their size only) so that a run can be followed and replayed from the log.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_tool {

CommandResult send(BrevantoApp& app, std::string_view id, json::Value params);

}  // namespace brevanto::interface::type_tool
