// Video layers: pixel layers that carry a list of frames, one of which they show. The
// document's timeline says which frame is current. Every command that changes frames or
// the timeline stores each video layer's visible pixels into its frame at the current
// index first (so paint lands in the frame it was made on), makes its change, then shows
// the frame at the new current index. Frame copies share tiles, so storing and showing a
// frame copies no pixels.
//
// Footage is a single still image or a folder of them (no movie container is read);
// Render Video writes a numbered image sequence or one looping animated GIF.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "codecs/web_export/web.hpp"
#include "color/color.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "raster/surface.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
class Session;
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::video_cmds {

// The fifteen rows in registration order.
std::vector<CommandSpec> specs();

// Enabled when the active document's active layer is a video layer: "no document" or
// "select a video layer" otherwise.
std::optional<std::string> active_video(const Session& s);

// The current index: the timeline's current frame, 0 without a timeline.
std::uint64_t current_index(const Document& doc);

// Walk the layer tree (groups included) and act on the video layers with raster content.
// store_layers: a layer showing `frames` writes a copy of its surface into the frame at
// min(index, n - 1); a layer showing its originals stores nothing. sync_layers: the
// layer's surface becomes a copy of its shown list's frame at min(index, n - 1).
void store_layers(LayerList& layers, std::uint64_t index);
void sync_layers(LayerList& layers, std::uint64_t index);

// The frame images of a footage path in frame order, each flattened into `format`: a
// folder's image files (one level, by name) or the one file the path names. `read_roots`
// confine the files read when the session has some. The frames together must fit in
// `limit_bytes` (the session's memory usage): the headers are looked at before decoding,
// and footage beyond the limit is refused naming the count and the size.
std::expected<std::vector<Surface>, EngineError> load_frames(const Session& s, std::string_view path,
                                                             PixelFormat format);

// The extensions a folder's frame files have (ASCII case ignored).
bool is_frame_extension(std::string_view extension);

// One animated-GIF frame of straight RGBA float pixels `width` wide: an adaptive palette
// of up to 256 colours (255 and a transparent entry when a pixel's alpha is below 0.5),
// no dithering, the delay in hundredths of a second as given.
std::expected<codecs::web::GifFrame, EngineError> gif_frame(std::span<const float> rgba, std::size_t width,
                                                            std::uint16_t delay);

// The GIF frame delay for a timeline rate: 100 / max(fps, 1) hundredths (NaN counting as
// 1, no timeline as 30 fps), halves away from zero, within 1..65535.
std::uint16_t gif_delay(std::optional<float> timeline_fps);

// Render Video's base name: the name (the chosen one, else the document's) up to its last
// dot (all of it without a dot).
std::string render_base(std::string_view document_name);

// The refusal of an output name that is not one file name inside the output folder.
inline constexpr std::string_view kNameNotAPath = "naming must give a file name, not a path";

// "layer.videoLayers.rasterize" and "layer.rasterize.video": the active layer loses its
// video record and keeps the pixels it shows, one undo step "Rasterize Video".
std::expected<json::Value, EngineError> rasterize(Session& s);

}  // namespace brevanto::video_cmds
