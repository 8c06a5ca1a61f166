// The composite kernels on a headless device (llvmpipe without a GPU), each pass held
// against the plan interpreter (the CPU compositor's per-pixel functions) within its
// class: 2e-6 for arithmetic on 8-bit content, 1e-4 where pow, cbrt, exp, atan2 or sqrt
// enter, 1e-3·max(1, |v|) for float content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "base/testing/outside_tool.hpp"
#include "color/pixel.hpp"
#include "compose/core/psblend.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "gpu/compositor/plan.hpp"
#include "gpu/compositor/kernels.hpp"
#include "gpu/compositor/programs.hpp"
#include "gpu/testing/glslang_check.hpp"
#include "headless_gpu.hpp"
#include "kernel_rig.hpp"
#include "plan_interpreter.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;
using gpu_testing::KernelInputs;
using gpu_testing::KernelRig;

constexpr Rect kChunk{5, 3, 5 + 24, 3 + 16};

struct Tolerance {
  float abs = 2e-6f;
  bool relative = false;  // 1e-3·max(1, |v|)
};

// Straight RGBA with 8-bit values (k / 255), alpha a mix of 0, 1 and between.
Buffer eight_bit(std::uint32_t seed, bool hdr = false) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Buffer b(kChunk);
  for (std::size_t i = 0; i < b.pixels.size(); ++i) {
    Px& p = b.pixels[i];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(byte(rng)) / 255.0f * (hdr ? 3.0f : 1.0f);
    const int a = i % 9 == 0 ? 0 : i % 7 == 0 ? 255 : byte(rng);
    p[3] = static_cast<float>(a) / 255.0f;
  }
  return b;
}

std::string worst(const Buffer& gpu, const Buffer& cpu, Tolerance t) {
  for (std::size_t i = 0; i < gpu.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const float g = gpu.pixels[i][c], e = cpu.pixels[i][c];
      const float lim = t.relative ? 1e-3f * std::max(1.0f, std::fabs(e)) : t.abs;
      if (!(std::fabs(g - e) <= lim))
        return "pixel " + std::to_string(i) + " channel " + std::to_string(c) + ": gpu " + std::to_string(g) +
               " cpu " + std::to_string(e);
    }
  return {};
}

class Kernels : public ::testing::Test {
 protected:
  // One device and one set of pipelines for the suite: building the program's pipelines
  // is most of the cost on a software adapter.
  static void SetUpTestSuite() {
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("LP_NUM_THREADS", "2", 1);
    made_ = new std::expected<gpu::Gpu, gpu::GpuError>(gpu::create_headless());
    if (*made_) rig_ = new KernelRig(**made_);
  }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
    delete made_;
    made_ = nullptr;
  }
  void SetUp() override {
    if (!*made_) BREVANTO_TOOL_MISSING() << "no headless GPU (Mesa, which scripts/setup installs): " << made_->error().message();
    ASSERT_TRUE(rig_->errors.empty()) << rig_->errors.front();
  }

  // The pass on the GPU and in the interpreter over the same inputs (slots 0..2 = A, B, C).
  std::string compare(Pass pass, const Document& doc, std::vector<Buffer> slots, Tolerance t,
                      const KernelInputs& extra = {}) {
    for (std::size_t i = 0; i < slots.size() && i < 3; ++i) pass.inputs[i] = static_cast<std::uint32_t>(i);
    pass.target = 3;
    gpu_testing::Interpreter interp(doc, kChunk);
    // Gradients as the kernels read them: from the pass's lookup rows.
    interp.lut_gradients = true;
    interp.slots = slots;
    interp.slots.resize(4, Buffer(kChunk));
    interp.run(pass);
    KernelInputs in = extra;
    for (const Buffer& b : slots) in.slots.push_back(&b);
    const Buffer got = rig_->run(pass, kChunk, in);
    if (!rig_->errors.empty()) return "GPU error: " + rig_->errors.front();
    return worst(got, interp.slots[3], t);
  }

  static std::expected<gpu::Gpu, gpu::GpuError>* made_;
  static KernelRig* rig_;
};
std::expected<gpu::Gpu, gpu::GpuError>* Kernels::made_ = nullptr;
KernelRig* Kernels::rig_ = nullptr;

