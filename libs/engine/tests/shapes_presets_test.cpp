// Custom shape presets and their commands: the preset path language against its table, the
// built-in groups, fitting and thumbnails against plain geometry, the merged groups with the
// custom shapes, the commands through dispatch (against a model of name lists, and their
// edge cases), and the shape groups through preferences.json (read by Python's json) and
// damaged stored shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace shapes_presets_test {

namespace sh = presets::shapes;
using edit_checks::parsed;
using edit_checks::run;

// Folds both outcomes of a command into one string, so a single EXPECT_EQ pins either the exact
// JSON of the answer or the exact wording of the refusal.
std::string text(const std::expected<json::Value, std::string>& r) { return r ? json::write_compact(*r) : r.error(); }

// "subpaths:knots,knots…" with "-" after a subtracting subpath, or the message.
std::string outline(std::string_view source) {
  // A refusal comes back as its bare message, so one table column can hold both outlines and
  // errors. The checks on closing, fill rule and inversion sit here because the string leaves them
  // out. Every row that parses is therefore also held to closed subpaths, even one written without
  // `Z`.
  auto p = sh::parse(source);
  if (!p) return p.error();
  std::string out = std::to_string(p->subpaths.size()) + ":";
  for (const vector::Subpath& sp : p->subpaths) {
    EXPECT_TRUE(sp.closed);
    out += std::to_string(sp.knots.size()) + (sp.op == vector::PathOp::Subtract ? "-" : "") + ",";
  }
  EXPECT_EQ(p->fill_rule, vector::FillRule::NonZero);
  EXPECT_FALSE(p->inverted);
  return out;
}

TEST(ShapePresets, PathLanguage) {
  struct Row {
    const char* source;
    const char* want;
  };
  // The rows fix the grammar's edges. `Z` and `O` both end the current subpath, so an `L` after
  // either needs a new `M`. A command directly followed by another, or by the end, adds no points
  // (`M 0 0 L Z` keeps one knot), while a half-finished pair is an error. Commas separate numbers,
  // but a letter must stand apart from its digits: `L3` is read as one unknown word. `!` needs no
  // space around it, applies to the next subpath only, and a second one does not cancel the first.
  const Row rows[] = {
      {"", "empty path"},
      {"   ", "empty path"},
      {"Z", "empty path"},
      {"!", "empty path"},
      {"L 5 5", "L before M"},
      {"C 1 2 3 4 5 6", "curve before M"},
      {"Q 1 2 3 4", "curve before M"},
      {"M 0 0 Z L 1 1", "L before M"},
      {"O 5 5 2 L 1 1", "L before M"},
      {"O 5 5 2 C 1 1 1 1 1 1", "curve before M"},
      {"M 1", "unexpected end"},
      {"O 1 2", "unexpected end"},
      {"M 0 0 L 1", "unexpected end"},
      {"M 1 2 L 3 x", "expected a number at `x`"},
      {"M 1 2 L 3 inf", "expected a number at `inf`"},
      {"m 1 2", "unknown command `m`"},
      {"MM 1 2", "unknown command `MM`"},
      {"M 1,2 L3,4", "unknown command `L3`"},
      {"5 5", "unknown command `5`"},
      {"O 50 50 50!O 50 50 32", "2:4,4-,"},
      {"M 0 0 L Z", "1:1,"},
      {"M 0 0 C", "1:1,"},
      {"M 0 0 L 10 0 L 10 10 L 0 0", "1:3,"},
      {"M 0 0 L 10 0 L 10 10", "1:3,"},
      {"M +1.5 -2e1 L .5 3. Q 1 1 2 2", "1:3,"},
      {"! M 0 0 L 1 0 L 1 1 M 5 5 L 6 5 L 6 6", "2:3-,3,"},
      {"! ! O 5 5 1 O 5 5 2", "2:4-,4,"},
  };
  for (const Row& r : rows) EXPECT_EQ(outline(r.source), r.want) << r.source;

  // A cubic back onto the start closes on one knot carrying the last curve's in control;
  // a quadratic's controls lie two thirds of the way to its control point.
  auto heart = sh::parse("M 50 92 C 20 70 0 52 0 30 C 0 12 14 0 28 0 C 40 0 47 8 50 16 C 53 8 60 0 72 0 C 86 0 100 12 100 30 C 100 52 80 70 50 92 Z");
  ASSERT_TRUE(heart);
  // The start and six curve ends make seven points. The last end equals the start, so the two
  // merge and six knots remain.
  ASSERT_EQ(heart->subpaths[0].knots.size(), 6u);
  EXPECT_EQ(heart->subpaths[0].knots[0].in_ctrl, (Point{80, 70}));
  EXPECT_EQ(heart->subpaths[0].knots[0].out_ctrl, (Point{20, 70}));
  auto quad = sh::parse("M 0 0 Q 30 60 90 0");
  ASSERT_TRUE(quad);
  // From the start, two thirds of the way to (30, 60) is (20, 40). From the end (90, 0), x is 90 -
  // 60 * 2/3 = 50 and y is 60 * 2/3 = 40.
  EXPECT_EQ(quad->subpaths[0].knots[0].out_ctrl, (Point{20, 40}));
  EXPECT_EQ(quad->subpaths[0].knots[1].in_ctrl, (Point{50, 40}));
  auto circle = sh::parse("O 10 20 5");
  ASSERT_TRUE(circle);
  // The circle's first knot is the one with the smallest y, 20 - 5 = 15, and its outgoing handle
  // points towards larger x, which fixes both the starting point and the direction of travel.
  const vector::Knot& top = circle->subpaths[0].knots[0];
  EXPECT_TRUE(top.smooth);
  EXPECT_EQ(top.anchor, (Point{10, 15}));
  EXPECT_DOUBLE_EQ(top.out_ctrl.x, 10 + 5 * 0.55228475);

  // The star alternates outer radius 50 with inner radius 0.55 * 50 = 27.5 around (50, 50),
  // starting at the top and turning 30 degrees per corner for six points. The second corner is
  // therefore (50 + 27.5 * sin 30°, 50 - 27.5 * cos 30°) = (63.750, 26.184). The text is compared,
  // so the three decimals are part of the expectation.
  const std::string six = sh::star(6, 0.55);
  EXPECT_TRUE(six.starts_with("M 50.000 0.000 L 63.750 26.184 L 93.301 25.000 ")) << six;
  EXPECT_TRUE(six.ends_with("L 36.250 26.184 Z")) << six;
}

