// The double-precision complex FFT of the long Motion Blur route.
//
// plan(n, direction) returns a transform of length n (unnormalised in both directions: a
// forward then inverse transform multiplies by n), or nothing when n is 0 or has a prime
// factor other than 2, 3 and 5. A Transform is immutable once made and may be used by any
// number of threads at once; process() transforms in place each of the data.size() / n
// consecutive transforms in `data` using the caller's `scratch` (at least scratch_length()
// values), which is the only memory it writes besides `data`.
//
// The arithmetic is KissFFT's (Debian libkissfft-dev, BSD-3-Clause), instantiated for
// doubles from its C++ header. Only its radix 2, 3, 4 and 5 butterflies are ever reached
// (that is why lengths are 5-smooth): its generic butterfly keeps a shared scratch vector
// and would not be safe to run from two threads.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace brevanto::fft {

using Complex = std::complex<double>;

enum class Direction : unsigned char { Forward, Inverse };

class Transform {
 public:
  virtual ~Transform() = default;
  virtual std::size_t length() const = 0;
  virtual std::size_t scratch_length() const = 0;
  // Precondition: data.size() is a multiple of length(), scratch.size() >= scratch_length().
  virtual void process(std::span<Complex> data, std::span<Complex> scratch) const = 0;
};

// Whether n > 0 has no prime factor above 5.
bool five_smooth(std::size_t n);

// The transform, or nullptr when n is not a 5-smooth length (or its tables cannot be had).
std::shared_ptr<const Transform> plan(std::size_t n, Direction direction);

}  // namespace brevanto::fft
