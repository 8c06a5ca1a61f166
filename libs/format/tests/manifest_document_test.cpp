// The text of manifest.json: its root and document records, the version checks, the
// nesting limit, the layer tree read children first, the written layout (checked against
// Python's json module as well) and mutated texts.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/sink.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/ids.hpp"
#include "format/manifest/document.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace manifest_document_test {

using manifest::ContentM;
using manifest::DocM;
using manifest::LayerM;
using manifest::Manifest;
using manifest::SurfaceM;

// Every layer made by raster() passes 0 here. LayerTreeReadChildrenFirst depends on that: it looks
// for `"tx":0` in the compact text of such a layer and spoils it.
SurfaceM surface_record(std::int32_t tx) {
  SurfaceM s;
  s.format = PixelFormat{ColorMode::Rgb, SampleType::U8, true};
  s.default_ = "00000000";
  s.tiles = {{tx, 0, std::string(64, 'a')}};
  return s;
}

// The name follows from the id, so id 4 gives "layer 4". WrittenTextByteForByte spells that name
// out, and a change of the pattern has to be made there too.
LayerM layer(std::uint64_t id, ContentM content) {
  return manifest_testing::layer_record(id, "layer " + std::to_string(id), std::move(content));
}

LayerM raster(std::uint64_t id) { return layer(id, {ContentM::Raster{surface_record(0)}}); }

// The children are taken by value and moved into the content's group. `expanded` is set to true on
// purpose or not at all visible in the tree tests, but the expected text of WrittenTextByteForByte
// contains it.
LayerM group(std::uint64_t id, std::vector<LayerM> children) {
  ContentM::Group g;
  manifest::children_of(g) = std::move(children);
  g.record.expanded = true;
  return layer(id, {std::move(g)});
}

// A manifest whose document holds only what it must.
Manifest small_manifest() {
  Manifest m;
  m.document.record.id = DocId{7};
  m.document.record.name = "Untitled-1";
  m.document.record.width = 640;
  m.document.record.height = 480;
  return m;
}

// The text of a minimal manifest with `extra` spliced in as further members of the
// document record (each followed by a comma) and `root_extra` of the root.
std::string minimal_text(const std::string& extra = "", const std::string& root_extra = "") {
  // Both extras stand in front of the fixed members. As a repeated key counts with its later
  // value, an extra that repeats a fixed key loses to it: `"name": "first"` in `extra` still reads
  // as "n". A test that needs its own value to win must append it at the end or replace the fixed
  // text.
  return R"({)" + root_extra + R"("format_version": 1, "generator": "x", "document": {)" + extra +
         R"("id": 3, "name": "n", "size": {"width": 2, "height": 1}, "resolution_dpi": 72,
         "mode": "Rgb", "depth": "U8", "layers": [], "channels": [],
         "guides": {"horizontal": [], "vertical": []},
         "metadata": {"psd_resources": [], "psd_global_blocks": []},
         "global_light": {"angle": 120, "altitude": 30}}})";
}

// A successful read becomes "(read)", so one string comparison covers both outcomes: a text that
// should have been refused shows up as a mismatch, not as access to an error that is not there.
std::string error_text(const std::expected<Manifest, FormatError>& r) {
  return r ? std::string("(read)") : r.error().message();
}

