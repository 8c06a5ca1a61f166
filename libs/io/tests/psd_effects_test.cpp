// Layer styles in PSD files: the object-based effects descriptor read and written, the
// legacy "lrFX" records laid out byte by byte from their published layout, and the layer
// effects through the PSD import and export.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "base/testing/scale.hpp"
#include "codecs/tests/byte_mutator.hpp"
#include "io/psd/descriptors/adjust_map.hpp"

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/blending_blocks.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/effects_map.hpp"
#include "io/tests/psd_test_files.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto::psd_effects_test {
namespace {

namespace fx = psd_fixture;
namespace em = io::effects_map;
using effects::Effect;
using psd::Bytes;
using psd::code;
using psd::Descriptor;
using psd::Value;

Bytes block_of(Descriptor top) {
  Bytes b{0, 0, 0, 0};
  fx::put(b, psd::VersionedDescriptor{16, std::move(top)}.to_bytes());
  return b;
}
Descriptor top() { return Descriptor::create("null"); }
Value obj(Descriptor d) { return Value::obj(std::move(d)); }
Value global(Descriptor d) { return Value{Value::GlobalObject{std::move(d)}}; }
Value pct(double v) { return Value::unit_float("#Prc", v); }
Value px(double v) { return Value::unit_float("#Pxl", v); }

std::vector<Effect> read(Descriptor d) {
  const auto r = em::parse_lfx2(block_of(std::move(d)));
  EXPECT_TRUE(r.has_value());
  return r ? r->second : std::vector<Effect>{};
}
std::vector<std::string_view> names(const std::vector<Effect>& v) {
  std::vector<std::string_view> out;
  for (const Effect& e : v) out.push_back(e.name());
  return out;
}
template <class K>
K get(const Effect& e) {
  const K* k = std::get_if<K>(&e.value);
  EXPECT_NE(k, nullptr) << e.name();
  return k ? *k : K{};
}

constexpr Color kBlack{ColorMode::Rgb, {0, 0, 0, 0}, 1};
constexpr Color kWhite{ColorMode::Rgb, {1, 1, 1, 0}, 1};

// ---- Reading -------------------------------------------------------------------------

TEST(PsdEffectsRead, ListsSingleKeysPresenceAndOrder) {
  const auto shadow = [](double distance) { return Descriptor::create("DrSh").with("Dstn", px(distance)); };
  // Two list entries and a third under DrSh: the list wins.
  auto v = read(top()
                    .with("DrSh", obj(shadow(9)))
                    .with("dropShadowMulti", Value::list({obj(shadow(1)), obj(shadow(2)), global(shadow(3)), Value::integer(4)})));
  ASSERT_EQ(v.size(), 2u);  // the GlbO element and the number are skipped
  EXPECT_EQ(get<effects::DropShadow>(v[1]).distance, 2.0f);
  // An empty list gives none even with DrSh; a list key holding no list falls back.
  EXPECT_TRUE(read(top().with("DrSh", obj(shadow(9))).with("dropShadowMulti", Value::list({}))).empty());
  v = read(top().with("DrSh", global(shadow(9))).with("dropShadowMulti", Value::integer(1)));
  ASSERT_EQ(v.size(), 1u);  // a single key may hold a GlbO
  EXPECT_EQ(get<effects::DropShadow>(v[0]).distance, 9.0f);
  // "present" false skips the effect; "enab" false keeps it disabled.
  v = read(top()
               .with("OrGl", obj(Descriptor::create("OrGl").with("present", Value::boolean(false))))
               .with("IrGl", obj(Descriptor::create("IrGl").with("enab", Value::boolean(false)))));
  ASSERT_EQ(names(v), (std::vector<std::string_view>{"InnerGlow"}));
  EXPECT_FALSE(v[0].enabled());
  // Stored as satin then drop shadow: read in table order.
  EXPECT_EQ(names(read(top().with("ChFX", obj(Descriptor::create("ChFX"))).with("DrSh", obj(shadow(1))))),
            (std::vector<std::string_view>{"DropShadow", "Satin"}));
  // The master switch; a block too short or unreadable gives nothing.
  EXPECT_FALSE(em::parse_lfx2(block_of(top().with("masterFXSwitch", Value::boolean(false))))->first);
  EXPECT_TRUE(em::parse_lfx2(block_of(top().with("masterFXSwitch", Value::integer(0))))->first);
  EXPECT_FALSE(em::parse_lfx2(Bytes{0, 0, 0}));
  EXPECT_FALSE(em::parse_lfx2(Bytes{0, 0, 0, 0, 0, 0, 0, 15}));
}

TEST(PsdEffectsRead, DefaultsAndValueRules) {
  const auto v = read(top()
                          .with("DrSh", obj(Descriptor::create("DrSh")))
                          .with("IrSh", obj(Descriptor::create("IrSh").with("layerConceals", Value::boolean(true))))
                          .with("OrGl", obj(Descriptor::create("OrGl").with("Md  ", Value::enumerated("BlnM", "nonsense"))))
                          .with("ChFX", obj(Descriptor::create("ChFX")))
                          .with("FrFX", obj(Descriptor::create("FrFX")
                                                .with("PntT", Value::enumerated("FrFl", "SClr"))
                                                .with("Ptrn", obj(Descriptor::create("Ptrn"))))));
  ASSERT_EQ(v.size(), 5u);
  const effects::Shadow drop = get<effects::DropShadow>(v[0]);
  EXPECT_EQ(drop.common, (effects::FxCommon{true, BlendMode::Multiply, 0.75f}));
  EXPECT_EQ(drop.color, kBlack);
  EXPECT_EQ(drop.angle, 120.0f);
  EXPECT_TRUE(drop.use_global_light);
  EXPECT_EQ(drop.distance, 5.0f);
  EXPECT_EQ(drop.size, 5.0f);
  EXPECT_TRUE(drop.contour.is_linear());
  EXPECT_TRUE(drop.knocks_out);  // a drop shadow without "layerConceals" knocks out
  EXPECT_FALSE(get<effects::InnerShadow>(v[1]).knocks_out);  // an inner shadow never does
  const effects::Glow glow = get<effects::OuterGlow>(v[2]);
  EXPECT_EQ(glow.common.blend, BlendMode::Screen);  // unknown id: the kind's default
  EXPECT_EQ(glow.range, 0.5f);
  EXPECT_EQ(glow.source, effects::GlowSource::Edge);
  const effects::Satin satin = get<effects::Satin>(v[4 - 1]);
  EXPECT_EQ(satin.common, (effects::FxCommon{true, BlendMode::Multiply, 0.5f}));
  EXPECT_EQ(satin.angle, 19.0f);
  EXPECT_EQ(satin.distance, 11.0f);
  EXPECT_EQ(satin.size, 14.0f);
  const effects::StrokeFx stroke = get<effects::Stroke>(v[4]);
  EXPECT_EQ(stroke.paint, effects::FxPaint(kBlack));  // "SClr" with a Ptrn: still a colour stroke
  EXPECT_EQ(stroke.size, 3.0f);
  EXPECT_EQ(stroke.position, effects::StrokePosition::Outside);

  // No clamping of opacity; a distance in another unit is taken as pixels.
  const auto w = read(top().with("DrSh", obj(Descriptor::create("DrSh")
                                                 .with("Opct", pct(150))
                                                 .with("Dstn", Value::unit_float("#Ang", 7))
                                                 .with("Ckmt", Value::integer(25)))));
  EXPECT_EQ(get<effects::DropShadow>(w[0]).common.opacity, 1.5f);
  EXPECT_EQ(get<effects::DropShadow>(w[0]).distance, 7.0f);
  EXPECT_EQ(get<effects::DropShadow>(w[0]).spread, 0.25f);

  // A number no float holds (1e39, an infinity, NaN) reads as the field's default, as a
  // missing one does, so no infinite angle or distance reaches the compositor.
  for (const double bad : {1e39, -1e39, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const auto x = read(top().with("DrSh", obj(Descriptor::create("DrSh")
                                                   .with("lagl", Value::unit_float("#Ang", bad))
                                                   .with("Dstn", Value::unit_float("#Pxl", bad))
                                                   .with("blur", Value::dbl(bad)))));
    ASSERT_EQ(x.size(), 1u) << bad;
    const effects::Shadow shadow = get<effects::DropShadow>(x[0]);
    EXPECT_EQ(shadow.angle, 120.0f) << bad;
    EXPECT_EQ(shadow.distance, 5.0f) << bad;
    EXPECT_EQ(shadow.size, 5.0f) << bad;
  }
  // The largest float still reads as itself.
  const auto big = read(top().with("DrSh", obj(Descriptor::create("DrSh").with(
                                                   "blur", Value::dbl(static_cast<double>(std::numeric_limits<float>::max()))))));
  EXPECT_EQ(get<effects::DropShadow>(big[0]).size, std::numeric_limits<float>::max());
}

TEST(PsdEffectsRead, BlendIds) {
  struct Case {
    Value id;
    std::optional<BlendMode> mode;
  };
  const auto code_id = [](std::string_view s) { return Value{Value::Enumerated{psd::Id::of("BlnM"), psd::Id::of(s)}}; };
  const auto string_id = [](std::string_view s) {
    return Value{Value::Enumerated{psd::Id::of("BlnM"), psd::Id{psd::Id::Form::String, Bytes(s.begin(), s.end())}}};
  };
  const std::vector<Case> cases{{code_id("blendSubtraction"), BlendMode::Subtract},
                                {code_id("multiply"), BlendMode::Multiply},
                                {code_id("Mltp"), BlendMode::Multiply},
                                {string_id("Nrml"), BlendMode::Normal},
                                {code_id("passThrough"), BlendMode::PassThrough},
                                {code_id("H   "), BlendMode::Hue},
                                {code_id("lum "), std::nullopt},
                                {code_id("xor"), std::nullopt}};
  for (const Case& c : cases) {
    const auto& e = *c.id.as<Value::Enumerated>();
    EXPECT_EQ(em::blend_from_id(e.value.bytes), c.mode) << std::string(e.value.bytes.begin(), e.value.bytes.end());
  }
  // Every mode with an id reads back from its written id; the others are written as Nrml.
  for (int m = 0; m < 34; ++m) {
    const Value v = em::blend_value(static_cast<BlendMode>(m));
    EXPECT_EQ(em::blend_from_id(v.as<Value::Enumerated>()->value.bytes), m < 28 ? static_cast<BlendMode>(m) : BlendMode::Normal);
  }
}

Value contour_desc(std::string_view name, std::vector<std::tuple<double, double, std::optional<bool>>> points) {
  std::vector<Value> list;
  for (auto [h, v, c] : points) {
    Descriptor p = Descriptor::create("CrPt").with("Hrzn", Value::dbl(h)).with("Vrtc", Value::dbl(v));
    if (c) p = std::move(p).with("Cnty", Value::boolean(*c));
    list.push_back(obj(std::move(p)));
  }
  return obj(Descriptor::create("ShpC").with("Nm  ", Value::text_nul(name)).with("Crv ", Value::list(std::move(list))));
}

TEST(PsdEffectsRead, ContoursAndGradients) {
  const auto contour = [](Value c) { return em::contour(Descriptor::create("x").with("TrnS", std::move(c)), "TrnS"); };
  EXPECT_TRUE(contour(contour_desc("Linear", {{0, 0, {}}, {255, 255, {}}})).is_linear());
  EXPECT_TRUE(contour(contour_desc("", {{0, 0, {}}, {255, 255, {}}})).is_linear());
  EXPECT_TRUE(contour(contour_desc("Anything", {})).is_linear());
  EXPECT_TRUE(contour(Value::integer(3)).is_linear());
  const auto named = contour(contour_desc("Custom curve", {{0, 0, {}}, {255, 255, {}}}));
  ASSERT_NE(named.custom(), nullptr);
  EXPECT_EQ(named.custom()->name, "Custom curve");
  EXPECT_TRUE(named.custom()->corners.empty());
  const auto cornered = contour(contour_desc("Cone", {{0, 0, true}, {127.5, 255, false}, {255, 0, {}}}));
  ASSERT_NE(cornered.custom(), nullptr);
  EXPECT_EQ(cornered.custom()->corners, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(cornered.custom()->points[1], (adjust::CurvePoint{0.5f, 1.0f}));

  // A glow whose Grad holds a string: the default black-to-white gradient.
  const auto glow = read(top().with("OrGl", obj(Descriptor::create("OrGl").with("Grad", Value::text_nul("x")))));
  const effects::Glow g = get<effects::OuterGlow>(glow[0]);
  const auto* grad = std::get_if<effects::Gradient>(&g.paint.value);
  ASSERT_NE(grad, nullptr);
  EXPECT_EQ(grad->stops, (ColorStops{{0.0f, kBlack}, {1.0f, kWhite}}));
  EXPECT_EQ(grad->angle, 90.0f);
  EXPECT_TRUE(grad->align);
  // One colour stop is kept unbaked; the geometry items are read beside Grad.
  const Color red{ColorMode::Rgb, {1, 0, 0, 0}, 1};
  const Descriptor one = io::blocks::gradient_desc_with(ColorStops{{0.25f, red}}, std::vector<std::pair<float, float>>{{0.0f, 1.0f}}, {});
  const auto overlay = read(top().with("GrFl", obj(Descriptor::create("GrFl")
                                                       .with("Grad", obj(one))
                                                       .with("Type", Value::enumerated("GrdT", "Rflc"))
                                                       .with("Angl", Value::unit_float("#Ang", 30))
                                                       .with("Rvrs", Value::boolean(true))
                                                       .with("Ofst", obj(Descriptor::create("Pnt ").with("Hrzn", pct(10))))
                                                       .with("Dthr", Value::boolean(true)))));
  const auto go = get<effects::GradientOverlay>(overlay[0]);
  ASSERT_EQ(go.gradient.stops.size(), 1u);
  EXPECT_EQ(go.gradient.stops[0].first, 0.25f);
  EXPECT_EQ(go.gradient.style, effects::GradientStyle::Reflected);
  EXPECT_EQ(go.gradient.angle, 30.0f);
  EXPECT_TRUE(go.gradient.reverse);
  EXPECT_EQ(go.gradient.offset, (std::pair{0.1f, 0.0f}));
  EXPECT_TRUE(go.dither);
  // A perceptual method ("gs99" "Perc") bakes two stops into 97.
  const Descriptor two = io::blocks::gradient_desc_with(ColorStops{{0.0f, red}, {1.0f, kWhite}}, {}, {});
  const auto perc = read(top().with("GrFl", obj(Descriptor::create("GrFl").with("Grad", obj(two)).with("gs99", Value::enumerated("gs99", "Perc")))));
  EXPECT_EQ(get<effects::GradientOverlay>(perc[0]).gradient.stops.size(), 97u);
}

// ---- The legacy block ----------------------------------------------------------------

Bytes legacy_record(std::string_view key, Bytes data) {
  Bytes r;
  fx::put(r, "8BIM");
  fx::put(r, key);
  fx::put(r, data.size(), 4);
  fx::put(r, data);
  return r;
}
Bytes legacy_block(std::vector<Bytes> records) {
  Bytes b{0, 2};
  fx::put(b, records.size(), 2);
  for (const Bytes& r : records) fx::put(b, r);
  return b;
}
// Shadow data (41 bytes from the record's offset 12): version, blur, intensity, angle,
// distance, colour, blend signature and key, enabled, global angle, opacity.
Bytes shadow_data(std::uint32_t blur, std::string_view blend, std::uint8_t opacity) {
  Bytes d;
  fx::put(d, 2, 4);
  fx::put(d, blur, 4);
  fx::put(d, 0x7FFF0000, 4);
  fx::put(d, 90u << 16, 4);
  fx::put(d, 4u << 16, 4);
  fx::put(d, Bytes{0, 0, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0, 0});
  fx::put(d, "8BIM");
  fx::put(d, blend);
  fx::put(d, Bytes{1, 0, opacity});
  return d;
}
Bytes glow_data(std::string_view blend) {
  Bytes d;
  fx::put(d, 2, 4);
  fx::put(d, 3u << 16, 4);
  fx::put(d, 0, 4);
  fx::put(d, Bytes{0, 0, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0, 0});
  fx::put(d, "8BIM");
  fx::put(d, blend);
  fx::put(d, Bytes{1, 191});
  return d;
}

TEST(PsdEffectsLegacy, RecordsReadFromTheirLayout) {
  EXPECT_EQ(em::parse_lrfx(legacy_block({})), (em::Parsed{true, {}}));
  // An unknown record before a drop shadow is skipped by its size.
  const auto r = em::parse_lrfx(legacy_block({legacy_record("cmnS", Bytes(7, 1)), legacy_record("dsdw", shadow_data(0x00058000, "mul ", 191)),
                                              legacy_record("isdw", shadow_data(0x10000, "smud", 10)),
                                              legacy_record("oglw", glow_data("what")), legacy_record("iglw", glow_data("scrn"))}));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->first);
  ASSERT_EQ(names(r->second), (std::vector<std::string_view>{"DropShadow", "InnerShadow", "OuterGlow", "InnerGlow"}));
  const auto drop = get<effects::DropShadow>(r->second[0]);
  EXPECT_EQ(drop.size, 5.5f);
  EXPECT_EQ(drop.angle, 90.0f);
  EXPECT_EQ(drop.distance, 4.0f);
  EXPECT_EQ(drop.common, (effects::FxCommon{true, BlendMode::Multiply, 191 / 255.0f}));
  EXPECT_EQ(drop.color, (Color{ColorMode::Rgb, {1.0f, 128 / 255.0f, 0.0f, 0.0f}, 1.0f}));
  EXPECT_TRUE(drop.knocks_out);
  EXPECT_FALSE(drop.use_global_light);
  const auto inner = get<effects::InnerShadow>(r->second[1]);
  EXPECT_EQ(inner.common.blend, BlendMode::Exclusion);
  EXPECT_FALSE(inner.knocks_out);
  const auto glow = get<effects::OuterGlow>(r->second[2]);
  EXPECT_EQ(glow.common, (effects::FxCommon{true, BlendMode::Normal, 191 / 255.0f}));  // unknown key: Normal
  EXPECT_EQ(glow.paint, effects::FxPaint(Color{ColorMode::Rgb, {1.0f, 128 / 255.0f, 0.0f, 0.0f}, 1.0f}));
  EXPECT_EQ(glow.size, 3.0f);
  EXPECT_EQ(glow.range, 0.5f);
  // A solid fill: blend, colour, opacity, enabled.
  Bytes sofi;
  fx::put(sofi, 2, 4);
  fx::put(sofi, "8BIM");
  fx::put(sofi, "scrn");
  fx::put(sofi, Bytes{0, 0, 0x33, 0, 0x66, 0, 0x99, 0, 0, 0, 128, 0});
  const auto fill = em::parse_lrfx(legacy_block({legacy_record("sofi", sofi)}));
  ASSERT_TRUE(fill.has_value());
  EXPECT_EQ(get<effects::ColorOverlay>(fill->second[0]),
            (effects::ColorOverlay{{false, BlendMode::Screen, 128 / 255.0f}, Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f}}));
  // A second record without "8BIM", or a drop shadow ending at p + 51: nothing at all.
  Bytes bad = legacy_record("isdw", shadow_data(0, "norm", 1));
  bad[0] = 'X';
  EXPECT_FALSE(em::parse_lrfx(legacy_block({legacy_record("dsdw", shadow_data(0, "norm", 1)), bad})));
  Bytes cut = legacy_block({legacy_record("dsdw", shadow_data(0, "norm", 1))});
  cut.pop_back();
  EXPECT_FALSE(em::parse_lrfx(cut));
  // A record whose size is smaller than its fields still has them read from what follows.
  Bytes small = legacy_record("dsdw", shadow_data(0x20000, "norm", 255));
  small[11] = 0;
  const auto s = em::parse_lrfx(legacy_block({small}));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(get<effects::DropShadow>(s->second[0]).size, 2.0f);
  EXPECT_FALSE(em::parse_lrfx(Bytes{0, 2, 0}));
}

// ---- Writing and reading back ------------------------------------------------------------

std::vector<Effect> rich_effects() {
  effects::Shadow drop;
  drop.common = {true, BlendMode::Multiply, 0.75f};
  drop.color = Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f};
  drop.angle = 135, drop.distance = 8, drop.spread = 0.25f, drop.size = 6, drop.noise = 0.1f, drop.knocks_out = true;
  drop.use_global_light = false;
  drop.contour = effects::Contour::Custom{"Cone", {{0, 0}, {0.5f, 1}, {1, 0}}, {false, true, false}};
  effects::Shadow second = drop;
  second.distance = 2;
  second.common.enabled = false;
  effects::Shadow inner = drop;
  inner.knocks_out = false;
  effects::Glow outer;
  outer.common = {true, BlendMode::Screen, 0.5f};
  outer.paint = Color{ColorMode::Rgb, {1, 1, 0, 0}, 1};
  outer.technique = effects::GlowTechnique::Precise, outer.spread = 0.1f, outer.size = 12, outer.range = 0.4f;
  outer.jitter = 0.05f, outer.noise = 0.02f;
  effects::Glow inner_glow = outer;
  effects::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  g.style = effects::GradientStyle::Radial, g.angle = 45, g.scale = 0.8f, g.reverse = true, g.align = false, g.offset = {0.1f, -0.2f};
  inner_glow.paint = g;
  inner_glow.source = effects::GlowSource::Center;
  effects::StrokeFx stroke{{true, BlendMode::Normal, 1.0f}, 3, effects::StrokePosition::Outside, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}};
  effects::StrokeFx pattern_stroke{{true, BlendMode::Overlay, 0.9f}, 2, effects::StrokePosition::Inside,
                                   effects::FxPaint::Pattern{"Bricks", "id-42", 0.5f}};
  effects::StrokeFx gradient_stroke{{true, BlendMode::Normal, 1.0f}, 4, effects::StrokePosition::Center, g};
  effects::Satin satin;
  satin.common = {true, BlendMode::Multiply, 0.5f};
  satin.angle = 19, satin.distance = 11, satin.size = 14, satin.invert = true;
  effects::Bevel bevel;
  bevel.enabled = true;
  bevel.style = effects::BevelStyle::StrokeEmboss, bevel.technique = effects::BevelTechnique::ChiselSoft;
  bevel.depth = 1.5f, bevel.up = false, bevel.size = 7, bevel.soften = 2, bevel.angle = 100, bevel.altitude = 40;
  bevel.highlight = {true, BlendMode::Screen, 0.6f};
  bevel.highlight_color = kWhite;
  bevel.shadow = {true, BlendMode::Multiply, 0.7f};
  bevel.contour = effects::BevelContour{effects::Contour::Custom{"Ring", {{0, 0}, {0.5f, 1}, {1, 1}}, {}}, 0.6f, true};
  bevel.texture = effects::BevelTexture{"Paper", "tex-1", 0.75f, 0.5f, true, false, {3, 4}};
  effects::PatternOverlay po;
  po.common = {true, BlendMode::Normal, 1.0f};
  po.name = "Dots", po.id = "p-9", po.scale = 1.25f, po.angle = 0, po.link = false, po.phase = {5, 6};
  return {effects::DropShadow(drop),
          effects::DropShadow(second),
          effects::InnerShadow(inner),
          effects::OuterGlow(outer),
          effects::InnerGlow(inner_glow),
          effects::BevelEmboss(bevel),
          satin,
          effects::ColorOverlay{{true, BlendMode::Color, 0.3f}, Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}},
          effects::GradientOverlay{{true, BlendMode::Normal, 1.0f}, g, true},
          po,
          effects::Stroke(stroke),
          effects::Stroke(pattern_stroke),
          effects::Stroke(gradient_stroke)};
}

