// The anchor-editing commands through dispatch: their six rows, each edit's geometry
// against a computation of its own in this file (de Casteljau evaluation of the cubic
// segments, handles worked out by hand), the answer's path form, the targets (the work
// path under its names, saved paths, a vector mask, a shape layer whose live shape turns
// into a free path and whose pixels follow the path), one undo step per edit with undo and
// redo, and every refusal leaving the session as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace path_edit_cmds_test {

using edit_checks::arr;
using edit_checks::obj;

// A corner whose handles lie on the anchor. A segment between two such knots is straight, which
// the bend and add commands treat differently from a curved one.
Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }
Knot curved(Point a, Point in, Point out, bool smooth) { return Knot{a, in, out, smooth}; }

// Subpath 0: open, a corner, a smooth knot and a corner with an in handle (two curved
// segments). Subpath 1: a closed straight triangle.
Path work_path() {
  // Many expected numbers below are worked out from these points. The smooth knot 1 has handle
  // offsets (-10, 10) and (12, -9), of length sqrt(200) and 15, and they aren't quite on one line,
  // so a test that finds them aligned after an edit shows the command's work.
  Path p;
  p.subpaths.push_back(Subpath{false,
                               {curved({10, 10}, {10, 10}, {20, 4}, false), curved({50, 20}, {40, 30}, {62, 11}, true),
                                curved({80, 60}, {70, 70}, {80, 60}, false)},
                               PathOp::Combine});
  p.subpaths.push_back(Subpath{true, {corner(20, 50), corner(40, 50), corner(30, 70)}, PathOp::Combine});
  return p;
}

// Knots run from (x0, y0) over (x1, y0) to (x1, y1) and (x0, y1), so knot 2 is the corner at (x1,
// y1); the layer test moves that one.
Path square_path(double x0, double y0, double x1, double y1) {
  Path p;
  p.subpaths.push_back(Subpath{true, {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)}, PathOp::Combine});
  return p;
}

// A 100 x 80 document with a background, the work path and a saved path "Outline".
Document path_doc() {
  Document d = Document::create("d", 100, 80, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, 100, 80}, {1, 1, 1, 1}));
  d.work_path = work_path();
  d.paths.push_back(NamedPath{"Outline", square_path(5, 5, 25, 25), nullptr});
  return d;
}

// An independent cubic: de Casteljau's construction.
Point casteljau(Point p0, Point p1, Point p2, Point p3, double t) {
  auto lerp = [t](Point a, Point b) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
  // Three levels of interpolation bring four points down to one. At t 0.5 the weights come out as
  // 1/8, 3/8, 3/8 and 1/8. The commands' results are checked against this, so it must not call the
  // engine's own curve code.
  const Point a = lerp(p0, p1), b = lerp(p1, p2), c = lerp(p2, p3), d = lerp(a, b), e = lerp(b, c);
  return lerp(d, e);
}
// The segment leaving knot k of subpath s (the next knot, or the first for a closed one).
Point on_segment(const Path& p, std::size_t s, std::size_t k, double t) {
  const auto& knots = p.subpaths[s].knots;
  const Knot& a = knots[k];
  // The remainder makes the last knot lead back to knot 0, which is right for a closed subpath
  // only. On an open one the caller must not ask for the segment after the last knot; the closed
  // flag isn't looked at.
  const Knot& b = knots[(k + 1) % knots.size()];
  return casteljau(a.anchor, a.out_ctrl, b.in_ctrl, b.anchor, t);
}

// Needs an active document that has a work path, as neither is checked. The session holds its
// document as a shared constant one, which an edit can replace, so fetch the reference again after
// each edit.
const Path& work_of(const Session& s) { return *s.active_state()->doc->work_path; }

using edit_checks::edited;
using edit_checks::refused;

