/*
 * Turns the parsed SVG nodes into document layers. convert_children walks the tree depth first and
 * sends a node down one of three paths: a group becomes a group layer or dissolves into its
 * parent, a plain path becomes an editable vector shape through shape_layer and paint, and
 * anything a shape can't express is drawn by raster_layer into a pixel layer. Both layer makers
 * charge the pixels they cover to the shared budget through spend, and once that fails the walk
 * stops. With measure_only set the same walk charges the budget but returns before drawing, so the
 * cost of a drawing can be found ahead of the real pass.
 */
#include "io/svg/svg_convert.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "io/svg/svg.hpp"
#include "vector/shape_render.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto::io::svg {

namespace {

// Whether the node or anything inside it is filtered.
bool holds_filter(const SvgNode& n) {
  // Recurses because raster_layer has to widen the box of a group even when the filter sits on a
  // deeply nested child.
  if (n.filters > 0) return true;
  return std::any_of(n.children.begin(), n.children.end(), holds_filter);
}

// Counts up before use, so the first unnamed group is "Group 1".
std::string kind_name(std::string_view kind, std::uint32_t& counter) {
  return std::string(kind) + " " + std::to_string(++counter);
}

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t at = 0, count = 0;
  while (at < s.size() && count < n) {
    // Steps over the lead byte, then over the continuation bytes (10xxxxxx) that belong to it, so
    // the cut never splits a character of valid UTF-8. "é" takes two bytes but counts once.
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    ++count;
  }
  return std::string(s.substr(0, at));
}

// Returns a view into the caller's text, which has to outlive the result. Text of nothing but
// white space gives an empty view.
std::string_view trim_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kMarkerNote = "SVG: shapes with markers were rasterised, so they are not editable";

Color rgb_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, double alpha) {
  // Maps bytes to 0..1, so 255 becomes 1.0, and clamps alpha because it arrives as a product of
  // opacities.
  return Color{ColorMode::Rgb, {r / 255.0f, g / 255.0f, b / 255.0f, 0.0f}, static_cast<float>(std::clamp(alpha, 0.0, 1.0))};
}

}  // namespace

void Conv::note(std::string_view key, std::string_view message) {
  // The key, not the message, decides whether a warning is new: the first message under a key is
  // kept and later ones are dropped. A drawing with fifty filtered groups warns once.
  if (std::find(noted.begin(), noted.end(), key) != noted.end()) return;
  noted.emplace_back(key);
  warnings.emplace_back(message);
}

// Stands in for the visit convert_children would have made: when a group is drawn whole its
// children are never converted, so their warnings are gathered here. It makes no layers and spends
// no budget.
void Conv::note_drawn_inside(const SvgNode& node) {
  for (const SvgNode& k : node.children) {
    switch (k.kind) {
      case SvgNode::Kind::Group: {
        static constexpr std::string_view kTemplate = "SVG: a group with a {} was rasterised, so it is not editable as shapes";
        // Tests the three causes separately, so a group with both a filter and a mask yields two
        // warnings.
        for (auto [on, key] : {std::pair{k.filters > 0, "filter"}, std::pair{k.clip_path, "clip-path"}, std::pair{k.mask, "mask"}}) {
          if (!on) continue;
          std::string m(kTemplate);
          m.replace(m.find("{}"), 2, key);
          note(key, m);
        }
        note_drawn_inside(k);
        break;
      }
      case SvgNode::Kind::Path:
        note_rasterized_paint(k);
        if (k.markers) note("marker", kMarkerNote);
        break;
      case SvgNode::Kind::Image: note("image", "SVG: embedded images are pixel layers"); break;
      case SvgNode::Kind::Text: break;  // drawn as pixels in any case
    }
  }
}

bool Conv::note_rasterized_paint(const SvgNode& node) {
  bool any = false;
  // A missing fill or stroke becomes a null pointer and is skipped. The loop doesn't stop at the
  // first hit, so a pattern fill with a focal radial stroke reports both reasons.
  for (const SvgPaint* p : {node.fill ? &node.fill->paint : nullptr, node.stroke ? &node.stroke->paint : nullptr}) {
    if (!p || !p->rasterized()) continue;
    any = true;
    if (p->kind == SvgPaint::Kind::Pattern) note("pattern", "SVG: pattern paints were rasterised, so those shapes are not editable");
    else
      note("radial-gradient",
           "SVG: radial gradients with a focal point, a spread method or an elliptical shape were rasterised, so those "
           "shapes are not editable");
  }
  return any;
}

