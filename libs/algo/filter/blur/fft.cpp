/*
 * Puts KissFFT's double-precision engine behind the Transform interface: plan screens the length
 * with five_smooth, then builds a KissTransform that process runs over each block of n_ values.
 */
#include "algo/filter/blur/fft.hpp"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <new>

#include "base/assert.hpp"

namespace brevanto::fft {

namespace {

class KissTransform final : public Transform {
 public:
  KissTransform(std::size_t n, Direction d) : engine_(n, d == Direction::Inverse), n_(n) {}
  std::size_t length() const override { return n_; }
  // KissFFT transforms out of place: each transform is copied to the scratch and
  // transformed back into its place.
  std::size_t scratch_length() const override { return n_; }
  void process(std::span<Complex> data, std::span<Complex> scratch) const override {
    // The remainder is defined because plan turns away a length of 0 before constructing.
    BREVANTO_ASSERT(data.size() % n_ == 0 && scratch.size() >= n_, "fft buffer sizes");
    for (std::size_t at = 0; at < data.size(); at += n_) {
      std::copy_n(data.data() + at, n_, scratch.data());
      engine_.transform(scratch.data(), data.data() + at);
    }
  }

 private:
  kissfft<double> engine_;
  std::size_t n_;
};

}  // namespace

bool five_smooth(std::size_t n) {
  // Without this exit the loop below would never end, as 0 / p stays 0.
  if (n == 0) return false;
  // 360 falls to 45, 5, then 1 and passes; 14 stops at 7 and fails.
  for (std::size_t p : {2u, 3u, 5u})
    while (n % p == 0) n /= p;
  return n == 1;
}

std::shared_ptr<const Transform> plan(std::size_t n, Direction direction) {
  if (!five_smooth(n)) return nullptr;
  try {
    return std::make_shared<const KissTransform>(n, direction);
  } catch (const std::bad_alloc&) {
    // Running out of memory gives the same answer as an unsupported length, so callers cannot tell
    // them apart.
    return nullptr;
  }
}

}  // namespace brevanto::fft
