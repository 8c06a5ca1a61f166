// Joins the GPU canvas to the application core: the canvas the application object makes
// when the window's GPU device is handed to it (`BrevantoApp::set_gpu_device`).
#pragma once

#include "interface/core/seams.hpp"

namespace brevanto::gpu_canvas {

// Fills gpu_canvas and gpu_compositor (the GPU layer compositor).
void install(interface::Seams& seams);

}  // namespace brevanto::gpu_canvas
