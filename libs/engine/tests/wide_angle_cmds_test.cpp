// Adaptive Wide Angle ("filter.adaptiveWideAngle") through dispatch: the settings reader's
// refusals and clamps, the EXIF fill, the reported model, one "Adaptive Wide Angle" step
// that turns a Background into "Layer 0", the stored parameters without "layer", and the
// smart-filter step that re-renders bicubic.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json.hpp"
#include "codecs/exif_camera.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace wide_angle_cmds_test {

using edit_checks::parsed;
using edit_checks::run;

constexpr std::string_view kId = "filter.adaptiveWideAngle";

// The prefix spells the command's name out instead of building it from kId, so the two must be
// changed together.
std::string invalid(std::string_view m) { return "invalid parameters for `filter.adaptiveWideAngle`: " + std::string(m); }

// Adds a one-layer document painted with a checkerboard of 6-pixel cells, whose many edges make a
// difference in resampling visible in the pixels. At x=6, y=0 the cell sum is 1, giving 0.8, 0.5,
// 0.2; at x=6, y=6 it is 2, giving 0.2, 0.5, 0.8.
void add_background(Session& s, std::uint32_t w, std::uint32_t h) {
  Document d = Document::with_background("wide", w, h, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface& px = *d.layers.front().content.get_if<LayerContent::Raster>();
  // The samples are interleaved row by row, so their count per pixel must match the surface: a
  // fourth one, 1.0, is added only when it has four channels.
  const std::size_t n = px.channels();
  std::vector<float> v;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float g = ((x / 6 + y / 6) % 2) ? 0.8f : 0.2f;
      v.insert(v.end(), {g, 0.5f, 1 - g});
      if (n == 4) v.push_back(1.0f);
    }
  px.write_region(Rect{0, 0, int(w), int(h)}, v);
  s.add_document(std::move(d));
  // Most requests below name no "layer", so the session needs an active one.
  s.active_state()->active_layer = s.active_state()->doc->layers.front().id;
}

TEST(WideAngleCmds, ReaderRefusalsAndClamps) {
  // Takes the error without checking that there is one, so it is only for parameters the reader
  // must refuse.
  const auto bad = [](const char* p) { return lens_cmds::wide_params(kId, parsed(p), std::nullopt).error().message(); };
  EXPECT_TRUE(bad("null").starts_with(invalid("bad params: ")));
  // The outermost parentheses belong to the raw string; the text searched for keeps its own inner
  // pair.
  EXPECT_NE(bad("null").find(R"((constraints: [{"a":[x,y],"b":[x,y],"orientation":"free|horizontal|vertical"}]))"),
            std::string::npos);
  EXPECT_TRUE(bad(R"({"model":"Fisheye"})").starts_with(invalid("bad params: ")));
  EXPECT_TRUE(bad(R"({"constraints":[{"a":[1,2]}]})").starts_with(invalid("bad params: ")));
  // A request may list only as many constraints as the solve gets through in a moment.
  const auto listing = [](std::size_t n) {
    std::string p = R"({"constraints":[)";
    for (std::size_t i = 0; i < n; ++i) p += std::string(i ? "," : "") + R"({"a":[1,2],"b":[30,4]})";
    return p + "]}";
  };
  // 256 and 257 sit on either side of the limit, and the refusal reports the count it was given.
  EXPECT_EQ(lens_cmds::wide_params(kId, parsed(listing(256)), std::nullopt).value().constraints.size(), 256u);
  EXPECT_EQ(bad(listing(257).c_str()), invalid("at most 256 constraints (got 257)"));
  // Numbers out of range are moved to the nearest bound, not refused: scale 10 becomes 50 and crop
  // factor 0 becomes 0.1, while focal length 500 is kept. A constraint without an orientation
  // reads as Free.
  const auto w = lens_cmds::wide_params(kId, parsed(R"({"scale": 10, "cropFactor": 0, "focalLength": 500, "constraints":[{"a":[1,2],"b":[3,4]}]})"),
                                        std::nullopt).value();
  EXPECT_EQ(w.scale, 50);
  EXPECT_EQ(w.crop_factor, 0.1);
  EXPECT_EQ(w.focal_length, 500);
  EXPECT_EQ(w.constraints[0].orientation, wideangle::Orientation::Free);
  EXPECT_EQ(lens_cmds::wide_params(kId, parsed("{}"), std::nullopt).value(), wideangle::WideAngle{});
  exif::Camera cam;
  cam.focal_length = 10;
  cam.focal_length_35mm = 15;
  // With no settings in the request the camera supplies both values; the crop factor is the ratio
  // of its focal lengths, 15 / 10 = 1.5.
  const auto filled = lens_cmds::wide_params(kId, parsed("{}"), cam).value();
  EXPECT_EQ(filled.focal_length, 10);
  EXPECT_DOUBLE_EQ(filled.crop_factor, 1.5);
}

