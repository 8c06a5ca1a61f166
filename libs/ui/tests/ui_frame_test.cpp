// A frame with a button, a slider and a text field, driven by synthetic input.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/context.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui {
namespace ui_frame_test {

using namespace driver;

// The widgets of the test frame and what they reported in the latest pass.
struct Panel {
  float opacity = 50.0f;
  std::string name = "layer";
  Response button, slider, field;
  int clicks = 0, slider_changes = 0, drag_starts = 0, drag_stops = 0, field_changes = 0,
      lost_focus = 0;

  void draw(Ui& ui) {
    button = ui.button("Apply");
    slider = ui.slider("Opacity", opacity, 0.0f, 100.0f);
    field = ui.text_edit("Name", name);
    clicks += button.clicked;
    slider_changes += slider.changed;
    drag_starts += slider.drag_started;
    drag_stops += slider.drag_stopped;
    field_changes += field.changed;
    lost_focus += field.lost_focus;
  }
};

struct Fixture {
  Panel panel;
  Driver d{[this](Ui& ui) { panel.draw(ui); }};
  Fixture() { d.frame(); }
  void focus_field() {
    d.settle(click_at(panel.field.rect.center()));
    ASSERT_TRUE(d.ctx.text_field_focused());
  }
};

TEST(UiFrame, ButtonClickTable) {
  struct Case {
    const char* what;
    float press_dx, release_dx;  // offsets from the button's centre, in button widths
    int clicks;
  };
  const Case cases[] = {
      {"press and release on the button", 0.0f, 0.0f, 1},
      {"press on it, release outside", 0.0f, 3.0f, 0},
      {"press outside, release on it", 3.0f, 0.0f, 0},
      {"both outside", 3.0f, 3.0f, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    const Rect r = f.panel.button.rect;
    ASSERT_GT(r.width(), 10.0f);
    const Vec2 p{r.center().x + c.press_dx * r.width(), r.center().y};
    const Vec2 q{r.center().x + c.release_dx * r.width(), r.center().y};
    f.d.settle({move_to(p), press(p), move_to(q), release(q)});
    EXPECT_EQ(f.panel.clicks, c.clicks) << c.what;
    EXPECT_EQ(f.panel.field_changes, 0) << c.what;
  }
}

TEST(UiFrame, TwoClicksInOneFrameAreTwoClicks) {
  Fixture f;
  const Vec2 p = f.panel.button.rect.center();
  auto outs = f.d.settle({move_to(p), press(p), release(p), press(p), release(p)});
  EXPECT_EQ(f.panel.clicks, 2);
  // Held-back input asks for a repaint at once until it is delivered.
  EXPECT_GE(outs.size(), 4u);
  EXPECT_EQ(outs.front().repaint_after, 0.0);
}

// What the toolkit took in each pass (what the window's debug log names as taken): every
// button event of the frame once, in order, spread over passes so that no pass holds a
// press and a release of the button; a pass without input took nothing.
TEST(UiFrame, ToolkitEventsNameWhatEachPassTook) {
  Fixture f;
  const Vec2 p = f.panel.button.rect.center();
  std::vector<std::vector<bool>> passes;  // per pass, the button events taken (true: a press)
  (void)f.d.frame({move_to(p), press(p), release(p), press(p), release(p)});
  for (int i = 0; i < 10; ++i) {
    std::vector<bool> buttons;
    for (const Event& e : f.d.ctx.toolkit_events())
      if (const auto* b = std::get_if<event::PointerButtonEv>(&e)) buttons.push_back(b->pressed);
    passes.push_back(buttons);
    (void)f.d.frame();
  }
  std::vector<bool> all;
  for (const std::vector<bool>& pass : passes) {
    EXPECT_LE(pass.size(), 1u) << "a press and a release of the button in one pass";
    all.insert(all.end(), pass.begin(), pass.end());
  }
  EXPECT_EQ(all, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(f.panel.clicks, 2);
  EXPECT_TRUE(f.d.ctx.toolkit_events().empty()) << "an idle pass took nothing";
}

TEST(UiFrame, SliderDragFollowsPointerAndReportsDragPhases) {
  Fixture f;
  const Rect r = f.panel.slider.rect;
  const Vec2 start{r.min.x + 2.0f, r.center().y};
  f.d.settle({move_to(start), press(start)});
  EXPECT_EQ(f.panel.opacity, 0.0f);  // pressing at the left end sets the minimum
  float last = f.panel.opacity;
  for (int i = 1; i <= 8; ++i) {
    const Vec2 p{r.min.x + r.width() * static_cast<float>(i) / 8.0f, r.center().y};
    f.d.settle({move_to(p)});
    EXPECT_GE(f.panel.opacity, last) << "step " << i;
    last = f.panel.opacity;
    EXPECT_TRUE(f.panel.slider.dragged) << "step " << i;
  }
  const Vec2 beyond{r.max.x + 50.0f, r.center().y};
  f.d.settle({move_to(beyond), release(beyond)});
  EXPECT_EQ(f.panel.opacity, 100.0f);
  EXPECT_FALSE(f.panel.slider.dragged);
  EXPECT_EQ(f.panel.drag_starts, 1);
  EXPECT_EQ(f.panel.drag_stops, 1);
  EXPECT_GT(f.panel.slider_changes, 0);
  EXPECT_EQ(f.panel.clicks, 0);
}

TEST(UiFrame, TypingEditsInOrderAndLosingFocusIsReported) {
  Fixture f;
  f.focus_field();
  // Select all, then type over the selection; a Backspace inside the frame's text must
  // apply between the characters around it.
  f.d.settle({key_down(Key::A, Modifiers::ctrl_only()), key_up(Key::A, Modifiers::ctrl_only()),
              text("h"), text("é"), text("x"), key_down(Key::Backspace), key_up(Key::Backspace),
              text("llo")});
  EXPECT_EQ(f.panel.name, "héllo");
  EXPECT_GT(f.panel.field_changes, 0);
  EXPECT_EQ(f.panel.lost_focus, 0);
  EXPECT_TRUE(f.panel.field.has_focus);
  // A click on the button takes the focus away from the field.
  f.d.settle(click_at(f.panel.button.rect.center()));
  EXPECT_EQ(f.panel.lost_focus, 1);
  EXPECT_FALSE(f.d.ctx.text_field_focused());
  EXPECT_EQ(f.panel.clicks, 1);
}

// The logic pass reads the keys of a frame in the passes the toolkit takes them: a key read
// there (Enter on a form) comes after the text typed before it and before the text typed
// after it, as when typed slowly.
TEST(UiFrame, TheLogicPassSeesKeysInTheOrderOfTheTypedText) {
  Fixture f;
  f.focus_field();
  f.d.settle({key_down(Key::A, Modifiers::ctrl_only()), key_up(Key::A, Modifiers::ctrl_only())});
  std::vector<std::string> seen;  // the field's text when the logic saw Enter
  std::vector<std::size_t> presses;
  f.d.logic = [&](InputState& in) {
    if (in.consume_key({}, Key::Enter)) seen.push_back(f.panel.name);
    std::size_t n = 0;
    for (const Event& e : in.events)
      if (const auto* k = std::get_if<event::KeyEv>(&e); k && k->pressed) ++n;
    presses.push_back(n);
  };
  f.d.settle({text("a"), key_down(Key::Num1), text("1"), key_up(Key::Num1), key_down(Key::Enter),
              key_up(Key::Enter), text("b"), key_down(Key::Enter), key_up(Key::Enter)});
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a1b"}));
  EXPECT_EQ(f.panel.name, "a1b");
  EXPECT_LE(*std::max_element(presses.begin(), presses.end()), 1u) << "one change of a key per pass";
  // More presses of a held key (repeats) stay in one pass and count as presses.
  std::size_t downs = 0;
  f.d.logic = [&](InputState& in) { downs += in.count_and_consume_key({}, Key::ArrowUp); };
  (void)f.d.frame({key_down(Key::ArrowUp), event::KeyEv{Key::ArrowUp, true, true, {}},
                   event::KeyEv{Key::ArrowUp, true, true, {}}});
  EXPECT_EQ(downs, 3u);
  f.d.settle({key_up(Key::ArrowUp)});
}

// hold_keyboard keeps the keyboard's presses and text back for one pass (a release at the
// head still goes); asked in every pass, it holds a few passes at most.
TEST(UiFrame, AHeldKeyboardWaitsAPassAndNeverForGood) {
  Fixture f;
  f.focus_field();
  f.d.settle({key_down(Key::A, Modifiers::ctrl_only()), key_up(Key::A, Modifiers::ctrl_only())});
  bool hold = true;
  std::vector<std::size_t> events;
  f.d.logic = [&](InputState& in) {
    events.push_back(in.events.size());
    if (hold) f.d.ctx.hold_keyboard();
  };
  (void)f.d.frame({key_down(Key::Num1), text("1")});  // asks to hold the next pass
  hold = false;
  const FullOutput held = f.d.frame({key_up(Key::Num1), text("x"), key_down(Key::Num2), text("2")});
  EXPECT_EQ(events.back(), 1u) << "the release goes, the text and the press wait";
  EXPECT_EQ(held.repaint_after, 0.0) << "a pass is asked for the waiting keys";
  EXPECT_EQ(f.panel.name, "1");
  f.d.settle({});
  EXPECT_EQ(f.panel.name, "1x2");
  // Held in every pass: the text still arrives within a few passes.
  hold = true;
  int frames = 0;
  (void)f.d.frame({text("y")});
  while (f.panel.name != "1x2y" && frames < 10) {
    (void)f.d.frame();
    ++frames;
  }
  EXPECT_EQ(f.panel.name, "1x2y");
  EXPECT_LE(frames, 5);
}

// A pass that holds the keyboard asks the window system for text input, though no field
// is active yet: keys typed before the field takes them must still bring their characters.
TEST(UiFrame, AHeldKeyboardAsksForTextInput) {
  Fixture f;
  f.d.settle({});
  bool hold = true;
  f.d.logic = [&](InputState&) {
    if (hold) f.d.ctx.hold_keyboard();
  };
  EXPECT_TRUE(f.d.frame().wants_text_input);
  hold = false;
  EXPECT_FALSE(f.d.frame().wants_text_input);
}

TEST(UiFrame, AKeptTextInputIsOnInThePassThatKeepsIt) {
  Fixture f;
  f.d.settle({});
  bool keep = true;
  f.d.logic = [&](InputState&) {
    if (keep) f.d.ctx.keep_text_input();
  };
  EXPECT_TRUE(f.d.frame().wants_text_input);
  EXPECT_TRUE(f.d.frame().wants_text_input);
  keep = false;
  EXPECT_FALSE(f.d.frame().wants_text_input);
}

TEST(UiFrame, ConsumedKeyNeverReachesAWidget) {
  Fixture f;
  f.focus_field();
  int consumed = 0;
  f.d.logic = [&](InputState& in) {
    consumed += static_cast<int>(in.count_and_consume_key({}, Key::Backspace));
  };
  f.d.settle({key_down(Key::End), key_up(Key::End), key_down(Key::Backspace),
              key_up(Key::Backspace), key_down(Key::Backspace), key_up(Key::Backspace)});
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(f.panel.name, "layer");
  EXPECT_EQ(f.panel.field_changes, 0);
  // Without the consumer the same keys delete.
  f.d.logic = nullptr;
  f.d.settle({key_down(Key::Backspace), key_up(Key::Backspace)});
  EXPECT_EQ(f.panel.name, "laye");
}

TEST(UiFrame, OwnedKeyReachesOnlyItsOwner) {
  Fixture f;
  f.focus_field();
  const Id owner = Id::from_salt("resize-grip");
  std::size_t owned = 0;
  f.d.logic = [&](InputState& in) {
    in.claim_key(Key::Backspace, owner);
    owned += in.owned_presses(owner, Key::Backspace);
    EXPECT_EQ(in.owned_presses(Id::from_salt("other"), Key::Backspace), 0u);
  };
  f.d.settle(
      {key_down(Key::End), key_up(Key::End), key_down(Key::Backspace), key_up(Key::Backspace)});
  EXPECT_EQ(owned, 1u);
  EXPECT_EQ(f.panel.name, "layer");
  // A claim that is not renewed lapses after one more pass.
  f.d.logic = nullptr;
  f.d.frame();
  f.d.frame();
  EXPECT_FALSE(f.d.ctx.input().key_owner(Key::Backspace).has_value());
  f.d.settle({key_down(Key::Backspace), key_up(Key::Backspace)});
  EXPECT_EQ(f.panel.name, "laye");
}

TEST(UiFrame, ShortcutsWaitWhileATextFieldHasFocus) {
  Fixture f;
  const KeyboardShortcut undo{Modifiers::ctrl_only(), Key::Z};
  const KeyboardShortcut copy{Modifiers::ctrl_only(), Key::C};
  int undos = 0, copies = 0;
  f.d.logic = [&](InputState& in) {
    undos += in.consume_shortcut(undo);
    copies += in.consume_shortcut(copy);
  };
  f.d.settle({key_down(Key::Z, Modifiers::ctrl_only()), event::Copy{}});
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(copies, 1);
  f.focus_field();
  f.d.settle({key_down(Key::Z, Modifiers::ctrl_only()), event::Copy{}});
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(copies, 1);
}

TEST(UiFrame, CopyAndPasteEventsActOnTheFocusedField) {
  Fixture f;
  f.focus_field();
  std::optional<std::string> copied;
  f.d.settle({key_down(Key::A, Modifiers::ctrl_only()), key_up(Key::A, Modifiers::ctrl_only())});
  for (const FullOutput& o : f.d.settle({event::Copy{}}))
    if (o.copied_text) copied = o.copied_text;
  EXPECT_EQ(copied, "layer");
  f.d.settle({key_down(Key::End), key_up(Key::End), event::Paste{"-2"}});
  EXPECT_EQ(f.panel.name, "layer-2");
  // A consumed paste pastes nothing.
  f.d.logic = [](InputState& in) {
    std::erase_if(in.events,
                  [](const Event& e) { return std::holds_alternative<event::Paste>(e); });
  };
  f.d.settle({event::Paste{"zzz"}});
  EXPECT_EQ(f.panel.name, "layer-2");
}

TEST(UiFrame, AccessibilityNodesListTheWidgetsOfThePass) {
  Fixture f;
  f.focus_field();
  const FullOutput out = f.d.frame();
  ASSERT_EQ(out.accessibility.size(), 3u);
  EXPECT_EQ(out.accessibility[0].role, Role::Button);
  EXPECT_EQ(out.accessibility[0].label, "Apply");
  EXPECT_EQ(out.accessibility[1].role, Role::Slider);
  EXPECT_EQ(out.accessibility[1].value, "50");
  EXPECT_EQ(out.accessibility[2].role, Role::TextInput);
  EXPECT_EQ(out.accessibility[2].value, "layer");
  EXPECT_TRUE(out.accessibility[2].focused);
  EXPECT_FALSE(out.accessibility[0].focused);
  EXPECT_EQ(out.accessibility[0].rect, f.panel.button.rect);
  EXPECT_TRUE(out.wants_text_input);
}

// The shell turns the window system's text input on from the pass's output. The pass in
// which a field takes the keyboard asks for it already: an idle window draws no further
// pass, and the first key typed would arrive without its character. Leaving the field
// turns it off in the same pass.
TEST(UiFrame, ThePassInWhichAFieldTakesTheKeyboardAsksForTextInput) {
  Fixture f;
  const auto field_focused = [](const FullOutput& o) { return o.accessibility.size() == 3 && o.accessibility[2].focused; };
  std::vector<FullOutput> outs = f.d.settle(click_at(f.panel.field.rect.center()));
  ASSERT_TRUE(field_focused(outs.back()));
  for (std::size_t i = 0; i < outs.size(); ++i)
    EXPECT_EQ(outs[i].wants_text_input, field_focused(outs[i])) << "pass " << i;
  outs = f.d.settle(click_at(f.panel.button.rect.center()));
  ASSERT_FALSE(field_focused(outs.back()));
  for (std::size_t i = 0; i < outs.size(); ++i)
    EXPECT_EQ(outs[i].wants_text_input, field_focused(outs[i])) << "pass " << i;
}

TEST(UiFrame, CursorFollowsTheHoveredWidgetUnlessSet) {
  Fixture f;
  auto outs = f.d.settle({move_to(f.panel.field.rect.center())});
  EXPECT_EQ(outs.back().cursor, CursorIcon::Text);
  outs = f.d.settle({move_to(f.panel.button.rect.center())});
  EXPECT_EQ(outs.back().cursor, CursorIcon::Default);
  f.d.logic = [&](InputState&) { f.d.ctx.set_cursor_icon(CursorIcon::ResizeNwSe); };
  EXPECT_EQ(f.d.frame().cursor, CursorIcon::ResizeNwSe);
}

TEST(UiFrame, ViewportCommandsAndCloseRequests) {
  struct Case {
    bool requested;
    bool cancel;
    bool close_cmd;
    bool closes;
  };
  const Case cases[] = {{false, false, false, false},
                        {true, false, false, true},
                        {true, true, false, false},
                        {false, false, true, true},
                        {true, true, true, true}};
  for (const Case& c : cases) {
    Driver d([&](Ui& ui) {
      if (c.cancel) ui.ctx().send_viewport_cmd(viewport::CancelClose{});
      if (c.close_cmd) ui.ctx().send_viewport_cmd(viewport::Close{});
      ui.ctx().send_viewport_cmd(viewport::Title{"Brevanto"});
    });
    d.close_requested = c.requested;
    const FullOutput out = d.frame();
    EXPECT_EQ(out.close, c.closes) << c.requested << c.cancel << c.close_cmd;
    ASSERT_FALSE(out.commands.empty());
    EXPECT_EQ(std::get<viewport::Title>(out.commands.back()).text, "Brevanto");
  }
  Driver d([](Ui& ui) { ui.ctx().request_repaint_after(0.25); });
  EXPECT_EQ(d.frame().repaint_after, 0.25);
  Driver idle([](Ui&) {});
  EXPECT_FALSE(idle.frame().repaint_after.has_value());
}

// A plug-in that records its hooks and injects a queued click through the raw input.
struct Injector final : Plugin {
  std::vector<std::string> calls;
  std::vector<Event> queued;
  void setup(Context&) override { calls.push_back("setup"); }
  void on_input(Context&, RawInput& raw) override {
    calls.push_back("input");
    raw.events.insert(raw.events.end(), queued.begin(), queued.end());
    queued.clear();
  }
  void on_begin_pass(Context& ctx) override {
    calls.push_back("begin:" + std::to_string(ctx.input().events.size()));
  }
  void on_end_pass(Context&) override { calls.push_back("end"); }
  void on_output(Context&, FullOutput& out) override {
    calls.push_back("output");
    out.commands.emplace_back(std::in_place_type<viewport::Focus>);
  }
};

TEST(UiFrame, PluginsSeeAndEditTheRawInputFirst) {
  Fixture f;
  auto p = std::make_shared<Injector>();
  f.d.ctx.add_plugin(p);
  p->queued = click_at(f.panel.button.rect.center());
  const FullOutput out = f.d.frame();
  EXPECT_EQ(p->calls, (std::vector<std::string>{"setup", "input", "begin:3", "end", "output"}));
  EXPECT_TRUE(std::holds_alternative<viewport::Focus>(out.commands.back()));
  f.d.settle({});
  EXPECT_EQ(f.panel.clicks, 1);
}

TEST(UiFrame, FocusRequestsAndStoppedDrags) {
  Fixture f;
  // A requested text field takes the keyboard within two passes and gets the typing.
  f.d.ctx.request_focus(f.panel.field.id);
  f.d.frame();
  f.d.frame();
  EXPECT_TRUE(f.d.ctx.text_field_focused());
  EXPECT_TRUE(f.panel.field.has_focus);
  f.d.settle({key_down(Key::End), key_up(Key::End), text("!")});
  EXPECT_EQ(f.panel.name, "layer!");
  // A drag of the slider ends when the program stops it, though the button is still down.
  const Rect r = f.panel.slider.rect;
  f.d.settle({move_to({r.min.x + 5, r.center().y}), press({r.min.x + 5, r.center().y})});
  f.d.settle({move_to(r.center())});
  EXPECT_TRUE(f.panel.slider.dragged);
  EXPECT_TRUE(f.d.ctx.input().pointer_down(PointerButton::Primary));
  const float at_stop = f.panel.opacity;
  f.d.ctx.stop_dragging();
  f.d.settle({move_to({r.max.x - 2, r.center().y})});
  EXPECT_FALSE(f.panel.slider.dragged);
  EXPECT_EQ(f.panel.opacity, at_stop);
  EXPECT_TRUE(f.d.ctx.input().pointer_down(PointerButton::Primary));
}

// Tooltips wait for the pointer to rest for the delay (and ask for the frame that ends
// it); no delay shows them at once, an infinite one never.
// A popup, a combo box's list or a tooltip opened in a pass is only measured there (the
// toolkit hides it for that pass): the pass asks for the next one at once, so an idle window
// shows it without waiting for more input; once it shows, an unchanged pass asks for
// nothing. Each opening counts, the second one too.
TEST(UiFrame, AWindowHiddenForMeasuringAsksForTheNextPass) {
  enum class Kind { Popup, Combo, Tooltip };
  for (const Kind kind : {Kind::Popup, Kind::Combo, Kind::Tooltip}) {
    bool open = false;
    Rect box;
    Driver d([&](Ui& ui) {
      switch (kind) {
        case Kind::Popup:
          if (open && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
          if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("Import Swatches");
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
          }
          break;
        case Kind::Combo:
          if (ImGui::BeginCombo("mode", "Normal")) {
            ImGui::Selectable("Multiply");
            ImGui::Selectable("Screen");
            ImGui::EndCombo();
          }
          box = ui.last_item(Sense::click_only(), false).rect;
          break;
        case Kind::Tooltip:
          if (open) ImGui::SetTooltip("Appearance Mode");
          break;
      }
    });
    const auto idle = [&] {
      for (int i = 0; i < 10; ++i)
        if (!d.frame().repaint_after) return true;
      return false;
    };
    ASSERT_TRUE(idle()) << int(kind);
    for (int opening = 0; opening < 2; ++opening) {
      FullOutput out;
      if (kind == Kind::Combo) {
        // Opened by a click on its box (the list opens at the release).
        const Vec2 at = box.center();
        d.frame({move_to(at)});
        d.frame({press(at)});
        out = d.frame({release(at)});
      } else {
        open = true;
        out = d.frame();
      }
      EXPECT_EQ(out.repaint_after, std::optional<double>(0.0)) << int(kind) << " opening " << opening;
      EXPECT_TRUE(idle()) << int(kind) << ": it keeps asking";
      if (kind == Kind::Combo) {
        // A click beside the list closes it.
        const Vec2 away{620.0f, 470.0f};
        d.frame({move_to(away)});
        d.frame({press(away)});
        d.frame({release(away)});
      } else {
        open = false;
        d.frame();
      }
      ASSERT_TRUE(idle()) << int(kind);
    }
  }
}

// A window of its own (a floating panel, a tool window) that sizes itself to its contents
// is measured, hidden, in the pass it first appears, and takes the size of new contents
// only in the pass after them: an idle window asks for those passes, so the window shows,
// at the size of what it holds, without waiting for more input; then it asks for nothing.
TEST(UiFrame, AWindowThatFitsItsContentsAsksForThePassesThatShowIt) {
  bool open = false;
  int rows = 1;
  bool shown = false;
  ImVec2 size{};
  Driver d([&](Ui&) {
    if (!open) return;
    ImGui::SetNextWindowPos(ImVec2(40.0f, 40.0f));
    if (ImGui::Begin("Tool Presets", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
      for (int i = 0; i < rows; ++i) ImGui::Text("Preset row %d with a longer name", i);
      const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
      shown = !w->Hidden;
      size = w->Size;
    }
    ImGui::End();
  });
  // Passes until one asks for no other at once (at most 10).
  const auto idle = [&] {
    for (int i = 0; i < 10; ++i)
      if (d.frame().repaint_after != std::optional<double>(0.0)) return true;
    return false;
  };
  ASSERT_TRUE(idle());
  open = true;
  ASSERT_TRUE(idle()) << "it keeps asking";
  EXPECT_TRUE(shown) << "the window was left hidden until the next input";
  const ImVec2 one_row = size;
  for (const int n : {6, 2}) {
    rows = n;
    ASSERT_TRUE(idle()) << n << " rows: it keeps asking";
    ASSERT_TRUE(shown);
    // The last pass drew the window at the size its contents need: more passes keep it.
    const ImVec2 settled = size;
    d.frame();
    d.frame();
    EXPECT_EQ(size.x, settled.x) << n << " rows";
    EXPECT_EQ(size.y, settled.y) << n << " rows";
    EXPECT_NE(size.y, one_row.y) << n << " rows";
  }
  // Unchanged passes ask for nothing.
  EXPECT_NE(d.frame().repaint_after, std::optional<double>(0.0));
}

TEST(UiTooltips, DueAfterThePointerRestsForTheDelay) {
  Context ctx;
  auto pass = [&](double time, std::optional<Vec2> move) {
    RawInput raw;
    raw.time = time;
    if (move) raw.events.push_back(event::PointerMoved{*move});
    ctx.begin_pass(std::move(raw));
    (void)ctx.begin_widgets();
    const bool due = ctx.tooltip_due();
    return std::pair{due, ctx.end_pass()};
  };
  EXPECT_TRUE(pass(1.0, Vec2{10, 10}).first);  // no delay set
  ctx.set_tooltip_delay(0.35);
  auto [due, out] = pass(2.0, Vec2{20, 20});
  EXPECT_FALSE(due);
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_NEAR(*out.repaint_after, 0.35, 1e-3);
  EXPECT_FALSE(pass(2.2, std::nullopt).first);
  EXPECT_FALSE(pass(2.3, Vec2{20, 20}).first);  // a move to the same place is no move
  EXPECT_TRUE(pass(2.4, std::nullopt).first);
  EXPECT_FALSE(pass(2.5, Vec2{21, 20}).first);  // moving starts the wait again
  EXPECT_TRUE(pass(2.9, std::nullopt).first);
  ctx.set_tooltip_delay(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(pass(10.0, std::nullopt).first);
}

}  // namespace ui_frame_test
}  // namespace brevanto::ui
