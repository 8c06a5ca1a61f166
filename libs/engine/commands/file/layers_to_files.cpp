// Layers to Files (layers_to_files.hpp). The document is never changed; files written for
// earlier layers stay when a later save fails, and the command stops there.
#include "engine/commands/file/layers_to_files.hpp"

#include <array>
#include <cstdio>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/session/session.hpp"

namespace brevanto::file_cmds {

namespace layers_to_files_impl {

constexpr std::string_view kId = "file.export.layersToFiles";
constexpr std::array<std::string_view, 2> kExportMenu{"File", "Export"};

}  // namespace layers_to_files_impl

// The number is padded to at least four digits: "poster", 3, "Sky" and "png" give
// "poster_0003_Sky.png" if sanitize leaves the names as they are. Position 12345 simply prints
// five digits.
std::string layer_file_name(std::string_view prefix, std::size_t position, std::string_view layer,
                            std::string_view extension) {
  char number[32];
  std::snprintf(number, sizeof number, "%04zu", position);
  return sanitize(prefix) + "_" + number + "_" + sanitize(layer) + "." + std::string(extension);
}

// Settles format, folder and save options before the loop, so a bad parameter fails before the
// first file is written.
Result layers_to_files(Session& s, const LayersToFilesParams& p) {
  using namespace layers_to_files_impl;
  auto format = format_param(p.format, "png", kId);
  if (!format) return std::unexpected(std::move(format.error()));
  auto out = files_output(s, p.dir, p.output, std::move(*format), SaveOptsParams{p.quality, p.tiff_layers, p.tga_bits}, kId);
  if (!out) return std::unexpected(std::move(out.error()));
  const std::string* folder = &out->folder;
  const std::string& ext = out->extension;
  const SaveOpts* options = &out->options;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  std::string prefix(stem(doc.name));
  // A prefix that is not a string is ignored and the document name's stem stays.
  if (p.prefix)
    if (const std::string* t = p.prefix->if_string()) prefix = *t;
  json::Array files;
  std::size_t position = 0;
  // Runs from the last layer to the first; testing before the decrement keeps the unsigned index
  // from wrapping and handles an empty list.
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    const Layer& layer = doc.layers[i];
    if (p.visible_only && !layer.visible) continue;
    // The number is taken before the adjustment test, so adjustment layers leave a gap: with one
    // in the middle of three layers, the files are numbered 0000 and 0002. Hidden layers skipped
    // above take no number.
    const std::size_t at = position++;
    if (layer.content.kind() == LayerContent::Kind::Adjustment) continue;
    // The copy keeps the document's full size; unlike layer_document, nothing is cropped here.
    Document alone = doc;
    Layer copy = layer;
    // Hidden layers get this far when visible_only is off, and would otherwise be saved as hidden.
    copy.visible = true;
    copy.clipped = false;
    alone.layers.clear();
    alone.layers.push_back(std::move(copy));
    const std::string path = join(*folder, layer_file_name(prefix, at, layer.name, ext));
    // A caller the session restricts writes only inside its roots, and no output ever
    // replaces the document's own file.
    if (!layer_menu_cmds::export_allowed(s, path))
      return std::unexpected(
          EngineError::failed("Layers to Files may not write " + path + ": it lies outside the folders exports may write to"));
    if (st->path)
      if (auto same = same_as_input(path, *st->path)) return std::unexpected(EngineError::failed(std::move(*same)));
    auto saved = save_doc(alone, path, *options);
    if (!saved) return std::unexpected(std::move(saved.error()));
    // Added only after the save succeeded, so the answer lists just the files written.
    files.emplace_back(path);
  }
  return json::Value(json::Object{{"files", json::Value(std::move(files))}});
}

// Uses the same id constant as the parameter checks, so errors and the command table cannot drift
// apart.
CommandSpec layers_to_files_row() {
  return commands::command<LayersToFilesParams, layers_to_files>(layers_to_files_impl::kId, "Layers to Files…",
                                                                 layers_to_files_impl::kExportMenu, native_doc);
}

}  // namespace brevanto::file_cmds
