// Grid cuts: every undecided pixel of an image labelled foreground or background by a
// minimum cut of its data costs and contrast-weighted 8-neighbour edges. Fixed pixels are
// never graph nodes: their edges to undecided neighbours become terminal weights. When
// fewer than one pixel in eight is undecided the edges are found through edge_starts::
// Starts (five merged streams of the sorted undecided list) instead of a scan of every
// pixel; both orders build the same graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/segment/gmm.hpp"
#include "algo/segment/maxflow.hpp"
#include "algo/segment/sampler.hpp"
#include "base/parallel.hpp"

namespace brevanto::segment {

// The weight numerator of a neighbour pair from its squared colour distance (any factor
// included); the capacity is that over the pair's geometric distance.
using EdgeWeight = parallel::FunctionRef<float(float)>;

// State per pixel: 0 undecided, 1 fixed foreground, anything else fixed background. The
// mask has one byte per state entry: 1 foreground, 0 background; empty when the sizes are
// invalid (w x h overflowing or above 0xFFFFFFFC, a side of 2^31 or more, any input
// shorter than w x h). Allocation failure throws std::bad_alloc.
std::vector<std::uint8_t> grid_cut_weighted(const RgbImage& image, std::span<const float> fg_cost,
                                            std::span<const float> bg_cost,
                                            std::span<const std::uint8_t> state, EdgeWeight weight);

// While one is alive, every grid cut hands it a copy of its graph as built, before solving,
// so benchmarks and tests can set the solvers side by side on the graphs the selection
// commands really build. At most one at a time (a second is a programming error), made and
// dropped while no cut runs; cuts on pool threads report too, under its lock. Outside
// benchmarks and tests none is installed and a cut pays one atomic load.
class GridCutRecorder {
 public:
  GridCutRecorder();
  ~GridCutRecorder();
  GridCutRecorder(const GridCutRecorder&) = delete;
  GridCutRecorder& operator=(const GridCutRecorder&) = delete;

  // The graphs recorded so far, in the order their cuts reached the solver; the recorder
  // is left empty.
  std::vector<maxflow::Graph> take();
  void record(const maxflow::Graph& g);

 private:
  struct State;
  State* state_;
};

// The contrast-sensitive cut: weight lambda x exp(-(beta x d2)).
std::vector<std::uint8_t> grid_cut(const RgbImage& image, std::span<const float> fg_cost,
                                   std::span<const float> bg_cost, std::span<const std::uint8_t> state,
                                   float lambda, float beta);

// -log_prob under each model, clamped to -50..200 in f64 (NaN stays), per colour in order;
// foreground costs first. Parallel over the colours.
std::pair<std::vector<float>, std::vector<float>> data_costs(std::span<const Rgb> colours,
                                                             const gmm::Gmm& fg, const gmm::Gmm& bg);

// count / (2 x total) of the squared colour differences of all 8-neighbour pairs; 0 for
// an empty image, no pairs, or a total of at most 1e-12.
float contrast_beta(const RgbImage& image);

// The squared colour distance ((rp - rq)^2 + (gp - gq)^2) + (bp - bq)^2 in f32.
float colour_dist2(const Rgb& p, const Rgb& q);

// -clamp(v, -50, 200) helper of the data costs: the clamp in f64 with NaN kept.
double clamp_cost(double v);

namespace edge_starts {

// The pixel indices from which forward edges touching an undecided pixel start, strictly
// increasing: each undecided p, and its left, above, above-left and above-right
// neighbours where they exist.
class Starts {
 public:
  Starts(std::span<const std::uint32_t> undecided, std::size_t width);
  std::optional<std::size_t> next();

 private:
  struct Stream {
    bool has = false;
    std::size_t value = 0;
    std::size_t pos = 0;
  };
  void advance(std::size_t stream);
  std::span<const std::uint32_t> list_;
  std::size_t w_;
  Stream streams_[5];
};

}  // namespace edge_starts

}  // namespace brevanto::segment
