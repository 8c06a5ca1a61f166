// Painting symmetry: the preset command's reading and description, axes taken from paths
// (piece counts, limits, lookups), the reflection against its own arithmetic, the commands'
// refusals keeping the symmetry there was and never touching the document or its history,
// and mirrored strokes of "paint.stroke" and "paint.pencil" against strokes painted
// separately at the mirrored points (an independent oracle: the union is the per-pixel
// maximum of their coverage).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace symmetry_cmds_test {

using edit_checks::parsed;
using vector::Knot;
using vector::Path;
using vector::PathOp;
using vector::Subpath;

Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

Session& with_doc(Session& s, std::uint32_t w = 1000, std::uint32_t h = 600) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", layer_builders::kRgba8));
  s.add_document(std::move(d));
  s.active_state()->active_layer = s.active_state()->doc->layers[0].id;
  return s;
}

std::string run_text(Session& s, std::string_view id, std::string_view params) {
  auto r = edit_checks::run(s, id, parsed(params));
  return r ? json::write_compact(*r) : r.error();
}

std::string described(const Session& s) {
  const DocState* st = s.active_state();
  return st->symmetry ? json::write_compact(st->symmetry->inspect()) : "none";
}

constexpr std::string_view kBadPreset = "symmetry requires a valid mode, a finite [x,y] centre and a finite rotation";

TEST(PaintingSymmetry, PresetsAreReadDescribedAndKeptAcrossRefusals) {
  Session s;
  with_doc(s);
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  const struct {
    const char* params;
    std::string_view answer;
  } cases[] = {
      {R"({"mode":"dual"})", R"({"center":[500.0,300.0],"mode":"dual","rotation":0.0})"},
      {R"({"mode":"vertical","center":[10,20.5],"rotation":-90})", R"({"center":[10.0,20.5],"mode":"vertical","rotation":270.0})"},
      {R"({"mode":"diagonal","rotation":720})", R"({"center":[500.0,300.0],"mode":"diagonal","rotation":0.0})"},
      {R"({"mode":"horizontal","rotation":-720})", R"({"center":[500.0,300.0],"mode":"horizontal","rotation":0.0})"},
      {R"({"mode":"Vertical"})", kBadPreset},
      {R"({})", kBadPreset},
      {R"({"mode":"dual","center":[1,2,3]})", kBadPreset},
      {R"({"mode":"dual","center":[1e7,0]})", kBadPreset},
      {R"({"mode":"dual","center":["1",0]})", kBadPreset},
      {R"({"mode":"dual","rotation":"90"})", kBadPreset},
  };
  std::string last = "none";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(run_text(s, "paint.setSymmetry", c.params), c.answer);
    // A refusal keeps what there was; an answer is the new description.
    if (c.answer != kBadPreset) last = std::string(c.answer);
    EXPECT_EQ(described(s), last);
  }
  EXPECT_EQ(run_text(s, "paint.symmetryDisable", "{}"), R"({"enabled":false})");
  EXPECT_EQ(described(s), "none");
  // Not enabled without a symmetry (nor without a document), though it answers when run.
  EXPECT_EQ(run_text(s, "paint.symmetryDisable", "{}"),
            "command `paint.symmetryDisable` is not available right now: no active painting symmetry");
  EXPECT_EQ(json::write_compact(*find("paint.symmetryDisable")->run(s, json::Value(json::Object{}))),
            R"({"enabled":false})");
  Session none;
  for (const char* id : {"paint.setSymmetry", "paint.symmetryFromPath"})
    EXPECT_EQ(run_text(none, id, "{}"), "command `" + std::string(id) + "` is not available right now: no document open");
  EXPECT_EQ(run_text(none, "paint.symmetryDisable", "{}"),
            "command `paint.symmetryDisable` is not available right now: no active painting symmetry");
  // The document and its history never change.
  edit_checks::expect_unchanged(s, before);
}

// An open path of `n` + 1 knots along a zigzag: n straight segments.
Subpath zigzag(int n) {
  Subpath sp{false, {}, PathOp::Combine};
  for (int i = 0; i <= n; ++i) sp.knots.push_back(corner(i, i % 2));
  return sp;
}

