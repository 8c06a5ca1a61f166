// Rudov oz ADO Diz ("file.automate.mergeToHdrPro") through dispatch over open documents: the
// exposures from the parameters, their refusals in step order, the alignment offset of a
// shifted exposure, the modes and methods, and the new "Untitled_HDR{n}" document with the
// built-in linear sRGB profile at 32 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "cms/builtin/builtin.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace merge_hdr_cmds_test {

using edit_checks::parsed;
using edit_checks::run;

// Command id that the tests below dispatch. The literal in `invalid` repeats it, so the two must
// change together.
constexpr std::string_view kId = "file.automate.mergeToHdrPro";

// A smooth scene spanning 1:60 along x.
float scene(double x, double y) {
  // The level runs from 0.03 at x = 0 to 1.8 at x = 160, give or take 10 %. At 0 stops the first
  // channel reaches full scale near x = 137, at +2 stops near x = 83, and at -2 stops it stays
  // below 0.5, so the bright end survives only in the darkest exposure.
  return static_cast<float>(0.03 * std::pow(60.0, x / 160.0) * (1.0 + 0.1 * std::sin(x / 9.0) * std::cos(y / 7.0)));
}

// Blocks of 16 px at levels drawn from a hash of their place, with a ripple over them: a
// median split that every exposure shares, and no shift that repeats the pattern.
float blocks(double x, double y) {
  // A shifted exposure samples at negative x, and converting a negative double to an unsigned
  // integer is undefined. The added 1000 keeps the block number positive: x = -3 gives floor(-3 /
  // 16) + 1000 = 999.
  const auto bx = static_cast<std::uint32_t>(std::floor(x / 16.0) + 1000), by = static_cast<std::uint32_t>(std::floor(y / 16.0) + 1000);
  std::uint32_t h = bx * 73856093u ^ by * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // The low byte of the hash picks a level from 0.05 to 0.35. With the 20 % ripple the peak is
  // 0.42, or 0.84 at +1 stop, so none of the exposures from -1 to +1 clips.
  const double level = 0.05 + 0.3 * double(h & 255u) / 255.0;
  return static_cast<float>(level * (1.0 + 0.2 * std::sin(x / 7.0) * std::cos(y / 5.0)));
}

using Scene = float (*)(double, double);

