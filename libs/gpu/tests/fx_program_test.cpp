// Effect-map programs: the stage list per effect, the reaches, the program key against
// Python's SipHash-1-3 and the banded shape coverage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/siphash.hpp"
#include "base/testing/run_tool.hpp"
#include "compose/core/buffer.hpp"
#include "compose/effects/inout_distance.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "gpu/compositor/fx_program.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;

// Keeps only the kernels, in stage order, so that a table row can state a whole program as one
// short list. Tests that need offsets, reaches or lookup tables read p.stages themselves.
std::vector<Kernel> kernels_of(const MapProgram& p) {
  std::vector<Kernel> k;
  for (const Stage& s : p.stages) k.push_back(s.kernel);
  return k;
}

// The 120 and 30 take the places of the document's global light angle and altitude. The last two
// arguments are zero here; the render test passes its layer's left and top edges, 100 and 60, in
// the same places. Without patterns a bevel's texture finds nothing to read, and its pass is left
// out.
MapProgram build(const effects::Effect& e, std::span<const pattern::Pattern> patterns = {}) {
  return program_with(e, false, patterns, 120.0f, 30.0f, 0.0, 0.0);
}

// Settings other than these three keep their defaults. The three decide the passes: distance
// brings in MShift, spread brings in MDilate with its field, and the size that spread leaves over
// brings in the blur pair.
effects::Shadow shadow(float distance, float spread, float size) {
  effects::Shadow s;
  s.distance = distance;
  s.spread = spread;
  s.size = size;
  return s;
}

// The rows sit at settings where a pass appears or falls away, such as distance 0, spread 1 and
// stroke size 0. The kernel list is compared in order, because later stages read the outputs of
// earlier ones by index.
TEST(EffectPrograms, StageListsPerEffect) {
  using K = Kernel;
  // The field and output counts stand apart from the stage list, since neither can be derived from
  // its length. A centre stroke of size 0 has no stages, for instance, and still has two outputs.
  struct Case {
    const char* name;
    effects::Effect effect;
    std::vector<K> stages;
    std::size_t fields;
    std::uint64_t outputs;
  };
  effects::Glow precise;
  precise.technique = effects::GlowTechnique::Precise;
  precise.size = 6;
  effects::Glow softer;
  softer.size = 6;
  softer.spread = 0.5f;
  effects::StrokeFx center;
  center.position = effects::StrokePosition::Center;
  center.size = 4;
  effects::StrokeFx center0 = center;
  // Size 0 removes both MStroke stages and both fields, but the two outputs remain. The program
  // therefore still needs a nonzero key, unlike the colour overlay, which has no outputs at all.
  center0.size = 0;
  effects::Satin satin;
  satin.distance = 5;
  satin.size = 4;
  effects::Bevel smooth;
  smooth.size = 5;
  effects::Bevel chisel = smooth;
  chisel.technique = effects::BevelTechnique::ChiselSoft;
  // A contour that is set adds an MFinish even when it is linear, and soften adds a further blur
  // pair after it. Leaving the contour unset would move the later stages up and break the index 3
  // used below.
  chisel.contour = effects::BevelContour{};
  chisel.soften = 2;
  // In these rows a blur takes two consecutive MBlur stages. Spread 0 gives the blur alone, 0.5
  // gives a dilation followed by the blur, and 1 gives the dilation alone. With both an offset and
  // a spread there are two shifts, one for the shape and one for the field.
  const std::vector<Case> cases{
      {"colour overlay", effects::ColorOverlay{}, {}, 0, 0},
      {"drop shadow at distance 0", effects::DropShadow(shadow(0, 0, 4)), {K::MBlur, K::MBlur, K::MFinish}, 0, 1},
      {"inner shadow always shifts", effects::InnerShadow(shadow(0, 0, 4)), {K::MShift, K::MBlur, K::MBlur, K::MFinish}, 0, 1},
      {"spread 1 leaves no blur", effects::DropShadow(shadow(0, 1, 4)), {K::MDilate, K::MFinish}, 1, 1},
      {"offset and spread shift shape and field",
       effects::DropShadow(shadow(5, 0.5f, 4)),
       {K::MShift, K::MShift, K::MDilate, K::MBlur, K::MBlur, K::MFinish}, 1, 1},
      {"precise outer glow", effects::OuterGlow(precise), {K::MGlow, K::MFinish}, 1, 1},
      {"softer inner glow", effects::InnerGlow(softer), {K::MShift, K::MDilate, K::MBlur, K::MBlur, K::MFinish}, 1, 1},
      {"centre stroke", effects::Stroke(center), {K::MStroke, K::MStroke}, 2, 2},
      {"centre stroke of size 0", effects::Stroke(center0), {}, 0, 2},
      {"satin", satin, {K::MShift, K::MBlur, K::MBlur, K::MShift, K::MBlur, K::MBlur, K::MFinish}, 0, 1},
      {"smooth bevel", effects::BevelEmboss(smooth), {K::MBlur, K::MBlur, K::MBevelShade, K::MBevelShade}, 0, 2},
      {"soft chisel with a linear contour and soften",
       effects::BevelEmboss(chisel),
       {K::MBevelH, K::MBlur, K::MBlur, K::MFinish, K::MBlur, K::MBlur, K::MBevelShade, K::MBevelShade}, 2, 2},
  };
  for (const Case& c : cases) {
    const MapProgram p = build(c.effect);
    EXPECT_EQ(kernels_of(p), c.stages) << c.name;
    EXPECT_EQ(p.fields.size(), c.fields) << c.name;
    EXPECT_EQ(p.outputs, c.outputs) << c.name;
    // The zero key is kept for programs without outputs. The test compares it with the outputs and
    // not with the stages, because the stroke of size 0 has an empty stage list and yet a real
    // key.
    EXPECT_EQ(p.key == 0, c.outputs == 0) << c.name;
    // A real key has its lowest bit set, so a hash that happened to be 0 becomes 1 and cannot be
    // taken for the key of an empty program.
    if (p.key != 0) EXPECT_EQ(p.key & 1u, 1u) << c.name;
  }
  // The linear bevel contour uses the identity table.
  const MapProgram p = build(effects::BevelEmboss(chisel));
  // Index 3 is the MFinish in the soft chisel's list above. The assertion ends the test if that
  // stage has no table, since the next two lines dereference it.
  ASSERT_TRUE(p.stages[3].lut);
  EXPECT_EQ((*p.stages[3].lut)[4095], 1.0f);
  EXPECT_EQ((*p.stages[3].lut)[0], 0.0f);
}

