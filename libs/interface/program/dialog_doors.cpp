// The dialogs' doors (core/registry/dialog_doors.hpp), answered by the dialogs' own
// functions. This file sits above every floor.
#include "interface/core/registry/dialog_doors.hpp"

#include <utility>

#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/dialogs/prompts/mismatch/mismatch.hpp"
#include "interface/dialogs/prompts/rasterize_prompt.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"

namespace brevanto::interface::dialog_doors {

std::uint64_t color_picker(BrevantoApp& app, std::string_view which) { return color_picker_ui::open(app, which); }

std::uint64_t color_picker_for_target(BrevantoApp& app, std::string_view target, std::string_view label, Rgb rgb) {
  return color_picker_ui::open_for_target(app, target, label, rgb);
}

std::uint64_t color_picker_for_command(BrevantoApp& app, std::string_view label, Rgb rgb, std::string_view command,
                                       json::Value params) {
  return color_picker_ui::open_for_command(app, label, rgb, command, std::move(params));
}

std::string color_picker_title(std::string_view name) { return color_picker_ui::title_for(name); }

bool is_color_picker(const json::Object& fields) { return color_picker_ui::owns(fields); }

bool color_picker_sample(BrevantoApp& app, const std::function<std::optional<Rgb>()>& sample) {
  return color_picker_ui::sample_into_top(app, sample);
}

std::optional<Rgb> parse_hex(std::string_view text) { return color_picker_ui::parse_hex(text); }

bool rasterize_first(BrevantoApp& app, Tool tool, double x, double y, float pressure) {
  return rasterize_prompt::intercept(app, tool, x, y, pressure);
}

bool profile_mismatch_asks(const json::Value& color) { return prefs_ui::mismatch_asks(color); }

std::uint64_t open_profile_mismatch(BrevantoApp& app, const json::Value& description,
                                    std::optional<std::uint64_t> doc) {
  return prefs_ui::open_mismatch(app, description, doc);
}

json::Object new_document_fields(BrevantoApp& app) { return interface::new_document_fields(app); }

std::string form_label(std::string_view key) { return view_cmds::label_of(key); }

}  // namespace brevanto::interface::dialog_doors
