// The print of a Multichannel document's spot channels over white paper: the backdrop
// that a Multichannel document's layers are composited onto.
#pragma once

#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::multichannel {

// Opaque white, then every spot channel in stored order whose content reaches the
// region: with ink colour I, solidity s and coverage C > 0, D = s C, each colour
// channel becomes I D + ((1 - C) + I C) (old (1 - D)). The ink multiplies the image by
// (1 - C + I C) and the solidity blends toward the flat ink colour.
Buffer inks(const Document& doc, const Rect& region);

}  // namespace brevanto::multichannel
