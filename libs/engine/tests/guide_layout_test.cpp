// New Guide Layout, New Guides From Shape and Clear Canvas Guides through dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace guide_layout_test {

using edit_checks::parsed;
using edit_checks::run;

// Folds both outcomes into one string, compact JSON on success or the message on failure, so a
// table row can hold either one and a single comparison covers both.
std::string text_of(const std::expected<json::Value, std::string>& r) {
  return r ? json::write_compact(*r) : r.error();
}

// Builds an ordinary group and then sets its `artboard` field, which is what turns the group into
// a target for the selectedArtboards cases. The children are moved in, so callers must take any
// ids they need beforehand.
Layer artboard(Rect r, LayerList children = {}) {
  Layer g = layer_builders::group("board", std::move(children));
  g.content.get<LayerContent::Group>().artboard = comps::Artboard{r, {}, ""};
  return g;
}

TEST(GuideLayout, TheLayoutExamples) {
  const std::string e = "invalid parameters for `view.newGuideLayout`: ";
  struct Row {
    std::string params;
    std::string want;  // the result or the error
    // Compared exactly and in order, so a row also fixes where new guides go relative to old ones.
    // Refused rows leave both empty because the loop never reads them.
    std::vector<double> vertical, horizontal;
    // Guides present before the command. `Guides` lists horizontal first, the reverse of the row's
    // own order: `Guides{{7}, {250.005}}` is one horizontal guide at 7 and one vertical at
    // 250.005.
    Guides existing = {};
  };
  // On the 1000 x 800 canvas, four columns with a gutter of 20 are (1000 - 3 * 20) / 4 = 235 wide,
  // giving eight edges; without a gutter neighbouring edges coincide, leaving five. Centring two
  // columns of 100 with a gutter of 10 starts at (1000 - 210) / 2 = 395. An existing guide at
  // 250.005 stands in for 250, yet the result still reports 5: it counts the layout's lines, not
  // the guides added. Two columns of 500.0005 overrun the canvas by 0.001 and are still accepted.
  const std::vector<Row> rows{
      {R"({"columns":4,"gutter":20})", R"({"horizontal":0,"vertical":8})", {0, 235, 255, 490, 510, 745, 765, 1000}, {}},
      {R"({"columns":4})", R"({"horizontal":0,"vertical":5})", {0, 250, 500, 750, 1000}, {}},
      {R"({"columns":3})", R"({"horizontal":0,"vertical":4})", {0, 1000.0 / 3, 2000.0 / 3, 1000}, {}},
      {R"({"columns":2,"width":100,"gutter":10,"centerColumns":true})", R"({"horizontal":0,"vertical":4})",
       {395, 495, 505, 605}, {}},
      {R"({"rows":3,"height":100,"centerColumns":true})", R"({"horizontal":4,"vertical":0})", {}, {250, 350, 450, 550}},
      {R"({"margin":10})", R"({"horizontal":2,"vertical":2})", {10, 990}, {10, 790}},
      {R"({"margin":[10,0,0,0]})", R"({"horizontal":2,"vertical":2})", {0, 1000}, {10, 800}},
      {R"({"rows":2,"gutter":10})", R"({"horizontal":4,"vertical":0})", {}, {0, 395, 405, 800}},
      {R"({"columns":4,"width":null})", R"({"horizontal":0,"vertical":5})", {0, 250, 500, 750, 1000}, {}},
      {R"({"columns":4})", R"({"horizontal":0,"vertical":5})", {250.005, 0, 500, 750, 1000}, {7}, Guides{{7}, {250.005}}},
      {R"({"columns":4,"clearExisting":true})", R"({"horizontal":0,"vertical":5})", {0, 250, 500, 750, 1000}, {},
       Guides{{7}, {250.005}}},
      {R"({"margin":[10,10,10]})", e + "margin must contain top, left, bottom and right", {}, {}},
      {R"({"margin":[10,-1,0,0]})", e + "margins must be finite non-negative numbers", {}, {}},
      {R"({"margin":600})", e + "margins must leave space inside the target", {}, {}},
      {R"({"margin":"x"})", e + "margin must be a finite non-negative number", {}, {}},
      {R"({"columns":5,"width":300})", e + "count, size and gutter must fit inside the target margins", {}, {}},
      {R"({"columns":2,"width":500.0005})", R"({"horizontal":0,"vertical":3})", {0, 500.0005, 1000.001}, {}},
      {"{}", e + "give \"columns\", \"rows\" or a \"margin\"", {}, {}},
      {R"({"columns":1001})", e + "columns must be 1000 or fewer (got 1001)", {}, {}},
      {R"({"columns":2.0})", e + "columns must be a whole number", {}, {}},
      {R"({"rows":-1})", e + "rows must be a whole number", {}, {}},
      {R"({"columns":1,"centerColumns":null})", e + "centerColumns must be a boolean", {}, {}},
      {R"({"columns":1,"target":"artboards"})", e + "target must be document or selectedArtboards", {}, {}},
      {R"({"columns":1,"target":3})", e + "target must be a string", {}, {}},
      {R"({"columns":1,"target":"selectedArtboards"})", e + "select an artboard or a layer inside one", {}, {}},
      {R"({"columns":1000,"rows":1000})", R"({"horizontal":1001,"vertical":1001})", {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    Session s;
    Document d = Document::create("g", 1000, 800, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("p", {0, 0, 1, 1}));
    d.guides = r.existing;
    s.add_document(std::move(d));
    const auto before = edit_checks::snapshot(s);
    auto got = run(s, "view.newGuideLayout", parsed(r.params));
    EXPECT_EQ(text_of(got), r.want);
    // A refused command must leave the session as it was, so the guide lists and the history step
    // are checked for successful rows only.
    if (!got) {
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    // Matches only the row with 1000 columns and 1000 rows, whose 1001 positions per direction are
    // not spelled out. Its counts have been compared by now; the step check is skipped too.
    if (r.params.find("1000,") != std::string::npos) continue;
    EXPECT_EQ(s.active_state()->doc->guides.vertical, r.vertical);
    EXPECT_EQ(s.active_state()->doc->guides.horizontal, r.horizontal);
    edit_checks::expect_one_step(s, before, "New Guide Layout");
  }
}

TEST(GuideLayout, ArtboardsShapesAndClearing) {
  Session s;
  Document d = Document::create("g", 2000, 800, ColorMode::Rgb, SampleType::U8);
  Layer inside = layer_builders::pixels("inside", {0, 0, 1, 1});
  // Taken before the layer is moved into the artboard; the selection and the later `layer`
  // parameter both need it.
  const LayerId inside_id = inside.id;
  LayerList kids;
  kids.push_back(std::move(inside));
  d.layers.push_back(artboard({0, 0, 500, 500}, std::move(kids)));
  d.layers.push_back(artboard({600, 0, 900, 500}));
  ShapeLayer shape;
  // A triangle whose knots each have three coinciding points, so its sides are straight and its
  // bounds are exactly 10, 20 to 110, 70.
  shape.path.subpaths.push_back(Subpath{true, {Knot{{10, 20}, {10, 20}, {10, 20}}, Knot{{110, 20}, {110, 20}, {110, 20}},
                                               Knot{{110, 70}, {110, 70}, {110, 70}}},
                                        PathOp::Combine});
  d.layers.push_back(Layer::create("shape", LayerContent(std::move(shape))));
  d.guides = Guides{{5}, {0, 250, 600, 1500}};
  s.add_document(std::move(d));
  // Selects the layer inside the first artboard, not the artboard itself, so the command has to
  // find the enclosing artboard.
  ASSERT_TRUE(s.select_layer(inside_id));
  // Over the selected artboard only; clearing removes the old guides inside it (edges
  // included) and keeps the others.
  EXPECT_EQ(text_of(run(s, "view.newGuideLayout", parsed(R"({"columns":2,"target":"selectedArtboards","clearExisting":true})"))),
            R"({"horizontal":0,"vertical":3})");
  // The old 0 and 250 fall within 0 to 500 and go, while 600 and 1500 stay in front. Two columns
  // across 500 then append 0, 250 and 500.
  EXPECT_EQ(s.active_state()->doc->guides.vertical, (std::vector<double>{600, 1500, 0, 250, 500}));
  // The old horizontal guide at 5 is cleared as well, although the layout asked for columns only.
  EXPECT_EQ(s.active_state()->doc->guides.horizontal, (std::vector<double>{}));
  // 1000 columns and rows over two artboards pass the cap; the cap counts the targets.
  Session two;
  {
    Document e = Document::create("g", 2000, 800, ColorMode::Rgb, SampleType::U8);
    // Four identical artboards yield the same positions, so the number of selected targets is all
    // that differs between the two runs below. Each target asks for 1001 + 1001 = 2002 lines: two
    // make 4004 and pass, four make 8008 and are refused.
    e.layers.push_back(artboard({0, 0, 1900, 790}));
    e.layers.push_back(artboard({0, 0, 1900, 790}));
    e.layers.push_back(artboard({0, 0, 1900, 790}));
    e.layers.push_back(artboard({0, 0, 1900, 790}));
    two.add_document(std::move(e));
  }
  DocState& st = *two.active_state();
  st.selected = {st.doc->layers[0].id, st.doc->layers[1].id};
  st.active_layer = st.doc->layers[0].id;
  EXPECT_TRUE(run(two, "view.newGuideLayout", parsed(R"({"columns":1000,"rows":1000,"target":"selectedArtboards"})")));
  st.selected = {st.doc->layers[0].id, st.doc->layers[1].id, st.doc->layers[2].id, st.doc->layers[3].id};
  EXPECT_EQ(text_of(run(two, "view.newGuideLayout", parsed(R"({"columns":1000,"rows":1000,"target":"selectedArtboards"})"))),
            "invalid parameters for `view.newGuideLayout`: the selected targets would create too many guide lines");

  // Guides from the shape's bounds, twice: the second adds nothing but is still a step.
  EXPECT_EQ(text_of(run(s, "view.newGuidesFromShape", parsed("{}"))),
            "command `view.newGuidesFromShape` is not available right now: the active layer is not a shape layer");
  // Until here the active layer was the pixel layer, which is why the call above was refused.
  ASSERT_TRUE(s.select_layer(edit_checks::id_of(*s.active_state()->doc, "shape")));
  for (int round = 0; round < 2; ++round) {
    const auto before = edit_checks::snapshot(s);
    EXPECT_EQ(text_of(run(s, "view.newGuidesFromShape", parsed("{}"))),
              R"({"bounds":[10.0,20.0,110.0,70.0]})");
    edit_checks::expect_one_step(s, before, "New Guides From Shape");
  }
  // A shape gives its two edges and its centre in each direction: (10 + 110) / 2 = 60 here and (20
  // + 70) / 2 = 45 below. They appear once despite two rounds.
  EXPECT_EQ(s.active_state()->doc->guides.vertical, (std::vector<double>{600, 1500, 0, 250, 500, 10, 60, 110}));
  EXPECT_EQ(s.active_state()->doc->guides.horizontal, (std::vector<double>{20, 45, 70}));
  // The `layer` parameter takes precedence over the active layer, which is still the shape, so
  // naming the pixel layer fails.
  EXPECT_EQ(text_of(run(s, "view.newGuidesFromShape", parsed(R"({"layer":)" + std::to_string(inside_id.value) + "}"))),
            "the layer is not a shape layer");

  // Clearing: the guides inside an artboard (edges excluded) stay.
  auto got = run(s, "view.clearCanvasGuides", parsed("{}"));
  // The four are 0, 500 and 600, which lie on artboard edges, and 1500, which is inside neither
  // artboard. 250 lies strictly between 0 and 500 and stays.
  EXPECT_EQ(text_of(got), R"({"cleared":4})");
  EXPECT_EQ(s.active_state()->doc->guides.vertical, (std::vector<double>{250, 10, 60, 110}));
  EXPECT_EQ(s.active_state()->doc->guides.horizontal, (std::vector<double>{20, 45, 70}));
  Session bare;
  Document plain = Document::create("g", 100, 100, ColorMode::Rgb, SampleType::U8);
  plain.layers.push_back(layer_builders::pixels("p", {0, 0, 1, 1}));
  bare.add_document(std::move(plain));
  const auto untouched = edit_checks::snapshot(bare);
  // With no guides to clear the command still succeeds, but unlike the repeated shape guides above
  // it must not add a history step.
  EXPECT_EQ(text_of(run(bare, "view.clearCanvasGuides", parsed("{}"))), R"({"cleared":0})");
  edit_checks::expect_unchanged(bare, untouched);
}

}  // namespace guide_layout_test
}  // namespace brevanto
