// Layer comps and artboards in PSD files: the comps resource and each layer's "cmls"
// settings decoded into comps with absolute positions, the unchanged test that lets a
// file opened and saved untouched write its bytes back as they were, rebuilt bytes after
// an edit reading back to the edited values, and the artboard block both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "io/psd/comps_map.hpp"
#include "io/psd/slices_map.hpp"
#include "psd/slices.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/metadata.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto {
namespace psd_comps_test {

using psd::Descriptor;
using psd::Value;
namespace fx = psd_fixture;
using fx::Bytes;

// Builds small PSD files and single blocks in memory, runs them through the importer, the exporter
// or the mapping functions directly, and checks both the document model and the written bytes. The
// helpers work from the inside out: values become descriptors, descriptors become versioned byte
// blocks, and comps_file joins the blocks into one file that several comps tests open. The saving
// tests come in pairs, first exporting the document as imported and expecting the stored bytes,
// then editing a field and expecting rebuilt bytes that read back to the edit. The slices tests
// follow the same pattern, with sliced_doc attaching the resource to a document that already has
// its layers.
Descriptor named_null() {
  Descriptor d = Descriptor::create("null");
  d.name.units = {0};
  return d;
}

// The id is a Value and not a number, so that a test can store it as an integer, a double, a large
// integer or text and see which of them the decoder takes. The info argument is a sum of flags: 1
// for visibility and 2 for position, so 3 switches on both.
Value comp(Value id, const char* name, std::int32_t info) {
  return Value::obj(Descriptor::create("Comp")
                        .with("Nm  ", Value::text_nul(name))
                        .with("compID", std::move(id))
                        .with("capturedInfo", Value::integer(info)));
}

// When last is nullopt the "lastAppliedComp" key is left out altogether, which is different from
// storing an id that matches no comp. The 16 is the version number written in front of the
// descriptor.
Bytes comps_resource(std::vector<Value> comps, std::optional<std::int32_t> last) {
  Descriptor d = Descriptor::create("CompList").with("list", Value::list(std::move(comps)));
  if (last) d = std::move(d).with("lastAppliedComp", Value::integer(*last));
  return psd::VersionedDescriptor{16, std::move(d)}.to_bytes();
}

// One element of "layerSettings": the settings one layer has in the comps listed. Id 0 in the list
// stands for the last document state and not for a comp.
struct Entry {
  std::vector<std::int32_t> comps;
  // When empty, "enab" is not written, so the entry says nothing about visibility; false is
  // written and hides the layer.
  std::optional<bool> visible;
  // Horizontal, then vertical distance from the layer's anchor, not an absolute position. When
  // empty, "Ofst" is not written.
  std::optional<std::pair<std::int32_t, std::int32_t>> offset;
};

// Puts a two-byte "cust" item in front of the "cmls" item, so that tests can tell whether
// rebuilding "cmls" leaves items it does not own in place and in order.
Bytes shmd(const std::vector<Entry>& entries) {
  std::vector<Value> list;
  for (const Entry& e : entries) {
    Descriptor d = named_null();
    if (e.visible) d = std::move(d).with("enab", Value::boolean(*e.visible));
    if (e.offset)
      d = std::move(d).with("Ofst", Value::obj(named_null()
                                                    .with("Hrzn", Value::integer(e.offset->first))
                                                    .with("Vrtc", Value::integer(e.offset->second))));
    // One entry may name several comps, so the ids go in a list: an entry for {0, 9} applies to
    // comp 9 and to the last document state alike.
    std::vector<Value> ids;
    for (std::int32_t c : e.comps) ids.push_back(Value::integer(c));
    list.push_back(Value::obj(std::move(d).with("compList", Value::list(std::move(ids)))));
  }
  const Bytes cmls = psd::VersionedDescriptor{16, Descriptor::create("null")
                                                       .with("origFXRefPoint", Value::obj(named_null()))
                                                       .with("LyrI", Value::integer(7))
                                                       .with("layerSettings", Value::list(std::move(list)))}
                         .to_bytes();
  return psd::write_shmd(std::vector{psd::MetadataItem{psd::code("8BIM"), psd::code("cust"), false, {}, {1, 2}},
                                     psd::MetadataItem{psd::code("8BIM"), psd::code("cmls"), false, {}, cmls}});
}

// Only the left edge is a Value, which lets a test vary its stored type as well as its number; the
// other edges are fixed at top 0, bottom 3 and right 4. No background colour is stored, so a kind
// that asks for a custom one has to fall back on a default.
Descriptor artboard_descriptor(Value left, std::int32_t kind) {
  return Descriptor::create("artboard")
      .with("artboardRect", Value::obj(Descriptor::create("classFloatRect")
                                           .with("Top ", Value::dbl(0))
                                           .with("Left", std::move(left))
                                           .with("Btom", Value::dbl(3))
                                           .with("Rght", Value::dbl(4))))
      .with("guideIndeces", Value::list({}))
      .with("artboardPresetName", Value::text_nul("Custom"))
      .with("artboardBackgroundType", Value::integer(kind));
}

// A 4x3 file: a pixel layer at (1, 1)..(3, 2) in two comps, an artboard group holding it,
// comps 5 ("One", visibility and position) and 9 ("Two", visibility), last applied 9.
Bytes comps_file() {
  fx::File f;
  f.width = 4;
  f.height = 3;
  // Layers are listed from the bottom up, so the closing divider of the group comes first and the
  // group's own record last. The records are therefore 0 for the divider, 1 for "Pixels" and 2 for
  // "Board", and later tests look up blocks by these numbers.
  fx::Layer divider = fx::layer("</Layer group>");
  divider.blocks = {{"lsct", fx::divider(3)}};
  // The edges are given as top, left, bottom, right: 1, 1, 2, 3 is a layer 2 pixels wide and 1
  // high, hence the 2 bytes in each channel below.
  fx::Layer pixels = fx::layer("Pixels", 1, 1, 2, 3);
  for (std::int16_t id : {0, 1, 2, -1}) pixels.channels.push_back({id, Bytes(2, 200), 0});
  // Four entries: comp 5 visible and moved by (2, -1), comp 9 hidden, one for 0 and 9 that carries
  // no setting, and the last document state visible at its anchor.
  pixels.blocks = {{"shmd", shmd({{{5}, true, std::pair{2, -1}}, {{9}, false, std::nullopt}, {{0, 9}, std::nullopt, std::nullopt},
                                  {{0}, true, std::pair{0, 0}}})}};
  fx::Layer group = fx::layer("Board");
  Bytes art = psd::VersionedDescriptor{16, artboard_descriptor(Value::dbl(0.4), 3)}.to_bytes();
  // Layer blocks have even lengths, so an odd descriptor gets one zero byte at its end. The later
  // comparison of the "artb" block relies on this padding already being part of the input.
  if (art.size() % 2) art.push_back(0);
  group.blocks = {{"lsct", fx::divider(1, "pass")}, {"artb", art}};
  f.layers = {divider, pixels, group};
  // Three channels of 4 x 3 one-byte samples make 36 bytes.
  f.merged = Bytes(36, 9);
  // The ids are stored as an integer, a double and text on purpose. The double 8.5 has to come out
  // as 9 to match both the layer entries above and the last applied id.
  f.resources = {{1065, comps_resource({comp(Value::integer(5), "One", 3), comp(Value::dbl(8.5), "Two", 1),
                                        comp(Value::text_nul("7"), "Dropped", 7)},
                                       9)}};
  return fx::write(f);
}

std::expected<io::ImportResult, io::IoError> open(const Bytes& b) { return io::import("t.psd", b, io::ImportOptions{}); }

// Returns the first resource with this id, or nullptr when there is none. The pointer leads into
// f.resources, so it must not outlive f or a change to that list.
const psd::ImageResource* find(const psd::PsdFile& f, std::uint16_t id) {
  const auto it = std::find_if(f.resources.begin(), f.resources.end(), [&](const auto& r) { return r.id == id; });
  return it == f.resources.end() ? nullptr : &*it;
}

TEST(PsdComps, FilesOpenWithTheirCompsAndArtboards) {
  auto r = open(comps_file());
  ASSERT_TRUE(r) << r.error().message();
  const Document& doc = r->document;
  ASSERT_EQ(doc.layer_comps.size(), 2u);  // the comp whose id is text is dropped
  const auto& one = doc.layer_comps[0];
  EXPECT_EQ(one.id, 5u);
  EXPECT_EQ(one.name, "One");
  EXPECT_TRUE(one.apply_visibility);
  EXPECT_TRUE(one.apply_position);
  EXPECT_FALSE(one.apply_appearance);
  EXPECT_EQ(doc.layer_comps[1].id, 9u);  // 8.5 rounds half away from zero
  EXPECT_EQ(doc.last_applied_comp, 9u);
  const Layer& group = doc.layers[0];
  const auto* g = group.content.get_if<LayerContent::Group>();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->artboard);
  // The left edge was stored as 0.4 and arrives as the whole number 0.
  EXPECT_EQ(g->artboard->rect, (Rect{0, 0, 4, 3}));
  EXPECT_EQ(g->artboard->preset, "Custom");
  // Background kind 3 is the transparent one.
  EXPECT_TRUE(std::holds_alternative<comps::ArtboardBackground::Transparent>(g->artboard->background.value));
  const Layer& pixels = g->children[0];
  // The anchor is (1, 1): the offset (2, -1) places the layer at (3, 0) in comp 5.
  ASSERT_EQ(one.states.size(), 1u);
  EXPECT_EQ(one.states[0].layer, pixels.id);
  EXPECT_EQ(one.states[0].visible, true);
  EXPECT_EQ(one.states[0].position, (std::pair{3, 0}));
  ASSERT_EQ(doc.layer_comps[1].states.size(), 1u);  // the entry with neither is ignored
  EXPECT_EQ(doc.layer_comps[1].states[0].visible, false);
  EXPECT_FALSE(doc.layer_comps[1].states[0].position);
  // The entries with id 0 end up here and not in layer_comps. The offset (0, 0) leaves the layer
  // at its anchor, (1, 1).
  ASSERT_TRUE(doc.last_document_state);
  EXPECT_EQ(doc.last_document_state->name, "Last Document State");
  EXPECT_EQ(doc.last_document_state->states[0].position, (std::pair{1, 1}));
}

