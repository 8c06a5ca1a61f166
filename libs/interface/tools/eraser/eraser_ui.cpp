/*
 * Draws the option rows of the erasers and sends the engine commands of a finished Background
 * Eraser stroke and a Magic Eraser click. The rows edit ToolOptions in place, and the parameter
 * builders read those same fields when the stroke or click is sent, so a change in the bar counts
 * from the next command. Both commands go through one helper that logs them and reports a failure
 * in the status line. Row holds the placing rules, and since it continues the toolkit's current
 * line, items must be drawn from left to right.
 */
#include "interface/tools/eraser/eraser_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::eraser_ui {

namespace {

// A float option as a JSON number; a non-finite one is null.
json::Value option_number(float v) { return json::Value(double(v)); }

// Rounds down instead of cutting off the fraction, so a click just outside the left or top edge
// stays outside: -0.5 gives -1, not 0, and 12.9 gives 12.
json::Value floored_pixel(double v) { return json::Value(std::floor(v)); }

// Runs a tool's command as the engine gets it (logged, so that a run can be replayed from
// the log); a failure replaces the status message and is marked as one.
void run_eraser_command(BrevantoApp& app, std::string_view id, json::Value params) {
  // Logged before the run because params is moved away by the call below; a command that then
  // fails is in the log too.
  logging::log(logging::Level::Info, "brevanto_ui::tools",
               "tool runs " + std::string(id) + " " + json::write_compact(params));
  const CommandResult r = app.run(id, std::move(params));
  // Success leaves the status message and its error flag as they were.
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

// The options bar's line: each next() puts the following item `spacing` points after the
// last one, centred on the line's middle.
struct Row {
  // The line's middle as a screen y coordinate.
  float mid = 0.0f;
  float spacing = 8.0f;
  // Drops the colon after labels; row_at takes it from the theme tokens.
  bool pro = false;

  // Must come right before the item it places, with that item's own height. SameLine settles x
  // after the previous item, then only y is replaced: mid 20 and height 24 give a top of 8.
  // Rounding keeps the top on a whole coordinate, so mid 20.5 and height 18 give 12 instead of
  // 11.5.
  void next(float height) const {
    ImGui::SameLine(0.0f, spacing);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
  }
  // An option label, translated, with a colon in the standard look.
  void label(ui::Ui& ui, std::string_view text) const {
    next(ImGui::GetTextLineHeight());
    // The lookup uses the bare text and the colon is added afterwards, so catalogue keys carry no
    // colon.
    std::string shown(i18n::t(text));
    if (!pro) shown += ':';
    widgets::text_item(ui, shown, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_secondary);
  }
  void field(ui::Ui& ui, std::string_view key, float& value, float min, float max, std::string_view unit,
             float width) const {
    // The same 24 is passed to the field as its height; change both together or the field sits off
    // the middle.
    next(24.0f);
    (void)widgets::value_field_box(ui, key, value, {min, max}, unit, std::nullopt, width, 24.0f, 0.0f);
  }
  void check(ui::Ui& ui, bool& value, std::string_view text) const {
    next(18.0f);
    (void)widgets::checkbox(ui, value, text);
  }
  // A 9 by 22 cell with a vertical hairline through its centre.
  void separator(ui::Ui& ui) const {
    // The cell takes part in the layout like an item, so the hairline has the row's spacing on
    // both sides. It senses hover only, and 4.5 is half of its width of 9.
    next(22.0f);
    const ui::Response r = ui.allocate({9.0f, 22.0f}, ui::Sense::hover());
    ui.paint().line({r.rect.min.x + 4.5f, r.rect.min.y}, {r.rect.min.x + 4.5f, r.rect.max.y}, 1.0f,
                    Tokens::get(ui.ctx()).separator);
  }
};

// Built anew for each call, so a switch of theme reaches the labels the next time the row is
// drawn.
Row row_at(ui::Ui& ui, float mid, float spacing) { return Row{mid, spacing, Tokens::get(ui.ctx()).pro != 0}; }

// Tolerance runs from 0 to 255 here, while the Background Eraser's is a percentage in a field of
// its own. Opacity is kept and sent as 1 to 100, not as a fraction.
void magic_eraser_bar(ToolOptions& o, ui::Ui& ui, const Row& row) {
  row.label(ui, "Tolerance");
  row.field(ui, "magic-eraser-tolerance", o.tolerance, 0.0f, 255.0f, "", 58.0f);
  row.check(ui, o.anti_alias, "Anti-alias");
  row.check(ui, o.contiguous, "Contiguous");
  row.check(ui, o.sample_all_layers, "Sample All Layers");
  row.separator(ui);
  row.label(ui, "Opacity");
  row.field(ui, "magic-eraser-opacity", o.magic_eraser_opacity, 1.0f, 100.0f, "%", 62.0f);
}

void background_eraser_bar(ToolOptions& o, ui::Ui& ui, const Row& row) {
  struct Sampling {
    std::string_view icon, tip, value;
  };
  static constexpr Sampling kSampling[] = {{"pipette", "Sampling: Continuous", "continuous"},
                                           {"circle-dot", "Sampling: Once", "once"},
                                           {"square", "Sampling: Background Swatch", "backgroundSwatch"}};
  // The three sampling buttons read as one group: the first keeps the row's normal distance from
  // what precedes it, the other two follow at 2 points.
  Row tight = row;
  tight.spacing = 2.0f;
  for (const Sampling& s : kSampling) {
    (s.value == kSampling[0].value ? row : tight).next(24.0f);
    // The highlight is worked out before the click is applied, so a newly picked button is drawn
    // as selected from the next frame on. The stored string is the one later sent as "sampling".
    if (icons::button_with_icon_size(ui, s.icon, o.bg_sampling == s.value, s.tip, 24.0f, 12.0f).clicked)
      o.bg_sampling = std::string(s.value);
  }
  row.separator(ui);
  // Each pair is the stored value, sent as "limits", and the label for it.
  static const std::vector<std::pair<std::string, std::string_view>> kLimits{
      {"discontiguous", "Discontiguous"}, {"contiguous", "Contiguous"}, {"findEdges", "Find Edges"}};
  row.label(ui, "Limits");
  row.next(24.0f);
  (void)widgets::dropdown_with(ui, "bg-eraser-limits", o.bg_limits, kLimits, false, 110.0f);
  row.label(ui, "Tolerance");
  row.field(ui, "bg-eraser-tolerance", o.bg_tolerance, 0.0f, 100.0f, "%", 62.0f);
  row.check(ui, o.bg_protect_fg, "Protect Foreground Color");
}

}  // namespace

bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool) {
  const Row row = row_at(ui, mid, spacing);
  if (tool == Tool::MagicEraser) {
    magic_eraser_bar(app.ui.tool_options, ui, row);
    return true;
  }
  if (tool == Tool::BackgroundEraser) {
    background_eraser_bar(app.ui.tool_options, ui, row);
    return true;
  }
  return false;
}

