// The manifest records of a document's annexes (layer comps with their states and
// appearances, patterns, saved paths, metadata) and their conversion to and from the
// document model through an in-memory sink and fetcher.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "format/finite.hpp"
#include "format/manifest/annex.hpp"
#include "format/manifest/annex_convert.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/stored_convert.hpp"
#include "format/tests/finite_test_util.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace manifest_annex_test {

using convert::Loader;
using manifest::CompAppearanceM;
using manifest::CompStateM;
using manifest::EffectsM;
using manifest::LayerCompM;
using manifest::MetadataM;
using manifest::NamedPathM;
using manifest::PatternM;
using manifest_testing::MemoryFetch;
using manifest_testing::MemorySink;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// An empty list is used below for a resource whose data has no bytes, which differs from the
// nullptr the tests use where there is no raw data at all.
SharedBytes bytes(std::initializer_list<std::uint8_t> b) { return make_shared_bytes(b); }

// A comp with a full state, a bare state and a state with a negative position.
comps::LayerComp sample_comp() {
  // These effects fill every field with something other than its empty state. The four raw bytes
  // are the only blob the comp holds, so the tests can name the one object that saving it must
  // produce and loading it must fetch.
  Effects fx;
  fx.enabled = false;
  fx.items = {effects::Effect(effects::DropShadow{}), effects::Effect(effects::Stroke{})};
  fx.psd_raw = bytes({1, 2, 3, 4});
  fx.reference = std::pair{1.5, -2.0};
  comps::LayerComp c;
  c.id = 3;
  // The quotation marks in the name make the text form escape them, so the round trips through
  // text also cover that.
  c.name = "Layout \"B\"";
  c.comment = "";
  c.apply_visibility = true;
  c.apply_position = false;
  c.apply_appearance = true;
  // The states differ in what they leave out, so one comp covers present and absent optionals
  // together. The lowest 32-bit value is written as a subtraction because 2147483648 does not fit
  // an int; a plain negative literal would give the pair a wider type.
  c.states = {
      comps::CompLayerState{LayerId{10}, true, std::pair{4, 5},
                            comps::CompAppearance{BlendMode::Screen, 0.5f, 0.25f, fx}},
      comps::CompLayerState{LayerId{11}, std::nullopt, std::nullopt, std::nullopt},
      comps::CompLayerState{LayerId{12}, false, std::pair{-7, -2147483647 - 1},
                            comps::CompAppearance{BlendMode::Normal, 1.0f, 1.0f, Effects{}}},
  };
  return c;
}

// The nested records of a stored comp, to be read or changed in place.
std::vector<CompStateM>& states(LayerCompM& c) {
  // The reference points into the record itself, so an assignment through it changes what is later
  // written or checked.
  return manifest_testing::nested_name<std::vector<CompStateM>>(c, "states");
}
// The optional is returned as it stands, and callers dereference it without a test. In the sample
// comp that holds for states 0 and 2; state 1 has no appearance, and dereferencing it would be
// undefined.
std::optional<CompAppearanceM>& appearance(CompStateM& s) {
  return manifest_testing::nested_name<std::optional<CompAppearanceM>>(s, "appearance");
}
EffectsM& effects(CompAppearanceM& a) { return manifest_testing::nested_name<EffectsM>(a, "effects"); }

// A loaded state's identifiers mapped 10 -> 100, 11 -> 110, 12 -> 120.
void map_sample_ids(Loader& l) {
  // The table goes from stored id to the id of the loaded layer. Replacing it whole means a loader
  // prepared here knows these three ids and no others.
  l.layer_ids = {{10, LayerId{100}}, {11, LayerId{110}}, {12, LayerId{120}}};
}

// ---- Records ---------------------------------------------------------------------------

