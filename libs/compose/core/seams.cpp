/*
 * Holds the one process-wide table of function pointers through which the layer pipeline reaches
 * its features, filled with this library's own functions during static initialisation and read
 * through a shared reference.
 */
#include "compose/core/seams.hpp"

#include "compose/adjust/adjust.hpp"
#include "compose/masks/advanced.hpp"
#include "compose/masks/blend_if.hpp"
#include "compose/core/bounds.hpp"
#include "compose/effects/effect_compositing.hpp"
#include "compose/effects/effect_queries.hpp"
#include "compose/content/fill_content.hpp"
#include "compose/masks/mask.hpp"
#include "compose/content/shape_split.hpp"

namespace brevanto {

namespace {
// Features built in this library fill their slots from the start; the others arrive
// through install_seams.
ComposeSeams default_seams() {
  ComposeSeams s;
  s.apply_adjustment = &adjust::apply_to_buffer;
  s.mask_vals = &masks::mask_vals;
  s.blend_if_active = &blend_if_active;
  s.apply_blend_if = &apply_blend_if;
  s.layer_bounds = &layer_bounds;
  s.shapeless_stroke_bounds = &shapeless_stroke_bounds;
  s.deep_target = &advanced::deep_target;
  s.knockout_shape = &advanced::knockout_shape;
  s.composite_clipped = &advanced::composite_clipped;
  s.render_fill = &render_fill_for_layer;
  s.split_parts = &split_parts;
  s.effects_margin = &effects_margin;
  s.effect_layers = &effect_layers_in;
  s.prepare_effects = &prepare_effects;
  s.composite_with_effects = &composite_with_effects;
  s.composite_atop_with_effects = &composite_atop_with_effects;
  return s;
}
ComposeSeams g_seams = default_seams();
}  // namespace

// The reference is to the live table, so one kept across install_seams shows the new slots.
const ComposeSeams& seams() { return g_seams; }

// The table is replaced whole, not merged: a slot left null in `s` switches that feature off. To
// change one slot, copy seams(), edit the copy and install it; passing the returned table back
// restores the earlier state. The assignment takes no lock, so no other thread may be reading
// slots meanwhile.
ComposeSeams install_seams(const ComposeSeams& s) {
  ComposeSeams previous = g_seams;
  g_seams = s;
  return previous;
}

}  // namespace brevanto
