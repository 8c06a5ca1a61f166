// Creating and editing type: "type.create", "type.edit", "type.setStyle" and the four
// size steps, on the type-layer edit frame `with_text_layer`.
//
// The edit frame refuses, in this order and with nothing changed: the target's failure
// ("no active layer"), "no active document", NoSuchLayer, Failed "Could not complete your
// request because the layer \"{name}\" is locked" (the `all` lock of the layer or an
// enclosing group; the other locks do not refuse type edits), Failed "layer {id} is
// {article} {kind} layer, not a type layer". A change that fails drops the copy.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/text/text_model.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;
struct TextLayer;

namespace commands {
struct FamilyStateType;
}

namespace type_cmds {

// The session's saved default type styles, the start of every new type layer: empty
// until they are saved; kept for the session's life, in no undo step and no file.
struct DefaultTypeStyles {
  std::optional<std::pair<text::CharStyle, text::ParagraphStyle>> styles;
};
extern const commands::FamilyStateType kDefaultTypeStylesType;
// The saved styles, or null when none were saved.
const DefaultTypeStyles* default_type_styles(const Session& s);
DefaultTypeStyles& default_type_styles_mut(Session& s);

using TextChange = std::function<std::expected<void, EngineError>(const Document& doc, TextLayer& layer)>;

struct LaidLines;

// Runs `change` on type layer `layer` (the active layer when absent) in
// one edit transaction labelled `label`, refreshes the layer and names it (`name` when
// given, else after its new text when it was still named after its old one). The id of
// the layer changed, or the refusal; `laid`, when given, receives the lines the refresh
// laid out.
std::expected<LayerId, EngineError> with_text_layer(Session& s, std::optional<LayerId> layer, std::string_view label,
                                                    std::optional<std::string> name, const TextChange& change,
                                                    std::optional<LaidLines>* laid = nullptr);

// The content of a new type layer from the parameters of `id` (type.create and the
// commands that make type as it does): not inserted and not refreshed.
std::expected<TextLayer, EngineError> new_text_layer(const Session& s, const json::Value& params, std::string_view id);

// The rows of type.create, type.edit, type.setStyle and the size steps.
std::vector<CommandSpec> edit_specs();

}  // namespace type_cmds
}  // namespace brevanto
