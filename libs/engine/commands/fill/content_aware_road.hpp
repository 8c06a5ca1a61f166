// The one road of content-aware filling that Edit › Fill (contents "contentAware") and the
// Content-Aware Fill dialog share, so that one selection gives one result by either: the
// layer's samples over a window, the hole filled by content_aware::fill_with, sampling where
// the caller's plane allows or, without one, where the automatic sampling finds the hole's
// surroundings (the dialog's default): near pixels like the hole's border, not whatever
// texture the window also holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "base/interrupt.hpp"

namespace brevanto::fill_cmds {

// `before`: width x height pixels of `channels` samples; `hole`: 1 where the selection
// covers anything; `allowed`: 1 where sources may come from (all of the window for the
// dialog's rectangular sampling, its custom area or channel), or nothing for the automatic
// sampling.
std::expected<UninitVector<float>, content_aware::FillError> content_aware_pixels(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> before,
    std::span<const std::uint8_t> hole, std::optional<std::vector<std::uint8_t>> allowed,
    const content_aware::FillSettings& settings, const Interrupt& interrupt);

}  // namespace brevanto::fill_cmds
