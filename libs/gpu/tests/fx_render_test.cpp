// Effect-map rendering on the headless device: the maps the GPU draws for every effect
// equal the CPU compositor's effect maps, and an edit redraws only what it must.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "compose/content/prepared_patterns.hpp"
#include "compose/core/renderer.hpp"
#include "compose/core/render_context.hpp"
#include "compose/effects/fx_maps.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/health/device_health.hpp"
#include "headless_gpu.hpp"
#include "map_readback.hpp"
#include "random_doc.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;
using namespace gpu_testing;

// Joins a compositor with the health watcher of its device. The Gpu is held by reference and has
// to outlive the rig. The caches stay in the compositor between calls of run, which is what the
// tests of repeated and edited documents depend on.
struct MapRig {
  gpu::Gpu& g;
  std::shared_ptr<gpu::DeviceHealth> health;
  std::unique_ptr<Compositor> c;
  // A smaller limit makes the compositor treat a layer as too large for one texture, so the paged
  // path can be tested on a document of 700 by 300 pixels.
  explicit MapRig(gpu::Gpu& gpu, std::uint32_t limit = 4096) : g(gpu) {
    health = gpu::DeviceHealth::watch(g.device);
    c = Compositor::new_with_format(g.device, Compositor::preferred_acc_format(g.adapter));
    c->set_health(health);
    c->set_texture_limit(limit);
  }
  // Encodes the whole canvas with a sink that ignores the finished chunks, since these tests look
  // at the statistics and the cached maps. The commands are submitted only if encoding succeeded;
  // until then the maps have not been drawn and cannot be read back.
  std::expected<Stats, Unsupported> run(const Document& d) {
    gpu::CommandEncoder enc = g.device.create_command_encoder("qv_compose");
    auto st = c->encode_inner(g.device, g.queue, enc, d, Rect{0, 0, static_cast<std::int32_t>(d.width),
                                                                 static_cast<std::int32_t>(d.height)},
                              [](gpu::CommandEncoder&, const ChunkOut&) {});
    if (st) g.queue.submit(enc.finish());
    return st;
  }
};

// The rows of a table share one compositor, as the program's does for every document it
// shows: each row's document is dropped from it after the row, so that no row starts from
// another's textures or effect entries.
void forget(MapRig& rig, const Document& d) {
  // Rows run one at a time, so after this call both caches must be empty and not merely smaller. A
  // reference into rig.c->fx dangles from here on, which is why the tests call forget as the last
  // step of a row.
  rig.c->forget_doc(d.id.value);
  EXPECT_TRUE(rig.c->residents.empty()) << "layer textures of the row left behind";
  EXPECT_TRUE(rig.c->fx.empty()) << "effect entries of the row left behind";
}

// The CPU compositor's maps of the layer over the canvas.
std::shared_ptr<const effects::FxMaps> cpu_fx_maps(const Document& doc, const Layer& layer) {
  auto patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{doc.patterns, kPatternBudget, storage_mode(doc.mode)});
  // The shared pointer is built from an empty owner and the address of doc, so it keeps nothing
  // alive. The caller's document has to outlive the context, which it does here because the
  // context ends with this function.
  const auto ctx = Ctx::for_doc(std::shared_ptr<const Document>(std::shared_ptr<const Document>(), &doc), patterns);
  return effect_maps(layer, ctx->canvas, *ctx);
}

// The effect sits on layer 1, above a base that has none, so the compositor ends up with a single
// effect entry. The shape keeps at least 16 pixels to each canvas edge, leaving room for shadows,
// glows and outer bevels of the sizes used here.
Document one_effect_layer(effects::Effect e) {
  Document d = Document::create("fx", 72, 60, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("base", d, Rect{0, 0, 72, 60}, 3, 1.0f));
  Layer l = pixel_layer("shape", d, Rect{20, 16, 50, 42}, 9, 0.6f);
  Effects fx;
  fx.items.push_back(std::move(e));
  l.effects = fx;
  d.layers.push_back(std::move(l));
  return d;
}

// A bevel needs this for its highlight and its shadow separately, besides its own enabled flag.
effects::FxCommon enabled_common() {
  effects::FxCommon c;
  c.enabled = true;
  return c;
}

// A custom contour that dips and rises again, with a corner at its low point.
effects::Contour cove() {
  // Each entry of corners belongs to the point at the same index, so the corner is at (0.6, 0.25).
  // The curve rises to 0.65, falls to 0.25 and rises to 1, so a contour that is skipped or
  // replaced by a straight line gives clearly different maps.
  effects::Contour::Custom c;
  c.name = "Cove";
  c.points = {{0.0f, 0.0f}, {0.3f, 0.65f}, {0.6f, 0.25f}, {1.0f, 1.0f}};
  c.corners = {false, false, true, false};
  return effects::Contour(c);
}

// The global light the documents of the contour rows carry: another angle and altitude
// than a new document's 120 and 30 degrees and than the effects' own.
constexpr GlobalLight kLight{75.0f, 48.0f};

// The same effects with the cove contour and the document's global light: a shadow and a
// bevel that follow the global light, a glow over half its range, an inverted satin.
struct Contoured {
  effects::Shadow shadow;
  effects::Glow glow;
  effects::Satin satin;
  effects::Bevel bevel;
};

