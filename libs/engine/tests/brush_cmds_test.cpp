// The brush commands' parameter readers (points, colours, the brush to paint with, the
// brush checks, the blend-mode rule, the layer) and the current brush ("tools.setBrush",
// "brush.get", merge_brush, brush_patch and the journal entry of a brush-panel drag).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace brush_cmds_test {

using brush::BrushSettings;
using edit_checks::parsed;

json::Value P(std::string_view text) { return parsed(text); }

// Serves the tests that call the brush_cmds functions directly, whose failures are EngineError
// objects. Results of edit_checks::run are compared through r.error() itself, so they don't pass
// through here.
std::string error_of(const EngineError& e) { return e.message(); }

// ---- parse_points -------------------------------------------------------------------------

TEST(ParsePoints, ReadsBothFormsWithTheirDefaults) {
  // In the array form the position decides the field. In [10,20,"hard",0.5] the text at index 2 is
  // no number, so that field keeps its default 1, while 0.5 still lands in the fourth field
  // instead of moving up. The ninth number, 99, is ignored, and so is the unknown key "foo". In
  // the object form a missing x counts as 0, so {"y":5} reads as the point 0, 5.
  auto pts = brush_cmds::parse_points(P(R"({"points":[[10,20],{"y":5},[10,20,"hard",0.5],
      [1,2,0.25,3,4,5,600,0.75,99],{"x":1,"y":2,"foo":3,"time":7,"wheel":0.5}]})"), "paint.stroke");
  ASSERT_TRUE(pts);
  ASSERT_EQ(pts->size(), 5u);
  EXPECT_EQ((*pts)[0], (paint::StrokePoint{10, 20, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ((*pts)[1], (paint::StrokePoint{0, 5, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ((*pts)[2], (paint::StrokePoint{10, 20, 1, 0.5f, 0, 0, 0, 1}));
  EXPECT_EQ((*pts)[3], (paint::StrokePoint{1, 2, 0.25f, 3, 4, 5, 600, 0.75f}));
  EXPECT_EQ((*pts)[4], (paint::StrokePoint{1, 2, 1, 0, 0, 0, 7, 0.5f}));
}

TEST(ParsePoints, SkipsBadElementsAndRefusesWhatIsLeft) {
  struct Case {
    const char* params;
    const char* error;  // empty: reads
  };
  // Two outcomes are kept apart. An element that can't be read as a point is skipped, and the call
  // fails only when nothing is left. A readable point with a coordinate out of range refuses the
  // call. The limit itself is allowed: 1000000 reads, -1000001 does not. An x of the wrong type,
  // such as "1", drops the element, although a missing x would count as 0.
  const Case cases[] = {
      {R"({"points":[[10,"a"],7,null]})", "`points` is empty"},
      {R"({"points":[[1e7,0]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points":[[0,-1000001]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points":[[1000000,-1000000]]})", ""},
      {R"({"points":{}})", "missing `points`"},
      {R"({})", "missing `points`"},
      {R"([1,2])", "missing `points`"},
      {R"({"points":[{"x":"1","y":2}]})", "`points` is empty"},
      {R"({"points":[[1]]})", "`points` is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto r = brush_cmds::parse_points(P(c.params), "paint.stroke");
    if (*c.error == '\0') {
      EXPECT_TRUE(r);
    } else {
      // ASSERT_FALSE leaves the test at once when a case reads that should be refused, so error()
      // is not asked of a result that holds points.
      ASSERT_FALSE(r);
      EXPECT_EQ(error_of(r.error()), std::string("invalid parameters for `paint.stroke`: ") + c.error);
    }
  }
}

// ---- color --------------------------------------------------------------------------------

TEST(Color, ReadsTextAndArraysElseTheFallback) {
  // No case spells out these components, so a result equal to fg can only have come from the
  // fallback.
  const brush_cmds::Rgba fg{0.1f, 0.2f, 0.3f, 1};
  struct Case {
    const char* value;
    brush_cmds::Rgba want;
  };
  // Leading # signs are optional and may repeat. Six hex digits give an opaque colour, and a
  // further pair gives alpha: 80 is 128, so 128/255, about 0.5. An unreadable alpha pair leaves
  // alpha at 1, but a bad digit in the colour part or too few digits gives the fallback. Arrays
  // need at least three entries. Their numbers are not clamped to 0..1, an entry that is no number
  // counts as 0, and a fifth is ignored.
  const Case cases[] = {
      {R"("##FF000080")", {1, 0, 0, 128 / 255.0f}},
      {R"("#00ff00")", {0, 1, 0, 1}},
      {R"("0000FFzz")", {0, 0, 1, 1}},
      {R"("#FF00")", fg},
      {R"("#GG0000")", fg},
      {R"([1,0,0])", {1, 0, 0, 1}},
      {R"([1,0])", fg},
      {R"([2,-1,0.5])", {2, -1, 0.5f, 1}},
      {R"([0.5,"x",1,0.25,9])", {0.5f, 0, 1, 0.25f}},
      {R"(7)", fg},
      // A component past the 32-bit float range would paint infinities: refused.
      {R"([1e308,0,0])", fg},
      {R"([0,0,0,-1e39])", fg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const json::Value v = P(c.value);
    EXPECT_EQ(brush_cmds::color(&v, fg), c.want);
  }
  // A null pointer stands for a colour that was not given, and callers may pass it.
  EXPECT_EQ(brush_cmds::color(nullptr, fg), fg);
}

// ---- resolve_brush ------------------------------------------------------------------------

TEST(ResolveBrush, OverridesClampAndTheColourAndEraseAlwaysComeFromTheParameters) {
  Session s;
  // A foreground that differs from the red in the "brush" object below shows which of the two the
  // stroke takes.
  s.tool.foreground = {0.25f, 0.5f, 0.75f, 1};
  auto b = brush_cmds::resolve_brush(
      s, P(R"({"points":[[1,2]],"size":0.1,"hardness":2,"spacing":0,"opacity":-1,"flow":0.5,"smoothing":3,
               "brush":{"erase":true,"color":[1,0,0,1],"roundness":0.5}})"),
      "paint.stroke");
  ASSERT_TRUE(b) << (b ? "" : error_of(b.error()));
  // Values below a lower bound are raised to it: size 0.1 becomes 0.5, spacing 0 becomes 0.01,
  // opacity -1 becomes 0. Hardness 2 and smoothing 3 come down to 1. "tools.setBrush" refuses such
  // numbers instead of clamping them.
  EXPECT_EQ(b->size, 0.5f);
  EXPECT_EQ(b->hardness, 1.0f);
  EXPECT_EQ(b->spacing, 0.01f);
  EXPECT_EQ(b->opacity, 0.0f);
  EXPECT_EQ(b->flow, 0.5f);
  // At the top level "smoothing" is a plain number that sets smoothing.amount, whereas the brush
  // record holds an object there.
  EXPECT_EQ(b->smoothing.amount, 1.0f);
  // Roundness is taken from the "brush" object, so that object was read, and the erase and color
  // beside it were passed over on purpose.
  EXPECT_EQ(b->roundness, 0.5f);
  EXPECT_FALSE(b->erase);
  EXPECT_EQ(b->color, s.tool.foreground);
  EXPECT_EQ(b->background, s.tool.background);
  // A preset named by anything but a text names no preset: refused.
  auto unnamed = brush_cmds::resolve_brush(s, P(R"({"points":[[1,2]],"preset":3})"), "paint.stroke");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message(),
            "invalid parameters for `paint.stroke`: no brush preset named 3 (a preset is named by a string)");
  // A "brush" that is no object is refused (a given key whose JSON type is not
  // the record's is refused with the record reader's message).
  auto not_a_brush = brush_cmds::resolve_brush(s, P(R"({"points":[[1,2]],"brush":5})"), "paint.stroke");
  ASSERT_FALSE(not_a_brush);
  EXPECT_EQ(not_a_brush.error().message(),
            "invalid parameters for `paint.stroke`: `brush`: invalid type: integer `5`, expected a map");
  // The record's typed keys of another type are refused at dispatch (the registry-wide
  // sweep); read here by hand they count as left out, and the session's brush is untouched.
  auto c = brush_cmds::resolve_brush(s, P(R"({"points":[[1,2]],"hardness":"1","erase":1})"), "paint.stroke");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hardness, 1.0f);
  EXPECT_FALSE(c->erase);
  // 20 and 0.1 are what a new session starts with. The first call in this test asked for size 0.1
  // and smoothing 3, so these lines also show that resolving works on a copy and never writes
  // back.
  EXPECT_EQ(brush_state(s).brush.size, 20.0f);
  EXPECT_EQ(brush_state(s).brush.smoothing.amount, 0.1f);
}

TEST(ResolveBrush, TheSeedIsGivenOrDerivedFromThePoints) {
  Session s;
  // The lambda dereferences the result without checking it, so each text given to it must resolve
  // to a brush.
  auto seed = [&](std::string_view params) { return brush_cmds::resolve_brush(s, P(params), "paint.stroke")->seed; };
  EXPECT_EQ(seed(R"({"points":[[1,2]],"seed":77})"), 77u);
  const std::uint64_t derived = seed(R"({"points":[[1,2]]})");
  // A seed has to be a non-negative integer. Both -1 and 1.5 are treated as not given, and the
  // seed then comes from the points, so the same points give the same seed each time.
  EXPECT_EQ(seed(R"({"points":[[1,2]],"seed":-1})"), derived);
  EXPECT_EQ(seed(R"({"points":[[1,2]],"seed":1.5})"), derived);
  EXPECT_NE(seed(R"({"points":[[1,3]]})"), derived);
  // The derivation itself: FNV-1a of "[[1,2]]" then the SplitMix64 finaliser, computed
  // here step by step with the published constants.
  std::uint64_t h = 14695981039346656037ull;
  // Only the points array is hashed, as JSON text without spaces, so a change in how that text is
  // written would change the seed of strokes that give none. The arithmetic relies on unsigned
  // 64-bit wrap-around, and unsigned char keeps bytes from being sign-extended before the xor.
  for (unsigned char c : std::string("[[1,2]]")) h = (h ^ c) * 1099511628211ull;
  std::uint64_t z = h + 11400714819323198485ull;
  z = (z ^ (z >> 30)) * 13787848793156543929ull;
  z = (z ^ (z >> 27)) * 10723151780598845931ull;
  EXPECT_EQ(derived, z ^ (z >> 31));
}

TEST(ResolveBrush, PresetsAreFoundIgnoringCaseAndUnknownOnesRefused) {
  Session s;
  auto b = brush_cmds::resolve_brush(s, P(R"({"points":[[1,2]],"preset":"hard round"})"), "paint.stroke");
  ASSERT_TRUE(b);
  // The session's own brush has size 20, so 30 can only come from the preset.
  EXPECT_EQ(b->size, 30.0f);
  auto r = brush_cmds::resolve_brush(s, P(R"({"points":[[1,2]],"preset":"Nothing"})"), "paint.stroke");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_of(r.error()), "invalid parameters for `paint.stroke`: no brush preset named `Nothing`");
}

TEST(ValidateBrush, RefusesInOrderWithTheValueInItsShortForm) {
  struct Case {
    const char* params;
    const char* error;
  };
  // A size over 5000 is refused here, not clamped, although a size below the minimum is raised by
  // the same call. A section is checked only while it is enabled: the dual brush size 5001 fails
  // with "enabled":true and passes without it. 1e30 fits in a float and is finite, so it is the
  // upper limit that stops it.
  const Case cases[] = {
      {R"({"size":6000})", "brush size must be finite and at most 5000 px"},
      {R"({"brush":{"dualBrush":{"enabled":true,"size":5001}}})", "dual brush size must be finite and at most 5000 px"},
      {R"({"brush":{"dualBrush":{"size":5001}}})", ""},
      {R"({"brush":{"scattering":{"enabled":true,"scatter":{"jitter":12}}}})",
       "scatter amount 12.0 is out of range: it must be between 0 and 10 (1000 %)"},
      {R"({"brush":{"scattering":{"enabled":true,"scatter":{"jitter":-0.5}}}})",
       "scatter amount -0.5 is out of range: it must be between 0 and 10 (1000 %)"},
      {R"({"brush":{"dualBrush":{"enabled":true,"scatter":10.5}}})",
       "dual brush scatter amount 10.5 is out of range: it must be between 0 and 10 (1000 %)"},
      {R"({"brush":{"size":1e30}})", "brush size must be finite and at most 5000 px"},
  };
  Session s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    json::Value params = P(c.params);
    // if_object() is used without a check, so each case text has to be a JSON object. Adding the
    // same points to all of them leaves the brush settings as the one thing that differs.
    params.if_object()->insert_or_assign("points", P("[[1,2]]"));
    auto r = brush_cmds::resolve_brush(s, params, "paint.stroke");
    if (*c.error == '\0') {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_of(r.error()), std::string("invalid parameters for `paint.stroke`: ") + c.error);
    }
  }
}

TEST(WithBlendMode, EraseMakesNormalAndUnknownNamesKeepTheMode) {
  BrushSettings b;
  b.mode = BlendMode::Screen;
  // The call returns a changed brush and leaves b alone, which is why the next two lines still
  // start from Screen.
  EXPECT_EQ(brush_cmds::with_blend_mode(b, P(R"({"mode":"multiply"})")).mode, BlendMode::Multiply);
  EXPECT_EQ(brush_cmds::with_blend_mode(b, P(R"({"mode":"nonsense"})")).mode, BlendMode::Screen);
  EXPECT_EQ(brush_cmds::with_blend_mode(b, P(R"({"mode":3})")).mode, BlendMode::Screen);
  // Erasing overrides the mode on both sides: neither the brush's Screen nor the requested
  // multiply survives.
  b.erase = true;
  EXPECT_EQ(brush_cmds::with_blend_mode(b, P(R"({"mode":"multiply"})")).mode, BlendMode::Normal);
}

// A "layer" of another kind names no layer: it is refused, never read as the active one.
TEST(LayerId, TakesANonNegativeIntegerElseTheActiveLayer) {
  Session s;
  // The session has no document yet, so there is no active layer to fall back on, and leaving
  // "layer" out is an error.
  auto none = brush_cmds::layer_id(s, P("{}"));
  ASSERT_FALSE(none);
  EXPECT_EQ(error_of(none.error()), "no active layer");
  // From here on there is an active layer, so the refusals below come from the value given and not
  // from an empty session.
  s.add_document(Document::with_background("D", 8, 8, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
  const LayerId active = *s.active_state()->active_layer;
  EXPECT_EQ(*brush_cmds::layer_id(s, P("{}")), active);
  for (const char* given : {R"({"layer":"12"})", R"({"layer":-1})", R"({"layer":1.5})"}) {
    auto refused = brush_cmds::layer_id(s, P(given));
    ASSERT_FALSE(refused) << given;
    EXPECT_NE(error_of(refused.error()).find("no such layer"), std::string::npos) << error_of(refused.error());
  }
  EXPECT_EQ(brush_cmds::layer_id(s, P(R"({"layer":12})"))->value, 12u);
}

// ---- merge, merge_brush and brush_patch ---------------------------------------------------

TEST(Merge, MergesObjectsDeeplyAndReplacesEverythingElse) {
  struct Case {
    const char* target;
    const char* patch;
    const char* want;
  };
  // A null in the patch is stored as a value and does not delete the key. Arrays are replaced
  // whole, not joined. An object with one key that meets an object with one different key is
  // replaced too, because that is how a variant looks in JSON: "stored" must not end up beside
  // "sampled". With two keys in the target, as in {"p":1,"r":0}, the new key is added beside them.
  const Case cases[] = {
      {R"({"a":1,"b":{"c":1,"d":2}})", R"({"b":{"c":3},"e":null})", R"({"a":1,"b":{"c":3,"d":2},"e":null})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"sampled":{"width":1}})", R"({"stored":{"key":"k"}})", R"({"stored":{"key":"k"}})"},
      {R"({"x":{"p":1}})", R"({"x":{"q":2}})", R"({"x":{"q":2}})"},
      {R"({"x":{"p":1,"r":0}})", R"({"x":{"q":2}})", R"({"x":{"p":1,"q":2,"r":0}})"},
      {R"("round")", R"({"sampled":{}})", R"({"sampled":{}})"},
      {R"({"a":1})", R"(5)", R"(5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    json::Value t = P(c.target);
    brush_cmds::merge(t, P(c.patch));
    EXPECT_EQ(t, P(c.want));
  }
}

// Gives a brush whose tip holds image data through a shared pointer. Copies of the brush share the
// one tile, so tests can compare addresses to tell whether the image was kept or rebuilt.
BrushSettings sampled_tip_brush() {
  BrushSettings b;
  auto tile = std::make_shared<tile::GrayTile>();
  tile->width = 2;
  tile->height = 1;
  // One entry per pixel: width 2 times height 1 makes two.
  tile->data = {65535, 1000};
  b.tip.value = brush::TipShape::Sampled{tile};
  return b;
}

TEST(MergeBrush, KeepsHeavyPartsItDoesNotTouchAndRefusesBadBrushes) {
  const BrushSettings base = sampled_tip_brush();
  auto m = brush_cmds::merge_brush(base, P(R"({"hardness":0.5,"texture":{"enabled":true}})"), "tools.setBrush");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->hardness, 0.5f);
  EXPECT_TRUE(m->texture.enabled);
  // The patch names only texture.enabled, so the pattern next to it has to stay.
  EXPECT_EQ(m->texture.pattern, base.texture.pattern);
  // The very same tile, not a copy read back from JSON.
  EXPECT_EQ(std::get<brush::TipShape::Sampled>(m->tip.value).tile.get(),
            std::get<brush::TipShape::Sampled>(base.tip.value).tile.get());
  // A variant switch replaces the old variant whole.
  auto round = brush_cmds::merge_brush(base, P(R"({"tip":"round"})"), "tools.setBrush");
  ASSERT_TRUE(round);
  EXPECT_TRUE(std::holds_alternative<brush::TipShape::Round>(round->tip.value));
  auto bad = brush_cmds::merge_brush(base, P(R"({"size":"big"})"), "tools.setBrush");
  ASSERT_FALSE(bad);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // wording of the reader's own message open.
  EXPECT_EQ(error_of(bad.error()).rfind("invalid parameters for `tools.setBrush`: invalid brush: ", 0), 0u)
      << error_of(bad.error());
  // An unknown mode is refused here, while with_blend_mode ignores one and keeps the brush's mode.
  EXPECT_FALSE(brush_cmds::merge_brush(base, P(R"({"mode":"Nope"})"), "tools.setBrush"));
  // merge puts a patch that is no object in place of the whole target, and what is left can't be
  // read as a brush.
  EXPECT_FALSE(brush_cmds::merge_brush(base, json::Value(), "tools.setBrush"));
  // Keys the brush record doesn't know are let through.
  EXPECT_TRUE(brush_cmds::merge_brush(base, P(R"({"layer":3})"), "tools.setBrush"));
}

TEST(BrushPatch, HoldsOnlyWhatChanged) {
  BrushSettings a = sampled_tip_brush();
  EXPECT_EQ(brush_cmds::brush_patch(a, a), P("{}"));
  BrushSettings b = a;
  b.size = 50;
  EXPECT_EQ(brush_cmds::brush_patch(a, b), P(R"({"size":50.0})"));
  // Going back to a before each change keeps the earlier one out of the next patch. Here only the
  // path to jitter is written, without the other shapeDynamics values.
  b = a;
  b.shape_dynamics.size.jitter = 0.25f;
  EXPECT_EQ(brush_cmds::brush_patch(a, b), P(R"({"shapeDynamics":{"size":{"jitter":0.25}}})"));
  // A changed heavy part is written in full, and applying the patch gives the new brush.
  b = a;
  b.tip = brush::TipShape{};
  b.roundness = 0.5f;
  const json::Value patch = brush_cmds::brush_patch(a, b);
  EXPECT_TRUE(patch.find("tip") != nullptr);
  // The patch must be applied to the brush it was computed from, since it leaves out whatever a
  // and b have in common.
  auto applied = brush_cmds::merge_brush(a, patch, "tools.setBrush");
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, b);
}

// ---- "tools.setBrush" and "brush.get" -----------------------------------------------------

TEST(SetBrush, MergesTopLevelFieldsAfterTheBrushObject) {
  Session s;
  auto r = edit_checks::run(s, "tools.setBrush", P(R"({"brush":{"size":40,"hardness":0.5},"size":50})"));
  ASSERT_TRUE(r) << r.error();
  // The "brush" object is merged first, giving size 40, and the top-level size 50 then replaces
  // it. Hardness is named only inside the object and stays 0.5.
  EXPECT_EQ(brush_state(s).brush.size, 50.0f);
  EXPECT_EQ(brush_state(s).brush.hardness, 0.5f);
  EXPECT_EQ(*r, brush_cmds::brush_json(brush_state(s).brush));
  EXPECT_EQ(*edit_checks::run(s, "brush.get", P("{}")), *r);
  // {} changes nothing.
  const BrushSettings before = brush_state(s).brush;
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P("{}")));
  EXPECT_EQ(brush_state(s).brush, before);
}

TEST(SetBrush, PresetsAndResetSetAndClearThePickedName) {
  Session s;
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"preset":"hard round"})")));
  EXPECT_EQ(brush_state(s).brush.size, 30.0f);
  EXPECT_EQ(brush_state(s).picked_preset, "hard round");
  const BrushSettings picked = brush_state(s).brush;
  auto r = edit_checks::run(s, "tools.setBrush", P(R"({"preset":"nothing","size":3})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `tools.setBrush`: no brush preset named `nothing`");
  // The unknown preset fails the whole command, so the size 3 sent with it is not applied either,
  // and the picked name stays too.
  EXPECT_EQ(brush_state(s).brush, picked);
  EXPECT_EQ(brush_state(s).picked_preset, "hard round");
  // When both are given, reset wins over the preset: the brush goes back to its defaults and no
  // picked name remains.
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"preset":"Hard Round","reset":true})")));
  EXPECT_EQ(brush_state(s).brush, BrushSettings{});
  EXPECT_FALSE(brush_state(s).picked_preset);
  // A failing size check leaves the brush as it was.
  EXPECT_FALSE(edit_checks::run(s, "tools.setBrush", P(R"({"size":9000})")));
  EXPECT_EQ(brush_state(s).brush, BrushSettings{});
}

// Every number of the brush is bounded on both sides; a refused value leaves the brush as
// it was, and a stroke with the current brush keeps painting (one undo step).
TEST(SetBrush, RefusesValuesOutsideTheirRangeOnEitherSide) {
  struct Case {
    const char* params;
    const char* error;  // empty: accepted
  };
  // Both ends of a range are allowed. Size has two messages: below 0.5 it gets the range text,
  // above 5000 the size text that strokes use. Settings that take effect only with a switch are
  // checked only when it is on: buildUpRate 0 passes without buildUp, and a jitter of 1.5 passes
  // while shapeDynamics is off.
  const Case cases[] = {
      {R"({"size":-1})", "`size` -1.0 is out of range: it must be between 0.5 and 5000"},
      {R"({"size":0})", "`size` 0.0 is out of range: it must be between 0.5 and 5000"},
      {R"({"size":0.5})", ""},
      {R"({"size":5000})", ""},
      {R"({"size":5001})", "brush size must be finite and at most 5000 px"},
      {R"({"hardness":2})", "`hardness` 2.0 is out of range: it must be between 0 and 1"},
      {R"({"hardness":-0.25})", "`hardness` -0.25 is out of range: it must be between 0 and 1"},
      {R"({"hardness":0})", ""},
      {R"({"spacing":-1})", "`spacing` -1.0 is out of range: it must be between 0.01 and 10"},
      {R"({"spacing":0})", "`spacing` 0.0 is out of range: it must be between 0.01 and 10"},
      {R"({"spacing":10.5})", "`spacing` 10.5 is out of range: it must be between 0.01 and 10"},
      {R"({"spacing":0.01})", ""},
      {R"({"opacity":1.5})", "`opacity` 1.5 is out of range: it must be between 0 and 1"},
      {R"({"flow":-0.5})", "`flow` -0.5 is out of range: it must be between 0 and 1"},
      {R"({"angle":-400})", "`angle` -400.0 is out of range: it must be between -360 and 360"},
      {R"({"angle":-180})", ""},
      {R"({"roundness":1.01})", "`roundness` 1.01 is out of range: it must be between 0 and 1"},
      {R"({"roundness":0})", ""},
      {R"({"smoothing":{"amount":-0.1}})", "`smoothing.amount` -0.1 is out of range: it must be between 0 and 1"},
      {R"({"mixer":{"wet":3}})", "`mixer.wet` 3.0 is out of range: it must be between 0 and 1"},
      {R"({"buildUp":true,"buildUpRate":0})", "`buildUpRate` 0.0 is out of range: it must be between 1 and 200"},
      {R"({"buildUpRate":0})", ""},
      {R"({"shapeDynamics":{"enabled":true,"size":{"jitter":1.5}}})",
       "`shapeDynamics.size.jitter` 1.5 is out of range: it must be between 0 and 1"},
      {R"({"shapeDynamics":{"enabled":true,"tiltScale":-1}})",
       "`shapeDynamics.tiltScale` -1.0 is out of range: it must be between 0 and 2"},
      {R"({"shapeDynamics":{"size":{"jitter":1.5}}})", ""},
      {R"({"scattering":{"enabled":true,"count":0}})", "`scattering.count` 0 is out of range: it must be between 1 and 16"},
      {R"({"scattering":{"enabled":true,"count":17}})", "`scattering.count` 17 is out of range: it must be between 1 and 16"},
      {R"({"texture":{"enabled":true,"brightness":-2}})",
       "`texture.brightness` -2.0 is out of range: it must be between -1 and 1"},
      {R"({"dualBrush":{"enabled":true,"size":0.25}})",
       "`dualBrush.size` 0.25 is out of range: it must be between 0.5 and 5000"},
      {R"({"dualBrush":{"enabled":true,"spacing":0}})",
       "`dualBrush.spacing` 0.0 is out of range: it must be between 0.01 and 10"},
      {R"({"dualBrush":{"enabled":true,"count":0}})", "`dualBrush.count` 0 is out of range: it must be between 1 and 16"},
      {R"({"colorDynamics":{"enabled":true,"purity":1.5}})",
       "`colorDynamics.purity` 1.5 is out of range: it must be between -1 and 1"},
      {R"({"transfer":{"enabled":true,"flow":{"minimum":-1}}})",
       "`transfer.flow.minimum` -1.0 is out of range: it must be between 0 and 1"},
      {R"({"pose":{"enabled":true,"tiltX":91}})", "`pose.tiltX` 91.0 is out of range: it must be between -90 and 90"},
      {R"({"pose":{"enabled":true,"pressure":-0.5}})", "`pose.pressure` -0.5 is out of range: it must be between 0 and 1"},
      {R"({"brush":{"hardness":2}})", "`hardness` 2.0 is out of range: it must be between 0 and 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A new session for each case keeps an accepted value from becoming the starting brush of the
    // next one.
    Session s;
    const BrushSettings before = brush_state(s).brush;
    auto r = edit_checks::run(s, "tools.setBrush", P(c.params));
    if (*c.error == '\0') {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), std::string("invalid parameters for `tools.setBrush`: ") + c.error);
      EXPECT_EQ(brush_state(s).brush, before);
      // A refused command must not be recorded, or replaying the journal would run into the same
      // error.
      EXPECT_TRUE(s.journal.empty());
    }
  }
}

// The checks refuse a value that is not a number at all, wherever it comes from (a preset
// or the current brush, which JSON cannot carry it into).
TEST(ValidateBrush, RefusesNonFiniteValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*set)(BrushSettings&, float);
    const char* key;
  };
  const Case cases[] = {
      {[](BrushSettings& b, float v) { b.hardness = v; }, "`hardness`"},
      {[](BrushSettings& b, float v) { b.spacing = v; }, "`spacing`"},
      {[](BrushSettings& b, float v) { b.angle = v; }, "`angle`"},
      {[](BrushSettings& b, float v) { b.roundness = v; }, "`roundness`"},
      {[](BrushSettings& b, float v) { b.opacity = v; }, "`opacity`"},
      {[](BrushSettings& b, float v) {
         // Without this the dual brush section would be skipped by the checks and its spacing
         // never looked at.
         b.dual_brush.enabled = true;
         b.dual_brush.spacing = v;
       },
       "`dualBrush.spacing`"},
  };
  for (const Case& c : cases)
    for (float v : {nan, inf, -inf}) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(v));
      BrushSettings b;
      c.set(b, v);
      auto r = brush_cmds::validate_brush(b, "paint.stroke");
      ASSERT_FALSE(r);
      EXPECT_NE(error_of(r.error()).find(c.key), std::string::npos) << error_of(r.error());
    }
  BrushSettings b;
  b.size = nan;
  // Only the refusal is tested here, because the size message speaks of "brush size" and has no
  // quoted key to search for.
  EXPECT_FALSE(brush_cmds::validate_brush(b, "paint.stroke"));
  // The default brush passes, so each refusal above is due to the one value that was set.
  EXPECT_TRUE(brush_cmds::validate_brush(BrushSettings{}, "paint.stroke"));
}

