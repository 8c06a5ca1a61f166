// The title strip: where its title goes, the strip's and the window's titles, the window
// buttons of a window without the system's frame (their places, glyph states and the
// window commands they send), the drag area's double click, the window title handed over
// only when it changes, and the cursor shown again after a hand-off to the window system.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "color/blend.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/blend_preview/blend_preview.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/core/hand_off.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/window/title_bar/cluster.hpp"
#include "interface/window/title_bar/title_bar.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace title_bar_test {

namespace d = ui::driver;
namespace tb = titlebar;

TEST(TitleBar, WhereTheTitleGoes) {
  using K = tb::TitlePlace::Kind;
  struct Case {
    float left, right, centre, w;
    bool rtl;
    K kind;
    float x;
  };
  const Case cases[] = {
      {100, 900, 500, 100, false, K::Centred, 450},   // centred in the strip
      {400, 900, 420, 100, false, K::Centred, 416},   // kept 16 points inside the span's start
      {100, 520, 500, 100, false, K::Centred, 404},   // and 16 points before its end
      {100, 200, 500, 100, false, K::Elided, 116},    // too wide: cut, from the span's start
      {100, 200, 500, 100, true, K::Elided, 184},     // right to left: ending 16 points early
      {100, 181, 500, 100, false, K::Elided, 116},    // 81 points of span still show a cut title
      {100, 180, 500, 100, false, K::None, 0},        // 80 points or less: none
      {100, 90, 500, 10, false, K::None, 0},          // an empty span
  };
  for (const Case& c : cases) {
    const tb::TitlePlace p = tb::title_place(c.left, c.right, c.centre, c.w, c.rtl);
    EXPECT_EQ(p.kind, c.kind) << c.left << " " << c.right << " " << c.w;
    if (c.kind != K::None) EXPECT_FLOAT_EQ(p.x, c.x) << c.left << " " << c.right << " " << c.w;
    if (c.kind == K::Elided) EXPECT_FLOAT_EQ(p.max_width, c.right - c.left - 32.0f);
  }
}

// The switcher lists the saved workspaces after the built-in ones, so a saved one that is
// current is what the box reads (not a dash); a saved one of a built-in's name is listed once.
TEST(TitleBar, TheWorkspaceSwitcherListsTheSavedWorkspaces) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  const std::size_t built_in = titlebar::workspace_entries(*app).size();
  ASSERT_GT(built_in, 0u);
  const std::string first = titlebar::workspace_entries(*app).front().first;
  app->session->edit_prefs([&](prefs::Preferences& p) {
    p.workspaces.insert_or_assign("Retouch", json::Value(json::Object{}));
    p.workspaces.insert_or_assign(first, json::Value(json::Object{}));
  });
  const auto entries = titlebar::workspace_entries(*app);
  ASSERT_EQ(entries.size(), built_in + 1);
  EXPECT_EQ(entries.back().first, "Retouch");
  EXPECT_EQ(entries.back().second, "Retouch");
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == first; }), 1);
}

// A title too wide is cut to its longest start of whole characters that fits with "…":
// for every start of the text, a width of exactly that start and "…" keeps exactly that
// start (a byte of a character is never left over, a character more never fits), unless
// the whole text is no wider.
TEST(TitleBar, ALongTitleKeepsTheLongestStartThatFits) {
  const std::string texts[] = {"Holiday photos from the seaside, final edit.psd",
                               "\u00c6r\u00f8sk\u00f8bing \u2013 Stra\u00dfe 2\u00bd \u6771\u4eac.tif"};
  constexpr float kSize = 13.0f;
  std::vector<std::string> failures;
  d::Driver drive([&](ui::Ui&) {
    ImFont* font = ImGui::GetFont();
    auto width = [&](const std::string& s) { return font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, s.c_str()).x; };
    for (const std::string& text : texts) {
      if (tb::elided(text, width(text), kSize) != text) failures.push_back("whole text cut: " + text);
      // The character boundaries of the text, shortest start first.
      std::vector<std::size_t> ends{0};
      for (std::size_t i = 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
      for (const std::size_t end : ends) {
        const std::string cut = text.substr(0, end) + "\u2026";
        // Where the whole text is no wider than that cut form, it shows whole.
        const std::string want = width(text) <= width(cut) ? text : cut;
        const std::string got = tb::elided(text, width(cut), kSize);
        if (got != want) failures.push_back(want + " -> " + got);
      }
      if (tb::elided(text, 0.0f, kSize) != "\u2026") failures.push_back("no room: " + text);
    }
  });
  drive.frame();
  EXPECT_TRUE(failures.empty()) << failures.size() << " wrong, the first: " << failures.front();
}

