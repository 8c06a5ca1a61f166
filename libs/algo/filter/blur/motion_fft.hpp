// Motion Blur by FFT: the long line kernel of blur::motion applied to whole tiles in the
// frequency domain (the driver's FFT route, motion_apply.hpp).
//
// - fft_size(n): the smallest 2^a 3^b 5^c >= max(n, 64) for 1 <= n <= 8192, else nothing.
// - buffer<T>(n): n zeros (complex, double or float), or nothing when they would exceed
//   128 MiB or cannot be allocated; every large buffer here comes from it, so a size limit or
//   a failed allocation makes an operation answer nothing instead of aborting. Its blocks of
//   block_pool::kMinBytes or more (a long blur's spectrum and each tile's transforms, tens of
//   MiB) come from and go back to the pool of large blocks, so the tiles of a run and the
//   runs after it fill pages already present instead of faulting fresh ones in.
// - taps(angle, distance): blur::motion_taps with the weights widened to doubles, or nothing
//   when the angle is not finite or |distance| is outside 64..2000.
// - worthwhile(T, area, B, C, E, angle, distance): whether the route should be tried on an
//   area (FFT tile edge T, general tile edge B, C channels, E pool threads): yes only for long
//   distances on pools of 4 threads or more, when the transforms cost less than the direct
//   sums, the 512 MiB memory model fits and the route keeps enough workers busy; no answer
//   when an intermediate size cannot be formed (64-bit overflow, no taps, no FFT length).
// - Plan: built once per run (new_with): the kernel's 2-D spectrum over fw x fh (the FFT
//   tile plus the taps' extents, min <= 0 <= max on each axis), the taps and four shared
//   transforms. filter() turns one tile's source rectangle (reach(tile)) into the tile's
//   samples: two channels ride as the real and imaginary part of one transform, each scaled
//   to magnitude <= 1 first; under the alpha flag colour is premultiplied, and a pixel whose
//   alpha comes out at or below the transform's error bound
//   tol = max alpha x ceil(|distance|) x 2^-23 + 1.01e-7 is recomputed exactly by
//   sample_row_point (the direct path's sum, so those pixels are the direct path's bits).
//   Source samples that are not finite, above 1e10 in magnitude or an alpha outside 0..1
//   make filter() answer nothing (the driver then runs the direct path).
// Every function that takes a stop check calls it at fixed intervals (every 4096 pixels of
// the scan, 8 rows of a fill or transform pass, 32-row band of a transpose, 16 pixels of the
// alpha finish, 64 taps of a recomputation) and answers nothing (false) once it is true. An
// empty check never stops. A plan is read-only after new_with and shared by every tile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "algo/filter/blur/fft.hpp"
#include "algo/filter/core/image.hpp"
#include "base/interrupt.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::blur::motion_fft {

using fft::Complex;

inline constexpr std::size_t kBufferBytes = std::size_t{128} << 20;
inline constexpr std::size_t kMaxSpectrum = 4'194'304;  // F = fw x fh at most
inline constexpr std::uint64_t kRouteBudget = std::uint64_t{512} << 20;

struct Tap {
  double weight = 0.0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Tap&) const = default;
};

std::optional<std::size_t> fft_size(std::size_t n);

template <class T>
std::optional<UninitVector<T>> buffer(std::size_t n);
extern template std::optional<UninitVector<Complex>> buffer<Complex>(std::size_t);
extern template std::optional<UninitVector<double>> buffer<double>(std::size_t);
extern template std::optional<UninitVector<float>> buffer<float>(std::size_t);

std::optional<std::vector<Tap>> taps(float angle, float distance);

std::optional<bool> worthwhile(std::uint32_t fft_tile, const Rect& area, std::uint32_t tile,
                               std::size_t channels, std::size_t threads, float angle,
                               float distance);

// destination[col x height + row] = source[row x width + col], in 32 x 32 blocks; false when
// stopped or when either buffer is smaller than width x height.
bool transpose(std::span<const Complex> source, std::span<Complex> destination,
               std::size_t width, std::size_t height, const InterruptCheck& should_stop);

// The direct path's value of pixel (x, y) over `taps` (C <= 5 values; colour unpremultiplied
// by the summed alpha when C >= 2), or nothing for a malformed image or a stop.
std::optional<std::array<float, 5>> sample_row_point(const image::Image& image, std::int32_t x,
                                                     std::int32_t y, std::span<const Tap> taps,
                                                     const InterruptCheck& should_stop);

class Plan {
 public:
  static std::optional<Plan> new_with(std::uint32_t fft_tile, const InterruptCheck& should_stop,
                                      float angle, float distance);

  // The source rectangle of a tile, or nothing when it leaves 32-bit coordinates.
  std::optional<Rect> reach(const Rect& tile) const;
  // Bytes of one tile's worker: its source floats, the data, work and scratch transforms and
  // its 64-bit accumulator; nothing on overflow.
  std::optional<std::uint64_t> worker_bytes(std::size_t channels, std::uint32_t fft_tile) const;
  // Bytes every worker shares: 16 x (F + taps) + 256 x (fw + fh).
  std::uint64_t shared_bytes() const;
  // The 2-D transform of `data` (F values) in place: rows, transpose into `work`, rows again,
  // transpose back. False when stopped or a buffer is too small.
  bool transform(std::span<Complex> data, std::span<Complex> work, std::span<Complex> scratch,
                 bool inverse, const InterruptCheck& should_stop) const;
  // The tile's C x area samples from the image of its reach, or nothing.
  std::optional<std::vector<float>> filter(const image::Image& image, const Rect& tile,
                                           bool alpha, const InterruptCheck& should_stop) const;

  UninitVector<Complex> spectrum;
  std::vector<Tap> taps;
  std::shared_ptr<const fft::Transform> forward_w, forward_h, inverse_w, inverse_h;
  std::size_t fw = 0, fh = 0;
  std::uint32_t tile_width_limit = 0, tile_height_limit = 0;
  std::size_t scratch_length = 0;
  float distance = 0.0f;
  std::int32_t min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
};

}  // namespace brevanto::blur::motion_fft
