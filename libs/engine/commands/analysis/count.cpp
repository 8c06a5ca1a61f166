// The count commands: markers in named groups in the document's measurement annex, each
// edit one undo step of the session; the nearest-marker rule that remove and move share.
#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::analysis_cmds {

namespace {

// new_group takes these in turn by group index and starts over after the sixth, so index 6 is red
// again.
constexpr std::array<std::array<float, 3>, 6> cnt_kGroupColors{{
    {1.0f, 0.0f, 0.0f},
    {0.0f, 0.6f, 1.0f},
    {0.0f, 0.8f, 0.0f},
    {1.0f, 0.6f, 0.0f},
    {0.8f, 0.0f, 0.8f},
    {1.0f, 1.0f, 0.0f},
}};

// A non-negative JSON integer; any other value counts as absent.
std::optional<std::uint64_t> count_index(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// A "group" given as anything but a non-negative integer (or null) names no count group:
// refused rather than read as the active group.
bool names_no_group(const std::optional<json::Value>& v) {
  // No key and null both give false, which lets callers fall back to the active group; -1, 1.5 or
  // "a" give true.
  return v && !v->is_null() && !count_index(v);
}

// Looser than count_index: any JSON number will do, negative and fractional ones included.
// Anything else, or no value, gives none.
std::optional<double> count_number(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}

// Elements past the second are ignored, so [3, 4, 9] reads as (3, 4), while [3] gives none. A null
// pointer also gives none, so the result of given() can be passed straight in.
std::optional<Point> count_point(const json::Value* v) {
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr || a->size() < 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return Point{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}

Color cnt_rgb_color(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// The group colour a "color" value gives: its red, green and blue, pure red when unreadable.
Color cnt_group_color(const json::Value& v) {
  const commands::Rgba c = commands::color_value(v, commands::Rgba{1.0f, 0.0f, 0.0f, 1.0f});
  return cnt_rgb_color(c[0], c[1], c[2]);
}

// JSON has no way to write infinity or NaN, so such a value becomes an empty json::Value.
json::Value count_num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// An edit of the annex as one undo step; the result is the report after it.
Result cnt_count_edit(Session& s, std::string_view label,
                  const std::function<std::optional<EngineError>(Measurement&)>& change,
                  json::Object extra = {}) {
  std::optional<EngineError> refused;
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    // A refusal from change is returned as the edit's error, so change should test before it
    // alters the annex.
    refused = change(d.measurement);
    if (refused) return std::unexpected(*refused);
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Fetched from the session again after the edit, so that the report shows the edited annex and
  // not the earlier one.
  json::Value report = count_json(s.active_state()->doc->measurement);
  for (auto& [k, v] : extra) (*report.if_object())[k] = std::move(v);
  return report;
}

}  // namespace

CountGroup new_group(std::size_t index, std::optional<std::string> name, std::optional<Color> color) {
  CountGroup g;
  // The name counts from one while the index counts from zero: index 0 gives "Count Group 1".
  g.name = name ? std::move(*name) : "Count Group " + std::to_string(index + 1);
  const auto& c = cnt_kGroupColors[index % cnt_kGroupColors.size()];
  g.color = color ? *color : cnt_rgb_color(c[0], c[1], c[2]);
  // This size and the label size below are the lower ends of the ranges that count_set_group
  // allows.
  g.marker_size = 1;
  g.label_size = 8;
  g.visible = true;
  return g;
}

// Builds the report that the count commands return. The total takes in hidden groups too, and each
// group's colour is converted to RGB whatever mode it is stored in.
json::Value count_json(const Measurement& m) {
  std::uint64_t total = 0;
  json::Array groups;
  for (const CountGroup& g : m.count_groups) {
    total += g.points.size();
    const std::array<float, 3> rgb = g.color.to_rgb();
    json::Array points;
    // Written in stored order, so a point's place in this array is the index that locate accepts
    // for it.
    for (const Point& p : g.points) points.emplace_back(json::Array{count_num(p.x), count_num(p.y)});
    groups.emplace_back(json::Object{
        {"name", json::Value(g.name)},
        {"color", json::Value(json::Array{json::Value(static_cast<double>(rgb[0])),
                                          json::Value(static_cast<double>(rgb[1])),
                                          json::Value(static_cast<double>(rgb[2]))})},
        {"markerSize", json::Value(g.marker_size)},
        {"labelSize", json::Value(g.label_size)},
        {"visible", json::Value(g.visible)},
        {"count", json::Value(static_cast<std::uint64_t>(g.points.size()))},
        {"points", json::Value(std::move(points))}});
  }
  return json::Value(json::Object{{"total", json::Value(total)},
                                  {"activeGroup", json::Value(m.active_count_group)},
                                  {"groups", json::Value(std::move(groups))}});
}

// Resolves a request to a group index and a marker index within that group, both valid for the
// document as it stands now. A usable index is looked up directly; otherwise the nearest marker to
// x and y is searched for. The id only labels the error messages.
std::expected<std::pair<std::size_t, std::size_t>, EngineError> locate(Session& s, const MarkerAt& at,
                                                                       std::string_view id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Measurement& m = st->doc->measurement;
  // Tested ahead of both ways of searching, so an unusable group is never quietly taken as the
  // active one.
  if (names_no_group(at.group)) return std::unexpected(bad(id, "no such count group"));
  const std::optional<std::uint64_t> group = count_index(at.group);
  if (const std::optional<std::uint64_t> index = count_index(at.index)) {
    // An index without a group counts in the active group alone. The range check that follows also
    // covers a document with no groups, where the active index is 0 and the size is 0.
    const std::uint64_t g = group.value_or(m.active_count_group);
    if (g >= m.count_groups.size()) return std::unexpected(bad(id, "no such count group"));
    if (*index >= m.count_groups[g].points.size())
      return std::unexpected(bad(id, "no marker " + std::to_string(*index)));
    return std::pair<std::size_t, std::size_t>(g, *index);
  }
  const std::optional<double> x = count_number(at.x), y = count_number(at.y);
  if (!x || !y) return std::unexpected(bad(id, "pass `index` or `x`/`y`"));
  const double radius = count_number(at.radius).value_or(6.0);
  std::optional<std::pair<std::size_t, std::size_t>> best;
  double best_distance = 0.0;
  for (std::size_t g = 0; g < m.count_groups.size(); ++g) {
    // A group index past the end skips every group, and the search ends in the "no count marker
    // there" error.
    if (group && *group != g) continue;
    const CountGroup& cg = m.count_groups[g];
    // Markers in hidden groups cannot be picked by position; the index path above does not look at
    // visibility.
    if (!cg.visible) continue;
    for (std::size_t i = 0; i < cg.points.size(); ++i) {
      const double d = std::hypot(cg.points[i].x - *x, cg.points[i].y - *y);
      // Written as a negated comparison so that a NaN distance is skipped as well; d > radius
      // would let it through.
      if (!(d <= radius)) continue;
      // The strict comparison keeps the first marker found on a tie: the lower group, then the
      // lower index.
      if (!best || d < best_distance) {
        best = std::pair<std::size_t, std::size_t>(g, i);
        best_distance = d;
      }
    }
  }
  if (!best) return std::unexpected(EngineError::failed("no count marker there"));
  return *best;
}

// Only reads, so it leaves no undo step.
Result count_tool(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  return count_json(st->doc->measurement);
}

// Checks the position before looking for a document, so an unusable position is reported first.
// The result is the usual report plus the number of the new marker.
Result count_add(Session& s, const CountAddParams& params) {
  constexpr std::string_view id = "count.add";
  std::optional<Point> at;
  const std::optional<double> x = count_number(params.x), y = count_number(params.y);
  if (x && y)
    at = Point{*x, *y};
  else
    at = count_point(given(params.point));
  if (!at) return std::unexpected(bad(id, "pass `x` and `y`"));
  if (!std::isfinite(at->x) || !std::isfinite(at->y)) return std::unexpected(bad(id, "coordinates must be finite"));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  if (names_no_group(params.group)) return std::unexpected(bad(id, "no such count group"));
  const std::optional<std::uint64_t> group = count_index(params.group);
  std::uint64_t number = 0;
  auto report = cnt_count_edit(s, "Count", [&](Measurement& m) -> std::optional<EngineError> {
    // The first group is made inside the same edit as the marker, so a single undo removes both.
    if (m.count_groups.empty()) {
      m.count_groups.push_back(new_group(0, std::nullopt, std::nullopt));
      m.active_count_group = 0;
    }
    // The block above guarantees at least one group, so size() - 1 cannot wrap around. With three
    // groups, a request for group 9 lands in index 2.
    const std::size_t g = std::min<std::uint64_t>(group.value_or(m.active_count_group), m.count_groups.size() - 1);
    m.count_groups[g].points.push_back(*at);
    // Taken after the push, so it counts from one: the first marker gets 1, though its index for
    // count_remove is 0.
    number = m.count_groups[g].points.size();
    return std::nullopt;
  });
  if (!report) return report;
  (*report->if_object())["number"] = json::Value(number);
  return report;
}

Result count_remove(Session& s, const CountRemoveParams& params) {
  // The pair found here is used unchecked inside the edit, so nothing may alter the groups between
  // the two.
  auto where = locate(s, MarkerAt{params.index, params.group, params.x, params.y, params.radius}, "count.remove");
  if (!where) return std::unexpected(std::move(where.error()));
  return cnt_count_edit(s, "Count", [&](Measurement& m) -> std::optional<EngineError> {
    auto& points = m.count_groups[where->first].points;
    // Later markers move down by one: after index 1 of four is removed, the old indexes 2 and 3
    // become 1 and 2.
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(where->second));
    return std::nullopt;
  });
}

Result count_move(Session& s, const CountMoveParams& params) {
  constexpr std::string_view id = "count.move";
  const std::optional<Point> to = count_point(given(params.to));
  if (!to) return std::unexpected(bad(id, "pass `to`: [x, y]"));
  auto where = locate(s, MarkerAt{params.index, params.group, params.x, params.y, params.radius}, id);
  if (!where) return std::unexpected(std::move(where.error()));
  return cnt_count_edit(s, "Count", [&](Measurement& m) -> std::optional<EngineError> {
    // Overwrites in place, so the marker keeps its group and its index.
    m.count_groups[where->first].points[where->second] = *to;
    return std::nullopt;
  });
}

// Empties the point lists only; the groups stay, with their names, colours and sizes.
Result count_clear(Session& s, const GroupParams& params) {
  constexpr std::string_view id = "count.clear";
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const json::Value* g = given(params.group);
  // Has to be known before names_no_group is consulted, as that would refuse the string "all" like
  // any other.
  const bool all = g != nullptr && g->is_string() && *g->if_string() == "all";
  if (!all && names_no_group(params.group)) return std::unexpected(bad(id, "no such count group"));
  const std::uint64_t group = count_index(params.group).value_or(st->doc->measurement.active_count_group);
  if (!all && group >= st->doc->measurement.count_groups.size())
    return std::unexpected(bad(id, "no such count group"));
  return cnt_count_edit(s, "Clear Count", [&](Measurement& m) -> std::optional<EngineError> {
    if (all) {
      for (CountGroup& cg : m.count_groups) cg.points.clear();
    } else {
      m.count_groups[group].points.clear();
    }
    return std::nullopt;
  });
}

Result count_new_group(Session& s, const NewGroupParams& params) {
  std::optional<std::string> name;
  if (const json::Value* n = given(params.name); n != nullptr && n->is_string()) name = *n->if_string();
  std::optional<Color> color;
  if (params.color) color = cnt_group_color(*params.color);
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return cnt_count_edit(s, "New Count Group", [&](Measurement& m) -> std::optional<EngineError> {
    // Read before the push, so it is both the index of the new group and the number that picks its
    // default name and colour.
    const std::size_t n = m.count_groups.size();
    m.count_groups.push_back(new_group(n, name, color));
    m.active_count_group = n;
    return std::nullopt;
  });
}

Result count_delete_group(Session& s, const GroupParams& params) {
  constexpr std::string_view id = "count.deleteGroup";
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Measurement& now = st->doc->measurement;
  if (names_no_group(params.group)) return std::unexpected(bad(id, "no such count group"));
  const std::uint64_t group = count_index(params.group).value_or(now.active_count_group);
  if (group >= now.count_groups.size()) return std::unexpected(bad(id, "no such count group"));
  return cnt_count_edit(s, "Delete Count Group", [&](Measurement& m) -> std::optional<EngineError> {
    m.count_groups.erase(m.count_groups.begin() + static_cast<std::ptrdiff_t>(group));
    // Keeps the active index in range: with three groups and index 2 active, deleting one leaves
    // two and the index becomes 1. An empty list is handled apart because size() - 1 would wrap
    // around.
    m.active_count_group =
        m.count_groups.empty() ? 0 : std::min<std::uint64_t>(m.active_count_group, m.count_groups.size() - 1);
    return std::nullopt;
  });
}

Result count_set_group(Session& s, const SetGroupParams& params) {
  constexpr std::string_view id = "count.setGroup";
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Measurement& now = st->doc->measurement;
  if (names_no_group(params.group)) return std::unexpected(bad(id, "no such count group"));
  const std::uint64_t group = count_index(params.group).value_or(now.active_count_group);
  if (group >= now.count_groups.size()) return std::unexpected(bad(id, "no such count group"));
  // Changes are gathered on a copy, so the result can be compared with the present group before
  // any edit begins.
  CountGroup next = now.count_groups[group];
  if (const json::Value* n = given(params.name); n != nullptr && n->is_string()) next.name = *n->if_string();
  if (params.color) next.color = cnt_group_color(*params.color);
  // Clamped while still 64 bits wide, so a huge value cannot wrap in the cast: 0 becomes 1 and 25
  // becomes 10. A value that is not a non-negative integer leaves the size alone.
  if (const auto v = count_index(params.marker_size))
    next.marker_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*v, 1, 10));
  if (const auto v = count_index(params.label_size))
    next.label_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*v, 8, 72));
  if (const json::Value* b = given(params.visible); b != nullptr && b->is_bool()) next.visible = *b->if_bool();
  const json::Value* active = given(params.active);
  const bool activate = (active != nullptr && active->is_bool() && *active->if_bool()) ||
                        (params.keys.names.size() == 1 && params.keys.names.front() == "group");
  // A request that would change nothing returns the report without an edit, and so adds no undo
  // step.
  if (next == now.count_groups[group] && (!activate || now.active_count_group == group)) return count_json(now);
  return cnt_count_edit(s, "Count Group Options", [&](Measurement& m) -> std::optional<EngineError> {
    m.count_groups[group] = next;
    if (activate) m.active_count_group = group;
    return std::nullopt;
  });
}

}  // namespace brevanto::analysis_cmds
