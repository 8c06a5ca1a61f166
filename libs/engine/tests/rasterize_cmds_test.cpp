// The Layer › Rasterize commands through dispatch: fill layers and shapes become pixel
// layers whose render equals the compositor's render of the layer before, each command one
// undo step (several layers and a vector mask included), and the refusal texts for wrong
// kinds, leaving the session alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace rasterize_cmds_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::refused;
using edit_checks::run;

// The document and every render rectangle share this size, and a render is read as one row-major
// array, so pixel (x, y) sits at index y * kW + x.
constexpr int kW = 40, kH = 30;
const Rect kCanvas{0, 0, kW, kH};

// Colour and opacity both change along a slanted line, from opaque red to blue at a quarter
// opacity, so a raster that is shifted, flipped or flattened to one opacity no longer matches the
// render taken before.
Layer gradient_fill(std::string_view name) {
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Rgb, {0, 0.5f, 1, 0}, 1}}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.angle = 30;
  Fill f;
  f.value = g;
  return Layer::create(name, LayerContent(std::move(f)));
}

// Puts a plain pixel layer at index 0, so the layers passed in start at index 1 in their given
// order. The last of them ends up selected, which is what a command with null parameters acts on.
Session& open_with(Session& s, LayerList layers) {
  Document d = Document::create("D", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  // The id is read here because the document is moved into the session on the next line.
  const LayerId top = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(top));
  return s;
}

// The reference points into the session's current document. Fetch it again after a command instead
// of keeping one from before.
const Layer& layer(const Session& s, std::size_t i) { return s.active_state()->doc->layers[i]; }

// The layer rendered alone over the canvas, as the compositor shows it.
std::vector<std::array<float, 4>> render(const Layer& l) {
  auto r = render_layer(l, kCanvas);
  EXPECT_TRUE(r);
  if (!r) return {};
  return {r->pixels.begin(), r->pixels.end()};
}

// Equal within one 8-bit step, `inset` pixels away from the canvas edges (where an effect
// of a fill layer, which covers more than the canvas, differs from its pixels' one).
void expect_same_render(const std::vector<std::array<float, 4>>& want, const Layer& now, int inset = 0) {
  const auto got = render(now);
  // The loop below indexes both arrays with the same offsets, so the sizes must agree first.
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  // Keeps the largest difference over all four channels, so a mismatch gives one failure with its
  // size instead of one for each pixel.
  float worst = 0;
  for (int y = inset; y < kH - inset; ++y)
    for (int x = inset; x < kW - inset; ++x)
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got[y * kW + x][c] - want[y * kW + x][c]));
  // The rasterized layer is stored in 8 bits, so rounding may move a channel by up to 1/255; the
  // extra 1e-5 absorbs float error.
  EXPECT_LE(worst, 1.0f / 255.0f + 1e-5f) << now.name;
}

