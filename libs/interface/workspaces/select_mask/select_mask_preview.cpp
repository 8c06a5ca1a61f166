/*
 * Builds the document the canvas shows while a selection is being refined. The flow starts in
 * preview_document: it makes a proxy copy at 1/factor, obtains a coverage for it, stores that
 * coverage as the proxy's selection and then shows it through a layer mask or colour veils,
 * depending on the view mode. The coverage is the edge band, the original selection or mask, or
 * the result of the refine command run in a scratch session. Coverage carries float values over a
 * region plus one value for everything outside it. Lengths in the parameters are in full-size
 * pixels, so they are divided by the factor before they meet the proxy.
 */
#include "interface/workspaces/select_mask/select_mask_preview.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "algo/matting/morphology.hpp"
#include "algo/selection/mask.hpp"
#include "color/color.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface::select_mask_view {

namespace {

// One byte per sample, so fractional coverage is kept in steps of 1/255 once it is written to a
// surface.
constexpr PixelFormat kMaskFormat{ColorMode::Grayscale, SampleType::U8, false};

// What the preview reads of "__view".
struct ViewRequest {
  Mode mode = Mode::OnionSkin;
  // A fraction from 0 to 1, not a percentage.
  float opacity = 0.5f;
  bool show_edge = false;
  bool show_original = false;
};

// Never fails: a missing entry, or one of the wrong type, leaves the default of its field
// standing.
ViewRequest view_request(const json::Value& params) {
  ViewRequest r;
  const json::Value* v = params.find("__view");
  if (v == nullptr || !v->is_object()) return r;
  if (const json::Value* m = v->find("mode"); m != nullptr && m->if_string() != nullptr)
    r.mode = from_id(*m->if_string()).value_or(Mode::OnionSkin);
  // The finite test comes before the clamp because std::clamp would let NaN through.
  if (const json::Value* o = v->find("opacity"); o != nullptr && o->if_number() != nullptr)
    if (const double d = o->if_number()->as_f64(); std::isfinite(d)) r.opacity = std::clamp(float(d), 0.0f, 1.0f);
  const auto flag = [&](std::string_view key) {
    const json::Value* b = v->find(key);
    return b != nullptr && b->if_bool() != nullptr && *b->if_bool();
  };
  r.show_edge = flag("showEdge");
  r.show_original = flag("showOriginal");
  return r;
}

std::uint8_t coverage_byte(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(std::round(c * 255.0f), 255.0f));
}

// The coverage with every value (and the outside) through `f`, clamped to 0..1.
template <class F>
Coverage mapped(const Coverage& c, F f) {
  // The outside value goes through `f` as well. When a veil inverts a selection with outside 0,
  // the outside becomes 1 and the veil also covers the canvas beyond the region.
  Coverage out{std::vector<float>(c.mask.size()), c.region, std::clamp(f(c.outside), 0.0f, 1.0f)};
  for (std::size_t i = 0; i < c.mask.size(); ++i) out.mask[i] = std::clamp(f(c.mask[i]), 0.0f, 1.0f);
  return out;
}

// A layer mask over the coverage: enabled, linked, density 1, feather 0.
LayerMask mask_of(const Coverage& c) {
  LayerMask m = LayerMask::reveal_all();
  m.surface = coverage_surface(c);
  return m;
}

// Divides a number by the factor: null when the result is not finite.
json::Value scaled(double v, std::uint32_t factor) { return json::Value(v / double(factor)); }

