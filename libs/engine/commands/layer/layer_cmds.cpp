// The layer commands of the core table: new pixel layers and groups, duplicate, delete,
// the Layers panel's properties, restacking, clipping, layer masks and the horizontal
// canvas flip.
//
// Each editing handler makes its change in one edit transaction (Session::edit) and so
// records one undo step; a refusal leaves the document, its history and its active layer
// as they were. The restacking, clipping, mask and flip commands only pick the constant
// their shared operation needs (restack.hpp, targets.hpp, turn.hpp); that operation finds
// its targets and runs the transaction.
//
// Refusal texts of these handlers, besides those of the operations they call:
//   "layer.delete"                     Failed "a document must keep at least one layer"
//   "layer.setProps"                   InvalidParams "unknown blend mode `{text}`",
//                                      InvalidParams "unknown lock `{name}`",
//                                      InvalidParams "locks: `{name}`: invalid type: …, expected a
//                                      boolean", "`channels[{i}]`: invalid type: …, expected a
//                                      boolean"
//   "layer.layerMask.revealSelection"  Failed "no selection"
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/turn.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/restack.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::commands {

namespace {
// Named so that the helpers below stay apart from those of other sources compiled in the
// same unity batch.
namespace core_layer {

using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kSetPropsId = "layer.setProps";

constexpr std::array<std::string_view, 1> kMenuLayer{"Layer"};
constexpr std::array<std::string_view, 2> kMenuLayerNew{"Layer", "New"};
constexpr std::array<std::string_view, 2> kMenuLayerDelete{"Layer", "Delete"};
constexpr std::array<std::string_view, 2> kMenuLayerArrange{"Layer", "Arrange"};
constexpr std::array<std::string_view, 2> kMenuLayerMask{"Layer", "Layer Mask"};
constexpr std::array<std::string_view, 2> kMenuImageRotation{"Image", "Image Rotation"};

// ---- New layer, new group -------------------------------------------------------------

// New Layer and New Group: the name, the next free "Layer N" or "Group N" when left out.
struct NewLayerParams {
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
  }
};

Result create_layer(Session& s, const NewLayerParams& params, bool group) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::string name =
      params.name ? *params.name : st->doc->next_layer_name(group ? "Group" : "Layer");
  auto made = s.edit(
      group ? "New Group" : "New Layer",
      [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
        const LayerId id =
            d.insert_above(active, group ? layer_multi_cmds::new_group(name)
                                         : Layer::raster(name, layer_pixel_format(d)));
        active = id;
        return id;
      });
  if (!made) return std::unexpected(std::move(made.error()));
  layer_multi_cmds::note_inert_insert(s, *made);
  return json::Value(json::Object{{"layer", json::Value(made->value)}});
}

Result run_new_layer(Session& s, const NewLayerParams& params) {
  return create_layer(s, params, false);
}
Result run_new_group(Session& s, const NewLayerParams& params) {
  return create_layer(s, params, true);
}

// ---- Duplicate ----------------------------------------------------------------------

// Duplicate Layer: a given "layer" (whatever its value: the layer it names, else the
// active one) is copied alone; left out, every selected layer.
struct DuplicateParams {
  static constexpr std::string_view kNote = "(no layer: every selected layer)";
  Given<std::optional<LayerId>> layer;
  bool in_place = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "inPlace",
                .note = "artboards: keep the copy on the original instead of beside it"},
          self.in_place);
  }
};

