// Automation's pointer requests reach every tool's gesture as the pointer on the canvas
// does: the table of tool_gestures.hpp replayed as "ui.pointer", "ui.key" and "ui.type"
// requests, each row leaving the effect it names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/panels/presets/shapes/shapes_panel.hpp"
#include "interface/tests/control_rig.hpp"
#include "interface/tests/job_waits.hpp"
#include "interface/tests/tool_gestures.hpp"
#include "interface/window/shortcuts/key_handling.hpp"

namespace brevanto::interface::control_test {
namespace {

// One step of a row as the requests that replay it.
std::pair<std::string, std::string> request_of(const interface_test::GestureStep& step, Tool tool) {
  if (!step.key.empty()) {
    if (const auto k = interface_test::key_press(step))
      return {"ui.key", json::write_compact(json::Object{{"key", std::string(k->name)}, {"command", k->ctrl}})};
    return {"ui.type", json::write_compact(json::Object{{"text", std::string(step.key)}})};
  }
  json::Array events;
  for (std::size_t i = 0; i < step.points.size(); ++i)
    events.emplace_back(json::Object{{"kind", i == 0 ? "down" : "move"}, {"x", step.points[i][0]}, {"y", step.points[i][1]}});
  events.emplace_back(json::Object{{"kind", "up"}, {"x", step.points.back()[0]}, {"y", step.points.back()[1]}});
  return {"ui.pointer", json::write_compact(json::Object{
                            {"tool", std::string(name_of(tool))}, {"alt", step.alt}, {"events", std::move(events)}})};
}

// One frame as the host runs it: the next step of the synthetic input the requests queued
// comes in with the pass's input.
void host_frame(Rig& rig) {
  ui::RawInput raw;
  rig.app->raw_input(rig.ctx, raw);
  rig.ctx.begin_pass(std::move(raw));
  rig.app->logic_pass(rig.ctx);
  rig.app->draw_pass(rig.ctx.begin_widgets());
  (void)rig.ctx.end_pass();
}

// The reply to a request, after the frames that consume the input it queued (a request's
// reply comes once its last step was taken; a few frames more than its steps at most).
std::string answered(Rig& rig, Receiver<json::Value>& rx) {
  for (int frame = 0; frame < 16; ++frame) {
    auto got = rx.try_recv();
    if (auto* v = std::get_if<json::Value>(&got)) return json::write_compact(*v);
    host_frame(rig);
  }
  return "<none>";
}

// Every tool's row of the gesture table by request: none answers that its tool is not
// built, and each leaves its effect on the document, the view or the colours.
TEST(ControlInput, EveryToolsGestureByRequestHasItsEffect) {
  std::set<Tool> seen;
  for (const interface_test::ToolGesture& row : interface_test::tool_gestures()) {
    SCOPED_TRACE(std::string(name_of(row.tool)));
    seen.insert(row.tool);
    Rig rig;
    // The hooks the program fills (its composition root) for the keys that end the
    // gestures and for the Custom Shape Tool.
    shortcuts::install(rig.app->seams);
    rig.app->seams.custom_shape_name = preset_panels::chosen_shape;
    rig.app->seams.place_custom_shape = preset_panels::finish_custom_shape;
    Session& s = *rig.app->session;
    (void)s.add_document(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8));
    ASSERT_TRUE(s.execute("layer.new.layer", json::Object{}));
    for (const interface_test::SetUp& step : interface_test::ground())
      ASSERT_TRUE(s.execute(step.id, *json::parse(step.params))) << step.id;
    // The painted layer is the document's first history state, as an opened picture is.
    s.docs[0] = DocState::create(Document(*s.docs[0].doc), std::nullopt);
    document_area::sync_views(*rig.app);
    rig.app->ui.views.at(0).zoom = 1.0f;
    rig.app->ui.menu_facts.snap = false;
    rig.frame();
    for (const interface_test::SetUp& step : row.set_up)
      ASSERT_TRUE(s.execute(step.id, *json::parse(step.params))) << step.id;
    rig.app->ui.tool = row.tool;
    rig.frame();
    const interface_test::Before before(s.docs[0]);
    const View view = rig.app->ui.views.at(0);
    const Rgba fg = s.tool.foreground;
    for (const interface_test::GestureStep& step : row.steps) {
      const auto [method, params] = request_of(step, row.tool);
      auto rx = rig.send(method, params);
      const std::string reply = answered(rig, rx);
      EXPECT_TRUE(reply.starts_with(R"({"ok":true)")) << method << " " << params << ": " << reply;
      EXPECT_EQ(reply.find("is not available in this build"), std::string::npos) << reply;
    }
    brevanto::testing::finish_jobs(s);
    host_frame(rig);
    EXPECT_EQ(rig.app->ui.status.find("is not available in this build"), std::string::npos) << rig.app->ui.status;
    const std::set<interface_test::Effect> effects = interface_test::effects_between(
        before, s.docs[0], !(rig.app->ui.views.at(0) == view), !(s.tool.foreground == fg));
    EXPECT_TRUE(effects.contains(row.effect))
        << "wanted " << interface_test::effect_name(row.effect) << ", the requests left "
        << interface_test::effects_text(effects) << "; status: " << rig.app->ui.status;
  }
  EXPECT_EQ(seen.size(), kToolCount) << "every tool has its row";
}

}  // namespace
}  // namespace brevanto::interface::control_test
