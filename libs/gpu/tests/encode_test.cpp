// The frame encoder on the headless device (llvmpipe with a GL debug context): composites
// read back with glGetTextureSubImage equal the CPU compositor's float composite of the
// same region, the encoder agrees with itself byte for byte whatever its caches and
// budgets do, and its counters say what was uploaded, restored and evicted.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/testing/scale.hpp"
#include "color/blend.hpp"
#include "color/convert.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/effects/fx_maps.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/blending.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/health/device_health.hpp"
#include "headless_gpu.hpp"
#include "map_readback.hpp"
#include "plan_interpreter.hpp"
#include "random_doc.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;
using namespace gpu_testing;
using gpu::CommandEncoder;
using gpu::DeviceHealth;

// One compositor on a device with its health watch, and an encode read back whole.
struct Rig {
  gpu::Gpu& g;
  std::shared_ptr<DeviceHealth> health;
  std::unique_ptr<Compositor> c;
  std::vector<Rect> order;  // the chunk rectangles of the last encode, in sink order

  explicit Rig(gpu::Gpu& gpu, std::uint32_t limit = 256) : g(gpu) {
    health = DeviceHealth::watch(g.device);
    c = Compositor::new_with_format(g.device, Compositor::preferred_acc_format(g.adapter));
    c->set_health(health);
    c->set_texture_limit(limit);
  }

  struct Run {
    Stats stats;
    Buffer pixels;
  };
  std::expected<Run, Unsupported> run(const Document& d, const Rect& region, bool interactive = true,
                                      const std::function<void()>& on_chunk = {}) {
    const Rect clip = Rect::intersect(region, Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)});
    const Tex out = Tex::create(g.device, "test_out", d.width, d.height, gpu::TextureFormat::Rgba32Float,
                                gpu::TextureUsageCopyDst | gpu::TextureUsageCopySrc | gpu::TextureUsageTextureBinding);
    CommandEncoder enc = g.device.create_command_encoder("qv_compose");
    order.clear();
    const ChunkSink sink = [&](CommandEncoder& e, const ChunkOut& o) {
      order.push_back(o.rect);
      if (on_chunk) on_chunk();
      e.copy_texture_to_texture({*o.texture, 0, {}},
                                {out.texture, 0, {static_cast<std::uint32_t>(o.rect.x0), static_cast<std::uint32_t>(o.rect.y0), 0}},
                                {static_cast<std::uint32_t>(o.rect.width()), static_cast<std::uint32_t>(o.rect.height()), 1});
    };
    auto st = c->encode_inner(g.device, g.queue, enc, d, region, sink, interactive);
    if (!st) return std::unexpected(st.error());
    g.queue.submit(enc.finish());
    Run r{*st, Buffer(clip.is_empty() ? Rect{} : clip)};
    if (clip.is_empty()) return r;
    auto bytes = g.queue.read_texture({out.texture, 0, {static_cast<std::uint32_t>(clip.x0), static_cast<std::uint32_t>(clip.y0), 0}},
                                      {static_cast<std::uint32_t>(clip.width()), static_cast<std::uint32_t>(clip.height()), 1});
    EXPECT_TRUE(bytes.has_value());
    if (bytes) std::memcpy(r.pixels.pixels.data(), bytes->data(), std::min(bytes->size(), r.pixels.pixels.size() * sizeof(Px)));
    return r;
  }
};


// The effect maps an encode left in the compositor, read back: whole layers under their
// layer, big layers per page (the page of the pixel asked about). A pass asks for every
// pixel of its chunk in turn, so the map found for the last (map, page) is kept and the
// compositor's cache searched again only when either changes.
struct GpuMapSource {
  gpu::Gpu& g;
  const Compositor& c;
  const Plan& plan;
  std::map<std::pair<const Tex*, int>, std::vector<float>> read;
  GpuMapSource(gpu::Gpu& gpu, const Compositor& comp, const Plan& p) : g(gpu), c(comp), plan(p) {}

  struct Found {
    MapRef m;
    std::pair<std::int32_t, std::int32_t> page;
    const FxCacheEntry* entry = nullptr;  // null: no map of the layer at that page
    const std::vector<float>* values = nullptr;
  };
  std::optional<Found> last;

  std::optional<float> at(const MapRef& m, std::int32_t x, std::int32_t y) {
    const std::int32_t side = static_cast<std::int32_t>(c.page());
    const auto page = [&](std::int32_t v) { return v >= 0 ? v / side : -((-v + side - 1) / side); };
    const std::pair<std::int32_t, std::int32_t> pg{page(x), page(y)};
    if (!last || !(last->m == m) || last->page != pg) last = find(m, pg);
    if (last->entry == nullptr || !last->entry->region.contains(x, y)) return std::nullopt;
    if (last->values == nullptr) return std::nullopt;
    const FxCacheEntry& e = *last->entry;
    return (*last->values)[static_cast<std::size_t>(y - e.region.y0) * static_cast<std::size_t>(e.region.width()) +
                           static_cast<std::size_t>(x - e.region.x0)];
  }

 private:
  Found find(const MapRef& m, std::pair<std::int32_t, std::int32_t> pg) {
    Found f{m, pg};
    const LayerId id = plan.fx_layers.at(m.fx).layer->id;
    auto it = c.fx.find(FxKey{id, pg});
    if (it == c.fx.end()) it = c.fx.find(FxKey{id, std::nullopt});
    if (it == c.fx.end()) return f;
    f.entry = &it->second;
    const FxCacheEntry& e = it->second;
    const Tex* t = &e.shape_tex;
    if (m.effect != 0xFFFFFFFFu) {
      if (m.effect >= e.progs.size() || m.sub >= e.progs[m.effect].size() || !e.progs[m.effect][m.sub]) return f;
      t = &*e.progs[m.effect][m.sub];
    }
    auto& v = read[{t, 0}];
    if (v.empty()) v = read_map_tex(g.queue, *t);
    f.values = &v;
    return f;
  }
};

// The tolerance classes of the kernels: absolute for 8-bit content, relative
// 1e-3·max(1, |v|) for float content.
struct Tol {
  float abs = 1e-4f;
  bool relative = false;
};

std::string worst_of(const Buffer& gpu, const Buffer& cpu, Tol t) {
  if (gpu.rect != cpu.rect) return "different rectangles";
  for (std::size_t i = 0; i < gpu.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const float g = gpu.pixels[i][c], e = cpu.pixels[i][c];
      const float lim = t.relative ? 1e-3f * std::max(1.0f, std::fabs(e)) : t.abs;
      if (!(std::fabs(g - e) <= lim) && !(std::isnan(g) && std::isnan(e))) {
        const auto w = static_cast<std::int64_t>(gpu.rect.width());
        return "pixel (" + std::to_string(gpu.rect.x0 + static_cast<std::int64_t>(i) % w) + ", " +
               std::to_string(gpu.rect.y0 + static_cast<std::int64_t>(i) / w) + ") channel " + std::to_string(c) +
               ": GPU " + std::to_string(g) + ", CPU " + std::to_string(e);
      }
    }
  return "";
}

bool same_bytes(const Buffer& a, const Buffer& b) {
  return a.rect == b.rect && a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Px)) == 0;
}

Document flat_doc(std::uint32_t w, std::uint32_t h, SampleType st = SampleType::U8) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, st);
  d.layers.push_back(pixel_layer("a", d, Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, 5));
  return d;
}

// ---- Grids and the working set ---------------------------------------------------------

