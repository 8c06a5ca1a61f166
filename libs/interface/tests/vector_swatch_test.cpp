// The paint swatches of the vector tools, the rendered shape and stroke samples, and the
// Path Selection drag: the picker's colour conversions against Python's colorsys over the
// sRGB transfer curve, the popup's answers, the options bar and Properties turning answers
// into commands, the samples' raster sizes, caches and premultiplication, and the moves a
// Path Selection drag sends, run through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/vector/path_select.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/presets/shapes/shapes_panel.hpp"
#include "interface/tools/vector/samples.hpp"
#include "interface/tools/vector/shape_properties.hpp"
#include "interface/tools/vector/swatch.hpp"
#include "interface/tools/vector/vector_ui.hpp"
#include "interface/core/ui_state.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace vector_swatch_test {

namespace fs = std::filesystem;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;
using vector_ui::Hsva;
using vector_ui::Rgba;
using vector_ui::SwatchAnswer;
using Kind = SwatchAnswer::Kind;

// Checks the vector tools from the colour maths up to the engine. A swatch popup yields a
// SwatchAnswer, swatch_change turns it into tool options and the JSON of a shape edit, and the Bar
// fixture clicks through whole frames to see that JSON reach the document. The sample tests keep
// one ui::Context across passes, because the rendered textures live in it. The path tests feed
// drags in directly and compare the preview with the committed path. This helper parses and
// rewrites expected JSON, so key order and number format match the writer's; its text must be
// valid.
std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

// ---- Colour conversions ---------------------------------------------------------------

// The picker's HSVA of each RGBA line and the RGBA of each HSVA line, computed by Python:
// the IEC 61966-2-1 curves written out, colorsys for the hue, saturation and value.
constexpr const char* kOracle = R"PY(
import colorsys, sys
def lin(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
def enc(c):
    m = abs(c)
    e = 12.92 * m if m <= 0.0031308 else 1.055 * m ** (1 / 2.4) - 0.055
    return -e if c < 0 else e
for line in open(sys.argv[1]):
    kind, a, b, c, d = line.split()
    a, b, c, d = float(a), float(b), float(c), float(d)
    if kind == 'rgba':
        h, s, v = colorsys.rgb_to_hsv(lin(a), lin(b), lin(c))
        print('%.17g %.17g %.17g %.17g' % (h, s, v, d))
    else:
        r, g, bb = colorsys.hsv_to_rgb(a % 1.0, b, c)
        print('%.17g %.17g %.17g %.17g' % (enc(r), enc(g), enc(bb), d))
)PY";

// Gives one row of four numbers per input line, or nullopt when python3 is not at the fixed path
// or the script fails. Reading stops at the first thing that is not a number, so the caller has to
// check the number of rows.
std::optional<std::vector<std::array<double, 4>>> oracle(const std::string& input) {
  if (!fs::exists("/usr/bin/python3")) return std::nullopt;
  // One directory serves the whole process; a later call writes over the same two files.
  static testing::TempDir dir("brevanto-swatch");
  const fs::path py = dir.path / "oracle.py", in = dir.path / "input.txt";
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before Python starts.
  std::ofstream(py) << kOracle;
  std::ofstream(in) << input;
  const auto r = testing::run_tool({"/usr/bin/python3", py.string(), in.string()});
  if (r.status != 0) return std::nullopt;
  std::vector<std::array<double, 4>> out;
  std::istringstream lines(r.out);
  for (std::array<double, 4> v{}; lines >> v[0] >> v[1] >> v[2] >> v[3];) out.push_back(v);
  return out;
}

