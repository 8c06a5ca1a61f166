// Frames through dispatch: the rectangle and ellipse masks (clipped to the canvas), a
// pixel layer moved into a frame, parameter refusals, and Frame from Layers as one undo
// step that leaves nothing behind when it fails.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace frame_test {

using edit_checks::obj;
using edit_checks::run;
using layer_builders::group;
using layer_builders::pixels;

// Layers lie bottom to top: the Background with transparency and position locked, the pixel layer
// P over (20, 30)-(40, 60), and the empty group G. A Rect gives left, top, right and bottom, with
// the right and bottom edges outside it. The tests depend on this order, with G on top as the
// active layer and P at index 1.
void open_doc(Session& s) {
  Document d = Document::create("f", 100, 100, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("Background", {0, 0, 100, 100}));
  d.layers.back().locks.transparency = true;
  d.layers.back().locks.position = true;
  d.layers.push_back(pixels("P", {20, 30, 40, 60}));
  d.layers.push_back(group("G", {}));
  s.add_document(std::move(d));
}

// An empty `shape` leaves the key out altogether, so the command's own default, a rectangle, is
// what gets tested. The mask test also tells its ellipse rows from the others by the presence of
// that key.
json::Value frame(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                  std::string_view shape = "") {
  json::Object o{{"x", json::Value(x)}, {"y", json::Value(y)}, {"width", json::Value(w)},
                 {"height", json::Value(h)}};
  if (!shape.empty()) o["shape"] = json::Value(shape);
  return json::Value(std::move(o));
}

// The mask values of `r` (0..1, one per pixel, rows top down).
std::vector<float> mask_values(const Layer& l, const Rect& r) {
  std::vector<float> out;
  l.mask->values_into(r, out);
  return out;
}