TEST(FrameGrid, GridRectsCutAlongMultiplesOfTheSide) {
  struct Case {
    Rect r;
    std::int32_t side;
    std::vector<Rect> want;
  };
  const Case cases[] = {
      {{100, 100, 300, 300}, 256, {{100, 100, 256, 256}, {256, 100, 300, 256}, {100, 256, 256, 300}, {256, 256, 300, 300}}},
      {{-10, -10, 10, 10}, 256, {{-10, -10, 0, 0}, {0, -10, 10, 0}, {-10, 0, 0, 10}, {0, 0, 10, 10}}},
      {{5, 5, 5, 9}, 256, {}},
      {{0, 0, 2, 1}, 0, {{0, 0, 1, 1}, {1, 0, 2, 1}}},
      {{0, 0, 2, 1}, 1, {{0, 0, 1, 1}, {1, 0, 2, 1}}},
      {{2147483000, 0, 2147483647, 10}, 1024, {{2147483000, 0, 2147483647, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(grid_rects(c.r, c.side), c.want) << c.r.x0 << "," << c.r.y0 << " side " << c.side;
}

TEST(FrameGrid, WorkingSetCountsEachLayerTextureOncePerSpan) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  const Document d8 = flat_doc(300, 300), d16 = flat_doc(300, 300, SampleType::U16);
  EXPECT_EQ(rig.c->working_set(d8, {0, 0, 300, 300}), 1'048'576u);
  EXPECT_EQ(rig.c->working_set(d16, {0, 0, 300, 300}), 2'097'152u);
  EXPECT_EQ(rig.c->working_set(d8, {400, 400, 500, 500}), 0u) << "outside the document";
  EXPECT_EQ(rig.c->working_set(d8, {0, 0, 10, 10}), 262'144u) << "one page";
  // A second pass reading the same content counts nothing more; its 8-bit grey mask counts
  // one byte per texel.
  Document masked = d8;
  masked.layers[0].mask = mask_of({0, 0, 300, 300}, 3);
  EXPECT_EQ(rig.c->working_set(masked, {0, 0, 300, 300}), 1'048'576u + 262'144u);
  // A document the planner refuses counts 0.
  Document refused = d8;
  refused.layers[0].blend = BlendMode::Dissolve;
  if (!plan(refused)) EXPECT_EQ(rig.c->working_set(refused, {0, 0, 300, 300}), 0u);
  Document empty = Document::create("e", 300, 300, ColorMode::Rgb, SampleType::U8);
  empty.layers.push_back(Layer::create("none", LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}))));
  EXPECT_EQ(rig.c->working_set(empty, {0, 0, 300, 300}), 0u) << "a layer without stored tiles";
}

// ---- GPU equals CPU ------------------------------------------------------------------------

// What a GPU composite is held to: its tolerance class, whether its layer textures hold
// rounded values, and whether it reads gradient rows or effect maps the GPU drew (see the
// random table's comment for why each changes the oracle).
struct Oracle {
  Tol tol;
  const char* tol_class = "";
  bool rounded = false;
  bool gradient_rows = false;
  bool gpu_maps = false;
};

// The oracle a table's regions of one document are held to, made once over the whole
// canvas and cut to each region: every region of a document asks for the same composite
// on the processor, which does not depend on the region it is made over (each pixel is
// the plan's or the CPU compositor's function of the document alone; every case of the
// tables gave the same bytes both ways). Oracles over the maps a GPU drew are made per
// region, as those maps are the encode's own.
struct OracleCache {
  std::shared_ptr<const Document> doc;  // held, so that no later document takes its address
  bool rounded = false, gradient_rows = false;
  Buffer whole;
};

Buffer cut(const Buffer& from, const Rect& r) {
  Buffer out(r);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    std::memcpy(&out.at(r.x0, y), &from.at(r.x0, y), static_cast<std::size_t>(r.width()) * sizeof(Px));
  return out;
}

// The document encoded over `region` and read back against the CPU compositor's float
// composite of the same region; a document the planner refuses must be refused by the
// encode with the planner's text. "" when they agree; `refused` tells which case it was.
// With `cache`, an oracle not made over the GPU's maps is made once per document.
std::string gpu_against_cpu(Rig& rig, const std::shared_ptr<const Document>& doc, const Rect& region, const Oracle& o,
                            bool& refused, OracleCache* cache = nullptr) {
  const auto p = plan(*doc);
  auto got = rig.run(*doc, region);
  refused = !p;
  if (!p) {
    if (got) return "the encoder drew a document the planner refuses: " + p.error().text;
    return got.error().text == p.error().text ? "" : "refused with \"" + got.error().text + "\", planner \"" + p.error().text + "\"";
  }
  if (!got) return "refused: " + got.error().text;
  // Only the oracle the composite is held to is made (each is a whole composite of the
  // region on the processor, of the canvas with `cache`): the plan over the GPU's maps,
  // else over its gradient rows, else over the rounded layer values, else the CPU
  // compositor's own composite.
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
  const bool whole = cache != nullptr && !o.gpu_maps;
  const bool made = whole && cache->doc == doc && cache->rounded == o.rounded &&
                    cache->gradient_rows == o.gradient_rows && cache->whole.rect == canvas;
  const Rect over = whole ? canvas : got->pixels.rect;
  Buffer cpu;
  if (made) {
    cpu = cut(cache->whole, got->pixels.rect);
  } else if (o.gpu_maps) {
    // The plan run over the maps the GPU drew, the gradient rows it read and its
    // kernels' placement of patterns in 32-bit floats: the maps themselves are held to
    // the CPU compositor's by EffectMaps.*, the placement to the processor's by the
    // pattern fills of the fixtures below, and a map's R16F rounding or a pattern sample
    // 1e-5 off would otherwise come out whole steps wherever a blend mode, a threshold or
    // a quantising step magnifies it.
    Interpreter in(*doc, got->pixels.rect);
    in.lut_gradients = true;
    in.kernel_patterns = true;
    GpuMapSource maps(rig.g, *rig.c, *p);
    in.map_source = [&](const MapRef& m, std::int32_t x, std::int32_t y) { return maps.at(m, x, y); };
    cpu = in.run_all(*p);
  } else if (o.gradient_rows) {
    // The plan run with the gradient rows the GPU read: between its 4096 samples a
    // ramp's bend (a stop, a midpoint) is cut by the linear reading.
    Interpreter in(*doc, over);
    in.rounded_upload = o.rounded;
    in.lut_gradients = true;
    cpu = in.run_all(*p);
  } else if (o.rounded) {
    cpu = gpu_testing::interpret(*doc, *p, over, true);
  } else {
    auto rendered = render_tiled(doc, over, 256);
    if (!rendered) return "no CPU composite";
    cpu = std::move(*rendered);
  }
  if (whole && !made) {
    *cache = OracleCache{doc, o.rounded, o.gradient_rows, std::move(cpu)};
    cpu = cut(cache->whole, got->pixels.rect);
  }
  const std::string worst = worst_of(got->pixels, cpu, o.tol);
  return worst.empty() ? "" : std::string(o.tol_class) + ": " + worst + " (" + std::to_string(p->passes.size()) + " passes)";
}


// Documents per row of the random table: the scaled default, or the count (1 to 1000)
// that BREVANTO_GPU_DOCS_PER_ROW names, for a longer search by hand; any other text
// leaves the default.
std::size_t docs_per_row() {
  const std::size_t fallback = testing::scaled(6, 2);
  const char* text = std::getenv("BREVANTO_GPU_DOCS_PER_ROW");
  if (text == nullptr) return fallback;
  const char* end = text + std::strlen(text);
  std::size_t n = 0;
  const auto [p, ec] = std::from_chars(text, end, n);
  return ec == std::errc() && p == end && n >= 1 && n <= 1000 ? n : fallback;
}

TEST(FrameEncoding, EqualsTheCpuCompositorOnRandomDocumentsOfEveryKind) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // Each row names its class: the kernels' absolute class for 8-bit content, their
  // relative class for float content. The oracle is the CPU compositor's float composite;
  // where the layer textures hold rounded values (16-bit layers as half floats, the sRGB
  // conversion of 8-bit Lab and CMYK layers in 8 bits) it is the plan run on the processor
  // over those rounded values (the plan interpreter, itself held to the CPU compositor by
  // the planner's tests), since a rounding of a layer's alpha flips whole pixels of
  // Dissolve and thresholds. The 8-bit rounding of a conversion that lands on a tie may
  // go either way when the two readers' conversions differ in the last bit, so those rows
  // allow one 8-bit step besides the kernels' class.
  struct Row {
    ColorMode mode;
    SampleType depth;
    Tol tol;
    const char* tol_class;
    bool rounded;
    float effects = 0.0f;  // the chance of layer effects on a pixel layer
    float gradients = 0.0f;       // the chance of a gradient fill for a fill layer
    float shapes = 0.0f;          // the chance of a stroked shape (clipping base) for a pixel layer
    bool stroked_shapes = false;  // stroked shape layers of every alignment among the pixel layers
  };
  const Tol abs8{1e-4f}, rel{0.0f, true}, step8{1.0f / 255.0f + 1e-4f};
  const Row rows[] = {
      {ColorMode::Rgb, SampleType::U8, abs8, "8-bit content", false},
      {ColorMode::Rgb, SampleType::U16, rel, "float content, half-float layers", true},
      {ColorMode::Rgb, SampleType::F32, rel, "float content", false},
      {ColorMode::Grayscale, SampleType::U8, abs8, "8-bit content", false},
      {ColorMode::Grayscale, SampleType::U16, rel, "float content, half-float layers", true},
      {ColorMode::Grayscale, SampleType::F32, rel, "float content", false},
      {ColorMode::Lab, SampleType::U8, step8, "8-bit content, 8-bit sRGB layers", true},
      {ColorMode::Lab, SampleType::U16, rel, "float content, half-float layers", true},
      {ColorMode::Cmyk, SampleType::U8, step8, "8-bit content, 8-bit sRGB layers", true},
      {ColorMode::Cmyk, SampleType::U16, rel, "float content, half-float layers", true},
      // Layer effects read their maps from R16F textures. At 8 bits the quantising after an
      // adjustment layer may meet a value the kernels and the processor compute a last bit
      // apart, so the 8-bit rows allow one 8-bit step as the rounded rows above do.
      {ColorMode::Rgb, SampleType::U8, step8, "R16F effect maps, 8-bit content", false, 0.6f},
      {ColorMode::Grayscale, SampleType::U8, step8, "R16F effect maps, 8-bit content", false, 0.6f},
      {ColorMode::Rgb, SampleType::F32, rel, "R16F effect maps, float content", false, 0.6f},
      // Gradient fills and layers clipped to stroked shapes. A dithered gradient quantised to
      // 8 bits may meet a value the kernels and the processor compute a last bit apart, so
      // the 8-bit rows allow one 8-bit step.
      {ColorMode::Rgb, SampleType::U8, step8, "8-bit content, gradients dithered to 8 bits", false, 0.0f, 0.8f, 0.3f},
      {ColorMode::Rgb, SampleType::U16, rel, "float content, half-float layers", true, 0.0f, 0.8f, 0.3f},
      {ColorMode::Rgb, SampleType::F32, rel, "float content", false, 0.0f, 0.8f, 0.3f},
      {ColorMode::Grayscale, SampleType::U8, step8, "8-bit content, gradients dithered to 8 bits", false, 0.0f, 0.8f, 0.3f},
      {ColorMode::Lab, SampleType::U8, step8, "8-bit content, 8-bit sRGB layers", true, 0.0f, 0.8f, 0.3f},
      {ColorMode::Rgb, SampleType::F32, rel, "R16F effect maps, float content, stroked shapes", false, 0.6f, 0.0f, 0.0f,
       true},
      {ColorMode::Rgb, SampleType::U8, step8, "R16F effect maps, 8-bit content, stroked shapes", false, 0.6f, 0.0f, 0.0f,
       true},
      {ColorMode::Grayscale, SampleType::U8, step8, "R16F effect maps, 8-bit content, stroked shapes", false, 0.6f, 0.0f,
       0.0f, true},
      // Stroked shapes without effects: their rendered pixels, or their parts under layers
      // clipped to them.
      {ColorMode::Rgb, SampleType::U8, abs8, "8-bit content, stroked shapes", false, 0.0f, 0.0f, 0.0f, true},
      {ColorMode::Rgb, SampleType::U16, rel, "float content, half-float layers, stroked shapes", true, 0.0f, 0.0f, 0.0f,
       true},
      {ColorMode::Grayscale, SampleType::U8, abs8, "8-bit content, stroked shapes", false, 0.0f, 0.0f, 0.0f, true},
  };
  const std::size_t per_row = docs_per_row();
  Rig rig(g, 256);
  std::size_t planned = 0, refused = 0;
  for (const Row& row : rows)
    for (std::size_t i = 0; i < per_row; ++i) {
      RandomDoc r(static_cast<std::uint32_t>(7000 + i * 31 + static_cast<int>(row.mode) * 5 + static_cast<int>(row.depth)),
                  row.mode, row.depth, 16);
      r.effects = row.effects;
      r.gradients = row.gradients;
      r.shapes = row.shapes;
      r.stroked_shapes = row.stroked_shapes;
      r.build();
      auto doc = std::make_shared<const Document>(r.doc);
      OracleCache oracle;
      // Regions over the whole document and across page and chunk edges (page 256).
      for (const Rect region : {r.canvas, Rect{100, 90, 300, 280}, Rect{250, 0, 262, 288}}) {
        bool was_refused = false;
        const Oracle o{row.tol, row.tol_class, row.rounded, row.gradients > 0.0f, row.effects > 0.0f};
        EXPECT_EQ(gpu_against_cpu(rig, doc, region, o, was_refused, &oracle), "")
            << "mode " << static_cast<int>(row.mode) << " depth " << static_cast<int>(row.depth) << " document " << i
            << ", region " << region.x0 << "," << region.y0;
        ++(was_refused ? refused : planned);
      }
    }
  EXPECT_GT(planned, refused);
  EXPECT_FALSE(rig.health->fault().has_value()) << rig.health->fault()->display();
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error over the table";
}

// A document of the table's grayscale effect rows (made when the generator's draws came
// in another order), reduced to a turned and scaled pattern fill under Posterize at 4
// levels. At pixel (277, 258) the fill's grey works out at 0.4999958 (127.4989 / 255),
// and so it is as the processor places the pattern in double precision: Posterize takes
// code 127 to 85 / 255. The kernels place it in 32-bit floats, some 2e-5 of a texel off at
// this distance from the origin, and their 0.5000046 is code 128 and 170 / 255. Below
// Posterize both lie within the kernels' class; above it the composite is held to the plan
// over the kernels' placement, as the effect rows hold theirs.
TEST(FrameEncoding, APosterizedPatternFillIsHeldToTheKernelsPlacement) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Document d = Document::create("p", 320, 288, ColorMode::Grayscale, SampleType::U8);
  d.patterns.push_back(pattern::Pattern::create(
      "dots", noise_surface(PixelFormat{storage_mode(d.mode), SampleType::U8, true}, Rect{0, 0, 5, 4}, 77, 0.2f), 5, 4));
  Fill::Pattern f;
  f.name = "dots";
  f.scale = 0.6965822f;
  f.angle = 30.531862f;
  f.link = true;
  f.phase = {2.6954472f, 2.744597f};
  d.layers.push_back(Layer::create("pattern", LayerContent(Fill(f))));
  const Rect canvas{0, 0, 320, 288};
  Rig rig(g, 256);
  bool refused = false;
  EXPECT_EQ(gpu_against_cpu(rig, std::make_shared<const Document>(d), canvas, Oracle{Tol{1e-4f}, "8-bit content"}, refused),
            "")
      << "the fill alone";
  d.layers.push_back(adjustment_layer("posterize", adjust::Posterize{4}));
  const auto doc = std::make_shared<const Document>(std::move(d));
  const auto cpu = render_tiled(doc, Rect{277, 258, 278, 259}, 256);
  ASSERT_TRUE(cpu);
  EXPECT_FLOAT_EQ(cpu->pixels[0][0], 85.0f / 255.0f);
  const Oracle effect_rows{Tol{1.0f / 255.0f + 1e-4f}, "R16F effect maps, 8-bit content", false, false, true};
  EXPECT_EQ(gpu_against_cpu(rig, doc, canvas, effect_rows, refused), "");
  EXPECT_FALSE(refused);
}

