/*
 * Maps a convex quad of the document onto an upright canvas and makes that canvas the document's
 * new extent. Two maps come from the same corners: a homography that resamples pixels, and an
 * averaged affine for layer geometry, document marks and colour samplers. One closure applies both
 * to a copy of the document, pixels first, then geometry, size and resolution. It runs as an edit
 * job, or, when some layer must first become pixels, as the second edit of a compound step. A
 * failure can leave that copy partly changed, so the copy must be dropped on error.
 */
#include "engine/commands/perspective_crop/perspective_crop_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <variant>

#include "algo/transform/warp.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/analysis/compound.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/rasterize.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::perspective_crop_cmds {

namespace {

constexpr std::string_view kId = "image.perspectiveCrop";
constexpr double kMaxSide = 300000.0;
// Bound on the absolute value of a corner coordinate, so corners may lie outside the canvas, on
// the negative side too.
constexpr double kReach = 10000000.0;
constexpr std::string_view kSummary =
    R"({"corners":[[x,y],[x,y],[x,y],[x,y]] (top-left, top-right, bottom-right, bottom-left; a convex quad, document px),"width":px,"height":px,"resolution":ppi,"interpolation":"bicubic|bilinear|nearest"="bicubic"} → {width,height,resolution,corners} (the quad is mapped onto an upright width x height canvas, all layers, one undo step; no width/height: the quad's mean side lengths, one alone keeps its proportions; type, shape, fill and smart object layers are rasterized))";
constexpr std::string_view kChannelLabel = "a perspective crop of a mask or channel";

EngineError bad(std::string message) { return EngineError::invalid_params(kId, message); }

// Turns an allocation failure into the command's error. The promise that the document was not
// changed holds because the resampling works on a copy which is installed only on success.
EngineError warp_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() +
                             "); the document was not changed");
}

// An explicit JSON null counts as absent, so width, height, resolution and interpolation can each
// be passed as null to get their default.
const json::Value* given(const std::optional<json::Value>& v) { return v && !v->is_null() ? &*v : nullptr; }

std::expected<Quad, EngineError> read_corners(const std::optional<json::Value>& corners) {
  // One message serves for an absent value, a wrong number of corners and a malformed point; only
  // an out-of-range coordinate gets a message naming the corner.
  const EngineError shape = bad(std::string(PerspectiveCropParams::kNotAnObject));
  const json::Array* list = corners ? corners->if_array() : nullptr;
  if (list == nullptr || list->size() != 4) return std::unexpected(shape);
  Quad q{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Array* pt = (*list)[i].if_array();
    if (pt == nullptr || pt->size() != 2 || !(*pt)[0].is_number() || !(*pt)[1].is_number())
      return std::unexpected(shape);
    const double x = (*pt)[0].if_number()->as_f64(), y = (*pt)[1].if_number()->as_f64();
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kReach || std::fabs(y) > kReach)
      return std::unexpected(bad("corner [" + json::write_compact((*pt)[0]) + ", " + json::write_compact((*pt)[1]) +
                                 "] must be finite and within ±10000000 px"));
    q[i] = {x, y};
  }
  return q;
}

// A given side: absent, or a whole number of pixels 1..300000.
std::expected<std::optional<double>, EngineError> out_size(const std::optional<json::Value>& v, std::string_view key) {
  const json::Value* g = given(v);
  if (g == nullptr) return std::nullopt;
  // A non-number becomes NaN, which fails the negated range test below just as a number out of
  // range does. Rounding comes first, so 0.5 is accepted as 1 and 0.4 is refused as 0.
  const double r = g->is_number() ? std::round(g->if_number()->as_f64()) : std::nan("");
  if (!(r >= 1.0 && r <= kMaxSide))
    return std::unexpected(bad("`" + std::string(key) + "` = " + json::write_compact(*g) +
                               " must be a number of pixels from 1 to 300000"));
  return r;
}

std::string side_text(double n) {
  // Converting an infinity or NaN to an integer is undefined, so these are written as words before
  // the cast.
  if (!std::isfinite(n)) return n > 0 ? "inf" : "NaN";
  return std::to_string(static_cast<long long>(n));
}

