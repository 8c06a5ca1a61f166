// The colour lookup table: a regular grid over 1 to 15 inputs in the unit cube holding 1
// to 15 outputs per grid point, in ICC order (the outputs of a grid point together, the
// first input varying slowest). One input is interpolated linearly, three tetrahedrally,
// four tetrahedrally in the last three and linearly in the first, every other count
// multilinearly. All arithmetic is in 32-bit floats; samples are never clamped.
// Immutable after construction; evaluation keeps its scratch on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace brevanto::clut {

// The tetrahedron of a cube cell that holds fractions (rx, ry, rz), for neighbour offsets
// (sx, sy, sz): the offsets of its two inner corners (c3 is the far corner) and the weights
// of the three edges walked from the lower corner. Shared by every tetrahedral evaluation so
// that they all give the same bits.
struct Tetrahedron {
  std::size_t c1, c2, c3;
  float w0, w1, w2;
};
inline Tetrahedron tetrahedron(float rx, float ry, float rz, std::size_t sx, std::size_t sy,
                               std::size_t sz) {
  std::size_t c1, c2;
  float w0, w1, w2;
  if (rx >= ry) {
    if (ry >= rz) {
      c1 = sx, c2 = sx + sy, w0 = rx, w1 = ry, w2 = rz;
    } else if (rx >= rz) {
      c1 = sx, c2 = sx + sz, w0 = rx, w1 = rz, w2 = ry;
    } else {
      c1 = sz, c2 = sx + sz, w0 = rz, w1 = rx, w2 = ry;
    }
  } else {
    if (rx >= rz) {
      c1 = sy, c2 = sx + sy, w0 = ry, w1 = rx, w2 = rz;
    } else if (ry >= rz) {
      c1 = sy, c2 = sy + sz, w0 = ry, w1 = rz, w2 = rx;
    } else {
      c1 = sz, c2 = sy + sz, w0 = rz, w1 = ry, w2 = rx;
    }
  }
  const std::size_t c3 = sx + sy + sz;
  return {c1, c2, c3, w0, w1, w2};
}


struct Clut {
  std::vector<std::size_t> grid;     // points per input; 0 and 1 both mean one point
  std::vector<float> data;           // outputs * prod(max(grid[d], 1)) samples
  std::vector<std::size_t> strides;  // samples between neighbouring points per input
  std::size_t inputs = 0;
  std::size_t outputs = 0;

  bool operator==(const Clut&) const = default;

  // Takes the grid sizes and the samples; the caller guarantees 1..15 inputs and outputs
  // and exactly the sample count above (a violation stops the program).
  static Clut create(std::vector<std::size_t> grid, std::size_t outputs,
                     std::vector<float> data);
  // The sample count a table of these sizes holds, or 0 when it overflows.
  static std::size_t sample_count(std::span<const std::size_t> grid, std::size_t outputs);

  // Writes the first `outputs` values of out; `in` holds at least `inputs` values.
  void eval(std::span<const float> in, std::span<float> out) const;
  void eval1(std::span<float> out, float x) const;
  void eval_multilinear(std::span<const float> in, std::span<float> out) const;
  // The tetrahedral kernel for one cell: base index of its lower corner, the neighbour
  // offsets along three inputs and their fractions; writes min(outputs, out.size()) values.
  void tetra(std::size_t base, const std::array<std::size_t, 3>& offsets,
             const std::array<float, 3>& fractions, std::span<float> out) const;
  void tetra_pub(std::size_t base, const std::array<std::size_t, 3>& offsets,
                 const std::array<float, 3>& fractions, std::array<float, 15>& out) const {
    tetra(base, offsets, fractions, out);
  }
};

}  // namespace brevanto::clut
