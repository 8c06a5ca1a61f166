/*
 * Records, edits and applies layer comps, which are stored sets of per-layer visibility, position
 * and appearance. Handlers check the active document and resolve the comp with comp_param first,
 * then change the document inside s.edit, where the comp is looked up again by id. Applying and
 * restoring both end in apply_comp, which writes a comp's entries onto the layer tree. The
 * document's last_applied_comp links the commands: creating and applying set it, deleting that
 * comp and restoring clear it, and it serves as the default comp and the starting point for
 * previous and next. KnownPositions spares apply_comp from measuring layers that were captured
 * just before.
 */
#include "engine/commands/comps/comps_cmds.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_walk.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/restack.hpp"
#include "engine/editing/translate_vectors.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::comps_cmds {

namespace {

// Ids that specs() registers. Handlers that can refuse a parameter pass the same constant along,
// so the refusal carries the id of the command that was run.
constexpr std::string_view kNew = "layerComp.new";
constexpr std::string_view kUpdate = "layerComp.update";
constexpr std::string_view kApply = "layerComp.apply";
constexpr std::string_view kDelete = "layerComp.delete";
constexpr std::string_view kDuplicate = "layerComp.duplicate";
constexpr std::string_view kRename = "layerComp.rename";
constexpr std::string_view kSetComment = "layerComp.setComment";
constexpr std::string_view kSetOptions = "layerComp.setOptions";

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

json::Value u(std::uint64_t v) { return json::Value(v); }

// The pointer leads into d.layer_comps, so it holds only until that vector is changed.
const comps::LayerComp* find_comp(const Document& d, std::uint32_t id) {
  for (const auto& c : d.layer_comps)
    if (c.id == id) return &c;
  return nullptr;
}

// The index form of find_comp, for callers that step to a neighbour, insert beside the comp or
// write to it.
std::optional<std::size_t> index_of(const Document& d, std::uint32_t id) {
  for (std::size_t i = 0; i < d.layer_comps.size(); ++i)
    if (d.layer_comps[i].id == id) return i;
  return std::nullopt;
}

// The first entry of the comp for a layer, or null.
const comps::CompLayerState* entry_for(const comps::LayerComp& c, LayerId layer) {
  for (const auto& e : c.states)
    if (e.layer == layer) return &e;
  return nullptr;
}

// Position differences are worked out in 64 bits because two 32-bit corners can lie further apart
// than 32 bits hold: 2,000,000,000 minus -2,000,000,000 is 4,000,000,000, which is refused here.
bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

const DocState* state_of(const Session& s) { return s.active_state(); }

Result comp_result(std::uint32_t id) { return json::Value(json::Object{{"comp", u(id)}}); }

// One apply transaction: saves the last document state when the document no longer shows
// the last applied comp, then writes the comp's states.
Result apply(Session& s, std::uint32_t id) {
  // Declared outside the edit because the reply needs the count after the edit has finished.
  std::size_t missing = 0;
  auto done = s.edit("Apply Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result {
    const comps::LayerComp* comp = find_comp(d, id);
    if (comp == nullptr) return std::unexpected(EngineError::failed("no layer comp with id " + std::to_string(id)));
    // Must be taken before apply_comp runs: it is both what the last comp is compared with and
    // what is saved as the last document state.
    std::vector<comps::CompLayerState> capture = comps::capture_states(d);
    // Holds its own copies of the ids and positions, so it stays usable after the capture is moved
    // into the saved state below.
    const KnownPositions known = known_positions(capture);
    // The capture lists every layer of the tree, which applying leaves as it is: the comp's
    // entries it does not know are the comp's missing layers.
    if (!known.lines_up(comp->states))
      for (const comps::CompLayerState& e : comp->states)
        if (!known.contains(e.layer.value)) ++missing;
    // A remembered id whose comp is gone gives null, which is treated like never having applied
    // one: the state is saved.
    const comps::LayerComp* last = d.last_applied_comp ? find_comp(d, *d.last_applied_comp) : nullptr;
    // Saving only when the document has moved away from the last comp lets a user go through comps
    // A, B and C without losing the state from before A. An edit made in between makes the
    // comparison fail, and that edited state is saved instead.
    if (last == nullptr || !still_shows(*last, capture, &known)) {
      comps::LayerComp saved;
      // Id 0 is one that next_id does not give out, so the saved state cannot be mistaken for a
      // comp created here.
      saved.id = 0;
      saved.name = "Last Document State";
      // With all three parts on, the saved state stands for everything that was captured, whatever
      // the applied comp's own options are.
      saved.apply_visibility = saved.apply_position = saved.apply_appearance = true;
      saved.states = std::move(capture);
      d.last_document_state = std::move(saved);
    }
    // Comes after the save, since from here on the layers no longer show the old state.
    apply_comp(d, *comp, false, &known);
    d.last_applied_comp = id;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"comp", u(id)}, {"missingLayers", u(missing)}});
}

