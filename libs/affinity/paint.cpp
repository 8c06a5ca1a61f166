/*
 * Reads an object's current fill and stroke into plain records. Both pick an entry from a list or
 * a single link and pass it to the descriptor reader, which unwraps the fill, sorts it by class
 * and resolves its colours, following spot colours to a concrete one. Unsupported kinds become an
 * empty paint with a warning, unreadable ones give no value, and fill and stroke callers treat the
 * two alike by returning an empty vector. Transforms affect gradients and line widths, never
 * colours.
 */
#include "affinity/paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

#include "affinity/model.hpp"

namespace brevanto::affinity::paint {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A fill whose colour (or a gradient stop's) has too few or non-finite values, or leads
// nowhere, is not drawn.
constexpr std::string_view kUnreadColour = "fills whose colour could not be read (left out)";

// Resolves one colour object. `seen` and `links` matter only for spot colours: "srgb" is tried
// before "base", and a spot colour already visited gives nothing, even when reached by another
// route.
std::optional<Colour> color_at(Reader& r, std::size_t index, std::set<std::size_t>& seen, int links) {
  const Stream& s = r.stream;
  if (!s.has(index)) return std::nullopt;
  const Tag c = s.class_of(index);
  if (c == tag("Pant")) {
    // Sixteen spot colours in a row still resolve if the next object is a concrete colour; a
    // seventeenth ends the chain.
    if (links >= kMaxColourLinks || !seen.insert(index).second) return std::nullopt;
    r.warn("spot colours (imported as their RGB equivalent)");
    for (const char* link : {"srgb", "base"})
      if (const auto next = s.obj(index, link))
        if (auto col = color_at(r, *next, seen, links + 1)) return col;
    return std::nullopt;
  }
  // Full ink in all four CMYK channels; the fifth value is alpha.
  if (c == tag("RegC")) return Colour{1, {1, 1, 1, 1, 1}};
  if (c == tag("LABA")) {
    const Value* v = s.get(index, "_col");
    const std::vector<std::uint8_t>* b = nullptr;
    if (v) {
      if (const auto* x = v->get<value::Bytes>()) b = &x->v;
      else if (const auto* y = v->get<value::Blob>()) b = &y->v;
    }
    if (!b || b->size() < 8) return std::nullopt;
    // Four little-endian 16-bit numbers scaled to 0..1, then spread to 0..100 for lightness and
    // -128..127 for the two colour axes. A stored 32896 is 128/255, so on an axis it gives 0.
    auto u = [&](int i) { return static_cast<double>((*b)[2 * i] | ((*b)[2 * i + 1] << 8)) / 65535.0; };
    return Colour{3, {u(0) * 100, u(1) * 255 - 128, u(2) * 255 - 128, u(3), 0}};
  }
  // Number of values the model must have, alpha included. Extra values are allowed but must be
  // finite as well.
  std::size_t need = 0;
  if (c == tag("RGBA") || c == tag("HSLA")) need = 4;
  else if (c == tag("CMYK")) need = 5;
  else if (c == tag("GRAY")) need = 2;
  else {
    r.warn("colours in an unknown model");
    return std::nullopt;
  }
  const auto f = floats(s.get(index, "_col"));
  if (!f || f->size() < need) return std::nullopt;
  for (double x : *f)
    if (!std::isfinite(x)) return std::nullopt;
  const auto& k = *f;
  // Only alpha is clamped; the colour channels pass through as stored.
  if (c == tag("RGBA")) return Colour{0, {k[0], k[1], k[2], clamp01(k[3]), 0}};
  if (c == tag("HSLA")) {
    const auto rgb = hsl(k[0], k[1], k[2]);
    return Colour{0, {rgb[0], rgb[1], rgb[2], clamp01(k[3]), 0}};
  }
  if (c == tag("CMYK")) return Colour{1, {k[0], k[1], k[2], k[3], clamp01(k[4])}};
  return Colour{2, {k[0], clamp01(k[1]), 0, 0, 0}};
}

}  // namespace

std::optional<Colour> color(Reader& reader, std::size_t index) {
  std::set<std::size_t> seen;
  return color_at(reader, index, seen, 0);
}

// The hue is in turns and wraps, so 1.25 equals 0.25; it must be finite for the sector cast. For h
// 0.25, s 1, l 0.5: c is 1, m is 0, hp is 1.5, so sector 1 with x = 0.5 gives (0.5, 1, 0).
std::array<double, 3> hsl(double h, double s, double l) {
  const double c = s * (1 - std::fabs(2 * l - 1));
  const double m = l - c / 2;
  double frac = h - std::floor(h);
  const double hp = 6 * frac;
  // A tiny negative hue can round to a fraction of exactly 1, which would make sector 6; the clamp
  // keeps it in the last one.
  const int sector = std::clamp(static_cast<int>(hp), 0, 5);
  const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  std::array<double, 3> rgb{};
  switch (sector) {
    case 0: rgb = {c, x, 0}; break;
    case 1: rgb = {x, c, 0}; break;
    case 2: rgb = {0, c, x}; break;
    case 3: rgb = {0, x, c}; break;
    case 4: rgb = {x, 0, c}; break;
    default: rgb = {c, 0, x}; break;
  }
  return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

// Accepts a float list or raw bytes holding packed 4-byte floats. Empty bytes give an empty list,
// not a missing one, so callers must check the size before indexing.
std::optional<std::vector<double>> floats(const Value* v) {
  if (!v) return std::nullopt;
  if (const auto* f = v->get<value::Floats>()) return f->v;
  if (const auto* b = v->get<value::Bytes>(); b && b->v.size() % 4 == 0) {
    std::vector<double> out;
    out.reserve(b->v.size() / 4);
    for (std::size_t i = 0; i < b->v.size(); i += 4) {
      float x;
      std::memcpy(&x, b->v.data() + i, 4);
      out.push_back(x);
    }
    return out;
  }
  return std::nullopt;
}

// Picks the entry of `list` that the property `at` points to. A missing, negative or out-of-range
// position falls back to the first entry: position 5 in a list of three gives entry 0. Only an
// empty list gives nothing.
std::optional<std::size_t> current(const Stream& s, std::size_t index, std::string_view list, std::string_view at) {
  const auto entries = s.objs(index, list);
  std::uint64_t i = 0;
  if (const Value* v = s.get(index, at)) {
    if (const auto* n = v->get<value::Int>(); n && n->v >= 0) i = static_cast<std::uint64_t>(n->v);
    else if (const auto* u = v->get<value::UInt>(); u && u->v < (std::uint64_t{1} << 63)) i = u->v;
  }
  if (i < entries.size()) return entries[i];
  if (!entries.empty()) return entries.front();
  return std::nullopt;
}

// Takes either an "FDsc" wrapper, which adds a transform of its own, or a bare fill object.
std::optional<Paint> descriptor(Reader& r, std::size_t index, const Affine& t) {
  const Stream& s = r.stream;
  if (!s.has(index)) return std::nullopt;
  Affine f;
  std::size_t fill = index;
  if (s.class_of(index) == tag("FDsc")) {
    f = model::xfrm_of(s, index, "FDeX");
    const auto target = s.obj(index, "FDeF");
    if (!target) return std::nullopt;
    fill = *target;
  }
  if (!s.has(fill)) return std::nullopt;
  const Tag c = s.class_of(fill);
  // The first three letters of the class say that it is a fill, and the last one, in the low byte,
  // says which kind.
  if ((c >> 8) != (tag("Fil ") >> 8)) {
    r.warn("fills of an unknown kind (left empty)");
    return paint_kind::Empty{};
  }
  const char letter = static_cast<char>(c & 0xFF);
  if (letter == 'N') return paint_kind::Empty{};
  if (letter == 'B') {
    r.warn("bitmap and pattern fills (left empty)");
    return paint_kind::Empty{};
  }
  if (letter == 'S') {
    const auto col = s.obj(fill, "Colr");
    if (!col) return std::nullopt;
    auto colour = color(r, *col);
    if (!colour) {
      r.warn(kUnreadColour);
      return std::nullopt;
    }
    return paint_kind::Solid{*colour};
  }
  if (letter != 'G') {
    r.warn("fills of an unknown kind (left empty)");
    return paint_kind::Empty{};
  }
  paint_kind::Gradient g;
  // Variants 1 and 2 both become radial. A missing or unknown type keeps the default, linear.
  if (const Value* v = s.get(fill, "Type")) {
    if (const auto* e = v->get<value::Enum>()) {
      if (e->variant == 0) g.kind = 0;
      else if (e->variant == 1 || e->variant == 2) g.kind = 1;
      else if (e->variant == 3) g.kind = 2;
      else r.warn("gradients of an unknown kind (imported as linear)");
    }
  }
  const auto grad = s.obj(fill, "Grad");
  if (!grad || !s.has(*grad)) return std::nullopt;
  const auto cols = s.objs(*grad, "Cols");
  std::vector<std::vector<double>> positions;
  if (const Value* v = s.get(*grad, "Posn"))
    if (const auto* a = v->get<value::Array>())
      for (const Value& e : a->v)
        if (auto p = floats(&e)) positions.push_back(std::move(*p));
  // A stop needs both a colour and a position entry, so the shorter list decides, up to the stop
  // limit.
  const std::size_t n = std::min({cols.size(), positions.size(), kMaxStops});
  for (std::size_t j = 0; j < n; ++j) {
    auto colour = color(r, cols[j]);
    if (!colour) {
      r.warn(kUnreadColour);
      // One unreadable stop drops the whole fill, as leaving it out would change the gradient's
      // look.
      return std::nullopt;
    }
    // The first number of a position entry is the stop's place and the second its midpoint. Each
    // is clamped to 0..1, and 0 and 0.5 stand in where it is missing or not finite.
    Stop stop{*colour, 0, 0.5};
    const auto& p = positions[j];
    if (!p.empty() && std::isfinite(p[0])) stop.position = clamp01(p[0]);
    if (p.size() >= 2 && std::isfinite(p[1])) stop.midpoint = clamp01(p[1]);
    g.stops.push_back(stop);
  }
  if (g.stops.empty()) return paint_kind::Empty{};
  // The fill's own transform applies first, then the one passed in.
  g.transform = f.then(t);
  return g;
}

// Gives at most one paint. The single "BFil" link is used only when the list has no entries.
std::vector<Paint> fills(Reader& r, std::size_t index, const Affine& t) {
  const Stream& s = r.stream;
  auto fill = current(s, index, "BFFl", "BFCr");
  if (!fill) fill = s.obj(index, "BFil");
  if (!fill) return {};
  auto p = descriptor(r, *fill, t);
  if (!p || std::holds_alternative<paint_kind::Empty>(*p)) return {};
  return {std::move(*p)};
}

// Gives at most one stroke. The mere presence of "LIFl" selects the list form, in which paint and
// line style share the position "LICr"; an empty list then means no stroke, with no fallback to
// the single links.
std::vector<Stroke> stroke(Reader& r, std::size_t index, const Affine& w) {
  const Stream& s = r.stream;
  std::optional<std::size_t> paint_at, style;
  if (s.get(index, "LIFl")) {
    paint_at = current(s, index, "LIFl", "LICr");
    style = current(s, index, "LILn", "LICr");
  } else {
    paint_at = s.obj(index, "PFil");
    style = s.obj(index, "LSty");
  }
  if (!paint_at || !style || !s.has(*style)) return {};
  Stroke out;
  if (const Value* v = s.get(index, "DrwO"))
    if (const auto* a = v->get<value::Array>(); a && !a->v.empty())
      if (const auto* e = a->v.front().get<value::Enum>(); e && e->variant == 1 && e->sub == 0) out.behind = true;
  auto p = descriptor(r, *paint_at, w);
  if (!p || std::holds_alternative<paint_kind::Empty>(*p)) return {};
  out.paint = std::move(*p);
  // `style` may be a wrapper around the real line style. Weight, data and dashes come from `def`,
  // while scaling, alignment and pressure are read from `style`.
  std::size_t def = *style;
  if (s.class_of(*style) == tag("LDsc")) {
    const auto d = s.obj(*style, "LDeL");
    if (!d || !s.has(*d)) return {};
    def = *d;
  }
  const auto weight = s.f64(def, "Wght");
  // The negated comparisons also reject NaN.
  if (!weight || !(*weight > 0) || !(*weight < 10000000)) return {};
  double width = *weight;
  // Unless "LDSc" is explicitly false, the width grows with the square root of the area scale. A
  // transform scaling by 2 and 8 has determinant 16, so a weight of 3 becomes 12.
  if (s.bool_(*style, "LDSc") != std::optional<bool>(false)) width *= std::sqrt(std::fabs(w.a * w.d - w.b * w.c));
  out.width = width;
  // Round cap and join hold unless the style bytes below select another pair.
  out.cap = 1;
  out.join = 1;
  const std::vector<std::uint8_t>* data = nullptr;
  if (const Value* v = s.get(def, "Data")) {
    if (const auto* b = v->get<value::Bytes>()) data = &b->v;
    else if (const auto* b2 = v->get<value::Blob>()) data = &b2->v;
  }
  // The first eight bytes are the miter limit and the next two select cap and join. Shorter data
  // leaves the record's default limit, and a limit below 1 or not finite becomes 4.
  if (data && data->size() >= 8) {
    double miter;
    std::memcpy(&miter, data->data(), 8);
    out.miter_limit = std::isfinite(miter) && miter >= 1 ? miter : 4;
    if (data->size() >= 10) {
      const std::uint8_t pp = (*data)[8], q = (*data)[9];
      if (pp == 0) {
        out.cap = 0;
        out.join = q == 0 ? 0 : 1;
      } else if (pp == 2 && q == 2 && (data->size() == 10 || (*data)[10] != 3)) {
        out.cap = 2;
        out.join = 1;
      }
    }
  }
  if (const auto a = s.integer(*style, "LDSa"); a && (*a == 1 || *a == 2)) out.align = static_cast<std::uint8_t>(*a);
  std::vector<double> pattern;
  if (const Value* v = s.get(def, "Patn"))
    if (const auto* a = v->get<value::Array>())
      for (const Value& e : a->v)
        if (const auto* f = e.get<value::Float>()) pattern.push_back(f->v);
  // Zero pairs at the end are padding as far as drawing goes: 4, 2, 0, 0 becomes 4, 2, and an
  // all-zero pattern of even length ends up empty.
  while (pattern.size() >= 2 && pattern[pattern.size() - 1] == 0 && pattern[pattern.size() - 2] == 0)
    pattern.resize(pattern.size() - 2);
  const bool bad = std::any_of(pattern.begin(), pattern.end(), [](double x) { return !std::isfinite(x) || x < 0; });
  const bool any = std::any_of(pattern.begin(), pattern.end(), [](double x) { return x > 0; });
  // A negative or non-finite entry, or a pattern with nothing above zero, leaves the line solid.
  if (!pattern.empty() && !bad && any) {
    Dash d;
    // Dashes are stored as multiples of the line width, so they use the scaled one: 4 and 2 at
    // width 12 give 48 and 24.
    for (double x : pattern) d.dashes.push_back(x * width);
    d.phase = s.f64(def, "Phse").value_or(0) * width;
    out.dash = std::move(d);
  }
  if (s.obj(def, "Brus") || s.obj(*style, "LDeP")) r.warn("brush and pressure strokes (imported as plain strokes)");
  return {std::move(out)};
}

}  // namespace brevanto::affinity::paint
