/*
 * Paints the dialog's preview and handles the sampler tool on it. paint_preview draws a
 * checkerboard, the proxy texture and, when the zoom calls for it, a full-resolution detail; it
 * then finds the image point under the pointer, lets the sampler tool act on it, and draws the
 * clipping overlay and sampler marks on top. The steps share the dialog's scope and detail state,
 * so their order matters: the overlay step relies on what the detail step showed this frame, and
 * the sampler tool on the hover point set just before it. Textures are cached under keys and
 * rebuilt when a key changes.
 */
#include "interface/dialogs/camera_raw/window/preview_paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "compose/core/buffer.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "interface/dialogs/camera_raw/detail/detail.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/scope/overlay.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "raster/surface.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

constexpr std::string_view kPaintLog = "brevanto_ui::camera_raw";

}  // namespace

void log_samplers(const CameraRawUi& st) {
  if (!st.dialog) return;
  std::string text = "samplers";
  for (std::size_t i = 0; i < st.scope.samplers.size(); ++i) {
    char at[64];
    std::snprintf(at, sizeof at, " at %.6f,%.6f: ", double(st.scope.samplers[i][0]), double(st.scope.samplers[i][1]));
    text += "\n" + std::to_string(i + 1) + at + readout_text(st.dialog->readout(st.scope.samplers[i], st.scope.lab));
  }
  logging::log(logging::Level::Debug, kPaintLog, text);
}

namespace {

// The sampler tool's clicks and drags on the preview.
void samplers_pointer(ui::Ui& ui, CameraRawUi& st, ui::Rect image, const ui::Response& r, bool temporary_tool) {
  CameraRawDialog& d = *st.dialog;
  std::vector<std::array<float, 2>>& samplers = st.scope.samplers;
  // Turning the tool off, or switching to a temporary one, drops the grabbed sampler, so the drag
  // does not resume when the sampler tool returns.
  if (!st.scope.sampler_tool || temporary_tool) {
    d.scope.dragged_sampler.reset();
    return;
  }
  if (r.hovered) ui.ctx().set_cursor_icon(ui::CursorIcon::Crosshair);
  const bool alt = ui.ctx().input().modifiers.alt;
  // The hover point is empty when the pointer is off the image, so such a click neither adds nor
  // removes a sampler.
  if (r.clicked && d.scope.hover_point) {
    if (sampler_click(samplers, image, *d.scope.hover_point, alt)) log_samplers(st);
  }
  if (r.drag_started) {
    // A drag is reported after the pointer has already moved, so the grab is tested at the point
    // where the button went down.
    const ImVec2 press = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    d.scope.dragged_sampler = sampler_near(samplers, image, ui::Vec2{press.x, press.y}, kDragRadius);
  }
  // The index is checked against the list's size on each use, because the list lives in the shared
  // scope state and the grabbed index apart from it in the dialog.
  if (r.dragged && d.scope.hover_point && d.scope.dragged_sampler && *d.scope.dragged_sampler < samplers.size() &&
      samplers[*d.scope.dragged_sampler] != *d.scope.hover_point)
    samplers[*d.scope.dragged_sampler] = *d.scope.hover_point;
  if (r.drag_stopped) {
    // Moves are logged once when the drag ends, not on each frame of it.
    if (d.scope.dragged_sampler) log_samplers(st);
    d.scope.dragged_sampler.reset();
  }
}

// Alpha is scaled along with the colour channels, which keeps a premultiplied colour
// premultiplied; at 0.92 a channel of 255 becomes 235.
ui::Color32 panel_times(ui::Color32 c, float f) {
  const auto m = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0f, std::nearbyint(float(v) * f))); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

void upload_nearest(ui::TextureManager& textures, std::string_view name, std::optional<std::uint64_t>& handle, std::uint64_t w,
            std::uint64_t h, std::vector<std::uint8_t> rgba) {
  // An empty size leaves the handle as it was, and so does a failed load below.
  if (w == 0 || h == 0) return;
  auto id = textures.load(name, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(rgba),
                          ui::TextureFilter::Nearest);
  if (id) handle = *id;
}

