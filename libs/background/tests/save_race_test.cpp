// The save job's writer against the user's cancel, built into the ThreadSanitizer pass as
// well: the writer runs on the job's thread and is held by latches either before it claims
// the file or after it has written it, while the session's thread cancels. Exactly one of
// the claim and the cancel wins; a cancelled save writes nothing and leaves the old file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "background/saving/save_job.hpp"
#include "base/json.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "io/export.hpp"
#include "io/records.hpp"

namespace brevanto::background {
namespace save_race_test {

namespace fs = std::filesystem;

// When the test holds the writer: before it claims the file, or after it has written it.
enum class Hold { BeforeClaim, AfterWrite };

struct Race {
  Session session;
  testing::TempDir dir;
  std::latch reached{1};
  std::latch go{1};
  std::shared_ptr<SaveState> state = std::make_shared<SaveState>();

  Race() {
    EXPECT_TRUE(session.execute("file.new",
                                json::Object{{"width", 5}, {"height", 3}, {"name", "doc"}, {"background", "white"}}));
  }
  // The save of the active document to `target` by a writer that encodes, claims and writes
  // the file as the host's does, held at `hold`.
  std::expected<JobId, std::string> start(const fs::path& target, Hold hold) {
    const DocState* st = session.active_state();
    EXPECT_NE(st, nullptr);
    return start_save_job(
        session, "Saving " + target.filename().string(), target.string(), st->doc, state,
        [this, hold, path = target.string()](const Document& doc,
                                             const SaveCtl& ctl) -> std::expected<std::vector<std::string>, std::string> {
          if (hold == Hold::BeforeClaim) {
            reached.count_down();
            go.wait();
          }
          auto encoded = io::export_(doc, path, io::ExportOptions{});
          if (!encoded) return std::unexpected(encoded.error().message());
          if (!claim_save(ctl.ctx, ctl.state->phase)) return std::unexpected(std::string("cancelled"));
          std::ofstream(path, std::ios::binary | std::ios::trunc)
              .write(reinterpret_cast<const char*>(encoded->bytes.data()), std::streamsize(encoded->bytes.size()));
          if (hold == Hold::AfterWrite) {
            reached.count_down();
            go.wait();
          }
          return std::move(encoded->warnings);
        });
  }
  // Until the writer has returned (the flag is stored with release order once it has).
  bool writer_returned() {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!state->done.load(std::memory_order_acquire)) {
      if (std::chrono::steady_clock::now() > stop) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

// The same for a flat PNG and a PSD file.
TEST(SaveJobRace, ACancelBeforeTheClaimWritesNothingAndKeepsTheOldFile) {
  for (const std::string name : {"doc.png", "doc.psd"}) {
    SCOPED_TRACE(name);
    Race r;
    const fs::path target = r.dir.path / name;
    std::ofstream(target) << "the old file";
    const std::expected<JobId, std::string> job = r.start(target, Hold::BeforeClaim);
    ASSERT_TRUE(job) << job.error();
    ASSERT_EQ(r.session.job_list().size(), 1u);
    EXPECT_EQ(r.session.job_list()[0].command, "file.save");
    r.reached.wait();
    EXPECT_TRUE(cancel_save(*r.state));
    EXPECT_EQ(r.state->phase.load(), kSaveCancelled);
    EXPECT_TRUE(r.session.cancel_job(*job));
    r.go.count_down();
    ASSERT_TRUE(r.writer_returned());
    EXPECT_EQ(testing::read_file_bytes(target), "the old file");
    EXPECT_FALSE(r.session.active_state()->path.has_value());
    // No temporary file is left beside the target.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(r.dir.path)) ++files;
    EXPECT_EQ(files, 1u);
  }
}

TEST(SaveJobRace, ACancelAfterTheClaimIsRefusedAndTheSaveCompletes) {
  Race r;
  const fs::path target = r.dir.path / "doc.png";
  const std::expected<JobId, std::string> job = r.start(target, Hold::AfterWrite);
  ASSERT_TRUE(job) << job.error();
  r.reached.wait();
  EXPECT_FALSE(cancel_save(*r.state));
  EXPECT_EQ(r.state->phase.load(), kSaveWriting);
  r.go.count_down();
  const CommandResult done = r.session.wait_job(*job);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(r.state->done.load());
  EXPECT_EQ(*done, json::Value(json::Object{{"path", target.string()}, {"warnings", json::Array{}}}));
  const std::string png = testing::read_file_bytes(target);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_TRUE(r.session.job_list().empty());
}

// A writer's failure is the job's failure text, but "cancelled" once the save was cancelled.
TEST(SaveJobRace, AWritersFailureIsTheJobsUnlessTheSaveWasCancelled) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    Race r;
    if (cancelled) {
      EXPECT_TRUE(cancel_save(*r.state));
    }
    const std::expected<JobId, std::string> job = r.start(r.dir.path / "doc.unknownformat", Hold::AfterWrite);
    ASSERT_TRUE(job) << job.error();
    const CommandResult done = r.session.wait_job(*job);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message() == EngineError::cancelled().message(), cancelled) << done.error().message();
    EXPECT_TRUE(r.state->done.load());
  }
}

// The claim itself: the cancel flag, a cancelled phase and a phase already claimed refuse.
TEST(SaveJobRace, TheClaimIsOneCompareAndExchange) {
  JobCtx ctx;
  std::atomic<std::uint8_t> phase{kSavePreparing};
  EXPECT_TRUE(claim_save(ctx, phase));
  EXPECT_EQ(phase.load(), kSaveWriting);
  EXPECT_FALSE(claim_save(ctx, phase));
  phase = kSaveCancelled;
  EXPECT_FALSE(claim_save(ctx, phase));
  phase = kSavePreparing;
  ctx.cancel();
  EXPECT_FALSE(claim_save(ctx, phase));
  EXPECT_EQ(phase.load(), kSavePreparing);
}

}  // namespace save_race_test
}  // namespace brevanto::background
