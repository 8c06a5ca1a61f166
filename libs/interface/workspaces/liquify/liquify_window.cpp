// The Liquify workspace window: title bar, tool strip, option panel with OK and Cancel, and
// the canvas with its previews (the proxy, the full-resolution detail above 100 %, the
// backdrop, the freeze mask, the deformed mesh, the lasso and the brush outline).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "interface/core/app.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/workspaces/shared/answer_buttons.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::liquify_ui {

namespace {

// Runs one frame of the workspace in Dear ImGui's immediate mode: show() refreshes the textures,
// draws the bands, and collects the canvas's pointer events and the panel's answer before acting
// on either. LiquifyDialog carries the state from frame to frame: view, options, textures, dirty
// area and strokes. Events are applied after the window has ended, so a dab made in one frame is
// first drawn in the next. The answer comes last, so that a commit includes the strokes of its own
// frame.
constexpr float kTitle = 30, kStrip = 48, kPanel = 292;
constexpr std::uint32_t kBackdropSide = 1600;
constexpr ui::Color32 kMeshColor{74, 74, 74, 210};

// Maps between document and screen: d->center is the document point shown at c, and zoom is screen
// points per document pixel. It holds a pointer to the dialog, not a copy of the view, so a zoom
// or pan made after it was built takes effect in the next call.
struct View {
  ui::Rect canvas;
  ui::Vec2 c;
  const LiquifyDialog* d;
  // With center 100, zoom 2 and c.x 400, document x 110 lands at 400 + 10 * 2 = 420.
  ui::Vec2 to_screen(double x, double y) const {
    return {static_cast<float>(c.x + (x - d->center[0]) * d->zoom), static_cast<float>(c.y + (y - d->center[1]) * d->zoom)};
  }
  // The inverse of to_screen. It divides by zoom, which canvas() has made positive before the
  // first call.
  std::array<double, 2> to_doc(ui::Vec2 s) const {
    return {d->center[0] + (s.x - c.x) / d->zoom, d->center[1] + (s.y - c.y) / d->zoom};
  }
};

std::string title_of(const LiquifyDialog& d) {
  char zoom[32];
  // A zoom of 0 means that the canvas has not fitted the document yet, and is shown as 100.
  std::snprintf(zoom, sizeof zoom, "%.0f", d.zoom > 0 ? double(d.zoom) * 100.0 : 100.0);
  std::string name(i18n::t("Liquify\u2026"));
  // The ellipsis takes several bytes in UTF-8, so its length is measured, not assumed to be 1. A
  // translation without one stays whole.
  if (name.ends_with("\u2026")) name.resize(name.size() - std::string_view("\u2026").size());
  return name + " (" + d.layer_name + ", " + zoom + "%)";
}

std::string status_of(const LiquifyDialog& d) {
  char step[32], dab[32], preview[32];
  std::snprintf(step, sizeof step, "%g", d.mesh_step);
  std::snprintf(dab, sizeof dab, "%.2f", d.dab_ms);
  std::snprintf(preview, sizeof preview, "%.2f", d.preview_ms);
  const std::string strokes = std::to_string(d.strokes.size());
  return i18n::fmt(i18n::t("{strokes} stroke(s) · field {step} px/node · dab {dab} ms · preview {preview} ms"),
                   {{"strokes", strokes}, {"step", step}, {"dab", dab}, {"preview", preview}});
}

// The full-resolution preview of the visible region, refreshed where the field changed.
void detail_preview(LiquifyDialog& d, ui::Context& ctx, const ui::Rect& canvas) {
  // detail_rgba holds the visible region's pixels between frames and the texture mirrors it, so
  // that a dab costs only the rectangle it touched.
  const std::string key = d.texture_key + "/detail";
  // Clears everything that marks the detail as current, so the next call that qualifies renders
  // the whole region. Forgetting the dirty area loses nothing for that reason.
  const auto off = [&] {
    d.detail_valid = false;
    if (d.detail_texture) texture_cache::drop(ctx, key);
    d.detail_texture.reset();
    d.doc_dirty.reset();
  };
  // The negated test also turns the detail off for a NaN zoom.
  if (!(d.zoom > 1)) return off();
  const double w = canvas.width() / d.zoom, h = canvas.height() / d.zoom;
  // Clamps while the value is still a double, since casting one outside the int32 range is
  // undefined.
  const auto cut = [](double v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, double(lo), double(hi)));
  };
  const Rect& r = d.doc_rect;
  // Rounds outwards, so that partly visible pixels at the edges are included. A canvas 301 points
  // wide at zoom 2 around x 100 shows 24.75 to 175.25, which becomes 24 to 176.
  const Rect visible{cut(std::floor(d.center[0] - w / 2), r.x0, r.x1), cut(std::floor(d.center[1] - h / 2), r.y0, r.y1),
                     cut(std::ceil(d.center[0] + w / 2), r.x0, r.x1), cut(std::ceil(d.center[1] + h / 2), r.y0, r.y1)};
  // An oversized region falls back to the proxy, which bounds the work of one frame. The product
  // is taken in 64 bits so that it cannot overflow before the comparison.
  if (visible.is_empty() || std::uint64_t(visible.width()) * std::uint64_t(visible.height()) > liquify::kMaxFullResolutionSource)
    return off();
  const std::size_t n = static_cast<std::size_t>(visible.width() * visible.height());
  Rect region;
  // With the region unchanged only the dirty rectangle is rendered again. Any pan or zoom that
  // changes `visible` takes the other branch and renders all of it.
  if (d.detail_valid && d.detail_rect == visible && d.detail_rgba.size() == n) {
    if (!d.doc_dirty) return;
    region = *d.doc_dirty;
    d.doc_dirty.reset();
  } else {
    d.detail_rgba.assign(n, {0, 0, 0, 0});
    d.detail_valid = true;
    d.detail_rect = visible;
    // The old texture has the old region's size, so it is released here to force a new one below
    // instead of a partial update.
    d.detail_texture.reset();
    region = visible;
    d.doc_dirty.reset();
  }
  // A change outside the view clips to nothing. It can be forgotten, because moving the view there
  // renders the region afresh.
  const Rect part = Rect::intersect(region, visible);
  if (part.is_empty()) return;
  const double t0 = d.now();
  const bool ok = liquify::ProxyImage::render_full_resolution(d.source, d.field, visible, part, d.detail_rgba, d.detail_scratch);
  if (ok) {
    if (d.detail_texture) {
      std::vector<std::uint8_t> bytes;
      // The update takes the rectangle's own pixels without gaps, so its rows are copied out of
      // the wider buffer. For a region at (100, 20) that is 50 wide, pixel (103, 22) is element 2
      // * 50 + 3 = 103.
      bytes.reserve(static_cast<std::size_t>(part.width() * part.height()) * 4);
      for (std::int32_t y = part.y0; y < part.y1; ++y)
        for (std::int32_t x = part.x0; x < part.x1; ++x) {
          const auto& p = d.detail_rgba[static_cast<std::size_t>(y - visible.y0) * visible.width() + (x - visible.x0)];
          bytes.insert(bytes.end(), p.begin(), p.end());
        }
      (void)texture_cache::update(ctx, d.detail_texture, static_cast<std::uint32_t>(part.x0 - visible.x0),
                                  static_cast<std::uint32_t>(part.y0 - visible.y0), static_cast<std::uint32_t>(part.width()),
                                  static_cast<std::uint32_t>(part.height()), std::move(bytes));
    } else {
      // Relies on each element being four contiguous bytes, which makes the buffer n * 4 bytes
      // long.
      const auto* b = reinterpret_cast<const std::uint8_t*>(d.detail_rgba.data());
      // Nearest filtering keeps the magnified document pixels as sharp squares.
      d.detail_texture = texture_cache::replace(
          ctx, key,
          {static_cast<std::uint32_t>(visible.width()), static_cast<std::uint32_t>(visible.height()),
           std::vector<std::uint8_t>(b, b + n * 4)},
          ui::TextureFilter::Nearest);
      // Without a texture the region must not count as valid, or later frames would find nothing
      // to redo. The canvas shows the proxy meanwhile.
      if (!d.detail_texture) off();
    }
  } else {
    off();
  }
  // Covers rendering and handing over the texture. Frames that return early keep the last figure.
  d.preview_ms = d.now() - t0;
}

