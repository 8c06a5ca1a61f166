// The room an edit takes under the Memory usage preference: what the active document and
// its undo history already hold (every tile once, however many states share it) and what
// the process's caches hold, beside the bytes the edit itself is about to make. An edit
// asks before it starts; past the preference it is refused with
//   "{label} needs about {N} MiB, more than the memory limit of {M} MiB (Preferences ›
//    Performance › Memory usage (MB))"
// N being the least the edit would bring the document to (its own bytes, the document and
// the redo states: what neither the caches nor the undo states can give back), and nothing
// changes. Below it, room is made first from what can be given back: the caches are
// emptied when the sum passes the preference with them, then the oldest undo states go
// (the ones the history's own budget, which is the same preference, would drop once the
// edit is recorded).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
class Surface;

namespace allocation {

// The plane an edit rewrites and the bytes of it that its estimate counts as the old
// tiles the undo history keeps (allocation::rewritten_tile_bytes counts them beside the
// new ones). Those old tiles are the plane's tiles as they are now, and they cost what
// they store, each distinct block once: a plane of one uniform value shared across its
// tiles its one block, a tile shared with another layer or an undo state once. The share
// comes off the edit's own bytes; the plane's blocks that the document does not hold
// already (a selection's, which its count leaves out) are added back at their stored
// bytes, up to the share. A null plane (none yet) has no old tiles.
struct Rewritten {
  const Surface* surface = nullptr;
  std::uint64_t bytes = 0;
};

// Nothing when an edit of `need` bytes (allocation::edit_bytes, rewritten_tile_bytes or
// the edit's own count) fits beside what the active document, its history and the caches
// hold, after room is made as above; else the refusal, with nothing changed. Without an
// active document the edit's bytes alone are compared.
std::expected<void, EngineError> room_for_edit(Session& s, std::string_view label, std::uint64_t need,
                                               Rewritten rewritten = {});

}  // namespace allocation
}  // namespace brevanto
