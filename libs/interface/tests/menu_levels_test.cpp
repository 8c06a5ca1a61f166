// The in-window menus as a user drives them, frame by frame with injected input: a top menu
// opens on button-down, press-drag-release chooses, hovering another title switches menus,
// the Help menu searches every menu, a tall level gets scroll arrows; exactly one command
// runs per choice. Beside them the pure halves of a level: which rows it shows, a row's
// text and tint, and how tall it may grow.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tests/job_waits.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/menu_levels.hpp"
#include "interface/window/menus/menu_search.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/router.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace menu_levels_test {

using menus::LevelRow;
using menus::MenuItem;

MenuItem item(std::string id, std::vector<std::string> path, bool enabled = true) {
  MenuItem m;
  m.id = id;
  m.label = id;
  m.path = std::move(path);
  m.enabled = enabled;
  return m;
}
MenuItem sep(std::vector<std::string> path) {
  MenuItem m;
  m.id = "---";
  m.label = "---";
  m.path = std::move(path);
  return m;
}

// Each row as a short text: "-" for a separator, the id of a command, "[name:n+]" for a
// sub-menu of n items, "+" when enabled.
std::string describe(const std::vector<LevelRow>& rows) {
  std::string out;
  for (const LevelRow& r : rows) {
    if (!out.empty()) out += " ";
    switch (r.kind) {
      case LevelRow::Kind::Separator: out += "-"; break;
      case LevelRow::Kind::Command: out += r.item->id; break;
      case LevelRow::Kind::Submenu:
        out += "[" + r.group + ":" + std::to_string(r.items.size()) + (r.enabled ? "+" : "") + "]";
        break;
    }
  }
  return out;
}

TEST(MenuLevelRows, SeparatorsGroupsAndDepthsFollowTheRules) {
  struct Case {
    const char* what;
    std::vector<MenuItem> items;
    int depth;
    const char* rows;
  };
  const std::vector<Case> cases = {
      {"leading, doubled and final separators vanish",
       {sep({"F"}), item("a", {"F"}), sep({"F"}), sep({"F"}), item("b", {"F"}), sep({"F"})},
       1,
       "a - b"},
      {"a separator before the rows of a sub-menu already shown is still drawn",
       {item("s1", {"F", "Sub"}), item("a", {"F"}), sep({"F"}), item("s2", {"F", "Sub"})},
       1,
       "[Sub:2+] a -"},
      {"a group's items far apart make one row where its first item stands",
       {item("a", {"F"}), item("s1", {"F", "Sub"}), item("b", {"F"}), item("s2", {"F", "Sub", "Deep"}),
        item("c", {"F"})},
       1,
       "a [Sub:2+] b c"},
      {"a group of disabled items and separators is disabled",
       {item("s1", {"F", "Sub"}, false), sep({"F", "Sub"}), item("t", {"F", "Other"}, false)},
       1,
       "[Sub:2] [Other:1]"},
      {"deeper levels see their own rows; shorter paths are ignored",
       {item("top", {"F"}), item("s1", {"F", "Sub"}), sep({"F", "Sub"}), item("s2", {"F", "Sub"}),
        item("d", {"F", "Sub", "Deep"})},
       2,
       "s1 - s2 [Deep:1+]"},
  };
  for (const Case& c : cases) {
    std::vector<const MenuItem*> refs;
    for (const MenuItem& m : c.items) refs.push_back(&m);
    EXPECT_EQ(describe(menus::level_rows(refs, c.depth)), c.rows) << c.what;
  }
}

TEST(MenuLevelRows, CheckMarksKeepLabelsAlignedAndColoursTintRows) {
  MenuItem m = item("view.rulers", {"View"});
  m.label = "Rulers";
  EXPECT_EQ(menus::row_text(m), "Rulers");
  m.checked = true;
  EXPECT_EQ(menus::row_text(m), "\u2714 Rulers");
  m.checked = false;
  EXPECT_EQ(menus::row_text(m), "   Rulers");

  struct Tint {
    const char* name;
    ui::Color32 fill;
  };
  const Tint tints[] = {{"red", {105, 33, 33, 140}},    {"orange", {110, 66, 22, 140}},
                        {"yellow", {105, 94, 22, 140}}, {"green", {33, 83, 39, 140}},
                        {"blue", {28, 61, 110, 140}},   {"violet", {72, 44, 105, 140}},
                        {"gray", {66, 66, 66, 140}}};
  for (const Tint& t : tints) EXPECT_EQ(menus::menu_tint(t.name), t.fill) << t.name;
  EXPECT_EQ(menus::menu_tint("purple"), std::nullopt);
  EXPECT_EQ(menus::menu_tint(""), std::nullopt);
}

