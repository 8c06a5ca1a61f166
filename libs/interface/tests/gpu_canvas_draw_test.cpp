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
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/test_in_child.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/lut3d/lut3d.hpp"
#include "cms/transform/transform.hpp"
#include "codecs/image.hpp"
#include "compose/core/renderer.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "gpu/device/gl_objects.hpp"
#include "gpu/testing/glslang_check.hpp"
#include "gpu/tests/headless_gpu.hpp"
#include "doc/model/fill.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/program/host.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/gpu_info.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/display/gpu_canvas/layer_compositor.hpp"
#include "interface/tests/held_log.hpp"
#include "shell/logging/logging.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/render/redraw.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::gpu_canvas {
namespace gpu_canvas_draw_test {

using namespace brevanto::testing;

// Sets (or with nullptr unsets) an environment variable for the scope.
class EnvScope {
 public:
  // Keeps the pointer to the name, not a copy, so the name has to outlive the scope; the tests
  // pass string literals. A null value unsets the variable, while an empty string sets it to
  // empty, and the two differ for a variable whose mere presence counts.
  EnvScope(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the environment is changed, because the pointer
    // from getenv may stop being valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Puts back exactly what the constructor found: a variable that was absent is unset again and is
  // not left as an empty string. Several scopes in one block unwind in reverse order, so nested
  // scopes of the same name restore correctly.
  ~EnvScope() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Not owned; read again in the destructor.
  const char* name_;
  // Empty optional means the variable was not set at all, which is kept apart from a variable set
  // to an empty string.
  std::optional<std::string> old_;
};

// A document of 16 x 16 blocks, each of one colour and alpha.
std::shared_ptr<const Document> block_doc(std::uint32_t w, std::uint32_t h, SampleType depth = SampleType::U8) {
  // The raster layer covers the whole document, so no pixel falls back to an empty canvas. The
  // depth picks the sample type of both the document and the layer's surface.
  Document d = Document::create("blocks", w, h, ColorMode::Rgb, depth);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(depth),
                                                        {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                                                        [](std::int32_t x, std::int32_t y) {
                                                          // A number per block from which colour and alpha are
                                                          // derived. Block (1, 0) gives b = 7: red 259 % 256 =
                                                          // 3, green 637 % 256 = 125, blue 371 % 256 = 115,
                                                          // and alpha entry 7 % 4 = 3, which is 0.3.
                                                          // Neighbouring blocks therefore differ in colour and
                                                          // mostly show the checkerboard to a different
                                                          // degree.
                                                          const int b = (x / 16) * 7 + (y / 16) * 3;
                                                          // One opaque and three translucent values, so a
                                                          // wrong premultiplication or a wrong blend with the
                                                          // background shows up in some block.
                                                          const float alphas[] = {1.0f, 0.5f, 0.75f, 0.3f};
                                                          return Px{static_cast<float>((b * 37) % 256) / 255.0f,
                                                                    static_cast<float>((b * 91) % 256) / 255.0f,
                                                                    static_cast<float>((b * 53) % 256) / 255.0f,
                                                                    alphas[b % 4]};
                                                        })));
  return std::make_shared<const Document>(std::move(d));
}

// The same size and seed give the same noise. An id of zero leaves the new document its own id;
// passing the id of an earlier document makes an edited version of it, which a refresh under the
// same key treats as the same canvas with new content.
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
  // The CPU compositor's picture of the whole document is the reference for both the CPU road and
  // the GPU road of the canvas.
  auto buf = flatten(doc);
  EXPECT_TRUE(buf.has_value());
  std::vector<std::byte> out;
  // The conversion is the canvas's own function, so an exact comparison with textures filled on
  // the CPU road tests the compositing, the banded upload and the tile offsets, with no second
  // rounding rule in between.
  texels_into(gpu::TextureFormat::Rgba8Unorm, {buf->pixels.data(), buf->pixels.size()}, out);
  std::vector<std::uint8_t> bytes(out.size());
  std::memcpy(bytes.data(), out.data(), out.size());
  return bytes;
}

// Level 0 of the key's textures read back as one picture.
std::vector<std::uint8_t> read_level0(GpuCanvas& canvas, std::uint64_t key) {
  // The store's lock is taken here and held over all reads, so that the tile list cannot change
  // between two tiles. The tests call this function before they take that lock themselves, and
  // copy out what they need.
  std::shared_lock lock(canvas.store()->lock);
  // Throws if the key has no textures, so a test that expects missing textures asks has() instead.
  const DocTextures& t = canvas.store()->resources->docs.at(key);
  // Four bytes per texel: this works for 8-bit textures only. The tests of half-float textures
  // read their tiles themselves with eight bytes per texel.
  std::vector<std::uint8_t> out(std::size_t{t.size[0]} * t.size[1] * 4);
  for (const Tile& tile : t.tiles) {
    auto got = canvas.gpu().queue.read_texture({tile.texture, 0, {}}, {tile.width, tile.height, 1});
    EXPECT_TRUE(got.has_value());
    // The read-back rows of a tile are tightly packed, while the picture's rows are as wide as the
    // document. Row 2 of a tile at x = 64 in a picture 150 wide starts at byte ((0 + 2) * 150 +
    // 64) * 4 = 1456.
    for (std::uint32_t y = 0; y < tile.height; ++y)
      std::memcpy(out.data() + ((std::size_t{tile.y} + y) * t.size[0] + tile.x) * 4, got->data() + std::size_t{y} * tile.width * 4,
                  std::size_t{tile.width} * 4);
  }
  return out;
}

// The view of a whole document centred, at zoom 1, in the given uniform slot.
ViewParams view_of(const Document& doc, std::uint64_t view_key) {
  ViewParams p;
  // The document's id is the key its textures are stored under, so the callback finds the textures
  // that a refresh under the same id has made.
  p.doc = doc.id.value;
  p.doc_size = {doc.width, doc.height};
  // The centre is in document pixels; for an odd size it lies at half a pixel, and the painting
  // then rounds the document's origin to a whole target pixel.
  p.center = {doc.width / 2.0f, doc.height / 2.0f};
  // Names the uniform slot in the store's views. Tests that count uniform writes look the slot up
  // again by this number, and tests that compare several views give each its own.
  p.view_key = view_key;
  return p;
}

// The shared device's check names what a test leaves on it that a new device does not
// have, and reads the errors it names, so that the next test that takes the device fails
// instead of drawing on that state.
TEST(SharedGpuDevice, TheCheckNamesWhatATestLeftOnTheDevice) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  gpu::DeviceCore& core = *g.device.core();
  // The device has to start without leftovers, or the exact text expected further down could
  // include something another test left.
  EXPECT_EQ(interface::shared_gpu::leftovers(core), "");
  // The scope stays open over the check on purpose: it is the first of the leftovers the text has
  // to name. It also catches the invalid binding below.
  g.device.push_error_scope(gpu::ErrorFilter::Validation);
  core.use();
  glBindTexture(GL_TEXTURE_2D, 0x7fffffff);  // a name never made: an invalid operation
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  glEnable(GL_CULL_FACE);
  // The text lists the leftovers in a fixed order, joined by commas. The call also reads the
  // pending GL error, which is why the final check can come back empty with no glGetError in
  // between.
  EXPECT_EQ(interface::shared_gpu::leftovers(core),
            "an error scope open, a GL error unread, depth test or culling on, a row length or image height set");
  EXPECT_TRUE(g.device.pop_error_scope().has_value()) << "the scope caught the invalid binding";
  // The row length and culling stay set until they are reset by hand: the check reports state and
  // does not restore it. Without these resets the next test on the shared device would fail its
  // own check.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glDisable(GL_CULL_FACE);
  EXPECT_EQ(interface::shared_gpu::leftovers(core), "") << "the error was read by the check before";
}

// Builds one canvas for a plain target and one for an sRGB target on a device of its own, checks
// which pipelines exist, and then hands the shader stages the device compiled to glslang as a
// second opinion beside the driver.
TEST(GpuCanvasDraw, CreatesValidProgramsAndPipelines) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // The variable overrides the tile edge, so it has to be absent for the default to be seen.
  EnvScope tile("BREVANTO_GPU_TILE", nullptr);
  // The scope is opened before the canvas is made and popped right after, so any validation error
  // in it comes from creating the shaders, pipelines and buffers.
  g.device.push_error_scope(gpu::ErrorFilter::Validation);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto error = g.device.pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message();
  // With no edge asked for and no variable set, the edge is 8192 or the device's largest texture,
  // whichever is smaller.
  EXPECT_EQ(canvas.tile(), std::min<std::uint32_t>(8192, g.device.limits().max_texture_dimension_2d));
  {
    // The inner block ends the lock before the next canvas is made and examined.
    std::shared_lock lock(canvas.store()->lock);
    const Resources& r = *canvas.store()->resources;
    EXPECT_TRUE(r.tile_pipeline.valid());
    EXPECT_TRUE(r.shadow_pipeline.valid());
    EXPECT_TRUE(r.mip_pipeline.valid());
    EXPECT_TRUE(r.encode_pipeline.valid());
    // The half-float pipelines exist exactly when the policy allows float canvases; code that uses
    // them has to look at the optional first.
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
  // Both canvases are made by now, so the list holds the stages of both. No result at all means
  // the tool is missing; an empty list means every stage passed.
  const auto failures = glslang_failures(g.device.compiled_stages());
  if (!failures) BREVANTO_TOOL_MISSING() << "glslangValidator is not installed";
  for (const std::string& f : *failures) ADD_FAILURE() << f;
}

// The two variables are read when the canvas is made, so each scope surrounds the construction.
// Tile edges outside the usable range are pulled to its ends, and the float policy depends on both
// the variable and the adapter.
TEST(GpuCanvasDraw, EnvironmentReachesTheCanvas) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const bool f16 = float_canvas_supported(g.adapter);
  {
    // An edge of 16 is too small and becomes 64. The value 0 turns float canvases off whatever the
    // adapter can do, so the half-float mip pipeline is not made either.
    EnvScope tile("BREVANTO_GPU_TILE", "16"), high("BREVANTO_CANVAS_F16", "0");
    GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
    EXPECT_EQ(canvas.tile(), 64u);
    EXPECT_EQ(canvas.high(), HighPolicy::Off);
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_FALSE(canvas.store()->resources->mip_pipeline_16f.has_value());
  }
  {
    // A leading plus sign is accepted and the huge number is cut to the device's largest 2D
    // texture. The value 1 asks for float canvases always, yet an adapter without support still
    // gives Off.
    EnvScope tile("BREVANTO_GPU_TILE", "+999999999"), high("BREVANTO_CANVAS_F16", "1");
    GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
    EXPECT_EQ(canvas.tile(), g.device.limits().max_texture_dimension_2d);
    EXPECT_EQ(canvas.high(), f16 ? HighPolicy::Always : HighPolicy::Off);
  }
}

// Compares what the adapter reports about itself with the system's own tools. Each tool that is
// missing or cannot run ends or shortens the test, since the strings have no other independent
// source.
TEST(GpuCanvasDraw, AdapterMatchesGlxinfoAndEglinfo) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  if (!std::filesystem::exists("/usr/bin/glxinfo") || !std::filesystem::exists("/usr/bin/xvfb-run"))
    BREVANTO_TOOL_MISSING() << "glxinfo or xvfb-run is not installed";
  // glxinfo needs an X server, which xvfb-run supplies; its option -a picks a free display number
  // so that test runs side by side do not collide.
  const ToolRun run = run_tool({"/usr/bin/xvfb-run", "-a", "/usr/bin/glxinfo", "-B"}, {.errors = ToolErrors::Discarded});
  if (run.status != 0) BREVANTO_TOOL_MISSING() << "glxinfo could not run";
  // Returns the rest of the line after the first occurrence of the key, without leading spaces, or
  // an empty string if the key is not there.
  auto value = [&](std::string_view key) {
    const auto at = run.out.find(key);
    if (at == std::string::npos) return std::string();
    // If the value stands on a last line without a newline, end is npos and the substring simply
    // runs to the end of the output.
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
  // Compares two truth values: the adapter calls itself "cpu" if and only if glxinfo says the
  // renderer is not accelerated.
  EXPECT_EQ(info.device_type == "cpu", value("Accelerated:") == "no");
  EXPECT_EQ(device_limits(g.adapter).max_texture_dimension_2d, g.adapter.limits().max_texture_dimension_2d);
  // The 2D limit asked of a device is the adapter's own, while the 3D limit is 256 here whatever
  // the adapter offers; lookup tables are the 3D textures this bounds.
  EXPECT_EQ(device_limits(g.adapter).max_texture_dimension_3d, 256u);
  // The surfaceless EGL platform the headless device runs on (this eglinfo prints no GL
  // strings for it): Mesa's software driver exactly for a "cpu" adapter, Mesa's vendor
  // string for a Mesa driver.
  if (!std::filesystem::exists("/usr/bin/eglinfo")) return;
  const ToolRun egl = run_tool({"/usr/bin/eglinfo", "-p", "surfaceless"}, {.errors = ToolErrors::Discarded});
  auto egl_value = [&](std::string_view key) {
    // The search starts at the heading of the surfaceless platform, so a line of the same name
    // under an earlier heading is not taken. If the heading is missing, the start is npos, find
    // fails too, and the result is empty.
    const auto at = egl.out.find(key, egl.out.find("Surfaceless platform:"));
    if (at == std::string::npos) return std::string();
    const auto start = at + key.size(), end = egl.out.find('\n', start);
    std::string v = egl.out.substr(start, end - start);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  };
  const std::string egl_driver = egl_value("EGL driver name:");
  // (Its exit status counts the platforms it could not start, so only the output tells.)
  if (egl_driver.empty()) return;
  // Both names stand for Mesa's software rasterisers, so either one has to go with a "cpu" adapter
  // and any other driver name with a different device type.
  EXPECT_EQ(info.device_type == "cpu", egl_driver == "swrast" || egl_driver == "kms_swrast") << egl_driver;
  EXPECT_EQ(info.driver.starts_with("Mesa"), egl_value("EGL vendor string:").starts_with("Mesa")) << info.driver;
}

