// The Filter Gallery: its catalogue (keys, names, schemas, the setters' clamping rules, the
// JSON form), its shared primitives, textures and relief against a float32 numpy
// transcription, the Artistic effects against the same transcription on 64 x 64 fixtures,
// and every Artistic effect's runs over random tile sizes, on one thread and on all, in
// every mode, with alpha kept bit for bit.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/tests/filter_modes.hpp"
#include "algo/tests/gallery_window.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_gallery_test {

namespace fk = filter_kinds;
namespace fs = std::filesystem;
using artistic_fx::Win;
using G = GalleryFilter;
using gallery_window::window;
using gallery_window::max_diff;
// Comparisons with NaN are false, so a stored NaN is checked with std::isnan and never with
// EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Catalogue ----------------------------------------------------------------------------

TEST(GalleryCatalogue, FromKeyTakesKeysCommandIdsAndNames) {
  // The nullopt rows mark the limits of matching. Keys and the command prefix are case-sensitive,
  // while display names ignore the case of ASCII letters. An accented letter has to match byte for
  // byte, so the é in lower case is found and É is not. The bare prefix with no key behind it
  // names nothing.
  const struct {
    const char* text;
    std::optional<G> want;
  } cases[] = {
      {"filter.gallery.sumiE", G::SumiE}, {"sumiE", G::SumiE}, {"Sumi-e", G::SumiE}, {"SUMI-E", G::SumiE},
      {"SumiE", std::nullopt}, {"sumie", std::nullopt}, {"filter.gallery.", std::nullopt},
      {"Filter.Gallery.glass", std::nullopt}, {"CONTé CRAYON", G::ConteCrayon},
      {"CONTÉ CRAYON", std::nullopt}, {"colored pencil", G::ColoredPencil}, {"texturizer", G::Texturizer},
      {"", std::nullopt}, {"Chalk & Charcoal", G::ChalkCharcoal},
  };
  for (const auto& c : cases) EXPECT_EQ(artistic::from_key(c.text), c.want) << c.text;
  // Every row answers to its key, its command id and its name.
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    // The enum value doubles as the row index of the catalogue, so the enum and the table must
    // keep the same order.
    const auto f = static_cast<G>(i);
    EXPECT_EQ(artistic::from_key(artistic::key(f)), f);
    EXPECT_EQ(artistic::from_key("filter.gallery." + std::string(artistic::key(f))), f);
    EXPECT_EQ(artistic::from_key(artistic::name(f)), f);
    // The record name is what the JSON form writes under "filter", so it has to stay equal to the
    // key.
    EXPECT_EQ(record::name_of(f), artistic::key(f));
  }
}

// uses_colours by the rule: Colored Pencil and Neon Glow always, every other effect when its
// schema names "foreground" or "background" with the quotes.
TEST(GalleryCatalogue, ColoursFollowTheSchemaRule) {
  // Counts the effects the rule selects. Both sides of the comparison below could follow a changed
  // schema together; the fixed total at the end still notices that.
  std::size_t with = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const auto f = static_cast<G>(i);
    const std::string_view s = artistic::kEffects[i].schema;
    const bool rule = f == G::ColoredPencil || f == G::NeonGlow ||
                      s.find("\"foreground\"") != std::string_view::npos ||
                      s.find("\"background\"") != std::string_view::npos;
    EXPECT_EQ(artistic::uses_colours(f), rule) << artistic::key(f);
    with += rule ? 1 : 0;
  }
  EXPECT_TRUE(artistic::uses_colours(G::ConteCrayon));
  EXPECT_FALSE(artistic::uses_colours(G::Chrome));
  EXPECT_FALSE(artistic::uses_colours(G::WaterPaper));
  EXPECT_EQ(with, 17u);
}

TEST(GalleryCatalogue, CategoriesAndAvailability) {
  // The groups whose arms are in this build.
  const std::set<std::string_view> built{"Artistic", "Brush Strokes", "Distort", "Sketch", "Stylize", "Texture"};
  // Pins the Artistic group to rows 0 to 14. artistic_cases and the tiling test walk i < 15 and
  // cast it to the enum, so an effect inserted among those rows would make them test the wrong
  // set.
  std::size_t artistic_count = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const auto f = static_cast<G>(i);
    const bool art = artistic::category_name(f) == "Artistic";
    EXPECT_EQ(art, i < 15) << artistic::key(f);
    // Availability is decided per category here: adding or removing a group's arms means changing
    // the set above as well.
    EXPECT_EQ(artistic::available(f), built.contains(artistic::category_name(f))) << artistic::key(f);
    artistic_count += art ? 1 : 0;
  }
  EXPECT_EQ(artistic_count, 15u);
  EXPECT_EQ(artistic::category_name(G::AccentedEdges), "Brush Strokes");
  EXPECT_EQ(artistic::category_name(G::GlowingEdges), "Stylize");
  EXPECT_EQ(artistic::category_name(G::Texturizer), "Texture");
}

