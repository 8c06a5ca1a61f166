/*
 * Keeps the state of a wide-angle correction and turns it into a preview on a proxy of at most 800
 * pixels a side. open_dialog builds the proxy and renders once; later edits through verbs,
 * end_drag and remove_near change the settings and set dirty, and render or start_render clears
 * it. Both rendering paths go through render_proxy and hand their result to take, the background
 * one by way of a channel that poll_render empties. Constraints are held in document pixels and
 * scaled down just for solving, so overlay curves and the committed parameters need no conversion
 * back.
 */
#include "interface/workspaces/wide_angle/wide_angle_model.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "algo/resample/resample.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/channel.hpp"

namespace brevanto::interface::wide_angle_ui {

// What one render produces, bundled so that a worker thread can send it whole through the channel.
// The time in ms covers both the solve and the warp.
struct RenderedPreview {
  wideangle::WideMesh mesh;
  Surface corrected;
  double ms = 0;
};

namespace {

// The mesh of `params` over `r` and the proxy warped through it; none once stopped.
std::optional<RenderedPreview> render_proxy(const Surface& proxy, const wideangle::WideAngle& params, const Rect& r,
                                            const Interrupt& interrupt) {
  const auto t0 = std::chrono::steady_clock::now();
  RenderedPreview out;
  out.mesh = wideangle::solve(params, r, interrupt);
  // A stopped solve may have left the mesh incomplete, so it is dropped before the warp. The warp
  // takes no interrupt: a stop that comes during it still lets the body finish and send.
  if (interrupt.stop_requested()) return std::nullopt;
  const auto tris = out.mesh.triangles();
  auto warped = warp::warp_triangles(proxy, r, out.mesh.vertices, tris, warp::Interp::Bilinear);
  // When the warp cannot allocate, the preview keeps the source.
  out.corrected = warped ? std::move(*warped) : proxy;
  out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

// Once open_dialog has set the sides from proxy_size they are at most 800, so the narrowing casts
// lose nothing.
Rect proxy_rect(const WideAngleDialog& d) {
  return Rect{0, 0, static_cast<std::int32_t>(d.proxy_w), static_cast<std::int32_t>(d.proxy_h)};
}

// A point given as an array of at least two numbers; the first two are x and y.
std::optional<Point> point_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Array* a = v->if_array();
  if (a == nullptr || a->size() < 2) return std::nullopt;
  const json::Number* x = (*a)[0].if_number();
  const json::Number* y = (*a)[1].if_number();
  if (x == nullptr || y == nullptr) return std::nullopt;
  return Point{x->as_f64(), y->as_f64()};
}

// Gives null for an absent key, which point_of accepts, so the two can be chained without a check
// between them.
const json::Value* member(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

}  // namespace

ProxySize proxy_size(std::int64_t width, std::int64_t height) {
  const std::int64_t w = std::max<std::int64_t>(width, 0), h = std::max<std::int64_t>(height, 0);
  ProxySize p;
  // Rounds up so that the longer side fits kProxySide: 4000 x 3000 gives k = 4799 / 800 = 5 and a
  // proxy of 800 x 600, while 801 x 10 gives k = 2 and 401 x 5. An empty document would give 0
  // here, and the max keeps k at 1 so that the divisions below and 1 / k stay valid.
  p.k = std::max<std::int64_t>(1, (std::max(w, h) + kProxySide - 1) / kProxySide);
  p.width = static_cast<std::uint64_t>((w + p.k - 1) / p.k);
  p.height = static_cast<std::uint64_t>((h + p.k - 1) / p.k);
  return p;
}

wideangle::Orientation parse_orientation(std::string_view text) {
  if (text == "vertical") return wideangle::Orientation::Vertical;
  if (text == "horizontal") return wideangle::Orientation::Horizontal;
  return wideangle::Orientation::Free;
}

std::vector<std::uint8_t> tex_image(const Surface& surface, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::array<std::uint8_t, 4>> px(n);
  if (n > 0)
    surface.read_rgba8_into(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, px);
  std::vector<std::uint8_t> out(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = px[i];
    std::uint8_t* o = &out[i * 4];
    const std::uint32_t a = p[3];
    // Colour under full transparency is cleared, since in premultiplied form it would otherwise
    // bleed into neighbours when the texture is filtered.
    if (a == 0) {
      o[0] = o[1] = o[2] = o[3] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      if (a == 255) {
        o[c] = p[c];
      } else {
        // Division by 255 with rounding, in integers: colour 200 at alpha 128 gives t = 25728,
        // then (25728 + 100) >> 8 = 100.
        const std::uint32_t t = std::uint32_t{p[c]} * a + 128;
        o[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
      }
    }
    o[3] = p[3];
  }
  return out;
}

// Works on a copy, so the settings stay in document pixels. At a scale of 0.2 and an origin of 0,
// the point (1000, 500) becomes (200, 100); everything except the constraint points is passed on
// as it is.
wideangle::WideAngle WideAngleDialog::proxy_params() const {
  wideangle::WideAngle p = settings;
  const auto to_proxy = [&](const Point& q) {
    return Point{(q.x - doc_rect.x0) * proxy_scale, (q.y - doc_rect.y0) * proxy_scale};
  };
  for (wideangle::Constraint& c : p.constraints) {
    c.a = to_proxy(c.a);
    c.b = to_proxy(c.b);
  }
  return p;
}

// The dialog's end of a background render. It is not copyable because destroying any copy would
// set the shared flag and stop the render the others still wait for.
struct RenderJob {
  RenderJob(Receiver<RenderedPreview> r, wideangle::WideAngle s) : rx(std::move(r)), settings(std::move(s)) {}
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;
  ~RenderJob() { stop->store(true); }
  Receiver<RenderedPreview> rx;
  // The settings as they were at the start; poll_render records these with the result, because the
  // dialog's own may have changed since.
  wideangle::WideAngle settings;
  // Shared with the thread's body, which may outlive this job and must still be able to read the
  // flag.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// The one place where a result enters the dialog, for both rendering paths. It leaves dirty alone,
// so an edit made during a background render still asks for another.
void take(WideAngleDialog& d, RenderedPreview&& got, const wideangle::WideAngle& for_settings) {
  d.overlay_mesh = std::move(got.mesh);
  d.overlay_for = for_settings;
  // The solve ran in proxy pixels, so its residual is scaled back to document pixels: 0.4 at a
  // scale of 0.2 is reported as 2.
  d.residual = d.proxy_scale > 0 ? d.overlay_mesh->residual / d.proxy_scale : d.overlay_mesh->residual;
  d.corrected = std::move(got.corrected);
  d.out_changed = true;
  d.render_ms = got.ms;
}

}  // namespace

void WideAngleDialog::render() {
  job.reset();
  // With an interrupt that never stops, render_proxy has no path to an empty result, which is why
  // got is dereferenced below without a check.
  std::optional<RenderedPreview> got = render_proxy(proxy, proxy_params(), proxy_rect(*this), interrupt::never());
  take(*this, std::move(*got), settings);
  dirty = false;
}

void WideAngleDialog::start_render(const StartThread& start) {
  job.reset();  // an older render stops
  auto [tx, rx] = channel<RenderedPreview>();
  auto next = std::make_shared<RenderJob>(std::move(rx), settings);
  // The body captures its own proxy, parameters and rectangle rather than the dialog, so edits on
  // the calling thread do not reach a render under way.
  auto body = [tx = std::move(tx), stop = next->stop, source = proxy, params = proxy_params(),
               r = proxy_rect(*this)]() mutable {
    const Interrupt interrupt{[stop] { return stop->load(); }, {}};
    if (std::optional<RenderedPreview> got = render_proxy(source, params, r, interrupt)) (void)tx.send(std::move(*got));
  };
  // With no thread to run on, the render happens here and blocks the caller; job stays empty, so
  // poll_render has nothing to wait for.
  if (!start || !start(std::move(body))) {
    render();
    return;
  }
  job = std::move(next);
  dirty = false;
}

bool WideAngleDialog::poll_render() {
  if (!job) return false;
  // Does not block, so it can be called every frame. While no answer has come, the job is kept and
  // false is returned.
  auto got = job->rx.try_recv();
  if (auto* r = std::get_if<RenderedPreview>(&got)) {
    take(*this, std::move(*r), job->settings);
    job.reset();
    return true;
  }
  // A render that ended without an answer leaves the settings to be rendered again.
  if (std::get<RecvError>(got) == RecvError::Disconnected) {
    job.reset();
    dirty = true;
  }
  return false;
}

bool WideAngleDialog::solving() const { return job != nullptr; }

json::Value WideAngleDialog::describe() const {
  // JSON has no infinity or NaN, so such a number is replaced by a default value.
  const auto finite = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); };
  return json::Value(json::Object{
      {"layer", json::Value(static_cast<unsigned long long>(layer.value))},
      {"params", wideangle::to_json(settings)},
      {"proxy", json::Value(json::Array{json::Value(static_cast<unsigned long long>(proxy_w)),
                                        json::Value(static_cast<unsigned long long>(proxy_h))})},
      {"residual", finite(residual)},
      {"renderMs", finite(render_ms)},
      {"preview", json::Value(preview)}});
}

json::Value WideAngleDialog::commit_params() const {
  json::Value p = wideangle::to_json(settings);
  if (p.if_object() == nullptr) p = json::Value(json::Object{});
  // Set last, so the dialog's layer wins over any "layer" already in the settings' JSON.
  p.if_object()->insert_or_assign("layer", json::Value(static_cast<unsigned long long>(layer.value)));
  return p;
}

std::optional<std::string> WideAngleDialog::verbs(const json::Value& u) {
  const json::Object* o = u.if_object();
  if (o == nullptr) return std::nullopt;
  if (const json::Value* set = member(*o, "set")) {
    json::Value current = wideangle::to_json(settings);
    if (set->if_object() != nullptr && current.if_object() != nullptr) {
      // Merges by top-level key: keys not given keep their current values, while a given key
      // replaces its whole value, nested content included. The settings change only after the
      // merged object has been read back successfully.
      for (const auto& [k, v] : *set->if_object()) current.if_object()->insert_or_assign(k, v);
      auto read = wideangle::from_json(current);
      if (!read) return "bad Adaptive Wide Angle settings: " + read.error();
      settings = std::move(*read);
      dirty = true;
    }
  }
  if (const json::Value* add = member(*o, "add")) {
    const json::Object* a = add->if_object();
    const std::optional<Point> pa = a != nullptr ? point_of(member(*a, "a")) : std::nullopt;
    const std::optional<Point> pb = a != nullptr ? point_of(member(*a, "b")) : std::nullopt;
    if (!pa || !pb) return std::string("`add` needs a and b points");
    wideangle::Orientation orientation = wideangle::Orientation::Free;
    if (const json::Value* w = member(*a, "orientation"); w != nullptr && w->if_string() != nullptr)
      orientation = parse_orientation(*w->if_string());
    settings.constraints.push_back({*pa, *pb, orientation});
    dirty = true;
  }
  if (const json::Value* rm = member(*o, "remove"); rm != nullptr && rm->if_number() != nullptr) {
    // The index counts in the list as it stands after "add" has run. One that is fractional or
    // past the end is ignored without a refusal.
    const std::optional<std::uint64_t> i = rm->if_number()->as_u64();
    if (rm->if_number()->is_integer() && i && *i < settings.constraints.size()) {
      settings.constraints.erase(settings.constraints.begin() + static_cast<std::ptrdiff_t>(*i));
      dirty = true;
    }
  }
  return std::nullopt;
}

wideangle::Camera WideAngleDialog::overlay_camera() const {
  const double w = std::max<double>(double(doc_rect.x1) - doc_rect.x0, 1);
  const double h = std::max<double>(double(doc_rect.y1) - doc_rect.y0, 1);
  // The focal length scaled by the crop factor, which counts as at least 0.1. In automatic mode 10
  // x 1.5 = 15 falls below 17 and picks the fisheye, 12 x 1.5 = 18 the perspective model, and a
  // document about twice as wide as high is spherical whatever the length.
  double n = settings.focal_length * std::max(settings.crop_factor, 0.1);
  wideangle::WideModel model = settings.model;
  if (model == wideangle::WideModel::Auto) {
    if (std::fabs(w / h - 2) < 0.01)
      model = wideangle::WideModel::FullSpherical;
    else
      model = (n > 0 && n < 17) ? wideangle::WideModel::Fisheye : wideangle::WideModel::Perspective;
    if (!(n > 0)) n = 24;
  } else if (!(n > 0)) {
    n = model == wideangle::WideModel::Fisheye ? 12 : 24;
  }
  wideangle::Camera cam;
  cam.model = model;
  // Taken relative to a 36-wide frame along the longer side: n = 18 on a 4000 x 3000 document
  // gives f = 2000 pixels.
  cam.f = n / 36 * std::max(w, h);
  cam.cx = (double(doc_rect.x0) + doc_rect.x1) / 2;
  cam.cy = (double(doc_rect.y0) + doc_rect.y1) / 2;
  cam.w = w;
  cam.h = h;
  return cam;
}

std::vector<Point> WideAngleDialog::curve(const wideangle::Constraint& c) const {
  return overlay_camera().arc(c.a, c.b, kCurveSteps);
}

bool WideAngleDialog::end_drag(double s, bool shift) {
  if (!drag) return false;
  const Drag line = *drag;
  // Cleared before the length test, so a line too short to count also ends the drag.
  drag.reset();
  const double dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
  // Document length to screen points: at proxy scale 0.2 and s = 1.5, a line of 25 pixels measures
  // 7.5 and is kept, while one of 20 measures exactly 6 and is not.
  if (!(std::hypot(dx, dy) * proxy_scale * s > kMinLine)) return false;
  wideangle::Orientation o = wideangle::Orientation::Free;
  if (shift) o = std::fabs(dx) >= std::fabs(dy) ? wideangle::Orientation::Horizontal : wideangle::Orientation::Vertical;
  settings.constraints.push_back({line.start, line.end, o});
  dirty = true;
  return true;
}

std::optional<std::size_t> WideAngleDialog::remove_near(const Point& pointer, double s) {
  const double to_screen = proxy_scale * s;
  std::optional<std::size_t> best;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < settings.constraints.size(); ++i) {
    // Distance is measured to the sampled points, not to the segments between them, so on a long
    // curve a click midway between two samples can miss.
    for (const Point& q : curve(settings.constraints[i])) {
      const double d = std::hypot(q.x - pointer.x, q.y - pointer.y) * to_screen;
      if (d < best_d) best_d = d, best = i;
    }
  }
  if (!best || !(best_d < kHitRadius)) return std::nullopt;
  settings.constraints.erase(settings.constraints.begin() + static_cast<std::ptrdiff_t>(*best));
  dirty = true;
  return best;
}

