#include "ui/render/frame_runner.hpp"

#include <cmath>
#include <cstring>

#include "gpu/context/headless.hpp"

namespace brevanto::ui {

std::expected<std::unique_ptr<FrameRunner>, gpu::GpuError> FrameRunner::create(
    const FrameRunnerOptions& options) {
  auto g = gpu::create_headless();
  if (!g) return std::unexpected(g.error());
  return std::unique_ptr<FrameRunner>(new FrameRunner(std::move(*g), options));
}

FrameRunner::FrameRunner(gpu::Gpu g, const FrameRunnerOptions& options)
    : gpu_(std::move(g)), options_(options) {
  renderer_ = std::make_unique<Renderer>(gpu_);
  const auto w = static_cast<std::uint32_t>(std::lround(options.width * options.pixels_per_point));
  const auto h = static_cast<std::uint32_t>(std::lround(options.height * options.pixels_per_point));
  target_ = gpu_.device.create_texture(
      {"ui frame", {w, h, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsageRenderAttachment | gpu::TextureUsageCopySrc | gpu::TextureUsageTextureBinding});
}

FullOutput FrameRunner::frame(std::vector<Event> events, const std::function<void(Ui&)>& draw) {
  RawInput raw;
  raw.events = std::move(screenshots_);
  screenshots_.clear();
  raw.events.insert(raw.events.end(), std::make_move_iterator(events.begin()),
                    std::make_move_iterator(events.end()));
  raw.screen_size = {static_cast<float>(options_.width), static_cast<float>(options_.height)};
  raw.pixels_per_point = options_.pixels_per_point;
  time_ += 1.0 / 60.0;
  raw.time = time_;
  FullOutput out = ctx_.run(std::move(raw), draw);
  renderer_->update_textures(out.textures);
  renderer_->render(*ctx_.draw_data(), target_, options_.clear);
  for (const ViewportCommand& c : out.commands)
    if (const auto* s = std::get_if<viewport::Screenshot>(&c)) {
      auto px = read_pixels();
      if (!px) continue;  // the device is lost: no picture to give
      screenshots_.push_back(event::Screenshot{
          s->user, target_.width(), target_.height(),
          std::make_shared<const std::vector<std::uint8_t>>(std::move(*px))});
    }
  return out;
}

FullOutput FrameRunner::frames(int n, const std::function<void(Ui&)>& draw) {
  FullOutput out;
  for (int i = 0; i < n; ++i) out = frame({}, draw);
  return out;
}

std::expected<std::vector<std::uint8_t>, gpu::GpuError> FrameRunner::read_pixels() {
  auto bytes = gpu_.queue.read_texture({target_, 0, {}}, {target_.width(), target_.height(), 1});
  if (!bytes) return std::unexpected(bytes.error());
  std::vector<std::uint8_t> out(bytes->size());
  std::memcpy(out.data(), bytes->data(), out.size());
  return out;
}

}  // namespace brevanto::ui
