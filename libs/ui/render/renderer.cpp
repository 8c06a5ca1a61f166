#include "ui/render/renderer.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

namespace brevanto::ui {

using namespace gpu;

Renderer::Renderer(Gpu& g, TextureFormat target_format) : gpu_(&g) {
  Device& dev = g.device;
  screen_layout_ = dev.create_bind_group_layout(
      {"ui screen", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex, false, 16)}});
  texture_layout_ = dev.create_bind_group_layout(
      {"ui texture",
       {BindGroupLayoutEntry::texture(0, ShaderStageFragment, std::array<std::uint32_t, 2>{1, 1}),
        BindGroupLayoutEntry::sampler_binding(1, ShaderStageFragment)}});
  PipelineLayout layout = dev.create_pipeline_layout({"ui", {screen_layout_, texture_layout_}});
  ShaderModule module = dev.create_shader_module({"ui", ui_shader_source});
  VertexBufferLayout vbl{sizeof(PlanVertex),
                         VertexStepMode::Vertex,
                         {{VertexFormat::Float32x2, 0, 0},
                          {VertexFormat::Float32x2, 8, 1},
                          {VertexFormat::Unorm8x4, 16, 2}}};
  pipeline_ = dev.create_render_pipeline(
      {"ui",
       layout,
       {module, "vs_ui", {vbl}},
       PrimitiveTopology::TriangleList,
       FragmentState{
           module, "fs_ui", {{target_format, BlendState::premultiplied_alpha_blending()}}}});
  SamplerDescriptor lin;
  lin.label = "ui linear";
  lin.mag_filter = lin.min_filter = FilterMode::Linear;
  linear_ = dev.create_sampler(lin);
  SamplerDescriptor near;
  near.label = "ui nearest";
  nearest_ = dev.create_sampler(near);
  SamplerDescriptor tile;
  tile.label = "ui nearest repeat";
  tile.address_mode_u = tile.address_mode_v = AddressMode::Repeat;
  repeat_ = dev.create_sampler(tile);
  screen_ = dev.create_buffer({"ui screen", 16, BufferUsageUniform | BufferUsageCopyDst});
  screen_group_ = dev.create_bind_group(
      {"ui screen", screen_layout_, {{0, BufferBinding{screen_, 0, std::nullopt}}}});
}

void Renderer::update_textures(const TexturesDelta& delta) {
  for (std::uint64_t id : delta.free) textures_.erase(id);
  for (const TextureUpload& u : delta.set) {
    Tex& t = textures_[u.id];
    if (u.pos) {
      // A rectangle of a texture made by an earlier upload.
      if (!t.texture || std::uint64_t{(*u.pos)[0]} + u.width > t.texture.width() ||
          std::uint64_t{(*u.pos)[1]} + u.height > t.texture.height())
        continue;
      gpu_->queue.write_texture({t.texture, 0, {(*u.pos)[0], (*u.pos)[1], 0}},
                                std::as_bytes(std::span(*u.rgba)), {0, u.width * 4, 0},
                                {u.width, u.height, 1});
      continue;
    }
    if (!t.texture || t.texture.width() != u.width || t.texture.height() != u.height) {
      t.texture = gpu_->device.create_texture({"ui texture",
                                               {u.width, u.height, 1},
                                               1,
                                               TextureDimension::D2,
                                               TextureFormat::Rgba8Unorm,
                                               TextureUsageCopyDst | TextureUsageTextureBinding});
    }
    gpu_->queue.write_texture({t.texture, 0, {}}, std::as_bytes(std::span(*u.rgba)),
                              {0, u.width * 4, 0}, {u.width, u.height, 1});
    t.group = gpu_->device.create_bind_group(
        {"ui texture",
         texture_layout_,
         {{0, t.texture.create_view()}, {1, u.repeat ? repeat_ : u.linear_filter ? linear_ : nearest_}}});
  }
}

void Renderer::ensure_capacity(Buffer& buffer, std::uint64_t bytes, std::uint32_t usage,
                               const char* label) {
  if (buffer && buffer.size() >= bytes) return;
  std::uint64_t size = 1 << 16;
  while (size < bytes) size *= 2;
  buffer = gpu_->device.create_buffer({label, size, usage | BufferUsageCopyDst});
}

