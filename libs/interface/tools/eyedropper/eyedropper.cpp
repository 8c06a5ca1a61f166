/*
 * Reads colours from the document through an engine command and uses them to set a tool colour or
 * to draw the sampling ring. Both uses go through sample_color, whose empty result makes them
 * leave the colour alone or draw nothing. The Alt gesture spans several events, so its state lives
 * in the app's canvas between calls. The ring takes its own sample each time it is drawn and does
 * not depend on the gesture.
 */
#include "interface/tools/eyedropper/eyedropper.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/paint.hpp"

namespace brevanto::interface::canvas {

// The caller picks the layers, but the size of the averaged square comes from the Eyedropper's
// option, so it also applies to Alt sampling from a brush.
std::optional<std::array<float, 3>> sample_color(BrevantoApp& app, std::string_view sample_layers, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const CommandResult r =
      app.run("document.sampleColor", json::Object{{"x", x},
                                                   {"y", y},
                                                   {"size", json::Value(std::uint64_t(app.ui.tool_options.eyedropper_size))},
                                                   {"sampleLayer", sample_layers}});
  if (!r) return std::nullopt;
  const json::Array* a = r->if_array();
  if (a == nullptr || a->size() != 4) return std::nullopt;
  std::array<float, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::nullopt;
    v[i] = float(n->as_f64());
  }
  // Written as a negated test so that a NaN alpha is refused too. Alpha serves only for this test
  // and is not returned.
  if (!(v[3] > 0.0f)) return std::nullopt;
  return std::array<float, 3>{v[0], v[1], v[2]};
}

void sample_eyedropper(BrevantoApp& app, bool to_background, double x, double y) {
  const auto c = sample_color(app, app.ui.tool_options.eyedropper_sample, x, y);
  if (!c) return;
  json::Array rgba;
  for (const float v : *c) rgba.emplace_back(double(v));
  // The colour is set fully opaque, even when the sampled pixel was partly transparent.
  rgba.emplace_back(1.0);
  (void)app.run("tools.setColors", json::Object{{to_background ? "background" : "foreground", std::move(rgba)}});
}

// The press alone decides who owns the gesture. Later events look only at the flag, so letting go
// of Alt during the drag keeps sampling, and pressing it during a stroke does not start to. False
// leaves the event to the caller.
bool alt_eyedropper(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  bool& flag = app.canvas.alt_eyedropper;
  switch (e.kind) {
    case ToolEvent::Kind::Press: {
      const Tool t = event_tool(app, m);
      if (m.alt && !m.ctrl &&
          (t == Tool::Brush || t == Tool::Pencil || t == Tool::Gradient || t == Tool::PaintBucket)) {
        flag = true;
        sample_eyedropper(app, false, e.x, e.y);
        return true;
      }
      // Clears a flag left from a press whose release never arrived; otherwise this press's drag
      // would sample instead of painting.
      flag = false;
      return false;
    }
    case ToolEvent::Kind::Drag:
      if (!flag) return false;
      sample_eyedropper(app, false, e.x, e.y);
      return true;
    case ToolEvent::Kind::Release:
      if (!flag) return false;
      // No sample is taken at the release, so the colour of the last successful press or drag
      // sample stays.
      flag = false;
      return true;
  }
  return false;
}

bool eyedropper_ring(BrevantoApp& app, ui::Context& ctx, ImDrawList& painter, const ViewXform& x, bool pressed,
                     ui::Vec2 pointer) {
  if (!pressed || !app.ui.tool_options.eyedropper_ring || app.session->prefs->cursors.other == prefs::OtherCursor::Precise)
    return false;
  const Point d = x.to_doc({pointer.x, pointer.y});
  const auto c = sample_color(app, app.ui.tool_options.eyedropper_sample, d.x, d.y);
  if (!c) return false;
  auto col = [](float r, float g, float b) {
    // Non-finite channels become 0 before the clamp, infinity included; 0.5 gives 127.5, which
    // lround takes to 128.
    auto b8 = [](float v) { return int(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f)); };
    return IM_COL32(b8(r), b8(g), b8(b), 255);
  };
  const auto fg = app.session->tool.foreground;
  const ui::Color32 outline = Tokens::get(ctx).shadow;
  // Draws an arc of radius 11 around the pointer as 24 straight pieces, hence 25 points.
  auto half = [&](double from, double to, ImU32 colour) {
    ImVec2 pts[25];
    for (int i = 0; i < 25; ++i) {
      const double t = from + (to - from) * double(i) / 24.0;
      pts[i] = ImVec2(pointer.x + 11.0f * float(std::cos(t)), pointer.y + 11.0f * float(std::sin(t)));
    }
    // Drawn first and 1.5 wider than the colour, so 0.75 of outline remains on each side of it.
    if (outline.a > 0) painter.AddPolyline(pts, 25, ui::to_toolkit_color(outline), 0, 5.5f);
    painter.AddPolyline(pts, 25, colour, 0, 4.0f);
  };
  constexpr double pi = std::numbers::pi;
  // Screen y grows downwards, so the angles from pi to 2 pi are the upper half: the sample is
  // above, the foreground below. Ending each arc 0.16 radians short leaves a gap of about 3.5
  // points between them on either side.
  half(pi + 0.16, 2.0 * pi - 0.16, col((*c)[0], (*c)[1], (*c)[2]));
  half(0.16, pi - 0.16, col(fg[0], fg[1], fg[2]));
  return true;
}

}  // namespace brevanto::interface::canvas
