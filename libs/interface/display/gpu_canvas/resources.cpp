// Creating the canvas and its shared record, and the settings handed to it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/gpu_info.hpp"
#include "interface/display/gpu_canvas/layer_compositor.hpp"
#include "gpu/compositor/compositor.hpp"
#include "base/enum_table.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::gpu_canvas {

namespace {

// Builds the canvas's GPU objects and changes the settings kept with them. with_tile picks the
// tile size and float policy from arguments, environment and device limits, fills a Resources
// record with layouts, pipelines and samplers, and then places it in the shared store. The setters
// and build_layer_compositor rely on the pointers with_tile has set. They change the record under
// the store's exclusive lock and leave it alone when it is gone.
constexpr std::string_view kCanvasLog = "brevanto_ui::gpu_canvas";

// The vertex state has no buffers, so the entry points passed in must build their positions from
// the vertex index. Without blend the pass replaces what the target held.
gpu::RenderPipeline make_pipeline(gpu::Device& device, const std::string& label, const gpu::PipelineLayout& layout,
                                  const gpu::ShaderModule& module, const char* vs, const char* fs,
                                  gpu::TextureFormat format, bool blend) {
  gpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = layout;
  d.vertex = {module, vs, {}};
  gpu::ColorTargetState target;
  target.format = format;
  if (blend) {
    // Premultiplied over; alpha = source·(1 − destination alpha) + destination.
    gpu::BlendState b;
    b.color = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
    // Source alpha 0.4 over destination alpha 0.5 gives 0.4 · 0.5 + 0.5 = 0.7.
    b.alpha = {gpu::BlendFactor::OneMinusDstAlpha, gpu::BlendFactor::One, gpu::BlendOperation::Add};
    target.blend = b;
  }
  d.fragment = gpu::FragmentState{module, fs, {target}};
  return device.create_render_pipeline(d);
}

// The LOD range of 0 to 32 does not cut off mip levels in practice; only the filter between levels
// differs from caller to caller.
gpu::Sampler make_sampler(gpu::Device& device, const char* label, gpu::FilterMode mip) {
  gpu::SamplerDescriptor s;
  s.label = label;
  s.mag_filter = gpu::FilterMode::Linear;
  s.min_filter = gpu::FilterMode::Linear;
  s.mipmap_filter = mip;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  return device.create_sampler(s);
}

// Writes to such a target are sRGB-encoded by the hardware, so the shader must hand over linear
// values. Any other format counts as not encoding.
bool is_srgb_format(gpu::TextureFormat f) { return f == gpu::TextureFormat::Rgba8UnormSrgb; }

}  // namespace

std::string_view policy_name(HighPolicy p) {
  switch (p) {
    case HighPolicy::Off: return "Off";
    case HighPolicy::Budget: return "Budget";
    case HighPolicy::Always: return "Always";
  }
  // Reached only by a value outside the enumerators.
  return "Off";
}

// The environment value wins over the requested one, which wins over the default, and the result
// is then clamped to 64 up to the device limit. With "16" the edge becomes 64; with "abc" the
// requested value stands.
std::uint32_t tile_edge(std::optional<std::uint32_t> requested, const char* env, std::uint32_t max2d) {
  std::uint64_t t = requested.value_or(kDefaultTile);
  if (env != nullptr) {
    // Digits with an optional leading "+" and nothing else: white space, which the
    // number reader trims, makes the value invalid here.
    const std::string_view s(env);
    // The cast matters: isspace is undefined for a negative char.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // The empty test comes first because front and back need at least one character.
    const auto v = s.empty() || space(s.front()) || space(s.back()) ? std::nullopt : parse_unsigned(s);
    // A number beyond 32 bits is ignored like other invalid text, not clamped to the maximum.
    if (v && *v <= 0xFFFF'FFFFull) t = *v;
  }
  // Raising the upper bound to at least 64 keeps it from falling below the lower one, which
  // std::clamp does not allow.
  const std::uint64_t hi = std::max<std::uint32_t>(max2d, 64);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(t, 64, hi));
}

// Missing device support overrides the environment, so "1" cannot force a float canvas on. Text
// other than "0" and "1" means Budget, the same as no variable.
HighPolicy high_policy(bool supported, const char* env) {
  if (!supported) return HighPolicy::Off;
  if (env == nullptr) return HighPolicy::Budget;
  const std::string_view s(env);
  if (s == "0") return HighPolicy::Off;
  if (s == "1") return HighPolicy::Always;
  return HighPolicy::Budget;
}

// A quarter of the memory, but at least 512 MiB, and 4 GiB when the amount is unknown. 16 GiB
// gives 4 GiB; 1 GiB would give 256 MiB and is raised to 512 MiB.
std::uint64_t texture_budget(std::optional<std::uint64_t> memory) {
  if (!memory) return 4ull << 30;
  return std::max<std::uint64_t>(*memory / 4, 512ull << 20);
}

