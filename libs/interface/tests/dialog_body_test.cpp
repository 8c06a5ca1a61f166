// The dialog body in headless frames, drawn the way the dialog host will draw it: width
// rules, the owner chosen by private keys, the button row's labels and keys, the first
// field's focus, the About box's tabs, System Info's Copy and the Error dialog.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/credits/credits.hpp"
#include "interface/dialogs/host/dialog_body.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace dialog_body_test {

using dialogs::Outcome;

// Checks what a dialog's kind and record lead to, first through plain functions for widths, button
// labels and the owner, then by drawing the body in headless passes. Host keeps one dialogs::Frame
// from pass to pass: events go in, the body changes the working record and sets the outcome, and
// the accessibility nodes and copied text come out for the checks. Clicks aim at rectangles from
// the pass before, so a dialog must be drawn before it can be clicked.
json::Object rec(std::initializer_list<std::pair<const char*, json::Value>> fields) {
  json::Object o;
  for (const auto& [k, v] : fields) o[k] = v;
  return o;
}

TEST(DialogBody, WidthsByKindAndRecord) {
  struct Case {
    DialogKind kind;
    json::Object record;
    std::optional<float> prefs, file;
    dialogs::Widths want;
  };
  // The two optional numbers are a width from the preferences and one from a file. A preferences
  // width of 900 gives 460 and 900, while 420, being under 460, gives 420 for both. The text "yes"
  // is not the boolean true, so that About box keeps its 700.
  const Case cases[] = {
      {DialogKind::Command, {}, {}, {}, {380, 440}},
      {DialogKind::Error, rec({{"message", json::Value("x")}}), {}, {}, {380, 440}},
      {DialogKind::NewDocument, {}, {}, {}, {800, 800}},
      {DialogKind::About, {}, {}, {}, {700, 700}},
      {DialogKind::About, rec({{"systemInfo", json::Value(true)}}), {}, {}, {380, 440}},
      {DialogKind::About, rec({{"systemInfo", json::Value("yes")}}), {}, {}, {700, 700}},
      {DialogKind::LayerStyle, {}, {}, {}, {380, 600}},
      {DialogKind::Command, rec({{"__export", json::Value(true)}}), {}, {}, {380, 600}},
      {DialogKind::Command, rec({{"__colorPicker", json::Value(true)}}), {}, {}, {624, 624}},
      {DialogKind::Command, {}, 900.0f, {}, {460, 900}},
      {DialogKind::Command, {}, 420.0f, {}, {420, 420}},
      {DialogKind::Command, {}, {}, 520.0f, {520, 520}},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs::widths(c.kind, c.record, c.prefs, c.file), c.want);
}

TEST(DialogBody, ButtonRowLabelsFollowKindAndKeys) {
  using dialogs::ButtonRow;
  const json::Object balance = rec({{"__adjust", json::Value("colorBalance")}});
  const json::Object curves = rec({{"__adjust", json::Value("curves")}});
  EXPECT_EQ(dialogs::button_row_for(DialogKind::About, {}, false), (ButtonRow{"OK", std::nullopt, false, true}));
  // Error has no second button even with the flag that can turn Cancel into Reset.
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Error, {}, true), (ButtonRow{"OK", std::nullopt, false, true}));
  EXPECT_EQ(dialogs::button_row_for(DialogKind::NewDocument, {}, false), (ButtonRow{"Create", "Close", false, true}));
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Command, rec({{"__deleteLayer", json::Value(1)}}), false).primary,
            "Delete");
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Command, rec({{"__export", json::Value(1)}}), false).primary, "Export");
  // A label passed in replaces the one that kind and record would give.
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Command, {}, false, "Save").primary, "Save");
  // Reset takes the place of Cancel when the record names colorBalance and the flag is set; the
  // next two lines take away one condition each.
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Command, balance, true).secondary, "Reset");
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Command, balance, false).secondary, "Cancel");
  EXPECT_EQ(dialogs::button_row_for(DialogKind::Command, curves, true).secondary, "Cancel");
  EXPECT_TRUE(dialogs::button_row_for(DialogKind::Command, rec({{"__prefsui", json::Value("prefs")}}), false).apply);
  // The value counts, not just the key: a number under "__prefsui" brings no Apply button.
  EXPECT_FALSE(dialogs::button_row_for(DialogKind::Command, rec({{"__prefsui", json::Value(1)}}), false).apply);
  EXPECT_FALSE(dialogs::button_row_for(DialogKind::Command, {}, false, std::nullopt, false).primary_enabled);
}