// The contour lines of the displaced lattice: where the source's straight grid lines end up.
void draw_mesh(const LiquifyDialog& d, ui::Painter& p, const View& v) {
  // Intervals along the longer side for the sizes Small, Medium and Large, so Small gives the
  // densest lines.
  static constexpr int kN[] = {64, 40, 24};
  const double W = d.doc_rect.width(), H = d.doc_rect.height();
  if (W <= 0 || H <= 0) return;
  // The lattice is four times finer than the lines, so that they can bend between crossings. A
  // 2400 x 1600 document at Medium gives s = 2400 / 40 = 60 and q = 15, hence 160 x 107 cells.
  const double s = std::max(W, H) / kN[std::min<std::size_t>(d.opts.mesh_size, 2)], q = s / 4;
  const auto nx = static_cast<std::int64_t>(std::ceil(W / q)), ny = static_cast<std::int64_t>(std::ceil(H / q));
  const double x0 = d.doc_rect.x0, y0 = d.doc_rect.y0;
  std::vector<std::array<double, 4>> lattice(static_cast<std::size_t>((nx + 1) * (ny + 1)));
  const auto at = [&](std::int64_t i, std::int64_t j) -> std::array<double, 4>& {
    return lattice[static_cast<std::size_t>(j * (nx + 1) + i)];
  };
  for (std::int64_t j = 0; j <= ny; ++j)
    for (std::int64_t i = 0; i <= nx; ++i) {
      const double px = x0 + i * q, py = y0 + j * q;
      // Field nodes sit at pixel centers: node 0 is at rect.x0 + 0.5, so half a pixel is taken off
      // before dividing by the step to get node units.
      const auto disp = liquify::bilinear(d.field.displacement, d.field.cols, d.field.rows,
                                          (px - d.field.rect.x0 - 0.5) / d.field.step, (py - d.field.rect.y0 - 0.5) / d.field.step);
      // The first pair is the place on the canvas, the second the source position seen there.
      // Lines are found in the second and drawn in the first.
      at(i, j) = {px, py, px + disp[0], py + disp[1]};
    }
  // Pass 0 traces lines of constant source x, pass 1 those of constant source y; 2 + pass picks
  // the matching element.
  for (int pass = 0; pass < 2; ++pass) {
    const double base = pass == 0 ? x0 : y0;
    for (std::int64_t j = 0; j < ny; ++j)
      for (std::int64_t i = 0; i < nx; ++i) {
        // The corners go round the cell, so that entry e and the one after it always share an
        // edge.
        const std::array<double, 4>* c[4] = {&at(i, j), &at(i + 1, j), &at(i + 1, j + 1), &at(i, j + 1)};
        double lo = INFINITY, hi = -INFINITY;
        for (const auto* k : c) lo = std::min(lo, (*k)[2 + pass]), hi = std::max(hi, (*k)[2 + pass]);
        // With an infinite hi the loop below would never reach its break, so such a cell is
        // skipped.
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        for (double k = std::ceil((lo - base) / s);; k += 1) {
          const double L = base + k * s;
          if (L > hi) break;
          std::vector<ui::Vec2> cross;
          for (int e = 0; e < 4; ++e) {
            const auto& a = *c[e];
            const auto& b = *c[(e + 1) % 4];
            const double A = a[2 + pass] - L, B = b[2 + pass] - L;
            // A corner exactly on the line counts as the lower side, so a line through a corner is
            // not counted twice. Differing sides also guarantee that A - B is not zero.
            if ((A <= 0) == (B <= 0)) continue;
            // Linear interpolation along the edge: A = -10 and B = 30 give t = -10 / -40 = 0.25.
            const double t = A / (A - B);
            cross.push_back(v.to_screen(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])));
          }
          // A closed walk round the cell changes sides an even number of times, so crossings pair
          // up: two give one segment, four give two.
          for (std::size_t m = 0; m + 1 < cross.size(); m += 2) p.line(cross[m], cross[m + 1], 0.75f, kMeshColor);
        }
      }
  }
}