TEST(PsdComps, SavedUntouchedWritesTheStoredBytesAndEditsAreRebuilt) {
  const Bytes original = comps_file();
  // The input is parsed on the raw file level too, because the comparison is between stored bytes
  // and not between imported documents.
  auto f0 = psd::PsdFile::from_bytes(original);
  ASSERT_TRUE(f0);
  auto r = open(original);
  ASSERT_TRUE(r);
  // This has to hold before the export, since it is the condition for writing the stored comps
  // bytes back instead of encoding them anew.
  EXPECT_TRUE(io::comps_map::comps_unchanged(r->document));
  auto saved = io::export_(r->document, "x.psd", {});
  ASSERT_TRUE(saved);
  auto f1 = psd::PsdFile::from_bytes(saved->bytes);
  ASSERT_TRUE(f1);
  EXPECT_EQ(find(*f1, 1065)->data, find(*f0, 1065)->data);
  // Copies a block's bytes out of the numbered layer record, and gives an empty buffer when the
  // record has no such block. The array parameter of 5 accepts exactly a four-character literal
  // with its terminating zero.
  const auto block = [](const psd::PsdFile& f, std::size_t record, const char (&key)[5]) {
    const auto* b = f.layer_info->records[record].block(psd::code(key));
    return b ? b->data : Bytes{};
  };
  EXPECT_EQ(block(*f1, 1, "shmd"), block(*f0, 1, "shmd"));
  EXPECT_EQ(block(*f1, 2, "artb"), block(*f0, 2, "artb"));
  // Edited: a comp renamed, the layer's position moved, the artboard made black and wider.
  Document doc = r->document;
  doc.layer_comps[0].name = "First";
  // Positions in the model are absolute. With the anchor at (1, 1), (0, 2) has to be stored as the
  // offset (-1, 1) and turned back into (0, 2) when the file is reopened.
  doc.layer_comps[0].states[0].position = std::pair{0, 2};
  doc.layer_comps[0].comment = "note";
  auto* g = doc.layers[0].content.get_if<LayerContent::Group>();
  // The artboard is copied, changed and then put back in a new Shared value, instead of being
  // altered through the one the document holds.
  comps::Artboard wide = *g->artboard;
  wide.rect = Rect{0, 0, 4, 2};
  wide.background.value = comps::ArtboardBackground::Black{};
  g->artboard = Shared<comps::Artboard>(wide);
  doc.guides.vertical = {2.0, 0.0};
  EXPECT_FALSE(io::comps_map::comps_unchanged(doc));
  auto edited = io::export_(doc, "x.psd", {});
  ASSERT_TRUE(edited);
  auto f2 = psd::PsdFile::from_bytes(edited->bytes);
  ASSERT_TRUE(f2);
  EXPECT_NE(find(*f2, 1065)->data, find(*f0, 1065)->data);
  // The exporter has to write just what the mapping function yields for the edited document, so
  // the two ways to the bytes cannot drift apart.
  EXPECT_EQ(find(*f2, 1065)->data, *io::comps_map::write_comps_resource(doc));
  // The other "shmd" item stays, "cmls" first or in its place.
  auto items = psd::parse_shmd(block(*f2, 1, "shmd"));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].key, psd::code("cust"));
  auto again = open(edited->bytes);
  ASSERT_TRUE(again);
  const Document& back = again->document;
  ASSERT_EQ(back.layer_comps.size(), 2u);
  EXPECT_EQ(back.layer_comps[0].name, "First");
  EXPECT_EQ(back.layer_comps[0].comment, "note");
  const Layer& pixels = back.layers[0].content.get_if<LayerContent::Group>()->children[0];
  ASSERT_EQ(back.layer_comps[0].states.size(), 1u);
  EXPECT_EQ(back.layer_comps[0].states[0].layer, pixels.id);
  EXPECT_EQ(back.layer_comps[0].states[0].position, (std::pair{0, 2}));
  // Nothing was done to the last applied comp, yet it sits in the same rebuilt resource as the
  // renamed one and must survive the rebuild.
  EXPECT_EQ(back.last_applied_comp, 9u);
  ASSERT_TRUE(back.last_document_state);
  EXPECT_EQ(back.last_document_state->states.size(), 1u);
  const auto& board = back.layers[0].content.get_if<LayerContent::Group>()->artboard;
  ASSERT_TRUE(board);
  EXPECT_EQ(*board, wide);
  // The vertical guide at 2 lies inside (0..4); the one at 0 is on the edge.
  EXPECT_EQ(io::comps_map::guides_in(doc.guides, wide.rect), (std::vector<std::int32_t>{0}));
}