TEST(ShapePresets, BuiltinGroupsFitAndThumbnails) {
  const auto groups = sh::builtin();
  std::string shown;
  for (const auto& g : groups) shown += g.name + ":" + std::to_string(g.items.size()) + " ";
  EXPECT_EQ(shown, "Symbols:10 Arrows:7 Speech Bubbles:4 Nature:7 Animals:6 ");
  // Returns a reference into `groups`, which must stay alive while it is used. An unknown name
  // records a failure and yields the first shape, so the reference is valid even then.
  auto named = [&](std::string_view name) -> const vector::Path& {
    for (const auto& g : groups)
      for (const auto& p : g.items)
        if (p.name == name) return p.path;
    ADD_FAILURE() << name;
    return groups[0].items[0].path;
  };
  EXPECT_EQ(named("Heart").subpaths.size(), 1u);
  EXPECT_EQ(named("Sun").subpaths.size(), 13u);
  EXPECT_EQ(named("Flower").subpaths.size(), 8u);
  EXPECT_EQ(named("Shout Bubble").subpaths.size(), 2u);
  EXPECT_EQ(named("Shout Bubble").subpaths[0].knots.size(), 28u);
  EXPECT_EQ(named("Burst").subpaths[0].knots.size(), 32u);
  for (const char* n : {"Ring", "Crescent Moon", "Leaf"}) EXPECT_EQ(named(n).subpaths[1].op, vector::PathOp::Subtract) << n;
  // Every built-in outline lies in the design box (the moon's cut-out circle reaches past
  // it, as its table has it).
  for (const auto& g : groups)
    for (const auto& p : g.items) {
      if (p.name == "Crescent Moon") continue;
      // A Bézier curve stays within the hull of its control points, so a box around the controls
      // that fits the design box proves the curve fits too, without flattening it.
      const auto b = p.path.control_bounds();
      ASSERT_TRUE(b) << p.name;
      EXPECT_TRUE(b->x0 >= -1e-9 && b->y0 >= -1e-9 && b->x1 <= 100 + 1e-9 && b->y1 <= 100 + 1e-9) << p.name;
    }

  const vector::Path square = *sh::parse("M 0 0 L 10 0 L 10 10 L 0 10 Z");
  auto box = [](const vector::Path& p) {
    const auto b = *p.control_bounds();
    return std::array<double, 4>{b.x0, b.y0, b.x1, b.y1};
  };
  // Stretching scales x by 20 and y by 10 to fill the rectangle. Keeping the aspect takes the
  // smaller factor, 10, for both axes and centres the 100-wide result, which leaves 50 free on
  // each side.
  EXPECT_EQ(box(sh::fit(square, {0, 0, 200, 100}, false)), (std::array<double, 4>{0, 0, 200, 100}));
  EXPECT_EQ(box(sh::fit(square, {0, 0, 200, 100}, true)), (std::array<double, 4>{50, 0, 150, 100}));
  // A vertical line has no width to divide by. Its x lands on the rectangle's left edge, while its
  // height of 4 still stretches to 10.
  const vector::Path line = *sh::parse("M 5 5 L 5 9");
  EXPECT_EQ(box(sh::fit(line, {0, 0, 10, 10}, false)), (std::array<double, 4>{0, 0, 0, 10}));
  EXPECT_EQ(sh::fit(vector::Path{}, {0, 0, 10, 10}, true), vector::Path{});

  // The thumbnail of a square covers the square inside the margin exactly; a disc's
  // coverage sums to its area.
  EXPECT_EQ(sh::thumbnail(square, 0).size(), 16u);
  // The requested side is clamped rather than refused: 0 gives a 4 × 4 image and 1000 gives 512 ×
  // 512.
  EXPECT_EQ(sh::thumbnail(square, 1000).size(), 512u * 512u);
  const std::vector<float> t = sh::thumbnail(square, 50);  // margin 4: pixels 4..45 covered
  ASSERT_EQ(t.size(), 2500u);
  double sum = 0;
  for (float v : t) sum += v;
  // The covered pixels 4 to 45 are 42 in each direction, so full coverage adds up to 42 * 42 =
  // 1764.
  EXPECT_NEAR(sum, 42.0 * 42.0, 1e-3);
  // Pixels are stored row by row, at index row * 50 + column. Row 4, column 4 is the first covered
  // pixel, and the one directly above it belongs to the margin.
  EXPECT_FLOAT_EQ(t[4 * 50 + 4], 1.0f);
  EXPECT_FLOAT_EQ(t[3 * 50 + 4], 0.0f);
  const std::vector<float> disc = sh::thumbnail(*sh::parse("O 0 0 1"), 100);  // radius 42
  sum = 0;
  for (float v : disc) sum += v;
  // The disc is centred on the origin, so half of it has negative coordinates; the thumbnail must
  // move it into view as well as scale it. The tolerance of 0.2 percent, about 11 pixels of
  // coverage, leaves room for the curve and edge approximation.
  EXPECT_NEAR(sum, std::numbers::pi * 42 * 42, 0.002 * std::numbers::pi * 42 * 42);
}

