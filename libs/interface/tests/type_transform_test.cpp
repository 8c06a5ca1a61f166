// The text-box transform on the Free Transform box, through the canvas's event chain with
// Command held, on the box text (100, 40) 80 x 60: corners scale proportionally unless
// Shift is held (Shift goes on as held); one "type.edit" with "transform" at the release,
// none when nothing changed; a corner back on its press restores the frame exactly; the
// 28-point outer zone; the 0.05 and 2^26 limits; stale drags; the pivot kept for the next
// transform; the resize cursors.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tests/type_rig.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/session.hpp"

namespace brevanto::interface::type_tool {
namespace {

using type_rig::Rig;
using K = canvas::ToolEvent::Kind;
const canvas::Mods kCmd{false, true, false, true, true};
const canvas::Mods kCmdShift{false, true, true, true, true};

struct BoxRig : Rig {
  LayerId id;
  BoxRig() {
    id = box_text("Boxed", 100, 40, 80, 60);
    app->ui.menu_facts.snap = false;  // the pointer as it comes
    app->ui.tool = Tool::Type;
    EXPECT_TRUE(edit_active(*app));
    sent.clear();
  }
  void drag(std::vector<std::array<double, 2>> path, canvas::Mods m = kCmd) {
    canvas::tool_event(*app, {K::Press, path.front()[0], path.front()[1]}, m);
    for (std::size_t i = 1; i < path.size(); ++i) canvas::tool_event(*app, {K::Drag, path[i][0], path[i][1]}, m);
    canvas::tool_event(*app, {K::Release, path.back()[0], path.back()[1]}, m);
  }
  std::array<double, 6> transform() { return text(id).transform.m; }
};

TEST(TypeTransform, CornersScaleProportionallyUnlessShiftIsHeld) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> path;
    canvas::Mods mods;
    std::array<double, 6> want;
  };
  const std::vector<Case> cases = {
      {"a plain corner drag keeps the proportions", {{180, 100}, {200, 100}}, kCmd, {1.25, 0, 0, 1.25, 100, 40}},
      {"Shift frees the corner", {{180, 100}, {200, 100}}, kCmdShift, {1.25, 0, 0, 1, 100, 40}},
      {"the inside moves", {{120, 60}, {130, 65}}, kCmd, {1, 0, 0, 1, 110, 45}},
      {"an edge skews", {{180, 70}, {180, 90}}, kCmd, {1, 20.0 / 80.0, 0, 1, 100, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig r;
    const std::size_t steps = r.steps();
    r.drag(c.path, c.mods);
    ASSERT_EQ(r.ids(), (std::vector<std::string>{"type.edit"}));
    const json::Value& p = r.sent[0].params;
    EXPECT_EQ(*p.find("coalesce"), json::Value(r.app->type.session->key));
    ASSERT_NE(p.find("transform"), nullptr);
    const auto got = r.transform();
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << i;
    // The session's one step (its start recorded nothing: the pixels were current).
    EXPECT_EQ(r.steps(), steps + 1);
    EXPECT_EQ(r.state().last_coalesce, r.app->type.session->key);
    EXPECT_FALSE(r.app->type.box);
  }
}

TEST(TypeTransform, NothingChangedSendsNothing) {
  BoxRig r;
  r.drag({{180, 100}});  // a Command-click
  EXPECT_TRUE(r.sent.empty());
  r.drag({{180, 100}, {220, 130}, {180, 100}});  // back exactly on the press
  EXPECT_TRUE(r.sent.empty());
  // A press far from the frame does nothing, and keeps the session.
  r.drag({{300, 190}, {320, 190}});
  EXPECT_TRUE(r.sent.empty());
  EXPECT_TRUE(r.app->type.session);
}

TEST(TypeTransform, TheOuterZoneTurnsTheFrame) {
  BoxRig r;
  // 14 points from the corner (outside the 12-point handle), 10 from the right side.
  canvas::tool_event(*r.app, {K::Press, 190, 110}, kCmd);
  ASSERT_TRUE(r.app->type.box);
  EXPECT_EQ(r.app->type.box->kind, 4);
  canvas::tool_event(*r.app, {K::Drag, 140, 130}, kCmd);
  canvas::tool_event(*r.app, {K::Release, 140, 130}, kCmd);
  ASSERT_EQ(r.sent.size(), 1u);
  const auto m = r.transform();
  EXPECT_NEAR(m[0] * m[0] + m[1] * m[1], 1.0, 1e-9);  // a turn: no scale
  EXPECT_GT(std::abs(m[1]), 0.1);
  // 40 points out from every side: nothing.
  BoxRig far;
  canvas::tool_event(*far.app, {K::Press, 230, 150}, kCmd);
  EXPECT_FALSE(far.app->type.box);
}

TEST(TypeTransform, FlatAndHugeFramesAreNeverAdopted) {
  struct Case {
    const char* name;
    std::array<double, 2> to;
  };
  for (const Case& c : {Case{"flatter than 0.05", {180, 40.02}}, Case{"wider than 2^26 in area", {200000, 200000}}}) {
    SCOPED_TRACE(c.name);
    BoxRig r;
    r.drag({{180, 100}, {180, 70}, c.to}, kCmdShift);
    ASSERT_EQ(r.sent.size(), 1u);
    const auto m = r.transform();
    EXPECT_NEAR(m[3], 0.5, 1e-9);  // the last valid frame: 30 of 60 high
    EXPECT_NEAR(m[0], 1.0, 1e-9);
  }
  TextBoxDrag d;
  d.session.rect = {0, 0, 80, 60};
  d.start_quad = {Pt{0, 0}, Pt{80, 0}, Pt{80, 60}, Pt{0, 60}};
  d.session.quad = {Pt{0, 0}, Pt{80, 0}, Pt{80, 0.06}, Pt{0, 0.06}};
  EXPECT_TRUE(box_affine(d));
  d.session.quad = {Pt{0, 0}, Pt{80, 0}, Pt{80, 0.04}, Pt{0, 0.04}};
  EXPECT_FALSE(box_affine(d));
  d.session.quad = {Pt{0, 0}, Pt{8192, 0}, Pt{8192, 8192}, Pt{0, 8192}};
  EXPECT_TRUE(box_affine(d));  // exactly 2^26
  d.session.quad = {Pt{0, 0}, Pt{8193, 0}, Pt{8193, 8192}, Pt{0, 8192}};
  EXPECT_FALSE(box_affine(d));
}

TEST(TypeTransform, StaleDragsAndTheKeptPivot) {
  {
    BoxRig r;
    canvas::tool_event(*r.app, {K::Press, 120, 60}, kCmd);
    canvas::tool_event(*r.app, {K::Drag, 130, 60}, kCmd);
    ASSERT_TRUE(r.app->type.box);
    ++r.state().revision;  // an undo meanwhile
    cancel_stale(*r.app);
    EXPECT_FALSE(r.app->type.box);
    EXPECT_TRUE(r.app->type.session);
  }
  {
    BoxRig r;
    canvas::tool_event(*r.app, {K::Press, 140, 70}, kCmd);
    ASSERT_TRUE(r.app->type.box);
    r.app->session->add_document(Document::create("E", 10, 10, ColorMode::Rgb, SampleType::U8));
    r.app->session->active = 1;
    cancel_stale(*r.app);
    EXPECT_FALSE(r.app->type.box);
    EXPECT_FALSE(r.app->type.session);
  }
  BoxRig r;
  r.drag({{120, 60}, {130, 60}});
  ASSERT_EQ(r.sent.size(), 1u);
  ASSERT_TRUE(r.app->type.box_pivot);
  EXPECT_EQ(*r.app->type.box_pivot, (Pt{150, 70}));
  const auto f = frame(*r.app);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pivot, (Pt{150, 70}));
  commit(*r.app);
  EXPECT_FALSE(r.app->type.box_pivot);
}

// During a drag the canvas shows a copy with the new transform, made once per frame shape;
// the document itself is unchanged until the release.
TEST(TypeTransform, ThePreviewShowsTheDragAndLeavesTheDocument) {
  BoxRig r;
  canvas::tool_event(*r.app, {K::Press, 120, 60}, kCmd);
  EXPECT_FALSE(display_doc(*r.app, 0));  // nothing moved yet: the document itself
  canvas::tool_event(*r.app, {K::Drag, 130, 60}, kCmd);
  const auto shown = display_doc(*r.app, 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->key >> 57, 1u);
  EXPECT_EQ(shown->doc->layer(r.id)->content.get<LayerContent::Text>().transform.m[4], 110.0);
  EXPECT_EQ(r.transform()[4], 100.0);
  const auto again = display_doc(*r.app, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->doc, shown->doc);
  canvas::tool_event(*r.app, {K::Release, 130, 60}, kCmd);
  EXPECT_FALSE(display_doc(*r.app, 0));
  EXPECT_EQ(r.transform()[4], 110.0);
}

TEST(TypeTransform, ResizeCursorsBySector) {
  using C = ui::CursorIcon;
  EXPECT_EQ(resize_cursor(false, 1, 0), C::ResizeHorizontal);
  EXPECT_EQ(resize_cursor(false, -1, 0), C::ResizeHorizontal);
  EXPECT_EQ(resize_cursor(false, 1, 1), C::ResizeNwSe);
  EXPECT_EQ(resize_cursor(false, 0, 1), C::ResizeVertical);
  EXPECT_EQ(resize_cursor(false, -1, 1), C::ResizeNeSw);
  EXPECT_EQ(resize_cursor(true, 1, 1), C::ResizeNeSw);
}

// The hover cursor over the edited box: along a handle of the box without Command; with
// Command over the transform frame, along a corner's diagonal or an edge, the move cursor
// inside; nothing over the pivot or away from both. A mirrored view mirrors the diagonals.
TEST(TypeTransform, TheHoverCursorFollowsTheHandleUnderThePointer) {
  using C = ui::CursorIcon;
  BoxRig r;
  canvas::ViewXform view;
  view.screen = ui::Rect{{0.0f, 0.0f}, {640.0f, 480.0f}};
  view.center = {320.0f, 240.0f};
  canvas::ViewXform mirrored = view;
  mirrored.flip = true;
  struct Case {
    double x, y;
    bool command, flipped;
    std::optional<C> want;
  };
  for (const Case& c : {
           Case{180, 100, false, false, C::ResizeNwSe},      // bottom right corner
           Case{180, 40, false, false, C::ResizeNeSw},       // top right corner
           Case{140, 40, false, false, C::ResizeVertical},   // top middle
           Case{180, 70, false, false, C::ResizeHorizontal}, // right middle
           Case{180, 100, false, true, C::ResizeNeSw},
           Case{140, 70, false, false, std::nullopt},        // inside, no handle
           Case{300, 190, false, false, std::nullopt},
           Case{180, 100, true, false, C::ResizeNwSe},
           Case{100, 100, true, false, C::ResizeNeSw},
           Case{180, 70, true, false, C::ResizeVertical},    // along the right edge (a skew)
           Case{140, 40, true, false, C::ResizeHorizontal},  // along the top edge
           Case{120, 60, true, false, C::Move},
           Case{140, 70, true, false, std::nullopt},         // the pivot
           Case{300, 190, true, false, std::nullopt},
       })
    EXPECT_EQ(hover_cursor(*r.app, c.flipped ? mirrored : view, c.x, c.y, c.command), c.want)
        << c.x << "," << c.y << (c.command ? " with Command" : "") << (c.flipped ? " mirrored" : "");
  // Without a session there is no such cursor.
  commit(*r.app);
  EXPECT_EQ(hover_cursor(*r.app, view, 180, 100, false), std::nullopt);
}

}  // namespace
}  // namespace brevanto::interface::type_tool
