// Smart objects in PSD files: the linked-file records, the placement, warp and perspective
// readers, the ids, the smart-filter items, stack and masks, and the export of smart objects
// (contents embedded once, untouched placements written back byte for byte, missing or
// unreadable links written as pixels, nesting limits), with psd-tools and b3sum as oracles.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "algo/camera_raw/settings.hpp"
#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "geom/homography.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/writer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/smart_map.hpp"
#include "io/psd/linked.hpp"
#include "io/psd/psd_export.hpp"
#include "io/psd/smart_out.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto {
namespace psd_smart_test {

using psd::Descriptor;
using psd::Value;
using Bytes = std::vector<std::uint8_t>;
namespace linked = io::linked;
namespace sm = io::smart_map;
using testing::run_tool;
using testing::ToolErrors;

// The view's length sets how much is copied, and a literal passed in ends at its first zero byte.
// Data that needs a zero inside it is therefore spelled as a Bytes list in these tests.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ---- Linked-file records ----

TEST(PsdLinkedFiles, RecordsAndBlocks) {
  // The 3-byte and 7-byte contents both have lengths that are not multiples of 4, so the size
  // check below and the joined block further down depend on the encoder's padding.
  const linked::LinkedFile a{"id-a", "A", bytes_of("GIF")};
  const linked::LinkedFile b{"id-b", "b.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}};
  const Bytes ra = linked::encode_linked_file(a), rb = linked::encode_linked_file(b);
  // The record of a: n = 4, m = 2 ("A" and its zero unit), D = 3.
  ASSERT_EQ(ra.size() % 4, 0u);
  // The length is stored high byte first, so each step shifts what has been read up by 8 bits.
  // With the numbers of record a it comes to 43 + 4 + 4 + 3 = 54.
  std::uint64_t len = 0;
  for (int i = 0; i < 8; ++i) len = len << 8 | ra[static_cast<std::size_t>(i)];
  EXPECT_EQ(len, 43u + 4 + 2 * 2 + 3);
  EXPECT_EQ(std::string(ra.begin() + 8, ra.begin() + 12), "liFD");
  // The id is stored as a length byte and its characters: the 4 at offset 16, then "id-a" at 17 to
  // 20. The "+ 4" in the offsets below is that id length, so the name's units start at 21 + 4 =
  // 25, after their own four-byte count, and the file type follows them at 29.
  EXPECT_EQ(ra[16], 4);
  EXPECT_EQ((Bytes(ra.begin() + 21 + 4, ra.begin() + 25 + 4)), (Bytes{0, 0x41, 0, 0}));
  EXPECT_EQ(std::string(ra.begin() + 25 + 4, ra.begin() + 29 + 4), "GIFf");

  // A block is simply its records one after another. Splitting it again relies on each record's
  // length and padding, so a wrong pad after a's 3 data bytes would lose b.
  Bytes block = ra;
  block.insert(block.end(), rb.begin(), rb.end());
  EXPECT_EQ(linked::block_uuids(block), (std::vector<std::string>{"id-a", "id-b"}));
  EXPECT_EQ(linked::parse_linked_files(block), (std::vector<linked::LinkedFile>{a, b}));
  const auto all = [](std::string_view) { return true; };
  // An empty optional means that nothing was dropped or added, so the caller can keep the bytes it
  // already has. That is a different answer from an engaged optional with no bytes, which the case
  // with every record dropped gives below.
  EXPECT_FALSE(linked::rebuild_block(block, all, {}));  // written back as it is
  // The predicate is asked by record id and says which records stay. The survivor must come out as
  // the very bytes it had, not as a fresh encoding of the parsed fields, which is why the result
  // is compared with rb itself.
  const auto only_b = linked::rebuild_block(block, [](std::string_view id) { return id == "id-b"; }, {});
  ASSERT_TRUE(only_b);
  EXPECT_EQ(*only_b, rb);
  const auto none = linked::rebuild_block(rb, [](std::string_view) { return false; }, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An empty block.
  EXPECT_TRUE(linked::split_items({}).empty());
  EXPECT_FALSE(linked::rebuild_block({}, all, {}));
  // New records are passed already parsed and are encoded on the way out, so adding a to an empty
  // block must give the same bytes as encode_linked_file gave for it at the start.
  const auto with_new = linked::rebuild_block({}, all, std::vector{a});
  ASSERT_TRUE(with_new);
  EXPECT_EQ(*with_new, ra);
  // A 5-byte tail is one record without id, written back.
  Bytes tailed = ra;
  // Five bytes are fewer than the eight that a record's length field takes, so they cannot be read
  // as a record.
  for (std::uint8_t c : {1, 2, 3, 4, 5}) tailed.push_back(c);
  const auto items = linked::split_items(tailed);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[1].id);
  EXPECT_EQ(items[1].bytes.size(), 5u);
  // The predicate refuses everything, yet the tail stays: it has no id to ask about, and bytes
  // that were not understood are carried on instead of being lost with the record before them.
  const auto dropped = linked::rebuild_block(tailed, [](std::string_view) { return false; }, {});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, (Bytes{1, 2, 3, 4, 5}));
}

TEST(PsdLinkedFiles, EdgeCases) {
  // An external file ("liFE") is listed and kept, never returned as embedded.
  Bytes external = linked::encode_linked_file({"ext", "x", bytes_of("abc")});
  // Offset 8 is just past the eight-byte length. Overwriting four bytes with four others leaves
  // the length and the padding valid, so only the kind of the record changes.
  std::copy_n("liFE", 4, external.begin() + 8);
  EXPECT_EQ(linked::block_uuids(external), std::vector<std::string>{"ext"});
  EXPECT_TRUE(linked::parse_linked_files(external).empty());
  Metadata m;
  // Three blocks set apart the two reasons for not finding a record: "ext" sits in a searched
  // block but is an external record, while "e" is a normal embedded record in a block that is not
  // searched. The third, "in3", shows that the search goes on past the first block.
  m.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("lnk2"), make_shared_bytes(external)});
  m.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("lnkE"), make_shared_bytes(linked::encode_linked_file({"e", "e", bytes_of("x")}))});
  m.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("lnk3"), make_shared_bytes(linked::encode_linked_file({"in3", "n", bytes_of("yz")}))});
  EXPECT_FALSE(linked::find_linked_file(m, "ext"));
  EXPECT_FALSE(linked::find_linked_file(m, "e"));  // "lnkE" is never searched
  EXPECT_FALSE(linked::find_linked_file(m, ""));
  const auto found = linked::find_linked_file(m, "in3");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data, bytes_of("yz"));

  // Ids of 300 bytes keep 255; file types from the leading bytes.
  const Bytes long_id = linked::encode_linked_file({std::string(300, 'q'), "", {}});
  // The id's length has a single byte, so 255 is the most it can say. The encoder has to cut the
  // characters to match, or the fields after the id would be read from the wrong place.
  EXPECT_EQ(long_id[16], 255);
  struct Type {
    Bytes data;
    std::string_view type;
  };
  // The type is judged from the contents and not from the file's name. Data too short to match,
  // such as the two bytes "GI" or nothing at all, gives four spaces, which keeps the field four
  // characters wide. For "8BPS" data the version after the signature decides: 1 stays "8BPS" and 2
  // becomes "8BPB". TIFF is recognised in both byte orders.
  const std::vector<Type> types = {{bytes_of("GIF"), "GIFf"},
                                   {Bytes{0x47, 0x49}, "    "},
                                   {{}, "    "},
                                   {Bytes{'8', 'B', 'P', 'S', 0, 2}, "8BPB"},
                                   {Bytes{'8', 'B', 'P', 'S', 0, 1}, "8BPS"},
                                   {Bytes{'I', 'I', '*', 0}, "TIFF"},
                                   {Bytes{'M', 'M', 0, '*'}, "TIFF"},
                                   {Bytes{0xFF, 0xD8}, "JPEG"}};
  for (const Type& t : types) EXPECT_EQ(linked::file_type_of(t.data), t.type);
  // A name ending in two zero units is read without them.
  Bytes twice = linked::encode_linked_file({"z", std::string("ab\0", 3), bytes_of("q")});
  // The name given already ends in a zero and the encoder adds its own, so the record holds the
  // units a, b, 0, 0. The reader has to strip both, not just the one that the encoder is known to
  // add.
  EXPECT_EQ(linked::parse_linked_files(twice).at(0).name, "ab");
}

// ---- Placement readers ----

