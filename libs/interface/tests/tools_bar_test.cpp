// The tools bar and the colour panels drawn headless frame by frame with injected pointer
// events: the slot table and its hidden tools, the bar's one- and two-column layout in both
// looks, slot clicks that set the current tool, press-and-hold and secondary clicks that
// open a flyout whose rows choose tools, the chips' swap and reset commands, and the Color
// panel's sliders and readout setting the foreground colour through one command each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/panels/color_panel.hpp"
#include "interface/window/bars/tools_bar.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::panels {
namespace {

using namespace ui::driver;

// One body over the driver's 640 x 480 screen; the commands of the road are recorded and
// passed on.
struct ToolsBench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<ui::AccessNode> nodes;
  float took = 0.0f;
  bool picker = false;  // draw the Color panel's slider form instead of the bar
  float height = 480.0f;  // the bar's height (tall() makes the screen as tall)
  int presses_left = 0;  // pointer presses of the last frame that the bar left for the canvas
  std::optional<ui::Rect> tooltip;  // the tooltip window of the last frame, when one shows
  std::vector<std::optional<ui::Rect>> tooltips;  // `tooltip` of every frame drawn, in order
  Driver d{[this](ui::Ui& u) {
    if (picker) {
      color_picker(*app, u, {{300.0f, 20.0f}, {600.0f, 400.0f}});
    } else {
      took = toolbar(*app, u, {{0.0f, 0.0f}, {640.0f, height}});
      const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      tooltip = tip != nullptr && tip->Active ? std::optional<ui::Rect>(ui::Rect{{tip->Pos.x, tip->Pos.y},
                                                                                 {tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y}})
                                              : std::nullopt;
      tooltips.push_back(tooltip);
      presses_left = int(std::ranges::count_if(u.ctx().input().events, [](const ui::Event& e) {
        const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
        return b != nullptr && b->pressed;
      }));
    }
  }};
  explicit ToolsBench(ThemeKind theme) {
    theme::apply(d.ctx, theme);
    app->ui.theme = static_cast<std::uint8_t>(theme);
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
  }
  // A screen and a bar `h` points tall.
  void tall(float h) {
    height = h;
    d.logic = [h](ui::InputState& in) { in.screen_size = {640.0f, h}; };
  }
  std::vector<std::vector<ui::AccessNode>> drawn;  // `nodes` of every frame, as `tooltips`
  void frame(std::vector<ui::Event> events = {}) {
    nodes = std::move(d.frame(std::move(events)).accessibility);
    drawn.push_back(nodes);
  }
  void settle(std::vector<ui::Event> events = {}) {
    for (ui::FullOutput& out : d.settle(std::move(events))) {
      nodes = std::move(out.accessibility);
      drawn.push_back(nodes);
    }
  }
  std::vector<ui::AccessNode> of_role(ui::Role role) const {
    std::vector<ui::AccessNode> out;
    for (const ui::AccessNode& n : nodes)
      if (n.role == role) out.push_back(n);
    return out;
  }
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  ui::Vec2 at(std::string_view label) const {
    const auto n = node(label);
    EXPECT_TRUE(n.has_value()) << label;
    return n ? n->rect.center() : ui::Vec2{-100.0f, -100.0f};
  }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    d.pause();
    settle({move_to(p)});
    settle({press(p, b)});
    settle({release(p, b)});
    settle();
  }
  // The slot buttons, top to bottom and left to right, as (tooltip, rectangle).
  std::vector<std::pair<std::string, ui::Rect>> slots() const {
    std::vector<std::pair<std::string, ui::Rect>> out;
    for (const ui::AccessNode& n : of_role(ui::Role::Button))
      if (n.label.find(" Tool") != std::string::npos) out.emplace_back(n.label, n.rect);
    return out;
  }
};

