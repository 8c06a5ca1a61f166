#include "io/svg/svg_tree.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "color/blend.hpp"
#include "io/svg/svg_style.hpp"
#include "io/svg/svg_values.hpp"
#include "io/svg/svg_xml.hpp"

namespace brevanto::io::svg {

std::optional<BlendMode> css_blend_mode(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, BlendMode>, 16> kModes{{
      {"normal", BlendMode::Normal},          {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},          {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},          {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},   {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference},  {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},                {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},            {"luminosity", BlendMode::Luminosity},
  }};
  for (const auto& [css, mode] : kModes)
    if (css == name) return mode;
  return std::nullopt;
}

namespace read {
namespace {

// Levels of elements built, counting those reached through uses. Each level is two frames
// of the recursive builder; 512 stays well inside a thread's stack in every build (the
// sanitizer build's frames are several times larger) and is as deep as a file may nest.
constexpr std::size_t kMaxBuildDepth = 512;
constexpr int kMaxUseDepth = 16;
// Tests of an element against the viewport that holds it, per parse (see drawn_inside).
constexpr std::uint64_t kMaxFitTests = 20'000'000;

// ---- Tree builder ----------------------------------------------------------------------

struct Builder {
  mutable CssSheet css;
  std::unordered_map<std::string, const XmlEl*> by_id;
  std::unordered_set<std::string> ids;
  std::size_t next_id = 0;
  int use_depth = 0;
  // The size of the nearest viewport in its own user units (percentages are taken of it),
  // and the use that instantiates the svg or symbol built next (it gives the size).
  double viewport_w = 100.0, viewport_h = 100.0;
  const XmlEl* sizing_use = nullptr;
  std::uint64_t fit_tests = 0;
  // Nodes built and the nesting reached, uses followed included: uses can repeat content
  // far past what the text holds.
  std::size_t built = 0;
  std::size_t level = 0;
  std::string refused;  // why building stopped, when it did
  // Whether a node that only the rasterizer can draw (by itself, its children aside) has
  // been added since the innermost use being built began. A use learns from it whether its
  // content needs the rasterizer while that content is built, instead of walking the
  // content again at every level of nested uses (which costs the element count times the
  // nesting of uses).
  bool raster_added = false;

  void index(const XmlEl& el) {
    if (el.name.empty()) return;
    if (const std::string* id = el.attr("id")) {
      ids.insert(*id);
      by_id.try_emplace(*id, &el);
    }
    for (const XmlEl& k : el.kids) index(k);
  }

  // The id the rasterizer can find `el` by: its own when it is the first with that id.
  std::string render_id(const XmlEl& el) {
    const XmlEl& e = el;
    if (!e.assigned_id.empty()) return e.assigned_id;
    if (const std::string* id = e.attr("id"); id && !id->empty()) {
      auto it = by_id.find(*id);
      if (it != by_id.end() && it->second == &e) return *id;
    }
    std::string fresh;
    do fresh = "brevanto-svg-" + std::to_string(++next_id);
    while (ids.contains(fresh));
    ids.insert(fresh);
    const_cast<XmlEl&>(e).assigned_id = fresh;
    return fresh;
  }

  static std::string local(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
  }

  static const std::string* href(const XmlEl& el) {
    if (const std::string* h = el.attr("href")) return h;
    return el.attr("xlink:href");
  }

  const XmlEl* ref(const XmlEl& el) const {
    const std::string* h = href(el);
    if (!h) return nullptr;
    std::string_view v = trim(*h);
    if (!v.starts_with("#")) return nullptr;
    auto it = by_id.find(std::string(v.substr(1)));
    return it == by_id.end() ? nullptr : it->second;
  }

  // A gradient's attribute, following its href chain.
  const std::string* grad_attr(const XmlEl& g, std::string_view name) const {
    const XmlEl* e = &g;
    for (int i = 0; e && i < 32; ++i, e = ref(*e))
      if (const std::string* v = e->attr(name)) return v;
    return nullptr;
  }

  std::vector<SvgStop> grad_stops(const XmlEl& g) const {
    const XmlEl* e = &g;
    for (int i = 0; e && i < 32; ++i, e = ref(*e)) {
      std::vector<SvgStop> stops;
      double last = 0.0;
      for (const XmlEl& k : e->kids) {
        if (local(k.name) != "stop") continue;
        const Style st = element_style(k, nullptr, &css);
        SvgStop s;
        if (const std::string* off = k.attr("offset")) {
          std::string_view v = *off;
          auto n = take_number(v);
          double o = n ? *n : 0.0;
          if (trim(v) == "%") o /= 100.0;
          s.offset = std::clamp(o, 0.0, 1.0);
        }
        s.offset = std::max(s.offset, last);
        last = s.offset;
        const Rgba c = parse_color(st[kStopColor]).value_or(Rgba{});
        s.r = c.r, s.g = c.g, s.b = c.b;
        s.opacity = parse_opacity(st[kStopOpacity], 1.0) * c.a;
        stops.push_back(s);
      }
      if (!stops.empty()) return stops;
    }
    return {};
  }