// Uploads noise on the CPU road, reads each mip level back from the GPU, writes the levels to
// files and lets numpy average each level and compare it with the next smaller one.
TEST(GpuCanvasDraw, MipLevelsAreBoxAveragesOfTheLevelAbove) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr), off("BREVANTO_CPU_COMPOSE", nullptr);
  // At a tile edge of 64 the document of 128 x 64 becomes two tiles of 64 x 64. Each has the seven
  // levels 64, 32, 16, 8, 4, 2 and 1.
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto doc = noise_doc(128, 64, 5);
  const RefreshReport report = canvas.refresh(doc->id.value, doc, std::nullopt);
  EXPECT_EQ(report.path, "full");
  // No compositor factory was given to this canvas, so the refresh goes to the CPU and reports
  // that as its reason.
  EXPECT_EQ(report.reason, std::string(kNoCompositor));
  EXPECT_EQ(report.pixels, 128u * 64u);
  EXPECT_EQ(read_level0(canvas, doc->id.value), expected_texels(doc));

  const std::string python = "/usr/bin/python3";
  // Importing numpy in a trial run tells a missing package apart from a failure of the comparison
  // script later on.
  if (run_tool({python, "-c", "import numpy"}, {.errors = ToolErrors::Discarded}).status != 0)
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  TempDir dir("brevanto-mips");
  // Taken only now, because read_level0 above takes the same lock. It is held while the tiles are
  // referred to below.
  std::shared_lock lock(canvas.store()->lock);
  const DocTextures& t = canvas.store()->resources->docs.at(doc->id.value);
  ASSERT_EQ(t.tiles.size(), 2u);
  for (const Tile& tile : t.tiles) {
    // Asks GL itself how many levels the storage has, rather than relying on the count the texture
    // wrapper remembers.
    GLint immutable = 0;
    glGetTextureParameteriv(tile.texture.object()->name, GL_TEXTURE_IMMUTABLE_LEVELS, &immutable);
    EXPECT_EQ(static_cast<std::uint32_t>(immutable), tile.texture.mip_level_count());
    EXPECT_EQ(tile.texture.mip_level_count(), 7u);
    std::string args;
    for (std::uint32_t i = 0; i < tile.texture.mip_level_count(); ++i) {
      // The lower bound of 1 matters for tiles that are not square, whose shorter side reaches one
      // texel before the longer one; both sides halve together here.
      const std::uint32_t w = std::max(1u, tile.width >> i), h = std::max(1u, tile.height >> i);
      auto bytes = g.queue.read_texture({tile.texture, i, {}}, {w, h, 1});
      ASSERT_TRUE(bytes.has_value());
      // The second tile overwrites the first tile's files. That works because both tiles have the
      // same size and level count, and because the script runs for one tile before the next is
      // written. The stream is a temporary, so the file is closed and complete at the end of the
      // statement.
      const auto file = dir.path / ("level" + std::to_string(i));
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                  static_cast<std::streamsize>(bytes->size()));
    }
    // The slices 0::2 and 1::2 pick the even and odd rows and columns, so texel (0, 0) of a level
    // is compared with the mean of texels (0, 0), (1, 0), (0, 1) and (1, 1) above it. The script
    // prints one number, the largest difference over every level and channel.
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
    // Each level is compared with the stored bytes of the level above, so rounding errors do not
    // add up along the chain and one 8-bit step is enough room for each level.
    EXPECT_LE(std::stod(run.out), 1.0) << "largest difference in 8-bit steps";
  }
}

// ---- Painting -----------------------------------------------------------------------------

constexpr std::uint32_t kTargetW = 256, kTargetH = 192;
// The colour behind everything that is painted. Its green is 76.5 steps of 255, so the stored byte
// is half a step off whichever way it is rounded; the comparisons allow at least one step.
constexpr std::array<double, 3> kClear{0.2, 0.3, 0.4};

// An 8-bit picture of exactly kTargetW x kTargetH pixels, as paint_frame makes it.
struct Frame {
  std::vector<std::uint8_t> rgba;
  // Gives the colour in the range 0 to 1 and leaves out the alpha. The position is not checked, so
  // x and y have to lie inside the target.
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
  // A new target for each call, so no pixel of an earlier picture can remain. It needs the copy
  // usage beside the attachment usage because it is read back afterwards.
  gpu::Texture target = g.device.create_texture({"target", {kTargetW, kTargetH, 1}, 1, gpu::TextureDimension::D2,
                                                 format, gpu::TextureUsageRenderAttachment | gpu::TextureUsageCopySrc});
  // The rectangle is in points, so the pixel size is divided by the pixels per point; it covers
  // the whole target at every scale factor. The paint info carries the target's size in pixels.
  const ui::Rect rect{{0, 0}, {kTargetW / ppp, kTargetH / ppp}};
  const ui::PaintInfo info{rect, rect, {static_cast<float>(kTargetW), static_cast<float>(kTargetH)}, ppp};
  auto cb = canvas.callback(rect, p);
  gpu::CommandEncoder enc = g.device.create_command_encoder("frame");
  // Prepare records its work before the render pass is opened, and paint draws inside the pass.
  // Both have to come from the same callback object and go to the same encoder.
  cb->prepare(g, enc, info);
  {
    gpu::RenderPassEncoder pass = enc.begin_render_pass(
        {"frame", {{target.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {kClear[0], kClear[1], kClear[2], 1.0}}}});
    cb->paint(pass, info);
    pass.end();
  }
  // The frame has to be submitted before the read-back, or the texture would be read without the
  // drawing in it.
  g.queue.submit(enc.finish());
  auto bytes = g.queue.read_texture({target, 0, {}}, {kTargetW, kTargetH, 1});
  EXPECT_TRUE(bytes.has_value());
  std::vector<std::uint8_t> out(bytes->size());
  std::memcpy(out.data(), bytes->data(), bytes->size());
  return out;
}

// Only for the 8-bit format, since Frame reads one byte per channel; half-float pictures are taken
// from paint_bytes directly.
Frame paint_frame(GpuCanvas& canvas, const ViewParams& p) {
  return {paint_bytes(canvas, p, gpu::TextureFormat::Rgba8Unorm)};
}

// The drop shadow's alpha at each screen point over a document box (lo, hi), evaluated
// by Python with math.erf: the oracle of the shader's erf approximation. One probe per
// line "px py lox loy hix hiy", one alpha per line back.
std::vector<double> shadow_alphas_by_python(const std::vector<std::array<double, 6>>& probes) {
  TempDir dir("brevanto-shadow");
  const auto file = dir.path / "probes.txt";
  {
    std::ofstream out(file);
    // Seventeen significant digits carry a double through text without loss, so both sides
    // evaluate the same point.
    out.precision(17);
    for (const auto& p : probes) out << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << p[3] << ' ' << p[4] << ' ' << p[5] << '\n';
  }
  // The coverage of a box blurred by a Gaussian is the product of two differences of erf, one per
  // axis, with k = 1 / (sqrt(2) * s). A wide part (s = 16, moved down 7, strength 0.40) and a
  // tight part (s = 1.25, moved down 0.75, strength 0.30) are combined as two layers. Deep inside
  // a large box both coverages are 1 and the alpha is 1 - 0.6 * 0.7 = 0.58.
  const std::string script =
      "import math, sys\n"
      "def cov(px, py, lx, ly, hx, hy, s):\n"
      "    k = 0.70710678 / s\n"
      "    qx = (math.erf((px - lx) * k) - math.erf((px - hx) * k)) * 0.5\n"
      "    qy = (math.erf((py - ly) * k) - math.erf((py - hy) * k)) * 0.5\n"
      "    return qx * qy\n"
      "for line in open(sys.argv[1]):\n"
      "    px, py, lx, ly, hx, hy = map(float, line.split())\n"
      "    ambient = cov(px, py - 7.0, lx, ly, hx, hy, 16.0) * 0.40\n"
      "    contact = cov(px, py - 0.75, lx, ly, hx, hy, 1.25) * 0.30\n"
      "    print(repr(1 - (1 - ambient) * (1 - contact)))\n";
  const ToolRun run = run_tool({"/usr/bin/python3", "-c", script, file.string()}, {.errors = ToolErrors::WithOutput});
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<double> out;
  std::istringstream in(run.out);
  for (double a; in >> a;) out.push_back(a);
  EXPECT_EQ(out.size(), probes.size());
  // After a failed run the list may be short. Padding it with zeros lets the caller index one
  // alpha per probe; the failure itself has already been recorded above.
  out.resize(probes.size(), 0.0);
  return out;
}

// One combination of view and style for the painting test. The scale is target pixels per document
// pixel, and a checker size of 0 means a plain white background.
struct PaintCase {
  float scale;
  float degrees;
  bool shadow;
  float checker;
};

// Paints the block document in 32 combinations of scale, rotation, shadow and checker size, and
// computes the expected colour of each pixel from scratch: map the pixel back into the document,
// look up its texel, and blend it over the checkerboard, or take the clear colour or the shadow
// outside.
TEST(GpuCanvasDraw, PaintedPixelsEqualTheCanvasFormulas) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr), off("BREVANTO_CPU_COMPOSE", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  // The document is four blocks by three, and at the largest scale of 2.5 it is 160 x 120 pixels,
  // so even rotated by 30 degrees it leaves room around it for the shadow and the clear colour.
  const std::uint32_t W = 64, H = 48;
  const auto doc = block_doc(W, H);
  // Uploads directly, without a refresh, since only the painting is under test here.
  canvas.upload_composite(doc->id.value, doc);
  const std::vector<std::uint8_t> texels = expected_texels(doc);

  std::vector<PaintCase> cases;
  for (float s : {0.5f, 1.0f, 1.5f, 2.5f})
    for (float deg : {0.0f, 30.0f})
      for (bool shadow : {true, false})
        for (float checker : {8.0f, 0.0f}) cases.push_back({s, deg, shadow, checker});
  const auto trace = [](const PaintCase& c) {
    return ::testing::Message() << "scale " << c.scale << " rotation " << c.degrees << " shadow " << c.shadow
                                << " checker " << c.checker;
  };
  // The shadow's probes of every case, with the pixels painted there, go to Python at once
  // after the cases (one interpreter start for all of them).
  std::vector<std::array<double, 6>> shadow_probes;
  // Kept in step with the probes: entry i of the pixels, of the case numbers and of the alphas
  // from Python belong to the same point.
  std::vector<std::array<double, 3>> shadow_pixels;
  std::vector<std::size_t> shadow_case;  // the case of each probe
  for (std::size_t case_index = 0; case_index < cases.size(); ++case_index) {
    const PaintCase& c = cases[case_index];
    SCOPED_TRACE(trace(c));
    CanvasStyle style;
    style.checker_size = c.checker;
    // The style belongs to the canvas and not to the view, so it has to be set before the frame of
    // each case.
    canvas.set_style(style);
    ViewParams p = view_of(*doc, 1);
    p.zoom = c.scale;
    p.rotation = c.degrees * std::numbers::pi_v<float> / 180.0f;
    p.shadow = c.shadow;
    const Frame f = paint_frame(canvas, p);

    // Uses an exact 1 and 0 for a rotation of practically nothing, so the unrotated cases carry no
    // rounding from the trigonometric functions.
    const double s = c.scale, th = p.rotation, cs = std::abs(th) < 1e-8 ? 1.0 : std::cos(double(th)),
                 sn = std::abs(th) < 1e-8 ? 0.0 : std::sin(double(th));
    // The target position of the unrotated document's top left corner, rounded to a whole pixel so
    // that texels and pixels line up at scale 1. At scale 2.5 it is 128 - 80 = 48 and 96 - 60 =
    // 36.
    const double ox = std::round(kTargetW / 2.0 - s * p.center[0]), oy = std::round(kTargetH / 2.0 - s * p.center[1]);
    // The pivot of the rotation is found again from the rounded corner, so a shift by rounding
    // moves the document and its pivot together. The checker cell is also rounded to whole pixels.
    const double cx = ox + p.center[0] * s, cy = oy + p.center[1] * s, cw = c.checker > 0 ? std::round(c.checker) : 0;
    int checked = 0;
    for (std::uint32_t y = 0; y < kTargetH; ++y) {
      for (std::uint32_t x = 0; x < kTargetW; ++x) {
        // Takes the centre of the pixel, relative to the pivot, in document units. At scale 2.5
        // the pixel (48, 36) gives (48.5 - 128) / 2.5 = -31.8 and (36.5 - 96) / 2.5 = -23.8.
        const double qx = (x + 0.5 - cx) / s, qy = (y + 0.5 - cy) / s;
        // Turns the offset back by the view's angle and adds the document's centre. The unrotated
        // example above becomes the document point (0.2, 0.2), just inside the corner.
        const double dx = qx * cs + qy * sn + p.center[0], dy = -qx * sn + qy * cs + p.center[1];
        // Positive inside the document, negative outside it.
        const double edge = std::min({dx, dy, W - dx, H - dy});  // distance to the document's border
        std::array<double, 3> want;
        if (edge > 0) {
          // Inside: away from block edges (filters of every mode see one colour there) and
          // from checker cell edges. At scale 1 unrotated every pixel is checked.
          const bool exact = s == 1.0 && c.degrees == 0.0f;
          // The position within a 16-pixel block. Only the middle from 4 to 12 is compared in the
          // scaled or rotated cases, which leaves four texels on each side for the filter's reach.
          const double bx = std::fmod(dx, 16.0), by = std::fmod(dy, 16.0);
          if (!exact && (bx < 4 || bx > 12 || by < 4 || by > 12)) continue;
          std::array<double, 3> check{1, 1, 1};
          if (cw > 0) {
            // The cells are measured along the document's axes but in target pixels: they turn
            // with the document and keep their size at every zoom. At scale 2.5 with cells of 8,
            // dx = 10 gives 25 / 8 = 3.125, which is cell 3.
            const double ux = dx * s / cw, uy = dy * s / cw;
            const double fx = ux - std::floor(ux), fy = uy - std::floor(uy);
            // A thin band at the cell borders is left out, because the shader's rounding may put a
            // pixel there into the neighbouring cell.
            if (!exact && (fx < 0.02 || fx > 0.98 || fy < 0.02 || fy > 0.98)) continue;
            // Half of k has a fraction of 0 for an even sum and 0.5 for an odd one, so the
            // comparison with 0.25 is a parity test that also works for whole numbers held as
            // floating point. Cell (3, 0) gives 1.5 - 1 = 0.5 and is dark.
            const double k = std::floor(ux) + std::floor(uy);
            const bool dark = (k * 0.5 - std::floor(k * 0.5)) > 0.25;
            check = dark ? std::array<double, 3>{0.8, 0.8, 0.8} : std::array<double, 3>{1, 1, 1};
          }
          // Truncation picks the texel that contains the point. Both coordinates are inside the
          // document here, so the index cannot leave the array.
          const std::size_t i = (static_cast<std::size_t>(dy) * W + static_cast<std::size_t>(dx)) * 4;
          const double a = texels[i + 3] / 255.0;
          // The texels are premultiplied, so the colour is added as it is and only the background
          // is weighted by what the alpha leaves open. An alpha of 128 / 255 over a dark cell adds
          // 0.8 * 0.498 = 0.398 to each channel.
          for (int ch = 0; ch < 3; ++ch) want[ch] = texels[i + ch] / 255.0 + check[ch] * (1 - a);
        } else {
          // Leaves out a band of one and a half target pixels outside the border; the distance is
          // in document units, hence the division by the scale.
          if (edge > -1.5 / s) continue;  // the border pixels belong to both draws
          if (c.shadow) {
            // In the document's own (unrotated) frame; compared below with Python's values,
            // on every third pixel (the shadow is smooth).
            if ((x + y) % 3 != 0) continue;
            // The shadow is evaluated in the frame of the unrotated box: the point is already
            // turned back, so scaling it and adding the corner gives a probe to compare with an
            // upright rectangle, whatever the rotation.
            shadow_probes.push_back({ox + dx * s, oy + dy * s, ox, oy, ox + W * s, oy + H * s});
            shadow_pixels.push_back(f.at(x, y));
            shadow_case.push_back(case_index);
            ++checked;
            continue;
          }
          // Without a shadow nothing is drawn outside the document, so the target keeps its clear
          // colour.
          for (int ch = 0; ch < 3; ++ch) want[ch] = kClear[ch];
        }
        const auto got = f.at(x, y);
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(got[ch], want[ch], 1.0 / 255 + 1e-3) << "pixel " << x << "," << y << " channel " << ch;
        ++checked;
      }
    }
    // Guards against a case that passes only because the exclusions above skipped nearly every
    // pixel.
    EXPECT_GT(checked, 500);
  }
  const std::vector<double> alphas = shadow_alphas_by_python(shadow_probes);
  // The loop head does not advance the index: the inner loop does, through all probes of one case,
  // so that the trace of that case is in scope for each of its comparisons.
  for (std::size_t i = 0; i < shadow_probes.size();) {
    SCOPED_TRACE(trace(cases[shadow_case[i]]));
    const std::size_t case_index = shadow_case[i];
    for (; i < shadow_probes.size() && shadow_case[i] == case_index; ++i)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(shadow_pixels[i][ch], kClear[ch] * (1 - alphas[i]), 1.0 / 255 + 1e-3)
            << "shadow probe " << shadow_probes[i][0] << "," << shadow_probes[i][1] << " channel " << ch;
  }
}

