// Structural pixel comparisons that edit transactions use to tell what to redraw without
// rendering. They answer conservatively: "not the same" or "no bound" whenever sameness
// or a bound can't be shown, which only makes the renderer redraw more.
#pragma once

#include <cstddef>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {

struct Document;
struct Layer;

namespace layer_multi_cmds {

// The document-wide properties that affect rendering are equal: size, resolution, mode,
// depth, profile bytes, alpha channels, patterns, colour table and duotone settings.
bool doc_pixels_equal(const Document& a, const Document& b);

// Both lists render the same pixels: same length and pairwise equal layers (groups
// compared child by child); false beyond 256 levels of nesting.
bool same_pixels(const std::vector<Layer>& a, const std::vector<Layer>& b, std::size_t depth);

// Pairs the layers by id and adds to `acc` the composite bounds (effects included) of both
// versions of every layer whose pixels differ; true when that bounds the whole
// difference. False when no bound can be given: the structure changed (other ids or
// order), or a changed layer may reach beyond its own extent (an adjustment layer, a
// pass-through group holding one, a layer with unbounded composite).
bool damage_between(const std::vector<Layer>& a, const std::vector<Layer>& b,
                    const Document& doc_a, const Document& doc_b, std::size_t depth, Rect& acc);

}  // namespace layer_multi_cmds
}  // namespace brevanto
