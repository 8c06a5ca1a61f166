// ABR brush files in both layouts and GRD gradient files: hand-laid byte fixtures for every
// warning and failure of the readers, the sample budget, the folder hierarchy's caps, and
// a deterministic mutation loop over the fuzz entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "psd/abr.hpp"
#include "psd/grd.hpp"

namespace brevanto::psd {
namespace abr_test {

// Builds ABR and GRD files byte by byte and checks what the readers make of them, down to the
// exact text of warnings and errors. The builders nest: a sample body goes into a brush or a tip,
// brushes into a legacy file, and tips and descriptors into keyed sections. Each builder returns
// fresh bytes and shares no state, so a fixture can be damaged without touching another. The parse
// result is then checked field by field, or reduced to strings so that tables of cases can be
// compared. The mutation loops use fixed seeds, so a failing round can be repeated.
void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}
void put(Bytes& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
void put(Bytes& o, const Bytes& b) { o.insert(o.end(), b.begin(), b.end()); }

// A raw sample body of w x h samples of `fill` at `depth`.
Bytes body(std::int32_t w, std::int32_t h, std::uint8_t fill = 7, std::uint16_t depth = 8, std::uint8_t compression = 0,
           bool with_data = true) {
  Bytes o;
  // The bounds are stored top, left, bottom, right, so the height goes before the width: body(3,
  // 2) writes 0, 0, 2, 3.
  for (std::int32_t v : {0, 0, h, w}) be(o, static_cast<std::uint32_t>(v), 4);
  be(o, depth, 2);
  o.push_back(compression);
  // 3 x 2 samples at depth 8 give 6 bytes, at depth 16 give 12. The sides are widened before the
  // product, so large ones do not overflow 32 bits. Without data the body is a bare 19-byte header
  // that still claims its samples.
  if (with_data) o.insert(o.end(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * (depth / 8), fill);
  return o;
}

// The full body is 4 + 5 * 2 = 14 bytes. The length field is taken after the cut, so a body cut to
// 12 bytes lacks its last field but still says truthfully where the next brush begins.
Bytes computed(std::uint16_t diameter, std::size_t cut = 14) {
  Bytes d;
  be(d, 0, 4), be(d, 25, 2), be(d, diameter, 2), be(d, 100, 2), be(d, 0, 2), be(d, 50, 2);
  d.resize(cut);
  Bytes o;
  be(o, 1, 2), be(o, d.size(), 4);
  put(o, d);
  return o;
}

// Only version 2 stores a name: the count of 16-bit units with the terminator, the units, then a
// zero unit. "S0" becomes 3, 'S', '0', 0. Each char is widened to one unit, so names must be
// ASCII.
Bytes sampled(std::uint16_t version, const std::string& name, const Bytes& sample_body, std::uint16_t type = 2) {
  Bytes d;
  be(d, 0, 4), be(d, 10, 2);
  if (version == 2) {
    be(d, name.size() + 1, 4);
    for (char c : name) be(d, static_cast<std::uint8_t>(c), 2);
    be(d, 0, 2);
  }
  d.push_back(1);
  d.insert(d.end(), 8, 0);
  put(d, sample_body);
  Bytes o;
  be(o, type, 2), be(o, d.size(), 4);
  put(o, d);
  return o;
}

// The count is written as given and not taken from the list, so a file can promise more brushes
// than it holds.
Bytes legacy(std::uint16_t version, std::uint16_t count, const std::vector<Bytes>& brushes) {
  Bytes o;
  be(o, version, 2), be(o, count, 2);
  for (const Bytes& b : brushes) put(o, b);
  return o;
}

// The stored length leaves the padding out. With `pad` false the next section follows the data
// directly, a layout the reader has to accept as well.
Bytes section(std::string_view key, const Bytes& data, bool pad = true) {
  Bytes o;
  put(o, "8BIM");
  put(o, key);
  be(o, data.size(), 4);
  put(o, data);
  // The outer remainder turns 4 into 0 when the data is already aligned: 13 bytes get 3 zeros, 16
  // bytes get none.
  if (pad) o.insert(o.end(), (4 - data.size() % 4) % 4, 0);
  return o;
}

// An entry's length covers the id with its length byte, the skipped block and the sample body, but
// not the zeros that align the next entry.
Bytes tips(std::uint16_t subversion, const std::vector<Bytes>& bodies) {
  Bytes o;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    Bytes e;
    const std::string id = "tip-" + std::to_string(i);
    e.push_back(static_cast<std::uint8_t>(id.size()));
    put(e, id);
    e.insert(e.end(), subversion == 1 ? 10 : 264, 0);
    put(e, bodies[i]);
    be(o, e.size(), 4);
    put(o, e);
    o.insert(o.end(), (4 - e.size() % 4) % 4, 0);
  }
  return o;
}

Bytes versioned(const Descriptor& d) {
  Bytes o;
  be(o, 16, 4);
  put(o, d.to_bytes());
  return o;
}

// Gives n presets named B0, B1 and so on, then one integer. The list thus has n + 1 values but
// must be read as n brushes.
Bytes brush_list(std::size_t n) {
  std::vector<Value> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(Value::obj(Descriptor::create("brushPreset").with("Nm  ", Value::text_nul("B" + std::to_string(i)))));
  v.push_back(Value::integer(3));  // not an object: skipped
  return versioned(Descriptor::create("null").with("Brsh", Value::list(v)));
}

// The hierarchy is a flat sequence: a folder opens a level, a group end closes the innermost one,
// and each preset stands for the next brush and takes the folders open at that point.
Value folder(std::string_view name) { return Value::obj(Descriptor::create("Grup").with("Nm  ", Value::text_nul(name))); }
Value preset() { return Value::obj(Descriptor::create("preset")); }
Value group_end() { return Value::obj(Descriptor::create("groupEnd")); }

Bytes hierarchy(std::vector<Value> entries) {
  return versioned(Descriptor::create("null").with("hierarchy", Value::list(std::move(entries))));
}

Bytes sections(std::uint16_t version, std::uint16_t subversion, const std::vector<Bytes>& parts) {
  Bytes o;
  be(o, version, 2), be(o, subversion, 2);
  for (const Bytes& p : parts) put(o, p);
  return o;
}

// Success gives "ok", so a file that unexpectedly parses shows up as a plain string mismatch.
std::string failure(const Bytes& b) {
  auto r = abr::parse(b);
  return r ? "ok" : r.error().message();
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. The "(failed)" entry keeps the caller's comparison from passing after a failed
// parse.
std::vector<std::string> warnings(const Bytes& b) {
  auto r = abr::parse(b);
  EXPECT_TRUE(r) << r.error().message();
  return r ? r->warnings : std::vector<std::string>{"(failed)"};
}

TEST(AbrFiles, LegacyBrushesAndTheirWarnings) {
  // Even indexes are sampled and odd ones computed, seven in all behind a count of 10. The brush
  // at index 1 gets diameter 10 + 1 = 11, which is checked below.
  const Bytes seven = [] {
    std::vector<Bytes> b;
    for (int i = 0; i < 7; ++i) b.push_back(i % 2 ? computed(static_cast<std::uint16_t>(10 + i)) : sampled(2, "S" + std::to_string(i), body(3, 2)));
    return legacy(2, 10, b);
  }();
  auto r = abr::parse(seven);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->legacy.size(), 7u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"file ends after 7 of 10 brushes"});
  EXPECT_EQ(r->legacy[0].name, "S0");
  const auto& s = std::get<abr::LegacyBrush::Sampled>(r->legacy[0].kind).sample;
  EXPECT_EQ(s.width, 3u);
  EXPECT_EQ(s.height, 2u);
  // Parentheses make this six bytes of value 7, the 3 x 2 samples; braces would make the two bytes
  // 6 and 7.
  EXPECT_EQ(s.data, Bytes(6, 7));
  EXPECT_EQ(std::get<abr::LegacyBrush::Computed>(r->legacy[1].kind).diameter, 11);
  EXPECT_EQ(r->legacy[1].spacing, 25);

  // 8193 is one more than the side of 8192 that the budget test gets past this check. The body has
  // no samples, so the refusal has to come from the bounds alone.
  Bytes huge_edge = body(8193, 10, 1, 8, 0, false);
  // Each row puts a damaged brush before a good one. Exactly one warning is expected, so the
  // reader must skip the bad brush by its stored length and still read the second. Offsets in the
  // messages count from the start of the brush's own data.
  const std::vector<std::pair<Bytes, std::vector<std::string>>> cases = {
      {legacy(1, 2, {computed(5, 12), computed(6)}),
       {"brush 1: unexpected end of data at offset 12 (needed 2 more bytes); skipped"}},
      {legacy(1, 2, {sampled(1, "", body(2, 2), 3), computed(6)}), {"brush 1: unknown brush type 3 skipped"}},
      {legacy(1, 2, {sampled(1, "", huge_edge), computed(6)}),
       {"brush 1: limit exceeded: brush sample larger than MAX_EDGE; skipped"}},
      {legacy(1, 2, {sampled(1, "", body(2, 2, 1, 8, 2)), computed(6)}),
       {"brush 1: unsupported: brush sample compression 2; skipped"}},
      {legacy(1, 2, {sampled(1, "", body(2, 2, 1, 12)), computed(6)}), {"brush 1: invalid data: brush sample depth 12; skipped"}},
      {legacy(1, 2, {sampled(1, "", body(0, 2)), computed(6)}), {"brush 1: invalid data: brush sample bounds 0\u00d72; skipped"}},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(warnings(bytes), want) << want[0];

  // The second brush promises 100 bytes and none follow, so its end cannot be found. The first
  // brush is kept and the parse still succeeds.
  Bytes cut = legacy(1, 2, {computed(5)});
  be(cut, 1, 2), be(cut, 100, 4);
  EXPECT_EQ(warnings(cut), std::vector<std::string>{"brush 2: truncated"});
  // The same damage as in the first row, but with no good brush beside it: the warning moves into
  // the error message, because a file without a readable brush fails.
  EXPECT_EQ(failure(legacy(1, 1, {computed(5, 12)})),
            "invalid data: the brush file holds no readable brushes (brush 1: unexpected end of data at offset 12 "
            "(needed 2 more bytes); skipped)");
}

// Each sample is charged before it is decoded: 8192 x 8192 x 2 bytes four times is exactly
// 512 MiB, and one more byte ends the whole file without a single large allocation.
TEST(AbrFiles, SamplesBeyondTheBudgetFailTheWholeFile) {
  // Claims 8192 * 8192 * 2 = 134217728 bytes, a quarter of the budget, while the fixture itself is
  // only the 19-byte header.
  Bytes edge16 = body(8192, 8192, 0, 16, 1, false);
  // RLE rows: 8192 row counts of 2 bytes; the rows themselves are missing, so a decode
  // would fail, but the budget check comes first.
  std::vector<Bytes> brushes(4, sampled(1, "", edge16));
  // One sample of one byte takes the total to 536870913, one past 512 MiB. This must end the parse
  // and not become one more skipped brush.
  brushes.push_back(sampled(1, "", body(1, 1, 0, 8, 1, false)));
  const std::string got = failure(legacy(1, 5, brushes));
  EXPECT_EQ(got, "limit exceeded: abr samples exceed MAX_TOTAL_BYTES");
  // Four such samples alone are within the budget: they fail to decode one by one.
  const Bytes four = legacy(1, 5, {sampled(1, "", edge16), sampled(1, "", edge16), sampled(1, "", edge16),
                                   sampled(1, "", edge16), computed(3)});
  // Reaching the budget exactly is allowed. The computed brush at the end is needed: with four
  // undecodable samples alone the file would hold no readable brush and fail.
  auto r = abr::parse(four);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->warnings.size(), 4u);
}

TEST(AbrFiles, SectionLayout) {
  const Bytes file = sections(6, 2, {section("samp", tips(2, {body(4, 3, 9), body(2, 2, 0x80, 16)})),
                                     section("desc", brush_list(3)), section("lPdc", Bytes{1, 2, 3, 4}),
                                     section("wxyz", Bytes{1}),
                                     section("phry", hierarchy({folder("  Inks  "), preset(), folder(""), preset(),
                                                                group_end(), group_end(), preset()}))});
  auto r = abr::parse(file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, 6);
  EXPECT_EQ(r->subversion, 2);
  ASSERT_EQ(r->samples.size(), 2u);
  EXPECT_EQ(r->samples[0].id, "tip-0");
  EXPECT_EQ(r->samples[0].data, Bytes(12, 9));
  EXPECT_EQ(r->samples[1].depth, 16);
  // A fill of 0x80 makes both bytes of a 16-bit sample equal, so the value is 0x8080 in either
  // byte order and only the division by 65535 is tested.
  EXPECT_FLOAT_EQ(r->samples[1].to_unit()[0], 0x8080 / 65535.0f);
  EXPECT_FLOAT_EQ(r->samples[0].to_unit()[0], 9 / 255.0f);
  ASSERT_EQ(r->brushes.size(), 3u);
  // The lPdc section is passed over without a word, while a key the reader does not know is named
  // in a warning.
  EXPECT_EQ(r->warnings, std::vector<std::string>{"section wxyz ignored"});
  // Names are trimmed, and an empty one becomes "Group". The first preset lies in Inks, the second
  // in the nameless folder inside it, and the third comes after both ends, so it has no folders.
  const std::vector<std::vector<std::string>> want{{"Inks"}, {"Inks", "Group"}, {}};
  EXPECT_EQ(r->folders, want);

  // Subversion 1 skips a 10-byte block; odd section lengths are read with and without padding.
  for (bool pad : {true, false}) {
    // The middle section has 13 bytes, so the brush list after it starts three bytes later with
    // padding than without. One brush in both rounds shows that the reader found the next section
    // either way.
    const Bytes odd = sections(10, 1, {section("samp", tips(1, {body(3, 3)})), section("wxy1", Bytes(13, 1), pad),
                                       section("desc", brush_list(1))});
    auto o = abr::parse(odd);
    ASSERT_TRUE(o) << o.error().message();
    EXPECT_EQ(o->samples.size(), 1u);
    EXPECT_EQ(o->brushes.size(), 1u) << pad;
  }
  // The one-byte file breaks off inside the two-byte version. In the last row the only section is
  // for patterns, which do not count as brushes, so the file fails.
  const std::vector<std::pair<Bytes, std::string>> failures = {
      {sections(6, 3, {}), "unsupported: brush file subversion 3"},
      {sections(5, 1, {}), "unsupported: brush file version 5"},
      {Bytes{0}, "unexpected end of data at offset 0 (needed 1 more bytes)"},
      {sections(6, 2, {section("patt", Bytes{})}), "invalid data: the brush file holds no readable brushes"},
  };
  for (const auto& [bytes, want] : failures) EXPECT_EQ(failure(bytes), want);
  // The last section is left unpadded and 16 bytes without a section signature follow. The
  // expected offset is where those bytes begin, so none of them may be taken for padding or data.
  Bytes trailing = sections(6, 2, {section("desc", brush_list(1), false)});
  put(trailing, "junkjunkjunkjunk");
  EXPECT_EQ(warnings(trailing), std::vector<std::string>{"unexpected data at offset " +
                                                          std::to_string(trailing.size() - 16) + " ignored"});
}

TEST(AbrFiles, FolderHierarchyCaps) {
  std::vector<Value> deep;
  // Opens folders L1 to L40 inside each other with one preset in each, so preset i lies i + 1
  // levels deep before the cap.
  for (int i = 0; i < 40; ++i) {
    deep.push_back(folder("L" + std::to_string(i + 1)));
    deep.push_back(preset());
  }
  // Forty ends match the forty folders opened, those beyond the cap included; the one added after
  // them has nothing left to close.
  for (int i = 0; i < 40; ++i) deep.push_back(group_end());
  deep.push_back(group_end());
  auto r = abr::parse(sections(6, 2, {section("desc", brush_list(40)), section("phry", hierarchy(deep))}));
  ASSERT_TRUE(r);
  // Index 31 is the preset in L32, the deepest level kept. Index 39 also gets 32 names, the last
  // still L32, since L33 to L40 add no level. Index 10 is below the cap and keeps its 11.
  EXPECT_EQ(r->folders[31].size(), 32u);
  EXPECT_EQ(r->folders[39].size(), 32u);
  EXPECT_EQ(r->folders[39].back(), "L32");
  EXPECT_EQ(r->folders[10].size(), 11u);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"brush folders (phry): a folder end without a folder was ignored",
                                                   "brush folders nested deeper than 32 levels were merged into their parent"}));
  // Presets are matched to brushes by position, so the two counts may differ in either direction,
  // and each direction has its own warning. A failed parse gives its message in place of the
  // warnings, so the comparison shows it.
  const auto count_warning = [](std::size_t entries, std::size_t brushes) {
    std::vector<Value> v(entries, preset());
    auto f = abr::parse(sections(6, 2, {section("desc", brush_list(brushes)), section("phry", hierarchy(v))}));
    return f ? f->warnings : std::vector<std::string>{f.error().message()};
  };
  EXPECT_EQ(count_warning(5, 3),
            std::vector<std::string>{"brush folders (phry) list 5 brushes but the file holds 3; the extra entries were ignored"});
  EXPECT_EQ(count_warning(2, 3), std::vector<std::string>{
                                     "brush folders (phry) list 2 brushes but the file holds 3; the rest were imported at the top level"});
  // The section holds the descriptor version and then ends. An unreadable hierarchy costs one
  // warning, and the brush is still read.
  EXPECT_EQ(warnings(sections(6, 2, {section("desc", brush_list(1)), section("phry", Bytes{0, 0, 0, 16})})).size(), 1u);
}

