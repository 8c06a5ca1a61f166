// Crop and Straighten Photos ("file.automate.cropAndStraightenPhotos"): every photograph
// the scanned-photo finder sees on the active document opens as a new upright document
// "{name} copy {n}". The source document and its history stay as they were.
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "algo/scancrop/scancrop.hpp"
#include "algo/transform/warp.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/photo_merge/panorama.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"
#include "raster/surface.hpp"

namespace brevanto::photo_cmds {

namespace {

constexpr std::string_view kCropId = "file.automate.cropAndStraightenPhotos";
constexpr std::array<std::string_view, 2> kAutomate{"File", "Automate"};

// JSON has no form for NaN or infinity, so a non-finite number is reported as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

std::string memory_text(std::string_view reason) {
  return "not enough memory for this operation (" + std::string(reason) + "); the document was not changed";
}

}  // namespace

// The document is flattened once. The search runs on an opaque copy of that composite, and each
// photo is then cut from the composite itself by its own warp. The parameters are ignored.
std::expected<json::Value, EngineError> crop_and_straighten(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A shared hold on the source keeps its name, mode, profile and resolution readable while
  // add_document changes the session below.
  const std::shared_ptr<const Document> src = st->doc;
  const PixelFormat format{storage_mode(src->mode), src->depth, true};
  // 2. The composite without a background, read as RGBA.
  auto flat = flatten_to_surface(src, format, std::nullopt);
  if (!flat) return std::unexpected(EngineError::failed(memory_text(flat.error().message())));
  const Rect canvas{0, 0, static_cast<std::int32_t>(src->width), static_cast<std::int32_t>(src->height)};
  std::vector<std::array<float, 4>> rgba(static_cast<std::size_t>(canvas.width() * canvas.height()));
  flat->read_rgba_into(canvas, rgba);
  // 3. Over white for the search.
  std::vector<float> px(rgba.size() * 4);
  // Transparent areas count as white paper: a sample of 0.4 at alpha 0.25 becomes 0.75 + 0.1 =
  // 0.85. Opaque samples take the other branch and keep their exact value.
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const float a = rgba[i][3];
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = a < 1.0f ? (1.0f - a) + a * rgba[i][c] : rgba[i][c];
    px[i * 4 + 3] = 1.0f;
  }
  rgba = {};
  const auto found = scancrop::find_photos(src->width, src->height, px);
  px = {};
  if (found.empty()) return std::unexpected(EngineError::failed("no photos found on a uniform background"));
  json::Array photos;
  // Counts the photos found, not the documents opened, so a skipped photo leaves a gap in the
  // "copy" numbers.
  std::size_t n = 0;
  for (const scancrop::FoundPhoto& p : found) {
    ++n;
    // 4.1 The quad in the photo's own frame.
    const double a = p.angle * std::numbers::pi / 180.0, c = std::cos(a), sn = std::sin(a);
    const double hw = p.width / 2, hh = p.height / 2;
    // The corners run top left, top right, bottom right, bottom left in the photo's own frame. A
    // 40 by 20 photo centred on (100, 80) at angle 0 gives (80, 70), (120, 70), (120, 90), (80,
    // 90).
    const Quad quad{{{p.cx - hw * c + hh * sn, p.cy - hw * sn - hh * c},
                     {p.cx + hw * c + hh * sn, p.cy + hw * sn - hh * c},
                     {p.cx + hw * c - hh * sn, p.cy + hw * sn + hh * c},
                     {p.cx - hw * c - hh * sn, p.cy - hw * sn + hh * c}}};
    // Output sizes are whole pixels and at least 1: a width of 412.6 gives 413, and 0.3 gives 1.
    // The quad keeps the unrounded size, so the warp absorbs the small difference in scale.
    const double R = std::max(std::round(p.width), 1.0), S = std::max(std::round(p.height), 1.0);
    const auto fwd = Homography::rect_to_quad(0, 0, R, S, quad);
    // The homography leads from the upright rectangle to the scan, while the warp is handed the
    // way back. A quad without a usable inverse is passed over and does not end the command.
    const std::optional<Homography> inv = fwd ? fwd->inverse() : std::nullopt;
    if (!inv) continue;
    auto warped = transform::warp(*flat, canvas, *inv, transform::Interp::Bicubic);
    if (!warped) return std::unexpected(EngineError::failed(memory_text(warped.error().message())));
    const auto w = static_cast<std::uint32_t>(R), h = static_cast<std::uint32_t>(S);
    const Rect out_rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    std::vector<float> pixels = warped->read_region(out_rect);
    const std::size_t ch = format.channels();
    // Alpha is the last sample of a pixel, at 3, 7, 11 and so on for four channels. Setting it to
    // 1 makes the photo opaque even where the scan had transparency.
    for (std::size_t i = ch - 1; i < pixels.size(); i += ch) pixels[i] = 1.0f;
    Surface photo(format);
    photo.write_region(out_rect, pixels);
    Document doc = Document::with_background(src->name + " copy " + std::to_string(n), w, h, src->mode, src->depth,
                                             Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    doc.icc_profile = src->icc_profile;
    doc.resolution = src->resolution;
    // The warped photo replaces the white fill of the new document's first layer, converted when
    // that layer's format differs from the one used for the warp.
    Surface* layer = doc.layers.front().content.get_if<LayerContent::Raster>();
    *layer = photo.format == layer->format ? std::move(photo) : photo.convert(layer->format);
    const std::size_t index = s.add_document(std::move(doc));
    photos.emplace_back(json::Object{{"document", json::Value(std::uint64_t{index})},
                                     {"width", json::Value(std::uint64_t{w})},
                                     {"height", json::Value(std::uint64_t{h})},
                                     {"angle", number_or_null(p.angle)},
                                     {"center", json::Value(json::Array{json::Value(p.cx), json::Value(p.cy)})}});
  }
  return json::Value(json::Object{{"photos", json::Value(std::move(photos))}});
}

// The handler repeats the test for an active document, so it also holds when run is called without
// asking enabled first.
CommandSpec crop_and_straighten_row() {
  CommandSpec row{.id = kCropId,
                  .label = "Crop and Straighten Photos",
                  .menu = kAutomate,
                  .params = "{} → one new document per photo found on the scan",
                  .enabled = color_cmds::has_doc,
                  .run = crop_and_straighten,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = 0};
  return commands::with_summary(commands::with_schema<commands::NoParams>(row),
                                "{} → one new document per photo found on the scan");
}

}  // namespace brevanto::photo_cmds
