/*
 * Turns layouts, trees, remembered locations and actions into JSON and reads them back. The
 * `write` overloads emit into a `Sink`, so `to_json` and `to_text` share one set of writers and
 * differ only in the sink they pass. In the other direction, the `read_*` helpers fill an output
 * argument and return a status, and the `*_from_json` functions wrap them into a result that holds
 * either a value or an error. The name tables at the top tie both directions together. Reading
 * checks shape and types; `Layout::validate` is not called here, so limits, duplicates and
 * geometry remain for the caller to check.
 */
#include "ui/docking/stored.hpp"

#include <array>

#include "base/record.hpp"
#include "base/sink.hpp"

namespace brevanto::record {
// An explicit specialization must be declared before anything instantiates the template for the
// same enum, so these two stand ahead of the readers and writers that pass `SplitAxis` and `Zone`
// to `record`.
template <>
struct EnumInfo<ui::docking::SplitAxis> {
  static constexpr std::string_view type_name = "SplitAxis";
  // The names are listed in the order of the enumerators in model.hpp; keep both in step. They are
  // part of the stored form, so renaming one makes older data unreadable.
  static constexpr std::array<EnumEntry, 2> entries{{{"Horizontal", ""}, {"Vertical", ""}}};
};
template <>
struct EnumInfo<ui::docking::Zone> {
  static constexpr std::string_view type_name = "Zone";
  static constexpr std::array<EnumEntry, 5> entries{
      {{"Center", ""}, {"Left", ""}, {"Right", ""}, {"Top", ""}, {"Bottom", ""}}};
};
}  // namespace brevanto::record

namespace brevanto::ui::docking {

using record::Result;
using ReadStatus = record::Status;

namespace {

// Indexed by `SplitSize::Kind`: the writer casts the kind to an index and `read_size` casts the
// index back, so the order here must be that of the enumerators.
constexpr std::array<std::string_view, 3> kSizeKinds{"Ratio", "FixedFirst", "FixedSecond"};
// `read_node` branches on the position in this table (0, 1, otherwise 2), while the node writer
// spells the same names out as literals; a change has to be made in both places.
constexpr std::array<std::string_view, 3> kNodeKinds{"Split", "Tabs", "Stack"};
constexpr std::array<std::string_view, 2> kPlacementKinds{"Tab", "Split"};
// Must follow the order of the alternatives in `Action`, because the writer looks the name up by
// `action.index()`, and also the case numbers in `action_from_json`. Inserting a name in the
// middle shifts both.
constexpr std::array<std::string_view, 10> kActionKinds{
    "Move", "Float", "Close", "Activate", "Open", "OpenAt", "MoveFloating", "ResizeSplit",
    "SetStackOpen", "ResizeStack"};

void write_rect(Sink& s, const FloatRect& r) { record::write(s, r); }

// Keys go out in alphabetical order, as in the other object writers here, so equal values give
// equal text. The readers ask for fields by name and in a different order, so they do not depend
// on it.
void write_stack_entry(Sink& s, const StackEntry& e) {
  s.begin_object();
  record::field(s, "height", e.height);
  record::field(s, "open", e.open);
  record::field(s, "panel", e.panel);
  s.end_object();
}

void write_ids(Sink& s, const std::vector<PanelId>& ids) { record::write(s, ids); }

void write_floating(Sink& s, const Floating& w) {
  s.begin_object();
  s.key("active");
  s.u64(w.active);
  s.key("panels");
  write_ids(s, w.panels);
  s.key("rect");
  write_rect(s, w.rect);
  s.end_object();
}

// A variant with data, opened: its name and payload; a bare name is refused, because every
// variant of these types carries data.
Result<record::VariantRef> open_data_variant(const json::Value& v, std::string_view type) {
  // After success `value` is not null, which is why the callers dereference it without a test of
  // their own.
  auto var = record::open_variant(v, type);
  if (!var) return std::unexpected(std::move(var.error()));
  if (var->value == nullptr) {
    return std::unexpected(record::invalid_type(v, "a map with a single key"));
  }
  return *var;
}

// An exact, case-sensitive search. The position it returns carries meaning for the callers, which
// cast it to an enum or switch on it.
std::optional<std::size_t> index_in(std::span<const std::string_view> names, std::string_view n) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == n) return i;
  return std::nullopt;
}

