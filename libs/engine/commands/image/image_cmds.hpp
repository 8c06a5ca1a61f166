// The Image menu's engine commands: Image Size, Canvas Size, Crop and Trim, the colour-mode
// and bit-depth rows and Duplicate, with the whole-document operations they share
// (resampling, moving and cropping a document).
//
// Every whole-canvas command edits a copy of the document inside one edit transaction in a
// fixed order: the pixels of every surface first, then layer geometry and document marks
// (canvas_geom), then the canvas size, then derived layers rendered again against a
// snapshot. A failure anywhere leaves the document as it was.
//
// Each command's parameters are one record (its field list gives the summary and the
// reading, commands/params/param_record.hpp). The readers are lenient: a value of another
// JSON type counts as absent. The values a command refuses by their JSON type (Crop's
// target size, resolution, kernel and angle) are kept as the JSON given and checked by the
// handler in the order its refusals are listed.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "base/stand_in.hpp"
#include "color/color.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct Document;

namespace image_cmds {

// ---- Parameter records --------------------------------------------------------------------

// "image.imageSize". A size or resolution left out keeps the document's (one side given
// alone keeps the proportions); sizes are rounded and held in 1..300000, the resolution
// in 1..10000 ppi; any resample name is taken (unknown ones are bicubic).
struct ImageSizeParams {
  static constexpr std::string_view kResamples =
      "automatic|preserveDetails|bicubicSmoother|bicubicSharper|bicubicAutomatic|bicubic|"
      "nearest|bilinear|lanczos|none";
  static constexpr std::string_view kNote =
      "→ {width,height} (the document's size after the command; \"none\" changes the "
      "resolution only)";
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> resolution;
  std::string resample = "bicubic";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "width", .shown = "px", .bare = true}, self.width);
    v.opt(commands::Param{.key = "height", .shown = "px", .bare = true}, self.height);
    v.opt(commands::Param{.key = "resolution", .shown = "ppi", .bare = true}, self.resolution);
    v.opt(commands::Param{.key = "resample", .words = kResamples}, self.resample);
  }
};

// "image.canvasSize". Sizes (added to the current ones when relative) are rounded and held
// in 1..300000; any anchor and colour name is read by the anchor and colour rules.
struct CanvasSizeParams {
  static constexpr std::string_view kAnchors =
      "topLeft|top|topRight|left|center|right|bottomLeft|bottom|bottomRight";
  static constexpr std::string_view kColors = "background|foreground|white|black|transparent|#rrggbb";
  std::optional<double> width;
  std::optional<double> height;
  bool relative = false;
  std::string anchor = "center";
  std::string extension_color = "background";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "width", .shown = "px", .bare = true}, self.width);
    v.opt(commands::Param{.key = "height", .shown = "px", .bare = true}, self.height);
    v.opt("relative", self.relative);
    v.opt(commands::Param{.key = "anchor", .words = kAnchors}, self.anchor);
    v.opt(commands::Param{.key = "extensionColor", .words = kColors}, self.extension_color);
  }
};

// "image.crop". The rectangle's four values are read as 32-bit coordinates (a value
// outside that range is refused at the door); the angle, target size, resolution and
// kernel are kept as given, because a value of the wrong type is refused with its own
// message rather than left out.
struct CropParams {
  static constexpr std::string_view kResamples = "bicubic|bilinear|nearest|lanczos|preserveDetails";
  static constexpr std::string_view kNote =
      "→ {x,y,width,height,documentWidth,documentHeight,resolution} (targetWidth/targetHeight, "
      "both or neither: the cropped area is resampled to exactly that size, as Image Size, in "
      "the same undo step; resolution: the document's new ppi)";
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::optional<json::Value> angle;
  bool delete_cropped_pixels = true;
  std::optional<json::Value> target_width;
  std::optional<json::Value> target_height;
  std::optional<json::Value> resolution;
  std::optional<json::Value> resample;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "x", .shown = "px", .bare = true}, self.x);
    v.opt(commands::Param{.key = "y", .shown = "px", .bare = true}, self.y);
    v.opt(commands::Param{.key = "width", .shown = "px", .bare = true}, self.width);
    v.opt(commands::Param{.key = "height", .shown = "px", .bare = true}, self.height);
    v.opt(commands::Param{.key = "angle",
                          .min = -3600,
                          .max = 3600,
                          .shown = "-3600..3600=0",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.angle);
    v.opt("deleteCroppedPixels", self.delete_cropped_pixels);
    v.opt(commands::Param{.key = "targetWidth",
                          .shown = "px",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.target_width);
    v.opt(commands::Param{.key = "targetHeight",
                          .shown = "px",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.target_height);
    v.opt(commands::Param{.key = "resolution",
                          .shown = "ppi",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.resolution);
    // Shown with its default: an optional field's notation carries it.
    v.opt(
        commands::Param{.key = "resample",
                        .shown = R"("bicubic|bilinear|nearest|lanczos|preserveDetails"="bicubic")",
                        .bare = true,
                        .words = kResamples,
                        .own_type_rule = true,
                        .takes = record::json_type::string},
        self.resample);
  }
};

// "image.trim". A side is kept only when its value is false.
struct TrimParams {
  static constexpr std::string_view kBases = "transparent|topLeft|bottomRight";
  std::string based_on = "transparent";
  bool top = true;
  bool bottom = true;
  bool left = true;
  bool right = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "basedOn", .words = kBases}, self.based_on);
    v.opt("top", self.top);
    v.opt("bottom", self.bottom);
    v.opt("left", self.left);
    v.opt("right", self.right);
  }
};