// True when at least one layer, at any depth the walk reaches, holds content other than pixels
// that the homography cannot resample directly. The answer picks between the two ways the crop is
// run.
bool needs_rasterizing(const Document& d) {
  for (const auto& e : d.walk()) {
    const auto k = e.layer->content.kind();
    if (k == LayerContent::Kind::Fill || k == LayerContent::Kind::Text || k == LayerContent::Kind::Shape ||
        k == LayerContent::Kind::Smart)
      return true;
  }
  return false;
}

}  // namespace

// The affine that best stands for the perspective as a whole: it sends the mean of the top and
// bottom edges to (W, 0), the mean of the left and right edges to (0, H), and the corners'
// centroid to the canvas centre. For the upright quad (10,20) to (110,70) with W = 200 and H =
// 100, the edges are (100,0) and (0,50), so the scale is 2 on both axes and the shift is
// (-20,-40), which takes (10,20) to (0,0).
Affine mean_affine(const Quad& q, double W, double H) {
  const double ux = ((q[1][0] - q[0][0]) + (q[2][0] - q[3][0])) / 2.0;
  const double uy = ((q[1][1] - q[0][1]) + (q[2][1] - q[3][1])) / 2.0;
  const double vx = ((q[3][0] - q[0][0]) + (q[2][0] - q[1][0])) / 2.0;
  const double vy = ((q[3][1] - q[0][1]) + (q[2][1] - q[1][1])) / 2.0;
  const double det = ux * vy - uy * vx;
  // Parallel or vanishing mean edges cannot be inverted, and dividing by such a determinant would
  // give unusable coefficients.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return Affine::identity();
  const double a = W * vy / det, c = -W * vx / det, b = -H * uy / det, d = H * ux / det;
  const double mx = (q[0][0] + q[1][0] + q[2][0] + q[3][0]) / 4.0, my = (q[0][1] + q[1][1] + q[2][1] + q[3][1]) / 4.0;
  return Affine{{a, b, c, d, W / 2.0 - (a * mx + c * my), H / 2.0 - (b * mx + d * my)}};
}

// Resamples raster pixels and layer masks in place, walking nested groups with an explicit stack
// instead of recursion. The stacked pointers stay valid because no layer list grows or shrinks
// during the walk. On an error or a cancel, the layers already visited keep their new pixels.
std::expected<void, EngineError> warp_layers(LayerList& layers, const Homography& h,
                                             transform::Interp interp, const Rect& out,
                                             const std::array<float, 4>& background, const Interrupt& interrupt) {
  std::vector<Layer*> work;
  for (Layer& l : layers) work.push_back(&l);
  // Each layer's bands fill its share of the walk; a report is passed on only when it
  // raises the fraction.
  std::size_t total = 0;
  // Groups are counted too, since the main loop below also finishes one unit for a group. Without
  // that the fraction would pass 1.
  for (std::vector<Layer*> count = work; !count.empty();) {
    Layer* l = count.back();
    count.pop_back();
    ++total;
    if (auto* g = l->content.get_if<LayerContent::Group>())
      for (Layer& child : g->children) count.push_back(&child);
  }
  std::size_t done = 0;
  float reported = 0.0f;
  const auto report = [&](double at) {
    const float f = static_cast<float>(at / static_cast<double>(std::max<std::size_t>(total, 1)));
    if (f <= reported) return;
    reported = f;
    interrupt.report(f);
  };
  while (!work.empty()) {
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    Layer* l = work.back();
    work.pop_back();
    if (auto* g = l->content.get_if<LayerContent::Group>()) {
      for (Layer& child : g->children) work.push_back(&child);
    } else if (auto* px = l->content.get_if<LayerContent::Raster>()) {
      const Rect b = px->content_bounds();
      const double first = static_cast<double>(done);
      // The warp's own 0..1 progress is shifted by the layers already finished. With 4 layers, one
      // done and the second half way, the report is 1.5 / 4 = 0.375.
      const Interrupt share{interrupt.cancelled, [&report, first](float f) { report(first + f); }};
      std::expected<Surface, transform::WarpFailure> warped =
          b.is_empty() ? std::expected<Surface, transform::WarpFailure>(
                             Surface(PixelFormat{px->format.mode, px->format.sample, true}))
                       : transform::warp(*px, b, h, interp, share, out);
      if (!warped) {
        if (std::holds_alternative<interrupt::Cancelled>(warped.error()))
          return std::unexpected(EngineError::cancelled());
        return std::unexpected(warp_memory(std::get<AllocationError>(warped.error())));
      }
      // A background layer must stay opaque over the whole canvas, so the warped pixels are laid
      // over the background colour. Parts of the quad beyond the old pixels show that colour
      // instead of transparency.
      if (edit_cmds::is_background_layer(*l)) {
        Surface filled(px->format);
        filled.fill_rect(out, from_rgba(px->format, background));
        transform_cmds::composite_over(filled, *warped);
        filled.prune();
        *px = std::move(filled);
      } else {
        *px = std::move(*warped);
      }
    }
    // Outside the raster branch on purpose: a group or another kind of layer can carry a mask,
    // which has to follow the crop as well.
    if (l->mask) {
      auto m = warp_gray(l->mask->surface, h, interp, out);
      if (!m) return std::unexpected(std::move(m.error()));
      l->mask->surface = std::move(*m);
    }
    // The cached fill was made for the old geometry.
    l->fill_cache.reset();
    report(static_cast<double>(++done));
  }
  return {};
}