Result new_comp(Session& s, const NewParams& p) {
  if (state_of(s) == nullptr) return std::unexpected(EngineError::no_active_document());
  std::uint32_t id = 0;
  auto done = s.edit("New Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result {
    comps::LayerComp c;
    // The id and default name are chosen from the document being edited, before the new comp joins
    // the list they are compared with.
    c.id = id = next_id(d);
    c.name = p.name ? *p.name : next_name(d);
    c.comment = p.comment;
    c.apply_visibility = p.visibility;
    c.apply_position = p.position;
    c.apply_appearance = p.appearance;
    // All three parts are recorded whatever the options say; the flags only decide what is
    // applied. A part switched on later through set_options therefore has data to apply.
    c.states = comps::capture_states(d);
    d.layer_comps.push_back(std::move(c));
    // The comp was just captured from the document, so the document already shows it and it counts
    // as applied.
    d.last_applied_comp = id;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return comp_result(id);
}

// The order matters: the value of an enumerator is the index of its undo label in update_comp's
// kLabels.
enum class What { All, Visibility, Position, Appearance };

Result update_comp(Session& s, const UpdateParams& p) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  What what = What::All;
  // An unknown word is refused before the edit starts, and the message lists the four accepted
  // ones.
  if (p.what) {
    static constexpr std::array<std::pair<std::string_view, What>, 4> kWords{
        {{"all", What::All}, {"visibility", What::Visibility}, {"position", What::Position}, {"appearance", What::Appearance}}};
    const auto it = std::find_if(kWords.begin(), kWords.end(), [&](const auto& w) { return w.first == *p.what; });
    if (it == kWords.end())
      return std::unexpected(bad(kUpdate, "unknown \"what\" `" + *p.what + "` (all|visibility|position|appearance)"));
    what = it->second;
  }
  std::vector<std::uint32_t> chosen;
  const std::string* star = p.comp.value.if_string();
  // "*" is tested before comp_param sees it, so here it selects every comp and cannot be used as a
  // comp's name.
  if (p.comp.given && star != nullptr && *star == "*") {
    for (const auto& c : st->doc->layer_comps) chosen.push_back(c.id);
  } else {
    auto id = comp_param(*st->doc, p.comp, kUpdate);
    if (!id) return std::unexpected(std::move(id.error()));
    chosen.push_back(*id);
  }
  static constexpr std::array<std::string_view, 4> kLabels{"Update Layer Comp", "Update Layer Comp Visibility",
                                                           "Update Layer Comp Position", "Update Layer Comp Appearance"};
  auto done = s.edit(kLabels[static_cast<std::size_t>(what)], [&](Document& d, std::optional<LayerId>&) -> Result {
    // One capture serves all the chosen comps, so they are updated to the same moment and the tree
    // is read once.
    const std::vector<comps::CompLayerState> capture = comps::capture_states(d);
    for (auto& c : d.layer_comps) {
      if (std::find(chosen.begin(), chosen.end(), c.id) == chosen.end()) continue;
      // A full update replaces the list outright: entries of deleted layers go and layers added
      // since come in.
      if (what == What::All) {
        c.states = capture;
        continue;
      }
      std::vector<comps::CompLayerState> next;
      next.reserve(capture.size());
      // The new list follows the capture. With entries for layers 3 and 5, a tree of 3 and 8, and
      // "position": layer 3 keeps its old visibility and appearance and takes the new position, 8
      // gets an entry holding only a position, and 5 drops out.
      for (const auto& captured : capture) {
        const comps::CompLayerState* old = entry_for(c, captured.layer);
        // Parts left empty in a fresh entry are skipped when the comp is applied, so the new layer
        // is not given values nobody recorded.
        comps::CompLayerState e = old != nullptr ? *old : comps::CompLayerState{captured.layer, {}, {}, {}};
        if (what == What::Visibility) e.visible = captured.visible;
        if (what == What::Position) e.position = captured.position;
        if (what == What::Appearance) e.appearance = captured.appearance;
        next.push_back(std::move(e));
      }
      c.states = std::move(next);
    }
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  json::Array ids;
  for (const std::uint32_t id : chosen) ids.push_back(u(id));
  return json::Value(json::Object{{"updated", json::Value(std::move(ids))}});
}

Result apply_cmd(Session& s, const CompParams& p) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Resolved against the active document before the edit, so a bad id or name is refused without
  // starting one.
  auto id = comp_param(*st->doc, p.comp, kApply);
  if (!id) return std::unexpected(std::move(id.error()));
  return apply(s, *id);
}

// The id previous (step -1) or next (step +1) applies.
Result step(Session& s, int direction) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  // These two ids are written out because both commands share this function; they must match the
  // ones registered in specs().
  if (d.layer_comps.empty()) return std::unexpected(bad(direction < 0 ? "layerComp.previous" : "layerComp.next",
                                                        "the document has no layer comps"));
  const std::size_t n = d.layer_comps.size();
  // Empty when nothing was applied or when the remembered comp is no longer in the list.
  const std::optional<std::size_t> at = d.last_applied_comp ? index_of(d, *d.last_applied_comp) : std::nullopt;
  // Steps wrap around. With four comps, next from index 3 gives 0 and previous from 0 gives 3.
  // Without a starting point, next takes the first comp and previous the last.
  std::size_t pick = 0;
  if (direction < 0)
    pick = at ? (*at == 0 ? n - 1 : *at - 1) : n - 1;
  else
    pick = at ? (*at + 1 == n ? 0 : *at + 1) : 0;
  return apply(s, d.layer_comps[pick].id);
}

