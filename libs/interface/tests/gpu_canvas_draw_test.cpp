// The GPU canvas on a headless device (EGL surfaceless): documents composited by the CPU
// compositor, uploaded in bands and painted into an offscreen frame, checked against a
// CPU evaluation of the canvas formulas; mip levels against numpy; refresh paths and
// their reasons; uniform writes of a still frame; released textures.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/image.hpp"
#include "compose/core/renderer.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "gpu/device/gl_objects.hpp"
#include "gpu/testing/glslang_check.hpp"
#include "gpu/tests/headless_gpu.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/host.hpp"
#include "interface/gpu_canvas/gpu_canvas.hpp"
#include "interface/gpu_canvas/gpu_info.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"

namespace brevanto::gpu_canvas {
namespace gpu_canvas_draw_test {

using namespace brevanto::testing;

// Sets (or with nullptr unsets) an environment variable for the scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A document of 16 x 16 blocks, each of one colour and alpha.
std::shared_ptr<const Document> block_doc(std::uint32_t w, std::uint32_t h, SampleType depth = SampleType::U8) {
  Document d = Document::create("blocks", w, h, ColorMode::Rgb, depth);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(depth),
                                                        {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                                                        [](std::int32_t x, std::int32_t y) {
                                                          const int b = (x / 16) * 7 + (y / 16) * 3;
                                                          const float alphas[] = {1.0f, 0.5f, 0.75f, 0.3f};
                                                          return Px{static_cast<float>((b * 37) % 256) / 255.0f,
                                                                    static_cast<float>((b * 91) % 256) / 255.0f,
                                                                    static_cast<float>((b * 53) % 256) / 255.0f,
                                                                    alphas[b % 4]};
                                                        })));
  return std::make_shared<const Document>(std::move(d));
}

std::shared_ptr<const Document> noise_doc(std::uint32_t w, std::uint32_t h, std::uint32_t seed, DocId id = {}) {
  Document d = Document::create("noise", w, h, ColorMode::Rgb, SampleType::U8);
  if (id.value != 0) d.id = id;
  d.layers.push_back(test::raster(
      "L", test::surface_of(test::rgba_format(SampleType::U8),
                            {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, test::noise(seed))));
  return std::make_shared<const Document>(std::move(d));
}

// The composite of the document as premultiplied 8-bit texels, the canvas's conversion.
std::vector<std::uint8_t> expected_texels(const std::shared_ptr<const Document>& doc) {
  auto buf = flatten(doc);
  EXPECT_TRUE(buf.has_value());
  std::vector<std::byte> out;
  texels_into(gpu::TextureFormat::Rgba8Unorm, {buf->pixels.data(), buf->pixels.size()}, out);
  std::vector<std::uint8_t> bytes(out.size());
  std::memcpy(bytes.data(), out.data(), out.size());
  return bytes;
}

// Level 0 of the key's textures read back as one picture.
std::vector<std::uint8_t> read_level0(GpuCanvas& canvas, std::uint64_t key) {
  std::shared_lock lock(canvas.store()->lock);
  const DocTextures& t = canvas.store()->resources->docs.at(key);
  std::vector<std::uint8_t> out(std::size_t{t.size[0]} * t.size[1] * 4);
  for (const Tile& tile : t.tiles) {
    auto got = canvas.gpu().queue.read_texture({tile.texture, 0, {}}, {tile.width, tile.height, 1});
    EXPECT_TRUE(got.has_value());
    for (std::uint32_t y = 0; y < tile.height; ++y)
      std::memcpy(out.data() + ((std::size_t{tile.y} + y) * t.size[0] + tile.x) * 4, got->data() + std::size_t{y} * tile.width * 4,
                  std::size_t{tile.width} * 4);
  }
  return out;
}

// The view of a whole document centred, at zoom 1, in the given uniform slot.
ViewParams view_of(const Document& doc, std::uint64_t view_key) {
  ViewParams p;
  p.doc = doc.id.value;
  p.doc_size = {doc.width, doc.height};
  p.center = {doc.width / 2.0f, doc.height / 2.0f};
  p.view_key = view_key;
  return p;
}

TEST(GpuCanvasDraw, CreatesValidProgramsAndPipelines) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr);
  g.device.push_error_scope(gpu::ErrorFilter::Validation);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto error = g.device.pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message();
  EXPECT_EQ(canvas.tile(), std::min<std::uint32_t>(8192, g.device.limits().max_texture_dimension_2d));
  {
    std::shared_lock lock(canvas.store()->lock);
    const Resources& r = *canvas.store()->resources;
    EXPECT_TRUE(r.tile_pipeline.valid());
    EXPECT_TRUE(r.shadow_pipeline.valid());
    EXPECT_TRUE(r.mip_pipeline.valid());
    EXPECT_TRUE(r.encode_pipeline.valid());
    EXPECT_EQ(r.mip_pipeline_16f.has_value(), canvas.high() != HighPolicy::Off);
    EXPECT_EQ(r.encode_pipeline_16f.has_value(), canvas.high() != HighPolicy::Off);
    EXPECT_FALSE(r.output_linear);
  }
  // A target that encodes sRGB makes the shader output linear values.
  GpuCanvas srgb = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt);
  {
    std::shared_lock lock(srgb.store()->lock);
    EXPECT_TRUE(srgb.store()->resources->output_linear);
  }
  const auto failures = glslang_failures(g.device.compiled_stages());
  if (!failures) GTEST_SKIP() << "glslangValidator is not installed";
  for (const std::string& f : *failures) ADD_FAILURE() << f;
}