WideAngleDialog open_dialog(OpenInputs in) {
  WideAngleDialog d;
  const ProxySize ps = proxy_size(in.width, in.height);
  d.title = std::move(in.layer_name);
  d.layer = in.layer;
  d.settings = in.settings.value_or(wideangle::WideAngle{});
  d.doc_rect = Rect{0, 0, static_cast<std::int32_t>(std::max<std::int64_t>(in.width, 0)),
                    static_cast<std::int32_t>(std::max<std::int64_t>(in.height, 0))};
  d.proxy_scale = 1.0 / double(ps.k);
  d.proxy_w = ps.width;
  d.proxy_h = ps.height;
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const Surface converted = in.source.convert(rgba8);
  const Rect region{0, 0, static_cast<std::int32_t>(ps.width), static_cast<std::int32_t>(ps.height)};
  Surface proxy(rgba8);
  if (!region.is_empty()) {
    // The source is reduced by the same k on both axes. The scaled size can be fractional, as 801
    // / 2 = 400.5, so the region of the rounded-up size is what gets copied into the proxy.
    const Surface scaled = ps.k == 1 ? converted
                                     : resample::resize(converted, resample::ResampleMethod::Bilinear, std::nullopt,
                                                        1.0 / double(ps.k), 1.0 / double(ps.k));
    proxy.write_region(region, scaled.read_region(region));
  }
  d.proxy = std::move(proxy);
  // Must come after the proxy, its size, the scale and the settings are in place, as it reads them
  // all. It runs on the calling thread, so the dialog is returned with a preview and dirty
  // cleared.
  d.render();
  return d;
}

}  // namespace brevanto::interface::wide_angle_ui
