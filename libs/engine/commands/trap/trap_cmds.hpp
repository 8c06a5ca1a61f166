// Trap ("image.trap", Image › Trap…): the inks of the active pixel layer of a CMYK document
// spread into their inked neighbours by "width" pixels (a number rounded halves away from
// zero, negative giving 0; a missing key or another type gives 1), one edit labelled "Trap".
//
// The layer is trapped tile by tile over the canvas, each tile read with a halo of the trap
// width from the layer as it was, so the result equals trapping the whole canvas at once
// (the dilation reaches no further than the width) while the working memory stays that of
// one tile. Reads and writes go through the surface's fallible operations; a failed
// allocation answers "not enough memory for Trap (…); the document was not changed".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto {

class Session;
class Surface;
struct Rect;
struct AllocationError;

namespace trap_cmds {

// Enabled on a CMYK document: "no document" without one, "Trap needs a CMYK document
// (Image › Mode › CMYK Color)" otherwise.
std::optional<std::string> enabled(const Session& s);

// Traps `pixels` (inks first, then alpha when the surface has one) over `canvas` by `width`,
// tile by tile with a halo; the tile edge is a parameter for tests. Nothing is changed on
// failure.
std::expected<void, AllocationError> trap_surface(Surface& pixels, const Rect& canvas,
                                                  std::size_t width, std::uint32_t tile = 1024);

std::vector<CommandSpec> specs();

}  // namespace trap_cmds
}  // namespace brevanto
