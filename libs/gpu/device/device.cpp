// The device, queue and adapter over OpenGL 4.5 core, and the objects they create.
#include "gpu/device/device.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/assert.hpp"
#include "base/unicode_case.hpp"
#include "gpu/device/gl_objects.hpp"

namespace brevanto::gpu {

namespace {
// The device whose context is current on this thread, as GL itself keeps it per thread.
thread_local DeviceCore* t_current_core = nullptr;
}  // namespace

// ---- Values ----

std::string GpuError::message() const {
  // Yields the kind's label, a colon and the text; `report` prints this string on the standard
  // error when no handler is set.
  std::string out(record::label_of(kind));
  out += ": ";
  out += text;
  return out;
}

// Gives the sized internal format, the client format and type for transfers, and the bytes of one
// texel. The byte count feeds the row and size arithmetic of uploads and reads, so it has to match
// channels times channel size: Rgba16Float is 4 channels of 2 bytes, hence 8.
GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT, 4};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
  }
  // Reached only by a value outside the enum. `create_texture` and `create_render_pipeline` turn
  // such values away with `known_format` first, so they do not depend on this fallback.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

std::uint32_t bytes_per_texel(TextureFormat format) { return gl_format(format).bytes; }

namespace {
// Whether the value is one of the format table's (not cast from outside it).
bool known_format(TextureFormat format) {
  // Compares the value with the table's length, which presumes enumerators numbered from 0 without
  // gaps. A negative value becomes a huge number in the cast and is refused as well.
  return static_cast<std::size_t>(format) < record::EnumInfo<TextureFormat>::entries.size();
}
}  // namespace

// The source colour is already multiplied by its alpha, so it is added whole and only the
// destination is scaled. A source channel of 0.2 with alpha 0.5 over 0.6 gives 0.2 + 0.6 * (1 -
// 0.5) = 0.5; the alpha channel follows the same formula.
BlendState BlendState::premultiplied_alpha_blending() {
  const BlendComponent over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
  return {over, over};
}

// ---- Core ----

namespace {

// GL calls this from inside the failing GL call, on the same thread, because `create_gpu` turns
// synchronous output on. The error therefore lands in the scope that is open at that moment, and
// `error_count` has risen by the time the GL call returns.
void GLAPIENTRY debug_message(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei length,
                              const GLchar* message, const void* user) {
  // `create_gpu` already asks the driver for errors alone; the test here keeps that rule whatever
  // the driver sends.
  if (type != GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  // Compile and link failures are reported by the pipeline's creation, with the program's
  // name and the whole log.
  if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
  // The plain pointer `create_gpu` registered. It holds for as long as messages can come, since
  // the core owns the context that sends them.
  auto* core = static_cast<DeviceCore*>(const_cast<void*>(user));
  // A negative length means that the message ends at its null character.
  std::string text = length >= 0 ? std::string(message, static_cast<std::size_t>(length))
                                  : std::string(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // The message carries no error kind of ours, so running out of memory is told by these words, in
  // whatever case the driver writes them. The other messages count as validation errors.
  const bool oom = unicode::ascii_lower(text).find("out of memory") != std::string::npos;
  // Tells `drain_gl_errors` that the flags it is about to find in glGetError belong to errors
  // reported here, so that one mistake is not reported twice.
  ++core->callback_errors;
  core->report(oom ? ErrorKind::OutOfMemory : ErrorKind::Validation, std::move(text));
}

// A scope takes exactly its own kind. The kinds without a filter, such as Lost and NoContext,
// match no scope and go to the uncaptured handler.
bool scope_catches(ErrorFilter filter, ErrorKind kind) {
  switch (filter) {
    case ErrorFilter::Validation: return kind == ErrorKind::Validation;
    case ErrorFilter::OutOfMemory: return kind == ErrorKind::OutOfMemory;
    case ErrorFilter::Internal: return kind == ErrorKind::Internal;
  }
  return false;
}

// Name 0 marks an object that GL did not create; labelling it could only add a second error to the
// first. The length is passed along, so the label needs no terminator.
void label_object(const DeviceCore& core, GLenum identifier, GLuint name, const std::string& label) {
  if (core.debug_output && !label.empty() && name != 0)
    glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
}

}  // namespace

// The texture, buffer, sampler and pipeline objects share ownership of the core, so those with a
// GL name have been deleted before this runs. What is left are the core's own fences and fill
// objects, which need the context current while they are deleted; the context itself goes after
// them.
DeviceCore::~DeviceCore() {
  // The handlers may refer to what their owners have destroyed by now.
  uncaptured = nullptr;
  lost_callback = nullptr;
  if (context) use();
  // A fence may be deleted before it has signalled. Nothing waits here for work the GPU still has
  // under way.
  for (auto& [index, fence] : fences) glDeleteSync(fence);
  fences.clear();
  if (context && fill_program != 0) glDeleteProgram(fill_program);
  if (context && fill_vao != 0) glDeleteVertexArrays(1, &fill_vao);
  context.reset();
  // Without this a new core that happens to get the same address would look current in `use`, and
  // its context would not be made current.
  if (t_current_core == this) t_current_core = nullptr;
}

// Builds the fill program on the first call and remembers the attempt, not just the success: after
// a failed build later calls return false at once instead of compiling again. The failure is not
// reported here, so the caller has to act on the result. The context must be current.
bool DeviceCore::fill_ready() {
  if (fill_tried) return fill_program != 0;
  fill_tried = true;
  // One triangle over the whole viewport whose fragments all take the value of uniform 0.
  static const char* const kVertex =
      "#version 450 core\n"
      "void main() {\n"
      "  const vec2 corner[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
      "  gl_Position = vec4(corner[gl_VertexID], 0.0, 1.0);\n"
      "}\n";
  static const char* const kFragment =
      "#version 450 core\n"
      "layout(location = 0) uniform vec4 value;\n"
      "layout(location = 0) out vec4 color;\n"
      "void main() { color = value; }\n";
  // Compiles one stage and gives 0 on failure, with the shader already deleted, so the code below
  // needs to look at nothing but the two names.
  const auto stage = [](GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    glDeleteShader(shader);
    return GLuint{0};
  };
  const GLuint vs = stage(GL_VERTEX_SHADER, kVertex), fs = stage(GL_FRAGMENT_SHADER, kFragment);
  if (vs != 0 && fs != 0) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Once detached, the shaders are freed by the glDeleteShader calls below rather than living on
    // as long as the program.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
      fill_program = program;
    else
      glDeleteProgram(program);
  }
  // Runs on the failure paths too: when just one of the stages compiled, the other's shader is
  // still freed.
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  // The vertices come from gl_VertexID, so the vertex array has no attributes, but a core profile
  // refuses to draw without one bound.
  if (fill_program != 0) {
    glCreateVertexArrays(1, &fill_vao);
    label_object(*this, GL_PROGRAM, fill_program, "brevanto_fill");
  }
  return fill_program != 0;
}

// Searches the scopes from the innermost outwards and passes over those with another filter: with
// a Validation scope around an OutOfMemory one, a validation error skips the inner scope and lands
// in the outer. A scope keeps its first error and swallows later ones of its kind.
void DeviceCore::report(ErrorKind kind, std::string text) {
  // Counted before the scopes are searched, so `create_texture` and `create_buffer` notice a
  // failure by comparing the count even when a scope catches the error.
  ++error_count;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    if (!scope_catches(it->filter, kind)) continue;
    if (!it->caught) it->caught = GpuError{kind, std::move(text)};
    return;
  }
  // No open scope takes this kind. The handler runs inside the call that failed, so it sees the
  // device in the middle of that operation.
  const GpuError error{kind, std::move(text)};
  if (uncaptured)
    uncaptured(error);
  else
    std::fprintf(stderr, "brevanto gpu: uncaptured %s\n", error.message().c_str());
}

// The loss is told once. The flag is set before the callback runs, so a callback that uses the
// device finds it lost already, and a second loss reported from within it returns at once.
void DeviceCore::mark_lost(LostReason reason, std::string_view message) {
  if (lost) return;
  lost = true;
  if (lost_callback) {
    // The callback may drop the last handle on the device: keep it alive meanwhile.
    auto callback = lost_callback;
    // The copy is called rather than the member, so a callback that installs another one does not
    // destroy the function it is running in. No member is touched after the call.
    callback(reason, message);
  }
}

// Clears GL's error flags after a group of calls, with `where` naming that group in the message.
// Two sources feed it: with debug output on, `debug_message` has already reported the errors and
// the flags are just emptied; otherwise the flags are the only news and are reported here.
void DeviceCore::drain_gl_errors(const char* where) {
  // Example: the callback reported two errors since the last drain and GL holds one flag. The loop
  // clears the flag without a report, so `error_count` has grown by two, not three.
  const std::uint64_t seen = callback_errors;
  callback_errors = 0;
  // glGetError may go on returning an error, as on a lost context; the bound ends the loop all the
  // same.
  for (int guard = 0; guard < 64; ++guard) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (seen > 0) continue;  // already reported through KHR_debug
    const char* name = e == GL_INVALID_ENUM        ? "GL_INVALID_ENUM"
                       : e == GL_INVALID_VALUE     ? "GL_INVALID_VALUE"
                       : e == GL_INVALID_OPERATION ? "GL_INVALID_OPERATION"
                       : e == GL_OUT_OF_MEMORY     ? "GL_OUT_OF_MEMORY"
                       : e == GL_INVALID_FRAMEBUFFER_OPERATION ? "GL_INVALID_FRAMEBUFFER_OPERATION"
                                                               : "GL error";
    report(e == GL_OUT_OF_MEMORY ? ErrorKind::OutOfMemory : ErrorKind::Validation,
           format_text("%s in %s", name, where));
  }
}

