/*
 * Warps the selected pixel layers into line with a reference layer as one edit, and lists the
 * command rows of this folder. auto_align checks its parameters, gathers the layers bottom first,
 * registers them, warps pixels and masks into a side list, and only then opens the edit that puts
 * them into the document, so a refusal or failure before that point leaves the document as it was.
 * The vectors built along the way share one index: position k means the same layer in layers,
 * sources, matches and the placements. The closing report is built from that index too.
 */
#include "engine/commands/align/align_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "algo/panorama/placement.hpp"
#include "algo/transform/warp.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "codecs/exif_camera.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/align/blend_layers.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/photo_merge/photo_images.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::align_cmds {

namespace {

using commands::Param;
using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kAlignId = "edit.autoAlignLayers";
constexpr std::string_view kAlignLabel = "Auto-Align Layers";
constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

// The member initialisers are the values auto_align works with when a key is left out. An empty
// reference stands for the bottom selected layer. fields is a template over the visitor, so one
// list of keys serves both read_params and with_schema.
struct AutoAlignParams {
  std::string projection = "auto";
  std::optional<LayerId> reference;
  bool geometric_correction = false;
  std::string interpolation = "bicubic";
  std::string registration = "auto";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "projection", .words = "auto|perspective|cylindrical|spherical|collage|reposition"},
          self.projection);
    v.opt(Param{.key = "reference", .shown = "layer id?=bottom selected layer"}, self.reference);
    v.opt("geometricCorrection", self.geometric_correction);
    v.opt(Param{.key = "interpolation", .words = "bicubic|bilinear|nearest"}, self.interpolation);
    v.opt(Param{.key = "registration", .words = "auto|features|intensity"}, self.registration);
  }
};

// Written by hand beside AutoAlignParams::fields: the keys, word lists and defaults appear in
// both, so a change to one needs the same change in the other.
constexpr std::string_view kAlignSummary =
    R"({"projection":"auto|perspective|cylindrical|spherical|collage|reposition","reference":layer id?=bottom selected layer,"geometricCorrection":bool=false,"interpolation":"bicubic|bilinear|nearest","registration":"auto|features|intensity"})";

EngineError bad(std::string_view message) { return EngineError::invalid_params(kAlignId, message); }

// JSON has no way to write NaN or infinity, so such a value goes into the report as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A mask moved with its layer: its content warped through the placement, flattened over
// the mask's own default value, so the mask keeps its one-channel format.
Surface warp_mask(const Surface& mask, const panorama::Placement& p) {
  // Without content there is nothing to move, and the mask comes back as it is.
  if (mask.content_bounds().is_empty()) return mask;
  auto warped = warp::warp_mesh_gray(
      mask,
      [&p](double x, double y) {
        const auto q = p.forward(x, y);
        return Point{q[0], q[1]};
      },
      transform::Interp::Bilinear);
  return warped ? std::move(*warped) : mask;
}

// The finished result for one layer, held outside the document until the edit takes it. An empty
// mask means the layer has none.
struct Moved {
  LayerId id;
  Surface pixels;
  std::optional<Surface> mask;
};

}  // namespace

// The text is the reason shown for a command that is off; nullopt means it can run. Both commands
// use this check for their rows, and both handlers count the layers again for themselves.
std::optional<std::string> two_layers(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (pixel_layers(*st).size() < 2) return std::string("select two or more pixel layers in the Layers panel");
  return std::nullopt;
}

