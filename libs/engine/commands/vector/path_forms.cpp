#include "engine/commands/vector/path_forms.hpp"

#include <array>
#include <string_view>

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
