// Moving layers by whole pixels: offsets read and rounded, targets widened by links and
// reduced to top-level layers, position locks refused by name, masks following only when
// linked, and the move machinery shared with align and distribute.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/command_damage.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace translate_test {

using edit_checks::id_of;
using edit_checks::parsed;
using layer_builders::group;
using layer_builders::pixels;

// 64 x 64: A (0,0)-(4,4), B (10,10)-(14,14) linked with D, G{C (20,20)-(24,24)}, D
// (30,30)-(34,34), an adjustment layer on top.
Document sample() {
  Document d = Document::create("t", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("A", {0, 0, 4, 4}));
  d.layers.push_back(pixels("B", {10, 10, 14, 14}, {0, 1, 0, 1}));
  // B and D are linked by carrying the same number, and D gets it below. G lies between them, so
  // following a link cannot rely on the layers being neighbours.
  d.layers.back().link_group = 5;
  d.layers.push_back(group("G", {pixels("C", {20, 20, 24, 24}, {0, 0, 1, 1})}));
  d.layers.push_back(pixels("D", {30, 30, 34, 34}, {1, 1, 0, 1}));
  d.layers.back().link_group = 5;
  d.layers.push_back(layer_builders::invert_layer());
  return d;
}

// Layers are keyed by name, so the names in a sample must be unique. The walk also reaches
// children such as C, while groups and adjustment layers have no surface and are left out.
std::map<std::string, Rect> bounds(const Document& d) {
  std::map<std::string, Rect> out;
  for (const auto& e : d.walk())
    if (const Surface* s = e.layer->surface()) out[e.layer->name] = s->content_bounds();
  return out;
}

std::string with_ids(const Document& d, std::string text) {
  for (const auto& e : d.walk()) {
    const std::string key = "$" + e.layer->name + "$";
    // Each pass replaces one marker and searches again from the start. It ends because the digits
    // put in contain no dollar sign. With id 7 for C, the text "layer":$C$ becomes "layer":7.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), std::to_string(e.layer->id.value));
  }
  return text;
}

