// The document notes commands through Session::dispatch: add, edit, move, delete and list
// with their undo labels and refusals, the PDF date under any time zone, and importing the
// notes of a PSD laid out by hand (read by the project's PSD reader), clamped into the
// canvas and appended; a FIFO path is refused without blocking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/document_notes/notes_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto {
namespace notes_cmds_test {

using edit_checks::edited;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
namespace fx = psd_fixture;
using fx::Bytes;

// Results are compared as compact text, so an expected string must match in key order and number
// form too, such as {"deleted":1,"remaining":2}.
std::string text(const json::Value& v) { return json::write_compact(v); }

void open_doc(Session& s, std::uint32_t w = 1000, std::uint32_t h = 800) {
  s.add_document(Document::create("Notes", w, h, ColorMode::Rgb, SampleType::U8));
}

// The steps build on one another in one session: three notes are added, the refusals quote that
// count of 3, and the two deletes then take 1 and 2 of them. Adding a step in between shifts the
// indexes and counts further down.
TEST(NotesCmds, AddEditMoveDeleteWithTheirSteps) {
  Session s;
  open_doc(s);
  const json::Value added = edited(s, "notes.add", parsed(R"({"x":10,"y":20})"), "New Note");
  // An answer without "index" becomes a null value, which fails the comparison instead of
  // dereferencing a null pointer.
  EXPECT_EQ(text(added.find("index") ? *added.find("index") : json::Value()), "0");
  // The reference points into the document that is current now; after each later command the
  // checks fetch the notes from the session again.
  const Note& n = s.active_state()->doc->notes[0];
  // The popup is left, top, right, bottom and is placed from the icon: 10 + 20 = 30 and 20 + 20 =
  // 40, then 240 wide and 140 high, giving 270 and 180.
  EXPECT_EQ(n.popup, (std::array<double, 4>{30, 40, 270, 180}));
  EXPECT_TRUE(n.open);
  EXPECT_EQ(n.author, "");
  EXPECT_EQ(n.color, (Color{ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}));
  // "D:", fourteen digits of date and time, and "Z" make 17 characters.
  EXPECT_EQ(n.modified.size(), 17u);
  // A color that cannot be read does not refuse the note; it falls back to the default yellow.
  edited(s, "notes.add", parsed(R"({"x":1,"y":2,"color":"zz"})"), "New Note");
  EXPECT_EQ(s.active_state()->doc->notes[1].color, (Color{ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}));
  // The fourth number is accepted but dropped: 0.5 does not reach the alpha, which stays 1.
  edited(s, "notes.add", parsed(R"({"x":1,"y":2,"color":[0,0,1,0.5]})"), "New Note");
  EXPECT_EQ(s.active_state()->doc->notes[2].color, (Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f}));
  // Same values: nothing recorded.
  const std::size_t steps = s.active_state()->history.entries().size();
  // Note 0 already has x 10 and an empty text, so the command succeeds, answers "changed": false
  // and adds no history entry.
  auto same = run(s, "notes.set", parsed(R"({"index":0,"x":10,"text":""})"));
  ASSERT_TRUE(same);
  EXPECT_EQ(text(*same->find("changed")), "false");
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  // Moving by x alone keeps y and the date and moves the popup along.
  s.active_state()->doc = [&] {
    // A changed copy replaces the current document, so another holder of the old pointer keeps the
    // old date.
    auto d = std::make_shared<Document>(*s.active_state()->doc);
    // A fixed date far in the past shows whether a command stamps the note. Two real stamps taken
    // within the same second would be equal and prove nothing.
    d->notes[0].modified = "D:20000101000000Z";
    return d;
  }();
  // The move from 10 to 15 shifts the popup by the same 5, so left goes from 30 to 35 and right
  // from 270 to 275, while top and bottom stay.
  edited(s, "notes.set", parsed(R"({"index":0,"x":15})"), "Move Note");
  const Note& moved = s.active_state()->doc->notes[0];
  EXPECT_EQ(moved.position, (Point{15, 20}));
  EXPECT_EQ(moved.popup, (std::array<double, 4>{35, 40, 275, 180}));
  EXPECT_EQ(moved.modified, "D:20000101000000Z");
  // Unlike a move, a change of the text renews the date.
  edited(s, "notes.set", parsed(R"({"index":0,"text":"hi"})"), "Edit Note");
  EXPECT_NE(s.active_state()->doc->notes[0].modified, "D:20000101000000Z");
  // When text and position change in one command, the step takes the move's label.
  edited(s, "notes.set", parsed(R"({"index":0,"text":"ho","x":1})"), "Move Note");
  struct Refusal {
    const char* id;
    const char* params;
    const char* error;
  };
  // Index 3 is well formed but past the last note, 2, and is named in the error; -1 is treated as
  // if no index had been passed. "all": false does not replace an index either.
  const std::vector<Refusal> refusals{
      {"notes.add", R"({"x":1})", "invalid parameters for `notes.add`: pass `x` and `y`"},
      {"notes.set", R"({"index":3})", "invalid parameters for `notes.set`: no note 3 (the document has 3)"},
      {"notes.set", R"({"index":-1})", "invalid parameters for `notes.set`: pass `index`"},
      {"notes.delete", R"({"all":false})", "invalid parameters for `notes.delete`: pass `index`"},
      {"file.import.notes", R"({"path":5})", "invalid parameters for `file.import.notes`: pass `path` (.psd, .psb or .qvelt)"},
  };
  for (const Refusal& r : refusals) {
    // This is a copy of the list, not a reference, so it still holds the old notes when compared
    // after the refusal.
    const auto notes = s.active_state()->doc->notes;
    EXPECT_EQ(refused(s, r.id, parsed(r.params)), r.error) << r.id << " " << r.params;
    EXPECT_EQ(s.active_state()->doc->notes, notes);
  }
  {
    // A JSON value never holds an infinity (it becomes null), so an infinite coordinate
    // arrives as a missing one.
    const auto notes = s.active_state()->doc->notes;
    const json::Value inf(std::numeric_limits<double>::infinity());
    // The object is built directly because JSON text has no way to write an infinity.
    EXPECT_EQ(refused(s, "notes.add", json::Object{{"x", json::Value(1.0)}, {"y", inf}}),
              "invalid parameters for `notes.add`: pass `x` and `y`");
    EXPECT_EQ(s.active_state()->doc->notes, notes);
  }
  EXPECT_EQ(text(edited(s, "notes.delete", parsed(R"({"all":false,"index":0})"), "Delete Note")),
            R"({"deleted":1,"remaining":2})");
  EXPECT_EQ(text(edited(s, "notes.delete", parsed(R"({"all":true})"), "Delete All Notes")),
            R"({"deleted":2,"remaining":0})");
  // With no notes left the command is unavailable as a whole, so the error is not about index 0.
  // Listing still works and answers an empty array.
  EXPECT_EQ(refused(s, "notes.set", parsed(R"({"index":0})")),
            "command `notes.set` is not available right now: the document has no notes");
  EXPECT_EQ(text(*run(s, "notes.list")), R"({"notes":[]})");
}

