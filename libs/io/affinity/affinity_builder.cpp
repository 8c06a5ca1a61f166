/*
 * Turns the parsed node tree of an Affinity document into editable layers and serves it through
 * the Model and Reader interfaces. A reader call parses the bytes into a model that owns the
 * document and builds one top-level node per layer() call. That call builds the children first,
 * picks a branch by the kind of node and attaches clip and mask last. The placement passed down
 * carries geometry to the canvas, so path() yields canvas coordinates. Images and masks go through
 * pixels() and then resample(). The Builder is shared state: it collects the warnings and counts
 * the bytes of pixels placed so far.
 */
#include "io/affinity/affinity_builder.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "affinity/preview.hpp"
#include "codecs/decode.hpp"
#include "codecs/format.hpp"
#include "codecs/image.hpp"
#include "color/color.hpp"
#include "compose/content/gradient.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/text/text_model.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::io::affinity {

namespace {

// Largest canvas area, in pixels, that one image or mask may cover after clipping: 64 * 1024 *
// 1024.
constexpr std::uint64_t kMaxPlaced = 67108864;
// Budget in bytes for all images and masks placed with one Builder, compared with its running
// count in resample().
constexpr std::uint64_t kMaxPlacedTotal = 4294967296;

Point map(const Affine& t, af::Point p) { return t.apply(Point{p.x, p.y}); }
Affine to_geom(const af::Affine& a) { return Affine{{a.a, a.b, a.c, a.d, a.e, a.f}}; }

double round_away(double v) { return std::round(v); }
// Rounding comes before the clamp, so 127.5 becomes 128, and a sum that drifts slightly past 255
// stays at 255 instead of wrapping round.
std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(round_away(v), 0.0, 255.0)); }

// The alpha follows the colour channels, so its index depends on their number: four for model 1,
// one for model 2, three otherwise. The layout must stay in step with color().
float stored_alpha(const af::Colour& c) {
  switch (c.model) {
    case 1: return static_cast<float>(c.components[4]);
    case 2: return static_cast<float>(c.components[1]);
    default: return static_cast<float>(c.components[3]);
  }
}

// The code is an index into the table, so the order of the entries is part of the file format's
// meaning and must not be sorted. Codes from 25 up have no entry and become Normal with a warning.
BlendMode blend_of(Builder& b, std::uint8_t code) {
  static constexpr BlendMode modes[25] = {
      BlendMode::Normal,     BlendMode::PassThrough, BlendMode::Darken,     BlendMode::DarkerColor,
      BlendMode::Multiply,   BlendMode::ColorBurn,   BlendMode::Lighten,    BlendMode::LighterColor,
      BlendMode::Screen,     BlendMode::ColorDodge,  BlendMode::LinearDodge, BlendMode::Overlay,
      BlendMode::SoftLight,  BlendMode::HardLight,   BlendMode::VividLight, BlendMode::PinLight,
      BlendMode::LinearLight, BlendMode::HardMix,    BlendMode::Difference, BlendMode::Exclusion,
      BlendMode::Subtract,   BlendMode::Hue,         BlendMode::Saturation, BlendMode::Luminosity,
      BlendMode::Color};
  if (code < 25) return modes[code];
  b.warn("the Average, Negation, Reflect, Glow and Erase blend modes import as Normal");
  return BlendMode::Normal;
}

// The cases follow the order of the alternatives in the af::Kind variant; reordering that variant
// would silently change these names.
const char* default_name(const af::Kind& k) {
  switch (k.index()) {
    case 0: return "Layer";
    case 1: return "Group";
    case 2: return "Artboard";
    case 3: return "Shape";
    case 4: return "Text";
    case 5: return "Image";
    case 6: return "Recolour";
    default: return "Group";
  }
}

// Carries over the properties that nodes of different kinds share. The node has a single opacity,
// which goes to the layer's opacity, so the fill opacity stays at 1 and does not dim the layer a
// second time.
Layer base(Builder& b, const af::Node& node, LayerContent content) {
  Layer l = Layer::create(node.name.empty() ? default_name(node.kind) : node.name, std::move(content));
  l.visible = node.visible;
  l.opacity = static_cast<float>(node.opacity);
  l.fill_opacity = 1.0f;
  l.blend = blend_of(b, node.blend);
  l.locks = Locks{};
  l.locks.all = node.locked;
  return l;
}

Layer group_of(Builder& b, const af::Node& node, LayerList children) {
  LayerContent::Group g;
  g.children = std::move(children);
  return base(b, node, LayerContent{std::move(g)});
}