TEST(PsdEffectsWrite, WrittenThenReadIsTheIdentity) {
  const std::vector<Effect> all = rich_effects();
  const auto back = em::parse_lfx2(em::write_lfx2(false, all));
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->first);
  ASSERT_EQ(back->second.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(back->second[i], all[i]) << all[i].name() << " " << i;
  // Nothing: only the header items.
  const Bytes header_only = em::write_lfx2(true, {});
  const auto empty = psd::VersionedDescriptor::parse_prefix(std::span(header_only).subspan(4));
  ASSERT_TRUE(empty.has_value());
  ASSERT_EQ(empty->first.descriptor.items.size(), 2u);
  EXPECT_TRUE(empty->first.descriptor.items[0].key.is("Scl "));
  EXPECT_TRUE(empty->first.descriptor.items[1].key.is("masterFXSwitch"));
}

std::vector<std::string> top_keys(const Bytes& b) {
  const auto d = psd::VersionedDescriptor::parse_prefix(std::span(b).subspan(4));
  std::vector<std::string> out;
  for (const psd::Item& i : d->first.descriptor.items) out.emplace_back(i.key.bytes.begin(), i.key.bytes.end());
  return out;
}

TEST(PsdEffectsWrite, KeysPerKindAndWhatPsdCannotCarry) {
  const auto all = rich_effects();
  // Two drop shadows only under the list key; one inner shadow under its single key; the
  // three strokes under the list key.
  EXPECT_EQ(top_keys(em::write_lfx2(true, all)),
            (std::vector<std::string>{"Scl ", "masterFXSwitch", "dropShadowMulti", "IrSh", "OrGl", "IrGl", "ebbl", "ChFX", "SoFi",
                                      "GrFl", "patternFill", "frameFXMulti"}));
  // Satin, drop shadow, colour overlay: table order.
  EXPECT_EQ(top_keys(em::write_lfx2(true, std::vector<Effect>{all[6], all[0], all[7]})),
            (std::vector<std::string>{"Scl ", "masterFXSwitch", "DrSh", "ChFX", "SoFi"}));
  // Two outer glows: only the first.
  effects::Glow other = get<effects::OuterGlow>(all[3]);
  other.size = 99;
  const auto glows = em::parse_lfx2(em::write_lfx2(true, std::vector<Effect>{all[3], effects::OuterGlow(other)}));
  ASSERT_EQ(glows->second.size(), 1u);
  EXPECT_EQ(glows->second[0], all[3]);
  // A glow's pattern paint comes back opaque white; a Reflect blend as Normal; a bevel's
  // disabled highlight comes back enabled.
  effects::Glow pattern_glow = get<effects::OuterGlow>(all[3]);
  pattern_glow.paint = effects::FxPaint::Pattern{"x", "y", 1};
  pattern_glow.common.blend = BlendMode::Reflect;
  effects::Bevel bevel = get<effects::BevelEmboss>(all[5]);
  bevel.highlight.enabled = false;
  const auto lossy = em::parse_lfx2(em::write_lfx2(true, std::vector<Effect>{effects::OuterGlow(pattern_glow), effects::BevelEmboss(bevel)}));
  const effects::Glow g = get<effects::OuterGlow>(lossy->second[0]);
  EXPECT_EQ(g.paint, effects::FxPaint(kWhite));
  EXPECT_EQ(g.common.blend, BlendMode::Normal);
  EXPECT_TRUE(get<effects::BevelEmboss>(lossy->second[1]).highlight.enabled);
  // Descriptor details: spread in pixels, opacity as a percentage, a Linear contour as two
  // points named "Linear", no Angl for a zero angle, "SrcC" only for inner glows.
  const auto [key, d] = em::write_one(all[0]);
  EXPECT_EQ(key, "DrSh");
  EXPECT_EQ(d.get("Ckmt")->as<Value::UnitFloat>()->unit, code("#Pxl"));
  EXPECT_DOUBLE_EQ(d.get("Ckmt")->as<Value::UnitFloat>()->v, 25.0);
  EXPECT_DOUBLE_EQ(d.get("Opct")->as<Value::UnitFloat>()->v, double(0.75f * 100.0f));
  const Descriptor linear = em::contour_value(effects::Contour::Linear{});
  EXPECT_EQ(linear.get("Nm  ")->text(), "Linear");
  EXPECT_EQ(linear.get("Crv ")->as<Value::List>()->values.size(), 2u);
  EXPECT_EQ(em::write_one(all[9]).second.get("Angl"), nullptr);
  EXPECT_EQ(em::write_one(all[3]).second.get("glwS"), nullptr);
  EXPECT_EQ(em::write_one(all[4]).second.get("glwS")->as<Value::Enumerated>()->value.bytes, (Bytes{'S', 'r', 'c', 'C'}));
  // A bevel without contour or texture writes neither.
  effects::Bevel plain = bevel;
  plain.contour.reset();
  plain.texture.reset();
  const Descriptor pd = em::write_one(effects::BevelEmboss(plain)).second;
  EXPECT_EQ(pd.get("MpgS"), nullptr);
  EXPECT_EQ(pd.get("Ptrn"), nullptr);
  EXPECT_FALSE(pd.get("useShape")->as<Value::Boolean>()->v);
}

