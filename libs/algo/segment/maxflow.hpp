// The minimum s-t cut graph of the grid cuts: nodes carry one net terminal weight (a link
// from the virtual source when positive, to the virtual sink when negative), edges one
// capacity in each direction. Two solvers share the graph's arrays: Boykov-Kolmogorov
// with reused search trees (maxflow_bk), and FIFO push-relabel with global relabelling,
// which maxflow picks for large graphs of finite, non-negative data only; every other
// graph (NaN, infinite or negative values included) goes to Boykov-Kolmogorov, which
// accepts anything and always ends; so does a graph where many nodes hold more supply
// from the source than their arcs can carry away (stranded_supply_nodes). After either
// solver on_source_side reads the source side of a minimum cut: the nodes reachable from
// the source in the final residual graph.
//
// Calling order: with_capacity, any mix of add_terminal_weights and add_edge, maxflow (or
// maxflow_bk) once, on_source_side per node. Solving consumes the capacities; a graph is
// never solved twice. A graph is used on one thread; nothing in it is parallel. Amounts
// of flow are f32, the total f64. Residuals, positive terminal weights and excesses count
// as present only above kEps; a sink link only below -kEps.
//
// Allocation failure throws std::bad_alloc (the callers' entry points turn it into their
// allocation error); node indices at or above the node count are programming errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevanto::segment::maxflow {

inline constexpr float kEps = 1e-5f;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Marks kept in `parent` beside real arc indices.
inline constexpr std::uint32_t kFree = 0xFFFFFFFFu;
inline constexpr std::uint32_t kTerminal = 0xFFFFFFFEu;
inline constexpr std::uint32_t kOrphan = 0xFFFFFFFDu;

class Graph {
 public:
  // An empty graph of `nodes` nodes (no links) with room for 2 x `edges` arcs.
  static Graph with_capacity(std::size_t nodes, std::size_t edges);

  // Arc i -> j with residual cap (even index), then j -> i with rev_cap.
  void add_edge(std::uint32_t i, std::uint32_t j, float cap, float rev_cap);

  // Folds the node's existing net weight in, pays the part common to both links into
  // `flow` and keeps the net weight.
  void add_terminal_weights(std::uint32_t i, float source_cap, float sink_cap);

  // Solves with push-relabel when the graph is large (>= 4096 nodes), well-formed and
  // not dominated by stranded supply, with Boykov-Kolmogorov otherwise; returns the flow.
  double maxflow();
  // Solves with Boykov-Kolmogorov; returns the flow.
  double maxflow_bk();
  // Solves with push-relabel whatever the graph's size and shape when its data is
  // well-formed (push_relabel_accepts), with Boykov-Kolmogorov otherwise; returns the flow.
  double maxflow_push_relabel();

  // After solving: whether node i ends on the source side of the cut.
  bool on_source_side(std::uint32_t i) const { return parent_[i] != kFree && in_sink_[i] == 0; }

  std::size_t node_count() const { return first_.size(); }
  std::size_t arc_count() const { return head_.size(); }
  double flow() const { return flow_; }

  // True when maxflow would hand this graph to push-relabel.
  bool push_relabel_applies() const;
  // True when push-relabel can solve the graph at all: finite terminal weights with at
  // least one source and one sink link, finite non-negative capacities, at most 2^31 - 2
  // nodes.
  bool push_relabel_accepts() const;

  // The nodes whose source link exceeds the sum of their own arcs' capacities: supply
  // that push-relabel would have to send back to the source. More than one node in 20
  // sends a large, well-formed graph to Boykov-Kolmogorov all the same.
  std::size_t stranded_supply_nodes() const;

 private:
  void push_relabel();
  void global_relabel(std::uint32_t source_label, const std::vector<float>& source_residual);

  // Node arrays.
  std::vector<std::uint32_t> first_;
  std::vector<float> terminal_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint8_t> in_sink_;
  std::vector<std::uint32_t> stamp_;
  std::vector<std::uint32_t> dist_;
  std::vector<std::uint8_t> active_;
  // Arc arrays: arcs 2k and 2k + 1 are the two directions of edge k.
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> next_;
  std::vector<float> residual_;
  double flow_ = 0.0;
};

}  // namespace brevanto::segment::maxflow
