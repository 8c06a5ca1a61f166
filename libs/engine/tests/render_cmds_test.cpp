// The Render commands Flame, Picture Frame and Tree: the map steps (normalized,
// index_param, whole_numbers) as tables, Flame's quality table, choice texts, colours that
// do not read, the new layers and their names, the drawn pixels against the generators'
// primitives composited on their own, selections wholly outside the canvas, a locked
// layer, the refusals of the strict record reader, and one undo step per command through
// dispatch.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "algo/render_generators/composite.hpp"
#include "algo/render_generators/flame.hpp"
#include "algo/render_generators/frame.hpp"
#include "algo/render_generators/tree.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/render/render_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace render_cmds_test {

using edit_checks::expect_one_step;
using edit_checks::expect_unchanged;
using edit_checks::parsed;
using edit_checks::run;
using edit_checks::snapshot;

// A white Background and an empty pixel layer "L", active.
LayerId add_fixture(Session& s, std::uint32_t w = 120, std::uint32_t h = 90) {
  Document d = Document::with_background("d", w, h, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  // Saved before the layer is moved into the document.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  // Set directly on the state, so the fixture doesn't rely on a command to pick the layer.
  s.active_state()->active_layer = id;
  return id;
}

TEST(RenderCmds, NormalizedRebuildsColoursAndDropsTheDrawingKeys) {
  constexpr std::array<std::string_view, 1> kColour{"c"};
  // Hex text needs six digits: `#FF8000` becomes 1, 128 / 255 = 0.50196 and 0, with alpha 1 added,
  // while `#ff80` is removed. A pair that doesn't parse counts as 0, and `+f` parses as 15, giving
  // 15 / 255 = 0.0588. Arrays pass through unscaled, so 255 stays 255. In them a component that is
  // no number becomes 0, but such an alpha becomes 1. Arrays of two entries, null, objects and
  // colour names are removed.
  struct Case {
    const char* given;
    const char* want;  // the map's "c", or "" when it is removed
  } cases[] = {
      {R"("#FF8000")", "[1.0,0.5019607843137255,0.0,1.0]"},
      {R"("#ff80")", ""},
      {R"("orange")", ""},
      {R"([255, 0, 0])", "[255.0,0.0,0.0,1.0]"},
      {R"([0.2, 0.4, 0.6])", "[0.2,0.4,0.6,1.0]"},
      {R"([0.2, 0.4, "x", 0.5])", "[0.2,0.4,0.0,0.5]"},
      {R"([0.2, 0.4, 0.6, "x"])", "[0.2,0.4,0.6,1.0]"},
      {R"("#+f0000")", "[0.058823529411764705,0.0,0.0,1.0]"},
      {R"("#zz0000")", "[0.0,0.0,0.0,1.0]"},
      {R"([1, 2])", ""},
      {"null", ""},
      {R"({"r": 1})", ""},
  };
  for (const Case& c : cases) {
    const json::Value params = parsed(std::string(R"({"layer": 3, "newLayer": true, "path": "p", "keep": 1, "c": )") + c.given + "}");
    const json::Object map = render_cmds::normalized(params, kColour);
    // `layer`, `newLayer` and `path` say where to draw and are taken out, while a key the function
    // doesn't know, such as `keep`, passes through.
    EXPECT_FALSE(map.contains("layer") || map.contains("newLayer") || map.contains("path")) << c.given;
    EXPECT_TRUE(map.contains("keep"));
    const auto it = map.find("c");
    // The empty text marks the rows where the key itself has to be gone, which is not the same as
    // being there with a null.
    if (*c.want == 0) {
      EXPECT_EQ(it, map.end()) << c.given;
    } else {
      ASSERT_NE(it, map.end()) << c.given;
      EXPECT_EQ(json::write_compact(it->second), c.want) << c.given;
    }
  }
  // Parameters that are no object give an empty map and no error, so the defaults apply.
  EXPECT_TRUE(render_cmds::normalized(json::Value(), kColour).empty());
  EXPECT_TRUE(render_cmds::normalized(parsed("[1, 2]"), kColour).empty());
}

TEST(RenderCmds, IndexParamAndWholeNumbers) {
  // Names are matched without regard to case, and a space, a hyphen and an underscore count as the
  // same. A text that matches nothing becomes 1. Values that aren't text are left as they are,
  // even 2.5 or true, for a later step to judge.
  const auto names = render2::tree_type_names();
  struct Case {
    const char* given;
    const char* want;
  } index_cases[] = {{R"("Cloud Pine")", "34"}, {R"("cloud-pine")", "34"}, {R"("CLOUD_PINE")", "34"},
                     {R"("Weeping-Willow")", "6"}, {R"("no such tree")", "1"}, {"7", "7"}, {"2.5", "2.5"}, {"true", "true"}};
  for (const Case& c : index_cases) {
    const json::Value v = parsed(std::string(R"({"t": )") + c.given + "}");
    // A copy, because the helper changes the map in place.
    json::Object map = *v.if_object();
    render_cmds::index_param(map, "t", names);
    EXPECT_EQ(json::write_compact(map.at("t")), c.want) << c.given;
  }
  constexpr std::array<std::string_view, 1> kKey{"n"};
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and -0.4 gives a plain 0
  // without a sign. 1e300 is held at the largest signed 64-bit integer instead of overflowing.
  // Text and arrays are not touched, nor is a number inside an array.
  Case whole_cases[] = {{"2.5", "3"}, {"-2.5", "-3"}, {"7", "7"}, {"3.0", "3"}, {"-0.4", "0"}, {"1e300", "9223372036854775807"},
                        {R"("4")", R"("4")"}, {"[1.5]", "[1.5]"}};
  for (const Case& c : whole_cases) {
    const json::Value v = parsed(std::string(R"({"n": )") + c.given + ", \"m\": 1.5}");
    json::Object map = *v.if_object();
    render_cmds::whole_numbers(map, kKey);
    EXPECT_EQ(json::write_compact(map.at("n")), c.want) << c.given;
    // `m` isn't in the key list, so its fraction has to survive.
    EXPECT_EQ(json::write_compact(map.at("m")), "1.5");
  }
}

// Reads the number of drawn primitives from a reply. It dereferences without checks, so the reply
// must be a successful one that holds the count as a whole number.
std::uint64_t primitives(const json::Value& r) { return *r.find("primitives")->if_number()->as_u64(); }

// Quality: words and numbers as the table gives them, on a canvas small enough that each
// level gives another segment count; a text that is none of the words is refused.
TEST(RenderCmds, FlameQualityTable) {
  struct Case {
    const char* given;
    int level;
  } cases[] = {{R"("medium")", 2}, {"2", 2}, {"7", 4}, {"-1", 0}, {"2.9", 2},
               {R"("draft")", 0}, {R"("low")", 1}, {R"("high")", 3}, {R"("fine")", 4}};
  std::vector<std::uint64_t> counts;
  // Measures the count for each level by its plain number first; the table is then compared with
  // these counts.
  for (int q = 0; q <= 4; ++q) {
    Session s;
    add_fixture(s, 100, 100);
    auto r = run(s, "filter.render.flame", parsed(R"({"quality": )" + std::to_string(q) + "}"));
    ASSERT_TRUE(r) << r.error();
    counts.push_back(primitives(*r));
  }
  // The counts have to rise strictly. If two levels gave the same count, a word mapped to the
  // wrong one of them would go unnoticed below.
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i - 1], counts[i]);
  // Numbers outside the range are clamped, 7 to 4 and -1 to 0. A fraction is cut and not rounded:
  // 2.9 gives level 2, where rounding would give 3.
  for (const Case& c : cases) {
    Session s;
    add_fixture(s, 100, 100);
    auto r = run(s, "filter.render.flame", parsed(std::string(R"({"quality": )") + c.given + "}"));
    ASSERT_TRUE(r) << c.given << " " << r.error();
    EXPECT_EQ(primitives(*r), counts[static_cast<std::size_t>(c.level)]) << c.given;
  }
  Session s;
  add_fixture(s);
  const auto before = snapshot(s);
  // A boolean passes the word check and is refused by the record reader, whose message doesn't
  // name the command.
  EXPECT_EQ(run(s, "filter.render.flame", parsed(R"({"quality": true})")).error(),
            "invalid parameters: invalid type: boolean `true`, expected u32");
  expect_unchanged(s, before);
  // Unlike the tree names, the quality words are case-sensitive: `high` is level 3, `High` is
  // refused.
  for (const char* word : {"High", "ultra"}) {
    EXPECT_EQ(run(s, "filter.render.flame", parsed(std::string(R"({"quality": ")") + word + "\"}")).error(),
              std::string("invalid parameters for `filter.render.flame`: `quality` must be a number 0..4 or one of "
                          "draft|low|medium|high|fine, not \"") +
                  word + "\"");
    // The snapshot from before the first refusal still fits, since none of them may change the
    // session.
    expect_unchanged(s, before);
  }
}

// Each command adds its layer, named after it, drawn as its generator's primitives
// composited on an empty surface, in one undo step; the result names what was drawn.
TEST(RenderCmds, EachCommandAddsItsLayerInOneUndoStep) {
  // The rows also cover how a choice is read. Tree numbers are clamped: 99 gives the last tree and
  // 0 the first, and 6.0 is as good as 6. Names are accepted in another case, and the reply gives
  // them in its own spelling, so `SNOWFLAKES` comes back as `snowflakes`. The flame asks for a
  // type along a path but is given none, so `usedPath` is false.
  struct Case {
    const char* id;
    const char* params;
    const char* layer;
    const char* label;
    const char* extra_key;
    // Compared as compact JSON, so the rows for texts include the quotes.
    const char* extra;
  } cases[] = {
      {"filter.render.flame", R"({"flameType": "multipleFlamesAlongPath", "interval": 25})", "Flame", "Flame…", "usedPath", "false"},
      {"filter.render.tree", R"({"baseTreeType": "oak", "leavesColor": "orange"})", "Tree", "Tree…", "treeType", R"("Oak")"},
      {"filter.render.tree", R"({"baseTreeType": 6.0})", "Tree", "Tree…", "treeType", R"("Weeping Willow")"},
      {"filter.render.tree", R"({"baseTreeType": 99})", "Tree", "Tree…", "treeType", R"("Cloud Pine")"},
      {"filter.render.tree", R"({"baseTreeType": 0})", "Tree", "Tree…", "treeType", R"("Oak")"},
      {"filter.render.pictureFrame", R"({"frame": "VineWithFlowers", "leafColor": "#00FF00"})", "Picture Frame", "Picture Frame…", "frame",
       R"("vineWithFlowers")"},
      {"filter.render.pictureFrame", R"({"frame": "SNOWFLAKES", "lines": 2.4})", "Picture Frame", "Picture Frame…", "frame",
       R"("snowflakes")"},
      {"filter.render.pictureFrame", R"({"frame": 40})", "Picture Frame", "Picture Frame…", "frame", R"("hearts")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    // Cuts the closing brace off the row's parameters and appends one more key: `{"frame": 40}`
    // becomes `{"frame": 40, "newLayer": true}`. The row must therefore end in the brace and hold
    // at least one key.
    auto r = run(s, c.id, parsed(std::string(c.params).substr(0, std::string(c.params).size() - 1) + R"(, "newLayer": true})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r->find(c.extra_key)), c.extra);
    EXPECT_EQ(*r->find("newLayer"), json::Value(true));
    const Document& d = *s.active_state()->doc;
    const Layer* made = edit_checks::layer_named(d, c.layer);
    ASSERT_NE(made, nullptr);
    // The new layer also becomes the active one.
    EXPECT_EQ(s.active_state()->active_layer, made->id);
    EXPECT_EQ(*r->find("layer"), json::Value(static_cast<unsigned long long>(made->id.value)));
    // Directly above "L".
    ASSERT_EQ(d.layers.size(), 3u);
    EXPECT_EQ(d.layers[2].id, made->id);
    // An array and not null, so something was drawn.
    ASSERT_TRUE(r->find("bounds")->is_array());
    // Left to the end, because `d` and `made` lead into the document that is active until then,
    // and the check is handed the session.
    expect_one_step(s, before, c.label);
  }
}

TEST(RenderCmds, TheLayerHoldsTheGeneratorsPrimitivesComposited) {
  Session s;
  const LayerId l = add_fixture(s);
  auto r = run(s, "filter.render.tree", parsed(R"({"baseTreeType": "Cherry Blossom", "seed": 4})"));
  ASSERT_TRUE(r) << r.error();
  render2::TreeSettings ts;
  // The number that belongs to the name given to the command, so the name lookup is checked along
  // with the drawing. The seed has to be equal too, or the generator would draw another tree.
  ts.baseTreeType = 7;
  ts.seed = 4;
  const auto prims = render2::tree(ts, Rect{0, 0, 120, 90});
  EXPECT_EQ(primitives(*r), prims.size());
  // The same pixel format as the fixture's layer, so both results are rounded to 8 bits in the
  // same way and can be compared exactly.
  Surface want(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const Rect covered = render2::composite(want, prims, Rect{0, 0, 120, 90}, nullptr);
  // `bounds` here is the two corners x0, y0, x1 and y1, not a corner with a size.
  EXPECT_EQ(json::write_compact(*r->find("bounds")),
            "[" + std::to_string(covered.x0) + "," + std::to_string(covered.y0) + "," + std::to_string(covered.x1) + "," +
                std::to_string(covered.y1) + "]");
  // Drawn into the active pixel layer "L" itself.
  EXPECT_EQ(*r->find("newLayer"), json::Value(false));
  EXPECT_EQ(*r->find("layer"), json::Value(static_cast<unsigned long long>(l.value)));
  const Surface* got = s.active_state()->doc->layer(l)->surface();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->read_region(Rect{0, 0, 120, 90}), want.read_region(Rect{0, 0, 120, 90}));
}

// Colours that do not read keep the defaults and flip no switch; a readable leaf colour
// implies custom leaves unless the switch is given.
TEST(RenderCmds, ColoursAndTheirSwitches) {
  const auto pixels = [](const char* params) {
    Session s;
    const LayerId l = add_fixture(s);
    auto r = run(s, "filter.render.tree", parsed(params));
    EXPECT_TRUE(r) << params;
    // Returns the pixels by value, because the session ends with the lambda. The seed is not
    // given, so calls with equal parameters are expected to give equal pixels.
    return s.active_state()->doc->layer(l)->surface()->read_region(Rect{0, 0, 120, 90});
  };
  const auto plain = pixels(R"({"baseTreeType": 1})");
  // Both texts are dropped before drawing, so they don't turn on custom colours either.
  EXPECT_EQ(pixels(R"({"baseTreeType": 1, "leavesColor": "orange", "branchesColor": "#12"})"), plain);
  // The switch wins over the colour. The next line draws with the same colour and no switch, and
  // there the leaves change.
  EXPECT_EQ(pixels(R"({"baseTreeType": 1, "leavesColor": [1, 0, 0], "defaultLeaves": true})"), plain);
  EXPECT_NE(pixels(R"({"baseTreeType": 1, "leavesColor": [1, 0, 0]})"), plain);
  EXPECT_NE(pixels(R"({"baseTreeType": 1, "branchesColor": "#0000FF"})"), plain);
  // Flame: "useCustomColor" false drops the colour; a text there keeps it.
  const auto flame = [](const char* params) {
    Session s;
    const LayerId l = add_fixture(s);
    EXPECT_TRUE(run(s, "filter.render.flame", parsed(params))) << params;
    return s.active_state()->doc->layer(l)->surface()->read_region(Rect{0, 0, 120, 90});
  };
  const auto fire = flame("{}");
  // A valid colour that is switched off leaves the default flame, down to the pixel.
  EXPECT_EQ(flame(R"({"color": [0, 0, 1], "useCustomColor": false})"), fire);
  // A "useCustomColor" that is no boolean is refused.
  {
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    EXPECT_EQ(run(s, "filter.render.flame", parsed(R"({"color": [0, 0, 1], "useCustomColor": "no"})")).error(),
              "invalid parameters for `filter.render.flame`: `useCustomColor`: invalid type: string \"no\", expected a "
              "boolean");
    expect_unchanged(s, before);
  }
}

TEST(RenderCmds, RefusalsChangeNothing) {
  Session s;
  const LayerId l = add_fixture(s);
  const auto before = snapshot(s);
  // Most of these come from the record reader, after the map steps have run. That is why a seed of
  // -2.5 is reported as -3: it is rounded first and then refused as negative. 5000000000 is a
  // whole number but above 4294967295, the largest u32. A flame type must be text, so the number 4
  // is refused, although the tree and frame choices take numbers.
  struct Case {
    const char* id;
    const char* params;
    const char* message;
  } cases[] = {
      {"filter.render.flame", R"({"seed": -1})", "invalid parameters: invalid value: integer `-1`, expected u32"},
      {"filter.render.flame", R"({"flameType": 4})", "invalid parameters: invalid type: integer `4`, expected string or map"},
      {"filter.render.flame", R"({"flameStyle": "wild"})",
       "invalid parameters: unknown variant `wild`, expected one of `normal`, `violent`, `flat`"},
      {"filter.render.flame", R"({"length": "long"})", "invalid parameters: invalid type: string \"long\", expected f32"},
      {"filter.render.tree", R"({"seed": -2.5})", "invalid parameters: invalid value: integer `-3`, expected u32"},
      {"filter.render.tree", R"({"flatShading": 1})", "invalid parameters: invalid type: integer `1`, expected a boolean"},
      {"filter.render.pictureFrame", R"({"lines": 5000000000})",
       "invalid parameters: invalid value: integer `5000000000`, expected u32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(s, c.id, parsed(c.params)).error(), c.message) << c.params;
    expect_unchanged(s, before);
  }
  // A locked layer is refused, and nothing changes.
  Document d = *s.active_state()->doc;
  d.layer_mut(l)->locks.pixels = true;
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  // A second snapshot, because the document was swapped by hand and the first one no longer
  // describes the session.
  const auto locked = snapshot(s);
  for (const char* id : {"filter.render.flame", "filter.render.tree", "filter.render.pictureFrame"}) {
    const auto r = run(s, id, parsed("{}"));
    ASSERT_FALSE(r) << id;
    // Looks only for the part of the text that names the reason, as the test is about the lock and
    // not the whole wording.
    EXPECT_NE(r.error().find("is locked"), std::string::npos) << r.error();
    expect_unchanged(s, locked);
  }
  // Without a document the enable test refuses.
  Session none;
  for (const char* id : {"filter.render.flame", "filter.render.tree", "filter.render.pictureFrame"})
    EXPECT_EQ(run(none, id, parsed("{}")).error(), "command `" + std::string(id) + "` is not available right now: no document open");
}

// "bounds" is null when nothing is covered: a selection wholly outside the canvas still
// adds the new layer, in one undo step.
TEST(RenderCmds, ASelectionOutsideTheCanvasDrawsNothing) {
  for (const char* id : {"filter.render.flame", "filter.render.tree", "filter.render.pictureFrame"}) {
    SCOPED_TRACE(id);
    Session s;
    add_fixture(s);
    Document d = *s.active_state()->doc;
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    // One channel and 10 x 10 pixels, hence 100 values. The block starts at (300, 300), well
    // outside the 120 x 90 canvas.
    sel.write_region(Rect{300, 300, 310, 310}, std::vector<float>(100, 1.0f));
    d.selection = std::move(sel);
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    // Taken after the selection is in place, so the fixture's own change isn't counted as part of
    // the command's step.
    const auto before = snapshot(s);
    auto r = run(s, id, parsed(R"({"newLayer": true})"));
    ASSERT_TRUE(r) << r.error();
    // The key is present and null; a caller can tell that nothing was drawn without comparing
    // numbers.
    EXPECT_TRUE(r->find("bounds")->is_null());
    EXPECT_EQ(s.active_state()->doc->layers.size(), 3u);
    // The expected label comes from the command's registry entry, so the step has to be recorded
    // under the name the command is registered with.
    expect_one_step(s, before, find(id)->label);
  }
}

// "newLayer" is a boolean and "layer" a layer id of the document, each refused otherwise
// (never read as false or as the active layer); a layer that is not a pixel layer (or
// none) gets a new layer above the active one.
TEST(RenderCmds, TheDrawingKeys) {
  struct Case {
    const char* extra;
    bool created;
  } cases[] = {{R"("newLayer": false)", false}, {R"("newLayer": true)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Session s;
    const LayerId l = add_fixture(s);
    auto r = run(s, "filter.render.pictureFrame", parsed(std::string("{") + c.extra + "}"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->find("newLayer"), json::Value(c.created));
    // Without a new layer the frame goes into the active layer, and the reply names that one.
    if (!c.created) EXPECT_EQ(*r->find("layer"), json::Value(static_cast<unsigned long long>(l.value)));
    EXPECT_EQ(s.active_state()->doc->layers.size(), c.created ? 3u : 2u);
  }
  // A text, a negative number and a fraction can't be layer ids and are refused as invalid
  // parameters. 999999999 is a possible id that the document doesn't have, and its refusal is the
  // engine's own message without the command's prefix.
  const struct {
    const char* extra;
    std::string message;
  } refused[] = {
      {R"("newLayer": "yes")", "invalid parameters for `filter.render.pictureFrame`: `newLayer`: invalid type: string "
                               "\"yes\", expected a boolean"},
      {R"("newLayer": 1)", "invalid parameters for `filter.render.pictureFrame`: `newLayer`: invalid type: integer `1`, "
                           "expected a boolean"},
      {R"("layer": "12")", "invalid parameters for `filter.render.pictureFrame`: no such layer"},
      {R"("layer": -1)", "invalid parameters for `filter.render.pictureFrame`: no such layer"},
      {R"("layer": 12.5)", "invalid parameters for `filter.render.pictureFrame`: no such layer"},
      {R"("layer": 999999999)", EngineError::no_such_layer(LayerId{{999999999}}).message()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.extra);
    // A session for each row, with its snapshot taken just before the run.
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    auto r = run(s, "filter.render.pictureFrame", parsed(std::string("{") + c.extra + "}"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    expect_unchanged(s, before);
  }
  // "layer" naming the Background draws into it, and the active layer stays.
  Session s;
  const LayerId l = add_fixture(s);
  // The Background is the bottom layer and not the active one, so drawing into it shows that the
  // key is followed.
  const LayerId bg = s.active_state()->doc->layers.front().id;
  auto r = run(s, "filter.render.pictureFrame", parsed(R"({"layer": )" + std::to_string(bg.value) + "}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("layer"), json::Value(static_cast<unsigned long long>(bg.value)));
  // Drawing into a named layer doesn't move the user's active layer, whereas adding a new layer
  // does.
  EXPECT_EQ(s.active_state()->active_layer, l);
}

}  // namespace render_cmds_test
}  // namespace brevanto
