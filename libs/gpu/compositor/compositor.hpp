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
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "gpu/compositor/fx_program.hpp"
#include "gpu/compositor/plan.hpp"
#include "gpu/compositor/prefix.hpp"
#include "gpu/compositor/residency.hpp"
#include "gpu/compositor/resources.hpp"
#include "gpu/device/device.hpp"
#include "gpu/health/device_health.hpp"
#include "raster/tile.hpp"

namespace brevanto {
struct Document;
struct Layer;
class Surface;
namespace pattern {
struct Pattern;
}
}  // namespace brevanto

namespace brevanto::gpu::compositor {

inline constexpr std::uint64_t kMiB = 1ull << 20;
inline constexpr std::uint64_t kGiB = 1ull << 30;
inline constexpr std::uint64_t kCacheBudgetCap = 1536 * kMiB;

struct Kit {
  std::map<std::pair<Kernel, TextureFormat>, RenderPipeline> pipelines;
  BindGroupLayout uniforms_layout;
  BindGroupLayout textures_layout;
  PipelineLayout pipeline_layout;
  ShaderModule module;
  TextureView placeholder;  // the 1 × 1 "qv_compose_dummy"
  RenderPipeline clear;     // the Clear kernel's, for the accumulator: zeros where scissored
  // The pipeline of a kernel for a target format; asking for a pair not built is a
  // programming error.
  const RenderPipeline& pipeline(Kernel k, TextureFormat f) const;
};

// One cached effect result of a layer (or of one page of a big layer): the textures its
// composite passes read, the region they cover and its last use.
struct FxCacheEntry {
  // The tiles of the layer's content raster and of its enabled pixel mask at the last
  // update (shared, not copied): changed tiles are found by identity.
  std::optional<TileMap> snapshot, mask_snapshot;
  // A copy of a group layer (none for other layers): its key hashes the identities of the
  // tiles under it, which this copy keeps alive, so that no new tile can take one of those
  // addresses while the entry lives.
  std::shared_ptr<const Layer> layer;
  Tex shape_tex;
  std::vector<float> shape;
  // Distance fields by kind, each with the reach it was built for.
  std::map<FieldKind, std::pair<std::int32_t, Tex>> fields;
  std::vector<std::vector<std::optional<Tex>>> progs;  // per program, per output slot
  std::vector<std::uint64_t> prog_keys;                 // the program key each was drawn for
  // The patterns each program's key names (by their tiles' addresses), kept so that no
  // new tile can take one of those addresses while the key is held.
  std::vector<std::vector<pattern::Pattern>> prog_patterns;
  std::uint64_t doc = 0;
  Rect region;
  std::uint64_t fingerprint = 0;
  std::uint64_t used_frame = 0, used_tick = 0;
  // Shape texture, 4 bytes per retained shape value, every field and program texture.
  std::uint64_t bytes() const;
};
using FxKey = std::pair<LayerId, std::optional<std::pair<std::int32_t, std::int32_t>>>;
struct FxKeyLess {
  bool operator()(const FxKey& a, const FxKey& b) const {
    return std::tie(a.first.value, a.second) < std::tie(b.first.value, b.second);
  }
};

// The statistics of one encode.
struct Stats {
  std::uint64_t pass_count = 0, chunk_count = 0, tiles = 0, tile_bytes = 0, fx_shapes = 0, fx_programs = 0,
                fx_texels = 0, page_count = 0, evicted = 0, submits = 0, prefix_hits = 0, prefix_passes = 0;
  std::uint32_t slot_count = 0;
};

// One finished chunk: the target holding the plan's result (straight RGBA floats, texel
// (0, 0) at the rectangle's origin) and its rectangle in document pixels.
struct ChunkOut {
  const Texture* texture = nullptr;
  const TextureView* view = nullptr;
  Rect rect;
};
using ChunkSink = std::function<void(CommandEncoder&, const ChunkOut&)>;

// Test hooks of the encoder.
struct EncodeHooks {
  // Make an intermediate submission after every page.
  bool submit_every_page = false;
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

