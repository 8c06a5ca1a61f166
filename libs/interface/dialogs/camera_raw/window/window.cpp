/*
 * Runs the camera raw workspace for a frame: it covers the screen with one window, handles and
 * paints the preview, toolbar, scopes, panels and buttons, and turns the resulting answer into a
 * commit or a cancel. Input on the preview is settled before painting, so the image is drawn where
 * this frame's input left it. Edits to the settings just mark the dialog dirty; the image is
 * rendered at the start of the next frame's content, which is why a repaint is requested. View,
 * tool and scope state live in CameraRawUi, while a zoom drag is kept in the context's temporary
 * memory.
 */
#include "interface/dialogs/camera_raw/window/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/model/color_state.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/panels/panels.hpp"
#include "interface/dialogs/camera_raw/scope/tone.hpp"
#include "interface/dialogs/camera_raw/window/layout.hpp"
#include "interface/dialogs/camera_raw/window/preview_paint.hpp"
#include "interface/dialogs/camera_raw/window/scopes.hpp"
#include "interface/display/canvas/navigation.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/notices.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/fixed_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

constexpr std::string_view kLog = "brevanto_ui::camera_raw";

// of() fills the fields by position, so its list must keep the order of the declaration. The
// preview and the scopes share one background colour.
struct Colours {
  ui::Color32 window, preview, panel, control, text, weak, separator, accent, scope;
  static Colours of(const Tokens& t) {
    return {t.window, t.scope_bg, t.panel, t.control, t.text, t.text_faint, t.separator, t.accent, t.scope_bg};
  }
};

ui::Rect rect(float x0, float y0, float x1, float y1) { return ui::Rect{{x0, y0}, {x1, y1}}; }

template <class F>
void region(ui::Context& ctx, const char* id, ui::Rect r, bool scroll, F&& body) {
  widgets::fixed_area(ctx, id, r, scroll, 1.0f, std::forward<F>(body));
}

// The source size in points rather than pixels, so that zoom 1 puts one source pixel on one
// display pixel: 6000 pixels at 2 pixels per point are 3000 points. A zero, negative or non-finite
// scale counts as 1.
ui::Vec2 source_points(const CameraRawDialog& d) {
  const float ppp = d.pixels_per_point > 0.0f && std::isfinite(d.pixels_per_point) ? d.pixels_per_point : 1.0f;
  return {static_cast<float>(d.source_size[0]) / ppp, static_cast<float>(d.source_size[1]) / ppp};
}

// The keys of the preview (zoom and tools), only while no text field has the focus.
void preview_keys(ui::Context& ctx, CameraRawUi& st, ui::Rect area, ui::Vec2 source) {
  if (ctx.text_field_focused()) return;
  ui::InputState& in = ctx.input();
  // Events that trigger an action are erased so later key handling does not see them; key releases
  // and other events stay queued.
  for (auto it = in.events.begin(); it != in.events.end();) {
    const auto* k = std::get_if<ui::event::KeyEv>(&*it);
    if (k == nullptr || !k->pressed) {
      ++it;
      continue;
    }
    KeyPress p;
    p.ctrl = k->modifiers.ctrl || k->modifiers.super_;
    p.alt = k->modifiers.alt;
    p.shift = k->modifiers.shift;
    switch (k->key) {
      case ui::Key::Num0: p.key = '0'; break;
      case ui::Key::Equals: p.key = '='; break;
      case ui::Key::Minus: p.key = '-'; break;
      case ui::Key::H: p.key = 'H'; break;
      case ui::Key::Z: p.key = 'Z'; break;
      default: break;
    }
    // Read anew for each event, so several presses in one frame build on each other: from 1.0, two
    // ZoomIn presses ask for 1.25 and then 1.5625.
    const float e = st.preview.effective_zoom(area, source);
    bool used = true;
    switch (preview_key(p)) {
      case PreviewKey::Actual: st.preview.zoom_at(area, 1.0f, area.center(), source); break;
      case PreviewKey::Fit: st.preview.fit(); break;
      case PreviewKey::ZoomIn: st.preview.zoom_at(area, e * 1.25f, area.center(), source); break;
      case PreviewKey::ZoomOut: st.preview.zoom_at(area, e / 1.25f, area.center(), source); break;
      // Two flags encode three tools: sampler_tool wins over `hand`, and with both off the zoom
      // tool is active. Choosing hand or zoom must therefore clear sampler_tool too.
      case PreviewKey::Hand: st.preview.hand = true, st.scope.sampler_tool = false; break;
      case PreviewKey::Zoom: st.preview.hand = false, st.scope.sampler_tool = false; break;
      case PreviewKey::None: used = false; break;
    }
    // erase returns the iterator after the removed event; the old one is invalid by then.
    it = used ? in.events.erase(it) : it + 1;
  }
}

// A Zoom-tool drag in progress: where it began, the image rectangle then, and whether it
// draws a zoom rectangle (Cmd/Ctrl held) or zooms continuously.
struct ZoomCapture {
  ui::Vec2 start;
  ui::Rect rect;
  bool marquee = false;
};

// The edges count as inside.
bool within(ui::Vec2 p, ui::Rect r) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

}  // namespace

