// Content-Aware Move and Extend through dispatch: the failure table in the order of the
// checks, the area limit, the drag's rounding carried to the selection, the object landing
// at its new place with its middle copied exactly, the vacated place filled from the
// surroundings (move) or left as it was (extend), and the job: inline and background runs
// equal, cancel, progress up to 1, the job thread's name, the second-job refusal.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/retouch/content_aware_move/content_aware_move.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_content_aware_move_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
using layer_builders::kRgba8;
namespace cm = retouch_cmds::content_aware_move;

constexpr std::string_view kCam = "paint.contentAwareMove";
constexpr std::int32_t W = 96, H = 64;
constexpr PixelFormat kSelFormat{ColorMode::Grayscale, SampleType::U8, false};
using Px = std::array<float, 4>;

const Px kGround{60.0f / 255, 140.0f / 255, 60.0f / 255, 1.0f};
const Px kObject{230.0f / 255, 40.0f / 255, 20.0f / 255, 1.0f};
const Rect kObjectRect{10, 12, 40, 42};

// "L" active on a w x h canvas: a flat ground with a flat 30 x 30 object, selected.
void open_doc(Session& s, std::uint32_t w = W, std::uint32_t h = H, bool select = true) {
  Document d = Document::create("D", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  Surface& px = layer_builders::pixels_of(d.layers.back());
  px.fill_rect(Rect{0, 0, std::min<std::int32_t>(static_cast<std::int32_t>(w), 256),
                    std::min<std::int32_t>(static_cast<std::int32_t>(h), 256)},
               kGround);
  px.fill_rect(kObjectRect, kObject);
  if (select) {
    Surface sel(kSelFormat);
    sel.fill_rect(kObjectRect, std::array{1.0f});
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

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string n;
      std::getline(f, n);
      names.push_back(n);
    }
    closedir(dir);
  }
  return names;
}

