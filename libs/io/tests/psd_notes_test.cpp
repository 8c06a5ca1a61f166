// Notes ("Anno") and the measurement scale (1074) in PSD files: entries laid out by hand
// from the format's description, the behaviour table of reading and writing, the block
// and resource written back byte for byte while unchanged and rebuilt after an edit, and a
// mutation loop through the block reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/splitmix.hpp"
#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/annotations_map.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto {
namespace psd_notes_test {

namespace fx = psd_fixture;
using fx::Bytes;
using io::annotations_map::Entry;

// Appends a Pascal string padded to an even total. The length byte and the text come first, then a
// zero when the text length is even: "name" takes 1 + 4 + 1 = 6 bytes, "Me!" would take 4 with no
// pad, and "" takes two zeros. The length is cast to one byte, so s must stay under 256 bytes.
void pstr(Bytes& o, std::string_view s) {
  o.push_back(static_cast<std::uint8_t>(s.size()));
  fx::put(o, s);
  if (s.size() % 2 == 0) o.push_back(0);
}

// A "txtA" entry: icon (top, left), popup (top, left, bottom, right), colour record,
// author, modified, text data.
Bytes txta(std::int32_t top, std::int32_t left, std::array<std::int32_t, 4> popup, std::uint16_t space,
           std::array<std::uint16_t, 4> c, std::string_view author, std::string_view modified, const Bytes& text,
           std::uint8_t open = 1) {
  Bytes b;
  fx::put(b, "txtA");
  b.push_back(open);
  b.push_back(28);
  fx::put(b, 1, 2);
  // The icon rectangle is stored as top, left, bottom, right, and here it is 20 high and 16 wide.
  // Only its corner comes from the caller, and that corner is what the reader returns as the
  // note's position.
  for (std::int32_t v : {top, left, top + 20, left + 16}) fx::put(b, static_cast<std::uint32_t>(v), 4);
  for (std::int32_t v : popup) fx::put(b, static_cast<std::uint32_t>(v), 4);
  fx::put(b, space, 2);
  for (std::uint16_t v : c) fx::put(b, v, 2);
  pstr(b, author);
  pstr(b, "name");
  pstr(b, modified);
  // The 12 covers this length field itself, the "txtC" tag and the inner length, four bytes each.
  // The inner length below counts the text alone.
  fx::put(b, text.size() + 12, 4);
  fx::put(b, "txtC");
  fx::put(b, text.size(), 4);
  fx::put(b, text);
  Bytes e;
  // An entry's length includes its own four bytes, hence the + 4. It can only be written once the
  // body is complete, so the body is built in b first.
  fx::put(e, b.size() + 4, 4);
  fx::put(e, b);
  return e;
}

// An entry of a kind the reader does not turn into a note: 4 bytes of length, 4 of tag and 4 of
// payload make the 12. The reader hands it back as raw bytes with the length field included, so
// tests can compare it with this whole value.
Bytes other_entry() {
  Bytes e;
  fx::put(e, 12, 4);
  fx::put(e, "sndA");
  fx::put(e, 0xDEADBEEF, 4);
  return e;
}

// Builds a block: an 8-byte header of two 16-bit numbers and the entry count, then the entries
// back to back. The count is passed separately from the entries so that a test can announce more
// than the block holds.
Bytes anno(std::uint32_t count, std::initializer_list<Bytes> entries) {
  Bytes b;
  fx::put(b, 2, 2);
  fx::put(b, 1, 2);
  fx::put(b, count, 4);
  for (const Bytes& e : entries) fx::put(b, e);
  return b;
}

// Text data as 16-bit units after the FE FF byte order mark. The reader tells the two encodings
// apart by that mark; without it the bytes are taken as Latin-1.
Bytes utf16(std::u16string_view s, bool bom = true) {
  Bytes b;
  if (bom) b = {0xFE, 0xFF};
  for (char16_t u : s) fx::put(b, u, 2);
  return b;
}

// Throws std::bad_variant_access when the entry is raw bytes, so a misread entry kind fails the
// calling test.
Note note_of(const Entry& e) { return std::get<Note>(e); }

TEST(PsdNotes, ReadingEntries) {
  using io::annotations_map::parse_entries;
  // A count of 0 is a successful read of an empty list, which must stay distinct from the empty
  // optional that means unreadable.
  EXPECT_EQ(parse_entries(anno(0, {})), std::vector<Entry>{});
  // Seven bytes, one short of the 8-byte block header.
  EXPECT_FALSE(parse_entries(Bytes{0, 2, 0, 1, 0, 0, 0}));
  const Bytes a = txta(20, 10, {40, 30, 180, 270}, 0, {65535, 0, 32768, 0}, "Ann\xE9", "D:2026", utf16(u"a\r\nb\rc\0"));
  // Announcing 3 entries that holds 2: unreadable as a whole.
  EXPECT_FALSE(parse_entries(anno(3, {a, other_entry()})));
  // An entry whose length is 0 (or anything below its 8-byte header) would never move
  // on: the block is unreadable, and reading it ends.
  Bytes zero(8, 0);
  EXPECT_FALSE(parse_entries(anno(1000000, {zero})));
  Bytes seven;
  fx::put(seven, 7, 4);
  fx::put(seven, "sndA");
  EXPECT_FALSE(parse_entries(anno(2, {seven, seven})));
  auto two = parse_entries(anno(2, {a, other_entry()}));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  const Note n = note_of((*two)[0]);
  EXPECT_TRUE(n.open);
  EXPECT_EQ(n.author, "Ann\xC3\xA9");
  EXPECT_EQ(n.modified, "D:2026");
  EXPECT_EQ(n.text, "a\nb\nc");
  // The file stores top 20 before left 10, while Point takes x first. The popup is reordered in
  // the same way: top 40, left 30, bottom 180, right 270 becomes left, top, right, bottom.
  EXPECT_EQ(n.position, (Point{10, 20}));
  EXPECT_EQ(n.popup, (std::array<double, 4>{30, 40, 270, 180}));
  EXPECT_EQ(n.color, (Color{ColorMode::Rgb, {1, 0, 32768.0f / 65535.0f, 0}, 1}));
  EXPECT_EQ(std::get<Bytes>((*two)[1]), other_entry());
  // Latin-1 text without the mark; colours in grayscale, HSB and CMYK.
  struct ColorCase {
    std::uint16_t space;
    std::array<std::uint16_t, 4> c;
    std::array<float, 3> rgb;
  };
  // Gray runs from 0 for white to 10000 for black, so 2500 gives 1 - 0.25 = 0.75 and 12000 is held
  // at black. In HSB a hue of 21845 is a third of 65535, which is green. CMYK words are inverted:
  // 65535 means no ink, so the 0 in second place is full magenta ink and takes green to 0. Space 7
  // comes out as if its words were RGB.
  for (const ColorCase& cc : std::vector<ColorCase>{{8, {10000, 0, 0, 0}, {0, 0, 0}},
                                                     {8, {12000, 0, 0, 0}, {0, 0, 0}},
                                                     {8, {2500, 0, 0, 0}, {0.75f, 0.75f, 0.75f}},
                                                     {1, {0, 65535, 65535, 0}, {1, 0, 0}},
                                                     {1, {21845, 65535, 65535, 0}, {0, 1, 0}},
                                                     {2, {65535, 0, 65535, 65535}, {1, 0, 1}},
                                                     {7, {65535, 0, 0, 0}, {1, 0, 0}}}) {
    auto e = parse_entries(anno(1, {txta(0, 0, {0, 0, 0, 0}, cc.space, cc.c, "", "", Bytes{'h', 0xE9})}));
    ASSERT_TRUE(e);
    const Note x = note_of((*e)[0]);
    EXPECT_EQ(x.text, "h\xC3\xA9");
    const auto got = x.color.to_rgb();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], cc.rgb[i], 1e-5f) << cc.space << " " << i;
  }
}

