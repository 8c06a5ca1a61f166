// Layer links: linking and unlinking the selected layers, dissolving groups of one,
// selecting linked layers, and the link expansion moves use.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace links_test {

using edit_checks::id_of;
using layer_builders::group;
using layer_builders::pixels;

// A B G{C} D with the given link groups (0: none).
Document linked(std::map<std::string, std::uint64_t> groups) {
  Document d = Document::create("l", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("A", {0, 0, 2, 2}));
  d.layers.push_back(pixels("B", {1, 1, 3, 3}));
  d.layers.push_back(group("G", {pixels("C", {2, 2, 4, 4})}));
  d.layers.push_back(pixels("D", {3, 3, 5, 5}));
  for (const auto& e : d.walk()) {
    auto it = groups.find(e.layer->name);
    // A group of 0 in the table is skipped, so the layer's link_group stays empty and is never
    // stored as 0.
    if (it != groups.end() && it->second != 0) d.layer_mut(e.layer->id)->link_group = it->second;
  }
  return d;
}

// name -> link group (0 for none), for every layer.
std::map<std::string, std::uint64_t> groups_of(const Document& d) {
  std::map<std::string, std::uint64_t> out;
  // An empty link_group reads back as 0, and every walked layer gets an entry. An expected map
  // must therefore name all five layers, or the comparison fails on the missing key.
  for (const auto& e : d.walk()) out[e.layer->name] = e.layer->link_group.value_or(0);
  return out;
}

TEST(LinkLayers, Table) {
  using G = std::map<std::string, std::uint64_t>;
  // `start` may leave out unlinked layers, while `want` has to list each layer. `linked` is the
  // direction the command reports: true when it joined the layers, false when it parted them.
  struct Row {
    const char* name;
    G start;
    std::vector<const char*> selected;
    G want;
    bool linked;
  };
  // The next number is the largest group in use plus one, taken before groups of one dissolve.
  // With B and D in 7 and C and G in 3, linking A and B gives both 8; D is then alone in 7 and
  // drops to 0, while C and G keep 3. With only D in 9, A and B get 10 although group 9 vanishes
  // in the same step.
  const std::vector<Row> rows{
      {"two unlinked get 1", {}, {"A", "B"}, {{"A", 1}, {"B", 1}, {"G", 0}, {"C", 0}, {"D", 0}}, true},
      {"one group unlinks, a lone rest dissolves", {{"A", 4}, {"B", 4}, {"C", 4}}, {"A", "B"},
       {{"A", 0}, {"B", 0}, {"G", 0}, {"C", 0}, {"D", 0}}, false},
      {"one group of three unlinks only the selected", {{"A", 4}, {"B", 4}, {"C", 4}, {"D", 4}},
       {"A", "B"}, {{"A", 0}, {"B", 0}, {"G", 0}, {"C", 4}, {"D", 4}}, false},
      {"a partner left alone loses its group", {{"A", 2}, {"C", 2}}, {"A", "B"},
       {{"A", 3}, {"B", 3}, {"G", 0}, {"C", 0}, {"D", 0}}, true},
      {"numbers after the largest", {{"C", 3}, {"G", 3}, {"D", 7}, {"B", 7}}, {"A", "B"},
       {{"A", 8}, {"B", 8}, {"G", 3}, {"C", 3}, {"D", 0}}, true},
      {"a single linked layer unlinks", {{"A", 5}, {"B", 5}}, {"A"},
       {{"A", 0}, {"B", 0}, {"G", 0}, {"C", 0}, {"D", 0}}, false},
      {"a group of one elsewhere dissolves (after giving the next number)", {{"D", 9}}, {"A", "B"},
       {{"A", 10}, {"B", 10}, {"G", 0}, {"C", 0}, {"D", 0}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(linked(row.start));
    std::vector<LayerId> sel;
    for (const char* n : row.selected) sel.push_back(id_of(*s.active_state()->doc, n));
    // The last selected layer becomes the active one, so each row needs at least one selected
    // name.
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, sel, sel.back()));
    // Taken after the selection is set, so that only the command's own effect is measured.
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute("layer.linkLayers", json::Value());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(json::write_compact(*r), row.linked ? R"({"linked":true})" : R"({"linked":false})");
    EXPECT_EQ(groups_of(*s.active_state()->doc), row.want);
    // Links draw nothing: nothing to repaint.
    EXPECT_EQ(s.active_state()->damage, Damage::nothing());
    // Linking and unlinking share one step label.
    edit_checks::expect_one_step(s, before, "Link Layers");
  }
}

TEST(LinkLayers, EnableTestsSelectLinkedAndWithLinks) {
  Session none;
  // These checks return the reason a command is disabled, and nullopt when it can run.
  EXPECT_EQ(layer_multi_cmds::can_link(none), "no document open");
  EXPECT_EQ(layer_multi_cmds::has_linked(none), "no document open");
  Session s;
  s.add_document(linked({{"A", 1}, {"C", 1}}));
  const Document& d = *s.active_state()->doc;
  const LayerId a = id_of(d, "A"), b = id_of(d, "B"), c = id_of(d, "C"), dd = id_of(d, "D");
  // B has no link group, so on its own it can neither be linked nor lead to partners.
  ASSERT_TRUE(s.select_layer(b));
  EXPECT_EQ(layer_multi_cmds::can_link(s), "select two or more layers to link");
  EXPECT_EQ(layer_multi_cmds::has_linked(s), "the selected layers are not linked");
  ASSERT_TRUE(s.select_layer(a));
  // One layer is enough here because A is already linked, and the command would unlink it.
  EXPECT_EQ(layer_multi_cmds::can_link(s), std::nullopt);
  // [A, B] selected: the selection becomes A and C in walk order; A stays active.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {a, b}, a));
  EXPECT_EQ(layer_multi_cmds::has_linked(s), std::nullopt);
  const auto r = s.execute("layer.selectLinkedLayers", json::Value());
  ASSERT_TRUE(r.has_value());
  // B was selected but is in no group, so it drops out; A brings in C, which gives 2.
  EXPECT_EQ(json::write_compact(*r), R"({"selected":2})");
  EXPECT_EQ(s.active_state()->selected_layers(), (std::vector<LayerId>{a, c}));
  EXPECT_EQ(s.active_state()->active_layer, a);
  // The single entry is the state the document was added with.
  EXPECT_EQ(s.active_state()->history.entries().size(), 1u) << "no undo step";
  // with_links keeps the given order and adds partners once.
  EXPECT_EQ(layer_multi_cmds::with_links(d, {a}), (std::vector<LayerId>{a, c}));
  EXPECT_EQ(layer_multi_cmds::with_links(d, {c, a}), (std::vector<LayerId>{c, a}));
  EXPECT_EQ(layer_multi_cmds::with_links(d, {dd, b}), (std::vector<LayerId>{dd, b}));
  // A and C share group 1, which is listed once. B has no group and the unknown id is skipped, so
  // neither adds an entry.
  EXPECT_EQ(layer_multi_cmds::link_groups(d.layers, {c, a, b, LayerId{999999}}),
            std::vector<std::uint64_t>{1});
}

}  // namespace links_test
}  // namespace brevanto