// Orders the two corners, so a drag may run in any direction, and cuts the result to the area.
// From (300, 200) to (50, -20) in an 800 by 600 area at the origin it gives (50, 0) to (300, 200).
ui::Rect zoom_marquee(ui::Vec2 start, ui::Vec2 pointer, ui::Rect area) {
  return {{std::max(std::min(start.x, pointer.x), area.min.x), std::max(std::min(start.y, pointer.y), area.min.y)},
          {std::min(std::max(start.x, pointer.x), area.max.x), std::min(std::max(start.y, pointer.y), area.max.y)}};
}

// Applies input in a fixed order: wheel and pinch, drag or click, release, context menu, keys. `r`
// and `temporary` are outputs for the painter, which needs the same response and must know when
// the tool is a momentary one.
PreviewFrame preview_interact(ui::Ui& ui, CameraRawUi& st, ui::Rect area, ui::Vec2 source, ui::Response& r,
                              bool& temporary) {
  ui::Context& ctx = ui.ctx();
  ui::Sense sense = ui::Sense::click_and_drag();
  sense.middle = true;
  r = ui.interact(area, ui.make_id("cr-preview"), sense);
  // The image's place before this frame's input, which is what the user saw when pressing; presses
  // and clicks are tested against it.
  const ui::Rect r0 = st.preview.image_rect(area, source);
  const ui::InputState& in = ctx.input();
  const bool cmd = in.modifiers.ctrl || in.modifiers.super_;
  const bool zoom_temporary = cmd && (st.preview.hand || st.scope.sampler_tool);
  // Space turns any tool into the hand, except while Cmd or Ctrl is held over the hand or sampler
  // tool, which takes precedence.
  const bool hand = !zoom_temporary && ((st.preview.hand && !st.scope.sampler_tool) || in.key_pressed(ui::Key::Space));
  const bool zoom_tool = !hand && !st.scope.sampler_tool;
  const bool middle = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
  const bool primary = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  temporary = zoom_temporary || in.key_pressed(ui::Key::Space) || middle;
  // The fixed point for zooming: the pointer while it is over the preview, otherwise the middle of
  // the area.
  const ui::Vec2 pivot = r.hovered && r.interact_pointer_pos ? *r.interact_pointer_pos : area.center();
  const std::optional<ui::Vec2> pointer = in.pointer_pos();
  PreviewFrame out;
  // The wheel: read every frame (it remembers whether the last scrolling zoomed); over the
  // preview it zooms (Alt) or pans, and no scroll area around the preview scrolls with it.
  bool& latch = ctx.memory().temp_or_default<bool>(r.id.with("wheel-zooms"));
  const canvas::WheelNav nav = canvas::wheel_read(in.events, false, ctx.wheel_line_points(),
                                                  std::max(area.height(), 1.0f), latch);
  if (r.hovered) {
    ctx.hold_wheel_over(area);
    // The factor multiplies the zoom, so zero, negative and non-finite values are refused. A pinch
    // comes before the wheel, and one of the two at most acts in a frame.
    if (const float pinch = in.pinch; std::isfinite(pinch) && pinch > 0.0f && pinch != 1.0f) {
      // A pinch, where the window system reports one, zooms at the pointer.
      st.preview.zoom_at(area, st.preview.effective_zoom(area, source) * pinch, pivot, source);
    } else if (nav.kind == canvas::WheelNav::Kind::Zoom) {
      st.preview.zoom_at(area, st.preview.effective_zoom(area, source) * nav.factor, pivot, source);
    } else if (nav.kind == canvas::WheelNav::Kind::Pan && std::isfinite(nav.pan.x) && std::isfinite(nav.pan.y)) {
      // The centre is a fraction of the image, so a movement in points is divided by the image's
      // displayed size: a pan of 40 on an image 800 wide moves it by 0.05. The size test prevents
      // a division by zero.
      const ui::Rect now = st.preview.image_rect(area, source);
      if (now.width() > 0 && now.height() > 0) {
        st.preview.center[0] -= nav.pan.x / now.width();
        st.preview.center[1] -= nav.pan.y / now.height();
        (void)st.preview.image_rect(area, source);
      }
    }
    // Set just while hovering; a pan drag further down replaces it with the closed hand.
    out.cursor = hand        ? PreviewCursor::OpenHand
                 : zoom_tool ? (in.modifiers.alt ? PreviewCursor::ZoomOut : PreviewCursor::ZoomIn)
                             : PreviewCursor::Crosshair;
  }
  // A Zoom-tool drag starting on the image: a zoom rectangle with Cmd/Ctrl (unless the Zoom
  // tool is only held), a continuous zoom otherwise.
  const ui::Id capture_id = r.id.with("zoom-capture");
  if (r.drag_started && primary && zoom_tool) {
    // The drag is anchored where the button went down, not where the pointer is by the time the
    // drag is recognised.
    const ImVec2 down = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    ui::Vec2 start{down.x, down.y};
    if (!std::isfinite(start.x) || !std::isfinite(start.y)) start = pivot;
    // A press beside the image drops any capture left in memory, so the drag that follows zooms
    // nothing.
    if (within(start, r0))
      ctx.memory().insert_temp(capture_id, ZoomCapture{start, r0, cmd && !zoom_temporary});
    else
      ctx.memory().remove_temp<ZoomCapture>(capture_id);
  }
  // Fetched after the block above, so the first frame of a drag already finds its capture. Null
  // when no zoom drag is running.
  const ZoomCapture* capture = ctx.memory().get_temp<ZoomCapture>(capture_id);
  // The branches exclude each other and their order decides: panning with the hand or the middle
  // button comes before a captured zoom drag, and clicks come last. The middle button pans
  // whatever tool is chosen.
  if (r.dragged && (hand || middle) && (primary || middle)) {
    const ui::Rect now = st.preview.image_rect(area, source);
    if (std::isfinite(r.drag_delta.x) && std::isfinite(r.drag_delta.y) && now.width() > 0 && now.height() > 0) {
      st.preview.center[0] -= r.drag_delta.x / now.width();
      st.preview.center[1] -= r.drag_delta.y / now.height();
      (void)st.preview.image_rect(area, source);
    }
    // Also applies once the drag has left the area, where the hover code above sets no cursor.
    out.cursor = PreviewCursor::ClosedHand;
  } else if (r.dragged && primary && capture != nullptr) {
    // While dragging, the rectangle is just reported for drawing; the view changes when the button
    // is released.
    if (capture->marquee) {
      if (pointer) out.marquee = zoom_marquee(capture->start, *pointer, area);
    } else if (std::isfinite(r.drag_delta.x)) {
      const float e = st.preview.effective_zoom(area, source);
      // The exponential makes equal distances multiply the zoom equally: 10 points to the right
      // give a factor of about 1.105, and 10 points back undo it. The clamp limits one frame to a
      // factor of e, about 2.72, either way.
      st.preview.zoom_at(area, e * std::exp(std::clamp(0.01f * r.drag_delta.x, -1.0f, 1.0f)), capture->start, source);
    }
  } else if (r.double_clicked && hand) {
    st.preview.fit();
  } else if (r.clicked && zoom_tool) {
    if (within(pivot, r0)) {
      const float e = st.preview.effective_zoom(area, source);
      // Cmd or Ctrl with Shift goes to 100%, Alt steps out, and a plain click switches between Fit
      // and 100%. An empty `zoom` stands for Fit, which is how the last two cases are told apart.
      if (cmd && in.modifiers.shift)
        st.preview.zoom_at(area, 1.0f, pivot, source);
      else if (in.modifiers.alt)
        st.preview.zoom_at(area, e / 1.25f, pivot, source);
      else if (!st.preview.zoom)
        st.preview.zoom_at(area, 1.0f, pivot, source);
      else
        st.preview.fit();
    }
  }
  // The zoom rectangle let go: the dragged region fills the preview.
  if (r.drag_stopped) {
    if (capture != nullptr && capture->marquee && pointer) {
      const ui::Rect m = zoom_marquee(capture->start, *pointer, area);
      // A rectangle under 4 points on either side is taken as a slip and changes nothing; the
      // remaining tests keep the divisions below defined.
      if (m.width() >= 4.0f && m.height() >= 4.0f && capture->rect.width() > 0 && capture->rect.height() > 0 &&
          source.x > 0.0f) {
        // The zoom at the start of the drag times the enlargement that fits the region. An image
        // 600 wide from 3000 points is at 0.2; a 200 by 150 region in an 800 by 600 area gives
        // min(4, 4), so 0.8. Taking the smaller ratio keeps the whole region in view.
        const float z0 = capture->rect.width() / source.x;
        const float z = z0 * std::min(area.width() / m.width(), area.height() / m.height());
        if (std::isfinite(z)) {
          st.preview.zoom = std::clamp(z, 0.0001f, 16.0f);
          // The region's middle as a fraction of the image rectangle stored at the start, the same
          // unit that panning uses.
          st.preview.center = {(m.center().x - capture->rect.min.x) / capture->rect.width(),
                               (m.center().y - capture->rect.min.y) / capture->rect.height()};
        }
      }
    }
    // Dropped after any drag, marquee or not, so the next one starts without it. `capture` must
    // not be read past this point.
    ctx.memory().remove_temp<ZoomCapture>(capture_id);
  }
  // The menu and its sub-menu stay within the work area of the window's monitor.
  const auto in_work_area = [&ctx](auto&& begin) {
    // The guard lives just for the Begin call, not for the entries drawn afterwards.
    const work_area::PopupsInWorkArea scope(ctx);
    return begin();
  };
  if (in_work_area([] { return ImGui::BeginPopupContextItem("cr-preview-menu"); })) {
    if (ImGui::MenuItem(std::string(i18n::t("Fit in View")).c_str())) st.preview.fit();
    if (ImGui::MenuItem(std::string(i18n::t("100%")).c_str())) st.preview.zoom_at(area, 1.0f, pivot, source);
    if (in_work_area([] { return ImGui::BeginMenu(std::string(i18n::t("Zoom Tool")).c_str()); })) {
      for (int level : {25, 50, 100, 200, 400, 800, 1600})
        if (ImGui::MenuItem((std::to_string(level) + "%").c_str()))
          st.preview.zoom_at(area, static_cast<float>(level) / 100.0f, pivot, source);
      ImGui::EndMenu();
    }
    ImGui::EndPopup();
  }
  preview_keys(ctx, st, area, source);
  // Taken last, so the caller gets the rectangle after wheel, drag, click, menu and keys have all
  // had their effect.
  out.image = st.preview.image_rect(area, source);
  // The pointer over the preview: the system's hands and crosshair, a magnifier drawn at
  // the pointer (a plus to zoom in, a minus with Alt to zoom out) with the system cursor
  // hidden.
  switch (out.cursor) {
    case PreviewCursor::None: break;
    case PreviewCursor::OpenHand: ctx.set_cursor_icon(ui::CursorIcon::Grab); break;
    case PreviewCursor::ClosedHand: ctx.set_cursor_icon(ui::CursorIcon::Grabbing); break;
    case PreviewCursor::Crosshair: ctx.set_cursor_icon(ui::CursorIcon::Crosshair); break;
    case PreviewCursor::ZoomIn:
    case PreviewCursor::ZoomOut:
      // Without a pointer position nothing could be drawn in its place, so the system cursor is
      // not hidden then.
      if (pointer) {
        ctx.set_cursor_icon(ui::CursorIcon::None);
        ImDrawList* d = ImGui::GetForegroundDrawList();
        const ImVec2 c{pointer->x - 3.0f, pointer->y - 3.0f};
        // A wide dark pass, then a narrower white one, so the magnifier shows on light and dark
        // images alike.
        for (const auto& [colour, width] : {std::pair{IM_COL32(0, 0, 0, 200), 3.0f}, std::pair{IM_COL32(255, 255, 255, 255), 1.5f}}) {
          d->AddCircle(c, 6.0f, colour, 24, width);
          d->AddLine(ImVec2(c.x + 4.5f, c.y + 4.5f), ImVec2(c.x + 10.0f, c.y + 10.0f), colour, width + 0.5f);
          d->AddLine(ImVec2(c.x - 3.0f, c.y), ImVec2(c.x + 3.0f, c.y), colour, width);
          if (out.cursor == PreviewCursor::ZoomIn) d->AddLine(ImVec2(c.x, c.y - 3.0f), ImVec2(c.x, c.y + 3.0f), colour, width);
        }
      }
      break;
  }
  return out;
}

