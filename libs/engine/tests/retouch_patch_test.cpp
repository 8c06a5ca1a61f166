// The Patch command through dispatch: its failure table in the order of the checks, the
// drag's rounding and limits, the area limit, the plain patch in source and destination
// mode (a blemish healed away, the soft coverage, the untouched margin, the transparency
// lock), the live preview's block sizes and its equality with the command at block 1, and
// the content-aware patch as a job (inline and background runs equal, cancel, progress,
// the second-job refusal).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/retouch/patch/patch.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_patch_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
using layer_builders::kRgba8;
namespace rp = retouch_cmds::patch;

constexpr std::string_view kPatch = "paint.patch";
constexpr std::int32_t W = 64, H = 48;
constexpr PixelFormat kSelFormat{ColorMode::Grayscale, SampleType::U8, false};
using Px = std::array<float, 4>;

const Px kA{40.0f / 255, 90.0f / 255, 150.0f / 255, 1.0f};
const Px kB{200.0f / 255, 30.0f / 255, 250.0f / 255, 1.0f};

// "L" active on a w x h canvas: the left 32 columns kA with a white blemish at (15, 15), the
// rest kB; the selection (10, 10)-(20, 20) at full coverage when `select`.
void open_doc(Session& s, std::uint32_t w = W, std::uint32_t h = H, bool select = true) {
  Document d = Document::create("D", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  Surface& px = layer_builders::pixels_of(d.layers.back());
  const std::int32_t iw = static_cast<std::int32_t>(std::min<std::uint32_t>(w, 256));
  const std::int32_t ih = static_cast<std::int32_t>(std::min<std::uint32_t>(h, 256));
  px.fill_rect(Rect{0, 0, 32, ih}, kA);
  px.fill_rect(Rect{32, 0, iw, ih}, kB);
  px.fill_rect(Rect{15, 15, 16, 16}, Px{1, 1, 1, 1});
  if (select) {
    Surface sel(kSelFormat);
    sel.fill_rect(Rect{10, 10, 20, 20}, std::array{1.0f});
    d.selection = std::move(sel);
  }
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
}

void set_selection(Session& s, std::optional<Surface> sel) {
  DocState* st = s.active_state();
  Document d = *st->doc;
  d.selection = std::move(sel);
  st->doc = std::make_shared<const Document>(std::move(d));
}

Px px_at(const Session& s, std::int32_t x, std::int32_t y) {
  return s.active_state()->doc->layers.back().surface()->rgba(x, y);
}

void expect_px(const Px& got, const Px& want, float tol) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << c;
}