Result previous(Session& s, const commands::NoParams&) { return step(s, -1); }
Result next(Session& s, const commands::NoParams&) { return step(s, +1); }

Result delete_(Session& s, const CompParams& p) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto id = comp_param(*st->doc, p.comp, kDelete);
  if (!id) return std::unexpected(std::move(id.error()));
  auto done = s.edit("Delete Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result {
    std::erase_if(d.layer_comps, [&](const comps::LayerComp& c) { return c.id == *id; });
    // Clears the reference only when it names the deleted comp. An empty optional compares unequal
    // to any id, so no separate test is needed.
    if (d.last_applied_comp == *id) d.last_applied_comp.reset();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"deleted", u(*id)}});
}

Result duplicate(Session& s, const CompParams& p) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto id = comp_param(*st->doc, p.comp, kDuplicate);
  if (!id) return std::unexpected(std::move(id.error()));
  std::uint32_t made = 0;
  auto done = s.edit("Duplicate Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Dereferenced without a test: this relies on the edit starting from the document in which
    // comp_param just found the id. The rename, comment and options handlers rely on the same.
    const std::size_t at = *index_of(d, *id);
    // Copied out first, because inserting into the vector can move its elements.
    comps::LayerComp copy = d.layer_comps[at];
    copy.name += " copy";
    copy.id = made = next_id(d);
    // Goes directly behind the original: duplicating B in A, B, C gives A, B, "B copy", C. The
    // last applied comp stays what it was.
    d.layer_comps.insert(d.layer_comps.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(copy));
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return comp_result(made);
}

