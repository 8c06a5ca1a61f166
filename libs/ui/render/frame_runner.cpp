/*
 * Runs interface passes without a window and draws them onto an offscreen surface.
 * FrameRunner::frame feeds the events to the context, then either draws through draw_output or
 * sends just the texture changes and marks the frame pending, for draw_pending to draw once its
 * picture is asked for. Screenshots travel through next_events_ into the following frame's input.
 * The cursor picture is made last, when the renderer already has the pass's textures.
 */
#include "ui/render/frame_runner.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "gpu/context/headless.hpp"

namespace brevanto::ui {

void draw_output(Renderer& renderer, const Context& ctx, const FullOutput& out,
                 gpu::FrameSurface& surface, Color32 clear, std::vector<Event>& next_events,
                 std::span<const PixelRect> only, std::size_t unchanged) {
  // Comes before rendering, since the draw lists may use textures that this pass created or
  // changed.
  renderer.update_textures(out.textures);
  const gpu::Texture target = surface.current_texture();
  if (only.empty())
    renderer.render(*ctx.draw_data(), target, clear);
  else
    renderer.render(*ctx.draw_data(), target, clear, only, unchanged);
  for (const ViewportCommand& c : out.commands)
    if (const auto* s = std::get_if<viewport::Screenshot>(&c)) {
      // Read after the render above, so the picture is of this very pass.
      auto px = surface.read_pixels();
      if (!px) continue;  // the device is lost: there is no picture to give
      next_events.push_back(
          event::Screenshot{s->user, target.width(), target.height(),
                            std::make_shared<const std::vector<std::uint8_t>>(std::move(*px))});
    }
}

CursorPixels premultiplied_cursor(const CursorImage& c) {
  CursorPixels out;
  if (!c.pixels) return out;
  out.width = c.width;
  out.height = c.height;
  out.hot_x = c.hot_x;
  out.hot_y = c.hot_y;
  out.rgba.resize(c.pixels->size());
  // Stops before an incomplete last pixel, whose bytes stay 0 from the resize.
  for (std::size_t i = 0; i + 3 < c.pixels->size(); i += 4) {
    const unsigned a = (*c.pixels)[i + 3];
    // Adding 127 rounds to the nearest value: 100 at alpha 129 is 50.59 and gives 51, where plain
    // division would give 50.
    for (std::size_t k = 0; k < 3; ++k) out.rgba[i + k] = std::uint8_t(((*c.pixels)[i + k] * a + 127) / 255);
    out.rgba[i + 3] = std::uint8_t(a);
  }
  return out;
}

// The outer optional is empty when there is no cursor picture to give; the inner error means that
// reading the rendered picture back failed.
std::optional<std::expected<CursorPixels, gpu::GpuError>> draw_cursor_image(Renderer& renderer, gpu::Gpu& gpu,
                                                                          const Context& ctx,
                                                                          const FullOutput& out) {
  if (out.cursor != CursorIcon::Image || !out.cursor_image) return std::nullopt;
  const CursorImage& c = *out.cursor_image;
  // Ready pixels need no rendering, so this path does not touch the GPU.
  if (c.pixels) return premultiplied_cursor(c);
  const ImDrawData* dd = ctx.cursor_draw_data();
  if (dd == nullptr) return std::nullopt;
  // Rounds up so that a partly covered last pixel is kept: 24.2 points at 1.5 is 36.3 and becomes
  // 37.
  auto px = [&](float points) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(points * c.pixels_per_point), 1.0f, 512.0f));
  };
  const gpu::Extent3d size{px(c.size.x), px(c.size.y), 1};
  gpu::Texture texture;
  gpu::frame_texture(gpu.device, texture, size);
  renderer.render(*dd, texture, Color32{0, 0, 0, 0});
  auto bytes = gpu.queue.read_texture({texture, 0, {}}, size);
  if (!bytes) return std::unexpected(bytes.error());
  CursorPixels out_px;
  out_px.width = size.width;
  out_px.height = size.height;
  // Kept inside the picture: a hot spot at 30 points and scale 2 would be 60, but in a picture 32
  // wide it becomes 31. The width is at least 1, so the subtraction cannot wrap.
  out_px.hot_x = static_cast<std::int32_t>(std::clamp(std::floor(c.hot.x * c.pixels_per_point), 0.0f,
                                                      static_cast<float>(size.width - 1)));
  out_px.hot_y = static_cast<std::int32_t>(std::clamp(std::floor(c.hot.y * c.pixels_per_point), 0.0f,
                                                      static_cast<float>(size.height - 1)));
  out_px.rgba.resize(bytes->size());
  std::transform(bytes->begin(), bytes->end(), out_px.rgba.begin(), [](std::byte b) { return std::uint8_t(b); });
  return out_px;
}

