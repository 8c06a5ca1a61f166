// Command encoders record; `replay` runs a finished list on the GL context at submit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "gpu/device/device.hpp"
#include "gpu/device/gl_objects.hpp"

namespace brevanto::gpu {

// Counts recorded commands, including the pass begins and ends. Without a list the answer is 0 and
// not a null access.
std::size_t CommandBuffer::command_count() const { return list_ ? list_->commands.size() : 0; }

// ---- Recording ----

CommandEncoder::CommandEncoder(std::shared_ptr<DeviceCore> core, std::string label)
    : rec_(std::make_shared<Recording>()) {
  // The recording is shared with the pass encoders this encoder hands out, so the device core
  // stays alive while either side holds it.
  rec_->core = std::move(core);
  rec_->list = std::make_shared<CommandList>();
  rec_->list->label = std::move(label);
  // Taken after the move above, from the member and not from the parameter, which is null by then.
  // It is a plain pointer obtained with get(), so the list on its own does not keep the core
  // alive.
  rec_->list->device = rec_->core.get();
}
// Moving leaves the source with a null rec_, which is why the recording methods test rec_ before
// they touch it and quietly do nothing on a moved-from encoder.
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;
// Records nothing. A pass encoder still alive holds its own share of the recording and can go on
// to end its pass.
CommandEncoder::~CommandEncoder() = default;

namespace {

// Marks the list invalid and reports why (recording errors surface at once, so that an
// error scope around the recording call catches them).
void record_error(DeviceCore& core, CommandList& list, std::string text) {
  // The flag stays false from here on, because no code here sets it back. Recording may continue
  // after an error, so later mistakes in the same list are reported as well.
  list.ok = false;
  core.validation(std::move(text));
}

// Whether an object of `owner` may be recorded on this encoder's device.
bool foreign(const Recording& rec, const DeviceCore* owner) { return owner != rec.core.get(); }

}  // namespace

// Opens a pass and returns an encoder that shares this recording. When that is impossible the
// caller gets an empty encoder, whose methods do nothing, so calling code needs no check of its
// own.
RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  if (!rec_ || !rec_->list) return RenderPassEncoder();
  // Passes cannot nest: the flag lives in the shared recording, is set here and is cleared by the
  // pass encoder's end().
  if (rec_->pass_open) {
    record_error(*rec_->core, *rec_->list, "begin_render_pass: a pass is already open");
    return RenderPassEncoder();
  }
  // A foreign attachment invalidates the list but the pass still opens, so the calls that follow
  // are recorded and checked too. An empty view slips through this test and is left to
  // begin_render_fault at replay.
  for (const auto& a : desc.color_attachments)
    if (a.view && a.view.object()->texture && foreign(*rec_, a.view.object()->texture->core.get()))
      record_error(*rec_->core, *rec_->list, "begin_render_pass `" + desc.label +
                                                 "`: an attachment belongs to another device");
  rec_->pass_open = true;
  rec_->list->commands.emplace_back(cmd::BeginRenderPass{desc});
  return RenderPassEncoder(rec_);
}

// Follows the same protocol as begin_render_pass and shares its pass_open flag, so a render pass
// and a compute pass also exclude each other. The string argument is not kept.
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

// At recording time just the pass state, the handles and their device are checked. Usages, ranges
// and overlap wait for the copy_fault overload of this command, which runs at replay before any GL
// call.
void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset,
                                           const Buffer& dst, std::uint64_t dst_offset,
                                           std::uint64_t size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_buffer_to_buffer inside a pass");
  // valid() has to come first, because the foreign() tests dereference object().
  if (!src.valid() || !dst.valid() || foreign(*rec_, src.object()->core.get()) ||
      foreign(*rec_, dst.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_buffer_to_buffer: invalid buffer, or of another device");
  rec_->list->commands.emplace_back(
      cmd::CopyBufferToBuffer{src.object(), src_offset, dst.object(), dst_offset, size});
}

// The texel layout and the destination region are recorded as given; copy_fault hands them to
// texture_upload_error when the list is replayed.
void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                                            Extent3d size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_buffer_to_texture inside a pass");
  if (!src.buffer.valid() || !dst.texture.valid() || foreign(*rec_, src.buffer.object()->core.get()) ||
      foreign(*rec_, dst.texture.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_buffer_to_texture: invalid buffer or texture, or of another device");
  rec_->list->commands.emplace_back(cmd::CopyBufferToTexture{src, dst, size});
}

// Row stride, image height and the room left in the buffer are judged at replay, where the
// texture's format gives the bytes per texel.
void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                                            Extent3d size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_texture_to_buffer inside a pass");
  if (!src.texture.valid() || !dst.buffer.valid() || foreign(*rec_, src.texture.object()->core.get()) ||
      foreign(*rec_, dst.buffer.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_texture_to_buffer: invalid texture or buffer, or of another device");
  rec_->list->commands.emplace_back(cmd::CopyTextureToBuffer{src, dst, size});
}

// Matching formats and both regions are checked at replay, not here.
void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src,
                                             const ImageCopyTexture& dst, Extent3d size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "copy_texture_to_texture inside a pass");
  if (!src.texture.valid() || !dst.texture.valid() || foreign(*rec_, src.texture.object()->core.get()) ||
      foreign(*rec_, dst.texture.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "copy_texture_to_texture: invalid texture, or of another device");
  rec_->list->commands.emplace_back(cmd::CopyTextureToTexture{src, dst, size});
}

// A missing size is stored as missing and means up to the end of the buffer; copy_fault and the
// replaying copy both work it out from the buffer's size.
void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
  if (!rec_ || !rec_->list) return;
  if (rec_->pass_open) return record_error(*rec_->core, *rec_->list, "clear_buffer inside a pass");
  if (!buffer.valid() || foreign(*rec_, buffer.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "clear_buffer: invalid buffer, or of another device");
  rec_->list->commands.emplace_back(cmd::ClearBuffer{buffer.object(), offset, size});
}

// Hands the list over and leaves the recording without one. Afterwards the encoder's other methods
// return at their first test, and a second finish() yields an empty list already marked invalid.
CommandBuffer CommandEncoder::finish() {
  if (!rec_ || !rec_->list) {
    auto invalid = std::make_shared<CommandList>();
    invalid->ok = false;
    return CommandBuffer(invalid);
  }
  // The list is handed out even so, but with ok false. End or destroy the pass encoder before
  // calling finish().
  if (rec_->pass_open) record_error(*rec_->core, *rec_->list, "finish: a pass is still open");
  CommandBuffer out(std::move(rec_->list));
  // Pass encoders that outlive this call see the null list through the shared recording, so they
  // stop recording instead of writing into a finished list.
  rec_->list.reset();
  return out;
}

// The source ends up with a null rec_, so its destructor's end() adds no second EndPass.
RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&& o) noexcept : rec_(std::move(o.rec_)) {}
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&& o) noexcept {
  if (this != &o) {
    // The pass held so far must be closed before rec_ is replaced; otherwise no EndPass would be
    // recorded and pass_open would stay set. The right-hand side is evaluated earlier, so
    // assigning a new pass of the same encoder over an open one fails in begin_render_pass first.
    end();
    rec_ = std::move(o.rec_);
  }
  return *this;
}
// Leaving scope closes the pass, so an explicit end() is needed just when the encoder would
// otherwise outlive the next command outside the pass.
RenderPassEncoder::~RenderPassEncoder() { end(); }