// A "shmd" block of odd length is written back with its padding byte inside the block's
// length (layer blocks have even lengths); reopened, the layer keeps its comp states, and
// an edit rebuilds the block from the items without the padding.
TEST(PsdComps, OddLengthMetadataBlocksKeepTheirStatesThroughSaving) {
  Document doc = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("l", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<LayerContent::Raster>().write_region(Rect{1, 1, 2, 2}, std::vector<float>{1, 1, 1, 1});
  Bytes odd = shmd({{{5}, false, std::nullopt}});
  auto items = psd::parse_shmd(odd);
  ASSERT_TRUE(items);
  // One more item of 1 or 2 bytes makes the block's length odd.
  items->push_back(psd::MetadataItem{psd::code("8BIM"), psd::code("odd "), false, {}, Bytes(odd.size() % 2 ? 2 : 1, 7)});
  odd = psd::write_shmd(*items);
  ASSERT_EQ(odd.size() % 2, 1u);
  ASSERT_TRUE(psd::parse_shmd(odd));
  l.psd_blocks.push_back({psd::code("shmd"), make_shared_bytes(odd)});
  doc.layers.push_back(std::move(l));
  doc.metadata.psd_resources.push_back({1065, "", make_shared_bytes(comps_resource({comp(Value::integer(5), "Five", 1)}, std::nullopt))});
  // The document was put together by hand and not opened, so its comps are decoded here from the
  // stored resource and the layer's block. Both must already be in the document at this point,
  // because the states come from the layers.
  const auto d = io::comps_map::decode_comps(std::span<const std::uint8_t>(*doc.metadata.psd_resources[0].data), doc);
  doc.layer_comps = d.comps;
  ASSERT_EQ(doc.layer_comps[0].states.size(), 1u);
  for (int round = 0; round < 2; ++round) {
    auto saved = io::export_(doc, "x.psd", {});
    ASSERT_TRUE(saved);
    auto back = open(saved->bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->document.layer_comps.size(), 1u);
    EXPECT_EQ(back->document.layer_comps[0].states.size(), 1u) << round;
    // The reopened document replaces the first one, so the second round starts from bytes the
    // exporter wrote and not from the block made above.
    doc = back->document;
    doc.layer_comps[0].name = "renamed";  // the second round rebuilds the block
  }
}

TEST(PsdComps, DecodingEdgeCases) {
  Document doc = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("far", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  // One pixel at x = 1000 sets the anchor. Adding the offset 2147483000 gives 2147484000, which is
  // beyond the largest 32-bit value, 2147483647.
  l.content.get<LayerContent::Raster>().write_region(Rect{1000, 0, 1001, 1}, std::vector<float>{1, 1, 1, 1});
  l.psd_blocks.push_back({psd::code("shmd"), make_shared_bytes(shmd({{{4}, true, std::pair{2147483000, 0}}, {{0, 7}, false, std::nullopt}}))});
  // This layer has no pixels and so no anchor that an offset could be added to.
  Layer adj = Layer::raster("empty", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  adj.psd_blocks.push_back({psd::code("shmd"), make_shared_bytes(shmd({{{4}, false, std::pair{5, 5}}}))});
  doc.layers = {l, adj};
  // Both comps have capturedInfo 0, yet their layer states are expected below: the flags do not
  // decide which states are read. The id 4 as a large integer must match the plain 4 in the layer
  // entries.
  const Bytes res = comps_resource({comp(Value{Value::LargeInteger{4}}, "Four", 0), comp(Value::integer(7), "Seven", 0)}, 99);
  const auto d = io::comps_map::decode_comps(std::span(res), doc);
  ASSERT_EQ(d.comps.size(), 2u);
  EXPECT_EQ(d.last_applied_comp, std::nullopt);  // 99 names no comp
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0],
            "layer \"far\": layer comp position offset (2147483000, 0) is out of range; that position was not imported");
  // One state from each layer, in layer order. A position that cannot be worked out is lost alone;
  // the state stays and keeps its visibility.
  ASSERT_EQ(d.comps[0].states.size(), 2u);
  EXPECT_FALSE(d.comps[0].states[0].position);
  EXPECT_EQ(d.comps[0].states[0].visible, true);
  EXPECT_FALSE(d.comps[0].states[1].position);  // an empty layer has no anchor
  EXPECT_EQ(d.comps[1].states.size(), 1u);
  // It comes from the entry for {0, 7}, which also gave comp 7 its single state.
  ASSERT_TRUE(d.last_document_state);
  // Without resource 1065 the layers' settings give nothing.
  const auto none = io::comps_map::decode_comps(std::nullopt, doc);
  EXPECT_TRUE(none.comps.empty());
  EXPECT_FALSE(none.last_document_state);
}

TEST(PsdComps, WritingSettings) {
  Layer l = Layer::raster("l", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<LayerContent::Raster>().write_region(Rect{2, 3, 3, 4}, std::vector<float>{1, 1, 1, 1});
  comps::LayerComp a;
  a.id = 1;
  // The layer's anchor is (2, 3), so the horizontal offset would be INT32_MIN - 2, which does not
  // fit in the stored integer.
  a.states.push_back(comps::CompLayerState{l.id, true, std::pair{INT32_MIN, 0}, std::nullopt});
  comps::LayerComp b;
  // This comp has no state for the layer. It still gets an entry, holding nothing but its id.
  b.id = 2;
  const std::vector<comps::LayerComp> list{a, b};
  // The last argument becomes "LyrI". The last document state is nullopt, but an entry for id 0 is
  // written all the same, after those of the comps.
  auto data = io::comps_map::write_cmls(list, std::nullopt, l, 12);
  ASSERT_TRUE(data);
  psd::Reader r(*data);
  auto d = psd::VersionedDescriptor::read(r);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->descriptor.get("LyrI")->as<Value::Integer>()->v, 12);
  const auto& entries = d->descriptor.get("layerSettings")->as<Value::List>()->values;
  ASSERT_EQ(entries.size(), 3u);  // one per comp and one for id 0
  EXPECT_NE(entries[0].object()->get("enab"), nullptr);
  EXPECT_EQ(entries[0].object()->get("Ofst"), nullptr);  // the offset overflows 32 bits
  EXPECT_EQ(entries[1].object()->items.size(), 1u);  // only "compList"
  EXPECT_EQ(entries[2].object()->get("compList")->as<Value::List>()->values[0].as<Value::Integer>()->v, 0);
  // A last document state without any comps produces no block.
  EXPECT_FALSE(io::comps_map::write_cmls({}, a, l, 1));
}

TEST(PsdComps, ArtboardBlocks) {
  // Encodes the descriptor behind its version number and parses it at once, so the cases below
  // differ only in the left edge and the background kind.
  const auto parse = [](const Descriptor& d) { return io::comps_map::parse_artboard(psd::VersionedDescriptor{16, d}.to_bytes()); };
  // A large integer is not accepted as an edge, and one bad edge rejects the whole artboard.
  EXPECT_FALSE(parse(artboard_descriptor(Value{Value::LargeInteger{0}}, 1)));
  // Kind 4 asks for a custom colour. The descriptor holds none, so opaque white is used, as a
  // custom Color and not as the White case.
  auto custom = parse(artboard_descriptor(Value::integer(0), 4));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->background.value, (comps::ArtboardBackground{Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}}.value));
  // The edge may also be a float with a unit; -0.5 becomes -1. The unknown kind 9 falls back to
  // White.
  auto white = parse(artboard_descriptor(Value::unit_float("#Pxl", -0.5), 9));
  ASSERT_TRUE(white);
  EXPECT_EQ(white->rect.x0, -1);
  EXPECT_TRUE(std::holds_alternative<comps::ArtboardBackground::White>(white->background.value));
  // The second list holds the vertical guides, and they are numbered first: 10 is index 0, 50 is
  // index 1 and the horizontal one at 30 is index 2. Raising the left edge to 20 drops index 0,
  // and so does an edge exactly at 10, since a guide on the edge does not count as inside.
  Guides guides{{30.0}, {10.0, 50.0}};
  EXPECT_EQ(io::comps_map::guides_in(guides, Rect{0, 0, 100, 100}), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(io::comps_map::guides_in(guides, Rect{20, 0, 100, 100}), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(io::comps_map::guides_in(guides, Rect{10, 0, 100, 100}), (std::vector<std::int32_t>{1, 2}));
  // Names of different lengths, the empty one included, shift the end of the block. Its size must
  // stay even each time and the parser must still read it.
  for (const std::string preset : {"", "A", "AB"}) {
    comps::Artboard a{Rect{1, 2, 30, 40}, comps::ArtboardBackground{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}}, preset};
    const Bytes b = io::comps_map::write_artboard(a, std::vector<std::int32_t>{1});
    EXPECT_EQ(b.size() % 2, 0u);
    auto back = io::comps_map::parse_artboard(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rect, a.rect);
    EXPECT_EQ(back->preset, preset);
    const auto* c = std::get_if<Color>(&back->background.value);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->c[1], 0.4f, 1e-6f);
  }
}

