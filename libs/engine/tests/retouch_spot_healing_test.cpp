// The Spot Healing Brush: its sampling window, the patch sizes of its fills, a speck
// healed away by every fill type, one undo step per stroke (even one that heals nothing),
// equal strokes giving equal pixels and refused strokes leaving everything as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/spot_healing.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_spot_healing_test {

using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;
namespace rc = retouch_cmds;

constexpr std::int32_t W = 64, H = 48;
constexpr float kGrey = 128.0f / 255.0f;

// "L" active: flat grey with a white 4 x 4 speck at (30, 20).
Session& specked(Session& s) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  std::vector<float> px(static_cast<std::size_t>(W * H) * 4);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      float* p = px.data() + static_cast<std::size_t>(y * W + x) * 4;
      const bool speck = x >= 30 && x < 34 && y >= 20 && y < 24;
      p[0] = p[1] = p[2] = speck ? 1.0f : kGrey;
      p[3] = 1.0f;
    }
  layer_builders::pixels_of(d.layers.back()).write_region(Rect{0, 0, W, H}, px);
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

std::vector<float> layer_pixels(const Session& s) {
  return s.active_state()->doc->layer(edit_checks::id_of(*s.active_state()->doc, "L"))->surface()->read_region(
      Rect{0, 0, W, H});
}

TEST(SpotHealing, WindowRule) {
  struct Case {
    Rect footprint;
    std::int32_t cw, ch;
    Rect want;
  };
  const Case cases[] = {
      // A 10 x 10 spot in 4000 x 3000: 200 x 200 centred on it.
      {{1995, 1495, 2005, 1505}, 4000, 3000, {1900, 1400, 2100, 1600}},
      // At the corners: moved inside the image.
      {{0, 0, 10, 10}, 4000, 3000, {0, 0, 200, 200}},
      {{3990, 2990, 4000, 3000}, 4000, 3000, {3800, 2800, 4000, 3000}},
      // 1000 x 20: s = round(4 × √(1000 × 50)) = 894, the width kept at 1000.
      {{1000, 1000, 2000, 1020}, 4000, 3000, {1000, 563, 2000, 1457}},
      // An image smaller than the side: the whole axis.
      {{40, 30, 50, 40}, 100, 80, {0, 0, 100, 80}},
      {{40, 30, 50, 40}, 100, 3000, {0, 0, 100, 200}},
      // A footprint as wide as the canvas: s = round(4 × √(4000 × 50)) = 1789 high, from 0.
      {{0, 100, 4000, 101}, 4000, 3000, {0, 0, 4000, 1789}},
  };
  for (const Case& c : cases) {
    const Rect got = rc::spot_window(c.footprint, c.cw, c.ch);
    EXPECT_EQ(got, c.want) << c.footprint.x0 << "," << c.footprint.y0 << " → " << got.x0 << "," << got.y0 << ","
                           << got.x1 << "," << got.y1;
  }
}

TEST(SpotHealing, PatchSizesThroughTheCommand) {
  struct Case {
    const char* type;
    rc::SpotFill fill;
    double size;
    std::size_t patch;
  };
  const Case cases[] = {
      {"proximityMatch", rc::SpotFill::ProximityMatch, 200, 16},
      {"proximityMatch", rc::SpotFill::ProximityMatch, 10, 3},
      {"createTexture", rc::SpotFill::CreateTexture, 30, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(rc::spot_patch(c.fill, c.size), c.patch);
    Session s;
    specked(s);
    const std::string params = std::string(R"({"points":[[32,22]],"size":)") + std::to_string(c.size) +
                               R"(,"hardness":100,"type":")" + c.type + "\"}";
    const json::Value r = edit_checks::edited(s, "paint.spotHealing", parsed(params), "Spot Healing Brush");
    ASSERT_NE(r.find("damage"), nullptr);
  }
}

