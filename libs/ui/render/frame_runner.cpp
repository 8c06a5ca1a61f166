#include "ui/render/frame_runner.hpp"

#include <cmath>

#include "gpu/context/headless.hpp"

namespace brevanto::ui {

void draw_output(Renderer& renderer, const Context& ctx, const FullOutput& out,
                 gpu::FrameSurface& surface, Color32 clear, std::vector<Event>& next_events) {
  renderer.update_textures(out.textures);
  const gpu::Texture target = surface.current_texture();
  renderer.render(*ctx.draw_data(), target, clear);
  for (const ViewportCommand& c : out.commands)
    if (const auto* s = std::get_if<viewport::Screenshot>(&c)) {
      auto px = surface.read_pixels();
      if (!px) continue;  // the device is lost: there is no picture to give
      next_events.push_back(
          event::Screenshot{s->user, target.width(), target.height(),
                            std::make_shared<const std::vector<std::uint8_t>>(std::move(*px))});
    }
}

std::expected<std::unique_ptr<FrameRunner>, gpu::GpuError> FrameRunner::create(
    const FrameRunnerOptions& options) {
  auto g = gpu::create_headless();
  if (!g) return std::unexpected(g.error());
  return std::unique_ptr<FrameRunner>(new FrameRunner(std::move(*g), options));
}

FrameRunner::FrameRunner(gpu::Gpu g, const FrameRunnerOptions& options)
    : options_(options),
      surface_(std::move(g),
               static_cast<std::uint32_t>(std::lround(options.width * options.pixels_per_point)),
               static_cast<std::uint32_t>(std::lround(options.height * options.pixels_per_point))) {
  renderer_ = std::make_unique<Renderer>(surface_.gpu(), surface_.format());
}

FullOutput FrameRunner::frame(std::vector<Event> events, const std::function<void(Ui&)>& draw) {
  RawInput raw;
  raw.events = std::move(next_events_);
  next_events_.clear();
  raw.events.insert(raw.events.end(), std::make_move_iterator(events.begin()),
                    std::make_move_iterator(events.end()));
  raw.screen_size = {static_cast<float>(options_.width), static_cast<float>(options_.height)};
  raw.pixels_per_point = options_.pixels_per_point;
  time_ += 1.0 / 60.0;
  raw.time = time_;
  FullOutput out = ctx_.run(std::move(raw), draw);
  draw_output(*renderer_, ctx_, out, surface_, options_.clear, next_events_);
  return out;
}

FullOutput FrameRunner::frames(int n, const std::function<void(Ui&)>& draw) {
  FullOutput out;
  for (int i = 0; i < n; ++i) out = frame({}, draw);
  return out;
}

}  // namespace brevanto::ui