TEST(ToolsBar, SlotTableHoldsEveryToolOnceAndHiddenToolsLeaveSlotsAndSections) {
  std::vector<Tool> seen;
  for (const ToolSlot& s : tool_slots()) seen.insert(seen.end(), s.tools.begin(), s.tools.end());
  EXPECT_EQ(tool_slots().size(), 21u);
  ASSERT_EQ(seen.size(), kToolCount);
  std::ranges::sort(seen);
  EXPECT_EQ(std::ranges::adjacent_find(seen), seen.end());
  EXPECT_EQ(tool_slots()[3].tools.front(), Tool::ObjectSelection);
  EXPECT_EQ(tool_slots()[16].tools[2], Tool::VerticalTypeMask);
  auto shape = [](const std::vector<std::vector<VisibleSlot>>& l) {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& s : l) {
      out.emplace_back();
      for (const VisibleSlot& v : s) out.back().push_back(v.index);
    }
    return out;
  };
  const auto all = visible_layout({});
  EXPECT_EQ(shape(all).size(), 5u);
  // The Frame Tool's slot goes, the others keep their indices; unknown names are ignored;
  // the whole first section (Move, Artboard) goes with its separator.
  const auto some = visible_layout({"frame", "no such tool", "Move Tool", "artboard", "Polygonal Lasso Tool"});
  using S = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(shape(some), (S{{1, 2, 3, 4, 6}, {7, 8, 9, 10, 11, 12, 13, 14}, {15, 16, 17, 18}, {19, 20}}));
  EXPECT_EQ(some[0][1].tools, (std::vector<Tool>{Tool::Lasso, Tool::MagneticLasso}));
}

TEST(ToolsBar, ColumnsAndLooksLayOutTheSlotsAndTheProHeaderTogglesTwoColumns) {
  struct Case {
    ThemeKind theme;
    bool two;
    float width, b, margin;
  };
  for (const Case c : {Case{ThemeKind::Studio, false, 50.0f, 36.0f, 7.0f}, Case{ThemeKind::Studio, true, 88.0f, 36.0f, 7.0f},
                       Case{ThemeKind::ProMedium, false, 40.0f, 30.0f, 5.0f},
                       Case{ThemeKind::ProMedium, true, 72.0f, 30.0f, 5.0f}}) {
    ToolsBench b(c.theme);
    b.app->ui.panels.toolbar_double = c.two;
    b.settle();
    EXPECT_EQ(b.took, c.width);
    const auto slots = b.slots();
    // The bar's height holds them all at 480 points only partly: the first rows are shown.
    ASSERT_GE(slots.size(), 4u) << int(c.theme);
    EXPECT_EQ(slots[0].first, "Move Tool  (V)");
    EXPECT_EQ(slots[0].second.width(), c.b);
    EXPECT_EQ(slots[0].second.min.x, c.margin);
    if (c.two) {
      // Two columns: the second slot beside the first (the Pro look joins the sections).
      const std::size_t second = c.theme == ThemeKind::ProMedium ? 1 : 2;
      EXPECT_EQ(slots[second].second.min.x, c.margin + c.b + 2.0f);
      EXPECT_EQ(slots[second].second.min.y, slots[second - 1].second.min.y);
    } else {
      EXPECT_EQ(slots[1].second.min.x, c.margin);
      EXPECT_GT(slots[1].second.min.y, slots[0].second.max.y);
    }
  }
  ToolsBench b(ThemeKind::ProMedium);
  b.settle();
  b.click(b.at("Toolbar"));
  EXPECT_TRUE(b.app->ui.panels.toolbar_double);
  EXPECT_EQ(b.took, 72.0f);
  // The Pro buttons under the chips run their commands.
  b.sent.clear();
  b.click(b.at("Edit in Quick Mask Mode  (Q)"));
  b.click(b.at("Change Screen Mode  (F)"));
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(b.sent, (V{{"select.editInQuickMaskMode", "{}"}}));
  // The screen-mode button's cycle is the interface's own: the mode after "standard".
  EXPECT_EQ(b.app->ui.screen_mode, "fullScreenWithMenuBar");
}

