// The live retouch and dab strokes: the live target after the last push equals what the
// stroke's command paints; pushes never touch the session's document or history; a
// dropped live stroke leaves everything as it was; the refusals of begin and push.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/live_stroke.hpp"
#include "engine/commands/retouch/live_retouch.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_live_test {

using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;
namespace rc = retouch_cmds;

constexpr std::int32_t W = 72, H = 56;

// A document of the layer format's mode and depth with one opaque layer of varied colour
// (the colours as sRGB, stored in the layer's mode), its top half then filled green as a
// history state to paint back from; with `selected`, a selection that is whole on the left
// and fades out to the right across the stroke.
Session& varied(Session& s, PixelFormat format = kRgba8, bool selected = false) {
  Document d = Document::create("D", W, H, format.mode, format.sample);
  Layer l = Layer::raster("L", format);
  const std::size_t C = format.channels();
  std::vector<float> px(static_cast<std::size_t>(W * H) * C);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const std::vector<float> p = from_rgba(format, {static_cast<float>((x * 9 + y * 4) % 256) / 255.0f,
                                                      static_cast<float>((x * 3 + y * 11) % 256) / 255.0f,
                                                      static_cast<float>(((x / 5) % 2) * 200 + 20) / 255.0f, 1.0f});
      std::copy(p.begin(), p.end(), px.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y * W + x) * C));
    }
  layer_builders::pixels_of(l).write_region(Rect{0, 0, W, H}, px);
  d.layers.push_back(std::move(l));
  if (selected) {
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    std::vector<float> v(static_cast<std::size_t>(W * H));
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x)
        v[static_cast<std::size_t>(y * W + x)] = std::clamp(static_cast<float>(56 - x) / 32.0f, 0.0f, 1.0f);
    sel.write_region(Rect{0, 0, W, H}, v);
    d.selection = std::move(sel);
  }
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  // A history state to paint back from.
  EXPECT_TRUE(s.edit("Fill", [&](Document& doc, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    layer_builders::pixels_of(doc.layers.back()).fill_rect(Rect{0, 0, W, 28}, from_rgba(format, {0, 1, 0, 1}));
    return 0;
  }));
  return s;
}

const std::vector<paint::StrokePoint> kPoints = {{10, 10, 1}, {18, 14, 0.8f}, {30, 20, 1}, {41, 33, 0.6f},
                                                 {52, 40, 1}, {60, 30, 0.9f}, {62, 18, 1}};

json::Value params_with(std::string_view extra, std::size_t n) {
  json::Array points;
  for (std::size_t i = 0; i < n; ++i)
    points.push_back(json::Array{json::Value(kPoints[i].x), json::Value(kPoints[i].y), json::Value(double(kPoints[i].pressure))});
  json::Value p = parsed("{\"size\":12,\"hardness\":60,\"spacing\":15" + std::string(extra) + "}");
  p.if_object()->insert_or_assign("points", json::Value(std::move(points)));
  return p;
}

std::vector<std::uint8_t> target_pixels(const Document& d) {
  return d.layers.back().surface()->to_interleaved(Rect{-8, -8, W + 8, H + 8});
}

struct Tool {
  const char* id;
  const char* extra;
};
const Tool kTools[] = {{"paint.cloneStamp", R"(,"offset":[7,-3])"},
                       {"paint.cloneStamp", R"(,"offset":[5,4],"sampleLayer":"all","opacity":60)"},
                       {"paint.historyBrush", R"(,"state":0)"},
                       {"paint.blur", R"(,"strength":80)"},
                       {"paint.sharpen", ""},
                       {"paint.smudge", R"(,"strength":70)"},
                       {"paint.dodge", R"(,"range":"shadows")"},
                       {"paint.burn", R"(,"opacity":40)"},
                       {"paint.sponge", R"(,"mode":"saturate")"}};

bool is_dab(std::string_view id) {
  return id != "paint.cloneStamp" && id != "paint.healingBrush" && id != "paint.historyBrush";
}