TEST(GpuCanvasDraw, EnvironmentReachesTheCanvas) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const bool f16 = float_canvas_supported(g.adapter);
  {
    EnvScope tile("BREVANTO_GPU_TILE", "16"), high("BREVANTO_CANVAS_F16", "0");
    GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
    EXPECT_EQ(canvas.tile(), 64u);
    EXPECT_EQ(canvas.high(), HighPolicy::Off);
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_FALSE(canvas.store()->resources->mip_pipeline_16f.has_value());
  }
  {
    EnvScope tile("BREVANTO_GPU_TILE", "+999999999"), high("BREVANTO_CANVAS_F16", "1");
    GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
    EXPECT_EQ(canvas.tile(), g.device.limits().max_texture_dimension_2d);
    EXPECT_EQ(canvas.high(), f16 ? HighPolicy::Always : HighPolicy::Off);
  }
}

TEST(GpuCanvasDraw, AdapterMatchesGlxinfo) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  if (!std::filesystem::exists("/usr/bin/glxinfo") || !std::filesystem::exists("/usr/bin/xvfb-run"))
    GTEST_SKIP() << "glxinfo or xvfb-run is not installed";
  const ToolRun run = run_tool({"/usr/bin/xvfb-run", "-a", "/usr/bin/glxinfo", "-B"}, {.errors = ToolErrors::Discarded});
  if (run.status != 0) GTEST_SKIP() << "glxinfo could not run";
  auto value = [&](std::string_view key) {
    const auto at = run.out.find(key);
    if (at == std::string::npos) return std::string();
    const auto start = at + key.size(), end = run.out.find('\n', start);
    std::string v = run.out.substr(start, end - start);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  };
  GpuInfo info;
  info.set_adapter(g.adapter.info());
  EXPECT_EQ(info.adapter, value("OpenGL renderer string:"));
  EXPECT_EQ(info.backend, "gl");
  EXPECT_EQ(g.adapter.info().driver_info, value("OpenGL core profile version string:"));
  EXPECT_EQ(info.device_type == "cpu", value("Accelerated:") == "no");
  EXPECT_EQ(device_limits(g.adapter).max_texture_dimension_2d, g.adapter.limits().max_texture_dimension_2d);
  EXPECT_EQ(device_limits(g.adapter).max_texture_dimension_3d, 256u);
}