// Compares pictures drawn with and without a lookup table that should change nothing, first with
// the built-in table and then with one of 33 entries per edge, and then hands over tables whose
// byte count or edge is wrong. Those have to be refused with a warning while the table in use
// stays.
TEST(GpuCanvasDraw, IdentityLookupChangesNothingAndWrongSizesAreIgnored) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr);
  // A float target, so that the comparison sees more than 8-bit steps.
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba16Float, std::nullopt);
  const auto doc = noise_doc(64, 48, 9);
  canvas.upload_composite(doc->id.value, doc);
  ViewParams p = view_of(*doc, 3);
  p.zoom = 2.0f;
  // The reference picture is taken before the helper below switches the view to a display mode
  // that uses the table.
  const auto plain = paint_bytes(canvas, p, gpu::TextureFormat::Rgba16Float);
  // Changes the shared view parameters for good: the display mode stays 1 and the slot is the one
  // passed in. A new slot per call gives each picture its own uniforms. The result is the largest
  // difference of any channel, alpha included.
  auto worst_after = [&](std::uint64_t view_key) {
    p.display_mode = 1;
    p.view_key = view_key;
    const auto looked = paint_bytes(canvas, p, gpu::TextureFormat::Rgba16Float);
    EXPECT_EQ(plain.size(), looked.size());
    double worst = 0;
    // Steps two bytes at a time, one half float per step; the values are converted before they are
    // subtracted because their bit patterns are not linear.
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
  // An identity table of the display size (33, red fastest), made as the colour engine
  // makes display cubes (sRGB to sRGB, sampled and packed as RGBA8); no gamut marks:
  // within 0.0025.
  const auto same = transform::Transform::with_options(builtin::profile(builtin::Builtin::Srgb),
                                                       builtin::profile(builtin::Builtin::Srgb), {});
  ASSERT_TRUE(same.has_value());
  std::vector<std::uint8_t> identity = lut3d::Lut3d::from_transform(*same, 33).to_rgba8();
  ASSERT_EQ(identity.size(), 33u * 33u * 33u * 4u);
  // The fourth byte of an entry is the mark for colours out of gamut, so clearing it leaves the
  // table with colours only.
  for (std::size_t i = 3; i < identity.size(); i += 4) identity[i] = 0;
  canvas.set_display_lut(doc->id.value, 0, 33, identity);
  // llvmpipe's default sampler for 8-bit textures filters in 8-bit fixed point, which
  // rounds the looked-up value to 1/256; its float sampler (GALLIVM_PERF=no_aos_sampling,
  // read once per process) keeps the table's own precision. This test runs itself again
  // in a child process with that sampler for the 0.0025 bound.
  const bool precise = std::getenv("BREVANTO_TEST_FLOAT_SAMPLER") != nullptr;
  EXPECT_LE(worst_after(5), precise ? 0.0025 : 1.0 / 256 + 1e-4);
  // Removes the table again, so that the counts of stored tables below start from zero.
  canvas.set_display_lut(doc->id.value, 0, 33, std::nullopt);
  // Only the first process starts a child. The child sees the variable set for it, takes the
  // tighter bound and skips this block, so the test does not start itself again without end.
  if (!precise) {
    const auto again = brevanto::testing::test_in_child(brevanto::testing::current_test_name(),
                                                        {"GALLIVM_PERF=no_aos_sampling", "BREVANTO_TEST_FLOAT_SAMPLER=1"});
    ASSERT_TRUE(again.has_value());
    const ToolRun child = run_tool(again->argv, {.errors = ToolErrors::WithOutput, .env = again->env});
    EXPECT_EQ(child.status, 0) << child.out;
    // An exit status of 0 would also come from a child that skipped the test or found none of that
    // name, so the summary has to say that one test passed.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  }

  // Takes the lock for the count only; the calls that set a table in between need the store
  // themselves.
  auto luts = [&] {
    std::shared_lock lock(canvas.store()->lock);
    return canvas.store()->resources->luts.size();
  };
  ASSERT_TRUE(interface::held_log::start());
  // Counts the held lines that carry both the warning level and the canvas's own prefix followed
  // by the text. A count of exactly 1 shows that a refusal is reported and is not repeated.
  auto warnings = [](std::string_view text) {
    int found = 0;
    for (const std::string& line : interface::held_log::lines())
      found += line.find("WARN") != std::string::npos && line.find("brevanto_ui::gpu_canvas: " + std::string(text)) != std::string::npos;
    return found;
  };
  // 33 * 33 * 33 * 4 = 143748 bytes, the exact size of a table with 33 entries per edge.
  std::vector<std::uint8_t> cube(33 * 33 * 33 * 4, 128);
  // One byte short of the full table.
  canvas.set_display_lut(doc->id.value, 0, 33, std::span<const std::uint8_t>(cube).first(143'747));
  EXPECT_EQ(luts(), 0u);
  EXPECT_EQ(warnings("set_display_lut: 143747 bytes for a 33\u00b3 LUT; ignored"), 1);
  // Four bytes are the right count for an edge of 1, so this is refused for the edge itself: a
  // table needs at least two entries per edge to interpolate between.
  canvas.set_display_lut(doc->id.value, 0, 1, std::span<const std::uint8_t>(cube).first(4));
  EXPECT_EQ(luts(), 0u);
  EXPECT_EQ(warnings("set_display_lut: 4 bytes for a 1\u00b3 LUT; ignored"), 1);
  // 1024 cubed times 4 is 2 to the power of 32, which would become 0 in 32 bits and match the
  // empty span, so the size has to be computed in a wider type.
  canvas.set_display_lut(doc->id.value, 0, 1024, std::span<const std::uint8_t>());  // 1024³·4 wraps in 32 bits
  EXPECT_EQ(luts(), 0u);
  EXPECT_EQ(warnings("set_display_lut: 0 bytes for a 1024\u00b3 LUT; ignored"), 1);
  // An edge above the device's 3D-texture limit is refused with the same warning.
  const std::uint32_t over = g.device.limits().max_texture_dimension_3d + 1;
  canvas.set_display_lut(doc->id.value, 0, over, std::span<const std::uint8_t>());
  EXPECT_EQ(luts(), 0u);
  EXPECT_EQ(warnings("set_display_lut: 0 bytes for a " + std::to_string(over) + "\u00b3 LUT; ignored"), 1);
  // A table of the right size is stored, which also gives the next, refused call something it must
  // leave alone.
  canvas.set_display_lut(doc->id.value, 0, 33, cube);
  EXPECT_EQ(luts(), 1u);
  canvas.set_display_lut(doc->id.value, 0, 33, std::span<const std::uint8_t>(cube).first(10));
  EXPECT_EQ(luts(), 1u);  // the table before stays
  // Passing no table removes the one stored for the document.
  canvas.set_display_lut(doc->id.value, 0, 33, std::nullopt);
  EXPECT_EQ(luts(), 0u);
}

// Display mode 2 mixes the gamut colour, by its opacity, into colours the table marks out
// of gamut (alpha above one half); mode 1 shows the table's colour alone.
TEST(GpuCanvasDraw, GamutWarningMixesTheGamutColour) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  Document d = Document::create("opaque", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(SampleType::U8), {0, 0, 40, 30},
                                                        test::solid(Px{0.2f, 0.6f, 1.0f, 1.0f}))));
  const auto doc = std::make_shared<const Document>(std::move(d));
  canvas.upload_composite(doc->id.value, doc);
  // A 2-cube that inverts every colour and marks it out of gamut.
  std::vector<std::uint8_t> cube(2 * 2 * 2 * 4);
  // The lowest bit of the index is red, the next green and the next blue, so red runs fastest.
  // Corner 0 (black) maps to white and corner 7 (white) maps to black; interpolation between the
  // corners gives one minus the colour.
  for (std::uint32_t i = 0; i < 8; ++i) {
    cube[i * 4 + 0] = (i & 1) ? 0 : 255;
    cube[i * 4 + 1] = (i & 2) ? 0 : 255;
    cube[i * 4 + 2] = (i & 4) ? 0 : 255;
    cube[i * 4 + 3] = 255;
  }
  canvas.set_display_lut(doc->id.value, 0, 2, cube);
  CanvasStyle style;
  style.gamut_color = {0.0f, 1.0f, 0.0f};
  style.gamut_opacity = 0.25f;
  canvas.set_style(style);
  // One minus the layer's colour (0.2, 0.6, 1.0).
  const std::array<double, 3> inverted{0.8, 0.4, 0.0};
  struct Case {
    std::uint8_t mode;
    std::array<double, 3> want;
  };
  // In mode 2 a quarter of pure green goes over the inverted colour: 0.8 * 0.75 = 0.6, 0.4 * 0.75
  // + 0.25 = 0.55 and 0. Mode 0 leaves the table out and shows the layer's own colour.
  for (const Case& c : {Case{0, {0.2, 0.6, 1.0}}, Case{1, inverted},
                        Case{2, {inverted[0] * 0.75, inverted[1] * 0.75 + 0.25, inverted[2] * 0.75}}}) {
    // Slots 10, 11 and 12, so no mode draws with the uniforms of the one before.
    ViewParams p = view_of(*doc, 10 + c.mode);
    p.display_mode = c.mode;
    // The centre of the target is the centre of the opaque document, far from the edges and the
    // shadow. The tolerance of two steps covers the rounding of the 8-bit table and of the 8-bit
    // target.
    const auto got = paint_frame(canvas, p).at(kTargetW / 2, kTargetH / 2);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], c.want[ch], 2.0 / 255) << "mode " << int(c.mode) << " channel " << ch;
  }
}

