// Drawing through recorded passes: a textured quad blended premultiplied-over, indexed
// meshes with vertex buffers and dynamic uniform offsets, a compute pass, and every GLSL
// stage the device compiled checked by glslangValidator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "gpu/device/device.hpp"
#include "gpu/testing/glslang_check.hpp"
#include "headless_gpu.hpp"

namespace brevanto {
namespace draw_test {

using namespace gpu;
using gpu_testing::bytes_of;
using gpu_testing::to_u8;

// A quad over a pixel rectangle of the target, sampling a texture across it.
constexpr const char* kQuadSource = R"(
layout(std140, binding = BINDING(0, 0)) uniform Quad {
  vec4 rect;    // x0, y0, x1, y1 in target pixels, y down
  vec4 target;  // width, height
} quad;
#ifdef BREVANTO_VERTEX
layout(location = 0) out vec2 uv;
void vs_quad() {
  const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
  int c = corners[gl_VertexID];
  vec2 corner = vec2(float(c & 1), float(c >> 1));
  vec2 p = mix(quad.rect.xy, quad.rect.zw, corner);
  vec2 n = p / quad.target.xy * 2.0 - 1.0;
  gl_Position = vec4(n.x, -n.y, 0.0, 1.0);
  uv = corner;
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(1, 0)) uniform sampler2D source;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void fs_quad() { color = texture(source, uv); }
#endif
)";

std::string quad_source() { return kQuadSource; }

// Makes a one-level texture that can be sampled, drawn into, written to and read back, then fills
// it from bytes. The rows are tightly packed at w * 4 bytes, so bytes has to hold exactly w * h *
// 4 values, top row first.
Texture rgba8_texture(Gpu& g, const char* label, std::uint32_t w, std::uint32_t h,
                      const std::vector<std::uint8_t>& bytes) {
  Texture t = g.device.create_texture({label, {w, h, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                       TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding |
                                           TextureUsageRenderAttachment});
  g.queue.write_texture({t, 0, {}}, bytes_of(bytes), {0, w * 4, 0}, {w, h, 1});
  return t;
}

// Builds RGBA texels whose colour channels do not exceed their alpha, as premultiplied blending
// expects. Multiples of 7, texel 0 included, are fully transparent, and other multiples of 11 are
// fully opaque, so both ends of the alpha range turn up whatever the generator gives. Texel 77
// fits both rules and comes out transparent.
std::vector<std::uint8_t> random_premultiplied(std::size_t texels, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> out(texels * 4);
  for (std::size_t i = 0; i < texels; ++i) {
    const int a = i % 7 == 0 ? 0 : i % 11 == 0 ? 255 : byte(rng);
    // Integer division rounds down, which keeps each colour at or below the alpha: a drawn 200
    // with alpha 100 gives 20000 / 255 = 78. With alpha 0 the colour is 0 as well.
    for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<std::uint8_t>(byte(rng) * a / 255);
    out[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

// Draws a random source over a random background, then works out the blend again on the CPU for
// each pixel. Pixels outside the quad are compared too, so a draw that spills over its rectangle
// fails as surely as a wrong blend.
TEST(GpuDraw, TexturedQuadBlendsPremultipliedOver) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  constexpr std::uint32_t W = 16, H = 12;
  // The rectangle is 10 by 7 pixels, the same as the source, so pixel centres land on texel
  // centres. Pixel x = 3 has its centre at 3.5, which gives uv 0.5 / 10, the middle of texel 0. A
  // rectangle of another size would bring in filtering that the expected values below do not
  // model.
  constexpr std::uint32_t X0 = 3, Y0 = 2, X1 = 13, Y1 = 9;  // the quad; the source is its size
  std::mt19937 rng(99);
  const std::vector<std::uint8_t> background = random_premultiplied(W * H, rng);
  const std::vector<std::uint8_t> source = random_premultiplied((X1 - X0) * (Y1 - Y0), rng);
  Texture target = rgba8_texture(g, "target", W, H, background);
  Texture src = rgba8_texture(g, "source", X1 - X0, Y1 - Y0, source);

  g.device.push_error_scope(ErrorFilter::Validation);
  // The 32 bytes are the two vec4 of the std140 block, rect and target. This layout becomes group
  // 0 and tex_layout group 1 through their order in the pipeline layout, which has to agree with
  // the BINDING(group, binding) pairs in the shader.
  BindGroupLayout quad_layout = g.device.create_bind_group_layout(
      {"quad", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex, false, 32)}});
  // The pair {1, 1} matches the group and binding where the sampler sits. The GLSL declares one
  // combined sampler2D at the texture's binding, so the sampler entry has no declaration of its
  // own in the shader.
  BindGroupLayout tex_layout = g.device.create_bind_group_layout(
      {"texture", {BindGroupLayoutEntry::texture(0, ShaderStageFragment, std::array<std::uint32_t, 2>{1, 1}),
                   BindGroupLayoutEntry::sampler_binding(1, ShaderStageFragment)}});
  PipelineLayout layout = g.device.create_pipeline_layout({"quad", {quad_layout, tex_layout}});
  ShaderModule module = g.device.create_shader_module({"quad", quad_source()});
  RenderPipeline pipeline = g.device.create_render_pipeline(
      {"quad", layout, {module, "vs_quad", {}}, PrimitiveTopology::TriangleList,
       FragmentState{module, "fs_quad", {{TextureFormat::Rgba8Unorm, BlendState::premultiplied_alpha_blending()}}}});
  Buffer uniform = g.device.create_buffer({"quad", 32, BufferUsageUniform | BufferUsageCopyDst});
  // Eight floats fill the block in std140 order: the rectangle, then width and height. The two
  // trailing zeros pad the second vec4, whose z and w the shader does not read.
  const float values[8] = {X0, Y0, X1, Y1, W, H, 0, 0};
  g.queue.write_buffer(uniform, 0, std::as_bytes(std::span(values)));
  Sampler nearest = g.device.create_sampler({});
  BindGroup quad_group = g.device.create_bind_group({"quad", quad_layout, {{0, BufferBinding{uniform, 0, std::nullopt}}}});
  BindGroup tex_group = g.device.create_bind_group(
      {"texture", tex_layout, {{0, src.create_view()}, {1, nearest}}});
  CommandEncoder enc = g.device.create_command_encoder("blend");
  {
    // Load keeps the background uploaded earlier, which is the destination side of the blend; a
    // clear here would lose it. The surrounding braces destroy the pass encoder before
    // enc.finish() is called.
    RenderPassEncoder pass =
        enc.begin_render_pass({"blend", {{target.create_view(), LoadOp::Load, StoreOp::Store, {}}}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, quad_group);
    pass.set_bind_group(1, tex_group);
    pass.draw(6);
  }
  g.queue.submit(enc.finish());
  // The scope is popped after submit, so it covers faults found while the commands run as well as
  // those found while objects are created. An empty result means no validation error was caught,
  // and the pixels are worth comparing.
  ASSERT_EQ(g.device.pop_error_scope(), std::nullopt);

  auto read = g.queue.read_texture({target, 0, {}}, {W, H, 1});
  ASSERT_TRUE(read.has_value()) << read.error().message();
  const std::vector<std::uint8_t> got = to_u8(*read);
  int worst = 0;
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::size_t i = (std::size_t{y} * W + x) * 4;
      // The rectangle is half open, as rasterisation by pixel centres makes it: columns 3 to 12
      // and rows 2 to 8 are covered, while column 13 and row 9 still hold the background.
      const bool inside = x >= X0 && x < X1 && y >= Y0 && y < Y1;
      for (int c = 0; c < 4; ++c) {
        int want = background[i + c];
        if (inside) {
          // out = source + destination · (1 − source alpha), in [0, 1].
          const std::size_t s = ((std::size_t{y} - Y0) * (X1 - X0) + (x - X0)) * 4;
          const double sa = source[s + 3] / 255.0;
          // Colour and alpha go through the same formula. With source 100, source alpha 128 and
          // background 60 it gives 100 + 60 * 127 / 255 = 129.9 in byte units, so 130 is expected.
          const double v = source[s + c] / 255.0 + background[i + c] / 255.0 * (1.0 - sa);
          // Premultiplied input keeps the sum at or below 1, because the source is at most its
          // alpha and the background adds at most the rest. The min only trims floating-point
          // excess.
          want = static_cast<int>(std::lround(std::min(v, 1.0) * 255.0));
        }
        const int diff = std::abs(int(got[i + c]) - want);
        worst = std::max(worst, diff);
        // One step of slack allows for a device that rounds the 8-bit blend differently from
        // lround.
        ASSERT_LE(diff, 1) << "pixel (" << x << ", " << y << ") channel " << c << (inside ? " inside" : " outside");
      }
    }
  // Reached only when all channels passed, so the recorded value is 0 for an exact match or 1
  // where rounding differed.
  RecordProperty("worst_difference", worst);
}

// The mesh shape a UI renderer draws: positions in pixels, colours as 8-bit, 16-bit
// indices with a base vertex, and a per-draw colour at a dynamic uniform offset.
constexpr const char* kMeshSource = R"(
layout(std140, binding = BINDING(0, 0)) uniform Draw { vec4 tint; vec4 target; } draw_info;
#ifdef BREVANTO_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;
void vs_mesh() {
  vec2 n = position / draw_info.target.xy * 2.0 - 1.0;
  gl_Position = vec4(n.x, -n.y, 0.0, 1.0);
  v_color = color * draw_info.tint;
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void fs_mesh() { out_color = v_color; }
#endif
)";

// One mesh vertex of 12 bytes: the position at offset 0 and the colour at offset 8. Both mesh
// tests spell out these offsets in their VertexBufferLayout and upload the structs as raw bytes,
// so a change of field order or size has to be made there too.
struct Vertex {
  float x, y;
  std::uint8_t rgba[4];
};

// Two draws share one vertex buffer, one index buffer and one bind group. They differ only in base
// vertex, dynamic uniform offset and scissor, so each of the three has a visible effect on the
// right half of the target.
TEST(GpuDraw, IndexedMeshesWithBaseVertexAndDynamicOffsets) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  constexpr std::uint32_t W = 8, H = 8;
  Texture target = rgba8_texture(g, "target", W, H, std::vector<std::uint8_t>(W * H * 4, 0));
  g.device.push_error_scope(ErrorFilter::Validation);
  // The true makes the binding take its offset at set_bind_group, which lets a single bind group
  // serve both draws.
  BindGroupLayout bgl = g.device.create_bind_group_layout(
      {"draw", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex, true, 32)}});
  PipelineLayout layout = g.device.create_pipeline_layout({"mesh", {bgl}});
  ShaderModule module = g.device.create_shader_module({"mesh", kMeshSource});
  // The stride is the struct size. Each attribute gives its format, byte offset and shader
  // location; Unorm8x4 turns the bytes 0 to 255 into 0.0 to 1.0 for the vec4 color input.
  VertexBufferLayout vbl{sizeof(Vertex), VertexStepMode::Vertex,
                         {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Unorm8x4, 8, 1}}};
  RenderPipeline pipeline = g.device.create_render_pipeline(
      {"mesh", layout, {module, "vs_mesh", {vbl}}, PrimitiveTopology::TriangleList,
       FragmentState{module, "fs_mesh", {{TextureFormat::Rgba8Unorm, std::nullopt}}}});
  // Two quads: the left half red, the right half green; the second mesh's indices count
  // from 0 and reach its vertices through the base vertex.
  auto quad = [](float x0, float x1, std::uint8_t r, std::uint8_t gr) {
    // Corners run top left, top right, bottom left, bottom right, with y pointing down. The
    // indices 0, 1, 2 and 2, 1, 3 split them into two triangles that share the diagonal.
    return std::vector<Vertex>{{x0, 0, {r, gr, 0, 255}}, {x1, 0, {r, gr, 0, 255}},
                               {x0, 8, {r, gr, 0, 255}}, {x1, 8, {r, gr, 0, 255}}};
  };
  std::vector<Vertex> vertices = quad(0, 4, 255, 0);
  // The green quad lands at vertices 4 to 7, which is why the second draw passes a base vertex of
  // 4.
  for (const Vertex& v : quad(4, 8, 0, 255)) vertices.push_back(v);
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  Buffer vb = g.device.create_buffer({"vertices", vertices.size() * sizeof(Vertex), BufferUsageVertex | BufferUsageCopyDst});
  g.queue.write_buffer(vb, 0, std::as_bytes(std::span(vertices)));
  Buffer ib = g.device.create_buffer({"indices", sizeof indices, BufferUsageIndex | BufferUsageCopyDst});
  g.queue.write_buffer(ib, 0, std::as_bytes(std::span(indices)));
  // Dynamic offsets have to be multiples of this limit, so the second block starts at align and
  // not straight after the first. The buffer ends exactly where that block does: with an alignment
  // of 256 it takes 288 bytes.
  const std::uint32_t align = g.device.limits().min_uniform_buffer_offset_alignment;
  Buffer ub = g.device.create_buffer({"draws", align + 32, BufferUsageUniform | BufferUsageCopyDst});
  const float full[8] = {1, 1, 1, 1, W, H, 0, 0};
  const float half[8] = {0.5f, 0.5f, 0.5f, 1, W, H, 0, 0};
  g.queue.write_buffer(ub, 0, std::as_bytes(std::span(full)));
  g.queue.write_buffer(ub, align, std::as_bytes(std::span(half)));
  // The binding covers 32 bytes, one block, and the dynamic offset slides that window. Binding the
  // whole buffer would leave no room to slide: a window of align + 32 bytes moved by align would
  // pass the end.
  BindGroup group = g.device.create_bind_group({"draws", bgl, {{0, BufferBinding{ub, 0, 32}}}});
  CommandEncoder enc = g.device.create_command_encoder("mesh");
  {
    // The clear to opaque blue differs from both quads, so pixels that no draw touched can be told
    // apart.
    RenderPassEncoder pass = enc.begin_render_pass(
        {"mesh", {{target.create_view(), LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}}}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vb);
    pass.set_index_buffer(ib, IndexFormat::Uint16);
    const std::uint32_t first[1] = {0};
    pass.set_bind_group(0, group, first);
    pass.draw_indexed(6, 1, 0, 0);
    // The same group is bound again with the second offset. Without this the second draw would
    // read the first block and come out at full brightness.
    const std::uint32_t second[1] = {align};
    pass.set_bind_group(0, group, second);
    pass.set_scissor_rect(4, 0, 4, 6);  // the bottom two rows keep the clear colour
    // The arguments are index count, instance count, first index and base vertex. Indices 0 to 3
    // have 4 added to them and so fetch the green vertices.
    pass.draw_indexed(6, 1, 0, 4);
  }
  g.queue.submit(enc.finish());
  ASSERT_EQ(g.device.pop_error_scope(), std::nullopt);
  auto read = g.queue.read_texture({target, 0, {}}, {W, H, 1});
  ASSERT_TRUE(read.has_value());
  const std::vector<std::uint8_t> got = to_u8(*read);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t* p = &got[(std::size_t{y} * W + x) * 4];
      // Left half: red at full tint. Right half above row 6: green at half tint, 255 * 0.5 =
      // 127.5, which may be stored as 127 or 128 and is why the check allows a difference of 1.
      // Right half from row 6 down: the scissor held the draw back and the blue clear shows.
      std::array<int, 4> want = x < 4 ? std::array<int, 4>{255, 0, 0, 255}
                                : y < 6 ? std::array<int, 4>{0, 128, 0, 255}
                                        : std::array<int, 4>{0, 0, 255, 255};
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(p[c], want[c], 1) << "(" << x << ", " << y << ") channel " << c;
    }
}

