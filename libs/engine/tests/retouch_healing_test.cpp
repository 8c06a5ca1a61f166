// The Healing Brush and its healing step: flat tones stay flat, the range rules of each
// sample format, a single covered pixel healed from its ring, one undo step per stroke and
// a failing stroke leaving document and history as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/healing.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_healing_test {

using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;
using paint::retouch::Region;
namespace rc = retouch_cmds;

constexpr std::int32_t W = 64, H = 48;
constexpr PixelFormat kRgba32{ColorMode::Rgb, SampleType::F32, true};

// "L" active: the left half one flat colour, the right half another.
Session& two_tones(Session& s) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  std::vector<float> px(static_cast<std::size_t>(W * H) * 4);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      float* p = px.data() + static_cast<std::size_t>(y * W + x) * 4;
      const bool left = x < W / 2;
      p[0] = left ? 40.0f / 255.0f : 200.0f / 255.0f;
      p[1] = left ? 90.0f / 255.0f : 30.0f / 255.0f;
      p[2] = left ? 150.0f / 255.0f : 250.0f / 255.0f;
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

Region filled(const Rect& r, std::size_t channels, float v) {
  Region out;
  out.rect = r;
  out.channels = channels;
  out.data.assign(static_cast<std::size_t>(r.width() * r.height()) * channels, v);
  return out;
}

// A flat target healed from a flat source of another colour keeps its own colour.
TEST(HealingBrush, AConstantToneTargetStaysConstant) {
  Session s;
  two_tones(s);
  const std::vector<float> before = layer_pixels(s);
  auto r = run(s, "paint.healingBrush",
               parsed(R"({"points":[[10,24],[14,20]],"size":12,"hardness":100,"offset":[30,0]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(layer_pixels(s), before);
  // A clone over the same stroke does change it: the stroke reached the target.
  Session c;
  two_tones(c);
  ASSERT_TRUE(run(c, "paint.cloneStamp",
                  parsed(R"({"points":[[10,24],[14,20]],"size":12,"hardness":100,"offset":[30,0]})")));
  EXPECT_NE(layer_pixels(c), before);
}

TEST(HealingBrush, ClampSamplesByFormat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    PixelFormat format;
    std::vector<float> in, want;
  };
  const Case cases[] = {
      {kRgba32, {1.7f, -0.5f, nan, 1.2f}, {1.7f, 0.0f, 0.0f, 1.0f}},
      {kRgba32, {0.3f, 5.0f, 0.0f, -0.1f}, {0.3f, 5.0f, 0.0f, 0.0f}},
      {kRgba8, {1.7f, -0.5f, nan, 1.2f}, {1.0f, 0.0f, 0.0f, 1.0f}},
      {PixelFormat{ColorMode::Rgb, SampleType::U16, false}, {1.7f, 0.5f, -2.0f, 9.0f}, {1.0f, 0.5f, 0.0f, 9.0f}},
      {PixelFormat{ColorMode::Grayscale, SampleType::F32, false}, {1.7f, -1.0f}, {1.7f, 0.0f}},
  };
  for (const Case& c : cases) {
    std::vector<float> v = c.in;
    rc::clamp_samples(c.format, v);
    EXPECT_EQ(v, c.want);  // the 16-bit row's trailing partial pixel (9.0) is left alone
  }
}

// A 32-bit sample of 1.7 healed into a 1.7 destination stays 1.7; in 8 bits it becomes 1.
TEST(HealingBrush, ThirtyTwoBitSamplesKeepTheirValue) {
  const Rect r{10, 20, 18, 26};
  std::vector<std::uint8_t> mask(48, 0);
  for (std::size_t i = 9; i < 30; ++i) mask[i] = 1;
  const Region sample = filled(r, 4, 1.7f), dst = filled(r, 4, 1.7f);
  const Region f = rc::heal_region(kRgba32, sample, dst, mask);
  const Region u = rc::heal_region(kRgba8, sample, dst, mask);
  // The solved box is the covered rows 1..3 grown by one (rows 0..4, every column); the
  // solution is clamped there and row 5 keeps the destination as it was.
  for (std::size_t p = 0; p < mask.size(); ++p) {
    const bool solved = p / 8 <= 4;
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(f.data[p * 4 + c], 1.7f, 1e-5f);
      EXPECT_EQ(u.data[p * 4 + c], solved ? 1.0f : 1.7f);
    }
    EXPECT_EQ(f.data[p * 4 + 3], solved ? 1.0f : 1.7f);
  }
}

