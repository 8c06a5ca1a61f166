// The GPU device layer on the headless context: one textured quad drawn premultiplied-over
// into a 1024 x 1024 RGBA8 target and the target read back, beside a memcpy of the same
// 4 MiB, so the figure reads as a ratio to moving the bytes once on the processor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "gpu/context/headless.hpp"

namespace {

using namespace brevanto::gpu;

// Times a GPU round trip of one target-filling quad against a plain processor copy of equally many
// bytes. make_scene runs once, before the timed loop, and gathers the device, target, pipeline and
// bind group in a QuadScene that the loop reuses. Each iteration then records a pass, submits it
// and reads the target back. Both benchmarks report kSide * kSide * 4 bytes per iteration, so a
// change to kSide moves them together.
constexpr std::uint32_t kSide = 1024;

// One source serves both stages, with the macros choosing the part to compile. No vertex buffer is
// needed, since gl_VertexID picks a corner number whose bit 0 is x and bit 1 is y. Vertex 5 looks
// up corner 3, giving uv (1, 1) and position (1, -1), the bottom right.
constexpr const char* kQuad = R"(
#ifdef BREVANTO_VERTEX
layout(location = 0) out vec2 uv;
void vs_quad() {
  const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
  vec2 corner = vec2(float(corners[gl_VertexID] & 1), float(corners[gl_VertexID] >> 1));
  gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
  uv = corner;
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(0, 0)) uniform sampler2D source;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void fs_quad() { color = texture(source, uv); }
#endif
)";

struct QuadScene {
  Gpu gpu;
  Texture target;
  RenderPipeline pipeline;
  BindGroup group;
};

std::optional<QuadScene> make_scene(std::string& why) {
  auto made = create_headless({.debug = false});
  if (!made) {
    why = made.error().message();
    return std::nullopt;
  }
  QuadScene s{*made, {}, {}, {}};
  Device& d = s.gpu.device;
  const std::uint32_t usage = TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding |
                              TextureUsageRenderAttachment;
  s.target = d.create_texture({"target", {kSide, kSide, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, usage});
  Texture source = d.create_texture({"source", {kSide, kSide, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, usage});
  std::vector<std::uint8_t> bytes(std::size_t{kSide} * kSide * 4);
  // Keeps bits 24 to 31 of a multiplicative hash, so the pattern repeats on each run: the first
  // four bytes are 0, 158, 60 and 218.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  // The blend state expects colour already multiplied by alpha. With alpha 218, the first pixel's
  // 158 becomes 158 * 218 / 255 = 135 and its 60 becomes 51, rounded down.
  for (std::size_t i = 3; i < bytes.size(); i += 4)
    for (int c = 1; c <= 3; ++c) bytes[i - c] = static_cast<std::uint8_t>(bytes[i - c] * bytes[i] / 255);
  s.gpu.queue.write_texture({source, 0, {}}, std::as_bytes(std::span(bytes)), {0, kSide * 4, 0}, {kSide, kSide, 1});
  BindGroupLayout layout = d.create_bind_group_layout(
      {"quad", {BindGroupLayoutEntry::texture(0, ShaderStageFragment, std::array<std::uint32_t, 2>{0, 1}),
                BindGroupLayoutEntry::sampler_binding(1, ShaderStageFragment)}});
  ShaderModule module = d.create_shader_module({"quad", kQuad});
  s.pipeline = d.create_render_pipeline(
      {"quad", d.create_pipeline_layout({"quad", {layout}}), {module, "vs_quad", {}}, PrimitiveTopology::TriangleList,
       FragmentState{module, "fs_quad", {{TextureFormat::Rgba8Unorm, BlendState::premultiplied_alpha_blending()}}}});
  s.group = d.create_bind_group({"quad", layout, {{0, source.create_view()}, {1, d.create_sampler({})}}});
  if (!s.pipeline.valid() || !s.group.valid()) {
    why = "the quad pipeline could not be built";
    return std::nullopt;
  }
  return s;
}

void BM_QuadDrawAndReadback(benchmark::State& state) {
  std::string why;
  std::optional<QuadScene> scene = make_scene(why);
  if (!scene) {
    state.SkipWithError(("no headless GPU: " + why).c_str());
    return;
  }
  TextureView view = scene->target.create_view();
  for (auto _ : state) {
    CommandEncoder enc = scene->gpu.device.create_command_encoder("quad");
    {
      // The inner block destroys the pass before finish() is called on its encoder. Clearing to
      // opaque black gives each iteration the same backdrop to blend over.
      RenderPassEncoder pass = enc.begin_render_pass({"quad", {{view, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}}});
      pass.set_pipeline(scene->pipeline);
      pass.set_bind_group(0, scene->group);
      pass.draw(6);
    }
    scene->gpu.queue.submit(enc.finish());
    auto pixels = scene->gpu.queue.read_texture({scene->target, 0, {}}, {kSide, kSide, 1});
    benchmark::DoNotOptimize(pixels);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_QuadDrawAndReadback)->Unit(benchmark::kMillisecond);

// Reference: the same bytes copied once by the processor.
void BM_MemcpySameBytes(benchmark::State& state) {
  // Both buffers are written here, which keeps first-touch page costs out of the timed loop.
  std::vector<std::uint8_t> from(std::size_t{kSide} * kSide * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