// Resamples a single-channel surface such as a mask, channel or selection. The values are paired
// with an alpha of 1 before the warp, so the result tells how much of a pixel came from the
// source, and the rest is filled with the surface's default value. It takes no interrupt, so a
// cancel is noticed only between surfaces.
std::expected<Surface, EngineError> warp_gray(const Surface& surface, const Homography& h, transform::Interp interp,
                                              const Rect& out) {
  const float d = surface.default_pixel()[0];
  Surface result = Surface::with_default(surface.format, std::vector<float>{d});
  const Rect b = surface.content_bounds();
  if (b.is_empty()) return result;
  auto v = allocation::read_region(surface, b, kChannelLabel);
  if (!v) return std::unexpected(std::move(v.error()));
  // Filling with 1 sets the alpha slots; the loop then overwrites just the even slots with the
  // values.
  auto pairs = allocation::filled(v->size() * 2, kChannelLabel, 1.0f);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  for (std::size_t i = 0; i < v->size(); ++i) (*pairs)[2 * i] = (*v)[i];
  Surface lifted(PixelFormat{surface.format.mode, surface.format.sample, true});
  if (auto w = lifted.try_write_region(b, *pairs); !w) return std::unexpected(warp_memory(w.error()));
  auto warped = transform::warp(lifted, b, h, interp, out);
  if (!warped) return std::unexpected(warp_memory(warped.error()));
  const Rect area = Rect::intersect(warped->content_bounds(), out);
  if (area.is_empty()) return result;
  auto wv = allocation::read_region(*warped, area, kChannelLabel);
  if (!wv) return std::unexpected(std::move(wv.error()));
  auto values = allocation::filled(wv->size() / 2, kChannelLabel, d);
  if (!values) return std::unexpected(std::move(values.error()));
  for (std::size_t i = 0; i < values->size(); ++i) {
    // Blends by coverage towards the default. A value of 0 with alpha 0.25 over a default of 1
    // gives 0 + 0.75 * 1 = 0.75, so the edge of a mask fades into its surroundings and not into
    // black.
    const float value = (*wv)[2 * i], a = (*wv)[2 * i + 1];
    (*values)[i] = value * a + (1.0f - a) * d;
  }
  if (auto w = result.try_write_region(area, *values); !w) return std::unexpected(warp_memory(w.error()));
  result.prune();
  return result;
}

