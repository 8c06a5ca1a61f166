// The PSD mapping's descriptor accessors and colour descriptors, and the alpha channels'
// display info: the behaviour tables case by case, files laid out by hand carrying 1077
// or only the older 1007, and saved documents reopening with each channel's colour,
// opacity and kind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "doc/model/document.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/channel_map.hpp"
#include "base/testing/run_tool.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto {
namespace psd_blocks_test {

using psd::Descriptor;
using psd::Value;
namespace fx = psd_fixture;
using fx::Bytes;

// Alpha is 1 and the unused fourth component 0, the same values ColourRecords expects of a decoded
// RGB record, so results can be compared whole.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// Fixes the scales on which stored components become 0..1 values. Grey is stored as ink percent
// and inverted, so "Gry " 100 gives 0 and 50 gives 0.5. RGB items are divided by 255 (51 gives
// 0.2), CMYK items by 100, and Lab takes L / 100 with a and b as (v + 128) / 255, so a = 0 becomes
// 128/255.
TEST(PsdColorDescriptors, Reading) {
  struct Case {
    const char* what;
    Descriptor d;
    // Empty means the descriptor yields no colour at all: one missing or wrongly typed component
    // refuses the whole colour instead of defaulting to 0.
    std::optional<Color> want;
  };
  const auto dv = [](double v) { return Value::dbl(v); };
  // The float items take precedence once present, and they do not fall back: "redFloat" holding
  // text gives nothing even though a complete "Rd  ", "Grn ", "Bl  " set stands beside it. The
  // items also count for more than the class, since "BkCl" with RGB items still reads as RGB.
  const std::vector<Case> cases = {
      {"grey 0 is white", Descriptor::create("Grsc").with("Gry ", dv(0)), Color{ColorMode::Grayscale, {1, 0, 0, 0}, 1}},
      {"grey 100 is black", Descriptor::create("Grsc").with("Gry ", Value::integer(100)),
       Color{ColorMode::Grayscale, {0, 0, 0, 0}, 1}},
      {"grey as a long class id", Descriptor{{}, psd::Id{psd::Id::Form::String, {'G', 'r', 's', 'c'}}, {}}.with("Gry ", dv(50)),
       Color{ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1}},
      {"red 255 as long", Descriptor::create("RGBC").with("Rd  ", Value::integer(255)).with("Grn ", dv(0)).with("Bl  ", dv(0)),
       rgb(1, 0, 0)},
      {"red 255 as unit float",
       Descriptor::create("RGBC").with("Rd  ", Value::unit_float("#Prc", 255)).with("Grn ", dv(0)).with("Bl  ", dv(0)),
       rgb(1, 0, 0)},
      {"float form wins",
       Descriptor::create("RGBC")
           .with("Rd  ", dv(10))
           .with("Grn ", dv(0))
           .with("Bl  ", dv(0))
           .with("redFloat", dv(0.5))
           .with("greenFloat", dv(1.2))
           .with("blueFloat", dv(0)),
       rgb(0.5f, 1.2f, 0)},
      {"float form holding text",
       Descriptor::create("RGBC")
           .with("redFloat", Value::text_nul("x"))
           .with("greenFloat", dv(0))
           .with("blueFloat", dv(0))
           .with("Rd  ", dv(1))
           .with("Grn ", dv(1))
           .with("Bl  ", dv(1)),
       std::nullopt},
      {"HSB items only", Descriptor::create("HSBC").with("H   ", dv(10)).with("Strt", dv(50)).with("Brgh", dv(50)),
       std::nullopt},
      {"unlisted class with RGB items", Descriptor::create("BkCl").with("Rd  ", dv(51)).with("Grn ", dv(102)).with("Bl  ", dv(0)),
       rgb(0.2f, 0.4f, 0)},
      {"CMYK without black", Descriptor::create("CMYC").with("Cyn ", dv(1)).with("Mgnt", dv(2)).with("Ylw ", dv(3)),
       std::nullopt},
      {"CMYK", Descriptor::create("CMYC").with("Cyn ", dv(10)).with("Mgnt", dv(20)).with("Ylw ", dv(30)).with("Blck", dv(40)),
       Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}},
      {"Lab", Descriptor::create("LbCl").with("Lmnc", dv(50)).with("A   ", dv(0)).with("B   ", dv(0)),
       Color{ColorMode::Lab, {0.5f, 128.0f / 255.0f, 128.0f / 255.0f, 0}, 1}},
      {"a number as text", Descriptor::create("Grsc").with("Gry ", Value::text_nul("1")), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(io::blocks::color_from_desc(c.d), c.want) << c.what;
}

// The inverse scales: grey 0.25 is written as (1 - 0.25) * 100 = 75, and Lab a = 0.5 as 0.5 * 255
// - 128 = -0.5. Components above 1 are not clamped, so 1.2 becomes 306 and survives the trip. Two
// things are lost: alpha, which comes back as 1, and the duotone mode, which comes back as RGB.
TEST(PsdColorDescriptors, WritingAndBack) {
  struct Case {
    const char* what;
    Color in;
    const char* class_id;
    // Compared exactly below, so products such as 0.1f * 100.0f are spelled in float arithmetic to
    // carry the same rounding as the values they are checked against.
    std::vector<double> values;
    Color back;
  };
  const std::vector<Case> cases = {
      {"grey 0.25", Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}, "Grsc", {75}, Color{ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}},
      {"Lab middle grey", Color{ColorMode::Lab, {0.5f, 0.5f, 0.5f, 0}, 1}, "LbCl", {50, -0.5, -0.5},
       Color{ColorMode::Lab, {0.5f, 0.5f, 0.5f, 0}, 1}},
      {"RGB half, alpha dropped", Color{ColorMode::Rgb, {0.5f, 0, 1.2f, 0}, 0.5f}, "RGBC", {127.5, 0, 306},
       rgb(0.5f, 0, 1.2f)},
      {"duotone as three equal values", Color{ColorMode::Duotone, {0.2f, 0, 0, 0}, 1}, "RGBC",
       {0.2f * 255.0f, 0.2f * 255.0f, 0.2f * 255.0f}, rgb(0.2f, 0.2f, 0.2f)},
      {"CMYK", Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}, "CMYC", {0.1f * 100.0f, 0.2f * 100.0f, 0.3f * 100.0f, 40},
       Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Descriptor d = io::blocks::color_to_desc(c.in);
    EXPECT_TRUE(d.class_id.is(c.class_id));
    EXPECT_TRUE(d.name.units.empty());
    // Items are matched by position, so their order is part of what is checked, and the size has
    // to agree before either list is indexed.
    ASSERT_EQ(d.items.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // A component stored as another kind of value gives null here; stopping keeps the next line
      // from dereferencing it.
      ASSERT_NE(d.items[i].value.as<Value::Double>(), nullptr);
      EXPECT_EQ(d.items[i].value.as<Value::Double>()->v, c.values[i]) << i;
    }
    // Through the stored bytes and back.
    auto read = Descriptor::from_bytes(d.to_bytes());
    ASSERT_TRUE(read);
    EXPECT_EQ(io::blocks::color_from_desc(*read), c.back);
  }
}

// A lookup stops at the first item with the key: the second "Type" is a proper enumeration, yet
// the text in front of it makes the result empty.
TEST(PsdColorDescriptors, NumbersAndEnumerations) {
  const Descriptor d = Descriptor::create("null")
                           .with("Type", Value::text_nul("x"))
                           .with("Type", Value::enumerated("Type", "FrgC"))
                           .with("origin", Value::enumerated("ESliceOrigin", "layerGenerated"))
                           .with("n", Value{Value::LargeInteger{3}});
  EXPECT_EQ(io::blocks::enum_of(d.items, "Type"), std::nullopt);  // the first "Type" is text
  EXPECT_EQ(io::blocks::enum_of(d.items, "origin"), (Bytes{'l', 'a', 'y', 'e', 'r', 'G', 'e', 'n', 'e', 'r', 'a', 't', 'e', 'd'}));
  EXPECT_EQ(io::blocks::enum_of(d.items, "none"), std::nullopt);
  // The uncopied form finds the same value, where it lies in the descriptor.
  EXPECT_FALSE(io::blocks::enum_id(d.items, "Type"));
  EXPECT_FALSE(io::blocks::enum_id(d.items, "none"));
  const auto origin = io::blocks::enum_id(d.items, "origin");
  ASSERT_TRUE(origin);
  // Equal addresses show that the result points into the descriptor's own bytes, so it is valid no
  // longer than the descriptor is. The index is 2 because two "Type" items come before "origin".
  EXPECT_EQ(origin->data(), d.items[2].value.as<Value::Enumerated>()->value.bytes.data());
  EXPECT_EQ(Bytes(origin->begin(), origin->end()), (Bytes{'l', 'a', 'y', 'e', 'r', 'G', 'e', 'n', 'e', 'r', 'a', 't', 'e', 'd'}));
  EXPECT_EQ(io::blocks::num(d.get("n")), std::nullopt);  // "comp" is not a number here
  EXPECT_EQ(io::blocks::num(nullptr), std::nullopt);
  const Value i = Value::integer(-7), u = Value::unit_float("#Pxl", 2.5);
  // Integers and unit floats are both widened to double. The unit plays no part: 2.5 "#Pxl" reads
  // as plain 2.5.
  EXPECT_EQ(io::blocks::num(&i), -7.0);
  EXPECT_EQ(io::blocks::num(&u), 2.5);
}

// Lab colour descriptors converted to RGB agree with lcms2's transicc (Lab D50 to its
// built-in sRGB) within 1/255, for colours inside the sRGB gamut.
TEST(PsdColorDescriptors, LabAgreesWithTransicc) {
  const char* transicc = "/usr/bin/transicc";
  if (!std::filesystem::exists(transicc)) BREVANTO_TOOL_MISSING() << "transicc is not installed";
  for (const auto& [l, a, b] : std::vector<std::array<double, 3>>{{50, 20, -30}, {75, -40, 10}, {30, 5, 20}, {60, -20, -25}, {90, 0, 0}}) {
    SCOPED_TRACE(std::to_string(l) + " " + std::to_string(a) + " " + std::to_string(b));
    const auto c = io::blocks::color_from_desc(
        Descriptor::create("LbCl").with("Lmnc", Value::dbl(l)).with("A   ", Value::dbl(a)).with("B   ", Value::dbl(b)));
    ASSERT_TRUE(c);
    // The process id keeps test processes running at the same time from sharing the file. Rounds
    // of this loop can reuse the name because the file is removed before the next one starts.
    const auto path = std::filesystem::temp_directory_path() / ("lab_" + std::to_string(::getpid()) + ".txt");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(path) << l << " " << a << " " << b << "\n";
    testing::ToolSetup setup;
    setup.input = path;
    setup.errors = testing::ToolErrors::Discarded;
    const auto run = testing::run_tool({transicc, "-i", "*Lab", "-o", "*sRGB"}, setup);
    // Removed ahead of the status check, because a failing ASSERT returns at once and would leave
    // the file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(run.status, 0);
    // The last three numbers it printed ("R=… G=… B=…") are the sRGB values, 0..255.
    std::vector<double> numbers;
    std::istringstream words(run.out);
    for (std::string w; words >> w;) {
      if (const auto eq = w.find('='); eq != std::string::npos) w = w.substr(eq + 1);  // "R=132.8953"
      char* end = nullptr;
      const double v = std::strtod(w.c_str(), &end);
      // The whole word has to be a number. A bare "R=" leaves an empty string, where strtod
      // consumes nothing and end stays at the start; "12abc" stops short of the terminator.
      if (end != w.c_str() && *end == '\0') numbers.push_back(v);
    }
    // Guards the subtractions below, which would wrap around on a shorter list.
    ASSERT_GE(numbers.size(), 3u) << run.out;
    const std::array<double, 3> want{numbers[numbers.size() - 3], numbers[numbers.size() - 2], numbers.back()};
    const auto got = c->to_rgb();
    // The tolerance is 1 on the 0..255 scale.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i] * 255.0, want[i], 1.0) << i;
  }
}

// ---- Alpha channel display info ----

Bytes record(std::uint16_t space, std::array<std::uint16_t, 4> c, std::uint16_t opacity, std::uint8_t kind) {
  Bytes o;
  fx::put(o, space, 2);
  for (std::uint16_t v : c) fx::put(o, v, 2);
  fx::put(o, opacity, 2);
  o.push_back(kind);
  o.push_back(0);
  return o;
}

// The 1077 layout: a four-byte version, then the records back to back. No count is stored, so the
// number of records follows from the length.
Bytes versioned(std::initializer_list<Bytes> records) {
  Bytes o;
  fx::put(o, 1, 4);
  for (const Bytes& r : records) fx::put(o, r);
  return o;
}

// A recognisable starting state, red at half opacity, so that a channel left untouched can be told
// from one that was overwritten.
std::vector<AlphaChannel> three_channels() {
  std::vector<AlphaChannel> out(3);
  for (AlphaChannel& a : out) {
    a.color = rgb(1, 0, 0);
    a.opacity = 0.5f;
  }
  return out;
}

// Compares after conversion to RGB, so colours of different modes can be checked against one
// triple. The tolerance is on the 0..1 scale.
void expect_color(const Color& c, std::array<float, 3> want, float tolerance = 1e-6f) {
  const auto got = c.to_rgb();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(PsdChannelDisplay, ShortAndPartialData) {
  auto ch = three_channels();
  // Three bytes do not even hold the version, so nothing is applied.
  io::channel_map::apply_display_info(Bytes{0, 0, 1}, true, ch);
  EXPECT_EQ(ch, three_channels());
  Bytes one_and_a_bit = versioned({record(0, {0, 65535, 0, 0}, 80, 0)});
  // Growing to 31 bytes leaves 4 for the version, 14 for the first record and 13 zeros, one short
  // of a second record. Were that tail accepted, channel 1 would turn black with opacity 0.
  one_and_a_bit.resize(4 + 27);
  io::channel_map::apply_display_info(one_and_a_bit, true, ch);
  EXPECT_EQ(ch[0].color, rgb(0, 1, 0));
  EXPECT_EQ(ch[0].opacity, 0.8f);
  EXPECT_EQ(ch[0].indicates, ColorIndicates::SelectedAreas);
  EXPECT_EQ(ch[1], three_channels()[1]);
  // Two records for three channels; opacity capped at 100; kind 7 is masked areas.
  ch = three_channels();
  // Set to the opposite kind first, so that the change to masked areas is visible.
  ch[0].indicates = ColorIndicates::SelectedAreas;
  io::channel_map::apply_display_info(versioned({record(0, {0, 0, 65535, 0}, 150, 7), record(0, {0, 0, 0, 0}, 50, 0)}),
                                      true, ch);
  EXPECT_EQ(ch[0].opacity, 1.0f);
  EXPECT_EQ(ch[0].indicates, ColorIndicates::MaskedAreas);
  EXPECT_EQ(ch[1].opacity, 0.5f);
  EXPECT_EQ(ch[2], three_channels()[2]);
  // 1007: the same records without the version.
  ch = three_channels();
  // Grey counts ink in 1/10000, so 2500 gives 1 - 0.25 = 0.75. Passing false makes the records
  // start at byte 0.
  io::channel_map::apply_display_info(record(8, {2500, 0, 0, 0}, 20, 1), false, ch);
  expect_color(ch[0].color, {0.75f, 0.75f, 0.75f});
  EXPECT_EQ(ch[0].opacity, 0.2f);
}

// Component scales by space number: 0 is RGB over 65535; 8 is grey ink over 10000, with larger
// values such as 12000 held at black; 7 is Lab with L, a and b in hundredths.
TEST(PsdChannelDisplay, ColourRecords) {
  using io::channel_map::decode_color;
  expect_color(decode_color(8, {0, 0, 0, 0}), {1, 1, 1});
  expect_color(decode_color(8, {10000, 0, 0, 0}), {0, 0, 0});
  expect_color(decode_color(8, {12000, 0, 0, 0}), {0, 0, 0});
  expect_color(decode_color(1, {0, 65535, 65535, 0}), {0, 1, 1});  // HSB not converted
  expect_color(decode_color(0, {65535, 32768, 0, 0}), {1, 32768.0f / 65535.0f, 0});
  // CMYK with all components 65535 is no ink: white.
  expect_color(decode_color(2, {65535, 65535, 65535, 65535}), {1, 1, 1}, 1.0f / 255.0f);
  // Lab (10000, 0, 0): L 100, a 0, b 0; c2 0xEC00 is a = -51.2.
  expect_color(decode_color(7, {10000, 0, 0, 0}),
               Color{ColorMode::Lab, {1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 0}, 1}.to_rgb());
  // The second component is signed: 0xEC00 is -5120 as a 16-bit number, hence -51.2.
  expect_color(decode_color(7, {5000, 0xEC00, 0, 0}),
               Color{ColorMode::Lab, {0.5f, (-51.2f + 128.0f) / 255.0f, 128.0f / 255.0f, 0}, 1}.to_rgb());
  // The fourth component of an RGB record is dropped, not carried into the colour.
  const Color c = decode_color(0, {1, 2, 3, 4});
  EXPECT_EQ(c.mode, ColorMode::Rgb);
  EXPECT_EQ(c.c[3], 0.0f);
  EXPECT_EQ(c.alpha, 1.0f);
}

TEST(PsdChannelDisplay, WritingAndReadingBack) {
  AlphaChannel plain;
  // Out of range on purpose: 1.2 is written as 65535 and -1 as 0, while 0.5 * 65535 = 32767.5
  // rounds up to 32768. The opacity 0.333 becomes 33 percent and therefore returns as 0.33.
  plain.color = Color{ColorMode::Rgb, {1.2f, 0.5f, -1.0f, 0}, 1};
  plain.opacity = 0.333f;
  plain.indicates = ColorIndicates::SelectedAreas;
  AlphaChannel spot;
  spot.color = rgb(0, 0, 1);
  spot.opacity = 0.9f;
  spot.spot = std::pair{rgb(0, 1, 0), 0.25f};
  const AlphaChannel* both[] = {&plain, &spot};
  const Bytes d = io::channel_map::display_info(both);
  EXPECT_EQ(d, versioned({record(0, {65535, 32768, 0, 0}, 33, 0), record(0, {0, 65535, 0, 0}, 25, 2)}));
  // The spot is cleared but the channel's own colour and opacity are kept, so a spot found
  // afterwards must come from the bytes, and the other two show whether the record overwrote them.
  AlphaChannel again_plain, again_spot = spot;
  again_spot.spot.reset();
  std::vector<AlphaChannel> back{again_plain, again_spot};
  io::channel_map::apply_display_info(d, true, back);
  EXPECT_EQ(back[0].indicates, ColorIndicates::SelectedAreas);
  EXPECT_EQ(back[0].opacity, 0.33f);
  // The spot record sets the spot and leaves the channel's own colour as it was.
  ASSERT_TRUE(back[1].spot);
  EXPECT_EQ(back[1].spot->first, rgb(0, 1, 0));
  EXPECT_EQ(back[1].spot->second, 0.25f);
  EXPECT_EQ(back[1].color, rgb(0, 0, 1));
  EXPECT_EQ(back[1].opacity, 0.9f);
}

// A 2x1 RGB file with two alpha channels, named, described by `resources`.
Bytes two_channel_file(std::vector<std::pair<std::uint16_t, Bytes>> resources) {
  fx::File f;
  f.width = 2;
  f.height = 1;
  f.channels = 5;
  // Channel after channel, two pixels apiece: red 10 20, green 30 40, blue 50 60, then the alpha
  // channels 0 255 and 128 64.
  f.merged = Bytes{10, 20, 30, 40, 50, 60, 0, 255, 128, 64};
  Bytes names;
  for (std::u16string_view n : {u"Red one", u"Green one"}) {
    // The stored length includes the zero unit added after the text: "Red one" has 7 units and is
    // written with 8.
    fx::put(names, n.size() + 1, 4);
    for (char16_t u : n) fx::put(names, u, 2);
    fx::put(names, 0, 2);
  }
  f.resources = {{1045, names}};
  for (auto& r : resources) f.resources.push_back(std::move(r));
  return fx::write(f);
}

std::expected<io::ImportResult, io::IoError> open(const Bytes& b) { return io::import("t.psd", b, io::ImportOptions{}); }

TEST(PsdChannelDisplay, FilesOpenWithTheirChannelColours) {
  const Bytes red = record(0, {65535, 0, 0, 0}, 40, 1), green = record(0, {0, 65535, 0, 0}, 70, 0);
  const Bytes modern = versioned({red, green});
  Bytes old = red;
  fx::put(old, green);
  for (const auto& [what, res] : {std::pair{"1077", std::pair<std::uint16_t, Bytes>{1077, modern}},
                                  std::pair{"only 1007", std::pair<std::uint16_t, Bytes>{1007, old}}}) {
    SCOPED_TRACE(what);
    auto r = open(two_channel_file({res}));
    ASSERT_TRUE(r) << r.error().message();
    const auto& ch = r->document.channels;
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0].name, "Red one");
    EXPECT_EQ(ch[0].color, rgb(1, 0, 0));
    EXPECT_EQ(ch[0].opacity, 0.4f);
    EXPECT_EQ(ch[0].indicates, ColorIndicates::MaskedAreas);
    EXPECT_EQ(ch[1].color, rgb(0, 1, 0));
    EXPECT_EQ(ch[1].opacity, 0.7f);
    EXPECT_EQ(ch[1].indicates, ColorIndicates::SelectedAreas);
    // Saved and opened again: the same settings, written as 1077.
    auto saved = io::export_(r->document, "x.psd", {});
    ASSERT_TRUE(saved);
    auto f = psd::PsdFile::from_bytes(saved->bytes);
    ASSERT_TRUE(f);
    const auto it = std::find_if(f->resources.begin(), f->resources.end(), [](const auto& x) { return x.id == 1077; });
    ASSERT_NE(it, f->resources.end());
    // Byte equality holds for both sources, so a file that had just the older block gains the
    // versioned one with the same records.
    EXPECT_EQ(it->data, modern);
    EXPECT_EQ(std::count_if(f->resources.begin(), f->resources.end(), [](const auto& x) { return x.id == 1007; }), 0);
    auto again = open(saved->bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->document.channels, r->document.channels);
  }
  // 1077 wins over 1007 when both are present.
  auto both = open(two_channel_file({{1007, old}, {1077, versioned({green, red})}}));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->document.channels[0].color, rgb(0, 1, 0));
}

