/*
 * Switches a document state between its normal view and one layer's mask, and reports which is in
 * force. Both commands end in set_view: the overlay toggle merely fills in its parameters with a
 * fixed mode. Two readings of the state matter here: the stored fields in the channel view, which
 * set_view writes, and current(), the view actually in force, from which the reports are built.
 * All refusals for parameters, layer and mask come before the layer selection, and the fields are
 * written after it.
 */
#include <string_view>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mask_view_cmds {

namespace mask_view_impl {

constexpr std::string_view kViewId = "view.layerMask";
constexpr std::string_view kToggleId = "layer.toggleMaskOverlay";

std::string no_mask(const Layer& l) { return "layer \"" + l.name + "\" has no layer mask"; }

// Reports the view of the given layer alone: if another layer's mask is being shown, the mode is
// "off".
json::Value answer(const DocState& st, LayerId layer) {
  const ShownMask now = current(st);
  std::string_view mode = "off";
  if (now.mode != MaskMode::None && now.layer == layer)
    mode = now.mode == MaskMode::Gray ? "gray" : "overlay";
  return json::Value(json::Object{{"layer", json::Value(layer.value)}, {"mode", json::Value(mode)}});
}

// Shared by both parameter sets, so a bad layer reads the same whichever command received it.
constexpr std::string_view kLayerRefusal = "`layer` must be a layer id";

// The parameters of "view.layerMask": the layer (the active one when left out or null) and
// the view to show. Values of another type are refused, "mode" before "layer".
struct ViewParams {
  static constexpr std::string_view kNote =
      "(gray: the mask alone, ⌥-click its thumbnail; overlay: red rubylith over the "
      "composite, ⇧⌥-click or `\\`; view state, not an undo step; painting while shown "
      "paints the mask)";
  commands::Given<std::optional<LayerId>> layer;
  // The preset value makes "toggleGray" the mode when the key is left out; set_view reads the
  // value without asking whether it was given.
  commands::Given<std::string> mode{false, "toggleGray", {}, false};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .refusal = kLayerRefusal}, self.layer);
    v.opt(commands::Param{.key = "mode",
                          .shown = R"("off"|"gray"|"overlay"|"toggleGray"|"toggleOverlay")",
                          .refusal = "`mode` must be a string"},
          self.mode);
  }
};

// The parameters of "layer.toggleMaskOverlay": the layer, as View Layer Mask reads it.
struct ToggleParams {
  static constexpr std::string_view kNote =
      "(shows or hides the active layer's mask as a 50% red rubylith over the composite, the "
      "`\\` key; view state, not an undo step; painting while shown paints the mask)";
  static constexpr std::string_view kNotAnObject = "expected an object";
  static constexpr bool kNullIsEmpty = true;
  commands::Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .refusal = kLayerRefusal}, self.layer);
  }
};

}  // namespace mask_view_impl

json::Value view_json(const DocState& state) {
  const ShownMask now = current(state);
  // The layer is meaningful only with a mode in force, so None is answered before it is read.
  if (now.mode == MaskMode::None) return json::Value();
  return json::Value(json::Object{
      {"layer", json::Value(now.layer.value)},
      {"mode", json::Value(now.mode == MaskMode::Gray ? "gray" : "overlay")}});
}

void describe_view(const DocState& state, json::Object& report) { report["layerMaskView"] = view_json(state); }

// Returns the reason the command is disabled, or nothing when it may run. An active id that no
// longer finds a layer is reported as no active layer.
std::optional<std::string> active_has_mask(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  if (!l->mask) return mask_view_impl::no_mask(*l);
  return std::nullopt;
}

