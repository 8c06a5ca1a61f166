// Image Rotation › Arbitrary through dispatch: canvas sizes, whole turns, the refusals,
// the Background's corners, what follows the turn (selection, samplers, guides), a 30°
// bilinear turn against vips with the same mapping, the digests of turned pixels, and the
// rotated Crop in one step and with the same pixels as a whole turn and a cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "base/sanitizers.hpp"
#include "base/testing/address_space.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/annex/analysis.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "edit_checks.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/session/session.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto {
namespace rotate_canvas_test {

namespace fs = std::filesystem;
using edit_checks::edited;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr const char* kVips = "/usr/bin/vips";

// A smooth opaque w x h picture on one layer named `name` (locked as a Background when it
// is "Background"), and its RGB bytes.
Document smooth(int w, int h, std::string_view name, std::vector<std::uint8_t>* rgb = nullptr) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 255);
  if (rgb) rgb->assign(std::size_t(w) * h * 3, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        const double v = 0.5 + 0.3 * std::sin(0.09 * x + 0.8 * k) * std::cos(0.06 * y - 0.4 * k) +
                         0.1 * std::sin(0.031 * (x + 2 * y) + k);
        const auto b = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
        rgba[(std::size_t(y) * w + x) * 4 + k] = b;
        if (rgb) (*rgb)[(std::size_t(y) * w + x) * 3 + k] = b;
      }
  Document d = Document::create("r", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster(name, kRgba8);
  if (name == "Background") l.locks.position = l.locks.transparency = true;
  l.content.get<Surface>().write_interleaved({0, 0, w, h}, rgba);
  d.layers.push_back(l);
  return d;
}

std::string size_of(const Session& s) {
  return std::to_string(s.active_state()->doc->width) + "x" + std::to_string(s.active_state()->doc->height);
}

TEST(RotateCanvas, CanvasSizesAndWholeTurns) {
  struct Case {
    int w, h;
    const char* params;
    const char* size;
  };
  for (const Case& c : {Case{300, 200, R"({"angle":90})", "200x300"}, Case{100, 100, R"({"angle":45})", "142x142"},
                        Case{120, 50, R"({"angle":30})", "129x104"},
                        Case{120, 50, R"({"angle":30,"direction":"ccw","interpolation":"cubic"})", "129x104"}}) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(smooth(c.w, c.h, "Layer 1"));
    const json::Value r = edited(s, "image.rotation.arbitrary", parsed(c.params), "Rotate Canvas");
    EXPECT_EQ(size_of(s), c.size);
    EXPECT_EQ(json::write_compact(r), std::string(R"({"height":)") + std::to_string(s.active_state()->doc->height) +
                                          R"(,"width":)" + std::to_string(s.active_state()->doc->width) + "}");
  }
  // Whole turns change nothing; an angle that is no number is refused.
  Session s;
  s.add_document(smooth(30, 20, "Layer 1"));
  EXPECT_EQ(edit_checks::refused(s, "image.rotation.arbitrary", parsed(R"({"angle":"90"})")),
            "invalid parameters for `image.rotation.arbitrary`: `angle`: invalid type: string \"90\", expected f64");
  for (const char* p : {R"({"angle":0})", R"({"angle":360})", R"({"angle":-720})",
                        R"({"angle":3600})", "null"}) {
    const auto before = edit_checks::snapshot(s);
    const auto r = run(s, "image.rotation.arbitrary", parsed(p));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r), R"({"height":20,"width":30})") << p;
    edit_checks::expect_unchanged(s, before);
  }
  constexpr std::string_view kId = "image.rotation.arbitrary";
  EXPECT_EQ(refused(s, kId, parsed(R"({"angle":3600.5})")),
            "invalid parameters for `image.rotation.arbitrary`: angle out of range");
  EXPECT_EQ(refused(s, kId, parsed(R"({"angle":10,"direction":"CW"})")),
            "invalid parameters for `image.rotation.arbitrary`: direction `CW` (cw|ccw)");
  // Four quarter turns with nearest interpolation give the picture back.
  const Document start = *s.active_state()->doc;
  for (int i = 0; i < 4; ++i) edited(s, kId, parsed(R"({"angle":90,"interpolation":"nearest"})"), "Rotate Canvas");
  EXPECT_EQ(size_of(s), "30x20");
  EXPECT_EQ(s.active_state()->doc->layers[0].surface()->to_interleaved({0, 0, 30, 20}),
            start.layers[0].surface()->to_interleaved({0, 0, 30, 20}));
  for (int i = 0; i < 4; ++i) edited(s, kId, parsed(R"({"angle":-90,"interpolation":"nearestNeighbor"})"), "Rotate Canvas");
  EXPECT_EQ(s.active_state()->doc->layers[0].surface()->to_interleaved({0, 0, 30, 20}),
            start.layers[0].surface()->to_interleaved({0, 0, 30, 20}));
}

