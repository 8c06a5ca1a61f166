// The dialogs' doors for the floors below them: the display and the tools open a dialog or
// ask an open one through these functions and never include the dialogs' floor.
// interface/program/dialog_doors.cpp, which sits above every floor, answers each with the
// dialog's own function; the comment on each names it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialog_doors {

using Rgb = std::array<float, 3>;

// ---- The Color Picker (dialogs/colors/color_picker.hpp) -----------------------------------
// Opens it for the foreground or background colour ("foreground", "background"):
// color_picker_ui::open.
std::uint64_t color_picker(BrevantoApp& app, std::string_view which);
// Opens it for a named target of the interface state: color_picker_ui::open_for_target.
std::uint64_t color_picker_for_target(BrevantoApp& app, std::string_view target, std::string_view label, Rgb rgb);
// Opens it so that OK runs `command` with the chosen colour: color_picker_ui::open_for_command.
std::uint64_t color_picker_for_command(BrevantoApp& app, std::string_view label, Rgb rgb, std::string_view command,
                                       json::Value params);
// Its window title for a colour's name: color_picker_ui::title_for.
std::string color_picker_title(std::string_view name);
// Whether a dialog record is the Color Picker's: color_picker_ui::owns.
bool is_color_picker(const json::Object& fields);
// The Color Picker on top of the dialogs takes the colour `sample` answers, as its own
// eyedropper does: color_picker_ui::sample_into_top.
bool color_picker_sample(BrevantoApp& app, const std::function<std::optional<Rgb>()>& sample);
// A colour text read as the picker reads it (six hexadecimal digits after any "#", white
// space around them ignored): color_picker_ui::parse_hex.
std::optional<Rgb> parse_hex(std::string_view text);

// ---- The colour profile mismatch prompt (dialogs/prompts/mismatch/mismatch.hpp) ----------
// Whether an open result's "color" report asks for the prompt: prefs_ui::mismatch_asks.
bool profile_mismatch_asks(const json::Value& color);
// Opens the prompt about document `doc` (its id) for the report: prefs_ui::open_mismatch.
std::uint64_t open_profile_mismatch(BrevantoApp& app, const json::Value& description, std::optional<std::uint64_t> doc);

// ---- The rasterize prompt (dialogs/prompts/rasterize_prompt.hpp) ---------------------------
// A pixel tool's press on a layer it cannot paint (type, shape, smart object, fill) opens
// the prompt to rasterize it first; true when it did: rasterize_prompt::intercept.
bool rasterize_first(BrevantoApp& app, Tool tool, double x, double y, float pressure);

// ---- The New document dialog (dialogs/new_document/new_document.hpp) ----------------------
// The dialog's record as File > New opens it: new_document_fields.
json::Object new_document_fields(BrevantoApp& app);

// ---- The command forms (dialogs/view_cmds/form_body.hpp) -----------------------------------
// The shown label of a form's key or choice value: view_cmds::label_of.
std::string form_label(std::string_view key);

}  // namespace brevanto::interface::dialog_doors
