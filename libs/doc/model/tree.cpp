// Queries and edits of a document's layer tree: walking, lookup by id and by index path,
// insertion, removal, reordering within a list, the locks in force on a layer, and the
// default names and link group numbers of new layers, and the artboards among the groups.
//
// Every traversal uses an explicit stack instead of recursion, so a deeply nested tree
// (read from a file) cannot exhaust the call stack. Lookups by id and the default names
// pass over the root list's blocks whose summaries (doc/model/layer_summary.hpp) rule them
// out, and scan the rest in walk order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_summary.hpp"
#include "doc/model/layer_walk.hpp"

namespace brevanto {
namespace {

using IndexPath = Document::IndexPath;

const LayerContent::Group* as_group(const Layer& l) {
  return std::get_if<LayerContent::Group>(&l.content.value);
}

LayerContent::Group* as_group(Layer& l) { return std::get_if<LayerContent::Group>(&l.content.value); }

// Calls f(path, layer) for every layer in walk order until f returns true. Returns whether
// f stopped the walk. `path` is the index path of the layer passed with it. `List` is a
// const or a mutable list of layers; f may change the layers of a mutable one but no list
// (a group's children are read after f has seen the group).
// With `from` and `to`, only the root layers at positions from .. to - 1 and their
// descendants are visited.
template <class List, class F>
bool visit(List& root, F&& f, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) {
  std::vector<List*> lists{&root};
  IndexPath path{from};
  while (!path.empty()) {
    List& list = *lists.back();
    const std::size_t i = path.back();
    if (i >= (lists.size() == 1 ? std::min(to, list.size()) : list.size())) {
      lists.pop_back();
      path.pop_back();
      if (!path.empty()) ++path.back();
      continue;
    }
    auto& l = list[i];
    if (f(static_cast<const IndexPath&>(path), l)) return true;
    if (auto* g = as_group(l); g != nullptr && !g->children.empty()) {
      lists.push_back(&g->children);
      path.push_back(0);
    } else {
      ++path.back();
    }
  }
  return false;
}

// The same walk for a caller that needs no index path, as lookups by id on every frame do:
// the stack of lists and positions lives in the walk's frame up to 32 levels of groups and
// only a deeper tree spills to the heap, so a search of a usual tree allocates nothing.
// With `from` and `to`, only the root layers at positions from .. to - 1 and their
// descendants are visited. With `stopped_at`, the index path of the layer at which f
// stopped the walk is put there.
template <class List, class F>
bool visit_layers(List& root, F&& f, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1),
                  IndexPath* stopped_at = nullptr) {
  // Each level walks its list with an iterator, which steps within a block without a
  // search.
  using It = decltype(std::declval<List&>().begin());
  struct Level {
    It at;
    It end;
  };
  constexpr std::size_t kInline = 32;
  std::array<Level, kInline> near{};
  std::vector<Level> deeper;  // the levels past the first kInline
  std::size_t depth = 0;
  auto at = [&](std::size_t d) -> Level& { return d < kInline ? near[d] : deeper[d - kInline]; };
  auto push = [&](List* list) {
    if (depth < kInline) near[depth] = {list->begin(), list->end()};
    else deeper.push_back({list->begin(), list->end()});
    ++depth;
  };
  to = std::min(to, root.size());
  if (from >= to) return false;
  near[0] = {root.begin() + static_cast<std::ptrdiff_t>(from), root.begin() + static_cast<std::ptrdiff_t>(to)};
  depth = 1;
  while (depth > 0) {
    Level& level = at(depth - 1);
    if (level.at == level.end) {
      --depth;
      if (depth >= kInline) deeper.pop_back();
      if (depth > 0) ++at(depth - 1).at;
      continue;
    }
    auto& l = *level.at;
    if (f(l)) {
      if (stopped_at != nullptr) {
        stopped_at->clear();
        for (std::size_t d = 0; d < depth; ++d) stopped_at->push_back(at(d).at.position());
      }
      return true;
    }
    if (auto* g = as_group(l); g != nullptr && !g->children.empty()) push(&g->children);  // `level` may move
    else ++level.at;
  }
  return false;
}

// The layer a path names, or null. `List` is a const or a mutable list of layers, so one
// routine serves the read-only and the editing operations.
template <class List>
auto resolve(List& root, std::span<const std::size_t> path) -> decltype(&root[0]) {
  if (path.empty()) return nullptr;
  List* list = &root;
  decltype(&root[0]) l = nullptr;
  for (const std::size_t i : path) {
    if (l != nullptr) {
      auto* g = as_group(*l);
      if (g == nullptr) return nullptr;
      list = &g->children;
    }
    if (i >= list->size()) return nullptr;
    l = &(*list)[i];
  }
  return l;
}

// The list that holds the element a (non-empty) path names: the root list for a path of
// one index, otherwise the children of the group the path without its last index names.
// Null when that prefix does not resolve to a group.
LayerList* parent_list(LayerList& root, const IndexPath& path) {
  if (path.empty()) return nullptr;
  if (path.size() == 1) return &root;
  Layer* parent = resolve(root, std::span(path).first(path.size() - 1));
  if (parent == nullptr) return nullptr;
  auto* g = as_group(*parent);
  return g == nullptr ? nullptr : &g->children;
}

// Every distinct layer name of the tree. The views point into the layers' names.
std::unordered_set<std::string_view> layer_names(const LayerList& root) {
  std::unordered_set<std::string_view> names;
  visit_layers(root, [&](const Layer& l) {
    names.insert(l.name);
    return false;
  });
  return names;
}

// True when `s` is one or more ASCII digits and nothing else.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name without a trailing " copy" or " copy N" (N ASCII digits); the whole name
// otherwise. Only the last occurrence of " copy" is considered, case-sensitively.
std::string_view copy_base(std::string_view name) {
  constexpr std::string_view kCopy = " copy";
  const std::size_t at = name.rfind(kCopy);
  if (at == std::string_view::npos) return name;
  const std::string_view rest = name.substr(at + kCopy.size());
  if (rest.empty() || (rest.front() == ' ' && all_digits(rest.substr(1)))) return name.substr(0, at);
  return name;
}

}  // namespace