// Run before a `StructReader` is built on a value, so that a wrong kind of value is reported with
// the type name given in `what`.
ReadStatus expect_object(const json::Value& v, std::string_view what) {
  if (!v.is_object()) return std::unexpected(record::invalid_type(v, what));
  return {};
}

// Reads a map with one key, such as {"FixedFirst": 200}: the name is at index 1, which becomes
// `Kind::FixedFirst` with the value 200. `out` is assigned only once both parts are read. The
// number is not tested with `size_ok` here.
ReadStatus read_size(const json::Value& v, SplitSize& out, const record::ReadOptions& = {}) {
  auto var = open_data_variant(v, "SplitSize");
  if (!var) return std::unexpected(std::move(var.error()));
  auto kind = index_in(kSizeKinds, var->name);
  if (!kind) return std::unexpected(record::unknown_variant(var->name, kSizeKinds));
  float value = 0.0f;
  if (auto st = record::read(*var->value, value); !st) return st;
  out = SplitSize{static_cast<SplitSize::Kind>(*kind), value};
  return {};
}

// Accepts {"Tab": {...}} for a tab position and {"Split": "Left"} for a zone. `Zone::Center` also
// comes under "Split", since the key tells only which alternative of the variant is held.
ReadStatus read_placement(const json::Value& v, Placement& out, const record::ReadOptions& = {}) {
  auto var = open_data_variant(v, "Placement");
  if (!var) return std::unexpected(std::move(var.error()));
  auto kind = index_in(kPlacementKinds, var->name);
  if (!kind) return std::unexpected(record::unknown_variant(var->name, kPlacementKinds));
  if (*kind == 0) {
    if (auto st = expect_object(*var->value, "struct Tab"); !st) return st;
    TabPlacement tab;
    record::StructReader r(*var->value, "Tab");
    r.opt("before", tab.before);
    if (auto st = r.finish(); !st) return st;
    out = std::move(tab);
    return {};
  }
  Zone z = Zone::Center;
  if (auto st = record::read(*var->value, z); !st) return st;
  out = z;
  return {};
}

ReadStatus read_stack_entry(const json::Value& v, StackEntry& out, const record::ReadOptions& = {}) {
  if (auto st = expect_object(v, "struct StackEntry"); !st) return st;
  record::StructReader r(v, "StackEntry");
  // The results of the single field calls are not looked at; a failure surfaces in `finish`.
  // Fields are filled in place, so after an error `out` may be half written, and the caller passes
  // a fresh entry that it then drops.
  r.req("panel", out.panel).req("open", out.open).opt("height", out.height);
  return r.finish();
}

// Goes through a 64-bit count because `std::size_t` may be narrower on some platforms. The index
// is not compared with the number of panels here.
ReadStatus read_index(const json::Value& v, std::size_t& out, const record::ReadOptions& o = {}) {
  std::uint64_t n = 0;
  if (auto st = record::read_count(v, n, o); !st) return st;
  out = static_cast<std::size_t>(n);
  return {};
}

ReadStatus read_floating_one(const json::Value& v, Floating& out, const record::ReadOptions& = {}) {
  if (auto st = expect_object(v, "struct Floating"); !st) return st;
  record::StructReader r(v, "Floating");
  r.req("panels", out.panels).req_with("active", out.active, read_index).req("rect", out.rect);
  return r.finish();
}

ReadStatus read_floating_list(const json::Value& v, std::vector<Floating>& out,
                          const record::ReadOptions& = {}) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(record::invalid_type(v, "a sequence"));
  std::vector<Floating> list;
  // Caps only the memory reserved up front, not the number of windows read: an array of 10,000
  // elements reserves 4097 places and the vector then grows as needed. The list is built aside, so
  // `out` keeps its old content if one window fails.
  list.reserve(std::min(a->size(), kMaxFloating + 1));
  for (const auto& e : *a) {
    Floating w;
    if (auto st = read_floating_one(e, w); !st) return st;
    list.push_back(std::move(w));
  }
  out = std::move(list);
  return {};
}