// The compositor's own kinds of test document, built whole: a ladder of the 34 blend modes
// (33 pixel layers in overlapping bands with stepped opacity and fill, a pass-through
// group at 70 % in the first), one adjustment layer of every kind in its own band (a
// vector mask each), fills of every kind, masks with density and feather, isolated and
// pass-through groups, artboards, and the documents the planner refuses.
struct Fixture {
  std::string name;
  Document doc;
};

constexpr std::int32_t kFixtureW = 300, kFixtureH = 272;  // past the 256 page on both axes

Document fixture_doc(ColorMode mode, SampleType depth) {
  Document d = Document::create("f", kFixtureW, kFixtureH, mode, depth);
  d.layers.push_back(pixel_layer("base", d, Rect{0, 0, kFixtureW, kFixtureH}, 1, 0.5f));
  return d;
}

// Band i of n across the fixture, reaching `overlap` rows into its neighbours.
Rect band(int i, int n, std::int32_t overlap = 2) {
  const std::int32_t h = kFixtureH / n;
  return Rect{0, i * h - overlap, kFixtureW, (i + 1) * h + overlap};
}

Document blend_ladder(ColorMode mode, SampleType depth) {
  Document d = fixture_doc(mode, depth);
  const int n = static_cast<int>(kBlendModeCount);
  for (int m = 1; m < n; ++m) {
    Layer l = pixel_layer("m" + std::to_string(m), d, band(m, n), 100 + static_cast<std::uint32_t>(m));
    l.blend = static_cast<BlendMode>(m);
    l.opacity = std::array{1.0f, 0.75f, 0.5f}[static_cast<std::size_t>(m % 3)];
    l.fill_opacity = std::array{1.0f, 0.8f, 0.6f, 0.35f}[static_cast<std::size_t>(m % 4)];
    d.layers.push_back(std::move(l));
  }
  Layer through = group_layer("through", {pixel_layer("a", d, band(0, n), 7), pixel_layer("b", d, band(0, n), 8)},
                              BlendMode::PassThrough);
  through.content.get<LayerContent::Group>().children[1].blend = BlendMode::Overlay;
  through.opacity = 0.7f;
  d.layers.push_back(std::move(through));
  return d;
}

