// Shortcut bindings and the frame's key handling: the binding list's precedence, the focus
// classes, the physical-key and shifted-symbol matches, the Delete rewrite, and a table of
// frames (the events of one frame and what reaches the commands, the tools and the status
// line).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/menu_nav.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/window/shortcuts/dispatch.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace shortcut_dispatch_test {

using shortcut_dispatch::Focus;
using shortcuts::Key;
using ui::event::KeyEv;

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

constexpr ui::Modifiers kNone{};
constexpr ui::Modifiers kCtrl{.ctrl = true};
constexpr ui::Modifiers kShift{.shift = true};
constexpr ui::Modifiers kCtrlShift{.ctrl = true, .shift = true};

ui::Event press(ui::Key k, ui::Modifiers m = kNone, std::optional<ui::Key> physical = std::nullopt,
                char32_t shifted = 0) {
  return KeyEv{k, true, false, m, physical, shifted};
}

struct Keys : ::testing::Test {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    shortcuts::install(seams);
    // Everything that reaches the application object's run is recorded and succeeds.
    seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& params) -> Intercepted {
      run.emplace_back(std::string(id), params);
      if (pass_to_engine) return std::nullopt;
      return CommandResult(json::Value());
    };
    Services services;
    services.write_file = [](const std::string&, std::string_view) -> std::optional<std::string> { return {}; };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = false;
  }
  void add_document() {
    pass_to_engine = true;
    ASSERT_TRUE(app->run("file.new", obj({{"width", 8}, {"height", 6}, {"name", "a"}})));
    pass_to_engine = false;
    run.clear();
  }
  void set_shortcut(std::string id, std::string text) {
    app->session->edit_prefs([&](prefs::Preferences& p) { p.shortcuts[id] = text; });
  }
  // One frame's logic pass with these events; answers the events left after it.
  std::vector<ui::Event> frame(std::vector<ui::Event> events, ui::Modifiers held = kNone) {
    ui::RawInput raw;
    raw.events = std::move(events);
    raw.modifiers = held;
    ctx.begin_pass(std::move(raw));
    if (focus_widget) ctx.request_focus(ui::Id::from_salt("a slider"));
    if (key_owner) ctx.memory().insert_temp(shortcut_dispatch::key_owner_id(), ui::Id::from_salt("a slider"));
    app->seams.shortcuts(*app, ctx);
    std::vector<ui::Event> left = ctx.input().events;
    (void)ctx.begin_widgets();
    (void)ctx.end_pass();
    return left;
  }
  std::vector<std::string> ran() const {
    std::vector<std::string> ids;
    for (const auto& [id, params] : run) ids.push_back(id);
    return ids;
  }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<std::pair<std::string, json::Value>> run;
  bool pass_to_engine = false;
  bool focus_widget = false;
  bool key_owner = false;
};

std::optional<std::string> bound_to(const std::vector<shortcut_dispatch::Binding>& list, std::string_view text) {
  const std::optional<shortcuts::ParsedShortcut> s = shortcuts::parse(text);
  for (const auto& b : list)
    if (s && b.shortcut == *s) return b.id;
  return std::nullopt;
}

// ---- The binding list -------------------------------------------------------------------