Bytes sold_block(Descriptor d) {
  // Builds the data of a placement block: a four-character tag, a 32-bit 4, then the versioned
  // descriptor. The block's key is not part of it, so the same bytes can be handed to the readers
  // under "SoLd", "SoLE" or "PlLd".
  Bytes out = bytes_of("soLD");
  psd::put_u32(out, 4);
  const Bytes body = psd::VersionedDescriptor{16, std::move(d)}.to_bytes();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Wraps plain doubles as a descriptor list, the form in which a quad's corners are stored: x and y
// in turn for top left, top right, bottom right and bottom left. The length is left to the caller,
// so a list that is too short can be made on purpose.
Value numbers(std::vector<double> v) {
  std::vector<Value> out;
  for (double d : v) out.push_back(Value::dbl(d));
  return Value::list(std::move(out));
}

// The size of the contents before they are placed. The readers divide the quad's edges by it to
// get a scale, which is why a width of 0 is one of the cases.
Value size(double w, double h) { return Value::obj(Descriptor::create("Pnt ").with("Wdth", Value::dbl(w)).with("Hght", Value::dbl(h))); }

// Builds a warp descriptor over fixed bounds 100 wide and 50 high. The style, the bend and the
// direction are what the tests vary; the direction is horizontal unless a caller asks for "Vrtc".
Value warp_value(std::string_view style, double bend, std::string_view rotate = "Hrzn") {
  return Value::obj(Descriptor::create("warp")
                        .with("warpStyle", Value::enumerated("warpStyle", style))
                        .with("warpValue", Value::dbl(bend))
                        .with("warpPerspective", Value::dbl(0))
                        .with("warpPerspectiveOther", Value::dbl(0))
                        .with("warpRotate", Value::enumerated("Ornt", rotate))
                        .with("bounds", Value::obj(Descriptor::create("classFloatRect")
                                                       .with("Top ", Value::dbl(0))
                                                       .with("Left", Value::dbl(0))
                                                       .with("Btom", Value::dbl(50))
                                                       .with("Rght", Value::dbl(100)))));
}

// One table drives three readers over the same bytes: parse_smart for the id and transform,
// parse_placed_warp for the warp and parse_smart_perspective for the perspective. Data that a
// reader cannot use gives a neutral answer, which is an empty id, the identity or no value, and a
// bad field does not spoil its neighbours: with a broken "Trnf" the id "abc" is still read.
TEST(PsdSmartPlacement, Readers) {
  struct Case {
    const char* what;
    std::string key;
    Bytes data;
    std::string id;
    Affine transform;
    bool warp;
    bool perspective;
  };
  // Makes a placement with a fixed id, so the cases that break the quad or the size can also show
  // that the id is read independently of them.
  const auto placed = [](Value trnf, Value sz) {
    return sold_block(Descriptor::create("null").with("Idnt", Value::text_nul("abc")).with("Trnf", std::move(trnf)).with("Sz  ", std::move(sz)));
  };
  // The contents are 100 by 50 and the quad is 200 by 100, so both axes scale by 2 (200 / 100 and
  // 100 / 50) with no offset.
  const Bytes scaled = placed(numbers({0, 0, 200, 0, 200, 100, 0, 100}), size(100, 50));
  // With seven numbers the last corner has no y. The quad is then dropped as a whole and the
  // transform stays the identity.
  const Bytes seven = placed(numbers({0, 0, 200, 0, 200, 100, 0}), size(100, 50));
  // The scale would be 200 / 0 here, so the reader falls back to the identity instead of passing
  // on an infinity.
  const Bytes zero_w = placed(numbers({0, 0, 200, 0, 200, 100, 0, 100}), size(0, 50));
  // The affine part comes from three corners: the top edge gives (110 - 10) / 100 = 1 and (20 -
  // 10) / 100 = 0.1, the left edge gives (0 - 10) / 100 = -0.1 and (100 - 10) / 100 = 0.9, and the
  // offset is the first corner. A parallelogram would have its third corner at (100, 110); it is
  // at (120, 120), so a perspective is reported as well.
  const Bytes quad = placed(numbers({10, 10, 110, 20, 120, 120, 0, 100}), size(100, 100));
  // The corners of "Trnf" are those of the quad above, so the same affine part and a perspective
  // are expected once the list holding the NaN has been set aside. There is no "Idnt", hence the
  // empty id.
  const Bytes nan_non_affine =
      sold_block(Descriptor::create("null")
                     .with("Trnf", numbers({10, 10, 110, 20, 120, 120, 0, 100}))
                     .with("nonAffineTransform", numbers({0, 0, 100, 0, std::nan(""), 100, 0, 100}))
                     .with("Sz  ", size(100, 100)));
  const Bytes warped = sold_block(Descriptor::create("null").with("Idnt", Value::text_nul("w")).with("warp", warp_value("warpArc", 50, "Vrtc")));
  // The bend is 50, so it is the style that says there is no warp. The next case is the reverse: a
  // real style with a bend of 0, which moves nothing and is also read as no warp.
  const Bytes no_warp = sold_block(Descriptor::create("null").with("warp", warp_value("warpNone", 50)));
  const Bytes zero_arc = sold_block(Descriptor::create("null").with("warp", warp_value("warpArc", 0)));
  Descriptor custom_warp = *warp_value("warpCustom", 0).object();
  // The mesh declares 16 points, but the horizontal list holds 15 values and the vertical one 16.
  // The points cannot be paired up, so the reader must give no warp instead of reading past the
  // shorter list.
  Value::UnitFloats xs{psd::code("#Pxl"), std::vector<double>(15, 1.0)}, ys{psd::code("#Pxl"), std::vector<double>(16, 1.0)};
  custom_warp = std::move(custom_warp).with("customEnvelopeWarp",
                                            Value::obj(Descriptor::create("customEnvelopeWarp")
                                                           .with("meshPoints", Value{Value::ObjectArray{16, Descriptor::create("rationalPoint")
                                                                                                              .with("Hrzn", Value{xs})
                                                                                                              .with("Vrtc", Value{ys})}})));
  const Bytes mesh15 = sold_block(Descriptor::create("null").with("warp", Value::obj(custom_warp)));
  const std::vector<Case> cases = {
      {"a PlLd block", "PlLd", scaled, "", Affine{}, false, false},
      {"scaled by 2", "SoLd", scaled, "abc", Affine{{2, 0, 0, 2, 0, 0}}, false, false},
      {"SoLE reads alike", "SoLE", scaled, "abc", Affine{{2, 0, 0, 2, 0, 0}}, false, false},
      {"Trnf with 7 numbers", "SoLd", seven, "abc", Affine{}, false, false},
      {"Wdth 0", "SoLd", zero_w, "abc", Affine{}, false, false},
      {"not a parallelogram", "SoLd", quad, "abc", Affine{{1, 0.1, -0.1, 0.9, 10, 10}}, false, true},
      {"NaN in nonAffineTransform falls back to Trnf", "SoLd", nan_non_affine, "", Affine{{1, 0.1, -0.1, 0.9, 10, 10}}, false, true},
      {"an arc warp", "SoLd", warped, "w", Affine{}, true, false},
      {"warpNone", "SoLd", no_warp, "", Affine{}, false, false},
      {"arc of zero", "SoLd", zero_arc, "", Affine{}, false, false},
      {"a 15-value mesh", "SoLd", mesh15, "", Affine{}, false, false},
      {"7 bytes", "SoLd", Bytes(scaled.begin(), scaled.begin() + 7), "", Affine{}, false, false},
  };
  // The key is passed along with the data because it matters: the bytes that give a scale of 2
  // under "SoLd" give a neutral result under "PlLd". The transform is compared with a small
  // tolerance since values such as 0.1 come from divisions and subtractions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = io::blocks::parse_smart(c.key, c.data);
    EXPECT_EQ(read.id, c.id);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(read.transform.m[static_cast<std::size_t>(i)], c.transform.m[static_cast<std::size_t>(i)], 1e-12);
    EXPECT_EQ(io::blocks::parse_placed_warp(c.key, c.data).has_value(), c.warp);
    EXPECT_EQ(io::blocks::parse_smart_perspective(c.key, c.data).has_value(), c.perspective);
  }
  // The table only asks whether there is a warp, so its fields are checked here. The direction
  // "Vrtc" sets vertical, and the default "Hrzn" used further down leaves it false.
  const auto arc = io::blocks::parse_placed_warp("SoLd", warped);
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->style, WarpStyle::Arc);
  EXPECT_TRUE(arc->vertical);
  EXPECT_EQ(arc->bend, 50);
  const auto horizontal = io::blocks::parse_placed_warp("SoLd", sold_block(Descriptor::create("null").with("warp", warp_value("warpArc", 20))));
  ASSERT_TRUE(horizontal);
  EXPECT_FALSE(horizontal->vertical);
}

// ---- Ids ----

TEST(PsdSmartIds, UuidFromIsTheStartOfB3sum) {
  // The process id in the folder's name keeps test processes running at the same time from
  // overwriting each other's input file.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("brevanto_uuid_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // BLAKE3 works on chunks of 1024 bytes. The inputs are no bytes, part of one chunk, and 5000
  // bytes, which span five chunks and so also exercise the joining of chunk hashes.
  for (const std::string& text : {std::string(), std::string("smart object contents"), std::string(5000, 'x')}) {
    const std::filesystem::path file = dir / "in";
    std::ofstream(file, std::ios::binary) << text;
    const auto run = run_tool({"/usr/bin/b3sum", "--no-names", file.string()});
    if (run.status != 0) BREVANTO_TOOL_MISSING() << "b3sum is not installed";
    // The first 32 hex digits are the first 16 bytes of the hash. They are cut into groups of 8,
    // 4, 4, 4 and 12 with no version or variant bits set over them, so the id can be compared
    // directly with what the tool prints.
    const std::string hex = run.out.substr(0, 32);
    const std::string want = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20, 12);
    EXPECT_EQ(sm::uuid_from(bytes_of(text)), want);
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(sm::to_hex(Bytes{0x00, 0xAB}), "00ab");
  // Reading hex accepts both letter cases. A character that is not a digit or an odd number of
  // digits gives no value, while the empty string is valid and gives zero bytes, so callers can
  // tell "nothing" from "not hex".
  EXPECT_EQ(sm::from_hex("0A"), sm::from_hex("0a"));
  EXPECT_FALSE(sm::from_hex("0g"));
  EXPECT_FALSE(sm::from_hex("abc"));
  EXPECT_EQ(sm::from_hex(""), Bytes{});
}

// ---- Smart filters ----

SmartFilter filter(std::string command, json::Value params, float opacity = 1.0f, BlendMode blend = BlendMode::Normal) {
  // The blend mode and the opacity swap places between the parameters and the aggregate, because
  // tests set the opacity more often. The last value makes the filter visible; a hidden one has to
  // be made by other means.
  return SmartFilter{std::move(command), std::move(params), blend, opacity, true};
}

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

