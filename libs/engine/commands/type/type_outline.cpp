#include "engine/commands/type/type_outline.hpp"

#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"
#include "text/render/render.hpp"
#include "text/warp/warp.hpp"
#include "vector/boolean.hpp"

namespace brevanto::type_extra_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using vector::Knot;
using vector::PathOp;
using vector::Subpath;

struct OutlineKeys {
  commands::SettingKey layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

std::expected<LayerId, EngineError> target_of(const Session& s, const json::Value& params) {
  const OutlineKeys keys = commands::read_keys<OutlineKeys>(params);
  std::optional<LayerId> given;
  if (const json::Number* n = keys.layer.value ? keys.layer.value->if_number() : nullptr;
      n != nullptr && n->kind() == json::Number::Kind::PosInt)
    given = LayerId{*n->as_u64()};
  // A "layer" that is no id names no layer: refused, never read as the active one.
  else if (keys.layer.value != nullptr)
    return std::unexpected(EngineError::invalid_params(s.running_command(), "no such layer"));
  return commands::layer_or_active(s, given);
}

// The warp the renderer bends the layer by: over the union of the line boxes, turned a
// quarter turn for vertical text.
std::optional<StyleWarp> prepared_warp(const TextLayer& t, const text::layout::TextLayout& layout) {
  if (!t.warp || layout.lines.empty()) return std::nullopt;
  float x0 = layout.lines[0].x, x1 = layout.lines[0].end_x;
  float y0 = layout.lines[0].baseline - layout.lines[0].ascent, y1 = layout.lines[0].baseline + layout.lines[0].descent;
  for (const text::layout::LineInfo& l : layout.lines) {
    x0 = std::min(x0, l.x);
    x1 = std::max(x1, l.end_x);
    y0 = std::min(y0, l.baseline - l.ascent);
    y1 = std::max(y1, l.baseline + l.descent);
  }
  const std::array<float, 4> rect =
      layout.vertical ? std::array<float, 4>{-y1, x0, -y0, x1} : std::array<float, 4>{x0, y0, x1, y1};
  return text::warp::Warp::create(*t.warp, rect);
}

// Builds the subpaths of one glyph's elements.
class ContourBuilder {
 public:
  void move_to(Point p) {
    finish();
    current_.push_back(Knot{p, p, p, false});
  }
  void line_to(Point p) {
    if (current_.empty()) return move_to(p);
    current_.push_back(Knot{p, p, p, false});
  }
  void quad_to(Point c, Point e) {
    if (current_.empty()) return;
    constexpr double k = 0.6666666666666666;
    Knot& last = current_.back();
    const Point a = last.anchor;
    last.out_ctrl = Point{a.x + (c.x - a.x) * k, a.y + (c.y - a.y) * k};
    current_.push_back(Knot{e, Point{e.x + (c.x - e.x) * k, e.y + (c.y - e.y) * k}, e, false});
  }
  void cubic_to(Point c1, Point c2, Point e) {
    if (current_.empty()) return;
    current_.back().out_ctrl = c1;
    current_.push_back(Knot{e, c2, e, false});
  }
  void finish() {
    std::vector<Knot> knots = std::move(current_);
    current_.clear();
    if (knots.size() < 2) return;
    const Point first = knots.front().anchor, last = knots.back().anchor;
    if (std::fabs(first.x - last.x) < 1e-9 && std::fabs(first.y - last.y) < 1e-9) {
      knots.front().in_ctrl = knots.back().in_ctrl;
      knots.pop_back();
      if (knots.size() < 2) return;
    }
    done_.push_back(Subpath{true, std::move(knots), PathOp::Combine});
  }
  std::vector<Subpath> take() {
    finish();
    return std::move(done_);
  }

