/*
 * Implements commands on several layers at once, and builds the registry rows that expose them
 * along with aligning, distributing, linking, merging, locking and renaming. The selection lives
 * in the active DocState: selecting several layers goes through set_selection, which checks ids
 * before storing them. Grouping, deleting and duplicating read the selection first, change the
 * document inside a Session::edit callback, and call reselect once that edit has succeeded. They
 * pass the chosen ids through top_level so that a layer inside a chosen group is not handled
 * twice. Range selection and the choice of a layer after deletion both rest on the top-first order
 * made by range_order.
 */
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/layer/layer_moves.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/place_copy.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/restack.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace layer_multi_cmds {

namespace {

bool holds_layer_id(const std::vector<LayerId>& list, LayerId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Every id of the tree, from an explicit work list (the depth is not limited by the call
// stack).
std::unordered_set<LayerId> tree_ids(const Document& doc) {
  std::unordered_set<LayerId> out;
  std::vector<const LayerList*> lists{&doc.layers};
  while (!lists.empty()) {
    // The reference names a list inside the document, not the work-list slot, so it stays valid
    // after the pop and while child lists are pushed in the loop below.
    const LayerList& list = *lists.back();
    lists.pop_back();
    for (const Layer& l : list) {
      out.insert(l.id);
      if (const auto* g = l.content.get_if<LayerContent::Group>()) lists.push_back(&g->children);
    }
  }
  return out;
}

json::Value layer_ids_json(const std::vector<LayerId>& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

// Reads the selection back from the session instead of echoing the requested ids, so the reply
// shows what was left after set_selection ran its repair step.
json::Value selected_json(const Session& s) {
  return json::Value(json::Object{{"selected", layer_ids_json(selected(s))}});
}

// With all false, layers inside a collapsed group are left out, though the group itself is listed;
// with all true every layer has a row. Row 0 is the uppermost layer.
std::vector<LayerId> panel_rows(const LayerList& layers, bool all) {
  std::vector<LayerId> out;
  range_order(layers, all, out);
  return out;
}

std::optional<std::size_t> row_of(const std::vector<LayerId>& rows, LayerId id) {
  const auto it = std::find(rows.begin(), rows.end(), id);
  if (it == rows.end()) return std::nullopt;
  return static_cast<std::size_t>(it - rows.begin());
}

// A pixel layer named exactly "Background" with its transparency lock on.
bool locked_background_named(const Layer& l) {
  // All three conditions must hold and the name comparison is case-sensitive, so renaming the
  // layer or releasing its transparency lock is enough for select_all_layers to pick it up.
  return l.content.kind() == LayerContent::Kind::Raster && l.name == "Background" &&
         l.locks.transparency;
}

}  // namespace

// ---- Targets and selection ----------------------------------------------------------

std::vector<LayerId> selected(const Session& s) {
  // No active document gives an empty list, so the enable tests below report a missing selection
  // in that case without testing for a document themselves.
  const DocState* st = s.active_state();
  return st == nullptr ? std::vector<LayerId>{} : st->selected_layers();
}

// Decides which layers a command acts on. A parameter that was not supplied means the whole
// selection; a supplied one, or an empty selection, is resolved to a single layer by
// layer_or_active. A successful result therefore holds at least one id.
std::expected<std::vector<LayerId>, EngineError> targets(
    const Session& s, const commands::Given<std::optional<LayerId>>& given) {
  if (!given.given) {
    std::vector<LayerId> sel = selected(s);
    if (!sel.empty()) return sel;
  }
  auto layer = commands::layer_or_active(s, given.value);
  if (!layer) return std::unexpected(std::move(layer.error()));
  return std::vector<LayerId>{*layer};
}

// Reduces ids to those with no chosen ancestor, in walk order whatever the input order. Choosing a
// group at path {2} together with its child at {2,0} returns just the group. Duplicates collapse
// in the set, and ids absent from the document are dropped silently, so callers must handle an
// empty result.
std::vector<LayerId> top_level(const Document& doc, const std::vector<LayerId>& ids) {
  const std::unordered_set<LayerId> wanted(ids.begin(), ids.end());
  std::vector<LayerId> out;
  // In walk order a group's descendants follow it directly, so a layer lies inside the
  // last kept layer exactly when that layer's path is a proper prefix of its own.
  std::optional<Document::IndexPath> kept;
  for (const auto& e : doc.walk()) {
    if (kept && kept->size() < e.path.size() &&
        std::equal(kept->begin(), kept->end(), e.path.begin()))
      continue;
    if (wanted.contains(e.layer->id)) {
      out.push_back(e.layer->id);
      kept = e.path;
    }
  }
  return out;
}

// With a stack, so the depth is not limited by the call stack: the top of a list comes
// out first, and an opened group's children go on the stack above the layers below it.
void range_order(const LayerList& layers, bool all, std::vector<LayerId>& out) {
  // Children are pushed bottom to top, so the last one pushed, the uppermost, is popped first. For
  // bottom-to-top layers A, G, C, where G is an expanded group holding x and y, the output is C,
  // G, y, x, A. A collapsed G gives C, G, A unless all is set. Ids are appended to out, which is
  // not cleared.
  std::vector<const Layer*> stack;
  stack.reserve(layers.size());
  for (const Layer& l : layers) stack.push_back(&l);
  while (!stack.empty()) {
    const Layer* l = stack.back();
    stack.pop_back();
    out.push_back(l->id);
    if (const auto* g = l->content.get_if<LayerContent::Group>(); g && (all || g->expanded))
      for (const Layer& child : g->children) stack.push_back(&child);
  }
}

std::expected<void, EngineError> set_selection(Session& s, std::vector<LayerId> ids,
                                               std::optional<LayerId> active,
                                               std::optional<LayerId> anchor) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Each id is checked before any state is written, so a request naming an unknown layer leaves
  // the previous selection as it was.
  const std::unordered_set<LayerId> present = tree_ids(*st->doc);
  for (LayerId id : ids)
    if (!present.contains(id)) return std::unexpected(EngineError::no_such_layer(id));
  if (active && !present.contains(*active))
    return std::unexpected(EngineError::no_such_layer(*active));
  // Without an explicit active layer the last id takes the role: ids {3, 5} make 5 active, and the
  // anchor too if none was passed.
  if (!active && !ids.empty()) active = ids.back();
  // Keeps the active layer a member of the selection, even when the caller listed only other
  // layers.
  if (active && !holds_layer_id(ids, *active)) ids.push_back(*active);
  st->active_layer = active;
  st->selected = std::move(ids);
  st->anchor_layer = anchor ? anchor : active;
  // Runs after all three fields are assigned, since it repairs them together. It may pick a
  // fallback active layer when none is left, which deselect_layers has to undo.
  fix_selection(*st);
  st->selection_changed();
  return {};
}

// Sets the selection after an edit. Unlike set_selection it neither checks the ids nor reports an
// error, so callers pass ids taken from the document they have just changed. Without an active id,
// the active layer and anchor already in the state are kept as input to the repair.
void reselect(Session& s, std::vector<LayerId> ids, std::optional<LayerId> active) {
  DocState* st = s.active_state();
  if (st == nullptr) return;
  st->selected = std::move(ids);
  if (active) {
    st->active_layer = active;
    st->anchor_layer = active;
  }
  fix_selection(*st);
  channel_cmds::fix_view(*st);
  // Must come last: the history entry should record the selection as the repairs above left it,
  // not the raw ids passed in.
  st->history.current_selection = LayerSelection{st->active_layer, st->selected};
}

// An enable test returns the reason for refusing, so nullopt means the command is available and a
// string means it is not.
std::optional<std::string> has_layer(const Session& s) {
  if (selected(s).empty()) return std::string("no layer selected");
  return std::nullopt;
}

std::optional<std::string> two_plus(const Session& s) {
  if (selected(s).size() < 2) return std::string("select two or more layers");
  return std::nullopt;
}

// Meant to be called after the nesting has been done, because it measures the document as it
// stands. A depth equal to kMaxGroupDepth passes. The message spells the limit out as a number, so
// changing the constant means changing the text as well.
std::expected<void, EngineError> check_group_depth(const Document& doc, std::string_view label) {
  if (doc.max_group_depth() <= kMaxGroupDepth) return {};
  return std::unexpected(
      EngineError::failed(std::string(label) + " would nest layers deeper than 100 groups"));
}

// ---- Selection commands -------------------------------------------------------------

std::expected<json::Value, EngineError> select(Session& s, const SelectParams& params) {
  // Requires params.layer to hold a value. Mode decides how that layer combines with the current
  // selection: replace, add, toggle or range; any other word is an error and changes nothing.
  constexpr std::string_view kId = "layer.select";
  const std::optional<LayerId> layer = params.layer;
  const std::string& mode = params.mode;
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  if (doc.layer(*layer) == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
  const LayerId l = *layer;
  std::vector<LayerId> sel = st->selected_layers();
  std::expected<void, EngineError> done;
  if (mode == "replace") {
    done = s.select_layer(l);
  } else if (mode == "add" || (mode == "toggle" && !holds_layer_id(sel, l))) {
    // The test matters for add, which also accepts a layer already selected: the list stays the
    // same, but the layer still becomes active and the anchor.
    if (!holds_layer_id(sel, l)) sel.push_back(l);
    done = set_selection(s, std::move(sel), l, l);
  } else if (mode == "toggle") {
    // Toggling the sole selected layer leaves it selected, so a toggle cannot empty the selection.
    // The current ids are returned as a success.
    if (sel.size() == 1) return json::Value(json::Object{{"selected", layer_ids_json(sel)}});
    // With {3, 5, 8} selected and 5 active, toggling 5 leaves {3, 8} and makes 8 active. Toggling
    // 3 instead keeps 5 active.
    std::erase(sel, l);
    // The effective selection always holds the active layer; when that is the one taken
    // out, the last remaining layer in walk order takes its place.
    const LayerId active = st->active_layer == l ? sel.back() : *st->active_layer;
    done = set_selection(s, std::move(sel), active, active);
  } else if (mode == "range") {
    const std::unordered_set<LayerId> present = tree_ids(doc);
    // The range starts at the stored anchor, else at the active layer, else at the clicked layer
    // itself, which gives a range of one. A stored id may name a layer that has since been
    // deleted, hence the membership tests.
    LayerId anchor = l;
    if (st->anchor_layer && present.contains(*st->anchor_layer))
      anchor = *st->anchor_layer;
    else if (st->active_layer && present.contains(*st->active_layer))
      anchor = *st->active_layer;
    std::vector<LayerId> rows = panel_rows(doc.layers, false);
    std::optional<std::size_t> from = row_of(rows, anchor), to = row_of(rows, l);
    // An end inside a collapsed group has no row in the first list. The second list covers the
    // whole tree, and both ends are known to be in the document, so both lookups then succeed and
    // can be dereferenced.
    if (!from || !to) {
      rows = panel_rows(doc.layers, true);
      from = row_of(rows, anchor);
      to = row_of(rows, l);
    }
    // The anchor may lie above or below the clicked layer. In rows C, G, y, x, A, an anchor at A
    // (4) and a click on G (1) give lo 1 and hi 4, so the run is G, y, x, A; the added 1 turns the
    // inclusive hi into an end iterator.
    const auto [lo, hi] = std::minmax(*from, *to);
    std::vector<LayerId> run(rows.begin() + static_cast<std::ptrdiff_t>(lo),
                             rows.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
    // The anchor is passed back unchanged while the clicked layer becomes active, so a following
    // range selection pivots on the same layer instead of on the last click.
    done = set_selection(s, std::move(run), l, anchor);
  } else {
    return std::unexpected(bad(kId, "unknown mode `" + mode + "`"));
  }
  if (!done) return std::unexpected(std::move(done.error()));
  return selected_json(s);
}

// Matches by lower-casing both sides and looking for the needle anywhere in the name, at every
// depth of the tree. An empty needle would match every layer. Finding nothing is an error and
// leaves the selection alone.
std::expected<json::Value, EngineError> find_layers(Session& s, const FindParams& params) {
  const std::string needle = unicode::to_lower(*params.name);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> found;
  for (const auto& e : st->doc->walk())
    if (unicode::to_lower(e.layer->name).find(needle) != std::string::npos)
      found.push_back(e.layer->id);
  if (found.empty())
    return std::unexpected(EngineError::failed("no layer name contains \"" + needle + "\""));
  // Built before found is moved into set_selection. With no active layer given there, the last
  // match in walk order becomes active.
  json::Value result(json::Object{{"selected", layer_ids_json(found)}});
  if (auto done = set_selection(s, std::move(found), std::nullopt); !done)
    return std::unexpected(std::move(done.error()));
  return result;
}

namespace {

// Takes layers at all depths except a locked background, so a document holding nothing else fails.
// The active layer is kept if it was taken, otherwise the last one in walk order replaces it. The
// reply carries the number of layers, not their ids.
std::expected<json::Value, EngineError> select_all_layers(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> taken;
  for (const auto& e : st->doc->walk())
    if (!locked_background_named(*e.layer)) taken.push_back(e.layer->id);
  if (taken.empty()) return std::unexpected(EngineError::failed("there are no layers to select"));
  // Counted here because taken is moved from before the reply is built.
  const std::size_t n = taken.size();
  const LayerId active = st->active_layer && holds_layer_id(taken, *st->active_layer)
                             ? *st->active_layer
                             : taken.back();
  if (auto done = set_selection(s, std::move(taken), active, active); !done)
    return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"selected", json::Value(n)}});
}

std::expected<json::Value, EngineError> deselect_layers(Session& s, const commands::NoParams&) {
  if (auto done = set_selection(s, {}, std::nullopt, std::nullopt); !done)
    return std::unexpected(std::move(done.error()));
  // A fallback layer chosen while repairing the selection must not survive.
  DocState& st = *s.active_state();
  st.active_layer.reset();
  st.selected.clear();
  return json::Value();
}

}  // namespace

// ---- Grouping -----------------------------------------------------------------------

Layer new_group(std::string_view name) {
  LayerContent::Group content;
  // An expanded group shows its children as rows, so layers just grouped can still be reached by a
  // range selection over the visible rows.
  content.expanded = true;
  Layer group = Layer::create(name, LayerContent(std::move(content)));
  group.blend = BlendMode::PassThrough;
  return group;
}

std::expected<json::Value, EngineError> group_layers(Session& s, const GroupParams& params) {
  constexpr std::string_view kLabel = "Group Layers";
  std::vector<LayerId> wanted;
  // An explicit layer is grouped alone and the selection is ignored; without one, the whole
  // selection is used.
  if (const std::optional<LayerId> layer = params.layer) {
    if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
    wanted = {*layer};
  } else {
    wanted = selected(s);
    if (wanted.empty()) return std::unexpected(EngineError::failed("no layer selected"));
  }
  const std::optional<std::string>& name = params.name;
  LayerId group_id;
  auto result = s.edit(kLabel, [&](Document& d, std::optional<LayerId>& active)
                                   -> std::expected<json::Value, EngineError> {
    const std::vector<LayerId> roots = top_level(d, wanted);
    // wanted is not empty here, so no roots means that none of its ids is in the document, and the
    // first can be named in the error.
    if (roots.empty()) return std::unexpected(EngineError::no_such_layer(wanted.front()));
    // The group takes the place of the uppermost grouped layer, in that layer's list.
    group_id = d.insert_above(roots.back(), new_group(name ? *name : d.next_layer_name("Group")));
    LayerList children;
    children.reserve(roots.size());
    for (LayerId id : roots) {
      std::optional<Layer> taken = d.remove(id);
      if (!taken) return std::unexpected(EngineError::no_such_layer(id));
      children.push_back(std::move(*taken));
    }
    // The group is looked up again by id, since the removals above may have changed the lists it
    // sits among.
    d.layer_mut(group_id)->content.get<LayerContent::Group>().children = std::move(children);
    // Wrapping a group that already has deep contents pushes them one level down, so the limit can
    // only be judged once the children are in place.
    if (auto depth = check_group_depth(d, kLabel); !depth)
      return std::unexpected(std::move(depth.error()));
    active = group_id;
    return json::Value(json::Object{{"layer", json::Value(group_id.value)}});
  });
  if (result) reselect(s, {group_id}, group_id);
  return result;
}

// ---- Deleting and duplicating -------------------------------------------------------

std::vector<LayerId> deletion_neighbours(const LayerList& layers, LayerId target) {
  // Lists candidates to become active once target is gone: first the rows below it, nearest first,
  // then those above it, nearest first. In rows C, G, y, x, A the candidates for y are x, A, G, C.
  // A target hidden in a collapsed group is looked up among all rows, and an unknown one gives an
  // empty list.
  std::vector<LayerId> rows = panel_rows(layers, false);
  std::optional<std::size_t> at = row_of(rows, target);
  if (!at) {
    rows = panel_rows(layers, true);
    at = row_of(rows, target);
  }
  if (!at) return {};
  std::vector<LayerId> out(rows.begin() + static_cast<std::ptrdiff_t>(*at) + 1, rows.end());
  out.reserve(rows.size() - 1);
  // i stays one ahead of the row it reads, so the unsigned counter stops at 0 without wrapping.
  for (std::size_t i = *at; i > 0; --i) out.push_back(rows[i - 1]);
  return out;
}

std::expected<json::Value, EngineError> delete_selected(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  const std::optional<LayerId> active_before = st->active_layer;
  std::optional<LayerId> next_active;
  auto result = s.edit("Delete Layers", [&](Document& d, std::optional<LayerId>& active)
                                            -> std::expected<json::Value, EngineError> {
    const std::vector<LayerId> roots = top_level(d, chosen);
    // Has to be computed before the removals, while the active layer still has a row to measure
    // from.
    const std::vector<LayerId> neighbours =
        active_before ? deletion_neighbours(d.layers, *active_before) : std::vector<LayerId>{};
    for (LayerId id : roots)
      if (!d.remove(id)) return std::unexpected(EngineError::no_such_layer(id));
    // Only the root list is tested, so a remaining group is enough even if it has become empty.
    if (d.layers.empty())
      return std::unexpected(EngineError::failed("a document must keep at least one layer"));
    // Neighbours may themselves have been deleted, directly or inside a removed group, so the
    // first one still in the tree is taken.
    const std::unordered_set<LayerId> left = tree_ids(d);
    next_active.reset();
    for (LayerId id : neighbours)
      if (left.contains(id)) {
        next_active = id;
        break;
      }
    active = next_active;
    // Counts the selected layers, not the removals: a chosen group plus one chosen child reports 2
    // although only the group is removed explicitly.
    return json::Value(json::Object{{"deleted", json::Value(chosen.size())}});
  });
  if (result)
    reselect(s, next_active ? std::vector<LayerId>{*next_active} : std::vector<LayerId>{},
             next_active);
  return result;
}

// Returns the id of the new layer. If placing fails, the copy is already in d, so the caller must
// give up the edit by returning the error, as duplicate_selected does.
std::expected<LayerId, EngineError> copy_above(Document& d, LayerId source, bool in_place) {
  auto copy = commands::layer_copy(d, source);
  if (!copy) return std::unexpected(std::move(copy.error()));
  const LayerId id = d.insert_above(source, std::move(*copy));
  if (!in_place)
    if (auto placed = artboard_cmds::place_copy(d, id); !placed)
      return std::unexpected(std::move(placed.error()));
  return id;
}

std::expected<json::Value, EngineError> duplicate_selected(Session& s, bool in_place,
                                                           std::string_view label) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  const std::optional<LayerId> active_before = st->active_layer;
  // Holds a share of the document from before the edit, because note_insert needs it afterwards,
  // when the state may point at a new one.
  const std::shared_ptr<const Document> before = st->doc;
  std::vector<LayerId> copies;
  std::optional<LayerId> active_copy;
  auto result = s.edit(label, [&](Document& d, std::optional<LayerId>& active)
                                  -> std::expected<json::Value, EngineError> {
    // Both results live outside the callback, so they are reset on entry and a repeated run would
    // not add to old ids.
    copies.clear();
    active_copy.reset();
    for (LayerId root : top_level(d, chosen)) {
      // Named against the working copy, so the copies made before count as taken names.
      auto id = copy_above(d, root, in_place);
      if (!id) return std::unexpected(std::move(id.error()));
      copies.push_back(*id);
      // The copy of the active layer becomes active. If the active layer is nested in a chosen
      // group it is not a root and nothing matches, so the last copy made is used instead.
      if (active_before && root == *active_before) active_copy = *id;
    }
    if (!active_copy && !copies.empty()) active_copy = copies.back();
    if (active_copy) active = active_copy;
    return json::Value(json::Object{
        {"layers", layer_ids_json(copies)},
        {"layer", active_copy ? json::Value(active_copy->value) : json::Value()}});
  });
  if (result) {
    note_insert(s, *before);
    reselect(s, copies, active_copy);
  }
  return result;
}

// ---- Registry entries ---------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 1> kMultiSelectMenu{"Select"};
constexpr std::array<std::string_view, 1> kMultiLayerMenu{"Layer"};
constexpr std::array<std::string_view, 2> kMultiLayerNewMenu{"Layer", "New"};

}  // namespace

