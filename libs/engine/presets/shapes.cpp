/*
 * Parses the compact path text into vector paths, builds the library's shape groups from such
 * texts, and fits, rasterises and stores outlines. builtin() sends its literals and the strings
 * made by star() and generated() through parse(), so hand-written and computed outlines obey the
 * same rules. all_groups() joins the session's groups with the custom shapes, which stay JSON
 * until read_stored() turns them into presets. thumbnail() relies on fit() to bring an outline
 * from its own coordinates to pixels.
 */
#include "engine/presets/shapes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "base/record.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::presets::shapes {

namespace {

using vector::Knot;
using vector::Path;
using vector::PathOp;
using vector::Subpath;

// A decimal number: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. No "inf", "nan" or hexadecimal.
std::optional<double> decimal(std::string_view t) {
  // The grammar is walked by hand before from_chars sees the text, because from_chars alone would
  // also take "inf" and "nan".
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t whole = digits(), fraction = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    fraction = digits();
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-" do
  // not. This also guarantees that t is not empty when front() is called below.
  if (whole + fraction == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // from_chars refuses a leading plus, so it is cut off here; a minus stays.
  const std::string_view body = t.front() == '+' ? t.substr(1) : t;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // A well-formed number can still be out of range, such as "1e999", and is refused like any other
  // bad token.
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Three decimals, as the generated outlines are written.
std::string fixed3(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr;
  return std::string(buf, end);
}

// Both control points sit on the anchor, so a segment between two corners is a straight line.
Knot corner(Point p) { return Knot{p, p, p, false}; }

// Any kind other than "shout" and "sun" gives the flower. point() ends its text in a blank so that
// the next piece can follow directly.
std::string generated(std::string_view kind) {
  std::string out;
  auto point = [&](std::string_view command, double x, double y) {
    out += std::string(command) + " " + fixed3(x) + " " + fixed3(y) + " ";
  };
  const double pi = std::numbers::pi;
  if (kind == "shout") {
    for (int i = 0; i < 28; ++i) {
      // The 28 vertices alternate between an ellipse with half-axes 50 and 40 around (50, 40) and
      // 78 % of it: i = 0 gives "M 100.000 40.000", i = 1 gives "L 88.022 46.943".
      const double a = i * pi / 14, f = i % 2 == 0 ? 1.0 : 0.78;
      point(i == 0 ? "M" : "L", f * 50 * std::cos(a) + 50, f * 40 * std::sin(a) + 40);
    }
    out += "Z M 30 70 L 14 100 L 46 74 Z";
  } else if (kind == "sun") {
    out = "O 50 50 22 ";
    for (int i = 0; i < 12; ++i) {
      const double a = i * 2 * pi / 12;
      // A ray is a triangle with its base corners at radius 28, 0.12 radians to either side of its
      // direction, and its tip at radius 50. The first runs (77.799, 46.648), (77.799, 53.352),
      // (100, 50), clear of the disc of radius 22.
      point("M", 28 * std::cos(a - 0.12) + 50, 28 * std::sin(a - 0.12) + 50);
      point("L", 28 * std::cos(a + 0.12) + 50, 28 * std::sin(a + 0.12) + 50);
      point("L", 50 * std::cos(a) + 50, 50 * std::sin(a) + 50);
      out += "Z ";
    }
  } else {  // flower
    for (int i = 0; i < 6; ++i) {
      const double a = i * 2 * pi / 6 - pi / 2;
      point("O", 30 * std::cos(a) + 50, 30 * std::sin(a) + 50);
      // point() wrote only the centre; this radius completes the three numbers O needs. The first
      // petal reads "O 50.000 20.000 18".
      out += "18 ";
    }
    // Only the circle of radius 20 subtracts: "!" is used up by it, so the circle of radius 9
    // combines again.
    out += "O 50 50 20 ! O 50 50 9";
  }
  return out;
}

}  // namespace

// Splits the text into tokens, then lets one-letter commands pull their numbers from the token
// list. At most one subpath is open in `current`; finished ones collect in `done`. Any error
// discards everything read so far.
std::expected<Path, std::string> parse(std::string_view text) {
  using Err = std::unexpected<std::string>;
  std::string spaced;
  for (char c : text) {
    // Blanks around "!" make it a token of its own, so "Z!M" splits into three. Letters get no
    // such help: "M10 5" yields the token "M10", which is refused as an unknown command.
    if (c == ',') spaced += ' ';
    else if (c == '!') spaced += " ! ";
    else spaced += c;
  }
  std::vector<std::string_view> tokens;
  // The tokens are views into `spaced`, which must therefore stay unchanged until parsing ends.
  const std::string_view all = spaced;
  for (std::size_t at = 0; at < all.size();) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (at < all.size() && blank(all[at])) ++at;
    const std::size_t from = at;
    while (at < all.size() && !blank(all[at])) ++at;
    if (at > from) tokens.push_back(all.substr(from, at - from));
  }
  std::vector<Subpath> done;
  std::optional<Subpath> current;
  bool subtract = false;
  std::size_t i = 0;
  std::optional<std::string> fault;
  // The first fault sticks: later calls return 0 without moving on, so a command may ask for all
  // its numbers and leave the check to the loops and to the end of parse().
  auto number = [&]() -> double {
    if (fault) return 0.0;
    if (i >= tokens.size()) {
      fault = "unexpected end";
      return 0.0;
    }
    const std::optional<double> v = decimal(tokens[i]);
    if (!v) {
      fault = "expected a number at `" + std::string(tokens[i]) + "`";
      return 0.0;
    }
    ++i;
    return *v;
  };
  auto point = [&] {
    const double x = number();
    return Point{x, number()};
  };
  // Only looks at the next token, which lets L, C and Q repeat until something that is no number
  // follows. Once a group has begun it must be complete: "L 5 5 7 Z" fails with "expected a number
  // at `Z`".
  auto group_follows = [&] { return i < tokens.size() && decimal(tokens[i]).has_value(); };
  // Closes the open subpath, and does nothing when there is none, so a Z after O or a second Z is
  // harmless.
  auto finish = [&] {
    if (!current) return;
    auto& knots = current->knots;
    // A lone knot is its own first and last, so at least two are required before merging. The last
    // knot's incoming control point moves to the first, or the closing curve would lose its shape:
    // the heart ends in "80 70 50 92", and (80, 70) becomes the incoming control of its first
    // knot.
    if (knots.size() >= 2 && std::fabs(knots.back().anchor.x - knots.front().anchor.x) <= 1e-9 &&
        std::fabs(knots.back().anchor.y - knots.front().anchor.y) <= 1e-9) {
      knots.front().in_ctrl = knots.back().in_ctrl;
      knots.pop_back();
    }
    current->closed = true;
    done.push_back(std::move(*current));
    // Moving the value out leaves the optional engaged; without the reset, an L after Z would
    // extend a moved-from subpath instead of being refused.
    current.reset();
  };
  // Reading the flag clears it, so one "!" marks one subpath. An open subpath took its operation
  // at M, and a later "!" does not alter it.
  auto op = [&] { return std::exchange(subtract, false) ? PathOp::Subtract : PathOp::Combine; };
  while (i < tokens.size() && !fault) {
    const std::string_view token = tokens[i++];
    if (token.size() != 1) return Err("unknown command `" + std::string(token) + "`");
    switch (token[0]) {
      case '!': subtract = true; break;
      case 'M': {
        finish();
        const Point p = point();
        current = Subpath{true, {corner(p)}, op()};
        break;
      }
      case 'L':
        if (!current) return Err(std::string("L before M"));
        while (!fault && group_follows()) current->knots.push_back(corner(point()));
        break;
      case 'C':
      case 'Q':
        if (!current) return Err(std::string("curve before M"));
        while (!fault && group_follows()) {
          Point c1, c2, p;
          if (token[0] == 'C') {
            c1 = point();
            c2 = point();
            p = point();
          } else {
            const Point q = point();
            p = point();
            const Point p0 = current->knots.back().anchor;
            // A quadratic becomes the same curve as a cubic by placing each control point two
            // thirds of the way from its end to q. From (0, 0) with q (30, 60) to (60, 0), this
            // gives (20, 40) and (40, 40).
            c1 = Point{p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y)};
            c2 = Point{p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y)};
          }
          if (fault) break;
          // A cubic's controls belong to two knots: the first leaves the previous knot, the second
          // arrives at the new one. M always put one knot in, so back() exists.
          current->knots.back().out_ctrl = c1;
          current->knots.push_back(Knot{p, c2, p, false});
        }
        break;
      case 'O': {
        finish();
        const double cx = number(), cy = number(), r = number();
        // This handle length makes four cubic arcs approximate a circle; r = 50 gives k of about
        // 27.61.
        const double k = r * 0.55228475;
        done.push_back(Subpath{true,
                               {Knot{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}, true},
                                Knot{{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}, true},
                                Knot{{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}, true},
                                Knot{{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}, true}},
                               op()});
        break;
      }
      case 'Z': finish(); break;
      default: return Err("unknown command `" + std::string(token) + "`");
    }
  }
  if (fault) return Err(std::move(*fault));
  finish();
  // Reached by blank text, and also by text made only of "!" and "Z".
  if (done.empty()) return Err(std::string("empty path"));
  return Path{std::move(done), vector::FillRule::NonZero, false};
}