TEST(RotateCanvas, TheBackgroundsCornersTakeTheBackgroundColour) {
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background);
    Session s;
    s.tool.background = {0.2f, 0.4f, 0.6f, 1.0f};
    s.add_document(smooth(80, 60, background ? "Background" : "Layer 1"));
    edited(s, "image.rotation.arbitrary", parsed(R"({"angle":33})"), "Rotate Canvas");
    const Document& d = *s.active_state()->doc;
    const Layer& l = d.layers[0];
    EXPECT_EQ(l.name, background ? "Background" : "Layer 1");
    EXPECT_EQ(l.locks.position, background);
    const std::array<float, 4> corner = l.surface()->rgba(1, 1);
    const std::array<float, 4> far = l.surface()->rgba(std::int32_t(d.width) - 2, std::int32_t(d.height) - 2);
    if (background) {
      EXPECT_EQ(corner, (std::array<float, 4>{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f}));
      EXPECT_EQ(far, corner);
    } else {
      EXPECT_EQ(corner[3], 0.0f);
      EXPECT_EQ(far[3], 0.0f);
    }
    EXPECT_EQ(l.surface()->rgba(std::int32_t(d.width) / 2, std::int32_t(d.height) / 2)[3], 1.0f);
  }
}

TEST(RotateCanvas, SelectionSamplersAndGuidesFollow) {
  Session s;
  Document d = smooth(100, 40, "Layer 1");
  d.guides.horizontal = {10};
  d.guides.vertical = {20, 30};
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect({40, 10, 60, 30}, std::array<float, 1>{1.0f});
  d.selection = sel;
  s.add_document(d);
  s.active_state()->samplers = {{50.5, 20.5}, {0.5, 0.5}};
  Note note;
  note.position = Point{30, 10};
  Document with_note = *s.active_state()->doc;
  with_note.notes.push_back(note);
  s.active_state()->doc = std::make_shared<const Document>(with_note);
  edited(s, "image.rotation.arbitrary", parsed(R"({"angle":90})"), "Rotate Canvas");
  const Document& r = *s.active_state()->doc;
  // The marks follow: (x, y) on 100 x 40 lands at (40 - y, x) on 40 x 100.
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NEAR(r.notes[0].position.x, 30.0, 1e-9);
  EXPECT_NEAR(r.notes[0].position.y, 30.0, 1e-9);
  EXPECT_TRUE(r.guides.horizontal.empty() && r.guides.vertical.empty());
  ASSERT_TRUE(r.selection);
  EXPECT_EQ(r.selection->content_bounds(), (Rect{10, 40, 30, 60}));
  ASSERT_EQ(s.active_state()->samplers.size(), 2u);
  EXPECT_NEAR(s.active_state()->samplers[0].first, 19.5, 1e-9);
  EXPECT_NEAR(s.active_state()->samplers[0].second, 50.5, 1e-9);
  // At 45° a sampler just outside the old top edge lands above the new canvas and goes;
  // a selection lying only outside the old canvas has nothing left on the new one.
  Session t;
  Document e = smooth(100, 100, "Layer 1");
  Surface corner(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  corner.fill_rect({-40, -40, -20, -20}, std::array<float, 1>{1.0f});
  e.selection = corner;
  t.add_document(e);
  t.active_state()->samplers = {{-5, 0.2}, {50, 50}};
  edited(t, "image.rotation.arbitrary", parsed(R"({"angle":45})"), "Rotate Canvas");
  EXPECT_FALSE(t.active_state()->doc->selection);
  EXPECT_EQ(t.active_state()->samplers.size(), 1u);
}

// The Background's new corners need no canvas-sized buffer: a 20000 x 20000 canvas turned
// by 45° (28285 x 28285, whose one float buffer would take 12.8 GB) in a child whose address
// space leaves 1 GiB free. The fill is one solid block shared by the whole tiles; only the
// tiles the turned content meets are composited. The address sanitizer reserves terabytes of
// shadow, so no such limit can be set under it: there the test runs in a child whose
// allocator refuses any one allocation above 1 GiB, which ends the child at the buffer.
TEST(RotateCanvas, TheBackgroundsCornersNeedNoCanvasSizedBuffer) {
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("max_allocation_size_mb=1024");
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto turn_short_of_memory = [] {
    Session s;
    s.tool.background = {0.2f, 0.4f, 0.6f, 1.0f};
    Document d = Document::create("big", 20000, 20000, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("Background", kRgba8);
    l.locks.position = l.locks.transparency = true;
    l.content.get<Surface>().fill_rect({9900, 9900, 10100, 10100}, std::array<float, 4>{1, 0, 0, 1});
    d.layers.push_back(l);
    s.add_document(d);
    if (!address_sanitizer_linked() && !testing::cap_address_space(std::uint64_t{1} << 30)) std::_Exit(2);
    const auto r = s.execute("image.rotation.arbitrary", json::Value(json::Object{{"angle", json::Value(45)}}));
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().message().c_str());
      std::_Exit(1);
    }
    const Surface& px = *s.active_state()->doc->layers[0].surface();
    const auto corner = px.rgba(10, 10), far = px.rgba(28270, 28270), middle = px.rgba(14142, 14142);
    const bool ok = corner == std::array<float, 4>{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f} && far == corner &&
                    middle == std::array<float, 4>{1, 0, 0, 1} && s.active_state()->doc->width == 28285u;
    std::fprintf(stderr, "%s\n", ok ? "turned" : "wrong pixels");
    std::_Exit(0);
  };
  EXPECT_EXIT(turn_short_of_memory(), ::testing::ExitedWithCode(0), "turned");
}