TEST(ContentAwareMove, TheFailureTableInTheOrderOfTheChecks) {
  const std::string bad = "invalid parameters for `paint.contentAwareMove`: ";
  struct Case {
    const char* params;
    std::string error;  // "ok": accepted
  };
  const Case cases[] = {
      // An unknown mode before a bad structure, a bad structure before a missing offset.
      {R"({"mode":"Move","structure":0})", bad + "unknown mode `Move` (move|extend)"},
      {R"({"mode":"sideways","offset":[5,5]})", bad + "unknown mode `sideways` (move|extend)"},
      {R"({"structure":0})", bad + "`structure` must be a number 1..7"},
      {R"({"structure":7.5,"offset":[5,5]})", bad + "`structure` must be a number 1..7"},
      {R"({"structure":"4","offset":[5,5]})", bad + "`structure` must be a number 1..7"},
      {R"({"structure":3,"color":11})", bad + "`color` must be a number 0..10"},
      {R"({"color":-0.6,"offset":[5,5]})", bad + "`color` must be a number 0..10"},
      {R"({"color":true,"offset":[5,5]})", bad + "`color` must be a number 0..10"},
      {R"({"mode":5,"structure":null,"color":-0.4})",
       bad + "`mode`: invalid type: integer `5`, expected a string"},
      {R"({"structure":null,"color":-0.4})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[5]})", bad + "missing `offset` ([dx, dy])"},
      {R"({"offset":[1e7,5]})", bad + "`offset` must be two finite numbers"},
      {R"({"offset":[0.2,0.4]})", bad + "drag the selection to where the content should go"},
      {R"({"offset":[57,0]})", bad + "the moved selection must stay inside the canvas"},
      {R"({"offset":[0,-13]})", bad + "the moved selection must stay inside the canvas"},
      {R"({"offset":[56,22],"mode":"extend"})", "ok"},
      {R"({"offset":[5,5],"target":{"channel":2}})", "no alpha channel 2 (document has 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    open_doc(s);
    if (c.error == "ok") {
      EXPECT_TRUE(run(s, kCam, parsed(c.params)));
      continue;
    }
    EXPECT_EQ(refused(s, kCam, parsed(c.params)), c.error);
  }
  Session s;
  open_doc(s);
  set_selection(s, Surface(kSelFormat));
  EXPECT_EQ(refused(s, kCam, parsed(R"({"offset":[5,5]})")), bad + "the selection is empty");
  set_selection(s, Surface::with_default(kSelFormat, std::array{1.0f}));
  EXPECT_EQ(refused(s, kCam, parsed(R"({"offset":[0,1]})")), bad + "the moved selection must stay inside the canvas");
  set_selection(s, std::nullopt);
  EXPECT_EQ(cm::enabled(s), "select the area to move first");
  auto direct = cm::content_aware_move(s, parsed(R"({"offset":[5,5]})"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), bad + "select the area to move first");
  // Without a document: the layer is asked for first, then the document.
  Session empty;
  EXPECT_EQ(cm::enabled(empty), "no document open");
  EXPECT_EQ(cm::content_aware_move(empty, parsed(R"({"offset":[5,5]})")).error().message(), "no active layer");
  EXPECT_EQ(cm::content_aware_move(empty, parsed(R"({"offset":[5,5],"target":"quickMask"})")).error().message(),
            "no active document");
}

TEST(ContentAwareMove, TheAreaLimit) {
  // 4096 x 4096 pixels pass the limit (the drag then leaves the canvas); 4097 x 4096 are
  // refused with their count.
  for (const std::int32_t w : {4096, 4097}) {
    SCOPED_TRACE(w);
    Session big;
    open_doc(big, 4100, 4100, false);
    Surface sel(kSelFormat);
    sel.fill_rect(Rect{0, 0, w, 4096}, std::array{1.0f});
    set_selection(big, std::move(sel));
    EXPECT_EQ(refused(big, kCam, parsed(R"({"offset":[5,0]})")),
              w == 4096 ? "invalid parameters for `paint.contentAwareMove`: the moved selection must stay inside the canvas"
                        : "invalid parameters for `paint.contentAwareMove`: the selection is too large to move "
                          "(16781312 pixels, at most 16777216)");
  }
}

TEST(ContentAwareMove, MoveLandsTheObjectFillsItsOldPlaceAndMovesTheSelection) {
  Session s;
  open_doc(s);
  const json::Value r = edit_checks::edited(s, kCam, parsed(R"({"offset":[49.5,-2.5]})"), "Content-Aware Move");
  EXPECT_EQ(json::write_compact(r), R"({"damage":[0,0,96,64],"mode":"move","offset":[50,-3]})");
  // The selection sits on the moved content.
  EXPECT_EQ(s.active_state()->doc->selection->content_bounds(), (Rect{60, 9, 90, 39}));
  // The object's middle (eroded by the band of 6) is copied exactly.
  for (std::int32_t y = 9 + 6; y < 39 - 6; ++y)
    for (std::int32_t x = 60 + 6; x < 90 - 6; ++x) ASSERT_EQ(px_at(s, x, y), kObject) << x << "," << y;
  // Its old place holds the ground again: nothing near the object's red.
  for (std::int32_t y = kObjectRect.y0; y < kObjectRect.y1; ++y)
    for (std::int32_t x = kObjectRect.x0; x < kObjectRect.x1; ++x) ASSERT_LT(px_at(s, x, y)[0], 0.5f) << x << "," << y;
}

TEST(ContentAwareMove, ExtendLeavesTheOldPlaceUntouchedAndMovesTheSelection) {
  Session s;
  open_doc(s);
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const json::Value r =
      edit_checks::edited(s, kCam, parsed(R"({"offset":[50,0],"mode":"extend","structure":7})"), "Content-Aware Extend");
  EXPECT_EQ(json::write_compact(r), R"({"damage":[0,0,96,64],"mode":"extend","offset":[50,0]})");
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < 56; ++x)
      ASSERT_EQ(px_at(s, x, y), before->layers.back().surface()->rgba(x, y)) << x << "," << y;
  for (std::int32_t y = 12 + 6; y < 42 - 6; ++y)
    for (std::int32_t x = 60 + 6; x < 90 - 6; ++x) ASSERT_EQ(px_at(s, x, y), kObject) << x << "," << y;
  EXPECT_EQ(s.active_state()->doc->selection->content_bounds(), (Rect{60, 12, 90, 42}));
  // A mode that is not a string is refused; left out, it means "move".
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(refused(s, kCam, parsed(R"({"offset":[50,0],"mode":5})")),
            "invalid parameters for `paint.contentAwareMove`: `mode`: invalid type: integer `5`, "
            "expected a "
            "string");
  auto moved = run(s, kCam, parsed(R"({"offset":[50,0]})"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved->find("mode"), json::Value("move"));
  EXPECT_EQ(s.active_state()->history.entries().back(), "Content-Aware Move");
}

// Runs the handler twice in one command: the second job is refused.
CommandResult move_twice(Session& s, const json::Value& p) {
  auto first = cm::content_aware_move(s, p);
  if (!first) return first;
  return cm::content_aware_move(s, p);
}

std::optional<std::string> always(const Session&) { return std::nullopt; }

std::vector<CommandSpec> twice_specs() {
  return {{"test.contentAwareMoveTwice", "Move Twice", {}, "{}", always, move_twice, std::nullopt, true}};
}
const commands::CommandFamily kTwiceFamily(938, twice_specs);

TEST(ContentAwareMove, TheJobInlineAndInTheBackground) {
  const json::Value p = parsed(R"({"offset":[50,6],"color":4})");
  Session s;
  open_doc(s);
  // Inline: the progress rises to 1 under the label.
  const JobCtx ctx;
  s.jobs->ctx = ctx;
  const json::Value r = edit_checks::edited(s, kCam, p, "Content-Aware Move");
  EXPECT_EQ(ctx.fraction(), 1.0f);
  EXPECT_EQ(ctx.message(), "Content-Aware Move");
  const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
  ASSERT_TRUE(s.undo());
  s.jobs->ctx.reset();
  // In the background: the same document and answer under the same one step.
  auto started = s.dispatch(kCam, p, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, r);
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
  EXPECT_EQ(s.active_state()->history.entries(), (std::vector<std::string>{"Open", "Content-Aware Move"}));
  ASSERT_TRUE(s.undo());
  // Cancelled inline: nothing changes.
  const JobCtx cancelled;
  cancelled.cancel();
  s.jobs->ctx = cancelled;
  EXPECT_EQ(refused(s, kCam, p), "cancelled");
  s.jobs->ctx.reset();
  // A second job in one command.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto twice = s.dispatch("test.contentAwareMoveTwice", p, true);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "`Content-Aware Move` started a second background job in one command");
  edit_checks::expect_unchanged(s, before);
}

TEST(ContentAwareMove, TheJobRunsOnItsNamedThreadAndCancelsWithoutChange) {
  // A large object keeps the job busy long enough to be seen running; it is cancelled as
  // soon as its thread is found, and the document stays as it was.
  Session s;
  open_doc(s, 600, 400, false);
  Surface sel(kSelFormat);
  sel.fill_rect(Rect{20, 20, 260, 260}, std::array{1.0f});
  set_selection(s, std::move(sel));
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto started = s.dispatch(kCam, parsed(R"({"offset":[300,100],"structure":1})"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  const std::string name = "brevanto-job-" + std::to_string(*started->pending);
  ASSERT_EQ(s.jobs->running.size(), 1u);
  const std::shared_ptr<std::atomic<bool>> ended = s.jobs->running[0].thread_ended;
  // Looked for until it is found or its thread has ended.
  bool seen = false;
  while (!seen && !ended->load()) {
    const std::vector<std::string> names = thread_names();
    seen = std::find(names.begin(), names.end(), name) != names.end();
  }
  EXPECT_TRUE(seen) << name;
  ASSERT_TRUE(s.cancel_job(*started->pending));
  auto done = s.wait_job(*started->pending);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "cancelled");
  edit_checks::expect_unchanged(s, before);
}

}  // namespace retouch_content_aware_move_test
}  // namespace brevanto