TEST(TitleBar, ButtonsSitInTheLast138PointsOfTheWindow) {
  const tb::ButtonRects r = tb::button_rects({{0, 0}, {1200, 32}}, 1200);
  EXPECT_EQ(r.minimize.min.x, 1062.0f);
  EXPECT_EQ(r.maximize.min.x, 1108.0f);
  EXPECT_EQ(r.close.min.x, 1154.0f);
  EXPECT_EQ(r.close.max.x, 1200.0f);
  EXPECT_EQ(r.close.height(), 31.0f);
  // A strip reaching past the window's content ends its buttons at the content's edge.
  EXPECT_EQ(tb::button_rects({{0, 0}, {1300, 38}}, 1200).close.max.x, 1200.0f);
  EXPECT_EQ(tb::button_rects({{0, 0}, {1300, 38}}, 1200).minimize.height(), 37.0f);
}

TEST(TitleBar, StripAndWindowTitlesFollowTheDocument) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  EXPECT_EQ(tb::strip_title(*app), "Brevanto");
  EXPECT_EQ(tb::window_title(*app), "Brevanto");
  ASSERT_TRUE(app->run("file.new", json::Object{{"width", 64}, {"height", 48}, {"name", "Sky"}}));
  DocState& st = *app->session->active_state();
  st.saved_revision = st.revision;
  EXPECT_EQ(tb::strip_title(*app), "Sky");
  EXPECT_EQ(tb::window_title(*app), "Sky \u2014 Brevanto");
  ASSERT_TRUE(app->run("layer.new.layer", json::Object{}));
  EXPECT_EQ(tb::strip_title(*app), "Sky  \u2022");
  EXPECT_EQ(tb::window_title(*app), "*Sky \u2014 Brevanto");
  st.saved_revision = app->session->active_state()->revision;
  EXPECT_EQ(tb::window_title(*app), "Sky \u2014 Brevanto");
}

// The program's frame with the title strip installed.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  ui::FullOutput out;
  double time = 1.0;
  bool maximized = false;
  Bench(ThemeKind theme, bool own_buttons) {
    Seams seams;
    tb::install(seams);
    install_basic_chrome(seams);
    document_area::install(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
    app->title_bar_hand_off = own_buttons;
    app->title_bar_inset = false;
    theme::apply(ctx, theme);
    frame();
    frame();
  }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1200.0f, 500.0f};
    raw.events = std::move(events);
    raw.time = time;
    raw.maximized = maximized;
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    out = ctx.end_pass();
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.label == label) return &n;
    return nullptr;
  }
  // Clicks at `p` and answers the window commands of the click's frames.
  std::vector<ui::ViewportCommand> click(ui::Vec2 p) {
    std::vector<ui::ViewportCommand> sent;
    auto keep = [&] { sent.insert(sent.end(), out.commands.begin(), out.commands.end()); };
    frame({d::move_to(p)});
    keep();
    frame({d::press(p, ui::PointerButton::Primary)});
    keep();
    frame({d::release(p, ui::PointerButton::Primary)});
    keep();
    frame();
    keep();
    time += 1.0;
    return sent;
  }
  // A secondary click at `p`, its press and release in frames of their own, then only the
  // frames the program asks for at once (an idle program draws nothing more).
  void right_click(ui::Vec2 p) {
    frame({d::move_to(p)});
    frame({d::press(p, ui::PointerButton::Secondary)});
    frame({d::release(p, ui::PointerButton::Secondary)});
    for (int i = 0; i < 16 && out.repaint_after == 0.0; ++i) frame();
    time += 1.0;
  }
};

template <class T>
std::vector<T> commands_of(const std::vector<ui::ViewportCommand>& sent) {
  std::vector<T> out;
  for (const ui::ViewportCommand& c : sent)
    if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
  return out;
}

