// Edit > Fill and the fill keys: every contents kind, the target planes, the refusals with
// their texts, the one undo step (none when the fill misses the canvas), and the keys'
// rewriting of their parameters.
#include "engine/commands/fill/fill_cmds.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace fill_cmds_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
using Px = std::array<float, 4>;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A 40 x 30 RGB document with one pixel layer "L" of opaque blue (active) and the
// session's foreground red, background green.
void open_doc(Session& s, ColorMode mode = ColorMode::Rgb) {
  Document d = Document::create("f", 40, 30, mode, SampleType::U8);
  const PixelFormat f{mode, SampleType::U8, true};
  Layer l = Layer::raster("L", f);
  const Surface blue = [&] {
    Surface t(kRgba8);
    t.fill_rect(Rect{0, 0, 40, 30}, std::array{0.0f, 0.0f, 1.0f, 1.0f});
    return t.convert(f);
  }();
  l.content.get<LayerContent::Raster>() = blue;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  s.tool.foreground = {1, 0, 0, 1};
  s.tool.background = {0, 1, 0, 1};
}

// Gives the active document a selection of `r` (which may lie off the canvas).
void set_selection(Session& s, const Rect& r) {
  DocState* st = s.active_state();
  Document d = *st->doc;
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(r, std::array{1.0f});
  d.selection = std::move(sel);
  st->doc = std::make_shared<const Document>(std::move(d));
}

Px at(const Session& s, int x, int y) { return s.active_state()->doc->layers[0].surface()->rgba(x, y); }

void expect_px(const Px& got, const Px& want, float tol = 0.5f / 255.0f) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(FillCmdsTest, EveryColourContentsFillsTheSelection) {
  const float g = 128.0f / 255.0f;
  struct Case {
    json::Value params;
    std::string contents;
    Px want;
  };
  const Case cases[] = {
      {json::Value(), "color", {1, 0, 0, 1}},
      {obj({{"contents", "foreground"}}), "foreground", {1, 0, 0, 1}},
      {obj({{"contents", "BACKGROUND"}}), "background", {0, 1, 0, 1}},
      {obj({{"contents", "color"}, {"color", "#ffff00"}}), "color", {1, 1, 0, 1}},
      {obj({{"contents", "color"}, {"color", arr({0, 1, 1})}}), "color", {0, 1, 1, 1}},
      {obj({{"contents", "black"}}), "black", {0, 0, 0, 1}},
      {obj({{"contents", "Gray"}}), "gray", {g, g, g, 1}},
      {obj({{"contents", "white"}}), "white", {1, 1, 1, 1}},
      {obj({{"contents", "white"}, {"opacity", 250}}), "white", {1, 1, 1, 1}},
      {obj({{"contents", "white"}, {"opacity", 50}}), "white", {g, g, 1, 1}},  // 127.5 rounds up
      {obj({{"contents", "white"}, {"mode", "multiply"}}), "white", {0, 0, 1, 1}},
      {obj({{"contents", "black"}, {"mode", "Screen"}}), "black", {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 5}, {"y", 4}, {"width", 10}, {"height", 6}})));
    const json::Value r = edit_checks::edited(s, "edit.fill", c.params, "Fill");
    EXPECT_EQ(r, obj({{"contents", json::Value(c.contents)}}));
    expect_px(at(s, 5, 4), c.want);
    expect_px(at(s, 14, 9), c.want);
    expect_px(at(s, 4, 4), {0, 0, 1, 1});
    expect_px(at(s, 15, 9), {0, 0, 1, 1});
  }
  // A colour of another JSON type is refused, and fills nothing.
  Session s;
  open_doc(s);
  ASSERT_TRUE(run(s, "select.rect", obj({{"x", 5}, {"y", 4}, {"width", 10}, {"height", 6}})));
  EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"color", true}})),
            "invalid parameters for `edit.fill`: `color`: invalid type: boolean `true`, expected a "
            "string or a sequence");
}