// Posterize and Threshold round their input to 8 bits, and 8- and 16-bit documents
// quantise after each adjustment layer: values a last bit apart at a level's edge go to
// different levels, and a later adjustment may widen that step (a grayscale 8-bit mix at
// 80 % landing on 105.5 / 255 became 93 or 95 / 255 after Selective Color). As in the
// kernels' rows they are fed 8-bit centre values here: a base of 8-bit values at every
// depth, and each adjustment inside its own band under a vector mask on whole pixels, so
// that Posterize and Threshold read the base's 8-bit values and no adjustment reads
// another's quantised output; a quantising near-tie then stays one 8-bit step, within the
// row's class.
Document adjustment_ladder(ColorMode mode, SampleType depth) {
  Document d = Document::create("f", kFixtureW, kFixtureH, mode, depth);
  {
    const Rect all{0, 0, kFixtureW, kFixtureH};
    const Surface eight = noise_surface(PixelFormat{mode, SampleType::U8, true}, all, 1, 0.5f);
    Surface base(PixelFormat{mode, depth, true});
    base.write_region(all, eight.read_region(all));
    d.layers.push_back(Layer::create("base", LayerContent(std::move(base))));
  }
  // One adjustment of every kind the random documents make, drawn from them.
  RandomDoc r(3, mode, depth);
  std::map<std::size_t, adjust::Adjustment> kinds;
  for (int i = 0; i < 4000 && kinds.size() < 17; ++i) {
    adjust::Adjustment a = r.some_adjustment();
    kinds.emplace(a.value.index(), std::move(a));
  }
  EXPECT_GE(kinds.size(), 16u) << "adjustments of every kind";
  int i = 0;
  for (auto& [index, a] : kinds) {
    Layer l = adjustment_layer("adj" + std::to_string(index), a);
    const Rect b = band(i++, static_cast<int>(kinds.size()), 0);
    VectorMask m;
    m.path = box_path(b.x0 + 10.0, b.y0, b.x1 - 20.0, b.y1);
    l.vector_mask = m;
    l.opacity = i % 2 == 0 ? 1.0f : 0.8f;
    d.layers.push_back(std::move(l));
  }
  return d;
}

Document fills(ColorMode mode, SampleType depth) {
  Document d = fixture_doc(mode, depth);
  d.patterns.push_back(pattern::Pattern::create(
      "dots", noise_surface(PixelFormat{mode == ColorMode::Cmyk ? ColorMode::Cmyk : ColorMode::Rgb, SampleType::U8, true},
                            Rect{0, 0, 5, 4}, 77, 0.2f),
      5, 4));
  std::vector<Fill> list;
  Color c;
  c.c = {0.8f, 0.3f, 0.1f, 0.0f};
  c.alpha = 0.9f;
  list.push_back(Fill(Fill::Solid{c}));
  for (int style = 0; style < 5; ++style) {
    Fill::Gradient g;
    Color a = c, b;
    b.c = {0.1f, 0.4f, 0.9f, 0.0f};
    b.alpha = 0.5f;
    g.stops = {{0.1f, a}, {0.8f, b}};
    g.midpoints = {0.4f};
    g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
    g.style = static_cast<effects::GradientStyle>(style);
    g.angle = 20.0f + 30.0f * static_cast<float>(style);
    g.dither = style % 2 == 1;
    list.push_back(Fill(g));
  }
  Fill::Pattern pf;
  pf.name = "dots";
  pf.angle = 30.0f;
  pf.scale = 2.0f;
  pf.phase = {1.5f, 0.5f};
  list.push_back(Fill(pf));
  for (std::size_t i = 0; i < list.size(); ++i) {
    Layer l = Layer::create("fill" + std::to_string(i), LayerContent(list[i]));
    l.mask = mask_of(band(static_cast<int>(i), static_cast<int>(list.size())), 40 + static_cast<std::uint32_t>(i));
    d.layers.push_back(std::move(l));
  }
  return d;
}

Document masks_groups_and_artboards(ColorMode mode, SampleType depth) {
  Document d = fixture_doc(mode, depth);
  const Rect q0{0, 0, 150, 136}, q1{150, 0, 300, 136}, q2{0, 136, 150, 272}, q3{150, 136, 300, 272};
  Layer a = pixel_layer("dense", d, q0, 11);
  a.mask = mask_of(Rect{10, 10, 290, 130}, 12, 0.6f);
  d.layers.push_back(std::move(a));
  Layer b = pixel_layer("feathered", d, q1, 13);
  b.mask = mask_of(Rect{160, 10, 290, 130}, 14, 1.0f, 2.5f);
  d.layers.push_back(std::move(b));
  Layer c = pixel_layer("vector", d, Rect{0, 100, 300, 272}, 15);
  VectorMask vm;
  vm.path = box_path(20.5, 120.25, 270.0, 250.5);
  vm.density = 0.7f;
  vm.feather = 3.0f;
  c.vector_mask = vm;
  d.layers.push_back(std::move(c));
  Layer iso = group_layer("isolated", {pixel_layer("i1", d, q2, 16), pixel_layer("i2", d, q2, 17)}, BlendMode::Multiply);
  iso.content.get<LayerContent::Group>().children[1].clipped = true;
  iso.mask = mask_of(q2, 18, 0.8f);
  d.layers.push_back(std::move(iso));
  Layer thin = group_layer("thin", {pixel_layer("t1", d, q3, 19), pixel_layer("t2", d, q3, 20)}, BlendMode::PassThrough);
  thin.fill_opacity = 0.5f;  // planned as an isolated Normal group
  d.layers.push_back(std::move(thin));
  // White, transparent and coloured boards, and one outside the canvas.
  for (int k = 0; k < 4; ++k) {
    Layer board = group_layer("board" + std::to_string(k), {pixel_layer("b", d, Rect{40 + 70 * k, 60, 100 + 70 * k, 200}, 21)},
                              BlendMode::Normal);
    comps::Artboard ab;
    ab.rect = k == 3 ? Rect{400, 0, 500, 50} : Rect{30 + 70 * k, 50, 90 + 70 * k, 210};
    if (k == 1) ab.background.value = comps::ArtboardBackground::Transparent{};
    if (k == 2) {
      Color c;
      c.c = {0.3f, 0.6f, 0.2f, 0.0f};
      c.alpha = 0.7f;
      ab.background.value = c;
    }
    board.content.get<LayerContent::Group>().artboard = ab;
    d.layers.push_back(std::move(board));
  }
  return d;
}