TEST(ManifestDocument, FormatVersionChecks) {
  struct Case {
    std::string text;
    std::string message;
  };
  // This one message covers an absent version, a value that is not a non-negative integer, and a
  // root that is not an object. A number written with a fraction or exponent, such as 1.0 or 1e0,
  // falls under it too, although its value is 1. Integers get further and are judged by range:
  // 4294967295 is still a version, newer than 1, while 4294967296 (2 to the 32nd) is out of range.
  const std::string no_version = "corrupt .qvelt bundle: manifest has no format_version";
  const Case cases[] = {
      // The version is checked before anything else is read.
      {R"({"format_version": 2, "document": 5})",
       "bundle written by a newer version (format 2, this build reads up to 1)"},
      {R"({"format_version": 4294967295})",
       "bundle written by a newer version (format 4294967295, this build reads up to 1)"},
      {R"({"format_version": 1.0})", no_version},
      {R"({"format_version": 1e0})", no_version},
      {R"({"format_version": "1"})", no_version},
      {R"({"format_version": -1})", no_version},
      {R"({"format_version": null})", no_version},
      {R"({"generator": "x"})", no_version},
      {R"([{"format_version": 1}])", no_version},
      {R"("format_version")", no_version},
      {R"({"format_version": 4294967296})",
       "corrupt .qvelt bundle: format_version out of range"},
      {R"({"format_version": 18446744073709551615})",
       "corrupt .qvelt bundle: format_version out of range"},
      {R"({"format_version": 0})", "corrupt .qvelt bundle: format_version 0 is invalid"},
      // A repeated key counts with its later value.
      {R"({"format_version": 1, "format_version": 3})",
       "bundle written by a newer version (format 3, this build reads up to 1)"},
  };
  // The whole text is printed on a mismatch, because the table rows have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(error_text(manifest::read_manifest(c.text)), c.message) << c.text;

  // Version 1 reaches the record reader.
  auto r = manifest::read_manifest(R"({"format_version": 1})");
  // ASSERT is needed here and not EXPECT: calling error() on a result that holds a value is
  // undefined, so the test has to stop if the read succeeded.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), FormatError::Kind::Json);
  EXPECT_EQ(r.error().message(), "manifest JSON: missing field `generator`");
  // A syntax error is the parser's, with its position.
  r = manifest::read_manifest("{\"format_version\": 1,\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), FormatError::Kind::Json);
  EXPECT_NE(r.error().message().find("at line 2"), std::string::npos) << r.error().message();
  // rfind with start position 0 can match at the beginning only, so a result of 0 means "starts
  // with". The text after the closing brace of the root makes an otherwise complete manifest a
  // syntax error.
  EXPECT_EQ(error_text(manifest::read_manifest(minimal_text() + " x")).rfind("manifest JSON: ", 0), 0u);
}

TEST(ManifestDocument, NestingLimit) {
  const std::string limit = "limit exceeded: manifest JSON nested deeper than 367 levels";
  // An unknown member of the document that nests `n` arrays: the root and the document
  // record add two levels.
  const auto nested = [](int n) {
    // With n = 365 the deepest bracket is at level 2 + 365 = 367, the last one allowed; n = 366
    // reaches 368 and is refused. The trailing comma joins the member to the fixed ones that
    // follow in minimal_text.
    return R"("deep": )" + std::string(static_cast<std::size_t>(n), '[') +
           std::string(static_cast<std::size_t>(n), ']') + ", ";
  };
  auto ok = manifest::read_manifest(minimal_text(nested(365)));
  EXPECT_TRUE(ok) << error_text(ok);
  EXPECT_EQ(error_text(manifest::read_manifest(minimal_text(nested(366)))), limit);

  struct Case {
    std::string text;
    bool refused;
  };
  // These texts are mostly unfinished JSON, which is fine because check_text_nesting is called
  // directly and no parser follows. `deep` alone sits exactly at the limit, so one more opening
  // bracket of either kind, before or after it, gives 368.
  const std::string deep(367, '[');
  // The row with "]]]]" tells a clamped depth from a negative one: starting from -4, the 368
  // opening brackets would end at 364 and pass. In the string rows, the bracket before the string
  // is level 1, so 366 brackets after it make 367 and 367 make 368. An escaped backslash followed
  // by a quote does close the string, while an escaped quote keeps it open.
  const Case cases[] = {
      {deep, false},
      {deep + "{", true},
      {"{" + deep, true},
      // Closing brackets lower the depth, never below zero.
      {deep + "]" + "[", false},
      {"]]]]" + deep + "[", true},
      // Brackets in strings do not count, also after escaped quotes and backslashes.
      {"[\"" + std::string(400, '[') + "\"" + std::string(366, '['), false},
      {"[\"\\\"" + std::string(400, '{') + "\"" + std::string(366, '['), false},
      {"[\"\\\\\"" + std::string(366, '['), false},
      {"[\"\\\\\"" + std::string(367, '['), true},
      {"[\"a\\\\\\\"[[\"" + std::string(366, '['), false},
  };
  for (const Case& c : cases) {
    auto st = manifest::check_text_nesting(c.text);
    // Only the first 12 characters are printed, as the rest is hundreds of equal brackets.
    EXPECT_EQ(!st, c.refused) << c.text.substr(0, 12);
    if (!st) {
      EXPECT_EQ(st.error().message(), limit);
    }
  }

  // Writing refuses a tree whose text would nest too deep: each group level opens three
  // levels (layer, content, children).
  Manifest m = small_manifest();
  LayerM l = raster(1);
  // The loop wraps the raster in 128 groups, ids 2 to 129. At three levels each that is 384, past
  // the limit of 367 even before the levels of the root, the document and the raster itself are
  // added.
  for (std::uint64_t i = 2; i < 130; ++i) l = group(i, {std::move(l)});
  manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers").push_back(std::move(l));
  auto w = manifest::write_manifest(m);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), limit);
}