// Checks the handle and the device here. Whether the pipeline's targets fit the attachments is
// asked by draw_fault, so a pipeline that no draw uses never fails on that.
void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
  if (!rec_ || !rec_->list) return;
  if (!pipeline.valid() || foreign(*rec_, pipeline.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "set_pipeline: invalid render pipeline, or of another device");
  rec_->list->commands.emplace_back(cmd::SetRenderPipeline{pipeline.object()});
}

namespace {
// Shared by render and compute passes. It reports the first problem and returns false, and the
// caller then records nothing. Agreement with the pipeline's layout is not tested here, since the
// pipeline may be set after the group.
bool check_bind_group(DeviceCore& core, CommandList& list, std::uint32_t index,
                      const BindGroup& group, std::span<const std::uint32_t> offsets) {
  // ListState indexes its fixed array of groups with this value without a further test, so this
  // bound has to hold for each recorded SetBindGroup.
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
  // Exactly one offset per dynamic binding. ListState::dynamic_extra relies on this count when it
  // steps through the offsets without a bounds check.
  if (offsets.size() != g.layout->dynamic_count()) {
    record_error(core, list,
                 format_text("set_bind_group %u (`%s`): %zu dynamic offsets for %u "
                             "dynamic bindings",
                             index, g.label.c_str(), offsets.size(), g.layout->dynamic_count()));
    return false;
  }
  // With an alignment of 256, for example, offset 512 passes and offset 384 is refused, because
  // 384 % 256 leaves 128.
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
  // The offsets are copied into a vector, because the span refers to memory of the caller that
  // need not exist when the list is replayed.
  rec_->list->commands.emplace_back(cmd::SetBindGroup{
      index, group.object(), std::vector<std::uint32_t>(dynamic_offsets.begin(), dynamic_offsets.end())});
}

// An offset equal to the buffer's size is accepted and leaves room for no element. How many
// elements a draw needs is known at the draw, so draw_fault does that check.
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

// The offset must be a multiple of the index size: 6 is fine for 16-bit indices (6 % 2 is 0) but
// not for 32-bit ones (6 % 4 is 2).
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
  // The comparisons are written negated so that a NaN depth is refused: each comparison with NaN
  // is false, and the negation turns that into an error. A zero width or height is allowed.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
      !(width >= 0.0f) || !(height >= 0.0f) || !(min_depth >= 0.0f) || !(max_depth <= 1.0f) ||
      !(min_depth <= max_depth))
    return record_error(*rec_->core, *rec_->list,
                        "set_viewport: non-finite or negative rectangle, or depth outside 0..1");
  rec_->list->commands.emplace_back(cmd::SetViewport{x, y, width, height, min_depth, max_depth});
}

// Recorded without a range check, because the attachment size is tracked by ListState; its fault()
// tests the rectangle at replay.
void RenderPassEncoder::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                         std::uint32_t height) {
  if (rec_ && rec_->list) rec_->list->commands.emplace_back(cmd::SetScissor{x, y, width, height});
}

void RenderPassEncoder::set_blend_constant(const Color& color) {
  if (rec_ && rec_->list) rec_->list->commands.emplace_back(cmd::SetBlendConstant{color});
}

// Counts are stored unchecked. Zero vertices or instances are legal, and draw_fault compares the
// ranges with the bound buffers at replay.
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

// Can be called more than once: the first call drops rec_, so the explicit call and the one in the
// destructor together record one EndPass. An empty encoder returns at once.
void RenderPassEncoder::end() {
  if (!rec_) return;
  // After finish() the list is gone, so the pass flag is cleared without recording anything.
  if (rec_->list) rec_->list->commands.emplace_back(cmd::EndPass{});
  rec_->pass_open = false;
  rec_.reset();
}

ComputePassEncoder::ComputePassEncoder(ComputePassEncoder&& o) noexcept : rec_(std::move(o.rec_)) {}
ComputePassEncoder& ComputePassEncoder::operator=(ComputePassEncoder&& o) noexcept {
  if (this != &o) {
    // Same order as in the render pass encoder: close the old pass while rec_ still points at its
    // recording, then take over the new one.
    end();
    rec_ = std::move(o.rec_);
  }
  return *this;
}
// Ends the pass if end() was not called, so pass_open cannot stay set once this encoder is gone.
ComputePassEncoder::~ComputePassEncoder() { end(); }

void ComputePassEncoder::set_pipeline(const ComputePipeline& pipeline) {
  if (!rec_ || !rec_->list) return;
  if (!pipeline.valid() || foreign(*rec_, pipeline.object()->core.get()))
    return record_error(*rec_->core, *rec_->list, "set_pipeline: invalid compute pipeline, or of another device");
  rec_->list->commands.emplace_back(cmd::SetComputePipeline{pipeline.object()});
}

// Repeats the render pass rules through check_bind_group. The groups bound here last until the
// pass ends, as ListState clears them at each pass boundary.
void ComputePassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group,
                                        std::span<const std::uint32_t> dynamic_offsets) {
  if (!rec_ || !rec_->list || !check_bind_group(*rec_->core, *rec_->list, index, group, dynamic_offsets)) return;
  rec_->list->commands.emplace_back(cmd::SetBindGroup{
      index, group.object(), std::vector<std::uint32_t>(dynamic_offsets.begin(), dynamic_offsets.end())});
}