// Filtering is required besides the usages because the canvas reads its tiles and tables through a
// linear sampler.
bool float_canvas_supported(const gpu::Adapter& adapter) {
  const gpu::TextureFormatFeatures f = adapter.texture_format_features(gpu::TextureFormat::Rgba16Float);
  const std::uint32_t need = gpu::TextureUsageCopySrc | gpu::TextureUsageCopyDst |
                             gpu::TextureUsageTextureBinding | gpu::TextureUsageRenderAttachment;
  // Comparing the masked bits with the full set demands every needed usage, where a plain non-zero
  // test would accept one of them.
  return (f.allowed_usages & need) == need && (f.flags & gpu::FormatFeatureFilterable) != 0;
}

// Accepts a table only if its byte count is exactly n³ times the texel size: n = 33 with 4 bytes
// needs 143748. A side below 2 has nothing to interpolate between, and a product that overflows is
// refused.
bool lut_size_ok(std::uint32_t n, std::size_t bytes, std::uint32_t max3d, std::uint32_t texel) {
  if (n <= 1 || n > max3d) return false;
  std::uint64_t cube = 0;
  if (__builtin_mul_overflow(std::uint64_t{n}, std::uint64_t{n}, &cube) ||
      __builtin_mul_overflow(cube, std::uint64_t{n}, &cube) || __builtin_mul_overflow(cube, std::uint64_t{texel}, &cube))
    return false;
  return cube == bytes;
}

// Expects a byte count already checked by lut_size_ok, because the upload takes n³ texels from the
// span without testing it.
gpu::BindGroup lut_bind_group(gpu::Device& device, gpu::Queue& queue, const gpu::BindGroupLayout& layout,
                              std::uint32_t n, std::span<const std::uint8_t> bytes, gpu::TextureFormat format) {
  gpu::TextureDescriptor t;
  t.label = "qv_display_lut";
  t.size = {n, n, n};
  t.dimension = gpu::TextureDimension::D3;
  t.format = format;
  t.usage = gpu::TextureUsageTextureBinding | gpu::TextureUsageCopyDst;
  gpu::Texture tex = device.create_texture(t);
  // Four channels of two bytes or of one. It sets the row stride below, so a format with another
  // texel size would need its own case.
  const std::uint32_t texel = format == gpu::TextureFormat::Rgba16Float ? 8 : 4;
  // Rows are tightly packed, n to a layer: n = 33 in half floats gives rows of 264 bytes.
  queue.write_texture({tex, 0, {}}, std::as_bytes(bytes), {0, texel * n, n}, {n, n, n});
  return device.create_bind_group({"qv_display_lut", layout, {{0, tex.create_view()}}});
}