// The live stroke begun with the first point, fed the rest `batch` points at a time; the
// live document after the last push (a dab stroke finished, as its pen-up does).
std::shared_ptr<const Document> live_result(Session& s, const Tool& t, std::size_t batch) {
  const json::Value first = params_with(t.extra, 1);
  if (is_dab(t.id)) {
    auto live = rc::LiveDab::begin(s, t.id, first);
    EXPECT_TRUE(live) << live.error().message();
    if (!live) return nullptr;
    for (std::size_t i = 1; i < kPoints.size(); i += batch)
      EXPECT_TRUE(live->push(std::span(kPoints).subspan(i, std::min(batch, kPoints.size() - i))));
    EXPECT_TRUE(live->finish());
    return live->document();
  }
  auto live = rc::LiveRetouch::begin(s, t.id, first);
  EXPECT_TRUE(live) << live.error().message();
  if (!live) return nullptr;
  for (std::size_t i = 1; i < kPoints.size(); i += batch)
    EXPECT_TRUE(live->push(std::span(kPoints).subspan(i, std::min(batch, kPoints.size() - i))));
  return live->document();
}

TEST(LiveRetouch, TheLiveTargetEqualsTheCommandsPixels) {
  for (const Tool& t : kTools) {
    for (std::size_t batch : {1u, 3u}) {
      SCOPED_TRACE(std::string(t.id) + t.extra + " batch " + std::to_string(batch));
      Session s;
      varied(s);
      const auto before = edit_checks::snapshot(s);
      const std::vector<std::uint8_t> untouched = target_pixels(*s.active_state()->doc);
      const std::shared_ptr<const Document> live = live_result(s, t, batch);
      ASSERT_TRUE(live);
      // The session's document and history are as they were, pointer and tiles.
      edit_checks::expect_unchanged(s, before);
      EXPECT_EQ(s.active_state()->doc, before.doc);
      EXPECT_EQ(target_pixels(*s.active_state()->doc), untouched);
      EXPECT_NE(target_pixels(*live), untouched);
      auto r = run(s, t.id, params_with(t.extra, kPoints.size()));
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(target_pixels(*live), target_pixels(*s.active_state()->doc));
    }
  }
}

// The number of bytes in which two pixel dumps differ (all of them when their lengths do),
// and where the first difference lies.
struct Difference {
  std::size_t bytes = 0, first = 0;
};
Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return {std::max(a.size(), b.size()), 0};
  Difference d;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && d.bytes++ == 0) d.first = i;
  return d;
}

// The toning and sponge strokes painted live equal their commands' pixels byte for byte on
// every depth of the RGB, Lab and Grayscale modes, with and without a feathered selection,
// for each range of Dodge and Burn and each mode of the Sponge, whether the points arrive
// one at a time or three at a time.
TEST(LiveRetouch, TheLiveToningStrokeEqualsTheCommandInEveryFormat) {
  const Tool tools[] = {{"paint.dodge", R"(,"range":"shadows","exposure":80)"},
                        {"paint.dodge", R"(,"range":"midtones","exposure":80)"},
                        {"paint.dodge", R"(,"range":"highlights","exposure":80)"},
                        {"paint.burn", R"(,"range":"shadows","exposure":80)"},
                        {"paint.burn", R"(,"range":"midtones","exposure":80)"},
                        {"paint.burn", R"(,"range":"highlights","exposure":80,"opacity":60)"},
                        {"paint.sponge", R"(,"mode":"desaturate","flow":80)"},
                        {"paint.sponge", R"(,"mode":"saturate","flow":80)"}};
  for (ColorMode mode : {ColorMode::Rgb, ColorMode::Lab, ColorMode::Grayscale})
    for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (bool selected : {false, true})
        for (const Tool& t : tools)
          for (std::size_t batch : {1u, 3u}) {
            const PixelFormat format{mode, depth, true};
            SCOPED_TRACE(std::string(t.id) + t.extra + " mode " + std::to_string(static_cast<int>(mode)) + " depth " +
                         std::to_string(static_cast<int>(depth)) + (selected ? " selected" : "") + " batch " +
                         std::to_string(batch));
            Session s;
            varied(s, format, selected);
            const std::vector<std::uint8_t> untouched = target_pixels(*s.active_state()->doc);
            const std::shared_ptr<const Document> live = live_result(s, t, batch);
            ASSERT_TRUE(live);
            // A grey pixel has no saturation for the Sponge to change.
            if (!(mode == ColorMode::Grayscale && std::string_view(t.id) == "paint.sponge"))
              EXPECT_NE(target_pixels(*live), untouched);
            auto r = run(s, t.id, params_with(t.extra, kPoints.size()));
            ASSERT_TRUE(r) << r.error();
            const Difference d = difference(target_pixels(*live), target_pixels(*s.active_state()->doc));
            EXPECT_EQ(d.bytes, 0u) << "the first at byte " << d.first;
          }
}