// Writes a note whose values do not fit the format, then checks the result twice: by reading it
// back, and byte for byte against an entry laid out by hand. The second check catches mistakes
// that the reader and the writer would share.
TEST(PsdNotes, WritingNotes) {
  Note n;
  // The euro sign is three UTF-8 bytes but one character, and Latin-1 has no place for it, so a
  // single "?" is expected in the file.
  n.author = "\xE2\x82\xAC" "uro";
  n.text = "a\r\nb\nc";
  n.position = Point{10.4, 20.5};
  // Components are clamped before scaling to 16 bits: 1.2 becomes 65535 and -1 becomes 0, while
  // 0.5 gives 32767.5 and rounds up to 32768.
  n.color = Color{ColorMode::Rgb, {1.2f, 0.5f, -1, 0}, 1};
  const Bytes e = io::annotations_map::write_note(n);
  // The position rounds to left 10, top 21. No popup was set on the note, so the expected one
  // follows from the rounded icon: 20 to the right and 20 down gives left 30, top 41, and a size
  // of 240 by 140 gives right 270, bottom 181. Both line break styles in the text become a lone
  // carriage return.
  Bytes want = txta(21, 10, {41, 30, 181, 270}, 0, {65535, 32768, 0, 0}, "?uro", "", utf16(u"a\rb\rc"), 0);
  // Our writer leaves the note name empty.
  auto entries = io::annotations_map::parse_entries(anno(1, {e}));
  ASSERT_TRUE(entries);
  const Note back = note_of((*entries)[0]);
  EXPECT_EQ(back.author, "?uro");
  EXPECT_EQ(back.text, "a\nb\nc");
  EXPECT_EQ(back.position, (Point{10, 21}));
  EXPECT_EQ(back.popup, (std::array<double, 4>{30, 41, 270, 181}));
  // The bytes: as laid out by hand with an empty name (two bytes 00 00 for "name").
  Bytes named = want;
  // The sum is 58, the offset of the author's last letter, so at + 1 is the author's pad byte. The
  // six bytes erased from there are that pad, the name's length and its four letters; the name's
  // own zero pad stays behind. Inserting two zeros then leaves three in a row: the author's pad
  // and the two bytes of an empty name.
  const std::size_t at = 4 + 4 + 4 + 32 + 2 + 8 + 4;  // after the author "?uro" (4 + pad 1)
  named.erase(named.begin() + static_cast<std::ptrdiff_t>(at + 1), named.begin() + static_cast<std::ptrdiff_t>(at + 1 + 6));
  named.insert(named.begin() + static_cast<std::ptrdiff_t>(at + 1), {0, 0});
  // The entry is now four bytes shorter than the length that txta wrote, so the big-endian length
  // in front has to be set again from the new size.
  const std::uint32_t len = static_cast<std::uint32_t>(named.size());
  named[0] = static_cast<std::uint8_t>(len >> 24), named[1] = static_cast<std::uint8_t>(len >> 16);
  named[2] = static_cast<std::uint8_t>(len >> 8), named[3] = static_cast<std::uint8_t>(len);
  EXPECT_EQ(e, named);
  Bytes p;
  io::annotations_map::pascal(p, "");
  EXPECT_EQ(p, (Bytes{0, 0}));
}

