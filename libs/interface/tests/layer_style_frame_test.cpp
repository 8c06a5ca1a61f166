// The Layer Style dialog's frame drawn headless: the 9 x 330 divider between the effect
// list and the 330-wide page, the Preview checkbox in the page's title row, the title row and default buttons of a selected id that names
// no effect (an empty title, no controls, the buttons disabled), and the validation message
// in place of every page but Styles.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"
#include "interface/dialogs/layer_style/layer_style_ui.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace layer_style_frame_test {

using V = json::Value;

// A document with one pixel layer and the Layer Style dialog's fields opened on a new Drop
// Shadow ("fx1"); the body drawn alone, the page column's rectangle and the painted shapes
// kept from each frame.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  ui::PaintRecorder recorder;
  json::Object fields;
  std::vector<ui::AccessNode> access;
  ui::Color32 divider;
  float left = NAN;
  double time = 1.0;
  Bench() {
    (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
    ctx.set_paint_recorder(&recorder);
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = false;
    EXPECT_TRUE(app->run("file.new", V(json::Object{{"width", V(16)}, {"height", V(16)}, {"name", V("f")}})));
    EXPECT_TRUE(app->run("layer.new.layer", V(json::Object{})));
    EXPECT_TRUE(layer_style::open(*app, "dropShadow"));
    fields = app->ui.dialogs.back().fields;
    frame();
  }
  void frame() {
    for (int i = 0; i < 2; ++i) {
      recorder.clear();
      ui::RawInput raw;
      raw.screen_size = {1200.0f, 900.0f};
      raw.time = time;
      time += 0.5;
      access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                    left = ImGui::GetCursorScreenPos().x;
                    layer_style::body(*app, u, fields);
                    divider = Tokens::get(u.ctx()).separator;
                  }).accessibility;
    }
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  // The left edge of the effect list: where the body starts drawing.
  float list_left() const { return left; }
  // The vertical lines 330 long in the divider colour.
  std::vector<ui::Shape> dividers() const {
    std::vector<ui::Shape> found;
    // (the page's column starts 4.5 right of the line)
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::Line && s.from.x == s.to.x && std::fabs(s.to.y - s.from.y) == 330.0f &&
          s.color == divider)
        found.push_back(s);
    return found;
  }
};

// Between the 190-wide list and the page lies an area 9 wide whose middle holds a line 1
// wide and 330 high in the divider colour; the page starts right after it, 330 wide.
TEST(LayerStyleFrame, ADividerLiesBetweenTheListAndThePage) {
  Bench b;
  for (const std::string_view selected : {"styles", "blendingOptions", "fx1", "fx9"}) {
    SCOPED_TRACE(selected);
    b.fields.insert_or_assign("selected", V(std::string(selected)));
    b.frame();
    const std::vector<ui::Shape> lines = b.dividers();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].width, 1.0f);
    const float list = b.list_left();
    ASSERT_TRUE(std::isfinite(list));
    EXPECT_EQ(lines[0].from.x, list + 190.0f + 4.5f) << "the divider follows the 190-wide list";
    // The page's column starts at the divider's right edge and its rows end within 330.
    const float page = lines[0].from.x + 4.5f;
    std::size_t on_page = 0;
    for (const ui::AccessNode& n : b.access) {
      if (n.rect.min.x < lines[0].from.x) continue;
      ++on_page;
      EXPECT_GE(n.rect.min.x, page) << n.label;
      EXPECT_LE(n.rect.max.x, page + 330.0f) << n.label;
    }
    EXPECT_GT(on_page, 1u);
  }
}

// A selected id that names no instance, or an instance of no known kind: no title, no
// controls, and the two default buttons drawn disabled. A known instance: its title and
// enabled buttons.
TEST(LayerStyleFrame, AnIdThatNamesNoEffectShowsAnEmptyTitleAndDisabledButtons) {
  Bench b;
  json::Array& effects = *b.fields["effects"].if_array();
  effects.push_back(V(json::Object{{"id", V("fx7")}, {"kind", V("sparkle")}, {"on", V(true)}, {"params", V(json::Object{})}}));
  ASSERT_FALSE(layer_style::validate_params(b.fields));
  struct Case {
    std::string_view selected;
    bool known;
  };
  for (const Case c : {Case{"fx9", false}, Case{"fx7", false}, Case{"fx1", true}}) {
    SCOPED_TRACE(c.selected);
    b.fields.insert_or_assign("selected", V(std::string(c.selected)));
    b.frame();
    const ui::AccessNode* reset = b.node("Reset to Default");
    const ui::AccessNode* make = b.node("Make Default");
    ASSERT_NE(reset, nullptr);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(reset->enabled, c.known);
    EXPECT_EQ(make->enabled, c.known);
    EXPECT_EQ(b.node("Choose an effect on the left, or add one."), nullptr);
    EXPECT_EQ(b.node("Drop Shadow") != nullptr, c.known) << "the title";
    EXPECT_EQ(b.node("Use Global Light") != nullptr, c.known) << "controls only for a known effect";
  }
  // A click on a disabled button runs nothing.
  b.fields.insert_or_assign("selected", V("fx9"));
  b.frame();
  const std::size_t steps = b.app->session->active_state()->history.undo_.size();
  const ui::Vec2 at = b.node("Make Default")->rect.center();
  for (const std::vector<ui::Event>& events :
       {std::vector<ui::Event>{ui::event::PointerMoved{at}, ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}},
        std::vector<ui::Event>{ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}}}) {
    ui::RawInput raw;
    raw.screen_size = {1200.0f, 900.0f};
    raw.events = events;
    raw.time = b.time;
    b.time += 0.1;
    (void)b.ctx.run(std::move(raw), [&](ui::Ui& u) { layer_style::body(*b.app, u, b.fields); });
  }
  EXPECT_EQ(b.app->session->active_state()->history.undo_.size(), steps);
}

