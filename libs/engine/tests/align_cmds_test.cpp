// Auto-Align Layers and Auto-Blend Layers through dispatch: two views of one scene aligned
// back as one undo step (features, and intensity when asked), the refusal tables, the
// report, the stack and panorama blends with their masks and "Blended" layer, and the
// parameter rules of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "algo/tests/photo_fixture.hpp"
#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/align/align_cmds.hpp"
#include "engine/commands/photo_merge/photo_images.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace align_cmds_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using photo_fixture::Plane;

constexpr PixelFormat kRgba{ColorMode::Rgb, SampleType::F32, true};
constexpr std::uint32_t kW = 360, kH = 260;

// A layer showing the scene through `to_scene` over the canvas, opaque where the scene is.
Layer view_layer(std::string_view name, const Plane& scene, const Homography& to_scene, bool opaque_only_inside = false) {
  Layer l = Layer::raster(name, kRgba);
  std::vector<float> px(std::size_t{kW} * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto q = to_scene.map(x, y);
      const bool inside = q[0] >= 0 && q[1] >= 0 && q[0] <= scene.w - 1 && q[1] <= scene.h - 1;
      const float v = scene.at(q[0], q[1]);
      float* p = &px[(std::size_t{y} * kW + x) * 4];
      p[0] = v;
      p[1] = 0.8f * v + 0.1f;
      p[2] = 1.0f - v;
      p[3] = (!opaque_only_inside || inside) ? 1.0f : 0.0f;
    }
  l.content.get<Surface>().write_region(Rect{0, 0, kW, kH}, px);
  return l;
}

struct Two {
  LayerId bottom, top;
};

// The bottom layer shows the scene at (40, 30); the top one the same scene 14 pixels
// further right and 9 up, so aligning it onto the bottom moves its content by (14, -9).
Two add_pair(Session& s, bool select = true) {
  const Plane scene = photo_fixture::texture(480, 360, 77);
  Document d = Document::create("pair", kW, kH, ColorMode::Rgb, SampleType::F32);
  Layer a = view_layer("bottom", scene, photo_fixture::shift(40, 30));
  Layer b = view_layer("top", scene, photo_fixture::shift(54, 21), true);
  const Two ids{a.id, b.id};
  d.layers.push_back(std::move(a));
  d.layers.push_back(std::move(b));
  s.add_document(std::move(d));
  s.active_state()->active_layer = ids.top;
  s.active_state()->selected = select ? std::vector<LayerId>{ids.bottom, ids.top} : std::vector<LayerId>{ids.top};
  return ids;
}

const Surface& pixels(const Session& s, LayerId id) { return s.active_state()->doc->layer(id)->content.get<Surface>(); }

// The largest difference of the red channel between two layers over a rectangle where
// both are opaque.
float worst_difference(const Session& s, LayerId a, LayerId b, const Rect& r) {
  const auto pa = pixels(s, a).read_region(r), pb = pixels(s, b).read_region(r);
  float worst = 0.0f;
  for (std::size_t i = 0; i < pa.size() / 4; ++i)
    if (pa[i * 4 + 3] > 0.99f && pb[i * 4 + 3] > 0.99f) worst = std::max(worst, std::fabs(pa[i * 4] - pb[i * 4]));
  return worst;
}

// A member of an object (null when missing) and a non-negative integer's value.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* m = v.find(key);
  return m != nullptr ? *m : null;
}
std::uint64_t u64(const json::Value& v) {
  const json::Number* n = v.if_number();
  return n != nullptr ? n->as_u64().value_or(0) : 0;
}

std::string invalid(std::string_view id, std::string_view message) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(message);
}

