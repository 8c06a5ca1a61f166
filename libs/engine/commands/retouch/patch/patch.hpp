// The Patch command ("paint.patch"): the selected area repaired with pixels from another
// place of the same image. The user drags the selection and the command receives how far
// it was dragged ("offset"). In source mode the selected area is rebuilt from the place it
// was dragged to; in destination mode the selected content is patched into that place.
// Either way the copied pixels are healed into their new surroundings (the seamless clone
// of heal_region) and laid into the target through the selection's soft coverage, as one
// undo step "Patch" or "Patch (Destination)". With "contentAware" the selection is filled
// from the dragged-to place by the content-aware landing instead, as a background job
// "Patch (Content-Aware)".
//
// Also here: the live preview the canvas shows while the selection is dragged (a coarse
// membrane bounded by a pixel budget), and the readers of the drag that Content-Aware
// Move shares (offset, target layer, selected area and its size limit).
//
// Refusals, in the order they are checked (InvalidParams of the command unless Failed is
// said): "unknown mode `{mode}` (source|destination)"; "missing `offset` ([dx, dy])",
// "`offset` must be two finite numbers"; Failed "no active layer"; Failed "no document
// open"; "select the area to patch first"; "the selection is empty"; "the selection is too
// large to patch ({pixels} pixels, at most 16777216)"; "drag the selection to the area to
// sample from"; "the dragged patch must stay inside the canvas"; content-aware only:
// "`structure` must be a number 1..7", "`color` must be a number 0..10"; then the target's
// refusals, "cancelled", and the job's start failures.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct Document;

namespace retouch_cmds {

struct DragRecord;

namespace patch {

// The most pixels the dragged area's bounding rectangle may hold (4096 x 4096).
inline constexpr std::uint64_t kMaxArea = 16777216;
// The largest magnitude an offset component may have (exclusive).
inline constexpr double kMaxOffset = 10000000.0;

using Offset = std::array<std::int32_t, 2>;

// One patch: where it reads and writes.
struct Plan {
  std::optional<LayerId> target_layer;  // none for an alpha channel or the Quick Mask
  channel_cmds::Target plane;
  Rect canvas;                          // (0, 0, width, height)
  Rect area;                            // the selection's content bounds within the canvas
  Offset source_shift{0, 0};            // area -> destination rectangle
  Offset sample_shift{0, 0};            // destination rectangle -> the pixels copied into it
  Offset offset{0, 0};                  // the drag as passed
  bool destination = false;
};

// Enable test: the retouch rule's reason, "no document open", "select the area to patch
// first".
std::optional<std::string> enabled(const Session& s);

// The handler.
std::expected<json::Value, EngineError> patch(Session& s, const json::Value& params);

// A patched copy of the active document and the changed rectangle, for the canvas's
// preview; the document itself is not touched. `budget` bounds the membrane's cells
// (the canvas passes 16384); `min_block` (1..64, from the zoom) the smallest block.
std::expected<std::pair<Document, Rect>, EngineError> preview(Session& s, const json::Value& params,
                                                              std::uint64_t budget, std::uint32_t min_block);

// The block size of a preview of `area`: ceil(sqrt((w + 4)(h + 4) / max(budget, 1))), a
// side of an empty area counting as 4, raised to min_block and held in 1..64.
std::uint32_t preview_block(const Rect& area, std::uint64_t budget, std::uint32_t min_block);

// The plan of the parameters (the checks above up to the canvas test).
std::expected<Plan, EngineError> plan(Session& s, const json::Value& params);

// The drag of "offset": [dx, dy] rounded half away from zero (further elements ignored).
std::expected<Offset, EngineError> offset(const json::Value& value, std::string_view id);

// The layer a drag edits: none when the target is an alpha channel or the Quick Mask;
// else the "layer" parameter when it is an unsigned integer, else the active layer
// (Failed "no active layer" without one).
std::expected<std::optional<LayerId>, EngineError> target_layer(const Session& s, const json::Value& layer,
                                                                const channel_cmds::Target& plane);

// The selected area: the canvas when the selection's default pixel is selected, else its
// content bounds within the canvas.
Rect selection_area(const Surface& selection, const Rect& canvas);

// A level setting: missing or null gives `fallback`; a number rounded half away from zero
// within min..max; anything else "`{key}` must be a number {min}..{max}".
std::expected<std::uint8_t, EngineError> level(const json::Value& value, std::string_view key, std::uint8_t fallback,
                                               std::uint8_t min, std::uint8_t max, std::string_view id);

// r moved by (dx, dy), saturating.
Rect shifted(const Rect& r, std::int64_t dx, std::int64_t dy);
// r grown by m on every side, saturating.
Rect grown(const Rect& r, std::int64_t m);

// The pixel work of a plan on a target surface: heal (block 1) or the coarse membrane
// (block above 1) of the copied pixels into the destination rectangle, laid in through
// the selection's coverage moved onto it. Returns the changed rectangle (empty when the
// destination rectangle is).
Rect patch_surface(Surface& target, const Surface& selection, const Plan& plan, bool preserve_transparency,
                   std::uint32_t block);

}  // namespace patch
}  // namespace retouch_cmds
}  // namespace brevanto