TEST(ToolsBar, ClickChoosesTheShownToolAndHiddenToolsAreAbsent) {
  ToolsBench b(ThemeKind::Studio);
  b.app->session->edit_prefs([](prefs::Preferences& p) { p.toolbar.hidden = {"Move", "Artboard", "Lasso"}; });
  b.settle();
  EXPECT_FALSE(b.node("Move Tool  (V)"));
  EXPECT_FALSE(b.node("Lasso Tool  (L)"));
  b.click(b.at("Polygonal Lasso Tool  (L)"));
  EXPECT_EQ(b.app->ui.tool, Tool::PolygonLasso);
  EXPECT_TRUE(b.node("Polygonal Lasso Tool  (L)")->selected);
  // A hidden current tool: no slot is selected, and another tool can still be chosen.
  b.app->ui.tool = Tool::Lasso;
  b.settle();
  for (const auto& [label, rect] : b.slots()) EXPECT_FALSE(b.node(label)->selected) << label;
  b.click(b.at("Rectangular Marquee Tool  (M)"));
  EXPECT_EQ(b.app->ui.tool, Tool::RectMarquee);
}

TEST(ToolsBar, HoldOrSecondaryClickOpensTheFlyoutAndARowChoosesItsTool) {
  ToolsBench b(ThemeKind::Studio);
  b.settle();
  const ui::Vec2 lasso = b.at("Lasso Tool  (L)");
  // A short hold is a click.
  b.d.pause();
  b.settle({move_to(lasso)});
  b.frame({press(lasso)});
  b.d.pause(0.3);
  b.frame();
  b.settle({release(lasso)});
  EXPECT_EQ(b.app->ui.tool, Tool::Lasso);
  EXPECT_FALSE(b.node("Magnetic Lasso Tool"));
  // A long one opens the flyout; its release chooses nothing and leaves it open.
  b.app->ui.tool = Tool::Brush;
  b.d.pause();
  b.frame({press(lasso)});
  b.d.pause(0.4);
  b.frame();
  EXPECT_TRUE(b.node("Magnetic Lasso Tool"));
  b.settle({release(lasso)});
  EXPECT_EQ(b.app->ui.tool, Tool::Brush);
  ASSERT_TRUE(b.node("Magnetic Lasso Tool"));
  b.click(b.at("Magnetic Lasso Tool"));
  EXPECT_EQ(b.app->ui.tool, Tool::MagneticLasso);
  EXPECT_FALSE(b.node("Polygonal Lasso Tool"));
  // The slot remembers it after another group's tool is chosen.
  b.click(b.at("Rectangular Marquee Tool  (M)"));
  EXPECT_TRUE(b.node("Magnetic Lasso Tool  (L)"));
  // A secondary click opens the marquee flyout; Escape closes it; a one-tool slot opens none.
  b.click(b.at("Rectangular Marquee Tool  (M)"), ui::PointerButton::Secondary);
  EXPECT_TRUE(b.node("Single Row Marquee Tool"));
  EXPECT_EQ(b.app->ui.tool, Tool::RectMarquee);
  b.settle({key_down(ui::Key::Escape), key_up(ui::Key::Escape)});
  EXPECT_FALSE(b.node("Single Row Marquee Tool"));
  const std::size_t before = b.nodes.size();
  b.click(b.at("Frame Tool  (K)"), ui::PointerButton::Secondary);
  EXPECT_EQ(b.nodes.size(), before);
  // A click outside closes an open flyout.
  b.click(b.at("Rectangular Marquee Tool  (M)"), ui::PointerButton::Secondary);
  ASSERT_TRUE(b.node("Elliptical Marquee Tool"));
  b.click({400.0f, 400.0f});
  EXPECT_FALSE(b.node("Elliptical Marquee Tool"));
}