TEST(AutoAlignCmds, AlignsTheTopLayerOntoTheBottomOneAsOneStep) {
  for (const char* registration : {"features", "intensity"}) {
    Session s;
    const Two ids = add_pair(s);
    const Rect inner{40, 40, 300, 220};
    EXPECT_GT(worst_difference(s, ids.bottom, ids.top, inner), 0.3f);
    const json::Value r = edited(s, "edit.autoAlignLayers", obj({{"registration", json::Value(registration)}}),
                                 "Auto-Align Layers");
    ASSERT_TRUE(r.if_object()) << registration;
    EXPECT_EQ(*at(r, "registration").if_string(), registration);
    EXPECT_EQ(u64(at(r, "reference")), ids.bottom.value);
    EXPECT_TRUE(at(r, "failed").if_array()->empty());
    const json::Array& aligned = *at(r, "aligned").if_array();
    ASSERT_EQ(aligned.size(), 1u);
    EXPECT_EQ(u64(at(aligned[0], "layer")), ids.top.value);
    // The matrix moves the top layer's content by about (14, -9).
    const json::Array& m = *at(aligned[0], "matrix").if_array();
    ASSERT_EQ(m.size(), 9u);
    EXPECT_NEAR(m[2].if_number()->as_f64() / m[8].if_number()->as_f64(), 14.0, 0.3) << registration;
    EXPECT_NEAR(m[5].if_number()->as_f64() / m[8].if_number()->as_f64(), -9.0, 0.3) << registration;
    EXPECT_LT(worst_difference(s, ids.bottom, ids.top, inner), 0.08f) << registration;
  }
}

// The red channel of a layer over the canvas as 8-bit RGB (grey), for the peers.
std::vector<std::uint8_t> grey_rgb(const Surface& px) {
  const auto v = px.read_region(Rect{0, 0, kW, kH});
  std::vector<std::uint8_t> out(std::size_t{kW} * kH * 3);
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i)
    out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] =
        static_cast<std::uint8_t>(std::lround(std::clamp(v[i * 4], 0.0f, 1.0f) * 255.0f));
  return out;
}

// A stack turned by 0.7 degrees and shifted: the placement found is within half a pixel of
// the truth everywhere on the canvas, and the aligned layer differs from the reference no
// more than Hugin's align_image_stack's aligned output does (a separate process on the same
// pictures, read back through ImageMagick).
TEST(AutoAlignCmds, ATurnedStackAlignsAsCloselyAsAlignImageStack) {
  const Plane scene = photo_fixture::texture(480, 360, 78);
  const double a = 0.7 * 3.14159265358979 / 180.0;
  const Homography turn{{std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}};
  const Homography to_bottom = photo_fixture::shift(40, 30);
  const Homography to_top = Homography::mul(photo_fixture::shift(52, 24),
                                            Homography::mul(photo_fixture::shift(180, 130),
                                                            Homography::mul(turn, photo_fixture::shift(-180, -130))));
  Session s;
  Document d = Document::create("stack", kW, kH, ColorMode::Rgb, SampleType::F32);
  Layer bottom = view_layer("bottom", scene, to_bottom), top = view_layer("top", scene, to_top, true);
  const Two ids{bottom.id, top.id};
  d.layers.push_back(std::move(bottom));
  d.layers.push_back(std::move(top));
  s.add_document(std::move(d));
  s.active_state()->selected = {ids.bottom, ids.top};
  const std::vector<std::uint8_t> before_top = grey_rgb(pixels(s, ids.top)), ref = grey_rgb(pixels(s, ids.bottom));
  const json::Value r = edited(s, "edit.autoAlignLayers", obj({{"registration", json::Value("features")}}), "Auto-Align Layers");
  const json::Array& m = *at(at(r, "aligned").if_array()->front(), "matrix").if_array();
  Homography found;
  for (std::size_t i = 0; i < 9; ++i) found.m[i] = m[i].if_number()->as_f64();
  const Homography truth = Homography::mul(*to_bottom.inverse(), to_top);
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {360.0, 0.0}, {360.0, 260.0}, {0.0, 260.0}, {180.0, 130.0}}) {
    const auto p = found.map(x, y), q = truth.map(x, y);
    EXPECT_LT(std::hypot(p[0] - q[0], p[1] - q[1]), 0.5) << x << "," << y;
  }
  // The intensity error over the inner canvas, ours and the peer's.
  const Rect inner{30, 30, 330, 230};
  const auto rms = [&](const std::vector<std::uint8_t>& aligned, const std::vector<std::uint8_t>* mask) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::int32_t y = inner.y0; y < inner.y1; ++y)
      for (std::int32_t x = inner.x0; x < inner.x1; ++x) {
        const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 3;
        if (mask != nullptr && (*mask)[i] < 250) continue;
        const double dv = double(aligned[i]) - double(ref[i]);
        sum += dv * dv;
        ++n;
      }
    return n == 0 ? 1e9 : std::sqrt(sum / double(n));
  };
  const double ours = rms(grey_rgb(pixels(s, ids.top)), nullptr);
  if (!std::filesystem::exists("/usr/bin/align_image_stack") || !std::filesystem::exists("/usr/bin/convert")) {
    BREVANTO_TOOL_MISSING() << "align_image_stack (hugin-tools) or ImageMagick is not installed; ours: " << ours;
  }
  testing::TempDir dir;
  testing::write_ppm(dir.path / "a.ppm", kW, kH, ref);
  testing::write_ppm(dir.path / "b.ppm", kW, kH, before_top);
  for (const char* n : {"a", "b"})
    ASSERT_EQ(testing::run_tool({"/usr/bin/convert", (dir.path / (std::string(n) + ".ppm")).string(),
                                 (dir.path / (std::string(n) + ".tif")).string()})
                  .status,
              0);
  const auto peer = testing::run_tool({"/usr/bin/align_image_stack", "-a", (dir.path / "al_").string(),
                                       (dir.path / "a.tif").string(), (dir.path / "b.tif").string()});
  ASSERT_EQ(peer.status, 0) << peer.out;
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", (dir.path / "al_0001.tif").string(), "-alpha", "off",
                               (dir.path / "peer.ppm").string()})
                .status,
            0);
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", (dir.path / "al_0001.tif").string(), "-alpha", "extract",
                               "-type", "TrueColor", (dir.path / "mask.ppm").string()})
                .status,
            0);
  int w = 0, h = 0;
  std::vector<std::uint8_t> theirs, mask;
  ASSERT_TRUE(testing::read_ppm(dir.path / "peer.ppm", w, h, theirs));
  ASSERT_TRUE(testing::read_ppm(dir.path / "mask.ppm", w, h, mask));
  ASSERT_EQ(w, int(kW));
  const double peer_rms = rms(theirs, &mask);
  std::cout << "Auto-Align RMS " << ours << ", align_image_stack RMS " << peer_rms << " (8-bit levels)\n";
  EXPECT_LE(ours, peer_rms + 1.0);
}