 private:
  std::vector<Knot> current_;
  std::vector<Subpath> done_;
};

double signed_area(const Subpath& s) {
  double sum = 0.0;
  const std::size_t n = s.knots.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = s.knots[i].anchor, b = s.knots[(i + 1) % n].anchor;
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Appends the glyph's subpaths to `out`: those winding like the largest first (Combine),
// then the others (Subtract), each in the order they were built.
void append_glyph(std::vector<Subpath> contours, std::vector<Subpath>& out) {
  if (contours.empty()) return;
  std::vector<double> areas;
  std::size_t reference = 0;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    areas.push_back(signed_area(contours[i]));
    if (std::fabs(areas[i]) >= std::fabs(areas[reference])) reference = i;
  }
  const bool sign = std::signbit(areas[reference]);
  std::vector<Subpath> holes;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    if (std::signbit(areas[i]) == sign) {
      contours[i].op = PathOp::Combine;
      out.push_back(std::move(contours[i]));
    } else {
      contours[i].op = PathOp::Subtract;
      holes.push_back(std::move(contours[i]));
    }
  }
  for (Subpath& h : holes) out.push_back(std::move(h));
}

// Appends a faux bold glyph's outline: the union of the eight copies the renderer draws,
// flattened within 0.01 px, as one group (the first ring Combine, the others Join, holes
// winding back) filled by the non-zero rule, as the renderer draws the union of the copies.
// Sorting the rings into Combine and Subtract would let a counter cut away the ink of the
// glyphs beside it. When the union is refused (coordinates beyond its range, too many
// points) the copies themselves form the group, which fills the same area.
void append_emboldened(std::vector<Subpath> contours, std::vector<Subpath>& out) {
  for (std::size_t i = 0; i < contours.size(); ++i) contours[i].op = i == 0 ? PathOp::Combine : PathOp::Join;
  vector::Path copies;
  copies.subpaths = std::move(contours);
  copies.fill_rule = vector::FillRule::NonZero;
  const auto area = boolean::path_area(copies, 0.01);
  vector::Path glyph = area ? boolean::rings_path(*area, PathOp::Join) : std::move(copies);
  for (Subpath& sp : glyph.subpaths) out.push_back(std::move(sp));
}

// The warped outline of one glyph given in text space: every element cut into pieces no
// longer than the renderer's warp step (its control polygon measured), each piece's
// anchors and control points bent by the warp and placed by `placement`. A warp is not
// affine, so bending only the control points of a whole segment would draw another curve
// than the renderer's, which bends the flattened outline point by point.
std::vector<text::render::PathEl> warped_glyph(const std::vector<text::render::PathEl>& glyph, const StyleWarp& warp,
                                               const Affine& placement) {
  using namespace text::raster;
  const double step = std::max(std::min(warp.half_width, warp.half_height) * 0.0625, 0.5);
  auto place = [&](Point p) {
    const Point w = warp.apply(p.x, p.y);
    return placement.apply(w);
  };
  auto pieces_of = [&](double len) {
    double n = std::ceil(len / step);
    if (!(n >= 1.0)) n = 1.0;
    return static_cast<int>(std::min(n, 256.0));
  };
  auto lerp = [](Point a, Point b, double t) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
  std::vector<text::render::PathEl> out;
  Point at{}, start{};
  auto cubic = [&](Point p0, Point p1, Point p2, Point p3) {
    const int n = pieces_of(std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                            std::hypot(p3.x - p2.x, p3.y - p2.y));
    // Cut off the first 1/(n - i) of what is left, n times (de Casteljau).
    for (int i = 0; i < n; ++i) {
      const double t = 1.0 / static_cast<double>(n - i);
      const Point a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
      const Point d = lerp(a, b, t), e = lerp(b, c, t), m = lerp(d, e, t);
      const Point c1 = place(a), c2 = place(d), end = i + 1 == n ? place(p3) : place(m);
      out.emplace_back(CubicTo{c1.x, c1.y, c2.x, c2.y, end.x, end.y});
      p0 = m;
      p1 = e;
      p2 = c;
    }
  };
  for (const text::render::PathEl& el : glyph) {
    if (const auto* m = std::get_if<MoveTo>(&el)) {
      at = start = {m->x, m->y};
      const Point p = place(at);
      out.emplace_back(MoveTo{p.x, p.y});
    } else if (const auto* l = std::get_if<LineTo>(&el)) {
      const Point e{l->x, l->y};
      const int n = pieces_of(std::hypot(e.x - at.x, e.y - at.y));
      for (int i = 1; i <= n; ++i) {
        const Point p = place(i == n ? e : lerp(at, e, static_cast<double>(i) / n));
        out.emplace_back(LineTo{p.x, p.y});
      }
      at = e;
    } else if (const auto* q = std::get_if<QuadTo>(&el)) {
      constexpr double k = 0.6666666666666666;
      const Point c{q->cx, q->cy}, e{q->x, q->y};
      cubic(at, lerp(at, c, k), lerp(e, c, k), e);
      at = e;
    } else if (const auto* c = std::get_if<CubicTo>(&el)) {
      const Point e{c->x, c->y};
      cubic(at, {c->c1x, c->c1y}, {c->c2x, c->c2y}, e);
      at = e;
    } else {
      out.emplace_back(Close{});
      at = start;
    }
  }
  return out;
}

