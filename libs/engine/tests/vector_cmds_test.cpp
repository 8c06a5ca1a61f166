// The document-path commands through dispatch: their rows, the path reader's cases and
// its round trip with the answer form, "path.set" / "path.delete" / "path.rename" /
// "path.list" / "path.info" on the work path and saved paths (one undo step each, the
// clipping path following its path), every refusal leaving the session as it was, and
// Make Selection from Path against an even-odd point-in-polygon oracle at pixel centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace vector_cmds_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::parsed;

// Both control points sit on the anchor, so the segments between such knots are straight and the
// oracles below can treat the path as a plain polygon.
Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// Builds one subpath and leaves the fill rule and inversion at their defaults. Whole paths are
// compared with ==, so these defaults must match what the reader stores when those keys are
// absent.
Path polygon_path(std::initializer_list<Point> pts, bool closed = true) {
  Path p;
  Subpath sp{closed, {}, PathOp::Combine};
  for (Point q : pts) sp.knots.push_back(corner(q.x, q.y));
  p.subpaths.push_back(sp);
  return p;
}

// One opaque white layer covers the canvas. The pixel loops below index with `y * 60 + x` and stop
// at 60 and 40, so the default size cannot change without them.
Document plain_doc(std::uint32_t w = 60, std::uint32_t h = 40) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, static_cast<std::int32_t>(w),
                                                               static_cast<std::int32_t>(h)},
                                            {1, 1, 1, 1}));
  return d;
}

// The state holds its document through a pointer, and the fill test swaps that pointer. Call this
// again after an edit rather than keeping the reference, which may outlive the document it came
// from.
const Document& doc_of(const Session& s) { return *s.active_state()->doc; }

using edit_checks::edited;
using edit_checks::refused;

// Expected strings are compared byte for byte, so they need the writer's spacing-free form with an
// object's keys in alphabetical order, such as `name` before `path`.
std::string compact(const json::Value& v) { return json::write_compact(v); }

// Checks relative order rather than exact positions: another row may be added between two listed
// ones without breaking this test, but swapping two listed rows fails it.
TEST(VectorCmds, RowsComeAfterTheFloatingSelectionRowsAndBeforeTheAnchorRows) {
  struct RowCase {
    std::string_view id, label;
    bool recordable;
    std::optional<std::string_view> shortcut;
    // An empty value means the command is enabled; text is the exact reason it gives for being
    // disabled.
    std::optional<std::string_view> open_refusal = std::nullopt;  // with a document open
    std::string_view none_refusal = "no document open";
    bool in_menu = false;  // Layer > Vector Mask
  };
  // select.toWorkPath is the exception in both states: it asks for a selection first, so it
  // answers "no selection" even when no document is open.
  const RowCase rows[] = {{"path.list", "List Paths", false, std::nullopt},
                          {"path.info", "Path Info", false, std::nullopt},
                          {"path.set", "Set Path", true, std::nullopt},
                          {"path.delete", "Delete Path", true, std::nullopt},
                          {"path.transform", "Free Transform Path", true, std::nullopt},
                          {"path.clippingPath.set", "Clipping Path", true, std::nullopt},
                          {"path.clippingPath.clear", "Clear Clipping Path", true, std::nullopt},
                          {"path.rename", "Rename Path", true, std::nullopt},
                          {"path.toSelection", "Make Selection from Path", true, "Cmd+Enter"},
                          {"select.toWorkPath", "Make Work Path", true, std::nullopt, "no selection", "no selection"},
                          {"path.fill", "Fill Path", true, std::nullopt},
                          {"layer.vectorMask.add", "Add Vector Mask", true, std::nullopt, {}, "no document open", true},
                          {"layer.vectorMask.fromPath", "Vector Mask from Current Path", true, std::nullopt, {},
                           "no document open", true},
                          {"layer.vectorMask.edit", "Edit Vector Mask", true, std::nullopt},
                          {"layer.vectorMask.delete", "Delete Vector Mask", true, std::nullopt, {}, "no document open",
                           true},
                          {"layer.rasterize.vectorMask", "Rasterize Vector Mask", true, std::nullopt},
                          {"layer.vectorMask.revealAll", "Vector Mask: Reveal All", true, std::nullopt},
                          {"layer.vectorMask.hideAll", "Vector Mask: Hide All", true, std::nullopt},
                          {"layer.vectorMask.currentPath", "Vector Mask: Current Path", true, std::nullopt},
                          {"layer.vectorMask.enabled", "Enable Vector Mask", true, std::nullopt},
                          {"layer.vectorMask.linked", "Link Vector Mask", true, std::nullopt},
                          {"layer.vectorMask.info", "Vector Mask Info", false, std::nullopt}};
  const std::optional<std::size_t> drop = registry().position("select.drop");
  ASSERT_TRUE(drop);
  // The two sessions are the two states each row is tested in; `none` stays without a document.
  Session none, open;
  open.add_document(plain_doc());
  // The shape rows come first and the family's other rows lie between these (their order
  // is pinned in shape_cmds_test.cpp); these keep their order.
  EXPECT_EQ(registry().position("shape.create"), *drop + 1);
  // Starts at the position of shape.create, so even the first listed row must lie strictly after
  // it.
  std::size_t last = *drop + 1;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // A missing id gives an empty optional. The assert stops there, because the next lines
    // dereference it to index the specs.
    const std::optional<std::size_t> at = registry().position(rows[i].id);
    ASSERT_TRUE(at) << rows[i].id;
    EXPECT_GT(*at, last) << rows[i].id;
    last = *at;
    const CommandSpec& e = registry().specs[*at];
    EXPECT_EQ(e.label, rows[i].label);
    // A row in the menu has a two-step menu path, Layer and then Vector Mask; the others must have
    // an empty one.
    EXPECT_EQ(e.menu.size(), rows[i].in_menu ? 2u : 0u) << rows[i].id;
    EXPECT_EQ(e.recordable, rows[i].recordable) << rows[i].id;
    EXPECT_EQ(e.shortcut, rows[i].shortcut) << rows[i].id;
    // `enabled` returns the refusal, not a yes or no, so comparing with an empty optional checks
    // that the command can run.
    EXPECT_EQ(e.enabled(none), rows[i].none_refusal) << rows[i].id;
    EXPECT_EQ(e.enabled(open), rows[i].open_refusal) << rows[i].id;
  }
  // An empty optional compares less than a number, so this also fails if path.moveAnchors is not
  // registered.
  EXPECT_GT(registry().position("path.moveAnchors"), last);
  // Fill Path needs an active layer.
  Session bare;
  // This document has no layers at all, unlike plain_doc, whose single layer is why the table
  // expects Fill Path to be enabled.
  bare.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(registry().specs[*registry().position("path.fill")].enabled(bare), "no active layer");
}

