// The join of the canvas's features: the previews, overlays, pointer handlers and drag hooks
// that the dialogs, the workspaces and the tools put into the canvas state's slots when it
// is made (core/registry/canvas_features.hpp). This file sits above every floor, so that the
// display names none of them. The order is the slots' own: the Puppet Warp's preview goes
// in before the Perspective Warp chains it, and the tool overlays before the type tools and
// the Perspective Warp chain theirs.
#include <array>
#include <optional>
#include <variant>

#include "interface/core/app.hpp"
#include "interface/core/registry/canvas_features.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/dialogs/adjust/adjust_eyedroppers.hpp"
#include "interface/dialogs/adjust/adjust_layer_editors.hpp"
#include "interface/dialogs/adjust/adjust_preview.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/tools/move/transform_controls.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/rulers.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/crop/crop_ui.hpp"
#include "interface/tools/eyedropper/eyedropper.hpp"
#include "interface/tools/frame/frame_tool.hpp"
#include "interface/display/canvas/view_parts.hpp"
#include "interface/tools/gradient/canvas_tool.hpp"
#include "interface/tools/move/quick_pick.hpp"
#include "interface/tools/paint/brush_resize.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "interface/tools/perspective_crop/perspective_crop_ui.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/type/pointer.hpp"
#include "interface/tools/vector/direct_select.hpp"
#include "interface/tools/vector/path_select.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "interface/workspaces/perspective/perspective_ui.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {

// While the top dialog's eyedropper is armed, the canvas samples for it: the pipette cursor
// over the canvas outside the dialogs, and a primary press there samples the document point
// under it. No tool events are sent meanwhile. True when the eyedropper took the frame.
bool dialog_eyedropper(BrevantoApp& app, ui::Context& ctx, const ViewXform& x) {
  // A Color Range dialog on top in Sampled Colors mode samples the canvas: the press's
  // document point with the keys held at the press (Shift adds, Alt subtracts).
  {
    std::optional<std::array<double, 2>> click;
    ui::Modifiers mods = ctx.input().modifiers;
    for (const ui::Event& e : ctx.input().events)
      if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b && b->pressed && b->button == ui::PointerButton::Primary)
        if (const std::optional<ui::Vec2> at = dialogs::free_press(ctx, x.screen)) {
          const Point d = x.to_doc({at->x, at->y});
          click = std::array<double, 2>{d.x, d.y};
          mods = b->modifiers;
        }
    if (color_range_ui::canvas_eyedropper(app, ctx, click, dialogs::free_pointer_over(ctx, x.screen), mods)) return true;
  }
  // An open Color Picker on top samples the canvas as an armed eyedropper does.
  const bool color_picker = !app.ui.dialogs.empty() && dialog_doors::is_color_picker(app.ui.dialogs.back().fields);
  if (app.ui.dialogs.empty() || (!color_picker && !adjust_dialog::picker_armed(app))) return false;
  const ui::Rect area = x.screen;
  // The pipette, or the system crosshair when the other tools' cursors are precise.
  if (const auto p = ctx.input().pointer_pos(); p && dialogs::free_pointer_over(ctx, area))
    apply_choice(ctx,
                 app.session->prefs->cursors.other == prefs::OtherCursor::Precise
                     ? CursorChoice{ui::CursorIcon::Crosshair, CursorChoice::Drawn::Nothing}
                     : icon_choice(kPipetteCursor),
                 *p);
  bool pressed = false;
  for (const ui::Event& e : ctx.input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b && b->pressed && b->button == ui::PointerButton::Primary)
      pressed = true;
  if (pressed)
    if (const std::optional<ui::Vec2> at = dialogs::free_press(ctx, area)) {
      const Point d = x.to_doc({at->x, at->y});
      if (color_picker)
        (void)dialog_doors::color_picker_sample(app, [&] { return sample_color(app, "all", d.x, d.y); });
      else
        (void)adjust_dialog::sample_at(app, d.x, d.y);
      ctx.request_repaint();
    }
  return true;
}

}  // namespace