// ---- Slices ----

psd::SliceRecord slice_record(std::int32_t id, std::int32_t origin, std::array<std::int32_t, 4> bounds) {
  psd::SliceRecord r;
  r.id = id;
  r.origin = origin;
  r.bounds = bounds;
  return r;
}

Document sliced_doc(std::vector<psd::SliceRecord> records, std::string group = "Web") {
  Document doc = Document::with_background("shop.psd", 8, 6, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // Two layers share the PSD id 4, which makes the lookup ambiguous on purpose. With the
  // background at index 0, they are at indices 2 and 3.
  for (std::uint32_t id : {3u, 4u, 4u}) {
    Layer l = Layer::raster("L" + std::to_string(id), PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    l.psd_id = id;
    doc.layers.push_back(std::move(l));
  }
  psd::SlicesResource res;
  res.name = std::move(group);
  res.slices = std::move(records);
  doc.metadata.psd_resources.push_back({1050, "", make_shared_bytes(res.to_bytes())});
  // The import has to come last: it reads the resource from the document's metadata and links
  // slices to layers by their PSD ids, so both must be in place.
  io::slices_map::import(doc);
  return doc;
}

TEST(PsdSlices, ReadingRecords) {
  // Tied to layer 99, which the document does not have, so it is read as a user slice without a
  // layer.
  psd::SliceRecord gone = slice_record(2, 1, {0, 0, 2, 2});
  gone.has_layer_id = true;
  gone.layer_id = 99;
  psd::SliceRecord twin = slice_record(3, 1, {2, 2, 4, 4});
  twin.has_layer_id = true;
  twin.layer_id = 4;
  // The first background byte decides whether there is a background: 0 means none, whatever colour
  // follows. The unknown kind 5 is read as an image slice.
  psd::SliceRecord no_bg = slice_record(4, 2, {0, 0, 1, 1});
  no_bg.background = {0, 255, 0, 0};
  no_bg.kind = 5;
  psd::SliceRecord bg = slice_record(5, 2, {0, 0, 1, 1});
  bg.background = {255, 255, 0, 0};
  bg.kind = 0;
  const Document doc = sliced_doc({slice_record(1, 0, {0, 0, 8, 6}), gone, twin, no_bg, bg});
  const auto& list = doc.slices.list;
  ASSERT_EQ(list.size(), 4u);  // the automatic slice is dropped
  EXPECT_EQ(doc.slices.group_name, "Web");
  EXPECT_EQ(list[0].origin, slices::SliceOrigin::User);
  EXPECT_FALSE(list[0].layer);
  EXPECT_EQ(list[1].origin, slices::SliceOrigin::LayerBased);
  EXPECT_EQ(list[1].layer, doc.layers[3].id.value);  // the later layer with PSD id 4
  EXPECT_FALSE(list[2].background);
  EXPECT_EQ(list[2].kind, slices::SliceKind::ImageSlice);
  EXPECT_EQ(list[3].background, (std::array<std::uint8_t, 4>{255, 255, 0, 0}));
  EXPECT_EQ(list[3].kind, slices::SliceKind::NoImageSlice);
  // Dropping the automatic slice and replacing the unknown kind are part of reading and do not
  // count as edits.
  EXPECT_TRUE(io::slices_map::unchanged(doc));
  // Unreadable or absent: no slices and nothing reported.
  EXPECT_EQ(io::slices_map::slices_from_psd(std::span<const std::uint8_t>(), doc), Slices{});
}

TEST(PsdSlices, Writing) {
  using io::slices_map::export_resource;
  // Maps a layer's id in the document to the PSD id it is given in the file.
  const std::unordered_map<std::uint64_t, std::uint32_t> none;
  // Only automatic slices: an empty list, kept byte for byte while unchanged.
  Document autos = sliced_doc({slice_record(1, 0, {0, 0, 8, 6})});
  EXPECT_TRUE(autos.slices.list.empty());
  EXPECT_TRUE(std::holds_alternative<io::slices_map::Keep>(export_resource(autos, none).outcome));
  // One user slice on the top-left quarter: it, then the automatic ones from id 8.
  Document quarter = sliced_doc({slice_record(7, 2, {0, 0, 4, 3})}, "");
  // Without an edit the outcome would be Keep and there would be no new bytes to look at.
  quarter.slices.list[0].name = "edited";
  auto q = export_resource(quarter, none);
  const auto* bytes = std::get_if<psd::Bytes>(&q.outcome);
  ASSERT_NE(bytes, nullptr);
  auto res = psd::SlicesResource::from_bytes(*bytes);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->name, "shop");  // the empty group name written as the base name
  // Top, left, bottom, right: the document is 8 wide and 6 high, so the bottom is 6 and the right
  // edge 8.
  EXPECT_EQ(res->bounds, (psd::Rect{0, 0, 6, 8}));
  ASSERT_EQ(res->slices.size(), 1 + slices::auto_slices(Rect{0, 0, 8, 6}, std::vector{Rect{0, 0, 4, 3}}).size());
  EXPECT_EQ(res->slices[0].name, "edited");
  // Automatic slices follow the user slice and count on from the largest id in use, 7, so index 1
  // has id 8.
  for (std::size_t i = 1; i < res->slices.size(); ++i) {
    EXPECT_EQ(res->slices[i].origin, 0);
    EXPECT_EQ(res->slices[i].id, static_cast<std::int32_t>(7 + i));
  }
  // The largest id 4294967295: automatic slices from 1, skipping used ids.
  Document top = sliced_doc({slice_record(-1, 2, {0, 0, 4, 6}), slice_record(1, 2, {0, 0, 0, 0})});
  top.slices.list[0].name = "x";
  auto t = export_resource(top, none);
  auto tres = psd::SlicesResource::from_bytes(std::get<psd::Bytes>(t.outcome));
  ASSERT_TRUE(tres);
  ASSERT_GE(tres->slices.size(), 3u);
  EXPECT_EQ(tres->slices[2].id, 2);
  EXPECT_FALSE(t.warning);
  // A layer slice whose layer is gone: origin 2 and no layer; kind written as 1.
  Document linked = sliced_doc({});
  slices::Slice s;
  s.id = 1;
  s.origin = slices::SliceOrigin::LayerBased;
  s.layer = 12345;
  s.rect = Rect{0, 0, 8, 6};
  linked.slices.list = {s};
  // The map knows only layer 1, not 12345, so the link cannot be written. With 12345 in the map,
  // the next call keeps the link and stores the PSD id 5.
  auto l = psd::SlicesResource::from_bytes(std::get<psd::Bytes>(export_resource(linked, {{1, 5}}).outcome));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->slices[0].origin, 2);
  EXPECT_FALSE(l->slices[0].has_layer_id);
  auto found = psd::SlicesResource::from_bytes(std::get<psd::Bytes>(export_resource(linked, {{12345, 5}}).outcome));
  EXPECT_EQ(found->slices[0].origin, 1);
  EXPECT_EQ(found->slices[0].layer_id, 5);
  // Every slice deleted: no resource at all.
  Document deleted = sliced_doc({slice_record(2, 2, {0, 0, 1, 1})});
  deleted.slices.list.clear();
  // The list is empty here as it was in the first case, but there the resource held only automatic
  // slices and nothing had changed, so it was kept.
  EXPECT_TRUE(std::holds_alternative<io::slices_map::NoResource>(export_resource(deleted, none).outcome));
}

