/*
 * Adapts the GPU layer compositor to the interface that the canvas composites through. Calls are
 * forwarded, while finished chunks and refusals are translated into the canvas's own types. An
 * adapter either wraps a compositor that others hold as well, so that its focus, budget and caches
 * are common to them, or owns one newly built by the factory.
 */
#include "interface/display/gpu_canvas/layer_compositor.hpp"

#include "doc/model/document.hpp"
#include "gpu/compositor/compositor.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::gpu_canvas {

namespace {

namespace gc = gpu::compositor;

// What the canvas shows of a refusal: the compositor's reason under its name.
std::string refusal(const gc::Unsupported& u) { return "GPU compositor: " + u.text; }

class LayerCompositor final : public Compositor {
 public:
  explicit LayerCompositor(std::shared_ptr<gc::Compositor> c) : c_(std::move(c)) {}

  std::optional<std::string> supports(const Document& doc) override {
    const auto ok = c_->supports(doc);
    if (!ok) return refusal(ok.error());
    return std::nullopt;
  }
  void set_health(std::shared_ptr<DeviceHealth> health) override {
    // An unchanged record is not set again.
    if (c_->health() != health) c_->set_health(std::move(health));
  }
  void set_memory_budget(std::uint64_t bytes) override {
    // The remembered budget starts out absent, so the first value is forwarded even when it is
    // zero.
    if (budget_ == bytes) return;
    budget_ = bytes;
    c_->set_memory_budget(bytes);
  }
  void set_focus(std::optional<Rect> focus) override { c_->priority = focus; }
  std::uint64_t working_set(const Document& doc, const Rect& region) override { return c_->working_set(doc, region); }
  std::uint64_t layer_budget() const override { return c_->tile_budget(); }
  std::optional<std::string> encode_inner(gpu::Gpu& gpu, gpu::CommandEncoder& encoder, const Document& doc,
                                          const Rect& region, const ChunkFn& chunk) override {
    // The sink borrows `chunk` by reference, so it may be used only during this call.
    const gc::ChunkSink sink = [&](gpu::CommandEncoder& enc, const gc::ChunkOut& out) {
      chunk(enc, ChunkOut{*out.view, out.rect.x0, out.rect.y0, out.rect.x1, out.rect.y1});
    };
    const auto stats = c_->encode_inner(gpu.device, gpu.queue, encoder, doc, region, sink, true);
    if (!stats) {
      // Without the reset, a failed encode would report the tiles of the one before it.
      last_tiles_ = 0;
      // After a device fault the error text is passed on bare; otherwise it gets the prefix that
      // marks a refusal by the compositor.
      return c_->health() && c_->health()->faulted() ? stats.error().text : refusal(stats.error());
    }
    last_tiles_ = stats->tiles;
    return std::nullopt;
  }
  void clear_prefix() override { c_->clear_prefix(); }
  void forget_doc(std::uint64_t key) override { c_->forget_doc(key); }
  std::uint64_t last_tiles() const override { return last_tiles_; }

 private:
  std::shared_ptr<gc::Compositor> c_;
  std::optional<std::uint64_t> budget_;
  std::uint64_t last_tiles_ = 0;
};

}  // namespace

// Shares ownership, so the compositor lives at least as long as the adapter.
std::unique_ptr<Compositor> shared_layer_compositor(std::shared_ptr<gc::Compositor> compositor) {
  return std::make_unique<LayerCompositor>(std::move(compositor));
}

CompositorFactory layer_compositor_factory() {
  return [](gpu::Gpu& gpu) -> std::expected<std::unique_ptr<Compositor>, std::string> {
    // Each call builds a separate compositor, with its messages sent to the program's log at Info
    // level.
    auto made = gc::Compositor::try_new_with_format(
        gpu.device, gc::Compositor::preferred_acc_format(gpu.adapter), {},
        [](std::string_view target, std::string_view line) {
          logging::log(logging::Level::Info, target, std::string(line));
        });
    // A failed build returns its reason as the error value, and no adapter is made.
    if (!made) return std::unexpected(made.error());
    return std::make_unique<LayerCompositor>(std::shared_ptr<gc::Compositor>(std::move(*made)));
  };
}

}  // namespace brevanto::gpu_canvas