// The refine request at 1/factor: the workspace's parameters without "__view", with
// "output" "selection" and no decontamination, "radius" and "feather" (not below 0) and the
// strokes' sizes (not below 1) and points divided by the factor.
json::Value scaled_request(const json::Value& params, std::uint32_t factor) {
  // Works on its own object, so the caller's parameters keep their full-size values; parameters
  // that are not an object start from an empty one.
  json::Object p = params.if_object() != nullptr ? *params.if_object() : json::Object{};
  p.erase("__view");
  // Makes the command leave its result in the scratch document's selection, which is where
  // refine_coverage reads it.
  p.insert_or_assign("output", json::Value("selection"));
  p.insert_or_assign("decontaminate", json::Value(false));
  for (const char* key : {"radius", "feather"})
    if (const auto it = p.find(key); it != p.end()) {
      // An entry that is not a number becomes 0. At factor 4 a radius of 40 becomes 10, and -5
      // becomes 0.
      const json::Number* n = it->second.if_number();
      it->second = scaled(n != nullptr ? std::max(n->as_f64(), 0.0) : 0.0, factor);
    }
  if (const auto it = p.find("refineStrokes"); it != p.end())
    if (json::Array* strokes = it->second.if_array())
      for (json::Value& s : *strokes) {
        // Entries that are not objects stay in the list unchanged; they are not dropped here.
        json::Object* o = s.if_object();
        if (o == nullptr) continue;
        // A size of 2 at factor 4 would be 0.5 and is raised to 1. A missing size is not filled
        // in.
        if (const auto size = o->find("size"); size != o->end())
          if (const json::Number* n = size->second.if_number())
            size->second = json::Value(std::max(n->as_f64() / double(factor), 1.0));
        if (const auto points = o->find("points"); points != o->end())
          if (json::Array* list = points->second.if_array())
            for (json::Value& point : *list)
              if (json::Array* xy = point.if_array())
                for (json::Value& c : *xy)
                  if (const json::Number* n = c.if_number()) c = scaled(n->as_f64(), factor);
      }
  return json::Value(std::move(p));
}

// The refine result's coverage over `full`, or none when the run failed or was cancelled.
std::optional<Coverage> refine_coverage(const Document& proxy, std::optional<LayerId> target,
                                        const json::Value& params, std::uint32_t factor, const Rect& full,
                                        const std::optional<JobCtx>& job) {
  // The command runs in a session of its own, so its selection, layer choice and jobs stay apart
  // from the session the user is working in.
  Session scratch;
  // Must precede the dispatch, so that the command runs under the caller's job context.
  if (job) scratch.jobs->ctx = *job;
  (void)scratch.add_document(proxy);
  if (target && !scratch.select_layer(*target)) return std::nullopt;
  // Without a job this is always false and the run goes to its end.
  const auto cancelled = [&] { return job && job->is_cancelled(); };
  if (cancelled()) return std::nullopt;
  std::expected<Outcome, EngineError> ran = scratch.dispatch(kCommand, scaled_request(params, factor), false);
  if (!ran) return std::nullopt;
  // The dispatch may answer with a job still running; the selection can be read only after waiting
  // for it. A failed wait or a null answer gives no coverage.
  if (ran->pending) {
    const auto waited = scratch.wait_job(*ran->pending);
    if (!waited || waited->is_null()) return std::nullopt;
  }
  if (cancelled()) return std::nullopt;
  // A run that ends with no selection is still a result: it yields the default coverage, not
  // nullopt.
  const DocState* st = scratch.active_state();
  if (st == nullptr) return std::nullopt;
  return Coverage::read(st->doc->selection ? &*st->doc->selection : nullptr, full);
}