// Takes the effects by value, so the caller's plain versions stay unchanged and can be tested in
// rows of their own. With use_global_light set, the shadow and the bevel take their direction from
// the document and not from their own angles.
Contoured contoured(effects::Shadow shadow, effects::Glow glow, effects::Satin satin, effects::Bevel bevel) {
  shadow.contour = cove();
  shadow.use_global_light = true;
  glow.contour = cove();
  glow.range = 0.5f;
  satin.contour = cove();
  satin.invert = true;
  bevel.contour = effects::BevelContour{cove(), 0.5f, false};
  bevel.gloss_contour = cove();
  bevel.use_global_light = true;
  return {shadow, glow, satin, bevel};
}

// Each row renders one effect, takes the only cache entry, and compares it with the CPU's maps
// texel by texel. The coverage shape must match exactly; the maps derived from it may differ by
// the rounding of half floats. Checking the shape first separates a wrong input from a wrong
// stage.
TEST(EffectMaps, EveryEffectsMapsEqualTheCpuCompositorsMaps) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  effects::Shadow shadow;
  shadow.common = enabled_common();
  shadow.angle = 30.0f;
  shadow.distance = 4.0f;
  shadow.spread = 0.3f;
  shadow.size = 5.0f;
  effects::Glow soft;
  soft.common = enabled_common();
  soft.size = 6.0f;
  soft.spread = 0.2f;
  soft.range = 0.7f;
  effects::Glow precise = soft;
  precise.technique = effects::GlowTechnique::Precise;
  precise.source = effects::GlowSource::Center;
  effects::Satin satin;
  satin.common = enabled_common();
  satin.angle = 45.0f;
  satin.distance = 3.0f;
  satin.size = 4.0f;
  effects::Bevel bevel;
  bevel.enabled = true;
  bevel.size = 5.0f;
  bevel.soften = 1.0f;
  bevel.angle = 120.0f;
  bevel.altitude = 30.0f;
  bevel.highlight = enabled_common();
  bevel.shadow = enabled_common();
  // The chisel and the outer bevel start as copies of the smooth bevel, so technique and style are
  // all that sets them apart from it. Settings changed on bevel below this point would not reach
  // them.
  effects::Bevel chisel = bevel;
  chisel.technique = effects::BevelTechnique::ChiselHard;
  chisel.style = effects::BevelStyle::Emboss;
  effects::Bevel outer = bevel;
  outer.technique = effects::BevelTechnique::ChiselSoft;
  outer.style = effects::BevelStyle::OuterBevel;
  // Contours and the document's global light.
  const auto [shadow_c, soft_c, satin_c, bevel_c] = contoured(shadow, soft, satin, bevel);
  struct Row {
    const char* name;
    effects::Effect effect;
  };
  const Row rows[] = {
      {"drop shadow with a contour and the global light", effects::DropShadow(shadow_c)},
      {"inner shadow with a contour and the global light", effects::InnerShadow(shadow_c)},
      {"outer glow with a contour over half its range", effects::OuterGlow(soft_c)},
      {"inner glow with a contour over half its range", effects::InnerGlow(soft_c)},
      {"satin with a contour, inverted", satin_c},
      {"inner bevel with its contour, a gloss contour and the global light", effects::BevelEmboss(bevel_c)},
      {"drop shadow", effects::DropShadow(shadow)},
      {"inner shadow", effects::InnerShadow(shadow)},
      {"outer glow, softer", effects::OuterGlow(soft)},
      {"inner glow, precise from the centre", effects::InnerGlow(precise)},
      {"outer glow, precise", effects::OuterGlow(precise)},
      {"inner glow, softer", effects::InnerGlow(soft)},
      {"satin", satin},
      {"inner bevel, smooth", effects::BevelEmboss(bevel)},
      {"emboss, chisel hard", effects::BevelEmboss(chisel)},
      {"outer bevel, chisel soft", effects::BevelEmboss(outer)},
  };
  MapRig rig(g);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document d = one_effect_layer(row.effect);
    // Every row gets this light, including those whose effects keep their own angle. A program
    // that took the global angle by mistake would then differ from the CPU's maps.
    d.global_light = kLight;
    const auto st = rig.run(d);
    ASSERT_TRUE(st.has_value()) << st.error().text;
    EXPECT_EQ(st->fx_programs, 1u);
    // Line by line below, begin() and index 0 stand for this row's effect. That holds only with a
    // single entry and a single program, so the counts are asserted first.
    ASSERT_EQ(rig.c->fx.size(), 1u);
    const FxCacheEntry& e = rig.c->fx.begin()->second;
    const auto maps = cpu_fx_maps(d, d.layers[1]);
    ASSERT_EQ(e.progs.size(), 1u);
    ASSERT_EQ(maps->maps.size(), 1u);
    // Compared where both cover the document.
    const Rect common = Rect::intersect(e.region, maps->rect);
    // An empty overlap would make the loops below run zero times and the row pass without
    // comparing anything.
    ASSERT_FALSE(common.is_empty());
    // The two sides may cover different rectangles, so each lookup subtracts the origin of its
    // own. In a map 40 wide that starts at (10, 5), the point (12, 6) is at index 1 * 40 + 2 = 42.
    const auto at = [](const std::vector<float>& v, const Rect& r, std::int32_t x, std::int32_t y) {
      return v[static_cast<std::size_t>(y - r.y0) * static_cast<std::size_t>(r.width()) + static_cast<std::size_t>(x - r.x0)];
    };
    const std::vector<float> shape = read_map_tex(g.queue, e.shape_tex);
    const std::vector<float> cpu_shape(maps->shape.values.begin(), maps->shape.values.end());
    for (std::int32_t y = common.y0; y < common.y1; ++y)
      for (std::int32_t x = common.x0; x < common.x1; ++x)
        ASSERT_EQ(at(shape, e.region, x, y), at(cpu_shape, maps->rect, x, y)) << "shape at " << x << "," << y;
    ASSERT_EQ(e.progs[0].size(), maps->maps[0].size());
    for (std::size_t s = 0; s < e.progs[0].size(); ++s) {
      // A map slot may be empty, and the next line dereferences it, so a missing map ends the test
      // here.
      ASSERT_TRUE(e.progs[0][s].has_value());
      const std::vector<float> gpu = read_map_tex(g.queue, *e.progs[0][s]);
      const std::vector<float> cpu(maps->maps[0][s].values.begin(), maps->maps[0][s].values.end());
      // Keeps the largest excess over the tolerance, so the message names the worst texel and not
      // the first one found.
      float worst = 0.0f;
      std::string where;
      for (std::int32_t y = common.y0; y < common.y1; ++y)
        for (std::int32_t x = common.x0; x < common.x1; ++x) {
          const float a = at(gpu, e.region, x, y), b = at(cpu, maps->rect, x, y);
          // The class of R16F maps: 1e-3 · max(1, |v|).
          const float lim = 1e-3f * std::max(1.0f, std::fabs(b));
          const float diff = std::fabs(a - b);
          // Both comparisons are negated so that a NaN on either side counts as a failure. For a
          // CPU value of 2 the tolerance is 0.002, and a difference of 0.005 is recorded as an
          // excess of 0.003.
          if (!(diff <= lim) && !(diff - lim <= worst)) {
            worst = diff - lim;
            where = std::to_string(x) + "," + std::to_string(y) + ": GPU " + std::to_string(a) + ", CPU " + std::to_string(b);
          }
        }
      EXPECT_EQ(where, "") << "map " << s;
    }
    forget(rig, d);
  }
}