TEST(FrameEncoding, EqualsTheCpuCompositorOnTheCompositorsKindsOfDocument) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const Tol rel{0.0f, true}, step8{1.0f / 255.0f + 1e-4f};
  struct Kind {
    ColorMode mode;
    SampleType depth;
    Oracle oracle;
  };
  // The classes and oracles of the random table's rows of the same kind.
  const Kind kinds[] = {
      {ColorMode::Rgb, SampleType::U8, {step8, "8-bit content, gradients dithered to 8 bits", false, true}},
      {ColorMode::Rgb, SampleType::U16, {rel, "float content, half-float layers", true, true}},
      {ColorMode::Rgb, SampleType::F32, {rel, "float content", false, true}},
      {ColorMode::Grayscale, SampleType::U8, {step8, "8-bit content, gradients dithered to 8 bits", false, true}},
      {ColorMode::Lab, SampleType::U8, {step8, "8-bit content, 8-bit sRGB layers", true, true}},
      {ColorMode::Cmyk, SampleType::U8, {step8, "8-bit content, 8-bit sRGB layers", true, true}},
      {ColorMode::Grayscale, SampleType::U16, {rel, "float content, half-float layers", true, true}},
      {ColorMode::Grayscale, SampleType::F32, {rel, "float content", false, true}},
      {ColorMode::Lab, SampleType::U16, {rel, "float content, half-float layers", true, true}},
      {ColorMode::Cmyk, SampleType::U16, {rel, "float content, half-float layers", true, true}},
  };
  Rig rig(g, 256);
  std::size_t planned = 0, refused = 0;
  auto check = [&](const std::string& name, Document d, const Oracle& o, bool want_refused) {
    auto doc = std::make_shared<const Document>(std::move(d));
    OracleCache oracle;
    for (const Rect region : {Rect{0, 0, kFixtureW, kFixtureH}, Rect{100, 90, 300, 270}, Rect{250, 0, 262, 272}}) {
      bool was_refused = false;
      EXPECT_EQ(gpu_against_cpu(rig, doc, region, o, was_refused, &oracle), "") << name << ", region " << region.x0 << "," << region.y0;
      EXPECT_EQ(was_refused, want_refused) << name;
      ++(was_refused ? refused : planned);
    }
  };
  for (const Kind& k : kinds) {
    const std::string of = " (mode " + std::to_string(static_cast<int>(k.mode)) + ", depth " +
                           std::to_string(static_cast<int>(k.depth)) + ")";
    check("the 34 blend modes" + of, blend_ladder(k.mode, k.depth), k.oracle, false);
    check("every adjustment" + of, adjustment_ladder(k.mode, k.depth), k.oracle, false);
    // Solid and gradient fills are refused in CMYK ("native CMYK fill").
    check("every fill" + of, fills(k.mode, k.depth), k.oracle, k.mode == ColorMode::Cmyk);
    check("masks, groups and artboards" + of, masks_groups_and_artboards(k.mode, k.depth), k.oracle, false);
  }
  // Refused documents: their text, and the CPU compositor draws them. Blend-if ranges are
  // not looked at in Lab and CMYK.
  for (const auto knockout : {advanced::Knockout::shallow, advanced::Knockout::deep}) {
    Document d = fixture_doc(ColorMode::Rgb, SampleType::U8);
    Layer inner = pixel_layer("K", d, Rect{20, 20, 280, 250}, 31);
    inner.advanced.knockout = knockout;
    inner.fill_opacity = 0.4f;
    d.layers.push_back(group_layer("G", {pixel_layer("under", d, Rect{0, 0, 300, 200}, 32), std::move(inner)},
                                   BlendMode::Normal));
    check(knockout == advanced::Knockout::shallow ? "knockout shallow" : "knockout deep", std::move(d), kinds[0].oracle,
          true);
  }
  for (const Kind& k : {kinds[0], kinds[3], kinds[4], kinds[5]}) {
    Document d = fixture_doc(k.mode, k.depth);
    Layer l = pixel_layer("B", d, Rect{10, 10, 290, 260}, 33);
    l.blend_if.set(0, blend_if::RangePair{blend_if::BlendRange{{10, 20}, {255, 255}}, blend_if::BlendRange{}});
    d.layers.push_back(std::move(l));
    const bool looked_at = k.mode == ColorMode::Rgb || k.mode == ColorMode::Grayscale;
    check("blend if, mode " + std::to_string(static_cast<int>(k.mode)), std::move(d), k.oracle, looked_at);
  }
  EXPECT_EQ(refused, 3u * (2 + 2 + 2));
  EXPECT_GT(planned, refused);
  EXPECT_FALSE(rig.health->fault().has_value()) << rig.health->fault()->display();
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error over the table";
}

// ---- Self-consistency ------------------------------------------------------------------------

TEST(FrameEncoding, AgreesWithItselfByteForByteWhateverTheCachesDo) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // The last document has gradient fills and layers clipped to stroked shapes.
  for (const auto [mode, depth, seed, extras] : {std::tuple{ColorMode::Rgb, SampleType::U8, 11u, false},
                                                 std::tuple{ColorMode::Rgb, SampleType::F32, 12u, false},
                                                 std::tuple{ColorMode::Lab, SampleType::U16, 13u, false},
                                                 std::tuple{ColorMode::Rgb, SampleType::U8, 14u, true}}) {
    RandomDoc r(seed, mode, depth, 16);
    if (extras) {
      r.gradients = 1.0f;
      r.shapes = 0.5f;
    }
    r.build();
    const Document& d = r.doc;
    if (extras) {
      const auto p = plan(d);
      ASSERT_TRUE(p) << p.error().text;
      bool gradient = false, split = false;
      for (const Pass& pass : p->passes) {
        gradient = gradient || pass.gradient;
        split = split || (pass.tex && pass.tex->role == Role::Stroke);
      }
      EXPECT_TRUE(gradient && split) << "the document has a gradient fill and a shape with clipped layers";
    }
    if (!plan(d)) continue;
    Rig base(g, 256);
    const auto want = base.run(d, r.canvas, false);
    ASSERT_TRUE(want.has_value()) << want.error().text;
    struct Variant {
      const char* name;
      std::function<void(Compositor&)> set;
      bool interactive;
      int runs;
    };
    const Variant variants[] = {
        {"prefix on, odd and even frames", [](Compositor&) {}, true, 3},
        {"tiny budget", [](Compositor& c) { c.set_memory_budget(1); }, true, 2},
        {"huge budget", [](Compositor& c) { c.set_memory_budget(64 * kGiB); }, true, 2},
        {"texture limit 4096", [](Compositor& c) { c.set_texture_limit(4096); }, true, 2},
        {"a submission after every page", [](Compositor& c) { c.hooks.submit_every_page = true; }, true, 2},
        {"no prefix, no submissions", [](Compositor&) {}, false, 2},
    };
    for (const Variant& v : variants) {
      Rig rig(g, 256);
      v.set(*rig.c);
      for (int i = 0; i < v.runs; ++i) {
        const auto got = rig.run(d, r.canvas, v.interactive);
        ASSERT_TRUE(got.has_value()) << v.name << ": " << got.error().text;
        EXPECT_TRUE(same_bytes(got->pixels, want->pixels)) << v.name << ", run " << i << ", seed " << seed;
        // Under a tiny budget only the last page's textures stay.
        if (std::string_view(v.name) == "tiny budget")
          for (const auto& [key, res] : rig.c->residents) EXPECT_EQ(res.used_tick, rig.c->tick);
        if (std::string_view(v.name) == "a submission after every page") EXPECT_GT(got->stats.submits, 0u);
        if (!v.interactive) EXPECT_EQ(got->stats.submits, 0u);
      }
      EXPECT_EQ(rig.health->uncaptured(), 0u) << v.name;
    }
  }
}