// A command buffer whose fault shows only against the state it meets at submit runs
// nothing: the clear pass recorded before the fault leaves the target as it was, and the
// first fault is the one reported.
TEST(GpuDraw, CommandBufferWithAFaultRunsNothing) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  constexpr std::uint32_t W = 8, H = 8;
  std::mt19937 rng(5);
  const std::vector<std::uint8_t> original = random_premultiplied(W * H, rng);
  Texture target = rgba8_texture(g, "target", W, H, original);
  std::vector<GpuError> errors;
  // This test opens no error scope, so validation errors arrive here. Collecting them in a vector
  // lets each case check how many were reported, not only that one was.
  g.device.set_uncaptured_error_handler([&](const GpuError& e) { errors.push_back(e); });

  BindGroupLayout bgl = g.device.create_bind_group_layout(
      {"draw", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex, true, 32)}});
  // Differs from bgl only in having no dynamic offset, which is enough to make a group built from
  // it unfit for the pipeline.
  BindGroupLayout other_bgl = g.device.create_bind_group_layout(
      {"other", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex, false, 32)}});
  PipelineLayout layout = g.device.create_pipeline_layout({"mesh", {bgl}});
  ShaderModule module = g.device.create_shader_module({"mesh", kMeshSource});
  VertexBufferLayout vbl{sizeof(Vertex), VertexStepMode::Vertex,
                         {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Unorm8x4, 8, 1}}};
  RenderPipeline pipeline = g.device.create_render_pipeline(
      {"mesh", layout, {module, "vs_mesh", {vbl}}, PrimitiveTopology::TriangleList,
       FragmentState{module, "fs_mesh", {{TextureFormat::Rgba8Unorm, std::nullopt}}}});
  // One white quad over the whole target, four vertices and six indices.
  const std::vector<Vertex> vertices = {{0, 0, {255, 255, 255, 255}}, {8, 0, {255, 255, 255, 255}},
                                        {0, 8, {255, 255, 255, 255}}, {8, 8, {255, 255, 255, 255}}};
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  Buffer vb = g.device.create_buffer({"vertices", vertices.size() * sizeof(Vertex), BufferUsageVertex | BufferUsageCopyDst});
  g.queue.write_buffer(vb, 0, std::as_bytes(std::span(vertices)));
  Buffer ib = g.device.create_buffer({"indices", sizeof indices, BufferUsageIndex | BufferUsageCopyDst});
  g.queue.write_buffer(ib, 0, std::as_bytes(std::span(indices)));
  const std::uint32_t align = g.device.limits().min_uniform_buffer_offset_alignment;
  // Room for blocks at offsets 0 and align. An offset of 2 * align is therefore still well aligned
  // but lies past the end, which one of the cases below relies on.
  Buffer ub = g.device.create_buffer({"draws", align + 32, BufferUsageUniform | BufferUsageCopyDst});
  const float tint[8] = {1, 1, 1, 1, W, H, 0, 0};
  g.queue.write_buffer(ub, 0, std::as_bytes(std::span(tint)));
  BindGroup group = g.device.create_bind_group({"draws", bgl, {{0, BufferBinding{ub, 0, 32}}}});
  BindGroup other_group = g.device.create_bind_group({"other", other_bgl, {{0, BufferBinding{ub, 0, 32}}}});
  Buffer plain = g.device.create_buffer({"plain", 64, BufferUsageCopyDst});  // no copy source
  // The 64 bytes are chosen for the cases below: enough for a 16-byte copy and for a 4 by 4 RGBA8
  // upload, too small for the 256 bytes of the whole target.
  Buffer readable = g.device.create_buffer({"readable", 64, BufferUsageCopySrc | BufferUsageCopyDst});
  // Has only the sampling usage, so any copy into it is a fault.
  Texture sampled = g.device.create_texture({"sampled", {W, H, 1}, 1, TextureDimension::D2,
                                             TextureFormat::Rgba8Unorm, TextureUsageTextureBinding});
  // An error left over from the set-up would be counted against the cases, so stop here. The
  // message is evaluated only when the assertion fails, so front() is not called on an empty
  // vector.
  ASSERT_TRUE(errors.empty()) << errors.front().message();

  // A pass on the target that loads it and binds the quad; `offset` is the dynamic one.
  auto mesh_pass = [&](CommandEncoder& enc, std::uint32_t offset,
                       const std::function<void(RenderPassEncoder&)>& rest) {
    RenderPassEncoder pass =
        enc.begin_render_pass({"draw", {{target.create_view(), LoadOp::Load, StoreOp::Store, {}}}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vb);
    pass.set_index_buffer(ib, IndexFormat::Uint16);
    const std::uint32_t offsets[1] = {offset};
    pass.set_bind_group(0, group, offsets);
    // By now the pipeline, buffers and group are all in place, so what rest records is the only
    // thing that can be wrong, apart from the offset passed in. The pass encoder goes away when
    // the lambda returns, leaving the command encoder free for whatever the caller records next.
    rest(pass);
  };
  // One way to go wrong: fault records commands into an encoder that already holds a valid clear
  // pass, and the error reported at submit has to contain expected.
  struct Case {
    const char* what;
    std::function<void(CommandEncoder&)> fault;
    const char* expected;  // a piece of the reported message
  };
  const Case cases[] = {
      {"scissor past the attachment",
       [&](CommandEncoder& enc) {
         // The scissor is 9 pixels wide on an 8-pixel attachment, one more than fits.
         mesh_pass(enc, 0, [](RenderPassEncoder& p) {
           p.set_scissor_rect(0, 0, W + 1, 1);
           p.draw_indexed(6);
         });
       },
       "set_scissor_rect (0, 0) 9x1 outside the 8x8 attachment"},
      {"vertices past the vertex buffer",
       [&](CommandEncoder& enc) { mesh_pass(enc, 0, [](RenderPassEncoder& p) { p.draw(5); }); },
       "fewer than 5 elements"},
      {"indices past the index buffer",
       [&](CommandEncoder& enc) {
         // The third argument is the first index. Six indices starting at 1 need entries 1 to 6,
         // and the buffer ends at entry 5.
         mesh_pass(enc, 0, [](RenderPassEncoder& p) { p.draw_indexed(6, 1, 1); });
       },
       "indices 1..7 pass the end"},
      {"dynamic offset past the uniform buffer",
       [&](CommandEncoder& enc) {
         // The offset keeps to the alignment, so only the range is wrong: 2 * align + 32 bytes are
         // needed and the buffer has align + 32.
         mesh_pass(enc, 2 * align, [](RenderPassEncoder& p) { p.draw_indexed(6); });
       },
       "past its buffer"},
      {"bind group of another layout",
       [&](CommandEncoder& enc) {
         mesh_pass(enc, 0, [&](RenderPassEncoder& p) {
           // Replaces the group that mesh_pass bound at slot 0. The draw then meets a group whose
           // layout is not the one the pipeline was made with.
           p.set_bind_group(0, other_group);
           p.draw_indexed(6);
         });
       },
       "has another layout"},
      {"draw with no pipeline",
       [&](CommandEncoder& enc) {
         // Opens its own pass because mesh_pass would set a pipeline.
         RenderPassEncoder pass = enc.begin_render_pass(
             {"bare", {{target.create_view(), LoadOp::Load, StoreOp::Store, {}}}});
         pass.draw(3);
       },
       "without a pipeline"},
      {"buffer copy from a buffer without the copy-source usage",
       [&](CommandEncoder& enc) { enc.copy_buffer_to_buffer(plain, 0, readable, 0, 16); },
       "lack the copy usages"},
      {"texture copy into a texture without the copy-destination usage",
       [&](CommandEncoder& enc) {
         // The target does have the copy-source usage and the sizes agree, which leaves the
         // destination as the only fault.
         enc.copy_texture_to_texture({target, 0, {}}, {sampled, 0, {}}, {W, H, 1});
       },
       "lacks its copy usage"},
      {"buffer upload into a texture without the copy-destination usage",
       [&](CommandEncoder& enc) {
         // The sizes are right: 4 rows of 16 bytes use exactly the 64 bytes of the buffer, which
         // has the copy-source usage. Only the texture's usage is wrong.
         enc.copy_buffer_to_texture({readable, {0, 16, 0}}, {sampled, 0, {}}, {4, 4, 1});
       },
       "copy-destination usage"},
      {"texture read into a buffer too small",
       [&](CommandEncoder& enc) {
         // Eight rows of 32 bytes need 256 bytes, and the buffer has 64.
         enc.copy_texture_to_buffer({target, 0, {}}, {readable, {0, W * 4, 0}}, {W, H, 1});
       },
       "too small"},
      {"a second fault after the first",
       [&](CommandEncoder& enc) {
         // Both this draw and the copy after it are faulty. The expected text belongs to the draw,
         // and the loop demands a single error, so reporting the copy as well, or in its place,
         // fails the case.
         mesh_pass(enc, 0, [](RenderPassEncoder& p) { p.draw(5); });
         enc.copy_buffer_to_buffer(plain, 0, readable, 0, 16);
       },
       "fewer than 5 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    CommandEncoder enc = g.device.create_command_encoder("faulty");
    {
      // This pass is valid by itself and comes first. If commands ran until the fault was met, the
      // target would turn green and the comparison with the original texels would show it.
      RenderPassEncoder clear = enc.begin_render_pass(
          {"clear", {{target.create_view(), LoadOp::Clear, StoreOp::Store, {0, 1, 0, 1}}}});
    }
    c.fault(enc);
    g.queue.submit(enc.finish());
    // Exactly one error is wanted. None would mean the fault went unnoticed, and two would mean
    // that checking went on after the first; the message then prints the second.
    ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "no error" : errors[1].message());
    EXPECT_EQ(errors[0].kind, ErrorKind::Validation);
    EXPECT_NE(errors[0].message().find(c.expected), std::string::npos) << errors[0].message();
    auto read = g.queue.read_texture({target, 0, {}}, {W, H, 1});
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // Compared byte for byte, with no tolerance, since nothing may have been drawn. Stopping at a
    // mismatch matters because the later cases start from the same untouched target.
    ASSERT_EQ(to_u8(*read), original);
  }

  // The same shapes without their faults run: the clear, then the white quad over its left
  // half (the scissor), then a copy of the result out through a buffer.
  errors.clear();
  // Takes the copy at the end of the command buffer and is then read by the CPU, hence the
  // copy-destination and map-read usages. Its 256 bytes hold the 8 by 8 target with tightly packed
  // rows.
  Buffer out = g.device.create_buffer({"out", W * H * 4, BufferUsageCopyDst | BufferUsageMapRead});
  CommandEncoder enc = g.device.create_command_encoder("valid");
  {
    RenderPassEncoder clear = enc.begin_render_pass(
        {"clear", {{target.create_view(), LoadOp::Clear, StoreOp::Store, {0, 1, 0, 1}}}});
  }
  // Loads what the clear pass left, so the half outside the scissor stays green. This also shows
  // that passes and copies in one command buffer take effect in the order they were recorded.
  mesh_pass(enc, 0, [](RenderPassEncoder& p) {
    p.set_scissor_rect(0, 0, W / 2, H);
    p.draw_indexed(6);
  });
  enc.copy_texture_to_buffer({target, 0, {}}, {out, {0, W * 4, 0}}, {W, H, 1});
  g.queue.submit(enc.finish());
  EXPECT_TRUE(errors.empty()) << errors.front().message();
  auto read = g.queue.read_buffer(out, 0, W * H * 4);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  const std::vector<std::uint8_t> got = to_u8(*read);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::array<int, 4> want = x < W / 2 ? std::array<int, 4>{255, 255, 255, 255}
                                                 : std::array<int, 4>{0, 255, 0, 255};
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(got[(std::size_t{y} * W + x) * 4 + ch], want[ch]) << "(" << x << ", " << y << ")";
    }
}