TEST_F(Kernels, TheProgramPassesGlslangValidator) {
  const auto failures = testing::glslang_failures((*made_)->device.compiled_stages());
  if (!failures) BREVANTO_TOOL_MISSING() << "glslangValidator is not installed";
  for (const std::string& f : *failures) ADD_FAILURE() << f;
  // One vertex stage, the twelve composite and the nine effect-map entry points.
  EXPECT_GE((*made_)->device.compiled_stages().size(), 22u);
}

bool uses_transcendentals(BlendMode m) {
  return m == BlendMode::SoftLight;
}

TEST_F(Kernels, BlendEveryModeWithOpacityAndFill) {
  const Document rgb = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::U8);
  const std::vector<Buffer> in{eight_bit(1), eight_bit(2)};
  for (int m = 0; m < 34; ++m)
    for (const auto& [op, fill] : std::vector<std::pair<float, float>>{{1.0f, 1.0f}, {0.6f, 0.5f}, {0.8f, 0.0f}}) {
      Pass p;
      p.kernel = Kernel::Blend;
      p.mode = static_cast<std::uint8_t>(m);
      p.opacity = op;
      p.fill = fill;
      p.p4[3] = 1.0f;
      const Tolerance t{uses_transcendentals(static_cast<BlendMode>(m)) ? 1e-4f : 2e-6f};
      EXPECT_EQ(compare(p, rgb, in, t), "") << "mode " << m << " opacity " << op << " fill " << fill;
    }
}

TEST_F(Kernels, BlendInLabAndInFloatDocuments) {
  const Document lab = Document::create("k", 32, 32, ColorMode::Lab, SampleType::U8);
  const Document f32 = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::F32);
  const std::vector<Buffer> in{eight_bit(3), eight_bit(4)};
  const std::vector<Buffer> hdr{eight_bit(5, true), eight_bit(6, true)};
  for (int m : {1, 4, 11, 23, 24, 27}) {
    Pass p;
    p.kernel = Kernel::Blend;
    p.mode = static_cast<std::uint8_t>(m);
    p.opacity = 0.5f;
    p.p4[3] = 1.0f;
    p.flags = F_LAB;
    EXPECT_EQ(compare(p, lab, in, Tolerance{1e-4f}), "") << "Lab, mode " << m;
    p.flags = F_HDR;
    EXPECT_EQ(compare(p, f32, hdr, Tolerance{0.0f, true}), "") << "HDR, mode " << m;
  }
}

TEST_F(Kernels, TextGammaAtopAdjMixAndLerp) {
  const Document rgb = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::U8);
  const std::vector<Buffer> in{eight_bit(7), eight_bit(8), eight_bit(9)};
  for (int m : {1, 4, 9, 14, 19, 26}) {
    Pass atop;
    atop.kernel = Kernel::Atop;
    atop.mode = static_cast<std::uint8_t>(m);
    atop.opacity = 0.7f;
    atop.p4[3] = 1.0f;
    EXPECT_EQ(compare(atop, rgb, in, Tolerance{m == 14 ? 1e-4f : 2e-6f}), "") << "atop " << m;
    atop.flags = F_TEXT_GAMMA;
    atop.p4[3] = 1.45f;
    EXPECT_EQ(compare(atop, rgb, in, Tolerance{1e-4f}), "") << "atop with text gamma " << m;
    Pass blend = atop;
    blend.kernel = Kernel::Blend;
    EXPECT_EQ(compare(blend, rgb, in, Tolerance{1e-4f}), "") << "blend with text gamma " << m;
    Pass mix;
    mix.kernel = Kernel::AdjMix;
    mix.mode = static_cast<std::uint8_t>(m);
    mix.opacity = 0.4f;
    EXPECT_EQ(compare(mix, rgb, in, Tolerance{m == 14 ? 1e-4f : 2e-6f}), "") << "adjmix " << m;
  }
  Pass lerp;
  lerp.kernel = Kernel::Lerp;
  lerp.opacity = 0.3f;
  EXPECT_EQ(compare(lerp, rgb, in, Tolerance{}), "") << "coverage mix";
  lerp.flags = F_CHANNELS;
  lerp.p0 = {1, 0, 1, 1};
  EXPECT_EQ(compare(lerp, rgb, in, Tolerance{}), "") << "channels";
  lerp.flags = F_ADD_DIFF;
  EXPECT_EQ(compare(lerp, rgb, in, Tolerance{}), "") << "add difference";
  lerp.flags = F_QUANT;
  for (float steps : {255.0f, 32768.0f}) {
    lerp.p0 = {steps, 0, 0, 0};
    EXPECT_EQ(compare(lerp, rgb, in, Tolerance{}), "") << "quantise " << steps;
  }
}

