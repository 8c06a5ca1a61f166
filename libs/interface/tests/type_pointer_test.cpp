// The type tools' pointer through the canvas handler: a click makes point text at the
// rounded press point, a drag of 4 points both ways a box, a drag long one way only point
// text; a press in the text places the caret and Shift-click extends; a double click
// selects a word; a box handle stops 4 units short of the opposite edge; the mask tools
// never enter existing text; the placeholder is selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tests/type_rig.hpp"
#include "interface/tools/type/pointer.hpp"
#include "interface/tools/type/session.hpp"

namespace brevanto::interface::type_tool {
namespace {

using type_rig::Rig;
using K = canvas::ToolEvent::Kind;

// A press, one move and a release through the canvas's event chain.
void gesture(Rig& r, std::array<double, 2> from, std::array<double, 2> to, canvas::Mods m = {}) {
  canvas::tool_event(*r.app, {K::Press, from[0], from[1]}, m);
  canvas::tool_event(*r.app, {K::Drag, to[0], to[1]}, m);
  canvas::tool_event(*r.app, {K::Release, to[0], to[1]}, m);
}

TEST(TypePointer, NewTextFromAClickOrADrag) {
  struct Case {
    const char* name;
    Tool tool;
    std::array<double, 2> from, to;
    const char* want;  // the "type.create" parameters, without "color" and "coalesce"
  };
  const std::vector<Case> cases = {
      {"a click makes point text at the rounded point", Tool::Type, {20.5, 40.4}, {20.5, 40.4},
       R"({"align":"left","font":"Inter","fontStyle":"Regular","orientation":"horizontal","size":48.0,"text":"","x":21.0,"y":40.0})"},
      {"a drag of 4 points both ways makes a box", Tool::Type, {30.0, 50.0}, {10.0, 46.0},
       R"({"align":"left","box":[10.0,46.0,20.0,4.0],"font":"Inter","fontStyle":"Regular","orientation":"horizontal","size":48.0,"text":""})"},
      {"long one way only: point text", Tool::VerticalType, {30.0, 50.0}, {130.0, 53.5},
       R"({"align":"left","font":"Inter","fontStyle":"Regular","orientation":"vertical","size":48.0,"text":"","x":30.0,"y":50.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.app->ui.tool = c.tool;
    gesture(r, c.from, c.to);
    ASSERT_EQ(r.ids(), (std::vector<std::string>{"type.create"}));  // "sharp" sends no antialias edit
    json::Value p = r.sent[0].params;
    EXPECT_EQ(*p.find("coalesce"), json::Value("type-0"));
    EXPECT_EQ(*p.find("color"), json::Value("#000000"));
    p.if_object()->erase("coalesce");
    p.if_object()->erase("color");
    EXPECT_EQ(json::write_compact(p), c.want);
    ASSERT_TRUE(r.app->type.session);
    EXPECT_TRUE(r.app->type.session->new_layer);
    EXPECT_EQ(r.app->type.session->key, "type-0");
  }
  // At a zoom of 4 a drag of 1 document pixel is 4 points: a box.
  Rig r;
  r.app->ui.views.resize(1);
  r.app->ui.views[0].zoom = 4.0;
  r.app->ui.tool = Tool::Type;
  gesture(r, {10.0, 10.0}, {11.0, 11.0});
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_NE(r.sent[0].params.find("box"), nullptr);
}

TEST(TypePointer, PlaceholderAntiAliasAndMaskTools) {
  Rig r;
  r.app->session->edit_prefs([](prefs::Preferences& p) { p.type.fill_new_type_layers_with_placeholder = true; });
  r.app->ui.tool = Tool::Type;
  r.app->ui.tool_options.type_aa = "smooth";
  gesture(r, {20, 100}, {20, 100});
  EXPECT_EQ(r.ids(), (std::vector<std::string>{"type.create", "type.edit"}));
  EXPECT_EQ(*r.sent[0].params.find("text"), json::Value("Lorem Ipsum"));
  EXPECT_EQ(r.app->type.session->caret, 11u);
  EXPECT_EQ(r.app->type.session->anchor, 0u);
  const LayerId text = r.app->type.session->layer;
  commit(*r.app);
  // A mask tool never uses the placeholder, hides its layer, and never enters existing text.
  r.sent.clear();
  r.app->ui.tool = Tool::HorizontalTypeMask;
  const auto on_text = r.at_char(text, 2);
  gesture(r, on_text, on_text);
  EXPECT_EQ(r.ids(), (std::vector<std::string>{"type.create", "type.edit", "layer.setProps"}));
  EXPECT_EQ(*r.sent[0].params.find("text"), json::Value(""));
  ASSERT_TRUE(r.app->type.session);
  EXPECT_TRUE(r.app->type.session->mask);
  EXPECT_NE(r.app->type.session->layer, text);
  EXPECT_FALSE(r.doc().layer(r.app->type.session->layer)->visible);
}

TEST(TypePointer, CaretShiftClickWordsAndTheOutsideCommit) {
  Rig r;
  const LayerId id = r.point_text("Hello world", 20, 100);
  r.app->ui.tool = Tool::Type;
  // Entering text: the caret at the character pressed, one session.
  gesture(r, r.at_char(id, 1), r.at_char(id, 1));
  ASSERT_TRUE(r.app->type.session);
  EXPECT_EQ(r.app->type.session->layer, id);
  EXPECT_EQ(r.app->type.session->caret, 1u);
  EXPECT_EQ(r.app->type.session->anchor, 1u);
  EXPECT_FALSE(r.app->type.session->selecting);  // released
  // Shift-click extends from the old anchor.
  gesture(r, r.at_char(id, 8), r.at_char(id, 8), canvas::Mods{false, false, true, false, false});
  EXPECT_EQ(r.app->type.session->caret, 8u);
  EXPECT_EQ(r.app->type.session->anchor, 1u);
  // A drag moves the caret and keeps the anchor.
  ASSERT_TRUE(pointer(*r.app, {K::Press, r.at_char(id, 2)[0], r.at_char(id, 2)[1]}, {}));
  ASSERT_TRUE(pointer(*r.app, {K::Drag, r.at_char(id, 4)[0], r.at_char(id, 4)[1]}, {}));
  EXPECT_TRUE(r.app->type.session->selecting);
  EXPECT_EQ(r.app->type.session->caret, 4u);
  EXPECT_EQ(r.app->type.session->anchor, 2u);
  ASSERT_TRUE(pointer(*r.app, {K::Release, r.at_char(id, 4)[0], r.at_char(id, 4)[1]}, {}));
  // A double click on the first letter of the second word selects it (the canvas hook).
  gesture(r, r.at_char(id, 6), r.at_char(id, 6));
  r.app->canvas.tools.clicks.type_select_word(*r.app, r.at_char(id, 6));
  EXPECT_EQ(r.app->type.session->anchor, 6u);
  EXPECT_EQ(r.app->type.session->caret, 11u);
  EXPECT_TRUE(r.sent.empty());
  // A press outside the edited text only commits.
  gesture(r, {390, 190}, {390, 190});
  EXPECT_FALSE(r.app->type.session);
  EXPECT_TRUE(r.sent.empty());
}

TEST(TypePointer, BetweenTwoSpacesSelectsNothing) {
  Rig r;
  const LayerId id = r.point_text("a  b", 20, 100);
  r.app->ui.tool = Tool::Type;
  gesture(r, r.at_char(id, 2), r.at_char(id, 2));
  ASSERT_TRUE(r.app->type.session);
  r.app->type.session->caret = r.app->type.session->anchor = 2;
  select_word(*r.app);
  EXPECT_EQ(r.app->type.session->anchor, 2u);
  EXPECT_EQ(r.app->type.session->caret, 2u);
}

TEST(TypePointer, BoxHandlesStopFourUnitsShort) {
  struct Case {
    const char* name;
    std::array<double, 2> handle, to;
    std::array<double, 4> box;  // the last "box" sent
  };
  // The box (100, 40) 80 x 60.
  const std::vector<Case> cases = {
      {"left handle past the right edge", {100, 70}, {250, 90}, {176, 40, 4, 60}},
      {"right handle past the left edge", {180, 70}, {20, 70}, {100, 40, 4, 60}},
      {"bottom right corner", {180, 100}, {200, 130}, {100, 40, 100, 90}},
      {"top above the bottom", {140, 40}, {140, 150}, {100, 96, 80, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    const LayerId id = r.box_text("Boxed", 100, 40, 80, 60);
    r.app->ui.tool = Tool::Type;
    ASSERT_TRUE(edit_active(*r.app));
    r.sent.clear();
    gesture(r, c.handle, c.to);
    ASSERT_FALSE(r.sent.empty());
    const json::Value& last = r.sent.back().params;
    EXPECT_EQ(r.sent.back().id, "type.edit");
    EXPECT_EQ(*last.find("coalesce"), json::Value(r.app->type.session->key));
    EXPECT_EQ(json::write_compact(*last.find("box")),
              json::write_compact(json::Array{c.box[0], c.box[1], c.box[2], c.box[3]}));
    const auto* b = r.text(id).shape.box();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, float(c.box[2]));
    EXPECT_EQ(b->height, float(c.box[3]));
    EXPECT_FALSE(r.app->type.session->box_drag);
  }
}

}  // namespace
}  // namespace brevanto::interface::type_tool