namespace {

constexpr std::array<std::string_view, 2> kMultiAlignMenu{"Layer", "Align"};
constexpr std::array<std::string_view, 2> kMultiDistributeMenu{"Layer", "Distribute"};
constexpr std::array<std::string_view, 2> kMultiArrangeMenu{"Layer", "Arrange"};
}  // namespace

// One field list serves every visitor type, and Self lets it work on const and mutable records
// alike. The value of "to" is tied to the words in kTargets.
template <class Self, class V>
void AlignParams::fields(Self& self, V& v) {
  v.opt(commands::Param{.key = "to", .words = kTargets}, self.to);
}

namespace {

constexpr std::string_view kEqualHorizontalGaps = "(equal horizontal gaps)";
constexpr std::string_view kEqualVerticalGaps = "(equal vertical gaps)";

// One thin handler per align and distribute row, each passing its edge name.
template <const std::string_view& Edge>
std::expected<json::Value, EngineError> align_row(Session& s, const AlignParams& p) {
  return align(s, p, Edge);
}
// P exists so that the two equal-gap rows can use a parameter type carrying a note; its value is
// ignored, and only Edge reaches distribute.
template <const std::string_view& Edge, class P = commands::NoParams>
std::expected<json::Value, EngineError> distribute_row(Session& s, const P&) {
  return distribute(s, Edge);
}

// These are named constants because a reference template argument must refer to an object with
// static storage duration, which rules out passing a literal. The text is handed on as the edge
// name, so it must match what align and distribute accept.
constexpr std::string_view kTopEdges = "topEdges";
constexpr std::string_view kVerticalCenters = "verticalCenters";
constexpr std::string_view kBottomEdges = "bottomEdges";
constexpr std::string_view kLeftEdges = "leftEdges";
constexpr std::string_view kHorizontalCenters = "horizontalCenters";
constexpr std::string_view kRightEdges = "rightEdges";
constexpr std::string_view kHorizontally = "horizontally";
constexpr std::string_view kVertically = "vertically";

constexpr std::string_view kLinkNote = "(toggles: unlinks when the selection is already one link group)";
constexpr std::string_view kMergeNote = "(one layer selected: Merge Down)";

std::expected<json::Value, EngineError> merge_row(Session& s, const commands::NoParamsNoted<kMergeNote>& p) {
  return merge_layers(s, p);
}
std::expected<json::Value, EngineError> link_row(Session& s, const commands::NoParamsNoted<kLinkNote>& p) {
  return link_layers(s, p);
}

}  // namespace