// Reads the whole composite of the document back.
std::expected<Buffer, Unsupported> composite_on_gpu(MapRig& rig, const Document& d) {
  // Gathers the chunks into one float texture of canvas size and reads it back after submission.
  // An encoding error is returned before anything is submitted. If the readback itself fails, the
  // expectation records it and the buffer comes back without the GPU's pixels.
  const Rect all{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  const Tex out = Tex::create(rig.g.device, "test_out", d.width, d.height, gpu::TextureFormat::Rgba32Float,
                              gpu::TextureUsageCopyDst | gpu::TextureUsageCopySrc | gpu::TextureUsageTextureBinding);
  gpu::CommandEncoder enc = rig.g.device.create_command_encoder("qv_compose");
  // The copy is only recorded here and runs with the rest of the commands at submit. A chunk's
  // rectangle is its position in the output, and its coordinates are never negative because the
  // requested area starts at the origin.
  const ChunkSink sink = [&](gpu::CommandEncoder& e, const ChunkOut& o) {
    e.copy_texture_to_texture({*o.texture, 0, {}},
                              {out.texture, 0, {static_cast<std::uint32_t>(o.rect.x0), static_cast<std::uint32_t>(o.rect.y0), 0}},
                              {static_cast<std::uint32_t>(o.rect.width()), static_cast<std::uint32_t>(o.rect.height()), 1});
  };
  auto st = rig.c->encode_inner(rig.g.device, rig.g.queue, enc, d, all, sink);
  if (!st) return std::unexpected(st.error());
  rig.g.queue.submit(enc.finish());
  Buffer b(all);
  auto bytes = rig.g.queue.read_texture({out.texture, 0, {}}, {d.width, d.height, 1});
  EXPECT_TRUE(bytes.has_value());
  // Texels of four 32-bit floats are copied straight into the buffer, which takes the rows as
  // tightly packed: a width of 72 is 1152 bytes a row. The smaller of the two sizes bounds the
  // copy, so a length mismatch cannot write past the buffer.
  if (bytes) std::memcpy(b.pixels.data(), bytes->data(), std::min(bytes->size(), b.pixels.size() * sizeof(Px)));
  return b;
}

// Compares finished pixels where the test above compares maps, so it also covers paints, blend
// modes, the order of effects and the layer's fill opacity. Effects without a map, such as the
// overlays, are tested only this way in this file.
TEST(EffectMaps, EveryEffectCompositesAsTheCpuCompositorDrawsIt) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  RandomDoc r(5, ColorMode::Rgb, SampleType::U8);
  effects::Gradient grad;
  grad.stops = {{0.0f, r.some_color()}, {0.7f, r.some_color()}};
  grad.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.4f}};
  grad.angle = 30.0f;
  effects::Gradient radial = grad;
  radial.style = effects::GradientStyle::Radial;
  effects::FxPaint colour, gradient, pattern;
  colour.value = r.some_color();
  gradient.value = grad;
  // Patterns are referred to by name. Each row's document adds a pattern called "dots" further
  // down, and the stroke, the pattern overlay and the fill layer all look for that name.
  effects::FxPaint::Pattern pat;
  pat.name = "dots";
  pattern.value = pat;
  effects::Shadow shadow;
  shadow.common = enabled_common();
  shadow.color = r.some_color();
  shadow.angle = 30.0f;
  shadow.distance = 4.0f;
  shadow.spread = 0.3f;
  shadow.size = 5.0f;
  // The row that uses this also lowers the fill to 0.4. With a fully opaque fill the layer would
  // cover the shadow beneath it, and knocking it out would make little difference.
  effects::Shadow knocked = shadow;
  knocked.knocks_out = true;
  effects::Glow glow;
  glow.common = enabled_common();
  glow.paint = colour;
  glow.size = 6.0f;
  glow.range = 0.7f;
  effects::Glow glow_gradient = glow;
  glow_gradient.paint = gradient;
  auto stroke = [&](effects::StrokePosition at, const effects::FxPaint& paint, float size) {
    effects::StrokeFx s;
    s.common = enabled_common();
    s.position = at;
    s.paint = paint;
    s.size = size;
    return effects::Effect(effects::Stroke(s));
  };
  effects::Satin satin;
  satin.common = enabled_common();
  satin.color = r.some_color();
  satin.angle = 45.0f;
  satin.distance = 3.0f;
  satin.size = 4.0f;
  effects::Bevel bevel;
  bevel.enabled = true;
  bevel.size = 5.0f;
  bevel.angle = 120.0f;
  bevel.altitude = 30.0f;
  bevel.highlight = enabled_common();
  bevel.highlight.blend = BlendMode::Screen;
  bevel.highlight_color = r.some_color();
  bevel.shadow = enabled_common();
  bevel.shadow.blend = BlendMode::Multiply;
  bevel.shadow_color = r.some_color();
  effects::Bevel emboss = bevel;
  emboss.style = effects::BevelStyle::Emboss;
  effects::Bevel outer = bevel;
  outer.style = effects::BevelStyle::OuterBevel;
  effects::PatternOverlay po;
  po.common = enabled_common();
  po.name = "dots";
  po.angle = 20.0f;
  po.scale = 1.5f;
  effects::GradientOverlay go;
  go.common = enabled_common();
  go.gradient = radial;
  // Contours and the document's global light.
  const auto [shadow_c, glow_c, satin_c, bevel_c] = contoured(shadow, glow, satin, bevel);
  effects::Bevel pillow_c = bevel_c;
  pillow_c.style = effects::BevelStyle::PillowEmboss;
  // The defaults describe a plain layer, so a row names a fill or a blend mode only where that is
  // what it tests.
  struct Row {
    const char* name;
    std::vector<effects::Effect> fx;
    float fill = 1.0f;
    BlendMode mode = BlendMode::Normal;
  };
  const std::vector<Row> rows = {
      {"drop shadow", {effects::DropShadow(shadow)}},
      {"drop shadow knocked out, fill 0.4", {effects::DropShadow(knocked)}, 0.4f},
      {"inner shadow", {effects::InnerShadow(shadow)}},
      {"outer glow", {effects::OuterGlow(glow)}},
      {"outer glow with a gradient", {effects::OuterGlow(glow_gradient)}},
      {"inner glow", {effects::InnerGlow(glow)}},
      {"outside stroke", {stroke(effects::StrokePosition::Outside, colour, 3.0f)}},
      {"outside stroke, multiply layer", {stroke(effects::StrokePosition::Outside, colour, 3.0f)}, 1.0f, BlendMode::Multiply},
      {"inside stroke with a gradient", {stroke(effects::StrokePosition::Inside, gradient, 3.0f)}},
      {"centre stroke with a pattern", {stroke(effects::StrokePosition::Center, pattern, 4.0f)}},
      {"two outside strokes", {stroke(effects::StrokePosition::Outside, colour, 2.0f),
                               stroke(effects::StrokePosition::Outside, gradient, 4.0f)}},
      {"colour overlay", {effects::ColorOverlay{enabled_common(), r.some_color()}}, 0.5f},
      {"gradient overlay", {go}},
      {"pattern overlay", {po}},
      {"satin", {satin}},
      {"inner bevel", {effects::BevelEmboss(bevel)}},
      {"emboss", {effects::BevelEmboss(emboss)}},
      {"outer bevel", {effects::BevelEmboss(outer)}},
      {"a pattern fill layer above", {effects::ColorOverlay{enabled_common(), r.some_color()}}},
      {"drop shadow with a contour and the global light", {effects::DropShadow(shadow_c)}},
      {"inner shadow with a contour and the global light", {effects::InnerShadow(shadow_c)}},
      {"outer glow with a contour over half its range", {effects::OuterGlow(glow_c)}},
      {"inner glow with a contour over half its range", {effects::InnerGlow(glow_c)}},
      {"satin with a contour, inverted", {satin_c}},
      {"inner bevel with its contour, a gloss contour and the global light", {effects::BevelEmboss(bevel_c)}},
      {"pillow emboss with its contour, a gloss contour and the global light", {effects::BevelEmboss(pillow_c)}},
      {"all ten effects with contours and the global light",
       {effects::DropShadow(shadow_c), effects::InnerShadow(shadow_c), effects::OuterGlow(glow_c),
        effects::InnerGlow(glow_c), effects::BevelEmboss(bevel_c), satin_c,
        effects::ColorOverlay{enabled_common(), r.some_color()}, go, po,
        stroke(effects::StrokePosition::Outside, gradient, 2.0f)}},
  };
  MapRig rig(g);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first effect only serves to build the document, and the full list replaces it a few
    // lines below. Every row therefore needs at least one effect.
    Document d = one_effect_layer(row.fx[0]);
    d.global_light = kLight;
    d.patterns.push_back(pattern::Pattern::create(
        "dots", noise_surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, Rect{0, 0, 5, 4}, 77, 0.2f), 5, 4));
    Effects fx;
    fx.items = row.fx;
    d.layers[1].effects = fx;
    d.layers[1].fill_opacity = row.fill;
    d.layers[1].blend = row.mode;
    // The extra layer is chosen by the row's name, so renaming that row without changing this
    // string would drop the pattern fill and leave an ordinary colour overlay test that still
    // passes.
    if (std::string_view(row.name) == "a pattern fill layer above") {
      Fill::Pattern f;
      f.name = "dots";
      f.angle = 30.0f;
      f.scale = 2.0f;
      f.phase = {1.5f, 0.5f};
      Layer fill = Layer::create("pattern", LayerContent(Fill(f)));
      fill.opacity = 0.6f;
      fill.mask = mask_of(Rect{10, 10, 60, 50}, 3);
      d.layers.push_back(std::move(fill));
    }
    const auto got = composite_on_gpu(rig, d);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    // The CPU result comes from a copy of the same document, after all of the row's changes were
    // made, so both sides draw the same content.
    const auto cpu = flatten(std::make_shared<const Document>(d));
    ASSERT_TRUE(cpu.has_value());
    // The search stops after the first pixel with a difference, but finishes that pixel's
    // channels, so the message names its last differing channel. An index of 200 in a canvas 72
    // wide is reported as 56,2.
    std::string where;
    for (std::size_t i = 0; i < got->pixels.size() && where.empty(); ++i)
      for (int c = 0; c < 4; ++c) {
        const float a = got->pixels[i][c], b = cpu->pixels[i][c];
        // The tolerance is absolute up to a magnitude of 1 and relative above it. Writing the test
        // as a negated <= makes a NaN count as a difference.
        if (!(std::fabs(a - b) <= 1e-3f * std::max(1.0f, std::fabs(b))))
          where = std::to_string(i % d.width) + "," + std::to_string(i / d.width) + " channel " + std::to_string(c) +
                  ": GPU " + std::to_string(a) + ", CPU " + std::to_string(b);
      }
    EXPECT_EQ(where, "");
    forget(rig, d);
  }
}

