// The Eyedropper tool's module: its row (the sample size and the layers sampled) is
// eyedropper_options.cpp's.
#include "interface/tools/eyedropper/eyedropper_options.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/tools/eyedropper/eyedropper.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/eyedropper/eyedropper.hpp"

namespace brevanto::interface::eyedropper_ui {

namespace {

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Eyedropper) return false;
  options(app, ui, row.mid, row.spacing);
  return true;
}

constexpr std::array kTools{Tool::Eyedropper};

// Every event of the Eyedropper samples where it is, but for the release.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  if (canvas::event_tool(app, m) != Tool::Eyedropper) return false;
  if (e.kind != canvas::ToolEvent::Kind::Release) canvas::sample_eyedropper(app, false, e.x, e.y);
  return true;
}

// The Eyedropper's events and the Alt eyedropper of the painting tools, and the sampling
// ring drawn while either samples a colour.
void install(canvas::CanvasState& cs) {
  cs.tools.handlers[std::size_t(canvas::Handler::AltEyedropper)] = canvas::alt_eyedropper;
  cs.slots.sampling_ring = [](BrevantoApp& app, ui::Context& ctx, ImDrawList& d, const canvas::ViewXform& x,
                              bool pressed, ui::Vec2 p) { (void)canvas::eyedropper_ring(app, ctx, d, x, pressed, p); };
}

// The Eyedropper samples colours.
ui_tools::ToolTraits traits(Tool) { return {.samples_color = true}; }

// The pipette.
bool cursor(const BrevantoApp&, Tool, const canvas::Mods&, bool, canvas::CursorChoice& out) {
  out = canvas::icon_choice(canvas::kPipetteCursor);
  return true;
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "eyedropper_ui", .tools = kTools, .traits = traits,
                                                .install = install, .pointer = pointer, .options_bar = options_bar,
                                                .canvas_cursor = cursor};
  return kModule;
}

}  // namespace brevanto::interface::eyedropper_ui