TEST(MenuLevelFit, HeightLimitsArrowsAndSubMenusNearTheBottom) {
  menus::LevelBounds b;
  b.content = {{0, 0}, {1280, 400}};
  b.visible = b.content;
  b.bar_bottom = 32.0f;
  b.overhead = 18.0f;
  // Room from 38 to 394: 356, less the overhead.
  menus::LevelFit f = menus::fit_level(b);
  EXPECT_FLOAT_EQ(f.scroll_height, 338.0f);
  EXPECT_FALSE(f.arrows) << "no height known on the first frame";
  b.last_height = 40 * 20.0f;
  f = menus::fit_level(b);
  EXPECT_TRUE(f.arrows);
  EXPECT_FLOAT_EQ(f.scroll_height, 338.0f - 32.0f);
  b.last_height = 338.4f;
  EXPECT_FALSE(menus::fit_level(b).arrows) << "within half a point it fits";
  // The window reaching below the work area loses a further overhead + 64 points.
  b.last_height.reset();
  b.visible.max.y = 390.0f;
  EXPECT_FLOAT_EQ(menus::fit_level(b).scroll_height, (390.0f - 6.0f - 38.0f) - (18.0f + 64.0f) - 18.0f);
  // A sub-menu from a row near the bottom whose rows do not fit below rises from the row.
  b.visible = b.content;
  b.depth = 2;
  b.anchor = ui::Rect{{200, 340}, {420, 360}};
  b.last_height = 200.0f;
  EXPECT_FLOAT_EQ(menus::fit_level(b).scroll_height, (360.0f - 38.0f) - 18.0f);
  // With room below it hangs down from the row.
  b.anchor = ui::Rect{{200, 60}, {420, 80}};
  EXPECT_FLOAT_EQ(menus::fit_level(b).scroll_height, (394.0f - 60.0f) - 18.0f);
  // Never below 64 points.
  b.last_height.reset();
  b.anchor = ui::Rect{{200, 380}, {420, 394}};
  b.content.max.y = b.visible.max.y = 100.0f;
  EXPECT_FLOAT_EQ(menus::fit_level(b).scroll_height, 64.0f);
}

