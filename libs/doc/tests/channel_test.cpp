/*
 * Checks the guides of a document, the two-way setting for what a channel's colour marks, and the
 * alpha channel itself. Guides and the colour setting are tested as stored text, with the accepted
 * forms, the exact output and the wording of each refusal. Alpha channels are tested in memory:
 * their initial values, how copies share pixel tiles until one is written, and which differences
 * make two channels unequal. The tests of copying and equality start from the same fully filled
 * spot channel, which is built anew on each call.
 */
#include "doc/model/channel.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "base/tests/record_test_util.hpp"

namespace brevanto {
namespace channel_test {
// NaN is unequal to itself, which the equality tests use to show that values are really compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::error_of;

using test::ErrorCase;

// ---- Guides ----------------------------------------------------------------------------------

TEST(Guides, ReadsObjectAndArrayForms) {
  // Whole numbers are accepted where doubles are stored, unknown keys are skipped, and the array
  // form takes the horizontal list first: [[2], [1]] is horizontal 2, vertical 1. The sign of -0.0
  // is not checked here, since it compares equal to 0.0.
  const std::pair<std::string_view, Guides> cases[] = {
      {R"({"horizontal": [], "vertical": [10.5]})", {{}, {10.5}}},
      {R"({"horizontal": [2], "vertical": [1], "locked": true})", {{2.0}, {1.0}}},
      {R"({"vertical": [-4.25, 1e6], "horizontal": [3, 0.1, -0.0]})", {{3.0, 0.1, -0.0}, {-4.25, 1e6}}},
      {"[[2], [1]]", {{2.0}, {1.0}}},
      {"[[], []]", {}},
      // Integers beyond 2^53 are taken as the nearest double.
      {R"({"horizontal": [9007199254740993], "vertical": [-9007199254740993]})",
       {{9007199254740992.0}, {-9007199254740992.0}}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(record::read_text<Guides>(text), want) << text;
}

TEST(Guides, WritesBothListsHorizontalFirstAndReadsThemBack) {
  // Values that are hard to print and read back exactly: 0.1 has no exact binary form, 1e300 is
  // very large, and 5e-324 is the smallest positive double. A whole number keeps its fraction, so
  // 2 is written as 2.0.
  const Guides g{{2.0, 0.1, -3.5, 1e300}, {10.5, 5e-324}};
  const std::string text = record::to_text(g);
  EXPECT_EQ(text, R"({"horizontal":[2.0,0.1,-3.5,1e300],"vertical":[10.5,5e-324]})");
  EXPECT_EQ(record::read_text<Guides>(text), g);
  EXPECT_EQ(record::read_value<Guides>(record::to_value(g)), g);
  EXPECT_EQ(record::to_text(Guides{}), R"({"horizontal":[],"vertical":[]})");
}

TEST(Guides, Refusals) {
  // Both lists are required, even when empty, and horizontal is named first if both are absent.
  // Numbers inside strings or nested arrays are not converted.
  const ErrorCase cases[] = {
      {R"({"vertical": [1]})", "missing field `horizontal`"},
      {R"({"horizontal": [1]})", "missing field `vertical`"},
      {"{}", "missing field `horizontal`"},
      {"[[2]]", "invalid length 1, expected struct Guides with 2 elements"},
      {"[]", "invalid length 0, expected struct Guides with 2 elements"},
      {"[[2], [1], []]", "invalid length 3, expected fewer elements in array"},
      {R"({"horizontal": [1, "2"], "vertical": []})", "invalid type: string \"2\", expected f64"},
      {R"({"horizontal": [[1]], "vertical": []})", "invalid type: sequence, expected f64"},
      {R"({"horizontal": 5, "vertical": []})", "invalid type: integer `5`, expected a sequence"},
      {R"({"horizontal": [], "vertical": {}})", "invalid type: map, expected a sequence"},
      {R"("guides")", "invalid type: string \"guides\", expected struct Guides"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Guides"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Guides>(c.text), c.error) << c.text;
  // A repeated key is refused by the parser.
  EXPECT_EQ(record::read_text<Guides>(R"({"horizontal": [], "vertical": [], "vertical": [1]})")
                .error()
                .msg,
            "duplicate field `vertical`");
}

TEST(Guides, NullIsRefusedWithItsKind) {
  // By default the message calls the value null, both for an element inside a list and for the
  // whole text.
  EXPECT_EQ(error_of<Guides>(R"({"horizontal": [], "vertical": [null]})"),
            "invalid type: null, expected f64");
  EXPECT_EQ(error_of<Guides>("null"), "invalid type: null, expected struct Guides");
}

TEST(Guides, NullIsAUnitValueInManifestReading) {
  // This option changes the wording alone: null is still refused, but is called a unit value.
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  EXPECT_EQ(error_of<Guides>(R"({"horizontal": [], "vertical": [null]})", manifest),
            "invalid type: unit value, expected f64");
}

TEST(Guides, EqualityIsElementByElementInStoredOrder) {
  const Guides g{{1.0, 2.0}, {3.0}};
  Guides copy = g;
  EXPECT_EQ(copy, g);
  copy.horizontal.push_back(4.0);
  EXPECT_EQ(g.horizontal.size(), 2u);  // the copy has its own lists

  // Each entry differs from g in one respect. The last moves a guide by the smallest step a double
  // can make above 3, so no tolerance is applied.
  const std::pair<const char*, Guides> unequal[] = {
      {"other order", {{2.0, 1.0}, {3.0}}},
      {"lists swapped", {{3.0}, {1.0, 2.0}}},
      {"one more", {{1.0, 2.0}, {3.0, 3.0}}},
      {"one fewer", {{1.0}, {3.0}}},
      {"moved", {{1.0, 2.0}, {3.0000000000000004}}},
  };
  for (const auto& [what, other] : unequal) {
    EXPECT_NE(other, g) << what;
    EXPECT_NE(g, other) << what;
  }
  // Elements are compared as numbers, not as bits, so zero and negative zero are equal.
  EXPECT_EQ((Guides{{0.0}, {}}), (Guides{{-0.0}, {}}));
  const Guides nan{{kNaN}, {}};
  // The same object stands on both sides, so a shortcut that took equal addresses for equal values
  // would fail.
  EXPECT_FALSE(nan == nan);
}

// ---- Colour indicates --------------------------------------------------------------------------

TEST(ColorIndicates, ReadsAndWritesItsStoredNames) {
  const std::pair<ColorIndicates, std::string_view> cases[] = {
      {ColorIndicates::MaskedAreas, "maskedAreas"},
      {ColorIndicates::SelectedAreas, "selectedAreas"},
  };
  for (const auto& [value, name] : cases) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    EXPECT_EQ(record::to_text(value), quoted);
    EXPECT_EQ(record::read_text<ColorIndicates>(quoted), value);
    EXPECT_EQ(record::read_text<ColorIndicates>("{" + quoted + ": null}"), value);
  }
}

TEST(ColorIndicates, Refusals) {
  // Names must match exactly, including case. A map needs one key, so both the empty map and the
  // one with two keys are refused, and an unknown name in a map gets the same message as a plain
  // string.
  const ErrorCase cases[] = {
      {R"("selected")", "unknown variant `selected`, expected `maskedAreas` or `selectedAreas`"},
      {R"("SelectedAreas")",
       "unknown variant `SelectedAreas`, expected `maskedAreas` or `selectedAreas`"},
      {R"({"masked": null})", "unknown variant `masked`, expected `maskedAreas` or `selectedAreas`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"maskedAreas": null, "selectedAreas": null})",
       "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<ColorIndicates>(c.text), c.error) << c.text;
}

// ---- Alpha channels ---------------------------------------------------------------------------------

AlphaChannel spot_channel() {
  AlphaChannel ch;
  ch.name = "PANTONE 185 C";
  // The channel has one component per pixel and no alpha, so a colour is an array of one float.
  const float grey[1] = {0.75f};
  // The rectangle starts left of zero and is wide enough to touch three tiles in a row, one of
  // them at a negative tile coordinate.
  ch.surface.fill_rect(Rect{-20, 0, 280, 10}, grey);
  ch.spot = std::pair{Color{ColorMode::Cmyk, {0.0f, 0.9f, 0.8f, 0.0f}, 1.0f}, 0.6f};
  ch.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  ch.opacity = 0.5f;
  ch.indicates = ColorIndicates::SelectedAreas;
  return ch;
}

TEST(AlphaChannel, ANewChannelShowsAtHalfOpacity) {
  const AlphaChannel ch;
  EXPECT_EQ(ch.opacity, 0.5f);
  EXPECT_FALSE(ch.spot.has_value());
  EXPECT_EQ(ch.indicates, ColorIndicates::MaskedAreas);
  EXPECT_EQ(ch.surface.format, (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_TRUE(ch.surface.tiles.empty());
}

TEST(AlphaChannel, CopyEqualsItsSourceAndSharesTiles) {
  const AlphaChannel source = spot_channel();
  // Checked first, because with no tiles the loop below would pass without testing anything.
  ASSERT_EQ(source.surface.tiles.size(), 3u);
  AlphaChannel copy = source;
  EXPECT_EQ(copy, source);
  for (const auto& [at, tile] : source.surface.tiles) {
    // Equal identity means the copy refers to the same block of pixels, not to one with equal
    // bytes.
    EXPECT_EQ(copy.surface.tiles.find(at)->identity(), tile.identity());
    // The two holders are source and copy; the loop binds the tile by reference and so adds none.
    EXPECT_EQ(tile.use_count(), 2u);
  }

  copy.opacity = 0.8f;
  EXPECT_NE(copy, source);
  EXPECT_EQ(source.opacity, 0.5f);

  // A write copies the one tile it touches; the source keeps its pixels.
  AlphaChannel written = source;
  const float black[1] = {0.0f};
  // Pixel -1 lies in the tile at -1, so tile coordinates round down and not towards zero. Only
  // that tile is separated from the source; the one at 0 is still shared.
  written.surface.write_pixel(-1, 0, black);
  EXPECT_NE(written, source);
  EXPECT_NE(written.surface.tiles.find(TileCoord{-1, 0})->identity(),
            source.surface.tiles.find(TileCoord{-1, 0})->identity());
  EXPECT_EQ(written.surface.tiles.find(TileCoord{0, 0})->identity(),
            source.surface.tiles.find(TileCoord{0, 0})->identity());
  float px[1];
  source.surface.read_pixel(-1, 0, px);
  // The grey of 0.75 is stored in 8 bits: 0.75 times 255 is 191.25, kept as 191, so reading gives
  // 191/255 and not 0.75.
  EXPECT_EQ(px[0], 191.0f / 255.0f);
}

TEST(AlphaChannel, EqualityComparesEveryField) {
  const AlphaChannel base = spot_channel();
  // Each change touches one part of a copy of the base. Appending a zero character shows that
  // names are compared by length too, and the added tile that an extra block of zeros counts as a
  // difference. The mode changes leave the components alone, so equal numbers in another mode are
  // still unequal. A new field of the channel needs a case here.
  const struct {
    const char* what;
    void (*change)(AlphaChannel&);
  } cases[] = {
      {"opacity", [](AlphaChannel& c) { c.opacity = 0.25f; }},
      {"name", [](AlphaChannel& c) { c.name = "PANTONE 185 c"; }},
      {"name length", [](AlphaChannel& c) { c.name += '\0'; }},
      {"surface", [](AlphaChannel& c) { c.surface.put_tile(TileCoord{5, 5}, TileRef::zeroed(kTilePixels)); }},
      {"spot absent", [](AlphaChannel& c) { c.spot.reset(); }},
      {"spot colour", [](AlphaChannel& c) { c.spot->first.c[3] = 0.1f; }},
      {"spot colour mode", [](AlphaChannel& c) { c.spot->first.mode = ColorMode::Lab; }},
      {"spot solidity", [](AlphaChannel& c) { c.spot->second = 0.7f; }},
      {"display colour", [](AlphaChannel& c) { c.color.c[1] = 0.5f; }},
      {"display alpha", [](AlphaChannel& c) { c.color.alpha = 0.5f; }},
      {"display mode", [](AlphaChannel& c) { c.color.mode = ColorMode::Indexed; }},
      {"indicates", [](AlphaChannel& c) { c.indicates = ColorIndicates::MaskedAreas; }},
  };
  for (const auto& c : cases) {
    AlphaChannel changed = base;
    c.change(changed);
    // Tested with == in both orders, so a comparison that checks only what its left side holds
    // would be caught.
    EXPECT_FALSE(changed == base) << c.what;
    EXPECT_FALSE(base == changed) << c.what;
  }

  // Made twice, with tiles in different blocks of equal bytes: equal.
  EXPECT_EQ(spot_channel(), base);

  AlphaChannel negative_zero = base;
  negative_zero.spot->second = 0.0f;
  AlphaChannel zero = negative_zero;
  // The sign of zero does not count, as the floats are compared as numbers.
  zero.spot->second = -0.0f;
  EXPECT_EQ(zero, negative_zero);

  AlphaChannel nan = base;
  nan.opacity = std::numeric_limits<float>::quiet_NaN();
  // NaN makes a channel unequal even to itself, both in a plain field and, below, inside the
  // optional spot pair.
  EXPECT_FALSE(nan == nan);
  AlphaChannel nan_spot = base;
  nan_spot.spot->second = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(nan_spot == nan_spot);
}

}  // namespace
}  // namespace brevanto
