/*
 * Turns sparse records of what the user changed into complete answers about a column of panel
 * groups, and reads and writes those records as JSON. Queries such as complete_order, ordered_tabs
 * and heights_for merge the stored lists with constant tables on each call, so a fresh DockLayout
 * works without setup. Heights travel in a loop: heights_for computes what to draw, and resize
 * takes those drawn pairs back with a drag distance and updates the stored heights that the next
 * heights_for reads. Deserializing checks types and group keys but leaves duplicates and gaps to
 * the queries.
 */
#include "interface/core/state/dock_layout.hpp"

#include <algorithm>
#include <cmath>

#include "base/record.hpp"

namespace brevanto::interface::dock {

namespace {

// The height is used when nothing is stored; soft and hard are the two floors that heights_for
// shrinks toward, soft first, hard when space is still short.
struct GroupInfo {
  std::string_view key;
  float height, soft, hard;
};
// Indexed by the numeric value of Group, so the rows must stay in the enum's order. The array's
// size comes from kGroupCount, and a forgotten row would be filled with zeros instead of failing
// to compile.
constexpr std::array<GroupInfo, kGroupCount> kInfo{{
    {"color", 190.0f, 130.0f, 80.0f},
    {"properties", 250.0f, 160.0f, 80.0f},
    {"character", 270.0f, 160.0f, 80.0f},
    {"navigator", 210.0f, 140.0f, 80.0f},
    {"history", 200.0f, 130.0f, 80.0f},
    {"layers", 320.0f, 200.0f, 140.0f},
}};

// normalize returns the first match, in this order. Titles are written out again in default_tabs,
// so a renamed panel has to change in both places.
constexpr std::array<PanelEntry, 17> kRegistry{{
    {"color", "Color", Group::Color},
    {"swatches", "Swatches", Group::Color},
    {"gradients", "Gradients", Group::Color},
    {"patterns", "Patterns", Group::Color},
    {"properties", "Properties", Group::Properties},
    {"adjustments", "Adjustments", Group::Properties},
    {"character", "Character", Group::Character},
    {"paragraph", "Paragraph", Group::Character},
    {"navigator", "Navigator", Group::Navigator},
    {"histogram", "Histogram", Group::Navigator},
    {"info", "Info", Group::Navigator},
    {"history", "History", Group::History},
    {"actions", "Actions", Group::History},
    {"layerComps", "Layer Comps", Group::History},
    {"layers", "Layers", Group::Layers},
    {"channels", "Channels", Group::Layers},
    {"paths", "Paths", Group::Layers},
}};

const GroupInfo& info(Group g) { return kInfo[static_cast<std::size_t>(g)]; }

// Folds A to Z by hand, independent of the locale; bytes outside that range, such as those of
// UTF-8 letters, must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <class T>
bool contains(const std::vector<T>& list, const T& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The keys in the form unknown_variant takes for its message. They are listed by index, so a
// seventh group needs a seventh entry here.
constexpr std::array<std::string_view, kGroupCount> kKeys{kInfo[0].key, kInfo[1].key, kInfo[2].key,
                                                        kInfo[3].key, kInfo[4].key, kInfo[5].key};

// Picks the error for a value that is no group: a string is reported as an unknown key along with
// the valid ones, anything else as a wrong type.
record::Error expected_group_key(const json::Value& v, const record::ReadOptions& o) {
  if (const std::string* s = v.if_string()) return record::unknown_variant(*s, kKeys);
  return record::invalid_type(v, "group key", o);
}

record::Result<Group> read_group(const json::Value& v, const record::ReadOptions& o) {
  if (const std::string* s = v.if_string())
    if (auto g = from_key(*s)) return *g;
  return std::unexpected(expected_group_key(v, o));
}

// Fails on the first bad element and returns no partial list. Repeated groups are kept here;
// complete_order drops them later.
record::Result<std::vector<Group>> read_groups(const json::Value& v, const record::ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::unexpected(record::invalid_type(v, "a sequence", o));
  std::vector<Group> out;
  for (const json::Value& e : *a) {
    auto g = read_group(e, o);
    if (!g) return std::unexpected(g.error());
    out.push_back(*g);
  }
  return out;
}

// An object from group key to values read by `read`.
template <class T, class F>
record::Result<std::map<Group, T>> read_group_map(const json::Value& v, const record::ReadOptions& o,
                                                   F read) {
  const json::Object* obj = v.if_object();
  if (obj == nullptr) return std::unexpected(record::invalid_type(v, "a map", o));
  std::map<Group, T> out;
  for (const auto& [k, value] : *obj) {
    auto g = from_key(k);
    // The key is wrapped as a JSON string so that the error takes the unknown-key branch, as it
    // does for a bad list element.
    if (!g) return std::unexpected(expected_group_key(json::Value(k), o));
    auto item = read(value);
    if (!item) return std::unexpected(item.error());
    out[*g] = std::move(*item);
  }
  return out;
}

// Accepts negative and oversized numbers, because heights_for clamps a finite height when it uses
// it. The NaN made from null counts there as no stored height, so the group gets its default.
record::Result<float> read_height(const json::Value& v, const record::ReadOptions& o) {
  if (v.is_null()) return NAN;  // a non-finite height is written as null
  const json::Number* n = v.if_number();
  if (n == nullptr) return std::unexpected(record::invalid_type(v, "f32", o));
  return static_cast<float>(n->as_f64());
}

record::Result<std::vector<std::string>> read_titles(const json::Value& v, const record::ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::unexpected(record::invalid_type(v, "a sequence", o));
  std::vector<std::string> out;
  for (const json::Value& e : *a) {
    const std::string* s = e.if_string();
    if (s == nullptr) return std::unexpected(record::invalid_type(e, "a string", o));
    out.push_back(*s);
  }
  return out;
}

void write_groups(Sink& s, const std::vector<Group>& list) {
  s.begin_array();
  for (Group g : list) s.string(key(g));
  s.end_array();
}

void write_titles(Sink& s, const std::map<Group, std::vector<std::string>>& map) {
  s.begin_object();
  for (const auto& [g, titles] : map) {
    s.key(key(g));
    s.begin_array();
    for (const std::string& t : titles) s.string(t);
    s.end_array();
  }
  s.end_object();
}

}  // namespace

std::string_view key(Group g) { return info(g).key; }

std::optional<Group> from_key(std::string_view k) {
  for (Group g : kGroups)
    if (info(g).key == k) return g;
  return std::nullopt;
}

// The titles double as the identity of tabs in hidden_tabs and tab_order, so renaming one makes
// stored entries for the old title stop matching. An index is meaningful only together with the
// same `pro` value: index 0 of the color group is "Color" with it and "Swatches" without.
std::vector<std::string_view> default_tabs(Group g, bool pro) {
  switch (g) {
    case Group::Color:
      if (pro) return {"Color", "Swatches", "Gradients", "Patterns"};
      return {"Swatches", "Color", "Gradients", "Patterns"};
    case Group::Properties: return {"Properties", "Adjustments"};
    case Group::Character: return {"Character", "Paragraph"};
    case Group::Navigator: return {"Navigator", "Histogram", "Info"};
    case Group::History: return {"History", "Actions", "Layer Comps"};
    case Group::Layers: return {"Layers", "Channels", "Paths"};
  }
  return {};
}

float default_height(Group g) { return info(g).height; }
float soft_floor(Group g) { return info(g).soft; }
float hard_minimum(Group g) { return info(g).hard; }

std::span<const PanelEntry> panel_registry() { return kRegistry; }

// The result views the static registry, not the argument, so it may outlive the text passed in.
// For example, " LAYER comps " gives "layerComps", while blank text gives nothing.
std::optional<std::string_view> normalize(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t from = text.find_first_not_of(kSpace);
  if (from == std::string_view::npos) return std::nullopt;
  text = text.substr(from, text.find_last_not_of(kSpace) - from + 1);
  for (const PanelEntry& e : kRegistry)
    if (same_ignoring_case(e.key, text) || same_ignoring_case(e.title, text)) return e.key;
  return std::nullopt;
}

// Keeps the first occurrence of each stored group, then puts each missing one right after its
// default predecessor. A stored order of history alone becomes history, layers, color, properties,
// character, navigator.
std::vector<Group> DockLayout::complete_order() const {
  std::vector<Group> out;
  for (Group g : order)
    if (!contains(out, g)) out.push_back(g);
  for (std::size_t i = 0; i < kGroupCount; ++i) {
    const Group g = kGroups[i];
    if (contains(out, g)) continue;
    // A missing color group has no predecessor and goes to the end. For later groups the search
    // below succeeds, because the loop runs in default order and the predecessor is in the list by
    // then.
    if (i == 0 || out.empty()) {
      out.push_back(g);
    } else {
      const auto prev = std::find(out.begin(), out.end(), kGroups[i - 1]);
      out.insert(prev + 1, g);
    }
  }
  return out;
}

// Without `before` the group goes to the end. Working on the completed order guarantees that both
// groups are found, which the erase depends on, and it leaves a full six-group order stored.
void DockLayout::move_group(Group g, std::optional<Group> before) {
  if (before == g) return;
  std::vector<Group> list = complete_order();
  list.erase(std::find(list.begin(), list.end(), g));
  auto at = before ? std::find(list.begin(), list.end(), *before) : list.end();
  list.insert(at, g);
  order = std::move(list);
}

// Stored titles come first, in stored order; unknown and repeated ones are dropped, and unlisted
// default tabs follow at the end. Each Tab keeps its default index, whatever its position.
std::vector<Tab> DockLayout::ordered_tabs(Group g, bool pro) const {
  const std::vector<std::string_view> defaults = default_tabs(g, pro);
  std::vector<Tab> out;
  auto listed = [&](std::uint32_t i) {
    return std::any_of(out.begin(), out.end(), [&](const Tab& t) { return t.index == i; });
  };
  if (auto it = tab_order.find(g); it != tab_order.end())
    for (const std::string& title : it->second)
      for (std::uint32_t i = 0; i < defaults.size(); ++i)
        if (defaults[i] == title && !listed(i)) out.push_back({i, title});
  for (std::uint32_t i = 0; i < defaults.size(); ++i)
    if (!listed(i)) out.push_back({i, std::string(defaults[i])});
  return out;
}

// Can be empty, when every tab of the group is hidden.
std::vector<Tab> DockLayout::visible_tabs(Group g, bool pro) const {
  std::vector<Tab> out = ordered_tabs(g, pro);
  if (auto it = hidden_tabs.find(g); it != hidden_tabs.end())
    std::erase_if(out, [&](const Tab& t) { return contains(it->second, t.title); });
  return out;
}

// Stores the title, not the index, so the same panel stays hidden when `pro` changes and the color
// tabs swap places.
void DockLayout::hide_tab(Group g, std::uint32_t index, bool pro) {
  const std::vector<std::string_view> defaults = default_tabs(g, pro);
  if (index >= defaults.size()) return;
  std::vector<std::string>& list = hidden_tabs[g];
  const std::string title(defaults[index]);
  if (!contains(list, title)) list.push_back(title);
}

void DockLayout::show_tab(Group g, std::uint32_t index, bool pro) {
  const std::vector<std::string_view> defaults = default_tabs(g, pro);
  auto it = hidden_tabs.find(g);
  if (index >= defaults.size() || it == hidden_tabs.end()) return;
  std::erase(it->second, std::string(defaults[index]));
  // An emptied entry is removed so that the layout again equals one where nothing was hidden, and
  // serialize can leave out "hidden_tabs".
  if (it->second.empty()) hidden_tabs.erase(it);
}

// Both indexes are default indexes, not positions in the strip. An unknown `index` changes
// nothing; a missing or unknown `before` moves the tab to the end.
void DockLayout::move_tab(Group g, std::uint32_t index, std::optional<std::uint32_t> before, bool pro) {
  if (before == index) return;
  std::vector<Tab> tabs = ordered_tabs(g, pro);
  auto from = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.index == index; });
  if (from == tabs.end()) return;
  // Copied before the erase, which invalidates the iterator.
  const Tab moved = *from;
  tabs.erase(from);
  auto at = before ? std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.index == *before; })
                   : tabs.end();
  tabs.insert(at, moved);
  // A move that restores the default order drops the stored entry, so the color group follows
  // `pro` again. For the layers group, moving 2 before 0 gives 2, 0, 1 and is stored as Paths,
  // Layers, Channels; moving 2 back to the end erases it.
  bool in_default = true;
  for (std::size_t i = 0; i < tabs.size(); ++i) in_default = in_default && tabs[i].index == i;
  if (in_default) {
    tab_order.erase(g);
    return;
  }
  std::vector<std::string>& titles = tab_order[g];
  titles.clear();
  for (const Tab& t : tabs) titles.push_back(t.title);
}

