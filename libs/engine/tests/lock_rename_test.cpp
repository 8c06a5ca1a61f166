// Locks, renaming and visibility of the selected layers: one undo step each, nothing to
// repaint after locking or renaming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/command_damage.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace lock_rename_test {

using edit_checks::id_of;
using edit_checks::parsed;
using layer_builders::group;
using layer_builders::pixels;

Document sample() {
  Document d = Document::create("k", 16, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("A", {0, 0, 4, 4}));
  d.layers.push_back(pixels("B", {4, 4, 8, 8}));
  // The group holds a child, C, so that tests can tell a change to the group itself from one that
  // reaches inside it.
  d.layers.push_back(group("G", {pixels("C", {8, 8, 12, 12})}));
  return d;
}

TEST(LockLayers, Table) {
  // `want` is a single value because the three selected layers must end alike, whatever mix they
  // started from.
  struct Row {
    const char* name;
    const char* params;
    Locks a_before, b_before;  // B's also for G
    Locks want;  // for all three selected
  };
  // The fields in order are transparency, pixels, position, artboard and all, which is how the
  // rows below line up with the parameter names.
  const Locks none{}, all{false, false, false, false, true};
  const Locks pos_all{false, false, true, false, true};
  // Without a lock in the parameters the command toggles `all`: if any selected layer lacks it,
  // each one gets it, and only when all have it is it removed. A null lock counts as not given, so
  // the third row sets pixels alone. A given lock changes just itself: clearing position on layers
  // with position and all leaves all set.
  const std::vector<Row> rows{
      {"toggle: one locked, one not: both lock", "{}", all, none, all},
      {"toggle: both locked: both unlock", "{}", all, all, none},
      {"a lock given: no toggle then", R"({"pixels":true,"all":null})", none, none,
       Locks{false, true, false, false, false}},
      {"clear one lock", R"({"position":false})", pos_all, pos_all, all},
      {"several", R"({"transparency":true,"artboard":true})", none, none,
       Locks{true, false, false, true, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    Document d = sample();
    d.layers[0].locks = row.a_before;
    d.layers[1].locks = row.b_before;
    d.layers[2].locks = row.b_before;  // the group G
    s.add_document(d);
    const Document& d0 = *s.active_state()->doc;
    const LayerId a = id_of(d0, "A"), b = id_of(d0, "B"), g = id_of(d0, "G");
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, {a, b, g}, a));
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute("layer.lockLayers", parsed(row.params));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The count covers the selected layers; the group's child is not included.
    EXPECT_EQ(json::write_compact(*r), R"({"layers":3})");
    const Document& d1 = *s.active_state()->doc;
    EXPECT_EQ(d1.layer(a)->locks, row.want);
    EXPECT_EQ(d1.layer(b)->locks, row.want);
    EXPECT_EQ(d1.layer(g)->locks, row.want);
    EXPECT_EQ(d1.layer(id_of(d1, "C"))->locks, none) << "children are not touched";
    EXPECT_EQ(s.active_state()->damage, Damage::nothing());
    // The label is the same when the step unlocks.
    edit_checks::expect_one_step(s, before, "Lock Layers");
  }
  // Only booleans count: a lock of another type is refused.
  Session s;
  s.add_document(sample());
  // `pixels` is valid here, yet the one bad value refuses the whole call.
  EXPECT_EQ(edit_checks::refused(s, "layer.lockLayers", parsed(R"({"pixels":true,"all":"yes"})")),
            "invalid parameters for `layer.lockLayers`: `all`: invalid type: string \"yes\", expected a boolean");
}

