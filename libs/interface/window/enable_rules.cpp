#include "interface/window/enable_rules.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_style/rasterize_style.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"

namespace brevanto::interface::enable_rules {

namespace {

using Kind = LayerContent::Kind;

bool rules_has_effects(const Layer& l) { return !l.effects->items.empty(); }

bool rules_can_bake(const Layer& l) { return rasterize_style_cmds::can_bake(l); }

// The rules' verdicts, true when the command is shown disabled.
// A. Document-wide.
bool rules_background_only(const Document& doc) { return background_only(doc); }
bool rules_no_hidden_layer(const Document& doc) {
  const std::vector<Document::WalkEntry> all = doc.walk();
  return std::none_of(all.begin(), all.end(), [](const Document::WalkEntry& e) { return !e.layer->visible; });
}
// C. On the Background layer.
std::optional<bool> rules_bg_refused(const Document&, const Layer&) { return true; }
std::optional<bool> rules_bg_allowed(const Document&, const Layer&) { return false; }
std::optional<bool> rules_bg_without_effects(const Document&, const Layer& l) { return !rules_has_effects(l); }
// A transform of the Background needs a selection.
std::optional<bool> rules_bg_without_selection(const Document& doc, const Layer&) { return !doc.selection.has_value(); }
// D, E. On any layer C did not decide.
std::optional<bool> rules_not_text(const Layer& l) { return l.content.kind() != Kind::Text; }
std::optional<bool> rules_not_shape(const Layer& l) { return l.content.kind() != Kind::Shape; }
std::optional<bool> rules_nothing_to_rasterize(const Layer& l) {
  const Kind k = l.content.kind();
  return !l.vector_mask && (k == Kind::Raster || k == Kind::Group || k == Kind::Adjustment);
}
std::optional<bool> rules_no_vector_mask(const Layer& l) { return !l.vector_mask; }
std::optional<bool> rules_cannot_bake(const Layer& l) { return !rules_can_bake(l); }
std::optional<bool> rules_not_fill(const Layer& l) { return l.content.kind() != Kind::Fill; }
std::optional<bool> rules_not_smart(const Layer& l) { return l.content.kind() != Kind::Smart; }
std::optional<bool> rules_no_effects(const Layer& l) { return !rules_has_effects(l); }

// What each rule says when it greys a row: the reason the menus show beside it.
std::string_view why_document(bool (*rule)(const Document&)) {
  if (rule == rules_no_hidden_layer) return "no layer is hidden";
  return "the image has only a Background layer";
}
std::string_view why_background(std::optional<bool> (*rule)(const Document&, const Layer&)) {
  if (rule == rules_bg_without_effects) return "the Background layer has no layer style";
  if (rule == rules_bg_without_selection) return "the Background layer is transformed only inside a selection";
  return "the Background layer cannot take it";
}
std::string_view why_layer(std::optional<bool> (*rule)(const Layer&)) {
  if (rule == rules_not_text) return "the layer is not a type layer";
  if (rule == rules_not_shape) return "the layer is not a shape layer";
  if (rule == rules_nothing_to_rasterize) return "the layer has nothing to rasterize";
  if (rule == rules_no_vector_mask) return "the layer has no vector mask";
  if (rule == rules_cannot_bake) return "the layer has no layer style to rasterize";
  if (rule == rules_not_fill) return "the layer is not a fill layer";
  if (rule == rules_not_smart) return "the layer is not a smart object";
  return "the layer has no layer style";
}

// The interface roles of the layer and transform commands: one row per id, or per family of
// ids (a prefix row, ending in "."); an exact row wins over a prefix row. The rules are asked
// in their order: A the document, then, with a layer, C the Background layer and D, E any.
struct EnableRow {
  std::string_view id;
  bool prefix = false;
  bool (*document)(const Document&) = nullptr;                             // A
  std::optional<bool> (*background)(const Document&, const Layer&) = nullptr;  // C
  std::optional<bool> (*layer)(const Layer&) = nullptr;                    // D, E
  SelectionTargets targets = SelectionTargets::None;
  bool transform = false;     // a transform: never refused for a path, the quick mask or a channel
  bool distorts_text = false; // refused on a text layer's own pixels
};

using T = SelectionTargets;
constexpr EnableRow kRows[] = {
    {"layer.mergeLayers", false, rules_background_only},
    {"layer.mergeVisible", false, rules_background_only},
    {"layer.flattenImage", false, rules_background_only},
    {"layer.rasterize.allLayers", false, rules_background_only},
    {"layer.delete.hiddenLayers", false, rules_no_hidden_layer},
    {"layer.layerMask.", true, nullptr, rules_bg_refused},
    {"layer.layerMask.hideAll", false, nullptr, rules_bg_refused, nullptr, T::WithoutMask},
    {"layer.layerMask.revealAll", false, nullptr, rules_bg_refused, nullptr, T::WithoutMask},
    {"layer.layerMask.hideSelection", false, nullptr, rules_bg_refused, nullptr, T::WithoutMask},
    {"layer.layerMask.revealSelection", false, nullptr, rules_bg_refused, nullptr, T::WithoutMask},
    {"layer.vectorMask.", true, nullptr, rules_bg_refused},
    {"layer.arrange.", true, nullptr, rules_bg_refused},
    {"layer.matting.", true, nullptr, rules_bg_refused},
    {"layer.layerStyle.", true, nullptr, rules_bg_refused},
    {"layer.layerStyle.globalLight", false, nullptr, rules_bg_allowed},
    {"layer.layerStyle.hideAllEffects", false, nullptr, rules_bg_allowed},
    {"layer.layerStyle.copyLayerStyle", false, nullptr, rules_bg_without_effects, rules_no_effects},
    {"layer.layerStyle.clear", false, nullptr, rules_bg_refused, rules_no_effects, T::AnySelected},
    {"layer.layerStyle.pasteLayerStyle", false, nullptr, rules_bg_refused, nullptr, T::AnySelected},
    {"edit.freeTransform", false, nullptr, rules_bg_without_selection, nullptr, T::None, true},
    {"edit.transform.", true, nullptr, rules_bg_without_selection, nullptr, T::None, true},
    {"edit.transform.again"},
    {"edit.transform.distort", false, nullptr, rules_bg_without_selection, nullptr, T::None, true, true},
    {"edit.transform.perspective", false, nullptr, rules_bg_without_selection, nullptr, T::None, true, true},
    {"edit.transform.removeWarpSplit", false, nullptr, rules_bg_without_selection, nullptr, T::None, true, true},
    {"edit.transform.splitWarpCrosswise", false, nullptr, rules_bg_without_selection, nullptr, T::None, true, true},
    {"edit.transform.splitWarpVertically", false, nullptr, rules_bg_without_selection, nullptr, T::None, true, true},
    {"edit.transform.splitWarpHorizontally", false, nullptr, rules_bg_without_selection, nullptr, T::None, true, true},
    {"layer.mergeDown", false, nullptr, rules_bg_refused},
    {"edit.puppetWarp", false, nullptr, rules_bg_refused},
    {"layer.lockLayers", false, nullptr, rules_bg_refused},
    {"layer.maskAllObjects", false, nullptr, rules_bg_refused},
    {"edit.perspectiveWarp", false, nullptr, rules_bg_refused},
    {"edit.contentAwareScale", false, nullptr, rules_bg_refused},
    {"layer.createClippingMask", false, nullptr, rules_bg_refused, nullptr, T::AboveFirst},
    {"layer.releaseClippingMask", false, nullptr, rules_bg_refused, nullptr, T::AnySelected},
    {"layer.rasterize.type", false, nullptr, rules_bg_refused, rules_not_text, T::AnySelected},
    {"layer.rasterize.shape", false, nullptr, nullptr, rules_not_shape, T::AnySelected},
    {"layer.rasterize.layer", false, nullptr, nullptr, rules_nothing_to_rasterize, T::AnySelected},
    {"layer.rasterize.vectorMask", false, nullptr, nullptr, rules_no_vector_mask},
    {"layer.rasterize.layerStyle", false, nullptr, nullptr, rules_cannot_bake, T::AnySelected},
    {"layer.rasterize.fillContent", false, nullptr, nullptr, rules_not_fill, T::AnySelected},
    {"layer.rasterize.smartObject", false, nullptr, nullptr, rules_not_smart, T::AnySelected},
    {"layer.combineShapes.", true, nullptr, nullptr, rules_not_shape},
};

// The exact rows by id (the first of an id) and the prefix rows in table order, made once:
// the menus ask for the row of every item they list.
struct RowIndex {
  std::unordered_map<std::string_view, const EnableRow*> exact;
  std::vector<const EnableRow*> prefixes;
};

const RowIndex& row_index() {
  static const RowIndex index = [] {
    RowIndex out;
    for (const EnableRow& r : kRows) {
      if (r.prefix)
        out.prefixes.push_back(&r);
      else
        out.exact.try_emplace(r.id, &r);
    }
    return out;
  }();
  return index;
}

// The row of `id`: its own, else the longest prefix row it starts with (the first of
// equal length).
const EnableRow* rules_row(std::string_view id) {
  const RowIndex& index = row_index();
  if (auto it = index.exact.find(id); it != index.exact.end()) return it->second;
  const EnableRow* best = nullptr;
  for (const EnableRow* r : index.prefixes)
    if (id.starts_with(r->id) && (best == nullptr || r->id.size() > best->id.size())) best = r;
  return best;
}

}  // namespace

bool is_background(const Document& doc, const Layer& layer) {
  return commands::background_layer(doc.layers) == layer.id && &doc.layers.front() == &layer;
}

bool background_only(const Document& doc) {
  return doc.layers.size() == 1 && commands::background_layer(doc.layers).has_value();
}

SelectionTargets selection_targets(std::string_view id) {
  const EnableRow* r = rules_row(id);
  return r != nullptr ? r->targets : SelectionTargets::None;
}

std::optional<std::string_view> why_disabled_for(const Document& doc, const Layer* layer, std::string_view id) {
  const EnableRow* r = rules_row(id);
  if (r == nullptr) return std::nullopt;
  // A. Document-wide.
  if (r->document != nullptr) return r->document(doc) ? std::optional(why_document(r->document)) : std::nullopt;
  // B.
  if (layer == nullptr) return std::nullopt;
  // C, D, E.
  if (r->background != nullptr && is_background(doc, *layer))
    if (std::optional<bool> decided = r->background(doc, *layer))
      return *decided ? std::optional(why_background(r->background)) : std::nullopt;
  if (r->layer != nullptr)
    if (std::optional<bool> decided = r->layer(*layer))
      return *decided ? std::optional(why_layer(r->layer)) : std::nullopt;
  return std::nullopt;
}

bool disabled_for(const Document& doc, const Layer* layer, std::string_view id) {
  return why_disabled_for(doc, layer, id).has_value();
}

std::optional<std::string_view> why_disabled_for_selection(const Document& doc, std::span<const LayerId> selected,
                                                           std::optional<LayerId> active, std::string_view id) {
  const SelectionTargets mode = selection_targets(id);
  const Layer* active_layer = active ? doc.layer(*active) : nullptr;
  if (selected.size() < 2 || mode == SelectionTargets::None) return why_disabled_for(doc, active_layer, id);
  bool skipped_first = false;
  for (LayerId sid : selected) {
    const Layer* l = doc.layer(sid);
    if (l == nullptr) continue;
    if (mode == SelectionTargets::AboveFirst && !std::exchange(skipped_first, true)) continue;
    if (disabled_for(doc, l, id)) continue;
    if (mode == SelectionTargets::WithoutMask && l->mask) continue;
    return std::nullopt;
  }
  return mode == SelectionTargets::WithoutMask ? "every selected layer has a mask or cannot take one"
                                               : "none of the selected layers can take it";
}

bool disabled_for_selection(const Document& doc, std::span<const LayerId> selected,
                            std::optional<LayerId> active, std::string_view id) {
  return why_disabled_for_selection(doc, selected, active, id).has_value();
}

bool disabled(const BrevantoApp& app, std::string_view id) { return why_disabled(app, id).has_value(); }

std::optional<std::string_view> why_disabled(const BrevantoApp& app, std::string_view id) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const Document& doc = *st->doc;
  const Layer* active = st->active_layer ? doc.layer(*st->active_layer) : nullptr;
  const EnableRow* r = rules_row(id);
  // 1. A transform of a path, the quick mask or a channel is never refused here.
  if (r != nullptr && r->transform) {
    if (app.seams.free_transform_path && app.seams.free_transform_path(app)) return std::nullopt;
    const json::Value target = canvas::paint_target(app);
    if (target.is_object() || (target.if_string() != nullptr && *target.if_string() == "quickMask")) return std::nullopt;
  }
  // 2. Distorting a text layer's own pixels: the lone target of {"target": paint target}
  //    is the layer's pixels exactly when the paint target is "pixels" (a mask target
  //    names the mask or is refused, a channel or the quick mask is not the layer).
  if (active != nullptr && active->content.kind() == Kind::Text && r != nullptr && r->distorts_text) {
    const json::Value target = canvas::paint_target(app);
    if (target.if_string() != nullptr && *target.if_string() == "pixels")
      return "a type layer's own pixels are not distorted: rasterize the type first";
  }
  // 3.
  if (selection_targets(id) != SelectionTargets::None) {
    const std::vector<LayerId> selected = st->selected_layers();
    return why_disabled_for_selection(doc, selected, st->active_layer, id);
  }
  return why_disabled_for(doc, active, id);
}

}  // namespace brevanto::interface::enable_rules