TEST(Frame, MasksOfRectanglesAndEllipses) {
  struct Row {
    json::Value params;
    Rect probe;
    std::vector<float> want;  // the mask over `probe`, to 1/255
  };
  // The ellipse values are sixteenths, as 4 x 4 sample points per pixel give. In the 1 x 1 ellipse
  // the four corner samples lie outside, so 12/16 = 0.75. In the 4 x 4 ellipse a corner pixel
  // keeps 6 samples (0.375) and an edge pixel loses one (15/16).
  const float e = 0.9375f;
  // Each probe straddles an edge of the expected mask. The first covers x = 38..41 in one row, and
  // the frame ends at -10 + 50 = 40, so it reads 1, 1, 0, 0. The last row uses the greatest width
  // allowed, of which only the pixel (99, 99) is on the canvas.
  const std::vector<Row> rows{
      // Clipped to the canvas: reveals (0, 0)-(40, 40).
      {frame(-10, -10, 50, 50), {38, 38, 42, 39}, {1, 1, 0, 0}},
      {frame(-10, -10, 50, 50), {0, 0, 1, 1}, {1}},
      {frame(0, 0, 1, 1, "ellipse"), {0, 0, 2, 1}, {0.75f, 0}},
      {frame(0, 0, 4, 4, "ellipse"), {0, 0, 4, 4},
       {0.375f, e, e, 0.375f, e, 1, 1, e, e, 1, 1, e, 0.375f, e, e, 0.375f}},
      // Entirely off the canvas: nothing revealed.
      {frame(200, 200, 5, 5, "ellipse"), {98, 98, 100, 100}, {0, 0, 0, 0}},
      {frame(99, 99, 300000, 1), {98, 99, 100, 100}, {0, 1}},
  };
  // Each row gets a fresh session, so the automatic name is "Frame 1" every time and the undo
  // history starts from the opened document.
  for (const Row& r : rows) {
    Session s;
    open_doc(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto got = run(s, "layer.new.frame", r.params);
    ASSERT_TRUE(got) << got.error();
    const Document& d = *s.active_state()->doc;
    const Layer* f = edit_checks::layer_named(d, "Frame 1");
    ASSERT_NE(f, nullptr);
    const bool ellipse = r.params.find("shape") != nullptr;
    const json::Value* p = r.params.if_object() ? &r.params : nullptr;
    // The answer repeats the rectangle as it was asked for, not as clipped: the first row reports
    // -10, -10, 50, 50 although its mask reveals only a 40 x 40 area.
    EXPECT_EQ(*got, obj({{"layer", json::Value(f->id.value)},
                         {"frame", json::Value(json::Array{*p->find("x"), *p->find("y"),
                                                           *p->find("width"), *p->find("height")})},
                         {"shape", json::Value(ellipse ? "ellipse" : "rectangle")}}));
    EXPECT_EQ(f->blend, BlendMode::PassThrough);
    EXPECT_TRUE(f->content.get<LayerContent::Group>().expanded);
    EXPECT_TRUE(f->content.get<LayerContent::Group>().children.empty());
    const std::vector<float> got_mask = mask_values(*f, r.probe);
    ASSERT_EQ(got_mask.size(), r.want.size());
    // Half an 8-bit level is allowed, because the mask may round: 0.9375 * 255 is 239.06, which is
    // stored as 239 and read back about 0.0003 lower.
    for (std::size_t i = 0; i < got_mask.size(); ++i)
      EXPECT_NEAR(got_mask[i], r.want[i], 0.5 / 255) << json::write_compact(r.params) << " at " << i;
    // Above the active layer (G, the top one), alone selected and active.
    EXPECT_EQ(d.layers.back().id, f->id);
    EXPECT_EQ(s.active_state()->selected_layers(), std::vector<LayerId>{f->id});
    edit_checks::expect_one_step(s, before, "New Frame");
  }
}

TEST(Frame, APixelLayerGoesInsideAndOthersAreRefused) {
  Session s;
  open_doc(s);
  const Document& d0 = *s.active_state()->doc;
  const LayerId p = edit_checks::id_of(d0, "P");
  auto params = frame(10, 10, 20, 20);
  (*params.if_object())["layer"] = json::Value(p.value);
  (*params.if_object())["name"] = json::Value("Pic");
  auto got = run(s, "layer.new.frame", params);
  ASSERT_TRUE(got) << got.error();
  const Document& d = *s.active_state()->doc;
  // Still three top-level layers: P has left the top level and the frame has taken its place below
  // G, so the frame is at index 1 and not on top.
  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers[1].name, "Pic");
  const auto& children = d.layers[1].content.get<LayerContent::Group>().children;
  ASSERT_EQ(children.size(), 1u);
  // The same id shows that P itself was moved, so references to it by id still hold.
  EXPECT_EQ(children[0].id, p);

  const std::string e = "invalid parameters for `layer.new.frame`: ";
  const std::string only = e + "only a pixel layer (not the Background) can go in a frame";
  // `v` is taken by value, so each row changes its own copy and `ok` stays a valid frame for the
  // next one.
  auto with = [](json::Value v, std::string_view key, json::Value x) {
    (*v.if_object())[std::string(key)] = std::move(x);
    return v;
  };
  const json::Value ok = frame(0, 0, 10, 10);
  struct Row {
    json::Value params;
    std::string error;
  };
  // Each row spoils one thing in a request that is otherwise valid. The text "3" counts as a
  // missing height. The frame at x = 2147483000 passes the test on `x` itself, but its right edge,
  // 2147484000, is beyond 2147483647. A frame counts as a group here, so "Pic" is refused like G.
  const std::vector<Row> rows{
      {obj({{"y", json::Value(0)}, {"width", json::Value(1)}, {"height", json::Value(1)}}),
       e + "missing `x`"},
      {with(ok, "height", json::Value("3")), e + "missing `height`"},
      {with(ok, "x", json::Value(3e9)), e + "`x` = 3000000000 is outside the 32-bit coordinate range"},
      {with(ok, "width", json::Value(300001)), e + "`width` and `height` must be 1..=300000"},
      {with(ok, "height", json::Value(0)), e + "`width` and `height` must be 1..=300000"},
      {frame(2147483000, 0, 1000, 1), e + "the frame is outside the 32-bit coordinate range"},
      {with(ok, "shape", json::Value("circle")), e + "`shape` must be \"rectangle\" or \"ellipse\""},
      {with(ok, "layer", json::Value("5")), e + "`layer` = \"5\" is not a layer id"},
      {with(ok, "layer", json::Value(99999999)), "no such layer 99999999"},
      {with(ok, "layer", json::Value(edit_checks::id_of(d, "Background").value)), only},
      {with(ok, "layer", json::Value(edit_checks::id_of(d, "G").value)), only},
      {with(ok, "layer", json::Value(edit_checks::id_of(d, "Pic").value)), only},
  };
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  for (const Row& r : rows) {
    auto refused = run(s, "layer.new.frame", r.params);
    ASSERT_FALSE(refused) << json::write_compact(r.params);
    EXPECT_EQ(refused.error(), r.error) << json::write_compact(r.params);
  }
  // One snapshot serves all the rows, since no refusal may leave a trace. This has to come before
  // the last call, which succeeds and changes the document.
  edit_checks::expect_unchanged(s, before);
  // A default json value for `layer` is accepted, as if no layer had been named.
  EXPECT_TRUE(run(s, "layer.new.frame", with(ok, "layer", json::Value())));
}