TEST(PaintSwatch, PickerConversionsEqualPythonColorsys) {
  // The fixed seed makes a failing index repeatable with the same standard library.
  std::mt19937 rng(45111);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // 0.04 and 0.03 lie under the transfer curve's threshold of 0.04045 and 0.05 lies above it, so
  // one colour runs through both branches. The greys and black have no hue of their own.
  std::vector<Rgba> colours{{0.5f, 0.5f, 0.5f, 1.0f}, {1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0},
                            {0.04f, 0.05f, 0.03f, 1}, {1, 1, 0.999f, 1}, {0, 0, 0, 1}};
  // The value 0.002 is under 0.0031308, where the encoding curve is a straight line; 0.999 is a
  // hue just before the wrap to 0.
  std::vector<Hsva> states{{0.0f, 0.0f, 0.214f, 1}, {0.999f, 1, 1, 1}, {0.5f, 0.3f, 0.002f, 0.25f},
                           {1.0f / 6.0f, 1, 0.5f, 1}, {0.75f, 0.5f, 0.8f, 1}};
  for (int i = 0; i < 400; ++i) {
    colours.push_back({unit(rng), unit(rng), unit(rng), unit(rng)});
    states.push_back({unit(rng), unit(rng), unit(rng), unit(rng)});
  }
  std::ostringstream in;
  // Nine significant digits bring a float back exactly, so Python computes from the same inputs as
  // the picker.
  in.precision(9);
  for (const Rgba& c : colours) in << "rgba " << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3] << '\n';
  for (const Hsva& h : states) in << "hsva " << h[0] << ' ' << h[1] << ' ' << h[2] << ' ' << h[3] << '\n';
  const auto expected = oracle(in.str());
  if (!expected) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  ASSERT_EQ(expected->size(), colours.size() + states.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Hsva got = vector_ui::picker_color(colours[i]);
    const auto& want = (*expected)[i];
    // A hue next to 1 and one next to 0 are the same hue.
    const double dh = std::fabs(got[0] - want[0]);
    // Hue is a circle, so the shorter way round counts: 0.9999999 against 0 differs by almost 1
    // one way and by 1e-7 the other.
    EXPECT_LE(std::min(dh, 1.0 - dh), 1e-6) << i;
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << i << " component " << k;
  }
  for (std::size_t i = 0; i < states.size(); ++i) {
    const Rgba got = vector_ui::picker_rgba(states[i]);
    // The hsva lines were written after all the rgba lines, so their answers start at
    // colours.size().
    const auto& want = (*expected)[colours.size() + i];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << i << " component " << k;
  }
  // Grey: hue 0, saturation 0, value about 0.214; and back to 0.5.
  const Hsva grey = vector_ui::picker_color({0.5f, 0.5f, 0.5f, 1.0f});
  EXPECT_EQ(grey[0], 0.0f);
  EXPECT_EQ(grey[1], 0.0f);
  // The picker works on linear light: ((0.5 + 0.055) / 1.055) to the power 2.4 is about 0.214.
  EXPECT_NEAR(grey[2], 0.214, 1e-3);
  EXPECT_NEAR(vector_ui::picker_rgba(grey)[0], 0.5f, 1e-6);
  // Out of range and not finite: clamped, zeroed.
  const Hsva odd = vector_ui::picker_color({std::nanf(""), 2.0f, -1.0f, INFINITY});
  // NaN becomes 0, 2 is clamped to 1 and -1 to 0, which leaves pure green with hue 1/3. The
  // infinite alpha becomes 0 and not 1: a value that is not finite is zeroed before clamping could
  // apply.
  EXPECT_NEAR(odd[0], 1.0 / 3.0, 1e-7);
  EXPECT_EQ((std::array<float, 3>{odd[1], odd[2], odd[3]}), (std::array<float, 3>{1.0f, 1.0f, 0.0f}));
}

TEST(PaintSwatch, ButtonsPickerEditsAndTheKeptHue) {
  const Rgba current{0.2f, 0.4f, 0.6f, 1.0f};
  const Fill solid{Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f}}};
  Fill::Gradient g;
  g.style = effects::GradientStyle::Radial;
  g.stops = {{0.0f, Color{}}, {1.5f, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}};
  const Fill gradient{g};
  Fill::Pattern bubbles;
  bubbles.name = "Bubbles";
  const Fill pattern{bubbles};
  struct Case {
    // Which of the two buttons was clicked in this frame; both false means neither, and then
    // nothing may change.
    bool none, solid_pressed;
    std::optional<Fill> paint;
    SwatchAnswer want;
  };
  const Case cases[] = {
      {true, false, std::nullopt, {}},                    // "No Color" already selected
      {true, false, solid, {Kind::NoColor, {}}},          // removes the paint
      {true, false, pattern, {Kind::NoColor, {}}},
      {false, true, solid, {}},                           // "Solid" already selected
      {false, true, gradient, {Kind::Color, current}},    // the default colour
      {false, true, std::nullopt, {Kind::Color, current}},
      {false, false, gradient, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vector_ui::mode_answer(c.none, c.solid_pressed, c.paint, current), c.want)
        << c.none << c.solid_pressed << c.paint.has_value();
  // The current colour: a solid paint's own (with its alpha), the default otherwise.
  EXPECT_EQ(vector_ui::current_color(gradient, {1, 0, 0, 1}), (Rgba{1, 0, 0, 1}));
  const Rgba seen = vector_ui::current_color(solid, {1, 0, 0, 1});
  // The stored colour passes through a Fill, so the components are compared with a small
  // tolerance.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(seen[k], current[k], 1e-6);
  // A picker move too small to change a component by more than 1e-6 answers nothing.
  const Hsva h = vector_ui::picker_color(current);
  EXPECT_EQ(vector_ui::picker_answer(h, {h[0] + 1e-9f, h[1], h[2], h[3]}).kind, Kind::Nothing);
  // Halving the value is a real change, and the answer carries the new state converted back to
  // RGBA, equal to picker_rgba bit for bit.
  const SwatchAnswer moved = vector_ui::picker_answer(h, {h[0], h[1], h[2] * 0.5f, h[3]});
  EXPECT_EQ(moved.kind, Kind::Color);
  EXPECT_EQ(moved.color, vector_ui::picker_rgba({h[0], h[1], h[2] * 0.5f, h[3]}));
  // A hue chosen at zero saturation stays while the colour still matches what was stored.
  const Rgba grey{0.5f, 0.5f, 0.5f, 1.0f};
  // RGB cannot hold the hue of a grey, so the picker remembers the pair of stored colour and HSVA.
  // Without it a hue of 0.6 would jump back to 0 as soon as the saturation reached zero.
  const Hsva kept{0.6f, 0.0f, vector_ui::picker_color(grey)[2], 1.0f};
  EXPECT_EQ(vector_ui::picker_state(std::pair{grey, kept}, grey), kept);
  // The stored colour has changed from outside, blue 0.5 to 0.4, so the remembered 0.6 is dropped
  // and the hue is computed from the new colour.
  EXPECT_EQ(vector_ui::picker_state(std::pair{grey, kept}, Rgba{0.5f, 0.5f, 0.4f, 1.0f})[0],
            vector_ui::picker_color({0.5f, 0.5f, 0.4f, 1.0f})[0]);
  EXPECT_EQ(vector_ui::picker_state(std::nullopt, grey)[0], 0.0f);
}

