// The extended filter commands and Color to Alpha: their table after the core filters, the
// lenient readers of every extended kind (a table per family), the two seed readers and the
// colour readers side by side, lights, pins and paths read from lists, the choice lists
// dispatch checks, Relight's and Color to Alpha's own checks and enable tests, and the
// runner's steps for them (colours injected, the displacement map, Color to Alpha on a
// Background layer, a routine that is not in this build).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/core/image.hpp"
#include "doc/content/smart_object.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/filter/color_to_alpha_cmds.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/filter/filters_ext.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace filters_ext_test {

using edit_checks::expect_one_step;
using edit_checks::edited;
using edit_checks::expect_unchanged;
using edit_checks::parsed;
using edit_checks::run;
using edit_checks::snapshot;
namespace fk = filter_kinds;

using Px = std::array<float, 4>;

// A white Background and a pixel layer "L" with a coloured block, "L" active.
LayerId add_ext_fixture(Session& s, ColorMode mode = ColorMode::Rgb) {
  // The Background goes in first and "L" is pushed after it, so tests reach them as layers.front()
  // and layers.back(). Nothing here sets the active layer itself: that comes from add_document,
  // and a test that needs another layer active sets active_layer afterwards.
  Document d = Document::with_background("d", 64, 48, mode, SampleType::U8, Color{mode, {1, 1, 1, 0}, 1});
  Layer l = Layer::raster("L", PixelFormat{mode, SampleType::U8, true});
  Surface& px = l.content.get<Surface>();
  // The block spans x 8..55 and y 8..39, which leaves a transparent margin of 8 pixels on each
  // side of the 64 x 48 canvas. Red cycles through 0, 1/3, 2/3, 1 by column and green through 0,
  // 1/2, 1 by row, so neighbouring pixels differ and a blur or a shift shows up. Blue stays at
  // 0.5.
  for (std::int32_t y = 8; y < 40; ++y)
    for (std::int32_t x = 8; x < 56; ++x) px.write_pixel(x, y, Px{(x % 4) / 3.0f, (y % 3) / 2.0f, 0.5f, 1.0f});
  // The id is copied out before the layer is moved into the document, since `l` may not be read
  // after the move.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  return id;
}

// Parses JSON text and reads it as the settings of the command `id`. The check is an EXPECT
// because a function that returns a value can't use ASSERT; an id that reads as no filter is
// reported, and a default FilterParams is returned so the caller's comparison still runs instead
// of dereferencing an empty result.
FilterParams read(std::string_view id, std::string_view params) {
  auto r = filters::params_for(id, parsed(params));
  EXPECT_TRUE(r) << id;
  return r ? *r : FilterParams{};
}

// ---- the table ----------------------------------------------------------------------------

struct ExtRow {
  std::string_view id, label, submenu;
};
// The order of the rows is part of what is checked: row i must stand at the registry position i +
// 1 places after Last Filter. A command registered among these needs its row here at the same
// place, with its label spelled exactly, including the one-character ellipsis.
constexpr ExtRow kExtTable[] = {
    {"filter.pixelate.colorHalftone", "Color Halftone…", "Pixelate"},
    {"filter.pixelate.crystallize", "Crystallize…", "Pixelate"},
    {"filter.pixelate.facet", "Facet", "Pixelate"},
    {"filter.pixelate.fragment", "Fragment", "Pixelate"},
    {"filter.pixelate.mezzotint", "Mezzotint…", "Pixelate"},
    {"filter.pixelate.pointillize", "Pointillize…", "Pixelate"},
    {"filter.stylize.diffuse", "Diffuse…", "Stylize"},
    {"filter.stylize.extrude", "Extrude…", "Stylize"},
    {"filter.stylize.oilPaint", "Oil Paint…", "Stylize"},
    {"filter.stylize.tiles", "Tiles…", "Stylize"},
    {"filter.stylize.traceContour", "Trace Contour…", "Stylize"},
    {"filter.stylize.wind", "Wind…", "Stylize"},
    {"filter.distort.displace", "Displace…", "Distort"},
    {"filter.distort.shear", "Shear…", "Distort"},
    {"filter.distort.zigZag", "ZigZag…", "Distort"},
    {"filter.render.fibers", "Fibers…", "Render"},
    {"filter.render.lensFlare", "Lens Flare…", "Render"},
    {"filter.render.lightingEffects", "Lighting Effects…", "Render"},
    {"filter.render.relight", "Relight…", "Render"},
    {"filter.noise.reduceNoise", "Reduce Noise…", "Noise"},
    {"filter.blur.smartBlur", "Smart Blur…", "Blur"},
    {"filter.blur.lensBlur", "Lens Blur…", "Blur"},
    {"filter.blur.shapeBlur", "Shape Blur…", "Blur"},
    {"filter.blurGallery.tiltShift", "Tilt-Shift…", "Blur Gallery"},
    {"filter.blurGallery.irisBlur", "Iris Blur…", "Blur Gallery"},
    {"filter.blurGallery.fieldBlur", "Field Blur…", "Blur Gallery"},
    {"filter.blurGallery.spinBlur", "Spin Blur…", "Blur Gallery"},
    {"filter.blurGallery.pathBlur", "Path Blur…", "Blur Gallery"},
    {"filter.other.custom", "Custom…", "Other"},
    {"filter.other.hsbHsl", "HSB/HSL", "Other"},
    {"filter.video.deInterlace", "De-Interlace…", "Video"},
    {"filter.video.ntscColors", "NTSC Colors", "Video"},
    {"filter.other.colorToAlpha", "Color to Alpha…", "Other"},
};

// Finds Last Filter by its id instead of by a fixed index, then compares the registry with
// kExtTable row by row from the next position. Core filters can therefore be added before Last
// Filter without touching this test, while a command slipped in between the extended ones fails
// it.
TEST(FiltersExt, TheTableFollowsTheCoreFiltersThenColorToAlpha) {
  const auto& specs = registry().specs;
  const auto last_core = registry().position("filter.lastFilter");
  ASSERT_TRUE(last_core);
  // Guards the indexing below: the last row read is at last_core + size of the table, so the
  // registry must hold at least one more entry than that.
  ASSERT_GE(specs.size(), *last_core + 1 + std::size(kExtTable));
  // A session without a document, used to ask each row's enable test for its reason. The expected
  // answer is the same text for the whole table.
  Session none;
  for (std::size_t i = 0; i < std::size(kExtTable); ++i) {
    const CommandSpec& spec = specs[*last_core + 1 + i];
    SCOPED_TRACE(kExtTable[i].id);
    EXPECT_EQ(spec.id, kExtTable[i].id);
    EXPECT_EQ(spec.label, kExtTable[i].label);
    // The menu path is copied into a vector so that it compares by content. It must have exactly
    // two steps, Filter and the submenu, so a row nested deeper or placed directly under Filter
    // fails.
    EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()),
              (std::vector<std::string_view>{"Filter", kExtTable[i].submenu}));
    EXPECT_TRUE(spec.recordable);
    EXPECT_EQ(spec.shortcut, std::nullopt);
    EXPECT_EQ(spec.enabled(none), std::optional<std::string>("no document open"));
    // Every id reads as a filter (Last Filter and the precondition ask with null).
    EXPECT_TRUE(filters::params_for(spec.id, json::Value()));
  }
  // Three near misses of a real id: one letter too many, a capital, and one letter too few. Ids
  // must match whole and by case; a prefix match would let the first or the last of them through.
  for (std::string_view wrong : {"filter.stylize.windy", "Filter.stylize.wind", "filter.stylize.win"})
    EXPECT_FALSE(filters::params_for(wrong, json::Value())) << wrong;
}

// ---- the readers --------------------------------------------------------------------------

TEST(FiltersExtReaders, NullGivesEveryDefault) {
  // Pins the defaults of the readers. A row writes its expectation as the kind's own struct, which
  // converts to FilterParams, so it states both which kind the id maps to and the values in field
  // order. Changing a default in a reader, or reordering the fields of a kind, has to be followed
  // here.
  struct Case {
    std::string_view id;
    FilterParams want;
  } cases[] = {
      {"filter.pixelate.colorHalftone", fk::ColorHalftone{8, {108, 162, 90, 45}}},
      {"filter.pixelate.crystallize", fk::Crystallize{10, 0}},
      {"filter.pixelate.mezzotint", fk::Mezzotint{MezzotintType::FineDots, 0}},
      {"filter.pixelate.pointillize", fk::Pointillize{5, 0, {1, 1, 1, 1}}},
      {"filter.stylize.diffuse", fk::Diffuse{DiffuseMode::Normal, 0}},
      {"filter.stylize.extrude", fk::Extrude{ExtrudeType::Blocks, 30, 30, false, false, false, 0}},
      {"filter.stylize.oilPaint", fk::OilPaint{4, 5, 1, 5, true, -60, 1}},
      {"filter.stylize.tiles", fk::Tiles{10, 10, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}},
      {"filter.stylize.traceContour", fk::TraceContour{128, false}},
      {"filter.stylize.wind", fk::Wind{WindMethod::Wind, true, 0}},
      {"filter.distort.displace", fk::Displace{10, 10, true, UndefinedAreas::Repeat, nullptr}},
      {"filter.distort.shear", fk::Shear{{{0, 0}, {0.5f, 0}, {1, 0}}, UndefinedAreas::Wrap}},
      {"filter.distort.zigZag", fk::ZigZag{10, 5, ZigZagStyle::PondRipples}},
      {"filter.render.fibers", fk::Fibers{16, 4, 0, {0, 0, 0, 1}, {1, 1, 1, 1}}},
      {"filter.render.lensFlare", fk::LensFlare{100, 0.5f, 0.5f, LensType::Zoom}},
      {"filter.render.lightingEffects", fk::LightingEffects{{Light{}}, 0, 0, 0, 8, TextureChannel::None, 50, true}},
      {"filter.render.relight", fk::Relight{45, 40, 40, 55, 0, 25}},
      {"filter.noise.reduceNoise", fk::ReduceNoise{6, 60, 45, 25, false}},
      {"filter.blur.smartBlur", fk::SmartBlur{3, 25, BlurQuality::High, SmartBlurMode::Normal}},
      {"filter.blur.lensBlur", fk::LensBlur{15, 6, 0, 0, DepthSource::None, 0, false, 0, 255, 0, Distribution::Uniform, false, 0, nullptr}},
      {"filter.blur.shapeBlur", fk::ShapeBlur{10, BlurShape::Circle}},
      {"filter.blurGallery.tiltShift", fk::TiltShift{15, 0.5f, 0.5f, 0, 0.1f, 0.15f}},
      {"filter.blurGallery.irisBlur", fk::IrisBlur{{IrisPin{}}}},
      {"filter.blurGallery.fieldBlur", fk::FieldBlur{{FieldPin{}}}},
      {"filter.blurGallery.spinBlur", fk::SpinBlur{{SpinPin{}}}},
      {"filter.blurGallery.pathBlur", fk::PathBlur{{BlurPath{}}}},
      {"filter.other.hsbHsl", fk::HsbHsl{HsbModel::Rgb, HsbModel::Hsb}},
      {"filter.other.colorToAlpha", fk::ColorToAlpha{{1, 1, 1, 1}, 0, 1}},
      {"filter.video.deInterlace", fk::DeInterlace{false, true}},
      {"filter.video.ntscColors", fk::NtscColors{}},
  };
  // The text "null" parses to a JSON null, the same value that stands for "no parameters"
  // elsewhere in these tests, so the reader must fill in the whole record by itself.
  for (const Case& c : cases) EXPECT_EQ(read(c.id, "null"), c.want) << c.id;
  // Custom's default is checked apart because its kernel is a vector of 25 weights, five rows of
  // five. Index 12 is 2 * 5 + 2, the centre, so with scale 1 and offset 0 each pixel maps to
  // itself.
  std::vector<float> identity(25, 0.0f);
  identity[12] = 1.0f;
  EXPECT_EQ(read("filter.other.custom", "null"), FilterParams(fk::Custom{identity, 1, 0}));
}

