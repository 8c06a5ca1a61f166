// Reordering: "layer.moveTo" moves or copies layers above, below or into a target, and
// "layer.arrange.reverse" makes the selected layers trade places, both keeping the
// Background at the bottom of the stack.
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
namespace reorder_test {

using edit_checks::id_of;
using edit_checks::obj;
using edit_checks::parsed;
using layer_builders::group;
using layer_builders::pixels;

// The names of a list, a group's children in braces: "A B G{x} D".
std::string names(const LayerList& list) {
  std::string out;
  // List order is stacking order: index 0 is the bottom layer, so the expected strings in the
  // tables read bottom to top.
  for (const Layer& l : list) {
    if (!out.empty()) out += ' ';
    out += l.name;
    // The call recurses, so a group inside a group prints nested braces, and an empty group prints
    // as "G{}".
    if (const auto* g = l.content.get_if<LayerContent::Group>()) out += '{' + names(g->children) + '}';
  }
  return out;
}

// 16 x 16: [Background] A B C D G{x y}, each pixel layer painting its own square.
Document stack(bool background) {
  Document d = Document::create("r", 16, 16, ColorMode::Rgb, SampleType::U8);
  if (background) {
    d.layers.push_back(pixels("Background", {0, 0, 16, 16}, {1, 1, 1, 1}));
    d.layers.back().locks = Locks{true, false, true, false, false};
  }
  std::int32_t x = 0;
  for (const char* n : {"A", "B", "C", "D"}) {
    // The squares run from 0 to 6, 2 to 8, 4 to 10 and 6 to 12 on both axes, so each overlaps the
    // next in 4 x 4 pixels. The red value rises with x (0, 0.125, 0.25, 0.375), so swapping two
    // neighbours changes pixels and not just the order of the list.
    d.layers.push_back(pixels(n, {x, x, x + 6, x + 6}, {x / 16.0f, 0.5f, 1, 1}));
    x += 2;
  }
  d.layers.push_back(group("G", {pixels("x", {9, 9, 12, 12}), pixels("y", {10, 10, 14, 14})}));
  return d;
}

// "{...}" with the names in $NAME$ form replaced by their ids.
std::string with_ids(const Document& d, std::string text) {
  // The walk also reaches layers inside groups, which is how $x$ and $y$ get their ids.
  for (const auto& e : d.walk()) {
    // The closing $ is part of the key, so "$A$" can't match the start of "$A copy$".
    const std::string key = "$" + e.layer->name + "$";
    // Replaces every occurrence of the key. The loop ends because the inserted id consists of
    // digits and can't form the key again.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), std::to_string(e.layer->id.value));
  }
  return text;
}

TEST(MoveTo, Table) {
  const std::string bg_msg(layer_multi_cmds::kBackgroundStays);
  struct Row {
    const char* name;
    bool background;
    const char* params;  // layer names as $NAME$
    std::string want;    // root names after; an error text when `error` is set
    bool error = false;
    const char* result = nullptr;  // expected result; null: not checked
  };
  // Moved layers keep their order in the stack, whatever the order of the list: [D, A] above C
  // gives B C A D G, with A still under D. Leaving out the position means above. The `layer` form
  // answers null and the `layers` form a count, in which a child listed along with its group is
  // not counted: [G, x] moves one. The same id listed twice is refused instead of being counted
  // once.
  const std::vector<Row> rows{
      {"two layers above, first lowest", false, R"({"layers":[$D$,$A$],"target":$C$})",
       "B C A D G{x y}", false, R"({"moved":2})"},
      {"two layers below", false, R"({"layers":[$D$,$A$],"target":$C$,"position":"below"})",
       "B A D C G{x y}", false, R"({"moved":2})"},
      {"into a group goes on top", false, R"({"layer":$A$,"target":$G$,"position":"into"})",
       "B C D G{x y A}", false, "null"},
      {"a number as position is refused", false, R"({"layer":$A$,"target":$C$,"position":5})",
       "`position`: invalid type: integer `5`, expected a string", true},
      {"out of a group", false, R"({"layer":$x$,"target":$A$,"position":"below"})",
       "x A B C D G{y}", false, "null"},
      {"a group with its child counts once", false,
       R"({"layers":[$G$,$x$],"target":$A$,"position":"below"})", "G{x y} A B C D", false,
       R"({"moved":1})"},
      {"into a pixel layer", false, R"({"layer":$A$,"target":$C$,"position":"into"})",
       "invalid parameters for `layer.moveTo`: target is not a group", true},
      {"bad position", false, R"({"layer":$A$,"target":$C$,"position":"top"})",
       "invalid parameters for `layer.moveTo`: position must be above, below, or into", true},
      {"no target", false, R"({"layer":$A$})", "invalid parameters for `layer.moveTo`: missing `target`", true},
      {"both layer and layers", false, R"({"layer":$A$,"layers":[$B$],"target":$C$})",
       "invalid parameters for `layer.moveTo`: give either `layer` or `layers`, not both", true},
      {"empty layers", false, R"({"layers":[],"target":$C$})",
       "invalid parameters for `layer.moveTo`: `layers` must be a nonempty array of ids", true},
      {"null layers", false, R"({"layers":null,"target":$C$})",
       "invalid parameters for `layer.moveTo`: `layers` must be a nonempty array of ids", true},
      {"layers not a list", false, R"({"layers":"A","target":$C$})",
       "invalid parameters for `layer.moveTo`: `layers` must be a nonempty array of ids", true},
      {"a listed id naming no layer", false, R"({"layers":[$A$,99999999],"target":$C$})", "no such layer 99999999",
       true},
      {"float id", false, R"({"layers":[1.5],"target":$C$})",
       "invalid parameters for `layer.moveTo`: every layer id must be an unsigned integer", true},
      {"repeated id", false, R"({"layers":[$A$,$A$],"target":$C$})",
       "invalid parameters for `layer.moveTo`: duplicate layer id", true},
      {"one-element list onto itself", false, R"({"layers":[$A$],"target":$A$})",
       "invalid parameters for `layer.moveTo`: target cannot be one of the moved layers or its "
       "descendant",
       true},
      {"group into its child", false, R"({"layer":$G$,"target":$x$,"copy":true})",
       "invalid parameters for `layer.moveTo`: target cannot be one of the moved layers or its "
       "descendant",
       true},
      {"missing target", false, R"({"layer":$A$,"target":99999999})", "no such layer", true},
      {"below the Background", true, R"({"layer":$A$,"target":$Background$,"position":"below"})",
       bg_msg, true},
      {"the Background up", true, R"({"layer":$Background$,"target":$C$})", bg_msg, true},
      {"above the Background is fine", true, R"({"layer":$D$,"target":$Background$})",
       "Background D A B C G{x y}", false, "null"},
  };
  for (const Row& row : rows) {
    // An ASSERT that fails leaves the whole test, so the rows after it don't run; the trace tells
    // which row it was.
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(stack(row.background));
    // No accepted row moves B, so a command that took the selected layer instead of the one in its
    // parameters would give a wrong order.
    ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "B")));
    // Taken after B is selected, so that the selection itself is not counted as a change made by
    // the command.
    const auto before = edit_checks::snapshot(s);
    const json::Value params = parsed(with_ids(*before.doc, row.params));
    const auto r = s.execute("layer.moveTo", params);
    if (row.error) {
      ASSERT_FALSE(r.has_value());
      // Looks for the text anywhere in the message, so a row may give only a part of it, as "no
      // such layer" does for the missing target.
      EXPECT_NE(r.error().message().find(row.want), std::string::npos) << r.error().message();
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(names(s.active_state()->doc->layers), row.want);
    if (row.result) {
      EXPECT_EQ(json::write_compact(*r), row.result);
    }
    // Moving two layers still has to make a single step.
    edit_checks::expect_one_step(s, before, "Reorder Layers");
  }
}

