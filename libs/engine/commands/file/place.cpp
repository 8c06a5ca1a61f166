// Place Embedded and Place Linked: another file's picture as a new layer of the active
// document, scaled to fit or by a percentage, centred on the canvas or a given point, as an
// embedded or linked smart object or as a pixel layer, in one undo step.
//
// The file is read, decoded and composited as an edit job (the window goes on drawing, and
// a cancel before the step leaves the document and its history as they were); what needs
// no file (no document, a job already working on it) is refused before the job starts.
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
#include "engine/commands/file/place.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/jobs/edit_job.hpp"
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

// What the place's job hands back to the session thread.
struct Placed {
  LayerId layer;
  double scale = 1.0;
  std::int32_t x0 = 0, y0 = 0;
  double sw = 0.0, sh = 0.0;
  bool smart = false;
};

// The bytes to place: given, or read from a path on the job.
struct PlaceSource {
  std::string name;
  std::optional<SharedBytes> bytes;  // none: read `name` as a path
  std::optional<std::string> link_path;
};

// The job's work: the file read (when given as a path), decoded, composited, resampled and
// moved into place, then inserted above the active layer of the job's copy, which it makes
// active. The cancel is read after each stage and handed to the decoder and the
// compositing, whose progress fills the job's: read 0-0.1, decode 0.1-0.6, composite
// 0.6-0.8, resample 0.8-0.9, the smart object's first render 0.9-1.
std::expected<Placed, EngineError> place_work(Document& d, std::optional<LayerId>& active, const JobCtx& ctx,
                                              const PlaceSource& src, const PlaceEmbeddedParams& p, bool smart_default,
                                              bool fit_default, std::size_t svg_depth, const place::Decoder& decode) {
  static constexpr std::string_view kLabel = "Place";
  const std::string_view id = src.link_path ? kLinkedId : kEmbeddedId;
  const std::string_view name = src.name;
  const auto cancelled = [&ctx]() -> std::optional<EngineError> {
    if (ctx.is_cancelled()) return EngineError::cancelled();
    return std::nullopt;
  };
  const auto share = [ctx](float from, float to) { return ctx.interrupt(kLabel, from, to); };
  ctx.progress(kLabel, 0.0f);
  if (auto c = cancelled()) return std::unexpected(std::move(*c));
  SharedBytes bytes;
  if (src.bytes) {
    bytes = *src.bytes;
  } else {
    auto read = read_file(name);
    if (!read) return std::unexpected(std::move(read.error()));
    bytes = make_shared_bytes(std::move(*read));
  }
  ctx.progress(kLabel, 0.1f);
  if (auto c = cancelled()) return std::unexpected(std::move(*c));

  const double W = d.width, H = d.height;
  const bool svg = io::svg::is_svg(*bytes);
  const bool smart = src.link_path.has_value() || p.smart_object.value_or(smart_default);
  const auto refresh = commands::family_services().refresh_smart;
  if (smart && svg && refresh == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoSmartRender)));

  auto imported = decode(name, *bytes, io::ImportOptions{svg_depth, share(0.1f, 0.6f)});
  if (auto c = cancelled()) return std::unexpected(std::move(*c));
  if (!imported) {
    if (imported.error().kind == io::IoError::Kind::Cancelled) return std::unexpected(EngineError::cancelled());
    return std::unexpected(EngineError::failed(std::string(name) + ": " + imported.error().message()));
  }
  if (imported->preview_only)
    return std::unexpected(EngineError::failed(std::string(name) + ": " + std::string(kPreviewOnly)));
  auto picture = std::make_shared<const Document>(std::move(imported->document));
  const double w = picture->width, h = picture->height;

  // Scale: an explicit percentage wins; else fitting shrinks a picture larger than the canvas.
  double scale = 1.0;
  if (p.scale && std::isfinite(*p.scale)) {
    scale = std::max(*p.scale / 100.0, 0.0001);
  } else if (p.fit.value_or(fit_default) && (w > W || h > H)) {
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
    if (auto ok = image_cmds::check_resample_budget(id, d.depth, d.mode, side(out_w), side(out_h), ""); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  const auto x0 = coordinate(cx - sw / 2), y0 = coordinate(cy - sh / 2);
  if (!x0 || !y0 || !inside_i32(*x0 + sw) || !inside_i32(*y0 + sh))
    return std::unexpected(EngineError::invalid_params(
        id, "the placed picture would lie outside the 32-bit coordinate range; choose a smaller \"scale\" or a "
            "\"center\" nearer the canvas"));

  // Pixels: the composite in the destination's layer format, resampled, moved into place.
  auto flat = flatten_to_surface(picture, layer_pixel_format(d), std::nullopt, share(0.6f, 0.8f));
  if (auto c = cancelled()) return std::unexpected(std::move(*c));
  if (!flat) return std::unexpected(EngineError::failed(std::string(name) + ": " + flat.error().message()));
  Surface pixels = std::move(*flat);
  if (resampling) {
    const Rect edge{0, 0, static_cast<std::int32_t>(picture->width), static_cast<std::int32_t>(picture->height)};
    pixels = resample::resize(pixels, resample::ResampleMethod::Bicubic, edge, scale, scale);
  }
  pixels = resample::translate_surface(pixels, *x0, *y0);
  ctx.progress(kLabel, 0.9f);
  if (auto c = cancelled()) return std::unexpected(std::move(*c));

  const std::string layer_name(stem(name));
  Layer layer = Layer::create(layer_name, LayerContent(Surface(pixels.format)));
  if (smart) {
    SmartObject so;
    so.contents_id = SmartContentsId{take_next_id()};
    if (src.link_path)
      so.source = SmartSource(SmartLinked{*src.link_path});
    else
      so.source = SmartSource(SmartEmbedded{std::string(last_component(name)), bytes});
    so.transform = Affine{{scale, 0, 0, scale, static_cast<double>(*x0), static_cast<double>(*y0)}};
    so.cache = std::move(pixels);
    layer = Layer::create(layer_name, LayerContent(std::move(so)));
  } else {
    layer = Layer::create(layer_name, LayerContent(std::move(pixels)));
  }
  const LayerId placed = layer.id;
  d.insert_above(active, std::move(layer));
  // A placed smart object draws what the smart-object renderer makes of its contents
  // (without the renderer only an SVG needs it; others keep the composite placed above).
  if (smart && (svg || refresh != nullptr))
    if (auto ok = refresh(d, placed); !ok) return std::unexpected(std::move(ok.error()));
  if (auto c = cancelled()) return std::unexpected(std::move(*c));
  active = placed;
  ctx.progress(kLabel, 1.0f);
  return Placed{placed, scale, *x0, *y0, sw, sh, smart};
}

// Refusals that need no file answer now, before a job starts; the rest is one edit job whose
// step is "Place Linked" with a link path, else "Place Embedded".
Result place_shared(Session& s, PlaceSource src, const std::optional<link_watch::Stamp>& read_stamp,
                    const PlaceEmbeddedParams& p, place::Decoder decode) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const DocId doc = st->doc->id;
  const bool smart_default = s.prefs->general.always_create_smart_objects_when_placing;
  const bool fit_default = s.prefs->general.resize_image_during_place;
  const std::size_t svg_depth = s.pref_svg_group_depth();
  const std::optional<std::string> link_path = src.link_path;
  const std::string_view label = link_path ? "Place Linked" : "Place Embedded";
  return jobs::edit_job(
      s, label,
      [src = std::move(src), p, smart_default, fit_default, svg_depth, decode = std::move(decode)](
          Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<Placed, EngineError> {
        return place_work(d, active, ctx, src, p, smart_default, fit_default, svg_depth, decode);
      },
      // The linked-file watch compares the file with the stamp it had when it was read.
      [doc, link_path, read_stamp](Session& s2, const Placed&) {
        if (link_path) link_watch::remember_read(s2, doc, *link_path, read_stamp);
      },
      [](Placed r) -> CommandResult {
        return json::Value(json::Object{
            {"layer", json::Value(r.layer.value)},
            {"scale", json::Value(r.scale * 100.0)},
            {"bounds", json::Value(json::Array{json::Value(double(r.x0)), json::Value(double(r.y0)),
                                               json::Value(r.x0 + r.sw), json::Value(r.y0 + r.sh)})},
            {"smartObject", json::Value(r.smart)}});
      });
}

place::Decoder plain_decoder() {
  return [](std::string_view name, std::span<const std::uint8_t> bytes, const io::ImportOptions& options) {
    return io::import(name, bytes, options);
  };
}

Result place_file(Session& s, const std::optional<std::string>& path, bool linked, const PlaceEmbeddedParams& p,
                  place::Decoder decode) {
  if (!path || path->empty())
    return std::unexpected(EngineError::invalid_params(linked ? kLinkedId : kEmbeddedId, "missing \"path\""));
  // Stamped before the read, so that a change during the read counts as one.
  const std::optional<link_watch::Stamp> read_stamp = linked ? link_watch::stamp(*path) : std::nullopt;
  return place_shared(s, PlaceSource{*path, std::nullopt, linked ? std::optional<std::string>(*path) : std::nullopt},
                      read_stamp, p, std::move(decode));
}

}  // namespace

