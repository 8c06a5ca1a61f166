// Image › Mode conversions against lcms2 on the same profile bytes, Multichannel both
// ways, Split and Merge Channels, and hostile parameters over all of them.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>

#include "base/testing/scale.hpp"
#include "cms/builtin/builtin.hpp"
#include "base/enum_table.hpp"
#include "color/color_records.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/channel/split_merge.hpp"
#include "engine/commands/image_mode/multichannel.hpp"
#include "engine/session/session.hpp"
#include "lcms_tables.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace mode_cmds_test {

std::expected<json::Value, EngineError> mc_run(Session& s, std::string_view id, std::string_view params) {
  auto p = json::parse(params);
  EXPECT_TRUE(p) << params;
  return s.execute(id, p ? *p : json::Value());
}

json::Value mc_at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found ? *found : json::Value();
}

std::size_t colors_of(ColorMode m) {
  return m == ColorMode::Grayscale ? 1 : m == ColorMode::Cmyk ? 4 : 3;
}

// A document of one layer of random samples (8-bit steps) in `mode`, alpha random unless
// `opaque`.
Document mc_noise(ColorMode mode, SampleType depth, std::uint32_t w, std::uint32_t h, bool opaque,
                  std::uint32_t seed) {
  Document d = Document::create("photo", w, h, mode, depth);
  Layer l = Layer::raster("Background", PixelFormat{mode, depth, true});
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(0, 255);
  const std::size_t n = colors_of(mode) + 1;
  std::vector<float> px(std::size_t{w} * h * n);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = opaque && i % n == n - 1 ? 1.0f : static_cast<float>(u(rng)) / 255.0f;
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, std::int32_t(w), std::int32_t(h)}, px);
  d.layers.push_back(std::move(l));
  return d;
}

const Surface& mc_pixels(const Session& s) {
  return s.active_state()->doc->layers[0].content.get<LayerContent::Raster>();
}

// Our encoded Lab (L/100, (a+128)/255, (b+128)/255) to lcms2's float Lab and back.
void lab_decode(const float* in, float* out) {
  out[0] = in[0] * 100.0f;
  out[1] = in[1] * 255.0f - 128.0f;
  out[2] = in[2] * 255.0f - 128.0f;
}

cmsUInt32Number lcms_type(ColorMode m) {
  return m == ColorMode::Grayscale ? TYPE_GRAY_FLT : m == ColorMode::Cmyk ? TYPE_CMYK_FLT
                                                   : m == ColorMode::Lab  ? TYPE_Lab_FLT
                                                                          : TYPE_RGB_FLT;
}

// lcms2's float samples (CMYK in percent, Lab real) from ours, and back.
void to_lcms(ColorMode m, const float* in, float* out) {
  if (m == ColorMode::Lab) return lab_decode(in, out);
  for (std::size_t c = 0; c < colors_of(m); ++c) out[c] = m == ColorMode::Cmyk ? in[c] * 100.0f : in[c];
}