// Through the toolkit: the view's paint callback added to a pass and run by the
// interface renderer (prepare before its render pass, paint inside it).
TEST(GpuCanvasDraw, ToolkitFramesDrawTheDocument) {
  // The frame is larger than the document of 40 x 30, so the centred document lies well inside it
  // and the sampled pixel is not near a border.
  ui::FrameRunnerOptions o;
  o.width = 120;
  o.height = 90;
  auto made = interface::shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& runner = **made;
  runner.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  GpuCanvas canvas = GpuCanvas::with_tile(runner.gpu(), gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  Document d = Document::create("opaque", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(SampleType::U8), {0, 0, 40, 30},
                                                        test::solid(Px{0.2f, 0.6f, 1.0f, 1.0f}))));
  const auto doc = std::make_shared<const Document>(std::move(d));
  // The textures have to exist before the frames run; painting itself uploads no document.
  EXPECT_EQ(canvas.refresh(doc->id.value, doc, std::nullopt).path, "full");
  const ViewParams p = view_of(*doc, 1);
  runner.frames(2, [&](ui::Ui& ui) { canvas.paint(ui, {{0, 0}, {120, 90}}, p); });
  auto px = runner.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  // The pixel (60, 45), the middle of the frame. The layer's colour there is 0.2 * 255 = 51, 0.6 *
  // 255 = 153 and 255.
  const std::size_t centre = (std::size_t{45} * 120 + 60) * 4;
  EXPECT_NEAR((*px)[centre], 51, 1);
  EXPECT_NEAR((*px)[centre + 1], 153, 1);
  EXPECT_NEAR((*px)[centre + 2], 255, 1);
  std::shared_lock lock(canvas.store()->lock);
  EXPECT_EQ(canvas.store()->resources->views.at(1).writes, 1u);  // two frames, one write
}

// A partial redraw of the canvas gives the whole frame's pixels in each rectangle: inside
// the document, a pixel inside its edges (where the shadow is left out), on its edges,
// across them and its corner, and in the shadow around it.
TEST(GpuCanvasDraw, APartialRedrawOfTheCanvasGivesTheWholeFramesPixels) {
  ui::FrameRunnerOptions o;
  o.width = 120;
  o.height = 90;
  auto made = interface::shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& runner = **made;
  runner.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  GpuCanvas canvas = GpuCanvas::with_tile(runner.gpu(), gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  Document d = Document::create("opaque", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(SampleType::U8), {0, 0, 40, 30},
                                                        test::solid(Px{0.2f, 0.6f, 1.0f, 1.0f}))));
  const auto doc = std::make_shared<const Document>(std::move(d));
  EXPECT_EQ(canvas.refresh(doc->id.value, doc, std::nullopt).path, "full");
  ViewParams p = view_of(*doc, 1);
  p.shadow = true;
  // An opaque rectangle lies under the canvas, so a partial redraw has to repeat the blending of
  // the shadow over it and not only the canvas's own pixels.
  runner.frames(2, [&](ui::Ui& ui) {
    ui.painter()->AddRectFilled(ImVec2(0, 0), ImVec2(120, 90), IM_COL32(90, 100, 110, 255));
    canvas.paint(ui, {{0, 0}, {120, 90}}, p);
  });
  auto whole = runner.read_pixels();
  ASSERT_TRUE(whole) << whole.error().message();
  // The document's box is (40, 30)-(80, 60) at 100 %; the shadow reaches 64 pixels past it.
  const ui::Color32 clear = ui::Color32::opaque(20, 30, 40);
  // In order: well inside, one pixel inside each edge, exactly the document's box, across the left
  // edge, over the bottom right corner, in the shadow alone, and across the top edge near the
  // right corner.
  const std::vector<ui::PixelRect> rects = {{50, 38, 20, 14}, {41, 31, 38, 28}, {40, 30, 40, 30}, {35, 40, 10, 10},
                                            {75, 55, 10, 10}, {10, 70, 20, 10}, {78, 20, 4, 12}};
  for (const ui::PixelRect& q : rects) {
    SCOPED_TRACE(::testing::Message() << q.x << "," << q.y << " " << q.w << "x" << q.h);
    // Drawing an empty frame first clears the target, so pixels left from the whole frame cannot
    // stand in for ones the partial redraw failed to draw. Then the same draw data is drawn
    // limited to one rectangle.
    ImDrawData empty;
    runner.renderer().render(empty, runner.target(), clear);
    runner.renderer().render(*runner.ctx().draw_data(), runner.target(), clear, std::vector<ui::PixelRect>{q});
    auto part = runner.read_pixels();
    ASSERT_TRUE(part) << part.error().message();
    std::size_t differ = 0;
    // Only the rectangle is compared; outside it the target holds the clear colour.
    for (std::int32_t y = q.y; y < q.y + q.h; ++y)
      for (std::int32_t x = q.x; x < q.x + q.w; ++x)
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t i = (std::size_t(y) * 120 + std::size_t(x)) * 4 + k;
          differ += (*part)[i] != (*whole)[i];
        }
    EXPECT_EQ(differ, 0u);
  }
}

// A brush outline moving over the canvas, each pass drawn as the window shell draws it (the
// redraw gate's rectangles over the backdrop the renderer keeps of the commands before
// the outline), against the same frame drawn whole by a second renderer: after every
// change of what lies under the outline (the document, the view, the display mode, the
// shadow, the window's clear colour) the picture is drawn afresh, and the whole target
// equals the whole frame pixel for pixel after every pass.
TEST(GpuCanvasDraw, TheBackdropUnderAMovingOutlineFollowsEveryChangeOfTheCanvas) {
  ui::FrameRunnerOptions o;
  o.width = 240;
  o.height = 180;
  auto made = interface::shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& runner = **made;
  runner.ctx().imgui()->Style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  GpuCanvas canvas = GpuCanvas::with_tile(runner.gpu(), gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto first = noise_doc(40, 30, 1);
  // The edited document below takes over this id, so the key and the textures stay the same
  // through the whole test.
  const std::uint64_t key = first->id.value;
  EXPECT_EQ(canvas.refresh(key, first, std::nullopt).path, "full");
  ViewParams p = view_of(*first, 1);
  p.shadow = true;
  // The outline's centre, in points; each step moves it by (2, 1).
  ui::Vec2 ring{100, 80};
  // The canvas in a clip of its own, a quarter of the frame; the outline over it.
  const ui::Rect area{{70, 50}, {170, 130}};
  // Reads the view and the outline's position by reference, so a step changes the next frame by
  // changing those variables. The two circles are added last: the renderer can only keep what was
  // drawn before them as their backdrop.
  auto draw = [&](ui::Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(240, 180), IM_COL32(90, 100, 110, 255));
    dl->PushClipRect(ImVec2(area.min.x, area.min.y), ImVec2(area.max.x, area.max.y), true);
    canvas.paint(ui, area, p);
    dl->PopClipRect();
    dl->AddCircle(ImVec2(ring.x, ring.y), 30.0f, IM_COL32(0, 0, 0, 160), 48, 3.0f);
    dl->AddCircle(ImVec2(ring.x, ring.y), 30.0f, IM_COL32(255, 255, 255, 235), 48, 1.0f);
  };
  // The renderer under test. Its target keeps its pixels between passes, and partial redraws build
  // on them; the runner's own renderer draws the same frames whole as the reference.
  ui::Renderer mine(runner.gpu(), runner.target().format());
  gpu::Texture target;
  gpu::frame_texture(runner.gpu().device, target, {240, 180, 1});
  // Compares each frame with the one before, so every pass has to go through it, in order.
  ui::RedrawGate gate;
  double time = 1.0;
  ui::Color32 clear = ui::Color32::opaque(20, 30, 40);
  auto pixels_of = [&](const gpu::Texture& t) {
    auto bytes = runner.gpu().queue.read_texture({t, 0, {}}, {240, 180, 1});
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? *bytes : std::vector<std::byte>{};
  };
  // Runs one interface frame and draws it twice, partially or whole as the gate plans into the
  // test's target and always whole into the runner's target. Returns the plan so that the step can
  // be checked against it.
  auto pass = [&] {
    ui::RawInput raw;
    raw.screen_size = {240, 180};
    raw.pixels_per_point = 1.0f;
    // The clock moves by a sixtieth of a second per pass, so the interface sees frames at a steady
    // pace whatever the real time is.
    time += 1.0 / 60.0;
    raw.time = time;
    const ui::FullOutput out = runner.ctx().run(std::move(raw), draw);
    // Both renderers get the texture changes of the frame before either draws it, since the
    // interface reports a change only in the frame where it happens.
    runner.renderer().update_textures(out.textures);
    mine.update_textures(out.textures);
    const ui::Redraw red = gate.plan(*runner.ctx().draw_data(), out, 240, 180, clear);
    // A plan that draws nothing leaves the target alone. For a partial plan the rectangles and the
    // count of unchanged commands go along, and the latter is what allows a backdrop to be kept.
    if (red.draw && red.full) mine.render(*runner.ctx().draw_data(), target, clear);
    if (red.draw && !red.full) mine.render(*runner.ctx().draw_data(), target, clear, red.rects, red.unchanged);
    runner.renderer().render(*runner.ctx().draw_data(), runner.target(), clear);
    return red;
  };
  // Two passes first, so that the gate has an earlier frame to compare with and the interface has
  // settled before the steps begin.
  for (int i = 0; i < 2; ++i) pass();
  auto move = [&] { ring = {ring.x + 2.0f, ring.y + 1.0f}; };
  // One change and what the pass after it has to do: redraw in rectangles and not the whole frame,
  // and draw the outline over a kept backdrop.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool partial, over_backdrop;
  };
  // The steps repeat one pattern. In the pass of a change and in the next one the outline is drawn
  // without a backdrop; once the content below has stayed the same between two passes, a new
  // backdrop is made and used. A change of the clear colour is the one step that redraws the whole
  // frame.
  const std::vector<Step> steps = {
      {"the outline moved", move, true, false},
      {"the outline moved again: the backdrop is drawn", move, true, true},
      {"the outline moved over the backdrop", move, true, true},
      {"the document changed",
       [&] {
         // Another seed under the same id, with only a rectangle refreshed. The commands of the
         // frame look the same as before, so the change of the textures has to be noticed by other
         // means.
         EXPECT_EQ(canvas.refresh(key, noise_doc(40, 30, 2, first->id), Rect{5, 5, 20, 15}).path, "rect");
         move();
       },
       true, false},
      {"the outline moved after the document", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the view zoomed in",
       [&] {
         p.zoom = 1.5f;
         move();
       },
       true, false},
      {"the outline moved after the zoom", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the display mode changed",
       [&] {
         p.display_mode = 1;
         move();
       },
       true, false},
      {"the outline moved after the display mode", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the shadow went",
       [&] {
         p.shadow = false;
         move();
       },
       true, false},
      {"the outline moved after the shadow", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the clear colour changed",
       [&] {
         // The clear colour is not part of the draw data; the gate learns of it only from the
         // argument passed to plan.
         clear = ui::Color32::opaque(40, 20, 30);
         move();
       },
       false, false},
      {"the outline moved after the colour", move, true, false},
      {"the outline moved: a new backdrop", move, true, true},
      {"the outline moved over it", move, true, true},
  };
  for (const Step& step : steps) {
    step.change();
    const ui::Redraw red = pass();
    EXPECT_TRUE(red.draw) << step.what;
    EXPECT_EQ(!red.full, step.partial) << step.what;
    EXPECT_EQ(mine.last_over_backdrop(), step.over_backdrop) << step.what;
    // The whole target is compared, not just the redrawn rectangles, so a pixel that should have
    // been redrawn and was missed is found as well.
    const std::vector<std::byte> got = pixels_of(target), want = pixels_of(runner.target());
    ASSERT_EQ(got.size(), want.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u) << step.what;
  }
  // One backdrop for the first moves and one after each of the five changes: document, zoom,
  // display mode, shadow and clear colour. The moves over an existing backdrop add none.
  EXPECT_EQ(mine.backdrop_draws(), 6u);
}

// A view of a size the key's textures do not have draws the shadow alone; once a
// refresh makes textures of that size, the tiles appear.
TEST(GpuCanvasDraw, TexturesOfAnotherSizeDrawOnlyTheShadow) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  Document d = Document::create("opaque", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(SampleType::U8), {0, 0, 40, 30},
                                                        test::solid(Px{1.0f, 0.0f, 0.0f, 1.0f}))));
  // Made from a copy, so that the same description can be widened below and keep its id, which the
  // assertion further down confirms.
  const auto small = std::make_shared<const Document>(d);
  canvas.refresh(small->id.value, small, std::nullopt);
  d.width = 50;
  d.layers.front() = test::raster("L", test::surface_of(test::rgba_format(SampleType::U8), {0, 0, 50, 30},
                                                        test::solid(Px{1.0f, 0.0f, 0.0f, 1.0f})));
  const auto wider = std::make_shared<const Document>(std::move(d));
  ASSERT_EQ(wider->id, small->id);
  // The view states a size of 50 x 30 while the textures under the key are still 40 x 30.
  const ViewParams p = view_of(*wider, 2);
  const auto centre = [](const Frame& f) { return f.at(kTargetW / 2, kTargetH / 2); };
  // Inside the document's box the shadow discards: the target's own colour shows.
  auto got = centre(paint_frame(canvas, p));
  // Neither old texels nor a shadow may show inside the box, only the colour the pass cleared to.
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], kClear[ch], 1.0 / 255) << ch;
  EXPECT_EQ(canvas.refresh(wider->id.value, wider, Rect{0, 0, 1, 1}).path, "full");  // new size: full
  got = centre(paint_frame(canvas, p));
  EXPECT_NEAR(got[0], 1.0, 1.0 / 255);
  EXPECT_NEAR(got[1], 0.0, 1.0 / 255);
}