TEST_F(Keys, BindingPrecedenceFollowsTheSourcesAndTheUsersSettings) {
  auto list = shortcut_dispatch::bindings(*app);
  // Every shortcut is bound once.
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j) ASSERT_NE(list[i].shortcut, list[j].shortcut) << list[i].id;
  EXPECT_EQ(bound_to(list, "Cmd+S"), "file.save");
  EXPECT_EQ(bound_to(list, "Cmd+Shift+S"), "file.saveAs");
  EXPECT_EQ(bound_to(list, "F7"), "window.toggle.layers");
  EXPECT_EQ(bound_to(list, "Shift+Backspace"), "edit.fill");
  // More modifiers are tried first.
  auto position = [&](std::string_view text) {
    const auto s = shortcuts::parse(text);
    return std::ranges::find_if(list, [&](const auto& b) { return b.shortcut == *s; }) - list.begin();
  };
  EXPECT_LT(position("Cmd+Shift+S"), position("Cmd+S"));
  // The menu's panel command set by the user: its twin in the interface's own table loses
  // the default they share.
  set_shortcut("window.panel.layers", "F9");
  list = shortcut_dispatch::bindings(*app);
  EXPECT_EQ(bound_to(list, "F7"), std::nullopt);
  EXPECT_EQ(bound_to(list, "F9"), "window.panel.layers");
  // A user's shortcut takes the keys from the defaults; an empty one unbinds.
  set_shortcut("view.snap", "Cmd+S");
  set_shortcut("file.saveAs", "");
  list = shortcut_dispatch::bindings(*app);
  EXPECT_EQ(bound_to(list, "Cmd+S"), "view.snap");
  EXPECT_EQ(bound_to(list, "Cmd+Shift+S"), std::nullopt);
  // Shift+Backspace stays Fill until Fill has any setting of its own.
  EXPECT_EQ(bound_to(list, "Shift+Backspace"), "edit.fill");
  set_shortcut("edit.fill", "F10");
  list = shortcut_dispatch::bindings(*app);
  EXPECT_EQ(bound_to(list, "Shift+Backspace"), std::nullopt);
  EXPECT_EQ(bound_to(list, "F10"), "edit.fill");
  // A text that does not parse binds nothing.
  set_shortcut("view.rulers", "Cmd+Nope");
  list = shortcut_dispatch::bindings(*app);
  EXPECT_TRUE(std::ranges::none_of(list, [](const auto& b) { return b.id == "view.rulers"; }));
}

TEST(ShortcutFocus, TheFocusFilterKeepsTheKeysAWidgetNeeds) {
  struct Case {
    std::string_view shortcut;
    bool none, widget, key_owner, text;
  };
  const Case cases[] = {
      {"Cmd+A", true, true, true, false},       {"Cmd+C", true, true, true, false},
      {"Cmd+Z", true, true, true, false},       {"Cmd+Y", true, true, true, false},
      {"Cmd+S", true, true, true, true},        {"Cmd+Alt+Z", true, true, true, true},
      {"F5", true, true, true, true},           {"F16", true, true, true, false},
      {"Up", true, false, false, false},        {"Enter", true, false, false, false},
      {"Escape", true, false, false, false},    {"Space", true, false, false, false},
      {"Tab", true, false, false, false},       {"Ctrl+Tab", true, true, true, true},
      {"Ctrl+Shift+Tab", true, true, true, true}, {"V", true, true, true, false},
      {"Backspace", true, true, false, false},  {"Delete", true, true, false, false},
      {"Cmd+Backspace", true, true, true, false}, {"Alt+A", true, true, true, false},
      {"Cmd+Alt+A", true, true, true, true},    {"Period", true, true, true, false},
  };
  for (const Case& c : cases) {
    const auto s = shortcuts::parse(c.shortcut);
    ASSERT_TRUE(s) << c.shortcut;
    EXPECT_EQ(shortcut_dispatch::kept_for_focus(*s, Focus::None), c.none) << c.shortcut;
    EXPECT_EQ(shortcut_dispatch::kept_for_focus(*s, Focus::Widget), c.widget) << c.shortcut;
    EXPECT_EQ(shortcut_dispatch::kept_for_focus(*s, Focus::KeyOwner), c.key_owner) << c.shortcut;
    EXPECT_EQ(shortcut_dispatch::kept_for_focus(*s, Focus::Text), c.text) << c.shortcut;
  }
}

