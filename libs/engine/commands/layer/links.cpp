// Layer links: a number shared by the layers of one link group. Linking gives the
// selected layers a free number (or takes it away when they already form one group), and
// a group left with a single member is dissolved.
#include <algorithm>
#include <map>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_multi_cmds {

namespace links_impl {

// Every layer of the tree in walk order, for writing.
std::vector<Layer*> all_layers_mut(LayerList& roots) {
  std::vector<Layer*> out;
  // Each entry pairs a child list with the index of the next layer to visit in it, so a group
  // comes before its children and its later siblings after them. The pointers collected stay
  // usable only while no layer list is changed.
  std::vector<std::pair<LayerList*, std::size_t>> stack{{&roots, 0}};
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i == list->size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before a group's children are pushed: emplace_back may move the stack's
    // storage, which would leave `list` and `i` dangling.
    Layer& l = (*list)[i++];
    out.push_back(&l);
    if (auto* g = l.content.get_if<LayerContent::Group>()) stack.emplace_back(&g->children, 0);
  }
  return out;
}

}  // namespace links_impl

// The distinct link numbers carried by the layers named in `ids`, in ascending order. Ids that are
// unlinked or not in the tree add nothing.
std::vector<std::uint64_t> link_groups(const LayerList& layers,
                                       const std::vector<LayerId>& ids) {
  std::vector<std::uint64_t> out;
  std::vector<const LayerList*> lists{&layers};
  while (!lists.empty()) {
    const LayerList& list = *lists.back();
    lists.pop_back();
    for (const Layer& l : list) {
      if (l.link_group && std::find(ids.begin(), ids.end(), l.id) != ids.end())
        out.push_back(*l.link_group);
      if (const auto* g = l.content.get_if<LayerContent::Group>()) lists.push_back(&g->children);
    }
  }
  // std::unique drops only adjacent repeats, so the sort must come first: 3, 1, 3 becomes 1, 3, 3
  // and then 1, 3. It also makes the order in which the lists were visited irrelevant.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The given ids keep their order at the front, and the other members of their link groups follow
// in walk order without repeats. With layers 5 and 8 in one group, {5} gives {5, 8}.
std::vector<LayerId> with_links(const Document& doc, const std::vector<LayerId>& ids) {
  const std::vector<std::uint64_t> groups = link_groups(doc.layers, ids);
  std::vector<LayerId> out = ids;
  if (groups.empty()) return out;
  for (const auto& e : doc.walk()) {
    const Layer& l = *e.layer;
    if (!l.link_group || std::find(groups.begin(), groups.end(), *l.link_group) == groups.end())
      continue;
    if (std::find(out.begin(), out.end(), l.id) == out.end()) out.push_back(l.id);
  }
  return out;
}

// An empty result means the command can run, and a string is the reason it can't. One linked layer
// in the selection is enough.
std::optional<std::string> has_linked(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const auto sel = st->selected_layers();
  for (LayerId id : sel)
    if (const Layer* l = st->doc->layer(id); l != nullptr && l->link_group) return std::nullopt;
  return std::string("the selected layers are not linked");
}

std::optional<std::string> can_link(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const auto sel = st->selected_layers();
  if (sel.empty()) return std::string("no layer selected");
  // A single layer passes only when it is linked, since link_layers then takes its link away.
  if (sel.size() == 1) {
    const Layer* l = st->doc->layer(sel[0]);
    if (l == nullptr || !l->link_group) return std::string("select two or more layers to link");
  }
  return std::nullopt;
}

std::expected<json::Value, EngineError> link_layers(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  return s.edit("Link Layers", [&](Document& d, std::optional<LayerId>&)
                                   -> std::expected<json::Value, EngineError> {
    std::optional<std::uint64_t> shared;
    bool one_group = !chosen.empty();
    // This pass writes nothing and refuses a missing id, so the assignment below can dereference
    // each layer. Numbers 4, 4 keep `one_group` true, while 4, 7 or 4 and no link make it false.
    for (LayerId id : chosen) {
      const Layer* l = d.layer(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      if (!l->link_group || (shared && *shared != *l->link_group)) one_group = false;
      if (l->link_group && !shared) shared = l->link_group;
    }
    // Left empty when the selection already forms one group, so the assignment below clears the
    // links.
    std::optional<std::uint64_t> number;
    if (!one_group) {
      number = d.unused_link_group();
      if (!number) return std::unexpected(bad("layer.linkLayers", "no free link group id is left"));
    }
    for (LayerId id : chosen) d.layer_mut(id)->link_group = number;
    // A group of one is no link.
    std::map<std::uint64_t, std::size_t> members;
    // Counted after the assignment and over the whole tree, because unselected layers can lose
    // their partners: if 1 and 2 share a group and 2 is linked with 3, layer 1 is left alone and
    // loses its number.
    const std::vector<Layer*> every = links_impl::all_layers_mut(d.layers);
    for (const Layer* l : every)
      if (l->link_group) ++members[*l->link_group];
    for (Layer* l : every)
      if (l->link_group && members[*l->link_group] == 1) l->link_group.reset();
    return json::Value(json::Object{{"linked", json::Value(!one_group)}});
  });
}

std::expected<json::Value, EngineError> select_linked(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  const std::vector<std::uint64_t> groups = link_groups(d.layers, st->selected_layers());
  std::vector<LayerId> linked;
  for (const auto& e : d.walk())
    if (e.layer->link_group &&
        std::find(groups.begin(), groups.end(), *e.layer->link_group) != groups.end())
      linked.push_back(e.layer->id);
  // The active layer stays active if it is among the linked ones; otherwise the last linked layer
  // in walk order takes over.
  std::optional<LayerId> active;
  if (!linked.empty())
    active = st->active_layer && std::find(linked.begin(), linked.end(), *st->active_layer) !=
                                     linked.end()
                 ? *st->active_layer
                 : linked.back();
  // Taken before the call, which moves `linked` away.
  const std::size_t n = linked.size();
  if (auto r = set_selection(s, std::move(linked), active, active); !r)
    return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"selected", json::Value(n)}});
}

}  // namespace brevanto::layer_multi_cmds