namespace {

// Whether a frame drawn only on demand must be drawn at once: its paint callbacks expect
// their prepare and paint in the frame that added them, and a screenshot is of that frame.
bool must_draw_now(const ImDrawData& dd, const FullOutput& out) {
  for (const ViewportCommand& c : out.commands)
    if (std::holds_alternative<viewport::Screenshot>(c)) return true;
  // Any callback counts, not only the paint marker.
  for (int l = 0; l < dd.CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : dd.CmdLists[l]->CmdBuffer)
      if (cmd.UserCallback != nullptr) return true;
  return false;
}

}  // namespace

std::expected<std::unique_ptr<FrameRunner>, gpu::GpuError> FrameRunner::create(
    const FrameRunnerOptions& options) {
  auto g = gpu::create_headless();
  if (!g) return std::unexpected(g.error());
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<FrameRunner>(new FrameRunner(std::move(*g), options));
}

std::unique_ptr<FrameRunner> FrameRunner::create_on(gpu::Gpu gpu, const FrameRunnerOptions& options) {
  return std::unique_ptr<FrameRunner>(new FrameRunner(std::move(gpu), options));
}

// The surface is sized in whole pixels, 800 for 640 points at 1.25. The renderer is made last
// because it needs the surface's device and format.
FrameRunner::FrameRunner(gpu::Gpu g, const FrameRunnerOptions& options)
    : options_(options),
      surface_(std::move(g),
               static_cast<std::uint32_t>(std::lround(options.width * options.pixels_per_point)),
               static_cast<std::uint32_t>(std::lround(options.height * options.pixels_per_point))) {
  renderer_ = std::make_unique<Renderer>(surface_.gpu(), surface_.format());
}

FullOutput FrameRunner::frame(std::vector<Event> events, const std::function<void(Ui&)>& draw) {
  RawInput raw;
  // Last frame's screenshots go ahead of the caller's events. The list is cleared explicitly, as a
  // moved-from vector has no promised content, and draw_output appends to it again below.
  raw.events = std::move(next_events_);
  next_events_.clear();
  raw.events.insert(raw.events.end(), std::make_move_iterator(events.begin()),
                    std::make_move_iterator(events.end()));
  raw.screen_size = {static_cast<float>(options_.width), static_cast<float>(options_.height)};
  raw.pixels_per_point = options_.pixels_per_point;
  // A fixed step instead of a clock, so the time a pass sees depends only on the number of frames
  // run.
  time_ += 1.0 / 60.0;
  raw.time = time_;
  pending_ = false;  // the last frame's lists are gone with the new pass
  FullOutput out = ctx_.run(std::move(raw), draw);
  if (options_.draw_every_frame || must_draw_now(*ctx_.draw_data(), out)) {
    draw_output(*renderer_, ctx_, out, surface_, options_.clear, next_events_);
    ++drawn_frames_;
  } else {
    // Sent even when nothing is drawn: these changes belong to this output alone, and later frames
    // may draw with the textures.
    renderer_->update_textures(out.textures);
    pending_ = true;
  }
  // Reset first, so a frame without a cursor picture, or with a failed one, does not show the
  // previous one.
  cursor_pixels_.reset();
  if (auto c = draw_cursor_image(*renderer_, surface_.gpu(), ctx_, out); c && *c) cursor_pixels_ = std::move(**c);
  return out;
}

// Needs no texture update, as frame() has already sent it. The flag is cleared first, so asking
// for the picture again does not draw or count the frame twice.
void FrameRunner::draw_pending() {
  if (!pending_) return;
  pending_ = false;
  renderer_->render(*ctx_.draw_data(), surface_.current_texture(), options_.clear);
  ++drawn_frames_;
}

// Gives an empty output when n is 0 or less.
FullOutput FrameRunner::frames(int n, const std::function<void(Ui&)>& draw) {
  FullOutput out;
  for (int i = 0; i < n; ++i) out = frame({}, draw);
  return out;
}

}  // namespace brevanto::ui