// The window as the program drives it: the drawing pass draws the title bar with the menu
// bar; each frame's accessibility nodes are kept.
struct Window {
  std::vector<std::string> opened;
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::shared_ptr<RawInputHook> hook;
  std::vector<ui::AccessNode> nodes;
  ui::Vec2 screen{1280.0f, 720.0f};
  // What the window system reports of the window's place and its monitor; none by default.
  std::optional<ui::Rect> outer;
  std::optional<ui::Vec2> monitor;
  Window() {
    Seams seams;
    install_basic_chrome(seams);
    Services services;
    services.open_url = [this](std::string_view url) -> std::optional<std::string> {
      opened.emplace_back(url);
      return std::nullopt;
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    hook = std::make_shared<RawInputHook>(*app);
    ctx.add_plugin(hook);
    for (int i = 0; i < 3; ++i) frame();
  }
  ~Window() { hook->detach(); }
  int open_popups() const { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
  ui::Modifiers held;  // the modifiers held through every frame
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    raw.screen_size = screen;
    raw.outer_rect = outer;
    raw.monitor_size = monitor;
    raw.modifiers = held;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    nodes = ctx.end_pass().accessibility;
  }
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  ui::Vec2 at(std::string_view label) const {
    const auto n = node(label);
    if (!n) ADD_FAILURE() << "no node " << label;
    return n ? n->rect.center() : ui::Vec2{};
  }
  void move(ui::Vec2 to) { frame({ui::event::PointerMoved{to}}); }
  void press(ui::Vec2 to) { frame({ui::event::PointerButtonEv{to, ui::PointerButton::Primary, true, {}}}); }
  void release(ui::Vec2 to) { frame({ui::event::PointerButtonEv{to, ui::PointerButton::Primary, false, {}}}); }
  void click(ui::Vec2 to) {
    move(to);
    press(to);
    release(to);
    frame();
  }
  void key(ui::Key k, ui::Modifiers mods = {}) {
    frame({ui::event::KeyEv{k, true, false, mods}});
    frame({ui::event::KeyEv{k, false, false, mods}});
  }
};

TEST(InWindowMenuBar, OpensOnButtonDownAndPressDragReleaseChoosesOnce) {
  Window w;
  const ui::Vec2 help = w.at("Help");
  w.move(help);
  w.press(help);
  EXPECT_EQ(w.open_popups(), 1) << "the menu is open while the opening press is still held";
  w.frame();
  w.frame();
  ASSERT_TRUE(w.node("Brevanto Website").has_value()) << "the Help level's rows are reported";
  const ui::Vec2 row = w.at("Brevanto Website");
  w.move(row);
  w.frame();
  w.release(row);
  w.frame();
  EXPECT_EQ(w.opened, std::vector<std::string>{std::string(links::kWebsite)});
  EXPECT_EQ(w.open_popups(), 0) << "choosing closes the menu";
  for (int i = 0; i < 4; ++i) w.frame();
  EXPECT_EQ(w.opened.size(), 1u) << "one command per choice";

  // Pressing and releasing on the title keeps the menu open; a press on it again closes.
  w.click(help);
  EXPECT_EQ(w.open_popups(), 1);
  w.click(help);
  EXPECT_EQ(w.open_popups(), 0);
  EXPECT_EQ(w.opened.size(), 1u);

  // A click (press and release on the row) chooses it too, once.
  w.click(help);
  w.frame();
  const ui::Vec2 again = w.at("Brevanto Website");
  w.click(again);
  EXPECT_EQ(w.opened.size(), 2u);
  EXPECT_EQ(w.open_popups(), 0);
}

TEST(InWindowMenuBar, HoveringAnotherTitleSwitchesMenusAndAStillPointerDoesNot) {
  Window w;
  const ui::Vec2 edit = w.at("Edit"), view = w.at("View");
  w.click(edit);
  ASSERT_EQ(w.open_popups(), 1);
  ASSERT_TRUE(w.node("Undo").has_value() || w.node("Cut").has_value()) << "the Edit level is drawn";
  w.move(view);
  w.frame();
  w.frame();
  EXPECT_EQ(w.open_popups(), 1);
  EXPECT_FALSE(w.node("Cut").has_value()) << "Edit closed";
  EXPECT_TRUE(w.node("Zoom In").has_value()) << "View opened";
  // No motion: nothing switches.
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_TRUE(w.node("Zoom In").has_value());
  w.key(ui::Key::Escape);
  w.frame();
  EXPECT_EQ(w.open_popups(), 0) << "Escape closes the menu";
}

TEST(InWindowMenuBar, TheHelpMenuSearchesEveryMenuAndEnterRunsTheFirstEnabledMatch) {
  Window w;
  const ui::Vec2 help = w.at("Help");
  w.click(help);
  w.frame();
  const auto field = w.node("Search menus");
  ASSERT_TRUE(field.has_value());
  EXPECT_TRUE(field->focused) << "the search field takes the focus when Help opens";
  EXPECT_EQ(field->value, "");
  w.frame({ui::event::Text{"websi"}});
  w.frame();
  w.frame();
  // The result row: the translated path, " › " and the label.
  EXPECT_TRUE(w.node("Help \u203a Brevanto Website").has_value());
  w.frame({ui::event::Text{"zzqx"}});
  w.frame();
  EXPECT_FALSE(w.node("Help \u203a Brevanto Website").has_value());
  EXPECT_TRUE(w.node("Brevanto Website").has_value()) << "the Help rows stay below the results";
  for (int i = 0; i < 4; ++i) w.key(ui::Key::Backspace);
  w.frame();
  ASSERT_TRUE(w.node("Help \u203a Brevanto Website").has_value());
  w.key(ui::Key::Enter);
  w.frame();
  EXPECT_EQ(w.opened, std::vector<std::string>{std::string(links::kWebsite)});
  EXPECT_EQ(w.open_popups(), 0);
  // Reopened, the search is empty again.
  w.click(help);
  w.frame();
  ASSERT_TRUE(w.node("Search menus").has_value());
  EXPECT_EQ(w.node("Search menus")->value, "");
}

// While the Help search field is edited with text in it, Left, Right and Space are the
// field's: the caret moves and a space is typed, the menu stays and nothing runs. With an
// empty field Left walks to the menu on the left as in every other menu.
TEST(InWindowMenuBar, TheHelpSearchFieldKeepsLeftRightAndSpaceWhileItHoldsText) {
  Window w;
  w.click(w.at("Help"));
  w.frame();
  ASSERT_TRUE(w.node("Search menus").has_value());
  w.frame({ui::event::Text{"webite"}});
  w.frame();
  w.key(ui::Key::ArrowLeft);
  w.key(ui::Key::ArrowLeft);
  w.key(ui::Key::ArrowLeft);
  w.frame({ui::event::Text{"s"}});
  w.frame();
  ASSERT_TRUE(w.node("Search menus").has_value()) << "Left kept the Help menu open";
  EXPECT_EQ(w.node("Search menus")->value, "website") << "Left moved the caret";
  w.key(ui::Key::ArrowRight);
  w.key(ui::Key::ArrowRight);
  w.key(ui::Key::ArrowRight);
  // A space: the key press and the text it types.
  w.frame({ui::event::KeyEv{ui::Key::Space, true, false, {}}, ui::event::Text{" "}});
  w.frame({ui::event::KeyEv{ui::Key::Space, false, false, {}}});
  w.frame();
  ASSERT_TRUE(w.node("Search menus").has_value()) << "Right kept the Help menu open";
  EXPECT_EQ(w.node("Search menus")->value, "website ");
  EXPECT_TRUE(w.opened.empty()) << "Space ran nothing";
  EXPECT_TRUE(w.node("Help \u203a Brevanto Website").has_value());
  // Enter still runs the first match.
  w.key(ui::Key::Enter);
  w.frame();
  EXPECT_EQ(w.opened, std::vector<std::string>{std::string(links::kWebsite)});
  // An empty field: Left opens the menu to the left of Help.
  w.click(w.at("Help"));
  w.frame();
  ASSERT_TRUE(w.node("Search menus").has_value());
  w.key(ui::Key::ArrowLeft);
  w.frame();
  w.frame();
  EXPECT_FALSE(w.node("Search menus").has_value()) << "Help closed";
  EXPECT_EQ(w.open_popups(), 1) << "the menu on its left opened";
}

// A sub-menu stays open while the pointer heads for it across the rows below its row; a
// pointer that rests for 0.3 seconds, or moves away from it, lets the row under it take
// over.
TEST(InWindowMenuBar, AimingKeepsASubMenuOpenAcrossTheRowsBelow) {
  Window w;
  (void)w.app->session->add_document(Document::create("a", 64, 64, ColorMode::Rgb, SampleType::U8));
  for (int i = 0; i < 3; ++i) w.frame();
  w.click(w.at("Image"));
  w.frame();
  const auto mode = w.node("Mode"), adjustments = w.node("Adjustments");
  ASSERT_TRUE(mode.has_value() && adjustments.has_value());
  ASSERT_TRUE(adjustments->enabled);
  // A row of each sub-menu (check-mark rows are reported with their indent).
  const auto grayscale = [&] { return w.node("   Grayscale"); };
  const auto levels = [&] { return w.node("Levels\u2026"); };
  const ui::Vec2 from{mode->rect.min.x + 40.0f, mode->rect.center().y};
  w.move(from);
  for (int i = 0; i < 3; ++i) w.frame();
  ASSERT_TRUE(grayscale().has_value()) << "hovering Mode opened its sub-menu";
  const ui::Rect sub = grayscale()->rect;
  ASSERT_GT(sub.min.x, mode->rect.max.x - 8.0f) << "the sub-menu opened to the right";
  // Towards the sub-menu, over the Adjustments row near the level's right edge.
  const ui::Vec2 to{adjustments->rect.max.x - 4.0f, adjustments->rect.center().y};
  const auto aim = [&] {
    for (int i = 1; i <= 4; ++i) {
      w.move(from + (to - from) * (static_cast<float>(i) / 4.0f));
      EXPECT_TRUE(grayscale().has_value()) << "held open, step " << i;
      EXPECT_FALSE(levels().has_value()) << "Adjustments did not open, step " << i;
    }
  };
  const auto back_to_mode = [&] {
    w.move(from);
    for (int i = 0; i < 3; ++i) w.frame();
    ASSERT_TRUE(grayscale().has_value());
  };
  aim();
  // On into the sub-menu: its rows take the pointer.
  w.move({sub.min.x + 10.0f, sub.center().y});
  w.frame();
  EXPECT_TRUE(grayscale().has_value());
  // Aimed again, then resting over Adjustments: held for less than 0.3 s, then
  // Adjustments takes over.
  back_to_mode();
  aim();
  for (int i = 0; i < 12; ++i) w.frame();  // 0.2 s
  EXPECT_TRUE(grayscale().has_value()) << "still held after 0.2 s at rest";
  for (int i = 0; i < 12; ++i) w.frame();
  EXPECT_FALSE(grayscale().has_value()) << "Mode's sub-menu closed after the rest";
  EXPECT_TRUE(levels().has_value()) << "Adjustments opened";
  // Straight down from Mode's row instead, away from the sub-menu: Adjustments takes over
  // at once.
  w.move(from);
  for (int i = 0; i < 3; ++i) w.frame();
  ASSERT_TRUE(grayscale().has_value());
  w.move({mode->rect.min.x + 12.0f, adjustments->rect.center().y});
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_FALSE(grayscale().has_value()) << "Mode's sub-menu closed";
  EXPECT_TRUE(levels().has_value()) << "Adjustments opened";
}

// The aim is the navigation's: while the pointer keeps moving inside the triangle from
// where it left the row to the sub-menu's near edge (24 points beyond its top and bottom),
// the sub-menu stays and the rows crossed stay dark; a key held down ends the aim at once
// and the row under the pointer takes over, as does leaving the triangle.
TEST(InWindowMenuBar, AHeldKeyOrLeavingTheTriangleEndsTheAim) {
  Window w;
  (void)w.app->session->add_document(Document::create("a", 64, 64, ColorMode::Rgb, SampleType::U8));
  for (int i = 0; i < 3; ++i) w.frame();
  w.click(w.at("Image"));
  w.frame();
  const auto mode = w.node("Mode"), adjustments = w.node("Adjustments");
  ASSERT_TRUE(mode.has_value() && adjustments.has_value());
  const auto grayscale = [&] { return w.node("   Grayscale"); };
  const auto levels = [&] { return w.node("Levels\u2026"); };
  const ui::Vec2 from{mode->rect.min.x + 40.0f, mode->rect.center().y};
  const ui::Vec2 to{adjustments->rect.max.x - 4.0f, adjustments->rect.center().y};
  const auto on_mode = [&] {
    w.move(from);
    for (int i = 0; i < 3; ++i) w.frame();
    ASSERT_TRUE(grayscale().has_value());
  };
  struct Case {
    const char* what;
    bool key;        // a key goes down (and stays down) with the last move
    ui::Vec2 last;   // where the last move goes
    bool held;       // Mode's sub-menu is still the open one
  };
  const std::vector<Case> cases = {
      {"moving on towards the sub-menu", false, to, true},
      {"a key held down", true, to, false},
      // Over Adjustments but back towards the level's left side: outside the triangle.
      {"leaving the triangle", false, {adjustments->rect.min.x + 12.0f, adjustments->rect.center().y}, false},
  };
  for (const Case& c : cases) {
    on_mode();
    w.move(from + (to - from) * 0.5f);
    ASSERT_TRUE(grayscale().has_value()) << c.what << ": held on the way";
    std::vector<ui::Event> events;
    if (c.key) events.push_back(ui::event::KeyEv{ui::Key::G, true, false, {}});
    events.push_back(ui::event::PointerMoved{c.last});
    w.frame(std::move(events));
    for (int i = 0; i < 3; ++i) w.frame();
    if (c.held) {
      // Within the 0.3 seconds after the last movement.
      EXPECT_TRUE(grayscale().has_value()) << c.what;
      EXPECT_FALSE(levels().has_value()) << c.what;
    } else {
      EXPECT_FALSE(grayscale().has_value()) << c.what;
      EXPECT_TRUE(levels().has_value()) << c.what << ": the row under the pointer took over";
    }
    if (c.key) w.frame({ui::event::KeyEv{ui::Key::G, false, false, {}}});
    EXPECT_TRUE(menus::recent_commands(w.ctx).empty()) << c.what << ": nothing ran";
  }
  // Aimed and arrived: the held sub-menu's rows take the pointer, and a click chooses one.
  on_mode();
  w.move(from + (to - from) * 0.5f);
  w.move(to);
  ASSERT_TRUE(grayscale().has_value());
  const ui::Rect gray = grayscale()->rect;
  w.move({gray.min.x + 10.0f, gray.min.y - 20.0f});
  w.move({gray.min.x + 10.0f, gray.center().y});
  w.frame();
  w.click({gray.min.x + 10.0f, gray.center().y});
  const std::vector<std::string> recent = menus::recent_commands(w.ctx);
  ASSERT_FALSE(recent.empty()) << w.app->ui.status;
  EXPECT_EQ(recent.front(), "image.mode.grayscale");
}

// Alt (the Option key) held at the choice runs a merge row's stamping variant instead of
// the merge. The stamping commands belong to the retouching family; until it is
// registered the variant's refusal names it on the status line, and either way the merge
// does not run.
TEST(InWindowMenuBar, AltHeldAtTheChoiceRunsTheStampingVariantOfAMergeRow) {
  for (const bool alt : {false, true}) {
    SCOPED_TRACE(alt ? "Alt held" : "no modifier");
    Window w;
    w.screen = {1280.0f, 1400.0f};  // room for the whole Layer menu
    ASSERT_TRUE(w.app->session->execute(
        "file.new", json::Value(json::Object{{"width", json::Value(64)}, {"height", json::Value(64)}})));
    const auto added = w.app->session->execute("layer.new.layer", json::Value(json::Object{}));
    ASSERT_TRUE(added) << added.error().text;
    const std::size_t before = w.app->session->active_state()->doc->layers.size();
    ASSERT_EQ(before, 2u);
    for (int i = 0; i < 3; ++i) w.frame();
    w.click(w.at("Layer"));
    for (int i = 0; i < 3; ++i) w.frame();
    const auto row = w.node("Merge Visible");
    ASSERT_TRUE(row.has_value() && row->enabled);
    w.move(row->rect.center());
    w.frame();
    w.held.alt = alt;
    w.click(row->rect.center());
    w.held.alt = false;
    for (int i = 0; i < 2; ++i) w.frame();
    // Stamp Visible flattens as a job: its end is waited for.
    brevanto::testing::finish_jobs(*w.app->session);
    EXPECT_EQ(w.open_popups(), 0) << "the choice closed the menu";
    const std::vector<std::string> recent = menus::recent_commands(w.ctx);
    const std::size_t after = w.app->session->active_state()->doc->layers.size();
    if (!alt) {
      ASSERT_FALSE(recent.empty()) << w.app->ui.status;
      EXPECT_EQ(recent.front(), "layer.mergeVisible");
      EXPECT_EQ(after, 1u);
    } else if (brevanto::find("layer.stampVisible") != nullptr) {
      ASSERT_FALSE(recent.empty()) << w.app->ui.status;
      EXPECT_EQ(recent.front(), "layer.stampVisible");
      EXPECT_EQ(after, before + 1);
    } else {
      EXPECT_TRUE(recent.empty());
      EXPECT_NE(w.app->ui.status.find("layer.stampVisible"), std::string::npos) << w.app->ui.status;
      EXPECT_EQ(after, before) << "the merge did not run";
    }
  }
}

TEST(InWindowMenuBar, ALevelTooTallForTheWindowGetsScrollArrows) {
  Window w;
  w.screen = {1280.0f, 240.0f};
  for (int i = 0; i < 3; ++i) w.frame();
  w.click(w.at("File"));
  w.frame();
  w.frame();
  const auto up = w.node("Scroll menu up"), down = w.node("Scroll menu down");
  ASSERT_TRUE(up.has_value() && down.has_value()) << "the File menu does not fit in 240 points";
  EXPECT_FALSE(up->enabled) << "at the top the up arrow is faint";
  EXPECT_TRUE(down->enabled);
  EXPECT_FLOAT_EQ(up->rect.height(), 16.0f);
  EXPECT_LE(down->rect.max.y, 240.0f) << "the level stays inside the window";
  // Resting on the down arrow scrolls until the end.
  w.move(down->rect.center());
  for (int i = 0; i < 200 && w.node("Scroll menu down")->enabled; ++i) w.frame();
  EXPECT_FALSE(w.node("Scroll menu down")->enabled);
  EXPECT_TRUE(w.node("Scroll menu up")->enabled);
}

// The rows a level scrolls behind its arrows are drawn rows that are not shown: the rows'
// record (which the log writes) says so, row by row, as the level scrolls; every row it
// calls shown lies between the arrows.
TEST(InWindowMenuBar, RowsScrolledBehindTheArrowsAreRecordedAsNotShown) {
  Window w;
  w.screen = {1280.0f, 240.0f};
  for (int i = 0; i < 3; ++i) w.frame();
  w.click(w.at("File"));
  w.frame();
  w.frame();
  const auto up = w.node("Scroll menu up"), down = w.node("Scroll menu down");
  ASSERT_TRUE(up.has_value() && down.has_value()) << "the File menu does not fit in 240 points";
  const auto check = [&](const char* when) -> std::vector<menus::DrawnRow> {
    const std::vector<menus::DrawnRow>& rows = menus::drawn_rows(w.ctx);
    EXPECT_GT(rows.size(), 4u) << when;
    int shown = 0, hidden = 0;
    for (const menus::DrawnRow& r : rows) {
      // Rows touch: each takes half the spacing to its neighbours, a few points.
      const bool between = r.rect.min.y >= up->rect.max.y - 4.0f && r.rect.max.y <= down->rect.min.y + 4.0f;
      EXPECT_EQ(r.visible, between) << when << ": " << r.label << " at " << r.rect.min.y;
      (r.visible ? shown : hidden) += 1;
    }
    EXPECT_GT(shown, 0) << when;
    EXPECT_GT(hidden, 0) << when;
    return rows;
  };
  const std::vector<menus::DrawnRow> top = check("at the top");
  ASSERT_FALSE(top.empty());
  EXPECT_TRUE(top.front().visible);
  EXPECT_FALSE(top.back().visible) << "the last row is behind the down arrow";
  w.move(down->rect.center());
  for (int i = 0; i < 200 && w.node("Scroll menu down")->enabled; ++i) w.frame();
  const std::vector<menus::DrawnRow> end = check("scrolled to the end");
  ASSERT_FALSE(end.empty());
  EXPECT_FALSE(end.front().visible);
  EXPECT_TRUE(end.back().visible);
  // A menu that fits draws every row shown.
  w.key(ui::Key::Escape);
  w.screen = {1280.0f, 720.0f};
  for (int i = 0; i < 3; ++i) w.frame();
  w.click(w.at("Help"));
  w.frame();
  w.frame();
  EXPECT_FALSE(w.node("Scroll menu down").has_value());
  ASSERT_FALSE(menus::drawn_rows(w.ctx).empty());
  for (const menus::DrawnRow& r : menus::drawn_rows(w.ctx)) EXPECT_TRUE(r.visible) << r.label;
}

// A window that lies 400 points down its 1280 x 800 monitor has only its top 352 points
// (800 - 48 - 400) in the work area: the menus and their sub-menus keep to them, scrolling
// what does not fit, where on a monitor that holds the window the same menu reaches lower.
TEST(InWindowMenuBar, MenusAndSubMenusKeepToTheWorkAreaOfTheWindowsMonitor) {
  constexpr float kBottom = 352.0f;
  // The lowest bottom of the open levels' shown rows and arrows, with the sub-menu row named
  // `sub` (when given) opened first.
  const auto lowest = [](bool low, std::string_view menu, std::string_view sub) {
    Window w;
    w.monitor = ui::Vec2{1280.0f, 800.0f};
    w.outer = low ? ui::Rect{{0.0f, 400.0f}, {1280.0f, 1120.0f}} : ui::Rect{{0.0f, 0.0f}, {1280.0f, 720.0f}};
    for (int i = 0; i < 3; ++i) w.frame();
    w.click(w.at(menu));
    for (int i = 0; i < 3; ++i) w.frame();
    if (!sub.empty()) {
      const auto row = w.node(sub);
      if (!row) {
        ADD_FAILURE() << "no row " << sub;
        return 0.0f;
      }
      w.click(row->rect.center());
      for (int i = 0; i < 6; ++i) w.frame();
    }
    float bottom = 0.0f;
    for (const menus::DrawnRow& r : menus::drawn_rows(w.ctx))
      if (r.visible) bottom = std::max(bottom, r.rect.max.y);
    for (const ui::AccessNode& n : w.nodes)
      if (n.label == "Scroll menu down") bottom = std::max(bottom, n.rect.max.y);
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
      if (win->Active && (win->Flags & ImGuiWindowFlags_Popup) != 0) bottom = std::max(bottom, win->Pos.y + win->Size.y);
    return bottom;
  };
  for (const auto& [menu, sub] : {std::pair<std::string_view, std::string_view>{"File", ""},
                                  std::pair<std::string_view, std::string_view>{"Image", "Adjustments"}}) {
    SCOPED_TRACE(std::string(menu) + " " + std::string(sub));
    EXPECT_GT(lowest(false, menu, sub), kBottom + 20.0f) << "on a monitor that holds the window it reaches lower";
    const float low = lowest(true, menu, sub);
    // A first level whose work area ends above the window keeps a further scroll area's
    // height free (the level fitting rule), so it ends somewhat higher.
    EXPECT_GT(low, kBottom - 150.0f);
    EXPECT_LE(low, kBottom) << "the menu reaches below the work area";
  }
}

// While a menu stays open its items are built again when the menu state changes, even
// in frames without input: a check mark follows the state it shows.
TEST(InWindowMenuBar, AnOpenMenuFollowsTheStateItShows) {
  Window w;
  w.click(w.at("View"));
  w.frame();
  const bool on = w.app->ui.menu_facts.rulers;
  const std::string before = on ? "\u2714 Rulers" : "   Rulers";
  const std::string after = on ? "   Rulers" : "\u2714 Rulers";
  ASSERT_TRUE(w.node(before).has_value());
  w.app->ui.menu_facts.rulers = !on;
  w.frame();
  EXPECT_TRUE(w.node(after).has_value());
  EXPECT_FALSE(w.node(before).has_value());
}

// A command can change what a row shows beyond the state the menu hash reads: a copy fills
// the clipboard, which enables Paste. The open menu follows it, in the frame after a key
// press that only moves through the menu as in one without any input.
TEST(InWindowMenuBar, AnOpenMenuFollowsWhatACommandChanged) {
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "with a Down key press" : "without input");
    Window w;
    (void)w.app->session->add_document(Document::with_background(
        "d", 8, 8, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f}));
    ASSERT_TRUE(w.app->run("select.all", json::Value(json::Object{})).has_value());
    w.frame();
    w.click(w.at("Edit"));
    w.frame();
    auto paste = [&]() -> std::optional<ui::AccessNode> {
      for (const ui::AccessNode& n : w.nodes)
        if (n.label.ends_with("Paste") && n.label.find_first_not_of(' ') == n.label.size() - 5) return n;
      return std::nullopt;
    };
    ASSERT_TRUE(paste().has_value());
    ASSERT_FALSE(paste()->enabled) << "nothing has been copied yet";
    ASSERT_TRUE(w.app->run("edit.copy", json::Value(json::Object{})).has_value());
    if (by_key) w.key(ui::Key::ArrowDown);
    w.frame();
    ASSERT_NE(w.app->session->clipboard.get(), nullptr);
    ASSERT_EQ(w.open_popups(), 1) << "the Edit menu stays open";
    ASSERT_TRUE(paste().has_value());
    EXPECT_TRUE(paste()->enabled);
  }
}