TEST(ManifestAnnexRecords, CompExactTextDefaultsAndNulls) {
  // The comp's own list of states is left empty. The states come in as nested records under the
  // name "states", and those are what the text must show.
  const LayerCompM bare = manifest_testing::stored_record(
      comps::LayerComp{7, "A", "", true, false, true, {}},
      {{"states", manifest::NestedName(std::vector<CompStateM>{
                      manifest_testing::stored_record(comps::CompLayerState{LayerId{5}, {}, {}, {}}, {})})}});
  // The whole text is compared, which fixes the order of the keys and shows that absent optionals
  // of a state are written as null instead of being left out.
  EXPECT_EQ(record::to_text(bare),
            R"({"id":7,"name":"A","comment":"","apply_visibility":true,"apply_position":false,)"
            R"("apply_appearance":true,"states":[{"layer":5,"visible":null,"position":null,)"
            R"("appearance":null}]})");
  // "comment" and "states" may be missing; a state's optional keys may be null or missing.
  for (const char* text :
       {R"({"id":7,"name":"A","apply_visibility":true,"apply_position":false,"apply_appearance":true,"states":[{"layer":5}]})",
        R"({"apply_appearance":true,"states":[{"appearance":null,"position":null,"visible":null,"layer":5}],"apply_position":false,"apply_visibility":true,"name":"A","id":7,"x":{}})"}) {
    // The second text has its keys in reverse order and an unknown key "x". Both must give a
    // record equal to the one built directly, so neither order nor extra keys may matter.
    auto r = record::read_text<LayerCompM>(text);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(*r, bare) << text;
  }
  // A missing list reads as an empty one, and writing the record again puts the key back as an
  // empty array.
  auto no_states = record::read_text<LayerCompM>(
      R"({"id":1,"name":"","apply_visibility":false,"apply_position":false,"apply_appearance":false})");
  ASSERT_TRUE(no_states);
  EXPECT_TRUE(states(*no_states).empty());
  EXPECT_TRUE(record::to_text(*no_states).ends_with(R"("states":[]})"));

  MemorySink sink;
  LayerCompM full = convert::stored_m(sample_comp(), sink);
  // The comp made from the model is used from here on, because it carries the negative and lowest
  // positions and a blob, which the short record above lacks.
  const std::string text = record::to_text(full);
  EXPECT_NE(text.find(R"("position":[-7,-2147483648])"), std::string::npos) << text;
  EXPECT_EQ(record::read_text<LayerCompM>(text), full);
  // The text written with the second argument set must read back to the same record as the default
  // text.
  EXPECT_EQ(record::read_text<LayerCompM>(record::to_text(full, true)), full);
  // The record does not hold the raw bytes. It holds their hash, which is also the name under
  // which the object is fetched on loading.
  EXPECT_EQ(manifest_testing::stored_name<std::optional<std::string>>(effects(*appearance(states(full)[0])), "psd_raw"), store::hash_bytes(std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(ManifestAnnexRecords, PatternPathAndMetadataText) {
  MemorySink sink;
  Surface px(kRgba8);
  // One red pixel gives the surface some content, so its record is not that of an empty surface.
  px.write_pixel(1, 1, std::vector<float>{1, 0, 0, 1});
  const manifest::SurfaceM surface = convert::surface_m(px, sink);
  // As with the comp, the pattern's own surface stays empty and the stored one is passed by name.
  // Width and height are independent numbers here and need not match the surface.
  const PatternM pat = manifest_testing::stored_record(
      pattern::Pattern{"id-1", "Dots", Surface(), 2, 3}, {{"surface", surface}});
  EXPECT_EQ(record::to_text(pat), R"({"id":"id-1","name":"Dots","width":2,"height":3,"surface":)" +
                                      record::to_text(surface) + "}");
  EXPECT_EQ(record::read_text<PatternM>(record::to_text(pat)), pat);

  // The nested "psd_raw" has to be given as an empty optional, and it is then written as null. The
  // text read further down leaves the key out and must give the same absence.
  const NamedPathM path = manifest_testing::stored_record(
      NamedPath{"Path 1", vector::Path{}, nullptr}, {{"psd_raw", std::optional<std::string>{}}});
  EXPECT_EQ(record::to_text(path),
            R"({"name":"Path 1","path":{"subpaths":[],"fill_rule":"NonZero","inverted":false},"psd_raw":null})");
  auto no_raw = record::read_text<NamedPathM>(R"({"name":"p","path":{"subpaths":[],"fill_rule":"EvenOdd","inverted":true}})");
  ASSERT_TRUE(no_raw) << no_raw.error().msg;
  EXPECT_FALSE(manifest_testing::stored_name<std::optional<std::string>>(*no_raw, "psd_raw"));

  // An empty record already shows two different rules: "xmp" and "exif" are written as null when
  // absent, while "text" is left out altogether when it has no entries.
  MetadataM md;
  EXPECT_EQ(record::to_text(md),
            R"({"xmp":null,"exif":null,"psd_resources":[],"psd_global_blocks":[]})");
  // Plain values such as "xmp" and "text" are set in the inner record. Values that refer to blobs,
  // such as "exif" and the two lists, are set by name, with short made-up strings where a hash
  // would be, because nothing is fetched in this test.
  md.record.xmp = "<x:xmpmeta/>";
  md.names["exif"] = std::optional<std::string>("e1");
  md.record.text = {{"Author", "Ann"}, {"", ""}};
  // 65535 is the largest id a 16-bit field can hold, and the second resource also has an empty
  // name. The next test shows 65536 being refused.
  manifest_testing::nested_name<std::vector<manifest::PsdResourceM>>(md, "psd_resources") = {
      manifest_testing::psd_resource_record(1036, "thumb", "b1"),
      manifest_testing::psd_resource_record(65535, "", "b2")};
  manifest_testing::nested_name<std::vector<manifest::PsdGlobalBlockM>>(md, "psd_global_blocks") = {
      manifest_testing::psd_global_block_record("3842494d", "4c617965", "b3")};
  // Text entries, resources and global blocks are written as bare arrays without keys, so the
  // position of an element carries its meaning. Changing the order would break the reading of
  // stored records.
  EXPECT_EQ(record::to_text(md),
            R"({"xmp":"<x:xmpmeta/>","exif":"e1","text":[["Author","Ann"],["",""]],)"
            R"("psd_resources":[[1036,"thumb","b1"],[65535,"","b2"]],)"
            R"("psd_global_blocks":[["3842494d","4c617965","b3"]]})");
  EXPECT_EQ(record::read_text<MetadataM>(record::to_text(md)), md);
  EXPECT_EQ(record::read_text<MetadataM>(record::to_text(md, true)), md);
  // "xmp", "exif" and "text" may all be missing and the result equals an empty record. The two
  // lists are given because they are required.
  auto no_text = record::read_text<MetadataM>(R"({"psd_resources":[],"psd_global_blocks":[]})");
  ASSERT_TRUE(no_text);
  EXPECT_EQ(*no_text, MetadataM{});
}

TEST(ManifestAnnexRecords, WrongShapesAndMissingKeysAreRefused) {
  // These pieces are joined into larger texts so that each case shows just the part that is wrong.
  // The comp tail has no closing brace; the cases add it.
  const std::string fx = R"({"enabled":true,"items":[]})";
  const std::string app = R"({"blend":"Normal","opacity":1,"fill_opacity":1,"effects":)" + fx + "}";
  const std::string comp_tail = R"("apply_visibility":true,"apply_position":true,"apply_appearance":true)";
  using Reader = std::string (*)(const std::string&);
  // The null pointer argument only carries the record type. The inner lambda captures nothing, so
  // it converts to a plain function pointer, and readers of six different record types can share
  // one column of the table.
  auto reader = []<class T>(T*) -> Reader {
    return [](const std::string& t) {
      auto r = record::read_text<T>(t);
      // A text that is accepted by mistake yields "(read)", which matches none of the expected
      // messages, so the comparison fails and shows what happened.
      return r ? std::string("(read)") : r.error().msg;
    };
  };
  const Reader comp = reader(static_cast<LayerCompM*>(nullptr));
  const Reader state = reader(static_cast<CompStateM*>(nullptr));
  const Reader appearance = reader(static_cast<CompAppearanceM*>(nullptr));
  const Reader pattern = reader(static_cast<PatternM*>(nullptr));
  const Reader path = reader(static_cast<NamedPathM*>(nullptr));
  const Reader meta = reader(static_cast<MetadataM*>(nullptr));
  // The numbers sit just past a limit. 4294967296 is 2^32, one more than a u32 holds, and is
  // reported as a bad value. 18446744073709551616 is 2^64, which no 64-bit integer holds, so it
  // arrives as a floating point number and is reported as a bad type instead. Arrays that are too
  // short and too long also have different messages. Where a pattern has both a negative width and
  // an empty surface, the width is the fault reported.
  const struct {
    Reader read;
    std::string text;
    // This is the start of the expected message; the real one may go on after it.
    std::string error;
  } cases[] = {
      {comp, R"("comp")", "invalid type: string \"comp\", expected struct LayerCompM"},
      {state, "7", "invalid type: integer `7`, expected struct CompStateM"},
      {appearance, "true", "invalid type: boolean `true`, expected struct CompAppearanceM"},
      {pattern, "null", "invalid type: null, expected struct PatternM"},
      {path, "1.5", "invalid type: floating point `1.5`, expected struct NamedPathM"},
      {meta, R"("m")", "invalid type: string \"m\", expected struct MetadataM"},
      {comp, R"({"name":"a",)" + comp_tail + "}", "missing field `id`"},
      {comp, R"({"id":1,)" + comp_tail + "}", "missing field `name`"},
      {comp, R"({"id":1,"name":"a","apply_position":true,"apply_appearance":true})",
       "missing field `apply_visibility`"},
      {comp, R"({"id":1,"name":"a","apply_visibility":true,"apply_appearance":true})",
       "missing field `apply_position`"},
      {comp, R"({"id":1,"name":"a","apply_visibility":true,"apply_position":true})",
       "missing field `apply_appearance`"},
      {comp, R"({"id":-1,"name":"a",)" + comp_tail + "}", "invalid value: integer `-1`, expected u32"},
      {comp, R"({"id":4294967296,"name":"a",)" + comp_tail + "}",
       "invalid value: integer `4294967296`, expected u32"},
      {state, R"({"visible":true})", "missing field `layer`"},
      {state, R"({"layer":18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {state, R"({"layer":-5})", "invalid value: integer `-5`, expected u64"},
      {state, R"({"layer":1,"position":[1]})", "invalid length 1, expected an array of length 2"},
      {state, R"({"layer":1,"position":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
      {state, R"({"layer":1,"position":[1,2147483648]})",
       "invalid value: integer `2147483648`, expected i32"},
      {state, R"({"layer":1,"visible":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {appearance, R"({"blend":"normal","opacity":1,"fill_opacity":1,"effects":)" + fx + "}",
       "unknown variant `normal`"},
      {appearance, R"({"blend":"Normal","fill_opacity":1,"effects":)" + fx + "}", "missing field `opacity`"},
      {appearance, R"({"blend":"Normal","opacity":1,"effects":)" + fx + "}", "missing field `fill_opacity`"},
      {appearance, R"({"blend":"Normal","opacity":1,"fill_opacity":1})", "missing field `effects`"},
      {appearance, R"({"opacity":1,"fill_opacity":1,"effects":)" + fx + "}", "missing field `blend`"},
      {appearance, R"({"blend":"Normal","opacity":1e39,"fill_opacity":1,"effects":)" + fx + "}",
       "number out of range at `opacity`"},
      {state, R"({"layer":1,"appearance":{"blend":"Normal","opacity":1,"fill_opacity":-1e39,"effects":)" + fx + "}}",
       "number out of range at `fill_opacity`"},
      {state, R"({"layer":1,"appearance":)" + app + R"(,"position":[0,"0"]})",
       "invalid type: string \"0\", expected i32"},
      {pattern, R"({"id":"i","name":"n","width":1,"height":1})", "missing field `surface`"},
      {pattern, R"({"id":"i","name":"n","width":-1,"height":1,"surface":{}})",
       "invalid value: integer `-1`, expected u32"},
      {path, R"({"name":"p"})", "missing field `path`"},
      {path, R"({"path":{"subpaths":[],"fill_rule":"NonZero","inverted":false}})", "missing field `name`"},
      {path, R"({"name":"p","path":{"subpaths":[],"fill_rule":"NonZero","inverted":false},"psd_raw":5})",
       "invalid type: integer `5`, expected a string"},
      {meta, R"({"psd_global_blocks":[]})", "missing field `psd_resources`"},
      {meta, R"({"psd_resources":[]})", "missing field `psd_global_blocks`"},
      {meta, R"({"text":[["a"]],"psd_resources":[],"psd_global_blocks":[]})",
       "invalid length 1, expected a tuple of size 2"},
      {meta, R"({"text":[["a","b","c"]],"psd_resources":[],"psd_global_blocks":[]})",
       "invalid length 3, expected fewer elements in array"},
      {meta, R"({"psd_resources":[[1,"n"]],"psd_global_blocks":[]})",
       "invalid length 2, expected a tuple of size 3"},
      {meta, R"({"psd_resources":[[1,"n","b","x"]],"psd_global_blocks":[]})",
       "invalid length 4, expected fewer elements in array"},
      {meta, R"({"psd_resources":[[65536,"n","b"]],"psd_global_blocks":[]})",
       "invalid value: integer `65536`, expected u16"},
      {meta, R"({"psd_resources":[{"id":1}],"psd_global_blocks":[]})",
       "invalid type: map, expected a tuple of size 3"},
      {meta, R"({"psd_resources":[],"psd_global_blocks":[["3842494d","4c617965"]]})",
       "invalid length 2, expected an array of length 3"},
      {meta, R"({"psd_resources":[],"psd_global_blocks":[["a","b","c","d"]]})",
       "invalid length 4, expected fewer elements in array"},
      {meta, R"({"psd_resources":[],"psd_global_blocks":[[1,"b","c"]]})",
       "invalid type: integer `1`, expected a string"},
      {meta, R"({"xmp":7,"psd_resources":[],"psd_global_blocks":[]})",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string got = c.read(c.text);
    // Cutting the message to the expected length allows for further text at its end. A message
    // shorter than expected is kept whole by substr and still compares unequal.
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.text;
  }
}

// ---- Conversion ------------------------------------------------------------------------

// Saves a comp, writes and reads its record as text, and loads it with `prepare` applied
// to the loader first.
std::expected<comps::LayerComp, FormatError> comp_round_trip(
    const comps::LayerComp& c, void (*prepare)(Loader&),
    std::map<std::string, std::vector<std::uint8_t>>* objects = nullptr) {
  // The sink gathers the blobs while the comp is being stored, so its objects can be handed to the
  // fetcher only after that call.
  MemorySink sink;
  auto m = record::read_text<LayerCompM>(record::to_text(convert::stored_m(c, sink)));
  // A text that cannot be read is turned into the same error type that loading gives, so callers
  // have one kind of result to look at.
  if (!m) return std::unexpected(FormatError::Json(m.error()));
  // A map passed by the caller takes the place of the blobs just saved. With an empty map the
  // record is intact but the objects it names are gone.
  MemoryFetch fetch(objects ? *objects : sink.objects);
  Loader loader(fetch);
  // The id table has to be in place before the comp is loaded, since the layer ids of its states
  // are translated during the load.
  prepare(loader);
  return loader.stored(*m);
}

TEST(ManifestAnnexConvert, CompRoundTripMapsLayerIds) {
  const comps::LayerComp c = sample_comp();
  auto back = comp_round_trip(c, map_sample_ids);
  ASSERT_TRUE(back) << back.error().message();
  // The expected comp is the original with just the three layer ids changed; everything else must
  // come back as it was.
  comps::LayerComp want = c;
  want.states[0].layer = LayerId{100};
  want.states[1].layer = LayerId{110};
  want.states[2].layer = LayerId{120};
  EXPECT_EQ(*back, want);
  EXPECT_EQ(*back->states[0].appearance->effects->psd_raw, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The last state does have an appearance, but its effects carry no raw data, and loading must
  // not invent any.
  EXPECT_FALSE(back->states[2].appearance->effects->psd_raw);

  // Ids the load did not produce take the complement of min(id, 2^63 - 1); with no layers
  // loaded at all, every state does.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // For 5 the result is 2^64 - 1 - 5 = 18446744073709551610. From 2^63 - 1 upwards the minimum
  // makes all ids alike, so three of the rows give 2^63. Every result therefore has its top bit
  // set, and large stored ids can end up sharing one loaded id.
  const struct {
    std::uint64_t stored;
    std::uint64_t loaded;
  } unmatched[] = {
      {5, 18446744073709551610ull},
      {max, 9223372036854775808ull},
      {0, max},
      {9223372036854775807ull, 9223372036854775808ull},
      {9223372036854775808ull, 9223372036854775808ull},
      {1ull << 62, ~(1ull << 62)},
  };
  for (const auto& u : unmatched) {
    EXPECT_EQ(convert::unmatched_layer_id(u.stored), u.loaded) << u.stored;
    // The changed comp has one state with an unmatched id and one with id 10, which the table
    // knows. This shows that an unmatched state neither drops out nor disturbs the state after it.
    comps::LayerComp one = c;
    one.states = {comps::CompLayerState{LayerId{u.stored}, true, std::nullopt, std::nullopt},
                  comps::CompLayerState{LayerId{10}, true, std::nullopt, std::nullopt}};
    auto r = comp_round_trip(one, map_sample_ids);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->states[0].layer.value, u.stored == 10 ? 100 : u.loaded);
    EXPECT_EQ(r->states[1].layer, LayerId{100});
    // With nothing prepared the table is empty, so id 10 is unmatched as well and becomes 2^64 - 1
    // - 10 = 18446744073709551605.
    auto none = comp_round_trip(one, [](Loader&) {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->states[0].layer.value, u.loaded);
    EXPECT_EQ(none->states[1].layer.value, ~std::uint64_t{10});
    // A document holding no layer with such an id reports the state as missing.
    const Document empty = Document::create("d", 1, 1, ColorMode::Rgb, SampleType::U8);
    EXPECT_EQ(none->missing_layers(empty).size(), 2u);
  }
}

TEST(ManifestAnnexConvert, CompLoadFailsOnAMissingEffectsBlob) {
  const comps::LayerComp c = sample_comp();
  // The empty map replaces the saved objects, so the raw effects data of the first state cannot be
  // found.
  std::map<std::string, std::vector<std::uint8_t>> nothing;
  auto r = comp_round_trip(c, map_sample_ids, &nothing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), FormatError::Kind::Corrupt);
  // The message gives the hash of the missing object, which lets a reader tell which blob was
  // lost.
  EXPECT_EQ(r.error().message(),
            "corrupt .qvelt bundle: missing object " + store::hash_bytes(std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Without raw effects data nothing is fetched and the load succeeds.
  comps::LayerComp plain = c;
  // The change is made to a copy because the comp with its raw data is needed again below as the
  // one that fails.
  plain.states[0].appearance->effects->psd_raw = nullptr;
  auto ok = comp_round_trip(plain, map_sample_ids, &nothing);
  ASSERT_TRUE(ok) << ok.error().message();

  // In a list (as the document's comps load), the first failing comp ends the load.
  const auto load_comps = [](Loader& loader, const std::vector<LayerCompM>& records)
      -> std::expected<std::vector<comps::LayerComp>, FormatError> {
    // The list is placed under the name the document uses for its comps, so it is resolved by the
    // same route as in a full document and not by a loop written for this test.
    const manifest::StoredNames names{{"layer_comps", manifest::NestedName(records)}};
    convert::stored_detail::Resolve resolve(loader, names);
    Document doc;
    // Visiting the document's fields fills the comps from the named list. A failure does not come
    // back from this call; it is left in the resolver and has to be looked at before the document
    // is used.
    Document::fields(doc, resolve);
    if (resolve.failed) return std::unexpected(std::move(*resolve.failed));
    return std::move(doc.layer_comps);
  };
  MemorySink sink;
  // The comp that needs no blob comes first and the one that does comes second. An error for the
  // whole list thus shows that comps loaded before the failure are not returned as a partial
  // result.
  const std::vector<LayerCompM> records{convert::stored_m(plain, sink), convert::stored_m(c, sink)};
  MemoryFetch empty_fetch(nothing);
  Loader loader(empty_fetch);
  auto list = load_comps(loader, records);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), FormatError::Kind::Corrupt);
  // The same records load once the saved objects are available, so the failure above came from the
  // missing blob and not from the records.
  MemoryFetch full_fetch(sink.objects);
  Loader loader2(full_fetch);
  auto both = load_comps(loader2, records);
  ASSERT_TRUE(both);
  // The size is asserted first because the next line reads the second element.
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[1].name, c.name);
}

// The sample covers the edges of the stored form: a resource with an empty name and no data, and a
// block whose signature and key contain 0xff and zero bytes, which are not printable text.
Metadata sample_metadata() {
  Metadata md;
  md.xmp = "<x/>";
  md.exif = bytes({0x45, 0x78, 0x69, 0x66});
  md.text = {{"k", "v"}};
  md.psd_resources = {PsdResource{1036, "thumb", bytes({9, 9})}, PsdResource{1000, "", bytes({})}};
  md.psd_global_blocks = {PsdGlobalBlock{{'8', 'B', 'I', 'M'}, {'L', 'r', '1', '6'}, bytes({7})},
                          PsdGlobalBlock{{0xff, 0x00, 0xab, 0x10}, {0, 0, 0, 1}, bytes({1, 2})}};
  return md;
}

// Takes the text and the objects separately, so that a test can spoil one of them and leave the
// other as it was saved.
std::expected<Metadata, FormatError> load_metadata_text(
    const std::string& text, const std::map<std::string, std::vector<std::uint8_t>>& objects) {
  auto m = record::read_text<MetadataM>(text);
  if (!m) return std::unexpected(FormatError::Json(m.error()));
  MemoryFetch fetch(objects);
  Loader loader(fetch);
  return loader.stored(*m);
}

TEST(ManifestAnnexConvert, MetadataKeysBlobsAndText) {
  const Metadata md = sample_metadata();
  MemorySink sink;
  // The record and the sink belong together: the record holds hashes, and the sink holds the bytes
  // they stand for. Both are reused by the later parts of this test.
  const MetadataM m = convert::stored_m(md, sink);
  const auto blocks =
      manifest_testing::stored_name<std::vector<manifest::PsdGlobalBlockM>>(m, "psd_global_blocks");
  // Element 0 of a stored block is its signature, element 1 its key.
  const auto element = [&](std::size_t block, std::size_t i) {
    return manifest_testing::stored_name<std::string>(blocks.at(block), i == 0 ? "signature" : "key");
  };
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(element(0, 0), "3842494d");  // 8BIM
  EXPECT_EQ(element(0, 1), "4c723136");  // Lr16
  // Each byte becomes two lower-case digits with leading zeros kept, so 0, 0, 0, 1 gives
  // "00000001" and the text is eight characters long whatever the bytes are.
  EXPECT_EQ(element(1, 0), "ff00ab10");
  EXPECT_EQ(element(1, 1), "00000001");
  const std::string text = record::to_text(m);
  auto back = load_metadata_text(text, sink.objects);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, md);

  // No text entries: no "text" key.
  Metadata bare = md;
  bare.text.clear();
  EXPECT_EQ(record::to_text(convert::stored_m(bare, sink)).find("\"text\""), std::string::npos);
  // Nothing optional: nulls, and loading gives no EXIF.
  auto empty = load_metadata_text(record::to_text(convert::stored_m(Metadata{}, sink)), {});
  // An empty object map is enough here, because metadata without contents names no blobs.
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, Metadata{});

  // Keys in upper case load; other lengths and non-hex text are refused.
  auto with_key = [&](const std::string& sig) {
    // A copy of the saved text is edited at the first place the signature occurs. The replacement
    // may be shorter or longer than the eight characters it takes the place of.
    std::string t = text;
    t.replace(t.find("3842494d"), 8, sig);
    return load_metadata_text(t, sink.objects);
  };
  auto upper = with_key("3842494D");
  ASSERT_TRUE(upper) << upper.error().message();
  // The digits differ in case but stand for the same bytes, so the loaded signature is the
  // original one.
  EXPECT_EQ(upper->psd_global_blocks[0].signature, (std::array<std::uint8_t, 4>{'8', 'B', 'I', 'M'}));
  // There are two kinds of failure. Five digits or a "g" cannot be decoded at all and give "bad
  // hex". Six digits, ten digits and the empty text decode properly, but to three, five and no
  // bytes, and are refused because four are needed.
  for (const auto& [sig, error] : std::vector<std::pair<std::string, std::string>>{
           {"38424", "bad hex `38424`"},
           {"384249", "bad 4-byte key `384249`"},
           {"3842494d00", "bad 4-byte key `3842494d00`"},
           {"3842494g", "bad hex `3842494g`"},
           {"", "bad 4-byte key ``"}}) {
    auto r = with_key(sig);
    ASSERT_FALSE(r) << sig;
    EXPECT_EQ(r.error().kind(), FormatError::Kind::Corrupt);
    EXPECT_EQ(r.error().message(), "corrupt .qvelt bundle: " + error);
  }

  // Each blob the record names must be there.
  for (const SharedBytes& gone : {md.exif, md.psd_resources[0].data, md.psd_global_blocks[1].data}) {
    // Each turn starts from a full copy and removes one object, so the failure can be put down to
    // that blob alone. The message must name exactly its hash.
    auto objects = sink.objects;
    objects.erase(store::hash_bytes(*gone));
    auto r = load_metadata_text(text, objects);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "corrupt .qvelt bundle: missing object " + store::hash_bytes(*gone));
  }
}

TEST(ManifestAnnexConvert, PatternsAndNamedPaths) {
  Surface px(kRgba8);
  // The filled area is 300 pixels wide so that it does not fit in one tile; the stored surface is
  // expected to have two.
  px.fill_rect(Rect{0, 0, 300, 2}, std::vector<float>{0, 0.5f, 1, 1});
  pattern::Pattern p = pattern::Pattern::create("Stripe", px, 300, 2);
  p.width = 5;  // disagreeing with the surface: kept as stored
  MemorySink sink;
  const PatternM m = convert::stored_m(p, sink);
  // The id made when the pattern was created is stored as it is, so the pattern keeps its identity
  // through saving and loading.
  EXPECT_EQ(m.record.id, p.id);
  EXPECT_EQ(m.record.width, 5u);
  EXPECT_EQ(manifest_testing::stored_name<manifest::SurfaceM>(m, "surface").tiles.size(), 2u);
  auto pm = record::read_text<PatternM>(record::to_text(m));
  ASSERT_TRUE(pm);
  {
    MemoryFetch fetch(sink.objects);
    Loader loader(fetch);
    auto back = loader.stored(*pm);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, p);
  }
  {
    // The record is the same as before, but now there are no objects, so the surface's tiles
    // cannot be fetched.
    MemoryFetch fetch({});
    Loader loader(fetch);
    auto r = loader.stored(*pm);
    ASSERT_FALSE(r);
    // Finding the text at position 0 means the message begins with it. The hash is left out of the
    // comparison because the test does not depend on which of the tiles is asked for first.
    EXPECT_EQ(r.error().message().rfind("corrupt .qvelt bundle: missing object ", 0), 0u)
        << r.error().message();
  }

  vector::Path path;
  // All six coordinates of the knot differ, so a mix-up between its points or between x and y
  // would show. The fill rule, the path operation and the flags are also set away from what an
  // empty path has in the tests above.
  path.subpaths = {vector::Subpath{true, {vector::Knot{{1, 2}, {3, 4}, {5, 6}, true}}, vector::PathOp::Subtract}};
  path.fill_rule = vector::FillRule::EvenOdd;
  path.inverted = true;
  // The pair covers both forms of the optional raw data, and the checks in the loop use the
  // pointer to decide which outcome is right.
  for (const NamedPath& np : {NamedPath{"Clip", path, bytes({0x10, 0x20})}, NamedPath{"Work", path, nullptr}}) {
    const NamedPathM rec = convert::stored_m(np, sink);
    EXPECT_EQ(manifest_testing::stored_name<std::optional<std::string>>(rec, "psd_raw").has_value(),
              np.psd_raw != nullptr);
    auto read = record::read_text<NamedPathM>(record::to_text(rec));
    ASSERT_TRUE(read) << read.error().msg;
    MemoryFetch fetch(sink.objects);
    Loader loader(fetch);
    auto back = loader.stored(*read);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, np);
    MemoryFetch none({});
    Loader bare(none);
    // Without any objects only the path that has no raw data can load, as the path itself is held
    // in the record and needs no blob.
    EXPECT_EQ(bare.stored(*read).has_value(), np.psd_raw == nullptr);
  }
}