// The quantising step after an adjustment meets exact half steps wherever an adjustment
// lands on one (a 10 % change of an 8-bit value, a 0.9 lookup corner); on the very same
// float the kernel must take a half up as the processor does, not to even nor down, or
// every such value would come out a step apart. The other tests' 8-bit inputs never sit on a
// half; here each channel holds one, (n + 0.5) / steps, alpha too.
TEST_F(Kernels, QuantisingRoundsExactHalfStepsAsTheProcessorDoes) {
  const Document rgb = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::U8);
  for (const float steps : {255.0f, 65535.0f}) {
    Buffer halves(kChunk);
    for (std::size_t i = 0; i < halves.pixels.size(); ++i)
      for (std::size_t c = 0; c < 4; ++c) {
        const float n = static_cast<float>((i * 4 + c) * 37 % static_cast<std::size_t>(steps));
        halves.pixels[i][c] = (n + 0.5f) / steps;
      }
    Pass lerp;
    lerp.kernel = Kernel::Lerp;
    lerp.flags = F_QUANT;
    lerp.p0 = {steps, 0, 0, 0};
    EXPECT_EQ(compare(lerp, rgb, {halves}, Tolerance{0.0f}), "") << "quantise " << steps;
  }
}

TEST_F(Kernels, EffectMergeInsideItsRectangleAndOverTheWholeChunk) {
  const Document rgb = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::U8);
  // C holds transparent pixels with a colour (every ninth), which the whole-chunk merge
  // clears outside its rectangle as well as inside.
  const std::vector<Buffer> in{eight_bit(11), eight_bit(12), eight_bit(13)};
  for (const std::uint32_t extra : {0u, F_NO_LAYER, F_ATOP}) {
    Pass m;
    m.kernel = Kernel::FxMerge;
    m.mode = 4;
    m.opacity = 0.6f;
    m.flags = extra;
    m.p4[3] = 1.0f;
    EXPECT_EQ(compare(m, rgb, in, Tolerance{}), "") << "merge, flags " << extra;
    if (extra == F_ATOP) continue;
    m.flags |= F_WHOLE;
    m.p1 = {9, 6, 21, 15};
    EXPECT_EQ(compare(m, rgb, in, Tolerance{}), "") << "whole-chunk merge, flags " << extra;
  }
}