// The depth is checked before the text is written: a tree whose indented text would take
// tens of megabytes (two spaces per level on every line) is refused without the process
// growing by anything like that.
TEST(ManifestDocument, TheNestingLimitIsCheckedBeforeTheTextIsBuilt) {
  Manifest m = small_manifest();
  LayerM l = raster(1);
  constexpr std::uint64_t kGroups = 1000;  // 3,000 levels: 9 MB of indentation alone
  for (std::uint64_t i = 2; i < kGroups; ++i) l = group(i, {std::move(l)});
  manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers").push_back(std::move(l));
  // Reads one line of the Linux process status and turns its number, given in kB, into bytes.
  // stoull skips the blanks after the key and stops at the unit. A key that is not found gives 0;
  // it is written 0ull because both returns of the lambda must deduce the same type.
  auto status = [](const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string_view(key).size())) * 1024;
    return 0ull;
  };
  // Writing 5 to clear_refs resets the peak resident size (VmHWM) to the present one. Without
  // this, a higher peak from building the tree or from an earlier test in the same process would
  // be counted as growth. The temporary stream is closed at the end of the statement, so the reset
  // has taken place before the next line measures.
  ASSERT_TRUE(static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"));
  const std::uint64_t before = status("VmRSS:");
  auto w = manifest::write_manifest(m);
  // The peak is compared, not the size after the call: a text that was built and freed again
  // before write_manifest returned would not show in VmRSS.
  const std::uint64_t grew = status("VmHWM:") - before;
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "limit exceeded: manifest JSON nested deeper than 367 levels");
  // 8 << 20 is 8 MiB, which leaves room for ordinary allocations yet lies below what the
  // indentation alone would need.
  EXPECT_LT(grew, std::uint64_t{8} << 20);
}

// A manifest may hold at most kMaxLayers layers, groups' children included; one more is
// refused by count before any layer record is read (the elements here are not even valid
// records, so reading them would fail differently).
TEST(ManifestDocument, LayerCountLimit) {
  const std::string limit = "limit exceeded: the manifest holds more than 100000 layers";
  // The expected message spells the number out, so a change of the constant fails here first, with
  // a clear reason.
  ASSERT_EQ(manifest::kMaxLayers, 100000u);
  // elements(3) gives `{},{},{}`, and elements(0) an empty string.
  const auto elements = [](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "{}" : ",{}";
    return out;
  };
  const auto with_layers = [](const std::string& array) {
    std::string text = minimal_text();
    const std::string empty = R"("layers": [])";
    text.replace(text.find(empty), empty.size(), R"("layers": [)" + array + "]");
    return text;
  };
  const auto group_of = [](const std::string& children) {
    return R"({"content": {"kind": "group", "children": [)" + children + "]}}";
  };
  const std::size_t n = manifest::kMaxLayers;
  struct Case {
    std::string array;
    bool refused;
  };
  // With n = 100000, the mixed rows hold 50000 + 1 + 49999 = 100000 layers, which passes, and
  // 50000 + 1 + 50000 = 100001, which does not. In the nested rows the three groups count
  // themselves: 3 + 99998 is one too many, 3 + 99997 fits exactly.
  const Case cases[] = {
      {elements(n), false},
      {elements(n + 1), true},
      // The group counts as one layer and each child as one more.
      {elements(n / 2) + "," + group_of(elements(n / 2 - 1)), false},
      {elements(n / 2) + "," + group_of(elements(n / 2)), true},
      {group_of(group_of(group_of(elements(n - 2)))), true},
      {group_of(group_of(group_of(elements(n - 3)))), false},
  };
  // The rows within the limit still fail to read, because `{}` lacks the fields of a layer. That
  // is why they are checked for any message other than the limit's and not for success.
  for (const Case& c : cases) {
    const std::string message = error_text(manifest::read_manifest(with_layers(c.array)));
    if (c.refused)
      EXPECT_EQ(message, limit) << c.array.substr(0, 80);
    else
      EXPECT_NE(message, limit) << c.array.substr(0, 80);
  }
}

