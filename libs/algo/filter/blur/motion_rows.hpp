// Motion Blur's row machinery, shared by the float tile routine (blur::motion) and the
// driver's 8-bit route (motion_bytes.hpp): the tap sums over a window of source rows that
// slides down one tile, each row supplied by the caller, and the per-row steps around them.
//
// MotionSweep::run walks the output rows of a tile top to bottom. Output row j reads the
// source rows tile.y0 + j + dy for dy in dy_min..dy_max, each over the tile's columns grown
// by the kernel radius (`row_floats` floats: grown width x channels). Those rows sit in a
// ring of `span` rows, each asked of the caller once as the window slides down: `fill(y,
// slot)` writes source row y into `slot` (0 outside the image, premultiplied under the
// alpha flag) and returns where the row is, `slot` or a row of the caller's own that holds
// the same floats and stays valid until the sweep ends. `target(j)` gives where output row
// j's tile width x channels floats go; the sweep writes them (the sum over the taps in list
// order of weight x source, every lane adding its products one by one in tap order), divides
// the colour by the summed alpha under the alpha flag, and calls `done(j, row)`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algo/filter/blur/motion.hpp"
#include "base/uninit_vector.hpp"
#include "geom/geom.hpp"

namespace brevanto::blur::motion_rows {

// o[i] = sum over t of weight[t] * src[t][i], from 0, in tap order (16 lanes where the
// processor has them, 8 otherwise or under detail::NarrowLanes).
void sum_taps(float* o, const float* const* src, const float* weight, std::size_t taps, std::size_t n);
// Colour divided by the pixel's alpha, 0 where the alpha is <= 1e-7 (or NaN); alpha kept.
void unpremultiply(float* p, std::size_t pixels, std::size_t c);
// True when every one of the `pixels` pixels of c channels has its last sample exactly 1.
bool alpha_all_one(const float* p, std::size_t pixels, std::size_t c);
// Colour times alpha from `from` into `to` (which may be `from`), alpha copied.
void premultiply_copy(float* to, const float* from, std::size_t pixels, std::size_t c);

class MotionSweep {
 public:
  // Precondition: taps not empty, tile not empty, channels >= 1, the tile grown by the
  // kernel radius within the 32-bit plane.
  MotionSweep(const std::vector<MotionTap>& taps, const Rect& tile, std::size_t channels, bool alpha);

  // The tile grown by the kernel radius: the columns and rows the sweep reads.
  const Rect& grown() const { return grown_; }
  std::size_t row_floats() const { return row_floats_; }
  bool premultiplies() const { return premultiplies_; }

  template <class Fill, class Target, class Done>
  void run(Fill&& fill, Target&& target, Done&& done) {
    const std::size_t span = span_, taps = weight_.size();
    ring_.resize(span * row_floats_);
    rows_.assign(span, nullptr);
    const auto put = [&](std::int64_t y, std::size_t slot) {
      rows_[slot] = fill(y, ring_.data() + slot * row_floats_);
    };
    // Source row y lives in slot (y - first_row) mod span.
    const std::int64_t first_row = std::int64_t{tile_.y0} + dy_min_;
    for (std::size_t s = 0; s + 1 < span; ++s) put(first_row + static_cast<std::int64_t>(s), s);
    const std::size_t h = static_cast<std::size_t>(tile_.height()), w = static_cast<std::size_t>(tile_.width());
    std::size_t top = 0;
    for (std::size_t j = 0; j < h; ++j, top = top + 1 == span ? 0 : top + 1) {
      // The row that enters the window at its bottom.
      put(first_row + static_cast<std::int64_t>(j + span - 1), top == 0 ? span - 1 : top - 1);
      for (std::size_t t = 0; t < taps; ++t) {
        const std::size_t at = top + lag_[t];
        src_[t] = rows_[at >= span ? at - span : at] + column_[t];
      }
      float* o = target(j);
      sum_taps(o, src_.data(), weight_.data(), taps, w * c_);
      // Divided by the summed alpha while the row is still in the cache.
      if (premultiplies_) unpremultiply(o, w, c_);
      done(j, o);
    }
  }

 private:
  Rect tile_, grown_;
  std::size_t c_ = 0, row_floats_ = 0, span_ = 1;
  std::int32_t dy_min_ = 0;
  bool premultiplies_ = false;
  std::vector<float> weight_;
  // Each tap's row within the window and its first float within a row.
  std::vector<std::size_t> lag_, column_;
  std::vector<const float*> src_, rows_;
  // At long distances the ring is tens of megabytes: it comes from the pool of large
  // blocks, whose kept pages a repeated run reuses.
  UninitVector<float> ring_;
};

}  // namespace brevanto::blur::motion_rows
