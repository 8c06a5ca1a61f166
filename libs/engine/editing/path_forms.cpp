/*
 * Converts vector paths between JSON and the in-memory form. Reading goes from path to subpaths to
 * knots, with a small form struct at each level gathering the members by name before their values
 * are judged; it accepts several spellings and fills gaps with defaults. Writing uses one spelling
 * for each member, which the reader also accepts.
 */
#include "engine/editing/path_forms.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/content/vector.hpp"
#include "engine/commands/params/nested_forms.hpp"

namespace brevanto::vector_cmds {

namespace {

// Missing members and values of another kind both come back as nothing, so callers need a single
// test.
std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}

json::Value point_json(Point p) { return json::Value(json::Array{json::Value(p.x), json::Value(p.y)}); }

// Indexed by the numeric value of PathOp in path_json, so the order must follow the enum; a new
// operation needs its name here and in op_from.
constexpr std::array<std::string_view, 5> kOpNames{"combine", "subtract", "intersect", "exclude", "join"};

namespace forms = commands::forms;
using forms::Member;
using forms::member;

// A point's object form.
struct PointForm {
  // Null stands for a member that was left out.
  Member x = nullptr, y = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("x", self.x, member);
    v.opt_with("y", self.y, member);
  }
};

// A knot's object form; each control point has two older spellings, the first that
// holds a point counting.
struct KnotForm {
  // The three spellings are kept apart because the choice between them depends on which one holds
  // a valid point, not merely on which is present.
  Member anchor = nullptr, in = nullptr, in_camel = nullptr, in_snake = nullptr, out = nullptr, out_camel = nullptr,
         out_snake = nullptr, smooth = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("anchor", self.anchor, member);
    v.opt_with("in", self.in, member);
    v.opt_with("inCtrl", self.in_camel, member);
    v.opt_with("in_ctrl", self.in_snake, member);
    v.opt_with("out", self.out, member);
    v.opt_with("outCtrl", self.out_camel, member);
    v.opt_with("out_ctrl", self.out_snake, member);
    v.opt_with("smooth", self.smooth, member);
  }
};

struct SubpathForm {
  Member knots = nullptr, op = nullptr, closed = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("knots", self.knots, member);
    v.opt_with("op", self.op, member);
    v.opt_with("closed", self.closed, member);
  }
};

// The path form; the fill rule also under its older spelling, which counts only when the
// newer one is missing.
struct PathForm {
  // Both spellings are kept so that parse_path can decide which one counts.
  Member subpaths = nullptr, fill_rule = nullptr, fill_rule_snake = nullptr, inverted = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("subpaths", self.subpaths, member);
    v.opt_with("fillRule", self.fill_rule, member);
    v.opt_with("fill_rule", self.fill_rule_snake, member);
    v.opt_with("inverted", self.inverted, member);
  }
};

}  // namespace

// Reads a point from an array or an object. Elements past the second are ignored, so [3, 4, 9]
// gives (3, 4), while one coordinate that is missing or not a number makes the whole point fail.
std::optional<Point> pt(const json::Value& value) {
  if (const json::Array* a = value.if_array()) {
    if (a->size() < 2) return std::nullopt;
    const auto x = number_of(&(*a)[0]), y = number_of(&(*a)[1]);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
  }
  if (value.is_object()) {
    const PointForm form = forms::read<PointForm>(value, "point");
    const auto x = number_of(form.x), y = number_of(form.y);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
  }
  return std::nullopt;
}

// ASCII case does not matter and several names share an operation: "Union" and "add" both give
// Combine. An unknown name gives nothing, which parse_path turns into an error.
std::optional<vector::PathOp> op_from(std::string_view name) {
  using vector::PathOp;
  const std::string n = unicode::ascii_lower(name);
  if (n == "add" || n == "union" || n == "combine") return PathOp::Combine;
  if (n == "minus" || n == "subtract") return PathOp::Subtract;
  if (n == "intersect") return PathOp::Intersect;
  if (n == "xor" || n == "exclude") return PathOp::Exclude;
  if (n == "join") return PathOp::Join;
  return std::nullopt;
}

namespace {

// The first of the members that holds a point, else the anchor.
Point control(std::initializer_list<Member> spellings, Point anchor) {
  // A spelling that is present but malformed is passed over like a missing one: with "in" set to
  // "x" and "inCtrl" to [1, 2] the result is (1, 2).
  for (const Member v : spellings)
    if (v != nullptr)
      if (const auto p = pt(*v)) return *p;
  return anchor;
}

}  // namespace