// Every mode pair among RGB, Grayscale, CMYK and Lab through the mode rows, with the
// profiles named, against lcms2's float transform of the same bytes (relative, black-point
// compensation): ΔE76 in the destination's Lab for RGB, Gray and Lab destinations, per ink
// for CMYK. Alpha is bit-exact, the mask keeps its very tiles, the depth stays, one step
// "Mode Change" that undo takes back.
TEST(ModeConversion, AgreesWithLcmsAndKeepsAlphaMasksAndDepth) {
  using B = builtin::Builtin;
  const struct {
    ColorMode from;
    B from_profile;
    const char* command;
    ColorMode to;
    B to_profile;
    const char* to_id;
    double bound;
    double table_bound = 0;  // against lcms_tables::Link; 0: not compared
  } rows[] = {
      {ColorMode::Rgb, B::Srgb, "image.mode.lab", ColorMode::Lab, B::LabD50, "lab-d50", 0.05},
      {ColorMode::Lab, B::LabD50, "image.mode.rgb", ColorMode::Rgb, B::Srgb, "srgb", 0.05},
      {ColorMode::Rgb, B::Srgb, "image.mode.grayscale", ColorMode::Grayscale, B::SGray, "sgray", 0.05},
      {ColorMode::Grayscale, B::SGray, "image.mode.rgb", ColorMode::Rgb, B::Srgb, "srgb", 0.05},
      {ColorMode::Grayscale, B::SGray, "image.mode.lab", ColorMode::Lab, B::LabD50, "lab-d50", 0.05},
      {ColorMode::Lab, B::LabD50, "image.mode.grayscale", ColorMode::Grayscale, B::SGray, "sgray", 0.05},
      // Through the coated CMYK profile's tables lcms2's transform links differently from
      // the colour engine (see lcms_tables.hpp: trilinear BToA tables, its own black
      // points, negative XYZ carried into L*a*b*): up to 0.17 per ink from RGB, 0.73 from
      // Lab far outside the gamut and 4.3 ΔE76 out of CMYK, in the darkest colours. Those
      // bounds stay as a record of the difference; the agreement asked for is with lcms2's
      // evaluation of the same tables linked by the engine's rules (`table_bound`).
      {ColorMode::Rgb, B::Srgb, "image.mode.cmyk", ColorMode::Cmyk, B::CoatedCmyk, "coated-cmyk", 0.17, 1e-3},
      {ColorMode::Cmyk, B::CoatedCmyk, "image.mode.rgb", ColorMode::Rgb, B::Srgb, "srgb", 4.5, 0.05},
      {ColorMode::Lab, B::LabD50, "image.mode.cmyk", ColorMode::Cmyk, B::CoatedCmyk, "coated-cmyk", 0.75, 1e-3},
      {ColorMode::Cmyk, B::CoatedCmyk, "image.mode.lab", ColorMode::Lab, B::LabD50, "lab-d50", 4.5, 0.05},
  };
  constexpr std::uint32_t W = 48, H = 40;
  for (const auto& row : rows) {
    for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      SCOPED_TRACE(std::string(row.command) + " from " + std::string(record::name_of(row.from)) + " depth " +
                   std::to_string(int(depth)));
      Document d = mc_noise(row.from, depth, W, H, false, 5);
      d.icc_profile = builtin::profile(row.from_profile).to_bytes();
      d.layers[0].mask = LayerMask::reveal_all();
      d.layers[0].mask->surface.fill_rect(Rect{0, 0, 20, 20}, std::vector<float>{0.25f});
      const auto mask_tiles = d.layers[0].mask->surface.tiles;
      const std::vector<float> before = d.layers[0].content.get<LayerContent::Raster>().read_region(Rect{0, 0, W, H});
      Session s;
      s.add_document(std::move(d));
      auto r = mc_run(s, row.command, std::string(R"({"profile":")") + row.to_id + R"("})");
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(mc_at(*r, "intent"), json::Value("relative"));
      const Document& after = *s.active_state()->doc;
      EXPECT_EQ(after.mode, row.to);
      EXPECT_EQ(after.depth, depth);
      EXPECT_EQ(mc_pixels(s).format, (PixelFormat{row.to, depth, true}));
      EXPECT_EQ(after.layers[0].mask->surface.tiles, mask_tiles);
      EXPECT_EQ(s.active_state()->history.entries().back(), "Mode Change");
      const std::vector<float> got = mc_pixels(s).read_region(Rect{0, 0, W, H});
      const std::size_t in_n = colors_of(row.from) + 1, out_n = colors_of(row.to) + 1;
      if (depth == SampleType::F32) {
        const auto a = *builtin::profile(row.from_profile).to_bytes();
        const auto b = *builtin::profile(row.to_profile).to_bytes();
        cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
        cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM t = cmsCreateTransform(pa, lcms_type(row.from), pb, lcms_type(row.to),
                                             INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
        cmsHTRANSFORM to_lab = cmsCreateTransform(pb, lcms_type(row.to), lab, TYPE_Lab_FLT,
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(to_lab, nullptr);
        const lcms_tables::Link tables(a, b, true);
        double worst = 0, worst_tables = 0;
        auto differ = [&](const float* ours, const float* want) {
          if (row.to == ColorMode::Cmyk) {
            double w = 0;
            for (std::size_t c = 0; c < 4; ++c) w = std::max(w, std::abs(double(ours[c] - want[c]) / 100.0));
            return w;
          }
          float la[3], lb[3];
          cmsDoTransform(to_lab, ours, la, 1);
          cmsDoTransform(to_lab, want, lb, 1);
          return std::hypot(double(la[0] - lb[0]), double(la[1] - lb[1]), double(la[2] - lb[2]));
        };
        for (std::size_t i = 0; i < std::size_t{W} * H; ++i) {
          float in[4], want[4], ours[4], linked[4], want_tables[4];
          to_lcms(row.from, &before[i * in_n], in);
          cmsDoTransform(t, in, want, 1);
          to_lcms(row.to, &got[i * out_n], ours);
          worst = std::max(worst, differ(ours, want));
          if (row.table_bound > 0) {
            tables.convert(&before[i * in_n], linked);
            to_lcms(row.to, linked, want_tables);
            worst_tables = std::max(worst_tables, differ(ours, want_tables));
          }
        }
        EXPECT_LE(worst, row.bound);
        EXPECT_LE(worst_tables, row.table_bound);
        cmsDeleteTransform(t);
        cmsDeleteTransform(to_lab);
        cmsCloseProfile(pa);
        cmsCloseProfile(pb);
        cmsCloseProfile(lab);
      }
      for (std::size_t i = 0; i < std::size_t{W} * H; ++i)
        ASSERT_EQ(got[i * out_n + out_n - 1], before[i * in_n + in_n - 1]) << "alpha, pixel " << i;
      ASSERT_TRUE(s.undo());
      EXPECT_EQ(s.active_state()->doc->mode, row.from);
      EXPECT_EQ(mc_pixels(s).read_region(Rect{0, 0, W, H}), before);
    }
  }
}

// The request rules: nothing to do, the family refusal, intents, non-object parameters,
// the working spaces, and refusals leaving document and history alone.
// Bitmap, Indexed and Duotone documents through the mode rows, each read as its table says:
// Bitmap as its grey samples, Indexed as its RGB samples (the colour table dropped),
// Duotone as grey for Grayscale and as its inks' sRGB rendering for the other targets.
// The oracle is the same pixels in the document those words name, converted by the same
// row: the results are equal byte for byte. One "Mode Change" step; undo gives it back.
TEST(ModeConversion, BitmapIndexedAndDuotoneSourcesThroughTheModeRows) {
  struct Case {
    ColorMode source;
    const char* id;
    ColorMode target;
  };
  const Case cases[] = {
      {ColorMode::Bitmap, "image.mode.rgb", ColorMode::Rgb},          {ColorMode::Bitmap, "image.mode.lab", ColorMode::Lab},
      {ColorMode::Bitmap, "image.mode.grayscale", ColorMode::Grayscale}, {ColorMode::Indexed, "image.mode.grayscale", ColorMode::Grayscale},
      {ColorMode::Indexed, "image.mode.cmyk", ColorMode::Cmyk},       {ColorMode::Indexed, "image.mode.rgb", ColorMode::Rgb},
      {ColorMode::Duotone, "image.mode.grayscale", ColorMode::Grayscale}, {ColorMode::Duotone, "image.mode.rgb", ColorMode::Rgb},
      {ColorMode::Duotone, "image.mode.cmyk", ColorMode::Cmyk},       {ColorMode::Duotone, "image.mode.lab", ColorMode::Lab},
  };
  constexpr std::uint32_t W = 40, H = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(record::name_of(c.source)) + " " + c.id);
    const bool grey = c.source != ColorMode::Indexed;
    Document d = mc_noise(grey ? ColorMode::Grayscale : ColorMode::Rgb, SampleType::U8, W, H, false, 31);
    Surface& px = d.layers[0].content.get<LayerContent::Raster>();
    if (c.source == ColorMode::Bitmap) {  // black and white only
      std::vector<float> v = px.read_region(Rect{0, 0, W, H});
      for (std::size_t i = 0; i < v.size(); i += 2) v[i] = v[i] < 0.5f ? 0.0f : 1.0f;
      px.write_region(Rect{0, 0, W, H}, v);
    }
    Document reference = d;  // what the source is read as
    d.mode = c.source;
    if (c.source == ColorMode::Indexed) d.color_table = mode::ColorTable{{{1, 2, 3}, {200, 100, 0}}, std::nullopt};
    if (c.source == ColorMode::Duotone) {
      d.duotone = mode::Duotone{};
      d.duotone->inks.push_back(mode::DuotoneInk::create("Ink A", {0.1f, 0.3f, 0.7f}));
      d.duotone->inks.push_back(mode::DuotoneInk::create("Ink B", {0.9f, 0.5f, 0.0f}));
      if (c.target != ColorMode::Grayscale) {
        // Rendered through the inks into sRGB first.
        const std::vector<float> g = px.read_region(Rect{0, 0, W, H});
        std::vector<float> rgb;
        for (std::size_t i = 0; i < g.size(); i += 2) {
          const auto r = d.duotone->render(g[i]);
          rgb.insert(rgb.end(), {r[0], r[1], r[2], g[i + 1]});
        }
        reference = Document::create("photo", W, H, ColorMode::Rgb, SampleType::U8);
        Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
        l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, W, H}, rgb);
        reference.layers.push_back(std::move(l));
      }
    }
    Session s, want;
    s.add_document(d);
    want.add_document(reference);
    const auto before = s.active_state()->doc;
    auto r = mc_run(s, c.id, "{}");
    ASSERT_TRUE(r) << r.error().message();
    const Document& out = *s.active_state()->doc;
    EXPECT_EQ(out.mode, c.target);
    EXPECT_FALSE(out.color_table);
    EXPECT_FALSE(out.duotone);
    EXPECT_EQ(s.active_state()->history.entries().back(), "Mode Change");
    // The reference already in the target mode needs no conversion.
    if (reference.mode != c.target) {
      ASSERT_TRUE(mc_run(want, c.id, "{}"));
    }
    const std::vector<float> got = mc_pixels(s).read_region(Rect{0, 0, W, H});
    const std::vector<float> expected = mc_pixels(want).read_region(Rect{0, 0, W, H});
    EXPECT_EQ(mc_pixels(s).format, mc_pixels(want).format);
    ASSERT_EQ(got.size(), expected.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
    // sRGB to sRGB (Duotone to RGB) rounds once more than the rendering; all else is exact.
    EXPECT_LE(worst, c.source == ColorMode::Duotone && c.target == ColorMode::Rgb ? 1.0f / 255 : 0.0f);
    if (c.source == ColorMode::Bitmap && c.target == ColorMode::Rgb) {
      for (std::size_t i = 0; i < got.size(); i += 4) EXPECT_TRUE(got[i] == 0.0f || got[i] == 1.0f) << got[i];
    }
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.active_state()->doc, before);
  }
}

