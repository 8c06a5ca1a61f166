/*
 * Builds the graph and solves it with Boykov-Kolmogorov search trees. One tree grows from the
 * source and one from the sink; where they touch, flow is pushed along the joined path, and nodes
 * cut off by a saturated link are adopted by a new parent or set free. parent_ holds the arc from
 * a node to its parent, so head_[parent_[u]] climbs one level, and in_sink_ names the tree. What
 * these two arrays hold when no active node is left is what on_source_side reads.
 */
#include "algo/segment/maxflow.hpp"

#include <cmath>
#include <deque>

#include "base/assert.hpp"

namespace brevanto::segment::maxflow {

Graph Graph::with_capacity(std::size_t nodes, std::size_t edges) {
  Graph g;
  g.first_.assign(nodes, kNone);
  g.terminal_.assign(nodes, 0.0f);
  g.parent_.assign(nodes, kFree);
  g.in_sink_.assign(nodes, 0);
  g.stamp_.assign(nodes, 0);
  g.dist_.assign(nodes, 0);
  g.active_.assign(nodes, 0);
  g.head_.reserve(edges * 2);
  g.next_.reserve(edges * 2);
  g.residual_.reserve(edges * 2);
  return g;
}

void Graph::add_edge(std::uint32_t i, std::uint32_t j, float cap, float rev_cap) {
  BREVANTO_ASSERT(i < first_.size() && j < first_.size(), "maxflow node index out of range");
  // Arc indices share parent_ with the marks, so they have to stay below kOrphan, the smallest
  // mark.
  BREVANTO_ASSERT(head_.size() + 2 < kOrphan, "maxflow arc count exceeds the index range");
  // Arcs are appended in pairs, so a is even and a ^ 1 is the opposite arc: 6 and 7 belong
  // together. Each arc goes to the front of its tail's list.
  const auto a = static_cast<std::uint32_t>(head_.size());
  head_.push_back(j);
  next_.push_back(first_[i]);
  residual_.push_back(cap);
  first_[i] = a;
  head_.push_back(i);
  next_.push_back(first_[j]);
  residual_.push_back(rev_cap);
  first_[j] = a + 1;
}

void Graph::add_terminal_weights(std::uint32_t i, float source_cap, float sink_cap) {
  BREVANTO_ASSERT(i < first_.size(), "maxflow node index out of range");
  // A positive net weight is an existing source link, a negative one a sink link. With 3 stored,
  // adding 1 and 5 gives 4 against 5: 4 is paid into flow_ and -1 remains.
  const float t = terminal_[i];
  if (t > 0.0f)
    source_cap += t;
  else
    sink_cap -= t;
  flow_ += static_cast<double>(std::fmin(source_cap, sink_cap));
  terminal_[i] = source_cap - sink_cap;
}

double Graph::maxflow_bk() {
  const std::size_t n = first_.size();
  if (n == 0) return flow_;
  std::deque<std::uint32_t> active;
  std::deque<std::uint32_t> orphans;
  std::uint32_t time = 0;

  for (std::uint32_t i = 0; i < n; ++i) {
    active_[i] = 0;
    stamp_[i] = 0;
    // Nodes with a terminal link above the threshold become the roots of the two trees; the rest
    // start free.
    if (std::fabs(terminal_[i]) > kEps) {
      in_sink_[i] = terminal_[i] < 0.0f ? 1 : 0;
      parent_[i] = kTerminal;
      dist_[i] = 1;
      active.push_back(i);
      active_[i] = 1;
    } else {
      parent_[i] = kFree;
    }
  }

  // The residual of arc a seen from a node of tree `sink`: towards the sink tree's
  // terminal the arc itself, away from the source its sister.
  const auto towards = [this](std::uint32_t a, std::uint8_t sink) {
    return sink ? residual_[a] : residual_[a ^ 1u];
  };
  // Marked kOrphan rather than kFree so that the node keeps its tree while it waits, and walks
  // towards a root can tell that the route is broken.
  const auto make_orphan = [&](std::uint32_t u) {
    parent_[u] = kOrphan;
    orphans.push_back(u);
  };

  while (!active.empty()) {
    // Growth.
    const std::uint32_t p = active.front();
    active.pop_front();
    active_[p] = 0;
    // Adoption may have freed the node while it was queued.
    if (parent_[p] == kFree) continue;
    std::uint32_t middle = kNone;
    for (std::uint32_t a = first_[p]; a != kNone; a = next_[a]) {
      const std::uint32_t q = head_[a];
      // The source tree grows along arcs that can carry flow away from p, the sink tree along arcs
      // that can carry flow into p.
      const float r = in_sink_[p] ? residual_[a ^ 1u] : residual_[a];
      if (!(r > kEps)) continue;
      if (parent_[q] == kFree) {
        in_sink_[q] = in_sink_[p];
        parent_[q] = a ^ 1u;
        stamp_[q] = stamp_[p];
        dist_[q] = dist_[p] + 1;
        if (!active_[q]) {
          active.push_back(q);
          active_[q] = 1;
        }
      } else if (in_sink_[q] != in_sink_[p]) {
        // The meeting arc is stored pointing from the source tree to the sink tree, so
        // augmentation needs no case split.
        middle = in_sink_[p] ? (a ^ 1u) : a;
        break;
      } else if (stamp_[q] <= stamp_[p] && dist_[q] > dist_[p]) {
        // q is already in this tree; it moves under p when p is nearer the root and its distance
        // is at least as recent.
        parent_[q] = a ^ 1u;
        stamp_[q] = stamp_[p];
        dist_[q] = dist_[p] + 1;
      }
    }
    if (middle == kNone) continue;
    // The scan stopped at the first meeting arc, so p goes back to the front to have its remaining
    // arcs examined.
    if (!active_[p]) {
      active.push_front(p);
      active_[p] = 1;
    }
    // A new time makes the earlier distances stale, since this augmentation may break the paths
    // they measured.
    ++time;

    // Augmentation: the bottleneck along source root -> tail -> head -> sink root.
    const std::uint32_t tail = head_[middle ^ 1u];
    const std::uint32_t headn = head_[middle];
    // d becomes the smallest residual on the path. Flow runs from parent to child in the source
    // tree, hence pa ^ 1, and from child to parent in the sink tree, hence pa. A source link of 6,
    // a middle arc of 4 and a sink link of -3 give d = 3.
    float d = residual_[middle];
    std::uint32_t u = tail;
    while (parent_[u] != kTerminal) {
      const std::uint32_t pa = parent_[u];
      d = std::fmin(d, residual_[pa ^ 1u]);
      u = head_[pa];
    }
    d = std::fmin(d, terminal_[u]);
    u = headn;
    while (parent_[u] != kTerminal) {
      const std::uint32_t pa = parent_[u];
      d = std::fmin(d, residual_[pa]);
      u = head_[pa];
    }
    d = std::fmin(d, -terminal_[u]);

    residual_[middle] -= d;
    residual_[middle ^ 1u] += d;
    u = tail;
    while (parent_[u] != kTerminal) {
      const std::uint32_t pa = parent_[u];
      // Read before make_orphan overwrites parent_[u], which the climb still depends on.
      const std::uint32_t up = head_[pa];
      residual_[pa] += d;
      residual_[pa ^ 1u] -= d;
      if (residual_[pa ^ 1u] <= kEps) make_orphan(u);
      u = up;
    }
    terminal_[u] -= d;
    if (terminal_[u] <= kEps) make_orphan(u);
    u = headn;
    while (parent_[u] != kTerminal) {
      const std::uint32_t pa = parent_[u];
      const std::uint32_t up = head_[pa];
      residual_[pa ^ 1u] += d;
      residual_[pa] -= d;
      if (residual_[pa] <= kEps) make_orphan(u);
      u = up;
    }
    terminal_[u] += d;
    if (!(terminal_[u] < -kEps)) make_orphan(u);
    flow_ += static_cast<double>(d);

    // Adoption.
    while (!orphans.empty()) {
      const std::uint32_t o = orphans.front();
      orphans.pop_front();
      const std::uint8_t t = in_sink_[o];
      std::uint32_t best_arc = kNone;
      std::uint32_t best = kNone;
      for (std::uint32_t a = first_[o]; a != kNone; a = next_[a]) {
        const std::uint32_t q = head_[a];
        // A new parent must be in the same tree and joined by an arc with residual in the
        // direction of flow. Whether it still reaches a terminal is settled by the walk below.
        if (!(towards(a, t) > kEps) || in_sink_[q] != t || parent_[q] == kFree) continue;
        // Walk towards the root, counting steps.
        std::uint32_t w = q;
        std::uint32_t k = 0;
        std::uint32_t distance = kNone;
        for (;;) {
          // A node stamped in this round is known to reach its root, so its stored distance plus
          // the steps taken completes the walk.
          if (stamp_[w] == time) {
            std::uint32_t sum = 0;
            if (!__builtin_add_overflow(dist_[w], k, &sum) && sum != kNone) distance = sum;
            break;
          }
          const std::uint32_t pw = parent_[w];
          // The route ends at a detached node. This also rejects descendants of o, which is itself
          // marked kOrphan, so adoption cannot form a cycle.
          if (pw == kOrphan || pw == kFree) break;
          if (pw == kTerminal) {
            stamp_[w] = time;
            dist_[w] = 1;
            // Roots count as distance 1: two steps up from q give k = 2 and a distance of 3.
            distance = k + 1;
            break;
          }
          w = head_[pw];
          ++k;
        }
        if (distance == kNone) continue;
        if (best == kNone || distance < best) {
          best = distance;
          best_arc = a;
        }
        std::uint32_t dd = distance;
        // Stamps the walked path with falling distances, 3 then 2 below a root at 1, so later
        // walks in this round can stop early.
        for (w = q; stamp_[w] != time; w = head_[parent_[w]]) {
          stamp_[w] = time;
          dist_[w] = dd;
          --dd;
        }
      }
      if (best_arc != kNone) {
        parent_[o] = best_arc;
        stamp_[o] = time;
        dist_[o] = best + 1;
        continue;
      }
      // With no parent found, the node leaves its tree. Neighbours that could reach it again
      // become active, and its children become orphans in turn.
      parent_[o] = kFree;
      for (std::uint32_t a = first_[o]; a != kNone; a = next_[a]) {
        const std::uint32_t q = head_[a];
        if (parent_[q] == kFree || in_sink_[q] != t) continue;
        if (towards(a, t) > kEps && !active_[q]) {
          active.push_back(q);
          active_[q] = 1;
        }
        const std::uint32_t pq = parent_[q];
        // The marks are ruled out first because they are not valid indices into head_.
        if (pq < kOrphan && head_[pq] == o) make_orphan(q);
      }
    }
  }
  // Includes the amounts add_terminal_weights paid in while the graph was built.
  return flow_;
}

}  // namespace brevanto::segment::maxflow
