// The objects behind the device layer's handles, and the device's shared core. Internal to
// the device layer (device.cpp, encoder.cpp, the contexts): it pulls in the GL headers.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/device/device.hpp"

namespace brevanto::gpu {

// GL enums and sizes of one texture format.
struct GlFormat {
  GLenum internal;
  GLenum format;
  GLenum type;
  std::uint32_t bytes;
};
GlFormat gl_format(TextureFormat format);

// printf-style text of an error message, as long as it needs to be (labels are the
// caller's and may be long).
template <class... Args>
std::string format_text(const char* fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

struct ErrorScope {
  ErrorFilter filter;
  std::optional<GpuError> caught;
};

struct DeviceCore {
  std::unique_ptr<GlContext> context;
  AdapterInfo info;
  Limits limits;
  std::thread::id owner;
  bool debug_output = false;  // KHR_debug reports GL errors to the callback
  std::uint64_t callback_errors = 0;  // errors the callback reported since the last drain
  std::uint64_t error_count = 0;      // every error reported, for creation checks

  std::vector<ErrorScope> scopes;
  std::function<void(const GpuError&)> uncaptured;
  std::function<void(LostReason, std::string_view)> lost_callback;
  bool lost = false;
  bool robust = false;  // the context reports graphics resets

  SubmissionIndex submitted = 0;
  SubmissionIndex completed = 0;
  std::deque<std::pair<SubmissionIndex, GLsync>> fences;

  std::vector<CompiledStage> stages;

  // The program and empty vertex array with which a render pass draws the clear value of
  // an attachment of 16-byte texels (made on first use; the program stays 0 if the driver
  // refuses it, and the driver clears those attachments too).
  GLuint fill_program = 0, fill_vao = 0;
  bool fill_tried = false;

  DeviceCore() = default;
  DeviceCore(const DeviceCore&) = delete;
  DeviceCore& operator=(const DeviceCore&) = delete;
  ~DeviceCore();

  // Routes an error to the innermost matching scope or the uncaptured handler.
  void report(ErrorKind kind, std::string text);
  void validation(std::string text) { report(ErrorKind::Validation, std::move(text)); }
  // Marks the device lost and calls the lost callback, the first time only.
  void mark_lost(LostReason reason, std::string_view message);
  // Drains glGetError; without debug output the errors found are reported.
  void drain_gl_errors(const char* where);
  // Retires completed fences (blocking until `upto` when wait is set).
  void retire(bool wait, SubmissionIndex upto);
  // Checks whether the driver reports a graphics reset.
  void check_reset();
  // Every GL call of this device goes through here first: checks that the caller is the
  // device's thread and makes the device's context current when another one (of a second
  // device on the same thread) is.
  void use();
  // Makes the fill program and vertex array the first time; whether they exist.
  bool fill_ready();
};

struct TextureObject {
  std::shared_ptr<DeviceCore> core;
  TextureDescriptor desc;
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  bool ok = false;
  ~TextureObject();
};

struct ViewObject {
  std::shared_ptr<TextureObject> texture;
  std::uint32_t base_mip = 0;
  std::uint32_t mip_count = 1;
  // A GL texture view when the view is a part of the texture's levels; else 0 and the
  // texture itself is bound.
  GLuint view_name = 0;
  bool ok = false;
  GLuint sample_name() const { return view_name != 0 ? view_name : texture->name; }
  ~ViewObject();
};

struct BufferObject {
  std::shared_ptr<DeviceCore> core;
  BufferDescriptor desc;
  GLuint name = 0;
  bool ok = false;
  ~BufferObject();
};

struct SamplerObject {
  std::shared_ptr<DeviceCore> core;
  SamplerDescriptor desc;
  GLuint name = 0;
  bool ok = false;
  ~SamplerObject();
};

struct BindGroupLayoutObject {
  BindGroupLayoutDescriptor desc;
  bool ok = false;
  const BindGroupLayoutEntry* entry(std::uint32_t binding) const {
    for (const auto& e : desc.entries)
      if (e.binding == binding) return &e;
    return nullptr;
  }
  std::uint32_t dynamic_count() const {
    std::uint32_t n = 0;
    for (const auto& e : desc.entries) n += e.has_dynamic_offset ? 1 : 0;
    return n;
  }
};

struct PipelineLayoutObject {
  std::vector<std::shared_ptr<BindGroupLayoutObject>> groups;
  bool ok = false;
};

struct BoundEntry {
  BindGroupLayoutEntry layout;
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::shared_ptr<ViewObject> view;
  std::shared_ptr<SamplerObject> sampler;
};

struct BindGroupObject {
  const DeviceCore* device = nullptr;
  std::shared_ptr<BindGroupLayoutObject> layout;
  std::string label;
  std::vector<BoundEntry> entries;  // in binding order; dynamic offsets apply in this order
  bool ok = false;
};

struct ShaderModuleObject {
  ShaderModuleDescriptor desc;
  bool ok = false;
};

struct VertexBufferGl {
  std::uint64_t stride = 0;
  bool instance = false;
};

struct RenderPipelineObject {
  std::shared_ptr<DeviceCore> core;
  std::string label;
  std::shared_ptr<PipelineLayoutObject> layout;
  GLuint program = 0;
  GLuint vao = 0;
  GLenum mode = GL_TRIANGLES;
  std::vector<VertexBufferGl> buffers;
  std::vector<ColorTargetState> targets;
  bool ok = false;
  ~RenderPipelineObject();
};

struct ComputePipelineObject {
  std::shared_ptr<DeviceCore> core;
  std::string label;
  std::shared_ptr<PipelineLayoutObject> layout;
  GLuint program = 0;
  bool ok = false;
  ~ComputePipelineObject();
};

// ---- Recorded commands ----

namespace cmd {
struct BeginRenderPass {
  RenderPassDescriptor desc;
};
struct BeginComputePass {};
struct EndPass {};
struct SetRenderPipeline {
  std::shared_ptr<RenderPipelineObject> pipeline;
};
struct SetComputePipeline {
  std::shared_ptr<ComputePipelineObject> pipeline;
};
struct SetBindGroup {
  std::uint32_t index;
  std::shared_ptr<BindGroupObject> group;
  std::vector<std::uint32_t> offsets;
};
struct SetVertexBuffer {
  std::uint32_t slot;
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset;
};
struct SetIndexBuffer {
  std::shared_ptr<BufferObject> buffer;
  IndexFormat format;
  std::uint64_t offset;
};
struct SetViewport {
  float x, y, w, h, min_depth, max_depth;
};
struct SetScissor {
  std::uint32_t x, y, w, h;
};
struct SetBlendConstant {
  Color color;
};
struct Draw {
  std::uint32_t count, instances, first, first_instance;
};
struct DrawIndexed {
  std::uint32_t count, instances, first_index;
  std::int32_t base_vertex;
  std::uint32_t first_instance;
};
struct Dispatch {
  std::uint32_t x, y, z;
};
struct CopyBufferToBuffer {
  std::shared_ptr<BufferObject> src;
  std::uint64_t src_offset;
  std::shared_ptr<BufferObject> dst;
  std::uint64_t dst_offset, size;
};
struct CopyBufferToTexture {
  ImageCopyBuffer src;
  ImageCopyTexture dst;
  Extent3d size;
};
struct CopyTextureToBuffer {
  ImageCopyTexture src;
  ImageCopyBuffer dst;
  Extent3d size;
};
struct CopyTextureToTexture {
  ImageCopyTexture src, dst;
  Extent3d size;
};
struct ClearBuffer {
  std::shared_ptr<BufferObject> buffer;
  std::uint64_t offset;
  std::optional<std::uint64_t> size;
};
}  // namespace cmd

using Command =
    std::variant<cmd::BeginRenderPass, cmd::BeginComputePass, cmd::EndPass, cmd::SetRenderPipeline,
                 cmd::SetComputePipeline, cmd::SetBindGroup, cmd::SetVertexBuffer,
                 cmd::SetIndexBuffer, cmd::SetViewport, cmd::SetScissor, cmd::SetBlendConstant,
                 cmd::Draw, cmd::DrawIndexed, cmd::Dispatch, cmd::CopyBufferToBuffer,
                 cmd::CopyBufferToTexture, cmd::CopyTextureToBuffer, cmd::CopyTextureToTexture,
                 cmd::ClearBuffer>;

struct CommandList {
  const DeviceCore* device = nullptr;  // the device that recorded it
  std::string label;
  std::vector<Command> commands;
  bool ok = true;  // false after a recording error: the submission does nothing
};

// What an encoder and its open pass record into. `list` is gone once the encoder finished.
struct Recording {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<CommandList> list;
  bool pass_open = false;
};

// Checks every command of a list against the state it will meet, then replays the list on
// the current context; a list with a fault runs nothing and reports its first fault
// (encoder.cpp).
void replay(DeviceCore& core, const CommandList& list);

// The bytes a texture copy spans in memory, from the layout's offset to the end of its last
// texel row; computed wide, so that no layout wraps it around below a buffer's size.
inline unsigned __int128 copy_span_bytes(std::uint64_t offset, std::uint64_t stride, std::uint64_t rows,
                                         std::uint64_t row, std::uint32_t height, std::uint32_t depth) {
  using Wide = unsigned __int128;
  return Wide{offset} + Wide{stride} * (Wide{rows} * (depth - 1) + height - 1) + row;
}

// Texture copies shared by the queue and the replay (device.cpp). The `_error` forms say
// why a copy is invalid (or nothing) and touch no GL state; `write_texels` makes a copy
// those found valid; `upload_texture` and `check_texture_region` report their own
// validation errors and return false on one.
std::optional<std::string> texture_region_error(const DeviceCore& core, const ImageCopyTexture& at,
                                                Extent3d size, const char* what);
std::optional<std::string> texture_upload_error(const DeviceCore& core, const ImageCopyTexture& dst,
                                                std::uint64_t available, const ImageDataLayout& layout,
                                                Extent3d size, const char* what);
void write_texels(DeviceCore& core, const ImageCopyTexture& dst, const void* data,
                  const ImageDataLayout& layout, Extent3d size, const char* what);
bool upload_texture(DeviceCore& core, const ImageCopyTexture& dst, const void* data,
                    std::uint64_t available, const ImageDataLayout& layout, Extent3d size,
                    const char* what);
bool check_texture_region(DeviceCore& core, const ImageCopyTexture& at, Extent3d size,
                          const char* what);

}  // namespace brevanto::gpu