TEST(TitleBarFrames, StripHeightsPerTheme) {
  for (const auto& [theme, height] : {std::pair{ThemeKind::ProMedium, 32.0f}, std::pair{ThemeKind::Pro, 32.0f},
                                      std::pair{ThemeKind::Studio, 38.0f}, std::pair{ThemeKind::Classic, 38.0f}}) {
    Bench b(theme, false);
    EXPECT_EQ(b.app->canvas_rect.min.y, height) << int(theme);
    EXPECT_EQ(b.node("Close"), nullptr) << "no window buttons under the system's frame";
  }
}

TEST(TitleBarFrames, TheSystemButtonsInsetKeeps78PointsFree) {
  for (const auto& [inset, left] : {std::pair{false, 10.0f}, std::pair{true, 78.0f}}) {
    Bench b(ThemeKind::ProMedium, false);
    b.app->title_bar_inset = inset;
    b.frame();
    b.frame();
    const ui::AccessNode* file = b.node("File");
    ASSERT_NE(file, nullptr);
    // The menu bar follows the brand mark's 18-point square (Pro) and 6 points.
    EXPECT_EQ(file->rect.min.x, left + 18.0f + 6.0f) << inset;
  }
}

TEST(TitleBarFrames, WindowButtonsSendTheWindowCommands) {
  Bench b(ThemeKind::ProMedium, true);
  const ui::AccessNode* minimize = b.node("Minimize");
  const ui::AccessNode* maximize = b.node("Maximize");
  const ui::AccessNode* close = b.node("Close");
  ASSERT_NE(minimize, nullptr);
  ASSERT_NE(maximize, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(minimize->rect.min.x, 1200.0f - 138.0f);
  EXPECT_EQ(maximize->rect.width(), 46.0f);
  EXPECT_EQ(close->rect.max.x, 1200.0f);
  EXPECT_EQ(close->rect.height(), 31.0f);
  EXPECT_EQ(b.node("Restore"), nullptr);
  const ui::Vec2 max_at = maximize->rect.center(), min_at = minimize->rect.center(), close_at = close->rect.center();

  std::vector<ui::viewport::Maximize> m = commands_of<ui::viewport::Maximize>(b.click(max_at));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].on);
  // Maximized: the button restores, and its label says so.
  b.maximized = true;
  b.frame();
  EXPECT_EQ(b.node("Maximize"), nullptr);
  ASSERT_NE(b.node("Restore"), nullptr);
  m = commands_of<ui::viewport::Maximize>(b.click(max_at));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_FALSE(m[0].on);
  EXPECT_EQ(commands_of<ui::viewport::Minimize>(b.click(min_at)).size(), 1u);
  // Close runs the quitting command: with nothing unsaved the window closes.
  EXPECT_EQ(commands_of<ui::viewport::Close>(b.click(close_at)).size(), 1u);
}

TEST(TitleBarFrames, CloseAsksAboutUnsavedChangesFirst) {
  Bench b(ThemeKind::ProMedium, true);
  ASSERT_TRUE(b.app->run("file.new", json::Object{{"width", 64}, {"height", 48}, {"name", "Sky"}}));
  ASSERT_TRUE(b.app->run("layer.new.layer", json::Object{}));
  b.frame();
  const ui::AccessNode* close = b.node("Close");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(commands_of<ui::viewport::Close>(b.click(close->rect.center())).empty())
      << "a modified document is not closed without a word";
  EXPECT_EQ(b.app->session->docs.size(), 1u);
}

TEST(TitleBarFrames, DoubleClickingTheFreeStripTogglesMaximized) {
  Bench b(ThemeKind::ProMedium, true);
  const ui::Vec2 free{700.0f, 16.0f};
  std::vector<ui::ViewportCommand> sent;
  auto keep = [&] { sent.insert(sent.end(), b.out.commands.begin(), b.out.commands.end()); };
  b.frame({d::move_to(free)});
  for (int i = 0; i < 2; ++i) {
    b.frame({d::press(free)});
    keep();
    b.frame({d::release(free)});
    keep();
  }
  b.frame();
  keep();
  std::vector<ui::viewport::Maximize> m = commands_of<ui::viewport::Maximize>(sent);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].on);
  EXPECT_TRUE(commands_of<ui::viewport::MoveResize>(sent).empty()) << "a click is no drag";
  // A drag there hands the window's move to the window system.
  sent.clear();
  b.time += 1.0;
  b.frame({d::move_to(free), d::press(free)});
  keep();
  for (float dx = 5; dx <= 30; dx += 5) {
    b.frame({d::move_to({free.x + dx, free.y})});
    keep();
  }
  const std::vector<ui::viewport::MoveResize> moves = commands_of<ui::viewport::MoveResize>(sent);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].edge, ui::viewport::MoveResize::Edge::Move);
}

