// The preset library: the group actions against a list model written here, the stop order
// and sampling, the stored gradient form and the stored collections read over damaged
// input, the built-in gradients, and the gradient preset commands through dispatch with
// the Gradient tool and gradient fill layers that take their presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/json_mutator.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/migrate_cmds.hpp"
#include "engine/commands/preset_cmds/exchange_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/swatches.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto {
namespace preset_library_test {

using edit_checks::parsed;
using edit_checks::run;
using presets::Group;
using presets::Groups;
namespace grad = presets::gradients;

// Flattens a command's outcome into one string, the compact JSON answer on success and the error
// text on failure, so a table row can state either outcome as a single expected text. The answers
// print their keys in alphabetical order, so the expected texts have to list them that way too.
std::string text_of(const std::expected<json::Value, std::string>& r) {
  return r ? json::write_compact(*r) : r.error();
}

// ---- Group actions --------------------------------------------------------------------------

std::string edit(Groups<std::string>& g, std::string_view action, std::string_view params) {
  // A key of the wrong type must not fail here. A row such as `"to":5` expects its type error from
  // edit_groups, together with the other refusals, so read_params has to succeed for every
  // parameter text the two tests below pass in.
  auto p = commands::read_params<presets::EditParams>(parsed(params), "t.edit");
  EXPECT_TRUE(p.has_value());
  // edit_groups changes g in place and returns the answer, so callers compare the list before and
  // after the call. The id `t.edit` is what a refusal quotes in front of its reason, as in
  // "invalid parameters for `t.edit`: missing `to`".
  auto r = presets::edit_groups(g, "t.edit", action, *p);
  return r ? json::write_compact(*r) : r.error().message();
}

// Prints the list in order as name[item,item], with nothing between groups. A group without items
// still shows, so a list holding an empty A and a B with z prints "A[]B[z]", while a list without
// groups prints as the empty string.
std::string shown(const Groups<std::string>& groups) {
  std::string out;
  for (const auto& g : groups) {
    out += g.name + "[";
    for (std::size_t i = 0; i < g.items.size(); ++i) out += (i ? "," : "") + g.items[i];
    out += "]";
  }
  return out;
}

// Each row builds its own small list from text, runs one action on it and checks the answer
// together with the list left behind. A refused action has to leave the list exactly as it was,
// which the rows state with an empty last column.
TEST(PresetGroups, EdgeCases) {
  const std::string e = "invalid parameters for `t.edit`: ";
  struct Row {
    const char* start;  // "A:x,y;B:z"
    const char* action;
    const char* params;
    const char* result;
    const char* after;  // "" when unchanged
  };
  // An `index` counts only when it is written as a whole number from 0: with B holding z, 0 gives
  // [x,z], 99 is clamped and gives [z,x], and 1.5, -1 and even 0.0 are treated as absent, which
  // appends. Within one group the preset is taken out first, so moving x of [x,y,z] to index 1
  // inserts into [y,z] and gives [y,x,z]. A single preset name is trimmed before the search, so
  // deleting " x" from [" x","x"] removes "x". With two groups of one name the first is taken.
  const Row rows[] = {
      {"A:x,y;B:z", "move", R"({"preset":"x","to":"B","index":0})", R"({"group":"B"})", "A[y]B[x,z]"},
      {"A:x,y;B:z", "move", R"({"preset":"x","to":"B","index":99})", R"({"group":"B"})", "A[y]B[z,x]"},
      {"A:x,y;B:z", "move", R"({"preset":"x","to":"B","index":1.5})", R"({"group":"B"})", "A[y]B[z,x]"},
      {"A:x,y;B:z", "move", R"({"preset":"x","to":"B","index":-1})", R"({"group":"B"})", "A[y]B[z,x]"},
      {"A:x,y;B:z", "move", R"({"preset":"x","to":"B","index":0.0})", R"({"group":"B"})", "A[y]B[z,x]"},
      {"A:x", "move", R"({"preset":"x","to":"C"})", R"({"group":"C"})", "A[]C[x]"},
      {"A:x,y,z", "move", R"({"preset":"x","to":"A","index":1})", R"({"group":"A"})", "A[y,x,z]"},
      {"A:x", "move", R"({"to":"A"})", "missing `preset`", ""},
      {"A:x", "move", R"({"preset":"  ","to":"A"})", "missing `preset`", ""},
      {"A:x", "move", R"({"preset":"x"})", "missing `to`", ""},
      {"A:x", "move", R"({"preset":"q","to":"A"})", "no preset \"q\"", ""},
      {"A:x;B:y", "move", R"({"preset":"x","to":"B","group":"B"})", "no preset \"x\"", ""},
      {"A:x;B:y", "move", R"({"preset":"x","to":"B","group":"   "})", R"({"group":"B"})", "A[]B[y,x]"},
      {"A:x;B:z", "rename", R"({"preset":"x","name":"x"})", R"({"name":"x"})", ""},
      {"A:x;B:z", "rename", R"({"preset":"x","name":" w "})", R"({"name":"w"})", "A[w]B[z]"},
      {"A:x;B:z", "rename", R"({"preset":"x","name":"z"})", "a preset named \"z\" already exists", ""},
      {"A:x;B:z", "rename", R"({"preset":"x","name":"z","group":"A"})", "a preset named \"z\" already exists", ""},
      {"A:x", "rename", R"({"preset":"x"})", "missing `name`", ""},
      {"A:x,y", "delete", R"({"preset":["y","x","y"]})", R"({"deleted":2})", "A[]"},
      {"A:x,y", "delete", R"({"preset":["x","q"]})", "no preset \"q\"", ""},
      {"A:x,y", "delete", R"({"preset":[]})", R"({"deleted":0})", ""},
      // An entry that is no text names nothing: the whole list is refused, nothing deleted.
      {"A: x,x", "delete", R"({"preset":[" x", 5]})", "no preset 5", ""},
      {"A:x,y", "delete", R"({"preset":["x",null]})", "no preset null", ""},
      {"A:x,y", "delete", R"({"preset":["q",["y"]]})", "no preset [\"y\"]", ""},
      {"A: x,x", "delete", R"({"preset":" x"})", R"({"deleted":1})", "A[ x]"},
      {"A:x;B:x", "delete", R"({"preset":"x"})", R"({"deleted":1})", "A[]B[x]"},
      {"Group:;Group 1:", "newGroup", "{}", R"({"group":"Group 2"})", "Group[]Group 1[]Group 2[]"},
      {"Blues:", "newGroup", R"({"name":"  Blues  "})", R"({"group":"Blues 1"})", "Blues[]Blues 1[]"},
      {"", "newGroup", R"({"name":"  Blues  "})", R"({"group":"Blues"})", "Blues[]"},
      {"A:x;B:y", "renameGroup", R"({"group":"A","name":"B"})", R"({"group":"B"})", "B[x]B[y]"},
      {"A:x;B:y", "renameGroup", R"({"group":"C","name":"B"})", "no group \"C\"", ""},
      {"A:x;B:y", "renameGroup", R"({"name":"B"})", "missing `group`", ""},
      {"B:x;B:y", "deleteGroup", R"({"group":"B"})", R"({"deleted":1,"group":"B"})", "B[y]"},
      {"A:a,b,c,d,e", "deleteGroup", R"({"group":"A"})", R"({"deleted":5,"group":"A"})", "x"},
      {"A:x", "shuffle", "{}", "unknown action shuffle", ""},
      // A preset or group named by a value that is no text names none: refused with the
      // not-found text (the value as JSON), never read as left out or as no filter. Null
      // counts as left out.
      {"A:x", "move", R"({"preset":5,"to":"A"})", "no preset 5", ""},
      {"A:x", "move", R"({"preset":["x"],"to":"A"})", "no preset [\"x\"]", ""},
      {"A:x", "move", R"({"preset":null,"to":"A"})", "missing `preset`", ""},
      {"A:x;B:y", "move", R"({"preset":"x","to":"B","group":5})", "no group 5", ""},
      {"A:x;B:y", "move", R"({"preset":"x","to":"B","group":["A"]})", "no group [\"A\"]", ""},
      {"A:x;B:y", "move", R"({"preset":"x","to":"B","group":null})", R"({"group":"B"})", "A[]B[y,x]"},
      {"A:x", "rename", R"({"preset":true,"name":"w"})", "no preset true", ""},
      {"A:x", "rename", R"({"preset":{"name":"x"},"name":"w"})", "no preset {\"name\":\"x\"}", ""},
      {"A:x", "rename", R"({"preset":"x","name":"w","group":{"a":1}})", "no group {\"a\":1}", ""},
      {"A:x", "delete", R"({"preset":5})", "no preset 5", ""},
      {"A:x", "delete", R"({"preset":{"x":1}})", "no preset {\"x\":1}", ""},
      {"A:x", "delete", R"({"preset":["x"],"group":7})", "no group 7", ""},
      {"A:x;B:y", "renameGroup", R"({"group":5,"name":"B"})", "no group 5", ""},
      {"A:x;B:y", "deleteGroup", R"({"group":["A"]})", "no group [\"A\"]", ""},
      {"A:x;B:y", "deleteGroup", R"({"group":null})", "missing `group`", ""},
      {"A:x", "newGroup", R"({"group":false})", "no group false", ""},
      // The other keys of another type are refused with the record reader's text.
      {"A:x;B:y", "move", R"({"preset":"x","to":5})", "`to`: invalid type: integer `5`, expected a string", ""},
      {"A:x;B:y", "move", R"({"preset":"x","to":"B","index":"0"})", "`index`: invalid type: string \"0\", expected u64", ""},
      {"A:x", "rename", R"({"preset":"x","name":5})", "`name`: invalid type: integer `5`, expected a string", ""},
      {"A:x;B:y", "renameGroup", R"({"group":"A","name":false})", "`name`: invalid type: boolean `false`, expected a string",
       ""},
      {"A:x", "newGroup", R"({"name":["G"]})", "`name`: invalid type: sequence, expected a string", ""},
  };
  // The action and its parameters label a failure, since several rows share the same starting
  // list.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.action) + " " + r.params);
    Groups<std::string> g;
    // Reads the row's start text, groups separated by ';' and items by ','. For "A:x,y;B:z" the
    // first part is "A:x,y", which gives group A with x and y, and the rest is then "B:z". When no
    // separator is left, find returns npos; the min turns that into the remaining length so the
    // last part is taken whole and remove_prefix stays within the view. An empty start text gives
    // a list without groups.
    for (std::string_view rest = r.start; !rest.empty();) {
      const std::size_t semi = std::min(rest.find(';'), rest.size());
      const std::string_view part = rest.substr(0, semi);
      const std::size_t colon = part.find(':');
      // A part needs its colon even when the group is empty: "Group:" leaves nothing after the
      // colon, so the item loop does not run and the group is stored without items.
      Group<std::string> group{std::string(part.substr(0, colon)), {}};
      for (std::string_view items = part.substr(colon + 1); !items.empty();) {
        const std::size_t comma = std::min(items.find(','), items.size());
        group.items.emplace_back(items.substr(0, comma));
        items.remove_prefix(std::min(comma + 1, items.size()));
      }
      g.push_back(group);
      rest.remove_prefix(std::min(semi + 1, rest.size()));
    }
    const std::string before = shown(g);
    const std::string result = edit(g, r.action, r.params);
    // A successful answer is a JSON object and so starts with '{', while a refusal starts with the
    // words "invalid parameters". The first character therefore tells which form the row's result
    // column has to be compared in, with or without the common prefix.
    const bool failed = result.front() != '{';
    EXPECT_EQ(result, failed ? e + r.result : std::string(r.result));
    // An empty last column already means "unchanged", so a list that ends up without groups needs
    // its own mark: the text "x" stands for it. The row deleting group A with its five items uses
    // that mark, and its list prints as the empty string afterwards.
    EXPECT_EQ(shown(g), *r.after == '\0' ? before : std::string(r.after == std::string("x") ? "" : r.after));
  }
}

// The group list as a flat list of (group, name) rows plus the group order, edited the
// plain way, against edit_groups on random actions.
struct Model {
  // The two vectors run in parallel: items[g] belongs to groups[g]. Each group added or erased has
  // to be added or erased in both at the same position, or later lookups would return positions in
  // the wrong group.
  std::vector<std::string> groups;                              // group names in order
  std::vector<std::vector<std::string>> items;                  // per group
  // Finds a preset by walking the groups in order and the items of each in order, so the first
  // match wins, and returns the group position with the item position. A null `only` searches the
  // whole list. Otherwise the search covers each group of that name, not just the first, because
  // renaming a group can leave two groups with one name.
  std::optional<std::pair<std::size_t, std::size_t>> lookup(const std::string& name, const std::string* only) const {
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (only == nullptr || groups[g] == *only)
        for (std::size_t i = 0; i < items[g].size(); ++i)
          if (items[g][i] == name) return std::pair{g, i};
    return std::nullopt;
  }
  // Returns the position of the first group of this name, which is the one the group actions must
  // pick when names repeat, or nothing when no group has it.
  std::optional<std::size_t> group(const std::string& name) const {
    const auto it = std::find(groups.begin(), groups.end(), name);
    return it == groups.end() ? std::nullopt : std::optional<std::size_t>(it - groups.begin());
  }
};