// Wraps a path already in canvas coordinates as a mask with neutral settings: full density and no
// feather, so only the outline has an effect.
VectorMask mask_of(vector::Path p) {
  VectorMask m;
  m.path = std::move(p);
  m.enabled = true;
  m.linked = true;
  m.density = 1.0f;
  m.feather = 0.0f;
  return m;
}

Rect canvas(const Builder& b) {
  return Rect{0, 0, static_cast<std::int32_t>(b.width), static_cast<std::int32_t>(b.height)};
}

// Builds a shape from its first fill and first stroke. Without children the result is the shape
// layer itself; with children it is a group holding the shape first and then the children, masked
// by the shape's outline.
std::optional<Layer> shape_layer(Builder& b, const af::Node& node, const af::kind::Shape& k, const Affine& t,
                                 LayerList children) {
  vector::Path s = path(k.path, t, k.even_odd);
  // The bounds serve as the reference box for gradients. The whole canvas stands in when the path
  // has no points to measure.
  Rect bounds = canvas(b);
  if (const auto cb = s.control_bounds()) {
    // The box is rounded outwards, so 1.2 to 7.5 becomes 1 to 8. Clamping comes before the cast
    // because converting a double outside the int32 range is undefined.
    auto fl = [](double v) { return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)); };
    auto ce = [](double v) { return static_cast<std::int32_t>(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0)); };
    bounds = Rect{fl(cb->x0), fl(cb->y0), ce(cb->x1), ce(cb->y1)};
  }
  ShapeLayer shape;
  shape.path = s;
  if (!k.fills.empty()) shape.fill = fill(b, k.fills.front(), bounds, t);
  if (!k.strokes.empty()) {
    const af::Stroke& st = k.strokes.front();
    // An empty paint yields no value, and the shape then gets no stroke at all, whatever width or
    // dashes are stored.
    if (auto paint = fill(b, st.paint, bounds, t)) {
      if (st.behind) b.warn("strokes drawn behind their fill import in front of it");
      ShapeStroke out;
      out.width = static_cast<float>(st.width);
      out.paint = std::move(*paint);
      out.opacity = 1.0f;
      out.align = st.align == 1 ? StrokeAlign::Inside : st.align == 2 ? StrokeAlign::Outside : StrokeAlign::Center;
      out.cap = st.cap == 1 ? LineCap::Round : st.cap == 2 ? LineCap::Square : LineCap::Butt;
      out.join = st.join == 1 ? LineJoin::Round : LineJoin::Miter;
      out.miter_limit = static_cast<float>(st.miter_limit);
      // Dash lengths are stored as multiples of the stroke width: a dash of 12 on a stroke of 4
      // becomes 3. The tiny minimum keeps a zero width from dividing by zero.
      const double w = std::max(st.width, 1e-9);
      if (st.dash) {
        for (double d : st.dash->dashes) out.dashes.push_back(static_cast<float>(d / w));
        out.dash_offset = static_cast<float>(st.dash->phase / w);
      }
      shape.stroke = std::move(out);
    }
  }
  // Rendering reads the path, fill and stroke, so it has to come after all three are set and
  // before the shape is moved into a layer.
  shape.cache = render_shape(shape, b.format, canvas(b));
  if (children.empty()) return base(b, node, LayerContent{std::move(shape)});
  // Has to be read here, since the next statement moves the shape away.
  const bool stroked = shape.stroke.has_value();
  // Created directly rather than through base(), so that the node's opacity, blend mode and lock
  // sit on the group alone and are not applied twice.
  Layer inner = Layer::create(node.name.empty() ? "Shape" : node.name, LayerContent{std::move(shape)});
  LayerList kids;
  kids.push_back(std::move(inner));
  for (Layer& c : children) kids.push_back(std::move(c));
  Layer g = group_of(b, node, std::move(kids));
  // The outline cuts everything in the group, the shape's own stroke included. A centred stroke of
  // width 4 loses the outer 2, which is what the warning below reports.
  g.vector_mask = mask_of(std::move(s));
  if (stroked) b.warn("strokes of shapes that clip other layers are clipped to the shape");
  return g;
}