TEST(RotateCanvas, ThirtyDegreesBilinearEqualsVipsAwayFromTheEdge) {
  if (!fs::exists(kVips)) BREVANTO_TOOL_MISSING() << "vips (libvips-tools) is needed";
  constexpr int kW = 96, kH = 72;
  std::vector<std::uint8_t> rgb;
  Session s;
  s.add_document(smooth(kW, kH, "Layer 1", &rgb));
  edited(s, "image.rotation.arbitrary", parsed(R"({"angle":30,"interpolation":"bilinear"})"), "Rotate Canvas");
  const int W2 = int(s.active_state()->doc->width), H2 = int(s.active_state()->doc->height);
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  testing::write_ppm(dir.path / "in.ppm", kW, kH, rgb);
  // vips maps pixel indices, we map pixel centres: the same turn about the old centre onto
  // the new one, given to vips affine as its matrix and output displacement. (vips rotate
  // makes a canvas one row shorter than the size rule here and centres it its own way.)
  const double th = 30.0 * std::numbers::pi / 180.0, c = std::cos(th), sn = std::sin(th);
  const double tx = W2 / 2.0 - c * kW / 2.0 + sn * kH / 2.0, ty = H2 / 2.0 - sn * kW / 2.0 - c * kH / 2.0;
  const double odx = tx + 0.5 * c - 0.5 * sn - 0.5, ody = ty + 0.5 * sn + 0.5 * c - 0.5;
  char matrix[128], area[64], dx[32], dy[32];
  std::snprintf(matrix, sizeof matrix, "%.12f %.12f %.12f %.12f", c, -sn, sn, c);
  std::snprintf(area, sizeof area, "0 0 %d %d", W2, H2);
  std::snprintf(dx, sizeof dx, "%.12f", odx);
  std::snprintf(dy, sizeof dy, "%.12f", ody);
  const std::string out = (dir.path / "out.v").string(), raw = (dir.path / "out.raw").string();
  const auto ran = testing::run_tool({kVips, "affine", (dir.path / "in.ppm").string(), out, matrix, "--interpolate",
                                      "bilinear", "--oarea", area, "--odx", dx, "--ody", dy});
  ASSERT_EQ(ran.status, 0) << ran.out;
  const auto saved = testing::run_tool({kVips, "rawsave", out, raw});
  ASSERT_EQ(saved.status, 0) << saved.out;
  std::vector<std::uint8_t> want(std::size_t(W2) * H2 * 3);
  std::ifstream f(raw, std::ios::binary);
  f.read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size()));
  ASSERT_TRUE(f) << "vips wrote less than " << W2 << " x " << H2 << " pixels";
  const std::vector<std::uint8_t> got = s.active_state()->doc->layers[0].surface()->to_interleaved({0, 0, W2, H2});
  int worst = 0;
  std::size_t compared = 0;
  for (int y = 0; y < H2; ++y)
    for (int x = 0; x < W2; ++x) {
      // The source point of this pixel's centre, kept 2 pixels inside the old canvas.
      const double X = x + 0.5 - tx, Y = y + 0.5 - ty;
      const double sx = c * X + sn * Y, sy = -sn * X + c * Y;
      if (sx < 2 || sy < 2 || sx > kW - 2 || sy > kH - 2) continue;
      ++compared;
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(int(got[(std::size_t(y) * W2 + x) * 4 + k]) -
                                         int(want[(std::size_t(y) * W2 + x) * 3 + k])));
    }
  EXPECT_GT(compared, std::size_t(kW * kH / 2));
  EXPECT_LE(worst, 2);
}