// ---- Finite check ----------------------------------------------------------------------

// The annex records where the document record holds them.
struct DocumentHolder {
  std::vector<LayerCompM> layer_comps;
  // This is a single comp and not a list, so locations inside it have no index after the name.
  std::optional<LayerCompM> last_document_state;
  std::vector<NamedPathM> paths;
  MetadataM metadata;
  // The outer "document" object and the key names are what the check reports as a location. A key
  // changed here would no longer match the paths expected below.
  void serialize(Sink& s) const {
    s.begin_object();
    s.key("document");
    s.begin_object();
    record::field(s, "metadata", metadata);
    record::field(s, "paths", paths);
    record::field(s, "layer_comps", layer_comps);
    record::field(s, "last_document_state", last_document_state);
    s.end_object();
    s.end_object();
  }
};

TEST(ManifestAnnexFinite, LocationsOfNonFiniteNumbers) {
  using finite::failure_path;
  MemorySink sink;
  const LayerCompM comp = convert::stored_m(sample_comp(), sink);
  DocumentHolder h;
  // Three equal comps let the cases tell whether the index in a location is that of the right
  // element.
  h.layer_comps = {comp, comp, comp};
  h.last_document_state = comp;
  vector::Path path;
  path.subpaths = {vector::Subpath{false, {vector::Knot{}, vector::Knot{}}, vector::PathOp::Combine}};
  h.paths = {manifest_testing::stored_record(NamedPath{"p", path, nullptr},
                                             {{"psd_raw", std::optional<std::string>{}}})};
  // The unchanged holder has to pass, or the cases below could fail for a reason other than their
  // own edit.
  EXPECT_EQ(failure_path(finite::check(h)), "(passed)");

  const double nan64 = std::numeric_limits<double>::quiet_NaN();
  const struct {
    // The edits change the records in memory. Reading text could not bring these values in,
    // because numbers out of range are refused there already.
    void (*edit)(DocumentHolder&);
    std::string path;
  } cases[] = {
      {[](DocumentHolder& d) { appearance(states(d.layer_comps[2])[0])->record.opacity = finite::kNaN; },
       "document.layer_comps[2].states[0].appearance.opacity"},
      {[](DocumentHolder& d) { appearance(states(d.layer_comps[0])[2])->record.opacity = -finite::kInf; },
       "document.layer_comps[0].states[2].appearance.opacity"},
      {[](DocumentHolder& d) { appearance(states(*d.last_document_state)[2])->record.fill_opacity = finite::kInf; },
       "document.last_document_state.states[2].appearance.fill_opacity"},
      {[](DocumentHolder& d) {
         // The first effect of the sample comp is a drop shadow; std::get would throw for any
         // other kind. The kind appears in the expected location after the item's index.
         std::get<effects::DropShadow>(effects(*appearance(states(d.layer_comps[1])[0])).record.items[0].value)
             .common.opacity = finite::kNaN;
       },
       "document.layer_comps[1].states[0].appearance.effects.items[0].DropShadow.common.opacity"},
      {[](DocumentHolder& d) {
         // The first number of the pair stays finite, so the location must point at the second,
         // which is index 1.
         effects(*appearance(states(d.layer_comps[0])[0])).record.reference =
             std::pair{0.0, std::numeric_limits<double>::infinity()};
       },
       "document.layer_comps[0].states[0].appearance.effects.reference[1]"},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy. Without it the first bad number would remain and hide the ones
    // that follow.
    DocumentHolder bad = h;
    c.edit(bad);
    EXPECT_EQ(failure_path(finite::check(bad)), c.path);
  }
  DocumentHolder bad_path = h;
  // The second of two knots is changed, so an index that always stayed at 0 would be noticed.
  bad_path.paths[0].record.path.subpaths[0].knots[1].out_ctrl.y = nan64;
  EXPECT_EQ(failure_path(finite::check(bad_path)), "document.paths[0].path.subpaths[0].knots[1].out_ctrl.y");
  // Metadata and the integers and texts of the records are never refused.
  DocumentHolder odd = h;
  // These are strings that merely spell such numbers, so the check must let them through.
  odd.metadata.record.xmp = "NaN";
  odd.metadata.record.text = {{"inf", "-inf"}};
  EXPECT_EQ(failure_path(finite::check(odd)), "(passed)");
}

