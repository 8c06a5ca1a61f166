// The core filter commands through dispatch: their table, the runner's road to pixels
// (the same pixels as the filter driver called directly, one undo step, background jobs,
// cancel, transparency lock, selection, smart objects, Last Filter, refusals), the
// parameter readers and the rules dispatch takes from the records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "algo/selection/mask.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace filter_cmds_test {

using edit_checks::expect_one_step;
using edit_checks::expect_unchanged;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::run;
using edit_checks::snapshot;
namespace fk = filter_kinds;

// Eight bits a component with alpha, so a pixel reads as four floats with alpha at index 3. The
// loops below that step by four and look at `p + 3` depend on this layout.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
using Px = std::array<float, 4>;
constexpr std::int32_t kW = 300;  // wider than one tile, so the blur crosses a tile edge
constexpr std::int32_t kH = 40;
// Rect takes x0, y0, x1, y1 with the far edges exclusive, so this covers x 0..299 and y 0..39.
const Rect kCanvas{0, 0, kW, kH};

// A white Background and above it "L": a striped block with varying alpha, "L" active.
LayerId add_fixture(Session& s) {
  // The Background is layer 0 and "L" goes above it as layer 1. Last Filter's test picks the
  // Background by that index, so the order matters.
  Document d = Document::with_background("d", kW, kH, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer l = Layer::raster("L", kRgba8);
  Surface& px = l.content.get<Surface>();
  // The block spans x 240..269 and y 10..29. Pixel (241, 11) gets red (241 % 3) * 0.5 = 0.5, green
  // 1, blue 0.25 and alpha (241 % 5 + 1) / 5 = 0.4. Neighbours differ in colour and in alpha, so a
  // filter that weighs colour wrongly by alpha shows up. The pixels around the block stay
  // unwritten and transparent.
  for (std::int32_t y = 10; y < 30; ++y)
    for (std::int32_t x = 240; x < 270; ++x)
      px.write_pixel(x, y, Px{(x % 3) * 0.5f, (y % 2) * 1.0f, 0.25f, (x % 5 + 1) / 5.0f});
  // Taken before `l` is moved into the document; the tests find the layer again by this id.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  return id;
}

// Gives a reference into the document that is current at the call. A test that needs the pixels
// from before a command copies them into a Surface first. The session must have an active
// document, and the id must name a layer with a surface, since nothing is checked on the way.
const Surface& layer_pixels(const Session& s, LayerId id) {
  return *s.active_state()->doc->layer(id)->surface();
}

// ---- the table --------------------------------------------------------------------------

struct TableRow {
  // One expected registry entry. An empty submenu means that the command sits directly in the
  // Filter menu.
  std::string_view id, label, submenu;
};
// The order of the rows is part of the test: row i is compared with the spec i places after the
// first row's. A core filter registered between two of these needs its row at the same place here.
constexpr TableRow kTable[] = {
    {"filter.blur.gaussianBlur", "Gaussian Blur…", "Blur"},
    {"filter.blur.blur", "Blur", "Blur"},
    {"filter.blur.blurMore", "Blur More", "Blur"},
    {"filter.sharpen.sharpen", "Sharpen", "Sharpen"},
    {"filter.sharpen.sharpenMore", "Sharpen More", "Sharpen"},
    {"filter.sharpen.sharpenEdges", "Sharpen Edges", "Sharpen"},
    {"filter.noise.despeckle", "Despeckle", "Noise"},
    {"filter.blur.boxBlur", "Box Blur…", "Blur"},
    {"filter.blur.motionBlur", "Motion Blur…", "Blur"},
    {"filter.blur.radialBlur", "Radial Blur…", "Blur"},
    {"filter.blur.surfaceBlur", "Surface Blur…", "Blur"},
    {"filter.sharpen.unsharpMask", "Unsharp Mask…", "Sharpen"},
    {"filter.sharpen.smartSharpen", "Smart Sharpen…", "Sharpen"},
    {"filter.noise.addNoise", "Add Noise…", "Noise"},
    {"filter.noise.median", "Median…", "Noise"},
    {"filter.noise.dustAndScratches", "Dust & Scratches…", "Noise"},
    {"filter.pixelate.mosaic", "Mosaic…", "Pixelate"},
    {"filter.stylize.emboss", "Emboss…", "Stylize"},
    {"filter.stylize.findEdges", "Find Edges", "Stylize"},
    {"filter.stylize.solarize", "Solarize", "Stylize"},
    {"filter.distort.twirl", "Twirl…", "Distort"},
    {"filter.distort.pinch", "Pinch…", "Distort"},
    {"filter.distort.spherize", "Spherize…", "Distort"},
    {"filter.distort.wave", "Wave…", "Distort"},
    {"filter.distort.ripple", "Ripple…", "Distort"},
    {"filter.distort.polarCoordinates", "Polar Coordinates…", "Distort"},
    {"filter.other.highPass", "High Pass…", "Other"},
    {"filter.other.minimum", "Minimum…", "Other"},
    {"filter.other.maximum", "Maximum…", "Other"},
    {"filter.other.offset", "Offset…", "Other"},
    {"filter.lastFilter", "Last Filter", ""},
};

TEST(FilterCmds, TheCoreTableInRegistryOrder) {
  const auto& specs = registry().specs;
  // The block is found by its first id, so commands registered before it may come and go. The two
  // assertions keep the indexing below inside the registry.
  const auto first = registry().position(kTable[0].id);
  ASSERT_TRUE(first);
  ASSERT_GE(specs.size(), *first + std::size(kTable));
  // A session without a document, so that each enable test has to answer with the missing
  // document.
  Session none;
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const CommandSpec& spec = specs[*first + i];
    SCOPED_TRACE(kTable[i].id);
    EXPECT_EQ(spec.id, kTable[i].id);
    EXPECT_EQ(spec.label, kTable[i].label);
    // The expected menu path has two parts for a filter with a submenu, such as Filter, Blur, and
    // one part for Last Filter.
    std::vector<std::string_view> menu{"Filter"};
    if (!kTable[i].submenu.empty()) menu.push_back(kTable[i].submenu);
    EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()), menu);
    EXPECT_TRUE(spec.recordable);
    const bool last = kTable[i].id == "filter.lastFilter";
    // Last Filter is the one row with a shortcut; a shortcut on another row fails here.
    EXPECT_EQ(spec.shortcut, last ? std::optional<std::string_view>("Cmd+Alt+F") : std::nullopt);
    EXPECT_EQ(spec.enabled(none), std::optional<std::string>("no document open"));
  }
}