namespace {

ui::Color32 scaled(ui::Color32 c, float f) {
  const auto m = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(float(v) * f + 0.5f))); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// One clipping-warning triangle: filled with the clipped channels' colour, outlined bright
// while its switch is on; a click inverts the switch.
void warning(ui::Ui& ui, ui::Rect square, unsigned bits, bool& on, std::string_view label, const Tokens& t, std::uint8_t c) {
  // The label serves both as the widget's id and as the tooltip's text, so two warnings in one
  // window need different labels.
  const ui::Response r = ui.interact(square, ui.make_id(label), ui::Sense::click_only());
  if (r.clicked) on = !on;
  if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t(label)).c_str());
  ui::Painter p = ui.paint();
  const ui::Vec2 a{square.center().x, square.min.y + 3}, b{square.min.x + 3, square.max.y - 3}, d{square.max.x - 3, square.max.y - 3};
  // Bits 1, 2 and 4 stand for red, green and blue: 3 fills with yellow, 7 with grey or white
  // depending on `c`. With no bit set the triangle takes the background colour.
  const ui::Color32 fill = bits ? ui::Color32::opaque(bits & 1 ? c : 0, bits & 2 ? c : 0, bits & 4 ? c : 0) : t.scope_bg;
  p.triangle(a, b, d, fill);
  const ui::Vec2 outline[] = {a, b, d};
  p.polyline(outline, 1.0f, on ? t.text : t.text_faint, true);
}