bool is_type_shape_block(const PsdBlock& b) { return b.key == std::array<std::uint8_t, 4>{'T', 'y', 'S', 'h'}; }

}  // namespace

vector::Path text_path(const Document& doc, const TextLayer& layer) {
  text::layout::TextLayout layout;
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    layout = shared.engine.layouter.layout(shared.engine.fonts, layer, doc.resolution);
  }
  const std::optional<StyleWarp> warp = prepared_warp(layer, layout);
  vector::Path path;
  path.fill_rule = vector::FillRule::NonZero;
  path.inverted = false;
  std::vector<text::render::DrawnOutline> glyphs =
      text::render::drawn_outlines(layout, warp ? Affine::identity() : layer.transform, std::nullopt);
  if (warp)
    for (text::render::DrawnOutline& glyph : glyphs) glyph.elements = warped_glyph(glyph.elements, *warp, layer.transform);
  for (const text::render::DrawnOutline& glyph : glyphs) {
    ContourBuilder b;
    for (const text::render::PathEl& el : glyph.elements) {
      using namespace text::raster;
      if (const auto* m = std::get_if<MoveTo>(&el))
        b.move_to({m->x, m->y});
      else if (const auto* l = std::get_if<LineTo>(&el))
        b.line_to({l->x, l->y});
      else if (const auto* q = std::get_if<QuadTo>(&el))
        b.quad_to({q->cx, q->cy}, {q->x, q->y});
      else if (const auto* c = std::get_if<CubicTo>(&el))
        b.cubic_to({c->c1x, c->c1y}, {c->c2x, c->c2y}, {c->x, c->y});
      else
        b.finish();
    }
    if (glyph.copies > 1)
      append_emboldened(b.take(), path.subpaths);
    else
      append_glyph(b.take(), path.subpaths);
  }
  return path;
}

Result create_work_path(Session& s, const json::Value& params) {
  auto id = target_of(s, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*id);
  const TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
  if (t == nullptr) return std::unexpected(EngineError::failed("not a type layer"));
  vector::Path path = text_path(*st->doc, *t);
  const std::size_t n = path.subpaths.size();
  auto done = s.edit("Create Work Path", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    d.work_path = std::move(path);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"subpaths", json::Value(static_cast<std::uint64_t>(n))}});
}

Result convert_to_shape(Session& s, const json::Value& params) {
  auto id = target_of(s, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::size_t n = 0;
  auto done = s.edit("Convert to Shape", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    const TextLayer* t = l->content.get_if<TextLayer>();
    if (t == nullptr) return std::unexpected(EngineError::failed("not a type layer"));
    vector::ShapeLayer shape;
    shape.fill = Fill(Fill::Solid{t->runs.empty() ? t->color : t->char_runs().front().style.color});
    shape.path = text_path(d, *t);
    n = shape.path.subpaths.size();
    vector_cmds::refresh_shape(d, shape);
    l->content = LayerContent(std::move(shape));
    std::erase_if(l->psd_blocks, is_type_shape_block);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"layer", json::Value(id->value)},
                                  {"subpaths", json::Value(static_cast<std::uint64_t>(n))}});
}

}  // namespace brevanto::type_extra_cmds