  struct BBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  // `b` grown to hold `p` (made of `p` alone when empty).
  static void grow(std::optional<BBox>& b, Point p) {
    if (!b) b = BBox{p.x, p.y, p.x, p.y};
    b->x0 = std::min(b->x0, p.x), b->y0 = std::min(b->y0, p.y);
    b->x1 = std::max(b->x1, p.x), b->y1 = std::max(b->y1, p.y);
  }

  // The paint of a fill or stroke value, nullopt for none; `alpha` is multiplied by a
  // colour's own alpha. `bbox` lays out gradients in object-bounding-box units.
  std::optional<SvgPaint> paint(std::string_view value, const Style& st, const std::optional<BBox>& bbox,
                                double& alpha) const {
    value = trim(value);
    if (value.empty() || value == "none") return std::nullopt;
    if (auto id = url_id(value)) {
      auto it = id->empty() ? by_id.end() : by_id.find(*id);
      if (it == by_id.end()) {
        const std::size_t close = value.find(')');
        const std::string_view fallback = trim(value.substr(close + 1));
        if (fallback.empty()) return std::nullopt;
        return paint(fallback, st, bbox, alpha);
      }
      const XmlEl& g = *it->second;
      const std::string kind = local(g.name);
      if (kind == "pattern") {
        SvgPaint p;
        p.kind = SvgPaint::Kind::Pattern;
        return p;
      }
      if (kind != "linearGradient" && kind != "radialGradient") return std::nullopt;
      std::vector<SvgStop> stops = grad_stops(g);
      if (stops.empty()) return std::nullopt;
      if (stops.size() == 1) {
        SvgPaint p;
        p.r = stops[0].r, p.g = stops[0].g, p.b = stops[0].b;
        alpha *= stops[0].opacity;
        return p;
      }
      SvgPaint p;
      p.kind = kind == "linearGradient" ? SvgPaint::Kind::Linear : SvgPaint::Kind::Radial;
      p.stops = std::move(stops);
      const std::string* units = grad_attr(g, "gradientUnits");
      const bool object_box = !units || trim(*units) != "userSpaceOnUse";
      auto coord = [&](std::string_view name, double fallback) {
        const std::string* v = grad_attr(g, name);
        if (!v) return fallback;
        return parse_length(*v, object_box ? 1.0 : 100.0).value_or(fallback);
      };
      if (p.kind == SvgPaint::Kind::Linear) {
        p.x1 = coord("x1", 0.0), p.y1 = coord("y1", 0.0), p.x2 = coord("x2", object_box ? 1.0 : 100.0),
        p.y2 = coord("y2", 0.0);
      } else {
        // Percentages of user space are taken of the viewport: x of its width, y of its
        // height, radii of its normalised diagonal.
        auto radial = [&](std::string_view name, double fallback, double base) {
          const std::string* v = grad_attr(g, name);
          if (!v) return fallback;
          return parse_length(*v, object_box ? 1.0 : base, st.font_size()).value_or(fallback);
        };
        const double diag = std::sqrt((viewport_w * viewport_w + viewport_h * viewport_h) / 2.0);
        const double half_w = object_box ? 0.5 : viewport_w / 2.0, half_h = object_box ? 0.5 : viewport_h / 2.0;
        p.cx = radial("cx", half_w, viewport_w), p.cy = radial("cy", half_h, viewport_h);
        p.radius = radial("r", object_box ? 0.5 : diag / 2.0, diag);
        p.fx = radial("fx", p.cx, viewport_w), p.fy = radial("fy", p.cy, viewport_h);
        p.fr = radial("fr", 0.0, diag);
        if (const std::string* m = grad_attr(g, "spreadMethod"))
          p.spread = trim(*m) == "reflect" ? SvgSpread::Reflect : trim(*m) == "repeat" ? SvgSpread::Repeat : SvgSpread::Pad;
      }
      if (const std::string* t = grad_attr(g, "gradientTransform")) p.transform = parse_transform(*t);
      if (object_box) {
        if (!bbox || bbox->x1 - bbox->x0 <= 0.0 || bbox->y1 - bbox->y0 <= 0.0) return std::nullopt;
        p.transform = p.transform.then(Affine{{bbox->x1 - bbox->x0, 0, 0, bbox->y1 - bbox->y0, bbox->x0, bbox->y0}});
      }
      return p;
    }
    std::optional<Rgba> c;
    if (value == "currentColor") c = parse_color(st[kColor].empty() ? "black" : st[kColor]);
    else c = parse_color(value);
    if (!c) return std::nullopt;
    SvgPaint p;
    p.r = c->r, p.g = c->g, p.b = c->b;
    alpha *= c->a;
    return p;
  }