// Erasing first keeps a group from being listed twice and clears duplicates read from storage.
void DockLayout::set_collapsed(Group g, bool on) {
  std::erase(collapsed, g);
  if (on) collapsed.push_back(g);
}

bool DockLayout::is_collapsed(Group g) const { return contains(collapsed, g); }

// The last open group absorbs the space the others leave. With six open groups, nothing stored and
// 800 available, the upper five start at 1120; the soft pass brings them to 720, the hard pass
// takes 50 from history and 40 from navigator, and layers gets 800 - 630 - 30 = 140. When even the
// minimums don't fit, the heights add up to more than `available`.
std::vector<std::pair<Group, float>> DockLayout::heights_for(std::span<const Group> shown, float available,
                                                             float collapsed_height) const {
  if (!std::isfinite(available) || available < 0.0f) available = 0.0f;
  const std::size_t n = shown.size();
  std::optional<std::size_t> last;
  for (std::size_t i = n; i-- > 0;)
    if (!is_collapsed(shown[i])) {
      last = i;
      break;
    }
  std::vector<std::pair<Group, float>> h;
  for (std::size_t i = 0; i < n; ++i) {
    const Group g = shown[i];
    float v = default_height(g);
    if (is_collapsed(g)) {
      v = collapsed_height;
    } else if (last == i) {
      // Zero for now, so that sum() counts just the other groups until the final assignment.
      v = 0.0f;
    } else if (auto it = heights.find(g); it != heights.end() && std::isfinite(it->second)) {
      v = std::clamp(it->second, hard_minimum(g), 4000.0f);
    }
    h.emplace_back(g, v);
  }
  // With everything collapsed there is nothing to stretch. This also covers an empty `shown`, for
  // which n - 1 below would wrap around.
  if (!last) return h;
  const Group absorbing = shown[*last];
  const float gaps = 6.0f * static_cast<float>(n - 1);
  const float reserve = absorbing == Group::Layers ? 500.0f : 80.0f;
  const float last_min = hard_minimum(absorbing);
  auto sum = [&] {
    float s = 0.0f;
    for (const auto& [g, v] : h) s += v;
    return s;
  };
  // Shrinks the groups above the absorbing one, nearest first, toward `floor_of`.
  auto shrink = [&](float overflow, bool skip_stored, auto floor_of) {
    for (std::size_t i = *last; i-- > 0 && overflow > 0.0f;) {
      const Group g = h[i].first;
      if (is_collapsed(g) || (skip_stored && heights.contains(g))) continue;
      const float take = std::min(std::max(h[i].second - floor_of(g), 0.0f), overflow);
      h[i].second -= take;
      overflow -= take;
    }
  };
  // The first pass tries to keep `reserve` free for the absorbing group but spares heights the
  // user set. The second guarantees only its hard minimum, and there stored heights give way too.
  shrink(std::max(sum() + gaps + reserve - available, 0.0f), !heights.empty(), soft_floor);
  shrink(std::max(sum() + gaps + last_min - available, 0.0f), false, hard_minimum);
  h[*last].second = std::max(available - sum() - gaps, last_min);
  return h;
}

