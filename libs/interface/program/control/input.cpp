#include "interface/program/control/input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_eyedroppers.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/eyedropper/eyedropper.hpp"
#include "interface/panels/brush/brush_picker_host.hpp"
#include "interface/display/canvas/navigation.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/program/control/readers.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"

namespace brevanto::interface::control {

namespace {

using shortcuts::Key;

struct Spelling {
  std::string_view text;
  Key key;
};

// The accepted spellings beside each key's canonical name (shortcuts::key_name), which is
// accepted too, and beside the single letters in both cases and the digits.
constexpr Spelling kSpellings[] = {
    {"ArrowDown", Key::Down},
    {"\u23F7", Key::Down},
    {"ArrowLeft", Key::Left},
    {"\u23F4", Key::Left},
    {"ArrowRight", Key::Right},
    {"\u23F5", Key::Right},
    {"ArrowUp", Key::Up},
    {"\u23F6", Key::Up},
    {"Esc", Key::Escape},
    {"Return", Key::Enter},
    {"NumpadEnter", Key::Enter},
    {" ", Key::Space},
    {"Help", Key::Insert},
    {":", Key::Colon},
    {",", Key::Comma},
    {"NumpadComma", Key::Comma},
    {"\\", Key::Backslash},
    {"/", Key::Slash},
    {"NumpadDivide", Key::Slash},
    {"|", Key::Pipe},
    {"?", Key::Questionmark},
    {"!", Key::Exclamationmark},
    {"BracketLeft", Key::OpenBracket},
    {"[", Key::OpenBracket},
    {"BracketRight", Key::CloseBracket},
    {"]", Key::CloseBracket},
    {"{", Key::OpenCurlyBracket},
    {"}", Key::CloseCurlyBracket},
    {"Backquote", Key::Backtick},
    {"Grave", Key::Backtick},
    {"`", Key::Backtick},
    {"-", Key::Minus},
    {"\u2212", Key::Minus},
    {"NumpadSubtract", Key::Minus},
    {".", Key::Period},
    {"NumpadDecimal", Key::Period},
    {"+", Key::Plus},
    {"NumpadAdd", Key::Plus},
    {"Equal", Key::Equals},
    {"=", Key::Equals},
    {"NumpadEqual", Key::Equals},
    {";", Key::Semicolon},
    {"'", Key::Quote},
    {"MetaLeft", Key::SuperLeft},
    {"OSLeft", Key::SuperLeft},
    {"MetaRight", Key::SuperRight},
    {"OSRight", Key::SuperRight},
};

constexpr std::array<std::string_view, 4> kButtons{"left", "right", "secondary", "middle"};
constexpr std::array<std::string_view, 3> kKinds{"down", "move", "up"};

ui::PointerButton button_of(std::string_view name) {
  if (name == "right" || name == "secondary") return ui::PointerButton::Secondary;
  if (name == "middle") return ui::PointerButton::Middle;
  return ui::PointerButton::Primary;
}

// The toolkit key that sends `key`, and whether Shift must be held for it: the toolkit
// key standing for it, else the key whose shifted symbol it is on a US keyboard.
std::optional<std::pair<ui::Key, bool>> toolkit_key(Key key) {
  for (std::size_t i = 0; i < ui::key_count; ++i)
    if (shortcuts::from_toolkit(static_cast<ui::Key>(i)) == key) return std::pair{static_cast<ui::Key>(i), false};
  for (std::size_t i = 0; i < ui::key_count; ++i)
    if (shortcuts::from_toolkit(static_cast<ui::Key>(i), ui::Modifiers::shift_only()) == key)
      return std::pair{static_cast<ui::Key>(i), true};
  return std::nullopt;
}

Disposition queued(BrevantoApp& app, ui::Context& ctx, std::vector<ui::Event> events) {
  for (ui::Event& e : events) app.synthetic_events.push_back(std::move(e));
  ctx.request_repaint();
  return disposition::NextFrame{};
}

// x and y of ui.move and ui.click: numbers, 0 when absent.
std::expected<ui::Vec2, std::string> point_of(const json::Value& params) {
  auto x = input_number(params, "x", "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = input_number(params, "y", "y");
  if (!y) return std::unexpected(std::move(y.error()));
  return ui::Vec2{static_cast<float>(x->value_or(0.0)), static_cast<float>(y->value_or(0.0))};
}

// One event of ui.pointer, read.
struct PointerEvent {
  canvas::ToolEvent::Kind kind = canvas::ToolEvent::Kind::Drag;
  double x = 0.0, y = 0.0;
  float pressure = 1.0f;
  std::optional<float> tilt_x, tilt_y, rotation;
};

struct PointerRequest {
  std::string button = "left";
  canvas::Mods mods;
  bool space = false;
  std::optional<Tool> tool;
  std::vector<PointerEvent> events;
};

std::expected<PointerRequest, std::string> read_pointer(const json::Value& params) {
  static constexpr std::string_view kAllowed[] = {"events", "tool",    "modifiers", "button", "shift",
                                                  "alt",    "command", "ctrl",      "space"};
  static constexpr std::string_view kModifiers[] = {"shift", "alt", "command", "ctrl", "space"};
  static constexpr std::string_view kEventFields[] = {"kind", "x", "y", "pressure", "tiltX", "tiltY", "rotation"};
  auto object = input_object(params, std::nullopt, kAllowed);
  if (!object) return std::unexpected(std::move(object.error()));
  const json::Value p(std::move(*object));
  PointerRequest r;
  if (const json::Value* t = member(p, "tool")) {
    if (t->if_string() == nullptr) return std::unexpected(std::string("tool must be a string"));
    r.tool = tool_from_name(*t->if_string());
    if (!r.tool) return std::unexpected("unknown tool `" + *t->if_string() + "`");
  }
  auto button = input_choice(p, "button", "button", kButtons);
  if (!button) return std::unexpected(std::move(button.error()));
  if (*button) r.button = **button;
  if (auto refusal = input_modifiers(p, kModifiers)) return std::unexpected(std::move(*refusal));
  const json::Value* events = member(p, "events");
  if (events == nullptr) return std::unexpected(std::string("missing `events`"));
  if (events->if_array() == nullptr) return std::unexpected(std::string("events must be an array"));
  for (std::size_t i = 0; i < events->if_array()->size(); ++i) {
    const std::string label = "events[" + std::to_string(i) + "]";
    auto e = input_object((*events->if_array())[i], label, kEventFields);
    if (!e) return std::unexpected(std::move(e.error()));
    const json::Value ev(std::move(*e));
    PointerEvent out;
    auto number = [&](std::string_view name, std::optional<Range> range) {
      return input_number(ev, name, label + "." + std::string(name), range);
    };
    auto x = number("x", std::nullopt);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = number("y", std::nullopt);
    if (!y) return std::unexpected(std::move(y.error()));
    auto pressure = number("pressure", Range{0.0, 1.0});
    if (!pressure) return std::unexpected(std::move(pressure.error()));
    auto kind = input_choice(ev, "kind", label + ".kind", kKinds);
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto tilt_x = number("tiltX", Range{-90.0, 90.0});
    if (!tilt_x) return std::unexpected(std::move(tilt_x.error()));
    auto tilt_y = number("tiltY", Range{-90.0, 90.0});
    if (!tilt_y) return std::unexpected(std::move(tilt_y.error()));
    auto rotation = number("rotation", Range{0.0, 360.0});
    if (!rotation) return std::unexpected(std::move(rotation.error()));
    out.x = x->value_or(0.0);
    out.y = y->value_or(0.0);
    out.pressure = static_cast<float>(pressure->value_or(1.0));
    const std::string k = kind->value_or("move");
    out.kind = k == "down" ? canvas::ToolEvent::Kind::Press
                           : k == "up" ? canvas::ToolEvent::Kind::Release : canvas::ToolEvent::Kind::Drag;
    if (*tilt_x) out.tilt_x = static_cast<float>(**tilt_x);
    if (*tilt_y) out.tilt_y = static_cast<float>(**tilt_y);
    if (*rotation) out.rotation = static_cast<float>(**rotation);
    r.events.push_back(out);
  }
  // The request's modifiers as the tools take them: "command" is the command modifier,
  // "ctrl" the Control key of the keyboards with a Command key.
  const ui::Modifiers m = modifiers_from(p);
  r.mods = canvas::Mods{.alt = m.alt, .ctrl = m.super_, .shift = m.shift, .cmd = m.ctrl, .command = m.ctrl};
  r.space = space_from(p);
  return r;
}

// The window point at which the active view shows document point (x, y); the middle of
// the canvas rectangle without an active view or for a point off every scale.
std::array<float, 2> screen_point(const BrevantoApp& app, double x, double y) {
  const ui::Rect& r = app.canvas_rect;
  const std::array<float, 2> middle{(r.min.x + r.max.x) / 2.0f, (r.min.y + r.max.y) / 2.0f};
  const std::optional<canvas::ViewXform> view = canvas::ViewXform::active(app);
  if (!view) return middle;
  const std::array<float, 2> p = view->to_screen({static_cast<float>(x), static_cast<float>(y)});
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return middle;
  return p;
}

}  // namespace

std::optional<shortcuts::Key> key_of_spelling(std::string_view spelling) {
  for (const Spelling& s : kSpellings)
    if (s.text == spelling) return s.key;
  for (std::size_t i = 0; i < shortcuts::kKeyCount; ++i) {
    const Key k = static_cast<Key>(i);
    const std::string_view name = shortcuts::key_name(k);
    if (name == spelling) return k;
    // Digits as "Digit7" and "Numpad7"; letters in lower case and as "KeyA".
    if (k >= Key::Num0 && k <= Key::Num9 && (spelling == "Digit" + std::string(name) || spelling == "Numpad" + std::string(name)))
      return k;
    if (k >= Key::A && k <= Key::Z &&
        (spelling == std::string(1, static_cast<char>(name[0] - 'A' + 'a')) || spelling == "Key" + std::string(name)))
      return k;
  }
  return std::nullopt;
}

Disposition ui_key(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  static constexpr std::string_view kAllowed[] = {"key", "modifiers", "shift", "alt", "command", "ctrl"};
  static constexpr std::string_view kModifiers[] = {"shift", "alt", "command", "ctrl"};
  auto checked = input_object(params, std::nullopt, kAllowed);
  if (!checked) return err(std::move(checked.error()));
  const json::Value p(std::move(*checked));
  const json::Value* key = member(p, "key");
  if (key == nullptr) return err("missing `key`");
  if (key->if_string() == nullptr) return err("key must be a string");
  const std::optional<Key> k = key_of_spelling(*key->if_string());
  if (!k) return err("unknown key `" + *key->if_string() + "`");
  if (auto refusal = input_modifiers(p, kModifiers)) return err(std::move(*refusal));
  ui::Modifiers mods = modifiers_from(p);
  const std::optional<std::pair<ui::Key, bool>> sent = toolkit_key(*k);
  // Every key of the table has a toolkit key, or a shifted one; kept total all the same.
  if (!sent) return err("unknown key `" + *key->if_string() + "`");
  mods.shift = mods.shift || sent->second;
  return queued(app, ctx, {ui::event::KeyEv(sent->first, true, false, mods), ui::event::KeyEv(sent->first, false, false, mods)});
}

Disposition ui_type(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  const json::Value* text = member(params, "text");
  if (text == nullptr || text->if_string() == nullptr) return err("missing `text`");
  return queued(app, ctx, {ui::event::Text{*text->if_string()}});
}

Disposition ui_move(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  static constexpr std::string_view kAllowed[] = {"x", "y"};
  auto checked = input_object(params, std::nullopt, kAllowed);
  if (!checked) return err(std::move(checked.error()));
  auto at = point_of(json::Value(std::move(*checked)));
  if (!at) return err(std::move(at.error()));
  return queued(app, ctx, {ui::event::PointerMoved{*at}});
}

Disposition ui_click(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  static constexpr std::string_view kAllowed[] = {"x", "y", "button", "count"};
  auto checked = input_object(params, std::nullopt, kAllowed);
  if (!checked) return err(std::move(checked.error()));
  const json::Value p(std::move(*checked));
  auto at = point_of(p);
  if (!at) return err(std::move(at.error()));
  auto button = input_choice(p, "button", "button", kButtons);
  if (!button) return err(std::move(button.error()));
  auto count = uint_field(p, "count");
  if (!count) return err(std::move(count.error()));
  const std::uint64_t n = count->value_or(1);
  if (n > 256) return err("`count` must be at most 256 (got " + std::to_string(n) + ")");
  const ui::PointerButton b = button_of(button->value_or("left"));
  std::vector<ui::Event> events{ui::event::PointerMoved{*at}};
  for (std::uint64_t i = 0; i < n; ++i) {
    events.emplace_back(ui::event::PointerButtonEv{*at, b, true, {}});
    events.emplace_back(ui::event::PointerButtonEv{*at, b, false, {}});
  }
  return queued(app, ctx, std::move(events));
}

Disposition ui_pointer(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  auto read = read_pointer(params);
  if (!read) return err(std::move(read.error()));
  PointerRequest& r = *read;
  if (r.tool) app.ui.tool = *r.tool;
  const bool secondary = r.button == "right" || r.button == "secondary";
  // The view tools pan, zoom and turn the view through the canvas's navigation, as a mouse
  // on the canvas does; Space held or the middle button lends any tool the Hand.
  if (!secondary && app.ui.dialogs.empty()) {
    const Tool nav_tool = r.space || r.button == "middle"
                              ? ui_tools::tool_with(&ui_tools::ToolTraits::pans_view).value_or(app.ui.tool)
                              : app.ui.tool;
    std::vector<canvas::ToolEvent> nav;
    nav.reserve(r.events.size());
    for (const PointerEvent& e : r.events) nav.push_back(canvas::ToolEvent{e.kind, e.x, e.y, e.pressure});
    if (canvas::navigate_points(app, ctx, nav_tool, nav, r.mods)) return ok(json::Object{{"status", app.ui.status}});
  }
  canvas::CanvasState& cs = app.canvas;
  for (const PointerEvent& e : r.events) {
    const bool down = e.kind == canvas::ToolEvent::Kind::Press, up = e.kind == canvas::ToolEvent::Kind::Release;
    const json::Object* top = app.ui.dialogs.empty() ? nullptr : &app.ui.dialogs.back().fields;
    // An open Color Picker samples the document point.
    if (top != nullptr && color_picker_ui::owns(*top)) {
      if (!up) (void)color_picker_ui::sample_into_top(app, [&] { return canvas::sample_color(app, "all", e.x, e.y); });
      continue;
    }
    // An adjustment dialog's armed eyedropper samples on a press.
    if (!secondary && top != nullptr && adjust_dialog::picker_armed(app)) {
      if (down) (void)adjust_dialog::sample_at(app, e.x, e.y);
      continue;
    }
    // The Color Range dialog picks colours while the pointer is down.
    if (top != nullptr && top->contains("__colorRange")) {
      Dialog& d = app.ui.dialogs.back();
      const auto was = d.fields.find("__pointerDown");
      const bool before = was != d.fields.end() && was->second.if_bool() != nullptr && *was->second.if_bool();
      if (down) d.fields["__pointerDown"] = true;
      if (up) d.fields["__pointerDown"] = false;
      if (!up && (down || before) && !secondary && !r.space && r.button != "middle") {
        const ui::Modifiers m{.alt = r.mods.alt, .ctrl = r.mods.command, .shift = r.mods.shift, .super_ = r.mods.ctrl};
        (void)color_range_ui::pick_top(app, {e.x, e.y}, m);
      }
      continue;
    }
    // A secondary press opens the menu that suits the tool and the place.
    // With a brush tool the secondary button may resize the brush or erase instead: such an
    // event goes on to the tool input.
    if (secondary) {
      if (is_brush_tool(app.ui.tool)) {
        if (!paint_mouse::pointer_secondary(app, ctx, down, r.mods.alt, r.mods.command,
                                            screen_point(app, e.x, e.y)))
          continue;
      } else {
        if (down)
          canvas_tool_menu::secondary_press(app, ctx, app.ui.tool, r.mods.command, screen_point(app, e.x, e.y),
                                            {e.x, e.y});
        continue;
      }
    }
    // The event's pen values go to the stylus feed, as a tablet's would: its pressure is
    // then the pen's, through the pressure curve (full pressure with tablet pressure off),
    // and its tilt and rotation join the stroke's points.
    float pressure = up ? 1.0f : e.pressure;
    if (!up && cs.stylus && cs.pen) {
      cs.stylus->set(tablet::Sample{e.pressure, e.tilt_x.value_or(0.0f), e.tilt_y.value_or(0.0f), e.rotation.value_or(0.0f)});
      stylus::follow_preferences(*cs.pen, app.session->prefs->tools);
      const std::optional<tablet::Sample> s = cs.pen->sample();
      pressure = s ? s->pressure : 1.0f;
    }
    // A live stroke takes the drags of a batch at once, as the canvas view feeds them.
    if (!down && e.kind != canvas::ToolEvent::Kind::Drag) canvas::feed_live_stroke(app);
    canvas::tool_event(app, canvas::ToolEvent{e.kind, e.x, e.y, pressure}, r.mods);
  }
  if (cs.stylus) cs.stylus->set(std::nullopt);
  ctx.request_repaint();
  return ok(json::Object{{"status", app.ui.status}});
}

Disposition ui_focus(BrevantoApp&, ui::Context& ctx) {
  ctx.send_viewport_cmd(ui::viewport::Focus{});
  ctx.request_repaint();
  return ok(nullptr);
}

Disposition ui_resize(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  auto side = [&](std::string_view name, double fallback) {
    const json::Value* v = member(params, name);
    return v != nullptr && v->if_number() != nullptr ? v->if_number()->as_f64() : fallback;
  };
  // The window's framebuffers are sized from the window: each side stays within what a
  // texture can hold (a side of 1e9 or below 1 would fail or abort there).
  const float ppp = canvas::guarded(ctx.input().pixels_per_point);
  const double most = std::max(1.0, static_cast<double>(app.canvas.max_texture_side) / ppp);
  auto clamped = [&](double v) { return static_cast<float>(std::isnan(v) ? 1.0 : std::clamp(v, 1.0, most)); };
  ctx.send_viewport_cmd(ui::viewport::InnerSize{ui::Vec2{clamped(side("width", 1280.0)), clamped(side("height", 800.0))}});
  return ok(nullptr);
}

}  // namespace brevanto::interface::control