TEST(TitleBarFrames, TheWindowTitleIsHandedOverOnlyWhenItChanges) {
  Bench b(ThemeKind::ProMedium, false);
  EXPECT_EQ(b.app->window_title, "Brevanto");
  b.frame();
  EXPECT_TRUE(commands_of<ui::viewport::Title>(b.out.commands).empty()) << "unchanged: nothing sent";
  ASSERT_TRUE(b.app->run("file.new", json::Object{{"width", 64}, {"height", 48}, {"name", "Sky"}}));
  DocState& st = *b.app->session->active_state();
  st.saved_revision = st.revision;
  b.frame();
  std::vector<ui::viewport::Title> t = commands_of<ui::viewport::Title>(b.out.commands);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "Sky \u2014 Brevanto");
  ASSERT_TRUE(b.app->run("layer.new.layer", json::Object{}));
  b.frame();
  t = commands_of<ui::viewport::Title>(b.out.commands);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "*Sky \u2014 Brevanto");
  b.frame();
  EXPECT_TRUE(commands_of<ui::viewport::Title>(b.out.commands).empty());
}

TEST(TitleBarFrames, TheCursorComesBackWithTheFirstMotionAfterAHandOff) {
  Bench b(ThemeKind::ProMedium, true);
  // Armed for the next pass, as a hand-off in that pass would be.
  b.ctx.memory().insert_temp(tb::hand_off_id(), tb::HandOff{true, b.ctx.pass_number() + 1});
  b.frame({d::move_to({600, 300})});
  EXPECT_NE(b.ctx.memory().get_temp<tb::HandOff>(tb::hand_off_id()), nullptr) << "not in the hand-off's pass";
  b.frame();
  EXPECT_NE(b.ctx.memory().get_temp<tb::HandOff>(tb::hand_off_id()), nullptr) << "not without a motion";
  b.frame({d::move_to({610, 300})});
  EXPECT_EQ(b.ctx.memory().get_temp<tb::HandOff>(tb::hand_off_id()), nullptr);
  EXPECT_EQ(b.out.cursor, ui::CursorIcon::Default);
}

// The blend-mode list hovered in the program's frame (the dock's Layers panel beside the
// canvas): the canvas's texture is drawn from the preview document while the entry is
// hovered, and from the document again once the list is closed.
TEST(TitleBarFrames, TheCanvasDrawsTheHoveredBlendMode) {
  Seams seams;
  tb::install(seams);
  panels::install(seams);
  install_basic_chrome(seams);
  document_area::install(seams);
  Bench b(ThemeKind::ProMedium, false);
  b.app->seams = std::move(seams);
  ASSERT_TRUE(b.app->run("file.new", json::Object{{"width", 64}, {"height", 48}, {"name", "Sky"}}));
  ASSERT_TRUE(b.app->run("layer.new.layer", json::Object{}));
  for (int i = 0; i < 4; ++i) b.frame();
  // The canvas texture's key (the display conversion's, the document shown as itself).
  ASSERT_EQ(b.app->canvas.caches.size(), 1u);
  const std::uint64_t plain = b.app->canvas.caches.begin()->second.key;
  // The Layers panel's box: the topmost control reading "Normal".
  std::optional<ui::Rect> box;
  for (const ui::AccessNode& n : b.out.accessibility)
    if (n.label == "Normal" && (!box || n.rect.min.y < box->min.y)) box = n.rect;
  ASSERT_TRUE(box.has_value()) << "no blend-mode box";
  const ui::Vec2 at = box->center();
  b.click(at);
  bool hovered = false;
  std::string seen;
  // The list opens above the box when the window ends first.
  for (float y = at.y - 8.0f; y > 0.0f && !hovered; y -= 3.0f) {
    b.frame({d::move_to({at.x, y})});
    if (b.app->blend_preview && b.app->blend_preview->mode) seen = label(*b.app->blend_preview->mode);
    hovered = b.app->blend_preview && b.app->blend_preview->mode == BlendMode::Multiply;
  }
  ASSERT_TRUE(hovered) << at.x << "," << at.y << " last seen: " << seen;
  b.frame();
  b.frame();
  ASSERT_TRUE(b.app->blend_preview);
  const std::uint64_t key = b.app->blend_preview->key;
  ASSERT_NE(key, 0u);
  EXPECT_EQ(canvas::display_doc(*b.app, 0).key, key) << "the canvas's document is the preview";
  ASSERT_EQ(b.app->canvas.caches.size(), 1u);
  EXPECT_EQ(b.app->canvas.caches.begin()->second.key ^ plain, key) << "the texture was not drawn from the preview";
}