// The readers repair a value instead of refusing it. A number out of range moves to the nearest
// bound: cellSize 1 reads as 3 and 1000 as 300. A count is rounded with halves going up, then held
// in range: 2.5 gives 3, and 99.5 stays at 99. A value of the wrong type, such as the text "10"
// for a number, gives the default.
TEST(FiltersExtReaders, ClampsWordsFlagsAndFallbacks) {
  // Not all numbers are clamped. Oil Paint's angle 500, Color Halftone's channel1 720, Lens Blur's
  // rotation 720 and Tilt-Shift's centerX 3 pass as given, while Lens Flare's centre is held to
  // -0.5..1.5. Shear's amount is a percentage that becomes the middle point: -30 gives -0.3, and
  // 150 is held to 1. An empty points list falls back to that amount.
  struct Case {
    // Words match by exact case: "MediumDots" and "fromleft" fall back to the default. A flag must
    // be a JSON boolean, so solidFrontFaces 1 and removeJpegArtifact "true" both read as false. In
    // Shear's points an entry that is not a pair of numbers is dropped and the rest kept, which
    // leaves two points out of four.
    std::string_view id, params;
    FilterParams want;
  } cases[] = {
      {"filter.pixelate.crystallize", R"({"cellSize": 1})", fk::Crystallize{3, 0}},
      {"filter.pixelate.crystallize", R"({"cellSize": 1000})", fk::Crystallize{300, 0}},
      {"filter.pixelate.crystallize", R"({"cellSize": "10"})", fk::Crystallize{10, 0}},
      {"filter.stylize.tiles", R"({"count": 0})", fk::Tiles{1, 10, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}},
      {"filter.stylize.tiles", R"({"count": 99.5})", fk::Tiles{99, 10, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}},
      {"filter.stylize.tiles", R"({"count": 2.5})", fk::Tiles{3, 10, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}},
      {"filter.pixelate.mezzotint", R"({"type": "MediumDots"})", fk::Mezzotint{MezzotintType::FineDots, 0}},
      {"filter.pixelate.mezzotint", R"({"type": "longStrokes"})", fk::Mezzotint{MezzotintType::LongStrokes, 0}},
      {"filter.stylize.wind", R"({"direction": "fromleft"})", fk::Wind{WindMethod::Wind, true, 0}},
      {"filter.stylize.wind", R"({"direction": "fromLeft", "method": "blast"})", fk::Wind{WindMethod::Blast, false, 0}},
      {"filter.stylize.extrude", R"({"depthMode": "random", "solidFrontFaces": 1})", fk::Extrude{ExtrudeType::Blocks, 30, 30, false, false, false, 0}},
      {"filter.stylize.extrude", R"({"depthMode": "levelBased", "type": "pyramids"})", fk::Extrude{ExtrudeType::Pyramids, 30, 30, true, false, false, 0}},
      {"filter.stylize.oilPaint", R"({"lighting": false, "angle": 500})", fk::OilPaint{4, 5, 1, 5, false, 500, 1}},
      {"filter.pixelate.colorHalftone", R"({"channel1": 720, "maxRadius": 2})", fk::ColorHalftone{4, {720, 162, 90, 45}}},
      {"filter.distort.displace", R"({"undefinedAreas": 5})", fk::Displace{10, 10, true, UndefinedAreas::Repeat, nullptr}},
      {"filter.distort.displace", R"({"undefinedAreas": "wrap", "fit": "tile"})", fk::Displace{10, 10, false, UndefinedAreas::Wrap, nullptr}},
      {"filter.distort.displace", R"({"undefinedAreas": "Repeat"})", fk::Displace{10, 10, true, UndefinedAreas::Wrap, nullptr}},
      {"filter.distort.displace", R"({"undefinedAreas": "transparent"})", fk::Displace{10, 10, true, UndefinedAreas::Transparent, nullptr}},
      {"filter.distort.shear", R"({"points": [[0, 0], [0.5, 0.2, 9], "x", [1, 0]]})", fk::Shear{{{0, 0}, {1, 0}}, UndefinedAreas::Wrap}},
      {"filter.distort.shear", R"({"points": [], "amount": 150})", fk::Shear{{{0, 0}, {0.5f, 1}, {1, 0}}, UndefinedAreas::Wrap}},
      {"filter.distort.shear", R"({"amount": -30})", fk::Shear{{{0, 0}, {0.5f, -0.3f}, {1, 0}}, UndefinedAreas::Wrap}},
      {"filter.distort.zigZag", R"({"style": "aroundCenter"})", fk::ZigZag{10, 5, ZigZagStyle::AroundCenter}},
      {"filter.render.lensFlare", R"({"centerX": -1, "centerY": 2, "brightness": 5, "lens": "prime50"})", fk::LensFlare{10, -0.5f, 1.5f, LensType::Zoom}},
      {"filter.blur.smartBlur", R"({"quality": "best", "radius": 0})", fk::SmartBlur{0.1f, 25, BlurQuality::High, SmartBlurMode::Normal}},
      {"filter.blur.smartBlur", R"({"quality": "low"})", fk::SmartBlur{3, 25, BlurQuality::Low, SmartBlurMode::Normal}},
      {"filter.blur.lensBlur", R"({"shape": "octagon", "invert": true, "depthMap": "layerMask", "distribution": "Gaussian"})",
       fk::LensBlur{15, 8, 0, 0, DepthSource::LayerMask, 0, true, 0, 255, 0, Distribution::Uniform, false, 0, nullptr}},
      {"filter.blur.lensBlur", R"({"shape": "circle", "rotation": 720})",
       fk::LensBlur{15, 6, 0, 720, DepthSource::None, 0, false, 0, 255, 0, Distribution::Uniform, false, 0, nullptr}},
      {"filter.blur.shapeBlur", R"({"radius": 2, "shape": "heart"})", fk::ShapeBlur{5, BlurShape::Heart}},
      {"filter.blur.shapeBlur", R"({"radius": 5000})", fk::ShapeBlur{1000, BlurShape::Circle}},
      {"filter.other.custom", R"({"kernel": [2000, -2000, 0.5], "scale": 0})", fk::Custom{{999, -999, 0.5f}, 1, 0}},
      {"filter.other.hsbHsl", R"({"inputMode": "hsl", "rowOrder": "rgb"})", fk::HsbHsl{HsbModel::Hsl, HsbModel::Rgb}},
      {"filter.other.hsbHsl", R"({"rowOrder": "HSB"})", fk::HsbHsl{HsbModel::Rgb, HsbModel::Rgb}},
      {"filter.other.colorToAlpha", R"({"color": [2, 0.5, -1], "opacityThreshold": 3, "transparencyThreshold": -1})", fk::ColorToAlpha{{1, 0.5f, 0, 1}, 0, 1}},
      {"filter.other.colorToAlpha", R"({"color": [0, 1, 0, 0.25], "opacityThreshold": 1e39})", fk::ColorToAlpha{{0, 1, 0, 0.25f}, 0, 1}},
      {"filter.video.deInterlace", R"({"eliminate": "evenFields", "createBy": "duplication"})", fk::DeInterlace{true, false}},
      {"filter.noise.reduceNoise", R"({"removeJpegArtifact": "true"})", fk::ReduceNoise{6, 60, 45, 25, false}},
      {"filter.blurGallery.tiltShift", R"({"focus": 5, "transition": 0, "angle": 120, "centerX": 3})", fk::TiltShift{15, 3, 0.5f, 120, 2, 0.001f}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.id, c.params), c.want) << c.id << " " << c.params;
  // A kernel longer than 25 weights is cut to the first 25. A shorter one is not filled up: the
  // three-number kernel in the table above stays three numbers long, with its values held to
  // -999..999 and its scale of 0 read as 1.
  EXPECT_EQ(std::get<fk::Custom>(read("filter.other.custom", R"({"kernel": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]})").value).kernel,
            std::vector<float>(25, 1.0f));
  // A kernel that is not a list counts as not given, so the default of 25 weights comes back.
  EXPECT_EQ(std::get<fk::Custom>(read("filter.other.custom", R"({"kernel": "1"})").value).kernel.size(), 25u);
}