// A clear of a float target leaves every texel of the attachment holding the clear value
// bit for bit, whichever way the device clears it: zeros (either sign), normal floats,
// doubles that round, and the values a shader could change (subnormals, infinities, NaN).
// Each attachment of a pass gets its own value, an attachment loaded keeps its texels,
// a level view clears only its level, and the draws after the clears draw as before.
TEST(GpuDraw, ClearsOfFloatTargetsHoldTheirValuesBitForBit) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  constexpr std::uint32_t W = 67, H = 35;  // not a whole number of the rasteriser's tiles
  constexpr std::uint32_t kUsage =
      TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding | TextureUsageRenderAttachment;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // The third entry has values that round when narrowed to float, yet 3e38 stays just under the
  // largest finite float. In the fourth, 1e-40 and -1e-41 are subnormal as floats, since the
  // smallest normal one is about 1.2e-38.
  const std::vector<gpu::Color> values{{0, 0, 0, 0},        {-0.0, 0.0, -0.0, 1.0},      {0.1, -2.5, 1e-30, 3e38},
                                  {1e-40, -1e-41, 0, 1}, {inf, -inf, 0.5, 1},         {nan, 0.25, 0.75, 1}};
  // Texels that are none of the values, to see a clear that misses some.
  const auto garbage = [](std::uint32_t w, std::uint32_t h) {
    std::vector<float> v(std::size_t{w} * h * 4);
    // Gives whole numbers from 7 to 19, none of which occurs in the clear values. The pattern
    // depends only on the size, so it can be generated again later to check that a texture was
    // left alone.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 7.0f + static_cast<float>(i % 13);
    return v;
  };
  const auto float_target = [&](const char* label, std::uint32_t levels) {
    Texture t = g.device.create_texture({label, {W, H, 1}, levels, TextureDimension::D2, TextureFormat::Rgba32Float, kUsage});
    for (std::uint32_t l = 0; l < levels; ++l) {
      // Each level halves the size, rounding down and stopping at 1: level 1 of 67 by 35 is 33 by
      // 17. A texel is four floats, hence 16 bytes per texel in the row pitch.
      const std::uint32_t w = std::max(W >> l, 1u), h = std::max(H >> l, 1u);
      const std::vector<float> v = garbage(w, h);
      g.queue.write_texture({t, l, {}}, std::as_bytes(std::span(v)), {0, w * 16, 0}, {w, h, 1});
    }
    return t;
  };
  const auto read_floats = [&](const Texture& t, std::uint32_t level) {
    const std::uint32_t w = std::max(W >> level, 1u), h = std::max(H >> level, 1u);
    auto r = g.queue.read_texture({t, level, {}}, {w, h, 1});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    // A failed read has already been recorded as a test failure and yields an empty vector. The
    // check in holds passes on an empty vector, so the failure recorded here is what reports the
    // problem.
    std::vector<float> out(r ? r->size() / 4 : 0);
    if (r) std::memcpy(out.data(), r->data(), out.size() * 4);
    return out;
  };
  // Every texel holds `want` as a float would: the same bits, or a NaN where it is one.
  const auto holds = [](const std::vector<float>& got, const gpu::Color& want) {
    // Narrowing the doubles here gives the value a float attachment should store: 0.1 becomes the
    // float nearest to it.
    const std::array<float, 4> w{float(want.r), float(want.g), float(want.b), float(want.a)};
    for (std::size_t i = 0; i < got.size(); ++i) {
      const float e = w[i % 4];
      // Comparing bits tells -0.0 from 0.0, which == would treat as equal. NaN is matched by kind
      // alone, because its payload bits may change on the way through the device.
      const bool same = std::isnan(e) ? std::isnan(got[i])
                                      : std::bit_cast<std::uint32_t>(got[i]) == std::bit_cast<std::uint32_t>(e);
      if (!same) return ::testing::AssertionFailure() << "texel " << i / 4 << " channel " << i % 4 << ": " << got[i] << " for " << e;
    }
    return ::testing::AssertionSuccess();
  };
  g.device.push_error_scope(ErrorFilter::Validation);
  for (std::size_t k = 0; k < values.size(); ++k) {
    SCOPED_TRACE("value " + std::to_string(k));
    const gpu::Color& v = values[k];
    // The next value in the list, wrapping from the last to the first, so two attachments in one
    // pass get different values.
    const gpu::Color& beside = values[(k + 1) % values.size()];
    // Alone; beside another float target cleared to the next value; before an 8-bit
    // target cleared by the driver; after a float target loaded.
    Texture alone = float_target("alone", 1), first = float_target("first", 1), second = float_target("second", 1);
    Texture loaded = float_target("loaded", 1), after_loaded = float_target("after loaded", 1);
    Texture chain = float_target("chain", 2);
    Texture bytes = g.device.create_texture({"bytes", {W, H, 1}, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, kUsage});
    CommandEncoder enc = g.device.create_command_encoder("clears");
    // Calling end() on the temporary pass closes it within the statement, before the next pass is
    // begun on the same encoder.
    enc.begin_render_pass({"alone", {{alone.create_view(), LoadOp::Clear, StoreOp::Store, v}}}).end();
    // Two float attachments with different values: a clear that used one value for both would fail
    // on one of them.
    enc.begin_render_pass({"two", {{first.create_view(), LoadOp::Clear, StoreOp::Store, v},
                                   {second.create_view(), LoadOp::Clear, StoreOp::Store, beside}}})
        .end();
    // Clears after_loaded to v for the time being. The next pass clears the same texture to
    // beside, so the final check also needs the later clear to win.
    enc.begin_render_pass({"bytes", {{bytes.create_view(), LoadOp::Clear, StoreOp::Store, {0, 1, 0, 1}},
                                     {after_loaded.create_view(), LoadOp::Clear, StoreOp::Store, v}}})
        .end();
    // The first attachment is loaded and the second cleared. The clear must pick out its own
    // attachment by index and leave the garbage in the first as it was.
    enc.begin_render_pass({"loaded", {{loaded.create_view(), LoadOp::Load, StoreOp::Store, {}},
                                      {after_loaded.create_view(), LoadOp::Clear, StoreOp::Store, beside}}})
        .end();
    // The view covers one level starting at level 1. Level 0 has to keep its garbage, which the
    // check on chain below confirms.
    enc.begin_render_pass({"level", {{chain.create_view({"level 1", 1, 1}), LoadOp::Clear, StoreOp::Store, v}}}).end();
    g.queue.submit(enc.finish());
    EXPECT_TRUE(holds(read_floats(alone, 0), v));
    EXPECT_TRUE(holds(read_floats(first, 0), v));
    EXPECT_TRUE(holds(read_floats(second, 0), beside));
    EXPECT_TRUE(holds(read_floats(after_loaded, 0), beside));
    EXPECT_EQ(read_floats(loaded, 0), garbage(W, H));
    EXPECT_EQ(read_floats(chain, 0), garbage(W, H));
    EXPECT_TRUE(holds(read_floats(chain, 1), v));
    auto b = g.queue.read_texture({bytes, 0, {}}, {W, H, 1});
    ASSERT_TRUE(b.has_value());
    const std::vector<std::uint8_t> got = to_u8(*b);
    // The clear colour {0, 1, 0, 1} makes the bytes repeat as 0, 255, 0, 255, so the odd positions
    // are the full ones.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i % 2 == 1 ? 255 : 0) << "byte " << i;
  }
  EXPECT_EQ(g.device.pop_error_scope(), std::nullopt);
}