TEST(PathEditCmds, RowsFollowTheDocumentPathRowsInOrder) {
  const std::string_view rows[][2] = {
      {"path.moveAnchors", "Drag Anchor Points"}, {"path.moveHandle", "Drag Direction Point"},
      {"path.bendSegment", "Drag Segment"},       {"path.convertPoint", "Convert Point"},
      {"path.addAnchor", "Add Anchor Point"},     {"path.deleteAnchor", "Delete Anchor Point"},
  };
  // They follow the document-path family's last row.
  const std::optional<std::size_t> drop = registry().position("layer.vectorMask.info");
  ASSERT_TRUE(drop);
  // One session without a document and one with, to see both answers of enabled: a reason as text
  // when the command is unavailable, an empty optional when it can run.
  Session none, open;
  open.add_document(path_doc());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::optional<std::size_t> at = registry().position(rows[i][0]);
    ASSERT_TRUE(at) << rows[i][0];
    // The rows must follow without a gap and in this order: path.moveAnchors comes directly after
    // layer.vectorMask.info and path.deleteAnchor six places after it. Inserting a row between
    // them fails here.
    EXPECT_EQ(*at, *drop + 1 + i) << rows[i][0];
    const CommandSpec& e = registry().specs[*at];
    EXPECT_EQ(e.label, rows[i][1]);
    EXPECT_TRUE(e.menu.empty());
    EXPECT_EQ(e.shortcut, std::nullopt);
    EXPECT_TRUE(e.recordable);
    EXPECT_EQ(e.enabled(none), "no document open");
    EXPECT_EQ(e.enabled(open), std::nullopt);
  }
}

// Knot 1 of subpath 0 is listed twice, the second time with an extra element that is ignored. It
// must still move once: to (54, 27.5), where a second move would bring it to (58, 35).
TEST(PathEditCmds, MoveAnchorsMovesEachListedAnchorOnceWithItsHandlesAndAnswersThePath) {
  Session s;
  s.add_document(path_doc());
  const json::Value got = edited(s, "path.moveAnchors",
                                 obj({{"anchors", arr({arr({0, 1}), arr({0, 1, 9}), arr({1, 2})})}, {"move", arr({4.0, 7.5})}}),
                                 "Drag Anchor Points");
  Path want = work_path();
  for (Knot* k : {&want.subpaths[0].knots[1], &want.subpaths[1].knots[2]})
    for (Point* q : {&k->anchor, &k->in_ctrl, &k->out_ctrl}) *q = Point{q->x + 4.0, q->y + 7.5};
  EXPECT_EQ(work_of(s), want);
  // The answer: the name as read and the path in its form, every knot with all its points.
  const json::Value* path = got.find("path");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(json::write_compact(*got.find("name")), R"("work")");
  const json::Value* sub1 = &(*path->find("subpaths")->if_array())[1];
  // Whole coordinates are written with a decimal point, as in 20.0. Only the third knot has moved,
  // from (30, 70) to (34, 77.5).
  EXPECT_EQ(json::write_compact(*sub1),
            R"({"closed":true,"knots":[{"anchor":[20.0,50.0],"in":[20.0,50.0],"out":[20.0,50.0],"smooth":false},)"
            R"({"anchor":[40.0,50.0],"in":[40.0,50.0],"out":[40.0,50.0],"smooth":false},)"
            R"({"anchor":[34.0,77.5],"in":[34.0,77.5],"out":[34.0,77.5],"smooth":false}],"op":"combine"})");
  EXPECT_EQ(json::write_compact(*path->find("fillRule")), R"("nonzero")");
  EXPECT_EQ(json::write_compact(*path->find("inverted")), "false");
  EXPECT_EQ(json::write_compact((*path->find("subpaths")->if_array())[0].find("knots")->if_array()->at(1)),
            R"({"anchor":[54.0,27.5],"in":[44.0,37.5],"out":[66.0,18.5],"smooth":true})");
  // One address that does not exist moves nothing.
  EXPECT_EQ(refused(s, "path.moveAnchors", obj({{"anchors", arr({arr({0, 0}), arr({1, 3})})}, {"move", arr({1, 1})}})),
            "invalid parameters for `path.moveAnchors`: no knot 3 in subpath 1");
}