// The four mode rows: the destination profile (given at all, whatever its value), the
// intent and black-point compensation; what is left out is the session's colour setting,
// so the defaults are shown in the notations.
struct ModeParams {
  static constexpr std::string_view kIntents = "perceptual|relative|saturation|absolute";
  std::optional<json::Value> profile;
  std::optional<std::string> intent;
  std::optional<bool> bpc;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "profile",
                          .shown = R"("<builtin id>|working|/path/to/profile.icc"=working)",
                          .bare = true,
                          .takes = record::json_type::string},
          self.profile);
    v.opt(commands::Param{.key = "intent", .shown = R"("perceptual|relative|saturation|absolute"="relative")", .bare = true,
                          .words = kIntents},
          self.intent);
    v.opt(commands::Param{.key = "bpc", .shown = "bool=true", .bare = true}, self.bpc);
  }
};

// "image.duplicate": the copy's name ("{name} copy" when left out) and whether it is
// flattened.
struct DuplicateParams {
  std::optional<std::string> name;
  bool merged_only = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "str", .bare = true}, self.name);
    v.opt("mergedOnly", self.merged_only);
  }
};

// The 12 rows of the Image menu in registry order.
std::vector<CommandSpec> specs();

// ---- Resampling (Image Size) ------------------------------------------------------------

// Resample codes: 0..7 the resampler's methods, 8 "none", 10 "automatic" (no 9).
inline constexpr std::uint8_t kResampleNone = 8;
inline constexpr std::uint8_t kResampleAutomatic = 10;

// The code of a resample name (whole name, case-sensitive); unknown names are bicubic (2).
std::uint8_t parse_resample(std::string_view name);

// Refuses (InvalidParams for `id`) a width x height result of more than 2^33 bytes, at
// (colour channels + 1) samples per pixel, with the budget message and `suffix` appended.
std::expected<void, EngineError> check_resample_budget(std::string_view id, SampleType sample,
                                                       ColorMode mode, std::uint64_t width,
                                                       std::uint64_t height, std::string_view suffix);

// Resamples the document in place to w x h with the kernel code (0..7), every surface from
// the canvas only (pixels beyond it are cut off, so no more than the new canvas is made): colour surfaces
// with the kernel, masks, alpha channels, the quick mask and the selection bilinear,
// effects scaled by the mean factor, geometry scaled, the size set, derived layers
// rendered again. Nothing changes when both factors are 1.
void resample_doc(Document& doc, std::uint32_t w, std::uint32_t h, std::uint8_t kernel);

// "image.imageSize".
std::expected<json::Value, EngineError> image_size(Session& s, const ImageSizeParams& p);

// The sharpening a "preserve details" enlargement runs after resampling: an Unsharp Mask
// over `area` (amount in percent, radius in pixels, threshold in levels).
using DetailSharpening = Surface (*)(const Surface& surface, const Rect& area, float amount, float radius,
                                     float threshold);
// The filter framework's Unsharp Mask, or on a thread inside a DetailSharpeningScope (a
// test's stand-in) the scope's; null there means a plain enlargement.
DetailSharpening detail_sharpening();
struct DetailSharpeningTag;
using DetailSharpeningScope = StandIn<DetailSharpening, DetailSharpeningTag>::Scope;

// resample_doc with the sharpening given (null: a plain enlargement), checking `interrupt`
// (may be empty) before each surface and between the steps of bands each is resampled in,
// and reporting the fraction of the surfaces done after each step to `progress` (may be
// empty): false once interrupted, `doc` then half resampled and to be dropped.
bool resample_doc(Document& doc, std::uint32_t w, std::uint32_t h, std::uint8_t kernel, DetailSharpening usm,
                  const InterruptCheck& interrupt, const ProgressSink& progress);

// ---- Moving the canvas (Canvas Size, Crop, Trim) ----------------------------------------

// Moves every surface and every piece of geometry by whole pixels. Refused (InvalidParams
// for `id`, nothing changed) when a surface's content would leave the 32-bit plane.
std::expected<void, EngineError> translate_doc(Document& doc, std::string_view id, std::int64_t dx,
                                               std::int64_t dy);

// "image.canvasSize".
std::expected<json::Value, EngineError> canvas_size(Session& s, const CanvasSizeParams& p);

// Crops the document in place to r (moved to the origin); with `delete_cropped`, layer
// pixels outside r are removed (masks keep theirs). A locked Background takes `background`
// where the crop reaches past the old canvas. With `pixels_placed`, the pixels of pixel
// layers are already cut to r and moved to the origin (the turn of a rotated Crop puts them
// there), so they are left as they are.
std::expected<void, EngineError> crop_doc(Document& doc, std::string_view id, const Rect& r,
                                          bool delete_cropped, const std::array<float, 4>& background,
                                          bool pixels_placed = false);

// "image.crop" and "image.trim".
std::expected<json::Value, EngineError> crop(Session& s, const CropParams& p);
std::expected<json::Value, EngineError> trim(Session& s, const TrimParams& p);

// ---- Depth, mode and Duplicate ------------------------------------------------------------

// Converts every surface but the selection to `sample`; null, and nothing recorded, when
// the document already has it.
std::expected<json::Value, EngineError> convert_depth(Session& s, SampleType sample);

// "image.duplicate": a copy of the active document (optionally flattened) opened as a new
// active document.
std::expected<json::Value, EngineError> duplicate(Session& s, const DuplicateParams& p);

}  // namespace image_cmds
}  // namespace brevanto