// ---- The path reader ------------------------------------------------------------------

TEST(VectorCmds, ThePathReaderTakesTheFormsAndNamesTheFirstFault) {
  struct Case {
    const char* json;
    const char* want;  // the refusal, or "" for a path
  };
  // Positions in the messages count from zero, subpath first: `knot 0.1` is the second knot of the
  // first subpath. In the fourth case subpath 0 is valid with no knots, so the fault named is
  // subpath 1. An empty op string counts as an unknown op, not as an absent one.
  const Case cases[] = {
      {R"({"subpaths": []})", ""},
      {R"([])", "path needs `subpaths`"},
      {R"({"subpaths": 3})", "path needs `subpaths`"},
      {R"({"subpaths": [{"knots": []}, 5]})", "subpath 1 needs `knots`"},
      {R"({"subpaths": [{"closed": false}]})", "subpath 0 needs `knots`"},
      {R"({"subpaths": [{"knots": [[0, 0], [1]]}]})", "knot 0.1: expected [x, y]"},
      {R"({"subpaths": [{"knots": []}, {"knots": [{"in": [0, 0]}]}]})", "knot 1.0: missing anchor"},
      {R"({"subpaths": [{"knots": [7]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths": [{"knots": [], "op": "or"}]})", "subpath 0: unknown op `or`"},
      {R"({"subpaths": [{"knots": [], "op": ""}]})", "subpath 0: unknown op ``"},
  };
  // On a mismatch the literal "a path" stands in for the error text, so a case that parses when it
  // should be refused reports that instead of reading an error that does not exist.
  for (const Case& c : cases) {
    const auto got = vector_cmds::parse_path(parsed(c.json));
    if (*c.want == '\0')
      EXPECT_TRUE(got) << c.json;
    else
      EXPECT_EQ(got ? std::string("a path") : got.error(), c.want) << c.json;
  }

  // One input gathers what the reader tolerates: mixed case in op names, synonyms such as UNION
  // and minus, two spellings for control points, both knot forms, and values of the wrong type
  // that are passed over.
  const auto p = vector_cmds::parse_path(parsed(
      R"({"fill_rule": "evenodd", "inverted": true, "subpaths": [)"
      R"({"op": "UNION", "knots": [[10, 20, 99], {"anchor": {"x": 1, "y": 2}, "in": "bad", "inCtrl": [0, 0],)"
      R"( "out_ctrl": [5, 6], "smooth": true}]}, {"op": "minus", "closed": false, "knots": []}, {"op": 3, "knots": []}]})"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->fill_rule, FillRule::EvenOdd);
  EXPECT_TRUE(p->inverted);
  ASSERT_EQ(p->subpaths.size(), 3u);
  // No `closed` key was given, so closed is the default.
  EXPECT_TRUE(p->subpaths[0].closed);
  EXPECT_EQ(p->subpaths[0].op, PathOp::Combine);
  // The third number, 99, is ignored, and the short array form yields a corner knot with both
  // control points on the anchor.
  EXPECT_EQ(p->subpaths[0].knots[0], corner(10, 20));
  // The text under `in` is not a point, so the reader goes on to `inCtrl` and takes (0, 0). The
  // outgoing point comes from the `out_ctrl` spelling.
  EXPECT_EQ(p->subpaths[0].knots[1], (Knot{{1, 2}, {0, 0}, {5, 6}, true}));
  EXPECT_FALSE(p->subpaths[1].closed);
  EXPECT_EQ(p->subpaths[1].op, PathOp::Subtract);
  // An op that is not text falls back to Combine, whereas unknown text is refused in the cases
  // above.
  EXPECT_EQ(p->subpaths[2].op, PathOp::Combine);

  // Fill rule spellings: the camelCase key wins when present, even when it is no text.
  for (const auto& [text, rule] : std::vector<std::pair<const char*, FillRule>>{
           {R"({"subpaths": [], "fillRule": "Even-Odd"})", FillRule::EvenOdd},
           {R"({"subpaths": [], "fillRule": "even_odd"})", FillRule::EvenOdd},
           {R"({"subpaths": [], "fillRule": "winding"})", FillRule::NonZero},
           {R"({"subpaths": [], "fillRule": 1, "fill_rule": "evenodd"})", FillRule::NonZero}})
    EXPECT_EQ(vector_cmds::parse_path(parsed(text))->fill_rule, rule) << text;

  // The answer form reads back to the same path.
  EXPECT_EQ(vector_cmds::parse_path(vector_cmds::path_json(*p)), *p);
}