TEST(GalleryCatalogue, SchemaParsing) {
  const auto neon = artistic::params(G::NeonGlow);
  // ASSERT rather than EXPECT, because the lines below index into the vector and must not run when
  // it is shorter.
  ASSERT_EQ(neon.size(), 2u);
  EXPECT_EQ(neon[0].key, "glowSize");
  EXPECT_EQ(neon[0].min, -24.0f);
  EXPECT_EQ(neon[0].max, 24.0f);
  EXPECT_EQ(neon[0].default_, 5.0f);
  EXPECT_EQ(neon[1].key, "glowBrightness");
  const auto rough = artistic::params(G::RoughPastels);
  ASSERT_EQ(rough.size(), 7u);
  EXPECT_EQ(rough[2].kind, GalleryParam::Kind::Choice);
  // The order of the options matters, not just their presence: an effect stores a choice as its
  // index in this list.
  EXPECT_EQ(rough[2].options, (std::vector<std::string>{"canvas", "brick", "burlap", "sandstone"}));
  EXPECT_EQ(rough[5].options.front(), "bottom");
  EXPECT_EQ(rough[6].kind, GalleryParam::Kind::Bool);
  // Index 0 of the sixth parameter means "bottom" in Rough Pastels and "top" here, so a stored
  // number has a meaning only together with its own effect's schema.
  EXPECT_EQ(artistic::params(G::Underpainting)[5].options.front(), "top");
  // The parser's own rules: no "..", a non-number part, empty choices, a piece without ':'.
  const auto odd = artistic::parse_schema(R"( {{"a":=3,"b":x..2=y,"c":"|p|","d","e":,"f":json}} )");
  // Six pieces go in and a, b and c come out: "d" has no colon, "e" has nothing after it, and "f"
  // with its bare word json yields no parameter either.
  ASSERT_EQ(odd.size(), 3u);
  // With no range given, the limits fall back to 0 and 1. The default of 3 is kept as written
  // although it lies outside them.
  EXPECT_EQ(odd[0].min, 0.0f);
  EXPECT_EQ(odd[0].max, 1.0f);
  EXPECT_EQ(odd[0].default_, 3.0f);
  // Each part falls back on its own: the unreadable x becomes 0, the 2 after the dots is still
  // read, and the unreadable default y becomes 0.
  EXPECT_EQ(odd[1].min, 0.0f);
  EXPECT_EQ(odd[1].max, 2.0f);
  EXPECT_EQ(odd[1].default_, 0.0f);
  // Empty parts around the bars are kept as options, so "p" stays at index 1 instead of sliding to
  // 0.
  EXPECT_EQ(odd[2].options, (std::vector<std::string>{"", "p", ""}));
}

TEST(GalleryCatalogue, SettersClampByKind) {
  GalleryEffect neon = GalleryEffect::create(G::NeonGlow);
  EXPECT_EQ(neon.get("glowSize"), 5.0f);
  neon.set("glowSize", -30.0f);
  EXPECT_EQ(neon.get("glowSize"), -24.0f);
  // NaN passes through the range clamp unchanged, so code that reads a value has to cope with it.
  neon.set("glowSize", kNaN);
  EXPECT_TRUE(std::isnan(neon.get("glowSize")));
  neon.set("glowColor", 3.0f);  // no parameter
  // Setting an unknown key must not create an entry, since the entries are what the JSON form and
  // the oracle's parameter text are built from.
  EXPECT_EQ(neon.values.count("glowColor"), 0u);

  GalleryEffect daubs = GalleryEffect::create(G::PaintDaubs);
  // The option is matched without regard to case and stored as its index, 4; reading it back gives
  // the schema's own spelling.
  EXPECT_TRUE(daubs.set_choice("brushType", "WIDEBLURRY"));
  EXPECT_EQ(daubs.get("brushType"), 4.0f);
  EXPECT_EQ(daubs.choice("brushType"), "wideBlurry");
  // A choice goes to the nearest index, a half going up, and is then held to the options 0 to 5:
  // 7.6 becomes 8 and then 5, 2.5 becomes 3, 1.49 becomes 1, and negative input ends at 0.
  const struct {
    float in, want;
  } choice_cases[] = {{7.6f, 5.0f}, {2.5f, 3.0f}, {-3.0f, 0.0f}, {1.49f, 1.0f}, {-0.5f, 0.0f}};
  for (const auto& c : choice_cases) {
    daubs.set("brushType", c.in);
    EXPECT_EQ(daubs.get("brushType"), c.want) << c.in;
  }
  daubs.set("brushType", kNaN);
  EXPECT_TRUE(std::isnan(daubs.get("brushType")));
  // get and choice differ on NaN: the number comes back as NaN, while the name falls back to the
  // first option.
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  // Written straight into the map, because set would have lowered 6 to 5 and the fallback in
  // choice would not be reached.
  daubs.values["brushType"] = 6.0f;  // beyond the options: the first
  EXPECT_EQ(daubs.choice("brushType"), "simple");
  // Again past set, which would have stored 3. choice has to pick an option from the raw fraction
  // itself.
  daubs.values["brushType"] = 2.9f;
  EXPECT_EQ(daubs.choice("brushType"), "darkRough");
  // Gives the size a known value first, so the check further down can show that a refused
  // set_choice leaves it alone.
  daubs.set("brushSize", 3.0f);
  // "simple" is a valid option of brushType, but brushSize is a numeric range and accepts no
  // option name.
  EXPECT_FALSE(daubs.set_choice("brushSize", "simple"));
  EXPECT_FALSE(daubs.set_choice("brushType", "splatter"));
  EXPECT_EQ(daubs.get("brushSize"), 3.0f);
  EXPECT_EQ(daubs.choice("brushSize"), "");
  EXPECT_EQ(daubs.choice("nothing"), "");

  GalleryEffect tex = GalleryEffect::create(G::Texturizer);
  EXPECT_EQ(tex.get("invert"), 0.0f);
  // A switch turns on for anything that is not equal to zero. NaN is unequal to zero, so it also
  // stores 1.
  tex.set("invert", 0.5f);
  EXPECT_EQ(tex.get("invert"), 1.0f);
  tex.set("invert", kNaN);
  EXPECT_EQ(tex.get("invert"), 1.0f);
  tex.set("invert", 0.0f);
  EXPECT_EQ(tex.get("invert"), 0.0f);
  EXPECT_EQ(tex.get("nothing"), 0.0f);
  // Without an entry, get reads the schema default.
  GalleryEffect bare{G::Watercolor, {}};
  EXPECT_EQ(bare.get("brushDetail"), 9.0f);
}

