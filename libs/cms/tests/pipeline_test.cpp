// Tone curves, colour lookup tables, pipeline stages and pipeline optimisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cms/clut/clut.hpp"
#include "cms/curve/curve.hpp"
#include "cms/pipeline/pipeline.hpp"

namespace brevanto {
namespace pipeline_test {

using curve::Curve;
using pipeline::Pipeline;
using pipeline::Stage;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const curve::Params kSrgb{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};

Curve table(std::vector<float> t) { return {curve::Table{std::move(t)}}; }
Curve para(std::uint16_t type, curve::Params p) { return {curve::Parametric{type, p}}; }

// ---- tone curves ----------------------------------------------------------------------

TEST(ToneCurve, ForwardValues) {
  struct Case {
    const char* what;
    Curve c;
    double x, want;
  };
  const Case cases[] = {
      {"gamma mirrors negatives", {curve::Gamma{2.2}}, -0.5, -std::pow(0.5, 2.2)},
      {"gamma 0 is 1", {curve::Gamma{0.0}}, 0.3, 1.0},
      {"srgb at the break takes the power branch", para(3, kSrgb), 0.04045,
       std::pow((0.04045 + 0.055) / 1.055, 2.4)},
      {"srgb below the break is linear", para(3, kSrgb), 0.01, 0.01 / 12.92},
      {"type 1 with a = 0 is 0", para(1, {2.0, 0, 0.5, 0, 0, 0, 0}), 0.7, 0.0},
      {"type 2 below -b/a is c", para(2, {2.0, 1.0, -0.5, 0.25, 0, 0, 0}), 0.2, 0.25},
      {"type 4 below d is cx + f", para(4, {2.0, 1.0, 0, 2.0, 0.5, 0.1, 0.05}), 0.25, 0.55},
      {"type 4 above d adds e", para(4, {2.0, 1.0, 0, 2.0, 0.5, 0.1, 0.05}), 0.75, 0.6625},
      {"table interpolates", table({0, 0.5, 1}), 0.25, 0.25},
      {"table clamps below", table({0, 0.5, 1}), -3, 0},
      {"table clamps above", table({0, 0.5, 1}), 7, 1},
      {"empty table passes x", table({}), 0.3, static_cast<double>(0.3f)},
      {"one-entry table", table({0.7f}), 0.1, static_cast<double>(0.7f)},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.c.eval64(c.x), c.want, 1e-12) << c.what;
  // The odd extension of type 3 when b = d = 0.
  const Curve odd = para(3, {2.2, 1.0, 0, 0.5, 0, 0, 0});
  EXPECT_EQ(odd.eval64(-0.3), -odd.eval64(0.3));
  EXPECT_TRUE(std::isnan(table({0, 1}).eval64(kNan)));
}

TEST(ToneCurve, InverseValues) {
  EXPECT_NEAR(Curve{curve::Gamma{2.2}}.eval_inverse64(std::pow(0.3, 2.2)), 0.3, 1e-14);
  EXPECT_EQ(Curve{curve::Gamma{0.0}}.eval_inverse64(0.37), 0.37);
  EXPECT_NEAR(para(3, kSrgb).eval_inverse64(para(3, kSrgb).eval64(0.04045)), 0.04045, 1e-12);
  // Closed forms agree with the forward functions across the range.
  const Curve curves[] = {para(1, {2.0, 1.5, -0.2, 0, 0, 0, 0}),
                          para(2, {1.8, 1.2, -0.1, 0.05, 0, 0, 0}), para(3, kSrgb),
                          para(4, {2.4, 0.9, 0.1, 0.08, 0.1, 0.01, 0.002})};
  for (const Curve& c : curves)
    for (double x = 0.15; x <= 1.0; x += 0.05)
      EXPECT_NEAR(c.eval_inverse64(c.eval64(x)), x, 1e-9) << x;
  // a = 0: no closed form; the bisection stays in [0, 1].
  const double r = para(1, {2.0, 0.0, 0.5, 0, 0, 0, 0}).eval_inverse64(0.3);
  EXPECT_GE(r, 0.0);
  EXPECT_LE(r, 1.0);
  // A parametric type 0 with a tiny exponent falls back to bisection, which for a
  // decreasing target ends at the nearer end.
  EXPECT_EQ(curve::para_inverse(0, {1e-13, 0, 0, 0, 0, 0, 0}, 0.5), std::nullopt);
  // Type 4 with c = 0: every target below the break inverts to 0.
  EXPECT_EQ(para(4, {2.0, 1.0, 0, 0.0, 0.5, 0.1, 0.0}).eval_inverse64(0.2), 0.0);
  // Bisection on a flat type 2 curve (a = 0): targets above and below end at the ends.
  const Curve flat = para(2, {2.0, 0.0, 0.0, 0.4, 0, 0, 0});
  EXPECT_NEAR(flat.eval_inverse64(0.9), 1.0, 1e-15);
  EXPECT_NEAR(flat.eval_inverse64(0.1), 0.0, 1e-15);
}

// Parameters no profile can hold but a built curve may carry: every evaluation returns,
// and an inverse without a closed form stays in [0, 1].
TEST(ToneCurve, NonFiniteAndTinyParameters) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const curve::Params params[] = {
      {kNan, 1, 0, 1, 0, 0, 0},  {inf, 1, 0, 1, 0, 0, 0},   {-inf, 1, 0, 1, 0, 0, 0},
      {tiny, 1, 0, 1, 0, 0, 0},  {0, 1, 0, 1, 0, 0, 0},     {2.2, kNan, 0, 1, 0, 0, 0},
      {2.2, inf, -inf, 1, 0, 0, 0}, {2.2, tiny, tiny, tiny, tiny, tiny, tiny},
      {2.2, 1, 0, kNan, kNan, kNan, kNan}, {2.2, 0, 0, 0, 0, 0, 0},
  };
  for (std::uint16_t type = 0; type <= 4; ++type) {
    for (const curve::Params& p : params) {
      const Curve c = para(type, p);
      for (const double v : {-1.0, 0.0, 0.25, 1.0, 2.0, kNan, inf, -inf}) {
        (void)c.eval64(v);
        const double r = c.eval_inverse64(v);
        if (!curve::para_inverse(type, p, v)) {
          EXPECT_TRUE(r >= 0.0 && r <= 1.0) << "type " << type << " g " << p[0] << " at " << v;
        }
      }
    }
  }
  // A gamma without a usable exponent inverts to the identity.
  for (const double g : {0.0, tiny, -tiny})
    EXPECT_EQ(Curve{curve::Gamma{g}}.eval_inverse64(0.37), 0.37) << g;
}

TEST(ToneCurve, TableInverse) {
  struct Case {
    std::vector<float> t;
    float y, want;
  };
  const Case cases[] = {
      {{0, 0, 0, 0.5, 1}, 0, 0.5f},    {{0, 0, 0, 0.5, 1}, -1, 0.5f},
      {{0, 0.5, 1, 1, 1}, 1, 0.5f},    {{0, 0.5, 1, 1, 1}, 2, 0.5f},
      {{0.3f, 0.3f}, 0.3f, 1.0f},      {{0.3f, 0.3f}, 0.5f, 0.0f},
      {{1, 0.5, 0}, 0.75f, 0.25f},     {{1, 0.5, 0}, 2, 0.0f},
      {{1, 0.5, 0}, -1, 1.0f},         {{0, 0.25, 0.5, 1}, 0.75f, 2.5f / 3.0f},
      {{0.5f}, 0.2f, 0.2f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(curve::table_inverse(c.t, c.y), c.want);
  // Neighbours within 1e-12 of each other around the target: the fraction is one half.
  EXPECT_FLOAT_EQ(curve::table_inverse(std::vector<float>{0, 1e-13f, 1}, 1e-13f), 0.25f);
  // A plateau inside the curve: the search lands on its first sample.
  EXPECT_FLOAT_EQ(curve::table_inverse(std::vector<float>{0, 0.5f, 0.5f, 1}, 0.5f), 1.0f / 3);
}

// ---- colour lookup tables --------------------------------------------------------------

// A 2 x 2 x 2 table with one output: the corner (x, y, z) holds 4x + 2y + z squared, so
// that no two corners are equal and interpolation weights show.
clut::Clut cube() {
  std::vector<float> d;
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z) d.push_back(static_cast<float>((4 * x + 2 * y + z) * (4 * x + 2 * y + z)));
  return clut::Clut::create({2, 2, 2}, 1, d);
}

TEST(ColourTable, TetrahedralRows) {
  const clut::Clut c = cube();
  const auto at = [&](float x, float y, float z) {
    float out[1];
    const float in[3] = {x, y, z};
    c.eval(in, out);
    return out[0];
  };
  // c000 + 0.75 (c001 - c000) + 0.5 (c011 - c001) + 0.25 (c111 - c011)
  EXPECT_FLOAT_EQ(at(0.25f, 0.5f, 0.75f), 0 + 0.75f * (1 - 0) + 0.5f * (9 - 1) + 0.25f * (49 - 9));
  // Ties take the x-first row: c100 then c110.
  EXPECT_FLOAT_EQ(at(0.5f, 0.5f, 0.5f), 0 + 0.5f * 16 + 0.5f * (36 - 16) + 0.5f * (49 - 36));
  EXPECT_EQ(at(-1, 2, 0.5f), at(0, 1, 0.5f));
  EXPECT_EQ(at(1, 1, 1), 49);
  EXPECT_TRUE(std::isnan(at(std::nanf(""), 0.2f, 0.2f)));
  // Every tetrahedron against trilinear interpolation on a table that is linear in each
  // input (where both rules agree exactly).
  std::vector<float> lin;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) lin.push_back(0.5f * x + 0.25f * y + 0.125f * z);
  const clut::Clut l = clut::Clut::create({3, 3, 3}, 1, lin);
  const float pts[][3] = {{0.1f, 0.3f, 0.7f}, {0.7f, 0.3f, 0.1f}, {0.3f, 0.7f, 0.1f},
                          {0.3f, 0.1f, 0.7f}, {0.1f, 0.7f, 0.3f}, {0.7f, 0.1f, 0.3f}};
  for (const auto& p : pts) {
    float out[1];
    l.eval(p, out);
    EXPECT_NEAR(out[0], p[0] + 0.5f * p[1] + 0.25f * p[2], 1e-6);
  }
}

TEST(ColourTable, OtherInputCounts) {
  // One input.
  const clut::Clut one = clut::Clut::create({3}, 2, {0, 1, 0.5f, 2, 1, 4});
  float out[2];
  const float half[1] = {0.75f};
  one.eval(half, out);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[1], 3.0f);
  // Two inputs: bilinear.
  const clut::Clut two = clut::Clut::create({2, 2}, 1, {0, 1, 2, 4});
  const float in2[2] = {0.5f, 0.25f};
  two.eval(in2, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f * 0.75f * 0 + 0.5f * 0.25f * 1 + 0.5f * 0.75f * 2 + 0.5f * 0.25f * 4);
  // Inputs with one grid point are ignored; all of them: the single point.
  const clut::Clut single = clut::Clut::create({1, 0}, 1, {7});
  const float nan2[2] = {std::nanf(""), 0.3f};
  single.eval(nan2, out);
  EXPECT_EQ(out[0], 7);
  // Four inputs: the first interpolates linearly between two tetrahedral evaluations; a
  // NaN first input acts as 0.
  std::vector<float> d4;
  for (int k = 0; k < 2; ++k)
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z) d4.push_back(static_cast<float>(10 * k + 4 * x + 2 * y + z));
  const clut::Clut four = clut::Clut::create({2, 2, 2, 2}, 1, d4);
  const float in4[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  four.eval(in4, out);
  EXPECT_FLOAT_EQ(out[0], 5 + 3.5f);
  const float nan4[4] = {std::nanf(""), 1, 0, 0};
  four.eval(nan4, out);
  EXPECT_FLOAT_EQ(out[0], 4);
  // Five inputs go multilinear; a NaN in an input with two points gives NaN.
  const clut::Clut five = clut::Clut::create({2, 2, 2, 2, 2}, 1, std::vector<float>(32, 1.0f));
  const float in5[5] = {0.3f, 0.1f, 0.9f, 0.5f, 1.0f};
  five.eval(in5, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  const float nan5[5] = {0.3f, std::nanf(""), 0.9f, 0.5f, 1.0f};
  five.eval(nan5, out);
  EXPECT_TRUE(std::isnan(out[0]));
}

// ---- pipeline evaluation -----------------------------------------------------------------

std::vector<float> run(const std::vector<Stage>& stages, std::vector<float> in,
                       std::size_t outputs = 3) {
  Pipeline p{stages, in.size(), outputs};
  std::vector<float> out(outputs);
  p.eval(in, out);
  return out;
}

TEST(PipelineEval, Stages) {
  struct Case {
    const char* what;
    std::vector<Stage> stages;
    std::vector<float> in, want;
  };
  const float v2 = 65280.0f / 65535.0f;
  const Case cases[] = {
      {"no stages pads with zeros", {}, {0.25f, 0.5f}, {0.25f, 0.5f, 0}},
      {"lab to xyz of white", {{pipeline::LabToXyz{}}}, {100, 0, 0}, {0.9642f, 1, 0.8249f}},
      {"xyz to lab of white", {{pipeline::XyzToLab{}}}, {0.9642f, 1, 0.8249f}, {100, 0, 0}},
      {"xyz to lab raises negatives", {{pipeline::XyzToLab{}}}, {-0.1f, 0, 0}, {0, 0, 0}},
      {"encode lab v4", {{pipeline::EncodeLabV4{}}}, {100, 0, 200}, {1, 128 / 255.0f, 1}},
      {"decode lab v4", {{pipeline::DecodeLabV4{}}}, {0, 0, 0}, {0, -128, -128}},
      {"decode lab v2", {{pipeline::DecodeLabV2{}}}, {v2, v2, v2}, {100, 127, 127}},
      {"decode xyz", {{pipeline::DecodeXyz{}}}, {1, 1, 1}, {1.999969482421875f, 1.999969482421875f, 1.999969482421875f}},
      {"encode xyz clamps", {{pipeline::EncodeXyz{}}}, {2.5f, 0, 1}, {1, 0, 0.50000763f}},
      {"more curves than channels", {{pipeline::Curves{{table({1, 0}), table({1, 0}), table({0, 0.5f})}}}}, {0.25f}, {0.75f, 1, 0}},
      {"1 x 3 matrix", {pipeline::Stage{pipeline::Matrix{{1, 2, 3}, {0.5}, 1, 3}}}, {1, 1, 1}, {6.5f, 1, 1}},
      {"3 x 1 matrix", {pipeline::Stage{pipeline::Matrix{{1, 2, 3}, {0, 0, 1}, 3, 1}}}, {2}, {2, 4, 7}},
      {"clut sees zeros beyond the channels", {pipeline::Stage{clut::Clut::create({2, 2}, 1, {0, 1, 2, 3})}}, {1}, {2, 0, 0}},
      {"inverse gamma", {{pipeline::InverseCurves{{Curve{curve::Gamma{2.0}}}}}}, {0.25f}, {0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = run(c.stages, c.in);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 2e-5) << c.what << " " << k;
  }
  const std::vector<float> clamped = run({{pipeline::Clamp{}}}, {std::nanf(""), -2, 3});
  EXPECT_TRUE(std::isnan(clamped[0]));
  EXPECT_EQ(clamped[1], 0);
  EXPECT_EQ(clamped[2], 1);
}

// ---- optimisation ----------------------------------------------------------------------------

Stage mat(double diag, double offset = 0.0) {
  return Stage{pipeline::Matrix{{diag, 0, 0, 0, diag, 0, 0, 0, diag}, {offset, 0, 0}, 3, 3}};
}

std::vector<std::size_t> kinds(const std::vector<Stage>& s) {
  std::vector<std::size_t> k;
  for (const Stage& st : s) k.push_back(st.v.index());
  return k;
}

TEST(PipelineOptimize, Rules) {
  std::vector<float> ramp(256);
  for (int j = 0; j < 256; ++j) ramp[j] = static_cast<float>(j) / 255.0f;
  std::vector<float> nudged = ramp;
  nudged[100] += 2.0f / 65535.0f;
  const Stage gamma1{pipeline::Curves{{Curve{curve::Gamma{1.0}}, Curve{curve::Gamma{1.0}}, Curve{curve::Gamma{1.0}}}}};
  const Stage gamma22{pipeline::Curves{{Curve{curve::Gamma{1.0}}, Curve{curve::Gamma{2.2}}, Curve{curve::Gamma{1.0}}}}};
  struct Case {
    const char* what;
    std::vector<Stage> in;
    std::vector<std::size_t> want;  // stage kinds after
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"xyz/lab pair", {{pipeline::XyzToLab{}}, {pipeline::LabToXyz{}}}, {}},
      {"lab v2 pair", {{pipeline::EncodeLabV2{}}, {pipeline::DecodeLabV2{}}}, {}},
      {"xyz pair", {{pipeline::DecodeXyz{}}, {pipeline::EncodeXyz{}}}, {}},
      {"not adjacent", {{pipeline::EncodeXyz{}}, {pipeline::Clamp{}}, {pipeline::DecodeXyz{}}}, {11, 12, 10}},
      {"two equal conversions stay", {{pipeline::DecodeXyz{}}, {pipeline::DecodeXyz{}}}, {10, 10}},
      {"cascade into one matrix", {mat(2), {pipeline::XyzToLab{}}, {pipeline::LabToXyz{}}, mat(3, 1)}, {2}},
      {"near-identity matrix dropped", {mat(1 + 5e-13)}, {}},
      {"matrix off the identity stays", {mat(1 + 2e-12)}, {2}},
      {"identity with an offset stays", {mat(1, 1e-9)}, {2}},
      {"gamma 1 curves dropped", {gamma1}, {}},
      {"one gamma 2.2 keeps the stage", {gamma22}, {0}},
      {"ramp table is an identity", {{pipeline::Curves{{table(ramp)}}}}, {}},
      {"nudged ramp is not", {{pipeline::Curves{{table(nudged)}}}}, {0}},
      {"parametric type 1 never counts", {{pipeline::InverseCurves{{para(1, {1, 1, 0, 0, 0, 0, 0})}}}}, {1}},
      {"clut untouched", {pipeline::Stage{clut::Clut::create({2}, 1, {0, 1})}}, {3}},
  };
  for (const Case& c : cases) {
    Pipeline p{c.in, 3, 3};
    p.optimize();
    EXPECT_EQ(kinds(p.stages), c.want) << c.what;
    EXPECT_EQ(p.inputs, 3u);
    EXPECT_EQ(p.outputs, 3u);
  }
  // The merged matrix is B x A with offsets combined: x -> 3 (2x) + 1 on channel 0.
  Pipeline p{{mat(2), {pipeline::XyzToLab{}}, {pipeline::LabToXyz{}}, mat(3, 1)}, 3, 3};
  p.optimize();
  const auto& m = std::get<pipeline::Matrix>(p.stages[0].v);
  EXPECT_EQ(m.coeffs, (std::vector<double>{6, 0, 0, 0, 6, 0, 0, 0, 6}));
  EXPECT_EQ(m.offset, (std::vector<double>{1, 0, 0}));
  // A matrix and its inverse merge into one matrix close to the identity, which stays.
  const double a = 1.0 / 3.0;
  Pipeline q{{mat(3), Stage{pipeline::Matrix{{a, 0, 0, 0, a, 0, 0, 0, a}, {0, 0, 0}, 3, 3}}}, 3, 3};
  q.optimize();
  ASSERT_EQ(q.stages.size(), 1u);
  // The optimised pipeline computes what the original did (inside the encodings' range).
  Pipeline orig{{mat(0.5), {pipeline::EncodeXyz{}}, {pipeline::DecodeXyz{}}, gamma22, mat(0.9, 0.01)}, 3, 3};
  Pipeline opt = orig;
  opt.optimize();
  const float in[3] = {0.2f, 0.6f, 0.9f};
  float a1[3], a2[3];
  orig.eval(in, a1);
  opt.eval(in, a2);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a1[k], a2[k], 1e-6);
}

}  // namespace pipeline_test
}  // namespace brevanto
