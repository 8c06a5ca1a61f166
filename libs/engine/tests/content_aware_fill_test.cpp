// Content-Aware Fill and Delete and Fill Selection through dispatch: the fill of a
// selection as one step, the outputs, coverage blending, the refusals, the window rules,
// progress and cancellation, and background runs equal to inline ones.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace content_aware_fill_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
using Px = std::array<float, 4>;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr std::string_view kCaf = "edit.contentAwareFill";

Px stripe(int x) { return x % 4 < 2 ? Px{1, 0, 0, 1} : Px{0, 0, 1, 1}; }

// A w x h RGB document whose pixel layer "L" (active) holds vertical stripes of period 4,
// with a white square over (20, 12)-(28, 20) when `white`.
void open_doc(Session& s, int w = 60, int h = 40, bool white = true) {
  Document d = Document::create("caf", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ColorMode::Rgb,
                                SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  Surface& px = l.content.get<LayerContent::Raster>();
  for (int x = 0; x < std::min(w, 400); ++x) px.fill_rect(Rect{x, 0, x + 1, std::min(h, 400)}, stripe(x));
  if (white) px.fill_rect(Rect{20, 12, 28, 20}, Px{1, 1, 1, 1});
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
}

// A selection of coverage `value` over r.
void select(Session& s, const Rect& r, float value = 1.0f) {
  DocState* st = s.active_state();
  Document d = *st->doc;
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(r, std::array{value});
  d.selection = std::move(sel);
  st->doc = std::make_shared<const Document>(std::move(d));
}

const Layer& layer_at(const Session& s, std::size_t i) { return s.active_state()->doc->layers.at(i); }
Px px_of(const Layer& l, int x, int y) { return l.surface()->rgba(x, y); }

void expect_px(const Px& got, const Px& want, float tol) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << c;
}

TEST(ContentAwareFill, FillsTheSelectionAsOneStep) {
  Session s;
  open_doc(s);
  select(s, Rect{20, 12, 28, 20});
  const LayerId id = layer_at(s, 0).id;
  const json::Value r = edit_checks::edited(s, kCaf, json::Value(), "Content-Aware Fill");
  // The automatic window around an 8 x 8 hole spans the whole 60 x 40 canvas.
  EXPECT_EQ(r, obj({{"layer", json::Value(id.value)}, {"filled", 64}, {"window", arr({0, 0, 60, 40})}}));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      expect_px(px_of(layer_at(s, 0), x, y), stripe(x), 0.02f);
    }
}

// Edit › Fill with Contents: Content-Aware and the Content-Aware Fill dialog take one road:
// a selection inside a uniform orange square, on a noisy green background that the window
// around the hole also holds, is filled with orange by both, pixel for pixel the same.
TEST(ContentAwareFill, EditFillTakesTheDialogsRoad) {
  constexpr int kSide = 160;
  const Px orange{227.0f / 255, 91.0f / 255, 41.0f / 255, 1};
  Document d = Document::create("caf", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  Surface& px = l.content.get<LayerContent::Raster>();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(0, 255);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      px.fill_rect(Rect{x, y, x + 1, y + 1},
                   Px{float(level(random)) / 255 * 0.3f, 0.3f + float(level(random)) / 255 * 0.4f,
                      float(level(random)) / 255 * 0.4f, 1});
  px.fill_rect(Rect{40, 40, 120, 120}, orange);
  d.layers.push_back(std::move(l));
  const Rect hole{70, 70, 86, 86};
  auto filled_by = [&](std::string_view id, const json::Value& params) {
    Session s;
    s.add_document(d);
    EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
    select(s, hole);
    EXPECT_TRUE(run(s, id, params)) << id;
    return s.active_state()->doc;
  };
  const auto by_fill = filled_by("edit.fill", obj({{"contents", "contentAware"}}));
  const auto by_dialog = filled_by(kCaf, json::Value());
  EXPECT_TRUE(by_fill->layers.at(0) == by_dialog->layers.at(0));
  for (const auto& doc : {by_fill, by_dialog})
    for (int y = hole.y0; y < hole.y1; ++y)
      for (int x = hole.x0; x < hole.x1; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        expect_px(px_of(doc->layers.at(0), x, y), orange, 0.02f);
      }
}

TEST(ContentAwareFill, OutputsAndCoverage) {
  {  // "current" with coverage 0.5: halfway between the white and the stripes.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20}, 0.5f);
    edit_checks::edited(s, kCaf, obj({{"output", "current"}, {"sampling", "rectangular"}}), "Content-Aware Fill");
    const float c = 128.0f / 255.0f;
    for (const auto& [x, y] : {std::pair{21, 13}, std::pair{23, 17}}) {
      const Px st = stripe(x);
      expect_px(px_of(layer_at(s, 0), x, y), Px{1 + c * (st[0] - 1), 1 + c * (st[1] - 1), 1 + c * (st[2] - 1), 1}, 0.01f);
    }
  }
  {  // "new": the source stays; the new layer above it holds the fill at alpha = coverage.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20}, 0.5f);
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    const json::Value r = edit_checks::edited(s, kCaf, obj({{"output", "new"}}), "Content-Aware Fill");
    const Document& d = *s.active_state()->doc;
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[1].name, "Content-Aware Fill 1");
    EXPECT_EQ(r.if_object()->at("layer"), json::Value(d.layers[1].id.value));
    EXPECT_EQ(s.active_state()->active_layer, d.layers[1].id);
    EXPECT_TRUE(edit_checks::same_document(Document(*before), [&] {
      Document copy = d;
      copy.layers.pop_back();
      return copy;
    }()));
    const Px got = px_of(d.layers[1], 22, 14);
    EXPECT_NEAR(got[3], 128.0f / 255.0f, 0.01f);
    EXPECT_NEAR(got[0], stripe(22)[0], 0.02f);
    EXPECT_EQ(px_of(d.layers[1], 5, 5)[3], 0.0f);
  }
  {  // "duplicate": a filled copy named with the copy suffix, the source untouched.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20});
    const json::Value r = edit_checks::edited(s, kCaf, obj({{"output", "duplicate"}}), "Content-Aware Fill");
    const Document& d = *s.active_state()->doc;
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[1].name, "L copy");
    EXPECT_NE(d.layers[1].id, d.layers[0].id);
    EXPECT_EQ(r.if_object()->at("layer"), json::Value(d.layers[1].id.value));
    expect_px(px_of(d.layers[0], 22, 14), Px{1, 1, 1, 1}, 0.0f);
    expect_px(px_of(d.layers[1], 22, 14), stripe(22), 0.02f);
  }
  {  // "filled" counts every covered pixel, also those of coverage 0.01.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20}, 0.01f);
    const json::Value r = edit_checks::edited(s, kCaf, json::Value(), "Content-Aware Fill");
    EXPECT_EQ(r.if_object()->at("filled"), json::Value(64));
  }
}