TEST(FilterCmds, EnableTestNamesTheLayerKind) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  // Neither layer holds pixels of its own to filter. They are pushed in this order, so index 0
  // below is the group and index 1 the adjustment layer.
  d.layers.push_back(Layer::create("G", LayerContent(LayerContent::Group{})));
  d.layers.push_back(Layer::create("I", LayerContent(Adjustment(adjust::Invert{}))));
  s.add_document(std::move(d));
  DocState& st = *s.active_state();
  // The active layer is set straight on the state, which lets one session try both kinds without a
  // selecting command.
  st.active_layer = st.doc->layers[0].id;
  EXPECT_EQ(s.disabled_reason_with("filter.blur.gaussianBlur", json::Value()),
            std::optional<std::string>("filters need a pixel layer (active layer is a Group layer)"));
  st.active_layer = st.doc->layers[1].id;
  EXPECT_EQ(s.disabled_reason_with("filter.other.offset", json::Value()),
            std::optional<std::string>(
                "filters need a pixel layer (active layer is an Adjustment layer)"));
  // An id that no layer of the document has. It must be reported as having no active layer, and
  // the check is called directly here, not through a command.
  st.active_layer = LayerId{999999};
  EXPECT_EQ(filters::has_filterable_layer(s), std::optional<std::string>("no active layer"));
}

// ---- the runner ---------------------------------------------------------------------------

TEST(FilterCmds, GaussianBlurEqualsTheDriverAndIsOneUndoStep) {
  Session s;
  const LayerId id = add_fixture(s);
  // A copy, not a reference: it has to outlive the run as the driver's input and as the picture of
  // the pixels before.
  const Surface source = layer_pixels(s, id);
  const auto before = snapshot(s);
  auto r = run(s, "filter.blur.gaussianBlur", obj({{"radius", json::Value(5)}}));
  ASSERT_TRUE(r) << r.error();
  // The result names the layer that was filtered and the settings as the reader understood them,
  // so the integer 5 comes back as the float radius 5.
  EXPECT_EQ(*r, obj({{"layer", json::Value(id.value)},
                     {"filter", to_json(FilterParams(fk::GaussianBlur{5.0f}))}}));
  const FilterParams settings = fk::GaussianBlur{5.0f};
  const Rect bounds = source.content_bounds();
  // The area to write is worked out from the settings and the content bounds and limited to the
  // canvas; without a selection the last argument is empty.
  const Rect target = output_area(settings, bounds, kCanvas, std::nullopt);
  // The expected pixels come from the driver with the arguments the runner is expected to use: no
  // selection surface, and a last rectangle that joins the canvas with the content, so content
  // reaching past the canvas is covered too. A change to the runner's arguments must be repeated
  // in these direct calls.
  auto direct = apply_in_with(source, settings, target, kCanvas, nullptr,
                              Rect::union_(kCanvas, bounds), interrupt::never());
  ASSERT_TRUE(direct);
  EXPECT_EQ(layer_pixels(s, id).read_region(kCanvas), direct->read_region(kCanvas));
  // Without this the equality above would also hold if both sides had left the pixels alone.
  EXPECT_NE(layer_pixels(s, id).read_region(kCanvas), source.read_region(kCanvas));
  expect_one_step(s, before, "Gaussian Blur");
}

TEST(FilterCmds, InABackgroundSessionTheRunIsAJob) {
  Session s;
  const LayerId id = add_fixture(s);
  const auto before = snapshot(s);
  // The last argument asks for background running: dispatch then answers with a pending job in
  // place of the result. The tests that pass false get the outcome from dispatch itself.
  auto r = s.dispatch("filter.blur.gaussianBlur", obj({{"radius", json::Value(5)}}), true);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->pending);
  // Waiting collects the job, and the result has to be the same object as in the direct run. The
  // undo step and the journal are looked at after this call.
  auto done = s.wait_job(*r->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, obj({{"layer", json::Value(id.value)},
                        {"filter", to_json(FilterParams(fk::GaussianBlur{5.0f}))}}));
  expect_one_step(s, before, "Gaussian Blur");
  // The job was recorded in the journal when it was collected.
  ASSERT_FALSE(s.journal.empty());
  EXPECT_EQ(s.journal.back().id, "filter.blur.gaussianBlur");
}

// The undo step must carry the command's own label. The reader test below shows `filter.blur.blur`
// turning into GaussianBlur settings, so a fixed command can share its settings type with another
// command and the type alone does not name the step.
TEST(FilterCmds, FixedCommandsUseTheirOwnLabel) {
  Session s;
  add_fixture(s);
  const auto before = snapshot(s);
  ASSERT_TRUE(run(s, "filter.blur.blurMore"));
  expect_one_step(s, before, "Blur More");
}

TEST(FilterCmds, ACancelledRunChangesNothing) {
  Session s;
  add_fixture(s);
  const auto before = snapshot(s);
  // The context is cancelled before it is put into the session, so the run starts already
  // cancelled and the outcome doesn't depend on timing.
  JobCtx latched;
  latched.cancel();
  s.jobs->ctx = latched;
  // Run in the foreground, so the cancellation comes back as dispatch's own error and there is no
  // job to wait for.
  auto r = s.dispatch("filter.blur.gaussianBlur", obj({{"radius", json::Value(5)}}), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), EngineError::cancelled().message());
  expect_unchanged(s, before);
}

TEST(FilterCmds, ARefusedRoutineIsAFailureAndChangesNothing) {
  // The filter commands whose routine is not in this build, each refused with its name:
  // the Filter Gallery's effects were the last, and every one runs now.
  std::vector<std::string> unbuilt;
  // Goes over the whole registry. `params_for` gives nothing for an id it has no settings for, so
  // the test of `p` must come before `*p`.
  for (const CommandSpec& spec : registry().specs)
    if (const auto p = filters::params_for(spec.id, json::Value()); p && unavailable(*p)) unbuilt.emplace_back(spec.id);
  // The expected list comes from the effects table: a row with a null `apply` has no routine. The
  // comparison below is by position, so the registry has to list such effects in the table's
  // order.
  std::vector<std::string> want;
  for (const auto& row : artistic::kEffects)
    if (row.apply == nullptr) want.push_back("filter.gallery." + std::string(row.key));
  // Pins the list at empty. Without it, two equal lists that are not empty would pass.
  EXPECT_EQ(want.size(), 0u);
  EXPECT_EQ(unbuilt, want);
  // For an id in the list, the refusal must come from dispatch with the settings' label in the
  // message, and must leave the session as it was. A fresh session for each id keeps the cases
  // apart.
  for (std::string_view id : unbuilt) {
    SCOPED_TRACE(id);
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    auto r = s.dispatch(id, json::Value(), false);
    ASSERT_FALSE(r);
    const std::string label(filters::params_for(id, json::Value())->label());
    EXPECT_EQ(r.error().message(), label + " is not available in this build");
    expect_unchanged(s, before);
  }
}