TEST(ManifestDocument, WritingRefusesNonFiniteNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing; the NaN and the
    // infinity are passed in as arguments for that reason.
    void (*spoil)(Manifest&, float, double);
    const char* location;
  };
  // The expected location is the path of the written keys with indexes from 0, so the field
  // `resolution` appears as resolution_dpi. Where both angle and altitude are spoiled, the message
  // names the angle, the first of the two in the written text.
  const Case cases[] = {
      {[](Manifest& m, float n, double) { m.document.record.resolution = n; },
       "document.resolution_dpi"},
      {[](Manifest& m, float n, double) {
         m.document.record.global_light.angle = n;
         m.document.record.global_light.altitude = n;
       },
       "document.global_light.angle"},
      {[](Manifest& m, float, double i) { m.document.record.guides.vertical = {1.0, -i}; },
       "document.guides.vertical[1]"},
      {[](Manifest& m, float n, double) { manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers")[1].record.fill_opacity = n; },
       "document.layers[1].fill_opacity"},
  };
  for (const Case& c : cases) {
    Manifest m = small_manifest();
    // The list is filled before spoil runs, since one of the cases reaches into the second layer,
    // index 1.
    manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers") = {raster(1), raster(2)};
    c.spoil(m, nan, inf);
    auto w = manifest::write_manifest(m);
    ASSERT_FALSE(w) << c.location;
    EXPECT_EQ(w.error().message(),
              std::string("`") + c.location +
                  "` is NaN or infinite, which a .qvelt manifest cannot hold; reset that value "
                  "and save again");
  }
}

TEST(ManifestDocument, MissingKeys) {
  // Only the eleven required keys: empty lists, default annexes, nothing optional.
  auto r = manifest::read_manifest(minimal_text());
  ASSERT_TRUE(r) << error_text(r);
  // Just the id, name and size are set. The comparison below therefore also pins the defaults of a
  // fresh DocM to the remaining values in minimal_text: 72 dpi, Rgb, U8, angle 120 and altitude
  // 30.
  DocM want;
  want.record.id = DocId{3};
  want.record.name = "n";
  want.record.width = 2;
  want.record.height = 1;
  EXPECT_TRUE(r->document == want);
  EXPECT_EQ(r->generator, "x");
  EXPECT_FALSE(r->thumbnail);
  EXPECT_FALSE(r->composite);

  // Each required key of the document record, left out, is named.
  const char* required[] = {"id",     "name",     "size",   "resolution_dpi",
                            "mode",   "depth",    "layers", "channels",
                            "guides", "metadata", "global_light"};
  for (const char* key : required) {
    // The text is parsed afresh for each key, so exactly one member is missing at a time. Erasing
    // from the parsed value avoids cutting members and their commas out of the text by hand.
    json::Value v = *json::parse(minimal_text());
    v.if_object()->find("document")->second.if_object()->erase(key);
    const std::string text = json::write_compact(v);
    EXPECT_EQ(error_text(manifest::read_manifest(text)),
              std::string("manifest JSON: missing field `") + key + "`")
        << key;
  }
  // format_version is left out of this list because its absence is reported with a message of its
  // own, checked in FormatVersionChecks.
  for (const char* key : {"generator", "document"}) {
    json::Value v = *json::parse(minimal_text());
    v.if_object()->erase(key);
    EXPECT_EQ(error_text(manifest::read_manifest(json::write_compact(v))),
              std::string("manifest JSON: missing field `") + key + "`");
  }
  // A wrong type fails the whole read; null stands for absent only where allowed.
  EXPECT_EQ(error_text(manifest::read_manifest(minimal_text(R"("icc_profile": null, )"))), "(read)");
  EXPECT_EQ(error_text(manifest::read_manifest(minimal_text(R"("work_path": null, )"))), "(read)");
  // The rest of the message is left open here; the prefix is enough to show that null was refused
  // for its type.
  EXPECT_EQ(error_text(manifest::read_manifest(minimal_text(R"("paths": null, )"))).rfind("manifest JSON: invalid type: ", 0), 0u);
  EXPECT_EQ(error_text(manifest::read_manifest(minimal_text(R"("icc_profile": 5, )"))).rfind("manifest JSON: invalid type: integer `5`", 0), 0u);
  // A 32-bit float beyond its range is refused, naming the field.
  std::string huge = minimal_text();
  // 20 is the length of `"resolution_dpi": 72`. The new value 1e39 is an ordinary double but lies
  // above the largest 32-bit float, about 3.4e38, so the refusal comes from the narrower field and
  // not from parsing the number.
  huge.replace(huge.find(R"("resolution_dpi": 72)"), 20, R"("resolution_dpi": 1e39)");
  EXPECT_EQ(error_text(manifest::read_manifest(huge)),
            "manifest JSON: number out of range at `resolution_dpi`");
}