// A fill over a canvas whose layer would need more than the preferences' memory limit is
// refused before it starts, the limit named and the document unchanged, as a filter's run
// is; a small canvas under the same limit fills.
TEST(FillCmdsTest, TheMemoryLimitRefusesAFillBeforeItStarts) {
  Session s;
  // 6000 x 6000 RGBA of 8 bits: 137 MiB a surface, over 128 MiB; no tile is stored, so the
  // undo history keeps nothing of the old plane's size.
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, 6000, 128));
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const std::size_t steps = s.active_state()->history.undo_.size();
  // Half opacity: every tile is new (an opaque full fill shares one tile and is not refused).
  const auto refused = run(s, "edit.fill", obj({{"contents", json::Value("black")}, {"opacity", 50}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Fill needs about 138 MiB, more than the memory limit of 128 MiB (Preferences \u203a Performance \u203a "
            "Memory usage (MB))");
  EXPECT_EQ(s.active_state()->doc, before);
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  Session small;
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(small, 64, 128));
  EXPECT_TRUE(run(small, "edit.fill", obj({{"contents", json::Value("black")}, {"opacity", 50}})));
  EXPECT_TRUE(run(s, "edit.fill", obj({{"contents", json::Value("black")}})));
}

// So is a stroke, whose float copies of the canvas come before its tiles: 40 bytes a pixel
// of buffers and the new 4-byte plane (the blank plane it replaces stores nothing), 1511
// MiB at 6000 x 6000; the small canvas strokes.
TEST(FillCmdsTest, TheMemoryLimitRefusesAStrokeBeforeItStarts) {
  for (const std::int32_t side : {6000, 64}) {
    SCOPED_TRACE(side);
    Session s;
    ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, side, 256));
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 5}, {"y", 4}, {"width", 10}, {"height", 6}})));
    if (side == 64) {
      EXPECT_TRUE(run(s, "edit.stroke", obj({{"width", 2}})));
      continue;
    }
    EXPECT_EQ(edit_checks::refused(s, "edit.stroke", obj({{"width", 2}})),
              "Stroke needs about 1511 MiB, more than the memory limit of 256 MiB (Preferences \u203a Performance "
              "\u203a Memory usage (MB))");
  }
}

TEST(FillCmdsTest, RefusalsNameTheirParameters) {
  const std::string e = "invalid parameters for `edit.fill`: ";
  struct Case {
    json::Value params;
    std::string message;
  };
  const Case cases[] = {
      {obj({{"contents", "plaid"}}),
       e + "unknown contents `plaid` (foreground|background|color|contentAware|pattern|history|black|gray|white)"},
      {obj({{"contents", 3}}), e + "`contents` must be a string, not 3"},
      {obj({{"mode", "passThrough"}}), e + "unknown blend mode `passThrough`"},
      {obj({{"mode", "sparkle"}}), e + "unknown blend mode `sparkle`"},
      {obj({{"mode", arr({1})}}), e + "`mode` must be a blend mode name, not [1]"},
      {obj({{"opacity", "half"}}), e + "`opacity` must be a number 0..100, not \"half\""},
      {obj({{"preserveTransparency", 1}}), e + "`preserveTransparency` must be true or false, not 1"},
      {obj({{"contents", "history"}, {"state", -1}}), e + "`state` must be a history state index, not -1"},
      {obj({{"contents", "history"}, {"state", 1.5}}), e + "`state` must be a history state index, not 1.5"},
      {obj({{"contents", "history"}, {"state", 2}}), e + "no history state 2 (0..=1)"},
      {obj({{"contents", "history"}, {"target", obj({{"channel", 0}})}}),
       "the target did not exist (as pixels, a mask or a channel) in that history state"},
      {obj({{"contents", "pattern"}, {"pattern", "no such"}}),
       e + "no pattern \"no such\" (see pattern.list)"},
      {obj({{"contents", "contentAware"}}), "Content-Aware fill needs a selection"},
      {obj({{"contents", "contentAware"}, {"target", "quickMask"}, {"colorAdaptation", 2}}),
       "Content-Aware fill needs a selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "edit.fill", obj({{"contents", "white"}})));  // one undo state
    EXPECT_EQ(edit_checks::refused(s, "edit.fill", c.params), c.message);
  }
}

TEST(FillCmdsTest, ContentAwareChecksComeBeforeTheSynthesis) {
  const auto with_selection = [](Session& s, int x, int y, int w, int h) {
    open_doc(s);
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", x}, {"y", y}, {"width", w}, {"height", h}})));
  };
  {
    Session s;
    with_selection(s, 2, 2, 5, 5);
    EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"contents", "contentAware"}, {"colorAdaptation", "yes"}})),
              "invalid parameters for `edit.fill`: `colorAdaptation` must be true or false, not \"yes\"");
    EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"contents", "contentAware"}, {"target", "quickMask"}})),
              "Content-Aware fill works on layer pixels only");
    // Without a synthesis (an empty stand-in) the fill says so after those checks.
    const fill_cmds::ContentAwareScope none(nullptr);
    EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"contents", "contentAware"}})),
              std::string(fill_cmds::kNoContentAware));
  }
  {
    Session s;
    open_doc(s);
    set_selection(s, Rect{100, 100, 105, 105});
    EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"contents", "contentAware"}})),
              "the selection is outside the canvas");
    // A colour fill of the same selection succeeds without an undo step.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    EXPECT_EQ(run(s, "edit.fill", json::Value()), obj({{"contents", "color"}}));
    edit_checks::expect_unchanged(s, before);
  }
}