// At 480 points the slots overflow their area: the strips above and below it mark that, a
// click on the lower one scrolls one row at a time until it says it is at the end, and then
// the last slot (Zoom) stands wholly inside the area and a click chooses its tool; a click on
// the upper one scrolls back.
TEST(ToolsBar, SlotsThatOverflowScrollByTheStripsUntilTheLastOneIsReachable) {
  for (const ThemeKind theme : {ThemeKind::Studio, ThemeKind::ProMedium}) {
    SCOPED_TRACE(int(theme));
    ToolsBench b(theme);
    b.settle();
    ASSERT_TRUE(b.node("Scroll Tools Down")) << "no mark of the slots beyond the area";
    ASSERT_TRUE(b.node("Scroll Tools Up"));
    EXPECT_EQ(b.node("Scroll Tools Up")->value, "at the end");
    const float top = b.node("Scroll Tools Up")->rect.max.y;
    const auto in_view = [&](std::string_view label) {
      const auto n = b.node(label);
      return n && n->rect.min.y >= top - 0.5f && n->rect.max.y <= b.node("Scroll Tools Down")->rect.min.y + 0.5f;
    };
    EXPECT_TRUE(in_view("Move Tool  (V)"));
    EXPECT_FALSE(in_view("Zoom Tool  (Z)"));
    const float row = theme == ThemeKind::Studio ? 39.0f : 33.0f;
    int clicks = 0;
    while (b.node("Scroll Tools Down")->value.empty() && clicks < 30) {
      const float move_y = b.node("Move Tool  (V)")->rect.min.y;
      b.click(b.at("Scroll Tools Down"));
      ++clicks;
      const float moved = move_y - b.node("Move Tool  (V)")->rect.min.y;
      // One row, or what is left of the range at its end.
      EXPECT_GT(moved, 0.0f);
      EXPECT_LE(moved, row + 0.5f);
    }
    EXPECT_GT(clicks, 1);
    EXPECT_EQ(b.node("Scroll Tools Down")->value, "at the end");
    ASSERT_TRUE(in_view("Zoom Tool  (Z)"));
    b.click(b.at("Zoom Tool  (Z)"));
    EXPECT_EQ(b.app->ui.tool, Tool::Zoom);
    EXPECT_TRUE(b.node("Scroll Tools Up")->value.empty());
    const float zoom_y = b.node("Zoom Tool  (Z)")->rect.min.y;
    b.click(b.at("Scroll Tools Up"));
    EXPECT_NEAR(b.node("Zoom Tool  (Z)")->rect.min.y - zoom_y, row, 0.5f);
  }
}

// A bar tall enough for every slot shows no strip, and its last slot whole.
TEST(ToolsBar, ABarThatHoldsEverySlotShowsNoScrollStrips) {
  for (const ThemeKind theme : {ThemeKind::Studio, ThemeKind::ProMedium}) {
    SCOPED_TRACE(int(theme));
    ToolsBench b(theme);
    b.tall(1100.0f);
    b.settle();
    EXPECT_FALSE(b.node("Scroll Tools Down"));
    EXPECT_FALSE(b.node("Scroll Tools Up"));
    ASSERT_TRUE(b.node("Zoom Tool  (Z)"));
    b.click(b.at("Zoom Tool  (Z)"));
    EXPECT_EQ(b.app->ui.tool, Tool::Zoom);
  }
}