TEST(RotateCanvas, ATurnedCropFrameCommitsAndUndoesInOneStep) {
  for (const bool background : {true, false}) {
    Session s;
    s.add_document(smooth(96, 72, background ? "Background" : "Layer 1"));
    const auto before = edit_checks::snapshot(s);
    const auto r = run(s, "image.crop", parsed(R"({"x":30,"y":20,"width":40,"height":30,"angle":17.5})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(size_of(s), "40x30");
    edit_checks::expect_one_step(s, before, "Crop");
    // The frame holds the picture: its middle is opaque and comes from the turned image.
    EXPECT_EQ(s.active_state()->doc->layers[0].surface()->rgba(20, 15)[3], 1.0f);
  }
}

// A document of every surface a turned Crop meets, `sample` deep, w x h: a locked
// Background, a pixel layer with a linked mask whose pixels reach past the canvas, a group
// holding a half-transparent pixel layer with an unlinked mask, an alpha channel and the
// Quick Mask, each a smooth pattern of its own.
Document every_surface(SampleType sample, int w, int h) {
  const PixelFormat colour{ColorMode::Rgb, sample, true};
  const PixelFormat grey{ColorMode::Grayscale, sample, false};
  const auto pattern = [](const PixelFormat& f, const Rect& r, double seed, bool partial) {
    std::vector<float> v;
    const std::size_t n = f.channels();
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        for (std::size_t k = 0; k < n; ++k) {
          const double t = 0.5 + 0.45 * std::sin(0.21 * x + seed + 0.7 * double(k)) * std::cos(0.17 * y - seed);
          v.push_back(static_cast<float>(partial && k + 1 == n && f.alpha ? 0.25 + 0.5 * t : t));
        }
    Surface s(f);
    s.write_region(r, v);
    return s;
  };
  Document d = Document::create("k", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, sample);
  Layer bg = Layer::raster("Background", colour);
  bg.locks.position = bg.locks.transparency = true;
  bg.content.get<Surface>() = pattern(colour, {0, 0, w, h}, 0.3, false);
  Layer paint = Layer::raster("Paint", colour);
  paint.content.get<Surface>() = pattern(colour, {-9, 4, w / 2, h + 7}, 1.1, true);
  paint.mask = LayerMask::reveal_all();
  paint.mask->surface = pattern(grey, {3, 3, w - 5, h - 2}, 2.0, false);
  Layer inner = Layer::raster("Inner", colour);
  inner.content.get<Surface>() = pattern(colour, {w / 3, -3, w + 4, h / 2}, 0.6, true);
  inner.mask = LayerMask::hide_all();
  inner.mask->linked = false;
  inner.mask->surface = pattern(grey, {0, h / 4, w, h}, 1.7, false);
  LayerContent::Group g;
  g.children.push_back(std::move(inner));
  d.layers.push_back(std::move(bg));
  d.layers.push_back(std::move(paint));
  d.layers.push_back(Layer::create("G", LayerContent(std::move(g))));
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface = pattern(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, {5, 0, w, h - 6}, 0.9, false);
  d.channels.push_back(ch);
  AlphaChannel quick;
  quick.name = "Quick Mask";
  quick.surface = pattern(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, {0, 2, w - 3, h}, 2.4, false);
  d.quick_mask = quick;
  return d;
}

// Every pixel surface of a document in one order: each layer's mask and pixels (groups
// walked), the alpha channels, the Quick Mask.
std::vector<const Surface*> surfaces_of(Document& d) {
  std::vector<const Surface*> out;
  image_cmds::for_each_surface(d.layers, true, [&](Surface& s) { out.push_back(&s); });
  for (AlphaChannel& ch : d.channels) out.push_back(&ch.surface);
  if (d.quick_mask) out.push_back(&d.quick_mask->surface);
  return out;
}

// The same pixels: format, default pixel and the bytes over both surfaces' stored tiles.
bool same_pixels(const Surface& a, const Surface& b) {
  if (a.format != b.format || a.default_ != b.default_) return false;
  const Rect r = Rect::union_(a.tile_bounds(), b.tile_bounds());
  return r.is_empty() || a.to_interleaved(r) == b.to_interleaved(r);
}

// The mode family's rotation standing in for itself: the rotated Crop turns the whole
// canvas before its cut, the route the turn inside the frame alone must match.
std::expected<json::Value, EngineError> whole_turn(Session& s, const json::Value& params) {
  return mode_cmds::rotate_arbitrary(s, params);
}

TEST(RotateCanvas, ATurnedCropResamplesTheFrameAloneWithTheSamePixels) {
  constexpr int kW = 61, kH = 43;
  struct Case {
    int x, y, w, h;
    double angle;
  };
  // Inside, along the edges, the whole canvas, and frames reaching far past the turned
  // canvas on every side; angles of both signs, steep and slight.
  const Case cases[] = {{12, 9, 30, 20, 10.0},  {0, 0, kW, kH, -23.5},   {-15, -11, 40, 30, 37.0},
                        {30, 20, 60, 50, -71.0}, {-20, 5, kW + 40, 12, 4.0}, {1, 1, 2, 3, 179.0},
                        {40, -30, 15, kH + 60, -133.25}};
  for (const SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "depth " << int(sample) << " frame " << c.x << "," << c.y << " " << c.w
                                      << "x" << c.h << " at " << c.angle);
      const std::string params = "{\"x\":" + std::to_string(c.x) + ",\"y\":" + std::to_string(c.y) +
                                 ",\"width\":" + std::to_string(c.w) + ",\"height\":" + std::to_string(c.h) +
                                 ",\"angle\":" + json::write_compact(json::Value(c.angle)) + "}";
      Session framed;
      framed.tool.background = {0.2f, 0.5f, 0.7f, 1.0f};
      framed.add_document(every_surface(sample, kW, kH));
      Session whole;
      whole.tool.background = framed.tool.background;
      whole.add_document(every_surface(sample, kW, kH));
      ASSERT_TRUE(run(framed, "image.crop", parsed(params)));
      {
        commands::FamilyServices f = commands::family_services();
        f.rotate_arbitrary = &whole_turn;
        const commands::FamilyServicesScope scope(f);
        ASSERT_TRUE(run(whole, "image.crop", parsed(params)));
      }
      Document a = *framed.active_state()->doc, b = *whole.active_state()->doc;
      EXPECT_EQ(a.width, std::uint32_t(c.w));
      EXPECT_EQ(std::make_pair(a.width, a.height), std::make_pair(b.width, b.height));
      const auto sa = surfaces_of(a), sb = surfaces_of(b);
      ASSERT_EQ(sa.size(), sb.size());
      ASSERT_EQ(sa.size(), std::size_t(7));
      for (std::size_t i = 0; i < sa.size(); ++i) EXPECT_TRUE(same_pixels(*sa[i], *sb[i])) << "surface " << i;
      // The frame's middle comes from the turned picture in both.
      EXPECT_GT(a.layers[0].surface()->tile_bounds().width(), 0);
    }
  }
}

