// Fill against independent oracles: a soft-mask Normal fill against the W3C source-over
// formula (numpy) and libvips' ifthenelse with blend; a pattern fill at 100 % and 0°
// against ImageMagick's tile: and other placements against a Pattern Fill layer the
// compositor renders; the shared solid tile of an opaque canvas fill; Dissolve on one
// and on many threads; a history fill restoring a state's pixels bit for bit; a CMYK
// document's profile used in every tile; memory failures leaving the document unchanged.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/test_in_child.hpp"
#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/fill/fill_cmds.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/editing/fill_blend.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace fill_oracle_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0; }

// A scratch directory for one oracle run, removed afterwards.
struct Scratch {
  std::string dir;
  Scratch() {
    char t[] = "/tmp/brevanto_fill_oracle_XXXXXX";
    dir = mkdtemp(t) != nullptr ? t : "";
  }
  ~Scratch() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::uint8_t> read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool sh(const std::string& cmd) const { return std::system(("cd '" + dir + "' && " + cmd + " >/dev/null 2>&1").c_str()) == 0; }
};

// A document of one pixel layer holding `base` (RGBA8 over w x h), active.
void open_pixels(Session& s, int w, int h, const std::vector<std::uint8_t>& base) {
  Document d = Document::create("o", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ColorMode::Rgb,
                                SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.content.get<LayerContent::Raster>().write_interleaved(Rect{0, 0, w, h}, base);
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
}

void set_selection(Session& s, const Surface& sel) {
  DocState* st = s.active_state();
  Document d = *st->doc;
  d.selection = sel;
  st->doc = std::make_shared<const Document>(std::move(d));
}

std::vector<std::uint8_t> layer_bytes(const Session& s, int w, int h) {
  return s.active_state()->doc->layers[0].surface()->to_interleaved(Rect{0, 0, w, h});
}

int worst_level(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// A soft mask over a random base: the W3C source-over formula computed by numpy on the
// same 8-bit inputs, and (over an opaque base, where it is the same compositing) libvips'
// ifthenelse with blend.
TEST(FillOracleTest, SoftMaskNormalFillIsSourceOver) {
  if (!have("/usr/bin/python3") || std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  constexpr int kW = 300, kH = 270;  // tiles cut at both edges
  std::mt19937 rng(7);
  for (const bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "opaque base" : "translucent base");
    std::vector<std::uint8_t> base(kW * kH * 4), mask(kW * kH);
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(rng() & 0xFF);
    if (opaque)
      for (std::size_t i = 3; i < base.size(); i += 4) base[i] = 255;
    for (auto& m : mask) m = static_cast<std::uint8_t>(rng() & 0xFF);
    const std::array<std::uint8_t, 4> fill{200, 40, 90, 255};
    Session s;
    open_pixels(s, kW, kH, base);
    set_selection(s, Surface::from_interleaved(kGray8, Rect{0, 0, kW, kH}, mask));
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", fill[0], fill[1], fill[2]);
    edit_checks::edited(s, "edit.fill", obj({{"color", hex}}), "Fill");
    const std::vector<std::uint8_t> got = layer_bytes(s, kW, kH);

    Scratch t;
    t.write("base.raw", base);
    t.write("mask.raw", mask);
    std::vector<std::uint8_t> fill_img;
    for (int i = 0; i < kW * kH; ++i) fill_img.insert(fill_img.end(), fill.begin(), fill.end());
    t.write("fill.raw", fill_img);
    std::ofstream(t.path("over.py")) << R"(import numpy as np
W, H = )" << kW << ", " << kH << R"(
b = np.fromfile("base.raw", np.uint8).reshape(H, W, 4).astype(np.float64) / 255
m = np.fromfile("mask.raw", np.uint8).reshape(H, W).astype(np.float64) / 255
s = np.array([)" << int(fill[0]) << "," << int(fill[1]) << "," << int(fill[2]) << "," << int(fill[3]) << R"(], np.float64) / 255
a_s = s[3] * m
a_b = b[..., 3]
a_o = a_s + a_b * (1 - a_s)
c = (s[:3] * a_s[..., None] + b[..., :3] * (a_b * (1 - a_s))[..., None]) / np.where(a_o > 0, a_o, 1)[..., None]
out = np.concatenate([np.where(a_o[..., None] > 0, c, 0), a_o[..., None]], axis=2)
np.floor(np.clip(out, 0, 1) * 255 + 0.5).astype(np.uint8).tofile("numpy.raw")
)";
    ASSERT_TRUE(t.sh("/usr/bin/python3 over.py"));
    EXPECT_LE(worst_level(got, t.read("numpy.raw")), 1);
    if (opaque && have("vips")) {
      const std::string size = std::to_string(kW) + " " + std::to_string(kH);
      ASSERT_TRUE(t.sh("vips rawload base.raw base.v " + size + " 4 && vips rawload fill.raw fill.v " + size +
                       " 4 && vips rawload mask.raw mask.v " + size +
                       " 1 && vips ifthenelse mask.v fill.v base.v out.v --blend && vips rawsave out.v vips.raw"));
      EXPECT_LE(worst_level(got, t.read("vips.raw")), 1);
    }
  }
}

// An opaque Normal fill of the whole canvas stores one tile, shared by every position.
TEST(FillOracleTest, AnOpaqueCanvasFillStoresOneSharedTile) {
  Session s;
  open_pixels(s, 1024, 768, std::vector<std::uint8_t>(1024 * 768 * 4, 0));
  edit_checks::edited(s, "edit.fill", obj({{"color", "#336699"}}), "Fill");
  const Surface& px = *s.active_state()->doc->layers[0].surface();
  std::set<std::uintptr_t> blocks;
  int stored = 0;
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 4; ++tx)
      if (const TileRef* t = px.tiles.find(TileCoord{tx, ty})) blocks.insert(t->identity()), ++stored;
  EXPECT_EQ(stored, 12);
  EXPECT_EQ(blocks.size(), 1u);
}