// A positive distance grows the group above the splitter, a negative one the next open group
// below; the space comes from the groups on the other side, nearest first. With color 190,
// properties 100 and layers 150, dragging the first splitter by 50 takes 20 from properties and 10
// from layers, down to their hard minimums, so color grows by 30 to 220.
void resize(DockLayout& layout, std::span<const std::pair<Group, float>> shown, std::size_t above,
            float distance) {
  if (distance == 0.0f || !std::isfinite(distance)) return;
  const std::size_t n = shown.size();
  auto open = [&](std::size_t i) { return !layout.is_collapsed(shown[i].first); };
  std::optional<std::size_t> absorbing;
  for (std::size_t i = n; i-- > 0;)
    if (open(i)) {
      absorbing = i;
      break;
    }
  if (above >= n || !open(above)) return;
  std::optional<std::size_t> next;
  for (std::size_t i = above + 1; i < n; ++i)
    if (open(i)) {
      next = i;
      break;
    }
  if (!next) return;
  const std::size_t grows = distance > 0.0f ? above : *next;
  std::vector<std::size_t> donors;
  if (distance > 0.0f) {
    for (std::size_t i = above + 1; i < n; ++i)
      if (open(i)) donors.push_back(i);
  } else {
    for (std::size_t i = above + 1; i-- > 0;)
      if (open(i)) donors.push_back(i);
  }
  // Stores the drawn heights of the other open groups before changing any. Otherwise the next
  // heights_for would start them from their defaults and they would jump during the drag. The
  // absorbing group is left out because its height is whatever remains.
  for (std::size_t i = 0; i < n; ++i)
    if (open(i) && i != absorbing && !layout.heights.contains(shown[i].first))
      layout.heights[shown[i].first] = shown[i].second;
  const float total = std::fabs(distance);
  float remaining = total;
  for (std::size_t d : donors) {
    if (remaining <= 0.0f) break;
    const auto& [g, drawn] = shown[d];
    const float take = std::min(std::max(drawn - hard_minimum(g), 0.0f), remaining);
    if (d != absorbing) layout.heights[g] = drawn - take;
    remaining -= take;
  }
  // Grows by what the donors actually gave, not by the full distance, so the total height stays
  // the same.
  if (grows != absorbing) layout.heights[shown[grows].first] = shown[grows].second + (total - remaining);
}

