// The docking layout: a window's panel arrangement as one plain value, a tree of splits
// whose leaves are tab groups and stacks, beside a list of floating panel windows. Panels
// are known only by their identifier (compared byte for byte); the layout never sees a
// panel's content.
//
// Every change is an `Action`; a failure is a `DockError` and leaves the layout exactly as
// it was. An action is refused before anything changes; one on a layout too near the
// limits to take its growth is applied to a full copy, which replaces the layout only
// after it passes `validate`.
// Limits, enforced on every change and on every layout read from a stored form: at most
// 4096 panels in all, 4096 floating windows and 4096 panels per group, 8192 tree nodes and
// 64 tree levels; split sizes finite and not negative (a ratio at most 1, fixed sizes and
// heights at most 1,000,000); floating rectangles finite with a positive width and height.
//
// Copying, destroying and comparing a tree, and every walk over a layout that may not be
// valid, use explicit stacks: a tree of any depth never overflows the call stack. The
// walks that change a tree run only on layouts that passed `validate` (64 levels at most).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto::ui::docking {

using PanelId = std::string;

inline constexpr std::size_t kMaxPanels = 4096;
inline constexpr std::size_t kMaxFloating = 4096;
inline constexpr std::size_t kMaxGroupPanels = 4096;
inline constexpr std::size_t kMaxNodes = 8192;
inline constexpr std::size_t kMaxLevels = 64;
inline constexpr double kMaxExtent = 1'000'000.0;

enum class DockError : std::uint8_t {
  LimitExceeded,
  DuplicatePanel,
  MissingPanel,
  MissingDestination,
  ActiveOutOfBounds,
  InvalidGeometry,
  UnsupportedPlacement,
  NotPermitted,
};
// The fixed English text of a failure, without a final full stop.
std::string_view message(DockError e);

using Status = std::expected<void, DockError>;

enum class SplitAxis : std::uint8_t { Horizontal, Vertical };
enum class Zone : std::uint8_t { Center, Left, Right, Top, Bottom };

struct SplitSize {
  enum class Kind : std::uint8_t { Ratio, FixedFirst, FixedSecond };
  Kind kind = Kind::Ratio;
  float value = 0.5f;
  bool operator==(const SplitSize&) const = default;
  static SplitSize ratio(float v) { return {Kind::Ratio, v}; }
  static SplitSize fixed_first(float v) { return {Kind::FixedFirst, v}; }
  static SplitSize fixed_second(float v) { return {Kind::FixedSecond, v}; }
};

// x and y of the top-left corner, then width and height, in screen points.
using FloatRect = std::array<float, 4>;

struct StackEntry {
  PanelId panel;
  bool open = true;
  std::optional<float> height;
  bool operator==(const StackEntry&) const = default;
};

struct Node;

struct Split {
  SplitAxis axis = SplitAxis::Horizontal;
  SplitSize size;
  std::unique_ptr<Node> first;  // never null in a tree built here
  std::unique_ptr<Node> second;
};

struct Tabs {
  std::vector<PanelId> panels;
  std::size_t active = 0;
  bool operator==(const Tabs&) const = default;
};

struct Stack {
  std::vector<StackEntry> entries;
  bool operator==(const Stack&) const = default;
};

// A node of the docked tree. Copying, destroying and comparing walk the subtree with an
// explicit stack.
struct Node {
  std::variant<Split, Tabs, Stack> v;

  Node() : v(Tabs{}) {}
  Node(Split s) : v(std::move(s)) {}
  Node(Tabs t) : v(std::move(t)) {}
  Node(Stack s) : v(std::move(s)) {}
  Node(const Node& o);
  Node(Node&& o) noexcept = default;
  Node& operator=(const Node& o);
  Node& operator=(Node&& o) noexcept;
  ~Node();
  bool operator==(const Node& o) const;

  Split* split() { return std::get_if<Split>(&v); }
  const Split* split() const { return std::get_if<Split>(&v); }
  Tabs* tabs() { return std::get_if<Tabs>(&v); }
  const Tabs* tabs() const { return std::get_if<Tabs>(&v); }
  Stack* stack() { return std::get_if<Stack>(&v); }
  const Stack* stack() const { return std::get_if<Stack>(&v); }
};

// A split of two subtrees, taking both.
Node make_split(SplitAxis axis, SplitSize size, Node first, Node second);

struct Floating {
  std::vector<PanelId> panels;
  std::size_t active = 0;
  FloatRect rect{};
  bool operator==(const Floating&) const = default;
};

struct TabPlacement {
  std::optional<PanelId> before;
  bool operator==(const TabPlacement&) const = default;
};
// Where a panel goes relative to an anchor panel: as a tab (in front of `before`, or at
// the end), or, for a `Zone` other than Center, in a new group beside the anchor's group
// (Center joins the anchor's group directly after the anchor).
using Placement = std::variant<TabPlacement, Zone>;