std::vector<CommandSpec> specs() {
  using commands::command, commands::NoParams, commands::NoParamsNoted, commands::with_summary;
  // Each row binds a parameter type and a handler as template arguments, followed by id, label,
  // menu path and enable test. The two must agree, since the handler takes that parameter type by
  // const reference.
  return {
      command<NoParams, select_all_layers>("select.allLayers", "All Layers", kMultiSelectMenu,
                                           color_cmds::has_doc, "Cmd+Alt+A", true),
      command<NoParams, deselect_layers>("select.deselectLayers", "Deselect Layers", kMultiSelectMenu,
                                         color_cmds::has_doc, std::nullopt, true),
      command<FindParams, find_layers>("select.findLayers", "Find Layers", kMultiSelectMenu,
                                       color_cmds::has_doc, "Cmd+Alt+Shift+F"),
      command<NoParams, select_linked>("layer.selectLinkedLayers", "Select Linked Layers", kMultiLayerMenu,
                                       has_linked, std::nullopt, true),
      command<AlignParams, align_row<kTopEdges>>("layer.align.topEdges", "Top Edges", kMultiAlignMenu,
                                                 can_align),
      command<AlignParams, align_row<kVerticalCenters>>("layer.align.verticalCenters", "Vertical Centers", kMultiAlignMenu,
                                                 can_align),
      command<AlignParams, align_row<kBottomEdges>>("layer.align.bottomEdges", "Bottom Edges", kMultiAlignMenu,
                                                 can_align),
      command<AlignParams, align_row<kLeftEdges>>("layer.align.leftEdges", "Left Edges", kMultiAlignMenu,
                                                 can_align),
      command<AlignParams, align_row<kHorizontalCenters>>("layer.align.horizontalCenters", "Horizontal Centers", kMultiAlignMenu,
                                                 can_align),
      command<AlignParams, align_row<kRightEdges>>("layer.align.rightEdges", "Right Edges", kMultiAlignMenu,
                                                 can_align),
      command<NoParams, distribute_row<kTopEdges>>("layer.distribute.topEdges", "Top Edges", kMultiDistributeMenu,
                                               can_distribute),
      command<NoParams, distribute_row<kVerticalCenters>>("layer.distribute.verticalCenters", "Vertical Centers", kMultiDistributeMenu,
                                               can_distribute),
      command<NoParams, distribute_row<kBottomEdges>>("layer.distribute.bottomEdges", "Bottom Edges", kMultiDistributeMenu,
                                               can_distribute),
      command<NoParams, distribute_row<kLeftEdges>>("layer.distribute.leftEdges", "Left Edges", kMultiDistributeMenu,
                                               can_distribute),
      command<NoParams, distribute_row<kHorizontalCenters>>("layer.distribute.horizontalCenters", "Horizontal Centers", kMultiDistributeMenu,
                                               can_distribute),
      command<NoParams, distribute_row<kRightEdges>>("layer.distribute.rightEdges", "Right Edges", kMultiDistributeMenu,
                                               can_distribute),
      command<NoParamsNoted<kEqualHorizontalGaps>,
              distribute_row<kHorizontally, NoParamsNoted<kEqualHorizontalGaps>>>(
          "layer.distribute.horizontally", "Horizontally", kMultiDistributeMenu, can_distribute),
      command<NoParamsNoted<kEqualVerticalGaps>,
              distribute_row<kVertically, NoParamsNoted<kEqualVerticalGaps>>>(
          "layer.distribute.vertically", "Vertically", kMultiDistributeMenu, can_distribute),
      command<NoParamsNoted<kLinkNote>, link_row>("layer.linkLayers", "Link Layers", kMultiLayerMenu,
                                                  can_link, std::nullopt, true),
      // One layer selected runs Merge Down, without parameters.
      command<NoParamsNoted<kMergeNote>, merge_row>("layer.mergeLayers", "Merge Layers", kMultiLayerMenu,
                                                    has_layer, "Cmd+E", true),
      // Group Layers' record, "layer" included; the row's summary has only ever named the
      // name, so it keeps its own text.
      with_summary(command<GroupParams, group_layers>("layer.new.groupFromLayers",
                                                      "Group from Layers…", kMultiLayerNewMenu,
                                                      has_layer),
                   R"({"name":str?})"),
      command<NoParams, reverse>("layer.arrange.reverse", "Reverse", kMultiArrangeMenu, two_plus,
                                 std::nullopt, true),
      command<LockLayersParams, lock_layers>("layer.lockLayers", "Lock Layers…", kMultiLayerMenu, has_layer,
                                             std::nullopt, true),
      command<RenameParams, rename_layer>("layer.renameLayer", "Rename Layer", kMultiLayerMenu,
                                          has_layer, std::nullopt, true, kLayerParamEnables),
  };
}

}  // namespace layer_multi_cmds