TEST(GpuCanvasDraw, MipLevelsAreBoxAveragesOfTheLevelAbove) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr), off("BREVANTO_CPU_COMPOSE", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto doc = noise_doc(128, 64, 5);
  const RefreshReport report = canvas.refresh(doc->id.value, doc, std::nullopt);
  EXPECT_EQ(report.path, "full");
  EXPECT_EQ(report.reason, std::string(kNoCompositor));
  EXPECT_EQ(report.pixels, 128u * 64u);
  EXPECT_EQ(read_level0(canvas, doc->id.value), expected_texels(doc));

  const std::string python = "/usr/bin/python3";
  if (run_tool({python, "-c", "import numpy"}, {.errors = ToolErrors::Discarded}).status != 0)
    GTEST_SKIP() << "python3-numpy is not installed";
  TempDir dir("brevanto-mips");
  std::shared_lock lock(canvas.store()->lock);
  const DocTextures& t = canvas.store()->resources->docs.at(doc->id.value);
  ASSERT_EQ(t.tiles.size(), 2u);
  for (const Tile& tile : t.tiles) {
    GLint immutable = 0;
    glGetTextureParameteriv(tile.texture.object()->name, GL_TEXTURE_IMMUTABLE_LEVELS, &immutable);
    EXPECT_EQ(static_cast<std::uint32_t>(immutable), tile.texture.mip_level_count());
    EXPECT_EQ(tile.texture.mip_level_count(), 7u);
    std::string args;
    for (std::uint32_t i = 0; i < tile.texture.mip_level_count(); ++i) {
      const std::uint32_t w = std::max(1u, tile.width >> i), h = std::max(1u, tile.height >> i);
      auto bytes = g.queue.read_texture({tile.texture, i, {}}, {w, h, 1});
      ASSERT_TRUE(bytes.has_value());
      const auto file = dir.path / ("level" + std::to_string(i));
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                  static_cast<std::streamsize>(bytes->size()));
    }
    const std::string script =
        "import numpy as np, sys\n"
        "d, n, w = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "worst = 0.0\n"
        "for i in range(1, n):\n"
        "    a = np.fromfile(f'{d}/level{i-1}', dtype=np.uint8).astype(np.float64).reshape(-1, max(1, w >> (i-1)), 4)\n"
        "    b = np.fromfile(f'{d}/level{i}', dtype=np.uint8).astype(np.float64).reshape(-1, max(1, w >> i), 4)\n"
        "    box = (a[0::2, 0::2] + a[1::2, 0::2] + a[0::2, 1::2] + a[1::2, 1::2]) / 4.0\n"
        "    worst = max(worst, np.abs(box - b).max())\n"
        "print(worst)\n";
    const ToolRun run = run_tool({python, "-c", script, dir.path.string(), std::to_string(tile.texture.mip_level_count()),
                                  std::to_string(tile.width)},
                                 {.errors = ToolErrors::WithOutput});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_LE(std::stod(run.out), 1.0) << "largest difference in 8-bit steps";
  }
}

// ---- Painting -----------------------------------------------------------------------------

constexpr std::uint32_t kTargetW = 256, kTargetH = 192;
constexpr std::array<double, 3> kClear{0.2, 0.3, 0.4};

struct Frame {
  std::vector<std::uint8_t> rgba;
  std::array<double, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * kTargetW + x) * 4;
    return {rgba[i] / 255.0, rgba[i + 1] / 255.0, rgba[i + 2] / 255.0};
  }
};

// One frame of the canvas's callback into a cleared offscreen target; its bytes as read
// back (4 per pixel, or 8 for a 16-bit float target).
std::vector<std::uint8_t> paint_bytes(GpuCanvas& canvas, const ViewParams& p, gpu::TextureFormat format,
                                      float ppp = 1.0f) {
  gpu::Gpu& g = canvas.gpu();
  gpu::Texture target = g.device.create_texture({"target", {kTargetW, kTargetH, 1}, 1, gpu::TextureDimension::D2,
                                                 format, gpu::TextureUsageRenderAttachment | gpu::TextureUsageCopySrc});
  const ui::Rect rect{{0, 0}, {kTargetW / ppp, kTargetH / ppp}};
  const ui::PaintInfo info{rect, rect, {static_cast<float>(kTargetW), static_cast<float>(kTargetH)}, ppp};
  auto cb = canvas.callback(rect, p);
  gpu::CommandEncoder enc = g.device.create_command_encoder("frame");
  cb->prepare(g, enc, info);
  {
    gpu::RenderPassEncoder pass = enc.begin_render_pass(
        {"frame", {{target.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {kClear[0], kClear[1], kClear[2], 1.0}}}});
    cb->paint(pass, info);
    pass.end();
  }
  g.queue.submit(enc.finish());
  auto bytes = g.queue.read_texture({target, 0, {}}, {kTargetW, kTargetH, 1});
  EXPECT_TRUE(bytes.has_value());
  std::vector<std::uint8_t> out(bytes->size());
  std::memcpy(out.data(), bytes->data(), bytes->size());
  return out;
}

