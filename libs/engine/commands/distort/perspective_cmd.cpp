// Perspective Warp ("edit.perspectiveWarp", "layer.smartObjects.perspectiveWarp"): each
// plane's content follows the homography from its source quad to its destination quad,
// through one seamless point mapping; a linked mask follows bilinearly.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/perspective/perspective.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::distort_cmds {

// Named, so that the family's other files in a unity build keep their own names.
namespace perspective_detail {

constexpr std::string_view kPerspLabel = "Perspective Warp";
constexpr std::string_view kEditId = "edit.perspectiveWarp";
constexpr std::string_view kSmartId = "layer.smartObjects.perspectiveWarp";
constexpr std::string_view kEditMenu[] = {"Edit"};
constexpr std::string_view kSmartMenu[] = {"Layer", "Smart Objects"};

// The members as given, for the schema the registry lists and the fuzz test draws from;
// perspective_params checks them by its own rules and texts.
struct PerspectiveRecord {
  std::optional<json::Value> planes, straighten, interpolation;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "planes", .shown = "[{…}…]", .takes = record::json_type::sequence},
          self.planes);
    v.opt(Param{.key = "straighten",
                .words = "horizontal|vertical|auto",
                .takes = record::json_type::string},
          self.straighten);
    v.opt(Param{.key = "interpolation",
                .words = "bicubic|bilinear|nearest",
                .takes = record::json_type::string},
          self.interpolation);
    v.opt("layer", self.layer);
  }
};

// The members as the handler reads them, by its own rules.
struct PerspectiveForm {
  // Null stands for a member with nothing to read, and the readers test for it first: missing
  // planes are refused, a missing straighten leaves the planes as read, and a missing
  // interpolation means bicubic.
  commands::forms::Member planes = nullptr, straighten = nullptr, interpolation = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("planes", self.planes, commands::forms::member);
    v.opt_with("straighten", self.straighten, commands::forms::member);
    v.opt_with("interpolation", self.interpolation, commands::forms::member);
  }
};

constexpr std::string_view kPerspSummary =
    R"({"planes":[{"src":[[x,y]×4],"dst":[[x,y]×4]}…] (corners clockwise from top-left; corners that coincide in src are linked),"straighten":"horizontal|vertical|auto"?,"interpolation":"bicubic|bilinear|nearest","layer":id?})";

// One plane that moves is enough to make the whole list a real warp. An empty list would count as
// identity, but perspective_params refuses one before the command gets here.
bool all_identity(const std::vector<perspective::Plane>& planes) {
  for (const perspective::Plane& p : planes)
    if (!perspective::is_identity(p)) return false;
  return true;
}

// Turns an allocation failure into the command's error. The promise that the document was not
// changed holds because the warps build a new Surface from a const input and hand nothing back
// when they fail.
EngineError out_of_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() +
                             "); the document was not changed");
}

json::Value planes_json(const std::vector<perspective::Plane>& planes) { return record::to_value(planes); }

// A run function receives only the session and the parameters, so each command id gets its own
// wrapper. The id names the command in parameter errors and is passed on to the runner.
std::expected<json::Value, EngineError> run_edit(Session& s, const json::Value& params) {
  return perspective(s, params, kEditId);
}
std::expected<json::Value, EngineError> run_smart(Session& s, const json::Value& params) {
  return perspective(s, params, kSmartId);
}

}  // namespace perspective_detail

using namespace perspective_detail;