Result run_duplicate(Session& s, const DuplicateParams& params) {
  const bool in_place = params.in_place;
  if (!params.layer.given)
    if (const DocState* st = s.active_state(); st && st->selected_layers().size() > 1)
      return layer_multi_cmds::duplicate_selected(s, in_place, "Duplicate Layers");
  auto source = layer_or_active(s, params.layer.value);
  if (!source) return std::unexpected(std::move(source.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> before = st->doc;
  auto made = s.edit(
      "Duplicate Layer",
      [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
        auto id = layer_multi_cmds::copy_above(d, *source, in_place);
        if (id) active = *id;
        return id;
      });
  if (!made) return std::unexpected(std::move(made.error()));
  // Only the layers changed: redraw where the two trees differ, the inserted copy
  // included, when that can be bounded.
  layer_multi_cmds::note_insert(s, *before);
  return json::Value(json::Object{{"layer", json::Value(made->value)}});
}

// ---- Delete -------------------------------------------------------------------------

// Delete Layer: as Duplicate Layer, a given "layer" alone, else every selected layer.
struct DeleteParams {
  static constexpr std::string_view kNote = "(no layer: every selected layer)";
  Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

Result run_delete(Session& s, const DeleteParams& params) {
  if (!params.layer.given)
    if (const DocState* st = s.active_state(); st && st->selected_layers().size() > 1)
      return layer_multi_cmds::delete_selected(s);
  auto target = layer_or_active(s, params.layer.value);
  if (!target) return std::unexpected(std::move(target.error()));
  auto done = s.edit(
      "Delete Layer",
      [&](Document& d, std::optional<LayerId>& active) -> std::expected<bool, EngineError> {
        const std::vector<LayerId> candidates =
            layer_multi_cmds::deletion_neighbours(d.layers, *target);
        if (!d.remove(*target)) return std::unexpected(EngineError::no_such_layer(*target));
        if (d.layers.empty())
          return std::unexpected(EngineError::failed("a document must keep at least one layer"));
        if (active && d.layer(*active) == nullptr) {
          active.reset();
          for (const LayerId c : candidates)
            if (d.layer(c) != nullptr) {
              active = c;
              break;
            }
        }
        return true;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value();
}

// ---- Layer properties ---------------------------------------------------------------

// The lock a "locks" member names, or null.
bool* lock_named(Locks& locks, std::string_view name) {
  if (name == "transparency") return &locks.transparency;
  if (name == "pixels") return &locks.pixels;
  if (name == "position") return &locks.position;
  if (name == "artboard") return &locks.artboard;
  if (name == "all") return &locks.all;
  return nullptr;
}

// The parameters of Layer Properties. Each property is left as it is when its key is
// missing; a key of another JSON type is refused. "clipped" and "channels" are Given because their
// presence alone keeps the transaction's damage, and the keys given decide the history
// label.
struct SetPropsParams {
  std::optional<LayerId> layer;
  std::optional<std::string> name;
  std::optional<bool> visible;
  std::optional<double> opacity, fill;
  std::optional<std::string> blend;
  Given<std::optional<bool>> clipped;
  std::optional<bool> locked;
  std::optional<json::Value> locks;
  Given<json::Value> channels;
  ParamKeys keys;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).opt("name", self.name).opt("visible", self.visible);
    v.opt(commands::Param{.key = "opacity",
                          .shown = "0..1?",
                          .bare = true}, self.opacity).opt(commands::Param{.key = "fill",
                          .shown = "0..1?",
                          .bare = true}, self.fill).opt(commands::Param{.key = "blend",
                          .shown = R"~("Multiply|…"?)~",
                          .bare = true},
          self.blend);
    v.opt("clipped", self.clipped)
        .opt("locked", self.locked)
        .opt(commands::Param{.key = "locks",
                             .shown =
                                 R"~({"transparency","pixels","position","artboard","all":bool}?)~",
                             .bare = true,
                             .takes = record::json_type::map},
             self.locks);
    v.opt(commands::Param{.key = "channels",
                          .shown = "[bool,…]? (Advanced Blending: which colour channels blend, R G "
                                   "B / C M Y K / L a b)",
                          .bare = true,
                          .takes = record::json_type::sequence},
          self.channels)
        .keys(self.keys);
  }
};

float unit_float(double v) {
  // Clamped before narrowing, so a huge value never meets the float conversion.
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// Writes the given properties to `layer` in the order of the properties table.
std::expected<void, EngineError> apply_props(Layer& layer, const SetPropsParams& p) {
  if (p.name) layer.name = *p.name;
  if (p.visible) layer.visible = *p.visible;
  if (p.opacity) layer.opacity = unit_float(*p.opacity);
  if (p.fill) layer.fill_opacity = unit_float(*p.fill);
  if (p.blend) {
    const auto mode = blend_from_str(*p.blend);
    if (!mode)
      return std::unexpected(EngineError::invalid_params(kSetPropsId, "unknown blend mode `" + *p.blend + "`"));
    layer.blend = *mode;
  }
  if (p.clipped.value) layer.clipped = *p.clipped.value;
  if (p.locked) layer.locks.all = *p.locked;
  if (const json::Array* flags = p.channels.value.if_array()) {
    std::uint32_t excluded = 0;
    for (std::size_t i = 0; i < flags->size() && i < 32; ++i) {
      const bool* b = (*flags)[i].if_bool();
      if (b == nullptr)
        return std::unexpected(EngineError::invalid_params(
            kSetPropsId, commands::invalid_type_text("channels[" + std::to_string(i) + "]", (*flags)[i], "a boolean")));
      if (!*b) excluded |= std::uint32_t{1} << i;
    }
    layer.excluded_channels = excluded;
  }
  if (const json::Object* locks = p.locks ? p.locks->if_object() : nullptr) {
    // Object members come in ascending order of their names.
    for (const auto& [name, value] : *locks) {
      bool* lock = lock_named(layer.locks, name);
      if (lock == nullptr)
        return std::unexpected(EngineError::invalid_params(kSetPropsId, "unknown lock `" + name + "`"));
      const bool* on = value.if_bool();
      // A lock set by a word or a number would be read as off and unlock the layer.
      if (on == nullptr)
        return std::unexpected(EngineError::invalid_params(
            kSetPropsId, "locks: " + commands::invalid_type_text(name, value, "a boolean")));
      *lock = *on;
    }
  }
  return {};
}

// "Layer Visibility" for a change of visibility alone, so that the panel's eye toggles
// read as such in the history.
std::string_view props_label(const SetPropsParams& p) {
  const bool visible_given = std::find(p.keys.names.begin(), p.keys.names.end(), "visible") != p.keys.names.end();
  if (!visible_given || !p.keys.only({"visible", "layer", "coalesce"})) return "Layer Properties";
  return "Layer Visibility";
}

Result run_set_props(Session& s, const SetPropsParams& p) {
  auto target = layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> before = st->doc;
  auto done = s.edit(props_label(p),
                     [&](Document& d, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
                       Layer* layer = d.layer_mut(*target);
                       if (layer == nullptr)
                         return std::unexpected(EngineError::no_such_layer(*target));
                       if (auto applied = apply_props(*layer, p); !applied)
                         return std::unexpected(std::move(applied.error()));
                       return true;
                     });
  if (!done) return std::unexpected(std::move(done.error()));
  // Clipping and channel changes reach the layers clipped to this one and beyond its own
  // bounds: those keep the transaction's damage.
  if (!p.clipped.given && !p.channels.given) layer_multi_cmds::note_damage(s, *before, {*target});
  return json::Value();
}

// ---- Forwarding commands ------------------------------------------------------------

Result run_bring_forward(Session& s, const LayerParams& p) { return arrange(s, p.layer, 1); }
Result run_send_backward(Session& s, const LayerParams& p) { return arrange(s, p.layer, -1); }
Result run_bring_to_front(Session& s, const LayerParams& p) {
  return arrange(s, p.layer, INT32_MAX);
}
Result run_send_to_back(Session& s, const LayerParams& p) {
  return arrange(s, p.layer, INT32_MIN);
}

constexpr std::string_view kClipNote =
    "(no layer: every selected layer but the lowest clips to the layer below it)";
constexpr std::string_view kReleaseNote = "(no layer: every selected layer)";
template <const std::string_view& Note>
struct ClipParamsNoted : GivenLayerParams {
  static constexpr std::string_view kNote = Note;
};
Result run_clip(Session& s, const ClipParamsNoted<kClipNote>& p) {
  return set_clipped(s, p, true);
}
Result run_release_clip(Session& s, const ClipParamsNoted<kReleaseNote>& p) {
  return set_clipped(s, p, false);
}

constexpr std::string_view kMaskNote = "(no layer: every selected layer that can take a mask)";
using MaskParams = LayerParamsNoted<kMaskNote>;

Result run_reveal_all(Session& s, const MaskParams& p) {
  return set_mask(s, p.layer, "Add Layer Mask", LayerMask::reveal_all());
}
Result run_hide_all(Session& s, const MaskParams& p) {
  return set_mask(s, p.layer, "Add Layer Mask", LayerMask::hide_all());
}
Result run_reveal_selection(Session& s, const MaskParams& p) {
  const DocState* st = s.active_state();
  std::optional<LayerMask> mask = st ? selection_mask(*st->doc) : std::nullopt;
  if (!mask) return std::unexpected(EngineError::failed("no selection"));
  return set_mask(s, p.layer, "Add Layer Mask", std::move(mask));
}
Result run_delete_mask(Session& s, const LayerParams& p) {
  return set_mask(s, p.layer, "Delete Layer Mask", std::nullopt);
}

Result run_flip_horizontal(Session& s, const commands::NoParams&) {
  return turn(s, "Flip Canvas Horizontal", TurnKind::FlipHorizontal);
}

}  // namespace core_layer
}  // namespace

std::vector<CoreEntry> layer_core_entries() {
  using namespace core_layer;
  const auto has_doc = color_cmds::has_doc;
  const auto has_layer = layer_style::has_layer;
  return {
      {10, command<NewLayerParams, run_new_layer>("layer.new.layer", "Layer…", kMenuLayerNew,
                                                  has_doc, "Cmd+Shift+N")},
      {11, command<NewLayerParams, run_new_group>("layer.new.group", "Group…", kMenuLayerNew,
                                                  has_doc)},
      {13, command<DuplicateParams, run_duplicate>("layer.duplicate", "Duplicate Layer",
                                                   kMenuLayer, has_layer)},
      {14, command<DeleteParams, run_delete>("layer.delete", "Delete Layer", kMenuLayerDelete,
                                             has_layer)},
      {16,
       command<SetPropsParams, run_set_props>("layer.setProps", "Layer Properties", {}, has_layer)},
      {17, command<LayerParams, run_bring_forward>("layer.arrange.bringForward", "Bring Forward",
                                                   kMenuLayerArrange, has_layer, "Cmd+]")},
      {18, command<LayerParams, run_send_backward>("layer.arrange.sendBackward", "Send Backward",
                                                   kMenuLayerArrange, has_layer, "Cmd+[")},
      {19, command<LayerParams, run_bring_to_front>("layer.arrange.bringToFront",
                                                    "Bring to Front", kMenuLayerArrange,
                                                    has_layer, "Cmd+Shift+]")},
      {20, command<LayerParams, run_send_to_back>("layer.arrange.sendToBack", "Send to Back",
                                                  kMenuLayerArrange, has_layer, "Cmd+Shift+[")},
      {21, command<ClipParamsNoted<kClipNote>, run_clip>("layer.createClippingMask",
                                                         "Create Clipping Mask", kMenuLayer,
                                                         has_layer, "Cmd+Alt+G")},
      {22, command<ClipParamsNoted<kReleaseNote>, run_release_clip>(
               "layer.releaseClippingMask", "Release Clipping Mask", kMenuLayer, has_layer)},
      {23, command<MaskParams, run_reveal_all>("layer.layerMask.revealAll", "Reveal All",
                                               kMenuLayerMask, has_layer, std::nullopt, true,
                                               kTargetsMask)},
      {24, command<MaskParams, run_hide_all>("layer.layerMask.hideAll", "Hide All", kMenuLayerMask,
                                             has_layer, std::nullopt, true, kTargetsMask)},
      {25, command<MaskParams, run_reveal_selection>("layer.layerMask.revealSelection",
                                                     "Reveal Selection", kMenuLayerMask,
                                                     vector_cmds::has_selection, std::nullopt,
                                                     true, kTargetsMask)},
      {26, command<LayerParams, run_delete_mask>("layer.layerMask.delete", "Delete",
                                                 kMenuLayerMask, has_layer)},
      {34, commands::command<commands::NoParams, run_flip_horizontal>("image.imageRotation.flipCanvasHorizontal", "Flip Canvas Horizontal", kMenuImageRotation, color_cmds::has_doc, std::nullopt, true)},
  };
}

}  // namespace brevanto::commands
