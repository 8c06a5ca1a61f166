// Upload and readback, the recorded-encoder rule, error scopes, device loss, submission
// indices and the adapter's description, on a headless device.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "gpu/context/surface.hpp"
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
    // In little-endian half floats the odd bytes hold the sign and the exponent. 0xBB clears the
    // highest and lowest exponent bits: infinity's 0x7C becomes 0x38, the upper byte of 0.5.
    // Without this, NaN bits could change on the way through the driver.
    for (std::size_t i = 1; i < out.size(); i += 2) out[i] &= 0xBB;  // exponent never all ones
  } else if (format == TextureFormat::R32Float || format == TextureFormat::Rgba32Float) {
    // The fourth byte holds the sign and seven exponent bits. Clearing bit 6 turns the infinity
    // 0x7F800000 into 0x3F800000, which is 1.0.
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] &= 0xBF;
  }
  return out;
}

struct UploadCase {
  TextureFormat format;
  std::uint32_t width, height;
};

// Each case takes a format through two routes: direct writes and reads, then recorded copies
// through a staging buffer. Comparison is by bytes, so a conversion, for example to or from sRGB,
// would show.
TEST(GpuDevice, UploadedTexturesReadBackByteExact) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // Odd widths can give tight rows that are not multiples of four, such as 37 bytes in the first
  // case, which a wrong unpack alignment would skew.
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
    // The part is about two thirds of the level and is pushed to its far corner, so wrong offsets
    // show up. For 18 × 9 it is 12 × 6 at (6, 3).
    const std::uint32_t sw = std::max(1u, w1 - w1 / 3), sh = std::max(1u, h1 - h1 / 3);
    const std::uint32_t ox = w1 - sw, oy = h1 - sh;
    // The stride has three spare texels and the lead of 5 is no multiple of four, so neither can
    // be mistaken for tight or aligned data. With one byte per texel, rows of 12 start 15 bytes
    // apart.
    const std::uint32_t stride = sw * bpt + 3 * bpt, lead = 5;
    // Random padding, so that a row read from the wrong place brings in foreign bytes. R8Unorm
    // gives plain bytes, and the real rows are copied in afterwards.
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
    // The expected level is built apart from the device: zeros first, then the part's rows at (ox,
    // oy).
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
    // The second copy reads what the first wrote into staging, so their recorded order has to hold
    // at submission.
    CommandEncoder enc = g.device.create_command_encoder("roundtrip");
    enc.copy_texture_to_buffer({tex, 0, {}}, {staging, {0, row_pitch, c.height}}, {c.width, c.height, 1});
    enc.copy_buffer_to_texture({staging, {0, row_pitch, c.height}}, {copy, 0, {}}, {c.width, c.height, 1});
    g.queue.submit(enc.finish());
    auto copied = g.queue.read_texture({copy, 0, {}}, {c.width, c.height, 1});
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    EXPECT_EQ(to_u8(*copied), whole);
    // The staging bytes are checked as well, since two copies with the same mistake would cancel
    // out in the texture. Padding at the end of a row is left out of the comparison.
    auto staged = g.queue.read_buffer(staging, 0, staging.size());
    ASSERT_TRUE(staged.has_value());
    for (std::uint32_t y = 0; y < c.height; ++y)
      EXPECT_EQ(0, std::memcmp(&(*staged)[std::size_t{y} * row_pitch], &whole[std::size_t{y} * c.width * bpt],
                               c.width * bpt)) << "staged row " << y;
  }
}

TEST(GpuDevice, VolumeTexturesReadBackByteExact) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // A 5-cube lookup table, uploaded with rows and images padded as a staging buffer lays
  // them out.
  constexpr std::uint32_t n = 5, stride = n * 4 + 12, rows = n + 2;
  Texture lut = g.device.create_texture({"lut", {n, n, n}, 1, TextureDimension::D3, TextureFormat::Rgba8Unorm,
                                         TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding});
  std::mt19937 rng(3);
  const std::vector<std::uint8_t> texels = random_texels(TextureFormat::Rgba8Unorm, n * n * n, rng);
  // Slices start seven rows of 32 bytes apart, 224 bytes, where tight ones would take 100. The
  // filler 0xEE ends up in the texture if a pitch is ignored.
  std::vector<std::uint8_t> padded(std::size_t{stride} * rows * n, 0xEE);
  for (std::uint32_t z = 0; z < n; ++z)
    for (std::uint32_t y = 0; y < n; ++y)
      std::memcpy(&padded[(std::size_t{z} * rows + y) * stride], &texels[(std::size_t{z} * n + y) * n * 4], n * 4);
  g.device.push_error_scope(ErrorFilter::Validation);
  g.queue.write_texture({lut, 0, {}}, bytes_of(padded), {0, stride, rows}, {n, n, n});
  EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);
  auto read = g.queue.read_texture({lut, 0, {}}, {n, n, n});
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(to_u8(*read), texels);
  // One slice, read alone.
  auto slice = g.queue.read_texture({lut, 0, {0, 0, 2}}, {n, n, 1});
  ASSERT_TRUE(slice.has_value());
  // A slice holds 5 · 5 · 4 = 100 bytes, so the slice at z = 2 is bytes 200 to 299.
  EXPECT_EQ(to_u8(*slice), std::vector<std::uint8_t>(texels.begin() + 2 * n * n * 4, texels.begin() + 3 * n * n * 4));
}

