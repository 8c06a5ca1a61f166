// The dialogs' doors for the floors below them: the display and the tools open a dialog or
// ask an open one through these functions and never include the dialogs' floor.
// interface/program/dialog_doors.cpp, which sits above every floor, answers each with the
// dialog's own function; the comment on each names it.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto {
class JobCtx;
struct Document;
}  // namespace brevanto

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct AdjustProxy;  // display/canvas_state/slots.hpp
}
}  // namespace brevanto::interface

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

// ---- The command forms (dialogs/view_cmds/form_body.hpp, dialogs/host/command_forms.hpp) --
// The shown label of a form's key or choice value: view_cmds::label_of.
std::string form_label(std::string_view key);
// The generic form's record of a command's parameter summary, with `fields` over its
// defaults: command_forms::summary_record.
json::Object form_record(std::string_view summary, json::Object fields);

// ---- The adjustment dialogs' live preview (dialogs/adjust/adjust_dialog.hpp, adjust_preview.hpp)
// Whether a dialog record is an adjustment dialog's: adjust_dialog::owns.
bool is_adjustment_dialog(const json::Object& fields);
// Whether the adjustment preview of the document in `slot` applies, so that it shows
// through the canvas's adjustment-preview slot: adjust_preview::update, its `applied`.
bool adjustment_preview_applies(BrevantoApp& app, std::size_t slot);
// The GPU canvas's reduced preview of a large document seen at `zoom`:
// adjust_preview::gpu_proxy.
std::optional<canvas::AdjustProxy> adjustment_gpu_proxy(BrevantoApp& app, std::size_t slot, float zoom);
// The canvas displayed the reduced preview of this parameter key: adjust_preview::proxy_shown.
void adjustment_proxy_shown(BrevantoApp& app, std::uint64_t key);

// ---- The filter dialogs' live preview (dialogs/filter/filter_preview.hpp) ------------------
// The filter parameters of a dialog's form: filter_dialog::params_of.
json::Value filter_params(const json::Object& form);
// The reduction factor of a command's preview for the canvas's base factor:
// filter_dialog::preview_factor.
std::uint32_t filter_preview_factor(std::string_view command, const json::Value& params, std::uint32_t base);
// The filter's preview document of a reduced copy: filter_dialog::preview_document_with.
std::shared_ptr<const Document> filter_preview_document(const Document& source, std::optional<LayerId> layer,
                                                        std::string_view command, const json::Value& params,
                                                        std::uint32_t factor, const std::optional<JobCtx>& job);

// ---- Select and Mask's dialog record (workspaces/select_mask/select_mask_view.hpp) ---------
// Whether a dialog record is Select and Mask's: select_mask_view::owns.
bool is_select_mask(const json::Object& fields);
// Whether its view shows the document itself (X held): select_mask_view::hides_view.
bool select_mask_hides_view(const json::Object& fields);
// The filter preview's parameters with the workspace's view: select_mask_view::request_params.
json::Value select_mask_request(const json::Object& fields, json::Value request);

}  // namespace brevanto::interface::dialog_doors