// The canvas: view, previews, drawing and the frame's pointer events.
std::vector<PointerEvent> canvas(BrevantoApp& app, ui::Ui& ui, LiquifyDialog& d, const ui::Rect& rect, const Tokens& tk,
                                 bool& alt) {
  // The order matters: fit, wheel zoom, detail, then drawing, so that every layer uses the same
  // view. Panning is applied at the very end and shows in the next frame.
  ui::Context& ctx = ui.ctx();
  ui::Painter p = ui.paint();
  p.push_clip(rect);
  p.rect_filled(rect, 0, tk.canvas_bg);
  const ui::Response r = ui.interact(rect, ui.make_id("liquify-canvas"), ui::Sense::click_and_drag());
  // At least 1, so that an empty document rectangle cannot cause a division by zero in the fit.
  const double W = std::max<double>(d.doc_rect.width(), 1), H = std::max<double>(d.doc_rect.height(), 1);
  // Fits the document once, with 20 points of margin on each side; later resizes keep the zoom. A
  // 1040 x 840 canvas and a 2000 x 1000 document give min(0.5, 0.8) = 0.5.
  if (!(d.zoom > 0)) {
    d.zoom = static_cast<float>(std::clamp(std::min((rect.width() - 40) / W, (rect.height() - 40) / H), 0.01, 4.0));
    d.center = {d.doc_rect.x0 + W / 2, d.doc_rect.y0 + H / 2};
  }
  View v{rect, rect.center(), &d};
  const ImGuiIO& io = ImGui::GetIO();
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  if (r.hovered && io.MouseWheel != 0 && pointer) {
    const double dy = double(io.MouseWheel) * ctx.wheel_line_points();
    const float old = d.zoom;
    // The exponential makes equal wheel steps multiply the zoom by equal factors, so that
    // scrolling back by the same amount undoes a step unless a limit was hit.
    d.zoom = static_cast<float>(std::clamp(old * std::exp(dy / 200), 0.01, 32.0));
    const double ox = pointer->x - v.c.x, oy = pointer->y - v.c.y;
    // Keeps the document point under the pointer in place. With the pointer 100 points right of
    // the middle and zoom going from 1 to 2, the center moves by 100 - 50 = 50.
    d.center = {d.center[0] + ox / old - ox / d.zoom, d.center[1] + oy / old - oy / d.zoom};
  }
  const bool panning = ctx.toolkit_key_down(ui::Key::Space) || ctx.input().pointer_down(ui::PointerButton::Middle);
  detail_preview(d, ctx, rect);
  // Drawing.
  const ui::Vec2 tl = v.to_screen(d.doc_rect.x0, d.doc_rect.y0), br = v.to_screen(d.doc_rect.x1, d.doc_rect.y1);
  const ui::Rect doc_screen{tl, br};
  {
    // The part of the document inside the canvas. It keeps the checkerboard loops bounded by the
    // canvas size, however far the view is zoomed in.
    const ui::Rect vis{{std::max(tl.x, rect.min.x), std::max(tl.y, rect.min.y)}, {std::min(br.x, rect.max.x), std::min(br.y, rect.max.y)}};
    const ui::Color32 light{204, 204, 204, 255}, dark{153, 153, 153, 255};
    p.rect_filled(vis, 0, light);
    // Squares are 8 screen points at any zoom and are counted from the document's corner, so the
    // pattern moves with it. For tl.y = -100 and a visible top of 30, the first row starts at -100
    // + 128 = 28.
    for (float y = tl.y + std::max(0.0f, std::floor((vis.min.y - tl.y) / 8) * 8); y < vis.max.y; y += 8)
      for (float x = tl.x + std::max(0.0f, std::floor((vis.min.x - tl.x) / 8) * 8); x < vis.max.x; x += 8)
        if ((static_cast<int>((x - tl.x) / 8) + static_cast<int>((y - tl.y) / 8)) % 2 == 1)
          p.rect_filled({{x, y}, {std::min(x + 8, vis.max.x), std::min(y + 8, vis.max.y)}}, 0, dark);
  }
  if (d.opts.show_backdrop && d.backdrop_texture) {
    // One factor on all four channels fades color and alpha together; an opacity of 50 gives 127.
    const auto k = static_cast<std::uint8_t>(std::min(255.0f, std::trunc(d.opts.backdrop_opacity / 100 * 255)));
    p.image_rounded(d.backdrop_texture->id, doc_screen, {0, 0}, {1, 1}, ui::Color32{k, k, k, k}, 0);
  }
  // The detail texture covers only the visible region, so it is placed by detail_rect. Whenever it
  // is not available the proxy stands in.
  if (d.zoom > 1 && d.detail_valid && d.detail_texture) {
    p.image_rounded(d.detail_texture->id, {v.to_screen(d.detail_rect.x0, d.detail_rect.y0), v.to_screen(d.detail_rect.x1, d.detail_rect.y1)},
                    {0, 0}, {1, 1}, ui::Color32{255, 255, 255, 255}, 0);
  } else if (d.proxy_texture) {
    const double f = d.proxy.scale;
    p.image_rounded(d.proxy_texture->id, {tl, v.to_screen(d.doc_rect.x0 + d.proxy.width * f, d.doc_rect.y0 + d.proxy.height * f)}, {0, 0},
                    {1, 1}, ui::Color32{255, 255, 255, 255}, 0);
  }
  if (d.opts.show_mask && d.mask_texture) {
    const double step = d.field.step * d.mask_sampling;
    // Centers each mask texel on the field node it was sampled from, at 0.5. For a texel 8 pixels
    // wide the offset is -3.5, so the first one spans -3.5 to 4.5.
    const double off = 0.5 - step / 2;
    // Rounds up so that a last partial group of nodes gets a texel: 101 columns sampled by 2 give
    // 51.
    std::uint32_t tw = (d.field.cols + d.mask_sampling - 1) / d.mask_sampling, th = (d.field.rows + d.mask_sampling - 1) / d.mask_sampling;
    p.image_rounded(d.mask_texture->id,
                    {v.to_screen(d.doc_rect.x0 + off, d.doc_rect.y0 + off),
                     v.to_screen(d.doc_rect.x0 + off + tw * step, d.doc_rect.y0 + off + th * step)},
                    {0, 0}, {1, 1}, ui::Color32{255, 255, 255, 255}, 0);
  }
  if (d.opts.show_mesh) draw_mesh(d, p, v);
  if (d.lasso && d.lasso->size() >= 2) {
    std::vector<ui::Vec2> pts;
    for (const auto& q : *d.lasso) pts.push_back(v.to_screen(q[0], q[1]));
    p.polyline(pts, 1, d.lasso_thaw ? ui::Color32{139, 124, 246, 255} : ui::Color32{240, 96, 96, 255}, true);
  }
  if (r.hovered && pointer && d.opts.tool != LiquifyTool::lassoMask) {
    // The size is a diameter in document pixels: 100 at zoom 2 gives a radius of 100 points. The
    // thin white ring over a wider black one stays visible on light and dark pixels.
    const float radius = d.opts.size / 2 * d.zoom;
    p.circle_stroke(*pointer, radius, 1.5f, ui::Color32{0, 0, 0, 255});
    p.circle_stroke(*pointer, radius, 0.75f, ui::Color32{255, 255, 255, 255});
  }
  p.rect_stroke(doc_screen, 0, 1, tk.separator);
  p.pop_clip();
  // The frame's events.
  CanvasFrame f;
  f.hovered = r.hovered;
  f.panning = panning;
  f.drag_started = r.drag_started && !panning;
  f.dragging = r.dragged;
  f.drag_stopped = r.drag_stopped;
  // A drag that leaves the canvas still counts as held, so that a stroke does not break at the
  // edge.
  f.button_down = ctx.input().pointer_down(ui::PointerButton::Primary) && (r.hovered || r.dragged);
  if (pointer) {
    // Uses the view as drawn in this frame, because the pan below has not been applied yet.
    const auto doc = v.to_doc(*pointer);
    f.x = doc[0];
    f.y = doc[1];
  }
  // Handed back to the caller, which applies the events later and needs the modifier as it was in
  // this frame.
  alt = ctx.input().modifiers.alt;
  bool again = false;
  std::vector<PointerEvent> events = d.frame_events(f, again);
  if (again) ctx.request_repaint();
  if (panning && r.dragged && d.zoom > 0) {
    // The document follows the pointer, so the center moves the other way: 30 points to the right
    // at zoom 2 take 15 pixels off center x.
    d.center = {d.center[0] - r.drag_delta.x / d.zoom, d.center[1] - r.drag_delta.y / d.zoom};
    ctx.request_repaint();
  }
  (void)app;
  return events;
}

