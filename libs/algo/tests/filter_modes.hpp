// The sample formats and colour modes every filter kernel is run in by the tiling tests,
// and the fixture surface they run on.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "base/testing/unit_draw.hpp"
#include "color/color.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::filter_modes {

struct Mode {
  const char* name;
  PixelFormat format;
};

inline const Mode kModes[] = {
    {"8-bit RGB", {ColorMode::Rgb, SampleType::U8, false}},
    {"16-bit RGBA", {ColorMode::Rgb, SampleType::U16, true}},
    {"float RGBA", {ColorMode::Rgb, SampleType::F32, true}},
    {"Gray with alpha", {ColorMode::Grayscale, SampleType::U8, true}},
    {"CMYK", {ColorMode::Cmyk, SampleType::U8, true}},
    {"Lab", {ColorMode::Lab, SampleType::U16, false}},
};

// Random samples in `r`, every fourth run of seven pixels a flat 0.5 (so that averaging and
// edge kernels meet flat areas too).
inline Surface surface_of(const PixelFormat& f, const Rect& r, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  std::vector<float> v(f.channels() * static_cast<std::size_t>(r.width()) * r.height());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i / f.channels() / 7) % 4 == 0 ? 0.5f : u(rng);
  Surface s(f);
  s.write_region(r, v);
  return s;
}

}  // namespace brevanto::filter_modes
