// Align and Distribute: the selected layers move by whole pixels so that an edge or centre
// lines up with a reference rectangle, or so that edges, centres or gaps are evenly
// spaced. Edge keys are twice the coordinate lined up, so centres stay whole numbers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_multi_cmds {

namespace align_impl {

// The position of a name is its Edge value: parse_edge casts the index, so this order and the enum
// must change together.
constexpr std::array<std::string_view, 6> kEdgeNames{
    "topEdges", "verticalCenters", "bottomEdges", "leftEdges", "horizontalCenters", "rightEdges"};

// Relies on the three edges that move layers in y coming first in Edge, with BottomEdges the last
// of them.
bool vertical(Edge e) { return e <= Edge::BottomEdges; }

std::int64_t low(const Rect& r, bool on_y) { return on_y ? r.y0 : r.x0; }
std::int64_t high(const Rect& r, bool on_y) { return on_y ? r.y1 : r.x1; }

// Doubling avoids fractions: a layer from y 10 to 25 has keys 20 for its top, 35 for its centre
// (17.5) and 50 for its bottom. Keys are comparable only for the same edge.
std::int64_t edge_key(const Rect& r, Edge e) {
  const bool y = vertical(e);
  switch (e) {
    case Edge::TopEdges:
    case Edge::LeftEdges:
      return 2 * low(r, y);
    case Edge::VerticalCenters:
    case Edge::HorizontalCenters:
      return low(r, y) + high(r, y);
    case Edge::BottomEdges:
    case Edge::RightEdges:
      return 2 * high(r, y);
  }
  return 0;
}

// A pixel offset from a value that is rounded already: saturated at the 32-bit range.
std::int32_t to_offset(double v) {
  // True only for NaN, which clamp would let through and whose cast to an integer is undefined.
  if (!(v == v)) return 0;
  v = std::clamp(v, double{std::numeric_limits<std::int32_t>::min()},
                 double{std::numeric_limits<std::int32_t>::max()});
  return static_cast<std::int32_t>(v);
}

// Takes the whole-number offsets without a detour through double, with the same saturation.
std::int32_t to_offset(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Move axis_move(LayerId id, std::int32_t offset, bool on_y) {
  return on_y ? Move{id, 0, offset} : Move{id, offset, 0};
}

// Expands every move with its link partners (same offset), de-duplicates, applies, and
// answers {"moved": n} with n the moves of non-zero offset.
std::expected<json::Value, EngineError> apply_moves(Document& d, const std::vector<Move>& moves) {
  // Link partners get the offset of the layer they are linked to. Two linked layers that are both
  // selected therefore appear more than once, which is why the list goes through dedup_moves
  // before anything is moved.
  std::vector<Move> all;
  for (const Move& m : moves)
    for (LayerId id : with_links(d, {m.layer})) all.push_back({id, m.dx, m.dy});
  const std::vector<Move> final_moves = dedup_moves(d, all);
  if (auto ok = move_layers(d, final_moves); !ok) return std::unexpected(std::move(ok.error()));
  // Counted after the duplicates are gone, so linked layers that moved along are included and
  // layers already in place are not.
  const auto n = std::count_if(final_moves.begin(), final_moves.end(),
                               [](const Move& m) { return m.dx != 0 || m.dy != 0; });
  return json::Value(json::Object{{"moved", json::Value(static_cast<std::uint64_t>(n))}});
}

}  // namespace align_impl

// The match is exact and case-sensitive; an unknown name gives nothing, which callers turn into
// their own error.
std::optional<Edge> parse_edge(std::string_view text) {
  for (std::size_t i = 0; i < align_impl::kEdgeNames.size(); ++i)
    if (align_impl::kEdgeNames[i] == text) return static_cast<Edge>(i);
  return std::nullopt;
}

// Unites the content bounds of the layer's surfaces, walking nested groups with an explicit stack
// instead of recursion. Visiting order does not matter to a union. A layer with neither children
// nor surface adds nothing, and an empty total answers nothing.
std::optional<Rect> layer_bounds(const Layer& layer) {
  Rect acc{};
  std::vector<const Layer*> work{&layer};
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    if (const auto* g = l->content.get_if<LayerContent::Group>()) {
      for (const Layer& c : g->children) work.push_back(&c);
    } else if (const Surface* s = l->surface()) {
      acc = Rect::union_(acc, s->content_bounds());
    }
  }
  if (acc.is_empty()) return std::nullopt;
  return acc;
}