// An exposure of the scene at `ev` stops, its content moved `dx` pixels right.
void add_exposure(Session& s, double ev, int dx = 0, Scene scene = brevanto::merge_hdr_cmds_test::scene) {
  const std::uint32_t w = 160, h = 120;
  Document d = Document::create("shot", w, h, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Each channel clips at full scale, as a sensor does.
      const double e = scene(double(x) - dx, y) * std::exp2(ev);
      // Scales linear light per channel, encodes it with a 2.2 power curve and clamps last. The
      // factors 1.0, 0.9 and 0.8 make the channels clip at different brightnesses, the first one
      // earliest.
      const auto v = [&](double k) { return static_cast<float>(std::clamp(std::pow(e * k, 1 / 2.2), 0.0, 1.0)); };
      px.insert(px.end(), {v(1.0), v(0.9), v(0.8), 1.0f});
    }
  // `px` holds rows from the top with four floats per pixel, 160 * 120 * 4 = 76800 in all. The
  // write has to come before the layer is moved into the document.
  l.content.get<Surface>().write_region(Rect{0, 0, int(w), int(h)}, px);
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

// Documents 0, 1 and 2 run from darkest to brightest, which is the order the explicit `exposures`
// lists below rely on.
void bracket(Session& s) {
  add_exposure(s, -2);
  add_exposure(s, 0);
  add_exposure(s, 2);
}

std::string invalid(std::string_view m) { return "invalid parameters for `file.automate.mergeToHdrPro`: " + std::string(m); }

TEST(MergeHdrCmds, Refusals) {
  struct Case {
    const char* params;
    std::string want;
  };
  // Against the three images of `bracket`, the first list is one value short, while the second has
  // the right count and so gets as far as the check on the values. Valid image indices are 0 to 2,
  // which makes 3 the first one out of range.
  const Case cases[] = {
      {R"({"useOpenDocuments": true, "exposures": [0, 1]})", invalid("`exposures` needs one EV value per image")},
      {R"({"useOpenDocuments": true, "exposures": [0, 1, 1e9]})", invalid("exposures must be positive")},
      {R"({"useOpenDocuments": true, "ghostBase": 3})", invalid("`ghostBase` is an image index")},
      {R"({"useOpenDocuments": true, "mode": "12"})", invalid("`mode` must be 32|16|8, not 12")},
      {R"({"useOpenDocuments": true, "mode": "8", "method": "filmic"})",
       invalid("unknown method `filmic` (localAdaptation|exposureGamma|highlightCompression|equalizeHistogram)")},
  };
  for (const Case& c : cases) {
    Session s;
    bracket(s);
    const auto got = edit_checks::refused(s, kId, parsed(c.params));
    EXPECT_EQ(got, c.want) << c.params;
    // Still three documents: a refused merge adds no result.
    EXPECT_EQ(s.docs.size(), 3u);
  }
  Session one;
  add_exposure(one, 0);
  EXPECT_EQ(edit_checks::refused(one, kId, parsed(R"({"useOpenDocuments": true})")),
            invalid("Rudov oz ADO Diz needs two or more exposures"));
  // A second full-size exposure meets the minimum count, so the refusal that follows comes from
  // the 10 x 10 document alone. That message carries no "invalid parameters" prefix.
  add_exposure(one, 1);
  Document small = Document::create("small", 10, 10, ColorMode::Rgb, SampleType::U8);
  small.layers.push_back(Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  one.add_document(std::move(small));
  EXPECT_EQ(edit_checks::refused(one, kId, parsed(R"({"useOpenDocuments": true})")),
            "the exposures must have the same pixel dimensions");
}

TEST(MergeHdrCmds, ThirtyTwoBitsInLinearSrgbWithTheGivenExposures) {
  Session s;
    bracket(s);
    // A mode of another JSON type is refused; left out, it is "32".
    EXPECT_EQ(
        run(s, kId,
            parsed(
                R"({"useOpenDocuments": true, "exposures": [-2, 0, 2], "mode": true, "align": false})"))
            .error(),
        "invalid parameters for `file.automate.mergeToHdrPro`: `mode`: invalid type: boolean "
        "`true`, expected f64 "
        "or a string");
    const auto r = run(
        s, kId, parsed(R"({"useOpenDocuments": true, "exposures": [-2, 0, 2], "align": false})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->find("mode"), json::Value(std::string("32")));
    EXPECT_EQ(*r->find("exposureSource"), json::Value(std::string("params")));
    // The reply gives stops relative to the darkest exposure: -2, 0, 2 less -2 is 0, 2, 4.
    EXPECT_EQ(json::write_compact(*r->find("ev")), "[0.0,2.0,4.0]");
    EXPECT_EQ(json::write_compact(*r->find("offsets")), "[[0,0],[0,0],[0,0]]");
    EXPECT_TRUE(r->find("ms")->is_number());
    // Three sources and one result; the refused call above added nothing to the same session.
    ASSERT_EQ(s.docs.size(), 4u);
    const Document& d = *s.active_state()->doc;
    EXPECT_EQ(d.name, "Untitled_HDR4");
    EXPECT_EQ(d.depth, SampleType::F32);
    ASSERT_TRUE(d.icc_profile);
    EXPECT_EQ(*d.icc_profile, *builtin::profile(builtin::Builtin::LinearSrgb).to_bytes());
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers.front().name, "Background");
    // Radiance follows the scene: its ratio between two pixels within 5 %.
    const Surface& px = d.layers.front().content.get<Surface>();
    // A ratio cancels any overall scale of the radiance, and the channel's factor of 0.9 with it.
    // The expected value is about 31. The pixel at x = 150 is clipped at 0 and +2 stops, so its
    // value can only come from the darkest exposure.
    const double got = px.rgba(150, 60)[1] / px.rgba(20, 61)[1];
    const double want = double(scene(150, 60)) / double(scene(20, 61));
    EXPECT_NEAR(got / want, 1.0, 0.05);
    EXPECT_EQ(px.rgba(80, 60)[3], 1.0f);
}

TEST(MergeHdrCmds, AShiftedExposureIsAlignedAndToneMappedModesWork) {
  Session s;
  add_exposure(s, -1, 0, blocks);
  add_exposure(s, 0, 0, blocks);
  // The content sits 3 pixels to the right, so the offset that brings it back is -3 in x, as
  // checked below.
  add_exposure(s, 1, 3, blocks);
  // Here `mode` is a JSON number, yet the reply names it as the string "16".
  const auto r = run(s, kId, parsed(R"({"useOpenDocuments": true, "exposures": [-1, 0, 1], "mode": 16})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r->find("offsets")), "[[0,0],[0,0],[-3,0]]");
  EXPECT_EQ(*r->find("mode"), json::Value(std::string("16")));
  EXPECT_EQ(s.active_state()->doc->depth, SampleType::U16);
  EXPECT_EQ(s.active_state()->doc->name, "Untitled_HDR4");
  for (const char* method : {"exposureGamma", "highlightCompression", "equalizeHistogram", "localAdaptation"}) {
    Session t;
    bracket(t);
    // No `exposures` are passed, so the reply must give their source as "estimated".
    const auto m = run(t, kId, parsed(std::string(R"({"useOpenDocuments": true, "mode": "8", "method": ")") + method + "\"}"));
    ASSERT_TRUE(m) << method << ": " << m.error();
    EXPECT_EQ(t.active_state()->doc->depth, SampleType::U8) << method;
    EXPECT_EQ(*m->find("exposureSource"), json::Value(std::string("estimated"))) << method;
    const Surface& px = t.active_state()->doc->layers.front().content.get<Surface>();
    // Each method must keep the order of tones: the scene is about 0.03 at x = 4 and well above 1
    // at x = 150.
    EXPECT_LT(px.rgba(4, 60)[1], px.rgba(150, 60)[1]) << method;
  }
  Session u;
  bracket(u);
  const auto off = run(u, kId, parsed(R"({"useOpenDocuments": true, "align": false, "mode": "8"})"));
  ASSERT_TRUE(off) << off.error();
  for (const json::Value& o : *off->find("offsets")->if_array()) EXPECT_EQ(json::write_compact(o), "[0,0]");
}

}  // namespace merge_hdr_cmds_test
}  // namespace brevanto
