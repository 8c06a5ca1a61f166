// The patch preview: while the Patch Tool drags the selection (a Normal patch), the canvas
// shows what the patch would produce at the current offset. display_doc is the canvas's
// patch provider (slots.hpp, Preview::Patch); it asks the engine's patch preview for each
// new offset and keeps the last preview, so repeated frames at one offset compute nothing.
// The cache belongs to one document, its revision and the patch mode; it is reset when any
// of them changes and dropped when the drag ends or stops being a selection move, when the
// tool changes, and when content-aware patching is chosen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "interface/display/canvas_state/slots.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface {

class BrevantoApp;

namespace canvas {
struct CanvasState;
}

namespace patch_preview {

// The most cells the preview's coarse membrane may have, whatever the area.
inline constexpr std::uint64_t kBudget = 16384;

struct PatchPreview {
  // The patch mode the cache was built for; absent: no cache.
  std::optional<std::string> mode;
  // One entry per preview computed since the cache was last reset, in order: the offset
  // and the rectangle the engine changed.
  std::vector<std::pair<std::array<std::int32_t, 2>, Rect>> previews;
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::shared_ptr<const Document> preview;  // the last preview document
};

// The display key of the cache's last preview: 2^38 plus the number of previews.
std::uint64_t display_key(const PatchPreview& p);

// The preview document of document `slot` with its display key; nothing when there is no
// patch preview to show for it.
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot);

// The smallest sampling step at a view scale (zoom over pixels per point): floor(1 /
// max(scale, 0.001)) held in 1..64.
std::uint32_t min_step(double scale);

// Forgets the cache and its damage log (nothing without a cache).
void drop(BrevantoApp& app);

// Sets the canvas's patch provider and the patch drag's hooks.
void install(canvas::CanvasState& cs);

}  // namespace patch_preview
}  // namespace brevanto::interface
