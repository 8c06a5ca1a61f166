#include "interface/dialogs/host/routing.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/dialogs/host/smart_filter_form.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/colors/fill_dialog.hpp"
#include "interface/dialogs/colors/fill_layers.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/dialogs/prompts/delete_layer_prompt.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/dialogs/filter/fields.hpp"
#include "interface/dialogs/filter/memory.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/dialogs/prompts/rasterize_prompt.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/dialogs/image_size/sizing.hpp"
#include "interface/files/file_ui/file_ui.hpp"
#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/tools/vector/shape_dialog.hpp"
#include "interface/core/registry/panel_doors.hpp"
#include "interface/dialogs/variables/variables_ui.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::dialogs {

namespace {

bool routing_has(const json::Object& f, std::string_view key) { return f.find(key) != f.end(); }

bool owns_guide_layout(const json::Object& f) { return routing_has(f, "__guideLayout"); }
bool owns_fill(const json::Object& f) { return routing_has(f, "__fill"); }
bool owns_pattern_fill(const json::Object& f) { return routing_has(f, "__patternFill"); }
bool owns_stroke(const json::Object& f) { return routing_has(f, "__stroke"); }
bool owns_create_shape(const json::Object& f) { return routing_has(f, "__createShape"); }
bool owns_delete_layer(const json::Object& f) { return routing_has(f, "__deleteLayer"); }
bool owns_rasterize(const json::Object& f) { return routing_has(f, "__rasterize"); }
bool owns_crop_presets(const json::Object& f) {
  return routing_has(f, "__cropPresetNew") || routing_has(f, "__cropPresetDelete");
}
bool owns_file_form(const json::Object& f) { return routing_has(f, "__web") || routing_has(f, "__print"); }
bool owns_color_picker(const json::Object& f) { return routing_has(f, "__colorPicker"); }
// A text style's colour: the type panels check that the style is still the one the Style
// Options editor shows before they set it.
bool owns_text_style_color(const json::Object& f) { return routing_has(f, "__textStyleColor"); }
bool owns_color_range(const json::Object& f) { return routing_has(f, "__colorRange"); }
bool owns_prefs(const json::Object& f) { return routing_has(f, "__prefsui"); }
bool owns_export(const json::Object& f) { return routing_has(f, "__export"); }
bool owns_gpu_fallback(const json::Object& f) { return routing_has(f, gpu_status::kFallbackKey); }

CommandResult confirm_tool_reset(BrevantoApp& app, const json::Object&) { return tool_reset::confirm(app); }
CommandResult confirm_prefs(BrevantoApp& app, const json::Object& f) { return prefs_ui::confirm(app, f); }
CommandResult confirm_file_form(BrevantoApp& app, const json::Object& f) { return file_ui::confirm(app, f); }
CommandResult confirm_export(BrevantoApp& app, const json::Object& f) { return export_dialog::confirm(app, f); }
// The prompt replays the stopped click through the canvas's event entry.
CommandResult confirm_rasterize(BrevantoApp& app, const json::Object& f) {
  return rasterize_prompt::confirm(app, f, canvas::tool_event);
}
// The fallback window's primary answer is Retry GPU (its body draws both buttons and
// closes it through cancel after storing the choice; an OK by id stores Retry GPU).
CommandResult confirm_gpu_fallback(BrevantoApp& app, const json::Object&) {
  if (gpu_status::store_choice(app, true)) return json::Value(json::Object{{"renderingMode", "gpu"}});
  return std::unexpected(app.ui.status.empty() ? std::string("the GPU choice was not stored") : app.ui.status);
}

constexpr std::array<ConfirmOwner, 21> kOwners{{
    {"smart_filter_form", smart_filter_form::owns, smart_filter_form::confirm},
    {"guide_layout_ui", owns_guide_layout, guide_layout_ui::host_confirm},
    {"fill_ui", owns_fill, fill_ui::confirm},
    {"pattern_fill_ui", owns_pattern_fill, pattern_fill_ui::confirm},
    {"stroke_ui", owns_stroke, stroke_ui::confirm},
    {"shape_dialog", owns_create_shape, shape_dialog::confirm},
    {"delete_layer_prompt", owns_delete_layer, delete_layer_prompt::confirm},
    {"rasterize_prompt", owns_rasterize, confirm_rasterize},
    {"tool_reset", tool_reset::owns, confirm_tool_reset},
    {"crop_presets", owns_crop_presets, crop_presets::confirm},
    {"variables_ui", variables_ui::owns, variables_ui::confirm},
    {"file_ui", owns_file_form, confirm_file_form},
    {"type_panels", owns_text_style_color, panel_doors::apply_text_style_color},
    {"color_picker_ui", owns_color_picker, color_picker_ui::confirm},
    {"color_range_ui", owns_color_range, color_range_ui::confirm},
    {"prefs_ui", owns_prefs, confirm_prefs},
    {"export_dialog", owns_export, confirm_export},
    {"sizing", sizing::owns, sizing::confirm},
    {"gpu_status", owns_gpu_fallback, confirm_gpu_fallback},
    {"save_options", save_options::owns, save_options::confirm},
}};

std::vector<Dialog>::iterator routing_find(UiState& ui, std::uint64_t id) {
  return std::find_if(ui.dialogs.begin(), ui.dialogs.end(), [&](const Dialog& d) { return d.id == id; });
}

std::string no_dialog_text(std::uint64_t id) { return "no dialog " + std::to_string(id); }

// A Layer Style colour picker that belongs to dialog `id` is open.
bool layer_style_picker_open(const std::vector<Dialog>& stack, std::uint64_t id) {
  return std::any_of(stack.begin(), stack.end(), [&](const Dialog& d) {
    const auto it = d.fields.find("__layerStyleColor");
    if (it == d.fields.end() || !it->second.is_object()) return false;
    return names_dialog(it->second.find("parent"), id);
  });
}

// The visible fields: every key not beginning with "__".
json::Object form_parameters(const json::Object& fields) {
  json::Object out;
  for (const auto& [key, value] : fields)
    if (!key.starts_with("__")) out.emplace(key, value);
  // A document left at "None" (a filter's map document, Match Color's source) is not sent.
  if (const auto it = fields.find("__command"); it != fields.end() && it->second.is_string())
    filter_dialog::drop_unset_documents(*it->second.if_string(), out);
  return out;
}

// Closes the dialog after its OK succeeded (an owner may have closed it already); after a
// refusal keeps it with the error shown in it.
CommandResult settle_confirmation(BrevantoApp& app, std::uint64_t id, CommandResult result) {
  const auto it = routing_find(app.ui, id);
  if (it == app.ui.dialogs.end()) return result;
  if (result)
    app.ui.dialogs.erase(it);
  else
    it->fields[std::string(kErrorKey)] = json::Value(result.error());
  return result;
}

}  // namespace