// Every fill heals the speck into the flat grey around it.
TEST(SpotHealing, EveryFillHealsASpeck) {
  for (const char* type : {"contentAware", "createTexture", "proximityMatch"}) {
    SCOPED_TRACE(type);
    Session s;
    specked(s);
    const std::string params = std::string(R"({"points":[[32,22]],"size":12,"hardness":100,"type":")") + type + "\"}";
    const json::Value r = edit_checks::edited(s, "paint.spotHealing", parsed(params), "Spot Healing Brush");
    const json::Value* damage = r.find("damage");
    ASSERT_NE(damage, nullptr);
    // The footprint of a 12-pixel dab at (32, 22), not the whole window.
    const json::Array& d = *damage->if_array();
    ASSERT_EQ(d.size(), 4u);
    const std::int64_t dx = *d[0].if_number()->as_i64(), dy = *d[1].if_number()->as_i64(),
                       dw = *d[2].if_number()->as_i64(), dh = *d[3].if_number()->as_i64();
    EXPECT_LE(dx, 30);
    EXPECT_LE(dy, 20);
    EXPECT_GE(dx + dw, 34);
    EXPECT_GE(dy + dh, 24);
    EXPECT_LE(dw, 16);
    EXPECT_LE(dh, 16);
    const std::vector<float> px = layer_pixels(s);
    for (std::int32_t y = 20; y < 24; ++y)
      for (std::int32_t x = 30; x < 34; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(px[static_cast<std::size_t>(y * W + x) * 4 + c], kGrey, 2.0f / 255.0f) << x << "," << y;
  }
}

// One seed, one result: the same stroke on the same pixels gives the same pixels, and a
// "type" that is not a string is the content-aware default.
TEST(SpotHealing, OneSeedOneResult) {
  const char* strokes[] = {
      R"({"points":[[28,18],[36,26]],"size":9,"type":"createTexture"})",
      R"({"points":[[28,18],[36,26]],"size":9,"type":"contentAware"})",
      R"({"points":[[28,18],[36,26]],"size":9,"type":"proximityMatch"})",
  };
  for (const char* p : strokes) {
    SCOPED_TRACE(p);
    Session a, b;
    specked(a);
    specked(b);
    ASSERT_TRUE(run(a, "paint.spotHealing", parsed(p)));
    ASSERT_TRUE(run(b, "paint.spotHealing", parsed(p)));
    EXPECT_EQ(layer_pixels(a), layer_pixels(b));
  }
  // A "type" of another JSON type is refused.
  Session n;
  specked(n);
  const auto typed =
      run(n, "paint.spotHealing", parsed(R"({"points":[[28,18],[36,26]],"size":9,"type":1})"));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(),
            "invalid parameters for `paint.spotHealing`: `type`: invalid type: integer `1`, "
            "expected a string");
}

// On an empty layer above the specked one, "sampleAllLayers" heals from the composite and
// paints the healed grey; without it the empty layer is its own source and stays clear.
TEST(SpotHealing, SampleAllLayersHealsFromTheComposite) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all);
    Session s;
    specked(s);
    Document d = *s.active_state()->doc;
    d.layers.push_back(Layer::raster("E", kRgba8));
    const LayerId empty = d.layers.back().id;
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    ASSERT_TRUE(s.select_layer(empty));
    const std::string params =
        std::string(R"({"points":[[32,22]],"size":12,"hardness":100,"sampleAllLayers":)") + (all ? "true" : "false") + "}";
    edit_checks::edited(s, "paint.spotHealing", parsed(params), "Spot Healing Brush");
    const std::vector<float> px = s.active_state()->doc->layer(empty)->surface()->read_region(Rect{31, 21, 33, 23});
    for (std::size_t i = 0; i < px.size(); i += 4) {
      EXPECT_NEAR(px[i + 3], all ? 1.0f : 0.0f, 1.0f / 255.0f);
      if (all) EXPECT_NEAR(px[i], kGrey, 2.0f / 255.0f);
    }
  }
}

// A stroke off the canvas heals nothing but still records its step; a stroke over the
// whole coordinate range is clipped to the canvas before any coverage is made.
TEST(SpotHealing, StrokesOffTheCanvasAndHugeStrokes) {
  Session s;
  specked(s);
  const auto before = edit_checks::snapshot(s);
  const json::Value r =
      edit_checks::edited(s, "paint.spotHealing", parsed(R"({"points":[[-500,-500]],"size":20})"), "Spot Healing Brush");
  ASSERT_NE(r.find("damage"), nullptr);
  EXPECT_EQ(json::write_compact(*r.find("damage")), "[0,0,0,0]");
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before.doc));
  Session h;
  specked(h);
  const json::Value big = edit_checks::edited(
      h, "paint.spotHealing", parsed(R"({"points":[[-1000000,-1000000],[1000000,1000000]],"size":5})"),
      "Spot Healing Brush");
  ASSERT_NE(big.find("damage"), nullptr);
}

TEST(SpotHealing, BadParametersAndFailuresLeaveEverything) {
  struct Case {
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {R"({"points":[[10,10]],"type":"texture"})",
       "invalid parameters for `paint.spotHealing`: unknown type `texture` (contentAware|createTexture|proximityMatch)"},
      {R"({"type":"contentAware"})", "invalid parameters for `paint.spotHealing`: missing `points`"},
      {R"({"points":[]})", "invalid parameters for `paint.spotHealing`: `points` is empty"},
      {R"({"points":[[1e7,0]]})",
       "invalid parameters for `paint.spotHealing`: point coordinates must be finite and within ±1000000"},
      {R"({"points":[[10,10]],"size":6000})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    specked(s);
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, "paint.spotHealing", parsed(c.params));
    ASSERT_FALSE(r);
    if (c.error != nullptr) EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(r.error().starts_with("invalid parameters for `paint.spotHealing`")) << r.error();
    edit_checks::expect_unchanged(s, before);
  }
}

}  // namespace retouch_spot_healing_test
}  // namespace brevanto
