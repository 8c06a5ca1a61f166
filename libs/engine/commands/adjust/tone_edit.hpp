// How the tone commands change pixels: process_surface hands the RGBA floats of a
// surface's content area to a tone routine and writes the result back blended through a
// mask, and the local edit path picks the surface (the active layer's pixels, its layer
// mask, an alpha channel or the Quick Mask) and commits the change as one undo step.
//
// Every buffer these paths hold grows with the edited area, and so do the tiles the edit
// writes anew beside those the undo history keeps (allocation::rewritten_tile_bytes, as
// Fill and the filters count them), so before anything is allocated the sizes are computed
// with overflow checks and compared with the memory limit of the preferences. Refusals (Failed), the document unchanged:
//   a size that overflows  "not enough memory for {label} (requested size overflowed); the
//                           document was not changed"
//   over the limit         "{label} needs about {N} MiB, more than the memory limit of {M} MiB
//                           (Preferences › Performance › Memory usage (MB))"
//   a refused allocation   "not enough memory for {label} (not enough memory for {bytes}
//                           bytes); the document was not changed"
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "algo/tone/tone.hpp"
#include "base/json.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;

namespace adjust_cmds {

// A tone routine over the RGBA floats of `rect` (row-major, four per pixel); it changes
// them in place and leaves their number as it is.
using ToneRoutine = std::function<void(std::span<float> rgba, const Rect& rect)>;

// What an edit may hold: its label (for the texts above), the limit in bytes, the working
// bytes per pixel its routine allocates beside the pixels, and the session whose active
// document the edit changes, when it does: then what that document, its history and the
// caches hold counts beside the edit's own bytes (allocation::room_for_edit, which may
// empty the caches and drop old undo states to make the room, and compares with the
// session's preference).
struct ToneBudget {
  std::string_view label;
  std::uint64_t limit_bytes = 0;
  std::uint64_t routine_bytes_per_pixel = 0;
  Session* session = nullptr;
};

// The memory limit of the preferences in bytes.
std::uint64_t memory_limit(const Session& s);

// The refusal when `count` items of `bytes_each` bytes plus `more` bytes overflow or pass
// the budget's limit (with a session, beside what its document holds, `rewritten` being the
// plane the edit rewrites); nothing otherwise.
std::expected<void, EngineError> check_budget(const ToneBudget& budget, std::uint64_t count,
                                              std::uint64_t bytes_each, std::uint64_t more = 0,
                                              allocation::Rewritten rewritten = {});

// Runs `routine` over the surface's content bounds (nothing for empty bounds) and writes
// before + (after - before) x coverage back, on all four components, coverage being the
// mask's first sample at each pixel (1 without a mask). Nothing outside the bounds is read
// or written. The refusals above come before anything changes.
std::expected<void, EngineError> process_surface(Surface& surface, const Surface* mask,
                                                 const ToneBudget& budget, const ToneRoutine& routine);

// The Shadows/Highlights settings of the parameters: each key a number clamped to its
// range, its default when missing, null or of another type. Never fails.
tone::ShadowsHighlights shadows_highlights_params(const json::Value& params);

// Shadows/Highlights over the surface through process_surface.
std::expected<void, EngineError> adjust_as_filter(Surface& surface, const Surface* mask,
                                                  const tone::ShadowsHighlights& settings,
                                                  std::uint64_t limit_bytes);

// The local edit path of Shadows/Highlights, Replace Color and Match Color: the routine
// over the target plane of the active document (`target`: the active layer's pixels, its
// layer mask, an alpha channel or the Quick Mask), blended through the selection, one edit
// labelled `label`; answers null. Refusals: Failed "no active layer" for the pixels without
// an active layer, NoActiveDocument, the surface refusals of the targets, the budget's.
std::expected<json::Value, EngineError> local_edit(Session& s, std::string_view label,
                                                   const channel_cmds::Target& target,
                                                   std::uint64_t routine_bytes_per_pixel,
                                                   const ToneRoutine& routine);

}  // namespace adjust_cmds
}  // namespace brevanto