// The face of each paint kind, recorded.
TEST(PaintSwatch, TheFaceOfEachPaint) {
  // The first stop is inside the ramp and the last lies past its end, so both the flat stretch
  // before a stop and the clamping at 1 are drawn.
  Fill::Gradient g;
  g.style = effects::GradientStyle::Radial;
  g.stops = {{0.25f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}}, {1.5f, Color{ColorMode::Rgb, {0, 0, 1, 0}, 1.0f}}};
  struct Case {
    std::optional<Fill> paint;
    std::size_t quads;  // ramp pieces
    bool slash;
  };
  const Case cases[] = {{Fill{g}, 2, false},  // from the left edge to 0.25, then to the right edge (1.5 clamped)
                        {Fill{Fill::Pattern{}}, 0, false},
                        {std::nullopt, 0, true},
                        {Fill{Fill::Solid{Color{}}}, 0, false}};
  for (const Case& c : cases) {
    ui::Context ctx;
    ui::PaintRecorder rec;
    // The recorder keeps the shapes of the frame, so the face is judged by what was drawn and not
    // by pixels.
    ctx.set_paint_recorder(&rec);
    ui::RawInput raw;
    raw.screen_size = {200.0f, 100.0f};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      vector_ui::paint_face(u, {{10.0f, 10.0f}, {40.0f, 32.0f}}, c.paint, {0, 1, 0, 1}, false, false);
    });
    std::size_t quads = 0, slashes = 0;
    float first_right = 0.0f, last_right = 0.0f;
    for (const ui::Shape& s : rec.shapes) {
      if (s.kind == ui::Shape::Kind::Quad) {
        if (quads == 0) first_right = s.rect.max.x;
        last_right = s.rect.max.x;
        ++quads;
        // The same colour at both of these corners means that it changes from left to right and
        // not from top to bottom.
        EXPECT_EQ(s.corners[0], s.corners[3]) << "columns are vertical";
      }
      // The stroke width of 1.5 tells the slash of an empty paint from other lines in the frame.
      if (s.kind == ui::Shape::Kind::Line && s.width == 1.5f) ++slashes;
    }
    EXPECT_EQ(quads, c.quads);
    EXPECT_EQ(slashes, c.slash ? 1u : 0u);
    if (c.quads == 2) {
      // The face runs from 10 to 40 and the ramp is inset by 1 on both sides: 11 to 39, so 28
      // wide. The stop at 0.25 falls on 11 + 7 = 18.
      EXPECT_FLOAT_EQ(first_right, 11.0f + 0.25f * 28.0f);
      EXPECT_FLOAT_EQ(last_right, 39.0f) << "a stop past 1 sits at the right edge";
    }
  }
}

// ---- The options bar and Properties -----------------------------------------------------

struct Bar {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  // Command id and compact parameters, in the order the app ran them.
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;
  // What frame() draws. The constructor sets the options bar; a test may put another panel here
  // before its first frame.
  std::function<void(ui::Ui&)> body;

  // The document is pushed straight into the session, so no command is recorded before the test
  // begins. The hook and body capture this, so a Bar must stay where it was built.
  Bar() {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    // The hook sees a command before it runs; returning nullopt lets it go on to the engine. So
    // sent is a record, not a block, and the document really changes. Commands given to
    // Session::execute directly do not pass here.
    app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    app->ui.tool = Tool::Rectangle;
    body = [this](ui::Ui& u) { (void)vector_ui::options_bar(*app, u, 20.0f, 8.0f, app->ui.tool); };
  }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1400.0f, 700.0f};
    raw.events = std::move(events);
    // The clock moves on by 0.1 s per frame, so input events of successive frames carry different
    // times.
    raw.time = (time += 0.1);
    nodes = ctx.run(std::move(raw), [&](ui::Ui& u) { body(u); }).accessibility;
  }
  // The lowest node of that label: a swatch's popup opens below the row, whose Stroke
  // Options button may carry the same label ("Solid", "No Color").
  std::optional<ui::Vec2> centre(std::string_view label) {
    std::optional<ui::Vec2> at;
    for (const ui::AccessNode& n : nodes)
      if (n.label == label && (!at || n.rect.center().y > at->y)) at = n.rect.center();
    return at;
  }
  // Two frames settle the layout before the label is looked up. Press and release go in separate
  // frames at the same point. On return nodes belong to the release frame, so call frame() before
  // looking for what the click opened.
  void click(std::string_view label) {
    frame();
    frame();
    const auto at = centre(label);
    ASSERT_TRUE(at) << label;
    frame({PointerMoved{*at}, PointerButtonEv{*at, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{*at, ui::PointerButton::Primary, false, {}}});
  }
  // Null when no layer is active or the active one is not a shape. Ask again after a command, as
  // the pointer is into the document of that moment.
  const ShapeLayer* shape() const {
    const DocState* st = app->session->active_state();
    const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
    return l ? l->content.get_if<LayerContent::Shape>() : nullptr;
  }
};