TEST(PatchCommand, TheFailureTableInTheOrderOfTheChecks) {
  const std::string bad = "invalid parameters for `paint.patch`: ";
  struct Case {
    const char* params;
    std::string error;  // "ok": accepted
  };
  const Case cases[] = {
      {R"({"mode":"sideways"})", bad + "unknown mode `sideways` (source|destination)"},
      {R"({"mode":"Source","offset":[0,0]})", bad + "unknown mode `Source` (source|destination)"},
      {R"({"mode":5})", bad + "`mode`: invalid type: integer `5`, expected a string"},
      {R"({"offset":"x"})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[1]})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[1,"a"]})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[null,1]})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[10000000,0]})", bad + "`offset` must be two finite numbers"},
      {R"({"offset":[0,-1e300]})", bad + "`offset` must be two finite numbers"},
      {R"({"offset":[0,0]})", bad + "drag the selection to the area to sample from"},
      {R"({"offset":[0.4,-0.4],"mode":"destination"})",
       bad + "drag the selection to the area to sample from"},
      {R"({"offset":[45,0]})", bad + "the dragged patch must stay inside the canvas"},
      {R"({"offset":[0,29]})", bad + "the dragged patch must stay inside the canvas"},
      {R"({"offset":[-11,0]})", bad + "the dragged patch must stay inside the canvas"},
      {R"({"offset":[44,28]})", "ok"},
      {R"({"offset":[-10,-10],"mode":"destination"})", "ok"},
      {R"({"offset":[30,5],"structure":0})", "ok"},
      {R"({"offset":[30,5],"structure":0,"color":"x"})", bad + "`color` must be a number 0..10"},
      {R"({"offset":[30,5],"contentAware":true,"structure":0})",
       bad + "`structure` must be a number 1..7"},
      {R"({"offset":[30,5],"contentAware":true,"structure":7.6})",
       bad + "`structure` must be a number 1..7"},
      {R"({"offset":[30,5],"contentAware":true,"structure":"4"})",
       bad + "`structure` must be a number 1..7"},
      {R"({"offset":[30,5],"contentAware":true,"color":11})",
       bad + "`color` must be a number 0..10"},
      {R"({"offset":[30,5],"contentAware":true,"color":"x"})",
       bad + "`color` must be a number 0..10"},
      // The plan comes first: a bad structure with a missing offset reports the offset.
      {R"({"contentAware":true,"structure":0})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[30,5],"target":{"channel":0}})", "no alpha channel 0 (document has 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    open_doc(s);
    if (c.error == "ok") {
      EXPECT_TRUE(run(s, kPatch, parsed(c.params)));
      continue;
    }
    EXPECT_EQ(refused(s, kPatch, parsed(c.params)), c.error);
  }
  // The selection's own cases.
  Session s;
  open_doc(s);
  set_selection(s, Surface(kSelFormat));
  EXPECT_EQ(refused(s, kPatch, parsed(R"({"offset":[5,5]})")), bad + "the selection is empty");
  // A selected outside makes the whole canvas the area: every drag leaves it.
  set_selection(s, Surface::with_default(kSelFormat, std::array{1.0f}));
  EXPECT_EQ(refused(s, kPatch, parsed(R"({"offset":[1,0]})")), bad + "the dragged patch must stay inside the canvas");
  set_selection(s, std::nullopt);
  EXPECT_EQ(refused(s, kPatch, parsed(R"({"offset":[5,5]})")),
            "command `paint.patch` is not available right now: select the area to patch first");
  EXPECT_EQ(rp::enabled(s), "select the area to patch first");
  // Without an active layer the plan fails before it looks for the document's selection.
  s.active_state()->active_layer.reset();
  auto no_layer = rp::plan(s, parsed(R"({"offset":[5,5]})"));
  ASSERT_FALSE(no_layer);
  EXPECT_EQ(no_layer.error().message(), "no active layer");
  Session empty;
  EXPECT_EQ(rp::enabled(empty), "no document open");
  auto no_doc = rp::plan(empty, parsed(R"({"offset":[5,5],"target":"quickMask"})"));
  ASSERT_FALSE(no_doc);
  EXPECT_EQ(no_doc.error().message(), "no document open");
}

TEST(PatchCommand, TheDragIsRoundedAndTheAreaLimited) {
  struct Case {
    const char* offset;
    std::optional<rp::Offset> want;
  };
  const Case cases[] = {{"[1.5,-2.5]", rp::Offset{2, -3}},  {"[1.5,-2.5,99]", rp::Offset{2, -3}},
                        {"[0.49,-0.5]", rp::Offset{0, -1}}, {"[9999999.4,-9999999.4]", rp::Offset{9999999, -9999999}},
                        {"[9999999.99,0]", rp::Offset{10000000, 0}}, {"[-10000000,0]", std::nullopt}, {"[0,1e7]", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto o = rp::offset(parsed(c.offset), kPatch);
    ASSERT_EQ(o.has_value(), c.want.has_value());
    if (o) {
      EXPECT_EQ(*o, *c.want);
    } else {
      EXPECT_EQ(o.error().message(), "invalid parameters for `paint.patch`: `offset` must be two finite numbers");
    }
  }
  // The command answers the drag as it rounded it.
  Session s;
  open_doc(s);
  auto r = run(s, kPatch, parsed(R"({"offset":[30.5,-2.5]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"damage":[8,8,14,14],"offset":[31,-3]})");
  // 4096 x 4096 pixels pass; 4097 x 4096 are refused with their count.
  for (const std::int32_t w : {4096, 4097}) {
    SCOPED_TRACE(w);
    Session big;
    open_doc(big, 8200, 4100, false);
    Surface sel(kSelFormat);
    sel.fill_rect(Rect{0, 0, w, 4096}, std::array{1.0f});
    set_selection(big, std::move(sel));
    auto plan = rp::plan(big, parsed(R"({"offset":[4100,3]})"));
    if (w == 4096) {
      ASSERT_TRUE(plan) << plan.error().message();
      EXPECT_EQ(plan->area, (Rect{0, 0, 4096, 4096}));
      EXPECT_EQ(plan->sample_shift, (rp::Offset{4100, 3}));
      EXPECT_EQ(plan->source_shift, (rp::Offset{0, 0}));
    } else {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().message(), "invalid parameters for `paint.patch`: the selection is too large to patch "
                                        "(16781312 pixels, at most 16777216)");
    }
  }
}

TEST(PatchCommand, SourceModeHealsTheBlemishAwayAsOneStep) {
  Session s;
  open_doc(s);
  // The area (10, 10)-(20, 20) rebuilt from (40, 15)-(50, 25): the flat kB there takes the
  // tone of the area's flat kA surroundings, so the blemish goes and kA stays.
  const json::Value r = edit_checks::edited(s, kPatch, parsed(R"({"offset":[30,5]})"), "Patch");
  EXPECT_EQ(json::write_compact(r), R"({"damage":[8,8,14,14],"offset":[30,5]})");
  for (std::int32_t y = 8; y < 22; ++y)
    for (std::int32_t x = 8; x < 22; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      expect_px(px_at(s, x, y), kA, 1.5f / 255);
    }
  // The selection stays where it was; the damage is the destination rectangle.
  EXPECT_EQ(s.active_state()->doc->selection->content_bounds(), (Rect{10, 10, 20, 20}));
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(run(s, kPatch, parsed(R"({"offset":[30,5]})")));
  EXPECT_EQ(s.active_state()->damage, Damage::area(Rect{8, 8, 22, 22}));
}

TEST(PatchCommand, DestinationModePatchesTheContentIntoTheDraggedToPlace) {
  Session s;
  open_doc(s);
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const json::Value r = edit_checks::edited(s, kPatch, parsed(R"({"offset":[30,5],"mode":"destination"})"),
                                            "Patch (Destination)");
  EXPECT_EQ(json::write_compact(r), R"({"damage":[38,13,14,14],"offset":[30,5]})");
  // The blemish's detail arrives at (45, 20) in the tone of kB; the area itself is as it was.
  const Px blemish = px_at(s, 45, 20), beside = px_at(s, 44, 20);
  EXPECT_GT(blemish[1], beside[1] + 0.5f);
  expect_px(beside, kB, 1.5f / 255);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < 32; ++x)
      ASSERT_EQ(px_at(s, x, y), before->layers.back().surface()->rgba(x, y)) << x << "," << y;
}

TEST(PatchCommand, SoftCoverageBlendsAndUncoveredPixelsNeverChange) {
  Session s;
  open_doc(s);
  // Coverage 1 inside (12, 12)-(18, 18), 0.5 on a ring around it, 0 outside.
  Surface sel(kSelFormat);
  sel.fill_rect(Rect{10, 10, 20, 20}, std::array{128.0f / 255});
  sel.fill_rect(Rect{12, 12, 18, 18}, std::array{1.0f});
  set_selection(s, std::move(sel));
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  // A source place straddling the two tones, so that the healed pixels differ from kA.
  ASSERT_TRUE(run(s, kPatch, parsed(R"({"offset":[17,20]})")));
  const Surface& now = *s.active_state()->doc->layers.back().surface();
  const Surface& was = *before->layers.back().surface();
  std::size_t changed = 0;
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const bool covered = x >= 10 && x < 20 && y >= 10 && y < 20;
      if (!covered) {
        ASSERT_EQ(now.rgba(x, y), was.rgba(x, y)) << x << "," << y;
      } else if (now.rgba(x, y) != was.rgba(x, y)) {
        ++changed;
      }
    }
  EXPECT_GT(changed, 0u);
  // Undo gives the document back.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before));
}

