#include "interface/tools/type/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/chars.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/tools/type/type_state.hpp"
#include "text/layout/layout.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_tool {

namespace {

constexpr ui::Color32 kAccentLight{214, 208, 255, 255};
constexpr ui::Color32 kBlack{0, 0, 0, 255};
constexpr ui::Color32 kWhite{255, 255, 255, 255};

ui::Color32 scaled(ui::Color32 c, double f) {
  auto m = [f](std::uint8_t v) { return std::uint8_t(std::min(255.0, std::round(v * f))); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// Layout points to screen points: through the layout's affine, then the view.
struct ToScreen {
  const Affine& a;
  const canvas::ViewXform& x;
  ui::Vec2 operator()(double lx, double ly) const {
    const brevanto::Point d = a.apply({lx, ly});
    const auto s = x.to_screen({float(d.x), float(d.y)});
    return {s[0], s[1]};
  }
  ui::Vec2 doc(std::array<double, 2> p) const {
    const auto s = x.to_screen({float(p[0]), float(p[1])});
    return {s[0], s[1]};
  }
};

void handle(ui::Painter& p, ui::Vec2 at, ui::Color32 fill, ui::Color32 edge) {
  const ui::Rect r{{at.x - 3.5f, at.y - 3.5f}, {at.x + 3.5f, at.y + 3.5f}};
  p.rect_filled(r, 0.0f, fill);
  p.rect_stroke(r, 0.0f, 1.0f, edge);
}

ui::Vec2 mid(ui::Vec2 a, ui::Vec2 b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

// A filled quad (two triangles) of four screen corners.
void quad(ui::Painter& p, const std::array<ui::Vec2, 4>& c, ui::Color32 color) {
  static constexpr std::uint16_t kIdx[6] = {0, 1, 2, 0, 2, 3};
  p.mesh(c, kIdx, color);
}

// A filled quad of four corners in layout points, mapped to the screen in doubles and
// clipped to `clip` there (Sutherland–Hodgman, one edge of the rectangle at a time), so
// that a selection of huge type, or of text far beyond the view, draws only what can be
// seen: no vertex lies outside the view and none is lost to float overflow. A quad wholly
// inside comes out as it went in.
void clipped_quad(ui::Painter& p, const Affine& to_screen, const std::array<std::array<double, 2>, 4>& corners,
                  const ui::Rect& clip, ui::Color32 color) {
  using P = std::array<double, 2>;
  std::vector<P> poly;
  for (const P& c : corners) {
    const brevanto::Point s = to_screen.apply({c[0], c[1]});
    if (!std::isfinite(s.x) || !std::isfinite(s.y)) return;
    poly.push_back({s.x, s.y});
  }
  const double lo[2] = {clip.min.x, clip.min.y}, hi[2] = {clip.max.x, clip.max.y};
  for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
    const int axis = edge % 2;
    const bool upper = edge >= 2;
    const double bound = upper ? hi[axis] : lo[axis];
    auto inside = [&](const P& q) { return upper ? q[axis] <= bound : q[axis] >= bound; };
    std::vector<P> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const P& a = poly[i];
      const P& b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) {
        const double t = (bound - a[axis]) / (b[axis] - a[axis]);
        P q{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
        q[axis] = bound;
        out.push_back(q);
      }
    }
    poly = std::move(out);
  }
  if (poly.size() < 3) return;
  std::vector<ui::Vec2> v;
  std::vector<std::uint16_t> idx;
  for (const P& q : poly) v.push_back({float(q[0]), float(q[1])});
  for (std::size_t i = 1; i + 1 < v.size(); ++i)
    idx.insert(idx.end(), {0, std::uint16_t(i), std::uint16_t(i + 1)});
  p.mesh(v, idx, color);
}

// The horizontal extents of the clusters of `line` whose bytes lie in [lo, hi).
std::optional<std::array<double, 2>> extent(const text::layout::TextLayout& l, std::size_t line, std::size_t lo,
                                            std::size_t hi) {
  double a = std::numeric_limits<double>::infinity(), b = -a;
  for (const auto& c : l.clusters) {
    if (c.line != line || c.start < lo || c.end > hi) continue;
    a = std::min(a, double(c.x));
    b = std::max(b, double(c.x) + c.advance);
  }
  if (!(a <= b)) return std::nullopt;
  return std::array<double, 2>{a, b};
}

// The texture of the tint inside the layer's content bounds, under its key (document id,
// revision, layer id); rebuilt only when the key changes.
struct MaskTexture {
  std::uint64_t doc = 0, revision = 0, layer = 0;
  std::uint64_t id = 0;
};

// Premultiplied (r, g, b, 1) x f, each component x 255 + 0.5 truncated, at most 255.
std::array<std::uint8_t, 4> tint_texel(const std::array<double, 3>& rgb, double f) {
  auto c = [](double v) { return std::uint8_t(std::min(255.0, std::trunc(v * 255.0 + 0.5))); };
  return {c(rgb[0] * f), c(rgb[1] * f), c(rgb[2] * f), c(f)};
}

// The tint texture of `b` (content bounds inside the document): every k-th pixel of the
// layer's rendered pixels, one row read at a time, the texel the colour at (1 − alpha) x o;
// its side at most the toolkit's limit clamped to 256..4096.
std::optional<std::uint64_t> mask_texture(ui::Context& ctx, const Surface& pixels, const Rect& b,
                                          const std::array<double, 3>& rgb, double o) {
  const std::int64_t side = std::clamp<std::int64_t>(ui::TextureManager::max_side, 256, 4096);
  const std::int64_t bw = std::int64_t{b.x1} - b.x0, bh = std::int64_t{b.y1} - b.y0;
  const std::int64_t k = std::max<std::int64_t>(1, (std::max(bw, bh) + side - 1) / side);
  const std::int64_t tw = (bw + k - 1) / k, th = (bh + k - 1) / k;
  if (tw <= 0 || th <= 0) return std::nullopt;
  std::vector<std::uint8_t> rgba(std::size_t(tw) * std::size_t(th) * 4);
  const std::array<std::uint8_t, 4> plain = tint_texel(rgb, o);
  const bool alpha = pixels.format.alpha;
  std::vector<float> row(std::size_t(tw), 0.0f);
  for (std::int64_t j = 0; j < th; ++j) {
    const std::int64_t y = b.y0 + j * k;
    std::uint8_t* out = rgba.data() + std::size_t(j) * std::size_t(tw) * 4;
    if (!alpha || y >= b.y1) {
      for (std::int64_t i = 0; i < tw; ++i) std::copy(plain.begin(), plain.end(), out + i * 4);
      continue;
    }
    pixels.sample_row_strided(std::int32_t(y), b.x0, std::int32_t(k), pixels.channels() - 1, row);
    for (std::int64_t i = 0; i < tw; ++i) {
      const double a = std::isfinite(row[std::size_t(i)]) ? double(row[std::size_t(i)]) : 0.0;
      const std::array<std::uint8_t, 4> t = tint_texel(rgb, std::clamp((1.0 - a) * o, 0.0, 1.0));
      std::copy(t.begin(), t.end(), out + i * 4);
    }
  }
  auto loaded = ctx.textures().load("type-mask-overlay", std::uint32_t(tw), std::uint32_t(th), std::move(rgba),
                                    ui::TextureFilter::Linear);
  if (!loaded) return std::nullopt;
  return *loaded;
}

// The mask tint: the quick-mask colour over the document, clear where the glyphs are: plain
// quads outside the layer's content bounds, and inside them a texture of the pixels' alpha.
void mask_tint(BrevantoApp& app, ui::Context& ctx, ui::Painter& p, const canvas::ViewXform& x, LayerId layer,
               const TextLayer& t) {
  const DocState* st = app.session->active_state();
  const auto& qm = app.session->quick_mask;
  const double o = std::isfinite(qm.opacity) ? std::clamp(double(qm.opacity), 0.0, 1.0) : 0.0;
  std::array<double, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) rgb[i] = std::isfinite(qm.color[i]) ? std::clamp(double(qm.color[i]), 0.0, 1.0) : 0.0;
  const std::array<std::uint8_t, 4> c = tint_texel(rgb, o);
  const ui::Color32 tint{c[0], c[1], c[2], c[3]};
  const double w = st->doc->width, h = st->doc->height;
  auto corners = [&](double x0, double y0, double x1, double y1) {
    const auto a = x.to_screen({float(x0), float(y0)}), b = x.to_screen({float(x1), float(y0)}),
               cc = x.to_screen({float(x1), float(y1)}), d = x.to_screen({float(x0), float(y1)});
    return std::array<ui::Vec2, 4>{ui::Vec2{a[0], a[1]}, ui::Vec2{b[0], b[1]}, ui::Vec2{cc[0], cc[1]}, ui::Vec2{d[0], d[1]}};
  };
  auto rect = [&](double x0, double y0, double x1, double y1) {
    if (!(x0 < x1 && y0 < y1)) return;
    quad(p, corners(x0, y0, x1, y1), tint);
  };
  Rect b = t.cache ? Rect::intersect(t.cache->content_bounds(), Rect{0, 0, std::int32_t(w), std::int32_t(h)}) : Rect{};
  if (b.is_empty()) {
    rect(0, 0, w, h);
    return;
  }
  rect(0, 0, w, b.y0);
  rect(0, b.y1, w, h);
  rect(0, b.y0, b.x0, b.y1);
  rect(b.x1, b.y0, w, b.y1);
  // Inside the bounds: the texture, built once per document revision and layer.
  MaskTexture& kept = ctx.memory().temp_or_default<MaskTexture>(ui::Id::from_salt("type-mask-overlay"));
  const MaskTexture key{st->doc->id.value, st->revision, layer.value, 0};
  if (kept.id == 0 || kept.doc != key.doc || kept.revision != key.revision || kept.layer != key.layer) {
    const std::optional<std::uint64_t> id = mask_texture(ctx, *t.cache, b, rgb, o);
    if (!id) {
      rect(b.x0, b.y0, b.x1, b.y1);  // no texture: the plain tint, glyphs included
      return;
    }
    kept = key;
    kept.id = *id;
  }
  p.image_quad(kept.id, corners(b.x0, b.y0, b.x1, b.y1), ui::Color32{255, 255, 255, 255});
}

}  // namespace

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  TypeState& ts = app.type;
  if (!ts.session || !app.session->active || *app.session->active != slot) return;
  const TypeEditSession s = *ts.session;
  const TextLayer* t = text_layer(app, s.layer);
  const std::optional<LaidOut> lo = layout(app, s.layer);
  if (t == nullptr || !lo) return;
  const text::layout::TextLayout& l = *lo->layout;
  ui::Painter p = ui.paint();
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const ToScreen screen{lo->affine, x};
  // 1. The mask's tint.
  if (s.mask) mask_tint(app, ctx, p, x, s.layer, *t);
  // 2. The caret's segment and the input method's area.
  const std::size_t caret_byte = byte_of(lo->text, s.caret);
  // Without a line of text (the engine still lays an empty text out as one empty line) the
  // caret is a fixed 12 points tall above the origin and 3 below.
  double cx = 0.0, top = -12.0 * std::max(double(l.scale), 1.0), bottom = 3.0;
  if (!l.lines.empty() && !lo->text.empty()) {
    const auto c = l.caret(caret_byte);
    cx = c.x, top = c.top, bottom = c.bottom;
  }
  const ui::Vec2 c0 = l.vertical ? screen(-top, cx) : screen(cx, top);
  const ui::Vec2 c1 = l.vertical ? screen(-bottom, cx) : screen(cx, bottom);
  ts.input_rect = ui::Rect{{std::min(c0.x, c1.x) - 1.0f, std::min(c0.y, c1.y) - 1.0f},
                           {std::max(c0.x, c1.x) + 1.0f, std::max(c0.y, c1.y) + 1.0f}};
  ctx.want_text_input(ts.input_rect);
  // 3. Frame mode: the text-box transform's frame alone.
  const bool command = ctx.input().modifiers.command() || app.canvas.tools.latched.cmd;
  if ((is_type_tool(app.ui.tool) && command) || ts.box) {
    if (const std::optional<TransformSession> f = frame(app)) {
      std::array<ui::Vec2, 4> q{};
      for (std::size_t i = 0; i < 4; ++i) q[i] = screen.doc(f->quad[i]);
      p.polyline(q, 3.0f, tk.shadow, true);
      p.polyline(q, 1.0f, tk.accent, true);
      for (std::size_t i = 0; i < 4; ++i) {
        handle(p, q[i], kAccentLight, tk.accent);
        handle(p, mid(q[i], q[(i + 1) % 4]), kAccentLight, tk.accent);
      }
      const ui::Vec2 pv = screen.doc(f->pivot);
      p.circle_stroke(pv, 4.0f, 2.0f, tk.shadow);
      p.circle_stroke(pv, 4.0f, 1.0f, kAccentLight);
      p.line({pv.x - 6.0f, pv.y}, {pv.x + 6.0f, pv.y}, 1.0f, tk.accent);
      p.line({pv.x, pv.y - 6.0f}, {pv.x, pv.y + 6.0f}, 1.0f, tk.accent);
      return;
    }
  }
  // 4. The text box and its handles.
  if (const auto* b = t->shape.box()) {
    const auto hs = box_handles(b->x, b->y, b->width, b->height);
    std::array<ui::Vec2, 4> q{};
    for (std::size_t i = 0; i < 4; ++i) q[i] = screen(hs[i][0], hs[i][1]);
    p.polyline(q, 1.0f, tk.accent, true);
    for (std::size_t i = 0; i < 4; ++i) {
      handle(p, q[i], kWhite, tk.accent);
      handle(p, mid(q[i], q[(i + 1) % 4]), kWhite, tk.accent);
    }
  }
  // 5. The baselines.
  const ui::Color32 base = scaled(tk.accent, 0.8);
  for (const auto& line : l.lines) {
    const double from = std::min(double(line.x), 0.0), to = std::max(double(line.end_x), double(line.x) + 1.0);
    if (l.vertical)
      p.line(screen(-line.baseline, from), screen(-line.baseline, to), 1.0f, base);
    else
      p.line(screen(from, line.baseline + 0.25 * line.descent), screen(to, line.baseline + 0.25 * line.descent), 1.0f,
             base);
  }
  // 6. The composition's underline.
  if (s.preedit) {
    const std::size_t b0 = byte_of(lo->text, s.preedit->first), b1 = byte_of(lo->text, s.preedit->first + s.preedit->second);
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      const auto e = extent(l, i, b0, b1);
      if (!e) continue;
      const double y = l.lines[i].baseline + 0.5 * l.lines[i].descent;
      if (l.vertical)
        p.line(screen(-y, (*e)[0]), screen(-y, (*e)[1]), 1.5f, tk.accent);
      else
        p.line(screen((*e)[0], y), screen((*e)[1], y), 1.5f, tk.accent);
    }
  }
  // 7. The caret, or the selection.
  const std::size_t lo_b = byte_of(lo->text, std::min(s.caret, s.anchor)),
                    hi_b = byte_of(lo->text, std::max(s.caret, s.anchor));
  if (lo_b >= hi_b) {
    const double clock = ctx.input().time;
    if (s.selecting || std::int64_t(std::floor(clock * 1000.0 / 530.0)) % 2 == 0) {
      p.line(c0, c1, 1.5f, tk.pro != 0 ? kWhite : kBlack);
      p.line(c0, c1, 0.75f, kBlack);
    }
    return;
  }
  const ui::Color32 fill{std::uint8_t(std::lround(tk.accent.r * 110.0 / 255.0)),
                         std::uint8_t(std::lround(tk.accent.g * 110.0 / 255.0)),
                         std::uint8_t(std::lround(tk.accent.b * 110.0 / 255.0)), 110};
  // Layout points to the screen in doubles, and the part of the view the painter draws.
  const Affine to_view = lo->affine.then(x.screen_affine());
  const ui::Rect pc = p.clip();
  const ui::Rect view{{std::max(x.screen.min.x, pc.min.x), std::max(x.screen.min.y, pc.min.y)},
                      {std::min(x.screen.max.x, pc.max.x), std::min(x.screen.max.y, pc.max.y)}};
  if (!(view.min.x < view.max.x && view.min.y < view.max.y)) return;
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    const auto& line = l.lines[i];
    std::optional<std::array<double, 2>> e = extent(l, i, lo_b, hi_b);
    // A selected line break: a short tail after the line's end.
    if (line.end >= lo_b && line.end < hi_b) {
      const double a = line.end_x, b = line.end_x + 0.25 * (line.ascent + line.descent);
      e = e ? std::array<double, 2>{std::min((*e)[0], a), std::max((*e)[1], b)} : std::array<double, 2>{a, b};
    }
    if (!e) continue;
    const double y0 = line.baseline - line.ascent, y1 = line.baseline + line.descent;
    if (l.vertical)
      clipped_quad(p, to_view, {{{-y0, (*e)[0]}, {-y1, (*e)[0]}, {-y1, (*e)[1]}, {-y0, (*e)[1]}}}, view, fill);
    else
      clipped_quad(p, to_view, {{{(*e)[0], y0}, {(*e)[1], y0}, {(*e)[1], y1}, {(*e)[0], y1}}}, view, fill);
  }
}

}  // namespace brevanto::interface::type_tool