TEST(DialogBody, OwnersAreChosenInTheirFixedOrder) {
  std::vector<dialogs::Owner> owners;
  // The list begins with "__form" and "__export", yet "__filter" and "__fill" win below, so
  // precedence comes from owner_of and not from the order of installing. An owner without a test
  // function is found by its name as a key in the record.
  for (const char* name : {"__form", "__export", "__fill", "__filter"}) owners.push_back({name, nullptr, nullptr});
  // Its name is not the key it looks for, so it brings its own test. It is added last and still
  // wins over "__form".
  owners.push_back({"toolReset", [](const json::Object& r) { return r.contains("__toolReset"); }, nullptr});
  auto owner = [&](json::Object r) {
    const dialogs::Owner* o = dialogs::owner_of(owners, r);
    return o ? o->name : std::string("none");
  };
  EXPECT_EQ(owner(rec({{"__export", json::Value(1)}, {"__fill", json::Value(1)}})), "__fill");
  EXPECT_EQ(owner(rec({{"__form", json::Value(1)}, {"__filter", json::Value(1)}})), "__filter");
  EXPECT_EQ(owner(rec({{"__form", json::Value(1)}, {"__toolReset", json::Value(1)}})), "toolReset");
  EXPECT_EQ(owner(rec({{"__stroke", json::Value(1)}})), "none") << "an owner not installed";
  EXPECT_EQ(owner({}), "none");
}