  // Marks a radial gradient that a shape layer's gradient cannot hold. That gradient is a
  // circle about the gradient's centre in document space, running from the centre to its
  // edge and padded beyond: the focal point must be the centre with no focal radius, the
  // spread pad, and the gradient's own transform with the element's `abs` a similarity
  // (a uniform scale with rotation or reflection), so that the circle stays a circle.
  static void mark_radial(SvgPaint& p, const Affine& abs) {
    if (p.kind != SvgPaint::Kind::Radial) return;
    const auto& m = p.transform.then(abs).m;
    const double scale = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    const double tol = 1e-6 * std::max(scale, 1e-300);
    const bool similar = (std::fabs(m[0] - m[3]) <= tol && std::fabs(m[1] + m[2]) <= tol) ||
                         (std::fabs(m[0] + m[3]) <= tol && std::fabs(m[1] - m[2]) <= tol);
    const double near = 1e-9 * std::max(std::fabs(p.radius), 1e-300);
    const bool centred = std::fabs(p.fx - p.cx) <= near && std::fabs(p.fy - p.cy) <= near && p.fr == 0.0;
    const bool finite = std::isfinite(p.cx) && std::isfinite(p.cy) && std::isfinite(p.radius) && scale > 0.0 &&
                        std::isfinite(scale * p.radius);
    p.raster = !(similar && centred && finite && p.radius > 0.0 && p.spread == SvgSpread::Pad);
  }

  // Whether `n` itself, apart from its children, is something only the rasterizer draws.
  static bool raster_itself(const SvgNode& n) {
    switch (n.kind) {
      case SvgNode::Kind::Group: return n.filters > 0 || n.clip_path || n.mask || n.raster_whole;
      case SvgNode::Kind::Path:
        return n.markers || (n.fill && n.fill->paint.rasterized()) || (n.stroke && n.stroke->paint.rasterized());
      default: return true;
    }
  }

  // Whether everything `n` draws lies inside the rectangle `r` (drawing units), so that a
  // viewport clip to it changes nothing; false when that cannot be told from shapes alone.
  // Viewports nested in viewports test their content again at each level: past a budget
  // of node tests per parse the answer is false (the viewport is drawn as pixels), so
  // deep nesting over many elements cannot run for long.
  bool drawn_inside(const SvgNode& n, const BBox& r) {
    if (++fit_tests > kMaxFitTests) return false;
    switch (n.kind) {
      case SvgNode::Kind::Group:
        if (n.filters > 0 || n.clip_path || n.mask || n.raster_whole) return false;
        return std::all_of(n.children.begin(), n.children.end(), [&](const SvgNode& k) { return drawn_inside(k, r); });
      case SvgNode::Kind::Path: {
        if (n.markers) return false;
        if (!n.visible) return true;
        const std::optional<BBox> b = data_box(n.data);
        if (!b) return true;
        const auto& m = n.transform.m;
        double pad = 0.0;
        if (n.stroke) {  // the farthest a join or cap reaches beyond the outline
          const double reach = 0.5 * n.stroke->width * std::max(n.stroke->miter_limit, std::numbers::sqrt2);
          pad = reach * (std::hypot(m[0], m[1]) + std::hypot(m[2], m[3]));
        }
        for (const Point& c : {Point{b->x0, b->y0}, Point{b->x1, b->y0}, Point{b->x0, b->y1}, Point{b->x1, b->y1}}) {
          const Point p = n.transform.apply(c);
          if (!(p.x - pad >= r.x0 && p.x + pad <= r.x1 && p.y - pad >= r.y0 && p.y + pad <= r.y1)) return false;
        }
        return true;
      }
      default: return false;
    }
  }

  // Whether a child of a switch is the one drawn: every feature it requires is one of SVG
  // 1.1's, it requires no extension, and its languages include English.
  static bool conditions_pass(const XmlEl& el) {
    if (const std::string* f = el.attr("requiredFeatures")) {
      std::string_view v = *f;
      while (!(v = trim(v)).empty()) {
        const std::size_t end = std::min(v.size(), static_cast<std::size_t>(std::find_if(v.begin(), v.end(), is_ws) - v.begin()));
        if (!v.substr(0, end).starts_with("http://www.w3.org/TR/SVG11/feature#")) return false;
        v.remove_prefix(end);
      }
    }
    if (const std::string* e = el.attr("requiredExtensions"); e && !trim(*e).empty()) return false;
    if (const std::string* l = el.attr("systemLanguage")) {
      std::string_view v = *l;
      bool english = false;
      while (!v.empty() && !english) {
        const std::size_t comma = v.find(',');
        const std::string tag = unicode::ascii_lower(trim(v.substr(0, comma)));
        english = tag == "en" || tag.starts_with("en-");
        v.remove_prefix(comma == std::string_view::npos ? v.size() : comma + 1);
      }
      if (!english) return false;
    }
    return true;
  }