Frame paint_frame(GpuCanvas& canvas, const ViewParams& p) {
  return {paint_bytes(canvas, p, gpu::TextureFormat::Rgba8Unorm)};
}

double coverage(double px, double py, double lox, double loy, double hix, double hiy, double sigma) {
  const double k = 0.70710678 / sigma;
  const double qx = (std::erf((px - lox) * k) - std::erf((px - hix) * k)) * 0.5;
  const double qy = (std::erf((py - loy) * k) - std::erf((py - hiy) * k)) * 0.5;
  return qx * qy;
}

struct PaintCase {
  float scale;
  float degrees;
  bool shadow;
  float checker;
};

TEST(GpuCanvasDraw, PaintedPixelsEqualTheCanvasFormulas) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr), off("BREVANTO_CPU_COMPOSE", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const std::uint32_t W = 64, H = 48;
  const auto doc = block_doc(W, H);
  canvas.upload_composite(doc->id.value, doc);
  const std::vector<std::uint8_t> texels = expected_texels(doc);

  std::vector<PaintCase> cases;
  for (float s : {0.5f, 1.0f, 1.5f, 2.5f})
    for (float deg : {0.0f, 30.0f})
      for (bool shadow : {true, false})
        for (float checker : {8.0f, 0.0f}) cases.push_back({s, deg, shadow, checker});
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " rotation " << c.degrees << " shadow " << c.shadow
                                    << " checker " << c.checker);
    CanvasStyle style;
    style.checker_size = c.checker;
    canvas.set_style(style);
    ViewParams p = view_of(*doc, 1);
    p.zoom = c.scale;
    p.rotation = c.degrees * std::numbers::pi_v<float> / 180.0f;
    p.shadow = c.shadow;
    const Frame f = paint_frame(canvas, p);

    const double s = c.scale, th = p.rotation, cs = std::abs(th) < 1e-8 ? 1.0 : std::cos(double(th)),
                 sn = std::abs(th) < 1e-8 ? 0.0 : std::sin(double(th));
    const double ox = std::round(kTargetW / 2.0 - s * p.center[0]), oy = std::round(kTargetH / 2.0 - s * p.center[1]);
    const double cx = ox + p.center[0] * s, cy = oy + p.center[1] * s, cw = c.checker > 0 ? std::round(c.checker) : 0;
    int checked = 0;
    for (std::uint32_t y = 0; y < kTargetH; ++y) {
      for (std::uint32_t x = 0; x < kTargetW; ++x) {
        const double qx = (x + 0.5 - cx) / s, qy = (y + 0.5 - cy) / s;
        const double dx = qx * cs + qy * sn + p.center[0], dy = -qx * sn + qy * cs + p.center[1];
        const double edge = std::min({dx, dy, W - dx, H - dy});  // distance to the document's border
        std::array<double, 3> want;
        if (edge > 0) {
          // Inside: away from block edges (filters of every mode see one colour there) and
          // from checker cell edges. At scale 1 unrotated every pixel is checked.
          const bool exact = s == 1.0 && c.degrees == 0.0f;
          const double bx = std::fmod(dx, 16.0), by = std::fmod(dy, 16.0);
          if (!exact && (bx < 4 || bx > 12 || by < 4 || by > 12)) continue;
          std::array<double, 3> check{1, 1, 1};
          if (cw > 0) {
            const double ux = dx * s / cw, uy = dy * s / cw;
            const double fx = ux - std::floor(ux), fy = uy - std::floor(uy);
            if (!exact && (fx < 0.02 || fx > 0.98 || fy < 0.02 || fy > 0.98)) continue;
            const double k = std::floor(ux) + std::floor(uy);
            const bool dark = (k * 0.5 - std::floor(k * 0.5)) > 0.25;
            check = dark ? std::array<double, 3>{0.8, 0.8, 0.8} : std::array<double, 3>{1, 1, 1};
          }
          const std::size_t i = (static_cast<std::size_t>(dy) * W + static_cast<std::size_t>(dx)) * 4;
          const double a = texels[i + 3] / 255.0;
          for (int ch = 0; ch < 3; ++ch) want[ch] = texels[i + ch] / 255.0 + check[ch] * (1 - a);
        } else {
          if (edge > -1.5 / s) continue;  // the border pixels belong to both draws
          double alpha = 0;
          if (c.shadow) {
            const double px = ox + dx * s, py = oy + dy * s, hx = ox + W * s, hy = oy + H * s;
            const double ambient = coverage(px, py - 7.0, ox, oy, hx, hy, 16.0) * 0.40;
            const double contact = coverage(px, py - 0.75, ox, oy, hx, hy, 1.25) * 0.30;
            alpha = 1 - (1 - ambient) * (1 - contact);
          }
          for (int ch = 0; ch < 3; ++ch) want[ch] = kClear[ch] * (1 - alpha);
        }
        const auto got = f.at(x, y);
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(got[ch], want[ch], 1.0 / 255 + 1e-3) << "pixel " << x << "," << y << " channel " << ch;
        ++checked;
      }
    }
    EXPECT_GT(checked, 500);
  }
}