// A stroked shape with effects: its fill part and stroke part uploaded apart, its maps
// drawn on the GPU, the composite equal to the CPU compositor's.
TEST(EffectMaps, StrokedShapesWithEffectsCompositeAsTheCpuDrawsThem) {
  // Goes through the three stroke alignments, each with and without a fill, which makes six
  // documents. The unfilled ones matter because the effects must then follow the outline alone and
  // not the area it encloses.
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  effects::Shadow shadow;
  shadow.common = enabled_common();
  shadow.distance = 3.0f;
  shadow.size = 4.0f;
  effects::StrokeFx outside;
  outside.common = enabled_common();
  outside.size = 2.0f;
  Color red;
  red.c = {1.0f, 0.0f, 0.0f, 0.0f};
  outside.paint.value = red;
  effects::Glow glow;
  glow.common = enabled_common();
  glow.size = 3.0f;
  glow.paint.value = red;
  MapRig rig(g);
  for (const auto align : {vector::StrokeAlign::Inside, vector::StrokeAlign::Center, vector::StrokeAlign::Outside})
    for (const bool fill : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(align)) + (fill ? " filled" : " unfilled"));
      const Rect canvas{0, 0, 72, 60};
      Document d = Document::create("fx", 72, 60, ColorMode::Rgb, SampleType::U8);
      d.layers.push_back(pixel_layer("base", d, canvas, 3, 1.0f));
      Layer l = stroked_shape("S", canvas, align, 3.0f, fill);
      Effects fx;
      // One effect lies outside the shape, one along its edge and one inside it, so an error in
      // the coverage of either part has a map in which it can show.
      fx.items = {effects::DropShadow(shadow), effects::Stroke(outside), effects::InnerGlow(glow)};
      l.effects = fx;
      l.mask = mask_of(Rect{0, 0, 20, 60}, 4);
      // A fill opacity below 1 reveals a part that is scaled twice or not at all: 0.7 applied
      // twice would be 0.49, far outside the tolerance.
      l.fill_opacity = 0.7f;
      d.layers.push_back(std::move(l));
      const auto got = composite_on_gpu(rig, d);
      ASSERT_TRUE(got.has_value()) << got.error().text;
      const auto cpu = flatten(std::make_shared<const Document>(d));
      ASSERT_TRUE(cpu.has_value());
      std::string where;
      for (std::size_t i = 0; i < got->pixels.size() && where.empty(); ++i)
        for (int c = 0; c < 4; ++c) {
          const float a = got->pixels[i][c], b = cpu->pixels[i][c];
          if (!(std::fabs(a - b) <= 1e-3f * std::max(1.0f, std::fabs(b))))
            where = std::to_string(i % d.width) + "," + std::to_string(i / d.width) + " channel " + std::to_string(c) +
                    ": GPU " + std::to_string(a) + ", CPU " + std::to_string(b);
        }
      EXPECT_EQ(where, "");
      // Checked for every combination, because a device fault or a debug error can occur even when
      // the pixels happen to match.
      EXPECT_FALSE(rig.health->fault().has_value());
      EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error";
      forget(rig, d);
    }
}