// Prepares the same view a hundred times, as an idle window would, and then once with another
// zoom. Only a change of the uniform values may write the buffer.
TEST(GpuCanvasDraw, StillFrameWritesItsUniformOnce) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto doc = noise_doc(32, 32, 1);
  canvas.upload_composite(doc->id.value, doc);
  ViewParams p = view_of(*doc, 7);
  const ui::Rect rect{{0, 0}, {100, 100}};
  const ui::PaintInfo info{rect, rect, {100, 100}, 1.0f};
  // The count lives in the store's slot for view 7. It is not kept in the callback, because each
  // frame makes a new callback.
  auto writes = [&] {
    std::shared_lock lock(canvas.store()->lock);
    return canvas.store()->resources->views.at(7).writes;
  };
  // Prepare alone is enough here, since it is the step that writes the uniforms; nothing has to be
  // painted.
  for (int i = 0; i < 100; ++i) {
    gpu::CommandEncoder enc = g.device.create_command_encoder();
    canvas.callback(rect, p)->prepare(g, enc, info);
  }
  EXPECT_EQ(writes(), 1u);
  // A single changed value makes the next prepare write once more.
  p.zoom = 2.0f;
  gpu::CommandEncoder enc = g.device.create_command_encoder();
  canvas.callback(rect, p)->prepare(g, enc, info);
  EXPECT_EQ(writes(), 2u);
}

// ---- Refresh ------------------------------------------------------------------------------

TEST(GpuCanvasRefresh, PathsAndReasons) {
  // Takes a device of its own, because the test ends by losing it and a shared device would then
  // be of no use to later tests.
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), tile("BREVANTO_GPU_TILE", nullptr);
  // At a tile edge of 64 the document of 150 x 100 has three columns (64, 64 and 22 wide) and two
  // rows (64 and 36 high), so the rectangle used below touches all six tiles.
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto first = noise_doc(150, 100, 1);
  const std::uint64_t key = first->id.value;
  RefreshReport r = canvas.refresh(key, first, Rect{0, 0, 10, 10});  // no textures yet: full
  EXPECT_EQ(r.path, "full");
  EXPECT_EQ(r.reason, std::string(kNoCompositor));
  EXPECT_EQ(r.pixels, 150u * 100u);
  // A copy of the texels, kept to show later that nothing outside the dirty rectangle was
  // rewritten.
  const std::vector<std::uint8_t> before = read_level0(canvas, key);
  EXPECT_EQ(before, expected_texels(first));

  // The same document edited: only the dirty rectangle is brought up to date.
  const auto second = noise_doc(150, 100, 2, first->id);
  // Its 80 x 50 pixels cross the tile borders at x = 64, x = 128 and y = 64.
  const Rect dirty{50, 40, 130, 90};  // across tile borders
  r = canvas.refresh(key, second, dirty);
  EXPECT_EQ(r.path, "rect");
  EXPECT_EQ(r.reason, std::string(kNoCompositor));  // kept from the first failure
  EXPECT_EQ(r.pixels, 80u * 50u);
  const std::vector<std::uint8_t> after = read_level0(canvas, key), want = expected_texels(second);
  // The second document differs from the first nearly everywhere, so updating too little shows up
  // in one count and updating too much in the other.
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
  // With no pixels to draw, no compositor is asked, so there is no fallback to give a reason for.
  EXPECT_FALSE(r.reason.has_value());
  // The textures still hold the second document: the third one was never brought into them.
  EXPECT_EQ(read_level0(canvas, key), after);

  // A preview key takes the CPU road with its own reason.
  r = canvas.refresh(key + 1000, third, std::nullopt);
  EXPECT_EQ(r.path, "full");
  // The key is not the id of the document being drawn, which marks it as a preview.
  EXPECT_EQ(r.reason, "preview texture");

  // Over the texture budget: the textures go.
  {
    std::unique_lock lock(canvas.store()->lock);
    // 1000 bytes are far below the 150 * 100 * 4 = 60000 bytes of level 0 alone. The exclusive
    // lock is needed because the budget is written, and it ends before the refresh takes the
    // store.
    canvas.store()->resources->texture_budget = 1000;
  }
  r = canvas.refresh(key, third, std::nullopt);
  EXPECT_EQ(r.path, "over-budget");
  EXPECT_EQ(r.reason, "the canvas exceeds the GPU texture budget; drawing it on the CPU canvas");
  // The old textures are dropped and not left with outdated content, so a caller that asks has()
  // learns that it must draw elsewhere.
  EXPECT_FALSE(canvas.has(key, {150, 100}));

  // A lost device.
  g.device.simulate_loss("test loss");
  // A lost device is reported before anything else is tried; no pixels are counted.
  r = canvas.refresh(key, third, std::nullopt);
  EXPECT_EQ(r.path, "lost");
  ASSERT_TRUE(r.reason.has_value());
  EXPECT_TRUE(r.reason->starts_with("GPU device lost")) << *r.reason;
  EXPECT_EQ(r.pixels, 0u);
}

// The presence of the variable decides, not its value: an empty string also turns the GPU
// compositor off, and the reason names the variable.
TEST(GpuCanvasRefresh, CpuComposeVariableEvenEmptyGivesItsReason) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope cpu("BREVANTO_CPU_COMPOSE", "");
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto doc = noise_doc(40, 30, 4);
  const RefreshReport r = canvas.refresh(doc->id.value, doc, std::nullopt);
  EXPECT_EQ(r.path, "full");
  EXPECT_EQ(r.reason, "disabled by BREVANTO_CPU_COMPOSE");
  // The query agrees with the refresh, so callers do not expect a GPU composite that will not
  // happen.
  EXPECT_FALSE(canvas.supports(*doc));
}

// Follows textures, lookup tables and view slots through two calls of retain, which drops what
// belongs to documents no longer listed, and then through release, which empties the view slots as
// well and ends GPU compositing for this canvas.
TEST(GpuCanvasRefresh, ClosedDocumentsReleaseTheirTextures) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  const auto a = noise_doc(40, 30, 4), b = noise_doc(30, 40, 5);
  canvas.refresh(a->id.value, a, std::nullopt);
  canvas.refresh(b->id.value, b, std::nullopt);
  std::vector<std::uint8_t> cube(8 * 4, 0);
  canvas.set_display_lut(a->id.value, 0, 2, cube);
  // A weak pointer to the texture object shows whether the GPU memory is really let go, which a
  // shorter list of documents alone would not prove.
  std::weak_ptr<gpu::TextureObject> texture;
  {
    std::shared_lock lock(canvas.store()->lock);
    texture = canvas.store()->resources->docs.at(a->id.value).tiles.at(0).texture.object();
  }
  (void)paint_frame(canvas, view_of(*a, 9));
  // Only the second document is still open.
  const std::uint64_t open[] = {b->id.value};
  canvas.retain(open);
  {
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_EQ(canvas.store()->resources->docs.size(), 1u);
    EXPECT_TRUE(canvas.store()->resources->luts.empty());
    EXPECT_EQ(canvas.store()->resources->views.size(), 1u);  // view slots stay
  }
  // The slot that painted the closed document still exists, so this also shows that a slot does
  // not keep the tile's texture alive.
  EXPECT_TRUE(texture.expired());
  canvas.retain({});
  {
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_EQ(canvas.store()->resources->docs.size(), 0u);
  }
  canvas.release();
  // After the release no document is supported, and the stored text below is the reason that
  // refreshes will report.
  EXPECT_FALSE(canvas.supports(*a));
  {
    std::shared_lock lock(canvas.store()->lock);
    EXPECT_EQ(canvas.store()->resources->compositor_error, "GPU canvas released");
    EXPECT_TRUE(canvas.store()->resources->views.empty());
  }
}

// A 16-bit document gets half-float textures when the variable is absent and the adapter can do
// it. The texels are compared bit for bit with the CPU conversion, tile by tile.
TEST(GpuCanvasRefresh, DeepDocumentsGetHalfFloatTextures) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope f16("BREVANTO_CANVAS_F16", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  if (canvas.high() == HighPolicy::Off) GTEST_SKIP() << "no float canvas on this adapter";
  // 100 x 70 at a tile edge of 64 gives four tiles, of which three are smaller than a full tile.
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
    // Eight bytes per texel. The tile's rows are packed at the tile's width, the expected
    // picture's rows at the document's width of 100.
    for (std::uint32_t y = 0; y < tile.height; ++y)
      ASSERT_EQ(std::memcmp(got->data() + std::size_t{y} * tile.width * 8,
                            want.data() + ((std::size_t{tile.y} + y) * 100 + tile.x) * 8, std::size_t{tile.width} * 8),
                0);
  }
}

// ---- Tile grid, uploads and faults -----------------------------------------------------