// The same action is given to edit_groups as JSON text and to Model as plain vector edits, and
// after each step both the answer and the whole list are compared. The generator has a fixed seed,
// so a failing step comes up again at the same place on the next run with the same scale.
TEST(PresetGroups, RandomActionsMatchAListModel) {
  std::mt19937 rng(20261220);
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  // "Group" is also the name newGroup falls back to and "Group 1" is the first name it tries when
  // that is taken, so these entries make the numbering collide with names already in the list.
  const std::vector<std::string> group_names = {"G", "H", "Group", "Group 1"};
  // "99" has to be clamped to the end of the target, and "-1" and "1.5" are no whole numbers from
  // 0, so they have to behave as if no index were given.
  const std::vector<std::string> indexes = {"0", "1", "2", "99", "-1", "1.5"};
  const std::vector<std::string> actions = {"move", "rename", "delete", "newGroup", "renameGroup", "deleteGroup"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto q = [](const std::string& t) { return json::write_compact(json::Value(t)); };
  // The scale shortens or lengthens the run, but at least 200 steps remain. They are split over
  // eight rounds that each start from an empty list: 25 steps per round at the minimum and 500 at
  // scale 1.
  const int steps = std::max(200, static_cast<int>(4000 * testing::test_scale()));
  for (int round = 0; round < 8; ++round) {
    Groups<std::string> real;
    Model m;
    for (int step = 0; step < steps / 8; ++step) {
      // New presets arrive through the family's "new" commands; the model adds them the
      // same way (group_index), so the lists keep something to act on.
      if (step % 5 == 0) {
        // The step number makes the new name unique within the round, so adding a preset cannot
        // create a second one of the same name.
        const std::string name = pick(names) + std::to_string(step);
        // Without a group name, group_index has to answer the first group, and on an empty list it
        // makes a group called "Presets". The lines after the call repeat that rule for the model:
        // a named group is appended if it is missing, and "Presets" is added only while there are
        // no groups at all.
        const std::optional<std::string> into = rng() % 2 ? std::optional<std::string>(pick(group_names)) : std::nullopt;
        real[presets::group_index(real, into)].items.push_back(name);
        if (into && !m.group(*into)) {
          m.groups.push_back(*into);
          m.items.emplace_back();
        } else if (!into && m.groups.empty()) {
          m.groups.push_back("Presets");
          m.items.emplace_back();
        }
        m.items[into ? *m.group(*into) : 0].push_back(name);
      }
      const std::string action = pick(actions);
      const bool filtered = rng() % 3 == 0;
      const std::string filter = pick(group_names);
      const std::string preset = pick(names), other = pick(names), to = pick(group_names), index = pick(indexes);
      std::string params = "{";
      std::string want;
      // A null pointer is the model's form of a request without `group`; the real list gets the
      // same meaning from the key being left out of the parameters.
      const std::string* only = filtered ? &filter : nullptr;
      if (filtered) params += R"("group":)" + q(filter) + ",";
      if (action == "move") {
        params += R"("preset":)" + q(preset) + R"(,"to":)" + q(to) + R"(,"index":)" + index;
        if (auto at = m.lookup(preset, only)) {
          m.items[at->first].erase(m.items[at->first].begin() + static_cast<std::ptrdiff_t>(at->second));
          if (!m.group(to)) {
            m.groups.push_back(to);
            m.items.emplace_back();
          }
          auto& target = m.items[*m.group(to)];
          const bool whole = index.find_first_not_of("0123456789") == std::string::npos;
          // The removal above comes before the target's size is read. This matters when a preset
          // moves within its own group, since the last valid position is then one less than it
          // was, and an index clamped against the old size would point past the end.
          const std::size_t at_index = whole ? std::min<std::size_t>(std::stoul(index), target.size()) : target.size();
          target.insert(target.begin() + static_cast<std::ptrdiff_t>(at_index), preset);
          want = R"({"group":)" + q(to) + "}";
        } else {
          want = "no preset \"" + preset + "\"";
        }
      } else if (action == "rename") {
        params += R"("preset":)" + q(preset) + R"(,"name":)" + q(other);
        auto at = m.lookup(preset, only);
        if (!at) {
          want = "no preset \"" + preset + "\"";
        } else if (other != preset && m.lookup(other, nullptr)) {
          want = "a preset named \"" + other + "\" already exists";
        } else {
          m.items[at->first][at->second] = other;
          want = R"({"name":)" + q(other) + "}";
        }
      } else if (action == "delete") {
        std::vector<std::string> list = {preset, other};
        params += R"("preset":[)" + q(preset) + "," + q(other) + "]";
        // The refusal names the first entry in request order that cannot be found, so this search
        // has to run before the list is sorted below. Nothing may be removed before the search is
        // through, because a refused deletion leaves the whole list in place.
        const auto missing = std::find_if(list.begin(), list.end(), [&](const std::string& n) { return !m.lookup(n, only); });
        if (missing != list.end()) {
          want = "no preset \"" + *missing + "\"";
        } else {
          // A name given twice counts once: sorting brings equal names together, unique drops the
          // repeats, and the answer then counts distinct names. Without this the second lookup of
          // the same name would find nothing to erase.
          std::sort(list.begin(), list.end());
          list.erase(std::unique(list.begin(), list.end()), list.end());
          for (const std::string& n : list) {
            auto at = m.lookup(n, only);
            m.items[at->first].erase(m.items[at->first].begin() + static_cast<std::ptrdiff_t>(at->second));
          }
          want = R"({"deleted":)" + std::to_string(list.size()) + "}";
        }
      } else if (action == "newGroup") {
        params = "{";  // the filter is this action's name here: left out
        const bool named = rng() % 2 == 0;
        const std::string base = named ? to : "Group";
        // The name is sent with a space on both sides while the model uses it bare, so a match
        // shows that the action trims it.
        if (named) params += R"("name":)" + q(" " + to + " ");
        std::string name = base;
        // The plain name is tried first, then the numbers from 1. With "Group" and "Group 1"
        // present the answer is "Group 2"; a request for a taken "Group 1" gives "Group 1 1",
        // since the number is added to the whole given name.
        for (int n = 1; m.group(name); ++n) name = base + " " + std::to_string(n);
        m.groups.push_back(name);
        m.items.emplace_back();
        want = R"({"group":)" + q(name) + "}";
      } else {
        params = "{";
        params += R"("group":)" + q(to);
        const bool rename = action == "renameGroup";
        if (rename) params += R"(,"name":)" + q(filter);
        if (auto g = m.group(to)) {
          if (rename) {
            // Renaming a group checks for no clash, so the list can hold two groups of one name
            // from here on. The actions after it then rely on the rule that the first match is
            // taken.
            m.groups[*g] = filter;
            want = R"({"group":)" + q(filter) + "}";
          } else {
            want = R"({"deleted":)" + std::to_string(m.items[*g].size()) + R"(,"group":)" + q(to) + "}";
            m.groups.erase(m.groups.begin() + static_cast<std::ptrdiff_t>(*g));
            m.items.erase(m.items.begin() + static_cast<std::ptrdiff_t>(*g));
          }
        } else {
          want = "no group \"" + to + "\"";
        }
      }
      params += "}";
      SCOPED_TRACE(action + " " + params);
      const std::string got = edit(real, action, params);
      // The model writes down only the reason of a refusal; the prefix with the command id is
      // added here. An expected answer starting with '{' is a success and is compared as it is.
      EXPECT_EQ(got, want.front() == '{' ? want : "invalid parameters for `t.edit`: " + want);
      // These checks stop the test at the first difference. The equal group count is needed before
      // m.groups and m.items are indexed below, and once the two lists have drifted apart the
      // later steps would report nothing but consequences.
      ASSERT_EQ(real.size(), m.groups.size());
      for (std::size_t g = 0; g < real.size(); ++g) {
        ASSERT_EQ(real[g].name, m.groups[g]);
        ASSERT_EQ(real[g].items, m.items[g]);
      }
    }
  }
}

// group_index both finds and creates. On an empty list a call without a name makes "Presets" at
// position 0, a second such call returns 0 again without adding, and an unknown name is appended
// and its position returned.
TEST(PresetGroups, GroupIndexAndUniqueNames) {
  Groups<std::string> g;
  EXPECT_EQ(presets::group_index(g, std::nullopt), 0u);
  EXPECT_EQ(shown(g), "Presets[]");
  EXPECT_EQ(presets::group_index(g, std::nullopt), 0u);
  EXPECT_EQ(presets::group_index(g, std::string("B")), 1u);
  EXPECT_EQ(shown(g), "Presets[]B[]");
  g[0].items = {"n", "n 2"};
  // Preset names are numbered from 2, unlike group names, which start at 1. Here "n" and "n 2" are
  // taken, so the answer is "n 3", while the free name "m" comes back as it is. The whole list is
  // searched, not one group.
  EXPECT_EQ(presets::unique_name(g, "n"), "n 3");
  EXPECT_EQ(presets::unique_name(g, "m"), "m");
  // A name made of blanks alone is trimmed to nothing and then counts as missing, so the caller
  // sees the same text as for a key that was not given.
  const std::expected<std::string, EngineError> blank =
      presets::req_str(json::Value("   "), "name", "t.cmd");
  EXPECT_EQ(blank.error().message(), "invalid parameters for `t.cmd`: missing `name`");
  // Trimming covers Unicode white space, here the ideographic space U+3000 in front and a tab
  // behind, and leaves the space between a and b alone.
  EXPECT_EQ(presets::req_str(json::Value("\u3000 a b\t"), "name", "t.cmd").value(), "a b");
}

// Preset and group names given to the commands are at most 255 characters (Unicode scalar
// values, after trimming): one more is refused with the key's name and changes nothing, for
// every collection and every action that stores a name.
TEST(PresetGroups, OverLongNamesAreRefused) {
  // Repeats the unit n times. The count is in characters of the unit, not bytes, so 255 copies of
  // a four-byte character give a text of 1020 bytes.
  const auto repeat = [](std::size_t n, std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  Session s;
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":8,"height":4})")));
  // Listing first brings each collection into the preferences as it stands.
  for (std::string_view list : {"style.presets.list", "pattern.presets.list", "gradient.presets.list", "shape.presets.list"})
    ASSERT_TRUE(run(s, list)) << list;
  // The three units take one, three and four bytes in UTF-8. A limit counted in bytes would refuse
  // 255 of the second or third, and one counted in UTF-16 units would refuse 255 of the third, so
  // only a count of scalar values passes all three rounds.
  for (std::string_view unit : {"a", "\u6c34", "\U0001F600"}) {
    // With its two leading spaces and one trailing space this text is 258 characters long and
    // still has to be taken, because the limit applies to the trimmed name.
    const std::string fits = "  " + repeat(255, unit) + " ";
    // One character over tests the boundary itself; the very long text tests that the refusal
    // stays the same far beyond it.
    for (const std::size_t n : {std::size_t{256}, std::size_t{200000}}) {
      const std::string over = repeat(n, unit);
      // Takes the row's other parameters and puts the long text under the one key being tested.
      // insert_or_assign also covers a head that already holds the key, so the long text wins in
      // that case.
      const auto with = [&](std::string_view head, std::string_view key, const std::string& name) {
        json::Object o = *parsed(head).if_object();
        o.insert_or_assign(std::string(key), json::Value(name));
        return json::Value(std::move(o));
      };
      struct Row {
        std::string_view id, head, key;
      };
      // The heads name groups and presets of the built-in sets, so apart from the long text these
      // requests give nothing else to refuse. The expected message quotes the key, which shows
      // whether the name, the group or the target of a move was the cause.
      const Row rows[] = {
          {"style.presets.new", "{}", "name"},
          {"style.presets.new", "{}", "group"},
          {"style.presets.edit", R"({"action":"newGroup"})", "name"},
          {"style.presets.edit", R"({"action":"renameGroup","group":"Basics"})", "name"},
          {"style.presets.edit", R"({"action":"rename","preset":"Drop Shadow"})", "name"},
          {"style.presets.edit", R"({"action":"move","preset":"Drop Shadow"})", "to"},
          {"pattern.presets.new", "{}", "name"},
          {"pattern.presets.new", "{}", "group"},
          {"pattern.presets.edit", R"({"action":"newGroup"})", "name"},
          {"pattern.presets.edit", R"({"action":"rename","preset":"Dots"})", "name"},
          {"gradient.presets.new", "{}", "name"},
          {"gradient.presets.new", "{}", "group"},
          {"gradient.presets.edit", R"({"action":"newGroup"})", "name"},
          {"shape.presets.edit", R"({"action":"newGroup"})", "name"},
      };
      const json::Value before = s.prefs_value();
      // The size of the pattern library is compared on its own, because `pattern.presets.new`
      // defines a pattern there before or beside filing it in a group, and a refusal that came too
      // late would leave that pattern behind.
      const std::size_t patterns = pattern_library(s).patterns.size();
      for (const Row& r : rows)
        EXPECT_EQ(text_of(run(s, r.id, with(r.head, r.key, over))),
                  "invalid parameters for `" + std::string(r.id) + "`: `" + std::string(r.key) +
                      "` is longer than 255 characters")
            << r.id << " " << r.head << " " << r.key << " " << n;
      EXPECT_EQ(s.prefs_value(), before) << "refusals change nothing";
      EXPECT_EQ(pattern_library(s).patterns.size(), patterns);
    }
    // 255 characters fit.
    const auto made = run(s, "style.presets.new", json::Value(json::Object{{"name", json::Value(fits)}, {"group", json::Value(fits)}}));
    // The answer has to give back the trimmed 255 characters, neither shortened nor numbered. The
    // name is new in each round because the unit changes, so no " 2" is added to make it unique.
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made->find("name"), json::Value(repeat(255, unit)));
    EXPECT_EQ(*made->find("group"), json::Value(repeat(255, unit)));
    const auto group = run(s, "pattern.presets.edit", json::Value(json::Object{{"action", json::Value("newGroup")}, {"name", json::Value(fits)}}));
    ASSERT_TRUE(group) << group.error();
  }
}

// ---- Stops ----------------------------------------------------------------------------------

TEST(GradientStops, OrderAndSampling) {
  // The sort has to place values that the plain < cannot order. The expected sequence is the
  // negative NaN, minus infinity, -1, -0, +0, the two stops at 0.5 in the order given, 1, infinity
  // and the positive NaN, so the sign of a zero or NaN matters and equal locations keep their
  // input order.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<std::pair<float, int>> list = {{nan, 0}, {1.0f, 1}, {-nan, 2}, {0.0f, 3}, {-0.0f, 4},
                                             {inf, 5}, {0.5f, 6}, {0.5f, 7}, {-inf, 8}, {-1.0f, 9}};
  grad::sort_stops(list);
  std::vector<int> order;
  for (const auto& e : list) order.push_back(e.second);
  EXPECT_EQ(order, (std::vector<int>{2, 8, 9, 4, 3, 6, 7, 1, 5, 0}));

  const grad::Rgba4 R{1, 0, 0, 1}, G{0, 1, 0, 1}, B{0, 0, 1, 1}, D{0.5f, 0.5f, 0.5f, 0.5f};
  const grad::Resolved rgb = {{0.0f, R}, {0.5f, G}, {1.0f, B}};
  // Two stops at 0.5 form a hard edge, with green up to it and blue after it. The `twin` list has
  // nothing but two stops at one place, so a division by the distance between them would be a
  // division by zero.
  const grad::Resolved edge = {{0.0f, R}, {0.5f, G}, {0.5f, B}, {1.0f, D}};
  const grad::Resolved twin = {{0.3f, R}, {0.3f, G}};
  struct Row {
    const grad::Resolved* stops;
    float t;
    grad::Rgba4 want;
  };
  // At 0.25 between red at 0 and green at 0.5 the mix is half of each. At 0.75 of `edge` the value
  // lies midway between B and D, giving 0.25, 0.25, 0.75, 0.75. Exactly on a shared location the
  // earlier stop is returned, positions outside the stops take the nearest end, and a NaN position
  // takes the last stop.
  const Row rows[] = {
      {&rgb, 0.25f, {0.5f, 0.5f, 0, 1}}, {&rgb, 0.5f, G}, {&rgb, -1.0f, R}, {&rgb, 2.0f, B}, {&rgb, nan, B},
      {&edge, 0.5f, G},  {&edge, 0.75f, {0.25f, 0.25f, 0.75f, 0.75f}},       {&twin, 0.3f, R},
      {&twin, 0.2f, R},  {&twin, 0.4f, G},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    // Exact comparison is possible because the mixes in the table are halves of values that a
    // float holds exactly.
    EXPECT_EQ(grad::sample(*r.stops, r.t), r.want);
  }
  const grad::Resolved one = {{0.4f, D}};
  // A single stop fills the whole range, so its colour comes back before, on and after its
  // location and for NaN as well. An empty list has no colour to give and returns nothing instead
  // of a default.
  for (float t : {-1.0f, 0.4f, 9.0f, nan}) EXPECT_EQ(grad::sample(one, t), D);
  EXPECT_EQ(grad::sample({}, 0.5f), std::nullopt);
  // Just past a hard edge the mix starts at the later stop.
  const grad::Rgba4 after = *grad::sample(edge, std::nextafter(0.5f, 1.0f));
  EXPECT_NEAR(after[2], 1.0f, 1e-5f);
}

