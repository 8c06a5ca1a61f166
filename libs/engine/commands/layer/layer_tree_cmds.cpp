// Layer commands that change flags or the tree: hiding and showing
// layers, Show Only (the ⌥-click on an eye, with the visibility it restores kept in the
// document state), the layer mask's enabled and linked flags, all effects shown or hidden,
// Copy and Paste Layer Style (the copy kept in the session for any open document),
// deleting hidden or empty layers through every group, ungrouping, and Layer From
// Background.
#include <array>
#include <functional>
#include <string>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/commands/enable_tests.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/commands/layer/layer_tree_cmds.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/session/family_states.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/edit.hpp"

namespace brevanto {

// What Copy Layer Style keeps: the effects record (items copied, retained data shared),
// the blend mode, the fill opacity and the advanced blending options.
struct CopiedLayerStyle {
  // copy_layer_style fills this struct by position, so the order of the fields here and the order
  // of the values there have to change together.
  Effects effects;
  BlendMode blend = BlendMode::Normal;
  float fill_opacity = 1.0f;
  advanced::AdvancedBlending advanced;
};

namespace extra_cmds {

namespace {

// The family's state: the copied style, nothing before the first copy.
struct CopiedStyleState {
  std::optional<CopiedLayerStyle> style;
};

// {effects: the number of effects, fillOpacity}, or null before the first copy.
json::Value copied_style_json(const CopiedStyleState& state) {
  // The style is empty both before the first copy and after forget_copied_style has reset it, and
  // the two cases read the same here.
  if (!state.style) return json::Value();
  return json::Value(json::Object{{"effects", json::Value(state.style->effects.items.size())},
                                  {"fillOpacity", json::Value(static_cast<double>(state.style->fill_opacity))}});
}

// Looks the state up without making one, so a const session can be asked. The result is a
// reference, either to the session's own style or to one shared empty optional, so a caller that
// needs the style beyond the next copy or reset must take its own copy.
const std::optional<CopiedLayerStyle>& copied_style(const Session& s) {
  static const std::optional<CopiedLayerStyle> kNone;
  const void* state = s.family_states.find(kCopiedStyleType);
  return state != nullptr ? static_cast<const CopiedStyleState*>(state)->style : kNone;
}

}  // namespace

// This object is the key under which find() and of() reach the state, so the readers and writers
// of the copied style must all pass this one. constinit makes the compiler reject an initializer
// that would have to run at startup.
constinit const commands::FamilyStateType kCopiedStyleType =
    commands::FamilyStateOf<CopiedStyleState, copied_style_json>::named("copiedLayerStyle");

bool has_copied_style(const Session& s) { return copied_style(s).has_value(); }
void forget_copied_style(Session& s) {
  // Asking find() first leaves a session without this state as it is; only an existing state has
  // its style reset.
  if (s.family_states.find(kCopiedStyleType) != nullptr)
    s.family_states.of<CopiedStyleState>(kCopiedStyleType).style.reset();
}

namespace {

using Result = std::expected<json::Value, EngineError>;
using IndexPath = Document::IndexPath;
using commands::GivenLayerParams;
using commands::LayerParams;

// The menu paths live at namespace scope, so they have static storage and a span of one stays
// valid for as long as the program runs.
constexpr std::array<std::string_view, 1> kLayerMenu{"Layer"};
constexpr std::array<std::string_view, 2> kLayerNewMenu{"Layer", "New"};
constexpr std::array<std::string_view, 2> kLayerDeleteMenu{"Layer", "Delete"};
constexpr std::array<std::string_view, 2> kLayerStyleMenu{"Layer", "Layer Style"};
constexpr std::array<std::string_view, 2> kLayerMaskMenu{"Layer", "Layer Mask"};
constexpr std::array<std::string_view, 2> kScriptsMenu{"File", "Scripts"};

// A path counts as a prefix of itself: {2} is a prefix of {2} and of {2,0}, but {2,0} is not one
// of {2}. The size test must come first, because std::equal reads p.size() elements from `of`
// without knowing where it ends.
bool is_prefix(const IndexPath& p, const IndexPath& of) {
  return p.size() <= of.size() && std::equal(p.begin(), p.end(), of.begin());
}

// ---- Visibility and Show Only ----------------------------------------------------------

Result set_visible(Session& s, const GivenLayerParams& p, bool visible) {
  // The whole selection is acted on only when the call has no "layer" key and more than one layer
  // is selected. A call with the key, or with a selection of one or none, goes on to the single
  // layer that layer_or_active finds.
  const DocState* st = s.active_state();
  if (!p.layer.given && st != nullptr && st->selected_layers().size() > 1)
    return layer_multi_cmds::set_visible_selected(s, visible);
  auto id = commands::layer_or_active(s, p.layer.value);
  if (!id) return std::unexpected(std::move(id.error()));
  return s.edit(visible ? "Show Layer" : "Hide Layer", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    l->visible = visible;
    return json::Value();
  });
}

// The flag is a template argument so that Hide Layers and Show Layers are two functions with the
// handler signature, which command<> takes as a template argument.
template <bool Visible>
Result run_set_visible(Session& s, const GivenLayerParams& p) {
  return set_visible(s, p, Visible);
}

// Works as a toggle. It first decides whether the target is already shown alone, then lists the
// new visibility of the layers by path, applies that list in one edit, and last stores what the
// next call needs to restore. The list is built before the edit, and its paths stay right inside
// it because the edit changes flags and not the tree.
Result show_only(Session& s, const LayerParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const std::optional<IndexPath> path = doc.path_of(*id);
  if (!path) return std::unexpected(EngineError::no_such_layer(*id));
  const std::vector<Document::WalkEntry> walk = doc.walk();
  const auto alone_now = [&](const IndexPath& target) { return shown_alone(doc.layers, target); };
  // A copy, because a stale memory is dropped here for this call's decisions while the stored one
  // stays untouched until the edit has succeeded.
  auto memory = st->show_only_memory;
  if (memory) {
    // The memory counts only while its layer still exists and is still shown alone. If layers were
    // shown or hidden by other means since, the remembered flags no longer describe what to go
    // back to.
    const auto at = doc.path_of(memory->first);
    if (!at || !alone_now(*at)) memory.reset();
  }
  // The target need not be the remembered layer: while child {1,0} is shown alone, its group {1}
  // passes the test too, so Show Only on the group restores the visibility remembered for the
  // child.
  const bool alone = alone_now(*path);
  std::vector<std::pair<IndexPath, bool>> next;
  next.reserve(walk.size());
  std::optional<std::pair<LayerId, std::vector<std::pair<LayerId, bool>>>> remembered;
  if (alone) {
    for (const Document::WalkEntry& e : walk) {
      // With a memory, a layer that is not in its list, such as one added since, keeps its present
      // flag. Without a memory there is nothing to go back to, so every layer is shown.
      bool v = memory ? e.layer->visible : true;
      if (memory)
        for (const auto& [lid, was] : memory->second)
          if (lid == e.layer->id) v = was;
      next.emplace_back(e.path, v);
    }
  } else {
    std::vector<std::pair<LayerId, bool>> list;
    // Going from one lone layer to another carries the first list along. With A and B shown and C
    // hidden, Show Only on A, then on B, then on B again shows A and B and hides C; a list taken
    // at the second step would have recorded B and C as hidden.
    if (memory) list = memory->second;
    else
      for (const Document::WalkEntry& e : walk) list.emplace_back(e.layer->id, e.layer->visible);
    // For target {1,0}, the layers {1} and {1,0} are shown and {0} and {1,1} hidden. A descendant
    // such as {1,0,2} gets no entry, so what is hidden inside a group stays hidden when the group
    // is shown alone.
    for (const Document::WalkEntry& e : walk)
      if (!(is_prefix(*path, e.path) && e.path.size() > path->size())) next.emplace_back(e.path, is_prefix(e.path, *path));
    remembered.emplace(*id, std::move(list));
  }
  auto done = s.edit(alone ? "Show Layers" : "Show Only This Layer", [&](Document& d, std::optional<LayerId>&) -> Result {
    for (const auto& [at, v] : next)
      if (Layer* l = d.layer_at_mut(at)) l->visible = v;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Written only after the edit succeeded, so a failed edit keeps the old memory. When the layers
  // were shown again, `remembered` is empty and this clears the memory. The state is fetched anew
  // instead of using `st` from before the edit.
  s.active_state()->show_only_memory = std::move(remembered);
  return json::Value(json::Object{{"shownAlone", json::Value(!alone)}});
}

// ---- Mask flags, effects and layer styles ------------------------------------------------

struct MaskEnabledParams {
  static constexpr std::string_view kSummary = R"({"layer":id?,"enabled":bool? (default: toggle)})";
  std::optional<LayerId> layer;
  // No value means toggle: toggle_mask then inverts the mask's present flag.
  std::optional<bool> flag;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt("enabled", self.flag);
  }
};
// Shares the storage of MaskEnabledParams and hides its summary and fields(), so the same `flag`
// is read from the key "linked". toggle_mask can then use p.layer and p.flag for both commands.
struct MaskLinkedParams : MaskEnabledParams {
  static constexpr std::string_view kSummary = R"({"layer":id?,"linked":bool? (default: toggle)})";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt("linked", self.flag);
  }
};

template <bool Linked>
Result toggle_mask(Session& s, const std::conditional_t<Linked, MaskLinkedParams, MaskEnabledParams>& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // Set inside the edit and read after it, so the result reports the state the mask ended in, also
  // when the call was a toggle.
  bool now = false;
  auto done = s.edit(Linked ? "Link/Unlink Layer Mask" : "Enable/Disable Layer Mask",
                     [&](Document& d, std::optional<LayerId>&) -> Result {
                       Layer* l = d.layer_mut(*id);
                       // The enable test has_mask looks at the active layer, but "layer" may name
                       // another one, so the mask has to be checked again here.
                       if (l == nullptr || !l->mask) return std::unexpected(EngineError::failed("the layer has no layer mask"));
                       bool& flag = Linked ? l->mask->linked : l->mask->enabled;
                       // With no flag given, a linked mask (true) becomes unlinked (false); a
                       // given flag is stored as it is, even when it equals the present one.
                       now = p.flag.value_or(!flag);
                       flag = now;
                       return json::Value();
                     });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{Linked ? "linked" : "enabled", json::Value(now)}});
}

