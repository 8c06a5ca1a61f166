/*
 * Runs Lens Correction on one layer and holds the route that a pixel filter takes to its target.
 * lens_correction turns the JSON parameters into checked settings, reduces them to a resolved
 * record, and gives both to run_filter_job, which tests the target and starts an edit job around
 * filter_layer. For a smart object filter_layer stores the record as a smart filter; for a raster
 * layer it runs the step and blends the result through the selection. apply_to_surface renders
 * from a record by id, through the same lens_params. run_filter takes the same route in a direct
 * edit, without a job.
 */
#include "engine/commands/lens_correction/lens_cmds.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::lens_cmds {

namespace {

constexpr std::string_view kLensId = "filter.lensCorrection";
constexpr std::string_view kLensLabel = "Lens Correction";
constexpr std::string_view kFilterMenu[] = {"Filter"};

constexpr std::string_view kLensSummary =
    R"({"profile":"none|auto|generic","focalLength":mm=0,"correctDistortion":bool=true,"correctVignette":bool=true,"correctCA":bool=true,"autoScale":bool=false,"distortion":-100..100=0,"redCyan":-100..100=0,"blueYellow":-100..100=0,"vignetteAmount":-100..100=0,"vignetteMidpoint":0..100=50,"vertical":-100..100=0,"horizontal":-100..100=0,"angle":-180..180=0,"scale":50..150=100,"edge":"transparency|edgeExtension|black|white","straighten":[[x,y],[x,y]]?})";

// The Lens Correction keys as given: a key of another JSON type keeps its default here, and
// the reader below clamps and checks by the command's own rules.
struct LensRecord {
  std::string profile = "none";
  double focal_length = 0;
  bool correct_distortion = true, correct_vignette = true, correct_ca = true, auto_scale = false;
  double distortion = 0, red_cyan = 0, blue_yellow = 0, vignette_amount = 0, vignette_midpoint = 50;
  double vertical = 0, horizontal = 0, angle = 0, scale = 100;
  std::string edge = "transparency";
  // Read only for the edges "color" and "background", which lens_params takes besides the four
  // listed words.
  json::Value edge_color;
  // Raw JSON, with its shape checked in lens_params, where a malformed line is refused and not
  // ignored.
  std::optional<json::Value> straighten;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    // Distortion first: the dialog draws the fields in this order and focuses the first.
    v.opt(Param{.key = "distortion", .min = -100, .max = 100}, self.distortion);
    v.opt(Param{.key = "profile", .words = "none|auto|generic"}, self.profile);
    v.opt(Param{.key = "focalLength", .min = 0, .max = 1000, .shown = "mm"}, self.focal_length);
    v.opt("correctDistortion", self.correct_distortion);
    v.opt("correctVignette", self.correct_vignette);
    v.opt("correctCA", self.correct_ca);
    v.opt("autoScale", self.auto_scale);
    v.opt(Param{.key = "redCyan", .min = -100, .max = 100}, self.red_cyan);
    v.opt(Param{.key = "blueYellow", .min = -100, .max = 100}, self.blue_yellow);
    v.opt(Param{.key = "vignetteAmount", .min = -100, .max = 100}, self.vignette_amount);
    v.opt(Param{.key = "vignetteMidpoint", .min = 0, .max = 100}, self.vignette_midpoint);
    v.opt(Param{.key = "vertical", .min = -100, .max = 100}, self.vertical);
    v.opt(Param{.key = "horizontal", .min = -100, .max = 100}, self.horizontal);
    v.opt(Param{.key = "angle", .min = -180, .max = 180}, self.angle);
    v.opt(Param{.key = "scale", .min = 50, .max = 150}, self.scale);
    v.opt(Param{.key = "edge", .words = "transparency|edgeExtension|black|white"}, self.edge);
    v.hidden("edgeColor", self.edge_color);
    v.opt(
        Param{.key = "straighten", .shown = "[[x,y],[x,y]]", .takes = record::json_type::sequence},
        self.straighten);
    v.opt("layer", self.layer);
  }
};

