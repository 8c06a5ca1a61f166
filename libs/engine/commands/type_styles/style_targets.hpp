// The machinery the style sheet commands share: which type layers and characters a
// command addresses, the formatting at the start of the targeted text and the sheets it
// uses, and the style sheet transaction, which installs new sheets as one undo step and
// re-derives every run of every type layer from them, keeping each run's overrides, while
// giving the targeted text a sheet (or dropping its overrides).
//
// Targets come from "layer" (a non-negative integer), else "layers" (an array; anything
// else falls back), else the selected layers; ids that are not type layers are dropped.
// "range" [startChar, endChar] narrows every target unless "layers" is given.
//
// Refusals: "no type layer to apply the style to" (Failed) when nothing is targeted;
// "no active document". The enable test says "no document open" or "select a type layer".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/text/text_model.hpp"
#include "doc/text/text_styles.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
struct TextLayer;

namespace type_styles_cmds {

using text_styles::StyleKind;
using text_styles::TextStyles;

// What happens to a run's sheet reference: none (no character sheet; the Basic Paragraph
// for paragraphs), a sheet, or left as it is.
struct SheetChoice {
  enum class Kind : std::uint8_t { None, Sheet, Keep };
  Kind kind = Kind::Keep;
  std::uint32_t id = 0;
  static SheetChoice none() { return {Kind::None, 0}; }
  static SheetChoice sheet(std::uint32_t id) { return {Kind::Sheet, id}; }
  static SheetChoice keep() { return {}; }
};

// The neutral choice keeps both references and every override.
struct StyleChoice {
  SheetChoice character;
  SheetChoice paragraph;
  bool clear_character = false;
  bool clear_paragraph = false;
};

// One addressed type layer; an absent range is the whole text (byte offsets otherwise).
struct StyleTarget {
  LayerId layer;
  std::optional<std::pair<std::size_t, std::size_t>> range;
};

// The formatting at the start of the targeted text and where it was taken from.
struct Sample {
  text::CharStyle character;
  text::ParagraphStyle paragraph;
  LayerId layer;
  std::size_t start = 0, end = 0;  // the character run's bytes
};

std::vector<LayerId> targets(const Session& s, const json::Value& params);
std::pair<std::size_t, std::size_t> range_of(std::string_view text, const json::Value& params);
std::expected<std::vector<StyleTarget>, EngineError> target_ranges(const Session& s, const json::Value& params);
std::optional<std::string> has_target(const Session& s);
std::optional<Sample> sample(const Session& s, const json::Value& params);
// {"character", "characterOverride", "paragraph", "paragraphOverride"} over the targets;
// nothing when there are none.
std::optional<json::Value> current(const Session& s, const json::Value& params);

// Installs `sheets` in the active document as one undo step labelled `label` (also when
// no layer changes), restyling every type layer; the number of layers whose runs changed.
std::expected<std::size_t, EngineError> commit(Session& s, std::string_view label, TextStyles sheets,
                                               const std::vector<StyleTarget>& targets, const StyleChoice& choice);

// The same on a document, in place.
std::size_t apply_styles(Document& doc, const TextStyles& sheets, const std::vector<StyleTarget>& targets,
                         const StyleChoice& choice);

// Re-derives the layer's runs from `now`, keeping their overrides against `old`, with the
// choice applied to the range (the whole text when absent); whether the runs changed.
bool restyle(TextLayer& layer, const TextStyles& old, const TextStyles& now,
             const std::optional<std::pair<std::size_t, std::size_t>>& range, const StyleChoice& choice);

}  // namespace type_styles_cmds
}  // namespace brevanto