// Puts a document in the state an import leaves: the raw block kept in the metadata and the notes
// parsed from it in doc.notes. Raw entries are not copied to the notes, and an unreadable block is
// stored with no notes at all. The export compares these two sides to decide whether the block can
// be written back as it is.
Document with_anno(const Bytes& block) {
  Document doc = Document::create("n", 40, 30, ColorMode::Rgb, SampleType::U8);
  doc.metadata.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("Anno"), make_shared_bytes(block)});
  if (auto entries = io::annotations_map::parse_entries(block))
    for (auto& e : *entries)
      if (auto* n = std::get_if<Note>(&e)) doc.notes.push_back(*n);
  return doc;
}

TEST(PsdNotes, ExportKeepsReplacesOrRemovesTheBlock) {
  using io::annotations_map::export_blocks;
  const Bytes a = txta(20, 10, {0, 0, 0, 0}, 0, {65535, 0, 0, 0}, "A", "", utf16(u"x"));
  const Bytes block = anno(2, {a, other_entry()});
  Document doc = with_anno(block);
  ASSERT_EQ(doc.notes.size(), 1u);
  // Untouched, and with a colour within 1/512 or a position that normalises the same.
  EXPECT_EQ(*export_blocks(doc, doc.metadata.psd_global_blocks)[0].data, block);
  doc.notes[0].color.c[1] = 0.001f;
  doc.notes[0].position.x = 10.4;
  EXPECT_EQ(*export_blocks(doc, doc.metadata.psd_global_blocks)[0].data, block);
  // 10.6 rounds to 11, which differs from the stored 10, so the block has to be rebuilt; 10.4
  // above rounded back to 10.
  doc.notes[0].position.x = 10.6;
  EXPECT_NE(*export_blocks(doc, doc.metadata.psd_global_blocks)[0].data, block);
  // Edited text: the edited note, then the other entry byte for byte, count 2.
  doc.notes[0].position.x = 10;
  doc.notes[0].text = "edited";
  const Bytes edited = *export_blocks(doc, doc.metadata.psd_global_blocks)[0].data;
  auto e = io::annotations_map::parse_entries(edited);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->size(), 2u);
  EXPECT_EQ(note_of((*e)[0]).text, "edited");
  EXPECT_EQ(std::get<Bytes>((*e)[1]), other_entry());
  // Every note deleted: only the other entry stays; with none, the block goes.
  doc.notes.clear();
  auto only = io::annotations_map::parse_entries(*export_blocks(doc, doc.metadata.psd_global_blocks)[0].data);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->size(), 1u);
  Document notes_only = with_anno(anno(1, {a}));
  notes_only.notes.clear();
  EXPECT_TRUE(export_blocks(notes_only, notes_only.metadata.psd_global_blocks).empty());
  // An unreadable block is kept while no note is added; one note replaces it.
  const Bytes bad = anno(5, {a});
  Document unreadable = with_anno(bad);
  EXPECT_TRUE(unreadable.notes.empty());
  EXPECT_EQ(*export_blocks(unreadable, unreadable.metadata.psd_global_blocks)[0].data, bad);
  Note added;
  added.text = "new";
  unreadable.notes.push_back(added);
  auto replaced = io::annotations_map::parse_entries(*export_blocks(unreadable, unreadable.metadata.psd_global_blocks)[0].data);
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->size(), 1u);
  EXPECT_EQ(note_of((*replaced)[0]).text, "new");
  // No stored block: one is appended.
  Document fresh = Document::create("n", 4, 4, ColorMode::Rgb, SampleType::U8);
  fresh.notes.push_back(added);
  const auto appended = export_blocks(fresh, {});
  ASSERT_EQ(appended.size(), 1u);
  EXPECT_EQ(appended[0].key, psd::code("Anno"));
}