TEST(ShortcutFocus, PressesMatchByTheLayoutsSymbolAndThePhysicalPeriodAndComma) {
  const auto colon = *shortcuts::parse("Colon");
  const auto period = *shortcuts::parse("Period");
  const auto shift_period = *shortcuts::parse("Shift+Period");
  const auto cmd_comma = *shortcuts::parse("Cmd+Comma");
  // Shift+; on a US layout is a colon.
  EXPECT_TRUE(shortcut_dispatch::press_matches(colon, KeyEv{ui::Key::Semicolon, true, false, kShift, ui::Key::Semicolon, U':'}));
  EXPECT_FALSE(shortcut_dispatch::press_matches(colon, KeyEv{ui::Key::Semicolon, true, false, kNone, ui::Key::Semicolon, U':'}));
  // A German layout: Shift+. is the colon, and the period binding fires on the period key.
  EXPECT_TRUE(shortcut_dispatch::press_matches(colon, KeyEv{ui::Key::Period, true, false, kShift, ui::Key::Period, U':'}));
  EXPECT_TRUE(shortcut_dispatch::press_matches(shift_period, KeyEv{ui::Key::Period, true, false, kShift, ui::Key::Period, U':'}));
  EXPECT_TRUE(shortcut_dispatch::press_matches(period, KeyEv{ui::Key::Period, true, false, kNone, ui::Key::Period, U':'}));
  // A layout whose period position types another character: the physical key decides.
  EXPECT_TRUE(shortcut_dispatch::press_matches(period, KeyEv{ui::Key::Comma, true, false, kNone, ui::Key::Period, U';'}));
  EXPECT_TRUE(shortcut_dispatch::press_matches(cmd_comma, KeyEv{ui::Key::Slash, true, false, kCtrl, ui::Key::Comma, U'?'}));
  EXPECT_FALSE(shortcut_dispatch::press_matches(cmd_comma, KeyEv{ui::Key::Slash, true, false, kNone, ui::Key::Comma, U'?'}));
  // Without a layout (synthetic input) the US symbols stand in.
  EXPECT_TRUE(shortcut_dispatch::press_matches(colon, KeyEv{ui::Key::Semicolon, true, false, kShift}));
  // A shifted letter is still the letter.
  EXPECT_EQ(shortcuts::from_press(KeyEv{ui::Key::A, true, false, kShift, ui::Key::A, U'A'}), Key::A);
  EXPECT_EQ(shortcuts::from_press(KeyEv{ui::Key::Num1, true, false, kShift, ui::Key::Num1, U'!'}), Key::Exclamationmark);
  EXPECT_EQ(shortcuts::from_press(KeyEv{ui::Key::Num5, true, false, kShift, ui::Key::Num5, U'%'}), Key::Num5);
}

TEST_F(Keys, FocusClassesFollowTheToolkitAndTheKeyOwner) {
  ui::RawInput raw;
  ctx.begin_pass(raw);
  EXPECT_EQ(shortcut_dispatch::focus_of(ctx), Focus::None);
  ctx.request_focus(ui::Id::from_salt("a slider"));
  EXPECT_EQ(shortcut_dispatch::focus_of(ctx), Focus::Widget);
  ctx.memory().insert_temp(shortcut_dispatch::key_owner_id(), ui::Id::from_salt("a slider"));
  EXPECT_EQ(shortcut_dispatch::focus_of(ctx), Focus::KeyOwner);
  ctx.memory().insert_temp(shortcut_dispatch::key_owner_id(), ui::Id::from_salt("another"));
  EXPECT_EQ(shortcut_dispatch::focus_of(ctx), Focus::Widget);
  (void)ctx.begin_widgets();
  (void)ctx.end_pass();
}

// ---- Frames ---------------------------------------------------------------------------------