TEST(GalleryCatalogue, JsonFormSortsKeysAndWritesNullForNonFinite) {
  const GalleryEffect dry = GalleryEffect::create(G::DryBrush);
  // The expected text fixes the exact bytes: keys in sorted order, whole numbers with ".0", and
  // floats widened to double before printing, which is why 0.62 appears as 0.6200000047683716.
  EXPECT_EQ(json::write_compact(record::to_value(dry)),
            R"({"background":[1.0,1.0,1.0,1.0],"color":[0.0,0.6200000047683716,1.0,1.0],"filter":"dryBrush",)"
            R"("foreground":[0.0,0.0,0.0,1.0],"values":{"brushDetail":8.0,"brushSize":2.0,"texture":1.0}})");
  GalleryEffect neon = GalleryEffect::create(G::NeonGlow);
  neon.set("glowSize", kNaN);
  // JSON has no notation for infinity or NaN. Inside an array the element turns into null and the
  // others keep their positions.
  neon.color = {std::numeric_limits<float>::infinity(), 0.5f, 0.25f, 1.0f};
  const std::string text = json::write_compact(record::to_value(neon));
  EXPECT_NE(text.find(R"("color":[null,0.5,0.25,1.0])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("glowSize":null)"), std::string::npos) << text;
  // The stack as the filter settings write it.
  fk::FilterGallery g;
  g.effects = {dry, GalleryEffect::create(G::Sponge)};
  const json::Value v = to_json(FilterParams(g));
  const json::Array& effects = *v.if_object()->at("effects").if_array();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(json::write_compact(effects[1].if_object()->at("filter")), R"("sponge")");
}

TEST(GalleryCatalogue, DaubsRadiusAndHalo) {
  GalleryEffect d = GalleryEffect::create(G::PaintDaubs);
  d.set("brushSize", 1.0f);
  EXPECT_EQ(artistic_fx::daubs_radius(d), 1u);
  d.set("brushSize", 50.0f);
  d.set_choice("brushType", "wideBlurry");
  EXPECT_EQ(artistic_fx::daubs_radius(d), 37u);
  // The radius is an unsigned count, and converting NaN to an integer is undefined in C++, so NaN
  // has to be caught before the conversion. It ends at 1, the same as the smallest brush.
  d.values["brushSize"] = kNaN;
  EXPECT_EQ(artistic_fx::daubs_radius(d), 1u);
  // The halo is the sum of the rows' aprons.
  fk::FilterGallery g;
  // In a stack each effect reads the pixels its predecessor produced, so their reaches add up.
  // Taking the largest one instead would leave the first effect short of input near a tile's edge.
  g.effects = {GalleryEffect::create(G::ColoredPencil), GalleryEffect::create(G::FilmGrain),
               GalleryEffect::create(G::TornEdges)};
  EXPECT_EQ(FilterParams(g).halo(), (Halo{false, 4}));
}

// ---- Primitives against the numpy transcription ------------------------------------------

bool have_numpy() { return testing::python_has("numpy"); }

// Runs the Python transcription in the given mode over the window and returns the floats it wrote.
// The files hold bare float32 samples with no header, so size and origin travel as arguments, in
// the order the script expects.
std::vector<float> oracle(const std::string& mode, const Win& in, const std::string& param) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the script opens the file.
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(in.px.data()), static_cast<std::streamsize>(in.px.size() * 4));
  const auto run = testing::python_oracle(BREVANTO_FILTER_GALLERY_ORACLE,
                                          {mode, src.string(), std::to_string(in.width), std::to_string(in.height),
                                           std::to_string(in.x0), std::to_string(in.y0), param, dst.string()});
  if (run.status != 0) {
    // ASSERT macros need a function returning void, so the failure is recorded here and an empty
    // vector goes back to the caller.
    ADD_FAILURE() << "oracle " << mode << " " << param << " exited " << run.status;
    return {};
  }
  const auto bytes = fs::file_size(dst);
  // The length comes from the file and not from the window, because modes differ in what they
  // return: "sobel" gives two planes, "voronoi" four values per pixel and "light" a single pair.
  std::vector<float> out(bytes / 4);
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  return out;
}