TEST(NotesCmds, PdfDateIsUtcUnderAnyTimeZone) {
  const char* old = std::getenv("TZ");
  // The value is copied before the loop because setenv may invalidate the pointer from getenv;
  // afterwards the pointer is only tested for null.
  const std::string keep = old != nullptr ? old : "";
  // The zones lie on both sides of UTC and include the quarter-hour offset of Kathmandu and the
  // +14 hours of Kiritimati.
  for (const char* tz : {"UTC", "America/Los_Angeles", "Asia/Kathmandu", "Pacific/Kiritimati"}) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    // This is one second before 2024 in UTC. Local time leaking in would show at once: Kiritimati
    // would already be at 13:59:59 on 1 January.
    EXPECT_EQ(notes_cmds::pdf_date_from_seconds(1704067199), "D:20231231235959Z") << tz;
    // Times before 1970 are clamped to the epoch.
    EXPECT_EQ(notes_cmds::pdf_date_from_seconds(-5), "D:19700101000000Z") << tz;
  }
  // TZ belongs to the whole process, so later tests need it back. An unset variable must be unset
  // again, since an empty TZ is a different setting.
  if (old != nullptr)
    ::setenv("TZ", keep.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// Writes a length byte, the characters and a zero where needed to make the total even: "Ann" takes
// 4 bytes without padding, "name" takes 5 and gets one. The length must fit in one byte.
void pstr(Bytes& o, std::string_view s) {
  o.push_back(static_cast<std::uint8_t>(s.size()));
  fx::put(o, s);
  if (s.size() % 2 == 0) o.push_back(0);
}

// A "txtA" note entry of the "Anno" block at icon (top, left), its popup, red, with text.
Bytes txta(std::int32_t top, std::int32_t left, std::array<std::int32_t, 4> popup, std::u16string_view body) {
  Bytes b;
  fx::put(b, "txtA");
  b.push_back(1);
  b.push_back(28);
  fx::put(b, 1, 2);
  // The icon is written as top, left, bottom, right, 20 high and 16 wide. The cast keeps the two's
  // complement bits of negative values, so -30 becomes FFFFFFE2.
  for (std::int32_t v : {top, left, top + 20, left + 16}) fx::put(b, static_cast<std::uint32_t>(v), 4);
  for (std::int32_t v : popup) fx::put(b, static_cast<std::uint32_t>(v), 4);
  fx::put(b, 0, 2);
  for (std::uint16_t v : {65535, 0, 0, 0}) fx::put(b, v, 2);
  pstr(b, "Ann");
  pstr(b, "name");
  pstr(b, "D:20240506143009Z");
  // The text is UTF-16 behind a big-endian byte order mark, so "far" takes 2 + 6 = 8 bytes.
  Bytes t{0xFE, 0xFF};
  for (char16_t u : body) fx::put(t, u, 2);
  // This length counts itself, the "txtC" tag and the text length, 4 bytes each: 8 + 12 = 20 for
  // "far".
  fx::put(b, t.size() + 12, 4);
  fx::put(b, "txtC");
  fx::put(b, t.size(), 4);
  fx::put(b, t);
  Bytes e;
  // The entry's length also includes its own four bytes.
  fx::put(e, b.size() + 4, 4);
  fx::put(e, b);
  return e;
}

// A 40 x 30 PSD whose "Anno" block holds `entries`.
Bytes psd_with_notes(const std::vector<Bytes>& entries) {
  fx::File f;
  f.width = 40;
  f.height = 30;
  f.merged = Bytes(40 * 30 * 3, 128);
  auto parsed_file = psd::PsdFile::from_bytes(fx::write(f));
  EXPECT_TRUE(parsed_file);
  // Without entries the file has no "Anno" block at all, rather than a block with a count of zero.
  if (entries.empty()) return *parsed_file->to_bytes();
  Bytes block;
  fx::put(block, 2, 2);
  fx::put(block, 1, 2);
  fx::put(block, entries.size(), 4);
  for (const Bytes& e : entries) fx::put(block, e);
  parsed_file->global_blocks.push_back(psd::TaggedBlock{psd::code("8BIM"), psd::code("Anno"), block, std::nullopt});
  parsed_file->global_mask = Bytes{};
  return *parsed_file->to_bytes();
}

TEST(NotesCmds, ImportsPsdNotesClampedIntoTheCanvasAndAppended) {
  testing::TempDir dir;
  const auto path = dir.path / "notes.psd";
  // The first icon lies above and to the right of a 1000 x 800 canvas, the second inside it.
  const Bytes file = psd_with_notes({txta(-30, 1200, {-20, 1210, 120, 1450}, u"far"), txta(5, 6, {0, 0, 0, 0}, u"near")});
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // import reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                             static_cast<std::streamsize>(file.size()));
  Session s;
  open_doc(s, 1000, 800);
  ASSERT_TRUE(run(s, "notes.add", parsed(R"({"x":1,"y":1,"text":"mine"})")));
  const json::Value out =
      edited(s, "file.import.notes", parsed(R"({"path":")" + path.string() + R"("})"), "Import Notes");
  EXPECT_EQ(text(*out.find("imported")), "2");
  const auto& notes = s.active_state()->doc->notes;
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].text, "mine");
  EXPECT_EQ(notes[1].text, "far");
  // The whole icon must fit: x is clamped to 1000 - 16 = 984 and y from -30 to 0.
  EXPECT_EQ(notes[1].position, (Point{984, 0}));
  // The popup follows its icon by the same offset, 1200 - 984 = 216 to the left and 30 down.
  EXPECT_EQ(notes[1].popup, (std::array<double, 4>{1210 - 216, -20 + 30, 1450 - 216, 120 + 30}));
  EXPECT_EQ(notes[1].author, "Ann");
  EXPECT_EQ(notes[1].modified, "D:20240506143009Z");
  EXPECT_EQ(notes[2].position, (Point{6, 5}));
  // A narrow, low document: every imported note at 0.
  Session tiny;
  // The canvas is smaller than the 16 x 20 icon, so the upper limit for x would be 10 - 16 = -6;
  // the position must end at 0, not below it.
  open_doc(tiny, 10, 12);
  ASSERT_TRUE(run(tiny, "file.import.notes", parsed(R"({"path":")" + path.string() + R"("})")));
  for (const Note& n : tiny.active_state()->doc->notes) EXPECT_EQ(n.position, (Point{0, 0}));
  // No annotations, a missing file, a FIFO.
  const auto bare = dir.path / "bare.psd";
  const Bytes plain = psd_with_notes({});
  std::ofstream(bare, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()),
                                             static_cast<std::streamsize>(plain.size()));
  EXPECT_EQ(refused(s, "file.import.notes", parsed(R"({"path":")" + bare.string() + R"("})")),
            "bare.psd has no notes");
  const std::string missing = (dir.path / "gone.psd").string();
  // rfind from position 0 tests for a prefix. Only the path and colon are fixed here; the reason
  // after them is left open.
  EXPECT_EQ(refused(s, "file.import.notes", parsed(R"({"path":")" + missing + R"("})")).rfind(missing + ": ", 0), 0u);
  const auto fifo = dir.path / "pipe.psd";
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string piped = refused(s, "file.import.notes", parsed(R"({"path":")" + fifo.string() + R"("})"));
  EXPECT_EQ(piped.rfind(fifo.string() + ": ", 0), 0u) << piped;
}

}  // namespace notes_cmds_test
}  // namespace brevanto
