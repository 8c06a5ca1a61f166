/*
 * Decides whether a command is refused for the current document, layers and paint target; true
 * means disabled, and an id that no rule names stays enabled. disabled settles certain transforms
 * by the paint target first, then passes the id to disabled_for_selection if it can work on
 * several layers, or else straight to disabled_for. There the lettered rules run in order and the
 * first that decides wins, so a rule's place matters as much as its test.
 */
#include "interface/enable_rules.hpp"

#include <algorithm>
#include <initializer_list>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/canvas/live_stroke.hpp"

namespace brevanto::interface::enable_rules {

namespace {

using Kind = LayerContent::Kind;

bool rules_one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// "edit.transform.again" is left out, so neither the Background rule nor the paint-target
// exemption applies to it.
bool rules_is_transform(std::string_view id) {
  return id == "edit.freeTransform" || (id.starts_with("edit.transform.") && id != "edit.transform.again");
}

bool rules_has_effects(const Layer& l) { return !l.effects->items.empty(); }

// The command family's own test wins when one is registered; without it, a layer with effects
// counts as bakeable.
bool rules_can_bake(const Layer& l) {
  if (auto* f = commands::family_services().can_bake_style) return f(l);
  return rules_has_effects(l);
}

// Rules C: the Background layer. Nothing when C leaves the id to D and E.
std::optional<bool> rules_background(const Document& doc, const Layer& l, std::string_view id) {
  for (std::string_view prefix : {"layer.layerMask.", "layer.vectorMask.", "layer.arrange.", "layer.matting."})
    if (id.starts_with(prefix)) return true;
  // Every id with this prefix is decided here, so the layerStyle tests in D are not reached for
  // the Background: "layer.layerStyle.clear" is refused even when it has effects.
  if (id.starts_with("layer.layerStyle.")) {
    if (rules_one_of(id, {"layer.layerStyle.globalLight", "layer.layerStyle.hideAllEffects"})) return false;
    if (id == "layer.layerStyle.copyLayerStyle") return !rules_has_effects(l);
    return true;
  }
  // The Background can be transformed only while there is a selection. Both answers are final: a
  // false from here also keeps D and E from being asked.
  if (rules_is_transform(id)) return !doc.selection.has_value();
  if (rules_one_of(id, {"layer.mergeDown", "edit.puppetWarp", "layer.lockLayers", "layer.maskAllObjects",
                        "edit.perspectiveWarp", "edit.contentAwareScale", "layer.createClippingMask",
                        "layer.releaseClippingMask", "layer.rasterize.type"}))
    return true;
  return std::nullopt;
}

// Rules D: any layer C did not decide.
std::optional<bool> rules_layer(const Layer& l, std::string_view id) {
  const Kind k = l.content.kind();
  if (id == "layer.rasterize.type") return k != Kind::Text;
  if (id == "layer.rasterize.shape") return k != Kind::Shape;
  // A vector mask is enough to enable this on a layer of any kind. Without one, Raster, Group and
  // Adjustment are refused, while Text, Shape, Fill and Smart pass.
  if (id == "layer.rasterize.layer") return !l.vector_mask && (k == Kind::Raster || k == Kind::Group || k == Kind::Adjustment);
  if (id == "layer.rasterize.vectorMask") return !l.vector_mask;
  if (id == "layer.rasterize.layerStyle") return !rules_can_bake(l);
  if (id == "layer.rasterize.fillContent") return k != Kind::Fill;
  if (id == "layer.rasterize.smartObject") return k != Kind::Smart;
  if (rules_one_of(id, {"layer.layerStyle.clear", "layer.layerStyle.copyLayerStyle"})) return !rules_has_effects(l);
  return std::nullopt;
}

}  // namespace

bool is_background(const Document& doc, const Layer& layer) {
  // The address test needs a reference into doc.layers itself: a copy of the Background, though it
  // has the same id, answers false.
  return commands::background_layer(doc.layers) == layer.id && &doc.layers.front() == &layer;
}

bool background_only(const Document& doc) {
  return doc.layers.size() == 1 && commands::background_layer(doc.layers).has_value();
}

// Says how a command reads a selection of several layers: AnySelected needs one layer that accepts
// it, AboveFirst leaves the first selected layer out, and WithoutMask passes over layers that
// already have a mask. Any other id is judged by the active layer alone.
SelectionTargets selection_targets(std::string_view id) {
  if (rules_one_of(id, {"layer.rasterize.type", "layer.rasterize.layer", "layer.rasterize.shape",
                        "layer.rasterize.layerStyle", "layer.rasterize.fillContent", "layer.rasterize.smartObject",
                        "layer.layerStyle.clear", "layer.layerStyle.pasteLayerStyle", "layer.releaseClippingMask"}))
    return SelectionTargets::AnySelected;
  if (id == "layer.createClippingMask") return SelectionTargets::AboveFirst;
  if (rules_one_of(id, {"layer.layerMask.hideAll", "layer.layerMask.revealAll", "layer.layerMask.hideSelection",
                        "layer.layerMask.revealSelection"}))
    return SelectionTargets::WithoutMask;
  return SelectionTargets::None;
}

bool disabled_for(const Document& doc, const Layer* layer, std::string_view id) {
  // A. Document-wide.
  if (rules_one_of(id, {"layer.mergeLayers", "layer.mergeVisible", "layer.flattenImage", "layer.rasterize.allLayers"}))
    return background_only(doc);
  if (id == "layer.delete.hiddenLayers") {
    const std::vector<Document::WalkEntry> all = doc.walk();
    return std::none_of(all.begin(), all.end(), [](const Document::WalkEntry& e) { return !e.layer->visible; });
  }
  // B.
  if (layer == nullptr) return false;
  // C, D.
  if (is_background(doc, *layer))
    if (std::optional<bool> decided = rules_background(doc, *layer, id)) return *decided;
  if (std::optional<bool> decided = rules_layer(*layer, id)) return *decided;
  // E.
  if (id.starts_with("layer.combineShapes.")) return layer->content.kind() != Kind::Shape;
  return false;
}

// Enabled as soon as one selected layer counts and accepts the command, refused when none does.
// With fewer than two layers selected the active layer decides, as it does for an id without a
// selection mode.
bool disabled_for_selection(const Document& doc, std::span<const LayerId> selected,
                            std::optional<LayerId> active, std::string_view id) {
  const SelectionTargets mode = selection_targets(id);
  const Layer* active_layer = active ? doc.layer(*active) : nullptr;
  if (selected.size() < 2 || mode == SelectionTargets::None) return disabled_for(doc, active_layer, id);
  bool skipped_first = false;
  for (LayerId sid : selected) {
    const Layer* l = doc.layer(sid);
    if (l == nullptr) continue;
    // std::exchange answers the old flag, so just the first layer found is skipped. The null test
    // stands before it, so an id without a layer does not use up the skip. With A, B and C
    // selected, only B or C can enable the command.
    if (mode == SelectionTargets::AboveFirst && !std::exchange(skipped_first, true)) continue;
    if (disabled_for(doc, l, id)) continue;
    if (mode == SelectionTargets::WithoutMask && l->mask) continue;
    return false;
  }
  return true;
}

bool disabled(const BrevantoApp& app, std::string_view id) {
  const DocState* st = app.session->active_state();
  // Without a document nothing is refused by these rules.
  if (st == nullptr) return false;
  const Document& doc = *st->doc;
  const Layer* active = st->active_layer ? doc.layer(*st->active_layer) : nullptr;
  // 1. A transform of a path, the quick mask or a channel is never refused here.
  if (rules_is_transform(id)) {
    // Returning here also bypasses the text rule and the Background rule, so distort stays enabled
    // on a text layer while a path is being transformed.
    if (app.seams.free_transform_path && app.seams.free_transform_path(app)) return false;
    const json::Value target = canvas::paint_target(app);
    if (target.is_object() || (target.if_string() != nullptr && *target.if_string() == "quickMask")) return false;
  }
  // 2. Distorting a text layer's own pixels: the lone target of {"target": paint target}
  //    is the layer's pixels exactly when the paint target is "pixels" (a mask target
  //    names the mask or is refused, a channel or the quick mask is not the layer).
  if (active != nullptr && active->content.kind() == Kind::Text &&
      rules_one_of(id, {"edit.transform.distort", "edit.transform.perspective", "edit.transform.removeWarpSplit",
                        "edit.transform.splitWarpCrosswise", "edit.transform.splitWarpVertically",
                        "edit.transform.splitWarpHorizontally"})) {
    const json::Value target = canvas::paint_target(app);
    if (target.if_string() != nullptr && *target.if_string() == "pixels") return true;
  }
  // 3.
  if (selection_targets(id) != SelectionTargets::None) {
    const std::vector<LayerId> selected = st->selected_layers();
    return disabled_for_selection(doc, selected, st->active_layer, id);
  }
  return disabled_for(doc, active, id);
}

}  // namespace brevanto::interface::enable_rules
