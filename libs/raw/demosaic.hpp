// Demosaicing: a colour-filter mosaic, scaled to 0..1 in a working plane with a 6-pixel
// reflected margin, becomes interleaved RGB floats. The 2 x 2 Bayer layouts take
// "bilinear", "mhc" (gradient-corrected 5 x 5 kernels) or "ahd" (adaptive homogeneity in
// CIE Lab); other repeating layouts up to 16 x 16 take the edge-aware `demosaic_cfa`.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/parallel.hpp"
#include "raw/color.hpp"
#include "raw/sensor.hpp"

namespace brevanto::raw::demosaic {

enum class DemosaicMethod : std::uint8_t { Bilinear = 0, Mhc = 1, Ahd = 2 };
std::string_view method_name(DemosaicMethod m);

struct Padded {
  std::vector<float> data;
  std::size_t width = 0, height = 0, stride = 0;

  static Padded create(std::size_t width, std::size_t height);
  // Runs `row(y, padded_row)` for every image row on the pool, `rows_per_job` rows a job.
  void fill_rows(std::size_t rows_per_job, parallel::FunctionRef<void(std::size_t, float*)> row);
  void fill_borders();
  float at(std::ptrdiff_t x, std::ptrdiff_t y) const { return data[std::size_t((y + 6) * std::ptrdiff_t(stride) + x + 6)]; }
};

struct Pattern {
  std::vector<std::uint8_t> colors;
  std::size_t width = 1, height = 1;
  static Pattern of(const sensor::Cfa& cfa, std::size_t x, std::size_t y);
};

std::vector<float> demosaic(const Padded& p, const std::array<std::uint8_t, 4>& phase, DemosaicMethod m,
                            const color::Mat3& camera_to_xyz);
// The finished rows [y0, y1) of a demosaiced image, interleaved RGB, the width a row: called
// once for each band of rows, on the pool's threads, so that the rows are used while they
// are still in the cache and the whole image is never held as floats.
using RowSink = parallel::FunctionRef<void(std::size_t y0, std::size_t y1, const float* rgb)>;
// The same result as `demosaic`, handed to `sink` band by band; false (and no call) when the
// plane is empty or shorter than its size says.
bool demosaic_rows(const Padded& p, const std::array<std::uint8_t, 4>& phase, DemosaicMethod m,
                   const color::Mat3& camera_to_xyz, RowSink sink);
// AHD one pixel at a time, the route taken where the faster tiled one does not apply (the
// portable route forced (raw/vector_route.hpp), other layouts, frames narrower than 16):
// `demosaic` with DemosaicMethod::Ahd gives the same floats to the bit on every route, which
// the tests check against this.
std::vector<float> ahd_portable(const Padded& p, const std::array<std::uint8_t, 4>& phase, const color::Mat3& camera_to_xyz);
std::vector<float> demosaic_cfa(const Padded& p, const Pattern& pattern);

}  // namespace brevanto::raw::demosaic