Result rename(Session& s, const RenameParams& p) {
  // A missing name is handed over as null, so that str_param deals with absence and wrong type in
  // one place, before the document is looked at.
  auto name = file_cmds::str_param(p.name ? &*p.name : nullptr, "name", kRename);
  if (!name) return std::unexpected(std::move(name.error()));
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto id = comp_param(*st->doc, p.comp, kRename);
  if (!id) return std::unexpected(std::move(id.error()));
  auto done = s.edit("Rename Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.layer_comps[*index_of(d, *id)].name = *name;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return comp_result(*id);
}

Result set_comment(Session& s, const CommentParams& p) {
  // Tests only that a comment was given; an empty one passes and clears the stored text.
  if (!p.comment) return std::unexpected(bad(kSetComment, "missing \"comment\""));
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto id = comp_param(*st->doc, p.comp, kSetComment);
  if (!id) return std::unexpected(std::move(id.error()));
  auto done = s.edit("Layer Comp Options", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.layer_comps[*index_of(d, *id)].comment = *p.comment;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return comp_result(*id);
}

Result set_options(Session& s, const OptionsParams& p) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto id = comp_param(*st->doc, p.comp, kSetOptions);
  if (!id) return std::unexpected(std::move(id.error()));
  // A call that names nothing to change is refused, so it does not make an edit without effect.
  if (!p.visibility && !p.position && !p.appearance && !p.name && !p.comment.given)
    return std::unexpected(
        bad(kSetOptions, "give \"visibility\", \"position\", \"appearance\", \"name\" or \"comment\""));
  auto done = s.edit("Layer Comp Options", [&](Document& d, std::optional<LayerId>&) -> Result {
    comps::LayerComp& c = d.layer_comps[*index_of(d, *id)];
    // Only what was given is written. The flags change what the next apply does; neither the
    // recorded entries nor the layers are touched here.
    if (p.visibility) c.apply_visibility = *p.visibility;
    if (p.position) c.apply_position = *p.position;
    if (p.appearance) c.apply_appearance = *p.appearance;
    if (p.name) c.name = *p.name;
    if (p.comment.value) c.comment = *p.comment.value;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return comp_result(*id);
}

Result restore(Session& s, const commands::NoParams&) {
  if (state_of(s) == nullptr) return std::unexpected(EngineError::no_active_document());
  auto done = s.edit("Restore Last Document State", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Returning the error from inside the edit makes the whole command fail with it.
    if (!d.last_document_state) return std::unexpected(EngineError::failed("no Last Document State"));
    // apply_comp reads from this copy, not from a comp held inside the document it is changing.
    // The saved state stays in the document and can be restored again.
    const comps::LayerComp saved = *d.last_document_state;
    // The forced call ignores the comp's own flags, so every part that was recorded comes back.
    apply_comp(d, saved, true);
    // The document now shows its own state and no comp, so the next apply saves that state again
    // and next starts from the first comp.
    d.last_applied_comp.reset();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value();
}

Result update_warnings(Session& s, const WarningsParams& p) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  json::Array warnings;
  // The report is complete before anything is cleared, so with "clear" the reply still lists the
  // layers whose entries were dropped.
  for (const auto& c : st->doc->layer_comps) {
    const std::vector<LayerId> missing = c.missing_layers(*st->doc);
    if (missing.empty()) continue;
    json::Array ids;
    for (const LayerId l : missing) ids.push_back(u(l.value));
    warnings.push_back(json::Value(
        json::Object{{"comp", u(c.id)}, {"name", json::Value(c.name)}, {"missingLayers", json::Value(std::move(ids))}}));
  }
  // Read now, because the array is moved into the reply at the end.
  const std::size_t count = warnings.size();
  // Without warnings there is nothing to drop, so no edit is made.
  if (p.clear && count > 0) {
    auto done = s.edit("Clear Layer Comp Warnings", [&](Document& d, std::optional<LayerId>&) -> Result {
      // One walk collects the ids in the tree, so each comp entry costs a set lookup instead of a
      // search through all layers.
      std::unordered_set<std::uint64_t> present;
      for (const auto& e : d.walk()) present.insert(e.layer->id.value);
      for (auto& c : d.layer_comps)
        std::erase_if(c.states, [&](const comps::CompLayerState& e) { return !present.contains(e.layer.value); });
      return json::Value();
    });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return json::Value(json::Object{{"warnings", json::Value(std::move(warnings))}, {"count", u(count)}});
}

Result list(Session& s, const commands::NoParams&) {
  const DocState* st = state_of(s);
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  json::Array out;
  for (const auto& c : d.layer_comps)
    out.push_back(json::Value(json::Object{{"id", u(c.id)},
                                           {"name", json::Value(c.name)},
                                           {"comment", json::Value(c.comment)},
                                           {"visibility", json::Value(c.apply_visibility)},
                                           {"position", json::Value(c.apply_position)},
                                           {"appearance", json::Value(c.apply_appearance)},
                                           {"layers", u(c.states.size())},
                                           {"missingLayers", u(c.missing_layers(d).size())}}));
  // "lastApplied" is null when no comp counts as applied. Within each comp, "layers" is the number
  // of its recorded entries, which can differ from the layers in the tree.
  return json::Value(json::Object{
      {"comps", json::Value(std::move(out))},
      {"lastApplied", d.last_applied_comp ? u(*d.last_applied_comp) : json::Value()},
      {"hasLastDocumentState", json::Value(d.last_document_state.has_value())}});
}

std::optional<std::string> export_comps(const Session& s) { return has_comps(s); }

}  // namespace

// An enable test: the text is the reason the command is unavailable, and no value means it may
// run.
std::optional<std::string> has_comps(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->layer_comps.empty()) return std::string("the document has no layer comps");
  return std::nullopt;
}

// Enables restoring. The saved state is written by apply, so this stays off until a comp has been
// applied over some other state.
std::optional<std::string> has_last_state(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->doc->last_document_state) return std::string("no comp has been applied over the document state");
  return std::nullopt;
}

std::expected<std::uint32_t, EngineError> comp_param(const Document& doc, const commands::Given<json::Value>& comp,
                                                     std::string_view id) {
  // A given comp is taken strictly and never falls back to a default. The JSON type decides the
  // meaning: the number 7 is an id, while the string "7" is a name.
  if (comp.given) {
    const json::Value& v = comp.value;
    if (v.if_number() != nullptr) {
      auto n = commands::u32_id(id, "comp", v);
      if (!n) return std::unexpected(std::move(n.error()));
      if (find_comp(doc, *n) == nullptr) return std::unexpected(bad(id, "no layer comp with id " + std::to_string(*n)));
      return *n;
    }
    if (const std::string* name = v.if_string()) {
      // Names need not be unique, so the first comp in list order answers to a shared one; an id
      // is needed to reach the others.
      for (const auto& c : doc.layer_comps)
        if (c.name == *name) return c.id;
      return std::unexpected(bad(id, "no layer comp named \"" + *name + "\""));
    }
    return std::unexpected(bad(id, "\"comp\" must be a comp id or name"));
  }
  // The remembered id is used only if its comp still exists; otherwise the first comp in the list
  // is the default.
  if (doc.last_applied_comp && find_comp(doc, *doc.last_applied_comp) != nullptr) return *doc.last_applied_comp;
  if (doc.layer_comps.empty()) return std::unexpected(bad(id, "the document has no layer comps"));
  return doc.layer_comps.front().id;
}

std::uint32_t next_id(const Document& doc) {
  if (doc.layer_comps.empty()) return 1;
  std::uint32_t m = 0;
  for (const auto& c : doc.layer_comps) m = std::max(m, c.id);
  // One above the highest id, so gaps are not refilled: 2 and 5 give 6. At the 32-bit maximum the
  // search restarts at 1, so 1, 2 and 4294967295 give 3.
  std::uint32_t candidate = (m == 0 || m == std::numeric_limits<std::uint32_t>::max()) ? 1 : m + 1;
  // At most one pass over the ids in use: a document holds far fewer than 2^32 comps.
  while (find_comp(doc, candidate) != nullptr)
    candidate = candidate == std::numeric_limits<std::uint32_t>::max() ? 1 : candidate + 1;
  return candidate;
}

std::string next_name(const Document& doc) {
  const std::size_t count = doc.layer_comps.size();
  // Takes the lowest free number, so gaps are filled: beside "Layer Comp 1" and "Layer Comp 3" the
  // result is "Layer Comp 2". Names are compared exactly, including case.
  for (std::size_t n = 1; n <= count + 1; ++n) {
    std::string name = "Layer Comp " + std::to_string(n);
    if (std::none_of(doc.layer_comps.begin(), doc.layer_comps.end(),
                     [&](const comps::LayerComp& c) { return c.name == name; }))
      return name;
  }
  return "Layer Comp " + std::to_string(count + 1);  // not reached: count + 1 names, count comps
}

// Keeps a pointer to the caller's vector and not a copy, so that vector has to outlive this object
// and stay unchanged.
FirstEntries::FirstEntries(const std::vector<comps::CompLayerState>& states) : states_(&states), first_(states.size()) {
  // The table keeps the first position of an id, so a layer listed twice answers its first entry.
  for (std::size_t i = 0; i < states.size(); ++i) first_.insert(states[i].layer.value, i);
}

const comps::CompLayerState* FirstEntries::find(std::uint64_t layer) const {
  const std::size_t at = first_.find(layer);
  return at == IdPositions::npos ? nullptr : &(*states_)[at];
}

// Null means that the caller has to measure the layer itself. Besides an unknown id, that covers
// an id listed more than once, whose recorded positions may differ.
const KnownPositions::Position* KnownPositions::find(std::uint64_t layer) const {
  const std::size_t at = first_.find(layer);
  if (at == IdPositions::npos || (!repeated_.empty() && repeated_[at])) return nullptr;
  return &positions_[at];
}

namespace {

// Whether captured layer `c` shows as `shown`'s entry `e` for it says.
bool shows_entry(const comps::LayerComp& shown, const comps::CompLayerState& e, const comps::CompLayerState& c) {
  // A part is compared only if the comp applies it and the entry recorded it, so a change to
  // anything else does not count as leaving the comp.
  if (shown.apply_visibility && e.visible && c.visible != e.visible) return false;
  if (shown.apply_position && e.position && c.position != e.position) return false;
  if (shown.apply_appearance && e.appearance) {
    // The comp expects an appearance and the capture holds none, which is a difference, and the
    // comparison below needs both.
    if (!c.appearance) return false;
    if (!(*c.appearance == *e.appearance)) return false;
  }
  return true;
}

}  // namespace

// Tells whether applying the comp again would change nothing it controls. When given, `known` has
// to come from this same capture, because the quick path pairs entries by index alone.
bool still_shows(const comps::LayerComp& shown, const std::vector<comps::CompLayerState>& capture,
                 const KnownPositions* known) {
  if (known != nullptr && known->lines_up(shown.states)) {
    for (std::size_t i = 0; i < capture.size(); ++i)
      if (!shows_entry(shown, shown.states[i], capture[i])) return false;
    return true;
  }
  const FirstEntries first(shown.states);
  // A different number of layers already settles it: a layer added since the comp was recorded
  // gives, say, 4 captured against 3 entries.
  if (capture.size() != first.size()) return false;
  for (const auto& c : capture) {
    const comps::CompLayerState* e = first.find(c.layer.value);
    if (e == nullptr || !shows_entry(shown, *e, c)) return false;
  }
  return true;
}

bool KnownPositions::lines_up(const std::vector<comps::CompLayerState>& states) const {
  // The table holds each id once, so a smaller table means that an id repeats, and matching by
  // place is then refused.
  if (first_.size() != ids_.size() || states.size() != ids_.size()) return false;
  // The order has to agree as well: entries 3, 8, 5 do not line up with a capture of 3, 5, 8,
  // although the layers are the same.
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].layer.value != ids_[i]) return false;
  return true;
}