// Dragging one handle of a smooth knot turns the other to the opposite direction at the length it
// had. With independent set, only the named handle moves and the knot stops being smooth.
TEST(PathEditCmds, MoveHandleKeepsASmoothKnotsOtherHandleOppositeUnlessIndependent) {
  Session s;
  s.add_document(path_doc());
  // Knot 0.1 is smooth: in (40, 30) lies sqrt(200) from the anchor (50, 20). The out handle
  // goes to (50, 0), straight up, so the in handle turns straight down at its own length.
  edited(s, "path.moveHandle", obj({{"subpath", 0}, {"knot", 1}, {"handle", "out"}, {"to", arr({50, 0})}}),
         "Drag Direction Point");
  const Knot& k = work_of(s).subpaths[0].knots[1];
  EXPECT_EQ(k.out_ctrl, (Point{50, 0}));
  EXPECT_NEAR(k.in_ctrl.x, 50.0, 1e-12);
  EXPECT_NEAR(k.in_ctrl.y, 20.0 + std::sqrt(200.0), 1e-12);
  EXPECT_TRUE(k.smooth);
  // Independent (the point as an object), and "independent" as a text counts as false.
  edited(s, "path.moveHandle",
         obj({{"subpath", 0}, {"knot", 1}, {"handle", "in"}, {"to", obj({{"x", 30}, {"y", 20}})}, {"independent", true}}),
         "Drag Direction Point");
  const Knot& k2 = work_of(s).subpaths[0].knots[1];
  EXPECT_EQ(k2.in_ctrl, (Point{30, 20}));
  EXPECT_EQ(k2.out_ctrl, (Point{50, 0}));
  EXPECT_FALSE(k2.smooth);
  Session t;
  t.add_document(path_doc());
  // The text "true" isn't taken as a boolean: the command is refused, so the knot is still as
  // built for the edit that follows.
  EXPECT_EQ(edit_checks::refused(t, "path.moveHandle",
                                 obj({{"subpath", 0}, {"knot", 1}, {"handle", "in"}, {"to", arr({50, 30})}, {"independent", "true"}})),
            "invalid parameters for `path.moveHandle`: `independent`: invalid type: string \"true\", expected a boolean");
  edited(t, "path.moveHandle", obj({{"subpath", 0}, {"knot", 1}, {"handle", "in"}, {"to", arr({50, 30})}}),
         "Drag Direction Point");
  EXPECT_TRUE(work_of(t).subpaths[0].knots[1].smooth);
  // The in handle now points straight down, so the out handle turns straight up at its old length,
  // hypot(12, 9) = 15, and ends at y 20 - 15 = 5.
  EXPECT_NEAR(work_of(t).subpaths[0].knots[1].out_ctrl.y, 20.0 - std::hypot(12.0, 9.0), 1e-12);
}