// What the cluster shows in a child row A points wide: nothing below 90, the switcher
// (A - 6, at least 90) up to 124, then the search button (switcher A - 40), from 158 the
// appearance button (switcher A - 74, 90 to 130); Contact when 120 points stay free.
TEST(TitleBar, TheNarrowClusterRule) {
  struct Case {
    float a;
    std::optional<float> switcher;
    bool search, appearance, contact;
  };
  const Case cases[] = {
      {0.0f, std::nullopt, false, false, false},   {89.9f, std::nullopt, false, false, false},
      {90.0f, 90.0f, false, false, false},         {100.0f, 94.0f, false, false, false},
      {123.0f, 117.0f, false, false, false},       {124.0f, 90.0f, true, false, false},
      {150.0f, 110.0f, true, false, false},        {157.0f, 117.0f, true, false, false},
      {158.0f, 90.0f, true, true, false},          {200.0f, 126.0f, true, true, false},
      {300.0f, 130.0f, true, true, false},         {323.0f, 130.0f, true, true, false},
      {324.0f, 130.0f, true, true, true},          {1000.0f, 130.0f, true, true, true},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    const tb::ClusterPlan p = tb::plan_cluster(c.a);
    EXPECT_EQ(p.switcher, c.switcher) << c.a;
    EXPECT_EQ(p.search, c.search) << c.a;
    EXPECT_EQ(p.appearance, c.appearance) << c.a;
    EXPECT_EQ(p.contact, c.contact) << c.a;
  }
}

// In a wide window the strip holds, from its right end inwards, the workspace switcher, the
// search, appearance and Contact buttons: search opens the command palette, appearance steps the
// mode, a workspace chosen in the switcher becomes the current one and is applied.
TEST(TitleBarFrames, TheClusterButtonsAct) {
  Bench b(ThemeKind::ProMedium, false);
  const ui::AccessNode* contact = b.node("Contact");
  ASSERT_NE(contact, nullptr);
  EXPECT_GT(contact->rect.min.x, 800.0f) << "at the strip's right end";
  const ui::AccessNode* search = nullptr;
  const ui::AccessNode* appearance = nullptr;
  for (const ui::AccessNode& n : b.out.accessibility) {
    if (n.label.starts_with("Search commands")) search = &n;
    if (n.label.starts_with("Appearance Mode: ")) appearance = &n;
  }
  ASSERT_NE(search, nullptr);
  ASSERT_NE(appearance, nullptr);
  EXPECT_EQ(appearance->label, "Appearance Mode: Dark");
  EXPECT_LT(appearance->rect.max.x, search->rect.min.x) << "appearance lies inwards of search";
  EXPECT_LT(contact->rect.max.x, appearance->rect.min.x);
  const ui::Vec2 at_search = search->rect.center(), at_appearance = appearance->rect.center();
  EXPECT_FALSE(b.app->ui.palette_open);
  b.click(at_search);
  EXPECT_TRUE(b.app->ui.palette_open);
  b.app->ui.palette_open = false;
  b.frame();
  // Dark steps to Auto (auto, light, dark, auto).
  b.click(at_appearance);
  EXPECT_EQ(b.app->session->prefs->interface.appearance_mode, prefs::AppearanceMode::Auto);
  // The switcher: the control reading the current workspace, outwards of the search button.
  const ui::AccessNode* box = nullptr;
  for (const ui::AccessNode& n : b.out.accessibility)
    if (n.label == "Essentials" && n.rect.min.x >= search->rect.max.x - 1.0f) box = &n;
  ASSERT_NE(box, nullptr);
  const workspace_ui::BuiltInWorkspace* painting = workspace_ui::built_in_named("Painting");
  ASSERT_NE(painting, nullptr);
  // Panels the other way from the Painting arrangement: applying it sets them.
  b.app->ui.panels.history = !painting->history;
  b.app->ui.panels.color = !painting->color;
  b.app->ui.panels.navigator = !painting->navigator;
  b.click(box->rect.center());
  // Typed letters choose in the open list.
  b.frame({ui::event::Text{"Pa"}});
  b.frame();
  EXPECT_EQ(b.app->ui.menu_facts.workspace, "Painting");
  EXPECT_EQ(b.app->ui.panels.history, painting->history) << "the workspace was not applied";
  EXPECT_EQ(b.app->ui.panels.color, painting->color);
  EXPECT_EQ(b.app->ui.panels.navigator, painting->navigator);
}