TEST_F(Keys, FramesOfKeysReachTheirCommands) {
  // Save with no document: the reason on the status line, nothing runs.
  std::vector<ui::Event> left = frame({press(ui::Key::S, kCtrl)});
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(app->ui.status, "Save is not available: no document open");
  EXPECT_TRUE(app->ui.status_is_error);
  EXPECT_TRUE(left.empty());
  add_document();
  // Save As and Save both bound: Ctrl+Shift+S runs Save As only.
  (void)frame({press(ui::Key::S, kCtrlShift)});
  EXPECT_EQ(ran(), (std::vector<std::string>{"file.saveAs"}));
  run.clear();
  (void)frame({press(ui::Key::S, kCtrl)});
  EXPECT_EQ(ran(), (std::vector<std::string>{"file.save"}));
  EXPECT_EQ(run[0].second, obj({}));
  run.clear();
  // A bound colon: Shift+; as the US layout gives it.
  set_shortcut("view.rulers", "Colon");
  const bool rulers = app->ui.menu_facts.rulers;
  (void)frame({press(ui::Key::Semicolon, kShift, ui::Key::Semicolon, U':')});
  EXPECT_NE(app->ui.menu_facts.rulers, rulers);
  // Two shortcut presses in one frame run both.
  const bool grid = app->ui.menu_facts.grid;
  set_shortcut("view.show.grid", "F11");
  (void)frame({press(ui::Key::F11), press(ui::Key::Semicolon, kShift, ui::Key::Semicolon, U':')});
  EXPECT_NE(app->ui.menu_facts.grid, grid);
  EXPECT_EQ(app->ui.menu_facts.rulers, rulers);
  EXPECT_EQ(menus::recent_commands(ctx)[0], "view.rulers");
  // A press that opens a dialog: the second waits for the next frame, and then meets the
  // dialog's rule (only the zoom keys pass).
  set_shortcut("help.about", "F10");
  left = frame({press(ui::Key::F10), press(ui::Key::F11)});
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(app->ui.menu_facts.grid, !grid);  // F11 has not run
  ASSERT_EQ(left.size(), 1u);
  left = frame(left);
  EXPECT_EQ(app->ui.menu_facts.grid, !grid);
  run.clear();
  (void)frame({press(ui::Key::S, kCtrl), press(ui::Key::Equals, kCtrl)});
  EXPECT_EQ(ran(), (std::vector<std::string>{"view.zoomIn"}));
  app->ui.dialogs.clear();
}

// The channel slots: Ctrl+2 to Ctrl+9 are the engine's channel target rows, and a press
// targets the channel in the active document's view.
TEST_F(Keys, CtrlDigitsTargetChannels) {
  const auto list = shortcut_dispatch::bindings(*app);
  EXPECT_EQ(bound_to(list, "Cmd+2"), "channel.target.composite");
  for (int n = 3; n <= 9; ++n)
    EXPECT_EQ(bound_to(list, "Cmd+" + std::to_string(n)), "channel.target.slot" + std::to_string(n));
  add_document();
  pass_to_engine = true;
  (void)frame({press(ui::Key::Num4, kCtrl)});
  EXPECT_EQ(ran(), (std::vector<std::string>{"channel.target.slot4"}));
  const ChannelView& view = app->session->active_state()->channel_view;
  EXPECT_EQ(view.target, ChannelView::Target::Color);
  EXPECT_EQ(view.index, 1u);
  (void)frame({press(ui::Key::Num2, kCtrl)});
  EXPECT_EQ(app->session->active_state()->channel_view.target, ChannelView::Target::Composite);
  // Past the last channel: the reason on the status line.
  (void)frame({press(ui::Key::Num6, kCtrl)});
  EXPECT_EQ(app->ui.status, "Target Channel 6 is not available: no channel for ⌘6");
  pass_to_engine = false;
}

TEST_F(Keys, FocusedWidgetsKeepTheirKeys) {
  add_document();
  set_shortcut("view.snap", "Up");
  set_shortcut("view.rulers", "Cmd+Up");
  focus_widget = true;
  const bool snap = app->ui.menu_facts.snap;
  std::vector<ui::Event> left = frame({press(ui::Key::ArrowUp)});
  EXPECT_EQ(app->ui.menu_facts.snap, snap);
  EXPECT_EQ(left.size(), 1u);  // the slider gets it
  (void)frame({press(ui::Key::ArrowUp, kCtrl)});
  EXPECT_TRUE(app->ui.menu_facts.rulers);
  // Letters still reach their bindings from a focused slider; Delete goes to the key owner.
  run.clear();
  key_owner = true;
  left = frame({press(ui::Key::Delete)});
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(left.size(), 1u);
}