std::string star(std::uint32_t points, double inner) {
  std::string out;
  for (std::uint32_t i = 0; i < 2 * points; ++i) {
    // i is multiplied by pi first, so the division is done in floating point. star(5, 0.4) begins
    // "M 50.000 0.000 L 61.756 33.820", the second vertex at radius 20. With no points the text is
    // just "Z", which parse() refuses.
    const double a = i * std::numbers::pi / points - std::numbers::pi / 2, r = i % 2 == 0 ? 50.0 : 50.0 * inner;
    out += std::string(i == 0 ? "M " : "L ") + fixed3(r * std::cos(a) + 50) + " " + fixed3(r * std::sin(a) + 50) + " ";
  }
  return out + "Z";
}

Groups<ShapePreset> builtin() {
  struct Entry {
    const char* group;
    const char* name;
    std::string text;
  };
  const Entry entries[] = {
      {"Symbols", "Heart", "M 50 92 C 20 70 0 52 0 30 C 0 12 14 0 28 0 C 40 0 47 8 50 16 C 53 8 60 0 72 0 C 86 0 100 12 100 30 C 100 52 80 70 50 92 Z"},
      {"Symbols", "Star", star(5, 0.4)},
      {"Symbols", "Six-Point Star", star(6, 0.55)},
      {"Symbols", "Burst", star(16, 0.72)},
      {"Symbols", "Check Mark", "M 5 55 L 20 40 L 38 58 L 82 12 L 97 27 L 38 88 Z"},
      {"Symbols", "Cross", "M 20 5 L 50 35 L 80 5 L 95 20 L 65 50 L 95 80 L 80 95 L 50 65 L 20 95 L 5 80 L 35 50 L 5 20 Z"},
      {"Symbols", "Plus", "M 38 0 L 62 0 L 62 38 L 100 38 L 100 62 L 62 62 L 62 100 L 38 100 L 38 62 L 0 62 L 0 38 L 38 38 Z"},
      {"Symbols", "Ring", "O 50 50 50 ! O 50 50 32"},
      {"Symbols", "Lightning", "M 58 0 L 18 56 L 44 56 L 34 100 L 82 38 L 55 38 L 70 0 Z"},
      {"Symbols", "Diamond", "M 50 0 L 90 50 L 50 100 L 10 50 Z"},
      {"Arrows", "Arrow Right", "M 0 35 L 55 35 L 55 15 L 100 50 L 55 85 L 55 65 L 0 65 Z"},
      {"Arrows", "Arrow Left", "M 100 35 L 45 35 L 45 15 L 0 50 L 45 85 L 45 65 L 100 65 Z"},
      {"Arrows", "Arrow Up", "M 35 100 L 35 45 L 15 45 L 50 0 L 85 45 L 65 45 L 65 100 Z"},
      {"Arrows", "Arrow Down", "M 35 0 L 35 55 L 15 55 L 50 100 L 85 55 L 65 55 L 65 0 Z"},
      {"Arrows", "Double Arrow", "M 0 50 L 25 20 L 25 38 L 75 38 L 75 20 L 100 50 L 75 80 L 75 62 L 25 62 L 25 80 Z"},
      {"Arrows", "Chevron", "M 10 0 L 45 0 L 95 50 L 45 100 L 10 100 L 60 50 Z"},
      {"Arrows", "Curved Arrow", "M 8 92 C 8 45 35 22 68 22 L 68 4 L 98 34 L 68 64 L 68 44 C 48 44 30 58 30 92 Z"},
      {"Speech Bubbles", "Speech Bubble",
       "M 15 5 L 85 5 C 93 5 100 12 100 20 L 100 60 C 100 68 93 75 85 75 L 45 75 L 20 98 L 25 75 L 15 75 C 7 75 0 68 0 60 L 0 20 C 0 12 7 5 15 5 Z"},
      {"Speech Bubbles", "Round Bubble",
       "M 50 5 C 78 5 100 22 100 42 C 100 62 78 79 50 79 C 44 79 38 78 33 77 L 12 95 L 18 72 C 7 65 0 54 0 42 C 0 22 22 5 50 5 Z"},
      {"Speech Bubbles", "Thought Bubble",
       "M 50 5 C 78 5 100 20 100 38 C 100 56 78 71 50 71 C 22 71 0 56 0 38 C 0 20 22 5 50 5 Z O 22 82 8 O 9 95 5"},
      {"Speech Bubbles", "Shout Bubble", generated("shout")},
      {"Nature", "Leaf",
       "M 50 0 C 80 20 95 50 80 75 C 72 88 60 92 53 92 L 53 100 L 47 100 L 47 92 C 40 92 28 88 20 75 C 5 50 20 20 50 0 Z ! M 48.5 22 L 51.5 22 L 51.5 88 L 48.5 88 Z"},
      {"Nature", "Sun", generated("sun")},
      {"Nature", "Crescent Moon", "O 45 50 45 ! O 66 40 38"},
      {"Nature", "Cloud",
       "M 25 80 C 10 80 0 70 0 58 C 0 46 10 37 22 37 C 24 20 38 10 54 10 C 70 10 82 20 85 34 C 95 35 100 45 100 57 C 100 70 90 80 78 80 Z"},
      {"Nature", "Raindrop", "M 50 0 C 60 25 85 45 85 68 C 85 87 69 100 50 100 C 31 100 15 87 15 68 C 15 45 40 25 50 0 Z"},
      {"Nature", "Flower", generated("flower")},
      {"Nature", "Tree", "M 50 0 L 85 45 L 68 45 L 92 75 L 56 75 L 56 100 L 44 100 L 44 75 L 8 75 L 32 45 L 15 45 Z"},
      {"Animals", "Fish", "M 0 50 C 15 25 45 15 70 32 L 96 12 L 88 50 L 96 88 L 70 68 C 45 85 15 75 0 50 Z ! O 20 45 4"},
      {"Animals", "Cat",
       "M 15 10 L 35 30 C 45 27 55 27 65 30 L 85 10 L 88 50 C 92 75 72 95 50 95 C 28 95 8 75 12 50 Z ! O 36 58 6 ! O 64 58 6"},
      {"Animals", "Bird", "M 0 40 C 15 30 35 32 50 50 C 65 32 85 30 100 40 C 85 40 65 48 50 70 C 35 48 15 40 0 40 Z"},
      {"Animals", "Butterfly",
       "M 50 30 C 40 5 5 0 5 25 C 5 45 30 50 45 50 C 25 55 10 75 25 90 C 38 100 48 80 50 65 C 52 80 62 100 75 90 C 90 75 75 55 55 50 C 70 50 95 45 95 25 C 95 0 60 5 50 30 Z"},
      {"Animals", "Paw Print",
       "M 50 50 C 68 50 82 66 82 80 C 82 92 70 96 60 94 C 55 93 52 91 50 91 C 48 91 45 93 40 94 C 30 96 18 92 18 80 C 18 66 32 50 50 50 Z O 18 42 10 O 37 22 11 O 63 22 11 O 82 42 10"},
      {"Animals", "Rabbit", "O 50 72 26 M 34 52 C 22 30 24 2 34 2 C 44 2 46 30 44 50 Z M 66 52 C 78 30 76 2 66 2 C 56 2 54 30 56 50 Z"},
  };
  Groups<ShapePreset> out;
  for (const Entry& e : entries) {
    // A group opens whenever the name differs from the last one, so entries of one group must stay
    // next to each other in the table; otherwise a second group of the same name appears.
    if (out.empty() || out.back().name != e.group) out.push_back(Group<ShapePreset>{e.group, {}});
    // An entry whose text does not parse is left out without a message, so a slip in a literal
    // shows up as a missing shape.
    if (auto path = parse(e.text)) out.back().items.push_back(ShapePreset{e.name, std::move(*path)});
  }
  return out;
}

