/*
 * Builds the compositor's layouts and pipelines, divides its memory budget, derives page and chunk
 * sides and caches pattern textures. new_with_format fills the Kit in order of dependency and ends
 * with set_texture_limit; try_new_with_format wraps it and returns GPU errors as text. Accumulator
 * pipelines are required, whereas a failure among the effect-map pipelines only leaves fx_ok_
 * false. The setters can be called again later and drop cached work that no longer fits.
 * pattern_view depends on pattern_mode and cmyk_space, which must be set before the call.
 */
#include "gpu/compositor/compositor.hpp"

#include <algorithm>
#include <cstdio>

#include "base/assert.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "doc/model/pattern.hpp"
#include "gpu/compositor/kernels.hpp"
#include "gpu/compositor/op_words.hpp"

namespace brevanto::gpu::compositor {

namespace {

constexpr std::array<Kernel, 12> kCompositeKernels{Kernel::Content, Kernel::Mask,    Kernel::Blend,      Kernel::Atop,
                                                   Kernel::Adjust,  Kernel::AdjMix,  Kernel::Lerp,       Kernel::FxInit,
                                                   Kernel::FxPaint, Kernel::FxMerge, Kernel::FxStroke,   Kernel::FxStrokeEnd};
// Built for two target formats each, unlike the kernels above, which are built for the accumulator
// format alone.
constexpr std::array<Kernel, 9> kMapKernels{Kernel::MShift, Kernel::MDilate,     Kernel::MBlur,
                                            Kernel::MGlow,  Kernel::MFinish,     Kernel::MBevelH,
                                            Kernel::MBevelShade, Kernel::MStroke, Kernel::MBevelTex};

RenderPipeline make_pipeline(Device& device, const Kit& kit, std::string_view entry, TextureFormat format) {
  return device.create_render_pipeline({std::string(entry), kit.pipeline_layout, {kit.module, "vs", {}},
                                        PrimitiveTopology::TriangleList,
                                        FragmentState{kit.module, std::string(entry), {{format, std::nullopt}}}});
}

std::string_view mode_name(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap: return "Bitmap";
    case ColorMode::Grayscale: return "Grayscale";
    case ColorMode::Indexed: return "Indexed";
    case ColorMode::Rgb: return "RGB";
    case ColorMode::Cmyk: return "CMYK";
    case ColorMode::Lab: return "Lab";
    case ColorMode::Multichannel: return "Multichannel";
    case ColorMode::Duotone: return "Duotone";
  }
  return "RGB";
}

}  // namespace

std::string_view format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba32Float: return "RGBA32Float";
    case TextureFormat::Rgba16Float: return "RGBA16Float";
    case TextureFormat::R32Float: return "R32Float";
    case TextureFormat::R16Float: return "R16Float";
    default: return "other";
  }
}

Compositor::Compositor() : owner_(std::this_thread::get_id()) {}

const RenderPipeline& Kit::pipeline(Kernel k, TextureFormat f) const {
  // Clear is not in this table but in Kit::clear, and the map kernels are present only when fx_ok_
  // is true; asking for either otherwise trips the assertion.
  const auto it = pipelines.find({k, f});
  BREVANTO_ASSERT(it != pipelines.end(), "no compositor pipeline for this kernel and target format");
  return it->second;
}

TextureFormat Compositor::preferred_acc_format(const TextureFormatFeatures& rgba32f) {
  return (rgba32f.allowed_usages & TextureUsageRenderAttachment) != 0 ? TextureFormat::Rgba32Float
                                                                        : TextureFormat::Rgba16Float;
}

TextureFormat Compositor::preferred_acc_format(const Adapter& adapter) {
  return preferred_acc_format(adapter.texture_format_features(TextureFormat::Rgba32Float));
}