void set_all_effects(LayerList& layers, bool shown) {
  for (Layer& l : layers) {
    // The test reads through a const view, so the non-const access to the effects happens only for
    // layers that have some. A layer without effects keeps its flag.
    if (!std::as_const(l).effects->items.empty()) l.effects->enabled = shown;
    if (auto* g = l.content.get_if<LayerContent::Group>()) set_all_effects(g->children, shown);
  }
}

// Whether set_all_effects(layers, shown) would change any layer.
bool any_effects_differ(const LayerList& layers, bool shown) {
  // Must skip and descend exactly as set_all_effects does. If it also counted layers without
  // effects, run_all_effects would start an edit that changes nothing.
  for (const Layer& l : layers) {
    if (!l.effects->items.empty() && l.effects->enabled != shown) return true;
    if (const auto* g = l.content.get_if<LayerContent::Group>(); g != nullptr && any_effects_differ(g->children, shown))
      return true;
  }
  return false;
}

template <bool Shown>
Result run_all_effects(Session& s, const commands::NoParams&) {
  // Every style already in the asked state: nothing to change, so no History step.
  if (const DocState* st = s.active_state(); st != nullptr && !any_effects_differ(st->doc->layers, Shown))
    return json::Value();
  // Also reached without an active document, since the shortcut above needs one to compare.
  return s.edit(Shown ? "Show All Effects" : "Hide All Effects", [&](Document& d, std::optional<LayerId>&) -> Result {
    set_all_effects(d.layers, Shown);
    return json::Value();
  });
}