bool Conv::spend(std::uint64_t pixels) {
  // The subtraction gives what is left of the budget and can't wrap below zero, while adding first
  // could overflow. With a budget of 100 and 70 used, 30 more fit and 31 are refused. A refusal is
  // final: over_budget stays set, so even a later request for one pixel fails.
  if (over_budget || pixels > pixel_budget - std::min(pixel_budget, pixels_used)) {
    over_budget = true;
    return false;
  }
  pixels_used += pixels;
  return true;
}

LayerList Conv::convert_children(const std::vector<SvgNode>& nodes, std::size_t depth, std::size_t level,
                                          const Affine& parent) {
  LayerList out;
  // Caps that hold even when limit_depth is off. depth counts the groups that may become layers,
  // while level counts nested SVG groups including those dissolved into their parent, so it bounds
  // the recursion itself.
  const bool hard = depth > 99 || level > 199;
  for (const SvgNode& node : nodes) {
    // Hands back the layers gathered so far, so callers must check over_budget before taking the
    // list as complete.
    if (over_budget) return out;
    switch (node.kind) {
      case SvgNode::Kind::Group: {
        // With max_depth 2, groups at depth 0 and 1 may become layers and a group at depth 2 is
        // drawn into one pixel layer.
        const bool too_deep = hard || (limit_depth && depth >= max_depth);
        if (node.raster_whole) {
          note_drawn_inside(node);
          // The number is used up before raster_layer runs, so a group that turns out to draw
          // nothing leaves a gap in the numbering.
          std::string name = node.id.empty() ? kind_name("Group", group_count) : node.id;
          if (auto l = raster_layer(node, std::move(name), parent)) out.push_back(std::move(*l));
          break;
        }
        if (node.filters > 0 || node.clip_path || node.mask || too_deep) {
          static constexpr std::string_view kTemplate = "SVG: a group with a {} was rasterised, so it is not editable as shapes";
          auto templ = [&](std::string_view key) {
            std::string m(kTemplate);
            m.replace(m.find("{}"), 2, key);
            note(key, m);
          };
          if (node.filters > 0) templ("filter");
          if (node.clip_path) templ("clip-path");
          if (node.mask) templ("mask");
          if (too_deep) note("depth", "SVG: groups nested too deeply were rasterised");
          std::string name = node.id.empty() ? kind_name("Group", group_count) : node.id;
          if (auto l = raster_layer(node, std::move(name), parent)) out.push_back(std::move(*l));
          break;
        }
        const bool normal = node.blend == "normal";
        // A group without a name or any effect of its own adds nothing to the result, so its
        // children go straight into this list and don't use up a level of depth.
        const bool transparent = node.id.empty() && node.opacity >= 1.0 && normal;
        LayerList kids =
            convert_children(node.children, transparent ? depth : depth + 1, level + 1, node.transform);
        // No empty group layers are made. A measuring pass also ends here for its groups, because
        // it produces no layers.
        if (kids.empty()) break;
        if (transparent) {
          for (Layer& k : kids) out.push_back(std::move(k));
        } else if (node.opacity >= 1.0 && normal && kids.size() == 1) {
          // Reached only by a group with an id, since an unnamed one would be transparent. The
          // group around a single layer is dropped and its id replaces the child's own name.
          kids.front().name = node.id;
          out.push_back(std::move(kids.front()));
        } else {
          LayerContent::Group g;
          g.children = std::move(kids);
          // Named after the children were converted, so unnamed inner groups get lower numbers
          // than the group around them.
          std::string name = node.id.empty() ? kind_name("Group", group_count) : node.id;
          Layer layer = Layer::create(name, LayerContent(std::move(g)));
          layer.opacity = static_cast<float>(std::clamp(node.opacity, 0.0, 1.0));
          // A blend name that has no counterpart falls back to Normal instead of failing the
          // import.
          layer.blend = css_blend_mode(node.blend).value_or(BlendMode::Normal);
          out.push_back(std::move(layer));
        }
        break;
      }
      case SvgNode::Kind::Path:
        if (auto l = shape_layer(node, parent)) out.push_back(std::move(*l));
        break;
      case SvgNode::Kind::Image: {
        note("image", "SVG: embedded images are pixel layers");
        std::string name = node.id.empty() ? kind_name("Image", image_count) : node.id;
        if (auto l = raster_layer(node, std::move(name), parent)) out.push_back(std::move(*l));
        break;
      }
      case SvgNode::Kind::Text: {
        // Text is drawn by the rasterizer with the system's fonts into one pixel layer.
        auto l = raster_layer(node, std::string(), parent);
        if (!l) {
          // A layer refused for budget isn't a font problem, so it gets no such note. A measuring
          // pass lands here for text as well, which is why it has to run on a copy of the context
          // whose notes are thrown away.
          if (!over_budget) note("text", "SVG: text needs a font the drawing can use; none matched, so it was dropped");
          break;
        }
        std::string joined;
        for (const std::string& c : node.chunks) joined += c;
        std::string name = node.id;
        // An unnamed text layer is called after its first 31 characters; text of only white space
        // falls through to "Text 1" and so on. Names are settled after drawing, so dropped text
        // uses up no number.
        if (name.empty()) name = first_chars(trim_space(joined), 31);
        if (name.empty()) name = kind_name("Text", text_count);
        l->name = std::move(name);
        out.push_back(std::move(*l));
        break;
      }
    }
  }
  return out;
}

