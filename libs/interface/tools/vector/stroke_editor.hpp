// The Stroke Options button and popup of the shape and pen tools: a compact button that
// shows the current stroke style ("Solid", "Dashed", "Dotted", "Custom" or "No Color") with
// a sample and a chevron, and under it the popup that edits a working copy (the draft) of
// the host's StrokeOptions: three preset buttons, alignment, caps, corners, miter limit,
// opacity, the dash pattern, a large sample and the validation message. Each valid edit of
// a frame comes back to the host as one StrokeChange with an undo-merge key that stays the
// same while the pointer is held from one press, so a scrubbed field makes one undo step.
//
// At most one popup is open in the interface: UiState::stroke_editor. It closes when its
// button is clicked again, on a click outside it, on Escape, when the host's options or
// target no longer match what it edits, and when its button was not drawn in a pass (the
// application's drawing pass compares the pass number stored under
// stroke_editor_rendered_id(key)).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/state/tool_options.hpp"

namespace brevanto::vector {
struct ShapeStroke;
}

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct StrokeEditor;
}  // namespace brevanto::interface

namespace brevanto::interface::shape_stroke_ui {

// The message of a draft the engine would refuse.
inline constexpr std::string_view kInvalidMessage = "Use finite lengths and a positive pattern total";

struct StrokeChange {
  StrokeOptions options;
  std::string coalesce;
};

// What the host shows: its key, its current options, whether the edited path is closed and
// has corners, the shape layer edited (none for the tool options) and whether the stroke is
// drawn at all.
struct ButtonArgs {
  std::string_view key;
  StrokeOptions current;
  bool closed = true;
  bool corners = true;
  std::optional<std::pair<DocId, LayerId>> target;
  bool has_stroke = true;
};

// The button, and the popup while it is open for this key; the change of this frame.
std::optional<StrokeChange> button(ui::Ui& ui, std::optional<StrokeEditor>& slot, const ButtonArgs& args);

// The options of a shape layer's stroke (its width and paint are not carried).
StrokeOptions from(const vector::ShapeStroke& s);

// The label the button shows.
std::string_view label_of(const StrokeOptions& o, bool has_stroke);

// The seams of the application's drawing pass: the open popup's key, and closing it.
std::optional<std::string> open_key(const BrevantoApp& app);
void drop(BrevantoApp& app, ui::Context& ctx);

// The automation inspection's "strokeEditor": null, or {"key", "draft", "original",
// "target": [document, layer] or null}.
json::Value inspect(const std::optional<StrokeEditor>& slot);

}  // namespace brevanto::interface::shape_stroke_ui