// The distortions run through dispatch as a job: the driver's result for the settings the
// parameters read as, in one undo step; a value out of its range is refused with the
// registry's message and changes nothing. (The fixture's patch lies outside the circle of
// Twirl and Pinch, which keep it.)
TEST(FilterCmds, DistortionsRunAsJobsAndRefuseOutOfRange) {
  // `params` is a good input and `bad` one that must be refused; `message` is the part after the
  // common prefix that is put together below. `changes` is false where the fixture's patch stays
  // as it was.
  struct Case {
    std::string_view id, params, undo, bad, message;
    bool changes = true;
  } cases[] = {
      {"filter.distort.twirl", R"({"angle": 200})", "Twirl", R"({"angle": 1000})", "`angle` must be a number in -999..999",
       false},
      {"filter.distort.pinch", R"({"amount": -70})", "Pinch", R"({"amount": 101})", "`amount` must be a number in -100..100",
       false},
      {"filter.distort.spherize", R"({"amount": 60, "mode": "horizontalOnly"})", "Spherize", R"({"mode": "round"})",
       "`mode` must be one of normal|horizontalOnly|verticalOnly"},
      {"filter.distort.ripple", R"({"amount": 500, "size": "large"})", "Ripple", R"({"amount": -1000})",
       "`amount` must be a number in -999..999"},
      {"filter.distort.polarCoordinates", R"({"mode": "polarToRectangular"})", "Polar Coordinates",
       R"({"mode": "spiral"})", "`mode` must be one of rectangularToPolar|polarToRectangular"},
      {"filter.distort.wave", R"({"generators": 3, "type": "triangle", "undefinedAreas": "repeat", "seed": 9})", "Wave",
       R"({"amplitudeMax": 1000})", "`amplitudeMax` must be a number in 1..999"},
  };
  // The refused run comes first in the same session, so the good run also shows that a refusal
  // leaves nothing behind: both are measured against one snapshot.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    const LayerId id = add_fixture(s);
    const Surface source = layer_pixels(s, id);
    const auto before = snapshot(s);
    auto refused = run(s, c.id, parsed(c.bad));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid parameters for `" + std::string(c.id) + "`: " + std::string(c.message));
    expect_unchanged(s, before);
    auto r = s.dispatch(c.id, parsed(c.params), true);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->pending);
    auto done = s.wait_job(*r->pending);
    ASSERT_TRUE(done) << done.error().message();
    // The settings are read from the same text that dispatch received. This compares the runner
    // with the driver; what the reader makes of a value is tested on its own further down.
    const std::optional<FilterParams> settings = filters::params_for(c.id, parsed(c.params));
    ASSERT_TRUE(settings);
    const Rect bounds = source.content_bounds();
    auto direct = apply_in_with(source, *settings, output_area(*settings, bounds, kCanvas, std::nullopt), kCanvas,
                                nullptr, Rect::union_(kCanvas, bounds), interrupt::never());
    ASSERT_TRUE(direct);
    // Twirl and Pinch are excused from differing from the source, but the equality with the driver
    // below still holds for them.
    if (c.changes) EXPECT_NE(direct->read_region(kCanvas), source.read_region(kCanvas));
    EXPECT_EQ(layer_pixels(s, id).read_region(kCanvas), direct->read_region(kCanvas));
    edit_checks::expect_step_if_changed(s, before, c.undo);
  }
}

TEST(FilterCmds, ATransparencyLockKeepsEveryAlphaValue) {
  Session s;
  const LayerId id = add_fixture(s);
  {
    // The state's document is shared, so it is not edited in place: a copy is changed and the
    // pointer is replaced. This bypasses dispatch, so setting the lock is not an edit made by a
    // command.
    auto doc = std::make_shared<Document>(*s.active_state()->doc);
    doc->layer_mut(id)->locks.transparency = true;
    s.active_state()->doc = doc;
  }
  const Surface source = layer_pixels(s, id);
  // The second filter works on what the first one left, yet both are compared with the pixels from
  // before either ran. An alpha value must therefore survive two runs.
  for (std::string_view f : {"filter.blur.gaussianBlur", "filter.blur.boxBlur"}) {
    SCOPED_TRACE(f);
    // A radius of 20 reaches well past the block, so without the lock the blur would raise alpha
    // in the transparent pixels around it.
    ASSERT_TRUE(run(s, f, obj({{"radius", json::Value(20)}})));
    const std::vector<float> was = source.read_region(kCanvas);
    const std::vector<float> now = layer_pixels(s, id).read_region(kCanvas);
    ASSERT_EQ(was.size(), now.size());
    bool colour_changed = false;
    // Four floats a pixel. Alpha must match exactly, with no tolerance; for colour it is enough
    // that red changed somewhere, which rules out a run that did nothing.
    for (std::size_t p = 0; p < was.size(); p += 4) {
      ASSERT_EQ(now[p + 3], was[p + 3]) << "pixel " << p / 4;
      colour_changed = colour_changed || now[p] != was[p];
    }
    EXPECT_TRUE(colour_changed);
    // The tiles the blur spread into hold only the default and were dropped again.
    EXPECT_EQ(layer_pixels(s, id).tiles.size(), source.tiles.size());
  }
}

TEST(FilterCmds, ASelectionBlendsTheResult) {
  Session s;
  const LayerId id = add_fixture(s);
  // A selection is a surface with one grey component and no alpha; its value is how much of the
  // filtered result shows.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // Columns 250..255 are fully selected and 256..261 about half, over the full height. One run
  // thus covers replacing, blending and, outside these columns, keeping the pixels.
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 250; x < 262; ++x)
      sel.write_pixel(x, y, std::array<float, 1>{x < 256 ? 1.0f : 0.5f});
  {
    auto doc = std::make_shared<Document>(*s.active_state()->doc);
    doc->selection = sel;
    s.active_state()->doc = doc;
  }
  const Surface source = layer_pixels(s, id);
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", obj({{"radius", json::Value(3)}})));
  const FilterParams settings = fk::GaussianBlur{3.0f};
  // With a selection, its bounds take the place of the canvas as the limit, both for the output
  // area and in the driver call. The last rectangle of that call still covers the canvas and the
  // content, so it is not cut down to the selection.
  const Rect limit = sel.content_bounds();
  const Rect target = output_area(settings, source.content_bounds(), limit, limit);
  auto direct = apply_in_with(source, settings, target, limit, &sel,
                              Rect::union_(kCanvas, source.content_bounds()), interrupt::never());
  ASSERT_TRUE(direct);
  EXPECT_EQ(layer_pixels(s, id).read_region(kCanvas), direct->read_region(kCanvas));
  // Outside the selection nothing changed.
  EXPECT_EQ(layer_pixels(s, id).read_region(Rect{240, 0, 250, kH}),
            source.read_region(Rect{240, 0, 250, kH}));
}

