// The adjustment blocks of PSD layer records: fixtures laid out byte by byte from the
// published block layouts (not by our writer), the edge cases of each layout as tables,
// and write-then-parse round trips of every kind within the layouts' quantisation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/lutfile.hpp"
#include "io/psd/descriptors/adjust_map.hpp"
#include "io/tests/psd_test_files.hpp"
#include "psd/descriptor.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto::psd_adjust_test {
namespace {

using psd::Bytes;
using psd::code;
using psd::Value;
namespace am = io::adjust_map;
namespace fx = psd_fixture;

Bytes be16s(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) fx::put(out, static_cast<std::uint16_t>(x), 2);
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes versioned(psd::Descriptor d) { return psd::VersionedDescriptor{16, std::move(d)}.to_bytes(); }

Adjustment parse(const char (&key)[5], const Bytes& b, std::uint8_t mode = 0,
                 std::optional<Bytes> cged = std::nullopt) {
  std::optional<std::span<const std::uint8_t>> c;
  if (cged) c = std::span<const std::uint8_t>(*cged);
  return am::parse(code(key), b, c, mode);
}

// A copy of the settings of kind K (default settings, and a failure, for another kind).
template <class K>
K as(const Adjustment& a) {
  const K* k = a.get_if<K>();
  EXPECT_NE(k, nullptr) << "kind " << adjust::kind_name(a.kind());
  return k ? *k : K{};
}

// The CUBE text holds six decimals: half a unit of the sixth, plus the float's own step.
constexpr double kCubeStep = 5e-7 + 1e-7;

bool is_unsupported(const Adjustment& a, const char (&key)[5], const Bytes& payload) {
  const auto* u = a.get_if<adjust::Unsupported>();
  return u && u->psd_key == key && u->raw == payload;
}

// A Levels record: input black, input white, output black, output white, gamma × 100.
Bytes levels_record(int ib, int iw, int ob, int ow, int g) { return be16s({ib, iw, ob, ow, g}); }

Bytes levels_block(std::size_t records, const Bytes& first = levels_record(10, 240, 5, 250, 150)) {
  Bytes out = be16s({2});
  for (std::size_t k = 0; k < records; ++k) fx::put(out, k == 0 ? first : levels_record(0, 255, 0, 255, 100));
  return out;
}

// ---- Dispatch and the tone blocks ---------------------------------------------------------

TEST(PsdAdjustBlocks, RefusedBlocksAreKeptAndWrittenBackByteForByte) {
  struct Case {
    const char* key;
    Bytes payload;
  };
  const std::vector<Case> cases{
      {"abcd", Bytes{1, 2, 3}},                            // not an adjustment key
      {"levl", Bytes(41, 0)},                              // Levels needs 42 bytes
      {"curv", cat({Bytes{0}, be16s({1}), Bytes{0, 0, 0, 1}, be16s({3, 0, 0, 255, 255})})},  // 3 points announced, 2 held
      {"curv", cat({Bytes{0}, be16s({2}), Bytes{0, 0, 0, 1}, be16s({0})})},                  // version 2
      {"expA", Bytes(13, 0)},                              // Exposure needs 14
      {"thrs", Bytes{1}},
      {"post", Bytes{}},
      {"hue2", Bytes{0, 2, 0}},                            // no room for the triple
      {"blnc", Bytes(18, 0)},
      {"selc", cat({be16s({2, 0}), Bytes(80, 0)})},        // version 2
      {"selc", cat({be16s({1, 0}), Bytes(79, 0)})},        // 83 bytes
      {"mixr", cat({be16s({1, 0}), Bytes(29, 0)})},        // not monochrome, 33 bytes
      {"phfl", be16s({4, 0})},                             // version 4
      {"phfl", cat({be16s({2, 1}), Bytes(16, 0)})},        // colour space 1
      {"vibA", Bytes{0, 0, 0, 15, 1}},                     // descriptor version 15
      {"blwh", Bytes{}},
      {"clrL", Bytes{0}},
      {"grdm", Bytes{0, 1}},
      {"grdm", Bytes{0, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    psd::Code key{};
    std::memcpy(key.data(), c.key, 4);
    const Adjustment a = am::parse(key, c.payload, std::nullopt, 0);
    const auto* u = a.get_if<adjust::Unsupported>();
    ASSERT_NE(u, nullptr) << c.key;
    EXPECT_EQ(u->psd_key, c.key);
    EXPECT_EQ(u->raw, c.payload) << c.key;
    EXPECT_EQ(am::write(a), (std::vector<am::Block>{{key, c.payload}})) << c.key;
  }
  // A key with an invalid byte: U+FFFD in its place, six bytes of UTF-8, so no block.
  const Adjustment bad = am::unsupported(psd::Code{0xFF, 'a', 'b', 'c'}, Bytes{7});
  EXPECT_EQ(bad.get_if<adjust::Unsupported>()->psd_key, "\xEF\xBF\xBD" "abc");
  EXPECT_TRUE(am::write(bad).empty());
  // The sixteen keys of the table; Invert reads from any payload.
  EXPECT_EQ(parse("nvrt", {}).kind(), adjust::Kind::Invert);
  EXPECT_EQ(parse("nvrt", Bytes{1, 2, 3}).kind(), adjust::Kind::Invert);
}

TEST(PsdAdjustBlocks, LevelsLayoutAndModeClasses) {
  // 42..51 bytes: four records, identity black.
  for (std::size_t size : {42u, 51u}) {
    Bytes b = levels_block(4);
    b.resize(size, 0);
    const auto& l = as<adjust::Levels>(parse("levl", b));
    EXPECT_FLOAT_EQ(l.master.in_black, 10 / 255.0f);
    EXPECT_FLOAT_EQ(l.master.in_white, 240 / 255.0f);
    EXPECT_FLOAT_EQ(l.master.out_black, 5 / 255.0f);
    EXPECT_FLOAT_EQ(l.master.out_white, 250 / 255.0f);
    EXPECT_FLOAT_EQ(l.master.gamma, 1.5f);
    EXPECT_EQ(l.black, adjust::LevelsChannel{});
  }
  // Grayscale copies the first channel record into all three.
  Bytes gray = levels_block(5);
  std::copy_n(levels_record(20, 200, 0, 255, 80).begin(), 10, gray.begin() + 12);
  const auto& g = as<adjust::Levels>(parse("levl", gray, 1));
  EXPECT_FLOAT_EQ(g.per_channel[0].in_black, 20 / 255.0f);
  EXPECT_EQ(g.per_channel[1], g.per_channel[0]);
  EXPECT_EQ(g.per_channel[2], g.per_channel[0]);
  EXPECT_EQ(g.space, adjust::ToneSpace::Rgb);
  // CMYK keeps record 4 as black and writes it back to record 4.
  Bytes cmyk = levels_block(29);
  std::copy_n(levels_record(30, 220, 10, 245, 120).begin(), 10, cmyk.begin() + 42);
  const Adjustment c = parse("levl", cmyk, 2);
  const auto& cl = as<adjust::Levels>(c);
  EXPECT_EQ(cl.space, adjust::ToneSpace::Cmyk);
  EXPECT_FLOAT_EQ(cl.black.in_black, 30 / 255.0f);
  const auto written = am::write(c);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].data.size(), 292u);
  EXPECT_EQ(Bytes(written[0].data.begin() + 42, written[0].data.begin() + 52), levels_record(30, 220, 10, 245, 120));
  EXPECT_EQ(written[0].data, cmyk);
  // Lab sets the space; other modes keep identity channels; RGB drops black.
  EXPECT_EQ(as<adjust::Levels>(parse("levl", cmyk, 3)).space, adjust::ToneSpace::Lab);
  EXPECT_EQ(as<adjust::Levels>(parse("levl", cmyk, 3)).black, adjust::LevelsChannel{});
  const auto& other = as<adjust::Levels>(parse("levl", gray, 4));
  for (const auto& ch : other.per_channel) EXPECT_EQ(ch, adjust::LevelsChannel{});
  EXPECT_EQ(as<adjust::Levels>(parse("levl", cmyk, 0)).black, adjust::LevelsChannel{});
  // Gamma is written clamped to 1..999 hundredths.
  adjust::Levels extreme;
  extreme.master.gamma = 20.0f;
  extreme.per_channel[0].gamma = 0.001f;
  const Bytes w = am::write(Adjustment(extreme))[0].data;
  EXPECT_EQ(w[10], 999 >> 8);
  EXPECT_EQ(w[11], 999 & 255);
  EXPECT_EQ(w[21], 1);
}

Bytes curves_block(std::uint32_t bits, std::initializer_list<std::vector<std::pair<int, int>>> curves) {
  Bytes out = cat({Bytes{0}, be16s({1})});
  fx::put(out, bits, 4);
  for (const auto& c : curves) {
    fx::put(out, c.size(), 2);
    for (auto [output, input] : c) fx::put(out, be16s({output, input}));
  }
  return out;
}

TEST(PsdAdjustBlocks, CurvesLayoutAndModeClasses) {
  const adjust::Curve identity{{0.0f, 0.0f}, {1.0f, 1.0f}};
  // Only the composite curve: three identity channels.
  const auto& one = as<adjust::Curves>(parse("curv", curves_block(1, {{{0, 0}, {200, 128}, {255, 255}}})));
  ASSERT_EQ(one.master.size(), 3u);
  EXPECT_FLOAT_EQ(one.master[1].input, 128 / 255.0f);
  EXPECT_FLOAT_EQ(one.master[1].output, 200 / 255.0f);
  for (const auto& c : one.per_channel) EXPECT_EQ(c, identity);
  EXPECT_TRUE(one.black.empty());
  // Higher bits are read and dropped; a count of 0 leaves an empty list; version 4 reads.
  Bytes v4 = curves_block(0b100011, {{}, {{10, 20}, {30, 40}}, {{0, 0}}});
  v4[2] = 4;
  const auto& c4 = as<adjust::Curves>(parse("curv", v4));
  EXPECT_TRUE(c4.master.empty());
  EXPECT_EQ(c4.per_channel[0].size(), 2u);
  // CMYK: an identity or one-point black curve is dropped, another kept.
  const auto five = [](std::vector<std::pair<int, int>> black) {
    return curves_block(31, {{{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, black});
  };
  EXPECT_TRUE(as<adjust::Curves>(parse("curv", five({{0, 0}, {255, 255}}), 2)).black.empty());
  EXPECT_TRUE(as<adjust::Curves>(parse("curv", five({{9, 9}}), 2)).black.empty());
  const Adjustment kept = parse("curv", five({{0, 0}, {100, 128}, {255, 255}}), 2);
  EXPECT_EQ(as<adjust::Curves>(kept).black.size(), 3u);
  EXPECT_EQ(as<adjust::Curves>(kept).space, adjust::ToneSpace::Cmyk);
  EXPECT_EQ(am::write(kept)[0].data, five({{0, 0}, {100, 128}, {255, 255}}));
  EXPECT_TRUE(as<adjust::Curves>(parse("curv", five({{0, 0}, {100, 128}, {255, 255}}), 0)).black.empty());
  // Grayscale copies the first channel curve; other modes get identities.
  const Bytes g = curves_block(15, {{{0, 0}, {255, 255}}, {{0, 10}, {255, 245}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}});
  const auto& gc = as<adjust::Curves>(parse("curv", g, 1));
  EXPECT_EQ(gc.per_channel[1], gc.per_channel[0]);
  EXPECT_EQ(gc.per_channel[2], gc.per_channel[0]);
  for (const auto& c : as<adjust::Curves>(parse("curv", g, 4)).per_channel) EXPECT_EQ(c, identity);
  EXPECT_EQ(as<adjust::Curves>(parse("curv", g, 3)).space, adjust::ToneSpace::Lab);
  // 25 points are written as their first 19; bit 4 only with a black of two points.
  adjust::Curves many;
  for (int i = 0; i < 25; ++i) many.master.push_back({i / 24.0f, i / 24.0f});
  many.space = adjust::ToneSpace::Cmyk;
  many.black = {{0.5f, 0.5f}};
  const Bytes w = am::write(Adjustment(many))[0].data;
  EXPECT_EQ(w[6], 15);
  EXPECT_EQ((w[7] << 8) | w[8], 19);
  const auto& back = as<adjust::Curves>(parse("curv", w));
  ASSERT_EQ(back.master.size(), 19u);
  EXPECT_NEAR(back.master[18].input, 18 / 24.0f, 0.5f / 255);
}

// Levels and Curves holding values the model can't hold (a level above 255, a gamma of 0
// or above 9.99, a curve point above 255, as in the black channel of a CMYK curve) are kept
// as unsupported blocks and written back byte for byte, never clamped.
TEST(PsdAdjustBlocks, LevelsAndCurvesBeyondTheModelAreKeptUnchanged) {
  const auto five = [](std::vector<std::pair<int, int>> black) {
    return curves_block(31, {{{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, black});
  };
  struct Case {
    const char* what;
    const char* key;
    Bytes payload;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {"input white 65535", "levl", levels_block(29, levels_record(0, 65535, 0, 255, 100)), 0},
      {"output black 256", "levl", levels_block(29, levels_record(0, 255, 256, 255, 100)), 0},
      {"gamma 0", "levl", levels_block(29, levels_record(0, 255, 0, 255, 0)), 0},
      {"gamma 1000", "levl", levels_block(4, levels_record(10, 240, 5, 250, 1000)), 0},
      {"CMYK black point (36.6, 116.8) in 255ths", "curv", five({{0, 0}, {29784, 9333}, {255, 255}}), 2},
      {"master point above 255", "curv", curves_block(1, {{{0, 0}, {300, 128}, {255, 255}}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    psd::Code key{};
    std::memcpy(key.data(), c.key, 4);
    const Adjustment a = am::parse(key, c.payload, std::nullopt, c.mode);
    ASSERT_NE(a.get_if<adjust::Unsupported>(), nullptr) << adjust::kind_name(a.kind());
    EXPECT_EQ(am::write(a), (std::vector<am::Block>{{key, c.payload}}));
  }
  // At the limits the settings are read.
  EXPECT_EQ(parse("levl", levels_block(4, levels_record(0, 255, 0, 255, 999))).kind(), adjust::Kind::Levels);
  EXPECT_EQ(parse("levl", levels_block(4, levels_record(0, 255, 0, 255, 1))).kind(), adjust::Kind::Levels);
  EXPECT_EQ(parse("curv", five({{0, 0}, {255, 255}}), 2).kind(), adjust::Kind::Curves);
}

TEST(PsdAdjustBlocks, BrightnessContrastReadsItsDescriptor) {
  const Bytes brit = cat({be16s({20, static_cast<std::uint16_t>(-30)}), be16s({127}), Bytes{0}});
  // No "CgEd": the legacy values of "brit".
  const auto& legacy = as<adjust::BrightnessContrast>(parse("brit", brit));
  EXPECT_EQ(legacy, (adjust::BrightnessContrast{20.0f, -30.0f, true}));
  // A descriptor lacking Cntr: "brit" again.
  const Bytes lacking = versioned(psd::Descriptor::create("null").with("Brgh", Value::integer(5)));
  EXPECT_EQ(as<adjust::BrightnessContrast>(parse("brit", brit, 0, lacking)), (adjust::BrightnessContrast{20.0f, -30.0f, true}));
  // A full descriptor (numbers of any of the three kinds), with trailing bytes after it.
  Bytes full = versioned(psd::Descriptor::create("null")
                             .with("Brgh", Value::dbl(12.5))
                             .with("Cntr", Value::unit_float("#Prc", -7.0))
                             .with("useLegacy", Value::boolean(false)));
  full.push_back(0);
  EXPECT_EQ(as<adjust::BrightnessContrast>(parse("brit", brit, 0, full)), (adjust::BrightnessContrast{12.5f, -7.0f, false}));
  // An unreadable "CgEd" and a too short "brit": refused.
  EXPECT_TRUE(is_unsupported(parse("brit", Bytes{0, 1, 2}, 0, Bytes{1, 2}), "brit", Bytes{0, 1, 2}));
  // Writing: 37.5 becomes 38 and -0.5 becomes -1 in both blocks.
  const auto blocks = am::write(Adjustment(adjust::BrightnessContrast{37.5f, -0.5f, true}));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].key, code("brit"));
  EXPECT_EQ(blocks[0].data, cat({be16s({38, 0xFFFF, 127}), Bytes{0}}));
  EXPECT_EQ(blocks[1].key, code("CgEd"));
  const auto d = psd::VersionedDescriptor::parse_prefix(blocks[1].data);
  ASSERT_TRUE(d.has_value());
  std::vector<std::string> keys;
  for (const psd::Item& i : d->first.descriptor.items) keys.emplace_back(i.key.bytes.begin(), i.key.bytes.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Vrsn", "Brgh", "Cntr", "means", "Lab ", "useLegacy", "Auto"}));
  EXPECT_EQ(d->first.descriptor.get("Brgh")->as<Value::Integer>()->v, 38);
  EXPECT_EQ(d->first.descriptor.get("Cntr")->as<Value::Integer>()->v, -1);
  EXPECT_EQ(as<adjust::BrightnessContrast>(parse("brit", blocks[0].data, 0, blocks[1].data)),
            (adjust::BrightnessContrast{38.0f, -1.0f, true}));
}

TEST(PsdAdjustBlocks, ExposureThresholdAndPosterize) {
  Bytes e = be16s({1});
  for (float v : {1.25f, -0.0625f, 0.8f}) fx::put(e, std::bit_cast<std::uint32_t>(v), 4);
  EXPECT_EQ(as<adjust::Exposure>(parse("expA", e)), (adjust::Exposure{1.25f, -0.0625f, 0.8f}));
  EXPECT_EQ(am::write(Adjustment(adjust::Exposure{1.25f, -0.0625f, 0.8f}))[0].data, cat({e, Bytes{1}}));
  EXPECT_FLOAT_EQ(as<adjust::Threshold>(parse("thrs", be16s({100}))).level, 100 / 255.0f);
  // A level of 0 is written as 1.
  const Bytes t = am::write(Adjustment(adjust::Threshold{0.0f}))[0].data;
  EXPECT_EQ(t, be16s({1, 0}));
  EXPECT_FLOAT_EQ(as<adjust::Threshold>(parse("thrs", t)).level, 1 / 255.0f);
  EXPECT_EQ(as<adjust::Posterize>(parse("post", be16s({300}))).levels, 300u);
  EXPECT_EQ(am::write(Adjustment(adjust::Posterize{1}))[0].data, be16s({2, 0}));
  EXPECT_EQ(am::write(Adjustment(adjust::Posterize{300}))[0].data, be16s({255, 0}));
  EXPECT_EQ(am::write(Adjustment(adjust::Invert{}))[0], (am::Block{code("nvrt"), {}}));
}

// ---- Colour blocks -------------------------------------------------------------------

Bytes hue_block(bool colorize, std::size_t size) {
  Bytes b = cat({be16s({2}), Bytes{static_cast<std::uint8_t>(colorize), 0}, be16s({200, 40, 10}),
                 be16s({static_cast<std::uint16_t>(-20), 30, static_cast<std::uint16_t>(-5)})});
  fx::put(b, be16s({345, 15, 45, 75, 10, 20, 30}));
  fx::put(b, be16s({10, 40, 80, 110, 1, 2, 3}));
  for (int k = 2; k < 6; ++k) fx::put(b, be16s({0, 0, 0, 0, 9, 9, 9}));
  b.resize(size, 0);
  return b;
}

TEST(PsdAdjustBlocks, HueSaturationRangesAndTriples) {
  // 50 bytes, colorize off: the master triple, ranges 0 and 1 from the file, the rest default.
  const auto& h = as<adjust::HueSaturation>(parse("hue2", hue_block(false, 50)));
  EXPECT_FALSE(h.colorize);
  EXPECT_EQ(h.hue, -20.0f);
  EXPECT_EQ(h.saturation, 30.0f);
  EXPECT_EQ(h.lightness, -5.0f);
  // (345, 15, 45, 75) is put in order round the wheel as (-15, 15, 45, 75).
  EXPECT_EQ(h.ranges[0].bounds, (std::array<float, 4>{-15.0f, 15.0f, 45.0f, 75.0f}));
  EXPECT_EQ(h.ranges[0].saturation, 20.0f);
  EXPECT_EQ(h.ranges[1].bounds, (std::array<float, 4>{10.0f, 40.0f, 80.0f, 110.0f}));
  for (std::size_t k = 2; k < 6; ++k) EXPECT_EQ(h.ranges[k], adjust::kDefaultHueRanges[k]);
  // Colorize: the colorize triple.
  const auto& c = as<adjust::HueSaturation>(parse("hue2", hue_block(true, 100)));
  EXPECT_TRUE(c.colorize);
  EXPECT_EQ(c.hue, 200.0f);
  // Written back: bounds modulo 360, the triple twice, 100 bytes; read again, the same.
  const Bytes w = am::write(Adjustment(h))[0].data;
  ASSERT_EQ(w.size(), 100u);
  EXPECT_EQ(Bytes(w.begin() + 16, w.begin() + 24), be16s({345, 15, 45, 75}));
  EXPECT_EQ(Bytes(w.begin() + 4, w.begin() + 10), Bytes(w.begin() + 10, w.begin() + 16));
  EXPECT_EQ(as<adjust::HueSaturation>(parse("hue2", w)), h);
}

TEST(PsdAdjustBlocks, ColorBalanceSelectiveColorAndChannelMixer) {
  Bytes blnc = be16s({static_cast<std::uint16_t>(-150), 20, 30, 1, 2, 3, 4, 5, 200});
  blnc.push_back(1);
  const auto& cb = as<adjust::ColorBalance>(parse("blnc", blnc));
  EXPECT_EQ(cb.shadows, (std::array<float, 3>{-100.0f, 20.0f, 30.0f}));
  EXPECT_EQ(cb.highlights[2], 100.0f);
  EXPECT_TRUE(cb.preserve_luminosity);
  EXPECT_EQ(am::write(Adjustment(cb))[0].data.size(), 20u);

  Bytes selc = be16s({1, 5, 0, 0, 0, 0});
  for (int k = 0; k < 9; ++k) fx::put(selc, be16s({k, -k & 0xFFFF, 2 * k, 100}));
  const auto& sc = as<adjust::SelectiveColor>(parse("selc", selc));
  EXPECT_FALSE(sc.relative);  // method 5 means absolute
  EXPECT_EQ(sc.adjustments[8], (std::array<float, 4>{8.0f, -8.0f, 16.0f, 100.0f}));
  Bytes sw = am::write(Adjustment(sc))[0].data;
  EXPECT_EQ(sw.size(), 84u);
  EXPECT_EQ(as<adjust::SelectiveColor>(parse("selc", sw)), sc);

  // A black weight of 20 in the green record: read in RGB, refused in CMYK.
  Bytes mixr = be16s({1, 0, 100, 0, 0, 0, 0, 0, 100, 0, 20, 0, 0, 0, 250, 0, 5});
  const auto& m = as<adjust::ChannelMixer>(parse("mixr", mixr, 0));
  EXPECT_EQ(m.matrix[0], (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(m.matrix[2], (std::array<float, 4>{0.0f, 0.0f, 2.0f, 0.05f}));  // 250 % is clamped to 200
  EXPECT_TRUE(is_unsupported(parse("mixr", mixr, 2), "mixr", mixr));
  // Monochrome with 14 bytes: rows 1 and 2 all zero.
  const Bytes mono = be16s({1, 1, 40, 40, 20, 0, 0});
  const auto& mm = as<adjust::ChannelMixer>(parse("mixr", mono));
  EXPECT_TRUE(mm.monochrome);
  EXPECT_EQ(mm.matrix[1], (std::array<float, 4>{}));
  EXPECT_EQ(mm.matrix[2], (std::array<float, 4>{}));
  // Written: 44 bytes, weights in percent clamped to 200, the fourth record row 0 again.
  adjust::ChannelMixer big;
  big.matrix[0] = {2.5f, 0.0f, 0.0f, 0.0f};
  const Bytes mw = am::write(Adjustment(big))[0].data;
  ASSERT_EQ(mw.size(), 44u);
  EXPECT_EQ(Bytes(mw.begin() + 4, mw.begin() + 6), be16s({200}));
  EXPECT_EQ(Bytes(mw.begin() + 34, mw.end()), Bytes(mw.begin() + 4, mw.begin() + 14));
}

TEST(PsdAdjustBlocks, PhotoFilterVersions) {
  // Version 2 RGB.
  Bytes v2 = be16s({2, 0, 65535, 32768, 0, 0});
  fx::put(v2, 40, 4);
  fx::put(v2, Bytes{1, 0, 0, 0});
  const auto& f = as<adjust::PhotoFilter>(parse("phfl", v2));
  EXPECT_FLOAT_EQ(f.color[1], 32768 / 65535.0f);
  EXPECT_FLOAT_EQ(f.density, 0.4f);
  EXPECT_TRUE(f.preserve_luminosity);
  EXPECT_EQ(am::write(Adjustment(f))[0].data, v2);
  // Version 3 Lab: L = 101 refused; density 150 % reads as 1; written back as RGB version 2.
  const auto v3 = [](int l, int density) {
    Bytes b = be16s({3});
    fx::put(b, static_cast<std::uint32_t>(l * 100), 4);
    fx::put(b, static_cast<std::uint32_t>(20 * 100), 4);
    fx::put(b, static_cast<std::uint32_t>(-30 * 100), 4);
    fx::put(b, static_cast<std::uint32_t>(density), 4);
    b.push_back(0);
    return b;
  };
  EXPECT_TRUE(is_unsupported(parse("phfl", v3(101, 50)), "phfl", v3(101, 50)));
  const auto& lab = as<adjust::PhotoFilter>(parse("phfl", v3(60, 150)));
  EXPECT_EQ(lab.density, 1.0f);
  EXPECT_FALSE(lab.preserve_luminosity);
  const Bytes w = am::write(Adjustment(lab))[0].data;
  EXPECT_EQ(w.size(), 20u);
  EXPECT_EQ(w[1], 2);
  const auto& back = as<adjust::PhotoFilter>(parse("phfl", w));
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(back.color[k], lab.color[k], 0.5 / 65535);
  // A version 2 block cut inside its density is refused.
  Bytes cut = v2;
  cut.resize(16);
  EXPECT_TRUE(is_unsupported(parse("phfl", cut), "phfl", cut));
}

TEST(PsdAdjustBlocks, VibranceAndBlackWhiteDescriptors) {
  EXPECT_EQ(as<adjust::Vibrance>(parse("vibA", versioned(psd::Descriptor::create("null").with("Strt", Value::integer(250))))),
            (adjust::Vibrance{0.0f, 100.0f}));
  EXPECT_EQ(as<adjust::Vibrance>(parse("vibA", versioned(psd::Descriptor::create("null").with("vibrance", Value::dbl(-12))))),
            (adjust::Vibrance{-12.0f, 0.0f}));

  const auto bw = [](psd::Descriptor d) { return as<adjust::BlackWhite>(parse("blwh", versioned(std::move(d)))); };
  // No items: the default weights and no tint.
  EXPECT_EQ(bw(psd::Descriptor::create("null")), adjust::BlackWhite{});
  // useTint without tintColor: the default tint; useTint false: none even with a colour.
  const auto tint = psd::Descriptor::create("RGBC").with("Rd  ", Value::dbl(255)).with("Grn ", Value::dbl(0)).with("Bl  ", Value::integer(51));
  const auto d1 = bw(psd::Descriptor::create("null").with("useTint", Value::boolean(true)));
  ASSERT_TRUE(d1.tint);
  EXPECT_FLOAT_EQ((*d1.tint)[0], 225 / 255.0f);
  EXPECT_FLOAT_EQ((*d1.tint)[2], 179 / 255.0f);
  EXPECT_FALSE(bw(psd::Descriptor::create("null").with("useTint", Value::boolean(false)).with("tintColor", Value::obj(tint))).tint);
  const auto d2 = bw(psd::Descriptor::create("null")
                         .with("Rd  ", Value::integer(400))
                         .with("Mgnt", Value::text_nul("x"))
                         .with("useTint", Value::boolean(true))
                         .with("tintColor", Value::obj(tint)));
  EXPECT_EQ(d2.weights[0], 300.0f);
  EXPECT_EQ(d2.weights[5], 80.0f);
  EXPECT_EQ(*d2.tint, (std::array<float, 3>{1.0f, 0.0f, 0.2f}));
  // Without a tint: "useTint" false and the default tint colour.
  const auto written = psd::VersionedDescriptor::parse_prefix(am::write(Adjustment(adjust::BlackWhite{}))[0].data);
  ASSERT_TRUE(written.has_value());
  const psd::Descriptor& w = written->first.descriptor;
  EXPECT_FALSE(w.get("useTint")->as<Value::Boolean>()->v);
  EXPECT_DOUBLE_EQ(w.get("tintColor")->object()->get("Grn ")->as<Value::Double>()->v, double(211 / 255.0f) * 255.0);
}

// ---- Color Lookup ----------------------------------------------------------------------

Bytes lookup_block(psd::Descriptor d, std::uint16_t version = 1) {
  Bytes out = be16s({version});
  fx::put(out, versioned(std::move(d)));
  return out;
}
Value data_of(std::string_view s) { return Value{Value::RawData{Bytes(s.begin(), s.end())}}; }
const std::string kCube2 = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

TEST(PsdAdjustBlocks, ColorLookupReasonsWordForWord) {
  struct Case {
    Bytes payload;
    std::string reason;
  };
  Bytes bad_version = be16s({1});
  fx::put(bad_version, Bytes{0, 0, 0, 15, 0, 0, 0, 0});
  const std::vector<Case> cases{
      {Bytes{1}, "the block is truncated"},
      {be16s({2}), "unknown version 2"},
      {bad_version, "unreadable settings (" +
                        psd::VersionedDescriptor::parse_prefix(Bytes{0, 0, 0, 15, 0, 0, 0, 0}).error().message() + ")"},
      {lookup_block(psd::Descriptor::create("null").with("profile", data_of("icc bytes"))),
       "it uses a colour profile (abstract or device link), not a LUT file, which isn't supported yet"},
      {lookup_block(psd::Descriptor::create("null").with("LUT3DFileData", data_of(""))), "its LUT data is empty"},
      {lookup_block(psd::Descriptor::create("null").with("LUT3DFileData", Value::text_nul("x"))), "its LUT data is empty"},
      {lookup_block(psd::Descriptor::create("null")
                        .with("LUTFormat", Value::enumerated("LUTFormatType", "LUTFormat3DL"))
                        .with("LUT3DFileData", data_of("not a 3dl"))),
       "its 3DL LUT can't be read (" + lutfile::parse("x.3dl", Bytes{'n', 'o', 't', ' ', 'a', ' ', '3', 'd', 'l'}).error().message() +
           ")"},
  };
  for (const Case& c : cases) {
    const auto r = am::read_lookup(c.payload);
    ASSERT_FALSE(r.has_value()) << c.reason;
    EXPECT_EQ(r.error(), c.reason);
    EXPECT_TRUE(is_unsupported(am::parse(code("clrL"), c.payload, std::nullopt, 0), "clrL", c.payload));
  }
  EXPECT_NE(cases[2].reason, "unreadable settings ()");
}

TEST(PsdAdjustBlocks, ColorLookupFormatsNamesAndDither) {
  // No "LUTFormat": CUBE. Both names: "LUT3DFileName" wins, its NUL dropped.
  const auto r = am::read_lookup(lookup_block(psd::Descriptor::create("null")
                                                  .with("NM  ", Value::text_nul("short"))
                                                  .with("Dthr", Value::boolean(true))
                                                  .with("LUT3DFileData", data_of(kCube2))
                                                  .with("LUT3DFileName", Value::text_nul("Film look"))));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->name, "Film look");
  EXPECT_EQ(r->size, 2u);
  EXPECT_TRUE(r->dither);
  EXPECT_FALSE(r->tetrahedral);
  EXPECT_EQ(*r->lut, lutfile::LutFile::identity(2).data);
  // 3DL and LOOK payloads go through their readers.
  const std::string three = "0 1023\n0 0 0\n0 0 4095\n0 4095 0\n0 4095 4095\n4095 0 0\n4095 0 4095\n4095 4095 0\n4095 4095 4095\n";
  const Bytes three_bytes(three.begin(), three.end());
  const auto want3 = lutfile::parse("x.3dl", three_bytes);
  ASSERT_TRUE(want3.has_value()) << want3.error().message();
  const auto r3 = am::read_lookup(lookup_block(psd::Descriptor::create("null")
                                                   .with("LUTFormat", Value::enumerated("LUTFormatType", "LUTFormat3DL"))
                                                   .with("LUT3DFileData", data_of(three))
                                                   .with("NM  ", Value::text_nul("three"))));
  ASSERT_TRUE(r3.has_value()) << r3.error();
  EXPECT_EQ(*r3->lut, want3->data);
  EXPECT_EQ(r3->name, "three");
  // A LOOK payload: little-endian float bits as hexadecimal text.
  std::string hex;
  for (float v : lutfile::LutFile::identity(2).data) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    char buf[3];
    for (int k = 0; k < 4; ++k) {
      std::snprintf(buf, sizeof buf, "%02x", (bits >> (8 * k)) & 0xFF);
      hex += buf;
    }
  }
  const std::string look_text = "<?xml version=\"1.0\"?><look><size>\"2\"</size><data>" + hex + "</data></look>";
  const auto rl = am::read_lookup(lookup_block(psd::Descriptor::create("null")
                                                   .with("LUTFormat", Value::enumerated("LUTFormatType", "LUTFormatLOOK"))
                                                   .with("LUT3DFileData", data_of(look_text))));
  ASSERT_TRUE(rl.has_value()) << rl.error();
  EXPECT_EQ(*rl->lut, lutfile::LutFile::identity(2).data);
  // The LOOK reader's message names the format.
  const auto bad_look = am::read_lookup(lookup_block(psd::Descriptor::create("null")
                                                         .with("LUTFormat", Value::enumerated("LUTFormatType", "LUTFormatLOOK"))
                                                         .with("LUT3DFileData", data_of("<look></look>"))));
  ASSERT_FALSE(bad_look.has_value());
  EXPECT_EQ(bad_look.error().rfind("its LOOK LUT can't be read (", 0), 0u) << bad_look.error();

  // Written: dithering kept (Dthr from dither), a 33-point CUBE read back within six decimals.
  adjust::ColorLookup c;
  c.name = "Warm";
  c.size = 33;
  c.lut = std::make_shared<const std::vector<float>>(lutfile::builtin("warm")->data);
  c.dither = true;
  c.tetrahedral = true;
  const Bytes w = am::write(Adjustment(c))[0].data;
  const auto back = am::read_lookup(w);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->name, "Warm");
  EXPECT_EQ(back->size, 33u);
  EXPECT_TRUE(back->dither);
  ASSERT_EQ(back->lut->size(), c.lut->size());
  for (std::size_t i = 0; i < c.lut->size(); ++i) ASSERT_NEAR((*back->lut)[i], (*c.lut)[i], kCubeStep) << i;
  // Size 1, no table or too few values: the identity of size 2.
  for (adjust::ColorLookup bad : {adjust::ColorLookup{"a", c.lut, 1, false, false}, adjust::ColorLookup{"b", {}, 33, false, false},
                                  adjust::ColorLookup{"c", std::make_shared<const std::vector<float>>(10, 0.5f), 33, false, false}}) {
    const auto id = am::read_lookup(am::write(Adjustment(bad))[0].data);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size, 2u);
    EXPECT_EQ(*id->lut, lutfile::LutFile::identity(2).data);
  }
}

// The embedded CUBE text read by an independent parser (python3), against our samples.
TEST(PsdAdjustBlocks, ColorLookupCubeTextAgreesWithPython) {
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "python3 is not installed";
  adjust::ColorLookup c;
  c.size = 33;
  c.lut = std::make_shared<const std::vector<float>>(lutfile::builtin("tealOrange")->data);
  const Bytes w = am::write(Adjustment(c))[0].data;
  const auto d = psd::VersionedDescriptor::parse_prefix(std::span(w).subspan(2));
  ASSERT_TRUE(d.has_value());
  const auto* raw = d->first.descriptor.get("LUT3DFileData")->as<Value::RawData>();
  ASSERT_NE(raw, nullptr);
  const auto dir = testing::process_temp_dir();
  const auto cube = dir / "adjust_lookup.cube";
  std::ofstream(cube, std::ios::binary).write(reinterpret_cast<const char*>(raw->bytes.data()), raw->bytes.size());
  const std::string script =
      "import sys\n"
      "n=0; v=[]\n"
      "for line in open(sys.argv[1]):\n"
      "  t=line.split()\n"
      "  if not t or t[0].startswith('#'): continue\n"
      "  if t[0]=='LUT_3D_SIZE': n=int(t[1]); continue\n"
      "  if t[0][0].isalpha(): continue\n"
      "  v+= [float(x) for x in t]\n"
      "print(n, len(v), sum(v), max(v), min(v), v[3*1000+1])\n";
  const auto py = dir / "adjust_lookup.py";
  std::ofstream(py) << script;
  const auto run = testing::run_tool({python, py.string(), cube.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream in(run.out);
  std::size_t n = 0, count = 0;
  double sum = 0, hi = 0, lo = 0, at = 0;
  in >> n >> count >> sum >> hi >> lo >> at;
  EXPECT_EQ(n, 33u);
  ASSERT_EQ(count, c.lut->size());
  double want = 0;
  for (float v : *c.lut) want += v;
  EXPECT_NEAR(sum, want, kCubeStep * count);
  EXPECT_NEAR(at, (*c.lut)[3001], kCubeStep);
  EXPECT_NEAR(hi, *std::max_element(c.lut->begin(), c.lut->end()), kCubeStep);
  EXPECT_NEAR(lo, *std::min_element(c.lut->begin(), c.lut->end()), kCubeStep);
}

// ---- Gradient Map -----------------------------------------------------------------------

struct GStop {
  std::uint32_t location, midpoint;
  std::uint16_t mode, r, g, b;
};

// A "grdm" payload laid out from the published layout, with `tail` bytes of the fixed
// tail after the transparency stops (the full tail is 40 bytes).
Bytes grdm(std::uint16_t version, std::vector<GStop> stops, std::uint16_t smoothness = 0, const char* method = "Clsc",
           std::size_t tail = 40) {
  Bytes b = be16s({version});
  b.push_back(1);  // reverse
  b.push_back(0);  // dither
  if (version == 3) fx::put(b, std::string_view(method, 4));
  fx::put(b, 2, 4);
  fx::put(b, be16s({'G', 'M'}));
  fx::put(b, stops.size(), 2);
  for (const GStop& s : stops) {
    fx::put(b, s.location, 4);
    fx::put(b, s.midpoint, 4);
    fx::put(b, be16s({s.mode, s.r, s.g, s.b, 0, 0}));
  }
  fx::put(b, be16s({2, 0, 0, 0, 50, 255, 0, 4096, 0, 50, 255}));  // two transparency stops
  Bytes t = be16s({2, smoothness, 32, 0, 0, 0, 0, 0, 0, 2048, 3, 0, 0, 0, 0, 32768, 32768, 32768, 32768, 0});
  t.resize(std::min(tail, t.size()));
  fx::put(b, t);
  return b;
}

TEST(PsdAdjustBlocks, GradientMapLayoutAndBaking) {
  const auto stops_of = [](const Adjustment& a) { return as<adjust::GradientMap>(a).stops; };
  const GStop red{0, 50, 0, 65535, 0, 0}, blue{4096, 50, 0, 0, 0, 65535};
  // Version 1, two stops, midpoints 50, smoothness 0: the two stops unchanged.
  const auto plain = as<adjust::GradientMap>(parse("grdm", grdm(1, {red, blue})));
  EXPECT_TRUE(plain.reverse);
  EXPECT_FALSE(plain.dither);
  EXPECT_EQ(plain.stops, (std::vector<adjust::GradientStop>{{0.0f, {1.0f, 0.0f, 0.0f}}, {1.0f, {0.0f, 0.0f, 1.0f}}}));
  // Smoothness 4096, and version 3 "Perc" with smoothness 0: baked into 97 stops.
  EXPECT_EQ(stops_of(parse("grdm", grdm(1, {red, blue}, 4096))).size(), 97u);
  const auto perceptual = stops_of(parse("grdm", grdm(3, {red, blue}, 0, "Perc")));
  ASSERT_EQ(perceptual.size(), 97u);
  EXPECT_NEAR(perceptual.front().second[0], 1.0f, 1e-5);
  EXPECT_NEAR(perceptual.back().second[2], 1.0f, 1e-5);
  // Version 3 with the classic method is read like version 1.
  EXPECT_EQ(stops_of(parse("grdm", grdm(3, {red, blue}))).size(), 2u);
  // A location of 5000 reads as 1.
  EXPECT_EQ(stops_of(parse("grdm", grdm(1, {red, {5000, 50, 0, 0, 0, 65535}}))).back().first, 1.0f);
  // Out of order (0.8 before 0.2) with midpoints 30 and 70: the segment 0.2 .. 0.8 uses the
  // midpoint of the stop at 0.8 (30 %), so the halfway colour falls at 0.2 + 0.3 * 0.6.
  const auto shaped = stops_of(parse("grdm", grdm(1, {{3277, 30, 0, 0, 0, 65535}, {819, 70, 0, 65535, 0, 0}})));
  ASSERT_EQ(shaped.size(), 97u);
  const auto at = [&](float t) {
    const auto it = std::find_if(shaped.begin(), shaped.end(), [&](const auto& s) { return s.first >= t - 1e-6f; });
    return it->second;
  };
  EXPECT_NEAR(at(36 / 96.0f)[0], 0.5f, 0.02f);  // t = 0.375 is just past 0.2 + 0.18
  EXPECT_GT(at(48 / 96.0f)[2], 0.6f);           // past halfway the blue dominates already
  // Refusals: version 2, 2 bytes, no stops, one stop, a colour mode of 1, a block ending in
  // its transparency stops or before the interpolation field.
  struct Refused {
    Bytes payload;
    const char* why;
  };
  Bytes in_transparency = grdm(1, {red, blue});
  in_transparency.resize(4 + 4 + 4 + 2 + 40 + 2 + 5);
  const std::vector<Refused> refused{{grdm(2, {red, blue}), "version 2"},
                                     {Bytes{0, 1}, "2 bytes"},
                                     {grdm(1, {}), "no stops"},
                                     {grdm(1, {red}), "one stop"},
                                     {grdm(1, {red, {4096, 50, 1, 0, 0, 0}}), "colour mode 1"},
                                     {in_transparency, "cut inside the transparency stops"},
                                     {grdm(1, {red, blue}, 0, "Clsc", 3), "cut before the interpolation"}};
  for (const Refused& r : refused) EXPECT_TRUE(is_unsupported(parse("grdm", r.payload), "grdm", r.payload)) << r.why;
  EXPECT_EQ(stops_of(parse("grdm", grdm(1, {red, blue}, 0, "Clsc", 4))).size(), 2u);

  // Writing: none gives black to white, one gives that colour twice; locations clamped.
  const auto written = [](std::vector<adjust::GradientStop> s) {
    return am::write(Adjustment(adjust::GradientMap{std::move(s), false, false}))[0].data;
  };
  EXPECT_EQ(stops_of(parse("grdm", written({}))),
            (std::vector<adjust::GradientStop>{{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}}));
  EXPECT_EQ(stops_of(parse("grdm", written({{0.5f, {1.0f, 0.0f, 0.0f}}}))),
            (std::vector<adjust::GradientStop>{{0.0f, {1.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 0.0f, 0.0f}}}));
  const Bytes clamped = written({{-0.1f, {0, 0, 0}}, {1.3f, {1, 1, 1}}});
  EXPECT_EQ(clamped.size(), 86u + 40u);
  EXPECT_EQ(Bytes(clamped.begin() + 24, clamped.begin() + 28), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(clamped.begin() + 44, clamped.begin() + 48), (Bytes{0, 0, 0x10, 0}));
  // 70000 stops: the count says 65535 and only those are written.
  std::vector<adjust::GradientStop> many(70000, {0.5f, {0.5f, 0.5f, 0.5f}});
  const Bytes big = written(many);
  EXPECT_EQ(big.size(), 86u + 20u * 65535u);
  EXPECT_EQ((big[22] << 8) | big[23], 65535);
}

// ---- Every kind written and read back ----------------------------------------------------

TEST(PsdAdjustBlocks, EveryKindRoundTripsWithinItsQuantisation) {
  const std::vector<Adjustment> all = psd_test_files::every_kind();
  ASSERT_EQ(all.size(), 16u);
  const auto near = [](float a, float b, float step) { return std::abs(a - b) <= step / 2 + 1e-6f; };
  for (const Adjustment& a : all) {
    const auto blocks = am::write(a);
    ASSERT_FALSE(blocks.empty()) << adjust::kind_name(a.kind());
    std::optional<std::span<const std::uint8_t>> cged;
    if (blocks.size() > 1) cged = std::span<const std::uint8_t>(blocks[1].data);
    const Adjustment back = am::parse(blocks[0].key, blocks[0].data, cged, 0);
    ASSERT_EQ(back.kind(), a.kind()) << adjust::kind_name(a.kind());
    if (const auto* l = a.get_if<adjust::Levels>()) {
      const auto& b = *back.get_if<adjust::Levels>();
      EXPECT_TRUE(near(b.master.in_black, l->master.in_black, 1 / 255.0f));
      EXPECT_TRUE(near(b.master.out_white, l->master.out_white, 1 / 255.0f));
      EXPECT_TRUE(near(b.master.gamma, l->master.gamma, 0.01f));
      EXPECT_TRUE(near(b.per_channel[1].in_white, 0.8f, 1 / 255.0f));
    } else if (const auto* c = a.get_if<adjust::Curves>()) {
      const auto& b = *back.get_if<adjust::Curves>();
      ASSERT_EQ(b.master.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(near(b.master[i].input, c->master[i].input, 1 / 255.0f));
        EXPECT_TRUE(near(b.master[i].output, c->master[i].output, 1 / 255.0f));
      }
    } else if (const auto* g = a.get_if<adjust::GradientMap>()) {
      const auto& b = *back.get_if<adjust::GradientMap>();
      EXPECT_EQ(blocks[0].data.size(), 86u + 20u * g->stops.size());
      ASSERT_EQ(b.stops.size(), g->stops.size());
      EXPECT_EQ(b.reverse, g->reverse);
      EXPECT_EQ(b.dither, g->dither);
      for (std::size_t i = 0; i < b.stops.size(); ++i) {
        EXPECT_TRUE(near(b.stops[i].first, g->stops[i].first, 1 / 4096.0f));
        for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(b.stops[i].second[k], g->stops[i].second[k], 1 / 65535.0f));
      }
    } else if (const auto* p = a.get_if<adjust::PhotoFilter>()) {
      const auto& b = *back.get_if<adjust::PhotoFilter>();
      for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(near(b.color[k], p->color[k], 1 / 65535.0f));
      EXPECT_TRUE(near(b.density, p->density, 0.01f));
      EXPECT_EQ(b.preserve_luminosity, p->preserve_luminosity);
    } else if (const auto* t = a.get_if<adjust::Threshold>()) {
      EXPECT_TRUE(near(back.get_if<adjust::Threshold>()->level, t->level, 1 / 255.0f));
    } else if (const auto* w = a.get_if<adjust::BlackWhite>()) {
      const auto& b = *back.get_if<adjust::BlackWhite>();
      EXPECT_EQ(b.weights, w->weights);
      ASSERT_TRUE(b.tint);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((*b.tint)[k], (*w->tint)[k], 1e-6);
    } else if (a.kind() == adjust::Kind::ColorLookup) {
      const auto& b = *back.get_if<adjust::ColorLookup>();
      EXPECT_EQ(b.size, 3u);
      EXPECT_TRUE(b.dither);
      for (std::size_t i = 0; i < b.lut->size(); ++i) EXPECT_NEAR((*b.lut)[i], (*a.get_if<adjust::ColorLookup>()->lut)[i], kCubeStep);
    } else {
      // Whole numbers and flags come back exactly.
      EXPECT_EQ(back, a) << adjust::kind_name(a.kind());
    }
  }
}

}  // namespace
}  // namespace brevanto::psd_adjust_test