// The first failing check decides the error: `planes` present, readable, not empty, corners
// finite, straighten mode known, mapping buildable. The interpolation and the layer are read
// elsewhere. What comes back is the list after straightening, which may differ from the one passed
// in.
std::expected<std::vector<perspective::Plane>, EngineError> perspective_params(std::string_view id,
                                                                               const json::Value& params) {
  // 1. and 2.
  const PerspectiveForm form = commands::forms::read<PerspectiveForm>(params, "PerspectiveWarp");
  const json::Value* given = form.planes;
  if (given == nullptr)
    return std::unexpected(EngineError::invalid_params(id, R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])"));
  auto read = record::read_value<std::vector<perspective::Plane>>(*given);
  if (!read)
    return std::unexpected(EngineError::invalid_params(
        id, R"(bad `planes` (each {"src":[4×[x,y]],"dst":[4×[x,y]]}): )" + read.error().message()));
  std::vector<perspective::Plane> planes = std::move(*read);
  // 3. and 4.
  if (planes.empty()) return std::unexpected(EngineError::invalid_params(id, "`planes` is empty"));
  // Both quads of a plane are checked, since a NaN or infinite corner in either would spread
  // through the straightening and the homography. The check therefore has to stand before both of
  // those steps.
  for (const perspective::Plane& p : planes)
    for (const Quad* q : {&p.src, &p.dst})
      for (const auto& c : *q)
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]))
          return std::unexpected(EngineError::invalid_params(id, "plane corners must be finite"));
  // 5.
  if (const json::Value* st = form.straighten; st != nullptr) {
    // A straighten value that is not a string is passed over and the planes stay as read; a string
    // that names no mode is an error.
    if (const std::string* text = st->if_string()) {
      const auto mode = perspective::Straighten::parse(*text);
      if (!mode)
        return std::unexpected(EngineError::invalid_params(
            id, "unknown straighten " + json::write_compact(json::Value(*text)) + " (horizontal|vertical|auto)"));
      // Straightening edits the planes in place, so it must come before the degenerate check: the
      // quads tested there are then the ones that will be warped.
      perspective::straighten(planes, *mode);
    }
  }
  // 6.
  if (!perspective::PerspectiveMap::create(planes))
    return std::unexpected(EngineError::invalid_params(id, "a plane is degenerate (its corners must form a quad)"));
  // The map built for the check is thrown away; perspective_grid and perspective() build their own
  // from these planes. Both still handle a failed build, by leaving the pixels or the mask as they
  // are.
  return planes;
}

// Reports no error of its own. A missing or non-string value becomes bicubic, and any other string
// goes to parse_interp as it stands.
transform::Interp perspective_interpolation(const json::Value& params) {
  const PerspectiveForm form = commands::forms::read<PerspectiveForm>(params, "PerspectiveWarp");
  const std::string* text = form.interpolation != nullptr ? form.interpolation->if_string() : nullptr;
  return transform::parse_interp(text != nullptr ? std::string_view(*text) : std::string_view("bicubic"));
}

namespace {

// The largest box a warp may fill: 2^30 pixels, as for Puppet Warp. A corner dragged far
// out stretches the content over a box whose tiles would exhaust memory long before the
// warp's own tile ceilings.
constexpr double kMaxWarpedPixels = 1073741824.0;

// The pixels of the box the warp's grid reaches, held to the renderer's reach of 2^20
// pixels; non-finite points are left out, as the renderer draws nothing for them.
double warped_area(std::span<const warp::Vertex> grid) {
  // A vertex further out counts as lying on the edge of the reach: x = 3000000 is measured as
  // 1048576. One far corner therefore cannot make the area infinite.
  constexpr double kReach = 1048576.0;
  // The box starts inverted, so the first finite vertex sets all four sides. If there is none it
  // stays inverted, which the test after the loop catches.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const warp::Vertex& v : grid) {
    if (!std::isfinite(v.dx) || !std::isfinite(v.dy)) continue;
    const double cx = std::clamp(v.dx, -kReach, kReach), cy = std::clamp(v.dy, -kReach, kReach);
    x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
  }
  // With no finite vertex the area is 0, so the size limit in perspective_grid lets the warp go
  // on.
  if (!(x1 >= x0) || !(y1 >= y0)) return 0.0;
  // The box is widened to whole pixels and both edge pixels count. A grid spanning x 0.5 to 99.2
  // and y 0 to 49 gives (100 - 0 + 1) * (49 - 0 + 1) = 5050.
  return (std::ceil(x1) - std::floor(x0) + 1.0) * (std::ceil(y1) - std::floor(y0) + 1.0);
}