// Edits the string it is given and not ToolOptions directly, so the brush row can call it through
// EraserMode without knowing the field.
void mode_dropdown(ui::Ui& ui, float mid, float spacing, std::string& eraser_mode) {
  const Row row = row_at(ui, mid, spacing);
  static const std::vector<std::pair<std::string, std::string_view>> kModes{
      {"brush", "Brush"}, {"pencil", "Pencil"}, {"block", "Block"}};
  row.label(ui, "Mode");
  row.next(24.0f);
  (void)widgets::dropdown_with(ui, "eraser-mode", eraser_mode, kModes, false, 96.0f);
}

// c is the number of interface points one document pixel covers. Zoom 2 at scale 1 gives 16 / 2 =
// 8 pixels; zoom 0.5 at scale 2 gives 16 / 0.25 = 64. A scale that is not finite and positive
// counts as 1.
float block_size(double zoom, double display_scale) {
  const double s = std::isfinite(display_scale) && display_scale > 0.0 ? display_scale : 1.0;
  const double c = zoom / s;
  // std::round rounds halves away from zero.
  const double side = std::isnormal(c) && c > 0.0 ? std::round(16.0 / c) : 16.0;
  return float(std::clamp(side, 1.0, 5000.0));
}

float block_size(const BrevantoApp& app) {
  const Session& s = *app.session;
  double zoom = 1.0;
  // The index is checked against the views as well as the session, since the two are separate
  // lists; without a matching view the zoom stays 1.
  if (s.active_state() != nullptr && s.active && *s.active < app.ui.views.size()) zoom = app.ui.views[*s.active].zoom;
  return block_size(zoom, double(app.canvas.ppp));
}

// An empty stroke gives an empty "points" array, not an error. Point coordinates keep their
// fractions, unlike those of a Magic Eraser click.
json::Value background_eraser_params(const ToolOptions& o, std::span<const std::array<double, 3>> points) {
  json::Array pts;
  pts.reserve(points.size());
  for (const auto& q : points) pts.push_back(json::Array{json::Value(q[0]), json::Value(q[1]), json::Value(q[2])});
  return json::Object{{"points", std::move(pts)},
                      {"sampling", o.bg_sampling},
                      {"limits", o.bg_limits},
                      {"tolerance", option_number(o.bg_tolerance)},
                      {"protectForegroundColor", o.bg_protect_fg}};
}

json::Value magic_eraser_params(const ToolOptions& o, double x, double y) {
  return json::Object{{"x", floored_pixel(x)},
                      {"y", floored_pixel(y)},
                      {"tolerance", option_number(o.tolerance)},
                      {"antiAlias", o.anti_alias},
                      {"contiguous", o.contiguous},
                      {"sampleAllLayers", o.sample_all_layers},
                      {"opacity", option_number(o.magic_eraser_opacity)}};
}

// True means that the tool was the right one, even when the command failed; the failure shows only
// in the status.
bool finish_stroke(BrevantoApp& app, Tool tool, std::span<const std::array<double, 3>> points) {
  if (tool != Tool::BackgroundEraser) return false;
  // The whole stroke goes to the engine at the release, erasing with the current brush.
  run_eraser_command(app, "paint.backgroundEraser", background_eraser_params(app.ui.tool_options, points));
  return true;
}

// As with finish_stroke, the result tells whether the click was taken, not whether something was
// erased.
bool click(BrevantoApp& app, Tool tool, double x, double y) {
  if (tool != Tool::MagicEraser) return false;
  run_eraser_command(app, "paint.magicEraser", magic_eraser_params(app.ui.tool_options, x, y));
  return true;
}

}  // namespace brevanto::interface::eraser_ui