// The intensity road walks outward from a reference in the middle: forward first, then
// back; a layer equal to the reference gets the reference's own placement.
TEST(AutoAlignCmds, IntensityRegistrationWalksOutwardFromTheReference) {
  const Plane scene = photo_fixture::texture(480, 360, 79);
  LayerList layers;
  for (int k = 0; k < 5; ++k) layers.push_back(view_layer("l", scene, photo_fixture::shift(40 + (k == 3 ? 0 : k), 30)));
  std::vector<photo_cmds::RegSource> sources;
  for (const Layer& l : layers) sources.push_back({&l.content.get<Surface>(), Rect{0, 0, kW, kH}});
  const auto a = photo_cmds::register_direct(sources, panorama::Layout::Reposition, 2);
  ASSERT_TRUE(a) << a.error();
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (const auto& [i, j, n] : a->edges) order.emplace_back(i, j);
  EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 3}, {3, 4}, {2, 1}, {1, 0}}));
  EXPECT_EQ(a->layout, panorama::Layout::Reposition);
  ASSERT_TRUE(a->placements[2]);
  EXPECT_EQ(a->placements[2]->matrix, (Homography{{1, 0, kW / 2.0, 0, 1, kH / 2.0, 0, 0, 1}}));
  // Layer 3 shows what layer 0 shows: moved by about -2 pixels onto the reference's view.
  ASSERT_TRUE(a->placements[3]);
  EXPECT_NEAR(a->placements[3]->forward(100, 100)[0], 98.0, 0.2);
  EXPECT_EQ(photo_cmds::register_direct(sources, panorama::Layout::Spherical, 2).error(),
            "the intensity registration supports the auto, perspective, collage and reposition projections");
  EXPECT_EQ(photo_cmds::register_direct(sources, panorama::Layout::Auto, 5).error(), "no layers to align");
}

// With the cylinder every placed layer moves, the reference too, and no layer moves by a
// plain matrix.
TEST(AutoAlignCmds, ACylindricalLayoutReprojectsTheReferenceToo) {
  Session s;
  const Two ids = add_pair(s);
  const json::Value r =
      edited(s, "edit.autoAlignLayers", obj({{"projection", json::Value("cylindrical")}}), "Auto-Align Layers");
  ASSERT_TRUE(r.if_object());
  EXPECT_EQ(*at(r, "layout").if_string(), "cylindrical");
  const json::Array& aligned = *at(r, "aligned").if_array();
  ASSERT_EQ(aligned.size(), 2u);
  EXPECT_EQ(u64(at(aligned[0], "layer")), ids.bottom.value);
  for (const json::Value& e : aligned) {
    EXPECT_TRUE(at(e, "matrix").is_null());
    EXPECT_EQ(*at(e, "mode").if_string(), "cylindrical");
  }
}