// ---- Counts --------------------------------------------------------------------------------

TEST(FrameEncoding, UploadsOnlyWhatChanged) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  Document d = flat_doc(600, 300);
  const Rect all{0, 0, 600, 300};
  auto first = rig.run(d, all);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(first->stats.tiles, 6u) << "3 x 2 stored tiles";
  EXPECT_EQ(first->stats.tile_bytes, 6u * 262'144u);
  EXPECT_EQ(first->stats.page_count, 6u);
  auto second = rig.run(d, all);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->stats.tiles, 0u) << "an unchanged document uploads no tile";
  // One pixel edited: exactly its tile goes up again, and the picture follows.
  d.layers[0].content.get<Surface>().write_pixel(300, 260, std::array<float, 4>{1, 0, 0, 1});
  auto third = rig.run(d, all);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->stats.tiles, 1u);
  const Px& px = third->pixels.pixels[260 * 600 + 300];
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_EQ(px[1], 0.0f);
  // A removed tile falls back to the default pixel (zero): its position is rewritten.
  d.layers[0].content.get<Surface>().tiles.erase(TileCoord{1, 0});
  auto fourth = rig.run(d, all);
  ASSERT_TRUE(fourth.has_value());
  EXPECT_EQ(fourth->stats.tiles, 0u);
  EXPECT_EQ(fourth->pixels.pixels[10 * 600 + 300][3], 0.0f);
}

TEST(FrameEncoding, ASolidTileAtTenPositionsConvertsOnce) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 4096);
  Document d = Document::create("solid", 1280, 512, ColorMode::Rgb, SampleType::U8);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.fill_rect({0, 0, 1280, 512}, std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f});
  ASSERT_EQ(s.tiles.size(), 10u);
  d.layers.push_back(Layer::create("solid", LayerContent(std::move(s))));
  const auto got = rig.run(d, {0, 0, 1280, 512}, false);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->stats.tiles, 10u);
  EXPECT_EQ(got->stats.tile_bytes, 10u * 262'144u);
  EXPECT_EQ(rig.c->pending_bytes, 262'144u) << "one conversion, one write, nine copies";
  EXPECT_NEAR(got->pixels.pixels[511 * 1280 + 1279][2], 0.6f, 0.5f / 255.0f);
}

TEST(FrameEncoding, ThePrefixRestoresEveryChunkOfAnUnchangedDocument) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  Document d = Document::create("p", 600, 300, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 4; ++i) {
    Layer l = pixel_layer("L" + std::to_string(i), d, {0, 0, 600, 300}, 20 + i, 0.2f);
    l.blend = i % 2 == 0 ? BlendMode::Multiply : BlendMode::Screen;
    l.opacity = 0.7f;
    d.layers.push_back(std::move(l));
  }
  const auto p = plan(d);
  ASSERT_TRUE(p && !p->checkpoints.empty());
  const Rect all{0, 0, 600, 300};
  const auto first = rig.run(d, all);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->stats.prefix_hits, 0u);
  ASSERT_TRUE(rig.c->prefix().checkpoint.has_value());
  const std::uint64_t passes = rig.c->prefix().checkpoint->passes;
  EXPECT_GE(passes, 2u);
  const auto second = rig.run(d, all);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->stats.prefix_hits, second->stats.chunk_count);
  EXPECT_EQ(second->stats.prefix_passes, passes * second->stats.chunk_count);
  EXPECT_EQ(second->stats.tiles, 0u);
  EXPECT_TRUE(same_bytes(first->pixels, second->pixels));
  // A change of the text gamma makes every cell stale: the prefix is started again.
  const float gamma = blend::text_gamma();
  const std::uint64_t clears = rig.c->prefix().clears;
  blend::set_text_gamma(1.8f);
  const auto third = rig.run(d, all);
  blend::set_text_gamma(gamma);
  ASSERT_TRUE(third.has_value());
  EXPECT_GT(rig.c->prefix().clears, clears);
  EXPECT_EQ(third->stats.prefix_hits, 0u);
  // A guide moved: the document outside its layers changed, so the prefix starts again.
  const std::uint64_t before_guide = rig.c->prefix().clears;
  d.guides.vertical.push_back(12.0);
  const auto fourth = rig.run(d, all);
  ASSERT_TRUE(fourth.has_value());
  EXPECT_GT(rig.c->prefix().clears, before_guide);
  EXPECT_EQ(fourth->stats.prefix_hits, 0u);
  // forget_doc of another document leaves the prefix; of this one it clears it.
  rig.c->forget_doc(d.id.value + 1);
  EXPECT_TRUE(rig.c->prefix().checkpoint.has_value());
  EXPECT_FALSE(rig.c->residents.empty());
  rig.c->forget_doc(d.id.value);
  EXPECT_FALSE(rig.c->prefix().checkpoint.has_value());
  EXPECT_TRUE(rig.c->residents.empty());
}

// The accumulator slots and prefix cells follow the composites' sizes: a small document
// gets small ones, a larger one makes them again larger, and back at the small document
// the larger ones serve. Every composite, fresh and restored from the prefix, equals the
// CPU compositor's and, byte for byte, a fresh compositor's composite of that document.
TEST(FrameEncoding, SmallAndLargeDocumentsShareOneCompositor) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const auto layered = [](std::uint32_t w, std::uint32_t h) {
    Document d = Document::create("s", w, h, ColorMode::Rgb, SampleType::U8);
    const Rect all{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    for (int i = 0; i < 4; ++i) {
      Layer l = pixel_layer("L" + std::to_string(i), d, all, 60 + i, 0.2f);
      l.blend = i % 2 == 0 ? BlendMode::Multiply : BlendMode::Screen;
      l.opacity = 0.7f;
      d.layers.push_back(std::move(l));
    }
    return std::make_shared<const Document>(std::move(d));
  };
  struct Step {
    std::uint32_t w, h;
    Rect region;
    std::uint32_t slot_w, slot_h;  // the slots' sides after the step
  };
  // Chunks of 1024: the slots grow to 64 x 64, then 512 x 256, then 1024 x 1024, and stay.
  const Step steps[] = {
      {64, 48, {0, 0, 64, 48}, 64, 64},          {300, 200, {0, 0, 300, 200}, 512, 256},
      {1100, 700, {0, 0, 1100, 700}, 1024, 1024}, {64, 48, {0, 0, 64, 48}, 1024, 1024},
      {300, 200, {40, 30, 290, 170}, 1024, 1024},
  };
  const Oracle o{{1.0f / 255.0f + 1e-4f}, "8-bit content, gradients dithered to 8 bits", false, true};
  Rig rig(g, 2048);
  ASSERT_EQ(rig.c->chunk(), 1024u);
  for (const Step& s : steps) {
    const std::string at = std::to_string(s.w) + " x " + std::to_string(s.h);
    const auto doc = layered(s.w, s.h);
    Rig fresh(g, 2048);
    const auto want = fresh.run(*doc, s.region);
    ASSERT_TRUE(want.has_value()) << at << ": " << want.error().text;
    OracleCache oracle;
    for (int run = 0; run < 2; ++run) {
      bool refused = false;
      EXPECT_EQ(gpu_against_cpu(rig, doc, s.region, o, refused, &oracle), "") << at << ", run " << run;
      EXPECT_FALSE(refused) << at;
      const auto got = rig.run(*doc, s.region);
      ASSERT_TRUE(got.has_value()) << at << ": " << got.error().text;
      EXPECT_TRUE(same_bytes(got->pixels, want->pixels)) << at << ", run " << run;
      EXPECT_EQ(got->stats.prefix_hits, got->stats.chunk_count) << at << ", run " << run << ": the prefix restored it";
    }
    ASSERT_FALSE(rig.c->chunks.empty());
    for (const Tex& t : rig.c->chunks) {
      EXPECT_EQ(t.width(), s.slot_w) << at;
      EXPECT_EQ(t.height(), s.slot_h) << at;
    }
    // The prefix cells cover the document's part of their cell, rounded up the same way.
    ASSERT_FALSE(rig.c->prefix().cells.empty()) << at;
    for (const auto& [cell, chunk] : rig.c->prefix().cells) {
      const auto need = [](std::int64_t lo, std::int64_t hi, std::int64_t end) {
        return working_side(std::min(hi, end) - lo, 1024);
      };
      EXPECT_EQ(chunk.tex.width(), need(cell.x0, cell.x1, s.w)) << at;
      EXPECT_EQ(chunk.tex.height(), need(cell.y0, cell.y1, s.h)) << at;
    }
  }
  EXPECT_FALSE(rig.health->fault().has_value()) << rig.health->fault()->display();
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error over the sizes";
}