TEST(ManifestDocument, RepeatedAndUnknownKeys) {
  auto r = manifest::read_manifest(minimal_text(
      R"("name": "first", "future_key": {"a": [1, 2]}, )",
      R"("generator": "another program 9.1", "added_later": true, )"));
  ASSERT_TRUE(r) << error_text(r);
  // minimal_text names the document "n" after the spliced "first": the later one wins.
  EXPECT_EQ(r->document.record.name, "n");
  EXPECT_EQ(r->generator, "x");
  // The last two characters of minimal_text close the document and the root. Cutting them off
  // leaves the document open after global_light, so a second "name" can follow the first and both
  // braces are put back.
  auto r2 = manifest::read_manifest(minimal_text() .substr(0, minimal_text().size() - 2) +
                                    R"(, "name": "second"}})");
  ASSERT_TRUE(r2) << error_text(r2);
  EXPECT_EQ(r2->document.record.name, "second");
}

TEST(ManifestDocument, LayerTreeReadChildrenFirst) {
  // Three levels of groups with siblings, the children inside each group's content.
  Manifest m = small_manifest();
  // The tree is 1, 6 with 2 and 5, 5 with 3 and the empty group 4, then 7. It has layers before,
  // after and beside groups, so children attached to the wrong parent or in the wrong order would
  // break the equality below.
  manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers") = {raster(1), group(6, {raster(2), group(5, {raster(3), group(4, {})})}),
                       raster(7)};
  auto text = manifest::write_manifest(m);
  ASSERT_TRUE(text) << text.error().message();
  auto back = manifest::read_manifest(*text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_TRUE(*back == m);

  // "children" on a record that is no group is read and dropped.
  std::string raster_with_children = R"({"id": 9, "name": "p", "visible": true,
      "locks": {"transparency": false, "pixels": false, "position": false, "artboard": false, "all": false},
      "blend": "Normal", "opacity": 1.0, "fill_opacity": 1.0, "clipped": false,
      "effects": {"enabled": true, "items": []}, "label": "None", "psd_blocks": [],
      "content": {"kind": "raster", "children": [CHILD],
        "surface": {"format": {"mode": "Rgb", "sample": "U8", "alpha": true}, "default": "00000000", "tiles": []}}})";
  const std::string child = record::to_text(raster(10));
  // replace changes raster_with_children itself and returns it; with_child is a copy of the
  // result. 5 is the length of the CHILD mark, which the search does not confuse with "children"
  // because it is case-sensitive.
  const std::string with_child =
      raster_with_children.replace(raster_with_children.find("CHILD"), 5, child);
  // 12 is the length of `"layers": []`. The position is found in one minimal_text() and used in
  // another, which works because both calls give the same text.
  auto r = manifest::read_manifest(minimal_text().replace(minimal_text().find(R"("layers": [])"), 12,
                                                          R"("layers": [)" + with_child + "]"));
  ASSERT_TRUE(r) << error_text(r);
  // The dropped child must not turn up as a sibling either, so the list has to hold layer 9 alone.
  ASSERT_EQ(manifest_testing::nested_name<std::vector<LayerM>>(r->document, "layers").size(), 1u);
  EXPECT_EQ(manifest_testing::nested_name<std::vector<LayerM>>(r->document, "layers")[0].record.id.value, 9u);
  EXPECT_TRUE(std::holds_alternative<ContentM::Raster>(manifest::content_of(manifest_testing::nested_name<std::vector<LayerM>>(r->document, "layers")[0]).value));

  // A broken child fails the whole read, before its parent is looked at; a group whose
  // "children" is no array fails as a record.
  struct Case {
    std::string layers;
    std::string message;
  };
  // record::to_text writes without blanks, so the search is for `"tx":0`, six characters long. The
  // quoted "0" is still valid JSON; the failure comes from reading the tile's field as a number.
  std::string broken_child = record::to_text(group(2, {raster(1)}));
  broken_child.replace(broken_child.find(R"("tx":0)"), 6, R"("tx":"0")");
  const Case cases[] = {
      {broken_child, "expected i32"},
      {R"({"id": 1, "content": {"kind": "group", "children": 5, "expanded": true}})",
       "invalid type: integer `5`"},
      {"5", "invalid type: integer `5`"},
  };
  for (const Case& c : cases) {
    const std::string t = minimal_text().replace(minimal_text().find(R"("layers": [])"), 12,
                                                 R"("layers": [)" + c.layers + "]");
    const std::string e = error_text(manifest::read_manifest(t));
    // The prefix and the cause are checked separately, so whatever the message says between or
    // after them does not matter to this test.
    EXPECT_EQ(e.rfind("manifest JSON: ", 0), 0u) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(ManifestDocument, WrittenTextByteForByte) {
  Manifest m = small_manifest();
  // A float with a whole value must keep its fraction in the text: 72.0, not 72.
  m.document.record.resolution = 72.0f;
  m.document.record.name = "Ünïcode \"q\"\n";
  // 0.1 is a double here and 0.3f below is a 32-bit float. Each has to be written in the shortest
  // form for its own width: widening 0.3f to a double first would give 0.30000001192092896.
  m.document.record.guides.horizontal = {0.1, 100.0};
  m.document.record.global_light.angle = 0.3f;
  manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers") = {group(4, {})};
  auto text = manifest::write_manifest(m);
  ASSERT_TRUE(text) << text.error().message();
  // The comparison covers every byte: the order of the keys, two blanks per level, `[]` and `{}`
  // for empty containers, null for absent optional values, non-ASCII letters left unescaped, and
  // no line break after the last brace. The generator's version stands in it as well and has to
  // match what write_manifest puts there.
  const std::string want = R"({
  "format_version": 1,
  "generator": "brevanto-format 0.7.0",
  "document": {
    "id": 7,
    "name": "Ünïcode \"q\"\n",
    "size": {
      "width": 640,
      "height": 480
    },
    "resolution_dpi": 72.0,
    "mode": "Rgb",
    "depth": "U8",
    "icc_profile": null,
    "layers": [
      {
        "id": 4,
        "name": "layer 4",
        "visible": true,
        "locks": {
          "transparency": false,
          "pixels": false,
          "position": false,
          "artboard": false,
          "all": false
        },
        "blend": "Normal",
        "opacity": 1.0,
        "fill_opacity": 1.0,
        "clipped": false,
        "mask": null,
        "vector_mask": null,
        "effects": {
          "enabled": true,
          "items": [],
          "psd_raw": null,
          "reference": null
        },
        "label": "None",
        "content": {
          "kind": "group",
          "children": [],
          "expanded": true,
          "artboard": null
        },
        "psd_blocks": [],
        "psd_id": null,
        "fill_cache": null,
        "link_group": null,
        "video": null
      }
    ],
    "channels": [],
    "guides": {
      "horizontal": [
        0.1,
        100.0
      ],
      "vertical": []
    },
    "selection": null,
    "metadata": {
      "xmp": null,
      "exif": null,
      "psd_resources": [],
      "psd_global_blocks": []
    },
    "global_light": {
      "angle": 0.3,
      "altitude": 30.0
    },
    "paths": [],
    "work_path": null,
    "clipping_path": null,
    "quick_mask": null,
    "patterns": [],
    "color_table": null,
    "duotone": null,
    "layer_comps": [],
    "last_applied_comp": null,
    "last_document_state": null,
    "variables": {
      "defs": [],
      "data_sets": [],
      "active": null
    },
    "timeline": null,
    "measurement": {
      "scale": {
        "pixel_length": 1.0,
        "logical_length": 1.0,
        "units": "pixels"
      },
      "count_groups": [],
      "active_count_group": 0,
      "ruler": null
    },
    "notes": [],
    "text_styles": {
      "character": [],
      "paragraph": [],
      "basic": {
        "id": 0,
        "name": "Basic Paragraph",
        "para_attrs": {},
        "char_attrs": {}
      },
      "psd_raw": null
    }
  },
  "thumbnail": null,
  "composite": null
})";
  EXPECT_EQ(*text, want);
}