// The build's synthesis: stripes of period 4 continue into the selected hole, everything
// outside it stays, as one step "Fill"; a selection covering the whole window leaves
// nothing to sample from.
TEST(FillCmdsTest, ContentAwareFillsTheSelectionFromItsSurroundings) {
  Session s;
  open_doc(s);
  const auto stripe = [](int x) { return x % 4 < 2 ? Px{1, 0, 0, 1} : Px{0, 0, 1, 1}; };
  {
    DocState* st = s.active_state();
    Document d = *st->doc;
    Surface& px = d.layers[0].content.get<LayerContent::Raster>();
    for (int x = 0; x < 40; ++x) px.fill_rect(Rect{x, 0, x + 1, 30}, stripe(x));
    st->doc = std::make_shared<const Document>(std::move(d));
  }
  set_selection(s, Rect{12, 9, 19, 16});
  edit_checks::edited(s, "edit.fill", obj({{"contents", "contentAware"}}), "Fill");
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      expect_px(at(s, x, y), stripe(x), 0.02f);
    }
  Session all;
  open_doc(all);
  set_selection(all, Rect{0, 0, 40, 30});
  EXPECT_EQ(edit_checks::refused(all, "edit.fill", obj({{"contents", "contentAware"}})),
            "Content-Aware fill needs pixels outside the selection to sample from");
}

