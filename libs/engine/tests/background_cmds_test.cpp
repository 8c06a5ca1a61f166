// Background From Layer: the layer rendered alone over the background colour becomes the
// locked Background at the bottom of the stack, keeping its id; refusals change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/command_damage.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace background_cmds_test {

using edit_checks::id_of;
using edit_checks::obj;
using edit_checks::run;
using layer_builders::group;
using layer_builders::pixels;

constexpr std::string_view kId = "layer.new.backgroundFromLayer";

// 20 x 10 RGB: "low" opaque blue (0, 0, 10, 10), group "G" holding "inner", "top" a
// half-transparent red over (5, 0, 15, 10).
Document sample() {
  Document d = Document::create("bg", 20, 10, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("low", {0, 0, 10, 10}, {0, 0, 1, 1}));
  d.layers.push_back(group("G", {pixels("inner", {2, 2, 4, 4}, {0, 1, 0, 1})}));
  d.layers.push_back(pixels("top", {5, 0, 15, 10}, {1, 0, 0, 0.5f}));
  return d;
}

std::array<float, 4> pixel_at(const Layer& l, std::int32_t x, std::int32_t y) {
  const Surface* s = l.surface();
  const auto v = s->read_region(Rect{x, y, x + 1, y + 1});
  return {v[0], v[1], v[2], v[3]};
}

TEST(BackgroundFromLayer, HalfTransparentRedOverWhiteBecomesOpaquePinkAtTheBottom) {
  Session s;
  s.add_document(sample());
  const LayerId top = id_of(*s.active_state()->doc, "top");
  ASSERT_TRUE(s.select_layer(top));
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(command_damage::run_and_check(s, kId, json::Value()));
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 3u);
  const Layer& bg = d.layers.front();
  EXPECT_EQ(bg.id, top);
  EXPECT_EQ(bg.name, "Background");
  EXPECT_EQ(bg.locks, (Locks{true, false, true, false, false}));
  EXPECT_EQ(background_cmds::background_id(d.layers), top);
  EXPECT_EQ(s.active_state()->active_layer, top);
  EXPECT_EQ(s.active_state()->selected_layers(), std::vector<LayerId>{top});
  // Straight alpha over white: 0.5 * red + 0.5 * white; transparent areas are white.
  const auto inside = pixel_at(bg, 6, 3);
  EXPECT_NEAR(inside[0], 1.0f, 1.0f / 255);
  EXPECT_NEAR(inside[1], 0.5f, 1.0f / 255);
  EXPECT_NEAR(inside[2], 0.5f, 1.0f / 255);
  EXPECT_EQ(inside[3], 1.0f);
  EXPECT_EQ(pixel_at(bg, 18, 9), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(d.layers[1].name, "low");
  EXPECT_EQ(d.layers[2].name, "G");
  // Undo brings back the layer where it was; a second run is refused by the enable test.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before.doc));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.disabled_reason_with(kId, json::Value()), "the document already has a Background layer");
}

TEST(BackgroundFromLayer, WhatTheLayerCarriesIsBakedIn) {
  Session s;
  Document d = sample();
  Layer& top = d.layers.back();
  top.visible = false;
  top.clipped = true;
  top.blend = BlendMode::Multiply;
  top.opacity = 1.0f;
  top.effects->items.push_back(layer_builders::drop_shadow(2, 0));
  top.link_group = 3;
  d.layers[1].content.get<LayerContent::Group>().children[0].link_group = 3;
  s.add_document(d);
  s.tool.background = {0.5f, 0.5f, 0.5f, 1.0f};
  const LayerId id = id_of(*s.active_state()->doc, "top");
  ASSERT_TRUE(run(s, kId, obj({{"layer", json::Value(id.value)}})));
  const Layer& bg = s.active_state()->doc->layers.front();
  EXPECT_FALSE(bg.visible) << "a hidden layer stays hidden";
  EXPECT_FALSE(bg.clipped);
  EXPECT_EQ(bg.blend, BlendMode::Normal);
  EXPECT_TRUE(bg.effects->items.empty());
  EXPECT_FALSE(bg.link_group);
  // Rendered although hidden and unclipped: half-opaque red multiplied into the grey
  // backdrop, 0.5 * grey + 0.5 * (grey * red), at a corner the shadow does not reach.
  const auto px = pixel_at(bg, 5, 0);
  EXPECT_NEAR(px[0], 0.5f, 1.5f / 255);
  EXPECT_NEAR(px[1], 0.25f, 1.5f / 255);
  EXPECT_NEAR(px[2], 0.25f, 1.5f / 255);
}

