// The Select and Mask workspace's view modes, keys, controls and Refine Edge Brush: the
// queries on its parameter map as tables, and the controls and the brush cursor driven
// frame by frame with synthetic input.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/outline.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/program/host.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace select_mask_view_test {

namespace smv = select_mask_view;
using namespace ui::driver;

// Gives a copy of the parsed object, so a test may change it freely. Nothing checks the parse or
// the type before the dereferences, so `text` has to be valid JSON with an object at the top.
json::Object obj(std::string_view text) { return *json::parse(text).value().if_object(); }
std::string text_of(const json::Value& v) { return json::write_compact(v); }
// An absent key gives the bare word missing. A string member keeps its JSON quotes, so a stored
// "missing" could not be confused with an absent one.
std::string member_text(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? "missing" : text_of(it->second);
}

// The ids are matched with their case: "Overlay" is no id, and neither is the empty string.
TEST(SelectMaskModes, IdsAreExactAndFCyclesInTableOrder) {
  EXPECT_EQ(smv::from_id("overlay"), smv::Mode::Overlay);
  EXPECT_EQ(smv::from_id("Overlay"), std::nullopt);
  EXPECT_EQ(smv::from_id(""), std::nullopt);
  const std::vector<std::string_view> want{"onionSkin", "marchingAnts", "overlay", "onBlack",
                                           "onWhite",   "blackWhite",   "onLayers"};
  smv::Mode m = smv::Mode::OnionSkin;
  // Eight steps for seven modes: at i = 7 the index wraps to want[0], which checks that the mode
  // after onLayers is onionSkin again.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(smv::row_of(m).id, want[i % 7]) << i;
    EXPECT_EQ(smv::from_id(want[i % 7]), m);
    m = smv::next(m);
  }
  // The mode read from the map: missing, not a string and unknown ids are onionSkin.
  for (const char* params : {R"({})", R"({"__view":3})", R"({"__view":"OnLayers"})", R"({"__view":"onionSkin"})"})
    EXPECT_EQ(smv::mode(obj(params)), smv::Mode::OnionSkin) << params;
  EXPECT_EQ(smv::mode(obj(R"({"__view":"blackWhite"})")), smv::Mode::BlackWhite);
}

