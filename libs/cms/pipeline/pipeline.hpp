// Pipelines: the ordered stage lists that carry one colour of up to 16 channels from a
// source encoding to a destination encoding. Values travel as 32-bit floats; matrices
// compute in 64-bit floats, gamma and parametric curves through the 64-bit curve code.
// At the connection space a pipeline carries real CIE L*a*b* (L 0..100) or XYZ with
// white Y = 1 relative to D50; the encode and decode stages convert to and from the
// normalised 0..1 encodings of ICC tables.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include "cms/clut/clut.hpp"
#include "cms/curve/curve.hpp"

namespace brevanto::pipeline {

// Channel i goes through curve i, forwards.
struct Curves {
  std::vector<curve::Curve> curves;
  bool operator==(const Curves&) const = default;
};
// Channel i goes through the inverse of curve i.
struct InverseCurves {
  std::vector<curve::Curve> curves;
  bool operator==(const InverseCurves&) const = default;
};
// out[r] = offset[r] + sum over c of coeffs[r * cols + c] * in[c]; rows, cols <= 16.
struct Matrix {
  std::vector<double> coeffs;
  std::vector<double> offset;
  std::size_t rows = 0;
  std::size_t cols = 0;
  bool operator==(const Matrix&) const = default;
};
#define BREVANTO_CMS_EMPTY_STAGE(Name) \
  struct Name {                        \
    bool operator==(const Name&) const = default; \
  }
BREVANTO_CMS_EMPTY_STAGE(LabToXyz);
BREVANTO_CMS_EMPTY_STAGE(XyzToLab);
BREVANTO_CMS_EMPTY_STAGE(DecodeLabV4);
BREVANTO_CMS_EMPTY_STAGE(EncodeLabV4);
BREVANTO_CMS_EMPTY_STAGE(DecodeLabV2);
BREVANTO_CMS_EMPTY_STAGE(EncodeLabV2);
BREVANTO_CMS_EMPTY_STAGE(DecodeXyz);
BREVANTO_CMS_EMPTY_STAGE(EncodeXyz);
BREVANTO_CMS_EMPTY_STAGE(Clamp);
#undef BREVANTO_CMS_EMPTY_STAGE

// One elementary conversion; the alternatives in their fixed order (0..12).
struct Stage {
  std::variant<Curves, InverseCurves, Matrix, clut::Clut, LabToXyz, XyzToLab, DecodeLabV4,
               EncodeLabV4, DecodeLabV2, EncodeLabV2, DecodeXyz, EncodeXyz, Clamp>
      v;

  bool operator==(const Stage&) const = default;

  // A 3 x 3 matrix with the coefficients row by row and zero offsets.
  static Stage matrix3(const std::array<std::array<double, 3>, 3>& m);
};

struct Pipeline {
  std::vector<Stage> stages;
  std::size_t inputs = 0;   // at most 16
  std::size_t outputs = 0;  // at most 16

  bool operator==(const Pipeline&) const = default;

  // Evaluates one colour: reads `inputs` values of in, writes the first `outputs` of out.
  // Counts above 16 or short spans stop the program.
  void eval(std::span<const float> in, std::span<float> out) const;

  // Simplifies the stage list in place: drops identity curves and matrices, removes
  // adjacent conversions that undo each other, multiplies adjacent 3 x 3 matrices.
  void optimize();
};

}  // namespace brevanto::pipeline