// In a right-to-left interface "File" is the rightmost title and its menu hangs from the
// title's right edge. The direction is read once per process, so the test runs itself
// again with the direction forced.
TEST(InWindowMenuBar, RightToLeftMirrorsTheBar) {
  if (std::getenv("BREVANTO_UI_DIRECTION") == nullptr) {
    const auto run = testing::run_tool(
        {"/proc/self/exe", "--gtest_filter=InWindowMenuBar.RightToLeftMirrorsTheBar"},
        {.errors = testing::ToolErrors::WithOutput, .env = std::vector<std::string>{"BREVANTO_UI_DIRECTION=rtl"}});
    EXPECT_EQ(run.status, 0) << run.out;
    return;
  }
  Window w;
  const auto file = w.node("File"), edit = w.node("Edit"), help = w.node("Help");
  ASSERT_TRUE(file && edit && help);
  EXPECT_GT(file->rect.min.x, edit->rect.min.x);
  EXPECT_GT(edit->rect.min.x, help->rect.min.x);
  EXPECT_NEAR(file->rect.max.x, 1280.0f, 1.0f);
  w.click(file->rect.center());
  w.frame();
  w.frame();
  const auto first = w.node("New\u2026");
  ASSERT_TRUE(first.has_value());
  EXPECT_LE(first->rect.max.x, file->rect.max.x + 1.0f);
  EXPECT_GE(first->rect.max.x, file->rect.max.x - 24.0f) << "the level hangs from the title's right edge";
}

