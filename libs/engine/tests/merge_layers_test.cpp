// Merge Layers: the selected layers become one pixel layer that renders like they did
// together (checked against a render of a document holding only them), in the place of
// the uppermost, named and locked like it; one selected layer is Merge Down.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/buffer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/command_damage.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "engine/tests/render_diff.hpp"

namespace brevanto {
namespace merge_layers_test {

using edit_checks::id_of;
using layer_builders::group;
using layer_builders::pixels;

// 48 x 32: "under" (not merged), A with a half mask, B multiplying, C with a shadow and
// reaching past the right edge, and "over" (not merged) on top.
Document sample(ColorMode mode = ColorMode::Rgb) {
  Document d = Document::create("m", 48, 32, mode, SampleType::U8);
  const PixelFormat f = layer_pixel_format(d);
  d.layers.push_back(pixels("under", {0, 0, 48, 32}, {0.2f, 0.4f, 0.6f, 1}, f));
  d.layers.push_back(pixels("A", {2, 2, 20, 20}, {1, 0, 0, 1}, f));
  LayerMask m = LayerMask::reveal_all();
  m.surface.fill_rect({2, 2, 11, 20}, std::vector<float>{0.5f});
  d.layers.back().mask = m;
  d.layers.push_back(pixels("B", {10, 5, 30, 25}, {0.5f, 1, 0.5f, 0.8f}, f));
  d.layers.back().blend = BlendMode::Multiply;
  d.layers.push_back(pixels("C", {30, 10, 60, 20}, {0, 0, 1, 0.7f}, f));
  d.layers.back().effects->items.push_back(layer_builders::drop_shadow(3, 2));
  d.layers.back().locks.pixels = true;
  d.layers.push_back(pixels("over", {40, 0, 44, 4}, {1, 1, 0, 1}, f));
  return d;
}

// The document with only the given layers, as they are.
std::shared_ptr<const Document> only(const Document& d, const std::vector<LayerId>& ids) {
  Document out = d;
  out.layers.clear();
  for (LayerId id : ids) out.layers.push_back(*d.layer(id));
  return std::make_shared<const Document>(std::move(out));
}

float max_difference(const Buffer& a, const Buffer& b) {
  float worst = 0;
  for (std::int32_t y = a.rect.y0; y < a.rect.y1; ++y)
    for (std::int32_t x = a.rect.x0; x < a.rect.x1; ++x)
      for (std::size_t c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(a.at(x, y)[c] - b.at(x, y)[c]));
  return worst;
}

TEST(MergeLayers, ResultRendersLikeTheMergedLayers) {
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Indexed, ColorMode::Grayscale}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Session s;
    s.add_document(sample(mode));
    const Document& d0 = *s.active_state()->doc;
    const std::vector<LayerId> ids{id_of(d0, "A"), id_of(d0, "B"), id_of(d0, "C")};
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, ids, ids[0]));
    const auto before = edit_checks::snapshot(s);
    const Buffer want = render_diff::render_all(only(d0, ids));
    ASSERT_TRUE(command_damage::run_and_check(s, "layer.mergeLayers", json::Value()));
    const Document& d1 = *s.active_state()->doc;
    ASSERT_EQ(d1.layers.size(), 3u);
    const Layer& merged = d1.layers[1];
    EXPECT_EQ(d1.layers[0].name, "under");
    EXPECT_EQ(d1.layers[2].name, "over");
    EXPECT_EQ(merged.name, "C");
    EXPECT_EQ(merged.locks, d0.layer(ids[2])->locks);
    EXPECT_EQ(merged.blend, BlendMode::Normal);
    EXPECT_FALSE(merged.mask);
    EXPECT_TRUE(merged.effects->items.empty());
    EXPECT_EQ(merged.content.get<LayerContent::Raster>().format, layer_pixel_format(d0));
    EXPECT_FALSE(d1.layer(ids[2])) << "a fresh id";
    EXPECT_EQ(s.active_state()->selected_layers(), std::vector<LayerId>{merged.id});
    EXPECT_EQ(s.active_state()->active_layer, merged.id);
    // Nothing outside the canvas is kept.
    const Rect b = merged.surface()->content_bounds();
    EXPECT_LE(b.x1, 48);
    // One 8-bit rounding of the composite at most.
    const Buffer got = render_diff::render_all(only(d1, {merged.id}));
    EXPECT_LE(max_difference(got, want), 1.0f / 255 + 1e-6f);
    edit_checks::expect_one_step(s, before, "Merge Layers");
  }
}

TEST(MergeLayers, HiddenMembersGroupsAndMergeDown) {
  // A hidden member is removed without being drawn; the anchor's name stays even when the
  // anchor is hidden.
  {
    Session s;
    Document d = sample();
    d.layers[3].visible = false;  // C, the anchor
    s.add_document(d);
    const Document& d0 = *s.active_state()->doc;
    const std::vector<LayerId> ids{id_of(d0, "A"), id_of(d0, "C")};
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, ids, ids[0]));
    const Buffer want = render_diff::render_all(only(d0, {ids[0]}));
    ASSERT_TRUE(s.execute("layer.mergeLayers", json::Value()).has_value());
    const Document& d1 = *s.active_state()->doc;
    EXPECT_EQ(d1.layers.size(), 4u);
    EXPECT_EQ(d1.layers[2].name, "C");
    EXPECT_TRUE(d1.layers[2].visible);
    EXPECT_LE(max_difference(render_diff::render_all(only(d1, {d1.layers[2].id})), want),
              1.0f / 255 + 1e-6f);
  }
  // All hidden: refused, nothing changes.
  {
    Session s;
    Document d = sample();
    d.layers[1].visible = d.layers[2].visible = false;
    s.add_document(d);
    const Document& d0 = *s.active_state()->doc;
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(d0, "A"), id_of(d0, "B")}, id_of(d0, "A")));
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute("layer.mergeLayers", json::Value());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "the selected layers are all hidden");
    edit_checks::expect_unchanged(s, before);
  }
  // A group with one of its own children: the group alone, by its name.
  {
    Session s;
    Document d = Document::create("g", 16, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(group("G", {pixels("x", {0, 0, 4, 4}), pixels("y", {2, 2, 8, 8}, {0, 1, 0, 1})}));
    s.add_document(d);
    const Document& d0 = *s.active_state()->doc;
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(d0, "G"), id_of(d0, "x")}, id_of(d0, "x")));
    ASSERT_TRUE(s.execute("layer.mergeLayers", json::Value()).has_value());
    ASSERT_EQ(s.active_state()->doc->layers.size(), 1u);
    EXPECT_EQ(s.active_state()->doc->layers[0].name, "G");
    EXPECT_EQ(s.active_state()->doc->layers[0].content.kind(), LayerContent::Kind::Raster);
  }
  // One selected layer: exactly Merge Down.
  {
    Session merged, down;
    merged.add_document(sample());
    down.add_document(*merged.active_state()->doc);
    const LayerId b = id_of(*merged.active_state()->doc, "B");
    ASSERT_TRUE(merged.select_layer(b));
    ASSERT_TRUE(down.select_layer(b));
    const auto r1 = merged.execute("layer.mergeLayers", json::Value());
    const auto r2 = down.execute("layer.mergeDown", json::Value(json::Object{}));
    ASSERT_TRUE(r1.has_value());
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(*r1, *r2);
    EXPECT_TRUE(edit_checks::same_document(*merged.active_state()->doc, *down.active_state()->doc));
    EXPECT_EQ(merged.active_state()->history.entries(), down.active_state()->history.entries());
  }
}

}  // namespace merge_layers_test
}  // namespace brevanto
