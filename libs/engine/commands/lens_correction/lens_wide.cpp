// Adaptive Wide Angle ("filter.adaptiveWideAngle"): the target re-rendered through a mesh
// solved from the camera model, the focal length and the constraint lines, one step through
// the lens runner (a locked "Background" first becomes "Layer 0"), or a smart filter that
// stores the settings it used.
#include <chrono>
#include <cmath>
#include <string>

#include "algo/wideangle/wideangle.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::lens_cmds {

namespace {

// Warps a layer through a mesh solved from camera settings and answers with what was used.
// wide_params reads and bounds the JSON and fills a missing focal length from the camera data.
// adaptive_wide_angle solves one mesh for the canvas, passes the settled values to run_filter as
// the parameters to store, and draws on the mesh again for the reported curves. wide_step later
// reads stored values without camera data, so whatever the camera supplied has to be in them by
// then. The handler takes the target layer and the interpolation from WideRecord instead.
constexpr std::string_view kWideId = "filter.adaptiveWideAngle";
constexpr std::string_view kWideLabel = "Adaptive Wide Angle";
constexpr std::string_view kWideMenu[] = {"Filter"};
constexpr std::string_view kWideSummary =
    R"({"model":"auto|fisheye|perspective|fullSpherical","focalLength":0..200=0,"cropFactor":0.1..10=1,"scale":50..150=100,"constraints":[{"a":[x,y],"b":[x,y],"orientation":"free|horizontal|vertical"}]})";

// The keys for the registry's schema and the fuzz test; wide_params reads them through the
// settings' own JSON form.
struct WideRecord {
  std::string model = "auto";
  double focal_length = 0, crop_factor = 1, scale = 100;
  std::optional<json::Value> constraints, interpolation;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "model", .words = "auto|fisheye|perspective|fullSpherical"}, self.model);
    v.opt(Param{.key = "focalLength", .min = 0, .max = 200}, self.focal_length);
    v.opt(Param{.key = "cropFactor", .min = 0.1, .max = 10}, self.crop_factor);
    v.opt(Param{.key = "scale", .min = 50, .max = 150}, self.scale);
    v.opt(Param{.key = "constraints", .shown = "[{…}]", .takes = record::json_type::sequence},
          self.constraints);
    v.hidden("interpolation", self.interpolation);
    v.opt("layer", self.layer);
  }
};

json::Value finite_or_null(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

std::optional<exif::Camera> camera_in(const Document& doc) {
  if (!doc.metadata.exif) return std::nullopt;
  return exif::read(*doc.metadata.exif);
}

}  // namespace

std::expected<wideangle::WideAngle, EngineError> wide_params(
    std::string_view id, const json::Value& params, const std::optional<exif::Camera>& camera) {
  auto read = wideangle::from_json(params);
  if (!read)
    return std::unexpected(EngineError::invalid_params(
        id,
        "bad params: " + read.error() +
            R"( (constraints: [{"a":[x,y],"b":[x,y],"orientation":"free|horizontal|vertical"}]))"));
  wideangle::WideAngle w = std::move(*read);
  // The solve runs on the caller's thread and its time grows with every constraint's rows:
  // a request listing thousands (a few hundred kilobytes of JSON) would hold the program for
  // minutes. Far more than anyone draws in the workspace.
  if (w.constraints.size() > kMaxWideConstraints)
    return std::unexpected(EngineError::invalid_params(
        id, "at most " + std::to_string(kMaxWideConstraints) + " constraints (got " +
                std::to_string(w.constraints.size()) + ")"));
  for (const wideangle::Constraint& c : w.constraints)
    if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) ||
        !std::isfinite(c.b.y))
      return std::unexpected(EngineError::invalid_params(id, "constraint points must be finite"));
  // std::clamp would pass a NaN on, so non-finite numbers go to the default first: a scale of 200
  // becomes 150, an infinite one 100.
  w.scale = std::isfinite(w.scale) ? std::clamp(w.scale, 50.0, 150.0) : 100.0;
  w.crop_factor = std::isfinite(w.crop_factor) ? std::clamp(w.crop_factor, 0.1, 10.0) : 1.0;
  // Written as a negation so that a NaN focal length counts as missing too. A positive one from
  // the caller wins over the camera data.
  if (camera && !(w.focal_length > 0)) {
    if (camera->focal_length) {
      w.focal_length = *camera->focal_length;
      // The crop factor follows from the two lengths: 18 mm with a 35 mm equivalent of 27 gives
      // 1.5, replacing the caller's value. Without the equivalent the caller's crop factor stays.
      if (camera->focal_length_35mm && *camera->focal_length > 0)
        w.crop_factor = std::clamp(*camera->focal_length_35mm / *camera->focal_length, 0.1, 10.0);
    } else if (camera->focal_length_35mm) {
      // This is already an equivalent length, so a crop factor of 1 keeps it from being scaled a
      // second time.
      w.focal_length = *camera->focal_length_35mm;
      w.crop_factor = 1;
    }
  }
  return w;
}

