// Crop and Trim: cutting the canvas down to a rectangle (given, the selection's bounds or
// the bounds of the visible content), optionally resampled to a target size.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "algo/resample/resample.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/analysis/compound.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/mode_records.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::image_cmds {

namespace {

constexpr std::string_view kCrop = "image.crop";
constexpr std::int64_t kMaxSide = 300000;

EngineError bad(std::string message) { return EngineError::invalid_params(kCrop, message); }

// The target size, resolution and kernel of a crop.
struct CropTarget {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  std::optional<float> resolution;
  std::uint8_t kernel = 2;
};

// A value given and not null.
const json::Value* given(const std::optional<json::Value>& v) {
  return v && !v->is_null() ? &*v : nullptr;
}

std::expected<CropTarget, EngineError> crop_target(const CropParams& p) {
  CropTarget t;
  std::optional<std::uint32_t> sides[2];
  const std::pair<std::string_view, const std::optional<json::Value>*> keys[2] = {
      {"targetWidth", &p.target_width}, {"targetHeight", &p.target_height}};
  for (int i = 0; i < 2; ++i) {
    const json::Value* v = given(*keys[i].second);
    if (v == nullptr) continue;
    const json::Number* n = v->if_number();
    const std::optional<std::uint64_t> u =
        n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
    if (!u || *u < 1 || *u > std::uint64_t(kMaxSide))
      return std::unexpected(bad("`" + std::string(keys[i].first) + "` = " + json::write_compact(*v) +
                                 " must be a whole number of pixels from 1 to 300000"));
    sides[i] = static_cast<std::uint32_t>(*u);
  }
  if (sides[0].has_value() != sides[1].has_value())
    return std::unexpected(bad("`targetWidth` and `targetHeight` go together"));
  if (sides[0]) t.size = {{*sides[0], *sides[1]}};
  if (const json::Value* r = given(p.resolution)) {
    const json::Number* n = r->if_number();
    const double v = n != nullptr ? n->as_f64() : std::nan("");
    if (!(std::isfinite(v) && v >= 1.0 && v <= 10000.0))
      return std::unexpected(bad("`resolution` = " + json::write_compact(*r) +
                                 " must be a number of pixels per inch from 1 to 10000"));
    t.resolution = static_cast<float>(v);
  }
  if (const json::Value* r = given(p.resample)) {
    if (!r->is_string()) return std::unexpected(bad("`resample` must be a string"));
    t.kernel = parse_resample(*r->if_string());
    if (t.kernel == kResampleNone) {
      if (t.size)
        return std::unexpected(
            bad("a `targetWidth` x `targetHeight` crop needs resampling: `resample` can't be \"none\""));
      t.kernel = 2;
    }
    if (t.kernel == kResampleAutomatic) t.kernel = 5;
  }
  return t;
}

std::expected<std::optional<double>, EngineError> crop_angle(const CropParams& p) {
  const json::Value* a = given(p.angle);
  if (a == nullptr) return std::nullopt;
  if (!a->is_number()) return std::unexpected(bad("`angle` must be a number of degrees"));
  const double v = a->if_number()->as_f64();
  if (!std::isfinite(v) || std::fabs(v) > 3600.0)
    return std::unexpected(bad("`angle` must be a finite number of degrees within ±3600"));
  double r = std::fmod(v, 360.0);
  if (r < 0) r += 360.0;
  if (r > 180.0) r -= 360.0;
  if (std::fabs(r) < 1e-9) return std::nullopt;
  return r;
}

// The explicit rectangle (all four values given and the size positive), checked against
// the per-side limit and the 32-bit plane; none otherwise.
std::expected<std::optional<Rect>, EngineError> explicit_rect(const CropParams& p) {
  if (!p.x || !p.y || !p.width || !p.height) return std::nullopt;
  const std::int32_t x = p.x.value_or(0), y = p.y.value_or(0);
  const std::int32_t w = p.width.value_or(0), h = p.height.value_or(0);
  if (w <= 0 || h <= 0) return std::nullopt;
  if (w > kMaxSide || h > kMaxSide)
    return std::unexpected(bad(std::to_string(w) + " x " + std::to_string(h) + " exceeds the 300000 px limit per side"));
  const std::int64_t x1 = std::int64_t{x} + w, y1 = std::int64_t{y} + h;
  if (!fits_i32(x1))
    return std::unexpected(bad("`x` + `width` = " + std::to_string(x1) + " is outside the 32-bit coordinate range"));
  if (!fits_i32(y1))
    return std::unexpected(bad("`y` + `height` = " + std::to_string(y1) + " is outside the 32-bit coordinate range"));
  return Rect{x, y, static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

json::Value crop_result(const Session& s, json::Object result) {
  const Document& d = *s.active_state()->doc;
  result["documentWidth"] = json::Value(d.width);
  result["documentHeight"] = json::Value(d.height);
  result["resolution"] = std::isfinite(d.resolution) ? json::Value(double(d.resolution)) : json::Value();
  return json::Value(std::move(result));
}

}  // namespace

std::expected<void, EngineError> crop_doc(Document& doc, std::string_view id, const Rect& r,
                                          bool delete_cropped, const std::array<float, 4>& background,
                                          bool pixels_placed) {
  constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
  if (r.x0 == kLeast || r.y0 == kLeast)
    return std::unexpected(EngineError::invalid_params(
        id, "the crop origin (" + std::to_string(r.x0) + ", " + std::to_string(r.y0) +
                ") can't be moved to (0, 0) within the 32-bit coordinate range"));
  // Pixels already in place are taken out of the layers while the rest is cut and moved, and
  // put back after (the walk changes no layer, so the pointers hold).
  std::vector<std::pair<Surface*, Surface>> placed;
  if (pixels_placed) {
    std::vector<LayerList*> lists{&doc.layers};
    while (!lists.empty()) {
      LayerList& list = *lists.back();
      lists.pop_back();
      for (Layer& l : list) {
        if (auto* g = l.content.get_if<LayerContent::Group>()) lists.push_back(&g->children);
        if (l.content.kind() != LayerContent::Kind::Raster) continue;
        Surface& px = l.content.get<Surface>();
        Surface empty(px.format);
        placed.emplace_back(&px, std::exchange(px, std::move(empty)));
      }
    }
  }
  const auto put_back = [&] {
    for (auto& [at, px] : placed) *at = std::move(px);
  };
  if (delete_cropped)
    for_each_surface(doc.layers, false, [&](Surface& s, bool) { s = resample::crop_surface(s, r); });
  if (auto moved = translate_doc(doc, id, -std::int64_t{r.x0}, -std::int64_t{r.y0}); !moved) {
    put_back();
    return std::unexpected(std::move(moved.error()));
  }
  put_back();
  const std::uint32_t old_w = doc.width, old_h = doc.height;
  doc.width = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0));
  doc.height = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0));
  const bool beyond = r.x0 < 0 || r.y0 < 0 || std::int64_t{r.x1} > old_w || std::int64_t{r.y1} > old_h;
  if (Layer* bg = background_layer(doc); bg && beyond && bg->locks.transparency && bg->locks.position)
    fill_added_area(*bg, canvas_rect(doc.width, doc.height),
                    moved_canvas(-std::int64_t{r.x0}, -std::int64_t{r.y0}, old_w, old_h),
                    {background[0], background[1], background[2], 1.0f});
  const Document snapshot = doc;
  canvas_geom::refresh(snapshot, doc.layers, false);
  return {};
}