TEST_F(Kernels, ContentAndMaskWithAndWithoutTextures) {
  const Document rgb = Document::create("k", 64, 64, ColorMode::Rgb, SampleType::U8);
  const Buffer pixels = eight_bit(10);
  Surface layer(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  {
    std::vector<float> flat;
    for (const Px& p : pixels.pixels) flat.insert(flat.end(), p.begin(), p.end());
    layer.write_region(kChunk, flat);
  }
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  std::vector<float> mask_values;
  {
    const Buffer m = eight_bit(11);
    for (const Px& p : m.pixels) mask_values.push_back(p[0]);
    mask.write_region(kChunk, mask_values);
    mask_values = mask.read_region(kChunk);
  }
  for (int variant = 0; variant < 4; ++variant) {
    Pass p;
    p.kernel = Kernel::Content;
    p.color = {0.25f, 0.5f, 0.75f, 0.5f};
    KernelInputs in;
    if (variant != 1) {
      p.tex = TexUse{TexUse::Kind::Doc, &layer, nullptr, LayerId{}, Role::Content};
      in.layer = &pixels;
    }
    if (variant >= 2) {
      MaskUse m;
      m.surface = &mask;
      m.density = variant == 3 ? 0.6f : 1.0f;
      m.default_ = 0.0f;
      p.mask = m;
      in.mask = mask_values;
    }
    EXPECT_EQ(compare(p, rgb, {}, Tolerance{}, in), "") << "content variant " << variant;
    Pass mp;
    mp.kernel = Kernel::Mask;
    mp.mask = p.mask;
    EXPECT_EQ(compare(mp, rgb, {eight_bit(12)}, Tolerance{}, in), "") << "mask variant " << variant;
  }
}

// The Content pass the planner makes for a gradient fill layer over a document of
// kChunk's size and more.
Pass gradient_pass(Document& d, const Fill::Gradient& g) {
  d.layers.clear();
  d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
  const auto p = plan(d);
  EXPECT_TRUE(p);
  if (!p) return Pass{};
  for (const Pass& pass : p->passes)
    if (pass.gradient) return pass;
  ADD_FAILURE() << "no gradient pass";
  return Pass{};
}

TEST_F(Kernels, GradientFillsOfEveryStyleDitheredAndQuantised) {
  auto rgb = [](float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; };
  Fill::Gradient g;
  g.stops = {{0.1f, rgb(0.9f, 0.1f, 0.2f)}, {0.55f, rgb(0.2f, 0.7f, 0.3f, 0.6f)}, {0.9f, rgb(0.1f, 0.2f, 1.0f)}};
  g.midpoints = {0.3f, 0.5f};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.4f}};
  g.angle = 35.0f;
  g.scale = 0.8f;
  g.offset = {0.1f, -0.2f};
  // Every style, reversed or not, at every depth: the position uses sqrt and atan2, so the
  // class is 1e-4 for 8-bit documents; with dither the 16-bit quantising and the float
  // documents are in the float class.
  for (int style = 0; style < 5; ++style)
    for (const bool reverse : {false, true})
      for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
        for (const bool dither : {false, true}) {
          if (dither && depth == SampleType::U8) continue;  // below, fed 8-bit centre values
          Document d = Document::create("k", 40, 30, ColorMode::Rgb, depth);
          Fill::Gradient v = g;
          v.style = static_cast<effects::GradientStyle>(style);
          v.reverse = reverse;
          v.dither = dither;
          const Pass p = gradient_pass(d, v);
          const Tolerance t = depth == SampleType::U8 ? Tolerance{1e-4f} : Tolerance{0.0f, true};
          EXPECT_EQ(compare(p, d, {}, t), "")
              << "style " << style << " reversed " << reverse << " depth " << static_cast<int>(depth) << " dither " << dither;
        }
  // Dither quantised to 8 bits over a ramp of 8-bit centre values: the noise and the
  // rounding are exact, so the first class holds.
  {
    Document d = Document::create("k", 40, 30, ColorMode::Rgb, SampleType::U8);
    Fill::Gradient flat;
    const Color c = rgb(51.0f / 255.0f, 128.0f / 255.0f, 1.0f, 0.5f);
    flat.stops = {{0.0f, c}, {1.0f, c}};
    flat.style = effects::GradientStyle::Radial;
    flat.dither = true;
    const Pass p = gradient_pass(d, flat);
    EXPECT_EQ(p.p2[2], 255.0f);
    EXPECT_EQ(compare(p, d, {}, Tolerance{}), "") << "dithered 8-bit";
  }
  // A gradient with a mask; a zero-width frame counts as one pixel and a scale of 0 as 0.001.
  {
    Document d = Document::create("k", 40, 30, ColorMode::Rgb, SampleType::U8);
    Pass p = gradient_pass(d, g);
    Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    std::vector<float> values;
    for (const Px& q : eight_bit(31).pixels) values.push_back(q[0]);
    mask.write_region(kChunk, values);
    values = mask.read_region(kChunk);
    MaskUse m;
    m.surface = &mask;
    m.density = 0.7f;
    p.mask = m;
    KernelInputs in;
    in.mask = values;
    EXPECT_EQ(compare(p, d, {}, Tolerance{1e-4f}, in), "") << "masked";
    p.mask.reset();
    for (int style = 0; style < 5; ++style) {
      p.p0 = {20.0f, 0.0f, 0.0f, static_cast<float>(style)};
      p.p1 = {7.0f, 4.0f, 0.0f, 0.0f};
      p.p3 = gradient_turn(Rect{7, 4, 7, 4}, 20.0f, p.p2[0], p.p2[1]);
      EXPECT_EQ(compare(p, d, {}, Tolerance{1e-4f}), "") << "zero-width frame, style " << style;
    }
    // The centre of a frame 21 pixels wide and high is pixel (10, 10)'s centre, where an
    // angle gradient has no direction: it takes the start angle, as the processor does.
    for (int style = 0; style < 5; ++style) {
      p.p0 = {20.0f, 1.0f, 0.0f, static_cast<float>(style)};
      p.p1 = {0.0f, 0.0f, 21.0f, 21.0f};
      p.p2 = {0.0f, 0.0f, 0.0f, 0.0f};
      p.p3 = gradient_turn(Rect{0, 0, 21, 21}, 20.0f, 0.0f, 0.0f);
      EXPECT_EQ(compare(p, d, {}, Tolerance{1e-4f}), "") << "a pixel at the centre, style " << style;
    }
  }
}

