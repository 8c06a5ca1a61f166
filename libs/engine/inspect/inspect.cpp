/*
 * Turns the session, a document and its layers into JSON values. A layer's report is put together
 * in two stages: layer_keys writes the keys that each layer has and then calls two helpers, one
 * for keys that depend on the kind of content and one for settings left out while at their
 * defaults. layer_sel joins those objects into a tree, and document calls it for each top-level
 * layer before adding the selection, history and annexes. Finished parts are moved into their
 * parent, so a subtree is not copied on its way up.
 */
#include "engine/inspect/inspect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string_view>

#include "base/record.hpp"
#include "color/blend_names.hpp"
#include "color/color_records.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/adjust/adjustment_records.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto::inspect {

namespace {

// Indexed by the numeric value of a layer's label, so the order here must follow that enum.
constexpr std::array<std::string_view, 12> kLabelColors{
    "none", "red",    "orange", "yellow", "green",   "blue",
    "violet", "gray", "seafoam", "indigo", "magenta", "fuchsia"};

// Indexed by which alternative an effect's variant holds. The order must match the variant's list
// of types, and a new effect type needs an entry here, as the lookup has no range check.
constexpr std::array<std::string_view, 10> kEffectLabels{
    "Drop Shadow",      "Inner Shadow",     "Outer Glow", "Inner Glow", "Stroke",
    "Color Overlay",    "Gradient Overlay", "Pattern Overlay", "Satin", "Bevel & Emboss"};

// Uses the enum value as the index into the record entries, which therefore have to stand in enum
// order.
json::Value blend_label(BlendMode m) {
  return record::EnumInfo<BlendMode>::entries[static_cast<std::size_t>(m)].label;
}

json::Value rgba(const Rgba& c) { return json::Array{f32(c[0]), f32(c[1]), f32(c[2]), f32(c[3])}; }

// Flattens the two pairs into one array of four, the black pair first and then the white pair.
json::Value range_values(const blend_if::BlendRange& r) {
  return json::Array{r.black[0], r.black[1], r.white[0], r.white[1]};
}

// The keys of a layer's kind, a group's "children" aside (layer_sel adds those).
void layer_kind_keys(const Layer& layer, json::Object& o) {
  // The content holds one kind at a time, so at most one branch runs. A layer of a kind not tested
  // here, such as a plain pixel layer, gains no keys from this function.
  const LayerContent& c = layer.content;
  if (const auto* t = c.get_if<TextLayer>()) {
    o["text"] = json::Object{{"text", t->text}, {"font", t->font_family}, {"sizePt", f32(t->size_pt)}};
  } else if (const auto* so = c.get_if<SmartObject>()) {
    json::Array filters;
    // Filters are reported in stored order, hidden ones included; a client tells them apart by
    // "visible".
    for (const SmartFilter& f : so->smart_filters)
      filters.push_back(json::Object{{"command", f.command},
                                     {"params", f.params},
                                     {"visible", f.visible},
                                     {"opacity", f32(f.opacity)},
                                     {"blend", blend_label(f.blend)}});
    o["smartFilters"] = std::move(filters);
    o["smartFiltersEnabled"] = so->filters_enabled;
    // A source that is not linked is read as embedded. std::get throws on any other alternative,
    // so a further source kind would need its own branch.
    if (const auto* linked = std::get_if<SmartLinked>(&so->source.value))
      o["smartSource"] = json::Object{{"kind", "linked"}, {"path", linked->path}};
    else
      o["smartSource"] = json::Object{
          {"kind", "embedded"}, {"fileName", std::get<SmartEmbedded>(so->source.value).file_name}};
  } else if (const auto* g = c.get_if<LayerContent::Group>()) {
    o["expanded"] = g->expanded;
    // The key is present only for a group that is an artboard, so its absence marks an ordinary
    // group.
    if (g->artboard) {
      const comps::Artboard& a = *g->artboard;
      static constexpr std::array<std::string_view, 4> kBackgrounds{"white", "black",
                                                                    "transparent", "custom"};
      // The background name is picked by variant index, so kBackgrounds must keep the order of the
      // variant's alternatives. A custom background is reported by name alone, without its colour.
      o["artboard"] = json::Object{{"rect", rect(a.rect)},
                                   {"background", kBackgrounds[a.background.value.index()]},
                                   {"preset", a.preset}};
    }
  } else if (const auto* adj = c.get_if<Adjustment>()) {
    o["adjustment"] = record::to_value(*adj);
  }
}

void layer_conditional_keys(const Layer& layer, json::Object& o) {
  // The mask stores the channels left out, while the report lists the channels that take part.
  // With excluded_channels = 2 (binary 0010) the array is [true, false, true, true]. A mask of 0
  // excludes nothing and writes no key.
  if (layer.excluded_channels != 0) {
    json::Array ch;
    for (int i = 0; i < 4; ++i) ch.push_back(((layer.excluded_channels >> i) & 1u) == 0);
    o["channels"] = std::move(ch);
  }
  const advanced::AdvancedBlending& ab = layer.advanced;
  // Compared with a default-constructed value, so the key appears as soon as one member differs,
  // and then carries all six.
  if (!(ab == advanced::AdvancedBlending{})) {
    o["advancedBlending"] = json::Object{
        {"knockout", record::name_of(ab.knockout)},
        {"blendInterior", ab.blendInterior},
        {"blendClipped", ab.blendClipped},
        {"transparencyShapes", ab.transparencyShapes},
        {"layerMaskHidesEffects", ab.layerMaskHidesEffects},
        {"vectorMaskHidesEffects", ab.vectorMaskHidesEffects}};
  }
  json::Array blend_if;
  const auto& ranges = layer.blend_if.ranges;
  // Channels with both ranges at their defaults are skipped, so a position in the output array is
  // not a channel number. Each entry carries its own index: if only channel 2 was changed, the
  // array has one element with "channel" 2.
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i][0].is_default() && ranges[i][1].is_default()) continue;
    blend_if.push_back(json::Object{{"channel", i},
                                    {"thisLayer", range_values(ranges[i][0])},
                                    {"underlying", range_values(ranges[i][1])}});
  }
  if (!blend_if.empty()) o["blendIf"] = std::move(blend_if);
  const Effects& fx = *layer.effects;
  // The test is on the list and not on the switch: a layer without effects gets no key even if
  // fx.enabled is set, while effects that are switched off are still listed.
  if (!fx.items.empty()) {
    json::Array items;
    for (const auto& e : fx.items)
      items.push_back(json::Object{{"kind", kEffectLabels[e.value.index()]}, {"enabled", e.enabled()}});
    o["effects"] = json::Object{{"enabled", fx.enabled}, {"items", std::move(items)}};
  }
  if (layer.video) {
    const video::VideoData& v = *layer.video;
    // Stays "blank" unless the source is a file, in which case the string is replaced by an object
    // with the path. Clients must accept both shapes.
    json::Value source = "blank";
    if (const auto* f = std::get_if<video::VideoSource::File>(&v.source.source))
      source = json::Object{{"file", f->path}};
    o["video"] = json::Object{{"frames", v.frames.size()},
                              {"fps", f32(v.fps)},
                              {"showAltered", v.show_altered},
                              {"source", std::move(source)}};
  }
}

}  // namespace