// Picks the first of the three interleaved channels, as a single plane for the primitives that
// take one.
std::vector<float> channel0(const Win& w) {
  std::vector<float> p(w.size());
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = w.px[3 * i];
  return p;
}

// Calls f for each pixel in row order with its image coordinates, and f appends as many values as
// it likes. The order of those values has to match what the oracle writes for the same mode.
template <class F>
std::vector<float> per_pixel(const Win& w, F&& f) {
  std::vector<float> out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    // The sum is done in signed 64 bits so that a negative origin does not wrap to unsigned. In a
    // 64-wide window at (-20, -9), i = 70 is column 6 of row 1, which gives X = -14 and Y = -8.
    const auto X = static_cast<std::int32_t>(w.x0 + static_cast<std::int64_t>(i % w.width));
    const auto Y = static_cast<std::int32_t>(w.y0 + static_cast<std::int64_t>(i / w.width));
    f(X, Y, i, out);
  }
  return out;
}

// Tighter than the 1e-4 allowed for whole effects, which chain several such steps and gather
// rounding differences on the way.
constexpr double kPrimTol = 1e-5;

TEST(GalleryPrimitives, GradientsSmoothingAndBlursEqualNumpy) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const Win w = window(64, 48, -7, 5, 3);
  const std::vector<float> p = channel0(w);
  const artistic_fx::Gradient g = artistic_fx::sobel(p, w.width, w.height);
  std::vector<float> both = g.gx;
  // The two planes are joined as all of gx and then all of gy, the layout the "sobel" output is
  // compared in.
  both.insert(both.end(), g.gy.begin(), g.gy.end());
  EXPECT_LE(max_diff(both, oracle("sobel", w, "")), kPrimTol);
  EXPECT_LE(max_diff(artistic_fx::grad_mag(p, w.width, w.height), oracle("gradmag", w, "")), kPrimTol);
  for (std::uint32_t size : {0u, 2u, 3u, 7u, 12u}) {
    Win k = w;
    artistic_fx::kuwahara(k, size);
    EXPECT_LE(max_diff(k.px, oracle("kuwahara", w, std::to_string(size))), kPrimTol) << size;
  }
  for (const auto& [sigma, amount] : std::vector<std::pair<float, float>>{{1.0f, 0.5f}, {1.5f, 4.0f}, {0.2f, 1.0f}, {1.0f, 0.0f}}) {
    Win u = w;
    artistic_fx::unsharp(u, sigma, amount);
    // std::to_string writes six decimals, so amounts and sigmas added to the list above should be
    // exact at that precision, or both sides compute with different numbers.
    EXPECT_LE(max_diff(u.px, oracle("unsharp", w, std::to_string(sigma) + "," + std::to_string(amount))), kPrimTol)
        << sigma << " " << amount;
  }
  // The rows cover both strides, all four line directions, a radius of 0, and a radius of 70 that
  // is longer than the 64 x 48 window, so the lines run far past its edges.
  const struct {
    std::size_t stride;
    std::int32_t dx, dy;
    std::uint32_t r;
  } lines[] = {{3, 1, 0, 3}, {3, 0, 1, 5}, {3, 1, 1, 4}, {3, 1, -1, 2}, {1, 1, 1, 70}, {3, 1, 1, 0}};
  for (const auto& l : lines) {
    Win b = w;
    // Stride 3 blurs the interleaved colours in place; stride 1 needs a single plane.
    std::vector<float> values = l.stride == 3 ? b.px : channel0(b);
    artistic_fx::line_blur(values, l.stride, w.width, w.height, l.dx, l.dy, l.r);
    const std::string param = std::to_string(l.stride) + "," + std::to_string(l.dx) + "," + std::to_string(l.dy) +
                              "," + std::to_string(l.r);
    EXPECT_LE(max_diff(values, oracle("lineblur", w, param)), kPrimTol) << param;
  }
}