// A secondary click on the appearance button opens its menu: Appearance Settings… opens
// the Preferences on the interface section, a favourite theme becomes the theme; the
// light favourites come before the dark ones, each in the fixed order.
TEST(TitleBarFrames, ASecondaryClickOnTheAppearanceButtonOpensItsMenu) {
  Bench b(ThemeKind::ProMedium, true);
  b.app->session->prefs->interface.favorite_themes = {prefs::Theme::Studio, prefs::Theme::ProLight,
                                                      prefs::Theme::Classic};
  b.frame();
  const auto appearance_at = [&] {
    for (const ui::AccessNode& n : b.out.accessibility)
      if (n.label.starts_with("Appearance Mode: ")) return std::optional<ui::Vec2>(n.rect.center());
    return std::optional<ui::Vec2>();
  };
  // The menu's entries, once the menu is drawn (not in the pass that only measures it).
  const auto entries = [&] {
    std::vector<std::string> out;
    const ImGuiContext& g = *b.ctx.imgui();
    const ImGuiWindow* menu = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    if (menu == nullptr || !menu->Active || menu->Hidden) return out;
    for (const char* label : {"Appearance Settings\u2026", "Studio (Light)", "Pro (Light Gray)", "Pro (Light)",
                              "Classic", "Pro (Medium Gray)", "Pro (Dark)", "Studio (Dark)"})
      if (const ui::AccessNode* n = b.node(label)) {
        out.push_back(label);
        (void)n;
      }
    return out;
  };
  ASSERT_TRUE(appearance_at().has_value());
  EXPECT_TRUE(entries().empty()) << "no menu before the click";
  const prefs::AppearanceMode mode = b.app->session->prefs->interface.appearance_mode;
  b.right_click(*appearance_at());
  EXPECT_EQ(entries(), (std::vector<std::string>{"Appearance Settings\u2026", "Pro (Light)", "Classic", "Studio (Dark)"}));
  EXPECT_EQ(b.app->session->prefs->interface.appearance_mode, mode) << "a secondary click does not step the mode";
  // The menu stays open while the pointer rests, and the settings entry opens Preferences.
  for (int i = 0; i < 3; ++i) b.frame();
  const ui::AccessNode* settings = b.node("Appearance Settings\u2026");
  ASSERT_NE(settings, nullptr) << "the menu closed by itself";
  const std::size_t dialogs = b.app->ui.dialogs.size();
  b.click(settings->rect.center());
  EXPECT_EQ(b.app->ui.dialogs.size(), dialogs + 1) << "no Preferences dialog";
  EXPECT_EQ(b.node("Pro (Light)"), nullptr) << "the menu closes with its choice";
  b.app->ui.dialogs.clear();
  b.frame();
  // A favourite theme chosen from the menu is applied.
  b.right_click(*appearance_at());
  const ui::AccessNode* classic = b.node("Classic");
  ASSERT_NE(classic, nullptr);
  b.click(classic->rect.center());
  EXPECT_EQ(b.app->ui.theme, static_cast<std::uint8_t>(ThemeKind::Classic));
  EXPECT_EQ(b.node("Studio (Dark)"), nullptr);
}

}  // namespace title_bar_test
}  // namespace brevanto::interface