// An opaque fill of the whole canvas without a selection stores what the same fill through
// a selection of every canvas pixel stores, to the bit and tile for tile, on canvases whose
// edges cut their tiles 1 px in, a tile less 1 px in, or not at all, over an empty layer and
// over a layer reaching past the canvas; undo gives back the layer as it was (its very
// blocks) and redo the filled one.
TEST(FillOracleTest, AnOpaqueCanvasFillStoresWhatAFullSelectionFillStores) {
  struct Case {
    int w, h;
    bool beyond, empty;
  };
  const Case cases[] = {{257, 257, false, false}, {511, 255, false, false}, {512, 512, false, false},
                        {300, 511, true, false},  {1, 1, true, false},      {767, 258, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << (c.beyond ? " beyond" : "")
                                      << (c.empty ? " empty" : ""));
    const Rect stored = c.beyond ? Rect{-60, -20, c.w + 280, c.h + 40} : Rect{0, 0, c.w, c.h};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stored.width() * stored.height()) * 4);
    std::mt19937 rng(static_cast<std::uint32_t>(c.w * 31 + c.h));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() & 0xFF);
    const auto open = [&](Session& s) {
      Document d = Document::create("o", static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h),
                                    ColorMode::Rgb, SampleType::U8);
      Layer l = Layer::raster("L", kRgba8);
      if (!c.empty) l.content.get<LayerContent::Raster>().write_interleaved(stored, bytes);
      d.layers.push_back(std::move(l));
      s.add_document(std::move(d));
      ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
    };
    Session plain, selected;
    open(plain);
    open(selected);
    Surface all(kGray8);
    all.fill_rect(Rect{0, 0, c.w, c.h}, std::array{1.0f});
    set_selection(selected, all);
    const Surface before = *plain.active_state()->doc->layers[0].surface();
    const json::Value params = obj({{"color", "#c8285a"}});
    edit_checks::edited(plain, "edit.fill", params, "Fill");
    ASSERT_TRUE(run(selected, "edit.fill", params));
    const Surface& got = *plain.active_state()->doc->layers[0].surface();
    const Surface& want = *selected.active_state()->doc->layers[0].surface();
    const Rect seen{stored.x0 - 256, stored.y0 - 256, stored.x1 + 256, stored.y1 + 256};
    EXPECT_EQ(got.to_interleaved(seen), want.to_interleaved(seen));
    EXPECT_TRUE(got == want) << "the stored tiles differ";
    const std::vector<std::uint8_t> px = got.to_interleaved(Rect{0, 0, c.w, c.h});
    for (std::size_t i = 0; i < px.size(); i += 4)
      ASSERT_EQ((std::array{px[i], px[i + 1], px[i + 2], px[i + 3]}), (std::array<std::uint8_t, 4>{200, 40, 90, 255}))
          << "pixel " << i / 4;
    const std::shared_ptr<const Document> filled = plain.active_state()->doc;
    ASSERT_TRUE(plain.undo());
    const Surface& back = *plain.active_state()->doc->layers[0].surface();
    EXPECT_TRUE(back == before);
    for (const auto& [at, t] : before.tiles) {
      const TileRef* kept = back.tiles.find(at);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->identity(), t.identity());
    }
    ASSERT_TRUE(plain.redo());
    EXPECT_EQ(plain.active_state()->doc, filled);
    // The same fill again after an undo, over blocks whose extents the undo's damage noted.
    ASSERT_TRUE(plain.undo());
    ASSERT_TRUE(run(plain, "edit.fill", params));
    EXPECT_TRUE(*plain.active_state()->doc->layers[0].surface() == want) << "the second fill's tiles differ";
  }
}