std::optional<Layer> text_layer(Builder& b, const af::Node& node, const af::kind::Text& k, const Affine& t,
                               LayerList children) {
  const Affine m = to_geom(k.transform).then(t);
  const auto& a = m.m;
  // The uniform scale of the matrix, from the square root of its determinant: doubling both axes
  // gives a determinant of 4 and a scale of 2. It is multiplied into the font sizes and divided
  // out of the layer's matrix, so the text keeps its overall size. The minimum avoids a division
  // by zero for a flattened matrix.
  const double s = std::max(std::sqrt(std::fabs(a[0] * a[3] - a[2] * a[1])), 1e-9);
  const double r = std::max(static_cast<double>(b.document.resolution), 1.0);
  TextLayer tl;
  for (const af::TextRun& run : k.runs) {
    std::string piece;
    // A match consumes three bytes, two by the explicit step and one by the loop, and adds a
    // single byte to the piece.
    for (std::size_t i = 0; i < run.text.size(); ++i) {
      // U+2028 and U+2029 (E2 80 A8 and E2 80 A9) become carriage returns.
      if (i + 2 < run.text.size() && static_cast<unsigned char>(run.text[i]) == 0xE2 &&
          static_cast<unsigned char>(run.text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(run.text[i + 2]) == 0xA8 || static_cast<unsigned char>(run.text[i + 2]) == 0xA9)) {
        piece += '\r';
        i += 2;
      } else {
        piece += run.text[i];
      }
    }
    ::brevanto::text::CharStyle style;
    style.font_family = run.family;
    style.font_style = "";
    if (!run.postscript_name.empty()) style.postscript_name = run.postscript_name;
    style.weight = static_cast<std::uint16_t>(std::clamp<std::int64_t>(run.weight, 100, 900));
    style.italic = run.italic;
    // Converts document pixels to points: a size of 50 at 300 dpi and scale 1 gives 50 * 72 / 300
    // = 12 points.
    style.size_pt = static_cast<float>(run.size * s * 72 / r);
    if (run.leading) style.leading_pt = static_cast<float>(*run.leading * s * 72 / r);
    // Tracking is stored in thousandths, so 0.05 becomes 50.
    style.tracking = static_cast<float>(run.tracking * 1000);
    // Text takes a plain colour only; a gradient or an empty paint falls back to opaque black.
    if (const auto* solid = std::get_if<af::paint_kind::Solid>(&run.fill)) style.color = color(solid->colour);
    else style.color = Color{ColorMode::Rgb, {0, 0, 0, 0}, 1};
    // The run length is counted in bytes after the separators were replaced. Taking it from the
    // original text would make the lengths add up to more than the joined text.
    tl.runs.push_back(::brevanto::text::TextRun{piece.size(), style});
    tl.text += piece;
  }
  ::brevanto::text::ParagraphStyle para;
  para.align = k.align == 1 ? ::brevanto::text::TextAlign::Center
               : k.align == 2 ? ::brevanto::text::TextAlign::Right
               : k.align == 3 ? ::brevanto::text::TextAlign::JustifyLeft
                              : ::brevanto::text::TextAlign::Left;
  // One paragraph style covers the whole text, so its length must be taken after the last run was
  // appended.
  tl.paragraphs.push_back(::brevanto::text::ParagraphRun{tl.text.size(), para});
  // The summary fields are derived from the runs; with no runs there is nothing to derive them
  // from, and they are filled in by hand.
  if (!tl.runs.empty()) {
    tl.sync_summary();
  } else {
    tl.font_family = "";
    tl.size_pt = 12.0f;
    tl.color = Color{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  }
  // Frame text starts at the top left corner of its frame, other text at its anchor point.
  const Point origin = k.frame_text ? Point{k.frame[0], k.frame[1]} : Point{k.anchor.x, k.anchor.y};
  const Point at = m.apply(origin);
  // The position uses the full matrix, while the axes are divided by the scale that already went
  // into the font sizes. The box below is enlarged to match: a frame 100 wide at scale 2 becomes
  // 200.
  tl.transform = Affine{{a[0] / s, a[1] / s, a[2] / s, a[3] / s, at.x, at.y}};
  if (k.frame_text)
    tl.shape.shape = ::brevanto::text::TextShape::Box{0.0f, 0.0f, static_cast<float>((k.frame[2] - k.frame[0]) * s),
                                            static_cast<float>((k.frame[3] - k.frame[1]) * s)};
  else
    tl.shape.shape = ::brevanto::text::TextShape::Point{};
  tl.orientation = ::brevanto::text::Orientation::Horizontal;
  tl.antialias = ::brevanto::text::AntiAlias::Smooth;
  tl.warp.reset();
  Layer layer = base(b, node, LayerContent{std::move(tl)});
  if (children.empty()) return layer;
  LayerList kids;
  kids.push_back(std::move(layer));
  for (Layer& c : children) kids.push_back(std::move(c));
  return group_of(b, node, std::move(kids));
}

// Places an image on the canvas. Still encoded images become smart objects that keep their
// original bytes, with the resampled pixels as cache; images already decoded become plain pixel
// layers.
std::optional<Layer> image_layer(Builder& b, const af::Node& node, const af::Raster& r, const Affine& t) {
  auto px = pixels(b, r);
  if (!px) return std::nullopt;
  // The decoded size can differ from the size the node states, so the pixel grid is first
  // stretched to the stated size: 100 decoded pixels for a stated width of 200 give a factor of 2.
  // A zero size counts as 1 to avoid dividing by zero.
  const Affine p = Affine::scale(static_cast<double>(r.width) / std::max<std::uint32_t>(px->width, 1),
                                 static_cast<double>(r.height) / std::max<std::uint32_t>(px->height, 1))
                       .then(to_geom(r.transform))
                       .then(t);
  auto surface = resample(b, px->width, px->height, px->rgba, p, 4);
  if (!surface) return std::nullopt;
  if (r.encoding == af::Raster::Encoding::Encoded) {
    SmartObject smart;
    smart.source = SmartSource(SmartEmbedded{"Affinity image", make_shared_bytes(std::vector<std::uint8_t>(r.bytes))});
    smart.transform = p;
    smart.contents_id = SmartContentsId{take_next_id()};
    smart.cache = std::move(*surface);
    return base(b, node, LayerContent{std::move(smart)});
  }
  return base(b, node, LayerContent{std::move(*surface)});
}

}  // namespace