// On a curve the handles are adjusted so that the grabbed point follows the move while the anchors
// stay. On a straight segment the two anchors move with their handles, and t may be left out.
TEST(PathEditCmds, BendSegmentMovesTheGrabbedPointOfACurveAndBothAnchorsOfAStraightSegment) {
  struct Case {
    double t;
    double used_t;  // where the point moves by `move` (the grab clamped to 0.05..0.95)
  };
  // At t 0 and 1 the curve passes through its anchors whatever the handles are, so no handle
  // change could move the point there; the grab is taken at 0.05 or 0.95 instead.
  for (const Case c : {Case{0.3, 0.3}, Case{0.5, 0.5}, Case{0.0, 0.05}, Case{1.0, 0.95}}) {
    Session s;
    s.add_document(path_doc());
    const Path before = work_path();
    edited(s, "path.bendSegment", obj({{"subpath", 0}, {"knot", 0}, {"t", c.t}, {"move", arr({5, -3})}}), "Drag Segment");
    const Path& after = work_of(s);
    const Point p0 = on_segment(before, 0, 0, c.used_t), p1 = on_segment(after, 0, 0, c.used_t);
    EXPECT_NEAR(p1.x - p0.x, 5.0, 1e-9) << c.t;
    EXPECT_NEAR(p1.y - p0.y, -3.0, 1e-9) << c.t;
    // The ends stay; the smooth end keeps its handles opposite.
    EXPECT_EQ(after.subpaths[0].knots[0].anchor, before.subpaths[0].knots[0].anchor);
    const Knot& e = after.subpaths[0].knots[1];
    EXPECT_EQ(e.anchor, before.subpaths[0].knots[1].anchor);
    // The cross product of the two handle offsets is 0 when they lie on one line through the
    // anchor. In the starting path it is (-10)(-9) - (10)(12) = -30, so the bend must have brought
    // them into line.
    const double cross = (e.in_ctrl.x - e.anchor.x) * (e.out_ctrl.y - e.anchor.y) -
                         (e.in_ctrl.y - e.anchor.y) * (e.out_ctrl.x - e.anchor.x);
    EXPECT_NEAR(cross, 0.0, 1e-9);
    EXPECT_EQ(after.subpaths[1], before.subpaths[1]);
  }
  // The triangle's closing segment (knot 2 to knot 0) is straight: both anchors move.
  Session s;
  s.add_document(path_doc());
  edited(s, "path.bendSegment", obj({{"subpath", 1}, {"knot", 2}, {"move", arr({2, 1})}}), "Drag Segment");
  Path want = work_path();
  // (20, 50) and (30, 70) are each shifted by (2, 1); knot 1, which isn't on the segment, stays.
  want.subpaths[1].knots[0] = corner(22, 51);
  want.subpaths[1].knots[2] = corner(32, 71);
  EXPECT_EQ(work_of(s), want);
  EXPECT_EQ(refused(s, "path.bendSegment", obj({{"subpath", 0}, {"knot", 2}, {"move", arr({1, 1})}})),
            "invalid parameters for `path.bendSegment`: no segment leaves knot 2 of subpath 0");
}

// Without out both handles go back onto the anchor and the knot becomes a corner. With out, the in
// handle is its mirror image: from (20, 50), (26, 46) is an offset of (6, -4), so in lands at (14,
// 54) and the knot is smooth.
TEST(PathEditCmds, ConvertPointRetractsOrMirrorsTheHandles) {
  Session s;
  s.add_document(path_doc());
  edited(s, "path.convertPoint", obj({{"subpath", 0}, {"knot", 1}}), "Convert Point");
  EXPECT_EQ(work_of(s).subpaths[0].knots[1], corner(50, 20));
  edited(s, "path.convertPoint", obj({{"subpath", 1}, {"knot", 0}, {"out", arr({26, 46})}}), "Convert Point");
  EXPECT_EQ(work_of(s).subpaths[1].knots[0], curved({20, 50}, {14, 54}, {26, 46}, true));
}

