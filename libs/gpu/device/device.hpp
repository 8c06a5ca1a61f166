// The GPU device layer over OpenGL 4.5 core (through libepoxy): one adapter, one device
// and one queue per GL context, used on the thread that created the context (the main
// thread) only.
//
// Objects are reference-counted handles, as in WebGPU: copying a handle shares the object,
// and the GL object is deleted when the last handle (including those held by recorded
// command buffers) goes away. A default-constructed handle is empty; using it is a
// validation error.
//
// Errors: every invalid call and every error the driver reports through KHR_debug goes to
// the innermost open error scope whose filter matches, else to the uncaptured-error
// handler (standard error when none is set). Calls that create objects never fail
// outright: on error they return an object that reports itself invalid and whose use is
// another validation error, so that the caller learns of the failure through the scope.
//
// Coordinates follow WebGPU: texel row 0 is the top row, normalized device y points up,
// depth runs 0..1. Every pass renders into textures (a window draws into a surface texture
// that is flipped onto the screen when it is presented), all under
// glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE), so gl_FragCoord, viewports and scissor
// rectangles count rows from the top.
//
// Shader programs are GLSL 4.50 core sources without a #version line. A module holds one
// source for all stages and entry points; compiling one stage prepends
//   #version 450 core
//   #define BREVANTO_VERTEX 1        (or BREVANTO_FRAGMENT, BREVANTO_COMPUTE)
//   #define BINDING(g, b) ((g) * 8 + (b))
//   #define <entry point> main
// so a source guards each stage's declarations with #ifdef BREVANTO_<STAGE> and names its
// entry points as plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/device/types.hpp"

namespace brevanto::gpu {

struct DeviceCore;
struct TextureObject;
struct ViewObject;
struct BufferObject;
struct SamplerObject;
struct BindGroupLayoutObject;
struct PipelineLayoutObject;
struct BindGroupObject;
struct ShaderModuleObject;
struct RenderPipelineObject;
struct ComputePipelineObject;
struct CommandList;
struct Recording;

class TextureView;

class Texture {
 public:
  Texture() = default;
  explicit operator bool() const { return obj_ != nullptr; }
  // False for an empty handle or a texture whose creation failed.
  bool valid() const;
  std::uint32_t width() const;
  std::uint32_t height() const;
  std::uint32_t depth_or_array_layers() const;
  Extent3d size() const;
  std::uint32_t mip_level_count() const;
  TextureDimension dimension() const;
  TextureFormat format() const;
  std::uint32_t usage() const;
  const std::string& label() const;
  // A view of some of the texture's mip levels (all of them by default).
  TextureView create_view(const TextureViewDescriptor& desc = {}) const;
  // Texture identity: two handles of one texture compare equal.
  bool operator==(const Texture& o) const { return obj_ == o.obj_; }

  explicit Texture(std::shared_ptr<TextureObject> obj) : obj_(std::move(obj)) {}
  const std::shared_ptr<TextureObject>& object() const { return obj_; }

 private:
  std::shared_ptr<TextureObject> obj_;
};

class TextureView {
 public:
  TextureView() = default;
  explicit operator bool() const { return obj_ != nullptr; }
  bool valid() const;
  Texture texture() const;
  std::uint32_t base_mip_level() const;
  std::uint32_t mip_level_count() const;
  // Size of the view's first level.
  std::uint32_t width() const;
  std::uint32_t height() const;
  TextureFormat format() const;
  bool operator==(const TextureView& o) const { return obj_ == o.obj_; }

  explicit TextureView(std::shared_ptr<ViewObject> obj) : obj_(std::move(obj)) {}
  const std::shared_ptr<ViewObject>& object() const { return obj_; }

 private:
  std::shared_ptr<ViewObject> obj_;
};

class Buffer {
 public:
  Buffer() = default;
  explicit operator bool() const { return obj_ != nullptr; }
  bool valid() const;
  std::uint64_t size() const;
  std::uint32_t usage() const;
  const std::string& label() const;
  bool operator==(const Buffer& o) const { return obj_ == o.obj_; }

  explicit Buffer(std::shared_ptr<BufferObject> obj) : obj_(std::move(obj)) {}
  const std::shared_ptr<BufferObject>& object() const { return obj_; }

