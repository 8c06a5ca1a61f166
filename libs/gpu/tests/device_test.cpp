// Upload and readback, the recorded-encoder rule, error scopes, device loss, submission
// indices and the adapter's description, on a headless device.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu/device/device.hpp"
#include "headless_gpu.hpp"

namespace brevanto {
namespace device_test {

using namespace gpu;
using gpu_testing::bytes_of;
using gpu_testing::to_u8;

// Random texel bytes of a format; float formats get finite values only, so that the bytes
// read back must be the very bytes written.
std::vector<std::uint8_t> random_texels(TextureFormat format, std::size_t texels, std::mt19937& rng) {
  const std::uint32_t bpt = bytes_per_texel(format);
  std::vector<std::uint8_t> out(texels * bpt);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : out) b = static_cast<std::uint8_t>(byte(rng));
  if (format == TextureFormat::R16Float || format == TextureFormat::Rgba16Float) {
    for (std::size_t i = 1; i < out.size(); i += 2) out[i] &= 0xBB;  // exponent never all ones
  } else if (format == TextureFormat::R32Float || format == TextureFormat::Rgba32Float) {
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] &= 0xBF;
  }
  return out;
}

struct UploadCase {
  TextureFormat format;
  std::uint32_t width, height;
};

TEST(GpuDevice, UploadedTexturesReadBackByteExact) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const UploadCase cases[] = {
      {TextureFormat::R8Unorm, 37, 19},     {TextureFormat::R16Float, 5, 3},
      {TextureFormat::R32Float, 64, 2},     {TextureFormat::Rgba8Unorm, 1, 1},
      {TextureFormat::Rgba8Unorm, 33, 17},  {TextureFormat::Rgba8UnormSrgb, 9, 7},
      {TextureFormat::Rgba16Float, 13, 11}, {TextureFormat::Rgba32Float, 7, 5},
  };
  std::mt19937 rng(27);
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(std::string(record::name_of(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const std::uint32_t bpt = bytes_per_texel(c.format);
    g.device.push_error_scope(ErrorFilter::Validation);
    const std::uint32_t levels = c.width > 1 || c.height > 1 ? 2 : 1;
    Texture tex = g.device.create_texture({"upload", {c.width, c.height, 1}, levels, TextureDimension::D2,
                                           c.format, TextureUsageCopySrc | TextureUsageCopyDst});
    // The whole of level 0 from tight rows.
    const std::vector<std::uint8_t> whole = random_texels(c.format, std::size_t{c.width} * c.height, rng);
    g.queue.write_texture({tex, 0, {}}, bytes_of(whole), {0, c.width * bpt, 0}, {c.width, c.height, 1});
    // A sub-rectangle of level 1 from padded rows behind a leading offset.
    const std::uint32_t w1 = std::max(1u, c.width / 2), h1 = std::max(1u, c.height / 2);
    const std::uint32_t sw = std::max(1u, w1 - w1 / 3), sh = std::max(1u, h1 - h1 / 3);
    const std::uint32_t ox = w1 - sw, oy = h1 - sh;
    const std::uint32_t stride = sw * bpt + 3 * bpt, lead = 5;
    std::vector<std::uint8_t> padded = random_texels(TextureFormat::R8Unorm, lead + std::size_t{stride} * sh, rng);
    const std::vector<std::uint8_t> part = random_texels(c.format, std::size_t{sw} * sh, rng);
    for (std::uint32_t y = 0; y < sh; ++y)
      std::memcpy(&padded[lead + std::size_t{y} * stride], &part[std::size_t{y} * sw * bpt], sw * bpt);
    if (levels > 1)
      g.queue.write_texture({tex, 1, {ox, oy, 0}}, bytes_of(padded), {lead, stride, sh}, {sw, sh, 1});
    EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);

    auto level0 = g.queue.read_texture({tex, 0, {}}, {c.width, c.height, 1});
    ASSERT_TRUE(level0.has_value()) << level0.error().message();
    EXPECT_EQ(to_u8(*level0), whole);
    // Level 1 holds zeros (new textures read as zero) except the written part.
    if (levels > 1) {
    std::vector<std::uint8_t> model(std::size_t{w1} * h1 * bpt, 0);
    for (std::uint32_t y = 0; y < sh; ++y)
      std::memcpy(&model[(std::size_t{oy + y} * w1 + ox) * bpt], &part[std::size_t{y} * sw * bpt], sw * bpt);
    auto level1 = g.queue.read_texture({tex, 1, {}}, {w1, h1, 1});
    ASSERT_TRUE(level1.has_value()) << level1.error().message();
    EXPECT_EQ(to_u8(*level1), model);
    }

    // The recorded road: into a staging buffer with rows of 256 bytes and back out of it.
    const std::uint32_t row_pitch = (c.width * bpt + 255) / 256 * 256;
    Buffer staging = g.device.create_buffer({"staging", std::uint64_t{row_pitch} * c.height,
                                             BufferUsageCopySrc | BufferUsageCopyDst});
    Texture copy = g.device.create_texture({"copy", {c.width, c.height, 1}, 1, TextureDimension::D2,
                                            c.format, TextureUsageCopySrc | TextureUsageCopyDst});
    CommandEncoder enc = g.device.create_command_encoder("roundtrip");
    enc.copy_texture_to_buffer({tex, 0, {}}, {staging, {0, row_pitch, c.height}}, {c.width, c.height, 1});
    enc.copy_buffer_to_texture({staging, {0, row_pitch, c.height}}, {copy, 0, {}}, {c.width, c.height, 1});
    g.queue.submit(enc.finish());
    auto copied = g.queue.read_texture({copy, 0, {}}, {c.width, c.height, 1});
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    EXPECT_EQ(to_u8(*copied), whole);
    auto staged = g.queue.read_buffer(staging, 0, staging.size());
    ASSERT_TRUE(staged.has_value());
    for (std::uint32_t y = 0; y < c.height; ++y)
      EXPECT_EQ(0, std::memcmp(&(*staged)[std::size_t{y} * row_pitch], &whole[std::size_t{y} * c.width * bpt],
                               c.width * bpt)) << "staged row " << y;
  }
}

