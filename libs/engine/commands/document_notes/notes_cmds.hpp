// The document notes commands: add, edit, delete and list the notes of the active
// document, and import the notes of another file (PSD, PSB or a native document). Each
// edit is one undo step of the session and changes only the document's list of notes; a
// note is addressed by its position in that list.
//
// Parameters are read leniently: "x" and "y" any JSON number, "text", "author" and "path"
// only as texts, "open" and "all" only as booleans, "index" only as a non-negative
// integer; anything else counts as absent. Colours through commands::color_value; an
// unreadable colour gives pale yellow.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/annex/analysis.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::notes_cmds {

using Result = std::expected<json::Value, EngineError>;

// The five rows in their order.
std::vector<CommandSpec> specs();

// "no document open" without a document, "the document has no notes" without a note.
std::optional<std::string> has_notes(const Session& s);

// "D:YYYYMMDDHHMMSSZ" of now in UTC (the digits of the Measurement Log's time text).
std::string pdf_date();
// The same for a count of seconds since 1970.
std::string pdf_date_from_seconds(std::int64_t seconds);

// {"index", "author", "text", "color" (sRGB), "position", "open", "modified"}.
json::Value note_json(std::size_t index, const Note& note);
// {"notes": [note_json…]}.
json::Value list_json(const std::vector<Note>& notes);

// The records of the commands: each key as given, any JSON value, read by the family's
// lenient rules (a value of another type counts as absent unless the command names an
// error for it).
struct AddParams {
  std::optional<json::Value> x, y, text, author, color, open;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "x", .own_type_rule = true, .takes = record::json_type::number},
          self.x);
    v.opt(commands::Param{.key = "y", .own_type_rule = true, .takes = record::json_type::number},
          self.y);
    v.opt(commands::Param{.key = "text", .takes = record::json_type::string}, self.text);
    v.opt(commands::Param{.key = "author", .takes = record::json_type::string}, self.author);
    v.opt(commands::Param{.key = "color",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(commands::Param{.key = "open", .takes = record::json_type::boolean}, self.open);
  }
};
struct SetParams {
  std::optional<json::Value> index, text, author, color, x, y, open;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "index", .own_type_rule = true, .takes = record::json_type::number},
        self.index);
    v.opt(commands::Param{.key = "text", .takes = record::json_type::string}, self.text);
    v.opt(commands::Param{.key = "author", .takes = record::json_type::string}, self.author);
    v.opt(commands::Param{.key = "color",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(commands::Param{.key = "x", .takes = record::json_type::number}, self.x);
    v.opt(commands::Param{.key = "y", .takes = record::json_type::number}, self.y);
    v.opt(commands::Param{.key = "open", .takes = record::json_type::boolean}, self.open);
  }
};
struct DeleteParams {
  std::optional<json::Value> index, all;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "index", .own_type_rule = true, .takes = record::json_type::number},
        self.index);
    v.opt(commands::Param{.key = "all", .takes = record::json_type::boolean}, self.all);
  }
};
struct ImportParams {
  std::optional<json::Value> path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .own_type_rule = true, .takes = record::json_type::string},
          self.path);
  }
};

// The note the "index" value names, or "pass `index`" / "no note N (the document has M)".
std::expected<std::size_t, EngineError> index_of(Session& s, const std::optional<json::Value>& index_value,
                                                 std::string_view id);

Result add(Session& s, const AddParams& params);
Result set(Session& s, const SetParams& params);
Result delete_(Session& s, const DeleteParams& params);
Result list(Session& s, const json::Value& params);
Result import(Session& s, const ImportParams& params);

// Decodes `bytes` as the file `name` and appends its notes to the active document, each
// clamped into the canvas (x to 0..W-16, y to 0..H-20, the popup moved along), in one
// undo step "Import Notes". The list form after the import with "imported".
Result import_notes_from(Session& s, std::string_view name, std::span<const std::uint8_t> bytes);

// The largest notes file read whole: the PSD format's own size limit for a large document.
inline constexpr std::uint64_t kMaxNotesFileBytes = std::uint64_t{4} << 30;  // 4 GiB

}  // namespace brevanto::notes_cmds
