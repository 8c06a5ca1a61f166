// The style the GPU canvas draws with (the transparency checkerboard, the gamut warning's
// colour), as the preferences' upkeep computes it, and the call that hands it to the canvas.
#pragma once

#include <array>

namespace brevanto::gpu_canvas {

class GpuCanvas;

struct CanvasStyle {
  float checker_size = 8.0f;  // points; 0 or less: plain white
  std::array<float, 3> checker_light{1.0f, 1.0f, 1.0f};
  std::array<float, 3> checker_dark{0.8f, 0.8f, 0.8f};
  std::array<float, 3> gamut_color{0.5f, 0.5f, 0.5f};
  float gamut_opacity = 1.0f;
  bool operator==(const CanvasStyle&) const = default;
};

// GpuCanvas::set_style (display/gpu_canvas/gpu_canvas.hpp, which defines this function).
void apply_style(GpuCanvas& canvas, const CanvasStyle& style);

}  // namespace brevanto::gpu_canvas