TEST(PathEditCmds, AddAnchorSplitsTheSegmentWithoutChangingTheCurve) {
  for (const double t : {0.5, 0.25}) {
    Session s;
    s.add_document(path_doc());
    json::Object params{{"subpath", json::Value(0)}, {"knot", json::Value(0)}};
    // For 0.5 the parameter is left out, so that run checks the default as well.
    if (t != 0.5) params.emplace("t", json::Value(t));
    const json::Value got = edited(s, "path.addAnchor", json::Value(params), "Add Anchor Point");
    EXPECT_EQ(json::write_compact(*got.find("anchor")), R"({"knot":1,"subpath":0})");
    const Path before = work_path();
    const Path& after = work_of(s);
    ASSERT_EQ(after.subpaths[0].knots.size(), 4u);
    EXPECT_TRUE(after.subpaths[0].knots[1].smooth);
    // The two halves trace the original: [0, t] and [t, 1], resampled.
    for (int i = 0; i <= 20; ++i) {
      // u runs over each new segment by itself; on the old curve it stands for t * u in the first
      // half and t + (1 - t) * u in the second. With t 0.25 and u 0.5 these are 0.125 and 0.625.
      const double u = i / 20.0;
      const Point a = on_segment(before, 0, 0, t * u), b = on_segment(after, 0, 0, u);
      const Point c = on_segment(before, 0, 0, t + (1 - t) * u), d = on_segment(after, 0, 1, u);
      EXPECT_NEAR(a.x, b.x, 1e-9);
      EXPECT_NEAR(a.y, b.y, 1e-9);
      EXPECT_NEAR(c.x, d.x, 1e-9);
      EXPECT_NEAR(c.y, d.y, 1e-9);
    }
    EXPECT_EQ(after.subpaths[1], before.subpaths[1]);
  }
  // A straight segment gets a corner; the closing segment of the triangle an anchor at the end.
  Session s;
  s.add_document(path_doc());
  const json::Value got = edited(s, "path.addAnchor", obj({{"subpath", 1}, {"knot", 2}, {"t", 0.5}}), "Add Anchor Point");
  // The closing segment runs from (30, 70) to (20, 50), so its middle is (25, 60). The anchor is
  // appended as knot 3 rather than put before knot 0, which keeps the existing indices.
  EXPECT_EQ(json::write_compact(*got.find("anchor")), R"({"knot":3,"subpath":1})");
  EXPECT_EQ(work_of(s).subpaths[1].knots.back(), corner(25, 60));
  EXPECT_EQ(refused(s, "path.addAnchor", obj({{"subpath", 0}, {"knot", 2}})),
            "invalid parameters for `path.addAnchor`: no segment leaves knot 2 of subpath 0");
}

TEST(PathEditCmds, DeleteAnchorJoinsItsNeighboursOrRemovesALoneSubpath) {
  Session s;
  s.add_document(path_doc());
  const json::Value got = edited(s, "path.deleteAnchor", obj({{"subpath", 1}, {"knot", 1}}), "Delete Anchor Point");
  EXPECT_EQ(json::write_compact(*got.find("subpathRemoved")), "false");
  Path want = work_path();
  want.subpaths[1].knots.erase(want.subpaths[1].knots.begin() + 1);
  EXPECT_EQ(work_of(s), want);

  Document d = path_doc();
  // A subpath of one knot, next to two others. Deleting the knot takes the whole subpath away,
  // which leaves exactly the starting path.
  d.work_path->subpaths.push_back(Subpath{false, {corner(90, 5)}, PathOp::Combine});
  Session two;
  two.add_document(std::move(d));
  const json::Value gone = edited(two, "path.deleteAnchor", obj({{"subpath", 2}, {"knot", 0}}), "Delete Anchor Point");
  EXPECT_EQ(json::write_compact(*gone.find("subpathRemoved")), "true");
  EXPECT_EQ(work_of(two), work_path());

  Document one = path_doc();
  // Here the lone knot is all the path has, so the same request is refused rather than leaving a
  // path with no subpaths.
  one.work_path = Path{};
  one.work_path->subpaths.push_back(Subpath{false, {corner(1, 1)}, PathOp::Combine});
  Session lone;
  lone.add_document(std::move(one));
  EXPECT_EQ(refused(lone, "path.deleteAnchor", obj({{"subpath", 0}, {"knot", 0}})),
            "invalid parameters for `path.deleteAnchor`: can't delete the path's only anchor point; delete the path "
            "instead");
}

