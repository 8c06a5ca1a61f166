// The New Guide Layout dialog: columns, rows and margin guides laid over the active
// document (or each selected artboard), previewed on the canvas while the dialog is open,
// added by "view.newGuideLayout" as one undoable edit on OK.
//
// The dialog's whole state is its record on the dialog stack: "__guideLayout" marks it,
// the visible keys are the command's parameters ("columns", "width", "gutter", "rows",
// "height", "rowGutter", "margin", "centerColumns", "clearExisting", "target") plus
// "color", and the private keys hold the preset shown, the three section switches, the
// Preview switch, the document it belongs to and the last good guide set with what it was
// calculated from ("__previewGuides", "__previewParams", "__previewSource"), which lets the
// several calculations of a frame reuse one engine call. The remembered defaults every
// opening starts from live in UiState::guide_layout_defaults (never on disk).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/model/channel.hpp"
#include "interface/core/command_result.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
}
namespace brevanto::ui {
class Ui;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::guide_layout_ui {

inline constexpr std::string_view kKey = "__guideLayout";
inline constexpr std::string_view kDefaultColor = "#4affff";

// The remembered defaults before the first OK.
json::Value initial_defaults();

// Pushes the dialog, started from the remembered defaults, and answers its id.
std::uint64_t open(BrevantoApp& app);
bool owns(const json::Object& record);
// The parameter object of "view.newGuideLayout" the record describes (section switches
// applied, typed sizes read as numbers where they are numbers).
json::Object params(const json::Object& record);
// [document id, revision, active layer or null, [selected layers]] of the active document,
// null without one.
json::Value source(const BrevantoApp& app);
// The document's whole guide set after the command (from the record's cache when its
// parameters and source still hold), or the reason there is none.
std::expected<Guides, std::string> calculate(const BrevantoApp& app, const json::Object& record);
// Whether OK may be pressed: the colour parses and the layout calculates.
std::expected<void, std::string> validate(const BrevantoApp& app, const json::Object& record);
// Runs the command; on success stores the colour in the preferences and remembers the
// record as the next opening's defaults. Nothing changes on a failure.
CommandResult confirm(BrevantoApp& app, const json::Object& record);
// The dialog's OK as the dialog host runs it: a failed validation keeps the dialog (with
// the text); otherwise the dialog holding `record` leaves the stack and `confirm` runs,
// so a command that fails then is reported with the dialog already gone.
CommandResult host_confirm(BrevantoApp& app, const json::Object& record);
// The guides the canvas of `doc` shows while the dialog is open with Preview on, with
// their colour; none otherwise.
std::optional<std::pair<Guides, ui::Color32>> preview(const BrevantoApp& app, const Document& doc);

// The record's value at `key`; null when absent.
const json::Value* field(const json::Object& record, std::string_view key);
// A guide set's JSON form {"horizontal": [...], "vertical": [...]}.
json::Value guides_value(const Guides& g);

// The colour text "#rrggbb" (either case) as RGB; none otherwise.
std::optional<ui::Color32> parse_color(std::string_view text);

// How the body asks for the Color Picker on a field of its record (the dialog host's
// request, which opens the picker above the dialog).
using ColorRequest = void (*)(json::Object& record, std::string_view field, std::string_view title);
// The body of one frame: 2 while open, 1 for OK, 0 for Cancel.
int body(BrevantoApp& app, ui::Ui& ui, json::Object& record, bool accepts_input, ColorRequest request_color);

// The presets' values as the Preset dropdown writes them ("five", "eight", "twelve").
void apply_preset(json::Object& record, std::string_view preset);
// The preset rule: after a frame's edits, a changed layout value turns the preset into
// "custom" unless the preset itself was just picked.
void preset_rule(const json::Object& before, json::Object& record);
// A section's every-frame rule: switched on with a count of 0 makes the count 1.
void section_rule(json::Object& record, std::string_view switch_key, std::string_view count_key);

}  // namespace brevanto::interface::guide_layout_ui