// Only the part after the last slash of either kind is searched for a dot, so "folder.af/readme"
// does not match. Letter case is ignored, and the cast to unsigned char is there because tolower
// is undefined for negative values.
bool has_extension(std::string_view p) {
  const auto slash = p.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "af" || ext == "afpub" || ext == "afphoto" || ext == "afdesign";
}

// Converts any colour model to RGB, with channels and alpha clamped to 0..1. Grey is repeated in
// three channels; CMYK and Lab go through to_rgb().
Color color(const af::Colour& c) {
  auto cl = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  const auto& k = c.components;
  switch (c.model) {
    case 0: return Color{ColorMode::Rgb, {cl(k[0]), cl(k[1]), cl(k[2]), 0.0f}, cl(k[3])};
    case 2: return Color{ColorMode::Rgb, {cl(k[0]), cl(k[0]), cl(k[0]), 0.0f}, cl(k[1])};
    case 1: {
      const auto rgb = Color{ColorMode::Cmyk, {cl(k[0]), cl(k[1]), cl(k[2]), cl(k[3])}, 1.0f}.to_rgb();
      return Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, cl(k[4])};
    }
    // Lab values are first brought to unit range: lightness 50 becomes 0.5, and a neutral a or b
    // of 0 becomes 128 / 255, about 0.502.
    default: {
      const auto rgb =
          Color{ColorMode::Lab, {cl(k[0] / 100), cl((k[1] + 128) / 255), cl((k[2] + 128) / 255), 0.0f}, 1.0f}.to_rgb();
      return Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, cl(k[3])};
    }
  }
}

// Converts cubic segments into knots, each with an anchor and two control points. A segment holds
// the control leaving the previous knot, the control entering the next one, and the end point.
vector::Path path(const af::Path& p, const Affine& t, bool even_odd) {
  vector::Path out;
  out.fill_rule = even_odd ? vector::FillRule::EvenOdd : vector::FillRule::NonZero;
  out.inverted = false;
  for (const af::SubPath& sp : p.subpaths) {
    vector::Subpath s;
    const Point start = map(t, sp.start);
    s.knots.push_back(vector::Knot{start, start, start, false});
    for (const af::Segment& seg : sp.segments) {
      // This must precede the push below, because back() still means the knot where the segment
      // starts.
      s.knots.back().out_ctrl = map(t, seg[0]);
      const Point end = map(t, seg[2]);
      s.knots.push_back(vector::Knot{end, map(t, seg[1]), end, false});
    }
    // A closed subpath often returns to its start explicitly, which would leave two knots on one
    // spot. The last one is dropped after handing its incoming control to the first: a start and
    // four segments make five knots, of which four remain.
    if (sp.closed && s.knots.size() >= 2) {
      const Point a = s.knots.front().anchor, z = s.knots.back().anchor;
      if (std::fabs(a.x - z.x) < 1e-9 && std::fabs(a.y - z.y) < 1e-9) {
        s.knots.front().in_ctrl = s.knots.back().in_ctrl;
        s.knots.pop_back();
      }
    }
    s.closed = sp.closed;
    s.op = out.subpaths.empty() || !even_odd ? vector::PathOp::Combine : vector::PathOp::Join;
    out.subpaths.push_back(std::move(s));
  }
  return out;
}

