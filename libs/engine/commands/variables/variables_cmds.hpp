// Variables and data sets: definitions bind layers to named slots (visibility, a text
// layer's text, a pixel layer's picture); data sets give the slots values. The six
// commands define the variables, store data sets, apply one (one undo step), import them
// from CSV, export one file per data set and list the state. Define, Data Sets and Import
// replace the document without an undo step.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/annex/variables.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
class Session;
struct Document;
}  // namespace brevanto

namespace brevanto::variables_cmds {

std::vector<CommandSpec> specs();

// {"defs", "dataSets", "active"} of the active document.
std::expected<json::Value, EngineError> list(const Session& s);
// The values applied to the document in place, in order; values without a definition of
// their kind, and missing or unsuitable layers, are skipped. The first unreadable picture
// ends it with its error (values before it stay applied).
std::expected<void, EngineError> apply_to_doc(Document& doc, const std::vector<variables::VariableDef>& defs,
                                              const std::vector<variables::DataValue>& values);
// The records of a CSV text: cut at line feeds outside double quotes, a carriage return
// before the cut dropped. Blank records are kept here; callers skip them.
std::vector<std::string_view> csv_records(std::string_view text);
// The cells of one record (at least one), quotes handled as the data-set files use them.
std::vector<std::string> split_csv(std::string_view record, char separator);
EngineError bad(std::string_view id, std::string_view message);

// The file name a naming template gives a data set: "{name}" (letters, digits and "-"
// kept, everything else "_"), then "{index}" (at least three digits), then "{document}".
std::string export_name(std::string_view naming, std::string_view data_set, std::size_t index, std::string_view document);
// The refusal of a name that is not a plain file name after substitution (it holds "/",
// "\" or NUL, or is "." or ".."), so no template writes outside its folder.
inline constexpr std::string_view kNamingNotAPath = "naming must give a file name, not a path";

// The largest CSV file read: 64 MiB.
inline constexpr std::uint64_t kMaxCsvBytes = 64ull << 20;

}  // namespace brevanto::variables_cmds