// Keeps a pointer to g, which the setters use later, so g must outlive the canvas. The layouts
// created here have to match the shaders' bindings and the bind groups built elsewhere, entry by
// entry.
GpuCanvas GpuCanvas::with_tile(gpu::Gpu& g, gpu::TextureFormat target, std::optional<std::uint32_t> tile,
                               CompositorFactory compositor) {
  using E = gpu::BindGroupLayoutEntry;
  constexpr std::uint32_t VS = gpu::ShaderStageVertex, FS = gpu::ShaderStageFragment;
  GpuCanvas c;
  c.gpu_ = &g;
  c.target_ = target;
  c.factory_ = std::move(compositor);
  gpu::Device& dev = g.device;
  const std::uint32_t max2d = dev.limits().max_texture_dimension_2d;
  c.tile_ = tile_edge(tile, std::getenv("BREVANTO_GPU_TILE"), max2d);
  c.high_ = high_policy(float_canvas_supported(g.adapter), std::getenv("BREVANTO_CANVAS_F16"));
  // Depends on the device alone: switching the float canvas off by environment still leaves
  // half-float display tables available.
  c.float_luts_ = float_canvas_supported(g.adapter);
  c.health_ = DeviceHealth::watch(dev, [](gpu::HealthLogLevel level, std::string_view target, std::string_view text) {
    logging::log(level == gpu::HealthLogLevel::Error ? logging::Level::Error : logging::Level::Warn, target,
                 std::string(text));
  });

  // Filled as a local and moved into the store at the end, so the lock is not held while shaders
  // and pipelines are created.
  Resources r;
  // qv_canvas: view (uniform + sampler), tile (texture read through the view's sampler +
  // rectangle), lookup table (3D texture through the same sampler).
  const gpu::ShaderModule canvas = dev.create_shader_module({"qv_canvas", kCanvasProgram});
  // 128 bytes are the 32 floats of view_uniform; both stages read them.
  r.view_layout = dev.create_bind_group_layout(
      {"qv_canvas_view", {E::uniform(0, VS | FS, false, 128), E::sampler_binding(1, FS)}});
  r.tile_layout = dev.create_bind_group_layout(
      {"qv_canvas_tile", {E::texture(0, FS, std::array<std::uint32_t, 2>{0, 1}), E::uniform(1, VS | FS, false, 16)}});
  r.lut_layout = dev.create_bind_group_layout(
      {"qv_display_lut",
       {E::texture(0, FS, std::array<std::uint32_t, 2>{0, 1}, gpu::TextureSampleType::Float,
                   gpu::TextureViewDimension::D3)}});
  const gpu::PipelineLayout canvas_layout =
      dev.create_pipeline_layout({"qv_canvas", {r.view_layout, r.tile_layout, r.lut_layout}});
  // Shares group 0 with the tile layout and needs nothing more, so paint can bind the view once
  // and draw the shadow before a tile or table is bound.
  const gpu::PipelineLayout shadow_layout = dev.create_pipeline_layout({"qv_canvas_shadow", {r.view_layout}});
  r.shadow_pipeline = make_pipeline(dev, "qv_canvas_shadow", shadow_layout, canvas, "vs_shadow", "fs_shadow", target, true);
  r.tile_pipeline = make_pipeline(dev, "qv_canvas_tile", canvas_layout, canvas, "vs_tile", "fs_tile", target, true);
  r.sampler = make_sampler(dev, "qv_canvas_trilinear", gpu::FilterMode::Linear);

  const gpu::ShaderModule mip = dev.create_shader_module({"qv_mip", kMipProgram});
  r.mip_layout = dev.create_bind_group_layout(
      {"qv_mip", {E::texture(0, FS, std::array<std::uint32_t, 2>{0, 1}), E::sampler_binding(1, FS)}});
  const gpu::PipelineLayout mip_layout = dev.create_pipeline_layout({"qv_mip", {r.mip_layout}});
  r.mip_pipeline = make_pipeline(dev, "qv_mip", mip_layout, mip, "vs", "fs", gpu::TextureFormat::Rgba8Unorm, false);
  // With the policy Off the two 16F pipelines stay unset, so code using them must depend on the
  // same policy.
  if (c.high_ != HighPolicy::Off)
    r.mip_pipeline_16f = make_pipeline(dev, "qv_mip_16f", mip_layout, mip, "vs", "fs", gpu::TextureFormat::Rgba16Float, false);
  r.mip_sampler = make_sampler(dev, "qv_mip", gpu::FilterMode::Nearest);

  const gpu::ShaderModule encode = dev.create_shader_module({"qv_encode", kEncodeProgram});
  // The encode shader fetches single texels without a sampler, so the chunk may have a float
  // format that cannot be filtered.
  r.encode_layout = dev.create_bind_group_layout(
      {"qv_encode", {E::texture(0, FS, std::nullopt, gpu::TextureSampleType::UnfilterableFloat), E::uniform(1, FS, false, 16)}});
  const gpu::PipelineLayout encode_layout = dev.create_pipeline_layout({"qv_encode", {r.encode_layout}});
  r.encode_pipeline = make_pipeline(dev, "qv_encode", encode_layout, encode, "vs", "fs", gpu::TextureFormat::Rgba8Unorm, false);
  if (c.high_ != HighPolicy::Off)
    r.encode_pipeline_16f =
        make_pipeline(dev, "qv_encode_16f", encode_layout, encode, "vs", "fs", gpu::TextureFormat::Rgba16Float, false);

  // The identity table: the eight corners of the RGB cube, alpha 0.
  std::vector<std::uint8_t> identity(2 * 2 * 2 * 4, 0);
  // The bits of i are red, green and blue, with red running fastest as in the texture's rows: i =
  // 5 gives 255, 0, 255.
  for (std::uint32_t i = 0; i < 8; ++i) {
    identity[i * 4 + 0] = (i & 1) ? 255 : 0;
    identity[i * 4 + 1] = (i & 2) ? 255 : 0;
    identity[i * 4 + 2] = (i & 4) ? 255 : 0;
  }
  r.identity_lut = lut_bind_group(dev, g.queue, r.lut_layout, 2, identity);

  r.health = c.health_;
  r.texture_budget = texture_budget(physical_memory());
  r.output_linear = is_srgb_format(target);
  r.dx12 = g.adapter.info().backend == gpu::Backend::Dx12;

  c.store_ = std::make_shared<Store>();
  {
    std::unique_lock lock(c.store_->lock);
    c.store_->resources.emplace(std::move(r));
  }
  logging::log(logging::Level::Info, kCanvasLog,
               "gpu canvas: target " + std::string(record::name_of(target)) + ", max texture " +
                   std::to_string(max2d) + ", tile " + std::to_string(c.tile_) + ", 16F canvas " +
                   std::string(policy_name(c.high_)));
  return c;
}