// One clipped pixel is enough to set a channel's bit: counts of {12, 0, 3} give 1 | 4 = 5, which
// warning() paints as magenta.
unsigned clip_bits(const std::array<std::uint64_t, 3>& counts) {
  return (counts[0] ? 1u : 0u) | (counts[1] ? 2u : 0u) | (counts[2] ? 4u : 0u);
}

// The tone histogram: the three channels smoothed and scaled in the scope colours, the
// clipping warnings at its top corners, and the five tone zones, dragged to move their
// settings (a double click resets one to 0).
void histogram_graph(ui::Ui& ui, CameraRawDialog& d, CameraRawScopeState& scope, ui::Rect box, const Tokens& t) {
  // The graph follows the Before switch, so it describes the image being shown.
  const histogram::RgbHistogram& h = d.before ? d.before_histogram : d.after_histogram;
  d.scope.scope_rect = box;
  // The zones sense the pointer below the warnings' row.
  const ui::Rect zones{{box.min.x, box.min.y + 18.0f}, box.max};
  const ui::Response r = ui.interact(zones, ui.make_id("cr-tone-histogram"), ui::Sense::click_and_drag());
  context_menu(ui, r, d.coverage.has_value(), scope);
  const float radius = std::round(static_cast<float>(t.radius_control));
  {
    ui::Painter p = ui.paint();
    p.rect_filled(box, radius, t.scope_bg);
  }
  const ui::Rect plot{{box.min.x + 4, box.min.y + 4}, {box.max.x - 4, box.max.y - 4}};
  const std::uint8_t c = t.scope_intensity ? t.scope_intensity : 225;
  if (plot.width() > 0 && plot.height() > 0) {
    const std::array<std::array<double, 256>, 3> curves{smoothed(h.red), smoothed(h.green), smoothed(h.blue)};
    // One divisor for all three curves, so their heights can be compared between channels.
    const double div = divisor(curves);
    const ui::Color32 colours[3] = {ui::Color32::opaque(c, 0, 0), ui::Color32::opaque(0, c, 0), ui::Color32::opaque(0, 0, c)};
    ui::Painter p = ui.paint();
    p.push_clip(box);
    for (int ch = 0; ch < 3; ++ch) {
      // An empty channel is left out; otherwise its line would run along the bottom of the plot.
      if (!std::any_of(curves[ch].begin(), curves[ch].end(), [](double v) { return v > 0; })) continue;
      std::vector<ui::Vec2> line;
      // 256 bins plus one point at either edge. Bins are placed at their middles, (i + 0.5) / 256,
      // so without the two extra points the curve would stop half a bin short of each side.
      line.reserve(258);
      const auto y = [&](double v) { return plot.max.y - static_cast<float>(v / div) * plot.height(); };
      line.push_back({plot.min.x, y(curves[ch][0])});
      for (int i = 0; i < 256; ++i)
        line.push_back({plot.min.x + plot.width() * (static_cast<float>(i) + 0.5f) / 256.0f, y(curves[ch][std::size_t(i)])});
      line.push_back({plot.max.x, y(curves[ch][255])});
      const ui::Color32 fill = scaled(colours[ch], 0.3f);
      // The area under the curve is filled as one column per segment, starting at the higher of
      // the segment's two ends (the smaller y) and reaching down to the plot's floor.
      for (std::size_t k = 1; k < line.size(); ++k)
        p.quad(ui::Rect{{line[k - 1].x, std::min(line[k - 1].y, line[k].y)}, {line[k].x, plot.max.y}}, {fill, fill, fill, fill});
      p.polyline(line, 1.0f, colours[ch], false);
    }
    p.pop_clip();
  }
  warning(ui, ui::Rect{box.min, {box.min.x + 18, box.min.y + 18}}, clip_bits(h.shadows), scope.shadows,
          "Shadow Clipping Warning (U)", t, c);
  warning(ui, ui::Rect{{box.max.x - 18, box.min.y}, {box.max.x, box.min.y + 18}}, clip_bits(h.highlights), scope.highlights,
          "Highlight Clipping Warning (O)", t, c);
  // The tone zones.
  const std::optional<ui::Vec2> at = r.interact_pointer_pos;
  // Worked out afresh each frame, so it is empty once the pointer leaves the zones.
  d.scope.hovered_zone.reset();
  if (at && at->y > box.min.y + 18.0f)
    d.scope.hovered_zone = zone_at((at->x - plot.min.x) / std::max(plot.width(), 1.0f));
  // A zone being dragged stays active even when the pointer crosses into its neighbour, so
  // highlight and tooltip keep to the setting being changed.
  const std::optional<ToneZone> active = d.scope.drag_zone ? d.scope.drag_zone : d.scope.hovered_zone;
  if (active) {
    const ZoneInfo& z = zone_info(*active);
    ui::Painter p = ui.paint();
    p.rect_filled(ui::Rect{{plot.min.x + z.from * plot.width(), plot.min.y}, {plot.min.x + z.to * plot.width(), plot.max.y}}, 0.0f,
                  scaled(t.text, 0.055f));
    // A reference into the dialog's settings: writing to it changes the setting, and `dirty` has
    // to be raised with it or the preview would not be rendered again.
    float& setting = zone_setting(d.settings, *active);
    if (r.hovered) {
      ui.ctx().set_cursor_icon(ui::CursorIcon::ResizeHorizontal);
      ImGui::SetTooltip("%s  %.2f", std::string(i18n::tr_ctx(i18n::CURRENT, "cameraRaw", z.label)).c_str(), double(setting));
    }
    if (r.double_clicked && setting != 0.0f) {
      setting = 0.0f;
      d.dirty = true;
    }
    if (r.drag_started && at && !d.scope.drag_zone) {
      // Takes this frame's movement back off the pointer position, so the movement that began the
      // drag counts as well.
      d.scope.drag_start_x = at->x - r.drag_delta.x;
      d.scope.drag_zone = active;
      d.scope.drag_start_value = setting;
    }
    if (r.dragged && d.scope.drag_zone && at) {
      // The value is worked out from the start value and start position rather than by adding up
      // each frame's movement, so rounding does not accumulate.
      const float v = drag_value(*d.scope.drag_zone, d.scope.drag_start_value, d.scope.drag_start_x, at->x, plot.width());
      float& dragged = zone_setting(d.settings, *d.scope.drag_zone);
      // A pointer at rest gives the same value and causes no new render.
      if (v != dragged) {
        dragged = v;
        d.dirty = true;
      }
    }
  }
  // The button's state is checked besides drag_stopped, so a zone does not stay captured if that
  // signal is missed.
  if (r.drag_stopped || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) d.scope.drag_zone.reset();
  ui::Painter p = ui.paint();
  p.rect_stroke(box, radius, 1.0f, t.control_border);
}

}  // namespace

