// "document.sampleColor": the pixel under a point or the alpha-weighted average of a square
// clipped to the canvas, through the layers chosen; its parameter refusals; the averaging in
// the document's model and depth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/select/sample_cmds.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace sample_cmds_test {

// A 16 x 8 RGB document: a grey background, pixel (x, y) of the top layer "paint" holding
// (x / 15, y / 7, 0.25) opaque on the left half and nothing on the right half.
Document sample_doc() {
  // The grey 0.4 is level 102 of 255, so 8-bit storage holds it exactly and the tests can expect
  // 0.4 wherever the background shows.
  Document d = Document::with_background("d", 16, 8, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {0.4f, 0.4f, 0.4f, 0.0f}, 1.0f});
  Layer top = Layer::raster("paint", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface* s = top.content.get_if<LayerContent::Raster>();
  // x stops at 8 of 16 columns, so columns 8 to 15 of the layer are never written. They stay
  // transparent and let the background through, which the tests use to tell the two layers apart.
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 8; ++x) {
      // The layer stores 8 bits, so reading back gives the nearest level: at (3, 2) red 3/15 is
      // level 51, green 2/7 is 72.86 and becomes 73, and blue 0.25 is 63.75 and becomes 64.
      const std::vector<float> px{float(x) / 15.0f, float(y) / 7.0f, 0.25f, 1.0f};
      s->write_pixel(x, y, std::span<const float>(px.data(), px.size()));
    }
  (void)d.insert_above(std::nullopt, std::move(top));
  // Inserting with no anchor leaves "paint" last in the stack, and the tests rely on this when
  // they take layers.back() as the paint and layers.front() as the background.
  return d;
}

// Runs the command and returns the answer's numbers in order. A refused command is reported here
// without stopping the test and gives an empty list, which expect_near then rejects by its length.
std::vector<double> run(Session& s, const char* params) {
  const CommandResult r = s.execute("document.sampleColor", json::parse(params).value());
  EXPECT_TRUE(r.has_value()) << params << ": " << (r ? "" : r.error().message());
  std::vector<double> out;
  if (r && r->is_array())
    for (const json::Value& v : *r->if_array()) out.push_back(v.if_number()->as_f64());
  return out;
}

// The tolerance is half an 8-bit level, so a component that is one whole level off (1/255) fails.
// The length is asserted first because the loop indexes four components; that assertion leaves
// this helper only, and the calling test goes on.
void expect_near(const std::vector<double>& got, std::vector<double> want, const char* what) {
  ASSERT_EQ(got.size(), 4u) << what;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 0.5 / 255.0) << what << " component " << i;
}

TEST(SampleColor, APointOrASquareClippedToTheCanvas) {
  Session s;
  (void)s.add_document(sample_doc());
  const double third = std::round(0.25 * 255.0) / 255.0;
  // Fractional coordinates select the pixel that contains them: 3.7 and 2.2 fall in pixel (3, 2),
  // whose stored levels are 51, 73 and 64.
  expect_near(run(s, R"({"x":3.7,"y":2.2})"), {std::round(3.0 / 15.0 * 255.0) / 255.0, std::round(2.0 / 7.0 * 255.0) / 255.0, third, 1.0},
              "pixel (3, 2)");
  expect_near(run(s, R"({"x":12,"y":5,"size":"point"})"), {0.4, 0.4, 0.4, 1.0}, "the background shows on the right");
  // Points off the canvas answer four zeros instead of an error. -0.5 must not be truncated to
  // column 0, 16 is already outside because the right edge is exclusive, and 1e300 fits no integer
  // type, so the bounds have to hold for values that cannot be converted to a pixel index.
  for (const char* off : {R"({"x":-0.5,"y":0})", R"({"x":16,"y":0})", R"({"x":0,"y":8.01})", R"({"x":1e300,"y":1})"})
    expect_near(run(s, off), {0, 0, 0, 0}, off);
  // A 5 x 5 square at the corner averages the 3 x 3 pixels on the canvas (all opaque).
  double r = 0.0, g = 0.0;
  // The square is centred on pixel (0, 0) and spans -2 to 2 both ways; clipping leaves 0 to 2,
  // which is nine pixels.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // Each pixel is rounded to its stored level before it is summed, because the average is
      // taken over stored values. The reds are levels 0, 17 and 34, the greens 0, 36 and 73.
      r += std::round(double(x) / 15.0 * 255.0) / 255.0;
      g += std::round(double(y) / 7.0 * 255.0) / 255.0;
    }
  // Rounds a mean to the nearest 8-bit level, as the answer has the document's depth: the green
  // mean of 36.33 becomes level 36, the red mean is 17 exactly.
  const auto q = [](double v) { return std::trunc(v * 255.0 + 0.5) / 255.0; };
  // The divisor is 9, the pixels on the canvas, and not 25; counting the clipped pixels would
  // darken the colour and lower the alpha below 1.
  expect_near(run(s, R"({"x":0.5,"y":0.5,"size":5})"), {q(r / 9.0), q(g / 9.0), third, 1.0}, "5 x 5 at the corner");
}