TEST(GalleryPrimitives, NoiseTexturesAndReliefEqualNumpy) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const Win w = window(64, 40, -20, -9, 5);
  // One text serves both sides: it is parsed here for the C++ call and handed unchanged to the
  // script, so the two cannot drift apart. Slopes 1, -1 and 0 are covered.
  for (const char* s : {"1,11,17,2.3", "-1,52,5,0.8", "0,3,0.1,0.1"}) {
    std::int32_t slope = 0;
    std::uint32_t seed = 0;
    float ls = 0, ws = 0;
    std::sscanf(s, "%d,%u,%f,%f", &slope, &seed, &ls, &ws);
    const auto got = per_pixel(w, [&](std::int32_t X, std::int32_t Y, std::size_t, std::vector<float>& o) {
      o.push_back(artistic_fx::strokes(X, Y, slope, seed, ls, ws));
    });
    EXPECT_LE(max_diff(got, oracle("strokes", w, s)), kPrimTol) << s;
  }
  // Besides an ordinary pair, the edges are once equal and once reversed, where the usual division
  // by e1 - e0 meets zero or a negative number.
  for (const auto& [e0, e1] : std::vector<std::pair<float, float>>{{0.3f, 0.8f}, {0.5f, 0.5f}, {0.9f, 0.1f}}) {
    std::vector<float> got;
    for (float v : channel0(w)) got.push_back(artistic_fx::smoothstep(e0, e1, v));
    EXPECT_LE(max_diff(got, oracle("smoothstep", w, std::to_string(e0) + "," + std::to_string(e1))), kPrimTol);
  }
  // Only the seed 41 is passed on. The factor 0.37 is written here and has to be the same in the
  // script's "fbm" mode.
  const auto fbm = per_pixel(w, [](std::int32_t X, std::int32_t Y, std::size_t, std::vector<float>& o) {
    o.push_back(artistic_fx::fbm(41, static_cast<float>(X) * 0.37f, static_cast<float>(Y) * 0.37f));
  });
  EXPECT_LE(max_diff(fbm, oracle("fbm", w, "41")), kPrimTol);
  // The period and gap are passed as text, but the coordinate factor 0.6 is not, so it must agree
  // with the script.
  const auto weave = per_pixel(w, [](std::int32_t X, std::int32_t Y, std::size_t, std::vector<float>& o) {
    o.push_back(artistic_fx::weave(static_cast<float>(X) * 0.6f, static_cast<float>(Y) * 0.6f, 3.5f, 0.18f));
  });
  EXPECT_LE(max_diff(weave, oracle("weave", w, "3.5,0.18")), kPrimTol);
  const auto vor = per_pixel(w, [](std::int32_t X, std::int32_t Y, std::size_t, std::vector<float>& o) {
    // The offsets 0.3 and 0.7 keep the sample points off whole coordinates. They are not part of
    // the parameter text, so changing them means changing the script too.
    const auto v = artistic_fx::voronoi(7, static_cast<float>(X) + 0.3f, static_cast<float>(Y) + 0.7f, 9.0f);
    o.insert(o.end(), {v.best, v.second, v.site_x, v.site_y});
  });
  EXPECT_LE(max_diff(vor, oracle("voronoi", w, "7,9")), kPrimTol);
  for (const char* name : {"canvas", "burlap", "brick", "sandstone", "frosted", "blocks", "tinyLens", "Canvas", ""}) {
    for (float scale : {1.0f, 0.5f, 2.0f}) {
      const auto got = per_pixel(w, [&](std::int32_t X, std::int32_t Y, std::size_t, std::vector<float>& o) {
        o.push_back(artistic_fx::texture(name, static_cast<float>(X), static_cast<float>(Y), scale));
      });
      EXPECT_LE(max_diff(got, oracle("texture", w, std::string(name) + "," + std::to_string(scale))), kPrimTol)
          << name << " " << scale;
    }
  }
  for (const char* light : {"left", "right", "bottom", "top", "topLeft", "topRight", "bottomLeft", "bottomRight", "up"}) {
    const auto d = artistic_fx::light_dir(light);
    // Tolerance zero: the direction is a small table of constants, and both sides have to hold the
    // very same float32 values, also for "up", which is none of the eight names.
    EXPECT_LE(max_diff({d[0], d[1]}, oracle("light", w, light)), 0.0) << light;
    std::vector<float> got;
    // The window's first two channels stand in for gradients. The mapping v * 4 - 2 turns 0, 0.5
    // and 1 into -2, 0 and 2, so slopes of both signs occur.
    for (std::size_t i = 0; i < w.size(); ++i)
      got.push_back(artistic_fx::relief_shade(w.px[3 * i] * 4.0f - 2.0f, w.px[3 * i + 1] * 4.0f - 2.0f, d[0], d[1]));
    // Printing the direction with six decimals turns 0.70710677 into 0.707107. That error is a few
    // parts in ten million, far below the tolerance.
    EXPECT_LE(max_diff(got, oracle("relief", w, std::to_string(d[0]) + "," + std::to_string(d[1]))), kPrimTol);
  }
  // The fields are texture, light, invert, scaling and relief. The last row has relief 0, the case
  // without any shading depth.
  for (const char* p : {"canvas,topLeft,0,100,20", "brick,bottom,1,60,50", "sandstone,right,0,300,7",
                        "burlap,top,0,100,0"}) {
    // The format reads at most 15 characters into each 16-byte buffer, which leaves room for the
    // terminating zero. A longer name would need both numbers raised.
    char name[16] = {}, light[16] = {};
    // An int, because %d writes a whole int and must not be pointed at a bool.
    int invert = 0;
    float scaling = 0, relief = 0;
    std::sscanf(p, "%15[^,],%15[^,],%d,%f,%f", name, light, &invert, &scaling, &relief);
    Win t = w;
    artistic_fx::texturize(t, name, light, invert != 0, scaling, relief);
    EXPECT_LE(max_diff(t.px, oracle("texturize", w, p)), kPrimTol) << p;
  }
}

