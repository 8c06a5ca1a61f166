// Layer export and content options (file/layer_export.cpp): one layer written to an image
// file (Quick Export as PNG, Export As), the editor that edits a layer's content, and
// showing a linked smart object's file in the desktop's file manager. None of them changes
// the document. Their rows are part of the table of module layer_menu_cmds
// (commands/layer_menu_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "base/json.hpp"
#include "doc/model/blending.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/editing/composite_sampler.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
struct HostServices;
struct Document;
namespace commands {
struct LayerParams;
}  // namespace commands
namespace mode {
enum class StackMode : std::uint8_t;
}  // namespace mode

namespace layer_menu_cmds {

using Result = std::expected<json::Value, EngineError>;

// Layer export. layer_document: the layer alone as it composites over transparency,
// cropped to its visible pixels on the canvas, as a one-layer document. export_layer
// writes it to "path" (format from the extension; "scale" percent) inside the session's
// export roots, never over the document's own file.
std::expected<Document, EngineError> layer_document(const Document& doc, LayerId id);
// Whether the session's export roots let an export write `path` (always without roots; a
// path that cannot be resolved never): the writers' own rule (editing/output_file.hpp).
using file_cmds::export_allowed;
struct ExportParams {
  static constexpr std::string_view kNote = "(format from the path's extension)";
  std::optional<LayerId> layer;
  commands::Given<std::optional<std::string>> path;  // needed: "missing `path` (UIs ask for one)"
  double scale = 100.0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v(commands::Param{.key = "path", .shown = "text"}, self.path);
    v.opt(commands::Param{"scale", 1, 1000}, self.scale);
  }
};
Result export_layer(Session& s, const ExportParams& params, std::string_view id, bool png_only);

// Layer Content Options: which editor edits the active layer's content.
std::optional<std::string> has_content_options(const Session& s);
Result content_options(Session& s, const commands::NoParams&);

// Reveal a linked smart object's file: its folder is shown in the desktop's file manager.
// The path is handed over as one argument, never through a shell; a path starting with
// "-" is refused, since the opener would take it for an option.
inline constexpr std::string_view kRevealProgram = "xdg-open";
struct RevealCommand {
  std::string program;
  std::vector<std::string> args;
};
std::optional<std::string> has_linked_smart(const Session& s);
std::expected<RevealCommand, EngineError> reveal_command(std::string_view path);
Result reveal(const HostServices& host, std::string_view path, bool dry_run);
struct RevealParams {
  bool dry_run = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("dryRun", self.dry_run);
  }
};
Result reveal_in_finder(Session& s, const RevealParams& params);

}  // namespace layer_menu_cmds
}  // namespace brevanto