// Recursive, one call level per tree level, with the root at depth 1. The depth test comes before
// anything else so that deeply nested input ends in an error instead of exhausting the call stack.
ReadStatus read_node(const json::Value& v, Node& out, std::size_t depth) {
  if (depth > kMaxStoredDepth) return std::unexpected(record::custom("recursion limit exceeded"));
  auto var = open_data_variant(v, "Node");
  if (!var) return std::unexpected(std::move(var.error()));
  auto kind = index_in(kNodeKinds, var->name);
  if (!kind) return std::unexpected(record::unknown_variant(var->name, kNodeKinds));
  const json::Value& body = *var->value;
  // Picks the expected type's name for the error message from the same index that selects the
  // branch below.
  if (auto st = expect_object(body, *kind == 0 ? "struct Split" : *kind == 1 ? "struct Tabs"
                                                                              : "struct Stack");
      !st)
    return st;
  if (*kind == 0) {
    Split s;
    // The children are read into local nodes and moved to the heap only after `finish` has passed.
    // Both are required, so a split that was read never has a null child.
    Node first, second;
    auto read_child = [depth](const json::Value& cv, Node& n) { return read_node(cv, n, depth + 1); };
    record::StructReader r(body, "Split");
    r.req("axis", s.axis).req_with("size", s.size, read_size);
    r.req_with("first", first, read_child).req_with("second", second, read_child);
    if (auto st = r.finish(); !st) return st;
    s.first = std::make_unique<Node>(std::move(first));
    s.second = std::make_unique<Node>(std::move(second));
    out = Node(std::move(s));
    return {};
  }
  if (*kind == 1) {
    Tabs t;
    record::StructReader r(body, "Tabs");
    r.req("panels", t.panels).req_with("active", t.active, read_index);
    if (auto st = r.finish(); !st) return st;
    out = Node(std::move(t));
    return {};
  }
  Stack st;
  const json::Value* entries = nullptr;
  record::StructReader r(body, "Stack");
  // Only the raw value is fetched here, and it must not be dereferenced until `finish` has passed:
  // if the key is missing, there is no array to look at and `finish` returns the error.
  entries = r.raw("entries", true);
  if (auto s = r.finish(); !s) return s;
  const json::Array* a = entries->if_array();
  if (!a) return std::unexpected(record::invalid_type(*entries, "a sequence"));
  for (const auto& e : *a) {
    StackEntry se;
    if (auto s = read_stack_entry(e, se); !s) return s;
    st.entries.push_back(std::move(se));
  }
  out = Node(std::move(st));
  return {};
}

ReadStatus read_node_top(const json::Value& v, Node& out, const record::ReadOptions& = {}) {
  return read_node(v, out, 1);
}

ReadStatus read_optional_node(const json::Value& v, std::optional<Node>& out,
                          const record::ReadOptions& = {}) {
  // Null means that nothing is docked. It has to be caught here, because `read_node` expects a map
  // naming the node's kind.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Node n;
  if (auto st = read_node(v, n, 1); !st) return st;
  out = std::move(n);
  return {};
}

ReadStatus read_location(const json::Value& v, Location& out, const record::ReadOptions& = {}) {
  if (auto st = expect_object(v, "struct Location"); !st) return st;
  record::StructReader r(v, "Location");
  r.opt("floating", out.floating).opt("anchor", out.anchor);
  r.req_with("placement", out.placement, read_placement);
  // The size needs its own null case, since `read_size` handles just the map form. Null leaves the
  // location without a remembered size, matching what the writer emits for an empty one.
  r.opt_with("size", out.size, [](const json::Value& sv, std::optional<SplitSize>& o) -> ReadStatus {
    if (sv.is_null()) {
      o.reset();
      return {};
    }
    SplitSize s;
    if (auto st = read_size(sv, s); !st) return st;
    o = s;
    return {};
  });
  r.opt("stack", out.stack).opt("sibling", out.sibling);
  return r.finish();
}

}  // namespace

