// What the Layer Comps panel's controls send, apart from the drawing so that tests need no
// window: the current comp, the command a control writes into the frame's one command slot,
// and the rows' geometry (check column, capture toggles, warning icon).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::comps_ui {

// One (command id, parameters) pair; the last control to write in a frame wins.
struct Command {
  std::string id;
  json::Value params;
  bool operator==(const Command&) const = default;
};

// The selected comp when the document still has it, else the comp applied last when it is
// there, else none.
std::optional<std::uint32_t> current_comp(const Document& doc, std::optional<std::uint32_t> selected);

// The capture toggles in drawing order from the right edge: centre offset from the right,
// the parameter key, the icon and the (English) label.
struct Toggle {
  float from_right;
  std::string_view key;
  std::string_view icon;
  std::string_view label;
};
inline constexpr std::array<Toggle, 3> kToggles{{
    {14.0f, "appearance", "sparkles", "Appearance (Layer Style)"},
    {36.0f, "position", "move", "Position"},
    {58.0f, "visibility", "eye", "Visibility"},
}};
// The check column: presses left of the row's left edge plus this apply the comp.
inline constexpr float kCheckColumn = 24.0f;
// The warning icon's centre offset from the row's left edge.
inline constexpr float kWarningAt = 37.0f;

// The flag a toggle shows for a comp: apply_visibility, apply_position or apply_appearance.
bool flag_of(const Document& doc, std::uint32_t comp, std::string_view key);

// A toggle's click: "layerComp.setOptions" {"comp", key: the flag inverted}.
Command toggle_command(std::uint32_t comp, std::string_view key, bool flag_now);
// The warning's click: "layerComp.updateWarnings" {"clear": true}.
Command warning_command();
// A comp row's click that no toggle or warning took: "layerComp.apply" {"comp"} when the
// press lay in the check column (x below left + 24), else nothing.
std::optional<Command> row_click(std::uint32_t comp, float press_x, float row_left);
// A double-click that no toggle or warning took.
Command row_double_click(std::uint32_t comp);
// The Last Document State row's click: restore, when a comp has been applied last and a
// state is saved.
std::optional<Command> last_state_click(const Document& doc);
// The footer's buttons.
std::optional<Command> previous_click(const Document& doc);
std::optional<Command> next_click(const Document& doc);
std::optional<Command> delete_click(std::optional<std::uint32_t> current);
Command new_click();
std::optional<Command> update_click(std::optional<std::uint32_t> current);

// "Apply {label}: on" or "… off".
std::string toggle_tooltip(std::string_view translated_label, bool flag_now);
// "{n} layer(s) recorded by this comp were deleted. Update the comp, or clear the warning."
std::string warning_tooltip(std::size_t missing);

}  // namespace brevanto::interface::comps_ui
