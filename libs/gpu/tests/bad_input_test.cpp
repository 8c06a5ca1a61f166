// Calls with absurd arguments: sizes of zero or of 2^31 and beyond, enumeration values
// outside their tables, binding slots past the fixed units, non-finite viewports, huge
// dispatches. Each is a validation error that an error scope catches, with a message that
// names the fault; none reaches the driver as undefined input or stops the process, and
// the device keeps working afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gpu/device/device.hpp"
#include "headless_gpu.hpp"

namespace brevanto {
namespace bad_input_test {

using namespace gpu;
using gpu_testing::bytes_of;
using gpu_testing::to_u8;

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// As an offset this makes 64-bit sums wrap: 2^64 - 1 plus 16 bytes is 15, which looks like a range
// inside a small buffer. The offset cases below depend on the device not being fooled by that.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
// Every ordered comparison with NaN is false, so a test such as `x < 0` does not refuse it; the
// viewport cases need an explicit check for finite values.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Storage binding is left out on purpose of the default set: it has its own case below, with an
// sRGB format that OpenGL cannot bind for image stores.
constexpr std::uint32_t kAllTextureUsages = TextureUsageCopySrc | TextureUsageCopyDst |
                                            TextureUsageTextureBinding |
                                            TextureUsageRenderAttachment;

// The parameters are ordered by how often the cases vary them, not as in the descriptor, where the
// mip count comes before dimension and format. With the defaults only the argument under test is
// wrong.
TextureDescriptor texture_desc(Extent3d size, TextureDimension dim = TextureDimension::D2,
                               TextureFormat format = TextureFormat::Rgba8Unorm,
                               std::uint32_t mips = 1, std::uint32_t usage = kAllTextureUsages) {
  return {"bad", size, mips, dim, format, usage};
}

// A compute program that adds one to each word of a storage buffer, for dispatches.
constexpr const char* kCountSource = R"(
#ifdef BREVANTO_COMPUTE
layout(local_size_x = 1) in;
layout(std430, binding = BINDING(0, 0)) buffer Words { uint words[]; };
void cs_count() { atomicAdd(words[0], 1u); }
#endif
)";

// Builds valid objects first, then runs each bad call inside its own error scope, and finally
// proves with one small dispatch that the device still works and that no refused call changed the
// counter.
TEST(GpuBadInput, AbsurdArgumentsAreValidationErrorsThatNameTheFault) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  std::vector<GpuError> uncaptured;
  // Whatever escapes a scope lands here, errors of the setup included, and the list must still be
  // empty after the loop.
  g.device.set_uncaptured_error_handler([&](const GpuError& e) { uncaptured.push_back(e); });
  // One level of 4x4 RGBA8, so level 0 is the only valid level and a full copy takes 4 * 4 * 4 =
  // 64 bytes.
  Texture target = g.device.create_texture(texture_desc({4, 4, 1}));
  // The last check expects the first word to be exactly 1, so it relies on the new buffer starting
  // at zero and on no case writing to it.
  Buffer storage = g.device.create_buffer(
      {"words", 256, BufferUsageStorage | BufferUsageCopySrc | BufferUsageCopyDst});
  Buffer vertices = g.device.create_buffer({"vertices", 64, BufferUsageVertex});
  BindGroupLayout words_layout = g.device.create_bind_group_layout(
      {"words", {BindGroupLayoutEntry::storage(0, ShaderStageCompute)}});
  BindGroup words = g.device.create_bind_group(
      {"words", words_layout, {{0, BufferBinding{storage, 0, std::nullopt}}}});
  PipelineLayout count_layout = g.device.create_pipeline_layout({"count", {words_layout}});
  ComputePipeline count = g.device.create_compute_pipeline(
      {"count", count_layout, g.device.create_shader_module({"count", kCountSource}), "cs_count"});
  ASSERT_TRUE(target.valid() && storage.valid() && words.valid() && count.valid());
  const std::vector<std::uint8_t> bytes(64, 9);

