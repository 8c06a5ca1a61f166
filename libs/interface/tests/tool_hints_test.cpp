// A tool's hint on the status line ends with the gesture that follows it or with its tool:
// the rule on the interface state (a table of what ends a hint and what does not), and
// through the canvas's pointer events with the Patch tool (its hint after a selection, gone
// once the patch is dragged), the Path Selection tool (its hint gone with the tool) and the
// texts other tools' gestures write on the status line themselves (gone with their tool).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/program/host.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface {
namespace tool_hints_test {

using Kind = canvas::ToolEvent::Kind;

TEST(ToolHints, AHintEndsWithTheNextGestureOrItsTool) {
  enum class Step { Press, Release, OtherTool, SameTool, Overwritten };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool still_shown;
  };
  const std::vector<Case> cases{
      {"a whole gesture after the hint", {Step::Press, Step::Release}, false},
      {"the release of the gesture that posted it", {Step::Release}, true},
      {"a press alone", {Step::Press}, true},
      {"another tool", {Step::OtherTool}, false},
      {"the same tool, frame after frame", {Step::SameTool, Step::SameTool}, true},
      {"a message written over it", {Step::Overwritten, Step::Press, Step::Release}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiState ui;
    ui.tool = Tool::Patch;
    ui.status = "an error";
    ui.status_is_error = true;
    ui.post_tool_hint(Tool::Patch, "Now drag");
    EXPECT_EQ(ui.status, "Now drag");
    EXPECT_FALSE(ui.status_is_error);
    for (const Step s : c.steps) {
      switch (s) {
        case Step::Press: ui.tool_hint_gesture(true); break;
        case Step::Release: ui.tool_hint_gesture(false); break;
        case Step::OtherTool: ui.tool = Tool::Brush; ui.end_tool_hint_of_other_tool(); break;
        case Step::SameTool: ui.end_tool_hint_of_other_tool(); break;
        case Step::Overwritten: ui.status = "Played 2 steps"; break;
      }
    }
    const bool overwritten = c.steps.front() == Step::Overwritten;
    EXPECT_EQ(ui.status, c.still_shown ? "Now drag" : overwritten ? "Played 2 steps" : "");
    EXPECT_EQ(ui.tool_hint.has_value(), c.still_shown);
  }
}

// A 200 x 200 document with one pixel layer, and with a selection over (10, 10)-(110, 110)
// unless told otherwise.
std::unique_ptr<BrevantoApp> app_with_selection(bool selected = true) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  Document doc = Document::create("d", 200, 200, ColorMode::Rgb, SampleType::U8);
  doc.layers = {};
  doc.layers.push_back(layer_builders::pixels("L", {0, 0, 200, 200}, {0.8f, 0.3f, 0.1f, 1.0f}));
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{10, 10, 110, 110}, std::array{1.0f});
  if (selected) doc.selection = std::move(sel);
  const LayerId id = doc.layers.back().id;
  app->session->add_document(std::move(doc));
  app->session->docs[0].active_layer = id;
  return app;
}

void gesture(BrevantoApp& app, std::array<double, 2> from, std::array<double, 2> to, canvas::Mods m = {}) {
  canvas::tool_event(app, canvas::ToolEvent{Kind::Press, from[0], from[1], 1.0f}, m);
  canvas::tool_event(app, canvas::ToolEvent{Kind::Drag, (from[0] + to[0]) / 2.0, (from[1] + to[1]) / 2.0 + 7.0, 1.0f}, m);
  canvas::tool_event(app, canvas::ToolEvent{Kind::Drag, to[0], to[1], 1.0f}, m);
  canvas::tool_event(app, canvas::ToolEvent{Kind::Release, to[0], to[1], 1.0f}, m);
}

