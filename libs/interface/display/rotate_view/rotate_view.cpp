/*
 * Turns the view of the active document by command, resets it, and shows a clickable needle while
 * the view is turned. The angle lives in the view's rotation, in degrees; command parameters pass
 * through apply_params and wrap before they are stored, so a refused command leaves the view as it
 * was. The compass runs once per frame for a view slot and remembers between frames, in the
 * context's temporary memory, whether the primary press began on it.
 */
#include "interface/display/rotate_view/rotate_view.hpp"

#include <cmath>
#include <optional>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::rotate_view {

namespace {

// The session's active index also indexes the interface's views, so it is checked against their
// count before use. The pointer refers to an element of that vector and should not be kept beyond
// the current call.
View* active_view(BrevantoApp& app) {
  const std::optional<std::size_t> at = app.session->active;
  if (!at || *at >= app.ui.views.size() || app.session->active_state() == nullptr) return nullptr;
  return &app.ui.views[*at];
}

// JSON has no notation for NaN or infinity, so such a value is reported as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The number a key holds when it is present: none when absent, the refusal when it is no
// finite number.
std::expected<std::optional<float>, std::string> finite_number(const json::Object& o, std::string_view key) {
  // Two layers of result: the outer error is a refusal, while an empty optional inside a success
  // means the key was absent. apply_params needs the difference to tell a missing angle from a bad
  // one.
  const auto it = o.find(key);
  if (it == o.end()) return std::optional<float>();
  const json::Number* n = it->second.if_number();
  if (n == nullptr || !std::isfinite(n->as_f64())) return std::unexpected(std::string(key) + " must be a finite number");
  return std::optional<float>(static_cast<float>(n->as_f64()));
}

}  // namespace

float wrap(double degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  double r = std::fmod(degrees, 360.0);
  // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction is
  // enough: 270 becomes -90, 540 leaves 180 and stays, and -180 becomes 180.
  if (r > 180.0)
    r -= 360.0;
  else if (r <= -180.0)
    r += 360.0;
  return static_cast<float>(r);
}

std::optional<float> trackpad_delta(float gesture_radians, bool enabled) {
  if (!enabled || gesture_radians == 0.0f || !std::isfinite(gesture_radians)) return std::nullopt;
  // Radians to degrees: a gesture of 0.1 gives about 5.73 degrees.
  const float degrees = gesture_radians * 57.29578f;
  // A huge finite gesture can overflow in the multiplication; it is dropped here, since wrap would
  // report it as a turn of 0.
  if (!std::isfinite(degrees)) return std::nullopt;
  return wrap(degrees);
}

std::expected<float, std::string> apply_params(const json::Value& params, float current) {
  const json::Object* o = params.if_object();
  if (o == nullptr) return std::unexpected(std::string("params must be an object"));
  for (const auto& [key, value] : *o)
    if (key != "angle" && key != "delta" && key != "reset") return std::unexpected("unknown field `" + key + "`");
  bool reset = false;
  if (const auto it = o->find("reset"); it != o->end()) {
    const bool* b = it->second.if_bool();
    if (b == nullptr) return std::unexpected(std::string("reset must be a boolean"));
    reset = *b;
  }
  // Both numbers are checked even when reset is true, so a malformed angle is refused rather than
  // hidden by the reset.
  const auto angle = finite_number(*o, "angle");
  if (!angle) return std::unexpected(angle.error());
  const auto delta = finite_number(*o, "delta");
  if (!delta) return std::unexpected(delta.error());
  // A reset of false counts as no request: sent alone it ends here.
  if (!*angle && !*delta && !reset) return std::unexpected(std::string("expected angle, delta, or reset"));
  if (reset) return 0.0f;
  // The angle replaces the current rotation and the delta is added on top. With angle 170 and
  // delta 20 the sum 190 wraps to -170; with the delta alone it starts from the current value.
  float value = angle->value_or(current);
  if (*delta) {
    value = value + **delta;
    // Without this check wrap would turn an infinite sum into 0 and the view would silently level
    // itself.
    if (!std::isfinite(value)) return std::unexpected(std::string("delta overflowed the angle"));
  }
  return wrap(value);
}

CommandResult command(BrevantoApp& app, const json::Value& params) {
  View* v = active_view(app);
  if (v == nullptr) return std::unexpected(std::string("no document open"));
  const std::expected<float, std::string> a = apply_params(params, v->rotation);
  if (!a) return std::unexpected(a.error());
  v->rotation = *a;
  return json::Value(json::Object{{"rotation", finite_or_null(*a)}});
}