// Checks the parameters before it asks for a document, so a malformed call is reported as such
// even when none is open. Nothing is changed until the memory budget and the homography have also
// been accepted.
std::expected<json::Value, EngineError> perspective_crop(Session& s, const PerspectiveCropParams& p) {
  auto quad = read_corners(p.corners);
  if (!quad) return std::unexpected(std::move(quad.error()));
  if (!convex_quad(*quad))
    return std::unexpected(bad("the corners must form a convex quadrilateral at least 1 px in area, in order "
                               "top-left, top-right, bottom-right, bottom-left (clockwise on screen)"));
  const auto [w0, h0] = quad_size(*quad);
  auto gw = out_size(p.width, "width");
  if (!gw) return std::unexpected(std::move(gw.error()));
  auto gh = out_size(p.height, "height");
  if (!gh) return std::unexpected(std::move(gh.error()));
  double W = w0, H = h0;
  if (*gw && *gh) {
    W = **gw, H = **gh;
  } else if (*gw) {
    // One given side scales the other by the quad's mean proportions: a 400 x 300 quad with width
    // 800 gives height 600.
    W = **gw, H = h0 * **gw / w0;
  } else if (*gh) {
    W = w0 * **gh / h0, H = **gh;
  }
  // Sides taken from the quad or derived by proportion can be fractional or below one pixel, so
  // they are rounded and held to at least 1.
  W = std::max(std::round(W), 1.0);
  H = std::max(std::round(H), 1.0);
  for (const double side : {W, H})
    if (!(side <= kMaxSide))
      return std::unexpected(bad("the output would be " + side_text(side) + " px on a side; the limit is 300000"));
  std::optional<float> resolution;
  if (const json::Value* r = given(p.resolution)) {
    const double v = r->is_number() ? r->if_number()->as_f64() : std::nan("");
    if (!(std::isfinite(v) && v >= 1.0 && v <= 10000.0))
      return std::unexpected(bad("`resolution` = " + json::write_compact(*r) +
                                 " must be a number of pixels per inch from 1 to 10000"));
    resolution = static_cast<float>(v);
  }
  transform::Interp interp = transform::Interp::Bicubic;
  if (const json::Value* i = given(p.interpolation)) {
    const std::string* name = i->if_string();
    if (name == nullptr || !(*name == "bicubic" || *name == "bilinear" || *name == "nearest" || *name == "nearestNeighbor"))
      return std::unexpected(bad("`interpolation` = " + json::write_compact(*i) +
                                 " must be \"bicubic\", \"bilinear\" or \"nearest\""));
    interp = transform::parse_interp(*name);
  }
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The casts are in range because both sides are now whole numbers from 1 to 300000.
  const auto width = static_cast<std::uint32_t>(W), height = static_cast<std::uint32_t>(H);
  if (auto ok = image_cmds::check_resample_budget(kId, st->doc->depth, st->doc->mode, width, height, ""); !ok)
    return std::unexpected(std::move(ok.error()));
  const bool rasterize = needs_rasterizing(*st->doc);
  const auto h = quad_to_rect(*quad, W, H);
  if (!h) return std::unexpected(bad("the corners don't define a perspective"));
  const Affine A = mean_affine(*quad, W, H);
  const Rect out{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};

  json::Array corners;
  for (const auto& c : *quad) {
    json::Array pt;
    pt.emplace_back(c[0]);
    pt.emplace_back(c[1]);
    corners.emplace_back(std::move(pt));
  }
  // The answer from the sizes of the document the step installs.
  struct Sizes {
    std::uint32_t width = 0, height = 0;
    float resolution = 0;
  };
  // The corners are captured by value because, on the job path, the answer is built after this
  // function's locals are gone.
  const auto answer = [corners](const Sizes& d) {
    return json::Value(json::Object{
        {"width", json::Value(d.width)},
        {"height", json::Value(d.height)},
        {"resolution", std::isfinite(d.resolution) ? json::Value(double(d.resolution)) : json::Value()},
        {"corners", json::Value(corners)}});
  };
  // The crop proper, on the edit's or the job's copy of the document.
  const auto crop = [h = *h, interp, out, A, width, height, resolution](
                        Document& d, const std::array<float, 4>& background,
                        const Interrupt& interrupt) -> std::expected<int, EngineError> {
    // The geometry is transformed at the resolution the document had before the crop, so that
    // value is taken here and the new one is assigned last.
    const float ppi = d.resolution;
    const InterruptCheck& cancelled = interrupt.cancelled;
    if (auto ok = warp_layers(d.layers, h, interp, out, background, interrupt); !ok)
      return std::unexpected(std::move(ok.error()));
    for (AlphaChannel& ch : d.channels) {
      // The compound path passes an empty interrupt, so the callback has to be tested before it is
      // called.
      if (cancelled && cancelled()) return std::unexpected(EngineError::cancelled());
      auto g = warp_gray(ch.surface, h, interp, out);
      if (!g) return std::unexpected(std::move(g.error()));
      ch.surface = std::move(*g);
    }
    if (d.selection) {
      auto g = warp_gray(*d.selection, h, interp, out);
      if (!g) return std::unexpected(std::move(g.error()));
      d.selection = std::move(*g);
    }
    // The quick mask is dropped and not resampled, unlike the channels and the selection.
    d.quick_mask.reset();
    for (Layer& l : d.layers) canvas_geom::transform_layer_geometry(l, A, true, ppi);
    canvas_geom::transform_doc_marks(d, A);
    d.width = width;
    d.height = height;
    // refresh reads a document while it writes to the layers, so it gets a separate copy. The copy
    // is taken after the new size is set, so that refresh sees the cropped canvas.
    const Document snapshot = d;
    canvas_geom::refresh(snapshot, d.layers, false);
    if (resolution) d.resolution = *resolution;
    return 0;
  };

  if (!rasterize) {
    // One step, computed as an edit job: the layers are resampled one after another, the
    // cancel read before each and between the bands of its pixels; the colour samplers follow the crop when it is committed.
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
    return jobs::edit_job(
        s, "Perspective Crop",
        [crop, background = s.tool.background](Document& d, JobCtx& ctx) -> std::expected<Sizes, EngineError> {
          static constexpr std::string_view kLabel = "Perspective Crop";
          ctx.progress(kLabel, 0.0f);
          // The layers carry the progress up to 0.9, the channels and the selection the rest.
          const Interrupt interrupt = ctx.interrupt(kLabel, 0.0f, 0.9f);
          auto done = crop(d, background, interrupt);
          if (!done) return std::unexpected(std::move(done.error()));
          // A last look at the cancel flag, since the geometry work at the end of the crop does
          // not read it.
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 1.0f);
          return Sizes{d.width, d.height, d.resolution};
        },
        [A](Session& s2, const Sizes&) { s2.sampler_transform = A; },
        [answer](Sizes made) { return CommandResult(answer(made)); });
  }

  // A document whose type or shapes must become pixels first stays one compound step of two
  // edits (the rasterizing, then the crop), run here.
  auto done = analysis_cmds::compound(s, "Perspective Crop", [&](Session& in) -> std::expected<json::Value, EngineError> {
    // Rasterizing has to come first: the pixel walk leaves the content of other layer kinds as it
    // is, and the crop would then move them by the affine alone.
    if (auto r = extra_cmds::rasterize_all(in); !r) return std::unexpected(std::move(r.error()));
    const std::array<float, 4> background = in.tool.background;
    // Set before the edit so that it is in place when the edit installs the document. If the edit
    // fails it is cleared again, or it would linger after a crop that never happened.
    in.sampler_transform = A;
    auto r = in.edit("Perspective Crop", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      return crop(d, background, {});
    });
    if (!r) {
      in.sampler_transform.reset();
      return std::unexpected(std::move(r.error()));
    }
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The state is read afresh because the two edits have replaced the document that was examined at
  // the start.
  const Document& d = *s.active_state()->doc;
  return answer(Sizes{d.width, d.height, d.resolution});
}

// Registers the one command, enabled by the has_doc test, with the summary text attached.
std::vector<CommandSpec> specs() {
  return {commands::with_summary(
      commands::command<PerspectiveCropParams, perspective_crop>(kId, "Perspective Crop", {}, color_cmds::has_doc),
      kSummary)};
}

}  // namespace brevanto::perspective_crop_cmds