// Covers how reaches add up along a chain: a stage's total is its own reach on top of what its
// input already needs. The redraw of an edited tile relies on these totals, so one that is too
// small would leave stale texels around the edit.
TEST(EffectPrograms, StageReach) {
  // A blur of radius 5 over a shift of (3, −4): 4, 9 and 14.
  effects::Shadow s = shadow(5, 0, 11);
  // The cosine of this angle is -0.6 and the sine -0.8, so a distance of 5 gives -3 and -4. The
  // expected offset of (3, -4) shows that x is negated while y keeps the sign of the sine.
  s.angle = static_cast<float>(std::atan2(-0.8, -0.6) * 180.0 / M_PI);
  const MapProgram p = build(effects::DropShadow(s));
  ASSERT_EQ(kernels_of(p), (std::vector<Kernel>{Kernel::MShift, Kernel::MBlur, Kernel::MBlur, Kernel::MFinish}));
  EXPECT_EQ(p.stages[0].p0[0], 3.0f);
  EXPECT_EQ(p.stages[0].p0[1], -4.0f);
  // The CPU compositor's tent kernel is a box convolved with itself, radius 2t.
  const std::int32_t radius = p.stages[1].reach;
  // The shift counts with its larger component, 4 out of (3, -4). Each blur pass adds its radius
  // once and MFinish adds nothing, so the last two totals are equal. This program has no field, so
  // the callback's value does not matter.
  const auto r = MapProgram::stage_reach(p.stages, [](FieldKind) { return 0; });
  EXPECT_EQ(r, (std::vector<std::int32_t>{4, 4 + radius, 4 + 2 * radius, 4 + 2 * radius}));
  // A blur of radius 5 over a shift of (3, −4) gives 4, 9 and 14.
  std::vector<Stage> stages(3);
  // These stages are filled in by hand, so the sums are checked with a known radius of 5 and do
  // not depend on the radius the builder chooses for a size.
  stages[0].kernel = Kernel::MShift;
  stages[0].a = MapInput::shape();
  stages[0].reach = 4;
  for (std::size_t i = 1; i < 3; ++i) {
    stages[i].kernel = Kernel::MBlur;
    stages[i].a = MapInput::stage(i - 1);
    stages[i].reach = 5;
  }
  EXPECT_EQ(MapProgram::stage_reach(stages, [](FieldKind) { return 0; }), (std::vector<std::int32_t>{4, 9, 14}));
  // Fields add their built reach plus 3 (plus 9 for the chisel kinds).
  effects::Bevel chisel;
  chisel.technique = effects::BevelTechnique::ChiselHard;
  chisel.size = 5;
  const MapProgram b = build(effects::BevelEmboss(chisel));
  // The callback supplies 7 as the built reach of the field. The result is 7 + 9 = 16, so the 9 of
  // the chisel kinds takes the place of the 3; adding both would give 19.
  EXPECT_EQ(MapProgram::stage_reach(b.stages, [](FieldKind) { return 7; })[0], 16);
}