// What the warp needs before it renders: nothing to do (the surface is its own result), the
// grid of the content bounds mapped once (bounded before anything larger is allocated), or
// the refusal.
struct PerspectiveGrid {
  // These bounds and the grid belong together: the grid was made over exactly this rectangle, and
  // warp_mesh_grid is given both.
  Rect bounds;
  std::vector<warp::Vertex> grid;
};
// Both perspective_surface overloads go through here, so they agree on when there is nothing to
// do: identity planes, a surface without content, or planes that give no map. Those cases return
// nullopt; an error means the grid could not be allocated or the result would be too large.
std::expected<std::optional<PerspectiveGrid>, AllocationError> perspective_grid(
    const Surface& surface, const std::vector<perspective::Plane>& planes) {
  if (all_identity(planes)) return std::nullopt;
  const Rect b = surface.content_bounds();
  if (b.is_empty()) return std::nullopt;
  const auto map = perspective::PerspectiveMap::create(planes);
  if (!map) return std::nullopt;
  auto grid = warp::mesh_grid(b, [&](double x, double y) { return map->map(x, y); });
  if (!grid) return std::unexpected(grid.error());
  // The limit is on the result, not the source: a small layer stretched to span 0 to 39999 both
  // ways covers 40000 * 40000 = 1.6e9 pixels and is refused. A box of exactly 2^30 pixels passes.
  if (warped_area(*grid) > kMaxWarpedPixels) return std::unexpected(AllocationError::too_large());
  return PerspectiveGrid{b, std::move(*grid)};
}

}  // namespace

// For callers with no Interrupt to pass; the raw AllocationError is left for them to word. When
// there is nothing to do the result is a copy of the input.
std::expected<Surface, AllocationError> perspective_surface(const Surface& surface,
                                                            const std::vector<perspective::Plane>& planes,
                                                            transform::Interp interp) {
  auto grid = perspective_grid(surface, planes);
  if (!grid) return std::unexpected(grid.error());
  if (!*grid) return surface;
  return warp::warp_mesh_grid(surface, (*grid)->bounds, (*grid)->grid, interp);
}

// The cancellable form. A stop request is looked at before the grid is built, so even a warp with
// nothing to do can end as cancelled; after that the interrupt goes to warp_mesh_grid.
std::expected<Surface, EngineError> perspective_surface(const Surface& surface,
                                                        const std::vector<perspective::Plane>& planes,
                                                        transform::Interp interp, const Interrupt& interrupt) {
  if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
  auto grid = perspective_grid(surface, planes);
  if (!grid) return std::unexpected(out_of_memory(grid.error()));
  if (!*grid) return surface;
  auto out = warp::warp_mesh_grid(surface, (*grid)->bounds, (*grid)->grid, interp, interrupt);
  if (out) return std::move(*out);
  // The error is a variant, and a cancellation must not be reported as a memory failure. It is
  // tested first because the std::get below throws when the variant holds anything but an
  // AllocationError.
  if (std::holds_alternative<interrupt::Cancelled>(out.error())) return std::unexpected(EngineError::cancelled());
  return std::unexpected(out_of_memory(std::get<AllocationError>(out.error())));
}