// A small pipeline that clears and fills its target, for the recording tests.
struct FillKit {
  Texture target;
  std::vector<std::uint8_t> original;
};

FillKit make_target(Gpu& g, std::uint32_t w, std::uint32_t h) {
  FillKit kit;
  kit.target = g.device.create_texture({"target", {w, h, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                        TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageRenderAttachment |
                                            TextureUsageTextureBinding});
  std::mt19937 rng(w * 131 + h);
  kit.original = random_texels(TextureFormat::Rgba8Unorm, std::size_t{w} * h, rng);
  g.queue.write_texture({kit.target, 0, {}}, bytes_of(kit.original), {0, w * 4, 0}, {w, h, 1});
  return kit;
}

std::vector<std::uint8_t> read_rgba8(Gpu& g, const Texture& t) {
  auto r = g.queue.read_texture({t, 0, {}}, {t.width(), t.height(), 1});
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? to_u8(*r) : std::vector<std::uint8_t>{};
}

TEST(GpuDevice, DroppedEncoderLeavesTargetsUntouched) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  FillKit kit = make_target(g, 8, 6);
  Texture other = make_target(g, 8, 6).target;
  const std::vector<std::uint8_t> other_before = read_rgba8(g, other);
  auto record = [&](CommandEncoder& enc) {
    {
      RenderPassEncoder pass = enc.begin_render_pass(
          {"clear", {{kit.target.create_view(), LoadOp::Clear, StoreOp::Store, {0.25, 0.5, 0.75, 1.0}}}});
      pass.end();
    }
    enc.copy_texture_to_texture({other, 0, {}}, {kit.target, 0, {1, 1, 0}}, {2, 2, 1});
    enc.copy_texture_to_texture({kit.target, 0, {}}, {other, 0, {}}, {8, 6, 1});
  };
  {
    CommandEncoder enc = g.device.create_command_encoder("dropped");
    record(enc);
  }  // dropped while recording
  {
    CommandEncoder enc = g.device.create_command_encoder("finished, never submitted");
    record(enc);
    CommandBuffer unsent = enc.finish();
    EXPECT_GT(unsent.command_count(), 0u);
  }
  g.device.poll(Maintain::Wait);
  EXPECT_EQ(read_rgba8(g, kit.target), kit.original);
  EXPECT_EQ(read_rgba8(g, other), other_before);
  // The same recording, submitted, changes both: the check above is not vacuous.
  CommandEncoder enc = g.device.create_command_encoder("submitted");
  record(enc);
  g.queue.submit(enc.finish());
  const std::vector<std::uint8_t> after = read_rgba8(g, kit.target);
  ASSERT_EQ(after.size(), kit.original.size());
  EXPECT_EQ(after[0], 64);
  EXPECT_EQ(after[1], 128);
  EXPECT_EQ(after[2], 191);
  EXPECT_EQ(after[3], 255);
  EXPECT_EQ(read_rgba8(g, other), after);
}