// A 700 x 520 picture taken to Lab and to 32 bits by the mode commands, in either order,
// dodged with the session's own brush (its smoothing trails the pointer), the points pushed
// one at a time and the stroke then ended as a pen-up ends it: the live layer equals the
// command's byte for byte.
TEST(LiveRetouch, ALiveDodgeOnAPictureConvertedToLabAt32BitsEqualsTheCommand) {
  constexpr std::int32_t PW = 700, PH = 520;
  const std::vector<std::vector<const char*>> conversions = {{"image.mode.lab", "image.mode.bits32"},
                                                             {"image.mode.bits32", "image.mode.lab"}};
  for (const auto& modes : conversions) {
    SCOPED_TRACE(std::string(modes[0]) + " then " + modes[1]);
    Session s;
    Document d = Document::create("D", PW, PH, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    std::vector<float> px(static_cast<std::size_t>(PW * PH) * 4);
    for (std::int32_t y = 0; y < PH; ++y)
      for (std::int32_t x = 0; x < PW; ++x) {
        float* p = px.data() + static_cast<std::size_t>(y * PW + x) * 4;
        p[0] = static_cast<float>((x * 9 + y * 4) % 256) / 255.0f;
        p[1] = static_cast<float>((x * 3 + y * 11) % 256) / 255.0f;
        p[2] = static_cast<float>(((x / 5) % 2) * 200 + 20) / 255.0f;
        p[3] = 1.0f;
      }
    layer_builders::pixels_of(l).write_region(Rect{0, 0, PW, PH}, px);
    d.layers.push_back(std::move(l));
    const LayerId id = d.layers.back().id;
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(id));
    for (const char* mode : modes) ASSERT_TRUE(run(s, mode, parsed("{}"))) << mode;
    ASSERT_EQ(s.active_state()->doc->layers.back().surface()->format, (PixelFormat{ColorMode::Lab, SampleType::F32, true}));
    std::vector<paint::StrokePoint> points;
    for (int i = 0; i < 40; ++i)
      points.push_back({20.0 + i * (PW - 40) / 39.0, PH / 2.0 + 0.4 * PH * std::sin(i * 0.3), 1.0f});
    const auto params = [&](std::size_t n) {
      json::Array list;
      for (std::size_t i = 0; i < n; ++i) list.push_back(json::Array{json::Value(points[i].x), json::Value(points[i].y), json::Value(1.0)});
      json::Value p = parsed(R"({"target":"pixels","range":"midtones","exposure":50,"protectTones":true})");
      p.if_object()->insert_or_assign("points", json::Value(std::move(list)));
      return p;
    };
    auto live = rc::LiveDab::begin(s, "paint.dodge", params(1));
    ASSERT_TRUE(live) << live.error().message();
    for (std::size_t i = 1; i < points.size(); ++i) ASSERT_TRUE(live->push(std::span(points).subspan(i, 1)));
    ASSERT_TRUE(live->finish());
    auto r = run(s, "paint.dodge", params(points.size()));
    ASSERT_TRUE(r) << r.error();
    const Rect all{-8, -8, PW + 8, PH + 8};
    const Difference diff = difference(live->document()->layers.back().surface()->to_interleaved(all),
                                       s.active_state()->doc->layers.back().surface()->to_interleaved(all));
    EXPECT_EQ(diff.bytes, 0u) << "the first at byte " << diff.first;
  }
}

// The live Healing Brush shows its source as a clone would: after the last push its
// target equals what "paint.cloneStamp" paints with the same points and offset; the
// session is untouched; "paint.healingBrush" then computes the healed stroke as one step.
TEST(LiveRetouch, TheLiveHealingBrushShowsTheCloneOfItsSource) {
  for (std::size_t batch : {1u, 3u}) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    Session s;
    varied(s);
    const auto before = edit_checks::snapshot(s);
    const std::shared_ptr<const Document> live = live_result(s, Tool{"paint.healingBrush", R"(,"offset":[7,-3])"}, batch);
    ASSERT_TRUE(live);
    edit_checks::expect_unchanged(s, before);
    Session cloned;
    varied(cloned);
    auto c = run(cloned, "paint.cloneStamp", params_with(R"(,"offset":[7,-3])", kPoints.size()));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(target_pixels(*live), target_pixels(*cloned.active_state()->doc));
    const std::size_t steps = s.active_state()->history.undo_.size();
    auto h = run(s, "paint.healingBrush", params_with(R"(,"offset":[7,-3])", kPoints.size()));
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(s.active_state()->history.undo_.size(), steps + 1);
    EXPECT_NE(target_pixels(*s.active_state()->doc), target_pixels(*before.doc));
  }
}