void ComputePassEncoder::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (!rec_ || !rec_->list) return;
  const std::uint32_t most = rec_->core->limits.max_compute_workgroups_per_dimension;
  // The limit applies to each dimension separately. A zero count is recorded, and the replay then
  // issues no dispatch for it.
  if (x > most || y > most || z > most)
    return record_error(
        *rec_->core, *rec_->list,
        format_text("dispatch_workgroups %u x %u x %u: at most %u per dimension", x, y, z, most));
  rec_->list->commands.emplace_back(cmd::Dispatch{x, y, z});
}

// Works as the render pass encoder's end() does, and may be called again without effect.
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
  // Reached just for a value outside the listed enumerators. The switch has no default, which lets
  // a compiler warn when a new enumerator has no case.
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

// A bound group together with the dynamic offsets of that one binding call. A null group means the
// index is unbound.
struct BoundGroup {
  std::shared_ptr<BindGroupObject> group;
  std::vector<std::uint32_t> offsets;
};

// A null buffer means nothing is bound in the slot, which is a fault if the pipeline reads that
// slot.
struct VertexBinding {
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset = 0;
};

using CallFault = std::optional<std::string>;

// One zero dimension is enough to make a copy move nothing. Copies test this to skip work and to
// avoid passing empty sizes to GL.
bool empty_extent(Extent3d size) {
  return size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0;
}

// What the commands of a list meet as they run: the open pass, its attachments and what it
// has bound. A list is walked twice over one such state: first `fault` checks each command
// against it (no GL call), and only when no command has a fault does the replay walk the
// list again, issuing the GL calls from the same state. So an invalid list touches nothing.
struct ListState {
  const DeviceCore& core;
  enum class Pass { None, Render, Compute } pass = Pass::None;
  std::uint32_t width = 0, height = 0;  // of the render pass's attachments
  // One format per colour attachment in attachment order, so index i here matches target i of a
  // pipeline.
  std::vector<TextureFormat> formats;
  std::shared_ptr<RenderPipelineObject> render;
  std::shared_ptr<ComputePipelineObject> compute;
  std::array<BoundGroup, kMaxBindGroups> groups{};
  std::array<VertexBinding, 16> vertex{};
  std::shared_ptr<BufferObject> index;
  IndexFormat index_format = IndexFormat::Uint16;
  std::uint64_t index_offset = 0;

  explicit ListState(const DeviceCore& c) : core(c) {}

  // The sampler a texture binding reads through, or null when its pair is not bound.
  const SamplerObject* paired_sampler(const BoundEntry& e) const {
    if (!e.layout.sampler) return nullptr;
    // The pair is a group index and a binding number, so a texture may read through a sampler that
    // sits in another group.
    const auto [sg, sb] = *e.layout.sampler;
    const BoundGroup& other = groups[sg];
    const SamplerObject* found = nullptr;
    // The returned pointer is borrowed from the bound group, so it is good just while that group
    // stays bound in this state.
    if (other.group)
      for (const BoundEntry& s : other.group->entries)
        if (s.layout.binding == sb && s.sampler) found = s.sampler.get();
    return found;
  }

  // The dynamic offset each entry of a bound group adds, in entry order (0 for the others).
  static std::uint64_t dynamic_extra(const BoundGroup& bound, const BoundEntry& e, std::size_t& next) {
    // Callers start next at 0 for each group and call this for buffer entries in entry order. If
    // entries A and C are dynamic, B is not, and the offsets are {256, 512}, then A adds 256, B
    // adds 0 and C adds 512. Skipping an entry would shift the offsets of those after it.
    return e.layout.has_dynamic_offset ? bound.offsets[next++] : 0;
  }

  CallFault begin_render_fault(const RenderPassDescriptor& desc) const {
    const auto& atts = desc.color_attachments;
    // Tested first because the loop and apply() take the pass size from attachment 0.
    if (atts.empty() || atts.size() > core.limits.max_color_attachments)
      return format_text("render pass `%s`: %zu colour attachments", desc.label.c_str(), atts.size());
    for (std::size_t i = 0; i < atts.size(); ++i) {
      const TextureView& v = atts[i].view;
      if (!v.valid())
        return format_text("render pass `%s`: attachment %zu is no valid view", desc.label.c_str(), i);
      // The view has to be valid before its texture is read, which is why this comes after the
      // test above.
      const auto& t = *v.object()->texture;
      if ((t.desc.usage & TextureUsageRenderAttachment) == 0 || t.desc.dimension != TextureDimension::D2 ||
          v.mip_level_count() != 1)
        return format_text("render pass `%s`: texture `%s` is no render attachment of one level",
                           desc.label.c_str(), t.desc.label.c_str());
      // All are compared with attachment 0, whose size apply() then records as the size of the
      // pass for scissor checks and the initial viewport.
      if (v.width() != atts[0].view.width() || v.height() != atts[0].view.height())
        return format_text("render pass `%s`: attachments differ in size", desc.label.c_str());
    }
    return std::nullopt;
  }

