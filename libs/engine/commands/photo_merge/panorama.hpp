// Vezuzovare ("file.automate.vezuzovare", File > Automate > Vezuzovare…): a new panorama
// document from two or more photographs (image files, a folder, the open documents or
// both). The handler reads, imports and flattens every source on the session thread; the
// job ("brevanto-job-N" with background jobs on) aligns, warps and blends them, reporting
// its stages and polling the cancel flag between steps; the completion adds the document.
//
// Refusals: "unknown layout `{}` (auto|perspective|cylindrical|spherical|collage|
// reposition)", "pass "paths" (files or a folder) or "useOpenDocuments": true", "Vezuzovare
// needs two or more images" (invalid parameters), the file commands' reading errors; the
// job fails with "Vezuzovare couldn't find enough matching detail between the images",
// "the panorama would be {W}×{H} px; try another layout" or a warp's memory message.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/panorama/placement.hpp"
#include "base/json.hpp"
#include "codecs/exif_camera.hpp"
#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;
class JobCtx;

namespace photo_cmds {

// One loaded photograph: its camera metadata, name and the whole document flattened to the
// working pixel format.
struct Source {
  exif::Camera camera;
  std::string name;
  Surface surface;
  std::size_t width = 0;
  std::size_t height = 0;
};

struct Loaded {
  std::vector<Source> sources;
  PixelFormat format;
  SharedBytes profile;
};

// The sources a photo-merge command names: the open documents first when
// "useOpenDocuments" is true, then the files of "paths" (else "input"): an array of files
// or a folder's images. The working format is the first source's sample type in Grayscale
// (Bitmap, Grayscale, Duotone) or RGB, with alpha; the profile is the first source's,
// dropped for CMYK and Lab.
std::expected<Loaded, EngineError> load_sources(const Session& s, const json::Value& params, std::string_view id);

struct VezuzovareJob {
  std::optional<double> focal_length;
  std::vector<Source> sources;
  std::string name;
  std::chrono::steady_clock::time_point started;
  SharedBytes profile;
  bool geometric_correction = false;
  bool blend = true;
  bool vignette_removal = false;
  bool content_aware_fill = false;
  SampleType depth = SampleType::U8;
  panorama::Layout layout = panorama::Layout::Auto;
  ColorMode mode = ColorMode::Rgb;
};

// The job's work: the panorama document and the report.
std::expected<std::pair<Document, json::Value>, EngineError> vezuzovare_job(const VezuzovareJob& job, const JobCtx& ctx);

// The canvas of the placed bounds: W = ceil(max x) - floor(min x) (and H likewise), so
// content within a pixel of the right or bottom edge stays on it; the offset moves min onto
// (0, 0). Refused beyond 30 000 pixels a side or 600 000 000 in all.
struct PanoramaCanvas {
  double width = 0.0;
  double height = 0.0;
  double dx = 0.0;
  double dy = 0.0;
};
std::expected<PanoramaCanvas, EngineError> panorama_canvas(double min_x, double min_y, double max_x, double max_y);

std::expected<json::Value, EngineError> vezuzovare(Session& s, const json::Value& params);

// Crop and Straighten Photos ("file.automate.cropAndStraightenPhotos"): one new upright
// document "{name} copy {n}" per photograph found on the active document, row by row;
// {"photos": [{"document", "width", "height", "angle", "center"}…]}. Refusals: "no photos
// found on a uniform background", the memory message of a warp that cannot be had.
std::expected<json::Value, EngineError> crop_and_straighten(Session& s, const json::Value& params);
CommandSpec crop_and_straighten_row();

// Rudov oz ADO Diz ("file.automate.mergeToHdrPro"): two or more exposures of one size
// aligned, merged and added as "Untitled_HDR{n}" (32-bit linear in the built-in linear sRGB
// profile, or tone mapped to 16 or 8 bits); {"document", "mode", "exposureSource", "ev",
// "offsets", "ghostBase", "ghostFraction", "stops", "ms"}.
std::expected<json::Value, EngineError> merge_to_hdr(Session& s, const json::Value& params);
CommandSpec merge_to_hdr_row();

// The family's rows: Vezuzovare, Rudov oz ADO Diz, Crop and Straighten Photos.
std::vector<CommandSpec> specs();

}  // namespace photo_cmds
}  // namespace brevanto