// ---- path.set, path.info, path.list ---------------------------------------------------

TEST(VectorCmds, SetPathMakesReplacesAndCombinesTheWorkPathAndSavedPaths) {
  Session s;
  s.add_document(plain_doc());
  // With no name the target is the work path. An empty subpath list still creates one, so "exists
  // but empty" and "no work path" are different states.
  json::Value got = edited(s, "path.set", obj({{"path", parsed(R"({"subpaths": []})")}}), "Work Path");
  EXPECT_EQ(compact(got), R"({"name":"work","path":{"fillRule":"nonzero","inverted":false,"subpaths":[]}})");
  ASSERT_TRUE(doc_of(s).work_path);

  const json::Value tri = vector_cmds::path_json(polygon_path({{10, 10}, {30, 10}, {20, 30}}));
  got = edited(s, "path.set", obj({{"name", "WORK"}, {"path", tri}}), "Work Path");
  // The work path's name is matched without regard to case, but the answer echoes the caller's
  // spelling.
  EXPECT_EQ(compact(*got.find("name")), R"("WORK")");
  EXPECT_EQ(*doc_of(s).work_path, polygon_path({{10, 10}, {30, 10}, {20, 30}}));

  // A saved path: made, then replaced in place, then extended with Subtract subpaths that
  // keep the first call's fill rule.
  Path first = polygon_path({{0, 0}, {5, 0}, {5, 5}});
  // Even-odd differs from the default rule, which makes it visible later whether a call kept or
  // replaced the stored rule.
  first.fill_rule = FillRule::EvenOdd;
  // "Other" is saved first so that "Outline" sits at index 1. Replacing it must then keep both its
  // position and the count of two.
  edited(s, "path.set", obj({{"name", "Other"}, {"path", tri}}), "Save Path");
  edited(s, "path.set", obj({{"name", "Outline"}, {"path", vector_cmds::path_json(first)}}), "Save Path");
  edited(s, "path.set", obj({{"name", "Outline"}, {"path", tri}}), "Save Path");
  ASSERT_EQ(doc_of(s).paths.size(), 2u);
  EXPECT_EQ(doc_of(s).paths[1].name, "Outline");
  EXPECT_EQ(doc_of(s).paths[1].path, polygon_path({{10, 10}, {30, 10}, {20, 30}}));
  // Puts the even-odd path back, because the replacement just checked left the default rule and
  // the next call must extend a path whose rule differs from the incoming one.
  edited(s, "path.set", obj({{"name", "Outline"}, {"path", vector_cmds::path_json(first)}}), "Save Path");
  Path square = polygon_path({{1, 1}, {2, 1}, {2, 2}});
  Path other_rule = square;
  other_rule.fill_rule = FillRule::NonZero;
  got = edited(s, "path.set",
               obj({{"name", "Outline"}, {"op", "subtract"}, {"path", vector_cmds::path_json(other_rule)}}),
               "Save Path");
  // The expected result is the stored path plus the new subpath. The call's op overwrites the
  // Combine the subpath arrived with, and the incoming non-zero rule is dropped in favour of the
  // stored even-odd.
  Path want = first;
  want.subpaths.push_back(square.subpaths[0]);
  want.subpaths.back().op = PathOp::Subtract;
  EXPECT_EQ(doc_of(s).paths[1].path, want);
  ASSERT_NE(got.find("path"), nullptr);
  // The answer carries the whole merged path, not just the part that was passed in.
  EXPECT_EQ(vector_cmds::parse_path(*got.find("path")), want);

  // With an op but no path to extend, the parsed path is stored as it stands.
  Path own = square;
  // Intersect differs from the call's `subtract`, so the check can tell a subpath that kept its
  // own op from one that was overwritten.
  own.subpaths[0].op = PathOp::Intersect;
  edited(s, "path.set", obj({{"name", "New"}, {"op", "subtract"}, {"path", vector_cmds::path_json(own)}}),
         "Save Path");
  EXPECT_EQ(doc_of(s).paths[2].path, own);

  // path.info reads what was stored; path.list counts it.
  EXPECT_EQ(compact(*edit_checks::run(s, "path.info", obj({{"name", "New"}}))->find("path")),
            compact(vector_cmds::path_json(own)));
  // Outline counts 3 + 3 = 6 knots over two subpaths after the extension, and the work path still
  // has the triangle's 3. Saved paths are listed in stored order, not by name.
  EXPECT_EQ(compact(*edit_checks::run(s, "path.list")),
            R"({"clippingPath":null,"layerPath":null,"paths":[{"knots":3,"name":"Other","subpaths":1},)"
            R"({"knots":6,"name":"Outline","subpaths":2},{"knots":3,"name":"New","subpaths":1}],)"
            R"("workPath":{"knots":3,"subpaths":1}})");
}