TEST(ContentAwareFill, RefusalsChangeNothing) {
  struct Case {
    json::Value params;
    std::string message;
  };
  const std::string bad = "invalid parameters for `edit.contentAwareFill`: ";
  const std::string custom = bad + "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel index or name)";
  const Case cases[] = {
      {obj({{"sampling", "custom"}}), custom},
      {obj({{"sampling", "custom"}, {"channel", "no such"}}), custom},
      {obj({{"sampling", "custom"}, {"channel", 3}}), custom},
      {obj({{"sampling", "sideways"}}), bad + "unknown sampling `sideways` (auto|rectangular|custom)"},
      {obj({{"output", ""}}), bad + "`output` must be current|new|duplicate"},
      {obj({{"output", "other"}}), bad + "`output` must be current|new|duplicate"},
      {obj({{"output", 3}}), bad + "`output` must be current|new|duplicate"},
      {obj({{"sampling", "custom"}, {"area", "x"}}), bad + "`area` must be [x, y, w, h]"},
      {obj({{"area", arr({1, 2, 3})}}), bad + "`area` must be four finite numbers"},
      {obj({{"area", arr({1, 2, "3", 4})}}), bad + "`area` must be four finite numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20});
    EXPECT_EQ(edit_checks::refused(s, kCaf, c.params), c.message);
  }
  {
    Session s;
    open_doc(s);
    EXPECT_EQ(edit_checks::refused(s, kCaf, json::Value()), "command `edit.contentAwareFill` is not available right now: make a selection around what to remove");
    select(s, Rect{100, 100, 110, 110});
    EXPECT_EQ(edit_checks::refused(s, kCaf, json::Value()), bad + "the selection is outside the canvas");
  }
  {  // A window over 400,000,000 pixels.
    Session s;
    open_doc(s, 30000, 30000, false);
    select(s, Rect{15000, 15000, 15010, 15010});
    EXPECT_EQ(edit_checks::refused(s, kCaf, obj({{"sampling", "rectangular"}, {"margin", 20000}})),
              "the selection is too large for Content-Aware fill");
  }
  {
    Session s;
    EXPECT_EQ(edit_checks::refused(s, kCaf, json::Value()), "command `edit.contentAwareFill` is not available right now: no document open");
  }
}

// A selection over the whole canvas leaves nothing to sample: the fill is refused as Edit >
// Fill's content-aware source refuses it, instead of clearing the layer.
TEST(ContentAwareFill, ASelectionOverTheWholeCanvasIsRefused) {
  struct Case {
    std::string_view id;
    Rect selection;
    json::Value params;
  };
  const Case cases[] = {
      {kCaf, Rect{0, 0, 60, 40}, json::Value()},
      {kCaf, Rect{-10, -10, 70, 50}, json::Value()},
      {kCaf, Rect{0, 0, 60, 40}, obj({{"sampling", "rectangular"}, {"margin", 5}})},
      {"edit.deleteAndFillSelection", Rect{0, 0, 60, 40}, json::Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + json::write_compact(c.params));
    Session s;
    open_doc(s);
    select(s, c.selection);
    EXPECT_EQ(edit_checks::refused(s, c.id, c.params),
              "Content-Aware fill needs pixels outside the selection to sample from");
  }
}

TEST(ContentAwareFill, WindowRules) {
  {  // "margin" 250000 is used as 100000.
    Session s;
    open_doc(s, 210000, 1, false);
    select(s, Rect{105000, 0, 105010, 1});
    const json::Value r = edit_checks::edited(s, kCaf, obj({{"sampling", "rectangular"}, {"margin", 250000}}),
                                              "Content-Aware Fill");
    EXPECT_EQ(r.if_object()->at("window"), arr({5000, 0, 200010, 1}));
  }
  {  // "margin" -3 is 0: the window is the selection itself, which leaves nothing to sample
     // from (filled, the hole would be cleared); 1 gives a ring to sample.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20});
    EXPECT_EQ(edit_checks::refused(s, kCaf, obj({{"sampling", "rectangular"}, {"margin", -3}})),
              "Content-Aware fill needs pixels outside the selection to sample from");
    EXPECT_EQ(edit_checks::refused(s, kCaf, obj({{"sampling", "rectangular"}, {"margin", 0}})),
              "Content-Aware fill needs pixels outside the selection to sample from");
    const json::Value r =
        edit_checks::edited(s, kCaf, obj({{"sampling", "rectangular"}, {"margin", 1}}), "Content-Aware Fill");
    EXPECT_EQ(r.if_object()->at("window"), arr({19, 11, 10, 10}));
  }
  {  // "custom" with a zero-width area: the region grown by 4; with an area and a channel
     // the area alone decides.
    Session s;
    open_doc(s);
    ASSERT_TRUE(run(s, "channel.new"));
    select(s, Rect{20, 12, 28, 20});
    const json::Value r = edit_checks::edited(
        s, kCaf, obj({{"sampling", "custom"}, {"area", arr({10, 10, -5, 20})}, {"channel", 0}}), "Content-Aware Fill");
    EXPECT_EQ(r.if_object()->at("window"), arr({16, 8, 16, 16}));
  }
}

TEST(ContentAwareFill, DeleteAndFillIgnoresItsParameters) {
  Session s;
  open_doc(s);
  select(s, Rect{20, 12, 28, 20});
  const json::Value ra = edit_checks::edited(s, "edit.deleteAndFillSelection",
                                             obj({{"sampling", "custom"}, {"output", "nonsense"}}), "Delete and Fill Selection");
  const std::shared_ptr<const Document> deleted = s.active_state()->doc;
  ASSERT_TRUE(s.undo());
  const json::Value rb = edit_checks::edited(s, kCaf, obj({{"sampling", "rectangular"}}), "Content-Aware Fill");
  EXPECT_EQ(ra, rb);
  EXPECT_TRUE(edit_checks::same_document(*deleted, *s.active_state()->doc));
}

TEST(ContentAwareFill, ProgressCancelAndBackgroundRuns) {
  {  // Progress under the label up to 1.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20});
    const JobCtx ctx;
    s.jobs->ctx = ctx;
    ASSERT_TRUE(run(s, kCaf));
    EXPECT_EQ(ctx.fraction(), 1.0f);
    EXPECT_EQ(ctx.message(), "Content-Aware Fill");
  }
  {  // Cancelled: no change.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20});
    const JobCtx ctx;
    ctx.cancel();
    s.jobs->ctx = ctx;
    EXPECT_EQ(edit_checks::refused(s, kCaf, json::Value()), "cancelled");
  }
  {  // A background run gives the document an inline run gives, under one step.
    Session s;
    open_doc(s);
    select(s, Rect{20, 12, 28, 20});
    const json::Value p = obj({{"seed", 9}, {"colorAdaptation", "high"}, {"mirror", true}});
    ASSERT_TRUE(run(s, kCaf, p));
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<std::string> steps = s.active_state()->history.entries();
    ASSERT_TRUE(s.undo());
    auto started = s.dispatch(kCaf, p, true);
    ASSERT_TRUE(started);
    ASSERT_TRUE(started->pending);
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(edit_checks::same_document(*inline_doc, *s.active_state()->doc));
    EXPECT_EQ(s.active_state()->history.entries(), steps);
  }
}

}  // namespace content_aware_fill_test
}  // namespace brevanto