// A moved layer's mask moves with it (bilinearly, keeping its one-channel format and its
// default); the reference's mask stays.
TEST(AutoAlignCmds, TheMaskMovesWithItsLayer) {
  Session s;
  const Two ids = add_pair(s);
  {
    Document d = *s.active_state()->doc;
    LayerMask mask = LayerMask::reveal_all();
    mask.surface.fill_rect(Rect{100, 100, 140, 130}, std::array<float, 1>{0.0f});
    d.layer_mut(ids.top)->mask = mask;
    d.layer_mut(ids.bottom)->mask = mask;
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  edited(s, "edit.autoAlignLayers", obj({{"registration", json::Value("features")}}), "Auto-Align Layers");
  const Document& d = *s.active_state()->doc;
  const Surface& moved = d.layer(ids.top)->mask->surface;
  EXPECT_EQ(moved.format, (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_EQ(moved.default_pixel(), std::vector<float>{1.0f});
  // The hidden block now sits 14 pixels right and 9 up.
  EXPECT_EQ(moved.rgba(120 + 14, 115 - 9)[0], 0.0f);
  EXPECT_EQ(moved.rgba(105, 125)[0], 1.0f);
  EXPECT_EQ(d.layer(ids.bottom)->mask->surface.rgba(120, 115)[0], 0.0f);
}

TEST(AutoAlignCmds, RefusalsLeaveTheDocumentAlone) {
  Session none;
  EXPECT_EQ(*align_cmds::two_layers(none), "no document open");
  Session one;
  add_pair(one, false);
  EXPECT_EQ(*align_cmds::two_layers(one), "select two or more pixel layers in the Layers panel");
  Session s;
  const Two ids = add_pair(s);
  EXPECT_FALSE(align_cmds::two_layers(s));
  const std::string id = "edit.autoAlignLayers";
  struct Case {
    json::Value params;
    std::string message;
  };
  const Case cases[] = {
      {obj({{"projection", json::Value("Auto")}}),
       invalid(id, "unknown projection `Auto` (auto|perspective|cylindrical|spherical|collage|reposition)")},
      {obj({{"reference", json::Value(12345u)}}), invalid(id, "reference 12345 is not a selected pixel layer")},
      {obj({{"registration", json::Value("both")}}), invalid(id, "`registration` must be auto|features|intensity")},
      {obj({{"registration", json::Value("intensity")}, {"projection", json::Value("cylindrical")}}),
       invalid(id, "the intensity registration supports the auto, perspective, collage and reposition projections")},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, id, c.params), c.message) << json::write_compact(c.params);
  // A "reference" that is no layer id names no layer: refused, not read as the bottom one.
  EXPECT_EQ(refused(s, id, obj({{"reference", json::Value("top")}})), invalid(id, "no such layer"));
  EXPECT_EQ(refused(s, id, obj({{"reference", json::Value(-1)}})), invalid(id, "no such layer"));
  // Without one, the bottom layer is the reference.
  const json::Value r = edited(s, id, json::Value(json::Object{}), "Auto-Align Layers");
  EXPECT_EQ(u64(at(r, "reference")), ids.bottom.value);
}

TEST(AutoAlignCmds, UnrelatedLayersFindNoDetail) {
  Session s;
  Document d = Document::create("noise", kW, kH, ColorMode::Rgb, SampleType::F32);
  const Plane a = photo_fixture::texture(kW, kH, 1), b = photo_fixture::texture(kW, kH, 2);
  Layer la = view_layer("a", a, {}), lb = view_layer("b", b, {});
  const std::vector<LayerId> sel{la.id, lb.id};
  d.layers.push_back(std::move(la));
  d.layers.push_back(std::move(lb));
  s.add_document(std::move(d));
  s.active_state()->selected = sel;
  EXPECT_EQ(refused(s, "edit.autoAlignLayers", obj({{"registration", json::Value("features")}})),
            "Auto-Align couldn't find enough matching detail between the layers");
}

TEST(AutoBlendCmds, StackMasksAndBlendedLayer) {
  Session s;
  const Two ids = add_pair(s);
  const json::Value r = edited(s, "edit.autoBlendLayers", obj({{"method", json::Value("stack")}}), "Auto-Blend Layers");
  ASSERT_TRUE(r.if_object());
  EXPECT_EQ(*at(r, "method").if_string(), "stack");
  const Document& d = *s.active_state()->doc;
  const Layer* blended = d.layer(LayerId{u64(at(r, "blended"))});
  ASSERT_NE(blended, nullptr);
  EXPECT_EQ(blended->name.rfind("Blended", 0), 0u);
  EXPECT_EQ(d.layers.back().id, blended->id);  // above the topmost selected layer
  EXPECT_EQ(s.active_state()->active_layer, blended->id);
  // Every pixel is shown by exactly one layer's mask.
  const auto ma = d.layer(ids.bottom)->mask->surface.read_region(Rect{0, 0, kW, kH});
  const auto mb = d.layer(ids.top)->mask->surface.read_region(Rect{0, 0, kW, kH});
  for (std::size_t i = 0; i < ma.size(); ++i) ASSERT_EQ(ma[i] + mb[i], 1.0f) << i;
  // Without seamless tones: masks only.
  Session plain;
  add_pair(plain);
  const json::Value masks_only = edited(plain, "edit.autoBlendLayers",
                                        obj({{"method", json::Value("stack")}, {"seamlessTones", json::Value(false)}}),
                                        "Auto-Blend Layers");
  EXPECT_TRUE(at(masks_only, "blended").is_null());
}

TEST(AutoBlendCmds, PanoramaSeamsAndParameterRules) {
  Session s;
  const Two ids = add_pair(s);
  const json::Value r = edited(s, "edit.autoBlendLayers", json::Value(), "Auto-Blend Layers");
  ASSERT_TRUE(r.if_object());
  EXPECT_EQ(*at(r, "method").if_string(), "panorama");
  EXPECT_FALSE(at(r, "blended").is_null());
  const Document& d = *s.active_state()->doc;
  const auto ma = d.layer(ids.bottom)->mask->surface.read_region(Rect{0, 0, kW, kH});
  const auto mb = d.layer(ids.top)->mask->surface.read_region(Rect{0, 0, kW, kH});
  std::size_t shown = 0;
  for (std::size_t i = 0; i < ma.size(); ++i) shown += (ma[i] > 0.5f) + (mb[i] > 0.5f);
  EXPECT_EQ(shown, ma.size());  // the bottom layer is opaque everywhere: one owner per pixel
  const std::string id = "edit.autoBlendLayers";
  Session t;
  add_pair(t);
  for (const auto& [params, message] :
       {std::pair{obj({{"haloControl", json::Value(8.5)}}), invalid(id, "`haloControl` must be a number from 0 to 8")},
        {obj({{"haloControl", json::Value(-1)}}), invalid(id, "`haloControl` must be a number from 0 to 8")},
        {obj({{"haloControl", json::Value("2")}}), invalid(id, "`haloControl` must be a number from 0 to 8")},
        {obj({{"method", json::Value("Stack")}}), invalid(id, "`method` must be panorama|stack")},
        {obj({{"method", json::Value(3)}}), invalid(id, "`method`: invalid type: integer `3`, expected a string")},
        {obj({{"seamlessTones", json::Value("no")}}),
         invalid(id, "`seamlessTones`: invalid type: string \"no\", expected a boolean")}})
    EXPECT_EQ(refused(t, id, params), message) << json::write_compact(params);
  // Left out or null, the method is panorama and the halo control 2.
  const json::Value loose = edited(t, id, obj({{"method", json::Value()}, {"haloControl", json::Value()}}), "Auto-Blend Layers");
  EXPECT_EQ(*at(loose, "method").if_string(), "panorama");
  // Layers of different formats are refused.
  Session mixed;
  add_pair(mixed);
  {
    Document d2 = *mixed.active_state()->doc;
    d2.layer_mut(d2.layers.front().id)->content.get<Surface>() =
        d2.layers.front().content.get<Surface>().convert(PixelFormat{ColorMode::Rgb, SampleType::U16, true});
    mixed.active_state()->doc = std::make_shared<const Document>(std::move(d2));
  }
  EXPECT_EQ(refused(mixed, id, json::Value()), "the layers have different pixel formats");
}

}  // namespace align_cmds_test
}  // namespace brevanto
