// The Type menu's commands on whole type layers: laying every type layer out again
// ("type.updateAllTextLayers"), the font families the layers use that the font database
// does not know and their replacement ("type.replaceAllMissingFonts",
// "type.resolveMissingFonts"), the session's default type styles
// ("type.saveDefaultTypeStyles", "type.loadDefaultTypeStyles") and the placeholder
// paragraph ("type.pasteLoremIpsum", which inserts into the active type layer or runs
// "type.create", whose step is then the only one recorded).
//
// Layer locks are not consulted by any of them. Refusal texts: "no active document", "no
// default type styles have been saved", NoSuchLayer (a missing or non-type target of
// "type.loadDefaultTypeStyles", a missing target of "type.pasteLoremIpsum"), Failed "layer
// {id} is {article} {kind} layer, not a type layer", the targets' and "type.create"'s.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;

namespace type_extra_cmds {

// The placeholder paragraph: 445 ASCII characters.
extern const std::string_view LOREM_IPSUM;

// The family used for missing fonts when the user chose none.
inline constexpr std::string_view kDefaultFamily = "Inter";

// The non-empty families of the document's character runs (walk order, text order) whose
// Unicode lower-case form matches no installed family, each spelling once, first met
// first. Locks the shared text engine for the family list only.
std::vector<std::string> missing_fonts(const Document& doc);

// Replaces the missing families of every type layer: by `map`'s text member of that
// family when `map` is an object, else by "Inter" when `use_default`; one step "Replace
// Missing Fonts" unless nothing is missing. {"missing": [...], "replaced": n}.
std::expected<json::Value, EngineError> replace_fonts(Session& s, const json::Value* map, bool use_default);

std::expected<json::Value, EngineError> resolve_missing(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> update_all(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> save_defaults(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> load_defaults(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> paste_lorem(Session& s, const json::Value& params);

}  // namespace type_extra_cmds
}  // namespace brevanto
