// Command encoders record; `replay` runs a finished list on the GL context at submit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gpu/device/device.hpp"
#include "gpu/device/gl_objects.hpp"

namespace brevanto::gpu {

std::size_t CommandBuffer::command_count() const { return list_ ? list_->commands.size() : 0; }

// ---- Recording ----

CommandEncoder::CommandEncoder(std::shared_ptr<DeviceCore> core, std::string label)
    : rec_(std::make_shared<Recording>()) {
  rec_->core = std::move(core);
  rec_->list = std::make_shared<CommandList>();
  rec_->list->label = std::move(label);
  rec_->list->device = rec_->core.get();
}
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;
CommandEncoder::~CommandEncoder() = default;

namespace {

// Marks the list invalid and reports why (recording errors surface at once, so that an
// error scope around the recording call catches them).
void record_error(DeviceCore& core, CommandList& list, std::string text) {
  list.ok = false;
  core.validation(std::move(text));
}

// Whether an object of `owner` may be recorded on this encoder's device.
bool foreign(const Recording& rec, const DeviceCore* owner) { return owner != rec.core.get(); }

}  // namespace

RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  if (!rec_ || !rec_->list) return RenderPassEncoder();
  if (rec_->pass_open) {
    record_error(*rec_->core, *rec_->list, "begin_render_pass: a pass is already open");
    return RenderPassEncoder();
  }
  for (const auto& a : desc.color_attachments)
    if (a.view && a.view.object()->texture && foreign(*rec_, a.view.object()->texture->core.get()))
      record_error(*rec_->core, *rec_->list, "begin_render_pass `" + desc.label +
                                                 "`: an attachment belongs to another device");
  rec_->pass_open = true;
  rec_->list->commands.emplace_back(cmd::BeginRenderPass{desc});
  return RenderPassEncoder(rec_);
}

