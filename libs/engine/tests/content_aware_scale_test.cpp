// Edit > Content-Aware Scale through dispatch: its row; the target-size rule and every
// refusal (sizes, layers, "protect", the 400-megapixel limit and the memory limit) leaving
// the document as it was; the result against the seam carving and bilinear resize it mixes,
// on a float layer; the region (layer content or selection), its top-left corner and the
// clearing with and without alpha; protection by an alpha channel and by skin tones;
// progress under its label; cancelling before the carving and while the job runs, with no
// change; one undo step that gives the document back; and equal documents from an inline
// and a background run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algo/seam/seam.hpp"
#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/content_aware/content_aware_scale.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace content_aware_scale_test {

using edit_menu_cmds::target_size;

constexpr std::string_view kId = "edit.contentAwareScale";
constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

json::Value P(std::string_view text) {
  return *json::parse(text);
}

std::string error_of(const CommandResult& r) {
  return r ? std::string("ok") : r.error().message();
}

// A document of w x h with a Background and an active float layer "L" whose pixels over
// `r` are random opaque colours (blue above red, so none is skin-coloured).
LayerId open_layer(Session& s, std::int32_t w, std::int32_t h, const Rect& r, unsigned seed = 1,
                   PixelFormat format = kRgbaF32) {
  Document d = Document::with_background("d", w, h, ColorMode::Rgb, format.sample,
                                         Color{ColorMode::Rgb, {1, 1, 1, 1}, 1});
  Layer l = Layer::raster("L", format);
  Surface& px = l.content.get<Surface>();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const float b = u(rng);
      px.write_pixel(x, y, from_rgba(px.format, {b * 0.5f, u(rng), b, 1.0f}));
    }
  d.layers.push_back(std::move(l));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return id;
}

const Surface& pixels_of(const Session& s, LayerId id) {
  return *s.active_state()->doc->layer(id)->surface();
}

void edit_doc(Session& s, const std::function<void(Document&)>& f) {
  Document d(*s.active_state()->doc);
  f(d);
  s.docs[s.active.value_or(0)].doc = std::make_shared<const Document>(std::move(d));
}

TEST(ContentAwareScale, RowOfTheEditMenu) {
  const CommandSpec* spec = find(kId);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Content-Aware Scale");
  ASSERT_EQ(spec->menu.size(), 1u);
  EXPECT_EQ(spec->menu[0], "Edit");
  EXPECT_EQ(spec->shortcut, std::optional<std::string_view>("Cmd+Alt+Shift+C"));
  EXPECT_TRUE(spec->recordable);
  EXPECT_NE(spec->schema, nullptr);
  EXPECT_EQ(
      spec->params,
      R"({"width":px?,"height":px?,"scaleX":1..400=100,"scaleY":1..400=100,"amount":0..100=100,"protect":"none"|channel index|name,"protectSkinTones":bool=false})");
}