Result place_bytes(Session& s, std::string_view name, std::span<const std::uint8_t> bytes,
                   std::optional<std::string_view> link_path, const json::Value& params,
                   const std::optional<link_watch::Stamp>& read_stamp) {
  auto p = commands::read_params<PlaceEmbeddedParams>(params, link_path ? kLinkedId : kEmbeddedId);
  if (!p) return std::unexpected(std::move(p.error()));
  if (link_path) p->smart_object.reset();
  return place_shared(s,
                      PlaceSource{std::string(name), make_shared_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
                                  link_path ? std::optional<std::string>(*link_path) : std::nullopt},
                      read_stamp, *p, plain_decoder());
}

Result place_embedded(Session& s, const PlaceEmbeddedParams& p) {
  return place_file(s, p.path, false, p, plain_decoder());
}

namespace place {

Result place_embedded_with(Session& s, const PlaceEmbeddedParams& p, Decoder decode) {
  return place_file(s, p.path, false, p, std::move(decode));
}

}  // namespace place

Result place_linked(Session& s, const PlaceLinkedParams& p) {
  return place_file(s, p.path, true, PlaceEmbeddedParams{p.path, p.scale, p.fit, std::nullopt, p.center},
                    plain_decoder());
}

}  // namespace brevanto::file_cmds