using workspace_buttons::Answer;

// The controls write straight into d.opts. The panel runs after the canvas in a frame, so a
// changed option shows from the next one. The button rectangles go back to the caller for its
// layout log.
Answer option_panel(ui::Ui& ui, LiquifyDialog& d, const ui::Rect& band, const Tokens& tk,
                    std::array<ui::Rect, 2>& buttons) {
  ImGui::SetCursorScreenPos(ImVec2(band.min.x + 14, band.min.y + 12));
  // The options scroll in a child of their own; the 56 points left free below keep the answer row
  // in view in a short window.
  ImGui::BeginChild("liquify-options", ImVec2(band.width() - 28, band.height() - 24 - 56), false);
  {
    // Bound to the child window, so that the widgets are laid out and clipped there and not in the
    // parent.
    ui::Ui o(ui.ctx(), ImGui::GetCurrentWindow());
    widgets::section_label(o, "Brush Tool Options");
    widgets::slider_row_with(o, "Size", d.opts.size, {1.0f, 3000.0f}, "", {}, {});
    widgets::slider_row_with(o, "Density", d.opts.density, {0.0f, 100.0f}, "", {}, {});
    widgets::slider_row_with(o, "Pressure", d.opts.pressure, {0.0f, 100.0f}, "", {}, {});
    widgets::slider_row_with(o, "Rate", d.opts.rate, {0.0f, 100.0f}, "", {}, {});
    ImGui::Separator();
    widgets::section_label(o, "Brush Reconstruct Options");
    widgets::slider_row_with(o, "Amount", d.opts.amount, {0.0f, 100.0f}, "%", {}, {});
    // Moving the Amount slider alone reconstructs nothing; its value is read at the click.
    if (widgets::secondary_button(o, "Reconstruct", 110).clicked) d.global(LiquifyTool::reconstructAll, double(d.opts.amount));
    ImGui::SameLine();
    if (widgets::secondary_button(o, "Restore All", 110).clicked) d.restore_all();
    ImGui::Separator();
    widgets::section_label(o, "Mask Options");
    if (widgets::secondary_button(o, "None", 70).clicked) d.global(LiquifyTool::thawAll, std::nullopt);
    ImGui::SameLine();
    if (widgets::secondary_button(o, "Mask All", 80).clicked) d.global(LiquifyTool::freezeAll, std::nullopt);
    ImGui::SameLine();
    if (widgets::secondary_button(o, "Invert All", 80).clicked) d.global(LiquifyTool::invertFreeze, std::nullopt);
    ImGui::Separator();
    widgets::section_label(o, "View Options");
    (void)widgets::checkbox(o, d.opts.show_mesh, "Show Mesh");
    o.label(std::string(i18n::t("Mesh Size")));
    ImGui::SameLine();
    static const std::vector<std::pair<std::uint8_t, std::string_view>> kMesh{{0, "Small"}, {1, "Medium"}, {2, "Large"}};
    (void)widgets::dropdown(o, "liquify-mesh-size", d.opts.mesh_size, kMesh, 110);
    (void)widgets::checkbox(o, d.opts.show_mask, "Show Mask");
    (void)widgets::checkbox(o, d.opts.show_backdrop, "Show Backdrop");
    if (d.opts.show_backdrop) widgets::slider_row_with(o, "Opacity", d.opts.backdrop_opacity, {0.0f, 100.0f}, "", {}, {});
    ImGui::Separator();
    widgets::text_item(o, status_of(d), 11, tk.text_muted);
  }
  // ImGui requires this call whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(band.max.x - 278, band.max.y - 48));
  const workspace_buttons::AnswerRow row = workspace_buttons::ok_cancel(ui, 84);
  buttons = {row.ok, row.cancel};
  return row.answer;
}

