// Remove Background ("layer.removeBackground") through dispatch: a locked Background
// becomes "Layer 0" with the subject mask and undo gives it back; an old disabled mask is
// replaced whole; "no subject found", a cancelled run and the refusals of the enable test
// change nothing; the two stages; inline and background runs agree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "algo/matting/refine.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/segment/subject.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace remove_background_test {

using edit_checks::parsed;
using edit_checks::run;

constexpr std::string_view kId = "layer.removeBackground";

// A hash of position and salt with no state, so the same pixel gets the same value in every
// session and run; the comparisons between sessions rely on that. The arithmetic is unsigned and
// wraps by definition. The result lies in 0 to 1, both ends included.
float noise(std::int32_t x, std::int32_t y, std::uint32_t salt) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  // Folds the high bits down, since the last line keeps only the low 16.
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// A 240 x 180 document whose Background holds an orange disc (radius 45 at the centre) on
// a blue-grey texture, or a flat grey when `flat`.
void scene(Session& s, bool flat = false) {
  Document d = Document::with_background("s", 240, 180, ColorMode::Rgb, SampleType::U8, Color{});
  Surface& bg = layer_builders::pixels_of(d.layers[0]);
  // The number of floats per pixel must follow the Background's format. One value too many or too
  // few would shift the pixels that come after it, so alpha is added only where the format has it.
  const bool alpha = bg.format.alpha;
  std::vector<float> px;
  for (std::int32_t y = 0; y < 180; ++y)
    for (std::int32_t x = 0; x < 240; ++x) {
      // A hard edge with the rim left out: (164, 90) gives 44 x 44 = 1936 and is inside, (165, 90)
      // gives exactly 2025 and is not.
      const bool in = !flat && (x - 120) * (x - 120) + (y - 90) * (y - 90) < 45 * 45;
      // Centred noise from -0.1 to 0.1. With it the disc's red stays within 0.93 to 0.97 and the
      // ground's within 0.15 to 0.35, so the texture can't blur the two together. The flat scene
      // has neither disc nor noise and gives a single colour.
      const float n = flat ? 0.0f : 0.2f * (noise(x, y, 3) - 0.5f);
      px.insert(px.end(), in ? std::initializer_list<float>{0.95f + n * 0.2f, 0.55f + n, 0.1f + n * 0.5f}
                             : std::initializer_list<float>{0.25f + n, 0.35f + n, 0.55f + n});
      if (alpha) px.push_back(1.0f);
    }
  bg.write_region({0, 0, 240, 180}, px);
  Surface sel = selection::empty_selection();
  // A small selection in the corner, clear of the disc. The expected mask is computed without it,
  // so the tests would notice if the command let it shape the subject; it is also there to be
  // cleared by the run and restored by undo.
  sel.fill_rect(Rect{0, 0, 20, 20}, std::vector<float>{1.0f});
  d.selection = std::move(sel);
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
}

// The mask the command should install: the subject of the layer's pixels, refined with
// the fixed settings.
selection::Region expected_mask(const Session& s) {
  // Works on the layer as it stands now, so it is called before the command.
  const Surface& px = *s.active_state()->doc->layers[0].surface();
  segment::SurfaceSampler sampler(px);
  auto found = segment::subject::select_subject(sampler, Rect{0, 0, 240, 180});
  EXPECT_TRUE(found && *found);
  // A failed expectation doesn't leave the function, so this return keeps the double dereference
  // below from reading an empty result.
  if (!found || !*found) return {};
  // The fixed settings in the order of `RefineParams`: radius 2, smooth 10, feather 0.5, contrast
  // 10, no edge shift, smart radius on.
  auto refined = matting::refine_mask_with(sampler, matting::region_reader(**found), (*found)->bounds,
                                           Rect{0, 0, 240, 180}, matting::RefineParams{2, 10, 0.5f, 10, 0, true},
                                           nullptr);
  EXPECT_TRUE(refined);
  // Falls back to the unrefined subject when refining yields no region.
  return refined && *refined ? **refined : **found;
}