// The Show Edge band: the selection's dilation minus its erosion by the band radius, with
// the brush's strokes added (where they add) or taken out (where they subtract).
Coverage edge_coverage(const Surface* source, const json::Value& params, std::uint32_t factor, const Rect& full) {
  // A missing, negative or non-finite radius counts as 0, which the clamp below raises to 1 so
  // that the band keeps some width. A radius of 10 at factor 4 is 2.5 and rounds to 3.
  double d = 0.0;
  if (const json::Value* r = params.find("radius"); r != nullptr && r->if_number() != nullptr)
    if (const double v = r->if_number()->as_f64(); std::isfinite(v)) d = std::max(v, 0.0);
  const std::int32_t radius = static_cast<std::int32_t>(std::clamp(std::round(d / double(factor)), 1.0, 250.0));
  Rect region{};
  std::vector<float> band;
  if (source != nullptr) {
    const float outside = source->default_pixel().empty() ? 0.0f : source->default_pixel()[0];
    // With a non-zero default pixel the selection continues beyond its stored content, so content
    // bounds cannot limit the work and the whole canvas is taken.
    if (outside != 0.0f) {
      region = full;
    } else {
      const Rect b = source->content_bounds();
      // Adds in 64 bits and saturates, because bounds near the int32 limits would overflow.
      const auto grown = [](std::int32_t v, std::int64_t by) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + by, INT32_MIN, INT32_MAX));
      };
      // The margin is one pixel more than the radius, leaving room for the dilation. Bounds of 10
      // to 20 with radius 3 become 6 to 24 before clipping to the canvas.
      region = b.is_empty() ? Rect{}
                            : Rect::intersect(Rect{grown(b.x0, -(radius + 1)), grown(b.y0, -(radius + 1)),
                                                   grown(b.x1, radius + 1), grown(b.y1, radius + 1)},
                                              full);
      if (region.is_empty()) region = Rect{};
    }
    if (!region.is_empty()) {
      const std::vector<float> m = selection::mask_from_surface(source, region);
      const auto w = static_cast<std::uint32_t>(region.width()), h = static_cast<std::uint32_t>(region.height());
      // Deep inside the selection both results are 1 and far outside both are 0, so the difference
      // is 0 there; it rises only where the radius reaches across an edge.
      const std::vector<float> grow = matting::morph(m, w, h, std::uint32_t(radius), true);
      const std::vector<float> shrink = matting::morph(m, w, h, std::uint32_t(radius), false);
      const std::size_t n = std::size_t(w) * h;
      if (grow.size() == n && shrink.size() == n) {
        band.resize(n);
        for (std::size_t i = 0; i < n; ++i) band[i] = std::clamp(grow[i] - shrink[i], 0.0f, 1.0f);
      } else {
        // Drops the region together with the band, since the mask's length has to match its
        // region.
        region = Rect{};
      }
    }
  }
  Coverage out{std::move(band), region, 0.0f};
  const json::Value* strokes = params.find("refineStrokes");
  if (strokes == nullptr || !strokes->is_array()) return out;
  // One malformed stroke rejects the whole list, and the band is then shown without any strokes.
  const std::optional<std::vector<matting::brush::EdgeStroke>> list = scaled_strokes(*strokes->if_array(), factor);
  if (!list) return out;
  const std::optional<matting::brush::EdgeBrush> brush = matting::brush::EdgeBrush::create(*list, full);
  if (!brush) return out;
  // The union of the band's region and the brush's rectangle, within the canvas.
  Rect u = out.region;
  // Strokes may lie away from the selection's edge, so the result has to reach over both
  // rectangles.
  const Rect br = brush->area();
  if (!br.is_empty())
    u = u.is_empty() ? br : Rect{std::min(u.x0, br.x0), std::min(u.y0, br.y0), std::max(u.x1, br.x1), std::max(u.y1, br.y1)};
  u = Rect::intersect(u, full);
  if (u.is_empty()) return Coverage{{}, Rect{}, 0.0f};
  Coverage combined{std::vector<float>(std::size_t(u.width()) * std::size_t(u.height())), u, 0.0f};
  std::size_t i = 0;
  for (std::int32_t y = u.y0; y < u.y1; ++y)
    for (std::int32_t x = u.x0; x < u.x1; ++x, ++i) {
      // Pixels outside the band's region start at 0, where an adding stroke can still raise them.
      float e = 0.0f;
      if (out.region.contains(x, y))
        e = out.mask[std::size_t(y - out.region.y0) * std::size_t(out.region.width()) + std::size_t(x - out.region.x0)];
      // The sign carries the stroke's mode: negative removes, positive adds. With a band of 0.8, a
      // brush of -0.25 gives 0.8 * 0.75 = 0.6, -1 gives 0, and 0.5 leaves 0.8. NaN is tested first
      // because comparisons with it are false.
      const float b = brush->at(x, y);
      float v = e;
      if (std::isnan(b)) v = e;
      else if (std::isnan(e)) v = b < 0.0f ? 0.0f : b;
      else v = b < 0.0f ? e * (b + 1.0f) : std::max(e, b);
      combined.mask[i] = v;
    }
  return combined;
}