// A session with a 1000 × 600 document, its work path a 200 × 100 rectangle at (10, 20) and a
// saved path "Saved".
void with_paths(Session& s, bool work) {
  // A failed ASSERT leaves only this helper, not the test that called it, so a failure here is
  // followed by further ones in the caller.
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":1000,"height":600})")));
  DocState* st = s.active_state();
  // The document is copied, changed and then swapped in through the shared pointer, so another
  // holder of the old pointer does not see it change.
  auto d = std::make_shared<Document>(*st->doc);
  if (work) d->work_path = *sh::parse("M 10 20 L 210 20 L 210 120 L 10 120 Z");
  d->paths.push_back(NamedPath{"Saved", *sh::parse("O 50 50 10"), {}});
  st->doc = d;
}

void add_custom(Session& s, std::string_view name, std::string_view outline) {
  // Writes straight into the preset state, because no `shape.presets` command in these tests
  // creates a custom shape. Names are not checked, so duplicates of other custom shapes and of
  // group presets can be made on purpose. The outline must parse, since the result is dereferenced
  // unchecked.
  PresetState& st = presets::state_of(s);
  if (!st.custom_shapes) st.custom_shapes.emplace();
  st.custom_shapes->push_back(sh::stored(sh::ShapePreset{std::string(name), *sh::parse(outline)}));
}