TEST(GpuDevice, OffscreenSurfaceFollowsItsSize) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  OffscreenSurface surface(g, 6, 4);
  Texture first = surface.current_texture();
  EXPECT_EQ(first.size(), (Extent3d{6, 4, 1}));
  EXPECT_TRUE(surface.current_texture() == first);  // kept while the size holds
  surface.resize(3, 5);
  // The new size shows in the texture handed out after resize, so a frame has to ask for its
  // texture again and not draw into the earlier one.
  Texture second = surface.current_texture();
  EXPECT_EQ(second.size(), (Extent3d{3, 5, 1}));
  CommandEncoder enc = g.device.create_command_encoder("frame");
  { enc.begin_render_pass({"frame", {{second.create_view(), LoadOp::Clear, StoreOp::Store, {1, 0, 0, 1}}}}); }
  g.queue.submit(enc.finish());
  surface.present();
  // The pixels stay readable after present. Fifteen of them are 3 × 5, and the red clear comes
  // back as 255, 0, 0, 255.
  auto pixels = surface.read_pixels();
  ASSERT_TRUE(pixels.has_value());
  std::vector<std::uint8_t> red;
  for (int i = 0; i < 15; ++i) red.insert(red.end(), {255, 0, 0, 255});
  EXPECT_EQ(*pixels, red);
}