// An unlinked mask turns with the canvas wherever its layer lies: inside a group as at the
// top of the stack (the group's own walk moves only the masks linked to their layers).
TEST(RotateCanvas, UnlinkedMasksInsideGroupsTurnWithTheCanvas) {
  // every_surface's group holds a layer with an unlinked mask; the same layer is put at
  // the top of the stack, and inside a second, nested group.
  Document d = every_surface(SampleType::U8, 61, 43);
  const Layer inner = d.layers[2].content.get<LayerContent::Group>().children[0];
  ASSERT_TRUE(inner.mask && !inner.mask->linked);
  LayerContent::Group nested;
  nested.children.push_back(inner);
  d.layers[2].content.get<LayerContent::Group>().children.push_back(
      Layer::create("Nested", LayerContent(std::move(nested))));
  d.layers.push_back(inner);
  const Surface before = inner.mask->surface;
  Session s;
  s.add_document(std::move(d));
  edited(s, "image.rotation.arbitrary", parsed(R"({"angle":30})"), "Rotate Canvas");
  const Document& t = *s.active_state()->doc;
  const Surface& top = t.layers.back().mask->surface;
  const auto& group = t.layers[2].content.get<LayerContent::Group>().children;
  const Surface& in_group = group[0].mask->surface;
  const Surface& in_nested = group[1].content.get<LayerContent::Group>().children[0].mask->surface;
  EXPECT_FALSE(same_pixels(top, before));
  EXPECT_TRUE(same_pixels(top, in_group));
  EXPECT_TRUE(same_pixels(top, in_nested));
}