// Dissolve chooses its pixels by position: one thread and many give the same bytes.
TEST(FillOracleTest, DissolveIsTheSameOnOneAndManyThreads) {
  const auto dissolve = [](int threads) {
    Surface s(kRgba8);
    s.fill_rect(Rect{0, 0, 900, 700}, std::array{0.0f, 0.0f, 1.0f, 1.0f});
    Surface mask(kGray8);
    std::vector<float> m(900 * 700);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(i % 97) / 96.0f;
    mask.write_region(Rect{0, 0, 900, 700}, m);
    tbb::task_arena(threads).execute([&] {
      EXPECT_TRUE(fill_cmds::blend_into(s, Rect{3, 5, 899, 697}, fill_cmds::Rgba{1, 0, 0, 0.8f}, &mask,
                                        {0.7f, BlendMode::Dissolve}));
    });
    return s.to_interleaved(Rect{0, 0, 900, 700});
  };
  const auto one = dissolve(1);
  EXPECT_EQ(one, dissolve(8));
  std::size_t red = 0, blue = 0;
  for (std::size_t i = 0; i < one.size(); i += 4) (one[i] == 255 ? red : blue) += one[i] == 255 || one[i + 2] == 255;
  EXPECT_GT(red, one.size() / 40);
  EXPECT_GT(blue, one.size() / 40);
}

// A history fill gives back the state's pixels exactly, transparency included, on every
// plane it can target.
TEST(FillOracleTest, AHistoryFillRestoresTheStateBitForBit) {
  constexpr int kW = 520, kH = 300;
  std::mt19937 rng(3);
  std::vector<std::uint8_t> base(kW * kH * 4);
  for (auto& b : base) b = static_cast<std::uint8_t>(rng() & 0xFF);
  // Some transparent pixels, stored as the fill stores every transparent pixel: (0, 0, 0, 0).
  for (std::size_t i = 0; i < base.size(); i += 4)
    if (i % 40 == 0 || base[i + 3] == 0) base[i] = base[i + 1] = base[i + 2] = base[i + 3] = 0;
  Session s;
  open_pixels(s, kW, kH, base);
  ASSERT_TRUE(run(s, "layer.layerMask.revealAll"));
  const std::vector<float> mask_before =
      s.active_state()->doc->layers[0].mask->surface.read_region(Rect{0, 0, kW, kH});
  ASSERT_TRUE(run(s, "edit.fill", obj({{"color", "#ff0000"}, {"mode", "multiply"}})));
  ASSERT_TRUE(run(s, "edit.fill", obj({{"contents", "black"}, {"target", "mask"}, {"opacity", 60}})));
  ASSERT_NE(layer_bytes(s, kW, kH), base);
  // State 1 is the document after the mask was added.
  edit_checks::edited(s, "edit.fill", obj({{"contents", "history"}, {"state", 1}}), "Fill");
  const std::vector<std::uint8_t> restored = layer_bytes(s, kW, kH);
  ASSERT_EQ(restored.size(), base.size());
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < base.size(); ++i)
    if (restored[i] != base[i] && differ++ == 0) first = i;
  EXPECT_EQ(differ, 0u) << "first at byte " << first << ": " << int(restored[first]) << " for " << int(base[first]);
  edit_checks::edited(s, "edit.fill", obj({{"contents", "history"}, {"state", 1}, {"target", "mask"}}), "Fill");
  EXPECT_EQ(s.active_state()->doc->layers[0].mask->surface.read_region(Rect{0, 0, kW, kH}), mask_before);
  // The oldest state had no mask: a mask fill from it has no plane to read.
  EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"contents", "history"}, {"target", "mask"}})),
            "the target did not exist (as pixels, a mask or a channel) in that history state");
}