TEST(FillCmdsTest, SamplingWindowAndWindowSize) {
  const Rect canvas{0, 0, 4000, 3000};
  // A 60 x 10 hole: side round(4 sqrt(60 x 50)) = 219, centred and kept inside.
  EXPECT_EQ(fill_cmds::sampling_window(Rect{1000, 1000, 1060, 1010}, canvas), (Rect{920, 895, 1139, 1114}));
  EXPECT_EQ(fill_cmds::sampling_window(Rect{0, 0, 60, 10}, canvas), (Rect{0, 0, 219, 219}));
  EXPECT_EQ(fill_cmds::sampling_window(Rect{3990, 2990, 4000, 3000}, canvas), (Rect{3800, 2800, 4000, 3000}));
  EXPECT_EQ(fill_cmds::sampling_window(Rect{5000, 0, 5010, 10}, canvas), (Rect{0, 0, 0, 0}));
  // 4000 x 10: side round(4 sqrt(4000 x 50)) = 1789; the width spans the canvas.
  EXPECT_EQ(fill_cmds::sampling_window(Rect{0, 0, 4000, 10}, canvas), (Rect{0, 0, 4000, 1789}));
  EXPECT_TRUE(fill_cmds::window_size(Rect{0, 0, 20000, 20000}));
  auto big = fill_cmds::window_size(Rect{0, 0, 20000, 20001});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "the selection is too large for Content-Aware fill");
  EXPECT_EQ(*fill_cmds::window_size(Rect{}), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(FillCmdsTest, OpacityZeroStillRecordsAStep) {
  Session s;
  open_doc(s);
  edit_checks::edited(s, "edit.fill", obj({{"opacity", -5}}), "Fill");
  expect_px(at(s, 3, 3), {0, 0, 1, 1});
}

TEST(FillCmdsTest, TargetPlanesAndPreservedTransparency) {
  {  // The layer mask.
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "layer.layerMask.revealAll"));
    edit_checks::edited(s, "edit.fill", obj({{"contents", "black"}, {"target", "mask"}}), "Fill");
    const Layer& l = s.active_state()->doc->layers[0];
    ASSERT_TRUE(l.mask);
    EXPECT_EQ(l.mask->surface.rgba(7, 7)[0], 0.0f);
    expect_px(at(s, 7, 7), {0, 0, 1, 1});
  }
  {  // An alpha channel, through the selection.
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "channel.new"));
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 0}, {"y", 0}, {"width", 4}, {"height", 4}})));
    edit_checks::edited(s, "edit.fill", obj({{"contents", "white"}, {"target", obj({{"channel", 0}})}}), "Fill");
    const Document& d = *s.active_state()->doc;
    ASSERT_EQ(d.channels.size(), 1u);
    EXPECT_EQ(d.channels[0].surface.rgba(1, 1)[0], 1.0f);
    EXPECT_EQ(d.channels[0].surface.rgba(5, 5)[0], 0.0f);
    expect_px(at(s, 1, 1), {0, 0, 1, 1});
  }
  {  // Preserve transparency, asked for or by the lock: transparent pixels stay so.
    for (int how = 0; how < 2; ++how) {
      Session s;
      Document d = Document::create("t", 8, 8, ColorMode::Rgb, SampleType::U8);
      Layer l = Layer::raster("L", kRgba8);
      l.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 4, 8}, std::array{0.0f, 0.0f, 1.0f, 1.0f});
      l.locks.transparency = how == 1;
      d.layers.push_back(std::move(l));
      s.add_document(std::move(d));
      ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
      edit_checks::edited(s, "edit.fill", obj({{"contents", "white"}, {"preserveTransparency", how == 0}}), "Fill");
      EXPECT_EQ(at(s, 1, 1), (Px{1, 1, 1, 1}));
      EXPECT_EQ(at(s, 6, 1)[3], 0.0f);
    }
  }
}

