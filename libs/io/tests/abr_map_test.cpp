// ABR brush files as brush presets: the walk over a parsed file (legacy brushes first,
// else descriptors, else bare tips), the names by position, the tip lookup with its only-
// tip fallback, the box filter's sizes and means, the 16-bit quantisation, grey from an
// embedded pattern, a missing texture pattern replaced by the paper pattern with its note,
// the progress reports and a cancel during the walk that drops everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "io/abr_map/abr_map.hpp"
#include "paint/brush/tile.hpp"
#include "psd/abr.hpp"
#include "psd/descriptor.hpp"

namespace brevanto {
namespace abr_map_test {

using io::abr_map::Callbacks;
using psd::Descriptor;
using psd::Value;
namespace abr = psd::abr;

// A tip of one flat value, one byte per pixel. The default 128 widens to 16 bits as 128 x 257 =
// 32896, which is the number the tile check below relies on.
abr::AbrSample sample(std::string id, std::uint32_t w, std::uint32_t h, std::uint8_t v = 128) {
  abr::AbrSample s;
  s.id = std::move(id);
  s.width = w, s.height = h, s.depth = 8;
  s.data.assign(static_cast<std::size_t>(w) * h, v);
  return s;
}

// Whether tip_id is set picks the tip's class, so nullopt yields a computed tip without sample
// data. An empty name leaves out the "Nm  " key altogether, and the mapper then has to name the
// brush by its position. The extra items land on the preset itself, not on the nested tip.
Descriptor brush(std::string_view name, std::optional<std::string> tip_id, std::vector<std::pair<std::string, Value>> extra = {}) {
  Descriptor tip = Descriptor::create(tip_id ? "sampledBrush" : "computedBrush");
  if (tip_id) tip = std::move(tip).with("sampledData", Value::text_nul(*tip_id));
  Descriptor d = Descriptor::create("brushPreset");
  if (!name.empty()) d = std::move(d).with("Nm  ", Value::text_nul(name));
  d = std::move(d).with("Brsh", Value::obj(std::move(tip)));
  for (auto& [k, v] : extra) d = std::move(d).with(k, std::move(v));
  return d;
}

// std::get throws if the tip is not a sampled one, which fails the test. The reference points into
// the tile held by the shape, so the mapped result must outlive it.
const tile::GrayTile& tile_of(const brush::TipShape& t) {
  return *std::get<brush::TipShape::Sampled>(t.value).tile;
}

TEST(AbrMap, FitSizesAndMeans) {
  struct Row {
    std::uint32_t w, h, limit, want_w, want_h;
  };
  // The longer side is brought to the limit and the other follows in proportion: 1000 x 2500 /
  // 3000 = 833.3 gives 833. A side that would shrink below one pixel stays at 1, as 1 x 2500 /
  // 5000 = 0.5 shows. A picture already at the limit keeps its size.
  const Row rows[] = {{3000, 1000, 2500, 2500, 833}, {1, 5000, 2500, 1, 2500}, {2500, 2500, 2500, 2500, 2500},
                      {2048, 2048, 1024, 1024, 1024}, {5000, 1, 2500, 2500, 1}};
  for (const Row& r : rows) {
    const auto f = io::abr_map::fit(r.w, r.h, std::vector<float>(static_cast<std::size_t>(r.w) * r.h, 0.5f), r.limit);
    EXPECT_EQ(f.width, r.want_w) << r.w << "x" << r.h;
    EXPECT_EQ(f.height, r.want_h) << r.w << "x" << r.h;
    EXPECT_EQ(f.values.size(), static_cast<std::size_t>(f.width) * f.height);
  }
  // Means over each box; positions past a short list count as missing.
  const auto f = io::abr_map::fit(4, 1, {0.0f, 1.0f, 0.5f, 0.25f}, 2);
  // Two boxes of two pixels: (0 + 1) / 2 = 0.5 and (0.5 + 0.25) / 2 = 0.375.
  EXPECT_EQ(f.values, (std::vector<float>{0.5f, 0.375f}));
  const auto s = io::abr_map::fit(4, 1, {0.0f, 1.0f, 0.5f}, 2);
  // The second box has one value and one gap, and its mean is 0.5. Counting the gap as zero would
  // give 0.25.
  EXPECT_EQ(s.values, (std::vector<float>{0.5f, 0.5f}));
}

// The file also carries a descriptor and a loose sample, yet exactly two presets are expected:
// once legacy brushes exist, the other two sources are not walked.
TEST(AbrMap, LegacyBrushesComeFirstWithTheirNamesAndProgress) {
  abr::AbrFile file;
  file.version = 2;
  abr::LegacyBrush computed;
  // Of these values, 7 comes back as the size in pixels and as part of the made-up name, 50 as
  // roundness 0.5 and 80 as hardness 0.8.
  computed.kind = abr::LegacyComputed{7, 50, 30, 80};
  // A legacy spacing of 0 is replaced by 0.25, whereas 40 on the next brush is read as a
  // percentage and gives 0.4.
  computed.spacing = 0;
  abr::LegacyBrush named;
  // A name of blanks counts as no name. The replacement is numbered by position among all legacy
  // brushes, so the first sampled one is called "Sampled Brush 2".
  named.name = "   ";
  named.kind = abr::LegacySampled{sample("", 3, 2, 128)};
  named.spacing = 40;
  named.antialias = false;
  file.legacy = {computed, named};
  file.brushes = {brush("Ignored", std::nullopt)};
  file.samples = {sample("x", 2, 2)};
  std::vector<float> progress;
  const Callbacks cb{[] { return false; }, [&](float p) { progress.push_back(p); }};
  auto got = io::abr_map::map_file_with(file, "Set", cb);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->presets.size(), 2u);
  EXPECT_EQ(got->presets[0].name, "7 px Round");
  EXPECT_EQ(got->presets[0].group, "Set");
  EXPECT_FLOAT_EQ(got->presets[0].brush.size, 7.0f);
  EXPECT_FLOAT_EQ(got->presets[0].brush.hardness, 0.8f);
  EXPECT_FLOAT_EQ(got->presets[0].brush.roundness, 0.5f);
  EXPECT_FLOAT_EQ(got->presets[0].brush.spacing, 0.25f);
  EXPECT_EQ(got->presets[1].name, "Sampled Brush 2");
  EXPECT_FLOAT_EQ(got->presets[1].brush.spacing, 0.4f);
  EXPECT_TRUE(got->presets[1].brush.aliased);
  EXPECT_FLOAT_EQ(got->presets[1].brush.size, 3.0f);
  // An 8-bit sample of 128 is stored as 32896.
  EXPECT_EQ(tile_of(got->presets[1].brush.tip).data.front(), 32896);
  EXPECT_EQ(got->version, 2u);
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

TEST(AbrMap, DescriptorsFindTheirTipsByIdOrTheOnlyTip) {
  abr::AbrFile one;
  one.version = 6;
  one.samples = {sample("only", 4, 4)};
  // The first brush asks for an id the file does not hold, the second for the one it does. Both
  // must end up with the same 4 x 4 tip.
  one.brushes = {brush("", std::string("nope")), brush("Chalk", std::string("only"))};
  const Callbacks cb{[] { return false; }, [](float) {}};
  auto a = io::abr_map::map_file_with(one, "G", cb);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->presets.size(), 2u);
  EXPECT_EQ(a->presets[0].name, "Brush 1");  // the file's only tip stands in
  EXPECT_EQ(a->presets[1].name, "Chalk");
  EXPECT_EQ(tile_of(a->presets[0].brush.tip).width, 4u);
  // With two tips an unknown id is skipped with its note; positions still count.
  abr::AbrFile two = one;
  two.samples.push_back(sample("other", 2, 2));
  two.brushes.push_back(brush("", std::nullopt));
  auto b = io::abr_map::map_file_with(two, "G", cb);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->presets.size(), 2u);
  // Three descriptors went in and the first was dropped. The last one is still "Brush 3" although
  // it is the second preset, because the number counts descriptors and not results.
  EXPECT_EQ(b->presets[0].name, "Chalk");
  EXPECT_EQ(b->presets[1].name, "Brush 3");
  EXPECT_TRUE(std::holds_alternative<brush::TipShape::Round>(b->presets[1].brush.tip.value));
  EXPECT_NE(std::find(b->warnings.begin(), b->warnings.end(), "\"Brush 1\": its sampled tip is missing from the file; skipped"),
            b->warnings.end());
  // Bare tips when there is nothing else, and a tip beyond 2500 px reduced once with its note.
  abr::AbrFile bare;
  // Both tips are wider than 2500 px, so the count of exactly 1 below shows that the note is not
  // repeated for each tip.
  bare.samples = {sample("", 3000, 10), sample("", 2600, 2)};
  auto c = io::abr_map::map_file_with(bare, "G", cb);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->presets.size(), 2u);
  EXPECT_EQ(c->presets[1].name, "Sampled Brush 2");
  // Only the stored pixels shrink: the brush keeps the tip's natural 3000 px as its size while its
  // tile is 2500 wide.
  EXPECT_FLOAT_EQ(c->presets[0].brush.size, 3000.0f);
  EXPECT_EQ(tile_of(c->presets[0].brush.tip).width, 2500u);
  EXPECT_EQ(std::count(c->warnings.begin(), c->warnings.end(), "tips larger than 2500 px were downsampled"), 1);
}