TEST(GpuDevice, TwoDevicesOnOneThreadKeepTheirObjectsApart) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(a);
  BREVANTO_HEADLESS_GPU_OR_SKIP(b);
  // Interleaved calls: each device's calls reach its own context, whichever was current.
  const TextureDescriptor desc{"t", {2, 2, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                               TextureUsageCopySrc | TextureUsageCopyDst};
  Texture ta = a.device.create_texture(desc);
  Texture tb = b.device.create_texture(desc);
  // Sixteen bytes fill 2 × 2 texels of four. Different values for the two devices would expose a
  // call that reached the wrong context.
  const std::vector<std::uint8_t> ones(16, 1), twos(16, 2);
  a.queue.write_texture({ta, 0, {}}, bytes_of(ones), {0, 8, 0}, {2, 2, 1});
  b.queue.write_texture({tb, 0, {}}, bytes_of(twos), {0, 8, 0}, {2, 2, 1});
  auto ra = a.queue.read_texture({ta, 0, {}}, {2, 2, 1});
  auto rb = b.queue.read_texture({tb, 0, {}}, {2, 2, 1});
  ASSERT_TRUE(ra.has_value() && rb.has_value());
  EXPECT_EQ(to_u8(*ra), ones);
  EXPECT_EQ(to_u8(*rb), twos);
  // Objects of one device are refused by the other, which would otherwise reach an object
  // of the same GL name in its own context.
  Buffer ub = b.device.create_buffer({"b's", 16, BufferUsageUniform | BufferUsageCopyDst});
  BindGroupLayout la = a.device.create_bind_group_layout({"u", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex)}});
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // Each case hands an object of one device to the other through a different entry: a queue write,
  // a bind group, a recorded copy and a submission.
  const Case cases[] = {
      {"write to b's texture through a's queue",
       [&] { a.queue.write_texture({tb, 0, {}}, bytes_of(ones), {0, 8, 0}, {2, 2, 1}); }},
      {"b's buffer in a's bind group", [&] { a.device.create_bind_group({"g", la, {{0, BufferBinding{ub, 0, std::nullopt}}}}); }},
      {"b's texture copied by a's encoder",
       [&] {
         CommandEncoder enc = a.device.create_command_encoder("copy");
         enc.copy_texture_to_texture({tb, 0, {}}, {ta, 0, {}}, {2, 2, 1});
       }},
      {"a's command buffer submitted to b's queue",
       [&] {
         CommandEncoder enc = a.device.create_command_encoder("a's");
         enc.clear_buffer(a.device.create_buffer({"x", 16, BufferUsageCopyDst}));
         CommandBuffer cb = enc.finish();
         a.device.push_error_scope(ErrorFilter::Validation);  // recording on a is fine
         // The scope opened just before on a must come back empty, so the error of this submission
         // has to land on b, the queue's device.
         b.queue.submit(cb);
         EXPECT_EQ(a.device.pop_error_scope(), std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal may be reported on either device, so both have a scope open and whichever holds an
    // error is judged.
    a.device.push_error_scope(ErrorFilter::Validation);
    b.device.push_error_scope(ErrorFilter::Validation);
    c.call();
    const auto ea = a.device.pop_error_scope(), eb = b.device.pop_error_scope();
    ASSERT_TRUE(ea.has_value() || eb.has_value());
    EXPECT_NE((ea ? ea : eb)->message().find("another device"), std::string::npos) << (ea ? ea : eb)->message();
  }
  EXPECT_EQ(to_u8(*b.queue.read_texture({tb, 0, {}}, {2, 2, 1})), twos);
  tb = Texture();  // released on b's context while a's may be current
  // Had the release of tb gone to a's context, it could have deleted a texture with the same name
  // there, possibly ta.
  EXPECT_EQ(to_u8(*a.queue.read_texture({ta, 0, {}}, {2, 2, 1})), ones);
}

// A small pipeline that clears and fills its target, for the recording tests.
struct FillKit {
  Texture target;
  // The bytes uploaded at the start, for tests that expect an untouched target.
  std::vector<std::uint8_t> original;
};

FillKit make_target(Gpu& g, std::uint32_t w, std::uint32_t h) {
  FillKit kit;
  kit.target = g.device.create_texture({"target", {w, h, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                        TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageRenderAttachment |
                                            TextureUsageTextureBinding});
  // The seed depends on the size alone, so runs repeat and two targets of the same size begin with
  // equal contents.
  std::mt19937 rng(w * 131 + h);
  kit.original = random_texels(TextureFormat::Rgba8Unorm, std::size_t{w} * h, rng);
  g.queue.write_texture({kit.target, 0, {}}, bytes_of(kit.original), {0, w * 4, 0}, {w, h, 1});
  return kit;
}

// A failed read is recorded as a failure yet does not stop the test: the result is empty, so a
// caller has to check the size before indexing.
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
  // One recording touches both textures: a clear, a small copy into the target and a full copy
  // back out, so leaked work would show on either side.
  auto record = [&](CommandEncoder& enc) {
    {
      RenderPassEncoder pass = enc.begin_render_pass(
          {"clear", {{kit.target.create_view(), LoadOp::Clear, StoreOp::Store, {0.25, 0.5, 0.75, 1.0}}}});
      pass.end();
    }
    // The 2 × 2 patch goes to (1, 1), which leaves texel (0, 0) with the clear colour for the
    // checks below.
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
  // Waiting first gives work that slipped through the time to reach the textures before they are
  // read.
  g.device.poll(Maintain::Wait);
  EXPECT_EQ(read_rgba8(g, kit.target), kit.original);
  EXPECT_EQ(read_rgba8(g, other), other_before);
  // The same recording, submitted, changes both: the check above is not vacuous.
  CommandEncoder enc = g.device.create_command_encoder("submitted");
  record(enc);
  g.queue.submit(enc.finish());
  const std::vector<std::uint8_t> after = read_rgba8(g, kit.target);
  ASSERT_EQ(after.size(), kit.original.size());
  // 0.25 · 255 = 63.75 rounds to 64, 0.5 gives 127.5 and 128, 0.75 gives 191.25 and 191.
  EXPECT_EQ(after[0], 64);
  EXPECT_EQ(after[1], 128);
  EXPECT_EQ(after[2], 191);
  EXPECT_EQ(after[3], 255);
  // The last recorded copy moved the whole target, patch included, so the two textures are now
  // equal.
  EXPECT_EQ(read_rgba8(g, other), after);
}

TEST(GpuDevice, ErrorScopesCatchInvalidCalls) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  std::vector<GpuError> uncaptured;
  // Collects what no scope takes; it stays empty until errors are raised outside the scopes on
  // purpose at the end.
  g.device.set_uncaptured_error_handler([&](const GpuError& e) { uncaptured.push_back(e); });
  Texture tex = g.device.create_texture({"small", {4, 4, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                         TextureUsageCopyDst | TextureUsageTextureBinding});
  Buffer uniform = g.device.create_buffer({"uniform", 64, BufferUsageUniform});
  BindGroupLayout layout = g.device.create_bind_group_layout(
      {"layout", {BindGroupLayoutEntry::uniform(0, ShaderStageFragment)}});
  // 64 bytes for a tight 4 × 4 upload and 64 to spare, so the first case fails for its region and
  // not for lack of data.
  const std::vector<std::uint8_t> bytes(4 * 4 * 4 + 64, 7);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* expected;  // a piece of the message
  };
  // Each case breaks a rule. The write at (2, 2) needs 4 × 4 texels where 2 × 2 are left, the
  // second write has 20 of 64 bytes, and a 4 × 4 texture has three mip levels at most (4, 2, 1),
  // not four.
  const Case cases[] = {
      {"write past the texture",
       [&] { g.queue.write_texture({tex, 0, {2, 2, 0}}, bytes_of(bytes), {0, 16, 0}, {4, 4, 1}); }, "outside"},
      {"too few bytes",
       [&] { g.queue.write_texture({tex, 0, {}}, bytes_of(bytes).first(20), {0, 16, 0}, {4, 4, 1}); }, "bytes needed"},
      {"rows per image so large the span wraps 64 bits",
       [&] {
         Texture volume = g.device.create_texture({"volume", {4, 4, 4}, 1, TextureDimension::D3,
                                                   TextureFormat::Rgba8Unorm, TextureUsageCopyDst});
         // 2^31 · (2 · (2^32 − 1) + 3 − 1) is 2^64: taken modulo 2^64 it would fit in 16 bytes.
         g.queue.write_texture({volume, 0, {}}, bytes_of(bytes), {0, 0x80000000u, 0xFFFFFFFFu}, {4, 3, 3});
       },
       "bytes needed"},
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
         // The undeclared name stops compilation. The scope spans the module, the layout and the
         // pipeline, so the test does not depend on which step reports it.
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
         // The pass is still open when finish is called, which is the error; it is ended
         // afterwards.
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
    // rfind from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(e->message().rfind("validation error: ", 0), 0u) << e->message();
  }
  EXPECT_TRUE(uncaptured.empty());

  // A scope of another filter lets the error through to the next matching one out.
  g.device.push_error_scope(ErrorFilter::Validation);
  g.device.push_error_scope(ErrorFilter::OutOfMemory);
  g.device.create_bind_group({"group", layout, {}});
  // Scopes pop innermost first. This one watches for out of memory and stays empty, and the
  // validation error is waiting in the outer one.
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
  // The error of the empty pop is both returned and sent to the handler, which makes it the second
  // there.
  EXPECT_EQ(uncaptured.size(), 2u);
}

TEST(GpuDevice, ErrorScopesCatchDriverErrorsWithoutDebugOutput) {
  // Without a debug context the driver may stay silent: its errors are read back instead.
  auto made = create_headless({.debug = false});
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU (Mesa, which scripts/setup installs): " << made.error().message();
  Gpu& g = *made;
  g.device.push_error_scope(ErrorFilter::Validation);
  // A direct GL call with a texture name that was not created; the error stays in the GL state
  // until the pop reads it.
  glTextureParameteri(0xFFFFu, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const std::optional<GpuError> e = g.device.pop_error_scope();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, ErrorKind::Validation);
  g.device.push_error_scope(ErrorFilter::Validation);
  EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);  // each error is reported once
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
  EXPECT_TRUE(g.device.poll(Maintain::Wait));  // a healthy driver reports no reset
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
  // The index is 1 although make_target has uploaded already, because queue writes do not count as
  // submissions.
  const SubmissionIndex index = g.queue.submit(enc.finish());
  EXPECT_EQ(index, 1u);
  // Waiting must end even on a lost device, or callers would hang.
  EXPECT_TRUE(g.device.poll(Maintain::Wait, index));
  // Readback reports the loss as an error in place of stale or blank pixels.
  auto read = g.queue.read_texture({kit.target, 0, {}}, {4, 4, 1});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, ErrorKind::Lost);
  g.device.simulate_loss("third");
  EXPECT_EQ(calls, 1);
}