// No bytes removes the table, and the view falls back to the identity one. A table of the wrong
// size is logged and the previous one stays in use.
void GpuCanvas::set_display_lut(std::uint64_t doc, std::uint32_t display, std::uint32_t n,
                                std::optional<std::span<const std::uint8_t>> bytes) {
  if (health_->faulted()) return;
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return;
  Resources& r = *store_->resources;
  const auto key = std::make_pair(doc, display);
  // The signature belongs to the earlier table and is dropped before the checks, so a rejected
  // table leaves none behind either.
  r.lut_signatures.erase(key);
  if (!bytes) {
    r.luts.erase(key);
    r.lut_decoded.erase(key);
    return;
  }
  // n³·4 in 64 bits: the 32-bit product wraps for large n and could let a wrong size pass.
  if (!lut_size_ok(n, bytes->size(), gpu_->device.limits().max_texture_dimension_3d)) {
    logging::log(logging::Level::Warn, "brevanto_ui::gpu_canvas",
                 "set_display_lut: " + std::to_string(bytes->size()) + " bytes for a " + std::to_string(n) +
                     "\u00b3 LUT; ignored");
    return;
  }
  r.luts[key] = lut_bind_group(gpu_->device, gpu_->queue, r.lut_layout, n, *bytes);
  // These are 8-bit display values. A flag left from an earlier half-float table would make the
  // shader encode them a second time.
  r.lut_decoded.erase(key);
}

// Takes the same route as the 8-bit setter with 8 bytes per texel, but has no way to remove a
// table. It also refuses the table when the device cannot filter half floats.
void GpuCanvas::set_display_lut_f16(std::uint64_t doc, std::uint32_t display, std::uint32_t n,
                                    std::span<const std::uint16_t> texels) {
  if (health_->faulted()) return;
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return;
  Resources& r = *store_->resources;
  const auto key = std::make_pair(doc, display);
  r.lut_signatures.erase(key);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()), texels.size_bytes());
  if (!float_luts_ || !lut_size_ok(n, bytes.size(), gpu_->device.limits().max_texture_dimension_3d, 8)) {
    logging::log(logging::Level::Warn, "brevanto_ui::gpu_canvas",
                 "set_display_lut_f16: " + std::to_string(bytes.size()) + " bytes for a " + std::to_string(n) +
                     "\u00b3 half-float LUT; ignored");
    return;
  }
  r.luts[key] = lut_bind_group(gpu_->device, gpu_->queue, r.lut_layout, n, bytes, gpu::TextureFormat::Rgba16Float);
  // Tells prepare to add 4 to the display mode, which makes the shader encode after the lookup.
  r.lut_decoded[key] = true;
}

void apply_style(GpuCanvas& canvas, const CanvasStyle& style) { canvas.set_style(style); }

void GpuCanvas::set_style(const CanvasStyle& style) {
  // Set every frame: the same style is no change of the store (its lock counts changes).
  {
    std::shared_lock lock(store_->lock);
    if (!store_->resources || store_->resources->style == style) return;
  }
  std::unique_lock lock(store_->lock);
  // The resources are tested again because the lock was released between the comparison and this
  // write.
  if (store_->resources) store_->resources->style = style;
}

void GpuCanvas::set_focus(std::optional<Rect> focus) {
  std::unique_lock lock(store_->lock);
  if (store_->resources) store_->resources->focus = focus;
}

// Must follow with_tile, which sets the device, health and store used here. A failure is not
// fatal: the error becomes the status text and the store's slot is left as it was.
void GpuCanvas::build_layer_compositor() {
  namespace gc = gpu::compositor;
  auto made = gc::Compositor::try_new_with_format(
      gpu_->device, gc::Compositor::preferred_acc_format(gpu_->adapter), {},
      [](std::string_view target, std::string_view line) { logging::log(logging::Level::Info, target, std::string(line)); });
  if (made) {
    (*made)->set_health(health_);
    // Read before the move below, which leaves the pointer in the result empty.
    layer_compositor_status_ = std::string(gc::format_name((*made)->acc_format())) + " accumulator";
    layer_compositor_ = std::move(*made);
    // The canvas composites through this same compositor: one set of pipelines and caches
    // per device. The factory stays for a slot emptied later.
    std::unique_lock lock(store_->lock);
    // Fills the slot only if it is empty and holds no recorded error, so a compositor already in
    // use is not replaced.
    if (store_->resources && !store_->resources->compositor && !store_->resources->compositor_error)
      store_->resources->compositor = shared_layer_compositor(layer_compositor_);
  } else {
    logging::log(logging::Level::Warn, "brevanto_gpu", made.error());
    layer_compositor_status_ = made.error();
  }
}

}  // namespace brevanto::gpu_canvas