  static std::optional<BBox> data_box(const std::vector<SvgSeg>& data) {
    std::optional<BBox> b;
    auto add = [&](Point p) { grow(b, p); };
    for (const SvgSeg& s : data) {
      add(s.p);
      if (s.kind == SvgSeg::Kind::Quad || s.kind == SvgSeg::Kind::Cubic) add(s.c1);
      if (s.kind == SvgSeg::Kind::Cubic) add(s.c2);
    }
    return b;
  }

  // The box of the outline itself (the bounding box gradients in object units are laid
  // out in): curves add their extreme points, not their control points.
  static std::optional<BBox> outline_box(const std::vector<SvgSeg>& data) {
    std::optional<BBox> b;
    auto add = [&](Point p) { grow(b, p); };
    Point cur;
    for (const SvgSeg& s : data) {
      if (s.kind == SvgSeg::Kind::Quad || s.kind == SvgSeg::Kind::Cubic) {
        // As a cubic: a quadratic's controls are 2/3 of the way to its control point.
        const Point c1 = s.kind == SvgSeg::Kind::Cubic ? s.c1 : Point{cur.x + 2.0 / 3.0 * (s.c1.x - cur.x), cur.y + 2.0 / 3.0 * (s.c1.y - cur.y)};
        const Point c2 = s.kind == SvgSeg::Kind::Cubic ? s.c2 : Point{s.p.x + 2.0 / 3.0 * (s.c1.x - s.p.x), s.p.y + 2.0 / 3.0 * (s.c1.y - s.p.y)};
        auto at = [&](double t) {
          const double u = 1.0 - t;
          return Point{u * u * u * cur.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * s.p.x,
                       u * u * u * cur.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * s.p.y};
        };
        // Where each coordinate's derivative is 0: a t^2 + b t + c = 0 with the terms below.
        for (int axis = 0; axis < 2; ++axis) {
          const double p0 = axis ? cur.y : cur.x, p1 = axis ? c1.y : c1.x, p2 = axis ? c2.y : c2.x, p3 = axis ? s.p.y : s.p.x;
          const double a = -p0 + 3 * p1 - 3 * p2 + p3, bq = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
          std::array<double, 2> roots{-1.0, -1.0};
          if (std::fabs(a) < 1e-12) {
            if (std::fabs(bq) > 1e-12) roots[0] = -c / bq;
          } else {
            const double disc = bq * bq - 4 * a * c;
            if (disc >= 0.0) {
              roots[0] = (-bq + std::sqrt(disc)) / (2 * a);
              roots[1] = (-bq - std::sqrt(disc)) / (2 * a);
            }
          }
          for (double t : roots)
            if (t > 0.0 && t < 1.0) add(at(t));
        }
      }
      add(s.p);
      cur = s.p;
    }
    return b;
  }

  // The font size that em lengths of the element being read are taken of.
  double em = kDefaultFontSize;

  double num_attr(const XmlEl& el, std::string_view name, double fallback = 0.0) const {
    const std::string* v = el.attr(name);
    if (!v) return fallback;
    return parse_length(*v, 100.0, em).value_or(fallback);
  }

  // A radius of a rect or ellipse; absent or "auto" gives -1, which takes the other one's.
  double radius_attr(const XmlEl& el, std::string_view name) const {
    const std::string* v = el.attr(name);
    if (!v || trim(*v) == "auto") return -1.0;
    return num_attr(el, name);
  }