// Builds the list of ids in capture order, the positions beside it, and the table from id to
// index, all sharing the capture's indexes.
KnownPositions known_positions(const std::vector<comps::CompLayerState>& capture) {
  KnownPositions out;
  out.ids_.reserve(capture.size());
  out.positions_.reserve(capture.size());
  out.first_ = IdPositions(capture.size());
  for (std::size_t i = 0; i < capture.size(); ++i) {
    out.ids_.push_back(capture[i].layer.value);
    out.positions_.push_back(capture[i].position);
    // insert succeeds only for an id not seen before, so the rest of the loop body handles
    // repeats.
    if (out.first_.insert(capture[i].layer.value, i)) continue;
    // Allocated at the first repeat; while it is empty, find knows that no id repeats. For ids 4,
    // 7, 4 the third insert fails and the marks become true, false, false, so find(4) answers
    // null.
    if (out.repeated_.empty()) out.repeated_.assign(capture.size(), false);
    out.repeated_[out.first_.find(capture[i].layer.value)] = true;
  }
  return out;
}

// Puts a comp's entries onto the layers in one walk. `force` overrides the comp's flags, but a
// part missing from an entry is still left alone. `known`, when given, must describe the document
// as it is at the call.
void apply_comp(Document& doc, const comps::LayerComp& comp, bool force, const KnownPositions* known) {
  const bool vis = comp.apply_visibility || force, pos = comp.apply_position || force,
             look = comp.apply_appearance || force;
  // A comp that lines up with the capture gives walk layer i its entry i, and the capture's
  // position i is that layer's; otherwise both are looked up by id.
  const bool by_place = known != nullptr && known->lines_up(comp.states);
  std::optional<FirstEntries> first;
  // The table by id is built only when matching by place is impossible; in that case the lookup
  // below goes through it for each layer.
  if (!by_place) first.emplace(comp.states);
  // What moving a layer reads of the rest of the document (its canvas size, colour mode,
  // depth and resolution for the re-rendered shapes and text) no move changes, so one copy,
  // made at the first move, serves every layer. Applying changes no list of the tree, so
  // one walk visits every layer.
  std::optional<Document> reference;
  std::size_t place = 0;
  for_each_layer(doc, [&](Layer& layer) {
    // Advances for every visited layer, before any early return, so the index keeps pointing at
    // the same layer in the walk, the entries and the capture.
    const std::size_t i = place++;
    const comps::CompLayerState* e = by_place ? &comp.states[i] : first->find(layer.id.value);
    // A layer the comp has no entry for, such as one added later, stays as it is.
    if (e == nullptr) return;
    if (pos && e->position) {
      // The layer's top-left corner now: from the capture while it still holds, else measured.
      std::optional<std::pair<std::int32_t, std::int32_t>> now;
      // `known` can become null during the walk, when a group is moved. Entries are still matched
      // by place after that; only the positions are measured anew.
      const KnownPositions::Position* k = known == nullptr ? nullptr
                                          : by_place       ? &known->at(i)
                                                           : known->find(layer.id.value);
      if (k != nullptr) {
        // The captured position may itself be empty, and then the layer is not moved.
        now = *k;
      } else {
        const Rect r = comps::comp_bounds(std::as_const(layer));
        // Empty bounds have no corner to move from, so `now` stays empty and the position is
        // skipped.
        if (r.x0 < r.x1 && r.y0 < r.y1) now = std::pair{r.x0, r.y0};
      }
      // The move is the recorded corner minus the present one: recorded (120, 40) and present
      // (100, 55) give dx 20 and dy -15.
      const std::int64_t dx = now ? std::int64_t{e->position->first} - now->first : 0;
      const std::int64_t dy = now ? std::int64_t{e->position->second} - now->second : 0;
      // A layer already in place is skipped, which also avoids copying the document when nothing
      // moves. A distance beyond 32 bits leaves the layer where it is, since the cast below could
      // not hold it.
      if (now && (dx != 0 || dy != 0) && fits_i32(dx) && fits_i32(dy)) {
        // A group moves the layers inside it: from here on each one is measured.
        if (layer.content.get_if<LayerContent::Group>() != nullptr) known = nullptr;
        if (!reference) reference.emplace(doc);
        commands::translate_layer(*reference, layer, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy));
        vector_cmds::translate_vectors(*reference, layer, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy));
      }
    }
    if (vis && e->visible) layer.visible = *e->visible;
    // Appearance is written as a whole: blend, both opacities and effects come from the same
    // entry.
    if (look && e->appearance) {
      layer.blend = e->appearance->blend;
      layer.opacity = e->appearance->opacity;
      layer.fill_opacity = e->appearance->fill_opacity;
      layer.effects = e->appearance->effects;
    }
  });
}

