// GPU health, the switch to CPU rendering and System Info. Once per frame the check asks
// the device-health watch of the GPU canvas for a fault; on one the canvas is dropped for
// the rest of the run (the canvas views then draw through the CPU compositor), the reason
// is recorded in the graphics information and the fallback window goes onto the dialog
// stack, where the dialog host draws it; its two buttons store the rendering choice for
// the next launch. The same check runs the start-up's first-healthy-frame action once.
// System Info is the report of the build, the platform and the graphics set-up, as text
// lines (the System Info dialog) and as JSON (the "help.systemInfo" command).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "gpu/health/device_health.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::gpu_status {

// The private key of the fallback window's dialog record; its "detail" field holds the
// failure's long text.
inline constexpr std::string_view kFallbackKey = "__gpuFallback";

// "GPU error; using the CPU renderer." or "GPU device was lost; using the CPU renderer."
std::string short_text(const gpu::Fault& fault);

// The per-frame check: a fault of the present GPU canvas falls back; the first-healthy-
// frame action runs when the frame counter has reached 120 while documents are open, no
// canvas refresh happened yet and the GPU canvas is present, else 3; until then a repaint
// is asked for.
void check(BrevantoApp& app, ui::Context& ctx);

// Switches to CPU rendering for the rest of the run; nothing without a GPU canvas. The
// canvas views' cached textures are freed in `ctx` when it is given.
void fall_back(BrevantoApp& app, const gpu::Fault& fault, ui::Context* ctx = nullptr);

// The fallback window's choice: "prefs.set" with the rendering mode ("gpu" and useGpu for
// Retry GPU, "cpu" otherwise, backend "auto"), then the preferences saved; after Retry GPU
// the notice "GPU retry scheduled". A failure with a message goes to the status line and
// an error notice. True when the choice was stored. The window's record is left on the
// stack (the dialog host closes it).
bool store_choice(BrevantoApp& app, bool retry_gpu);
// store_choice, then the window's record taken off the stack when the choice was stored
// (for callers outside the dialog host: automation, tests). True when the window closed.
bool choose(BrevantoApp& app, bool retry_gpu);

// The fallback window's texts, top to bottom, before its "Details" section and its buttons.
std::vector<std::string> fallback_texts();

// System Info: "Brevanto {long version}", "Platform: {os} {arch}", the graphics lines.
std::vector<std::string> system_info(const BrevantoApp& app);
// {"arch", "gpu", "lines", "os", "version"}.
json::Value system_info_json(const BrevantoApp& app);

}  // namespace brevanto::interface::gpu_status