TEST(MoveTo, SelectionActiveLayerAndDamage) {
  Session s;
  s.add_document(stack(false));
  const Document& d0 = *s.active_state()->doc;
  // A move keeps the ids, so those read here still name the same layers in the checks after the
  // command.
  const LayerId a = id_of(d0, "A"), c = id_of(d0, "C"), dd = id_of(d0, "D");
  ASSERT_TRUE(s.select_layer(a));
  ASSERT_TRUE(command_damage::run_and_check(
      s, "layer.moveTo", parsed(with_ids(d0, R"({"layers":[$D$,$A$],"target":$C$})"))));
  // The previous active layer was among the moved ones and stays active.
  EXPECT_EQ(s.active_state()->active_layer, a);
  // The selection comes back in stack order, bottom to top, although the command listed D before
  // A.
  EXPECT_EQ(s.active_state()->selected_layers(), (std::vector<LayerId>{a, dd}));
  // The same layer onto itself: nothing at all, no step.
  const auto before = edit_checks::snapshot(s);
  // With `layer`, a target equal to the moved layer succeeds and does nothing. The one-element
  // `layers` list onto itself is refused, as the table of the test above shows.
  const auto same = s.execute("layer.moveTo", obj({{"layer", json::Value(c.value)},
                                                   {"target", json::Value(c.value)}}));
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->is_null());
  edit_checks::expect_unchanged(s, before);
}

