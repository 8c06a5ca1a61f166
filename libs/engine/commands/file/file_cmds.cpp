// The File command table and its document commands: Close All, Close Others, Reveal in
// Finder, Revert, Open As and Save a Copy. None of them asks about unsaved changes; the
// interface's prompt stands in front of them when they come from the user.
#include "engine/commands/file/file_cmds.hpp"

#include <array>
#include <memory>
#include <string>

#include "color/pixel.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_info.hpp"
#include "engine/commands/file/guide_layout.hpp"
#include "engine/commands/file/layers_to_files.hpp"
#include "engine/commands/file/lut_export.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "io/import.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"

namespace brevanto::file_cmds {

namespace {

constexpr std::array<std::string_view, 1> kFile{"File"};
constexpr std::array<std::string_view, 1> kView{"View"};

EngineError missing_path(std::string_view id) { return EngineError::invalid_params(id, "missing \"path\""); }

// Closes every document from the last index down to 0 except `keep`; how many closed.
std::expected<std::size_t, EngineError> close_all_but(Session& s, std::optional<std::size_t> keep) {
  std::size_t closed = 0;
  for (std::size_t i = s.docs.size(); i-- > 0;) {
    if (keep && i == *keep) continue;
    auto r = s.close(i);
    if (!r) return std::unexpected(std::move(r.error()));
    ++closed;
  }
  (void)purge_tile_blocks();  // the closed documents' blocks go back to the system (see file.close)
  return closed;
}

}  // namespace

Result close_all(Session& s, const commands::NoParams&) {
  if (s.docs.empty()) return std::unexpected(EngineError::no_active_document());
  const std::size_t n = s.docs.size();
  auto closed = close_all_but(s, std::nullopt);
  if (!closed) return std::unexpected(std::move(closed.error()));
  return json::Value(json::Object{{"closed", json::Value(n)}});
}

Result close_others(Session& s, const CloseOthersParams& p) {
  // The field kind has refused a "document" that is no index, or one past the open
  // documents ("no document 5"); left out, the active document is kept.
  std::optional<std::size_t> keep = p.document;
  if (!keep) {
    if (!s.active) return std::unexpected(EngineError::no_active_document());
    keep = *s.active;
  }
  const std::size_t n = s.docs.size();
  auto closed = close_all_but(s, *keep);
  if (!closed) return std::unexpected(std::move(closed.error()));
  if (!s.docs.empty()) s.set_active(0);
  return json::Value(json::Object{{"closed", json::Value(n - 1)}});
}

Result reveal_in_finder(Session& s, const RevealParams& p) {
  constexpr std::string_view kId = "file.revealInFinder";
  // The field kind has refused a "document" that is no index, or one past the open
  // documents ("document 5 has no saved file", the text of an unsaved one).
  std::size_t index = 0;
  if (p.document) {
    index = *p.document;
  } else {
    if (!s.active) return std::unexpected(EngineError::no_active_document());
    index = *s.active;
  }
  if (index >= s.docs.size() || !s.docs[index].path)
    return std::unexpected(EngineError::invalid_params(kId, "document " + std::to_string(index) + " has no saved file"));
  return layer_menu_cmds::reveal(s.host, *s.docs[index].path, p.dry_run);
}

Result revert(Session& s, const commands::NoParamsNoted<kRevertNote>&) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->path) return std::unexpected(EngineError::failed("the document has never been saved"));
  const std::string path = *st->path;
  // The saved file comes back through the open road, as File › Open reads it.
  const std::string name(last_component(path));
  auto imported = read_document(OpenSource{OpenSource::Path{path}}, name, command_open_settings(s), JobCtx{});
  if (!imported) return std::unexpected(std::move(imported.error()));
  if (imported->preview_only) return std::unexpected(EngineError::failed(name + ": " + std::string(kPreviewOnly)));
  Document fresh = std::move(imported->document);
  std::size_t top_level = fresh.layers.size();
  auto r = s.edit("Revert", [&](Document& d, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
    fresh.id = d.id;
    fresh.name = d.name;
    d = std::move(fresh);
    active = d.layers.empty() ? std::nullopt : std::optional(d.layers.back().id);
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  DocState* now = s.active_state();
  now->saved_revision = now->revision;
  now->saved_doc = now->doc;
  return json::Value(json::Object{{"path", json::Value(path)}, {"layers", json::Value(top_level)}});
}

Result open_as(Session& s, const OpenAsParams& p) {
  if (!p.path || p.path->empty()) return std::unexpected(missing_path("file.openAs"));
  std::optional<std::string_view> override_format;
  if (p.as) {
    if (const std::string* t = p.as->if_string()) override_format = *t;
  } else if (p.format) {
    if (const std::string* t = p.format->if_string()) override_format = *t;
  }
  return open_file_as(s, *p.path, override_format);
}

Result save_a_copy(Session& s, const SaveACopyParams& p) {
  constexpr std::string_view kId = "file.saveACopy";
  if (!p.path || p.path->empty()) return std::unexpected(missing_path(kId));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A caller the session restricts (an automation client) writes only inside its roots.
  if (!layer_menu_cmds::export_allowed(s, *p.path))
    return std::unexpected(EngineError::failed("Save a Copy may not write " + *p.path +
                                               ": it lies outside the folders exports may write to"));
  Document copy = *st->doc;
  if (!p.layers) {
    auto flat = flatten_to_surface(st->doc, layer_pixel_format(copy), std::nullopt);
    if (!flat) return std::unexpected(EngineError::failed(*p.path + ": " + flat.error().message()));
    copy.layers.clear();
    copy.layers.push_back(Layer::create("Background", LayerContent(std::move(*flat))));
  }
  auto options = SaveOpts::from_record(SaveOptsParams{p.quality, p.tiff_layers, p.tga_bits}, image_previews_pref(s), kId);
  if (!options) return std::unexpected(std::move(options.error()));
  auto warnings = save_doc(copy, *p.path, *options);
  if (!warnings) return std::unexpected(std::move(warnings.error()));
  json::Array list;
  for (std::string& w : *warnings) list.emplace_back(std::move(w));
  return json::Value(json::Object{{"path", json::Value(*p.path)}, {"warnings", json::Value(std::move(list))}});
}

std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  using commands::command;
  return {
      // Closing every document waits for no job: closing cancels the documents' jobs.
      command<commands::NoParams, close_all>("file.closeAll", "Close All", kFile, has_doc, "Cmd+Alt+W", true,
                                             kNoJobConflict),
      command<CloseOthersParams, close_others>("file.closeOthers", "Close Others", kFile, has_doc, "Cmd+Alt+P"),
      command<RevealParams, reveal_in_finder>("file.revealInFinder", "Reveal in Finder", {}, native_doc),
      command<commands::NoParamsNoted<kRevertNote>, revert>("file.revert", "Revert", kFile, can_revert, "F12"),
      command<SaveACopyParams, save_a_copy>("file.saveACopy", "Save a Copy…", kFile, native_doc, "Cmd+Alt+S"),
      command<OpenAsParams, open_as>("file.openAs", "Open As…", kFile, brush_cmds::always, "Cmd+Alt+Shift+O"),
      command<PlaceEmbeddedParams, place_embedded>("file.placeEmbedded", "Place Embedded…", kFile, native_doc),
      command<PlaceLinkedParams, place_linked>("file.placeLinked", "Place Linked…", kFile, native_doc),
      file_info_row(),
      fit_image_row(),
      conditional_mode_change_row(),
      batch_row(),
      image_processor_row(),
      load_files_into_stack_row(),
      flatten_all_layer_effects_row(),
      flatten_all_masks_row(),
      layers_to_files_row(),
      color_lookup_tables_row(),
      // The View menu's rows wait for no job and leave a floating selection floating, as
      // every View row.
      command<guide_layout::Params, new_guide_layout>("view.newGuideLayout", "New Guide Layout…", kView, has_doc,
                                                      std::nullopt, true, kNoJobConflict | kKeepsFloating),
      command<commands::LayerParams, guides_from_shape>("view.newGuidesFromShape", "New Guides From Shape", kView,
                                                        has_shape, std::nullopt, true, kNoJobConflict | kKeepsFloating),
      command<commands::NoParams, clear_canvas_guides>("view.clearCanvasGuides", "Clear Canvas Guides", kView, has_doc,
                                                       std::nullopt, true, kNoJobConflict | kKeepsFloating),
  };
}

}  // namespace brevanto::file_cmds