std::optional<Layer> Conv::shape_layer(const SvgNode& node, const Affine& parent) {
  // Comes before any note, so a hidden shape adds no warning about its paints or markers.
  if (!node.visible) return std::nullopt;
  if (note_rasterized_paint(node)) {
    std::string name = node.id.empty() ? kind_name("Shape", shape_count) : node.id;
    return raster_layer(node, std::move(name), parent);
  }
  if (node.markers) {
    note("marker", kMarkerNote);
    std::string name = node.id.empty() ? kind_name("Shape", shape_count) : node.id;
    return raster_layer(node, std::move(name), parent);
  }
  // Takes the node's coordinates to document pixels. Only scale is added to node.transform, so it
  // must already include the transforms of the groups around it.
  const Affine t = node.transform.then(scale);
  std::vector<SvgSeg> data = node.data;
  for (SvgSeg& s : data) {
    s.c1 = t.apply(s.c1), s.c2 = t.apply(s.c2), s.p = t.apply(s.p);
    // One infinite or NaN coordinate drops the whole shape. Control points are tested for lines
    // too, so unused ones must also hold finite values.
    for (const Point& p : {s.c1, s.c2, s.p})
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }

  vector::Path path;
  std::optional<vector::Subpath> open;
  // Finishes the subpath being built, if there is one, and clears it. It runs on Move, on Close
  // and once after the loop, so calling it with nothing open must do no harm.
  auto end_subpath = [&](bool closed) {
    if (!open) return;
    open->closed = closed;
    auto& k = open->knots;
    // A square drawn back to its start has five knots, the last on top of the first. The last is
    // removed, leaving four, and its incoming control point moves to the first knot so that a
    // curved closing segment keeps its shape.
    if (closed && k.size() >= 2 && std::fabs(k.front().anchor.x - k.back().anchor.x) < 1e-6 &&
        std::fabs(k.front().anchor.y - k.back().anchor.y) < 1e-6) {
      k.front().in_ctrl = k.back().in_ctrl;
      k.pop_back();
    }
    if (!k.empty()) {
      open->op = path.subpaths.empty() ? vector::PathOp::Combine : vector::PathOp::Join;
      path.subpaths.push_back(std::move(*open));
    }
    open.reset();
  };
  for (const SvgSeg& s : data) {
    using K = SvgSeg::Kind;
    if (s.kind == K::Move) {
      end_subpath(false);
      open.emplace();
      // Both control points lie on the anchor, which means a straight segment until a curve moves
      // them.
      open->knots.push_back({s.p, s.p, s.p, false});
      continue;
    }
    // Drawing needs an open subpath, so segments before the first Move, or after a Close with no
    // new Move, are skipped.
    if (!open) continue;
    auto& k = open->knots;
    switch (s.kind) {
      case K::Line: k.push_back({s.p, s.p, s.p, false}); break;
      // Raises the quadratic curve to the same cubic: each control point lies two thirds of the
      // way from its end to the quadratic's control point. From (0,0) through (3,3) to (6,0) gives
      // (2,2) and (4,2). k.back() exists because Move has already added a knot.
      case K::Quad: {
        const Point q = k.back().anchor;
        k.back().out_ctrl = {q.x + 2.0 / 3.0 * (s.c1.x - q.x), q.y + 2.0 / 3.0 * (s.c1.y - q.y)};
        k.push_back({s.p, {s.p.x + 2.0 / 3.0 * (s.c1.x - s.p.x), s.p.y + 2.0 / 3.0 * (s.c1.y - s.p.y)}, s.p, false});
        break;
      }
      case K::Cubic:
        // The first control point belongs to the knot the curve leaves, the second to the knot it
        // reaches.
        k.back().out_ctrl = s.c1;
        k.push_back({s.p, s.c2, s.p, false});
        break;
      case K::Close: end_subpath(true); break;
      case K::Move: break;
    }
  }
  // A path that ends without Close still has its last subpath pending; without this call it would
  // be lost.
  end_subpath(false);
  if (path.subpaths.empty()) return std::nullopt;
  path.fill_rule = node.fill && node.fill->even_odd ? vector::FillRule::EvenOdd : vector::FillRule::NonZero;
  path.inverted = false;

  ShapeLayer shape;
  shape.path = std::move(path);
  const std::optional<vector::Box> box = shape.path.control_bounds();
  if (node.fill) shape.fill = paint(node.fill->paint, t, node.fill->opacity, box);
  double margin = 0.0;
  if (node.stroke) {
    const SvgStroke& st = *node.stroke;
    const auto& m = t.m;  // (sx, ky, kx, sy, tx, ty)
    const double a = std::sqrt(m[0] * m[0] + m[2] * m[2]);
    const double b = std::sqrt(m[1] * m[1] + m[3] * m[3]);
    if (std::fabs(a - b) > 0.01 * std::max(a, b)) note("stroke-scale", "SVG: strokes under a non-uniform scale keep one averaged width");
    // The square root of the determinant is the geometric mean of the stretch. A scale of 2 by 8
    // gives 4, so a width of 3 becomes 12. The floor keeps a collapsed transform from giving zero.
    const double k = std::max(std::sqrt(std::fabs(m[0] * m[3] - m[2] * m[1])), 1e-6);
    vector::ShapeStroke s;
    // The stroke record's own bounds: past them a width or limit is taken at the bound.
    const double width = std::clamp(k * st.width, 0.01, 1'000'000.0);
    s.width = static_cast<float>(width);
    // Opacity is passed as 1 here because the stroke keeps its own in s.opacity; passing it to
    // both would apply it twice.
    s.paint = paint(st.paint, t, 1.0, box);
    s.opacity = static_cast<float>(std::clamp(st.opacity, 0.0, 1.0));
    s.align = vector::StrokeAlign::Center;
    s.cap = st.cap == SvgCap::Round ? vector::LineCap::Round : st.cap == SvgCap::Square ? vector::LineCap::Square
                                                                                       : vector::LineCap::Butt;
    s.join = st.join == SvgJoin::Round ? vector::LineJoin::Round : st.join == SvgJoin::Bevel ? vector::LineJoin::Bevel
                                                                                           : vector::LineJoin::Miter;
    s.miter_limit = static_cast<float>(std::clamp(st.miter_limit, 1.0, 500.0));
    // Dashes are stored as multiples of the stroke width. With k 2 and a source width of 3, width
    // is 6, and a dash of 6 becomes 6 * 2 / 6 = 2. Dividing by the clamped width keeps the dash
    // length in pixels right at the bounds.
    for (double d : st.dashes) s.dashes.push_back(static_cast<float>(d * k / width));
    s.dash_offset = static_cast<float>(st.dash_offset * k / width);
    // A dash list the stroke record cannot hold (too many, too long or too short in all)
    // is drawn solid rather than refused.
    if (!s.validate()) s.dashes.clear(), s.dash_offset = 0.0f;
    // A miter tip can reach half the width times the miter limit from the path. Width 10 with
    // limit 4 gives 5 * 4 + 2 = 22 pixels.
    margin = width / 2.0 * std::max(1.0, static_cast<double>(s.miter_limit)) + 2.0;
    shape.stroke = std::move(s);
  }
  // What the shape may cover, for the import's pixel budget.
  if (auto box = shape.path.control_bounds()) {
    // Clamping to ±1e9 keeps the casts inside the 32-bit range. The part outside the canvas is cut
    // off, so it costs no budget.
    const Rect cover = Rect::intersect(
        Rect{static_cast<std::int32_t>(std::clamp(std::floor(box->x0 - margin - 1), -1e9, 1e9)),
             static_cast<std::int32_t>(std::clamp(std::floor(box->y0 - margin - 1), -1e9, 1e9)),
             static_cast<std::int32_t>(std::clamp(std::ceil(box->x1 + margin + 1), -1e9, 1e9)),
             static_cast<std::int32_t>(std::clamp(std::ceil(box->y1 + margin + 1), -1e9, 1e9))},
        clip);
    if (!spend(static_cast<std::uint64_t>(cover.width()) * static_cast<std::uint64_t>(cover.height()))) return std::nullopt;
  }
  // Has to follow spend, or the measuring pass would miss the cost of shapes, and precede
  // render_shape, which is the work it avoids.
  if (measure_only) return std::nullopt;
  // Rendered once path, fill and stroke are final, and before the shape is moved into its layer.
  shape.cache = render_shape(shape, format, clip);
  std::string name = node.id.empty() ? kind_name("Shape", shape_count) : node.id;
  return Layer::create(name, LayerContent(std::move(shape)));
}

