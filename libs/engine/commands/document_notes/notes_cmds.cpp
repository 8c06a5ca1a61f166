/*
 * Adds, edits, deletes, lists and imports the notes of the active document. The handlers that
 * change something check their parameters, make the change to the note list inside Session::edit
 * under a label, and answer in JSON. Notes are addressed by their place in the list, so deleting
 * one shifts the index of those after it, and index_of checks the index on each call that takes
 * one. An import decodes another file, keeps only its notes, moves them onto this document's
 * canvas and appends them.
 */
#include "engine/commands/document_notes/notes_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "format/store/input_file.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::notes_cmds {

namespace {

constexpr std::string_view notes_kAddId = "notes.add";
constexpr std::string_view notes_kSetId = "notes.set";
constexpr std::string_view notes_kDeleteId = "notes.delete";
constexpr std::string_view notes_kImportId = "file.import.notes";

// This reader and the two below treat a value of the wrong type like a missing one. The caller
// decides what that means: in add a missing text becomes empty, while a missing coordinate is an
// error.
std::optional<double> notes_number(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}

std::optional<std::string> notes_text(const std::optional<json::Value>& v) {
  return v && v->is_string() ? std::optional<std::string>(*v->if_string()) : std::nullopt;
}

std::optional<bool> notes_bool(const std::optional<json::Value>& v) {
  return v && v->is_bool() ? std::optional<bool>(*v->if_bool()) : std::nullopt;
}

Color notes_pale_yellow() { return Color{ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}; }

// Only the first three channels are kept, and a fourth one in the input is dropped. The fallback
// repeats the values of notes_pale_yellow, so the two should change together.
Color notes_note_color(const json::Value& v) {
  const commands::Rgba fallback{1.0f, 1.0f, 0.51f, 1.0f};
  const commands::Rgba c = commands::color_value(v, fallback);
  return Color{ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, 1.0f};
}

// JSON has no NaN or infinity, so such a coordinate is written as a default-constructed value.
json::Value notes_num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Moves the note and its popup by the same offset.
void notes_move_note(Note& n, Point to) {
  // The offset has to be taken before the position is overwritten. Moving a note from (10, 10) to
  // (15, 8) shifts by (5, -2), and a popup of {30, 30, 270, 170} becomes {35, 28, 275, 168}.
  const double dx = to.x - n.position.x, dy = to.y - n.position.y;
  n.position = to;
  n.popup = {n.popup[0] + dx, n.popup[1] + dy, n.popup[2] + dx, n.popup[3] + dy};
}

// The name a path's last component gives, the whole path when it has none.
std::string notes_file_name_of(std::string_view path) {
  // Trailing slashes are stripped first, because filename() is empty for a path that ends in one:
  // "a/b.psd/" gives "b.psd". A lone "/" is kept, has no last component and is returned whole, as
  // is a path ending in "..".
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::filesystem::path name = std::filesystem::path(std::string(p)).filename();
  const std::string text = name.string();
  if (text.empty() || text == "." || text == "..") return std::string(path);
  return text;
}

}  // namespace

// An enable test: the returned text is the reason why a command is unavailable, and an empty
// result means that it can run.
std::optional<std::string> has_notes(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->notes.empty()) return std::string("the document has no notes");
  return std::nullopt;
}

// The first 19 characters hold the date and time to the second, and keeping only the digits
// removes the separators: YYYY-MM-DDThh:mm:ss becomes D:YYYYMMDDhhmmssZ. The closing Z marks the
// time as UTC.
std::string pdf_date_from_seconds(std::int64_t seconds) {
  const std::string iso = analysis_cmds::iso_from_seconds(seconds).substr(0, 19);
  std::string out = "D:";
  for (const char c : iso)
    if (c >= '0' && c <= '9') out += c;
  out += 'Z';
  return out;
}

// The same form for the current time. It is what add and set write into `modified`, so both
// functions must keep producing the same layout.
std::string pdf_date() {
  const std::string iso = analysis_cmds::now_iso().substr(0, 19);
  std::string out = "D:";
  for (const char c : iso)
    if (c >= '0' && c <= '9') out += c;
  out += 'Z';
  return out;
}

