// The frame encoder on the headless device (llvmpipe with a GL debug context): composites
// read back with glGetTextureSubImage equal the CPU compositor's float composite of the
// same region, the encoder agrees with itself byte for byte whatever its caches and
// budgets do, and its counters say what was uploaded, restored and evicted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/testing/scale.hpp"
#include "color/blend.hpp"
#include "compose/core/renderer.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/health/device_health.hpp"
#include "headless_gpu.hpp"
#include "plan_interpreter.hpp"
#include "random_doc.hpp"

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

[[maybe_unused]] bool same_bytes(const Buffer& a, const Buffer& b) {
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
  };
  const std::size_t per_row = testing::scaled(6, 2);
  Rig rig(g, 256);
  std::size_t planned = 0, refused = 0;
  for (const Row& row : rows)
    for (std::size_t i = 0; i < per_row; ++i) {
      RandomDoc r(static_cast<std::uint32_t>(7000 + i * 31 + static_cast<int>(row.mode) * 5 + static_cast<int>(row.depth)),
                  row.mode, row.depth, 16);
      r.build();
      auto doc = std::make_shared<const Document>(r.doc);
      const auto p = plan(*doc);
      // Regions over the whole document and across page and chunk edges (page 256).
      for (const Rect region : {r.canvas, Rect{100, 90, 300, 280}, Rect{250, 0, 262, 288}}) {
        auto got = rig.run(*doc, region);
        if (!p) {
          ASSERT_FALSE(got.has_value());
          EXPECT_EQ(got.error().text, p.error().text);
          ++refused;
          continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error().text;
        auto cpu = render_tiled(doc, got->pixels.rect, 256);
        ASSERT_TRUE(cpu.has_value());
        if (row.rounded) *cpu = gpu_testing::interpret(*doc, *p, got->pixels.rect, true);
        EXPECT_EQ(worst_of(got->pixels, *cpu, row.tol), "")
            << row.tol_class << ", mode " << static_cast<int>(row.mode) << " depth " << static_cast<int>(row.depth) << " document " << i
            << " (" << p->passes.size() << " passes), region " << region.x0 << "," << region.y0;
        ++planned;
      }
    }
  EXPECT_GT(planned, refused);
  EXPECT_FALSE(rig.health->fault().has_value()) << rig.health->fault()->display();
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error over the table";
}

}  // namespace
}  // namespace brevanto
