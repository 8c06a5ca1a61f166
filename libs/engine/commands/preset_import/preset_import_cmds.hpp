// Brushes and gradients from other editors' files: "brush.presets.importAbr" reads an .abr
// file into a group of brush presets on a background job (the apply step on the session
// thread replaces the group, makes clashing names unique and may pick the first preset);
// "gradient.presets.importGrd" reads a .grd file into a gradient group inside the command.
// Both take the file as "path" or as base64 "data" (file_bytes), and both leave the
// session unchanged when they fail or are cancelled.
#pragma once

#include <array>
#include <vector>

#include "engine/commands/registry.hpp"
#include "engine/presets/gradients.hpp"
#include "psd/grd.hpp"

namespace brevanto::preset_import_cmds {

// A .grd colour stop as a gradient stop colour (RGB, HSB, CMYK, Lab D50 and grey to sRGB,
// each component clamped to 0..1).
presets::gradients::StopColor stop_color(const psd::GrdColor& c);

// "brush.presets.importAbr", "gradient.presets.importGrd".
std::vector<CommandSpec> specs();

}  // namespace brevanto::preset_import_cmds