// Each filter goes to a descriptor item, to bytes, back to an item and back to a filter, and must
// equal the one it started as. Since the whole SmartFilter is compared, a parameter that the
// writer drops or the reader adds fails the test just as a changed number does.
TEST(PsdSmartFilters, FourteenKindsRoundTrip) {
  const std::vector<SmartFilter> filters = {
      filter("filter.blur.gaussianBlur", obj({{"radius", json::Value(4.5)}}), 0.5f),
      filter("filter.blur.boxBlur", obj({{"radius", json::Value(3.0)}})),
      filter("filter.blur.motionBlur", obj({{"angle", json::Value(45)}, {"distance", json::Value(12.0)}}), 1.0f, BlendMode::Screen),
      filter("filter.sharpen.unsharpMask", obj({{"amount", json::Value(80.0)}, {"radius", json::Value(2.0)}, {"threshold", json::Value(3)}})),
      filter("filter.noise.addNoise", obj({{"distribution", json::Value("gaussian")}, {"amount", json::Value(10.0)},
                                          {"monochromatic", json::Value(true)}, {"seed", json::Value(7)}})),
      filter("filter.noise.median", obj({{"radius", json::Value(2.0)}})),
      filter("filter.other.highPass", obj({{"radius", json::Value(8.0)}})),
      filter("filter.other.maximum", obj({{"radius", json::Value(1.0)}})),
      filter("filter.other.minimum", obj({{"radius", json::Value(2.0)}})),
      filter("filter.pixelate.mosaic", obj({{"cellSize", json::Value(6.0)}})),
      filter("filter.stylize.emboss", obj({{"angle", json::Value(135)}, {"height", json::Value(3)}, {"amount", json::Value(100)}})),
      filter("image.adjustments.levels", obj({{"inBlack", json::Value(10)}, {"inWhite", json::Value(240)}, {"gamma", json::Value(1.2)},
                                              {"red", obj({{"inBlack", json::Value(5)}, {"inWhite", json::Value(255)}, {"gamma", json::Value(1.0)}})}})),
      filter("image.adjustments.curves", obj({{"points", json::Value(json::Array{json::Value(json::Array{json::Value(0.0), json::Value(0.0)}),
                                                                                 json::Value(json::Array{json::Value(255.0), json::Value(200.0)})})}})),
      filter("image.adjustments.shadowsHighlights", obj({})),
  };
  for (const SmartFilter& f : filters) {
    SCOPED_TRACE(f.command);
    const auto item = sm::item_for_filter(f);
    ASSERT_TRUE(item) << item.error();
    // Through bytes, as a file carries it.
    const auto reread = Descriptor::from_bytes(item->to_bytes());
    // Checked apart from the comparison so that a descriptor that fails to parse is told from one
    // that parses but maps to another filter.
    ASSERT_TRUE(reread);
    EXPECT_EQ(sm::filter_from_item(*reread), f);
  }
  // Some values are pinned as written, because a writer and a reader that were wrong in the same
  // way would still pass the round trip. The opacity of 0.5 is stored as a percentage, hence 50.
  const auto gauss = *sm::item_for_filter(filters[0]);
  EXPECT_EQ(gauss.get("Nm  ")->text(), "Gaussian Blur...");
  EXPECT_EQ(gauss.get("filterID")->as<Value::Integer>()->v, 1198747202);
  EXPECT_EQ(gauss.get("blendOptions")->object()->get("Opct")->as<Value::UnitFloat>()->v, 50.0);
  // A filter at its default settings is written with "hasoptions" false and no "Fltr" object. The
  // reader must then recognise it from the rest of the item and return empty parameters, as the
  // loop above has already shown.
  const auto sh = *sm::item_for_filter(filters.back());
  EXPECT_FALSE(sh.get("hasoptions")->as<Value::Boolean>()->v);
  EXPECT_EQ(sh.get("Fltr"), nullptr);
}

// item_for_filter returns an error text instead of an item when a filter cannot be expressed, and
// that text ends up in the warning shown for the layer. The wording is therefore part of what is
// tested.
TEST(PsdSmartFilters, RefusalsInOrder) {
  struct Case {
    SmartFilter f;
    std::string why;
  };
  // The three unsupported-filter cases separate two errors: "0g" has a character that is not hex
  // and "abc" an odd number of digits, so no bytes come out, while "00" does give a byte but not a
  // readable descriptor. The message for that one goes on with details after the bracket, which is
  // why the loop compares beginnings.
  const std::vector<Case> cases = {
      {filter("filter.distort.twirl", obj({})), "this filter has no PSD equivalent"},
      {filter("filter.other.maximum", obj({{"preserve", json::Value("roundness")}})), "\u201cpreserve roundness\u201d has no PSD equivalent"},
      {filter("image.adjustments.shadowsHighlights", obj({{"amount", json::Value(35)}})), "only default Shadows/Highlights settings are written to PSD"},
      {filter("psd.unsupportedFilter", obj({{"psd", json::Value("0g")}})), "its filter data is missing"},
      {filter("psd.unsupportedFilter", obj({{"psd", json::Value("abc")}})), "its filter data is missing"},
      {filter("psd.unsupportedFilter", obj({{"psd", json::Value("00")}})), "its filter data is unreadable ("},
      {filter("image.adjustments.levels", json::Value(3)), "parameters are not an object"},
      {filter("image.adjustments.levels", obj({{"brightness", json::Value(1)}})), "setting `brightness` has no PSD equivalent"},
      {filter("image.adjustments.curves", obj({{"points", json::Value(json::Array{json::Value(json::Array{json::Value(0)})})}})),
       "a curve point is not [input, output]"},
      {filter("filter.cameraRaw", json::Value(1)), "Riveza Voz parameters must be an object"},
  };
  for (const Case& c : cases) {
    const auto item = sm::item_for_filter(c.f);
    ASSERT_FALSE(item) << c.f.command;
    EXPECT_TRUE(item.error().starts_with(c.why)) << item.error();
  }
  // "layer" and "__" keys are ignored.
  EXPECT_TRUE(sm::item_for_filter(filter("image.adjustments.shadowsHighlights", obj({{"layer", json::Value(4)}, {"__note", json::Value("x")}}))));
  // With both keys passed over, the result is an empty list and not an error. Other names are
  // still refused, as the "brightness" case above shows.
  const auto levels = sm::adjustments(obj({{"layer", json::Value(4)}, {"__note", json::Value("x")}}), false);
  ASSERT_TRUE(levels);
  EXPECT_TRUE(levels->as<Value::List>()->values.empty());
  // Squareness is written with the radius alone and reads back without "preserve".
  const auto square = sm::item_for_filter(filter("filter.other.maximum", obj({{"preserve", json::Value("squareness")}, {"radius", json::Value(2.0)}})));
  // Squareness is accepted where roundness was refused, so the check looks at the value of
  // "preserve" and not merely at its presence.
  ASSERT_TRUE(square);
  EXPECT_EQ(sm::filter_from_item(*square).params, obj({{"radius", json::Value(2.0)}}));
}

TEST(PsdSmartFilters, UnknownItemsTravelAsHexAndStack) {
  Descriptor unknown = Descriptor::create("filterFX")
                           .with("Nm  ", Value::text_nul("Twi&rl..."))
                           .with("blendOptions", sm::blend_options(BlendMode::Multiply, 0.25f))
                           .with("enab", Value::boolean(false))
                           .with("Fltr", Value::obj(Descriptor::create("Twrl").with("Angl", Value::integer(50))))
                           .with("filterID", Value::integer(1417114220));
  // An unknown item is still usable as a filter: its blend mode, opacity and visibility are lifted
  // into the ordinary fields, where they can be edited, and the rest is carried as hex in the
  // "psd" parameter. The display name loses its ampersand, so "Twi&rl..." becomes "Twirl...".
  const SmartFilter read = sm::filter_from_item(unknown);
  EXPECT_EQ(read.command, "psd.unsupportedFilter");
  EXPECT_EQ(read.blend, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(read.opacity, 0.25f);
  EXPECT_FALSE(read.visible);
  EXPECT_EQ(read.params.find("name")->if_string() ? *read.params.find("name")->if_string() : "", "Twirl...");
  const std::string hex = *read.params.find("psd")->if_string();
  // The hex holds the item with normal blending, full opacity and enabled, whatever the file said.
  // The true values then live in one place, the filter's own fields, and an edit there cannot
  // disagree with a second copy in the hex.
  EXPECT_EQ(hex, sm::to_hex([&] {
              Descriptor neutral = unknown;
              sm::set(neutral, "blendOptions", sm::blend_options(BlendMode::Normal, 1.0f));
              sm::set(neutral, "enab", Value::boolean(true));
              Bytes b;
              neutral.write(b);
              return b;
            }()));
  // Writing puts the filter's blend mode, opacity and visibility back over the neutral ones.
  // Equality with the original item shows that the split loses nothing, including the "Twrl"
  // settings that the program does not understand.
  const auto back = sm::item_for_filter(read);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, unknown);

  // A stack whose second of three filters is refused: two items, one warning.
  sm::FilterStack stack{{filter("filter.blur.gaussianBlur", obj({})), filter("filter.distort.twirl", obj({})), filter("filter.noise.median", obj({}))},
                        true, true, false};
  // The flags of the stack are, in order, filters enabled, mask enabled and mask linked. The
  // refused filter stands in the middle so that the test shows the ones after it are still
  // written.
  std::vector<std::string> warnings;
  const Descriptor fx = sm::filter_fx(stack, "Smart", warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "layer \"Smart\": smart filter filter.distort.twirl was not written to PSD: this filter has no PSD equivalent");
  EXPECT_EQ(fx.get("filterFXList")->as<Value::List>()->values.size(), 2u);
  // Two filters come back and not three: a refused filter leaves no placeholder in the file, so
  // the warning is the trace of it.
  const sm::FilterStack reread = sm::filter_stack(fx);
  EXPECT_EQ(reread.filters.size(), 2u);
  EXPECT_TRUE(reread.mask_enabled);
  EXPECT_FALSE(reread.mask_linked);
  // A descriptor with no entries gives the defaults: no filters, filters and mask enabled, mask
  // not linked.
  const sm::FilterStack empty = sm::filter_stack(Descriptor::create("filterFXStyle"));
  EXPECT_TRUE(empty.filters.empty() && empty.filters_enabled && empty.mask_enabled && !empty.mask_linked);
}