TEST(RemoveBackground, TheBackgroundBecomesLayerZeroWithTheSubjectMask) {
  Session s;
  scene(s);
  const selection::Region want = expected_mask(s);
  // A copy by value, because the run replaces the document and the old pixels are still needed for
  // the comparison further down.
  const Layer before_layer = s.active_state()->doc->layers[0];
  ASSERT_EQ(before_layer.name, "Background");
  const json::Value r = edit_checks::edited(s, kId, parsed("{}"), "Remove Background");
  const Document& d = *s.active_state()->doc;
  const Layer& l = d.layers[0];
  // `bounds` in this reply is left, top, width and height, not two corners.
  EXPECT_EQ(json::write_compact(r), "{\"bounds\":[" + std::to_string(want.bounds.x0) + "," +
                                        std::to_string(want.bounds.y0) + "," + std::to_string(want.bounds.width()) + "," +
                                        std::to_string(want.bounds.height()) + "],\"layer\":" +
                                        std::to_string(l.id.value) + "}");
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency);
  EXPECT_FALSE(l.locks.position);
  ASSERT_TRUE(l.mask);
  EXPECT_TRUE(l.mask->enabled && l.mask->linked);
  EXPECT_EQ(l.mask->surface.to_interleaved(want.bounds), want.coverage);
  EXPECT_EQ(l.mask->value(120, 90), 1.0f);
  EXPECT_EQ(l.mask->value(3, 3), 0.0f);
  // Off the canvas the mask hides as well, so its base is hiding and not revealing.
  EXPECT_EQ(l.mask->value(-20, 400), 0.0f);
  EXPECT_FALSE(d.selection);
  // The pixels stay as they were; the background is removed by the mask alone.
  EXPECT_EQ(*l.surface(), *before_layer.surface());
  // Undo gives the Background back, locked and without a mask (edited checked the step).
  ASSERT_TRUE(s.undo());
  const Layer& back = s.active_state()->doc->layers[0];
  EXPECT_EQ(back.name, "Background");
  EXPECT_TRUE(back.locks.transparency && back.locks.position);
  EXPECT_FALSE(back.mask);
  EXPECT_TRUE(s.active_state()->doc->selection);
}

TEST(RemoveBackground, AnOldDisabledMaskIsReplaced) {
  Session s;
  scene(s);
  Document d = *s.active_state()->doc;
  LayerMask old = LayerMask::reveal_all();
  // These four fields get values that a new mask doesn't have, so one carried over from the old
  // mask would be seen below.
  old.enabled = false;
  old.linked = false;
  old.density = 0.5f;
  old.feather = 3.0f;
  d.layers[0].mask = old;
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  const selection::Region want = expected_mask(s);
  // A number isn't taken for a boolean. The refusal leaves the session as it was, so the run that
  // follows still meets the old mask.
  EXPECT_EQ(edit_checks::refused(s, kId, parsed(R"({"sampleAllLayers":1})")),
            "invalid parameters for `layer.removeBackground`: `sampleAllLayers`: invalid type: integer `1`, expected a boolean");
  edit_checks::edited(s, kId, parsed(R"({})"), "Remove Background");
  const LayerMask& m = *s.active_state()->doc->layers[0].mask;
  EXPECT_TRUE(m.enabled);
  EXPECT_TRUE(m.linked);
  EXPECT_EQ(m.density, 1.0f);
  EXPECT_EQ(m.feather, 0.0f);
  EXPECT_EQ(m.surface.to_interleaved(want.bounds), want.coverage);
  EXPECT_EQ(m.value(3, 3), 0.0f);
}