// Each workgroup runs 64 invocations, so a dispatch can cover more indices than the buffer has
// values. The length test makes the surplus invocations do nothing; without it they would write
// past the end of the array.
constexpr const char* kDoubleSource = R"(
#ifdef BREVANTO_COMPUTE
layout(local_size_x = 64) in;
layout(std430, binding = BINDING(0, 0)) buffer Values { float values[]; };
void cs_double() {
  uint i = gl_GlobalInvocationID.x;
  if (i < values.length()) values[i] = values[i] * 2.0 + 1.0;
}
#endif
)";

TEST(GpuDraw, ComputePassUpdatesStorageBuffer) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  std::vector<float> values(200);
  // The values run from -7 to 92.5 in steps of a half. These, and their results i - 13, are exact
  // in float, so the final comparison can ask for equality.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f - 7.0f;
  g.device.push_error_scope(ErrorFilter::Validation);
  BindGroupLayout bgl = g.device.create_bind_group_layout(
      {"values", {BindGroupLayoutEntry::storage(0, ShaderStageCompute)}});
  PipelineLayout layout = g.device.create_pipeline_layout({"double", {bgl}});
  ComputePipeline pipeline = g.device.create_compute_pipeline(
      {"double", layout, g.device.create_shader_module({"double", kDoubleSource}), "cs_double"});
  Buffer buf = g.device.create_buffer({"values", values.size() * 4,
                                       BufferUsageStorage | BufferUsageCopyDst | BufferUsageCopySrc});
  g.queue.write_buffer(buf, 0, std::as_bytes(std::span(values)));
  BindGroup group = g.device.create_bind_group({"values", bgl, {{0, BufferBinding{buf, 0, std::nullopt}}}});
  CommandEncoder enc = g.device.create_command_encoder("double");
  {
    ComputePassEncoder pass = enc.begin_compute_pass();
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    // Rounds up to whole workgroups: 263 / 64 = 4 groups, or 256 invocations, of which the last 56
    // fall outside the 200 values. Plain 200 / 64 would give 3 groups and leave values 192 to 199
    // as they were.
    pass.dispatch_workgroups((200 + 63) / 64);
  }
  g.queue.submit(enc.finish());
  ASSERT_EQ(g.device.pop_error_scope(), std::nullopt);
  auto read = g.queue.read_buffer(buf, 0, buf.size());
  ASSERT_TRUE(read.has_value());
  std::vector<float> got(values.size());
  std::memcpy(got.data(), read->data(), read->size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(got[i], values[i] * 2.0f + 1.0f) << i;
}

