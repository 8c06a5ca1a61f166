// What the status line says after an action played: the playback's summary is the last
// word, not the end of the job its last step ran as, which reaches the interface after the
// playback has waited for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace played_status_test {

TEST(PlayedStatus, ThePlaybacksSummaryStaysAfterItsStepsJobsEnd) {
  Seams seams;
  actions::install(seams);
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  ASSERT_TRUE(app->run("file.new", json::Value(json::Object{{"width", 16}, {"height", 16}, {"name", "d"},
                                                            {"background", "white"}})));
  actions_cmds::Action a;
  a.name = "A";
  for (int i = 0; i < 2; ++i) a.steps.emplace_back("image.adjustments.invert", json::Value(json::Object{}));
  actions_cmds::state(*app->session).actions = {a};
  const CommandResult played = app->run("actions.play", json::Value(json::Object{{"action", 0}}));
  ASSERT_TRUE(played) << played.error();
  EXPECT_EQ(app->ui.status, "Played 2 steps");
  // The steps ran as background jobs, waited for; their ends are queued for the next frame.
  std::size_t jobs = 0;
  for (const JobInfo& j : app->session->jobs_with_recent()) jobs += j.command == "image.adjustments.invert" ? 1 : 0;
  ASSERT_EQ(jobs, 2u) << "the steps must run as jobs for this test to show anything";
  ui::Context ctx;
  ASSERT_FALSE(app->session->jobs->events.empty());
  ctx.begin_pass({});
  jobs_ui::tick(*app, ctx);
  (void)ctx.end_pass();
  EXPECT_TRUE(app->session->jobs->events.empty());
  EXPECT_EQ(app->ui.status, "Played 2 steps");
  EXPECT_FALSE(app->ui.status_is_error);
  EXPECT_TRUE(app->jobs.said_by_caller.empty()) << "every awaited job's end was taken in";
}

}  // namespace played_status_test
}  // namespace brevanto::interface