// A note does not store its own index, so the caller supplies it. The popup rectangle is not part
// of the reply.
json::Value note_json(std::size_t index, const Note& note) {
  const std::array<float, 3> rgb = note.color.to_rgb();
  return json::Value(json::Object{
      {"index", json::Value(static_cast<std::uint64_t>(index))},
      {"author", json::Value(note.author)},
      {"text", json::Value(note.text)},
      {"color", json::Value(json::Array{json::Value(static_cast<double>(rgb[0])),
                                        json::Value(static_cast<double>(rgb[1])),
                                        json::Value(static_cast<double>(rgb[2]))})},
      {"position", json::Value(json::Array{notes_num(note.position.x), notes_num(note.position.y)})},
      {"open", json::Value(note.open)},
      {"modified", json::Value(note.modified)}});
}

json::Value list_json(const std::vector<Note>& notes) {
  json::Array out;
  for (std::size_t i = 0; i < notes.size(); ++i) out.push_back(note_json(i, notes[i]));
  return json::Value(json::Object{{"notes", json::Value(std::move(out))}});
}

// Checks an index against the active document, so a caller that gets a value back may use it on
// that document's list without another test. It holds only until the list changes.
std::expected<std::size_t, EngineError> index_of(Session& s, const std::optional<json::Value>& index_value,
                                                 std::string_view id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const json::Number* n = index_value ? index_value->if_number() : nullptr;
  // Negative and fractional numbers are refused here with the same text as a missing index. The
  // kind test must come first, since as_u64 is dereferenced right after it.
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::unexpected(bad(id, "pass `index`"));
  const std::uint64_t index = *n->as_u64();
  const std::size_t count = st->doc->notes.size();
  // With three notes, 2 is the last index accepted; 3 gives "no note 3 (the document has 3)".
  if (index >= count)
    return std::unexpected(bad(id, "no note " + std::to_string(index) + " (the document has " +
                                       std::to_string(count) + ")"));
  return static_cast<std::size_t>(index);
}

// Both coordinates are required, while the other members fall back to defaults: empty texts, an
// open popup and pale yellow. The note is complete before the edit starts, so the edit only has to
// append it.
Result add(Session& s, const AddParams& p) {
  const std::optional<double> x = notes_number(p.x), y = notes_number(p.y);
  if (!x || !y) return std::unexpected(bad(notes_kAddId, "pass `x` and `y`"));
  if (!std::isfinite(*x) || !std::isfinite(*y)) return std::unexpected(bad(notes_kAddId, "coordinates must be finite"));
  Note note;
  note.author = notes_text(p.author).value_or("");
  note.text = notes_text(p.text).value_or("");
  note.open = notes_bool(p.open).value_or(true);
  note.color = p.color ? notes_note_color(*p.color) : notes_pale_yellow();
  note.position = Point{*x, *y};
  // The popup opens 20 to the right of the note and 20 below it, 240 wide and 140 high: a note at
  // (100, 50) gets {120, 70, 360, 210}.
  note.popup = {*x + 20.0, *y + 20.0, *x + 260.0, *y + 160.0};
  note.modified = pdf_date();
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::size_t index = 0;
  auto done = s.edit("New Note", [&](Document& d, std::optional<LayerId>&) -> Result {
    // The size before the push is the new note's index. It is taken from the document being edited
    // and carried out of the closure for the reply.
    index = d.notes.size();
    d.notes.push_back(note);
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"index", json::Value(static_cast<std::uint64_t>(index))},
                                  {"note", note_json(index, note)}});
}