std::vector<Document::WalkEntry> Document::walk() const {
  std::vector<WalkEntry> out;
  visit(layers, [&](const IndexPath& path, const Layer& l) {
    out.push_back(WalkEntry{path, path.size() - 1, &l});
    return false;
  });
  return out;
}

void for_each_layer(const Document& doc, parallel::FunctionRef<void(const Layer&)> f) {
  visit_layers(doc.layers, [&](const Layer& l) {
    f(l);
    return false;
  });
}

void for_each_layer(Document& doc, parallel::FunctionRef<void(Layer&)> f) {
  visit_layers(doc.layers, [&](Layer& l) {
    f(l);
    return false;
  });
}

std::size_t Document::layer_count() const {
  std::size_t n = 0;
  visit_layers(layers, [&](const Layer&) {
    ++n;
    return false;
  });
  return n;
}

// Calls look(from, to) for the stretches of root positions whose layers or descendants
// may have the id, in order, until it returns true: a block whose summary says no layer
// of it has the id is passed over unread.
template <class F>
bool blocks_with(const LayerList& root, LayerId id, F&& look) {
  for (std::size_t b = 0; b < root.block_count(); ++b) {
    if (const LayerBlockSummary* s = root.block_summary(b); s != nullptr && !s->holds(id)) continue;
    const std::size_t from = root.block_start(b);
    if (look(from, from + root.block(b).size())) return true;
  }
  return false;
}

const Layer* Document::layer(LayerId id) const {
  const Layer* found = nullptr;
  blocks_with(layers, id, [&](std::size_t from, std::size_t to) {
    return visit_layers(
        layers,
        [&](const Layer& l) {
          if (l.id != id) return false;
          found = &l;
          return true;
        },
        from, to);
  });
  return found;
}

std::optional<Document::IndexPath> Document::path_of(LayerId id) const {
  // The walk that stops at the layer, which then gives its path, without building a
  // path for each layer passed.
  IndexPath path;
  const bool found = blocks_with(layers, id, [&](std::size_t from, std::size_t to) {
    return visit_layers(layers, [&](const Layer& l) { return l.id == id; }, from, to, &path);
  });
  return found ? std::optional<IndexPath>(std::move(path)) : std::nullopt;
}

Layer* Document::layer_mut(LayerId id) {
  const std::optional<IndexPath> path = path_of(id);
  return path ? layer_at_mut(*path) : nullptr;
}

Layer* Document::layer_at_mut(const IndexPath& path) {
  return resolve(layers, path);
}

LayerId Document::insert_above(std::optional<LayerId> anchor, Layer layer) {
  const LayerId id = layer.id;
  if (anchor) {
    if (const std::optional<IndexPath> path = path_of(*anchor)) {
      if (LayerList* list = parent_list(layers, *path)) {
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(path->back() + 1), std::move(layer));
        return id;
      }
    }
  }
  layers.push_back(std::move(layer));
  return id;
}

std::optional<Layer> Document::remove(LayerId id) {
  const std::optional<IndexPath> path = path_of(id);
  if (!path) return std::nullopt;
  LayerList* list = parent_list(layers, *path);
  if (list == nullptr) return std::nullopt;
  const auto at = list->begin() + static_cast<std::ptrdiff_t>(path->back());
  Layer removed = std::move(*at);
  list->erase(at);
  return removed;
}