namespace commands {

// Group Layers runs the same handler as "layer.new.groupFromLayers" in specs, so a change to
// group_layers affects both commands. Rows given {} have no menu path.
std::vector<CoreEntry> layer_multi_core_entries() {
  return {
      {12, command<layer_multi_cmds::GroupParams, layer_multi_cmds::group_layers>(
               "layer.groupLayers", "Group Layers", layer_multi_cmds::kMultiLayerMenu,
               layer_style::has_layer, "Cmd+G")},
      {15, command<layer_multi_cmds::SelectParams, layer_multi_cmds::select>(
               "layer.select", "Select Layer", {}, color_cmds::has_doc)},
      // The summary's "layer | layers" alternative is more than a field list can say: the
      // row keeps its own text.
      {32, with_summary(command<layer_multi_cmds::MoveToParams, layer_multi_cmds::move_to>(
                            "layer.moveTo", "Reorder Layer", {}, layer_style::has_layer),
                        R"({"layer":id?| "layers":[id,…]?, "target":id,"position":"above|below|into"="above","copy":bool=false} (layers: one undoable move, document order preserved; copy: place duplicates there and leave the layers, as ⌥-dragging a Layers panel row))")},
      {33, command<layer_multi_cmds::TranslateParams, layer_multi_cmds::translate>(
               "layer.translate", "Move Layer", {}, layer_style::has_layer, std::nullopt, true,
               kRefusesHiddenTarget)},
  };
}

}  // namespace commands

}  // namespace brevanto