TEST(PatchCommand, LockedTransparencyKeepsAlpha) {
  Session s;
  open_doc(s);
  DocState* st = s.active_state();
  Document d = *st->doc;
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{10, 10, 14, 20}, Px{0, 0, 0, 0});
  d.layers.back().locks.transparency = true;
  st->doc = std::make_shared<const Document>(std::move(d));
  ASSERT_TRUE(run(s, kPatch, parsed(R"({"offset":[30,5]})")));
  for (std::int32_t y = 10; y < 20; ++y) {
    EXPECT_EQ(px_at(s, 11, y)[3], 0.0f);
    EXPECT_EQ(px_at(s, 16, y)[3], 1.0f);
  }
}

TEST(PatchCommand, ThePreviewsBlocksAndItsEqualityWithTheCommand) {
  EXPECT_EQ(rp::preview_block(Rect{0, 0, 100, 100}, 16384, 1), 1u);
  EXPECT_EQ(rp::preview_block(Rect{0, 0, 2000, 1000}, 16384, 1), 12u);
  EXPECT_EQ(rp::preview_block(Rect{0, 0, 100, 100}, 16384, 70), 64u);
  EXPECT_EQ(rp::preview_block(Rect{0, 0, 100, 100}, 0, 0), 64u);  // budget 0 counts as 1: 104, capped
  EXPECT_EQ(rp::preview_block(Rect{}, 16384, 0), 1u);
  EXPECT_EQ(rp::preview_block(Rect{0, 0, 100, 100}, 16384, 3), 3u);
  // At block 1 the preview is the command's result; the document is not touched.
  Session s;
  open_doc(s);
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const json::Value p = parsed(R"({"offset":[17,20]})");
  auto shown = rp::preview(s, p, 16384, 1);
  ASSERT_TRUE(shown) << shown.error().message();
  EXPECT_EQ(shown->second, (Rect{8, 8, 22, 22}));
  EXPECT_EQ(s.active_state()->doc, before);
  EXPECT_EQ(s.active_state()->history.entries().size(), 1u);
  ASSERT_TRUE(run(s, kPatch, p));
  EXPECT_EQ(shown->first.layers.back().surface()->read_region(Rect{0, 0, W, H}),
            s.active_state()->doc->layers.back().surface()->read_region(Rect{0, 0, W, H}));
  // A coarse block: the flat case still heals to kA; the outside stays.
  Session c;
  open_doc(c);
  auto coarse = rp::preview(c, parsed(R"({"offset":[30,5]})"), 16384, 4);
  ASSERT_TRUE(coarse);
  const Surface& px = *coarse->first.layers.back().surface();
  for (std::int32_t y = 10; y < 20; ++y)
    for (std::int32_t x = 10; x < 20; ++x) expect_px(px.rgba(x, y), kA, 1.5f / 255);
  EXPECT_EQ(px.rgba(40, 40), kB);
  // The plan's refusals come back.
  auto zero = rp::preview(c, parsed(R"({"offset":[0,0]})"), 16384, 1);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "invalid parameters for `paint.patch`: drag the selection to the area to sample from");
}