// Embedded patterns share the file's budget: a 1 x 1 channel inside a 30000 x 30000
// pattern is refused as a warning instead of zero-filling a 900 MB plane.
TEST(AbrFiles, EmbeddedPatternsShareTheBudget) {
  Bytes rec;
  be(rec, 1, 4), be(rec, 1, 4), be(rec, 1, 2), be(rec, 1, 2), be(rec, 1, 4), be(rec, 0, 2), rec.push_back(0);
  Bytes list;
  // At 8 bits a plane of this size needs 30000 * 30000 = 900000000 bytes, more than the 536870912
  // of the whole budget.
  for (std::uint32_t v : {0u, 0u, 30000u, 30000u, 24u}) be(list, v, 4);
  // The second number is the count of bytes after it: 4 + 16 + 2 + 1 + 1 = 24. The channel is
  // therefore complete, and the refusal comes from the pattern's size, not from missing data.
  be(list, 1, 4), be(list, 24, 4), be(list, 8, 4);
  for (std::uint32_t v : {0u, 0u, 1u, 1u}) be(list, v, 4);
  be(list, 8, 2), list.push_back(0), list.push_back(5);
  be(rec, 3, 4), be(rec, list.size(), 4);
  put(rec, list);
  Bytes block;
  // Each length is taken from finished bytes, so the block has to be built from the inside out:
  // list, record, block.
  be(block, rec.size(), 4);
  put(block, rec);
  auto r = abr::parse(sections(6, 2, {section("patt", block), section("desc", brush_list(1))}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->patterns.empty());
  EXPECT_EQ(r->warnings, std::vector<std::string>{
                             "embedded patterns unreadable: limit exceeded: pattern planes exceed the decoded-bytes budget"});
}

// The gradient is an object under "Grad" inside another of the same class. The form selects its
// kind: the default is a gradient made of stops, "ClNs" a noise gradient.
Value grd_entry(std::string_view name, std::vector<Value> stops, std::string_view form = "CstS") {
  return Value::obj(Descriptor::create("Grdn").with(
      "Grad", Value::obj(Descriptor::create("Grdn")
                             .with("Nm  ", Value::text_nul(name))
                             .with("GrdF", Value::enumerated("GrdF", form))
                             .with("Clrs", Value::list(std::move(stops))))));
}

Bytes grd_file(std::vector<Value> entries, std::uint16_t version = 5) {
  Bytes o;
  put(o, "8BGR");
  be(o, version, 2);
  put(o, versioned(Descriptor::create("null").with("GrdL", Value::list(std::move(entries)))));
  return o;
}

TEST(GrdFiles, ParsingAndCaps) {
  const Descriptor rgb = Descriptor::create("RGBC").with("Rd  ", Value::dbl(255)).with("Grn ", Value::dbl(128)).with("Bl  ", Value::dbl(0));
  // Location 2048 must be read as 0.5, so the stored scale runs to 4096, while the colour
  // components are divided by 255.
  const Value stop = Value::obj(Descriptor::create("Clrt").with("Clr ", Value::obj(rgb)).with("Lctn", Value::integer(2048)));
  // The integer between the two gradients is passed over, so the noise gradient ends up at index
  // 1.
  auto r = grd::parse(grd_file({grd_entry("A", {stop}), Value::integer(1), grd_entry("N", {}, "ClNs")}));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "A");
  EXPECT_FLOAT_EQ((*r)[0].stops[0].color.c[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ((*r)[0].stops[0].location, 0.5f);
  EXPECT_TRUE((*r)[1].noise);
  // The file of five bytes has half of its version. The last row has a correct version, so only
  // its signature can be refused; the message lists those bytes in decimal.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {grd_file({grd_entry("A", {stop})}, 3), "unsupported: gradient file version 3 (only version 5)"},
      {grd_file({Value::integer(1)}), "invalid data: the gradient file holds no gradients"},
      {Bytes{'8', 'B', 'G', 'R', 0}, "unexpected end of data at offset 4 (needed 1 more bytes)"},
      {Bytes{'8', 'B', 'P', 'T', 0, 5}, "invalid signature [56, 66, 80, 84], expected 8BGR"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(grd::parse(bytes).error().message(), want);
  // One entry past the cap is dropped, and the file still parses.
  std::vector<Value> many(10001, grd_entry("x", {}));
  EXPECT_EQ(grd::parse(grd_file(many))->size(), 10000u);
}

// The header check refuses from a file's first bytes what the whole parse refuses, with
// the parse's own error, and never a file the parse reads: a table of damaged headers of
// both families, then mutated files of each, each checked on its first 18 bytes as an
// import that has only the file's start checks it.
TEST(AbrFiles, HeaderChecksRefuseWhatTheParseRefusesWithItsError) {
  const Bytes good_legacy = legacy(1, 1, {computed(5)});
  const Bytes good_sections = sections(6, 2, {section("samp", tips(2, {body(4, 3, 9)})), section("desc", brush_list(1))});
  // `refused` is the answer expected of check_header. A row with false must also be read by the
  // full parse.
  struct Row {
    Bytes file;
    bool refused;
  };
  // The brush with 0x30 claims 48 bytes and has one. The 8BIX row is long enough for a 12-byte
  // section header, so only the last letter of its signature is wrong.
  const Row rows[] = {
      {{}, true},
      {{0}, true},
      {{0, 4, 0, 0}, true},               // version 4: neither family
      {{0, 11, 0, 1}, true},              // version 11
      {{0, 1}, true},                     // legacy, no count
      {{0, 2, 0}, true},
      {{0, 1, 0, 0}, true},               // no brushes
      {{0, 2, 0, 3}, true},               // ends after the count
      {{0, 2, 0, 1, 0, 1, 0, 0, 0, 0x30, 0xFF}, true},  // the whole file, its first brush truncated
      {{0, 6}, true},                     // sections, no subversion
      {{0, 6, 0, 3}, true},               // subversion 3
      {{0, 7, 0, 1, 1, 2}, true},         // shorter than one section header
      {{0, 10, 0, 2, '8', 'B', 'I', 'X', 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {good_legacy, false},
      {good_sections, false},
      {legacy(2, 2, {Bytes{0, 9, 0, 0, 0, 0}, computed(5)}), false},  // an unknown type, then a brush
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Bytes& b = rows[i].file;
    const auto checked = abr::check_header(b);
    EXPECT_EQ(!checked.has_value(), rows[i].refused) << i;
    const auto parsed = abr::parse(b);
    if (!checked) {
      ASSERT_FALSE(parsed.has_value()) << i;
      EXPECT_EQ(checked.error().message(), parsed.error().message()) << i;
    } else if (!rows[i].refused) {
      EXPECT_TRUE(parsed.has_value()) << i;
    }
  }
  std::mt19937_64 rng(0x4ead);
  const std::size_t rounds = testing::scaled(20000, 300);
  std::size_t refused = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes b = i % 2 ? good_legacy : good_sections;
    // Makes one to three edits. A cut at 0 leaves no bytes, and the loop must stop there, since
    // the remainder by a size of zero is undefined.
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 3); e < edits && !b.empty(); ++e) {
      // Most of the damage in the header, where the check looks.
      const std::size_t at = (rng() & 1) ? rng() % std::min<std::size_t>(b.size(), 16) : rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
        default: b.resize(at);
      }
    }
    // The first 18 bytes take in the two 16-bit header fields and a whole 12-byte section header.
    // Their verdict must match the verdict on all the bytes in both directions.
    const auto head = abr::check_header(std::span<const std::uint8_t>(b).first(std::min<std::size_t>(b.size(), 18)));
    const auto whole = abr::check_header(b);
    ASSERT_EQ(head.has_value(), whole.has_value()) << i;
    // An accepted header promises nothing about the rest of the file, so only refusals are
    // compared with the parse.
    if (head) continue;
    ++refused;
    const auto parsed = abr::parse(b);
    ASSERT_FALSE(parsed.has_value()) << i;
    EXPECT_EQ(head.error().message(), parsed.error().message()) << i;
  }
  // Keeps the loop from passing without testing anything: with 300 rounds, more than 30 files must
  // have been refused.
  EXPECT_GT(refused, rounds / 10);
}

TEST(AbrFiles, MutatedFilesFailCleanly) {
  std::vector<Bytes> seeds = {
      legacy(2, 3, {computed(5), sampled(2, "S", body(3, 2)), sampled(2, "R", body(2, 2, 1, 16))}),
      sections(6, 2, {section("samp", tips(2, {body(4, 3, 9)})), section("desc", brush_list(2)),
                      section("phry", hierarchy({folder("F"), preset(), group_end(), preset()}))}),
      grd_file({grd_entry("A", {})}),
  };
  std::mt19937_64 rng(0xab7);
  const std::size_t rounds = testing::scaled(20000, 300);
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes b = seeds[i % seeds.size()];
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 4); e < edits && !b.empty(); ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
        case 2: b.resize(at); break;
        // An insertion shifts what follows, so stored lengths no longer fit their data.
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
      }
    }
    // A damaged file may still be readable, so success is not ruled out; a failure must carry a
    // message. Every seed goes through both parsers, so each also meets the other's format.
    if (auto got = abr::parse(b); !got) {
      EXPECT_FALSE(got.error().message().empty());
    }
    if (auto got = grd::parse(b); !got) {
      EXPECT_FALSE(got.error().message().empty());
    }
  }
}

}  // namespace abr_test
}  // namespace brevanto::psd
