// Image › Reveal All through dispatch: the bounds of every layer's own pixels at every depth
// against the canvas, the crop that grows the canvas to them as one undo step, no step when
// everything lies on the canvas, and the refusal without a document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image/reveal_all.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace reveal_all_test {

using edit_checks::edited;
using edit_checks::refused;
using edit_checks::run;

constexpr int kW = 40, kH = 30;

Document with(LayerList layers) {
  Document d = Document::create("D", kW, kH, ColorMode::Rgb, SampleType::U8);
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  return d;
}

TEST(RevealAll, BoundsJoinEveryLayersPixelsWithTheCanvas) {
  using layer_builders::group;
  using layer_builders::pixels;
  const struct {
    const char* name;
    LayerList layers;
    Rect want;
  } cases[] = {
      {"no layers", {}, Rect{0, 0, kW, kH}},
      {"on the canvas", [] { LayerList v; v.push_back(pixels("A", Rect{2, 3, 10, 12})); return v; }(),
       Rect{0, 0, kW, kH}},
      {"30 pixels past the left edge",
       [] { LayerList v; v.push_back(pixels("A", Rect{-30, 5, 10, 20})); return v; }(),
       Rect{-30, 0, kW, kH}},
      {"two layers past opposite corners",
       [] {
         LayerList v;
         v.push_back(pixels("A", Rect{-4, -6, 3, 3}));
         v.push_back(pixels("B", Rect{30, 20, 55, 41}));
         return v;
       }(),
       Rect{-4, -6, 55, 41}},
      {"inside a group inside a group",
       [] {
         LayerList inner;
         inner.push_back(pixels("Deep", Rect{5, 25, 9, 70}));
         LayerList outer;
         outer.push_back(group("Inner", std::move(inner)));
         LayerList v;
         v.push_back(group("Outer", std::move(outer)));
         return v;
       }(),
       Rect{0, 0, kW, kH + 40}},
      {"an empty pixel layer and an adjustment add nothing",
       [] {
         LayerList v;
         v.push_back(Layer::raster("Empty", layer_builders::kRgba8));
         v.push_back(layer_builders::invert_layer());
         return v;
       }(),
       Rect{0, 0, kW, kH}},
  };
  for (const auto& c : cases) {
    LayerList layers;
    for (const Layer& l : c.layers) layers.push_back(l);
    const Rect got = extra_cmds::reveal_all_bounds(with(std::move(layers)));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(RevealAll, GrowsTheCanvasToHoldALayerPastTheLeftEdgeAsOneCrop) {
  Session s;
  LayerList layers;
  layers.push_back(layer_builders::pixels("Past", Rect{-30, 5, 10, 20}, {0, 1, 0, 1}));
  s.add_document(with(std::move(layers)));
  const json::Value answer = edited(s, "image.revealAll", json::Value(), "Crop");
  EXPECT_EQ(json::write_compact(answer), R"({"changed":true})");
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.width, static_cast<std::uint32_t>(kW + 30));
  EXPECT_EQ(d.height, static_cast<std::uint32_t>(kH));
  // The layer kept every pixel and now starts at the canvas's left edge.
  EXPECT_EQ(d.layers.at(0).surface()->content_bounds(), (Rect{0, 5, 40, 20}));
}

TEST(RevealAll, EverythingOnTheCanvasChangesNothing) {
  Session s;
  LayerList layers;
  layers.push_back(layer_builders::pixels("On", Rect{0, 0, kW, kH}));
  s.add_document(with(std::move(layers)));
  EXPECT_EQ(refused(s, "image.revealAll", json::Value()), "ok");
  // The answer says nothing changed, and nothing did: no step, no new revision.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto again = run(s, "image.revealAll", json::Value(json::Object{}));
  ASSERT_TRUE(again);
  EXPECT_EQ(json::write_compact(*again), R"({"changed":false})");
  edit_checks::expect_unchanged(s, before);
}

TEST(RevealAll, RefusedWithoutADocument) {
  Session s;
  EXPECT_EQ(refused(s, "image.revealAll", json::Value()),
            "command `image.revealAll` is not available right now: no document open");
}

}  // namespace reveal_all_test
}  // namespace brevanto