TEST(VectorCmds, RenameSavesTheWorkPathAndTheClippingPathFollowsItsPath) {
  Session s;
  Document d = plain_doc();
  // Two paths share the name A, at indexes 0 and 2, with the clipping path's target B between
  // them. Deleting by name must therefore remove more than the first match and keep the others in
  // order.
  d.work_path = polygon_path({{1, 1}, {9, 1}, {5, 9}});
  d.paths.push_back(NamedPath{"A", polygon_path({{0, 0}, {1, 0}, {1, 1}}), nullptr});
  d.paths.push_back(NamedPath{"B", polygon_path({{0, 0}, {2, 0}, {2, 2}}), nullptr});
  d.paths.push_back(NamedPath{"A", polygon_path({{0, 0}, {3, 0}, {3, 3}}), nullptr});
  d.clipping_path = ClippingPath{"B", 2.0f};
  s.add_document(std::move(d));

  // Without `name` the source is the work path. It is moved, not copied: the work path disappears
  // and the saved path is appended at index 3.
  EXPECT_EQ(compact(edited(s, "path.rename", obj({{"to", "Outline"}}), "Save Path")), R"({"name":"Outline"})");
  EXPECT_FALSE(doc_of(s).work_path);
  ASSERT_EQ(doc_of(s).paths.size(), 4u);
  EXPECT_EQ(doc_of(s).paths[3].name, "Outline");
  EXPECT_EQ(doc_of(s).paths[3].path, polygon_path({{1, 1}, {9, 1}, {5, 9}}));
  EXPECT_EQ(refused(s, "path.info", obj({})), "no work path");

  edited(s, "path.rename", obj({{"name", "B"}, {"to", "C"}}), "Rename Path");
  EXPECT_EQ(doc_of(s).paths[1].name, "C");
  // Only the name inside the clipping path changes; its flatness of 2.0 must survive the rename.
  EXPECT_EQ(doc_of(s).clipping_path, (ClippingPath{"C", 2.0f}));
  EXPECT_EQ(compact(*edit_checks::run(s, "path.list")->find("clippingPath")), R"({"flatness":2.0,"name":"C"})");

  // Both paths named A go; deleting the clipping path's path removes the clipping path.
  edited(s, "path.delete", obj({{"name", "A"}}), "Delete Path");
  // Four paths less the two named A leaves C and Outline, so C moves from index 1 to index 0.
  ASSERT_EQ(doc_of(s).paths.size(), 2u);
  EXPECT_EQ(doc_of(s).paths[0].name, "C");
  edited(s, "path.delete", obj({{"name", "C"}}), "Delete Path");
  EXPECT_FALSE(doc_of(s).clipping_path);
  EXPECT_EQ(doc_of(s).paths.size(), 1u);
}