// Converts a paint into a fill; an empty paint gives none. Gradient handles are taken to the
// canvas by the transform and then expressed relative to the bounds.
std::optional<Fill> fill(Builder& b, const af::Paint& paint, const Rect& bounds, const Affine& t) {
  if (std::holds_alternative<af::paint_kind::Empty>(paint)) return std::nullopt;
  if (const auto* s = std::get_if<af::paint_kind::Solid>(&paint)) return Fill{Fill::Solid{color(s->colour)}};
  const auto& g = std::get<af::paint_kind::Gradient>(paint);
  const auto& m = t.m;
  // The origin takes the full transform, but the two axes are directions and so leave out the
  // translation.
  const Point o = t.apply(Point{g.transform.e, g.transform.f});
  const Point u{m[0] * g.transform.a + m[2] * g.transform.b, m[1] * g.transform.a + m[3] * g.transform.b};
  const Point v{m[0] * g.transform.c + m[2] * g.transform.d, m[1] * g.transform.c + m[3] * g.transform.d};
  const double lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
  // Only the first axis is passed on, so a radial gradient whose axes differ by more than one
  // percent loses its shape: lengths of 100 and 102 trigger the warning. The test for a positive
  // length guards the division.
  if (g.kind == 1 && lu > 0 && std::fabs(lv / lu - 1) > 0.01) b.warn("elliptical gradients import as circular ones");
  const auto style = g.kind == 1 ? effects::GradientStyle::Radial
                     : g.kind == 2 ? effects::GradientStyle::Angle
                                   : effects::GradientStyle::Linear;
  const auto geo = from_handles(style, FramePoint{static_cast<float>(o.x), static_cast<float>(o.y)},
                                FramePoint{static_cast<float>(o.x + u.x), static_cast<float>(o.y + u.y)}, bounds, 0.0f);
  Fill::Gradient out;
  for (const af::Stop& stop : g.stops) {
    Color c = color(stop.colour);
    // Colour and opacity go into separate lists of stops, so the alpha is removed here and kept
    // only in the opacity stop.
    c.alpha = 1.0f;
    out.stops.emplace_back(static_cast<float>(stop.position), c);
    out.opacity_stops.emplace_back(static_cast<float>(stop.position), stored_alpha(stop.colour));
  }
  // There is one midpoint between each pair of neighbouring stops. The stored value is remapped by
  // a curve symmetric about the centre: 0.5 stays 0.5, 0.75 gives 2^(-1/3), about 0.794, and 0.25
  // gives about 0.206. Writing the condition as i + 1 avoids an unsigned underflow for an empty
  // list.
  for (std::size_t i = 0; i + 1 < g.stops.size(); ++i) {
    const double h = g.stops[i].midpoint;
    const double mm = std::pow(2.0, -1.0 / (8 * std::fabs(h - 0.5) + 1));
    out.midpoints.push_back(static_cast<float>(h >= 0.5 ? mm : 1 - mm));
  }
  out.angle = geo.angle;
  out.scale = geo.scale;
  out.offset = {geo.offset_x, geo.offset_y};
  out.style = style;
  out.reverse = false;
  out.dither = false;
  out.align = true;
  return Fill{std::move(out)};
}

