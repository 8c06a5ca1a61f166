// Place Embedded and Place Linked run as edit jobs: the file is read, decoded and composited
// on the job, and its end installs the layer as the one step the inline run makes. A cancel
// raised while the picture decodes, or while the job runs, leaves the document, its history
// and its revision as they were; a file that cannot be read or decoded is refused with the
// inline run's text and no step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/place.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace place_job_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using layer_builders::pixels;

std::string quoted(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

// A w x h PNG of two colours (through Save a Copy), its path.
fs::path png(const fs::path& dir, const std::string& name, std::int32_t w, std::int32_t h) {
  Session s;
  Document d = Document::create("p", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ColorMode::Rgb,
                                SampleType::U8);
  d.layers.push_back(pixels("a", {0, 0, w, h}, {0, 1, 0, 1}));
  d.layers.push_back(pixels("b", {w / 4, h / 4, w / 2, h / 2}, {1, 0, 0.5f, 1}));
  s.add_document(std::move(d));
  const fs::path p = dir / name;
  auto r = s.dispatch("file.saveACopy", parsed(R"({"path":)" + quoted(p) + "}"), false);
  EXPECT_TRUE(r) << r.error().message();
  return p;
}

void add_canvas(Session& s) {
  Document d = Document::create("canvas", 300, 200, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("base", {0, 0, 300, 200}, {0.2f, 0.2f, 0.2f, 1}, layer_pixel_format(d)));
  const LayerId base = d.layers.back().id;
  s.add_document(std::move(d));
  s.active_state()->active_layer = base;
  s.active_state()->selected = {base};
}

// The answer without the layer id, which differs from run to run.
json::Value without_layer(json::Value v) {
  if (json::Object* o = v.if_object()) o->erase("layer");
  return v;
}

struct Row {
  std::string_view id, more, label;
};
const Row kRows[] = {
    {"file.placeEmbedded", "", "Place Embedded"},
    {"file.placeEmbedded", R"(,"smartObject":false,"scale":40)", "Place Embedded"},
    {"file.placeEmbedded", R"(,"fit":true,"center":[20,30])", "Place Embedded"},
    {"file.placeLinked", R"(,"scale":150)", "Place Linked"},
};

// In the background the place answers with a pending job; nothing changes until it ends,
// and its end gives the inline run's answer, layers and one step, the placed layer active,
// the job's progress at 1.
TEST(PlaceJob, TheBackgroundPlaceGivesTheInlineAnswerLayersAndStep) {
  testing::TempDir dir("place-job");
  const fs::path file = png(dir.path, "wide.png", 640, 360);
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.id) + std::string(r.more));
    const json::Value params = parsed(R"({"path":)" + quoted(file) + std::string(r.more) + "}");
    Session s;
    add_canvas(s);
    const json::Value inline_answer = edit_checks::edited(s, r.id, params, r.label);
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    const std::vector<std::string> inline_history = s.active_state()->history.entries();
    ASSERT_TRUE(s.undo());
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto started = s.dispatch(r.id, params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending) << "no job was started";
    EXPECT_EQ(s.active_state()->doc, before.doc) << "nothing is applied before the job ends";
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(without_layer(*done), without_layer(inline_answer));
    const DocState& st = *s.active_state();
    ASSERT_EQ(st.doc->layers.size(), inline_doc->layers.size());
    const Layer& placed = st.doc->layers.back();
    EXPECT_EQ(placed.id.value, *done->find("layer")->if_number()->as_u64());
    EXPECT_EQ(placed.name, inline_doc->layers.back().name);
    EXPECT_EQ(placed.content.kind(), inline_doc->layers.back().content.kind());
    EXPECT_EQ(st.active_layer, std::optional<LayerId>(placed.id));
    EXPECT_EQ(st.history.entries(), inline_history);
    EXPECT_EQ(st.history.current_label, r.label);
    bool seen = false;
    for (const JobInfo& info : s.jobs_with_recent())
      if (info.id == *started->pending) {
        seen = true;
        EXPECT_EQ(info.state, "done");
        EXPECT_EQ(info.progress, 1.0f);
      }
    EXPECT_TRUE(seen);
  }
}