// Records every float a record writes, in writing order, with its width.
class FloatRecorder final : public brevanto::Sink {
 public:
  struct Entry {
    bool is_f32;
    // For a 32-bit float the bits are in the lower half and the upper half is zero.
    std::uint64_t bits;
  };
  std::vector<Entry> floats;

  void begin_object() override {}
  void key(std::string_view) override {}
  void end_object() override {}
  void begin_array() override {}
  void end_array() override {}
  void null() override {}
  void boolean(bool) override {}
  void u64(std::uint64_t) override {}
  void i64(std::int64_t) override {}
  // Bit patterns are kept in place of values because 0.0 and -0.0 compare equal, and because an
  // integer passes through the text file for Python without any rounding.
  void f64(double v) override { floats.push_back({false, std::bit_cast<std::uint64_t>(v)}); }
  void f32(float v) override { floats.push_back({true, std::bit_cast<std::uint32_t>(v)}); }
  void string(std::string_view) override {}
};

// A manifest full of floats that are hard to write: extremes, subnormals, negative zero,
// values whose shortest forms differ between the widths, and random bit patterns.
Manifest float_manifest(std::mt19937_64& rng, std::size_t randoms) {
  Manifest m = small_manifest();
  // 16777217.0f cannot be held in 24 bits of precision and becomes 16777216.0f; 1e-45f is the
  // smallest subnormal, and 3.0e-39f lies below FLT_MIN. Among the doubles, 9007199254740993.0
  // rounds to ...992 in the same way.
  const float f32s[] = {0.1f, 1.0f / 3.0f, 72.0f, -0.0f, 1e-45f, FLT_MIN, FLT_MAX, -FLT_MAX,
                        16777216.0f, 16777217.0f, 1e20f, 3.0e-39f, 123456.789f, 0.3f};
  const double f64s[] = {0.1,  1.0 / 3.0, 100.0,   -0.0,  5e-324,  DBL_MIN, DBL_MAX,
                         -DBL_MAX, 9007199254740993.0, 1e22, 1e23, 2.5e-308, 1e16, 0.3};
  // The draws are repeated until the value is finite, since write_manifest refuses NaN and
  // infinity and random bits do produce them. The cast keeps the low 32 bits of the 64-bit draw.
  const auto random_f32 = [&] {
    for (;;) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
      if (std::isfinite(f)) return f;
    }
  };
  const auto random_f64 = [&] {
    for (;;) {
      const double d = std::bit_cast<double>(static_cast<std::uint64_t>(rng()));
      if (std::isfinite(d)) return d;
    }
  };
  m.document.record.guides.horizontal.assign(std::begin(f64s), std::end(f64s));
  for (std::size_t i = 0; i < randoms; ++i) m.document.record.guides.vertical.push_back(random_f64());
  // The ids run on through both loops, so no two layers share one.
  std::uint64_t id = 1;
  for (float f : f32s) {
    LayerM l = raster(id++);
    l.record.opacity = f;
    // The negated value puts each listed float through the writer with both signs.
    l.record.fill_opacity = -f;
    manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers").push_back(std::move(l));
  }
  for (std::size_t i = 0; i < randoms; ++i) {
    LayerM l = raster(id++);
    l.record.opacity = random_f32();
    l.record.fill_opacity = random_f32();
    manifest_testing::nested_name<manifest::EffectsM>(l, "effects").record.reference = std::pair{random_f64(), random_f64()};
    manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers").push_back(std::move(l));
  }
  m.document.record.resolution = 300.5f;
  m.document.record.global_light.angle = random_f32();
  return m;
}