std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  static constexpr std::array<std::string_view, 2> kExportMenu{"File", "Export"};
  // For the commands that make sense without any comp: creating, listing and the warnings. Those
  // that work on an existing comp use has_comps, and restoring uses has_last_state.
  const EnableFn doc = color_cmds::has_doc;
  // Each row ties a parameter record to its handler, and the summary text describes the JSON taken
  // and, after the arrow, the reply. The summaries are written by hand, so a change to a record or
  // reply has to be repeated here.
  return {
      with_summary(command<NewParams, new_comp>(kNew, "New Layer Comp…", {}, doc),
                   R"({"name":str="Layer Comp N","comment":str="","visibility":bool=true,"position":bool=true,"appearance":bool=true} → {comp})"),
      with_summary(command<UpdateParams, update_comp>(kUpdate, "Update Layer Comp", {}, has_comps),
                   R"({"comp":id|name|"*"? (default: last applied; "*" = all),"what":"all|visibility|position|appearance"="all"})"),
      with_summary(command<CompParams, apply_cmd>(kApply, "Apply Layer Comp", {}, has_comps),
                   R"({"comp":id|name? (default: last applied)} → {comp, missingLayers})"),
      with_summary(command<commands::NoParams, previous>("layerComp.previous", "Apply Previous Layer Comp", {}, has_comps),
                   "{}"),
      with_summary(command<commands::NoParams, next>("layerComp.next", "Apply Next Layer Comp", {}, has_comps), "{}"),
      with_summary(command<CompParams, delete_>(kDelete, "Delete Layer Comp", {}, has_comps), R"({"comp":id|name?})"),
      with_summary(command<CompParams, duplicate>(kDuplicate, "Duplicate Layer Comp", {}, has_comps),
                   R"({"comp":id|name?} → {comp})"),
      with_summary(command<RenameParams, rename>(kRename, "Rename Layer Comp", {}, has_comps),
                   R"({"comp":id|name?,"name":str})"),
      with_summary(command<CommentParams, set_comment>(kSetComment, "Layer Comp Comment", {}, has_comps),
                   R"({"comp":id|name?,"comment":str})"),
      with_summary(command<OptionsParams, set_options>(kSetOptions, "Layer Comp Options…", {}, has_comps),
                   R"({"comp":id|name?,"visibility":bool?,"position":bool?,"appearance":bool?,"name":str?,"comment":str?})"),
      with_summary(command<commands::NoParams, restore>("layerComp.restoreLastDocumentState",
                                                        "Restore Last Document State", {}, has_last_state),
                   "{}"),
      with_summary(command<WarningsParams, update_warnings>("layerComp.updateWarnings", "Layer Comp Warnings", {}, doc),
                   R"({"clear":bool=false (drop states of deleted layers)} → {warnings:[{comp,name,missingLayers}],count})"),
      with_summary(command<commands::NoParams, list>("layerComp.list", "List Layer Comps", {}, doc, std::nullopt, false),
                   "{} → {comps:[{id,name,comment,visibility,position,appearance,layers,missingLayers}],lastApplied,hasLastDocumentState}"),
      with_summary(command<ExportParams, comps_to_files>("file.export.layerCompsToFiles", "Layer Comps to Files…",
                                                         kExportMenu, export_comps),
                   R"({"dir":folder,"format":"png|jpg|psd|tiff|…"="png","prefix":str=document name,"selectedOnly":bool=false (only the last applied comp),"comps":[id]?,"quality":0..12?} → {files})"),
  };
}

}  // namespace brevanto::comps_cmds