std::map<Group, std::vector<std::string>> lenient_tab_order(const json::Value& v) {
  std::map<Group, std::vector<std::string>> out;
  const json::Object* obj = v.if_object();
  if (obj == nullptr) return out;
  for (const auto& [k, value] : *obj) {
    const auto g = from_key(k);
    const json::Array* a = value.if_array();
    if (!g || a == nullptr) continue;
    // Creates the entry even if no string follows; ordered_tabs treats an empty list like a
    // missing one.
    std::vector<std::string>& titles = out[*g];
    for (const json::Value& e : *a)
      if (const std::string* s = e.if_string(); s != nullptr && titles.size() < 16) titles.push_back(*s);
  }
  return out;
}

// Members are written in the order that the array form of deserialize expects, though
// "hidden_tabs" may be absent here.
void DockLayout::serialize(Sink& s) const {
  s.begin_object();
  s.key("order");
  write_groups(s, order);
  s.key("heights");
  s.begin_object();
  for (const auto& [g, h] : heights) {
    s.key(key(g));
    if (std::isfinite(h))
      s.f32(h);
    else
      s.null();
  }
  s.end_object();
  s.key("collapsed");
  write_groups(s, collapsed);
  if (!hidden_tabs.empty()) {
    s.key("hidden_tabs");
    write_titles(s, hidden_tabs);
  }
  s.key("tabOrder");
  write_titles(s, tab_order);
  s.end_object();
}

