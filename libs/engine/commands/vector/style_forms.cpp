/*
 * Converts shape paint, strokes and live shapes between JSON and the document's own types, in both
 * directions. Nested objects are first read into small form records of optional members, and the
 * parsers then check and convert those members; parse_stroke hands its paint to parse_fill, which
 * tries color before the object forms. Edits work by merging: parse_stroke and live_from_params
 * start from the current value when there is one and replace only what the parameters supply.
 * Percentages in JSON become fractions inside, and the writers multiply them back.
 */
#include "engine/commands/vector/style_forms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/vector/shape_records.hpp"

namespace brevanto::vector_cmds {

namespace {

// Gives nothing both for an absent member and for one that is no number. Callers that must refuse
// the second case have to check for it themselves, as parse_stroke does with its range table.
std::optional<double> sf_number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}

int sf_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Color sf_rgb(float r, float g, float b, float a) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }

// A channel 0..1 as two hex digits: clamped, times 255, rounded half away from zero.
std::string sf_byte_hex(float v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // NaN is turned into 0 first: clamp would pass it on, and converting NaN to int is undefined. As
  // an example, 0.5 gives 127.5, which rounds to 128 and prints as "80".
  const double c = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
  const int b = std::min(255, static_cast<int>(std::round(c * 255.0)));
  return {kDigits[b >> 4], kDigits[b & 15]};
}

json::Value sf_num(double v) { return json::Value(v); }

json::Value sf_quad(const std::array<double, 4>& a) {
  return json::Value(json::Array{sf_num(a[0]), sf_num(a[1]), sf_num(a[2]), sf_num(a[3])});
}
json::Value sf_pair(const std::array<double, 2>& a) { return json::Value(json::Array{sf_num(a[0]), sf_num(a[1])}); }

// The bounds as the stroke messages print them: plain decimals.
std::string sf_plain(double v) {
  // std::to_string prints six decimals, so 1000000 arrives as "1000000.000000". Erasing the
  // trailing zeros stops at the point, which protects the zeros of the whole part, and the point
  // is then removed.
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Indexed by the numeric value of effects::GradientStyle, by parse_fill and fill_json alike, so
// the order here must follow that enum.
constexpr std::string_view kStyleNames[] = {"linear", "radial", "angle", "reflected", "diamond"};

namespace forms = commands::forms;
using forms::Member;
using forms::member;

// A paint's object form: a gradient, or a pattern with its scale.
struct FillForm {
  // A member stays null when its key is absent, so the parsers test the pointer before looking at
  // the value.
  Member gradient = nullptr, pattern = nullptr, scale = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("gradient", self.gradient, member);
    v.opt_with("pattern", self.pattern, member);
    v.opt_with("scale", self.scale, member);
  }
};

// A gradient paint's body.
struct GradientForm {
  Member stops = nullptr, style = nullptr, angle = nullptr, scale = nullptr, reverse = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("stops", self.stops, member);
    v.opt_with("style", self.style, member);
    v.opt_with("angle", self.angle, member);
    v.opt_with("scale", self.scale, member);
    v.opt_with("reverse", self.reverse, member);
  }
};

// A shape's stroke; its paint under "color", else under "fill".
struct StrokeForm {
  Member width = nullptr, opacity = nullptr, miter_limit = nullptr, dash_offset = nullptr, align = nullptr,
         cap = nullptr, join = nullptr, color = nullptr, fill = nullptr, dashes = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("width", self.width, member);
    v.opt_with("opacity", self.opacity, member);
    v.opt_with("miterLimit", self.miter_limit, member);
    v.opt_with("dashOffset", self.dash_offset, member);
    v.opt_with("align", self.align, member);
    v.opt_with("cap", self.cap, member);
    v.opt_with("join", self.join, member);
    v.opt_with("color", self.color, member);
    v.opt_with("fill", self.fill, member);
    v.opt_with("dashes", self.dashes, member);
  }
};

}  // namespace