json::Value f32(float v) { return json::Value(static_cast<double>(v)); }

json::Value rect(const Rect& r) { return json::Array{r.x0, r.y0, r.width(), r.height()}; }

json::Value point(double x, double y) { return json::Array{x, y}; }

json::Value session(const Session& s) {
  json::Array docs;
  for (std::size_t i = 0; i < s.docs.size(); ++i) {
    const DocState& st = s.docs[i];
    json::Object doc;
    doc["index"] = i;
    doc["name"] = st.doc->name;
    // No path gives null, not an empty string.
    doc["path"] = st.path ? json::Value(*st.path) : json::Value();
    doc["width"] = st.doc->width;
    doc["height"] = st.doc->height;
    doc["dirty"] = st.modified();
    doc["revision"] = st.revision;
    // Emplaced: pushing the converted temporary makes GCC 12's ThreadSanitizer build warn
    // (as an error) that it may be read uninitialised.
    docs.emplace_back(std::move(doc));
  }
  // Member by member: GCC 12 takes a braced list of moved-in values for uninitialised
  // (-Wmaybe-uninitialized), depending on what the unity batch inlines.
  json::Object out;
  // Null when no document is active, so the key is present either way.
  out["active"] = s.active ? json::Value(*s.active) : json::Value();
  out["documents"] = std::move(docs);
  out["foreground"] = rgba(s.tool.foreground);
  out["background"] = rgba(s.tool.background);
  return out;
}