TEST(GpuCanvasTextures, GridLevelsAndTheBudgetEdge) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  // Taken exclusively because the budget is changed below. The test works on DocTextures directly
  // from here on and calls no method of the canvas that would need the lock itself.
  std::unique_lock lock(canvas.store()->lock);
  Resources& r = *canvas.store()->resources;
  // 8193 x 100 at tile edge 8192: two tiles, 8192 x 100 (14 levels) and 1 x 100 (7).
  if (g.device.limits().max_texture_dimension_2d >= 8192) {
    // 8193 is one more than the tile edge, the smallest width that needs a second tile. 8192 is 2
    // to the power of 13 and so has 14 levels; the tile of 1 x 100 follows its longer side: 100,
    // 50, 25, 12, 6, 3, 1.
    auto wide = DocTextures::create(g.device, r, {8193, 100}, 8192, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(wide.has_value());
    ASSERT_EQ(wide->tiles.size(), 2u);
    EXPECT_EQ((std::array{wide->tiles[0].x, wide->tiles[0].width, wide->tiles[0].height}), (std::array{0u, 8192u, 100u}));
    EXPECT_EQ((std::array{wide->tiles[1].x, wide->tiles[1].width, wide->tiles[1].height}), (std::array{8192u, 1u, 100u}));
    EXPECT_EQ(wide->tiles[0].texture.mip_level_count(), 14u);
    EXPECT_EQ(wide->tiles[1].texture.mip_level_count(), 7u);
    // One view per mip level, so that a level can be drawn into while the one above it is read.
    EXPECT_EQ(wide->tiles[1].views.size(), 7u);
  }
  // A 1 x 1 document: one tile, one level; its mip rebuild records nothing but submits.
  auto dot = DocTextures::create(g.device, r, {1, 1}, 64, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(dot.has_value());
  ASSERT_EQ(dot->tiles.size(), 1u);
  EXPECT_EQ(dot->tiles[0].texture.mip_level_count(), 1u);
  // The number of the last submission goes up by one with each submit, so the difference shows
  // that exactly one was made even with no level to rebuild.
  const auto submitted = g.device.last_submission();
  dot->regenerate_mips(g.device, g.queue, r, {0, 0, 1, 1});
  EXPECT_EQ(g.device.last_submission(), submitted + 1);
  // The budget: a canvas costing exactly the budget is made, one byte less refuses it.
  const std::uint64_t cost = canvas_texture_bytes({300, 200}, 64, 4);
  // 300 x 200 at an edge of 64 makes five by four tiles. The cost comes from the same function the
  // canvas accounts with, so the test fixes where the comparison changes sides and not the amount
  // itself.
  r.texture_budget = cost;
  EXPECT_TRUE(DocTextures::create(g.device, r, {300, 200}, 64, gpu::TextureFormat::Rgba8Unorm).has_value());
  r.texture_budget = cost - 1;
  EXPECT_FALSE(DocTextures::create(g.device, r, {300, 200}, 64, gpu::TextureFormat::Rgba8Unorm).has_value());
}

// After a one-texel change at (0, 0) every level from 1 up is rebuilt within (0, 0)-(2, 2)
// only, each texel there the box average of the level above.
TEST(GpuCanvasTextures, MipRebuildStaysInsideTheDirtyRegion) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
  std::unique_lock lock(canvas.store()->lock);
  Resources& r = *canvas.store()->resources;
  auto made = DocTextures::create(g.device, r, {64, 64}, 64, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(made.has_value());
  // The tile fills the whole document, so document and tile coordinates are the same below.
  const Tile& t = made->tiles.at(0);
  const std::uint32_t levels = t.texture.mip_level_count();
  ASSERT_EQ(levels, 7u);
  // Level 0 noise; every higher level a marker value that no average of level 0 gives.
  std::mt19937 rng(5);
  std::vector<std::uint8_t> level0(64 * 64 * 4);
  // Values from 0 to 199: an average of them stays below 200 and cannot be taken for the marker
  // 250.
  for (auto& b : level0) b = static_cast<std::uint8_t>(rng() % 200);
  g.queue.write_texture({t.texture, 0, {}}, std::as_bytes(std::span(level0)), {0, 64 * 4, 64}, {64, 64, 1});
  // Writes the marker into every level above 0, so that a texel the rebuild does not touch can be
  // recognised.
  for (std::uint32_t i = 1; i < levels; ++i) {
    const std::uint32_t e = 64 >> i;
    const std::vector<std::uint8_t> marker(std::size_t{e} * e * 4, 250);
    g.queue.write_texture({t.texture, i, {}}, std::as_bytes(std::span(marker)), {0, e * 4, e}, {e, e, 1});
  }
  // Only the texel (0, 0) is named as changed; the rest of the chain has to keep the marker.
  made->regenerate_mips(g.device, g.queue, r, {0, 0, 1, 1});
  std::vector<std::vector<std::uint8_t>> got(levels);
  for (std::uint32_t i = 0; i < levels; ++i) {
    const std::uint32_t e = 64 >> i;
    auto bytes = g.queue.read_texture({t.texture, i, {}}, {e, e, 1});
    ASSERT_TRUE(bytes.has_value());
    got[i].resize(bytes->size());
    std::memcpy(got[i].data(), bytes->data(), bytes->size());
  }
  // The region stays two texels wide at each level. At level 5 that is the whole 2 x 2 level and
  // at level 6 the single texel, so there the second branch is never reached.
  for (std::uint32_t i = 1; i < levels; ++i) {
    const std::uint32_t e = 64 >> i, above = 64 >> (i - 1);
    for (std::uint32_t y = 0; y < e; ++y)
      for (std::uint32_t x = 0; x < e; ++x)
        for (std::uint32_t c = 0; c < 4; ++c) {
          const std::uint8_t v = got[i][(y * e + x) * 4 + c];
          if (x < 2 && y < 2) {
            // The level above is taken as it was read back, markers included. Texel (1, 0) of
            // level 2, for example, averages four texels of level 1 that lie outside the region
            // and still hold 250, and so comes out as 250.
            auto at = [&](std::uint32_t xx, std::uint32_t yy) { return double(got[i - 1][(yy * above + xx) * 4 + c]); };
            const double box = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
            ASSERT_NEAR(v, box, 1.0) << "level " << i << " texel " << x << "," << y;
          } else {
            ASSERT_EQ(v, 250) << "level " << i << " texel " << x << "," << y << " outside the dirty region";
          }
        }
  }
}

// Sends uploads that have to be refused before any texel is written, and after them valid ones of
// a composited rectangle and of a whole preview. The return value tells whether the rectangle is
// now up to date.
TEST(GpuCanvasUploads, RectanglesAreCheckedBeforeTheyAreWritten) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto doc = noise_doc(100, 80, 6);
  const std::uint64_t key = doc->id.value;
  // Exactly the bytes of a rectangle of 4 x 4 texels at four bytes each.
  std::vector<std::byte> four(16 * 4);
  EXPECT_FALSE(canvas.upload_rect(key, {0, 0}, {4, 4}, std::span(four).first(64)));  // no textures
  canvas.upload_composite(key, doc);
  ASSERT_TRUE(canvas.has(key, {100, 80}));
  // A difference of one row is enough: the size has to match exactly for the textures to count as
  // the document's.
  EXPECT_FALSE(canvas.has(key, {100, 81}));
  EXPECT_EQ(canvas.format_of(key), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_FALSE(canvas.format_of(key + 1).has_value());
  const auto before = read_level0(canvas, key);
  EXPECT_TRUE(canvas.upload_rect(key, {10, 10}, {0, 4}, {}));        // empty: nothing written
  // 97 + 4 = 101 is beyond the width of 100.
  EXPECT_FALSE(canvas.upload_rect(key, {97, 0}, {4, 4}, four));      // one texel past the edge
  EXPECT_FALSE(canvas.upload_rect(key, {0, 0}, {4, 4}, std::span(four).first(60)));  // wrong byte count
  EXPECT_FALSE(canvas.upload_rect(key, {0xFFFFFFFFu, 0}, {4, 4}, four));  // the sum saturates, not wraps
  // None of the refused uploads has changed a texel, not even the part of the rectangle that lay
  // inside the document.
  EXPECT_EQ(read_level0(canvas, key), before);
  // A composited buffer: needs the key's textures and a rectangle from x, y ≥ 0.
  Buffer buf;
  // 6 x 2 = 12 pixels, crossing the tile border at x = 64, so the upload has to be split over two
  // tiles.
  buf.rect = {60, 62, 66, 64};
  buf.pixels.assign(12, {1.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_TRUE(canvas.upload_buffer_rect(key, buf));
  const auto after = read_level0(canvas, key);
  EXPECT_EQ((std::array{after[(62 * 100 + 60) * 4], after[(62 * 100 + 60) * 4 + 1]}), (std::array<std::uint8_t, 2>{255, 0}));
  // Only existing textures are updated; a rectangle does not create textures for an unknown key.
  EXPECT_FALSE(canvas.upload_buffer_rect(key + 1, buf));
  // A negative origin is refused before it could be turned into a large unsigned position.
  buf.rect = {-1, 0, 5, 2};
  EXPECT_FALSE(canvas.upload_buffer_rect(key, buf));
  // A whole preview buffer replaces the key's textures at its own size.
  Buffer preview;
  preview.rect = {0, 0, 20, 10};
  // 20 * 10 = 200 pixels of green at half alpha. Premultiplied, the green is 0.5 * 255 = 127.5,
  // stored as 128, the same as the alpha.
  preview.pixels.assign(200, {0.0f, 1.0f, 0.0f, 0.5f});
  canvas.upload_buffer_full(key + 5, preview, false);
  EXPECT_TRUE(canvas.has(key + 5, {20, 10}));
  const auto shown = read_level0(canvas, key + 5);
  EXPECT_EQ((std::array{shown[0], shown[1], shown[2], shown[3]}), (std::array<std::uint8_t, 4>{0, 128, 0, 128}));
  preview.pixels.pop_back();  // the texels no longer match the size: nothing happens
  // 199 pixels against a stated size of 30 x 10 = 300. The textures of 20 x 10 stay in place.
  preview.rect = {0, 0, 30, 10};
  canvas.upload_buffer_full(key + 5, preview, false);
  EXPECT_TRUE(canvas.has(key + 5, {20, 10}));
  // The compositor memory budget is stored for the compositor.
  EXPECT_FALSE(canvas.memory_budget().has_value());
  canvas.set_memory_budget(1ull << 30);
  EXPECT_EQ(canvas.memory_budget(), 1ull << 30);
}

// Two conditions that overrule the road a dirty rectangle would take: textures in the wrong
// format, which make the refresh a full one, and a recorded device error, after which nothing more
// is drawn.
TEST(GpuCanvasRefresh, FormatChangeOrUncapturedErrorChangeTheRoad) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), f16("BREVANTO_CANVAS_F16", nullptr);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto doc = block_doc(60, 40, SampleType::U16);
  const std::uint64_t key = doc->id.value;
  if (canvas.high() != HighPolicy::Off) {
    // Textures of another format than the rule gives (8-bit for a deep document): a dirty
    // rectangle becomes a full refresh in the right format.
    auto buf = flatten(doc);
    ASSERT_TRUE(buf.has_value());
    // Uploading the buffer as not deep gives 8-bit textures under a 16-bit document's key, the
    // mismatch the refresh has to notice.
    canvas.upload_buffer_full(key, *buf, false);
    ASSERT_EQ(canvas.format_of(key), gpu::TextureFormat::Rgba8Unorm);
    const RefreshReport r = canvas.refresh(key, doc, Rect{0, 0, 8, 8});
    EXPECT_EQ(r.path, "full");
    // All 2400 pixels, although only 8 x 8 were named: textures made anew have no old content that
    // a rectangle could be added to.
    EXPECT_EQ(r.pixels, 60u * 40u);
    EXPECT_EQ(canvas.format_of(key), gpu::TextureFormat::Rgba16Float);
  }
  // A GPU error nobody caught is a device fault: refresh reports "lost" with its text.
  (void)g.device.create_texture({"broken", {0, 0, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8Unorm,
                                 gpu::TextureUsageTextureBinding});
  // The texture of size zero was made outside any error scope, so its error goes to the canvas's
  // health watch and stays there as a fault.
  ASSERT_TRUE(canvas.health()->fault().has_value());
  const RefreshReport r = canvas.refresh(key, doc, std::nullopt);
  EXPECT_EQ(r.path, "lost");
  ASSERT_TRUE(r.reason.has_value());
  EXPECT_TRUE(r.reason->starts_with("GPU error: ")) << *r.reason;
  // The report repeats the stored fault's own text, so the user reads the first cause whichever
  // refresh reports it.
  EXPECT_EQ(r.reason, canvas.health()->fault()->display());
  // Uploads and lookup tables do nothing once the watch has a fault.
  std::vector<std::uint8_t> cube(8 * 4, 0);
  // The table itself is valid, eight entries of four bytes, so it is the fault alone that keeps it
  // from being stored.
  canvas.set_display_lut(key, 0, 2, cube);
  std::shared_lock lock(canvas.store()->lock);
  EXPECT_TRUE(canvas.store()->resources->luts.empty());
}

// Loses the device before the first refresh. The reason carries the text given with the loss, and
// neither pixels nor time are reported for a refresh that did nothing. It needs its own device,
// since the loss outlives the canvas.
TEST(GpuCanvasRefresh, SimulatedLossGivesTheLossText) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  const auto doc = noise_doc(20, 20, 2);
  g.device.simulate_loss("test loss");
  const RefreshReport r = canvas.refresh(doc->id.value, doc, std::nullopt);
  EXPECT_EQ(r.path, "lost");
  EXPECT_EQ(r.reason, "GPU device lost: test loss");
  EXPECT_EQ(r.pixels, 0u);
  EXPECT_EQ(r.ms, 0.0);
  canvas.upload_composite(doc->id.value, doc);  // nothing on a lost device
  EXPECT_FALSE(canvas.has(doc->id.value, {20, 20}));
}

// ---- The GPU composite road ---------------------------------------------------------------

// What a stand-in compositor was told and did, kept after the canvas drops it.
struct StandInLog {
  // Counts calls of the factory, the refused ones included.
  int made = 0;
  int encodes = 0;
  int prefix_clears = 0;
  int alive = 0;
  // One region for each encoding, noted before any failure is played out.
  std::vector<Rect> regions;
  std::vector<std::uint64_t> forgotten;
  // Holds the watch the canvas handed over, so a test can check that it is the canvas's own.
  std::shared_ptr<DeviceHealth> health;
  // Empty until the canvas passes a budget on; the focus below works the same way.
  std::optional<std::uint64_t> budget;
  std::optional<Rect> focus;
};

// A stand-in for the GPU layer compositor: the CPU compositor's pixels of the current
// document handed over as float accumulator chunks of 40 x 40, so that chunks straddle
// tile borders; each way of failing is a switch.
struct StandInSettings {
  // Has to be the very object given to the refresh, since encode_inner compares addresses. A test
  // that edits the document replaces this pointer first.
  std::shared_ptr<const Document> doc;  // the document encode_inner composites
  // A text here refuses the document both when asked beforehand and while encoding; without one
  // the document is supported.
  std::optional<std::string> unsupported;
  // Refuses only while encoding: the question beforehand is still answered with yes.
  std::optional<std::string> encode_unsupported;
  // Compared by the canvas with the layer budget below; a larger working set sends the refresh to
  // the CPU.
  std::uint64_t working_set = 0;
  std::uint64_t layer_budget = 1ull << 40;
  // Makes the encoding throw, as an internal error would.
  bool abort = false;
};

// Shares its settings and its log with the test, so a test can flip a switch after the canvas has
// made the compositor, and can read the log after the canvas has destroyed it.
class StandIn final : public Compositor {
 public:
  StandIn(std::shared_ptr<StandInSettings> settings, std::shared_ptr<StandInLog> log)
      : settings_(std::move(settings)), log_(std::move(log)) {
    ++log_->alive;
  }
  ~StandIn() override { --log_->alive; }
  std::optional<std::string> supports(const Document&) override { return settings_->unsupported; }
  void set_health(std::shared_ptr<DeviceHealth> health) override { log_->health = std::move(health); }
  void set_memory_budget(std::uint64_t bytes) override { log_->budget = bytes; }
  void set_focus(std::optional<Rect> focus) override { log_->focus = focus; }
  std::uint64_t working_set(const Document&, const Rect&) override { return settings_->working_set; }
  std::uint64_t layer_budget() const override { return settings_->layer_budget; }
  // Notes the call, then fails if a switch asks for it, and otherwise renders the region on the
  // CPU in pieces and hands each one to the canvas's chunk function. Returning no text means
  // success.
  std::optional<std::string> encode_inner(gpu::Gpu& gpu, gpu::CommandEncoder& encoder, const Document& doc,
                                          const Rect& region, const ChunkFn& chunk) override {
    ++log_->encodes;
    log_->regions.push_back(region);
    // The throw comes before any chunk, so the encoder holds nothing of this region when the
    // canvas has to deal with the exception.
    if (settings_->abort) throw std::runtime_error("stand-in compositor fault");
    if (settings_->encode_unsupported) return settings_->encode_unsupported;
    if (settings_->unsupported) return settings_->unsupported;  // the plan refuses it as well
    // Checks that the canvas passes on the document it was given and no copy or older version of
    // it.
    EXPECT_EQ(&doc, settings_->doc.get());
    // Lets go of the pieces of the encoding before, whose commands belong to an earlier refresh.
    chunks_.clear();
    for (std::int32_t y = region.y0; y < region.y1; y += 40)
      for (std::int32_t x = region.x0; x < region.x1; x += 40) {
        // Pieces at the right and bottom are cut to the region. A region of 150 x 100 gives four
        // columns, the last 30 wide, and three rows, the last 20 high.
        const Rect c{x, y, std::min(x + 40, region.x1), std::min(y + 40, region.y1)};
        auto px = render_tiled(settings_->doc, c, 256);
        EXPECT_TRUE(px.has_value());
        const auto w = static_cast<std::uint32_t>(c.width()), h = static_cast<std::uint32_t>(c.height());
        gpu::Texture t = gpu.device.create_texture({"stand-in chunk", {w, h, 1}, 1, gpu::TextureDimension::D2,
                                                    gpu::TextureFormat::Rgba32Float,
                                                    gpu::TextureUsageTextureBinding | gpu::TextureUsageCopyDst});
        // Sixteen bytes per pixel, four 32-bit floats, in tightly packed rows.
        gpu.queue.write_texture({t, 0, {}}, std::as_bytes(std::span(px->pixels)), {0, w * 16, h}, {w, h, 1});
        // The position goes along in document coordinates, from which the canvas works out the
        // tiles that the piece falls on.
        chunk(encoder, {t.create_view(), c.x0, c.y0, c.x1, c.y1});
        chunks_.push_back(std::move(t));
      }
    return std::nullopt;
  }
  void clear_prefix() override { ++log_->prefix_clears; }
  void forget_doc(std::uint64_t key) override { log_->forgotten.push_back(key); }

 private:
  std::shared_ptr<StandInSettings> settings_;
  std::shared_ptr<StandInLog> log_;
  // Keeps the pieces' textures beyond the end of the encoding, because the commands that read them
  // have only been recorded at that point and are submitted afterwards by the caller.
  std::vector<gpu::Texture> chunks_;
};

CompositorFactory stand_in(const std::shared_ptr<StandInSettings>& settings, const std::shared_ptr<StandInLog>& log,
                           std::optional<std::string> refuse = std::nullopt) {
  return [=](gpu::Gpu&) -> std::expected<std::unique_ptr<Compositor>, std::string> {
    ++log->made;
    if (refuse) return std::unexpected(*refuse);
    return std::make_unique<StandIn>(settings, log);
  };
}

// Largest difference between two byte pictures, and the count of differing bytes outside
// a rectangle (or everywhere, with none).
int worst_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Pictures of different size are reported as a failure and then compared over their common
  // length, so the loop does not read past the shorter one.
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference does not wrap.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The GPU layer compositor in the canvas's slot: a document composites on the GPU equal to
// the CPU compositor's render within 1/255, a second refresh uploads no layer tile, and a
// document the planner refuses goes to the CPU with the refusal under the compositor's name.
TEST(GpuCanvasComposite, TheLayerCompositorDrawsTheCanvasAndNamesItsRefusals) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), tile("BREVANTO_GPU_TILE", nullptr), sync("BREVANTO_GPU_SYNC", "");
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, layer_compositor_factory());
  // Set before the first refresh: the compositor does not exist yet, and the canvas passes the
  // budget on when it makes it.
  canvas.set_memory_budget(512ull << 20);
  const auto doc = noise_doc(300, 200, 3);
  const std::uint64_t key = doc->id.value;
  RefreshReport r = canvas.refresh(key, doc, std::nullopt);
  EXPECT_TRUE(canvas.supports(*doc)) << "the compositor is made by the first composite";
  EXPECT_EQ(r.path, "gpu-full");
  EXPECT_FALSE(r.reason.has_value()) << *r.reason;
  EXPECT_EQ(r.tiles, 2u) << "the layer's two stored tiles";
  // One step of tolerance, because GPU and CPU may round a value halfway between two bytes
  // differently.
  EXPECT_LE(worst_difference(read_level0(canvas, key), expected_texels(doc)), 1);
  r = canvas.refresh(key, doc, Rect{0, 0, 40, 40});
  EXPECT_EQ(r.path, "gpu-rect");
  EXPECT_EQ(r.tiles, 0u) << "nothing changed";

  // A gradient fill layer composites on the GPU as well.
  Document gradient = *doc;
  Fill::Gradient gf;
  // The second stop is white at partial opacity, so the gradient blends with the noise below it
  // and does not cover it.
  gf.stops = {{0.0f, Color{}}, {1.0f, Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 0.8f}}};
  gradient.layers.push_back(Layer::create("G", LayerContent(Fill(gf))));
  const auto with_gradient = std::make_shared<const Document>(gradient);
  EXPECT_TRUE(canvas.supports(*with_gradient));
  // The copied document keeps its id, so it is refreshed under the same key as the canvas itself
  // and not as a preview.
  r = canvas.refresh(key, with_gradient, std::nullopt);
  EXPECT_EQ(r.path, "gpu-full");
  EXPECT_FALSE(r.reason.has_value()) << *r.reason;
  EXPECT_LE(worst_difference(read_level0(canvas, key), expected_texels(with_gradient)), 1);

  // Two stops at one position are refused.
  Fill::Gradient tie;
  tie.stops = {{0.5f, Color{}}, {0.5f, Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f}}};
  // Swaps the gradient in the top layer and leaves everything else as it was, so the stops are the
  // only possible cause of the refusal.
  gradient.layers.back().content.get<LayerContent::Fill>().value = tie;
  const auto refused = std::make_shared<const Document>(std::move(gradient));
  EXPECT_FALSE(canvas.supports(*refused));
  r = canvas.refresh(key, refused, std::nullopt);
  EXPECT_EQ(r.path, "full");
  ASSERT_TRUE(r.reason.has_value());
  // The canvas puts the compositor's name before the planner's words and the consequence after
  // them.
  EXPECT_EQ(*r.reason, "GPU compositor: coincident gradient stops (composited on the CPU)");
  // The refused document is still shown correctly, drawn by the CPU into the textures.
  EXPECT_LE(worst_difference(read_level0(canvas, key), expected_texels(refused)), 1);
}

