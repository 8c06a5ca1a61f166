// The solve entry of the max-flow graph and its FIFO push-relabel solver with global
// relabelling. During a run `dist` holds the height labels, `parent` each node's current
// arc and `active` the queue flags; afterwards `parent` and `in_sink` mark the nodes
// reachable from the source in the residual graph, so on_source_side reads the same cut
// as after Boykov-Kolmogorov.
#include <algorithm>
#include <cmath>
#include <deque>

#include "algo/segment/maxflow.hpp"

namespace brevanto::segment::maxflow {

namespace {

constexpr std::size_t kPushRelabelMinNodes = 4096;
constexpr std::size_t kPushRelabelMaxNodes = 2147483646;  // 2^31 - 2
// Push-relabel starts by saturating every source link. Supply beyond what a node's own
// arcs carry can reach the sink through no path; it waits until its node's label climbs
// past the source's and is then pushed back, and that return trip is what push-relabel
// pays and Boykov-Kolmogorov (which never sends it) does not. When more than one node in
// this many holds such supply, Boykov-Kolmogorov is the faster solver: the selection
// commands' graphs have at most 0.3% such nodes (push-relabel is about 0.6-0.9 of
// Boykov-Kolmogorov on them); a grid whose top tenth is tied to the source with links
// far above its neighbour links has 10% (push-relabel about 13 times slower there).
constexpr std::size_t kStrandedShareLimit = 20;
// The tolerance against the f64 excess: the exact widening of the f32 value.
constexpr double kEpsWide = static_cast<double>(kEps);

std::uint32_t label_min(std::uint32_t a, std::uint32_t b) { return std::min(a, b); }

}  // namespace

bool Graph::push_relabel_applies() const {
  const std::size_t n = first_.size();
  if (n < kPushRelabelMinNodes) return false;
  if (!push_relabel_accepts()) return false;
  return stranded_supply_nodes() * kStrandedShareLimit <= n;
}

bool Graph::push_relabel_accepts() const {
  const std::size_t n = first_.size();
  if (terminal_.empty()) return false;
  bool source = false, sink = false;
  for (const float t : terminal_) {
    if (!std::isfinite(t)) return false;
  }
  for (const float t : terminal_) {
    source = source || t > kEps;
    sink = sink || t < -kEps;
  }
  if (!source || !sink) return false;
  for (const float r : residual_)
    if (!(r == 0.0f || (r > 0.0f && std::isfinite(r)))) return false;
  return n <= kPushRelabelMaxNodes;
}

std::size_t Graph::stranded_supply_nodes() const {
  std::size_t count = 0;
  for (std::uint32_t i = 0; i < first_.size(); ++i) {
    if (!(terminal_[i] > kEps)) continue;
    double out = 0.0;
    for (std::uint32_t a = first_[i]; a != kNone; a = next_[a]) out += static_cast<double>(residual_[a]);
    if (static_cast<double>(terminal_[i]) > out) ++count;
  }
  return count;
}

double Graph::maxflow() {
  if (!push_relabel_applies()) return maxflow_bk();
  push_relabel();
  return flow_;
}

double Graph::maxflow_push_relabel() {
  if (!push_relabel_accepts()) return maxflow_bk();
  push_relabel();
  return flow_;
}

void Graph::global_relabel(std::uint32_t source_label, const std::vector<float>& source_residual) {
  const std::size_t n = first_.size();
  std::fill(dist_.begin(), dist_.end(), kNone);
  std::copy(first_.begin(), first_.end(), parent_.begin());
  std::deque<std::uint32_t> queue;
  const auto spread = [&] {
    while (!queue.empty()) {
      const std::uint32_t b = queue.front();
      queue.pop_front();
      for (std::uint32_t r = first_[b]; r != kNone; r = next_[r]) {
        const std::uint32_t h = head_[r];
        if (residual_[r ^ 1u] > kEps && dist_[h] == kNone) {
          dist_[h] = dist_[b] + 1;
          queue.push_back(h);
        }
      }
    }
  };
  for (std::uint32_t i = 0; i < n; ++i)
    if (terminal_[i] < -kEps) {
      dist_[i] = 1;
      queue.push_back(i);
    }
  spread();
  for (std::uint32_t i = 0; i < n; ++i)
    if (source_residual[i] > kEps && dist_[i] == kNone) {
      dist_[i] = source_label + 1;
      queue.push_back(i);
    }
  spread();
}

void Graph::push_relabel() {
  const std::size_t n = first_.size();
  const auto source_label = static_cast<std::uint32_t>(n + 2);
  std::vector<double> excess(n, 0.0);
  std::vector<float> source_residual(n, 0.0f);
  std::deque<std::uint32_t> queue;

  for (std::uint32_t i = 0; i < n; ++i) {
    active_[i] = 0;
    if (terminal_[i] > kEps) {
      source_residual[i] = terminal_[i];
      excess[i] = static_cast<double>(terminal_[i]);
      terminal_[i] = 0.0f;
    }
  }
  global_relabel(source_label, source_residual);
  for (std::uint32_t i = 0; i < n; ++i)
    if (excess[i] > kEpsWide) {
      queue.push_back(i);
      active_[i] = 1;
    }
  std::uint64_t work = 0;
  const std::uint64_t threshold = n + 2 * static_cast<std::uint64_t>(head_.size());

  while (!queue.empty()) {
    const std::uint32_t m = queue.front();
    queue.pop_front();
    active_[m] = 0;
    if (excess[m] > kEpsWide) {
      for (;;) {
        // a. Into the sink.
        if (dist_[m] == 1 && terminal_[m] < -kEps) {
          const float d = std::fmin(static_cast<float>(excess[m]), -terminal_[m]);
          terminal_[m] += d;
          excess[m] -= static_cast<double>(d);
          flow_ += static_cast<double>(d);
          if (excess[m] <= kEpsWide) break;
        }
        // b. Back to the source: the source link regains capacity.
        if (dist_[m] == source_label + 1 && source_residual[m] > kEps) {
          const float d = std::fmin(static_cast<float>(excess[m]), source_residual[m]);
          source_residual[m] -= d;
          terminal_[m] += d;
          excess[m] -= static_cast<double>(d);
          if (excess[m] <= kEpsWide) break;
        }
        // c. Along admissible arcs from the current arc.
        bool emptied = false;
        for (std::uint32_t a = parent_[m]; a != kNone; a = next_[a]) {
          const std::uint32_t h = head_[a];
          // An unlabelled head is never admissible (none + 1 is none).
          if (residual_[a] > kEps && dist_[h] != kNone && dist_[m] == dist_[h] + 1) {
            const float d = std::fmin(static_cast<float>(excess[m]), residual_[a]);
            residual_[a] -= d;
            residual_[a ^ 1u] += d;
            excess[m] -= static_cast<double>(d);
            excess[h] += static_cast<double>(d);
            if (excess[h] > kEpsWide && !active_[h]) {
              queue.push_back(h);
              active_[h] = 1;
            }
            if (excess[m] <= kEpsWide) {
              ++work;
              parent_[m] = a;
              emptied = true;
              break;
            }
          }
          parent_[m] = next_[a];
          ++work;
        }
        if (emptied) break;
        // d. Relabel.
        if (excess[m] <= kEpsWide) break;
        std::uint32_t candidate = terminal_[m] < -kEps ? 0 : kNone;
        if (source_residual[m] > kEps) candidate = label_min(candidate, source_label);
        for (std::uint32_t a = first_[m]; a != kNone; a = next_[a]) {
          ++work;
          if (residual_[a] > kEps) candidate = label_min(candidate, dist_[head_[a]]);
        }
        if (candidate == kNone) break;
        dist_[m] = candidate + 1;
        parent_[m] = first_[m];
      }
    }
    if (work >= threshold) {
      global_relabel(source_label, source_residual);
      work = 0;
    }
  }

  // The source side: nodes reachable from the source through residual arcs.
  std::fill(parent_.begin(), parent_.end(), kFree);
  std::fill(in_sink_.begin(), in_sink_.end(), std::uint8_t{1});
  for (std::uint32_t i = 0; i < n; ++i)
    if (terminal_[i] > kEps) {
      parent_[i] = kTerminal;
      in_sink_[i] = 0;
      queue.push_back(i);
    }
  while (!queue.empty()) {
    const std::uint32_t b = queue.front();
    queue.pop_front();
    for (std::uint32_t a = first_[b]; a != kNone; a = next_[a]) {
      const std::uint32_t h = head_[a];
      if (residual_[a] > kEps && parent_[h] == kFree) {
        parent_[h] = kTerminal;
        in_sink_[h] = 0;
        queue.push_back(h);
      }
    }
  }
}

}  // namespace brevanto::segment::maxflow