TEST(GpuCanvasDraw, IdentityLookupChangesNothingAndWrongSizesAreIgnored) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr);
  // A float target, so that the comparison sees more than 8-bit steps.
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba16Float, std::nullopt);
  const auto doc = noise_doc(64, 48, 9);
  canvas.upload_composite(doc->id.value, doc);
  ViewParams p = view_of(*doc, 3);
  p.zoom = 2.0f;
  const auto plain = paint_bytes(canvas, p, gpu::TextureFormat::Rgba16Float);
  auto worst_after = [&](std::uint64_t view_key) {
    p.display_mode = 1;
    p.view_key = view_key;
    const auto looked = paint_bytes(canvas, p, gpu::TextureFormat::Rgba16Float);
    EXPECT_EQ(plain.size(), looked.size());
    double worst = 0;
    for (std::size_t i = 0; i + 1 < plain.size(); i += 2) {
      std::uint16_t a, b;
      std::memcpy(&a, plain.data() + i, 2);
      std::memcpy(&b, looked.data() + i, 2);
      worst = std::max<double>(worst, std::fabs(codecs::f16_to_f32(a) - codecs::f16_to_f32(b)));
    }
    return worst;
  };
  // The built-in 2-cube: its output is the filter's interpolation between 0 and 1, whose
  // weights texture units keep to 8 bits (1/256).
  EXPECT_LE(worst_after(4), 1.0 / 256 + 1e-4);
  // An identity table of the display size (33, red fastest): within 0.0025.
  std::vector<std::uint8_t> identity(33 * 33 * 33 * 4);
  for (std::uint32_t b = 0; b < 33; ++b)
    for (std::uint32_t gg = 0; gg < 33; ++gg)
      for (std::uint32_t r = 0; r < 33; ++r) {
        std::uint8_t* t = identity.data() + ((b * 33 + gg) * 33 + r) * 4;
        t[0] = static_cast<std::uint8_t>(std::lround(r * 255.0 / 32));
        t[1] = static_cast<std::uint8_t>(std::lround(gg * 255.0 / 32));
        t[2] = static_cast<std::uint8_t>(std::lround(b * 255.0 / 32));
        t[3] = 0;
      }
  canvas.set_display_lut(doc->id.value, 0, 33, identity);
  // llvmpipe's default sampler for 8-bit textures filters in 8-bit fixed point, which
  // rounds the looked-up value to 1/256; its float sampler (GALLIVM_PERF=no_aos_sampling,
  // read once per process) keeps the table's own precision. This test runs itself again
  // in a child process with that sampler for the 0.0025 bound.
  const bool precise = std::getenv("BREVANTO_TEST_FLOAT_SAMPLER") != nullptr;
  EXPECT_LE(worst_after(5), precise ? 0.0025 : 1.0 / 256 + 1e-4);
  canvas.set_display_lut(doc->id.value, 0, 33, std::nullopt);
  if (!precise) {
    std::vector<std::string> env{"GALLIVM_PERF=no_aos_sampling", "BREVANTO_TEST_FLOAT_SAMPLER=1"};
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("GALLIVM_PERF=") && !std::string_view(*e).starts_with("GTEST_"))
        env.emplace_back(*e);
    const ToolRun child = run_tool({std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--gtest_filter=GpuCanvasDraw.IdentityLookupChangesNothingAndWrongSizesAreIgnored"},
                                   {.errors = ToolErrors::WithOutput, .env = env});
    EXPECT_EQ(child.status, 0) << child.out;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  }

  auto luts = [&] {
    std::shared_lock lock(canvas.store()->lock);
    return canvas.store()->resources->luts.size();
  };
  std::vector<std::uint8_t> cube(33 * 33 * 33 * 4, 128);
  canvas.set_display_lut(doc->id.value, 0, 33, std::span<const std::uint8_t>(cube).first(143'747));
  EXPECT_EQ(luts(), 0u);
  canvas.set_display_lut(doc->id.value, 0, 1, std::span<const std::uint8_t>(cube).first(4));
  EXPECT_EQ(luts(), 0u);
  canvas.set_display_lut(doc->id.value, 0, 1024, std::span<const std::uint8_t>());  // 1024³·4 wraps in 32 bits
  EXPECT_EQ(luts(), 0u);
  canvas.set_display_lut(doc->id.value, 0, 33, cube);
  EXPECT_EQ(luts(), 1u);
  canvas.set_display_lut(doc->id.value, 0, 33, std::span<const std::uint8_t>(cube).first(10));
  EXPECT_EQ(luts(), 1u);  // the table before stays
  canvas.set_display_lut(doc->id.value, 0, 33, std::nullopt);
  EXPECT_EQ(luts(), 0u);
}

// Through the toolkit: the view's paint callback added to a pass and run by the
// interface renderer (prepare before its render pass, paint inside it).
TEST(GpuCanvasDraw, ToolkitFramesDrawTheDocument) {
  ui::FrameRunnerOptions o;
  o.width = 120;
  o.height = 90;
  auto made = ui::FrameRunner::create(o);
  if (!made) GTEST_SKIP() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& runner = **made;
  runner.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  GpuCanvas canvas = GpuCanvas::with_tile(runner.gpu(), gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  Document d = Document::create("opaque", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(SampleType::U8), {0, 0, 40, 30},
                                                        test::solid(Px{0.2f, 0.6f, 1.0f, 1.0f}))));
  const auto doc = std::make_shared<const Document>(std::move(d));
  EXPECT_EQ(canvas.refresh(doc->id.value, doc, std::nullopt).path, "full");
  const ViewParams p = view_of(*doc, 1);
  runner.frames(2, [&](ui::Ui& ui) { canvas.paint(ui, {{0, 0}, {120, 90}}, p); });
  auto px = runner.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  const std::size_t centre = (std::size_t{45} * 120 + 60) * 4;
  EXPECT_NEAR((*px)[centre], 51, 1);
  EXPECT_NEAR((*px)[centre + 1], 153, 1);
  EXPECT_NEAR((*px)[centre + 2], 255, 1);
  std::shared_lock lock(canvas.store()->lock);
  EXPECT_EQ(canvas.store()->resources->views.at(1).writes, 1u);  // two frames, one write
}

