// Colour sampling: "document.sampleColor" answers the colour of one document pixel, or the
// alpha-weighted average of a square around it, seen through a choice of layers (the
// Eyedropper's Sample Size and Sample options). It only reads: nothing changes and no undo
// step is recorded. Off the canvas the answer is transparent black.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;

namespace sample_cmds {

// Which layers a sample sees.
enum class SampleLayers : std::uint8_t {
  Current,                       // "current": the active layer alone
  CurrentAndBelow,               // "currentAndBelow"
  All,                           // "all": the whole document
  CurrentAndBelowNoAdjustments,  // "currentAndBelowNoAdjustments"
  AllNoAdjustments,              // "allNoAdjustments"
};
// Exact, case-sensitive.
std::optional<SampleLayers> parse_layers(std::string_view text);

// The sample sizes: 1 is a point, the others n x n squares.
inline constexpr std::array<std::uint32_t, 7> kSampleSizes{1, 3, 5, 11, 31, 51, 101};

// The colour at document point (x, y) (straight RGBA, 0..1 nominal): the pixel, or for a
// size above 1 the average of the size x size square centred on it, clipped to the canvas.
// (0, 0, 0, 0) off the canvas, for a size not in kSampleSizes, and for the "current"
// choices without a usable active layer.
std::array<float, 4> sample_color(const std::shared_ptr<const Document>& doc, std::optional<LayerId> active,
                                  std::uint32_t size, SampleLayers layers, double x, double y);

// The alpha-weighted average of `pixels` in the document's averaging model (grey for
// Bitmap, Grayscale and Duotone, Lab for Lab, RGB otherwise), rounded to what `depth` holds;
// the alpha is the mean over `count` pixels.
std::array<float, 4> average(std::span<const std::array<float, 4>> pixels, std::size_t count, ColorMode mode,
                             SampleType depth);

// The one row.
std::vector<CommandSpec> specs();

}  // namespace sample_cmds
}  // namespace brevanto