// Invalid fields: every page but Styles shows its title row and the message in place of its
// content; the Styles page shows its presets.
TEST(LayerStyleFrame, TheValidationMessageReplacesEveryPageButStyles) {
  const std::string message = "invalid layer style parameters: `p:blendingOptions` must be an object";
  struct Case {
    std::string_view selected;
    std::string_view title;    // drawn in the title row ("" for none)
    std::string_view content;  // a control of the page, never drawn while the fields are invalid
  };
  for (const Case c : {Case{"blendingOptions", "Blending Options", "General Blending"},
                       Case{"fx1", "Drop Shadow", "Reset to Default"}, Case{"fx9", "", "Reset to Default"}}) {
    SCOPED_TRACE(c.selected);
    Bench b;
    b.fields.insert_or_assign("p:blendingOptions", V(3));
    b.fields.insert_or_assign("selected", V(std::string(c.selected)));
    ASSERT_EQ(layer_style::validate_params(b.fields), message);
    b.frame();
    EXPECT_NE(b.node(message), nullptr);
    if (!c.title.empty()) {
      const ui::AccessNode* title = b.node(c.title);
      ASSERT_NE(title, nullptr);
      EXPECT_LT(title->rect.max.y, b.node(message)->rect.min.y + 0.5f) << "the title row stays above the message";
    }
    EXPECT_EQ(b.node(c.content), nullptr);
  }
  Bench b;
  b.fields.insert_or_assign("p:blendingOptions", V(3));
  b.fields.insert_or_assign("selected", V("styles"));
  b.frame();
  EXPECT_EQ(b.node(message), nullptr);
  EXPECT_NE(b.node("New Style\u2026"), nullptr) << "the Styles page is drawn";
}

// The Preview checkbox sits in the page's title row, after the title: on the Blending
// Options page and on every effect page (an id that names no effect keeps the row with its
// empty title); the effect list below its rows holds none, and the Styles page has none.
TEST(LayerStyleFrame, PreviewSitsInThePageTitleRowAfterTheTitle) {
  Bench b;
  struct Case {
    std::string_view selected, title;  // the title's node, "" when the title is empty
  };
  for (const Case c : {Case{"blendingOptions", "Blending Options"}, Case{"fx1", "Drop Shadow"}, Case{"fx9", ""}}) {
    SCOPED_TRACE(c.selected);
    b.fields.insert_or_assign("selected", V(std::string(c.selected)));
    b.frame();
    const std::vector<ui::Shape> lines = b.dividers();
    ASSERT_EQ(lines.size(), 1u);
    std::size_t count = 0;
    const ui::AccessNode* preview = nullptr;
    for (const ui::AccessNode& n : b.access)
      if (n.label == "Preview") ++count, preview = &n;
    ASSERT_EQ(count, 1u) << "one Preview checkbox";
    EXPECT_GT(preview->rect.min.x, lines[0].from.x) << "on the page, right of the divider";
    // The title row is the page's first row: nothing on the page but the title lies above
    // the checkbox's top.
    for (const ui::AccessNode& n : b.access)
      if (n.rect.min.x > lines[0].from.x && &n != preview && n.label != c.title)
        EXPECT_GE(n.rect.min.y, preview->rect.min.y) << n.label;
    if (!c.title.empty()) {
      const ui::AccessNode* title = b.node(c.title);
      ASSERT_NE(title, nullptr);
      EXPECT_GE(preview->rect.min.x, title->rect.max.x) << "after the title";
      EXPECT_LT(preview->rect.min.y, title->rect.max.y) << "in the title's row";
      EXPECT_GT(preview->rect.max.y, title->rect.min.y) << "in the title's row";
    }
  }
  b.fields.insert_or_assign("selected", V("styles"));
  b.frame();
  EXPECT_EQ(b.node("Preview"), nullptr) << "the Styles page has no Preview";
}

}  // namespace layer_style_frame_test
}  // namespace brevanto::interface