// A layer hidden inside a group, below or above the prefix checkpoint, and a whole group
// hidden: each frame after the change equals the CPU compositor's render of the changed
// document, with the prefix and the resident textures of the frames before it in place.
TEST(FrameEncoding, AHiddenGroupOrLayerInsideOneShowsInTheNextFrame) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  Document d = Document::create("h", 600, 300, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 3; ++i) {
    Layer l = pixel_layer("L" + std::to_string(i), d, {0, 0, 600, 300}, 40 + i, 0.2f);
    l.blend = i % 2 == 0 ? BlendMode::Multiply : BlendMode::Screen;
    l.opacity = 0.8f;
    d.layers.push_back(std::move(l));
  }
  d.layers.push_back(group_layer("Low", {pixel_layer("a", d, {20, 10, 400, 250}, 50, 0.3f),
                                         pixel_layer("b", d, {200, 40, 580, 290}, 51, 0.3f)},
                                 BlendMode::PassThrough));
  d.layers.push_back(pixel_layer("M", d, {0, 0, 300, 300}, 52, 0.1f));
  d.layers.push_back(group_layer("Top", {pixel_layer("c", d, {100, 100, 500, 280}, 53, 0.4f),
                                         group_layer("Inner", {pixel_layer("e", d, {50, 0, 250, 200}, 54, 0.5f)},
                                                     BlendMode::Normal)},
                                 BlendMode::Normal));
  const Rect all{0, 0, 600, 300};
  const auto children = [](Layer& l) -> LayerList& { return l.content.get<LayerContent::Group>().children; };
  struct Step {
    const char* what;
    std::function<void(Document&)> change;
  };
  const Step steps[] = {
      {"as built", [](Document&) {}},
      {"unchanged", [](Document&) {}},
      {"a layer hidden inside the lower group", [&](Document& x) { children(x.layers[3])[1].visible = false; }},
      {"the lower group hidden", [&](Document& x) { x.layers[3].visible = false; }},
      {"the lower group shown again", [&](Document& x) { x.layers[3].visible = true; }},
      {"a layer hidden inside the nested group", [&](Document& x) { children(children(x.layers[5])[1])[0].visible = false; }},
      {"the top group hidden", [&](Document& x) { x.layers[5].visible = false; }},
      {"the top group shown again", [&](Document& x) { x.layers[5].visible = true; }},
      {"the middle layer hidden", [&](Document& x) { x.layers[4].visible = false; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(d);
    auto doc = std::make_shared<const Document>(d);
    const auto got = rig.run(*doc, all);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    const auto cpu = render_tiled(doc, all, 256);
    ASSERT_TRUE(cpu.has_value());
    EXPECT_EQ(worst_of(got->pixels, *cpu, Tol{}), "");
    // The unchanged frame restores the prefix, so the later frames start from a filled cache.
    if (std::string_view(step.what) == "unchanged") EXPECT_GT(got->stats.prefix_hits, 0u);
  }
}

TEST(FrameEncoding, PagesGoInRowOrderOnOddFramesAndReversedOnEven) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  const Document d = flat_doc(300, 300);
  const std::vector<Rect> rows{{100, 100, 256, 256}, {256, 100, 300, 256}, {100, 256, 256, 300}, {256, 256, 300, 300}};
  const Rect region{100, 100, 300, 300};
  ASSERT_TRUE(rig.run(d, region).has_value());
  EXPECT_EQ(rig.order, rows);
  ASSERT_TRUE(rig.run(d, region).has_value());
  EXPECT_EQ(rig.order, std::vector<Rect>(rows.rbegin(), rows.rend()));
  // The page whose cell meets the priority rectangle goes last; the others keep their order.
  rig.c->priority = Rect{0, 0, 10, 10};
  ASSERT_TRUE(rig.run(d, region).has_value());  // odd frame
  EXPECT_EQ(rig.order, (std::vector<Rect>{rows[1], rows[2], rows[3], rows[0]}));
  // A region outside the document: only the plan's counts, and the frame does not move.
  const std::uint64_t frame = rig.c->frame;
  const auto outside = rig.run(d, {400, 400, 500, 500});
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(outside->stats.page_count, 0u);
  EXPECT_GT(outside->stats.pass_count, 0u);
  EXPECT_EQ(rig.c->frame, frame);
}

// ---- Eviction ---------------------------------------------------------------------------------

TEST(FrameEncoding, EvictionGoesOldestFirstAndSparesTheCurrentPage) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  Compositor& c = *rig.c;
  c.set_memory_budget(4000);  // a quarter to the caches: 3000 bytes for layer textures
  ASSERT_EQ(c.tile_budget(), 3000u);
  const auto add = [&](std::int32_t id, Rect rect, TexelKind kind, std::uint64_t tick, std::uint64_t doc = 1) {
    Resident r;
    r.rect = rect;
    r.kind = kind;
    r.used_tick = tick;
    r.doc = doc;
    r.tex = Tex::create(g.device, "qv_compose_layer", 1, 1, kind_format(kind), gpu::TextureUsageTextureBinding);
    c.residents[ResidentKey{LayerId{static_cast<std::uint64_t>(id)}, Role::Content, 0, 0}] = std::move(r);
  };
  // Under budget: nothing happens.
  add(1, {0, 0, 25, 25}, TexelKind::RgbaU8Native, 1);  // 2500 bytes, the oldest and the largest
  EXPECT_EQ(c.evict(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  // Over by one byte: exactly the oldest goes, though it is the largest.
  add(2, {0, 0, 10, 10}, TexelKind::RgbaU8Native, 2);   // 400
  add(3, {0, 0, 101, 1}, TexelKind::MaskU8Native, 3);   // 101
  add(4, {5, 5, 0, 0}, TexelKind::RgbaF32, 0);          // empty: 0 bytes
  EXPECT_EQ(c.resident_bytes(), 3001u);
  c.tick = 3;
  EXPECT_EQ(c.evict(), (std::pair<std::uint64_t, std::uint64_t>{2, 2500}))
      << "the empty one (tick 0) goes first, then the oldest";
  EXPECT_EQ(c.residents.size(), 2u);
  // Over budget with everything used by the current tick: nothing is evicted.
  c.residents.begin()->second.used_tick = 3;
  add(5, {0, 0, 60, 60}, TexelKind::RgbaU8Native, 3);
  EXPECT_EQ(c.evict().first, 0u);
  // forget_doc drops only that document's entries.
  add(6, {0, 0, 1, 1}, TexelKind::RgbaU8Native, 3, 2);
  c.forget_doc(1);
  ASSERT_EQ(c.residents.size(), 1u);
  EXPECT_EQ(c.residents.begin()->second.doc, 2u);
  // Effect entries: whole layers used in this frame stay; page entries of an earlier page
  // of this frame may go.
  c.set_memory_budget(4000);
  c.frame = 7;
  FxCacheEntry whole, paged, old;
  whole.shape.resize(1000);  // 4000 bytes each
  paged.shape.resize(1000);
  old.shape.resize(1000);
  whole.used_frame = paged.used_frame = 7;
  whole.used_tick = paged.used_tick = 2;
  old.used_frame = 6;
  c.fx[{LayerId{1}, std::nullopt}] = whole;
  c.fx[{LayerId{2}, std::pair{0, 0}}] = paged;
  c.fx[{LayerId{3}, std::nullopt}] = old;
  c.tick = 9;
  const auto [count, freed] = c.evict();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(freed, 8000u);
  ASSERT_EQ(c.fx.size(), 1u);
  EXPECT_EQ(c.fx.begin()->first.first, LayerId{1});
}

// ---- Faults and conversions --------------------------------------------------------------------

TEST(FrameEncoding, AFaultAfterAnIntermediateSubmissionEndsTheEncode) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  rig.c->hooks.submit_every_page = true;
  const Document d = flat_doc(600, 300);
  bool marked = false;
  const auto got = rig.run(d, {0, 0, 600, 300}, true, [&] {
    if (!marked) rig.health->mark({gpu::Fault::Kind::Lost, std::string("test loss")});
    marked = true;
  });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "GPU device lost: test loss");
  // Faulted, every later encode is refused at once.
  const std::uint64_t frame = rig.c->frame;
  const auto again = rig.run(d, {0, 0, 600, 300});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, "GPU device lost: test loss");
  EXPECT_EQ(rig.c->frame, frame);
}