 private:
  std::shared_ptr<BufferObject> obj_;
};

// A handle type with nothing to ask but its validity.
template <class Obj>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<Obj> obj) : obj_(std::move(obj)) {}
  explicit operator bool() const { return obj_ != nullptr; }
  bool valid() const;
  const std::shared_ptr<Obj>& object() const { return obj_; }
  bool operator==(const Handle& o) const { return obj_ == o.obj_; }

 private:
  std::shared_ptr<Obj> obj_;
};

using Sampler = Handle<SamplerObject>;
using BindGroupLayout = Handle<BindGroupLayoutObject>;
using PipelineLayout = Handle<PipelineLayoutObject>;
using BindGroup = Handle<BindGroupObject>;
using ShaderModule = Handle<ShaderModuleObject>;
using RenderPipeline = Handle<RenderPipelineObject>;
using ComputePipeline = Handle<ComputePipelineObject>;

// ---- Descriptors that name objects ----

struct BufferBinding {
  Buffer buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;  // none: to the end of the buffer
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<BufferBinding, TextureView, Sampler> resource;
};

struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;  // group 0, 1, …
};

struct ShaderModuleDescriptor {
  std::string label;
  std::string source;  // GLSL 4.50 core without #version (see above)
};

struct VertexState {
  ShaderModule module;
  std::string entry_point;
  std::vector<VertexBufferLayout> buffers;
};

struct FragmentState {
  ShaderModule module;
  std::string entry_point;
  std::vector<ColorTargetState> targets;
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  VertexState vertex;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  std::optional<FragmentState> fragment;
};

struct ComputePipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ShaderModule module;
  std::string entry_point;
};

struct ImageCopyTexture {
  Texture texture;
  std::uint32_t mip_level = 0;
  Origin3d origin{};
};

struct ImageCopyBuffer {
  Buffer buffer;
  ImageDataLayout layout{};
};

struct RenderPassColorAttachment {
  TextureView view;
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value{};
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

// ---- Recording ----

// The recorded commands of a finished encoder, replayed when the queue submits them. A
// command buffer that is never submitted has no effect.
class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::shared_ptr<CommandList> list) : list_(std::move(list)) {}
  const std::shared_ptr<CommandList>& list() const { return list_; }
  // Number of recorded commands (pass begin and end included).
  std::size_t command_count() const;

 private:
  std::shared_ptr<CommandList> list_;
};

class RenderPassEncoder;
class ComputePassEncoder;

// Records commands; nothing reaches the GL context before `Queue::submit`. Dropping an
// encoder (or its unsubmitted command buffer) touches no texture or buffer.
class CommandEncoder {
 public:
  CommandEncoder() = default;
  CommandEncoder(std::shared_ptr<DeviceCore> core, std::string label);
  CommandEncoder(CommandEncoder&&) noexcept;
  CommandEncoder& operator=(CommandEncoder&&) noexcept;
  ~CommandEncoder();

  // Passes record into this encoder until their `end`; the encoder must not record
  // anything else meanwhile.
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& desc);
  ComputePassEncoder begin_compute_pass(std::string label = {});

  void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                             std::uint64_t dst_offset, std::uint64_t size);
  void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                              Extent3d size);
  void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                              Extent3d size);
  void copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                               Extent3d size);
  // Zeroes `size` bytes from `offset` (none: to the end).
  void clear_buffer(const Buffer& buffer, std::uint64_t offset = 0,
                    std::optional<std::uint64_t> size = std::nullopt);

  // Ends recording. A pass still open is a validation error; the command buffer is then
  // invalid and its submission does nothing.
  CommandBuffer finish();

 private:
  std::shared_ptr<Recording> rec_;
};

class RenderPassEncoder {
 public:
  RenderPassEncoder() = default;
  RenderPassEncoder(RenderPassEncoder&&) noexcept;
  RenderPassEncoder& operator=(RenderPassEncoder&&) noexcept;
  ~RenderPassEncoder();  // ends the pass when `end` was not called

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group,
                      std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                    float max_depth = 1.0f);
  // In attachment pixels from the top left; the whole attachment at the pass start.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);
  void set_blend_constant(const Color& color);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
            std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                    std::uint32_t first_instance = 0);
  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPassEncoder(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
  std::shared_ptr<Recording> rec_;
};