// Every map of every effect entry of the compositor, read back in key order.
std::vector<std::vector<float>> all_maps(gpu::Gpu& g, const Compositor& c) {
  // Each entry gives its shape first and then its maps by program. Empty slots are skipped, so a
  // map present in only one of two compositors makes the lists differ in length, and comparing
  // them fails.
  std::vector<std::vector<float>> out;
  for (const auto& [key, e] : c.fx) {
    out.push_back(read_map_tex(g.queue, e.shape_tex));
    for (const auto& prog : e.progs)
      for (const auto& t : prog)
        if (t) out.push_back(read_map_tex(g.queue, *t));
  }
  return out;
}

// Follows one compositor through four steps: a full draw, an unchanged document, an edited pixel
// and a changed setting. The expected texel count is worked out here from the stages' reaches, so
// redrawing too much fails the count and redrawing too little also fails the comparison with a
// fresh compositor.
TEST(EffectMaps, AnEditRedrawsOnlyItsTileGrownByTheReaches) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Document d = Document::create("fx", 700, 400, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("shape", d, Rect{100, 60, 600, 340}, 9, 0.5f));
  effects::Shadow shadow;
  shadow.common = enabled_common();
  shadow.angle = 30.0f;
  shadow.distance = 5.0f;
  shadow.size = 6.0f;
  Effects fx;
  fx.items.push_back(effects::DropShadow(shadow));
  d.layers[0].effects = fx;
  MapRig rig(g);
  auto first = rig.run(d);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(first->fx_shapes, 1u);
  EXPECT_EQ(first->fx_programs, 1u);
  ASSERT_EQ(rig.c->fx.size(), 1u);
  // Copied by value, since later runs may update the entry. The expected counts of all later steps
  // are based on this rectangle.
  const Rect region = rig.c->fx.begin()->second.region;
  // Unchanged: nothing is computed or drawn.
  auto again = rig.run(d);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->fx_shapes, 0u);
  EXPECT_EQ(again->fx_programs, 0u);
  EXPECT_EQ(again->fx_texels, 0u);
  // One pixel of tile (1, 1) edited: the shape over that tile, each stage over the tile
  // grown by what the stages after it read.
  Document edited = d;
  edited.layers[0].content.get<Surface>().write_pixel(300, 300, std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.2f});
  auto after = rig.run(edited);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->fx_shapes, 1u);
  EXPECT_EQ(after->fx_programs, 1u);
  // Rebuilds the program the compositor should have used, with the document's own light and the
  // layer's left and top edges. Different inputs could give other reaches and so another expected
  // count.
  const MapProgram prog = program_with(fx.items[0], false, d.patterns, d.global_light.angle, d.global_light.altitude,
                                       100.0, 60.0);
  const std::vector<std::int32_t> reach = MapProgram::stage_reach(prog.stages, [](FieldKind) { return 0; });
  // Pixel (300, 300) lies in tile (1, 1), which covers 256 to 511 in both directions. The damage
  // is the whole tile and not the pixel, cut to the region the maps cover.
  const Rect damage = Rect::intersect(Rect{256, 256, 512, 512}, region);
  const auto grow = [&](const Rect& r, std::int32_t by) {
    return Rect::intersect(Rect{r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}, region);
  };
  // Holds the rectangle each stage has to redraw. A stage that is neither an output nor read by
  // another keeps an empty one and adds nothing to the count.
  std::vector<Rect> rects(prog.stages.size());
  // Goes backwards because a stage's rectangle depends on the stages that read it. With reaches 4,
  // 5, 5 and 0, the output is redrawn over the damage grown by 14, the second blur also by 14, the
  // first by 19 and the shift by 24, each cut to the region.
  for (std::size_t i = prog.stages.size(); i-- > 0;) {
    if (prog.stages[i].out) rects[i] = grow(damage, reach[i]);
    for (const auto& in : {prog.stages[i].a, prog.stages[i].b, prog.stages[i].c})
      if (in && in->kind == MapInput::Kind::StageOut) rects[in->index] = grow(rects[i], prog.stages[i].reach);
  }
  std::uint64_t texels = 0;
  for (const Rect& r : rects) texels += static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height());
  EXPECT_EQ(after->fx_texels, texels);
  // Without this check the exact count could be met by a damage area that had grown to the whole
  // region, and nothing would have been saved.
  EXPECT_LT(texels, static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height()) * prog.stages.size());
  // The maps redrawn in part equal the maps of a compositor that drew them whole.
  MapRig fresh(g);
  ASSERT_TRUE(fresh.run(edited).has_value());
  // The maps are compared exactly, with no tolerance, since both compositors run the same stages
  // on the same input. Comparing inside EXPECT_TRUE keeps a failure from printing every texel.
  EXPECT_TRUE(all_maps(g, *rig.c) == all_maps(g, *fresh.c)) << "incremental maps differ from whole ones";
  // A setting of the effect changed (its angle: the reach stays): the shape stays, the
  // program is drawn whole.
  Document moved_light = edited;
  Effects fx2 = fx;
  std::get<effects::DropShadow>(fx2.items[0].value).angle = 70.0f;
  moved_light.layers[0].effects = fx2;
  auto changed = rig.run(moved_light);
  ASSERT_TRUE(changed.has_value());
  // The layer's pixels are unchanged, so its shape is reused. The program's key depends on the
  // angle, so every stage is drawn over the full region, which is the product expected below.
  EXPECT_EQ(changed->fx_shapes, 0u);
  EXPECT_EQ(changed->fx_programs, 1u);
  const MapProgram prog2 = program_with(fx2.items[0], false, d.patterns, d.global_light.angle, d.global_light.altitude,
                                        100.0, 60.0);
  EXPECT_EQ(changed->fx_texels,
            static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height()) * prog2.stages.size());
  EXPECT_FALSE(rig.health->fault().has_value());
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error";
}