// Stops at the first structural error and returns its text, so no partial path gets out. Subpaths
// and knots are numbered from 0 in these texts: "knot 1.2" is the third knot of the second
// subpath.
std::expected<vector::Path, std::string> parse_path(const json::Value& value) {
  using Out = std::expected<vector::Path, std::string>;
  const PathForm form = forms::read<PathForm>(value, "path");
  const json::Value* subpaths = form.subpaths;
  const json::Array* list = subpaths != nullptr ? subpaths->if_array() : nullptr;
  // A missing member and one that is not an array give the same error; an empty array passes and
  // yields a path without subpaths.
  if (list == nullptr) return Out(std::unexpect, "path needs `subpaths`");
  vector::Path path;
  path.subpaths.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Value& sv = (*list)[i];
    const SubpathForm sub = forms::read<SubpathForm>(sv, "subpath");
    const json::Value* kv = sub.knots;
    const json::Array* knots = kv != nullptr ? kv->if_array() : nullptr;
    if (knots == nullptr) return Out(std::unexpect, "subpath " + std::to_string(i) + " needs `knots`");
    vector::Subpath sp;
    sp.knots.reserve(knots->size());
    for (std::size_t j = 0; j < knots->size(); ++j) {
      const json::Value& k = (*knots)[j];
      const std::string at = "knot " + std::to_string(i) + "." + std::to_string(j) + ": ";
      if (k.is_array()) {
        const auto p = pt(k);
        if (!p) return Out(std::unexpect, at + "expected [x, y]");
        // The short array form is a corner: both control points sit on the anchor and the knot is
        // not smooth.
        sp.knots.push_back(vector::Knot{*p, *p, *p, false});
        continue;
      }
      const KnotForm knot = forms::read<KnotForm>(k, "knot");
      const std::optional<Point> a = knot.anchor != nullptr ? pt(*knot.anchor) : std::nullopt;
      // The anchor is the one part of a knot with no fallback, since the control points themselves
      // fall back to it.
      if (!a) return Out(std::unexpect, at + "missing anchor");
      // A side without a usable control point gets the anchor, so {"anchor": [5, 5], "out": [8,
      // 5]} has its incoming control at (5, 5).
      sp.knots.push_back(vector::Knot{*a, control({knot.in, knot.in_camel, knot.in_snake}, *a),
                                      control({knot.out, knot.out_camel, knot.out_snake}, *a),
                                      forms::flag(knot.smooth, false)});
    }
    // An op that is left out or is not a string keeps the subpath's default operation; only a
    // string with an unknown name is an error.
    if (const json::Value* op = sub.op; op != nullptr && op->if_string() != nullptr) {
      const auto named = op_from(*op->if_string());
      if (!named)
        return Out(std::unexpect, "subpath " + std::to_string(i) + ": unknown op `" + *op->if_string() + "`");
      sp.op = *named;
    }
    // Subpaths count as closed unless told otherwise, so an open one has to say so.
    sp.closed = forms::flag(sub.closed, true);
    path.subpaths.push_back(std::move(sp));
  }
  // Presence alone decides: a "fillRule" of the wrong kind still hides "fill_rule", and the path
  // then keeps its default rule.
  const json::Value* rule = form.fill_rule != nullptr ? form.fill_rule : form.fill_rule_snake;
  if (rule != nullptr && rule->if_string() != nullptr) {
    const std::string r = unicode::ascii_lower(*rule->if_string());
    // Unlike an unknown op, an unknown rule name is no error and leaves the default rule in place.
    if (r == "evenodd" || r == "even-odd" || r == "even_odd") path.fill_rule = vector::FillRule::EvenOdd;
  }
  path.inverted = forms::flag(form.inverted, false);
  return path;
}

// Writes every member out, defaults included, so a reader need not know them. Knots take the
// object form even for plain corners, and control points go under "in" and "out", the spellings
// parse_path tries first.
json::Value path_json(const vector::Path& path) {
  json::Array subpaths;
  subpaths.reserve(path.subpaths.size());
  for (const vector::Subpath& sp : path.subpaths) {
    json::Array knots;
    knots.reserve(sp.knots.size());
    for (const vector::Knot& k : sp.knots)
      knots.emplace_back(json::Object{{"anchor", point_json(k.anchor)},
                                      {"in", point_json(k.in_ctrl)},
                                      {"out", point_json(k.out_ctrl)},
                                      {"smooth", json::Value(k.smooth)}});
    subpaths.emplace_back(json::Object{{"closed", json::Value(sp.closed)},
                                       {"knots", json::Value(std::move(knots))},
                                       {"op", json::Value(kOpNames[static_cast<std::size_t>(sp.op)])}});
  }
  return json::Value(json::Object{
      {"fillRule", json::Value(path.fill_rule == vector::FillRule::EvenOdd ? "evenodd" : "nonzero")},
      {"inverted", json::Value(path.inverted)},
      {"subpaths", json::Value(std::move(subpaths))}});
}

}  // namespace brevanto::vector_cmds