TEST(GpuDevice, SubmissionsCountAndComplete) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // Zero means nothing has been submitted; indices start at 1 and rise by one.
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
  // Index 2 is older than the last submission, so this waits for part of the work; the next call
  // waits for the rest.
  EXPECT_TRUE(g.device.poll(Maintain::Wait, 2));
  EXPECT_TRUE(g.device.poll(Maintain::Wait));
  // A poll does not block, so it can be expected to answer true just because the waits above have
  // finished.
  EXPECT_TRUE(g.device.poll(Maintain::Poll, last));
}

TEST(GpuDevice, AdapterDescribesItself) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const AdapterInfo& info = g.adapter.info();
  EXPECT_FALSE(info.name.empty());
  EXPECT_EQ(info.backend, Backend::Gl);
  EXPECT_EQ(record::name_of(info.backend), "gl");
  EXPECT_NE(info.driver_info.find("4."), std::string::npos) << info.driver_info;
  // llvmpipe is Mesa's software rasteriser, so the type and the driver are known for it; with
  // another renderer these checks are skipped.
  if (info.name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(info.device_type, DeviceType::Cpu);
    EXPECT_EQ(info.driver, "Mesa");
  }
  const Limits& l = g.device.limits();
  // Lower bounds, since the exact limits differ between drivers.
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