TEST(PsdSlices, SavedFilesKeepTheirSlicesAndExiftoolReadsThem) {
  Document doc = sliced_doc({slice_record(3, 2, {1, 1, 5, 4})});
  auto kept = io::export_(doc, "x.psd", {});
  ASSERT_TRUE(kept);
  auto kf = psd::PsdFile::from_bytes(kept->bytes);
  ASSERT_TRUE(kf);
  // Nothing has been edited yet, so the resource must be the one sliced_doc stored, byte for byte.
  EXPECT_EQ(find(*kf, 1050)->data, *doc.metadata.psd_resources[0].data);
  doc.slices.list[0].url = "https://example.org/";
  doc.slices.list[0].outsets = {1, 2, 3, 4};
  auto saved = io::export_(doc, "x.psd", {});
  ASSERT_TRUE(saved);
  auto back = open(saved->bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->document.slices, doc.slices);
  const char* exiftool = "/usr/bin/exiftool";
  // The checks above need no outside program, so they run first; only what follows depends on the
  // tool.
  if (!std::filesystem::exists(exiftool)) BREVANTO_TOOL_MISSING() << "exiftool is not installed";
  const auto path = testing::process_temp_dir() / "slices.psd";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the tool reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                               static_cast<std::streamsize>(saved->bytes.size()));
  const auto run = testing::run_tool({exiftool, "-s3", "-SlicesGroupName", "-NumSlices", path.string()});
  ASSERT_EQ(run.status, 0);
  // The tool counts the records in the file, automatic ones included, and not just the one slice
  // in the model.
  const std::size_t total = 1 + slices::auto_slices(Rect{0, 0, 8, 6}, std::vector{Rect{1, 1, 5, 4}}).size();
  EXPECT_EQ(run.out, "Web\n" + std::to_string(total) + "\n");
}

// A file opened flattened (a 1-bit bitmap) still reads its slices, so that saving it
// keeps the stored resource instead of dropping it.
TEST(PsdSlices, FlattenedFilesKeepTheirSlices) {
  fx::File f;
  f.mode = 0;
  f.depth = 1;
  f.channels = 1;
  f.width = 4;
  f.height = 2;
  // A row of 4 one-bit pixels is padded to a whole byte, so 2 rows take 2 bytes.
  f.merged = Bytes{0xA0, 0x50};
  psd::SlicesResource res;
  res.name = "Flat";
  res.slices = {slice_record(6, 2, {0, 0, 2, 2})};
  f.resources = {{1050, res.to_bytes()}};
  auto r = open(fx::write(f));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.slices.list.size(), 1u);
  auto saved = io::export_(r->document, "x.psd", {});
  ASSERT_TRUE(saved);
  auto back = psd::PsdFile::from_bytes(saved->bytes);
  ASSERT_TRUE(back);
  // Checked before the data is compared, as find gives nullptr when the resource was dropped.
  ASSERT_NE(find(*back, 1050), nullptr);
  EXPECT_EQ(find(*back, 1050)->data, res.to_bytes());
}

}  // namespace psd_comps_test
}  // namespace brevanto
