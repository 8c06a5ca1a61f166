// "paint.pencil", "paint.mixerBrush" and "paint.colorReplacement": the Pencil's brush and
// Block brush, its labels and auto erase; the Mixer Brush's percentages, its session
// reservoir (load and clean after stroke, unchanged after a failure) and sampling all
// layers; Color Replacement's layer-pixels-only rule, word parameters and tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/live_stroke.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/special_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {

namespace special_cmds_test {

using edit_checks::parsed;
using layer_builders::kRgba8;

json::Value P(std::string_view text) { return parsed(text); }

// A 100 x 100 RGB document: a pixel layer "Under" filled red, then "L" (active), blue over
// its top half.
Session& with_layers(Session& s) {
  // The layout matters to the tests below: "L" is opaque blue above y = 50 and fully transparent
  // under it, so a point's y decides whether a stroke starts on paint or on nothing, and what lies
  // beneath "L" is red over the whole canvas.
  Document d = Document::create("D", 100, 100, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("Under", kRgba8));
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{0, 0, 100, 100}, from_rgba(kRgba8, {1, 0, 0, 1}));
  d.layers.push_back(Layer::raster("L", kRgba8));
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{0, 0, 100, 50}, from_rgba(kRgba8, {0, 0, 1, 1}));
  // The id is read before `d` is moved into the session, since the moved-from document can't be
  // relied on afterwards.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  // EXPECT rather than ASSERT, because an ASSERT returns without a value and so can't be used in a
  // function that returns one.
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// Reads the last layer of the active document, which is "L" after `with_layers`. It goes through
// the session's current state, so call it again after a command instead of keeping the reference;
// the tests copy out colours or bytes when they need to compare before and after.
const Surface& pixels(const Session& s) {
  return s.active_state()->doc->layers.back().content.get<LayerContent::Raster>();
}