// The pattern source placed at 100 % and 0° from the canvas origin is the pattern
// repeated, as ImageMagick's tile: makes it.
TEST(FillOracleTest, APatternFillAtItsSizeIsThePatternTiled) {
  if (!have("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  constexpr int kW = 300, kH = 260;
  Session s;
  open_pixels(s, kW, kH, std::vector<std::uint8_t>(kW * kH * 4, 0));
  for (const char* name : {"Bricks", "Dots", "Weave"}) {
    SCOPED_TRACE(name);
    auto p = pattern_cmds::resolve(s, name);
    ASSERT_TRUE(p);
    auto r = edit_checks::edited(s, "edit.fill", obj({{"contents", "pattern"}, {"pattern", name}}), "Fill");
    EXPECT_EQ(r, obj({{"contents", "pattern"}, {"pattern", json::Value(p->id)}}));
    // The pattern as a binary PPM (the built-in patterns have no alpha).
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{p->width} * p->height);
    p->surface.read_rgba8_into(Rect{0, 0, static_cast<std::int32_t>(p->width), static_cast<std::int32_t>(p->height)}, px);
    const std::string head = "P6\n" + std::to_string(p->width) + " " + std::to_string(p->height) + "\n255\n";
    std::vector<std::uint8_t> ppm(head.begin(), head.end());
    for (const auto& q : px) ppm.insert(ppm.end(), q.begin(), q.begin() + 3);
    Scratch t;
    t.write("pattern.ppm", ppm);
    ASSERT_TRUE(t.sh("/usr/bin/convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                     " tile:pattern.ppm -depth 8 rgb:tiled.raw"));
    const std::vector<std::uint8_t> want = t.read("tiled.raw");
    ASSERT_EQ(want.size(), std::size_t{kW} * kH * 3);
    const std::vector<std::uint8_t> got = layer_bytes(s, kW, kH);
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(got[i * 4 + k]) - int(want[i * 3 + k])));
      worst = std::max(worst, 255 - int(got[i * 4 + 3]));
    }
    EXPECT_LE(worst, 1);
  }
}

// Other placements: the fill equals a Pattern Fill layer of the same placement (not linked)
// as the compositor renders it.
TEST(FillOracleTest, OtherPlacementsMatchAPatternFillLayer) {
  constexpr int kW = 280, kH = 270;
  struct Case {
    double scale, angle;
    std::array<double, 2> phase;
  };
  for (const Case& c : {Case{50, 0, {0, 0}}, Case{100, 30, {3, 5}}, Case{237, -75, {-11, 40}}, Case{100, 0, {-7, 13}},
                        Case{100, 0, {2.5, 0}}}) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.angle));
    Session s;
    open_pixels(s, kW, kH, std::vector<std::uint8_t>(kW * kH * 4, 0));
    const json::Value placement = obj({{"pattern", "Bricks"}, {"scale", c.scale}, {"angle", c.angle},
                                       {"phase", arr({c.phase[0], c.phase[1]})}});
    json::Value fill_params = placement;
    fill_params.if_object()->insert_or_assign("contents", json::Value("pattern"));
    ASSERT_TRUE(run(s, "edit.fill", fill_params));
    const std::vector<std::uint8_t> got = layer_bytes(s, kW, kH);
    // The same placement as a fill layer over an empty document.
    Session t;
    open_pixels(t, kW, kH, std::vector<std::uint8_t>(kW * kH * 4, 0));
    json::Value layer_params = placement;
    layer_params.if_object()->insert_or_assign("link", json::Value(false));
    ASSERT_TRUE(run(t, "layer.newFillLayer.pattern", layer_params));
    auto comp = pixels::composite_layers(*t.active_state()->doc, kRgba8, {});
    ASSERT_TRUE(comp);
    EXPECT_LE(worst_level(got, comp->to_interleaved(Rect{0, 0, kW, kH})), 1);
  }
}