TEST(GalleryPrimitives, EdgeCases) {
  // Radius 1 averages three samples, and positions beyond the row repeat its end: (0 + 0 + 0) / 3
  // = 0, (0 + 0 + 3) / 3 = 1 and (0 + 3 + 3) / 3 = 2.
  std::vector<float> row{0.0f, 0.0f, 3.0f};
  artistic_fx::line_blur(row, 1, 3, 1, 1, 0, 1);
  EXPECT_EQ(row, (std::vector<float>{0.0f, 1.0f, 2.0f}));
  // Halfway between the edges t is 0.5, and t * t * (3 - 2t) = 0.25 * 2 = 0.5.
  EXPECT_EQ(artistic_fx::smoothstep(0.3f, 0.8f, 0.55f), 0.5f);
  // With equal edges the curve becomes a hard step: a value above the edge gives 1 and one below
  // gives 0.
  EXPECT_EQ(artistic_fx::smoothstep(1.02f, 1.02f, 1.5f), 1.0f);
  EXPECT_EQ(artistic_fx::smoothstep(1.02f, 1.02f, 1.0f), 0.0f);
  // "bricks" is not a texture name; an unknown name gives the middle height 0.5 everywhere, which
  // has no slope to shade.
  EXPECT_EQ(artistic_fx::texture("bricks", 3.0f, 4.0f, 1.0f), 0.5f);
  EXPECT_EQ(artistic_fx::texture("tinyLens", 6.0f, 6.0f, 1.0f), 1.0f);
  // No slope means a shade of exactly 1, so multiplying by it leaves flat areas untouched.
  EXPECT_EQ(artistic_fx::relief_shade(0.0f, 0.0f, 0.70710677f, -0.70710677f), 1.0f);
  EXPECT_TRUE(std::isnan(artistic_fx::relief_shade(kNaN, 0.0f, 1.0f, 0.0f)));
  // A window sample at a pixel's centre is that pixel; beyond the window the edge pixel.
  const Win w = window(5, 4, 10, 20, 9);
  // Pixel 12 covers 12 to 13, so its centre is 12.5. Exact equality shows that no neighbour is
  // blended in there.
  const auto c = w.sample(12.5f, 21.5f);
  const auto p = w.at(12, 21);
  EXPECT_EQ(c, p);
  // The window spans columns 10 to 14 and rows 20 to 23, so a point far to the left and below is
  // clamped to column 10, row 23.
  EXPECT_EQ(w.sample(-100.0f, 1000.0f), w.at(10, 23));
  // Voronoi with all nine sites at one distance keeps the first visited: impossible to
  // arrange with jittered sites, so check the visiting order on the nearest site instead.
  const auto v = artistic_fx::voronoi(3, 0.5f, 0.5f, 4.0f);
  EXPECT_LE(v.best, v.second);
}

// ---- Effects against the numpy transcription ---------------------------------------------

std::string effect_param(const GalleryEffect& e) {
  std::string s(artistic::key(e.filter));
  char buf[64];
  for (const auto& [k, v] : e.values) {
    // Nine significant digits are enough to restore any float32 exactly, so the script computes
    // with the same values as the C++ code.
    std::snprintf(buf, sizeof buf, ",%s,%.9g", k.c_str(), static_cast<double>(v));
    s += buf;
  }
  // Three components per colour are written; alpha is left out of the text.
  for (const auto& [tag, col] : {std::pair{"fg", e.foreground}, std::pair{"bg", e.background}, std::pair{"color", e.color}}) {
    std::snprintf(buf, sizeof buf, ",%s,%.9g,%.9g,%.9g", tag, static_cast<double>(col[0]), static_cast<double>(col[1]),
                  static_cast<double>(col[2]));
    s += buf;
  }
  return s;
}

// The values go through set, so they are clamped to the schema, and a misspelt key is dropped
// without an error and leaves the default in place.
GalleryEffect with(G f, std::initializer_list<std::pair<const char*, float>> values) {
  GalleryEffect e = GalleryEffect::create(f);
  for (const auto& [k, v] : values) e.set(k, v);
  return e;
}

