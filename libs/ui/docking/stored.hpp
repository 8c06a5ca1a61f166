// The stored form of the docking model as JSON: layouts, nodes, split sizes, placements,
// remembered locations and actions.
//
// Records are objects keyed by their field names, written with every field and with their
// keys in ascending byte order; a reader takes the keys in any order and skips unknown
// ones. Enumerations are tagged by variant name: one without data as its name (or a
// one-key object whose value is null), one with data as a one-key object. Floats are
// written as numbers (a non-finite one as null, which a reader refuses); indices are
// non-negative integers. An optional field may be absent or null.
//
// Reading checks the JSON shape only; the docking limits are `Layout::validate`'s. A tree
// nested deeper than 128 nodes is refused by the reader, which otherwise recurses once
// per level; writing walks the tree with an explicit stack.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/record_fwd.hpp"
#include "ui/docking/model.hpp"

namespace brevanto::ui::docking {

inline constexpr std::size_t kMaxStoredDepth = 128;

void write(Sink& s, const Layout& layout);
void write(Sink& s, const std::optional<Layout>& layout);  // null when absent
void write(Sink& s, const Node& node);
void write(Sink& s, const SplitSize& size);
void write(Sink& s, const Placement& placement);
void write(Sink& s, const Location& location);
void write(Sink& s, const Locations& locations);
void write(Sink& s, const Action& action);

template <class T>
json::Value to_json(const T& v);
template <class T>
std::string to_text(const T& v);

record::Result<Layout> layout_from_json(const json::Value& v);
// null reads as no layout.
record::Result<std::optional<Layout>> optional_layout_from_json(const json::Value& v);
record::Result<Node> node_from_json(const json::Value& v);
record::Result<SplitSize> split_size_from_json(const json::Value& v);
record::Result<Placement> placement_from_json(const json::Value& v);
record::Result<Location> location_from_json(const json::Value& v);
record::Result<Locations> locations_from_json(const json::Value& v);
record::Result<std::vector<Floating>> floating_from_json(const json::Value& v);
record::Result<Action> action_from_json(const json::Value& v);

}  // namespace brevanto::ui::docking