TEST(MoveTo, Copies) {
  Session s;
  Document d = stack(false);
  // Without a Background, index 1 is B. Its new name takes the first choice for a copy of A, so
  // that copy has to become "A copy 2".
  d.layers[1].name = "A copy";  // B is now "A copy"
  s.add_document(d);
  const Document& d0 = *s.active_state()->doc;
  const LayerId a = id_of(d0, "A");
  ASSERT_TRUE(s.select_layer(a));
  // One copy next to its own source.
  auto before = edit_checks::snapshot(s);
  // The same parameters without `copy` would do nothing; with it the source may be its own target.
  // No position is given, so the copy lands directly above A, at index 1.
  auto r = s.execute("layer.moveTo", obj({{"layer", json::Value(a.value)},
                                          {"target", json::Value(a.value)},
                                          {"copy", json::Value(true)}}));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // A copy is recorded under a step name of its own, not as "Reorder Layers".
  edit_checks::expect_one_step(s, before, "Duplicate Layer");
  const Document& d1 = *s.active_state()->doc;
  EXPECT_EQ(names(d1.layers), "A A copy 2 A copy C D G{x y}");
  const LayerId copy = d1.layers[1].id;
  // A single copy answers with its new id under `layer`; the list form further down answers with
  // all new ids under `layers`, plus the count.
  EXPECT_EQ(json::write_compact(*r), "{\"layer\":" + std::to_string(copy.value) + "}");
  EXPECT_EQ(s.active_state()->selected_layers(), std::vector<LayerId>{copy});
  // Two sources named "A" and "A copy" both give "A copy 2" when copied in one list.
  ASSERT_TRUE(s.undo());
  before = edit_checks::snapshot(s);
  // The ids of d0 fit again because the first copy has been undone. Both sources stay in the root
  // list and only their copies go into G.
  r = s.execute("layer.moveTo", parsed(with_ids(d0, R"({"layers":[$A$,$A copy$],"target":$G$,"position":"into","copy":true})")));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const Document& d2 = *s.active_state()->doc;
  EXPECT_EQ(names(d2.layers), "A A copy C D G{x y A copy 2 A copy 2}");
  // G held x and y, so the copies placed on top of them are children 2 and 3.
  const auto& kids = d2.layers.back().content.get<LayerContent::Group>().children;
  EXPECT_EQ(json::write_compact(*r), "{\"layers\":[" + std::to_string(kids[2].id.value) + "," +
                                         std::to_string(kids[3].id.value) + "],\"moved\":2}");
  // The topmost copy becomes the active layer, while a plain move leaves the active layer as it
  // was.
  EXPECT_EQ(s.active_state()->active_layer, kids[3].id);
  EXPECT_EQ(s.active_state()->selected_layers(), (std::vector<LayerId>{kids[2].id, kids[3].id}));
}

TEST(Reverse, Table) {
  struct Row {
    const char* name;
    bool background;
    std::vector<const char*> selected;  // the last is active
    std::string want;                   // root names, or the error text
    bool error = false;
  };
  // The selected layers trade the places they hold, and everything between them stays: A and D
  // swap around B and C. The places may be in different lists, so y comes to the root and A goes
  // into G. A child selected along with its group doesn't count, which leaves G alone, and one
  // layer has nothing to trade with.
  const std::vector<Row> rows{
      {"three", false, {"B", "C", "D"}, "A D C B G{x y}"},
      {"the ends", false, {"A", "D"}, "D B C A G{x y}"},
      {"across lists", false, {"A", "y"}, "y B C D G{x A}"},
      {"a group and its child", false, {"G", "x"}, "select two or more layers to reverse", true},
      {"the Background would move", true, {"Background", "A"}, std::string(layer_multi_cmds::kBackgroundStays), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(stack(row.background));
    const Document& d = *s.active_state()->doc;
    std::vector<LayerId> sel;
    for (const char* n : row.selected) sel.push_back(id_of(d, n));
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, sel, sel.back()));
    const auto before = edit_checks::snapshot(s);
    if (row.error) {
      // The command takes no parameters; it works on the selection set above.
      const auto r = s.execute("layer.arrange.reverse", json::Value());
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().message().find(row.want), std::string::npos) << r.error().message();
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    ASSERT_TRUE(command_damage::run_and_check(s, "layer.arrange.reverse", json::Value()));
    EXPECT_EQ(names(s.active_state()->doc->layers), row.want);
    // The active layer is kept by id, not by place: in the row "the ends", D stays active although
    // it is now at the bottom.
    EXPECT_EQ(s.active_state()->active_layer, sel.back());
    edit_checks::expect_one_step(s, before, "Reverse");
  }
}

}  // namespace reorder_test
}  // namespace brevanto