TEST(FrameFromLayers, OneUndoStepOverTheContent) {
  Session s;
  open_doc(s);
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  const LayerId p = edit_checks::id_of(*before.doc, "P");
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(p.value)}})));
  auto got = run(s, "layer.new.frameFromLayers");
  ASSERT_TRUE(got) << got.error();
  const Document& d = *s.active_state()->doc;
  const Layer* g = edit_checks::layer_named(d, "Group 1");  // the grouping's name
  ASSERT_NE(g, nullptr);
  // The frame is given as x, y, width and height, so P's rectangle (20, 30)-(40, 60) becomes 20,
  // 30, 20, 30.
  EXPECT_EQ(*got, obj({{"layer", json::Value(g->id.value)},
                       {"frame", json::Value(json::Array{json::Value(20), json::Value(30),
                                                         json::Value(20), json::Value(30)})}}));
  // Pairs of pixels on both sides of the edge: (20, 30) and (39, 59) are the first and last
  // inside, (19, 30) and (40, 59) are just outside.
  EXPECT_NEAR(g->mask->value(20, 30), 1.0f, 1e-6);
  EXPECT_NEAR(g->mask->value(19, 30), 0.0f, 1e-6);
  EXPECT_NEAR(g->mask->value(39, 59), 1.0f, 1e-6);
  EXPECT_NEAR(g->mask->value(40, 59), 0.0f, 1e-6);
  EXPECT_EQ(s.active_state()->selected_layers(), std::vector<LayerId>{g->id});
  // Only the grouping's step, and one undo brings back the document before the command.
  ASSERT_EQ(s.active_state()->history.entries(),
            (std::vector<std::string>{"Open", "Group Layers"}));
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before.doc));
  // Redo brings back the group together with its mask, so the mask belongs to the same step as the
  // grouping.
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(s.active_state()->doc->layer(g->id)->mask);
}

TEST(FrameFromLayers, NamesEmptyContentAndRefusals) {
  Session s;
  open_doc(s);
  const LayerId g = edit_checks::id_of(*s.active_state()->doc, "G");
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(g.value)}})));
  auto got = run(s, "layer.new.frameFromLayers", obj({{"name", json::Value("Box")}}));
  ASSERT_TRUE(got) << got.error();
  const Layer* box = edit_checks::layer_named(*s.active_state()->doc, "Box");
  ASSERT_NE(box, nullptr);
  // No content: the whole canvas.
  EXPECT_EQ(*got->find("frame"), json::Value(json::Array{json::Value(0), json::Value(0),
                                                         json::Value(100), json::Value(100)}));

  Session none;
  EXPECT_EQ(run(none, "layer.new.frameFromLayers").error(),
            "command `layer.new.frameFromLayers` is not available right now: no document open");
  Session bare;
  open_doc(bare);
  // Both the active layer and the selection are cleared by hand, to reach the state in which a
  // document is open but nothing is selected.
  DocState& st = *bare.active_state();
  st.active_layer.reset();
  st.selected.clear();
  EXPECT_EQ(run(bare, "layer.new.frameFromLayers").error(),
            "command `layer.new.frameFromLayers` is not available right now: select a layer");
  // The grouping's own refusal comes back unchanged and leaves no step.
  Session deep;
  Document d = Document::create("deep", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer inner = pixels("leaf", {0, 0, 1, 1});
  // Each pass wraps the previous result, so the leaf ends inside 100 nested groups. That is the
  // deepest nesting allowed, and the group that the command would add is one too many.
  for (int i = 0; i < 100; ++i) inner = group("g", {std::move(inner)});
  d.layers.push_back(std::move(inner));
  deep.add_document(std::move(d));
  const edit_checks::Snapshot before = edit_checks::snapshot(deep);
  EXPECT_EQ(run(deep, "layer.new.frameFromLayers").error(),
            "Group Layers would nest layers deeper than 100 groups");
  edit_checks::expect_unchanged(deep, before);
}

}  // namespace frame_test
}  // namespace brevanto
