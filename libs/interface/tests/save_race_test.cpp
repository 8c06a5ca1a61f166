// The race between a save job's writer and the user's cancel, driven by latches: the host's
// save writer (shell::services::save_file) claims the file by one compare-and-exchange of
// the save phase, jobs_ui::cancel by another on the same byte. Cancelled before the claim,
// nothing is written and the old file stays whole; cancelled after it, the cancel is
// refused and the file is written. The save job's own race (background/saving) is built into
// the ThreadSanitizer pass (background/tests/save_race_test.cpp); this one, through the
// application object, needs the whole interface and runs in the sanitizer pass.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/program/host.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/files/saving/saving.hpp"
#include "io/records.hpp"
#include "shell/services/document_io.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace save_race_test {

namespace fs = std::filesystem;

// When the test holds the writer: before it claims the file, or after it has written it.
enum class Hold { BeforeClaim, AfterWrite };

struct Race {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  testing::TempDir dir;
  std::latch reached{1};
  std::latch go{1};

  explicit Race(Hold hold) {
    Seams seams;
    saving::install(seams);
    Services services;
    // The host's writer, held at one point by the latches.
    services.job_saver = [this, hold](const Document& doc, const std::string& path,
                                      const export_dialog::ExportSettings& s,
                                      const SaveCtl& ctl) -> std::expected<std::vector<std::string>, std::string> {
      if (hold == Hold::BeforeClaim) {
        reached.count_down();
        go.wait();
      }
      auto r = shell::services::save_file(doc, path, export_dialog::export_options(s), ctl.ctx, ctl.state->phase);
      if (hold == Hold::AfterWrite) {
        reached.count_down();
        go.wait();
      }
      return r;
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = true;
    EXPECT_TRUE(app->run("file.new", json::Object{{"width", 5}, {"height", 3}, {"name", "doc"}, {"background", "white"}}));
  }
  // Frames until the save's record is gone (its writer returned and its job ended).
  void settle() {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!app->jobs.saves.empty() && std::chrono::steady_clock::now() < stop) {
      ctx.begin_pass({});
      app->logic_pass(ctx);
      (void)ctx.end_pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// The same for a flat PNG and a PSD file.
TEST(SaveRace, ACancelBeforeTheClaimWritesNothingAndKeepsTheOldFile) {
  for (const std::string name : {"doc.png", "doc.psd"}) {
    SCOPED_TRACE(name);
    Race r(Hold::BeforeClaim);
    const fs::path target = r.dir.path / name;
    std::ofstream(target) << "the old file";
    ASSERT_TRUE(r.app->run("file.saveAs", json::Object{{"path", target.string()}}));
    ASSERT_EQ(r.app->jobs.saves.size(), 1u);
    const std::shared_ptr<SaveState> state = r.app->jobs.saves[0].state;
    const JobId job = r.app->jobs.saves[0].job;
    r.reached.wait();
    jobs_ui::cancel(*r.app, job);
    EXPECT_EQ(state->phase.load(), 2);
    EXPECT_EQ(r.app->ui.status, "Cancelled Saving " + name);
    // A save to the same file is refused while the cancelled writer may still run.
    EXPECT_EQ(r.app->run("file.saveAs", json::Object{{"path", target.string()}}).error(),
              "A save to " + name + " is still running; try again when it finishes");
    r.go.count_down();
    r.settle();
    EXPECT_TRUE(r.app->jobs.saves.empty());
    EXPECT_TRUE(state->done.load());
    EXPECT_EQ(testing::read_file_bytes(target), "the old file");
    EXPECT_FALSE(r.app->session->active_state()->path.has_value());
    EXPECT_EQ(r.app->ui.status, "Cancelled Saving " + name);
    // No temporary file is left beside the target.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(r.dir.path)) ++files;
    EXPECT_EQ(files, 1u);
  }
}

TEST(SaveRace, ACancelAfterTheClaimIsRefusedAndTheSaveCompletes) {
  Race r(Hold::AfterWrite);
  const fs::path target = r.dir.path / "doc.png";
  ASSERT_TRUE(r.app->run("file.saveAs", json::Object{{"path", target.string()}}));
  const std::shared_ptr<SaveState> state = r.app->jobs.saves[0].state;
  const JobId job = r.app->jobs.saves[0].job;
  r.reached.wait();
  jobs_ui::cancel(*r.app, job);
  EXPECT_EQ(state->phase.load(), 1);
  EXPECT_EQ(r.app->ui.status, "Saving doc.png is writing the file and can no longer be cancelled");
  r.go.count_down();
  r.settle();
  EXPECT_TRUE(r.app->jobs.saves.empty());
  const std::string png = testing::read_file_bytes(target);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(r.app->session->active_state()->path, target.string());
  EXPECT_FALSE(r.app->session->active_state()->modified());
  EXPECT_EQ(r.app->ui.status, "Saved " + target.string());
}

// The claim itself: the cancel flag, a cancelled phase and a phase already claimed refuse.
TEST(SaveRace, TheClaimIsOneCompareAndExchange) {
  JobCtx ctx;
  std::atomic<std::uint8_t> phase{0};
  EXPECT_TRUE(shell::services::claim_save(ctx, phase));
  EXPECT_EQ(phase.load(), 1);
  EXPECT_FALSE(shell::services::claim_save(ctx, phase));
  phase = 2;
  EXPECT_FALSE(shell::services::claim_save(ctx, phase));
  phase = 0;
  ctx.cancel();
  EXPECT_FALSE(shell::services::claim_save(ctx, phase));
  EXPECT_EQ(phase.load(), 0);
}

}  // namespace save_race_test
}  // namespace brevanto::interface