// For Displace's undefinedAreas there are three outcomes: a missing key gives Repeat, a text that
// names no word gives Wrap, and a number counts as missing and gives Repeat. HSB/HSL's rowOrder
// works the same way with Hsb and Rgb. A reader that folds "unknown word" and "missing" into one
// default breaks these rows.
TEST(FiltersExtReaders, KeysWhosePresenceOrExactValueMatters) {
  // A text given differs from a key left out even when it names no word; counts round the
  // number itself, not its nearest float.
  struct Case {
    // The last row shows why counts are rounded as doubles. 2.4999999999 rounds to 2, but the
    // nearest float to it is exactly 2.5, which would round to 3.
    std::string_view id, params;
    FilterParams want;
  } cases[] = {
      {"filter.distort.displace", R"({"undefinedAreas": ""})", fk::Displace{10, 10, true, UndefinedAreas::Wrap, nullptr}},
      {"filter.distort.displace", "{}", fk::Displace{10, 10, true, UndefinedAreas::Repeat, nullptr}},
      {"filter.distort.shear", R"({"undefinedAreas": "repeat"})", fk::Shear{{{0, 0}, {0.5f, 0}, {1, 0}}, UndefinedAreas::Repeat}},
      {"filter.other.hsbHsl", R"({"rowOrder": ""})", fk::HsbHsl{HsbModel::Rgb, HsbModel::Rgb}},
      {"filter.other.hsbHsl", R"({"rowOrder": 5})", fk::HsbHsl{HsbModel::Rgb, HsbModel::Hsb}},
      {"filter.other.hsbHsl", "{}", fk::HsbHsl{HsbModel::Rgb, HsbModel::Hsb}},
      {"filter.stylize.tiles", R"({"count": 2.4999999999})", fk::Tiles{2, 10, TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.id, c.params), c.want) << c.id << " " << c.params;
  // Lighting Effects' one light reads "color" and "radius", which its summary never shows.
  const FilterParams lit = read("filter.render.lightingEffects", R"({"color": "#ff0000", "radius": 20})");
  // With no "lights" list the filter builds one light from the command's own keys. There the
  // colour may be written as "#rrggbb", and the radius is clamped: 20 becomes 10.
  const auto& light = std::get<fk::LightingEffects>(lit.value).lights.at(0);
  EXPECT_EQ(light.color, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(light.radius, 10.0f);
  // The light's radius when the key is left out, as a contrast to the clamped value above.
  EXPECT_EQ(std::get<fk::LightingEffects>(read("filter.render.lightingEffects", "{}").value).lights.at(0).radius, 0.8f);
  // The two keys are searched for with their quotation marks, so a longer key that merely contains
  // the word would not count. If either key is put into the schema's summary, these checks must
  // change with it.
  const CommandSpec* spec = find("filter.render.lightingEffects");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(std::string(spec->params).find("\"radius\""), std::string::npos);
  EXPECT_EQ(std::string(spec->params).find("\"color\""), std::string::npos);
}

// Shows where the two seed readers agree and where they part, since the same JSON seed can give
// different random patterns depending on which one a filter uses. Merging them would change the
// result of recorded steps with large seeds.
TEST(FiltersExtReaders, TheTwoSeedRulesSideBySide) {
  // The core rule clamps to 32 bits first; the extended rule keeps the low 32 bits.
  struct Case {
    std::string_view seed;
    std::uint32_t core, ext;
  } cases[] = {
      {"4294967296", 2147483647u, 0u}, {"-1", 4294967295u, 4294967295u}, {"2.5", 3u, 3u},
      {"7.5", 8u, 8u},                 {"-7.5", 4294967288u, 4294967288u}, {"4294967297", 2147483647u, 1u},
      {"\"42\"", 0u, 0u},              {"4294967295", 4294967295u, 4294967295u},
  };
  for (const Case& c : cases) {
    // The seed's text is spliced into the JSON as it stands, so a row can give a number or, with
    // its own quotation marks, a string.
    const json::Value p = parsed(std::string(R"({"seed": )") + std::string(c.seed) + "}");
    EXPECT_EQ(filters::seed(p), c.core) << c.seed;
    EXPECT_EQ(static_cast<std::uint32_t>(filters_ext::seed(p)), c.ext) << c.seed;
    // Ties the rule to a real filter: Crystallize must take its seed through the extended reader,
    // not the core one.
    EXPECT_EQ(std::get<fk::Crystallize>(filters::params_for("filter.pixelate.crystallize", p)->value).seed, c.ext);
  }
}

TEST(FiltersExtReaders, TheColourReadersSideBySide) {
  // filters_ext::colour: exactly seven bytes with "#", or an array; commands::color_param
  // (Color to Alpha): any leading "#", six or eight digits.
  const std::array<float, 4> def{0.25f, 0.25f, 0.25f, 1};
  // The fallback is a dark grey that no row's colour produces, so a reader that gave up can be
  // told from one that read something. The two differ on "#gg0000": the first reads the bad digits
  // as 0 and returns black, the second returns the fallback. Both read the pair "+f" as 15.
  struct Case {
    // Array colours are treated alike by both readers. Three numbers get alpha 1, a fourth is the
    // alpha, an entry that is not a number reads as 0, and two entries give the fallback. Neither
    // clamps: [2, -1, 0] comes back unchanged, and bringing it into 0..1 is left to the caller, as
    // Color to Alpha's reader does.
    std::string_view value;
    std::array<float, 4> ext, session;
  } cases[] = {
      {R"("#ff8000")", {1, 128 / 255.0f, 0, 1}, {1, 128 / 255.0f, 0, 1}},
      {R"("#ff80")", def, def},
      {R"("ff8000")", def, {1, 128 / 255.0f, 0, 1}},
      {R"("##ff8000")", def, {1, 128 / 255.0f, 0, 1}},
      {R"("#gg0000")", {0, 0, 0, 1}, def},
      {R"("#+f0000")", {15 / 255.0f, 0, 0, 1}, {15 / 255.0f, 0, 0, 1}},
      {R"("#00ff0080")", def, {0, 1, 0, 128 / 255.0f}},
      {"[1, 0.5, 0]", {1, 0.5f, 0, 1}, {1, 0.5f, 0, 1}},
      {"[1, 0.5, 0, 0.25]", {1, 0.5f, 0, 0.25f}, {1, 0.5f, 0, 0.25f}},
      {"[2, -1, 0]", {2, -1, 0, 1}, {2, -1, 0, 1}},
      {R"(["x", 1, 1])", {0, 1, 1, 1}, {0, 1, 1, 1}},
      {"[1, 1]", def, def},
      {"7", def, def},
  };
  for (const Case& c : cases) {
    const json::Value p = parsed(std::string(R"({"c": )") + std::string(c.value) + "}");
    EXPECT_EQ(filters_ext::colour(p, "c", def), c.ext) << c.value;
    EXPECT_EQ(commands::color_param(p, "c", def), c.session) << c.value;
  }
}

// The list reader works item by item. An item is either an object with named members or an array
// of values in field order; whatever it leaves out keeps the type's default, and one bad member
// drops the whole item instead of being defaulted.
TEST(FiltersExtReaders, ListsOfLightsPinsAndPaths) {
  using filters_ext::list;
  // An empty object or array element gives all defaults; unreadable elements are dropped.
  EXPECT_EQ(list<IrisPin>(parsed(R"({"pins": [{}]})")), (std::vector<IrisPin>{IrisPin{}}));
  EXPECT_EQ(list<IrisPin>(parsed(R"({"pins": [[]]})")), (std::vector<IrisPin>{IrisPin{}}));
  // When no item survives, the result is no value at all, not an empty vector. The filters rely on
  // this to tell "no usable list" from a list and to build a single item from the command's keys.
  for (std::string_view none : {R"({"pins": []})", R"({"pins": {}})", R"({"pins": [1, "x", null]})", "[]"})
    EXPECT_FALSE(list<IrisPin>(parsed(none))) << none;
  // The array form may stop early: [0.3, 0.7] sets x and y and leaves the other fields at their
  // defaults. It may not be too long: a SpinPin has six fields, so the pin with seven values is
  // dropped.
  SpinPin short_pin;
  short_pin.x = 0.3f;
  short_pin.y = 0.7f;
  EXPECT_EQ(list<SpinPin>(parsed(R"({"pins": [[0.3, 0.7], [1, 2, 3, 4, 5, 6, 7]]})")), (std::vector<SpinPin>{short_pin}));
  // The second pin has its x as text. It is dropped as a whole; reading it as a pin at the default
  // place would put a blur where nobody asked for one.
  IrisPin first;
  first.x = 0.2f;
  EXPECT_EQ(list<IrisPin>(parsed(R"({"pins": [{"x": 0.2}, {"x": "0.4"}]})")), (std::vector<IrisPin>{first}));
  // List values are passed on as given, even x 2 or a negative blur, and an unknown member such as
  // "note" does not spoil the pin.
  IrisPin wide;
  wide.x = 2;
  wide.blur = -5;
  EXPECT_EQ(list<IrisPin>(parsed(R"({"pins": [{"x": 2, "blur": -5, "note": "a"}]})")), (std::vector<IrisPin>{wide}));
  // Inside a list a light's colour must be an array of three numbers. The text form "#ff0000", an
  // array of two and the miscased kind "Spot" each cost the light its place, so one of the four is
  // left. This is stricter than the command's own "color" key, which takes the text form.
  Light red;
  red.kind = LightKind::Point;
  red.color = {1, 0, 0};
  EXPECT_EQ(list<Light>(parsed(R"({"lights": [{"kind": "point", "color": [1, 0, 0]}, {"color": "#ff0000"}, {"color": [1, 0]}, {"kind": "Spot"}]})")),
            (std::vector<Light>{red}));
  // In the array form of a light the first value is the kind's word, followed by x and y.
  Light infinite;
  infinite.kind = LightKind::Infinite;
  infinite.x = 0.5f;
  infinite.y = 0.5f;
  EXPECT_EQ(list<Light>(parsed(R"({"lights": [["infinite", 0.5, 0.5]]})")), (std::vector<Light>{infinite}));
  // An explicit empty points list is kept as a path without points, which clear() builds here
  // whatever the default holds. A point with three coordinates is not accepted, and it takes its
  // whole path with it.
  BlurPath empty;
  empty.points.clear();
  EXPECT_EQ(list<BlurPath>(parsed(R"({"paths": [{"points": []}, {"points": [[0, 0, 1]]}]})")), (std::vector<BlurPath>{empty}));

  // The filters that read them: listed values unclamped (but Spin's angles and Path's
  // speed), else one item from the command's keys.
  Light single;
  // The "lights" list is empty, so one light is built from the command's keys, and these are
  // clamped: cone 120 becomes 89 and radius 0 becomes 0.01. lightZ is passed through as 5.
  single.cone = 89;
  single.radius = 0.01f;
  single.z = 5;
  EXPECT_EQ(std::get<fk::LightingEffects>(read("filter.render.lightingEffects", R"({"lights": [], "cone": 120, "radius": 0, "lightZ": 5})").value).lights,
            (std::vector<Light>{single}));
  // As soon as the list holds a usable light, the command's own keys are ignored: cone 10 has no
  // effect, and the listed cone stays 120 although the key form would have been held to 89.
  Light listed;
  listed.cone = 120;
  EXPECT_EQ(std::get<fk::LightingEffects>(read("filter.render.lightingEffects", R"({"lights": [{"cone": 120}], "cone": 10})").value).lights,
            (std::vector<Light>{listed}));
  // The miscased "Point" falls back to Spot here instead of dropping the light, because the
  // command's keys follow the lenient word rule and not the list's rule.
  Light green;
  green.kind = LightKind::Spot;
  green.color = {0, 1, 0};
  EXPECT_EQ(std::get<fk::LightingEffects>(read("filter.render.lightingEffects", R"({"lightType": "Point", "color": "#00ff00"})").value).lights,
            (std::vector<Light>{green}));
  // From the command's keys the pin is clamped field by field: radiusX 0 becomes 0.001, feather 1
  // becomes 0.99, roundness -5 becomes 0 and blur 600 becomes 500.
  EXPECT_EQ(read("filter.blurGallery.irisBlur", R"({"radiusX": 0, "feather": 1, "roundness": -5, "blur": 600})"),
            FilterParams(fk::IrisBlur{{IrisPin{0.5f, 0.5f, 0.001f, 0.25f, 0, 0, 0.99f, 500}}}));
  // From a list the feather of 5 stays, and the pin's missing blur takes the pin's default of 15,
  // not the command's blur of 1.
  EXPECT_EQ(read("filter.blurGallery.irisBlur", R"({"pins": [{"feather": 5}], "blur": 1})"),
            FilterParams(fk::IrisBlur{{IrisPin{0.5f, 0.5f, 0.35f, 0.25f, 0, 0, 5, 15}}}));
  EXPECT_EQ(read("filter.blurGallery.fieldBlur", R"({"blur": -3})"), FilterParams(fk::FieldBlur{{FieldPin{0.5f, 0.5f, 0}}}));
  // Spin's angles are clamped even in a list: angle is held to -360..360 and blurAngle to 0..360,
  // so 400 and -10 become 360 and 0. The next check reads the same limits from the command's keys
  // with the opposite ends.
  EXPECT_EQ(read("filter.blurGallery.spinBlur", R"({"pins": [{"angle": 400, "blurAngle": -10}]})"),
            FilterParams(fk::SpinBlur{{SpinPin{0.5f, 0.5f, 0.3f, 0.3f, 360, 0}}}));
  EXPECT_EQ(read("filter.blurGallery.spinBlur", R"({"blurAngle": 400, "angle": -500})"),
            FilterParams(fk::SpinBlur{{SpinPin{0.5f, 0.5f, 0.3f, 0.3f, -360, 360}}}));
  // For a listed path the speed is held to 500 while its taper of 300 passes. The same taper given
  // as a command key is held to 100, which the second path below checks.
  BlurPath fast;
  fast.speed = 500;
  fast.taper = 300;
  EXPECT_EQ(read("filter.blurGallery.pathBlur", R"({"paths": [{"speed": 900, "taper": 300}]})"), FilterParams(fk::PathBlur{{fast}}));
  BlurPath tapered;
  tapered.taper = 100;
  EXPECT_EQ(read("filter.blurGallery.pathBlur", R"({"taper": 300})"), FilterParams(fk::PathBlur{{tapered}}));
}

// ---- validation -------------------------------------------------------------------------

TEST(FiltersExtRules, TheChoiceListsAndTheirMessages) {
  // Turns the optional refusal into text, with an empty string for accepted parameters, so
  // acceptance and refusal are compared in the same way.
  auto message = [](std::string_view id, std::string_view params) {
    auto e = filters::validation::validate_params(id, parsed(params));
    return e ? e->message() : std::string();
  };
  // The same miscased word that the lenient readers turn into a default is refused here, and the
  // message lists the accepted words in their order. Reordering a filter's word list therefore
  // changes text a user sees.
  EXPECT_EQ(message("filter.stylize.wind", R"({"method": "WIND"})"),
            "invalid parameters for `filter.stylize.wind`: `method` must be one of wind|blast|stagger");
  // For this row the rules look at the listed words and nothing else. A number in "speed" and
  // parameters that are not an object both pass and are left to the reader.
  EXPECT_EQ(message("filter.stylize.wind", R"({"speed": 9})"), "");
  EXPECT_EQ(message("filter.stylize.wind", "5"), "");
  // "transparent" is a word the Displace reader understands, as the table of readers above shows,
  // yet it is not in the list offered here, so the rule refuses it. The reader and the rule have
  // to be kept apart when words are added.
  EXPECT_EQ(message("filter.distort.displace", R"({"undefinedAreas": "transparent"})"),
            "invalid parameters for `filter.distort.displace`: `undefinedAreas` must be one of repeat|wrap");
  EXPECT_EQ(message("filter.distort.shear", R"({"undefinedAreas": 1})"),
            "invalid parameters for `filter.distort.shear`: `undefinedAreas` must be one of wrap|repeat");
  // In list order: "shape" before "depthMap", whatever the members' order.
  EXPECT_EQ(message("filter.blur.lensBlur", R"({"depthMap": "x", "shape": "circle"})"),
            "invalid parameters for `filter.blur.lensBlur`: `shape` must be one of hexagon|triangle|square|pentagon|heptagon|octagon");
  EXPECT_EQ(message("filter.render.lightingEffects", R"({"texture": "Luminance"})"),
            "invalid parameters for `filter.render.lightingEffects`: `texture` must be one of none|red|green|blue|alpha|luminance");
  EXPECT_EQ(message("filter.render.relight", R"({"angle": 900})"), "");  // Relight checks itself
}

// ---- Relight ------------------------------------------------------------------------------

TEST(Relight, EveryCheckAndTheLockedLayer) {
  Session s;
  add_ext_fixture(s);
  const auto before = snapshot(s);
  const std::string pre = "invalid parameters for `filter.render.relight`: ";
  // The messages are built from the shared prefix at run time, hence std::string for them. Three
  // rows carry a point of their own: a null is a wrong type and not a missing key, of two bad
  // values the angle is reported before the warmth, and 1e39 is a finite double that overflows a
  // float, so it is refused as not finite.
  struct Case {
    std::string_view params;
    std::string message;
  } cases[] = {
      {R"({"softness": 0})", pre + "\"softness\" must be in 1..100"},
      {R"({"elevation": 95})", pre + "\"elevation\" must be in 0..90"},
      {R"({"angle": 200, "warmth": "x"})", pre + "\"angle\" must be in -180..180"},
      {R"({"intensity": "40"})", pre + "\"intensity\" must be a number"},
      {R"({"warmth": 1e39})", pre + "\"warmth\" must be finite"},
      {R"({"warmth": -1e39})", pre + "\"warmth\" must be finite"},
      {R"({"ambient": null})", pre + "\"ambient\" must be a number"},
  };
  // One session serves all the refusals, compared with the same snapshot after each. A check that
  // ran after the layer had been touched, or that left an undo step behind, would fail on its own
  // row.
  for (const Case& c : cases) {
    EXPECT_EQ(run(s, "filter.render.relight", parsed(c.params)).error(), c.message) << c.params;
    expect_unchanged(s, before);
  }
  // Calls the command's function directly with null to reach its own check of the parameters'
  // type.
  EXPECT_EQ(filters_ext::run_relight(s, json::Value()).error().message(), pre + "params must be a JSON object");
  // Accepted bounds reach the runner, which relights the layer in one undo step.
  for (std::string_view ok : {R"({})", R"({"angle": -180, "elevation": 90, "softness": 1, "target": "pixels", "coalesce": "k"})",
                              R"({"angle": 180, "elevation": 0, "softness": 100, "intensity": 40.0})"}) {
    // Each accepted form gets a fresh session, so the single undo step is counted from a clean
    // history. The forms sit on the bounds themselves, -180 and 180, 0 and 90, 1 and 100, and show
    // that the bounds are inclusive.
    Session t;
    add_ext_fixture(t);
    const auto untouched = snapshot(t);
    EXPECT_TRUE(run(t, "filter.render.relight", parsed(ok)).has_value()) << ok;
    expect_one_step(t, untouched, "Relight");
  }
  expect_unchanged(s, before);

  // A group's "all" lock disables it; with an alpha channel targeted it is enabled.
  Document d = *s.active_state()->doc;
  // Moves "L" into a group and locks the group, leaving the layer's own locks alone. The reason
  // below must still be that "L" is locked, so the enable test has to look at the enclosing groups
  // and report the layer, not the group that holds the lock.
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  group.locks.all = true;
  Layer inner = d.layers.back();
  d.layers.pop_back();
  // The id is saved before the layer is moved into the group, because it is needed below to make
  // the nested layer active.
  const LayerId inner_id = inner.id;
  group.content.get_if<LayerContent::Group>()->children.push_back(std::move(inner));
  d.layers.push_back(std::move(group));
  d.channels.push_back(AlphaChannel{});
  // A session holds its document as a pointer to a const Document. The test therefore edits a copy
  // and swaps the pointer, instead of changing the document in place.
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  s.active_state()->active_layer = inner_id;
  EXPECT_EQ(filters_ext::relight_enabled(s), std::optional<std::string>("the layer \"L\" is locked"));
  s.active_state()->channel_view.target = ChannelView::Target::Alpha;
  EXPECT_EQ(filters_ext::relight_enabled(s), std::nullopt);
}

// ---- Color to Alpha -----------------------------------------------------------------------

TEST(ColorToAlpha, EnableReasons) {
  Session none;
  EXPECT_EQ(color_to_alpha_cmds::enabled(none), std::optional<std::string>("no document open"));
  // Both modes must be refused, and the reason has to name the document's own mode, so a user can
  // see what to convert from.
  for (auto [mode, name] : {std::pair{ColorMode::Cmyk, "Cmyk"}, std::pair{ColorMode::Lab, "Lab"}}) {
    Session s;
    add_ext_fixture(s, mode);
    EXPECT_EQ(color_to_alpha_cmds::enabled(s),
              "Color to Alpha needs an RGB or Grayscale document (this one is " + std::string(name) + ")");
  }
  Session s;
  const LayerId id = add_ext_fixture(s);
  EXPECT_EQ(color_to_alpha_cmds::enabled(s), std::nullopt);
  Document d = *s.active_state()->doc;
  d.layer_mut(id)->locks.transparency = true;
  d.layer_mut(id)->name = "Sky";
  // The alpha channel is added now so that it exists when the channel view is switched to it
  // further down.
  d.channels.push_back(AlphaChannel{});
  // The document is copied into the session and not moved, because `d` is edited again below, when
  // the pixel lock is added.
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(color_to_alpha_cmds::enabled(s), std::optional<std::string>("the transparency of layer \"Sky\" is locked"));
  // The Background (transparency and position locked) is accepted.
  s.active_state()->active_layer = d.layers.front().id;
  EXPECT_EQ(color_to_alpha_cmds::enabled(s), std::nullopt);
  // The active layer is still the Background, which was accepted a moment ago, so the refusal can
  // come from the channel target alone.
  s.active_state()->channel_view.target = ChannelView::Target::Alpha;
  EXPECT_EQ(color_to_alpha_cmds::enabled(s),
            std::optional<std::string>("Color to Alpha works on layer pixels, not on a channel or Quick Mask"));
  // The view goes back to the composite first; otherwise the channel reason, just seen, could hide
  // the lock that is checked next.
  s.active_state()->channel_view.target = ChannelView::Target::Composite;
  // The layer now has both its transparency and its pixels locked. The expected reason is the
  // general one, so the pixel lock is reported ahead of the transparency lock.
  d.layer_mut(id)->locks.pixels = true;
  s.active_state()->doc = std::make_shared<const Document>(d);
  s.active_state()->active_layer = id;
  EXPECT_EQ(color_to_alpha_cmds::enabled(s), std::optional<std::string>("the layer \"Sky\" is locked"));
}

TEST(ColorToAlpha, ParameterMessagesAndTheRunnersSteps) {
  Session s;
  add_ext_fixture(s);
  const auto before = snapshot(s);
  const std::string pre = "invalid parameters for `filter.other.colorToAlpha`: ";
  // The command refuses what its reader would clamp: [255, 0, 0] is an error here, while the
  // reader holds such values to 0..1. An array of the wrong length and an array with a bad entry
  // have different messages. A bad text is quoted back with JSON escapes, so re"d appears as
  // "re\"d", and transparencyThreshold is reported before opacityThreshold.
  struct Case {
    std::string_view params;
    std::string message;
  } cases[] = {
      {R"({"color": "#0f0"})", pre + "`color` must be \"#rrggbb\", not \"#0f0\""},
      {R"({"color": "re\"d"})", pre + "`color` must be \"#rrggbb\", not \"re\\\"d\""},
      {R"({"color": [1, 0]})", pre + "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {R"({"color": [1, 0, 0, 1, 1]})", pre + "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {R"({"color": null})", pre + "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {R"({"color": [255, 0, 0]})", pre + "`color` as an array must hold 3 or 4 numbers in 0..1"},
      {R"({"color": [1, "0", 0]})", pre + "`color` as an array must hold 3 or 4 numbers in 0..1"},
      {R"({"transparencyThreshold": 1.5})", pre + "`transparencyThreshold` must be in 0..1"},
      {R"({"transparencyThreshold": null, "opacityThreshold": 2})", pre + "`transparencyThreshold` must be a number in 0..1"},
      {R"({"opacityThreshold": -0.5})", pre + "`opacityThreshold` must be in 0..1"},
  };
  // The refusals share one session. The single comparison with the snapshot after the loop covers
  // them all, because a change left by one of them would still be there.
  for (const Case& c : cases) EXPECT_EQ(run(s, "filter.other.colorToAlpha", parsed(c.params)).error(), c.message) << c.params;
  EXPECT_EQ(color_to_alpha_cmds::run(s, json::Value()).error().message(), pre + "params must be a JSON object");
  expect_unchanged(s, before);
  // Every accepted form runs, as one step, on a session of its own.
  for (std::string_view ok : {R"({"color": "#00FF00"})", R"({"color": "00ff00"})", R"({"color": "##00ff00"})",
                              R"({"color": "#00ff0080"})", R"({"color": [1, 0, 0]})", R"({"color": [0, 0.5, 1, 1]})", "{}"}) {
    SCOPED_TRACE(ok);
    Session one;
    add_ext_fixture(one);
    const auto was = snapshot(one);
    const auto r = run(one, "filter.other.colorToAlpha", parsed(ok));
    ASSERT_TRUE(r.has_value()) << r.error();
    expect_one_step(one, was, "Color to Alpha");
  }
}

TEST(ColorToAlpha, ATransparencyLockedLayerIsRefusedInTheJob) {
  Session s;
  const LayerId id = add_ext_fixture(s);
  Document d = *s.active_state()->doc;
  d.layer_mut(id)->locks.transparency = true;
  s.active_state()->doc = std::make_shared<const Document>(d);
  // Taken after the locked document is swapped in, so the comparison below is against that state
  // and not against the fixture before the lock.
  const auto before = snapshot(s);
  // The runner itself (past the enable test) refuses before the routine is asked.
  EXPECT_EQ(filters::run_filter(s, "filter.other.colorToAlpha", json::Value()).error().message(),
            "Could not complete your request because the transparency of layer \"L\" is locked");
  expect_unchanged(s, before);
}

// ---- the runner's steps --------------------------------------------------------------------

// The runner's one memory check covers every whole-canvas filter, whatever its routine:
// noise, blurs, distortions and others are refused alike on the same canvas, each named.
TEST(FiltersExtRunner, TheMemoryLimitRefusesEveryFilterThroughTheRunner) {
  Session s;
  // 6000 x 6000 RGBA of 8 bits: the new plane, 137 MiB, over 128 MiB (the blank plane it
  // replaces stores no tile).
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, 6000, 128));
  const auto before = snapshot(s);
  // Pairs of command id and menu label. The message must begin with the label, which shows that
  // the shared check asks the filter for its name and doesn't carry a fixed one.
  const std::pair<const char*, const char*> filters[] = {{"filter.noise.addNoise", "Add Noise"},
                                                         {"filter.blur.gaussianBlur", "Gaussian Blur"},
                                                         {"filter.blur.boxBlur", "Box Blur"},
                                                         {"filter.distort.twirl", "Twirl"}};
  // The filters are run on their defaults and straight through run_filter. 6000 * 6000 * 4 bytes
  // is 144,000,000, or 137.3 MiB, which the message gives as the next whole number, 138.
  for (const auto& [id, label] : filters) {
    const auto r = filters::run_filter(s, id, json::Value());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().message(), std::string(label) +
                                       " needs about 138 MiB, more than the memory limit of 128 MiB (Preferences › "
                                       "Performance › Memory usage (MB))");
  }
  // One comparison after the loop is enough: a layer changed or an undo step added by one of the
  // four runs would still show here.
  expect_unchanged(s, before);
}

// A filter over a canvas whose layer would need more than the preferences' memory limit is
// refused before its job starts, the limit named and the document unchanged; a small
// canvas under the same limit runs.
TEST(FiltersExtRunner, TheMemoryLimitRefusesAFilterBeforeItStarts) {
  Session s;
  // 6000 x 6000 RGBA of 8 bits: 137 MiB a surface, over 128 MiB; no tile is stored, so the
  // undo history keeps nothing of the old plane's size.
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, 6000, 128));
  const auto before = snapshot(s);
  EXPECT_EQ(filters::run_filter(s, "filter.blur.gaussianBlur", parsed(R"({"radius": 2})")).error().message(),
            "Gaussian Blur needs about 138 MiB, more than the memory limit of 128 MiB (Preferences › Performance › "
            "Memory usage (MB))");
  expect_unchanged(s, before);
  Session small;
  // The same limit of 128 MiB, set directly in the preferences of a session of its own. The
  // fixture's canvas needs 64 * 48 * 4 = 12,288 bytes a plane, so the blur has to run; this shows
  // that the refusal depends on the size and not on a limit being set.
  small.prefs->performance.memory_usage_mb = 128;
  add_ext_fixture(small);
  EXPECT_TRUE(run(small, "filter.blur.gaussianBlur", parsed(R"({"radius": 2})")));
}


// Runs the filter twice from the same pixels, once through dispatch and once by calling the
// driver, and requires equal samples. This checks what the command adds around the routine:
// reading the parameters, choosing the area and writing the result back to the layer.
TEST(FiltersExtRunner, SmartBlurThroughDispatchEqualsTheDriver) {
  Session s;
  const LayerId id = add_ext_fixture(s);
  // Copied before the run, since the run replaces the layer's pixels and the driver has to start
  // from the old ones.
  const Surface source = *s.active_state()->doc->layer(id)->surface();
  const auto before = snapshot(s);
  auto r = run(s, "filter.blur.smartBlur", parsed(R"({"radius": 4, "threshold": 30, "quality": "low"})"));
  ASSERT_TRUE(r) << r.error();
  // Written out by hand instead of being read from the JSON, so a reader that misread radius,
  // threshold or quality would also make the two results differ.
  const FilterParams settings = fk::SmartBlur{4, 30, BlurQuality::Low, SmartBlurMode::Normal};
  const Rect canvas{0, 0, 64, 48};
  const Rect bounds = source.content_bounds();
  // The area to compute follows from the settings, the layer's content and the canvas. The canvas
  // and the content are joined for the driver because the content's bounds may be smaller than the
  // canvas, as they are for this fixture.
  auto direct = apply_in_with(source, settings, output_area(settings, bounds, canvas, std::nullopt), canvas, nullptr,
                              Rect::union_(canvas, bounds), interrupt::never());
  ASSERT_TRUE(direct);
  EXPECT_EQ(s.active_state()->doc->layer(id)->surface()->read_region(canvas), direct->read_region(canvas));
  // The command's reply carries the settings it used under "filter", in the same form as to_json
  // gives them.
  EXPECT_EQ(*r->find("filter"), to_json(settings));
  edit_checks::expect_step_if_changed(s, before, "Smart Blur");
}

TEST(FiltersExtRunner, RoutinesNotInThisBuildAreRefusedWithNothingChanged) {
  Session s;
  add_ext_fixture(s);
  const auto before = snapshot(s);
  struct Case {
    std::string id, label;
  };
  // The rows whose routine is not in this build, each refused by its name: the gallery's
  // effects were the last, and every one runs now.
  std::vector<Case> cases;
  // Collects the rows from the registry itself instead of from a written list, so a kind that
  // loses its routine turns up here by its own id. An id that reads as no extended filter gives no
  // settings and is skipped.
  for (const CommandSpec& spec : registry().specs)
    if (const auto p = filters_ext::params_for(spec.id, json::Value()); p && unavailable(*p))
      cases.push_back({std::string(spec.id), std::string(p->label())});
  // States that no routine is absent at present. If a kind is registered ahead of its routine,
  // this count has to be raised, and the loop below then checks that the kind is refused by its
  // label and leaves the session as it was.
  EXPECT_EQ(cases.size(), 0u);
  for (const Case& c : cases) {
    const auto r = run(s, c.id, parsed("{}"));
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(r.error(), std::string(c.label) + " is not available in this build");
  }
  expect_unchanged(s, before);
}

// The blur gallery, Lens Blur and Shape Blur through dispatch give the driver's own result
// for the settings their parameters read as.
TEST(FiltersExtRunner, GalleryLensAndShapeBlursThroughDispatchEqualTheDriver) {
  for (std::string_view id : {"filter.blurGallery.tiltShift", "filter.blurGallery.irisBlur",
                              "filter.blurGallery.fieldBlur", "filter.blurGallery.spinBlur",
                              "filter.blurGallery.pathBlur", "filter.blur.lensBlur", "filter.blur.shapeBlur"}) {
    SCOPED_TRACE(id);
    Session s;
    const LayerId layer = add_ext_fixture(s);
    const Surface source = *s.active_state()->doc->layer(layer)->surface();
    // One set of parameters serves all seven filters, each reader taking the keys it knows. The
    // values are still subject to the reader's limits: Shape Blur's smallest radius is 5, so it
    // runs with 5 and not 4.
    const json::Value params = parsed(R"({"radius": 4, "blur": 6})");
    // The expected settings come from the reader, so this test compares the runner with the driver
    // and leaves the readers' values to the tests above.
    const std::optional<FilterParams> settings = filters_ext::params_for(id, params);
    ASSERT_TRUE(settings.has_value());
    auto r = run(s, id, params);
    ASSERT_TRUE(r.has_value()) << r.error();
    const Rect canvas{0, 0, 64, 48};
    const Rect bounds = source.content_bounds();
    auto direct = apply_in_with(source, *settings, output_area(*settings, bounds, canvas, std::nullopt), canvas,
                                nullptr, Rect::union_(canvas, bounds), interrupt::never());
    ASSERT_TRUE(direct);
    // Without this check the comparison below would also pass if neither path changed a pixel.
    EXPECT_NE(direct->read_region(canvas), source.read_region(canvas)) << "the blur changes the fixture";
    EXPECT_EQ(s.active_state()->doc->layer(layer)->surface()->read_region(canvas), direct->read_region(canvas));
  }
}

// The other extended kinds whose routines the driver computes, Color to Alpha among them:
// through dispatch each gives the driver's own result for the settings its parameters read
// as, in one undo step labelled with the filter's name.
TEST(FiltersExtRunner, ComputedKindsThroughDispatchEqualTheDriver) {
  // Parameters are chosen away from the defaults so that a run that dropped them would differ from
  // the driver. The Custom kernel's weights add up to 16 (4 + 8 + 4 by rows) and its scale is 16,
  // so the filter smooths without changing the overall brightness.
  struct Case {
    std::string_view id, params, undo;
    bool changes = true;  // NTSC Colors keeps the fixture's colours, which lie within its range
  } cases[] = {
      {"filter.noise.reduceNoise", R"({"strength": 8, "preserveDetails": 20})", "Reduce Noise"},
      {"filter.other.custom", R"({"kernel": [0,0,0,0,0, 0,1,2,1,0, 0,2,4,2,0, 0,1,2,1,0, 0,0,0,0,0], "scale": 16})",
       "Custom"},
      {"filter.other.hsbHsl", R"({"inputMode": "rgb", "rowOrder": "hsl"})", "HSB/HSL"},
      {"filter.pixelate.colorHalftone", R"({"maxRadius": 5, "channel1": 30})", "Color Halftone"},
      {"filter.pixelate.mezzotint", R"({"type": "mediumStrokes", "seed": 12})", "Mezzotint"},
      {"filter.stylize.oilPaint", R"({"stylization": 2, "lighting": false})", "Oil Paint"},
      {"filter.video.deInterlace", R"({"eliminate": "evenFields", "createBy": "duplication"})", "De-Interlace"},
      {"filter.video.ntscColors", "{}", "NTSC Colors", false},
      {"filter.other.colorToAlpha", R"({"color": "#ff8080", "transparencyThreshold": 0.1})", "Color to Alpha"},
      {"filter.distort.shear", R"({"amount": 60, "undefinedAreas": "repeat"})", "Shear"},
      {"filter.distort.shear", R"({"points": [[0, -0.5], [0.4, 0.3], [1, 0.2]]})", "Shear"},
      {"filter.distort.zigZag", R"({"amount": 40, "ridges": 3, "style": "aroundCenter"})", "ZigZag"},
      {"filter.pixelate.crystallize", R"({"cellSize": 6, "seed": 3})", "Crystallize"},
      {"filter.pixelate.pointillize", R"({"cellSize": 4, "seed": 8, "background": "#ffe0c0"})", "Pointillize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    const LayerId layer = add_ext_fixture(s);
    const Surface source = *s.active_state()->doc->layer(layer)->surface();
    const auto before = snapshot(s);
    const json::Value params = parsed(c.params);
    const std::optional<FilterParams> settings = filters_ext::params_for(c.id, params);
    ASSERT_TRUE(settings.has_value());
    auto r = run(s, c.id, params);
    ASSERT_TRUE(r.has_value()) << r.error();
    const Rect canvas{0, 0, 64, 48};
    const Rect bounds = source.content_bounds();
    auto direct = apply_in_with(source, *settings, output_area(*settings, bounds, canvas, std::nullopt), canvas,
                                nullptr, Rect::union_(canvas, bounds), interrupt::never());
    ASSERT_TRUE(direct);
    // Rows marked as changing the fixture must really differ from the source, or the equality with
    // the driver would prove nothing. NTSC Colors is exempt, as its row explains.
    if (c.changes) {
      EXPECT_NE(direct->read_region(canvas), source.read_region(canvas)) << "the filter changes the fixture";
    }
    EXPECT_EQ(s.active_state()->doc->layer(layer)->surface()->read_region(canvas), direct->read_region(canvas));
    // Besides the pixels, the undo label is checked, which is the filter's name without the menu's
    // ellipsis.
    edit_checks::expect_step_if_changed(s, before, c.undo);
  }
}

// Color Halftone, Mezzotint and Oil Paint through the runner's common paths: a transparency
// lock keeps every alpha value, a selection keeps the change inside it, and on a smart object
// the filter becomes one smart-filter step.
TEST(FiltersExtRunner, HalftoneMezzotintAndOilPaintThroughLocksSelectionsAndSmartObjects) {
  const struct {
    std::string_view id, label;
  } cases[] = {{"filter.pixelate.colorHalftone", "Color Halftone"},
               {"filter.pixelate.mezzotint", "Mezzotint"},
               {"filter.stylize.oilPaint", "Oil Paint"}};
  const Rect canvas{0, 0, 64, 48};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    {
      // First path: transparency lock. The pixels before and after are compared as flat lists of
      // four floats, so index p is a pixel's red and p + 3 its alpha.
      Session s;
      const LayerId layer = add_ext_fixture(s);
      auto doc = std::make_shared<Document>(*s.active_state()->doc);
      doc->layer_mut(layer)->locks.transparency = true;
      s.active_state()->doc = doc;
      const std::vector<float> was = s.active_state()->doc->layer(layer)->surface()->read_region(canvas);
      ASSERT_TRUE(run(s, c.id, parsed("{}")));
      const std::vector<float> now = s.active_state()->doc->layer(layer)->surface()->read_region(canvas);
      ASSERT_EQ(was.size(), now.size());
      bool colour_changed = false;
      for (std::size_t p = 0; p < was.size(); p += 4) {
        // An ASSERT, so the test stops at the first bad pixel instead of reporting up to 3,072 of
        // them.
        ASSERT_EQ(now[p + 3], was[p + 3]) << "pixel " << p / 4;
        // Looks for a change in red or green. Without it a filter that did nothing under the lock
        // would pass the alpha check.
        colour_changed = colour_changed || now[p] != was[p] || now[p + 1] != was[p + 1];
      }
      EXPECT_TRUE(colour_changed);
    }
    {
      // Second path: a selection. It is a one-channel surface filled with 1 for x 0..31 over the
      // full height, so the left half of the canvas is selected.
      Session s;
      const LayerId layer = add_ext_fixture(s);
      Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 32; ++x) sel.write_pixel(x, y, std::array<float, 1>{1.0f});
      auto doc = std::make_shared<Document>(*s.active_state()->doc);
      doc->selection = sel;
      s.active_state()->doc = doc;
      const Surface source = *s.active_state()->doc->layer(layer)->surface();
      ASSERT_TRUE(run(s, c.id, parsed("{}")));
      const Surface& now = *s.active_state()->doc->layer(layer)->surface();
      // The unselected half must match the source sample for sample, even next to the edge where
      // these filters mix neighbouring pixels. The selected half must differ, so that a filter
      // that ran nowhere fails too.
      EXPECT_EQ(now.read_region(Rect{32, 0, 64, 48}), source.read_region(Rect{32, 0, 64, 48}));
      EXPECT_NE(now.read_region(Rect{0, 0, 32, 48}), source.read_region(Rect{0, 0, 32, 48}));
    }
    {
      // Third path: a smart object, here 16 x 16 with red and green ramps from 0 to 1 as its shown
      // pixels. The filter must not replace a layer's raster but add an entry to the list of smart
      // filters.
      Session s;
      Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
      SmartObject so;
      // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
      so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
      Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
      for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 16; ++x) cache.write_pixel(x, y, Px{x / 15.0f, y / 15.0f, 0.5f, 1.0f});
      // The cache is copied into the smart object, and the local surface keeps the unfiltered
      // pixels for the comparison at the end.
      so.cache = cache;
      d.layers.push_back(Layer::create("S", LayerContent(std::move(so))));
      const LayerId id = d.layers.back().id;
      s.add_document(std::move(d));
      const auto before = snapshot(s);
      // The layer is named by its id in the parameters instead of being left to the active layer.
      const json::Value params = parsed("{\"layer\": " + std::to_string(id.value) + "}");
      ASSERT_TRUE(run(s, c.id, params));
      const SmartObject& got = *s.active_state()->doc->layer(id)->content.get_if<LayerContent::Smart>();
      // One run gives one entry, which keeps the id of the command that made it, so the step can
      // be told apart and run again. The shown pixels must change as well, and the whole edit is
      // one undo step.
      ASSERT_EQ(got.smart_filters.size(), 1u);
      EXPECT_EQ(got.smart_filters[0].command, c.id);
      EXPECT_NE(got.cache->read_region(Rect{0, 0, 16, 16}), cache.read_region(Rect{0, 0, 16, 16}));
      expect_one_step(s, before, c.label);
    }
  }
}

// Lens Blur with "depthMap": "layerMask": the runner hands the layer mask's samples over
// the filtered area to the routine as its depth, so the result is the driver's with that
// map attached, and it differs from the blur without one (the mask's left half is 0, the
// focal depth, and stays sharper).
TEST(FiltersExtRunner, LensBlurTakesTheLayerMaskAsItsDepth) {
  Session s;
  const LayerId layer = add_ext_fixture(s);
  Document d = *s.active_state()->doc;
  LayerMask mask = LayerMask::reveal_all();
  const Rect canvas{0, 0, 64, 48};
  // The mask's samples row by row, 64 * 48 of them: 0 for x below 32 and 1 from there on. The hard
  // step gives the two halves clearly different depths.
  std::vector<float> ramp;
  for (std::int32_t y = 0; y < 48; ++y)
    for (std::int32_t x = 0; x < 64; ++x) ramp.push_back(x < 32 ? 0.0f : 1.0f);
  mask.surface.write_region(canvas, ramp);
  d.layer_mut(layer)->mask = mask;
  s.active_state()->doc = std::make_shared<const Document>(d);
  const Surface source = *s.active_state()->doc->layer(layer)->surface();
  const json::Value params = parsed(R"({"radius": 6, "depthMap": "layerMask", "focalDistance": 0})");
  std::optional<FilterParams> settings = filters_ext::params_for("filter.blur.lensBlur", params);
  ASSERT_TRUE(settings.has_value());
  auto r = run(s, "filter.blur.lensBlur", params);
  ASSERT_TRUE(r.has_value()) << r.error();
  const Rect bounds = source.content_bounds();
  // The driver call that the runner's result is compared with. It takes the settings as an
  // argument so that the same source and area can be run with and without the depth map.
  auto direct_of = [&](const FilterParams& p) {
    return apply_in_with(source, p, output_area(p, bounds, canvas, std::nullopt), canvas, nullptr,
                         Rect::union_(canvas, bounds), interrupt::never());
  };
  // This has to be computed before the map is attached, because the map is put into the same
  // settings object two lines further on.
  const auto without = direct_of(*settings);
  ASSERT_TRUE(without);
  auto& lens = std::get<fk::LensBlur>(settings->value);
  // Builds the map as the runner is expected to: the mask's samples over the canvas, one channel,
  // with the rectangle they cover. `lens` refers into `settings`, so the assignment changes what
  // the next driver run sees.
  lens.depthMap = std::make_shared<const image::Image>(image::Image{mask.surface.read_region(canvas), canvas, 1});
  const auto with = direct_of(*settings);
  ASSERT_TRUE(with);
  const std::vector<float> got = s.active_state()->doc->layer(layer)->surface()->read_region(canvas);
  EXPECT_EQ(got, with->read_region(canvas));
  // Equality with the masked result alone would not show that the map matters; this rules out a
  // routine that ignores it.
  EXPECT_NE(got, without->read_region(canvas));
}

TEST(FiltersExtRunner, TheDisplacementMapAndItsRefusals) {
  Session s;
  add_ext_fixture(s);
  const auto before = snapshot(s);
  brevanto::testing::TempDir dir("displace-map");
  ASSERT_FALSE(dir.path.empty());
  // The folder "maps" is made the one place commands may read from, while the file lies beside it
  // in the parent folder. The refusal below is therefore about the location and comes before the
  // file's contents are looked at.
  std::filesystem::create_directory(dir.path / "maps");
  const auto outside = dir.path / "map.png";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a command tries to read it.
  std::ofstream(outside, std::ios::binary) << "not a picture";
  s.read_roots = std::vector<std::string>{(dir.path / "maps").string()};
  // Paths are written by the JSON writer, so a backslash or a quotation mark in the temporary
  // folder's name doesn't break the parameters.
  auto quoted = [](const std::filesystem::path& p) { return json::write_compact(json::Value(p.string())); };
  // An empty mapPath counts as none given, so it gets the same message as no parameters. A
  // mapDocument that matches no open document gets one message whether it is a wrong index, an
  // unknown name or a value of another type.
  struct Case {
    std::string params, message;
  } cases[] = {
      {"{}", "Displace needs a displacement map: pass `mapPath` or `mapDocument`"},
      {R"({"mapPath": ""})", "Displace needs a displacement map: pass `mapPath` or `mapDocument`"},
      {R"({"mapDocument": 3})", "displacement map document not found"},
      {R"({"mapDocument": "nope"})", "displacement map document not found"},
      {R"({"mapDocument": true})", "displacement map document not found"},
      {R"({"mapPath": )" + quoted(outside) + "}",
       "cannot read displacement map `" + outside.string() + "`: it lies outside the folders commands may read from"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(s, "filter.distort.displace", parsed(c.params)).error(), c.message) << c.params;
  // Lifts the folder limit, so the same file now gets past the location check and fails later,
  // because it holds no picture. The wording moves from "cannot read" to "cannot open", and the
  // rest of the message is left open.
  s.read_roots.reset();
  // A device never ends: refused before a byte is read.
  EXPECT_TRUE(run(s, "filter.distort.displace", parsed(R"({"mapPath": "/dev/zero"})")).error().starts_with(
      "cannot read displacement map `/dev/zero`: "));
  EXPECT_TRUE(run(s, "filter.distort.displace", parsed(R"({"mapPath": )" + quoted(outside) + "}")).error().starts_with(
      "cannot open displacement map `" + outside.string() + "`: "));
  expect_unchanged(s, before);
  // Built straight from the document, with no map layer named. The map covers the canvas with four
  // channels a pixel, so it holds 64 * 48 * 4 = 12,288 samples.
  auto map = filters_ext::map_from_document(*s.active_state()->doc, std::nullopt);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->rect, (Rect{0, 0, 64, 48}));
  EXPECT_EQ(map->channels, 4u);
  EXPECT_EQ(map->samples.size(), 64u * 48u * 4u);
  // A map layer that the map document does not hold is refused, not replaced by the
  // document's composite.
  const std::uint64_t map_layer = s.active_state()->doc->layers.at(0).id.value;
  // An id far above the one just read, so it matches no layer of this small document.
  const std::uint64_t missing = map_layer + 1'000'000;
  const auto refused =
      run(s, "filter.distort.displace", parsed(R"({"mapDocument": "d", "mapLayer": )" + std::to_string(missing) + "}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no such layer " + std::to_string(missing));
  expect_unchanged(s, before);
  // An open document by index or name gives a map, and the filter runs with it as one step.
  for (const std::string& ok : {std::string(R"({"mapDocument": 0})"),
                               R"({"mapDocument": "d", "mapLayer": )" + std::to_string(map_layer) + "}",
                               std::string(R"({"mapDocument": "d", "mapLayer": -1})")})
    EXPECT_FALSE(edited(s, "filter.distort.displace", parsed(ok), "Displace").is_null()) << ok;
  // A map of more than 64 Mi pixels is refused before it is rendered into float RGBA.
  ASSERT_TRUE(s.execute("file.new", json::Object{{"width", 9000}, {"height", 8000}, {"name", "huge"}}));
  // "huge" now exists as a second open document. The first one is made active again so that
  // Displace would run on "d" and use "huge" purely as its map.
  ASSERT_TRUE(s.execute("document.activate", json::Object{{"document", 0}}));
  // A new snapshot is needed here, because the accepted runs above have already changed the
  // document and its history.
  const auto grown = snapshot(s);
  // 9000 * 8000 is 72,000,000 pixels, above the limit of 64 * 1024 * 1024 = 67,108,864. At four
  // floats a pixel the map would take about 1.15 GB, which is why the size is checked before
  // rendering.
  EXPECT_EQ(run(s, "filter.distort.displace", parsed(R"({"mapDocument": "huge"})")).error(),
            "the displacement map is too large (9000 x 8000; at most 67108864 pixels)");
  expect_unchanged(s, grown);
}

TEST(FiltersExtRunner, TheSessionColoursAreInjectedUnlessGiven) {
  Session s;
  add_ext_fixture(s);
  // The two colours share no channel, so a mix-up of foreground and background shows at once. Both
  // have green 0, which the last check of this test depends on.
  s.tool.foreground = {1, 0, 0, 1};
  s.tool.background = {0, 0, 1, 1};
  // The background is given and the foreground is not. The injection edits `p` in place: the given
  // colour keeps its text form, and the absent one is added as four numbers from the session.
  json::Value p = parsed(R"({"background": "#00ff00"})");
  filters::inject_colours(s, "filter.stylize.tiles", p);
  EXPECT_EQ(json::write_compact(p), R"({"background":"#00ff00","foreground":[1.0,0.0,0.0,1.0]})");
  EXPECT_EQ(std::get<fk::Tiles>(filters::params_for("filter.stylize.tiles", p)->value).foreground, (Px{1, 0, 0, 1}));
  json::Value other = parsed("{}");
  // Lens Flare is not given the session's colours, so its parameters stay an empty object.
  filters::inject_colours(s, "filter.render.lensFlare", other);
  EXPECT_EQ(other, parsed("{}"));
  for (std::string_view id : {"filter.render.fibers", "filter.pixelate.pointillize"}) {
    json::Value q = parsed("{}");
    filters::inject_colours(s, id, q);
    EXPECT_EQ(json::write_compact(q), R"({"background":[0.0,0.0,1.0,1.0],"foreground":[1.0,0.0,0.0,1.0]})");
  }
  // The runner reads the injected copy: Fibers paints between the session's colours (red
  // and blue, never green).
  ASSERT_TRUE(run(s, "filter.render.fibers", parsed("{}")).has_value());
  // The layer is looked up again after the run, because an edit gives the session a new document
  // and a pointer taken earlier would show the old pixels.
  const Layer* painted = s.active_state()->doc->layer(*s.active_state()->active_layer);
  ASSERT_NE(painted, nullptr);
  const Surface* px = painted->content.get_if<LayerContent::Raster>();
  ASSERT_NE(px, nullptr);
  const Rect all = px->content_bounds();
  const std::vector<float> got = px->read_region(all);
  ASSERT_FALSE(got.empty());
  // Steps through the pixels four floats at a time and tests the green at i + 1. It can be exactly
  // 0 because a mix of red and blue has nothing to add there; the fixture's own green would show
  // if the session's colours had not been used.
  for (std::size_t i = 0; i < got.size(); i += 4) ASSERT_EQ(got[i + 1], 0.0f) << i;
}

}  // namespace filters_ext_test
}  // namespace brevanto

namespace brevanto {
namespace filters_ext_test {

// The computed filters of the blur gallery, Lens and Shape Blur, the per-pixel filters and
// Color Lookup given hostile numbers (NaN, infinities, huge and negative values in every
// number field of the record and in the pin and path lists) on odd documents (1 x 1, 16-bit,
// 32-bit, one channel, an empty layer, no layer at all): each run either succeeds with
// finite samples, or is refused with a message and nothing changed.
json::Value hostile_record(std::string_view id, double v) {
  // Starts from the command's own schema, so a number field added to a filter is tried without a
  // change here. Words and flags are left out and keep their defaults.
  json::Object o;
  const CommandSpec* spec = find(id);
  if (spec != nullptr && spec->schema != nullptr)
    for (const commands::ParamField& f : spec->schema->fields)
      if (f.kind == commands::ParamField::Kind::Number || f.kind == commands::ParamField::Kind::I32 ||
          f.kind == commands::ParamField::Kind::U32)
        o[std::string(f.name)] = json::Value(v);
  // The lists are put into each record whichever command it is for. The first pin has eight
  // values, as many as an IrisPin has fields; the second is a plain pin at the centre, so a reader
  // that drops the first still has one to work on.
  json::Array pin, pins, point, points, path, paths, kernel;
  for (int i = 0; i < 8; ++i) pin.push_back(json::Value(v));
  pins.push_back(json::Value(pin));
  pins.push_back(json::Value(json::Array{json::Value(0.5), json::Value(0.5)}));
  for (int i = 0; i < 3; ++i) point.push_back(json::Value(v));
  points.push_back(json::Value(point));
  points.push_back(json::Value(point));
  json::Object p;
  p["points"] = json::Value(points);
  p["speed"] = json::Value(v);
  paths.push_back(json::Value(p));
  // 25 weights make a full 5 x 5 kernel for Custom.
  for (int i = 0; i < 25; ++i) kernel.push_back(json::Value(v));
  o["pins"] = json::Value(pins);
  o["paths"] = json::Value(paths);
  o["kernel"] = json::Value(kernel);
  o["reds"] = json::Value(json::Array{json::Value(v), json::Value(v), json::Value(v), json::Value(v)});
  o["color"] = json::Value(json::Array{json::Value(v), json::Value(v), json::Value(v)});
  return json::Value(std::move(o));
}

TEST(FiltersExtRunner, HostileNumbersOnOddDocumentsFinishOrAreRefused) {
  constexpr std::string_view kIds[] = {
      "filter.blur.lensBlur",         "filter.blur.shapeBlur",        "filter.blurGallery.fieldBlur",
      "filter.pixelate.colorHalftone", "filter.pixelate.mezzotint",   "filter.stylize.oilPaint",
      "filter.blurGallery.irisBlur",  "filter.blurGallery.tiltShift", "filter.blurGallery.pathBlur",
      "filter.blurGallery.spinBlur",  "filter.other.colorToAlpha",    "filter.other.custom",
      "filter.other.hsbHsl",          "filter.video.deInterlace",     "filter.video.ntscColors",
      "filter.noise.reduceNoise",     "filter.blur.smartBlur",        "image.adjustments.selectiveColor"};
  // The values fail in different ways. NaN defeats ordinary range comparisons, 1e300 is finite as
  // a double but overflows a float, and 1e9 fits a float yet is far beyond these filters' sizes.
  // The negative zero and 0.5 are harmless numbers that reach the low end of many ranges.
  const double kValues[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300, 1e9, -0.0, 0.5};
  // One row is one starting document. The `layer` number chooses what it holds, so the same loop
  // also covers a layer without pixels and a document with nothing to filter.
  struct DocCase {
    std::string_view name;
    std::uint32_t w, h;
    ColorMode mode;
    SampleType depth;
    int layer;  // 0: no layer, 1: an empty pixel layer, 2: a filled one
  } docs[] = {
      {"1x1", 1, 1, ColorMode::Rgb, SampleType::U8, 2},       {"16-bit", 9, 7, ColorMode::Rgb, SampleType::U16, 2},
      {"32-bit", 9, 7, ColorMode::Rgb, SampleType::F32, 2},   {"gray", 9, 7, ColorMode::Grayscale, SampleType::U8, 2},
      {"empty layer", 9, 7, ColorMode::Rgb, SampleType::U8, 1}, {"no layer", 9, 7, ColorMode::Rgb, SampleType::U8, 0},
  };
  // At a reduced test scale a share of the cases, every document, command and value among
  // them (seven values against a stride of four reach every pair of command and value).
  std::size_t index = 0;
  for (const DocCase& dc : docs)
    for (std::string_view id : kIds)
      for (double v : kValues) {
        // The index goes up for skipped cases too, so a case keeps its number whatever share is
        // run. In full there are 6 documents * 18 commands * 7 values = 756 cases.
        if (!testing::keep_case(index++)) continue;
        SCOPED_TRACE(std::string(dc.name) + " " + std::string(id) + " " + std::to_string(v));
        Session s;
        Document d = Document::create("d", dc.w, dc.h, dc.mode, dc.depth);
        if (dc.layer > 0) {
          Layer l = Layer::raster("L", PixelFormat{dc.mode, dc.depth, true});
          if (dc.layer == 2) {
            Surface& px = l.content.get<Surface>();
            // Alpha alternates between 1 and 0.5 like a chessboard, so routines that divide by
            // alpha or weight by it meet partly transparent pixels.
            for (std::uint32_t y = 0; y < dc.h; ++y)
              for (std::uint32_t x = 0; x < dc.w; ++x)
                px.write_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                               Px{(x % 4) / 3.0f, (y % 3) / 2.0f, 0.5f, (x + y) % 2 ? 1.0f : 0.5f});
          }
          d.layers.push_back(std::move(l));
        }
        s.add_document(std::move(d));
        const auto before = snapshot(s);
        auto r = s.dispatch(id, hostile_record(id, v), false);
        // A refusal is a good outcome here, provided it has a message and leaves the document and
        // its history as they were.
        if (!r) {
          EXPECT_FALSE(r.error().message().empty());
          expect_unchanged(s, before);
          continue;
        }
        const Document& doc = *s.active_state()->doc;
        // A successful run may neither invent a layer in a document without one nor lose the one
        // it had.
        ASSERT_EQ(doc.layers.empty(), dc.layer == 0);
        if (doc.layers.empty()) continue;
        const Surface* out = doc.layers.back().surface();
        if (out == nullptr) continue;  // an adjustment layer made by the command
        // Checks the stored samples over the whole canvas. The 32-bit document matters most here,
        // since a float sample can hold a NaN or an infinity that an 8-bit or 16-bit one can't.
        for (float q : out->read_region(Rect{0, 0, static_cast<std::int32_t>(dc.w), static_cast<std::int32_t>(dc.h)}))
          ASSERT_TRUE(std::isfinite(q));
      }
}

}  // namespace filters_ext_test
}  // namespace brevanto
