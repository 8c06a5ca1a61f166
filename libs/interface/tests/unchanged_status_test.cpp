// A command chosen to no effect says so on the status line: Image › Reveal All on a
// document whose layers all lie on the canvas answers {"changed": false}, whether it ends at
// once or as a background job; one that changes the canvas says nothing of the kind; an
// answer that says why (Select › Sky without sky) is shown as it says it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/tests/job_waits.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace unchanged_status_test {

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

TEST(UnchangedStatus, RevealAllWithNothingOutsideTheCanvasSaysSo) {
  EXPECT_EQ(jobs_ui::unchanged_summary("Reveal All", obj({{"changed", false}})), "Reveal All: nothing changed");
  EXPECT_EQ(jobs_ui::unchanged_summary("Reveal All", obj({{"changed", true}})), std::nullopt);
  EXPECT_EQ(jobs_ui::unchanged_summary("Reveal All", obj({{"changed", "no"}})), std::nullopt);
  EXPECT_EQ(jobs_ui::unchanged_summary("Reveal All", json::Value(false)), std::nullopt);
  EXPECT_EQ(jobs_ui::unchanged_summary("Sky", obj({{"changed", false}, {"message", "No sky was detected"}})),
            "No sky was detected");
  EXPECT_EQ(jobs_ui::unchanged_summary("Sky", obj({{"changed", false}, {"message", ""}})), "Sky: nothing changed");
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "as a job" : "at once");
    std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = background;
    ui::Context ctx;
    // The jobs started so far end, and the next frame takes their ends in.
    auto settle = [&] {
      testing::finish_jobs(*app->session);
      ctx.begin_pass({});
      jobs_ui::tick(*app, ctx);
      (void)ctx.end_pass();
    };
    ASSERT_TRUE(app->run("file.new", obj({{"width", 20}, {"height", 10}, {"name", "d"}, {"background", "white"}})));
    settle();
    app->ui.status = "Opened d";
    const CommandResult r = menus::invoke(*app, ctx, "image.revealAll", json::Value(json::Object{}));
    ASSERT_TRUE(r) << r.error();
    settle();
    EXPECT_EQ(app->ui.status, "Reveal All: nothing changed");
    EXPECT_FALSE(app->ui.status_is_error);
    // A layer moved half off the canvas: Reveal All enlarges the canvas, and says nothing
    // of the kind.
    ASSERT_TRUE(app->run("layer.new.layer", json::Value(json::Object{})));
    ASSERT_TRUE(app->run("select.all", json::Value(json::Object{})));
    const CommandResult filled = app->run("edit.fill", obj({{"contents", "color"}, {"color", "#0000ff"}}));
    ASSERT_TRUE(filled) << filled.error();
    settle();
    ASSERT_TRUE(app->run("select.deselect", json::Value(json::Object{})));
    ASSERT_TRUE(app->run("layer.translate", obj({{"dx", 15}, {"dy", 0}})));
    settle();
    app->ui.status.clear();
    ASSERT_TRUE(menus::invoke(*app, ctx, "image.revealAll", json::Value(json::Object{})));
    settle();
    EXPECT_EQ(app->session->active_state()->doc->width, 35u) << app->ui.status;
    EXPECT_EQ(app->ui.status.find("nothing changed"), std::string::npos) << app->ui.status;
  }
}

// Select › Sky on a picture without sky says what the command found.
TEST(UnchangedStatus, SkyOnAPictureWithoutSkySaysNoSkyWasFound) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->background_jobs = false;
  ui::Context ctx;
  ASSERT_TRUE(app->run("file.new", obj({{"width", 24}, {"height", 16}, {"name", "d"}, {"background", "white"}})));
  // A red picture: no sky in it.
  const CommandResult filled = app->run("edit.fill", obj({{"contents", "color"}, {"color", "#ff0000"}}));
  ASSERT_TRUE(filled) << filled.error();
  app->ui.status = "Opened d";
  const CommandResult r = menus::invoke(*app, ctx, "select.sky", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_NE(r->find("changed"), nullptr) << json::write_compact(*r);
  EXPECT_EQ(*r->find("changed"), json::Value(false)) << json::write_compact(*r);
  EXPECT_EQ(app->ui.status, "No sky was detected");
  EXPECT_FALSE(app->ui.status_is_error);
}

}  // namespace unchanged_status_test
}  // namespace brevanto::interface