TEST_F(Kernels, AnAngleGradientsSeamFallsWhereTheProcessorPutsIt) {
  // Black at 0 and white at 1, so a pixel put on the other side of the seam than the
  // processor's is a whole unit off. The document's centre is pixel (17, 11)'s centre, so
  // the rays along these steps pass through pixel centres or within a last bit of them,
  // where an arc tangent a last bit off decides the side.
  auto rgb = [](float v) { return Color{ColorMode::Rgb, {v, v, v, 0.0f}, 1.0f}; };
  Fill::Gradient g;
  g.style = effects::GradientStyle::Angle;
  g.stops = {{0.0f, rgb(0.0f)}, {1.0f, rgb(1.0f)}};
  struct Step {
    int x, y;  // y upwards
  };
  const Step steps[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {2, 1},
                        {1, 2}, {-2, 1}, {3, -2}, {-3, -2}, {5, 1}, {1, -5}, {4, 3}, {-3, 4}};
  std::size_t rows = 0;
  for (const Step st : steps)
    for (const bool reverse : {false, true}) {
      Document d = Document::create("k", 35, 23, ColorMode::Rgb, SampleType::U8);
      Fill::Gradient v = g;
      v.angle = static_cast<float>(std::atan2(static_cast<double>(st.y), static_cast<double>(st.x)) * 180.0 / M_PI);
      v.reverse = reverse;
      const Pass p = gradient_pass(d, v);
      EXPECT_EQ(compare(p, d, {}, Tolerance{1e-4f}), "") << "step " << st.x << ", " << st.y << " reversed " << reverse;
      ++rows;
    }
  EXPECT_EQ(rows, 34u);
}

