/*
 * Runs one colour through an ordered list of stages. Pipeline::eval copies the inputs into a
 * buffer of 16 floats, lets each stage rewrite it in place, and copies the first slots out as the
 * result. Beside the buffer it keeps n, the number of live channels: matrices, tables and the Lab
 * and XYZ conversions set it, curves and clamping leave it alone. Stage order matters, since a
 * stage takes whatever values and scale the one before it left.
 */
#include "cms/pipeline/pipeline.hpp"

#include <algorithm>
#include <cmath>

#include "base/assert.hpp"

namespace brevanto::pipeline {
namespace {

constexpr float kWhiteX = 0.9642f, kWhiteZ = 0.8249f;
// The cube root and the straight line of the Lab function meet here: the root of 216/24389 is
// 6/29, and the line gives (8 + 16) / 116, the same value. Changing this or kKappa alone would put
// a jump in the curve.
constexpr float kEpsilon = 216.0f / 24389.0f;
constexpr float kKappa = 24389.0f / 27.0f;
// Full scale of the 16-bit encodings: 100 * 65535 / 65280 for L and 65535 / 256 for a and b.
// kXyzScale below is 65535 / 32768.
constexpr float kLabV2L = 100.390625f, kLabV2Ab = 255.99609375f;
constexpr float kXyzScale = 1.999969482421875f;

float clamp01(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;  // NaN passes through
}

// The branch is chosen on the cube, so it switches at the same point as lab_f. For f = 16/116,
// which is L = 0, the cube is about 0.0026, below the limit, and the line gives 0.
float lab_f_inverse(float f) {
  const float cube = f * f * f;
  return cube > kEpsilon ? cube : (116.0f * f - 16.0f) / kKappa;
}

float lab_f(float ratio) {
  return ratio > kEpsilon ? std::cbrt(ratio) : (kKappa * ratio + 16.0f) / 116.0f;
}

float not_negative(float v) { return v > 0.0f ? v : 0.0f; }  // NaN becomes 0

using Slots = std::array<float, 16>;

// Channels without a curve keep their value, and curves past the sixteenth are ignored. Tables are
// sampled directly in float; the remaining kinds go through the 64-bit code and are rounded back.
void apply_curves(const std::vector<curve::Curve>& curves, Slots& s) {
  const std::size_t n = std::min<std::size_t>(curves.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& v = curves[i].v;
    if (std::holds_alternative<curve::Identity>(v)) continue;
    if (const auto* t = std::get_if<curve::Table>(&v)) {
      s[i] = curve::table_eval(t->samples, s[i]);
      continue;
    }
    s[i] = static_cast<float>(curves[i].eval64(static_cast<double>(s[i])));
  }
}

void apply_inverse_curves(const std::vector<curve::Curve>& curves, Slots& s) {
  const std::size_t n = std::min<std::size_t>(curves.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& v = curves[i].v;
    if (std::holds_alternative<curve::Identity>(v)) continue;
    if (const auto* t = std::get_if<curve::Table>(&v)) {
      s[i] = curve::table_inverse(t->samples, s[i]);
      continue;
    }
    s[i] = static_cast<float>(curves[i].eval_inverse64(static_cast<double>(s[i])));
  }
}

}  // namespace

Stage Stage::matrix3(const std::array<std::array<double, 3>, 3>& m) {
  Matrix mat;
  for (const auto& row : m) mat.coeffs.insert(mat.coeffs.end(), row.begin(), row.end());
  mat.offset = {0.0, 0.0, 0.0};
  mat.rows = mat.cols = 3;
  return Stage{std::move(mat)};
}

void Pipeline::eval(std::span<const float> in, std::span<float> out) const {
  BREVANTO_ASSERT(inputs <= 16 && in.size() >= inputs, "pipeline input index out of range");
  Slots s{};
  std::copy_n(in.begin(), inputs, s.begin());
  std::size_t n = inputs;
  for (const Stage& stage : stages) {
    std::visit(
        [&](const auto& st) {
          using T = std::decay_t<decltype(st)>;
          if constexpr (std::is_same_v<T, Curves>) {
            apply_curves(st.curves, s);
          } else if constexpr (std::is_same_v<T, InverseCurves>) {
            apply_inverse_curves(st.curves, s);
          } else if constexpr (std::is_same_v<T, Matrix>) {
            BREVANTO_ASSERT(st.rows <= 16 && st.cols <= 16 &&
                                st.coeffs.size() >= st.rows * st.cols &&
                                st.offset.size() >= st.rows,
                            "matrix stage index out of range");
            // Rows are collected apart from s because each row still needs the unchanged inputs.
            std::array<float, 16> r{};
            for (std::size_t row = 0; row < st.rows; ++row) {
              double acc = st.offset[row];
              for (std::size_t c = 0; c < st.cols; ++c)
                acc = acc + st.coeffs[row * st.cols + c] * static_cast<double>(s[c]);
              r[row] = static_cast<float>(acc);
            }
            std::copy_n(r.begin(), st.rows, s.begin());
            n = st.rows;
          } else if constexpr (std::is_same_v<T, clut::Clut>) {
            // Copies just the n live channels, so values an earlier, wider stage left in higher
            // slots do not reach the table.
            std::array<float, 16> in16{};
            std::copy_n(s.begin(), n, in16.begin());
            std::array<float, 16> r{};
            st.eval(std::span<const float>(in16).first(st.inputs),
                    std::span<float>(r).first(st.outputs));
            std::copy_n(r.begin(), st.outputs, s.begin());
            n = st.outputs;
          } else if constexpr (std::is_same_v<T, LabToXyz>) {
            // The three f values are computed before s is written, since they depend on the old
            // slots. Lab 100, 0, 0 gives f = 1 three times and so the white 0.9642, 1, 0.8249.
            const float fy = (s[0] + 16.0f) / 116.0f;
            const float fx = fy + s[1] / 500.0f;
            const float fz = fy - s[2] / 200.0f;
            s[0] = lab_f_inverse(fx) * kWhiteX;
            s[1] = lab_f_inverse(fy);
            s[2] = lab_f_inverse(fz) * kWhiteZ;
            n = 3;
          } else if constexpr (std::is_same_v<T, XyzToLab>) {
            const float fx = lab_f(not_negative(s[0]) / kWhiteX);
            const float fy = lab_f(not_negative(s[1]));
            const float fz = lab_f(not_negative(s[2]) / kWhiteZ);
            s[0] = 116.0f * fy - 16.0f;
            s[1] = 500.0f * (fx - fy);
            s[2] = 200.0f * (fy - fz);
            n = 3;
          } else if constexpr (std::is_same_v<T, DecodeLabV4>) {
            s[0] = 100.0f * s[0];
            s[1] = 255.0f * s[1] - 128.0f;
            s[2] = 255.0f * s[2] - 128.0f;
            n = 3;
          } else if constexpr (std::is_same_v<T, EncodeLabV4>) {
            s[0] = clamp01(s[0] / 100.0f);
            s[1] = clamp01((s[1] + 128.0f) / 255.0f);
            s[2] = clamp01((s[2] + 128.0f) / 255.0f);
            n = 3;
          } else if constexpr (std::is_same_v<T, DecodeLabV2>) {
            s[0] = kLabV2L * s[0];
            s[1] = kLabV2Ab * s[1] - 128.0f;
            s[2] = kLabV2Ab * s[2] - 128.0f;
            n = 3;
          } else if constexpr (std::is_same_v<T, EncodeLabV2>) {
            s[0] = clamp01(s[0] / kLabV2L);
            s[1] = clamp01((s[1] + 128.0f) / kLabV2Ab);
            s[2] = clamp01((s[2] + 128.0f) / kLabV2Ab);
            n = 3;
          } else if constexpr (std::is_same_v<T, DecodeXyz>) {
            for (int i = 0; i < 3; ++i) s[i] = s[i] * kXyzScale;
            n = 3;
          } else if constexpr (std::is_same_v<T, EncodeXyz>) {
            for (int i = 0; i < 3; ++i) s[i] = clamp01(s[i] / kXyzScale);
            n = 3;
          } else {
            // A new alternative in Stage::v without its own branch fails to compile here instead
            // of being treated as a clamp.
            static_assert(std::is_same_v<T, Clamp>);
            for (std::size_t i = 0; i < n; ++i) s[i] = clamp01(s[i]);
          }
        },
        stage.v);
  }
  // The number of values copied is outputs, not n, so whoever builds the pipeline must keep
  // outputs in step with the last stage.
  BREVANTO_ASSERT(outputs <= 16 && out.size() >= outputs, "pipeline output index out of range");
  std::copy_n(s.begin(), outputs, out.begin());
}

}  // namespace brevanto::pipeline
