// Pattern Fill layers: "layer.fill.pattern.set" changes the pattern, scale, angle, link
// and phase of a layer's pattern fill (each optional; omitted values keep the layer's),
// and preview builds the document as that command, or "layer.newFillLayer.pattern",
// would leave it, for the canvas while the Pattern Fill dialog is open.
//
// Refusal texts (InvalidParams of "layer.fill.pattern.set"):
//   "params must be an object and layer an unsigned id", "the target document is no longer
//   active", "the target must be a Pattern Fill layer", "no pattern "{text}" (see
//   pattern.list)", "`pattern` is a pattern id or name", "`scale` must be a number within
//   1..1000", "`angle` must be a number within -180..180", "`link` is true or false",
//   "`phase` needs finite coordinates within ±10000000", "`phase` is [x, y]";
// Failed "Could not complete your request because the layer "{name}" is locked";
// preview of another command: InvalidParams of that id "no Pattern Fill preview for this
// command"; NoActiveDocument, NoSuchLayer.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace pattern_fill_cmds {

inline constexpr std::string_view kSetId = "layer.fill.pattern.set";

// The invalid-parameters error of "layer.fill.pattern.set".
EngineError bad(std::string_view message);

struct Edited {
  Fill::Pattern fill;
  std::optional<pattern::Pattern> named;  // the pattern "pattern" named, to add to the document
};

// `current` with the parameters' changes.
std::expected<Edited, EngineError> edited(Session& s, const Fill::Pattern& current, const json::Value& params);

struct TargetFill {
  LayerId layer;
  Fill::Pattern current;
  Edited edited;
};

// The target layer (the parameters' "layer", else the active one), its pattern fill and
// the edited fill.
std::expected<TargetFill, EngineError> target(Session& s, const json::Value& params);

// The handler: {"layer", "pattern", "scale" (percent), "angle", "link", "phase"}; one undo
// step "Pattern Fill", none when nothing changes.
std::expected<json::Value, EngineError> set(Session& s, const json::Value& params);

// A copy of the active document as `id` ("layer.fill.pattern.set" or
// "layer.newFillLayer.pattern") with `params` would leave it; the session is not changed.
std::expected<Document, EngineError> preview(Session& s, std::string_view id, const json::Value& params);

std::vector<CommandSpec> specs();

}  // namespace pattern_fill_cmds
}  // namespace brevanto