// Works outside s.edit(), as it changes the session and not the document. The values are copied
// out of the layer, so later edits to that layer do not alter the copied style.
Result copy_layer_style(Session& s, const LayerParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  // Without an active document the lookup gives null as well, so that case is answered with the
  // missing layer error.
  const Layer* l = st != nullptr ? st->doc->layer(*id) : nullptr;
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  s.family_states.of<CopiedStyleState>(kCopiedStyleType).style.emplace(
      CopiedLayerStyle{*l->effects, l->blend, l->fill_opacity, l->advanced});
  return json::Value();
}

Result paste_layer_style(Session& s, const GivenLayerParams& p) {
  auto ids = layer_multi_cmds::targets(s, p.layer);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const DocState* st = s.active_state();
  // With several targets, those that cannot take the style are dropped and the rest still get it;
  // the command fails only when none is left. A single target skips this filter, so a missing id
  // is reported inside the edit.
  if (ids->size() >= 2) {
    std::erase_if(*ids, [&](LayerId id) {
      const Layer* l = st != nullptr ? st->doc->layer(id) : nullptr;
      return l == nullptr || edit_cmds::is_background_layer(*l);
    });
    if (ids->empty())
      return std::unexpected(EngineError::failed("none of the selected layers can take this layer style change"));
  }
  // Comes before copied_style is dereferenced below. The enable test style_copied asks the same,
  // but the handler does not depend on it having run.
  if (!copied_style(s)) return std::unexpected(EngineError::failed("no layer style has been copied"));
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const CopiedLayerStyle& style = *copied_style(s);
  // The effects are converted to this document's colour mode in a local copy. The stored style
  // keeps its original form, so a later paste into a document of another mode starts from that and
  // not from an already converted one.
  Effects effects = style.effects;
  for (effects::Effect& e : effects.items) e = e.in_mode(st->doc->mode);
  return s.edit("Paste Layer Style", [&](Document& d, std::optional<LayerId>&) -> Result {
    for (LayerId id : *ids) {
      Layer* l = d.layer_mut(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      // Copied and not moved, because the same prepared effects go to every target in turn.
      l->effects = effects;
      l->blend = style.blend;
      l->fill_opacity = style.fill_opacity;
      l->advanced = style.advanced;
    }
    return json::Value();
  });
}

// ---- Deleting, ungrouping, the Background ------------------------------------------------

std::int64_t remove_where(LayerList& layers, const std::function<bool(const Layer&)>& test) {
  // The test runs on a list before its groups are entered. A matching group goes with all its
  // children and counts as one: a hidden group of three layers adds 1, not 4. Groups that stay are
  // searched in turn, but not tested again, so a visible group that loses all its children to
  // delete_hidden remains, now empty.
  const std::size_t before = layers.size();
  erase_if(layers, [&](const Layer& l) { return test(l); });
  std::int64_t count = static_cast<std::int64_t>(before - layers.size());
  for (Layer& l : layers)
    if (auto* g = l.content.get_if<LayerContent::Group>()) count += remove_where(g->children, test);
  return count;
}

Result delete_where(Session& s, std::string_view label, const std::function<bool(const Layer&)>& test) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(label, [&](Document& d, std::optional<LayerId>& active) -> Result {
    const std::int64_t count = remove_where(d.layers, test);
    // Can only be known once the removal is done, so the refusal comes after `d` has been changed
    // and relies on edit() dropping the changes when an error is returned. It also guards the
    // back() call below.
    if (d.layers.empty()) return std::unexpected(EngineError::failed("a document must keep at least one layer"));
    // The active layer stays active if it survived, at whatever depth. Otherwise the topmost layer
    // of the root list takes over, as lists run bottom to top.
    if (!active || d.layer(*active) == nullptr) active = d.layers.back().id;
    return json::Value(json::Object{{"deleted", json::Value(count)}});
  });
}