TEST(ToolHints, ThePatchHintEndsWithThePatchAndThePathSelectionHintWithItsTool) {
  std::unique_ptr<BrevantoApp> app = app_with_selection();
  app->ui.tool = Tool::Patch;
  // An Alt-drag edits the selection; the hint says what to do next.
  gesture(*app, {50, 50}, {80, 50}, canvas::Mods{.alt = true});
  ASSERT_EQ(app->ui.status, "Now drag the selection onto another area");
  app->ui.end_tool_hint_of_other_tool();
  EXPECT_EQ(app->ui.status, "Now drag the selection onto another area") << "the tool is still the Patch";
  // The drag of the selection patches: the hint is done.
  const std::size_t steps = app->session->docs[0].history.entries().size();
  gesture(*app, {30, 30}, {150, 140});
  EXPECT_EQ(app->session->docs[0].history.entries().size(), steps + 1) << "the drag patched";
  EXPECT_NE(app->ui.status, "Now drag the selection onto another area");
  EXPECT_FALSE(app->ui.tool_hint.has_value());
  // The Path Selection tool with no path: its hint stands until another tool is chosen.
  app->ui.tool = Tool::PathSelection;
  gesture(*app, {50, 50}, {90, 90});
  const std::string hint = "Path Selection Tool: no path to move (draw one with the Pen tool or select a shape layer)";
  ASSERT_EQ(app->ui.status, hint);
  app->ui.end_tool_hint_of_other_tool();
  EXPECT_EQ(app->ui.status, hint);
  app->ui.tool = Tool::Brush;
  app->ui.end_tool_hint_of_other_tool();
  EXPECT_EQ(app->ui.status, "");
}

// What a tool's gesture writes on the status line itself (not posted as a hint), a command's
// error among it, goes once another tool is chosen: the Direct Selection tool's box over no
// anchor point (also when a second box says it again, word for word), the Add Anchor Point
// tool's click beside every path, the Clone Stamp's stroke without a source (an error). It
// stands while its tool stays; a message no tool wrote stays through the change.
TEST(ToolHints, WhatAToolsGestureWroteGoesWhenAnotherToolIsChosen) {
  struct Case {
    Tool tool;
    std::string said;  // empty: any text, written as an error
    int gestures = 1;
  };
  const Case cases[] = {
      {Tool::DirectSelection, "Direct Selection Tool: no anchor points in the box"},
      {Tool::DirectSelection, "Direct Selection Tool: no anchor points in the box", 2},
      {Tool::AddAnchorPoint, "Add Anchor Point Tool: no path segment under the pointer"},
      {Tool::CloneStamp, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.tool)) + " x" + std::to_string(c.gestures));
    std::unique_ptr<BrevantoApp> app = app_with_selection(false);
    app->ui.tool = c.tool;
    for (int i = 0; i < c.gestures; ++i) {
      if (c.tool == Tool::AddAnchorPoint)
        gesture(*app, {60, 60}, {60, 60});
      else
        gesture(*app, {40, 40}, {120, 110});
      app->ui.end_tool_hint_of_other_tool();
    }
    const std::string said = app->ui.status;
    if (c.said.empty()) {
      EXPECT_FALSE(said.empty());
      EXPECT_TRUE(app->ui.status_is_error);
    } else {
      EXPECT_EQ(said, c.said);
      EXPECT_FALSE(app->ui.status_is_error);
    }
    app->ui.end_tool_hint_of_other_tool();
    EXPECT_EQ(app->ui.status, said) << "the tool is still the same";
    app->ui.tool = Tool::Ruler;
    app->ui.end_tool_hint_of_other_tool();
    EXPECT_EQ(app->ui.status, "") << "left from the tool before";
    EXPECT_FALSE(app->ui.status_is_error);
  }
  std::unique_ptr<BrevantoApp> app = app_with_selection(false);
  app->ui.tool = Tool::DirectSelection;
  app->ui.status = "Played 2 steps";
  app->ui.tool = Tool::Ruler;
  app->ui.end_tool_hint_of_other_tool();
  EXPECT_EQ(app->ui.status, "Played 2 steps");
}

}  // namespace tool_hints_test
}  // namespace brevanto::interface
