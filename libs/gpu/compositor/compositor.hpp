// The GPU layer compositor's long-lived record: one per graphics device, kept across
// frames and documents. It holds the program's pipelines and layouts (Kit), the chunk
// render targets, the caches (resident layer textures, effect results, the composite
// prefix, temporary effect maps, pattern textures) with their byte budgets, the shared
// device-health record, and the texture limit from which the page and chunk sides follow.
//
// Main thread only: no locks inside; the health record has its own.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "gpu/compositor/plan.hpp"
#include "gpu/compositor/resources.hpp"
#include "gpu/device/device.hpp"
#include "gpu/health/device_health.hpp"
#include "raster/tile.hpp"

namespace brevanto::pattern {
struct Pattern;
}

namespace brevanto::gpu::compositor {

inline constexpr std::uint64_t kMiB = 1ull << 20;
inline constexpr std::uint64_t kGiB = 1ull << 30;
inline constexpr std::uint64_t kPrefixBudgetCap = 512 * kMiB;
inline constexpr std::uint64_t kCacheBudgetCap = 1536 * kMiB;

struct Kit {
  std::map<std::pair<Kernel, TextureFormat>, RenderPipeline> pipelines;
  BindGroupLayout uniforms_layout;
  BindGroupLayout textures_layout;
  PipelineLayout pipeline_layout;
  ShaderModule module;
  TextureView placeholder;  // the 1 × 1 "qv_compose_dummy"
  // The pipeline of a kernel for a target format; asking for a pair not built is a
  // programming error.
  const RenderPipeline& pipeline(Kernel k, TextureFormat f) const;
};

// The composite prefix cache's record as the compositor manages it: its byte count,
// budget and cell side. The cells themselves come with the frame encoder.
struct Prefix {
  std::uint64_t bytes = 0;
  std::uint64_t budget = kPrefixBudgetCap;
  std::uint32_t cell = 512;
  std::uint64_t clears = 0;  // how often it was emptied
  void clear() {
    bytes = 0;
    ++clears;
  }
};

// One cached pattern texture: the fingerprint it was made from, the observers of the
// pattern's tiles (so no new tile can take a freed tile's identity while the entry lives)
// and the texture.
struct PatternEntry {
  std::uint64_t fingerprint = 0;
  std::vector<TileObserver> tiles;
  Tex tex;
};

// Test hooks of construction.
struct BuildOptions {
  bool break_map_pipelines = false;  // the effect-map pipelines fail to build
};

// Where the compositor writes its info line (target "brevanto_gpu"); standard error
// without one.
using InfoLog = std::function<void(std::string_view target, std::string_view line)>;

class Compositor {
 public:
  // RGBA32Float when the adapter can render into it, else RGBA16Float.
  static TextureFormat preferred_acc_format(const Adapter& adapter);
  static TextureFormat preferred_acc_format(const TextureFormatFeatures& rgba32f);
  // Builds everything; GPU errors surface through the caller's error scopes.
  static std::unique_ptr<Compositor> new_with_format(Device& device, TextureFormat acc, const BuildOptions& options = {},
                                                     const InfoLog& log = {});
  // The same inside a validation and an internal error scope: the error text prefixed
  // with "couldn't build the compositor's pipelines: " when either caught one.
  static std::expected<std::unique_ptr<Compositor>, std::string> try_new_with_format(
      Device& device, TextureFormat acc, const BuildOptions& options = {}, const InfoLog& log = {});

  void set_memory_budget(std::uint64_t bytes);
  void set_composite_cache_budget(std::uint64_t bytes);
  void set_texture_limit(std::uint32_t limit);
  void set_health(std::shared_ptr<DeviceHealth> health) { health_ = std::move(health); }

  // The pattern's pixels as a premultiplied RGBA32Float texture in pattern_mode, cached
  // by id, name, mode and the document's CMYK space, rebuilt when its tiles change.
  TextureView pattern_view(Device& device, Queue& queue, const pattern::Pattern& pattern);

  const Kit& kit() const { return kit_; }
  TextureFormat acc_format() const { return acc_format_; }
  bool fx_ok() const { return fx_ok_; }
  std::uint64_t tile_budget() const { return tile_budget_; }
  std::uint64_t fx_budget() const { return fx_budget_; }
  const Prefix& prefix() const { return prefix_; }
  std::uint32_t texture_limit() const { return texture_limit_; }
  std::uint32_t max_texture() const { return max_texture_; }
  std::uint32_t page() const { return page_; }
  std::uint32_t chunk() const { return chunk_; }
  const std::shared_ptr<DeviceHealth>& health() const { return health_; }
  std::size_t pattern_count() const { return patterns_.size(); }

  // Per-encode state the frame encoder sets.
  ColorMode pattern_mode = ColorMode::Rgb;
  std::uint64_t cmyk_space = 0;
  std::optional<Rect> priority;
  std::uint64_t frame = 0;
  std::uint64_t tick = 0;
  std::uint64_t pending_bytes = 0;

  // The cached GPU resources that set_texture_limit drops (filled by the encoder).
  std::vector<Tex> chunks;
  std::map<std::tuple<LayerId, Role, std::int32_t, std::int32_t>, Tex> residents;
  std::map<std::pair<LayerId, std::optional<std::pair<std::int32_t, std::int32_t>>>, Tex> fx;
  std::vector<std::pair<Tex, std::uint64_t>> temps;

 private:
  Compositor() = default;
  Kit kit_;
  TextureFormat acc_format_ = TextureFormat::Rgba32Float;
  bool fx_ok_ = false;
  Prefix prefix_;
  std::map<std::string, PatternEntry> patterns_;
  std::shared_ptr<DeviceHealth> health_;
  std::uint64_t tile_budget_ = 4 * kGiB;
  std::uint64_t fx_budget_ = kGiB;
  std::uint32_t texture_limit_ = 0;
  std::uint32_t max_texture_ = 0;
  std::uint32_t page_ = 2048;
  std::uint32_t chunk_ = 1024;
};

// The text of a texture format for reports ("RGBA32Float", "RGBA16Float", …).
std::string_view format_name(TextureFormat f);

}  // namespace brevanto::gpu::compositor