// ---- Mutations -------------------------------------------------------------------------

// Mutated records give a record or an error, never a crash; a record read back loads or
// fails cleanly.
TEST(ManifestAnnexFuzz, MutatedRecordsGiveErrors) {
  // One sink collects the blobs of all four records, so a record that survives its mutation
  // unharmed can also find its objects.
  MemorySink sink;
  Surface px(kRgba8);
  px.write_pixel(0, 0, std::vector<float>{1, 1, 1, 1});
  // The order matters: the position in this list selects the record type in the switch below, with
  // the metadata handled by the default branch.
  const std::vector<std::string> valid = {
      record::to_text(convert::stored_m(sample_comp(), sink)),
      record::to_text(convert::stored_m(pattern::Pattern::create("p", px, 1, 1), sink)),
      record::to_text(convert::stored_m(NamedPath{"n", vector::Path{}, bytes({1})}, sink)),
      record::to_text(convert::stored_m(sample_metadata(), sink)),
  };
  // The characters are those of JSON numbers, punctuation and the words null and true, with the
  // hex digits of hashes and keys. Many mutations thus stay close to valid text and get further
  // than the first character.
  const std::string alphabet = "0123456789abcdefABCDEF-.eE{}[]\",: nulltrue";
  // The seed is fixed, so a failing round can be repeated.
  std::mt19937_64 rng(0xa22e);
  MemoryFetch fetch(sink.objects);
  const std::size_t rounds = testing::scaled(8000, 200);
  std::size_t read = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t which = i % valid.size();
    const std::string t = manifest_testing::mutate_text(valid[which], rng, alphabet);
    // A new loader for each round keeps anything left by one damaged record from reaching the
    // next.
    Loader loader(fetch);
    bool ok = false;
    switch (which) {
      case 0:
        // The result of the load is dropped on purpose, since both a value and an error are
        // acceptable. What counts is that the call returns.
        if (auto r = record::read_text<LayerCompM>(t)) {
          ok = true;
          (void)loader.stored(*r);
        }
        break;
      case 1:
        if (auto r = record::read_text<PatternM>(t)) {
          ok = true;
          (void)loader.stored(*r);
        }
        break;
      case 2:
        if (auto r = record::read_text<NamedPathM>(t)) {
          ok = true;
          (void)loader.stored(*r);
        }
        break;
      default:
        if (auto r = record::read_text<MetadataM>(t)) {
          ok = true;
          (void)loader.stored(*r);
        }
        break;
    }
    read += ok;
  }
  // At least one mutated text must still be readable; otherwise no round would have reached the
  // loading step.
  EXPECT_GT(read, 0u);
}

}  // namespace manifest_annex_test
}  // namespace brevanto