std::array<double, 4> placed_box(const std::expected<json::Value, std::string>& r) {
  // The streamed `error()` is evaluated only when the expectation fails, so it is not called on a
  // result that holds a value.
  EXPECT_TRUE(r) << r.error();
  // After a refusal the zero box lets the caller's comparison fail normally instead of
  // dereferencing a missing answer.
  if (!r) return {};
  auto p = vector_cmds::parse_path(*r->find("path"));
  EXPECT_TRUE(p);
  // Bounds are corner pairs; the last two numbers are turned into width and height to match the
  // rectangles passed to the command.
  const auto b = *p->control_bounds();
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

TEST(ShapePresetCommands, NewPlaceEditReset) {
  const std::string e = "invalid parameters for `shape.presets.";
  Session s;
  // `new` can work from an outline passed as text, so without a document it runs and asks for
  // `path`. `place` needs a document to draw in and is refused before its parameters matter.
  EXPECT_EQ(text(run(s, "shape.presets.new")), e + "new`: no document (pass `path`)");
  EXPECT_EQ(text(run(s, "shape.presets.place", parsed(R"({"preset":"Heart"})"))),
            "command `shape.presets.place` is not available right now: no document open");
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":"  M 0 0 L 200 0 L 200 100 L 0 100 Z","name":"Wide"})"))),
            R"({"group":"Symbols","name":"Wide"})");
  const vector::Path& wide = presets::state_of(s).shapes[0].items.back().path;
  // A new preset is fitted into the 100-unit design box with its aspect kept: 200 × 100 is halved
  // to 100 × 50 and centred, giving y from 25 to 75.
  const auto b = *wide.control_bounds();
  EXPECT_EQ((std::array<double, 4>{b.x0, b.y0, b.x1, b.y1}), (std::array<double, 4>{0, 25, 100, 75}));
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":"M 0 0 L 1","name":"x"})"))), e + "new`: unexpected end");
  // `path` may also be an object. One without `subpaths` is malformed, while one whose only
  // subpath has no knots is well formed but empty, and each has its own message.
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":{"knots":[]}})"))), e + "new`: path needs `subpaths`");
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":{"subpaths":[{"knots":[]}]}})"))), e + "new`: the path is empty");
  // Symbols already has a Star, so the new ones are numbered from 2 upwards instead of being
  // refused.
  for (const char* want : {R"({"group":"Symbols","name":"Star 2"})", R"({"group":"Symbols","name":"Star 3"})"})
    EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":"O 1 1 1","name":"Star"})"))), want);
  // The group name is trimmed, a group that does not exist yet is added at the end, and a missing
  // preset name becomes "Shape".
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":"O 1 1 1","group":" Mine "})"))), R"({"group":"Mine","name":"Shape"})");
  EXPECT_EQ(presets::state_of(s).shapes.back().name, "Mine");

  // From the document: the work path, a saved path by name, the default path.
  with_paths(s, false);
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":"work"})"))), e + "new`: select a path or shape layer first");
  // An empty `path` is not the same as a missing one: it is refused here, while leaving the key
  // out two steps below falls back to the saved path.
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":""})"))), e + "new`: select a path or shape layer first");
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"path":"Saved","name":"Dot"})"))), R"({"group":"Symbols","name":"Dot"})");
  EXPECT_EQ(text(run(s, "shape.presets.new", parsed(R"({"name":"Last"})"))), R"({"group":"Symbols","name":"Last"})");
  Session w;
  with_paths(w, true);
  ASSERT_TRUE(run(w, "shape.presets.new", parsed(R"({"name":"FromWork"})")));
  const auto fw = *presets::state_of(w).shapes[0].items.back().path.control_bounds();
  // The work path is 200 × 100 and so ends up 50 high. The saved circle would have filled the box
  // from 0 to 100, which shows that the work path is preferred.
  EXPECT_EQ((std::array<double, 4>{fw.x0, fw.y0, fw.x1, fw.y1}), (std::array<double, 4>{0, 25, 100, 75}));

  // Placing: the default square, negative and empty rectangles, the aspect flag.
  struct Place {
    const char* params;
    std::array<double, 4> box;  // x, y, w, h of the placed outline
  };
  // The default square has half the document's shorter side, 300, and is centred at (350, 150);
  // Diamond is narrower than tall, so it keeps 240 of that width. The rectangle [10,10,-50,40] is
  // turned round to x from -40 to 10. Keeping the aspect then leaves a 40-unit square starting at
  // -40 + 5 = -35. A rectangle of three numbers is ignored in favour of the default, and an entry
  // that is not a number counts as 0.
  for (const Place& p :
       {Place{R"({"preset":"Plus"})", {350, 150, 300, 300}},
        Place{R"({"preset":"Diamond"})", {380, 150, 240, 300}},
        Place{R"({"preset":"Plus","rect":[10,10,-50,40]})", {-35, 10, 40, 40}},
        Place{R"({"preset":"Plus","rect":[10,10,-50,40],"keepAspect":false})", {-40, 10, 50, 40}},
        Place{R"({"preset":"Plus","rect":[0,0,50],"keepAspect":false})", {350, 150, 300, 300}},
        Place{R"({"preset":"Plus","rect":[0,"a",50,40],"keepAspect":false})", {0, 0, 50, 40}}}) {
    SCOPED_TRACE(p.params);
    const auto box = placed_box(run(w, "shape.presets.place", parsed(p.params)));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], p.box[i], 1e-9);
  }
  EXPECT_EQ(text(run(w, "shape.presets.place",
                     parsed(R"({"preset":"Plus","rect":[0,0,50,40],"keepAspect":"no"})"))),
            e + "place`: `keepAspect`: invalid type: string \"no\", expected a boolean");
  // Emptiness is not just a zero side: a width of 0.5 is refused even with a height of 100.
  EXPECT_EQ(text(run(w, "shape.presets.place", parsed(R"({"preset":"Plus","rect":[0,0,0.5,100]})"))),
            e + "place`: the shape rect is empty");
  // A blank name is treated like a missing one.
  EXPECT_EQ(text(run(w, "shape.presets.place", parsed(R"({"preset":" "})"))), e + "place`: missing `preset`");
  // A given group narrows the search to that group, so Plus is not found although it exists
  // elsewhere.
  EXPECT_EQ(text(run(w, "shape.presets.place", parsed(R"({"preset":"Plus","group":"Arrows"})"))),
            e + "place`: no shape \"Plus\" (see shape.presets.list)");
  const auto placed = run(w, "shape.presets.place", parsed(R"({"preset":"Cat","name":"Kitty","fill":"#ff0000"})"));
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed->find("preset"), json::Value("Cat"));
  EXPECT_EQ(*placed->find("name"), json::Value("Kitty"));
  // The answer's layer number must name a layer in the document as it stands after the command, so
  // the state is read again rather than kept from before.
  const LayerId cat{*placed->find("layer")->if_number()->as_u64()};
  EXPECT_NE(w.active_state()->doc->layer(cat), nullptr);
  const auto refused = run(w, "shape.presets.place", parsed(R"({"preset":"Cat","fill":"nope"})"));
  ASSERT_FALSE(refused);  // shape.create's own refusal passes through
  EXPECT_NE(refused.error().find("`shape.create`"), std::string::npos) << refused.error();

  // Custom shapes: a group of their own, placed by name, renamed and deleted through edit.
  add_custom(w, "Blob", "O 5 5 5");
  // Shares its name with a preset in Symbols, which sets up the lookup order tested below.
  add_custom(w, "Heart", "M 0 0 L 3 0 L 3 3 Z");
  const auto listed = run(w, "shape.presets.list");
  ASSERT_TRUE(listed);
  // This refers into `listed`, so that result has to outlive it.
  const json::Array& lg = *listed->find("groups")->if_array();
  EXPECT_EQ(json::write_compact(lg.back()), R"({"name":"Custom Shapes","shapes":[{"name":"Blob","subpaths":1},{"name":"Heart","subpaths":1}]})");
  for (const char* p : {R"({"preset":"Blob"})", R"({"preset":"Blob","group":"Custom Shapes"})"})
    EXPECT_EQ(*run(w, "shape.presets.place", parsed(p))->find("preset"), json::Value("Blob"));
  // The "Custom Shapes" group exists only in the merged view. Moving one of its shapes or renaming
  // the group is refused as if it were absent, though renaming and deleting single shapes works.
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"move","preset":"Blob","to":"Mine"})"))),
            e + "edit`: no preset \"Blob\"");
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"renameGroup","group":"Custom Shapes","name":"X"})"))),
            e + "edit`: no group \"Custom Shapes\"");
  // Taken after the two refusals, so that the total below counts just the edits that follow.
  const std::uint64_t before = w.preset_revision;
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"delete","preset":"Heart"})"))), R"({"deleted":1})");
  EXPECT_EQ(presets::state_of(w).shapes[0].items[0].name, "Star");  // the group preset went
  EXPECT_EQ(presets::state_of(w).custom_shapes->size(), 2u);         // the custom one stayed
  // A custom shape may take a name already used in the groups, and the next rename gives the
  // second custom shape the same one. A group preset would be refused such a name.
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"rename","preset":"Blob","name":"Star"})"))), R"({"name":"Star"})");
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"rename","preset":"Heart","name":"Star"})"))), R"({"name":"Star"})");
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"delete","preset":"Burst"})"))), R"({"deleted":1})");
  ASSERT_TRUE(run(w, "shape.presets.new", parsed(R"({"path":"O 1 1 1","name":"Solo"})")));
  // A name is looked up in the groups first, so this removes the Star in Symbols and leaves both
  // custom ones. The same command again finds none there and removes both custom shapes, yet still
  // answers 1.
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"delete","preset":"Star"})"))), R"({"deleted":1})");
  EXPECT_EQ(presets::state_of(w).custom_shapes->size(), 2u);  // "Star" of Symbols wins
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed(R"({"action":"delete","preset":"Star"})"))), R"({"deleted":1})");
  EXPECT_EQ(presets::state_of(w).custom_shapes->size(), 0u);  // both custom shapes named Star
  // Seven successful commands ran since `before`: two renames, four deletions and one new preset.
  // Each raises the revision once, including the deletion that removed two shapes.
  EXPECT_EQ(w.preset_revision, before + 7);
  EXPECT_EQ(text(run(w, "shape.presets.edit", parsed("{}"))), e + "edit`: missing `action`");

  // Restoring the defaults: replacing, and appending beside groups of the same names.
  ASSERT_TRUE(run(w, "shape.presets.edit", parsed(R"({"action":"newGroup","name":"Symbols"})")));  // "Symbols 1"
  // Six groups were there, the five defaults and "Symbols 1", and five more make 11. The first
  // appended one skips both taken names and becomes "Symbols 2". Group numbering starts at 1,
  // unlike the presets' numbering, which starts at 2.
  EXPECT_EQ(text(run(w, "shape.presets.reset", parsed(R"({"append":true})"))), R"({"groups":11})");
  EXPECT_EQ(presets::state_of(w).shapes[6].name, "Symbols 2");
  EXPECT_EQ(presets::state_of(w).shapes[7].name, "Arrows 1");
  EXPECT_EQ(text(run(w, "shape.presets.reset", parsed(R"({"append":"yes"})"))),
            "invalid parameters for `shape.presets.reset`: `append`: invalid type: string \"yes\", expected a boolean");
  // The wrong type is refused before anything changes, so the appended groups are still in place.
  EXPECT_EQ(presets::state_of(w).shapes[6].name, "Symbols 2");
  EXPECT_EQ(text(run(w, "shape.presets.reset", parsed("{}"))), R"({"groups":5})");
  EXPECT_EQ(presets::state_of(w).shapes, sh::builtin());
}