// Each query reads one entry of the map and accepts one JSON type for it. The number 1 does not
// count as true, and an array holding the right command id does not count as the id.
TEST(SelectMaskQueries, OwnershipHidingAndOpacityFallBackToTheirDefaults) {
  EXPECT_TRUE(smv::owns(obj(R"({"__command":"select.refineEdge"})")));
  EXPECT_FALSE(smv::owns(obj(R"({"__command":"select.colorRange"})")));
  EXPECT_FALSE(smv::owns(obj(R"({"__command":["select.refineEdge"]})")));
  EXPECT_FALSE(smv::owns(obj(R"({})")));
  EXPECT_TRUE(smv::hides_view(obj(R"({"__hideView":true})")));
  EXPECT_FALSE(smv::hides_view(obj(R"({"__hideView":1})")));
  struct Case {
    const char* params;
    smv::Mode mode;
    float want;
  };
  // Numbers are held to 0..100, so 250 gives 100 and -5 gives 0, and the string "50" is read as a
  // number. An entry counts for its own mode only: overlay's 12.5 leaves onBlack at 100. With
  // nothing usable, onionSkin gives 50, while marchingAnts, onBlack and onWhite give 100.
  const Case cases[] = {
      {R"({"__opacity":{"overlay":250}})", smv::Mode::Overlay, 100.0f},
      {R"({"__opacity":{"overlay":-5}})", smv::Mode::Overlay, 0.0f},
      {R"({"__opacity":{"overlay":"50"}})", smv::Mode::Overlay, 50.0f},
      {R"({"__opacity":{"overlay":12.5}})", smv::Mode::Overlay, 12.5f},
      {R"({"__opacity":{"overlay":12.5}})", smv::Mode::OnBlack, 100.0f},
      {R"({"__opacity":[1,2]})", smv::Mode::OnionSkin, 50.0f},
      {R"({})", smv::Mode::MarchingAnts, 100.0f},
      {R"({})", smv::Mode::OnWhite, 100.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(smv::opacity(obj(c.params), c.mode), c.want) << c.params;
}

TEST(SelectMaskQueries, TheRequestCarriesTheViewAndOnlyObjectsChange) {
  // The opacity is kept in percent in the map and sent as a fraction, 25 becoming 0.25.
  // `__showOriginal` is 1 here, not a boolean, so the request says false.
  const json::Object params = obj(R"({"__view":"overlay","__opacity":{"overlay":25},"__showEdge":true,"__showOriginal":1})");
  // The view settings are put under one `__view` member beside the command's own parameters, so
  // `radius` has to come through unchanged.
  const json::Value r = smv::request_params(params, json::Value(json::Object{{"radius", 4}}));
  EXPECT_EQ(text_of(r),
            R"({"__view":{"mode":"overlay","opacity":0.25,"showEdge":true,"showOriginal":false},"radius":4})");
  // No view keys at all: onion skin at half opacity.
  EXPECT_EQ(text_of(smv::request_params(json::Object{}, json::Value(json::Object{}))),
            R"({"__view":{"mode":"onionSkin","opacity":0.5,"showEdge":false,"showOriginal":false}})");
  // A request that is not an object has no place for the view member and comes back as it was.
  EXPECT_EQ(text_of(smv::request_params(params, json::Value(json::Array{}))), "[]");
}

TEST(SelectMaskQueries, StrokePointsAreArraysBeginningWithTwoNumbers) {
  struct Case {
    const char* value;
    std::optional<std::array<double, 2>> want;
  };
  // Numbers after the second are ignored, but both of the first two must be numbers: a numeric
  // string such as "3" does not pass. The largest unsigned 64-bit integer checks that a value
  // beyond the signed range still becomes a positive double.
  const Case cases[] = {
      {"[3, 4]", std::array<double, 2>{3, 4}},       {"[3.5, -2, 9]", std::array<double, 2>{3.5, -2}},
      {"[3]", std::nullopt},                         {R"(["3", 4])", std::nullopt},
      {R"({"x":3,"y":4})", std::nullopt},            {"3", std::nullopt},
      {"[18446744073709551615, 0]", std::array<double, 2>{18446744073709551615.0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(smv::stroke_point(json::parse(c.value).value()), c.want) << c.value;
}

// The result is the very pointer passed in, or null. Both the command and the document id in the
// preview's key have to match, and a null preview is accepted.
TEST(SelectMaskQueries, MarchingAntsOnlyForTheWorkspacesPreviewOfTheDocument) {
  filter_dialog::FilterPreview mine;
  mine.key.command = "select.refineEdge";
  mine.key.doc = 7;
  filter_dialog::FilterPreview blur = mine;
  blur.key.command = "filter.blur.gaussianBlur";
  EXPECT_EQ(smv::ants(&mine, 7), &mine);
  EXPECT_EQ(smv::ants(&mine, 8), nullptr);
  EXPECT_EQ(smv::ants(&blur, 7), nullptr);
  EXPECT_EQ(smv::ants(nullptr, 7), nullptr);
}

// ---- Keys ----------------------------------------------------------------------------------

TEST(SelectMaskKeys, EachKeyChangesItsEntry) {
  struct Case {
    const char* params;
    ui::Key key;
    const char* entry;
    const char* want;
  };
  // A bracket key moves the size by a tenth but by at least 1, and the result stays in 1..1000: 30
  // goes to 27 or 33, 5 goes to 4 or 6, 1000 goes down to 900. A size that is missing or not a
  // number counts as 30. For the toggles, a value that is not a boolean counts as off, so the key
  // turns it on.
  const Case cases[] = {
      {"{}", ui::Key::O, "__view", R"("onionSkin")"},
      {"{}", ui::Key::M, "__view", R"("marchingAnts")"},
      {"{}", ui::Key::V, "__view", R"("overlay")"},
      {"{}", ui::Key::A, "__view", R"("onBlack")"},
      {"{}", ui::Key::T, "__view", R"("onWhite")"},
      {"{}", ui::Key::K, "__view", R"("blackWhite")"},
      {"{}", ui::Key::Y, "__view", R"("onLayers")"},
      {"{}", ui::Key::F, "__view", R"("marchingAnts")"},
      {R"({"__view":"nothing"})", ui::Key::F, "__view", R"("marchingAnts")"},
      {R"({"__view":"onLayers"})", ui::Key::F, "__view", R"("onionSkin")"},
      {R"({"__view":"onWhite"})", ui::Key::F, "__view", R"("blackWhite")"},
      {"{}", ui::Key::J, "__showEdge", "true"},
      {R"({"__showEdge":true})", ui::Key::J, "__showEdge", "false"},
      {R"({"__showEdge":"yes"})", ui::Key::J, "__showEdge", "true"},
      {R"({"__showOriginal":false})", ui::Key::P, "__showOriginal", "true"},
      {R"({"__brush":true})", ui::Key::R, "__brush", "false"},
      {R"({"__brush":1})", ui::Key::R, "__brush", "true"},
      {"{}", ui::Key::OpenBracket, "__brushSize", "27.0"},
      {"{}", ui::Key::CloseBracket, "__brushSize", "33.0"},
      {R"({"__brushSize":30})", ui::Key::OpenBracket, "__brushSize", "27.0"},
      {R"({"__brushSize":5})", ui::Key::OpenBracket, "__brushSize", "4.0"},
      {R"({"__brushSize":5})", ui::Key::CloseBracket, "__brushSize", "6.0"},
      {R"({"__brushSize":1})", ui::Key::OpenBracket, "__brushSize", "1.0"},
      {R"({"__brushSize":1})", ui::Key::CloseBracket, "__brushSize", "2.0"},
      {R"({"__brushSize":1000})", ui::Key::OpenBracket, "__brushSize", "900.0"},
      {R"({"__brushSize":1000})", ui::Key::CloseBracket, "__brushSize", "1000.0"},
      {R"({"__brushSize":5000})", ui::Key::CloseBracket, "__brushSize", "1000.0"},
      {R"({"__brushSize":-4})", ui::Key::OpenBracket, "__brushSize", "1.0"},
      {R"({"__brushSize":"big"})", ui::Key::OpenBracket, "__brushSize", "27.0"},
      {R"({"__brushSize":null})", ui::Key::CloseBracket, "__brushSize", "33.0"},
  };
  for (const Case& c : cases) {
    json::Object p = obj(c.params);
    // The return value says that the key belongs to the workspace, not that something changed: it
    // is also true when the size is already at its limit, as for 1 with the open bracket.
    EXPECT_TRUE(smv::apply_key(p, c.key)) << c.params << " " << ui::key_name(c.key);
    EXPECT_EQ(member_text(p, c.entry), c.want) << c.params << " " << ui::key_name(c.key);
  }
  // Other keys change nothing.
  for (ui::Key k : {ui::Key::Q, ui::Key::X, ui::Key::Num1, ui::Key::Space, ui::Key::Escape}) {
    json::Object p = obj(R"({"__view":"overlay","__brushSize":8})");
    EXPECT_FALSE(smv::apply_key(p, k)) << ui::key_name(k);
    // The whole map is compared, so a default written for an unrelated key would fail here too.
    EXPECT_EQ(p, obj(R"({"__view":"overlay","__brushSize":8})"));
  }
}

// ---- The brush's recording -------------------------------------------------------------------

// The points of stroke i.
std::vector<std::array<double, 2>> points_of(const json::Object& p, std::size_t i) {
  // Nothing is checked on the way: stroke i must exist and each entry of its points must be
  // readable by stroke_point, otherwise an empty result is dereferenced.
  std::vector<std::array<double, 2>> out;
  const json::Array& strokes = *p.at("refineStrokes").if_array();
  for (const json::Value& v : *strokes.at(i).find("points")->if_array()) out.push_back(*smv::stroke_point(v));
  return out;
}

// The distance needed is the larger of size / 8 and 1, measured from the last recorded point and
// not from the previous frame. Slow movement therefore adds up until it is enough.
TEST(SelectMaskBrush, APointIsRecordedOnlyOnceTheBrushMovedAnEighthOfItsSize) {
  struct Case {
    double size;
    double step;           // the pointer's movement per frame along x
    std::size_t recorded;  // of 21 positions 0, step, ..., 20 step
  };
  // A 40-pixel brush records every 5 pixels; a 4-pixel brush every pixel.
  const Case cases[] = {{40, 1.0, 5}, {40, 5.0, 21}, {40, 4.9, 11}, {4, 1.0, 21}, {4, 0.5, 11}, {1, 0.5, 11}};
  // For size 40 the distance is 5. Steps of 1 record positions 0, 5, 10, 15 and 20, which is 5
  // points. Steps of 4.9 just miss it each time, so every second position is kept, 9.8 apart,
  // which is 11 of the 21. For sizes 4 and 1 the lower limit of 1 applies, so steps of 0.5 also
  // record every second position.
  for (const Case& c : cases) {
    json::Object p{{"__brushSize", c.size}};
    // The third argument begins a stroke and is true for the first position only, so all the
    // points land in stroke 0. The fourth chooses subtract.
    for (int i = 0; i <= 20; ++i) smv::paint(p, {10.0 + c.step * i, 7.0}, i == 0, false);
    const auto pts = points_of(p, 0);
    EXPECT_EQ(pts.size(), c.recorded) << c.size << " " << c.step;
    // The recorded points are rounded to one decimal, so the check allows a gap 0.05 shorter than
    // the distance.
    for (std::size_t i = 1; i < pts.size(); ++i)
      EXPECT_GE(pts[i][0] - pts[i - 1][0], std::max(c.size / 8.0, 1.0) - 0.05) << c.size << " " << c.step;
    EXPECT_EQ(member_text(*p.at("refineStrokes").if_array()->front().if_object(), "size"),
              text_of(json::Value(c.size)));
  }
}

TEST(SelectMaskBrush, StrokesRecordRoundedPointsTheirSizeAndMode) {
  json::Object p{{"__brushSize", 12}};
  // Coordinates are rounded to tenths with halves going away from zero: 3.25 becomes 3.3, -3.25
  // becomes -3.3, and 10.04 becomes 10.0.
  smv::paint(p, {10.04, 3.25}, true, false);
  smv::paint(p, {20.0, -3.25}, false, false);
  smv::paint(p, {std::nan(""), 3.0}, false, false);            // ignored
  smv::paint(p, {1.0, INFINITY}, true, false);                 // ignored
  // The size is copied into a stroke when it begins, so this change must reach the second stroke
  // and leave the first at 12.
  p.insert_or_assign("__brushSize", 40);
  // This is the next valid point after the one with an infinite coordinate. Only two strokes are
  // expected in the end, so that earlier call must not have left an empty stroke behind although
  // it asked to begin one.
  smv::paint(p, {5.25, 5.0}, true, true);
  smv::paint(p, {6.0, 5.0}, false, false);  // near the last point: dropped, the stroke kept
  EXPECT_EQ(member_text(p, "refineStrokes"),
            R"([{"mode":"add","points":[[10.0,3.3],[20.0,-3.3]],"size":12.0},)"
            R"({"mode":"subtract","points":[[5.3,5.0]],"size":40.0}])");
  // A last stroke without a usable points array: the next point starts a stroke.
  json::Object q = obj(R"({"refineStrokes":[{"points":3}],"__brushSize":"x"})");
  // Begin is false here, yet a stroke is added because the last one has nowhere to put the point.
  // The broken entry stays as it is, and the unusable size "x" falls back to 30.
  smv::paint(q, {1.0, 2.0}, false, false);
  EXPECT_EQ(member_text(q, "refineStrokes"),
            R"([{"points":3},{"mode":"add","points":[[1.0,2.0]],"size":30.0}])");
  // Not an array: no strokes so far.
  json::Object r = obj(R"({"refineStrokes":{"points":[]}})");
  // The object under `refineStrokes` is replaced by a new array holding just this stroke.
  smv::paint(r, {1.0, 2.0}, false, true);
  EXPECT_EQ(member_text(r, "refineStrokes"), R"([{"mode":"subtract","points":[[1.0,2.0]],"size":30.0}])");
}

TEST(SelectMaskBrush, TheCapsStopRecordingAndKeepWhatIsThere) {
  // 4,096 strokes: no fifth thousand stroke, but the last one still grows.
  json::Array many;
  for (int i = 0; i < 4096; ++i)
    many.emplace_back(json::Object{{"points", json::Array{json::Value(json::Array{1, 1})}}, {"size", 30}, {"mode", "add"}});
  json::Object p{{"refineStrokes", many}};
  // Asks for stroke 4,097, which must not be added.
  smv::paint(p, {50.0, 50.0}, true, false);
  EXPECT_EQ(p.at("refineStrokes").if_array()->size(), 4096u);
  // Without begin the point goes to the last stroke. That stroke's only point is (1, 1), far
  // enough away for the distance rule to let the new one through.
  smv::paint(p, {50.0, 50.0}, false, false);
  EXPECT_EQ(p.at("refineStrokes").if_array()->back().find("points")->if_array()->size(), 2u);
  // 100,000 points in all: nothing more, also not a new stroke.
  json::Array points;
  // One point short of the cap, so that the next call shows the last point being accepted and the
  // calls after it show the refusal.
  for (int i = 0; i < 99999; ++i) points.emplace_back(json::Value(json::Array{i, 0}));
  json::Object q{{"refineStrokes", json::Array{json::Object{{"points", points}, {"size", 1}}}}};
  smv::paint(q, {-50.0, 9.0}, false, false);  // the 100,000th
  EXPECT_EQ(q.at("refineStrokes").if_array()->front().find("points")->if_array()->size(), 100000u);
  // Comparing with a full copy shows that a refused call leaves the whole map alone, including the
  // number of strokes.
  const json::Object full = q;
  // The position is 40 pixels from the last recorded point, so it is the cap and not the distance
  // rule that turns it away.
  smv::paint(q, {-90.0, 9.0}, false, false);
  smv::paint(q, {-90.0, 9.0}, true, false);
  EXPECT_EQ(q, full);
}

// ---- The controls, frame by frame ------------------------------------------------------------

// The controls drawn on `params` in every pass, under a text field (for the focus case).
struct ControlsHost {
  json::Object params;
  std::string typed;
  std::optional<ui::Rect> field;
  bool with_field = false;
  ui::FullOutput out;
  Driver d{[this](ui::Ui& ui) {
    if (with_field) field = ui.text_edit("##typed", typed).rect;
    smv::controls(ui, params);
  }};
  // The driver's function holds `this`, so a host must not be copied or moved. Two passes are run
  // because the controls write their defaults into the map: the second one draws from the
  // completed map, and `out` keeps its result.
  explicit ControlsHost(json::Object p, bool text_field = false) : params(std::move(p)), with_field(text_field) {
    out = d.frame();
    out = d.frame();
  }
  // The events, then passes until the toolkit holds no more input back.
  void step(std::vector<ui::Event> events = {}) { out = d.settle(std::move(events)).back(); }
  // Reads the accessibility nodes of the last pass only, so a test has to step the host before it
  // asks about a change.
  std::vector<std::string> labels(ui::Role role) const {
    std::vector<std::string> found;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role) found.push_back(n.label);
    return found;
  }
};

TEST(SelectMaskControls, FAndShiftFCycleTheViewAndModifiedKeysDoNothing) {
  ControlsHost h(json::Object{});
  // The first frames wrote the defaults back.
  EXPECT_EQ(member_text(h.params, "__view"), R"("onionSkin")");
  EXPECT_EQ(member_text(h.params, "__hideView"), "false");
  EXPECT_EQ(member_text(h.params, "__brush"), "false");
  h.step({key_down(ui::Key::F), key_up(ui::Key::F)});
  EXPECT_EQ(member_text(h.params, "__view"), R"("marchingAnts")");
  h.d.modifiers = ui::Modifiers::shift_only();
  // The modifiers are given twice, on the driver for the state during the frame and on the event
  // for the key itself. Shift+F goes forward just as F does, from marchingAnts to overlay.
  h.step({key_down(ui::Key::F, ui::Modifiers::shift_only()), key_up(ui::Key::F, ui::Modifiers::shift_only())});
  EXPECT_EQ(member_text(h.params, "__view"), R"("overlay")");
  // Two presses in one frame are two steps.
  h.d.modifiers = {};
  // From overlay the first press leads to onBlack and the second to onWhite. Handling only one
  // press per frame would stop at onBlack.
  h.step({key_down(ui::Key::F), key_up(ui::Key::F), key_down(ui::Key::F), key_up(ui::Key::F)});
  EXPECT_EQ(member_text(h.params, "__view"), R"("onWhite")");
  // A repeat is no press.
  h.step({ui::event::KeyEv{ui::Key::F, true, true, {}}});
  EXPECT_EQ(member_text(h.params, "__view"), R"("onWhite")");
  h.step({key_up(ui::Key::F)});
  struct Case {
    ui::Modifiers mods;
    ui::Key key;
  };
  for (const Case& c : {Case{ui::Modifiers::ctrl_only(), ui::Key::F}, Case{ui::Modifiers::ctrl_only(), ui::Key::J},
                        Case{ui::Modifiers::alt_only(), ui::Key::R}, Case{{.super_ = true}, ui::Key::F}}) {
    // R and J would flip a boolean without a modifier and F would change the view, so an unchanged
    // map shows that the combination was left alone.
    const json::Object before = h.params;
    h.d.modifiers = c.mods;
    h.step({key_down(c.key, c.mods), key_up(c.key, c.mods)});
    h.d.modifiers = {};
    // One more step without modifiers, so that a key acted on late would also show up in the
    // comparison.
    h.step();
    EXPECT_EQ(h.params, before) << ui::key_name(c.key);
  }
}

TEST(SelectMaskControls, HoldingXHidesTheViewUntilItIsReleased) {
  ControlsHost h(json::Object{{"__view", "overlay"}});
  h.step({key_down(ui::Key::X)});
  EXPECT_EQ(member_text(h.params, "__hideView"), "true");
  // These steps carry no events at all. The flag has to stay true because X is still down, not
  // because a press has just arrived.
  for (int i = 0; i < 3; ++i) {
    h.step();
    EXPECT_EQ(member_text(h.params, "__hideView"), "true") << "held, frame " << i;
  }
  h.step({key_up(ui::Key::X)});
  h.step();
  EXPECT_EQ(member_text(h.params, "__hideView"), "false");
  EXPECT_EQ(member_text(h.params, "__view"), R"("overlay")") << "X is no view key";
  // Shift does not matter; Ctrl does.
  h.d.modifiers = ui::Modifiers::shift_only();
  h.step({key_down(ui::Key::X, ui::Modifiers::shift_only())});
  EXPECT_EQ(member_text(h.params, "__hideView"), "true");
  // X is still held and no key event is sent: changing the modifiers alone ends the hiding, so the
  // flag follows the state of the keys in each pass.
  h.d.modifiers = ui::Modifiers::ctrl_only();
  h.step();
  EXPECT_EQ(member_text(h.params, "__hideView"), "false");
  h.d.modifiers = {};
  h.step({key_up(ui::Key::X)});
}

TEST(SelectMaskControls, AFocusedTextFieldKeepsTheKeys) {
  ControlsHost h(json::Object{{"__view", "onBlack"}}, true);
  ASSERT_TRUE(h.field);
  const ui::Vec2 c = h.field->center();
  h.step(click_at(c));
  h.step();
  // X is pressed and not released before the checks. `__hideView` staying false therefore shows
  // that focus also blocks a held key, not only the presses that change the view.
  h.step({key_down(ui::Key::X), ui::driver::text("x"), key_down(ui::Key::F), ui::driver::text("f"), key_up(ui::Key::F)});
  h.step();
  EXPECT_EQ(member_text(h.params, "__view"), R"("onBlack")");
  EXPECT_EQ(member_text(h.params, "__hideView"), "false");
  // The field received both letters, which proves that it had the focus. Without this the
  // unchanged view could simply mean that the input never arrived.
  EXPECT_EQ(h.typed, "xf");
  h.step({key_up(ui::Key::X)});
}

TEST(SelectMaskControls, TheOpacitySliderShowsOnlyInItsModesAndOtherModesKeepTheirValues) {
  struct Case {
    const char* view;
    bool slider;
  };
  const Case cases[] = {{"onionSkin", true}, {"marchingAnts", false}, {"overlay", true}, {"onBlack", true},
                        {"onWhite", true},   {"blackWhite", false},   {"onLayers", false}};
  for (const Case& c : cases) {
    // The map holds values for two modes. 12.4 is not a whole number, so it shows whether a slider
    // has rewritten an entry: it becomes 12.0 under overlay and stays 12.4 under the other views.
    ControlsHost h(json::Object{{"__view", c.view}, {"__opacity", json::Object{{"onBlack", 30}, {"overlay", 12.4}}}});
    const std::vector<std::string> sliders = h.labels(ui::Role::Slider);
    EXPECT_EQ(sliders.size(), c.slider ? 1u : 0u) << c.view;
    const json::Object& o = *h.params.at("__opacity").if_object();
    // The current mode's entry is the slider's whole number; the others stay as they were.
    if (std::string_view(c.view) == "overlay") EXPECT_EQ(member_text(o, "overlay"), "12.0");
    else EXPECT_EQ(member_text(o, "overlay"), "12.4") << c.view;
    // onBlack is left out because its own slider is drawn in that view and may write the entry
    // back in another number format.
    if (std::string_view(c.view) != "onBlack") EXPECT_EQ(member_text(o, "onBlack"), "30") << c.view;
    if (std::string_view(c.view) == "onionSkin") EXPECT_EQ(member_text(o, "onionSkin"), "50.0");
    // A mode without a slider must not add an entry of its own, so the two given ones remain the
    // only ones.
    if (!c.slider) EXPECT_EQ(o.size(), 2u) << c.view;
  }
}

// The fields below the opacity row stay where they are when the view changes between a
// mode with an opacity and one without, so that a click aimed at one lands on it.
TEST(SelectMaskControls, TheFieldsKeepTheirPlacesWhenTheViewChanges) {
  ControlsHost h(json::Object{{"__view", "overlay"}});
  const auto place = [&](std::string_view label) {
    for (const ui::AccessNode& n : h.out.accessibility)
      if (n.label == label) return std::optional<ui::Rect>(n.rect);
    return std::optional<ui::Rect>();
  };
  // Measured in overlay, which has the opacity slider, as the reference for all the views below.
  const std::optional<ui::Rect> edge = place("Show Edge"), brush = place("Refine Edge Brush (R)");
  // `place` gives an empty result for a label it does not find. Two empty results would compare
  // equal, so both rectangles must exist before they are compared.
  ASSERT_TRUE(edge && brush);
  // The order crosses the boundary in both directions: K leaves overlay for a mode without a
  // slider, A returns to one with it, and the last K leaves again. M and Y are steps between modes
  // without one.
  for (ui::Key k : {ui::Key::K, ui::Key::M, ui::Key::Y, ui::Key::A, ui::Key::K}) {
    h.step({key_down(k), key_up(k)});
    h.step();
    EXPECT_EQ(place("Show Edge"), edge) << ui::key_name(k) << " " << member_text(h.params, "__view");
    EXPECT_EQ(place("Refine Edge Brush (R)"), brush) << ui::key_name(k);
  }
}

TEST(SelectMaskControls, TheBrushRowsShowWhileItIsOnAndClearStrokesWhileThereAreStrokes) {
  // The size is beyond the limit and the brush is off, so the test can tell when the brush rows
  // first write their values: the mode is still missing until R turns the brush on.
  ControlsHost h(obj(R"({"__brush":false,"__brushSize":4000,"refineStrokes":[{"points":[[1,2]]}]})"));
  auto has_button = [&](std::string_view label) {
    for (const std::string& l : h.labels(ui::Role::Button))
      if (l == label) return true;
    return false;
  };
  EXPECT_TRUE(has_button("Clear Brush Strokes")) << "shown with the brush off";
  EXPECT_EQ(member_text(h.params, "__brushMode"), "missing");
  h.step({key_down(ui::Key::R), key_up(ui::Key::R)});
  h.step();
  EXPECT_EQ(member_text(h.params, "__brush"), "true");
  EXPECT_EQ(member_text(h.params, "__brushMode"), R"("add")");
  EXPECT_EQ(member_text(h.params, "__brushSize"), "1000.0") << "clamped";
  // The view is onionSkin by default, which brings the opacity slider. The brush size is the
  // second.
  EXPECT_EQ(h.labels(ui::Role::Slider).size(), 2u) << "opacity and size";
  // Clicking the button removes the strokes.
  ui::Rect button{};
  for (const ui::AccessNode& n : h.out.accessibility)
    if (n.role == ui::Role::Button && n.label == "Clear Brush Strokes") button = n.rect;
  h.step(click_at(button.center()));
  h.step();
  // The key is removed from the map, not set to an empty array.
  EXPECT_EQ(member_text(h.params, "refineStrokes"), "missing");
  EXPECT_FALSE(has_button("Clear Brush Strokes"));
  // "subtract" exactly restores; anything else is written as add.
  ControlsHost s(obj(R"({"__brush":true,"__brushMode":"subtract"})"));
  EXPECT_EQ(member_text(s.params, "__brushMode"), R"("subtract")");
  ControlsHost o(obj(R"({"__brush":true,"__brushMode":"Subtract"})"));
  EXPECT_EQ(member_text(o.params, "__brushMode"), R"("add")");
}

// ---- The brush on the canvas ---------------------------------------------------------------

struct BrushHost {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  ui::PaintRecorder recorder;
  // The pointer's position in the document, handed to canvas_brush in every pass. It is set apart
  // from the screen position of the events, and empty stands for a pointer without a document
  // position.
  std::optional<std::array<double, 2>> point;
  bool active = false;
  // Screen points per document pixel: a size of 10 at scale 2 gives a ring of radius 10 / 2 * 2 =
  // 10.
  float scale = 2.0f;
  Driver d{[this](ui::Ui& ui) {
    recorder.clear();
    active = smv::canvas_brush(*app, ui, point, 100.0f, 80.0f, scale);
  }};
  // The context keeps the recorder's address and the driver's function holds `this`, so the host
  // has to stay where it was made.
  explicit BrushHost(json::Object fields) {
    d.ctx.set_paint_recorder(&recorder);
    (void)app->ui.open_dialog(DialogKind::Command, std::move(fields));
  }
  // Refers to the fields of the topmost dialog, the one opened in the constructor, so strokes
  // painted by canvas_brush are read from the same map.
  json::Object& params() { return app->ui.dialogs.back().fields; }
  // The centres and radii of the circles, and the lines' widths, in drawing order.
  std::vector<std::string> shapes() const {
    std::vector<std::string> out;
    // The recorder is cleared at the start of each pass, so only the shapes of the latest one are
    // here. Shapes that are neither rings nor lines are skipped.
    for (const ui::Shape& s : recorder.shapes) {
      const auto c = [](ui::Color32 k) {
        return std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b) + "," + std::to_string(k.a);
      };
      if (s.kind == ui::Shape::Kind::CircleStroke)
        out.push_back("ring " + std::to_string(s.radius) + " " + std::to_string(s.width) + " " + c(s.color));
      else if (s.kind == ui::Shape::Kind::Line)
        out.push_back(std::string(s.from.y == s.to.y ? "h " : "v ") + std::to_string(s.width) + " " + c(s.color));
    }
    return out;
  }
};

TEST(SelectMaskCanvasBrush, TheCursorShowsTheModeWithAltSwappingIt) {
  struct Case {
    const char* mode;
    bool alt;
    bool plus;
  };
  // Alt swaps add and subtract for as long as it is held, and an unknown mode counts as add. The
  // plus sign stands for add and the minus sign for subtract.
  const Case cases[] = {{"add", false, true}, {"subtract", false, false}, {"subtract", true, true},
                        {"add", true, false}, {"other", false, true}};
  for (const Case& c : cases) {
    BrushHost h(json::Object{{"__command", "select.refineEdge"}, {"__brush", true}, {"__brushMode", c.mode},
                             {"__brushSize", 10}});
    h.d.modifiers.alt = c.alt;
    const ui::FullOutput out = h.d.frame();
    EXPECT_TRUE(h.active);
    // The system cursor is hidden because the ring and the sign take its place.
    EXPECT_EQ(out.cursor, ui::CursorIcon::None);
    // Everything is drawn dark first and then light on top. The dark ring lies half a point
    // outside the light one, and the dark lines are 2.5 wide under light ones of 1, which leaves a
    // dark edge around the sign.
    std::vector<std::string> want{"ring 10.500000 1.000000 0,0,0,140", "ring 10.000000 1.000000 220,220,220,220",
                                  "h 2.500000 0,0,0,140"};
    if (c.plus) want.push_back("v 2.500000 0,0,0,140");
    want.push_back("h 1.000000 220,220,220,220");
    if (c.plus) want.push_back("v 1.000000 220,220,220,220");
    EXPECT_EQ(h.shapes(), want) << c.mode << " alt " << c.alt;
  }
  // The smallest ring has radius 1.5 points.
  BrushHost tiny(json::Object{{"__command", "select.refineEdge"}, {"__brush", true}, {"__brushSize", 1}});
  // Size 1 at scale 0.5 would give a radius of 0.25, so the lower limit decides. Index 1 is the
  // light ring, after the dark one at index 0.
  tiny.scale = 0.5f;
  (void)tiny.d.frame();
  EXPECT_EQ(tiny.shapes().at(1), "ring 1.500000 1.000000 220,220,220,220");
}

TEST(SelectMaskCanvasBrush, OnlyTheWorkspaceWithItsBrushOnPaints) {
  for (const char* fields : {R"({"__command":"select.refineEdge","__brush":false})",
                             R"({"__command":"select.refineEdge"})", R"({"__command":"filter.blur.boxBlur","__brush":true})"}) {
    BrushHost h(obj(fields));
    // A valid position and a press are supplied, so the dialog's fields are the only reason left
    // for not painting.
    h.point = std::array<double, 2>{5.0, 6.0};
    (void)h.d.frame({press({100.0f, 80.0f})});
    EXPECT_FALSE(h.active) << fields;
    EXPECT_TRUE(h.shapes().empty()) << fields;
    EXPECT_EQ(member_text(h.params(), "refineStrokes"), "missing") << fields;
  }
}

TEST(SelectMaskCanvasBrush, APressStartsAStrokeAndTheHeldButtonContinuesIt) {
  BrushHost h(json::Object{{"__command", "select.refineEdge"}, {"__brush", true}, {"__brushSize", 8}});
  h.point = std::array<double, 2>{5.0, 6.0};
  (void)h.d.frame({press({100.0f, 80.0f})});
  // 4 pixels further, which is more than the distance of 1 that a brush of size 8 needs, so the
  // held button adds a second point.
  h.point = std::array<double, 2>{9.0, 6.0};
  (void)h.d.frame();
  // The button is released while the pointer has no document position, and the first stroke must
  // end without another point.
  h.point.reset();
  (void)h.d.frame({release({100.0f, 80.0f})});
  // The map names no brush mode, so strokes add by default and Alt turns the next one into
  // subtract. The first stroke keeps the mode it was begun with.
  h.d.modifiers.alt = true;
  h.point = std::array<double, 2>{20.0, 21.0};
  (void)h.d.frame({press({100.0f, 80.0f})});
  EXPECT_EQ(member_text(h.params(), "refineStrokes"),
            R"([{"mode":"add","points":[[5.0,6.0],[9.0,6.0]],"size":8.0},)"
            R"({"mode":"subtract","points":[[20.0,21.0]],"size":8.0}])");
}

// ---- The marching ants of the Marching Ants view ----------------------------------------------

// The canvas outlines the document's selection, but in the workspace's Marching Ants view
// the refined selection of its preview, in the reduced copy's pixels.
TEST(SelectMaskAnts, TheMarchingAntsViewOutlinesThePreviewsSelection) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  // Fills the rectangle with full coverage in the selection's single channel, so that its outline
  // has exactly four straight edges.
  const auto rect_selection = [](Rect r) {
    Surface s = selection::empty_selection();
    s.fill_rect(r, std::array<float, 1>{1.0f});
    return s;
  };
  Document doc = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
  doc.selection = rect_selection(Rect{10, 10, 50, 40});
  // The preview's key has to carry this id, otherwise the preview is not taken for this document
  // and its selection is never outlined.
  const std::uint64_t id = doc.id.value;
  (void)app->session->add_document(doc);
  Document reduced = Document::create("d", 100, 50, ColorMode::Rgb, SampleType::U8);
  // Half of the document's rectangle would be 5, 5, 25, 20. This one differs on purpose from that
  // and from the full-size one, so a scaled copy of the document's own selection could not pass
  // for the preview's.
  reduced.selection = rect_selection(Rect{4, 6, 30, 20});
  filter_dialog::FilterPreview preview;
  preview.key.command = "select.refineEdge";
  preview.key.doc = id;
  preview.key.factor = 2;
  preview.doc = std::make_shared<const Document>(reduced);
  canvas::sources(*app).filter = preview;
  canvas::ViewXform x;
  x.screen = {{0.0f, 0.0f}, {400.0f, 300.0f}};
  x.center = {100.0f, 50.0f};
  x.scale = 1.0f;
  Driver d{[&](ui::Ui& ui) { canvas::selection_outline(*app, ui, x, 0, x.screen); }};
  // Draws one frame and collects the outline's segments in a set, so the order in which they were
  // traced does not matter. Without an outline the set is empty.
  auto segments = [&] {
    (void)d.frame();
    std::set<std::array<std::int32_t, 4>> out;
    if (app->canvas.outline) out.insert(app->canvas.outline->segments->begin(), app->canvas.outline->segments->end());
    return out;
  };
  const std::set<std::array<std::int32_t, 4>> own = segments();
  ASSERT_EQ(own.size(), 4u);
  EXPECT_TRUE(own.contains({10, 10, 50, 10})) << "the document's top edge";
  json::Object fields{{"__command", "select.refineEdge"}, {"__view", "marchingAnts"}};
  (void)app->ui.open_dialog(DialogKind::Command, fields);
  const std::set<std::array<std::int32_t, 4>> refined = segments();
  ASSERT_EQ(refined.size(), 4u);
  EXPECT_TRUE(refined.contains({4, 6, 30, 6})) << "the preview's top edge, in its pixels";
  // Another view, X held or another document's preview: the document's own ants.
  app->ui.dialogs.back().fields.insert_or_assign("__view", "overlay");
  EXPECT_EQ(segments(), own);
  app->ui.dialogs.back().fields.insert_or_assign("__view", "marchingAnts");
  app->ui.dialogs.back().fields.insert_or_assign("__hideView", true);
  EXPECT_EQ(segments(), own);
  app->ui.dialogs.back().fields.insert_or_assign("__hideView", false);
  // Back to the refined outline once the flag is cleared, which shows that the flag alone caused
  // the change before and that the preview was still in place.
  EXPECT_EQ(segments(), refined);
  // Only the document id in the preview's key changes, while the view and the command still fit.
  canvas::sources(*app).filter->key.doc = id + 1;
  EXPECT_EQ(segments(), own);
}

}  // namespace select_mask_view_test
}  // namespace brevanto::interface
