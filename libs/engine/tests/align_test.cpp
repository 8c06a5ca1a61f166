// Align and Distribute: the numeric examples of the command texts, with their rounding
// (align's half-differences towards minus infinity, distribute's halves away from zero),
// the reference rectangles, link partners and refusals.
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
namespace align_test {

using edit_checks::id_of;
using edit_checks::parsed;
using layer_builders::pixels;

struct Box {
  const char* name;
  Rect r;
};

struct Row {
  const char* name;
  const char* command;
  std::vector<Box> layers;          // bottom to top, all selected unless `selected` is given
  const char* params = "{}";
  std::optional<Rect> selection;    // the document's selection
  std::vector<std::array<std::int32_t, 2>> offsets;  // per layer; empty with an error
  std::string result_or_error;      // {"moved":n}, or the error text
  std::vector<const char*> selected = {};
};

Document document_of(const Row& row) {
  Document d = Document::create("a", 160, 120, ColorMode::Rgb, SampleType::U8);
  for (const Box& b : row.layers) d.layers.push_back(pixels(b.name, b.r));
  if (row.selection) {
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    sel.fill_rect(*row.selection, std::vector<float>{1.0f});
    d.selection = sel;
  }
  return d;
}

TEST(AlignDistribute, NumericExamples) {
  const std::vector<Row> rows{
      {"left edges to the layers", "layer.align.leftEdges",
       {{"a", {10, 0, 20, 5}}, {"b", {40, 10, 50, 15}}, {"c", {25, 20, 30, 25}}},
       R"({"to":"layers"})", {}, {{0, 0}, {-30, 0}, {-15, 0}}, R"({"moved":2})"},
      {"centre to a wider reference: floor(71 / 2)", "layer.align.horizontalCenters",
       {{"a", {10, 0, 20, 5}}}, R"({"to":"selection"})", Rect{0, 50, 101, 60}, {{35, 0}},
       R"({"moved":1})"},
      {"centre to a narrower reference: floor(-71 / 2)", "layer.align.horizontalCenters",
       {{"a", {0, 0, 101, 5}}}, R"({"to":"selection"})", Rect{10, 50, 20, 60}, {{-36, 0}},
       R"({"moved":1})"},
      {"one layer, auto, no selection: the canvas", "layer.align.bottomEdges",
       {{"a", {0, 0, 10, 10}}}, "{}", {}, {{0, 110}}, R"({"moved":1})"},
      {"one layer, auto, a selection: its bounds", "layer.align.topEdges",
       {{"a", {0, 0, 10, 10}}}, "{}", Rect{5, 7, 9, 30}, {{0, 7}}, R"({"moved":1})"},
      {"two layers, auto: their union, not the selection", "layer.align.rightEdges",
       {{"a", {0, 0, 10, 10}}, {"b", {20, 0, 30, 10}}}, "{}", Rect{5, 7, 9, 30}, {{20, 0}, {0, 0}},
       R"({"moved":1})"},
      {"a number as to is refused", "layer.align.verticalCenters",
       {{"a", {0, 0, 10, 10}}, {"b", {0, 20, 10, 31}}}, R"({"to":5})", {}, {},
       "`to`: invalid type: integer `5`, expected a string"},
      {"already aligned still succeeds", "layer.align.leftEdges",
       {{"a", {3, 0, 10, 10}}, {"b", {3, 20, 10, 31}}}, "{}", {}, {{0, 0}, {0, 0}}, R"({"moved":0})"},
      {"to must be one of four words", "layer.align.leftEdges", {{"a", {3, 0, 10, 10}}},
       R"({"to":"Canvas"})", {}, {},
       "invalid parameters for `layer.align.leftEdges`: `to` must be auto|layers|selection|canvas, "
       "not `Canvas`"},
      {"no selection to align to", "layer.align.leftEdges", {{"a", {3, 0, 10, 10}}},
       R"({"to":"selection"})", {}, {}, "there is no selection to align to"},
      {"an empty selection", "layer.align.leftEdges", {{"a", {3, 0, 10, 10}}},
       R"({"to":"selection"})", Rect{0, 0, 0, 0}, {}, "nothing to align to"},
      {"vertical centres: round((100 - 32) / 2)", "layer.distribute.verticalCenters",
       {{"a", {0, 0, 5, 10}}, {"b", {0, 12, 5, 20}}, {"c", {0, 90, 5, 100}}}, "{}", {},
       {{0, 0}, {0, 34}, {0, 0}}, R"({"moved":1})"},
      {"equal horizontal gaps", "layer.distribute.horizontally",
       {{"a", {0, 0, 10, 5}}, {"b", {30, 0, 40, 5}}, {"c", {100, 0, 110, 5}}}, "{}", {},
       {{0, 0}, {20, 0}, {0, 0}}, R"({"moved":1})"},
      {"gap 10.5 rounds per position", "layer.distribute.horizontally",
       {{"c", {41, 0, 51, 5}}, {"a", {0, 0, 10, 5}}, {"b", {20, 0, 30, 5}}}, "{}", {},
       {{0, 0}, {0, 0}, {1, 0}}, R"({"moved":1})"},
      {"overlapping layers pack with a negative gap", "layer.distribute.vertically",
       {{"a", {0, 0, 5, 30}}, {"b", {0, 5, 5, 35}}, {"c", {0, 10, 5, 40}}}, "{}", {},
       {{0, 0}, {0, 0}, {0, 0}}, R"({"moved":0})"},
      {"right edges, sorted by key", "layer.distribute.rightEdges",
       {{"c", {90, 0, 100, 5}}, {"a", {0, 0, 10, 5}}, {"b", {0, 0, 20, 5}}}, "{}", {},
       {{0, 0}, {0, 0}, {35, 0}}, R"({"moved":1})"},
      {"distribute needs three with content", "layer.distribute.leftEdges",
       {{"a", {0, 0, 5, 5}}, {"b", {10, 0, 15, 5}}, {"e", {0, 0, 0, 0}}}, "{}", {}, {},
       "distributing needs three or more layers with content"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(document_of(row));
    const Document& d0 = *s.active_state()->doc;
    std::vector<LayerId> ids;
    for (const Box& b : row.layers) ids.push_back(id_of(d0, b.name));
    ASSERT_TRUE(layer_multi_cmds::set_selection(s, ids, ids.back()));
    const auto before = edit_checks::snapshot(s);
    const json::Value params = parsed(row.params);
    if (row.offsets.empty()) {
      const auto r = s.execute(row.command, params);
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().message().find(row.result_or_error), std::string::npos)
          << r.error().message();
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    const auto r = s.execute(row.command, params);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(json::write_compact(*r), row.result_or_error);
    for (std::size_t i = 0; i < row.layers.size(); ++i) {
      const Rect& was = row.layers[i].r;
      const auto [dx, dy] = row.offsets[i];
      EXPECT_EQ(d0.layer(ids[i])->surface()->content_bounds(), was) << "before";
      EXPECT_EQ(s.active_state()->doc->layer(ids[i])->surface()->content_bounds(),
                (Rect{was.x0 + dx, was.y0 + dy, was.x1 + dx, was.y1 + dy}))
          << row.layers[i].name;
    }
    EXPECT_EQ(s.active_state()->selected_layers(), ids);
    edit_checks::expect_one_step(s, before, std::string_view(row.command).starts_with("layer.align")
                                                ? "Align"
                                                : "Distribute");
  }
}

TEST(AlignDistribute, LinksLocksGroupsAndDamage) {
  Session s;
  Document d = Document::create("a", 100, 60, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("a", {10, 0, 20, 10}));
  d.layers.push_back(pixels("b", {40, 10, 50, 20}));
  d.layers.push_back(pixels("partner", {60, 40, 70, 50}));
  d.layers.push_back(layer_builders::group("G", {pixels("g1", {30, 30, 35, 35}), pixels("g2", {50, 30, 55, 40})}));
  d.layers[1].link_group = 2;
  d.layers[2].link_group = 2;
  s.add_document(d);
  const Document& d0 = *s.active_state()->doc;
  const LayerId a = id_of(d0, "a"), b = id_of(d0, "b"), g = id_of(d0, "G"), g1 = id_of(d0, "g1");
  // b's partner moves by b's offset and takes no part in the reference; the group aligns as
  // one block, its selected child not twice.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {a, b, g, g1}, a));
  ASSERT_TRUE(command_damage::run_and_check(s, "layer.align.leftEdges", parsed(R"({"to":"layers"})")));
  const Document& d1 = *s.active_state()->doc;
  EXPECT_EQ(d1.layer(b)->surface()->content_bounds(), (Rect{10, 10, 20, 20}));
  EXPECT_EQ(id_of(d1, "partner"), d0.layers[2].id);
  EXPECT_EQ(d1.layers[2].surface()->content_bounds(), (Rect{30, 40, 40, 50}));
  EXPECT_EQ(d1.layer(g1)->surface()->content_bounds(), (Rect{10, 30, 15, 35}));
  EXPECT_EQ(d1.layer(id_of(d1, "g2"))->surface()->content_bounds(), (Rect{30, 30, 35, 40}));
  // A position-locked partner stops everything.
  Document locked = d0;
  locked.layers[2].locks.position = true;
  Session t;
  t.add_document(locked);
  ASSERT_TRUE(layer_multi_cmds::set_selection(t, {a, b}, a));
  const auto before = edit_checks::snapshot(t);
  const auto r = t.execute("layer.align.leftEdges", json::Value());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "layer \"partner\" is position-locked");
  edit_checks::expect_unchanged(t, before);
  // Adjustment layers have no content.
  Session u;
  Document adj = Document::create("a", 10, 10, ColorMode::Rgb, SampleType::U8);
  adj.layers.push_back(layer_builders::invert_layer());
  u.add_document(adj);
  ASSERT_TRUE(u.select_layer(adj.layers[0].id));
  EXPECT_EQ(u.execute("layer.align.topEdges", json::Value()).error().message(),
            "the selected layers have no content to align");
  EXPECT_EQ(layer_multi_cmds::can_distribute(u), "select three or more layers to distribute");
  EXPECT_EQ(layer_multi_cmds::can_distribute(Session()), "select three or more layers to distribute");
  EXPECT_EQ(layer_multi_cmds::can_align(Session()), "no document open");
  // The handlers' own edge checks.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {a, b, g}, a));
  EXPECT_EQ(layer_multi_cmds::align(s, {}, "middle").error().message(),
            "invalid parameters for `layer.align.middle`: unknown edge");
  EXPECT_EQ(layer_multi_cmds::distribute(s, "middle").error().message(),
            "invalid parameters for `layer.distribute`: unknown kind `middle`");
}

}  // namespace align_test
}  // namespace brevanto