// ---- Writing ------------------------------------------------------------------------------

void write(Sink& s, const SplitSize& size) {
  s.begin_object();
  // Uses the kind as the table index, giving for instance {"Ratio": 0.5} for a default size.
  s.key(kSizeKinds[static_cast<std::size_t>(size.kind)]);
  s.f32(size.value);
  s.end_object();
}

// Walks with an explicit stack, so a tree of any depth can be written without deep recursion. For
// a split of A and B, stage 0 writes the axis and the key "first", then pushes the split at stage
// 1 and A above it. A is popped and written whole before stage 1 writes "second" and pushes stage
// 2 and B; stage 2 adds the size and closes. The tasks hold plain pointers, so the tree must not
// change meanwhile.
void write(Sink& s, const Node& root) {
  // Tasks: write a node; after a split's first child, its second; after that, its size.
  struct Task {
    const Node* node;
    int stage;  // 0: the node itself, 1: after `first`, 2: after `second`
  };
  std::vector<Task> tasks{{&root, 0}};
  while (!tasks.empty()) {
    Task t = tasks.back();
    tasks.pop_back();
    // Stages 1 and 2 are pushed only for splits, so `sp` is not null in the two branches that
    // follow.
    const Split* sp = t.node->split();
    if (t.stage == 1) {
      s.key("second");
      // The continuation goes in before the child: the last task pushed runs first, so the child's
      // output lands between this key and the next one.
      tasks.push_back({t.node, 2});
      if (sp->second) {
        tasks.push_back({sp->second.get(), 0});
      } else {
        // A key must be followed by a value, so an absent child is written as null to keep the
        // output well formed.
        s.null();
      }
      continue;
    }
    if (t.stage == 2) {
      s.key("size");
      write(s, sp->size);
      // Two objects are open at this point: the split's fields and, around them, the one whose
      // single key names the node's kind.
      s.end_object();
      s.end_object();
      continue;
    }
    s.begin_object();
    if (sp) {
      s.key("Split");
      s.begin_object();
      s.key("axis");
      record::write(s, sp->axis);
      s.key("first");
      tasks.push_back({t.node, 1});
      if (sp->first) {
        tasks.push_back({sp->first.get(), 0});
      } else {
        s.null();
      }
      continue;
    }
    if (const Tabs* tb = t.node->tabs()) {
      s.key("Tabs");
      s.begin_object();
      s.key("active");
      s.u64(tb->active);
      s.key("panels");
      write_ids(s, tb->panels);
      s.end_object();
    } else {
      s.key("Stack");
      s.begin_object();
      s.key("entries");
      s.begin_array();
      for (const auto& e : t.node->stack()->entries) write_stack_entry(s, e);
      s.end_array();
      s.end_object();
    }
    s.end_object();
  }
}

void write(Sink& s, const Layout& layout) {
  s.begin_object();
  s.key("floating");
  s.begin_array();
  for (const auto& w : layout.floating) write_floating(s, w);
  s.end_array();
  s.key("root");
  if (layout.root)
    write(s, *layout.root);
  else
    s.null();
  s.end_object();
}

// An absent layout becomes null, which `optional_layout_from_json` turns back into an empty
// optional.
void write(Sink& s, const std::optional<Layout>& layout) {
  if (layout)
    write(s, *layout);
  else
    s.null();
}

void write(Sink& s, const Placement& placement) {
  s.begin_object();
  if (const auto* tab = std::get_if<TabPlacement>(&placement)) {
    s.key("Tab");
    s.begin_object();
    record::field(s, "before", tab->before);
    s.end_object();
  } else {
    s.key("Split");
    record::write(s, std::get<Zone>(placement));
  }
  s.end_object();
}

void write(Sink& s, const Location& l) {
  s.begin_object();
  record::field(s, "anchor", l.anchor);
  record::field(s, "floating", l.floating);
  s.key("placement");
  write(s, l.placement);
  record::field(s, "sibling", l.sibling);
  s.key("size");
  if (l.size)
    write(s, *l.size);
  else
    s.null();
  record::field(s, "stack", l.stack);
  s.end_object();
}