TEST(BackgroundFromLayer, LayerInsideAGroupLandsAtTheBottomOfTheRoot) {
  Session s;
  s.add_document(sample());
  const LayerId inner = id_of(*s.active_state()->doc, "inner");
  ASSERT_TRUE(command_damage::run_and_check(s, kId, obj({{"layer", json::Value(inner.value)}})));
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.layers.front().id, inner);
  EXPECT_TRUE(d.layers[2].content.get<LayerContent::Group>().children.empty());
}

TEST(BackgroundFromLayer, Refusals) {
  struct Row {
    const char* name;
    json::Value params;
    const char* active;  // null: keep the active layer of the fixture ("top")
    bool with_background;
    std::string error;
  };
  const std::vector<Row> rows{
      {"layer not an id", obj({{"layer", json::Value("x")}}), nullptr, false,
       "invalid parameters for `layer.new.backgroundFromLayer`: `layer` must be a layer id"},
      {"negative layer", obj({{"layer", json::Value(-1)}}), nullptr, false,
       "invalid parameters for `layer.new.backgroundFromLayer`: `layer` must be a layer id"},
      {"missing layer", obj({{"layer", json::Value(999999999)}}), nullptr, false,
       "no such layer"},
      {"group", json::Value(), "G", false, "a Group layer can't become the Background"},
      {"already one", json::Value(), nullptr, true, "the document already has a Background layer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    Document d = sample();
    if (row.with_background) {
      d.layers.front().name = "Background";
      d.layers.front().locks = Locks{true, false, true, false, false};
    }
    s.add_document(d);
    ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, row.active ? row.active : "top")));
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute(kId, row.params);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message().find(row.error) != std::string::npos, true) << r.error().message();
    edit_checks::expect_unchanged(s, before);
  }
  // The enable test names the kind with its article, and passes any other kind.
  Session s;
  Document d = sample();
  d.layers.push_back(layer_builders::invert_layer());
  s.add_document(d);
  EXPECT_EQ(background_cmds::can_convert(Session()), "no document open");
  ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "Invert")));
  EXPECT_EQ(background_cmds::can_convert(s), "an Adjustment layer can't become the Background");
  ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "G")));
  EXPECT_EQ(background_cmds::can_convert(s), "a Group layer can't become the Background");
  ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "low")));
  EXPECT_EQ(background_cmds::can_convert(s), std::nullopt);
}

// A bottom layer named "Background" without the position lock is no Background: the
// command runs and pushes it up one place.
TEST(BackgroundFromLayer, NamedButUnlockedBottomLayerIsNoBackground) {
  Session s;
  Document d = sample();
  d.layers.front().name = "Background";
  d.layers.front().locks.transparency = true;
  s.add_document(d);
  const LayerId top = id_of(*s.active_state()->doc, "top");
  ASSERT_TRUE(s.select_layer(top));
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(run(s, kId));
  edit_checks::expect_one_step(s, before, "Background From Layer");
  EXPECT_EQ(s.active_state()->doc->layers[0].id, top);
  EXPECT_EQ(s.active_state()->doc->layers[1].name, "Background");
}

}  // namespace background_cmds_test
}  // namespace brevanto