TEST(GpuDevice, ErrorScopesCatchInvalidCalls) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  std::vector<GpuError> uncaptured;
  g.device.set_uncaptured_error_handler([&](const GpuError& e) { uncaptured.push_back(e); });
  Texture tex = g.device.create_texture({"small", {4, 4, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                         TextureUsageCopyDst | TextureUsageTextureBinding});
  Buffer uniform = g.device.create_buffer({"uniform", 64, BufferUsageUniform});
  BindGroupLayout layout = g.device.create_bind_group_layout(
      {"layout", {BindGroupLayoutEntry::uniform(0, ShaderStageFragment)}});
  const std::vector<std::uint8_t> bytes(4 * 4 * 4 + 64, 7);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* expected;  // a piece of the message
  };
  const Case cases[] = {
      {"write past the texture",
       [&] { g.queue.write_texture({tex, 0, {2, 2, 0}}, bytes_of(bytes), {0, 16, 0}, {4, 4, 1}); }, "outside"},
      {"too few bytes",
       [&] { g.queue.write_texture({tex, 0, {}}, bytes_of(bytes).first(20), {0, 16, 0}, {4, 4, 1}); }, "bytes needed"},
      {"zero-sized texture",
       [&] { g.device.create_texture({"empty", {0, 4, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, TextureUsageCopyDst}); },
       "zero side"},
      {"too many mip levels",
       [&] { g.device.create_texture({"mips", {4, 4, 1}, 4, TextureDimension::D2, TextureFormat::Rgba8Unorm, TextureUsageCopyDst}); },
       "mip levels"},
      {"bind group without its binding", [&] { g.device.create_bind_group({"group", layout, {}}); }, "entries"},
      {"uniform binding past the buffer",
       [&] { g.device.create_bind_group({"group", layout, {{0, BufferBinding{uniform, 0, 128}}}}); }, "binding 0"},
      {"write to a buffer without copy usage",
       [&] { g.queue.write_buffer(uniform, 0, bytes_of(bytes).first(4)); }, "copy-destination"},
      {"shader that does not compile",
       [&] {
         ShaderModule m = g.device.create_shader_module({"broken", "#ifdef BREVANTO_VERTEX\nvoid vs() { gl_Position = nonsense; }\n#endif\n"});
         PipelineLayout pl = g.device.create_pipeline_layout({"pl", {}});
         g.device.create_render_pipeline({"broken", pl, {m, "vs", {}}, PrimitiveTopology::TriangleList, std::nullopt});
       },
       "failed to compile"},
      {"raw GL call the driver refuses (KHR_debug)", [&] { glTextureParameteri(0xFFFFu, GL_TEXTURE_MIN_FILTER, GL_NEAREST); },
       ""},
      {"pass left open at finish",
       [&] {
         CommandEncoder enc = g.device.create_command_encoder("open");
         RenderPassEncoder pass = enc.begin_render_pass({"p", {}});
         CommandBuffer cb = enc.finish();
         pass.end();
       },
       "still open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.device.push_error_scope(ErrorFilter::Validation);
    c.call();
    const std::optional<GpuError> e = g.device.pop_error_scope();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, ErrorKind::Validation);
    EXPECT_NE(e->message().find(c.expected), std::string::npos) << e->message();
    EXPECT_EQ(e->message().rfind("validation error: ", 0), 0u) << e->message();
  }
  EXPECT_TRUE(uncaptured.empty());

  // A scope of another filter lets the error through to the next matching one out.
  g.device.push_error_scope(ErrorFilter::Validation);
  g.device.push_error_scope(ErrorFilter::OutOfMemory);
  g.device.create_bind_group({"group", layout, {}});
  EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);
  EXPECT_TRUE(g.device.pop_error_scope().has_value());
  // Valid calls leave a scope empty; errors outside every scope reach the handler.
  g.device.push_error_scope(ErrorFilter::Validation);
  g.queue.write_texture({tex, 0, {}}, bytes_of(bytes).first(64), {0, 16, 0}, {4, 4, 1});
  g.device.create_bind_group({"group", layout, {{0, BufferBinding{uniform, 0, 64}}}});
  EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);
  g.device.create_bind_group({"group", layout, {}});
  ASSERT_EQ(uncaptured.size(), 1u);
  EXPECT_EQ(uncaptured[0].kind, ErrorKind::Validation);
  // Popping with nothing open is itself an error.
  EXPECT_TRUE(g.device.pop_error_scope().has_value());
  EXPECT_EQ(uncaptured.size(), 2u);
}