// Infinity times a zero cosine is NaN, and converting a non-finite float to an integer is
// undefined in C++, so the builder has to bound the values before it derives offsets and reaches
// from them.
TEST(EffectPrograms, NonFiniteSettingsGiveBoundedOffsetsAndSaturatedReaches) {
  // 1e39 reads as infinity: the offsets stay finite and the reaches saturate.
  const MapProgram p = build(effects::DropShadow(shadow(INFINITY, 0.5f, INFINITY)));
  for (const Stage& s : p.stages)
    if (s.kernel == Kernel::MShift) {
      EXPECT_TRUE(std::isfinite(s.p0[0]) && std::isfinite(s.p0[1]));
      EXPECT_GE(s.reach, 0);
    }
  // A field reach of INT32_MAX leaves no room for the extra 3, so a plain signed addition would
  // overflow. A negative total is the visible sign of such a wrap, hence the check against zero.
  for (std::int32_t v : MapProgram::stage_reach(p.stages, [](FieldKind) { return INT32_MAX; })) EXPECT_GE(v, 0);
}

pattern::Pattern tex_pattern(float grey) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.fill_rect(Rect{0, 0, 8, 8}, std::vector<float>{grey, grey, grey, 1.0f});
  return pattern::Pattern::create("Grain", s, 8, 8);
}

// The key has to be repeatable for equal input, change with the pattern's pixels, and equal an
// independent SipHash of the same bytes. A key that missed the pixels would let maps drawn from an
// old texture be used again.
TEST(EffectPrograms, KeysFollowContentAndMatchPython) {
  const pattern::Pattern pat = tex_pattern(0.5f);
  effects::Bevel b;
  b.size = 4;
  b.texture = effects::BevelTexture{};
  b.texture->name = pat.name;
  b.texture->id = pat.id;
  const std::vector<pattern::Pattern> patterns{pat};
  const MapProgram one = build(effects::BevelEmboss(b), patterns);
  const MapProgram two = build(effects::BevelEmboss(b), patterns);
  ASSERT_EQ(kernels_of(one).size(), 5u) << "blur, blur, texture, two shades";
  EXPECT_EQ(one.key, two.key);
  // A missing pattern builds without the texture pass.
  EXPECT_EQ(kernels_of(build(effects::BevelEmboss(b))).size(), 4u);
  // A new tile in the pattern changes the key.
  pattern::Pattern changed = pat;
  changed.surface.fill_rect(Rect{0, 0, 8, 8}, std::vector<float>{0.25f, 0.25f, 0.25f, 1.0f});
  // The changed pattern is a copy, so its name and id still match the bevel's texture. Only the
  // tiles differ, which shows that the key follows the content and not just the reference.
  EXPECT_NE(build(effects::BevelEmboss(b), std::vector<pattern::Pattern>{changed}).key, one.key);

  // Python's hash of the key bytes (SipHash-1-3, zero keys with PYTHONHASHSEED=0).
  const std::vector<std::uint8_t> bytes = key_bytes(one);
  std::string hex;
  char buf[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", v);
    hex += buf;
  }
  // Python's hash is signed, so the mask turns it into the unsigned 64-bit value that stoull can
  // read. A fixed hash seed of 0 switches off the random keys; with them the result would differ
  // from run to run.
  const testing::ToolRun py = testing::run_tool(
      {"/usr/bin/python3", "-c", "import sys; print(hash(bytes.fromhex(sys.argv[1])) & 0xffffffffffffffff)", hex},
      {.errors = testing::ToolErrors::WithOutput, .env = std::vector<std::string>{"PYTHONHASHSEED=0"}});
  ASSERT_EQ(py.status, 0) << py.out;
  const std::uint64_t python = std::stoull(py.out);
  // The lowest bit is set on both sides before comparing. That also covers Python's habit of
  // returning -2 where a hash would be -1, because -2 with its lowest bit set is -1 again.
  EXPECT_EQ(python | 1u, one.key);
  // Hashing the same bytes locally tells two failures apart. If only the Python comparison fails,
  // the SipHash code differs from Python's; if both fail, key_bytes does not give the bytes behind
  // the key.
  EXPECT_EQ(siphash::hash13(bytes) | 1u, one.key);
}