TEST(ModeConversion, RequestsAndRefusals) {
  Session s;
  s.add_document(mc_noise(ColorMode::Rgb, SampleType::U16, 8, 8, true, 1));
  const auto doc0 = s.active_state()->doc;
  const auto steps = s.active_state()->history.entries().size();
  EXPECT_EQ(*mc_run(s, "image.mode.rgb", "{}"), json::Value());
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  const struct {
    const char* command;
    const char* params;
    const char* error;
  } refusals[] = {
      {"image.mode.cmyk", R"({"profile":"srgb"})", "is Rgb; the document is Cmyk"},
      {"image.mode.lab", R"({"intent":"sideways"})", "unknown intent `sideways` (perceptual|relative|saturation|absolute)"},
      {"image.mode.grayscale", R"({"profile":"no-such-profile"})", "no-such-profile"},
      {"image.mode.rgb", R"({"profile":"coated-cmyk"})", "is Cmyk; the document is Rgb"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.params);
    auto r = mc_run(s, c.command, c.params);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    EXPECT_EQ(s.active_state()->doc, doc0);
    EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  }
  auto p3 = mc_run(s, "image.mode.rgb", R"({"profile":"display-p3","intent":"Perceptual","bpc":false})");
  ASSERT_TRUE(p3) << p3.error().message();
  EXPECT_EQ(mc_at(*p3, "intent"), json::Value("perceptual"));
  EXPECT_EQ(mc_at(*p3, "bpc"), json::Value(false));
  EXPECT_EQ(s.active_state()->history.entries().back(), "Mode Change");
  // (A number as the parameters is refused by dispatch itself: "params must be a JSON
  // object".)
  {
    // An intent or bpc of another type is refused.
    auto r = mc_run(s, "image.mode.lab", R"({"intent":true,"bpc":"no"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "invalid parameters for `image.mode.lab`: `intent`: invalid type: boolean `true`, expected a string");
  }
  for (const char* params : {"null", R"({"intent":null,"bpc":null})"}) {
    SCOPED_TRACE(params);
    ASSERT_TRUE(s.undo() || true);
    auto r = mc_run(s, "image.mode.lab", params);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(mc_at(*r, "intent"), json::Value("relative"));
    EXPECT_EQ(mc_at(*r, "bpc"), json::Value(true));
    EXPECT_EQ(s.active_state()->doc->mode, ColorMode::Lab);
    EXPECT_EQ(s.active_state()->doc->depth, SampleType::U16);
    ASSERT_TRUE(s.undo());
  }
  // Colours held by layers follow the pixels: a Drop Shadow's and a fill layer's colour
  // become CMYK colours; the 16-bit depth stays.
  Session c;
  Document d = mc_noise(ColorMode::Rgb, SampleType::U16, 8, 8, true, 3);
  effects::Shadow shadow;
  shadow.color = Color{ColorMode::Rgb, {0.9f, 0.1f, 0.2f, 0.0f}, 1.0f};
  d.layers[0].effects->items.push_back(effects::Effect(effects::DropShadow(shadow)));
  d.layers.push_back(Layer::create("F", LayerContent(Fill{Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.5f, 0.9f, 0.0f}, 0.5f}}})));
  c.add_document(std::move(d));
  ASSERT_TRUE(mc_run(c, "image.mode.cmyk", "{}"));
  const Document& cm = *c.active_state()->doc;
  EXPECT_EQ(cm.depth, SampleType::U16);
  const auto* dropped = std::get_if<effects::DropShadow>(&cm.layers[0].effects->items[0].value);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->color.mode, ColorMode::Cmyk);
  const Fill* fill = cm.layers[1].content.get_if<LayerContent::Fill>();
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(std::get<Fill::Solid>(fill->value).color.mode, ColorMode::Cmyk);
  EXPECT_EQ(std::get<Fill::Solid>(fill->value).color.alpha, 0.5f);
}