// Hides every layer that is neither the target, nor a group enclosing it, nor inside it.
void isolate(Document& doc, LayerId target) {
  // Paths are compared by prefix. For a target at {2,0}, the group {2} and the child {2,0,1} stay,
  // while the sibling {2,1} is hidden. An unknown target changes nothing.
  const std::optional<Document::IndexPath> at = doc.path_of(target);
  if (!at) return;
  const auto prefix = [](const Document::IndexPath& a, const Document::IndexPath& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
  };
  // Paths are gathered first and the layers changed afterwards, so the document is not edited
  // during the walk.
  std::vector<Document::IndexPath> hidden;
  for (const Document::WalkEntry& e : doc.walk())
    if (!prefix(e.path, *at) && !prefix(*at, e.path)) hidden.push_back(e.path);
  for (const Document::IndexPath& p : hidden)
    if (Layer* l = doc.layer_at_mut(p)) l->visible = false;
}

// Replaces any mask the layer already had; does nothing when the layer is not found.
void set_target_mask(Document& doc, LayerId target, const Coverage& c) {
  if (Layer* l = doc.layer_mut(target)) l->mask = mask_of(c);
}

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

}  // namespace

// A factor of 0 is taken as 1, which keeps the divisions in scaled_request valid.
json::Value refine_request(const json::Value& params, std::uint32_t factor) {
  return scaled_request(params, std::max<std::uint32_t>(factor, 1));
}

// A null mask gives the default coverage, and an empty or NaN default pixel counts as 0.
Coverage Coverage::read(const Surface* mask, const Rect& region) {
  if (mask == nullptr) return Coverage{};
  const std::vector<float> d = mask->default_pixel();
  const float outside = d.empty() || std::isnan(d[0]) ? 0.0f : std::clamp(d[0], 0.0f, 1.0f);
  Rect r = region;
  // With 0 outside, only the part holding content needs reading. Any other outside value requires
  // the whole region, as pixels without content matter too.
  if (outside == 0.0f) {
    r = Rect::intersect(region, mask->content_bounds());
    if (r.is_empty()) r = Rect{};
  }
  return Coverage{selection::mask_from_surface(mask, r), r, outside};
}