TEST(PathEditCmds, NamesReachTheWorkPathAndSavedPaths) {
  // The anchors list for the calls below, not an offset: knot 0 of subpath 0.
  const json::Value move = arr({arr({0, 0})});
  // Each of these reaches the work path. Work Path is matched with its capitals, as work path in
  // lower case is looked up among the saved paths further down and not found.
  for (const char* name : {"work", "WORK", "Work Path", ""}) {
    Session s;
    s.add_document(path_doc());
    const json::Value got = edited(s, "path.moveAnchors", obj({{"name", name}, {"anchors", move}, {"move", arr({1, 2})}}),
                                   "Drag Anchor Points");
    EXPECT_EQ(work_of(s).subpaths[0].knots[0].anchor, (Point{11, 12})) << name;
    // The answer gives back the name as it was sent, not a normalised one.
    EXPECT_EQ(*got.find("name"), json::Value(name));
  }
  Session s;
  s.add_document(path_doc());
  edited(s, "path.moveAnchors", obj({{"name", "Outline"}, {"anchors", move}, {"move", arr({1, 2})}}), "Drag Anchor Points");
  EXPECT_EQ(s.active_state()->doc->paths[0].path.subpaths[0].knots[0], corner(6, 7));
  EXPECT_EQ(work_of(s), work_path());
  EXPECT_EQ(refused(s, "path.moveAnchors", obj({{"name", "work path"}, {"anchors", move}, {"move", arr({1, 2})}})),
            R"(no path named "work path")");
  Document bare = path_doc();
  // Without a name the command means the work path, and a missing one is an error even though a
  // saved path exists.
  bare.work_path.reset();
  Session none;
  none.add_document(std::move(bare));
  EXPECT_EQ(refused(none, "path.moveAnchors", obj({{"anchors", move}, {"move", arr({1, 2})}})), "no work path");
}

TEST(PathEditCmds, TheLayerTargetEditsAVectorMaskOrAShapeLayersPath) {
  Document d = path_doc();
  Layer masked = layer_builders::pixels("Masked", Rect{0, 0, 10, 10});
  masked.vector_mask = VectorMask{square_path(0, 0, 10, 10)};
  masked.locks.all = true;  // a vector mask is edited whatever the layer's locks
  d.layers.push_back(std::move(masked));
  Layer shape = Layer::create("Shape", ShapeLayer{});
  ShapeLayer& content = *shape.content.get_if<LayerContent::Shape>();
  content.path = square_path(40, 20, 60, 40);
  content.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f}}};
  // A live rectangle at (40, 20), 20 by 20, the same area as the path above. It has to be set for
  // the later check that the edit drops it to mean anything.
  content.live = LiveShape(LiveShape::Rect{{40, 20, 20, 20}, {0, 0, 0, 0}});
  d.layers.push_back(std::move(shape));
  d.layers.push_back(layer_builders::pixels("Plain", Rect{0, 0, 10, 10}));
  Session s;
  s.add_document(std::move(d));
  const Document& doc0 = *s.active_state()->doc;
  const LayerId masked_id = edit_checks::id_of(doc0, "Masked"), shape_id = edit_checks::id_of(doc0, "Shape"),
                plain_id = edit_checks::id_of(doc0, "Plain");
  // Knot 2 of subpath 0, which is the (x1, y1) corner in both the mask and the shape.
  const json::Value move = arr({arr({0, 2})});

  // The vector mask of the layer named by id.
  const json::Value got = edited(
      s, "path.moveAnchors", obj({{"name", "layer"}, {"layer", masked_id.value}, {"anchors", move}, {"move", arr({3, 4})}}),
      "Drag Anchor Points");
  EXPECT_EQ(json::write_compact(*got.find("name")), R"("layer")");
  EXPECT_EQ(s.active_state()->doc->layer(masked_id)->vector_mask->path.subpaths[0].knots[2], corner(13, 14));

  // The shape layer (the active layer): its corner (60, 40) moves out to (70, 50), the
  // live rectangle is gone and its pixels follow.
  s.active_state()->active_layer = shape_id;
  edited(s, "path.moveAnchors", obj({{"name", "layer"}, {"anchors", move}, {"move", arr({10, 10})}}), "Drag Anchor Points");
  const ShapeLayer& edited_shape = *s.active_state()->doc->layer(shape_id)->content.get_if<LayerContent::Shape>();
  EXPECT_EQ(edited_shape.path.subpaths[0].knots[2], corner(70, 50));
  EXPECT_FALSE(edited_shape.live.has_value());
  ASSERT_TRUE(edited_shape.cache.has_value());
  // Inside the new corner's triangle beyond the old square, outside it, and the square.
  EXPECT_GT(edited_shape.cache->rgba(64, 42)[3], 0.99f);
  // The right edge now runs from (60, 20) to (70, 50). At y 30 it is at x 63.3, so 68 is outside;
  // at y 42 it is at 67.3, so 64 is inside.
  EXPECT_LT(edited_shape.cache->rgba(68, 30)[3], 0.01f);
  EXPECT_GT(edited_shape.cache->rgba(45, 25)[3], 0.99f);
  EXPECT_GT(edited_shape.cache->rgba(45, 25)[2], 0.99f);

  // Locked shapes are refused; a layer without either path, and one that isn't there too.
  s.active_state()->doc = [&] {
    // The session's document is constant, so the lock is set on a copy that then takes its place.
    Document copy = *s.active_state()->doc;
    copy.layer_mut(shape_id)->locks.pixels = true;
    return std::make_shared<const Document>(std::move(copy));
  }();
  const json::Value params = obj({{"name", "layer"}, {"anchors", move}, {"move", arr({1, 1})}});
  // A pixel lock is enough to refuse a shape edit, while the vector mask above was edited with
  // locks.all set.
  EXPECT_EQ(refused(s, "path.moveAnchors", params), "shape layer is locked");
  s.active_state()->active_layer = plain_id;
  EXPECT_EQ(refused(s, "path.moveAnchors", params), "active layer has no shape path or vector mask");
  EXPECT_EQ(refused(s, "path.moveAnchors",
                    obj({{"name", "layer"}, {"layer", 987654}, {"anchors", move}, {"move", arr({1, 1})}})),
            "no such layer 987654");
  s.active_state()->active_layer.reset();
  EXPECT_EQ(refused(s, "path.moveAnchors", params), "no active layer");
}