// Builds the layer for one node and its subtree, or nothing when there is nothing to show for it.
// The top flag decides how artboards come in and is false for children at any depth.
std::optional<Layer> layer(Builder& b, const af::Node& node, const Affine& t, bool top) {
  LayerList children;
  for (const af::Node& c : node.children)
    if (auto l = layer(b, c, t, false)) children.push_back(std::move(*l));
  std::optional<Layer> out;
  if (std::holds_alternative<af::kind::Scope>(node.kind) || std::holds_alternative<af::kind::Group>(node.kind)) {
    out = group_of(b, node, std::move(children));
  } else if (std::holds_alternative<af::kind::Unsupported>(node.kind)) {
    // An unsupported node survives only as a group around the children that could be built.
    if (children.empty()) return std::nullopt;
    out = group_of(b, node, std::move(children));
  } else if (const auto* a = std::get_if<af::kind::Artboard>(&node.kind)) {
    // The artboard's rectangle is rounded outwards to whole pixels and clipped to the canvas.
    const Rect r = b.bbox(t, Box{a->bounds[0], a->bounds[1], a->bounds[2], a->bounds[3]});
    comps::ArtboardBackground bg{comps::ArtboardBackground::Transparent{}};
    if (!a->fills.empty()) {
      if (const auto* s = std::get_if<af::paint_kind::Solid>(&a->fills.front())) {
        const Color c = color(s->colour);
        if (c.alpha > 0) bg.value = c;
      } else {
        b.warn("artboard backgrounds other than a solid colour import as transparent");
      }
    }
    out = group_of(b, node, std::move(children));
    if (top) {
      // The pointer cannot be null here, since group_of() has just created group content.
      out->content.get_if<LayerContent::Group>()->artboard = comps::Artboard{r, bg, ""};
    } else {
      vector::Subpath sp;
      sp.closed = true;
      // Both controls of each corner lie on the anchor, which makes the edges straight.
      for (const Point p : {Point{double(r.x0), double(r.y0)}, Point{double(r.x1), double(r.y0)},
                            Point{double(r.x1), double(r.y1)}, Point{double(r.x0), double(r.y1)}})
        sp.knots.push_back(vector::Knot{p, p, p, false});
      vector::Path rect;
      rect.subpaths.push_back(std::move(sp));
      out->vector_mask = mask_of(std::move(rect));
      b.warn("artboards inside groups import as masked groups");
    }
  } else if (const auto* s = std::get_if<af::kind::Shape>(&node.kind)) {
    out = shape_layer(b, node, *s, t, std::move(children));
  } else if (const auto* tx = std::get_if<af::kind::Text>(&node.kind)) {
    out = text_layer(b, node, *tx, t, std::move(children));
  } else if (const auto* rc = std::get_if<af::kind::Recolour>(&node.kind)) {
    // A recolouring adjustment is a Hue/Saturation adjustment that colourizes: the hue as
    // an angle, the saturation and lightness in percent.
    adjust::HueSaturation hs;
    hs.colorize = true;
    // A hue of 0.25 becomes 90 degrees.
    hs.hue = static_cast<float>(rc->hue * 360.0);
    hs.saturation = static_cast<float>(rc->saturation * 100.0);
    hs.lightness = static_cast<float>(rc->lightness * 100.0);
    out = base(b, node, LayerContent(Adjustment(std::move(hs))));
    if (!children.empty()) b.warn("layers inside adjustment layers were left out");
  } else if (const auto* p = std::get_if<af::kind::Pixels>(&node.kind)) {
    out = image_layer(b, node, p->raster, t);
    if (!out) {
      // A picture that cannot be placed leaves nothing, unless it has children, which then stay in
      // a group.
      if (children.empty()) return std::nullopt;
      out = group_of(b, node, std::move(children));
    }
  }
  if (!out) return std::nullopt;
  if (node.clip) out->vector_mask = mask_of(path(*node.clip, t, false));
  // A mask among the layer's children or attached to it, else a recolouring adjustment's
  // own bitmap.
  const af::Raster* mask = node.mask ? &*node.mask : nullptr;
  if (const auto* rc = std::get_if<af::kind::Recolour>(&node.kind); rc != nullptr && mask == nullptr && rc->mask)
    mask = &*rc->mask;
  if (mask != nullptr) {
    // A mask that cannot be decoded or placed does not cost the layer: it is returned without one.
    if (auto px = pixels(b, *mask)) {
      std::vector<std::uint8_t> values(px->rgba.size() / 4);
      // Only the first of the four channels is used as the mask value.
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = px->rgba[4 * i];
      const Affine placement = to_geom(mask->transform).then(t);
      if (auto surface = resample(b, px->width, px->height, values, placement, 1)) {
        LayerMask m;
        m.surface = std::move(*surface);
        m.enabled = true;
        m.linked = true;
        m.density = 1.0f;
        m.feather = 0.0f;
        out->mask = std::move(m);
      }
    }
  }
  return out;
}

// Yields pixels with four bytes each. Decoded data is passed on as stored, without a check of its
// length; encoded data is detected, decoded within limits and converted to 8-bit RGBA. An unknown
// format and a failed decode end in the same warning.
std::optional<Pixels> pixels(Builder& b, const af::Raster& r) {
  if (r.encoding == af::Raster::Encoding::Decoded) return Pixels{r.width, r.height, r.bytes};
  const auto format = codecs::detect(r.bytes);
  if (format) {
    const codecs::Limits limits{67108864, 536870912, 65535, 65535, false};
    if (auto image = codecs::decode_as_with(*format, r.bytes, limits)) {
      codecs::Image rgba = image->convert(codecs::ChannelLayout::Rgba, codecs::SampleType::U8);
      return Pixels{rgba.width, rgba.height, std::move(rgba.data)};
    }
  }
  b.warn("an embedded image that could not be decoded was left out");
  return std::nullopt;
}