namespace {

// Every key of one layer but a group's "children".
json::Object layer_keys(const Layer& layer, const std::vector<LayerId>& selected) {
  // Keys that may have no value are written as null here, so clients can rely on this set being
  // present. The keys added by the two helpers at the end may be missing.
  json::Object o;
  o["id"] = layer.id.value;
  o["name"] = layer.name;
  o["kind"] = commands::kind_label(layer);
  o["visible"] = layer.visible;
  const auto label = static_cast<std::size_t>(layer.label);
  // A label value beyond the table reads as "none" instead of indexing past its end.
  o["labelColor"] = label < kLabelColors.size() ? kLabelColors[label] : "none";
  o["opacity"] = f32(layer.opacity);
  o["fill"] = f32(layer.fill_opacity);
  o["blend"] = blend_label(layer.blend);
  o["clipped"] = layer.clipped;
  o["hasMask"] = static_cast<bool>(layer.mask);
  o["hasVectorMask"] = static_cast<bool>(layer.vector_mask);
  // Three states: null without a vector mask, else true or false for whether it is enabled.
  o["vectorMaskEnabled"] = layer.vector_mask ? json::Value(layer.vector_mask->enabled) : json::Value();
  const Surface* pixels = layer.surface();
  // Null means the layer has no surface of its own; a surface without content still gives a
  // rectangle.
  o["bounds"] = pixels ? rect(pixels->content_bounds()) : json::Value();
  o["selected"] = std::find(selected.begin(), selected.end(), layer.id) != selected.end();
  o["linkGroup"] = layer.link_group ? json::Value(*layer.link_group) : json::Value();
  layer_kind_keys(layer, o);
  layer_conditional_keys(layer, o);
  return o;
}

}  // namespace

json::Value layer_sel(const Layer& layer, const std::vector<LayerId>& selected) {
  // The tree is walked from an explicit stack, so its depth is not limited by the call
  // stack. Each entry is a layer whose keys are written and, for a group, the children
  // reported so far (top first).
  struct Pending {
    // Points into the document's tree, which must stay unchanged while the walk runs.
    const Layer* layer;
    json::Object keys;
    // Its size also serves as the cursor: it tells how many sublayers are finished and so which
    // one comes next.
    json::Array children;
  };
  std::vector<Pending> stack;
  stack.push_back({&layer, layer_keys(layer, selected), {}});
  while (true) {
    Pending& top = stack.back();
    const auto* g = top.layer->content.get_if<LayerContent::Group>();
    if (g != nullptr && top.children.size() < g->children.size()) {
      // Sublayers are taken from the back, since the report lists the topmost first. With three
      // children and none finished the index is 3 - 1 - 0 = 2, then 1, then 0.
      const Layer& next = g->children[g->children.size() - 1 - top.children.size()];
      // Growing the vector may move its entries, which leaves `top` dangling. The loop therefore
      // starts over and fetches the back again.
      stack.push_back({&next, layer_keys(next, selected), {}});
      continue;
    }
    // Written for an empty group too, as an empty array, so a client can tell a group from other
    // layers by this key.
    if (g != nullptr) top.keys["children"] = std::move(top.children);
    // Moved out before the pop, which destroys the entry that `top` refers to.
    json::Value done = std::move(top.keys);
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().children.push_back(std::move(done));
  }
}