std::span<const ConfirmOwner> confirm_owners() { return kOwners; }

bool names_dialog(const json::Value* value, std::uint64_t id) {
  if (value == nullptr) return false;
  const json::Number* n = value->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return false;
  return n->as_u64() == id;
}

CommandResult confirm(BrevantoApp& app, std::uint64_t id) {
  UiState& ui = app.ui;
  // 1. A Layer Style colour picker of this dialog must be answered first.
  if (layer_style_picker_open(ui.dialogs, id))
    return std::unexpected(std::string("confirm or cancel the Layer Style color picker first"));
  // 2.
  auto it = routing_find(ui, id);
  if (it == ui.dialogs.end()) return std::unexpected(no_dialog_text(id));
  // 3. New Guide Layout with one of its colour pickers open stays.
  if (routing_has(it->fields, "__guideLayout") &&
      std::any_of(ui.dialogs.begin(), ui.dialogs.end(), [&](const Dialog& d) {
        return routing_has(d.fields, "__colorPicker") && names_dialog(d.fields.contains("__dialog") ? &d.fields.at("__dialog") : nullptr, id);
      }))
    return std::unexpected(std::string("confirm or cancel the guide color picker first"));
  // 4. The record stays until what it runs has succeeded (the owners and commands get a
  //    copy of its fields, without the error of an earlier attempt).
  it->fields.erase(std::string(kErrorKey));
  const DialogKind kind = it->kind;
  const json::Object fields = it->fields;
  // 5.
  switch (kind) {
    case DialogKind::About:
    case DialogKind::Error:
      ui.dialogs.erase(it);
      return json::Value();
    case DialogKind::NewDocument: {
      // The dialog's fields are the new document's parameters (sizes in pixels).
      CommandResult r = app.run("file.new", json::Value(form_parameters(fields)));
      // The confirmed values are remembered for the next time the dialog opens.
      if (r) remember_new_document(*app.session, fields);
      if (app.session->active && *app.session->active < app.ui.views.size())
        app.ui.views[*app.session->active].fit_pending = true;
      return settle_confirmation(app, id, std::move(r));
    }
    case DialogKind::LayerStyle:
      // One compound step; a refusal keeps the dialog with its fields.
      return settle_confirmation(app, id, layer_style::confirm(app, fields));
    case DialogKind::Command:
      break;
  }
  // 6. The owners, first claim wins.
  for (const ConfirmOwner& owner : kOwners)
    if (owner.confirm != nullptr && owner.owns(fields)) return settle_confirmation(app, id, owner.confirm(app, fields));
  // 7, 8. The plain parameter form.
  const auto command = fields.find("__command");
  if (command == fields.end() || !command->second.is_string()) {
    // 17. Nothing can run it: it closes.
    it = routing_find(ui, id);
    if (it != ui.dialogs.end()) ui.dialogs.erase(it);
    canvas::clear_filter_preview(app);
    return std::unexpected(std::string("dialog has no command"));
  }
  const std::string id_text = *command->second.if_string();
  // A form opened on one document runs on it or not at all: another active document (or
  // none) is refused and the dialog stays.
  if (const auto doc = fields.find("__doc"); doc != fields.end()) {
    const DocState* st = app.session->active_state();
    const json::Number* n = doc->second.if_number();
    if (st == nullptr || n == nullptr || n->as_u64() != std::optional<std::uint64_t>(st->doc->id.value))
      return settle_confirmation(app, id, std::unexpected(std::string(sizing::kStaleDocument)));
  }
  json::Value params(form_parameters(fields));
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", "dialog runs " + id_text + " " + json::write_compact(params));
  CommandResult r = app.run(id_text, std::move(params));
  // A filter dialog remembers what ran; a refusal remembers nothing.
  if (r) filter_dialog::remember(app, id_text, fields);
  // 9. The preview stays on the canvas while the job the command started runs; a refused
  //    dialog stays open with its preview.
  if (r) canvas::hold_filter_preview_for_job(app);
  return settle_confirmation(app, id, std::move(r));
}

std::expected<void, std::string> cancel(BrevantoApp& app, std::uint64_t id) {
  std::vector<Dialog>& stack = app.ui.dialogs;
  const auto it = routing_find(app.ui, id);
  if (it == stack.end()) return std::unexpected(no_dialog_text(id));
  const bool guide_layout = routing_has(it->fields, "__guideLayout");
  // A TIFF or Targa save parked in the prompt is dropped with it.
  const bool parked_save = save_options::owns(it->fields);
  stack.erase(it);
  if (parked_save) save_options::cancelled(app);
  // 3, 4. Its nested colour pickers go with it; the others keep their order.
  std::erase_if(stack, [&](const Dialog& d) {
    if (guide_layout) {
      const auto parent = d.fields.find("__dialog");
      if (parent != d.fields.end() && names_dialog(&parent->second, id)) return true;
    }
    const auto style = d.fields.find("__layerStyleColor");
    return style != d.fields.end() && style->second.is_object() && names_dialog(style->second.find("parent"), id);
  });
  // 5. The canvas shows the document's own pixels again.
  canvas::clear_filter_preview(app);
  color_range_ui::empty_slot(app);
  return {};
}

}  // namespace brevanto::interface::dialogs