// A tool chosen from the flyout of a slot in a scrolled bar leaves the bar where it stood: the
// focus the toolkit hands back to the slot's button when the flyout closes is no keyboard
// focus, and the bar does not scroll to it (it did, by the rows between the button and the
// area's middle, so that the next click chose a slot below the one under the pointer).
TEST(ToolsBar, AToolChosenFromAFlyoutDoesNotScrollTheBar) {
  ToolsBench b(ThemeKind::Studio);
  b.settle();
  // Scrolled until the Eraser's slot stands wholly in view, at the area's foot.
  for (int i = 0; i < 8 && b.node("Eraser Tool  (E)")->rect.max.y > b.node("Scroll Tools Down")->rect.min.y; ++i)
    b.click(b.at("Scroll Tools Down"));
  const ui::Rect eraser = b.node("Eraser Tool  (E)")->rect;
  const ui::Rect brush = b.node("Brush Tool  (B)")->rect;
  ASSERT_GE(eraser.min.y, b.node("Scroll Tools Up")->rect.max.y);
  ASSERT_LE(eraser.max.y, b.node("Scroll Tools Down")->rect.min.y);
  b.click(eraser.center(), ui::PointerButton::Secondary);
  ASSERT_TRUE(b.node("Magic Eraser Tool"));
  b.click(b.at("Magic Eraser Tool"));
  EXPECT_EQ(b.app->ui.tool, Tool::MagicEraser);
  EXPECT_FALSE(b.node("Background Eraser Tool"));
  for (int i = 0; i < 10; ++i) b.frame();
  ASSERT_TRUE(b.node("Magic Eraser Tool  (E)"));
  EXPECT_EQ(b.node("Magic Eraser Tool  (E)")->rect, eraser) << "the bar scrolled";
  // The slot under the pointer is the one a click there chooses.
  b.click(brush.center());
  EXPECT_EQ(b.app->ui.tool, Tool::Brush);
}

// The button of an open flyout keeps its tooltip, beyond the flyout rather than at the
// pointer, where it covered the first row: it overlaps none of the rows, left to right and
// right to left alike.
TEST(ToolsBar, AnOpenFlyoutsButtonTooltipNeverCoversItsRows) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    static const i18n::LangInfo kArabic{"ar", "العربية", {}, i18n::LANGUAGES[0].plural};
    std::optional<i18n::LangScope> scope;
    if (rtl) scope.emplace(i18n::Lang(kArabic));
    ToolsBench b(ThemeKind::Studio);
    b.settle();
    const ui::Vec2 marquee = b.at("Rectangular Marquee Tool  (M)");
    b.click(marquee, ui::PointerButton::Secondary);
    ASSERT_TRUE(b.node("Single Row Marquee Tool"));
    // The pointer rests on the button until its tooltip is due.
    for (int i = 0; i < 4; ++i) {
      b.d.pause(1.0);
      b.settle({move_to(marquee)});
    }
    ASSERT_TRUE(b.tooltip.has_value()) << "the button shows its tooltip";
    ASSERT_GT(b.tooltip->width(), 10.0f);
    std::vector<ui::Rect> rows;
    for (const char* row : {"Rectangular Marquee Tool", "Elliptical Marquee Tool", "Single Row Marquee Tool",
                            "Single Column Marquee Tool"}) {
      const auto n = b.node(row);
      ASSERT_TRUE(n.has_value()) << row;
      rows.push_back(n->rect);
    }
    for (const ui::Rect& r : rows) {
      const bool apart = b.tooltip->max.x <= r.min.x || b.tooltip->min.x >= r.max.x || b.tooltip->max.y <= r.min.y ||
                         b.tooltip->min.y >= r.max.y;
      EXPECT_TRUE(apart) << "the tooltip " << b.tooltip->min.x << "," << b.tooltip->min.y << " " << b.tooltip->width()
                         << "x" << b.tooltip->height() << " covers the row at " << r.min.x << "," << r.min.y;
    }
    // It stays on the screen.
    EXPECT_GE(b.tooltip->min.x, 0.0f);
    EXPECT_LE(b.tooltip->max.x, 640.0f);
  }
}