// A decoder that raises the job's cancel while it decodes (after the decoding's first
// progress report): the place answers "cancelled" and changes nothing. Uncancelled, the
// same decoder's reports reach the job's progress between the read and the composite.
TEST(PlaceJob, ACancelWhileTheFileDecodesChangesNothingAndRecordsNoStep) {
  testing::TempDir dir("place-job-cancel");
  const fs::path file = png(dir.path, "large.png", 1200, 900);
  const json::Value params = parsed(R"({"path":)" + quoted(file) + "}");
  auto read = commands::read_params<file_cmds::PlaceEmbeddedParams>(params, "file.placeEmbedded");
  ASSERT_TRUE(read) << read.error().message();
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "uncancelled");
    Session s;
    add_canvas(s);
    const JobCtx ctx;
    s.jobs->ctx = ctx;
    int calls = 0;
    float at_decode = -1.0f, after_report = -1.0f;
    file_cmds::place::Decoder decoder = [&](std::string_view name, std::span<const std::uint8_t> bytes,
                                            const io::ImportOptions& options) {
      ++calls;
      at_decode = ctx.fraction();
      options.interrupt.report(0.5f);
      after_report = ctx.fraction();
      if (cancel) ctx.cancel();
      return io::import(name, bytes, options);
    };
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto r = file_cmds::place::place_embedded_with(s, *read, decoder);
    EXPECT_EQ(calls, 1);
    // The read is done (0.1) when decoding starts; half the decoding is 0.35.
    EXPECT_EQ(at_decode, 0.1f);
    EXPECT_FLOAT_EQ(after_report, 0.35f);
    if (cancel) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "cancelled");
      edit_checks::expect_unchanged(s, before);
      EXPECT_EQ(s.active_state()->doc, before.doc);
      EXPECT_LT(ctx.fraction(), 0.6f) << "no stage after the decoding reported";
    } else {
      ASSERT_TRUE(r) << r.error().message();
      edit_checks::expect_one_step(s, before, "Place Embedded");
      EXPECT_EQ(ctx.fraction(), 1.0f);
    }
  }
}

// Cancelled before its work starts (inline), or while its job runs: nothing changes.
TEST(PlaceJob, ACancelledPlaceChangesNothing) {
  testing::TempDir dir("place-job-cancelled");
  const fs::path file = png(dir.path, "large.png", 1600, 1200);
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.id) + std::string(r.more));
    const json::Value params = parsed(R"({"path":)" + quoted(file) + std::string(r.more) + "}");
    Session s;
    add_canvas(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const JobCtx cancelled;
    cancelled.cancel();
    s.jobs->ctx = cancelled;
    EXPECT_EQ(edit_checks::refused(s, r.id, params), "cancelled");
    s.jobs->ctx.reset();
    edit_checks::expect_cancelled_while_running(s, r.id, params, before);
  }
}

// A missing file, a directory and bytes no reader knows are refused with the inline text,
// in the background as the job's failure, and change nothing.
TEST(PlaceJob, UnreadableFilesAreRefusedAndChangeNothing) {
  testing::TempDir dir("place-job-bad");
  const fs::path junk = dir.path / "junk.png";
  std::ofstream(junk, std::ios::binary) << "this is not a picture";
  for (const fs::path& p : {dir.path / "missing.png", dir.path, junk}) {
    SCOPED_TRACE(p.string());
    const json::Value params = parsed(R"({"path":)" + quoted(p) + "}");
    Session s;
    add_canvas(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const std::string inline_text = edit_checks::refused(s, "file.placeEmbedded", params);
    EXPECT_NE(inline_text, "ok");
    EXPECT_EQ(inline_text.rfind(p.string() + ": ", 0), 0u) << inline_text;
    auto started = s.dispatch("file.placeEmbedded", params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending);
    auto done = s.wait_job(*started->pending);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), inline_text);
    (void)s.poll_jobs();
    edit_checks::expect_unchanged(s, before);
  }
}

}  // namespace place_job_test
}  // namespace brevanto
