// The document's character and paragraph style sheets by command: eighteen rows,
// "type.characterStyle.*" then "type.paragraphStyle.*" (new, duplicate, delete, rename,
// set, apply, redefine, clearOverride, list), one handler per row pair taking the kind.
// Every change installs the edited sheets through the style sheet transaction
// (style_targets.hpp), one undo step that re-derives all text keeping its overrides;
// "delete" leaves the text's formatting as it is and only drops the references.
//
// Sheet ids: one more than the largest of the kind's list (1 for an empty list), refused
// with "{kind} style id space exhausted" past 4294967295. Paragraph id 0 is the Basic
// Paragraph; character id 0 stands for None.
//
// Refusals (invalid parameters of the command unless noted): "missing `id`", the u32 id
// message, "Basic Paragraph can't be changed this way", "\"None\" is not a style",
// "no style with id {id}", "missing `name`", "character styles have no paragraph
// attributes", the attrs messages (style_attrs.hpp), "select type to redefine the style
// from", "the selected text has no character style", "no such style"; Failed "no type
// layer to apply the style to", "{kind} style id space exhausted".
#pragma once

#include <expected>
#include <vector>

#include "base/json.hpp"
#include "doc/text/text_styles.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;

namespace type_styles_cmds {

// A copy of `doc` restyled with the sheets "set" would make from `params`, for the live
// preview of the Style Options dialog; nothing is recorded.
std::expected<Document, EngineError> preview_options(const Document& doc, const json::Value& params,
                                                     text_styles::StyleKind kind);

std::vector<CommandSpec> specs();

}  // namespace type_styles_cmds
}  // namespace brevanto