TEST(FillCmdsTest, QuickMaskEmptyPatternAndTheContentAwareSeam) {
  {  // The Quick Mask, through the selection it shows.
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "select.editInQuickMaskMode", obj({{"on", true}})));
    ASSERT_TRUE(s.active_state()->doc->quick_mask);
    edit_checks::edited(s, "edit.fill", obj({{"contents", "white"}, {"target", "quickMask"}}), "Fill");
    EXPECT_EQ(s.active_state()->doc->quick_mask->surface.rgba(9, 9)[0], 1.0f);
    expect_px(at(s, 9, 9), {0, 0, 1, 1});
  }
  {  // A pattern without pixels.
    Session s;
    open_doc(s);
    DocState* st = s.active_state();
    Document d = *st->doc;
    d.patterns.push_back(pattern::Pattern::create("Hollow", Surface(kRgba8), 0, 0));
    st->doc = std::make_shared<const Document>(std::move(d));
    EXPECT_EQ(edit_checks::refused(s, "edit.fill", obj({{"contents", "pattern"}, {"pattern", "Hollow"}})),
              "invalid parameters for `edit.fill`: the pattern is empty");
  }
  {  // Content-aware on a layer without pixels of its own (the handler asked directly: the
     // enable test already refuses a fill layer).
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "layer.newFillLayer.solidColor", obj({{"color", "#ff0000"}})));
    set_selection(s, Rect{2, 2, 6, 6});
    auto r = fill_cmds::fill(s, obj({{"contents", "contentAware"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Content-Aware fill needs a pixel layer");
  }
  {  // With a synthesis standing in: it gets the layer, the selection, the window, the
     // adaptation flag and the seed, and its pixels are laid down as one step.
    static Rect seen_window;
    static std::uint64_t seen_seed = 0;
    static bool seen_adaptation = true;
    const fill_cmds::ContentAwareFill synth = [](const fill_cmds::ContentAwareRequest& r)
        -> std::expected<fill_cmds::FillSource, EngineError> {
      seen_window = r.window;
      seen_seed = r.seed;
      seen_adaptation = r.color_adaptation;
      return fill_cmds::FillSource{fill_cmds::FillSource::Solid{{0, 1, 0, 1}}};
    };
    const fill_cmds::ContentAwareScope scope(synth);
    for (const auto& [seed, want] : std::vector<std::pair<json::Value, std::uint64_t>>{
             {json::Value(7), 7}, {json::Value(-3), 1}, {json::Value(2.5), 1}, {json::Value(), 1}}) {
      Session s;
      open_doc(s);
      set_selection(s, Rect{10, 10, 15, 12});
      json::Value params = obj({{"contents", "contentAware"}, {"colorAdaptation", false}});
      if (!seed.is_null()) params.if_object()->emplace("seed", seed);
      edit_checks::edited(s, "edit.fill", params, "Fill");
      EXPECT_EQ(seen_seed, want);
      EXPECT_FALSE(seen_adaptation);
      EXPECT_EQ(seen_window, fill_cmds::sampling_window(Rect{10, 10, 15, 12}, Rect{0, 0, 40, 30}));
      expect_px(at(s, 11, 11), {0, 1, 0, 1});
      expect_px(at(s, 9, 11), {0, 0, 1, 1});
    }
  }
}

TEST(FillCmdsTest, FillKeysRewriteTheirParameters) {
  struct Case {
    std::string id;
    json::Value params;
    Px want;  // at (1, 1), over opaque blue
  };
  const Case cases[] = {
      {"edit.fillForeground", obj({{"opacity", 50}, {"contents", "pattern"}}), {1, 0, 0, 1}},
      {"edit.fillBackground", json::Value(), {0, 1, 0, 1}},
      {"edit.fillBackground", obj({{"mode", "multiply"}}), {0, 0, 0, 1}},
      {"edit.fillForegroundPreserve", obj({{"color", "#ffffff"}}), {1, 0, 0, 1}},
      {"edit.fillBackgroundPreserve", obj({{"preserveTransparency", false}}), {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    open_doc(s);
    s.tool.foreground = {1, 0, 0, 0.5f};  // the key fills opaquely
    EXPECT_EQ(edit_checks::edited(s, c.id, c.params, "Fill"), obj({{"contents", "color"}}));
    expect_px(at(s, 1, 1), c.want);
  }
  Session s;
  open_doc(s);
  auto bad = fill_key_cmds::fill(s, arr({1, 2}), "edit.fillBackground", true, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid parameters for `edit.fillBackground`: expected an object");
  // The preserving keys keep transparent pixels transparent.
  Session t;
  Document d = Document::create("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  t.add_document(std::move(d));
  ASSERT_TRUE(t.select_layer(t.active_state()->doc->layers[0].id));
  edit_checks::edited(t, "edit.fillForegroundPreserve", json::Value(), "Fill");
  EXPECT_EQ(at(t, 2, 2)[3], 0.0f);
  // Without a document the keys are disabled as Fill is.
  Session none;
  auto r = none.execute("edit.fillForeground", json::Value());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "command `edit.fillForeground` is not available right now: no document open");
}

}  // namespace fill_cmds_test
}  // namespace brevanto