// Pairs each layer to be moved with its bounds, leaving out ids the document does not have and
// layers without content. The result can thus be shorter than the selection, so callers check its
// size again.
std::vector<std::pair<LayerId, Rect>> bounded_selection(const Document& doc,
                                                        const std::vector<LayerId>& ids) {
  std::vector<std::pair<LayerId, Rect>> out;
  for (LayerId id : top_level(doc, ids)) {
    const Layer* l = doc.layer(id);
    if (l == nullptr) continue;
    if (auto b = layer_bounds(*l)) out.emplace_back(id, *b);
  }
  return out;
}

std::optional<std::string> can_align(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->selected_layers().empty()) return std::string("no layer selected");
  return std::nullopt;
}

// Counts selected layers only; distribute repeats the test on those that have content, so an
// enabled command can still fail there.
std::optional<std::string> can_distribute(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->selected_layers().size() < 3)
    return std::string("select three or more layers to distribute");
  return std::nullopt;
}

std::expected<json::Value, EngineError> align(Session& s, const AlignParams& params,
                                              std::string_view edge_name) {
  using namespace align_impl;
  const std::string id = "layer.align." + std::string(edge_name);
  const auto edge = parse_edge(edge_name);
  if (!edge) return std::unexpected(bad(id, "unknown edge"));
  const std::string& to = params.to;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Copied from the session state before the edit starts, so the edit works on the selection as it
  // was when the command was called.
  const std::vector<LayerId> chosen = st->selected_layers();
  return s.edit("Align", [&](Document& d, std::optional<LayerId>&)
                             -> std::expected<json::Value, EngineError> {
    const auto bounded = bounded_selection(d, chosen);
    if (bounded.empty())
      return std::unexpected(EngineError::failed("the selected layers have no content to align"));
    const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
    Rect ref{};
    // With "auto", one chosen layer lines up with the selection if there is one, else with the
    // canvas, and several line up with their common bounds. The count is of chosen layers,
    // including those without content.
    if (to == "canvas") {
      ref = canvas;
    } else if (to == "selection") {
      if (!d.selection) return std::unexpected(EngineError::failed("there is no selection to align to"));
      ref = d.selection->content_bounds();
    } else if (to == "auto" && chosen.size() == 1) {
      ref = d.selection ? d.selection->content_bounds() : canvas;
    } else if (to == "layers" || to == "auto") {
      // The reference is the union of the layers being moved, so the outermost layer on an edge
      // stays where it is.
      for (const auto& [lid, r] : bounded) ref = Rect::union_(ref, r);
    } else {
      return std::unexpected(
          bad(id, "`to` must be " + std::string(AlignParams::kTargets) + ", not `" + to + "`"));
    }
    if (ref.is_empty()) return std::unexpected(EngineError::failed("nothing to align to"));
    const std::int64_t k_ref = edge_key(ref, *edge);
    std::vector<Move> moves;
    for (const auto& [lid, r] : bounded) {
      // Both keys are doubled, so the offset is half of diff. A diff of 5 moves by 2 and a diff of
      // -5 by -3, so a centre that falls between pixels settles towards the smaller coordinate
      // either way.
      const std::int64_t diff = k_ref - edge_key(r, *edge);
      // Halves round towards minus infinity: floor division by 2.
      const std::int64_t half = diff >= 0 ? diff / 2 : -((-diff + 1) / 2);
      moves.push_back(axis_move(lid, to_offset(half), vertical(*edge)));
    }
    return apply_moves(d, moves);
  });
}

