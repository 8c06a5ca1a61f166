// The Layer-menu commands outside the layer-tree core: the Layer Style group (Blending
// Options, Global Light, Scale Effects, moving or copying effects between layers, effects
// turned into layers), the Layer Mask commands that bake a mask into pixels, make one from
// transparency or hide the selection, Mask All Objects, Matting, the smart-object stack
// modes, layer export and content options, with the RGBA pixel routines the layer-menu
// pixel operations share.
//
// Every edit is one transaction of the session with one undo step; a refusal leaves the
// document and its history as they were. Parameter errors name the command
// ("invalid parameters for `{id}`: {message}"); their texts stand beside the handlers.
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
#include "engine/commands/layer_effects/layer_effects.hpp"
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

// Enable tests (has_effects: layer_effects/layer_effects.hpp). has_raster_with_mask: an active pixel layer with a mask
// ("the layer has no layer mask"). has_selection_layer: an active layer and a selection
// ("no selection").
std::optional<std::string> has_raster_with_mask(const Session& s);
std::optional<std::string> has_selection_layer(const Session& s);

// Layer Mask handlers.
Result apply_mask(Session& s, const commands::LayerParams& params);
Result mask_from_transparency(Session& s, const commands::LayerParams& params);
Result hide_selection(Session& s, const commands::LayerParams& params);

// The rectangle of a surface as straight RGBA floats (alpha 1 for formats without one),
// four per pixel in row order; and the same written back in the surface's format.
std::vector<float> read_rgba(const Surface& surface, const Rect& r);
void write_rgba(Surface& surface, const Rect& r, const std::vector<float>& rgba);

// Mask All Objects: the subject found in the layer's own pixels (a pixel layer) or in the
// document's composite becomes the layer's mask; {"bounds": [x, y, width, height]}.
Result mask_all_objects_cmd(Session& s, const commands::LayerParams& params);
namespace mask_all_objects {
// The composite of a whole document as segmentation reads it, rendered in 256-pixel tiles.
using Composite = CompositeSampler;
}  // namespace mask_all_objects

// Matting on the active pixel layer. Defringe: colours of the band within "width" pixels
// of every transparent edge taken from further inside. Remove Black or White Matte: the
// premultiplication against black or white undone. Color Decontaminate: the edge handed to
// the decontamination service. The first three never change alpha; parameters are
// clamped, never refused.
struct DefringeParams {
  static constexpr commands::Param kWidth{"width", 1, 200};
  float width = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kWidth, self.width);
  }
};
struct DecontaminateParams {
  static constexpr commands::Param kAmount{"amount", 0, 100};
  static constexpr commands::Param kRadius{"radius", 1, 100};
  float amount = 100.0f;
  float radius = 4.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount);
    v.opt(kRadius, self.radius);
  }
};
Result matting_defringe(Session& s, const DefringeParams& params);
Result edit_rgba(Session& s, std::string_view label, bool white);
Result color_decontaminate(Session& s, const DecontaminateParams& params);
// In place on RGBA floats of w x h pixels; pixels with alpha at most 0.01 count as
// transparent. Fringe pixels (opaque enough, within `radius` of a transparent one) take
// the mean colour of their known neighbours, pass by pass, until no pass changes one.
void defringe(std::vector<float>& rgba, std::size_t w, std::size_t h, std::uint32_t radius);

// Smart-object stack modes. has_smart: the active layer is a smart object ("the active
// layer is not a smart object"). stack_mode stores the mode (none clears it) and renders
// the layer again; {"stackMode": suffix or null}.
struct StackModeName {
  std::string_view suffix;  // of the command id, and the result value
  std::string_view label;   // of the menu and the history
};
const StackModeName& stack_mode_name(std::optional<mode::StackMode> m);
std::optional<std::string> has_smart(const Session& s);
Result stack_mode(Session& s, const commands::LayerParams& params,
                  std::optional<mode::StackMode> m);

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

// The module's registry entries, in the module's order.
std::vector<CommandSpec> specs();

}  // namespace layer_menu_cmds
}  // namespace brevanto