TEST(ContentAwareScale, TargetSizeRule) {
  struct Case {
    std::optional<double> size;
    double scale;
    std::uint32_t current;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {0.6, 100, 50, std::nullopt},      // below 1 before rounding
      {1.4, 100, 50, 1},                 // rounds to 1
      {60000.4, 100, 50, std::nullopt},  // above 60000 before rounding
      {60000, 100, 50, 60000},
      {300, 50, 301, 300},            // the pixel size wins over the scale
      {std::nullopt, 50, 301, 151},   // 150.5, halves away from zero
      {std::nullopt, 50, 1001, 501},  // 500.5
      {std::nullopt, 100, 77, 77},    // no size and the default scale: as it is
      {std::nullopt, 400, 20000, std::nullopt},
      {std::nullopt, 1, 50, std::nullopt},  // 0.5 px
      {-3, 100, 50, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(target_size(c.size, c.scale, c.current), c.want)
        << (c.size ? std::to_string(*c.size) : "none") << " " << c.scale << " " << c.current;
}

TEST(ContentAwareScale, RefusalsChangeNothing) {
  Session s;
  // No document.
  EXPECT_EQ(s.disabled_reason_with(std::string(kId), json::Value()), "no document open");
  EXPECT_EQ(error_of(find(kId)->run(s, P("{}"))), "no active document");
  const LayerId id = open_layer(s, 40, 30, Rect{2, 3, 22, 13});
  edit_doc(s, [](Document& d) {
    AlphaChannel a;
    a.name = "Alpha 1";
    d.channels.push_back(a);
    d.channels.push_back(AlphaChannel{});
  });
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const std::size_t steps = s.active_state()->history.undo_.size();
  const std::string bad = "invalid parameters for `edit.contentAwareScale`: ";
  struct Case {
    const char* params;
    std::string error;
  };
  const Case cases[] = {
      {R"({"width":0.6})", bad + "`width` must be 1..60000 px"},
      {R"({"width":60000.4})", bad + "`width` must be 1..60000 px"},
      {R"({"height":-2})", bad + "`height` must be 1..60000 px"},
      {R"({"scaleY":0.5})", bad + "`height` must be 1..60000 px"},  // 10 px x 0.5 % is below 1
      {R"({"protect":7})",
       bad + "`protect` must name an alpha channel (index or name) or \"none\""},
      {R"({"protect":"Alpha 9"})",
       bad + "`protect` must name an alpha channel (index or name) or \"none\""},
      {R"({"protect":1.0})",
       bad + "`protect` must name an alpha channel (index or name) or \"none\""},
      {R"({"protect":[0]})",
       bad + "`protect` must name an alpha channel (index or name) or \"none\""},
      {R"({"width":60000,"height":60000})", "the layer is too large for Content-Aware Scale"},
      {R"({"width":20001,"height":20000})", "the layer is too large for Content-Aware Scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(error_of(s.execute(kId, P(c.params))), c.error);
    EXPECT_EQ(s.active_state()->doc, before);
    EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  }
  // 400 000 000 pixels exactly pass the size rule; the memory limit then refuses them.
  const std::string memory = error_of(s.execute(kId, P(R"({"width":20000,"height":20000})")));
  EXPECT_TRUE(memory.starts_with("Content-Aware Scale needs about ")) << memory;
  EXPECT_TRUE(
      memory.ends_with("MiB, more than the memory limit of 8192 MiB (Preferences › Performance › "
                       "Memory usage (MB))"))
      << memory;
  EXPECT_EQ(s.active_state()->doc, before);

  // The layer rule, by the enable test and by the handler itself.
  const auto refused = [&](const std::string& reason) {
    EXPECT_EQ(s.disabled_reason_with(std::string(kId), json::Value()), reason);
    EXPECT_EQ(error_of(find(kId)->run(s, P("{}"))), reason);
  };
  edit_doc(s, [&](Document& d) { d.layers.push_back(layer_builders::invert_layer()); });
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers.back().id));
  refused("active layer is an Adjustment layer, not a pixel layer");
  edit_doc(s, [&](Document& d) { d.layers.push_back(layer_builders::group("G", {})); });
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers.back().id));
  refused("active layer is a Group layer, not a pixel layer");
  // A pixel layer inside a locked group: the message names the layer.
  edit_doc(s, [&](Document& d) {
    Layer inner = Layer::raster("Inner", kRgbaF32);
    inner.content.get<Surface>().write_pixel(1, 1, std::array<float, 4>{1, 0, 0, 1});
    Layer g = layer_builders::group("Locked", {std::move(inner)});
    g.locks.all = true;
    d.layers.push_back(std::move(g));
  });
  ASSERT_TRUE(s.select_layer(
      s.active_state()->doc->layers.back().content.get<LayerContent::Group>().children[0].id));
  refused("the layer \"Inner\" is locked");
  // An empty layer, without a selection.
  edit_doc(s, [&](Document& d) { d.layers.push_back(Layer::raster("Empty", kRgbaF32)); });
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers.back().id));
  EXPECT_EQ(error_of(s.execute(kId, P("{}"))), "nothing to scale: the layer is empty");
  ASSERT_TRUE(s.select_layer(id));
}

