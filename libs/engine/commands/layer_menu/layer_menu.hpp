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

// The module's parameter error: invalid parameters for `id` with `message`.
EngineError bad(std::string_view id, std::string_view message);

// Enable tests. has_effects: the active layer has at least one enabled effect ("the
// layer has no layer effects"). has_raster_with_mask: an active pixel layer with a mask
// ("the layer has no layer mask"). has_selection_layer: an active layer and a selection
// ("no selection").
std::optional<std::string> has_effects(const Session& s);
std::optional<std::string> has_raster_with_mask(const Session& s);
std::optional<std::string> has_selection_layer(const Session& s);

// Layer Style parameters and handlers.
// Global Light: left out, the document's own angle and altitude stay; the defaults the
// summary shows are a new document's.
struct GlobalLightParams {
  commands::Given<float> angle{false, 120.0f, {}, false};
  commands::Given<float> altitude{false, 30.0f, {}, false};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{"angle", -180, 180}, self.angle);
    v.opt(commands::Param{"altitude", 0, 90}, self.altitude);
  }
};
// Scale Effects: the percentage (clamped) and the layer, the active one when left out.
struct ScaleEffectsParams {
  static constexpr commands::Param kScale{"scale", 1, 1000};
  double scale = 100.0;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kScale, self.scale);
    v.opt("layer", self.layer);
  }
};
// Move or copy layer effects: both layers needed (refused as "must be a layer id"), one
// effect by its index or all of them.
struct TransferParams {
  commands::Given<std::optional<std::uint64_t>> from;
  commands::Given<std::optional<std::uint64_t>> to;
  commands::Given<std::optional<std::uint64_t>> effect;
  bool copy = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "from", .shown = "id"}, self.from);
    v(commands::Param{.key = "to", .shown = "id"}, self.to);
    v.opt(commands::Param{.key = "effect",
                          .shown = "index",
                          .note = "default: all effects",
                          .refusal = "`effect` must be an effect index"},
          self.effect);
    v.opt("copy", self.copy);
  }
};
Result global_light(Session& s, const GlobalLightParams& params);
Result scale_effects(Session& s, const ScaleEffectsParams& params);
Result transfer_effects(Session& s, const TransferParams& params);
// Blending Options: the values that are more than one type (Blend If, the channel list,
// knockout and the switches, refused with the given value shown) are taken as given and
// checked by the handler, every check before anything changes.
struct BlendingParams {
  static constexpr std::string_view kNote =
      "(Blend If values 0..255; split points fade; null resets. Advanced Blending: channels = "
      "which colour channels blend (R G B / C M Y K / L a b); Brevanto's defaults are knockout "
      "none, interior effects off, clipped layers as group on, transparency shapes on, masks "
      "hide effects off)";
  std::optional<LayerId> layer;
  std::optional<std::string> blend;
  std::optional<float> opacity;
  std::optional<float> fill_opacity;
  std::optional<json::Value> blend_if;
  std::optional<json::Value> channels;
  std::optional<json::Value> knockout;
  std::optional<json::Value> interior, clipped, shapes, mask_hides, vector_hides;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt("layer", self.layer);
    v.opt(Param{.key = "blend", .shown = R"("normal|multiply|…")"}, self.blend);
    v.opt(Param{"opacity", 0, 100}, self.opacity);
    v.opt(Param{"fillOpacity", 0, 100}, self.fill_opacity);
    v.opt(Param{.key = "blendIf",
                .shown = R"({"channel":"gray|red|green|blue|cyan|…"|index="gray","thisLayer":[black,white]|[blackLo,blackHi,whiteLo,whiteHi]?,"underlying":[…]?}|[{…},…]|null)"},
          self.blend_if);
    v.opt(Param{.key = "channels", .shown = "[bool,…]"}, self.channels);
    v.opt(Param{.key = "knockout", .shown = R"("none|shallow|deep")"}, self.knockout);
    v.opt(Param{.key = "blendInteriorEffectsAsGroup", .shown = "bool"}, self.interior);
    v.opt(Param{.key = "blendClippedLayersAsGroup", .shown = "bool"}, self.clipped);
    v.opt(Param{.key = "transparencyShapesLayer", .shown = "bool"}, self.shapes);
    v.opt(Param{.key = "layerMaskHidesEffects", .shown = "bool"}, self.mask_hides);
    v.opt(Param{.key = "vectorMaskHidesEffects", .shown = "bool"}, self.vector_hides);
  }
};
// One Blend If entry of the "blendIf" value, read as a record (an entry that is no object
// has none of its fields).
struct BlendIfEntry {
  std::optional<json::Value> channel, this_layer, underlying;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("channel", self.channel);
    v.opt("thisLayer", self.this_layer);
    v.opt("underlying", self.underlying);
  }
};
Result blending_options(Session& s, const BlendingParams& params);

// One side of a Blend If entry (`key` names it in the refusal): nothing when absent, else
// the range [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh].
std::expected<std::optional<blend_if::BlendRange>, EngineError> blend_if_entries(
    const std::optional<json::Value>& value, std::string_view key);
// One advanced-blending switch (`key` names it in the refusal): nothing when absent or
// null, else true or false.
std::expected<std::optional<bool>, EngineError> advanced_params(
    const std::optional<json::Value>& value, std::string_view key);

// Layer Mask handlers.
Result apply_mask(Session& s, const commands::LayerParams& params);
Result mask_from_transparency(Session& s, const commands::LayerParams& params);
Result hide_selection(Session& s, const commands::LayerParams& params);

// The rectangle of a surface as straight RGBA floats (alpha 1 for formats without one),
// four per pixel in row order; and the same written back in the surface's format.
std::vector<float> read_rgba(const Surface& surface, const Rect& r);
void write_rgba(Surface& surface, const Rect& r, const std::vector<float>& rgba);

// Layer › Layer Style › Create Layer: every enabled effect into a pixel layer of its own;
// {"layers": n}.
Result create_layer(Session& s, const commands::LayerParams& params);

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