// One dialog drawn in a floating area, frame by frame.
struct Host {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  ui::Context ctx;
  dialogs::Frame frame;
  std::vector<ui::AccessNode> nodes;
  std::optional<std::string> copied;
  // Runs one whole pass: input first, then the widgets, then the results. Each call stands for one
  // frame, so steps that the toolkit must see apart need separate calls.
  void draw(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    ui::Ui& root = ctx.begin_widgets();
    // Brings record level with working, so a change made by a test or a field since the last pass
    // is in both before the body is drawn.
    frame.record = frame.working;
    ui::AreaOptions o;
    o.fixed_pos = ui::Vec2{100, 100};
    o.frame = true;
    root.area(ui::Id::from_salt("dialog").with(frame.dialog_id), o,
              [&](ui::Ui& ui) { (void)dialogs::content(*app, ui, frame); });
    const ui::FullOutput out = ctx.end_pass();
    nodes = out.accessibility;
    // Replaced on every pass, so copied text must be read before the next draw.
    copied = out.copied_text;
  }
  // Gives a copy of the first node with this label, which stays usable after the next draw
  // replaces the list.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  // Moves, presses and releases in three passes, so the pointer is already over the widget when
  // the button goes down. A missing label fails the test but returns only from this function; the
  // caller goes on.
  void click(std::string_view label) {
    const auto n = node(label);
    ASSERT_TRUE(n.has_value()) << label;
    const ui::Vec2 at = n->rect.center();
    draw({ui::event::PointerMoved{at}});
    draw({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    draw({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  }
  // Sends the press without a release; callers read the outcome right after this one pass.
  void enter() { draw({ui::event::KeyEv{ui::Key::Enter, true, false, {}}}); }
};

TEST(DialogBody, AnErrorWithoutMessageSaysErrorAndOkClosesIt) {
  Host h;
  h.frame.kind = DialogKind::Error;
  h.frame.title = "Couldn't save";
  // A click takes its position from the last pass, so the layout gets a few passes to settle
  // first.
  for (int i = 0; i < 3; ++i) h.draw();
  EXPECT_TRUE(h.node("Error").has_value());
  EXPECT_TRUE(h.node("OK").has_value());
  EXPECT_FALSE(h.node("Cancel").has_value());
  h.click("OK");
  EXPECT_EQ(h.frame.outcome, Outcome::Cancel) << "nothing to confirm: OK closes";
  // Written to working and not to record, because draw copies working over record.
  h.frame.working["message"] = json::Value("The disk is full.");
  h.draw();
  EXPECT_TRUE(h.node("The disk is full.").has_value());
  h.enter();
  EXPECT_EQ(h.frame.outcome, Outcome::Cancel);
}

TEST(DialogBody, OnlyTheTopDialogReactsAndEnterNeedsAnEnabledPrimary) {
  Host h;
  int drawn = 0;
  // Returning no outcome leaves the answer to the button row and Enter. The text is edited in a
  // local copy and goes back into the record only when it changed.
  h.frame.owners.push_back({"__form", nullptr, [&](BrevantoApp&, ui::Ui& ui, json::Object& r, bool) {
                              ++drawn;
                              std::string name = r.contains("name") ? *r["name"].if_string() : std::string();
                              if (ui.text_edit("Name", name).changed) r["name"] = json::Value(name);
                              return std::optional<Outcome>();
                            }});
  h.frame.working = rec({{"__form", json::Value(true)}, {"name", json::Value("")}});
  h.frame.title = "Rename";
  h.draw();
  // Focus is asked for while the first pass is drawn, so a second pass comes before the field's
  // node is read.
  h.draw();
  ASSERT_TRUE(h.node("Name").has_value());
  EXPECT_TRUE(h.node("Name")->focused) << "the first field takes the focus in the dialog's first frame";
  EXPECT_GT(drawn, 0);
  // Tried while the outcome is still None; after a confirm, an ignored Enter could not be told
  // from the earlier answer.
  h.frame.is_top = false;
  h.enter();
  EXPECT_EQ(h.frame.outcome, Outcome::None) << "a dialog below the top one ignores Enter";
  h.frame.is_top = true;
  h.enter();
  EXPECT_EQ(h.frame.outcome, Outcome::Confirm);
  h.click("Cancel");
  EXPECT_EQ(h.frame.outcome, Outcome::Cancel);
}

TEST(DialogBody, TheAboutBoxTabsAndSystemInfosCopy) {
  Host h;
  h.frame.kind = DialogKind::About;
  h.frame.working = rec({{"tab", json::Value("credits")}});
  for (int i = 0; i < 3; ++i) h.draw();
  for (const char* tab : {"About", "Contributors", "Models"}) EXPECT_TRUE(h.node(tab).has_value()) << tab;
  EXPECT_TRUE(h.node("Contact us").has_value()) << "an unknown tab shows the About tab";
  EXPECT_EQ(*h.frame.working["tab"].if_string(), "credits") << "left unchanged until a tab is clicked";
  h.click("Contributors");
  EXPECT_EQ(*h.frame.working["tab"].if_string(), "contributors");
  // One more pass, so that the nodes read below come from the tab just chosen.
  h.draw();
  // The Contributors tab: the notice in a copy without credit data, else the names.
  if (credits::contributors().empty())
    EXPECT_TRUE(h.node("No contributor data was built into this copy.").has_value());
  else
    EXPECT_TRUE(h.node(credits::shown_name(credits::contributors().front(), credits::NameMode::Username)).has_value());

  // A second Host has its own app and toolkit context, so nothing carries over from the tabbed
  // box.
  Host s;
  s.frame.kind = DialogKind::About;
  s.frame.working = rec({{"systemInfo", json::Value(true)}});
  // Fixed lines stand in for the real ones, so the copied text does not depend on the machine.
  s.frame.system_info = [](BrevantoApp&) { return std::vector<std::string>{"Brevanto 1.0", "GPU: llvmpipe"}; };
  for (int i = 0; i < 3; ++i) s.draw();
  EXPECT_TRUE(s.node("GPU: llvmpipe").has_value());
  EXPECT_FALSE(s.node("Contributors").has_value());
  const auto copy = s.node("Copy");
  ASSERT_TRUE(copy.has_value());
  const ui::Vec2 at = copy->rect.center();
  s.draw({ui::event::PointerMoved{at}});
  s.draw({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  s.draw({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  // Read right after the release, before another pass replaces it. The lines are joined by a
  // newline, with none after the last.
  EXPECT_EQ(s.copied, "Brevanto 1.0\nGPU: llvmpipe");
}

}  // namespace dialog_body_test
}  // namespace brevanto::interface