TEST(SampleColor, TheLayerChoices) {
  Session s;
  Document d = sample_doc();
  // The top layer hidden, multiplied at half opacity: "current" still sees its own colour.
  d.layers.back().visible = false;
  d.layers.back().blend = BlendMode::Multiply;
  // At (0, 0) the layer's red is 0. Multiplied at half opacity over the 0.4 grey it would come out
  // as 0.2, so an answer of 0 shows that the blend mode and opacity were left out.
  d.layers.back().opacity = 0.5f;
  // Both ids are read before the document is moved into the session, and they still name the same
  // layers in the edited copy made further down.
  const LayerId paint = d.layers.back().id;
  const LayerId background = d.layers.front().id;
  (void)s.add_document(std::move(d));
  s.active_state()->active_layer = paint;
  const double third = std::round(0.25 * 255.0) / 255.0;
  expect_near(run(s, R"({"x":0,"y":0,"sampleLayer":"current"})"), {0, 0, third, 1}, "the layer alone, at full strength");
  expect_near(run(s, R"({"x":0,"y":0})"), {0.4, 0.4, 0.4, 1}, "all: the hidden layer shows nothing");
  expect_near(run(s, R"({"x":0,"y":0,"sampleLayer":null})"), {0.4, 0.4, 0.4, 1}, "null is all");
  // The background current: "currentAndBelow" hides what lies above it.
  Document shown = *s.active_state()->doc;
  shown.layers.back().visible = true;
  shown.layers.back().blend = BlendMode::Normal;
  shown.layers.back().opacity = 1.0f;
  // The session holds its document as shared and const, so the test edits a copy and swaps the
  // pointer instead of changing the layers in place.
  s.active_state()->doc = std::make_shared<const Document>(std::move(shown));
  // With the top layer visible again the composite shows its pixel. This is the contrast for the
  // next check, which samples the same point and must get the grey underneath.
  expect_near(run(s, R"({"x":0,"y":0})"), {0, 0, third, 1}, "all");
  s.active_state()->active_layer = background;
  expect_near(run(s, R"({"x":0,"y":0,"sampleLayer":"currentAndBelow"})"), {0.4, 0.4, 0.4, 1}, "below the top layer");
  s.active_state()->active_layer = std::nullopt;
  // Without an active layer "current" has nothing to read and answers four zeros, as a point off
  // the canvas does; it is not an error.
  expect_near(run(s, R"({"x":0,"y":0,"sampleLayer":"current"})"), {0, 0, 0, 0}, "no active layer");
}