void Renderer::render(const ImDrawData& dd, const Texture& target, std::optional<Color32> clear) {
  DrawPlan plan = plan_draw_data(dd, target.width(), target.height());
  if (dd.CmdListsCount > 0 && dd.CmdLists[0]->_Data != nullptr && dd.CmdLists[0]->_Data->Font != nullptr &&
      dd.CmdLists[0]->_Data->Font->ContainerAtlas != nullptr) {
    const ImDrawListSharedData& shared = *dd.CmdLists[0]->_Data;
    hide_covered(plan, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(shared.Font->ContainerAtlas->TexID)),
                 {shared.TexUvWhitePixel.x, shared.TexUvWhitePixel.y});
  }
  last_draw_calls_ = 0;

  if (!plan.vertices.empty()) {
    ensure_capacity(vertices_, plan.vertices.size() * sizeof(PlanVertex), BufferUsageVertex,
                    "ui vertices");
    gpu_->queue.write_buffer(vertices_, 0, std::as_bytes(std::span(plan.vertices)));
    // Buffer writes go in whole 4-byte words: an odd index count gets one unused index.
    std::vector<std::uint16_t> idx = plan.indices;
    if (idx.size() % 2) idx.push_back(0);
    ensure_capacity(indices_, idx.size() * sizeof(std::uint16_t), BufferUsageIndex, "ui indices");
    gpu_->queue.write_buffer(indices_, 0, std::as_bytes(std::span(idx)));
  }
  const float screen[4] = {plan.size_points.x > 0 ? plan.size_points.x : 1.0f,
                           plan.size_points.y > 0 ? plan.size_points.y : 1.0f, 0, 0};
  gpu_->queue.write_buffer(screen_, 0, std::as_bytes(std::span(screen)));

  CommandEncoder enc = gpu_->device.create_command_encoder("ui frame");
  for (const auto& step : plan.steps)
    if (const auto* c = std::get_if<CallbackStep>(&step))
      c->entry->callback->prepare(*gpu_, enc, c->info);

  RenderPassColorAttachment att;
  att.view = target.create_view();
  if (clear) {
    att.load_op = LoadOp::Clear;
    att.clear_value = {clear->r / 255.0, clear->g / 255.0, clear->b / 255.0, clear->a / 255.0};
  } else {
    att.load_op = LoadOp::Load;
  }
  {
    RenderPassEncoder pass = enc.begin_render_pass({"ui", {att}});
    bool bound = false;
    const Tex* current = nullptr;
    for (const auto& step : plan.steps) {
      if (const auto* c = std::get_if<CallbackStep>(&step)) {
        if (c->scissor.w == 0) continue;
        pass.set_scissor_rect(std::uint32_t(c->scissor.x), std::uint32_t(c->scissor.y),
                              std::uint32_t(c->scissor.w), std::uint32_t(c->scissor.h));
        c->entry->callback->paint(pass, c->info);
        bound = false;
        current = nullptr;
        pass.set_viewport(0, 0, float(plan.width_px), float(plan.height_px));
        continue;
      }
      const auto& s = std::get<DrawStep>(step);
      auto it = textures_.find(s.texture);
      if (it == textures_.end() || !it->second.group) continue;  // a texture never uploaded
      if (!bound) {
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, screen_group_);
        pass.set_vertex_buffer(0, vertices_);
        pass.set_index_buffer(indices_, IndexFormat::Uint16);
        bound = true;
      }
      if (current != &it->second) {
        pass.set_bind_group(1, it->second.group);
        current = &it->second;
      }
      pass.set_scissor_rect(std::uint32_t(s.scissor.x), std::uint32_t(s.scissor.y),
                            std::uint32_t(s.scissor.w), std::uint32_t(s.scissor.h));
      pass.draw_indexed(s.count, 1, s.first_index, static_cast<std::int32_t>(s.base_vertex));
      ++last_draw_calls_;
    }
    pass.end();
  }
  gpu_->queue.submit(enc.finish());
}

}  // namespace brevanto::ui