// ---- Filter masks ----

TEST(PsdSmartMasks, ItemsAndDecoding) {
  const PixelFormat cmyk{ColorMode::Cmyk, SampleType::U8, true};
  Surface placed(cmyk);
  // A CMYK pixel with alpha has five samples, so the ten values are two pixels. The first is
  // opaque with a cyan of 0.25; the second has ink values but an alpha of 0, to show what is
  // written under full transparency.
  placed.write_region(Rect{0, 0, 2, 1}, std::vector<float>{0.25f, 0, 0, 0, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f});
  const auto item = sm::feid_item("inst", placed, nullptr, Rect{0, 0, 4, 4}, cmyk);
  // There are two things to test: that the call succeeded and that it produced an item, since
  // empty pixels are a success without one. The double dereference below follows from that.
  ASSERT_TRUE(item && *item);
  const psd::FilterEffectsItem& it = **item;
  EXPECT_EQ(it.depth, 8u);
  EXPECT_EQ(it.channel_count, 24u);
  // The planes are addressed by fixed slots and not packed: the four inks take slots 0 to 3,
  // transparency takes slot 25 and the slots between stay empty, even though the channel count is
  // 24.
  ASSERT_EQ(it.planes.size(), 26u);
  for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE(it.planes[c]) << c;
  EXPECT_FALSE(it.planes[4]);
  ASSERT_TRUE(it.planes[25]);
  const auto cyan = it.planes[0]->decode(4, 4, 8);
  ASSERT_TRUE(cyan);
  // A cyan of 0.25 is 63.75 of 255, which rounds to 64. The plane stores the inverse, 255 - 64 =
  // 191.
  EXPECT_EQ((*cyan)[0], 255 - 64);  // inverted
  EXPECT_EQ((*cyan)[1], 255);       // transparent: the cyan of white, inverted
  const auto alpha = it.planes[25]->decode(4, 4, 8);
  EXPECT_EQ((*alpha)[0], 255);  // transparency is never inverted
  EXPECT_EQ((*alpha)[1], 0);
  EXPECT_EQ(it.planes[0]->compression, 1);
  // Without a mask: white over the bounds, which decodes as no mask.
  const auto none = sm::mask_from_item(it, SampleType::U8, {});
  // The outer test is for a decoding error, the inner one for a mask. A mask that is white all
  // over changes nothing, so it is reported as absent and a file saved without a mask does not
  // gain one when opened.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Empty placed pixels give no item.
  EXPECT_FALSE(*sm::feid_item("x", Surface(cmyk), nullptr, Rect{0, 0, 4, 4}, cmyk));

  // A mask round trip with its flags.
  const float white = 1.0f;
  // The surface is white wherever nothing is stored, and one black pixel is written. Rect holds
  // edges and not a size, so 1, 1, 2, 2 is that single pixel, and the content bounds after the
  // round trip must shrink back to it.
  Surface mask = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, std::span(&white, 1));
  mask.write_region(Rect{1, 1, 2, 2}, std::vector<float>{0.0f});
  const auto with_mask = sm::feid_item("m", placed, &mask, Rect{0, 0, 4, 4}, cmyk);
  // The enabled and linked flags are not taken from the item: they come from the filter stack
  // passed in, here set to the opposite of the defaults so that a reader ignoring them would be
  // noticed.
  const auto decoded = sm::mask_from_item(**with_mask, SampleType::U8, sm::FilterStack{{}, true, false, true});
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_FALSE((*decoded)->enabled);
  EXPECT_TRUE((*decoded)->linked);
  EXPECT_EQ((*decoded)->surface.content_bounds(), (Rect{1, 1, 2, 2}));
  // 16-bit in an 8-bit document; a rectangle over 300000 pixels.
  EXPECT_EQ(sm::mask_from_item(**with_mask, SampleType::U16, {}).error(), "the smart filter mask is 8-bit in a U16 document");
  // Only the rectangle in the copy is changed, so its data no longer fits it. A side of 300001 is
  // one over the limit, and the reader must refuse with its general error.
  psd::FilterEffectsItem wide = **with_mask;
  wide.mask->first = psd::Rect{0, 0, 1, 300001};
  EXPECT_EQ(sm::mask_from_item(wide, SampleType::U8, {}).error(), "the smart filter mask could not be decoded");
  // Grey documents write slot 0 and slot 25.
  const PixelFormat grey{ColorMode::Grayscale, SampleType::U16, true};
  Surface g(grey);
  g.write_region(Rect{0, 0, 1, 1}, std::vector<float>{0.5f, 1.0f});
  // The bounds passed in are empty, yet the mask's rectangle comes out as 0, 0, 1, 1, the extent
  // of the one placed pixel. Grey has one colour channel, so slot 1 stays empty while transparency
  // keeps its fixed slot 25.
  const auto gi = sm::feid_item("g", g, nullptr, Rect{}, grey);
  EXPECT_TRUE((*gi)->planes[0] && !(*gi)->planes[1] && (*gi)->planes[25]);
  EXPECT_EQ((*gi)->mask->first, (psd::Rect{0, 0, 1, 1}));
}

// ---- Export ----

Bytes tiny_psd(std::uint32_t w, std::uint32_t h) {
  // Contents small enough to embed and compare whole: a flat image with no layer section and three
  // planes filled with 200. The size is the caller's, so the corners expected after placement can
  // be worked out by hand.
  psd_fixture::File f;
  f.width = w, f.height = h;
  f.layer_section = false;
  f.merged = Bytes(std::size_t{w} * h * 3, 200);
  return psd_fixture::write(f);
}

// The contents id is the caller's choice, so a test can make two layers share contents. The cache
// is a fixed 2 by 2 opaque white square (16 values, four pixels of four samples) that is not
// rendered from the source, so it says nothing about the placement.
Layer smart_layer(std::string name, SmartContentsId id, SmartSource source, Affine t) {
  SmartObject s;
  s.contents_id = id;
  s.source = std::move(source);
  s.transform = t;
  Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  cache.write_region(Rect{0, 0, 2, 2}, std::vector<float>(16, 1.0f));
  s.cache = std::move(cache);
  return Layer::create(std::move(name), LayerContent(std::move(s)));
}

// The warnings are returned with the bytes because the tests differ in what they allow: some want
// none, some look for a word and some compare the text.
std::pair<Bytes, std::vector<std::string>> save_psd(const Document& doc, io::ExportOptions options = {}) {
  auto out = io::export_(doc, "x.psd", options);
  EXPECT_TRUE(out) << (out ? "" : out.error().message());
  return {out->bytes, out->warnings};
}

// The result points into the layer's own list, so it holds only while that layer lives and its
// blocks are unchanged. The array type makes the compiler insist on a key of exactly four
// characters plus the terminator.
const PsdBlock* block_of(const Layer& l, const char (&key)[5]) {
  for (const PsdBlock& b : l.psd_blocks)
    if (b.key == psd::code(key)) return &b;
  return nullptr;
}

TEST(PsdSmartExport, EmbeddedContentsOnceAndUntouchedBytesBack) {
  Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  // Both layers use this one id. Sharing is decided by it, so the exporter must write one
  // linked-file record for the two placements.
  const SmartContentsId id{take_next_id()};
  const SmartSource source(SmartEmbedded{"tiny.psd", make_shared_bytes(tiny_psd(8, 4))});
  doc.layers.push_back(smart_layer("one", id, source, Affine{{2, 0, 0, 2, 3, 4}}));
  doc.layers.push_back(smart_layer("two", id, source, Affine{{1, 0, 0, 1, 10, 10}}));
  const auto [first, warnings] = save_psd(doc);
  for (const std::string& w : warnings) EXPECT_EQ(w.find("smart"), std::string::npos) << w;
  auto parsed = psd::PsdFile::from_bytes(first);
  ASSERT_TRUE(parsed);
  // Records are counted, not blocks, since one block can hold several and two copies of the
  // contents could hide in a single "lnk2".
  std::size_t records = 0;
  for (const psd::TaggedBlock& b : parsed->global_blocks)
    if (b.key == psd::code("lnk2")) records += linked::block_uuids(b.data).size();
  EXPECT_EQ(records, 1u);

  // Reopened: live smart objects sharing one contents id, the source a kept record.
  auto reopened = io::import("x.psd", first, {});
  ASSERT_TRUE(reopened);
  const Document& back = reopened->document;
  ASSERT_EQ(back.layers.size(), 2u);
  const SmartObject* a = back.layers[0].content.get_if<LayerContent::Smart>();
  const SmartObject* b = back.layers[1].content.get_if<LayerContent::Smart>();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->contents_id, b->contents_id);
  EXPECT_EQ(a->transform, (Affine{{2, 0, 0, 2, 3, 4}}));
  // After an import the source is a link whose path is the id of a record and not the name of a
  // file. The bytes stay in the document's metadata and are looked up there.
  const auto& path = std::get<SmartLinked>(a->source.value).path;
  const auto kept = linked::find_linked_file(back.metadata, path);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data, tiny_psd(8, 4));
  // Two ids play different parts: source_id names the shared contents, so it is the same for both
  // layers, while placed_id names one placement and must differ.
  const auto pa = sm::parse_sold(*a->psd_raw), pb = sm::parse_sold(*b->psd_raw);
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(pa->source_id, pb->source_id);
  EXPECT_NE(pa->placed_id, pb->placed_id);
  for (const std::string& w : reopened->warnings) EXPECT_EQ(w.find("smart"), std::string::npos) << w;

  // Saved again untouched: the same placement bytes, "PlLd" kept.
  const auto [second, again] = save_psd(back);
  auto twice = io::import("y.psd", second, {});
  ASSERT_TRUE(twice);
  EXPECT_EQ(*block_of(twice->document.layers[0], "SoLd")->data, *block_of(back.layers[0], "SoLd")->data);
  EXPECT_EQ(*block_of(twice->document.layers[0], "PlLd")->data, *block_of(back.layers[0], "PlLd")->data);

  // Moved: rebuilt, both ids kept.
  Document moved = back;
  // Moving the layer from x = 3 to x = 5 makes the kept bytes out of date, so the placement has to
  // be rebuilt. The checks below want different bytes with the same two ids: other placements
  // still refer to the contents by source_id.
  moved.layers[0].content.get_if<LayerContent::Smart>()->transform = Affine{{2, 0, 0, 2, 5, 4}};
  const auto [third, w3] = save_psd(moved);
  auto after = io::import("z.psd", third, {});
  const auto pm = sm::parse_sold(*after->document.layers[0].content.get_if<LayerContent::Smart>()->psd_raw);
  ASSERT_TRUE(pm);
  EXPECT_NE(*block_of(after->document.layers[0], "SoLd")->data, *block_of(back.layers[0], "SoLd")->data);
  EXPECT_EQ(pm->source_id, pa->source_id);
  EXPECT_EQ(pm->placed_id, pa->placed_id);
  EXPECT_EQ(pm->transform, (Affine{{2, 0, 0, 2, 5, 4}}));

  // Rasterized: no placement blocks written.
  Document flat = back;
  // The layer still carries the placement blocks it was read with; only its content has become
  // plain pixels. The exporter must leave those blocks out, or the layer would open as a smart
  // object again.
  flat.layers[0].content = LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  const auto [fourth, w4] = save_psd(flat);
  auto plain = psd::PsdFile::from_bytes(fourth);
  for (const psd::TaggedBlock& blk : plain->layer_info->records[0].blocks)
    EXPECT_TRUE(blk.key != psd::code("SoLd") && blk.key != psd::code("PlLd") && blk.key != psd::code("SoLE"));
}

