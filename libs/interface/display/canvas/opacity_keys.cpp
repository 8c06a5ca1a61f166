/*
 * Turns digit key presses into percentages and writes each one to the setting the current tool
 * picks. The frame's events are filtered first, taking the digits out into a list; then each digit
 * goes through the pending-digit state kept in the canvas's tool input, which makes a two-digit
 * number possible, and the result is applied at once. A two-digit entry therefore writes two
 * values, the first being replaced by the second. Brush and layer values go through app commands,
 * the tool's own option straight into the UI state.
 */
#include "interface/display/canvas/opacity_keys.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace brevanto::interface::opacity_keys {

namespace {

// The current tool's module chooses; any other tool changes the active layer's opacity
// (Shift: fill).
Target target(Tool tool, bool shift) {
  const std::optional<ui_tools::OpacityTargets> own = ui_tools::traits(tool).opacity;
  if (own) return shift ? own->shift : own->plain;
  return shift ? Target::LayerFill : Target::LayerOpacity;
}

// Relies on Num0 to Num9 being consecutive in the key enum; anything outside that run gives
// nothing.
std::optional<std::uint8_t> digit_of(ui::Key k) {
  const int d = int(k) - int(ui::Key::Num0);
  if (d < 0 || d > 9) return std::nullopt;
  return std::uint8_t(d);
}

// The locked Background: a raster layer named exactly "Background", transparency locked,
// the bottom-most of the top-level list.
bool locked_background(const Document& doc, const Layer& layer) {
  return !doc.layers.empty() && doc.layers.front().id == layer.id && layer.name == "Background" &&
         layer.locks.transparency && layer.content.kind() == LayerContent::Kind::Raster;
}

void apply(BrevantoApp& app, Target t, int pct) {
  const float p = float(pct) / 100.0f;
  switch (t) {
    case Target::Nothing: return;
    case Target::BrushOpacity:
      (void)app.run("tools.setBrush", json::Object{{"brush", json::Object{{"opacity", double(p)}}}});
      return;
    // Typing 0 twice gives 0 %, which flow raises to 0.01; the opacities take the 0 as it is.
    case Target::BrushFlow:
      (void)app.run("tools.setBrush", json::Object{{"brush", json::Object{{"flow", double(std::max(p, 0.01f))}}}});
      return;
    case Target::ToolOpacity:
      // This option is held in percent, 0 to 100, while the commands above and below take a
      // fraction, so 45 stays 45 here and becomes 0.45 there.
      app.ui.tool_options.fill_opacity = float(pct);
      return;
    case Target::LayerOpacity:
    case Target::LayerFill: {
      const DocState* st = app.session->active_state();
      if (st == nullptr || !st->active_layer) return;
      const Layer* layer = st->doc->layer(*st->active_layer);
      if (layer == nullptr || locked_background(*st->doc, *layer)) return;
      (void)app.run("layer.setProps", json::Object{{"layer", layer->id.value},
                                                    {t == Target::LayerFill ? "fill" : "opacity", double(p)}});
      return;
    }
  }
}

}  // namespace

double now_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto d = std::chrono::steady_clock::now() - start;
  return std::max(0.0, std::chrono::duration<double, std::milli>(d).count());
}

int percentage(std::optional<Pending>& pending, bool shift, std::uint8_t digit, double now) {
  // The waiting digit is taken out before anything is decided, so a completed pair leaves nothing
  // behind and a third digit starts a new number: 0, 7, 3 give 100, 7 and 30. A change of Shift or
  // a clock reading earlier than the stored one also starts afresh.
  const std::optional<Pending> before = std::exchange(pending, std::nullopt);
  if (before && before->shift == shift && before->time_ms <= now && now - before->time_ms < 800.0)
    return before->digit * 10 + digit;
  pending = Pending{shift, digit, now};
  return digit == 0 ? 100 : digit * 10;
}

void handle(BrevantoApp& app, ui::Context& ctx) { handle(app, ctx, now_ms()); }

void handle(BrevantoApp& app, ui::Context& ctx, double now) {
  struct Typed {
    std::uint8_t digit;
    bool shift;
  };
  std::vector<Typed> typed;
  std::erase_if(ctx.input().events, [&](const ui::Event& e) {
    const auto* k = std::get_if<ui::event::KeyEv>(&e);
    if (k == nullptr || !k->pressed || k->modifiers.alt || k->modifiers.ctrl || k->modifiers.super_) return false;
    std::optional<std::uint8_t> d = k->physical ? digit_of(*k->physical) : std::nullopt;
    if (!d) d = digit_of(k->key);
    if (!d) return false;
    // A repeat is still removed from the events but adds no digit, so holding 5 stays at 50 % and
    // does not become 55 %.
    if (!k->repeat) typed.push_back({*d, k->modifiers.shift});
    return true;
  });
  for (const Typed& t : typed) {
    const int pct = percentage(app.canvas.tools.opacity_digit, t.shift, t.digit, now);
    apply(app, target(app.ui.tool, t.shift), pct);
  }
}

}  // namespace brevanto::interface::opacity_keys
