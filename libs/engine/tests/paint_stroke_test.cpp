// "paint.stroke": the stroke on layer pixels, a layer mask and locked pixels, its undo step
// and label, determinism, the live-commit reuse and the slot's emptying, coalesced undo
// steps, and mirror passes dropped when they coincide with the stroke.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/live_stroke.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "paint/symmetry/symmetry.hpp"

namespace brevanto {

namespace paint_stroke_test {

using edit_checks::parsed;
using layer_builders::kRgba8;

json::Value P(std::string_view text) { return parsed(text); }

// A 100 x 100 RGB document with a transparent pixel layer "L", active.
Session& with_layer(Session& s, bool mask = false, bool lock_transparency = false) {
  Document d = Document::create("D", 100, 100, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{0, 0, 100, 50}, from_rgba(kRgba8, {0, 0, 1, 1}));
  if (mask) d.layers.back().mask = LayerMask::reveal_all();
  d.layers.back().locks.transparency = lock_transparency;
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

const Surface& pixels(const Session& s) {
  return s.active_state()->doc->layers.back().content.get<LayerContent::Raster>();
}

TEST(PaintStroke, PaintsOneDabAndAnswersItsDamageAsOneUndoStep) {
  Session s;
  with_layer(s);
  s.tool.foreground = {1, 0, 0, 1};
  const json::Value r = edit_checks::edited(s, "paint.stroke", P(R"({"points":[[10,20]],"size":10})"), "Brush Tool");
  const json::Value* damage = r.find("damage");
  ASSERT_NE(damage, nullptr);
  EXPECT_EQ(*damage, P("[4,14,13,13]"));
  EXPECT_EQ(pixels(s).rgba(10, 20), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(pixels(s).rgba(30, 20), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(pixels(s).rgba(10, 60)[3], 0.0f);
  // The canvas redraws the stroke's rectangle.
  ASSERT_TRUE(edit_checks::run(s, "paint.stroke", P(R"({"points":[[60,70]],"size":10})")));
  EXPECT_EQ(s.active_state()->damage, Damage::area(Rect{54, 64, 67, 77}));
}

TEST(PaintStroke, TheSameParametersOnTheSameDocumentGiveTheSamePixels) {
  const json::Value params = P(R"({"points":[[10,20,0.5],[60,70,1],[90,30,0.2]],"size":14,"hardness":0.2,
      "brush":{"shapeDynamics":{"enabled":true,"size":{"jitter":0.8}}}})");
  Session a, b;
  with_layer(a);
  with_layer(b);
  ASSERT_TRUE(edit_checks::run(a, "paint.stroke", params));
  ASSERT_TRUE(edit_checks::run(b, "paint.stroke", params));
  const Rect all{0, 0, 100, 100};
  EXPECT_EQ(pixels(a).to_interleaved(all), pixels(b).to_interleaved(all));
}

TEST(PaintStroke, ErasingIsLabelledEraserAndPaintsMasksWithTheBackground) {
  Session s;
  with_layer(s, true);
  s.tool.background = {0, 0, 0, 1};
  edit_checks::edited(s, "paint.stroke", P(R"({"points":[[10,20]],"size":10,"erase":true,"mode":"multiply"})"), "Eraser");
  EXPECT_EQ(pixels(s).rgba(10, 20)[3], 0.0f);
  edit_checks::edited(s, "paint.stroke", P(R"({"points":[[50,60]],"size":10,"erase":true,"target":"mask"})"),
                      "Eraser");
  const Surface& mask = s.active_state()->doc->layers.back().mask->surface;
  std::vector<float> v(1);
  mask.read_pixel(50, 60, v);
  EXPECT_EQ(v[0], 0.0f);
  mask.read_pixel(80, 60, v);
  EXPECT_EQ(v[0], 1.0f);
}

TEST(PaintStroke, ErasingLockedPixelsPaintsTheBackgroundColour) {
  Session s;
  with_layer(s, false, true);
  s.tool.background = {0, 1, 0, 1};
  ASSERT_TRUE(edit_checks::run(s, "paint.stroke", P(R"({"points":[[10,20],[10,70]],"size":10,"erase":true})")));
  EXPECT_EQ(pixels(s).rgba(10, 20), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(pixels(s).rgba(10, 70)[3], 0.0f);  // transparent pixels stay transparent
}

TEST(PaintStroke, RefusalsLeaveTheDocumentAndTheSlot) {
  Session s;
  with_layer(s);
  s.live_commit.emplace();
  EXPECT_EQ(edit_checks::refused(s, "paint.stroke", P(R"({"size":10})")),
            "invalid parameters for `paint.stroke`: missing `points`");
  EXPECT_EQ(edit_checks::refused(s, "paint.stroke", P(R"({"points":[[1,2]],"preset":"none such"})")),
            "invalid parameters for `paint.stroke`: no brush preset named `none such`");
  EXPECT_TRUE(s.live_commit);
  // A failure inside the transaction has emptied the slot.
  EXPECT_EQ(edit_checks::refused(s, "paint.stroke", P(R"({"points":[[1,2]],"target":"quickMask"})")),
            "not in Quick Mask mode");
  EXPECT_FALSE(s.live_commit);
}

TEST(PaintStroke, StrokesOfOneCoalesceKeyAreOneUndoStep) {
  Session s;
  with_layer(s);
  const std::size_t before = s.active_state()->history.entries().size();
  ASSERT_TRUE(edit_checks::run(s, "paint.stroke", P(R"({"points":[[10,60]],"coalesce":"k"})")));
  ASSERT_TRUE(edit_checks::run(s, "paint.stroke", P(R"({"points":[[40,60]],"coalesce":"k"})")));
  EXPECT_EQ(s.active_state()->history.entries().size(), before + 1);
  EXPECT_GT(pixels(s).rgba(10, 60)[3], 0.0f);
  EXPECT_GT(pixels(s).rgba(40, 60)[3], 0.0f);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(pixels(s).rgba(10, 60)[3], 0.0f);
  EXPECT_EQ(pixels(s).rgba(40, 60)[3], 0.0f);
}

// A live commit whose command, document, revision, seed, points and other parameters all
// match is taken as the stroke's pixels; anything else renders afresh. The slot is empty
// afterwards either way.
TEST(PaintStroke, AMatchingLiveCommitIsReused) {
  const json::Value params = P(R"({"points":[[10,60],[50,60]],"size":8,"seed":5})");
  auto commit_for = [&](Session& s) {
    LiveCommit c;
    c.command = "paint.stroke";
    c.points = {paint::StrokePoint{10, 60}, paint::StrokePoint{50, 60}};
    c.surface = pixels(s);
    c.surface.fill_rect(Rect{0, 90, 10, 100}, from_rgba(kRgba8, {0, 1, 0, 1}));  // a mark no stroke makes
    c.params = params;
    c.doc_id = s.active_state()->doc->id.value;
    c.revision = s.active_state()->revision;
    c.seed = 5;
    c.damage = Rect{0, 50, 60, 100};
    return c;
  };
  {
    Session s;
    with_layer(s);
    s.live_commit.emplace(commit_for(s));
    auto r = edit_checks::run(s, "paint.stroke", params);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, P(R"({"damage":[0,50,60,50],"fromLive":true})"));
    EXPECT_EQ(pixels(s).rgba(5, 95), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_FALSE(s.live_commit);
  }
  {
    Session s;
    with_layer(s);
    s.live_commit.emplace(commit_for(s));
    json::Value other = params;
    other.if_object()->insert_or_assign("size", 9);
    auto r = edit_checks::run(s, "paint.stroke", other);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->find("fromLive"), nullptr);
    EXPECT_EQ(pixels(s).rgba(5, 95)[3], 0.0f);
    EXPECT_FALSE(s.live_commit);
  }
}

// Mirror passes from the document's symmetry: a pass that coincides with the stroke is
// dropped (the stroke paints as without symmetry); a real mirror paints both sides as one
// union.
PaintingSymmetry vertical_at(double x) {
  paint::symmetry::PresetSymmetry preset;
  preset.center = {x, 50.0};
  return PaintingSymmetry{preset};
}

TEST(PaintStroke, MirrorPassesThatCoincideAreDropped) {
  const json::Value params = P(R"({"points":[[10,20],[10,80]],"size":6})");
  Session plain, on_axis, mirrored;
  for (Session* s : {&plain, &on_axis, &mirrored}) with_layer(*s);
  on_axis.active_state()->symmetry.emplace(vertical_at(10));
  mirrored.active_state()->symmetry.emplace(vertical_at(50));
  for (Session* s : {&plain, &on_axis, &mirrored}) ASSERT_TRUE(edit_checks::run(*s, "paint.stroke", params));
  const Rect all{0, 0, 100, 100};
  EXPECT_EQ(pixels(on_axis).to_interleaved(all), pixels(plain).to_interleaved(all));
  EXPECT_GT(pixels(mirrored).rgba(89, 70)[3], 0.0f);
  EXPECT_EQ(pixels(plain).rgba(89, 70)[3], 0.0f);
  EXPECT_EQ(pixels(mirrored).rgba(10, 70), pixels(plain).rgba(10, 70));
}

// A live stroke fed in batches, committed and then run as its command with its seed: the
// command takes the live pixels, which equal the command's own rendering of the same
// parameters on an untouched document. With painting symmetry too: a mirror at x = 50, and
// one at x = 10 on which the first point lies, so that its pass joins the union only later.
TEST(LiveStroke, ItsCommitIsWhatTheCommandWouldPaint) {
  const json::Value first = P(R"({"points":[[10,20,0.5]],"size":12,"hardness":0.3,"target":"pixels","zoom":1})");
  const std::vector<paint::StrokePoint> more = {{30, 40, 0.7f}, {55, 35, 1}, {80, 70, 0.4f}, {85, 90, 0.9f}};
  const std::optional<PaintingSymmetry> symmetries[] = {std::nullopt, vertical_at(50), vertical_at(10)};
  for (const std::optional<PaintingSymmetry>& symmetry : symmetries) {
    SCOPED_TRACE(symmetry ? json::write_compact(symmetry->inspect()) : "no symmetry");
    auto with_symmetry = [&](Session& s) {
      with_layer(s);
      if (symmetry) s.active_state()->symmetry.emplace(*symmetry);
    };
    Session s;
    with_symmetry(s);
    auto live = brush_cmds::LiveStroke::begin_with(s, "paint.stroke", first);
    ASSERT_TRUE(live) << live.error().message();
    const Rect all{0, 0, 100, 100};
    const std::vector<std::uint8_t> untouched = pixels(s).to_interleaved(all);
    for (const paint::StrokePoint& p : more) {
      auto r = live->push(std::span<const paint::StrokePoint>(&p, 1));
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_FALSE(r->is_empty());
    }
    EXPECT_EQ(pixels(s).to_interleaved(all), untouched) << "the document is only painted by the command";
    EXPECT_FALSE(live->push(std::vector<paint::StrokePoint>{{2e6, 0}}));
    json::Value params = first;
    json::Array points = *first.find("points")->if_array();
    for (const paint::StrokePoint& p : more)
      points.push_back(json::Array{json::Value(p.x), json::Value(p.y), json::Value(double(p.pressure))});
    params.if_object()->insert_or_assign("points", json::Value(points));
    params.if_object()->insert_or_assign("seed", json::Value(live->seed()));
    auto commit = std::move(*live).into_commit();
    ASSERT_TRUE(commit) << commit.error().message();
    s.live_commit.emplace(std::move(*commit));
    auto r = edit_checks::run(s, "paint.stroke", params);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->find("fromLive"), nullptr);
    Session fresh;
    with_symmetry(fresh);
    ASSERT_TRUE(edit_checks::run(fresh, "paint.stroke", params));
    EXPECT_EQ(pixels(s).to_interleaved(all), pixels(fresh).to_interleaved(all));
    EXPECT_NE(pixels(s).to_interleaved(all), untouched);
    // The mirror images are painted besides the stroke.
    Session plain;
    with_layer(plain);
    ASSERT_TRUE(edit_checks::run(plain, "paint.stroke", params));
    EXPECT_EQ(pixels(s).to_interleaved(all) != pixels(plain).to_interleaved(all), symmetry.has_value());
    // Other commands have no live stroke.
    EXPECT_FALSE(brush_cmds::LiveStroke::begin_with(s, "paint.fill", first));
  }
}

// What the first points of a live stroke paint is the rectangle it answers as begun: a
// single click's dab lies inside it, so the canvas knows what to redraw without a push.
TEST(LiveStroke, ItsBeginningAnswersWhatTheFirstPointsPainted) {
  Session s;
  with_layer(s);
  s.tool.foreground = {1, 0, 0, 1};
  auto live = brush_cmds::LiveStroke::begin_with(s, "paint.stroke", P(R"({"points":[[40,30]],"size":10,"zoom":1})"));
  ASSERT_TRUE(live) << live.error().message();
  const Rect begun = live->begun();
  ASSERT_FALSE(begun.is_empty());
  const Surface& was = pixels(s);
  const Surface& now = live->document()->layers.back().content.get<LayerContent::Raster>();
  int changed = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (now.rgba(x, y) != was.rgba(x, y)) {
        ++changed;
        EXPECT_TRUE(begun.contains(x, y)) << x << ", " << y;
      }
  EXPECT_GT(changed, 0) << "the first point painted its dab";
}

}  // namespace paint_stroke_test
}  // namespace brevanto