TEST(PaintSwatch, AnswersBecomeTheOptionsBarsChanges) {
  Bar b;
  BrevantoApp& app = *b.app;
  ToolOptions& o = app.ui.tool_options;
  // No shape layer: the tool options alone change, and no "shape.edit" is sent.
  o.stroke_width = 0.0f;
  // The answer is for the stroke (true) at width 0. A colour on a stroke of no width would not
  // show, so the width becomes 3, in the change and in the tool options alike.
  auto change = vector_ui::swatch_change(app, {Kind::Color, {0.25f, 0.5f, 0.75f, 1.0f}}, true, 0.0f, std::nullopt);
  ASSERT_TRUE(change);
  EXPECT_EQ(json::write_compact(json::Value(*change)), R"({"stroke":{"color":[0.25,0.5,0.75,1.0],"width":3.0}})");
  EXPECT_EQ(o.stroke_width, 3.0f);
  // The stroke colour is stored as the background colour; the fill further down goes to the
  // foreground.
  EXPECT_EQ(app.session->tool.background, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  // Removing the stroke is a null in the change and a width of 0 in the options, which have no
  // separate switch for it here.
  change = vector_ui::swatch_change(app, {Kind::NoColor, {}}, true, 3.0f, std::nullopt);
  EXPECT_EQ(json::write_compact(json::Value(*change)), R"({"stroke":null})");
  EXPECT_EQ(o.stroke_width, 0.0f) << "the next shapes have no stroke";
  change = vector_ui::swatch_change(app, {Kind::NoColor, {}}, false, 3.0f, std::nullopt);
  EXPECT_EQ(json::write_compact(json::Value(*change)), R"({"fill":null})");
  EXPECT_FALSE(o.shape_fill);
  // The ids need not exist: swatch_change puts them into the coalesce key and leaves the sending
  // of the edit to its caller.
  const vector_ui::SelectedShape target{DocId{{2}}, LayerId{{14}}, std::nullopt, std::nullopt};
  // With a target the change also gets a coalesce key ending in "fill" or "stroke", so a run of
  // picker moves on one paint can merge without mixing the two paints.
  change = vector_ui::swatch_change(app, {Kind::Color, {1.0f, 0.0f, 0.0f, 0.5f}}, false, 5.0f, target);
  EXPECT_EQ(json::write_compact(json::Value(*change)),
            compact(R"({"fill":[1.0,0.0,0.0,0.5],"coalesce":"shape-options-DocId(2)-14-fill"})"));
  EXPECT_TRUE(o.shape_fill);
  EXPECT_EQ(app.session->tool.foreground, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.5f}));
  // A stroke that already has a width keeps it: 5 goes in and 5 comes out, not the 3 used for a
  // width of 0.
  change = vector_ui::swatch_change(app, {Kind::Color, {0, 0, 0, 1}}, true, 5.0f, target);
  EXPECT_EQ(json::write_compact(json::Value(*change)),
            compact(R"({"stroke":{"color":[0.0,0.0,0.0,1.0],"width":5.0},"coalesce":"shape-options-DocId(2)-14-stroke"})"));
  EXPECT_TRUE(b.sent.size() >= 1u && b.sent.back().first == "tools.setColors");
  for (const auto& [id, params] : b.sent) EXPECT_NE(id, "shape.edit") << params;
}

TEST(PaintSwatch, TheOptionsBarsFillSwatchEditsTheShapeLayer) {
  Bar b;
  Session& s = *b.app->session;
  // Run on the session itself, so sent is still empty when the swatch is clicked.
  ASSERT_TRUE(s.execute("shape.create", *json::parse(R"({"rect":[10,10,80,60],"fill":[0,0,1,1]})")));
  const std::string layer = std::to_string(s.active_state()->active_layer->value);
  // The key is built by the function the bar uses, because the document's id is not known
  // beforehand.
  const std::string key = vector_ui::coalesce_key(s.active_state()->doc->id, *s.active_state()->active_layer, "fill");
  b.click("Fill color");
  b.frame();
  EXPECT_TRUE(b.centre("Pick screen color").has_value()) << "the popup offers the screen picker";
  ASSERT_TRUE(b.shape() && b.shape()->fill);
  const std::size_t steps = s.docs[0].history.entries().size();
  b.click("No Color");
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "shape.edit");
  // No coalesce key here: removing the paint is a single act and takes a History step of its own.
  EXPECT_EQ(b.sent[0].second, R"({"fill":null,"layer":)" + layer + "}");
  EXPECT_FALSE(b.shape()->fill);
  EXPECT_FALSE(b.app->ui.tool_options.shape_fill) << "later shapes are not filled either";
  EXPECT_EQ(s.docs[0].history.entries().size(), steps + 1);
  // "Solid" on a layer without a fill: the foreground colour, through "tools.setColors".
  s.tool.foreground = {0.0f, 1.0f, 0.0f, 1.0f};
  b.frame();
  // Works whether the popup stayed open after "No Color" or closed: the swatch is clicked again
  // when no "Solid" is in sight.
  if (!b.centre("Solid")) b.click("Fill color");
  b.click("Solid");
  // One edit from "No Color", then two commands from "Solid": the colours first, the edit after
  // them.
  ASSERT_EQ(b.sent.size(), 3u);
  EXPECT_EQ(b.sent[1].first, "tools.setColors");
  EXPECT_EQ(b.sent[2].second, compact(R"({"fill":[0.0,1.0,0.0,1.0],"coalesce":")" + key + R"(","layer":)" + layer + "}"));
  ASSERT_TRUE(b.shape()->fill);
  EXPECT_EQ(std::get<Fill::Solid>(b.shape()->fill->value).color.c[1], 1.0f);
  EXPECT_TRUE(b.app->ui.tool_options.shape_fill);
}