namespace {

// The crop transaction shared by the plain and the rotated crop: the canvas cut to `rect`
// (moved to the origin), the selection removed, then the target resample and resolution;
// colour samplers move with the origin.
std::expected<void, EngineError> crop_edit(Session& s, const Rect& rect, bool delete_cropped,
                                           const CropTarget& t, bool pixels_placed = false) {
  const std::array<float, 4> background = s.tool.background;
  s.sampler_transform = Affine{{1, 0, 0, 1, -double(rect.x0), -double(rect.y0)}};
  auto r = s.edit("Crop", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    if (auto ok = crop_doc(d, kCrop, rect, delete_cropped, background, pixels_placed); !ok)
      return std::unexpected(std::move(ok.error()));
    d.selection.reset();
    if (t.size) resample_doc(d, t.size->first, t.size->second, t.kernel);
    if (t.resolution) d.resolution = *t.resolution;
    return 0;
  });
  if (!r) {
    s.sampler_transform.reset();
    return std::unexpected(std::move(r.error()));
  }
  return {};
}

// A frame drawn on the unrotated document and turned by `angle` degrees (clockwise on
// screen) about its centre: the whole document is turned back by the arbitrary-angle
// rotation, then cropped to the frame, now upright. The two edits run as one compound step
// "Crop" whose earlier state is the unrotated document; a failure of either puts the
// document, its history, its layer selection and its samplers back. When the crop deletes
// what lies outside the frame, the turn resamples the pixel layers inside the frame alone
// and stores them where the cut puts the frame (the same pixels there, none of the work the
// cut would throw away, and no copy of them to move).
std::expected<json::Value, EngineError> rotated_crop(Session& s, const Rect& r, bool delete_cropped,
                                                     const CropTarget& t, double angle) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const double W = st->doc->width, H = st->doc->height;
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0);
  const double cx = r.x0 + double(w) / 2.0, cy = r.y0 + double(h) / 2.0;
  // The canvas the rotation makes, and where the frame's corner lands on it.
  const double theta = -angle * std::numbers::pi / 180.0;
  const double c = std::cos(theta), sn = std::sin(theta);
  const double W2 = std::max(std::ceil(std::fabs(c) * W + std::fabs(sn) * H - 1e-6), 1.0);
  const double H2 = std::max(std::ceil(std::fabs(sn) * W + std::fabs(c) * H - 1e-6), 1.0);
  const double fx = std::round(W2 / 2.0 + c * (cx - W / 2.0) - sn * (cy - H / 2.0) - double(w) / 2.0);
  const double fy = std::round(H2 / 2.0 + sn * (cx - W / 2.0) + c * (cy - H / 2.0) - double(h) / 2.0);
  constexpr double kReach = 1073741823.0;
  if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > kReach || std::fabs(fy) > kReach ||
      !fits_i32(static_cast<std::int64_t>(fx) + w) || !fits_i32(static_cast<std::int64_t>(fy) + h))
    return std::unexpected(bad("the rotated frame is outside the 32-bit coordinate range"));
  const auto ox = static_cast<std::int32_t>(fx), oy = static_cast<std::int32_t>(fy);
  const Rect frame{ox, oy, static_cast<std::int32_t>(ox + w), static_cast<std::int32_t>(oy + h)};
  auto rotate = commands::family_services().rotate_arbitrary;
  // A rotation standing in for the mode family's (a test's) is run as given, on the whole
  // canvas.
  const bool own = rotate == nullptr || rotate == &mode_cmds::rotate_arbitrary;

  json::Object turn{{"angle", json::Value(angle)}, {"direction", json::Value("ccw")}};
  auto done = analysis_cmds::compound(s, "Crop", [&](Session& in) -> std::expected<json::Value, EngineError> {
    // The turn runs at once, even where the rotation alone would start a background job: the
    // cut below needs the turned document.
    const bool background = std::exchange(in.jobs->background, false);
    std::expected<json::Value, EngineError> turned;
    bool placed = false;
    if (!own) {
      turned = rotate(in, json::Value(std::move(turn)));
    } else {
      mode_cmds::RotateArbitraryParams p;
      p.angle = angle;
      p.direction = "ccw";
      turned = delete_cropped ? mode_cmds::rotate_arbitrary_kept(in, p, frame) : mode_cmds::rotate_arbitrary_with(in, p);
      placed = turned && delete_cropped && mode_cmds::rotation_turns(p);
    }
    in.jobs->background = background;
    if (!turned) return std::unexpected(std::move(turned.error()));
    // The turn of the frame alone leaves the pixel layers' pixels cut and at the origin.
    if (auto cut = crop_edit(in, frame, delete_cropped, t, placed); !cut)
      return std::unexpected(std::move(cut.error()));
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return crop_result(s, json::Object{{"x", json::Value(r.x0)},
                                     {"y", json::Value(r.y0)},
                                     {"width", json::Value(static_cast<long long>(w))},
                                     {"height", json::Value(static_cast<long long>(h))},
                                     {"angle", std::isfinite(angle) ? json::Value(angle) : json::Value()}});
}

}  // namespace