TEST(GpuCanvasComposite, EncodePassWritesTheChunksIntoTheTiles) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), tile("BREVANTO_GPU_TILE", nullptr), sync("BREVANTO_GPU_SYNC", "");
  auto settings = std::make_shared<StandInSettings>();
  auto log = std::make_shared<StandInLog>();
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, stand_in(settings, log));
  // Budget and focus are given before any compositor exists. The log shows further down that both
  // reach it once the first refresh has made it.
  canvas.set_memory_budget(123'456'789);
  canvas.set_focus(Rect{10, 20, 30, 40});
  settings->doc = noise_doc(150, 100, 1);
  const std::uint64_t key = settings->doc->id.value;
  RefreshReport r = canvas.refresh(key, settings->doc, Rect{0, 0, 5, 5});  // no textures yet: full
  EXPECT_EQ(r.path, "gpu-full");
  EXPECT_FALSE(r.reason.has_value());
  EXPECT_EQ(r.pixels, 150u * 100u);
  // The compositor's output is already on the GPU, so no time goes into uploading a CPU picture.
  EXPECT_EQ(r.upload_ms, 0.0);
  EXPECT_EQ(log->made, 1);
  EXPECT_EQ(log->health, canvas.health());
  EXPECT_EQ(log->budget, 123'456'789u);
  EXPECT_EQ(log->focus, (Rect{10, 20, 30, 40}));
  EXPECT_EQ(log->regions.back(), (Rect{0, 0, 150, 100}));
  // The GPU's rounding of a float to 8 bits may differ from the CPU's at a tie.
  const std::vector<std::uint8_t> before = read_level0(canvas, key);
  EXPECT_LE(worst_difference(before, expected_texels(settings->doc)), 1);

  // An edited document: only the dirty rectangle, clipped to the document, is composited
  // and encoded.
  settings->doc = noise_doc(150, 100, 2, settings->doc->id);
  // The right edge of 400 is cut to the document's 150, which leaves 100 x 50 pixels to composite.
  r = canvas.refresh(key, settings->doc, Rect{50, 40, 400, 90});
  EXPECT_EQ(r.path, "gpu-rect");
  EXPECT_EQ(r.pixels, 100u * 50u);
  EXPECT_EQ(log->regions.back(), (Rect{50, 40, 150, 90}));
  EXPECT_EQ(log->made, 1);  // the compositor persists across refreshes
  const std::vector<std::uint8_t> after = read_level0(canvas, key), want = expected_texels(settings->doc);
  int inside = 0;
  std::size_t outside_changed = 0;
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 150; ++x)
      for (int c = 0; c < 4; ++c) {
        const std::size_t i = (std::size_t(y) * 150 + std::size_t(x)) * 4 + c;
        // The right edge needs no test, as x does not go beyond the document. Inside, one rounding
        // step is allowed; outside, the bytes have to be exactly those of the first picture.
        if (x >= 50 && y >= 40 && y < 90)
          inside = std::max(inside, std::abs(after[i] - want[i]));
        else if (after[i] != before[i])
          ++outside_changed;
      }
  EXPECT_LE(inside, 1);
  EXPECT_EQ(outside_changed, 0u);

  // The textures are shown: the mip chain was rebuilt from what the encode pass wrote.
  std::shared_lock lock(canvas.store()->lock);
  const Tile& first = canvas.store()->resources->docs.at(key).tiles.at(0);
  // The first tile is 64 x 64, so its level 1 is 32 x 32.
  auto level1 = g.queue.read_texture({first.texture, 1, {}}, {32, 32, 1});
  ASSERT_TRUE(level1.has_value());
  const auto l1 = [&](int x, int y, int c) { return std::to_integer<int>((*level1)[(std::size_t(y) * 32 + x) * 4 + c]); };
  // Reads from the picture of the whole document with its row length of 150. The first tile starts
  // at (0, 0), so its coordinates are valid there unchanged.
  const auto l0 = [&](int x, int y, int c) { return int(after[(std::size_t(y) * 150 + x) * 4 + c]); };
  // A sample of the level is enough. Texel (25, 21) is among those visited and averages level 0
  // from (50, 42) on, inside the rectangle that was rewritten, so a mip level left over from the
  // first picture would be noticed.
  for (int y = 0; y < 32; y += 7)
    for (int x = 0; x < 32; x += 5)
      for (int c = 0; c < 4; ++c) {
        const double box = (l0(2 * x, 2 * y, c) + l0(2 * x + 1, 2 * y, c) + l0(2 * x, 2 * y + 1, c) +
                            l0(2 * x + 1, 2 * y + 1, c)) / 4.0;
        ASSERT_NEAR(l1(x, y, c), box, 1.0) << x << "," << y;
      }
}

// With a display that says the composite is linear, both roads have to store sRGB-encoded texels.
// The expected bytes are computed here from the sRGB curve and not by the canvas's own conversion.
TEST(GpuCanvasComposite, LinearCompositesAreStoredSrgbEncoded) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr);
  auto settings = std::make_shared<StandInSettings>();
  auto log = std::make_shared<StandInLog>();
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, stand_in(settings, log));
  settings->doc = block_doc(70, 50);
  const CanvasDisplay display{true};
  EXPECT_EQ(canvas.refresh(settings->doc->id.value, settings->doc, std::nullopt, &display).path, "gpu-full");
  auto buf = flatten(settings->doc);
  ASSERT_TRUE(buf.has_value());
  std::vector<std::uint8_t> want;
  // The buffer's colours are not premultiplied. The order counts: each channel is encoded first
  // and multiplied by the alpha afterwards. For 0.5 at alpha 0.5 that gives 0.735 * 0.5 * 255 =
  // 94, whereas encoding the product 0.25 would give 137.
  for (const auto& p : buf->pixels) {
    const double a = std::clamp<double>(p[3], 0, 1);
    for (int c = 0; c < 3; ++c) {
      const double v = std::clamp<double>(p[c], 0, 1);
      // The sRGB curve: a straight line near black and a power of 1 / 2.4 above it.
      const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      want.push_back(static_cast<std::uint8_t>(std::lround(e * a * 255)));
    }
    // Alpha is coverage and not light, so it is stored without the curve.
    want.push_back(static_cast<std::uint8_t>(std::lround(a * 255)));
  }
  EXPECT_LE(worst_difference(read_level0(canvas, settings->doc->id.value), want), 1);
  // The CPU road converts through the display conversion to the same texels.
  GpuCanvas cpu = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64);
  // This canvas has no compositor, so the same document takes the CPU road.
  EXPECT_EQ(cpu.refresh(settings->doc->id.value, settings->doc, std::nullopt, &display).path, "full");
  EXPECT_LE(worst_difference(read_level0(cpu, settings->doc->id.value), want), 1);
  // A dirty rectangle rewrites its texels through the conversion as well.
  EXPECT_EQ(cpu.refresh(settings->doc->id.value, settings->doc, Rect{10, 10, 40, 30}, &display).path, "rect");
  EXPECT_LE(worst_difference(read_level0(cpu, settings->doc->id.value), want), 1);
}

TEST(GpuCanvasComposite, DeepDocumentsKeepValuesAboveOne) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), f16("BREVANTO_CANVAS_F16", "1");
  auto settings = std::make_shared<StandInSettings>();
  auto log = std::make_shared<StandInLog>();
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, stand_in(settings, log));
  if (canvas.high() == HighPolicy::Off) GTEST_SKIP() << "no float canvas on this adapter";
  Document d = Document::create("bright", 80, 50, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(test::raster("L", test::surface_of(test::rgba_format(SampleType::F32), {0, 0, 80, 50},
                                                        [](std::int32_t x, std::int32_t y) {
                                                          // Red reaches 79 * 0.05 = 3.95 at the right edge.
                                                          // Alpha is 0.5 in even columns and 1 in odd ones, so
                                                          // column 79 keeps its full 3.95 after
                                                          // premultiplication while column 78 drops to 1.95.
                                                          return Px{x * 0.05f, 0.25f, y * 0.01f, 0.5f + (x % 2) * 0.5f};
                                                        })));
  settings->doc = std::make_shared<const Document>(std::move(d));
  EXPECT_EQ(canvas.refresh(settings->doc->id.value, settings->doc, std::nullopt).path, "gpu-full");
  ASSERT_EQ(canvas.format_of(settings->doc->id.value), gpu::TextureFormat::Rgba16Float);
  auto buf = flatten(settings->doc);
  ASSERT_TRUE(buf.has_value());
  std::vector<std::byte> want;
  texels_into(gpu::TextureFormat::Rgba16Float, {buf->pixels.data(), buf->pixels.size()}, want);
  std::shared_lock lock(canvas.store()->lock);
  float brightest = 0;
  for (const Tile& t : canvas.store()->resources->docs.at(settings->doc->id.value).tiles) {
    auto got = g.queue.read_texture({t.texture, 0, {}}, {t.width, t.height, 1});
    ASSERT_TRUE(got.has_value());
    // The inner loop runs over channels and not over texels, hence the width times four; each
    // channel is two bytes.
    for (std::uint32_t y = 0; y < t.height; ++y)
      for (std::uint32_t x = 0; x < t.width * 4; ++x) {
        std::uint16_t a, b;
        std::memcpy(&a, got->data() + (std::size_t{y} * t.width * 4 + x) * 2, 2);
        std::memcpy(&b, want.data() + ((std::size_t{t.y} + y) * 80 * 4 + std::size_t{t.x} * 4 + x) * 2, 2);
        const float fa = codecs::f16_to_f32(a), fb = codecs::f16_to_f32(b);
        brightest = std::max(brightest, fa);
        // The tolerance grows with the value: a half float has eleven significant bits, so
        // neighbouring values are up to about a thousandth apart. The small constant covers values
        // at zero.
        ASSERT_NEAR(fa, fb, std::fabs(fb) * 1e-3f + 1e-6f);
      }
  }
  EXPECT_GT(brightest, 3.0f);  // not clipped at 1
}

