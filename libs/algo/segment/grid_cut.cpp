/*
 * Labels undecided pixels by turning data costs and neighbour contrast into a flow graph and
 * reading the side of the minimum cut on which each node ends. grid_cut supplies an exponential
 * contrast weight to grid_cut_weighted, which numbers the nodes, adds the links, solves and fills
 * the mask; data_costs and contrast_beta compute the inputs grid_cut takes. Edges are added in
 * increasing order of their starting pixel, whether edge_starts::Starts or a full scan finds them.
 * An installed GridCutRecorder is reached through one atomic pointer and copies the graph before
 * solving.
 */
#include "algo/segment/grid_cut.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "algo/segment/maxflow.hpp"

namespace brevanto::segment {

// The lock covers the list because cuts on several threads may record while another thread takes
// the graphs.
struct GridCutRecorder::State {
  std::mutex lock;
  std::vector<maxflow::Graph> graphs;
};

namespace {

std::atomic<GridCutRecorder*> installed_recorder{nullptr};

struct Neighbour {
  int dx, dy;
  float dist;
};
constexpr float kSqrt2 = 1.4142135f;
// Half of the eight neighbours, each with a higher pixel index than the start. The other four are
// the same pairs seen from the far end, so a pair is handled once.
constexpr Neighbour kForward[4] = {{1, 0, 1.0f}, {0, 1, 1.0f}, {1, 1, kSqrt2}, {-1, 1, kSqrt2}};

}  // namespace

GridCutRecorder::GridCutRecorder() : state_(new State) {
  GridCutRecorder* none = nullptr;
  // Installs this recorder only if the slot is null; a second live recorder aborts the process.
  if (!installed_recorder.compare_exchange_strong(none, this, std::memory_order_acq_rel)) std::abort();
}

GridCutRecorder::~GridCutRecorder() {
  // The pointer is withdrawn before the state is freed, so a cut that starts afterwards finds no
  // recorder.
  installed_recorder.store(nullptr, std::memory_order_release);
  delete state_;
}

std::vector<maxflow::Graph> GridCutRecorder::take() {
  std::lock_guard hold(state_->lock);
  return std::exchange(state_->graphs, {});
}

void GridCutRecorder::record(const maxflow::Graph& g) {
  std::lock_guard hold(state_->lock);
  state_->graphs.push_back(g);
}

float colour_dist2(const Rgb& p, const Rgb& q) {
  const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
  return (d0 * d0 + d1 * d1) + d2 * d2;
}

double clamp_cost(double v) {
  if (std::isnan(v)) return v;
  // Makes infinite costs finite: a log-density of -inf arrives as a cost of +inf and leaves as
  // 200.
  return v < -50.0 ? -50.0 : (v > 200.0 ? 200.0 : v);
}

namespace edge_starts {

// Each stream must hold its first value before next compares them. The list is a span, so its
// storage has to outlive this object.
Starts::Starts(std::span<const std::uint32_t> undecided, std::size_t width) : list_(undecided), w_(width) {
  for (std::size_t s = 0; s < 5; ++s) advance(s);
}

// Moves one stream to its next value, skipping pixels that lack the neighbour in question. Each
// stream subtracts a fixed offset from an increasing list, so its values increase too. At width
// 10, pixel 23 yields 23, 22, 13, 12 and 14 in streams 0 to 4.
void Starts::advance(std::size_t stream) {
  Stream& st = streams_[stream];
  while (st.pos < list_.size()) {
    const std::size_t p = list_[st.pos++];
    const bool has_left = w_ != 0 && p % w_ != 0;
    const bool has_above = p >= w_;
    const bool has_right = w_ != 0 && p % w_ + 1 < w_;
    switch (stream) {
      case 0: st.has = true; st.value = p; return;
      case 1: if (has_left) { st.has = true; st.value = p - 1; return; } break;
      case 2: if (has_above) { st.has = true; st.value = p - w_; return; } break;
      case 3: if (has_above && has_left) { st.has = true; st.value = p - w_ - 1; return; } break;
      default: if (has_above && has_right) { st.has = true; st.value = p - w_ + 1; return; } break;
    }
  }
  st.has = false;
}

std::optional<std::size_t> Starts::next() {
  std::optional<std::size_t> least;
  for (const Stream& s : streams_)
    if (s.has && (!least || s.value < *least)) least = s.value;
  if (!least) return std::nullopt;
  // Advancing each stream that holds the least value removes duplicates. For undecided pixels 5
  // and 6 at width 10, 5 comes both from itself and as the left neighbour of 6, yet the output is
  // 4, 5, 6.
  for (std::size_t s = 0; s < 5; ++s)
    if (streams_[s].has && streams_[s].value == *least) advance(s);
  return least;
}

}  // namespace edge_starts

std::vector<std::uint8_t> grid_cut_weighted(const RgbImage& image, std::span<const float> fg_cost,
                                            std::span<const float> bg_cost,
                                            std::span<const std::uint8_t> state, EdgeWeight weight) {
  const std::uint64_t w = image.width, h = image.height;
  std::uint64_t n64 = 0;
  // The limit lets pixel indices fit in 32 bits and keeps node numbers distinct from kNoNode.
  if (__builtin_mul_overflow(w, h, &n64) || n64 > 0xFFFFFFFCull || w >= (1ull << 31) || h >= (1ull << 31))
    return {};
  const auto n = static_cast<std::size_t>(n64);
  if (state.size() < n || fg_cost.size() < n || bg_cost.size() < n || image.pixels.size() < n) return {};
  constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
  std::vector<std::uint32_t> node(n, kNoNode);
  std::uint32_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (state[i] == 0) node[i] = k++;
  // Sized by the state, which may be longer than the image; entries past n keep the label their
  // state gives.
  std::vector<std::uint8_t> mask(state.size());
  for (std::size_t i = 0; i < state.size(); ++i) mask[i] = state[i] == 1 ? 1 : 0;
  if (k == 0) return mask;
  // Four edges per node is an upper bound, since an edge joins two undecided pixels and is counted
  // at its start, so the arc arrays do not regrow.
  maxflow::Graph g = maxflow::Graph::with_capacity(k, static_cast<std::size_t>(k) * 4);
  // The costs go in crossed: a pixel on the sink side cuts its source link and so pays bg_cost,
  // one on the source side pays fg_cost. Costs of 3 for foreground and 10 for background leave a
  // net pull of 7 towards the source.
  for (std::size_t i = 0; i < n; ++i)
    if (node[i] != kNoNode) g.add_terminal_weights(node[i], bg_cost[i], fg_cost[i]);

  const auto visit = [&](std::size_t x, std::size_t y) {
    const std::size_t p = y * w + x;
    for (const Neighbour& nb : kForward) {
      const std::int64_t qx = static_cast<std::int64_t>(x) + nb.dx;
      const std::size_t qy = y + static_cast<std::size_t>(nb.dy);
      if (qx < 0 || qx >= static_cast<std::int64_t>(w) || qy >= h) continue;
      const std::size_t q = qy * w + static_cast<std::size_t>(qx);
      const bool pu = node[p] != kNoNode, qu = node[q] != kNoNode;
      if (!pu && !qu) continue;
      const float c = weight(colour_dist2(image.pixels[p], image.pixels[q])) / nb.dist;
      if (pu && qu) {
        g.add_edge(node[p], node[q], c, c);
      } else if (pu) {
        // A fixed neighbour acts as its terminal: the edge to a foreground pixel becomes a source
        // link and the edge to a background pixel a sink link, each cut when the labels differ.
        if (state[q] == 1)
          g.add_terminal_weights(node[p], c, 0.0f);
        else
          g.add_terminal_weights(node[p], 0.0f, c);
      } else {
        if (state[p] == 1)
          g.add_terminal_weights(node[q], c, 0.0f);
        else
          g.add_terminal_weights(node[q], 0.0f, c);
      }
    }
  };
  // Skipped starts would add nothing, as both ends of their pairs are fixed, so the two branches
  // add the same arcs in the same order.
  if (k < n / 8) {
    std::vector<std::uint32_t> undecided;
    undecided.reserve(k);
    for (std::size_t i = 0; i < n; ++i)
      if (node[i] != kNoNode) undecided.push_back(static_cast<std::uint32_t>(i));
    edge_starts::Starts starts(undecided, w);
    while (const auto p = starts.next()) visit(*p % w, *p / w);
  } else {
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) visit(x, y);
  }
  // Recorded before solving because the solver uses up the residuals.
  if (GridCutRecorder* r = installed_recorder.load(std::memory_order_acquire)) r->record(g);
  (void)g.maxflow();
  for (std::size_t i = 0; i < n; ++i)
    if (node[i] != kNoNode) mask[i] = g.on_source_side(node[i]) ? 1 : 0;
  return mask;
}