// Covers the Block size rule, 16 divided by the zoom and held within 1 to 5000, then which zooms
// are refused, then which of the given brush settings survive Block mode.
TEST(PencilBrush, BlockModeIsASquareOfSixteenScreenPixels) {
  Session s;
  with_layers(s);
  struct Case {
    const char* params;
    float size;
  };
  // Worked sizes: 16 / 2 = 8; 16 / 0.001 = 16000, capped at 5000; 16 / 100 = 0.16, raised to 1; 16
  // / 0.64 = 25; 16 / 32 = 0.5, raised to 1. With no zoom given the size is 16, as for a zoom of
  // 1.
  const Case cases[] = {{R"({"block":true,"zoom":2})", 8.0f},     {R"({"block":true,"zoom":0.001})", 5000.0f},
                        {R"({"block":true,"zoom":100})", 1.0f},   {R"({"block":true})", 16.0f},
                        {R"({"block":true,"zoom":0.64})", 25.0f}, {R"({"block":true,"zoom":32})", 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto b = brush_cmds::pencil_brush(s, P(c.params));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, c.size);
    EXPECT_TRUE(b->square && b->aliased);
    EXPECT_FALSE(b->pressure_size);
    EXPECT_EQ(b->spacing, 0.25f);
  }
  // Zero, a negative number and a numeric string share one message: the string is neither
  // converted to a number nor reported as a type error.
  for (const char* bad : {R"({"block":true,"zoom":0})", R"({"block":true,"zoom":"2"})", R"({"block":true,"zoom":-1})"}) {
    auto b = brush_cmds::pencil_brush(s, P(bad));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "invalid parameters for `paint.pencil`: `zoom` must be a positive number");
  }
  // Outside Block mode a bad zoom is ignored.
  EXPECT_TRUE(brush_cmds::pencil_brush(s, P(R"({"zoom":"2"})")));
  // Block mode replaces size, opacity, flow and hardness even when they are given, while colour,
  // erase and seed pass through. Values far from the forced ones are used so that a setting
  // leaking through would show.
  auto kept = brush_cmds::pencil_brush(
      s, P(R"({"block":true,"size":50,"opacity":0.2,"flow":0.3,"hardness":0.1,"color":"#00ff00","erase":true,"seed":7})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size, 16.0f);
  EXPECT_EQ(kept->opacity, 1.0f);
  EXPECT_EQ(kept->flow, 1.0f);
  EXPECT_EQ(kept->hardness, 1.0f);
  EXPECT_EQ(kept->color, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_TRUE(kept->erase);
  EXPECT_EQ(kept->seed, 7u);
}

// The session's brush is made soft and thin first, so a result of 1 can only come from the
// Pencil's own override and not from the stored brush. Values given in the parameters beat that
// override and are taken as fractions.
TEST(PencilBrush, IsHardAndAliasedUnlessHardnessOrFlowAreGiven) {
  Session s;
  with_layers(s);
  brush_state(s).brush.hardness = 0.2f;
  brush_state(s).brush.flow = 0.4f;
  auto plain = brush_cmds::pencil_brush(s, P(R"({})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->hardness, 1.0f);
  EXPECT_EQ(plain->flow, 1.0f);
  EXPECT_TRUE(plain->aliased);
  auto given = brush_cmds::pencil_brush(s, P(R"({"hardness":0.3,"flow":0.5})"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->hardness, 0.3f);
  EXPECT_EQ(given->flow, 0.5f);
}

TEST(Pencil, PaintsHardPixelsLabelledPencilOrEraserAndAutoErases) {
  Session s;
  with_layers(s);
  // The foreground equals the blue of the layer's top half, which is what the auto erase strokes
  // further down depend on; the background is a green found nowhere in the layer.
  s.tool.foreground = {0, 0, 1, 1};
  s.tool.background = {0, 1, 0, 1};
  // The stroke lies in the transparent half. Size 7 reaches about 3.5 pixels round the line,
  // roughly x 16 to 64 and y 66 to 74, so the window scanned next includes the whole rim, where
  // soft edges would show up.
  edit_checks::edited(s, "paint.pencil", P(R"({"points":[[20,70],[60,70]],"size":7,"color":"#ff0000"})"), "Pencil");
  // Aliased: every pixel is either untouched or fully painted.
  for (std::int32_t y = 60; y < 80; ++y)
    for (std::int32_t x = 10; x < 70; ++x) {
      const auto p = pixels(s).rgba(x, y);
      EXPECT_TRUE(p[3] == 0.0f || p == (std::array<float, 4>{1, 0, 0, 1})) << x << "," << y;
    }
  EXPECT_EQ(pixels(s).rgba(40, 70), (std::array<float, 4>{1, 0, 0, 1}));
  // The same command with `erase` carries another label. The dab sits on a pixel the first stroke
  // was just shown to have painted, so an alpha of 0 proves the erasing.
  edit_checks::edited(s, "paint.pencil", P(R"({"points":[[40,70]],"size":5,"erase":true})"), "Eraser");
  EXPECT_EQ(pixels(s).rgba(40, 70)[3], 0.0f);
  // Starting on the foreground colour (the blue top half), auto erase paints the background.
  edit_checks::edited(s, "paint.pencil", P(R"({"points":[[30,20]],"size":5,"autoErase":true})"), "Pencil");
  EXPECT_EQ(pixels(s).rgba(30, 20), (std::array<float, 4>{0, 1, 0, 1}));
  // The counterpart: (30, 60) is transparent and beyond the first stroke's reach, so it doesn't
  // match the foreground and auto erase paints the foreground blue instead.
  edit_checks::edited(s, "paint.pencil", P(R"({"points":[[30,60]],"size":5,"autoErase":true})"), "Pencil");
  EXPECT_EQ(pixels(s).rgba(30, 60), (std::array<float, 4>{0, 0, 1, 1}));
}

// The Pencil painted live and committed gives the command's own pixels, with the Block
// brush and with auto erase decided on the first point.
TEST(Pencil, ALiveStrokeCommitsWhatTheCommandWouldPaint) {
  // The first case starts on blue, the foreground, so it paints the yellow background. The second
  // starts on transparency and paints blue, with a Block brush of 16 / 2 = 8 pixels.
  for (const char* text : {R"({"points":[[30,20]],"autoErase":true,"size":6})",
                           R"({"points":[[30,70]],"block":true,"zoom":2,"autoErase":true})"}) {
    SCOPED_TRACE(text);
    const json::Value first = P(text);
    // These points cross y = 50 in both directions, so a stroke that decided auto erase again
    // along the way would change colour and no longer match.
    const std::vector<paint::StrokePoint> more = {{45, 40}, {60, 75}, {80, 30}};
    Session s;
    with_layers(s);
    s.tool.foreground = {0, 0, 1, 1};
    s.tool.background = {1, 1, 0, 1};
    auto live = brush_cmds::LiveStroke::begin_with(s, "paint.pencil", first);
    ASSERT_TRUE(live) << live.error().message();
    // Points go in one at a time, while the command further down receives them all in a single
    // array; both ways must give the same pixels.
    for (const paint::StrokePoint& p : more) ASSERT_TRUE(live->push(std::span<const paint::StrokePoint>(&p, 1)));
    json::Value params = first;
    json::Array points = *first.find("points")->if_array();
    for (const paint::StrokePoint& p : more) points.push_back(json::Array{json::Value(p.x), json::Value(p.y)});
    params.if_object()->insert_or_assign("points", json::Value(points));
    // The seed has to be read before `into_commit`, which consumes the live stroke. It goes into
    // the parameters so that the command describes the same stroke as the live one.
    params.if_object()->insert_or_assign("seed", json::Value(live->seed()));
    auto commit = std::move(*live).into_commit();
    ASSERT_TRUE(commit) << commit.error().message();
    // The commit must be in the session before the command runs. `fromLive` in the reply tells
    // that the command took these pixels instead of painting again.
    s.live_commit.emplace(std::move(*commit));
    auto r = edit_checks::run(s, "paint.pencil", params);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->find("fromLive"), nullptr);
    // A second session without a live commit has to paint from the parameters alone. It gets the
    // same tool colours, since auto erase depends on both of them.
    Session fresh;
    with_layers(fresh);
    fresh.tool.foreground = s.tool.foreground;
    fresh.tool.background = s.tool.background;
    ASSERT_TRUE(edit_checks::run(fresh, "paint.pencil", params));
    const Rect all{0, 0, 100, 100};
    EXPECT_EQ(pixels(s).to_interleaved(all), pixels(fresh).to_interleaved(all));
  }
}

// Follows the reservoir through a series of strokes in one session: two with the default settings,
// one with loading and cleaning turned off, and one that is refused.
TEST(MixerBrush, TheReservoirIsLoadedCleanedAndKeptByTheSession) {
  Session s;
  with_layers(s);
  s.tool.foreground = {0, 1, 0, 1};
  const json::Value stroke = P(R"({"points":[[10,20],[80,20]],"size":8,"wet":80,"mix":60,"load":20})");
  edit_checks::edited(s, "paint.mixerBrush", stroke, "Mixer Brush");
  // Copied by value, because the later strokes change the session's reservoir and are compared
  // with this first result.
  const mixer::MixerReservoir first = brush_state(s).mixer_reservoir;
  EXPECT_TRUE(first.loaded);
  EXPECT_EQ(first.load_color, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_FALSE(first.picked);  // cleaned after the stroke
  EXPECT_LT(first.amount, 1.0f);
  // Loaded afresh by default: the same amount again.
  edit_checks::edited(s, "paint.mixerBrush", stroke, "Mixer Brush");
  EXPECT_EQ(brush_state(s).mixer_reservoir.amount, first.amount);
  EXPECT_FALSE(brush_state(s).mixer_reservoir.picked);
  // Without loading, the second stroke goes on with what the first left; without cleaning
  // the pickup stays.
  json::Value carry = stroke;
  // Both flags default to on, as the two strokes before show. They are turned off together, but
  // each has its own check: the amount falls below the first stroke's, and the picked-up paint is
  // still there.
  carry.if_object()->insert_or_assign("loadAfterStroke", false);
  carry.if_object()->insert_or_assign("cleanAfterStroke", false);
  edit_checks::edited(s, "paint.mixerBrush", carry, "Mixer Brush");
  EXPECT_LT(brush_state(s).mixer_reservoir.amount, first.amount);
  EXPECT_TRUE(brush_state(s).mixer_reservoir.picked);
  // A failure leaves it alone.
  const mixer::MixerReservoir before = brush_state(s).mixer_reservoir;
  // An empty point list is used as the failure. The wording is left open here; what counts is that
  // the whole reservoir equals the copy taken just before.
  EXPECT_NE(edit_checks::refused(s, "paint.mixerBrush", P(R"({"points":[]})")), "ok");
  EXPECT_EQ(brush_state(s).mixer_reservoir, before);
}

TEST(MixerBrush, WetAboveAHundredIsOneAndFlowIsReadTwice) {
  // wet 150 behaves as wet 100; "wet" left out falls back to the brush's own wet, and a
  // "wet" of another type ("50") is refused, no longer read as left out.
  auto run = [](const char* params) {
    Session s;
    with_layers(s);
    EXPECT_TRUE(edit_checks::run(s, "paint.mixerBrush", P(params)));
    return pixels(s).to_interleaved({0, 0, 100, 100});
  };
  EXPECT_EQ(run(R"({"points":[[10,40],[80,60]],"size":9,"wet":150})"), run(R"({"points":[[10,40],[80,60]],"size":9,"wet":100})"));
  // The two places use different scales: the brush's own `wet` is a fraction and the command's is
  // a percentage, so 0.1 there equals 10 here.
  EXPECT_EQ(run(R"({"points":[[10,40],[80,60]],"size":9,"brush":{"mixer":{"wet":0.1}}})"),
            run(R"({"points":[[10,40],[80,60]],"size":9,"wet":10})"));
  {
    // The brush offers a usable `wet` here too, yet the call is refused: the fallback applies to a
    // missing key, not to a bad value.
    Session s;
    with_layers(s);
    EXPECT_EQ(edit_checks::refused(s, "paint.mixerBrush",
                                   P(R"({"points":[[10,40],[80,60]],"size":9,"wet":"50","brush":{"mixer":{"wet":0.1}}})")),
              "invalid parameters for `paint.mixerBrush`: `wet`: invalid type: string \"50\", expected f64");
  }
  // The brush takes `flow` as a fraction, so 50 ends up as 1 in the resolved brush below. The
  // command's pixels nevertheless differ from those of a stroke without `flow`.
  EXPECT_NE(run(R"({"points":[[10,40],[80,60]],"size":9,"flow":50})"), run(R"({"points":[[10,40],[80,60]],"size":9})"));
  Session s;
  with_layers(s);
  auto b = brush_cmds::resolve_brush(s, P(R"({"flow":50})"), "paint.mixerBrush");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->flow, 1.0f);
}

// Runs the same dab with and without `sampleAllLayers`. Cleaning is turned off because it would
// empty the pickup before the test could look at it.
TEST(MixerBrush, SamplingAllLayersPicksUpTheComposite) {
  for (bool all : {false, true}) {
    Session s;
    with_layers(s);
    json::Value p = P(R"({"points":[[20,80]],"size":6,"wet":100,"mix":100,"cleanAfterStroke":false})");
    p.if_object()->insert_or_assign("sampleAllLayers", all);
    ASSERT_TRUE(edit_checks::run(s, "paint.mixerBrush", p));
    const mixer::MixerReservoir& r = brush_state(s).mixer_reservoir;
    // The target is transparent there; the composite is the red layer beneath.
    EXPECT_EQ(r.picked, all);
    // The colour is checked only when something was picked up; in the other run there is no pickup
    // to compare.
    if (all) EXPECT_NEAR(r.pick_color[0], 1.0f, 1e-6);
  }
}

// A stroke across the whole coordinate range would need its bounding box as float pixels:
// refused, with the document and the reservoir left alone.
TEST(MixerBrush, AStrokeOverTooLargeAnAreaIsRefused) {
  Session s;
  with_layers(s);
  const mixer::MixerReservoir before = brush_state(s).mixer_reservoir;
  // The box is about 2,005,000 pixels on each side, some 4 × 10^12 pixels. At 16 bytes for four
  // floats that would be around 64 TB, so the refusal has to come before the buffer is allocated.
  const json::Value far = P(R"({"points":[[-1000000,-1000000],[1000000,1000000]],"size":5000})");
  EXPECT_EQ(edit_checks::refused(s, "paint.mixerBrush", far), "the stroke covers too large an area");
  EXPECT_EQ(brush_state(s).mixer_reservoir, before);
  EXPECT_EQ(edit_checks::refused(s, "paint.colorReplacement", far), "the stroke covers too large an area");
}

// Checks the refusals first, then the options as they come out of the setup, which is called
// directly so that no stroke needs to be painted.
TEST(ColorReplacement, PaintsLayerPixelsOnlyAndReadsItsWords) {
  Session s;
  with_layers(s);
  EXPECT_EQ(edit_checks::refused(s, "paint.colorReplacement", P(R"({"points":[[10,10]],"target":"mask"})")),
            "invalid parameters for `paint.colorReplacement`: Color Replacement paints layer pixels only (`target` "
            "\"mask\" is not \"pixels\")");
  // The message repeats the rejected target as JSON, so an object appears in its compact form and
  // a string keeps its quotes.
  EXPECT_EQ(edit_checks::refused(s, "paint.colorReplacement", P(R"({"points":[[10,10]],"target":{"channel":0}})")),
            "invalid parameters for `paint.colorReplacement`: Color Replacement paints layer pixels only (`target` "
            "{\"channel\":0} is not \"pixels\")");
  // Only the start of the message is compared, which leaves the text after the rejected word open.
  const std::string bad = edit_checks::refused(s, "paint.colorReplacement", P(R"({"points":[[10,10]],"mode":"LUMINOSITY"})"));
  EXPECT_TRUE(bad.starts_with("invalid parameters for `paint.colorReplacement`: `mode`: unknown variant `LUMINOSITY`"))
      << bad;
  EXPECT_TRUE(edit_checks::refused(s, "paint.colorReplacement", P(R"({"points":[[10,10]],"limits":7})"))
                  .starts_with("invalid parameters for `paint.colorReplacement`: `limits`: invalid type"));
  // A mode may also be written as an object with the word as key and null as value. The tolerance
  // of 250 is beyond the range and comes out as 1.
  auto hue = brush_cmds::color_replacement_setup(s, P(R"({"points":[[10,10]],"mode":{"hue":null},"tolerance":250})"));
  ASSERT_TRUE(hue);
  EXPECT_EQ(hue->options.mode, replace::ReplaceMode::Hue);
  EXPECT_EQ(hue->options.tolerance, 1.0f);
  // Naming "pixels" as the target is accepted. The rest are the defaults used when the parameters
  // leave the options out.
  auto plain = brush_cmds::color_replacement_setup(s, P(R"({"points":[[10,10]],"target":"pixels"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->options.tolerance, 0.3f);
  EXPECT_EQ(plain->options.mode, replace::ReplaceMode::Color);
  EXPECT_EQ(plain->options.sampling, replace::Sampling::Continuous);
  EXPECT_EQ(plain->options.limits, replace::Limits::Contiguous);
  EXPECT_TRUE(plain->options.anti_alias);
}

TEST(ColorReplacement, RecoloursTheMatchingPixelsAsOneUndoStep) {
  Session s;
  with_layers(s);
  // With size 12 the stroke covers about y 42 to 54, across the edge at y = 50. One stroke
  // therefore touches blue pixels and transparent ones, and a pixel of each kind is checked below.
  const json::Value r = edit_checks::edited(
      s, "paint.colorReplacement", P(R"({"points":[[30,48],[60,48]],"size":12,"color":"#00ff00","mode":"hue"})"),
      "Color Replacement");
  ASSERT_NE(r.find("damage"), nullptr);
  // Green stays dark because it keeps blue's low luminosity. With the common weights of 0.59 for
  // green and 0.11 for blue it would be about 0.11 / 0.59 = 0.19, hence a lower bound of 0.1 and
  // not a value near 1.
  const auto changed = pixels(s).rgba(40, 46);
  // Blue takes the hue of green, keeping its saturation and luminosity.
  EXPECT_GT(changed[1], 0.1f);
  EXPECT_LT(changed[0], 0.01f);
  EXPECT_LT(changed[2], 0.01f);
  EXPECT_EQ(pixels(s).rgba(40, 52)[3], 0.0f);  // transparent pixels never change
}

// The live stroke of a command, begun with `first` and fed `more` in batches of `batch`
// points; the commit as painted.
template <class Begin>
LiveCommit live_commit_of(Session& s, Begin begin, const json::Value& first,
                          const std::vector<paint::StrokePoint>& more, std::size_t batch) {
  // `begin` hides which entry point starts the stroke. After a failure the function returns an
  // empty commit, so the caller's comparisons fail without an error result being dereferenced.
  auto live = begin(s, first);
  EXPECT_TRUE(live) << live.error().message();
  if (!live) return LiveCommit();
  for (std::size_t i = 0; i < more.size(); i += batch) {
    // The last batch may be shorter: six points in batches of 4 go in as 4 and then 2. `batch`
    // must be above 0, or the loop would never advance.
    const std::span<const paint::StrokePoint> part(more.data() + i, std::min(batch, more.size() - i));
    auto r = live->push(part);
    EXPECT_TRUE(r) << r.error().message();
  }
  auto commit = std::move(*live).into_commit();
  EXPECT_TRUE(commit) << commit.error().message();
  return commit ? std::move(*commit) : LiveCommit();
}

// The parameters the canvas sends at the release: the first ones with every point and the
// stroke's seed.
json::Value released(const json::Value& first, const std::vector<paint::StrokePoint>& more, std::uint64_t seed) {
  json::Value params = first;
  // `first` must hold a `points` array, as it is dereferenced unchecked. The array is copied, so
  // `first` can be used again for another stroke.
  json::Array points = *first.find("points")->if_array();
  for (const paint::StrokePoint& p : more)
    points.push_back(json::Array{json::Value(p.x), json::Value(p.y), json::Value(double(p.pressure))});
  params.if_object()->insert_or_assign("points", json::Value(points));
  params.if_object()->insert_or_assign("seed", json::Value(seed));
  return params;
}

// For three strokes, checks that the batching of points doesn't affect the result, that the
// command takes over a matching live commit, and that it paints afresh when a setting differs.
TEST(LiveStrokes, CommitTheCommandsPixelsHoweverThePointsAreBatched) {
  const auto brush = [](Session& s, const json::Value& p) {
    return brush_cmds::LiveStroke::begin_with(s, "paint.stroke", p);
  };
  const auto replacement = [](Session& s, const json::Value& p) { return brush_cmds::live_color_replacement(s, p); };
  // The points cross the blue edge and vary in pressure, so a batch boundary that lost position or
  // pressure would alter the pixels.
  const std::vector<paint::StrokePoint> more = {{35, 44, 0.7f}, {50, 47, 1}, {62, 40, 0.4f}, {75, 52, 0.9f},
                                                {85, 45, 1},    {90, 30, 1}};
  const json::Value stroke_first = P(R"({"points":[[20,40,0.5]],"size":14,"hardness":0.4,"color":"#00ff00"})");
  const json::Value replace_first =
      P(R"({"points":[[20,40,0.5]],"size":14,"color":"#00ff00","mode":"hue","tolerance":40})");
  // The tool's own defaults: contiguous limits sampled continuously.
  const json::Value replace_contiguous = P(
      R"({"points":[[20,40,1]],"color":"#00ff00","mode":"color","limits":"contiguous","sampling":"continuous","antiAlias":true,"tolerance":30})");
  struct Case {
    const char* command;
    const json::Value& first;
    // The three lambdas have different types, so they are stored as `std::function`. They capture
    // the parameters and points by reference, which works because those outlive the table.
    std::function<LiveCommit(Session&, std::size_t)> live;
  };
  const Case cases[] = {
      {"paint.stroke", stroke_first,
       [&](Session& s, std::size_t b) { return live_commit_of(s, brush, stroke_first, more, b); }},
      {"paint.colorReplacement", replace_first,
       [&](Session& s, std::size_t b) { return live_commit_of(s, replacement, replace_first, more, b); }},
      {"paint.colorReplacement", replace_contiguous,
       [&](Session& s, std::size_t b) { return live_commit_of(s, replacement, replace_contiguous, more, b); }},
  };
  const Rect all{0, 0, 100, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Session one, two, whole;
    with_layers(one);
    with_layers(two);
    with_layers(whole);
    // Taken before any live stroke starts. It serves twice: to show that live painting leaves the
    // document alone, and later that the command did change it.
    const std::vector<std::uint8_t> untouched = pixels(one).to_interleaved(all);
    // With six points this means six pushes of one, a push of 4 followed by one of 2, and a single
    // push of all six, on three identical documents.
    const LiveCommit by_one = c.live(one, 1), by_two = c.live(two, 4), at_once = c.live(whole, more.size());
    EXPECT_EQ(by_one.surface.to_interleaved(all), by_two.surface.to_interleaved(all));
    EXPECT_EQ(by_one.surface.to_interleaved(all), at_once.surface.to_interleaved(all));
    EXPECT_EQ(by_one.damage, at_once.damage);
    EXPECT_EQ(pixels(one).to_interleaved(all), untouched) << "only the command paints the document";
    // Committed, the command takes the live pixels; they are what it paints afresh.
    const json::Value params = released(c.first, more, by_one.seed);
    // The commit is copied in, not moved. The command must use it up, which the check for an empty
    // `live_commit` confirms.
    one.live_commit.emplace(by_one);
    auto r = edit_checks::run(one, c.command, params);
    ASSERT_TRUE(r) << r.error();
    ASSERT_NE(r->find("fromLive"), nullptr);
    EXPECT_FALSE(one.live_commit);
    Session fresh;
    with_layers(fresh);
    auto f = edit_checks::run(fresh, c.command, params);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->find("fromLive"), nullptr);
    EXPECT_EQ(pixels(one).to_interleaved(all), pixels(fresh).to_interleaved(all));
    // Without this, the comparison just above would also pass if both commands had painted
    // nothing.
    EXPECT_NE(pixels(one).to_interleaved(all), untouched);
    EXPECT_EQ(*r->find("damage"), *f->find("damage"));
    // Another setting than the live stroke's: painted afresh, the commit dropped.
    json::Value other = params;
    // Size 4 replaces the 14 of the first two cases and is a new key in the third, which gives no
    // size. The pending commit no longer fits, and it must be cleared as well as ignored, so that
    // it isn't left for a later command.
    other.if_object()->insert_or_assign("size", json::Value(4));
    two.live_commit.emplace(by_two);
    auto o = edit_checks::run(two, c.command, other);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->find("fromLive"), nullptr);
    EXPECT_FALSE(two.live_commit);
  }
}

TEST(LiveStrokes, ColorReplacementRefusesWhatItsCommandRefusesAndTheMixerBrushHasNoLiveForm) {
  Session s;
  with_layers(s);
  // The bad target is refused when the live stroke begins, with the command's own message, and not
  // at the commit.
  auto mask = brush_cmds::live_color_replacement(s, P(R"({"points":[[10,10]],"target":"mask"})"));
  ASSERT_FALSE(mask);
  EXPECT_EQ(mask.error().message(),
            "invalid parameters for `paint.colorReplacement`: Color Replacement paints layer pixels only (`target` "
            "\"mask\" is not \"pixels\")");
  auto live = brush_cmds::live_color_replacement(s, P(R"({"points":[[10,10]],"size":8})"));
  ASSERT_TRUE(live) << live.error().message();
  // An x of 2,000,000 makes the push fail. The stroke survives the failure and can still be
  // committed with the one point it began with.
  EXPECT_FALSE(live->push(std::vector<paint::StrokePoint>{{2e6, 0}}));
  auto commit = std::move(*live).into_commit();
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->points.size(), 1u) << "a refused push adds no point";
  auto mixer = brush_cmds::LiveStroke::begin_with(s, "paint.mixerBrush", P(R"({"points":[[10,10]]})"));
  ASSERT_FALSE(mixer);
  EXPECT_EQ(mixer.error().message(),
            "invalid parameters for `paint.mixerBrush`: live strokes are `paint.stroke` or `paint.pencil`");
  // With no document open, beginning a live stroke has to return an error.
  Session empty;
  EXPECT_FALSE(brush_cmds::live_color_replacement(empty, P(R"({"points":[[10,10]]})")));
}

// The painting records keep whether a key was given apart from its value: a key given as
// null or as another type is refused as the command refuses a bad value, never taken as
// left out.
TEST(PaintingRecords, KeysGivenAsNullOrAnotherTypeCountAsGiven) {
  struct Case {
    const char* id;
    const char* params;
    const char* error;  // the refusal after "invalid parameters for `{id}`: "
  } const cases[] = {
      {"paint.pencil", R"({"points":[[10,10]],"block":true,"zoom":null})", "`zoom` must be a positive number"},
      {"paint.colorReplacement", R"({"points":[[10,10]],"target":5})",
       "Color Replacement paints layer pixels only (`target` 5 is not \"pixels\")"},
      {"paint.colorReplacement", R"({"points":[[10,10]],"target":null})",
       "Color Replacement paints layer pixels only (`target` null is not \"pixels\")"},
      {"paint.gradient", R"({"from":[0,0],"to":[9,9],"stops":null})", "missing `stops`"},
      {"paint.gradient", R"({"from":[0,0],"to":[9,9],"transparency":null})",
       "`transparency` is [[location, opacity %], …]"},
      {"tools.setBrush", R"({"brush":null})", nullptr},  // an invalid brush, whatever the reader says
  };
  // A new session for each case keeps one refusal from influencing the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    with_layers(s);
    const std::string got = edit_checks::refused(s, c.id, P(c.params));
    const std::string head = std::string("invalid parameters for `") + c.id + "`: ";
    // A null `error` in the table means that only the start of the message is fixed; the other
    // rows are compared in full.
    if (c.error != nullptr)
      EXPECT_EQ(got, head + c.error);
    else
      EXPECT_TRUE(got.starts_with(head + "invalid brush: ")) << got;
  }
  // "preset" given, even as null, ends a brush-panel drag instead of starting one.
  Session s;
  // Both calls use the same coalesce key, so it is the added `preset` that ends the drag, and not
  // a change of key.
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":20,"coalesce":"k"})")));
  ASSERT_TRUE(brush_state(s).brush_coalesce);
  ASSERT_TRUE(edit_checks::run(s, "tools.setBrush", P(R"({"size":21,"coalesce":"k","preset":null})")));
  EXPECT_FALSE(brush_state(s).brush_coalesce);
}

}  // namespace special_cmds_test
}  // namespace brevanto