// Serialises a descriptor as resource data, with a zero added when the size is odd. The same even
// size is demanded of write_scale_resource at the end of the scale test.
Bytes scale_resource(psd::Descriptor d) {
  Bytes b = psd::VersionedDescriptor{16, std::move(d)}.to_bytes();
  if (b.size() % 2) b.push_back(0);
  return b;
}

TEST(PsdNotes, MeasurementScale) {
  using io::annotations_map::scale_from_resource;
  using psd::Descriptor;
  using psd::Value;
  // The scale may sit inside a "Scl " object under four-letter keys, or at the top level under the
  // long names used further down. The length is taken as the plain number 2.54; its "#Pxl" unit
  // has no effect on the result, whose units come from the "LglU" text.
  const auto nested = scale_from_resource(scale_resource(Descriptor::create("null").with(
      "Scl ", Value::obj(Descriptor::create("null")
                             .with("PxlL", Value::integer(72))
                             .with("LglL", Value::unit_float("#Pxl", 2.54))
                             .with("LglU", Value::text_nul("cm"))))));
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, (MeasurementScale{72, 2.54, "cm"}));
  Descriptor global = Descriptor::create("null");
  // The same key holding a GlobalObject instead of an ordinary object is not accepted as a scale,
  // even though both lengths are present.
  global.items.push_back({psd::Id::of("Scl "), Value{Value::GlobalObject{Descriptor::create("null").with("PxlL", Value::dbl(1)).with("LglL", Value::dbl(1))}}});
  EXPECT_FALSE(scale_from_resource(scale_resource(global)));
  // Text is not converted to a number: "2" as the pixel length makes the whole scale unreadable.
  EXPECT_FALSE(scale_from_resource(scale_resource(Descriptor::create("null").with("pixelLength", Value::text_nul("2")).with("logicalLength", Value::dbl(1)))));
  // Doubles and large integers both count as numbers, and missing units fall back to "pixels"
  // instead of failing the read.
  const auto no_units = scale_from_resource(scale_resource(Descriptor::create("null").with("pixelLength", Value::dbl(3)).with("logicalLength", Value{Value::LargeInteger{4}})));
  ASSERT_TRUE(no_units);
  EXPECT_EQ(no_units->units, "pixels");
  const MeasurementScale s{100, 2.5, "mm"};
  EXPECT_EQ(scale_from_resource(io::annotations_map::write_scale_resource(s)), s);
  EXPECT_EQ(io::annotations_map::write_scale_resource(s).size() % 2, 0u);
}

