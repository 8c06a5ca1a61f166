// The warp jobs (Perspective Warp, Puppet Warp, Liquify) run through run_on_layer with their
// interruptible surface warps: the job's progress follows the warp's bands, and a cancel
// requested from the progress sink after the first band stops the warp there, answers
// "cancelled", leaves the document, its history and its revision as they were and records
// no step. Run in a one-thread arena, so that a 768 x 768 layer spans several bands.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "algo/liquify/field.hpp"
#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace warp_cancel_test {

using distort_cmds::SurfaceWarp;

constexpr Rect kCanvas{0, 0, 768, 768};

// Fills the layer edge to edge with opaque pixels that vary from place to place, so a warp has
// content to read wherever it samples the canvas. The layer is made both active and selected
// before the session goes to run_on_layer.
void add_doc(Session& s) {
  Document d = Document::create("warp", 768, 768, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px;
  for (std::int32_t y = 0; y < kCanvas.y1; ++y)
    for (std::int32_t x = 0; x < kCanvas.x1; ++x)
      px.insert(px.end(), {0.5f + 0.4f * std::sin(x * 0.05f), 0.5f + 0.4f * std::cos(y * 0.07f), (x + y) % 9 / 9.0f, 1.0f});
  l.content.get<Surface>().write_region(kCanvas, px);
  // Read before the layer is moved into the document, because l must not be used for it
  // afterwards.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
}

// id and label are views, so the text behind them must outlive the case; cases() gives them string
// literals.
struct Case {
  std::string_view id, label;
  SurfaceWarp warp;
};

// Each closure owns or shares its parameters, because it is called after this function's locals
// are gone. The selection argument goes unused in all three.
std::vector<Case> cases() {
  std::vector<Case> out;
  auto planes = distort_cmds::perspective_params(
      "edit.perspectiveWarp",
      *json::parse(R"({"planes":[{"src":[[0,0],[768,0],[768,768],[0,768]],"dst":[[20,-10],[786,15],[756,776],[-5,746]]}]})"));
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(planes);
  out.push_back({"edit.perspectiveWarp", "Perspective Warp",
                 [planes = *planes](const Surface& pixels, const Surface*, const Interrupt& in) {
                   return distort_cmds::perspective_surface(pixels, planes, transform::Interp::Bicubic, in);
                 }});
  distort_cmds::PuppetParams pp;
  // The first pin holds its place while the others move by (20, -20) and (-10, 20), so the mapping
  // is not one common shift.
  pp.pins = {{{60, 60}, {60, 60}, std::nullopt, 0}, {{450, 450}, {470, 430}, std::nullopt, 0},
             {{450, 60}, {440, 80}, std::nullopt, 0}};
  out.push_back({"edit.puppetWarp", "Puppet Warp",
                 [pp](const Surface& pixels, const Surface*, const Interrupt& in) -> std::expected<Surface, EngineError> {
                   auto r = distort_cmds::puppet_surface(pixels, pp, transform::Interp::Bilinear, in);
                   if (!r) return std::unexpected(std::move(r.error()));
                   return std::move(**r);
                 }});
  liquify::LiquifyStroke stroke;
  stroke.tool = liquify::LiquifyTool::bloat;
  stroke.size = 900;
  stroke.points = {{384, 384}};
  // Held by a shared pointer, so copies of the closure, such as the tests' capture of c.warp,
  // refer to one field instead of duplicating it.
  auto field = std::make_shared<const liquify::LiquifyField>(
      *liquify::LiquifyField::from_strokes(kCanvas, std::vector<liquify::LiquifyStroke>{stroke}, 4));
  out.push_back({"filter.liquify", "Liquify",
                 [field](const Surface& pixels, const Surface*, const Interrupt& in) -> std::expected<Surface, EngineError> {
                   auto r = liquify::apply_liquify(pixels, *field, in);
                   // The error is a variant here. Its cancelled case has to become the engine's
                   // own cancelled error, or the job would end as a plain failure with another
                   // message.
                   if (!r && std::holds_alternative<interrupt::Cancelled>(r.error()))
                     return std::unexpected(EngineError::cancelled());
                   if (!r) return std::unexpected(EngineError::failed("out of memory"));
                   return std::move(*r);
                 }});
  return out;
}

TEST(WarpCancel, ACancelFromTheProgressAfterTheFirstBandChangesNothingAndRecordsNoStep) {
  // With one thread the callback can append to reports without a lock. A failed ASSERT leaves only
  // this lambda, which skips the remaining cases.
  tbb::task_arena(1).execute([] {
    for (Case& c : cases()) {
      SCOPED_TRACE(c.id);
      Session s;
      add_doc(s);
      // The session gets a copy, yet the test cancels and reads through this one, so it relies on
      // both sharing one state.
      const JobCtx ctx;
      s.jobs->ctx = ctx;
      std::vector<float> reports;
      SurfaceWarp cancelling = [&, warp = c.warp](const Surface& pixels, const Surface* selection, const Interrupt& in) {
        // The warp still polls the job's own cancel state; only the progress callback is wrapped.
        const Interrupt watched{in.cancelled, [&](float f) {
                                  reports.push_back(f);
                                  // Forwarded before the cancel, so the job's fraction already
                                  // holds this band when it is compared below.
                                  in.report(f);
                                  ctx.cancel();
                                }};
        return warp(pixels, selection, watched);
      };
      const edit_checks::Snapshot before = edit_checks::snapshot(s);
      auto r = distort_cmds::run_on_layer(s, c.id, c.label, json::Value(json::Object{}), true, cancelling);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "cancelled");
      edit_checks::expect_unchanged(s, before);
      EXPECT_EQ(s.active_state()->doc, before.doc);
      // One band ran, its progress reached the job, and none followed.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_GT(reports.front(), 0.0f);
      EXPECT_LT(reports.front(), 1.0f);
      // The warp fills the first 95 % of the job: a first report of 0.25 would leave the job at
      // 0.2375.
      EXPECT_EQ(ctx.fraction(), 0.95f * reports.front());
    }
  });
}

TEST(WarpCancel, UncancelledTheWarpEndsAsOneStepWithItsProgressAtOne) {
  tbb::task_arena(1).execute([] {
    for (Case& c : cases()) {
      SCOPED_TRACE(c.id);
      Session s;
      add_doc(s);
      const JobCtx ctx;
      s.jobs->ctx = ctx;
      std::vector<float> reports;
      SurfaceWarp watched = [&, warp = c.warp](const Surface& pixels, const Surface* selection, const Interrupt& in) {
        const Interrupt seen{in.cancelled, [&](float f) {
                               reports.push_back(f);
                               in.report(f);
                             }};
        return warp(pixels, selection, seen);
      };
      const edit_checks::Snapshot before = edit_checks::snapshot(s);
      auto r = distort_cmds::run_on_layer(s, c.id, c.label, json::Value(json::Object{}), true, watched);
      ASSERT_TRUE(r) << r.error().message();
      edit_checks::expect_one_step(s, before, c.label);
      // At least two reports show that the layer really spans several bands; with a single band,
      // the cancel test could not show an early stop.
      ASSERT_GE(reports.size(), 2u);
      EXPECT_EQ(reports.back(), 1.0f);
      // The warp's last report brings the job only to 0.95, so the rest must come from
      // run_on_layer once the warp is done.
      EXPECT_EQ(ctx.fraction(), 1.0f);
    }
  });
}

}  // namespace warp_cancel_test
}  // namespace brevanto
