// The checks of New Document parameters that dispatch applies to every "file.new" request
// before anything else looks at them, with the readers they share with that command.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
enum class ColorMode : std::uint8_t;

namespace document_preset_cmds {

struct NewDocumentParams;  // file/new_document_records.hpp

// Null passes; another non-object is refused; every key must be known and hold a valid
// value (the first failing key in key order answers). Errors carry the id "file.new".
std::expected<void, EngineError> validate_new_params(const Session& s, const json::Value& params);
// The file family's validation hook (commands::FamilyHooks::validate): validate_new_params
// for the rows with the kNewDocument trait, nothing for the others.
std::optional<EngineError> validate_new_document(const Session& s, const CommandSpec& spec,
                                                 const json::Value& params);
// The same checks of parameters already read into their record.
std::expected<void, EngineError> validate_new(const Session& s, const NewDocumentParams& p);

// The r, g, b of a "backgroundColor" value (three numbers within 0..1), or the fallback
// when there is none (null pointer); "`backgroundColor` must be [r,g,b] in 0..1" for
// anything else.
std::expected<std::array<float, 3>, EngineError> background_color(
    const json::Value* given, const std::array<float, 3>& fallback, std::string_view id);

}  // namespace document_preset_cmds
}  // namespace brevanto