// A group's entry is keyed by its group key and keeps a copy of the group, whose tiles
// the key names; an edit inside the group rebuilds the entry, an unchanged group draws
// nothing.
TEST(EffectMaps, AGroupsEntryFollowsItsChildrenAndKeepsTheirTiles) {
  // A group has no tiles of its own, so what it draws has to be recognised through its children.
  // The test checks the fingerprint after a first draw, after an unchanged run and after an edit
  // to the second child.
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Document d = Document::create("fx", 96, 80, ColorMode::Rgb, SampleType::U8);
  LayerList kids;
  kids.push_back(pixel_layer("a", d, Rect{10, 10, 40, 40}, 4, 0.5f));
  kids.push_back(pixel_layer("b", d, Rect{30, 30, 70, 60}, 5, 0.5f));
  Layer group = group_layer("G", std::move(kids), BlendMode::Normal);
  effects::Shadow shadow;
  shadow.common = enabled_common();
  shadow.distance = 3.0f;
  shadow.size = 4.0f;
  Effects fx;
  fx.items.push_back(effects::DropShadow(shadow));
  group.effects = fx;
  d.layers.push_back(std::move(group));
  MapRig rig(g);
  auto first = rig.run(d);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(first->fx_shapes, 1u);
  EXPECT_EQ(first->fx_programs, 1u);
  ASSERT_EQ(rig.c->fx.size(), 1u);
  // This reference is used only until the next edit is rendered. The checks after that look the
  // entry up again, because a rebuild may replace it.
  const FxCacheEntry& e = rig.c->fx.begin()->second;
  EXPECT_EQ(e.fingerprint, group_key::of(d, d.layers[0]));
  ASSERT_TRUE(e.layer != nullptr);
  const auto& kept = e.layer->content.get<LayerContent::Group>().children[0].content.get<Surface>().tiles;
  const auto& now = d.layers[0].content.get<LayerContent::Group>().children[0].content.get<Surface>().tiles;
  ASSERT_EQ(kept.size(), now.size());
  // As long as the entry holds a tile, its address cannot be given to a new one. Without the copy,
  // a later tile at a reused address could produce the old fingerprint with other pixels behind
  // it.
  EXPECT_EQ(kept.begin()->second.identity(), now.begin()->second.identity()) << "the copy shares the tiles";
  auto again = rig.run(d);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->fx_shapes, 0u);
  EXPECT_EQ(again->fx_programs, 0u);
  Document edited = d;
  // The edit goes into child 1, while the tiles compared above belong to child 0, so a fingerprint
  // that looked only at the first child would fail. The original d keeps its own tile, and its key
  // can still be computed for the comparison below.
  edited.layers[0].content.get<LayerContent::Group>().children[1].content.get<Surface>().write_pixel(
      60, 50, std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f});
  auto after = rig.run(edited);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->fx_shapes, 1u);
  EXPECT_EQ(after->fx_programs, 1u);
  EXPECT_EQ(rig.c->fx.begin()->second.fingerprint, group_key::of(edited, edited.layers[0]));
  EXPECT_NE(rig.c->fx.begin()->second.fingerprint, group_key::of(d, d.layers[0]));
  EXPECT_FALSE(rig.health->fault().has_value());
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error";
}

