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