TEST(PsdSmartExport, PsdToolsReadsThePlacedLayers) {
  Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(smart_layer("placed", SmartContentsId{take_next_id()},
                                   SmartSource(SmartEmbedded{"tiny.psd", make_shared_bytes(tiny_psd(8, 4))}), Affine{{2, 0, 0, 2, 3, 4}}));
  const auto [bytes, warnings] = save_psd(doc);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("brevanto_smart_" + std::to_string(::getpid()) + ".psd");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string script =
      "import sys\nfrom psd_tools import PSDImage\nfrom psd_tools.constants import Tag\np = PSDImage.open(sys.argv[1])\nl = p[0]\n"
      "so = l.smart_object\nd = l.tagged_blocks.get_data(Tag.SMART_OBJECT_LAYER_DATA1).data\n"
      "print(l.kind, so.kind, so.unique_id, len(so.data), so.filename, [float(v) for v in d[b'Trnf']])\n";
  const auto run = run_tool({"/usr/bin/python3", "-c", script, file.string()}, testing::ToolSetup{.errors = ToolErrors::WithOutput});
  // The file is removed only after a good run. When the script fails it stays on disk, and its
  // path is part of the failure message below.
  if (run.status == 0) std::filesystem::remove(file);
  if (run.status != 0 && run.out.find("No module named") != std::string::npos) BREVANTO_TOOL_MISSING() << "psd-tools is not installed";
  ASSERT_EQ(run.status, 0) << run.out << " " << file;
  auto reopened = io::import("x.psd", bytes, {});
  // The id is taken from our own reading of the same bytes, so the line compares two independent
  // readers. The corners are worked out by hand: 8 by 4 contents scaled by 2 and moved to (3, 4)
  // run from 3 to 3 + 16 = 19 across and from 4 to 4 + 8 = 12 down.
  const auto placed = sm::parse_sold(*reopened->document.layers[0].content.get_if<LayerContent::Smart>()->psd_raw);
  EXPECT_EQ(run.out, "smartobject data " + placed->source_id + " " + std::to_string(tiny_psd(8, 4).size()) +
                         " tiny.psd [3.0, 4.0, 19.0, 4.0, 19.0, 12.0, 3.0, 12.0]\n");
}

TEST(PsdSmartExport, UnreadableContentsAreWrittenAsPixels) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("brevanto_links_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "pipe").string();
  // Opening a pipe for reading normally waits for a writer, and none ever comes here. The exporter
  // has to turn it down without blocking, or the test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = (dir / "sparse").string();
  // The stream in the condition is there to create the empty file, because resize_file needs one
  // that exists; both branches name the same path. The file then grows to 2 << 30 = 2147483648
  // bytes, which takes almost no disk space where sparse files are supported.
  std::filesystem::resize_file(std::ofstream(sparse) ? sparse : sparse, std::uint64_t{2} << 30);
  const std::string good = (dir / "good.psd").string();
  const Bytes contents = tiny_psd(3, 3);
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  struct Case {
    std::string path;
    std::string warning;
  };
  // The first four paths fail in different ways: nothing there, a pipe, a device that never ends
  // and a file that is too large. The expected texts stop at the colon because the reason after it
  // depends on the system. The last path can be read and shows that a link becomes embedded
  // contents.
  const std::vector<Case> cases = {
      {(dir / "missing").string(), "layer \"L\": smart object written as pixels (the linked file " + (dir / "missing").string() + " can't be read: "},
      {fifo, "layer \"L\": smart object written as pixels (the linked file " + fifo + " can't be read: "},
      {"/dev/zero", "layer \"L\": smart object written as pixels (the linked file /dev/zero can't be read: "},
      {sparse, "layer \"L\": smart object written as pixels (the linked file " + sparse + " can't be read: "},
      {good, "the linked smart object good.psd was embedded (PSD export keeps no external links)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Document doc = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(smart_layer("L", SmartContentsId{take_next_id()}, SmartSource(SmartLinked{c.path}), Affine{}));
    const auto [bytes, warnings] = save_psd(doc);
    ASSERT_FALSE(warnings.empty());
    EXPECT_TRUE(warnings[0].starts_with(c.warning)) << warnings[0];
    auto file = psd::PsdFile::from_bytes(bytes);
    // A placement block is expected for the readable file alone. The others must have become
    // ordinary pixel layers, since a placement without its contents would point at a record that
    // the file does not have.
    const bool placed = std::ranges::any_of(file->layer_info->records[0].blocks, [](const psd::TaggedBlock& b) { return b.key == psd::code("SoLd"); });
    EXPECT_EQ(placed, c.path == good);
  }
  std::filesystem::remove_all(dir);
  // Geometry and sizes.
  EXPECT_EQ(io::psd_export::source_geometry("a.psd", Bytes(21, '8')).error().empty(), false);
  // The signature is right but 21 bytes are less than the 26-byte PSD header, so the size cannot
  // be read and the error says so, rather than calling the data foreign.
  Bytes short_psd = bytes_of("8BPS");
  short_psd.resize(21);
  EXPECT_EQ(io::psd_export::source_geometry("a.psd", short_psd).error(), "truncated PSD header");
  // With no source and no pixels the size falls back to 1 by 1 and not 0 by 0, so later divisions
  // by it stay defined.
  SmartObject bare;
  EXPECT_EQ(io::psd_export::size_from_layer(bare), (std::pair{1.0, 1.0}));
}

TEST(PsdSmartExport, NativeContentsNestEightDeep) {
  // A chain of native documents, each holding the next as an embedded smart object.
  const auto nest = [](int levels) {
    // Starts with an empty document and wraps it once per turn, saving the current one and
    // embedding it in a new one. The argument is thus the number of smart objects met on the way
    // from the outermost document to the empty one.
    Document inner = Document::create("n", 4, 4, ColorMode::Rgb, SampleType::U8);
    for (int i = 0; i < levels; ++i) {
      auto saved = save_to_bytes(inner, SaveOptions{});
      EXPECT_TRUE(saved);
      Document outer = Document::create("n", 4, 4, ColorMode::Rgb, SampleType::U8);
      outer.layers.push_back(smart_layer("level", SmartContentsId{take_next_id()},
                                         SmartSource(SmartEmbedded{"n", make_shared_bytes(std::move(*saved))}), Affine{}));
      inner = std::move(outer);
    }
    return inner;
  };
  // Eight levels is the last depth accepted and nine the first refused, so the two saves together
  // pin the limit from both sides.
  const auto [eight, w8] = save_psd(nest(8));
  for (const std::string& w : w8) EXPECT_EQ(w.find("nest more than"), std::string::npos) << w;
  const auto [nine, w9] = save_psd(nest(9));
  // The refusal arises deep inside the nested exports but must reach the warnings of the outermost
  // save. The layers around it add their own text in front, so only the end of the warning is
  // compared.
  const bool refused = std::ranges::any_of(w9, [](const std::string& w) { return w.ends_with("smart object written as pixels (smart objects nest more than 8 deep)"); });
  EXPECT_TRUE(refused);
  auto reopened = io::import("x.psd", eight, {});
  ASSERT_TRUE(reopened);
  const SmartObject* s = reopened->document.layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_TRUE(s);
  const auto kept = linked::find_linked_file(reopened->document.metadata, std::get<SmartLinked>(s->source.value).path);
  ASSERT_TRUE(kept);
  // Native contents cannot be placed in a PSD as they are, so they are converted to a PSB: the
  // name gains that extension and the data starts as a version 2 file.
  EXPECT_EQ(kept->name, "n.psb");
  EXPECT_EQ(linked::file_type_of(kept->data), "8BPB");
}

}  // namespace psd_smart_test
}  // namespace brevanto