// The cases run one after another on the same session, so each one relies on the refusals before
// it having changed nothing.
TEST(VectorCmds, RefusalsLeaveTheSessionAsItWas) {
  Session s;
  Document d = plain_doc();
  d.paths.push_back(NamedPath{"A", polygon_path({{0, 0}, {1, 0}, {1, 1}}), nullptr});
  d.paths.push_back(NamedPath{"B", polygon_path({{0, 0}, {2, 0}, {2, 2}}), nullptr});
  d.layers.push_back(layer_builders::pixels("Logo", Rect{0, 0, 4, 4}, {1, 0, 0, 1}));
  s.add_document(std::move(d));
  struct Case {
    std::string_view id;
    const char* params;
    std::string_view want;
  };
  // Saved names are case-sensitive, so `a` does not find A, while the work path's names match in
  // other cases too and are reserved as rename targets. Renaming A to itself counts as a clash.
  // The name `layer` asks for the active layer's own path, which no layer here has.
  const Case cases[] = {
      {"path.set", R"({})", "invalid parameters for `path.set`: missing `path`"},
      {"path.set", R"({"path": {"subpaths": [{"knots": [[1]]}]}})",
       "invalid parameters for `path.set`: knot 0.0: expected [x, y]"},
      {"path.set", R"({"path": 4})", "invalid parameters for `path.set`: path needs `subpaths`"},
      {"path.set", R"({"path": {"subpaths": []}, "op": "or"})", "invalid parameters for `path.set`: unknown op `or`"},
      {"path.rename", R"({"name": "A"})", "invalid parameters for `path.rename`: missing `to`"},
      {"path.rename", R"({"name": "A", "to": ""})", "invalid parameters for `path.rename`: missing `to`"},
      {"path.rename", R"({"name": "A", "to": 5})", "invalid parameters for `path.rename`: missing `to`"},
      {"path.rename", R"({"name": "A", "to": "work"})",
       "invalid parameters for `path.rename`: `to` cannot name the work path"},
      {"path.rename", R"({"name": "A", "to": "Work Path"})",
       "invalid parameters for `path.rename`: `to` cannot name the work path"},
      {"path.rename", R"({"name": "A", "to": "A"})", R"(a path named "A" already exists)"},
      {"path.rename", R"({"name": "A", "to": "B"})", R"(a path named "B" already exists)"},
      {"path.rename", R"({"name": "Z", "to": "Y"})", R"(no path named "Z")"},
      {"path.rename", R"({"to": "Y"})", "no work path"},
      {"path.delete", R"({})", "no work path"},
      {"path.delete", R"({"name": "a"})", R"(no path named "a")"},
      {"path.info", R"({"name": "layer"})", "active layer has no shape path or vector mask"},
      {"path.info", R"({"name": "Q"})", R"(no path named "Q")"},
      {"path.toSelection", R"({})", "no work path"},
      {"path.toSelection", R"({"name": "A", "feather": 1e9})",
       "invalid parameters for `path.toSelection`: feather must be a number in 0..1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, c.id, parsed(c.params)), c.want) << c.id << " " << c.params;
}

// ---- path.toSelection -----------------------------------------------------------------

// Even-odd point-in-polygon (crossing count) of one closed polygon.
bool inside(const std::vector<Point>& poly, double x, double y) {
  // Counts the edges crossed by a ray going right from the point, flipping the answer at each one.
  // For the hole below and the point (20, 14), only the edge at x = 24 lies to the right, so one
  // flip gives inside.
  bool in = false;
  // `j` trails `i` and starts at the last vertex, so the closing edge is included without
  // repeating the first point.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    // The edge must have one end above `y` and the other not, which also rules out horizontal
    // edges and so a division by zero. The strict and non-strict sides make a vertex shared by two
    // edges count consistently.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// Coverage of pixel (x, y) over a set of polygons under even-odd, 16 x 16 samples.
double sampled(const std::vector<std::vector<Point>>& polys, int x, int y) {
  int hits = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      // XOR over the polygons is the even-odd rule for the set: a sample inside both the triangle
      // and its hole flips twice and ends up outside.
      bool in = false;
      for (const auto& p : polys) in ^= inside(p, x + (i + 0.5) / 16.0, y + (j + 0.5) / 16.0);
      hits += in ? 1 : 0;
    }
  return hits / 256.0;
}

// The distance from (x, y) to the nearest polygon edge.
double edge_distance(const std::vector<std::vector<Point>>& polys, double x, double y) {
  double best = 1e300;
  for (const auto& p : polys)
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      // The edge runs from vertex j to vertex i. Its squared length is the divisor below, so
      // consecutive vertices must not coincide.
      const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y;
      // `t` is where the point projects onto the edge, 0 at one end and 1 at the other. Clamping
      // keeps it on the segment, so beyond an end the distance is to the vertex itself.
      const double t = std::clamp(((x - p[j].x) * dx + (y - p[j].y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      best = std::min(best, std::hypot(x - p[j].x - t * dx, y - p[j].y - t * dy));
    }
  return best;
}

std::vector<std::uint8_t> selection_bytes(const Document& d) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  // No selection is returned as a full-size run of zeros, so callers can index it the same way as
  // a real mask.
  if (!d.selection) return std::vector<std::uint8_t>(std::size_t(d.width) * d.height, 0);
  return d.selection->to_interleaved(canvas);
}

TEST(VectorCmds, MakeSelectionFromPathCoversTheInsideUnderTheFillRule) {
  // A triangle with a square hole under even-odd; the square's own winding matches the
  // triangle's, so the hole shows only through the fill rule.
  const std::vector<Point> tri{{4.3, 3.7}, {52.6, 8.2}, {20.1, 36.4}};
  const std::vector<Point> hole{{16, 10}, {24, 10}, {24, 18}, {16, 18}};
  Path path = polygon_path({tri[0], tri[1], tri[2]});
  path.subpaths.push_back(polygon_path({hole[0], hole[1], hole[2], hole[3]}).subpaths[0]);
  // The second outline uses Join where polygon_path gives Combine; the oracle expects both
  // outlines to be counted together under the path's rule.
  path.subpaths[1].op = PathOp::Join;
  path.fill_rule = FillRule::EvenOdd;
  Session s;
  Document d = plain_doc();
  d.work_path = path;
  s.add_document(std::move(d));

  // Hard edges: a pixel is selected exactly when its centre is inside (away from ties).
  EXPECT_EQ(compact(edited(s, "path.toSelection", obj({{"antiAlias", false}}), "Make Selection")),
            R"({"selected":true})");
  const std::vector<std::vector<Point>> polys{tri, hole};
  std::vector<std::uint8_t> got = selection_bytes(doc_of(s));
  // Counts the pixels really compared. Of 2400, more than 2000 must remain after skipping those
  // near the threshold, or the loop would prove little.
  int checked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const double c = sampled(polys, x, y);
      // Skips coverage between 0.4 and 0.6, where the sampled area and a test of the pixel's
      // centre can disagree.
      if (std::fabs(c - 0.5) < 0.1) continue;  // coverage near the threshold: either side
      EXPECT_EQ(got[y * 60 + x], c > 0.5 ? 255 : 0) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 2000);

  // Anti-aliased: whole pixels are exact, edge pixels follow the sampled area.
  edited(s, "path.toSelection", obj({}), "Make Selection");
  got = selection_bytes(doc_of(s));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      // Half a pixel's diagonal is about 0.707, hence the limit of 0.71. Nearer pixels are allowed
      // 0.07, about 18 of 255 levels, since 256 samples only approximate the area.
      const double c = sampled(polys, x, y);
      // A pixel no edge reaches (its centre farther than half its diagonal from every
      // edge) is wholly in or out: exactly selected or not.
      if (edge_distance(polys, x + 0.5, y + 0.5) > 0.71)
        EXPECT_EQ(got[y * 60 + x], c > 0.5 ? 255 : 0) << x << "," << y;
      else
        EXPECT_NEAR(got[y * 60 + x] / 255.0, c, 0.07) << x << "," << y;
    }
  EXPECT_EQ(got[14 * 60 + 20], 0);  // the hole

  // Modes: subtract of the same path leaves nothing; only lower-case names combine.
  EXPECT_EQ(compact(edited(s, "path.toSelection", obj({{"mode", "subtract"}}), "Make Selection")),
            R"({"selected":false})");
  // A subtraction that leaves nothing removes the selection altogether instead of storing an
  // all-zero mask.
  EXPECT_FALSE(doc_of(s).selection);
  // The 2 x 2 square lies in the corner, outside the triangle, so separate pixels show whether
  // each shape is selected.
  edited(s, "path.set", obj({{"name", "Dot"}, {"path", vector_cmds::path_json(polygon_path({{0, 0}, {2, 0}, {2, 2}, {0, 2}}))}}),
         "Save Path");
  // Selects the triangle again after the subtraction, so there is something for the next call to
  // replace or keep.
  edited(s, "path.toSelection", obj({}), "Make Selection");
  edited(s, "path.toSelection", obj({{"name", "Dot"}, {"mode", "Add"}}), "Make Selection");
  got = selection_bytes(doc_of(s));
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[20 * 60 + 20], 0);  // replaced: the triangle is gone
  // With no name this adds the work path to the Dot selection, so both probe pixels must now be
  // set. Pixel (20, 20) is inside the triangle and just below the hole, which ends at y = 18.
  edited(s, "path.toSelection", obj({{"mode", "add"}}), "Make Selection");
  got = selection_bytes(doc_of(s));
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[20 * 60 + 20], 255);

  // Feathering softens the edge of a hard square: the centre stays selected, the
  // outside near the edge is partly selected.
  edited(s, "path.toSelection", obj({{"name", "Dot"}, {"feather", 2}}), "Make Selection");
  got = selection_bytes(doc_of(s));
  // Pixel (3, 0) has its centre at x = 3.5, 1.5 pixels beyond the square's right edge at x = 2, so
  // it would be 0 without the feather.
  EXPECT_GT(got[3], 0);
  EXPECT_LT(got[3], 255);
}