TEST_F(Kernels, EveryAdjustmentAgainstTheCpuAdjustment) {
  struct Case {
    const char* name;
    adjust::Adjustment a;
    float tol;
  };
  adjust::HueSaturation hs;
  hs.hue = 40;
  hs.saturation = 30;
  hs.lightness = -10;
  adjust::HueSaturation hs_ranges = hs;
  hs_ranges.ranges[1].saturation = 30;
  adjust::HueSaturation colorize = hs;
  colorize.colorize = true;
  adjust::Curves cv;
  cv.master = {{0.0f, 0.1f}, {0.5f, 0.7f}, {1.0f, 0.9f}};
  adjust::Levels lv;
  lv.master = {0.1f, 0.9f, 1.3f, 0.0f, 1.0f};
  adjust::BlackWhite bw;
  adjust::BlackWhite bw_tint;
  bw_tint.tint = std::array<float, 3>{0.9f, 0.7f, 0.4f};
  adjust::ChannelMixer mix;
  mix.matrix[0] = {0.5f, 0.3f, 0.2f, 0.05f};
  adjust::ColorLookup cl;
  cl.size = 2;
  cl.lut = std::make_shared<const std::vector<float>>(
      std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0.9f, 0.9f, 0.9f});
  adjust::ColorLookup cl_tet = cl;
  cl_tet.tetrahedral = true;
  adjust::GradientMap gm;
  gm.stops = {{0.1f, {1, 0, 0}}, {0.9f, {0, 0, 1}}};
  adjust::SelectiveColor sel;
  sel.adjustments[0] = {10, -20, 30, 5};
  sel.adjustments[7] = {-10, 10, 0, 0};
  const std::vector<Case> cases{
      {"brightness/contrast", adjust::BrightnessContrast{30, 20, false}, 1e-4f},
      {"legacy brightness/contrast", adjust::BrightnessContrast{30, 20, true}, 2e-6f},
      {"levels", lv, 2e-6f},
      {"curves", cv, 2e-6f},
      {"exposure", adjust::Exposure{0.5f, 0.02f, 1.1f}, 1e-4f},
      {"vibrance", adjust::Vibrance{40, 20}, 1e-4f},
      {"negative vibrance", adjust::Vibrance{-40, 0}, 1e-4f},
      {"hue/saturation", hs, 2e-6f},
      {"hue/saturation with ranges", hs_ranges, 2e-6f},
      {"colorize", colorize, 2e-6f},
      {"color balance", adjust::ColorBalance{{10, -20, 5}, {0, 30, -10}, {-5, 0, 20}, true}, 2e-6f},
      {"black & white", bw, 2e-6f},
      {"black & white tinted", bw_tint, 2e-6f},
      {"photo filter", adjust::PhotoFilter{{0.9f, 0.5f, 0.1f}, 0.4f, true}, 1e-4f},
      {"channel mixer", mix, 2e-6f},
      {"color lookup", cl, 2e-6f},
      {"color lookup tetrahedral", cl_tet, 2e-6f},
      {"invert", adjust::Invert{}, 2e-6f},
      {"posterize", adjust::Posterize{5}, 2e-6f},
      {"threshold", adjust::Threshold{0.5f}, 2e-6f},
      {"gradient map", gm, 2e-6f},
      {"selective color", sel, 2e-6f},
  };
  const Document rgb = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::U8);
  const std::vector<Buffer> in{eight_bit(13)};
  for (const Case& c : cases) {
    const AdjustProgram prog = adjustment_program(c.a, std::nullopt, SampleType::U8);
    Pass p;
    p.kernel = Kernel::Adjust;
    p.kind = prog.kind;
    p.p0 = prog.p0;
    p.p1 = prog.p1;
    p.p2 = prog.p2;
    p.p3 = prog.p3;
    if (prog.lut) p.lut = std::make_shared<const LutRows>(*prog.lut);
    p.adjustment = &c.a;
    EXPECT_EQ(compare(p, rgb, in, Tolerance{c.tol}), "") << c.name;
  }
}