std::expected<json::Value, EngineError> distribute(Session& s, std::string_view edge_name) {
  using namespace align_impl;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  return s.edit("Distribute", [&](Document& d, std::optional<LayerId>&)
                                  -> std::expected<json::Value, EngineError> {
    auto bounded = bounded_selection(d, chosen);
    // Also keeps n - 1 at 2 or more, so the divisions below are never by zero.
    if (bounded.size() <= 2)
      return std::unexpected(
          EngineError::failed("distributing needs three or more layers with content"));
    const std::size_t n = bounded.size();
    std::vector<Move> moves;
    if (edge_name == "horizontally" || edge_name == "vertically") {
      const bool y = edge_name == "vertically";
      // Orders the layers by doubled centre, then by low edge; the stable sort keeps full ties in
      // their incoming order.
      std::stable_sort(bounded.begin(), bounded.end(), [&](const auto& a, const auto& b) {
        const auto ka = std::pair(low(a.second, y) + high(a.second, y), low(a.second, y));
        const auto kb = std::pair(low(b.second, y) + high(b.second, y), low(b.second, y));
        return ka < kb;
      });
      std::int64_t total = 0;
      for (const auto& [lid, r] : bounded) total += high(r, y) - low(r, y);
      // Equal gaps share whatever the extents leave free. Widths 10, 20 and 10 at x 0, 15 and 60
      // span 70 and fill 40, so each gap is 15 and the middle layer moves from 15 to 25.
      // Overlapping layers can make the gap negative, which spreads the overlap evenly.
      const double gap =
          static_cast<double>(high(bounded.back().second, y) - low(bounded.front().second, y) - total) /
          static_cast<double>(n - 1);
      double p = static_cast<double>(low(bounded.front().second, y));
      for (const auto& [lid, r] : bounded) {
        // Only the placed position is rounded; p keeps its fraction, so rounding errors do not add
        // up from layer to layer.
        const std::int64_t at = static_cast<std::int64_t>(std::round(p));
        moves.push_back(axis_move(lid, to_offset(at - low(r, y)), y));
        p = p + (gap + static_cast<double>(high(r, y) - low(r, y)));
      }
    } else {
      const auto edge = parse_edge(edge_name);
      if (!edge)
        return std::unexpected(
            bad("layer.distribute", "unknown kind `" + std::string(edge_name) + "`"));
      // The first and last layers in key order become the fixed ends; the ones between are spread
      // over the span.
      std::stable_sort(bounded.begin(), bounded.end(), [&](const auto& a, const auto& b) {
        return edge_key(a.second, *edge) < edge_key(b.second, *edge);
      });
      const std::int64_t k_first = edge_key(bounded.front().second, *edge);
      const std::int64_t span = edge_key(bounded.back().second, *edge) - k_first;
      for (std::size_t i = 0; i < n; ++i) {
        // Spaces the keys evenly: left edges at 0, 10 and 50 have keys 0, 20 and 100, so the
        // middle target is 50 and its layer moves (50 - 20) * 0.5 = 15 pixels. At both ends the
        // target equals the layer's own key, giving offset 0.
        const double target = static_cast<double>(span) * static_cast<double>(i) /
                                  static_cast<double>(n - 1) +
                              static_cast<double>(k_first);
        const double k_i = static_cast<double>(edge_key(bounded[i].second, *edge));
        moves.push_back(axis_move(bounded[i].first, to_offset(std::round((target - k_i) * 0.5)),
                                  vertical(*edge)));
      }
    }
    // Layers that need no shift are passed on too, with offset 0; apply_moves leaves them out of
    // its count.
    return apply_moves(d, moves);
  });
}

}  // namespace brevanto::layer_multi_cmds