TEST(AbrMap, TexturePatternsEmbeddedOrMissing) {
  psd::patterns::PsdPattern red;
  red.name = "Red", red.id = "red-id", red.mode = 3, red.width = 2, red.height = 1, red.depth = 8;
  red.planes = {psd::Bytes{255, 255}, psd::Bytes{0, 0}, psd::Bytes{0, 0}};
  const auto grey = io::abr_map::pattern_gray(red);
  ASSERT_TRUE(grey);
  // Pure red leaves only the red weight: 0.299 x 65535 = 19594.97, rounded to 19595.
  EXPECT_EQ(grey->data, (std::vector<std::uint16_t>{19595, 19595}));
  abr::AbrFile file;
  file.patterns = {red};
  // Builds the extra items that turn a texture on and refer to a pattern by id and name.
  auto texture = [](std::string_view id, std::string_view name) {
    return std::vector<std::pair<std::string, Value>>{
        {"useTexture", Value::boolean(true)},
        {"Txtr", Value::obj(Descriptor::create("Ptrn").with("Nm  ", Value::text_nul(name)).with("Idnt", Value::text_nul(id)))}};
  };
  // The first brush gives the embedded pattern's id with a different name and must still find it,
  // so the id decides. The second finds no match, and its name serves only to word the note.
  file.brushes = {brush("Found", std::nullopt, texture("red-id", "whatever")), brush("Lost", std::nullopt, texture("", "Canvas"))};
  const Callbacks cb{[] { return false; }, [](float) {}};
  auto got = io::abr_map::map_file_with(file, "G", cb);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->presets.size(), 2u);
  const auto& found = got->presets[0].brush.texture;
  EXPECT_TRUE(found.enabled);
  ASSERT_TRUE(std::holds_alternative<brush::Pattern::Tile>(found.pattern.value));
  EXPECT_EQ(std::get<brush::Pattern::Tile>(found.pattern.value).tile->data.front(), 19595);
  const auto& lost = got->presets[1].brush.texture;
  EXPECT_EQ(lost.pattern, (brush::Pattern{brush::ProceduralPattern{}}));
  EXPECT_NE(std::find(got->warnings.begin(), got->warnings.end(),
                      "texture pattern \"Canvas\" is not embedded in the file; a procedural paper texture stands in"),
            got->warnings.end());
}