// Each case makes the GPU road fail in its own way and refreshes twice. The picture has to be
// exactly the CPU's both times, the reason has to be the failure's own text, and the device has to
// count as healthy.
TEST(GpuCanvasComposite, FailuresFallBackToTheCpuWithTheirTexts) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr);
  struct Case {
    const char* name;
    // A plain function pointer: the switches are set by lambdas that capture nothing.
    void (*set)(StandInSettings&);
    std::optional<std::string> refuse;
    std::string reason;
    int prefix_clears;  // over the two refreshes
  };
  const Case cases[] = {
      {"document not drawable", [](StandInSettings& s) { s.unsupported = "smart filters are drawn on the CPU"; },
       std::nullopt, "smart filters are drawn on the CPU", 1},  // refused before, then while encoding
      {"working set over the layer budget",
       [](StandInSettings& s) {
         // One more than the budget, so the case sits directly at the limit. It is found before
         // encoding starts, which is why no prefix is cleared.
         s.working_set = 1000;
         s.layer_budget = 999;
       },
       std::nullopt, "layers exceed the GPU memory budget; full refresh on the CPU", 0},
      {"plan not drawable while encoding", [](StandInSettings& s) { s.encode_unsupported = "a pass the plan cannot draw"; },
       std::nullopt, "a pass the plan cannot draw", 2},
      {"compositor cannot be built", [](StandInSettings&) {}, "no float accumulator format", "no float accumulator format", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(interface::held_log::start());
    auto settings = std::make_shared<StandInSettings>();
    auto log = std::make_shared<StandInLog>();
    c.set(*settings);
    GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, stand_in(settings, log, c.refuse));
    settings->doc = noise_doc(90, 70, 3);
    // The second refresh shows that a failure is neither forgotten nor made worse: the same path,
    // the same reason and the same pixels.
    for (int i = 0; i < 2; ++i) {
      const RefreshReport r = canvas.refresh(settings->doc->id.value, settings->doc, std::nullopt);
      EXPECT_EQ(r.path, "full");
      EXPECT_EQ(r.reason, c.reason);
      // Exact equality, with no rounding step allowed, because the texels come from the same CPU
      // conversion as the expected ones.
      EXPECT_EQ(read_level0(canvas, settings->doc->id.value), expected_texels(settings->doc));  // the CPU's pixels
    }
    EXPECT_EQ(log->made, 1);  // kept, or (refused) never tried again
    // A refused making leaves no compositor behind. In the other cases it is kept, since another
    // document may well be drawable.
    EXPECT_EQ(log->alive, c.refuse ? 0 : 1);
    if (c.refuse) {
      int logged = 0;
      for (const std::string& line : interface::held_log::lines())
        logged += line.find("WARN") != std::string::npos &&
                  line.find("brevanto_ui::gpu_canvas: no float accumulator format; using the CPU compositor") !=
                      std::string::npos;
      // One warning for two refreshes, as the refusal is remembered and the factory is not called
      // again.
      EXPECT_EQ(logged, 1);
    }
    EXPECT_EQ(log->prefix_clears, c.prefix_clears);
    EXPECT_FALSE(canvas.health()->fault().has_value());
  }
}

// An exception out of the compositor leaves the GPU's state unknown, so the canvas treats it as a
// lost device. The first report still comes from the refresh in progress; the later ones are
// "lost" from the start. The test needs a device of its own for this.
TEST(GpuCanvasComposite, AnAbortedEncodingLosesTheDevice) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr);
  auto settings = std::make_shared<StandInSettings>();
  auto log = std::make_shared<StandInLog>();
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, stand_in(settings, log));
  settings->doc = noise_doc(90, 70, 3);
  const std::uint64_t key = settings->doc->id.value;
  // One good composite first, so that the fault hits a canvas which already has textures and a
  // compositor.
  ASSERT_EQ(canvas.refresh(key, settings->doc, std::nullopt).path, "gpu-full");
  settings->abort = true;
  RefreshReport r = canvas.refresh(key, settings->doc, Rect{0, 0, 10, 10});
  // The short text belongs to the refresh that was interrupted; the cause in full is in the health
  // watch and in the reports that follow.
  EXPECT_EQ(r.reason, "GPU device lost");
  EXPECT_EQ(r.path, "full");  // the CPU upload then does nothing on a lost device
  EXPECT_FALSE(canvas.has(key, {90, 70}));
  EXPECT_EQ(log->alive, 0);  // the compositor is not put back
  ASSERT_TRUE(canvas.health()->fault().has_value());
  EXPECT_EQ(canvas.health()->fault()->display(), "GPU device lost: the GPU compositor stopped (internal error)");
  r = canvas.refresh(key, settings->doc, std::nullopt);
  EXPECT_EQ(r.path, "lost");
  EXPECT_EQ(r.reason, "GPU device lost: the GPU compositor stopped (internal error)");
  // Release after a fault keeps the fault's text as the answer of every composite.
  canvas.release();
  std::shared_lock lock(canvas.store()->lock);
  EXPECT_EQ(canvas.store()->resources->compositor_error, "GPU device lost: the GPU compositor stopped (internal error)");
}

// Walks a compositor through its life in the canvas: absent before the first refresh, asked
// through supports, told about dropped keys by retain, and destroyed by release without being made
// again.
TEST(GpuCanvasComposite, QueriesRetainAndReleaseReachTheCompositor) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr);
  auto settings = std::make_shared<StandInSettings>();
  auto log = std::make_shared<StandInLog>();
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 64, stand_in(settings, log));
  const auto other = noise_doc(30, 20, 8);
  settings->doc = noise_doc(40, 30, 7);
  EXPECT_FALSE(canvas.supports(*settings->doc));  // no compositor yet, and no planner in this build
  ASSERT_EQ(canvas.refresh(settings->doc->id.value, settings->doc, std::nullopt).path, "gpu-full");
  EXPECT_TRUE(canvas.supports(*settings->doc));
  {
    // The variable is looked at on each query, not just when the canvas is made, and the answer
    // returns to yes after the scope.
    EnvScope cpu("BREVANTO_CPU_COMPOSE", "1");
    EXPECT_FALSE(canvas.supports(*settings->doc));
  }
  settings->unsupported = "not on the GPU";
  EXPECT_FALSE(canvas.supports(*settings->doc));
  settings->unsupported.reset();
  // A key that is not the id of the document drawn under it, which gives the retain below
  // something to drop.
  const std::uint64_t preview = other->id.value + 1000;
  EXPECT_EQ(canvas.refresh(preview, other, std::nullopt).reason, "preview texture");
  const std::uint64_t open[] = {settings->doc->id.value};
  canvas.retain(open);
  // Only the key that went is passed to the compositor; the open document keeps whatever the
  // compositor holds for it.
  EXPECT_EQ(log->forgotten, std::vector<std::uint64_t>{preview});
  canvas.release();
  EXPECT_EQ(log->alive, 0);
  EXPECT_FALSE(canvas.supports(*settings->doc));
  // After the release a refresh draws on the CPU and says why.
  const RefreshReport r = canvas.refresh(settings->doc->id.value, settings->doc, std::nullopt);
  EXPECT_EQ(r.path, "full");
  EXPECT_EQ(r.reason, "GPU canvas released");
  EXPECT_EQ(log->made, 1);  // never made again
}

// The application object takes the window's device: the adapter goes into the timing
// record and the canvas is made with the tile edge of the "cacheTileSize" preference.
TEST(GpuCanvasApp, DeviceHandedToTheAppMakesTheCanvas) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope tile("BREVANTO_GPU_TILE", nullptr);
  interface::Seams seams;
  // Puts the GPU canvas into the application's seams. An application made without this step, as
  // the one further down, has no way to make a canvas.
  install(seams);
  auto app = interface::create_app(std::make_unique<Session>(), interface::Services{}, std::move(seams));
  EXPECT_EQ(app->perf.info.canvas, "cpu");
  EXPECT_EQ(app->gpu_canvas, nullptr);
  // Set before the device is handed over, because the tile edge is fixed when the canvas is made.
  app->session->prefs->performance.cache_tile_size = 1024;
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  EXPECT_EQ(app->gpu_canvas->tile(), std::min<std::uint32_t>(1024, g.device.limits().max_texture_dimension_2d));
  EXPECT_EQ(app->perf.info.canvas, "gpu");
  EXPECT_EQ(app->perf.info.adapter, g.adapter.info().name);
  EXPECT_EQ(app->perf.info.lines()[5], "Image compositor: GPU");
  // A second device replaces the canvas.
  const GpuCanvas* first = app->gpu_canvas.get();
  // A weak pointer to the store proves that the old canvas is gone. Comparing the canvas's address
  // would not, since the new one may be placed at the same address.
  const std::weak_ptr<Store> first_store = first->store();
  app->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  ASSERT_NE(app->gpu_canvas, nullptr);
  EXPECT_TRUE(first_store.expired());
  // Without the canvas slot the canvas stays on the CPU.
  auto bare = interface::create_app(std::make_unique<Session>(), interface::Services{}, interface::Seams{});
  bare->set_gpu_device(g, gpu::TextureFormat::Rgba8Unorm);
  // The adapter is still recorded without a canvas, so the information about the GPU is complete
  // even when the picture is drawn on the CPU.
  EXPECT_EQ(bare->gpu_canvas, nullptr);
  EXPECT_EQ(bare->perf.info.canvas, "cpu");
  EXPECT_EQ(bare->perf.info.adapter, g.adapter.info().name);

  // Spans are stored with two decimals: 1.23456 becomes 1.23 and 0.125, exactly halfway, becomes
  // 0.13.
  app->perf.span("canvas", 1.23456);
  app->perf.span("half", 0.125);
  EXPECT_EQ(app->perf.spans.at("canvas"), 1.23);
  EXPECT_EQ(app->perf.spans.at("half"), 0.13);
  // Both values are set by hand so that the two records below can be seen to change them: each
  // record starts the upload count again, while the fallback's reason outlasts a CPU refresh and
  // goes with the first GPU one.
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

// A white board of 300000 x 192 pixels, the widest a document can be and as high as the view
// (the canvas grown to hold it), is composited on the GPU into opaque white tiles along its
// whole width, and views of it at 100 % show white wherever they are scrolled to, its far end
// included. The software renderer's time is the board's pixels, so it is no higher than the
// views need.
TEST(GpuCanvasComposite, AWideBoardIsOpaqueAlongItsWholeWidthAtFullSize) {
  BREVANTO_SHARED_GPU_OR_SKIP(g);
  EnvScope off("BREVANTO_CPU_COMPOSE", nullptr), tile("BREVANTO_GPU_TILE", nullptr), sync("BREVANTO_GPU_SYNC", "");
  Session s;
  // The document starts only 800 pixels wide, so its final width comes from the board and not from
  // this command.
  ASSERT_TRUE(s.dispatch("file.new", json::Value(json::Object{{"width", 800}, {"height", kTargetH}}), false));
  const auto made = s.dispatch(
      "layer.new.artboard",
      json::Value(json::Object{{"rect", json::Array{json::Value(0), json::Value(0), json::Value(300000), json::Value(kTargetH)}}}),
      false);
  ASSERT_TRUE(made) << made.error().message();
  const std::shared_ptr<const Document> doc = s.docs[0].doc;
  ASSERT_EQ(doc->width, 300000u);
  ASSERT_EQ(doc->height, kTargetH);
  // At a tile edge of 1024 the canvas has 293 columns in a single row; the last one starts at
  // 299008 and is 992 wide.
  GpuCanvas canvas = GpuCanvas::with_tile(g, gpu::TextureFormat::Rgba8Unorm, 1024, layer_compositor_factory());
  canvas.set_memory_budget(512ull << 20);
  // Asked before the refresh, so that a device whose budget is too small fails here with a clear
  // cause.
  ASSERT_TRUE(canvas.fits_canvas(*doc));
  const RefreshReport r = canvas.refresh(doc->id.value, doc, std::nullopt);
  EXPECT_EQ(r.path, "gpu-full") << r.reason.value_or("");
  {
    std::shared_lock lock(canvas.store()->lock);
    const DocTextures& t = canvas.store()->resources->docs.at(doc->id.value);
    std::size_t checked = 0;
    for (const Tile& tl : t.tiles) {
      // Reads a sample of the tiles. 50176 is 49 * 1024, so the tiles at 0, 50176, 100352, 150528,
      // 200704 and 250880 are taken, and the second condition adds the last one.
      if (tl.x % 50176 != 0 && tl.x + tl.width != doc->width) continue;
      const auto got = canvas.gpu().queue.read_texture({tl.texture, 0, {}}, {tl.width, tl.height, 1});
      ASSERT_TRUE(got.has_value());
      // All four channels have to be 255, so a tile that is white but not fully opaque fails too.
      const bool white = std::all_of(got->begin(), got->end(), [](std::byte b) { return b == std::byte{255}; });
      EXPECT_TRUE(white) << "tile at " << tl.x << ", " << tl.y;
      ++checked;
    }
    // The six tiles at multiples of 50176 and the last one. A different count would mean that the
    // grid is not the one the sampling was chosen for.
    EXPECT_EQ(checked, 7u);
  }
  // The view shows 128 pixels on each side of its centre. The first centre puts the document's
  // left edge exactly at the target's, and the last shows 299722 to 299978, within the last tile.
  for (const float cx : {128.0f, 70000.0f, 150000.0f, 299850.0f}) {
    ViewParams p = view_of(*doc, 1);
    p.center = {cx, kTargetH / 2.0f};
    p.zoom = 1.0f;
    const Frame f = paint_frame(canvas, p);
    // Two opposite corners and the middle of the view. The comparison is exact because a byte of
    // 255 divided by 255 is exactly 1.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {128u, 96u}, {kTargetW - 1, kTargetH - 1}})
      EXPECT_EQ(f.at(x, y), (std::array{1.0, 1.0, 1.0})) << "view centred at " << cx << ", point " << x << ", " << y;
  }
}

}  // namespace gpu_canvas_draw_test
}  // namespace brevanto::gpu_canvas
