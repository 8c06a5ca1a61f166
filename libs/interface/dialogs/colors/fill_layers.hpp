// Editing a fill layer's content. solid_fill_ui opens the Color Picker on a Solid Color
// fill layer's colour, whose OK runs "layer.fill.solidColor.set" for that layer and
// document. pattern_fill_ui is the Pattern Fill dialog ("__patternFill"): the pattern and
// its placement (scale in percent, angle, link with layer, phase) of a new pattern fill
// layer ("layer.newFillLayer.pattern") or of the active one ("layer.fill.pattern.set"),
// confirmed by one command; "__orig" keeps the values it opened with, so that an OK
// without a change sends nothing (number kinds count: 100 is not 100.0).
//
// Messages: "no document open", "no patterns", "the target document is no longer active",
// "invalid Pattern Fill dialog", and the commands' own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/model/ids.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto {
class Session;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::solid_fill_ui {

// The picker's id; none when the active layer is not a Solid Color fill layer. The first
// picker opened fills the canvas's solid-colour-fill preview slot with preview_slot().
std::optional<std::uint64_t> open(BrevantoApp& app);

// The canvas preview of the topmost picker of "layer.fill.solidColor.set" on the dialog
// stack: for the document its "__params" name, while its "color" differs from "__orig",
// a copy of the document in which the layer's solid fill has the colour the command would
// take (solid_fill_cmds::color_param), shown as its mode renders it. Nothing when the
// colour is unchanged or not one the command takes, or when the layer is no longer a
// Solid Color fill layer. One copy is kept, for the document revision, dialog, layer and
// colour it was made for; it is dropped when no such picker is open.
canvas::PreviewFn preview_slot();

}  // namespace brevanto::interface::solid_fill_ui

namespace brevanto::interface::shape_fill_ui {

// The Color Picker editing a shape layer's solid fill: its form holds "__shapeFill": true
// and "__params" {"layer", "document"}; OK sends "shape.edit" with the new fill.
//
// The layer it edits and that layer's fill colour, from the form's "__params", in the
// document at `index` (the active one for the confirmation, the view's for the preview):
// "missing shape fill target", "no document open", "the target document is no longer
// active", "missing shape layer", "the target shape layer no longer has a solid colour
// fill", checked in this order.
std::expected<std::pair<LayerId, Color>, std::string> target(const json::Object& fields, const Session& s,
                                                             std::size_t index);
// The picker on the active layer's fill colour when it is a shape layer filled with a
// solid colour; none otherwise. The first picker opened fills the canvas's shape-fill
// preview slot with preview_slot().
std::optional<std::uint64_t> open(BrevantoApp& app);
// The canvas preview of the topmost such picker: while its "color" is a "#rrggbb" text
// other than "__orig", a copy of the view's document in which the shape's fill has that
// colour (the fill's alpha kept) and is rendered again, shown as its mode renders it; one
// copy kept for the document revision, dialog, layer and colour, dropped when no such
// picker is open.
canvas::PreviewFn preview_slot();

}  // namespace brevanto::interface::shape_fill_ui

namespace brevanto::interface::pattern_fill_ui {

inline constexpr std::string_view kNew = "layer.newFillLayer.pattern";
inline constexpr std::string_view kSet = "layer.fill.pattern.set";

json::Object fields(std::string_view command, json::Object target, json::Object values);
// The edit dialog of the active pattern fill layer; none when it is not one.
std::optional<std::uint64_t> open(BrevantoApp& app);
std::expected<std::uint64_t, std::string> open_new(BrevantoApp& app);
bool owns(const json::Object& fields);
std::optional<std::pair<std::string, json::Object>> command(const BrevantoApp& app, const json::Object& fields);
bool unchanged(const json::Object& fields);
bool target_is_active(const BrevantoApp& app, const json::Object& fields);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);

}  // namespace brevanto::interface::pattern_fill_ui