std::unique_ptr<Compositor> Compositor::new_with_format(Device& device, TextureFormat acc, const BuildOptions& options,
                                                        const InfoLog& log) {
  std::unique_ptr<Compositor> c(new Compositor());
  Kit& kit = c->kit_;
  kit.module = device.create_shader_module({"qv_compose", kCompositeProgram});
  kit.uniforms_layout = device.create_bind_group_layout(
      {"qv_compose_uniforms",
       {BindGroupLayoutEntry::uniform(0, ShaderStageVertex | ShaderStageFragment, true, 16),
        BindGroupLayoutEntry::uniform(1, ShaderStageFragment, true, kOpWords * 4)}});
  // Eight texture bindings shared by every kernel. The unfilterable sample type admits 32-bit
  // float textures, which can't be filtered by default.
  std::vector<BindGroupLayoutEntry> tex;
  for (std::uint32_t b = 0; b < 8; ++b)
    tex.push_back(BindGroupLayoutEntry::texture(b, ShaderStageFragment, std::nullopt, TextureSampleType::UnfilterableFloat));
  kit.textures_layout = device.create_bind_group_layout({"qv_compose_textures", tex});
  kit.pipeline_layout = device.create_pipeline_layout({"qv_compose", {kit.uniforms_layout, kit.textures_layout}});
  for (Kernel k : kCompositeKernels) kit.pipelines[{k, acc}] = make_pipeline(device, kit, *entry_point(k), acc);
  kit.clear = make_pipeline(device, kit, *entry_point(Kernel::Clear), acc);

  // These inner scopes keep effect-map errors away from the caller's scopes, which still receive
  // those of the pipelines above. The results wait in maps and enter the kit only if both scopes
  // stay empty, so one failure withholds all of them. Scopes form a stack, hence Internal is
  // popped first.
  device.push_error_scope(ErrorFilter::Validation);
  device.push_error_scope(ErrorFilter::Internal);
  std::vector<std::pair<std::pair<Kernel, TextureFormat>, RenderPipeline>> maps;
  for (Kernel k : kMapKernels)
    for (TextureFormat f : {TextureFormat::R32Float, TextureFormat::R16Float}) {
      const std::string entry = options.break_map_pipelines ? std::string("fs_missing") : std::string(*entry_point(k));
      maps.push_back({{k, f}, make_pipeline(device, kit, entry, f)});
    }
  const std::optional<GpuError> internal = device.pop_error_scope();
  const std::optional<GpuError> validation = device.pop_error_scope();
  const std::optional<GpuError>& err = internal ? internal : validation;
  if (!err) {
    for (auto& [key, p] : maps) kit.pipelines[key] = std::move(p);
    c->fx_ok_ = true;
  } else {
    c->fx_ok_ = false;
    const std::string line = "GPU compositor: no effect-map pipelines (" + err->message() + "); layer effects use the CPU";
    if (log)
      log("brevanto_gpu", line);
    else
      std::fprintf(stderr, "[INFO brevanto_gpu] %s\n", line.c_str());
  }
  // A bind group has to fill all eight texture bindings, so a pass that reads fewer needs some
  // view for the rest.
  Tex dummy = Tex::create(device, "qv_compose_dummy", 1, 1, TextureFormat::Rgba8Unorm, TextureUsageTextureBinding);
  kit.placeholder = dummy.view;
  c->acc_format_ = acc;
  c->max_texture_ = device.limits().max_texture_dimension_2d;
  // max_texture_ must be set first, because the limit is clamped to it.
  c->set_texture_limit(c->max_texture_);
  return c;
}

std::expected<std::unique_ptr<Compositor>, std::string> Compositor::try_new_with_format(
    Device& device, TextureFormat acc, const BuildOptions& options, const InfoLog& log) {
  device.push_error_scope(ErrorFilter::Validation);
  device.push_error_scope(ErrorFilter::Internal);
  std::unique_ptr<Compositor> c = new_with_format(device, acc, options, log);
  // Both scopes are popped before either return, or the device would be left with an open scope.
  const std::optional<GpuError> internal = device.pop_error_scope();
  const std::optional<GpuError> validation = device.pop_error_scope();
  if (internal) return std::unexpected("couldn't build the compositor's pipelines: " + internal->message());
  if (validation) return std::unexpected("couldn't build the compositor's pipelines: " + validation->message());
  return c;
}