// Takes finished submissions off the front of the list, up to and including `upto`. The fences lie
// in rising index order, so the first unfinished one ends the walk. With fences 4, 5 and 6 and
// `upto` 5, a wait sets `completed` to 5 and leaves 6 in the list.
void DeviceCore::retire(bool wait, SubmissionIndex upto) {
  while (!fences.empty() && fences.front().first <= upto) {
    GLsync fence = fences.front().second;
    // A timeout of 0 just asks. The flush bit matters for a wait: a fence still sitting in the
    // client's command queue would not reach the GPU, and the wait for it could go on without end.
    GLenum r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    while (wait && r == GL_TIMEOUT_EXPIRED)
      r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000ull);
    // Reached only without `wait`, since the loop above does not end on a timeout. The fences
    // behind this one are left for a later call.
    if (r == GL_TIMEOUT_EXPIRED) return;
    // The submission counts as finished even after a failed wait: kept at the front, its fence
    // would hold up the ones behind it on later calls.
    if (r == GL_WAIT_FAILED) report(ErrorKind::Internal, "waiting for a submission failed");
    completed = fences.front().first;
    glDeleteSync(fence);
    fences.pop_front();
  }
  // With no fence left nothing is pending, so `completed` catches up with the newest index.
  if (fences.empty()) completed = submitted;
}

// The status means something only for a context created with reset notification, which
// `create_gpu` records in `robust`. Once lost, the driver is not asked again, so the first reason
// stands.
void DeviceCore::check_reset() {
  if (!robust || lost) return;
  const GLenum status = glGetGraphicsResetStatus();
  if (status == GL_NO_ERROR) return;
  mark_lost(LostReason::Unknown, status == GL_GUILTY_CONTEXT_RESET ? "reset caused by this context"
                                 : status == GL_INNOCENT_CONTEXT_RESET
                                     ? "reset caused by another context"
                                     : "reset by the driver");
}

// Comes before GL work throughout this source. The current core is remembered per thread, which
// spares switching the context on each call, but the record holds only while contexts are made
// current through it: code that switches the context by another way leaves it stale.
void DeviceCore::use() {
  BREVANTO_ASSERT(std::this_thread::get_id() == owner,
                  "the GPU device is used on a thread other than the one that created it");
  if (t_current_core == this) return;
  context->make_current();
  t_current_core = this;
}

// ---- Objects ----

TextureObject::~TextureObject() {
  // A refused texture has name 0 and must not touch the context. Otherwise the shared `core` keeps
  // the context alive until this body is done; if this object held the last reference, the core
  // goes right after it.
  if (name == 0) return;
  core->use();
  glDeleteTextures(1, &name);
}
ViewObject::~ViewObject() {
  // A view of a texture's whole level chain has no GL name of its own and leaves the deletion to
  // the texture.
  if (view_name == 0) return;
  texture->core->use();
  glDeleteTextures(1, &view_name);
}
BufferObject::~BufferObject() {
  if (name == 0) return;
  core->use();
  glDeleteBuffers(1, &name);
}
SamplerObject::~SamplerObject() {
  if (name == 0) return;
  core->use();
  glDeleteSamplers(1, &name);
}
RenderPipelineObject::~RenderPipelineObject() {
  // The program and the vertex array are made one after the other, so a pipeline may hold the one
  // without the other; each is checked by itself.
  if (program == 0 && vao == 0) return;
  core->use();
  if (program != 0) glDeleteProgram(program);
  if (vao != 0) glDeleteVertexArrays(1, &vao);
}
ComputePipelineObject::~ComputePipelineObject() {
  if (program == 0) return;
  core->use();
  glDeleteProgram(program);
}

namespace {
// The label getters return a reference, so an empty handle needs a string that outlives the call.
const std::string kNoLabel;
std::uint32_t level_extent(std::uint32_t size, std::uint32_t level) {
  // Halves the side per level, rounding down, and stops at 1: a side of 5 gives 5, 2, 1, and then
  // 1 again where the shift alone would give 0.
  return std::max<std::uint32_t>(1, size >> level);
}
}  // namespace

// A refused creation still hands out a handle with an object, whose `ok` is false and whose
// descriptor can be read for messages. A default handle has no object at all; the getters below
// then give zeros or a default format. Code that goes on to GL has to ask `valid`, not just look
// for an object.
bool Texture::valid() const { return obj_ && obj_->ok; }
std::uint32_t Texture::width() const { return obj_ ? obj_->desc.size.width : 0; }
std::uint32_t Texture::height() const { return obj_ ? obj_->desc.size.height : 0; }
std::uint32_t Texture::depth_or_array_layers() const {
  return obj_ ? obj_->desc.size.depth_or_array_layers : 0;
}
Extent3d Texture::size() const { return obj_ ? obj_->desc.size : Extent3d{0, 0, 0}; }
std::uint32_t Texture::mip_level_count() const { return obj_ ? obj_->desc.mip_level_count : 0; }
TextureDimension Texture::dimension() const {
  return obj_ ? obj_->desc.dimension : TextureDimension::D2;
}
TextureFormat Texture::format() const { return obj_ ? obj_->desc.format : TextureFormat::Rgba8Unorm; }
std::uint32_t Texture::usage() const { return obj_ ? obj_->desc.usage : 0; }
const std::string& Texture::label() const { return obj_ ? obj_->desc.label : kNoLabel; }

// Makes a view of a run of mip levels. A refused view comes back with its texture and range filled
// in but `ok` false, so that `valid` turns it away where it is bound.
TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
  auto view = std::make_shared<ViewObject>();
  if (!obj_) return TextureView(view);  // nothing to report to
  view->texture = obj_;
  DeviceCore& core = *obj_->core;
  const std::uint32_t levels = obj_->desc.mip_level_count;
  const std::uint32_t base = desc.base_mip_level;
  // Without a count the view runs to the last level: base 2 of 5 levels gives 3. A base past the
  // end gives 0 instead of a subtraction that wraps, and is refused below.
  const std::uint32_t count = desc.mip_level_count.value_or(base < levels ? levels - base : 0);
  view->base_mip = base;
  view->mip_count = count;
  if (!obj_->ok) {
    core.validation(format_text("view of the invalid texture `%s`", obj_->desc.label.c_str()));
    return TextureView(view);
  }
  // The order matters: once `base` is known to be below `levels`, the subtraction cannot wrap, and
  // comparing with the difference avoids the sum `base + count`, which could. Base 1 with a count
  // of 4294967295 would add up to 0.
  if (count == 0 || base >= levels || count > levels - base) {
    core.validation(format_text("view of levels %u..%u of texture `%s`, which has %u", base,
                                base + count, obj_->desc.label.c_str(), levels));
    return TextureView(view);
  }
  // A view of the whole chain needs no second GL object; `view_name` stays 0, and the destructor
  // relies on that.
  if (base != 0 || count != levels) {
    core.use();
    // glTextureView wants a name that has no target yet, so the name is generated here and not
    // made with glCreateTextures as elsewhere.
    glGenTextures(1, &view->view_name);
    // Works because `create_texture` gives textures immutable storage, which GL demands of a
    // texture that is viewed. The view shares that storage; no texel is copied.
    glTextureView(view->view_name, obj_->target, obj_->name, gl_format(obj_->desc.format).internal,
                  base, count, 0, 1);
    label_object(core, GL_TEXTURE, view->view_name, desc.label);
    core.drain_gl_errors("create_view");
  }
  view->ok = true;
  return TextureView(view);
}

bool TextureView::valid() const { return obj_ && obj_->ok; }
Texture TextureView::texture() const { return obj_ ? Texture(obj_->texture) : Texture(); }
std::uint32_t TextureView::base_mip_level() const { return obj_ ? obj_->base_mip : 0; }
std::uint32_t TextureView::mip_level_count() const { return obj_ ? obj_->mip_count : 0; }
// The size of the view's first level: a view from level 2 of a texture 256 texels wide is 64 wide.
std::uint32_t TextureView::width() const {
  return obj_ && obj_->texture ? level_extent(obj_->texture->desc.size.width, obj_->base_mip) : 0;
}
std::uint32_t TextureView::height() const {
  return obj_ && obj_->texture ? level_extent(obj_->texture->desc.size.height, obj_->base_mip) : 0;
}
TextureFormat TextureView::format() const {
  return obj_ && obj_->texture ? obj_->texture->desc.format : TextureFormat::Rgba8Unorm;
}

bool Buffer::valid() const { return obj_ && obj_->ok; }
std::uint64_t Buffer::size() const { return obj_ ? obj_->desc.size : 0; }
std::uint32_t Buffer::usage() const { return obj_ ? obj_->desc.usage : 0; }
const std::string& Buffer::label() const { return obj_ ? obj_->desc.label : kNoLabel; }