Fill Conv::paint(const SvgPaint& p, const Affine& t, double opacity, const std::optional<vector::Box>& box) {
  const double alpha = std::clamp(opacity, 0.0, 1.0);
  if (p.kind == SvgPaint::Kind::Color || p.kind == SvgPaint::Kind::Pattern) return Fill(Fill::Solid{rgb_color(p.r, p.g, p.b, alpha)});
  note("gradient", "SVG: gradient paints keep their stops and direction, not their exact geometry");
  Fill::Gradient g;
  // The paint's opacity is multiplied into each stop: a stop at 0.5 under an opacity of 0.5 gets
  // alpha 0.25.
  for (const SvgStop& s : p.stops) g.stops.emplace_back(static_cast<float>(s.offset), rgb_color(s.r, s.g, s.b, s.opacity * alpha));
  if (p.kind == SvgPaint::Kind::Linear) {
    const Affine full = p.transform.then(t);
    const Point p1 = full.apply({p.x1, p.y1}), p2 = full.apply({p.x2, p.y2});
    // y grows downwards in the document, so it is negated to measure the angle counterclockwise. A
    // gradient running straight down gives -90 degrees. Only the direction survives; the distance
    // between the two points does not.
    const double angle = std::atan2(-(p2.y - p1.y), p2.x - p1.x) * 57.29578;
    g.angle = std::isfinite(angle) ? static_cast<float>(angle) : 0.0f;
    g.style = effects::GradientStyle::Linear;
    g.scale = 1.0f;
    g.offset = {0.0f, 0.0f};
  } else {
    g.angle = 0.0f;
    g.style = effects::GradientStyle::Radial;
    g.scale = 1.0f;
    g.offset = {0.0f, 0.0f};
    // The shape's gradient is a circle about the centre of the shape's box shifted by the
    // offset (fractions of the box's sides), of radius scale times half the box's width (at
    // least 1 pixel a side). A gradient that stays a circle (shape_node marks the others
    // for the rasterizer) is placed and sized exactly.
    if (box) {
      const Affine full = p.transform.then(t);
      const Point c = full.apply({p.cx, p.cy});
      const auto& m = full.m;
      const double radius = p.radius * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
      const double w = std::max(box->x1 - box->x0, 1.0), h = std::max(box->y1 - box->y0, 1.0);
      // For a box 200 wide and 100 high at the origin, a centre at (150, 50) and radius 50 give dx
      // 50 / 200 = 0.25, dy 0 and k 100 / 200 = 0.5.
      const double dx = (c.x - (box->x0 + w / 2.0)) / w, dy = (c.y - (box->y0 + h / 2.0)) / h, k = 2.0 * radius / w;
      // Values that are not finite or are extreme leave the centred offset and scale of 1 set
      // above.
      if (std::isfinite(dx) && std::isfinite(dy) && std::isfinite(k) && k > 0.0 && std::fabs(dx) < 1e6 &&
          std::fabs(dy) < 1e6 && k < 1e6) {
        g.offset = {static_cast<float>(dx), static_cast<float>(dy)};
        g.scale = static_cast<float>(k);
      }
    }
  }
  g.reverse = false, g.dither = false, g.align = true;
  return Fill(std::move(g));
}