// Renames, deletions, new presets and resets of the shape groups and the custom shapes
// against a model of name lists.
TEST(ShapePresetCommands, RandomEditsMatchAListModel) {
  // A fixed seed makes a failing step repeatable.
  std::mt19937 rng(0x5ba9e5);
  // The short list forces collisions: "Star 2" is also a name the numbering produces, so a new
  // "Star" may have to move on to "Star 3".
  const std::vector<std::string> names = {"Heart", "Star", "Star 2", "Blob", "Shape", "Plus"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto q = [](const std::string& t) { return json::write_compact(json::Value(t)); };
  using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;
  auto builtin_model = [] {
    Groups out;
    for (const auto& g : sh::builtin()) {
      out.emplace_back(g.name, std::vector<std::string>{});
      for (const auto& p : g.items) out.back().second.push_back(p.name);
    }
    return out;
  };
  Session s;
  Groups groups = builtin_model();
  std::vector<std::string> custom;
  // Looks through the groups only. Custom shapes do not count when a name is made unique or a
  // clash is checked, and they are reached only when this returns false.
  auto in_groups = [&](const std::string& n) {
    for (const auto& g : groups)
      if (std::ranges::find(g.second, n) != g.second.end()) return true;
    return false;
  };
  auto shown_model = [&] {
    std::string out;
    for (const auto& [n, items] : groups) {
      out += n + "[";
      for (const auto& i : items) out += i + ",";
      out += "]";
    }
    // The merged view shows the custom group last, and only when it has shapes.
    if (!custom.empty()) {
      out += "Custom Shapes[";
      for (const auto& c : custom) out += c + ",";
      out += "]";
    }
    return out;
  };
  // Reads the merged groups rather than the stored ones, so the order of groups and shapes and the
  // place of the custom group are compared along with the names.
  auto shown_real = [&] {
    std::string out;
    for (const auto& g : sh::all_groups(s)) {
      out += g.name + "[";
      for (const auto& p : g.items) out += p.name + ",";
      out += "]";
    }
    return out;
  };
  const std::string e = "invalid parameters for `shape.presets.";
  // A small test scale still runs at least 100 steps.
  const int steps = std::max(100, static_cast<int>(1500 * testing::test_scale()));
  for (int step = 0; step < steps; ++step) {
    const std::string name = pick(names), other = pick(names);
    std::string id = "shape.presets.edit", params, want;
    switch (rng() % 5) {
      case 0: {  // a custom shape arrives (Define Custom Shape's part)
        // No command runs here, so the step skips the comparison; the next one that reaches a
        // command checks this change too.
        add_custom(s, name, "O 1 1 1");
        custom.push_back(name);
        continue;
      }
      case 1: {  // new preset into the first group
        id = "shape.presets.new";
        params = R"({"path":"M 0 0 L 1 0 L 1 1 Z","name":)" + q(name) + "}";
        std::string final_name = name;
        // With "Star" and "Star 2" taken, n goes from 2 to 3 and the name becomes "Star 3". A name
        // free in the groups stays as it is.
        for (int n = 2; in_groups(final_name); ++n) final_name = name + " " + std::to_string(n);
        if (groups.empty()) groups.emplace_back("Presets", std::vector<std::string>{});
        groups[0].second.push_back(final_name);
        want = R"({"group":)" + q(groups[0].first) + R"(,"name":)" + q(final_name) + "}";
        break;
      }
      case 2: {  // rename
        params = R"({"action":"rename","preset":)" + q(name) + R"(,"name":)" + q(other) + "}";
        // Only the first custom shape of that name is renamed; later ones with the same name keep
        // it.
        auto c = std::ranges::find(custom, name);
        if (!in_groups(name) && c != custom.end()) {
          *c = other;
          want = R"({"name":)" + q(other) + "}";
        } else if (!in_groups(name)) {
          // A preset may be renamed to its own name. Only another name already used in the groups
          // is a clash.
          want = e + "edit`: no preset \"" + name + "\"";
        } else if (other != name && in_groups(other)) {
          want = e + "edit`: a preset named \"" + other + "\" already exists";
        } else {
          for (auto& g : groups)
            if (auto at = std::ranges::find(g.second, name); at != g.second.end()) {
              *at = other;
              break;
            }
          want = R"({"name":)" + q(other) + "}";
        }
        break;
      }
      case 3: {  // delete one name
        params = R"({"action":"delete","preset":)" + q(name) + "}";
        if (!in_groups(name) && std::ranges::find(custom, name) != custom.end()) {
          // Deleting a custom name removes each shape that carries it, while the group branch
          // below stops at the first match.
          std::erase(custom, name);
          want = R"({"deleted":1})";
        } else if (!in_groups(name)) {
          want = e + "edit`: no preset \"" + name + "\"";
        } else {
          for (auto& g : groups)
            if (auto at = std::ranges::find(g.second, name); at != g.second.end()) {
              g.second.erase(at);
              break;
            }
          want = R"({"deleted":1})";
        }
        break;
      }
      default: {  // now and then the defaults come back
        // One in four of these draws resets, about one step in twenty, so edits pile up in
        // between. Only `groups` is rebuilt: the custom shapes must survive a reset.
        if (rng() % 4 != 0) continue;
        id = "shape.presets.reset";
        params = "{}";
        groups = builtin_model();
        want = R"({"groups":5})";
        break;
      }
    }
    SCOPED_TRACE(id + " " + params + " at step " + std::to_string(step));
    // Both checks stop the test at the first difference, since after that model and session would
    // drift apart and later failures would say nothing new.
    ASSERT_EQ(text(run(s, id, parsed(params))), want);
    ASSERT_EQ(shown_real(), shown_model());
  }
}

TEST(ShapePresets, RoundTripThroughThePreferencesFileAndDamage) {
  Session s;
  // The two shapes carry what a plain outline would not test: an accented name, a subtracting
  // second subpath, and an excluding subpath with the even-odd rule and inversion. The second
  // gives no name or group and so ends up last in Symbols.
  for (const char* p : {R"({"path":"M 0 0 L 4 0 L 4 2 Z ! O 1 1 0.5","name":"Caf\u00e9","group":"Mine"})",
                        R"({"path":{"subpaths":[{"knots":[[0,0],[3,0],[3,3]],"op":"exclude"}],"fillRule":"evenodd","inverted":true}})"})
    ASSERT_TRUE(run(s, "shape.presets.new", parsed(p)));
  // A group without shapes must come back as an empty list and not vanish.
  ASSERT_TRUE(run(s, "shape.presets.edit", parsed(R"({"action":"newGroup","name":"Empty"})")));
  add_custom(s, "Mark", "O 5 5 5");
  testing::TempDir dir;
  const auto file = dir.path / "preferences.json";
  ASSERT_TRUE(prefs::write_prefs_file(file, s.prefs_value()));
  Session back;
  const prefs::PrefsFileLoad r = prefs::load_prefs_file(back, file);
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(presets::state_of(back).shapes, presets::state_of(s).shapes);
  // The stored groups leave out the custom shapes, so the merged view is compared as well to cover
  // "Mark".
  EXPECT_EQ(sh::all_groups(back), sh::all_groups(s));
  const std::string python = "/usr/bin/python3";
  // Without this interpreter the outside check is skipped, and the round trip above still counts.
  if (std::filesystem::exists(python)) {
    testing::ToolSetup setup;
    setup.input = file;
    const auto py = testing::run_tool(
        {python, "-c",
         "import json, sys\n"
         "p = json.load(sys.stdin)['presets']\n"
         "g = {x['name']: x['items'] for x in p['shapes']}\n"
         "m = g['Mine'][0]\n"
         "print(len(p['shapes']), m['name'], len(m['path']['subpaths']), m['path']['subpaths'][1]['op'],\n"
         "      g['Symbols'][-1]['path']['fill_rule'], g['Symbols'][-1]['path']['inverted'], g['Empty'],\n"
         "      p['custom_shapes'][0]['name'])\n"},
        setup);
    ASSERT_EQ(py.status, 0);
    // Seven groups are the five defaults plus Mine and Empty. The rest of the line shows that an
    // independent reader finds the same name, operation, fill rule and inversion under the keys
    // used in the file.
    EXPECT_EQ(py.out, "7 Caf\u00e9 2 Subtract EvenOdd True [] Mark\n");
  }
  // A damaged shape anywhere changes nothing.
  const auto kept = presets::state_of(back).shapes;
  // The damage is, in turn, a missing path, a number in place of the subpaths, a list in place of
  // a shape object, and a number as the name.
  for (const char* bad : {R"({"shapes":[["G",[{"name":"x"}]]]})", R"({"shapes":[["G",[{"name":"x","path":{"subpaths":5}}]]]})",
                          R"({"shapes":[["G",[["x"]]]]})", R"({"shapes":[["G",[{"name":1,"path":{}}]]]})"}) {
    auto read = presets::Persisted::read(parsed(bad));
    EXPECT_FALSE(read) << bad;
    // The reader's refusal has to reach the session as well: loading leaves the groups already
    // there alone instead of clearing or partly replacing them.
    presets::load_presets_json(back, parsed(bad));
    EXPECT_EQ(presets::state_of(back).shapes, kept) << bad;
  }
}

}  // namespace shapes_presets_test
}  // namespace brevanto