TEST(PaintingSymmetry, AxesFromPaths) {
  const Subpath curved{true, {Knot{{0, 0}, {0, -5}, {0, 5}, true}, Knot{{10, 0}, {10, 5}, {10, -5}, true}}, PathOp::Combine};
  const Subpath same_point{false, {corner(3, 3), corner(3, 3)}, PathOp::Combine};
  const Subpath far{false, {corner(0, 0), corner(2e6, 0)}, PathOp::Combine};
  const struct {
    const char* name;
    std::function<void(Document&)> setup;
    std::string answer;
  } cases[] = {
      {R"({})", [](Document& d) { d.work_path = Path{{zigzag(1)}}; }, R"({"enabled":true,"segments":1,"source":"work"})"},
      {R"({"name":"work"})", [&](Document& d) { d.work_path = Path{{curved}}; }, R"({"enabled":true,"segments":24,"source":"work"})"},
      {R"({"name":"Z"})", [](Document& d) { d.paths.push_back(NamedPath{"Z", Path{{zigzag(1024)}}, nullptr}); },
       R"({"enabled":true,"segments":1024,"source":"Z"})"},
      {R"({"name":"Z"})", [](Document& d) { d.paths.push_back(NamedPath{"Z", Path{{zigzag(1025)}}, nullptr}); },
       "symmetry path is too complex"},
      {R"({})", [&](Document& d) { d.work_path = Path{{same_point}}; }, "symmetry path needs at least one nonzero segment"},
      {R"({})", [](Document& d) { d.work_path = Path{}; }, "symmetry path needs at least one nonzero segment"},
      {R"({})", [&](Document& d) { d.work_path = Path{{far}}; },
       "symmetry path coordinates must be finite and within canvas limits"},
      {R"({})", nullptr, "no work path"},
      {R"({"name":"Work Path"})", [](Document& d) { d.work_path = Path{{zigzag(1)}}; }, "no path named `Work Path`"},
      {R"({"name":"layer"})", nullptr, "active layer has no vector path"},
      {R"({"name":"layer"})", [&](Document& d) { d.layers[0].vector_mask = VectorMask{Path{{curved, zigzag(2)}}}; },
       R"({"enabled":true,"segments":26,"source":"layer"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Session s;
    with_doc(s);
    if (c.setup) {
      Document d = *s.active_state()->doc;
      c.setup(d);
      s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    }
    s.active_state()->symmetry.emplace(PaintingSymmetry{paint::symmetry::PresetSymmetry{}});
    const std::string before = described(s);
    const std::string answer = run_text(s, "paint.symmetryFromPath", c.name);
    EXPECT_EQ(answer, c.answer);
    if (answer.starts_with("{")) {
      EXPECT_NE(described(s).find(R"("mode":"path")"), std::string::npos);
    } else {
      EXPECT_EQ(described(s), before);
    }
  }
  // The axis is a copy: deleting the work path leaves it in force.
  Session s;
  with_doc(s);
  Document d = *s.active_state()->doc;
  d.work_path = Path{{zigzag(3)}};
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  ASSERT_EQ(run_text(s, "paint.symmetryFromPath", "{}"), R"({"enabled":true,"segments":3,"source":"work"})");
  ASSERT_TRUE(edit_checks::run(s, "path.delete", parsed("{}")));
  EXPECT_EQ(described(s), R"({"mode":"path","segments":3,"source":"work"})");
}

TEST(PaintingSymmetry, AxisReflection) {
  auto axis = SymmetryAxis::from_path("a", std::vector<Subpath>{Subpath{false, {corner(100, 0), corner(100, 500)}, PathOp::Combine}});
  ASSERT_TRUE(axis);
  paint::StrokePoint p{.x = 80, .y = 250, .pressure = 0.3f, .tilt_x = 0.25f, .tilt_y = -0.5f, .rotation = 7, .time = 12, .wheel = 0.5f};
  paint::StrokePoint want = p;
  want.x = 120;
  EXPECT_EQ(axis->reflect(p), want);
  p.x = 100;
  EXPECT_EQ(axis->reflect(p), p) << "on the axis";
  // Beyond the end of the nearest segment: mirrored across the segment's extended line.
  auto bent = SymmetryAxis::from_path("b", std::vector<Subpath>{Subpath{false, {corner(0, 0), corner(10, 0), corner(10, -30)}, PathOp::Combine}});
  ASSERT_TRUE(bent);
  const paint::StrokePoint q = bent->reflect(paint::StrokePoint{.x = -20, .y = 5});
  EXPECT_EQ(q.x, -20);
  EXPECT_EQ(q.y, -5);
  // On equal distances the earlier segment wins: (5, 5) lies 5 from both pieces of the
  // corner (0, 0)-(10, 0)-(10, 10), and the first mirrors it to (5, -5).
  auto corner_axis = SymmetryAxis::from_path("c", std::vector<Subpath>{Subpath{false, {corner(0, 0), corner(10, 0), corner(10, 10)}, PathOp::Combine}});
  ASSERT_TRUE(corner_axis);
  const paint::StrokePoint t = corner_axis->reflect(paint::StrokePoint{.x = 5, .y = 5});
  EXPECT_EQ(t.x, 5);
  EXPECT_EQ(t.y, -5);
}

// A mirrored stroke equals, alpha for alpha, the per-pixel maximum of the stroke and its
// mirror image painted separately on fresh documents with the same brush and seed: for a
// diagonal path axis (x, y) mirrors to (y, x), for a vertical preset at x = 30 to (60 - x, y).
TEST(PaintingSymmetry, MirroredStrokesAreTheUnionOfTheStrokesPaintedApart) {
  const std::vector<std::array<double, 2>> points = {{10, 30}, {25, 12}, {48, 20}, {52, 44}};
  const struct {
    const char* command;
    bool diagonal;
  } cases[] = {{"paint.stroke", true}, {"paint.pencil", false}, {"paint.stroke", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.diagonal ? " diagonal path" : " vertical preset"));
    auto mirror = [&](std::array<double, 2> p) {
      return c.diagonal ? std::array<double, 2>{p[1], p[0]} : std::array<double, 2>{60 - p[0], p[1]};
    };
    auto stroke = [&](const std::vector<std::array<double, 2>>& pts) {
      json::Array list;
      for (const auto& p : pts) list.push_back(json::Array{json::Value(p[0]), json::Value(p[1])});
      json::Value params = parsed(R"({"size":7,"hardness":0.4,"opacity":0.7,"seed":5})");
      params.if_object()->insert_or_assign("points", json::Value(list));
      return params;
    };
    auto alpha = [](const Session& s) {
      std::vector<float> a;
      const Surface& px = *s.active_state()->doc->layers[0].content.get_if<LayerContent::Raster>();
      for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 64; ++x) a.push_back(px.rgba(x, y)[3]);
      return a;
    };
    Session s;
    with_doc(s, 64, 64);
    if (c.diagonal) {
      Document d = *s.active_state()->doc;
      d.work_path = Path{{Subpath{false, {corner(0, 0), corner(64, 64)}, PathOp::Combine}}};
      s.active_state()->doc = std::make_shared<const Document>(std::move(d));
      ASSERT_EQ(run_text(s, "paint.symmetryFromPath", "{}"), R"({"enabled":true,"segments":1,"source":"work"})");
    } else {
      ASSERT_NE(run_text(s, "paint.setSymmetry", R"({"mode":"vertical","center":[30,0]})")[0], 'c');
    }
    ASSERT_TRUE(edit_checks::run(s, c.command, stroke(points)));
    std::vector<std::array<double, 2>> mirrored;
    for (const auto& p : points) mirrored.push_back(mirror(p));
    Session one, other;
    with_doc(one, 64, 64);
    with_doc(other, 64, 64);
    ASSERT_TRUE(edit_checks::run(one, c.command, stroke(points)));
    ASSERT_TRUE(edit_checks::run(other, c.command, stroke(mirrored)));
    const std::vector<float> got = alpha(s), a = alpha(one), b = alpha(other);
    std::size_t painted = 0, mismatched = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      painted += got[i] > 0.0f;
      mismatched += got[i] != std::max(a[i], b[i]);
    }
    EXPECT_EQ(mismatched, 0u);
    EXPECT_GT(painted, 300u);
    EXPECT_NE(a, b);
  }
}

}  // namespace symmetry_cmds_test
}  // namespace brevanto