// One level from the level above it, as mip chains are built: the source is a view of
// level 0 read by exact loads, the target a view of level 1.
constexpr const char* kHalfSource = R"(
#ifdef BREVANTO_VERTEX
void vs_half() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(0, 0)) uniform sampler2D above;
layout(location = 0) out vec4 color;
void fs_half() {
  ivec2 p = ivec2(gl_FragCoord.xy) * 2;
  color = (texelFetch(above, p, 0) + texelFetch(above, p + ivec2(1, 0), 0) +
           texelFetch(above, p + ivec2(0, 1), 0) + texelFetch(above, p + ivec2(1, 1), 0)) * 0.25;
}
#endif
)";

// Uploads level 0 only, renders level 1 from it through views of the same texture, and checks
// level 1 against averages worked out on the CPU.
TEST(GpuDraw, LevelViewsRenderOneMipFromTheOneAbove) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // Both sides are even, so each of the 4 by 3 pixels in level 1 has a full 2 by 2 block above it
  // and no load falls outside level 0.
  constexpr std::uint32_t W = 8, H = 6;
  Texture tex = g.device.create_texture({"chain", {W, H, 1}, 2, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                         TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding |
                                             TextureUsageRenderAttachment});
  std::mt19937 rng(5);
  const std::vector<std::uint8_t> top = random_premultiplied(W * H, rng);
  g.queue.write_texture({tex, 0, {}}, bytes_of(top), {0, W * 4, 0}, {W, H, 1});
  g.device.push_error_scope(ErrorFilter::Validation);
  // No sampler is named here, unlike in the quad test, because texelFetch reads texels by integer
  // position and does no filtering.
  BindGroupLayout bgl = g.device.create_bind_group_layout({"above", {BindGroupLayoutEntry::texture(0, ShaderStageFragment)}});
  ShaderModule module = g.device.create_shader_module({"half", kHalfSource});
  RenderPipeline pipeline = g.device.create_render_pipeline(
      {"half", g.device.create_pipeline_layout({"half", {bgl}}), {module, "vs_half", {}},
       PrimitiveTopology::TriangleList, FragmentState{module, "fs_half", {{TextureFormat::Rgba8Unorm, std::nullopt}}}});
  // Each view holds a single level, so the level being read and the level being drawn do not
  // overlap. Reading a level while rendering into it would be a feedback loop with undefined
  // results. The shader's level 0 is the first level of this view.
  TextureView level0 = tex.create_view({"level 0", 0, 1});
  TextureView level1 = tex.create_view({"level 1", 1, 1});
  EXPECT_EQ(level1.width(), W / 2);
  EXPECT_EQ(level1.height(), H / 2);
  BindGroup group = g.device.create_bind_group({"above", bgl, {{0, level0}}});
  CommandEncoder enc = g.device.create_command_encoder("mip");
  {
    RenderPassEncoder pass = enc.begin_render_pass({"mip", {{level1, LoadOp::Clear, StoreOp::Store, {}}}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    // Three vertices without a vertex buffer: ids 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), so
    // positions (-1, 1), (3, 1) and (-1, -3). That one triangle covers the whole viewport, with no
    // diagonal seam.
    pass.draw(3);
  }
  g.queue.submit(enc.finish());
  ASSERT_EQ(g.device.pop_error_scope(), std::nullopt);
  auto read = g.queue.read_texture({tex, 1, {}}, {W / 2, H / 2, 1});
  ASSERT_TRUE(read.has_value());
  const std::vector<std::uint8_t> got = to_u8(*read);
  for (std::uint32_t y = 0; y < H / 2; ++y)
    for (std::uint32_t x = 0; x < W / 2; ++x)
      for (int c = 0; c < 4; ++c) {
        auto at = [&](std::uint32_t xx, std::uint32_t yy) { return int(top[(std::size_t{yy} * W + xx) * 4 + c]); };
        const double mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0;
        // Storing the mean rounds it to a whole byte, which moves it by at most a half: texels 10,
        // 20, 30 and 41 average 25.25 and are stored as 25. A mean ending in .5 may go either way.
        EXPECT_NEAR(got[(std::size_t{y} * (W / 2) + x) * 4 + c], mean, 0.5 + 1e-9) << x << ", " << y << " channel " << c;
      }
  // A view outside the texture's levels is refused.
  g.device.push_error_scope(ErrorFilter::Validation);
  // The texture has levels 0 and 1, so a view based at level 2 has nothing to show. The scope
  // opened just above catches the error, and the returned view reports itself as not valid.
  EXPECT_FALSE(tex.create_view({"level 2", 2, 1}).valid());
  EXPECT_TRUE(g.device.pop_error_scope().has_value());
}

// Sampling between mip levels: a texture whose three levels are each one flat colour,
// read at a given level of detail through samplers of each mip filter and clamp.
constexpr const char* kLodSource = R"(
#ifdef BREVANTO_VERTEX
void vs_lod() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(0, 0)) uniform sampler2D levels;
layout(std140, binding = BINDING(0, 2)) uniform Lod { vec4 lod; } at;
layout(location = 0) out vec4 color;
void fs_lod() { color = textureLod(levels, vec2(0.5), at.lod.x); }
#endif
)";