TEST(GradientStops, ParametersResolveAndCommandForm) {
  const std::string e = "invalid parameters for `t`: ";
  // Turns parameters into a preset and back into the command form, or into the refusal's text. An
  // empty second argument means that `transparency` was not given at all, which is allowed, while
  // the text "null" passes a JSON null, which is refused.
  auto from = [](std::string_view stops, std::string_view tr = "") -> std::string {
    auto p = grad::from_params("P", parsed(stops),
                               tr.empty() ? std::optional<json::Value>() : std::optional<json::Value>(parsed(tr)), "t");
    return p ? json::write_compact(p->to_json()) : p.error().message();
  };
  struct Row {
    const char* stops;
    const char* transparency;
    std::string want;
  };
  // Stops given as bare colours are spread evenly by their place in the list, so three land on 0,
  // 0.5 and 1, and the second of two lands on 1 even after a stop with its own location. Locations
  // are clamped to 0..1 and opacities to 0..100, and opacity stops come back sorted. 0.2 prints as
  // 0.20000000298023224 because locations are kept as floats. 1e39 is refused since it does not
  // fit in a float. Colour words are matched with their case.
  const Row rows[] = {
      {R"(["#ff0000","#00ff00","#0000ff"])", "",
       R"({"name":"P","stops":[[0.0,"#ff0000"],[0.5,"#00ff00"],[1.0,"#0000ff"]],"transparency":[]})"},
      {R"([[0.5,"foreground"],"#000000"])", "",
       R"({"name":"P","stops":[[0.5,"foreground"],[1.0,"#000000"]],"transparency":[]})"},
      {R"([[-3,"background"],[7,"##ff8800"]])", "",
       R"({"name":"P","stops":[[0.0,"background"],[1.0,"#ff8800"]],"transparency":[]})"},
      {R"(["ff8800","#FF8800"])", R"([[0.5,150],[0.2,33.3]])",
       R"({"name":"P","stops":[[0.0,"#ff8800"],[1.0,"#ff8800"]],"transparency":[[0.20000000298023224,33],[0.5,100]]})"},
      {R"(["#ff880","#000"])", "", e + "bad stop colour `#ff880`"},
      {R"(["#ff88001","#000000"])", "", e + "bad stop colour `#ff88001`"},
      {R"(["Foreground","#000000"])", "", e + "bad stop colour `Foreground`"},
      {R"(["#000000"])", "", e + "a gradient needs at least 2 colour stops"},
      {"[]", "", e + "a gradient needs at least 2 colour stops"},
      {R"({"a":1})", "", e + "missing `stops`"},
      {R"([[0.5,"#000000",1],"#000000"])", "", e + R"(stops are [location, "#rrggbb"|"foreground"|"background"])"},
      {R"([5,"#000000"])", "", e + R"(stops are [location, "#rrggbb"|"foreground"|"background"])"},
      {R"(["#000000","#ffffff"])", "null", e + "`transparency` is [[location, opacity %], …]"},
      {R"(["#000000","#ffffff"])", "[[0]]", e + "an opacity stop is [location 0..1, opacity 0..100]"},
      {R"(["#000000","#ffffff"])", R"([[0,"x"]])", e + "opacity stops are numbers"},
      {R"(["#000000","#ffffff"])", "[[0,1e39]]", e + "opacity stops are numbers"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stops);
    EXPECT_EQ(from(r.stops, r.transparency), r.want);
  }
  // Builds 1025 opacity stops as text, one over the limit, and leaves the closing bracket off so
  // that the same text can be used twice.
  std::string many = "[";
  for (int i = 0; i < 1025; ++i) many += std::string(i ? "," : "") + "[0,50]";
  EXPECT_EQ(from(R"(["#000000","#ffffff"])", many + "]"), e + "too many opacity stops (max 1024)");
  // Each further element adds ",[0,50]", which is seven characters. Cutting seven from the end
  // leaves exactly 1024 stops, and the '{' at the start of the result shows that they were
  // accepted.
  EXPECT_EQ(from(R"(["#000000","#ffffff"])", many.substr(0, many.size() - 7) + "]").front(), '{');

  // Rounding of the command form: 0.5 is the byte 80, 1.2 is ff; 0.333 is 33 %, 0.125 13 %.
  const grad::GradientPreset odd{"o", {{0.0f, {grad::StopColor::Kind::Rgb, {0.5f, 1.2f, 0.0f}}}}, {{0.0f, 0.333f}, {1.0f, 0.125f}}};
  // Halves round up here: 0.5 times 255 is 127.5 and becomes 128, and 12.5 % becomes 13. The
  // preset itself keeps the exact floats; the rounding belongs to the command form, so reading
  // this text back would not give the same preset.
  EXPECT_EQ(json::write_compact(odd.to_json()),
            R"({"name":"o","stops":[[0.0,"#80ff00"]],"transparency":[[0.0,33],[1.0,13]]})");

  // Foreground to Transparent with a red foreground.
  const Groups<grad::GradientPreset> builtin = grad::builtin();
  // resolve puts the given foreground and background in place of the colour words and folds the
  // opacity into the alpha of each stop. Here red stays the same along all five stops while alpha
  // falls 1, 0.75, 0.5, 0.25, 0.
  const grad::Resolved fade = builtin[0].items[1].resolve({1, 0, 0}, {0, 0, 1});
  ASSERT_EQ(fade.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fade[i].first, 0.25f * static_cast<float>(i));
    EXPECT_EQ(fade[i].second, (grad::Rgba4{1, 0, 0, 1.0f - 0.25f * static_cast<float>(i)}));
  }
  // Opacity within 1e-6 of 1 changes nothing; no colour stops: foreground to background.
  const grad::GradientPreset near{"n", {{1.0f, {grad::StopColor::Kind::Rgb, {0, 1, 0}}}, {0.0f, grad::StopColor::background()}},
                                  {{0.0f, 0.9999995f}}};
  EXPECT_EQ(near.resolve({1, 0, 0}, {0, 0, 1}), (grad::Resolved{{0.0f, {0, 0, 1, 1}}, {1.0f, {0, 1, 0, 1}}}));
  // fill_stops returns the opacity stops as its second part. An opacity that near to full is
  // dropped there too, so a fill layer made from this preset holds no opacity list.
  EXPECT_TRUE(near.fill_stops({1, 0, 0}, {0, 0, 1}).second.empty());
  const grad::GradientPreset none{"e", {}, {}};
  EXPECT_EQ(none.resolve({1, 0, 0}, {0, 0, 1}), (grad::Resolved{{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}}));
}

TEST(GradientStops, BuiltinGroups) {
  // The positions in this list matter to other tests and not just the names: group 0 is taken as
  // "Basics" and its second item as the fade to transparent, so reordering the built-in set breaks
  // more than this test.
  const Groups<grad::GradientPreset> g = grad::builtin();
  std::vector<std::string> names;
  std::size_t count = 0;
  for (const auto& group : g) {
    names.push_back(group.name);
    count += group.items.size();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Basics", "Blues", "Purples", "Pinks", "Reds", "Oranges", "Greens", "Browns",
                                             "Grays", "Rainbows"}));
  EXPECT_EQ(count, 56u);
  EXPECT_EQ(json::write_compact(g[0].items[0].to_json()),
            R"({"name":"Foreground to Background","stops":[[0.0,"foreground"],[1.0,"background"]],"transparency":[]})");
  EXPECT_EQ(json::write_compact(g[1].items[5].to_json()),
            R"({"name":"Blue 06","stops":[[0.0,"#89c2ff"],[0.5,"#1d4ed8"],[1.0,"#0a1a40"]],"transparency":[]})");
  // Each colour group's third preset, as the table lists it.
  const char* thirds[] = {"Blue 03:#00b4d8 #03045e",          "Purple 03:#240046 #7b2cbf #f3d9ff",
                          "Pink 03:#ff70a6 #ffd670",          "Red 03:#370617 #9d0208 #f48c06",
                          "Orange 03:#9c3d0b #ff9e40 #fff1d6", "Green 03:#1b4332 #40916c #d8f3dc",
                          "Brown 03:#2b1708 #7f5539 #ddb892",  "Gray 03:#000000 #6c757d #ffffff"};
  // Group 0 is "Basics", so colour group k is found at k + 1. The text is built as the name, a
  // colon and the colours with a space between them, without a space after the colon, to match the
  // table above.
  for (std::size_t k = 0; k < 8; ++k) {
    const json::Value shown = g[k + 1].items[2].to_json();
    std::string text = *shown.find("name")->if_string() + ":";
    for (const json::Value& stop : *shown.find("stops")->if_array())
      text += (text.back() == ':' ? "" : " ") + *stop.if_array()->at(1).if_string();
    EXPECT_EQ(text, thirds[k]);
    EXPECT_EQ(g[k + 1].items.size(), 6u);
  }
  EXPECT_EQ(g[8].items[3].name, "Gray 04");
  EXPECT_EQ(g[8].items[3].stops.size(), 3u);
  const grad::GradientPreset& rainbow = g[9].items[0];
  ASSERT_EQ(rainbow.stops.size(), 13u);
  // Thirteen stops have twelve gaps, so the second stop sits at 1/12, compared as a float.
  EXPECT_EQ(rainbow.stops[1].first, 1.0f / 12.0f);
  // The stored form writes floats widened to double, so 1/12 shows as 0.0833333358168602. This is
  // the text the preferences file holds, and a change to how numbers are written would show up
  // here.
  EXPECT_NE(json::write_compact(grad::stored(rainbow)).find(R"(],[0.0833333358168602,{"rgb":[0.9254902005195618,)"),
            std::string::npos);
  const grad::GradientPreset& fade = g[9].items[4];
  EXPECT_EQ(fade.name, "Rainbow Fade");
  // The fade has the same colour stops as the plain rainbow and differs in its opacity alone,
  // which rises over the first eighth and falls over the last eighth.
  EXPECT_EQ(fade.stops, rainbow.stops);
  EXPECT_EQ(fade.opacity, (grad::OpacityStops{{0.0f, 0.0f}, {0.125f, 1.0f}, {0.875f, 1.0f}, {1.0f, 0.0f}}));
  EXPECT_EQ(g[9].items[3].stops.size(), 11u);
  EXPECT_EQ(g[9].items[3].stops[1].first, 0.1f);
}

// ---- Stored forms ---------------------------------------------------------------------------

TEST(StoredPresets, GradientFormsAndDamage) {
  struct Row {
    const char* json;
    const char* want;  // the preset written back, or the error
  };
  // A stored preset may be an object or an array of two or three elements. `opacity` may be left
  // out, but a null in its place is refused, and unknown members of the preset are ignored. A
  // colour word also reads as an object with a null value, and it is written back as the plain
  // word. Once the name has been read, errors carry it as `preset "A": `, so a user can find the
  // damaged entry.
  const Row rows[] = {
      {R"({"name":"A","stops":[]})", R"({"name":"A","opacity":[],"stops":[]})"},
      {R"(["A",[]])", R"({"name":"A","opacity":[],"stops":[]})"},
      {R"(["A",[[0,"foreground"],[1,{"background":null}]],[[0.5,1]]])",
       R"({"name":"A","opacity":[[0.5,1.0]],"stops":[[0.0,"foreground"],[1.0,"background"]]})"},
      {R"({"name":"A","stops":[[0.25,{"rgb":[1,0.5,0]}]],"extra":true})",
       R"({"name":"A","opacity":[],"stops":[[0.25,{"rgb":[1.0,0.5,0.0]}]]})"},
      {R"({"name":"A","stops":[[0,"Foreground"]]})",
       "preset \"A\": unknown variant `Foreground`, expected one of `foreground`, `background`, `rgb`"},
      {R"({"name":"A","stops":[[0,{"rgb":[1,0]}]]})", "preset \"A\": invalid length 2, expected 3 numbers"},
      {R"({"name":"A","stops":[[0,{"rgb":[1,0,0],"x":1}]]})",
       "preset \"A\": a stop colour is \"foreground\", \"background\" or {\"rgb\": [r, g, b]}"},
      {R"({"name":"A","stops":[[0,{"rgb":null}]]})", "preset \"A\": invalid type: `rgb` is not an array"},
      {R"({"name":"A","stops":[],"opacity":[[0.5,null]]})", "preset \"A\": invalid type: an opacity is not a number"},
      {R"({"name":"A","stops":[],"opacity":null})", "preset \"A\": invalid type: `opacity` is not an array"},
      {R"({"name":"A","stops":[[0]]})", "preset \"A\": an element of `stops` is not a [location, value] pair"},
      {R"({"stops":[]})", "missing field `name`"},
      {R"({"name":"A"})", "missing field `stops`"},
      {R"(["A"])", "invalid length 1, expected 2 or 3 elements"},
      {R"(["A",[],[],1])", "invalid length 4, expected 2 or 3 elements"},
      {"5", "invalid type: a gradient preset is an object or an array"},
  };
  // Reading and writing again in one step shows the normal form: an object with all three members,
  // numbers written as floats, and colour words as plain text.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    auto p = grad::read_stored(parsed(r.json));
    EXPECT_EQ(p ? json::write_compact(grad::stored(*p)) : p.error(), r.want);
  }
}

TEST(StoredPresets, PersistedReaderAllOrNothing) {
  struct Row {
    const char* json;
    const char* error;  // "" when it reads
  };
  // A member that is missing and one that is null read the same. The array form needs all ten
  // elements, so nine are refused even if they are all null. An error names the member, the number
  // of the group counted from 0 and then the reason of the inner reader, so the place of the
  // damage can be followed down to one preset. A gray value may be a bare number or an array of
  // one.
  const Row rows[] = {
      {"{}", ""},
      {R"({"gradients":null,"styles":[]})", ""},
      {R"({"swatches":[],"extra":5})", ""},
      {R"([null,null,null,null,null,null,null,null,null,null])", ""},
      {R"([null,null,null,null,null,null,null,null,null])", "invalid length 9, expected 10 elements"},
      {R"({"gradients":[{"name":"A"}]})", "`gradients` group 0: missing field `items`"},
      {R"({"gradients":[["A",[{"name":"x","stops":[[0,"nope"]]}]]]})",
       "`gradients` group 0: preset \"x\": unknown variant `nope`, expected one of `foreground`, `background`, `rgb`"},
      {R"({"gradients":[["A",[],3]]})", "`gradients` group 0: a group is {\"name\", \"items\"} or [name, items]"},
      {R"({"pattern_groups":[{"name":"P","items":[1]}]})", "`pattern_groups` group 0: invalid type: a pattern id is not a string"},
      {R"({"styles":{"name":"S"}})", "`styles`: invalid type: not an array of groups"},
      {R"({"layer_defaults":[]})", "`layer_defaults`: invalid type: not an object"},
      {R"({"custom_shapes":{}})", "`custom_shapes`: invalid type: not an array"},
      {R"({"gradient":{"name":1,"stops":[]}})", "`gradient`: invalid type: `name` is not a string"},
      {R"("presets")", "invalid type: the presets are an object or an array"},
      {R"({"swatches":[["S",[{"name":"g","color":{"model":"gray","values":0.5},"kind":{"spot":null}}]]]})", ""},
      {R"({"swatches":[["S",[{"name":"g","color":{"values":[0.5],"model":"gray"}}]]]})",
       "`swatches` group 0: swatch \"g\": invalid type: a gray colour's `values` is one number"},
      {R"({"swatches":[["S",[["c",["cmyk",[0,0,0]],"Spot"]]]]})",
       "`swatches` group 0: swatch \"c\": invalid length, expected 4 numbers for cmyk"},
      {R"({"swatches":[["S",[["c",["rgb",[0,0,0]],"Spot"]]]]})",
       "`swatches` group 0: swatch \"c\": unknown variant `Spot`, expected one of `process`, `global`, `spot`"},
      {R"({"swatches":[["S",[{"name":"b","color":{"model":"book","values":{"space":2,"values":[1,2,3,70000]}}}]]]})",
       "`swatches` group 0: swatch \"b\": book colour: a value is not an integer 0..65535"},
      {R"({"swatches":[["S",[{"color":"x"}]]]})", "`swatches` group 0: swatch: missing field `name`"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    auto p = presets::Persisted::read(parsed(r.json));
    // A successful read is compared as the empty string, which is what the rows that must read
    // hold in their error column.
    EXPECT_EQ(p ? std::string() : p.error(), r.error);
  }
  // Null and an empty list are different once read: null leaves the member unset, so loading keeps
  // the collection the session has, while [] is a collection that holds no groups.
  auto nulls = presets::Persisted::read(parsed(R"({"gradients":null,"styles":[]})"));
  EXPECT_FALSE(nulls->gradients.has_value());
  EXPECT_EQ(nulls->styles, Groups<presets::styles::StylePreset>{});

  // Loading: a damaged member changes nothing, not even the readable swatches beside it,
  // and is written back as it came until a preset command changes the collections.
  Session s;
  // The session needs a preset of its own first. Without it the check that a damaged value changes
  // nothing could not be told apart from a return to the built-in gradients.
  ASSERT_TRUE(run(s, "gradient.presets.new", parsed(R"({"name":"Mine"})")));
  const json::Value before = presets::to_json(s);
  // The swatches in this value would read on their own and the gradients would not, since group
  // "A" has no `items`. Refusing the value as a whole means that not even the sound member may be
  // taken over.
  const json::Value damaged = parsed(R"({"swatches":[["S",[]]],"gradients":[{"name":"A"}],"future":1})");
  presets::load_presets_json(s, damaged);
  EXPECT_EQ(presets::state_of(s).swatches, presets::swatches::builtin());
  EXPECT_EQ(presets::state_of(s).gradients[0].items.back().name, "Mine");
  // The stored form has to be the value that was handed in, unknown members included, so writing
  // the preferences does not destroy collections that could not be read.
  EXPECT_EQ(presets::to_json(s), damaged);
  // This command is the first change to the collections since the failed load. From here on the
  // stored form is built from what the session holds, which is why the swatches are the built-in
  // ones and `future` is gone.
  ASSERT_TRUE(run(s, "gradient.presets.new", parsed(R"({"name":"Later"})")));
  json::Value after = presets::to_json(s);
  EXPECT_EQ(*after.find("swatches"), *presets::to_json(Session()).find("swatches"));
  EXPECT_EQ(after.find("future"), nullptr);
  // The new preset went into an existing group, so the number of groups is the same as before the
  // load.
  EXPECT_EQ(after.find("gradients")->if_array()->size(), before.find("gradients")->if_array()->size());

  // A readable member keeps the members it does not know and the collections of families
  // this build does not hold, and replaces only what it gives.
  Session t;
  const json::Value stored = parsed(
      R"({"styles":[{"name":"S","items":[{"name":"Glow","effects":[]}]}],"pattern_groups":[{"items":["id1"],"name":"P"}],)"
      R"("tool_presets":[{"name":"T","tool":"brush","options":{}}],"custom_shapes":[{"name":"c"}],)"
      R"("layer_defaults":{"dropShadow":{"size":5}},"future":{"x":1}})");
  // Loading replaces just the collections the value gives. The members compared below have to come
  // back out exactly as they went in, including `future`, which no collection reads.
  presets::load_presets_json(t, stored);
  const json::Value written = presets::to_json(t);
  for (const char* key : {"pattern_groups", "tool_presets", "custom_shapes", "layer_defaults", "future"})
    EXPECT_EQ(*written.find(key), *stored.find(key)) << key;
  // A style read from a short form is written with all its members, the ones it lacked as null.
  EXPECT_EQ(json::write_compact(*written.find("styles")),
            R"([{"items":[{"blend":null,"effects":[],"fill_opacity":null,"name":"Glow"}],"name":"S"}])");
  // The value says nothing about gradients or shapes, so both still equal those of a new session.
  EXPECT_EQ(*written.find("gradients"), *presets::to_json(Session()).find("gradients"));
  EXPECT_EQ(*written.find("shapes"), *presets::to_json(Session()).find("shapes"));
}

// Mutated stored members: each reads all or nothing, never crashes, and what a read gives
// back writes and reads again to the same collections.
TEST(StoredPresets, MutatedMembersReadAllOrNothing) {
  Session seed;
  // The two gradients give the seed text the parts worth damaging: a colour word, a hex colour, a
  // location of its own, opacity stops and a second group.
  for (const char* params : {R"({"name":"A","group":"G","stops":[[0.1,"foreground"],"#102030"],"transparency":[[0,50]]})",
                             R"({"name":"B"})"})
    ASSERT_TRUE(run(seed, "gradient.presets.new", parsed(params)));
  presets::load_presets_json(
      seed, parsed(R"({"swatches":[["S",[["s",["book",{"space":1,"values":[1,2,3,4]}],"spot"]]]],"pattern_groups":[["P",["x"]]]})"));
  // One style of the built-in set keeps the stored text about as long as the other members'.
  presets::state_of(seed).styles = {Group<presets::styles::StylePreset>{"S", {presets::styles::builtin()[0].items[1]}}};
  // One small shape in place of the built-in set, so that the mutations spread over every
  // member rather than land mostly in the 34 built-in outlines.
  presets::state_of(seed).shapes = {{"Sh", {{"tri", *presets::shapes::parse("M 0 0 L 10 0 L 10 10 Z")}}}};
  const std::string text = json::write_compact(presets::to_json(seed));
  // Fragments that are near the stored format: wrong types in valid JSON, a colour of two numbers,
  // bare member names, 65536 as the first value past the range of a book colour, and 1e400, which
  // is larger than a double can hold.
  constexpr std::string_view kSnippets[] = {"null", "[]", "{}", "\"foreground\"", "{\"rgb\":[1,2]}", "\"name\":", "-0.0",
                                            "1e400", "[[0,\"background\"]]", "\"items\":", "65536"};
  // The mutator starts from a fixed value, so a case number in a failure message leads to the same
  // text on the next run.
  testing::JsonMutator m(0x9e3f'5eed'c0de'0badull, kSnippets);
  const std::size_t rounds = testing::scaled(3000, 150);
  std::size_t read = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string mutated = text;
    // The number of edits is drawn once, in the loop's initialiser, and not again at each test of
    // the condition. Several edits on one text reach damage that a single one does not.
    for (std::size_t k = 0, edits = 1 + m.below(3); k < edits; ++k) m.mutate(mutated);
    auto value = json::parse(mutated);
    // A text that is no longer JSON says nothing about the preset reader, so it is passed over and
    // does not count as read.
    if (!value) continue;
    Session s;
    presets::load_presets_json(s, *value);
    // The reader is asked directly whether the value is acceptable, and the session is then held
    // to that answer. If it was refused, the gradients must still be the built-in ones and the
    // stored form must be the value itself.
    if (!presets::Persisted::read(*value)) {
      ASSERT_EQ(presets::state_of(s).gradients, presets::gradients::builtin()) << "case " << i;
      ASSERT_EQ(presets::to_json(s), *value) << "case " << i;
      continue;
    }
    ++read;
    // The first write may differ from the mutated text, for example where a short form was read.
    // Writing is therefore compared from the second round on: what has been written once must load
    // and be written again without a difference.
    const json::Value written = presets::to_json(s);
    Session again;
    presets::load_presets_json(again, written);
    ASSERT_EQ(presets::to_json(again), written) << "case " << i;
  }
  // Guards against a test that passes without testing: if nearly all mutations were refused, the
  // write and read check would hardly run. With 3000 rounds more than 150 must read, with 150
  // rounds more than 7.
  EXPECT_GT(read, rounds / 20);
}

TEST(StoredPresets, SwatchColoursAndKinds) {
  namespace sw = presets::swatches;
  // Each text uses another colour model, and the object and array forms both appear. The values
  // need not come back as the same text; the colour read from the stored form has to equal the
  // colour read first.
  for (const char* text : {R"({"model":"gray","values":0.5})", R"(["lab",[100.0,-128.0,127.0]])",
                           R"({"values":[0.25,0.5,0.75,1.0],"model":"cmyk"})", R"(["book",[2,[1,2,3,65535]]])"}) {
    auto c = sw::read_color(parsed(text));
    ASSERT_TRUE(c) << text << ": " << c.error();
    EXPECT_EQ(sw::read_color(sw::stored(*c)), c) << text;
  }
  EXPECT_EQ(sw::read_kind(parsed(R"("global")")), sw::SwatchKind::Global);
  // As with gradient colours, a kind may be written as an object with a null value. A value other
  // than null is refused, as the next check shows with 1.
  EXPECT_EQ(sw::read_kind(parsed(R"({"spot":null})")), sw::SwatchKind::Spot);
  EXPECT_FALSE(sw::read_kind(parsed(R"({"spot":1})")));
  // The colour parameter conversions: rgb 255, 128, 0; hsb -30, 50, 150; lab 120, -200, 50.
  struct Row {
    sw::SwatchModel model;
    std::vector<float> given;
    std::array<float, 4> want;
  };
  // A hue wraps around the circle, so -30 becomes 330 and 720 becomes 0, while the percentages are
  // clamped and divided by 100. Lab keeps its own ranges, 0..100 for lightness and -128..127 for
  // the other two. Models with fewer than four values leave the remaining places at 0.
  const Row rows[] = {
      {sw::SwatchModel::Rgb, {255, 128, 0}, {1.0f, 128.0f / 255.0f, 0, 0}},
      {sw::SwatchModel::Hsb, {-30, 50, 150}, {330, 0.5f, 1, 0}},
      {sw::SwatchModel::Hsb, {720, -5, 0}, {0, 0, 0, 0}},
      {sw::SwatchModel::Lab, {120, -200, 50}, {100, -128, 50, 0}},
      {sw::SwatchModel::Cmyk, {50, 150, -1, 100}, {0.5f, 1, 0, 1}},
      {sw::SwatchModel::Gray, {25}, {0.25f, 0, 0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(sw::from_values(r.model, r.given).values, r.want);
}

// ---- Commands -------------------------------------------------------------------------------

TEST(GradientPresetCommands, SelectStopNewEditReset) {
  const std::string e = "invalid parameters for `gradient.presets.";
  // The rows share this session and run in order, so each works on the gradient and the groups the
  // rows before it left. Adding or moving a row changes the expected texts further down.
  Session s;
  s.tool.foreground = {1, 0, 0, 1};
  struct Row {
    const char* id;
    const char* params;
    std::string want;  // the result, or the error
  };
  // Adding at 0.5 without a colour takes the colour the gradient has there, 127.5 rounded to #80.
  // An index of 1.0 is not a whole number in its written form and counts as missing. Setting the
  // opacity of stop 1 on a gradient without opacity stops first gives it full ones at both ends;
  // once all are at 100 again the list is emptied. New names are numbered across groups, so
  // "Custom 3" is used although "Mine" is empty. Appending the ten built-in groups to ten gives
  // 20.
  const Row rows[] = {
      {"select", R"({"preset":"Rainbow","group":"Basics"})",
       e + "select`: no gradient preset \"Rainbow\" (see gradient.presets.list)"},
      {"select", R"({"preset":" Black, White "})",
       R"({"current":{"name":"Black, White","stops":[[0.0,"#000000"],[1.0,"#ffffff"]],"transparency":[]}})"},
      {"stop", R"({"action":"add","location":0.5})",
       R"({"current":{"name":"Black, White","stops":[[0.0,"#000000"],[0.5,"#808080"],[1.0,"#ffffff"]],"transparency":[]}})"},
      {"stop", R"({"action":"delete","index":0})",
       R"({"current":{"name":"Black, White","stops":[[0.5,"#808080"],[1.0,"#ffffff"]],"transparency":[]}})"},
      {"stop", R"({"action":"delete","index":0})", e + "stop`: a gradient keeps at least 2 colour stops"},
      {"stop", R"({"action":"delete","index":5})", e + "stop`: no colour stop 5"},
      {"stop", R"({"action":"move","index":1.0,"location":0})", e + "stop`: missing `index` (a stop number from 0)"},
      {"stop", R"({"action":"add"})", e + "stop`: missing `location` (0..1)"},
      {"stop", R"({"action":"color","index":0})", e + "stop`: missing `color`"},
      {"stop", R"({"action":"color","index":0,"color":5})",
       e + R"(stop`: a stop colour is "#rrggbb", "foreground" or "background")"},
      {"stop", R"({"action":"color","kind":"opacity","index":0})",
       e + "stop`: unknown action `color` for opacity stops (add|move|delete|opacity)"},
      {"stop", R"({"action":"midpoint","kind":"opacity"})",
       e + "stop`: preset gradients keep midpoints at the centre (edit a Gradient Fill layer to move them)"},
      {"stop", R"({"action":"add","kind":"alpha"})", e + "stop`: unknown kind `alpha` (color|opacity)"},
      {"stop", R"({"kind":"color"})", e + "stop`: missing `action` (add|move|delete|color|opacity)"},
      {"stop", R"({"action":"spin"})", e + "stop`: unknown action `spin` (add|move|delete|color)"},
      {"stop", R"({"action":"color","index":0,"color":"foreground"})",
       R"({"current":{"name":"Black, White","stops":[[0.5,"foreground"],[1.0,"#ffffff"]],"transparency":[]}})"},
      {"stop", R"({"action":"opacity","kind":"opacity","index":1,"opacity":50})",
       R"({"current":{"name":"Black, White","stops":[[0.5,"foreground"],[1.0,"#ffffff"]],"transparency":[[0.0,100],[1.0,50]]}})"},
      {"stop", R"({"action":"opacity","kind":"opacity","index":1,"opacity":100})",
       R"({"current":{"name":"Black, White","stops":[[0.5,"foreground"],[1.0,"#ffffff"]],"transparency":[]}})"},
      {"new", "{}", R"({"group":"Basics","name":"Custom"})"},
      {"new", R"({"name":"  "})", R"({"group":"Basics","name":"Custom 2"})"},
      {"new", R"({"group":"Mine","stops":["#000000","#ffffff"],"transparency":[[0,50]]})",
       R"({"group":"Mine","name":"Custom 3"})"},
      {"new", R"({"stops":["#000000"]})", e + "new`: a gradient needs at least 2 colour stops"},
      {"edit", R"({"action":"rename","preset":"Custom 3","name":"Dark"})", R"({"name":"Dark"})"},
      {"edit", R"({"preset":"Dark"})", e + "edit`: missing `action`"},
      {"edit", R"({"action":"deleteGroup","group":"Mine"})", R"({"deleted":1,"group":"Mine"})"},
      {"reset", R"({"append":true})", R"({"groups":20})"},
      {"reset", R"({"append":"yes"})", e + "reset`: `append`: invalid type: string \"yes\", expected a boolean"},
      {"reset", "{}", R"({"groups":10})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + r.params);
    // The two revisions are added up because a success in this table moves both by one, including
    // the selection of a gradient, which is stored. A refusal moves neither, so the sum has to
    // stay the same.
    const std::uint64_t revisions = s.preset_revision + s.prefs_revision;
    const json::Value before = presets::to_json(s);
    const auto got = run(s, "gradient.presets." + std::string(r.id), parsed(r.params));
    EXPECT_EQ(text_of(got), r.want);
    EXPECT_EQ(s.preset_revision + s.prefs_revision, revisions + (got ? 2 : 0));
    if (!got) EXPECT_EQ(presets::to_json(s), before);
  }
  // The current gradient outlives the preset it came from, and the new presets sat at the
  // end of the first group before the reset.
  EXPECT_EQ(presets::state_of(s).gradient.name, "Black, White");
  const auto listed = run(s, "gradient.presets.list");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->find("groups")->if_array()->size(), 10u);
  EXPECT_EQ(*listed->find("current")->find("name"), json::Value("Black, White"));

  Session t;
  ASSERT_TRUE(run(t, "gradient.presets.reset", parsed(R"({"append":true})")));
  const auto names = run(t, "gradient.presets.list");
  // The appended copies follow the ten groups already there, so they start at position 10. A
  // clashing group name is numbered from 1, hence "Basics 1" up to "Rainbows 1".
  const json::Array& groups = *names->find("groups")->if_array();
  EXPECT_EQ(*groups[10].find("name"), json::Value("Basics 1"));
  EXPECT_EQ(*groups[19].find("name"), json::Value("Rainbows 1"));
}

TEST(GradientPresetCommands, LayersAndTheGradientTool) {
  Session s;
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":8,"height":4})")));
  s.tool.foreground = {1, 0, 0, 1};
  s.tool.background = {0, 0, 1, 1};
  // The pointer is kept for the whole test and read again after each command, so the checks below
  // see the document and its history as they are then.
  const DocState* st = s.active_state();
  // Returns a copy of the layer's gradient, so a value taken before a command still shows the old
  // state after it. The layer must exist and hold a gradient fill.
  auto fill_of = [&](LayerId id) { return std::get<Fill::Gradient>(st->doc->layer(id)->content.get_if<Fill>()->value); };

  // Apply: the settings' ranges, the style by name, no opacity stops (folded into alpha).
  auto made = run(s, "gradient.presets.apply", parsed(R"({"preset":"Foreground to Transparent","scale":500,"style":"RADIAL"})"));
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made->find("preset"), json::Value("Foreground to Transparent"));
  const LayerId applied{*made->find("layer")->if_number()->as_u64()};
  Fill::Gradient g = fill_of(applied);
  // A scale of 500 % is clamped to 150 % and stored as the factor 1.5. The style was given in
  // capitals, so its name is matched without regard to case, and the angle left out became 90.
  EXPECT_EQ(g.scale, 1.5f);
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_EQ(g.style, effects::GradientStyle::Radial);
  EXPECT_TRUE(g.opacity_stops.empty());
  ASSERT_EQ(g.stops.size(), 5u);
  // The preset's opacity is now in the alpha of the colour stops: the middle one of five is at
  // 0.5. Keeping a separate opacity list as well would apply the fade twice.
  EXPECT_EQ(g.stops[2].second.alpha, 0.5f);
  // The lower end of the range: 5 % is clamped to 10 %. A style name that is not known does not
  // make the command fail.
  EXPECT_EQ(fill_of(LayerId{*run(s, "gradient.presets.apply", parsed(R"({"scale":5,"style":"conic"})"))->find("layer")->if_number()->as_u64()}).scale, 0.1f);

  // Select recolours the active gradient fill layer: midpoints back to the centre, angle
  // and style kept; "applyToLayer" false leaves it.
  ASSERT_TRUE(run(s, "gradient.fill.set", parsed(R"({"layer":)" + std::to_string(applied.value) + R"(,"midpoints":[0.2,0.3,0.4,0.6]})")));
  // Selecting a preset recolours the active layer, and another fill layer has been made since this
  // one, so the layer under test is made active by hand.
  s.docs[0].active_layer = applied;
  // The count of undo steps is taken once and compared after two commands, the one told to leave
  // the layer alone and the one that is refused. Neither may add a step.
  const std::size_t steps = st->history.entries().size();
  auto kept = run(s, "gradient.presets.select", parsed(R"({"preset":"Black, White","applyToLayer":false})"));
  EXPECT_EQ(kept->find("layer"), nullptr);
  EXPECT_EQ(st->history.entries().size(), steps);
  // An "applyToLayer" of another type is refused and recolours nothing; left out, it applies.
  auto wrong = run(s, "gradient.presets.select", parsed(R"({"preset":"Black, White","applyToLayer":"no"})"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(text_of(wrong), "invalid parameters for `gradient.presets.select`: `applyToLayer`: invalid type: string "
                            "\"no\", expected a boolean");
  EXPECT_EQ(st->history.entries().size(), steps);
  auto recoloured = run(s, "gradient.presets.select", parsed(R"({"preset":"Black, White"})"));
  ASSERT_TRUE(recoloured) << recoloured.error();
  EXPECT_EQ(st->history.entries().back(), "Change Gradient Fill");
  EXPECT_EQ(*recoloured->find("layer"), json::Value(applied.value));
  // The fill is read again because g is a copy from before the selection.
  g = fill_of(applied);
  EXPECT_TRUE(g.midpoints.empty());
  EXPECT_EQ(g.style, effects::GradientStyle::Radial);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[1].second.c[0], 1.0f);

  // The Gradient tool and a gradient fill layer take a preset by name; an unknown name
  // keeps the refusal; without a name they use the current gradient.
  s.docs[0].active_layer = st->doc->layers.front().id;
  EXPECT_EQ(text_of(run(s, "paint.gradient", parsed(R"({"from":[0,0],"to":[8,0],"gradient":"Spectrum"})"))),
            R"(invalid parameters for `paint.gradient`: no gradient preset "Spectrum")");
  auto rainbow = run(s, "gradient.fill.create", parsed(R"({"from":[0,0],"to":[8,0],"gradient":"Rainbow"})"));
  ASSERT_TRUE(rainbow) << rainbow.error();
  EXPECT_EQ(fill_of(LayerId{*rainbow->find("layer")->if_number()->as_u64()}).stops.size(), 13u);
  // No preset is named, so the stops are those of the current gradient, black to white from the
  // selection above, and the given transparency is added to it.
  auto current = run(s, "gradient.fill.create", parsed(R"({"from":[0,0],"to":[8,0],"transparency":[[0,100],[1,0]]})"));
  g = fill_of(LayerId{*current->find("layer")->if_number()->as_u64()});
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].second.c, (std::array<float, 4>{0, 0, 0, 0}));
  // This command keeps the opacity stops as a list of their own, with 100 and 0 percent stored as
  // 1 and 0, where applying a preset folds them into the colour stops.
  EXPECT_EQ(g.opacity_stops, (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {1.0f, 0.0f}}));
  s.docs[0].active_layer = st->doc->layers.front().id;
  const auto painted = run(s, "paint.gradient", parsed(R"({"from":[0,0],"to":[8,0],"gradient":"Blue 01"})"));
  EXPECT_TRUE(painted) << painted.error();
  EXPECT_FALSE(run(s, "gradient.presets.apply", parsed(R"({"preset":"Nope"})")));
}

// ---- Pattern presets ------------------------------------------------------------------------

// The groups "pattern.presets.list" shows, as ids.
Groups<std::string> listed_ids(Session& s) {
  // Goes through the command instead of the session's state, so the result is what a user of the
  // list sees. A failed call is reported and gives an empty list, because the answer must not be
  // read then.
  Groups<std::string> out;
  const auto r = run(s, "pattern.presets.list");
  EXPECT_TRUE(r.has_value());
  if (!r) return out;
  for (const json::Value& g : *r->find("groups")->if_array()) {
    out.push_back({*g.find("name")->if_string(), {}});
    for (const json::Value& p : *g.find("patterns")->if_array()) out.back().items.push_back(*p.find("id")->if_string());
  }
  return out;
}

// Library additions and deletions and the group actions at random, against a model of the
// library (ids in order) and of the groups, kept in step the plain way after each action.
TEST(PatternPresets, GroupsFollowTheLibraryLikeAListModel) {
  std::mt19937 rng(20261221);
  Session s;
  // This is the session's own vector, so pushing to it grows the library without a command, and
  // its content can be compared with the model after the commands have deleted from it.
  std::vector<pattern::Pattern>& lib = pattern_library(s).patterns;
  // A copy and not a reference, because the first pattern can be deleted or moved in memory while
  // its size and surface are still needed for new patterns.
  const pattern::Pattern seed = lib.front();
  std::vector<std::pair<std::string, std::string>> lib_model;  // (id, name)
  for (const pattern::Pattern& p : lib) lib_model.emplace_back(p.id, p.name);
  Groups<std::string> model = presets::patterns::builtin_groups();
  ASSERT_EQ(model, listed_ids(s));
  ASSERT_EQ(model.size(), 2u);
  EXPECT_EQ(model[0].items.size() + model[1].items.size(), 7u);
  // The model finds patterns by name, as the commands do, but files them by id, since the groups
  // hold ids. A name that was deleted, or "Nope", gives nothing and marks the action as one that
  // must fail.
  auto id_of = [&](const std::string& name) -> std::optional<std::string> {
    for (const auto& [id, n] : lib_model)
      if (n == name) return id;
    return std::nullopt;
  };
  // Returns an iterator to the first group of that name or the end of the list. Adding to the
  // model can invalidate it, so it has to be looked up again after a push_back.
  auto group_at = [&](const std::string& name) { return std::ranges::find(model, name, &Group<std::string>::name); };
  // Repeats the rule that ties the groups to the library. Ids the library no longer has are
  // dropped from their groups first; then patterns that no group holds are added to "Patterns" in
  // library order, and that group is made at the end if it is missing. If nothing is loose, no
  // group is made.
  auto sync_model = [&] {
    auto known = [&](const std::string& id) { return std::ranges::find(lib_model, id, &std::pair<std::string, std::string>::first) != lib_model.end(); };
    for (auto& g : model) std::erase_if(g.items, [&](const std::string& id) { return !known(id); });
    std::vector<std::string> loose;
    for (const auto& [id, n] : lib_model)
      if (!presets::find(model, id)) loose.push_back(id);
    if (loose.empty()) return;
    if (group_at("Patterns") == model.end()) model.push_back({"Patterns", {}});
    group_at("Patterns")->items.insert(group_at("Patterns")->items.end(), loose.begin(), loose.end());
  };
  std::vector<std::string> names = {"Dots", "Grid", "Weave", "Bricks", "Nope"};
  const std::vector<std::string> group_names = {"Geometric", "Textures", "Patterns", "G"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto q = [](const std::string& t) { return json::write_compact(json::Value(t)); };
  const int steps = std::max(100, static_cast<int>(1200 * testing::test_scale()));
  for (int step = 0; step < steps; ++step) {
    // The six actions are growing the library, deleting a pattern, moving one, deleting a group,
    // making a group and renaming one. Growth bypasses the command, so that the groups have to
    // catch up when they are next listed.
    const unsigned action = rng() % 6;
    const std::string name = pick(names), group = pick(group_names);
    std::string params;
    bool ok = true;
    if (action == 0) {  // the library grows (a Define Pattern or an import)
      const std::string made = "p" + std::to_string(step);
      lib.push_back(pattern::Pattern::create(made, seed.surface, seed.width, seed.height));
      lib_model.emplace_back(lib.back().id, made);
      // The new name can be picked from now on, and it stays in the list after its pattern is
      // deleted, so later steps also ask for names that are gone.
      names.push_back(made);
      sync_model();
      EXPECT_EQ(listed_ids(s), model);
      continue;
    }
    if (action == 1) {
      params = R"({"action":"delete","preset":[)" + q(name) + "]}";
      ok = id_of(name).has_value();
      if (ok) std::erase_if(lib_model, [&](const auto& e) { return e.second == name; });
    } else if (action == 2) {
      params = R"({"action":"move","preset":)" + q(name) + R"(,"to":)" + q(group) + "}";
      ok = id_of(name).has_value();
      if (ok) {
        const std::string id = *id_of(name);
        const auto at = presets::find(model, id);
        // The id is taken out before the target group is looked up, so a move within one group
        // ends with the pattern at the end and not listed twice.
        model[at->first].items.erase(model[at->first].items.begin() + static_cast<std::ptrdiff_t>(at->second));
        if (group_at(group) == model.end()) model.push_back({group, {}});
        group_at(group)->items.push_back(id);
      }
    } else if (action == 3) {
      params = R"({"action":"deleteGroup","group":)" + q(group) + "}";
      const auto g = group_at(group);
      ok = g != model.end();
      if (ok) {
        // Deleting a pattern group deletes its patterns from the library too. The ids are copied
        // first, because erasing the group destroys the list they would be read from.
        const std::vector<std::string> ids = g->items;
        model.erase(g);
        std::erase_if(lib_model, [&](const auto& e) { return std::ranges::find(ids, e.first) != ids.end(); });
      }
    } else if (action == 4) {
      params = R"({"action":"newGroup","name":)" + q(group) + "}";
      // Making a group does not fail on a taken name: the number goes up from 1 until the name is
      // free, the same rule that the other preset families follow.
      model.push_back({presets::free_name(group, 1, [&](const std::string& n) { return group_at(n) != model.end(); }), {}});
    } else {
      params = R"({"action":"renameGroup","group":)" + q(group) + R"(,"name":)" + q(pick(group_names)) + "}";
      const auto g = group_at(group);
      ok = g != model.end();
      // The new name was drawn at random while the parameters were built, so it is read back from
      // them; drawing again would give the model another name.
      if (ok) g->name = *parsed(params).find("name")->if_string();
    }
    SCOPED_TRACE(params);
    const auto r = run(s, "pattern.presets.edit", parsed(params));
    EXPECT_EQ(r.has_value(), ok) << text_of(r);
    // Runs after refused actions as well. Nothing is loose or unknown then, so the model stays as
    // it was and the comparison shows that the refusal changed nothing.
    sync_model();
    ASSERT_EQ(listed_ids(s), model);
    // The stored groups too: the list skips ids the library lacks, the groups must not hold any.
    ASSERT_EQ(*presets::state_if(s)->pattern_groups, model);
    // The library itself is compared too, by ids in order. A deletion that took the wrong pattern,
    // or reordered the rest, could leave the groups looking right.
    std::vector<std::string> ids;
    for (const pattern::Pattern& p : lib) ids.push_back(p.id);
    std::vector<std::string> want;
    for (const auto& e : lib_model) want.push_back(e.first);
    ASSERT_EQ(ids, want);
  }
}

TEST(PatternPresets, CommandsAndTheirLayers) {
  const std::string e = "invalid parameters for `pattern.presets.";
  Session s;
  EXPECT_EQ(text_of(run(s, "pattern.presets.apply")),
            "command `pattern.presets.apply` is not available right now: no document open");
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":8,"height":4})")));
  const DocState* st = s.active_state();
  // Looks the id up by name at the time of the call, and gives the empty string when no pattern
  // has the name; the checks after the table use that to show that a pattern is gone.
  auto id_named = [&](std::string_view n) {
    for (const pattern::Pattern& p : pattern_library(s).patterns)
      if (p.name == n) return p.id;
    return std::string();
  };
  auto fill_of = [&](LayerId id) { return std::get<Fill::Pattern>(st->doc->layer(id)->content.get_if<Fill>()->value); };
  // Nothing has been selected yet, and the list says so with a null instead of leaving the key
  // out.
  EXPECT_EQ(*run(s, "pattern.presets.list")->find("current"), json::Value());

  // Select: by display name without regard to case; only the preset revision moves.
  const std::uint64_t prefs = s.prefs_revision, revision = s.preset_revision;
  EXPECT_EQ(text_of(run(s, "pattern.presets.select", parsed(R"({"pattern":" dots "})"))),
            R"({"name":"Dots","pattern":")" + id_named("Dots") + "\"}");
  EXPECT_EQ(s.prefs_revision, prefs);
  EXPECT_EQ(s.preset_revision, revision + 1);
  EXPECT_EQ(*run(s, "pattern.presets.list")->find("current"), json::Value(id_named("Dots")));
  EXPECT_EQ(text_of(run(s, "pattern.presets.select", parsed(R"({"pattern":"Nope"})"))),
            e + R"(select`: no pattern "Nope" (see pattern.presets.list))");

  // Apply defaults to the current pattern; selecting another re-points that layer only.
  auto made = run(s, "pattern.presets.apply", parsed(R"({"scale":50})"));
  ASSERT_TRUE(made) << made.error();
  const LayerId layer{*made->find("layer")->if_number()->as_u64()};
  EXPECT_EQ(fill_of(layer).id, id_named("Dots"));
  EXPECT_EQ(fill_of(layer).scale, 0.5f);
  const auto grid = run(s, "pattern.presets.select", parsed(R"({"pattern":"Grid"})"));
  ASSERT_TRUE(grid) << grid.error();
  EXPECT_EQ(*grid->find("layer"), json::Value(layer.value));
  EXPECT_EQ(st->history.entries().back(), "Change Pattern Fill");
  EXPECT_EQ(fill_of(layer).id, id_named("Grid"));
  // Changing the pattern keeps the layer's own settings, so the scale of 50 % from the apply
  // command is still there.
  EXPECT_EQ(fill_of(layer).scale, 0.5f);
  // A document carries its own list of patterns. Pointing the layer at another pattern has to put
  // that pattern into the document as well, or the layer would refer to an id the document does
  // not hold.
  EXPECT_TRUE(std::ranges::any_of(st->doc->patterns, [&](const pattern::Pattern& p) { return p.id == id_named("Grid"); }));
  const std::size_t steps = st->history.entries().size();
  EXPECT_EQ(run(s, "pattern.presets.select", parsed(R"({"pattern":"Weave","applyToLayer":false})"))->find("layer"), nullptr);
  EXPECT_EQ(st->history.entries().size(), steps);

  // New: the defined pattern goes to the named group only, else to "Patterns".
  const auto mine = run(s, "pattern.presets.new", parsed(R"({"name":"Mine","group":" Custom "})"));
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_TRUE(run(s, "pattern.presets.new", parsed(R"({"name":"Other","rect":[0,0,2,2]})")));
  // The listing is cut from "Patterns[" to its end, so the check covers the two groups that
  // received a pattern and their order, and does not depend on what the built-in groups hold.
  const std::string groups = shown(listed_ids(s));
  EXPECT_EQ(groups.substr(groups.find("Patterns[")), "Patterns[" + id_named("Other") + "]Custom[" + id_named("Mine") + "]");
  EXPECT_EQ(text_of(run(s, "pattern.presets.new", parsed(R"({"rect":[0,0,0,0]})"))),
            "invalid parameters for `edit.definePattern`: the area is empty");

  struct Row {
    const char* params;
    std::string want;
  };
  // These rows also run in order on one session. The ids are looked up while the table is built,
  // before the rename, which works because a rename keeps the id. "renamed" finds "Renamed"
  // without regard to case. Deleting the group "Custom" takes two patterns, since the move above
  // put the renamed one beside "Mine". The list with "Nope" is handed on to `pattern.delete`,
  // whose id the message shows.
  const Row rows[] = {
      {R"({"action":"rename","preset":"Other","name":"Renamed"})",
       R"({"name":"Renamed","pattern":")" + id_named("Other") + "\"}"},
      {R"({"action":"rename","preset":"Other"})", e + "edit`: missing `name`"},
      {R"({"action":"move","preset":"Nope","to":"Custom"})", e + R"(edit`: no pattern "Nope")"},
      {R"({"action":"move","preset":"renamed","to":"Custom","index":0})", R"({"group":"Custom"})"},
      {R"({"action":"deleteGroup","group":"Nope"})", e + R"(edit`: no group "Nope")"},
      // An entry that is no text names no pattern: the list is refused, nothing deleted.
      {R"({"action":"delete","preset":[3]})", e + "edit`: no pattern 3"},
      {R"({"action":"delete","preset":["Bricks","Nope","Weave"]})", "invalid parameters for `pattern.delete`: no library pattern \"Nope\""},
      {R"({"action":"deleteGroup","group":"Custom"})", R"({"deleted":2,"group":"Custom"})"},
      {R"({"preset":"Dots"})", e + "edit`: missing `action`"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    EXPECT_EQ(text_of(run(s, "pattern.presets.edit", parsed(r.params))), r.want);
  }
  // Bricks went before the failing name, Weave stayed; the deleted group took its patterns.
  EXPECT_EQ(id_named("Bricks"), "");
  EXPECT_NE(id_named("Weave"), "");
  EXPECT_EQ(id_named("Mine"), "");
  EXPECT_EQ(id_named("Renamed"), "");
  // Seven built-in patterns and two new ones make nine; Bricks and the two of the deleted group
  // are gone, which leaves six.
  EXPECT_EQ(pattern_library(s).patterns.size(), 6u);
}

TEST(PatternPresets, GroupsRoundTripThroughThePreferencesFile) {
  testing::TempDir dir;
  const auto file = dir.path / "preferences.json";
  Session s;
  // The groups are not stored until a pattern command has set them up, so a new session writes
  // null here. The round trip below therefore needs the three edits first.
  EXPECT_EQ(presets::to_json(s).find("pattern_groups")->is_null(), true);
  for (const char* p : {R"({"action":"newGroup","name":"Mine"})", R"({"action":"move","preset":"Dots","to":"Mine"})",
                        R"({"action":"renameGroup","group":"Textures","name":"Rough"})"})
    ASSERT_TRUE(run(s, "pattern.presets.edit", parsed(p)));
  // A pattern moved, a group made and a group renamed all have to survive the file. The reader is
  // a new session, so nothing can come from the state that wrote it.
  ASSERT_TRUE(prefs::write_prefs_file(file, s.prefs_value()));
  Session back;
  const prefs::PrefsFileLoad r = prefs::load_prefs_file(back, file);
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(listed_ids(back), listed_ids(s));
  // The two built-in groups keep the first places and the new one follows as the third.
  EXPECT_EQ(listed_ids(back)[2].name, "Mine");
  EXPECT_EQ(back.prefs_value(), s.prefs_value());
}

// ---- Migrate Presets ------------------------------------------------------------------------

TEST(MigratePresets, AddsNewGroupsByNameAndRefusesBadFiles) {
  testing::TempDir dir;
  // Paths are written as JSON text because they are pasted into the parameters below; a backslash
  // or quote in a path would otherwise break them.
  auto q_path = [](const std::string& p) { return json::write_compact(json::Value(p)); };
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.path / name, std::ios::binary) << text;
    return (dir.path / name).string();
  };
  const json::Value stored = presets::to_json(Session());
  const std::string basics = json::write_compact(stored.find("gradients")->if_array()->front());
  std::string mine = basics;
  // Makes a second group with the same presets under another name. The 15 is the length of the
  // text being replaced, `"name":"Basics"`, and has to change along with it.
  mine.replace(mine.find(R"("name":"Basics")"), 15, R"("name":"Mine")");
  // A preferences file keeps the collections under `presets`. By name, "Basics" and "Geometric"
  // already exist in the session, "Extra" is given twice and is added once, and the tool preset
  // lacks its `tool`. One gradient group, one pattern group and one style group are left to add.
  const std::string prefs_file = write("prefs.json", R"({"general":{},"presets":{"gradients":[)" + basics + "," + mine +
                                                         R"(],"pattern_groups":[["Geometric",[]],["Extra",["x"]],["Extra",[]]],"styles":[["S",[]]],"tool_presets":[{"name":"T"}]}})");
  // Here the collections stand at the top of the file. The gradients are of the wrong type and add
  // nothing, which must not keep the pattern group from being added.
  const std::string bare = write("presets.json", R"({"gradients":{"name":"x"},"pattern_groups":[["Loose",["y"]]]})");
  const std::string bad_item = write("bad.json", R"({"gradients":[["G",[5]]],"pattern_groups":[["P",[1]]]})");
  const std::string damaged = write("damaged.json", R"({"gradients": [)");
  const std::string big = (dir.path / "big.json").string();
  write("big.json", "{}");
  // Grows the file to one byte over the limit without writing that much data from here, so the
  // refusal must come from its size.
  std::filesystem::resize_file(big, migrate_cmds::kMaxFileBytes + 1);
  const std::string added = R"({"added":{"gradients":%g,"patternGroups":%p,"shapes":%h,"styles":%s,"toolPresets":%t},"migrated":%m})";
  // Fills the template with the counts in the order gradients, pattern groups, styles, shapes and
  // tool presets; the total is their sum. The order differs from the one in the text, where shapes
  // stand before styles.
  auto counts = [&](int g, int p, int st = 0, int h = 0, int tp = 0) {
    std::string t = added;
    for (const auto& [key, v] : {std::pair{"%g", g}, {"%p", p}, {"%h", h}, {"%s", st}, {"%t", tp}, {"%m", g + p + st + h + tp}})
      t.replace(t.find(key), 2, std::to_string(v));
    return t;
  };
  // Styles, shapes and tool presets: a group or preset of a name the session has is
  // skipped; a tool preset list with one unreadable element adds nothing.
  const json::Value& builtin_style = stored.find("styles")->if_array()->front();
  const std::string others = write("others.json", R"({"styles":[)" + json::write_compact(builtin_style) +
      R"(,["Own Styles",[]]],"shapes":[["Own Shapes",[{"name":"Tri","path":)" +
      json::write_compact(presets::shapes::stored({"Tri", *presets::shapes::parse("M 0 0 L 3 0 L 3 3 Z")}).if_object()->at("path")) +
      R"(}]]],"tool_presets":[{"name":"Mine","tool":"brush","options":{}},{"name":"Soft Round 100 px","tool":"brush"}]})");
  const std::string half_tools = write("tools.json", R"({"tool_presets":[{"name":"New","tool":"brush"},{"name":"Bad"}]})");
  struct Row {
    std::string path;  // a JSON value
    std::string want;  // the result, or the start of the error
  };
  // The session is shared by the rows, so a file given a second time adds nothing: its groups are
  // there by name from the first run. For files that cannot be read the row holds just the start
  // of the message, because the rest depends on the parser or the system.
  const Row rows[] = {
      {q_path(prefs_file), counts(1, 1, 1)},
      {q_path(prefs_file), counts(0, 0)},
      {q_path(others), counts(0, 0, 1, 1, 1)},
      {q_path(others), counts(0, 0)},
      {q_path(half_tools), counts(0, 0)},
      {q_path(bare), counts(0, 1)},
      {q_path(bad_item), counts(0, 0)},
      {q_path(damaged), "`" + damaged + "` is not JSON: "},
      {q_path(big), "read `" + big + "`: the file is larger than"},
      {q_path(dir.path.string()), "read `" + dir.path.string() + "`: "},
      {q_path("/dev/null"), "read `/dev/null`: "},
      {q_path((dir.path / "none.json").string()), "read `" + (dir.path / "none.json").string() + "`: "},
      {"5", "invalid parameters for `edit.presets.migratePresets`: need `path` to a presets or preferences file"},
  };
  Session s;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    const json::Value before = presets::to_json(s);
    const std::uint64_t revisions = s.preset_revision + s.prefs_revision;
    const auto got = run(s, "edit.presets.migratePresets", parsed(R"({"path":)" + r.path + "}"));
    const std::string text = text_of(got);
    // Comparing the start serves both kinds of row. For a success the lengths are compared as
    // well, which together means the whole answer is equal.
    EXPECT_EQ(text.substr(0, r.want.size()), r.want);
    if (got) EXPECT_EQ(text.size(), r.want.size());
    // A run that adds nothing is still a success, but it may move no revision. So the expected
    // step depends on the count in the answer and not on whether the command succeeded.
    const bool moved = got && *got->find("migrated") != json::Value(std::uint64_t{0});
    EXPECT_EQ(s.preset_revision + s.prefs_revision, revisions + (moved ? 2 : 0));
    if (!moved) EXPECT_EQ(presets::to_json(s), before);
  }
  // The existing group kept its own items; the new ones came whole, at the end.
  const PresetState& st = *presets::state_if(s);
  EXPECT_EQ(st.gradients.back().name, "Mine");
  // "Mine" was made from the built-in group by changing its name, so equal items show that the
  // presets were copied completely and unchanged.
  EXPECT_EQ(st.gradients.back().items, st.gradients.front().items);
  // "Extra" keeps the id x although the library has no such pattern, and the second "Extra" of the
  // file, which was empty, neither replaced nor doubled it.
  EXPECT_EQ(shown(*st.pattern_groups).substr(shown(*st.pattern_groups).find("Extra")), "Extra[x]Loose[y]");
  EXPECT_EQ(*run(s, "pattern.presets.list")->find("groups")->if_array()->at(2).find("name"), json::Value("Extra"));
}


// ---- Targets of another type --------------------------------------------------------------

// Every family's command that names a preset or a group, given one as another JSON value
// than a text (or, for the tool presets' filter, a group they do not have), through
// dispatch: refused with the family's not-found text, the value shown as JSON, and nothing
// changes: no collection, no pattern of the library, no document, undo step or revision.
// The words and names beside them refuse a value of another type with the record reader's
// text.
TEST(PresetCommands, TargetsOfAnotherTypeAreRefusedAndChangeNothing) {
  struct Row {
    std::string_view id, params, refusal;
  };
  // Where a list holds a sound name and a value of another type, the sound one names a preset made
  // in the set-up, so a command that deleted as it went along would be caught. In the rows with a
  // wrong `group` the preset exists too, which shows that the filter is refused and not ignored.
  const Row rows[] = {
      {"gradient.presets.edit", R"({"action":5})", "`action`: invalid type: integer `5`, expected a string"},
      {"gradient.presets.edit", R"({"action":"rename","preset":5,"name":"GQ"})", "no preset 5"},
      {"gradient.presets.edit", R"({"action":"move","preset":["GP"],"to":"Blues"})", R"(no preset ["GP"])"},
      {"gradient.presets.edit", R"({"action":"delete","preset":["GP",5]})", "no preset 5"},
      {"gradient.presets.edit", R"({"action":"delete","preset":true})", "no preset true"},
      {"gradient.presets.edit", R"({"action":"rename","preset":"GP","name":"GQ","group":1})", "no group 1"},
      {"gradient.presets.edit", R"({"action":"renameGroup","group":{"a":1},"name":"X"})", R"(no group {"a":1})"},
      {"gradient.presets.edit", R"({"action":"deleteGroup","group":["Basics"]})", R"(no group ["Basics"])"},
      {"gradient.presets.apply", R"({"angle":"45"})", "`angle`: invalid type: string \"45\", expected f64"},
      {"gradient.presets.apply", R"({"scale":true})", "`scale`: invalid type: boolean `true`, expected f64"},
      {"gradient.presets.apply", R"({"style":1})", "`style`: invalid type: integer `1`, expected a string"},
      {"gradient.presets.apply", R"({"reverse":"yes"})", "`reverse`: invalid type: string \"yes\", expected a boolean"},
      {"paint.gradient", R"({"from":[0,0],"to":[8,0],"gradient":5})", "no gradient preset 5"},
      {"paint.gradient", R"({"from":[0,0],"to":[8,0],"gradient":["GP"]})", R"(no gradient preset ["GP"])"},
      {"pattern.presets.edit", R"({"action":true})", "`action`: invalid type: boolean `true`, expected a string"},
      {"pattern.presets.edit", R"({"action":"rename","preset":5,"name":"PU"})", "no pattern 5"},
      {"pattern.presets.edit", R"({"action":"delete","preset":["PT",5]})", "no pattern 5"},
      {"pattern.presets.edit", R"({"action":"delete","preset":5})", "no pattern 5"},
      {"pattern.presets.edit", R"({"action":"move","preset":[1],"to":"G"})", "no pattern [1]"},
      {"pattern.presets.edit", R"({"action":"move","preset":"PT","to":"G","group":false})", "no group false"},
      {"pattern.presets.edit", R"({"action":"deleteGroup","group":5})", "no group 5"},
      {"style.presets.edit", R"({"action":["rename"]})", "`action`: invalid type: sequence, expected a string"},
      {"style.presets.edit", R"({"action":"rename","preset":5,"name":"X"})", "no preset 5"},
      {"style.presets.edit", R"({"action":"delete","preset":["Drop Shadow",{}]})", "no preset {}"},
      {"style.presets.edit", R"({"action":"deleteGroup","group":0})", "no group 0"},
      {"style.presets.apply", R"({"preset":5})", "no style 5 (see style.presets.list)"},
      {"style.presets.apply", R"({"preset":["Drop Shadow"]})", R"(no style ["Drop Shadow"] (see style.presets.list))"},
      {"shape.presets.edit", R"({"action":5})", "`action`: invalid type: integer `5`, expected a string"},
      {"shape.presets.edit", R"({"action":"rename","preset":"Blob","name":"B2","group":5})", "no group 5"},
      {"shape.presets.edit", R"({"action":"delete","preset":"Blob","group":[]})", "no group []"},
      {"shape.presets.edit", R"({"action":"rename","preset":"Blob","name":5})",
       "`name`: invalid type: integer `5`, expected a string"},
      {"shape.presets.edit", R"({"action":"delete","preset":5})", "no preset 5"},
      {"shape.presets.edit", R"({"action":"delete","preset":["Blob",true]})", "no preset true"},
      {"shape.presets.place", R"({"preset":5})", "no shape 5 (see shape.presets.list)"},
      {"shape.presets.place", R"({"preset":{"name":"Blob"}})", R"(no shape {"name":"Blob"} (see shape.presets.list))"},
      {"tool.presets.edit", R"({"action":"rename","preset":5,"name":"TQ"})", "no preset 5"},
      {"tool.presets.edit", R"({"action":"delete","preset":["TP",5]})", "no preset 5"},
      {"tool.presets.edit", R"({"action":"delete","preset":"TP","group":5})", "no group 5"},
      // The list is one group with an empty name: a filter naming another matches nothing.
      {"tool.presets.edit", R"({"action":"delete","preset":"TP","group":"Brushes"})", R"(no preset "TP")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + std::string(r.params));
    Session s;
    ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":16,"height":16})")));
    // Gives the families the presets that the rows name. The pattern list comes last because it
    // brings "PT" into the groups; if that happened first in the command under test, the state
    // would change for a reason unrelated to the refusal.
    for (const auto& [id, params] : {std::pair{"edit.definePattern", R"({"name":"PT"})"},
                                     std::pair{"gradient.presets.new", R"({"name":"GP"})"},
                                     std::pair{"tool.presets.new", R"({"tool":"brush","name":"TP"})"},
                                     std::pair{"pattern.presets.list", "{}"}})
      ASSERT_TRUE(run(s, id, parsed(params))) << id;
    // The custom shape is put straight into the state, without a command, so it moves no revision.
    // The optional has to be created first, as a new session has no custom shapes.
    PresetState& st = presets::state_of(s);
    st.custom_shapes.emplace();
    st.custom_shapes->push_back(presets::shapes::stored({"Blob", *presets::shapes::parse("O 5 5 5")}));
    // Everything compared below is taken after the set-up, so the document, the presets and the
    // revisions made there are part of the starting state.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const json::Value prefs = s.prefs_value();
    const std::uint64_t preset_revision = s.preset_revision, prefs_revision = s.prefs_revision;
    std::vector<std::pair<std::string, std::string>> patterns;
    // Names are kept beside the ids, because a rename would leave the ids as they were.
    for (const pattern::Pattern& q : pattern_library(s).patterns) patterns.emplace_back(q.id, q.name);
    const Rgba foreground = s.tool.foreground;

    EXPECT_EQ(text_of(run(s, r.id, parsed(r.params))),
              "invalid parameters for `" + std::string(r.id) + "`: " + std::string(r.refusal));
    edit_checks::expect_unchanged(s, before);
    EXPECT_EQ(s.prefs_value(), prefs);
    EXPECT_EQ(s.preset_revision, preset_revision);
    EXPECT_EQ(s.prefs_revision, prefs_revision);
    std::vector<std::pair<std::string, std::string>> after;
    for (const pattern::Pattern& q : pattern_library(s).patterns) after.emplace_back(q.id, q.name);
    EXPECT_EQ(after, patterns);
    EXPECT_EQ(s.tool.foreground, foreground);
  }
}


// ---- A success that changes nothing ---------------------------------------------------------

// Every preset command whose request leaves the collections as they were, through dispatch
// on a session prepared so that it changes nothing: it answers as it always has, and the
// preset, preferences and brush-preset revisions, the stored collections, the brush
// presets, the preferences value and the document with its undo history stay as they were.
// Beside them the rows of real changes, which move each revision by one (selecting a
// pattern only the preset revision, a brush preset command only the brush-preset one), and
// the one request that counts as a change although it changes nothing: deleting an empty
// list of swatches. In the texts "@PT" stands for the id of the pattern named "PT", "@blob"
// for a stored custom shape named "Blob", "@ase" for the built-in swatches as an .ase file
// and "@mine" for a preset file holding the brush preset "Mine" saved from a new session's
// brush.
TEST(PresetCommands, ASuccessThatChangesNothingMovesNoRevision) {
  struct Step {
    std::string_view id;
    std::string params;
  };
  struct Row {
    std::vector<Step> set_up;
    std::string_view id;
    // `want` is compared as the whole answer. The defaults after it describe a request that
    // changes nothing, so just the rows of real changes, and the one exception, give the last
    // columns.
    std::string params, want;
    // How far each revision moves, and whether the collections (the brush presets, when
    // the brush-preset revision moves) change.
    std::uint64_t preset_moves = 0, prefs_moves = 0;
    bool changes = false;
    std::uint64_t brush_moves = 0;
  };
  const std::string blob =
      json::write_compact(presets::shapes::stored({"Blob", *presets::shapes::parse("M 0 0 L 3 0 L 3 3 Z")}));
  std::string ase;
  {
    // The file is exported from a session of its own, and the answer's `data` is kept as JSON
    // text, quotes included, so it can be pasted as a value into the parameters.
    Session scratch;
    const auto made = run(scratch, "swatches.export", parsed(R"({"format":"ase"})"));
    ASSERT_TRUE(made) << made.error();
    ase = json::write_compact(*made->find("data"));
  }
  std::string mine;
  {
    // Exporting leaves built-in presets out unless asked, so the file holds "Mine" alone and
    // importing it answers with one brush.
    Session scratch;
    ASSERT_TRUE(run(scratch, "brush.presets.save", parsed(R"({"name":"Mine"})")));
    const auto made = run(scratch, "edit.presets.exportImportPresets", parsed(R"({"kinds":["brushes"]})"));
    ASSERT_TRUE(made) << made.error();
    mine = json::write_compact(*made->find("data"));
  }
  auto n = [](std::size_t v) { return std::to_string(v); };
  const std::vector<brush::BrushPreset> builtin_brushes = paint::presets::builtin();
  // The Preset Manager's answer for the built-in brush presets.
  const std::string builtin_brush_names = [&] {
    json::Array names;
    for (const brush::BrushPreset& b : builtin_brushes) names.emplace_back(b.name);
    return json::write_compact(json::Value(json::Object{{"brushes", json::Value(std::move(names))}}));
  }();
  std::size_t swatches = 0;
  for (const auto& g : presets::swatches::builtin()) swatches += g.items.size();
  const std::string gp = R"({"current":{"name":"GP","stops":[[0.0,"foreground"],[1.0,"background"]],"transparency":[]}})";
  const std::vector<Step> with_gp{{"gradient.presets.new", R"({"name":"GP"})"},
                                   {"gradient.presets.select", R"({"preset":"GP"})"}};
  // The listing after the definition files "PT" into a group. Without it the first edit would do
  // that filing and the collections would change although the request asked for nothing new.
  const std::vector<Step> with_pt{{"edit.definePattern", R"({"name":"PT"})"}, {"pattern.presets.list", "{}"}};
  const std::vector<Step> with_tp{{"tool.presets.new", R"({"tool":"brush","name":"TP"})"}};
  const std::string import_blob =
      R"({"action":"import","kinds":["customShapes"],"data":{"format":"brevanto-presets","version":1,"customShapes":[@blob]}})";
  // The import itself serves as the set-up, so the row that imports the same text again meets
  // exactly the shape it brings.
  const std::vector<Step> with_blob{{"edit.presets.exportImportPresets", import_blob}};
  const std::string make_default = R"({"kind":"dropShadow","params":{"distance":5}})";
  const std::string replace_ase = R"({"mode":"replace","data":@ase})";
  const std::vector<Step> with_mine{{"brush.presets.save", R"({"name":"Mine"})"}};
  const std::vector<Step> with_mine_in_f{{"brush.presets.save", R"({"name":"Mine"})"},
                                         {"brush.presets.move", R"({"name":"Mine","folder":["F"]})"}};
  // Defining a brush tip needs pixels, so a 4 by 4 area is selected and filled with black. The row
  // then defines the tip again from the same area, and its answer shows that width and height.
  const std::vector<Step> with_tip{{"select.rect", R"({"x":2,"y":2,"width":4,"height":4})"},
                                   {"edit.fill", R"({"contents":"black"})"},
                                   {"brush.defineFromSelection", R"({"name":"Tip"})"}};
  const std::string import_mine = R"({"action":"import","data":@mine})";
  // The count covers the whole brush list, the built-in presets and the saved one, and it is the
  // same for the first save and the repeated one.
  const std::string saved_mine = R"({"count":)" + n(builtin_brushes.size() + 1) + R"(,"name":"Mine"})";
  // A request that repeats what is there has to answer in full, just as if it had done something,
  // so callers need no special case; the difference shows in the revisions alone. Some places
  // depend on the built-in order: Hard Round is first and Soft Round second in "General", and "Dry
  // Media" is the second brush group, so moving it to 0 counts as a change and moving it before
  // "Wet Media" does not.
  const std::vector<Row> rows = {
      // Gradients: the current gradient selected again or given a stop it has, and the groups.
      {with_gp, "gradient.presets.select", R"({"preset":"GP"})", gp},
      {with_gp, "gradient.presets.stop", R"({"action":"move","index":0,"location":0})", gp},
      {with_gp, "gradient.presets.stop", R"({"action":"color","index":1,"color":"background"})", gp},
      {with_gp, "gradient.presets.edit", R"({"action":"rename","preset":"GP","name":"GP"})", R"({"name":"GP"})"},
      {with_gp, "gradient.presets.edit", R"({"action":"move","preset":"GP","to":"Basics"})", R"({"group":"Basics"})"},
      {with_gp, "gradient.presets.edit", R"({"action":"delete","preset":[]})", R"({"deleted":0})"},
      {with_gp, "gradient.presets.edit", R"({"action":"renameGroup","group":"Basics","name":"Basics"})",
       R"({"group":"Basics"})"},
      {{}, "gradient.presets.reset", "{}", R"({"groups":)" + n(presets::gradients::builtin().size()) + "}"},
      // Patterns: selected again, defined again, and the groups.
      {{{"edit.definePattern", R"({"name":"PT"})"}, {"pattern.presets.select", R"({"pattern":"PT"})"}},
       "pattern.presets.select", R"({"pattern":"PT"})", R"({"name":"PT","pattern":"@PT"})"},
      {{{"pattern.presets.new", R"({"name":"PT"})"}}, "pattern.presets.new", R"({"name":"PT"})", R"({"pattern":"@PT"})"},
      {with_pt, "pattern.presets.edit", R"({"action":"rename","preset":"PT","name":"PT"})",
       R"({"name":"PT","pattern":"@PT"})"},
      {with_pt, "pattern.presets.edit", R"({"action":"move","preset":"PT","to":"Patterns"})", R"({"group":"Patterns"})"},
      {with_pt, "pattern.presets.edit", R"({"action":"delete","preset":[]})", R"({"deleted":0})"},
      {with_pt, "pattern.presets.edit", R"({"action":"renameGroup","group":"Patterns","name":"Patterns"})",
       R"({"group":"Patterns"})"},
      // Styles and custom shapes: the built-in groups, and a custom shape.
      {{}, "style.presets.edit", R"({"action":"rename","preset":"Drop Shadow","name":"Drop Shadow"})",
       R"({"name":"Drop Shadow"})"},
      {{}, "style.presets.edit", R"({"action":"move","preset":"Drop Shadow","to":"Basics","index":1})",
       R"({"group":"Basics"})"},
      {{}, "style.presets.edit", R"({"action":"delete","preset":[]})", R"({"deleted":0})"},
      {{}, "style.presets.edit", R"({"action":"renameGroup","group":"Basics","name":"Basics"})", R"({"group":"Basics"})"},
      {{}, "style.presets.reset", "{}", R"({"groups":)" + n(presets::styles::builtin().size()) + "}"},
      {{}, "shape.presets.edit", R"({"action":"rename","preset":"Star","name":"Star"})", R"({"name":"Star"})"},
      {{}, "shape.presets.edit", R"({"action":"delete","preset":[]})", R"({"deleted":0})"},
      {{}, "shape.presets.edit", R"({"action":"renameGroup","group":"Symbols","name":"Symbols"})",
       R"({"group":"Symbols"})"},
      {{}, "shape.presets.reset", "{}", R"({"groups":)" + n(presets::shapes::builtin().size()) + "}"},
      {with_blob, "shape.presets.edit", R"({"action":"rename","preset":"Blob","name":"Blob"})", R"({"name":"Blob"})"},
      {{{"shape.create", R"({"rect":[2,2,20,20]})"}, {"edit.defineCustomShape", R"({"name":"Blob"})"}},
       "edit.defineCustomShape", R"({"name":"Blob"})", R"({"count":1,"name":"Blob"})"},
      {with_blob, "edit.presets.exportImportPresets", import_blob, R"({"brushes":0,"customShapes":1})"},
      {with_blob, "edit.presets.presetManager", R"({"action":"rename","kind":"customShapes","index":0,"newName":"Blob"})",
       R"({"customShapes":["Blob"]})"},
      {with_blob, "edit.presets.presetManager", R"({"action":"move","kind":"customShapes","index":0,"to":0})",
       R"({"customShapes":["Blob"]})"},
      // Tool presets.
      {with_tp, "tool.presets.edit", R"({"action":"rename","preset":"TP","name":"TP"})", R"({"name":"TP"})"},
      {with_tp, "tool.presets.edit", R"({"action":"delete","preset":[]})", R"({"deleted":0})"},
      {{}, "tool.presets.reset", "{}", R"({"presets":)" + n(presets::tools::builtin().size()) + "}"},
      // Swatches: the built-in library, and a file replacing it with the groups it holds.
      {{}, "swatches.rename", R"({"swatch":"Black","name":"Black"})", R"({"name":"Black"})"},
      {{}, "swatches.move", R"({"swatch":"Black","to":"Grays","position":0})", R"({"group":"Grays","position":0})"},
      {{}, "swatches.renameGroup", R"({"group":"Grays","name":"Grays"})", R"({"group":"Grays"})"},
      {{}, "swatches.reset", "{}",
       R"({"count":)" + n(swatches) + R"(,"groups":)" + n(presets::swatches::builtin().size()) + "}"},
      {{{"swatches.import", replace_ase}}, "swatches.import", replace_ase,
       R"({"count":)" + n(swatches) + R"(,"format":"ase","groups":["Grays","Pastel","Pure","Dark"],"mode":"replace","warnings":[]})"},
      // The default of a layer-effect kind stored again.
      {{{"layer.layerStyle.makeDefault", make_default}}, "layer.layerStyle.makeDefault", make_default,
       R"({"kind":"dropShadow"})"},
      // Brush presets: saved again or updated with the brush they hold, moved to the place
      // they hold, a group or a folder moved to its own place, a built-in renamed to its own
      // name or moved to its own place in the Preset Manager, a file of the presets held
      // imported, a tip defined again from the same pixels.
      {with_mine, "brush.presets.save", R"({"name":"Mine"})", saved_mine},
      {with_mine, "brush.presets.update", R"({"name":"Mine"})", R"({"group":"","name":"Mine"})"},
      {with_mine, "brush.presets.move", R"({"name":"Mine"})", R"({"folder":[],"group":"","index":0,"name":"Mine"})"},
      {{}, "brush.presets.move", R"({"name":"Hard Round","index":0})",
       R"({"folder":[],"group":"General","index":0,"name":"Hard Round"})"},
      {{}, "brush.presets.move", R"({"name":"Soft Round","before":"Hard Round Fine"})",
       R"({"folder":[],"group":"General","index":1,"name":"Soft Round"})"},
      {{}, "brush.presets.moveGroup", R"({"group":"General","index":0})", R"({"group":"General","index":0})"},
      {{}, "brush.presets.moveGroup", R"({"group":"Dry Media","before":"Wet Media"})",
       R"({"group":"Dry Media","index":1})"},
      {with_mine_in_f, "brush.presets.moveGroup", R"({"group":"","folder":["F"]})",
       R"({"folder":["F"],"group":"","index":0})"},
      {{}, "edit.presets.presetManager", R"({"action":"rename","kind":"brushes","index":0,"newName":"Hard Round"})",
       builtin_brush_names},
      {{}, "edit.presets.presetManager", R"({"action":"move","kind":"brushes","index":0,"to":0})",
       builtin_brush_names},
      {with_mine, "edit.presets.exportImportPresets", import_mine, R"({"brushes":1,"customShapes":0})"},
      {with_tip, "brush.defineFromSelection", R"({"name":"Tip"})", R"({"height":4,"name":"Tip","width":4})"},
      // Counted as a change by its rule although nothing is deleted.
      {{}, "swatches.delete", R"({"swatch":[]})", R"({"deleted":[]})", 1, 1},
      // Real changes move each revision by one.
      {with_gp, "gradient.presets.edit", R"({"action":"rename","preset":"GP","name":"GQ"})", R"({"name":"GQ"})", 1, 1,
       true},
      // The current pattern is not stored: only the preset revision moves.
      {{{"edit.definePattern", R"({"name":"PT"})"}}, "pattern.presets.select", R"({"pattern":"PT"})",
       R"({"name":"PT","pattern":"@PT"})", 1, 0},
      {{}, "style.presets.edit", R"({"action":"move","preset":"Drop Shadow","to":"Basics","index":0})",
       R"({"group":"Basics"})", 1, 1, true},
      {{}, "edit.presets.exportImportPresets", import_blob, R"({"brushes":0,"customShapes":1})", 1, 1, true},
      {with_tp, "tool.presets.reset", "{}", R"({"presets":)" + n(presets::tools::builtin().size()) + "}", 1, 1, true},
      {{}, "swatches.rename", R"({"swatch":"Black","name":"Ink"})", R"({"name":"Ink"})", 1, 1, true},
      {{}, "layer.layerStyle.makeDefault", make_default, R"({"kind":"dropShadow"})", 1, 1, true},
      {{}, "brush.presets.save", R"({"name":"Mine"})", saved_mine, 0, 0, true, 1},
      {{}, "brush.presets.moveGroup", R"({"group":"Dry Media","index":0})", R"({"group":"Dry Media","index":0})", 0, 0,
       true, 1},
      {{}, "edit.presets.exportImportPresets", import_mine, R"({"brushes":1,"customShapes":0})", 0, 0, true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + r.params);
    Session s;
    ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":16,"height":16})")));
    // Replaces the placeholders in a parameter or answer text. The pattern's id is looked up at
    // each call, since it exists only once the set-up has run; in the rows that use "@PT" the
    // set-up defines the pattern, so the expected text can be filled in whether or not the command
    // has run yet.
    auto fill = [&](std::string text) {
      std::string pattern_id;
      for (const pattern::Pattern& q : pattern_library(s).patterns)
        if (q.name == "PT") pattern_id = q.id;
      // After a replacement the search goes on behind the inserted text. Starting again at the
      // same place could find the key inside the value and never end.
      for (const auto& [key, value] : {std::pair{std::string_view("@PT"), std::string_view(pattern_id)},
                                       std::pair{std::string_view("@blob"), std::string_view(blob)},
                                       std::pair{std::string_view("@ase"), std::string_view(ase)},
                                       std::pair{std::string_view("@mine"), std::string_view(mine)}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
          text.replace(at, key.size(), value);
      return text;
    };
    for (const Step& step : r.set_up) ASSERT_TRUE(run(s, step.id, parsed(fill(step.params)))) << step.id;
    // Taken after the set-up, which moves revisions itself; the row's numbers count from here.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const json::Value stored = presets::to_json(s), prefs = s.prefs_value();
    const std::vector<brush::BrushPreset> brushes = brush_state(s).brush_presets;
    const std::uint64_t preset_revision = s.preset_revision, prefs_revision = s.prefs_revision,
                        brush_revision = s.tool.brush_presets_revision;

    EXPECT_EQ(text_of(run(s, r.id, parsed(fill(r.params)))), fill(r.want));
    EXPECT_EQ(s.preset_revision, preset_revision + r.preset_moves);
    EXPECT_EQ(s.prefs_revision, prefs_revision + r.prefs_moves);
    EXPECT_EQ(s.tool.brush_presets_revision, brush_revision + r.brush_moves);
    // Holds for the rows of real changes too: changing presets must not touch the document or add
    // an undo step.
    edit_checks::expect_unchanged(s, before);
    // A real change is looked for where it is kept, in the brush list if the brush revision moved
    // and in the stored collections otherwise. The deletion of an empty swatch list moves two
    // revisions but is not marked as a change, so it goes on to the checks for equality below.
    if (r.changes) {
      if (r.brush_moves > 0)
        EXPECT_TRUE(brush_state(s).brush_presets != brushes);
      else
        EXPECT_NE(presets::to_json(s), stored);
      continue;
    }
    EXPECT_EQ(presets::to_json(s), stored);
    EXPECT_TRUE(brush_state(s).brush_presets == brushes);
    EXPECT_EQ(s.prefs_value(), prefs);
  }
}

// Reading back the stored form the collections give moves no revision; a stored form that
// brings something, or one read after a value that could not be read, moves it by one.
TEST(StoredPresets, ReadingBackWhatTheCollectionsHoldMovesNoRevision) {
  Session s;
  ASSERT_TRUE(run(s, "gradient.presets.new", parsed(R"({"name":"GP"})")));
  // Taken after a change, so that the value differs from the built-in collections. Loading has to
  // compare it with what the session holds, not with the defaults.
  const json::Value held = presets::to_json(s);
  const std::uint64_t revision = s.preset_revision;
  presets::load_presets_json(s, held);
  EXPECT_EQ(s.preset_revision, revision);
  EXPECT_EQ(presets::to_json(s), held);
  // The whole preferences file, read back, moves the preferences revision (every read of
  // the file does) but not the library's.
  ASSERT_TRUE(s.load_prefs_json(json::write_compact(s.prefs_value())));
  EXPECT_EQ(s.preset_revision, revision);
  EXPECT_EQ(presets::to_json(s), held);
  // Only the swatches, cut to one group: a change.
  json::Object swatches_only;
  // The value gives the first swatch group alone. As a collection that is given replaces the one
  // in the session, the others are dropped and one group is left.
  swatches_only.emplace("swatches", json::Value(json::Array{held.find("swatches")->if_array()->front()}));
  presets::load_presets_json(s, json::Value(swatches_only));
  EXPECT_EQ(s.preset_revision, revision + 1);
  EXPECT_EQ(presets::state_of(s).swatches.size(), 1u);
  // A value that does not read is kept as it came and moves nothing; the collections read
  // back after it replace it in the stored form, which moves the revision.
  const json::Value now = presets::to_json(s);
  presets::load_presets_json(s, parsed(R"({"gradients":5})"));
  EXPECT_EQ(s.preset_revision, revision + 1);
  EXPECT_EQ(presets::to_json(s), parsed(R"({"gradients":5})"));
  presets::load_presets_json(s, now);
  EXPECT_EQ(s.preset_revision, revision + 2);
  EXPECT_EQ(presets::to_json(s), now);
}

// ---- Preset Manager and preset exchange -------------------------------------------------------

void add_shape(Session& s, std::string_view name) {
  // Adds a small triangle straight to the state, without a command, so no revision moves and a
  // name may be given twice, which the test of the Preset Manager needs. The list is optional and
  // is made on the first call.
  PresetState& st = presets::state_of(s);
  if (!st.custom_shapes) st.custom_shapes.emplace();
  st.custom_shapes->push_back(presets::shapes::stored({std::string(name), *presets::shapes::parse("M 0 0 L 3 0 L 3 3 Z")}));
}
// Writes the names of one kind as "[A][B]". The brackets keep neighbouring names apart, and a test
// can compare just the start of a long list. The kind has to be a known one, since the result is
// read without a check.
std::string joined(Session& s, std::string_view kind) {
  std::string out;
  const auto names = edit_menu_cmds::preset_names(s, kind);
  for (const std::string& n : *names) out += "[" + n + "]";
  return out;
}

// The Preset Manager's cases through dispatch: the answers, the lists after each, what a refusal
// leaves and which revision moves.
TEST(PresetExchange, ManagerListsRenamesDeletesAndMovesEachKind) {
  Session s;
  // Two shapes named "A" with another between them make it visible which one a request by name
  // takes.
  add_shape(s, "A");
  add_shape(s, "B");
  add_shape(s, "A");
  const std::vector<std::string> brushes = *edit_menu_cmds::preset_names(s, "brushes");
  ASSERT_GE(brushes.size(), 3u);
  const auto all = run(s, "edit.presets.presetManager", parsed("{}"));
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->if_object()->size(), 3u);
  EXPECT_EQ(all->find("brushes")->if_array()->size(), brushes.size());
  EXPECT_EQ(*run(s, "edit.presets.presetManager", parsed(R"({"kind":"customShapes"})")), parsed(R"({"customShapes":["A","B","A"]})"));
  const std::string n = std::to_string(brushes.size());
  struct Row {
    std::string params, want;  // want: the kind's list after, or the refusal's message
  };
  // Moving the first brush to the end brings the second and third to the front, so these two names
  // begin the list afterwards.
  const std::string last = "[" + brushes[1] + "][" + brushes[2] + "]";
  // The rows build on each other. A target of 99 is clamped to the end, while an index one past
  // the last is refused for a deletion. An index of -1 is not usable, so the name beside it
  // decides, and the first "A" goes: [A][B][A] becomes [B][A]. Several faults are reported in a
  // fixed order: the missing kind, then the missing index or name, then the unknown action.
  const Row rows[] = {
      {R"({"kind":"gradients"})", "unknown preset kind `gradients`"},
      {R"({"action":"rename","kind":"brushes","index":0,"newName":"  Soft  "})", "[Soft][" + brushes[1] + "]"},
      {R"({"action":"rename","kind":"brushes","index":0,"newName":"   "})", "missing `newName`"},
      {R"({"action":"delete","kind":"brushes","index":)" + n + "}", "no preset " + n},
      {R"({"action":"move","kind":"brushes","index":0,"to":99})", last},
      {R"({"action":"move","kind":"brushes","index":0})", "missing `to`"},
      {R"({"action":"frob","index":0})", "missing `kind`"},
      {R"({"action":"frob","kind":"brushes"})", "give `index` or `name`"},
      {R"({"action":"frob","kind":"brushes","index":0})", "unknown action `frob` (list|rename|delete|move)"},
      {R"({"action":"delete","kind":"Brushes","index":0})", "unknown preset kind `Brushes` (brushes|customShapes|patterns)"},
      {R"({"action":"delete","kind":"customShapes","index":-1,"name":"A"})", "[B][A]"},
      {R"({"action":"rename","kind":"customShapes","name":"Z"})", "no preset named `Z`"},
      {R"({"action":"rename","kind":"customShapes","index":1,"newName":"C"})", "[B][C]"},
      {R"({"action":"move","kind":"patterns","index":0,"to":1})", "[Diagonal Lines][Checkerboard]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    // The three lists are joined into one text, so a refusal that changed another kind than the
    // one named would show as well.
    const std::string before = joined(s, "brushes") + joined(s, "customShapes") + joined(s, "patterns");
    const std::uint64_t brush_rev = s.tool.brush_presets_revision, preset_rev = s.preset_revision;
    const auto got = run(s, "edit.presets.presetManager", parsed(r.params));
    if (!got) {
      EXPECT_EQ(got.error(), "invalid parameters for `edit.presets.presetManager`: " + r.want);
      EXPECT_EQ(joined(s, "brushes") + joined(s, "customShapes") + joined(s, "patterns"), before);
      EXPECT_EQ(s.tool.brush_presets_revision, brush_rev);
      EXPECT_EQ(s.preset_revision, preset_rev);
      continue;
    }
    // After an action the answer has a single member, named after the kind it worked on, so the
    // key tells which list and which revision to check.
    const std::string kind = got->if_object()->begin()->first;
    EXPECT_EQ(joined(s, kind).substr(0, r.want.size()), r.want);
    EXPECT_EQ(s.tool.brush_presets_revision, brush_rev + (kind == "brushes" ? 1 : 0));
    // Custom shapes are part of the stored collections and move the preset revision. Brushes have
    // a revision of their own, and reordering patterns moves neither.
    EXPECT_EQ(s.preset_revision > preset_rev, kind == "customShapes");
  }
  // The renamed brush is no longer a built-in; the brush moved to the end is the one
  // that was first after the rename.
  const auto& list = brush_state(s).brush_presets;
  EXPECT_EQ(list.back().name, "Soft");
  EXPECT_FALSE(list.back().builtin);
  // Three shapes were added, one was deleted and one renamed, so two are stored.
  EXPECT_EQ(presets::to_json(s).find("custom_shapes")->if_array()->size(), 2u);
}

// Export writes the preset exchange file; import reads it back as value or text, replaces by
// exact name in place and appends the rest; every damaged file is refused before a change.
TEST(PresetExchange, ExportImportRoundTripAndDamagedFilesChangeNothing) {
  Session s;
  const auto plain = run(s, "edit.presets.exportImportPresets", parsed("{}"));
  ASSERT_TRUE(plain) << plain.error();
  // The built-in brushes are left out by default, so a new session exports a file with two empty
  // lists instead of failing.
  EXPECT_EQ(*plain, parsed(R"({"brushes":0,"customShapes":0,"data":{"brushes":[],"customShapes":[],"format":"brevanto-presets","version":1}})"));
  // Renaming a built-in brush makes it the user's own, so it is now part of an export without a
  // brush having been saved.
  ASSERT_TRUE(run(s, "edit.presets.presetManager", parsed(R"({"action":"rename","kind":"brushes","index":0,"newName":"Mine"})")));
  add_shape(s, "Tri");
  const auto only_shapes = run(s, "edit.presets.exportImportPresets", parsed(R"({"kinds":["customShapes"]})"));
  ASSERT_TRUE(only_shapes);
  EXPECT_EQ(*only_shapes->find("data")->find("brushes"), parsed("[]"));
  EXPECT_EQ(*only_shapes->find("customShapes"), json::Value(1));
  // An entry of `kinds` that is no text is passed over and does not spoil the list. The shape
  // "Tri" exists by now, so the empty list below comes from the choice of kinds.
  const auto only_brushes = run(s, "edit.presets.exportImportPresets", parsed(R"({"kinds":[1,"brushes"]})"));
  ASSERT_TRUE(only_brushes);
  EXPECT_EQ(*only_brushes->find("data")->find("customShapes"), parsed("[]"));
  const auto with_builtins = run(s, "edit.presets.exportImportPresets", parsed(R"({"includeBuiltins":true})"));
  EXPECT_EQ(*with_builtins->find("brushes"), json::Value(brush_state(s).brush_presets.size()));
  const auto exported = run(s, "edit.presets.exportImportPresets", parsed(R"({"action":"export"})"));
  ASSERT_TRUE(exported);
  // A copy that can be changed: the text of the unchanged file is taken below, and the value is
  // edited after that for the second part.
  json::Value file = *exported->find("data");
  ASSERT_EQ(file.find("brushes")->if_array()->size(), 1u);
  EXPECT_EQ(*file.find("brushes")->if_array()->at(0).find("name"), json::Value("Mine"));

  // Into a new session, once as the value and once as its text: the same lists.
  Session t;
  const std::size_t builtins = brush_state(t).brush_presets.size();
  const std::string data_text = json::write_compact(file);
  // The first pass gives the file as a JSON object, the second as a string that holds the same
  // JSON. Both go into the same session, so the second pass also shows that a preset of the same
  // name is replaced and not added again.
  for (const std::string& data : {json::write_compact(file), json::write_compact(json::Value(data_text))}) {
    const auto got = run(t, "edit.presets.exportImportPresets", parsed(R"({"action":"import","data":)" + data + "}"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, parsed(R"({"brushes":1,"customShapes":1})"));
    EXPECT_EQ(brush_state(t).brush_presets.size(), builtins + 1) << "the second import replaced its brush";
    EXPECT_EQ(brush_state(t).brush_presets.back().name, "Mine");
    EXPECT_EQ(joined(t, "customShapes"), "[Tri]");
  }
  // A brush of the file named as an existing one replaces it in its place; folders are
  // cleaned of blank entries and cut to 32; version 7 reads like 1.
  json::Value& entry = file.if_object()->at("brushes").if_array()->at(0);
  entry.if_object()->insert_or_assign("name", json::Value(brush_state(t).brush_presets[1].name));
  json::Array folder;
  // Every fifth of the 40 entries is blank, which is eight of them, and 32 are left. The blanks
  // have to go before the length is limited; cutting to 32 first would leave fewer. Entry 0 is
  // blank, so the cleaned list starts with "f1".
  for (int i = 0; i < 40; ++i) folder.emplace_back(i % 5 == 0 ? std::string(" ") : "f" + std::to_string(i));
  entry.if_object()->insert_or_assign("folder", json::Value(folder));
  file.if_object()->insert_or_assign("version", json::Value(7));
  ASSERT_TRUE(run(t, "edit.presets.exportImportPresets", parsed(R"({"action":"import","kinds":["brushes"],"data":)" + json::write_compact(file) + "}")));
  // The name is that of the second brush in the list, so the import overwrites position 1 and the
  // length stays the same. "Mine" from the earlier import is still there.
  EXPECT_EQ(brush_state(t).brush_presets.size(), builtins + 1);
  EXPECT_EQ(brush_state(t).brush_presets[1].folder.size(), 32u);
  EXPECT_EQ(brush_state(t).brush_presets[1].folder[0], "f1");

  // A sound brush for the last row below, where it stands beside a damaged shape. The brush must
  // not be added there, so the file has to be read to its end before anything is changed.
  const std::string good_brush = json::write_compact(entry);
  struct Bad {
    std::string params, want;  // want: the start of the message
  };
  const Bad bad[] = {
      {R"({"action":"Export"})", "unknown action `Export` (export|import)"},
      {R"({"action":"import"})", "missing `data` (an exported preset file)"},
      {R"({"action":"import","data":{"format":"other"}})", "not a preset file (format `other`)"},
      {R"({"action":"import","data":{}})", "not a preset file (format ``)"},
      {R"({"action":"import","data":"{\"format\":"})", "not a preset file: "},
      {R"({"action":"import","data":7})", "not a preset file: invalid type"},
      {R"({"action":"import","data":{"format":"brevanto-presets","version":-1}})", "not a preset file: "},
      {R"({"action":"import","data":{"format":"brevanto-presets","brushes":[{"name":"x"}]}})", "not a preset file: missing field `brush`"},
      {R"({"action":"import","data":{"format":"brevanto-presets","brushes":[)" + good_brush + R"(],"customShapes":[{"name":"Bad","path":5}]}})",
       "not a preset file: "},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.params);
    const json::Value before = presets::to_json(t);
    const auto presets_before = brush_state(t).brush_presets;
    const std::uint64_t rev = t.tool.brush_presets_revision;
    const auto got = run(t, "edit.presets.exportImportPresets", parsed(b.params));
    ASSERT_FALSE(got);
    const std::string want = "invalid parameters for `edit.presets.exportImportPresets`: " + b.want;
    // Just the start is compared, since several rows leave the rest of the message to the JSON or
    // record reader.
    EXPECT_EQ(got.error().substr(0, want.size()), want);
    EXPECT_EQ(presets::to_json(t), before);
    EXPECT_EQ(brush_state(t).brush_presets, presets_before);
    EXPECT_EQ(t.tool.brush_presets_revision, rev);
  }
}

// Sampling a gradient is quadratic in its stop count, so every reader of a preset's colour
// stops refuses more than 1024 of them and changes nothing; 1024 are still taken.
TEST(GradientPresetCommands, RefuseMoreThan1024ColourStops) {
  // Bare colours without locations, in turn black and white. The commands spread them evenly, so
  // the count is the one thing that can be refused.
  auto stops = [](std::size_t n) {
    json::Array list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(json::Value(i % 2 == 0 ? "#000000" : "#ffffff"));
    return json::Value(std::move(list));
  };
  // The stored form needs a location with each colour, so this list gives pairs. The locations i /
  // n rise from 0 and stay below 1, which makes them distinct and in order.
  auto pairs = [](std::size_t n) {
    json::Array list;
    for (std::size_t i = 0; i < n; ++i)
      list.push_back(json::Value(json::Array{json::Value(double(i) / double(n)), json::Value("foreground")}));
    return json::Value(std::move(list));
  };
  const std::string refused = "too many colour stops (max 1024)";
  // The list at the limit, the first one over it, and one so long that sampling it would take far
  // too much time if the count were checked late.
  const json::Value lists[] = {stops(1024), stops(1025), stops(1'000'000)};
  for (const std::string_view id : {"gradient.presets.new", "gradient.presets.select", "paint.gradient"}) {
    for (std::size_t k = 0; k < std::size(lists); ++k) {
      SCOPED_TRACE(std::string(id) + " " + std::to_string(lists[k].if_array()->size()));
      Session s;
      ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":8,"height":4})")));
      json::Object params{{"stops", lists[k]}};
      // The Gradient tool also needs the line to paint along. Without it the request could be
      // refused for the missing points and the limit would not be tested.
      if (id == "paint.gradient") {
        params.emplace("from", json::Value(json::Array{json::Value(0), json::Value(0)}));
        params.emplace("to", json::Value(json::Array{json::Value(8), json::Value(0)}));
      }
      const json::Value before = presets::to_json(s);
      const auto got = run(s, std::string(id), json::Value(std::move(params)));
      // The first list is the one at the limit and has to be accepted, which keeps the check from
      // refusing 1024 itself.
      if (k == 0) {
        EXPECT_TRUE(got) << text_of(got);
      } else {
        EXPECT_EQ(text_of(got), "invalid parameters for `" + std::string(id) + "`: " + refused);
        EXPECT_EQ(presets::to_json(s), before);
      }
    }
  }
  // Adding a stop to the current gradient: the 1024th is taken, a 1025th refused.
  {
    Session s;
    // Starts one below the limit, so the same request succeeds once and is refused the second
    // time. The limit has to be checked when a stop is added too, or a gradient could grow past it
    // step by step.
    ASSERT_TRUE(run(s, "gradient.presets.select", json::Value(json::Object{{"stops", stops(1023)}})));
    const json::Value add = parsed(R"({"action":"add","location":0.5,"color":"#336699"})");
    ASSERT_TRUE(run(s, "gradient.presets.stop", add));
    EXPECT_EQ(presets::state_of(s).gradient.stops.size(), 1024u);
    const json::Value before = presets::to_json(s);
    EXPECT_EQ(text_of(run(s, "gradient.presets.stop", add)), "invalid parameters for `gradient.presets.stop`: " + refused);
    EXPECT_EQ(presets::to_json(s), before);
  }
  // The preferences file's form.
  for (const std::size_t n : {std::size_t{1024}, std::size_t{1025}}) {
    const auto p = grad::read_stored(json::Value(json::Object{{"name", json::Value("A")}, {"stops", pairs(n)}}));
    // The stored reader puts the preset's name in front of the same text the commands use, and has
    // no command id to quote.
    EXPECT_EQ(p ? std::string() : p.error(), n == 1024 ? std::string() : "preset \"A\": " + refused);
    json::Array opacity;
    // The opacity stops share one location, which is allowed, so their number is the one thing
    // that differs between the two rounds.
    for (std::size_t i = 0; i < n; ++i) opacity.push_back(json::Value(json::Array{json::Value(0.5), json::Value(1.0)}));
    // Two colour stops are enough to keep that list far from its own limit; an error here can come
    // from the opacity stops alone.
    const auto o = grad::read_stored(json::Value(
        json::Object{{"name", json::Value("A")}, {"stops", pairs(2)}, {"opacity", json::Value(std::move(opacity))}}));
    EXPECT_EQ(o ? std::string() : o.error(),
              n == 1024 ? std::string() : std::string("preset \"A\": too many opacity stops (max 1024)"));
  }
}

}  // namespace preset_library_test
}  // namespace brevanto