Result delete_hidden(Session& s, const commands::NoParams&) {
  // Looks at the layer's own flag alone. A visible layer inside a hidden group is still deleted,
  // because its group is.
  return delete_where(s, "Delete Hidden Layers", [](const Layer& l) { return !l.visible; });
}
Result delete_empty(Session& s, const commands::NoParams&) {
  return delete_where(s, "Delete All Empty Layers", is_empty_layer);
}

// Puts the group's children in its place in the same list, in the same order. In [A, G[x, y], B]
// the group is at index 1, the result is [A, x, y, B] and y becomes active. The group's own mask,
// effects and blend mode go with it.
Result ungroup(Session& s, const LayerParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Ungroup Layers", [&](Document& d, std::optional<LayerId>& active) -> Result {
    const std::optional<IndexPath> path = d.path_of(*id);
    if (!path) return std::unexpected(EngineError::no_such_layer(*id));
    // The last index is the group's place in its list and the ones before it lead to the parent:
    // path {1,0} gives parent {1} and index 0. An empty parent stands for the root list, which no
    // layer owns.
    const IndexPath parent(path->begin(), path->end() - 1);
    LayerList* list = &d.layers;
    if (!parent.empty()) list = &d.layer_at_mut(parent)->content.get<LayerContent::Group>().children;
    const std::size_t j = path->back();
    auto* g = (*list)[j].content.get_if<LayerContent::Group>();
    if (g == nullptr) return std::unexpected(EngineError::failed("the active layer is not a group"));
    // The children have to be taken out before the erase, which destroys the group and would
    // destroy them with it. After the erase `g` must not be used.
    LayerList children = std::move(g->children);
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(j));
    // Read before the insert below, which moves the children away.
    const std::optional<LayerId> top = children.empty() ? std::nullopt : std::optional(children.back().id);
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(j), std::make_move_iterator(children.begin()),
                 std::make_move_iterator(children.end()));
    // An empty group leaves no child to make active, so the topmost root layer is used. The list
    // is checked first because back() needs an element.
    active = top ? top : d.layers.empty() ? std::nullopt : std::optional(d.layers.back().id);
    return json::Value();
  });
}