// An empty region, or a mask whose length does not match it, leaves a uniform surface holding just
// the outside value.
Surface coverage_surface(const Coverage& c) {
  const float outside = std::isnan(c.outside) ? 0.0f : std::clamp(c.outside, 0.0f, 1.0f);
  const float d[1] = {outside};
  Surface s = Surface::with_default(kMaskFormat, d);
  const std::uint64_t n = std::uint64_t(c.region.width()) * std::uint64_t(c.region.height());
  if (!c.region.is_empty() && c.mask.size() == n) {
    std::vector<std::uint8_t> bytes(c.mask.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = coverage_byte(c.mask[i]);
    s.write_interleaved(c.region, bytes);
  }
  return s;
}

// All or nothing: a stroke without a points array, or with a point that cannot be read, makes the
// result nullopt.
std::optional<std::vector<matting::brush::EdgeStroke>> scaled_strokes(const json::Array& strokes, std::uint32_t factor) {
  const float f = float(std::max<std::uint32_t>(factor, 1));
  std::vector<matting::brush::EdgeStroke> out;
  out.reserve(strokes.size());
  for (const json::Value& s : strokes) {
    const json::Value* points = s.is_object() ? s.find("points") : nullptr;
    if (points == nullptr || !points->is_array()) return std::nullopt;
    matting::brush::EdgeStroke e;
    for (const json::Value& p : *points->if_array()) {
      const std::optional<std::array<double, 2>> xy = stroke_point(p);
      if (!xy) return std::nullopt;
      e.points.emplace_back(float((*xy)[0]) / f, float((*xy)[1]) / f);
    }
    const json::Value* size = s.find("size");
    // The fallback of 30 is in full-size pixels and is divided like a given size: at factor 4 it
    // becomes 7.5.
    const float given = size != nullptr && size->if_number() != nullptr ? float(size->if_number()->as_f64()) : 30.0f;
    e.size = std::max(given / f, 1.0f);
    const json::Value* mode = s.find("mode");
    // Anything but the exact string "subtract", a missing mode included, adds.
    e.add = !(mode != nullptr && mode->if_string() != nullptr && *mode->if_string() == "subtract");
    out.push_back(std::move(e));
  }
  return out;
}

// Without a mask the fill covers the whole canvas; with one it shows in proportion to the mask,
// times the opacity.
Layer veil(std::string_view name, const Color& color, std::optional<Surface> mask, float opacity) {
  Layer l = Layer::create(name, LayerContent(Fill{Fill::Solid{color}}));
  l.opacity = opacity;
  if (mask) {
    LayerMask m = LayerMask::reveal_all();
    m.surface = std::move(*mask);
    l.mask = std::move(m);
  }
  return l;
}

// Returns null when the refine run fails or is cancelled. The given document is left as it is; all
// changes go to the proxy.
std::shared_ptr<const Document> preview_document(const Document& doc, std::optional<LayerId> target,
                                                 const json::Value& params, std::uint32_t factor,
                                                 const std::optional<JobCtx>& job) {
  const ViewRequest view = view_request(params);
  const std::uint32_t f = std::max<std::uint32_t>(factor, 1);
  Document proxy = proxy::proxy_document(doc, f);
  // Rect coordinates are signed 32-bit, so larger dimensions are capped before the conversion.
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Rect full{0, 0, std::int32_t(std::min(proxy.width, kMax)), std::int32_t(std::min(proxy.height, kMax))};
  // A target that is not in the proxy is treated as no target: the steps that need a layer are
  // skipped.
  const bool present = target && proxy.layer(*target) != nullptr;
  // The selection, else the target layer's mask.
  std::optional<Surface> source;
  if (proxy.selection)
    source = *proxy.selection;
  else if (present)
    if (const Layer* l = proxy.layer(*target); l->mask) source = l->mask->surface;
  const Surface* src = source ? &*source : nullptr;
  Coverage c;
  // Show Edge wins when both flags are set. Neither of the two runs the refine command, so they
  // work without the job.
  if (view.show_edge) {
    c = edge_coverage(src, params, f, full);
  } else if (view.show_original) {
    c = Coverage::read(src, full);
  } else {
    // Has to run before the proxy's selection is replaced below, since the command refines the
    // selection the proxy still holds.
    std::optional<Coverage> refined = refine_coverage(proxy, present ? target : std::nullopt, params, f, full, job);
    if (!refined) return nullptr;
    c = std::move(*refined);
  }
  // Done in every mode; for MarchingAnts it is the only change.
  proxy.selection = coverage_surface(c);
  const float o = view.opacity;
  switch (view.mode) {
    case Mode::OnionSkin:
      if (present) {
        isolate(proxy, *target);
        // Unselected parts fade to 1 - o instead of vanishing. At opacity 0.75, a coverage of 0 is
        // drawn at 0.25, 0.5 at 0.625 and 1 at 1.
        set_target_mask(proxy, *target, mapped(c, [o](float v) { return v + (1.0f - v) * (1.0f - o); }));
      }
      break;
    case Mode::MarchingAnts:
      break;
    case Mode::Overlay:
      // The inverted coverage leaves selected pixels clear and tints the rest. A coverage of 0.25
      // at opacity 0.5 gets 0.75 * 0.5 = 0.375 of the red.
      proxy.layers.push_back(veil("Overlay", rgb(1, 0, 0), coverage_surface(mapped(c, [](float v) { return 1.0f - v; })), o));
      break;
    case Mode::OnBlack:
      proxy.layers.push_back(veil("On Black", rgb(0, 0, 0), coverage_surface(mapped(c, [](float v) { return 1.0f - v; })), o));
      break;
    case Mode::OnWhite:
      proxy.layers.push_back(veil("On White", rgb(1, 1, 1), coverage_surface(mapped(c, [](float v) { return 1.0f - v; })), o));
      break;
    case Mode::BlackWhite:
      // Order matters: opaque black hides the image, then white goes on top through the coverage,
      // so partial coverage shows as grey. The view's opacity is not used here.
      proxy.layers.push_back(veil("Black", rgb(0, 0, 0), std::nullopt, 1.0f));
      proxy.layers.push_back(veil("White", rgb(1, 1, 1), coverage_surface(mapped(c, [](float v) { return v; })), 1.0f));
      break;
    case Mode::OnLayers:
      // The other layers stay visible, unlike in OnionSkin, so the cut-out is seen against them.
      // The mapping only clamps the values.
      if (present) set_target_mask(proxy, *target, mapped(c, [](float v) { return v; }));
      break;
  }
  return std::make_shared<const Document>(std::move(proxy));
}

}  // namespace brevanto::interface::select_mask_view