TEST(RemoveBackground, RefusalsChangeNothing) {
  {
    Session s;
    scene(s, true);
    // A single flat colour offers nothing to separate, which is an error here and not an empty
    // mask.
    EXPECT_EQ(edit_checks::refused(s, kId, parsed("{}")), "no subject found");
  }
  {
    Session s;
    scene(s);
    Document d = *s.active_state()->doc;
    // The Background already has its transparency and position locks, and the command runs in
    // spite of them; it is the pixel lock that stops it.
    d.layers[0].locks.pixels = true;
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    EXPECT_EQ(edit_checks::refused(s, kId, parsed("{}")),
              "command `layer.removeBackground` is not available right now: Could not complete your request because "
              "the layer \"Background\" is locked");
  }
  {
    Session s;
    scene(s);
    // An id that no layer of the document has is refused instead of falling back to the active
    // layer.
    EXPECT_EQ(edit_checks::refused(s, kId, parsed(R"({"layer":987654})")), EngineError::no_such_layer(LayerId{987654}).message());
  }
  Session none;
  EXPECT_EQ(edit_checks::refused(none, kId, parsed("{}")),
            "command `layer.removeBackground` is not available right now: no document open");
}

TEST(RemoveBackground, StagesAndCancel) {
  for (const bool refine : {true, false}) {
    Session s;
    scene(s);
    // A new context for each run, so the stage read below can't be left over from the previous
    // one.
    s.jobs->ctx = JobCtx();
    ASSERT_TRUE(run(s, kId, refine ? parsed("{}") : parsed(R"({"refine":false})")));
    // The context keeps the last stage reported. With refining that is the edge stage at 0.6;
    // without it, the run ends with the subject stage at 0.1 still showing.
    EXPECT_EQ(s.jobs->ctx->message(), refine ? "Refining edge" : "Finding subject");
    EXPECT_EQ(s.jobs->ctx->fraction(), refine ? 0.6f : 0.1f);
  }
  // Cancelled after finding the subject: nothing changes.
  Session s;
  scene(s);
  s.jobs->ctx = JobCtx();
  // The flag is set before the run starts, and the command answers with the cancelled error
  // instead of a result.
  s.jobs->ctx->cancel();
  EXPECT_EQ(edit_checks::refused(s, kId, parsed("{}")), EngineError::cancelled().message());
}

TEST(RemoveBackground, ABackgroundJobCancelledWhileRunningChangesNothing) {
  Session s;
  scene(s);
  // Holding the pointer keeps the old document alive, so the comparison at the end is one of
  // identity: a rebuilt but equal document would fail it.
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const auto history = s.active_state()->history.entries();
  // The last argument asks for a background run; the reply then carries the id of the pending job.
  auto started = s.dispatch(kId, parsed("{}"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  EXPECT_TRUE(s.cancel_job(*started->pending));
  // Whatever stage the thread had reached, its result is dropped.
  EXPECT_FALSE(s.wait_job(*started->pending));
  (void)s.poll_jobs();
  // Checked after both waiting and polling, so a late result would have had its chance to be
  // applied.
  EXPECT_EQ(s.active_state()->doc, before);
  EXPECT_EQ(s.active_state()->history.entries(), history);
}

TEST(RemoveBackground, InlineAndBackgroundRunsAgree) {
  Session inline_run, background;
  scene(inline_run);
  scene(background);
  const CommandResult done = inline_run.execute(kId, parsed("{}"));
  ASSERT_TRUE(done) << done.error().message();
  auto started = background.dispatch(kId, parsed("{}"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  // Waiting returns the same kind of reply that the inline run gives at once.
  const CommandResult waited = background.wait_job(*started->pending);
  ASSERT_TRUE(waited) << waited.error().message();
  // The layer ids differ between the sessions; the bounds and the masks agree.
  EXPECT_EQ(waited->if_object()->at("bounds"), done->if_object()->at("bounds"));
  const Rect all{0, 0, 240, 180};
  // Compares the whole canvas and not just the subject's bounds, so stray coverage elsewhere would
  // be found too.
  EXPECT_EQ(background.active_state()->doc->layers[0].mask->surface.to_interleaved(all),
            inline_run.active_state()->doc->layers[0].mask->surface.to_interleaved(all));
  EXPECT_EQ(background.active_state()->history.entries().back(), "Remove Background");
}

}  // namespace remove_background_test
}  // namespace brevanto