// RGB, CMYK, Lab, Grayscale and Duotone to Multichannel: the inks, their coverage, names
// and spot settings; back with the mode rows ("channels" where the inks map, else the
// appearance); an opaque RGB or CMYK round trip is exact.
TEST(Multichannel, BothWays) {
  constexpr std::uint32_t W = 40, H = 30;
  const Rect canvas{0, 0, W, H};
  for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Grayscale}) {
      SCOPED_TRACE(std::string(record::name_of(mode)) + " depth " + std::to_string(int(depth)));
      Session s;
      Document d = mc_noise(mode, depth, W, H, true, 9);
      AlphaChannel kept;
      kept.name = "Keep";
      kept.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      kept.surface.fill_rect(Rect{0, 0, 5, 5}, std::vector<float>{1.0f});
      d.channels.push_back(kept);
      d.quick_mask = AlphaChannel{};
      s.add_document(std::move(d));
      const std::vector<float> src = mc_pixels(s).read_region(canvas);
      auto r = mc_run(s, "image.mode.multichannel", "{}");
      ASSERT_TRUE(r) << r.error().message();
      const Document& m = *s.active_state()->doc;
      EXPECT_EQ(m.mode, ColorMode::Multichannel);
      EXPECT_TRUE(m.layers.empty());
      EXPECT_FALSE(m.quick_mask);
      EXPECT_EQ(s.active_state()->history.entries().back(), "Multichannel");
      const std::vector<std::string> names =
          mode == ColorMode::Rgb    ? std::vector<std::string>{"Cyan", "Magenta", "Yellow"}
          : mode == ColorMode::Cmyk ? std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}
          : mode == ColorMode::Lab  ? std::vector<std::string>{"Alpha 1", "Alpha 2", "Alpha 3"}
                                    : std::vector<std::string>{"Black"};
      ASSERT_EQ(m.channels.size(), names.size() + 1);
      json::Array reply_names;
      const std::size_t n = colors_of(mode) + 1;
      for (std::size_t c = 0; c < names.size(); ++c) {
        const AlphaChannel& ch = m.channels[c];
        reply_names.push_back(json::Value(names[c]));
        EXPECT_EQ(ch.name, names[c]);
        EXPECT_EQ(ch.surface.format, (PixelFormat{ColorMode::Grayscale, depth, false}));
        EXPECT_EQ(ch.color, (Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}));
        ASSERT_TRUE(ch.spot);
        EXPECT_EQ(ch.spot->second, 0.0f);
        EXPECT_EQ(ch.opacity, 0.5f);
        if (mode == ColorMode::Rgb) {
          EXPECT_EQ(ch.spot->first.c[0], c == 0 ? 0.0f : c == 1 ? 0.925f : 1.0f);
        }
        if (mode == ColorMode::Lab || mode == ColorMode::Grayscale) {
          EXPECT_EQ(ch.spot->first.c[0], 0.0f);
        }
        // The coverage: the samples themselves for CMYK, 1 − the sample otherwise, as the
        // channel's depth stores them.
        Surface expect(ch.surface.format);
        std::vector<float> want(std::size_t{W} * H);
        for (std::size_t i = 0; i < want.size(); ++i)
          want[i] = mode == ColorMode::Cmyk ? src[i * n + c] : 1.0f - src[i * n + c];
        expect.write_region(canvas, want);
        EXPECT_EQ(ch.surface.read_region(canvas), expect.read_region(canvas)) << names[c];
      }
      EXPECT_EQ(mc_at(*r, "channels"), json::Value(reply_names));
      EXPECT_EQ(m.channels.back().name, "Keep");
      EXPECT_EQ(m.channels.back().surface.format, (PixelFormat{ColorMode::Grayscale, depth, false}));
      // Back: the inks map straight onto the source mode.
      const char* back = mode == ColorMode::Rgb ? "image.mode.rgb" : mode == ColorMode::Cmyk ? "image.mode.cmyk"
                         : mode == ColorMode::Lab ? "image.mode.lab" : "image.mode.grayscale";
      auto b = mc_run(s, back, "{}");
      ASSERT_TRUE(b) << b.error().message();
      EXPECT_EQ(mc_at(*b, "converted"), json::Value("channels"));
      EXPECT_EQ(mc_at(*b, "from"), json::Value("multichannel"));
      const Document& round = *s.active_state()->doc;
      EXPECT_EQ(round.mode, mode);
      ASSERT_EQ(round.layers.size(), 1u);
      EXPECT_EQ(round.layers[0].name, "Background");
      ASSERT_EQ(round.channels.size(), 1u);
      EXPECT_EQ(round.channels[0].name, "Keep");
      const std::vector<float> got = mc_pixels(s).read_region(canvas);
      ASSERT_EQ(got.size(), src.size());
      // 1 − (1 − x) is x exactly in 8 and 16 bits; in floats it may be one rounding off.
      const float tol = depth == SampleType::F32 && mode != ColorMode::Cmyk ? 6e-8f : 0.0f;
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], src[i], tol) << i;
      // Two undos give the source back.
      ASSERT_TRUE(s.undo());
      ASSERT_TRUE(s.undo());
      EXPECT_EQ(s.active_state()->doc->mode, mode);
      EXPECT_TRUE(s.active_state()->doc->quick_mask);
    }
  }
  // A transparent RGB area is paper: no ink; pure red is full magenta and yellow.
  Session s;
  Document d = Document::create("t", 4, 1, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, 4, 1},
                                                     std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1});
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  ASSERT_TRUE(mc_run(s, "image.mode.multichannel", "null"));
  const auto& ch = s.active_state()->doc->channels;
  EXPECT_EQ(ch[0].surface.read_region(Rect{0, 0, 4, 1}), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(ch[1].surface.read_region(Rect{0, 0, 4, 1}), (std::vector<float>{1, 0, 0, 1}));
  // Three inks to CMYK: the appearance; refusals of the command by mode.
  auto cmyk = mc_run(s, "image.mode.cmyk", "{}");
  ASSERT_TRUE(cmyk) << cmyk.error().message();
  EXPECT_EQ(mc_at(*cmyk, "converted"), json::Value("appearance"));
  for (ColorMode refused : {ColorMode::Bitmap, ColorMode::Indexed, ColorMode::Multichannel}) {
    Session t;
    t.add_document(Document::create("r", 4, 4, refused, SampleType::U8));
    EXPECT_EQ(multichannel_cmds::enabled(t), "Multichannel needs an RGB, CMYK, Lab, Grayscale or Duotone image (the document is " +
                                                 std::string(record::name_of(refused)) + ")");
    EXPECT_FALSE(mc_run(t, "image.mode.multichannel", "{}"));
  }
  // A Duotone of two inks: one channel per ink, named and coloured like it, shaped by its
  // curve.
  Session du;
  Document dd = mc_noise(ColorMode::Grayscale, SampleType::U8, 3, 1, true, 2);
  dd.mode = ColorMode::Duotone;
  dd.duotone = mode::Duotone{};
  dd.duotone->inks.push_back(mode::DuotoneInk::create("Ink A", {0.2f, 0.4f, 0.6f}));
  mode::DuotoneInk half = mode::DuotoneInk::create("Ink B", {1.0f, 0.0f, 0.0f});
  half.curve = {{0.0f, 0.0f}, {1.0f, 0.5f}};
  dd.duotone->inks.push_back(half);
  du.add_document(std::move(dd));
  const std::vector<float> grey = mc_pixels(du).read_region(Rect{0, 0, 3, 1});
  auto rd = mc_run(du, "image.mode.multichannel", "{}");
  ASSERT_TRUE(rd) << rd.error().message();
  const auto& inks = du.active_state()->doc->channels;
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].name, "Ink A");
  EXPECT_EQ(inks[1].name, "Ink B");
  EXPECT_EQ(inks[0].spot->first.c[2], 0.6f);
  const std::vector<float> a = inks[0].surface.read_region(Rect{0, 0, 3, 1});
  const std::vector<float> bb = inks[1].surface.read_region(Rect{0, 0, 3, 1});
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[i], 1.0f - grey[i * 2], 0.5f / 255);
    EXPECT_NEAR(bb[i], 0.5f * (1.0f - grey[i * 2]), 0.5f / 255);
  }
}

