/*
 * Looks up colours in a sampled grid by finding the cell around the point and blending the samples
 * at its corners. Clut::create fixes the strides that turn cell indices into sample positions.
 * Clut::eval then picks the interpolation by the number of inputs, and each of its paths calls
 * locate_cell, which clamps coordinates to 0..1 so that corner reads stay inside the data.
 * Evaluation only reads the table and keeps cells and partial results in locals.
 */
#include "cms/clut/clut.hpp"

#include <algorithm>
#include <cmath>

#include "base/assert.hpp"

namespace brevanto::clut {
namespace {

struct Cell {
  std::size_t index = 0;   // cell index along the input
  float fraction = 0.0f;   // position inside the cell
  std::size_t offset = 0;  // stride to the upper neighbour, 0 for a one-point input
};

Cell locate_cell(const Clut& c, std::size_t d, float x) {
  const std::size_t g = c.grid[d];
  if (g < 2) return {};
  if (x < 0.0f) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  const float t = x * static_cast<float>(g - 1);
  // Casting NaN to an integer is undefined, so NaN takes cell 0 while its fraction stays NaN. With
  // g = 5, x = 0.6 gives t = 2.4: cell 2, fraction 0.4.
  std::size_t i = std::isnan(t) ? 0 : static_cast<std::size_t>(t);
  // At x = 1 the position is the last point, which has no upper neighbour; stepping back one cell
  // gives fraction 1 there instead of a read past the grid.
  i = std::min(i, g - 2);
  return {i, t - static_cast<float>(i), c.strides[d]};
}

}  // namespace

std::size_t Clut::sample_count(std::span<const std::size_t> grid, std::size_t outputs) {
  std::size_t n = outputs;
  for (const std::size_t g : grid)
    if (__builtin_mul_overflow(n, std::max<std::size_t>(g, 1), &n)) return 0;
  return n;
}

Clut Clut::create(std::vector<std::size_t> grid, std::size_t outputs, std::vector<float> data) {
  const std::size_t inputs = grid.size();
  BREVANTO_ASSERT(inputs >= 1 && inputs <= 15 && outputs >= 1 && outputs <= 15,
                  "bad CLUT dimensions");
  BREVANTO_ASSERT(data.size() == sample_count(grid, outputs), "CLUT data length");
  Clut c;
  c.strides.assign(inputs, 0);
  std::size_t stride = outputs;
  // Going from the last input to the first makes the last one vary fastest: grid {2, 3, 4} with 3
  // outputs gives strides 36, 12 and 3.
  for (std::size_t d = inputs; d-- > 0;) {
    c.strides[d] = stride;
    stride *= std::max<std::size_t>(grid[d], 1);
  }
  c.grid = std::move(grid);
  c.data = std::move(data);
  c.inputs = inputs;
  c.outputs = outputs;
  return c;
}

void Clut::eval1(std::span<float> out, float x) const {
  const Cell cell = locate_cell(*this, 0, x);
  // A real stride is at least 1, so offset 0 can only mean a one-point input, where no upper
  // sample exists.
  if (cell.offset == 0) {
    for (std::size_t k = 0; k < outputs; ++k) out[k] = data[k];
    return;
  }
  const std::size_t s = strides[0];
  for (std::size_t k = 0; k < outputs; ++k) {
    const float lo = data[cell.index * s + k], hi = data[(cell.index + 1) * s + k];
    out[k] = lo + cell.fraction * (hi - lo);
  }
}

void Clut::tetra(std::size_t base, const std::array<std::size_t, 3>& o,
                 const std::array<float, 3>& f, std::span<float> out) const {
  const float rx = f[0], ry = f[1], rz = f[2];
  const std::size_t sx = o[0], sy = o[1], sz = o[2];
  // Comparisons with NaN are false, so tetrahedron would still pick some edge order; the result is
  // set to NaN outright instead.
  if (std::isnan(rx) || std::isnan(ry) || std::isnan(rz)) {
    const std::size_t n = std::min(outputs, out.size());
    for (std::size_t k = 0; k < n; ++k) out[k] = std::nanf("");
    return;
  }
  // The walk to the far corner takes the edges by falling fraction. Fractions 0.7, 0.2, 0.5 go
  // along x, then z, then y with weights 0.7, 0.5 and 0.2, so the four corners count 0.3, 0.2, 0.3
  // and 0.2.
  const auto [c1, c2, c3, w0, w1, w2] = tetrahedron(rx, ry, rz, sx, sy, sz);
  const std::size_t n = std::min(outputs, out.size());
  const float* d = data.data() + base;
  for (std::size_t k = 0; k < n; ++k) {
    const float v000 = d[k], v1 = d[c1 + k], v2 = d[c2 + k], v111 = d[c3 + k];
    out[k] = v000 + w0 * (v1 - v000) + w1 * (v2 - v1) + w2 * (v111 - v2);
  }
}

void Clut::eval_multilinear(std::span<const float> in, std::span<float> out) const {
  std::array<Cell, 15> cells{};
  std::size_t base = 0;
  for (std::size_t d = 0; d < inputs; ++d) {
    cells[d] = locate_cell(*this, d, in[d]);
    base += cells[d].index * strides[d];
  }
  for (std::size_t k = 0; k < outputs; ++k) out[k] = 0.0f;
  // Bit d of the corner number chooses the upper neighbour along input d, so 5 inputs visit 32
  // corners.
  const std::size_t corners = std::size_t{1} << inputs;
  for (std::size_t c = 0; c < corners; ++c) {
    float w = 1.0f;
    std::size_t at = base;
    for (std::size_t d = 0; d < inputs; ++d) {
      if (c >> d & 1) {
        w *= cells[d].fraction;
        at += cells[d].offset;
      } else {
        w *= 1.0f - cells[d].fraction;
      }
    }
    // Skipping also keeps an infinite or NaN sample at an unused corner out of the sum.
    if (w == 0.0f) continue;
    for (std::size_t k = 0; k < outputs; ++k) out[k] += w * data[at + k];
  }
}

void Clut::eval(std::span<const float> in, std::span<float> out) const {
  switch (inputs) {
    case 1: eval1(out, in[0]); return;
    case 3: {
      const Cell x = locate_cell(*this, 0, in[0]), y = locate_cell(*this, 1, in[1]),
                 z = locate_cell(*this, 2, in[2]);
      const std::size_t base = x.index * strides[0] + y.index * strides[1] + z.index * strides[2];
      tetra(base, {x.offset, y.offset, z.offset}, {x.fraction, y.fraction, z.fraction},
            out.first(outputs));
      return;
    }
    case 4: {
      Cell c0 = locate_cell(*this, 0, in[0]);
      if (std::isnan(c0.fraction)) c0 = {0, 0.0f, c0.offset};  // a NaN first input acts as 0
      const Cell x = locate_cell(*this, 1, in[1]), y = locate_cell(*this, 2, in[2]),
                 z = locate_cell(*this, 3, in[3]);
      const std::size_t base = c0.index * strides[0] + x.index * strides[1] +
                               y.index * strides[2] + z.index * strides[3];
      std::array<float, 15> a{}, b{};
      tetra(base, {x.offset, y.offset, z.offset}, {x.fraction, y.fraction, z.fraction}, a);
      // The upper slice along the first input is read only when it has weight and exists;
      // otherwise the lower slice is the answer.
      if (c0.fraction > 0.0f && c0.offset != 0) {
        tetra(base + c0.offset, {x.offset, y.offset, z.offset},
              {x.fraction, y.fraction, z.fraction}, b);
        for (std::size_t k = 0; k < outputs; ++k) out[k] = a[k] + c0.fraction * (b[k] - a[k]);
      } else {
        for (std::size_t k = 0; k < outputs; ++k) out[k] = a[k];
      }
      return;
    }
    default: eval_multilinear(in, out);
  }
}

}  // namespace brevanto::clut
