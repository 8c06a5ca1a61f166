// How the Color Replacement tool and the Background Eraser choose the colour they act on
// and where they act. The painting commands read these from their parameters "sampling",
// "limits" and "mode"; each is written as its name and read from the name or from
// {"name": null} (base/record.hpp, read_enum_index). Stored names: brush_records.hpp.
#pragma once

#include <cstdint>

namespace brevanto::replace {

// Where the colour to act on is taken: "continuous", "once", "backgroundSwatch".
enum class Sampling : std::uint8_t { Continuous, Once, BackgroundSwatch };

// Which pixels may be affected: "discontiguous", "contiguous", "findEdges".
enum class Limits : std::uint8_t { Discontiguous, Contiguous, FindEdges };

// Which component of the paint colour is applied: "hue", "saturation", "color",
// "luminosity".
enum class ReplaceMode : std::uint8_t { Hue, Saturation, Color, Luminosity };

}  // namespace brevanto::replace
