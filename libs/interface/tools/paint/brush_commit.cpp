/*
 * Sends brush edits as patches and decides, through a counter kept in the GUI context, which of
 * them share a coalesce key. Callers should call it in unchanged frames too, because a press is
 * noticed only while this code runs. The command's key is fixed before the command is run, and the
 * counter may move on afterwards.
 */
#include "interface/tools/paint/brush_commit.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/json.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "interface/core/app.hpp"
#include "paint/brush/settings.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"
#include "ui/input.hpp"

namespace brevanto::interface::paint_tool {

namespace {

struct GestureCounter {
  std::uint64_t n = 0;
  std::uint64_t frame = 0;
};

ui::Id counter_id() { return ui::Id::from_salt("brush-ui-gesture-counter"); }

bool press_this_frame(ui::Context& ctx) {
  for (const ui::Event& e : ctx.input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b != nullptr && b->pressed) return true;
  return false;
}

bool any_button_down() {
  const ImGuiIO& io = ImGui::GetIO();
  for (const bool down : io.MouseDown)
    if (down) return true;
  return false;
}

}  // namespace

void commit_brush(BrevantoApp& app, ui::Context& ctx, const brush::BrushSettings& snapshot,
                  const brush::BrushSettings& working) {
  GestureCounter& c = ctx.memory().temp_or_default<GestureCounter>(counter_id());
  // Several controls may call in one pass, and the frame check lets a press advance n once for all
  // of them. This comes before the equality test so that a press which changes nothing yet still
  // opens a new gesture.
  if (press_this_frame(ctx) && c.frame != ctx.pass_number()) {
    ++c.n;
    c.frame = ctx.pass_number();
  }
  const std::string key = "brush-ui:" + std::to_string(c.n);
  if (snapshot == working) return;
  json::Value patch = brush_cmds::brush_patch(snapshot, working);
  const json::Object* o = patch.if_object();
  // An empty patch would send a command that sets nothing.
  if (o == nullptr || o->empty()) return;
  const CommandResult r = app.run("tools.setBrush", json::Object{{"brush", std::move(patch)}, {"coalesce", key}});
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
  // The command may have run other frames' passes; read the counter again.
  GestureCounter& after = ctx.memory().temp_or_default<GestureCounter>(counter_id());
  // With n at 5, a slider drag keeps sending "brush-ui:5" while the button is down; a change sent
  // after the release still uses 5, then leaves n at 6.
  if (!any_button_down()) ++after.n;
}

}  // namespace brevanto::interface::paint_tool
