// The value vocabulary of the GPU device layer: texture formats and usages, the
// descriptors of textures, buffers, samplers, bind-group layouts and pipelines, and the
// errors the device reports. WebGPU-shaped, so that the canvas and compositor code reads in
// the terms of that standard; the device (device/device.hpp) maps it onto OpenGL 4.5 core.
//
// Bind groups are fixed binding units: binding b of group g is the OpenGL unit
// g * kBindingsPerGroup + b, the same number for texture units, uniform-buffer and
// storage-buffer binding points. GLSL programs name it as `layout(binding = BINDING(g, b))`
// (the macro is part of every compiled program's preamble, device/device.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/enum_table.hpp"

namespace brevanto::gpu {

inline constexpr std::uint32_t kMaxBindGroups = 4;
inline constexpr std::uint32_t kBindingsPerGroup = 8;

// The OpenGL unit of binding `binding` in group `group`.
constexpr std::uint32_t binding_unit(std::uint32_t group, std::uint32_t binding) {
  return group * kBindingsPerGroup + binding;
}

// ---- Errors ----

enum class ErrorKind : std::uint8_t {
  Validation,   // an invalid call (wrong argument, wrong state, failed shader compile)
  OutOfMemory,  // an allocation the driver refused
  Internal,     // the driver failed in a way no call caused
  Lost,         // the device is lost; nothing more is drawn
  NoContext,    // no GL context could be created (no EGL device, no window system)
};

struct GpuError {
  ErrorKind kind = ErrorKind::Validation;
  std::string text;
  // "validation error: …", "out of memory: …", "internal error: …", "device lost: …",
  // "no GPU context: …".
  std::string message() const;
  bool operator==(const GpuError&) const = default;
};

// Which errors an error scope catches.
enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

// Why a device was lost.
enum class LostReason : std::uint8_t { Unknown, Destroyed };

// ---- Adapter ----

enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, WebGpu };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct AdapterInfo {
  std::string name;         // GL_RENDERER
  std::string vendor;       // GL_VENDOR
  Backend backend = Backend::Gl;
  DeviceType device_type = DeviceType::Other;
  std::string driver;       // the driver's name ("Mesa" when GL_VERSION names it)
  std::string driver_info;  // GL_VERSION
  std::string shading_language;  // GL_SHADING_LANGUAGE_VERSION
};

struct Limits {
  std::uint32_t max_texture_dimension_1d = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_texture_dimension_3d = 0;
  std::uint32_t max_texture_array_layers = 0;
  std::uint32_t max_bind_groups = kMaxBindGroups;
  std::uint32_t max_bindings_per_bind_group = kBindingsPerGroup;
  std::uint32_t max_uniform_buffer_binding_size = 0;
  std::uint64_t max_storage_buffer_binding_size = 0;
  std::uint64_t max_buffer_size = 0;
  std::uint32_t max_color_attachments = 0;
  std::uint32_t max_vertex_buffers = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::array<std::uint32_t, 3> max_compute_workgroup_size{};
  std::uint32_t max_compute_invocations_per_workgroup = 0;
  std::uint32_t max_compute_workgroups_per_dimension = 0;
};

// ---- Textures ----

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  R16Float,
  R32Float,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Rgba16Float,
  Rgba32Float,
};

// Bytes of one texel of the format.
std::uint32_t bytes_per_texel(TextureFormat format);

// Texture usage bits.
enum TextureUsage : std::uint32_t {
  TextureUsageCopySrc = 1u << 0,
  TextureUsageCopyDst = 1u << 1,
  TextureUsageTextureBinding = 1u << 2,
  TextureUsageStorageBinding = 1u << 3,
  TextureUsageRenderAttachment = 1u << 4,
};

// What the adapter can do with a format.
enum FormatFeature : std::uint32_t {
  FormatFeatureFilterable = 1u << 0,
  FormatFeatureBlendable = 1u << 1,
};

struct TextureFormatFeatures {
  std::uint32_t allowed_usages = 0;  // TextureUsage bits
  std::uint32_t flags = 0;           // FormatFeature bits
};

enum class TextureDimension : std::uint8_t { D2, D3 };

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  bool operator==(const Extent3d&) const = default;
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

struct TextureDescriptor {
  std::string label;
  Extent3d size{};
  std::uint32_t mip_level_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;  // TextureUsage bits
};

struct TextureViewDescriptor {
  std::string label;
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count;  // none: to the last level
};

// How bytes in memory are laid out for a texture copy.
struct ImageDataLayout {
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;   // a multiple of the texel size
  std::uint32_t rows_per_image = 0;  // 0: the copy's height
};

// ---- Buffers ----

enum BufferUsage : std::uint32_t {
  BufferUsageMapRead = 1u << 0,
  BufferUsageMapWrite = 1u << 1,
  BufferUsageCopySrc = 1u << 2,
  BufferUsageCopyDst = 1u << 3,
  BufferUsageIndex = 1u << 4,
  BufferUsageVertex = 1u << 5,
  BufferUsageUniform = 1u << 6,
  BufferUsageStorage = 1u << 7,
};

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // BufferUsage bits
};

// ---- Samplers ----

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

// ---- Bind-group layouts ----