TEST(GpuCanvasDraw, StillFrameWritesItsUniformOnce) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto doc = noise_doc(32, 32, 1);
  canvas.upload_composite(doc->id.value, doc);
  ViewParams p = view_of(*doc, 7);
  const ui::Rect rect{{0, 0}, {100, 100}};
  const ui::PaintInfo info{rect, rect, {100, 100}, 1.0f};
  auto writes = [&] {
    std::shared_lock lock(canvas.store()->lock);
    return canvas.store()->resources->views.at(7).writes;
  };
  for (int i = 0; i < 100; ++i) {
    gpu::CommandEncoder enc = g.device.create_command_encoder();
    canvas.callback(rect, p)->prepare(g, enc, info);
  }
  EXPECT_EQ(writes(), 1u);
  p.zoom = 2.0f;
  gpu::CommandEncoder enc = g.device.create_command_encoder();
  canvas.callback(rect, p)->prepare(g, enc, info);
  EXPECT_EQ(writes(), 2u);
}

// ---- Refresh ------------------------------------------------------------------------------

TEST(GpuCanvasRefresh, PathsAndReasons) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), tile("BREVANTO_GPU_TILE", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto first = noise_doc(150, 100, 1);
  const std::uint64_t key = first->id.value;
  RefreshReport r = canvas.refresh(key, first, Rect{0, 0, 10, 10});  // no textures yet: full
  EXPECT_EQ(r.path, "full");
  EXPECT_EQ(r.reason, std::string(kNoCompositor));
  EXPECT_EQ(r.pixels, 150u * 100u);
  const std::vector<std::uint8_t> before = read_level0(canvas, key);
  EXPECT_EQ(before, expected_texels(first));

  // The same document edited: only the dirty rectangle is brought up to date.
  const auto second = noise_doc(150, 100, 2, first->id);
  const Rect dirty{50, 40, 130, 90};  // across tile borders
  r = canvas.refresh(key, second, dirty);
  EXPECT_EQ(r.path, "rect");
  EXPECT_EQ(r.reason, std::string(kNoCompositor));  // kept from the first failure
  EXPECT_EQ(r.pixels, 80u * 50u);
  const std::vector<std::uint8_t> after = read_level0(canvas, key), want = expected_texels(second);
  std::size_t inside_wrong = 0, outside_changed = 0;
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 150; ++x) {
      const std::size_t i = (std::size_t(y) * 150 + std::size_t(x)) * 4;
      const bool in = dirty.contains(x, y);
      for (int c = 0; c < 4; ++c) {
        if (in && after[i + c] != want[i + c]) ++inside_wrong;
        if (!in && after[i + c] != before[i + c]) ++outside_changed;
      }
    }
  EXPECT_EQ(inside_wrong, 0u);
  EXPECT_EQ(outside_changed, 0u);

  // A dirty rectangle outside the document does nothing.
  const auto third = noise_doc(150, 100, 3, first->id);
  r = canvas.refresh(key, third, Rect{200, 200, 300, 300});
  EXPECT_EQ(r.path, "rect");
  EXPECT_EQ(r.pixels, 0u);
  EXPECT_FALSE(r.reason.has_value());
  EXPECT_EQ(read_level0(canvas, key), after);

  // A preview key takes the CPU road with its own reason.
  r = canvas.refresh(key + 1000, third, std::nullopt);
  EXPECT_EQ(r.path, "full");
  EXPECT_EQ(r.reason, "preview texture");

  // Over the texture budget: the textures go.
  {
    std::unique_lock lock(canvas.store()->lock);
    canvas.store()->resources->texture_budget = 1000;
  }
  r = canvas.refresh(key, third, std::nullopt);
  EXPECT_EQ(r.path, "over-budget");
  EXPECT_EQ(r.reason, "the canvas exceeds the GPU texture budget; drawing it on the CPU canvas");
  EXPECT_FALSE(canvas.has(key, {150, 100}));

  // A lost device.
  g.device.simulate_loss("test loss");
  r = canvas.refresh(key, third, std::nullopt);
  EXPECT_EQ(r.path, "lost");
  ASSERT_TRUE(r.reason.has_value());
  EXPECT_TRUE(r.reason->starts_with("GPU device lost")) << *r.reason;
  EXPECT_EQ(r.pixels, 0u);
}