std::optional<Layer> Conv::raster_layer(const SvgNode& node, std::string name, const Affine&) {
  // One factor serves both axes, so scale must be uniform. The boxes below are in drawing units
  // and are multiplied by it.
  const double s = scale.m[0];
  std::optional<InkBox> box;
  if (node.kind == SvgNode::Kind::Image) {
    // Pictures are not measured by the rasterizer: their box comes from the element, or
    // is the whole canvas when the picture gives its own size.
    if (node.image_box) box = InkBox{(*node.image_box)[0], (*node.image_box)[1], (*node.image_box)[2], (*node.image_box)[3]};
    else box = InkBox{clip.x0 / s, clip.y0 / s, clip.x1 / s, clip.y1 / s};
  } else {
    box = drawing->ink_box(node.render_id);
    // The rasterizer measures a filtered element without what its filters add (a blur's
    // spread, an offset shadow): the box grows by its own size on every side, which holds
    // the default filter region (10 % around) and the wider ones drawing programs write.
    if (box && holds_filter(node)) {
      // A box from 20 to 30 grows to 10 to 40, three times its size on that axis.
      const double w = box->right - box->left, h = box->bottom - box->top;
      box = InkBox{box->left - w, box->top - h, box->right + w, box->bottom + h};
    }
    // Nor does it measure markers, which may reach any distance from the path: a shape
    // with markers is drawn over the whole canvas.
    if (box && node.kind == SvgNode::Kind::Path && node.markers) box = InkBox{clip.x0 / s, clip.y0 / s, clip.x1 / s, clip.y1 / s};
  }
  if (!box) return std::nullopt;
  auto edge = [](double v) { return std::clamp(v, -2e9, 2e9); };
  // Rounds outwards so that partly covered edge pixels are kept, then cuts to the canvas. At s
  // 0.5, edges 3 and 9 become 1 and 5. The clamp in edge makes the casts to 32 bits well defined.
  const Rect r{std::max(static_cast<std::int32_t>(edge(std::floor(s * box->left))), clip.x0),
               std::max(static_cast<std::int32_t>(edge(std::floor(s * box->top))), clip.y0),
               std::min(static_cast<std::int32_t>(edge(std::ceil(s * box->right))), clip.x1),
               std::min(static_cast<std::int32_t>(edge(std::ceil(s * box->bottom))), clip.y1)};
  if (r.is_empty()) return std::nullopt;
  const std::uint64_t w = static_cast<std::uint64_t>(r.width()), h = static_cast<std::uint64_t>(r.height());
  if (w * h > kMaxRenderPixels) {
    note("raster-size", "SVG: an element too large to rasterise was dropped");
    return std::nullopt;
  }
  // spend stands first so that a measuring pass still charges the budget before leaving.
  if (!spend(w * h) || measure_only) return std::nullopt;
  // The rasterizer places the element where it sits in the whole drawing; the canvas's
  // origin is document pixel (x0, y0).
  std::vector<std::uint8_t> pixels(w * h * 4);
  if (!drawing->draw(&node.render_id, pixels, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), s, r.x0, r.y0))
    return std::nullopt;
  bool any = false;
  // Looks at alpha bytes only, stopping at the first that isn't zero. A fully transparent result
  // makes no layer, though its pixels stay charged.
  for (std::size_t i = 3; i < pixels.size() && !any; i += 4) any = pixels[i] != 0;
  if (!any) return std::nullopt;
  return Layer::create(name, LayerContent(surface(pixels, r, format)));
}

}  // namespace brevanto::io::svg