Result layer_from_background(Session& s, const commands::NoParams&) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit("Layer From Background", [&](Document& d, std::optional<LayerId>& active) -> Result {
    // The Background is searched for in the edited document, and its id serves after the
    // conversion as the active layer and the result, so the conversion has to keep that id.
    const std::optional<LayerId> id = commands::background_layer(d.layers);
    if (!id) return std::unexpected(EngineError::failed("the document has no Background layer"));
    background_to_layer_for_mask(d.layers, *id);
    active = *id;
    return json::Value(json::Object{{"layer", json::Value(id->value)}});
  });
}

// ---- Enable tests ------------------------------------------------------------------------

std::optional<std::string> has_mask(const Session& s) {
  // Like the other enable tests here, returns the reason why the command is unavailable, or
  // nothing when it may run. The error of active_layer_of is passed on as that reason.
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if (!(*l)->mask) return "the active layer has no layer mask";
  return std::nullopt;
}

std::optional<std::string> has_background(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return "no document open";
  if (!commands::background_layer(st->doc->layers)) return "the document has no Background layer";
  return std::nullopt;
}

std::optional<std::string> style_copied(const Session& s) {
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  // Asked after the active layer, so without one the message is about the layer and not about the
  // missing style.
  if (!copied_style(s)) return "no layer style has been copied";
  return std::nullopt;
}

std::optional<std::string> is_group(const Session& s) {
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if ((*l)->content.kind() != LayerContent::Kind::Group) return "the active layer is not a group";
  return std::nullopt;
}

constexpr std::string_view kShowOnlySummary =
    R"({"layer":id?} → {shownAlone} (⌥-click a layer's eye; again restores the other layers' visibility))";
constexpr std::string_view kPasteStyleSummary = R"({"layer":id?} (no layer: every selected layer but the Background))";

}  // namespace

// Walks the tree with its own stack of lists and the paths that lead to them. The order of the
// visits does not matter, since the first layer with the wrong flag settles the answer. For path
// {1,0}, layers {1} and {1,0} must be visible and {0} and {1,1} hidden.
bool shown_alone(const LayerList& layers, const Document::IndexPath& path) {
  std::vector<std::pair<const LayerList*, IndexPath>> todo{{&layers, {}}};
  while (!todo.empty()) {
    // Copies the entry, because pop_back destroys it and the emplace_back further down may move
    // the stack's storage.
    auto [list, at] = todo.back();
    todo.pop_back();
    for (std::size_t i = 0; i < list->size(); ++i) {
      IndexPath p = at;
      p.push_back(i);
      const Layer& l = (*list)[i];
      if (is_prefix(path, p)) {  // the layer itself: its descendants are not looked at
        if (!l.visible) return false;
        continue;
      }
      if (l.visible != is_prefix(p, path)) return false;  // ancestors shown, the rest hidden
      // Hidden groups are searched too: a layer whose own flag is on inside a hidden group means
      // the target is not shown alone. This agrees with show_only, which turns the flags off at
      // every depth outside the target.
      if (const auto* g = l.content.get_if<LayerContent::Group>()) todo.emplace_back(&g->children, p);
    }
  }
  return true;
}

