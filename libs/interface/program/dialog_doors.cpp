// The dialogs' doors (core/registry/dialog_doors.hpp), answered by the dialogs' own
// functions. This file sits above every floor.
#include "interface/core/registry/dialog_doors.hpp"

#include <utility>

#include "engine/jobs/job_ctx.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/adjust/adjust_preview.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/dialogs/prompts/mismatch/mismatch.hpp"
#include "interface/dialogs/prompts/rasterize_prompt.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"

namespace brevanto::interface::dialog_doors {

std::uint64_t color_picker(BrevantoApp& app, std::string_view which) { return color_picker_ui::open(app, which); }

std::uint64_t color_picker_for_target(BrevantoApp& app, std::string_view target, std::string_view label, Rgb rgb) {
  return color_picker_ui::open_for_target(app, target, label, rgb);
}

// The params are taken by value and moved on, so a caller that passes a temporary or moves its own
// value in pays for no deep copy of the JSON tree, while one that passes a named value keeps it
// unchanged.
std::uint64_t color_picker_for_command(BrevantoApp& app, std::string_view label, Rgb rgb, std::string_view command,
                                       json::Value params) {
  return color_picker_ui::open_for_command(app, label, rgb, command, std::move(params));
}

std::string color_picker_title(std::string_view name) { return color_picker_ui::title_for(name); }

// Only the dialog's field record is handed over, with no application, so a caller can ask this
// about a record it merely holds.
bool is_color_picker(const json::Object& fields) { return color_picker_ui::owns(fields); }

// The colour comes as a callable rather than a value, which leaves it to the picker's function
// whether and when to sample; an empty optional from the callable means there is no colour to
// give.
bool color_picker_sample(BrevantoApp& app, const std::function<std::optional<Rgb>()>& sample) {
  return color_picker_ui::sample_into_top(app, sample);
}

// The qualifier matters: a bare parse_hex here would find this function first and call itself
// without end.
std::optional<Rgb> parse_hex(std::string_view text) { return color_picker_ui::parse_hex(text); }

bool rasterize_first(BrevantoApp& app, Tool tool, double x, double y, float pressure) {
  return rasterize_prompt::intercept(app, tool, x, y, pressure);
}

bool profile_mismatch_asks(const json::Value& color) { return prefs_ui::mismatch_asks(color); }

std::uint64_t open_profile_mismatch(BrevantoApp& app, const json::Value& description,
                                    std::optional<std::uint64_t> doc) {
  return prefs_ui::open_mismatch(app, description, doc);
}

// The interface:: prefix reaches the function of the same name in the enclosing namespace. Without
// it the call would resolve to this door and recurse until the stack runs out.
json::Object new_document_fields(BrevantoApp& app) { return interface::new_document_fields(app); }

std::string form_label(std::string_view key) { return view_cmds::label_of(key); }

json::Object form_record(std::string_view summary, json::Object fields) {
  return command_forms::summary_record(summary, std::move(fields));
}

bool is_adjustment_dialog(const json::Object& fields) { return adjust_dialog::owns(fields); }

// This is more than a lookup: each call runs the preview's update for the slot, which is why it
// needs the application mutable.
bool adjustment_preview_applies(BrevantoApp& app, std::size_t slot) {
  const adjust_preview::AdjustPreview* a = adjust_preview::update(app, slot);
  // The update may return null, so the pointer is tested before the flag is read; no preview and a
  // preview not applied both answer false.
  return a != nullptr && a->applied;
}

std::optional<canvas::AdjustProxy> adjustment_gpu_proxy(BrevantoApp& app, std::size_t slot, float zoom) {
  return adjust_preview::gpu_proxy(app, slot, zoom);
}

void adjustment_proxy_shown(BrevantoApp& app, std::uint64_t key) { adjust_preview::proxy_shown(app, key); }

json::Value filter_params(const json::Object& form) { return filter_dialog::params_of(form); }

std::uint32_t filter_preview_factor(std::string_view command, const json::Value& params, std::uint32_t base) {
  return filter_dialog::preview_factor(command, params, base);
}

std::shared_ptr<const Document> filter_preview_document(const Document& source, std::optional<LayerId> layer,
                                                        std::string_view command, const json::Value& params,
                                                        std::uint32_t factor, const std::optional<JobCtx>& job) {
  return filter_dialog::preview_document_with(source, layer, command, params, factor, job);
}

bool is_select_mask(const json::Object& fields) { return select_mask_view::owns(fields); }

bool select_mask_hides_view(const json::Object& fields) { return select_mask_view::hides_view(fields); }

// The request goes in by value and the result comes back as a new value, so a caller has to use
// what is returned; a named request it passed in stays as it was.
json::Value select_mask_request(const json::Object& fields, json::Value request) {
  return select_mask_view::request_params(fields, std::move(request));
}

}  // namespace brevanto::interface::dialog_doors