// One decimal place: 0.3333 becomes "33.3%".
std::string zoom_label(float zoom) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", static_cast<double>(zoom) * 100.0);
  return buf;
}

// Returns "ok" or "cancel" when a button was chosen, and nothing otherwise or without a dialog.
// The views refer to string literals, so they stay valid after the return.
std::optional<std::string_view> window_content(ui::Ui& ui, CameraRawUi& st, ui::Rect content, bool own_window) {
  if (!st.dialog) return std::nullopt;
  CameraRawDialog& d = *st.dialog;
  ui::Context& ctx = ui.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const Colours c = Colours::of(tokens);
  std::optional<std::string_view> answer;
  PanelLog log;
  // Cleared ahead of the panels, so a rectangle from an earlier frame cannot linger.
  d.curve_rect.reset();
  // Rendering comes before any drawing, so edits made further down show in the next frame. The
  // texture test covers the first frame, when nothing has been rendered yet.
  if (d.dirty || !d.after_texture) {
    d.render(&ctx.textures());
    logging::log(logging::Level::Debug, kLog, "preview rendered " + std::to_string(d.preview_revision));
  }
  const WindowLayout l = window_layout(content, own_window);
  d.viewport_rect = l.preview;
  // Has to be set before source_points below, which converts with it.
  d.pixels_per_point = ctx.pixels_per_point();
  {
    ui::Painter p = ui.paint();
    p.rect_filled(content, 0.0f, c.window);
    if (l.title) {
      p.rect_filled(*l.title, 0.0f, c.panel);
      p.line(ui::Vec2{l.title->min.x, l.title->max.y}, ui::Vec2{l.title->max.x, l.title->max.y}, 1.0f, c.separator);
      const std::string title = d.window_title();
      ImFont* font = ImGui::GetFont();
      const ImVec2 size = font->CalcTextSizeA(13.0f, 1e9f, 0.0f, title.c_str());
      ImGui::GetWindowDrawList()->AddText(font, 13.0f, ImVec2(l.title->center().x - size.x / 2, l.title->center().y - size.y / 2),
                                          IM_COL32(c.text.r, c.text.g, c.text.b, c.text.a), title.c_str());
    }
    p.rect_filled(l.preview, 0.0f, c.preview);
  }
  // The preview area.
  const ui::Vec2 source = source_points(d);
  ui::Response preview_response;
  bool temporary_tool = false;
  const PreviewFrame nav = preview_interact(ui, st, l.preview, source, preview_response, temporary_tool);
  const ui::Rect image = nav.image;
  log.add("preview", l.preview);
  log.add("image", image);
  paint_preview(ui, st, l.preview, image, preview_response, temporary_tool, st.preview.effective_zoom(l.preview, source), tokens);
  // The zoom rectangle being dragged, on top of the image and its marks.
  if (nav.marquee) {
    ui::Painter p = ui.paint();
    p.push_clip(l.preview);
    p.rect_stroke(*nav.marquee, 0.0f, 1.0f, tokens.accent);
    p.pop_clip();
  }
  // The toolbar.
  region(ctx, "cr-toolbar", l.toolbar, false, [&](ui::Ui& u) {
    // Centres the 28-point buttons vertically; a toolbar lower than that starts at 0.
    ImGui::SetCursorPosY(std::max(0.0f, (l.toolbar.height() - 28.0f) / 2.0f));
    const bool zoom_sel = !st.preview.hand && !st.scope.sampler_tool;
    ui::Response z = icons::button_with_icon_size(u, "zoom-in", zoom_sel, "Zoom Tool", 28.0f, 15.0f);
    log.add("Zoom Tool", z.rect);
    if (z.double_clicked) st.preview.fit();
    if (z.clicked) st.preview.hand = false, st.scope.sampler_tool = false;
    ImGui::SameLine();
    ui::Response h = icons::button_with_icon_size(u, "hand", st.preview.hand && !st.scope.sampler_tool, "Hand Tool", 28.0f, 15.0f);
    log.add("Hand Tool", h.rect);
    if (h.double_clicked) st.preview.fit();
    if (h.clicked) st.preview.hand = true, st.scope.sampler_tool = false;
    ImGui::SameLine();
    ui::Response fit = widgets::button_impl_h(u, "Fit in View", 28.0f, c.control, c.text, false, 84.0f);
    log.add("Fit in View", fit.rect);
    if (fit.clicked) st.preview.fit();
    ImGui::SameLine();
    ui::Response actual = widgets::button_impl_h(u, "100%", 28.0f, c.control, c.text, false, 52.0f);
    log.add("100%", actual.rect);
    if (actual.clicked) st.preview.zoom_at(l.preview, 1.0f, l.preview.center(), source);
    ImGui::SameLine();
    // The dropdown edits this copy, and the view changes through fit() or zoom_at() below. Empty
    // stands for Fit.
    std::optional<float> zoom = st.preview.zoom;
    std::vector<std::pair<std::optional<float>, std::string>> items{{std::nullopt, std::string(i18n::t("Fit in View"))}};
    for (auto [v, label] : {std::pair{0.25f, "25%"}, {0.5f, "50%"}, {1.0f, "100%"}, {2.0f, "200%"}, {4.0f, "400%"},
                            {8.0f, "800%"}, {16.0f, "1600%"}})
      items.emplace_back(v, std::string(i18n::t(label)));
    // A zoom reached by wheel or drag is rarely one of the presets, so it gets an entry of its own
    // for the dropdown to show: 0.8 appears as "80.0%".
    if (zoom && std::none_of(items.begin(), items.end(), [&](const auto& e) { return e.first == zoom; }))
      items.emplace_back(zoom, zoom_label(st.preview.effective_zoom(l.preview, source)));
    // 80 points, or as much as the longest entry needs beside the arrow: "Fit in View"
    // does not fit in 80.
    float longest = 0.0f;
    for (const auto& [v, label] : items) longest = std::max(longest, ImGui::CalcTextSize(label.c_str()).x);
    const float zoom_w = std::max(80.0f, std::ceil(ImGui::GetStyle().FramePadding.x + longest + ImGui::GetFrameHeight()));
    if (!widgets::dropdown_with(u, "cr-preview-zoom", zoom, items, true, zoom_w).changes.empty()) {
      if (!zoom)
        st.preview.fit();
      else
        st.preview.zoom_at(l.preview, *zoom, l.preview.center(), source);
    }
    // The detail preview's state: a spinner while it develops, a notice when unavailable.
    if (d.detail && d.detail->pending()) {
      ImGui::SameLine();
      static constexpr const char* kSpin[] = {"|", "/", "-", "\\"};
      // Eight steps a second, so a turn takes half a second: at 1.3 seconds, 10 % 4 = 2 shows "-".
      ImGui::TextUnformatted(kSpin[static_cast<int>(ImGui::GetTime() * 8.0) % 4]);
    }
    if (d.detail && d.detail->notice) {
      ImGui::SameLine();
      ImGui::TextUnformatted(std::string(i18n::t("Full-resolution preview unavailable")).c_str());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", d.detail->notice->c_str());
    }
  });
  // The side column: the histogram, then the panels.
  bool changed = false;
  std::optional<ToneZone> zone;
  {
    ui::Painter p = ui.paint();
    p.rect_filled(l.side, 0.0f, c.panel);
    p.line(ui::Vec2{l.side.min.x, l.side.min.y}, ui::Vec2{l.side.min.x, l.side.max.y}, 1.0f, c.separator);
  }
  const float h = l.side_content.height();
  float scopes_bottom = l.side_content.min.y;
  // vectorscope() fills this in when it is drawn; while the scope is hidden it stays empty.
  d.scope.vectorscope_rect.reset();
  if (st.scope.floating) {
    // The scopes float: a strip carrying the scope menu stands in for them.
    const ui::Rect strip = rect(l.side_content.min.x, l.side_content.min.y, l.side_content.max.x, l.side_content.min.y + 48.0f);
    const ui::Response r = ui.interact(strip, ui.make_id("cr-scope-strip"), ui::Sense::click_only());
    context_menu(ui, r, d.coverage.has_value(), st.scope);
    scopes_bottom = strip.max.y;
    floating(ui, d, st.scope, content, l.side, [&](ui::Ui& u, float w, float avail) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // With both scopes the histogram takes 35% of the height within 48 to 150, and the
      // vectorscope gets the rest: of 380 points, 133 and 380 - 133 - 12 = 235. Alone, the
      // histogram takes nearly everything.
      const float graph_h = st.scope.vectorscope ? std::clamp(0.35f * avail, 48.0f, 150.0f) : std::max(avail - 28.0f, 48.0f);
      const ui::Rect graph = rect(at.x, at.y, at.x + w, at.y + graph_h);
      histogram_graph(u, d, st.scope, graph, tokens);
      if (st.scope.vectorscope) {
        const float vh = std::max(avail - graph_h - 12.0f, 100.0f);
        vectorscope(u, d, st.scope, rect(at.x, graph.max.y + 6.0f, at.x + w, graph.max.y + 6.0f + vh), tokens);
      }
    });
  } else {
    // Docked sizes follow the column's height within limits: at 700 points the histogram would be
    // 126 and is held to 110, and the vectorscope below gets 210.
    const float graph_h = std::clamp(0.18f * h, 48.0f, 110.0f);
    const ui::Rect graph = rect(l.side_content.min.x, l.side_content.min.y, l.side_content.max.x, l.side_content.min.y + graph_h);
    histogram_graph(ui, d, st.scope, graph, tokens);
    log.add("histogram", graph);
    scopes_bottom = graph.max.y;
    if (st.scope.vectorscope) {
      const float vh = std::clamp(0.3f * h, 100.0f, 220.0f);
      const ui::Rect box = rect(l.side_content.min.x, graph.max.y + 6.0f, l.side_content.max.x, graph.max.y + 6.0f + vh);
      vectorscope(ui, d, st.scope, box, tokens);
      log.add("vectorscope", box);
      scopes_bottom = box.max.y;
    }
  }
  // The panels take whatever height the scopes left, starting 8 points below them; each branch
  // above has to set scopes_bottom for this.
  const ui::Rect panel_area = rect(l.side_content.min.x, scopes_bottom + 8.0f, l.side_content.max.x, l.side_content.max.y);
  region(ctx, "cr-panels", panel_area, true, [&](ui::Ui& u) { panels(u, d, changed, zone, &log); });
  d.scope.slider_zone = zone;
  // Keys U, O and S.
  if (!ctx.text_field_focused()) {
    ui::InputState& in = ctx.input();
    // Each key is tried plain and with Shift, Alt or both, so those modifiers do not matter.
    // Combinations with Ctrl or Cmd are not asked for and stay available to others.
    for (auto [key, flag] : {std::pair{ui::Key::U, &st.scope.shadows}, {ui::Key::O, &st.scope.highlights},
                             {ui::Key::S, &st.scope.sampler_tool}})
      for (ui::Modifiers m : {ui::Modifiers{}, ui::Modifiers{.shift = true}, ui::Modifiers{.alt = true},
                              ui::Modifiers{.alt = true, .shift = true}})
        if (in.consume_key(m, key)) *flag = !*flag;
  }
  if (changed) d.dirty = true;
  // The new render happens at the top of the next call; without this request it would wait for
  // some other event to bring a frame.
  if (d.dirty) ctx.request_repaint();
  // The button row.
  {
    ui::Painter p = ui.paint();
    p.rect_filled(l.buttons, 0.0f, c.panel);
    p.line(ui::Vec2{l.buttons.min.x, l.buttons.min.y}, ui::Vec2{l.buttons.max.x, l.buttons.min.y}, 1.0f, c.separator);
  }
  region(ctx, "cr-buttons", l.buttons_content, false, [&](ui::Ui& u) {
    char ms[48];
    std::snprintf(ms, sizeof ms, "%.0f ms", d.render_ms);
    ImGui::SetCursorPosY(std::max(0.0f, (l.buttons_content.height() - 16.0f) / 2.0f));
    ui::Response b = widgets::checkbox(u, d.before, "Before (Y)");
    log.add("Before (Y)", b.rect);
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(c.weak.r / 255.0f, c.weak.g / 255.0f, c.weak.b / 255.0f, 1.0f), "%s", ms);
    if (!d.develop_error.empty()) {
      ImGui::SameLine();
      ImGui::TextUnformatted(d.develop_error.c_str());
    }
    ImGui::SameLine();
    // Leaves room for two 90-point buttons and a 12-point gap: in a row 600 wide they start at
    // 408. The max below moves them further right when the text before them already reaches past
    // that.
    const float right = l.buttons_content.width() - 2.0f * 90.0f - 12.0f;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
    ImGui::SetCursorPosY(0.0f);
    const widgets::DialogButton buttons[] = {
        {d.target.kind == CameraRawTarget::Kind::Raw ? "Open" : "OK", 90.0f, widgets::ButtonRole::Primary, true},
        {"Cancel", 90.0f, widgets::ButtonRole::Cancel, true}};
    const auto chosen = widgets::dialog_buttons(u, buttons);
    // The role decides the answer, so "Open" and "OK" both lead to a commit.
    if (chosen == widgets::ButtonRole::Primary) answer = "ok";
    if (chosen == widgets::ButtonRole::Cancel) answer = "cancel";
    const ImVec2 end = ImGui::GetItemRectMax();
    log.add("buttons", rect(l.buttons_content.min.x + right, l.buttons_content.min.y, end.x, end.y));
  });
  // Kept between frames so the layout is logged when it changes, not on each frame.
  static std::string logged;
  if (log.text != logged) {
    logged = log.text;
    logging::log(logging::Level::Debug, kLog, "layout\n" + log.text);
  }
  return answer;
}

