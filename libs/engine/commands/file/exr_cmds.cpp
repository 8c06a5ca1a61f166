/*
 * Answers two commands from the raw bytes of an EXR file: exr_parts turns the entries found in
 * them into a JSON array, while open_exr_parts imports a selection as a document and adds it to
 * the session. The selection comes from free-form keys such as "part/beauty", so open_exr_parts
 * takes the raw parameters, reads the fixed fields through OpenExrPartsParams and gathers the rest
 * with selected. Parameters are checked before the file is read, and each failing step returns its
 * error at once.
 */
#include "engine/commands/file/exr_cmds.hpp"

#include <array>

#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/session/session.hpp"
#include "io/exr/exr_parts.hpp"

namespace brevanto::exr_cmds {

namespace {

constexpr std::string_view kListId = "file.exrParts";
constexpr std::string_view kOpenId = "file.openExrParts";
constexpr std::array<std::string_view, 1> kExrFileMenu{"File"};

std::string_view exr_kind_name(io::exr_parts::EntryKind k) {
  switch (k) {
    case io::exr_parts::EntryKind::Part: return "part";
    case io::exr_parts::EntryKind::Group: return "group";
    case io::exr_parts::EntryKind::Cryptomatte: return "cryptomatte";
  }
  // Reached only for a value outside the enumerators above; the switch has no default.
  return "part";
}

EngineError exr_missing_path(std::string_view id) { return EngineError::invalid_params(id, "missing \"path\""); }

}  // namespace

// With the prefix "part/", {"part/beauty": true, "part/depth": false, "part/id": "true"} gives
// just "beauty": false and the string "true" both count as not selected.
std::vector<std::string> selected(const json::Value& params, std::string_view prefix) {
  std::vector<std::string> out;
  const json::Object* o = params.if_object();
  if (o == nullptr) return out;
  // The object keeps its members in ascending byte order of their keys.
  for (const auto& [key, value] : *o)
    if (key.starts_with(prefix) && value.if_bool() != nullptr && *value.if_bool()) out.push_back(key.substr(prefix.size()));
  return out;
}

std::expected<json::Value, EngineError> exr_parts(Session&, const ExrPartsParams& p) {
  if (!p.path || p.path->empty()) return std::unexpected(exr_missing_path(kListId));
  auto bytes = file_cmds::read_file(*p.path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto entries = io::exr_parts::entries(*bytes);
  if (!entries) return std::unexpected(EngineError::failed(*p.path + ": " + entries.error().message()));
  json::Array out;
  // "view" and "objects" are JSON null for an entry without them, so each object has the same
  // seven keys.
  for (const io::exr_parts::Entry& e : *entries) {
    out.emplace_back(json::Object{
        {"kind", json::Value(exr_kind_name(e.kind))},
        {"name", json::Value(e.name)},
        {"view", e.view ? json::Value(*e.view) : json::Value()},
        {"width", json::Value(e.width)},
        {"height", json::Value(e.height)},
        {"channels", json::Value(e.channels)},
        {"objects", e.objects ? json::Value(*e.objects) : json::Value()},
    });
  }
  return json::Value(std::move(out));
}

std::expected<json::Value, EngineError> open_exr_parts(Session& s, const json::Value& params) {
  auto p = commands::read_params<OpenExrPartsParams>(params, kOpenId, true);
  if (!p) return std::unexpected(std::move(p.error()));
  if (!p->path || p->path->empty()) return std::unexpected(exr_missing_path(kOpenId));
  if (p->view != "both" && p->view != "left" && p->view != "right")
    return std::unexpected(
        EngineError::invalid_params(kOpenId, "view is \"" + p->view + "\"; it is \"both\", \"left\" or \"right\""));
  // The same parameters are scanned once per prefix, which keeps a part and a group of the same
  // name apart.
  io::exr_parts::Selection selection{selected(params, "part/"), selected(params, "group/"), p->view, p->precomp};
  auto bytes = file_cmds::read_file(*p->path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto imported = io::exr_parts::import(file_cmds::stem(*p->path), *bytes, selection);
  if (!imported) return std::unexpected(EngineError::failed(*p->path + ": " + imported.error().message()));
  // Has to run before add_document, which is handed the document by move; the warnings stay in
  // `imported` and are still readable afterwards.
  json::Value color = color_open_policy(s, imported->document, s.pref_ignore_exif_profile_tag());
  const std::size_t at = s.add_document(std::move(imported->document), *p->path);
  json::Array warnings;
  for (std::string& w : imported->warnings) warnings.emplace_back(std::move(w));
  return json::Value(json::Object{{"document", json::Value(at)},
                                  {"color", std::move(color)},
                                  {"warnings", json::Value(std::move(warnings))}});
}

std::vector<CommandSpec> specs() {
  // The hand-built row below takes both its summary and its schema from this one record, so they
  // stay in step with the fields the handler reads.
  const commands::ParamSchema* open_schema = commands::schema_of<OpenExrPartsParams>();
  return {
      commands::command<ExrPartsParams, exr_parts>(kListId, "EXR Parts Info", {}, brush_cmds::always),
      // The selection's keys are not fields of the record, so the handler takes the
      // parameters themselves and reads the record's fields at its start.
      CommandSpec{kOpenId, "Open EXR Parts…", kExrFileMenu, open_schema->summary, brush_cmds::always,
                  &open_exr_parts, std::nullopt, true, open_schema},
  };
}

}  // namespace brevanto::exr_cmds