// The map iterates in the byte order of the identifiers, so the output does not depend on the
// order in which the locations were remembered.
void write(Sink& s, const Locations& locations) {
  s.begin_object();
  for (const auto& [id, loc] : locations) {
    s.key(id);
    write(s, loc);
  }
  s.end_object();
}

void write(Sink& s, const Action& action) {
  s.begin_object();
  s.key(kActionKinds[action.index()]);
  s.begin_object();
  std::visit(
      [&s](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // Actions with the same fields share a branch. The last branch writes `panel` alone and
        // serves `Close` and `Activate`; a new action type with further fields needs a branch of
        // its own, or they would be silently left out.
        if constexpr (std::is_same_v<A, act::Move> || std::is_same_v<A, act::OpenAt>) {
          record::field(s, "anchor", a.anchor);
          record::field(s, "panel", a.panel);
          s.key("placement");
          write(s, a.placement);
        } else if constexpr (std::is_same_v<A, act::Float> || std::is_same_v<A, act::MoveFloating>) {
          record::field(s, "panel", a.panel);
          s.key("rect");
          write_rect(s, a.rect);
        } else if constexpr (std::is_same_v<A, act::Open>) {
          record::field(s, "anchor", a.anchor);
          record::field(s, "panel", a.panel);
        } else if constexpr (std::is_same_v<A, act::ResizeSplit>) {
          s.key("path");
          s.begin_array();
          // One boolean per level from the root: [true, false] leads to the root's second child
          // and from there to its first.
          for (bool b : a.path) s.boolean(b);
          s.end_array();
          s.key("size");
          write(s, a.size);
        } else if constexpr (std::is_same_v<A, act::SetStackOpen>) {
          record::field(s, "open", a.open);
          record::field(s, "panel", a.panel);
        } else if constexpr (std::is_same_v<A, act::ResizeStack>) {
          record::field(s, "height", a.height);
          record::field(s, "panel", a.panel);
        } else {
          record::field(s, "panel", a.panel);
        }
      },
      action);
  s.end_object();
  s.end_object();
}

template <class T>
json::Value to_json(const T& v) {
  ValueSink s;
  write(s, v);
  return s.take();
}
template <class T>
std::string to_text(const T& v) {
  TextSink s;
  write(s, v);
  return s.take();
}

// The two templates are defined in this source file only, so other files can link just against the
// types instantiated here. A new type needs a line for each form it is used in; `SplitSize`, for
// example, has `to_json` but no `to_text`.
template json::Value to_json(const Layout&);
template json::Value to_json(const std::optional<Layout>&);
template json::Value to_json(const Node&);
template json::Value to_json(const SplitSize&);
template json::Value to_json(const Placement&);
template json::Value to_json(const Location&);
template json::Value to_json(const Locations&);
template json::Value to_json(const Action&);
template std::string to_text(const Layout&);
template std::string to_text(const std::optional<Layout>&);
template std::string to_text(const Node&);
template std::string to_text(const Placement&);
template std::string to_text(const Location&);
template std::string to_text(const Locations&);
template std::string to_text(const Action&);

// ---- Reading ------------------------------------------------------------------------------

Result<Layout> layout_from_json(const json::Value& v) {
  if (auto st = expect_object(v, "struct Layout"); !st) return std::unexpected(st.error());
  Layout l;
  record::StructReader r(v, "Layout");
  // `root` may be left out or null, but `floating` must be present even when empty: {"floating":
  // []} reads as an empty layout.
  r.opt_with("root", l.root, read_optional_node).req_with("floating", l.floating, read_floating_list);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return l;
}

Result<std::optional<Layout>> optional_layout_from_json(const json::Value& v) {
  // Null is a success that holds no layout, distinct from an error; callers have to test the
  // result first and the optional second.
  if (v.is_null()) return std::optional<Layout>{};
  auto l = layout_from_json(v);
  if (!l) return std::unexpected(std::move(l.error()));
  return std::optional<Layout>(std::move(*l));
}