// Draws a single pixel for each case. The levels are pure red, green and blue, so the red, green
// and blue channels of the result read directly as the weights of levels 0, 1 and 2.
TEST(GpuDraw, SamplersFilterBetweenMipLevels) {
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  const std::array<std::array<double, 4>, 3> flat = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
  Texture tex = g.device.create_texture({"levels", {4, 4, 1}, 3, TextureDimension::D2, TextureFormat::Rgba8Unorm,
                                         TextureUsageCopyDst | TextureUsageTextureBinding});
  for (std::uint32_t level = 0; level < 3; ++level) {
    // The sides are 4, 2 and 1, which is the full chain for a 4 by 4 texture.
    const std::uint32_t side = 4u >> level;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < side * side; ++i)
      for (double v : flat[level]) bytes.push_back(static_cast<std::uint8_t>(v * 255));
    g.queue.write_texture({tex, level, {}}, bytes_of(bytes), {0, side * 4, 0}, {side, side, 1});
  }
  Texture target = rgba8_texture(g, "target", 1, 1, std::vector<std::uint8_t>(4, 0));
  // The pair {0, 1} matches the sampler's place in this layout, group 0 and binding 1. The uniform
  // follows at binding 2 and is a single vec4 of 16 bytes.
  BindGroupLayout bgl = g.device.create_bind_group_layout(
      {"lod", {BindGroupLayoutEntry::texture(0, ShaderStageFragment, std::array<std::uint32_t, 2>{0, 1}),
               BindGroupLayoutEntry::sampler_binding(1, ShaderStageFragment),
               BindGroupLayoutEntry::uniform(2, ShaderStageFragment, false, 16)}});
  ShaderModule module = g.device.create_shader_module({"lod", kLodSource});
  RenderPipeline pipeline = g.device.create_render_pipeline(
      {"lod", g.device.create_pipeline_layout({"lod", {bgl}}), {module, "vs_lod", {}},
       PrimitiveTopology::TriangleList, FragmentState{module, "fs_lod", {{TextureFormat::Rgba8Unorm, std::nullopt}}}});
  // A mip filter, the level of detail asked for, the sampler's upper clamp on it, and the share
  // each level should have in the result. The weights of a case add up to 1.
  struct Case {
    FilterMode mip;
    float lod, lod_max;
    std::array<double, 3> weights;  // of levels 0, 1, 2
  };
  // Nearest rounds to the closer level: 0.4 gives level 0 and 0.6 gives level 1. Linear mixes the
  // two neighbours, so 1.25 takes 0.75 of level 1 and 0.25 of level 2. The clamp of 1 pulls 2.0
  // back to level 1, and 9.0 runs past the chain and stays on the last level.
  const Case cases[] = {
      {FilterMode::Nearest, 0.4f, 32, {1, 0, 0}},   {FilterMode::Nearest, 0.6f, 32, {0, 1, 0}},
      {FilterMode::Linear, 0.5f, 32, {0.5, 0.5, 0}}, {FilterMode::Linear, 1.25f, 32, {0, 0.75, 0.25}},
      {FilterMode::Nearest, 2.0f, 1, {0, 1, 0}},    {FilterMode::Linear, 9.0f, 32, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lod " + std::to_string(c.lod) + (c.mip == FilterMode::Linear ? " linear" : " nearest"));
    g.device.push_error_scope(ErrorFilter::Validation);
    SamplerDescriptor sd;
    // Filtering inside a level has no effect on the result, as each level is one flat colour. Only
    // the mip filter and the clamp can change it.
    sd.mag_filter = sd.min_filter = FilterMode::Linear;
    sd.mipmap_filter = c.mip;
    sd.lod_max_clamp = c.lod_max;
    Buffer lod = g.device.create_buffer({"lod", 16, BufferUsageUniform | BufferUsageCopyDst});
    const float value[4] = {c.lod, 0, 0, 0};
    g.queue.write_buffer(lod, 0, std::as_bytes(std::span(value)));
    BindGroup group = g.device.create_bind_group(
        {"lod", bgl, {{0, tex.create_view()}, {1, g.device.create_sampler(sd)}, {2, BufferBinding{lod, 0, std::nullopt}}}});
    CommandEncoder enc = g.device.create_command_encoder("lod");
    {
      RenderPassEncoder pass = enc.begin_render_pass({"lod", {{target.create_view(), LoadOp::Clear, StoreOp::Store, {}}}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.draw(3);
    }
    g.queue.submit(enc.finish());
    ASSERT_EQ(g.device.pop_error_scope(), std::nullopt);
    const std::vector<std::uint8_t> got = to_u8(*g.queue.read_texture({target, 0, {}}, {1, 1, 1}));
    for (int ch = 0; ch < 4; ++ch) {
      double want = 0;
      for (int l = 0; l < 3; ++l) want += c.weights[l] * flat[l][ch] * 255;
      // For lod 1.25 the expected channels are 0, 191.25, 63.75 and 255. The tolerance of 2 covers
      // the limited precision with which hardware computes the blend between levels, as well as
      // rounding to bytes.
      EXPECT_NEAR(got[ch], want, 2.0) << "channel " << ch;
    }
  }
}

// Every stage the device compiled, run through glslangValidator (OpenGL semantics).
TEST(GpuDraw, CompiledProgramsPassGlslangValidator) {
  if (!std::filesystem::exists(testing::kGlslangValidator))
    BREVANTO_TOOL_MISSING() << "glslangValidator is not installed (glslang-tools)";
  BREVANTO_HEADLESS_GPU_OR_SKIP(g);
  // Build every program of these tests once, so the device has compiled each.
  struct Program {
    const char* label;
    std::string source;
    // Order matters: either a compute entry alone, or the vertex entry followed by the fragment
    // entry. The loop below picks the kind of pipeline from the first element and takes the second
    // as the fragment stage.
    std::vector<std::pair<ShaderStage, const char*>> entries;
  };
  const Program programs[] = {
      {"quad", quad_source(), {{ShaderStageVertex, "vs_quad"}, {ShaderStageFragment, "fs_quad"}}},
      {"mesh", kMeshSource, {{ShaderStageVertex, "vs_mesh"}, {ShaderStageFragment, "fs_mesh"}}},
      {"double", kDoubleSource, {{ShaderStageCompute, "cs_double"}}},
      {"half", kHalfSource, {{ShaderStageVertex, "vs_half"}, {ShaderStageFragment, "fs_half"}}},
      {"lod", kLodSource, {{ShaderStageVertex, "vs_lod"}, {ShaderStageFragment, "fs_lod"}}},
  };
  // One layout without groups serves all the programs. Nothing is drawn or dispatched with these
  // pipelines; they are created for the stages the device compiles, and the returned objects are
  // dropped.
  PipelineLayout empty = g.device.create_pipeline_layout({"empty", {}});
  for (const Program& p : programs) {
    ShaderModule m = g.device.create_shader_module({p.label, p.source});
    if (p.entries[0].first == ShaderStageCompute)
      g.device.create_compute_pipeline({p.label, empty, m, p.entries[0].second});
    else
      g.device.create_render_pipeline({p.label, empty, {m, p.entries[0].second, {}}, PrimitiveTopology::TriangleList,
                                       FragmentState{m, p.entries[1].second, {{}}}});
  }
  // Four programs with two stages and one with a single stage make 9. The count also keeps the
  // test from passing emptily, since a list with no stages would produce no failures. A program
  // added to the table changes this number.
  ASSERT_EQ(g.device.compiled_stages().size(), 9u);
  const auto failures = testing::glslang_failures(g.device.compiled_stages());
  // Having no value is kept apart from an empty list: the empty list means that no stage was
  // refused, while a missing value fails the test here.
  ASSERT_TRUE(failures.has_value());
  for (const std::string& f : *failures) ADD_FAILURE() << f;
  // The check itself refuses a stage that is not valid GLSL.
  const auto broken = testing::glslang_failures({{"broken", ShaderStageFragment, "#version 450 core\nvoid main() { nonsense(); }\n"}});
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->size(), 1u);
  // Among stages that pass, the refused one is named, and only it.
  const std::vector<CompiledStage>& built = g.device.compiled_stages();
  // The broken stage sits between two good ones, so a result tied to the wrong position in the
  // list would show up under another name. Indexing 0 and 1 relies on the count asserted above.
  const std::vector<CompiledStage> mixed{
      built[0], {"broken", ShaderStageFragment, "#version 450 core\nvoid main() { nonsense(); }\n"}, built[1]};
  const auto among = testing::glslang_failures(mixed);
  ASSERT_TRUE(among.has_value());
  ASSERT_EQ(among->size(), 1u);
  EXPECT_TRUE(among->front().starts_with("broken (.frag): ")) << among->front();
}

}  // namespace draw_test
}  // namespace brevanto