// What is remembered about where a panel was, to put it back after it was closed.
struct Location {
  std::optional<FloatRect> floating;
  std::optional<PanelId> anchor;
  Placement placement = TabPlacement{};
  std::optional<SplitSize> size;
  std::optional<std::pair<bool, std::optional<float>>> stack;
  std::vector<PanelId> sibling;
  bool operator==(const Location&) const = default;
};

using Locations = std::map<PanelId, Location, std::less<>>;

// ---- Actions --------------------------------------------------------------------------

namespace act {
struct Move {
  PanelId panel, anchor;
  Placement placement;
  bool operator==(const Move&) const = default;
};
struct Float {
  PanelId panel;
  FloatRect rect{};
  bool operator==(const Float&) const = default;
};
struct Close {
  PanelId panel;
  bool operator==(const Close&) const = default;
};
struct Activate {
  PanelId panel;
  bool operator==(const Activate&) const = default;
};
struct Open {
  PanelId panel;
  std::optional<PanelId> anchor;
  bool operator==(const Open&) const = default;
};
struct OpenAt {
  PanelId panel, anchor;
  Placement placement;
  bool operator==(const OpenAt&) const = default;
};
struct MoveFloating {
  PanelId panel;
  FloatRect rect{};
  bool operator==(const MoveFloating&) const = default;
};
struct ResizeSplit {
  std::vector<bool> path;  // false: `first`, true: `second`, from the root
  SplitSize size;
  bool operator==(const ResizeSplit&) const = default;
};
struct SetStackOpen {
  PanelId panel;
  bool open = true;
  bool operator==(const SetStackOpen&) const = default;
};
struct ResizeStack {
  PanelId panel;
  std::optional<float> height;
  bool operator==(const ResizeStack&) const = default;
};
}  // namespace act

using Action = std::variant<act::Move, act::Float, act::Close, act::Activate, act::Open,
                            act::OpenAt, act::MoveFloating, act::ResizeSplit,
                            act::SetStackOpen, act::ResizeStack>;

struct Permissions {
  bool movable = true;
  bool floatable = true;
  bool closable = true;
  bool accepts_tabs = true;
  bool operator==(const Permissions&) const = default;
  static Permissions all() { return {}; }
  static Permissions none() { return {false, false, false, false}; }
};
using PermissionsFn = std::function<Permissions(std::string_view)>;

// ---- The layout -------------------------------------------------------------------------

struct Layout {
  std::optional<Node> root;
  std::vector<Floating> floating;
  bool operator==(const Layout&) const = default;

  // The identifiers in layout order: the tree depth first (`first` before `second`, a
  // group's panels in tab order, a stack top to bottom), then the floating windows. At most
  // 4096, walking at most 8192 nodes and 4096 windows; works on any layout, listing a
  // duplicate as often as it occurs.
  std::vector<const PanelId*> panels() const;
  bool contains(std::string_view panel) const;
  // Whether one tab group, stack or floating window holds both.
  bool same_group(std::string_view a, std::string_view b) const;
  // Where the panel is, as it would be remembered; the validation error of an invalid
  // layout, or MissingPanel.
  std::expected<Location, DockError> location(std::string_view panel) const;

  Status validate() const;
  // `validate`, also telling whether the layout has room for any one action's growth (one
  // more panel, floating window, group member, two nodes and one level) within the limits.
  Status validate(bool& room) const;
  Status apply(Action action);
  Status apply_with_permissions(Action action, const PermissionsFn& permissions);
  // Puts a closed panel back where `location` says; changes the layout only on success.
  Status restore(PanelId panel, const Location& location);

  // Building blocks, used on a layout that passed `validate`. `apply_inner` refuses an
  // action before it changes anything, but does not check the limits of the result.
  Status apply_inner(Action action);
  std::optional<StackEntry> take(std::string_view panel);
  Status insert(StackEntry entry, std::string_view anchor, const Placement& placement);
};

// ---- Functions on subtrees ------------------------------------------------------------

// The first identifier in tree order (of a tab group its first tab), or nullptr.
const PanelId* first_panel(const Node& node);
// Every identifier of the subtree, in tree order.
std::vector<const PanelId*> node_members(const Node& node);
std::optional<Location> node_location(const Node& node, std::string_view panel);
std::optional<Location> group_location(const std::vector<PanelId>& panels,
                                       std::string_view panel);
// The panel's entry in the first stack in tree order that holds it.
StackEntry* stack_entry_mut(Node& node, std::string_view panel);

// The rules of validation on single values, shared by actions and restoring.
bool size_ok(const SplitSize& s);
bool height_ok(float h);
bool floating_rect_ok(const FloatRect& r);

}  // namespace brevanto::ui::docking