TEST(FilterCmds, ASmartObjectGetsASmartFilter) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  SmartObject so;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  // One opaque red pixel on an empty surface: a blur of it is easy to tell from the original, and
  // it lies far enough inside the 8 x 8 canvas to spread both ways.
  Surface cache(kRgba8);
  cache.write_pixel(3, 3, Px{1, 0, 0, 1});
  // Copied, so the local `cache` remains the picture of the pixels before the filter and serves as
  // the driver's input below.
  so.cache = cache;
  d.layers.push_back(Layer::create("S", LayerContent(std::move(so))));
  // Read back from the document because the layer was built in place.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  const auto before = snapshot(s);
  // Kept in a variable because the stored smart filter must hold exactly this object, the "layer"
  // entry included.
  const json::Value params = obj({{"radius", json::Value(2)}, {"layer", json::Value(id.value)}});
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", params));
  // The object is fetched after the run. A filter must leave the layer a smart object; if it had
  // been turned into plain pixels, `get_if` would have nothing to give.
  const SmartObject& got = *s.active_state()->doc->layer(id)->content.get_if<LayerContent::Smart>();
  // The filter is added as one entry with the neutral blending: Normal, full opacity, visible.
  ASSERT_EQ(got.smart_filters.size(), 1u);
  EXPECT_EQ(got.smart_filters[0].command, "filter.blur.gaussianBlur");
  EXPECT_EQ(got.smart_filters[0].params, params);  // "layer" kept, nothing private added
  EXPECT_EQ(got.smart_filters[0].blend, BlendMode::Normal);
  EXPECT_EQ(got.smart_filters[0].opacity, 1.0f);
  EXPECT_TRUE(got.smart_filters[0].visible);
  // The rendered pixels took the blur, through the runner's own driver call: equal to
  // apply_in_with on the rendered pixels over the canvas.
  EXPECT_NE(got.cache->read_region(Rect{0, 0, 8, 8}), cache.read_region(Rect{0, 0, 8, 8}));
  const std::optional<FilterParams> settings = filters::params_for("filter.blur.gaussianBlur", params);
  ASSERT_TRUE(settings.has_value());
  const Rect canvas{0, 0, 8, 8};
  const Rect bounds = cache.content_bounds();
  auto direct = apply_in_with(cache, *settings, output_area(*settings, bounds, canvas, std::nullopt), canvas, nullptr,
                              Rect::union_(canvas, bounds), interrupt::never());
  ASSERT_TRUE(direct);
  // Compares four pixels beyond the canvas on each side as well, so anything written outside it,
  // or missing there, makes the two differ.
  EXPECT_EQ(got.cache->read_region(Rect{-4, -4, 12, 12}), direct->read_region(Rect{-4, -4, 12, 12}));
  expect_one_step(s, before, "Gaussian Blur");
}

TEST(FilterCmds, LastFilterRepeatsTheNewestFilterOnTheActiveLayer) {
  Session s;
  const LayerId l = add_fixture(s);
  // A document and a pixel layer are present here, so the reason is the empty filter history and
  // not the layer.
  EXPECT_EQ(s.disabled_reason_with("filter.lastFilter", json::Value()),
            std::optional<std::string>("no filter applied yet"));
  // The layer is named on purpose: the repeat has to drop that entry, or it would go back to "L".
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur",
                  obj({{"radius", json::Value(4)}, {"layer", json::Value(l.value)}})));
  // The Background becomes active: the repeat goes there, not to "L".
  const LayerId bg = s.active_state()->doc->layers[0].id;
  s.active_state()->active_layer = bg;
  // The newest filter is looked up in the journal and comes back as the command's id with its
  // parameters. The radius is kept and "layer" is taken out, which lets the repeat follow the
  // active layer.
  auto last = filters::last_filter(s.journal);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->first, "filter.blur.gaussianBlur");
  EXPECT_EQ(last->second, obj({{"radius", json::Value(4)}}));
  auto r = run(s, "filter.lastFilter");
  ASSERT_TRUE(r) << r.error();
  // The result's layer id shows where the repeat went: to the Background that was made active
  // above.
  EXPECT_EQ(r->find("layer")->if_number()->as_u64(), std::optional<std::uint64_t>(bg.value));
  // The undo step is named after the filter that was repeated, not after Last Filter.
  EXPECT_EQ(s.active_state()->history.current_label, "Gaussian Blur");
}

TEST(FilterCmds, ALockedOrNonPixelLayerIsRefused) {
  Session s;
  const LayerId id = add_fixture(s);
  {
    auto doc = std::make_shared<Document>(*s.active_state()->doc);
    // The pixels lock refuses the filter outright, unlike the transparency lock above, which lets
    // it run and keeps the alpha.
    doc->layer_mut(id)->locks.pixels = true;
    s.active_state()->doc = doc;
  }
  const auto before = snapshot(s);
  auto r = run(s, "filter.blur.gaussianBlur");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not complete your request because the layer \"L\" is locked");
  expect_unchanged(s, before);
  // A layer named in the parameters takes precedence over the active one: the active layer is
  // locked here, yet the error is about the id that doesn't exist.
  EXPECT_EQ(run(s, "filter.blur.gaussianBlur", obj({{"layer", json::Value(424242)}})).error(),
            EngineError::no_such_layer(LayerId{424242}).message());
  expect_unchanged(s, before);
}

// ---- the readers ---------------------------------------------------------------------------

TEST(FilterParamsFor, TheReadersDefaultsAndClamps) {
  using filters::params_for;
  // The readers are called without validation in front of them, so these lines pin what they make
  // of values that dispatch would refuse. A bad value gives a usable setting, not an error.
  auto p = [](std::string_view text) { return parsed(text); };
  // A fixed command ignores a radius it is handed: 50 has no effect and its own 0.6 stays.
  EXPECT_EQ(params_for("filter.blur.blur", p(R"({"radius":50})")), FilterParams(fk::GaussianBlur{0.6f}));
  EXPECT_EQ(params_for("filter.blur.gaussianBlur", p(R"({"radius":5000})")),
            FilterParams(fk::GaussianBlur{1000.0f}));
  // A string is not taken for a number, even if it spells one, so the default of 1 is used.
  EXPECT_EQ(params_for("filter.blur.gaussianBlur", p(R"({"radius":"5"})")),
            FilterParams(fk::GaussianBlur{1.0f}));
  const auto offset = [&](std::string_view text) {
    return params_for("filter.other.offset", p(text))->get<fk::Offset>()->horizontal;
  };
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3. A value beyond 32 bits stops at the
  // largest signed integer and does not wrap.
  EXPECT_EQ(offset(R"({"horizontal":2.5})"), 3);
  EXPECT_EQ(offset(R"({"horizontal":-2.5})"), -3);
  EXPECT_EQ(offset(R"({"horizontal":1e12})"), 2147483647);
  const auto seed = [&](std::string_view text) {
    return params_for("filter.noise.addNoise", p(text))->get<fk::AddNoise>()->seed;
  };
  // -1 gives 4294967295, the same bits as a 32-bit -1, and the largest unsigned value is kept. One
  // more, 4294967296, gives 2147483647 and does not wrap to 0. A boolean is not a number and gives
  // the default 0. Through dispatch, -1 and 4294967296 are refused by the rules below.
  EXPECT_EQ(seed(R"({"seed":-1})"), 4294967295u);
  EXPECT_EQ(seed(R"({"seed":4294967295})"), 4294967295u);
  EXPECT_EQ(seed(R"({"seed":4294967296})"), 2147483647u);
  EXPECT_EQ(seed(R"({"seed":true})"), 0u);
  // An unknown word gives the default, and words are matched with their case: "ZOOM" is not
  // "zoom", so the method falls back to Spin.
  const auto radial = params_for("filter.blur.radialBlur", p(R"({"quality":"fast","method":"ZOOM"})"));
  EXPECT_EQ(radial->get<fk::RadialBlur>()->quality, RadialQuality::Good);
  EXPECT_EQ(radial->get<fk::RadialBlur>()->method, RadialMethod::Spin);
  EXPECT_EQ(params_for("filter.distort.polarCoordinates", json::Value())->get<fk::PolarCoordinates>()->mode,
            PolarMode::RectangularToPolar);
  // Emboss's angle is passed through as given; 720 is neither clamped nor wrapped to a single
  // turn.
  EXPECT_EQ(params_for("filter.stylize.emboss", p(R"({"angle":720})"))->get<fk::Emboss>()->angle, 720.0f);
  // The wave's minima and maxima are clamped each on its own.
  const auto wave = params_for("filter.distort.wave", p(R"({"wavelengthMin":900,"wavelengthMax":5})"));
  // A minimum above its maximum is therefore kept as given, 900 over 5: the reader neither swaps
  // the two nor reports them.
  EXPECT_EQ(wave->get<fk::Wave>()->wavelengthMin, 900.0f);
  EXPECT_EQ(wave->get<fk::Wave>()->wavelengthMax, 5.0f);
  // An unknown id has no settings, and neither has Last Filter, whose settings are those of the
  // filter it repeats. Callers must test the result before using it.
  EXPECT_FALSE(params_for("filter.render.unknownThing", json::Value()));
  EXPECT_FALSE(params_for("filter.lastFilter", json::Value()));
  // The word must match exactly, so a capital letter reads as not preserving.
  EXPECT_TRUE(filters::preserve(p(R"({"preserve":"roundness"})")));
  EXPECT_FALSE(filters::preserve(p(R"({"preserve":"Roundness"})")));
  EXPECT_EQ(filters::undefined(p(R"({"undefinedAreas":"repeat"})")), UndefinedAreas::Repeat);
  // A value that is not a string falls back to Wrap.
  EXPECT_EQ(filters::undefined(p(R"({"undefinedAreas":5})")), UndefinedAreas::Wrap);
}

