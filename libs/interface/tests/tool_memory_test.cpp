#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/memory/install.hpp"
#include "interface/tests/held_log.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"

namespace brevanto::interface {
namespace tool_memory_test {

constexpr std::string_view kNotObject =
    "Preferences: the remembered tool options are not an object; using the defaults";

// The log lines held since the last held_log::start() that contain `needle`.
int log_lines_with(std::string_view needle) { return held_log::count(needle); }

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// An application whose preferences hold `remembered` under "toolOptions", started with the
// interface state's start-up as the program wires it.
std::unique_ptr<BrevantoApp> started(const json::Value& remembered) {
  auto session = std::make_unique<Session>();
  session->prefs->tool_options = remembered;
  Seams seams;
  tool_memory::install(seams);
  return create_app(std::move(session), Services{}, std::move(seams));
}

TEST(ToolMemory, NullsAndChanged) {
  EXPECT_EQ(tool_memory::nulls(parse("null")), 1u);
  EXPECT_EQ(tool_memory::nulls(parse(R"({"a": null, "b": [null, 1, {"c": null}], "d": 0})")), 3u);
  EXPECT_EQ(tool_memory::nulls(parse(R"("null")")), 0u);
  const json::Object cur = *parse(R"({"a": 1, "b": 2.0, "c": "x", "new": true})").if_object();
  const json::Object def = *parse(R"({"a": 1, "b": 2, "c": "x"})").if_object();
  // 2.0 and 2 are numbers of different kinds; a key the defaults lack is kept.
  EXPECT_EQ(json::write_compact(json::Value(tool_memory::changed(cur, def))),
            R"({"b":2.0,"new":true})");
}

TEST(ToolMemory, RestoreTable) {
  struct Case {
    std::string_view stored;
    float tolerance;
    float feather;
    std::string_view warning;  // empty: none
  };
  const Case cases[] = {
      {"null", 32.0f, 0.0f, ""},
      {R"({"tolerance": 10, "feather": 2})", 10.0f, 2.0f, ""},
      {R"({"tolerance": "high", "feather": 2})", 32.0f, 2.0f,
       "Preferences: ignoring the remembered tool option `tolerance`: \"high\""},
      {R"({"tolerance": 1e39})", 32.0f, 0.0f,
       "Preferences: ignoring the remembered tool option `tolerance`: 1e39"},
      {R"({"tolerance": null})", 32.0f, 0.0f,
       "Preferences: ignoring the remembered tool option `tolerance`: null"},
      {R"({"crop_overlay": "spiral"})", 32.0f, 0.0f,
       "Preferences: ignoring the remembered tool option `crop_overlay`: \"spiral\""},
      {R"({"polygon_sides": -1, "feather": 3})", 32.0f, 3.0f,
       "Preferences: ignoring the remembered tool option `polygon_sides`: -1"},
      {R"({"crop_overlay_orientation": 300})", 32.0f, 0.0f,
       "Preferences: ignoring the remembered tool option `crop_overlay_orientation`: 300"},
      {R"({"brush_size": 3, "tolerance": 7})", 7.0f, 0.0f, ""},
      {"[1, 2, 3]", 32.0f, 0.0f, kNotObject},
      {"5", 32.0f, 0.0f, kNotObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string warning(c.warning.empty() ? "Preferences: " : c.warning);
    // The lines earlier tests of the process left held are forgotten: once they reach the
    // logger's bound it would drop this start's lines, and only this start's are counted.
    ASSERT_TRUE(held_log::start());
    auto app = started(parse(c.stored));
    EXPECT_EQ(app->ui.tool_options.tolerance, c.tolerance);
    EXPECT_EQ(app->ui.tool_options.feather, c.feather);
    EXPECT_EQ(log_lines_with(warning), c.warning.empty() ? 0 : 1);
    if (!c.warning.empty()) {
      EXPECT_GT(log_lines_with("brevanto_ui::tool_memory"), 0);
    }
    ASSERT_TRUE(app->tool_options_snapshot.has_value());
    EXPECT_EQ(*app->tool_options_snapshot, app->ui.tool_options);
    // The stored value itself is left alone.
    EXPECT_EQ(app->session->prefs->tool_options, parse(c.stored));
  }
}

TEST(ToolMemory, ChangesAreRememberedAndSurviveARestartThroughThePreferencesFile) {
  auto app = started(json::Value());
  EXPECT_EQ(tool_memory::changed_value(*app), std::nullopt);  // unchanged since start-up
  app->ui.tool_options.tolerance = 40.0f;
  app->ui.tool_options.crop_shield.opacity = 50.0f;
  const std::optional<json::Value> stored = tool_memory::changed_value(*app);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(json::write_compact(*stored),
            R"({"crop_shield":{"auto_adjust":true,"auto_center_preview":true,)"
            R"("classic_mode":false,"color":"matchCanvas","custom_color":[0,0,0],)"
            R"("enabled":true,"opacity":50.0,"show_cropped_area":true},"tolerance":40.0})");
  EXPECT_EQ(tool_memory::changed_value(*app), std::nullopt);  // the snapshot caught up
  app->session->edit_prefs([&](prefs::Preferences& p) { p.tool_options = *stored; });

  // The preferences file of this run starts the next one with the same options.
  const std::string text = prefs::file_text(app->session->prefs->to_json());
  auto read = prefs::read_file_text(text);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  auto next = started(read->tool_options);
  EXPECT_EQ(next->ui.tool_options, app->ui.tool_options);

  // Back to the defaults: null is remembered.
  next->ui.tool_options = ToolOptions{};
  EXPECT_EQ(tool_memory::changed_value(*next), json::Value());
}

TEST(ToolMemory, TheApplicationStoresChangesAsOnePreferenceRevision) {
  auto app = started(json::Value());
  ui::Context ctx;
  double time = 0.0;
  // One frame of the application with the given input events.
  auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {640, 480};
    time += 1.0;
    raw.time = time;
    raw.events = std::move(events);
    ctx.begin_pass(raw);
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    (void)ctx.end_pass();
  };
  const std::uint64_t rev = app->session->prefs_revision;
  app->ui.tool_options.tolerance = 40.0f;
  frame({});
  frame({});
  EXPECT_EQ(app->session->prefs_revision, rev + 1);
  EXPECT_EQ(json::write_compact(app->session->prefs->tool_options), R"({"tolerance":40.0})");

  // A drag of the tolerance slider: nothing is stored while the button is held, one store
  // on the first frame after its release.
  const ui::Vec2 at{100.0f, 100.0f};
  frame({ui::event::PointerMoved{at},
         ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  for (float t : {45.0f, 50.0f, 55.0f}) {
    app->ui.tool_options.tolerance = t;
    frame({ui::event::PointerMoved{{at.x + t, at.y}}});
  }
  EXPECT_EQ(app->session->prefs_revision, rev + 1);
  EXPECT_EQ(json::write_compact(app->session->prefs->tool_options), R"({"tolerance":40.0})");
  frame({ui::event::PointerButtonEv{{at.x + 55.0f, at.y}, ui::PointerButton::Primary, false, {}}});
  frame({});
  EXPECT_EQ(app->session->prefs_revision, rev + 2);
  EXPECT_EQ(json::write_compact(app->session->prefs->tool_options), R"({"tolerance":55.0})");

  // Back to the default: null, one more revision; unchanged frames store nothing.
  app->ui.tool_options.tolerance = 32.0f;
  frame({});
  frame({});
  EXPECT_EQ(app->session->prefs_revision, rev + 3);
  EXPECT_TRUE(app->session->prefs->tool_options.is_null());
}

// The session's brush (the one strokes paint with) is what a reset puts back: a new
// session's brush with the colours, seed and erase switch kept, no preset, no coalesced edit.
TEST(ToolReset, ConfirmedResetsEverythingCancelledNothing) {
  const std::unique_ptr<BrevantoApp> app = started(json::Value());
  UiState& ui = app->ui;
  BrushToolState& brush = brush_state(*app->session);
  const brush::BrushSettings fresh = BrushToolState::initial().brush;
  auto changed = [&] {
    ui.tool_options.tolerance = 1.0f;
    ui.tool_options.eraser_mode = "block";
    ui.selection_mode = 2;
    ui.tool_brushes = {{Tool::Pencil, json::Object{{"size", 3}}}};
    ASSERT_TRUE(app->run("tools.setBrush", json::Object{{"preset", brush.brush_presets.at(0).name}}));
    ASSERT_TRUE(app->run("tools.setBrush", json::Object{{"size", 90}, {"hardness", 0.5}, {"seed", 7}, {"erase", true},
                                                        {"color", json::Array{1, 0, 0, 1}},
                                                        {"background", json::Array{0, 0, 1, 1}}, {"coalesce", "k"}}));
    ASSERT_TRUE(brush.picked_preset && brush.brush_coalesce);
    ui.tool = Tool::Eraser;
  };
  changed();
  const json::Value opened = tool_reset::request(*app, false);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_TRUE(tool_reset::owns(ui.dialogs[0].fields));
  EXPECT_EQ(ui.dialogs[0].kind, DialogKind::Command);
  EXPECT_EQ(*ui.dialogs[0].fields.find("__label")->second.if_string(), "Reset All Tools");
  EXPECT_EQ(*ui.dialogs[0].fields.find("message")->second.if_string(),
            "Reset all tools to their default settings?");
  // A second request answers the open dialog's id.
  EXPECT_EQ(tool_reset::request(*app, false), opened);
  EXPECT_EQ(ui.dialogs.size(), 1u);
  // Cancel: nothing changes.
  const UiState before = ui;
  EXPECT_TRUE(tool_reset::answer(*app, ui.dialogs[0].id, false).is_null());
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_EQ(ui.tool_options, before.tool_options);
  EXPECT_EQ(ui.selection_mode, 2);
  EXPECT_EQ(ui.tool_brushes.size(), 1u);
  // OK: everything back.
  (void)tool_reset::request(*app, false);
  const json::Value result = tool_reset::answer(*app, ui.dialogs[0].id, true);
  EXPECT_EQ(json::write_compact(result), R"({"reset":"all"})");
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_EQ(ui.tool_options, ToolOptions{});
  EXPECT_EQ(ui.selection_mode, 0);
  EXPECT_TRUE(ui.tool_brushes.empty());
  brush::BrushSettings want = fresh;
  want.color = {1, 0, 0, 1};
  want.background = {0, 0, 1, 1};
  want.seed = 7;
  want.erase = true;
  EXPECT_TRUE(brush.brush == want) << json::write_compact(brush_cmds::brush_patch(want, brush.brush));
  EXPECT_EQ(brush.brush.size, fresh.size);
  EXPECT_FALSE(brush.picked_preset.has_value());
  EXPECT_FALSE(brush.brush_coalesce.has_value());
  EXPECT_EQ(ui.tool, Tool::Eraser);  // the current tool stays
  // Confirmed in the request itself.
  changed();
  EXPECT_EQ(json::write_compact(tool_reset::request(*app, true)), R"({"reset":"all"})");
  EXPECT_EQ(ui.tool_options, ToolOptions{});
  EXPECT_FALSE(tool_reset::owns(json::Object{}));
  // A dialog host's OK that closes the dialog itself, and answers for dialogs that are not
  // this one or not open.
  changed();
  const std::uint64_t other = ui.open_dialog(DialogKind::Command, json::Object{{"__label", "X"}});
  EXPECT_TRUE(tool_reset::answer(*app, other, true).is_null());
  EXPECT_TRUE(tool_reset::answer(*app, 999, true).is_null());
  EXPECT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.selection_mode, 2);
  EXPECT_EQ(json::write_compact(tool_reset::confirm(*app)), R"({"reset":"all"})");
  EXPECT_EQ(ui.tool_options, ToolOptions{});
  EXPECT_EQ(ui.selection_mode, 0);
  EXPECT_EQ(ui.dialogs.size(), 1u);  // the host closes it
}

}  // namespace tool_memory_test
}  // namespace brevanto::interface