TEST(ManifestDocument, FloatsReadBackInPython) {
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "python3 is not installed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // The seed is fixed, so a failing manifest comes out the same on the next run.
  std::mt19937_64 rng(0x5eed);
  const std::size_t manifests = testing::scaled(8, 2);
  // With -c, argv[0] is not a path, so the pairs of files begin at index 1. json.load keeps the
  // order of the keys, which makes walk meet the floats in the order they were written. Python
  // reads a number without fraction or exponent as an int and walk skips it, so a float written as
  // 72 shows as a wrong count. Values marked f are packed to 32 bits before their bits are
  // compared.
  std::vector<std::string> args = {python, "-c", R"(
import json, struct, sys
def walk(v, out):
    if isinstance(v, bool) or v is None or isinstance(v, str) or isinstance(v, int):
        return
    if isinstance(v, float):
        out.append(v)
    elif isinstance(v, list):
        for e in v: walk(e, out)
    else:
        for e in v.values(): walk(e, out)
bad = 0
for i in range(1, len(sys.argv), 2):
    with open(sys.argv[i], encoding='utf-8') as f: doc = json.load(f)
    got = []
    walk(doc, got)
    want = [l.split() for l in open(sys.argv[i + 1]).read().split('\n') if l]
    if len(got) != len(want):
        print('count', sys.argv[i], len(got), len(want)); bad += 1; continue
    for g, (kind, bits) in zip(got, want):
        if kind == 'f':
            b = struct.unpack('<I', struct.pack('<f', g))[0]
        else:
            b = struct.unpack('<Q', struct.pack('<d', g))[0]
        if b != int(bits):
            print('value', sys.argv[i], kind, repr(g), bits); bad += 1
print('checked', len(sys.argv) // 2)
sys.exit(1 if bad else 0)
)"};
  for (std::size_t k = 0; k < manifests; ++k) {
    const Manifest m = float_manifest(rng, testing::scaled(200, 20));
    auto text = manifest::write_manifest(m);
    ASSERT_TRUE(text) << text.error().message();
    FloatRecorder rec;
    // The same manifest goes through the recorder, which gives the expected floats straight from
    // the record, independent of the text and of any number formatting.
    record::write(rec, m);
    const auto json_path = dir.path / ("m" + std::to_string(k) + ".json");
    const auto want_path = dir.path / ("m" + std::to_string(k) + ".floats");
    std::ofstream(json_path, std::ios::binary) << *text;
    std::ofstream want(want_path);
    // One line per float, its kind and its bits in decimal: 0.1f becomes "f 1036831949".
    for (const auto& e : rec.floats) want << (e.is_f32 ? "f " : "d ") << e.bits << "\n";
    want.close();
    args.push_back(json_path.string());
    args.push_back(want_path.string());
    // Our own reader gives the same record back.
    auto back = manifest::read_manifest(*text);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_TRUE(*back == m);
  }
  // Python is started once, with the files of all manifests as arguments, after the loop has
  // written and closed them.
  const testing::ToolRun run = testing::run_tool(args, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(run.status, 0) << run.out;
  // The exact output is compared too, so a stray line fails the test even with status 0, and the
  // count shows that every pair was looked at.
  EXPECT_EQ(run.out, "checked " + std::to_string(manifests) + "\n");
}

TEST(ManifestDocument, MutatedTextsFailCleanly) {
  Manifest m = small_manifest();
  // The start text has nested groups, guides and a channel with a surface, so that the edits can
  // land in each of these parts.
  manifest_testing::nested_name<std::vector<LayerM>>(m.document, "layers") = {raster(1), group(5, {raster(2), group(4, {raster(3)})})};
  m.document.record.guides.vertical = {1.5, -2.25};
  manifest::ChannelM alpha;
  alpha.record.name = "Alpha 1";
  alpha.names.emplace("surface", surface_record(1));
  manifest_testing::nested_name<std::vector<manifest::ChannelM>>(m.document, "channels").push_back(alpha);
  auto text = manifest::write_manifest(m);
  ASSERT_TRUE(text);
  std::mt19937_64 rng(20261217);
  // The characters are JSON's own: brackets, quotes, digits, signs, the backslash and letters of
  // its keywords. Edits made from them tend to stay close to valid JSON and get past the parser
  // more often than arbitrary bytes would.
  const std::string alphabet = "{}[]\":,0123456789.-eE\\ntrufalsy ";
  std::size_t read = 0;
  const std::size_t rounds = testing::scaled(10000);
  // The counter is taken after the manifest is built, so that it covers the loop alone.
  const std::uint64_t counter = NEXT_ID.load();
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::string t = manifest_testing::mutate_text(*text, rng, alphabet);
    auto r = manifest::read_manifest(t);
    if (r) {
      // A text that still reads is merely counted. Its content is not compared, because an edit
      // inside a name or a number gives a different but valid manifest.
      ++read;
      continue;
    }
    // Every refusal is one of the reader's own kinds, with a message.
    const FormatError::Kind k = r.error().kind();
    EXPECT_TRUE(k == FormatError::Kind::Json || k == FormatError::Kind::Corrupt ||
                k == FormatError::Kind::NewerVersion || k == FormatError::Kind::LimitExceeded)
        << r.error().message();
  }
  // Reading the text never draws identifiers; only the conversion into a document does.
  EXPECT_EQ(NEXT_ID.load(), counter);
  // Some edits (inside a name, a whitespace) leave a readable text.
  EXPECT_GT(read, 0u);
  // At least one text has to be refused, or the checks on the error kinds in the loop would not
  // have run at all.
  EXPECT_LT(read, rounds);
}

}  // namespace manifest_document_test
}  // namespace brevanto