namespace brevanto {
namespace psd_smart_test {

// ---- ag-psd ----

bool have_ag_psd() {
  // Two things are needed to run the oracle: a Node program known at build time and the ag-psd
  // package in the modules folder. Checking first lets a test report a missing tool instead of a
  // failed run.
  return std::string_view(BREVANTO_NODE) != "" && std::filesystem::exists(std::string(BREVANTO_NODE_MODULES) + "/ag-psd/package.json");
}

// Runs the oracle script with a mode followed by its file paths. No value means that the run
// failed or printed something other than JSON, and the failure has then been recorded here
// already.
std::optional<json::Value> ag_psd(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BREVANTO_NODE, std::string(BREVANTO_IO_TEST_DATA) + "/psd_smart_oracle.js", BREVANTO_NODE_MODULES};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = run_tool(argv);
  EXPECT_EQ(run.status, 0) << run.out;
  if (run.status != 0) return std::nullopt;
  // A mode that writes a file prints nothing. That counts as success and gives a JSON null, which
  // still tests true as an optional.
  if (run.out.empty()) return json::Value();
  auto v = json::parse(run.out);
  EXPECT_TRUE(v.has_value()) << run.out;
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Removes the folder even when an ASSERT leaves the test early. The name depends on the process
// alone, so two of these alive at once in one process would share a folder, and the first to go
// would delete it for both.
struct TempFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("brevanto_agpsd_" + std::to_string(::getpid()));
  TempFolder() { std::filesystem::create_directories(path); }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// The stream is a temporary, so it is flushed and closed by the end of the statement. Another
// program started right after can rely on finding the whole file.
void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Reading a number that is missing records a failure and returns NaN in place of crashing on a
// null pointer. NaN also fails the comparison made by the caller, so a short list cannot pass
// unnoticed.
double number_at(const json::Value* v, std::size_t i) {
  const json::Array* a = v ? v->if_array() : nullptr;
  if (a == nullptr || i >= a->size() || !(*a)[i].if_number()) {
    ADD_FAILURE() << "no number " << i << " in " << (v ? json::write_compact(*v) : "nothing");
    return std::nan("");
  }
  return (*a)[i].if_number()->as_f64();
}

TEST(PsdSmartOracle, AgPsdReadsOurPlacedLayersAndLinkedFiles) {
  if (!have_ag_psd()) BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  Document doc = Document::create("d", 64, 48, ColorMode::Rgb, SampleType::U8);
  const Bytes contents = tiny_psd(16, 8);
  Layer warped = smart_layer("warped", SmartContentsId{take_next_id()}, SmartSource(SmartEmbedded{"c.psd", make_shared_bytes(contents)}),
                             Affine{{2, 0, 0, 2, 5, 6}});
  // A reference into the layer, used to finish the smart object in place. It has to be done with
  // before the layer is moved into the document below.
  SmartObject& w = *warped.content.get_if<LayerContent::Smart>();
  Warp arc;
  arc.style = WarpStyle::Arc;
  arc.bend = 40;
  // The bounds equal the size of the contents, 16 by 8, so the arc covers the whole image.
  arc.bounds = {0, 0, 16, 8};
  w.warp = arc;
  w.smart_filters.push_back(filter("filter.blur.gaussianBlur", obj({{"radius", json::Value(3.0)}}), 0.5f));
  doc.layers.push_back(std::move(warped));
  Layer projective = smart_layer("perspective", SmartContentsId{take_next_id()},
                                 SmartSource(SmartEmbedded{"d.psd", make_shared_bytes(tiny_psd(10, 10))}), Affine{});
  // Maps the 10 by 10 contents onto a quad that is not a parallelogram: for that the third corner
  // would have to be at x = 50 + 8 - 10 = 48, and it is at 54. An affine transform alone could not
  // express it.
  projective.content.get_if<LayerContent::Smart>()->perspective =
      Homography::rect_to_quad(0, 0, 10, 10, Quad{{{10, 10}, {50, 14}, {54, 40}, {8, 36}}});
  doc.layers.push_back(std::move(projective));
  const auto [bytes, warnings] = save_psd(doc);
  TempFolder dir;
  write_file(dir.path / "ours.psd", bytes);
  const auto theirs = ag_psd({"layers", (dir.path / "ours.psd").string()});
  ASSERT_TRUE(theirs);
  auto reopened = io::import("ours.psd", bytes, {});
  ASSERT_TRUE(reopened);
  const json::Array& layers = *theirs->find("layers")->if_array();
  ASSERT_EQ(layers.size(), 2u) << json::write_compact(*theirs);
  SCOPED_TRACE(json::write_compact(*theirs));
  std::vector<std::string> ids;
  // The ids are made during the save, so they are read back with our own parser and compared with
  // what ag-psd found. The source ids are kept for the linked-file check further down.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto placed = sm::parse_sold(*reopened->document.layers[i].content.get_if<LayerContent::Smart>()->psd_raw);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*layers[i].find("id")->if_string(), placed->source_id);
    EXPECT_EQ(*layers[i].find("placed")->if_string(), placed->placed_id);
    ids.push_back(placed->source_id);
  }
  // The contents are 16 by 8, scaled by 2 and moved to (5, 6), so the far corner lies at 5 + 32 =
  // 37 and 6 + 16 = 22.
  const std::vector<double> want0 = {5, 6, 37, 6, 37, 22, 5, 22};
  for (std::size_t k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(number_at(layers[0].find("transform"), k), want0[k]);
  const std::vector<double> want1 = {10, 10, 50, 14, 54, 40, 8, 36};
  // ag-psd reports "nonAffineTransform" only where it differs from "Trnf"; both hold the
  // perspective's corners.
  for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(number_at(layers[1].find("transform"), k), want1[k], 1e-9);
  EXPECT_TRUE(layers[1].find("nonAffineTransform")->is_null());
  EXPECT_EQ(*layers[0].find("warp")->find("style")->if_string(), "arc");
  EXPECT_EQ(layers[0].find("warp")->find("value")->if_number()->as_f64(), 40);
  const json::Array& filters = *layers[0].find("filters")->if_array();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(*filters[0].find("type")->if_string(), "gaussian blur");
  EXPECT_EQ(filters[0].find("radius")->if_number()->as_f64(), 3.0);
  EXPECT_EQ(filters[0].find("opacity")->if_number()->as_f64(), 0.5);
  // The records are expected in the order of the layers that use them. The size of the first
  // equals that of the embedded bytes, so the contents went in without conversion.
  const json::Array& files = *theirs->find("linkedFiles")->if_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(*files[0].find("id")->if_string(), ids[0]);
  EXPECT_EQ(files[0].find("size")->if_number()->as_f64(), double(contents.size()));
  EXPECT_EQ(*files[1].find("id")->if_string(), ids[1]);
  EXPECT_EQ(theirs->find("masks")->if_array()->size(), 1u);  // the filtered one's mask item
}

TEST(PsdSmartOracle, AgPsdFixturesOpenAsSmartObjects) {
  if (!have_ag_psd()) BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  TempFolder dir;
  // Makes the image that ag-psd is to embed. Producing it here means that its exact bytes are
  // known and can be compared with the record found in the other writer's file.
  Document dot = Document::create("dot", 16, 8, ColorMode::Rgb, SampleType::U8);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.write_region(Rect{0, 0, 16, 8}, std::vector<float>(16 * 8 * 4, 0.5f));
  dot.layers.push_back(Layer::create("px", LayerContent(std::move(s))));
  const auto png = io::export_(dot, "dot.png", {});
  ASSERT_TRUE(png);
  write_file(dir.path / "dot.png", png->bytes);
  ASSERT_TRUE(ag_psd({"fixture", (dir.path / "theirs.psd").string(), (dir.path / "dot.png").string()}));
  const Bytes theirs = testing::read_file_bytes<Bytes>(dir.path / "theirs.psd");
  auto opened = io::import("theirs.psd", theirs, {});
  ASSERT_TRUE(opened);
  // Files from another writer must open without a single warning; each one is reported as its own
  // failure so that the log shows its text.
  for (const std::string& w : opened->warnings) ADD_FAILURE() << w;
  ASSERT_EQ(opened->document.layers.size(), 2u);
  const SmartObject* smart = opened->document.layers[1].content.get_if<LayerContent::Smart>();
  ASSERT_NE(smart, nullptr);
  EXPECT_EQ(std::get<SmartLinked>(smart->source.value).path, "5f0c8d2e-1a2b-4c3d-9e8f-0123456789ab");
  // The placement is a scale of 2 with a turn of 30 degrees, so the matrix is about 1.732, 1, -1,
  // 1.732 before the offset of (18, 8). The sines and cosines passed through stored corner
  // positions, hence the tolerance.
  const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
  const Affine want{{2 * c, 2 * sn, -2 * sn, 2 * c, 18, 8}};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(smart->transform.m[k], want.m[k], 1e-9);
  ASSERT_TRUE(smart->warp);
  EXPECT_EQ(smart->warp->style, WarpStyle::Arc);
  EXPECT_EQ(smart->warp->bend, 30);
  ASSERT_EQ(smart->smart_filters.size(), 1u);
  EXPECT_EQ(smart->smart_filters[0].command, "filter.blur.gaussianBlur");
  EXPECT_EQ(smart->smart_filters[0].params, obj({{"radius", json::Value(2.0)}}));
  ASSERT_TRUE(smart->filter_mask);
  EXPECT_EQ(smart->filter_mask->surface.content_bounds(), (Rect{10, 5, 30, 35}));
  const auto kept = linked::find_linked_file(opened->document.metadata, "5f0c8d2e-1a2b-4c3d-9e8f-0123456789ab");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "dot.png");
  EXPECT_EQ(kept->data, png->bytes);
  // Saved by us, ag-psd reads the same placement and filter.
  const auto [ours, warnings] = save_psd(opened->document);
  write_file(dir.path / "ours.psd", ours);
  // Both files are read by the same outside reader and its two answers are compared whole. Fields
  // that this test does not name are covered too, and ids that changed in our save would show up
  // as a difference.
  const auto before = ag_psd({"layers", (dir.path / "theirs.psd").string()});
  const auto after = ag_psd({"layers", (dir.path / "ours.psd").string()});
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*after->find("layers"), *before->find("layers"));
  EXPECT_EQ(*after->find("linkedFiles"), *before->find("linkedFiles"));
}

}  // namespace psd_smart_test
}  // namespace brevanto