TEST_F(Keys, DeleteMeansTheMaskTheSelectionOrTheLayer) {
  add_document();
  pass_to_engine = true;
  auto rewrite = [&] { return shortcut_dispatch::delete_rewrite(*app, "edit.clear"); };
  EXPECT_EQ(shortcut_dispatch::delete_rewrite(*app, "edit.cut"), "edit.cut");
  // Pixels targeted: without a selection the layer goes, with one its pixels are cleared.
  EXPECT_EQ(rewrite(), "layer.delete");
  ASSERT_TRUE(app->run("select.all", obj({})));
  EXPECT_EQ(rewrite(), "edit.clear");
  // The layer mask targeted: the selection is filled with the background colour, without
  // one the mask goes.
  ASSERT_TRUE(app->run("layer.layerMask.revealAll", obj({})));
  app->ui.mask_targeted = true;
  EXPECT_EQ(rewrite(), "edit.fillBackground");
  ASSERT_TRUE(app->run("select.deselect", obj({})));
  app->ui.mask_targeted = true;
  EXPECT_EQ(rewrite(), "layer.layerMask.delete");
  // The Delete key itself (bound to "edit.clear") runs the rewritten command.
  run.clear();
  pass_to_engine = false;
  (void)frame({press(ui::Key::Delete)});
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(run[0].first, "layer.layerMask.delete");
}

TEST_F(Keys, EscapeDeselectsUnlessSomethingElseWantsIt) {
  add_document();
  pass_to_engine = true;
  ASSERT_TRUE(app->run("select.all", obj({})));
  pass_to_engine = false;
  run.clear();
  app->ui.palette_open = true;
  (void)frame({press(ui::Key::Escape)});
  EXPECT_TRUE(run.empty());
  app->ui.palette_open = false;
  app->ui.screen_mode = "fullScreen";
  (void)frame({press(ui::Key::Escape)});
  EXPECT_TRUE(run.empty());
  app->ui.screen_mode = "standard";
  app->ui.tool = Tool::RotateView;
  (void)frame({press(ui::Key::Escape)});
  EXPECT_TRUE(run.empty());
  app->ui.tool = Tool::Brush;
  ctx.memory().insert_temp(shortcuts::escape_claimed_id(), true);
  (void)frame({press(ui::Key::Escape)});
  EXPECT_TRUE(run.empty());
  ctx.memory().insert_temp(shortcuts::escape_claimed_id(), false);
  (void)frame({press(ui::Key::Escape)});
  EXPECT_EQ(ran(), (std::vector<std::string>{"select.deselect"}));
}

