// Smart-object rendering: the contents (decoded, rasterised from SVG at the placement's
// scale, or reduced from a stack of layers by a stack mode) placed into the document
// through the affine, the optional perspective and the optional warp, then run through the
// visible smart filters (each blended back by its mode and opacity) and mixed with the
// unfiltered result through the filter mask when it is enabled. The result is what the
// layer's `cache` holds and the compositor draws.
//
// Every stage up to the mask mix is kept in the stage cache (render_cache.hpp) under a
// BLAKE3 key: the base key covers the contents bytes, the six affine numbers and a text of
// the render format, warp, perspective, stack mode and canvas; each filter's key chains the
// key below it with the filter's id, parameters, blend mode and opacity. Changing one filter
// re-runs it and the ones above; a cancelled job keeps the stages it finished, and the next
// render resumes after them.
//
// A render reads the document and the smart object only and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "color/blend.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/mode.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/commands/smart_objects/render_cache.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/session/engine_error.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Document;
struct Layer;
struct LayerMask;
struct SmartObject;
namespace commands {
struct FamilyServices;
}

namespace smart_cmds {

inline constexpr std::string_view kContentsUnavailable =
    "the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered";

using RenderResult = std::expected<std::optional<Surface>, EngineError>;

// The pixels of the smart object in `doc`; nothing when its contents can't be read.
RenderResult render_in(const Document& doc, const SmartObject& smart, const JobCtx& ctx);
RenderResult render(const Document& doc, const SmartObject& smart);
// The pixels the filter at `index` receives: the first `index` filters, no filter mask.
RenderResult render_below_filter(const Document& doc, const SmartObject& smart, std::size_t index);

// Renders the layer and stores the pixels as its `cache`: true; false (nothing changed)
// when the contents can't be read; NoSuchLayer, "the layer is not a smart object" and the
// render's errors otherwise, with the document untouched.
std::expected<bool, EngineError> refresh_in(Document& doc, LayerId layer, const JobCtx& ctx);
std::expected<bool, EngineError> refresh(Document& doc, LayerId layer);
// refresh, false failing with kContentsUnavailable.
std::expected<void, EngineError> refresh_or_fail(Document& doc, LayerId layer);
// For a smart-object layer held outside the document's tree: true when re-rendered.
std::expected<bool, EngineError> refresh_layer(const Document& doc, Layer& layer);

// The render format of a document: alpha, its sample type, its mode with Bitmap and
// Duotone as Grayscale and Indexed and Multichannel as RGB.
PixelFormat render_format(const Document& doc);

// The stack source: the visible layers of the contents (the children of a lone top-level
// group), each rendered alone, combined per pixel by `mode`, in `format`.
std::expected<SourceImage, EngineError> stack_image(std::string_view name, const SharedBytes& bytes,
                                                    PixelFormat format, mode::StackMode mode);

// The filtered surface blended onto the one before it by the filter's mode and opacity
// (W3C source-over with blending); Normal at full opacity is the filtered surface itself.
Surface blend_filter(const Surface& before, const Surface& filtered, BlendMode mode, float opacity);
// The unfiltered and filtered surfaces mixed by the filter mask (colours weighted by alpha).
Surface mask_mix(const Surface& unfiltered, const Surface& filtered, const LayerMask& mask);

// The base key and a filter's chained key, as the renderer forms them.
Hash base_key(const Document& doc, const SmartObject& smart, const SharedBytes& bytes);
Hash filter_key(const Hash& below, std::string_view command, const json::Value& params, BlendMode blend,
                float opacity);

// The SVG rasterising scale of an affine placement: the longer column, rounded up to 1/16,
// within 1/16 .. 64 (1 when not finite).
double svg_scale(const Affine& transform);

// How many base renders and filter steps have been computed (not taken from the cache)
// since the process started, for tests of what a change recomputes.
struct RenderCounts {
  std::uint64_t base = 0;
  std::uint64_t filters = 0;
};
RenderCounts render_counts();

// The smart family's services: fills the smart-object render entry.
void provide(commands::FamilyServices& services);

}  // namespace smart_cmds
}  // namespace brevanto