// Properties: the Stroke swatch on a layer without a stroke sends a width of 3, one step.
TEST(PaintSwatch, PropertiesSwatchesEditTheLayer) {
  Bar b;
  Session& s = *b.app->session;
  ASSERT_TRUE(s.execute("shape.create", *json::parse(R"({"rect":[10,10,80,60],"fill":[0,0,1,1]})")));
  const LayerId id = *s.active_state()->active_layer;
  // From here on frame() draws the Properties panel instead of the options bar; the clicks work as
  // before.
  b.body = [&](ui::Ui& u) { vector_ui::shape_properties(*b.app, u, id); };
  s.tool.foreground = {1.0f, 0.0f, 0.0f, 1.0f};
  b.click("Set shape stroke type");
  b.click("Solid");
  // One command, unlike the options bar, which also sends "tools.setColors": Properties edits the
  // layer and leaves the tool colours alone.
  ASSERT_EQ(b.sent.size(), 1u);
  const json::Value p = *json::parse(b.sent[0].second);
  EXPECT_EQ(json::write_compact(*p.find("stroke")), R"({"color":[1.0,0.0,0.0,1.0],"width":3.0})");
  // The prefix differs from the options bar's "shape-options-", so edits made in the two places do
  // not share a key.
  EXPECT_TRUE(json::write_compact(*p.find("coalesce")).starts_with("\"shape-Some(DocId(")) << b.sent[0].second;
  ASSERT_TRUE(b.shape()->stroke);
  EXPECT_EQ(b.shape()->stroke->width, 3.0f);
  b.click("Set shape fill type");
  b.click("No Color");
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_FALSE(b.shape()->fill);
}

// The Custom Shape Tool's options end with the shape picker of the preset panels; without
// it the bar says the picker is not built.
TEST(PaintSwatch, TheCustomShapeToolsOptionsHoldTheShapePicker) {
  Bar b;
  b.app->ui.tool = Tool::CustomShape;
  b.frame();
  b.frame();
  // The seam is still empty at this point, so the bar shows its message in the picker's place.
  bool said = false;
  for (const ui::AccessNode& n : b.nodes) said = said || n.label == "The custom shape picker is not available in this build";
  EXPECT_TRUE(said);
  // Filled between two frames; the next frame already draws the picker, so the bar looks the seam
  // up when it draws.
  b.app->seams.custom_shape_picker = preset_panels::shape_picker;
  b.frame();
  EXPECT_TRUE(b.centre("Shape").has_value()) << "the picker's box";
  b.click("Shape");
  b.frame();
  EXPECT_TRUE(b.centre("Heart").has_value()) << "the popup lists the built-in shapes";
  b.click("Heart");
  EXPECT_TRUE(b.sent.empty()) << "choosing runs no command";
}

// ---- Samples -------------------------------------------------------------------------------

TEST(ShapeSamples, PremultiplyingRoundsOnEveryPair) {
  // All 65,536 pairs are tried. c * a / 255 cannot end in exactly one half, because 255 is odd, so
  // the expected value does not depend on how ties round.
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned a = 0; a < 256; ++a)
      ASSERT_EQ(shape_stroke_ui::premultiply(std::uint8_t(c), std::uint8_t(a)), std::lround(c * a / 255.0)) << c << " " << a;
  // Alpha 0.5 becomes 128. Red 255 * 128 / 255 is 128, green 128 * 128 / 255 is 64.25 and so 64,
  // and blue 2.0 is clamped to 1 first and gives 128. The NaN component becomes 0.
  const auto bytes = shape_stroke_ui::texture_bytes({{1.0f, 0.5f, 2.0f, 0.5f}, {std::nanf(""), 0, 0, 1}});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{128, 64, 128, 128, 0, 0, 0, 255}));
}

vector::ShapeLayer rect_shape(float x0, float y0, float x1, float y1) {
  vector::ShapeLayer s;
  // Both handles sit on the anchor, which makes the sides straight, so the bounds are the four
  // given numbers.
  const auto k = [](double x, double y) { return vector::Knot{{x, y}, {x, y}, {x, y}, false}; };
  s.path.subpaths.push_back(vector::Subpath{true, {k(x0, y0), k(x1, y0), k(x1, y1), k(x0, y1)}});
  s.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}}};
  return s;
}