// Each summary's defaults are what the reader gives for no parameters.
TEST(FilterParamsFor, SummaryDefaultsAreTheReadersDefaults) {
  for (const CommandSpec& spec : filters::specs()) {
    const auto settings = filters::params_for(spec.id, json::Value(json::Object{}));
    // Last Filter has no settings to compare, so it is left out before the assertion that there
    // are some.
    if (spec.id == "filter.lastFilter") continue;
    SCOPED_TRACE(spec.id);
    ASSERT_TRUE(settings);
    json::Object given;
    for (const commands::ParamField& f : spec.schema->fields) {
      // A field without a default text is left out of the parameters, so the reader's own default
      // fills it on both sides.
      if (f.default_text.empty()) continue;
      // The default texts are read as JSON, so a default that is a word needs its quotes in the
      // schema.
      given.emplace(std::string(f.name), parsed(f.default_text));
    }
    // The whole settings are compared, so a default changed in the reader alone, or in the schema
    // alone, fails under that command's id.
    EXPECT_EQ(filters::params_for(spec.id, json::Value(std::move(given))), settings);
  }
}

// ---- validation ----------------------------------------------------------------------------

TEST(FilterRules, EveryRuleAndItsMessage) {
  // `message` is the part after the prefix that names the command; the prefix is added when
  // comparing.
  struct Case {
    std::string_view id, params, message;  // empty message: passes
  };
  // Some rows pin less obvious rules. Missing parameters (null) pass, but a number in their place
  // does not. A seed written 3.0 is not an integer. An unknown name is reported ahead of a bad
  // value beside it. `layer`, `coalesce` and `target` are accepted by filters besides their own
  // fields. Offset takes 1e308, as it needs just a finite number, and allows "transparent" where
  // Wave does not. Last Filter and commands that are not filters pass unchecked.
  const Case cases[] = {
      {"filter.blur.gaussianBlur", R"({"radius":0.05})", "`radius` must be a number in 0.1..1000"},
      {"filter.blur.gaussianBlur", R"({"radius":1000})", ""},
      {"filter.blur.gaussianBlur", "null", ""},
      {"filter.blur.gaussianBlur", "5", "params must be a JSON object"},
      {"filter.noise.addNoise", R"({"seed":4294967296})", "`seed` must be an integer in 0..4294967295"},
      {"filter.noise.addNoise", R"({"seed":-1})", "`seed` must be an integer in 0..4294967295"},
      {"filter.noise.addNoise", R"({"seed":3.0})", "`seed` must be an integer in 0..4294967295"},
      {"filter.noise.addNoise", R"({"seed":0})", ""},
      {"filter.noise.addNoise", R"({"monochromatic":1})", "`monochromatic` must be a boolean"},
      {"filter.noise.addNoise", R"({"distribution":"Gaussian"})", "`distribution` must be one of uniform|gaussian"},
      {"filter.other.offset", R"({"horizontal":1e308})", ""},
      {"filter.other.offset", R"({"horizontal":"3"})", "`horizontal` must be a finite number"},
      {"filter.other.offset", R"({"undefinedAreas":"edge"})", "`undefinedAreas` must be one of wrap|repeat|transparent"},
      {"filter.blur.gaussianBlur", R"({"radius":"x","foo":1})", "unknown parameter `foo`"},
      {"filter.blur.blur", R"({"coalesce":"k","layer":3})", ""},
      {"filter.blur.blur", R"({"radius":2})", "unknown parameter `radius`"},
      {"filter.blur.blur", R"({"layer":-3})", "`layer` must be an unsigned layer id"},
      {"filter.blur.blur", R"({"coalesce":3})", "`coalesce` must be a string"},
      {"filter.blur.gaussianBlur", R"({"target":{"channel":2}})", ""},
      {"filter.blur.gaussianBlur", R"({"target":"quickMask"})", ""},
      {"filter.blur.gaussianBlur", R"({"target":{"channel":2,"x":1}})", R"(`target` must be pixels, mask, quickMask or {"channel":index})"},
      {"filter.blur.gaussianBlur", R"({"target":"alpha"})", R"(`target` must be pixels, mask, quickMask or {"channel":index})"},
      {"filter.blur.motionBlur", R"({"angle":-361})", "`angle` must be a number in -360..360"},
      {"filter.blur.radialBlur", R"({"method":"twist"})", "`method` must be one of spin|zoom"},
      {"filter.distort.wave", R"({"undefinedAreas":"transparent"})", "`undefinedAreas` must be one of wrap|repeat"},
      {"filter.other.minimum", R"({"radius":0.1})", "`radius` must be a number in 0.2..500"},
      {"filter.lastFilter", R"({"anything":1})", ""},
      {"layer.new.layer", R"({"radius":-1})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    // An empty result means that the parameters pass; otherwise it holds the error that dispatch
    // reports.
    auto e = filters::validation::validate_params(c.id, parsed(c.params));
    if (c.message.empty()) {
      EXPECT_FALSE(e) << e->message();
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->message(), "invalid parameters for `" + std::string(c.id) + "`: " + std::string(c.message));
    }
  }
}

