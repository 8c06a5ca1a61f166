/*
 * Steps the layer selection through the rows of the Layers panel, either replacing the selection
 * or adding to it. Each command binds a direction and an add flag through run_nav and ends in
 * navigate, which lists the rows, finds the active layer's row with current_row, picks the target
 * and hands it to the session. The rows are listed anew on each call, so no position is remembered
 * between commands.
 */
#include "engine/commands/layer_nav/layer_nav.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_nav_cmds {

namespace layer_nav_impl {

// Shared by has_layers and navigate, so the disabled command and the failed call give the same
// text.
constexpr std::string_view kNoLayers = "the document has no layers";
constexpr std::string_view kNavNote = "(follows the Layers panel's rows; collapsed groups are one row)";
using NavParams = commands::NoParamsNoted<kNavNote>;

// The row showing the active layer: the layer's own, else that of the nearest enclosing
// group that is a row (a layer inside a collapsed group is shown by that group).
std::optional<std::size_t> current_row(const Document& doc, std::optional<LayerId> active,
                                       const std::vector<LayerId>& rows) {
  if (!active) return std::nullopt;
  auto path = doc.path_of(*active);
  if (!path) return std::nullopt;
  // Candidates from the layer itself up to its top-level ancestor.
  std::vector<LayerId> chain;
  // The path holds one index per nesting level, so `list` must move into a group's children before
  // the next index is used. A path of {2, 0} visits layers[2], then that group's first child.
  const LayerList* list = &doc.layers;
  for (std::size_t i : *path) {
    const Layer& l = (*list)[i];
    chain.push_back(l.id);
    if (const auto* g = l.content.get_if<LayerContent::Group>()) list = &g->children;
  }
  // The chain was filled from the outside in, so it is searched backwards to let the innermost row
  // win. With a chain of G, H, L where H is collapsed, L has no row and H is returned, although G
  // is a row too.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto at = std::find(rows.begin(), rows.end(), *it);
    if (at != rows.end()) return static_cast<std::size_t>(at - rows.begin());
  }
  return std::nullopt;
}

// Direction and flag are template arguments so that each command has its own handler of the plain
// session-and-record form.
template <Direction D, bool Add>
std::expected<json::Value, EngineError> run_nav(Session& s, const NavParams&) {
  return navigate(s, D, Add);
}

}  // namespace layer_nav_impl

std::optional<std::string> has_layers(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->layers.empty()) return std::string(layer_nav_impl::kNoLayers);
  return std::nullopt;
}

std::expected<json::Value, EngineError> navigate(Session& s, Direction direction, bool add) {
  using namespace layer_nav_impl;
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> rows;
  layer_multi_cmds::range_order(st->doc->layers, false, rows);
  const std::size_t n = rows.size();
  // Must come before the switch: with no rows, n - 1 would wrap around and rows[t] would read out
  // of bounds.
  if (n == 0) return std::unexpected(EngineError::failed(std::string(kNoLayers)));
  const std::optional<std::size_t> c = current_row(*st->doc, st->active_layer, rows);
  std::size_t t = 0;
  switch (direction) {
    case Direction::Top:
      t = 0;
      break;
    case Direction::Bottom:
      t = n - 1;
      break;
    case Direction::Above:
      // Row 0 is the top. The step stops there instead of wrapping: from row 3 it goes to 2, from
      // row 0 it stays. Without a current row it also picks 0.
      t = c && *c > 0 ? *c - 1 : 0;
      break;
    case Direction::Below:
      // Mirror case: with five rows, row 3 goes to 4 and row 4 stays. Without a current row the
      // last one is taken.
      t = c && *c + 1 < n ? *c + 1 : n - 1;
      break;
  }
  const LayerId target = rows[t];
  if (!add) {
    if (auto done = s.select_layer(target); !done) return std::unexpected(std::move(done.error()));
  } else {
    std::vector<LayerId> chosen = st->selected_layers();
    // A target already selected is not added twice, but it is still passed to set_selection as the
    // target, with the anchor as it stood.
    if (std::find(chosen.begin(), chosen.end(), target) == chosen.end()) chosen.push_back(target);
    if (auto done = layer_multi_cmds::set_selection(s, std::move(chosen), target, st->anchor_layer);
        !done)
      return std::unexpected(std::move(done.error()));
  }
  json::Array selected;
  // Read back from the session after the change, so the result lists the selection as stored
  // rather than as requested.
  for (LayerId id : s.active_state()->selected_layers()) selected.push_back(json::Value(id.value));
  return json::Value(json::Object{{"layer", json::Value(target.value)},
                                  {"selected", json::Value(std::move(selected))}});
}

std::vector<CommandSpec> specs() {
  using namespace layer_nav_impl;
  using D = Direction;
  return {
      commands::command<NavParams, run_nav<D::Above, false>>("layer.selectAbove", "Select Layer Above", {}, has_layers, "Alt+]", true),
      commands::command<NavParams, run_nav<D::Below, false>>("layer.selectBelow", "Select Layer Below", {}, has_layers, "Alt+[", true),
      commands::command<NavParams, run_nav<D::Top, false>>("layer.selectTop", "Select Top Layer", {}, has_layers, "Alt+.", true),
      commands::command<NavParams, run_nav<D::Bottom, false>>("layer.selectBottom", "Select Bottom Layer", {}, has_layers, "Alt+,", true),
      commands::command<NavParams, run_nav<D::Above, true>>("layer.addAboveToSelection", "Add Layer Above to Selection", {}, has_layers, "Alt+Shift+]", true),
      commands::command<NavParams, run_nav<D::Below, true>>("layer.addBelowToSelection", "Add Layer Below to Selection", {}, has_layers, "Alt+Shift+[", true),
  };
}

}  // namespace brevanto::layer_nav_cmds