TEST(PsdChannelDisplay, SavedDocumentsKeepEveryChannelsSettings) {
  Document doc = Document::with_background("d", 2, 2, ColorMode::Rgb, SampleType::U8, rgb(0.5f, 0.5f, 0.5f));
  const std::vector<std::tuple<Color, float, ColorIndicates>> settings = {
      {rgb(0, 0, 1), 0.25f, ColorIndicates::MaskedAreas},
      {rgb(1, 1, 0), 1.0f, ColorIndicates::SelectedAreas},
      {rgb(0.2f, 0.6f, 0.4f), 0.0f, ColorIndicates::MaskedAreas}};
  for (const auto& [color, opacity, indicates] : settings) {
    AlphaChannel a;
    a.name = "A" + std::to_string(doc.channels.size());
    a.color = color;
    a.opacity = opacity;
    a.indicates = indicates;
    doc.channels.push_back(a);
  }
  AlphaChannel q;
  q.name = "Quick Mask";
  q.color = rgb(0, 1, 1);
  q.opacity = 0.6f;
  doc.quick_mask = q;
  auto saved = io::export_(doc, "x.psd", {});
  ASSERT_TRUE(saved);
  auto r = open(saved->bytes);
  ASSERT_TRUE(r);
  const auto& ch = r->document.channels;
  // The quick mask must return through its own field; were it read as an ordinary channel, there
  // would be four here.
  ASSERT_EQ(ch.size(), settings.size());
  for (std::size_t i = 0; i < ch.size(); ++i) {
    SCOPED_TRACE(i);
    // Half a step of the 16-bit storage, about 7.6e-6, plus float error. The opacities can be
    // compared exactly because 25, 100 and 0 are whole percentages.
    expect_color(ch[i].color, std::get<0>(settings[i]).to_rgb(), 0.5f / 65535.0f + 1e-6f);
    EXPECT_EQ(ch[i].opacity, std::get<1>(settings[i]));
    EXPECT_EQ(ch[i].indicates, std::get<2>(settings[i]));
  }
  ASSERT_TRUE(r->document.quick_mask);
  expect_color(r->document.quick_mask->color, {0, 1, 1});
  EXPECT_EQ(r->document.quick_mask->opacity, 0.6f);
}

}  // namespace psd_blocks_test
}  // namespace brevanto
