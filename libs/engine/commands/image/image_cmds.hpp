// The Image menu's engine commands: Image Size, Canvas Size, Crop and Trim, the colour-mode
// and bit-depth rows and Duplicate, with the whole-document operations they share
// (resampling, moving and cropping a document).
//
// Every whole-canvas command edits a copy of the document inside one edit transaction in a
// fixed order: the pixels of every surface first, then layer geometry and document marks
// (canvas_geom), then the canvas size, then derived layers rendered again against a
// snapshot. A failure anywhere leaves the document as it was.
//
// Parameters are read by one small function per command (read_*), so that each command's
// parameter record is in one place.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Document;

namespace image_cmds {

// The 12 rows of the Image menu in registry order.
std::vector<CommandSpec> specs();

// ---- Resampling (Image Size) ------------------------------------------------------------

// Resample codes: 0..7 the resampler's methods, 8 "none", 10 "automatic" (no 9).
inline constexpr std::uint8_t kResampleNone = 8;
inline constexpr std::uint8_t kResampleAutomatic = 10;

// The code of a resample name (whole name, case-sensitive); unknown names are bicubic (2).
std::uint8_t parse_resample(std::string_view name);

// Refuses (InvalidParams for `id`) a width x height result of more than 2^33 bytes, at
// (colour channels + 1) samples per pixel, with the budget message and `suffix` appended.
std::expected<void, EngineError> check_resample_budget(std::string_view id, SampleType sample,
                                                       ColorMode mode, std::uint64_t width,
                                                       std::uint64_t height, std::string_view suffix);

// Resamples the document in place to w x h with the kernel code (0..7): colour surfaces
// with the kernel, masks, alpha channels, the quick mask and the selection bilinear,
// effects scaled by the mean factor, geometry scaled, the size set, derived layers
// rendered again. Nothing changes when both factors are 1.
void resample_doc(Document& doc, std::uint32_t w, std::uint32_t h, std::uint8_t kernel);

// "image.imageSize".
std::expected<json::Value, EngineError> image_size(Session& s, const json::Value& params);

// ---- Moving the canvas (Canvas Size, Crop, Trim) ----------------------------------------

// Moves every surface and every piece of geometry by whole pixels. Refused (InvalidParams
// for `id`, nothing changed) when a surface's content would leave the 32-bit plane.
std::expected<void, EngineError> translate_doc(Document& doc, std::string_view id, std::int64_t dx,
                                               std::int64_t dy);

// "image.canvasSize".
std::expected<json::Value, EngineError> canvas_size(Session& s, const json::Value& params);

// Crops the document in place to r (moved to the origin); with `delete_cropped`, layer
// pixels outside r are removed (masks keep theirs). A locked Background takes `background`
// where the crop reaches past the old canvas.
std::expected<void, EngineError> crop_doc(Document& doc, std::string_view id, const Rect& r,
                                          bool delete_cropped, const std::array<float, 4>& background);

// "image.crop" and "image.trim".
std::expected<json::Value, EngineError> crop(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> trim(Session& s, const json::Value& params);

// ---- Depth, mode and Duplicate ------------------------------------------------------------

// Converts every surface but the selection to `sample`; null, and nothing recorded, when
// the document already has it.
std::expected<json::Value, EngineError> convert_depth(Session& s, SampleType sample);

// "image.duplicate": a copy of the active document (optionally flattened) opened as a new
// active document.
std::expected<json::Value, EngineError> duplicate(Session& s, const json::Value& params);

}  // namespace image_cmds
}  // namespace brevanto