// Absent members stay null in `m` and keep their defaults, so a short array is accepted. The first
// four members are strict and one bad value fails the whole layout; the tab order cannot fail.
record::Result<DockLayout> DockLayout::deserialize(const json::Value& v, const record::ReadOptions& o) {
  // The members in the array form's order.
  std::array<const json::Value*, 5> m{};
  if (const json::Array* a = v.if_array()) {
    if (a->size() > m.size()) return std::unexpected(record::invalid_length(a->size(), record::kFewerElements));
    for (std::size_t i = 0; i < a->size(); ++i) m[i] = &(*a)[i];
  } else if (v.is_object()) {
    // Both spellings name one member, so having both is reported as a duplicate instead of
    // silently preferring one.
    if (v.find("tabOrder") != nullptr && v.find("tab_order") != nullptr)
      return std::unexpected(record::duplicate_field("tabOrder"));
    m = {v.find("order"), v.find("heights"), v.find("collapsed"), v.find("hidden_tabs"),
         v.find("tabOrder") != nullptr ? v.find("tabOrder") : v.find("tab_order")};
  } else {
    return std::unexpected(record::invalid_type(v, "struct DockLayout", o));
  }
  DockLayout out;
  if (m[0] != nullptr) {
    auto r = read_groups(*m[0], o);
    if (!r) return std::unexpected(r.error());
    out.order = std::move(*r);
  }
  if (m[1] != nullptr) {
    auto r = read_group_map<float>(*m[1], o, [&](const json::Value& e) { return read_height(e, o); });
    if (!r) return std::unexpected(r.error());
    out.heights = std::move(*r);
  }
  if (m[2] != nullptr) {
    auto r = read_groups(*m[2], o);
    if (!r) return std::unexpected(r.error());
    out.collapsed = std::move(*r);
  }
  if (m[3] != nullptr) {
    auto r = read_group_map<std::vector<std::string>>(*m[3], o,
                                                      [&](const json::Value& e) { return read_titles(e, o); });
    if (!r) return std::unexpected(r.error());
    out.hidden_tabs = std::move(*r);
  }
  if (m[4] != nullptr) out.tab_order = lenient_tab_order(*m[4]);
  return out;
}

}  // namespace brevanto::interface::dock