enum ShaderStage : std::uint32_t {
  ShaderStageVertex = 1u << 0,
  ShaderStageFragment = 1u << 1,
  ShaderStageCompute = 1u << 2,
};

enum class BindingKind : std::uint8_t { UniformBuffer, StorageBuffer, Texture, Sampler };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat };
enum class TextureViewDimension : std::uint8_t { D2, D3 };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // ShaderStage bits
  BindingKind kind = BindingKind::UniformBuffer;
  // Buffers.
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;
  // Textures.
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  // OpenGL samples a texture through the sampler bound to its own unit: a texture read
  // through a sampler names the sampler's binding here, as {group, binding}, and the
  // sampler bound there at draw time is attached to this texture's unit. A texture without
  // one is read by exact loads (texelFetch) only.
  std::optional<std::array<std::uint32_t, 2>> sampler;
  // Samplers.
  bool filtering = true;
  bool operator==(const BindGroupLayoutEntry&) const = default;

  static BindGroupLayoutEntry uniform(std::uint32_t binding, std::uint32_t visibility,
                                      bool dynamic = false, std::uint64_t min_size = 0) {
    BindGroupLayoutEntry e;
    e.binding = binding;
    e.visibility = visibility;
    e.kind = BindingKind::UniformBuffer;
    e.has_dynamic_offset = dynamic;
    e.min_binding_size = min_size;
    return e;
  }
  static BindGroupLayoutEntry storage(std::uint32_t binding, std::uint32_t visibility,
                                      bool dynamic = false, std::uint64_t min_size = 0) {
    BindGroupLayoutEntry e = uniform(binding, visibility, dynamic, min_size);
    e.kind = BindingKind::StorageBuffer;
    return e;
  }
  // A texture; `sampler_at` = {group, binding} of the sampler it is read through.
  static BindGroupLayoutEntry texture(std::uint32_t binding, std::uint32_t visibility,
                                      std::optional<std::array<std::uint32_t, 2>> sampler_at = {},
                                      TextureSampleType sample = TextureSampleType::Float,
                                      TextureViewDimension dimension = TextureViewDimension::D2) {
    BindGroupLayoutEntry e;
    e.binding = binding;
    e.visibility = visibility;
    e.kind = BindingKind::Texture;
    e.sampler = sampler_at;
    e.sample_type = sample;
    e.view_dimension = dimension;
    return e;
  }
  static BindGroupLayoutEntry sampler_binding(std::uint32_t binding, std::uint32_t visibility,
                                              bool filtering = true) {
    BindGroupLayoutEntry e;
    e.binding = binding;
    e.visibility = visibility;
    e.kind = BindingKind::Sampler;
    e.filtering = filtering;
    return e;
  }
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

// ---- Pipelines ----

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Unorm8x4, Uint32 };
enum class VertexStepMode : std::uint8_t { Vertex, Instance };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha,
  Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha, Constant, OneMinusConstant,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
  bool operator==(const BlendComponent&) const = default;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  // Premultiplied over: colour = source + destination · (1 − source alpha), alpha likewise.
  static BlendState premultiplied_alpha_blending();
  bool operator==(const BlendState&) const = default;
};

enum ColorWrite : std::uint32_t {
  ColorWriteRed = 1u << 0,
  ColorWriteGreen = 1u << 1,
  ColorWriteBlue = 1u << 2,
  ColorWriteAlpha = 1u << 3,
  ColorWriteAll = 0xF,
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;  // none: replace
  std::uint32_t write_mask = ColorWriteAll;
};

struct Color {
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
};

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

// Polling the device: Poll checks without blocking, Wait blocks until the work is done.
enum class Maintain : std::uint8_t { Poll, Wait };

// The index of one queue submission, counted from 1.
using SubmissionIndex = std::uint64_t;

}  // namespace brevanto::gpu

namespace brevanto::record {
template <>
struct EnumInfo<gpu::TextureFormat> {
  static constexpr std::string_view type_name = "TextureFormat";
  static constexpr std::array<EnumEntry, 7> entries{{
      {"r8unorm", ""}, {"r16float", ""}, {"r32float", ""}, {"rgba8unorm", ""},
      {"rgba8unorm-srgb", ""}, {"rgba16float", ""}, {"rgba32float", ""},
  }};
};
template <>
struct EnumInfo<gpu::Backend> {
  static constexpr std::string_view type_name = "Backend";
  static constexpr std::array<EnumEntry, 6> entries{{
      {"noop", ""}, {"vulkan", ""}, {"metal", ""}, {"dx12", ""}, {"gl", ""}, {"webgpu", ""},
  }};
};
template <>
struct EnumInfo<gpu::DeviceType> {
  static constexpr std::string_view type_name = "DeviceType";
  static constexpr std::array<EnumEntry, 5> entries{{
      {"other", ""}, {"integratedGpu", ""}, {"discreteGpu", ""}, {"virtualGpu", ""}, {"cpu", ""},
  }};
};
template <>
struct EnumInfo<gpu::ErrorKind> {
  static constexpr std::string_view type_name = "ErrorKind";
  static constexpr std::array<EnumEntry, 5> entries{{
      {"validation", "validation error"}, {"outOfMemory", "out of memory"},
      {"internal", "internal error"}, {"lost", "device lost"}, {"noContext", "no GPU context"},
  }};
};
}  // namespace brevanto::record
