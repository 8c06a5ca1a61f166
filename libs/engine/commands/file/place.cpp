// Place Embedded and Place Linked: another file's picture as a new layer of the active
// document, scaled to fit or by a percentage, centred on the canvas or a given point, as an
// embedded or linked smart object or as a pixel layer, in one undo step.
//
// The picture is composited once in the destination's layer format and resampled (bicubic)
// only when the scale differs from 1; the embedded file's bytes live in one shared buffer,
// so copies of the layer and the undo states never copy them. Before any pixel work the
// scaled size is held to the resampling budget of Image Size and the placement's bounds to
// the 32-bit coordinate plane: a huge "scale" or "center" is refused, not attempted.
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "algo/resample/resample.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "io/import.hpp"

namespace brevanto::file_cmds {

namespace {

constexpr std::string_view kEmbeddedId = "file.placeEmbedded";
constexpr std::string_view kLinkedId = "file.placeLinked";

// A coordinate rounded half away from zero, when it lies inside the signed 32-bit range.
std::optional<std::int32_t> coordinate(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r) || r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(r);
}

bool inside_i32(double v) {
  return std::isfinite(v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

Result place_shared(Session& s, std::string_view name, SharedBytes bytes, std::optional<std::string_view> link_path,
                    const std::optional<link_watch::Stamp>& read_stamp, const PlaceEmbeddedParams& p) {
  const std::string_view id = link_path ? kLinkedId : kEmbeddedId;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& target = *st->doc;
  const DocId doc = target.id;
  const double W = target.width, H = target.height;
  const bool svg = io::svg::is_svg(*bytes);
  const bool smart = link_path.has_value() ||
                     p.smart_object.value_or(s.prefs->general.always_create_smart_objects_when_placing);
  const auto refresh = commands::family_services().refresh_smart;
  if (smart && svg && refresh == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoSmartRender)));

  auto imported = io::import(name, *bytes, io::ImportOptions{s.pref_svg_group_depth(), Interrupt{}});
  if (!imported) return std::unexpected(EngineError::failed(std::string(name) + ": " + imported.error().message()));
  if (imported->preview_only)
    return std::unexpected(EngineError::failed(std::string(name) + ": " + std::string(kPreviewOnly)));
  auto picture = std::make_shared<const Document>(std::move(imported->document));
  const double w = picture->width, h = picture->height;

  // Scale: an explicit percentage wins; else fitting shrinks a picture larger than the canvas.
  double scale = 1.0;
  if (p.scale && std::isfinite(*p.scale)) {
    scale = std::max(*p.scale / 100.0, 0.0001);
  } else if (p.fit.value_or(s.prefs->general.resize_image_during_place) && (w > W || h > H)) {
    // Never 0, as an explicit scale (a canvas without pixels would give it).
    scale = std::max(std::min(W / w, H / h), 0.0001);
  }
  // Centre: each element of a two-element array that is a number; else the canvas centre.
  double cx = W / 2, cy = H / 2;
  if (p.center) {
    if (const json::Array* a = p.center->if_array(); a != nullptr && a->size() == 2) {
      if (const json::Number* n = (*a)[0].if_number()) cx = n->as_f64();
      if (const json::Number* n = (*a)[1].if_number()) cy = n->as_f64();
    }
  }
  const bool resampling = std::fabs(scale - 1.0) > 1e-9;
  const double sw = scale * w, sh = scale * h;
  if (resampling) {
    const double out_w = std::ceil(sw), out_h = std::ceil(sh);
    const auto side = [](double v) { return v > 1e18 ? std::uint64_t{1} << 60 : static_cast<std::uint64_t>(v); };
    if (auto ok = image_cmds::check_resample_budget(id, target.depth, target.mode, side(out_w), side(out_h),
                                                    "");
        !ok)
      return std::unexpected(std::move(ok.error()));
  }
  const auto x0 = coordinate(cx - sw / 2), y0 = coordinate(cy - sh / 2);
  if (!x0 || !y0 || !inside_i32(*x0 + sw) || !inside_i32(*y0 + sh))
    return std::unexpected(EngineError::invalid_params(
        id, "the placed picture would lie outside the 32-bit coordinate range; choose a smaller \"scale\" or a "
            "\"center\" nearer the canvas"));

  // Pixels: the composite in the destination's layer format, resampled, moved into place.
  auto flat = flatten_to_surface(picture, layer_pixel_format(target), std::nullopt);
  if (!flat) return std::unexpected(EngineError::failed(std::string(name) + ": " + flat.error().message()));
  Surface pixels = std::move(*flat);
  if (resampling) {
    const Rect edge{0, 0, static_cast<std::int32_t>(picture->width), static_cast<std::int32_t>(picture->height)};
    pixels = resample::resize(pixels, resample::ResampleMethod::Bicubic, edge, scale, scale);
  }
  pixels = resample::translate_surface(pixels, *x0, *y0);

  const std::string layer_name(stem(name));
  Layer layer = Layer::create(layer_name, LayerContent(Surface(pixels.format)));
  if (smart) {
    SmartObject so;
    so.contents_id = SmartContentsId{take_next_id()};
    if (link_path)
      so.source = SmartSource(SmartLinked{std::string(*link_path)});
    else
      so.source = SmartSource(SmartEmbedded{std::string(last_component(name)), bytes});
    so.transform = Affine{{scale, 0, 0, scale, static_cast<double>(*x0), static_cast<double>(*y0)}};
    so.cache = std::move(pixels);
    layer = Layer::create(layer_name, LayerContent(std::move(so)));
  } else {
    layer = Layer::create(layer_name, LayerContent(std::move(pixels)));
  }
  const LayerId placed = layer.id;

  auto r = s.edit(link_path ? "Place Linked" : "Place Embedded",
                  [&](Document& d, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
                    d.insert_above(active, std::move(layer));
                    // A placed smart object draws what the smart-object renderer makes of its
                    // contents (without the renderer only an SVG needs it; others keep the
                    // composite placed above).
                    if (smart && (svg || refresh != nullptr))
                      if (auto ok = refresh(d, placed); !ok) return std::unexpected(std::move(ok.error()));
                    active = placed;
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The linked-file watch compares the file with the stamp it had when it was read here.
  if (link_path) link_watch::remember_read(s, doc, std::string(*link_path), read_stamp);
  return json::Value(json::Object{
      {"layer", json::Value(placed.value)},
      {"scale", json::Value(scale * 100.0)},
      {"bounds", json::Value(json::Array{json::Value(double(*x0)), json::Value(double(*y0)),
                                         json::Value(*x0 + sw), json::Value(*y0 + sh)})},
      {"smartObject", json::Value(smart)}});
}

Result place_file(Session& s, const std::optional<std::string>& path, bool linked, const PlaceEmbeddedParams& p) {
  if (!path || path->empty())
    return std::unexpected(EngineError::invalid_params(linked ? kLinkedId : kEmbeddedId, "missing \"path\""));
  // Stamped before the read, so that a change during the read counts as one.
  const std::optional<link_watch::Stamp> read_stamp = linked ? link_watch::stamp(*path) : std::nullopt;
  auto bytes = read_file(*path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return place_shared(s, *path, make_shared_bytes(std::move(*bytes)),
                      linked ? std::optional<std::string_view>(*path) : std::nullopt, read_stamp, p);
}

}  // namespace

Result place_bytes(Session& s, std::string_view name, std::span<const std::uint8_t> bytes,
                   std::optional<std::string_view> link_path, const json::Value& params,
                   const std::optional<link_watch::Stamp>& read_stamp) {
  auto p = commands::read_params<PlaceEmbeddedParams>(params, link_path ? kLinkedId : kEmbeddedId);
  if (!p) return std::unexpected(std::move(p.error()));
  if (link_path) p->smart_object.reset();
  return place_shared(s, name, make_shared_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), link_path,
                      read_stamp, *p);
}

Result place_embedded(Session& s, const PlaceEmbeddedParams& p) { return place_file(s, p.path, false, p); }

Result place_linked(Session& s, const PlaceLinkedParams& p) {
  return place_file(s, p.path, true, PlaceEmbeddedParams{p.path, p.scale, p.fit, std::nullopt, p.center});
}

}  // namespace brevanto::file_cmds
