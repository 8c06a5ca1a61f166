/*
 * Turns the last moments of a drag into a glide that slows down by itself. advance is the whole
 * state machine and touches only the Flick it is given: it collects samples while dragging,
 * computes a velocity on the first frame after release, then hands out one offset per frame. frame
 * loads the record from the toolkit's memory, advances it and stores it back, and has to run each
 * frame for the timing to hold.
 */
#include "interface/display/canvas/flick_pan.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "ui/context.hpp"

namespace brevanto::interface::canvas::flick_pan {

Step advance(Flick& f, double t, bool dragging, bool enabled, bool pressed, bool interrupt, float dx, float dy) {
  Step out;
  double dt = f.last_time ? t - *f.last_time : 0.0;
  if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
  // A long stall counts as at most 0.1 s, so the view does not leap after it.
  dt = std::min(dt, kMaxStep);
  auto drop_old = [&] {
    std::erase_if(f.samples, [&](const Sample& s) { return t - s.time > kWindow; });
  };
  if (dragging) {
    f.active = false;
    f.was_dragging = true;
    if (std::isfinite(dx) && std::isfinite(dy)) f.samples.push_back({t, float(dt), dx, dy});
    drop_old();
    out.repaint = dx != 0.0f || dy != 0.0f;
    f.last_time = t;
    return out;
  }
  if (f.was_dragging) {
    f.was_dragging = false;
    drop_old();
    double sdt = 0.0, sdx = 0.0, sdy = 0.0;
    for (const Sample& s : f.samples) {
      sdt += s.dt;
      sdx += s.dx;
      sdy += s.dy;
    }
    float vx = 0.0f, vy = 0.0f;
    if (sdt > kMinSum) {
      // Total travel over total time: five samples of 0.016 s and 8 points each give 40 / 0.08 =
      // 500 points per second.
      vx = float(sdx / sdt);
      vy = float(sdy / sdt);
      if (!std::isfinite(vx) || !std::isfinite(vy)) vx = vy = 0.0f;
    }
    const float len = std::hypot(vx, vy);
    if (len > kMaxSpeed) {
      vx *= kMaxSpeed / len;
      vy *= kMaxSpeed / len;
    }
    f.velocity = {vx, vy};
    f.samples.clear();
    f.active = enabled && std::hypot(vx, vy) >= kMinSpeed;
  }
  // Tested after the release, so a press in that same frame still prevents the glide.
  if (pressed || interrupt || !enabled) {
    f.active = false;
    f.samples.clear();
  } else if (f.active) {
    // The offset is the exact integral of the decaying speed over dt, so the distance does not
    // depend on the frame rate. From 500 points per second the glide approaches 500 * 0.18 = 90
    // points, less the short tail cut off at kStopSpeed.
    const double decay = std::exp(-dt / kTau);
    const float ox = float((1.0 - decay) * kTau * f.velocity[0]);
    const float oy = float((1.0 - decay) * kTau * f.velocity[1]);
    f.velocity = {float(decay * f.velocity[0]), float(decay * f.velocity[1])};
    f.active = std::hypot(f.velocity[0], f.velocity[1]) >= kStopSpeed;
    if (std::isfinite(ox) && std::isfinite(oy)) out.offset = std::array<float, 2>{ox, oy};
    out.repaint = f.active;
  }
  f.last_time = t;
  return out;
}

std::optional<std::array<float, 2>> frame(ui::Context& ctx, ui::Id id, bool dragging, bool enabled, float dx,
                                          float dy) {
  const ui::InputState& in = ctx.input();
  bool pressed = false, interrupt = false;
  for (const ui::Event& e : in.events) {
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) pressed = pressed || b->pressed;
    if (std::holds_alternative<ui::event::MouseWheel>(e)) interrupt = true;
  }
  Flick f;
  if (Flick* stored = ctx.memory().get_temp<Flick>(id)) f = *stored;
  const Step s = advance(f, ImGui::GetTime(), dragging, enabled, pressed, interrupt, dx, dy);
  ctx.memory().insert_temp(id, std::move(f));
  if (s.repaint) ctx.request_repaint();
  return s.offset;
}

void stop(ui::Context& ctx, ui::Id id) {
  if (Flick* f = ctx.memory().get_temp<Flick>(id)) {
    f->active = false;
    f->samples.clear();
  }
}

}  // namespace brevanto::interface::canvas::flick_pan