  static void ellipse_data(std::vector<SvgSeg>& d, double cx, double cy, double rx, double ry) {
    constexpr double k = 0.5522847498307936;
    d.push_back({SvgSeg::Kind::Move, {}, {}, {cx + rx, cy}});
    d.push_back({SvgSeg::Kind::Cubic, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}});
    d.push_back({SvgSeg::Kind::Cubic, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}});
    d.push_back({SvgSeg::Kind::Cubic, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}});
    d.push_back({SvgSeg::Kind::Cubic, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}});
    d.push_back({SvgSeg::Kind::Close, {}, {}, {cx + rx, cy}});
  }

  // The outline of a basic shape or path element, in its own units.
  std::vector<SvgSeg> shape_data(const XmlEl& el, const std::string& kind) const {
    std::vector<SvgSeg> d;
    using K = SvgSeg::Kind;
    if (kind == "path") {
      if (const std::string* v = el.attr("d")) d = parse_path_data(*v);
    } else if (kind == "rect") {
      const double x = num_attr(el, "x"), y = num_attr(el, "y"), w = num_attr(el, "width"), h = num_attr(el, "height");
      if (!(w > 0.0 && h > 0.0)) return d;
      double rx = radius_attr(el, "rx"), ry = radius_attr(el, "ry");
      if (rx < 0.0) rx = ry;
      if (ry < 0.0) ry = rx;
      rx = std::clamp(rx, 0.0, w / 2.0), ry = std::clamp(ry, 0.0, h / 2.0);
      if (rx <= 0.0 || ry <= 0.0) {
        d = {{K::Move, {}, {}, {x, y}}, {K::Line, {}, {}, {x + w, y}}, {K::Line, {}, {}, {x + w, y + h}},
             {K::Line, {}, {}, {x, y + h}}, {K::Close, {}, {}, {x, y}}};
      } else {
        d.push_back({K::Move, {}, {}, {x + rx, y}});
        d.push_back({K::Line, {}, {}, {x + w - rx, y}});
        arc_to_cubics(d, {x + w - rx, y}, rx, ry, 0, false, true, {x + w, y + ry});
        d.push_back({K::Line, {}, {}, {x + w, y + h - ry}});
        arc_to_cubics(d, {x + w, y + h - ry}, rx, ry, 0, false, true, {x + w - rx, y + h});
        d.push_back({K::Line, {}, {}, {x + rx, y + h}});
        arc_to_cubics(d, {x + rx, y + h}, rx, ry, 0, false, true, {x, y + h - ry});
        d.push_back({K::Line, {}, {}, {x, y + ry}});
        arc_to_cubics(d, {x, y + ry}, rx, ry, 0, false, true, {x + rx, y});
        d.push_back({K::Close, {}, {}, {x + rx, y}});
      }
    } else if (kind == "circle") {
      const double r = num_attr(el, "r");
      if (r > 0.0) ellipse_data(d, num_attr(el, "cx"), num_attr(el, "cy"), r, r);
    } else if (kind == "ellipse") {
      double rx = radius_attr(el, "rx"), ry = radius_attr(el, "ry");
      if (rx < 0.0) rx = ry;
      if (ry < 0.0) ry = rx;
      if (rx > 0.0 && ry > 0.0) ellipse_data(d, num_attr(el, "cx"), num_attr(el, "cy"), rx, ry);
    } else if (kind == "line") {
      d = {{K::Move, {}, {}, {num_attr(el, "x1"), num_attr(el, "y1")}},
           {K::Line, {}, {}, {num_attr(el, "x2"), num_attr(el, "y2")}}};
    } else if (kind == "polyline" || kind == "polygon") {
      const std::string* pts = el.attr("points");
      const std::vector<double> v = pts ? number_list(*pts) : std::vector<double>{};
      for (std::size_t i = 0; i + 1 < v.size(); i += 2)
        d.push_back({i == 0 ? K::Move : K::Line, {}, {}, {v[i], v[i + 1]}});
      if (kind == "polygon" && !d.empty()) d.push_back({K::Close, {}, {}, d.front().p});
    }
    if (d.size() < 2) d.clear();
    return d;
  }

  static std::string blend_of(const std::string& v) {
    const std::string_view t = trim(v);
    return css_blend_mode(t) ? std::string(t) : "normal";
  }

  bool links_to(const std::string& value, std::string_view kind) const {
    auto id = url_id(value);
    if (!id || id->empty()) return false;
    auto it = by_id.find(*id);
    return it != by_id.end() && local(it->second->name) == kind;
  }

  std::uint32_t filter_count(const std::string& value) const {
    std::string_view v = trim(value);
    if (v.empty() || v == "none") return 0;
    std::uint32_t n = 0;
    while (!v.empty()) {
      const std::size_t close = v.find(')');
      const std::string_view item = trim(v.substr(0, close));
      if (item.starts_with("url(")) {
        if (links_to(std::string(item) + ")", "filter")) ++n;
      } else if (!item.empty()) {
        ++n;  // a filter function such as blur(2px)
      }
      if (close == std::string_view::npos) break;
      v.remove_prefix(close + 1);
    }
    return n;
  }

  static void collect_text(const XmlEl& el, std::vector<std::string>& chunks) {
    for (const XmlEl& k : el.kids) {
      if (!k.name.empty()) {
        if (local(k.name) == "tspan" || local(k.name) == "textPath" || local(k.name) == "a") collect_text(k, chunks);
        continue;
      }
      std::string out;
      for (char c : k.text) {
        if (c == '\n' || c == '\r') continue;
        if (c == '\t') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
      }
      if (!out.empty()) chunks.push_back(std::move(out));
    }
  }

  void build_children(const XmlEl& el, const Style& st, const Affine& abs, std::vector<SvgNode>& out) {
    const bool is_switch = local(el.name) == "switch";
    if (!is_switch) {  // room for every child that may draw, so nodes are not moved as it grows
      out.reserve(out.size() + static_cast<std::size_t>(std::count_if(el.kids.begin(), el.kids.end(),
                                                                       [](const XmlEl& k) { return !k.name.empty(); })));
    }
    for (const XmlEl& k : el.kids) {
      if (k.name.empty()) continue;
      if (is_switch && !conditions_pass(k)) continue;
      build(k, st, abs, out);
      if (is_switch) break;  // only the first child whose conditions pass is drawn
    }
  }

  struct Viewport {
    double inner_w, inner_h;        // the size its content's percentages are taken of
    std::optional<BBox> clip_box;   // the clip in drawing units, unless overflow shows all
  };

  // The path, fill and stroke of a shape element; false when it has no outline. Kept out
  // of build_element so that its frame, repeated at every nesting level, stays small.
  [[gnu::noinline]] bool shape_node(const XmlEl& el, const std::string& kind, const Style& st, bool hidden, SvgNode& node) {
    node.kind = SvgNode::Kind::Path;
    const double font_size = st.font_size();
    em = font_size;
    node.data = shape_data(el, kind);
    em = kDefaultFontSize;
    if (node.data.empty()) return false;
    node.visible = !hidden;
    node.markers = links_to(st[kMarkerStart], "marker") || links_to(st[kMarkerMid], "marker") ||
                   links_to(st[kMarkerEnd], "marker");
    const std::optional<BBox> box = outline_box(node.data);
    const std::string fill_value = st[kFill].empty() ? std::string("black") : st[kFill];
    double fill_alpha = 1.0;
    if (auto p = paint(fill_value, st, box, fill_alpha)) {
      mark_radial(*p, node.transform);
      node.fill = SvgFill{*p, parse_opacity(st[kFillOpacity], 1.0) * fill_alpha, trim(st[kFillRule]) == "evenodd"};
    }
    double stroke_alpha = 1.0;
    if (auto p = paint(st[kStroke], st, box, stroke_alpha)) {
      mark_radial(*p, node.transform);
      SvgStroke s;
      s.paint = *p;
      s.width = st[kStrokeWidth].empty() ? 1.0 : parse_length(st[kStrokeWidth], 100.0, font_size).value_or(1.0);
      s.opacity = parse_opacity(st[kStrokeOpacity], 1.0) * stroke_alpha;
      if (!st[kStrokeMiterlimit].empty()) {
        std::string_view v = st[kStrokeMiterlimit];
        s.miter_limit = std::max(1.0, take_number(v).value_or(4.0));
      }
      const std::string_view cap = trim(st[kStrokeLinecap]);
      s.cap = cap == "round" ? SvgCap::Round : cap == "square" ? SvgCap::Square : SvgCap::Butt;
      const std::string_view join = trim(st[kStrokeLinejoin]);
      s.join = join == "round" ? SvgJoin::Round : join == "bevel" ? SvgJoin::Bevel
               : join == "miter-clip" ? SvgJoin::MiterClip : SvgJoin::Miter;
      if (!st[kStrokeDasharray].empty() && trim(st[kStrokeDasharray]) != "none") {
        std::vector<double> dashes;
        std::string_view v = st[kStrokeDasharray];
        bool ok = true;
        while (true) {
          while (!v.empty() && (is_ws(v.front()) || v.front() == ',')) v.remove_prefix(1);
          if (v.empty()) break;
          std::size_t end = 0;
          while (end < v.size() && !is_ws(v[end]) && v[end] != ',') ++end;
          auto len = parse_length(v.substr(0, end), 100.0, font_size);
          if (!len || *len < 0.0) { ok = false; break; }
          dashes.push_back(*len);
          v.remove_prefix(end);
        }
        double total = 0.0;
        for (double d : dashes) total += d;
        if (ok && total > 0.0) {
          if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
          s.dashes = std::move(dashes);
        }
      }
      if (!st[kStrokeDashoffset].empty())
        s.dash_offset = parse_length(st[kStrokeDashoffset], 100.0, font_size).value_or(0.0);
      if (s.width > 0.0) node.stroke = std::move(s);
    }
    return true;
  }

  // A nested svg, or a symbol drawn through a use, opens a viewport of its own: its
  // viewBox is fitted into it (local_t gains the fit), and what falls outside is clipped
  // unless overflow shows it. False when the viewport draws nothing (an empty size or
  // viewBox). Kept out of build_element so that its frame, repeated at every nesting
  // level, stays small.
  [[gnu::noinline]] bool open_viewport(const XmlEl& el, const std::string& kind, const Style& st, const XmlEl* use_el,
                                       const Affine& parent_abs, Affine& local_t, Viewport& vp) const {
    const double x = kind == "svg" ? num_attr(el, "x") : 0.0, y = kind == "svg" ? num_attr(el, "y") : 0.0;
    auto side = [&](std::string_view name, double base) -> double {
      const std::string* v = use_el ? use_el->attr(name) : nullptr;
      if (!v && kind == "svg") v = el.attr(name);
      if (!v) return base;
      return parse_length(*v, base).value_or(base);
    };
    const double w = side("width", viewport_w), h = side("height", viewport_h);
    bool bad_view_box = false;
    const std::optional<std::array<double, 4>> vb = view_box_of(el, bad_view_box);
    if (!(w > 0.0 && h > 0.0) || !std::isfinite(w) || !std::isfinite(h) || bad_view_box) return false;
    const Affine at = Affine::translate(x, y).then(local_t);
    const std::string_view overflow = trim(st[kOverflow]);
    if (overflow != "visible" && overflow != "auto") {
      const Affine box_t = at.then(parent_abs);
      const auto& m = box_t.m;
      if (m[1] == 0.0 && m[2] == 0.0) {  // an axis-aligned rectangle can be tested exactly
        const Point a = box_t.apply({0.0, 0.0}), b = box_t.apply({w, h});
        vp.clip_box = BBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      } else {
        vp.clip_box = BBox{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};  // nothing is known to fit
      }
    }
    local_t = vb ? view_box_map(*vb, w, h, el).then(at) : at;
    if (vb) vp.inner_w = (*vb)[2], vp.inner_h = (*vb)[3];
    else vp.inner_w = w, vp.inner_h = h;
    return true;
  }

  // Appends the node of `el`, if it draws anything, to `out`.
  void build(const XmlEl& el, const Style& parent_style, const Affine& parent_abs, std::vector<SvgNode>& out) {
    if (!refused.empty()) return;
    if (++built > kMaxElements) {
      refused = kTooManyElements;
      return;
    }
    if (level >= kMaxBuildDepth) {
      refused = "uses nest elements more than " + std::to_string(kMaxBuildDepth) + " levels deep";
      return;
    }
    ++level;
    build_element(el, parent_style, parent_abs, out);
    --level;
  }

  void build_element(const XmlEl& el, const Style& parent_style, const Affine& parent_abs, std::vector<SvgNode>& out) {
    const std::string kind = local(el.name);
    static constexpr std::array<std::string_view, 6> kGroups = {"g", "a", "switch", "svg", "use", "symbol"};
    static constexpr std::array<std::string_view, 7> kShapes = {"path", "rect", "circle", "ellipse", "line",
                                                                "polyline", "polygon"};
    const bool group = std::find(kGroups.begin(), kGroups.end(), kind) != kGroups.end();
    const bool shape = std::find(kShapes.begin(), kShapes.end(), kind) != kShapes.end();
    if (!group && !shape && kind != "image" && kind != "text") return;
    if (kind == "symbol" && use_depth == 0) return;  // symbols draw only through use
    const Style st = element_style(el, &parent_style, &css);
    if (trim(st[kDisplay]) == "none") return;
    const XmlEl* use_el = std::exchange(sizing_use, nullptr);
    Affine local_t;
    if (const std::string* t = el.attr("transform")) local_t = parse_transform(*t);
    Viewport vp{viewport_w, viewport_h, std::nullopt};
    if ((kind == "svg" || kind == "symbol") && !open_viewport(el, kind, st, use_el, parent_abs, local_t, vp)) return;
    const Affine abs = local_t.then(parent_abs);

    SvgNode node;
    node.transform = abs;
    if (const std::string* id = el.attr("id")) node.id = *id;
    node.render_id = render_id(el);
    const bool hidden = trim(st[kVisibility]) == "hidden" || trim(st[kVisibility]) == "collapse";

    if (group) {
      node.kind = SvgNode::Kind::Group;
      if (kind == "use") {
        const XmlEl* target = ref(el);
        if (!target || use_depth >= kMaxUseDepth) return;
        const Affine inner = Affine::translate(num_attr(el, "x"), num_attr(el, "y")).then(abs);
        ++use_depth;
        const std::string target_kind = local(target->name);
        if (target_kind == "svg" || target_kind == "symbol") sizing_use = &el;
        const bool raster_before = std::exchange(raster_added, false);
        build(*target, st, inner, node.children);
        node.raster_whole = raster_added;  // something in the content needs the rasterizer
        raster_added = raster_before;
        sizing_use = nullptr;
        --use_depth;
      } else {
        const double outer_w = std::exchange(viewport_w, vp.inner_w), outer_h = std::exchange(viewport_h, vp.inner_h);
        build_children(el, st, abs, node.children);
        viewport_w = outer_w, viewport_h = outer_h;
        if (vp.clip_box && !std::all_of(node.children.begin(), node.children.end(),
                                        [&](const SvgNode& k) { return drawn_inside(k, *vp.clip_box); }))
          node.clip_path = true;  // the clip cannot stay a shape: the viewport becomes pixels
      }
    } else if (shape) {
      if (!shape_node(el, kind, st, hidden, node)) return;
    } else if (kind == "image") {
      if (hidden) return;
      const std::string* h = href(el);
      // Only pictures inside the file are read; any other reference is never followed.
      if (!h || !trim(*h).starts_with("data:")) return;
      if (el.attr("width") && el.attr("height")) {
        const double x = num_attr(el, "x"), y = num_attr(el, "y"), w = num_attr(el, "width"), h = num_attr(el, "height");
        if (!(w > 0.0 && h > 0.0)) return;
        std::array<double, 4> box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const Point& c : {Point{x, y}, Point{x + w, y}, Point{x, y + h}, Point{x + w, y + h}}) {
          const Point p = abs.apply(c);
          box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
        }
        node.image_box = box;
      }
      node.kind = SvgNode::Kind::Image;
    } else {
      if (hidden) return;
      node.kind = SvgNode::Kind::Text;
      collect_text(el, node.chunks);
    }

    // What a group adds to the element: opacity, blending, clipping, masking, filters. A
    // drawing element that has any of them sits inside a group of its own that holds them.
    const double opacity = parse_opacity(st[kOpacity], 1.0);
    const std::string blend = blend_of(st[kMixBlendMode]);
    const bool clip = links_to(st[kClipPath], "clipPath");
    const bool mask = links_to(st[kMask], "mask");
    const std::uint32_t filters = filter_count(st[kFilter]);
    if (node.kind == SvgNode::Kind::Group) {
      node.opacity = opacity, node.blend = blend, node.clip_path = node.clip_path || clip, node.mask = mask;
      node.filters = filters;
      raster_added = raster_added || raster_itself(node);
      out.push_back(std::move(node));
      return;
    }
    if (opacity < 1.0 || blend != "normal" || clip || mask || filters > 0) {
      SvgNode wrap;
      wrap.kind = SvgNode::Kind::Group;
      wrap.id = std::move(node.id);
      node.id.clear();
      wrap.render_id = node.render_id;
      wrap.transform = parent_abs;
      wrap.opacity = opacity, wrap.blend = blend, wrap.clip_path = clip, wrap.mask = mask, wrap.filters = filters;
      raster_added = raster_added || raster_itself(node) || raster_itself(wrap);
      wrap.children.push_back(std::move(node));
      out.push_back(std::move(wrap));
      return;
    }
    raster_added = raster_added || raster_itself(node);
    out.push_back(std::move(node));
  }
};

}  // namespace
}  // namespace read