std::expected<json::Value, EngineError> adaptive_wide_angle(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  auto settings = wide_params(kWideId, params, camera_in(*st->doc));
  if (!settings) return std::unexpected(std::move(settings.error()));
  WideRecord keys;
  if (params.is_object())
    if (auto r = commands::read_params<WideRecord>(params, kWideId)) keys = std::move(*r);
  const auto started = std::chrono::steady_clock::now();
  // Solved once outside the callback, as the canvas warp, the curves and the residual all come
  // from it.
  const wideangle::WideMesh mesh = wideangle::solve(*settings, canvas);
  // The model and 35 mm focal length reported.
  const double W = std::max<double>(double(canvas.width()), 1.0),
               H = std::max<double>(double(canvas.height()), 1.0);
  double f35 = settings->focal_length * std::max(settings->crop_factor, 0.1);
  wideangle::WideModel model = settings->model;
  if (model == wideangle::WideModel::Auto) {
    // The ratio is tested before the length: 4000×2000 is full spherical at any focal length,
    // otherwise 16 mm gives fisheye and 17 mm perspective. An unset length also lands on
    // perspective and is then reported as 24. All this shapes only the answer; the mesh is already
    // solved.
    model = std::fabs(W / H - 2) < 0.01 ? wideangle::WideModel::FullSpherical
            : (f35 > 0 && f35 < 17)     ? wideangle::WideModel::Fisheye
                                        : wideangle::WideModel::Perspective;
    if (!(f35 > 0)) f35 = 24;
  } else if (!(f35 > 0)) {
    f35 = model == wideangle::WideModel::Fisheye ? 12 : 24;
  }
  // Built from the settled settings and not from params, so the clamped numbers and the camera's
  // focal length are what a smart filter keeps.
  json::Value stored = wideangle::to_json(*settings);
  // run_filter finds its target in the parameters it is given, so the caller's layer has to be put
  // back.
  if (keys.layer)
    if (json::Object* o = stored.if_object())
      o->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(keys.layer->value)));
  warp::Interp interp = warp::Interp::Bicubic;
  // A missing, non-text or unknown word means bicubic. The choice counts for this run only, since
  // wide_step asks for bicubic whatever was chosen.
  if (keys.interpolation)
    if (const std::string* w = keys.interpolation->if_string())
      interp = (*w == "nearest" || *w == "nearestNeighbor") ? warp::Interp::Nearest
               : *w == "bilinear"                           ? warp::Interp::Bilinear
                                                            : warp::Interp::Bicubic;
  const wideangle::WideAngle chosen = *settings;
  const auto tris = mesh.triangles();
  std::optional<std::string> failure;
  auto done = run_filter(
      s, kWideId, kWideLabel, stored, true, [&](const Surface& pixels, const Rect& rect) {
        // The solved mesh fits only the canvas rectangle; for another one, apply works from the
        // settings instead.
        auto out = rect == canvas ? warp::warp_triangles(pixels, rect, mesh.vertices, tris, interp)
                                  : wideangle::apply(pixels, rect, chosen, interp);
        if (out) return std::move(*out);
        failure = out.error().message();
        return pixels;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  if (failure) return std::unexpected(EngineError::failed("Adaptive Wide Angle: " + *failure));
  // The target was only for the runner; the reported "params" leave it out.
  if (json::Object* o = stored.if_object()) o->erase("layer");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  json::Array curves;
  // Each arc becomes a list of [x, y] pairs, so "curves" is nested three deep.
  for (const auto& arc : mesh.arcs) {
    json::Array pts;
    for (const Point& p : arc) pts.emplace_back(json::Array{json::Value(p.x), json::Value(p.y)});
    curves.emplace_back(std::move(pts));
  }
  json::Object out;
  out.insert_or_assign("layer", json::Value(static_cast<unsigned long long>(done->value)));
  out.insert_or_assign("model", json::Value(std::string(wideangle::model_word(model))));
  // 36 is the width in millimetres of a 35 mm frame, set against the longer side: 6000×4000 at 24
  // mm gives 4000 px.
  out.insert_or_assign("focalPx", finite_or_null(std::max(W, H) * f35 / 36));
  out.insert_or_assign("constraints", json::Value(std::uint64_t{settings->constraints.size()}));
  out.insert_or_assign("curves", json::Value(std::move(curves)));
  out.insert_or_assign("residual", finite_or_null(mesh.residual));
  out.insert_or_assign("params", std::move(stored));
  out.insert_or_assign("ms", finite_or_null(ms));
  return json::Value(std::move(out));
}

std::optional<Surface> wide_step(const json::Value& params, const Surface& surface,
                                 const Rect& rect) {
  // No camera data is consulted, so the focal length in the stored parameters stands as it is,
  // even when it is 0.
  auto settings = wide_params(kWideId, params, std::nullopt);
  if (!settings) return std::nullopt;
  auto out = wideangle::apply(surface, rect, *settings, warp::Interp::Bicubic);
  if (!out) return std::nullopt;
  return std::move(*out);
}

CommandSpec adaptive_wide_angle_row() {
  CommandSpec row{.id = kWideId,
                  .label = "Adaptive Wide Angle…",
                  .menu = kWideMenu,
                  .params = kWideSummary,
                  .enabled = filterable,
                  .run = adaptive_wide_angle,
                  .shortcut = "Cmd+Alt+Shift+A",
                  .recordable = true,
                  .schema = nullptr,
                  .traits = kFadeable | kTypedParams};
  return commands::with_summary(commands::with_schema<WideRecord>(row), kWideSummary);
}

}  // namespace brevanto::lens_cmds