// Changes only the members that were given. The new version is built on a copy and compared with
// the old one, so a call that changes nothing is answered with changed: false and makes no edit.
Result set(Session& s, const SetParams& p) {
  auto found = index_of(s, p.index, notes_kSetId);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::size_t index = *found;
  // This refers into the document as it was before the edit. What the reply needs is therefore
  // taken from `next`, and `current` is not used once the edit has run.
  const Note& current = s.active_state()->doc->notes[index];
  Note next = current;
  if (auto t = notes_text(p.text)) next.text = *t;
  if (auto a = notes_text(p.author)) next.author = *a;
  if (p.color) next.color = notes_note_color(*p.color);
  if (auto b = notes_bool(p.open)) next.open = *b;
  const std::optional<double> x = notes_number(p.x), y = notes_number(p.y);
  // One coordinate is enough and the other keeps its value: {"x":50} moves a note from (10, 20) to
  // (50, 20). The popup moves along by the same offset.
  if (x || y) {
    const Point to{x.value_or(current.position.x), y.value_or(current.position.y)};
    if (!std::isfinite(to.x) || !std::isfinite(to.y))
      return std::unexpected(bad(notes_kSetId, "coordinates must be finite"));
    notes_move_note(next, to);
  }
  if (next == current)
    return json::Value(json::Object{{"index", json::Value(static_cast<std::uint64_t>(index))},
                                    {"note", note_json(index, current)},
                                    {"changed", json::Value(false)}});
  // Only a new text or author renews the date; a new colour, a move or opening the popup leaves it
  // as it was.
  if (next.text != current.text || next.author != current.author) next.modified = pdf_date();
  // The position alone picks the label, so a call that moves the note and also changes its text is
  // recorded as a move.
  const bool moved = next.position != current.position;
  auto done = s.edit(moved ? "Move Note" : "Edit Note", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.notes[index] = next;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"index", json::Value(static_cast<std::uint64_t>(index))},
                                  {"note", note_json(index, next)},
                                  {"changed", json::Value(true)}});
}

// `all` wins over `index`: when it is true the index is not read at all. When it is false, missing
// or not a boolean, an index is required.
Result delete_(Session& s, const DeleteParams& p) {
  if (notes_bool(p.all).value_or(false)) {
    if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
    // The count has to be taken inside the edit before the list is cleared, because the reply is
    // built afterwards.
    std::size_t before = 0;
    auto done = s.edit("Delete All Notes", [&](Document& d, std::optional<LayerId>&) -> Result {
      before = d.notes.size();
      d.notes.clear();
      return json::Value();
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(before))},
                                    {"remaining", json::Value(0)}});
  }
  auto found = index_of(s, p.index, notes_kDeleteId);
  if (!found) return std::unexpected(std::move(found.error()));
  std::size_t left = 0;
  auto done = s.edit("Delete Note", [&](Document& d, std::optional<LayerId>&) -> Result {
    // erase needs a valid position, and index_of has just checked this one against the active
    // document. Later notes move down by one, so an index a caller kept for them is out of date.
    d.notes.erase(d.notes.begin() + static_cast<std::ptrdiff_t>(*found));
    left = d.notes.size();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"deleted", json::Value(1)},
                                  {"remaining", json::Value(static_cast<std::uint64_t>(left))}});
}

Result list(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  return list_json(st->doc->notes);
}

Result import(Session& s, const ImportParams& p) {
  const std::optional<std::string> path = notes_text(p.path);
  if (!path) return std::unexpected(bad(notes_kImportId, "pass `path` (.psd, .psb or .qvelt)"));
  // Outside input: a regular file inside the read roots, bounded, so a FIFO or a device
  // never blocks the interface and a huge file never fills memory.
  auto bytes = file_cmds::read_input_file(s.read_roots, *path, kMaxNotesFileBytes);
  if (!bytes) return std::unexpected(EngineError::failed(*path + ": " + bytes.error()));
  // Only the last component of the path goes on as the name, which then appears in the "has no
  // notes" message; a read failure above shows the full path.
  return import_notes_from(s, notes_file_name_of(*path), *bytes);
}

