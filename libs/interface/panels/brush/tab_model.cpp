// The Brushes tab's vocabulary: view actions, commands, the preset tree and layouts.
#include "interface/panels/brush/tab_model.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace brevanto::interface::brushes_tab {
namespace {

// Merges the call operators of several lambdas into one overload set, so std::visit in
// commands_for picks the lambda by the action's type. No lambda there takes a generic argument, so
// a new Action alternative without its own lambda fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

json::Value names_value(const std::vector<std::string>& names) {
  json::Array a;
  for (const std::string& n : names) a.emplace_back(n);
  return json::Value(std::move(a));
}

constexpr std::size_t kMaxColumns = 256;

// Rounds down to whole columns within 1 to kMaxColumns: 5.9 gives 5, 0.4 gives 1, 1000 gives 256,
// and NaN or infinity gives 1. The checks come before the cast because converting a double that
// does not fit the integer type is undefined.
std::size_t clamp_columns(double c) {
  if (!std::isfinite(c) || c < 1.0) return 1;
  return static_cast<std::size_t>(std::min<double>(std::floor(c), kMaxColumns));
}

}  // namespace

// Actions are handled in order, so two toggles of one key in the same batch cancel out, and the
// last of several StartRename actions wins.
std::vector<Action> view_actions(BrushesPanelState& state, std::vector<Action> actions) {
  std::vector<Action> out;
  for (Action& a : actions) {
    if (auto* t = std::get_if<ToggleFolder>(&a)) {
      const auto it = std::find(state.collapsed.begin(), state.collapsed.end(), t->key);
      // Erasing one match is enough, because a key is appended only when it is not in the list
      // yet.
      if (it != state.collapsed.end()) state.collapsed.erase(it);
      else state.collapsed.push_back(t->key);
    } else if (auto* r = std::get_if<StartRename>(&a)) {
      state.rename = std::move(r->rename);
    } else {
      out.push_back(std::move(a));
    }
  }
  return out;
}

// Each action adds at most one command. A return inside a lambda leaves only that lambda, so a
// skipped action does not stop the ones after it.
std::vector<std::pair<std::string, json::Value>> commands_for(const std::vector<Action>& actions,
                                                             const std::optional<std::string>& current) {
  std::vector<std::pair<std::string, json::Value>> out;
  for (const Action& action : actions)
    std::visit(Overload{
                   [&](const Select& a) { out.emplace_back("tools.setBrush", json::Object{{"preset", a.name}}); },
                   [&](const SelectIfChanged& a) {
                     if (current && *current == a.name) return;
                     out.emplace_back("tools.setBrush", json::Object{{"preset", a.name}});
                   },
                   [&](const ToggleFolder&) {},
                   [&](const StartRename&) {},
                   [&](const Move& a) {
                     json::Object o{{"name", a.name}, {"group", a.group}};
                     // An absent folder leaves the key out, while a present but empty one is sent
                     // as an empty array. The group commands below differ: they leave the key out
                     // for an empty path.
                     if (a.folder) o.emplace("folder", names_value(*a.folder));
                     if (a.index) o.emplace("index", json::Value(static_cast<unsigned long long>(*a.index)));
                     out.emplace_back("brush.presets.move", std::move(o));
                   },
                   [&](const MoveGroup& a) {
                     json::Object o{{"group", a.group}, {"before", a.before ? json::Value(*a.before) : json::Value()}};
                     if (!a.folder.empty()) o.emplace("folder", names_value(a.folder));
                     out.emplace_back("brush.presets.moveGroup", std::move(o));
                   },
                   [&](const Rename& a) {
                     const std::string text(utf8::trim_white_space(a.new_name));
                     // For a folder only the last path segment is being renamed: with the path
                     // Ink, Dry the old name is "Dry", so the text " Dry " trims to the same name
                     // and sends nothing.
                     const std::string& old = a.folder.empty() ? a.name : a.folder.back();
                     if (text.empty() || text == old) return;
                     if (a.is_group) {
                       json::Object o{{"group", a.name}, {"newName", text}};
                       if (!a.folder.empty()) o.emplace("folder", names_value(a.folder));
                       out.emplace_back("brush.presets.renameGroup", std::move(o));
                     } else {
                       out.emplace_back("brush.presets.rename", json::Object{{"name", a.name}, {"newName", text}});
                     }
                   },
                   [&](const Delete& a) { out.emplace_back("brush.presets.delete", json::Object{{"name", a.name}}); },
                   [&](const DeleteGroup& a) {
                     json::Object o{{"group", a.group}};
                     if (!a.folder.empty()) o.emplace("folder", names_value(a.folder));
                     out.emplace_back("brush.presets.deleteGroup", std::move(o));
                   },
               },
               action);
  return out;
}

// Takes the first remaining path segment off each entry, gathers entries by that segment and
// recurses into each folder. It ends because the remaining paths shorten at every level. With A at
// the top, B in Ink, C at the top and D in Ink/Dry, the result is A, Ink, C, where Ink holds B and
// the folder Dry, and its count is 2.
std::vector<Node> level(std::vector<Entry> entries, const std::vector<std::string>& prefix) {
  struct Bucket {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Bucket> buckets;
  // The index points into entries for a preset and into buckets for a folder.
  std::vector<std::pair<bool, std::size_t>> slots;  // (folder, index)
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    if (e.rest.empty()) {
      slots.emplace_back(false, i);
      continue;
    }
    // Copied out first, because the erase below shifts the remaining segments over it.
    std::string first = e.rest.front();
    e.rest.erase(e.rest.begin());
    const auto b = std::find_if(buckets.begin(), buckets.end(), [&](const Bucket& x) { return x.name == first; });
    if (b != buckets.end()) {
      // The entry is moved from here on. That does no harm, since the second loop reads entries
      // only through preset slots, and those were never moved.
      b->entries.push_back(std::move(e));
    } else {
      buckets.push_back({std::move(first), {std::move(e)}});
      slots.emplace_back(true, buckets.size() - 1);
    }
  }
  std::vector<Node> out;
  for (const auto& [folder, i] : slots) {
    Node n;
    if (!folder) {
      n.preset = entries[i].preset;
    } else {
      Bucket& b = buckets[i];
      n.path = prefix;
      n.path.push_back(b.name);
      // The count must be taken before the next line moves the entries away. It includes presets
      // in deeper folders.
      n.count = b.entries.size();
      n.children = level(std::move(b.entries), n.path);
    }
    out.push_back(std::move(n));
  }
  return out;
}