ComputePassEncoder CommandEncoder::begin_compute_pass(std::string) {
  if (!rec_ || !rec_->list) return ComputePassEncoder();
  if (rec_->pass_open) {
    record_error(*rec_->core, *rec_->list, "begin_compute_pass: a pass is already open");
    return ComputePassEncoder();
  }
  rec_->pass_open = true;
  rec_->list->commands.emplace_back(cmd::BeginComputePass{});
  return ComputePassEncoder(rec_);
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset,
                                           const Buffer& dst, std::uint64_t dst_offset,
                                           std::uint64_t size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_buffer_to_buffer inside a pass");
  if (!src.valid() || !dst.valid() || foreign(*rec_, src.object()->core.get()) ||
      foreign(*rec_, dst.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_buffer_to_buffer: invalid buffer, or of another device");
  rec_->list->commands.emplace_back(
      cmd::CopyBufferToBuffer{src.object(), src_offset, dst.object(), dst_offset, size});
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                                            Extent3d size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_buffer_to_texture inside a pass");
  if (!src.buffer.valid() || !dst.texture.valid() || foreign(*rec_, src.buffer.object()->core.get()) ||
      foreign(*rec_, dst.texture.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_buffer_to_texture: invalid buffer or texture, or of another device");
  rec_->list->commands.emplace_back(cmd::CopyBufferToTexture{src, dst, size});
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                                            Extent3d size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_texture_to_buffer inside a pass");
  if (!src.texture.valid() || !dst.buffer.valid() || foreign(*rec_, src.texture.object()->core.get()) ||
      foreign(*rec_, dst.buffer.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_texture_to_buffer: invalid texture or buffer, or of another device");
  rec_->list->commands.emplace_back(cmd::CopyTextureToBuffer{src, dst, size});
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src,
                                             const ImageCopyTexture& dst, Extent3d size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_texture_to_texture inside a pass");
  if (!src.texture.valid() || !dst.texture.valid() || foreign(*rec_, src.texture.object()->core.get()) ||
      foreign(*rec_, dst.texture.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_texture_to_texture: invalid texture, or of another device");
  rec_->list->commands.emplace_back(cmd::CopyTextureToTexture{src, dst, size});
}

void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "clear_buffer inside a pass");
  if (!buffer.valid() || foreign(*rec_, buffer.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "clear_buffer: invalid buffer, or of another device");
  rec_->list->commands.emplace_back(cmd::ClearBuffer{buffer.object(), offset, size});
}

CommandBuffer CommandEncoder::finish() {
  if (!rec_ || !rec_->list) {
    auto invalid = std::make_shared<CommandList>();
    invalid->ok = false;
    return CommandBuffer(invalid);
  }
  if (rec_->pass_open) record_error(*rec_->core, *rec_->list, "finish: a pass is still open");
  CommandBuffer out(std::move(rec_->list));
  rec_->list.reset();
  return out;
}

RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&& o) noexcept : rec_(std::move(o.rec_)) {}
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&& o) noexcept {
  if (this != &o) {
    end();
    rec_ = std::move(o.rec_);
  }
  return *this;
}
RenderPassEncoder::~RenderPassEncoder() { end(); }

void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
  if (!rec_ || !rec_->list) return;
  if (!pipeline.valid() || foreign(*rec_, pipeline.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "set_pipeline: invalid render pipeline, or of another device");
  rec_->list->commands.emplace_back(cmd::SetRenderPipeline{pipeline.object()});
}

namespace {
bool check_bind_group(DeviceCore& core, CommandList& list, std::uint32_t index,
                      const BindGroup& group, std::span<const std::uint32_t> offsets) {
  if (index >= kMaxBindGroups) {
    record_error(core, list,
                 format_text("set_bind_group: index %u, at most %u", index, kMaxBindGroups - 1));
    return false;
  }
  if (!group.valid() || group.object()->device != &core) {
    record_error(core, list,
                 format_text("set_bind_group %u: invalid bind group, or of another device", index));
    return false;
  }
  const auto& g = *group.object();
  if (offsets.size() != g.layout->dynamic_count()) {
    record_error(core, list,
                 format_text("set_bind_group %u (`%s`): %zu dynamic offsets for %u "
                             "dynamic bindings",
                             index, g.label.c_str(), offsets.size(), g.layout->dynamic_count()));
    return false;
  }
  for (std::uint32_t o : offsets)
    if (o % core.limits.min_uniform_buffer_offset_alignment != 0) {
      record_error(core, list,
                   format_text("set_bind_group %u: dynamic offset %u is not a multiple of %u",
                               index, o, core.limits.min_uniform_buffer_offset_alignment));
      return false;
    }
  return true;
}
}  // namespace

void RenderPassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group,
                                       std::span<const std::uint32_t> dynamic_offsets) {
  if (!rec_ || !rec_->list || !check_bind_group(*rec_->core, *rec_->list, index, group, dynamic_offsets)) return;
  rec_->list->commands.emplace_back(cmd::SetBindGroup{
      index, group.object(), std::vector<std::uint32_t>(dynamic_offsets.begin(), dynamic_offsets.end())});
}

void RenderPassEncoder::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
  if (!rec_ || !rec_->list) return;
  if (!buffer.valid() || foreign(*rec_, buffer.object()->core.get()) ||
      (buffer.usage() & BufferUsageVertex) == 0 || offset > buffer.size() ||
      slot >= rec_->core->limits.max_vertex_buffers)
    return record_error(*rec_->core, *rec_->list,
                        format_text("set_vertex_buffer %u: needs a valid vertex buffer and an "
                                    "offset inside it",
                                    slot));
  rec_->list->commands.emplace_back(cmd::SetVertexBuffer{slot, buffer.object(), offset});
}

void RenderPassEncoder::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
  if (!rec_ || !rec_->list) return;
  const std::uint64_t unit = format == IndexFormat::Uint16 ? 2 : 4;
  if (!buffer.valid() || foreign(*rec_, buffer.object()->core.get()) ||
      (buffer.usage() & BufferUsageIndex) == 0 || offset > buffer.size() ||
      offset % unit != 0)
    return record_error(*rec_->core, *rec_->list,
                        "set_index_buffer: needs a valid index buffer and an aligned offset inside it");
  rec_->list->commands.emplace_back(cmd::SetIndexBuffer{buffer.object(), format, offset});
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth,
                                     float max_depth) {
  if (!rec_ || !rec_->list) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
      !(width >= 0.0f) || !(height >= 0.0f) || !(min_depth >= 0.0f) || !(max_depth <= 1.0f) ||
      !(min_depth <= max_depth))
    return record_error(*rec_->core, *rec_->list,
                        "set_viewport: non-finite or negative rectangle, or depth outside 0..1");
  rec_->list->commands.emplace_back(cmd::SetViewport{x, y, width, height, min_depth, max_depth});
}

void RenderPassEncoder::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                         std::uint32_t height) {
  if (rec_ && rec_->list) rec_->list->commands.emplace_back(cmd::SetScissor{x, y, width, height});
}