// A CMYK document with a profile: every tile of a fill, on whatever thread, stores the
// profile's inks for the colour.
TEST(FillOracleTest, ACmykFillUsesTheDocumentsProfileInEveryTile) {
  std::ifstream file("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
  if (!file) BREVANTO_TOOL_MISSING() << "no CMYK profile (icc-profiles-free)";
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                                        std::istreambuf_iterator<char>());
  const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
  const std::shared_ptr<const CmykSpace> space = CmykSpace::for_profile(bytes);
  ASSERT_NE(space, nullptr);
  constexpr PixelFormat kCmyk8{ColorMode::Cmyk, SampleType::U8, true};
  std::vector<float> want;
  {
    const Restore r = install_cmyk_space(space);
    want = from_rgba(kCmyk8, {1.0f, 128.0f / 255.0f, 0.0f, 1.0f});
  }
  Session s;
  Document d = Document::create("c", 1100, 600, ColorMode::Cmyk, SampleType::U8);
  d.icc_profile = bytes;
  d.layers.push_back(Layer::raster("L", kCmyk8));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  // A soft mask sends every tile through the per-pixel path on the pool.
  Surface sel(kGray8);
  sel.fill_rect(Rect{0, 0, 1100, 600}, std::array{1.0f});
  sel.write_pixel(0, 0, std::array{0.5f});
  set_selection(s, sel);
  ASSERT_TRUE(run(s, "edit.fill", obj({{"color", "#ff8000"}, {"mode", "darken"}})));
  const Surface& px = *s.active_state()->doc->layers[0].surface();
  int wrong = 0;
  for (int y = 1; y < 600; y += 37)
    for (int x = 1; x < 1100; x += 41) {
      std::array<float, 5> got{};
      px.read_pixel(x, y, got);
      for (int k = 0; k < 4; ++k) wrong += std::abs(got[k] - want[k]) > 0.5f / 255.0f ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0);
  set_cmyk_engine(previous);
}

// Stroke lays its band through the same blending: on a CMYK document with a profile the
// band holds the profile's inks.
TEST(FillOracleTest, AStrokeOnACmykDocumentUsesItsProfile) {
  std::ifstream file("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
  if (!file) BREVANTO_TOOL_MISSING() << "no CMYK profile (icc-profiles-free)";
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                                        std::istreambuf_iterator<char>());
  const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
  constexpr PixelFormat kCmyk8{ColorMode::Cmyk, SampleType::U8, true};
  std::vector<float> want;
  {
    const Restore r = install_cmyk_space(CmykSpace::for_profile(bytes));
    want = from_rgba(kCmyk8, {0.0f, 0.5f, 1.0f, 1.0f});
  }
  Session s;
  Document d = Document::create("c", 64, 48, ColorMode::Cmyk, SampleType::U8);
  d.icc_profile = bytes;
  d.layers.push_back(Layer::raster("L", kCmyk8));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  ASSERT_TRUE(run(s, "select.all", obj({})));
  ASSERT_TRUE(run(s, "edit.stroke", obj({{"width", 4}, {"location", "inside"}, {"color", arr({0, 0.5, 1})}})));
  std::array<float, 5> got{};
  s.active_state()->doc->layers[0].surface()->read_pixel(1, 20, got);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.5f / 255.0f) << "ink " << k;
  set_cmyk_engine(previous);
}

