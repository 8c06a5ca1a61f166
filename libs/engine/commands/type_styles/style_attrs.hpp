// The "attrs" parameter of the style sheet commands: model fields as "type.info" writes
// them ("size_pt": 36, "align": "Center") and the Character and Paragraph panel keys of
// "type.setStyle" ("size": 36, "align": "center"), mixed freely, turned into a character
// and a paragraph attribute object. Panel keys are applied to two scratch styles that
// differ in every field; the fields both come out with, equal, are what the keys set.
//
// Refusals (invalid parameters of the calling command): "`attrs` must be an object";
// "unknown style attributes: {keys}" when panel entries set nothing; the message of the
// attribute validation.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/text/text_styles.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::type_styles_cmds {

// (character attributes, paragraph attributes); `attrs` null gives two empty objects.
std::expected<std::pair<text_styles::AttrObject, text_styles::AttrObject>, EngineError> parse_attrs(
    std::string_view id, const json::Value& attrs);

}  // namespace brevanto::type_styles_cmds