void RenderPassEncoder::set_blend_constant(const Color& color) {
  if (rec_ && rec_->list) rec_->list->commands.emplace_back(cmd::SetBlendConstant{color});
}

void RenderPassEncoder::draw(std::uint32_t vertex_count, std::uint32_t instance_count,
                             std::uint32_t first_vertex, std::uint32_t first_instance) {
  if (rec_ && rec_->list) rec_->list->commands.emplace_back(cmd::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPassEncoder::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                                     std::uint32_t first_index, std::int32_t base_vertex,
                                     std::uint32_t first_instance) {
  if (rec_ && rec_->list)
    rec_->list->commands.emplace_back(
        cmd::DrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

void RenderPassEncoder::end() {
  if (!rec_) return;
  if (rec_->list) rec_->list->commands.emplace_back(cmd::EndPass{});
  rec_->pass_open = false;
  rec_.reset();
}

ComputePassEncoder::ComputePassEncoder(ComputePassEncoder&& o) noexcept : rec_(std::move(o.rec_)) {}
ComputePassEncoder& ComputePassEncoder::operator=(ComputePassEncoder&& o) noexcept {
  if (this != &o) {
    end();
    rec_ = std::move(o.rec_);
  }
  return *this;
}
ComputePassEncoder::~ComputePassEncoder() { end(); }

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) {
  if (!rec_ || !rec_->list) return;
  if (!pipeline.valid() || foreign(*rec_, pipeline.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "set_pipeline: invalid compute pipeline, or of another device");
  rec_->list->commands.emplace_back(cmd::SetComputePipeline{pipeline.object()});
}

void ComputePassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group,
                                        std::span<const std::uint32_t> dynamic_offsets) {
  if (!rec_ || !rec_->list || !check_bind_group(*rec_->core, *rec_->list, index, group, dynamic_offsets)) return;
  rec_->list->commands.emplace_back(cmd::SetBindGroup{
      index, group.object(), std::vector<std::uint32_t>(dynamic_offsets.begin(), dynamic_offsets.end())});
}

void ComputePassEncoder::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (!rec_ || !rec_->list) return;
  const std::uint32_t most = rec_->core->limits.max_compute_workgroups_per_dimension;
  if (x > most || y > most || z > most)
    return record_error(
        *rec_->core, *rec_->list,
        format_text("dispatch_workgroups %u x %u x %u: at most %u per dimension", x, y, z, most));
  rec_->list->commands.emplace_back(cmd::Dispatch{x, y, z});
}

void ComputePassEncoder::end() {
  if (!rec_) return;
  if (rec_->list) rec_->list->commands.emplace_back(cmd::EndPass{});
  rec_->pass_open = false;
  rec_.reset();
}

// ---- Replay ----

namespace {

GLenum gl_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum gl_equation(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

struct BoundGroup {
  std::shared_ptr<BindGroupObject> group;
  std::vector<std::uint32_t> offsets;
};

struct VertexBinding {
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset = 0;
};

// The state of the pass being replayed.
struct Replayer {
  DeviceCore& core;
  const CommandList& list;
  enum class Pass { None, Render, Compute } pass = Pass::None;
  bool skip = false;  // the pass failed to begin: its commands are dropped
  GLuint fbo = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<TextureFormat> formats;
  std::vector<GLenum> discard;
  std::shared_ptr<RenderPipelineObject> render;
  std::shared_ptr<ComputePipelineObject> compute;
  std::array<BoundGroup, kMaxBindGroups> groups{};
  std::array<VertexBinding, 16> vertex{};
  std::shared_ptr<BufferObject> index;
  IndexFormat index_format = IndexFormat::Uint16;
  std::uint64_t index_offset = 0;

  Replayer(DeviceCore& c, const CommandList& l) : core(c), list(l) {}

  void error(std::string text) {
    core.validation("`" + list.label + "`: " + std::move(text));
  }

  void begin_render(const RenderPassDescriptor& desc) {
    pass = Pass::Render;
    skip = true;
    const auto& atts = desc.color_attachments;
    if (atts.empty() || atts.size() > core.limits.max_color_attachments)
      return error(
          format_text("render pass `%s`: %zu colour attachments", desc.label.c_str(), atts.size()));
    formats.clear();
    discard.clear();
    for (std::size_t i = 0; i < atts.size(); ++i) {
      const TextureView& v = atts[i].view;
      if (!v.valid())
        return error(format_text("render pass `%s`: attachment %zu is no valid view",
                                 desc.label.c_str(), i));
      const auto& t = *v.object()->texture;
      if ((t.desc.usage & TextureUsageRenderAttachment) == 0 || t.desc.dimension != TextureDimension::D2 ||
          v.mip_level_count() != 1)
        return error(
            format_text("render pass `%s`: texture `%s` is no render attachment of one level",
                        desc.label.c_str(), t.desc.label.c_str()));
      if (i == 0) {
        width = v.width();
        height = v.height();
      } else if (v.width() != width || v.height() != height) {
        return error(
            format_text("render pass `%s`: attachments differ in size", desc.label.c_str()));
      }
      formats.push_back(t.desc.format);
      if (atts[i].store_op == StoreOp::Discard)
        discard.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> draw_buffers;
    for (std::size_t i = 0; i < atts.size(); ++i) {
      const auto& v = *atts[i].view.object();
      glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), v.texture->name,
                                static_cast<GLint>(v.base_mip));
      draw_buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
      return error(format_text("render pass `%s`: framebuffer incomplete (0x%x)",
                               desc.label.c_str(), status));
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glDepthRangef(0.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    for (std::size_t i = 0; i < atts.size(); ++i) {
      if (atts[i].load_op != LoadOp::Clear) continue;
      const auto& c = atts[i].clear_value;
      const GLfloat value[4] = {float(c.r), float(c.g), float(c.b), float(c.a)};
      glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearNamedFramebufferfv(fbo, GL_COLOR, static_cast<GLint>(i), value);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    skip = false;
  }

  void end_pass() {
    if (pass == Pass::Render && fbo != 0) {
      if (!discard.empty())
        glInvalidateNamedFramebufferData(fbo, static_cast<GLsizei>(discard.size()), discard.data());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
      glDisable(GL_SCISSOR_TEST);
    }
    pass = Pass::None;
    skip = false;
    render.reset();
    compute.reset();
    groups = {};
    vertex = {};
    index.reset();
  }

  void set_render_pipeline(const std::shared_ptr<RenderPipelineObject>& p) {
    render = p;
    glUseProgram(p->program);
    glBindVertexArray(p->vao);
    for (std::size_t i = 0; i < p->targets.size(); ++i) {
      const auto& t = p->targets[i];
      const auto idx = static_cast<GLuint>(i);
      if (t.blend) {
        glEnablei(GL_BLEND, idx);
        glBlendFuncSeparatei(idx, gl_factor(t.blend->color.src_factor), gl_factor(t.blend->color.dst_factor),
                             gl_factor(t.blend->alpha.src_factor), gl_factor(t.blend->alpha.dst_factor));
        glBlendEquationSeparatei(idx, gl_equation(t.blend->color.operation),
                                 gl_equation(t.blend->alpha.operation));
      } else {
        glDisablei(GL_BLEND, idx);
      }
      glColorMaski(idx, (t.write_mask & ColorWriteRed) != 0, (t.write_mask & ColorWriteGreen) != 0,
                   (t.write_mask & ColorWriteBlue) != 0, (t.write_mask & ColorWriteAlpha) != 0);
    }
  }

  // Binds the groups the pipeline's layout names; false (after reporting) when one is
  // missing, of another layout, or out of its buffer's range.
  bool apply_bindings(const PipelineLayoutObject& layout, const char* what) {
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
      const BoundGroup& bound = groups[g];
      if (!bound.group) {
        error(format_text("%s: no bind group at index %zu", what, g));
        return false;
      }
      const auto& want = layout.groups[g]->desc.entries;
      if (bound.group->layout.get() != layout.groups[g].get() && bound.group->layout->desc.entries != want) {
        error(format_text("%s: bind group `%s` at index %zu has another layout", what,
                          bound.group->label.c_str(), g));
        return false;
      }
      std::size_t next_offset = 0;
      for (const BoundEntry& e : bound.group->entries) {
        const GLuint unit = binding_unit(static_cast<std::uint32_t>(g), e.layout.binding);
        switch (e.layout.kind) {
          case BindingKind::UniformBuffer:
          case BindingKind::StorageBuffer: {
            const std::uint64_t extra = e.layout.has_dynamic_offset ? bound.offsets[next_offset++] : 0;
            if (e.offset + extra + e.size > e.buffer->desc.size) {
              error(format_text("%s: dynamic offset %llu takes binding %u of `%s` past its buffer",
                                what, static_cast<unsigned long long>(extra), e.layout.binding,
                                bound.group->label.c_str()));
              return false;
            }
            glBindBufferRange(e.layout.kind == BindingKind::UniformBuffer ? GL_UNIFORM_BUFFER
                                                                         : GL_SHADER_STORAGE_BUFFER,
                              unit, e.buffer->name, static_cast<GLintptr>(e.offset + extra),
                              static_cast<GLsizeiptr>(e.size));
            break;
          }
          case BindingKind::Texture: {
            glBindTextureUnit(unit, e.view->sample_name());
            GLuint sampler = 0;
            if (e.layout.sampler) {
              const auto [sg, sb] = *e.layout.sampler;
              const BoundGroup& other = groups[sg];
              if (other.group)
                for (const BoundEntry& s : other.group->entries)
                  if (s.layout.binding == sb && s.sampler) sampler = s.sampler->name;
              if (sampler == 0) {
                error(
                    format_text("%s: texture binding %u of `%s` reads through sampler (%u, %u), "
                                "which is not bound",
                                what, e.layout.binding, bound.group->label.c_str(), sg, sb));
                return false;
              }
            }
            glBindSampler(unit, sampler);
            break;
          }
          case BindingKind::Sampler: break;  // attached to the textures that pair with it
        }
      }
    }
    return true;
  }

  bool ready_to_draw(const char* what, std::uint64_t vertices_needed, std::uint64_t instances_needed) {
    if (skip) return false;
    if (pass != Pass::Render) {
      error(format_text("%s outside a render pass", what));
      return false;
    }
    if (!render) {
      error(format_text("%s without a pipeline", what));
      return false;
    }
    if (render->targets.size() != formats.size()) {
      error(format_text("%s: pipeline `%s` writes %zu targets, the pass has %zu", what,
                        render->label.c_str(), render->targets.size(), formats.size()));
      return false;
    }
    for (std::size_t i = 0; i < formats.size(); ++i)
      if (render->targets[i].format != formats[i]) {
        error(format_text("%s: pipeline `%s` target %zu is %s, the attachment %s", what,
                          render->label.c_str(), i,
                          std::string(record::name_of(render->targets[i].format)).c_str(),
                          std::string(record::name_of(formats[i])).c_str()));
        return false;
      }
    if (!apply_bindings(*render->layout, what)) return false;
    for (std::size_t slot = 0; slot < render->buffers.size(); ++slot) {
      const VertexBinding& vb = vertex[slot];
      if (!vb.buffer) {
        error(format_text("%s: no vertex buffer in slot %zu", what, slot));
        return false;
      }
      const std::uint64_t stride = render->buffers[slot].stride;
      const std::uint64_t count = render->buffers[slot].instance ? instances_needed : vertices_needed;
      using Wide = unsigned __int128;
      if (stride != 0 && count > 0 && Wide{vb.offset} + Wide{stride} * count > vb.buffer->desc.size) {
        error(format_text("%s: vertex buffer in slot %zu holds fewer than %llu elements", what,
                          slot, static_cast<unsigned long long>(count)));
        return false;
      }
      glVertexArrayVertexBuffer(render->vao, static_cast<GLuint>(slot), vb.buffer->name,
                                static_cast<GLintptr>(vb.offset), static_cast<GLsizei>(stride));
    }
    return true;
  }

  void draw(const cmd::Draw& d) {
    if (!ready_to_draw("draw", std::uint64_t{d.first} + d.count,
                       std::uint64_t{d.first_instance} + d.instances))
      return;
    if (d.count == 0 || d.instances == 0) return;
    glDrawArraysInstancedBaseInstance(render->mode, static_cast<GLint>(d.first), static_cast<GLsizei>(d.count),
                                      static_cast<GLsizei>(d.instances), d.first_instance);
  }

  void draw_indexed(const cmd::DrawIndexed& d) {
    if (!ready_to_draw("draw_indexed", 0, std::uint64_t{d.first_instance} + d.instances)) return;
    if (!index) return error("draw_indexed without an index buffer");
    const std::uint64_t unit = index_format == IndexFormat::Uint16 ? 2 : 4;
    if (index_offset + (std::uint64_t{d.first_index} + d.count) * unit > index->desc.size)
      return error(format_text("draw_indexed: indices %u..%u pass the end of the index buffer",
                               d.first_index, d.first_index + d.count));
    if (d.count == 0 || d.instances == 0) return;
    glVertexArrayElementBuffer(render->vao, index->name);
    const auto at = static_cast<std::uintptr_t>(index_offset + std::uint64_t{d.first_index} * unit);
    glDrawElementsInstancedBaseVertexBaseInstance(
        render->mode, static_cast<GLsizei>(d.count),
        index_format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(at), static_cast<GLsizei>(d.instances), d.base_vertex,
        d.first_instance);
  }

  void dispatch(const cmd::Dispatch& d) {
    if (pass != Pass::Compute) return error("dispatch outside a compute pass");
    if (!compute) return error("dispatch without a pipeline");
    if (!apply_bindings(*compute->layout, "dispatch")) return;
    if (d.x == 0 || d.y == 0 || d.z == 0) return;
    glUseProgram(compute->program);
    glDispatchCompute(d.x, d.y, d.z);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  bool outside_pass(const char* what) {
    if (pass == Pass::None) return true;
    error(format_text("%s inside a pass", what));
    return false;
  }

  void copy(const cmd::CopyBufferToBuffer& c) {
    if (!outside_pass("copy_buffer_to_buffer")) return;
    if ((c.src->desc.usage & BufferUsageCopySrc) == 0 || (c.dst->desc.usage & BufferUsageCopyDst) == 0)
      return error("copy_buffer_to_buffer: the buffers lack the copy usages");
    if (c.src_offset > c.src->desc.size || c.size > c.src->desc.size - c.src_offset ||
        c.dst_offset > c.dst->desc.size || c.size > c.dst->desc.size - c.dst_offset)
      return error("copy_buffer_to_buffer: range outside a buffer");
    if (c.src == c.dst && c.src_offset < c.dst_offset + c.size && c.dst_offset < c.src_offset + c.size)
      return error("copy_buffer_to_buffer: overlapping ranges of one buffer");
    if (c.size == 0) return;
    glCopyNamedBufferSubData(c.src->name, c.dst->name, static_cast<GLintptr>(c.src_offset),
                             static_cast<GLintptr>(c.dst_offset), static_cast<GLsizeiptr>(c.size));
  }

  void copy(const cmd::CopyBufferToTexture& c) {
    if (!outside_pass("copy_buffer_to_texture")) return;
    const auto& b = *c.src.buffer.object();
    if ((b.desc.usage & BufferUsageCopySrc) == 0)
      return error("copy_buffer_to_texture: buffer `" + b.desc.label + "` lacks the copy-source usage");
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b.name);
    upload_texture(core, c.dst, nullptr, b.desc.size, c.src.layout, c.size, "copy_buffer_to_texture");
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }

  void copy(const cmd::CopyTextureToBuffer& c) {
    if (!outside_pass("copy_texture_to_buffer")) return;
    if (!check_texture_region(core, c.src, c.size, "copy_texture_to_buffer")) return;
    const auto& t = *c.src.texture.object();
    const auto& b = *c.dst.buffer.object();
    if ((t.desc.usage & TextureUsageCopySrc) == 0 || (b.desc.usage & BufferUsageCopyDst) == 0)
      return error("copy_texture_to_buffer: texture `" + t.desc.label + "` or buffer `" + b.desc.label +
                   "` lacks its copy usage");
    const GlFormat f = gl_format(t.desc.format);
    const std::uint64_t row = std::uint64_t{c.size.width} * f.bytes;
    const auto& l = c.dst.layout;
    const std::uint64_t stride = l.bytes_per_row == 0 ? row : l.bytes_per_row;
    const std::uint64_t rows = l.rows_per_image == 0 ? c.size.height : l.rows_per_image;
    if (c.size.width == 0 || c.size.height == 0 || c.size.depth_or_array_layers == 0) return;
    if (stride < row || stride % f.bytes != 0 || rows < c.size.height)
      return error("copy_texture_to_buffer: bytes per row or rows per image too small");
    if (copy_span_bytes(l.offset, stride, rows, row, c.size.height, c.size.depth_or_array_layers) > b.desc.size) return error("copy_texture_to_buffer: the buffer is too small");
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(stride / f.bytes));
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, static_cast<GLint>(rows));
    glGetTextureSubImage(t.name, static_cast<GLint>(c.src.mip_level), static_cast<GLint>(c.src.origin.x),
                         static_cast<GLint>(c.src.origin.y), static_cast<GLint>(c.src.origin.z),
                         static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height),
                         static_cast<GLsizei>(c.size.depth_or_array_layers), f.format, f.type,
                         static_cast<GLsizei>(b.desc.size - l.offset),
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(l.offset)));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  void copy(const cmd::CopyTextureToTexture& c) {
    if (!outside_pass("copy_texture_to_texture")) return;
    if (!check_texture_region(core, c.src, c.size, "copy_texture_to_texture") ||
        !check_texture_region(core, c.dst, c.size, "copy_texture_to_texture"))
      return;
    const auto& s = *c.src.texture.object();
    const auto& d = *c.dst.texture.object();
    if ((s.desc.usage & TextureUsageCopySrc) == 0 || (d.desc.usage & TextureUsageCopyDst) == 0)
      return error("copy_texture_to_texture: texture `" + s.desc.label + "` or `" + d.desc.label +
                   "` lacks its copy usage");
    if (s.desc.format != d.desc.format)
      return error("copy_texture_to_texture: `" + s.desc.label + "` and `" + d.desc.label +
                   "` differ in format");
    if (c.size.width == 0 || c.size.height == 0 || c.size.depth_or_array_layers == 0) return;
    glCopyImageSubData(s.name, s.target, static_cast<GLint>(c.src.mip_level), static_cast<GLint>(c.src.origin.x),
                       static_cast<GLint>(c.src.origin.y), static_cast<GLint>(c.src.origin.z), d.name,
                       d.target, static_cast<GLint>(c.dst.mip_level), static_cast<GLint>(c.dst.origin.x),
                       static_cast<GLint>(c.dst.origin.y), static_cast<GLint>(c.dst.origin.z),
                       static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height),
                       static_cast<GLsizei>(c.size.depth_or_array_layers));
  }

  void copy(const cmd::ClearBuffer& c) {
    if (!outside_pass("clear_buffer")) return;
    const std::uint64_t total = c.buffer->desc.size;
    const std::uint64_t size = c.size.value_or(c.offset <= total ? total - c.offset : 0);
    if ((c.buffer->desc.usage & BufferUsageCopyDst) == 0)
      return error("clear_buffer: buffer `" + c.buffer->desc.label + "` lacks the copy-destination usage");
    if (c.offset > total || size > total - c.offset) return error("clear_buffer: range outside the buffer");
    if (size == 0) return;
    glClearNamedBufferSubData(c.buffer->name, GL_R8, static_cast<GLintptr>(c.offset),
                              static_cast<GLsizeiptr>(size), GL_RED, GL_UNSIGNED_BYTE, nullptr);
  }

  void run(const Command& command) {
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, cmd::BeginRenderPass>) {
            begin_render(c.desc);
          } else if constexpr (std::is_same_v<C, cmd::BeginComputePass>) {
            pass = Pass::Compute;
          } else if constexpr (std::is_same_v<C, cmd::EndPass>) {
            end_pass();
          } else if (skip) {
            // The pass could not begin; its commands are dropped.
          } else if constexpr (std::is_same_v<C, cmd::SetRenderPipeline>) {
            set_render_pipeline(c.pipeline);
          } else if constexpr (std::is_same_v<C, cmd::SetComputePipeline>) {
            compute = c.pipeline;
          } else if constexpr (std::is_same_v<C, cmd::SetBindGroup>) {
            groups[c.index] = {c.group, c.offsets};
          } else if constexpr (std::is_same_v<C, cmd::SetVertexBuffer>) {
            vertex[c.slot] = {c.buffer, c.offset};
          } else if constexpr (std::is_same_v<C, cmd::SetIndexBuffer>) {
            index = c.buffer;
            index_format = c.format;
            index_offset = c.offset;
          } else if constexpr (std::is_same_v<C, cmd::SetViewport>) {
            glViewportIndexedf(0, c.x, c.y, c.w, c.h);
            glDepthRangef(c.min_depth, c.max_depth);
          } else if constexpr (std::is_same_v<C, cmd::SetScissor>) {
            if (std::uint64_t{c.x} + c.w > width || std::uint64_t{c.y} + c.h > height)
              return error(
                  format_text("set_scissor_rect (%u, %u) %ux%u outside the %ux%u attachment", c.x,
                              c.y, c.w, c.h, width, height));
            glScissor(static_cast<GLint>(c.x), static_cast<GLint>(c.y), static_cast<GLsizei>(c.w),
                      static_cast<GLsizei>(c.h));
          } else if constexpr (std::is_same_v<C, cmd::SetBlendConstant>) {
            glBlendColor(float(c.color.r), float(c.color.g), float(c.color.b), float(c.color.a));
          } else if constexpr (std::is_same_v<C, cmd::Draw>) {
            draw(c);
          } else if constexpr (std::is_same_v<C, cmd::DrawIndexed>) {
            draw_indexed(c);
          } else if constexpr (std::is_same_v<C, cmd::Dispatch>) {
            dispatch(c);
          } else {
            copy(c);
          }
        },
        command);
  }
};

}  // namespace

void replay(DeviceCore& core, const CommandList& list) {
  Replayer r(core, list);
  for (const Command& c : list.commands) r.run(c);
  if (r.pass != Replayer::Pass::None) r.end_pass();
  glUseProgram(0);
  glBindVertexArray(0);
  core.drain_gl_errors(list.label.empty() ? "a command buffer" : list.label.c_str());
}

}  // namespace brevanto::gpu