TEST(EffectPrograms, ShapeCoverageInBandsAndCrops) {
  Document d = Document::create("s", 40, 300, ColorMode::Rgb, SampleType::U8);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.fill_rect(Rect{5, 10, 30, 290}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(Layer::create("L", LayerContent(std::move(s))));
  std::vector<Rect> bands;
  const Rect region{0, 0, 40, 300};
  // The callback receives each band's rectangle. The 300 rows split into 128 + 128 + 44, while the
  // returned coverage is one row-major map of the whole region, indexed as y * 40 + x.
  const std::vector<float> cov = shape(d, d.layers[0], region, [&](const Rect& r) { bands.push_back(r); });
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].height(), 128);
  EXPECT_EQ(bands[1].height(), 128);
  EXPECT_EQ(bands[2].height(), 44);
  ASSERT_EQ(cov.size(), 40u * 300u);
  EXPECT_EQ(cov[0], 0.0f);
  // Column 10 of row 150 lies in the filled rows 10 to 289 and in the second band, and row 295
  // lies below the fill in the third. A band written at the wrong offset would upset one of these.
  EXPECT_EQ(cov[150 * 40 + 10], 1.0f);
  EXPECT_EQ(cov[295 * 40 + 10], 0.0f);
  EXPECT_TRUE(shape(d, d.layers[0], Rect{0, 0, 0, 5}).empty());
  // A crop of the same map.
  const std::vector<float> c = crop(cov, region, Rect{4, 9, 6, 11});
  EXPECT_EQ(c, (std::vector<float>{0, 0, 0, 1}));
  // A rectangle without width gives an empty vector. In the crop just above, the four texels are
  // (4, 9), (5, 9), (4, 10) and (5, 10), and only the last is inside the fill that starts at (5,
  // 10).
  EXPECT_TRUE(crop(cov, region, Rect{3, 3, 3, 9}).empty());
}