TEST(FilterRules, DispatchRefusesBeforeAnythingChanges) {
  Session s;
  add_fixture(s);
  const auto before = snapshot(s);
  // The same rule as in the table, now through a full dispatch: 0.05 is below the 0.1 minimum and
  // must be refused before the document, the history or anything else in the snapshot is touched.
  auto r = run(s, "filter.blur.gaussianBlur", obj({{"radius", json::Value(0.05)}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `filter.blur.gaussianBlur`: `radius` must be a number in 0.1..1000");
  expect_unchanged(s, before);
}

// Random values inside each range pass and are stored as given; values outside fail and
// the reader clamps them to the nearer end.
TEST(FilterRules, InRangeValuesPassUnclampedAndOutOfRangeFailAndClamp) {
  // A fixed seed, so a failure can be repeated.
  std::mt19937 rng(78);
  const int rounds = 40;
  for (const CommandSpec& spec : filters::specs()) {
    // Commands without the strict flag are not held to their schema by the rules, so they are
    // skipped.
    if (!spec.has(kStrictParams)) continue;
    for (const commands::ParamField& f : spec.schema->fields) {
      // Needs a number with both ends given. Open-ended numbers and fields of other kinds, such as
      // Add Noise's integer seed, have no pair of ends to test this way.
      if (!f.min || !f.max || f.kind != commands::ParamField::Kind::Number) continue;
      SCOPED_TRACE(std::string(spec.id) + " " + std::string(f.name));
      std::uniform_real_distribution<double> inside(*f.min, *f.max);
      for (int k = 0; k < rounds; ++k) {
        // A value a float holds exactly, so the stored value can be compared.
        const float v = static_cast<float>(inside(rng));
        // Narrowing to float can step just past an end of the range, which would make a good value
        // fail, so it is brought back inside. The end itself may not be exact as a float, hence
        // the cast to float and back in the comparison below.
        const double d = std::clamp(static_cast<double>(v), *f.min, *f.max);
        const json::Value params(json::Object{{std::string(f.name), json::Value(d)}});
        EXPECT_FALSE(filters::validation::validate_params(spec.id, params));
        const json::Value written = to_json(*filters::params_for(spec.id, params));
        EXPECT_EQ(written.find(f.name)->if_number()->as_f64(), static_cast<double>(static_cast<float>(d)));
        // The distance from the range grows with k. For a radius in 0.1..1000 the first round
        // tries -0.9 and 1001, the last one -39.9 and 1040.
        for (double out : {*f.min - 1 - k, *f.max + 1 + k}) {
          const json::Value bad(json::Object{{std::string(f.name), json::Value(out)}});
          EXPECT_TRUE(filters::validation::validate_params(spec.id, bad));
          const json::Value clamped = to_json(*filters::params_for(spec.id, bad));
          const double got = clamped.find(f.name)->if_number()->as_f64();
          // Motion Blur's and Emboss's angles and Radial Blur's centre are not clamped.
          const bool unclamped = (f.name == "angle" && (spec.id == "filter.blur.motionBlur" ||
                                                        spec.id == "filter.stylize.emboss")) ||
                                 f.name == "centerX" || f.name == "centerY";
          // An unclamped field must come back as it was given, although the validator refuses it
          // just like the others. The rest land on the nearer end, compared as floats because that
          // is how the settings hold them.
          const double want = unclamped ? static_cast<float>(out)
                                        : static_cast<float>(out < *f.min ? *f.min : *f.max);
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

// ---- Clouds, Difference Clouds, Average, Equalize -------------------------------------------

namespace region {

// The cloud value restated from its definition: 32-bit floats, wrapping 32-bit products.
float cloud(std::uint32_t seed, float scale, int x, int y) {
  // Hashes a lattice point to a value in 0..1. The casts to unsigned make negative coordinates
  // wrap in a defined way. The low 24 bits are combined with the 17 bits left by the shift, so the
  // result stays below 2^24, which a float holds exactly, and the division by 2^24 - 1 gives at
  // most 1.
  const auto h = [](std::uint32_t s, std::int32_t X, std::int32_t Y) {
    std::uint32_t k = s * 0xCB1AB31Fu ^ std::uint32_t(Y) * 0xD8163841u ^ std::uint32_t(X) * 0x8DA6B343u;
    k = (k ^ (k >> 13)) * 0x5BD1E995u;
    return float((k & 0xFFFFFFu) ^ (k >> 15)) / 16777215.0f;
  };
  const auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
  // `f` is lattice cells per pixel and doubles with each of the eight layers. At scale 16 the
  // first layer's cells are 16 pixels wide and the fifth's are 1, so from there on whole pixels
  // fall right on lattice points and nothing is interpolated.
  float sum = 0, f = 1 / scale;
  for (std::uint32_t i = 0; i < 8; ++i, f *= 2) {
    const float fx = f * float(x), fy = f * float(y);
    // Floor, not truncation, so that the fraction below stays in 0..1 for negative positions too.
    const std::int32_t ix = std::int32_t(std::floor(fx)), iy = std::int32_t(std::floor(fy));
    const float tx = fx - float(ix), ty = fy - float(iy);
    // Smooths the fractions so that the slope is zero at the cell edges: 0.25 becomes 0.15625,
    // while 0, 0.5 and 1 stay.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // Gives each layer a seed of its own, so the layers don't repeat one pattern at different
    // sizes.
    const std::uint32_t s = seed + 7919u * i;
    sum += std::ldexp(1.0f, -int(i)) *
           mix(mix(h(s, ix, iy), h(s, ix + 1, iy), sx), mix(h(s, ix, iy + 1), h(s, ix + 1, iy + 1), sx), sy);
  }
  // The weights 1, 1/2 .. 1/128 add up to 1.9921875, so the division brings the sum to 0..1. The
  // contrast is then stretched around the middle and cut off: 0.5 stays, 0.7 becomes 0.94 and 0.8
  // would be 1.16, so it becomes 1.
  return std::clamp((sum / 1.9921875f - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
}

// A session with one pixel layer of w x h pixels painted by f(x, y).
template <class F>
Session& with_layer(Session& s, int w, int h, F f, bool transparency_lock = false) {
  // The layer painted here is the document's layer 0, which `pixels` below and the tests' own
  // lookups rely on.
  Document d = Document::create("r", w, h, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  std::vector<float> v;
  // Rows outside, columns inside: `write_region` gets the values row by row, four floats a pixel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Px p = f(x, y);
      v.insert(v.end(), p.begin(), p.end());
    }
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, w, h}, v);
  l.locks.transparency = transparency_lock;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  return s;
}

// Refers to the current document's layer, so a copy is needed to keep the pixels across a command.
const Surface& pixels(const Session& s) { return *s.active_state()->doc->layers[0].surface(); }

// The nearest 8-bit level after clamping; 0.5 is 127.5 levels and rounds up to 128. Comparing
// levels hides float differences too small to be stored.
std::uint8_t byte(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace region

// Allows one 8-bit level per component, for expected values such as 0.5 that 8 bits can't hold.
void expect_near(const Px& got, const Px& want) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1.0f / 255) << "component " << k;
}

TEST(RegionFilters, CloudsFollowTheirDefinitionAndTheirSeed) {
  // `seed` is the value sent, `as` the seed it must be read as, and `scale` the cell size expected
  // for a canvas of this size.
  struct Case {
    int w, h;
    json::Value seed;
    std::uint32_t as;
    float scale;
    bool difference = false;
  };
  // A missing, negative or fractional seed reads as 0. 4294967297 is 2^32 + 1 and keeps its low 32
  // bits, so it reads as 1. The scale goes with the size: 16 at 40 x 30 and 25 at 100 x 12.
  const Case cases[] = {
      {40, 30, json::Value(7), 7, 16},         {40, 30, json::Value(), 0, 16},
      {40, 30, json::Value(-1), 0, 16},        {40, 30, json::Value(1.5), 0, 16},
      {40, 30, json::Value(4294967297ull), 1, 16}, {100, 12, json::Value(3), 3, 25},
      {40, 30, json::Value(9), 9, 16, true},
  };
  std::vector<std::uint8_t> seed0, seed1;
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.seed) + " " + std::to_string(c.w));
    Session s;
    region::with_layer(s, c.w, c.h, [](int, int) { return Px{0, 0, 0, 1}; });
    s.tool.foreground = {0.2f, 0.4f, 0.0f, 1};
    s.tool.background = {1, 0.4f, 0.6f, 1};
    // On the black layer the difference with the clouds is the clouds themselves, and with black
    // and white as the colours the same formula below serves both commands.
    if (c.difference) s.tool.foreground = {0, 0, 0, 1}, s.tool.background = {1, 1, 1, 1};
    const std::string id = c.difference ? "filter.render.differenceClouds" : "filter.render.clouds";
    // A null seed stands for leaving the parameter out.
    json::Value params = c.seed.is_null() ? obj({}) : obj({{"seed", c.seed}});
    EXPECT_TRUE(edit_checks::edited(s, id, params, c.difference ? "Difference Clouds" : "Clouds").is_null());
    int wrong = 0;
    std::vector<std::uint8_t> red;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const float v = region::cloud(c.as, c.scale, x, y);
        const Px& fg = s.tool.foreground;
        const Px& bg = s.tool.background;
        const Px got = region::pixels(s).rgba(x, y);
        // The value blends from foreground to background: for red, 0.2 to 1, so a value of 0.5
        // gives 0.6, level 153. Green is 0.4 in both colours and must stay flat. Mismatches are
        // counted, so a broken pattern gives one failure and not thousands.
        for (int k = 0; k < 3; ++k) wrong += region::byte(got[k]) == region::byte(fg[k] + (bg[k] - fg[k]) * v) ? 0 : 1;
        wrong += got[3] == 1 ? 0 : 1;
        red.push_back(region::byte(got[0]));
      }
    EXPECT_EQ(wrong, 0);
    // Kept from the 40 x 30 runs for the check after the loop: seeds 0 and 1 must give different
    // patterns, or the seed would be ignored.
    if (c.w == 40 && c.as == 0) seed0 = red;
    if (c.w == 40 && c.as == 1) seed1 = red;
  }
  EXPECT_NE(seed0, seed1);
}

// A run over a region whose float copies and rewritten tiles would pass the preferences'
// memory limit is refused before it starts, the limit named and the document unchanged, as
// the other filters are; the same canvas with a small selection runs.
TEST(RegionFilters, TheMemoryLimitRefusesARunBeforeItStarts) {
  Session s;
  // 6000 x 6000 RGBA of 8 bits: 4 + 1 floats of samples and coverage, two float RGBA
  // copies and the new 4-byte plane of tiles, 56 bytes a pixel, 1923 MiB; no tile is stored,
  // so the undo history keeps nothing of the old plane's size.
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, 6000, 256));
  // The amount is the same for the four commands, as they work on the same region: 36,000,000
  // pixels at 56 bytes are 2,016,000,000 bytes, or 1922.6 MiB, shown as 1923.
  for (const auto& [id, label] : {std::pair{"filter.render.clouds", "Clouds"},
                                  std::pair{"filter.render.differenceClouds", "Difference Clouds"},
                                  std::pair{"filter.blur.average", "Average"},
                                  std::pair{"image.adjustments.equalize", "Equalize"}})
    EXPECT_EQ(edit_checks::refused(s, id, obj({})),
              std::string(label) + " needs about 1923 MiB, more than the memory limit of 256 MiB (Preferences "
                                   "\u203a Performance \u203a Memory usage (MB))");
  // The cost goes by the region and not by the canvas: 64 x 64 pixels at 56 bytes are about 224
  // KiB, far below the limit.
  ASSERT_TRUE(edit_checks::run(s, "select.rect", obj({{"x", 10}, {"y", 10}, {"width", 64}, {"height", 64}})));
  auto ran = edit_checks::run(s, "filter.render.clouds", obj({}));
  ASSERT_TRUE(ran) << ran.error();
}

TEST(RegionFilters, CloudsThroughSelectionsLocksAndMasks) {
  {  // A transparency lock keeps the alpha; a feathered selection fades the clouds out.
    Session s;
    region::with_layer(s, 40, 30, [](int, int) { return Px{1, 1, 1, 0.5f}; }, true);
    // The rectangle covers x 10..29 and y 10..19, so (20, 15) is at its middle and (2, 2) lies 8
    // pixels out from its corner, where a feather of 3 has faded out.
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 10}, {"y", 10}, {"width", 20}, {"height", 10}, {"feather", 3}})));
    edit_checks::edited(s, "filter.render.clouds", obj({}), "Clouds");
    // 0.5 is stored as level 128, and the lock must bring back exactly that level, hence the
    // comparison without tolerance.
    EXPECT_EQ(region::pixels(s).rgba(20, 15)[3], 128 / 255.0f);
    EXPECT_NE(region::pixels(s).rgba(20, 15)[0], 1.0f) << "the clouds are there";
    expect_near(region::pixels(s).rgba(2, 2), Px{1, 1, 1, 0.5f});
  }
  {  // The pixels lock refuses; an empty region still commits the step.
    Session s;
    region::with_layer(s, 40, 30, [](int, int) { return Px{1, 1, 1, 1}; });
    // A local copy that is changed twice: first locked, then unlocked with a selection. Each time
    // a new shared document is made from it, and at the end it is what the layer is compared with.
    Document d = *s.active_state()->doc;
    d.layers[0].locks.pixels = true;
    s.active_state()->doc = std::make_shared<const Document>(d);
    EXPECT_EQ(edit_checks::refused(s, "filter.render.clouds", obj({})),
              "Could not complete your request because the layer \"L\" is locked");
    d.layers[0].locks.pixels = false;
    Surface off(selection::kSelectionFormat);
    // The selection exists but lies wholly outside the canvas, so no pixel is left to paint. That
    // is not an error: the command still counts as an edit, and the layer must equal the copy from
    // before.
    off.fill_rect(Rect{-20, -20, -5, -5}, std::array{1.0f});
    d.selection = off;
    s.active_state()->doc = std::make_shared<const Document>(d);
    edit_checks::edited(s, "filter.render.clouds", obj({}), "Clouds");
    EXPECT_EQ(s.active_state()->doc->layers[0], d.layers[0]);
  }
  {  // "target": "mask" fills the layer mask with the pattern's grey values.
    Session s;
    region::with_layer(s, 40, 30, [](int, int) { return Px{1, 1, 1, 1}; });
    Document d = *s.active_state()->doc;
    d.layers[0].mask = LayerMask::reveal_all();
    s.active_state()->doc = std::make_shared<const Document>(d);
    // With black to white, the blend from foreground to background is the cloud value itself, so
    // the mask can be compared with it directly.
    s.tool.foreground = {0, 0, 0, 1};
    s.tool.background = {1, 1, 1, 1};
    edit_checks::edited(s, "filter.render.clouds", obj({{"target", "mask"}}), "Clouds");
    std::array<float, 1> m{};
    s.active_state()->doc->layers[0].mask->surface.read_pixel(17, 9, m);
    // No seed was given, so seed 0 applies, with scale 16 for this size as in the table of the
    // clouds test.
    EXPECT_EQ(region::byte(m[0]), region::byte(region::cloud(0, 16, 17, 9)));
    // The layer's own pixels must stay white: painting the mask must not reach them.
    EXPECT_EQ(s.active_state()->doc->layers[0].surface()->rgba(17, 9), (Px{1, 1, 1, 1}));
  }
}