void show(BrevantoApp& app, ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  // Comes before the test for a dialog, so one that it opens is drawn in this same frame.
  take_pending(app, &ctx);
  CameraRawUi& st = state_of(app);
  if (!st.dialog) return;
  // A changed display conversion renders both images again.
  if (const DocState* ds = app.session->active_state())
    if (auto display = app.session->color->canvas_display_for(*ds->doc, std::nullopt); display) {
      // A missing conversion counts as id 0. Comparing ids keeps an unchanged conversion from
      // marking the dialog dirty, which would render it again each frame.
      const std::uint64_t id = *display ? (*display)->signature : 0;
      if (id != st.dialog->display_id()) {
        st.dialog->display = *display;
        st.dialog->dirty = true;
      }
    }
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  std::optional<std::string_view> answer;
  // The workspace keeps the keyboard, but not while a list or a dialog opened over it is
  // open: taking the focus then would close it.
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) ImGui::SetNextWindowFocus();
  // The content is laid out from (0, 0) to the screen size, so the window must add no padding. The
  // matching pop follows End.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown = ImGui::Begin("##camera-raw", nullptr, flags);
  // Above every floating window (the Timeline, floating panels), with its own menus.
  ctx.place_window(ImGui::GetCurrentWindow(), ui::Order::Modal);
  if (shown) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    answer = window_content(ui, st, rect(0.0f, 0.0f, screen.x, screen.y), false);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  // Y toggles Before once per frame; Escape cancels, over an OK of the same frame.
  const ui::InputState& in = ctx.input();
  if (st.dialog && in.key_pressed(ui::Key::Y)) st.dialog->before = !st.dialog->before;
  if (in.key_pressed(ui::Key::Escape)) answer = "cancel";
  if (answer == "cancel") {
    logging::log(logging::Level::Info, kLog, "cancelled");
    cancel(app);
  } else if (answer == "ok") {
    auto r = commit(app);
    logging::log(logging::Level::Info, kLog, r ? "committed" : "commit refused: " + r.error());
    if (!r) {
      // The workspace covers the status line: the error shows as a notice above it.
      notices::error(app, r.error());
    }
  }
  // Runs after a cancel or commit as well, and is told whether a mouse button is still down, as it
  // is during a drag.
  persist(app, in.pointer_down(ui::PointerButton::Primary) || in.pointer_down(ui::PointerButton::Secondary) ||
                   in.pointer_down(ui::PointerButton::Middle));
  // One more frame, so the outcome shows without waiting for further input.
  if (answer) ctx.request_repaint();
}

}  // namespace brevanto::interface::camera_raw_ui