// The target a caller named, handed on to the runner beside the stored parameters.
struct LayerRecord {
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// JSON has no NaN or infinity, so a number that is not finite is written as null.
json::Value number_or_null(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// Without EXIF data there is no camera, and the "auto" profile then falls back on `focalLength`.
std::optional<exif::Camera> camera_of(const Document& doc) {
  if (!doc.metadata.exif) return std::nullopt;
  return exif::read(*doc.metadata.exif);
}

// `pixels` faded from `before` by the selection's coverage over the union of both content
// bounds; `before` is first brought into the result's format.
void blend_through(const Surface& before_in, Surface& pixels, const Surface& selection) {
  // Both bounds are needed: the result may reach beyond the old content, and where content has
  // moved away the old pixels must come back outside the selection.
  const Rect region = Rect::union_(before_in.content_bounds(), pixels.content_bounds());
  if (region.is_empty()) return;
  // The loop below uses one index and one channel count for both buffers, so the formats must
  // agree.
  const Surface before =
      before_in.format == pixels.format ? before_in : before_in.convert(pixels.format);
  const std::size_t n = pixels.channels();
  const bool alpha = pixels.format.alpha;
  const std::size_t kc = selection.channels();
  std::vector<float> a, b, k;
  // Goes part by part, so the float buffers hold one part of the region at a time and are reused
  // for the next.
  for (const Rect part : region.grid(256)) {
    before.read_region_into(part, a);
    pixels.read_region_into(part, b);
    selection.read_region_into(part, k);
    for (std::size_t p = 0; p * n < b.size(); ++p) {
      // The first channel of the selection is the coverage, clamped so that it stays a weight
      // between 0 and 1.
      const double m = std::clamp(double(k[p * kc]), 0.0, 1.0);
      float* c1 = &b[p * n];
      const float* c0 = &a[p * n];
      // Without alpha the channels are mixed directly: from 0.2 to 0.6 with m = 0.25 gives 0.3.
      if (!alpha) {
        for (std::size_t c = 0; c < n; ++c)
          c1[c] = static_cast<float>(c0[c] + m * (double(c1[c]) - c0[c]));
        continue;
      }
      // With alpha the colours are weighted by it, so a transparent pixel adds no colour. Fading
      // from colour 1, alpha 1 to colour 0, alpha 0 with m = 0.5 gives al = 0.5 and the colour (1
      // + 0.5 * (0 - 1)) / 0.5 = 1: half transparent, same colour. A direct mix would darken it to
      // 0.5. Where al is 0 the colour is set to 0, which avoids the division.
      const double a0 = c0[n - 1], a1 = c1[n - 1];
      const double al = a0 + m * (a1 - a0);
      for (std::size_t c = 0; c + 1 < n; ++c)
        c1[c] =
            al > 0 ? static_cast<float>((c0[c] * a0 + m * (c1[c] * a1 - c0[c] * a0)) / al) : 0.0f;
      c1[n - 1] = static_cast<float>(al);
    }
    pixels.write_region(part, b);
  }
  pixels.prune();
}

// The number in a generic profile's name ("Generic Lens (28 mm equivalent)" gives 28), 50
// when there is none.
double focal_of_name(std::string_view name) {
  constexpr std::string_view kPrefix = "Generic Lens (";
  while (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  // The text up to the first space must be a number as a whole. "Generic Lens (28mm)" leaves
  // "28mm)", where strtod stops at the "m", so the answer is 50 and not 28.
  const std::string head(name.substr(0, name.find(' ')));
  char* end = nullptr;
  const double v = std::strtod(head.c_str(), &end);
  return end != head.c_str() && end != nullptr && *end == '\0' && std::isfinite(v) ? v : 50.0;
}

}  // namespace

std::optional<std::string> filterable(const Session& s) {
  return commands::filter_target(s, "filters need a pixel layer");
}

namespace {

// Why `target` of `doc` cannot take the family's step (missing, locked, not a pixel layer);
// nothing for a smart object, which takes a smart filter. The same test runs on the
// document as it is before a job starts, so that a refusal answers at once.
std::optional<EngineError> refusal(const Document& doc, LayerId target, std::string_view label) {
  const Layer* layer = doc.layer(target);
  if (layer == nullptr) return EngineError::no_such_layer(target);
  // Must come before the raster test, which a smart object would fail as it holds no raster
  // content.
  if (layer->content.kind() == LayerContent::Kind::Smart) return std::nullopt;
  // A lock from an enclosing group refuses the step just as the layer's own lock does.
  const Locks inherited = transform_cmds::group_locks(doc, target);
  if (layer->locks.pixels || inherited.pixels || layer->locks.all || inherited.all)
    return EngineError::failed("layer \"" + layer->name + "\" is locked");
  if (layer->content.get_if<LayerContent::Raster>() == nullptr)
    return EngineError::failed(std::string(label) + " needs a pixel layer");
  return std::nullopt;
}

// Steps 4. to 11. on a copy of the document (the edit's or the job's).
std::expected<void, EngineError> filter_layer(Document& doc, LayerId target, std::string_view id,
                                              std::string_view label, const json::Value& stored, bool unlock,
                                              const SurfaceStep& step) {
  // run_filter has no other test than this one, and a job repeats it on the copy it is about to
  // change. The uses of `layer` and `pixels` below without a null check depend on it.
  if (auto refused = refusal(doc, target, label)) return std::unexpected(std::move(*refused));
  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* selection = doc.selection ? &*doc.selection : nullptr;
  Layer* layer = doc.layer_mut(target);
  // `step` is not called on this branch. The filter's id and `stored` are what is kept, so
  // `stored` must hold all that a later rendering needs.
  if (layer->content.kind() == LayerContent::Kind::Smart) {
    SmartFilter filter{std::string(id), stored, BlendMode::Normal, 1.0f, true};
    const std::optional<Surface> mask = selection ? std::optional<Surface>(*selection) : std::nullopt;
    return smart_cmds::add_smart_filter(doc, target, std::move(filter), mask);
  }
  // A position-locked layer named "Background" becomes an ordinary "Layer 0" when the caller asks
  // for it, so that the result may have transparency. With another name or no position lock, the
  // layer keeps its name and locks.
  if (unlock && layer->locks.position && layer->name == "Background") {
    layer->locks.position = false;
    layer->locks.transparency = false;
    layer->name = "Layer 0";
  }
  Surface* pixels = layer->content.get_if<LayerContent::Raster>();
  // The step gets the whole layer, selection or not. The old pixels stay in place until the blend
  // is done, because blend_through needs them for the parts outside the selection.
  Surface result = step(*pixels, canvas);
  if (selection != nullptr) blend_through(*pixels, result, *selection);
  *pixels = std::move(result);
  return {};
}

// 1. to 3.: the target and the parameters a smart filter keeps.
std::expected<std::pair<LayerId, json::Value>, EngineError> target_of(Session& s, const json::Value& params) {
  const auto target = brush_cmds::layer_id(s, params);
  if (!target) return std::unexpected(target.error());
  json::Value stored = params;
  // The id names the target of this call only. A stored smart filter belongs to the layer that
  // holds it, so the key is dropped.
  if (json::Object* o = stored.if_object()) o->erase("layer");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return std::pair{*target, std::move(stored)};
}

}  // namespace

std::expected<LayerId, EngineError> run_filter(Session& s, std::string_view id,
                                               std::string_view label, const json::Value& params,
                                               bool unlock, const SurfaceStep& step) {
  auto t = target_of(s, params);
  if (!t) return std::unexpected(std::move(t.error()));
  const auto& [target, stored] = *t;
  // A refusal drops the transaction's copy.
  auto done = s.edit(label, [&](Document& doc, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    return filter_layer(doc, target, id, label, stored, unlock, step);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return target;
}

CommandResult run_filter_job(Session& s, std::string_view id, std::string_view label, const json::Value& params,
                             bool unlock, InterruptibleStep step, FilterAnswer answer) {
  auto t = target_of(s, params);
  if (!t) return std::unexpected(std::move(t.error()));
  auto [target, stored] = std::move(*t);
  // The target is tested before the job: a locked layer is reported as such even when no job could
  // start now.
  if (auto refused = refusal(*s.active_state()->doc, target, label)) return std::unexpected(std::move(*refused));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The work may run after this function has returned, so the lambda owns what it uses. `id` and
  // `label` are views of the caller's characters and are copied into strings.
  return jobs::edit_job(
      s, label,
      [target, id = std::string(id), label = std::string(label), stored = std::move(stored), unlock,
       step = std::move(step)](Document& doc, JobCtx& ctx) -> std::expected<double, EngineError> {
        // The time runs from here to the return below, so it includes the filter and the blend but
        // neither a wait before the job starts nor the commit.
        const auto started = std::chrono::steady_clock::now();
        ctx.progress(label, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The step carries the progress up to 0.95; the rest is the blend and the commit.
        const Interrupt interrupt = ctx.interrupt(label, 0.0f, 0.95f);
        // Binds the interrupt as third argument, since filter_layer knows only steps of two. The
        // references are good because filter_layer calls the step before it returns.
        const SurfaceStep interruptible = [&step, &interrupt](const Surface& pixels, const Rect& canvas) {
          return step(pixels, canvas, interrupt);
        };
        auto done = filter_layer(doc, target, id, label, stored, unlock, interruptible);
        if (!done) return std::unexpected(std::move(done.error()));
        // Asked again after the filter: a step that was interrupted still returns a surface, which
        // filter_layer cannot tell from a finished one. This return keeps it out of the document.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 1.0f);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      },
      [target, answer = std::move(answer)](double ms) { return answer(target, ms); });
}

std::expected<lens::LensSettings, EngineError> lens_params(
    std::string_view id, const json::Value& params, const Rect& canvas,
    const std::optional<exif::Camera>& camera) {
  LensRecord r;
  // Parameters that are not an object leave the defaults: no profile, scale 100, transparent edge.
  if (params.is_object()) {
    auto read = commands::read_params<LensRecord>(params, id);
    if (!read) return std::unexpected(std::move(read.error()));
    r = std::move(*read);
  }
  // std::clamp lets NaN through, so a value that is not finite is first replaced by the field's
  // default. A distortion of 250 becomes 100, while an infinite one becomes 0.
  const auto num = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  lens::LensSettings st;
  st.correct_distortion = r.correct_distortion;
  st.correct_vignette = r.correct_vignette;
  st.correct_ca = r.correct_ca;
  st.distortion = std::clamp(num(r.distortion, 0), -100.0, 100.0);
  st.red_cyan = std::clamp(num(r.red_cyan, 0), -100.0, 100.0);
  st.blue_yellow = std::clamp(num(r.blue_yellow, 0), -100.0, 100.0);
  st.vignette_amount = std::clamp(num(r.vignette_amount, 0), -100.0, 100.0);
  st.vignette_midpoint = std::clamp(num(r.vignette_midpoint, 50), 0.0, 100.0);
  st.vertical = std::clamp(num(r.vertical, 0), -100.0, 100.0);
  st.horizontal = std::clamp(num(r.horizontal, 0), -100.0, 100.0);
  st.angle = num(r.angle, 0);
  st.scale = std::clamp(num(r.scale, 100), 50.0, 150.0);
  const double focal = num(r.focal_length, 0);

  // 3. The edge.
  if (r.edge == "transparency")
    st.edge = lens::LensEdge::transparency();
  else if (r.edge == "edgeExtension" || r.edge == "extension")
    st.edge = lens::LensEdge::extension();
  else if (r.edge == "black")
    st.edge = lens::LensEdge::fill({0, 0, 0, 1});
  else if (r.edge == "white")
    st.edge = lens::LensEdge::fill({1, 1, 1, 1});
  else if (r.edge == "color" || r.edge == "background")
    st.edge = lens::LensEdge::fill(commands::color_value(r.edge_color, {0, 0, 0, 1}));
  else
    return std::unexpected(EngineError::invalid_params(
        id, "unknown edge `" + r.edge + "` (transparency|edgeExtension|black|white|color)"));

  // 4. and 5. The profile.
  if (r.profile.empty() || r.profile == "none") {
    st.profile = std::nullopt;
  } else if (r.profile == "generic") {
    // A focal length of 0 or less counts as not given, and 50 is used.
    st.profile = lens::generic_profile(focal > 0 ? focal : 50.0);
  } else if (r.profile == "auto") {
    // The 35 mm equivalent goes before the real focal length, and `focalLength` counts only when
    // the camera data has neither. An equivalent of 28, a real length of 4.2 and a `focalLength`
    // of 80 give 28.
    std::optional<double> f;
    if (camera && camera->focal_length_35mm)
      f = *camera->focal_length_35mm;
    else if (camera && camera->focal_length)
      f = *camera->focal_length;
    else if (focal > 0)
      f = focal;
    // With no focal length from any source "auto" is no error: the profile stays empty and the
    // other settings still apply.
    if (f) st.profile = lens::generic_profile(*f);
  } else {
    return std::unexpected(
        EngineError::invalid_params(id, "unknown profile `" + r.profile + "` (none|auto|generic)"));
  }

  // 6. The straighten line turns the angle by its deviation from the nearest right angle.
  if (r.straighten && r.straighten->is_array()) {
    const json::Array& line = *r.straighten->if_array();
    // Indexes `line` without a bounds test, so the size must be checked before each call, as is
    // done below. Values after the second coordinate are ignored.
    const auto point = [&](std::size_t i) -> std::optional<std::pair<double, double>> {
      const json::Array* p = line[i].if_array();
      if (p == nullptr || p->size() < 2) return std::nullopt;
      const json::Number* x = (*p)[0].if_number();
      const json::Number* y = (*p)[1].if_number();
      if (x == nullptr || y == nullptr) return std::nullopt;
      return std::pair{x->as_f64(), y->as_f64()};
    };
    const auto a = line.size() >= 2 ? point(0) : std::nullopt;
    const auto b = line.size() >= 2 ? point(1) : std::nullopt;
    if (!a || !b)
      return std::unexpected(EngineError::invalid_params(id, "`straighten` is [[x0,y0],[x1,y1]]"));
    const double deg =
        std::atan2(b->second - a->second, b->first - a->first) * 180.0 / std::numbers::pi;
    // The rounding finds the nearest multiple of 90, so a nearly upright line is made upright and
    // not level. A line at 93 degrees gives round(1.03) = 1 and a deviation of 3, which lowers the
    // angle by 3; one at -5 raises it by 5. Two equal points give 0 and change nothing.
    st.angle -= deg - std::round(deg / 90.0) * 90.0;
  }

  // 7. Auto scale overrides the scale.
  if (r.auto_scale) st.scale = lens::auto_scale(st, canvas);
  return st;
}

// Writes the parameters so that reading them again gives the same settings without the image. The
// straighten line is already in `angle` and the automatic scale in `scale`; left in, they would be
// applied a second time. With an angle of 2 and a line that is 3 degrees off, -1 is stored and the
// line is dropped.
json::Value stored_lens_params(const json::Value& params, const lens::LensSettings& st) {
  json::Value stored = params;
  json::Object* o = stored.if_object();
  if (o == nullptr) return stored;
  o->erase("straighten");
  o->erase("autoScale");
  o->erase("layer");
  o->insert_or_assign("angle", number_or_null(st.angle));
  o->insert_or_assign("scale", number_or_null(st.scale));
  // An "auto" that found no focal length is stored as "none", so a later run does not search
  // again.
  if (!st.profile) {
    o->insert_or_assign("profile", json::Value(std::string("none")));
  } else {
    o->insert_or_assign("profile", json::Value(std::string("generic")));
    // The focal length is taken back from the profile's name, so the wording of that name and
    // focal_of_name must change together; otherwise 50 would be stored for every lens.
    o->insert_or_assign("focalLength", json::Value(focal_of_name(st.profile->name)));
  }
  return stored;
}

std::expected<json::Value, EngineError> lens_correction(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  auto settings = lens_params(kLensId, params, canvas, camera_of(*st->doc));
  if (!settings) return std::unexpected(std::move(settings.error()));
  // Two records are needed. `stored` has no layer and goes into the answer; `run_params` gets a
  // named layer back, because target_of finds the target by it and then removes it again.
  json::Value stored = stored_lens_params(params, *settings);
  json::Value run_params = stored;
  if (params.is_object())
    if (auto given = commands::read_params<LayerRecord>(params, kLensId); given && given->layer)
      if (json::Object* o = run_params.if_object())
        o->insert_or_assign("layer",
                            json::Value(static_cast<unsigned long long>(given->layer->value)));
  // A copy for both lambdas, as `settings` ends with this call. Its edge also decides the unlock:
  // only a transparent edge turns a "Background" layer into an ordinary one.
  const lens::LensSettings chosen = *settings;
  // The correction runs as an edit job; the answer is made when its step is committed.
  return run_filter_job(
      s, kLensId, kLensLabel, run_params, chosen.edge.kind == lens::LensEdge::Kind::Transparency,
      [chosen](const Surface& pixels, const Rect& rect, const Interrupt& interrupt) {
        return lens::correct(pixels, rect, chosen, interrupt);
      },
      [chosen, stored = std::move(stored)](LayerId layer, double ms) {
        json::Object out;
        out.insert_or_assign("layer", json::Value(static_cast<unsigned long long>(layer.value)));
        // The full name of the profile, or null without one; `params` has the word "generic" and
        // the focal length instead.
        out.insert_or_assign("profile", chosen.profile ? json::Value(chosen.profile->name) : json::Value());
        out.insert_or_assign("angle", number_or_null(chosen.angle));
        out.insert_or_assign("scale", number_or_null(chosen.scale));
        out.insert_or_assign("params", stored);
        out.insert_or_assign("ms", number_or_null(ms));
        return json::Value(std::move(out));
      });
}

// An empty result means either an id that is not handled here or refused parameters; the refusal's
// text is not passed on.
std::optional<Surface> apply_to_surface(std::string_view id, const json::Value& params,
                                        const Surface& surface, const Rect& rect) {
  if (id == kLensId) {
    // No camera is given, since a record from stored_lens_params has its profile resolved already.
    // An "auto" that arrives here can use `focalLength` only.
    auto settings = lens_params(id, params, rect, std::nullopt);
    if (!settings) return std::nullopt;
    return lens::correct(surface, rect, *settings);
  }
  if (id == "filter.adaptiveWideAngle") return wide_step(params, surface, rect);
  if (id == "filter.cameraRaw") return raw_step(params, surface, rect);
  return std::nullopt;
}

// `out` is assigned on success only, so after false it still holds what the caller had in it. The
// unnamed surface argument is not used by these filters.
bool apply_step(std::string_view id, const json::Value& params, const Surface& surface,
                const Surface*, const Rect& image, Surface& out) {
  auto r = apply_to_surface(id, params, surface, image);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

std::vector<CommandSpec> specs() {
  CommandSpec lens{.id = kLensId,
                   .label = "Lens Correction…",
                   .menu = kFilterMenu,
                   .params = kLensSummary,
                   .enabled = filterable,
                   .run = lens_correction,
                   .shortcut = "Cmd+Shift+R",
                   .recordable = true,
                   .schema = nullptr,
                   .traits = kAsksInForm | kFadeable | kTypedParams};
  // The summary is set after the schema, as in lens_batch_row. The other rows come complete from
  // their own functions.
  return {commands::with_summary(commands::with_schema<LensRecord>(lens), kLensSummary),
          adaptive_wide_angle_row(), camera_raw_row(), lens_batch_row()};
}

}  // namespace brevanto::lens_cmds