// Parameters are checked before the layer is looked up, so a bad plane is reported even when the
// layer does not exist. What remains is packed into closures and handed to run_on_layer.
std::expected<json::Value, EngineError> perspective(Session& s, const json::Value& params, std::string_view id) {
  // 1. to 3.
  auto planes = perspective_params(id, params);
  if (!planes) return std::unexpected(std::move(planes.error()));
  const auto target = brush_cmds::layer_id(s, params);
  if (!target) return std::unexpected(target.error());
  const DocState* st = s.active_state();
  const Layer* layer = st != nullptr ? st->doc->layer(*target) : nullptr;
  // Even a warp that moves nothing answers only for a layer the document has.
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  // An identity warp is answered early only for other kinds of layer; on a smart object it still
  // goes to the runner.
  const bool smart = layer != nullptr && layer->content.kind() == LayerContent::Kind::Smart;
  // The reply for a warp that moves nothing. It reads *planes, which is moved from further down,
  // so it may be called only before shared_planes is made.
  const auto result = [&](bool changed) {
    return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(target->value))},
                                    {"changed", json::Value(changed)},
                                    {"planes", planes_json(*planes)}});
  };
  // 4.
  if (all_identity(*planes) && !smart) return result(false);
  // 5. and 6. The warps own the planes and the mapping: they run on the job's thread.
  const transform::Interp interp = perspective_interpolation(params);
  // The closures can run after this function's locals are gone, so they share ownership of the
  // planes and the map instead of holding references. Both are const, so no closure can change
  // what another one reads.
  auto shared_planes = std::make_shared<const std::vector<perspective::Plane>>(std::move(*planes));
  auto map = std::make_shared<const std::optional<perspective::PerspectiveMap>>(
      perspective::PerspectiveMap::create(*shared_planes));
  // With a selection only the selected pixels are bent: they are split off, warped and laid over
  // the pixels that stayed behind, so the warped piece wins where the two meet.
  SurfaceWarp surface_warp = [shared_planes, interp](const Surface& pixels, const Surface* selection,
                                                     const Interrupt& interrupt) -> std::expected<Surface, EngineError> {
    const std::vector<perspective::Plane>& planes = *shared_planes;
    if (selection != nullptr) {
      auto parts = transform_cmds::split_selected(pixels, *selection);
      if (!parts) return std::unexpected(std::move(parts.error()));
      auto warped = perspective_surface(parts->first, planes, interp, interrupt);
      if (!warped) return std::unexpected(std::move(warped.error()));
      Surface rest = std::move(parts->second);
      transform_cmds::composite_over(rest, *warped);
      rest.prune();
      return rest;
    }
    // A warp can leave part of the old area bare, and that needs transparency, so a surface
    // without an alpha channel is converted first. One that has it skips the extra copy.
    if (pixels.format.alpha) return perspective_surface(pixels, planes, interp, interrupt);
    PixelFormat f = pixels.format;
    f.alpha = true;
    auto converted = pixels.try_convert(f);
    if (!converted) return std::unexpected(out_of_memory(converted.error()));
    return perspective_surface(*converted, planes, interp, interrupt);
  };
  // The mask goes through a map built from the same planes as the pixels, which keeps the two
  // aligned. It ignores the chosen interpolation and is always sampled bilinearly.
  MaskWarp mask_warp = [map](const Surface& mask, const Interrupt& interrupt) -> std::expected<Surface, EngineError> {
    if (!*map) return mask;
    auto warped = warp::warp_mesh_gray(mask, [&](double x, double y) { return (*map)->map(x, y); },
                                       transform::Interp::Bilinear, interrupt);
    if (warped) return std::move(*warped);
    if (std::holds_alternative<interrupt::Cancelled>(warped.error())) return std::unexpected(EngineError::cancelled());
    return std::unexpected(out_of_memory(std::get<AllocationError>(warped.error())));
  };
  // 7.
  Finish finish = [shared_planes](json::Object& out) { out["planes"] = planes_json(*shared_planes); };
  // The finish step puts the planes into the reply as they were used, after straightening, so the
  // caller sees the corners that were really applied.
  return run_on_layer(s, id, kPerspLabel, params, true, std::move(surface_warp), std::move(mask_warp),
                      std::move(finish));
}

std::vector<CommandSpec> perspective_specs() {
  CommandSpec edit{.id = kEditId,
                   .label = kPerspLabel,
                   .menu = kEditMenu,
                   .params = kPerspSummary,
                   .enabled = pixel_layer,
                   .run = run_edit,
                   .shortcut = std::nullopt,
                   .recordable = true,
                   .schema = nullptr,
                   .traits = 0};
  // The smart-object command starts as a copy and changes only its id, menu, enable test and run
  // function. A setting meant for both commands must be made in `edit` before this copy.
  CommandSpec smart = edit;
  smart.id = kSmartId;
  smart.menu = kSmartMenu;
  smart.enabled = smart_layer;
  smart.run = run_smart;
  return {commands::with_summary(commands::with_schema<PerspectiveRecord>(edit), kPerspSummary),
          commands::with_summary(commands::with_schema<PerspectiveRecord>(smart), kPerspSummary)};
}

}  // namespace brevanto::distort_cmds
