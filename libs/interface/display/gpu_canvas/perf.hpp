// The timings of the interface and of the last command, reported to automation: the
// graphics set-up, the last canvas refresh, the drawing pass and the steps of the frame
// (BrevantoApp::perf; display/gpu_canvas/app_canvas.cpp fills the refresh).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "interface/display/gpu_canvas/gpu_info.hpp"

namespace brevanto::interface {

// Timings of the interface and the last command, reported to automation.
struct Perf {
  // The graphics set-up: adapter, backend, driver and which compositor draws the canvas.
  gpu_canvas::GpuInfo info;
  std::optional<std::string> gpu_fallback;  // "gpuFallback": why the GPU was last left
  std::string_view last_refresh;            // "lastRefresh": path label of the last refresh
  bool gpu = false;                         // "gpu": the GPU drew the last refresh
  double composite_ms = 0.0;                // "compositeMs"
  double upload_ms = 0.0;                   // "uploadMs"
  std::uint64_t last_refresh_px = 0;        // "lastRefreshPx"
  std::uint64_t gpu_uploads = 0;            // "gpuUploads": layer tiles the last GPU refresh uploaded
  std::map<std::string_view, double> spans;  // step name -> milliseconds
  // Stores ms rounded to hundredths (half away from zero) under the step's name.
  void span(std::string_view name, double ms);
  // The last canvas refresh (or preview upload): a "gpu…" label sets `gpu` and clears
  // gpu_fallback, any other clears `gpu` and sets gpu_uploads to 0.
  void record(std::string_view label, std::uint64_t pixels, double composite, double upload);

  double ui_ms = 0.0;      // smoothed duration of the drawing pass ("uiMs")
  double ui_max_ms = 0.0;  // recent peak ("uiMaxMs")
  double frames_since_peak = 0.0;
  std::string last_command;
  double last_command_ms = 0.0;
  std::string renderer;
};

}  // namespace brevanto::interface