TEST(SetBrush, KeepsTheSameTipImageThroughOtherChanges) {
  Session s;
  const BrushSettings tipped = sampled_tip_brush();
  // The tip travels as JSON, so the session builds its own tile from it. That is why the check
  // below compares against the session's tile and not against the one in tipped.
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", json::Value(json::Object{{"tip", brush::to_value(tipped).find("tip") ? *brush::to_value(tipped).find("tip") : json::Value()}})));
  const auto* first = std::get_if<brush::TipShape::Sampled>(&brush_state(s).brush.tip.value);
  ASSERT_NE(first, nullptr);
  // The address is taken before the next command because first points into the session's brush,
  // which that command changes. It is only compared, never read through.
  const tile::GrayTile* image = first->tile.get();
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"hardness":0.5})")));
  EXPECT_EQ(std::get<brush::TipShape::Sampled>(brush_state(s).brush.tip.value).tile.get(), image);
}

TEST(SetBrush, ADragOfOneKeyLeavesOneJournalEntryWithThePatch) {
  Session s;
  const BrushSettings start = brush_state(s).brush;
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":30,"coalesce":"g1"})")));
  ASSERT_TRUE(brush_state(s).brush_coalesce);
  // The second member holds the brush as it was before the run began. Each later step of the drag
  // is compared with it, not with the step before.
  EXPECT_EQ(brush_state(s).brush_coalesce->second, start);
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":35,"hardness":0.5,"coalesce":"g1"})")));
  EXPECT_EQ(brush_state(s).brush_coalesce->second, start);
  ASSERT_EQ(s.journal.size(), 1u);
  EXPECT_EQ(s.journal.back().id, "tools.setBrush");
  // The entry is rewritten as the difference between the starting brush and the present one. The
  // intermediate size 30 is gone, 35 and the hardness from the second step remain, and the
  // coalesce key is kept beside them.
  EXPECT_EQ(s.journal.back().params, P(R"({"brush":{"size":35.0,"hardness":0.5},"coalesce":"g1"})"));
  // Replaying the entry on the starting brush gives the brush the drag ended with.
  auto replayed = brush_cmds::merge_brush(start, *s.journal.back().params.find("brush"), "tools.setBrush");
  ASSERT_TRUE(replayed);
  EXPECT_EQ(*replayed, brush_state(s).brush);
  // Another recordable command in between starts a new run.
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":12})")));
  EXPECT_FALSE(brush_state(s).brush_coalesce);
  const BrushSettings mid = brush_state(s).brush;
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":13,"coalesce":"g1"})")));
  // The key is "g1" again, but the run was broken, so the comparison starts from the size 12
  // brush. That makes three entries: the first drag, the plain change and this one.
  EXPECT_EQ(brush_state(s).brush_coalesce->second, mid);
  EXPECT_EQ(s.journal.size(), 3u);
  // A key that is not a string clears the memory.
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":14,"coalesce":5})")));
  EXPECT_FALSE(brush_state(s).brush_coalesce);
  EXPECT_EQ(s.journal.size(), 4u);
}

TEST(SetBrush, BadParametersAreRefusedAsInvalidBrushes) {
  Session s;
  // A negative seed is refused here because it is read as part of the brush record. resolve_brush,
  // in contrast, takes a seed of -1 as not given.
  for (const char* params : {R"({"tip":{"nope":1}})", R"({"shapeDynamics":3})", R"({"seed":-1})"}) {
    SCOPED_TRACE(params);
    auto r = edit_checks::run(s, "tools.setBrush", P(params));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("invalid parameters for `tools.setBrush`: invalid brush: ", 0), 0u) << r.error();
  }
  // A stored tip without its pixels cannot load without a preset store.
  auto r = edit_checks::run(s, "tools.setBrush",
                            P(R"({"tip":{"stored":{"key":"abc","width":4,"height":4,"preview":{"width":1,"height":1,"data":[0.5]}}}})"));
  ASSERT_FALSE(r);
  // The text has no "invalid brush: " part, since this JSON reads as a brush. The refusal comes
  // afterwards, when the pixels of the stored tip are needed and the small preview can't replace
  // them.
  EXPECT_EQ(r.error(), "invalid parameters for `tools.setBrush`: brush tip abc is not available: no preset store is attached");
}

}  // namespace brush_cmds_test
}  // namespace brevanto