TEST(Translate, Table) {
  struct Row {
    const char* name;
    // The last name listed also becomes the active layer, so the order matters and the list must
    // not be empty.
    std::vector<const char*> selected;
    const char* params;
    std::map<std::string, std::array<std::int32_t, 2>> moved;  // name -> (dx, dy); others stay
    std::string error{};                                      // empty: succeeds
  };
  // The range rows sit on either side of the limit 2147483647. A starts at x = 0, so moving left
  // by 2^31 puts its edge exactly on the lowest coordinate, while moving right by 2147483647
  // pushes its right edge at 4 over the top. For the linked pair, B's right edge at 14 plus
  // 2147483640 is 2147483654, also too far.
  const std::vector<Row> rows{
      {"halves round away from zero", {"A"}, R"({"dx":2.5,"dy":-2.5})", {{"A", {3, -3}}}},
      {"a text number is refused", {"A"}, R"({"dx":"5","dy":1})", {}, "`dx`: invalid type: string \"5\", expected i32"},
      {"linked layers follow", {"B"}, R"({"dx":1,"dy":2})", {{"B", {1, 2}}, {"D", {1, 2}}}},
      {"two of one link group move once", {"B", "D"}, R"({"dx":-1})", {{"B", {-1, 0}}, {"D", {-1, 0}}}},
      {"a group with its own child moves it once", {"G", "C"}, R"({"dy":4})", {{"C", {0, 4}}}},
      {"a layer that is no id is refused, never the selection", {"A"}, R"({"layer":-1,"dx":5})", {}, "no such layer"},
      {"an explicit layer", {"A"}, R"({"layer":$C$,"dx":5})", {{"C", {5, 0}}}},
      {"an adjustment layer moves without change", {"Invert"}, R"({"dx":5})", {}},
      {"out of range", {"A"}, R"({"dx":3000000000})", {},
       "invalid parameters for `layer.translate`: `dx` = 3000000000 is outside the 32-bit "
       "coordinate range"},
      {"missing layer", {"A"}, R"({"layer":999999,"dx":5})", {}, "no such layer"},
      // Moves that would carry a layer's edges past the 32-bit coordinates.
      {"right by 2^31 - 1", {"A"}, R"({"dx":2147483647})", {}, "layer \"A\" would be moved past the 32-bit coordinates"},
      {"left by 2^31 to the last coordinate", {"A"}, R"({"dx":-2147483648})", {{"A", {-2147483647 - 1, 0}}}},
      {"down by 2^31", {"A"}, R"({"dy":2147483648})", {}, "`dy` = 2147483648 is outside the 32-bit coordinate range"},
      {"up by 2^31 + 1", {"A"}, R"({"dy":-2147483649})", {}, "`dy` = -2147483649 is outside the 32-bit coordinate range"},
      {"a huge float", {"A"}, R"({"dx":1e39})", {}, "is outside the 32-bit coordinate range"},
      {"a linked pair pushed past the edge", {"B"}, R"({"dx":2147483640})", {}, "would be moved past the 32-bit coordinates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(sample());
    // Ids are looked up in the document the session holds, because the rows can only refer to
    // layers by name.
    const Document& d0 = *s.active_state()->doc;
    std::vector<LayerId> sel;
    for (const char* n : row.selected) sel.push_back(id_of(d0, n));
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, sel, sel.back()));
    // The snapshot is taken after the selection is set, so that choosing layers does not count as
    // a change made by the command.
    const auto before = edit_checks::snapshot(s);
    const json::Value params = parsed(with_ids(d0, row.params));
    if (!row.error.empty()) {
      const auto r = s.execute("layer.translate", params);
      ASSERT_FALSE(r.has_value());
      // Matching a part of the message lets a row give just the text that matters, with or without
      // the command prefix.
      EXPECT_NE(r.error().message().find(row.error), std::string::npos) << r.error().message();
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    ASSERT_TRUE(command_damage::run_and_check(s, "layer.translate", params));
    // The expectation starts from the bounds of all layers before the move and shifts only the
    // listed ones. A layer that moved without being listed therefore fails the comparison.
    std::map<std::string, Rect> want = bounds(*before.doc);
    for (const auto& [name, off] : row.moved) {
      Rect& r = want[name];
      r = Rect{r.x0 + off[0], r.y0 + off[1], r.x1 + off[0], r.y1 + off[1]};
    }
    EXPECT_EQ(bounds(*s.active_state()->doc), want);
    EXPECT_EQ(s.active_state()->active_layer, sel.back());
    // The adjustment-layer row passes through here too: it changes no bounds but still makes one
    // "Move" step.
    edit_checks::expect_one_step(s, before, "Move");
  }
}

TEST(Translate, ZeroMoveNeedsNoDocument) {
  // The handler itself (dispatch's enable test refuses first without a document).
  Session s;
  // A zero offset returns null before any document is looked up, so this works on a session that
  // has none.
  const auto r = layer_multi_cmds::translate(s, {.layer = {}, .dx = 0, .dy = 0});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->is_null());
  Session one;
  one.add_document(sample());
  const auto before = edit_checks::snapshot(one);
  ASSERT_FALSE(one.execute("layer.translate", parsed(R"({"dx":"5"})")).has_value());
  edit_checks::expect_unchanged(one, before);
}