// Whole points as "x,y WxH", for example "48,30 940x770". As show() compares the resulting text,
// shifts too small to change a rounded figure are not logged.
std::string rect_text(const ui::Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.0f,%.0f %.0fx%.0f", r.min.x, r.min.y, r.width(), r.height());
  return buf;
}

// One icon button per tool, in four groups; the tooltip is the translated label with the
// key letter (the lasso's text says it itself).
void tool_strip(ui::Ui& ui, LiquifyDialog& d, const ui::Rect& band) {
  // Buttons are 38 points apart, with 6 more after the tools that end a group.
  float y = band.min.y + 8;
  for (const ToolInfo& t : tool_table()) {
    std::string tip(i18n::t(t.label));
    if (t.tool != LiquifyTool::lassoMask && t.key != 0) tip += std::string(" (") + t.key + ")";
    ImGui::SetCursorScreenPos(ImVec2(band.min.x + 7, y));
    ImGui::PushID(static_cast<int>(t.tool));
    const ui::Response resp = icons::button_with_icon_size(ui, t.icon, d.opts.tool == t.tool, tip, 34, 18);
    ImGui::PopID();
    // The strip runs before the canvas, so the new tool applies to this frame's canvas already,
    // while the highlight follows a frame later.
    if (resp.clicked) d.opts.tool = t.tool;
    y += 34 + 4;
    if (t.tool == LiquifyTool::smooth || t.tool == LiquifyTool::pushLeft || t.tool == LiquifyTool::thaw) y += 6;
  }
}

}  // namespace

