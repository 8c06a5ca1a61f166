// The colour count row of filter and conversion dialogs: a labelled row with a number box
// and, below it, a track whose thumb snaps to the ticks 8, 16, 32, 64, 128 and 256. The
// count is always kept within 2..256.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets::color_count {

inline constexpr std::uint32_t min_count = 2;
inline constexpr std::uint32_t max_count = 256;
inline constexpr float strip_height = 36.0f;
inline constexpr float snap_distance = 6.0f;

// A typed count: the expression's value when it is a whole number within the range of a
// 32-bit count (0..4294967295); none otherwise and for texts over 1024 bytes.
std::optional<double> parse_count(std::string_view text);

// The x of count n on a strip's track.
float count_x(ui::Rect strip, double n);

// The count a pointer at x chooses: the nearest tick within 6 points (the smaller on a
// tie), else the track fraction, clamped to 2..256.
std::uint32_t count_from_pointer(ui::Rect strip, float x);

// The row; the strip's response, changed when the count differs from the (clamped) count
// it started with.
ui::Response color_count_row(ui::Ui& ui, std::string_view label, std::uint32_t& count);

}  // namespace brevanto::interface::widgets::color_count