// ---- path.fill ------------------------------------------------------------------------

// The red channel (0..255) of the active layer's pixel (x, y).
std::vector<std::uint8_t> layer_bytes(const Session& s) {
  // Reads the first layer whichever one is active, as four bytes per pixel, and returns nothing if
  // it has no surface.
  const Layer& l = s.active_state()->doc->layers.at(0);
  if (l.surface() == nullptr) return {};
  return l.surface()->to_interleaved(Rect{0, 0, 60, 40});
}
int red_at(const Session& s, int x, int y) {
  const std::vector<std::uint8_t> b = layer_bytes(s);
  // Returns -1, which no byte can equal, when the layer's data is not the expected 9600 bytes, so
  // a missing surface fails the comparison rather than reading out of range.
  return b.size() == 60 * 40 * 4 ? b[(std::size_t(y) * 60 + x) * 4] : -1;
}

TEST(VectorCmds, FillPathPaintsTheInsideIntoThePixelLayer) {
  const std::vector<Point> tri{{4.3, 3.7}, {52.6, 8.2}, {20.1, 36.4}};
  Session s;
  Document d = plain_doc();
  d.work_path = polygon_path({tri[0], tri[1], tri[2]});
  d.paths.push_back(NamedPath{"Square", polygon_path({{10, 10}, {20, 10}, {20, 20}, {10, 20}}), nullptr});
  s.add_document(std::move(d));
  // path.fill without a `layer` parameter works on the active layer, so the test fixes that to the
  // layer red_at reads.
  s.active_state()->active_layer = doc_of(s).layers.at(0).id;
  // Kept as the baseline for checking that pixels outside a fill do not change.
  const std::vector<std::uint8_t> white = layer_bytes(s);
  ASSERT_EQ(white.size(), 60u * 40 * 4);

  // Black over white: each pixel keeps 1 - coverage of white, against the sampled area.
  EXPECT_EQ(compact(edited(s, "path.fill", obj({}), "Fill Path")), "null");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const double c = sampled({tri}, x, y);
      if (edge_distance({tri}, x + 0.5, y + 0.5) > 0.71)
        EXPECT_EQ(red_at(s, x, y), c > 0.5 ? 0 : 255) << x << "," << y;
      else
        EXPECT_NEAR(red_at(s, x, y) / 255.0, 1.0 - c, 0.07) << x << "," << y;
    }
  // Goes back to white so that the next fill's expected values do not depend on this one.
  ASSERT_TRUE(s.undo());

  // A colour at half alpha, an opacity beyond 100 and an unknown mode: blue laid on at
  // half strength with Normal; pixels outside the square untouched.
  edited(s, "path.fill",
         obj({{"name", "Square"}, {"color", arr({0, 0, 1, 0.5})}, {"opacity", 250}, {"mode", "nonsense"}}),
         "Fill Path");
  std::vector<std::uint8_t> got = layer_bytes(s);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const std::size_t i = (std::size_t(y) * 60 + x) * 4;
      // The square's edges lie on whole pixels, so its pixels are fully covered and the rest not
      // at all; there is no edge tolerance to allow for.
      if (x >= 10 && x < 20 && y >= 10 && y < 20) {
        // Red goes from 255 halfway to 0, which is 127.5, so 127 to 129 passes. Blue is at full
        // strength in both colours and stays at 255.
        EXPECT_NEAR(got[i], 128, 1) << x << "," << y;
        EXPECT_EQ(got[i + 2], 255);
      } else {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i + k], white[i + k]) << x << "," << y;
      }
    }
  ASSERT_TRUE(s.undo());

  // Inside a selection only.
  Surface sel = selection::empty_selection();
  // The mask covers columns 0 to 14 and needs 15 * 40 values, one per pixel. It cuts through the
  // square, which spans columns 10 to 19.
  sel.write_region(Rect{0, 0, 15, 40}, std::vector<float>(15 * 40, 1.0f));
  // The state's document is const, so the selection is set on a copy and the pointer replaced.
  // This bypasses the commands and so adds no undo step.
  s.active_state()->doc = std::make_shared<const Document>([&] {
    Document copy = doc_of(s);
    copy.selection = sel;
    return copy;
  }());
  edited(s, "path.fill", obj({{"name", "Square"}, {"antiAlias", false}}), "Fill Path");
  // Column 12 is in both the square and the selection; column 17 is in the square alone and must
  // stay white.
  EXPECT_EQ(red_at(s, 12, 12), 0);
  EXPECT_EQ(red_at(s, 17, 12), 255);
}

