// Structural pixel comparisons that edit transactions use to tell what to redraw without
// rendering. They answer conservatively: "not the same" or "no bound" whenever sameness
// or a bound can't be shown, which only makes the renderer redraw more.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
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

// The union of the composite bounds of `ids` in both documents, or nothing (the whole
// document) when a layer cannot be bounded.
std::optional<Rect> layers_damage(const Document& before, const Document& after,
                                  const std::vector<LayerId>& ids);

// After an edit of the active document: its damage becomes layers_damage(before, current,
// ids) when the canvas size did not change.
void note_damage(Session& s, const Document& before, const std::vector<LayerId>& ids);

// After inserting `id` into the active document: its damage becomes empty when that layer
// cannot change the composite where it stands.
void note_inert_insert(Session& s, LayerId id);

}  // namespace layer_multi_cmds
}  // namespace brevanto