  // Records `body` inside a render pass on `target` and submits it.
  auto in_render_pass = [&](std::function<void(RenderPassEncoder&)> body) {
    // The pass lives in an inner block so that it is destroyed before `finish` is called on its
    // encoder; `dispatch` below keeps the same order.
    CommandEncoder enc = g.device.create_command_encoder("bad");
    {
      RenderPassEncoder pass = enc.begin_render_pass(
          {"bad", {{target.create_view(), LoadOp::Load, StoreOp::Store, {}}}});
      body(pass);
    }
    g.queue.submit(enc.finish());
  };
  // With a local size of 1, each workgroup adds one to `words[0]`, so an accepted dispatch would
  // raise the counter by x * y * z.
  auto dispatch = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    CommandEncoder enc = g.device.create_command_encoder("dispatch");
    {
      ComputePassEncoder pass = enc.begin_compute_pass();
      pass.set_pipeline(count);
      pass.set_bind_group(0, words);
      // The counts are expected to be refused "per dimension": 2^16 on all three axes makes 2^48
      // workgroups, a product that is 0 in 32 bits and would pass as small.
      pass.dispatch_workgroups(x, y, z);
    }
    g.queue.submit(enc.finish());
  };

  // The call is stored rather than made, so that the loop can open an error scope before it runs.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* expected;  // a piece of the message
  };
  // The expected text holds the label's tail and the reason after it, so a message cut at a fixed
  // length below 600 characters fails the case.
  const std::string long_label = std::string(600, 'l') + "-end";
  const Case cases[] = {
      {"label longer than any fixed message buffer",
       [&] {
         g.device.create_texture({long_label,
                                  {0, 1, 1},
                                  1,
                                  TextureDimension::D2,
                                  TextureFormat::Rgba8Unorm,
                                  TextureUsageCopyDst});
       },
       "l-end`: size 0x1x1 has a zero side"},
      // Texture sizes and descriptors.
      {"texture 2^31 wide",
       [&] {
         // 2^31 becomes negative in OpenGL's signed sizes, so the limit has to be compared while
         // the value is still unsigned.
         g.device.create_texture(texture_desc({1u << 31, 1, 1}));
       },
       "exceeds the limit"},
      {"texture of the largest sides",
       [&] {
         // Four bytes times (2^32 - 1)^2 does not fit in 64 bits, so the sides themselves must be
         // refused, not a byte count made from them.
         g.device.create_texture(texture_desc({kMax32, kMax32, 1}));
       },
       "exceeds the limit"},
      {"volume 2^31 deep",
       [&] {
         g.device.create_texture(texture_desc({1, 1, 1u << 31}, TextureDimension::D3));
       },
       "exceeds the limit"},
      {"zero-height volume",
       [&] {
         g.device.create_texture(texture_desc({4, 0, 4}, TextureDimension::D3));
       },
       "zero side"},
      {"2D texture of 2^31 layers",
       [&] {
         // The reason expected is the layer count of a 2D texture, not a size limit.
         g.device.create_texture(texture_desc({4, 4, 1u << 31}));
       },
       "one layer"},
      {"mip count 2^32 - 1",
       [&] {
         // A 4x4 texture has three levels at most: 4, 2 and 1.
         g.device.create_texture(
             texture_desc({4, 4, 1}, TextureDimension::D2, TextureFormat::Rgba8Unorm, kMax32));
       },
       "mip levels"},
      {"format outside the table",
       [&] {
         // The enumeration has a fixed 8-bit type, so 200 is a representable value although only 0
         // to 6 are named; a table lookup by format must check it first.
         g.device.create_texture(
             texture_desc({4, 4, 1}, TextureDimension::D2, static_cast<TextureFormat>(200)));
       },
       "unknown format"},
      {"dimension outside the table",
       [&] {
         g.device.create_texture(texture_desc({4, 4, 1}, static_cast<TextureDimension>(7)));
       },
       "unknown dimension"},
      {"usage bits nobody defined",
       [&] {
         g.device.create_texture(
             texture_desc({4, 4, 1}, TextureDimension::D2, TextureFormat::Rgba8Unorm, 1, 1u << 20));
       },
       "usage"},
      {"storage usage on a format without image stores",
       [&] {
         g.device.create_texture(texture_desc({4, 4, 1}, TextureDimension::D2,
                                              TextureFormat::Rgba8UnormSrgb, 1,
                                              TextureUsageStorageBinding));
       },
       "usage"},
      {"view of level 2^32 - 1",
       [&] {
         // With no count the view runs to the last level, and 1 - (2^32 - 1) wraps to 2 in 32
         // bits, a plausible count; the base level has to be checked before subtracting.
         target.create_view({"v", kMax32, std::nullopt});
       },
       "levels"},
      {"view of 2^32 - 1 levels",
       [&] {
         target.create_view({"v", 0, kMax32});
       },
       "levels"},
      // Buffers.
      {"buffer of 2^31 + 1 bytes",
       [&] {
         // Passes only where the device's buffer limit is at most 2^31 bytes.
         g.device.create_buffer({"b", (1ull << 31) + 1, BufferUsageCopyDst});
       },
       "exceed the limit"},
      {"buffer of 2^64 - 1 bytes",
       [&] {
         g.device.create_buffer({"b", kMax64, BufferUsageStorage});
       },
       "exceed the limit"},
      // Copies and writes at the ends of the number range.
      {"write at level 2^32 - 1",
       [&] {
         // The layout is valid here: 16 bytes per row is more than the 8 that two texels need, and
         // 64 bytes are supplied. Only the level is wrong.
         g.queue.write_texture({target, kMax32, {}}, bytes_of(bytes), {0, 16, 0}, {2, 2, 1});
       },
       "level"},
      {"write at origin 2^32 - 1",
       [&] {
         // In 32 bits 2^32 - 1 plus 2 wraps to 1, which would seem to lie inside the 4x4 texture.
         g.queue.write_texture({target, 0, {kMax32, kMax32, 0}}, bytes_of(bytes), {0, 16, 0},
                               {2, 2, 1});
       },
       "outside"},
      {"write of the largest extent",
       [&] {
         // The row length of 0 is unusable too, but the expected message is about the extent, so
         // the bounds must be reported first.
         g.queue.write_texture({target, 0, {}}, bytes_of(bytes), {0, 0, 0},
                               {kMax32, kMax32, kMax32});
       },
       "outside"},
      {"write at buffer offset 2^64 - 1",
       [&] { g.queue.write_buffer(storage, kMax64, bytes_of(bytes)); }, "overrun"},
      {"buffer copy at offset 2^64 - 1",
       [&] {
         CommandEncoder enc = g.device.create_command_encoder("copy");
         // Recording, finishing and submitting all happen within the scope, so the case holds
         // whichever of them reports the error.
         enc.copy_buffer_to_buffer(storage, kMax64, storage, 0, 16);
         g.queue.submit(enc.finish());
       },
       "range"},
      {"texture read into a buffer at offset 2^64 - 1",
       [&] {
         CommandEncoder enc = g.device.create_command_encoder("copy");
         // 16 bytes per row and 4 rows fit the copy exactly; only the offset is out of range.
         enc.copy_texture_to_buffer({target, 0, {}}, {storage, {kMax64, 16, 4}}, {4, 4, 1});
         g.queue.submit(enc.finish());
       },
       "too small"},
      // Binding slots past the fixed units.
      {"layout binding 8",
       [&] {
         // The first slot past 0 to 7. Its unit would be 0 * 8 + 8 = 8, the same as binding 0 of
         // group 1, so accepting it would make two groups share a unit.
         g.device.create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform(8, ShaderStageVertex)}});
       },
       "binding 8"},
      {"layout binding 2^32 - 1",
       [&] {
         g.device.create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform(kMax32, ShaderStageVertex)}});
       },
       "binding 4294967295"},
      {"texture paired with sampler group 4",
       [&] {
         // Groups end at 3, and the pair would name unit 4 * 8 + 0 = 32, one past the last unit,
         // 31.
         g.device.create_bind_group_layout(
             {"l",
              {BindGroupLayoutEntry::texture(0, ShaderStageFragment,
                                             std::array<std::uint32_t, 2>{4, 0})}});
       },
       "sampler (4, 0)"},
      {"pipeline layout of five groups",
       [&] {
         g.device.create_pipeline_layout(
             {"p", {words_layout, words_layout, words_layout, words_layout, words_layout}});
       },
       "at most 4"},
      {"bind group index 4",
       [&] { in_render_pass([&](RenderPassEncoder& p) { p.set_bind_group(4, words); }); },
       "index 4"},
      {"bind group index 2^32 - 1",
       [&] { in_render_pass([&](RenderPassEncoder& p) { p.set_bind_group(kMax32, words); }); },
       "index 4294967295"},
      {"compute bind group index 2^32 - 1",
       [&] {
         // Nothing is dispatched or submitted here, so the error has to come from the recording
         // itself. The pass is declared last and therefore destroyed before its encoder.
         CommandEncoder enc = g.device.create_command_encoder("c");
         ComputePassEncoder pass = enc.begin_compute_pass();
         pass.set_bind_group(kMax32, words);
       },
       "index 4294967295"},
      {"vertex buffer slot 2^32 - 1",
       [&] {
         in_render_pass([&](RenderPassEncoder& p) { p.set_vertex_buffer(kMax32, vertices); });
       },
       "set_vertex_buffer"},
      {"vertex buffer at offset 2^64 - 1",
       [&] {
         in_render_pass([&](RenderPassEncoder& p) { p.set_vertex_buffer(0, vertices, kMax64); });
       },
       "set_vertex_buffer"},
      // Rectangles and counts.
      {"viewport at NaN",
       [&] { in_render_pass([&](RenderPassEncoder& p) { p.set_viewport(kNan, 0, 4, 4); }); },
       "set_viewport"},
      {"viewport of infinite width",
       [&] {
         // Infinity passes a "greater than zero" test, so the width needs the finite check as
         // well.
         in_render_pass([&](RenderPassEncoder& p) {
           p.set_viewport(0, 0, std::numeric_limits<float>::infinity(), 4);
         });
       },
       "set_viewport"},
      {"viewport depth NaN",
       [&] { in_render_pass([&](RenderPassEncoder& p) { p.set_viewport(0, 0, 4, 4, kNan, 1); }); },
       "set_viewport"},
      {"scissor of the largest size",
       [&] {
         // Read as OpenGL's signed integers, each of these would be -1.
         in_render_pass(
             [&](RenderPassEncoder& p) { p.set_scissor_rect(kMax32, kMax32, kMax32, kMax32); });
       },
       "scissor"},
      {"dispatch of 2^32 - 1 workgroups", [&] { dispatch(kMax32, 1, 1); }, "per dimension"},
      {"dispatch of 2^16 × 2^16 × 2^16 workgroups", [&] { dispatch(1u << 16, 1u << 16, 1u << 16); },
       "per dimension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.device.push_error_scope(ErrorFilter::Validation);
    c.call();
    // Popped before any check, so pushes and pops stay paired even when a case fails.
    const std::optional<GpuError> e = g.device.pop_error_scope();
    if (!e) {
      ADD_FAILURE() << "no error";
      // Moves on instead of ending the test, so one run shows every case that fails.
      continue;
    }
    EXPECT_EQ(e->kind, ErrorKind::Validation);
    EXPECT_NE(e->message().find(c.expected), std::string::npos) << e->message();
  }
  // The streamed text is evaluated only on failure, so `front` is never called on an empty list.
  EXPECT_TRUE(uncaptured.empty()) << uncaptured.front().message();

  // The device still works: one small dispatch adds one, and nothing above added more.
  g.device.push_error_scope(ErrorFilter::Validation);
  dispatch(1, 1, 1);
  EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);
  auto read = g.queue.read_buffer(storage, 0, 4);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  // The 32-bit word 1 in little-endian byte order.
  EXPECT_EQ(to_u8(*read), (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

// Reads with absurd ranges fail with an error value instead of allocating or reading
// outside the object.
TEST(GpuBadInput, ReadsOfAbsurdRangesFailWithTheReason) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  Texture t = g.device.create_texture(texture_desc({4, 4, 1}));
  // For these 16 bytes, offset 2^64 - 1 with size 1 and offset 1 with size 2^64 - 1 both sum to 0
  // in 64 bits, so a check on the plain sum would accept them.
  Buffer b = g.device.create_buffer({"b", 16, BufferUsageCopySrc | BufferUsageCopyDst});
  struct Case {
    const char* what;
    // Reads return their error as a value, so this test opens no error scope.
    std::function<std::expected<std::vector<std::byte>, GpuError>()> read;
    const char* expected;
  };
  const Case cases[] = {
      {"texture extent of the largest sides",
       [&] {
         return g.queue.read_texture({t, 0, {}}, {kMax32, kMax32, kMax32});
       },
       "outside"},
      {"texture at origin 2^32 - 1",
       [&] {
         // 2^32 - 1 plus a width of 1 wraps to 0 in 32 bits, which would seem to end inside the
         // texture.
         return g.queue.read_texture({t, 0, {kMax32, 0, 0}}, {1, 1, 1});
       },
       "outside"},
      {"texture level 2^32 - 1",
       [&] {
         return g.queue.read_texture({t, kMax32, {}}, {1, 1, 1});
       },
       "level"},
      {"empty texture handle",
       [&] {
         // A default-constructed handle with an otherwise valid range, so only the handle can be
         // at fault.
         return g.queue.read_texture({Texture(), 0, {}}, {1, 1, 1});
       },
       "invalid texture"},
      {"buffer at offset 2^64 - 1", [&] { return g.queue.read_buffer(b, kMax64, 1); },
       "range outside"},
      {"buffer of 2^64 - 1 bytes", [&] { return g.queue.read_buffer(b, 1, kMax64); },
       "range outside"},
      {"empty buffer handle", [&] { return g.queue.read_buffer(Buffer(), 0, 1); },
       "invalid buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = c.read();
    // Must stop the test here, since calling `error` on a result that holds a value is undefined.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_NE(r.error().message().find(c.expected), std::string::npos) << r.error().message();
  }
}

}  // namespace bad_input_test
}  // namespace brevanto