// Works on bytes already in memory. The file is decoded and its notes are checked before the
// active document is looked at, so a file without notes is reported even when nothing is open.
Result import_notes_from(Session& s, std::string_view name, std::span<const std::uint8_t> bytes) {
  auto decoded = file_cmds::import(name, bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  std::vector<Note> notes = std::move(decoded->notes);
  if (notes.empty()) return std::unexpected(EngineError::failed(std::string(name) + " has no notes"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const double W = st->doc->width, H = st->doc->height;
  for (Note& n : notes) {
    // Keeps a note 16 from the right edge and 20 from the bottom: on an 800 by 600 document (1000,
    // -5) becomes (784, 0). The inner max holds the upper bound at 0 for a canvas smaller than
    // that, since std::clamp requires its upper bound not to lie below its lower one.
    const Point to{std::clamp(n.position.x, 0.0, std::max(W - 16.0, 0.0)),
                   std::clamp(n.position.y, 0.0, std::max(H - 20.0, 0.0))};
    // A NaN coordinate comes out of std::clamp still NaN, so such a note is imported with its
    // position and popup as they were.
    if (std::isfinite(to.x) && std::isfinite(to.y)) notes_move_note(n, to);
  }
  const std::size_t imported = notes.size();
  auto done = s.edit("Import Notes", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Appending at the end leaves the indices of the existing notes unchanged.
    d.notes.insert(d.notes.end(), notes.begin(), notes.end());
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The state is fetched again because the edit has changed the document since `st` was read. The
  // reply lists all notes, old and new, and `imported` says how many of them are new.
  json::Value out = list_json(s.active_state()->doc->notes);
  (*out.if_object())["imported"] = json::Value(static_cast<std::uint64_t>(imported));
  return out;
}

namespace {

// A row whose summary is the family's own text (it describes alternatives the schema's
// notation cannot), with the record of the keys it reads.
template <class P, Result (*Fn)(Session&, const P&)>
CommandSpec notes_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                      EnableFn enabled, bool recordable, std::string_view summary) {
  // The handler is a template argument, which ties the record type P to the function that takes
  // it: a mismatched pair does not compile.
  return commands::with_summary(commands::command<P, Fn>(id, label, menu, enabled, std::nullopt, recordable),
                                summary);
}

// A row whose handler takes no parameters.
CommandSpec notes_plain_row(std::string_view id, std::string_view label, EnableFn enabled, RunFn run,
                            std::string_view summary) {
  CommandSpec spec;
  spec.id = id;
  spec.label = label;
  spec.enabled = enabled;
  spec.run = run;
  // The menu and the shortcut stay at the spec's defaults, and the command is marked as not
  // recordable. Its one user, notes.list, only reads the document.
  spec.recordable = false;
  return commands::with_summary(commands::with_schema<commands::NoParams>(spec), summary);
}

}  // namespace

std::vector<CommandSpec> specs() {
  // Static, so that a span over this array stays valid after specs() has returned.
  static constexpr std::array<std::string_view, 2> kImportMenu{"File", "Import"};
  constexpr std::span<const std::string_view> none{};
  const EnableFn doc = color_cmds::has_doc;
  // Editing and deleting need a document that has notes, while adding, listing and importing need
  // only an open document, since they also make sense on an empty list.
  return {
      notes_row<AddParams, add>(notes_kAddId, "New Note", none, doc, true,
          R"({"x":px,"y":px,"text":str="","author":str="","color":"#rrggbb"|[r,g,b]=pale yellow,"open":bool=true})"),
      notes_row<SetParams, set>(notes_kSetId, "Edit Note", none, has_notes, true,
          R"({"index":n,"text":str?,"author":str?,"color":"#rrggbb"|[r,g,b]?,"x":px?,"y":px?,"open":bool?})"),
      notes_row<DeleteParams, delete_>(notes_kDeleteId, "Delete Note", none, has_notes, true, R"({"index":n}|{"all":true})"),
      notes_plain_row("notes.list", "Notes", doc, list,
          "{} → notes (index, author, text, colour, position, open, modified)"),
      notes_row<ImportParams, import>(notes_kImportId, "Notes…", kImportMenu, doc, true, R"({"path":".psd|.psb|.qvelt with notes"})"),
  };
}

}  // namespace brevanto::notes_cmds