TEST(LiveRetouch, ADroppedStrokeLeavesEverythingAsItWas) {
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.id);
    Session s;
    varied(s);
    const auto before = edit_checks::snapshot(s);
    { live_result(s, t, 2); }
    edit_checks::expect_unchanged(s, before);
    EXPECT_EQ(s.active_state()->doc, before.doc);
  }
}

TEST(LiveRetouch, Refusals) {
  Session s;
  varied(s);
  const std::string pre = "invalid parameters for `";
  for (const char* id : {"paint.blur", "paint.sharpen", "paint.smudge", "paint.dodge", "paint.burn", "paint.sponge"}) {
    SCOPED_TRACE(id);
    auto all = rc::LiveDab::begin(s, id, params_with(R"(,"sampleAllLayers":true)", 2));
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message(), pre + id + "`: Sample All Layers strokes aren't previewed live");
  }
  // Another plane than the layer's pixels starts.
  Document d = *s.active_state()->doc;
  d.layers.back().mask = LayerMask::reveal_all();
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
  EXPECT_TRUE(rc::LiveDab::begin(s, "paint.blur", params_with(R"(,"sampleAllLayers":true,"target":"mask")", 2)));
  auto pattern = rc::LiveRetouch::begin(s, "paint.patternStamp", params_with("", 2));
  ASSERT_FALSE(pattern);
  EXPECT_EQ(pattern.error().message(),
            pre + "paint.patternStamp`: live retouching strokes are the Clone Stamp, Healing Brush and History Brush");
  auto none = rc::LiveRetouch::begin(s, "paint.cloneStamp", params_with("", 2));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message().find("missing `source`"), std::string::npos);
  // A push beyond the coordinate range changes nothing, not even the points before it.
  auto live = rc::LiveDab::begin(s, "paint.dodge", params_with("", 1));
  ASSERT_TRUE(live);
  const std::vector<std::uint8_t> shown = target_pixels(*live->document());
  const Rect pending = live->pending();
  const std::vector<paint::StrokePoint> bad = {{20, 20, 1}, {1000001, 5, 1}};
  auto r = live->push(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), pre + "paint.dodge`: point coordinates must be finite and within ±1000000");
  EXPECT_EQ(target_pixels(*live->document()), shown);
  EXPECT_EQ(live->pending(), pending);
  auto clone = rc::LiveRetouch::begin(s, "paint.cloneStamp", params_with(R"(,"offset":[1,1])", 1));
  ASSERT_TRUE(clone);
  EXPECT_FALSE(clone->push(bad));
}

TEST(LiveRetouch, OpacityCapsTheLiveDabStroke) {
  Session s;
  varied(s);
  const Surface before = *s.active_state()->doc->layers.back().surface();
  auto live = rc::LiveDab::begin(s, "paint.dodge", params_with(R"(,"opacity":30,"exposure":100)", 1));
  ASSERT_TRUE(live);
  for (int k = 0; k < 6; ++k) ASSERT_TRUE(live->push(std::span(kPoints).subspan(1)));
  const Surface& after = *live->document()->layers.back().surface();
  auto full = rc::LiveDab::begin(s, "paint.dodge", params_with(R"(,"exposure":100)", 1));
  ASSERT_TRUE(full);
  for (int k = 0; k < 6; ++k) ASSERT_TRUE(full->push(std::span(kPoints).subspan(1)));
  const Surface& whole = *full->document()->layers.back().surface();
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const auto b = before.rgba(x, y), a = after.rgba(x, y), f = whole.rgba(x, y);
      for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(a[c] - b[c]), 0.3f * std::abs(f[c] - b[c]) + 1.0f / 255.0f);
    }
}

}  // namespace retouch_live_test
}  // namespace brevanto