TEST(AbrMap, ProgressAndCancelThroughTheEntry) {
  // A version 1 file of three computed brushes.
  psd::Bytes b{0, 1, 0, 3};
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t brush_bytes[] = {0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 25, 0, 9, 0, 100, 0, 0, 0, 80};
    b.insert(b.end(), std::begin(brush_bytes), std::end(brush_bytes));
  }
  std::vector<float> progress;
  auto done = io::abr_map::read_abr_with(b, "G", Callbacks{[] { return false; }, [&](float p) { progress.push_back(p); }});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->presets.size(), 3u);
  ASSERT_GE(progress.size(), 2u);
  // The first report, 0.1, comes before those of the walk over the brushes. This is why the cancel
  // below waits for the third report to reach the second brush.
  EXPECT_FLOAT_EQ(progress.front(), 0.1f);
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  // Cancelled once the walk has reported its second brush: nothing comes back.
  int reports = 0;
  bool cancel = false;
  // The flag latches: once it is true the || stops counting and later reports cannot clear it. The
  // other callback hands the flag to the reader, which must then return an error rather than the
  // presets finished so far.
  auto cancelled = io::abr_map::read_abr_with(
      b, "G", Callbacks{[&] { return cancel; }, [&](float) { cancel = cancel || ++reports == 3; }});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");
  // Unreadable bytes.
  auto bad = io::abr_map::read_abr_with(psd::Bytes{0, 4}, "G", Callbacks{[] { return false; }, [](float) {}});
  ASSERT_FALSE(bad);
  // rfind with position 0 tests for a prefix. What follows it is left open, and the full text is
  // printed on failure.
  EXPECT_EQ(bad.error().rfind("not a readable brush file (.abr): ", 0), 0u) << bad.error();
}

}  // namespace abr_map_test