std::expected<json::Value, EngineError> crop(Session& s, const CropParams& params) {
  auto explicit_r = explicit_rect(params);
  if (!explicit_r) return std::unexpected(std::move(explicit_r.error()));
  auto target = crop_target(params);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (target->size) {
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    if (auto ok = check_resample_budget(kCrop, st->doc->depth, st->doc->mode, target->size->first,
                                        target->size->second, "");
        !ok)
      return std::unexpected(std::move(ok.error()));
  }
  auto angle = crop_angle(params);
  if (!angle) return std::unexpected(std::move(angle.error()));
  if (*angle) {
    if (!*explicit_r) return std::unexpected(bad("an `angle` needs an explicit `x`, `y`, `width` and `height`"));
    return rotated_crop(s, **explicit_r, params.delete_cropped_pixels, *target, **angle);
  }
  Rect rect{};
  if (*explicit_r) {
    rect = **explicit_r;
  } else if (st != nullptr && st->doc->selection) {
    const Document& d = *st->doc;
    rect = Rect::intersect(d.selection->content_bounds(), canvas_rect(d.width, d.height));
  }
  if (rect.is_empty())
    return std::unexpected(EngineError::failed("nothing to crop: pass x/y/width/height or make a selection"));
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the canvas cut, then the
  // target resample layer by layer (the cancel read and the progress reported between the
  // surfaces); the colour samplers move with the origin at the commit. The cut itself is
  // one call and is not stopped midway.
  const std::array<float, 4> background = s.tool.background;
  const bool delete_cropped = params.delete_cropped_pixels;
  // The sharpening is looked up here: a test's stand-in holds on the session thread.
  const DetailSharpening usm = detail_sharpening();
  return jobs::edit_job(
      s, "Crop",
      [rect, delete_cropped, t = *target, background, usm](Document& d, JobCtx& ctx)
          -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Crop";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (auto ok = crop_doc(d, kCrop, rect, delete_cropped, background); !ok)
          return std::unexpected(std::move(ok.error()));
        d.selection.reset();
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (t.size) {
          ctx.progress(kLabel, 0.3f);
          if (!resample_doc(d, t.size->first, t.size->second, t.kernel, usm,
                            [&] { return ctx.is_cancelled(); },
                            [&](float f) { ctx.progress(kLabel, 0.3f + 0.7f * f); }))
            return std::unexpected(EngineError::cancelled());
        }
        if (t.resolution) d.resolution = *t.resolution;
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return json::Value(json::Object{
            {"x", json::Value(rect.x0)},
            {"y", json::Value(rect.y0)},
            {"width", json::Value(static_cast<long long>(rect.width()))},
            {"height", json::Value(static_cast<long long>(rect.height()))},
            {"documentWidth", json::Value(d.width)},
            {"documentHeight", json::Value(d.height)},
            {"resolution", std::isfinite(d.resolution) ? json::Value(double(d.resolution)) : json::Value()}});
      },
      [rect](Session& s2, const json::Value&) {
        s2.sampler_transform = Affine{{1, 0, 0, 1, -double(rect.x0), -double(rect.y0)}};
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

std::expected<json::Value, EngineError> trim(Session& s, const TrimParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const Rect canvas = canvas_rect(doc.width, doc.height);
  const std::int32_t w = canvas.x1, h = canvas.y1;
  const auto nothing = [] { return EngineError::failed("nothing to trim to"); };
  if (w == 0 || h == 0) return std::unexpected(nothing());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const std::array<float, 4> background = s.tool.background;
  // One step, computed as an edit job on the document's copy: the composite is scanned for
  // the content's bounds piece by piece (the cancel read and the progress reported per
  // piece), then the canvas is cut; the colour samplers move with the origin at the commit.
  return jobs::edit_job(
      s, "Trim",
      [snapshot = st->doc, canvas, w, h, params, background, nothing](
          Document& d, JobCtx& ctx) -> std::expected<std::pair<json::Value, Affine>, EngineError> {
        static constexpr std::string_view kLabel = "Trim";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The reference colour: the composite's first or last pixel, read from the piece of
        // the walk below that holds it.
        const std::string_view mode = params.based_on;
        std::optional<std::array<float, 4>> ref;
        if (mode == "topLeft" || mode == "bottomRight") {
          const bool first = mode == "topLeft";
          const Rect at = first ? Rect{0, 0, std::min(w, 4096), std::min(h, 256)}
                                : Rect{(w - 1) / 4096 * 4096, (h - 1) / 256 * 256, w, h};
          auto one = for_each_composite_piece(snapshot, at, [&](const Rect&, std::span<const std::array<float, 4>> px) {
            ref = first ? px.front() : px.back();
          });
          if (!one) return std::unexpected(std::move(one.error()));
        }
        const auto content = [&](const std::array<float, 4>& p) {
          if (!ref) return p[3] > 0.0f;
          const auto& r = *ref;
          constexpr float kTol = 1.0f / 510.0f;
          const float a = p[3], ar = r[3];
          return std::fabs(a - ar) > kTol || std::fabs(p[0] * a - r[0] * ar) > kTol ||
                 std::fabs(p[1] * a - r[1] * ar) > kTol || std::fabs(p[2] * a - r[2] * ar) > kTol ||
                 std::fabs(a * a - ar * ar) > kTol;
        };
        std::int32_t left = w, top = h, right = -1, bottom = -1;
        const double rows = std::max(1.0, double(h));
        auto scanned =
            for_each_composite_piece(snapshot, canvas, [&](const Rect& piece, std::span<const std::array<float, 4>> px) {
              if (ctx.is_cancelled()) return;
              const auto pw = static_cast<std::size_t>(piece.width());
              for (std::int32_t y = piece.y0; y < piece.y1; ++y)
                for (std::int32_t x = piece.x0; x < piece.x1; ++x)
                  if (content(px[std::size_t(y - piece.y0) * pw + std::size_t(x - piece.x0)])) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                  }
              if (piece.x1 == w) ctx.progress(kLabel, static_cast<float>(0.8 * double(piece.y1) / rows));
            });
        if (!scanned) return std::unexpected(std::move(scanned.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (right < 0) return std::unexpected(nothing());
        ++right, ++bottom;
        if (!params.left) left = 0;
        if (!params.top) top = 0;
        if (!params.right) right = w;
        if (!params.bottom) bottom = h;
        const Rect rect{left, top, right, bottom};
        if (auto ok = crop_doc(d, "image.trim", rect, true, background); !ok) return std::unexpected(std::move(ok.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return std::pair{json::Value(json::Object{{"x", json::Value(left)},
                                                  {"y", json::Value(top)},
                                                  {"width", json::Value(right - left)},
                                                  {"height", json::Value(bottom - top)}}),
                         Affine{{1, 0, 0, 1, -double(left), -double(top)}}};
      },
      [](Session& s2, const std::pair<json::Value, Affine>& done) { s2.sampler_transform = done.second; },
      [](std::pair<json::Value, Affine> done) { return CommandResult(std::move(done.first)); });
}

}  // namespace brevanto::image_cmds