// Distance fields computed in bands, each grown by the field's margin, equal the CPU
// compositor's field of the whole region, for every banded kind and for bands of 128 rows
// and of the margin.
TEST(EffectPrograms, BandedDistanceFieldsEqualTheWholeField) {
  // A soft-edged blob with a hole, 300 rows high: three bands of 128, 128 and 44.
  const Rect avail{0, 0, 90, 300};
  std::vector<float> shape_map(static_cast<std::size_t>(avail.width()) * avail.height(), 0.0f);
  for (std::int32_t y = 0; y < avail.y1; ++y)
    for (std::int32_t x = 0; x < avail.x1; ++x) {
      // Dividing the vertical distance by 3 stretches the blob to about 30 texels either side
      // across and 90 down, so it covers rows 60 to 240 and crosses the band edge at row 128. The
      // hole around row 140 lies close enough to that edge to affect distances on both sides.
      const float d = std::hypot(static_cast<float>(x) - 45.0f, (static_cast<float>(y) - 150.0f) / 3.0f);
      float v = std::clamp(30.0f - d, 0.0f, 1.0f);
      if (std::hypot(static_cast<float>(x) - 50.0f, static_cast<float>(y) - 140.0f) < 6.0f) v = 0.0f;
      shape_map[static_cast<std::size_t>(y) * avail.width() + x] = v;
    }
  // In each row the margin is the reach plus 4, and a band is as high as the larger of 128 and the
  // margin. A margin of 204 splits 300 rows into 204 + 96, and the region of 220 rows splits into
  // 128 + 92.
  struct Row {
    FieldKind kind;
    std::int32_t reach;
    std::int32_t margin;
    Rect region;
    std::size_t bands;
  };
  const Row rows[] = {
      {4, 10, 14, avail, 3},
      {5, 10, 14, avail, 3},
      {6, 6, 10, avail, 3},
      {7, 10, 14, avail, 3},
      {4, 200, 204, avail, 2},          // bands of the margin
      {6, 20, 24, Rect{10, 40, 80, 260}, 2},  // a region inside the map
  };
  for (const Row& r : rows) {
    // The call below takes the margin before the reach, the reverse of the order in Row. Swapping
    // the two would still compile, as both are plain integers.
    std::vector<Rect> seen;
    const std::vector<float> banded =
        field_banded(r.kind, r.margin, r.reach, shape_map, avail, r.region, [&](const Rect& b) { seen.push_back(b); });
    EXPECT_EQ(seen.size(), r.bands) << "kind " << int(r.kind);
    for (const Rect& b : seen) EXPECT_LE(b.height(), std::max(r.margin, 128));
    const std::vector<float> whole_in = crop(shape_map, avail, avail);
    const std::vector<float> whole = effects::distance_field(
        r.kind, FloatVector(whole_in.begin(), whole_in.end()), static_cast<std::size_t>(avail.width()),
        static_cast<std::size_t>(avail.height()), static_cast<float>(r.reach));
    const std::vector<float> want = crop(whole, avail, r.region);
    ASSERT_EQ(banded.size(), want.size());
    // Two values may differ only if both lie beyond the reach, since a band grown by its margin
    // cannot see sources farther away. A NaN in the banded field fails both comparisons and so
    // counts as a difference.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      if (!(banded[i] == want[i]) && !(std::min(banded[i], want[i]) > static_cast<float>(r.reach))) ++differ;
    EXPECT_EQ(differ, 0u) << "kind " << int(r.kind) << ": values within the reach differ";
  }
  EXPECT_TRUE(field_banded(4, 4, 1, shape_map, avail, Rect{5, 5, 5, 9}).empty());
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

using namespace gpu::compositor;

// A group of a pixel layer with a mask, an adjustment, a nested group and a pattern fill.
Document group_doc() {
  // The order of the children is fixed: px is 0, adj 1, nested 2 and fill 3. The edits in the key
  // test address them by these indices through child(), so a new layer belongs at the end.
  Document d = Document::create("g", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer px = Layer::create("px", LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true})));
  px.content.get<Surface>().fill_rect(Rect{0, 0, 20, 20}, std::vector<float>{0.5f, 0.2f, 0.1f, 1.0f});
  LayerMask m;
  m.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  m.surface.fill_rect(Rect{0, 0, 10, 10}, std::vector<float>{0.5f});
  px.mask = m;
  Layer adj = Layer::create("adj", LayerContent(adjust::Adjustment(adjust::Invert{})));
  LayerContent::Group inner;
  inner.children.push_back(Layer::create("deep", LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}))));
  Layer nested = Layer::create("nested", LayerContent(std::move(inner)));
  Fill::Pattern pf;
  pf.name = "p";
  Layer fill = Layer::create("fill", LayerContent(Fill(pf)));
  LayerContent::Group g;
  g.children = {px, adj, nested, fill};
  Layer group = Layer::create("G", LayerContent(std::move(g)));
  Effects fx;
  effects::Shadow s;
  s.common.enabled = true;
  s.size = 3.0f;
  fx.items.push_back(effects::DropShadow(s));
  group.effects = fx;
  d.layers.push_back(std::move(group));
  return d;
}

// Returns a reference into d, so an edit through it changes that document directly. It expects
// layer 0 to be a group with more than i children.
Layer& child(Document& d, std::size_t i) { return d.layers[0].content.get<LayerContent::Group>().children[i]; }