// Nor in the frame the flyout opens in, by a secondary click or by a held press, while the
// pointer has rested on the button long enough for its tooltip: every frame's tooltip is
// apart from the rows where they stand once drawn.
TEST(ToolsBar, NoFrameShowsTheButtonsTooltipOverTheFlyoutItOpens) {
  for (const bool rtl : {false, true})
    for (const bool by_hold : {false, true}) {
      SCOPED_TRACE(std::string(rtl ? "right to left" : "left to right") + (by_hold ? ", held" : ", secondary click"));
      static const i18n::LangInfo kArabic{"ar", "العربية", {}, i18n::LANGUAGES[0].plural};
      std::optional<i18n::LangScope> scope;
      if (rtl) scope.emplace(i18n::Lang(kArabic));
      ToolsBench b(ThemeKind::Studio);
      b.settle();
      const ui::Vec2 marquee = b.at("Rectangular Marquee Tool  (M)");
      for (int i = 0; i < 4; ++i) {
        b.d.pause(1.0);
        b.settle({move_to(marquee)});
      }
      ASSERT_TRUE(b.tooltip.has_value()) << "the button shows its tooltip before the flyout opens";
      b.tooltips.clear();
      b.drawn.clear();
      if (by_hold) {
        b.frame({press(marquee)});
        b.d.pause(0.4);
        b.frame();
        ASSERT_TRUE(b.node("Single Row Marquee Tool")) << "the hold opened the flyout in this frame";
        b.settle({release(marquee)});
      } else {
        b.frame({press(marquee, ui::PointerButton::Secondary)});
        b.frame({release(marquee, ui::PointerButton::Secondary)});
        ASSERT_TRUE(b.node("Single Row Marquee Tool")) << "the click opened the flyout in this frame";
        b.settle();
      }
      static constexpr std::array<const char*, 4> kRows{"Rectangular Marquee Tool", "Elliptical Marquee Tool",
                                                       "Single Row Marquee Tool", "Single Column Marquee Tool"};
      std::vector<ui::Rect> settled;
      for (const char* row : kRows) {
        const auto n = b.node(row);
        ASSERT_TRUE(n.has_value()) << row;
        settled.push_back(n->rect);
      }
      ASSERT_EQ(b.drawn.size(), b.tooltips.size());
      int shown = 0;
      for (std::size_t f = 0; f < b.tooltips.size(); ++f) {
        const std::optional<ui::Rect>& tip = b.tooltips[f];
        // The rows this frame drew, and where they stand once settled.
        std::vector<ui::Rect> rows;
        for (const ui::AccessNode& n : b.drawn[f])
          if (std::ranges::find(kRows, n.label) != kRows.end()) rows.push_back(n.rect);
        if (!tip || tip->width() <= 0.0f || rows.empty()) continue;
        ++shown;
        rows.insert(rows.end(), settled.begin(), settled.end());
        for (const ui::Rect& r : rows) {
          const bool apart =
              tip->max.x <= r.min.x || tip->min.x >= r.max.x || tip->max.y <= r.min.y || tip->min.y >= r.max.y;
          EXPECT_TRUE(apart) << "frame " << f << ": the tooltip " << tip->min.x << "," << tip->min.y << " "
                             << tip->width() << "x" << tip->height() << " covers the row at " << r.min.x << ","
                             << r.min.y;
        }
      }
      EXPECT_GT(shown, 0) << "the tooltip showed beside the open flyout";
    }
}

// A press on a flyout row is the flyout's own: the canvas tools below, which read the
// frame's raw events, never see it, while a press outside the flyout reaches them.
TEST(ToolsBar, APressOnAFlyoutRowNeverReachesTheCanvas) {
  ToolsBench b(ThemeKind::Studio);
  b.settle();
  b.click(b.at("Rectangular Marquee Tool  (M)"), ui::PointerButton::Secondary);
  ASSERT_TRUE(b.node("Elliptical Marquee Tool"));
  const ui::Vec2 row = b.at("Elliptical Marquee Tool");
  b.d.pause();
  b.settle({move_to(row)});
  b.frame({press(row)});
  EXPECT_EQ(b.presses_left, 0);
  b.settle({release(row)});
  EXPECT_EQ(b.app->ui.tool, Tool::EllipseMarquee);
  b.d.pause();
  b.settle({move_to({400.0f, 400.0f})});
  b.frame({press({400.0f, 400.0f})});
  EXPECT_EQ(b.presses_left, 1);
  b.settle({release({400.0f, 400.0f})});
}