// Returns a pointer into f.resources, or null when no resource has the id. It is valid only while
// f lives and its resource list is unchanged.
const psd::ImageResource* find(const psd::PsdFile& f, std::uint16_t id) {
  const auto it = std::find_if(f.resources.begin(), f.resources.end(), [&](const auto& r) { return r.id == id; });
  return it == f.resources.end() ? nullptr : &*it;
}

// Runs whole files through import and export in three passes: saved untouched, where the stored
// bytes must return unchanged; saved after edits; and opened with a damaged block.
TEST(PsdNotes, FilesOpenAndSaveTheirNotesAndScale) {
  fx::File f;
  f.width = 40;
  f.height = 30;
  f.merged = Bytes(40 * 30 * 3, 128);
  const Bytes scale = scale_resource(psd::Descriptor::create("null")
                                         .with("pixelLength", psd::Value::dbl(10))
                                         .with("logicalLength", psd::Value::dbl(1))
                                         .with("logicalUnits", psd::Value::text_nul("inches")));
  // The content does not matter to the test, only that the same bytes come back while no count
  // marks are edited.
  const Bytes counts{0, 0, 0, 1, 2, 3};
  f.resources = {{1074, scale}, {1080, counts}};
  Bytes file = fx::write(f);
  // The fixture writer has no global blocks: append "Anno" to the end of the layer and mask
  // section through the library, read back and written.
  auto parsed = psd::PsdFile::from_bytes(file);
  ASSERT_TRUE(parsed);
  const Bytes block = anno(2, {txta(5, 6, {0, 0, 0, 0}, 0, {0, 65535, 0, 0}, "Me", "D:1", utf16(u"hello")), other_entry()});
  parsed->global_blocks.push_back(psd::TaggedBlock{psd::code("8BIM"), psd::code("Anno"), block, std::nullopt});
  parsed->global_mask = Bytes{};
  auto bytes = parsed->to_bytes();
  ASSERT_TRUE(bytes);
  auto r = io::import("t.psd", *bytes, io::ImportOptions{});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.notes.size(), 1u);
  EXPECT_EQ(r->document.notes[0].text, "hello");
  EXPECT_EQ(r->document.measurement.scale, (MeasurementScale{10, 1, "inches"}));
  auto saved = io::export_(r->document, "x.psd", {});
  ASSERT_TRUE(saved);
  auto same = psd::PsdFile::from_bytes(saved->bytes);
  ASSERT_TRUE(same);
  EXPECT_EQ(find(*same, 1074)->data, scale);
  EXPECT_EQ(find(*same, 1080)->data, counts);
  ASSERT_EQ(same->global_blocks.size(), 1u);
  EXPECT_EQ(same->global_blocks[0].data, block);
  // Edited: the note's text, the scale; a count mark drops the stored count information.
  Document doc = r->document;
  doc.notes[0].text = "changed";
  doc.measurement.scale.logical_length = 2;
  doc.measurement.count_groups.push_back(CountGroup{});
  doc.measurement.count_groups[0].points.push_back(Point{1, 1});
  auto edited = io::export_(doc, "x.psd", {});
  ASSERT_TRUE(edited);
  auto ef = psd::PsdFile::from_bytes(edited->bytes);
  ASSERT_TRUE(ef);
  EXPECT_EQ(find(*ef, 1080), nullptr);
  auto again = io::import("t.psd", edited->bytes, io::ImportOptions{});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->document.notes[0].text, "changed");
  EXPECT_EQ(again->document.measurement.scale, (MeasurementScale{10, 2, "inches"}));
  // An unreadable block: the warning, no notes, and the block kept on saving.
  parsed->global_blocks[0].data = anno(9, {other_entry()});
  auto damaged = io::import("t.psd", *parsed->to_bytes(), io::ImportOptions{});
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(damaged->document.notes.empty());
  EXPECT_NE(std::find(damaged->warnings.begin(), damaged->warnings.end(),
                      "the notes (Anno block) could not be read; they are kept unchanged on PSD save unless a note is added"),
            damaged->warnings.end());
}