TEST(RenameLayer, NamesAndRefusals) {
  Session s;
  s.add_document(sample());
  const Document& d0 = *s.active_state()->doc;
  const LayerId b = id_of(d0, "B");
  ASSERT_TRUE(s.select_layer(b));
  auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(s.execute("layer.renameLayer", parsed(R"({"name":"  spaced  "})")).has_value());
  // Spaces around a name are kept as typed. Only a name made entirely of spaces is turned down, as
  // the first refusal below shows.
  EXPECT_EQ(s.active_state()->doc->layer(b)->name, "  spaced  ");
  EXPECT_EQ(s.active_state()->damage, Damage::nothing());
  edit_checks::expect_one_step(s, before, "Rename Layer");
  const LayerId c = id_of(d0, "C");
  // A layer given by id is renamed even though it is neither active nor selected, and even inside
  // a group.
  ASSERT_TRUE(s.execute("layer.renameLayer",
                        parsed(R"({"layer":)" + std::to_string(c.value) + R"(,"name":"inner"})"))
                  .has_value());
  EXPECT_EQ(s.active_state()->doc->layer(c)->name, "inner");
  struct Bad {
    const char* params;
    std::string error;
  };
  // A blank name and an absent one give the same "missing" text, while a name of another type gets
  // a type error. The last row has a good name, so the unknown id is what it trips on.
  for (const Bad& bad : std::vector<Bad>{
           {R"({"name":"   "})", "invalid parameters for `layer.renameLayer`: missing `name`"},
           {"{}", "invalid parameters for `layer.renameLayer`: missing `name`"},
           {R"({"name":5})",
            "invalid parameters for `layer.renameLayer`: `name`: invalid type: integer `5`, expected a string"},
           {R"({"layer":9999999,"name":"x"})", "no such layer"}}) {
    SCOPED_TRACE(bad.params);
    // Taken anew for each case, so a failure points at the row that caused it.
    before = edit_checks::snapshot(s);
    const auto r = s.execute("layer.renameLayer", parsed(bad.params));
    ASSERT_FALSE(r.has_value());
    // The expected text is searched for within the message, not compared with the whole of it.
    EXPECT_NE(r.error().message().find(bad.error), std::string::npos) << r.error().message();
    edit_checks::expect_unchanged(s, before);
  }
  // Without an active layer.
  Session empty_sel;
  empty_sel.add_document(sample());
  // Only the active layer is removed; the document stays open, so the error is about the layer and
  // not about a missing document.
  empty_sel.active_state()->active_layer.reset();
  EXPECT_EQ(layer_multi_cmds::rename_layer(empty_sel, {.layer = {}, .name = "x"}).error().message(),
            "no active layer");
}

TEST(SetVisibleSelected, HidesAllInOneStep) {
  Session s;
  Document d = sample();
  // B starts hidden, so the first call meets a mixed selection. It must set each layer to the
  // given value, not flip it, or B would come back into view.
  d.layers[1].visible = false;
  s.add_document(d);
  const Document& d0 = *s.active_state()->doc;
  const LayerId a = id_of(d0, "A"), b = id_of(d0, "B"), g = id_of(d0, "G");
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {a, b, g}, a));
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(layer_multi_cmds::set_visible_selected(s, false).has_value());
  for (LayerId id : {a, b, g}) EXPECT_FALSE(s.active_state()->doc->layer(id)->visible);
  // Unlike locking or renaming, hiding changes the picture, so the whole canvas is marked for
  // repainting.
  EXPECT_TRUE(s.active_state()->damage.whole);
  edit_checks::expect_one_step(s, before, "Hide Layers");
  // The layers are already hidden, so this second call succeeds but has nothing to repaint.
  ASSERT_TRUE(layer_multi_cmds::set_visible_selected(s, false).has_value());
  EXPECT_EQ(s.active_state()->damage, Damage::nothing()) << "no visibility changed";
  ASSERT_TRUE(layer_multi_cmds::set_visible_selected(s, true).has_value());
  // The step's label follows the value passed in: "Hide Layers" for false, "Show Layers" for true.
  EXPECT_EQ(s.active_state()->history.entries().back(), "Show Layers");
  // A session with no document is refused instead of being treated as an empty selection. The
  // temporary session lives until the end of the statement, which is long enough for the call.
  EXPECT_FALSE(layer_multi_cmds::set_visible_selected(*std::make_unique<Session>(), true).has_value());
}

}  // namespace lock_rename_test
}  // namespace brevanto