Result<Node> node_from_json(const json::Value& v) {
  // Starts at depth 1, as for a layout's root, so a tree is accepted to the same depth whether it
  // is stored alone or within a layout.
  Node n;
  if (auto st = read_node_top(v, n); !st) return std::unexpected(std::move(st.error()));
  return n;
}

Result<SplitSize> split_size_from_json(const json::Value& v) {
  SplitSize s;
  if (auto st = read_size(v, s); !st) return std::unexpected(std::move(st.error()));
  return s;
}

Result<Placement> placement_from_json(const json::Value& v) {
  Placement p;
  if (auto st = read_placement(v, p); !st) return std::unexpected(std::move(st.error()));
  return p;
}

Result<Location> location_from_json(const json::Value& v) {
  Location l;
  if (auto st = read_location(v, l); !st) return std::unexpected(std::move(st.error()));
  return l;
}

Result<Locations> locations_from_json(const json::Value& v) {
  const json::Object* o = v.if_object();
  if (!o) return std::unexpected(record::invalid_type(v, "a map"));
  Locations out;
  // One unreadable location fails the whole map, and the entries gathered so far are dropped with
  // it.
  for (const auto& [id, lv] : *o) {
    Location l;
    if (auto st = read_location(lv, l); !st) return std::unexpected(std::move(st.error()));
    out.emplace(id, std::move(l));
  }
  return out;
}

Result<std::vector<Floating>> floating_from_json(const json::Value& v) {
  std::vector<Floating> out;
  if (auto st = read_floating_list(v, out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

Result<Action> action_from_json(const json::Value& v) {
  auto var = open_data_variant(v, "Action");
  if (!var) return std::unexpected(std::move(var.error()));
  auto kind = index_in(kActionKinds, var->name);
  if (!kind) return std::unexpected(record::unknown_variant(var->name, kActionKinds));
  const json::Value& body = *var->value;
  if (auto st = expect_object(body, "struct variant"); !st) return std::unexpected(st.error());
  record::StructReader r(body, var->name);
  Action out;
  // The numbers are positions in `kActionKinds`. `index_in` returns at most 9, so `default` stands
  // for "ResizeStack" alone; a kind added to the table needs its own case, or its body would be
  // read as a `ResizeStack`.
  switch (*kind) {
    case 0: {
      act::Move a;
      r.req("panel", a.panel).req("anchor", a.anchor).req_with("placement", a.placement, read_placement);
      out = std::move(a);
      break;
    }
    case 1: {
      act::Float a;
      r.req("panel", a.panel).req("rect", a.rect);
      out = std::move(a);
      break;
    }
    case 2: {
      act::Close a;
      r.req("panel", a.panel);
      out = std::move(a);
      break;
    }
    case 3: {
      act::Activate a;
      r.req("panel", a.panel);
      out = std::move(a);
      break;
    }
    case 4: {
      act::Open a;
      // Unlike in `Move` and `OpenAt`, the anchor may be left out here, since `act::Open` can do
      // without one.
      r.req("panel", a.panel).opt("anchor", a.anchor);
      out = std::move(a);
      break;
    }
    case 5: {
      act::OpenAt a;
      r.req("panel", a.panel).req("anchor", a.anchor).req_with("placement", a.placement, read_placement);
      out = std::move(a);
      break;
    }
    case 6: {
      act::MoveFloating a;
      r.req("panel", a.panel).req("rect", a.rect);
      out = std::move(a);
      break;
    }
    case 7: {
      act::ResizeSplit a;
      r.req("path", a.path).req_with("size", a.size, read_size);
      out = std::move(a);
      break;
    }
    case 8: {
      act::SetStackOpen a;
      r.req("panel", a.panel).req("open", a.open);
      out = std::move(a);
      break;
    }
    default: {
      act::ResizeStack a;
      r.req("panel", a.panel).opt("height", a.height);
      out = std::move(a);
      break;
    }
  }
  // One check serves all the cases. By now `out` already holds the action, possibly with fields
  // that failed to read, so it must not be returned before this test.
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace brevanto::ui::docking