// ---- Through the import and export ---------------------------------------------------------

using psd_test_files::open;
using psd_test_files::save;

fx::File styled_file(Bytes lfx2, std::vector<std::pair<std::string, Bytes>> more = {}) {
  fx::File f;
  f.width = f.height = 2;
  fx::Layer l = fx::layer("Styled", 0, 0, 1, 1);
  l.channels = {{0, Bytes{200}, 0}, {1, Bytes{100}, 0}, {2, Bytes{50}, 0}, {-1, Bytes{255}, 0}};
  l.blocks = {{"lfx2", std::move(lfx2)}};
  for (auto& b : more) l.blocks.push_back(std::move(b));
  f.layers = {l};
  f.merged = Bytes(12, 0);
  return f;
}

TEST(PsdEffectsLayers, StylesOpenLiveAndSaveBack) {
  const auto all = rich_effects();
  const Bytes lfx2 = em::write_lfx2(true, std::vector<Effect>{all[0], all[7], all[10]});
  const auto r = open(fx::write(styled_file(lfx2)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->warnings, std::vector<std::string>{});
  const Layer& l = r->document.layers[0];
  EXPECT_TRUE(l.effects->enabled);
  ASSERT_EQ(l.effects->items.size(), 3u);
  EXPECT_EQ(l.effects->items[1], all[7]);
  // Unchanged: the stored bytes again.
  auto saved = psd::PsdFile::from_bytes(save(r->document));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->layer_info->records[0].block(code("lfx2"))->data, lfx2);
  // The master switch turned off: written anew, read back off.
  Document off = r->document;
  off.layers[0].effects->enabled = false;
  const auto reopened = open(save(off));
  ASSERT_TRUE(reopened.has_value());
  EXPECT_FALSE(reopened->document.layers[0].effects->enabled);
  EXPECT_EQ(reopened->document.layers[0].effects->items, l.effects->items);
  // A layer made here with a style, and a group with one ("lfxs").
  Document doc = Document::create("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  Layer made = Layer::raster("Made", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  made.effects->items = {all[0], all[10]};
  Layer group = Layer::create("Group", LayerContent(LayerContent::Group{}));
  group.effects->items = {all[7]};
  doc.layers = {made, group};
  std::vector<std::string> warnings;
  const Bytes bytes = save(doc, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  const auto f = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->layer_info->records[0].block(code("lfx2")), nullptr);
  EXPECT_NE(f->layer_info->records.back().block(code("lfxs")), nullptr);
  const auto made_back = open(bytes);
  ASSERT_TRUE(made_back.has_value());
  EXPECT_EQ(made_back->document.layers[0].effects->items, made.effects->items);
  EXPECT_EQ(made_back->document.layers[1].effects->items, group.effects->items);
}

TEST(PsdEffectsLayers, EditedStylesDropTheMultiBlockAndLegacyStylesOpen) {
  const auto all = rich_effects();
  const Bytes lfx2 = em::write_lfx2(true, std::vector<Effect>{all[0]});
  const Bytes lmfx = em::write_lfx2(true, std::vector<Effect>{all[0], all[1]});
  const auto r = open(fx::write(styled_file(lfx2, {{"lmfx", lmfx}})));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->document.layers[0].effects->items.size(), 2u);  // "lmfx" is read first
  auto unchanged = psd::PsdFile::from_bytes(save(r->document));
  EXPECT_NE(unchanged->layer_info->records[0].block(code("lmfx")), nullptr);
  Document edited = r->document;
  edited.layers[0].effects->items.pop_back();
  auto saved = psd::PsdFile::from_bytes(save(edited));
  EXPECT_EQ(saved->layer_info->records[0].block(code("lmfx")), nullptr);
  const auto back = open(save(edited));
  EXPECT_EQ(back->document.layers[0].effects->items, edited.layers[0].effects->items);

  // A legacy-only layer opens with its effects and saves them as "lfx2".
  fx::File legacy = styled_file({});
  legacy.layers[0].blocks = {{"lrFX", legacy_block({legacy_record("dsdw", shadow_data(0x30000, "mul ", 255))})}};
  const auto lr = open(fx::write(legacy));
  ASSERT_TRUE(lr.has_value());
  EXPECT_EQ(lr->warnings, std::vector<std::string>{});
  ASSERT_EQ(names(lr->document.layers[0].effects->items), (std::vector<std::string_view>{"DropShadow"}));
  const auto lr_back = open(save(lr->document));
  EXPECT_EQ(lr_back->document.layers[0].effects->items, lr->document.layers[0].effects->items);
}

