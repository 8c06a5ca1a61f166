// The type edit session: which text layer of the active document is edited, where caret
// and anchor are, and the coalesce key ("type-" and the session counter) that merges every
// change of the session into one undo step. The session keeps no copy of the text: every
// change goes out at once as a type command through BrevantoApp::run. Also the type
// target: the text that formatting commands act on.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/text/text_model.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto {
struct TextLayer;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_tool {

bool is_mask_tool(Tool t);

// A new session key: "type-" and the session counter, which is incremented.
std::string new_key(BrevantoApp& app);
// "#rrggbb" of a colour: each component clamped to 0..1, times 255, rounded halves away
// from zero.
std::string color_hex(const std::array<float, 4>& rgba);

// Brings the layer's pixels up to date (one "type.edit" with only the key) unless a fresh
// rendering's content bounds lie within 1 pixel of its pixels' on every edge.
std::expected<void, std::string> begin_edit(BrevantoApp& app, LayerId layer, const std::string& key);
// Opens a session on the text layer under a document point; false when none was opened.
bool edit_at(BrevantoApp& app, double x, double y);
// Edits the active layer with all its text selected ("no document open", "no active
// layer", "active layer is not a type layer").
std::expected<void, std::string> edit_active(BrevantoApp& app);
// Ends the session keeping its changes: a new layer holding only white space is deleted,
// other new text gets its automatic name in the same undo step; a mask session becomes a
// selection.
void commit(BrevantoApp& app);
// Ends the session taking its changes back: one "edit.undo" while the session's step is
// still the most recent one, else nothing.
void cancel(BrevantoApp& app);
// Undoes the active document's most recent step when it carries `key`.
void undo_session(BrevantoApp& app, const std::string& key);
// Drops the session without any command (its layer or document is gone).
void end_silently(BrevantoApp& app);
// The session's layer, when it still is a text layer of the active document; the text's
// character count in `n`.
bool session_layer_alive(BrevantoApp& app, std::size_t* n = nullptr);

struct TypeTarget {
  LayerId layer;
  std::optional<std::pair<std::size_t, std::size_t>> range;  // start < end
};
std::optional<TypeTarget> target(const BrevantoApp& app);
// The params with "layer", "range" and the session's "coalesce" of the target; none
// without a target.
std::optional<json::Value> with_target(const BrevantoApp& app, json::Value params);
// The routing keys of formatting commands: the session's layer, key and range, or
// {"layers": [...]} of the selected text layers.
std::optional<json::Value> formatting_params(const BrevantoApp& app);
// The session's non-empty selection, clamped to the text.
std::optional<std::pair<std::size_t, std::size_t>> selected_range(const BrevantoApp& app);
// The character and paragraph styles in force at the start of the target's range, or at
// the start of the text when it has none (not at the caret); none without a target or
// when the layer has no character runs.
struct TargetStyles {
  text::CharStyle character;
  text::ParagraphStyle paragraph;
};
std::optional<TargetStyles> styles_at(const BrevantoApp& app);
// The character style of the run holding the character at `offset` of a layer's text (the
// last run past its end); none without runs.
std::optional<text::CharStyle> char_style_at(const TextLayer& layer, std::size_t offset);
// The style name shown for a character style: the style name of the face its PostScript
// name pins (when the text engine is ready), else its own style name, else "Italic" or
// "Regular".
std::string selected_style(const text::CharStyle& style);
// Sends "type.setStyle" with the keys of `style` for the target (failures dropped);
// `drag_key` is the "type-drag-…" key of a control being dragged, used without a session.
void apply(BrevantoApp& app, const json::Value& style, const std::optional<std::string>& drag_key = std::nullopt);
// Carries the current foreground colour into the session's selected text.
void foreground_changed(BrevantoApp& app);

// Once per frame: ends a session the user has left (another tool, or a type tool of the
// other mask kind) and keeps the menus' editing facts in step.
void logic(BrevantoApp& app);

}  // namespace brevanto::interface::type_tool