void install_features(CanvasState& cs) {
  // The canvas view's own parts (its stylus feed and the slots of its own drawing).
  install_view_parts(cs);
  // The dialogs that sample the canvas, and the Select and Mask workspace, which takes the
  // canvas's pointer for its brush while it is on top.
  cs.tools.pointer.dialog_sampler = dialog_eyedropper;
  cs.tools.pointer.dialog_owns_pointer = [](const BrevantoApp& app) {
    return !app.ui.dialogs.empty() && select_mask_view::owns(app.ui.dialogs.back().fields);
  };
  // The New Guide Layout dialog's guides, shown in place of the document's own.
  cs.slots.guide_preview = guide_layout_ui::preview;
  cs.slots.previews[std::size_t(Preview::AdjustPreview)] = adjust_preview::shown;
  cs.slots.previews[std::size_t(Preview::LiveAdjustment)] = adjust_ui::live_adjustment_shown;
  // The Color Range dialog's selection preview lies on the document, below the grid.
  cs.slots.overlays[std::size_t(Overlay::GridAndGuides)] = [](BrevantoApp& app, ui::Ui& ui, const ViewXform& x,
                                                            std::size_t slot) {
    color_range_ui::canvas_overlay(app, ui, x, slot);
    rulers::draw_grid_and_guides(app, ui, x, slot);
  };
  // The Move Tool's transform controls, or the box of a running Free Transform.
  cs.slots.overlays[std::size_t(Overlay::TransformControls)] = [](BrevantoApp& app, ui::Ui& ui, const ViewXform& x,
                                                                std::size_t slot) {
    draw_transform_controls(app, ui, x, slot);
    transform_tool::draw_overlay(app, ui, x, slot);
  };
  cs.slots.previews[std::size_t(Preview::FreeTransform)] = transform_tool::display_doc;
  // Select and Mask's Marching Ants view: the ants of its preview's refined selection, in
  // the reduced copy's pixels, in place of the document's own.
  cs.slots.refined_outline = [](BrevantoApp& app, std::uint64_t doc) -> const filter_dialog::FilterPreview* {
    const filter_dialog::FilterPreview* refined = nullptr;
    for (const Dialog& d : app.ui.dialogs)
      if (select_mask_view::owns(d.fields) &&
          select_mask_view::mode(d.fields) == select_mask_view::Mode::MarchingAnts &&
          !select_mask_view::hides_view(d.fields)) {
        const auto& filter = sources(app).filter;
        refined = select_mask_view::ants(filter ? &*filter : nullptr, doc);
        if (refined != nullptr && !refined->doc) refined = nullptr;
      }
    return refined;
  };
  cs.slots.transform_cursor = [](const BrevantoApp& app, std::array<double, 2> p, bool quick) {
    return transform_tool::cursor(app, p, quick);
  };
  cs.tools.handlers[std::size_t(Handler::TransformBox)] = transform_tool::pointer;
  // An open Liquify workspace takes the canvas view's tool input, with its pen pressure; an
  // open Puppet Warp workspace takes the pointer and shows its deformation (the Perspective
  // Warp's workspace adds itself after them).
  cs.tools.handlers[std::size_t(Handler::WarpWorkspace)] = [](BrevantoApp& app, const ToolEvent& e, const Mods& m) {
    const bool press = e.kind == ToolEvent::Kind::Press, drag = e.kind == ToolEvent::Kind::Drag;
    using L = liquify_ui::PointerEvent::Kind;
    if (liquify_ui::pointer(app, {press ? L::Press : drag ? L::Move : L::Release, e.pressure, e.x, e.y}, m.alt))
      return true;
    using P = puppet_ui::PointerEvent::Kind;
    return puppet_ui::pointer(app, {press ? P::Press : drag ? P::Drag : P::Release, e.x, e.y}, m.alt, view_scale(app));
  };
  cs.slots.previews[std::size_t(Preview::Warp)] = puppet_ui::display_doc;
  cs.tools.clicks.transform_commit = transform_tool::commit;
  // The Refine Edge Brush of an open Select and Mask workspace, over the active document's
  // view outside every dialog window; the document point only while the primary button is
  // held where it went down outside them.
  cs.slots.overlays[std::size_t(Overlay::SelectMaskBrush)] = [](BrevantoApp& app, ui::Ui& ui, const ViewXform& x,
                                                             std::size_t slot) {
    if (app.ui.dialogs.empty() || !app.session->active || *app.session->active != slot) return;
    const std::optional<ui::Vec2> over = dialogs::free_pointer_over(ui.ctx(), x.screen);
    if (!over) return;
    std::optional<std::array<double, 2>> point;
    if (const std::optional<ui::Vec2> at = dialogs::free_press(ui.ctx(), x.screen)) {
      const Point d = x.to_doc({at->x, at->y});
      point = std::array<double, 2>{d.x, d.y};
    }
    (void)select_mask_view::canvas_brush(app, ui, point, over->x, over->y, x.scale);
  };
  // The path tools' overlays; before them the Crop tool keeps its automatic frame in step
  // with the active document (once a frame, in the primary view of the active document).
  cs.slots.overlays[std::size_t(Overlay::ToolOverlays)] = [](BrevantoApp& app, ui::Ui& ui, const ViewXform& x,
                                                          std::size_t slot) {
    if (app.session->active && *app.session->active == slot) crop_ui::frame(app);
    direct_select::draw_overlay(app, ui, x, slot);
    path_select::draw_overlay(app, ui, x, slot);
    perspective_crop_ui::draw_overlay(app, ui, x, slot);
    puppet_ui::draw_overlay(app, ui, x, slot);
    frame_tool::draw_overlay(app, ui, x, slot);
    gradient_ui::draw_overlay(app, ui, x, slot);
    if (app.session->active && *app.session->active == slot) {
      ui::Painter p = ui.paint();
      for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
        if (m.overlay != nullptr) m.overlay(app, p, x);
    }
  };
  // The type tools (type_tool/): their pointer, double clicks and text-box transform preview.
  type_tool::install(cs);
  perspective_ui::install(cs);
  cs.tools.handlers[std::size_t(Handler::QuickPick)] = quick_pick::pointer;
  // The painting symmetry's guides lie under the brush resize's circle (their gestures are
  // the painting tools' module's handlers).
  cs.slots.overlays[std::size_t(Overlay::ZoomAndBrushResize)] = [](BrevantoApp& app, ui::Ui& ui, const ViewXform& x,
                                                                 std::size_t slot) {
    if (!app.session->active || *app.session->active != slot) return;
    symmetry_ui::draw(app, ui, x);
    (void)brush_resize::draw(app, ui, x);
  };
}

}  // namespace brevanto::interface::canvas