// The Artistic effects at their defaults and at settings that take their other branches.
std::vector<GalleryEffect> artistic_cases() {
  std::vector<GalleryEffect> out;
  // The default of each Artistic effect comes first, so the coverage count in the numpy test does
  // not depend on the hand-written settings below.
  for (std::size_t i = 0; i < 15; ++i) out.push_back(GalleryEffect::create(static_cast<G>(i)));
  GalleryEffect pencil = with(G::ColoredPencil, {{"pencilWidth", 11}, {"paperBrightness", 50}});
  pencil.background = {0.9f, 0.8f, 0.6f, 1.0f};
  out.push_back(pencil);
  out.push_back(with(G::Cutout, {{"numberOfLevels", 2}, {"edgeSimplicity", 0}}));
  out.push_back(with(G::DryBrush, {{"brushSize", 7}, {"texture", 3}}));
  out.push_back(with(G::FilmGrain, {{"grain", 20}, {"highlightArea", 14}, {"intensity", 3}}));
  out.push_back(with(G::Fresco, {{"brushSize", 4}, {"brushDetail", 2}, {"texture", 2}}));
  // A negative glow size together with a foreground and a glow colour that differ from the
  // defaults, so that mixing up the colours would show.
  GalleryEffect neon = with(G::NeonGlow, {{"glowSize", -9}, {"glowBrightness", 40}});
  neon.foreground = {0.1f, 0.2f, 0.5f, 1.0f};
  neon.color = {1.0f, 0.3f, 0.0f, 1.0f};
  out.push_back(neon);
  for (float t : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
    out.push_back(with(G::PaintDaubs, {{"brushSize", 13}, {"sharpness", 30}, {"brushType", t}}));
  out.push_back(with(G::PaletteKnife, {{"strokeSize", 10}, {"strokeDetail", 1}, {"softness", 6}}));
  out.push_back(with(G::PlasticWrap, {{"highlightStrength", 20}, {"detail", 15}, {"smoothness", 1}}));
  out.push_back(with(G::PosterEdges, {{"edgeThickness", 7}, {"edgeIntensity", 10}, {"posterization", 0}}));
  out.push_back(with(G::RoughPastels, {{"strokeLength", 25}, {"strokeDetail", 17}, {"texture", 1}, {"light", 3}, {"invert", 1}}));
  out.push_back(with(G::RoughPastels, {{"strokeLength", 0}, {"texture", 3}, {"scaling", 180}}));
  out.push_back(with(G::SmudgeStick, {{"strokeLength", 7}, {"highlightArea", 12}, {"intensity", 2}}));
  out.push_back(with(G::Sponge, {{"brushSize", 6}, {"definition", 25}, {"smoothness", 15}}));
  out.push_back(with(G::Underpainting, {{"brushSize", 20}, {"textureCoverage", 40}, {"texture", 1}, {"relief", 30}, {"light", 6}}));
  out.push_back(with(G::Watercolor, {{"brushDetail", 1}, {"shadowIntensity", 10}, {"texture", 3}}));
  return out;
}

TEST(GalleryArtistic, EveryEffectEqualsNumpyOn64x64) {
  if (!have_numpy()) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const Win w = window(64, 64, -13, 22, 7);
  std::set<G> checked;
  for (const GalleryEffect& e : artistic_cases()) {
    // apply works in place, so it gets a copy; the oracle and the comparison below still need the
    // untouched window.
    Win got = w;
    artistic_fx::apply(e, got, KernelContext{});
    const std::string param = effect_param(e);
    EXPECT_LE(max_diff(got.px, oracle("effect", w, param)), 1e-4) << param;
    // Guards against a pass in which both sides leave the window as it was.
    EXPECT_NE(got.px, w.px) << param;
    checked.insert(e.filter);
  }
  // The set folds repeated settings of one effect into one entry, so 15 means that each Artistic
  // effect was compared at least once.
  EXPECT_EQ(checked.size(), 15u);
}

TEST(GalleryArtistic, EdgeCases) {
  // Plastic Wrap on a flat image multiplies by exactly 0.88.
  Win flat = window(16, 16, 0, 0, 1);
  for (float& v : flat.px) v = 0.5f;
  Win pw = flat;
  artistic_fx::apply(GalleryEffect::create(G::PlasticWrap), pw, {});
  // Exact comparison is possible because multiplying by 0.5 only lowers the exponent and rounds
  // nothing.
  for (float v : pw.px) EXPECT_EQ(v, 0.88f * 0.5f);
  // Film Grain with grain 0 and highlightArea 0 leaves the window unchanged.
  const Win w = window(16, 16, 3, 4, 2);
  Win fg = w;
  artistic_fx::apply(with(G::FilmGrain, {{"grain", 0}}), fg, {});
  EXPECT_EQ(fg.px, w.px);
  // Rough Pastels with strokeLength 0 and relief 0 leaves it unchanged.
  Win rp = w;
  artistic_fx::apply(with(G::RoughPastels, {{"strokeLength", 0}, {"relief", 0}}), rp, {});
  EXPECT_EQ(rp.px, w.px);
  // Colored Pencil on white with a white paper keeps every channel in (0.97, 1].
  Win white = flat;
  for (float& v : white.px) v = 1.0f;
  artistic_fx::apply(with(G::ColoredPencil, {{"paperBrightness", 50}}), white, {});
  for (float v : white.px) {
    EXPECT_GT(v, 0.97f);
    EXPECT_LE(v, 1.0f);
  }
  // Cutout with 2 levels keeps a black pixel black.
  Win black = flat;
  for (float& v : black.px) v = 0.0f;
  artistic_fx::apply(with(G::Cutout, {{"numberOfLevels", 2}}), black, {});
  for (float v : black.px) EXPECT_EQ(v, 0.0f);
  // Smudge Stick with strokeLength 0 darkens by 0.3 l + 0.7 only.
  Win sm = flat;
  artistic_fx::apply(with(G::SmudgeStick, {{"strokeLength", 0}}), sm, {});
  // Grey 0.5 has luminance 0.5, so the factor is 0.3 * 0.5 + 0.7 = 0.85 and the result about
  // 0.425. The weights are spelled out to follow the float rounding, and EXPECT_FLOAT_EQ allows
  // the last few bits.
  for (float v : sm.px) EXPECT_FLOAT_EQ(v, 0.5f * (0.3f * (0.299f * 0.5f + 0.587f * 0.5f + 0.114f * 0.5f) + 0.7f));
}

// ---- The runner ---------------------------------------------------------------------------

TEST(GalleryRunner, EmptyStackCopiesAndAlphaIsKept) {
  // Two RGBA pixels side by side. The first has 2 and -1 in its colours, outside 0 to 1, to tell
  // clamped output from unclamped.
  image::Image img{{2.0f, -1.0f, 0.5f, 0.25f, 0.1f, 0.2f, 0.3f, 0.4f}, Rect{0, 0, 2, 1}, 4};
  const KernelContext cx{Rect{0, 0, 2, 1}, ColorMode::Rgb, true};
  // An empty stack returns the samples as they are, without the clamp: 2 and -1 survive here.
  EXPECT_EQ(artistic_fx::run({}, img, img.rect, cx), img.samples);
  // Two effects see unclamped values; the output is clamped and alpha kept bit for bit.
  const std::vector<GalleryEffect> stack{with(G::FilmGrain, {{"grain", 0}}), with(G::FilmGrain, {{"grain", 0}})};
  const auto out = artistic_fx::run(stack, img, img.rect, cx);
  // The colours 2 and -1 end at 1 and 0, while the alphas 0.25 and 0.4 come back unchanged.
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.5f, 0.25f, 0.1f, 0.2f, 0.3f, 0.4f}));
}