// The full-resolution detail over the proxy image, when the view shows more display pixels
// than the proxy has (see detail.hpp).
void detail_step(ui::Ui& ui, CameraRawUi& st, ui::Rect area, ui::Rect image, float effective_zoom) {
  CameraRawDialog& d = *st.dialog;
  if (!d.detail) return;
  DetailPreview& dp = *d.detail;
  // Cleared on each pass and set again at the end, so an early return leaves the proxy as the
  // visible image and makes detail_overlay decline.
  dp.shown = false;
  dp.poll(d.preview_revision);
  ui::Context& ctx = ui.ctx();
  // Used at each exit below, so that while a job is pending the next frame comes within about 50
  // ms and polls it even without user input.
  const auto finish = [&] {
    if (dp.pending()) ctx.request_repaint_after(0.05);
  };
  if (!detail_needed(effective_zoom, d.source_size, d.proxy_size)) return finish();
  const std::optional<Rect> region = detail_region(area, image, dp.bounds, ui::TextureManager::max_side);
  if (!region) return finish();
  // The unprocessed source does not depend on the settings; its revision stays 0 in the key, so
  // slider changes do not rebuild its texture.
  DetailKind kind = DetailKind::Unprocessed;
  std::uint64_t revision = 0;
  const Surface* from = &dp.source;
  if (!d.before && !d.settings.is_identity()) {
    kind = DetailKind::Developed;
    revision = d.preview_revision;
    // This runs each frame, so a request goes out when no job is pending, no result for this
    // revision is held and the revision is not already settled. Without these tests the same work
    // would be requested again on each repaint.
    if (!dp.pending() && !(dp.result && dp.result->first == revision) && dp.settled != revision) {
      dp.request(revision, d.settings);
      if (dp.notice) logging::log(logging::Level::Info, kPaintLog, "detail preview: " + *dp.notice);
      if (dp.pending()) logging::log(logging::Level::Debug, kPaintLog, "detail requested for revision " + std::to_string(revision));
    }
    // Polls again after the request, so that a result which is already available can be shown in
    // this frame.
    dp.poll(d.preview_revision);
    // A result of an older revision is not drawn, since it would show settings that no longer
    // apply; the proxy stays visible until the matching one arrives.
    if (!dp.result || dp.result->first != revision) return finish();
    from = &dp.result->second;
  }
  const DetailKey key{revision, *region, kind, d.display_id()};
  // Panning or zooming to another region, a new revision, a switch between source and developed,
  // or another display each change the key and force a new upload.
  if (!dp.texture || !(dp.texture_key == key)) {
    const std::int64_t w = region->width(), h = region->height();
    Buffer b(*region);
    std::vector<Rgba> row(static_cast<std::size_t>(w));
    // Reads one row at a time into a reused buffer. The rows are placed relative to region->y0,
    // because the buffer starts at the region's corner, not at the document's origin.
    for (std::int32_t y = region->y0; y < region->y1; ++y) {
      from->read_rgba_into(Rect{region->x0, y, region->x1, y + 1}, row);
      std::copy(row.begin(), row.end(), b.pixels.begin() + static_cast<std::ptrdiff_t>((y - region->y0) * w));
    }
    std::vector<std::uint8_t> bytes = d.display && d.display->transform ? d.display->to_rgba8(b) : b.to_rgba8().bytes;
    // The colour channels are multiplied by alpha after the display conversion, so the conversion
    // works on unmultiplied colours.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) bytes[i + c] = premultiply(bytes[i + c], bytes[i + 3]);
    // Nearest when a source pixel covers more than a display pixel, else linear.
    const float points_per_pixel = image.width() / static_cast<float>(std::max<std::int64_t>(dp.bounds.width(), 1));
    // An image 4000 pixels wide drawn 2000 points wide at 2 display pixels per point gives 0.5 x 2
    // = 1, which already selects Nearest.
    const ui::TextureFilter filter =
        points_per_pixel * d.pixels_per_point >= 1.0f ? ui::TextureFilter::Nearest : ui::TextureFilter::Linear;
    auto id = ctx.textures().load(kDetailTexture, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(bytes),
                                  filter);
    // The key is not stored on failure, so the next frame tries the upload again.
    if (!id) return finish();
    dp.texture = *id;
    dp.texture_key = key;
  }
  // Points per source pixel on each axis. The region is offset from dp.bounds, whose corner need
  // not be at 0: with bounds from 100, a region from 300 and 0.5 points per pixel, it starts 100
  // points right of the image's left edge.
  const float tx = image.width() / static_cast<float>(dp.bounds.width()), ty = image.height() / static_cast<float>(dp.bounds.height());
  const ui::Vec2 at{image.min.x + static_cast<float>(region->x0 - dp.bounds.x0) * tx,
                    image.min.y + static_cast<float>(region->y0 - dp.bounds.y0) * ty};
  const ui::Rect r{at, {at.x + static_cast<float>(region->width()) * tx, at.y + static_cast<float>(region->height()) * ty}};
  ui::Painter p = ui.paint();
  p.image_rounded(*dp.texture, r, ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
  dp.shown = true;
  finish();
}

// The detail clipping overlay over the detail texture; false when the proxy overlay is to
// be drawn instead (no detail shown, or its developed result is not this revision's).
bool detail_overlay(ui::Ui& ui, CameraRawUi& st, ui::Rect image, ClipMode mode, const ClipStyle& style, const Tokens& t) {
  CameraRawDialog& d = *st.dialog;
  if (!d.detail || !d.detail->shown || !d.detail->texture_key.kind) return false;
  DetailPreview& dp = *d.detail;
  const DetailKey& tk = dp.texture_key;
  // The key contains the detail texture's own key, so a rebuilt detail brings a rebuilt overlay of
  // the same region.
  const DetailClipKey key{tk, mode, st.scope.shadows, st.scope.highlights, t.kind};
  const Rect& region = tk.region;
  if (!dp.detail_clip_texture || !dp.detail_clip_key || !dp.detail_clip_key->same(key)) {
    const Surface* from = nullptr;
    // The overlay must be computed from the same pixels the detail texture shows. A developed
    // result of another revision leaves no source, and the caller falls back to the proxy overlay.
    if (*tk.kind == DetailKind::Unprocessed)
      from = &dp.source;
    else if (dp.result && dp.result->first == d.preview_revision)
      from = &dp.result->second;
    if (from == nullptr) return false;
    const std::int64_t w = region.width();
    std::vector<Rgba> row(static_cast<std::size_t>(w));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(w * region.height() * 4));
    for (std::int32_t y = region.y0; y < region.y1; ++y) {
      from->read_rgba_into(Rect{region.x0, y, region.x1, y + 1}, row);
      const std::vector<std::uint8_t> c = clip_image(row, style);
      bytes.insert(bytes.end(), c.begin(), c.end());
    }
    upload_nearest(ui.ctx().textures(), kDetailClipTexture, dp.detail_clip_texture, static_cast<std::uint64_t>(w),
           static_cast<std::uint64_t>(region.height()), std::move(bytes));
    if (!dp.detail_clip_texture) return false;
    dp.detail_clip_key = key;
    logging::log(logging::Level::Debug, kPaintLog, "clipping overlay built for revision " + std::to_string(d.preview_revision) + " (detail)");
  }
  const float sx = image.width() / static_cast<float>(dp.bounds.width()), sy = image.height() / static_cast<float>(dp.bounds.height());
  const ui::Vec2 at{image.min.x + static_cast<float>(region.x0 - dp.bounds.x0) * sx,
                    image.min.y + static_cast<float>(region.y0 - dp.bounds.y0) * sy};
  ui::Painter p = ui.paint();
  p.image_rounded(*dp.detail_clip_texture,
                  ui::Rect{at, {at.x + static_cast<float>(region.width()) * sx, at.y + static_cast<float>(region.height()) * sy}},
                  ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
  // Records what is on screen in the state shared with the proxy overlay, although the proxy's own
  // texture was not touched; overlay_shown marks that difference for clipping_overlay.
  d.scope.overlay_key = OverlayKey{d.preview_revision, mode, st.scope.shadows, st.scope.highlights, d.before, t.kind};
  d.scope.overlay_shown = true;
  return true;
}

// The proxy clipping overlay, rebuilt when its key changed.
void clipping_overlay(ui::Ui& ui, CameraRawUi& st, ui::Rect image, const Tokens& t) {
  CameraRawDialog& d = *st.dialog;
  const ui::InputState& in = ui.ctx().input();
  const std::optional<ClipMode> mode =
      overlay_mode(d.scope.drag_zone, d.scope.slider_zone, in.modifiers.alt, ImGui::IsMouseDown(ImGuiMouseButton_Left),
                   st.scope.shadows, st.scope.highlights);
  if (!mode) return;
  ClipStyle style;
  style.mode = *mode;
  style.shadows = st.scope.shadows;
  style.highlights = st.scope.highlights;
  // A theme that leaves the intensity at 0 gets 225, as 0 would paint the clipped channels black.
  style.intensity = t.scope_intensity ? t.scope_intensity : 225;
  style.backdrop = {t.scope_bg.r, t.scope_bg.g, t.scope_bg.b};
  // The detail overlay goes first because it matches the sharper image; the proxy overlay is drawn
  // when it declines.
  if (detail_overlay(ui, st, image, *mode, style, t)) return;
  const OverlayKey key{d.preview_revision, *mode, st.scope.shadows, st.scope.highlights, d.before, t.kind};
  // overlay_shown forces a rebuild after the detail overlay was in use: that path stored its key
  // without updating this texture, so an equal key alone would let an outdated overlay appear.
  if (!d.scope.overlay_texture || !d.scope.overlay_key || !d.scope.overlay_key->same(key) || d.scope.overlay_shown) {
    d.scope.overlay_shown = false;
    upload_nearest(ui.ctx().textures(), kClippingTexture, d.scope.overlay_texture, d.proxy_size[0], d.proxy_size[1],
           clip_image(d.before ? d.proxy : d.developed, style));
    d.scope.overlay_key = key;
    logging::log(logging::Level::Debug, kPaintLog, "clipping overlay built for revision " + std::to_string(d.preview_revision) + " (proxy)");
  }
  if (d.scope.overlay_texture) {
    ui::Painter p = ui.paint();
    p.image_rounded(*d.scope.overlay_texture, image, ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
  }
}

// The sampler marks and the readout panel at the visible image's top-left corner.
void sampler_marks(ui::Ui& ui, CameraRawUi& st, ui::Rect area, ui::Rect image, const Tokens& t) {
  const CameraRawDialog& d = *st.dialog;
  // Marks beyond the limit are not drawn, which also bounds the height of the panel.
  const std::size_t n = std::min(st.scope.samplers.size(), kMaxSamplers);
  if (n == 0) return;
  // When the image is zoomed past the area its own corner is out of sight, so the panel takes the
  // corner of the visible part. Its width is that part's, at most 330 points.
  const ui::Vec2 c{std::max(area.min.x, image.min.x), std::max(area.min.y, image.min.y)};
  const float w = std::min(std::min(area.max.x, image.max.x) - c.x, 330.0f);
  ui::Painter p = ui.paint();
  // Six points of padding above and below and 16 per line: three samplers make a panel 60 points
  // tall.
  p.rect_filled(ui::Rect{c, {c.x + w, c.y + 12.0f + 16.0f * static_cast<float>(n)}}, std::nearbyint(t.radius_control),
                panel_times(t.panel, 0.92f));
  for (std::size_t i = 0; i < n; ++i) {
    const ui::Vec2 at = sampler_screen(image, st.scope.samplers[i]);
    p.circle_stroke(at, 5.0f, 1.0f, t.text);
    p.line({at.x - 8.0f, at.y}, {at.x + 8.0f, at.y}, 1.0f, t.text);
    p.line({at.x, at.y - 8.0f}, {at.x, at.y + 8.0f}, 1.0f, t.text);
    const std::string line = std::to_string(i + 1) + "  " + readout_text(d.readout(st.scope.samplers[i], st.scope.lab));
    p.text({c.x + 6.0f, c.y + 6.0f + 16.0f * static_cast<float>(i)}, line, 11.0f, t.text);
    p.text({at.x + 7.0f, at.y + 7.0f}, std::to_string(i + 1), 11.0f, t.text);
  }
}

}  // namespace

void paint_preview(ui::Ui& ui, CameraRawUi& st, ui::Rect area, ui::Rect image, const ui::Response& response,
                   bool temporary_tool, float effective_zoom, const Tokens& tokens) {
  CameraRawDialog& d = *st.dialog;
  const std::optional<std::uint64_t> tex = d.before ? d.before_texture : d.after_texture;
  // Without a texture for the chosen side there is nothing to paint, and the pointer handling is
  // skipped as well.
  if (!tex) return;
  {
    ui::Painter p = ui.paint();
    p.push_clip(area);
    // The checkerboard is limited to the part in view, so a strongly zoomed image does not cost
    // squares outside the area.
    const ui::Rect visible = image.intersect(area);
    if (visible.width() > 0 && visible.height() > 0) widgets::checker(p, visible, 8.0f);
    p.image_rounded(*tex, image, ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
    // Must follow the proxy image, which it covers; the proxy still shows around the region and
    // while the detail is not ready.
    detail_step(ui, st, area, image, effective_zoom);
    p.pop_clip();
  }
  d.scope.preview_rect = image;
  // Cleared first, so a pointer that has left the image leaves no old point behind for
  // samplers_pointer or later readers.
  d.scope.hover_point.reset();
  if (response.hovered && response.interact_pointer_pos) {
    const ui::Vec2 at = *response.interact_pointer_pos;
    // The edges count as inside. A pointer at x = 150 over an image from 100 to 300 gives 50 / 200
    // = 0.25; the floor of 1 on the size avoids dividing by zero.
    if (at.x >= image.min.x && at.x <= image.max.x && at.y >= image.min.y && at.y <= image.max.y)
      d.scope.hover_point = std::array<float, 2>{
          std::clamp((at.x - image.min.x) / std::max(image.width(), 1.0f), 0.0f, 1.0f),
          std::clamp((at.y - image.min.y) / std::max(image.height(), 1.0f), 0.0f, 1.0f)};
  }
  // Runs before the marks are drawn, so a sampler that was just added, moved or removed shows
  // correctly in this same frame.
  samplers_pointer(ui, st, image, response, temporary_tool);
  ui::Painter clip = ui.paint();
  clip.push_clip(area);
  clipping_overlay(ui, st, image, tokens);
  // Drawn after the clipping overlay, whose opaque views would otherwise hide the marks and the
  // readouts.
  sampler_marks(ui, st, area, image, tokens);
  clip.pop_clip();
}

}  // namespace brevanto::interface::camera_raw_ui
