// The type tools' row of the options bar: orientation, family and style, size with the
// type unit, anti-aliasing, alignment and the text colour, ending with Commit and Cancel
// while text is edited on the canvas; and the two rows of the Properties panel's Type
// Options section. The row keeps no state: every frame it reads the targeted type layer
// (the layer under edit, else the active or first selected type layer) and the remembered
// type settings of the tool options again, and every change goes out at once through
// BrevantoApp::run. Failures of the orientation command go to the status line; the
// anti-aliasing and formatting commands' failures are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/text/text_model.hpp"
#include "engine/prefs/display_units.hpp"

namespace brevanto {
class Session;
struct ToolOptions;
}  // namespace brevanto

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::type_tool {

// An open on-canvas edit as the bar sees it: the layer, the selected character range
// (start < end) and the session's coalesce key.
struct EditedText {
  LayerId layer;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  std::string coalesce;
};
// What the bar asks of the type edit session: the text under edit (none while no session
// is open) and its Commit and Cancel. Empty hooks: no session is ever open.
struct EditHooks {
  std::function<std::optional<EditedText>(const BrevantoApp&)> edited;
  std::function<void(BrevantoApp&)> commit, cancel;
};

// The hooks as the type edit session answers them: its layer, selected range and key, and
// its own commit and cancel.
EditHooks session_hooks();

// The targeted type layer: the edited one, else the active layer when it is a text layer,
// else the first selected text layer; with the edit's range.
struct BarTarget {
  LayerId layer;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  bool operator==(const BarTarget&) const = default;
};
std::optional<BarTarget> bar_target(const Session& s, const std::optional<EditedText>& edited);
// The routing keys of formatting commands: {"layer", "coalesce", "range"} for an edit,
// else {"layers": the selected text layers}; none without a text layer.
std::optional<json::Object> bar_formatting_params(const Session& s, const std::optional<EditedText>& edited);
// The style name shown for a character style: the face its PostScript name pins (when the
// text engine is ready), else its own style name, else "Italic" or "Regular".
std::string shown_style(const text::CharStyle& style);

// The anti-aliasing names in stored order ("none" … "windowsLcd").
std::string_view antialias_name(text::AntiAlias a);

// What the row shows this frame.
struct BarValues {
  std::string family;
  std::string style;
  float size = 48.0f;  // points, as shown (the layer's scale applied)
  std::array<float, 3> color{0.0f, 0.0f, 0.0f};
  std::string antialias;
  std::string align;
  bool operator==(const BarValues&) const = default;
};
BarValues bar_values(const Session& s, const ToolOptions& o, const std::optional<EditedText>& edited);

// The size box's unit and factor for the type unit and the document's resolution (none:
// no document): "pt" 1, "px" max(r, 1) / 72, "mm" 25.4 / 72.
struct SizeUnit {
  std::string_view unit;
  float factor = 1.0f;
  bool operator==(const SizeUnit&) const = default;
};
SizeUnit size_unit(prefs::TypeUnit units, std::optional<float> resolution);
// The style keys a size typed into the box sends: {"size": shown / factor (null when not
// finite), "metricsAsShown": true}; and the size in points stored in the tool options.
json::Object size_style(float shown, float factor);

// Draws the row at the options bar's cursor (`mid` the bar's vertical centre, `spacing`
// the row's item spacing).
void options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, const EditHooks& hooks);

// The Type Options rows of the Properties panel: at most one chosen command id per frame.
std::optional<std::string> type_options(ui::Ui& ui, float width, std::string_view antialias, bool vertical);

// The type tools' module: it owns the four type tools and draws their row (type_module.cpp).
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::type_tool