// A bevel's texture enters its program key by the pattern's tile addresses; the entry
// keeps the pattern those addresses belong to while it holds the key, so a new pattern
// can never come back under the old key.
TEST(EffectMaps, AProgramsEntryKeepsThePatternTilesItsKeyNames) {
  // Checks the lifetime of the pattern tiles across three moments: after the first draw, after the
  // pattern is repainted but not yet drawn, and after the next draw.
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  effects::Bevel bevel;
  bevel.enabled = true;
  bevel.size = 4.0f;
  bevel.highlight = enabled_common();
  bevel.shadow = enabled_common();
  bevel.texture = effects::BevelTexture{};
  bevel.texture->name = "dots";
  Document d = one_effect_layer(effects::BevelEmboss(bevel));
  d.patterns.push_back(pattern::Pattern::create(
      "dots", noise_surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, Rect{0, 0, 5, 4}, 77, 0.2f), 5, 4));
  MapRig rig(g);
  // The old tile is remembered as a plain number, which does not keep it alive. A counted
  // reference held by the test would hide an entry that had let go of its tiles.
  std::uintptr_t old_tile = 0;
  std::uint64_t old_key = 0;
  {
    // This copy is rendered and then destroyed at the end of the block. Once d is repainted as
    // well, no document in the test holds the old tile, and the entry has to keep it by itself.
    const Document first = d;
    ASSERT_TRUE(rig.run(first).has_value());
    const FxCacheEntry& e = rig.c->fx.begin()->second;
    // The outer list has one item per program and the inner one an item per pattern that program
    // reads: here one bevel with one texture. The indices used below depend on both counts.
    ASSERT_EQ(e.prog_patterns.size(), 1u);
    ASSERT_EQ(e.prog_patterns[0].size(), 1u);
    const auto& kept = e.prog_patterns[0][0].surface.tiles;
    ASSERT_FALSE(kept.empty());
    old_tile = kept.begin()->second.identity();
    EXPECT_EQ(old_tile, first.patterns[0].surface.tiles.begin()->second.identity());
    old_key = e.prog_keys[0];
  }
  // The document with a repainted pattern replaces the old one; the entry still holds the
  // old tiles until its program is drawn again, and then the new ones.
  d.patterns[0].surface.fill_rect(Rect{0, 0, 5, 4}, std::vector<float>{0.9f, 0.1f, 0.1f, 1.0f});
  // Repainting the document must not reach the entry's copy. If the tile changed in place, the old
  // address would stand for new pixels and the key would no longer reveal the edit.
  EXPECT_EQ(rig.c->fx.begin()->second.prog_patterns[0][0].surface.tiles.begin()->second.identity(), old_tile);
  auto again = rig.run(d);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->fx_programs, 1u) << "the new pattern's tiles give a new key";
  // Looked up again after the run, because the entry may have been rebuilt. Its key and its kept
  // pattern have to change together; a new key beside the old tiles would leave the new addresses
  // unprotected.
  const FxCacheEntry& e = rig.c->fx.begin()->second;
  EXPECT_NE(e.prog_keys[0], old_key);
  EXPECT_EQ(e.prog_patterns[0][0].surface.tiles.begin()->second.identity(),
            d.patterns[0].surface.tiles.begin()->second.identity());
  EXPECT_FALSE(rig.health->fault().has_value());
}