// A stored style that can't be decoded is kept while the layer has no effects of its own;
// once effects are added, they are written and the stored bytes give way, with a warning.
TEST(PsdEffectsLayers, UndecodableStoredStyleIsReplacedByEffectsAddedHere) {
  Bytes broken{0, 0, 0, 0, 0, 0, 0, 16, 9, 9};
  const auto r = open(fx::write(styled_file(broken, {{"lmfx", broken}})));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->document.layers[0].effects->items.empty());
  std::vector<std::string> warnings;
  auto kept = psd::PsdFile::from_bytes(save(r->document, &warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(kept->layer_info->records[0].block(code("lfx2"))->data, broken);
  EXPECT_NE(kept->layer_info->records[0].block(code("lmfx")), nullptr);
  Document styled = r->document;
  styled.layers[0].effects->items = {rich_effects()[7]};
  const Bytes bytes = save(styled, &warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{"layer \"Styled\": its stored layer style could not be read and was replaced"}));
  const auto f = psd::PsdFile::from_bytes(bytes);
  EXPECT_EQ(f->layer_info->records[0].block(code("lmfx")), nullptr);
  const auto back = open(bytes);
  EXPECT_EQ(back->document.layers[0].effects->items, styled.layers[0].effects->items);
  // Effects with blend modes PSD lacks are named: a bevel's highlight, then its shadow.
  effects::Bevel xor_bevel = std::get<effects::BevelEmboss>(rich_effects()[5].value);
  xor_bevel.highlight.blend = BlendMode::Xor;
  xor_bevel.shadow.blend = BlendMode::Xor;
  Document odd = Document::create("d", 1, 1, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.effects->items = {effects::BevelEmboss(xor_bevel)};
  odd.layers.push_back(l);
  save(odd, &warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "layer \"L\", Bevel & Emboss: XOR has no PSD equivalent and was written as Normal; save as .qvelt to preserve it",
                          "layer \"L\", Bevel & Emboss: XOR has no PSD equivalent and was written as Normal; save as .qvelt to preserve it"}));
}