// One covered pixel is healed from its four neighbours: the sample plus the mean of the
// destination-minus-sample differences around it; every other pixel is the destination's.
// At a corner of the rectangle only the two neighbours inside count.
TEST(HealingBrush, OneMaskedPixelSolvesAThreeByThreeBox) {
  const Rect r{-3, 5, 4, 11};  // 7 x 6
  const std::size_t w = 7, h = 6;
  Region sample = filled(r, 1, 0.0f), dst = filled(r, 1, 0.0f);
  for (std::size_t i = 0; i < w * h; ++i) {
    sample.data[i] = static_cast<float>((i * 37) % 11) / 20.0f;
    dst.data[i] = static_cast<float>((i * 13) % 7) / 10.0f;
  }
  struct Case {
    std::size_t x, y;
  };
  for (const Case c : {Case{3, 2}, Case{0, 0}, Case{6, 5}, Case{6, 2}}) {
    std::vector<std::uint8_t> mask(w * h, 0);
    mask[c.y * w + c.x] = 1;
    const Region out = rc::heal_region(PixelFormat{ColorMode::Grayscale, SampleType::F32, false}, sample, dst, mask);
    ASSERT_EQ(out.rect, r);
    double diff = 0.0;
    int n = 0;
    const int dxy[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : dxy) {
      const std::int64_t nx = static_cast<std::int64_t>(c.x) + d[0], ny = static_cast<std::int64_t>(c.y) + d[1];
      if (nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(w) || ny >= static_cast<std::int64_t>(h)) continue;
      const std::size_t q = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
      diff += dst.data[q] - sample.data[q];
      ++n;
    }
    const double want = std::max(0.0, sample.data[c.y * w + c.x] + diff / n);
    for (std::size_t i = 0; i < w * h; ++i) {
      if (i == c.y * w + c.x) {
        EXPECT_NEAR(out.data[i], want, 1e-4) << c.x << "," << c.y;
      } else {
        EXPECT_EQ(out.data[i], dst.data[i]) << i;
      }
    }
  }
  // No covered pixel: a copy of the destination.
  EXPECT_EQ(rc::heal_region(PixelFormat{ColorMode::Grayscale, SampleType::F32, false}, sample, dst,
                            std::vector<std::uint8_t>(w * h, 0)),
            dst);
}

TEST(HealingBrush, OneUndoStepAndTheCloneResult) {
  const char* params = R"({"points":[[10,24]],"size":8,"offset":[-4.5,2],"aligned":false})";
  Session s;
  two_tones(s);
  const auto before = edit_checks::snapshot(s);
  std::vector<std::string> labels = s.active_state()->history.entries();
  auto r = run(s, "paint.healingBrush", parsed(params));
  ASSERT_TRUE(r) << r.error();
  labels.push_back("Healing Brush");
  EXPECT_EQ(s.active_state()->history.entries(), labels);
  // The same four members as the Clone Stamp's, the damage being its footprint grown by 2.
  Session c;
  two_tones(c);
  auto clone = run(c, "paint.cloneStamp", parsed(params));
  ASSERT_TRUE(clone) << clone.error();
  ASSERT_NE(r->if_object(), nullptr);
  EXPECT_EQ(r->if_object()->size(), 4u);
  for (const char* key : {"offset", "aligned", "nextSource"})
    EXPECT_EQ(json::write_compact(*r->find(key)), json::write_compact(*clone->find(key))) << key;
  EXPECT_EQ(json::write_compact(*r->find("offset")), "[-5,2]");
  const json::Array& d = *clone->find("damage")->if_array();
  const std::int64_t x = *d[0].if_number()->as_i64() - 2, y = *d[1].if_number()->as_i64() - 2, w = *d[2].if_number()->as_i64() + 4, h = *d[3].if_number()->as_i64() + 4;
  EXPECT_EQ(json::write_compact(*r->find("damage")), "[" + std::to_string(x) + "," + std::to_string(y) + "," +
                                                          std::to_string(w) + "," + std::to_string(h) + "]");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before.doc));
}

TEST(HealingBrush, BadParametersAndFailuresLeaveEverything) {
  struct Case {
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {R"({"points":[[10,10]],"offset":[1,1],"sampleLayer":"below"})",
       "invalid parameters for `paint.healingBrush`: unknown sampleLayer `below` (current|currentAndBelow|all)"},
      {R"({"points":[[10,10]],"offset":[1,1],"mode":"sparkle"})", nullptr},
      {R"({"offset":[1,1]})", "invalid parameters for `paint.healingBrush`: missing `points`"},
      {R"({"points":[],"offset":[1,1]})", "invalid parameters for `paint.healingBrush`: `points` is empty"},
      {R"({"points":[[1e7,0]],"offset":[1,1]})",
       "invalid parameters for `paint.healingBrush`: point coordinates must be finite and within ±1000000"},
      {R"({"points":[[10,10]],"size":40,"offset":[3000000000,0]})",
       "invalid parameters for `paint.healingBrush`: source offset [2147483647, 0] is too far: the sample window "
       "leaves the coordinate range"},
      {R"({"points":[[10,10]],"size":40,"offset":[0,0],"scale":[0.001,0.001]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    two_tones(s);
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, "paint.healingBrush", parsed(c.params));
    ASSERT_FALSE(r);
    if (c.error != nullptr) EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(r.error().starts_with("invalid parameters for `paint.healingBrush`")) << r.error();
    edit_checks::expect_unchanged(s, before);
  }
}

}  // namespace retouch_healing_test
}  // namespace brevanto