// Draws source pixels through the transform onto the part of the canvas they cover, with four
// bytes per pixel for images or one for masks. No value means the image is left out.
std::optional<Surface> resample(Builder& b, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> bytes, const Affine& p, int bpp) {
  // Masks get a grey surface whose default is 0, so areas outside the drawn box read as 0.
  Surface surface = bpp == 4 ? Surface(b.format) : [] {
    const float zero[1] = {0.0f};
    return Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, zero);
  }();
  const Rect box = b.bbox(p, Box{0, 0, static_cast<double>(width), static_cast<double>(height)});
  // An image entirely off the canvas is a success with an empty surface, so its layer is kept.
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return surface;
  // Widened to 64 bits before multiplying, as the product of two 32-bit sides could overflow.
  const std::uint64_t bw = static_cast<std::uint64_t>(box.x1 - box.x0), bh = static_cast<std::uint64_t>(box.y1 - box.y0);
  if (bw * bh > kMaxPlaced) {
    b.warn("images larger than 64 megapixels on the canvas were left out");
    return std::nullopt;
  }
  const auto& m = p.m;
  // A determinant near zero flattens the image to a line or point, which cannot be inverted.
  if (std::fabs(m[0] * m[3] - m[2] * m[1]) < 1e-12) return std::nullopt;
  const std::uint64_t bytes_out = bw * bh * static_cast<std::uint64_t>(bpp);
  // Compares with what is left of the budget rather than adding, and the inner minimum stops the
  // subtraction from going below zero. With 4294000000 bytes already placed, 967296 remain.
  if (bytes_out > kMaxPlacedTotal - std::min(kMaxPlacedTotal, b.placed)) {
    b.warn("images beyond 4 GiB of placed pixels were left out");
    return std::nullopt;
  }
  b.placed += bytes_out;
  const auto inv = p.inverse();
  if (!inv) return std::nullopt;
  std::vector<std::uint8_t> out(bw * bh * bpp, 0);
  // A shift by whole pixels needs no interpolation, so the values are copied unchanged.
  const bool exact = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == std::floor(m[4]) &&
                     m[5] == std::floor(m[5]);
  const std::size_t n = bytes.size();
  // Positions outside the image read as 0, and so do bytes past the end of a buffer shorter than
  // its stated size.
  auto at = [&](std::int64_t x, std::int64_t y, int ch) -> double {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::uint64_t i = (static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x)) * bpp + ch;
    return i < n ? bytes[i] : 0;
  };
  for (std::uint64_t row = 0; row < bh; ++row) {
    for (std::uint64_t col = 0; col < bw; ++col) {
      // Works backwards from the centre of each canvas pixel to the source, so the result has no
      // gaps when the image is enlarged.
      const Point s = inv->apply(Point{box.x0 + static_cast<double>(col) + 0.5, box.y0 + static_cast<double>(row) + 0.5});
      std::uint8_t* px = out.data() + (row * bw + col) * bpp;
      if (exact) {
        const std::int64_t x = static_cast<std::int64_t>(std::floor(s.x)), y = static_cast<std::int64_t>(std::floor(s.y));
        for (int ch = 0; ch < bpp; ++ch) px[ch] = static_cast<std::uint8_t>(at(x, y, ch));
        continue;
      }
      // Pixel centres lie at halves, so half a pixel is subtracted: position 3.5 becomes 3 with a
      // fraction of 0 and takes pixel 3 alone.
      const double u = s.x - 0.5, v = s.y - 0.5;
      const double fx0 = std::floor(u), fy0 = std::floor(v);
      // The negated test also catches NaN, for which comparisons are false. Such a pixel stays 0,
      // and the casts below remain within range.
      if (!(std::fabs(fx0) < 4e9 && std::fabs(fy0) < 4e9)) continue;
      const std::int64_t x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
      const double fx = u - fx0, fy = v - fy0;
      const std::int64_t tx[4] = {x0, x0 + 1, x0, x0 + 1}, ty[4] = {y0, y0, y0 + 1, y0 + 1};
      // The weights of the four neighbours add up to 1: fractions of 0.25 and 0.5 give 0.375,
      // 0.125, 0.375 and 0.125.
      const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      if (bpp == 1) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += w[k] * at(tx[k], ty[k], 0);
        px[0] = byte_of(sum);
        continue;
      }
      // Colours are weighted by alpha and divided by it afterwards, so the hidden colour of
      // transparent neighbours does not bleed in. Opaque red half mixed with a transparent pixel
      // gives full red at alpha 128, not dark red.
      double q = 0, c[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const double a = at(tx[k], ty[k], 3);
        q += w[k] * a;
        for (int ch = 0; ch < 3; ++ch) c[ch] += w[k] * (at(tx[k], ty[k], ch) * a / 255);
      }
      for (int ch = 0; ch < 3; ++ch) px[ch] = q > 0 ? byte_of(c[ch] * 255 / q) : 0;
      px[3] = byte_of(q);
    }
  }
  surface.write_interleaved(box, out);
  surface.prune();
  return surface;
}

