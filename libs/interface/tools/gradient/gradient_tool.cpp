#include "interface/tools/gradient/gradient_tool.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/opacity_keys.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "ui/painter.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/tools/gradient/canvas_tool.hpp"
#include "interface/tools/gradient/editor.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "interface/tools/paint/paint_rows.hpp"
#include "paint/brush/settings.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui {

namespace {

using panels::BarRow;

void gradient_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  if (!row.pro) {
    row.hint(ui, i18n::t("Drag to draw a gradient"));
    return;
  }
  static const std::vector<std::pair<bool, std::string_view>> kKinds{{false, "Gradient"}, {true, "Classic gradient"}};
  row.next(24.0f);
  (void)widgets::dropdown_hovered(ui, "gradient-mode", o.gradient_classic, kKinds, 118.0f);
  row.next(20.0f);
  if (preset_swatch(app, ui)) app.ui.panels.gradient_editor = true;
  row.separator(ui);
  static constexpr std::array<std::array<std::string_view, 3>, 5> kStyles{{{"linear", "blend", "Linear Gradient"},
                                                                         {"radial", "circle", "Radial Gradient"},
                                                                         {"angle", "rotate-cw", "Angle Gradient"},
                                                                         {"reflected", "arrow-left-right", "Reflected Gradient"},
                                                                         {"diamond", "diamond", "Diamond Gradient"}}};
  BarRow tight = row;
  tight.spacing = 2.0f;
  for (const auto& [key, icon, tip] : kStyles) {
    (key == kStyles[0][0] ? row : tight).next(24.0f);
    if (icons::button_with_icon_size(ui, icon, o.gradient_style == key, tip, 24.0f, 12.0f).clicked)
      o.gradient_style = std::string(key);
  }
  row.separator(ui);
  paint_tool::mode_dropdown(ui, row, "gradient-blend-mode", o.gradient_blend_mode);
  paint_tool::fill_opacity(ui, row, o.fill_opacity);
  (void)row.check(ui, o.gradient_reverse, "Reverse");
  (void)row.check(ui, o.gradient_dither, "Dither");
}

void bucket_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  if (!row.pro) {
    row.hint(ui, i18n::t("Click to fill similar colours"));
    return;
  }
  static const std::vector<std::pair<int, std::string_view>> kSources{{0, "Foreground"}, {1, "Pattern"}};
  row.label(ui, "Fill");
  row.next(24.0f);
  int source = o.bucket_fill_pattern ? 1 : 0;
  if (widgets::dropdown_hovered(ui, "bucket-src", source, kSources, 100.0f).first) o.bucket_fill_pattern = source == 1;
  paint_tool::fill_opacity(ui, row, o.fill_opacity);
  row.label(ui, "Tolerance");
  row.next(24.0f);
  (void)widgets::value_field_box(ui, "bucket-tolerance", o.tolerance, {0.0f, 255.0f}, "", 0u, 58.0f, 24.0f, 0.0f);
  (void)row.check(ui, o.anti_alias, "Anti-alias");
  (void)row.check(ui, o.contiguous, "Contiguous");
  (void)row.check(ui, o.sample_all_layers, "All Layers");
}

bool options_bar(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool) {
  if (tool == Tool::Gradient) {
    ToolOptions& o = app.ui.tool_options;
    const ToolOptions before = o;
    gradient_row(app, ui, row);
    // The active Gradient Fill layer follows the tool's blend mode, style, reverse and dither.
    if (!(o == before)) options_changed(app, before);
  } else if (tool == Tool::PaintBucket) {
    bucket_row(app, ui, row);
  } else {
    return false;
  }
  // Neither row edits the brush, but the brush controls' shared gesture counter still
  // counts this frame's presses, as on the painting tools' rows.
  const brush::BrushSettings brush = brush_state(*app.session).brush;
  paint_tool::commit_brush(app, ui.ctx(), brush, brush);
  return true;
}

// A crosshair; with Alt held the pipette, which samples a colour.
bool cursor(const BrevantoApp&, Tool, const canvas::Mods& m, bool, canvas::CursorChoice& out) {
  out = m.alt && !m.ctrl ? canvas::icon_choice(canvas::kPipetteCursor)
                         : canvas::CursorChoice{ui::CursorIcon::None, canvas::CursorChoice::Drawn::Crosshair};
  return true;
}