Path fit(const Path& path, const std::array<double, 4>& rect, bool keep_aspect) {
  const std::optional<vector::Box> b = path.control_bounds();
  if (!b) return path;
  const auto [x, y, w, h] = rect;
  // The floor keeps the divisions below finite for a path with no width or height, such as a
  // straight horizontal line; with keep_aspect the other axis then sets the scale.
  const double ex = std::max(b->x1 - b->x0, 1e-9), ey = std::max(b->y1 - b->y0, 1e-9);
  double sx = w / ex, sy = h / ey, ox = x, oy = y;
  if (keep_aspect) {
    // For a 100 × 50 outline in [10, 20, 200, 200] the scales are 2 and 4; 2 wins, and the spare
    // height of 100 is halved, giving oy = 70.
    sx = sy = std::min(sx, sy);
    ox += (w - ex * sx) / 2;
    oy += (h - ey * sy) / 2;
  }
  // The translation takes off the scaled corner of the old bounds, so that (x0, y0) lands exactly
  // on (ox, oy).
  return path.transform(Affine{{sx, 0.0, 0.0, sy, ox - sx * b->x0, oy - sy * b->y0}});
}

std::vector<float> thumbnail(const Path& path, std::uint32_t size) {
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 4, 512);
  // Size 64 gives a margin of 5.12 and an inner side of 53.76; at size 4 the margin is 1 and the
  // inner side 2, so the clamp above keeps the inner side positive.
  const double m = std::max(0.08 * n, 1.0), inner = n - 2 * m;
  const Path fitted = fit(path, {m, m, inner, inner}, true);
  const auto side = static_cast<std::int32_t>(n);
  return fill_rasterizer(fitted, 0.01).render(Rect{0, 0, side, side});
}