// Runs the patch handler twice in one command: the second job is refused.
CommandResult patch_twice(Session& s, const json::Value& p) {
  auto first = rp::patch(s, p);
  if (!first) return first;
  return rp::patch(s, p);
}

std::optional<std::string> always(const Session&) { return std::nullopt; }

std::vector<CommandSpec> twice_specs() {
  return {{"test.patchTwice", "Patch Twice", {}, "{}", always, patch_twice, std::nullopt, true}};
}
const commands::CommandFamily kTwiceFamily(937, twice_specs);

TEST(PatchCommand, TheContentAwarePatchIsAJob) {
  const json::Value p = parsed(R"({"offset":[30,5],"contentAware":true,"structure":2,"color":3})");
  // Inline: one step, progress up to 1 under the label, the selection kept.
  Session s;
  open_doc(s);
  const JobCtx ctx;
  s.jobs->ctx = ctx;
  const json::Value r = edit_checks::edited(s, kPatch, p, "Patch (Content-Aware)");
  EXPECT_EQ(json::write_compact(r), R"({"contentAware":true,"damage":[0,0,64,48],"offset":[30,5]})");
  EXPECT_EQ(ctx.fraction(), 1.0f);
  EXPECT_EQ(ctx.message(), "Patch (Content-Aware)");
  EXPECT_EQ(s.active_state()->doc->selection->content_bounds(), (Rect{10, 10, 20, 20}));
  // The blemish is gone: nothing under the selection is near white.
  for (std::int32_t y = 10; y < 20; ++y)
    for (std::int32_t x = 10; x < 20; ++x) ASSERT_LT(px_at(s, x, y)[1], 0.9f) << x << "," << y;
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  // "destination" changes neither the result nor the label.
  ASSERT_TRUE(s.undo());
  json::Value dest = p;
  dest.if_object()->insert_or_assign("mode", json::Value("destination"));
  edit_checks::edited(s, kPatch, dest, "Patch (Content-Aware)");
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
  // In the background: the same document under the same step.
  ASSERT_TRUE(s.undo());
  s.jobs->ctx.reset();
  auto started = s.dispatch(kPatch, p, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, r);
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
  EXPECT_EQ(s.active_state()->history.entries(), (std::vector<std::string>{"Open", "Patch (Content-Aware)"}));
  // Cancelled: nothing changes.
  ASSERT_TRUE(s.undo());
  const JobCtx cancelled;
  cancelled.cancel();
  s.jobs->ctx = cancelled;
  EXPECT_EQ(refused(s, kPatch, p), "cancelled");
  s.jobs->ctx.reset();
  // A second job in one command.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto twice = s.dispatch("test.patchTwice", p, true);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "`Patch (Content-Aware)` started a second background job in one command");
  EXPECT_TRUE(s.jobs->running.empty());
  edit_checks::expect_unchanged(s, before);
}

}  // namespace retouch_patch_test
}  // namespace brevanto
