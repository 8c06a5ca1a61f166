// Layer Mask commands: Apply bakes the mask (density, feather) into alpha, From
// Transparency moves alpha into a new mask, Hide Selection masks the selected area on
// every target that can take a mask.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/command_damage.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "engine/tests/render_diff.hpp"

namespace brevanto {
namespace mask_cmds_test {

using edit_checks::id_of;
using edit_checks::parsed;
using layer_builders::group;
using layer_builders::pixels;

// 24 x 16: "L" red, half transparent on its right half, over (2, 2, 18, 14); its mask
// hides the left third (value 0 over x < 8).
Document sample() {
  // The tests index these layers directly: 0 is `under`, 1 is `L` and 2 is the empty group `G`,
  // which serves as a layer without pixels.
  Document d = Document::create("m", 24, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("under", {0, 0, 24, 16}, {0, 0, 1, 1}));
  d.layers.push_back(pixels("L", {2, 2, 10, 14}, {1, 0, 0, 1}));
  // L begins opaque over x 2 to 9 and is extended here at half alpha over x 10 to 17. The two
  // probe points used below differ in both respects: (4, 5) has alpha 1 under mask 0, and (12, 5)
  // has alpha 0.5 under mask 1.
  layer_builders::pixels_of(d.layers.back())
      .fill_rect({10, 2, 18, 14}, from_rgba(layer_builders::kRgba8, {1, 0, 0, 0.5f}));
  LayerMask m = LayerMask::reveal_all();
  m.surface.fill_rect({0, 0, 8, 16}, std::vector<float>{0.0f});
  d.layers.back().mask = m;
  d.layers.push_back(group("G", {}));
  return d;
}

// Takes the fourth sample of the pixel, so it suits RGB layers with alpha. The layer must have a
// surface; a group cannot be passed.
float alpha_at(const Layer& l, std::int32_t x, std::int32_t y) {
  return l.surface()->read_region(Rect{x, y, x + 1, y + 1})[3];
}

// The new alpha is the old one times 1 - density * (1 - mask). With density 0.5 the left point
// becomes 1 * (1 - 0.5 * 1) = 0.5, while the right one stays at 0.5 because its mask value is 1.
TEST(ApplyMask, DensityFeatherAndDisabledMasks) {
  struct Row {
    const char* name;
    bool enabled;
    float density, feather;
    float left, right;  // alpha after at (4, 5) and (12, 5)
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Row> rows{
      {"disabled: pixels unchanged", false, 1, 0, 1, 0.5f},
      {"hard mask", true, 1, 0, 0, 0.5f},
      {"density 0.5 turns 0 into 0.5", true, 0.5f, 0, 0.5f, 0.5f},
      {"negative feather acts as none", true, 0.5f, -3, 0.5f, 0.5f},
      {"non-finite feather acts as none", true, 0.5f, nan, 0.5f, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    Document d = sample();
    d.layers[1].mask->enabled = row.enabled;
    d.layers[1].mask->density = row.density;
    d.layers[1].mask->feather = row.feather;
    s.add_document(d);
    const LayerId l = d.layers[1].id;
    ASSERT_TRUE(s.select_layer(l));
    const auto before = edit_checks::snapshot(s);
    ASSERT_TRUE(command_damage::run_and_check(s, "layer.layerMask.apply", json::Value()));
    const Layer& got = *s.active_state()->doc->layer(l);
    // Holds for the disabled row too: applying a disabled mask discards it and leaves the pixels
    // as they were.
    EXPECT_FALSE(got.mask);
    EXPECT_NEAR(alpha_at(got, 4, 5), row.left, 1.0f / 255);
    EXPECT_NEAR(alpha_at(got, 12, 5), row.right, 1.0f / 255);
    // A document holding a NaN equals no document, itself included.
    if (!std::isnan(row.feather)) edit_checks::expect_one_step(s, before, "Apply Layer Mask");
  }
  // A feather above 1000 blurs as 1000 does; a blurred mask softens the edge.
  auto applied = [](float feather) {
    Session s;
    Document d = sample();
    d.layers[1].mask->feather = feather;
    s.add_document(d);
    EXPECT_TRUE(s.select_layer(d.layers[1].id).has_value());
    EXPECT_TRUE(s.execute("layer.layerMask.apply", json::Value()).has_value());
    // Returns the layer by value, because the session that owns the document ends with the lambda.
    return s.active_state()->doc->layers[1];
  };
  const Layer f1000 = applied(1000), f5000 = applied(5000), f2 = applied(2);
  EXPECT_TRUE(f1000.content == f5000.content || *f1000.surface() == *f5000.surface());
  // Compares the samples over the content, so the two results must agree pixel by pixel however
  // their surfaces are stored.
  EXPECT_EQ(f1000.surface()->read_region({2, 2, 18, 14}), f5000.surface()->read_region({2, 2, 18, 14}));
  // The hard mask steps from 0 to 1 between x = 7 and x = 8. A feather of 2 must lift the first
  // and lower the second. Both pixels lie in the opaque half of L, so their alpha shows the mask
  // value alone.
  EXPECT_GT(alpha_at(f2, 7, 5), 0.0f);
  EXPECT_LT(alpha_at(f2, 8, 5), 1.0f);
}

TEST(ApplyMask, RefusalsAndEmptyLayers) {
  {
    // All transparent: only the mask goes.
    Session s;
    Document d = Document::create("e", 8, 8, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::raster("empty", layer_builders::kRgba8));
    d.layers.back().mask = LayerMask::hide_all();
    s.add_document(d);
    ASSERT_TRUE(s.select_layer(d.layers[0].id));
    ASSERT_TRUE(s.execute("layer.layerMask.apply", json::Value()).has_value());
    EXPECT_FALSE(s.active_state()->doc->layers[0].mask);
    // A layer with nothing stored must stay that way: applying a mask that hides everything may
    // not leave tiles of zeros behind.
    EXPECT_TRUE(s.active_state()->doc->layers[0].surface()->tiles.empty());
  }
  struct Row {
    const char* name;
    const char* layer;
    bool lock_pixels, group_mask, drop_mask;
    std::string error;
  };
  // The two rows on G fix the order of the checks. Without a mask the group is refused for the
  // missing mask, and once it has one, for not being a pixel layer.
  for (const Row& row : std::vector<Row>{
           {"pixels locked", "L", true, false, false,
            "Could not complete your request because the layer \"L\" is locked"},
           {"no mask comes first", "G", false, false, false, "the layer has no layer mask"},
           {"a group with a mask", "G", false, true, false, "not a pixel layer"},
           {"no mask", "L", false, false, true, "the layer has no layer mask"}}) {
    SCOPED_TRACE(row.name);
    Session s;
    Document d = sample();
    d.layers[1].locks.pixels = row.lock_pixels;
    if (row.group_mask) d.layers[2].mask = LayerMask::reveal_all();
    if (row.drop_mask) d.layers[1].mask.reset();
    s.add_document(d);
    const auto before = edit_checks::snapshot(s);
    // Names the layer by its id instead of selecting it, so each refusal comes from the command's
    // own checks and not from the state of the selection.
    const auto r = layer_menu_cmds::apply_mask(s, {.layer = id_of(d, row.layer)});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), row.error);
    edit_checks::expect_unchanged(s, before);
  }
  // The enable test.
  Session s;
  Document d = sample();
  d.layers[0].mask.reset();
  s.add_document(d);
  ASSERT_TRUE(s.select_layer(d.layers[0].id));
  EXPECT_EQ(layer_menu_cmds::has_raster_with_mask(s), "the layer has no layer mask");
  ASSERT_TRUE(s.select_layer(d.layers[2].id));
  // This test looks at the kind of layer first: G has no mask here, yet the text is about the
  // group. The command itself, in the rows above, reports the missing mask for the same layer.
  EXPECT_EQ(layer_menu_cmds::has_raster_with_mask(s), "active layer is a Group layer, not a pixel layer");
  ASSERT_TRUE(s.select_layer(d.layers[1].id));
  // An empty answer means that the command is available; otherwise the answer is the reason why
  // not.
  EXPECT_EQ(layer_menu_cmds::has_raster_with_mask(s), std::nullopt);
}

TEST(MaskFromTransparency, AlphaMovesIntoTheMaskAndTheImageStays) {
  Session s;
  Document d = sample();
  // The old mask is disabled and feathered so that the checks below can tell a new mask from a
  // reused one, which would still be off and have feather 4. Being disabled, it also has no part
  // in the picture rendered before the command.
  d.layers[1].mask->enabled = false;
  d.layers[1].mask->feather = 4;
  s.add_document(d);
  const LayerId l = d.layers[1].id;
  ASSERT_TRUE(s.select_layer(l));
  const auto before = edit_checks::snapshot(s);
  const Buffer shown = render_diff::render_all(before.doc);
  ASSERT_TRUE(command_damage::run_and_check(s, "layer.layerMask.fromTransparency", json::Value()));
  const Layer& got = *s.active_state()->doc->layer(l);
  ASSERT_TRUE(got.mask);
  EXPECT_TRUE(got.mask->enabled);
  EXPECT_EQ(got.mask->feather, 0.0f);
  EXPECT_EQ(got.mask->density, 1.0f);
  // The half alpha of this pixel has moved: the pixel is now opaque and the mask holds 0.5, so
  // their product is what it was.
  EXPECT_EQ(alpha_at(got, 12, 5), 1.0f);
  EXPECT_NEAR(got.mask->value(12, 5), 0.5f, 1.0f / 255);
  // The old mask held 0 here and the layer's alpha was 1. A result of 1 shows that the old mask is
  // replaced and not multiplied in.
  EXPECT_EQ(got.mask->value(4, 5), 1.0f);
  EXPECT_EQ(got.mask->value(20, 5), 0.0f) << "outside the content the mask hides";
  // It composites as before (the old mask was disabled), within 8-bit rounding.
  const Buffer now = render_diff::render_all(s.active_state()->doc);
  float worst = 0;
  for (std::int32_t y = 0; y < 16; ++y)
    for (std::int32_t x = 0; x < 24; ++x)
      for (std::size_t c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(now.at(x, y)[c] - shown.at(x, y)[c]));
  // The largest difference over all pixels and channels may be one 8-bit step; the small extra
  // allows for float error.
  EXPECT_LE(worst, 1.0f / 255 + 1e-6f);
  edit_checks::expect_one_step(s, before, "From Transparency");
}

TEST(HideSelection, TargetsAndTheBackground) {
  // 16 x 16, selection over (0, 0, 8, 16); Background, A (with a mask), B, C.
  auto make = [] {
    Document d = Document::create("h", 16, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(pixels("Background", {0, 0, 16, 16}, {1, 1, 1, 1}));
    d.layers.back().locks = Locks{true, false, true, false, false};
    d.layers.push_back(pixels("A", {0, 0, 10, 10}));
    // A starts with a mask that hides everything. After a replacement (12, 3) must read 1, which
    // the old mask could not give.
    d.layers.back().mask = LayerMask::hide_all();
    d.layers.push_back(pixels("B", {4, 4, 12, 12}, {0, 1, 0, 1}));
    d.layers.push_back(pixels("C", {6, 6, 14, 14}, {0, 0, 1, 1}));
    // The selection is a single-channel 8-bit surface without alpha, 1 over the left half of the
    // canvas. The new mask is its inverse, so 1 there becomes 0.
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    sel.fill_rect({0, 0, 8, 16}, std::vector<float>{1.0f});
    d.selection = sel;
    return d;
  };
  // `$A$` in `params` stands for the id of layer A, which is not known until the document exists.
  // An empty `error` means that the command must succeed.
  struct Row {
    const char* name;
    std::vector<const char*> selected;
    const char* params;
    std::vector<const char*> masked;  // layers given the new mask
    std::string error;
  };
  // A mask already present matters in two ways. A layer named by parameter has it replaced, even
  // with another layer selected, while a layer reached through the selection is passed over, like
  // A in the second and last rows. The Background is also passed over in company but converted
  // when it is the one target.
  const std::vector<Row> rows{
      {"an explicit layer's mask is replaced", {"B"}, "$A$", {"A"}, ""},
      {"of three, only those that can take one", {"A", "B", "C"}, "", {"B", "C"}, ""},
      {"the Background among several is skipped", {"Background", "B"}, "", {"B"}, ""},
      {"the Background alone becomes Layer 0", {"Background"}, "", {"Layer 0"}, ""},
      {"none can", {"Background", "A"}, "", {}, "none of the selected layers can take a layer mask"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(make());
    const Document& d0 = *s.active_state()->doc;
    std::vector<LayerId> sel;
    for (const char* n : row.selected) sel.push_back(id_of(d0, n));
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, sel, sel.back()));
    const auto before = edit_checks::snapshot(s);
    json::Value params;
    if (std::string(row.params) == "$A$") params = parsed(R"({"layer":)" + std::to_string(id_of(d0, "A").value) + "}");
    if (!row.error.empty()) {
      const auto r = s.execute("layer.layerMask.hideSelection", params);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), row.error);
      // When no target qualifies, the refusal must leave the document as it was, with the
      // Background not turned into Layer 0 on the way.
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    ASSERT_TRUE(command_damage::run_and_check(s, "layer.layerMask.hideSelection", params));
    const Document& d1 = *s.active_state()->doc;
    for (const char* n : row.masked) {
      const Layer* l = edit_checks::layer_named(d1, n);
      ASSERT_NE(l, nullptr) << n;
      ASSERT_TRUE(l->mask) << n;
      // The point (3, 3) lies outside the pixels of B and C, which start at 4 and 6, so the mask
      // has to follow the selection over the canvas and not just the content of the layer.
      EXPECT_EQ(l->mask->value(3, 3), 0.0f) << n << ": selected area hidden";
      EXPECT_EQ(l->mask->value(12, 3), 1.0f) << n << ": the rest revealed";
      EXPECT_EQ(l->mask->value(-5, 3), 1.0f) << n << ": beyond the canvas revealed";
    }
    // Reading the first name is allowed because the one row with an empty list expects an error
    // and has already left the loop.
    if (std::string(row.masked.front()) == "Layer 0") {
      EXPECT_FALSE(d1.layers[0].locks.transparency);
      EXPECT_FALSE(d1.layers[0].locks.position);
    }
    EXPECT_TRUE(d1.selection == d0.selection) << "the selection stays";
    edit_checks::expect_one_step(s, before, "Add Layer Mask");
  }
  // No selection.
  Session s;
  Document d = make();
  d.selection.reset();
  s.add_document(d);
  // B could take a mask, so the missing selection is the one reason left to refuse. The enable
  // test and the command must give it in the same words.
  ASSERT_TRUE(s.select_layer(id_of(d, "B")));
  EXPECT_EQ(layer_menu_cmds::has_selection_layer(s), "no selection");
  EXPECT_EQ(layer_menu_cmds::hide_selection(s, {}).error().message(), "no selection");
}

}  // namespace mask_cmds_test
}  // namespace brevanto
