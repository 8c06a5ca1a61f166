// The Character and Paragraph sections: one drawing routine shared by the Character /
// Paragraph dock panel (`character_panel`) and the Type part of the Properties panel
// (`type_properties`). Every field shows what `styles_at` reads from the document this
// frame and sends each change at once through `apply` ("type.setStyle"); nothing is kept
// between frames but the interface's own open/closed and edit-text memory.
//
// Beside the drawing, the pure rules the rows follow, for the tests: the field width, the
// toggle and alignment button records and widths, the kerning text and its parser, and the
// variable-font axis list with its shown and sent values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/text/text_model.hpp"
#include "interface/kit/widgets/value_field.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::text::fonts {
struct FaceInfo;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

// ---- Entry points ---------------------------------------------------------------------

// The dock panel's body: the hint line without a target, else the Character section on
// the first tab and the Paragraph section on the second.
void character_panel(BrevantoApp& app, ui::Ui& ui, bool paragraph_tab);
// The Properties panel's Type part: both sections, then "Type Options".
void type_properties(BrevantoApp& app, ui::Ui& ui);
// The Character section, the Paragraph section, or both in that order; nothing without a
// target.
void type_sections(BrevantoApp& app, ui::Ui& ui, bool character, bool paragraph);

// The hint the dock panel shows without a target.
inline constexpr std::string_view kNoTargetHint =
    "Select a type layer to edit its character and paragraph settings.";

// ---- Rows -------------------------------------------------------------------------------

// The leading field's value for a shown scale s: s × the fixed leading, or for automatic
// leading s × size × max(auto-leading, 0.01) (NaN counts as 0.01).
struct Styles;
float shown_leading(const Styles& styles, float s);

// The field width W = max((available − 60) / 2, 36).
float field_width(float available);

// An icon cell (22 × 22, reported as a label named by the tooltip) and a value box W × 24
// over the range; the new value in the frame it changes.
std::optional<float> num_field(ui::Ui& ui, std::string_view icon, std::string_view tooltip, widgets::Range range,
                               std::string_view unit, float value, float width);

// One style toggle or alignment button of the rows built every frame.
struct ToggleButton {
  std::string glyph;      // toggles only
  std::string_view name;  // English; the tooltip and the accessible name
  bool active = false;
  json::Object params;    // what a click sends
};
// The six character-style toggles for a style, in row order.
std::vector<ToggleButton> toggle_buttons(const text::CharStyle& style);
// The seven alignment buttons for a paragraph style, in row order.
std::vector<ToggleButton> align_buttons(const text::ParagraphStyle& style);
// Button widths for a row A wide: max(floor((A − 10) / 6), 20) and max(floor((A − 12) / 7), 20).
float toggle_width(float available);
float align_width(float available);

// The kerning field's shown text: the rounded manual value when it is finite and not 0,
// else "Metrics", "Optical" or "0" by the mode.
std::string kerning_text(float kern, text::Kerning mode);
// The kerning field's reading of a text: "metrics", "optical" (any case, trimmed), or a
// number or expression within −1000..10000 rounded halves away from zero; none otherwise.
std::optional<json::Value> parse_kerning(std::string_view text);
// The presets beside the kerning field, in order.
std::span<const std::string_view> kerning_presets();

// One variable-font axis offered as a slider.
struct AxisEntry {
  std::string tag;
  float min = 0.0f, default_ = 0.0f, max = 0.0f;
  bool operator==(const AxisEntry&) const = default;
};
// The axes of the faces (only those whose italic flag equals `italic` when given), in face
// and axis order: "opsz", non-finite or empty ranges and repeated tags left out.
std::vector<AxisEntry> slider_axes(std::span<const text::fonts::FaceInfo> faces, std::optional<bool> italic);
// The axes the Character section shows: those of the faces matching the style's italic
// flag, else those of every face.
std::vector<AxisEntry> shown_axes(std::span<const text::fonts::FaceInfo> faces, bool italic);
// The value shown for an axis: the style's variation of the tag, else its weight for
// "wght", else the maximum for "ital" on italic text, else the default; non-finite values
// as the default, then clamped to the range.
float axis_value(const AxisEntry& axis, const text::CharStyle& style);
// The value sent for a moved axis: whole for ranges of 10 or more, else hundredths.
double axis_sent(const AxisEntry& axis, float value);
// The axis's shown name: Weight, Width, Slant, Italic, else the tag.
std::string_view axis_name(std::string_view tag);

}  // namespace brevanto::interface::type_panels
