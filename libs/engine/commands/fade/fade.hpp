// Edit › Fade ("edit.fade"): weakens the last filter, adjustment, painting or fill step on
// a layer by blending the layer's pixels (or its mask) from before that step with those the
// step made, at an opacity and in a blend mode, as a new undo step "Fade " + the step's
// label. The step is the session's Fade memory (edit_state.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/interrupt.hpp"
#include "color/blend.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;

namespace edit_menu_cmds {

// The row of "edit.fade", part of the edit-menu table of module edit_menu_cmds
// (commands/families.cpp puts it in its order).
CommandSpec fade_row();

// The enable test, in this order: "no document open"; "nothing to fade"; when the memory is
// of the active document at its current revision and its History holds an undo state,
// enabled while the layer exists, else "the faded layer no longer exists"; otherwise
// "Fade is only available right after a filter, adjustment or painting step".
std::optional<std::string> can_fade(const Session& s);

// Rewrites `after` inside `rect` as the blend of `before` (the backdrop) and `after` by
// `mode` at `amount` (clamped to 0..1): Normal, and every mode on a one-channel surface,
// mixes premultiplied samples; another mode composites after over before through RGBA in
// the surface's colour mode. The work goes tile by tile through buffers of one tile (only
// the stored tiles when the rest reads a default pixel that the blend keeps); a
// buffer or a tile that cannot be allocated ends it with the memory error, `after` then
// holding a part of the result (callers work on a copy they drop). Both surfaces have the
// same format (the caller checks it). The interrupt is read before each tile and told the
// share of tiles done after it; once it asks to stop the fade ends cancelled, `after`
// again holding a part of the result.
std::expected<void, EngineError> fade_surface(const Surface& before, Surface& after, const Rect& rect,
                                              BlendMode mode, float amount,
                                              const Interrupt& interrupt = interrupt::never());

}  // namespace edit_menu_cmds
}  // namespace brevanto