TEST(ContentAwareScale, ARegionAboveFourHundredMegapixelsIsRefusedBeforeAnythingIsRead) {
  // Two pixels 20000 apart: the layer's content is 20001 x 20001 pixels, held in two tiles.
  Session s;
  open_layer(s, 40, 30, Rect{0, 0, 1, 1});
  const LayerId big = s.active_state()->active_layer.value();
  edit_doc(s, [&](Document& d) {
    d.layer_mut(big)->content.get<Surface>().write_pixel(20000, 20000,
                                                         std::array<float, 4>{1, 1, 1, 1});
  });
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  EXPECT_EQ(error_of(s.execute(kId, P(R"({"width":10,"height":10})"))),
            "the layer is too large for Content-Aware Scale");
  EXPECT_EQ(s.active_state()->doc, before);
  // The selection's bounds inside the canvas make a small region of it.
  edit_doc(s, [](Document& d) {
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    sel.fill_rect(Rect{0, 0, 4, 4}, std::array<float, 1>{1.0f});
    d.selection = sel;
  });
  const CommandResult r = s.execute(kId, P(R"({"width":2})"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, P(R"({"from":[4,4],"to":[2,4],"bounds":[0,0,2,4]})"));
}

// Content at the far end of the coordinates: the new rectangle's corner saturates at the
// largest coordinate and the columns past it are not written (rather than a region of the
// wrong size).
TEST(ContentAwareScale, APlacementPastTheLargestCoordinateIsCut) {
  Session s;
  const std::int32_t far = std::numeric_limits<std::int32_t>::max() - 5;
  const LayerId id = open_layer(s, 40, 30, Rect{far, 0, far + 2, 3}, 2);
  const CommandResult r = s.execute(kId, P(R"({"width":20})"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, json::Value(json::Object{
                    {"from", json::Value(json::Array{json::Value(2), json::Value(3)})},
                    {"to", json::Value(json::Array{json::Value(20), json::Value(3)})},
                    {"bounds", json::Value(json::Array{json::Value(far), json::Value(0),
                                                       json::Value(20), json::Value(3)})}}));
  EXPECT_EQ(pixels_of(s, id).content_bounds(),
            (Rect{far, 0, std::numeric_limits<std::int32_t>::max(), 3}));
}

TEST(ContentAwareScale, ResultIsTheCarvingMixedWithTheResizeByAmount) {
  const Rect r{3, 2, 27, 18};  // 24 x 16
  for (const double amount : {100.0, 0.0, 50.0, 150.0}) {
    SCOPED_TRACE(amount);
    Session s;
    const LayerId id = open_layer(s, 40, 30, r, 5);
    const std::vector<float> in = pixels_of(s, id).read_region(r);
    const CommandResult res =
        s.execute(kId, json::Value(json::Object{{"width", json::Value(17)},
                                                {"scaleY", json::Value(75)},
                                                {"amount", json::Value(amount)}}));
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(*res, P(R"({"from":[24,16],"to":[17,12],"bounds":[3,2,17,12]})"));
    const auto carved = seam::carve_with(24, 16, 4, in, std::nullopt, 17, 12);
    ASSERT_TRUE(carved);
    const std::vector<float> resized = seam::resize_bilinear(24, 16, 4, in, 17, 12);
    const float a = static_cast<float>(std::min(amount, 100.0) / 100.0);
    std::vector<float> want(resized.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      want[i] = a >= 1.0f   ? (*carved)[i]
                : a <= 0.0f ? resized[i]
                            : resized[i] + ((*carved)[i] - resized[i]) * a;
    EXPECT_EQ(pixels_of(s, id).read_region(Rect{3, 2, 20, 14}), want);
    // The rest of the old region is transparent; the layer holds nothing else.
    EXPECT_EQ(pixels_of(s, id).content_bounds(), (Rect{3, 2, 20, 14}));
    EXPECT_EQ(s.active_state()->history.entries().back(), "Content-Aware Scale");
  }
}

TEST(ContentAwareScale, WithoutAlphaTheOldPixelsStayOutsideTheNewRectangle) {
  // A layer without alpha: clearing leaves it, and the narrower result covers only the left
  // part of the old region.
  Session s;
  const LayerId id = open_layer(s, 20, 10, Rect{0, 0, 20, 10}, 6,
                                PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  const std::vector<float> old = pixels_of(s, id).read_region(Rect{0, 0, 20, 10});
  const CommandResult r = s.execute(kId, P(R"({"width":15})"));
  ASSERT_TRUE(r) << r.error().message();
  const std::vector<float> now = pixels_of(s, id).read_region(Rect{0, 0, 20, 10});
  const std::size_t c = pixels_of(s, id).channels();
  ASSERT_EQ(c, 3u);
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 15; x < 20; ++x)
      for (std::size_t k = 0; k < c; ++k)
        ASSERT_EQ(now[(y * 20 + x) * c + k], old[(y * 20 + x) * c + k]);
  // The left part is the carving of the region.
  const auto carved = seam::carve_with(20, 10, 3, old, std::nullopt, 15, 10);
  ASSERT_TRUE(carved);
  EXPECT_EQ(pixels_of(s, id).read_region(Rect{0, 0, 15, 10}), *carved);
}

// A 40 x 10 layer whose columns 0..9 are one flat colour and the rest noise: seams take the
// flat columns first unless they are protected.
struct FlatBlock {
  Session s;
  LayerId id;
  explicit FlatBlock(const std::array<float, 4>& flat) {
    id = open_layer(s, 40, 10, Rect{0, 0, 40, 10}, 9);
    edit_doc(s, [&](Document& d) {
      Surface& px = d.layer_mut(id)->content.get<Surface>();
      px.fill_rect(Rect{0, 0, 10, 10}, from_rgba(px.format, flat));
      AlphaChannel a;
      a.name = "Block";
      a.surface.fill_rect(Rect{0, 0, 10, 10}, std::array<float, 1>{1.0f});
      d.channels.push_back(AlphaChannel{});
      d.channels.push_back(a);
    });
  }
  // The pixels of the result that keep the flat colour, per row.
  std::vector<int> flat_per_row(const std::array<float, 4>& flat, std::int32_t width) {
    const Surface& px = pixels_of(s, id);
    const std::vector<float> want = from_rgba(px.format, flat);
    std::vector<int> out;
    for (std::int32_t y = 0; y < 10; ++y) {
      int n = 0;
      for (std::int32_t x = 0; x < width; ++x)
        if (px.read_region(Rect{x, y, x + 1, y + 1}) == want) ++n;
      out.push_back(n);
    }
    return out;
  }
};

TEST(ContentAwareScale, AProtectChannelAndSkinTonesKeepTheirPixels) {
  const std::array<float, 4> skin{200 / 255.0f, 120 / 255.0f, 90 / 255.0f, 1};
  const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1};
  struct Case {
    const char* name;
    std::array<float, 4> flat;
    const char* params;
    int kept;  // flat pixels left in every row
  };
  const Case cases[] = {
      {"grey unprotected", grey, R"({"width":32})", 2},
      {"grey, protect none", grey, R"({"width":32,"protect":"none"})", 2},
      {"grey, protect null", grey, R"({"width":32,"protect":null})", 2},
      {"grey, channel by name", grey, R"({"width":32,"protect":"Block"})", 10},
      {"grey, channel by index", grey, R"({"width":32,"protect":1})", 10},
      {"grey, skin tones", grey, R"({"width":32,"protectSkinTones":true})", 2},
      {"skin unprotected", skin, R"({"width":32})", 2},
      {"skin, skin tones", skin, R"({"width":32,"protectSkinTones":true})", 10},
      {"skin, empty channel and skin tones", skin,
       R"({"width":32,"protect":0,"protectSkinTones":true})", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatBlock f(c.flat);
    const CommandResult r = f.s.execute(kId, P(c.params));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(f.flat_per_row(c.flat, 32), std::vector<int>(10, c.kept));
  }
}

TEST(ContentAwareScale, ProgressUnderItsLabelAndCancelBeforeTheCarving) {
  Session s;
  open_layer(s, 40, 30, Rect{0, 0, 40, 30}, 3);
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  JobCtx ctx;
  s.jobs->ctx = ctx;
  ASSERT_TRUE(s.execute(kId, P(R"({"width":30})")));
  EXPECT_EQ(ctx.message(), "Content-Aware Scale");
  // 10 seams one by one: the last report is 0.05 + 0.9 x 9/10 before the last seam.
  EXPECT_FLOAT_EQ(ctx.fraction(), 0.05f + 0.9f * 0.9f);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->doc, before);
  // A job cancelled from the start: cancelled, no change, no step.
  JobCtx stopped;
  stopped.cancel();
  s.jobs->ctx = stopped;
  const std::size_t steps = s.active_state()->history.undo_.size();
  EXPECT_EQ(error_of(s.execute(kId, P(R"({"width":30})"))), "cancelled");
  EXPECT_EQ(s.active_state()->doc, before);
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
}

TEST(ContentAwareScale, OneUndoStepAndInlineAndBackgroundRunsAgree) {
  const json::Value params = P(R"({"width":25,"height":34,"amount":70})");
  Session inline_run, background;
  const LayerId a = open_layer(inline_run, 40, 40, Rect{4, 4, 36, 30}, 12);
  const LayerId b = open_layer(background, 40, 40, Rect{4, 4, 36, 30}, 12);
  const std::shared_ptr<const Document> before = inline_run.active_state()->doc;
  const auto history = inline_run.active_state()->history.entries();
  const CommandResult done = inline_run.execute(kId, params);
  ASSERT_TRUE(done) << done.error().message();
  auto started = background.dispatch(kId, params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  const CommandResult waited = background.wait_job(*started->pending);
  ASSERT_TRUE(waited) << waited.error().message();
  EXPECT_EQ(*waited, *done);
  const Rect all{0, 0, 40, 40};
  EXPECT_EQ(pixels_of(inline_run, a).read_region(all), pixels_of(background, b).read_region(all));
  std::vector<std::string> one_more = history;
  one_more.push_back("Content-Aware Scale");
  EXPECT_EQ(inline_run.active_state()->history.entries(), one_more);
  EXPECT_EQ(background.active_state()->history.entries(), one_more);
  ASSERT_TRUE(inline_run.undo());
  EXPECT_EQ(inline_run.active_state()->doc, before);
}

TEST(ContentAwareScale, ABackgroundJobCancelledWhileRunningChangesNothing) {
  Session s;
  open_layer(s, 200, 150, Rect{0, 0, 200, 150}, 4);
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const std::size_t steps = s.active_state()->history.undo_.size();
  auto started = s.dispatch(kId, P(R"({"width":100})"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  EXPECT_TRUE(s.cancel_job(*started->pending));
  // Whatever the thread had got to, its result is dropped.
  EXPECT_FALSE(s.wait_job(*started->pending));
  (void)s.poll_jobs();
  EXPECT_EQ(s.active_state()->doc, before);
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  const auto jobs = s.jobs_with_recent();
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back().state, "cancelled");
  EXPECT_EQ(jobs.back().label, "Content-Aware Scale");
}

}  // namespace content_aware_scale_test
}  // namespace brevanto