std::vector<std::uint8_t> grid_cut(const RgbImage& image, std::span<const float> fg_cost,
                                   std::span<const float> bg_cost, std::span<const std::uint8_t> state,
                                   float lambda, float beta) {
  // Equal colours weigh the full lambda. With beta 0 the contrast drops out and each pair weighs
  // lambda before the division by distance.
  const auto contrast = [lambda, beta](float d2) { return std::exp(-(beta * d2)) * lambda; };
  return grid_cut_weighted(image, fg_cost, bg_cost, state, contrast);
}

std::pair<std::vector<float>, std::vector<float>> data_costs(std::span<const Rgb> colours,
                                                             const gmm::Gmm& fg, const gmm::Gmm& bg) {
  std::pair<std::vector<float>, std::vector<float>> out;
  // Sized up front so that parallel ranges write their own elements without a lock.
  out.first.resize(colours.size());
  out.second.resize(colours.size());
  parallel::for_ranges(colours.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      out.first[i] = static_cast<float>(clamp_cost(-fg.log_prob(colours[i])));
      out.second[i] = static_cast<float>(clamp_cost(-bg.log_prob(colours[i])));
    }
  });
  return out;
}

float contrast_beta(const RgbImage& image) {
  const auto w = static_cast<std::int64_t>(image.width), h = static_cast<std::int64_t>(image.height);
  if (static_cast<std::int32_t>(image.width) <= 0 || static_cast<std::int32_t>(image.height) <= 0) return 0.0f;
  double total = 0.0;
  std::uint64_t count = 0;
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      const Rgb& p = image.pixels[static_cast<std::size_t>(y * w + x)];
      for (const Neighbour& nb : kForward) {
        const std::int64_t qx = x + nb.dx, qy = y + nb.dy;
        if (qx < 0 || qx >= w || qy >= h) continue;
        total += static_cast<double>(colour_dist2(p, image.pixels[static_cast<std::size_t>(qy * w + qx)]));
        ++count;
      }
    }
  if (count == 0 || total <= 1e-12) return 0.0f;
  // The inverse of twice the mean squared difference, which adapts the weight to the image's
  // contrast. Four pairs totalling 0.08 give 4 / 0.16 = 25, and a pair at the mean of 0.02 then
  // weighs exp(-0.5), about 0.61 of lambda.
  return static_cast<float>(static_cast<double>(count) / (2.0 * total));
}

}  // namespace brevanto::segment