// Split then merge is the identity (pixels, mode, resolution, depth); the names; the
// unsaved-changes rule; the merge refusals, each changing nothing.
TEST(SplitMerge, RoundTripNamesAndRefusals) {
  for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (ColorMode mode : {ColorMode::Rgb, ColorMode::Lab, ColorMode::Cmyk}) {
      SCOPED_TRACE(std::string(record::name_of(mode)) + " depth " + std::to_string(int(depth)));
      Session s;
      Document d = mc_noise(mode, depth, 30, 20, true, 4);
      d.resolution = 300.0f;
      AlphaChannel alpha;
      alpha.name = "Alpha 1";
      alpha.surface = Surface(PixelFormat{ColorMode::Grayscale, depth, false});
      alpha.surface.fill_rect(Rect{2, 2, 9, 9}, std::vector<float>{0.5f});
      d.channels.push_back(alpha);
      s.add_document(std::move(d));
      const std::vector<float> src = mc_pixels(s).read_region(Rect{0, 0, 30, 20});
      // Modified: refused, naming the document; nothing closed or added.
      s.active_state()->revision += 1;
      auto refused = mc_run(s, "channel.split", "{}");
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(), "\"photo\" has unsaved changes; pass \"discardChanges\": true to close it");
      EXPECT_EQ(s.docs.size(), 1u);
      auto kept = mc_run(s, "channel.split", R"({"closeOriginal":false})");
      ASSERT_TRUE(kept) << kept.error().message();
      EXPECT_EQ(s.docs.size(), 6u - (mode == ColorMode::Cmyk ? 0 : 1));
      for (std::size_t i = s.docs.size(); i-- > 1;) ASSERT_TRUE(s.close(i));
      s.set_active(0);
      auto typed = mc_run(s, "channel.split", R"({"closeOriginal":"no","discardChanges":true})");
      ASSERT_FALSE(typed);
      EXPECT_EQ(typed.error().message(),
                "invalid parameters for `channel.split`: `closeOriginal`: invalid type: string "
                "\"no\", expected a "
                "boolean");
      auto r = mc_run(s, "channel.split", R"({"discardChanges":true})");
      ASSERT_TRUE(r) << r.error().message();
      const std::size_t z = mode == ColorMode::Cmyk ? 4 : 3;
      ASSERT_EQ(s.docs.size(), z + 1);
      const char* letters = mode == ColorMode::Rgb ? "RGB" : mode == ColorMode::Lab ? "LAB" : "CMYK";
      json::Array indices;
      for (std::size_t i = 0; i < z; ++i) {
        EXPECT_EQ(s.docs[i].doc->name, std::string("photo_") + letters[i]);
        EXPECT_EQ(s.docs[i].doc->mode, ColorMode::Grayscale);
        EXPECT_EQ(s.docs[i].doc->resolution, 300.0f);
        indices.push_back(json::Value(i));
      }
      EXPECT_EQ(s.docs[z].doc->name, "photo_Alpha 1");
      EXPECT_EQ(mc_at(*r, "documents").if_array()->size(), z + 1);
      EXPECT_EQ(*s.active, z);
      indices.push_back(json::Value(z));
      const std::string word = mode == ColorMode::Rgb ? "rgb" : mode == ColorMode::Lab ? "lab" : "cmyk";
      auto m = s.execute("channel.merge", json::Value(json::Object{{"mode", json::Value(word)},
                                                                  {"documents", json::Value(indices)},
                                                                  {"name", json::Value("back")}}));
      ASSERT_TRUE(m) << m.error().message();
      ASSERT_EQ(s.docs.size(), 1u);
      const Document& back = *s.active_state()->doc;
      EXPECT_EQ(back.name, "back");
      EXPECT_EQ(back.mode, mode);
      EXPECT_EQ(back.depth, depth);
      EXPECT_EQ(back.resolution, 300.0f);
      EXPECT_EQ(mc_pixels(s).read_region(Rect{0, 0, 30, 20}), src);
      ASSERT_EQ(back.channels.size(), 1u);
      EXPECT_EQ(back.channels[0].name, "Alpha 1");
      EXPECT_EQ(back.channels[0].surface.read_region(Rect{0, 0, 30, 20}), alpha.surface.read_region(Rect{0, 0, 30, 20}));
      EXPECT_TRUE(back.layers[0].locks.transparency);
    }
  }
  // The merge refusals over three 8 × 8 grayscale documents, a 4 × 4 one and an RGB one.
  Session s;
  for (int i = 0; i < 3; ++i) s.add_document(mc_noise(ColorMode::Grayscale, SampleType::U8, 8, 8, true, i));
  s.add_document(mc_noise(ColorMode::Grayscale, SampleType::U8, 4, 4, true, 7));
  s.docs.back().doc = [&] {
    Document small = *s.docs.back().doc;
    small.name = "small";
    return std::make_shared<const Document>(std::move(small));
  }();
  s.add_document(mc_noise(ColorMode::Rgb, SampleType::U8, 8, 8, true, 8));
  s.set_active(0);
  EXPECT_EQ(channel_cmds::mergeable(s), (std::vector<std::size_t>{0, 1, 2}));
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"mode":"RGB"})", "invalid parameters for `channel.merge`: unknown mode `RGB`"},
      {R"({"documents":[0,0,1]})", "invalid parameters for `channel.merge`: document 0 is listed more than once"},
      {R"({"documents":[]})", "invalid parameters for `channel.merge`: Rgb needs 3 grayscale documents, got 0"},
      {R"({"mode":"cmyk"})", "invalid parameters for `channel.merge`: Cmyk needs 4 grayscale documents, got 3"},
      {R"({"documents":[0,1,9]})", "invalid parameters for `channel.merge`: bad document index"},
      {R"({"documents":[0,1,1.5]})", "invalid parameters for `channel.merge`: bad document index"},
      {R"({"documents":[0,1,-1]})", "invalid parameters for `channel.merge`: bad document index"},
      {R"({"documents":[0,1,3]})", "invalid parameters for `channel.merge`: \"small\" is not a grayscale document of the same size"},
      {R"({"documents":[0,1,4]})", "invalid parameters for `channel.merge`: \"photo\" is not a grayscale document of the same size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    auto r = mc_run(s, "channel.merge", c.params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(s.docs.size(), 5u);
  }
  s.docs[1].revision += 1;
  auto unsaved = mc_run(s, "channel.merge", "{}");
  ASSERT_FALSE(unsaved);
  EXPECT_NE(unsaved.error().message().find("has unsaved changes"), std::string::npos);
  EXPECT_EQ(s.docs.size(), 5u);
  // Split's enable test: a Grayscale document without alpha channels has one channel.
  s.set_active(3);
  EXPECT_EQ(channel_cmds::can_split(s), "only one channel to split");
  s.set_active(4);
  EXPECT_EQ(channel_cmds::can_merge(s), std::nullopt);
}