// Edge rows of the kernels against exact expectations.
TEST_F(Kernels, EdgeCases) {
  const Document rgb = Document::create("k", 32, 32, ColorMode::Rgb, SampleType::U8);
  auto one = [&](Pass p, Px a, Px b) {
    Buffer A(kChunk), B(kChunk);
    for (Px& x : A.pixels) x = a;
    for (Px& x : B.pixels) x = b;
    p.inputs = {0u, 1u, std::nullopt, std::nullopt};
    KernelInputs in;
    in.slots = {&A, &B};
    return rig_->run(p, kChunk, in).pixels[0];
  };
  auto blend = [](int mode) {
    Pass p;
    p.kernel = Kernel::Blend;
    p.mode = static_cast<std::uint8_t>(mode);
    p.p4[3] = 1.0f;
    return p;
  };
  EXPECT_EQ(one(blend(5), {0.99995f, 0.99995f, 0.99995f, 1}, {0.3f, 0.0f, 1.0f, 1})[0], 1.0f) << "Color Burn";
  EXPECT_EQ(one(blend(10), {0.00005f, 0.00005f, 0.00005f, 1}, {0.3f, 0.9f, 1.0f, 1})[1], 0.0f) << "Color Dodge";
  const Px divide = one(blend(23), {0.0f, 0.5f, 0.0f, 1}, {0.0f, 0.0f, 0.0f, 1});
  EXPECT_EQ(divide[0], 0.0f);
  EXPECT_EQ(divide[1], 1.0f);
  EXPECT_EQ(one(blend(19), {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1})[0], 1.0f) << "Hard Mix";
  EXPECT_EQ(one(blend(31), {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1})[0], 0.0f) << "Xor";
  Pass hdr = blend(11);
  hdr.flags = F_HDR;
  EXPECT_NEAR(one(hdr, {0.8f, 0.8f, 0.8f, 1}, {0.7f, 0.7f, 0.7f, 1})[0], 1.5f, 1e-6f) << "Linear Dodge in 32 bits";
  // A transparent source leaves the backdrop bit for bit.
  const Px back{0.123f, 0.456f, 0.789f, 0.5f};
  EXPECT_EQ(one(blend(4), back, {1, 1, 1, 0}), back);
  // Lab Normal mixes in CIELAB: red over green at 50 % is not the RGB average.
  Pass lab = blend(1);
  lab.flags = F_LAB;
  lab.opacity = 0.5f;
  const Px l = one(lab, {0, 1, 0, 1}, {1, 0, 0, 1});
  EXPECT_GT(std::fabs(l[0] - 0.5f) + std::fabs(l[1] - 0.5f), 0.05f);
  // The 255-step quantising maps 0.5 to 128 / 255.
  Pass q;
  q.kernel = Kernel::Lerp;
  q.flags = F_QUANT;
  q.p0 = {255, 0, 0, 0};
  EXPECT_FLOAT_EQ(one(q, {0.5f, 0.5f, 0.5f, 0.5f}, {})[0], 128.0f / 255.0f);
  // lut at 1 reads entry 4095 only; values above clamp.
  Pass g;
  g.kernel = Kernel::Adjust;
  g.kind = adjust_kind::ToneTables;
  auto rows = std::make_shared<LutRows>(3, std::vector<float>(4096, 0.0f));
  for (auto& r : *rows) {
    r[4094] = 0.25f;
    r[4095] = 0.75f;
  }
  g.lut = rows;
  EXPECT_EQ(one(g, {1.0f, 1.5f, 0.0f, 1}, {})[0], 0.75f);
  EXPECT_EQ(one(g, {1.0f, 1.5f, 0.0f, 1}, {})[1], 0.75f);
  // Posterize with 2 levels gives only 0 and 1.
  Pass post;
  post.kernel = Kernel::Adjust;
  post.kind = adjust_kind::Posterize;
  post.p0 = {2, 0, 0, 0};
  const Px pz = one(post, {0.2f, 0.6f, 1.0f, 1}, {});
  EXPECT_EQ(pz[0], 0.0f);
  EXPECT_EQ(pz[1], 1.0f);
  EXPECT_EQ(pz[2], 1.0f);
  // The stroke end with no coverage returns the exterior unchanged.
  Pass end;
  end.kernel = Kernel::FxStrokeEnd;
  end.inputs = {0u, 1u, 0u, std::nullopt};
  Buffer A(kChunk), C(kChunk);
  for (Px& x : A.pixels) x = back;
  KernelInputs in;
  in.slots = {&A, &C, &C};
  EXPECT_EQ(rig_->run(end, kChunk, in).pixels[0], back);
}