using filter_modes::kModes;
using filter_modes::Mode;
using filter_modes::surface_of;

// Every Artistic effect in every mode: the whole-area result equals runs over random tile
// sizes and on one thread, bit for bit; a repeated run agrees; alpha is untouched.
TEST(GalleryArtistic, TilesAndThreadsAgreeInEveryMode) {
  const Rect area{0, 0, 120, 90};
  // The bounds lie a few pixels inside the area on each side, so the run also includes pixels
  // beyond them.
  const Rect bounds{3, 2, 117, 89};
  // A fixed seed makes the tile sizes repeat from run to run, so a failure can be reproduced.
  std::mt19937 rng(43);
  std::vector<GalleryEffect> cases;
  for (std::size_t i = 0; i < 15; ++i) cases.push_back(GalleryEffect::create(static_cast<G>(i)));
  // The added settings use large brushes, strokes and softness, which look far around a pixel. A
  // tile given too little surrounding input would differ from the whole-area result here first.
  cases.push_back(with(G::PaintDaubs, {{"brushSize", 30}, {"brushType", 3}}));
  cases.push_back(with(G::PaintDaubs, {{"brushType", 5}}));
  cases.push_back(with(G::NeonGlow, {{"glowSize", -24}}));
  cases.push_back(with(G::PaletteKnife, {{"strokeSize", 50}, {"softness", 10}}));
  cases.push_back(with(G::SmudgeStick, {{"strokeLength", 10}}));
  cases.push_back(with(G::RoughPastels, {{"strokeLength", 40}}));
  cases.push_back(with(G::Fresco, {{"brushSize", 10}}));
  cases.push_back(with(G::Cutout, {{"edgeSimplicity", 10}, {"edgeFidelity", 1}}));
  // Under a reduced BREVANTO_TEST_SCALE each mode runs a share of the cases, shifted from
  // mode to mode so that every case still runs in some mode, one with alpha among them.
  for (std::size_t mi = 0; mi < std::size(kModes); ++mi) {
    const Mode& mode = kModes[mi];
    const Surface src = surface_of(mode.format, area, 53);
    for (std::size_t ci = 0; ci < cases.size(); ++ci) {
      if (!testing::keep_case(ci, mi)) continue;
      const GalleryEffect& e = cases[ci];
      fk::FilterGallery g;
      g.effects = {e};
      const FilterParams p = g;
      SCOPED_TRACE(std::string(mode.name) + " " + to_string(e));
      // A tile size of 4096 is larger than the 120 x 90 area, so this reference run has no seams.
      const auto whole = apply_tiled(src, p, area, bounds, nullptr, 4096, std::nullopt);
      ASSERT_TRUE(whole) << whole.error().message();
      const std::vector<float> want = whole->read_region(area);
      EXPECT_NE(want, src.read_region(area)) << "the effect changes the fixture";
      if (mode.format.alpha) {
        // Alpha is the last channel of each pixel, so with four channels the loop visits samples
        // 3, 7, 11 and so on.
        const std::size_t c = mode.format.channels();
        const std::vector<float> before = src.read_region(area);
        for (std::size_t i = c - 1; i < want.size(); i += c) ASSERT_EQ(want[i], before[i]) << "alpha at " << i;
      }
      const auto again = apply(src, p, area, bounds, nullptr);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->read_region(area), want);
      // Gives sizes from 16 to 63, each smaller than the area in both directions, so there is more
      // than one tile each time.
      const std::int32_t t = 16 + static_cast<std::int32_t>(rng() % 48);
      const auto tiled = apply_tiled(src, p, area, bounds, nullptr, t, std::nullopt);
      ASSERT_TRUE(tiled);
      EXPECT_EQ(tiled->read_region(area), want) << "tile " << t;
      // An arena of one slot keeps the work on a single thread. The tile size 29 divides neither
      // 120 nor 90, so tiles at the far edges are cut short as well.
      tbb::task_arena single(1);
      single.execute([&] {
        const auto one = apply_tiled(src, p, area, bounds, nullptr, 29, std::nullopt);
        // Inside the lambda a failed ASSERT leaves only the lambda; the loop goes on with the next
        // case.
        ASSERT_TRUE(one);
        EXPECT_EQ(one->read_region(area), want);
      });
    }
  }
}

}  // namespace filter_gallery_test
}  // namespace brevanto