// All four corners are transformed, because after a rotation or a flip any of them can be the
// extreme one. The result is rounded outwards and clamped to the canvas, so a box wholly outside
// comes out empty.
Rect Builder::bbox(const Affine& t, const Box& box) const {
  const Point corners[4] = {t.apply(Point{box.x0, box.y0}), t.apply(Point{box.x1, box.y0}),
                            t.apply(Point{box.x0, box.y1}), t.apply(Point{box.x1, box.y1})};
  // fmin and fmax ignore a NaN operand, so the first real coordinate replaces the start value. If
  // all corners are NaN, the value stays NaN and clampi turns it into 0.
  double x0 = NAN, y0 = NAN, x1 = NAN, y1 = NAN;
  for (const Point& p : corners) {
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  const double cw = width, ch = height;
  auto clampi = [](double v, double hi) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, 0.0, hi));
  };
  return Rect{clampi(std::floor(x0), cw), clampi(std::floor(y0), ch), clampi(std::ceil(x1), cw),
              clampi(std::ceil(y1), ch)};
}

namespace {

// The .af* reader library's document as the placement sees it.
class LoadedModel final : public Model {
 public:
  // Copies a summary of each spread in document order, so an index into spreads() also fits the
  // document. The node count covers top-level nodes only, which are the ones layer() accepts.
  explicit LoadedModel(af::model::Document doc) : doc_(std::move(doc)) {
    for (const auto& s : doc_.spreads) {
      Spread out;
      out.bounds = Box{s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3]};
      for (const auto& p : s.pages) out.pages.push_back(Box{p[0], p[1], p[2], p[3]});
      out.nodes = s.children.size();
      out.transparent_background = s.transparent;
      spreads_.push_back(out);
    }
  }
  // The reference points into the model and is valid only as long as the model lives.
  const std::vector<Spread>& spreads() const override { return spreads_; }
  double resolution() const override { return doc_.dpi; }
  const std::vector<std::string>& not_imported() const override { return doc_.warnings; }
  std::optional<std::vector<std::uint8_t>> rgb_profile() const override { return doc_.rgb_profile; }
  std::optional<Layer> layer(Builder& b, std::size_t spread, std::size_t node, const Affine& placement,
                             int level) const override {
    // An index out of range gives no layer instead of reading past the end.
    if (spread >= doc_.spreads.size() || node >= doc_.spreads[spread].children.size()) return std::nullopt;
    // Levels up to 1 count as top level, where artboards stay real artboards; deeper ones become
    // masked groups.
    return affinity::layer(b, doc_.spreads[spread].children[node], placement, level <= 1);
  }
  Rect bbox(const Builder& b, const Affine& placement, const Box& box) const override {
    return b.bbox(placement, box);
  }

 private:
  af::model::Document doc_;
  std::vector<Spread> spreads_;
};

// Adapts the parsing library to the Reader interface. It holds no state, and the library's errors
// are reduced to their message text.
class LibraryReader final : public Reader {
 public:
  std::expected<std::unique_ptr<Model>, std::string> read(std::span<const std::uint8_t> bytes, std::uint64_t limit,
                                                          std::uint64_t total) const override {
    auto doc = af::model::read(bytes, limit, total);
    if (!doc) return std::unexpected(doc.error().message());
    return std::make_unique<LoadedModel>(std::move(*doc));
  }
  std::expected<Preview, std::string> preview(std::span<const std::uint8_t> bytes) const override {
    auto p = af::preview::preview(bytes);
    if (!p) return std::unexpected(p.error().message());
    // The PNG bytes are copied, so the preview owns its data after the library's result is gone.
    return Preview{std::vector<std::uint8_t>(p->png.begin(), p->png.end()), p->width, p->height};
  }
};

}  // namespace

// The reader is created on the first call, which the language makes thread-safe, and the reference
// stays valid until the program ends.
const Reader& built_reader() {
  static const LibraryReader reader;
  return reader;
}

}  // namespace brevanto::io::affinity
