/*
 * Turns a press with the three modifiers held into a layer pick, then uses the quick_pick flag in
 * the shared tool input to claim that gesture's drags until its release.
 */
#include "interface/tools/move/quick_pick.hpp"

#include <cmath>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"

namespace brevanto::interface::canvas::quick_pick {

namespace {

// JSON has no NaN or infinity, so such a coordinate is sent as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

bool wanted(const Mods& m) { return m.alt && m.ctrl && m.cmd; }

bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  switch (e.kind) {
    case ToolEvent::Kind::Press: {
      // The modifiers are tested at the press alone, so letting go of a key in mid-drag does not
      // hand the rest of the gesture to the tool.
      if (ti.drag || app.session->active_state() == nullptr || !wanted(m)) return false;
      const CommandResult r = app.run("layer.pickAt", json::Object{{"x", number_or_null(e.x)},
                                                                   {"y", number_or_null(e.y)},
                                                                   {"target", "layer"},
                                                                   {"mode", "replace"}});
      if (!r) {
        app.ui.status = r.error();
        app.ui.status_is_error = true;
      }
      // Taken whether or not the pick succeeded: the tool sees nothing of this press.
      ti.quick_pick = true;
      return true;
    }
    case ToolEvent::Kind::Drag: return ti.quick_pick;
    case ToolEvent::Kind::Release: {
      // Read before the reset, because the return value must still claim the release that ends the
      // pick.
      const bool taken = ti.quick_pick;
      ti.quick_pick = false;
      return taken;
    }
  }
  return false;
}

}  // namespace brevanto::interface::canvas::quick_pick