  // The groups the pipeline's layout names must be bound, of its layouts, and inside their
  // buffers at their dynamic offsets; their textures' samplers must be bound.
  CallFault bindings_fault(const PipelineLayoutObject& layout, const char* what) const {
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
      // Groups bound at indices beyond those the layout names are ignored, so leftovers from a
      // previous pipeline in the same pass do no harm.
      const BoundGroup& bound = groups[g];
      if (!bound.group) return format_text("%s: no bind group at index %zu", what, g);
      // Layouts are accepted if they are the same object or, failing that, if their entries
      // compare equal, so two separately created but identical layouts are interchangeable.
      const auto& want = layout.groups[g]->desc.entries;
      if (bound.group->layout.get() != layout.groups[g].get() && bound.group->layout->desc.entries != want)
        return format_text("%s: bind group `%s` at index %zu has another layout", what,
                           bound.group->label.c_str(), g);
      std::size_t next = 0;
      for (const BoundEntry& e : bound.group->entries) {
        switch (e.layout.kind) {
          case BindingKind::UniformBuffer:
          case BindingKind::StorageBuffer: {
            const std::uint64_t extra = dynamic_extra(bound, e, next);
            // The whole window has to fit. With offset 256, dynamic offset 512 and size 256, the
            // buffer needs at least 1024 bytes.
            if (e.offset + extra + e.size > e.buffer->desc.size)
              return format_text("%s: dynamic offset %llu takes binding %u of `%s` past its buffer",
                                 what, static_cast<unsigned long long>(extra), e.layout.binding,
                                 bound.group->label.c_str());
            break;
          }
          case BindingKind::Texture:
            // A texture whose layout names no sampler passes; one that names a sampler needs it
            // bound by the time of the draw or dispatch, in whichever order the groups were set.
            if (e.layout.sampler && !paired_sampler(e))
              return format_text("%s: texture binding %u of `%s` reads through sampler (%u, %u), "
                                 "which is not bound",
                                 what, e.layout.binding, bound.group->label.c_str(),
                                 (*e.layout.sampler)[0], (*e.layout.sampler)[1]);
            break;
          case BindingKind::Sampler: break;
        }
      }
    }
    return std::nullopt;
  }

  // Holds the checks both kinds of draw share. The two counts are one past the highest vertex and
  // instance index the draw reads, so first values are already included.
  CallFault draw_fault(const char* what, std::uint64_t vertices_needed, std::uint64_t instances_needed) const {
    if (pass != Pass::Render) return format_text("%s outside a render pass", what);
    if (!render) return format_text("%s without a pipeline", what);
    // Equal counts also guarantee that set_render_pipeline has set blending and write masks for
    // each attachment, and that the loop below can index both arrays with i.
    if (render->targets.size() != formats.size())
      return format_text("%s: pipeline `%s` writes %zu targets, the pass has %zu", what,
                         render->label.c_str(), render->targets.size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i)
      if (render->targets[i].format != formats[i])
        return format_text("%s: pipeline `%s` target %zu is %s, the attachment %s", what,
                           render->label.c_str(), i,
                           std::string(record::name_of(render->targets[i].format)).c_str(),
                           std::string(record::name_of(formats[i])).c_str());
    if (CallFault f = bindings_fault(*render->layout, what)) return f;
    for (std::size_t slot = 0; slot < render->buffers.size(); ++slot) {
      const VertexBinding& vb = vertex[slot];
      if (!vb.buffer) return format_text("%s: no vertex buffer in slot %zu", what, slot);
      const std::uint64_t stride = render->buffers[slot].stride;
      // Per-instance buffers are measured against instances, the others against vertices. A draw
      // with first vertex 10 and count 3 therefore needs 13 elements.
      const std::uint64_t count = render->buffers[slot].instance ? instances_needed : vertices_needed;
      using Wide = unsigned __int128;
      // With offset 16, stride 12 and 3 elements the buffer must hold 16 + 36 = 52 bytes. The sum
      // is formed in 128 bits so that a large stride times a large count cannot wrap and pass. A
      // stride of 0 is not range-checked.
      if (stride != 0 && count > 0 && Wide{vb.offset} + Wide{stride} * count > vb.buffer->desc.size)
        return format_text("%s: vertex buffer in slot %zu holds fewer than %llu elements", what,
                           slot, static_cast<unsigned long long>(count));
    }
    return std::nullopt;
  }

  // Copies and clears must lie between passes. The encoder refuses them while a pass is open; this
  // repeats the rule on the commands themselves.
  CallFault outside_pass_fault(const char* what) const {
    if (pass == Pass::None) return std::nullopt;
    return format_text("%s inside a pass", what);
  }

  CallFault copy_fault(const cmd::CopyBufferToBuffer& c) const {
    if (CallFault f = outside_pass_fault("copy_buffer_to_buffer")) return f;
    if ((c.src->desc.usage & BufferUsageCopySrc) == 0 || (c.dst->desc.usage & BufferUsageCopyDst) == 0)
      return "copy_buffer_to_buffer: the buffers lack the copy usages";
    // Each offset is tested before it is subtracted, so the unsigned difference cannot wrap;
    // comparing offset + size instead could overflow and accept a huge size.
    if (c.src_offset > c.src->desc.size || c.size > c.src->desc.size - c.src_offset ||
        c.dst_offset > c.dst->desc.size || c.size > c.dst->desc.size - c.dst_offset)
      return "copy_buffer_to_buffer: range outside a buffer";
    // Half-open ranges overlap if each starts before the other ends. Copying 16 bytes from 0 to 8
    // is refused, since 0 < 24 and 8 < 16; from 0 to 16 is allowed, since 16 < 16 is false. The
    // sums cannot wrap after the range check above.
    if (c.src == c.dst && c.src_offset < c.dst_offset + c.size && c.dst_offset < c.src_offset + c.size)
      return "copy_buffer_to_buffer: overlapping ranges of one buffer";
    return std::nullopt;
  }

  CallFault copy_fault(const cmd::CopyBufferToTexture& c) const {
    if (CallFault f = outside_pass_fault("copy_buffer_to_texture")) return f;
    const auto& b = *c.src.buffer.object();
    if ((b.desc.usage & BufferUsageCopySrc) == 0)
      return "copy_buffer_to_texture: buffer `" + b.desc.label + "` lacks the copy-source usage";
    // The buffer's size is passed as the amount of source data available, so the same helper can
    // check the texture region and the layout together.
    return texture_upload_error(core, c.dst, b.desc.size, c.src.layout, c.size, "copy_buffer_to_texture");
  }

  CallFault copy_fault(const cmd::CopyTextureToBuffer& c) const {
    if (CallFault f = outside_pass_fault("copy_texture_to_buffer")) return f;
    if (CallFault f = texture_region_error(core, c.src, c.size, "copy_texture_to_buffer")) return f;
    const auto& t = *c.src.texture.object();
    const auto& b = *c.dst.buffer.object();
    if ((t.desc.usage & TextureUsageCopySrc) == 0 || (b.desc.usage & BufferUsageCopyDst) == 0)
      return "copy_texture_to_buffer: texture `" + t.desc.label + "` or buffer `" + b.desc.label +
             "` lacks its copy usage";
    // An empty copy needs no particular layout or room, so the remaining checks do not apply.
    // Usages are still demanded.
    if (empty_extent(c.size)) return std::nullopt;
    const GlFormat f = gl_format(t.desc.format);
    const std::uint64_t row = std::uint64_t{c.size.width} * f.bytes;
    const auto& l = c.dst.layout;
    // A zero in the layout means tightly packed. A copy 100 texels wide at 4 bytes each has a
    // 400-byte row; 0 gives a stride of 400, while an explicit 512 keeps 112 bytes of padding per
    // row.
    const std::uint64_t stride = l.bytes_per_row == 0 ? row : l.bytes_per_row;
    const std::uint64_t rows = l.rows_per_image == 0 ? c.size.height : l.rows_per_image;
    // The stride must be a whole number of texels, because the replay passes it to GL as a row
    // length counted in texels: 512 / 4 = 128.
    if (stride < row || stride % f.bytes != 0 || rows < c.size.height)
      return "copy_texture_to_buffer: bytes per row or rows per image too small";
    if (copy_span_bytes(l.offset, stride, rows, row, c.size.height, c.size.depth_or_array_layers) > b.desc.size)
      return "copy_texture_to_buffer: the buffer is too small";
    return std::nullopt;
  }

  CallFault copy_fault(const cmd::CopyTextureToTexture& c) const {
    if (CallFault f = outside_pass_fault("copy_texture_to_texture")) return f;
    if (CallFault f = texture_region_error(core, c.src, c.size, "copy_texture_to_texture")) return f;
    if (CallFault f = texture_region_error(core, c.dst, c.size, "copy_texture_to_texture")) return f;
    const auto& s = *c.src.texture.object();
    const auto& d = *c.dst.texture.object();
    if ((s.desc.usage & TextureUsageCopySrc) == 0 || (d.desc.usage & TextureUsageCopyDst) == 0)
      return "copy_texture_to_texture: texture `" + s.desc.label + "` or `" + d.desc.label +
             "` lacks its copy usage";
    // glCopyImageSubData moves raw texel data and converts nothing, so this code asks for
    // identical formats.
    if (s.desc.format != d.desc.format)
      return "copy_texture_to_texture: `" + s.desc.label + "` and `" + d.desc.label + "` differ in format";
    return std::nullopt;
  }

  CallFault copy_fault(const cmd::ClearBuffer& c) const {
    if (CallFault f = outside_pass_fault("clear_buffer")) return f;
    const std::uint64_t total = c.buffer->desc.size;
    // With no size given, a 256-byte buffer and offset 64 give 192. An offset past the end yields
    // 0 here instead of wrapping, and the range check below then reports it.
    const std::uint64_t size = c.size.value_or(c.offset <= total ? total - c.offset : 0);
    if ((c.buffer->desc.usage & BufferUsageCopyDst) == 0)
      return "clear_buffer: buffer `" + c.buffer->desc.label + "` lacks the copy-destination usage";
    if (c.offset > total || size > total - c.offset) return "clear_buffer: range outside the buffer";
    return std::nullopt;
  }

  // Why `command` cannot run in the current state, or nothing when it can.
  CallFault fault(const Command& command) const {
    // Dispatches on the command type at compile time. It reads the state as it stands before the
    // command, so the caller must call apply() after each command that passes.
    return std::visit(
        [&](const auto& c) -> CallFault {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, cmd::BeginRenderPass>) {
            return begin_render_fault(c.desc);
          } else if constexpr (std::is_same_v<C, cmd::SetScissor>) {
            // Widened to 64 bits because a 32-bit sum can wrap: x = 4294967295 with width 2 would
            // come out as 1 and seem to fit. A rectangle that ends exactly at the edge is allowed.
            if (std::uint64_t{c.x} + c.w > width || std::uint64_t{c.y} + c.h > height)
              return format_text("set_scissor_rect (%u, %u) %ux%u outside the %ux%u attachment", c.x,
                                 c.y, c.w, c.h, width, height);
            return std::nullopt;
          } else if constexpr (std::is_same_v<C, cmd::Draw>) {
            return draw_fault("draw", std::uint64_t{c.first} + c.count,
                              std::uint64_t{c.first_instance} + c.instances);
          } else if constexpr (std::is_same_v<C, cmd::DrawIndexed>) {
            // The vertices read depend on the index values, which are not known here, so 0 is
            // passed for them; the call still demands a buffer in each slot and checks the
            // per-instance ranges.
            if (CallFault f = draw_fault("draw_indexed", 0, std::uint64_t{c.first_instance} + c.instances))
              return f;
            if (!index) return "draw_indexed without an index buffer";
            const std::uint64_t unit = index_format == IndexFormat::Uint16 ? 2 : 4;
            // For 16-bit indices at offset 4, first index 6 and count 6, the buffer must hold 4 +
            // 12 * 2 = 28 bytes.
            if (index_offset + (std::uint64_t{c.first_index} + c.count) * unit > index->desc.size)
              return format_text("draw_indexed: indices %u..%u pass the end of the index buffer",
                                 c.first_index, c.first_index + c.count);
            return std::nullopt;
          } else if constexpr (std::is_same_v<C, cmd::Dispatch>) {
            if (pass != Pass::Compute) return "dispatch outside a compute pass";
            if (!compute) return "dispatch without a pipeline";
            return bindings_fault(*compute->layout, "dispatch");
          } else if constexpr (std::is_same_v<C, cmd::CopyBufferToBuffer> ||
                               std::is_same_v<C, cmd::CopyBufferToTexture> ||
                               std::is_same_v<C, cmd::CopyTextureToBuffer> ||
                               std::is_same_v<C, cmd::CopyTextureToTexture> ||
                               std::is_same_v<C, cmd::ClearBuffer>) {
            return copy_fault(c);
          } else {
            // Pass ends, pipelines, bind groups, buffers, viewports and blend constants were
            // checked as they were recorded; what they must agree with is checked by the
            // draws and dispatches that use them.
            return std::nullopt;
          }
        },
        command);
  }

  // Called when a pass begins and when it ends, so nothing bound in one pass is seen by the next
  // and each must set its own pipeline and groups. It also releases the state's shares of those
  // objects.
  void reset_bindings() {
    render.reset();
    compute.reset();
    groups = {};
    vertex = {};
    index.reset();
  }

  // Applies `command` to the state.
  void apply(const Command& command) {
    // Changes the state and makes no GL call, since the checking walk uses it too. Commands
    // without a branch here, such as draws, copies and viewports, leave the state as it is.
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, cmd::BeginRenderPass>) {
            pass = Pass::Render;
            reset_bindings();
            formats.clear();
            for (const auto& a : c.desc.color_attachments) formats.push_back(a.view.format());
            width = c.desc.color_attachments.empty() ? 0 : c.desc.color_attachments[0].view.width();
            height = c.desc.color_attachments.empty() ? 0 : c.desc.color_attachments[0].view.height();
          } else if constexpr (std::is_same_v<C, cmd::BeginComputePass>) {
            pass = Pass::Compute;
            reset_bindings();
          } else if constexpr (std::is_same_v<C, cmd::EndPass>) {
            pass = Pass::None;
            reset_bindings();
          } else if constexpr (std::is_same_v<C, cmd::SetRenderPipeline>) {
            render = c.pipeline;
          } else if constexpr (std::is_same_v<C, cmd::SetComputePipeline>) {
            compute = c.pipeline;
          } else if constexpr (std::is_same_v<C, cmd::SetBindGroup>) {
            // Group and offsets are replaced together, so a new group never meets the offsets of
            // the old one.
            groups[c.index] = {c.group, c.offsets};
          } else if constexpr (std::is_same_v<C, cmd::SetVertexBuffer>) {
            vertex[c.slot] = {c.buffer, c.offset};
          } else if constexpr (std::is_same_v<C, cmd::SetIndexBuffer>) {
            index = c.buffer;
            index_format = c.format;
            index_offset = c.offset;
          }
        },
        command);
  }
};