// Works through state_if(), so listing shapes does not create the preset state; a session without
// one gets the built-in groups. The result is a copy, and editing it leaves the session as it was.
Groups<ShapePreset> all_groups(const Session& s) {
  static const Groups<ShapePreset> kBuiltin = builtin();
  const PresetState* st = state_if(s);
  Groups<ShapePreset> out = st != nullptr ? st->shapes : kBuiltin;
  Group<ShapePreset> custom{"Custom Shapes", {}};
  // Entries that cannot be read are passed over but stay in the stored array, so an item's
  // position in this group may differ from its index in custom_shapes.
  if (st != nullptr && st->custom_shapes)
    for (const json::Value& v : *st->custom_shapes)
      if (auto p = read_stored(v)) custom.items.push_back(std::move(*p));
  if (!custom.items.empty()) out.push_back(std::move(custom));
  return out;
}

std::expected<ShapePreset, std::string> read_stored(const json::Value& v) {
  const json::Value *name = nullptr, *path = nullptr;
  if (v.is_object()) {
    name = v.find("name");
    path = v.find("path");
    if (name == nullptr) return std::unexpected(std::string("struct ShapePreset: missing field `name`"));
    if (path == nullptr) return std::unexpected(std::string("struct ShapePreset: missing field `path`"));
  } else if (const json::Array* a = v.if_array(); a != nullptr && a->size() == 2) {
    name = &(*a)[0];
    path = &(*a)[1];
  } else {
    return std::unexpected(std::string("invalid type: expected struct ShapePreset"));
  }
  // The name is checked before the path so that a path error can quote it.
  if (!name->is_string()) return std::unexpected(std::string("struct ShapePreset: invalid type: `name` is not a string"));
  auto p = Path::deserialize(*path);
  if (!p) return std::unexpected("shape \"" + *name->if_string() + "\": " + p.error().message());
  return ShapePreset{*name->if_string(), std::move(*p)};
}

json::Value stored(const ShapePreset& p) {
  // Emplaced: a braced list's const elements would copy the path's value whole.
  json::Object o;
  o.emplace("name", json::Value(p.name));
  o.emplace("path", record::to_value(p.path));
  return json::Value(std::move(o));
}

}  // namespace brevanto::presets::shapes