TEST(Rasterize, FillAndShapeKeepTheirRender) {
  Session s;
  open_with(s, {gradient_fill("Fill")});
  const auto fill_before = render(layer(s, 1));
  // Checks the alpha of the bottom right pixel. The gradient's lowest opacity is 0.25, so anything
  // under 0.2 means that nothing was drawn, and two blank renders would compare equal.
  ASSERT_GT(fill_before[kW * kH - 1][3], 0.2f) << "the gradient shows";
  EXPECT_EQ(json::write_compact(edited(s, "layer.rasterize.fillContent", json::Value(), "Rasterize Fill Content")),
            R"({"layer":)" + std::to_string(layer(s, 1).id.value) + R"(,"layers":[)" +
                std::to_string(layer(s, 1).id.value) + "]}");
  ASSERT_TRUE(layer(s, 1).content.get_if<LayerContent::Raster>());
  // The new surface takes the document's colour mode and 8-bit depth.
  EXPECT_EQ(layer(s, 1).surface()->format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  expect_same_render(fill_before, layer(s, 1));

  // The new shape lands on top at index 2 and becomes the active layer, so the rasterize command
  // below needs no parameters.
  ASSERT_TRUE(run(s, "shape.create", edit_checks::parsed(R"({"kind":"ellipse","rect":[5,4,27,19]})")));
  const auto shape_before = render(layer(s, 2));
  ASSERT_GT(shape_before[11 * kW + 18][3], 0.9f) << "the ellipse shows";
  edited(s, "layer.rasterize.shape", json::Value(), "Rasterize Shape");
  ASSERT_TRUE(layer(s, 2).content.get_if<LayerContent::Raster>());
  expect_same_render(shape_before, layer(s, 2));
}

TEST(Rasterize, VectorMasksAndSeveralLayersAreOneStep) {
  Session s;
  open_with(s, {gradient_fill("A"), gradient_fill("B"), gradient_fill("C")});
  // Ids are copied by value because each command can replace the document, while an id still finds
  // its layer.
  const LayerId a = layer(s, 1).id, c = layer(s, 3).id;
  ASSERT_TRUE(run(s, "layer.vectorMask.hideAll", obj({{"layer", json::Value(a.value)}})));
  // Fill Content leaves the vector mask; Layer rasterizes it too.
  edited(s, "layer.rasterize.fillContent", obj({{"layer", json::Value(a.value)}}), "Rasterize Fill Content");
  EXPECT_TRUE(layer(s, 1).vector_mask);
  // The content is already pixels at this point, so the vector mask is the only thing left to
  // rasterize and the step is named after it.
  edited(s, "layer.rasterize.layer", obj({{"layer", json::Value(a.value)}}), "Rasterize Vector Mask");
  EXPECT_FALSE(layer(s, 1).vector_mask);
  // The vector mask turns into a pixel mask on the layer; it is not merged into the layer's own
  // pixels.
  EXPECT_TRUE(layer(s, 1).mask);
  // The pixel layer's answer lists the layer; B and C rasterized in one step.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {layer(s, 2).id, c}, c));
  // Null parameters mean the whole selection. The answer gives the active layer first, then the
  // rasterized ones in stack order, B before C.
  const json::Value r = edited(s, "layer.rasterize.layer", json::Value(), "Rasterize Fill Content");
  EXPECT_EQ(json::write_compact(r), R"({"layer":)" + std::to_string(s.active_state()->active_layer->value) +
                                        R"(,"layers":[)" + std::to_string(layer(s, 2).id.value) + "," +
                                        std::to_string(c.value) + "]}");
  // With every layer already rasterized the command still succeeds and counts 0, unlike the
  // single-layer commands, which refuse.
  EXPECT_EQ(json::write_compact(*run(s, "layer.rasterize.allLayers")), R"({"rasterized":0})");
}

TEST(Rasterize, WrongKindsAreRefused) {
  TextLayer t;
  t.text = "Hi";
  Session s;
  open_with(s, {gradient_fill("Fill"), Layer::create("Type", LayerContent(t))});
  const auto id = [&](std::size_t i) { return obj({{"layer", json::Value(layer(s, i).id.value)}}); };
  EXPECT_EQ(refused(s, "layer.rasterize.type", id(0)), "the layer is not a type layer");
  EXPECT_EQ(refused(s, "layer.rasterize.layer", id(0)), "the layer has nothing to rasterize");
  EXPECT_EQ(refused(s, "layer.rasterize.smartObject", id(1)), "the layer is not a smart layer");
  // Only the type layer is selected here, so the refusal speaks of "the layer"; with two selected,
  // as below, it speaks of "none of the selected layers".
  EXPECT_EQ(refused(s, "layer.rasterize.shape", json::Value()), "the layer is not a shape layer");
  // A type layer is rasterized by the type commands: one step, a pixel layer.
  edited(s, "layer.rasterize.type", id(2), "Rasterize Type");
  EXPECT_EQ(layer(s, 2).content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(layer(s, 2).name, "Type");
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {layer(s, 0).id, layer(s, 1).id}, layer(s, 1).id));
  EXPECT_EQ(refused(s, "layer.rasterize.type", json::Value()), "none of the selected layers is a type layer");
  EXPECT_EQ(refused(s, "layer.rasterize.smartObject", json::Value()), "none of the selected layers is a smart layer");
}

}  // namespace rasterize_cmds_test
}  // namespace brevanto

namespace brevanto::rasterize_cmds_test {

TEST(RasterizeLayerStyle, EffectsAndFillOpacityBecomePixels) {
  Session s;
  Layer fill = gradient_fill("Fill");
  fill.effects->items.push_back(layer_builders::outer_glow(3));
  fill.fill_opacity = 0.4f;
  fill.opacity = 0.6f;
  Layer shadowed = layer_builders::pixels("Shadowed", Rect{10, 8, 20, 16});
  shadowed.effects->items.push_back(layer_builders::drop_shadow(4, 2));
  open_with(s, {std::move(shadowed), std::move(fill),
                layer_builders::group("Group", {layer_builders::pixels("In", Rect{0, 0, 4, 4})})});
  const auto id = [&](std::size_t i) { return obj({{"layer", json::Value(layer(s, i).id.value)}}); };
  EXPECT_EQ(refused(s, "layer.rasterize.layerStyle", json::Value()),
            "command `layer.rasterize.layerStyle` is not available right now: no selected layer has layer effects to "
            "rasterize");
  // With a styled layer selected the command is available, so the explicit id of the plain layer
  // reaches the command's own refusal instead of the availability one above.
  ASSERT_TRUE(s.select_layer(layer(s, 1).id));
  EXPECT_EQ(refused(s, "layer.rasterize.layerStyle", id(0)), "the layer has no layer effects");
  for (std::size_t i : {1u, 2u}) {
    ASSERT_TRUE(s.select_layer(layer(s, i).id));
    Layer look = layer(s, i);
    // Layer opacity is not baked into the pixels, so both renders are taken from copies at full
    // opacity. The document itself keeps its value.
    look.opacity = 1.0f;
    const auto before = render(look);
    edited(s, "layer.rasterize.layerStyle", json::Value(), "Rasterize Layer Style");
    const Layer& now = layer(s, i);
    ASSERT_TRUE(now.content.get_if<LayerContent::Raster>()) << now.name;
    EXPECT_TRUE(now.effects->items.empty());
    // The 0.4 is now part of the pixels. Left on the layer it would apply twice, giving 0.16.
    EXPECT_EQ(now.fill_opacity, 1.0f);
    Layer shown = now;
    shown.opacity = 1.0f;
    expect_same_render(before, shown, 4);
  }
  // The layer opacity survives the command, unlike the fill opacity.
  EXPECT_EQ(layer(s, 2).opacity, 0.6f);
}

}  // namespace brevanto::rasterize_cmds_test