class ComputePassEncoder {
 public:
  ComputePassEncoder() = default;
  ComputePassEncoder(ComputePassEncoder&&) noexcept;
  ComputePassEncoder& operator=(ComputePassEncoder&&) noexcept;
  ~ComputePassEncoder();

  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group,
                      std::span<const std::uint32_t> dynamic_offsets = {});
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void end();

 private:
  friend class CommandEncoder;
  explicit ComputePassEncoder(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
  std::shared_ptr<Recording> rec_;
};

// ---- Device, queue, adapter ----

class Queue {
 public:
  Queue() = default;
  explicit Queue(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  // Replays the command buffers in order and returns the submission's index (counted from
  // 1). Each buffer is first checked whole against the state its commands will meet; one
  // with a fault (or a recording error) runs none of its commands and reports its first
  // fault as a validation error. On a lost device nothing is replayed and the index still
  // advances.
  SubmissionIndex submit(std::span<CommandBuffer> buffers);
  SubmissionIndex submit(CommandBuffer buffer);

  // Writes take effect before any command buffer submitted after them.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data);
  void write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                     const ImageDataLayout& layout, Extent3d size);

  // Blocking reads of what the submitted work left, for readback: the buffer's bytes, or a
  // region of one texture level as tightly packed rows, top row first.
  std::expected<std::vector<std::byte>, GpuError> read_buffer(const Buffer& buffer,
                                                              std::uint64_t offset,
                                                              std::uint64_t size);
  std::expected<std::vector<std::byte>, GpuError> read_texture(const ImageCopyTexture& src,
                                                               Extent3d size);

 private:
  std::shared_ptr<DeviceCore> core_;
};

// One compiled shader stage, kept for validation by outside tools.
struct CompiledStage {
  std::string label;     // the module's label and the entry point, "label:entry"
  ShaderStage stage = ShaderStageVertex;
  std::string source;    // the full text given to the compiler, preamble included
};

class Device {
 public:
  Device() = default;
  explicit Device(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

  Texture create_texture(const TextureDescriptor& desc);
  Buffer create_buffer(const BufferDescriptor& desc);
  Sampler create_sampler(const SamplerDescriptor& desc);
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc);
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc);
  BindGroup create_bind_group(const BindGroupDescriptor& desc);
  ShaderModule create_shader_module(const ShaderModuleDescriptor& desc);
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc);
  ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& desc);
  CommandEncoder create_command_encoder(std::string label = {});

  // Error scopes: errors of the calls between push and pop whose kind matches the filter
  // are caught by the innermost matching scope; pop returns the first one it caught.
  // Popping with no scope open is itself a validation error (uncaptured) and returns it.
  void push_error_scope(ErrorFilter filter);
  std::optional<GpuError> pop_error_scope();
  // Errors no scope catches. Replaces the previous handler.
  void set_uncaptured_error_handler(std::function<void(const GpuError&)> handler);

  // Called once, when the device is lost (by the driver or by `simulate_loss`).
  void set_device_lost_callback(std::function<void(LostReason, std::string_view)> callback);
  // Test hook: marks the device lost as the driver would. Only the first call reports.
  void simulate_loss(std::string_view message);
  bool is_lost() const;

  // Checks (Poll) or waits for (Wait) the submitted work, up to `index` (none: all of it);
  // true when that work has completed. Also notices a loss reported by the driver.
  bool poll(Maintain mode, std::optional<SubmissionIndex> index = std::nullopt);
  // The index of the last submission, 0 before the first.
  SubmissionIndex last_submission() const;

  const Limits& limits() const;
  // Every shader stage this device compiled, in order.
  const std::vector<CompiledStage>& compiled_stages() const;

  const std::shared_ptr<DeviceCore>& core() const { return core_; }

 private:
  std::shared_ptr<DeviceCore> core_;
};

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}
  const AdapterInfo& info() const;
  const Limits& limits() const;
  TextureFormatFeatures texture_format_features(TextureFormat format) const;

 private:
  std::shared_ptr<DeviceCore> core_;
};

// The three handles of one GL context.
struct Gpu {
  Adapter adapter;
  Device device;
  Queue queue;
};

// A GL 4.5 core context that the device drives: current on the calling thread while the
// device exists. The headless and window contexts implement it.
class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual bool make_current() = 0;
};

// Builds the adapter, device and queue over a context (made current here). Fails when the
// context offers less than OpenGL 4.5 core.
std::expected<Gpu, GpuError> create_gpu(std::unique_ptr<GlContext> context);

}  // namespace brevanto::gpu