namespace abr_map_settings_test {

using namespace abr_map_test;
using Items = std::vector<std::pair<std::string, Value>>;

// Keeps the two levels apart: tip_items go into the nested "Brsh" object, top onto the preset
// around it. The same key can mean something on one level and nothing on the other, as the "top
// Spcn" row checks.
Descriptor preset_of(Items tip_items, Items top) {
  Descriptor tip = Descriptor::create("computedBrush");
  for (auto& [k, v] : tip_items) tip = std::move(tip).with(k, std::move(v));
  Descriptor d = Descriptor::create("brushPreset").with("Brsh", Value::obj(std::move(tip)));
  for (auto& [k, v] : top) d = std::move(d).with(k, std::move(v));
  return d;
}

// Wraps the items as one nested object, the form in which "szVr", "angleDynamics" and
// "roundnessDynamics" carry their settings.
Value dyn(Items items) {
  Descriptor d = Descriptor::create("brVr");
  for (auto& [k, v] : items) d = std::move(d).with(k, std::move(v));
  return Value::obj(std::move(d));
}

// One row per key: the descriptor's items, and the import defaults changed as that key says;
// every other field must keep its default.
TEST(AbrMap, SettingsOneRowPerKey) {
  using S = brush::BrushSettings;
  // want edits a copy of the import defaults and the whole struct is compared, so a key that also
  // disturbs an unrelated field fails its row.
  struct Row {
    const char* what;
    Items tip, top;
    std::function<void(S&)> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Finite numbers out of range are clamped: "Dmtr" 0 gives 1 and 12000 gives 5000, and "Spcn"
  // 1500 percent gives 10 instead of 15. An infinite number, or a value of the wrong type such as
  // text for "Hrdn" or a number for "Intr", is ignored and the default stays. Dynamics count only
  // while their switch is true, and of two equal keys the first decides.
  const std::vector<Row> rows = {
      {"Dmtr 0", {{"Dmtr", Value::dbl(0)}}, {}, [](S& s) { s.size = 1; }},
      {"Dmtr 12000", {{"Dmtr", Value::dbl(12000)}}, {}, [](S& s) { s.size = 5000; }},
      {"Dmtr inf", {{"Dmtr", Value::dbl(inf)}}, {}, [](S&) {}},
      {"Hrdn long 50", {{"Hrdn", Value::integer(50)}}, {}, [](S& s) { s.hardness = 0.5f; }},
      {"Hrdn text", {{"Hrdn", Value::text_nul("50")}}, {}, [](S&) {}},
      {"Angl -30", {{"Angl", Value::dbl(-30)}}, {}, [](S& s) { s.angle = -30; }},
      {"Rndn 0", {{"Rndn", Value::dbl(0)}}, {}, [](S& s) { s.roundness = 0.01f; }},
      {"Spcn 1500", {{"Spcn", Value::dbl(1500)}}, {}, [](S& s) { s.spacing = 10; }},
      {"Spcn 0", {{"Spcn", Value::dbl(0)}}, {}, [](S& s) { s.spacing = 0.01f; }},
      {"Intr false", {{"Intr", Value::boolean(false)}}, {}, [](S& s) { s.spacing_enabled = false; }},
      {"Intr number", {{"Intr", Value::dbl(0)}}, {}, [](S&) {}},
      {"flipX tip", {{"flipX", Value::boolean(true)}}, {}, [](S& s) { s.flip_x = true; }},
      {"top Spcn", {}, {{"Spcn", Value::dbl(500)}}, [](S&) {}},
      {"tip dynamics off", {}, {{"useTipDynamics", Value::boolean(false)}, {"szVr", dyn({{"bVTy", Value::integer(2)}})}},
       [](S&) {}},
      {"bVTy 2.9",
       {},
       {{"useTipDynamics", Value::boolean(true)}, {"szVr", dyn({{"bVTy", Value::dbl(2.9)}, {"jitter", Value::dbl(150)}})}},
       [](S& s) {
         // 2.9 is cut to 2, pen pressure, not rounded to 3. Jitter may pass 1: 150 percent stays
         // 1.5.
         s.shape_dynamics.enabled = true;
         s.shape_dynamics.size.control = brush::Control::PenPressure;
         s.shape_dynamics.size.jitter = 1.5f;
       }},
      {"bVTy 9, fStp 0, Mnm 150",
       {},
       {{"useTipDynamics", Value::boolean(true)},
        {"angleDynamics", dyn({{"bVTy", Value::integer(9)}, {"fStp", Value::integer(0)}, {"Mnm ", Value::integer(150)}})}},
       [](S& s) {
         // Control 9 is unknown and leaves the default control. Fade steps of 0 rise to 1, and the
         // minimum, unlike jitter, is capped: 150 percent gives 1.
         s.shape_dynamics.enabled = true;
         s.shape_dynamics.angle.fade_steps = 1;
         s.shape_dynamics.angle.minimum = 1;
       }},
      {"fStp 20000",
       {},
       {{"useTipDynamics", Value::boolean(true)}, {"roundnessDynamics", dyn({{"fStp", Value::integer(20000)}})}},
       [](S& s) {
         s.shape_dynamics.enabled = true;
         s.shape_dynamics.roundness.fade_steps = 9999;
       }},
      {"Cnt 2.7", {}, {{"useScatter", Value::boolean(true)}, {"Cnt ", Value::dbl(2.7)}}, [](S& s) {
         // The count is cut to a whole number as well, so 2.7 gives 2. The next row shows its
         // upper limit, where 40 becomes 16.
         s.scattering.enabled = true;
         s.scattering.count = 2;
       }},
      {"Cnt 40", {}, {{"useScatter", Value::boolean(true)}, {"Cnt ", Value::dbl(40)}}, [](S& s) {
         s.scattering.enabled = true;
         s.scattering.count = 16;
       }},
      {"Cnt 0", {}, {{"useScatter", Value::boolean(true)}, {"Cnt ", Value::dbl(0)}}, [](S& s) { s.scattering.enabled = true; }},
      {"useScatter false then true", {}, {{"useScatter", Value::boolean(false)}, {"useScatter", Value::boolean(true)}},
       [](S&) {}},
      {"protectTexture", {}, {{"protectTexture", Value::boolean(true)}}, [](S& s) { s.protect_texture = true; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // An empty file and a new Mapper for each row, so nothing noted for one row can carry over to
    // the next.
    abr::AbrFile file;
    io::abr_map::Mapper m(file);
    const auto got = m.preset(preset_of(r.tip, r.top));
    ASSERT_TRUE(got);
    S want = io::abr_map::import_defaults();
    r.want(want);
    EXPECT_EQ(*got, want);
  }
  // No "Dmtr" with a 300 x 120 sampled tip: the tip's natural size.
  abr::AbrFile file;
  file.samples = {sample("t", 300, 120)};
  io::abr_map::Mapper m(file);
  const auto sampled = m.preset(abr_map_test::brush("x", std::string("t")));
  ASSERT_TRUE(sampled);
  EXPECT_FLOAT_EQ(sampled->size, 300.0f);
  // "bVTy" 7 is Rotation, noted once however many dynamics carry it; an unknown key is
  // listed once in the closing summary.
  abr::AbrFile two;
  // Two dynamics in each of two brushes carry control 7, four uses in all, and the unknown key
  // appears twice. Both notes must still be counted once over the whole file.
  auto rotated = Items{{"useTipDynamics", Value::boolean(true)}, {"angleDynamics", dyn({{"bVTy", Value::integer(7)}})},
                       {"roundnessDynamics", dyn({{"bVTy", Value::integer(7)}})}, {"madeUpKey", Value::integer(1)}};
  two.brushes = {preset_of({}, rotated), preset_of({}, rotated)};
  auto got = io::abr_map::map_file_with(two, "G", Callbacks{[] { return false; }, [](float) {}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->presets[0].brush.shape_dynamics.angle.control, brush::Control::Rotation);
  EXPECT_EQ(std::count(got->warnings.begin(), got->warnings.end(), "\"Initial Rotation\" control mapped to Rotation"), 1);
  EXPECT_EQ(std::count(got->warnings.begin(), got->warnings.end(),
                       "settings without a Brevanto equivalent were ignored: madeUpKey"),
            1);
}

}  // namespace abr_map_settings_test
}  // namespace brevanto
