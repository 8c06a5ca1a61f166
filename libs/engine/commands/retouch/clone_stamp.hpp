// The Clone Stamp: pixels taken from another place of the image painted along a brush
// stroke. The source place comes from the clone-source mapping (the stroke's own "source"
// or "offset", or the active clone-source slot). The whole stroke samples the image as it
// was before the stroke: its footprint is sampled once, then blended once through its
// coverage. clone_sample is shared with the live strokes; clone_preview gives the canvas
// the pixels a clone would paint under the cursor.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/presets/clone_sources.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/retouch/retouch.hpp"

namespace brevanto {

class Session;
class Surface;
struct Document;

namespace retouch_cmds {

// The mapped source pixels over `dst`, in the target surface's format: a pure translation
// (the matrix the identity within 1e-12) reads the rectangle moved by the rounded offset;
// otherwise the mapped corners' box, widened by 2, is read and resampled bilinearly.
// InvalidParams "source offset [{dx}, {dy}] is too far: the sample window leaves the
// coordinate range", and the stroke-too-large refusal for a source box above
// kMaxStrokePixels pixels.
std::expected<paint::retouch::Region, EngineError> clone_sample(const Document& doc, std::optional<LayerId> layer,
                                                                const Surface& target, SampleLayer choice,
                                                                const Rect& dst,
                                                                const presets::clone_source::Mapping& mapping,
                                                                std::string_view id);

// {"damage", "offset": [dx, dy], "aligned", "nextSource": [x, y] or null}.
json::Value clone_result(const Rect& damage, std::int32_t dx, std::int32_t dy, bool aligned,
                         const json::Value& source, const paint::StrokePoint& first);

// The offset of a mapping (source - anchor) rounded halves away from zero, held in 32 bits.
std::array<std::int32_t, 2> rounded_offset(const presets::clone_source::Mapping& mapping);

struct ClonePreview {
  Rect rect;
  std::vector<std::array<float, 4>> pixels;  // RGBA, row by row
};

// What a clone through `mapping` would paint over `dst`, from the active layer's pixels.
// InvalidParams of "clone.preview": "invalid preview mapping", "preview coordinates exceed
// their budget", "preview region exceeds its budget", "no active layer", "no pixel
// surface"; the no-active-document error.
std::expected<ClonePreview, EngineError> clone_preview(Session& s, const Rect& dst,
                                                       const presets::clone_source::Mapping& mapping,
                                                       std::string_view sample_layer);

}  // namespace retouch_cmds
}  // namespace brevanto