// A choice shows without more input: the pass that takes the click drew the bar (and the
// flyout) before the choice, so it asks for the next pass, whose frame shows the chosen tool
// on its button and the flyout gone.
TEST(ToolsBar, TheBarShowsAChosenToolInThePassAfterTheClick) {
  ToolsBench b(ThemeKind::Studio);
  b.settle();
  // Clicks `target`: true when the pass that took the release asked for the next one.
  const auto click_asks_for_a_pass = [&](ui::Vec2 target) {
    b.d.pause();
    b.settle({move_to(target)});
    b.settle({press(target)});
    const ui::FullOutput released = b.d.frame({release(target)});
    return released.repaint_after == std::optional<double>(0.0);
  };
  // A flyout row.
  b.click(b.at("Rectangular Marquee Tool  (M)"), ui::PointerButton::Secondary);
  EXPECT_TRUE(click_asks_for_a_pass(b.at("Elliptical Marquee Tool")));
  EXPECT_EQ(b.app->ui.tool, Tool::EllipseMarquee);
  b.frame();
  EXPECT_FALSE(b.node("Single Row Marquee Tool")) << "the flyout is gone";
  ASSERT_TRUE(b.node("Elliptical Marquee Tool  (M)"));
  EXPECT_TRUE(b.node("Elliptical Marquee Tool  (M)")->selected);
  // A slot's button.
  b.settle();
  EXPECT_TRUE(click_asks_for_a_pass(b.at("Frame Tool  (K)")));
  EXPECT_EQ(b.app->ui.tool, Tool::Frame);
  b.frame();
  EXPECT_TRUE(b.node("Frame Tool  (K)")->selected);
}

TEST(ToolsBar, RightToLeftPutsTheBarAtTheRightEdgeAndOpensFlyoutsToTheLeft) {
  static const i18n::LangInfo kArabic{"ar", "العربية", {}, i18n::LANGUAGES[0].plural};
  i18n::LangScope rtl{i18n::Lang(kArabic)};
  ToolsBench b(ThemeKind::Studio);
  b.settle();
  EXPECT_EQ(b.took, 50.0f);
  const std::vector<ui::AccessNode> bar = b.of_role(ui::Role::Button);
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar[0].rect.min.x, 640.0f - 50.0f + 7.0f);
  // The marquee slot's flyout: its four rows stand left of the button.
  const ui::Rect marquee = bar[1].rect;
  b.click(marquee.center(), ui::PointerButton::Secondary);
  std::size_t left = 0;
  for (const ui::AccessNode& n : b.of_role(ui::Role::Button)) left += n.rect.max.x <= marquee.min.x - 6.0f;
  EXPECT_EQ(left, 4u);
}

TEST(ToolsBar, DoubleClickOnTheHandSlotFitsTheView) {
  ToolsBench b(ThemeKind::Studio);
  // Only the last section is shown, so that its slots are in view.
  b.app->session->edit_prefs([](prefs::Preferences& p) {
    for (std::size_t i = 0; i < 19; ++i)
      for (Tool t : tool_slots()[i].tools) p.toolbar.hidden.emplace_back(name_of(t));
  });
  b.settle();
  const ui::Vec2 hand = b.at("Hand Tool  (H)");
  b.d.pause();
  b.settle({move_to(hand)});
  b.sent.clear();
  b.settle({press(hand), release(hand)});
  b.settle({press(hand), release(hand)});
  EXPECT_EQ(b.app->ui.tool, Tool::Hand);
  ASSERT_FALSE(b.sent.empty());
  EXPECT_EQ(b.sent.back().first, "view.fitOnScreen");
}