void Compositor::set_memory_budget(std::uint64_t a) {
  // A quarter of the budget, capped, goes to the caches and the rest to tiles. With 8 GiB the
  // quarter is 2048 MiB, cut to 1536 MiB, which leaves 6656 MiB for tiles. The prefix gets at most
  // half of the cache share, and effects get what remains.
  const std::uint64_t cache = std::min(a / 4, kCacheBudgetCap);
  const std::uint64_t prefix = std::min(cache / 2, kPrefixBudgetCap);
  prefix_.budget = prefix;
  // The prefix is emptied at once when it is over budget; effect entries and residents are not
  // evicted here.
  if (cache / 2 == 0 || prefix_.bytes > prefix) prefix_.clear();
  fx_budget_ = cache > prefix ? cache - prefix : 0;
  tile_budget_ = a > cache ? a - cache : 0;
}

void Compositor::set_composite_cache_budget(std::uint64_t a) {
  // Only the split between prefix and effects changes, not their sum. With 512 MiB each, asking
  // for 256 MiB gives the prefix that much, if kPrefixBudgetCap allows it, and effects 768 MiB.
  // The sum saturates instead of wrapping.
  const std::uint64_t total =
      fx_budget_ > UINT64_MAX - prefix_.budget ? UINT64_MAX : fx_budget_ + prefix_.budget;
  const std::uint64_t asked = std::min(a, total);
  const std::uint64_t prefix = std::min(asked, kPrefixBudgetCap);
  prefix_.budget = prefix;
  if (asked == 0 || prefix_.bytes > prefix) prefix_.clear();
  fx_budget_ = total > prefix ? total - prefix : 0;
}

void Compositor::set_texture_limit(std::uint32_t limit) {
  texture_limit_ = std::max<std::uint32_t>(std::min(max_texture_, limit), 256);
  const std::uint32_t cap = std::min<std::uint32_t>(texture_limit_, 2048);
  // The page is the largest power of two within the cap, which is at least 256. A limit of 3000
  // gives page 2048 and chunk 1024; a limit of 1000 gives 512 for both.
  std::uint32_t page = 256;
  while (page * 2 <= cap) page *= 2;
  page_ = page;
  chunk_ = std::min<std::uint32_t>(page_, 1024);
  if (chunk_ != prefix_.cell) prefix_.cell = chunk_;
  // These caches may hold textures cut to the old sides. Pattern textures have their pattern's own
  // size and are kept.
  chunks.clear();
  residents.clear();
  fx.clear();
  temps.clear();
  prefix_.clear();
}

TextureView Compositor::pattern_view(Device& device, Queue& queue, const pattern::Pattern& p) {
  const std::uint64_t fp = pattern_fingerprint(p);
  // The key names the mode and the document's CMYK space: patterns of a CMYK document
  // convert through that space.
  std::string key = p.id;
  // The zero bytes keep neighbouring parts apart: id "ab" with name "c" differs from "a" with
  // "bc".
  key += '\0';
  key += p.name;
  key += '\0';
  key += mode_name(pattern_mode);
  key += '\0';
  key += std::to_string(cmyk_space);
  // The fingerprint is compared, not part of the key, so an edited pattern replaces its old entry
  // instead of adding one.
  if (const auto it = patterns_.find(key); it != patterns_.end() && it->second.fingerprint == fp)
    return it->second.tex.view;
  std::vector<float> texels(std::size_t{p.width} * p.height * 4, 0.0f);
  // If no pixels come back, the zeros remain and the texture is fully transparent.
  if (auto px = pattern_rgba(p, pattern_mode)) {
    const std::size_t n = std::min(texels.size() / 4, px->size());
    for (std::size_t i = 0; i < n; ++i) {
      const Px& q = (*px)[i];
      // Colour is premultiplied: 0.8 at alpha 0.5 is stored as 0.4.
      texels[i * 4 + 0] = q[0] * q[3];
      texels[i * 4 + 1] = q[1] * q[3];
      texels[i * 4 + 2] = q[2] * q[3];
      texels[i * 4 + 3] = q[3];
    }
  }
  Tex t = Tex::create(device, "qv_pattern", p.width, p.height, TextureFormat::Rgba32Float,
                      TextureUsageTextureBinding | TextureUsageCopyDst);
  if (p.width > 0 && p.height > 0)
    queue.write_texture({t.texture, 0, {}}, std::as_bytes(std::span(texels)), {0, 16 * p.width, p.height},
                        {p.width, p.height, 1});
  PatternEntry& e = patterns_[key];
  e = PatternEntry{fp, pattern_tiles(p), std::move(t)};
  return e.tex.view;
}

}  // namespace brevanto::gpu::compositor