TEST(SampleColor, RefusesBadParameters) {
  Session s;
  // With no document the command is disabled before its parameters are looked at, so even an empty
  // object gets this reason and not a complaint about `x`.
  EXPECT_EQ(s.disabled_reason_with("document.sampleColor", json::Object{}), "no document open");
  (void)s.add_document(sample_doc());
  struct Case {
    const char* params;
    const char* message;
  };
  // Each row breaks one parameter and leaves the others valid. A size must be an integer, so 3.0
  // is refused although 3 is allowed, and the message repeats the value as it was written. Layer
  // choices are case-sensitive.
  const Case cases[] = {
      {R"({"y":0})", "`x` must be a finite number (document pixels)"},
      {R"({"x":0,"y":"1"})", "`y` must be a finite number (document pixels)"},
      {R"({"x":0,"y":0,"size":4})", "`size` = 4 must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]"},
      {R"({"x":0,"y":0,"size":3.0})", "`size` = 3.0 must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]"},
      {R"({"x":0,"y":0,"size":"pt"})", "`size` = \"pt\" must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]"},
      {R"({"x":0,"y":0,"sampleLayer":"Current"})",
       "unknown sampleLayer `Current` (current|currentAndBelow|all|allNoAdjustments|currentAndBelowNoAdjustments)"},
      {R"({"x":0,"y":0,"sampleLayer":5})", "`sampleLayer` = 5 must be a string"},
  };
  for (const Case& c : cases) {
    const CommandResult r = s.execute("document.sampleColor", json::parse(c.params).value());
    ASSERT_FALSE(r.has_value()) << c.params;
    // The expected text is searched for within the message, so the wording around it is left open.
    EXPECT_NE(r.error().message().find(c.message), std::string::npos) << r.error().message();
  }
  // The count is taken after the refusals and compared after one successful sample.
  const std::size_t steps = s.active_state()->history.entries().size();
  (void)run(s, R"({"x":1,"y":1,"size":3})");
  EXPECT_EQ(s.active_state()->history.entries().size(), steps) << "sampling records nothing";
}

// A null "size" or "sampleLayer" is read as left out: the point of the composite.
TEST(SampleColor, NullSizeAndLayersAreTheDefaults) {
  Session s;
  (void)s.add_document(sample_doc());
  // The two answers are compared exactly. If both commands failed the lists would be equal and
  // empty, but run reports each failure itself, so that cannot pass unnoticed.
  EXPECT_EQ(run(s, R"({"x":1,"y":1,"size":null,"sampleLayer":null})"), run(s, R"({"x":1,"y":1})"));
}