// A Paint Bucket click fills at the pixel under it ("paint.bucket", logged as the engine
// gets it so that a run can be replayed from the log); the Gradient Tool's press is a drag.
bool press(BrevantoApp& app, Tool tool, const canvas::ToolEvent& e, const canvas::Mods&) {
  if (tool != Tool::PaintBucket) return false;
  const ToolOptions& o = app.ui.tool_options;
  json::Value params = json::Object{{"x", std::floor(e.x)},
                                    {"y", std::floor(e.y)},
                                    {"tolerance", double(o.tolerance)},
                                    {"contiguous", o.contiguous},
                                    {"antiAlias", o.anti_alias},
                                    {"sampleAllLayers", o.sample_all_layers},
                                    {"opacity", double(o.fill_opacity)},
                                    {"contents", o.bucket_fill_pattern ? "pattern" : "foreground"},
                                    {"target", canvas::paint_target(app)}};
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs paint.bucket " + json::write_compact(params));
  (void)app.run("paint.bucket", std::move(params));
  return true;
}

constexpr std::array kTools{Tool::Gradient, Tool::PaintBucket};

// The digits set the tools' shared opacity option (Shift: nothing); Shift keeps a Gradient
// drag to 45° steps; the Alt-click of both samples a colour.
ui_tools::ToolTraits traits(Tool tool) {
  return {.angle_steps = tool == Tool::Gradient,
          .alt_click = true,
          .opacity = ui_tools::OpacityTargets{opacity_keys::Target::ToolOpacity, opacity_keys::Target::Nothing}};
}

// A Gradient drag of two pixels or more runs "paint.gradient" from its start to its end with
// the tool's options; a shorter one draws nothing.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  if (d.tool != Tool::Gradient) return false;
  const ToolOptions& o = app.ui.tool_options;
  const auto last = d.last();
  const double sx = d.start[0], sy = d.start[1], lx = last[0], ly = last[1];
  if (std::fabs(lx - sx) + std::fabs(ly - sy) < 2.0) return true;
  json::Value params = json::Object{{"from", canvas::point_param(sx, sy)},
                                    {"to", canvas::point_param(lx, ly)},
                                    {"style", o.gradient_style},
                                    {"reverse", o.gradient_reverse},
                                    {"dither", o.gradient_dither},
                                    {"opacity", double(o.fill_opacity)},
                                    {"mode", label(o.gradient_blend_mode)},
                                    {"target", canvas::paint_target(app)}};
  // The gradient as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs paint.gradient " + json::write_compact(params));
  (void)app.run("paint.gradient", std::move(params));
  return true;
}

// The Gradient's drag as a line with its two ends.
bool drag_preview(BrevantoApp&, const canvas::DragPreviewFrame& f) {
  if (f.drag.tool != Tool::Gradient) return false;
  const auto cur = f.drag.last();
  const ui::Vec2 a = canvas::preview_on_screen(f.x, f.drag.start[0], f.drag.start[1]);
  const ui::Vec2 b = canvas::preview_on_screen(f.x, cur[0], cur[1]);
  f.painter.line(a, b, 3.0f, {0, 0, 0, 140});
  f.painter.line(a, b, 1.0f, canvas::kPreviewWhite);
  f.painter.circle_filled(a, 3.0f, canvas::kPreviewWhite);
  f.painter.circle_filled(b, 3.0f, canvas::kPreviewWhite);
  return true;
}

// The Paint Bucket's fill and the classic gradient's drag paint the active layer.
std::string_view layer_command(const BrevantoApp& app, Tool tool) {
  return tool == Tool::PaintBucket || app.ui.tool_options.gradient_classic ? "paint.stroke" : "";
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "gradient_ui", .tools = kTools, .traits = traits,
                                                .install = install, .pointer = pointer, .press = press,
                                                .options_bar = options_bar,
                                                .canvas_cursor = cursor, .finish_drag = finish_drag,
                                                .layer_command = layer_command, .drag_preview = drag_preview};
  return kModule;
}

}  // namespace brevanto::interface::gradient_ui