// The effect-map kernels over a one-channel map of the effect region.
TEST_F(Kernels, EffectMapEdgeCases) {
  const Rect region{10, 20, 10 + 12, 20 + 6};
  const std::size_t w = 12;
  Buffer a(region);
  for (std::size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = {static_cast<float>(i % w) / 16.0f + 0.1f, 0, 0, 1};
  KernelInputs in;
  in.slots = {&a};
  auto red = [](const Buffer& b, std::size_t i) { return b.pixels[i][0]; };
  // Shift by (3, 0), outside 1, inverted.
  Pass shift;
  shift.kernel = Kernel::MShift;
  shift.inputs[0] = 0;
  shift.p0 = {3, 0, 1, 1};
  const Buffer s = rig_->run(shift, region, in);
  for (std::size_t i = 0; i < s.pixels.size(); ++i) {
    const std::size_t x = i % w;
    const float want = x < 3 ? 1.0f : 1.0f - red(a, i - 3);
    EXPECT_FLOAT_EQ(red(s, i), want) << i;
  }
  // Blur of a constant 1 with radius 2 at the first column sums only the taps inside.
  Buffer ones(region);
  for (Px& p : ones.pixels) p = {1, 0, 0, 1};
  Pass blur;
  blur.kernel = Kernel::MBlur;
  blur.p0 = {0, 2, 0, 0};
  auto weights = std::make_shared<LutRows>(1, std::vector<float>(4096, 0.0f));
  std::copy_n(std::array<float, 5>{0.1f, 0.2f, 0.4f, 0.2f, 0.1f}.begin(), 5, (*weights)[0].begin());
  blur.lut = weights;
  KernelInputs ones_in;
  ones_in.slots = {&ones};
  const Buffer b = rig_->run(blur, region, ones_in);
  EXPECT_NEAR(red(b, 0), 0.4f + 0.2f + 0.1f, 1e-6f);
  EXPECT_NEAR(red(b, 1), 0.9f, 1e-6f);
  EXPECT_NEAR(red(b, 5), 1.0f, 1e-6f);
  EXPECT_NEAR(red(b, w - 1), 0.7f, 1e-6f);
  // Stroke width 2: 1 up to distance 1.5, 0 from 2.5, linear between.
  Buffer dist(region);
  for (std::size_t i = 0; i < dist.pixels.size(); ++i) dist.pixels[i] = {static_cast<float>(i % w) * 0.25f, 0, 0, 1};
  Pass stroke;
  stroke.kernel = Kernel::MStroke;
  stroke.p0 = {2, 0, 0, 0};
  KernelInputs dist_in;
  dist_in.slots = {&dist};
  const Buffer st = rig_->run(stroke, region, dist_in);
  for (std::size_t x = 0; x < w; ++x) {
    const float d = static_cast<float>(x) * 0.25f;
    const float want = d <= 1.5f ? 1.0f : d >= 2.5f ? 0.0f : 2.5f - d;
    EXPECT_NEAR(red(st, x), want, 1e-6f) << d;
  }
  // Glow at d = solid gives 1; bevel height in mode 1 at the edge is 0.5; finish with
  // every flag is the contour of 1 − |a − b| times s.
  Pass glow;
  glow.kernel = Kernel::MGlow;
  glow.p0 = {0.1f, 0.001f, 0, 0};
  EXPECT_FLOAT_EQ(red(rig_->run(glow, region, in), 0), 1.0f);
  Buffer zero(region);
  for (Px& p : zero.pixels) p = {0, 0, 0, 1};
  Pass bevel;
  bevel.kernel = Kernel::MBevelH;
  bevel.p0 = {1, 4, 0, 0};
  KernelInputs zz;
  zz.slots = {&zero, &zero};
  EXPECT_FLOAT_EQ(red(rig_->run(bevel, region, zz), 0), 0.5f);
  Pass finish;
  finish.kernel = Kernel::MFinish;
  finish.p0 = {1, 1, 1, 1};
  auto contour = std::make_shared<LutRows>(1, std::vector<float>(4096));
  for (std::size_t i = 0; i < 4096; ++i) (*contour)[0][i] = static_cast<float>(i) / 4095.0f * 0.5f;
  finish.lut = contour;
  Buffer half(region);
  for (Px& p : half.pixels) p = {0.5f, 0, 0, 1};
  KernelInputs fin;
  fin.slots = {&a, &zero, nullptr, &half};
  const Buffer f = rig_->run(finish, region, fin);
  for (std::size_t i = 0; i < w; ++i) EXPECT_NEAR(red(f, i), (1.0f - red(a, i)) * 0.5f * 0.5f, 2e-6f) << i;
}

}  // namespace
}  // namespace brevanto