// Memory failures of every source give the fill's texts and leave the document as it was.
TEST(FillOracleTest, MemoryFailuresLeaveTheDocumentUnchanged) {
  struct Case {
    json::Value params;
    std::size_t allowed;
    std::string starts;
  };
  const Case cases[] = {
      {obj({{"opacity", 50}}), 0, "not enough memory while preparing pixel tiles ("},
      {obj({{"opacity", 50}}), 1, "not enough memory while blending a pixel tile ("},
      {obj({{"contents", "pattern"}}), 1, "not enough memory while blending a pixel tile ("},
      {obj({{"contents", "history"}}), 1, "not enough memory while blending a pixel tile ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    Session s;
    open_pixels(s, 40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 90));
    ASSERT_TRUE(pattern_cmds::resolve(s, ""));  // the library is made before the failures start
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    std::expected<json::Value, std::string> r;
    {
      detail::FailPixelAllocations fail(c.allowed);
      r = run(s, "edit.fill", c.params);
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
    EXPECT_TRUE(r.error().ends_with("); the document was not changed")) << r.error();
    edit_checks::expect_unchanged(s, before);
  }
  // read_rgba's own texts.
  Surface big(kRgba8);
  auto huge = fill_cmds::read_rgba(big, Rect{0, 0, 1000000000, 1000000000}, "reading Fill's history source");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "not enough memory for reading Fill's history source (not enough memory for "
                                    "16000000000000000000 bytes); the document was not changed");
  auto overflow = fill_cmds::read_rgba(big, Rect{0, 0, 2000000000, 2000000000}, "pasting pixels");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(),
            "not enough memory for pasting pixels (requested size overflowed); the document was not changed");
}

// An opaque Normal fill whose shared solid tile is refused answers the fill's memory
// refusal, with and without a selection, and leaves the document (the very layer tiles),
// the undo steps and the revisions as they were. The fills run in a child process: a
// refusal that ended the process would otherwise take this whole test program with it.
TEST(FillOracleTest, ARefusedSolidTileRefusesTheOpaqueFill) {
  if (std::getenv("BREVANTO_REFUSED_SOLID_TILE_CHILD") == nullptr) {
    const auto child = testing::test_in_child(testing::current_test_name(), {"BREVANTO_REFUSED_SOLID_TILE_CHILD=1"});
    ASSERT_TRUE(child);
    const testing::ToolRun ran =
        testing::run_tool(child->argv, {.errors = testing::ToolErrors::WithOutput, .env = child->env});
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("[  PASSED  ] 1 test."), std::string::npos) << ran.out;
    return;
  }
  using Tiles = std::vector<std::pair<std::array<std::int32_t, 2>, std::uintptr_t>>;
  const auto tiles_of = [](const Session& s) {
    Tiles out;
    for (const auto& [c, t] : s.active_state()->doc->layers[0].surface()->tiles)
      out.push_back({{c.x, c.y}, t.identity()});
    return out;
  };
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "through a selection" : "the whole canvas");
    Session s;
    // 300 x 200 cuts the canvas's right and bottom tiles.
    open_pixels(s, 300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 90));
    if (selected) ASSERT_TRUE(run(s, "select.rect", obj({{"x", 10}, {"y", 20}, {"width", 280}, {"height", 170}})));
    const std::shared_ptr<const Document> doc = s.active_state()->doc;
    const Tiles before_tiles = tiles_of(s);
    ASSERT_EQ(before_tiles.size(), 2u);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    std::expected<json::Value, std::string> r;
    {
      detail::FailPixelAllocations fail(0);  // the solid tile is the fill's first pixel block
      r = run(s, "edit.fill", obj({{"color", "#336699"}}));
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("not enough memory while preparing pixel tiles (")) << r.error();
    EXPECT_TRUE(r.error().ends_with("); the document was not changed")) << r.error();
    edit_checks::expect_unchanged(s, before);
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_EQ(tiles_of(s), before_tiles);
    // Granted its memory, the same fill goes through.
    edit_checks::edited(s, "edit.fill", obj({{"color", "#336699"}}), "Fill");
  }
}

}  // namespace fill_oracle_test
}  // namespace brevanto