std::string folder_view_key(std::string_view label, const std::vector<std::string>& path) {
  std::string key(label);
  for (const std::string& p : path) key += "/" + p;
  return key;
}

// Works on the order within the target's group. In A, B, C, D, dropping A after C gives insertion
// point 3, and A sits before it, so the index is 2 and the order becomes B, C, A, D. Dropping D
// before B gives 1 with no correction.
std::optional<Destination> drop_target(const std::vector<brush::BrushPreset>& presets, std::string_view dragged,
                                       std::string_view target, bool after) {
  const auto t = std::find_if(presets.begin(), presets.end(), [&](const brush::BrushPreset& p) { return p.name == target; });
  if (t == presets.end()) return std::nullopt;
  std::vector<std::string_view> names;
  for (const brush::BrushPreset& p : presets)
    if (p.group == t->group) names.push_back(p.name);
  const std::size_t i = static_cast<std::size_t>(std::find(names.begin(), names.end(), target) - names.begin());
  const std::size_t base = i + (after ? 1 : 0);
  const auto d = std::find(names.begin(), names.end(), dragged);
  // A preset dragged in from another group is not in names, so the insertion point stands. The
  // subtraction cannot wrap, as a position below base means base is at least 1.
  const std::size_t index = d != names.end() && static_cast<std::size_t>(d - names.begin()) < base ? base - 1 : base;
  return Destination{t->group, t->folder, index};
}

GridLayout grid_layout(float available, float indent, float margin, float cell) {
  float w = available - (margin + indent);
  if (!std::isfinite(w) || w < 0.0f) w = 0.0f;
  GridLayout g;
  g.width = cell;
  // n columns need n * cell + (n - 1) * 3, so n is at most (w + 3) / (cell + 3). With 300
  // available, no indent, margin 20 and cell 52, w is 280, which gives 5 columns using 272; half
  // of the spare 8 moves the start to 24.
  g.columns = (std::isfinite(cell) && cell > 0.0f) ? clamp_columns((double(w) + 3.0) / (double(cell) + 3.0)) : 1;
  const double used = double(cell) * double(g.columns) + double(g.columns - 1) * 3.0;
  // A single tile wider than the space would make this negative, so it stops at 0 and the row
  // starts at the margin.
  const double spare = std::isfinite(used) ? std::max((double(w) - used) / 2.0, 0.0) : 0.0;
  g.start = margin + indent + static_cast<float>(std::floor(spare));
  return g;
}

GridLayout picker_layout(float available, float indent, float scale, bool show_name, bool show_stroke, bool show_tip) {
  const float s = std::isfinite(scale) ? std::max(scale, 0.15f) : 1.0f;
  float w_all = available - indent;
  // Written as a negated comparison so that NaN becomes 0 too.
  if (!(w_all >= 0.0f)) w_all = 0.0f;
  GridLayout g;
  g.start = indent;
  if (show_tip && !show_stroke) {
    const float w = (show_name ? 150.0f : 60.0f) * s;
    g.width = w;
    g.columns = (std::isfinite(w) && w > 0.0f) ? clamp_columns((double(w_all) + 1.0) / (double(w) + 1.0)) : 1;
    // Only tip-only rows are centred; cards with names start at the indent. At scale 1 and a width
    // of 300, four cards of 60 with gaps of 1 use 243, so the start moves by 28.
    if (!show_name) {
      const double used = double(g.columns) * w + double(g.columns - 1);
      g.start = indent + static_cast<float>(std::floor(std::max((double(w_all) - used) / 2.0, 0.0)));
    }
    return g;
  }
  const float W = std::isfinite(available) ? w_all : 300.0f;
  g.columns = clamp_columns(std::floor(double(W) / (300.0 * s)));
  // Two or more columns share the width evenly after their gaps of 1: 650 at scale 1 gives 2
  // columns of 324.5. A lone column shrinks with a narrow panel but does not grow past 300 * s.
  float w = g.columns >= 2 ? (W - float(g.columns - 1)) / float(g.columns) : std::min(W, 300.0f * s);
  if (!std::isfinite(w)) w = 300.0f;
  g.width = std::max(w, 1.0f);
  return g;
}

std::string group_label(const brush::BrushPreset& p) { return p.group.empty() ? std::string("My Brushes") : p.group; }

// Reverses group_label: "My Brushes" becomes the empty group name, unless some preset really has a
// group of that name, in which case the label is taken literally.
std::string group_name(std::string_view label, const std::vector<brush::BrushPreset>& presets) {
  if (label == "My Brushes" &&
      std::none_of(presets.begin(), presets.end(), [](const brush::BrushPreset& p) { return p.group == "My Brushes"; }))
    return {};
  return std::string(label);
}

}  // namespace brevanto::interface::brushes_tab