bool is_empty_layer(const Layer& l) {
  // A group is judged by its children alone, so one with no children counts as empty, and so does
  // one that holds nothing but empty groups. delete_empty can therefore remove such a nest at its
  // outermost group.
  if (const auto* g = l.content.get_if<LayerContent::Group>())
    return std::all_of(g->children.begin(), g->children.end(), [](const Layer& c) { return is_empty_layer(c); });
  const Surface* px = l.content.get_if<LayerContent::Raster>();
  // A layer of another kind, such as an adjustment layer, has no raster surface and so is not
  // empty. A raster layer without pixels is still kept when it has a mask or effects.
  return px != nullptr && px->content_bounds().is_empty() && !l.mask && l.effects->items.empty();
}

std::vector<CommandSpec> layer_tree_rows() {
  using commands::command;
  using commands::with_summary;
  // The unqualified name would not say which test is meant, as layer_multi_cmds declares a
  // has_layer of its own; the rows below use the one from layer_style.
  constexpr auto has_layer = layer_style::has_layer;
  constexpr auto has_doc = color_cmds::has_doc;
  // An empty menu path, for the commands that are registered without a place in the menus.
  constexpr std::span<const std::string_view> none{};
  return {
      command<commands::NoParams, layer_from_background>("layer.new.layerFromBackground", "Layer From Background…",
                                                         kLayerNewMenu, has_background),
      command<LayerParams, copy_layer_style>("layer.layerStyle.copyLayerStyle", "Copy Layer Style", kLayerStyleMenu,
                                             has_layer),
      with_summary(command<GivenLayerParams, paste_layer_style>("layer.layerStyle.pasteLayerStyle", "Paste Layer Style",
                                                                kLayerStyleMenu, style_copied),
                   kPasteStyleSummary),
      command<commands::NoParams, run_all_effects<false>>("layer.layerStyle.hideAllEffects", "Hide All Effects",
                                                          kLayerStyleMenu, has_doc),
      command<commands::NoParams, run_all_effects<true>>("layer.layerStyle.showAllEffects", "Show All Effects", none,
                                                         has_doc),
      with_summary(command<MaskEnabledParams, toggle_mask<false>>("layer.layerMask.enabled", "Disable Layer Mask",
                                                                  kLayerMaskMenu, has_mask),
                   MaskEnabledParams::kSummary),
      with_summary(command<MaskLinkedParams, toggle_mask<true>>("layer.layerMask.linked", "Unlink Layer Mask",
                                                                kLayerMaskMenu, has_mask),
                   MaskLinkedParams::kSummary),
      command<commands::NoParams, delete_hidden>("layer.delete.hiddenLayers", "Hidden Layers", kLayerDeleteMenu,
                                                 has_doc),
      command<commands::NoParams, delete_empty>("file.scripts.deleteAllEmptyLayers", "Delete All Empty Layers",
                                                kScriptsMenu, has_doc),
      command<LayerParams, ungroup>("layer.ungroupLayers", "Ungroup Layers", kLayerMenu, is_group, "Cmd+Shift+G"),
      command<GivenLayerParams, run_set_visible<false>>("layer.hideLayers", "Hide Layers", kLayerMenu, has_layer,
                                                        "Cmd+,", true, kLayerParamEnables),
      command<GivenLayerParams, run_set_visible<true>>("layer.showLayers", "Show Layers", none, has_layer,
                                                       std::nullopt, true, kLayerParamEnables),
      with_summary(command<LayerParams, show_only>("layer.showOnly", "Show Only This Layer", none, has_layer),
                   kShowOnlySummary),
  };
}

}  // namespace extra_cmds
}  // namespace brevanto