namespace brevanto {
namespace psd_smart_test {

// Collects the ids under every linked-file key, not just "lnk2", in file order. The order is part
// of the comparison below, where a copied record must follow the original.
std::vector<std::string> record_ids(const psd::PsdFile& f) {
  std::vector<std::string> out;
  for (const psd::TaggedBlock& b : f.global_blocks)
    if (linked::is_linked_key(b.key))
      for (std::string& id : linked::block_uuids(b.data)) out.push_back(std::move(id));
  return out;
}

TEST(PsdSmartExport, SoleStaysSoleAndEditedDuplicatesGetACopiedRecord) {
  Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(smart_layer("one", SmartContentsId{take_next_id()}, SmartSource(SmartEmbedded{"t.psd", make_shared_bytes(tiny_psd(8, 4))}),
                                   Affine{{1, 0, 0, 1, 2, 2}}));
  const auto [first, w1] = save_psd(doc);
  // The same file with its placement under "SoLE".
  auto file = psd::PsdFile::from_bytes(first);
  ASSERT_TRUE(file);
  // The exporter wrote this new placement under "SoLd", so the block is renamed in the parsed file
  // to get the other form. The data needs no change because the key is not part of it.
  for (psd::TaggedBlock& b : file->layer_info->records[0].blocks)
    if (b.key == psd::code("SoLd")) b.key = psd::code("SoLE");
  const auto sole = file->to_bytes();
  ASSERT_TRUE(sole);
  auto opened = io::import("s.psd", *sole, {});
  ASSERT_TRUE(opened);
  ASSERT_NE(opened->document.layers[0].content.get_if<LayerContent::Smart>(), nullptr);
  Document moved = opened->document;
  // The move forces the placement to be rebuilt. Without it the kept block would be copied with
  // its old key, and the test would not show that a newly written one keeps "SoLE".
  moved.layers[0].content.get_if<LayerContent::Smart>()->transform = Affine{{1, 0, 0, 1, 6, 2}};
  const auto [second, w2] = save_psd(moved);
  auto again = psd::PsdFile::from_bytes(second);
  const auto& blocks = again->layer_info->records[0].blocks;
  EXPECT_TRUE(std::ranges::any_of(blocks, [](const psd::TaggedBlock& b) { return b.key == psd::code("SoLE"); }));
  EXPECT_FALSE(std::ranges::any_of(blocks, [](const psd::TaggedBlock& b) { return b.key == psd::code("SoLd"); }));
  EXPECT_TRUE(std::ranges::any_of(blocks, [](const psd::TaggedBlock& b) { return b.key == psd::code("PlLd"); }));

  // A duplicate whose contents were edited (another contents id on the same record).
  auto reopened = io::import("x.psd", first, {});
  Document dup = reopened->document;
  Layer copy = dup.layers[0];
  // The duplicate needs a layer id of its own, and the id from the file is cleared so that it does
  // not claim to be the same PSD layer as the original.
  copy.id = LayerId::next();
  copy.psd_id.reset();
  // The copy still names the original's record as its source, but under another contents id.
  // Pointing both layers at one record would join them again on reopening, so the exporter has to
  // write a second record for it.
  copy.content.get_if<LayerContent::Smart>()->contents_id = SmartContentsId{take_next_id()};
  const SmartContentsId edited = copy.content.get_if<LayerContent::Smart>()->contents_id;
  dup.layers.push_back(std::move(copy));
  const auto [third, w3] = save_psd(dup);
  for (const std::string& w : w3) EXPECT_EQ(w.find("smart"), std::string::npos) << w;
  auto saved = psd::PsdFile::from_bytes(third);
  const std::string original = std::get<SmartLinked>(dup.layers[0].content.get_if<LayerContent::Smart>()->source.value).path;
  // Works out the expected record id by itself: the contents id as eight bytes, lowest first
  // (0x0102 would give 02 01 and six zeros), then the characters of the original record id, hashed
  // and cut to an id. Being derived and not random, it comes out the same for the same input.
  Bytes joined(8);
  for (int i = 0; i < 8; ++i) joined[std::size_t(i)] = static_cast<std::uint8_t>(edited.value >> (8 * i));
  joined.insert(joined.end(), original.begin(), original.end());
  const blake3::Digest digest = blake3::hash(joined);
  const std::string derived = sm::uuid_from(digest);
  EXPECT_EQ(record_ids(*saved), (std::vector<std::string>{original, derived}));
  auto back = io::import("y.psd", third, {});
  const auto placed = sm::parse_sold(*back->document.layers[1].content.get_if<LayerContent::Smart>()->psd_raw);
  EXPECT_EQ(placed->source_id, derived);
  const auto copied = linked::find_linked_file(back->document.metadata, derived);
  ASSERT_TRUE(copied);
  // The new record has its own id but the same contents, since in this test only the contents id
  // was changed and not the bytes behind it.
  EXPECT_EQ(copied->data, tiny_psd(8, 4));
}

TEST(PsdSmartMasks, FloatDocumentsUseZipWithPrediction) {
  const PixelFormat f32{ColorMode::Rgb, SampleType::F32, true};
  Surface placed(f32);
  placed.write_region(Rect{0, 0, 2, 2}, std::vector<float>(16, 0.75f));
  const auto item = sm::feid_item("f", placed, nullptr, Rect{0, 0, 2, 2}, f32);
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->depth, 32u);
  // RGB fills slots 0 to 2 and transparency slot 25, and all four must use compression 3, where
  // the 8-bit item in the earlier test used 1. The mask's plane follows the same choice.
  for (std::size_t c : {0, 1, 2, 25}) EXPECT_EQ((*item)->planes[c]->compression, 3) << c;
  EXPECT_EQ((*item)->mask->second.compression, 3);
}

}  // namespace psd_smart_test
}  // namespace brevanto

namespace brevanto {
namespace psd_smart_test {

// The nested PSB of a native smart object holds the contents' layer tree, as psd-tools and
// Krita read it.
TEST(PsdSmartOracle, NestedPsbKeepsTheLayerTree) {
  Document inner = Document::create("inner", 12, 10, ColorMode::Rgb, SampleType::U8);
  // Fills a 4 by 4 square with one value, alpha included, which makes 4 * 4 * 4 = 64 samples. The
  // shade differs from layer to layer, but the checks below look at names and order alone.
  const auto pixels = [](float v) {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    s.write_region(Rect{1, 1, 5, 5}, std::vector<float>(4 * 4 * 4, v));
    return LayerContent(std::move(s));
  };
  LayerContent::Group g;
  g.children.push_back(Layer::create("a", pixels(0.2f)));
  g.children.push_back(Layer::create("b", pixels(0.6f)));
  inner.layers.push_back(Layer::create("G", LayerContent(std::move(g))));
  inner.layers.push_back(Layer::create("c", pixels(0.9f)));
  // Saved in the program's own format, so the PSD export has to open these contents and write them
  // anew. It could have flattened them; the test wants the group and its children kept.
  auto native = save_to_bytes(inner, SaveOptions{});
  ASSERT_TRUE(native);
  Document outer = Document::create("outer", 20, 20, ColorMode::Rgb, SampleType::U8);
  outer.layers.push_back(smart_layer("nested", SmartContentsId{take_next_id()},
                                     SmartSource(SmartEmbedded{"inner.qvelt", make_shared_bytes(std::move(*native))}), Affine{}));
  const auto [bytes, warnings] = save_psd(outer);
  auto reopened = io::import("o.psd", bytes, {});
  ASSERT_TRUE(reopened);
  const SmartObject* s = reopened->document.layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_NE(s, nullptr);
  const auto kept = linked::find_linked_file(reopened->document.metadata, std::get<SmartLinked>(s->source.value).path);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "inner.psb");
  TempFolder dir;
  write_file(dir.path / "inner.psb", kept->data);
  // Prints the tree on one line, with a group's children in brackets, so that nesting and order
  // can be checked with a single comparison. The leading 2 in the expected text is the file
  // version, which marks a PSB.
  const std::string script =
      "import sys\nfrom psd_tools import PSDImage\n"
      "def tree(g):\n  return ','.join(l.name + ('[' + tree(l) + ']' if l.is_group() else '') for l in g)\n"
      "p = PSDImage.open(sys.argv[1])\nprint(p.version, p.width, p.height, tree(p))\n";
  const auto run = run_tool({"/usr/bin/python3", "-c", script, (dir.path / "inner.psb").string()},
                            testing::ToolSetup{.errors = ToolErrors::WithOutput});
  if (run.status != 0 && run.out.find("No module named") != std::string::npos) BREVANTO_TOOL_MISSING() << "psd-tools is not installed";
  EXPECT_EQ(run.out, "2 12 10 G[a,b],c\n");
  // Krita opens it with the same tree: its OpenRaster export, read back by our reader.
  const std::filesystem::path krita = "/usr/bin/krita", xvfb = "/usr/bin/xvfb-run";
  // This part runs where both programs are installed and is passed over without a message
  // elsewhere. Krita needs a display even to convert a file, and xvfb-run supplies a virtual one.
  if (std::filesystem::exists(krita) && std::filesystem::exists(xvfb)) {
    testing::ToolSetup setup;
    setup.errors = ToolErrors::Discarded;
    // The home and runtime folders point into the temporary folder, so the run neither depends on
    // the user's Krita settings nor leaves anything behind.
    setup.env = std::vector<std::string>{"HOME=" + dir.path.string(), "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + dir.path.string()};
    // In a fresh home Krita's first start copies its brush and pattern bundles into the
    // home and indexes every resource in them (about 10 CPU seconds, 87 MB), none of which
    // its PSD reader or OpenRaster writer uses. A resource folder marked with a version no
    // Krita has reached counts as set up already, so it starts with an empty one.
    std::filesystem::create_directories(dir.path / ".local/share/krita");
    std::ofstream(dir.path / ".local/share/krita/KRITA_RESOURCE_VERSION") << "99";
    const auto ora = dir.path / "krita.ora";
    // The "-a" lets xvfb-run look for a free display number, so tests running side by side do not
    // fight over one.
    const auto k = run_tool({xvfb.string(), "-a", krita.string(), "--export", "--export-filename", ora.string(),
                             (dir.path / "inner.psb").string()}, setup);
    ASSERT_EQ(k.status, 0) << k.out;
    auto tree = io::import("krita.ora", testing::read_file_bytes<Bytes>(ora), {});
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->document.layers.size(), 2u);
    EXPECT_EQ(tree->document.layers[0].name, "G");
    EXPECT_EQ(tree->document.layers[1].name, "c");
    const auto* group = tree->document.layers[0].content.get_if<LayerContent::Group>();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->children.size(), 2u);
    EXPECT_EQ(group->children[0].name, "a");
    EXPECT_EQ(group->children[1].name, "b");
  }
  // And our own reader opens it with the same tree.
  auto nested = io::import("inner.psb", kept->data, {});
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->document.layers.size(), 2u);
  EXPECT_EQ(nested->document.layers[0].name, "G");
  EXPECT_EQ(nested->document.layers[1].name, "c");
}

}  // namespace psd_smart_test
}  // namespace brevanto