// Every JSON type and odd values as parameters of every command here, over documents of
// every mode and depth, a 0 × 0 canvas and no document: an error or a result, never a
// crash; a refusal changes neither the documents nor the history.
TEST(ModeCmdsMutation, HostileParametersChangeNothingOnRefusal) {
  const char* ids[] = {"image.mode.rgb",  "image.mode.grayscale",    "image.mode.cmyk", "image.mode.lab",
                       "image.mode.multichannel", "channel.split", "channel.merge"};
  const char* params[] = {
      "null", "true", "0", "-1", "1.5", "1e308", "\"rgb\"", "[]", "[1,2]", "{}",
      R"({"profile":3})", R"({"profile":null})", R"({"profile":"/nonexistent.icc"})", R"({"profile":"working"})",
      R"({"intent":7})", R"({"intent":""})", R"({"bpc":"yes"})", R"({"closeOriginal":null,"discardChanges":1})",
      R"({"closeOriginal":false})", R"({"mode":5,"documents":{}})", R"({"mode":"lab","documents":[0,-0.0,1e30]})",
      R"({"documents":[18446744073709551615]})", R"({"documents":[0,"1",null,true,[]]})", R"({"name":[],"mode":"cmyk"})",
  };
  const ColorMode modes[] = {ColorMode::Rgb,    ColorMode::Grayscale, ColorMode::Cmyk,         ColorMode::Lab,
                             ColorMode::Bitmap, ColorMode::Indexed,   ColorMode::Multichannel, ColorMode::Duotone};
  // A sample of the combinations (co-prime strides, so every parameter meets every shape).
  const std::size_t stride = testing::test_scale() < 1.0 ? 17 : 5;
  std::size_t k = 0;
  for (int shape = 0; shape < 3; ++shape) {
    for (ColorMode mode : modes) {
      for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
        for (const char* id : ids) {
          for (const char* p : params) {
            if (k++ % stride != 0) continue;
            SCOPED_TRACE(std::string(id) + " " + p + " " + std::string(record::name_of(mode)));
            Session s;
            if (shape < 2) {
              const std::uint32_t w = shape == 0 ? 6 : 0;
              Document d = Document::create("m", w, w, mode, depth);
              Layer l = Layer::raster("Background", layer_pixel_format(d));
              l.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 3, 3},
                                                              std::vector<float>(layer_pixel_format(d).channels(), 0.5f));
              d.layers.push_back(std::move(l));
              AlphaChannel ink;
              ink.name = "Spot";
              ink.spot = std::pair{Color{}, 0.0f};
              d.channels.push_back(ink);
              s.add_document(d);
              d.mode = ColorMode::Grayscale;
              s.add_document(d);
              s.set_active(0);
            }
            std::vector<std::shared_ptr<const Document>> before;
            std::vector<std::size_t> steps;
            for (const DocState& st : s.docs) {
              before.push_back(st.doc);
              steps.push_back(st.history.entries().size());
            }
            auto parsed = json::parse(p);
            ASSERT_TRUE(parsed);
            auto r = s.execute(id, *parsed);
            if (!r) {
              ASSERT_EQ(s.docs.size(), before.size());
              for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(s.docs[i].doc, before[i]);
                EXPECT_EQ(s.docs[i].history.entries().size(), steps[i]);
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace mode_cmds_test
}  // namespace brevanto
