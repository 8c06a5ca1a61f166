/*
 * Turns JSON into vector paths and writes paths back as JSON. `parse_path` walks subpaths and
 * their knots, reads every point through `pt` and every operation name through `op_from`, and
 * stops at the first malformed part with a message giving its zero-based position. Optional keys
 * of the wrong type mostly fall back to a default instead of being refused. `path_json` goes the
 * other way and writes one canonical spelling, which `parse_path` accepts again.
 */
#include "engine/commands/vector/path_forms.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/content/vector.hpp"

namespace brevanto::vector_cmds {

namespace {

std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}

json::Value point_json(Point p) { return json::Value(json::Array{json::Value(p.x), json::Value(p.y)}); }

// Indexed by the numeric value of `vector::PathOp` in `path_json`, so the order must follow that
// enum. Each name is also one that `op_from` accepts.
constexpr std::array<std::string_view, 5> kOpNames{"combine", "subtract", "intersect", "exclude", "join"};

}  // namespace

std::optional<Point> pt(const json::Value& value) {
  if (const json::Array* a = value.if_array()) {
    if (a->size() < 2) return std::nullopt;
    const auto x = number_of(&(*a)[0]), y = number_of(&(*a)[1]);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
  }
  if (value.is_object()) {
    const auto x = number_of(value.find("x")), y = number_of(value.find("y"));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
  }
  return std::nullopt;
}

// Matches aliases without regard to ASCII case: "Union" is lowered to "union" and gives Combine.
// An unknown name gives nothing, which `parse_path` reports as an error.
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

// The first of the keys that holds a point, else the anchor.
Point control(const json::Value& knot, std::initializer_list<std::string_view> keys, Point anchor) {
  // A key that is present but holds no point is passed over, not refused: with "in" null and
  // "inCtrl" [1, 2] the handle is (1, 2).
  for (std::string_view key : keys)
    if (const json::Value* v = knot.find(key))
      if (const auto p = pt(*v)) return *p;
  return anchor;
}

}  // namespace

std::expected<vector::Path, std::string> parse_path(const json::Value& value) {
  using Out = std::expected<vector::Path, std::string>;
  const json::Value* subpaths = value.is_object() ? value.find("subpaths") : nullptr;
  const json::Array* list = subpaths != nullptr ? subpaths->if_array() : nullptr;
  if (list == nullptr) return Out(std::unexpect, "path needs `subpaths`");
  vector::Path path;
  path.subpaths.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Value& sv = (*list)[i];
    const json::Value* kv = sv.is_object() ? sv.find("knots") : nullptr;
    const json::Array* knots = kv != nullptr ? kv->if_array() : nullptr;
    if (knots == nullptr) return Out(std::unexpect, "subpath " + std::to_string(i) + " needs `knots`");
    vector::Subpath sp;
    sp.knots.reserve(knots->size());
    for (std::size_t j = 0; j < knots->size(); ++j) {
      const json::Value& k = (*knots)[j];
      // Both indices count from zero, so the second knot of the first subpath is "knot 0.1: ".
      const std::string at = "knot " + std::to_string(i) + "." + std::to_string(j) + ": ";
      if (k.is_array()) {
        const auto p = pt(k);
        if (!p) return Out(std::unexpect, at + "expected [x, y]");
        // A bare pair is a corner: both handles sit on the anchor.
        sp.knots.push_back(vector::Knot{*p, *p, *p, false});
        continue;
      }
      // The anchor is the one point an object knot must have. Passing this check also proves that
      // `k` is an object, which the lookups below rely on.
      const json::Value* av = k.is_object() ? k.find("anchor") : nullptr;
      const std::optional<Point> a = av != nullptr ? pt(*av) : std::nullopt;
      if (!a) return Out(std::unexpect, at + "missing anchor");
      const json::Value* smooth = k.find("smooth");
      sp.knots.push_back(vector::Knot{*a, control(k, {"in", "inCtrl", "in_ctrl"}, *a),
                                      control(k, {"out", "outCtrl", "out_ctrl"}, *a),
                                      smooth != nullptr && smooth->if_bool() != nullptr && *smooth->if_bool()});
    }
    // An "op" that is not a string leaves the subpath's default in place, while a string that
    // names no operation refuses the whole path.
    if (const json::Value* op = sv.find("op"); op != nullptr && op->if_string() != nullptr) {
      const auto named = op_from(*op->if_string());
      if (!named)
        return Out(std::unexpect, "subpath " + std::to_string(i) + ": unknown op `" + *op->if_string() + "`");
      sp.op = *named;
    }
    const json::Value* closed = sv.find("closed");
    // Closed unless "closed" is an explicit false.
    sp.closed = closed == nullptr || closed->if_bool() == nullptr || *closed->if_bool();
    path.subpaths.push_back(std::move(sp));
  }
  const json::Value* rule = value.find("fillRule");
  // The second spelling is tried only when "fillRule" is absent, not when it has the wrong type.
  // Any string other than the even-odd spellings keeps the path's default rule.
  if (rule == nullptr) rule = value.find("fill_rule");
  if (rule != nullptr && rule->if_string() != nullptr) {
    const std::string r = unicode::ascii_lower(*rule->if_string());
    if (r == "evenodd" || r == "even-odd" || r == "even_odd") path.fill_rule = vector::FillRule::EvenOdd;
  }
  const json::Value* inverted = value.find("inverted");
  path.inverted = inverted != nullptr && inverted->if_bool() != nullptr && *inverted->if_bool();
  return path;
}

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