TEST(ShapeSamples, TheDragPreviewRendersOnceWithinItsLimit) {
  // The longer side is held to 2048 pixels: 2048 / 4096 is a scale of 0.5, and the height follows
  // as 1024 * 0.5 = 512.
  const auto plan = shape_stroke_ui::preview_plan({{0, 0}, {4096, 1024}});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->scale, 0.5);
  EXPECT_EQ(plan->width, 2048u);
  EXPECT_EQ(plan->height, 512u);
  // Bounds with a NaN, or with the right edge left of the left one (10 against 5 below), have no
  // plan, so no texture of a senseless size is asked for.
  EXPECT_FALSE(shape_stroke_ui::preview_plan({{0, 0}, {NAN, 10}}));
  EXPECT_FALSE(shape_stroke_ui::preview_plan({{10, 0}, {5, 10}}));
  // A shape under the limit keeps scale 1; it is not enlarged to fill 2048.
  EXPECT_EQ(shape_stroke_ui::preview_plan({{0, 0}, {300, 200}})->scale, 1.0);

  ui::Context ctx;
  std::vector<shape_stroke_ui::Painted> seen;
  // One frame with the shape painted inside the given clip. The result says whether a texture was
  // rendered, taken from the cache or not needed.
  const auto pass = [&](ui::Vec2 screen, ui::Rect clip, const vector::ShapeLayer& shape) {
    ui::RawInput raw;
    raw.screen_size = screen;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Painter p = u.paint();
      p.push_clip(clip);
      seen.push_back(shape_stroke_ui::paint_shape_preview(ctx, p, shape));
      p.pop_clip();
    });
  };
  using P = shape_stroke_ui::Painted;
  // The whole 4096 x 1024 clip covered: a 2048 x 512 texture.
  pass({4096, 1024}, {{0, 0}, {4096, 1024}}, rect_shape(-10, -10, 5000, 2000));
  ASSERT_EQ(seen.back(), P::Rendered);
  // The preview is found under a fixed name, which is why a new render replaces the old texture
  // instead of adding one.
  auto tex = ctx.textures().find("shape-drag");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width, 2048u);
  EXPECT_EQ(tex->height, 512u);
  // Only the shape's bounds are rendered: a 100 x 50 rectangle at scale 1.
  pass({400, 300}, {{0, 0}, {400, 300}}, rect_shape(20, 30, 120, 80));
  ASSERT_EQ(seen.back(), P::Rendered);
  tex = ctx.textures().find("shape-drag");
  // The bounds hold the edge pixels the rectangle touches.
  EXPECT_TRUE(tex->width >= 100u && tex->width <= 102u) << tex->width;
  EXPECT_TRUE(tex->height >= 50u && tex->height <= 52u) << tex->height;
  // Taken with the drag's texture in it, as the mark for the two counts below.
  const std::size_t textures = ctx.textures().count();
  // Unchanged: no new render; moved by one point: rendered again; outside: nothing.
  pass({400, 300}, {{0, 0}, {400, 300}}, rect_shape(20, 30, 120, 80));
  EXPECT_EQ(seen.back(), P::Cached);
  pass({400, 300}, {{0, 0}, {400, 300}}, rect_shape(21, 30, 121, 80));
  EXPECT_EQ(seen.back(), P::Rendered);
  EXPECT_EQ(ctx.textures().count(), textures) << "one texture for the drag";
  // The rectangle starts at 500, outside the 400 x 300 clip, so nothing of it can show.
  pass({400, 300}, {{0, 0}, {400, 300}}, rect_shape(500, 500, 600, 600));
  EXPECT_EQ(seen.back(), P::Nothing);
  EXPECT_EQ(ctx.textures().count(), textures - 1) << "the old image is freed";
}

TEST(ShapeSamples, StrokeSamplesFollowTheirKey) {
  ui::Context ctx;
  using P = shape_stroke_ui::Painted;
  // Measured after one frame with a sample too small to render, so the count below is of sample
  // textures alone.
  std::size_t own = 0;  // the context's own textures (the font atlas)
  // paint_sample can be called only inside a frame, so its result is carried out through a
  // variable.
  const auto pass = [&](ui::Rect r, std::uint64_t id, const StrokeOptions& o, bool closed, ui::Color32 c) {
    P out = P::Nothing;
    ui::RawInput raw;
    raw.screen_size = {400, 300};
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Painter p = u.paint();
      out = shape_stroke_ui::editor::paint_sample(ctx, p, r, id, o, closed, c);
    });
    return out;
  };
  // Inside alignment is set on purpose: it matters for the closed sample and must not matter for
  // the line.
  StrokeOptions inside;
  inside.align = StrokeAlign::Inside;
  const ui::Rect big{{10, 10}, {210, 68}};
  const ui::Color32 white{255, 255, 255, 255}, red{255, 0, 0, 255};
  (void)pass({{0, 0}, {1, 1}}, 0, inside, true, white);
  own = ctx.textures().count();
  EXPECT_EQ(pass(big, 1, inside, true, white), P::Rendered);
  EXPECT_EQ(pass(big, 1, inside, true, white), P::Cached);
  // Same id and options in another colour: a cached white sample would be wrong here, so it is
  // rendered again in place of the old one.
  EXPECT_EQ(pass(big, 1, inside, true, red), P::Rendered) << "the colour is part of the key";
  EXPECT_EQ(pass({{0, 0}, {40, 1.5f}}, 2, inside, false, white), P::Nothing) << "under 2 points high";
  // White, then red, under id 1 left one texture, and id 2 was refused before it made one.
  EXPECT_EQ(ctx.textures().count(), own + 1) << "one texture per sample id";
  // A line sample is centred whatever the options say: the inside and centred options give
  // the same image (one render, then the same key).
  EXPECT_EQ(pass({{0, 0}, {36, 24}}, 3, inside, false, white), P::Rendered);
  EXPECT_EQ(pass({{0, 0}, {36, 24}}, 3, StrokeOptions{}, false, white), P::Cached);
  // On a rectangle sample the alignment is part of the key: inside and centred differ.
  EXPECT_EQ(pass(big, 1, StrokeOptions{}, true, red), P::Rendered);
  StrokeOptions invalid;
  // Dashes whose lengths add up to nothing would never advance along the path.
  invalid.dashes = {0.0f, 0.0f};
  EXPECT_EQ(pass(big, 5, invalid, true, white), P::Nothing) << "a draft the engine refuses is not rendered";
}