TEST(RegionFilters, AverageWeighsByCoverageAndOpacity) {
  // `paint` is a plain function pointer, so the lambdas in the table can't capture anything.
  // Without `sel` the whole layer is averaged, and the outside point is then filled like the
  // inside one.
  struct Case {
    const char* what;
    Px (*paint)(int, int);
    std::optional<Rect> sel;
    Px inside, outside;  // at (1, 1) and at (38, 28)
  };
  // In the first case colour is weighted by alpha: half the pixels are transparent, so alpha
  // averages to 0.5 but the colour stays full red and is not darkened by the empty half. In the
  // last, the selection holds 50 red and 50 blue pixels, which gives 0.5 of both; (38, 28) is
  // outside it, in an even column, and keeps its red.
  const Case cases[] = {
      {"half red, half transparent", [](int x, int) { return x < 20 ? Px{1, 0, 0, 1} : Px{0, 0, 0, 0}; }, std::nullopt,
       {1, 0, 0, 0.5f}, {1, 0, 0, 0.5f}},
      {"fully transparent: no change", [](int, int) { return Px{0, 0, 0, 0}; }, std::nullopt, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"red and blue in the selection", [](int x, int) { return x % 2 ? Px{0, 0, 1, 1} : Px{1, 0, 0, 1}; },
       Rect{0, 0, 10, 10}, {0.5f, 0, 0.5f, 1}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    region::with_layer(s, 40, 30, c.paint);
    if (c.sel)
      ASSERT_TRUE(run(s, "select.rect", obj({{"x", c.sel->x0}, {"y", c.sel->y0}, {"width", c.sel->width()},
                                             {"height", c.sel->height()}})));
    edit_checks::edited(s, "filter.blur.average", obj({}), "Average");
    expect_near(region::pixels(s).rgba(1, 1), c.inside);
    expect_near(region::pixels(s).rgba(38, 28), c.outside);
  }
}

TEST(RegionFilters, EqualizeMatchesAHistogramComputation) {
  // A fixed pattern, not random. Levels run 60..109 in red, 100..139 in green and 0..89 in blue,
  // so the channels overlap in part, and a curve made per channel would give other results than
  // the shared one.
  const auto noise = [](int x, int y) {
    return Px{float((x * 7 + y * 3) % 50 + 60) / 255, float((x * y) % 40 + 100) / 255, float((x + 2 * y) % 90) / 255, 1};
  };
  struct Case {
    const char* what;
    Px (*paint)(int, int);
    std::optional<Rect> sel;
  };
  const Case cases[] = {
      {"noise", noise, std::nullopt},
      {"noise in a selection", noise, Rect{5, 4, 20, 12}},
      {"0.2 and 0.8 equally", [](int x, int) { return x % 2 ? Px{0.2f, 0.2f, 0.2f, 1} : Px{0.8f, 0.8f, 0.8f, 1}; },
       std::nullopt},
      {"uniform grey: identity", [](int, int) { return Px{0.5f, 0.5f, 0.5f, 1}; }, std::nullopt},
  };
  // These hide the file's larger canvas within this test.
  constexpr int kW = 30, kH = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    region::with_layer(s, kW, kH, c.paint);
    // The histogram is taken from the selection or, without one, from the whole canvas; pixels
    // outside it must keep their values.
    const Rect r = c.sel.value_or(Rect{0, 0, kW, kH});
    if (c.sel)
      ASSERT_TRUE(run(s, "select.rect", obj({{"x", r.x0}, {"y", r.y0}, {"width", r.width()}, {"height", r.height()}})));
    const Surface before = region::pixels(s);
    // bincount of the selected values, cumsum, (cdf - cdf_min) / (total - cdf_min).
    std::vector<double> counts(256);
    // The three components go into one histogram, so they share one curve; 30 x 16 pixels count
    // 1440 values.
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x)
        for (int k = 0; k < 3; ++k) counts[region::byte(before.rgba(x, y)[k])] += 1;
    std::vector<double> cdf(256);
    std::partial_sum(counts.begin(), counts.end(), cdf.begin());
    // The count of the darkest level present, which is also the first cumulative value that is not
    // zero. Subtracting it sends that level to 0.
    const double lo = *std::find_if(counts.begin(), counts.end(), [](double n) { return n > 0; });
    // Uniform grey comes out as it went in, so this case has to be allowed to leave the document
    // unchanged.
    edit_checks::edited_or_unchanged(s, "image.adjustments.equalize", obj({}), "Equalize");
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < 3; ++k) {
          const std::uint8_t was = region::byte(before.rgba(x, y)[k]);
          const bool in = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
          // With 0.2 and 0.8 in equal parts, levels 51 and 204 count 720 each: 51 goes to (720 -
          // 720) / 720 = 0 and 204 to (1440 - 720) / 720 = 1. With a single level the divisor
          // would be zero, so that case is taken out first and keeps its value.
          const double want = !in ? was / 255.0 : cdf[255] == lo ? was / 255.0 : (cdf[was] - lo) / (cdf[255] - lo);
          wrong += region::byte(region::pixels(s).rgba(x, y)[k]) == region::byte(float(want)) ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace filter_cmds_test
}  // namespace brevanto
