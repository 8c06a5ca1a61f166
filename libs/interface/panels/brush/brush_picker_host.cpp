// The on-canvas brush picker's host and the per-tool brush memory.
#include "interface/panels/brush/brush_picker_host.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "base/fields.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "interface/display/canvas/pointer.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/panels/brush/panel.hpp"
#include "interface/panels/brush/picker.hpp"
#include "interface/panels/brush/tab.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::paint_mouse {

// Writing and reading both go through the field list of the header's fields(), so a size is read
// back under the same keys it was written with.
void BrushPickerSize::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<BrushPickerSize> BrushPickerSize::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<BrushPickerSize>(v, "BrushPickerSize", o);
}

// Brushes are parked as serialized values: to_value on leaving a tool, read_value on coming back.
// A tool outside the brush tools returns early and leaves brush_tool naming the last brush tool,
// so going from the Brush to another kind of tool and back swaps nothing.
void sync_tool_brush(BrevantoApp& app) {
  const Tool t = app.ui.tool;
  if (!is_brush_tool(t) || t == app.ui.brush_tool) return;
  BrushToolState& b = brush_state(*app.session);
  const brush::BrushSettings live = b.brush;
  auto entry = [&](Tool tool) {
    return std::find_if(app.ui.tool_brushes.begin(), app.ui.tool_brushes.end(), [&](const auto& e) { return e.first == tool; });
  };
  if (auto old = entry(app.ui.brush_tool); old != app.ui.tool_brushes.end()) old->second = brush::to_value(live);
  else app.ui.tool_brushes.emplace_back(app.ui.brush_tool, brush::to_value(live));
  // Looked up after the old brush is parked, since appending to tool_brushes can invalidate an
  // iterator taken before.
  const auto own = entry(t);
  // A missing entry is turned into an error, so that it and a parked value that cannot be read
  // both end in the fallback below.
  auto remembered = own != app.ui.tool_brushes.end() ? brush::read_value(own->second)
                                                     : record::Result<brush::BrushSettings>(std::unexpected(json::Error{}));
  if (remembered) {
    brush::BrushSettings next = std::move(*remembered);
    // The parked value dates from when the tool was last left. Without these four lines, a colour
    // chosen since then with another brush tool could jump back on the switch.
    next.color = live.color;
    next.background = live.background;
    next.erase = live.erase;
    next.seed = live.seed;
    b.brush = std::move(next);
  } else {
    // Just the smoothing is replaced: a tool used for the first time starts from the brush being
    // left, and gets an entry of its own when it is left in turn.
    b.brush.smoothing = brush::Smoothing{0.1f, false, true, true, true};
  }
  // The name belongs to the brush just left. The settings window enables its update button by it,
  // so a stale name would offer to update the other tool's preset.
  b.picked_preset.reset();
  app.ui.brush_tool = t;
}

bool open_picker(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos) {
  (void)app;
  // The finite test turns away NaN and infinity, so that the anchor show_picker later places the
  // window by is a real point.
  if (!is_brush_tool(tool) || cmd || !std::isfinite(pos[0]) || !std::isfinite(pos[1])) return false;
  panels::BrushPickerState& st = panels::brush_picker(ctx);
  st.open = true;
  st.anchor = {pos[0], pos[1]};
  canvas_popup::mark_open(ctx, panels::brush_picker_id());
  return true;
}

bool pointer_secondary(BrevantoApp& app, ui::Context& ctx, bool pressed, bool alt, bool command,
                       std::array<float, 2> pos) {
  const Tool tool = app.ui.tool;
  if (!is_brush_tool(tool)) return false;
  canvas::ToolInput& ti = app.canvas.tools;
  // A resize under way counts as well as Alt, so that letting go of Alt before the button still
  // brings the release here, where pressed is false and the request is cleared.
  if (alt || (ti.brush_resize && ti.brush_resize->secondary)) {
    // While another drag is running, a press asks for no resize, but the event still goes on to
    // the tool input.
    ti.pending_brush_resize = pressed && !ti.drag;
    return true;
  }
  // The canvas's rule (Command keeps the erasing stroke away: the press would reach the tool
  // input with Command held and move the layer instead).
  if (canvas::secondary_button_erases(app, tool, command)) {
    ti.pending_erase = pressed;
    return true;
  }
  // Opening the picker does not test the Command key.
  if (pressed) (void)open_picker(app, ctx, tool, false, pos);
  return false;
}