std::expected<SvgTree, std::string> parse_tree(std::span<const std::uint8_t> text) {
  using namespace read;
  if (!utf8::is_well_formed({reinterpret_cast<const char*>(text.data()), text.size()})) return std::unexpected("provided data has not an UTF-8 encoding");
  auto xml = parse_xml(text);
  if (!xml) return std::unexpected(xml.error());
  XmlEl& root = *xml;
  // Parents, for style-sheet selectors; the tree no longer changes, so they stay valid.
  {
    std::vector<XmlEl*> todo{&root};
    while (!todo.empty()) {
      XmlEl* e = todo.back();
      todo.pop_back();
      for (XmlEl& k : e->kids) {
        k.parent = e;
        if (!k.name.empty()) todo.push_back(&k);
      }
    }
  }
  if (Builder::local(root.name) != "svg") return std::unexpected("the document's root element is not svg");

  SvgTree tree;
  bool bad_view_box = false;
  const std::optional<std::array<double, 4>> view_box = view_box_of(root, bad_view_box);
  if (bad_view_box) return std::unexpected("SVG has an invalid size");
  auto side = [&](std::string_view name, std::size_t vb_index) -> double {
    const std::string* v = root.attr(name);
    const double fallback = view_box ? (*view_box)[vb_index] : 100.0;
    if (!v || trim(*v).ends_with("%")) return fallback;
    return parse_length(*v, 100.0).value_or(fallback);
  };
  tree.width = side("width", 2);
  tree.height = side("height", 3);
  if (!(tree.width > 0.0 && tree.height > 0.0) || !std::isfinite(tree.width) || !std::isfinite(tree.height))
    return std::unexpected("SVG has an invalid size");

  const Affine root_t = view_box ? view_box_map(*view_box, tree.width, tree.height, root) : Affine{};

  Builder b;
  b.viewport_w = view_box ? (*view_box)[2] : tree.width;
  b.viewport_h = view_box ? (*view_box)[3] : tree.height;
  b.index(root);
  std::string skipped_selector;
  collect_css(root, b.css.rules, &skipped_selector);
  if (!skipped_selector.empty())
    tree.warnings.push_back("SVG: style rules with selectors this reader does not match (such as \"" + skipped_selector +
                            "\") were not applied");
  const Style root_style = element_style(root, nullptr, &b.css);
  tree.root.kind = SvgNode::Kind::Group;
  tree.root.transform = root_t;
  b.build_children(root, root_style, root_t, tree.root.children);
  if (b.css.over_budget()) return std::unexpected("the style sheets take too much work to apply");
  if (!b.refused.empty()) return std::unexpected(b.refused);
  serialize(root, tree.render_text);
  return tree;
}

}  // namespace brevanto::io::svg