  // ---- Frame encoding ----
  // Records the composite of the region (clipped to the document) into the encoder and
  // through the sink: a device fault, a planner refusal or an effect refusal comes back as
  // Unsupported with nothing recorded. The encoder may be replaced by a fresh one during
  // the call (intermediate submissions); the caller submits whichever it holds after an
  // Ok and drops it after a refusal. `interactive` allows the prefix cache and
  // intermediate submissions. Main thread only (the thread that built the compositor).
  std::expected<Stats, Unsupported> encode_inner(Device& device, Queue& queue, CommandEncoder& encoder,
                                                 const Document& doc, const Rect& region, const ChunkSink& sink,
                                                 bool interactive = true);
  // The planner's answer for the document, then the effect test.
  std::expected<void, Unsupported> supports(const Document& doc) const;
  std::expected<void, Unsupported> check_fx(const Document& doc, const Plan& plan) const;
  // The margin page-wise effect maps of the layer need: the largest reach of an output
  // stage among its enabled effects' programs, plus 2 (2 without effects).
  std::int32_t fx_apron(const Document& doc, const Layer& layer) const;
  // Brings the effect entry of the key up to date over the region: the layer's shape, the
  // distance fields its effects read and every effect's maps, redoing only what changed
  // since the entry was last used. Records its map draws into the encoder.
  void sync_fx(Device& device, Queue& queue, CommandEncoder& encoder, const Document& doc, const FxLayer& layer,
               const FxKey& key, const Rect& region, Stats& stats);
  // Bytes of layer textures compositing the region would make resident.
  std::uint64_t working_set(const Document& doc, const Rect& region) const;

  // ---- Residency ----
  // Makes the key's resident current for the surface inside `rect` (whole tiles), uploading
  // only changed tiles; none for an empty rectangle.
  std::optional<Placed> sync(Device& device, Queue& queue, CommandEncoder& encoder, std::uint64_t doc,
                             const ResidentKey& key, const Surface& surface, const Rect& rect, Stats& stats);

  // ---- Eviction ----
  // Evicts least recently used residents and effect entries until each cache fits its
  // budget; never what the current tick used. (entries, bytes freed).
  std::pair<std::uint64_t, std::uint64_t> evict();
  std::uint64_t fx_cache_bytes() const;
  std::uint64_t resident_bytes() const;
  // Drops everything of the document: residents, effect entries, and the prefix when its
  // snapshot is of that document.
  void forget_doc(std::uint64_t doc);
  // Empties the composite prefix cache.
  void clear_prefix() { prefix_.clear(); }
  Prefix& prefix_mut() { return prefix_; }

  EncodeHooks hooks;

  // The cached GPU resources that set_texture_limit drops (filled by the encoder). The
  // accumulator slots are as large as the largest composite since needed (at most the
  // chunk side each way), not chunk-sized.
  std::vector<Tex> chunks;
  std::map<ResidentKey, Resident> residents;
  std::map<FxKey, FxCacheEntry, FxKeyLess> fx;
  std::vector<std::pair<Tex, std::uint64_t>> temps;

 private:
  Compositor();
  std::expected<Stats, Unsupported> encode_scoped(Device& device, Queue& queue, CommandEncoder& encoder,
                                                  const Document& doc, const Rect& region, const ChunkSink& sink,
                                                  bool interactive);
  // The prefix decision: the checkpoint active for this encode, if any.
  std::optional<Checkpoint> decide_prefix(const Document& doc, const Plan& plan);
  Kit kit_;
  std::thread::id owner_;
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

// For every distance-field request of the programs, the largest reach per kind, never
// below 0.
std::map<FieldKind, std::int32_t> field_reaches(std::span<const MapProgram> programs);
// Whether a shape layer's outside strokes are measured from its local coverage: true for
// a shape layer whose effects do not follow an outline (as the processor measures them),
// false for every other layer.
bool local_outline(const Layer& layer);

// The pieces of the rectangle cut by the grid of the side (lines at its multiples, also
// below zero), row by row from the top, each row left to right; side 0 or 1 cuts pixels.
std::vector<Rect> grid_rects(const Rect& r, std::int32_t side);

// The text of a texture format for reports ("RGBA32Float", "RGBA16Float", …).
std::string_view format_name(TextureFormat f);

}  // namespace brevanto::gpu::compositor