TEST(Translate, PositionLocksAndMasks) {
  Session s;
  Document d = sample();
  Layer& g = d.layers[2];
  // The lock is on the group only. C has none of its own, yet moving it is refused under C's name,
  // so the check has to look at the enclosing groups.
  g.locks.position = true;
  // A linked mask moves with A; B's unlinked one stays.
  LayerMask m = LayerMask::reveal_all();
  // The mask is 1 by default, so the black square is its only content and its bounds show whether
  // the mask moved.
  m.surface.fill_rect({0, 0, 2, 2}, std::vector<float>{0.0f});
  d.layers[0].mask = m;
  // Layer A already holds its own copy of the mask, so clearing the flag now affects only the one
  // given to B.
  m.linked = false;
  d.layers[1].mask = m;
  // Without clearing the link, moving B would bring D along, and this test is about the masks of A
  // and B alone.
  d.layers[1].link_group.reset();
  d.layers[3].link_group.reset();
  s.add_document(d);
  const Document& d0 = *s.active_state()->doc;
  ASSERT_TRUE(s.select_layer(id_of(d0, "C")));
  const auto before = edit_checks::snapshot(s);
  const auto r = s.execute("layer.translate", parsed(R"({"dx":1})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "layer \"C\" is position-locked");
  edit_checks::expect_unchanged(s, before);
  // A lock on the layer itself, and "all", are refused by move_layers too.
  Document copy = d0;
  // The lock goes on a separate copy. A stays free in the session's document, which the successful
  // move further down needs.
  copy.layer_mut(id_of(d0, "A"))->locks.all = true;
  const auto refused = layer_multi_cmds::move_layers(copy, {{id_of(d0, "A"), 1, 0}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "layer \"A\" is position-locked");
  // A zero move is no move: no lock check.
  EXPECT_TRUE(layer_multi_cmds::move_layers(copy, {{id_of(d0, "A"), 0, 0}}).has_value());

  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(d0, "A"), id_of(d0, "B")}, id_of(d0, "B")));
  ASSERT_TRUE(command_damage::run_and_check(s, "layer.translate", parsed(R"({"dx":3,"dy":1})")));
  const Document& d1 = *s.active_state()->doc;
  EXPECT_EQ(d1.layers[0].mask->surface.content_bounds(), (Rect{3, 1, 5, 3}));
  EXPECT_EQ(d1.layers[1].mask->surface.content_bounds(), (Rect{0, 0, 2, 2}));
}

TEST(Translate, DedupMovesKeepsFirstAndTopLevel) {
  const Document d = sample();
  const LayerId a = id_of(d, "A"), g = id_of(d, "G"), c = id_of(d, "C");
  const std::vector<layer_multi_cmds::Move> moves{{c, 1, 1}, {a, 2, 0}, {g, 3, 0}, {a, 9, 9}};
  // C is dropped although it comes first, because G is also in the list and carries it along;
  // moving both would shift C twice. The second entry for A is ignored, so its offset stays (2,
  // 0), and the survivors keep their order.
  EXPECT_EQ(layer_multi_cmds::dedup_moves(d, moves),
            (std::vector<layer_multi_cmds::Move>{{a, 2, 0}, {g, 3, 0}}));
}

TEST(Translate, QuickShiftLeavesTheDocumentAlone) {
  const Document d = sample();
  const LayerId a = id_of(d, "A"), b = id_of(d, "B");
  // The result is a new document with no session involved, so there is no history step. Only the
  // ids passed in move: B goes from (10, 10) to (12, 13) while its linked partner D stays.
  const auto shown = layer_multi_cmds::moved(d, {a, b}, 2, 3);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(bounds(*shown)["A"], (Rect{2, 3, 6, 7}));
  EXPECT_EQ(bounds(*shown)["B"], (Rect{12, 13, 16, 17}));
  EXPECT_EQ(bounds(*shown)["D"], (Rect{30, 30, 34, 34})) << "no link expansion";
  EXPECT_EQ(bounds(d)["A"], (Rect{0, 0, 4, 4}));
  Document locked = d;
  locked.layer_mut(a)->locks.position = true;
  // The position lock is enforced here as well, so a shifted view cannot show a move that the
  // command would refuse.
  const auto refused = layer_multi_cmds::moved(locked, {a}, 1, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "layer \"A\" is position-locked");
}

}  // namespace translate_test
}  // namespace brevanto