// Many styled layers and a styled group: the styles are read ahead of the layers on the
// pool, and each layer must get the style its own record holds, exactly as the effects
// reader gives it for that record's block ("lmfx" before "lfx2", "lfxs" on a group's
// folder record; a block that does not read leaves no effects; a record without one none).
TEST(PsdEffectsLayers, EveryLayerGetsItsOwnRecordsStyle) {
  const std::vector<Effect> all = rich_effects();
  const Bytes broken{0, 0, 0, 0, 0, 0, 0, 16, 9, 9};
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, Bytes>> blocks;
  };
  std::vector<Row> rows;
  // The group: its bounding divider, two children, its folder record with an "lfxs".
  rows.push_back({"</Layer group>", {{"lsct", fx::divider(3)}}});
  rows.push_back({"Child 0", {{"lfx2", em::write_lfx2(true, std::vector<Effect>{all[3]})}}});
  rows.push_back({"Child 1", {}});
  rows.push_back({"Group", {{"lsct", fx::divider(1)}, {"lfxs", em::write_lfx2(false, std::vector<Effect>{all[6], all[7]})}}});
  for (std::size_t i = 0; i < 60; ++i) {
    const std::string name = "Layer " + std::to_string(i);
    // Each layer's own pair of effects, its master switch from its index.
    const Bytes own = em::write_lfx2(i % 3 != 0, std::vector<Effect>{all[i % all.size()], all[(i * 7 + 1) % all.size()]});
    switch (i % 6) {
      case 0: rows.push_back({name, {}}); break;
      case 1: rows.push_back({name, {{"lfx2", broken}}}); break;
      case 2: rows.push_back({name, {{"lfx2", em::write_lfx2(true, std::vector<Effect>{all[0]})}, {"lmfx", own}}}); break;
      default: rows.push_back({name, {{"lfx2", own}}}); break;
    }
  }
  fx::File f;
  f.width = f.height = 2;
  f.merged = Bytes(12, 0);
  for (const Row& row : rows) {
    fx::Layer l = fx::layer(row.name, 0, 0, 1, 1);
    l.channels = {{0, Bytes{200}, 0}, {1, Bytes{100}, 0}, {2, Bytes{50}, 0}, {-1, Bytes{255}, 0}};
    l.blocks = row.blocks;
    f.layers.push_back(std::move(l));
  }
  const auto r = open(fx::write(f));
  ASSERT_TRUE(r.has_value());
  // What the effects reader gives for a row's block, read here on its own.
  const auto expected = [&](const std::string& name) -> std::pair<bool, std::vector<Effect>> {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.name == name; });
    EXPECT_NE(row, rows.end()) << name;
    if (row == rows.end()) return {true, {}};
    for (const char* key : {"lmfx", "lfx2", "lfxs"})
      for (const auto& [k, data] : row->blocks)
        if (k == key) {
          if (auto read = em::parse_lfx2(data)) return *read;
          return {io::blocks::effects_enabled(data), {}};
        }
    return {true, {}};
  };
  std::size_t checked = 0, styled = 0;
  const auto check = [&](const Layer& l) {
    SCOPED_TRACE(l.name);
    const auto [enabled, items] = expected(l.name);
    EXPECT_EQ(l.effects->enabled, enabled);
    EXPECT_EQ(l.effects->items, items);
    ++checked;
    if (!items.empty()) ++styled;
  };
  for (const Layer& l : r->document.layers) {
    check(l);
    if (const auto* g = l.content.get_if<LayerContent::Group>())
      for (const Layer& child : g->children) check(child);
  }
  EXPECT_EQ(checked, rows.size() - 1);  // every record but the bounding divider
  EXPECT_EQ(styled, 1u + 1u + 40u);     // a child, the group, two of every three layers
}

