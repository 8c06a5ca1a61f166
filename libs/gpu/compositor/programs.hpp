// GPU adjustment programs: what an Adjust pass carries for one adjustment — the kind the
// kernels' adjust function switches on, four parameter vectors and optional lookup rows
// of 4096 floats. Tone curves, hue-range tables and the photo-filter matrix come from the
// adjustment functions the CPU compositor uses, so both compositors agree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "color/color.hpp"

namespace brevanto {
struct Fill;
}
namespace brevanto::adjust {
struct Adjustment;
}
namespace brevanto::effects {
struct Gradient;
}

namespace brevanto::gpu::compositor {

inline constexpr std::size_t kLutWidth = 4096;

struct AdjustProgram {
  std::int32_t kind = 0;
  std::array<float, 4> p0{}, p1{}, p2{}, p3{};
  // Row r becomes lookup-texture row r; every row holds exactly 4096 floats.
  std::optional<std::vector<std::vector<float>>> lut;
};

// The GPU adjustment kinds.
namespace adjust_kind {
inline constexpr std::int32_t None = 0, Invert = 1, Threshold = 2, Posterize = 3,
                              BrightnessLegacy = 4, BrightnessContrast = 5, Exposure = 6,
                              ToneTables = 7, HueSaturation = 8, Vibrance = 9,
                              ChannelMixer = 10, PhotoFilter = 11, BlackWhite = 12,
                              GradientMap = 13, ColorBalance = 14, SelectiveColor = 15,
                              ColorLookup = 16, LevelsFloat = 17;
}

// The program of one adjustment in a document of this gamma (1 for 32-bit documents,
// 1.732 for 8- and 16-bit Bitmap, Grayscale and Duotone ones, none otherwise) and sample
// type. Never fails: what the GPU path refuses the planner refuses before.
AdjustProgram adjustment_program(const adjust::Adjustment& adjustment,
                                 std::optional<float> gamma, SampleType sample);

// An effect gradient sampled into four lookup rows (red, green, blue, alpha) at
// t = j / 4095 through the CPU compositor's prepared gradient.
std::vector<std::vector<float>> gradient_rows(const effects::Gradient& gradient);

// A gradient fill's ramp sampled into four lookup rows at t = j / 4095: the colour's
// red, green and blue, and its alpha times the opacity at t (the CPU compositor's Ramp).
// A fill that is not a gradient, or a ramp without colour stops, gives zero rows.
std::vector<std::vector<float>> fill_gradient_rows(const Fill& fill);

// A table laid into one lookup row: copied from entry 0, cut after 4096 entries or padded
// with zeros.
std::vector<float> lut_row(std::span<const float> table);
// A long flat list split into consecutive rows of 4096, the last padded with zeros.
std::vector<std::vector<float>> lut_rows(std::span<const float> values);

}  // namespace brevanto::gpu::compositor