TEST(PsdNotes, MutationsNeverCrash) {
  // Mixes the reader's paths in one block: a UTF-16 note with an HSB colour, a raw entry, and a
  // Latin-1 note with a gray colour and an empty author. The assertion after it makes sure that
  // mutations start from a readable block.
  const Bytes base = anno(3, {txta(5, 6, {1, 2, 3, 4}, 1, {1, 2, 3, 4}, "Me", "D", utf16(u"hi")), other_entry(),
                               txta(0, 0, {0, 0, 0, 0}, 8, {100, 0, 0, 0}, "", "x", Bytes{'a'})});
  ASSERT_TRUE(io::annotations_map::parse_entries(base));
  // The fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
  SplitMix64 rng{58119};
  const std::size_t rounds = testing::scaled(8000, 400);
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes m = base;
    // The limit is drawn again at each check, giving one to three edits: the first is certain, the
    // second passes in two of three draws and the third in one of three. The empty check must come
    // before the body, where a size of 0 would be a division by zero in the modulo.
    for (unsigned e = 0; e < 1 + rng.next() % 3 && !m.empty(); ++e) {
      const std::size_t at = rng.next() % m.size();
      // at is below the current size, so this cuts the block short, possibly to nothing.
      if (rng.next() % 3 == 0) m.resize(at);
      else m[at] = static_cast<std::uint8_t>(rng.next());
    }
    // Many mutants are expected to be refused, which is fine. One that is accepted must survive
    // writing: its notes and raw entries are split up, as write_anno takes them, and the block
    // built from them must be readable again. Equality with the mutant is not required, since the
    // original order of the entries is lost in the split.
    if (auto entries = io::annotations_map::parse_entries(m)) {
      std::vector<Note> notes;
      std::vector<Bytes> raw;
      for (auto& e : *entries) {
        if (auto* n = std::get_if<Note>(&e)) notes.push_back(*n);
        else raw.push_back(std::get<Bytes>(e));
      }
      EXPECT_TRUE(io::annotations_map::parse_entries(io::annotations_map::write_anno(notes, raw)));
    }
  }
}

}  // namespace psd_notes_test
}  // namespace brevanto