TEST(GpuCanvasRefresh, CpuComposeVariableEvenEmptyGivesItsReason) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope cpu("BREVANTO_CPU_COMPOSE", "");
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto doc = noise_doc(40, 30, 4);
  const RefreshReport r = canvas.refresh(doc->id.value, doc, std::nullopt);
  EXPECT_EQ(r.path, "full");
  EXPECT_EQ(r.reason, "disabled by BREVANTO_CPU_COMPOSE");
  EXPECT_FALSE(canvas.supports(*doc));
}

TEST(GpuCanvasRefresh, ClosedDocumentsReleaseTheirTextures) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto a = noise_doc(40, 30, 4), b = noise_doc(30, 40, 5);
  canvas.refresh(a->id.value, a, std::nullopt);
  canvas.refresh(b->id.value, b, std::nullopt);
  std::vector<std::uint8_t> cube(8 * 4, 0);
  canvas.set_display_lut(a->id.value, 0, 2, cube);
  std::weak_ptr<gpu::TextureObject> texture;
  {
    std::shared_lock lock(canvas.store()->lock);
    texture = canvas.store()->resources->docs.at(a->id.value).tiles.at(0).texture.object();
  }
  (void)paint_frame(canvas, view_of(*a, 9));
  const std::uint64_t open[] = {b->id.value};
  canvas.retain(open);
  {
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_EQ(canvas.store()->resources->docs.size(), 1u);
    EXPECT_TRUE(canvas.store()->resources->luts.empty());
    EXPECT_EQ(canvas.store()->resources->views.size(), 1u);  // view slots stay
  }
  EXPECT_TRUE(texture.expired());
  canvas.retain({});
  {
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_EQ(canvas.store()->resources->docs.size(), 0u);
  }
  canvas.release();
  EXPECT_FALSE(canvas.supports(*a));
  {
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_EQ(canvas.store()->resources->compositor_error, "GPU canvas released");
    EXPECT_TRUE(canvas.store()->resources->views.empty());
  }
}