TEST(FrameEncoding, FloatLayersBeyondTheHalfRangeStayFinite) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  Document d = Document::create("hdr", 64, 64, ColorMode::Rgb, SampleType::F32);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  s.fill_rect({0, 0, 64, 64}, std::array<float, 4>{100000.0f, 2.5f, -70000.0f, 1.0f});
  d.layers.push_back(Layer::create("hdr", LayerContent(std::move(s))));
  auto doc = std::make_shared<const Document>(d);
  const auto got = rig.run(*doc, {0, 0, 64, 64});
  ASSERT_TRUE(got.has_value()) << got.error().text;
  const auto cpu = render_tiled(doc, {0, 0, 64, 64}, 256);
  ASSERT_TRUE(cpu.has_value());
  EXPECT_TRUE(std::isfinite(got->pixels.pixels[0][0]));
  EXPECT_EQ(worst_of(got->pixels, *cpu, Tol{0.0f, true}), "");
  EXPECT_EQ(kind_texel_bytes(texel_kind(Role::Content, PixelFormat{ColorMode::Rgb, SampleType::F32, true})), 16u);
  EXPECT_EQ(rig.c->resident_bytes(), 256u * 256u * 16u);
}

// A CMYK engine whose document space maps inks to a colour the built-in formula never
// gives, so a conversion without the document's space shows.
struct TestTransform final : ColorTransform {
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    out[0] = 1.0f - in[0];
    out[1] = 0.25f;
    out[2] = 0.75f;
  }
};
struct TestEngine final : CmykEngine {
  std::shared_ptr<const ColorTransform> builtin_transform(bool) const override { return nullptr; }
  std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t>) const override {
    auto s = std::make_shared<CmykSpace>();
    s->to_srgb = std::make_shared<TestTransform>();
    s->from_srgb = std::make_shared<TestTransform>();
    s->profile_hash = 42;
    return s;
  }
};

TEST(FrameEncoding, CmykTilesConvertThroughTheDocumentsSpaceOnEveryWorker) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  TestEngine engine;
  const CmykEngine* previous = set_cmyk_engine(&engine);
  {
    Rig rig(g, 4096);
    Document d = Document::create("cmyk", 1024, 768, ColorMode::Cmyk, SampleType::U8);
    d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    d.layers.push_back(pixel_layer("inks", d, {0, 0, 1024, 768}, 9, 1.0f));
    auto doc = std::make_shared<const Document>(d);
    const auto got = rig.run(*doc, {0, 0, 1024, 768});
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(rig.c->cmyk_space, 42u);
    EXPECT_EQ(got->stats.tiles, 12u);
    // Every pixel shows the document space's fixed green and blue.
    std::size_t wrong = 0;
    for (const Px& px : got->pixels.pixels)
      if (std::fabs(px[1] - 0.25f) > 1.0f / 255.0f || std::fabs(px[2] - 0.75f) > 1.0f / 255.0f) ++wrong;
    EXPECT_EQ(wrong, 0u);
    const auto cpu = render_tiled(doc, {0, 0, 1024, 768}, 256);
    ASSERT_TRUE(cpu.has_value());
    EXPECT_EQ(worst_of(got->pixels, gpu_testing::interpret(*doc, *plan(*doc), {0, 0, 1024, 768}, true), Tol{1.0f / 255.0f + 1e-4f}), "");
    EXPECT_EQ(current_cmyk_space(), nullptr) << "the thread's space is put back";
  }
  set_cmyk_engine(previous);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(EffectMargins, FieldReachesAndTheApron) {
  using namespace gpu::compositor;
  MapProgram a, b;
  a.fields = {{1, 5}, {4, -3}};
  b.fields = {{1, 9}, {2, 4}};
  const std::vector<MapProgram> both{a, b};
  EXPECT_EQ(field_reaches(both), (std::map<FieldKind, std::int32_t>{{1, 9}, {2, 4}, {4, 0}}));
  EXPECT_TRUE(field_reaches({}).empty());

  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Rig rig(g, 256);
  Document d = flat_doc(64, 64);
  EXPECT_EQ(rig.c->fx_apron(d, d.layers[0]), 2) << "no effects";
  effects::Shadow s;
  s.distance = 0;
  s.common.enabled = true;
  s.size = 10;
  d.layers[0].effects->items.push_back(effects::DropShadow(s));
  const std::int32_t apron = rig.c->fx_apron(d, d.layers[0]);
  EXPECT_GT(apron, 10);
  // The same effect switched off counts as none.
  d.layers[0].effects->items[0] = [&] {
    effects::Shadow off = s;
    off.common.enabled = false;
    return effects::Effect(effects::DropShadow(off));
  }();
  EXPECT_EQ(rig.c->fx_apron(d, d.layers[0]), 2);
  d.layers[0].effects->items[0] = effects::DropShadow(s);
  EXPECT_EQ(rig.c->fx_apron(d, d.layers[0]), apron);
  // A disabled effects list counts as none.
  d.layers[0].effects->enabled = false;
  EXPECT_EQ(rig.c->fx_apron(d, d.layers[0]), 2);
  EXPECT_FALSE(local_outline(d.layers[0])) << "a pixel layer";
}

// A shape layer's outside strokes are measured from its local coverage exactly where the
// CPU compositor's maps carry the local outside distances.
TEST(EffectMargins, LocalOutlinesWhereTheCpuCompositorMeasuresLocally) {
  effects::StrokeFx st;
  st.common.enabled = true;
  st.size = 2.0f;
  st.position = effects::StrokePosition::Outside;
  const Rect canvas{0, 0, 40, 32};
  struct Row {
    const char* name;
    std::optional<vector::StrokeAlign> align;
    bool fill;
    bool inverted;
    bool local;
  };
  const Row rows[] = {
      {"filled, no stroke", std::nullopt, true, false, false},
      {"filled, no stroke, inverted", std::nullopt, true, true, true},
      {"filled, inside stroke", vector::StrokeAlign::Inside, true, false, false},
      {"filled, centre stroke", vector::StrokeAlign::Center, true, false, true},
      {"filled, outside stroke", vector::StrokeAlign::Outside, true, false, true},
      {"unfilled, inside stroke", vector::StrokeAlign::Inside, false, false, true},
  };
  for (const Row& r : rows) {
    Document d = Document::create("l", 40, 32, ColorMode::Rgb, SampleType::U8);
    Layer l = stroked_shape("S", canvas, r.align.value_or(vector::StrokeAlign::Center), 3.0f, r.fill);
    auto& sh = l.content.get<LayerContent::Shape>();
    if (!r.align) sh.stroke.reset();
    sh.path.inverted = r.inverted;
    Effects fx;
    fx.items.push_back(effects::Stroke(st));
    l.effects = fx;
    d.layers.push_back(std::move(l));
    EXPECT_EQ(local_outline(d.layers[0]), r.local) << r.name;
    auto patterns = std::make_shared<const PreparedPatterns>(PreparedPatterns{d.patterns, kPatternBudget, d.mode});
    const auto ctx = Ctx::for_doc(std::shared_ptr<const Document>(std::shared_ptr<const Document>(), &d), patterns);
    EXPECT_EQ(effect_maps(d.layers[0], canvas, *ctx)->outside_local.has_value(), r.local) << r.name << " (CPU)";
  }
}

}  // namespace
}  // namespace brevanto