TEST(GpuDevice, SimulatedLossIsReportedOnceAndStopsDrawing) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  FillKit kit = make_target(g, 4, 4);
  int calls = 0;
  std::string message;
  g.device.set_device_lost_callback([&](LostReason, std::string_view m) {
    ++calls;
    message = m;
  });
  EXPECT_FALSE(g.device.is_lost());
  g.device.simulate_loss("simulated (test)");
  g.device.simulate_loss("second");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(message, "simulated (test)");
  EXPECT_TRUE(g.device.is_lost());
  // Work submitted after the loss is dropped: submissions still count and complete.
  CommandEncoder enc = g.device.create_command_encoder("after loss");
  {
    RenderPassEncoder pass = enc.begin_render_pass(
        {"clear", {{kit.target.create_view(), LoadOp::Clear, StoreOp::Store, {1, 1, 1, 1}}}});
  }
  const SubmissionIndex index = g.queue.submit(enc.finish());
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(g.device.poll(Maintain::Wait, index));
  auto read = g.queue.read_texture({kit.target, 0, {}}, {4, 4, 1});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, ErrorKind::Lost);
  g.device.simulate_loss("third");
  EXPECT_EQ(calls, 1);
}

TEST(GpuDevice, SubmissionsCountAndComplete) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  EXPECT_EQ(g.device.last_submission(), 0u);
  EXPECT_TRUE(g.device.poll(Maintain::Poll));
  FillKit kit = make_target(g, 16, 16);
  SubmissionIndex last = 0;
  for (SubmissionIndex i = 1; i <= 3; ++i) {
    CommandEncoder enc = g.device.create_command_encoder("n");
    { enc.begin_render_pass({"c", {{kit.target.create_view(), LoadOp::Clear, StoreOp::Store, {}}}}); }
    last = g.queue.submit(enc.finish());
    EXPECT_EQ(last, i);
  }
  EXPECT_EQ(g.device.last_submission(), 3u);
  EXPECT_TRUE(g.device.poll(Maintain::Wait, 2));
  EXPECT_TRUE(g.device.poll(Maintain::Wait));
  EXPECT_TRUE(g.device.poll(Maintain::Poll, last));
}

TEST(GpuDevice, AdapterDescribesItself) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const AdapterInfo& info = g.adapter.info();
  EXPECT_FALSE(info.name.empty());
  EXPECT_EQ(info.backend, Backend::Gl);
  EXPECT_EQ(record::name_of(info.backend), "gl");
  EXPECT_NE(info.driver_info.find("4."), std::string::npos) << info.driver_info;
  if (info.name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(info.device_type, DeviceType::Cpu);
    EXPECT_EQ(info.driver, "Mesa");
  }
  const Limits& l = g.device.limits();
  EXPECT_GE(l.max_texture_dimension_2d, 8192u);
  EXPECT_GE(l.max_color_attachments, 4u);
  EXPECT_GE(l.max_uniform_buffer_binding_size, 16384u);
  for (TextureFormat f : {TextureFormat::Rgba8Unorm, TextureFormat::Rgba16Float, TextureFormat::Rgba32Float}) {
    const TextureFormatFeatures ff = g.adapter.texture_format_features(f);
    EXPECT_NE(ff.allowed_usages & TextureUsageRenderAttachment, 0u) << record::name_of(f);
    EXPECT_NE(ff.allowed_usages & TextureUsageCopySrc, 0u);
  }
  EXPECT_NE(g.adapter.texture_format_features(TextureFormat::Rgba16Float).flags & FormatFeatureFilterable, 0u);
  EXPECT_NE(g.adapter.texture_format_features(TextureFormat::Rgba8Unorm).flags & FormatFeatureBlendable, 0u);
}

}  // namespace device_test
}  // namespace brevanto