// One opaque red pixel among eight transparent ones: the colour is the red pixel's (the
// average is weighted by alpha), the alpha the mean over all nine, rounded to 8 bits.
TEST(SampleColor, TheAverageIsWeightedByAlphaAndRoundedToTheDepth) {
  // The transparent pixels are green on purpose: a plain mean would give red 1/9 and green 8/9,
  // while weighting by alpha removes the green entirely.
  std::vector<std::array<float, 4>> px(9, {0.0f, 1.0f, 0.0f, 0.0f});
  px[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const std::array<float, 4> a = sample_cmds::average(px, px.size(), ColorMode::Rgb, SampleType::U8);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  EXPECT_FLOAT_EQ(a[1], 0.0f);
  EXPECT_FLOAT_EQ(a[2], 0.0f);
  // The mean alpha is 255/9 = 28.33 levels, rounded to 28, so 28/255 is expected and not 1/9. The
  // float document below keeps 1/9 unrounded.
  EXPECT_FLOAT_EQ(a[3], float(std::round(255.0 / 9.0) / 255.0));
  EXPECT_FLOAT_EQ(sample_cmds::average(px, px.size(), ColorMode::Rgb, SampleType::F32)[3], float(1.0 / 9.0));
  // A grey document averages grey values: the mean of the pixels' greys.
  const std::vector<std::array<float, 4>> two{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
  const std::array<float, 4> g = sample_cmds::average(two, 2, ColorMode::Grayscale, SampleType::U8);
  // White and black average to 127.5 levels, halfway between two levels; the upper one is
  // expected, with a tolerance of one level.
  EXPECT_NEAR(g[0], 128.0 / 255.0, 1.0 / 255.0);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[3], 1.0f);
  // When no pixel has any alpha the weights sum to zero, so there is no colour to divide out. The
  // result is all zeros, not the white the pixels hold.
  EXPECT_EQ(sample_cmds::average(std::vector<std::array<float, 4>>(3, {1.0f, 1.0f, 1.0f, 0.0f}), 3, ColorMode::Rgb, SampleType::U8),
            (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
}

// ---- Colour sampler points ------------------------------------------------------------------

TEST(ColorSamplers, AddMoveDeleteClearAndList) {
  Session s;
  Document d = Document::with_background("d", 16, 8, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  Layer top = Layer::raster("paint", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  // Black at (1, 0) and red at (2, 0) on a white background give three colours whose RGB and CMYK
  // answers are easy to tell apart.
  top.content.get<LayerContent::Raster>().write_pixel(1, 0, std::array{0.0f, 0.0f, 0.0f, 1.0f});
  top.content.get<LayerContent::Raster>().write_pixel(2, 0, std::array{1.0f, 0.0f, 0.0f, 1.0f});
  (void)d.insert_above(std::nullopt, std::move(top));
  (void)s.add_document(std::move(d));
  // Builds one point's JSON exactly as the compact writer prints it, since the answers are
  // compared as text: keys in alphabetical order, positions with a ".0", and a `number` that is
  // the index plus one.
  const auto point = [](int i, int x, int y, const char* rgb, const char* cmyk) {
    return R"({"cmyk":)" + std::string(cmyk) + R"(,"index":)" + std::to_string(i) + R"(,"number":)" +
           std::to_string(i + 1) + R"(,"position":[)" + std::to_string(x) + ".0," + std::to_string(y) + R"(.0],"rgb":)" + rgb + "}";
  };
  const std::string white = point(0, 10, 0, "[255,255,255]", "[0,0,0,0]");
  struct Step {
    const char* id;
    const char* params;
    std::string want;  // the answer, or the error's text
  };
  const std::string bad = "invalid parameters for `view.colorSamplers.";
  // The steps share one session and run in order, each building on the points left before it.
  // Refused steps leave the three points alone; deleting index 0 moves the later ones down, so the
  // list shows the old point 1 as index 0. Delete checks the types of `x` and `y` when they are
  // given, yet accepts -3, which lies off the canvas.
  const Step steps[] = {
      {"add", R"({"x":10.9,"y":0})", R"({"count":1,"index":0,"point":)" + white + "}"},
      {"add", R"({"x":1,"y":0.5})", R"({"count":2,"index":1,"point":)" + point(1, 1, 0, "[0,0,0]", "[0,0,0,100]") + "}"},
      {"add", R"({"x":2,"y":0})", R"({"count":3,"index":2,"point":)" + point(2, 2, 0, "[255,0,0]", "[0,100,100,0]") + "}"},
      {"add", R"({"x":16,"y":0})", "the sample point is outside the canvas"},
      {"add", R"({"x":-0.5,"y":0})", "the sample point is outside the canvas"},
      {"add", R"({"x":"1","y":0})", bad + "add`: `x` must be a finite number (document pixels)"},
      {"add", R"({"x":1})", bad + "add`: `y` must be a finite number (document pixels)"},
      {"move", R"({"index":-1,"x":1,"y":1})", bad + "move`: pass `index` (0-based)"},
      {"move", R"({"index":1.0,"x":1,"y":1})", bad + "move`: pass `index` (0-based)"},
      {"move", R"({"index":"0","x":1,"y":1})", bad + "move`: pass `index` (0-based)"},
      {"move", R"({"index":3,"x":1,"y":1})", bad + "move`: no sample point 3 (the document has 3)"},
      {"move", R"({"index":2,"x":99,"y":1})", "the sample point is outside the canvas"},
      {"move", R"({"index":2,"x":10,"y":0})", R"({"index":2,"point":)" + point(2, 10, 0, "[255,255,255]", "[0,0,0,0]") + "}"},
      {"delete", R"({"index":0,"x":true})", bad + "delete`: `x` must be a finite number (document pixels)"},
      {"delete", R"({"index":0,"y":"x"})", bad + "delete`: `y` must be a finite number (document pixels)"},
      {"delete", R"({"index":0,"x":5,"y":-3})", R"({"deleted":1,"remaining":2})"},
      {"list", "{}", R"({"max":10,"samplers":[)" + point(0, 1, 0, "[0,0,0]", "[0,0,0,100]") + "," +
                         point(1, 10, 0, "[255,255,255]", "[0,0,0,0]") + "]}"},
      {"delete", R"({"index":2})", bad + "delete`: no sample point 2 (the document has 2)"},
      {"clear", "{}", R"({"deleted":2,"remaining":0})"},
      {"clear", "{}", R"({"deleted":0,"remaining":0})"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(st.id) + " " + st.params);
    DocState& ds = *s.active_state();
    const std::uint64_t revision = ds.revision;
    // A copy, so that the list can be compared after the command has run on the live state.
    const auto before = ds.samplers;
    const CommandResult r = s.execute(std::string("view.colorSamplers.") + st.id, json::parse(st.params).value());
    EXPECT_EQ(r ? json::write_compact(*r) : r.error().message(), st.want);
    // A successful command other than list raises the revision by one, even the second clear,
    // which finds nothing to delete.
    const bool changes = r && std::string_view(st.id) != "list";
    EXPECT_EQ(ds.revision, revision + (changes ? 1 : 0));
    EXPECT_FALSE(ds.modified()) << "points never make a document modified";
    if (!r) EXPECT_EQ(ds.samplers, before);
    EXPECT_EQ(ds.history.entries().size(), 1u) << "no undo step";
  }
  // The limit, checked after the canvas bounds.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.execute("view.colorSamplers.add", json::parse(R"({"x":3,"y":3})").value()));
  // The ten points before this share one position, so duplicates are accepted and count towards
  // the limit.
  EXPECT_EQ(s.execute("view.colorSamplers.add", json::parse(R"({"x":3,"y":3})").value()).error().message(),
            "Color Sampler limit reached: at most 10 points per document");
  // The list is still full here, yet the answer is the bounds error, which shows that the bounds
  // are checked first.
  EXPECT_EQ(s.execute("view.colorSamplers.add", json::parse(R"({"x":16,"y":3})").value()).error().message(),
            "the sample point is outside the canvas");
  // Cropping the canvas drops the points now outside it; undo does not bring them back.
  ASSERT_TRUE(s.execute("view.colorSamplers.clear", json::parse("{}").value()));
  ASSERT_TRUE(s.execute("view.colorSamplers.add", json::parse(R"({"x":2,"y":2})").value()));
  ASSERT_TRUE(s.execute("view.colorSamplers.add", json::parse(R"({"x":12,"y":2})").value()));
  // Anchoring at the top left keeps the origin in place, so (2, 2) keeps its coordinates while
  // (12, 2) falls beyond the new width of 8.
  ASSERT_TRUE(s.execute("image.canvasSize", json::parse(R"({"width":8,"height":8,"anchor":"topLeft"})").value()));
  EXPECT_EQ(s.active_state()->samplers, (std::vector<std::pair<double, double>>{{2, 2}}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->samplers.size(), 1u);
  Session none;
  // Executing a disabled command wraps the bare reason "no document open" in a sentence naming the
  // command, and even list, which changes nothing, needs a document.
  EXPECT_EQ(none.execute("view.colorSamplers.list", json::parse("{}").value()).error().message(),
            "command `view.colorSamplers.list` is not available right now: no document open");
}

}  // namespace sample_cmds_test
}  // namespace brevanto