// ---- Path Selection -------------------------------------------------------------------------

TEST(PathSelect, DragMovesByWholePixels) {
  struct Case {
    std::array<double, 2> from, to;
    std::optional<std::array<double, 2>> move;
  };
  // Offsets round to whole pixels, halves away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5
  // gives -1. A result of (0, 0) is no move, as is one with a NaN. The last case shows the limit
  // of 1e7 on both axes.
  const Case cases[] = {
      {{0, 0}, {0.3, 0.1}, std::nullopt},
      {{0, 0}, {2.5, -2.5}, std::array<double, 2>{3, -3}},
      {{1, 1}, {0.5, 1}, std::array<double, 2>{-1, 0}},
      {{0, 0}, {NAN, 4}, std::nullopt},
      {{0, 0}, {5e7, -5e7}, std::array<double, 2>{1e7, -1e7}},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas::path_select::drag_move(c.from, c.to), c.move) << c.to[0];
}

TEST(PathSelect, TheDragMovesTheTargetThroughTheEngine) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  // Each entry is the command id, a space and the compact parameters, so one string comparison
  // covers both.
  std::vector<std::string> sent;
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
    sent.push_back(std::string(id) + " " + json::write_compact(p));
    return std::nullopt;
  };
  // The Work Path, with a pixel layer active.
  ASSERT_TRUE(s.execute("path.set", *json::parse(
      R"({"name":"work","path":{"subpaths":[{"closed":true,"knots":[{"anchor":[10,10],"in":[10,10],"out":[10,10]},{"anchor":[50,10],"in":[50,10],"out":[50,10]},{"anchor":[50,40],"in":[50,40],"out":[50,40]}]}]}})")));
  EXPECT_TRUE(std::holds_alternative<canvas::path_select::WorkTarget>(*canvas::path_select::target_path(*app)));
  // (0.3, 0.1) rounds to no move, so a click with a slight tremor leaves no History step.
  canvas::path_select::path_selection_finish(*app, {0, 0}, {0.3, 0.1});
  EXPECT_TRUE(sent.empty()) << "too short a drag sends nothing";
  // While the drag is held the overlay's path follows it by whole pixels.
  canvas::Drag held;
  // The drag is set up by hand as the canvas would hold it: start at (5, 5), pointer now at (7.5,
  // 2.5). The offset (2.5, -2.5) rounds to (3, -3), which takes the anchor (10, 10) to (13, 7).
  held.kind = canvas::DragKind::ToolDrag;
  held.tool = Tool::PathSelection;
  held.start = {5, 5};
  held.points = {{5, 5, 1}, {7.5, 2.5, 1}};
  app->canvas.tools.drag = held;
  const auto shown = canvas::path_select::shown_path(*app);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->subpaths[0].knots[0].anchor, (Point{13, 7}));
  // With the drag gone the path is back at (10, 10): the shown path was a moved copy and the
  // document had not changed.
  app->canvas.tools.drag.reset();
  EXPECT_EQ(canvas::path_select::shown_path(*app)->subpaths[0].knots[0].anchor, (Point{10, 10}));
  // The same drag, now finished, gives the same (13, 7), so the path does not jump at the release.
  canvas::path_select::path_selection_finish(*app, {5, 5}, {7.5, 2.5});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("path.set ")) << sent[0];
  ASSERT_TRUE(s.active_state()->doc->work_path);
  EXPECT_EQ(s.active_state()->doc->work_path->subpaths[0].knots[0].anchor, (Point{13, 7}));
  // A shape layer active (the vector-mask flag set does not matter): "shape.edit" with "move".
  ASSERT_TRUE(s.execute("shape.create", *json::parse(R"({"rect":[10,10,80,60]})")));
  // The new shape layer is active, and it comes before the flag in the choice of target.
  app->ui.vector_mask_targeted = true;
  EXPECT_TRUE(std::holds_alternative<canvas::path_select::ShapeTarget>(*canvas::path_select::target_path(*app)));
  // The anchor is copied out by value, because the edit below changes the document the pointer
  // leads into.
  const Point before = [&] {
    const auto* sh = s.active_state()->doc->layer(*s.active_state()->active_layer)->content.get_if<LayerContent::Shape>();
    return sh->path.subpaths[0].knots[0].anchor;
  }();
  // -2.5 rounds to -3 and 4.4 to 4. The offset is sent with the layer's id, and the engine moves
  // the path.
  canvas::path_select::path_selection_finish(*app, {0, 0}, {-2.5, 4.4});
  ASSERT_EQ(sent.size(), 2u);
  const std::string layer = std::to_string(s.active_state()->active_layer->value);
  EXPECT_EQ(sent[1], "shape.edit {\"layer\":" + layer + ",\"move\":[-3.0,4.0]}");
  const auto* moved = s.active_state()->doc->layer(*s.active_state()->active_layer)->content.get_if<LayerContent::Shape>();
  EXPECT_EQ(moved->path.subpaths[0].knots[0].anchor, (Point{before.x - 3, before.y + 4}));
  // A refused move is the status error and leaves the document as it was.
  ASSERT_TRUE(s.execute("layer.lockLayers", *json::parse(R"({"all":true})")));
  // Kept from after the lock, which changes the document itself, so the comparison covers the
  // refused move alone.
  const auto doc_before = s.active_state()->doc;
  canvas::path_select::path_selection_finish(*app, {0, 0}, {5, 0});
  EXPECT_TRUE(app->ui.status_is_error) << app->ui.status;
  EXPECT_EQ(s.active_state()->doc, doc_before);
}