bool Document::shift(LayerId id, std::int32_t step) {
  // A step of 0 would "move" the layer onto its own place; nothing changes, so the answer
  // is false like every other edit that leaves the tree as it was.
  if (step == 0) return false;
  const std::optional<IndexPath> path = path_of(id);
  if (!path) return false;
  LayerList* list = parent_list(layers, *path);
  if (list == nullptr) return false;
  // Signed 64-bit, so neither the index nor the step can overflow.
  const std::int64_t from = static_cast<std::int64_t>(path->back());
  const std::int64_t to = from + step;
  if (to < 0 || to >= static_cast<std::int64_t>(list->size())) return false;
  // Removing at `from` and inserting at `to` is a rotation of the range between them.
  const auto first = list->begin();
  if (to > from)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else
    std::rotate(first + to, first + from, first + from + 1);
  return true;
}

Locks Document::locks_at(const IndexPath& path) const {
  Locks in_force;
  const auto add = [&](const Locks& l) {
    in_force.transparency = in_force.transparency || l.transparency;
    in_force.pixels = in_force.pixels || l.pixels;
    in_force.position = in_force.position || l.position;
    in_force.artboard = in_force.artboard || l.artboard;
    in_force.all = in_force.all || l.all;
  };
  // Each prefix (enclosing groups outermost first, then the layer itself) is resolved
  // on its own; one that does not resolve is skipped.
  for (std::size_t n = 1; n <= path.size(); ++n)
    if (const Layer* l = resolve(layers, std::span(path).first(n))) add(l->locks);
  return in_force;
}

Locks Document::effective_locks(LayerId id) const {
  const std::optional<IndexPath> path = path_of(id);
  return path ? locks_at(*path) : Locks{};
}

std::size_t Document::max_group_depth() const {
  std::size_t deepest = 0;
  std::vector<std::pair<const LayerList*, std::size_t>> stack{{&layers, 0}};
  while (!stack.empty()) {
    const auto [list, depth] = stack.back();
    stack.pop_back();
    if (list->empty()) continue;
    deepest = std::max(deepest, depth);
    for (const Layer& l : *list)
      if (const auto* g = as_group(l); g != nullptr && !g->children.empty())
        stack.emplace_back(&g->children, depth + 1);
  }
  return deepest;
}

std::string Document::next_layer_name(std::string_view prefix) const {
  // The numbers N of the names "<prefix> N" (N written as to_string writes it: digits
  // without a leading zero) as runs of consecutive numbers: a block that can no longer
  // change gives its runs from its summary, read once per block; the others are read
  // layer by layer. The smallest N from 1 outside every run is the answer; L layers
  // cannot take all of 1 .. L + 1, so it is at most L + 1.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  runs.reserve(layers.block_count());
  for (std::size_t b = 0; b < layers.block_count(); ++b) {
    if (const LayerBlockSummary* s = layers.block_summary(b)) {
      if (const auto* r = s->runs_of(prefix)) runs.insert(runs.end(), r->begin(), r->end());
      continue;
    }
    const std::size_t from = layers.block_start(b);
    visit_layers(
        layers,
        [&](const Layer& l) {
          // Most names fail on their length or the space after the prefix.
          if (l.name.size() <= prefix.size() + 1 || l.name[prefix.size()] != ' ') return false;
          if (const auto n = numbered_name(l.name); n && n->first == prefix) runs.emplace_back(n->second, n->second);
          return false;
        },
        from, from + layers.block(b).size());
  }
  // Blocks made by adding layers in order give their runs in order already.
  if (!std::is_sorted(runs.begin(), runs.end())) std::sort(runs.begin(), runs.end());
  std::uint64_t free = 1;
  for (const auto& [first, last] : runs) {
    if (first > free) break;
    free = std::max(free, last + 1);
  }
  return std::string(prefix) + ' ' + std::to_string(free);
}

std::string Document::copy_name(std::string_view name) const {
  const std::string base(copy_base(name));
  const auto names = layer_names(layers);
  std::string first = base + " copy";
  if (!names.contains(first)) return first;
  for (std::size_t n = 2; n <= names.size() + 2; ++n) {
    std::string candidate = first + ' ' + std::to_string(n);
    if (!names.contains(candidate)) return candidate;
  }
  return first;
}

std::optional<std::uint64_t> Document::unused_link_group() const {
  std::vector<std::uint64_t> used;
  visit_layers(layers, [&](const Layer& l) {
    if (l.link_group) used.push_back(*l.link_group);
    return false;
  });
  if (used.empty()) return 1;
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (used.back() != kMax) return used.back() + 1;
  // The numbers have run out at the top: take the smallest free one from 1. Zero is
  // skipped; `used` is sorted, so the first gap is found in one pass.
  std::uint64_t candidate = 1;
  for (const std::uint64_t v : used) {
    if (v < candidate) continue;  // 0
    if (v > candidate) return candidate;
    if (candidate == kMax) return std::nullopt;
    ++candidate;
  }
  return candidate;
}

std::vector<Document::ArtboardEntry> Document::artboards() const {
  std::vector<ArtboardEntry> out;
  for (const Layer& l : layers)
    if (const auto* g = as_group(l); g != nullptr && g->artboard)
      out.push_back(ArtboardEntry{l.name, l.id, &*g->artboard});
  return out;
}

}  // namespace brevanto