// The rows marked true alter what the children or the group's masks contribute to its coverage.
// The rows marked false alter a name, or how the finished group is blended and decorated, and must
// leave the key alone so that its cached shape stays usable.
TEST(EffectPrograms, TheGroupKeyFollowsWhatTheGroupsChildrenDraw) {
  const Document base = group_doc();
  const std::uint64_t key = group_key::of(base, base.layers[0]);
  EXPECT_EQ(group_key::of(base, base.layers[0]), key) << "deterministic";
  const Document copy = base;
  EXPECT_EQ(group_key::of(copy, copy.layers[0]), key) << "a copy shares the tiles";
  struct Row {
    const char* name;
    std::function<void(Document&)> edit;
    bool changes;
  };
  const std::vector<Row> rows{
      {"global angle", [](Document& d) { d.global_light.angle += 1.0f; }, true},
      {"global altitude", [](Document& d) { d.global_light.altitude += 1.0f; }, true},
      {"child visibility", [](Document& d) { child(d, 0).visible = false; }, true},
      {"child clipping", [](Document& d) { child(d, 1).clipped = true; }, true},
      {"child opacity", [](Document& d) { child(d, 0).opacity = 0.5f; }, true},
      {"child fill", [](Document& d) { child(d, 0).fill_opacity = 0.5f; }, true},
      {"child blend mode", [](Document& d) { child(d, 0).blend = BlendMode::Multiply; }, true},
      {"a rewritten tile", [](Document& d) { child(d, 0).content.get<Surface>().write_pixel(3, 3, std::array<float, 4>{1, 1, 1, 1}); }, true},
      {"child mask off", [](Document& d) { child(d, 0).mask->enabled = false; }, true},
      {"child mask density", [](Document& d) { child(d, 0).mask->density = 0.5f; }, true},
      {"child mask pixels", [](Document& d) { child(d, 0).mask->surface.write_pixel(1, 1, std::array<float, 1>{1.0f}); }, true},
      {"child vector mask", [](Document& d) { child(d, 0).vector_mask = VectorMask{}; }, true},
      {"child effects", [](Document& d) { child(d, 0).effects = d.layers[0].effects; }, true},
      {"adjustment settings", [](Document& d) { child(d, 1).content = LayerContent(adjust::Adjustment(adjust::Posterize{4})); }, true},
      {"fill settings", [](Document& d) { std::get<Fill::Pattern>(child(d, 3).content.get<LayerContent::Fill>().value).scale = 2.0f; }, true},
      {"a nested child's tile", [](Document& d) { child(d, 2).content.get<LayerContent::Group>().children[0].content.get<Surface>().write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1}); }, true},
      {"a nested artboard", [](Document& d) { comps::Artboard a; a.rect = Rect{0, 0, 10, 10}; child(d, 2).content.get<LayerContent::Group>().artboard = a; }, true},
      {"child order", [](Document& d) { auto& c = d.layers[0].content.get<LayerContent::Group>().children; std::swap(c[0], c[1]); }, true},
      {"the group's mask", [](Document& d) { LayerMask m; m.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}); d.layers[0].mask = m; }, true},
      {"the group's vector mask", [](Document& d) { d.layers[0].vector_mask = VectorMask{}; }, true},
      {"child name", [](Document& d) { child(d, 0).name = "renamed"; }, false},
      {"the group's opacity", [](Document& d) { d.layers[0].opacity = 0.3f; }, false},
      {"the group's blend mode", [](Document& d) { d.layers[0].blend = BlendMode::Screen; }, false},
      {"the group's effects", [](Document& d) { d.layers[0].effects->items.clear(); }, false},
  };
  // Each row edits its own copy of the base, so changes do not add up, and the tiles of the base
  // keep their identity for the comparison with key.
  for (const Row& r : rows) {
    Document d = base;
    r.edit(d);
    EXPECT_EQ(group_key::of(d, d.layers[0]) != key, r.changes) << r.name;
  }
}

TEST(EffectPrograms, SurfaceFingerprintsHashFormatDefaultAndTilesInOrder) {
  // The oracle: SipHash-1-3 of the bytes fed in, built here by hand.
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  // With tiles of 256 pixels, x = 300 falls in tile (1, 0) and y = 260 in tile (0, 1). They are
  // painted in the opposite order to the one expected in the hash, so an order of insertion would
  // be noticed.
  s.fill_rect(Rect{300, 0, 310, 4}, std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f});
  s.fill_rect(Rect{0, 260, 4, 270}, std::vector<float>{0.4f, 0.2f, 0.3f, 1.0f});
  ASSERT_EQ(s.tiles.size(), 2u);
  siphash::Hasher13 h(0, 0);
  group_key::surface_fp(s, h);
  std::vector<std::uint8_t> bytes;
  // Writes the low n bytes with the least significant first, so put(1, 4) appends 1, 0, 0, 0.
  // Fixing the order here keeps the expected bytes independent of the machine.
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The default pixel enters as the decimal value of each float's bits, so two values that print
  // alike at a few digits stay distinct. The byte 255 that follows cannot occur in ASCII text, so
  // it marks where the text ends.
  std::string text = to_string(s.format);
  for (const float v : s.default_pixel()) text += " " + std::to_string(std::bit_cast<std::uint32_t>(v));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(255);
  // Column first: (0, 1) before (1, 0).
  const TileRef* a = s.tiles.find(TileCoord{0, 1});
  const TileRef* b = s.tiles.find(TileCoord{1, 0});
  ASSERT_TRUE(a && b);
  // Each tile adds 16 bytes: its column, its row and its identity. The pixels themselves are not
  // hashed, so the fingerprint means something only while those tiles are alive in this process.
  put(0, 4), put(1, 4), put(a->identity(), 8);
  put(1, 4), put(0, 4), put(b->identity(), 8);
  EXPECT_EQ(h.finish(), siphash::hash13(bytes));
}

}  // namespace
}  // namespace brevanto
