/*
 * Runs one compositor pass on the GPU over a single chunk and reads the result back into CPU
 * pixels. Construction builds what passes share: the two bind group layouts, the shader module, a
 * pipeline per kernel entry point and a placeholder texture. A run then uploads its inputs as
 * float textures, writes two uniform buffers, draws one triangle into a chunk-sized target and
 * copies that back. Validation and readback messages are appended to errors and not returned, so a
 * caller has to look there after construction and after a run.
 */
#include "kernel_rig.hpp"

#include <cstring>

#include "gpu/compositor/kernels.hpp"
#include "headless_gpu.hpp"

namespace brevanto::gpu_testing {

using namespace gpu;
using namespace gpu::compositor;

namespace {

constexpr std::uint32_t kUsage = TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding |
                                 TextureUsageRenderAttachment;

// Effect-map kernels render one-channel maps.
bool is_map(Kernel k) { return static_cast<int>(k) >= static_cast<int>(Kernel::MShift); }
// Both the pipelines and the render target in run take their format from here, because a pass
// whose attachment format differs from its pipeline's fails validation. The map test relies on
// enum order: kernels from MShift onward count as maps.
TextureFormat target_format(Kernel k) { return is_map(k) ? TextureFormat::R32Float : TextureFormat::Rgba32Float; }

}  // namespace

KernelRig::KernelRig(Gpu& g) : gpu(g) {
  Device& dev = g.device;
  // Paired with the pop at the end of the constructor. An early return in between would leave the
  // scope open.
  dev.push_error_scope(ErrorFilter::Validation);
  uniforms_ = dev.create_bind_group_layout(
      {"qv_compose_uniforms",
       {BindGroupLayoutEntry::uniform(0, ShaderStageVertex | ShaderStageFragment, false, 16),
        BindGroupLayoutEntry::uniform(1, ShaderStageFragment, false, kOpWords * 4)}});
  // 32-bit float textures are not filterable by default, so the layout declares them unfilterable.
  std::vector<BindGroupLayoutEntry> tex;
  for (std::uint32_t b = 0; b < 8; ++b)
    tex.push_back(BindGroupLayoutEntry::texture(b, ShaderStageFragment, std::nullopt, TextureSampleType::UnfilterableFloat));
  textures_ = dev.create_bind_group_layout({"qv_compose_textures", tex});
  layout_ = dev.create_pipeline_layout({"qv_compose", {uniforms_, textures_}});
  module_ = dev.create_shader_module({"qv_compose", kCompositeProgram});
  // A kernel without an entry point gets no pipeline, so it must not be passed to run, which
  // dereferences the entry point name unchecked.
  for (std::size_t k = 0; k < kKernelCount; ++k)
    if (const auto e = entry_point(static_cast<Kernel>(k)))
      pipelines_[std::string(*e)] = dev.create_render_pipeline(
          {"qv_compose_pass", layout_, {module_, "vs", {}}, PrimitiveTopology::TriangleList,
           FragmentState{module_, std::string(*e), {{target_format(static_cast<Kernel>(k)), std::nullopt}}}});
  // Stands in for absent inputs, since the texture bind group must fill all eight bindings.
  placeholder_ = r32_texture(1, 1, {0.0f});
  if (auto e = dev.pop_error_scope()) errors.push_back(e->message());
}

Texture KernelRig::rgba_texture(const brevanto::Buffer& b) {
  const auto w = static_cast<std::uint32_t>(b.width()), h = static_cast<std::uint32_t>(b.height());
  Texture t = gpu.device.create_texture({"qv_compose_chunk", {w, h, 1}, 1, TextureDimension::D2, TextureFormat::Rgba32Float, kUsage});
  // Rows are tightly packed at four 4-byte floats per pixel, so a width of 3 gives 48 bytes per
  // row.
  gpu.queue.write_texture({t, 0, {}}, std::as_bytes(std::span(b.pixels.data(), b.pixels.size())), {0, w * 16, 0}, {w, h, 1});
  return t;
}

Texture KernelRig::r32_texture(std::uint32_t w, std::uint32_t h, const std::vector<float>& values) {
  Texture t = gpu.device.create_texture({"qv_compose_lut", {w, h, 1}, 1, TextureDimension::D2, TextureFormat::R32Float, kUsage});
  gpu.queue.write_texture({t, 0, {}}, std::as_bytes(std::span(values)), {0, w * 4, 0}, {w, h, 1});
  return t;
}

brevanto::Buffer KernelRig::run(const Pass& pass, const Rect& chunk, const KernelInputs& in) {
  Device& dev = gpu.device;
  dev.push_error_scope(ErrorFilter::Validation);
  const auto w = static_cast<std::uint32_t>(chunk.width()), h = static_cast<std::uint32_t>(chunk.height());
  std::array<Texture, 8> bound;
  bound.fill(placeholder_);
  const std::array<std::uint32_t, 4> slot_binding{binding::TexA, binding::TexB, binding::TexC, binding::Layer};
  // A null slot keeps the placeholder. The fourth slot shares the Layer binding, so in.layer
  // replaces it when both are given.
  for (std::size_t i = 0; i < in.slots.size() && i < 4; ++i)
    if (in.slots[i] != nullptr) bound[slot_binding[i]] = rgba_texture(*in.slots[i]);
  std::optional<Placement> layer_place, mask_place;
  const Placement whole{chunk.x0, chunk.y0, static_cast<std::int32_t>(chunk.width()), static_cast<std::int32_t>(chunk.height())};
  if (in.layer != nullptr) {
    bound[binding::Layer] = rgba_texture(*in.layer);
    if (in.place_layer) layer_place = whole;
  }
  if (in.mask) {
    bound[binding::Mask] = r32_texture(w, h, *in.mask);
    if (in.place_mask) mask_place = whole;
  }
  // Each table becomes one texture row, so it must hold 4096 floats; 3 tables flatten to 12288
  // values in a 4096 by 3 texture.
  if (pass.lut) {
    std::vector<float> flat;
    for (const auto& row : *pass.lut) flat.insert(flat.end(), row.begin(), row.end());
    bound[binding::Lut] = r32_texture(4096, static_cast<std::uint32_t>(pass.lut->size()), flat);
  }
  // Unlike the mask, which must match the chunk's size, a map has its own dimensions and is bound
  // only when its region is given too.
  if (in.map && in.map_region)
    bound[binding::Map] = r32_texture(static_cast<std::uint32_t>(in.map_region->width()),
                                      static_cast<std::uint32_t>(in.map_region->height()), *in.map);
  const OpWords words = op_words(pass, layer_place, mask_place, in.map_region);
  const std::array<std::int32_t, 4> chunk_words{chunk.x0, chunk.y0, static_cast<std::int32_t>(chunk.width()), static_cast<std::int32_t>(chunk.height())};
  gpu::Buffer chunk_buf = dev.create_buffer({"qv_compose_uniforms", 16, BufferUsageUniform | BufferUsageCopyDst});
  gpu::Buffer op_buf = dev.create_buffer({"qv_compose_uniforms", kOpWords * 4, BufferUsageUniform | BufferUsageCopyDst});
  gpu.queue.write_buffer(chunk_buf, 0, std::as_bytes(std::span(chunk_words)));
  gpu.queue.write_buffer(op_buf, 0, std::as_bytes(std::span(words)));
  BindGroup ug = dev.create_bind_group({"qv_compose_uniforms", uniforms_,
                                        {{0, BufferBinding{chunk_buf, 0, std::nullopt}},
                                         {1, BufferBinding{op_buf, 0, std::nullopt}}}});
  std::vector<BindGroupEntry> te;
  for (std::uint32_t b = 0; b < 8; ++b) te.push_back({b, bound[b].create_view()});
  BindGroup tg = dev.create_bind_group({"qv_compose_textures", textures_, te});
  Texture target = dev.create_texture({"qv_compose_chunk", {w, h, 1}, 1, TextureDimension::D2, target_format(pass.kernel), kUsage});
  CommandEncoder enc = dev.create_command_encoder("qv_compose");
  {
    // The enclosing block destroys rp before enc.finish() runs, as a pass must end before its
    // encoder can finish.
    RenderPassEncoder rp = enc.begin_render_pass({"qv_compose_pass", {{target.create_view(), LoadOp::Clear, StoreOp::Store, {}}}});
    rp.set_pipeline(pipelines_.at(std::string(*entry_point(pass.kernel))));
    rp.set_bind_group(0, ug);
    rp.set_bind_group(1, tg);
    rp.draw(3);
  }
  gpu.queue.submit(enc.finish());
  if (auto e = dev.pop_error_scope()) errors.push_back(e->message());
  auto bytes = gpu.queue.read_texture({target, 0, {}}, {w, h, 1});
  brevanto::Buffer out(chunk);
  // A failed readback still returns a buffer covering the chunk, so only errors tells it apart
  // from a real result.
  if (!bytes) {
    errors.push_back(bytes.error().message());
    return out;
  }
  // Map targets hold one float per pixel, widened here to an opaque pixel: 0.25 becomes {0.25, 0,
  // 0, 1}.
  if (is_map(pass.kernel)) {
    std::vector<float> v(out.pixels.size());
    std::memcpy(v.data(), bytes->data(), std::min(bytes->size(), v.size() * sizeof(float)));
    for (std::size_t i = 0; i < v.size(); ++i) out.pixels[i] = {v[i], 0.0f, 0.0f, 1.0f};
    return out;
  }
  std::memcpy(out.pixels.data(), bytes->data(), std::min(bytes->size(), out.pixels.size() * sizeof(Px)));
  return out;
}

}  // namespace brevanto::gpu_testing