// Mutated adjustment and style payloads: every reader gives a value (never a crash, a hang
// or an allocation sized by the input), and what it gives can be written.
TEST(PsdBlockMutations, ReadersTakeMutatedPayloads) {
  std::vector<std::pair<psd::Code, Bytes>> seeds;
  adjust::Curves curves;
  curves.master = {{0, 0}, {0.5f, 0.7f}, {1, 1}};
  for (const Adjustment& a : std::vector<Adjustment>{adjust::Levels{}, curves, adjust::HueSaturation{}, adjust::BlackWhite{},
                                                     adjust::ChannelMixer{}, adjust::PhotoFilter{}, adjust::SelectiveColor{},
                                                     adjust::GradientMap{{{0, {0, 0, 0}}, {1, {1, 1, 1}}}, false, false},
                                                     adjust::ColorLookup{}, adjust::Vibrance{}, adjust::Exposure{}})
    for (const auto& b : io::adjust_map::write(a)) seeds.push_back({b.key, b.data});
  const Bytes lfx2 = em::write_lfx2(true, rich_effects());
  const Bytes lrfx = legacy_block({legacy_record("dsdw", shadow_data(0x30000, "mul ", 255)), legacy_record("oglw", glow_data("scrn"))});
  std::mt19937_64 rng(138);
  const std::size_t rounds = testing::scaled(2000);
  for (std::size_t i = 0; i < rounds; ++i) {
    for (const auto& [key, payload] : seeds) {
      const Bytes m = byte_mutator::mutate(payload, rng, 64);
      for (std::uint8_t mode = 0; mode < 5; mode += 2) (void)io::adjust_map::write(io::adjust_map::parse(key, m, m, mode));
      (void)io::adjust_map::read_lookup(m);
    }
    const Bytes m = byte_mutator::mutate(lfx2, rng, 256);
    if (const auto fx = em::parse_lfx2(m)) (void)em::parse_lfx2(em::write_lfx2(fx->first, fx->second));
    (void)em::parse_lrfx(byte_mutator::mutate(lrfx, rng, 64));
  }
}

}  // namespace
}  // namespace brevanto::psd_effects_test