namespace {

// Works in three stages: resolve the layer, reduce the five mode words to "turn on with this mode"
// or "turn off", then apply that to the stored fields. An unknown word is refused in the second
// stage, before anything has changed.
std::expected<json::Value, EngineError> set_view(Session& s, const mask_view_impl::ViewParams& params) {
  using namespace mask_view_impl;
  if (!params.mode.refused.empty()) return std::unexpected(bad(kViewId, params.mode.refused));
  const std::string& mode = params.mode.value;
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  LayerId id;
  // Tested only after the mode's type and the open document, so those problems are reported first.
  if (!params.layer.refused.empty()) {
    return std::unexpected(bad(kViewId, params.layer.refused));
  } else if (params.layer.value) {
    id = *params.layer.value;
  } else {
    if (!st->active_layer) return std::unexpected(bad(kViewId, "no layer given and no active layer"));
    id = *st->active_layer;
  }
  const Layer* layer = st->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));

  ChannelView& v = st->channel_view;
  const ShownMask now = current(*st);
  // A view in force on another layer counts as none for this one. With layer 3 shown in gray,
  // "toggleGray" for layer 7 turns on layer 7's mask instead of turning the view off.
  const MaskMode cur = now.mode != MaskMode::None && now.layer == id ? now.mode : MaskMode::None;
  std::optional<MaskMode> on;  // the mode to turn on with; nothing: turn off
  // Deliberately empty: leaving `on` unset is what asks for turning off.
  if (mode == "off") {
  } else if (mode == "gray") {
    on = MaskMode::Gray;
  } else if (mode == "overlay") {
    on = MaskMode::Overlay;
  } else if (mode == "toggleGray") {
    // Only the same mode toggles off. While the overlay is showing, "toggleGray" switches to gray.
    if (cur != MaskMode::Gray) on = MaskMode::Gray;
  } else if (mode == "toggleOverlay") {
    if (cur != MaskMode::Overlay) on = MaskMode::Overlay;
  } else {
    return std::unexpected(bad(
        kViewId, "unknown mode `" + mode + "` (off|gray|overlay|toggleGray|toggleOverlay)"));
  }

  bool changed = false;
  if (!on) {
    // Looks at the stored field, not the view in force, so a view hidden because its layer is not
    // active is cleared as well. A view stored for another layer is left alone. Turning off needs
    // no mask and does not select the layer.
    if (v.shown_mask && *v.shown_mask == id) {
      v.shown_mask.reset();
      v.mask_overlay = false;
      changed = true;
    }
  } else {
    // A mask is needed only for turning a view on. The test stands before select_layer so that a
    // refusal leaves the active layer as it was.
    if (!layer->mask) return std::unexpected(bad(kViewId, no_mask(*layer)));
    // Every check has passed: only now may the selection change.
    if (st->active_layer != id)
      if (auto done = s.select_layer(id); !done) return std::unexpected(std::move(done.error()));
    // Selecting a layer may already bring back its stored view. If gray was stored for layer 3 and
    // layer 5 was active, asking for gray on 3 only selects it and writes nothing here. The layer
    // is dereferenced only once the stored mode equals a real mode, which implies that a layer is
    // stored.
    if (stored_mode(v) != *on || *v.shown_mask != id) {
      v.shown_mask = id;
      v.mask_overlay = *on == MaskMode::Overlay;
      changed = true;
    }
  }
  // View state: the revision counts the change, a clean document stays clean, and the
  // composite needs no repaint.
  if (changed) st->selection_changed();
  // Read back from the state after the changes, so the caller sees the resulting mode and not the
  // word it sent.
  return answer(*st, id);
}

// View Layer Mask with the overlay toggled; a refused layer is refused as View Layer
// Mask refuses it.
std::expected<json::Value, EngineError> toggle_overlay(Session& s,
                                                       const mask_view_impl::ToggleParams& params) {
  mask_view_impl::ViewParams view;
  // Copies any refusal text along with the value, leaving set_view to report it. Errors from there
  // carry the id of the view command.
  view.layer = params.layer;
  // Replaces the preset "toggleGray"; setting the value is enough, since set_view does not look at
  // the given flag.
  view.mode.value = "toggleOverlay";
  return set_view(s, view);
}

}  // namespace

std::vector<CommandSpec> specs() {
  using namespace mask_view_impl;
  // The view command asks only for an open document, because it can name another layer or turn a
  // view off. The toggle is enabled by the active layer having a mask.
  return {
      commands::command<ViewParams, set_view>(kViewId, "View Layer Mask", {}, color_cmds::has_doc,
                                              std::nullopt, false, kNoJobConflict | kKeepsFloating),
      commands::command<ToggleParams, toggle_overlay>(kToggleId, "Toggle Layer Mask Overlay", {},
                                                      active_has_mask, "\\", false),
  };
}

}  // namespace brevanto::mask_view_cmds