// The first fault of a list, checked against the state each command will meet.
CallFault first_fault(const DeviceCore& core, const CommandList& list) {
  // A fresh state for the checking walk; the Replayer later starts from its own, so both walks see
  // the same sequence of states.
  ListState state(core);
  for (const Command& c : list.commands) {
    // The check comes before apply(), and the walk stops at the first fault because later commands
    // could fail merely as a result of it.
    if (CallFault f = state.fault(c)) return f;
    state.apply(c);
  }
  return std::nullopt;
}

// Issues the GL calls of a list that `first_fault` found valid.
struct Replayer {
  DeviceCore& core;
  const CommandList& list;
  // Kept in step by run(), which applies each command before issuing its GL calls.
  ListState state;
  // Nonzero just while a render pass has a usable framebuffer; end_pass() uses it to tell whether
  // there is anything to tear down.
  GLuint fbo = 0;
  // Attachments of the current pass whose contents need not survive it. Filled by begin_render and
  // used by end_pass.
  std::vector<GLenum> discard;
  bool skip = false;  // the driver refused the pass's framebuffer: its commands are dropped

  Replayer(DeviceCore& c, const CommandList& l) : core(c), list(l), state(c) {}

  // Builds a framebuffer for the pass, clears what is to be cleared and sets the default viewport
  // and scissor. It relies on apply() having run for this command, because the size comes from the
  // state.
  void begin_render(const RenderPassDescriptor& desc) {
    const auto& atts = desc.color_attachments;
    discard.clear();
    glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> draw_buffers;
    for (std::size_t i = 0; i < atts.size(); ++i) {
      const auto& v = *atts[i].view.object();
      const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
      // Attaches the single mip level the view starts at; begin_render_fault has refused views
      // that cover more than one.
      glNamedFramebufferTexture(fbo, attachment, v.texture->name, static_cast<GLint>(v.base_mip));
      draw_buffers.push_back(attachment);
      if (atts[i].store_op == StoreOp::Discard) discard.push_back(attachment);
    }
    // Maps fragment output i to attachment i. A new framebuffer object writes to attachment 0
    // alone unless told otherwise.
    glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      // Every attachment passed the checks, so this is the driver's refusal: report it and
      // drop the pass.
      glDeleteFramebuffers(1, &fbo);
      // Zero makes the later EndPass skip the teardown of a framebuffer that no longer exists,
      // while it still resets skip.
      fbo = 0;
      skip = true;
      core.validation("`" + list.label + "`: " +
                      format_text("render pass `%s`: framebuffer incomplete (0x%x)",
                                  desc.label.c_str(), status));
      return;
    }
    const auto width = static_cast<GLsizei>(state.width), height = static_cast<GLsizei>(state.height);
    // The draws need the framebuffer bound, including the clears by drawing below; the other
    // framebuffer calls here address it by name.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    glDepthRangef(0.0f, 1.0f);
    // GL clears and draws both obey the scissor test, so it stays off until the attachments have
    // been cleared in full.
    glDisable(GL_SCISSOR_TEST);
    for (std::size_t i = 0; i < atts.size(); ++i) {
      // An attachment that is not cleared keeps its previous contents.
      if (atts[i].load_op != LoadOp::Clear) continue;
      const auto& c = atts[i].clear_value;
      const GLfloat value[4] = {float(c.r), float(c.g), float(c.b), float(c.a)};
      if (draws_clear(atts[i].view.object()->texture->desc.format, value)) {
        // Draw buffer 0 stands for attachment i alone while the value is drawn.
        glNamedFramebufferDrawBuffers(fbo, 1, &draw_buffers[i]);
        // Blending and the colour mask would alter the value on its way to the target. Both are
        // set here, as are program and vertex array, and none is restored: a draw needs a pipeline
        // set within this pass, and set_render_pipeline sets them all again.
        glDisablei(GL_BLEND, 0);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(core.fill_program);
        glProgramUniform4fv(core.fill_program, 0, 1, value);
        glBindVertexArray(core.fill_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Puts the full mapping back, so that the next clear by index and the pass's own draws
        // reach their attachments again.
        glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
        continue;
      }
      // The colour mask applies to clears as well, and a pipeline from an earlier pass may have
      // left some channels off.
      glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearNamedFramebufferfv(fbo, GL_COLOR, static_cast<GLint>(i), value);
    }
    // The test stays enabled for the whole pass with a box that covers the attachment, so
    // SetScissor just has to move the box.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height);
  }