void show(BrevantoApp& app, ui::Ui& root) {
  if (!distort_ui::liquify_slot(app)) return;
  ui::Context& ctx = root.ctx();
  const Tokens tk = Tokens::get(ctx);
  LiquifyDialog& d = *distort_ui::liquify_slot(app);
  // Made on the first frame that shows the backdrop and reused afterwards, so the image is not
  // rendered again per frame. A zero size means that there is no image to upload.
  if (d.opts.show_backdrop && !d.backdrop_texture) {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> img = backdrop_image(app, d.layer, kBackdropSide, w, h);
    if (w > 0 && h > 0) d.backdrop_texture = texture_cache::replace(ctx, d.texture_key + "/backdrop", {w, h, std::move(img)});
  }
  // The workspace fills the window as far as the work area of its monitor reaches, so that
  // its buttons stay on the screen.
  const ui::Rect area = work_area::visible_rect(ctx);
  const ImVec2 screen(area.max.x, area.max.y);
  // Placed at the origin with the work area's far corner as its size, so the window also covers
  // any margin before the area.
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  Answer answer = Answer::None;
  std::vector<PointerEvent> events;
  bool alt = false;
  // The workspace keeps the keyboard, but not while a list or a dialog opened over it is
  // open: taking the focus then would close it.
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) ImGui::SetNextWindowFocus();
  // Without padding the bands reach the window's edges. The push is outside the `shown` test, and
  // so is its pop.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown = ImGui::Begin("##liquify", nullptr, flags);
  // Above every floating window (the Timeline, floating panels), with its own menus.
  ctx.place_window(ImGui::GetCurrentWindow(), ui::Order::Modal);
  if (shown) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    // Comes before any drawing, so that the canvas shows the textures belonging to the strokes
    // applied after the previous frame.
    upload(d, ctx);
    const float x0 = 0, y0 = 0, x1 = screen.x, y1 = screen.y;
    ui::Painter p = ui.paint();
    p.rect_filled({{x0, y0}, {x1, y1}}, 0, tk.window);
    p.rect_filled({{x0, y0}, {x1, y0 + kTitle}}, 0, tk.panel);
    p.line({x0, y0 + kTitle}, {x1, y0 + kTitle}, 1, tk.separator);
    const std::string title = title_of(d);
    const ui::Vec2 ts = ui::Painter::text_size(title, 13);
    p.text({(x0 + x1 - ts.x) / 2, y0 + (kTitle - ts.y) / 2}, title, 13, tk.text);
    const ui::Rect strip{{x0, y0 + kTitle}, {x0 + kStrip, y1}};
    p.rect_filled(strip, 0, tk.panel);
    p.line({strip.max.x, strip.min.y}, {strip.max.x, strip.max.y}, 1, tk.separator);
    const ui::Rect panel{{x1 - kPanel, y0 + kTitle}, {x1, y1}};
    p.rect_filled(panel, 0, tk.panel);
    p.line({panel.min.x, panel.min.y}, {panel.min.x, panel.max.y}, 1, tk.separator);
    tool_strip(ui, d, strip);
    // What the bands leave over: a 1280 x 800 window gives x 48 to 988 and y 30 to 800.
    const ui::Rect area{{x0 + kStrip, y0 + kTitle}, {x1 - kPanel, y1}};
    events = canvas(app, ui, d, area, tk, alt);
    std::array<ui::Rect, 2> buttons{};
    answer = option_panel(ui, d, panel, tk, buttons);
    // Where the document and the buttons are, whenever that changes (the end-to-end tests
    // read it to aim their pointer).
    char view[160];
    std::snprintf(view, sizeof view, "zoom %.6g center %.3f,%.3f canvas ", double(d.zoom), d.center[0], d.center[1]);
    const std::string layout = std::string(view) + rect_text(area) + " OK " + rect_text(buttons[0]) + " Cancel " +
                               rect_text(buttons[1]);
    // Without the comparison the same line would be logged in every frame.
    if (layout != d.logged_layout) {
      d.logged_layout = layout;
      logging::log(logging::Level::Debug, "brevanto_ui::liquify", "layout " + layout);
    }
  }
  // ImGui requires this even when Begin returned false.
  ImGui::End();
  ImGui::PopStyleVar();
  for (const PointerEvent& e : events) {
    // Compared after the event, because a release that ends no stroke leaves the count as it was
    // and must not be logged.
    const std::size_t kept = d.strokes.size();
    d.pointer(e, alt);
    // Each stroke the release ends, once its last dab is applied (the end-to-end tests wait
    // for it before they look at the canvas).
    if (e.kind == PointerEvent::Kind::Release && d.strokes.size() > kept)
      logging::log(logging::Level::Debug, "brevanto_ui::liquify",
                   "stroke ended: " + std::string(record::name_of(d.strokes.back().tool)) + ", " +
                       std::to_string(d.strokes.size()) + " in all");
  }
  // Stays after the last use of d, which refers into the session slot that belongs to the app.
  if (answer == Answer::Ok) {
    (void)commit(app, &ctx);
  } else if (answer == Answer::Cancel) {
    cancel(app, &ctx);
  }
}

}  // namespace brevanto::interface::liquify_ui
