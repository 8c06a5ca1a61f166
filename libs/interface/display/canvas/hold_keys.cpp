/*
 * Turns held keys into a temporary tool and keeps that tool steady through a press. held_tool
 * tests the three bindings against the keys and modifiers of the moment and takes the most
 * specific match, with Ctrl alone as the fallback. for_frame wraps it with a latch in the
 * context's temporary memory, which it reads and rewrites on each call, so letting go of a key in
 * mid-press does not change the tool. reposition_held asks only about the Hand binding's key.
 */
#include "interface/display/canvas/hold_keys.hpp"

#include <string>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::canvas::hold_keys {

namespace {

constexpr std::string_view kHand = "tools.temporary.hand";
constexpr std::string_view kZoomIn = "tools.temporary.zoomIn";
constexpr std::string_view kZoomOut = "tools.temporary.zoomOut";

std::optional<shortcuts::ParsedShortcut> binding(const BrevantoApp& app, std::string_view id) {
  const std::optional<std::string> text = app.session->prefs->shortcut(id, shortcuts::default_shortcut(id));
  // A shortcut that is unset or empty gives no binding, so its tool is skipped.
  if (!text || text->empty()) return std::nullopt;
  return shortcuts::parse(*text);
}

// Whether a key that the shortcut text names is held down. The held test comes first: the
// name of every toolkit key, looked up for each binding on every frame, cost more than the
// rest of the hold keys' frame together.
bool key_held(ui::Context& ctx, shortcuts::Key k) {
  for (std::size_t i = 0; i < ui::key_count; ++i) {
    const auto key = static_cast<ui::Key>(i);
    if (ctx.toolkit_key_down(key) && shortcuts::from_toolkit(key) == k) return true;
  }
  return false;
}

// The specificity of a matching binding, none when it does not match. The command bit
// is Ctrl on this platform.
std::optional<int> match(const shortcuts::ParsedShortcut& b, ui::Context& ctx) {
  const ui::Modifiers m = ctx.input().modifiers;
  if (!key_held(ctx, b.key)) return std::nullopt;
  // Only the modifiers the binding names are tested and extra ones do not spoil the match. With
  // Ctrl+Space held, a Space binding matches with 0 and a Ctrl+Space binding with 1, and the
  // larger count wins.
  if ((b.alt && !m.alt) || (b.shift && !m.shift) || ((b.ctrl || b.command || b.mac_cmd) && !m.ctrl))
    return std::nullopt;
  return int(b.alt) + int(b.shift) + int(b.command || b.mac_cmd) + int(b.ctrl && !b.command);
}

struct Latch {
  std::optional<Temporary> value;
};

ui::Id latch_id() { return ui::Id::from_salt("hold-keys-latch"); }

}  // namespace

std::optional<Temporary> held_tool(const BrevantoApp& app, ui::Context& ctx) {
  if (ctx.text_field_focused()) return std::nullopt;
  std::optional<Temporary> best;
  int best_spec = -1;
  std::optional<shortcuts::ParsedShortcut> zoom_in;
  for (const auto& [id, t] : {std::pair{kHand, Temporary::Hand}, std::pair{kZoomIn, Temporary::ZoomIn},
                              std::pair{kZoomOut, Temporary::ZoomOut}}) {
    const auto b = binding(app, id);
    if (!b) continue;
    if (t == Temporary::ZoomIn) zoom_in = b;
    const auto spec = match(*b, ctx);
    // The start value of -1 lets a binding without modifiers (0) win; on a tie the earlier entry
    // of the list stays.
    if (spec && *spec > best_spec) {
      best = t;
      best_spec = *spec;
    }
  }
  const ui::Modifiers m = ctx.input().modifiers;
  // Alt added to the zoom-in keys reverses the zoom, unless the zoom-in binding itself contains
  // Alt.
  if (best == Temporary::ZoomIn && m.alt && zoom_in && !zoom_in->alt) return Temporary::ZoomOut;
  if (best) return best;
  if (m.ctrl && !cmd_keeps_tool(app, app.ui.tool) && !app.ui.menu_facts.editing_text) return Temporary::Move;
  return std::nullopt;
}

std::optional<Temporary> for_frame(const BrevantoApp& app, ui::Context& ctx, bool keep) {
  const bool down = ctx.toolkit_button_down(ui::PointerButton::Primary) ||
                    ctx.input().pointer_down(ui::PointerButton::Primary);
  const bool released = ctx.input().pointer_released(ui::PointerButton::Primary);
  const Latch* stored = ctx.memory().get_temp<Latch>(latch_id());
  std::optional<Temporary> result;
  if (stored == nullptr) {
    result = keep ? std::nullopt : held_tool(app, ctx);
  } else {
    result = (down || released) ? stored->value : std::nullopt;
    // With the button up the keys decide afresh. During a press they are asked only while no tool
    // is latched, so a latched tool outlasts its keys.
    if (!keep && ((!down && !released) || !result)) result = held_tool(app, ctx);
  }
  // The release frame still returns the latched tool but stores an empty latch, so the next frame
  // starts from the keys.
  ctx.memory().insert_temp(latch_id(), Latch{down ? result : std::nullopt});
  return result;
}

bool reposition_held(const BrevantoApp& app, ui::Context& ctx) {
  if (ctx.text_field_focused()) return false;
  const auto b = binding(app, kHand);
  return b && key_held(ctx, b->key);
}

}  // namespace brevanto::interface::canvas::hold_keys