template <class Obj>
bool Handle<Obj>::valid() const {
  return obj_ && obj_->ok;
}
// The template's body stands in this source, so the handle types are instantiated here. A new
// object type used through `Handle` needs its own line, or `valid` is missing at link time.
template class Handle<SamplerObject>;
template class Handle<BindGroupLayoutObject>;
template class Handle<PipelineLayoutObject>;
template class Handle<BindGroupObject>;
template class Handle<ShaderModuleObject>;
template class Handle<RenderPipelineObject>;
template class Handle<ComputePipelineObject>;

// ---- Device: resources ----

Texture Device::create_texture(const TextureDescriptor& desc) {
  // Checks the descriptor against one rule after another and reports the first that fails; the
  // texture then returns with `ok` false and no GL name. The order counts: the format is known
  // before the driver is asked about it, and the sides are known to be nonzero and in range before
  // the level count is judged.
  DeviceCore& core = *core_;
  core.use();
  auto obj = std::make_shared<TextureObject>();
  obj->core = core_;
  obj->desc = desc;
  const Extent3d s = desc.size;
  const bool d3 = desc.dimension == TextureDimension::D3;
  const std::uint32_t max_side = d3 ? core.limits.max_texture_dimension_3d
                                    : core.limits.max_texture_dimension_2d;
  // The layers count as a side for a 3D texture alone, since its depth halves with each level too.
  // A 2D texture contributes 1 here.
  const std::uint32_t largest = std::max({s.width, s.height, d3 ? s.depth_or_array_layers : 1u});
  // The levels down to a side of 1, which is the bit length of the largest side: 1440 needs 11
  // bits (32 - 21 leading zeros), so 11 levels from 1440 to 1.
  const std::uint32_t full_chain = largest == 0 ? 0 : 32u - static_cast<std::uint32_t>(std::countl_zero(largest));
  const char* label = desc.label.c_str();
  constexpr std::uint32_t all_usages = TextureUsageCopySrc | TextureUsageCopyDst |
                                       TextureUsageTextureBinding | TextureUsageStorageBinding |
                                       TextureUsageRenderAttachment;
  // Values cast from outside their tables would otherwise become a stand-in format.
  if (!known_format(desc.format)) {
    core.validation(
        format_text("texture `%s`: unknown format %u", label, static_cast<unsigned>(desc.format)));
  } else if (desc.dimension != TextureDimension::D2 && !d3) {
    core.validation(format_text("texture `%s`: unknown dimension %u", label,
                                static_cast<unsigned>(desc.dimension)));
  } else if ((desc.usage & ~all_usages) != 0) {
    core.validation(format_text("texture `%s`: usage bits 0x%x are no texture usages", label,
                                desc.usage & ~all_usages));
  } else if (const std::uint32_t allowed =
                 Adapter(core_).texture_format_features(desc.format).allowed_usages;
             (desc.usage & ~allowed) != 0) {
    // The message shows the refused bits, not the whole usage asked for.
    core.validation(format_text("texture `%s`: usage 0x%x is not allowed for format %s", label,
                                desc.usage & ~allowed,
                                std::string(record::name_of(desc.format)).c_str()));
  } else if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) {
    core.validation(format_text("texture `%s`: size %ux%ux%u has a zero side", label, s.width,
                                s.height, s.depth_or_array_layers));
  } else if (s.width > max_side || s.height > max_side ||
             (d3 && s.depth_or_array_layers > max_side)) {
    core.validation(format_text("texture `%s`: size %ux%ux%u exceeds the limit %u", label,
                                s.width, s.height, s.depth_or_array_layers, max_side));
  } else if (!d3 && s.depth_or_array_layers != 1) {
    core.validation(format_text("texture `%s`: 2D textures have one layer", label));
  } else if (desc.mip_level_count == 0 || desc.mip_level_count > full_chain) {
    core.validation(format_text("texture `%s`: %u mip levels, at most %u", label,
                                desc.mip_level_count, full_chain));
  } else if (desc.usage == 0) {
    core.validation(format_text("texture `%s`: no usage", label));
  } else {
    const GlFormat f = gl_format(desc.format);
    obj->target = d3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    // Empties what earlier calls left behind, so that an old error does not count against this
    // texture.
    core.drain_gl_errors("before create_texture");
    // GL reports no failure through a return value here. The texture is good only if no error was
    // counted between this line and the drain at the end, whether a scope, the handler or nobody
    // took it.
    const std::uint64_t before = core.error_count;
    glCreateTextures(obj->target, 1, &obj->name);
    const auto levels = static_cast<GLsizei>(desc.mip_level_count);
    if (d3)
      glTextureStorage3D(obj->name, levels, f.internal, static_cast<GLsizei>(s.width),
                         static_cast<GLsizei>(s.height), static_cast<GLsizei>(s.depth_or_array_layers));
    else
      glTextureStorage2D(obj->name, levels, f.internal, static_cast<GLsizei>(s.width),
                         static_cast<GLsizei>(s.height));
    // Complete without a sampler: exact loads and unpaired reads see level 0 unfiltered.
    glTextureParameteri(obj->name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(obj->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureParameteri(obj->name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // New textures read as zero, as WebGPU requires.
    for (GLint level = 0; level < levels; ++level)
      glClearTexImage(obj->name, level, f.format, f.type, nullptr);
    label_object(core, GL_TEXTURE, obj->name, desc.label);
    core.drain_gl_errors("create_texture");
    obj->ok = core.error_count == before;
  }
  return Texture(obj);
}

Buffer Device::create_buffer(const BufferDescriptor& desc) {
  DeviceCore& core = *core_;
  core.use();
  auto obj = std::make_shared<BufferObject>();
  obj->core = core_;
  obj->desc = desc;
  // The requested size is checked before GL sees it; the buffer then returns with `ok` false and
  // name 0, as a refused texture does.
  if (desc.size > core.limits.max_buffer_size) {
    core.validation(format_text("buffer `%s`: %llu bytes exceed the limit %llu", desc.label.c_str(),
                                static_cast<unsigned long long>(desc.size),
                                static_cast<unsigned long long>(core.limits.max_buffer_size)));
  } else if (desc.usage == 0) {
    core.validation(format_text("buffer `%s`: no usage", desc.label.c_str()));
  } else {
    core.drain_gl_errors("before create_buffer");
    const std::uint64_t before = core.error_count;
    glCreateBuffers(1, &obj->name);
    // GL refuses empty storage; an empty buffer keeps four bytes nobody can reach.
    const auto bytes = static_cast<GLsizeiptr>(std::max<std::uint64_t>(desc.size, 4));
    // The storage is immutable: its size is fixed for good, and the dynamic bit is what lets
    // `write_buffer` change its contents later. It is not made mappable, so reads go through
    // glGetNamedBufferSubData.
    glNamedBufferStorage(obj->name, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    // Null data stands for zeros. The clear works in elements of one byte, so a size that is no
    // multiple of four is covered to its last byte.
    glClearNamedBufferData(obj->name, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    label_object(core, GL_BUFFER, obj->name, desc.label);
    core.drain_gl_errors("create_buffer");
    obj->ok = core.error_count == before;
  }
  return Buffer(obj);
}

namespace {
GLint gl_wrap(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}
}  // namespace

Sampler Device::create_sampler(const SamplerDescriptor& desc) {
  DeviceCore& core = *core_;
  core.use();
  auto obj = std::make_shared<SamplerObject>();
  obj->core = core_;
  obj->desc = desc;
  // Written as negated comparisons so that a NaN, which compares false with everything, is refused
  // along with negative and reversed ranges.
  if (!(desc.lod_min_clamp >= 0.0f) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) {
    core.validation(format_text("sampler `%s`: level-of-detail range %g..%g", desc.label.c_str(),
                                double(desc.lod_min_clamp), double(desc.lod_max_clamp)));
    return Sampler(obj);
  }
  glCreateSamplers(1, &obj->name);
  glSamplerParameteri(obj->name, GL_TEXTURE_WRAP_S, gl_wrap(desc.address_mode_u));
  glSamplerParameteri(obj->name, GL_TEXTURE_WRAP_T, gl_wrap(desc.address_mode_v));
  glSamplerParameteri(obj->name, GL_TEXTURE_WRAP_R, gl_wrap(desc.address_mode_w));
  glSamplerParameteri(obj->name, GL_TEXTURE_MAG_FILTER,
                      desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  const bool lin = desc.min_filter == FilterMode::Linear;
  const bool mip_lin = desc.mipmap_filter == FilterMode::Linear;
  // GL packs two choices into one value: the filter within a level comes first in the name, the
  // one between levels second. Linear texels with nearest levels give GL_LINEAR_MIPMAP_NEAREST.
  glSamplerParameteri(obj->name, GL_TEXTURE_MIN_FILTER,
                      lin ? (mip_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                          : (mip_lin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
  glSamplerParameterf(obj->name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
  glSamplerParameterf(obj->name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
  label_object(core, GL_SAMPLER, obj->name, desc.label);
  core.drain_gl_errors("create_sampler");
  obj->ok = true;
  return Sampler(obj);
}

// Makes no GL object; the layout is a checked description that bind groups and pipeline layouts
// share. That is why the context is not made current here.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) {
  DeviceCore& core = *core_;
  auto obj = std::make_shared<BindGroupLayoutObject>();
  obj->desc = desc;
  // Sorting the copy puts equal bindings next to each other, so the loop finds duplicates by
  // looking one entry back: 3, 1, 3 becomes 1, 3, 3. Bind groups later follow this order as well.
  std::sort(obj->desc.entries.begin(), obj->desc.entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  const char* label = desc.label.c_str();
  // Stands for no binding yet. It cannot be mistaken for a real one, because a binding that large
  // is refused by the range check before the comparison.
  std::uint32_t previous = ~0u;
  for (const auto& e : obj->desc.entries) {
    if (e.binding >= kBindingsPerGroup) {
      core.validation(format_text("bind group layout `%s`: binding %u, at most %u", label,
                                  e.binding, kBindingsPerGroup - 1));
      return BindGroupLayout(obj);
    }
    if (e.binding == previous) {
      core.validation(format_text("bind group layout `%s`: binding %u twice", label, e.binding));
      return BindGroupLayout(obj);
    }
    previous = e.binding;
    // The pair names a sampler by group and binding. Both are checked for range only, because the
    // sampler may lie in another group whose layout is not known here.
    if (e.sampler && ((*e.sampler)[0] >= kMaxBindGroups || (*e.sampler)[1] >= kBindingsPerGroup)) {
      core.validation(format_text("bind group layout `%s`: binding %u pairs with sampler (%u, %u)",
                                  label, e.binding, (*e.sampler)[0], (*e.sampler)[1]));
      return BindGroupLayout(obj);
    }
    // A dynamic offset moves the start of a buffer range, so it has no meaning for a texture or a
    // sampler.
    if (e.has_dynamic_offset && e.kind != BindingKind::UniformBuffer &&
        e.kind != BindingKind::StorageBuffer) {
      core.validation(format_text("bind group layout `%s`: binding %u has a dynamic offset but "
                                  "is no buffer", label, e.binding));
      return BindGroupLayout(obj);
    }
  }
  obj->ok = true;
  return BindGroupLayout(obj);
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) {
  DeviceCore& core = *core_;
  auto obj = std::make_shared<PipelineLayoutObject>();
  // Counted before the list is walked, so that `groups` does not grow past the limit.
  if (desc.bind_group_layouts.size() > kMaxBindGroups) {
    core.validation(format_text("pipeline layout `%s`: %zu bind groups, at most %u",
                                desc.label.c_str(), desc.bind_group_layouts.size(), kMaxBindGroups));
    return PipelineLayout(obj);
  }
  for (const auto& l : desc.bind_group_layouts) {
    if (!l.valid()) {
      core.validation(format_text("pipeline layout `%s`: invalid bind group layout",
                                  desc.label.c_str()));
      return PipelineLayout(obj);
    }
    // Kept in the order given, and shared, so the group layouts live on after the caller drops its
    // handles.
    obj->groups.push_back(l.object());
  }
  obj->ok = true;
  return PipelineLayout(obj);
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) {
  DeviceCore& core = *core_;
  auto obj = std::make_shared<BindGroupObject>();
  // A plain pointer that does not keep the core alive, unlike the `core` member of the textures,
  // buffers and samplers bound below.
  obj->device = core_.get();
  obj->label = desc.label;
  const char* label = desc.label.c_str();
  if (!desc.layout.valid()) {
    core.validation(format_text("bind group `%s`: invalid layout", label));
    return BindGroup(obj);
  }
  obj->layout = desc.layout.object();
  const auto& layout = obj->layout->desc;
  // Equal counts matter for more than the message: the layout's bindings are distinct, so once
  // each of them has found its entry below, no entry can be left over with a binding the layout
  // does not know.
  if (desc.entries.size() != layout.entries.size()) {
    core.validation(format_text("bind group `%s`: %zu entries for a layout of %zu", label,
                                desc.entries.size(), layout.entries.size()));
    return BindGroup(obj);
  }
  // Follows the layout rather than the caller's list, so the bound entries come out in rising
  // binding order however the caller listed them.
  for (const auto& le : layout.entries) {
    // A second match sets this back to null, so a missing and a doubled binding end in the same
    // error. A third match would set it again, but since the counts are equal, other bindings then
    // go without an entry and the group is refused there.
    const BindGroupEntry* found = nullptr;
    for (const auto& e : desc.entries)
      if (e.binding == le.binding) found = found ? nullptr : &e;
    if (!found) {
      core.validation(format_text("bind group `%s`: binding %u is missing or given twice", label,
                                  le.binding));
      return BindGroup(obj);
    }
    BoundEntry bound;
    bound.layout = le;
    const bool buffer_kind = le.kind == BindingKind::UniformBuffer || le.kind == BindingKind::StorageBuffer;
    if (buffer_kind) {
      const auto* b = std::get_if<BufferBinding>(&found->resource);
      if (!b || !b->buffer.valid()) {
        core.validation(format_text("bind group `%s`: binding %u needs a valid buffer", label, le.binding));
        return BindGroup(obj);
      }
      const std::uint32_t need = le.kind == BindingKind::UniformBuffer ? BufferUsageUniform
                                                                       : BufferUsageStorage;
      const std::uint64_t total = b->buffer.size();
      // Without a size the range runs to the buffer's end. An offset past the end gives 0 rather
      // than a wrapped difference, and the range check below refuses it.
      const std::uint64_t size = b->size.value_or(b->offset <= total ? total - b->offset : 0);
      if ((b->buffer.usage() & need) == 0) {
        core.validation(format_text("bind group `%s`: buffer `%s` at binding %u lacks the %s usage",
                                    label, b->buffer.label().c_str(), le.binding,
                                    need == BufferUsageUniform ? "uniform" : "storage"));
        return BindGroup(obj);
      }
      // The offset is tested first, so that `total - b->offset` cannot wrap. In a 256-byte buffer,
      // offset 192 leaves 64 bytes: a size of 64 passes and 128 does not. An empty range is
      // refused even when the layout states no minimum.
      if (b->offset > total || size > total - b->offset || size == 0 ||
          size < le.min_binding_size) {
        core.validation(format_text("bind group `%s`: binding %u covers bytes %llu..+%llu of a "
                                    "%llu-byte buffer (at least %llu needed)",
                                    label, le.binding, static_cast<unsigned long long>(b->offset),
                                    static_cast<unsigned long long>(size),
                                    static_cast<unsigned long long>(total),
                                    static_cast<unsigned long long>(le.min_binding_size)));
        return BindGroup(obj);
      }
      // One alignment serves uniform and storage buffers alike; `create_gpu` sets it to the larger
      // of the driver's two demands and at least 256, so offset 256 can pass where 128 cannot.
      if (b->offset % core.limits.min_uniform_buffer_offset_alignment != 0) {
        core.validation(format_text("bind group `%s`: binding %u offset %llu is not a multiple of %u",
                                    label, le.binding, static_cast<unsigned long long>(b->offset),
                                    core.limits.min_uniform_buffer_offset_alignment));
        return BindGroup(obj);
      }
      // GL names mean something only within their own context. The same number on another device
      // could be a different buffer, and GL would not notice.
      if (b->buffer.object()->core != core_) {
        core.validation(format_text("bind group `%s`: buffer `%s` belongs to another device", label,
                                    b->buffer.label().c_str()));
        return BindGroup(obj);
      }
      // The group shares the buffer, so the GL object stays alive while the group does, even if
      // the caller drops its own handle.
      bound.buffer = b->buffer.object();
      bound.offset = b->offset;
      bound.size = size;
    } else if (le.kind == BindingKind::Texture) {
      const auto* v = std::get_if<TextureView>(&found->resource);
      if (!v || !v->valid()) {
        core.validation(format_text("bind group `%s`: binding %u needs a valid texture view", label, le.binding));
        return BindGroup(obj);
      }
      const auto& tdesc = v->object()->texture->desc;
      if ((tdesc.usage & TextureUsageTextureBinding) == 0) {
        core.validation(format_text("bind group `%s`: texture `%s` at binding %u lacks the "
                                    "texture-binding usage", label, tdesc.label.c_str(), le.binding));
        return BindGroup(obj);
      }
      const bool d3 = tdesc.dimension == TextureDimension::D3;
      // Compares the two as 3D or not 3D, so a 3D layout entry refuses a 2D texture and the other
      // way round.
      if (d3 != (le.view_dimension == TextureViewDimension::D3)) {
        core.validation(format_text("bind group `%s`: texture `%s` at binding %u has the wrong "
                                    "dimension", label, tdesc.label.c_str(), le.binding));
        return BindGroup(obj);
      }
      if (v->object()->texture->core != core_) {
        core.validation(format_text("bind group `%s`: texture `%s` belongs to another device", label,
                                    tdesc.label.c_str()));
        return BindGroup(obj);
      }
      // Keeps the view alive, and through it the texture.
      bound.view = v->object();
    } else {
      // The kinds that are neither buffer nor texture come here and must be given a sampler.
      const auto* s = std::get_if<Sampler>(&found->resource);
      if (!s || !s->valid()) {
        core.validation(format_text("bind group `%s`: binding %u needs a valid sampler", label, le.binding));
        return BindGroup(obj);
      }
      if (s->object()->core != core_) {
        core.validation(format_text("bind group `%s`: sampler at binding %u belongs to another device",
                                    label, le.binding));
        return BindGroup(obj);
      }
      bound.sampler = s->object();
    }
    obj->entries.push_back(std::move(bound));
  }
  obj->ok = true;
  return BindGroup(obj);
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) {
  // Keeps the source text and compiles nothing: the stage and the entry point are known only when
  // a pipeline uses the module. A mistake in the GLSL is therefore reported by the pipeline's
  // creation, not here.
  auto obj = std::make_shared<ShaderModuleObject>();
  obj->desc = desc;
  if (desc.source.empty())
    core_->validation(format_text("shader module `%s`: empty source", desc.label.c_str()));
  else
    obj->ok = true;
  return ShaderModule(obj);
}

namespace {

const char* stage_name(ShaderStage stage) {
  return stage == ShaderStageVertex ? "vertex" : stage == ShaderStageFragment ? "fragment" : "compute";
}

bool valid_entry_name(const std::string& entry) {
  // The name becomes a macro that stands for `main`, so it has to be a plain identifier: `vs_fill`
  // passes, `2d` and `a-b` do not. The casts to unsigned char are needed because the character
  // functions are undefined for negative values.
  if (entry.empty() || entry == "main") return false;
  if (!(std::isalpha(static_cast<unsigned char>(entry[0])) || entry[0] == '_')) return false;
  return std::all_of(entry.begin(), entry.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// Compiles one stage; 0 (after reporting) on failure.
GLuint compile_stage(DeviceCore& core, const ShaderModuleObject& module, ShaderStage stage,
                     const std::string& entry) {
  // Module label and entry point together, so that messages tell apart the stages built from one
  // source.
  const std::string name = module.desc.label + ":" + entry;
  if (!valid_entry_name(entry)) {
    core.validation(format_text("shader `%s`: invalid entry point name", name.c_str()));
    return 0;
  }
  // One module can hold several stages and entry points. The prologue defines the stage's macro,
  // for the source to select its parts by, and turns the chosen entry function into `main`. The
  // version line has to be the first, so the module's source carries none of its own.
  std::string text = "#version 450 core\n#define BREVANTO_";
  text += stage == ShaderStageVertex ? "VERTEX" : stage == ShaderStageFragment ? "FRAGMENT" : "COMPUTE";
  text += " 1\n#define BINDING(g, b) ((g) * 8 + (b))\n#define " + entry + " main\n#line 1\n";
  text += module.desc.source;
  if (text.back() != '\n') text += '\n';
  // Recorded before the compiler runs, so `compiled_stages` also lists the text of a stage that
  // then fails.
  core.stages.push_back({name, stage, text});
  const GLenum type = stage == ShaderStageVertex     ? GL_VERTEX_SHADER
                      : stage == ShaderStageFragment ? GL_FRAGMENT_SHADER
                                                     : GL_COMPUTE_SHADER;
  const GLuint shader = glCreateShader(type);
  const GLchar* src = text.c_str();
  const auto len = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &src, &len);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    GLint log_len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_len);
    // The reported length includes the terminator. At least one character is kept so that the
    // buffer is not empty when there is no log; the trimming below then leaves an empty string.
    std::string log(static_cast<std::size_t>(std::max(log_len, 1)), '\0');
    glGetShaderInfoLog(shader, log_len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    glDeleteShader(shader);
    core.validation("shader `" + name + "` (" + stage_name(stage) + ") failed to compile: " + log);
    return 0;
  }
  return shader;
}

// Links compiled stages into a program; 0 (after reporting) on failure. Deletes the stages.
GLuint link_program(DeviceCore& core, const std::string& label, std::initializer_list<GLuint> stages) {
  // A stage of 0 has been reported by `compile_stage` already, so this returns without a second
  // error, but only after freeing the stages that did compile.
  for (GLuint s : stages)
    if (s == 0) {
      for (GLuint t : stages)
        if (t != 0) glDeleteShader(t);
      return 0;
    }
  const GLuint program = glCreateProgram();
  for (GLuint s : stages) glAttachShader(program, s);
  glLinkProgram(program);
  for (GLuint s : stages) {
    // Done whether or not the link succeeded. Detaching first lets the deletion free the shader at
    // once; the linked program no longer needs it.
    glDetachShader(program, s);
    glDeleteShader(s);
  }
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    GLint log_len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &log_len);
    std::string log(static_cast<std::size_t>(std::max(log_len, 1)), '\0');
    glGetProgramInfoLog(program, log_len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    glDeleteProgram(program);
    core.validation("pipeline `" + label + "` failed to link: " + log);
    return 0;
  }
  label_object(core, GL_PROGRAM, program, label);
  return program;
}

// How GL reads one vertex attribute. `integer` picks the call that passes the bits on unconverted,
// `normalized` scales the type's range to 0..1, and `bytes` is what the stride check adds to the
// offset.
struct AttribGl {
  GLint size;
  GLenum type;
  GLboolean normalized;
  bool integer;
  std::uint32_t bytes;
};

AttribGl attrib_gl(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return {1, GL_FLOAT, GL_FALSE, false, 4};
    case VertexFormat::Float32x2: return {2, GL_FLOAT, GL_FALSE, false, 8};
    case VertexFormat::Float32x3: return {3, GL_FLOAT, GL_FALSE, false, 12};
    case VertexFormat::Float32x4: return {4, GL_FLOAT, GL_FALSE, false, 16};
    // Four bytes scaled to 0..1: 255 arrives in the shader as 1.0 and 51 as 0.2.
    case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false, 4};
    // The one integer format; the shader's input has to be declared as an unsigned integer to
    // match.
    case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, GL_FALSE, true, 4};
  }
  return {4, GL_FLOAT, GL_FALSE, false, 16};
}

GLenum gl_mode(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
  }
  return GL_TRIANGLES;
}

}  // namespace

// Goes through the descriptor's checks first, then compiles, links and builds the vertex array. An
// early return leaves `ok` false with what was made so far in the object, whose destructor deletes
// it. Without a fragment stage the program has the vertex shader alone.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
  DeviceCore& core = *core_;
  core.use();
  auto obj = std::make_shared<RenderPipelineObject>();
  obj->core = core_;
  obj->label = desc.label;
  obj->mode = gl_mode(desc.topology);
  const char* label = desc.label.c_str();
  if (!desc.layout.valid()) {
    core.validation(format_text("render pipeline `%s`: invalid layout", label));
    return RenderPipeline(obj);
  }
  obj->layout = desc.layout.object();
  if (!desc.vertex.module.valid() || (desc.fragment && !desc.fragment->module.valid())) {
    core.validation(format_text("render pipeline `%s`: invalid shader module", label));
    return RenderPipeline(obj);
  }
  if (desc.vertex.buffers.size() > core.limits.max_vertex_buffers) {
    core.validation(format_text("render pipeline `%s`: %zu vertex buffers, at most %u", label,
                                desc.vertex.buffers.size(), core.limits.max_vertex_buffers));
    return RenderPipeline(obj);
  }
  // The limit is the smaller of the attachments a framebuffer may have and the outputs a shader
  // may draw to, as `create_gpu` works it out.
  if (desc.fragment && desc.fragment->targets.size() > core.limits.max_color_attachments) {
    core.validation(format_text("render pipeline `%s`: %zu colour targets, at most %u", label,
                                desc.fragment->targets.size(), core.limits.max_color_attachments));
    return RenderPipeline(obj);
  }
  if (desc.fragment)
    for (const ColorTargetState& t : desc.fragment->targets)
      if (!known_format(t.format)) {
        core.validation(format_text("render pipeline `%s`: unknown target format %u", label,
                                    static_cast<unsigned>(t.format)));
        return RenderPipeline(obj);
      }
  // An attribute must end within its element: with a stride of 20, a Float32x3 at offset 8 ends at
  // 20 and fits, while at 12 it would end at 24 and is refused. A stride of 0 gives no element to
  // fit into, so just the location is checked.
  for (const auto& vb : desc.vertex.buffers)
    for (const auto& a : vb.attributes)
      if (a.shader_location >= core.limits.max_vertex_attributes ||
          (vb.array_stride != 0 && a.offset + attrib_gl(a.format).bytes > vb.array_stride)) {
        core.validation(format_text("render pipeline `%s`: attribute at location %u does not fit "
                                    "its buffer", label, a.shader_location));
        return RenderPipeline(obj);
      }
  // The fragment stage is compiled even when this one fails, so one attempt reports the mistakes
  // of both. `link_program` sorts out the zeros.
  const GLuint vs = compile_stage(core, *desc.vertex.module.object(), ShaderStageVertex,
                                  desc.vertex.entry_point);
  GLuint fs = 0;
  if (desc.fragment)
    fs = compile_stage(core, *desc.fragment->module.object(), ShaderStageFragment,
                       desc.fragment->entry_point);
  obj->program = desc.fragment ? link_program(core, desc.label, {vs, fs})
                               : link_program(core, desc.label, {vs});
  if (obj->program == 0) return RenderPipeline(obj);
  glCreateVertexArrays(1, &obj->vao);
  // The vertex array records formats and the slot each attribute reads from, but no buffer, so one
  // pipeline can draw from different buffers.
  for (std::size_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
    const auto& vb = desc.vertex.buffers[slot];
    const auto binding = static_cast<GLuint>(slot);
    for (const auto& a : vb.attributes) {
      const AttribGl g = attrib_gl(a.format);
      glEnableVertexArrayAttrib(obj->vao, a.shader_location);
      // The integer call keeps whole numbers exact; the other one would turn them into floats on
      // the way to the shader.
      if (g.integer)
        glVertexArrayAttribIFormat(obj->vao, a.shader_location, g.size, g.type,
                                   static_cast<GLuint>(a.offset));
      else
        glVertexArrayAttribFormat(obj->vao, a.shader_location, g.size, g.type, g.normalized,
                                  static_cast<GLuint>(a.offset));
      glVertexArrayAttribBinding(obj->vao, a.shader_location, binding);
    }
    // A divisor of 1 moves to the next element once per instance, 0 once per vertex.
    glVertexArrayBindingDivisor(obj->vao, binding, vb.step_mode == VertexStepMode::Instance ? 1 : 0);
    // The stride is not part of the attribute format in GL: it is given when a buffer is bound to
    // the slot, so it has to be remembered here. The list's index is the slot.
    obj->buffers.push_back({vb.array_stride, vb.step_mode == VertexStepMode::Instance});
  }
  if (desc.fragment) obj->targets = desc.fragment->targets;
  core.drain_gl_errors("create_render_pipeline");
  obj->ok = true;
  return RenderPipeline(obj);
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& desc) {
  DeviceCore& core = *core_;
  core.use();
  auto obj = std::make_shared<ComputePipelineObject>();
  obj->core = core_;
  obj->label = desc.label;
  if (!desc.layout.valid() || !desc.module.valid()) {
    core.validation(format_text("compute pipeline `%s`: invalid layout or shader module",
                                desc.label.c_str()));
    return ComputePipeline(obj);
  }
  obj->layout = desc.layout.object();
  const GLuint cs = compile_stage(core, *desc.module.object(), ShaderStageCompute, desc.entry_point);
  // A failed compile arrives as 0 and comes back as 0, already reported.
  obj->program = link_program(core, desc.label, {cs});
  if (obj->program == 0) return ComputePipeline(obj);
  core.drain_gl_errors("create_compute_pipeline");
  obj->ok = true;
  return ComputePipeline(obj);
}

CommandEncoder Device::create_command_encoder(std::string label) {
  return CommandEncoder(core_, std::move(label));
}

// ---- Device: errors, loss, polling ----

void Device::push_error_scope(ErrorFilter filter) { core_->scopes.push_back({filter, std::nullopt}); }

// The drain comes before the scope is taken off: errors still waiting in GL belong to the calls
// made inside this scope and would otherwise land in the one around it.
std::optional<GpuError> Device::pop_error_scope() {
  core_->use();
  core_->drain_gl_errors("the error scope");
  // The mistake is both returned and reported. As no scope is open, the report goes to the
  // uncaptured handler or the standard error.
  if (core_->scopes.empty()) {
    GpuError e{ErrorKind::Validation, "pop_error_scope with no error scope open"};
    core_->report(e.kind, e.text);
    return e;
  }
  std::optional<GpuError> caught = std::move(core_->scopes.back().caught);
  core_->scopes.pop_back();
  return caught;
}

void Device::set_uncaptured_error_handler(std::function<void(const GpuError&)> handler) {
  core_->uncaptured = std::move(handler);
}

// The callback runs at the moment of loss only. One that is set on a device already lost is not
// called for it, so a late caller has to ask `is_lost`.
void Device::set_device_lost_callback(std::function<void(LostReason, std::string_view)> callback) {
  core_->lost_callback = std::move(callback);
}

// Takes the same path as a real reset, flag and callback included, while the GL context itself
// stays intact. Submissions, writes and reads then behave as on a lost device.
void Device::simulate_loss(std::string_view message) {
  core_->mark_lost(LostReason::Unknown, message);
}

bool Device::is_lost() const { return core_->lost; }

// Tells whether the submissions up to `index`, or the newest without one, are finished; in Wait
// mode it first blocks for them. An index that has not been submitted is cut to the newest: 9
// asked for with 7 submitted waits for 7, since no fence would ever answer for 9.
bool Device::poll(Maintain mode, std::optional<SubmissionIndex> index) {
  DeviceCore& core = *core_;
  core.use();
  core.check_reset();
  const SubmissionIndex upto = std::min(index.value_or(core.submitted), core.submitted);
  core.retire(mode == Maintain::Wait, upto);
  return core.completed >= upto;
}

SubmissionIndex Device::last_submission() const { return core_->submitted; }
const Limits& Device::limits() const { return core_->limits; }
const std::vector<CompiledStage>& Device::compiled_stages() const { return core_->stages; }

// ---- Queue ----

std::optional<std::string> texture_region_error(const DeviceCore& core, const ImageCopyTexture& at,
                                                Extent3d size, const char* what) {
  // Returns the message instead of reporting it, so `read_texture` can put it into its result
  // while `check_texture_region` sends it to the error scopes. The texture is checked first
  // because the later tests read its descriptor.
  if (!at.texture.valid()) return format_text("%s: invalid texture", what);
  if (at.texture.object()->core.get() != &core)
    return format_text("%s: texture `%s` belongs to another device", what, at.texture.label().c_str());
  const TextureDescriptor& d = at.texture.object()->desc;
  if (at.mip_level >= d.mip_level_count)
    return format_text("%s: level %u of texture `%s`, which has %u", what, at.mip_level,
                       d.label.c_str(), d.mip_level_count);
  // The sides of the level, not of the texture: 100 x 50 at level 2 is 25 x 12, so a region from x
  // 20 may be 5 wide but not 6. They are 64 bits wide so that an origin near the top of 32 bits
  // plus a width cannot wrap into range.
  const std::uint64_t w = level_extent(d.size.width, at.mip_level);
  const std::uint64_t h = level_extent(d.size.height, at.mip_level);
  const std::uint64_t depth = d.dimension == TextureDimension::D3
                                  ? level_extent(d.size.depth_or_array_layers, at.mip_level)
                                  : 1;
  if (std::uint64_t{at.origin.x} + size.width > w || std::uint64_t{at.origin.y} + size.height > h ||
      std::uint64_t{at.origin.z} + size.depth_or_array_layers > depth)
    return format_text("%s: region (%u, %u, %u) + %ux%ux%u outside level %u of texture "
                                "`%s` (%llux%llux%llu)",
                                what, at.origin.x, at.origin.y, at.origin.z, size.width, size.height,
                                size.depth_or_array_layers, at.mip_level, d.label.c_str(),
                                static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                       static_cast<unsigned long long>(depth));
  return std::nullopt;
}

bool check_texture_region(DeviceCore& core, const ImageCopyTexture& at, Extent3d size,
                          const char* what) {
  // True when the region fits; otherwise the error has been reported and the caller has only to
  // stop.
  std::optional<std::string> error = texture_region_error(core, at, size, what);
  if (error) core.validation(std::move(*error));
  return !error;
}

std::optional<std::string> texture_upload_error(const DeviceCore& core, const ImageCopyTexture& dst,
                                                std::uint64_t available, const ImageDataLayout& layout,
                                                Extent3d size, const char* what) {
  // Checks the destination, then the data's layout, then the amount of data, and reports nothing
  // itself. `available` is the byte count the source really has.
  if (std::optional<std::string> error = texture_region_error(core, dst, size, what)) return error;
  const TextureDescriptor& d = dst.texture.object()->desc;
  if ((d.usage & TextureUsageCopyDst) == 0)
    return format_text("%s: texture `%s` lacks the copy-destination usage", what, d.label.c_str());
  // An empty region needs no data, so its layout is not judged. The texture and the origin have
  // been checked by now all the same.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return std::nullopt;
  const GlFormat f = gl_format(d.format);
  const std::uint64_t row = std::uint64_t{size.width} * f.bytes;
  // A stride of 0 stands for rows without gaps, and 0 rows per image for images without gaps.
  // `write_texels` resolves both in the same way; the two have to stay alike, or the size checked
  // here is not the size GL reads.
  const std::uint64_t stride = layout.bytes_per_row == 0 ? row : layout.bytes_per_row;
  const std::uint64_t rows = layout.rows_per_image == 0 ? size.height : layout.rows_per_image;
  // The stride has to be whole texels because GL takes the row length in texels. Rgba8Unorm 100
  // wide has rows of 400 bytes: a stride of 512 is 128 texels and passes, 510 is no whole number
  // and is refused.
  if (stride < row || stride % f.bytes != 0 || rows < size.height)
    return format_text("%s: %u bytes per row and %u rows per image for %u texels of %u "
                       "bytes by %u rows", what, layout.bytes_per_row, layout.rows_per_image,
                       size.width, f.bytes, size.height);
  // Kept in 128 bits: with large offsets, strides and layer counts a 64-bit result could wrap to a
  // small number and pass the comparison.
  const unsigned __int128 needed =
      copy_span_bytes(layout.offset, stride, rows, row, size.height, size.depth_or_array_layers);
  if (needed > available) {
    // The formatter takes 64 bits, so a larger need is shown as the largest 64-bit number.
    const auto shown = needed > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(needed);
    return format_text("%s: %llu bytes needed, %llu given", what,
                       static_cast<unsigned long long>(shown),
                       static_cast<unsigned long long>(available));
  }
  return std::nullopt;
}

void write_texels(DeviceCore& core, const ImageCopyTexture& dst, const void* data,
                  const ImageDataLayout& layout, Extent3d size, const char* what) {
  // This function checks nothing but emptiness. Its callers must have had the same arguments
  // approved by `texture_upload_error` and made the context current.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  const TextureDescriptor& d = dst.texture.object()->desc;
  const GlFormat f = gl_format(d.format);
  const std::uint64_t row = std::uint64_t{size.width} * f.bytes;
  const std::uint64_t stride = layout.bytes_per_row == 0 ? row : layout.bytes_per_row;
  const std::uint64_t rows = layout.rows_per_image == 0 ? size.height : layout.rows_per_image;
  // GL takes this argument as an address in memory, or as a byte offset while a buffer is bound
  // for unpacking. The sum is done on integers because pointer arithmetic on a null base would be
  // undefined.
  const void* at = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(data) + layout.offset);
  // With GL's default of 4, rows of 3 one-byte texels would be read as if padded to 4 bytes, and
  // the picture would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Counted in texels: a stride of 512 bytes at 4 bytes per texel is 128.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / f.bytes));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(rows));
  const GLuint name = dst.texture.object()->name;
  if (d.dimension == TextureDimension::D3)
    glTextureSubImage3D(name, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                        static_cast<GLint>(dst.origin.y), static_cast<GLint>(dst.origin.z),
                        static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                        static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type, at);
  else
    glTextureSubImage2D(name, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                        static_cast<GLint>(dst.origin.y), static_cast<GLsizei>(size.width),
                        static_cast<GLsizei>(size.height), f.format, f.type, at);
  // Both settings belong to the context, not to this upload; left in place they would skew the
  // next one that does not set them. The alignment stays at 1, as `create_gpu` set it.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  core.drain_gl_errors(what);
}

bool upload_texture(DeviceCore& core, const ImageCopyTexture& dst, const void* data,
                    std::uint64_t available, const ImageDataLayout& layout, Extent3d size,
                    const char* what) {
  // False means that the checks refused the upload, with the error reported and nothing written.
  // An error GL raises during the write is reported by the drain in `write_texels`.
  if (std::optional<std::string> error = texture_upload_error(core, dst, available, layout, size, what)) {
    core.validation(std::move(*error));
    return false;
  }
  write_texels(core, dst, data, layout, size, what);
  return true;
}

// Replays the recorded buffers in order and returns the number by which `poll` can follow them.
// The number is used up even when the list is empty or its buffers are refused, so indices keep
// rising by one per call.
SubmissionIndex Queue::submit(std::span<CommandBuffer> buffers) {
  DeviceCore& core = *core_;
  core.use();
  const SubmissionIndex index = ++core.submitted;
  // Nothing runs on a lost device. The submission counts as completed at once, so that a caller
  // who waits for it does not wait for good.
  if (core.lost) {
    core.completed = index;
    return index;
  }
  for (const CommandBuffer& b : buffers) {
    // A bad buffer is reported and passed over; the others in the same call still run.
    if (!b.list() || !b.list()->ok) {
      core.validation("submit: invalid command buffer");
      continue;
    }
    if (b.list()->device != &core) {
      core.validation("submit: command buffer `" + b.list()->label + "` was recorded on another device");
      continue;
    }
    replay(core, *b.list());
  }
  // Placed after the replayed commands, the fence signals once the GPU has finished them and what
  // came before. Appending with a rising index keeps the list in the order `retire` relies on.
  core.fences.emplace_back(index, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  // Sends the commands and the fence on their way without waiting for them.
  glFlush();
  core.drain_gl_errors("submit");
  // A reset caused by these commands may show here; otherwise a later `poll` or submission finds
  // it.
  core.check_reset();
  return index;
}

SubmissionIndex Queue::submit(CommandBuffer buffer) { return submit(std::span<CommandBuffer>(&buffer, 1)); }

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
  DeviceCore& core = *core_;
  core.use();
  if (!buffer.valid()) return core.validation("write_buffer: invalid buffer");
  if (buffer.object()->core != core_)
    return core.validation("write_buffer: buffer `" + buffer.label() + "` belongs to another device");
  if ((buffer.usage() & BufferUsageCopyDst) == 0)
    return core.validation(format_text("write_buffer: buffer `%s` lacks the copy-destination usage",
                                       buffer.label().c_str()));
  // Tests the offset first, so that the difference cannot wrap. For a buffer of 16 bytes, offset
  // 12 leaves 4: writing 8 is refused, and writing none at offset 16 is allowed.
  if (offset > buffer.size() || data.size() > buffer.size() - offset)
    return core.validation(format_text("write_buffer: %zu bytes at %llu overrun buffer `%s` of %llu",
                                       data.size(), static_cast<unsigned long long>(offset),
                                       buffer.label().c_str(),
                                       static_cast<unsigned long long>(buffer.size())));
  // Comes after the checks, so a wrong call is reported the same way whether or not the device is
  // lost.
  if (core.lost || data.empty()) return;
  // GL has taken its copy of the data when the call returns; the caller may reuse the memory at
  // once.
  glNamedBufferSubData(buffer.object()->name, static_cast<GLintptr>(offset),
                       static_cast<GLsizeiptr>(data.size()), data.data());
  core.drain_gl_errors("write_buffer");
}

void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                          const ImageDataLayout& layout, Extent3d size) {
  DeviceCore& core = *core_;
  core.use();
  // On a lost device the region is still checked, so that mistakes in it are reported, but the
  // data's size and layout are not.
  if (core.lost) {
    check_texture_region(core, dst, size, "write_texture");
    return;
  }
  // With a buffer bound here, GL would take the pointer to the caller's data as an offset into
  // that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  upload_texture(core, dst, data.data(), data.size(), layout, size, "write_texture");
}

std::expected<std::vector<std::byte>, GpuError> Queue::read_buffer(const Buffer& buffer,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t size) {
  DeviceCore& core = *core_;
  core.use();
  // The checks of this function put their errors into the result, not into the error scopes.
  // Errors raised by GL itself still go through the drain.
  if (core.lost) return std::unexpected(GpuError{ErrorKind::Lost, "read_buffer on a lost device"});
  if (!buffer.valid() || buffer.object()->core != core_)
    return std::unexpected(GpuError{ErrorKind::Validation, "read_buffer: invalid buffer, or of another device"});
  // Either usage is enough to allow reading.
  if ((buffer.usage() & (BufferUsageMapRead | BufferUsageCopySrc)) == 0)
    return std::unexpected(GpuError{ErrorKind::Validation,
                                    "read_buffer: buffer `" + buffer.label() + "` is not readable"});
  if (offset > buffer.size() || size > buffer.size() - offset)
    return std::unexpected(GpuError{ErrorKind::Validation, "read_buffer: range outside buffer `" +
                                                               buffer.label() + "`"});
  std::vector<std::byte> out(size);
  // Blocks until the GPU has finished earlier commands that write this buffer, so the bytes show
  // the submissions made before the call. A read in the middle of a frame costs that wait.
  if (size > 0)
    glGetNamedBufferSubData(buffer.object()->name, static_cast<GLintptr>(offset),
                            static_cast<GLsizeiptr>(size), out.data());
  core.drain_gl_errors("read_buffer");
  return out;
}

// Gives the region's texels packed without gaps, row after row and then layer after layer; the
// caller finds row y at y * width * bytes per texel. Blocks until earlier commands that draw into
// the texture are done.
std::expected<std::vector<std::byte>, GpuError> Queue::read_texture(const ImageCopyTexture& src,
                                                                    Extent3d size) {
  DeviceCore& core = *core_;
  core.use();
  if (core.lost) return std::unexpected(GpuError{ErrorKind::Lost, "read_texture on a lost device"});
  if (std::optional<std::string> error = texture_region_error(core, src, size, "read_texture"))
    return std::unexpected(GpuError{ErrorKind::Validation, std::move(*error)});
  const TextureDescriptor& d = src.texture.object()->desc;
  if ((d.usage & TextureUsageCopySrc) == 0)
    return std::unexpected(GpuError{ErrorKind::Validation,
                                    "read_texture: texture `" + d.label + "` lacks the copy-source usage"});
  const GlFormat f = gl_format(d.format);
  // The first factor is widened, so the product is worked out in 64 bits: 100 x 50 texels of 4
  // bytes are 20000.
  const std::uint64_t bytes = std::uint64_t{size.width} * size.height * size.depth_or_array_layers * f.bytes;
  std::vector<std::byte> out(bytes);
  if (bytes == 0) return out;
  // With a buffer bound here, GL would write into that buffer and take the vector's address as an
  // offset.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The three settings make the packing exactly as tight as `bytes` assumes; padding would shift
  // the rows and need more room than the vector has.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
  // Serves 2D textures too: the region check and the test for emptiness leave them just z 0 and
  // depth 1, as this call requires.
  glGetTextureSubImage(src.texture.object()->name, static_cast<GLint>(src.mip_level),
                       static_cast<GLint>(src.origin.x), static_cast<GLint>(src.origin.y),
                       static_cast<GLint>(src.origin.z), static_cast<GLsizei>(size.width),
                       static_cast<GLsizei>(size.height),
                       static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type,
                       static_cast<GLsizei>(bytes), out.data());
  core.drain_gl_errors("read_texture");
  return out;
}

// ---- Adapter ----

const AdapterInfo& Adapter::info() const { return core_->info; }
const Limits& Adapter::limits() const { return core_->limits; }

// Asks the driver what it supports for the format. Copying and sampling are granted without a
// query; the rest depends on the answers. `create_texture` turns to this for each texture whose
// format, dimension and usage bits are known.
TextureFormatFeatures Adapter::texture_format_features(TextureFormat format) const {
  core_->use();
  const GlFormat f = gl_format(format);
  auto query = [&](GLenum pname) {
    // Starts as no support, so a query the driver leaves unanswered reads as a no. Support with
    // caveats is also taken as none.
    GLint v = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, f.internal, pname, 1, &v);
    return v == GL_FULL_SUPPORT;
  };
  TextureFormatFeatures out;
  out.allowed_usages = TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding;
  if (query(GL_FRAMEBUFFER_RENDERABLE)) out.allowed_usages |= TextureUsageRenderAttachment;
  // GL has no sRGB format for shader images, so the sRGB format is left out before the driver is
  // asked. Both loading and storing are required.
  if (format != TextureFormat::Rgba8UnormSrgb && query(GL_SHADER_IMAGE_LOAD) &&
      query(GL_SHADER_IMAGE_STORE))
    out.allowed_usages |= TextureUsageStorageBinding;
  if (query(GL_FILTER)) out.flags |= FormatFeatureFilterable;
  if (query(GL_FRAMEBUFFER_BLEND)) out.flags |= FormatFeatureBlendable;
  core_->drain_gl_errors("texture_format_features");
  return out;
}

// ---- Creation ----

namespace {

// A limit the driver does not answer, or answers with a negative number, becomes 0.
std::uint32_t get_u32(GLenum pname) {
  GLint v = 0;
  glGetIntegerv(pname, &v);
  return v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

std::uint32_t get_u32_indexed(GLenum pname, GLuint index) {
  GLint v = 0;
  glGetIntegeri_v(pname, index, &v);
  return v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

std::string gl_string(GLenum name) {
  // glGetString gives null on an error, which a std::string cannot be built from.
  const auto* s = reinterpret_cast<const char*>(glGetString(name));
  return s ? std::string(s) : std::string();
}

}  // namespace

std::expected<Gpu, GpuError> create_gpu(std::unique_ptr<GlContext> context) {
  // The context is owned from here on: an early return destroys it together with the failed
  // attempt.
  if (!context || !context->make_current())
    return std::unexpected(GpuError{ErrorKind::NoContext, "the GL context cannot be made current"});
  // The version comes as major times ten plus minor, so 4.5 is 45.
  const int version = epoxy_gl_version();
  GLint profile = 0;
  // Profiles exist from OpenGL 3.2 on; asking an older context would raise an error. There the
  // mask stays 0 and the test below refuses it.
  if (version >= 32) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  if (version < 45 || (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0)
    return std::unexpected(GpuError{ErrorKind::NoContext,
                                    format_text("OpenGL 4.5 core is needed, the context offers %d.%d%s",
                                                version / 10, version % 10,
                                                (profile & GL_CONTEXT_CORE_PROFILE_BIT) ? " core" : "")});
  auto core = std::make_shared<DeviceCore>();
  core->context = std::move(context);
  core->owner = std::this_thread::get_id();
  // If a check further down fails, the core's destructor clears this again.
  t_current_core = core.get();  // made current above

  AdapterInfo& info = core->info;
  info.name = gl_string(GL_RENDERER);
  info.vendor = gl_string(GL_VENDOR);
  info.driver_info = gl_string(GL_VERSION);
  info.shading_language = gl_string(GL_SHADING_LANGUAGE_VERSION);
  info.backend = Backend::Gl;
  info.driver = info.driver_info.find("Mesa") != std::string::npos ? "Mesa" : info.vendor;
  // These renderers run on the processor, and their names show in GL's renderer string. For other
  // names the device type keeps its default.
  for (const char* software : {"llvmpipe", "softpipe", "SwiftShader", "swrast"})
    if (info.name.find(software) != std::string::npos) info.device_type = DeviceType::Cpu;

  Limits& l = core->limits;
  l.max_texture_dimension_1d = get_u32(GL_MAX_TEXTURE_SIZE);
  l.max_texture_dimension_2d = get_u32(GL_MAX_TEXTURE_SIZE);
  l.max_texture_dimension_3d = get_u32(GL_MAX_3D_TEXTURE_SIZE);
  l.max_texture_array_layers = get_u32(GL_MAX_ARRAY_TEXTURE_LAYERS);
  l.max_uniform_buffer_binding_size = get_u32(GL_MAX_UNIFORM_BLOCK_SIZE);
  GLint64 ssbo = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &ssbo);
  l.max_storage_buffer_binding_size = ssbo > 0 ? static_cast<std::uint64_t>(ssbo) : 0;
  // GL names no buffer limit; the storage-block limit and 2 GiB bound what we hand out.
  l.max_buffer_size = std::max<std::uint64_t>(l.max_storage_buffer_binding_size, 1ull << 31);
  // A target needs both an attachment to write to and a shader output, so the smaller number
  // counts.
  l.max_color_attachments = std::min(get_u32(GL_MAX_COLOR_ATTACHMENTS), get_u32(GL_MAX_DRAW_BUFFERS));
  l.max_vertex_buffers = std::min<std::uint32_t>(get_u32(GL_MAX_VERTEX_ATTRIB_BINDINGS), 16);
  l.max_vertex_attributes = std::min<std::uint32_t>(get_u32(GL_MAX_VERTEX_ATTRIBS), 32);
  // WebGPU's 256 bytes, or more when the driver asks for more: code laid out for either
  // runs unchanged.
  l.min_uniform_buffer_offset_alignment =
      std::max<std::uint32_t>({get_u32(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT),
                               get_u32(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT), 256});
  for (GLuint i = 0; i < 3; ++i)
    l.max_compute_workgroup_size[i] = get_u32_indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i);
  l.max_compute_invocations_per_workgroup = get_u32(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
  // GL gives one limit per axis and the device offers a single one, so the smallest is taken:
  // 65535, 65535 and 1024 would give 1024.
  l.max_compute_workgroups_per_dimension = get_u32_indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0);
  for (GLuint i = 1; i < 3; ++i)
    l.max_compute_workgroups_per_dimension =
        std::min(l.max_compute_workgroups_per_dimension,
                 get_u32_indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i));
  // The shaders' BINDING macro lays groups and bindings out in one flat range, so the context must
  // offer a unit for each possible pair.
  const std::uint32_t units = kMaxBindGroups * kBindingsPerGroup;
  if (get_u32(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS) < units ||
      get_u32(GL_MAX_UNIFORM_BUFFER_BINDINGS) < units)
    return std::unexpected(GpuError{ErrorKind::NoContext,
                                    format_text("the context has fewer than %u texture units or "
                                                "uniform-buffer bindings", units)});

  // Debug output has been part of OpenGL since 4.3; the extension's name covers drivers that list
  // it separately.
  core->debug_output = epoxy_has_gl_extension("GL_KHR_debug") || version >= 43;
  if (core->debug_output) {
    glEnable(GL_DEBUG_OUTPUT);
    // Makes the driver call `debug_message` within the failing call and on this thread. Without it
    // messages could come late or from a driver thread, past the scope and the error count they
    // belong to.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debug_message, core.get());
    // The order matters, as a later rule overrides an earlier one: first the whole stream is
    // turned off, then errors alone are turned back on.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  }
  GLint strategy = 0;
  glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
  // Only such a context tells of resets. For others `check_reset` does not ask.
  core->robust = strategy == GL_LOSE_CONTEXT_ON_RESET;

  // Every pass renders into a texture with row 0 at the top and depth 0..1 (WebGPU's
  // conventions); sRGB attachments encode on write.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  while (glGetError() != GL_NO_ERROR) {
  }
  // Errors from the queries and settings above belong to no caller. The flags were emptied by the
  // loop; clearing the count too keeps the first `drain_gl_errors` from taking a new flag for one
  // already reported.
  core->callback_errors = 0;

  // The three handles share one core, and with it the context, the limits and the error scopes; it
  // lives until the last of them and of the objects made from them is gone.
  Gpu gpu{Adapter(core), Device(core), Queue(core)};
  return gpu;
}

}  // namespace brevanto::gpu