// A layer wider than one texture has its maps per page, each over the page grown by the
// apron; an edit redraws the pages whose grown rectangle meets the edited tile, and the
// composite equals the CPU compositor's.
TEST(EffectMaps, ABigLayerHasItsMapsPerPageAndAnEditRedrawsThePagesItReaches) {
  // The limit of 256 makes the wide layer exceed one texture. The composite is compared over the
  // full canvas, so a seam between pages would show, and the second run then counts how many pages
  // an edit redraws.
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Document d = Document::create("fx", 700, 300, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("base", d, Rect{0, 0, 700, 300}, 3, 1.0f));
  d.layers.push_back(pixel_layer("wide", d, Rect{20, 30, 680, 270}, 9, 0.6f));
  effects::Shadow shadow;
  shadow.common = enabled_common();
  shadow.angle = 45.0f;
  shadow.distance = 4.0f;
  shadow.size = 5.0f;
  Effects fx;
  fx.items.push_back(effects::DropShadow(shadow));
  d.layers[1].effects = fx;
  MapRig rig(g, 256);
  auto first = composite_on_gpu(rig, d);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  std::size_t pages = 0;
  for (const auto& [key, e] : rig.c->fx) {
    // The second half of the key names the page and is empty for an entry that covers a whole
    // layer. The base layer has no effects, so every entry found here belongs to the wide layer.
    EXPECT_TRUE(key.second.has_value()) << "a big layer has no whole entry";
    if (key.second) ++pages;
  }
  EXPECT_EQ(pages, 6u) << "three pages across, two down";
  const auto cpu = flatten(std::make_shared<const Document>(d));
  ASSERT_TRUE(cpu.has_value());
  std::string where;
  for (std::size_t i = 0; i < first->pixels.size() && where.empty(); ++i)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(first->pixels[i][c] - cpu->pixels[i][c]) <= 1e-3f * std::max(1.0f, std::fabs(cpu->pixels[i][c]))))
        where = std::to_string(i % d.width) + "," + std::to_string(i / d.width) + " channel " + std::to_string(c);
  EXPECT_EQ(where, "");
  // An edit in tile (2, 0): the pages whose grown rectangles meet it redraw their program.
  Document edited = d;
  // Column 600 lies in the tile that starts at 512 and row 100 in the one that starts at 0, which
  // gives the rectangle from (512, 0) to (768, 256) used for counting.
  edited.layers[1].content.get<Surface>().write_pixel(600, 100, std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f});
  // Counted before the second run, from the regions the pages already have. These include the
  // apron, so a page that reads the edited tile only through its apron counts as well; leaving it
  // out would mean a stale strip along the seam.
  std::size_t reached = 0;
  for (const auto& [key, e] : rig.c->fx)
    if (!Rect::intersect(e.region, Rect{512, 0, 768, 256}).is_empty()) ++reached;
  auto after = rig.run(edited);
  ASSERT_TRUE(after.has_value());
  // The layer has a single effect, so each page that is reached draws one program and the two
  // counts can be compared directly.
  EXPECT_EQ(after->fx_programs, reached);
  // Makes sure the edit leaves at least one page alone. If every page were reached, the equality
  // above would also hold for a compositor that redraws everything.
  EXPECT_LT(reached, pages);
  EXPECT_EQ(rig.health->uncaptured(), 0u) << "no GL debug error";
}

}  // namespace
}  // namespace brevanto