TEST(VectorCmds, FillPathRefusesLockedAndNonPixelLayers) {
  Session s;
  Document d = plain_doc();
  d.work_path = polygon_path({{10, 10}, {20, 10}, {20, 20}});
  d.layers.back().locks.pixels = true;
  d.layers.push_back(layer_builders::group("Set", {}));
  d.layers.push_back(layer_builders::pixels("Top", Rect{0, 0, 60, 40}, {1, 1, 1, 1}));
  d.layers.back().locks.transparency = true;
  s.add_document(std::move(d));
  // `d` has been moved from by now, so the ids are read from the session's document.
  const LayerId background = doc_of(s).layers[0].id, group = doc_of(s).layers[1].id;
  EXPECT_EQ(refused(s, "path.fill", obj({{"layer", json::Value(background.value)}})),
            R"(Could not complete your request because the layer "Background" is locked)");
  EXPECT_EQ(refused(s, "path.fill", obj({{"layer", json::Value(group.value)}})), "Fill Path needs a pixel layer");
  EXPECT_EQ(refused(s, "path.fill", obj({{"layer", 999999}})), "no such layer 999999");
  EXPECT_EQ(refused(s, "path.fill", obj({{"name", "none"}})), R"(no path named "none")");
  // Both parameters are bad here, and the feather refusal wins: parameters are checked before the
  // path is looked up.
  EXPECT_EQ(refused(s, "path.fill", obj({{"feather", 1e9}, {"name", "none"}})),
            "invalid parameters for `path.fill`: feather must be a number in 0..1000");
}

// Without a work path, a work-path name reads the active layer's own path.
TEST(VectorCmds, AWorkPathNameFallsBackToTheActiveLayersVectorMask) {
  Session s;
  Document d = plain_doc();
  // The document has no work path, and the mask's four knots are what the commands should find
  // instead.
  d.layers.back().vector_mask = VectorMask{polygon_path({{0, 0}, {10, 0}, {10, 10}, {0, 10}})};
  s.add_document(std::move(d));
  s.active_state()->active_layer = doc_of(s).layers.back().id;
  auto r = edit_checks::run(s, "path.info", obj({}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(vector_cmds::parse_path(*r->find("path")), polygon_path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // The id is spliced in from the document rather than written out, and the reported name is the
  // layer's name followed by "Vector Mask".
  EXPECT_EQ(compact(*edit_checks::run(s, "path.list")->find("layerPath")),
            R"({"kind":"vectorMask","knots":4,"layer":)" + std::to_string(doc_of(s).layers.back().id.value) +
                R"(,"name":"Background Vector Mask"})");
  // path.delete does not fall back.
  EXPECT_EQ(refused(s, "path.delete", obj({})), "no work path");
}

}  // namespace vector_cmds_test
}  // namespace brevanto