TEST(ColorChips, SwapAndDefaultRunTheirCommandsInEveryLayout) {
  for (const auto& [theme, two] : std::vector<std::pair<ThemeKind, bool>>{
           {ThemeKind::ProMedium, false}, {ThemeKind::Studio, false}, {ThemeKind::Studio, true}, {ThemeKind::Classic, false}}) {
    ToolsBench b(theme);
    b.app->ui.panels.toolbar_double = two;
    ASSERT_TRUE(b.app->run("tools.setColors", json::Object{{"foreground", "#336699"}, {"background", "#ffcc00"}}));
    b.settle();
    b.sent.clear();
    const Rgba fg = b.app->session->tool.foreground, bg = b.app->session->tool.background;
    b.click(b.at("Swap colours (X)"));
    EXPECT_EQ(b.app->session->tool.foreground, bg) << int(theme);
    EXPECT_EQ(b.app->session->tool.background, fg);
    b.click(b.at("Default colours (D)"));
    EXPECT_EQ(b.app->session->tool.foreground, (Rgba{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(b.app->session->tool.background, (Rgba{1.0f, 1.0f, 1.0f, 1.0f}));
    using V = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(b.sent, (V{{"tools.swapColors", "{}"}, {"tools.defaultColors", "{}"}}));
  }
}

TEST(ColorPanel, HsvConversionsAndChipBytes) {
  const auto hsv = hsv_of(1.0f, 0.5f, 0.0f);
  EXPECT_NEAR(hsv[0], 30.0f / 360.0f, 1e-6f);
  EXPECT_EQ(hsv[1], 1.0f);
  EXPECT_EQ(hsv_of(0.0f, 0.0f, 1.0f)[0], 240.0f / 360.0f);
  EXPECT_EQ(hsv_of(1.0f, 0.0f, 0.5f)[0], 330.0f / 360.0f);
  EXPECT_EQ(hsva_color32(1.0f, 1.0f, 1.0f, 0.0f), ui::Color32::opaque(255, 0, 0));
  EXPECT_EQ(hsva_color32(0.5f, 0.5f, 0.5f, 1.0f), ui::Color32::opaque(64, 128, 128));
  EXPECT_EQ(chip_color32({1.0f, 0.5f, 0.0f, 0.0f}), (ui::Color32{0, 0, 0, 0}));
  EXPECT_EQ(chip_color32({1.0f, 0.5f, 0.0f, 1.0f}), ui::Color32::opaque(255, 127, 0));
  EXPECT_EQ(chip_color32({1.0f, 1.0f, 1.0f, 0.5f}), (ui::Color32{127, 127, 127, 127}));
}

TEST(ColorPanel, SlidersAndReadoutSetTheForegroundThroughOneCommand) {
  ToolsBench b(ThemeKind::Studio);
  b.picker = true;
  ASSERT_TRUE(b.app->run("tools.setColors", json::Object{{"foreground", "#ff0000"}}));
  b.settle();
  b.sent.clear();
  const auto sliders = b.of_role(ui::Role::Slider);
  ASSERT_EQ(sliders.size(), 3u);
  // A click halfway along the Brightness track halves the red.
  const ui::Rect t = sliders[2].rect;
  b.click({(t.min.x + t.max.x) / 2.0f, t.center().y});
  const Rgba fg = b.app->session->tool.foreground;
  EXPECT_NEAR(fg[0], 0.5f, 0.03f);
  EXPECT_EQ(fg[1], 0.0f);
  EXPECT_EQ(fg[3], 1.0f);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "tools.setColors");
  EXPECT_NE(b.sent[0].second.find("\"foreground\""), std::string::npos);
  // The hex field shows the colour in six upper-case digits.
  ASSERT_TRUE(b.app->run("tools.setColors", json::Object{{"foreground", "#12ab9f"}}));
  b.settle();
  EXPECT_EQ(b.node("Hex")->value, "12AB9F");
}

}  // namespace
}  // namespace brevanto::interface::panels
