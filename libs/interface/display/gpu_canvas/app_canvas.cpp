// The application object's side of the GPU canvas: handing it the window's device, and
// the timing record the canvas view fills.
#include <cmath>
#include <string>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface {

void Perf::span(std::string_view name, double ms) { spans[name] = std::round(ms * 100.0) / 100.0; }

void Perf::record(std::string_view label, std::uint64_t pixels, double composite, double upload) {
  // Each composite or upload of the canvas, at debug level: the end-to-end test of pointer
  // motion counts them.
  logging::log(logging::Level::Debug, "brevanto_ui::canvas",
               "canvas refresh: " + std::string(label) + ", " + std::to_string(pixels) + " px");
  last_refresh = label;
  last_refresh_px = pixels;
  composite_ms = composite;
  upload_ms = upload;
  gpu = label.starts_with("gpu");
  if (gpu)
    gpu_fallback.reset();
  else
    gpu_uploads = 0;
}

void BrevantoApp::set_gpu_device(gpu::Gpu& gpu, gpu::TextureFormat target) {
  perf.info.set_adapter(gpu.adapter.info());
  // The earlier canvas goes first, with its textures, before the new one is made.
  gpu_canvas.reset();
  if (!seams.gpu_canvas) return;
  const std::uint32_t tile = session->prefs->performance.cache_tile_size;
  gpu_canvas = seams.gpu_canvas(gpu, target, tile, seams.gpu_compositor);
  if (gpu_canvas) {
    perf.info.canvas = "gpu";
    gpu_canvas->build_layer_compositor();
    perf.info.compositor = gpu_canvas->layer_compositor_status();
  }
}

}  // namespace brevanto::interface
