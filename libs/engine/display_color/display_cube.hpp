// The display lookup cube of a document in floats, before its packing into texels: what
// ColorState::canvas_lut_with packs as RGBA8. The float form keeps the colours that lie
// outside the monitor's gamut unclamped at the nodes, so that a shader interpolating them
// and clamping afterwards shows what the exact conversion shows; clamped nodes bend every
// cell that straddles the gamut's edge.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "cms/lut3d/lut3d.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::color_cmds {
struct ColorState;
}

namespace brevanto::display_color {

// Nothing when the canvas shows the composite unchanged; else the grid³ cells (grid at
// least 2), red fastest, colours unclamped. The fourth value is 1 without proofing, else
// the gamut-warning flag (1 out of gamut while the warning is on, 0 otherwise).
std::expected<std::optional<lut3d::Lut3d>, EngineError> canvas_cube_with(const color_cmds::ColorState& color,
                                                                        const Document& doc, std::size_t grid,
                                                                        bool include_hdr,
                                                                        std::optional<std::uint32_t> monitor);

}  // namespace brevanto::display_color
