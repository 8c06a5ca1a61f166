/*
 * Holds the docking model's behaviour: a tree of splits whose leaves are tab groups or stacks,
 * beside a list of floating windows that are tab groups of their own. An action is validated
 * against the layout, checked for permission and carried out by name lookups, mostly by taking a
 * panel out of its group and inserting it next to an anchor panel. A location describes a panel's
 * place relative to its neighbours, so that restoring can find the spot again after the tree has
 * changed. The code relies on a panel name occurring once in a layout, which validation
 * establishes before an action or a restore touches anything. Pointers handed out by the queries
 * point into the layout and last only until it is next changed.
 */
#include "ui/docking/model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace brevanto::ui::docking {

// The returned views refer to string literals, so they stay valid for the whole run of the
// program.
std::string_view message(DockError e) {
  switch (e) {
    case DockError::LimitExceeded: return "docking layout exceeds its size or depth limit";
    case DockError::DuplicatePanel: return "panel occurs in more than one docking location";
    case DockError::MissingPanel: return "source panel is not present in the docking layout";
    case DockError::MissingDestination: return "docking destination is no longer present";
    case DockError::ActiveOutOfBounds: return "active docking tab is out of bounds";
    case DockError::InvalidGeometry: return "docking geometry is not finite and bounded";
    case DockError::UnsupportedPlacement:
      return "docking destination does not support this placement";
    case DockError::NotPermitted:
      return "this panel does not allow the requested docking operation";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator lacks its message.
  return "docking layout exceeds its size or depth limit";
}

// ---- Nodes: copying, destroying and comparing without recursion --------------------------

Node::Node(const Node& o) : v(Tabs{}) {
  // Each job pairs a source node with the already allocated node that receives its contents. An
  // explicit list replaces the call stack, so a very deep tree cannot overflow it.
  std::vector<std::pair<const Node*, Node*>> jobs{{&o, this}};
  while (!jobs.empty()) {
    auto [src, dst] = jobs.back();
    jobs.pop_back();
    if (const Split* s = src->split()) {
      Split copy{s->axis, s->size, nullptr, nullptr};
      // A missing child stays missing in the copy, so even a malformed tree is copied faithfully
      // and validation still reports it.
      if (s->first) copy.first = std::make_unique<Node>();
      if (s->second) copy.second = std::make_unique<Node>();
      // The raw pointers are taken before the split is moved into the target. The move hands over
      // the unique_ptrs but leaves the child nodes at their addresses, so the queued jobs stay
      // correct.
      Node* f = copy.first.get();
      Node* g = copy.second.get();
      dst->v = std::move(copy);
      if (g) jobs.emplace_back(s->second.get(), g);
      if (f) jobs.emplace_back(s->first.get(), f);
    } else if (const Tabs* t = src->tabs()) {
      dst->v = *t;
    } else {
      dst->v = *src->stack();
    }
  }
}

// The copy is finished before this node gives up its old contents. An allocation failure therefore
// leaves the target unchanged, and the source may be a node inside the target's own subtree.
Node& Node::operator=(const Node& o) {
  if (this != &o) {
    Node copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Node& Node::operator=(Node&& o) noexcept {
  if (this != &o) {
    // The old subtree goes through the destructor of a temporary, which is iterative.
    Node old(std::move(*this));
    // The source may lie below this node: the old subtree, and the source with it, is then owned
    // by the temporary and lives until the function returns.
    v = std::move(o.v);
  }
  return *this;
}

// Child pointers are moved out into a flat list before their parent dies, so each node is
// destroyed childless. Letting the unique_ptrs clean up by themselves would nest one destructor
// call per tree level.
Node::~Node() {
  std::vector<std::unique_ptr<Node>> pending;
  auto harvest = [&pending](Node& n) {
    if (Split* s = n.split()) {
      if (s->first) pending.push_back(std::move(s->first));
      if (s->second) pending.push_back(std::move(s->second));
    }
  };
  harvest(*this);
  while (!pending.empty()) {
    std::unique_ptr<Node> n = std::move(pending.back());
    pending.pop_back();
    harvest(*n);
    // n now has no children and is destroyed here without going deeper.
  }
}

// Compares shape, sizes and group contents pairwise, with the pairs kept in a list instead of on
// the call stack. Two trees that show the same panels but nest their splits differently are
// unequal.
bool Node::operator==(const Node& o) const {
  std::vector<std::pair<const Node*, const Node*>> jobs{{this, &o}};
  while (!jobs.empty()) {
    auto [a, b] = jobs.back();
    jobs.pop_back();
    // Two missing children match each other; one missing child against a present one is a
    // difference.
    if (a == nullptr || b == nullptr) {
      if (a != b) return false;
      continue;
    }
    // Comparing the alternatives first lets the branches below look at the type of one node only
    // and dereference the same alternative of the other.
    if (a->v.index() != b->v.index()) return false;
    if (const Split* s = a->split()) {
      const Split* t = b->split();
      if (s->axis != t->axis || !(s->size == t->size)) return false;
      jobs.emplace_back(s->second.get(), t->second.get());
      jobs.emplace_back(s->first.get(), t->first.get());
    } else if (const Tabs* t = a->tabs()) {
      if (!(*t == *b->tabs())) return false;
    } else if (!(*a->stack() == *b->stack())) {
      return false;
    }
  }
  return true;
}

// Takes both children by value and moves them to the heap, so a caller that passes its nodes with
// std::move gives them up without a deep copy.
Node make_split(SplitAxis axis, SplitSize size, Node first, Node second) {
  return Node(Split{axis, size, std::make_unique<Node>(std::move(first)),
                    std::make_unique<Node>(std::move(second))});
}

// ---- Single-value rules -----------------------------------------------------------------

bool size_ok(const SplitSize& s) {
  const double v = s.value;
  if (!std::isfinite(v) || v < 0.0) return false;
  return s.kind == SplitSize::Kind::Ratio ? v <= 1.0 : v <= kMaxExtent;
}

// Zero is a valid height, unlike the width and height of a floating window.
bool height_ok(float h) { return std::isfinite(h) && h >= 0.0f && double(h) <= kMaxExtent; }

// The first two values are a position and may be negative down to -kMaxExtent; the last two are
// extents and must be above zero.
bool floating_rect_ok(const FloatRect& r) {
  auto bounded = [](float v) { return std::isfinite(v) && std::fabs(double(v)) <= kMaxExtent; };
  return bounded(r[0]) && bounded(r[1]) && bounded(r[2]) && r[2] > 0.0f && bounded(r[3]) &&
         r[3] > 0.0f;
}

namespace {

bool holds(const std::vector<PanelId>& ids, std::string_view p) {
  return std::find(ids.begin(), ids.end(), p) != ids.end();
}

bool stack_holds(const Stack& s, std::string_view p) {
  return std::any_of(s.entries.begin(), s.entries.end(),
                     [p](const StackEntry& e) { return e.panel == p; });
}

// The pending nodes of a tree walk: the first 64 kept in place, so that the walks of the
// usual shallow layouts allocate nothing; deeper ones spill over into the heap. Last in,
// first out, as a vector's back.
template <class T>
class WalkStack {
 public:
  // Starting with one element lets a walk begin directly with its root. The in-place part is
  // filled before the heap part is used, so the heap part holds elements only while all 64 places
  // are taken.
  explicit WalkStack(T first) { push_back(first); }
  void push_back(T v) {
    if (count_ < near_.size()) near_[count_++] = v;
    else more_.push_back(v);
  }
  bool empty() const { return count_ == 0 && more_.empty(); }
  // Needs a non-empty stack, as does pop_back. Spilled elements are newer than those kept in
  // place, so both look at the heap part first.
  T back() const { return more_.empty() ? near_[count_ - 1] : more_.back(); }
  void pop_back() {
    if (!more_.empty()) more_.pop_back();
    else --count_;
  }

 private:
  std::array<T, 64> near_{};
  std::size_t count_ = 0;
  std::vector<T> more_;
};

// The children of a split to visit in tree order, pushed so that `first` is taken first.
template <class N, class Stackv>
void push_children(N& node, Stackv& stack) {
  // The second child goes in first because the stack returns the latest element first. Swapping
  // the two would reverse the tree order that panel listings and anchor choice depend on. Missing
  // children are skipped.
  if (auto* s = node.split()) {
    if (s->second) stack.push_back(s->second.get());
    if (s->first) stack.push_back(s->first.get());
  }
}

// Visits the groups (tab groups and stacks) of a tree in tree order, walking at most
// kMaxNodes nodes; `visit` returns true to stop.
template <class F>
void each_group(const Node& root, F&& visit) {
  WalkStack<const Node*> stack(&root);
  std::size_t taken = 0;
  // Splits count towards the limit as well as groups. Groups beyond it are silently left out,
  // which matters only for a layout that has not passed validation.
  while (!stack.empty() && taken < kMaxNodes) {
    const Node* n = stack.back();
    stack.pop_back();
    ++taken;
    if (n->split()) {
      push_children(*n, stack);
    } else if (visit(*n)) {
      return;
    }
  }
}

std::optional<std::size_t> index_of(const std::vector<PanelId>& ids, std::string_view p) {
  auto it = std::find(ids.begin(), ids.end(), p);
  if (it == ids.end()) return std::nullopt;
  return static_cast<std::size_t>(it - ids.begin());
}

// Removes the first occurrence of `panel`, keeping the shown tab shown where it stays.
bool remove_tab(std::vector<PanelId>& panels, std::size_t& active, std::string_view panel) {
  auto at = index_of(panels, panel);
  if (!at) return false;
  // The shown name is copied, since the erase below shifts the elements and would leave a
  // reference pointing at another tab.
  std::optional<PanelId> shown;
  if (active < panels.size()) shown = panels[active];
  panels.erase(panels.begin() + static_cast<std::ptrdiff_t>(*at));
  std::optional<std::size_t> keep;
  if (shown && *shown != panel) keep = index_of(panels, *shown);
  if (keep) {
    active = *keep;
  } else {
    active = panels.empty() ? 0 : std::min(*at, panels.size() - 1);
  }
  return true;
}

// The tree rebuilt without `panel` (taken into `taken` once) and without empty groups.
std::optional<Node> remove_node(Node node, std::string_view panel,
                                std::optional<StackEntry>& taken) {
  // Both sides are rebuilt even when the panel was found in the first, because empty groups are
  // dropped throughout the tree. When one side disappears the other takes the split's place, and
  // the split's axis and size are gone with it.
  if (Split* s = node.split()) {
    std::optional<Node> a, b;
    if (s->first) a = remove_node(std::move(*s->first), panel, taken);
    if (s->second) b = remove_node(std::move(*s->second), panel, taken);
    if (a && b) return make_split(s->axis, s->size, std::move(*a), std::move(*b));
    if (a) return a;
    if (b) return b;
    return std::nullopt;
  }
  if (Tabs* t = node.tabs()) {
    // Tab groups keep no open state or height, so the entry handed on is open and has no height of
    // its own.
    if (!taken && remove_tab(t->panels, t->active, panel))
      taken = StackEntry{PanelId(panel), true, std::nullopt};
    if (t->panels.empty()) return std::nullopt;
    return node;
  }
  Stack& st = *node.stack();
  if (!taken) {
    auto it = std::find_if(st.entries.begin(), st.entries.end(),
                           [panel](const StackEntry& e) { return e.panel == panel; });
    if (it != st.entries.end()) {
      // The entry leaves with its open state and height, which survive if the panel is next
      // inserted into another stack.
      taken = std::move(*it);
      st.entries.erase(it);
    }
  }
  if (st.entries.empty()) return std::nullopt;
  return node;
}

// Left and right place the two parts side by side, top and bottom one above the other. Center
// would come out as vertical, so callers sort it out before asking for an axis.
SplitAxis axis_of(Zone z) {
  return z == Zone::Left || z == Zone::Right ? SplitAxis::Horizontal : SplitAxis::Vertical;
}
bool new_first(Zone z) { return z == Zone::Left || z == Zone::Top; }

// Replaces `node` by a split of a new one-panel tab group and the old node.
void wrap(Node& node, const PanelId& panel, Zone zone, SplitSize size) {
  Node fresh(Tabs{{panel}, 0});
  Node old = std::move(node);
  node = new_first(zone) ? make_split(axis_of(zone), size, std::move(fresh), std::move(old))
                         : make_split(axis_of(zone), size, std::move(old), std::move(fresh));
}

// The index at which a panel joins a group holding `anchor`.
std::size_t insert_index(const std::vector<std::string_view>& ids, std::string_view anchor,
                         const Placement& placement) {
  // Only Center gets here, since edge zones wrap the group instead. The anchor must be in the
  // list: with A, B, C and anchor A, Center gives 1, a tab placement before C gives 2 and one
  // without `before` gives 3.
  if (std::holds_alternative<Zone>(placement)) {
    auto it = std::find(ids.begin(), ids.end(), anchor);
    return static_cast<std::size_t>(it - ids.begin()) + 1;
  }
  const auto& before = std::get<TabPlacement>(placement).before;
  if (!before) return ids.size();
  auto it = std::find(ids.begin(), ids.end(), std::string_view(*before));
  return static_cast<std::size_t>(it - ids.begin());  // the end when absent
}

// Searches the tree in order for the group that holds the anchor and changes only that one. The
// entry is consumed only when the result is true, so a failed search in the first child leaves it
// whole for the second.
bool insert_node(Node& node, StackEntry& entry, std::string_view anchor,
                 const Placement& placement) {
  if (Split* s = node.split()) {
    if (s->first && insert_node(*s->first, entry, anchor, placement)) return true;
    return s->second && insert_node(*s->second, entry, anchor, placement);
  }
  bool held = false;
  std::vector<std::string_view> ids;
  if (Tabs* t = node.tabs()) {
    held = holds(t->panels, anchor);
    for (const auto& p : t->panels) ids.push_back(p);
  } else {
    held = stack_holds(*node.stack(), anchor);
    for (const auto& e : node.stack()->entries) ids.push_back(e.panel);
  }
  if (!held) return false;
  if (const Zone* z = std::get_if<Zone>(&placement); z && *z != Zone::Center) {
    // The new neighbour is always a tab group, so only the entry's panel name is used here; an
    // open state or height from a former stack is dropped.
    wrap(node, entry.panel, *z, SplitSize::ratio(0.5f));
    return true;
  }
  // The index is worked out before the insertion, because `ids` views the names inside the group
  // and inserting may move them.
  const std::size_t at = insert_index(ids, anchor, placement);
  if (Tabs* t = node.tabs()) {
    t->panels.insert(t->panels.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry.panel));
    t->active = at;
  } else {
    auto& es = node.stack()->entries;
    es.insert(es.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  }
  return true;
}

// In a tab group the panel becomes the shown tab; in a stack its entry is opened and the other
// entries keep their state. False means the panel is not docked in this tree.
bool activate(Node& node, std::string_view panel) {
  if (Split* s = node.split()) {
    if (s->first && activate(*s->first, panel)) return true;
    return s->second && activate(*s->second, panel);
  }
  if (Tabs* t = node.tabs()) {
    auto i = index_of(t->panels, panel);
    if (!i) return false;
    t->active = *i;
    return true;
  }
  for (auto& e : node.stack()->entries) {
    if (e.panel == panel) {
      e.open = true;
      return true;
    }
  }
  return false;
}

// Looks from the top down for a subtree whose panels are exactly the recorded siblings and wraps
// it whole. With siblings B and C and a root split of A against a split of B and C, the root has
// three members and A one, so the inner split is wrapped rather than B or C alone.
bool restore_around_subtree(Node& node, const PanelId& panel,
                            const std::unordered_set<std::string_view>& siblings, Zone zone,
                            SplitSize size) {
  auto members = node_members(node);
  // Equal counts plus one-way membership prove equal sets only because neither side holds
  // duplicates: the layout has been validated and the siblings were checked by the caller.
  if (members.size() == siblings.size() &&
      std::all_of(members.begin(), members.end(),
                  [&](const PanelId* p) { return siblings.count(*p) > 0; })) {
    wrap(node, panel, zone, size);
    return true;
  }
  if (Split* s = node.split()) {
    if (s->first && restore_around_subtree(*s->first, panel, siblings, zone, size)) return true;
    return s->second && restore_around_subtree(*s->second, panel, siblings, zone, size);
  }
  return false;
}

bool alone_in_tabs(const Node* n, std::string_view panel) {
  const Tabs* t = n ? n->tabs() : nullptr;
  return t && t->panels.size() == 1 && t->panels[0] == panel;
}

// Gives the recorded size to the split directly above the panel's own one-panel tab group. If the
// panel joined a group with other tabs, no split matches and the sizes stay as they are, since
// that split was not made for this panel.
bool restore_parent_size(Node& node, std::string_view panel, SplitSize size) {
  Split* s = node.split();
  if (!s) return false;
  if (alone_in_tabs(s->first.get(), panel) || alone_in_tabs(s->second.get(), panel)) {
    s->size = size;
    return true;
  }
  if (s->first && restore_parent_size(*s->first, panel, size)) return true;
  return s->second && restore_parent_size(*s->second, panel, size);
}

void restore_stack_kind(Node& node, std::string_view panel) {
  if (Split* s = node.split()) {
    if (s->first) restore_stack_kind(*s->first, panel);
    if (s->second) restore_stack_kind(*s->second, panel);
    return;
  }
  // Only a group made for this panel alone is turned into a stack. A tab group shared with other
  // panels keeps its kind, so their arrangement does not change.
  if (alone_in_tabs(&node, panel))
    node = Node(Stack{{StackEntry{PanelId(panel), true, std::nullopt}}});
}

}  // namespace

// ---- Queries ----------------------------------------------------------------------------

std::vector<const PanelId*> Layout::panels() const {
  std::vector<const PanelId*> out;
  auto add = [&out](const PanelId& p) {
    if (out.size() >= kMaxPanels) return false;
    out.push_back(&p);
    return true;
  };
  if (root) {
    bool full = false;
    // The assignment inside the return both stops the walk and records that the limit was reached,
    // so the floating windows are then skipped too.
    each_group(*root, [&](const Node& n) {
      if (const Tabs* t = n.tabs()) {
        for (const auto& p : t->panels)
          if (!add(p)) return full = true;
      } else {
        for (const auto& e : n.stack()->entries)
          if (!add(e.panel)) return full = true;
      }
      return false;
    });
    if (full) return out;
  }
  const std::size_t windows = std::min(floating.size(), kMaxFloating);
  for (std::size_t w = 0; w < windows; ++w)
    for (const auto& p : floating[w].panels)
      if (!add(p)) return out;
  return out;
}

bool Layout::contains(std::string_view panel) const {
  // The panels in the order and up to the count `panels` lists, without making the list.
  std::size_t seen = 0;
  bool found = false;
  if (root) {
    each_group(*root, [&](const Node& n) {
      if (const Tabs* t = n.tabs()) {
        for (const auto& p : t->panels) {
          if (seen++ >= kMaxPanels) return true;
          if (p == panel) return found = true;
        }
      } else {
        for (const auto& e : n.stack()->entries) {
          if (seen++ >= kMaxPanels) return true;
          if (e.panel == panel) return found = true;
        }
      }
      return false;
    });
    // The counter passes kMaxPanels only when the walk was stopped by the limit. A tree with
    // exactly kMaxPanels panels leaves it equal, and the first floating panel then ends the search
    // below.
    if (found || seen > kMaxPanels) return found;
  }
  const std::size_t windows = std::min(floating.size(), kMaxFloating);
  for (std::size_t w = 0; w < windows; ++w)
    for (const auto& p : floating[w].panels) {
      if (seen++ >= kMaxPanels) return false;
      if (p == panel) return true;
    }
  return false;
}

// True only if one group or window holds both names. Equal arguments therefore give true whenever
// that panel is present.
bool Layout::same_group(std::string_view a, std::string_view b) const {
  bool found = false;
  if (root) {
    each_group(*root, [&](const Node& n) {
      if (const Tabs* t = n.tabs()) {
        if (holds(t->panels, a) && holds(t->panels, b)) found = true;
      } else if (stack_holds(*n.stack(), a) && stack_holds(*n.stack(), b)) {
        found = true;
      }
      return found;
    });
  }
  if (found) return true;
  const std::size_t windows = std::min(floating.size(), kMaxFloating);
  for (std::size_t w = 0; w < windows; ++w)
    if (holds(floating[w].panels, a) && holds(floating[w].panels, b)) return true;
  return false;
}

// Empty groups are passed over, so the result is null only when the walk meets no panel at all.
const PanelId* first_panel(const Node& node) {
  const PanelId* out = nullptr;
  each_group(node, [&](const Node& n) {
    if (const Tabs* t = n.tabs()) {
      if (!t->panels.empty()) out = &t->panels.front();
    } else if (!n.stack()->entries.empty()) {
      out = &n.stack()->entries.front().panel;
    }
    return out != nullptr;
  });
  return out;
}

std::vector<const PanelId*> node_members(const Node& node) {
  std::vector<const PanelId*> out;
  each_group(node, [&](const Node& n) {
    if (const Tabs* t = n.tabs()) {
      for (const auto& p : t->panels) out.push_back(&p);
    } else {
      for (const auto& e : n.stack()->entries) out.push_back(&e.panel);
    }
    return false;
  });
  return out;
}

// With tabs A, B, C, panel B yields anchor A and `before` C, while C yields anchor A and no
// `before`, which means the end. A panel alone in its group gets no anchor, and node_location
// takes that as the signal to describe it by a neighbouring subtree.
std::optional<Location> group_location(const std::vector<PanelId>& panels,
                                       std::string_view panel) {
  auto at = index_of(panels, panel);
  if (!at) return std::nullopt;
  Location loc;
  // The anchor is the first other tab, and may be the same panel as `before`: for A in A, B both
  // are B.
  for (const auto& p : panels) {
    if (p != panel) {
      loc.anchor = p;
      break;
    }
  }
  TabPlacement tab;
  if (*at + 1 < panels.size()) tab.before = panels[*at + 1];
  loc.placement = tab;
  return loc;
}

std::optional<Location> node_location(const Node& node, std::string_view panel) {
  if (const Tabs* t = node.tabs()) return group_location(t->panels, panel);
  if (const Stack* st = node.stack()) {
    std::vector<PanelId> ids;
    const StackEntry* mine = nullptr;
    for (const auto& e : st->entries) {
      ids.push_back(e.panel);
      if (!mine && e.panel == panel) mine = &e;
    }
    if (!mine) return std::nullopt;
    // This cannot come back empty, because the entry was just found among the same ids.
    auto loc = group_location(ids, panel);
    loc->stack = std::pair{mine->open, mine->height};
    return loc;
  }
  const Split& s = *node.split();
  std::optional<Location> loc;
  bool in_first = false;
  if (s.first && (loc = node_location(*s.first, panel))) {
    in_first = true;
  } else if (s.second) {
    loc = node_location(*s.second, panel);
  }
  // An anchor found deeper down is kept, so the nearest enclosing split with panels on its other
  // side describes a lone panel. When that other side is empty the location goes up unanchored and
  // the next split tries.
  if (!loc || loc->anchor) return loc;
  const Node* other = in_first ? s.second.get() : s.first.get();
  if (!other) return loc;
  const PanelId* fp = first_panel(*other);
  if (!fp) return loc;
  loc->anchor = *fp;
  loc->sibling.clear();
  // The whole other side is recorded, not just the anchor, so that restoring can wrap the same
  // subtree again. For a horizontal split of A against B and C, the location of A is zone Left,
  // anchor B, siblings B and C, and the split's size.
  for (const PanelId* p : node_members(*other)) loc->sibling.push_back(*p);
  loc->size = s.size;
  if (s.axis == SplitAxis::Horizontal)
    loc->placement = in_first ? Zone::Left : Zone::Right;
  else
    loc->placement = in_first ? Zone::Top : Zone::Bottom;
  return loc;
}

// Finds only entries of stacks; a panel in a tab group gives null. The pointer is valid until the
// entries of that stack or the tree itself are changed.
StackEntry* stack_entry_mut(Node& node, std::string_view panel) {
  StackEntry* out = nullptr;
  WalkStack<Node*> stack(&node);
  std::size_t taken = 0;
  while (!stack.empty() && taken < kMaxNodes && !out) {
    Node* n = stack.back();
    stack.pop_back();
    ++taken;
    if (n->split()) {
      push_children(*n, stack);
    } else if (Stack* st = n->stack()) {
      for (auto& e : st->entries) {
        if (e.panel == panel) {
          out = &e;
          break;
        }
      }
    }
  }
  return out;
}

// A floating panel's location carries its window's rectangle, also when it has an anchor. A panel
// alone in its window has the rectangle and no anchor, and one alone in the whole tree has
// neither.
std::expected<Location, DockError> Layout::location(std::string_view panel) const {
  if (auto st = validate(); !st) return std::unexpected(st.error());
  for (const auto& w : floating) {
    if (auto loc = group_location(w.panels, panel)) {
      loc->floating = w.rect;
      return *loc;
    }
  }
  if (root)
    if (auto loc = node_location(*root, panel)) return *loc;
  return std::unexpected(DockError::MissingPanel);
}

// ---- Validation ---------------------------------------------------------------------------

Status Layout::validate() const {
  bool room = false;
  return validate(room);
}

Status Layout::validate(bool& room) const {
  // Cleared first so that each error return leaves it false; it is computed only after the entire
  // layout has passed.
  room = false;
  if (floating.size() > kMaxFloating) return std::unexpected(DockError::LimitExceeded);
  // The panels seen so far: a short list searched in order while the layout is small (the
  // usual dozen or two panels, where hashing every name costs more than the search), a
  // hash set once it grows; a duplicate is found at the same panel either way.
  constexpr std::size_t kListed = 48;
  // Left uninitialised (only the first `count` entries are read): the names and their
  // FNV-1a hashes, compared first.
  std::array<const PanelId*, kListed> listed;
  std::array<std::uint64_t, kListed> listed_hash;
  std::unordered_set<std::string_view> hashed;
  std::size_t count = 0;
  std::size_t taken = 0;       // tree nodes
  std::size_t deepest = 0;     // tree levels
  std::size_t widest = 0;      // members of one group or window
  auto record = [&](const PanelId& p) -> Status {
    if (count >= kMaxPanels) return std::unexpected(DockError::LimitExceeded);
    if (count < kListed) {
      std::uint64_t h = 14695981039346656037ull;
      for (const char c : p) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      // The names are compared as well when the hashes agree, so two different names with the same
      // hash are not reported as duplicates.
      for (std::size_t i = 0; i < count; ++i)
        if (listed_hash[i] == h && *listed[i] == p) return std::unexpected(DockError::DuplicatePanel);
      listed_hash[count] = h;
      listed[count++] = &p;
      return {};
    }
    // Runs once, at the 49th panel: `count` is then 48, so the 48 listed slots are filled and are
    // copied into the set. From then on the set is not empty and the list is no longer used.
    if (hashed.empty())
      for (const PanelId* q : listed) hashed.insert(*q);
    if (!hashed.insert(p).second) return std::unexpected(DockError::DuplicatePanel);
    ++count;
    return {};
  };
  if (root) {
    // The walk's pending nodes: at most one waiting sibling a level, and no node deeper
    // than kMaxLevels + 1 is ever pushed, so the fixed room always suffices. Left
    // uninitialised: only what was pushed is read.
    struct Pending {
      const Node* node;
      std::size_t level;
    };
    std::array<Pending, 2 * kMaxLevels + 8> stack;
    std::size_t depth = 0;
    stack[depth++] = {&*root, 1};
    while (depth > 0) {
      auto [n, level] = stack[--depth];
      ++taken;
      deepest = std::max(deepest, level);
      // Checked as a node is taken off, before its children are pushed, so a tree that is too deep
      // ends the walk one level past the limit.
      if (level > kMaxLevels || taken > kMaxNodes) return std::unexpected(DockError::LimitExceeded);
      if (const Split* s = n->split()) {
        if (!size_ok(s->size)) return std::unexpected(DockError::InvalidGeometry);
        // A split always has two children; one without is not a layout this library makes.
        if (!s->first || !s->second) return std::unexpected(DockError::MissingDestination);
        if (depth + 2 > stack.size()) return std::unexpected(DockError::LimitExceeded);
        stack[depth++] = {s->second.get(), level + 1};
        stack[depth++] = {s->first.get(), level + 1};
      } else if (const Tabs* t = n->tabs()) {
        if (t->panels.size() > kMaxGroupPanels) return std::unexpected(DockError::LimitExceeded);
        widest = std::max(widest, t->panels.size());
        // An empty docked tab group is valid as long as its active index is 0; with two tabs only
        // 0 and 1 pass. Floating windows are held to a stricter rule below and must contain a
        // panel.
        if (t->active >= t->panels.size() && !(t->active == 0 && t->panels.empty()))
          return std::unexpected(DockError::ActiveOutOfBounds);
        for (const auto& p : t->panels)
          if (auto st = record(p); !st) return st;
      } else {
        const Stack& s = *n->stack();
        if (s.entries.size() > kMaxGroupPanels) return std::unexpected(DockError::LimitExceeded);
        widest = std::max(widest, s.entries.size());
        for (const auto& e : s.entries) {
          if (e.height && !height_ok(*e.height)) return std::unexpected(DockError::InvalidGeometry);
          if (auto st = record(e.panel); !st) return st;
        }
      }
    }
  }
  for (const auto& w : floating) {
    if (!floating_rect_ok(w.rect)) return std::unexpected(DockError::InvalidGeometry);
    if (w.panels.empty()) return std::unexpected(DockError::InvalidGeometry);
    if (w.panels.size() > kMaxGroupPanels) return std::unexpected(DockError::LimitExceeded);
    if (w.active >= w.panels.size()) return std::unexpected(DockError::ActiveOutOfBounds);
    widest = std::max(widest, w.panels.size());
    for (const auto& p : w.panels)
      if (auto st = record(p); !st) return st;
  }
  // An edge placement turns one group into a split with two groups: one node at level 1 becomes
  // three nodes over two levels, hence the two spare nodes and the spare level. The figures ignore
  // what the action might remove first, so `room` may be false for an action that would still fit.
  room = floating.size() < kMaxFloating && count < kMaxPanels && widest < kMaxGroupPanels &&
         taken + 2 <= kMaxNodes && deepest < kMaxLevels;
  return {};
}

// ---- Actions ------------------------------------------------------------------------------

namespace {

bool edge_split(const Placement& p) {
  const Zone* z = std::get_if<Zone>(&p);
  return z && *z != Zone::Center;
}

// Movement and opening at a place depend on the panel's own `movable`, and joining a group also on
// the anchor's `accepts_tabs`; an edge placement adds nobody's tab and asks only the first. Action
// types without a branch here are allowed, so a new type that needs a permission must be given
// one.
bool permitted(const Action& action, const PermissionsFn& perms) {
  auto of = [&perms](std::string_view p) { return perms ? perms(p) : Permissions::all(); };
  return std::visit(
      [&](const auto& a) -> bool {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::Move> || std::is_same_v<A, act::OpenAt>) {
          if (!of(a.panel).movable) return false;
          return edge_split(a.placement) || of(a.anchor).accepts_tabs;
        } else if constexpr (std::is_same_v<A, act::Float>) {
          const Permissions p = of(a.panel);
          return p.floatable && p.movable;
        } else if constexpr (std::is_same_v<A, act::Close>) {
          return of(a.panel).closable;
        } else if constexpr (std::is_same_v<A, act::Open>) {
          return !a.anchor || of(*a.anchor).accepts_tabs;
        } else if constexpr (std::is_same_v<A, act::MoveFloating>) {
          return of(a.panel).movable;
        } else {
          return true;
        }
      },
      action);
}

}  // namespace

Status Layout::apply(Action action) { return apply_with_permissions(std::move(action), nullptr); }

Status Layout::apply_with_permissions(Action action, const PermissionsFn& permissions) {
  bool room = false;
  // The layout is judged before the permission and the action, so an invalid layout answers with
  // its own error whatever is requested.
  if (auto st = validate(room); !st) return st;
  if (permissions && !permitted(action, permissions))
    return std::unexpected(DockError::NotPermitted);
  // `apply_inner` refuses an action before it changes anything, and on a valid layout each
  // action it carries out keeps every rule but the limits, which one action can pass only
  // by one panel, window or member, two nodes and one level. With that much room the
  // action is applied in place; without, on a copy that must pass `validate` first.
  if (room) return apply_inner(std::move(action));
  // The copy decides cases that only look full. With kMaxFloating windows open, floating the only
  // panel of one of them removes that window before adding the new one, so the result passes and
  // is kept. Any error leaves this layout unchanged.
  Layout copy = *this;
  if (auto st = copy.apply_inner(std::move(action)); !st) return st;
  if (auto st = copy.validate(); !st) return st;
  *this = std::move(copy);
  return {};
}

// Removes a panel from the tree or, failing that, from a window, and cleans up groups and windows
// left empty. The tree is rebuilt even when the panel turns out to be floating or absent, so
// callers check for its presence first.
std::optional<StackEntry> Layout::take(std::string_view panel) {
  std::optional<StackEntry> taken;
  if (root) {
    Node tree = std::move(*root);
    // Moving out of an optional leaves it engaged, so it is reset here. If the panel was the last
    // one in the tree, nothing is put back and the layout has no root.
    root.reset();
    if (auto rebuilt = remove_node(std::move(tree), panel, taken)) root = std::move(*rebuilt);
  }
  if (!taken) {
    for (auto& w : floating) {
      if (remove_tab(w.panels, w.active, panel)) {
        taken = StackEntry{PanelId(panel), true, std::nullopt};
        break;
      }
    }
    std::erase_if(floating, [](const Floating& w) { return w.panels.empty(); });
  }
  return taken;
}

// Windows are searched before the tree. An error is returned before anything has been inserted,
// but a panel taken out beforehand would be lost, so a move has to rule out failure before it
// calls this.
Status Layout::insert(StackEntry entry, std::string_view anchor, const Placement& placement) {
  for (auto& w : floating) {
    if (!holds(w.panels, anchor)) continue;
    // A window is a single tab group and has no tree in which a split could be placed.
    if (edge_split(placement)) return std::unexpected(DockError::UnsupportedPlacement);
    std::vector<std::string_view> ids(w.panels.begin(), w.panels.end());
    const std::size_t at = insert_index(ids, anchor, placement);
    w.panels.insert(w.panels.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry.panel));
    w.active = at;
    return {};
  }
  if (!root || !insert_node(*root, entry, anchor, placement))
    return std::unexpected(DockError::MissingDestination);
  return {};
}

// Carries out one action on a layout already known to be valid, without checking limits itself;
// the caller has made sure of room or works on a copy.
Status Layout::apply_inner(Action action) {
  using std::unexpected;
  if (auto* a = std::get_if<act::Move>(&action)) {
    if (a->panel == a->anchor) return unexpected(DockError::UnsupportedPlacement);
    if (!contains(a->anchor)) return unexpected(DockError::MissingDestination);
    if (const auto* tab = std::get_if<TabPlacement>(&a->placement); tab && tab->before) {
      // Placing a panel before itself changes nothing when it already shares the anchor's group.
      // In any other group `before` would name a tab that is about to be taken away, so the move
      // is refused.
      if (*tab->before == a->panel) {
        if (same_group(a->panel, a->anchor)) return {};
        return unexpected(DockError::UnsupportedPlacement);
      }
      // Without this check insert_index would not find the tab and would quietly append the panel
      // at the end.
      if (!same_group(*tab->before, a->anchor)) return unexpected(DockError::MissingDestination);
    }
    // Refused before the panel is taken out, so that a refusal leaves the layout as it was.
    if (!contains(a->panel)) return unexpected(DockError::MissingPanel);
    if (edge_split(a->placement) &&
        std::any_of(floating.begin(), floating.end(),
                    [&](const Floating& w) { return holds(w.panels, a->anchor); }))
      return unexpected(DockError::UnsupportedPlacement);
    // The anchor differs from the panel, so its group cannot become empty here and the insertion
    // will find it. The index is computed after the removal: moving A before C in A, B, C works on
    // B, C and gives index 1, hence B, A, C.
    auto entry = take(a->panel);
    if (!entry) return unexpected(DockError::MissingPanel);
    return insert(std::move(*entry), a->anchor, a->placement);
  }
  if (auto* a = std::get_if<act::Float>(&action)) {
    if (!floating_rect_ok(a->rect)) return unexpected(DockError::InvalidGeometry);
    // Presence is tested first so that a refusal does not rebuild the tree. The panel always gets
    // a new window at the end of the list, even if it was already alone in one.
    if (!contains(a->panel) || !take(a->panel)) return unexpected(DockError::MissingPanel);
    floating.push_back(Floating{{std::move(a->panel)}, 0, a->rect});
    return {};
  }
  if (auto* a = std::get_if<act::Close>(&action)) {
    if (!contains(a->panel) || !take(a->panel)) return unexpected(DockError::MissingPanel);
    return {};
  }
  if (auto* a = std::get_if<act::Activate>(&action)) {
    if (root && activate(*root, a->panel)) return {};
    for (auto& w : floating) {
      if (auto i = index_of(w.panels, a->panel)) {
        w.active = *i;
        return {};
      }
    }
    return unexpected(DockError::MissingPanel);
  }
  if (auto* a = std::get_if<act::Open>(&action)) {
    // Opening a panel that is already there only brings it to the front where it is; the requested
    // anchor is ignored.
    if (contains(a->panel)) return apply_inner(act::Activate{std::move(a->panel)});
    if (!a->anchor) {
      // Without an anchor there is no place to choose in an existing tree, so this form only
      // starts an empty one.
      if (root) return unexpected(DockError::MissingDestination);
      root = Node(Tabs{{std::move(a->panel)}, 0});
      return {};
    }
    return insert(StackEntry{std::move(a->panel), true, std::nullopt}, *a->anchor,
                  TabPlacement{});
  }
  if (auto* a = std::get_if<act::OpenAt>(&action)) {
    // A panel already in the layout is moved instead of added, under the same refusals as a move,
    // including the one for a panel anchored to itself.
    if (contains(a->panel))
      return apply_inner(act::Move{std::move(a->panel), std::move(a->anchor), a->placement});
    if (const auto* tab = std::get_if<TabPlacement>(&a->placement);
        tab && tab->before && !same_group(*tab->before, a->anchor))
      return unexpected(DockError::MissingDestination);
    return insert(StackEntry{std::move(a->panel), true, std::nullopt}, a->anchor, a->placement);
  }
  // The panel stands for its whole window, so the tabs beside it move along. A docked panel is
  // reported as missing.
  if (auto* a = std::get_if<act::MoveFloating>(&action)) {
    if (!floating_rect_ok(a->rect)) return unexpected(DockError::InvalidGeometry);
    for (auto& w : floating) {
      if (holds(w.panels, a->panel)) {
        w.rect = a->rect;
        return {};
      }
    }
    return unexpected(DockError::MissingPanel);
  }
  if (auto* a = std::get_if<act::ResizeSplit>(&action)) {
    // The path leads from the root to a split, false meaning the first child and true the second.
    // An empty path names the root, and {true, false} the first child of its second child. With
    // kMaxLevels levels, kMaxLevels - 1 steps already reach the deepest node.
    if (a->path.size() > kMaxLevels - 1) return unexpected(DockError::LimitExceeded);
    if (!size_ok(a->size)) return unexpected(DockError::InvalidGeometry);
    if (!root) return unexpected(DockError::MissingDestination);
    Node* n = &*root;
    for (bool second : a->path) {
      Split* s = n->split();
      if (!s) return unexpected(DockError::MissingDestination);
      n = second ? s->second.get() : s->first.get();
      if (!n) return unexpected(DockError::MissingDestination);
    }
    // The path has to end on a split; one that ends on a group, as may happen when the tree
    // changed after the path was made, is refused.
    Split* s = n->split();
    if (!s) return unexpected(DockError::MissingDestination);
    s->size = a->size;
    return {};
  }
  if (auto* a = std::get_if<act::SetStackOpen>(&action)) {
    StackEntry* e = root ? stack_entry_mut(*root, a->panel) : nullptr;
    if (!e) return unexpected(DockError::MissingPanel);
    e->open = a->open;
    return {};
  }
  // Reached by elimination. An action type added to the variant needs its own branch above, or
  // std::get throws std::bad_variant_access here.
  auto& a = std::get<act::ResizeStack>(action);
  if (a.height && !height_ok(*a.height)) return unexpected(DockError::InvalidGeometry);
  StackEntry* e = root ? stack_entry_mut(*root, a.panel) : nullptr;
  if (!e) return unexpected(DockError::MissingPanel);
  // An absent height is accepted and clears the entry's stored one.
  e->height = a.height;
  return {};
}

// ---- Restoring ----------------------------------------------------------------------------

Status Layout::restore(PanelId panel, const Location& location) {
  using std::unexpected;
  if (auto st = validate(); !st) return st;
  if (contains(panel)) return unexpected(DockError::DuplicatePanel);
  if (location.size && !size_ok(*location.size)) return unexpected(DockError::InvalidGeometry);
  if (location.stack && location.stack->second && !height_ok(*location.stack->second))
    return unexpected(DockError::InvalidGeometry);
  // The following steps may fail after part of the work is done, so they run on a copy that
  // replaces the layout only at the end.
  Layout copy = *this;
  if (location.floating) {
    if (!floating_rect_ok(*location.floating)) return unexpected(DockError::InvalidGeometry);
    if (!location.anchor) {
      copy.floating.push_back(Floating{{panel}, 0, *location.floating});
    } else {
      // The anchor must still be in a floating window. If it has since been docked, the panel is
      // refused rather than following it into the tree.
      const bool there = std::any_of(copy.floating.begin(), copy.floating.end(),
                                     [&](const Floating& w) { return holds(w.panels, *location.anchor); });
      if (!there) return unexpected(DockError::MissingDestination);
      if (auto st = copy.apply_inner(act::OpenAt{panel, *location.anchor, location.placement}); !st)
        return st;
    }
  } else if (!location.anchor) {
    if (copy.root) return unexpected(DockError::MissingDestination);
    copy.root = Node(Tabs{{panel}, 0});
  } else {
    const PanelId& anchor = *location.anchor;
    if (!copy.contains(anchor)) return unexpected(DockError::MissingDestination);
    const Zone* zone = std::get_if<Zone>(&location.placement);
    if (!zone || *zone == Zone::Center || location.sibling.empty()) {
      if (auto st = copy.apply_inner(act::OpenAt{panel, anchor, location.placement}); !st) return st;
      // An edge placement through OpenAt creates its split at a ratio of 0.5; the recorded size
      // replaces that.
      if (location.size && copy.root) restore_parent_size(*copy.root, panel, *location.size);
    } else {
      if (location.sibling.size() > kMaxPanels) return unexpected(DockError::LimitExceeded);
      std::unordered_set<std::string_view> set(location.sibling.begin(), location.sibling.end());
      // A repeated sibling makes the set smaller than the list, so B, B gives 1 against 2 and is
      // refused. The anchor has to be one of the siblings, since it was chosen from them.
      if (set.size() != location.sibling.size() || !set.count(anchor))
        return unexpected(DockError::UnsupportedPlacement);
      const SplitSize size = location.size.value_or(SplitSize::ratio(0.5f));
      // The siblings must still form one subtree by themselves. If B and C were recorded and C has
      // been closed or moved elsewhere, no subtree matches and the restore fails instead of
      // guessing a place.
      if (!copy.root || !restore_around_subtree(*copy.root, panel, set, *zone, size))
        return unexpected(DockError::MissingDestination);
    }
  }
  if (location.stack && copy.root) {
    // The conversion comes before the lookup, because a panel restored as a lone tab has no stack
    // entry yet. If it joined a shared tab group, the lookup finds nothing and the open state and
    // height are dropped.
    restore_stack_kind(*copy.root, panel);
    if (StackEntry* e = stack_entry_mut(*copy.root, panel)) {
      e->open = location.stack->first;
      e->height = location.stack->second;
    }
  }
  // The helpers above do not check limits on nodes, levels or group size, so a panel that no
  // longer fits is refused here.
  if (auto st = copy.validate(); !st) return st;
  *this = std::move(copy);
  return {};
}

}  // namespace brevanto::ui::docking