void show_picker(BrevantoApp& app, ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  panels::BrushPickerState& st = panels::brush_picker(ctx);
  if (!st.open) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The keys count only while no preset's name is being typed: then Escape cancels the
  // typing and Enter confirms it, and the picker stays open.
  const bool renaming = brushes_tab::picker_state(ctx).rename.has_value();
  // The rename state is taken before the body is drawn. Taken afterwards, an Enter that had just
  // ended the typing would also close the picker.
  const ui::InputState& in = ctx.input();
  const bool key = !renaming && (in.key_pressed(ui::Key::Escape) || in.key_pressed(ui::Key::Enter));
  // The size the grip left, kept across runs; an entry that is not a pair of finite
  // positive numbers counts as none.
  const ui::Id size_id = ui::Id::from_salt(kPickerSizeSalt);
  const BrushPickerSize* kept = ctx.memory().get_persisted<BrushPickerSize>(size_id);
  const BrushPickerSize stored = kept != nullptr ? *kept : BrushPickerSize{};
  const bool usable = std::isfinite(stored.width) && std::isfinite(stored.height) && stored.width > 0.0f &&
                      stored.height > 0.0f;
  // Clamped on each draw and not just when stored, as the display may have become smaller since
  // the size was saved.
  const std::array<float, 2> size = usable ? brush_picker::clamp_size({stored.width, stored.height}, display.x, display.y)
                                           : std::array<float, 2>{300.0f, 420.0f};
  // Starts as the size of this frame and takes the grip's result below. The area and its contents
  // are laid out with the old size, so a drag shows one frame later.
  BrushPickerSize next{size[0], size[1]};
  const ui::Rect content = app.canvas_area ? *app.canvas_area : ui::Rect{{0, 0}, {display.x, display.y}};
  ui::AreaOptions o;
  o.fixed_pos = canvas_popup::place({st.anchor.x, st.anchor.y}, {size[0], size[1]}, content);
  o.frame = true;
  o.order = ui::Order::Foreground;
  o.focus_on_appearing = false;
  BrushToolState& brushes = brush_state(*app.session);
  // The body edits a copy, and commit_brush gets the brush from before and after, so the session's
  // brush is not changed halfway through drawing.
  const brush::BrushSettings before = brushes.brush;
  brush::BrushSettings after = before;
  std::vector<brush_picker::Pick> picks;
  ui::Rect rect;
  const ui::Response area = root.area(panels::brush_picker_id(), o, [&](ui::Ui& ui) {
    // The contents get 16 points less than the picker in both directions: 284 x 404 at the default
    // 300 x 420. The empty item holds that width even if the body draws narrower.
    ImGui::Dummy(ImVec2(size[0] - 16.0f, 0.0f));
    picks = brush_picker::body(ui, after, brushes.brush_presets, brushes.picked_preset,
                               brushes_tab::picker_state(ctx), size[0] - 16.0f, size[1] - 16.0f);
    if (auto grown = brush_picker::resize_grip(ui, ui.max_rect(), size)) next = {(*grown)[0], (*grown)[1]};
  });
  rect = area.rect;
  ctx.memory().insert_persisted(size_id, next);
  // Slider edits are committed before the picks are applied. The other way round, the working copy
  // from before a pick could overwrite the preset chosen in the same frame.
  paint_tool::commit_brush(app, ctx, before, after);
  const bool close = brush_picker::apply(app, ctx, std::move(picks));
  // Assigning a fresh state clears the anchor along with the open flag.
  if (close || key || canvas_popup::outside_pressed(ctx, panels::brush_picker_id(), rect))
    st = panels::BrushPickerState{};
}

}  // namespace brevanto::interface::paint_mouse