TEST(MenuSearch, RanksPrefixWordContainedAndPathMatches) {
  const std::vector<std::string> path{"Layer", "Layer Mask"};
  EXPECT_EQ(menus::search_rank("mask", "Mask All Objects", {}), 0);
  EXPECT_EQ(menus::search_rank("mask", "Flatten All Masks", {}), 1);
  EXPECT_EQ(menus::search_rank("mask", "Enable Layer Mask", {}), 1);
  EXPECT_EQ(menus::search_rank("mask", "Reveal All", path), 3);
  EXPECT_EQ(menus::search_rank("ask", "Mask All Objects", {}), 2);
  EXPECT_EQ(menus::search_rank("layer mask", "Enable Layer Mask", {}), 2) << "a multi-word query never ranks 1";
  EXPECT_EQ(menus::search_rank("zzz", "Reveal All", path), std::nullopt);

  Window w;
  const std::vector<MenuItem> items = menus::menu_items(*w.app);
  const std::vector<const MenuItem*> found = menus::search_items(items, "  MASK ");
  ASSERT_FALSE(found.empty());
  EXPECT_LE(found.size(), 15u);
  for (std::size_t i = 0; i < found.size(); ++i)
    for (std::size_t j = i + 1; j < found.size(); ++j) EXPECT_NE(found[i]->id, found[j]->id);
  // Best rank first: ranks never decrease along the result.
  int last = 0;
  for (const MenuItem* m : found) {
    const int r = *menus::search_rank("mask", m->label, m->path);
    EXPECT_GE(r, last) << m->label;
    last = r;
  }
  EXPECT_TRUE(menus::search_items(items, "   ").empty());
}

}  // namespace menu_levels_test
}  // namespace brevanto::interface