// The pixels a turn leaves, pinned: a 300 x 280 document (its turn spans several tiles,
// edges and interiors) of every depth turned by 30° with each interpolation, the BLAKE3
// digest of the bytes of each pixel layer over its stored tiles and the Background's.
TEST(RotateCanvas, TurnedPixelsKeepTheirDigests) {
  struct Row {
    SampleType sample;
    const char* interpolation;
    const char* digest;
  };
  const Row rows[] = {
      {SampleType::U8, "bicubic", "8869a7194bbd51edc1698ae23299c35295c04ebb4cf91d35d97293bada4b05c4"},
      {SampleType::U8, "bilinear", "eed1f50e7bdb0297e303d67f9dc965f0abc4c5837778e47b387327417a45fb9c"},
      {SampleType::U8, "nearest", "d5e4e49e1eda00e568f6c8f134056b53aa1f3a3e641227c2f47fbc577cb726ae"},
      {SampleType::U16, "bicubic", "2cae1a51d5e711d71ceddb5b41c1456235dd63258e3223b8794a685ad1f6a7df"},
      {SampleType::F32, "bicubic", "4219f1155f134dc0d800796a4f522e1c5ce8334c1a920a1b45a6a303012a6b50"},
      {SampleType::F32, "bilinear", "6770cb69344d17b35037fd8e2654e547f565b24e9ca882cbf6fefa2b70acf487"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << int(r.sample) << " " << r.interpolation);
    Session s;
    s.tool.background = {0.2f, 0.5f, 0.7f, 1.0f};
    s.add_document(every_surface(r.sample, 300, 280));
    edited(s, "image.rotation.arbitrary",
           parsed(std::string(R"({"angle":30,"interpolation":")") + r.interpolation + "\"}"), "Rotate Canvas");
    Document d = *s.active_state()->doc;
    std::vector<std::uint8_t> bytes;
    for (const Surface* sf : surfaces_of(d)) {
      const Rect b = sf->tile_bounds();
      for (const std::int32_t v : {b.x0, b.y0, b.x1, b.y1})
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * k)));
      const std::vector<std::uint8_t> px = sf->to_interleaved(b);
      bytes.insert(bytes.end(), px.begin(), px.end());
    }
    EXPECT_EQ(blake3::hex(blake3::hash(bytes)), r.digest);
  }
}

}  // namespace rotate_canvas_test
}  // namespace brevanto