namespace brevanto {
namespace psd_smart_test {

TEST(PsdSmartExport, SmartFilterMasksTravelInTheFilterEffectsBlock) {
  Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer l = smart_layer("masked", SmartContentsId{take_next_id()}, SmartSource(SmartEmbedded{"t.psd", make_shared_bytes(tiny_psd(8, 4))}),
                        Affine{{2, 0, 0, 2, 4, 4}});
  SmartObject& s = *l.content.get_if<LayerContent::Smart>();
  s.smart_filters.push_back(filter("filter.blur.gaussianBlur", obj({{"radius", json::Value(2.0)}})));
  const float white = 1.0f;
  LayerMask mask;
  // The mask is white where nothing is stored, with a black hole of 4 by 3 pixels (12 values). The
  // content bounds are therefore the hole and not the whole canvas, and that is what the reopened
  // mask is checked against.
  mask.surface = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, std::span(&white, 1));
  mask.surface.write_region(Rect{6, 6, 10, 9}, std::vector<float>(12, 0.0f));
  mask.linked = false;
  s.filter_mask = mask;
  doc.layers.push_back(std::move(l));
  const auto [bytes, warnings] = save_psd(doc);
  for (const std::string& w : warnings) ADD_FAILURE() << w;
  auto file = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(file);
  // Looks among the document's global blocks: the mask is not stored with its layer but in a block
  // shared by the whole file.
  const auto has = [&](const char (&key)[5]) {
    return std::ranges::any_of(file->global_blocks, [&](const psd::TaggedBlock& b) { return b.key == psd::code(key); });
  };
  EXPECT_TRUE(has("FEid"));
  EXPECT_TRUE(has("FMsk"));
  auto opened = io::import("m.psd", bytes, {});
  ASSERT_TRUE(opened);
  for (const std::string& w : opened->warnings) ADD_FAILURE() << w;
  const SmartObject* back = opened->document.layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->filter_mask);
  EXPECT_EQ(back->filter_mask->surface.content_bounds(), (Rect{6, 6, 10, 9}));
  EXPECT_FALSE(back->filter_mask->linked);
  EXPECT_TRUE(back->filter_mask->enabled);
  ASSERT_EQ(back->smart_filters.size(), 1u);
  // Saved again untouched, the kept item and the placement come back as they were.
  const auto [again, w2] = save_psd(opened->document);
  auto file2 = psd::PsdFile::from_bytes(again);
  // Returns an empty value when the block is missing, so the last check of this test holds both
  // for a block that is absent and for one without data.
  const auto fx_of = [](const psd::PsdFile& f) {
    for (const psd::TaggedBlock& b : f.global_blocks)
      if (b.key == psd::code("FEid")) return b.data;
    return psd::Bytes{};
  };
  // An unedited item has to come back byte for byte, which shows that the mask was not decoded and
  // compressed again.
  EXPECT_EQ(fx_of(*file2), fx_of(*file));
  auto reopened = io::import("n.psd", again, {});
  EXPECT_EQ(*reopened->document.layers[0].content.get_if<LayerContent::Smart>()->filter_mask, *back->filter_mask);
  // Without its smart filters the layer writes no item, and the block goes.
  Document bare = opened->document;
  // The filters and the mask are both cleared, so no item is due for this layer. The document
  // still carries the block it was opened with, and the exporter must not write that stale copy
  // back.
  bare.layers[0].content.get_if<LayerContent::Smart>()->smart_filters.clear();
  bare.layers[0].content.get_if<LayerContent::Smart>()->filter_mask.reset();
  const auto [third, w3] = save_psd(bare);
  EXPECT_TRUE(fx_of(*psd::PsdFile::from_bytes(third)).empty());
}

TEST(PsdSmartExport, RivezaVozSmartFiltersTravelThroughAFile) {
  Document doc = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer l = smart_layer("developed", SmartContentsId{take_next_id()}, SmartSource(SmartEmbedded{"t.psd", make_shared_bytes(tiny_psd(8, 4))}),
                        Affine{{2, 0, 0, 2, 4, 4}});
  SmartObject& s = *l.content.get_if<LayerContent::Smart>();
  // The parameters as the Riveza Voz Filter command stores them on a smart object.
  const json::Value params = *json::parse(R"({"exposure": 0.75, "temperature": -20, "contrast": 15,
      "gradeHighlights": {"hue": 40, "sat": 25}, "hslSat": [0, 0, 10, 0, 0, 0, 0, 0],
      "pointCurveRed": [[0, 0], [100, 120], [255, 255]]})");
  s.smart_filters.push_back(SmartFilter{"filter.cameraRaw", params, BlendMode::Overlay, 0.8f, true});
  s.smart_filters.push_back(filter("filter.blur.gaussianBlur", obj({{"radius", json::Value(2.0)}})));
  doc.layers.push_back(std::move(l));
  const auto [bytes, warnings] = save_psd(doc);
  for (const std::string& w : warnings) ADD_FAILURE() << w;
  auto opened = io::import("r.psd", bytes, {});
  ASSERT_TRUE(opened);
  for (const std::string& w : opened->warnings) ADD_FAILURE() << w;
  const SmartObject* back = opened->document.layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->smart_filters.size(), 2u);
  const SmartFilter& raw = back->smart_filters[0];
  EXPECT_EQ(raw.command, "filter.cameraRaw");
  EXPECT_EQ(raw.blend, BlendMode::Overlay);
  EXPECT_FLOAT_EQ(raw.opacity, 0.8f);
  // The two sides are compared as parsed settings and not as JSON, so a different spelling of the
  // same values is accepted. The opacity above is likewise compared as a float, allowing for
  // rounding on its way through the file.
  EXPECT_EQ(camera_raw::CameraRaw::deserialize(raw.params).value(), camera_raw::CameraRaw::deserialize(params).value());
  EXPECT_EQ(back->smart_filters[1].command, "filter.blur.gaussianBlur");
  // Saved again untouched, the same filters come back; a changed setting is written too.
  const auto [again, w2] = save_psd(opened->document);
  for (const std::string& w : w2) ADD_FAILURE() << w;
  auto reopened = io::import("s.psd", again, {});
  ASSERT_TRUE(reopened);
  // From the second save on the comparison is exact: the filters as read from the first file must
  // come back equal, so repeated saving does not drift.
  EXPECT_EQ(reopened->document.layers[0].content.get_if<LayerContent::Smart>()->smart_filters, back->smart_filters);
  Document edited = opened->document;
  // A reference into the edited copy, so the assignment below changes one setting of the filter
  // and leaves the opened document alone.
  json::Value& p = edited.layers[0].content.get_if<LayerContent::Smart>()->smart_filters[0].params;
  (*p.if_object())["exposure"] = json::Value(-1.5);
  const auto [third, w3] = save_psd(edited);
  for (const std::string& w : w3) ADD_FAILURE() << w;
  auto third_open = io::import("t.psd", third, {});
  ASSERT_TRUE(third_open);
  const SmartFilter& changed = third_open->document.layers[0].content.get_if<LayerContent::Smart>()->smart_filters[0];
  EXPECT_EQ(changed.command, "filter.cameraRaw");
  // The new exposure shows that the filter was written from its parameters and not from data kept
  // from the opened file. The contrast, still 15, shows that the settings left alone were written
  // along with it.
  EXPECT_EQ(camera_raw::CameraRaw::deserialize(changed.params).value().exposure, -1.5f);
  EXPECT_EQ(camera_raw::CameraRaw::deserialize(changed.params).value().contrast, 15.0f);
}

}  // namespace psd_smart_test
}  // namespace brevanto