std::optional<Color> color(const json::Value& value) {
  if (const std::string* s = value.if_string()) {
    std::string_view t = *s;
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6 && t.size() != 8) return std::nullopt;
    // Alpha starts at 1, so six digits give an opaque colour and eight overwrite it. "ff8000"
    // yields 255, 128 and 0, each divided by 255.
    std::array<float, 4> ch{0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < t.size() / 2; ++i) {
      const int hi = sf_hex_digit(t[2 * i]), lo = sf_hex_digit(t[2 * i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      ch[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return sf_rgb(ch[0], ch[1], ch[2], ch[3]);
  }
  if (const json::Array* a = value.if_array()) {
    // Elements after the fourth are ignored and components are not clamped. Since a non-number
    // counts as 0, an array of three or more elements is accepted as a colour whatever it holds,
    // so parse_fill takes such an array as a solid fill.
    if (a->size() < 3) return std::nullopt;
    auto at = [&](std::size_t i) {
      const auto n = sf_number(&(*a)[i]);
      return static_cast<float>(n.value_or(0.0));
    };
    return sf_rgb(at(0), at(1), at(2), a->size() >= 4 ? at(3) : 1.0f);
  }
  return std::nullopt;
}

std::string hex(const Color& c) {
  const std::array<float, 3> v = c.to_rgb();
  std::string out = "#" + sf_byte_hex(v[0]) + sf_byte_hex(v[1]) + sf_byte_hex(v[2]);
  // The test is on the alpha itself, not on its rounded byte: 0.999 still adds two digits, and
  // they are "ff".
  if (c.alpha < 1.0f) out += sf_byte_hex(c.alpha);
  return out;
}

// The outer expected carries a refusal, the inner optional tells "no paint" from a paint. A caller
// must therefore test both levels before using the fill. When an object has both "gradient" and
// "pattern", the gradient is used.
std::expected<std::optional<Fill>, std::string> parse_fill(const json::Value& value) {
  using Out = std::expected<std::optional<Fill>, std::string>;
  if (value.is_null()) return Out(std::nullopt);
  if (const auto c = color(value)) return Out(Fill{Fill::Solid{*c}});
  if (value.is_object()) {
    const FillForm form = forms::read<FillForm>(value, "fill");
    if (const json::Value* g = form.gradient) {
      Fill::Gradient out;
      // These settings stay in force for each key that is absent or not a number.
      out.angle = 90.0f;
      out.scale = 1.0f;
      const json::Value none;
      // A gradient that is not an object, such as {"gradient": true}, is not refused: its body is
      // read as null, and the block for style, angle, scale and reverse is skipped.
      const json::Value& body = g->is_object() ? *g : none;
      const GradientForm gradient = forms::read<GradientForm>(body, "gradient");
      const json::Value* stops = gradient.stops;
      // Entries that are not a [number, colour] pair are dropped without an error. The black to
      // white default is used only when "stops" is no array; an array without a usable entry
      // leaves the list empty.
      if (stops != nullptr && stops->is_array()) {
        for (const json::Value& e : *stops->if_array()) {
          const json::Array* st = e.if_array();
          if (st == nullptr || st->size() < 2) continue;
          const auto t = sf_number(&(*st)[0]);
          const auto c = color((*st)[1]);
          if (!t || !c) continue;
          out.stops.emplace_back(static_cast<float>(*t), *c);
        }
      } else {
        out.stops = {{0.0f, sf_rgb(0, 0, 0, 1)}, {1.0f, sf_rgb(1, 1, 1, 1)}};
      }
      if (body.is_object()) {
        if (const json::Value* s = gradient.style; s != nullptr && s->if_string() != nullptr) {
          // Starts at 1 because "linear" needs no assignment: like an unknown name, it leaves the
          // style Fill::Gradient starts with.
          for (std::size_t i = 1; i < std::size(kStyleNames); ++i)
            if (*s->if_string() == kStyleNames[i]) out.style = static_cast<effects::GradientStyle>(i);
        }
        if (const auto a = sf_number(gradient.angle)) out.angle = static_cast<float>(*a);
        // Percent to factor: 150 becomes 1.5, and fill_json writes it back as 150.
        if (const auto sc = sf_number(gradient.scale)) out.scale = static_cast<float>(*sc / 100.0);
        out.reverse = forms::flag(gradient.reverse, out.reverse);
      }
      return Out(Fill{std::move(out)});
    }
    if (const json::Value* p = form.pattern; p != nullptr && p->if_string() != nullptr) {
      Fill::Pattern out;
      out.name = *p->if_string();
      // The scale sits beside "pattern" in the object, not inside it; without a number there, 100
      // percent gives a factor of 1.
      out.scale = static_cast<float>(sf_number(form.scale).value_or(100.0) / 100.0);
      return Out(Fill{std::move(out)});
    }
  }
  // Reached by strings that are no hex colour, by numbers and booleans, by arrays of fewer than
  // three elements and by objects with neither a gradient nor a pattern name.
  return Out(std::unexpect, "unrecognised fill " + json::write_compact(value));
}

// Writes a form that parse_fill reads back. Colours go through hex, so each channel is rounded to
// one of 256 steps on the way.
json::Value fill_json(const Fill& fill) {
  if (const auto* s = std::get_if<Fill::Solid>(&fill.value)) return json::Value(hex(s->color));
  if (const auto* g = std::get_if<Fill::Gradient>(&fill.value)) {
    json::Array stops;
    for (const auto& [t, c] : g->stops) stops.push_back(json::Value(json::Array{sf_num(t), json::Value(hex(c))}));
    const auto style = static_cast<std::size_t>(g->style);
    return json::Value(json::Object{
        {"gradient", json::Value(json::Object{
                         {"angle", sf_num(g->angle)},
                         {"reverse", json::Value(g->reverse)},
                         {"scale", sf_num(static_cast<double>(g->scale) * 100.0)},
                         {"stops", json::Value(std::move(stops))},
                         {"style", json::Value(style < std::size(kStyleNames) ? kStyleNames[style] : "linear")}})}});
  }
  // Only a pattern may be left at this point; std::get throws if the variant holds another
  // alternative.
  const auto& p = std::get<Fill::Pattern>(fill.value);
  return json::Value(json::Object{{"pattern", json::Value(p.name)},
                                  {"scale", sf_num(static_cast<double>(p.scale) * 100.0)}});
}

// All range and type checks on the simple members come before anything is copied, and the
// conversions below rely on them. The result is built in a local stroke, so a refusal leaves
// `current` untouched.
std::expected<std::optional<vector::ShapeStroke>, std::string> parse_stroke(
    const json::Value& value, const std::optional<vector::ShapeStroke>& current, const Color& fallback) {
  using Out = std::expected<std::optional<vector::ShapeStroke>, std::string>;
  using vector::LineCap, vector::LineJoin, vector::StrokeAlign;
  // Only false means no stroke; true falls through to the object check and is refused.
  if (value.is_null() || (value.if_bool() != nullptr && !*value.if_bool())) return Out(std::nullopt);
  if (!value.is_object()) return Out(std::unexpect, "stroke must be an object or null");
  const StrokeForm form = forms::read<StrokeForm>(value, "stroke");
  struct Range {
    std::string_view key;
    Member value;
    double lo, hi;
  };
  const Range ranges[] = {{"width", form.width, 0, 1000000},
                          {"opacity", form.opacity, 0, 100},
                          {"miterLimit", form.miter_limit, 1, 500},
                          {"dashOffset", form.dash_offset, -1000000, 1000000}};
  // An absent key is skipped, but a JSON null is refused because sf_number finds no number in it.
  // After this loop, an empty sf_number for these members can only mean that the key was absent.
  // An opacity of 150 is refused with "`opacity` must be a finite number between 0 and 100".
  for (const Range& r : ranges)
    if (const json::Value* v = r.value) {
      const auto n = sf_number(v);
      if (!n || !std::isfinite(*n) || *n < r.lo || *n > r.hi)
        return Out(std::unexpect, "`" + std::string(r.key) + "` must be a finite number between " + sf_plain(r.lo) +
                                      " and " + sf_plain(r.hi));
    }
  // The align, cap and join blocks dereference if_string() without a test, so this check has to
  // run before them.
  for (const auto& [key, v] : {std::pair{"align", form.align}, std::pair{"cap", form.cap}, std::pair{"join", form.join}})
    if (v != nullptr && !v->is_string()) return Out(std::unexpect, "`" + std::string(key) + "` must be a string");
  vector::ShapeStroke out;
  if (current) {
    out = *current;
  } else {
    // The fallback colour serves new strokes only; an existing stroke keeps its paint unless
    // "color" or "fill" is given.
    out.paint = Fill{Fill::Solid{fallback}};
  }
  if (const auto w = sf_number(form.width)) out.width = static_cast<float>(*w);
  const json::Value* paint = form.color != nullptr ? form.color : form.fill;
  if (paint != nullptr) {
    // parse_fill answers null with an empty optional and no error, so without this check the
    // double dereference below would read an empty optional.
    if (paint->is_null()) return Out(std::unexpect, "stroke colour cannot be null");
    auto f = parse_fill(*paint);
    if (!f) return Out(std::unexpect, std::move(f.error()));
    out.paint = std::move(**f);
  }
  if (const auto o = sf_number(form.opacity)) out.opacity = static_cast<float>(*o / 100.0);
  if (const json::Value* v = form.align) {
    const std::string& t = *v->if_string();
    if (t == "inside") out.align = StrokeAlign::Inside;
    else if (t == "center" || t == "centre") out.align = StrokeAlign::Center;
    else if (t == "outside") out.align = StrokeAlign::Outside;
    else return Out(std::unexpect, "unknown align `" + t + "`");
  }
  if (const json::Value* v = form.cap) {
    const std::string& t = *v->if_string();
    if (t == "butt") out.cap = LineCap::Butt;
    else if (t == "round") out.cap = LineCap::Round;
    else if (t == "square") out.cap = LineCap::Square;
    else return Out(std::unexpect, "unknown cap `" + t + "`");
  }
  if (const json::Value* v = form.join) {
    const std::string& t = *v->if_string();
    if (t == "miter") out.join = LineJoin::Miter;
    else if (t == "round") out.join = LineJoin::Round;
    else if (t == "bevel") out.join = LineJoin::Bevel;
    else return Out(std::unexpect, "unknown join `" + t + "`");
  }
  if (const auto m = sf_number(form.miter_limit)) out.miter_limit = static_cast<float>(*m);
  if (const json::Value* v = form.dashes) {
    // Null clears the dashes and an absent key keeps the current ones, while an array replaces the
    // whole list instead of merging with it.
    if (v->is_null()) {
      out.dashes.clear();
    } else {
      const json::Array* a = v->if_array();
      if (a == nullptr || a->size() > 32) return Out(std::unexpect, "`dashes` must be an array (multiples of the width)");
      std::vector<float> dashes;
      for (const json::Value& e : *a) {
        const auto n = sf_number(&e);
        if (!n || !std::isfinite(*n) || *n < 0.0 || *n > 10000.0)
          return Out(std::unexpect, "dash lengths must be finite numbers between 0 and 10000 widths");
        // Negative zero passes the range check, as it is not below 0, and compares equal to 0
        // here, so it is stored as plain zero.
        dashes.push_back(*n == 0.0 ? 0.0f : static_cast<float>(*n));
      }
      out.dashes = std::move(dashes);
    }
  }
  if (const auto d = sf_number(form.dash_offset)) out.dash_offset = static_cast<float>(*d);
  // Runs on the merged stroke, so values taken over from `current` are checked together with the
  // new ones.
  if (auto ok = out.validate(); !ok) return Out(std::unexpect, std::string(ok.error()));
  return Out(std::move(out));
}

// The three name tables are indexed by enumerator value, so their order must follow the enums and
// a new enumerator needs an entry here. The paint is written under "fill" whichever of the two
// keys it came from, and parse_stroke accepts it there.
json::Value stroke_json(const vector::ShapeStroke& s) {
  static constexpr std::string_view kAlign[] = {"inside", "center", "outside"};
  static constexpr std::string_view kCap[] = {"butt", "round", "square"};
  static constexpr std::string_view kJoin[] = {"miter", "round", "bevel"};
  json::Array dashes;
  for (float d : s.dashes) dashes.push_back(sf_num(d));
  return json::Value(json::Object{{"align", json::Value(kAlign[static_cast<std::size_t>(s.align)])},
                                  {"cap", json::Value(kCap[static_cast<std::size_t>(s.cap)])},
                                  {"dashOffset", sf_num(s.dash_offset)},
                                  {"dashes", json::Value(std::move(dashes))},
                                  {"fill", fill_json(s.paint)},
                                  {"join", json::Value(kJoin[static_cast<std::size_t>(s.join)])},
                                  {"miterLimit", sf_num(s.miter_limit)},
                                  {"opacity", sf_num(static_cast<double>(s.opacity) * 100.0)},
                                  {"width", sf_num(s.width)}});
}

std::optional<std::array<double, 4>> radii(const LiveParams& params) {
  // Once "radii" is given, "radius" is no longer looked at, even if the first turns out unusable:
  // [1, 2, 3] together with a radius of 8 gives nothing, and live_from_params then keeps the radii
  // it already had.
  if (params.radii.given) {
    const json::Value& r = params.radii.value;
    if (const auto n = sf_number(&r)) return std::array<double, 4>{*n, *n, *n, *n};
    const json::Array* a = r.if_array();
    if (a == nullptr || a->size() < 4) return std::nullopt;
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto n = sf_number(&(*a)[i]);
      if (!n) return std::nullopt;
      out[i] = *n;
    }
    return out;
  }
  if (const auto n = params.radius.value) return std::array<double, 4>{*n, *n, *n, *n};
  return std::nullopt;
}

std::optional<std::array<double, 2>> xy_of(const json::Value& value) {
  const json::Array* a = value.if_array();
  if (a == nullptr || a->size() < 2) return std::nullopt;
  const auto x = sf_number(&(*a)[0]), y = sf_number(&(*a)[1]);
  if (!x || !y) return std::nullopt;
  return std::array<double, 2>{*x, *y};
}

json::Value with(const json::Value& value, std::string_view key, json::Value v) {
  json::Object o = value.is_object() ? *value.if_object() : json::Object{};
  o.insert_or_assign(std::string(key), std::move(v));
  return json::Value(std::move(o));
}

// Lines are settled first, since they have end points instead of a box. The other kinds share one
// step that finds the rectangle and then branch on their own parameters. `kind` decides the
// result, so a `current` of another type lends only what fits, such as its rectangle.
std::expected<vector::LiveShape, EngineError> live_from_params(std::string_view id, std::string_view kind,
                                                               const LiveParams& params,
                                                               const std::optional<vector::LiveShape>& current) {
  using vector::LiveShape;
  using Out = std::expected<LiveShape, EngineError>;
  auto bad = [&](std::string message) { return Out(std::unexpect, EngineError::invalid_params(id, message)); };
  const bool is_rect = kind == "rect" || kind == "rectangle";
  const bool is_round = kind == "roundRect" || kind == "roundedRect";
  // Both kinds produce a LiveShape::Polygon and differ in the star ratio: 1 for a plain polygon,
  // less for a star by default.
  const bool is_polygon = kind == "polygon" || kind == "star";
  if (!is_rect && !is_round && kind != "ellipse" && !is_polygon && kind != "line")
    return bad("unknown kind `" + std::string(kind) + "`");
  const LiveShape::Rect* cur_rect = current ? std::get_if<LiveShape::Rect>(&current->value) : nullptr;
  const LiveShape::Polygon* cur_poly = current ? std::get_if<LiveShape::Polygon>(&current->value) : nullptr;
  const LiveShape::Line* cur_line = current ? std::get_if<LiveShape::Line>(&current->value) : nullptr;
  if (kind == "line") {
    LiveShape::Line line;
    if (cur_line != nullptr) {
      line = *cur_line;
      // While editing a line, an end point that is absent or malformed keeps its current value; a
      // new line must have both.
      if (const auto f = xy_of(params.from.value)) line.from = *f;
      if (const auto t = xy_of(params.to.value)) line.to = *t;
    } else {
      const auto f = xy_of(params.from.value);
      if (!f) return bad("`from`: [x, y] is required");
      const auto t = xy_of(params.to.value);
      if (!t) return bad("`to`: [x, y] is required");
      line.from = *f, line.to = *t, line.weight = 1.0;
    }
    if (const auto w = params.weight.value) line.weight = *w;
    line.weight = std::max(line.weight, 0.0);
    return LiveShape(line);
  }
  std::optional<std::array<double, 4>> rect;
  // A rectangle, ellipse or polygon passes its box on when the kind changes, so turning one into
  // another needs no "rect". A line has no box to pass on, so converting from one does.
  if (current) {
    if (cur_rect != nullptr) rect = cur_rect->rect;
    if (const auto* e = std::get_if<LiveShape::Ellipse>(&current->value)) rect = e->rect;
    if (cur_poly != nullptr) rect = cur_poly->rect;
  }
  if (const json::Array* r = params.rect.value.if_array(); r != nullptr && r->size() >= 4) {
    const json::Array& a = *r;
    std::array<double, 4> got{};
    bool ok = true;
    for (std::size_t i = 0; i < 4 && ok; ++i) {
      const auto n = sf_number(&a[i]);
      ok = n.has_value();
      if (ok) got[i] = *n;
    }
    // Replaced only when all four elements are numbers, so a partly bad "rect" never mixes with
    // the current box. It then counts as absent: the current box stays, or the request is refused
    // if there is none.
    if (ok) rect = got;
  }
  if (!rect) return bad("`rect`: [x, y, w, h] is required");
  if (is_rect || is_round) {
    LiveShape::Rect out;
    if (is_rect) {
      if (cur_rect != nullptr) out.radii = cur_rect->radii;
    } else {
      // Turning a square-cornered rectangle into a rounded one has to show a change, so radii that
      // are all 0 become 10. One positive corner, as in [0, 4, 0, 0], is enough to keep the
      // current four.
      const bool rounded = cur_rect != nullptr && std::ranges::any_of(cur_rect->radii, [](double r) { return r > 0.0; });
      out.radii = rounded ? cur_rect->radii : std::array<double, 4>{10, 10, 10, 10};
    }
    out.rect = *rect;
    // Applied last, so given radii win for both kinds; a plain "rect" can carry rounded corners
    // too.
    if (const auto r = radii(params)) out.radii = *r;
    return LiveShape(out);
  }
  if (kind == "ellipse") return LiveShape(LiveShape::Ellipse{*rect});
  LiveShape::Polygon out;
  if (cur_poly != nullptr) {
    out.sides = cur_poly->sides, out.star_ratio = cur_poly->star_ratio;
  } else {
    out.sides = 5, out.star_ratio = kind == "star" ? 0.5 : 1.0;
  }
  // Rounded and clamped before the cast, since converting a negative double to an unsigned type is
  // undefined: 2.4 and -7 both become 3, and 150 becomes 100.
  if (const auto n = params.sides.value)
    out.sides = static_cast<std::uint32_t>(std::clamp(std::round(*n), 3.0, 100.0));
  // Handles a plain polygon turned into a star, whose ratio of 1 would show no points; a current
  // ratio of 0.3 is kept. It must come before the given ratio is applied, so that an explicit 1 is
  // respected.
  if (kind == "star" && out.star_ratio >= 1.0) out.star_ratio = 0.5;
  const auto ratio = params.star_ratio.value;
  if (ratio) out.star_ratio = std::clamp(*ratio, 0.01, 1.0);
  out.rect = *rect;
  // Without a given ratio, a star edited as "polygon" loses its points. With one, say 0.4, the
  // kind "polygon" keeps that ratio.
  if (kind == "polygon" && !ratio) out.star_ratio = 1.0;
  return LiveShape(out);
}

std::expected<vector::LiveShape, EngineError> live_from_params(std::string_view id, std::string_view kind,
                                                               const json::Value& params,
                                                               const std::optional<vector::LiveShape>& current) {
  // A live-shape record reads no integer and requires no field, so its reading never fails.
  auto p = commands::read_params<LiveParams>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  return live_from_params(id, kind, *p, current);
}

// A star is written with kind "polygon" as well, and star_ratio tells the two apart. Rounded
// rectangles likewise appear as "rect" with their radii.
json::Value live_json(const vector::LiveShape& live) {
  using vector::LiveShape;
  if (const auto* r = std::get_if<LiveShape::Rect>(&live.value))
    return json::Value(json::Object{{"kind", json::Value("rect")}, {"radii", sf_quad(r->radii)}, {"rect", sf_quad(r->rect)}});
  if (const auto* e = std::get_if<LiveShape::Ellipse>(&live.value))
    return json::Value(json::Object{{"kind", json::Value("ellipse")}, {"rect", sf_quad(e->rect)}});
  if (const auto* p = std::get_if<LiveShape::Polygon>(&live.value))
    return json::Value(json::Object{{"kind", json::Value("polygon")},
                                    {"rect", sf_quad(p->rect)},
                                    {"sides", json::Value(static_cast<std::uint64_t>(p->sides))},
                                    {"star_ratio", sf_num(p->star_ratio)}});
  // The other three alternatives have returned by now, so this must be a line; an alternative
  // added to LiveShape needs its own branch above, or std::get throws here.
  const auto& l = std::get<LiveShape::Line>(live.value);
  return json::Value(json::Object{
      {"from", sf_pair(l.from)}, {"kind", json::Value("line")}, {"to", sf_pair(l.to)}, {"weight", sf_num(l.weight)}});
}

}  // namespace brevanto::vector_cmds
