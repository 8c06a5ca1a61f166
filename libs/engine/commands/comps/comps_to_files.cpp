// Layer Comps to Files: each chosen comp applied to a copy of the active document, the copy
// saved through the ordinary save path. The open document, its last applied comp and its
// history never change; files written for earlier comps stay when a later save fails.
#include <cstdio>
#include <unordered_set>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/comps/comps_cmds.hpp"
#include "engine/commands/file/layers_to_files.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::comps_cmds {

namespace {

constexpr std::string_view kExportId = "file.export.layerCompsToFiles";

}  // namespace


Result comps_to_files(Session& s, const ExportParams& p) {
  auto from = file_cmds::to_files_source(s, p, kExportId);
  if (!from) return std::unexpected(std::move(from.error()));
  const std::shared_ptr<const Document>& source = from->doc;
  std::unordered_set<std::uint32_t> choice;
  bool all = false;
  // A choice that is no list names no comp: refused rather than read as every comp.
  if (p.comps && !p.comps->is_null() && !p.comps->is_array())
    return std::unexpected(EngineError::invalid_params(kExportId, "`comps` must be a list of layer comp ids"));
  if (p.comps && p.comps->is_array()) {
    for (const json::Value& v : *p.comps->if_array()) {
      auto id = commands::u32_id(kExportId, "comps", v);
      if (!id) return std::unexpected(std::move(id.error()));
      choice.insert(*id);
    }
  } else if (p.selected_only) {
    auto id = comp_param(*source, {}, kExportId);
    if (!id) return std::unexpected(std::move(id.error()));
    choice.insert(*id);
  } else {
    all = true;
  }
  json::Array files;
  for (std::size_t i = 0; i < source->layer_comps.size(); ++i) {
    const comps::LayerComp& comp = source->layer_comps[i];
    if (!all && !choice.contains(comp.id)) continue;
    const std::string path =
        file_cmds::join(from->out.folder, file_cmds::layer_file_name(from->prefix, i, comp.name, from->out.extension));
    Document copy = *source;
    apply_comp(copy, comp, false);
    copy.last_applied_comp = comp.id;
    if (auto saved = file_cmds::save_export_file(s, "Layer Comps to Files", path, copy, *from); !saved)
      return std::unexpected(std::move(saved.error()));
    files.emplace_back(path);
  }
  if (files.empty()) return std::unexpected(EngineError::invalid_params(kExportId, "no matching layer comps"));
  return json::Value(json::Object{{"files", json::Value(std::move(files))}});
}

}  // namespace brevanto::comps_cmds