TEST(WideAngleCmds, OneStepReportsTheModelAndStoresItsSettings) {
  Session s;
  add_background(s, 120, 60);  // 2:1: full spherical under auto
  const std::string params = R"({"constraints":[{"a":[10,20],"b":[110,20],"orientation":"horizontal"}],"layer":)" +
                             std::to_string(s.active_state()->doc->layers.front().id.value) + "}";
  const json::Value r = edit_checks::edited(s, kId, parsed(params), "Adaptive Wide Angle");
  // Stops the test here if the result is no object, because the lookups below dereference what
  // they find.
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(*r.find("model"), json::Value(std::string("fullSpherical")));
  EXPECT_EQ(*r.find("constraints"), json::Value(std::uint64_t{1}));
  EXPECT_EQ(r.find("curves")->if_array()->size(), 1u);
  EXPECT_TRUE(r.find("residual")->is_number());
  // 120 is the document's width: 120 * 24 = 2880, divided by 36.0 gives 80.
  EXPECT_DOUBLE_EQ(r.find("focalPx")->if_number()->as_f64(), 120 * 24 / 36.0);
  const json::Value& stored = *r.find("params");
  EXPECT_EQ(stored.find("layer"), nullptr);
  // The stored settings keep the requested "auto", while the result above reports the model it
  // resolved to.
  EXPECT_EQ(*stored.find("model"), json::Value(std::string("auto")));
  EXPECT_EQ(s.active_state()->doc->layers.front().name, "Layer 0");
  Session t;
  // 120 by 63 is about 1.9:1, just off 2:1, so auto picks another model.
  add_background(t, 120, 63);
  const json::Value r2 = edit_checks::edited(t, kId, parsed("{}"), "Adaptive Wide Angle");
  EXPECT_EQ(*r2.find("model"), json::Value(std::string("perspective")));
}

TEST(WideAngleCmds, InterpolationAndTheSmartFilterStep) {
  Session a, b;
  add_background(a, 90, 60);
  add_background(b, 90, 60);
  // Left without its closing brace so that each use can end the object or add a member first.
  const char* base = R"({"scale": 90, "constraints":[{"a":[10,20],"b":[80,25]}])";
  edit_checks::edited(a, kId, parsed(std::string(base) + "}"), "Adaptive Wide Angle");
  edit_checks::edited(b, kId, parsed(std::string(base) + R"(, "interpolation": "nearest"})"), "Adaptive Wide Angle");
  const Rect canvas{0, 0, 90, 60};
  const Surface& pa = a.active_state()->doc->layers.front().content.get<Surface>();
  const Surface& pb = b.active_state()->doc->layers.front().content.get<Surface>();
  // Both sessions start from the same pixels and settings, so only the interpolation can make the
  // results differ.
  EXPECT_NE(pa.read_region(canvas), pb.read_region(canvas));
  // The step re-renders bicubic from the stored settings: the bicubic command's pixels.
  Session c;
  add_background(c, 90, 60);
  // Session c is never edited, so this copy holds the pixels that a had before its command.
  const Surface before = c.active_state()->doc->layers.front().content.get<Surface>();
  const json::Value stored = wideangle::to_json(lens_cmds::wide_params(kId, parsed(std::string(base) + "}"), std::nullopt).value());
  const auto again = lens_cmds::apply_to_surface(kId, stored, before, canvas);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->read_region(canvas), pa.read_region(canvas));
  // Null settings give no surface; they are not read as defaults the way an empty object is.
  EXPECT_FALSE(lens_cmds::apply_to_surface(kId, json::Value(), before, canvas));
}

}  // namespace wide_angle_cmds_test
}  // namespace brevanto
