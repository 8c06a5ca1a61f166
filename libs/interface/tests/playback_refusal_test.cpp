// Action playback through the interface refuses a step that the menus refuse in the same
// state, with the menus' reason, and takes back the steps it made before it.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/program/host.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/window/enable_rules.hpp"
#include "interface/window/menus/item_state.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface {
namespace playback_refusal_test {

json::Value object(json::Object o) { return json::Value(std::move(o)); }

// An application with playback and the menus' refusals wired as the program wires them, on
// a new white document (a Background layer alone).
std::unique_ptr<BrevantoApp> background_app() {
  Seams seams;
  install_basic_chrome(seams);
  actions::install(seams);
  seams.menu_refusal = enable_rules::why_disabled;
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  EXPECT_TRUE(app->session->execute("file.new", object({{"width", 8}, {"height", 6}, {"name", "flat"},
                                                        {"background", "white"}})));
  return app;
}

const Layer& bottom_layer(const BrevantoApp& app) { return app.session->active_state()->doc->layers.front(); }

TEST(PlaybackRefusal, AFlipOfTheBackgroundStopsThePlaybackWithTheMenusReasonAndUndoesItsSteps) {
  auto app = background_app();
  ASSERT_EQ(bottom_layer(*app).name, "Background");
  const std::size_t steps_before = app->session->active_state()->history.undo_.size();
  // The menus grey the row, and say why.
  EXPECT_FALSE(menus::is_enabled(*app, "edit.transform.flipHorizontal"));
  const std::string reason = menus::disabled_reason(*app, "edit.transform.flipHorizontal", "Flip Horizontal");
  ASSERT_EQ(reason, "the Background layer is transformed only inside a selection");
  actions_cmds::state(*app->session)
      .actions.push_back(actions_cmds::Action{"Flip",
                                              {{"image.adjustments.invert", object({})},
                                               {"edit.transform.flipHorizontal", object({})}},
                                              {}});
  const CommandResult r = app->run("actions.play", object({{"action", "Flip"}}));
  ASSERT_TRUE(r) << r.error();
  const json::Value* failed = r->find("failed");
  ASSERT_NE(failed, nullptr) << json::write_compact(*r);
  EXPECT_EQ(json::write_compact(*failed),
            json::write_compact(object({{"error", reason}, {"id", "edit.transform.flipHorizontal"}, {"step", 1}})));
  EXPECT_EQ(app->ui.status, "Step 2 (edit.transform.flipHorizontal) failed: " + reason + "; 1 step undone");
  // Nothing of the playback is left: the Background keeps its name and its white.
  EXPECT_EQ(bottom_layer(*app).name, "Background");
  EXPECT_EQ(app->session->active_state()->history.undo_.size(), steps_before);
  const std::array<float, 4> px = app->session->active_state()->doc->layers.front().content.get<Surface>().rgba(0, 0);
  EXPECT_EQ(px[0], 1.0f);
}

// Where the menus let the row run (the Background with a selection), so does playback.
TEST(PlaybackRefusal, AFlipTheMenusAllowPlays) {
  auto app = background_app();
  ASSERT_TRUE(app->run("select.all", object({})));
  EXPECT_TRUE(menus::is_enabled(*app, "edit.transform.flipHorizontal"));
  actions_cmds::state(*app->session)
      .actions.push_back(actions_cmds::Action{"Flip", {{"edit.transform.flipHorizontal", object({})}}, {}});
  const CommandResult r = app->run("actions.play", object({{"action", "Flip"}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->find("failed"), nullptr) << json::write_compact(*r);
  EXPECT_EQ(app->ui.status, "Played 1 step");
}

}  // namespace playback_refusal_test
}  // namespace brevanto::interface