json::Value document(const DocState& state) {
  const Document& doc = *state.doc;
  // Worked out once and handed to each layer, which searches it for its own id.
  const std::vector<LayerId> selected = state.selected_layers();
  json::Object o;
  o["name"] = doc.name;
  o["width"] = doc.width;
  o["height"] = doc.height;
  o["mode"] = record::name_of(doc.mode);
  // Reported in bits: a depth of 2 bytes per channel gives 16.
  o["depth"] = static_cast<unsigned>(bytes(doc.depth) * 8);
  o["resolution"] = f32(doc.resolution);
  o["activeLayer"] = state.active_layer ? json::Value(state.active_layer->value) : json::Value();
  json::Array sel;
  for (LayerId id : selected) sel.push_back(id.value);
  o["selectedLayers"] = std::move(sel);
  json::Array isolated;
  for (LayerId id : state.isolated) isolated.push_back(id.value);
  o["isolatedLayers"] = std::move(isolated);
  // Tells whether a selection exists, not whether it covers anything: one with empty content still
  // reports true, along with its bounds.
  o["hasSelection"] = doc.selection.has_value();
  o["selectionBounds"] = doc.selection ? rect(doc.selection->content_bounds()) : json::Value();
  json::Array layers;
  // Walked backwards to put the topmost layer first, the same order layer_sel uses inside groups.
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it)
    layers.push_back(layer_sel(*it, selected));
  o["layers"] = std::move(layers);
  json::Array history;
  for (std::string& e : state.history.entries()) history.push_back(std::move(e));
  o["history"] = std::move(history);
  o["canUndo"] = !state.history.undo_.empty();
  o["canRedo"] = !state.history.redo_.empty();
  o["revision"] = state.revision;
  o["quickMask"] = doc.quick_mask.has_value();
  // The families' own members ("channels", "layerMaskView", "symmetry"); the object keeps
  // its members sorted whatever the order they come in.
  for (const commands::FamilyHooks* hooks : registry().hooks)
    if (hooks->describe_document != nullptr) hooks->describe_document(state, o);
  json::Array comps;
  for (const comps::LayerComp& c : doc.layer_comps)
    comps.push_back(json::Object{{"id", c.id}, {"name", c.name}});
  o["layerComps"] = std::move(comps);
  // Null when no comp is recorded as the last one applied.
  o["lastAppliedComp"] = doc.last_applied_comp ? json::Value(*doc.last_applied_comp) : json::Value();
  // The ruler and the count marks are not reported yet: no ruler, zero counts.
  o["measurement"] = json::Object{{"scale", doc.measurement.scale.describe()},
                                  {"ruler", nullptr},
                                  {"count", 0},
                                  {"countGroups", 0}};
  json::Array notes;
  for (const Note& n : doc.notes)
    notes.push_back(json::Object{{"author", n.author},
                                 {"text", n.text},
                                 {"position", point(n.position.x, n.position.y)}});
  o["notes"] = std::move(notes);
  // Null without a timeline, so the key is present for still documents as well.
  o["timeline"] = doc.timeline ? json::Value(json::Object{{"fps", f32(doc.timeline->fps)},
                                                          {"duration", doc.timeline->duration},
                                                          {"current", doc.timeline->current}})
                               : json::Value();
  // Variable definitions and data sets are not reported yet.
  o["variables"] = nullptr;
  return o;
}

}  // namespace brevanto::inspect