  // Whether an attachment of this format is cleared to `value` by drawing it. The software
  // adapter clears a target of 16-byte texels with one memory copy a texel, many times
  // slower than it draws one; a zero or normal float reaches such a target from a shader
  // unchanged, so the texels are the ones a clear writes. Other values (subnormals, which a
  // shader may flush, infinities and NaNs) and other formats are left to the driver's clear.
  bool draws_clear(TextureFormat format, const GLfloat (&value)[4]) {
    // Formats with another texel size go straight to the driver's clear.
    if (gl_format(format).bytes != 16) return false;
    for (const GLfloat v : value)
      if (const int kind = std::fpclassify(v); kind != FP_ZERO && kind != FP_NORMAL) return false;
    // Asked last, so a format or value that rules drawing out never gets this far.
    return core.fill_ready();
  }

  void end_pass() {
    // A compute pass and a skipped render pass have no framebuffer, so for them just the skip flag
    // is reset.
    if (fbo != 0) {
      // Invalidating tells the driver that the contents may be dropped. It must happen before the
      // framebuffer is deleted.
      if (!discard.empty())
        glInvalidateNamedFramebufferData(fbo, static_cast<GLsizei>(discard.size()), discard.data());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
      glDisable(GL_SCISSOR_TEST);
    }
    skip = false;
  }