TEST_F(Keys, ToolLettersSwitchAndCycleTheirGroups) {
  struct Step {
    ui::Key key;
    ui::Modifiers mods;
    Tool want;
  };
  app->ui.tool = Tool::Move;
  for (const Step s : {Step{ui::Key::V, kNone, Tool::Artboard}, Step{ui::Key::V, kNone, Tool::Move},
                       Step{ui::Key::V, kShift, Tool::Artboard}, Step{ui::Key::L, kNone, Tool::Lasso},
                       Step{ui::Key::L, kNone, Tool::PolygonLasso}, Step{ui::Key::L, kNone, Tool::MagneticLasso},
                       Step{ui::Key::L, kNone, Tool::Lasso}}) {
    (void)frame({press(s.key, s.mods)});
    EXPECT_EQ(app->ui.tool, s.want) << name_of(s.want);
  }
  // A letter with the command key is no tool key.
  (void)frame({press(ui::Key::B, kCtrl)});
  EXPECT_EQ(app->ui.tool, Tool::Lasso);
  // The group's remembered tool is chosen when coming from another group.
  app->ui.tool = Tool::Pencil;
  (void)frame({});
  app->ui.tool = Tool::Move;
  (void)frame({press(ui::Key::B)});
  EXPECT_EQ(app->ui.tool, Tool::Pencil);
  // With Shift for switching: the plain letter keeps the tool, Shift cycles.
  app->session->edit_prefs([](prefs::Preferences& p) { p.tools.use_shift_key_for_tool_switch = true; });
  app->ui.tool = Tool::Move;
  (void)frame({press(ui::Key::V)});
  EXPECT_EQ(app->ui.tool, Tool::Move);
  (void)frame({press(ui::Key::V, kShift)});
  EXPECT_EQ(app->ui.tool, Tool::Artboard);
}

TEST_F(Keys, AnOpenMenuKeepsEveryKey) {
  // The menu bar has stored a navigation state with a menu open; no command, tool or
  // letter sees the keys.
  menu_nav::Nav open;
  open.open_menu = 0;
  open.store(ctx);
  app->ui.tool = Tool::Move;
  const std::vector<ui::Event> left = frame({press(ui::Key::V), press(ui::Key::S, kCtrl)});
  EXPECT_EQ(app->ui.tool, Tool::Move);
  EXPECT_EQ(left.size(), 2u);
  EXPECT_TRUE(app->ui.status.empty());
}

// ---- Clipboard keys ---------------------------------------------------------------------------

std::vector<ui::Event> clipboard(ui::Context& ctx, bool text_mode, std::vector<ui::Event> events) {
  ui::RawInput raw;
  raw.events = std::move(events);
  shortcuts::clipboard_keys(ctx, text_mode, raw);
  return raw.events;
}

std::size_t presses_of(const std::vector<ui::Event>& events, ui::Key k) {
  return static_cast<std::size_t>(std::ranges::count_if(events, [&](const ui::Event& e) {
    const auto* key = std::get_if<KeyEv>(&e);
    return key != nullptr && key->pressed && key->key == k && key->modifiers.ctrl;
  }));
}

TEST(ClipboardKeys, CopyCutAndPasteBecomeKeysOutsideTextAndEventsInside) {
  ui::Context ctx;
  // Outside text: the shell's copy event and a real Ctrl+C make one press.
  std::vector<ui::Event> out = clipboard(ctx, false, {ui::event::Copy{}, press(ui::Key::C, kCtrl)});
  EXPECT_EQ(presses_of(out, ui::Key::C), 1u);
  EXPECT_EQ(out.size(), 1u);
  out = clipboard(ctx, false, {ui::event::Cut{}});
  EXPECT_EQ(presses_of(out, ui::Key::X), 1u);
  out = clipboard(ctx, false, {ui::event::Paste{"text"}, KeyEv{ui::Key::V, false, false, kCtrl}});
  EXPECT_EQ(presses_of(out, ui::Key::V), 1u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<KeyEv>(out[1]));
  // A release of Ctrl+V whose press the shell swallowed brings the press back.
  out = clipboard(ctx, false, {KeyEv{ui::Key::V, false, false, kCtrl}});
  EXPECT_EQ(presses_of(out, ui::Key::V), 1u);
  // Inside text: Ctrl+C and Ctrl+X become the field's copy and cut.
  out = clipboard(ctx, true, {press(ui::Key::C, kCtrl), press(ui::Key::X, kCtrl), press(ui::Key::C, kCtrlShift)});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ui::event::Copy>(out[0]));
  EXPECT_TRUE(std::holds_alternative<ui::event::Cut>(out[1]));
  EXPECT_TRUE(std::holds_alternative<KeyEv>(out[2]));
}

}  // namespace shortcut_dispatch_test
}  // namespace brevanto::interface