TEST(GpuCanvasRefresh, DeepDocumentsGetHalfFloatTextures) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope f16("BREVANTO_CANVAS_F16", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  if (canvas.high() == HighPolicy::Off) GTEST_SKIP() << "no float canvas on this adapter";
  const auto doc = block_doc(100, 70, SampleType::U16);
  canvas.refresh(doc->id.value, doc, std::nullopt);
  ASSERT_EQ(canvas.format_of(doc->id.value), gpu::TextureFormat::Rgba16Float);
  auto buf = flatten(doc);
  ASSERT_TRUE(buf.has_value());
  std::vector<std::byte> want;
  texels_into(gpu::TextureFormat::Rgba16Float, {buf->pixels.data(), buf->pixels.size()}, want);
  std::shared_lock lock(canvas.store()->lock);
  const DocTextures& t = canvas.store()->resources->docs.at(doc->id.value);
  for (const Tile& tile : t.tiles) {
    auto got = g.queue.read_texture({tile.texture, 0, {}}, {tile.width, tile.height, 1});
    ASSERT_TRUE(got.has_value());
    for (std::uint32_t y = 0; y < tile.height; ++y)
      ASSERT_EQ(std::memcmp(got->data() + std::size_t{y} * tile.width * 8,
                            want.data() + ((std::size_t{tile.y} + y) * 100 + tile.x) * 8, std::size_t{tile.width} * 8),
                0);
  }
}

// The application object takes the window's device: the adapter goes into the timing
// record and the canvas is made with the tile edge of the "cacheTileSize" preference.
TEST(GpuCanvasApp, DeviceHandedToTheAppMakesTheCanvas) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr);
  auto app = interface::create_app(std::make_unique<Session>(), interface::Services{}, interface::Seams{});
  EXPECT_EQ(app->perf.info.canvas, "cpu");
  EXPECT_EQ(app->gpu_canvas, nullptr);
  app->session->prefs->performance.cache_tile_size = 1024;
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  EXPECT_EQ(app->gpu_canvas->tile(), std::min<std::uint32_t>(1024, g.device.limits().max_texture_dimension_2d));
  EXPECT_EQ(app->perf.info.canvas, "gpu");
  EXPECT_EQ(app->perf.info.adapter, g.adapter.info().name);
  EXPECT_EQ(app->perf.info.lines()[5], "Image compositor: GPU");

  app->perf.span("canvas", 1.23456);
  app->perf.span("half", 0.125);
  EXPECT_EQ(app->perf.spans.at("canvas"), 1.23);
  EXPECT_EQ(app->perf.spans.at("half"), 0.13);
  app->perf.gpu_uploads = 5;
  app->perf.gpu_fallback = "x";
  app->perf.record("full", 10, 1.0, 2.0);
  EXPECT_EQ(app->perf.gpu_uploads, 0u);
  EXPECT_EQ(app->perf.gpu_fallback, "x");
  app->perf.record("gpu-rect", 4, 0.5, 0.0);
  EXPECT_FALSE(app->perf.gpu_fallback.has_value());
  EXPECT_EQ(app->perf.last_refresh, "gpu-rect");
  EXPECT_EQ(app->perf.last_refresh_px, 4u);
}

}  // namespace gpu_canvas_draw_test
}  // namespace brevanto::gpu_canvas