CommandResult reset(BrevantoApp& app) {
  View* v = active_view(app);
  if (v == nullptr) return std::unexpected(std::string("no document open"));
  v->rotation = 0.0f;
  // Zoom and centre are reported as they stand; the rotation is the one value changed.
  return json::Value(json::Object{
      {"rotation", 0.0},
      {"zoom", finite_or_null(v->zoom)},
      {"center", json::Array{finite_or_null(v->center[0]), finite_or_null(v->center[1])}}});
}

ui::Rect compass_rect(ui::Rect canvas) {
  // For a canvas from x 0 to 800 the square spans x 754 to 790. Drawing and hit testing both use
  // this rectangle, so they stay aligned.
  return {{canvas.max.x - 46.0f, canvas.min.y + 10.0f}, {canvas.max.x - 10.0f, canvas.min.y + 46.0f}};
}

void draw_compass(ui::Painter& p, ui::Rect canvas, const View& v, bool flipped, bool hovered, ui::Color32 background,
                  ui::Color32 highlight, ui::Color32 ring, ui::Color32 accent, ui::Color32 dim) {
  // The same threshold stands in compass; keep the two equal, or an undrawn compass could take
  // clicks.
  if (!std::isfinite(v.rotation) || std::fabs(v.rotation) <= 0.05f) return;
  const ui::Rect box = compass_rect(canvas);
  const ui::Vec2 c = box.center();
  p.circle_filled(c, 18.0f, hovered ? highlight : background);
  p.circle_stroke(c, 17.5f, 1.0f, ring);
  const double t = double(v.rotation) * 0.017453292;
  double s = std::fabs(v.rotation) < 1e-6f ? 0.0 : std::sin(t);
  const double cs = std::fabs(v.rotation) < 1e-6f ? 1.0 : std::cos(t);
  // In a mirrored view the needle leans to the other side, so the horizontal part changes sign.
  if (flipped) s = -s;
  const double l = 36.0 * 0.32;
  // Screen y grows downwards, hence the minus: at 0 degrees the tip is straight above the centre,
  // at 90 it lies 11.52 points to the right.
  const ui::Vec2 tip{float(c.x + l * s), float(c.y - l * cs)};
  p.line(c, tip, 2.0f, accent);
  p.circle_filled(tip, 2.5f, accent);
  const ui::Vec2 size = ui::Painter::text_size("N", 9.0f);
  p.text({c.x - size.x / 2.0f, c.y + 36.0f * 0.18f - size.y / 2.0f}, "N", 9.0f, dim);
}

void compass(BrevantoApp& app, ui::Ui& ui, ui::Rect canvas, std::size_t slot, bool flipped) {
  if (slot >= app.ui.views.size()) return;
  View& v = app.ui.views[slot];
  ui::Context& ctx = ui.ctx();
  // The slot is part of the key, so a press on one view's compass is not taken for a press on
  // another's.
  const ui::Id pressed_id = ui::Id::from_salt("rotate-view-compass-press").with(std::uint64_t(slot));
  if (!std::isfinite(v.rotation) || std::fabs(v.rotation) <= 0.05f) {
    // Forgets a press that was under way when the view became level, so it cannot complete a click
    // once the compass returns.
    ctx.memory().remove_temp<bool>(pressed_id);
    return;
  }
  const ui::Rect box = compass_rect(canvas);
  const std::optional<ui::Vec2> at = ctx.input().pointer_pos();
  const bool inside = at && at->x >= box.min.x && at->x <= box.max.x && at->y >= box.min.y && at->y <= box.max.y;
  // A press outside is stored as false, so dragging from the canvas onto the compass and releasing
  // there does not reset the view. The press is handled before the release, which lets both arrive
  // in one frame.
  if (ctx.input().pointer_pressed(ui::PointerButton::Primary)) ctx.memory().insert_temp(pressed_id, inside);
  if (ctx.input().pointer_released(ui::PointerButton::Primary)) {
    const bool* down = ctx.memory().get_temp<bool>(pressed_id);
    const bool click = down != nullptr && *down && inside;
    ctx.memory().remove_temp<bool>(pressed_id);
    if (click) {
      v.rotation = 0.0f;
      ctx.request_repaint();
      // Returns before drawing, so the compass is gone in the same frame as the click.
      return;
    }
  }
  const Tokens tk = Tokens::get(ctx);
  ui::Painter p = ui.paint();
  draw_compass(p, canvas, v, flipped, inside, tk.panel, tk.control_hover, tk.separator, tk.accent, tk.text_faint);
}

}  // namespace brevanto::interface::rotate_view