  // Sets all the per-target state the pipeline owns, so nothing carries over from the pipeline
  // before it. Vertex buffers are not attached here; bind_for_draw does that.
  void set_render_pipeline(const RenderPipelineObject& p) {
    glUseProgram(p.program);
    glBindVertexArray(p.vao);
    for (std::size_t i = 0; i < p.targets.size(); ++i) {
      const auto& t = p.targets[i];
      const auto idx = static_cast<GLuint>(i);
      if (t.blend) {
        glEnablei(GL_BLEND, idx);
        glBlendFuncSeparatei(idx, gl_factor(t.blend->color.src_factor), gl_factor(t.blend->color.dst_factor),
                             gl_factor(t.blend->alpha.src_factor), gl_factor(t.blend->alpha.dst_factor));
        glBlendEquationSeparatei(idx, gl_equation(t.blend->color.operation),
                                 gl_equation(t.blend->alpha.operation));
      } else {
        // Blending is switched off explicitly, because GL keeps the setting of the last pipeline
        // that used this target index.
        glDisablei(GL_BLEND, idx);
      }
      glColorMaski(idx, (t.write_mask & ColorWriteRed) != 0, (t.write_mask & ColorWriteGreen) != 0,
                   (t.write_mask & ColorWriteBlue) != 0, (t.write_mask & ColorWriteAlpha) != 0);
    }
  }