TEST(PathEditCmds, BadParametersAreRefusedInOrderAndChangeNothing) {
  struct Case {
    const char* id;
    const char* params;
    const char* error;  // after "invalid parameters for `id`: "
  };
  // Indices must be unsigned integers, so 1.0 and -1 are refused. Coordinates and offsets may
  // reach 1000000 in size, and 1000000.5 is refused. A t of 0 or 1 is allowed when bending but not
  // when adding an anchor, and there a null t is refused although a missing one means 0.5.
  const Case cases[] = {
      {"path.moveAnchors", R"({"move":[1,1]})", "`anchors` must list [subpath, knot] pairs"},
      {"path.moveAnchors", R"({"anchors":[],"move":[1,1]})", "`anchors` must list [subpath, knot] pairs"},
      {"path.moveAnchors", R"({"anchors":{"0":1},"move":[1,1]})", "`anchors` must list [subpath, knot] pairs"},
      {"path.moveAnchors", R"({"anchors":[[0]],"move":[1,1]})", "each anchor is [subpath, knot]"},
      {"path.moveAnchors", R"({"anchors":[[0,-1]],"move":[1,1]})", "each anchor is [subpath, knot]"},
      {"path.moveAnchors", R"({"anchors":[[0,1.0]],"move":[1,1]})", "each anchor is [subpath, knot]"},
      {"path.moveAnchors", R"({"anchors":[[0,1]]})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.moveAnchors", R"({"anchors":[[0,1]],"move":[1]})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.moveAnchors", R"({"anchors":[[0,1]],"move":["1",1]})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.moveAnchors", R"({"anchors":[[0,1]],"move":[1000000.5,0]})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.moveAnchors", R"({"anchors":[[0,1]],"move":[0,-1e308]})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.moveAnchors", R"({"anchors":[[7,1]],"move":[1,1]})", "no knot 1 in subpath 7"},
      {"path.moveHandle", R"({"subpath":0.0,"knot":1,"handle":"in","to":[1,1]})", "missing `subpath` index"},
      {"path.moveHandle", R"({"subpath":-1,"knot":1,"handle":"in","to":[1,1]})", "missing `subpath` index"},
      {"path.moveHandle", R"({"subpath":"0","knot":1,"handle":"in","to":[1,1]})", "missing `subpath` index"},
      {"path.moveHandle", R"({"subpath":0,"handle":"in","to":[1,1]})", "missing `knot` index"},
      {"path.moveHandle", R"({"subpath":0,"knot":1,"handle":"In","to":[1,1]})", "`handle` must be \"in\" or \"out\""},
      {"path.moveHandle", R"({"subpath":0,"knot":1,"to":[1,1]})", "`handle` must be \"in\" or \"out\""},
      {"path.moveHandle", R"({"subpath":0,"knot":1,"handle":"in"})", "missing `to`"},
      {"path.moveHandle", R"({"subpath":0,"knot":1,"handle":"in","to":null})",
       "`to` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.moveHandle", R"({"subpath":0,"knot":1,"handle":"in","to":[1,2000000]})",
       "`to` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.moveHandle", R"({"subpath":0,"knot":1,"handle":"in","to":{"x":1}})",
       "`to` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.moveHandle", R"({"subpath":0,"knot":9,"handle":"in","to":[1,1]})", "no knot 9 in subpath 0"},
      {"path.bendSegment", R"({"subpath":0,"knot":0,"t":1.5,"move":[1,1]})", "`t` must be between 0 and 1"},
      {"path.bendSegment", R"({"subpath":0,"knot":0,"t":"0.5","move":[1,1]})", "`t` must be between 0 and 1"},
      {"path.bendSegment", R"({"subpath":0,"knot":0,"t":-0.1,"move":[1,1]})", "`t` must be between 0 and 1"},
      {"path.bendSegment", R"({"subpath":0,"knot":0,"t":0.5})",
       "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000"},
      {"path.convertPoint", R"({"subpath":0,"knot":0,"out":[1e7,0]})",
       "`out` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.convertPoint", R"({"subpath":0,"knot":0,"out":"x"})",
       "`out` must be [x, y] with finite numbers of magnitude at most 1000000"},
      {"path.convertPoint", R"({"knot":0})", "missing `subpath` index"},
      {"path.addAnchor", R"({"subpath":0,"knot":0,"t":0})", "`t` must be strictly between 0 and 1"},
      {"path.addAnchor", R"({"subpath":0,"knot":0,"t":1})", "`t` must be strictly between 0 and 1"},
      {"path.addAnchor", R"({"subpath":0,"knot":0,"t":null})", "`t` must be strictly between 0 and 1"},
      {"path.addAnchor", R"({"subpath":5,"knot":0})", "no subpath 5"},
      {"path.deleteAnchor", R"({"subpath":0})", "missing `knot` index"},
      {"path.deleteAnchor", R"({"subpath":1,"knot":3})", "no knot 3 in subpath 1"},
      // The command's own parameters come before the target.
      {"path.deleteAnchor", R"({"name":"nowhere","subpath":1})", "missing `knot` index"},
  };
  // One session serves all the cases, so a refusal that changed something would carry over to the
  // later ones.
  Session s;
  s.add_document(path_doc());
  for (const Case& c : cases)
    EXPECT_EQ(refused(s, c.id, edit_checks::parsed(c.params)),
              "invalid parameters for `" + std::string(c.id) + "`: " + c.error)
        << c.id << " " << c.params;
  // Elements beyond the second are ignored.
  edited(s, "path.moveAnchors", edit_checks::parsed(R"({"anchors":[[0,0]],"move":[5,5,9]})"), "Drag Anchor Points");
  // (10, 10) plus (5, 5). A shift of this anchor left behind by one of the refused commands would
  // show here too.
  EXPECT_EQ(work_of(s).subpaths[0].knots[0].anchor, (Point{15, 15}));
}

// The parameters are well formed, so the refusal comes from the missing document alone, with its
// own wording instead of the invalid-parameters text.
TEST(PathEditCmds, WithoutADocumentTheCommandsAreUnavailable) {
  Session s;
  EXPECT_EQ(refused(s, "path.moveAnchors", edit_checks::parsed(R"({"anchors":[[0,0]],"move":[1,1]})")),
            "command `path.moveAnchors` is not available right now: no document open");
}

}  // namespace path_edit_cmds_test
}  // namespace brevanto