// With the Path Selection Tool and a Work Path of three anchors, three white markers with
// an accent outline sit on the path in the canvas; other tools draw none of them.
// A pixel layer's vector mask is the target when the interface's flag says so or when the
// document's edit target is the vector mask; otherwise the Work Path is.
TEST(PathSelect, TheVectorMaskIsTargetedByTheFlagOrTheEditTarget) {
  struct Case {
    bool flag, edit_target, mask;
  };
  // All four combinations: either sign is enough for the mask, and with neither the Work Path is
  // chosen though the layer has a mask.
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.edit_target));
    std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
    Session& s = *app->session;
    Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    vector::VectorMask mask;
    mask.path.subpaths.push_back(vector::Subpath{
        true, {vector::Knot{{8, 8}, {8, 8}, {8, 8}, false}, vector::Knot{{88, 8}, {88, 8}, {88, 8}, false},
               vector::Knot{{48, 56}, {48, 56}, {48, 56}, false}},
        vector::PathOp::Subtract});
    l.vector_mask = Shared<vector::VectorMask>(mask);
    // The id is read before the layer is moved into the document; afterwards l must not be relied
    // on.
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    // The document was put in by hand, so its active layer is set by hand too; the mask is looked
    // for on that layer.
    s.docs[0].active_layer = id;
    // Every case has a Work Path as well, so choosing the mask means it was preferred and not
    // merely the one path there.
    ASSERT_TRUE(s.execute("path.set", *json::parse(
        R"({"name":"work","path":{"subpaths":[{"closed":false,"knots":[{"anchor":[1,1],"in":[1,1],"out":[1,1]},{"anchor":[5,1],"in":[5,1],"out":[5,1]}]}]}})")));
    app->ui.vector_mask_targeted = c.flag;
    if (c.edit_target) s.active_state()->channel_view.target = ChannelView::Target::VectorMask;
    const auto target = canvas::path_select::target_path(*app);
    ASSERT_TRUE(target);
    // Both kinds are checked, so a third kind of target could not pass as "not the mask".
    EXPECT_EQ(std::holds_alternative<canvas::path_select::VectorMaskTarget>(*target), c.mask);
    EXPECT_EQ(std::holds_alternative<canvas::path_select::WorkTarget>(*target), !c.mask);
  }
}

TEST(PathSelect, TheOverlayMarksEveryAnchorOfTheTarget) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  document_area::sync_views(*app);
  // Set to fixed values after sync_views has made the views, so the three anchors fall inside the
  // drawn area whatever zoom a new view would get.
  for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
  ASSERT_TRUE(s.execute("path.set", *json::parse(
      R"({"name":"work","path":{"subpaths":[{"closed":false,"knots":[{"anchor":[10,10],"in":[10,10],"out":[10,10]},{"anchor":[50,10],"in":[50,10],"out":[50,10]},{"anchor":[50,40],"in":[50,40],"out":[50,40]}]}]}})")));
  // Draws the document area with the given tool in a context of its own, so nothing carries over
  // from the tool before, and counts the markers.
  const auto markers = [&](Tool tool) {
    app->ui.tool = tool;
    ui::Context ctx;
    ui::PaintRecorder rec;
    ctx.set_paint_recorder(&rec);
    for (int i = 0; i < 2; ++i) {
      // Cleared before both frames, so the count comes from the second one, when the layout has
      // settled, and no marker is counted twice.
      rec.clear();
      ui::RawInput raw;
      raw.screen_size = {400.0f, 300.0f};
      raw.time = 1.0 + i;
      (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, {{0, 0}, {400, 300}}); });
    }
    std::size_t n = 0;
    // A marker is recognised by its white fill of exactly 6 x 6 points; the outline is a shape of
    // another kind and is not counted.
    for (const ui::Shape& sh : rec.shapes)
      if (sh.kind == ui::Shape::Kind::RectFill && sh.color == ui::Color32::opaque(255, 255, 255) &&
          sh.rect.width() == 6.0f && sh.rect.height() == 6.0f)
        ++n;
    return n;
  };
  // One marker per anchor of the open path, three in all. The Move Tool on the same document shows
  // that they belong to the tool and not to the path.
  EXPECT_EQ(markers(Tool::PathSelection), 3u);
  EXPECT_EQ(markers(Tool::Move), 0u);
}

}  // namespace vector_swatch_test
}  // namespace brevanto::interface