  // Binds the groups the pipeline's layout names to their fixed units.
  void bind_groups(const PipelineLayoutObject& layout) {
    // bindings_fault walked the same groups and entries in the same order before, so the groups
    // are known to be bound and the ranges to fit.
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
      const BoundGroup& bound = state.groups[g];
      std::size_t next = 0;
      for (const BoundEntry& e : bound.group->entries) {
        // The unit follows from the group index and the binding number, so it does not depend on
        // the order in which groups were bound.
        const GLuint unit = binding_unit(static_cast<std::uint32_t>(g), e.layout.binding);
        switch (e.layout.kind) {
          case BindingKind::UniformBuffer:
          case BindingKind::StorageBuffer: {
            const std::uint64_t extra = ListState::dynamic_extra(bound, e, next);
            glBindBufferRange(e.layout.kind == BindingKind::UniformBuffer ? GL_UNIFORM_BUFFER
                                                                         : GL_SHADER_STORAGE_BUFFER,
                              unit, e.buffer->name, static_cast<GLintptr>(e.offset + extra),
                              static_cast<GLsizeiptr>(e.size));
            break;
          }
          case BindingKind::Texture: {
            glBindTextureUnit(unit, e.view->sample_name());
            const SamplerObject* sampler = state.paired_sampler(e);
            // Sampler 0 unbinds whatever sampler object an earlier command left on the unit, and
            // GL then falls back on the texture's own sampling parameters.
            glBindSampler(unit, sampler ? sampler->name : 0);
            break;
          }
          case BindingKind::Sampler: break;  // attached to the textures that pair with it
        }
      }
    }
  }

  // Runs for each draw, so groups and vertex buffers may be set before or after the pipeline, and
  // changes between two draws take effect.
  void bind_for_draw() {
    const RenderPipelineObject& p = *state.render;
    bind_groups(*p.layout);
    for (std::size_t slot = 0; slot < p.buffers.size(); ++slot) {
      const VertexBinding& vb = state.vertex[slot];
      // These bindings are stored in the pipeline's vertex array object, which other lists using
      // the pipeline also write to, so they are set again here. The stride comes from the
      // pipeline, the offset from the binding call.
      glVertexArrayVertexBuffer(p.vao, static_cast<GLuint>(slot), vb.buffer->name,
                                static_cast<GLintptr>(vb.offset), static_cast<GLsizei>(p.buffers[slot].stride));
    }
  }

  void draw(const cmd::Draw& d) {
    bind_for_draw();
    // A draw of nothing is valid and issues no GL draw; it has still passed all the checks of
    // draw_fault.
    if (d.count == 0 || d.instances == 0) return;
    glDrawArraysInstancedBaseInstance(state.render->mode, static_cast<GLint>(d.first),
                                      static_cast<GLsizei>(d.count), static_cast<GLsizei>(d.instances),
                                      d.first_instance);
  }

  void draw_indexed(const cmd::DrawIndexed& d) {
    bind_for_draw();
    if (d.count == 0 || d.instances == 0) return;
    const std::uint64_t unit = state.index_format == IndexFormat::Uint16 ? 2 : 4;
    // The element buffer is also part of the vertex array object, so it is attached for the draw
    // that uses it.
    glVertexArrayElementBuffer(state.render->vao, state.index->name);
    // With an element buffer attached, GL reads the pointer argument as a byte offset into it:
    // offset 4, first index 6 and 2-byte indices give 16.
    const auto at = static_cast<std::uintptr_t>(state.index_offset + std::uint64_t{d.first_index} * unit);
    glDrawElementsInstancedBaseVertexBaseInstance(
        state.render->mode, static_cast<GLsizei>(d.count),
        state.index_format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(at), static_cast<GLsizei>(d.instances), d.base_vertex,
        d.first_instance);
  }

  void dispatch(const cmd::Dispatch& d) {
    bind_groups(*state.compute->layout);
    // An empty dispatch does no work, so neither the program nor the barrier is needed.
    if (d.x == 0 || d.y == 0 || d.z == 0) return;
    glUseProgram(state.compute->program);
    glDispatchCompute(d.x, d.y, d.z);
    // Shader writes to buffers and images are not ordered with later commands by themselves. The
    // full barrier makes them visible to whatever follows, be it a draw, a copy or another
    // dispatch.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  void copy(const cmd::CopyBufferToBuffer& c) {
    if (c.size == 0) return;
    glCopyNamedBufferSubData(c.src->name, c.dst->name, static_cast<GLintptr>(c.src_offset),
                             static_cast<GLintptr>(c.dst_offset), static_cast<GLsizeiptr>(c.size));
  }

  void copy(const cmd::CopyBufferToTexture& c) {
    // While a buffer is bound to this target, GL takes pixel pointers as offsets into that buffer,
    // which is why write_texels is given a null data pointer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, c.src.buffer.object()->name);
    write_texels(core, c.dst, nullptr, c.src.layout, c.size, "copy_buffer_to_texture");
    // Left bound, it would make a later upload from ordinary memory read its pointer as an offset.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }

  void copy(const cmd::CopyTextureToBuffer& c) {
    if (empty_extent(c.size)) return;
    const auto& t = *c.src.texture.object();
    const auto& b = *c.dst.buffer.object();
    const GlFormat f = gl_format(t.desc.format);
    const std::uint64_t row = std::uint64_t{c.size.width} * f.bytes;
    const auto& l = c.dst.layout;
    // Stride and rows are derived exactly as in copy_fault; change both places together, or the
    // check no longer describes what GL writes.
    const std::uint64_t stride = l.bytes_per_row == 0 ? row : l.bytes_per_row;
    const std::uint64_t rows = l.rows_per_image == 0 ? c.size.height : l.rows_per_image;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
    // Alignment 1 stops GL from rounding rows up by itself, so the row length alone decides where
    // each row starts.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(stride / f.bytes));
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, static_cast<GLint>(rows));
    // The size argument is the room left from the layout's offset to the end of the buffer, and
    // the last argument is that offset, since a pack buffer is bound.
    glGetTextureSubImage(t.name, static_cast<GLint>(c.src.mip_level), static_cast<GLint>(c.src.origin.x),
                         static_cast<GLint>(c.src.origin.y), static_cast<GLint>(c.src.origin.z),
                         static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height),
                         static_cast<GLsizei>(c.size.depth_or_array_layers), f.format, f.type,
                         static_cast<GLsizei>(b.desc.size - l.offset),
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(l.offset)));
    // Zero is GL's default and means to use the size of the copy itself. Without the reset, the
    // next texture read would inherit this layout.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  // Uses each texture's own target. The one extent serves both sides, which works because the
  // formats are equal.
  void copy(const cmd::CopyTextureToTexture& c) {
    if (empty_extent(c.size)) return;
    const auto& s = *c.src.texture.object();
    const auto& d = *c.dst.texture.object();
    glCopyImageSubData(s.name, s.target, static_cast<GLint>(c.src.mip_level), static_cast<GLint>(c.src.origin.x),
                       static_cast<GLint>(c.src.origin.y), static_cast<GLint>(c.src.origin.z), d.name,
                       d.target, static_cast<GLint>(c.dst.mip_level), static_cast<GLint>(c.dst.origin.x),
                       static_cast<GLint>(c.dst.origin.y), static_cast<GLint>(c.dst.origin.z),
                       static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height),
                       static_cast<GLsizei>(c.size.depth_or_array_layers));
  }

  void copy(const cmd::ClearBuffer& c) {
    const std::uint64_t total = c.buffer->desc.size;
    // No guard against wrapping is needed as in copy_fault, since that check has already refused
    // an offset past the end.
    const std::uint64_t size = c.size.value_or(total - c.offset);
    if (size == 0) return;
    // A null data pointer fills the range with zeros. The single-byte format GL_R8 lets offset and
    // size be arbitrary byte counts.
    glClearNamedBufferSubData(c.buffer->name, GL_R8, static_cast<GLintptr>(c.offset),
                              static_cast<GLsizeiptr>(size), GL_RED, GL_UNSIGNED_BYTE, nullptr);
  }

  void run(const Command& command) {
    // Applied first because begin_render reads the pass size from the state, and draws read their
    // bindings from it.
    state.apply(command);
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, cmd::BeginRenderPass>) {
            begin_render(c.desc);
          } else if constexpr (std::is_same_v<C, cmd::BeginComputePass>) {
            // Compute programs are bound by each dispatch.
          } else if constexpr (std::is_same_v<C, cmd::EndPass>) {
            // The begin and end branches stand before the skip test: EndPass has to be handled in
            // a dropped pass too, as it is what clears the flag and lets later passes and copies
            // run.
            end_pass();
          } else if (skip) {
            // The pass could not begin; its commands are dropped.
          } else if constexpr (std::is_same_v<C, cmd::SetRenderPipeline>) {
            set_render_pipeline(*c.pipeline);
          } else if constexpr (std::is_same_v<C, cmd::SetViewport>) {
            // Takes effect at once and lasts until the next SetViewport or the next render pass,
            // since a change of pipeline does not touch it.
            glViewportIndexedf(0, c.x, c.y, c.w, c.h);
            glDepthRangef(c.min_depth, c.max_depth);
          } else if constexpr (std::is_same_v<C, cmd::SetScissor>) {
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
          } else if constexpr (std::is_same_v<C, cmd::SetComputePipeline> ||
                               std::is_same_v<C, cmd::SetBindGroup> ||
                               std::is_same_v<C, cmd::SetVertexBuffer> ||
                               std::is_same_v<C, cmd::SetIndexBuffer>) {
            // Held in the state; bound by the draws and dispatches that use them.
          } else {
            // Whatever type remains must have a copy overload, so a new command type without one
            // fails to compile here.
            copy(c);
          }
        },
        command);
  }
};

}  // namespace

// Checks the whole list before the first GL call, so a fault in the last command also prevents the
// first one from running.
void replay(DeviceCore& core, const CommandList& list) {
  if (CallFault f = first_fault(core, list)) {
    core.validation("`" + list.label + "`: " + std::move(*f));
    return;
  }
  Replayer r(core, list);
  // The list is walked in recording order and left unchanged.
  for (const Command& c : list.commands) r.run(c);
  // Has no effect if the last pass was ended in the list; otherwise it releases the framebuffer
  // and switches the scissor test off.
  r.end_pass();
  // Unbinds the program and vertex array that the last pipeline, clear or dispatch left current,
  // so GL code that runs next does not pick them up.
  glUseProgram(0);
  glBindVertexArray(0);
  // Errors are collected once per list, so they carry the list's label and not the name of a
  // single command.
  core.drain_gl_errors(list.label.empty() ? "a command buffer" : list.label.c_str());
}

}  // namespace brevanto::gpu