Result auto_align(Session& s, const json::Value& params) {
  auto p = commands::read_params<AutoAlignParams>(params, kAlignId, true);
  if (!p) return std::unexpected(std::move(p.error()));
  // 1. The selected pixel layers, bottom first.
  const DocState* st = s.active_state();
  // With no document the list is empty, so that case ends in the same refusal as too few layers.
  const std::vector<LayerId> layers = st != nullptr ? pixel_layers(*st) : std::vector<LayerId>{};
  if (layers.size() < 2) return std::unexpected(bad("select two or more pixel layers"));
  // st can't be null here, because a null state gives an empty list and has already returned.
  const Document& doc = *st->doc;
  // 2. and 3.
  const std::optional<panorama::Layout> layout = panorama::parse_layout(p->projection);
  if (!layout)
    return std::unexpected(bad("unknown projection `" + p->projection +
                               "` (auto|perspective|cylindrical|spherical|collage|reposition)"));
  std::size_t ref = 0;
  // A reference given as anything but a layer id names no layer: refused rather than
  // read as the bottom layer.
  if (auto refused = commands::layer_key_refusal(kAlignId, params, "reference")) return std::unexpected(std::move(*refused));
  // ref is a position in layers, not an id. With layers 4, 7, 9 selected, a reference of 7 gives
  // ref = 1, and an id outside the selection is refused. Left out, ref stays 0, the bottom layer.
  if (p->reference) {
    const auto at = std::find(layers.begin(), layers.end(), *p->reference);
    if (at == layers.end())
      return std::unexpected(bad("reference " + std::to_string(p->reference->value) + " is not a selected pixel layer"));
    ref = static_cast<std::size_t>(at - layers.begin());
  }
  // 4. Each layer's pixels over the canvas.
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(doc.width, INT32_MAX)),
                    static_cast<std::int32_t>(std::min<std::uint32_t>(doc.height, INT32_MAX))};
  // Each source pairs a borrowed surface with the same canvas rectangle. The pointers reach into
  // the current document, which stays unchanged until the edit further down.
  std::vector<photo_cmds::RegSource> sources;
  for (LayerId id : layers) {
    const Layer* l = doc.layer(id);
    const Surface* px = l != nullptr ? l->surface() : nullptr;
    if (px == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    sources.push_back({px, canvas});
  }
  // 5. The camera's focal length, when the document says.
  std::optional<double> focal_mm;
  // focal_mm stays empty when there is no EXIF data, when it can't be read, or when the 35 mm
  // value is missing or not above zero. register_ is then called with 0 and 0.0 in place of 1 and
  // the length.
  if (doc.metadata.exif)
    if (auto camera = exif::read(*doc.metadata.exif); camera && camera->focal_length_35mm && *camera->focal_length_35mm > 0.0)
      focal_mm = *camera->focal_length_35mm;
  // 6. to 8.
  const std::string& how = p->registration;
  // Checked before any registration starts, so a misspelt word costs no work.
  if (how != "auto" && how != "features" && how != "intensity")
    return std::unexpected(bad("`registration` must be auto|features|intensity"));
  std::optional<panorama::Alignment> aligned;
  std::string method = "features";
  // The registrations' working planes are reduced copies, but one per layer: an allocation
  // that fails ends the command with the memory message before anything changes.
  const auto no_memory = [&] {
    // The size in the message is worked out from the canvas, not taken from the allocation that
    // failed: width times height, two floats per pixel, for each layer. A 4000 by 3000 canvas with
    // 3 layers gives 12,000,000 * 4 * 2 * 3 = 288,000,000 bytes. The cast on the first factor
    // keeps the product in 64 bits.
    return EngineError::failed("not enough memory for Auto-Align Layers (" +
                               AllocationError::out_of_memory(static_cast<std::uint64_t>(canvas.x1) * canvas.y1 *
                                                              sizeof(float) * 2 * layers.size())
                                   .message() +
                               "); the document was not changed");
  };
  try {
    // "auto" and "features" both start here; "intensity" leaves aligned empty and drops through to
    // the direct comparison.
    if (how != "intensity")
      aligned = photo_cmds::register_(sources, *layout, ref, p->geometric_correction, focal_mm ? 1 : 0,
                                      focal_mm.value_or(0.0));
  } catch (const std::bad_alloc&) {
    return std::unexpected(no_memory());
  }
  // An explicit "features" stops here when nothing was found. Only "auto" and "intensity" go on.
  if (!aligned && how == "features") return std::unexpected(EngineError::failed(std::string(photo_cmds::kNoDetail)));
  if (!aligned) {
    // Starts out as an error because it has to be declared outside the try block to be read after
    // it.
    std::expected<panorama::Alignment, std::string> direct = std::unexpected(std::string());
    try {
      direct = photo_cmds::register_direct(sources, *layout, ref);
    } catch (const std::bad_alloc&) {
      return std::unexpected(no_memory());
    }
    if (!direct) {
      // When intensity was asked for, an error other than kNoDetail is passed on as a parameter
      // error. Under "auto" the caller did not choose this method, so any failure is reported as
      // kNoDetail.
      if (how == "intensity" && direct.error() != photo_cmds::kNoDetail) return std::unexpected(bad(direct.error()));
      return std::unexpected(EngineError::failed(std::string(photo_cmds::kNoDetail)));
    }
    aligned = std::move(*direct);
    method = "intensity";
  }
  // 9. and 10.
  const transform::Interp interp = transform::parse_interp(p->interpolation);
  // Each edge joins two layers, and its count is added to both. Edges (0, 1, 40) and (1, 2, 25)
  // give 40, 65 and 25. The index tests keep an edge outside the list from writing past the
  // vector.
  std::vector<std::size_t> matches(layers.size(), 0);
  for (const auto& [i, j, n] : aligned->edges) {
    if (i < matches.size()) matches[i] += n;
    if (j < matches.size()) matches[j] += n;
  }
  // 11. Which layers move.
  const panorama::Layout used = aligned->layout;
  // Under these layouts the reference stays where it is and the others come to it. Under the
  // remaining ones, such as cylindrical, the reference is bent as well and has to be warped with
  // the rest. The test uses the layout the alignment reports, not the word that was asked for.
  const bool keep_reference = used == panorama::Layout::Perspective || used == panorama::Layout::Collage ||
                              used == panorama::Layout::Reposition || used == panorama::Layout::Auto;
  std::vector<std::size_t> to_move;
  json::Array failed;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const bool placed = k < aligned->placements.size() && aligned->placements[k].has_value();
    // A layer without a placement keeps its pixels and is listed under "failed". It does not stop
    // the others from moving.
    if (!placed) {
      failed.push_back(json::Value(static_cast<unsigned long long>(layers[k].value)));
      continue;
    }
    if (k == aligned->reference && keep_reference) continue;
    to_move.push_back(k);
  }
  // Reached when at most the reference found a place: the command fails instead of recording a
  // step that changes nothing.
  if (to_move.empty()) return std::unexpected(EngineError::failed(std::string(photo_cmds::kNoDetail)));
  // 12. The warps, all before the document changes.
  std::vector<Moved> moved;
  for (std::size_t k : to_move) {
    // Safe to dereference, since to_move holds only indices whose placement has a value.
    const panorama::Placement& place = *aligned->placements[k];
    const Layer* l = doc.layer(layers[k]);
    const Surface* px = l != nullptr ? l->surface() : nullptr;
    if (px == nullptr) return std::unexpected(EngineError::no_such_layer(layers[k]));
    // Begins as a copy of the current pixels, so a layer with no content passes through unwarped
    // while its mask is still moved.
    Moved m{layers[k], *px, std::nullopt};
    if (const Rect bounds = px->content_bounds(); !bounds.is_empty()) {
      auto warped = photo_cmds::warp_placed(*px, bounds, place, interp, 0.0, 0.0);
      if (!warped) return std::unexpected(std::move(warped.error()));
      m.pixels = std::move(*warped);
    }
    if (l->mask) m.mask = warp_mask(l->mask->surface, place);
    moved.push_back(std::move(m));
  }
  // 13. One step.
  auto done = s.edit(kAlignLabel, [&](Document& d, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    // The buffers are moved out of the list, so this body is good for one run. It looks each layer
    // up again in the document being edited and returns an error if one is gone or is no longer a
    // raster layer.
    for (Moved& m : moved) {
      Layer* l = d.layer_mut(m.id);
      if (l == nullptr || l->content.kind() != LayerContent::Kind::Raster) return std::unexpected(EngineError::no_such_layer(m.id));
      l->content.get<Surface>() = std::move(m.pixels);
      if (m.mask && l->mask) l->mask->surface = std::move(*m.mask);
    }
    return true;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // 14. The report.
  const std::string_view mode = used == panorama::Layout::Auto ? "perspective" : panorama::layout_name(used);
  json::Array report;
  for (std::size_t k : to_move) {
    const panorama::Placement& place = *aligned->placements[k];
    json::Value matrix;
    // A single 3x3 matrix can describe only a flat mapping without distortion; for any other
    // placement "matrix" stays null.
    if (place.projection == panorama::Projection::Plane && place.distortion == 0.0) {
      // The placement's matrix works on coordinates measured from its centre, so the shift is
      // folded in to give one matrix for plain layer coordinates. With a centre of (100, 50), the
      // shift takes the point (100, 50) to (0, 0) before the placement's matrix applies.
      const Homography shift{{1.0, 0.0, -place.centre[0], 0.0, 1.0, -place.centre[1], 0.0, 0.0, 1.0}};
      const Homography h = Homography::mul(place.matrix, shift);
      json::Array nine;
      for (double e : h.m) nine.push_back(number_or_null(e));
      matrix = json::Value(std::move(nine));
    }
    report.push_back(json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(layers[k].value))},
                                              {"mode", json::Value(std::string(mode))},
                                              {"matches", json::Value(static_cast<unsigned long long>(matches[k]))},
                                              {"matrix", std::move(matrix)}}));
  }
  // "reference" names the layer the alignment settled on, falling back to the requested one if
  // that index lies outside the list.
  return json::Value(json::Object{
      {"reference", json::Value(static_cast<unsigned long long>(layers[aligned->reference < layers.size() ? aligned->reference : ref].value))},
      {"layout", json::Value(std::string(panorama::layout_name(used)))},
      {"registration", json::Value(method)},
      {"focal", number_or_null(aligned->focal)},
      {"rms", number_or_null(aligned->rms)},
      {"aligned", json::Value(std::move(report))},
      {"failed", json::Value(std::move(failed))}});
}

std::vector<CommandSpec> specs() {
  CommandSpec align{.id = kAlignId,
                    .label = "Auto-Align Layers…",
                    .menu = kEditMenu,
                    .params = kAlignSummary,
                    .enabled = two_layers,
                    .run = auto_align,
                    .shortcut = std::nullopt,
                    .recordable = true,
                    .schema = nullptr,
                    .traits = 0};
  // The schema comes from AutoAlignParams, and the hand-written summary is applied after it.
  // blend_row builds the second row in the same way.
  return {commands::with_summary(commands::with_schema<AutoAlignParams>(align), kAlignSummary), blend_row()};
}

}  // namespace brevanto::align_cmds
