// Adjustment layers and blending blocks through the PSD import and export: what opens as
// which adjustment, what a save keeps byte for byte and what it writes anew, and the small
// blending blocks (advanced blending, channel restrictions, the effects master switch).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cms/lutfile.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/blending_blocks.hpp"
#include "io/psd/descriptors/adjust_map.hpp"
#include "io/tests/psd_test_files.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto::psd_adjust_layers_test {
namespace {

namespace fx = psd_fixture;
namespace am = io::adjust_map;
using psd::Bytes;
using psd::code;
using psd::Value;

using psd_test_files::every_kind;
using psd_test_files::open;
using psd_test_files::save;

// The keys come out in record order, so comparing two such lists checks the order of the blocks as
// well as which are present. As strings they also read plainly in a failed expectation.
std::vector<std::string> keys_of(const psd::LayerRecord& r) {
  std::vector<std::string> out;
  for (const auto& b : r.blocks) out.emplace_back(b.key.begin(), b.key.end());
  return out;
}

// Wraps a descriptor with the version number 16 in front of it. The tests use these bytes for
// "CgEd" and, after a short prefix of their own, for "clrL" and the effects block.
Bytes versioned(psd::Descriptor d) { return psd::VersionedDescriptor{16, std::move(d)}.to_bytes(); }

// ---- Blending blocks ---------------------------------------------------------------------

TEST(PsdBlendingBlocks, AdvancedBlendingChannelRestrictionsAndMasterSwitch) {
  using psd::TaggedBlock;
  // The parameter type takes four characters and the terminating zero, so a key of any other
  // length does not compile.
  const auto block = [](const char (&key)[5], Bytes data) { return TaggedBlock{code("8BIM"), code(key), std::move(data), std::nullopt}; };
  // Every field at its default on a list without the keys adds nothing.
  std::vector<TaggedBlock> none;
  io::blocks::put_advanced(advanced::AdvancedBlending{}, none);
  EXPECT_TRUE(none.empty());
  // A deep knockout appends "knko" 02 00 00 00.
  advanced::AdvancedBlending deep;
  deep.knockout = advanced::Knockout::deep;
  io::blocks::put_advanced(deep, none);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], block("knko", {2, 0, 0, 0}));
  // A kept one-byte "clbl" is widened and set, nothing appended; longer data keeps its tail.
  std::vector<TaggedBlock> kept{block("clbl", {1}), block("tsly", {1, 0, 0, 0, 9, 9})};
  // Just the two settings whose blocks are already in the list leave their defaults. The other
  // four stay at theirs and must not add blocks.
  advanced::AdvancedBlending off;
  off.blendClipped = false;
  off.transparencyShapes = false;
  io::blocks::put_advanced(off, kept);
  // The one byte of "clbl" grows to four. In "tsly" the 1 becomes 0 in place, and the trailing 9,
  // 9 beyond the first four bytes survive.
  EXPECT_EQ(kept, (std::vector<TaggedBlock>{block("clbl", {0, 0, 0, 0}), block("tsly", {0, 0, 0, 0, 9, 9})}));
  // Every flag away from its default: the six blocks in their order.
  advanced::AdvancedBlending all{advanced::Knockout::shallow, true, false, false, true, true};
  // The initialiser above is positional and its members run in the same order as the expected
  // blocks: shallow gives "knko" 1, then true, false, false, true, true give 1, 0, 0, 1, 1.
  std::vector<TaggedBlock> six;
  io::blocks::put_advanced(all, six);
  EXPECT_EQ(six, (std::vector<TaggedBlock>{block("knko", {1, 0, 0, 0}), block("infx", {1, 0, 0, 0}), block("clbl", {0, 0, 0, 0}),
                                           block("tsly", {0, 0, 0, 0}), block("lmgm", {1, 0, 0, 0}), block("vmgm", {1, 0, 0, 0})}));

  // An empty mask yields no data at all rather than an empty block, which is why excluding nothing
  // leaves "brst" out of a saved layer.
  EXPECT_FALSE(io::blocks::brst_data(0));
  // The mask turns into a list of bit positions, each a big-endian 32-bit number in rising order:
  // 0b101 has bits 0 and 2 set, so eight bytes hold 0 and 2. The next case takes the top bit, 31,
  // which gives one entry.
  EXPECT_EQ(*io::blocks::brst_data(0b101), (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(*io::blocks::brst_data(0x80000000u), (Bytes{0, 0, 0, 31}));

  // Four zero bytes go ahead of the versioned descriptor. The switch's value is passed in whole so
  // that a value of the wrong type can be tried too.
  const auto fx_block = [](Value v) {
    Bytes b{0, 0, 0, 0};
    fx::put(b, versioned(psd::Descriptor::create("null").with("masterFXSwitch", std::move(v))));
    return b;
  };
  EXPECT_FALSE(io::blocks::effects_enabled(fx_block(Value::boolean(false))));
  EXPECT_TRUE(io::blocks::effects_enabled(fx_block(Value::boolean(true))));
  // An integer 0 is not a boolean false, so it does not switch the effects off. The two payloads
  // after it, one shorter than the four-byte prefix and one with no readable descriptor behind it,
  // also count as enabled.
  EXPECT_TRUE(io::blocks::effects_enabled(fx_block(Value::integer(0))));
  EXPECT_TRUE(io::blocks::effects_enabled(Bytes{0, 0}));
  EXPECT_TRUE(io::blocks::effects_enabled(Bytes{0, 0, 0, 0, 1, 2}));
}

// A layer with every advanced setting, two excluded channels and a reference point is
// written with its blocks and reads back the same.
TEST(PsdBlendingBlocks, LayersMadeHereWriteTheirSettings) {
  Document doc = Document::create("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, 1, 1}, std::vector<float>{1, 0, 0, 1});
  l.advanced = advanced::AdvancedBlending{advanced::Knockout::deep, true, false, false, true, true};
  // Bits 1 and 2, which the "brst" check below expects as the two numbers 1 and 2.
  l.excluded_channels = 0b110;
  l.effects->reference = std::pair{1.5, -2.0};
  doc.layers.push_back(l);
  const Bytes bytes = save(doc);
  const auto f = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f.has_value());
  const auto& rec = f->layer_info->records.back();
  EXPECT_EQ(rec.block(code("brst"))->data, (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
  EXPECT_EQ(rec.block(code("knko"))->data, (Bytes{2, 0, 0, 0}));
  // Sixteen bytes for the two coordinates of the reference point. Their values are checked by the
  // round trip further down.
  EXPECT_EQ(rec.block(code("fxrp"))->data.size(), 16u);
  const auto back = open(bytes);
  ASSERT_TRUE(back.has_value());
  const Layer& r = back->document.layers.back();
  EXPECT_EQ(r.advanced, l.advanced);
  EXPECT_EQ(r.excluded_channels, l.excluded_channels);
  EXPECT_EQ(r.effects->reference, l.effects->reference);
  // Cleared again: the kept blocks are dropped or reset.
  Document again = back->document;
  Layer& a = again.layers.back();
  a.advanced = advanced::AdvancedBlending{};
  a.excluded_channels = 0;
  a.effects->reference.reset();
  const auto g = psd::PsdFile::from_bytes(save(again));
  ASSERT_TRUE(g.has_value());
  const auto& cleared = g->layer_info->records.back();
  // block() gives a null pointer for a key the record does not have. "brst" and "fxrp" exist just
  // while there is something to put in them, so clearing the setting removes them.
  EXPECT_EQ(cleared.block(code("brst")), nullptr);
  EXPECT_EQ(cleared.block(code("fxrp")), nullptr);
  // "knko" behaves differently: a kept block is set back to zero in place instead of being
  // removed, and the reopened document must read that zero as the default.
  EXPECT_EQ(cleared.block(code("knko"))->data, (Bytes{0, 0, 0, 0}));
  const auto reopened = open(save(again));
  EXPECT_EQ(reopened->document.layers.back().advanced, advanced::AdvancedBlending{});
}

// ---- Adjustment layers -------------------------------------------------------------------

TEST(PsdAdjustLayers, EveryKindIsWrittenAndOpensLive) {
  Document doc = Document::create("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  const auto kinds = every_kind();
  // One layer per kind, in the order of the list, so index i means the same kind in `kinds`, in
  // the reopened layers and in the file's records.
  for (const Adjustment& a : kinds) doc.layers.push_back(Layer::create(std::string(adjust::kind_name(a.kind())), LayerContent(a)));
  std::vector<std::string> warnings;
  const Bytes bytes = save(doc, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  const auto back = open(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->warnings, std::vector<std::string>{});
  ASSERT_EQ(back->document.layers.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto* a = back->document.layers[i].content.get_if<LayerContent::Adjustment>();
    ASSERT_NE(a, nullptr) << i;
    EXPECT_EQ(a->kind(), kinds[i].kind());
    // Within the blocks' quantisation: the same blocks written again.
    EXPECT_EQ(am::write(*a), am::write(kinds[i])) << adjust::kind_name(kinds[i].kind());
  }
  // Saved again unchanged, every kept block is written back byte for byte.
  const auto first = psd::PsdFile::from_bytes(bytes);
  const auto second = psd::PsdFile::from_bytes(save(back->document));
  ASSERT_TRUE(first && second);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto& r1 = first->layer_info->records[i];
    const auto& r2 = second->layer_info->records[i];
    // "lyid" has to be present at the same place in both files, though its contents are left out
    // of the byte comparison below.
    EXPECT_EQ(keys_of(r1), keys_of(r2)) << i;
    for (const auto& b : r1.blocks)
      if (b.key != code("lyid")) {
        EXPECT_EQ(r2.block(b.key)->data, b.data) << i;
      }
  }
}

// Builds a three-point curve, each point stored as output then input: (0, 0), (mid, 128), (255,
// 255). Seven leading bytes, a two-byte count and six two-byte values make 21 bytes, an odd length
// that the save has to pad.
Bytes curves_payload(int mid) {
  Bytes out{0, 0, 1, 0, 0, 0, 1};
  fx::put(out, 3, 2);
  for (int v : {0, 0, mid, 128, 255, 255}) fx::put(out, v, 2);
  return out;
}

// One file is opened and saved twice, first untouched and then with a curve point moved, to show
// when a kept block is copied and when it is replaced. "abcd" stands for a key with no meaning
// here and has to survive both saves.
TEST(PsdAdjustLayers, KeptBlocksStayWhileTheyDescribeTheLayer) {
  fx::File f;
  fx::Layer c = fx::layer("Curves 1");
  const Bytes cged = versioned(psd::Descriptor::create("null").with("Vrsn", Value::integer(1)));
  c.blocks = {{"curv", curves_payload(200)}, {"CgEd", cged}, {"abcd", Bytes{1, 2}}};
  fx::Layer p = fx::layer("Photo");
  Bytes phfl{0, 2, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 1};  // 17 bytes: never taken as kept
  p.blocks = {{"phfl", phfl}};
  fx::Layer u = fx::layer("Odd");
  u.blocks = {{"levl", Bytes{0, 2, 9}}};
  f.layers = {c, p, u};
  f.merged = Bytes(3);
  const auto r = open(fx::write(f));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->document.layers[0].content.get<LayerContent::Adjustment>().kind(), adjust::Kind::Curves);
  EXPECT_EQ(r->document.layers[1].content.get<LayerContent::Adjustment>().kind(), adjust::Kind::PhotoFilter);
  // Unchanged: "curv" and "CgEd" in place; the Photo Filter rewritten (20 bytes); the
  // unreadable Levels written back as it was kept.
  std::vector<std::string> warnings;
  auto saved = psd::PsdFile::from_bytes(save(r->document, &warnings));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(warnings, std::vector<std::string>{});
  const auto& recs = saved->layer_info->records;
  EXPECT_EQ(keys_of(recs[0]), (std::vector<std::string>{"luni", "lyid", "iOpa", "curv", "CgEd", "abcd"}));
  Bytes padded = curves_payload(200);
  padded.push_back(0);  // odd lengths are stored even
  EXPECT_EQ(recs[0].block(code("curv"))->data, padded);
  EXPECT_EQ(recs[0].block(code("CgEd"))->data, cged);
  // A padded copy of the 17 bytes would be 18 long, so 20 shows that the block was written anew.
  EXPECT_EQ(recs[1].block(code("phfl"))->data.size(), 20u);
  EXPECT_EQ(recs[2].block(code("levl"))->data, (Bytes{0, 2, 9, 0}));  // padded to even length
  // One curve point moved: "curv" is written first, "CgEd" dropped.
  Document changed = r->document;
  auto& curves = std::get<adjust::Curves>(changed.layers[0].content.get<LayerContent::Adjustment>().value);
  // Point 1 is the middle one, and outputs are fractions of 255, so this must be stored as 100.
  curves.master[1].output = 100 / 255.0f;
  saved = psd::PsdFile::from_bytes(save(changed));
  ASSERT_TRUE(saved.has_value());
  // "CgEd" described the curve as it was before the move, so keeping it would leave two blocks
  // that disagree.
  EXPECT_EQ(keys_of(saved->layer_info->records[0]), (std::vector<std::string>{"luni", "lyid", "iOpa", "curv", "abcd"}));
  // Offset 14 is the low byte of the middle point's output: 7 leading bytes, 2 for the count, 4
  // for the first point, then the high byte at 13.
  EXPECT_EQ(saved->layer_info->records[0].block(code("curv"))->data[14], 100);
  // A tetrahedral Color Lookup says it is saved as trilinear.
  Document lut = Document::create("d", 1, 1, ColorMode::Rgb, SampleType::U8);
  adjust::ColorLookup cl;
  cl.tetrahedral = true;
  lut.layers.push_back(Layer::create("Look", LayerContent(Adjustment(cl))));
  save(lut, &warnings);
  // `warnings` was checked to be empty after the first save above, so this single entry comes from
  // the lookup layer.
  EXPECT_EQ(warnings, (std::vector<std::string>{"layer \"Look\": Color Lookup tetrahedral interpolation is saved as trilinear "
                                                "(PSD has no interpolation setting)"}));
}

TEST(PsdAdjustLayers, UnreadableBlocksWarnWithTheirReason) {
  fx::File f;
  fx::Layer lookup = fx::layer("Profile look");
  Bytes clrl{0, 1};
  // The descriptor carries a "profile" entry, which is what the reason in the warning's brackets
  // refers to.
  fx::put(clrl, versioned(psd::Descriptor::create("null").with("profile", Value{Value::RawData{Bytes{1, 2}}})));
  lookup.blocks = {{"clrL", clrl}};
  fx::Layer levels = fx::layer("Short");
  // After the two leading bytes, 39 remain: three whole ten-byte records and one that is a byte
  // short.
  levels.blocks = {{"levl", Bytes(41, 0)}};
  fx::Layer brightness = fx::layer("B/C");
  // Two signed big-endian 16-bit numbers: 0x000A is 10 and 0xFFF6 is -10. This layer opens
  // normally and adds no warning to the two expected.
  brightness.blocks = {{"brit", Bytes{0, 10, 0xFF, 0xF6}}};
  f.layers = {lookup, levels, brightness};
  f.merged = Bytes(3);
  const auto r = open(fx::write(f));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "layer \"Profile look\": its Color Lookup settings could not be read (it uses a colour profile (abstract or "
                "device link), not a LUT file, which isn't supported yet); the layer is kept as saved but has no effect",
                "layer \"Short\": its Levels settings could not be read; the layer is kept as saved but has no effect"}));
  EXPECT_EQ(r->document.layers[2].content.get<LayerContent::Adjustment>(),
            Adjustment(adjust::BrightnessContrast{10.0f, -10.0f, true}));
  // A Grayscale file's Levels: all three channels from the first record.
  fx::File g;
  g.mode = 1;
  g.channels = 1;
  fx::Layer gl = fx::layer("Gray levels");
  Bytes levl{0, 2};
  // Five records of five 16-bit values, of which the one at k = 1 alone starts with 20; the others
  // start with 0.
  for (int k = 0; k < 5; ++k)
    for (int v : {k == 1 ? 20 : 0, 255, 0, 255, 100}) fx::put(levl, v, 2);
  gl.blocks = {{"levl", levl}};
  g.layers = {gl};
  g.merged = Bytes(1);
  const auto gr = open(fx::write(g));
  ASSERT_TRUE(gr.has_value());
  const auto& gls = std::get<adjust::Levels>(gr->document.layers[0].content.get<LayerContent::Adjustment>().value);
  // The last channel is checked because its own record starts with 0: finding 20 / 255 there
  // proves that the value was taken from the record at k = 1.
  EXPECT_FLOAT_EQ(gls.per_channel[2].in_black, 20 / 255.0f);
}

}  // namespace
}  // namespace brevanto::psd_adjust_layers_test
