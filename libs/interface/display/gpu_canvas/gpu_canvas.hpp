// The GPU canvas: every open document drawn on screen from GPU textures inside the
// interface's frame.
//
// One shared record, `Resources` (pipelines, layouts, samplers, the per-document tile
// textures, the per-view uniforms, the display lookup tables, style, focus and budgets),
// lives behind one reader-writer lock that the canvas shares with its paint callbacks:
// every change takes the write side, every pure query the read side, and nothing takes
// the write side while holding the read side. The paint callback takes the write side
// around its prepare step and the read side around its paint step, so canvas operations
// (all on the main thread) never overlap a frame's drawing of the canvas.
//
// Textures hold premultiplied colour, 8-bit RGBA or (for deep documents, by the
// `HighPolicy`) 16-bit float RGBA, in a grid of tiles of `tile` texels with full mip
// chains. Document pixels reach them from the CPU compositor (`render_tiled`): whole
// documents in bands of about 8 Mi pixels, dirty rectangles alone; or from the GPU layer
// compositor, whose float chunks the canvas's encode pass writes into the tiles. That
// compositor is not part of this build: `composite` asks the compositor factory, whose
// default answers that it is not available, stores that answer and from then on refuses
// at once, so every refresh takes the CPU road and reports the reason.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "gpu/device/device.hpp"
#include "interface/core/state/canvas_style.hpp"
#include "interface/core/state/compositor_slot.hpp"
#include "gpu/health/device_health.hpp"
#include "ui/geometry.hpp"
#include "ui/paint.hpp"

namespace brevanto {
struct Buffer;
struct Document;
}  // namespace brevanto

namespace brevanto::display_color {
struct CanvasDisplay;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::gpu::compositor {
class Compositor;
}

namespace brevanto::gpu_canvas {

// The device-health record lives with the GPU layer; the canvas uses it.
using gpu::DeviceHealth;
using gpu::Fault;

// ---- Settings ----------------------------------------------------------------------------

// 16-bit float canvas textures: never, for deep documents of at most 100,000,000 pixels,
// or for every deep document.
enum class HighPolicy : std::uint8_t { Off, Budget, Always };
std::string_view policy_name(HighPolicy p);  // "Off", "Budget", "Always"

inline constexpr std::uint32_t kDefaultTile = 8192;
inline constexpr std::uint64_t kBudgetPixels = 100'000'000;

// The tile edge: the requested one (8192 when none), replaced by BREVANTO_GPU_TILE when
// that is digits with an optional leading "+" fitting 32 bits, then clamped to
// [64, max2d].
std::uint32_t tile_edge(std::optional<std::uint32_t> requested, const char* env, std::uint32_t max2d);
// Without float canvas support Off; else BREVANTO_CANVAS_F16 "0" Off, "1" Always, any
// other value (and unset) Budget.
HighPolicy high_policy(bool supported, const char* env);
// A quarter of the memory, at least 512 MiB; 4 GiB when the memory size is unknown.
std::uint64_t texture_budget(std::optional<std::uint64_t> memory);
// Whether the adapter can copy, sample, render and filter 16-bit float RGBA textures.
bool float_canvas_supported(const gpu::Adapter& adapter);

// ---- Tile textures -----------------------------------------------------------------------

// 4 bytes per texel, or 8 for 16-bit float RGBA.
std::uint32_t texel_bytes(gpu::TextureFormat f);
// The canvas format of a document of this depth and size under the policy.
gpu::TextureFormat canvas_format(HighPolicy high, bool deep, std::uint64_t width, std::uint64_t height);

struct Tile {
  gpu::Texture texture;
  std::vector<gpu::TextureView> views;  // level i alone
  gpu::TextureView view;                // every level
  gpu::Buffer buffer;                   // x, y, width, height as floats
  gpu::BindGroup bind_group;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Resources;

struct DocTextures {
  std::vector<Tile> tiles;  // row by row from the top, each row from the left
  std::array<std::uint32_t, 2> size{};
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;

  // The whole grid, or none (nothing created) when its bytes exceed the texture budget.
  static std::optional<DocTextures> create(gpu::Device& device, const Resources& res,
                                           std::array<std::uint32_t, 2> size, std::uint32_t tile,
                                           gpu::TextureFormat format);
  // Writes level 0 of every tile the rectangle touches from rows of `stride` texels.
  void write(gpu::Queue& queue, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
             std::uint32_t stride, std::span<const std::byte> data) const;
  // Rebuilds levels 1 and up under the half-open dirty rectangle and submits.
  void regenerate_mips(gpu::Device& device, gpu::Queue& queue, const Resources& res,
                       std::array<std::uint32_t, 4> dirty) const;
};

// Mip levels of a w x h texture: floor(log2(max(w, h))) + 1.
std::uint32_t mip_levels(std::uint32_t w, std::uint32_t h);
// The bytes of all tile textures of such a canvas with full mip chains, saturating.
std::uint64_t canvas_texture_bytes(std::array<std::uint32_t, 2> size, std::uint32_t tile,
                                   std::uint64_t bytes_per_texel);
// Straight-alpha float pixels as premultiplied texels of the format, in pixel order; `out`
// keeps its capacity across calls. Above 262,144 pixels the work goes over the
// data-parallel driver; the bytes are the same either way.
void texels_into(gpu::TextureFormat format, std::span<const std::array<float, 4>> pixels,
                 std::vector<std::byte>& out);
// The same into `out`, which holds pixels.size() texels.
void texels_into(gpu::TextureFormat format, std::span<const std::array<float, 4>> pixels, std::byte* out);
// A 16-byte uniform buffer holding `contents`.
gpu::Buffer init_buffer(gpu::Device& device, const std::string& label,
                        const std::array<std::byte, 16>& contents);
// The premultiplied half of one value: round to nearest even, 65504 beyond the range
// (infinity included), +0 for a non-number.
std::uint16_t canvas_half(float v);

// ---- The GPU compositor's slot -----------------------------------------------------------

// One finished chunk of a GPU composite: the accumulator texture holding it (straight-alpha
// float colour, texel (0, 0) at the chunk's top-left) and its rectangle in document pixels.
struct ChunkOut {
  gpu::TextureView view;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Called once per finished chunk with the encoder the composite records into.
using ChunkFn = std::function<void(gpu::CommandEncoder&, const ChunkOut&)>;

// What the canvas asks of the GPU layer compositor (layer_compositor.hpp). Without a
// factory the canvas keeps kNoCompositor as the reason GPU compositing is refused.
class Compositor {
 public:
  virtual ~Compositor() = default;
  // Why the document cannot be drawn on the GPU, or nothing when it can.
  virtual std::optional<std::string> supports(const Document& doc) = 0;
  // The device-health watch the compositor reports faults to.
  virtual void set_health(std::shared_ptr<DeviceHealth> health) = 0;
  // The memory budget in bytes, divided into the compositor's own shares; cheap when the
  // value repeats.
  virtual void set_memory_budget(std::uint64_t bytes) = 0;
  // The rectangle the view is looking at, in document pixels, before every composite.
  virtual void set_focus(std::optional<Rect> focus) = 0;
  // The bytes of layer textures that compositing the region needs, and the share of the
  // budget those may take.
  virtual std::uint64_t working_set(const Document& doc, const Rect& region) = 0;
  virtual std::uint64_t layer_budget() const = 0;
  // Records the composite of the region into `encoder`, chunk by chunk, calling `chunk`
  // once per finished chunk; the text of Unsupported when the document cannot be drawn.
  // An exception out of it is an internal error that aborts the encoding: the canvas
  // catches it, marks the device lost and drops the compositor.
  virtual std::optional<std::string> encode_inner(gpu::Gpu& gpu, gpu::CommandEncoder& encoder, const Document& doc,
                                                  const Rect& region, const ChunkFn& chunk) = 0;
  // Empties the cached composite prefix.
  virtual void clear_prefix() = 0;
  // Drops the document's cached textures, effect results and composite prefix.
  virtual void forget_doc(std::uint64_t key) = 0;
  // Layer tiles the last encode uploaded.
  virtual std::uint64_t last_tiles() const { return 0; }
};
// The text of a composite without a compositor.
inline constexpr std::string_view kNoCompositor = "the GPU layer compositor is not available in this build";

// ---- The shared record -------------------------------------------------------------------

struct ViewGpu {
  gpu::Buffer buffer;
  gpu::BindGroup bind_group;
  std::array<float, 32> last{};  // NaN when new, so the first comparison fails
  std::uint64_t writes = 0;      // uniform writes so far
};

struct Resources {
  gpu::BindGroupLayout view_layout, tile_layout;
  gpu::RenderPipeline shadow_pipeline, tile_pipeline;
  gpu::Sampler sampler;
  gpu::BindGroupLayout mip_layout;
  gpu::RenderPipeline mip_pipeline;
  std::optional<gpu::RenderPipeline> mip_pipeline_16f;
  std::optional<gpu::RenderPipeline> encode_pipeline_16f;
  gpu::Sampler mip_sampler;
  std::map<std::uint64_t, DocTextures> docs;
  std::map<std::uint64_t, ViewGpu> views;
  std::unique_ptr<Compositor> compositor;
  std::optional<std::string> compositor_error;
  std::shared_ptr<DeviceHealth> health;
  gpu::BindGroupLayout encode_layout;
  gpu::RenderPipeline encode_pipeline;
  gpu::BindGroupLayout lut_layout;
  std::map<std::pair<std::uint64_t, std::uint32_t>, gpu::BindGroup> luts;
  // The tables of `luts` that hold the sRGB decoding of the monitor values (half floats):
  // the shader encodes after the lookup (lookup mode + 4 in the view uniform).
  std::map<std::pair<std::uint64_t, std::uint32_t>, bool> lut_decoded;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::pair<std::uint64_t, std::uint64_t>> lut_signatures;
  gpu::BindGroup identity_lut;
  std::optional<std::uint64_t> compositor_budget;
  std::uint64_t texture_budget = 0;
  std::optional<Rect> focus;
  CanvasStyle style;
  bool output_linear = false;
  bool dx12 = false;
};

// The store's lock. Each exclusive hold counts as a change of the store (its textures,
// tables, style or budget), so that a paint callback's content key can tell a frame whose
// canvas picture may have changed from one that shows the same pixels; `quiet()` is the
// same lock for a writer whose change the key holds already (a view's own uniform).
class StoreLock {
 public:
  void lock() {
    m_.lock();
    generation_.fetch_add(1, std::memory_order_relaxed);
  }
  bool try_lock() {
    if (!m_.try_lock()) return false;
    generation_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  void unlock() { m_.unlock(); }
  void lock_shared() { m_.lock_shared(); }
  bool try_lock_shared() { return m_.try_lock_shared(); }
  void unlock_shared() { m_.unlock_shared(); }
  std::shared_mutex& quiet() { return m_; }
  // How many exclusive holds there have been.
  std::uint64_t generation() const { return generation_.load(std::memory_order_relaxed); }

 private:
  std::shared_mutex m_;
  std::atomic<std::uint64_t> generation_{0};
};

// The lock and the record, shared by the canvas and its paint callbacks.
struct Store {
  mutable StoreLock lock;
  std::optional<Resources> resources;
};

// The shader programs (GLSL 4.50 without a #version line, stages guarded as the device
// layer compiles them).
extern const char* const kCanvasProgram;
extern const char* const kMipProgram;
extern const char* const kEncodeProgram;

// The bind group of an n x n x n lookup table (red fastest) of RGBA8 texels, or of RGBA
// half floats when `format` is Rgba16Float (8 bytes a texel).
gpu::BindGroup lut_bind_group(gpu::Device& device, gpu::Queue& queue, const gpu::BindGroupLayout& layout,
                              std::uint32_t n, std::span<const std::uint8_t> bytes,
                              gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm);
// Whether `bytes` bytes make an n-cube of texels of `texel` bytes (4 for RGBA8) that a 3D
// texture of edge `max3d` can hold: n > 1, n <= max3d, and n³·texel computed in 64 bits
// without overflow equal to the byte count.
bool lut_size_ok(std::uint32_t n, std::size_t bytes, std::uint32_t max3d, std::uint32_t texel = 4);

// ---- Painting ----------------------------------------------------------------------------

struct ViewParams {
  std::uint64_t doc = 0;
  std::array<std::uint32_t, 2> doc_size{};
  std::array<float, 2> center{};
  std::uint64_t view_key = 0;
  std::array<float, 2> pattern_offset{};
  float zoom = 1.0f;
  float rotation = 0.0f;
  std::uint32_t display_key = 0;
  std::optional<std::array<float, 2>> preview32;  // exposure in stops, gamma
  std::uint8_t display_mode = 0;
  bool shadow = true;
  bool grid = false;
};

// The 32 floats of the view uniform for a view rectangle (points) on a target of
// `target` device pixels at `ppp` pixels per point.
std::array<float, 32> view_uniform(const ViewParams& p, const ui::Rect& rect, std::array<float, 2> target,
                                   float ppp, const CanvasStyle& style, bool output_linear);

// ---- Refresh -----------------------------------------------------------------------------

// A document's display conversion for the canvas (its linear-composite flag and the
// conversion of composited pixels into texture form).
using display_color::CanvasDisplay;

struct RefreshReport {
  std::optional<std::string> reason;
  std::string_view path;  // "gpu-full", "gpu-rect", "full", "rect", "over-budget", "lost"
  std::uint64_t pixels = 0;
  double ms = 0.0;
  double upload_ms = 0.0;
  std::uint64_t tiles = 0;  // layer tiles a GPU composite uploaded
};

// Milliseconds on the monotonic clock since the first call in the process.
double now_ms();

class GpuCanvas {
 public:
  // Builds the canvas on the GPU: tile edge, float policy, budget, programs, pipelines,
  // samplers and the identity lookup table. `gpu` must outlive the canvas.
  static GpuCanvas with_tile(gpu::Gpu& gpu, gpu::TextureFormat target, std::optional<std::uint32_t> tile,
                             CompositorFactory compositor = {});

  // ---- Settings ----
  void set_display_lut(std::uint64_t doc, std::uint32_t display, std::uint32_t n,
                       std::optional<std::span<const std::uint8_t>> bytes);
  // The same with RGBA half-float texels (n³·4 values) holding the sRGB decoding of the
  // monitor values, unclamped: the shader interpolates, clamps and then encodes, which
  // follows the exact conversion outside the monitor's gamut too (encoded values bend
  // sharply where a channel crosses zero inside a cell). Only where float_luts() holds
  // (else ignored with a warning).
  void set_display_lut_f16(std::uint64_t doc, std::uint32_t display, std::uint32_t n,
                           std::span<const std::uint16_t> texels);
  // Whether the adapter filters RGBA half-float 3D textures (the form above).
  bool float_luts() const { return float_luts_; }
  void set_style(const CanvasStyle& style);
  void set_focus(std::optional<Rect> focus);

  // ---- Each frame ----
  // Brings the key's textures up to date with the document (dirty: none for all of it).
  RefreshReport refresh(std::uint64_t key, const std::shared_ptr<const Document>& doc,
                        std::optional<Rect> dirty, const CanvasDisplay* display = nullptr);
  // Adds the paint callback that draws the view over `rect` (points).
  void paint(ui::Ui& ui, const ui::Rect& rect, const ViewParams& params) const;
  // The callback itself, for hosts that draw without the toolkit.
  std::shared_ptr<ui::PaintCallback> callback(const ui::Rect& rect, const ViewParams& params) const;
  // The GPU composite (the layer compositor's road); a failure text when not used.
  std::optional<std::string> composite(const Document& doc, const Rect& region, bool linear);

  // ---- Uploads ----
  void upload_composite(std::uint64_t key, const std::shared_ptr<const Document>& doc,
                        const CanvasDisplay* display = nullptr);
  bool upload_rect(std::uint64_t key, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                   std::span<const std::byte> texels);
  bool upload_buffer_rect(std::uint64_t key, const Buffer& buffer);
  void upload_buffer_full(std::uint64_t key, const Buffer& buffer, bool deep);

  // ---- Queries ----
  bool fits_canvas(const Document& doc) const;
  bool has(std::uint64_t key, std::array<std::uint32_t, 2> size) const;
  std::optional<gpu::TextureFormat> format_of(std::uint64_t key) const;
  bool supports(const Document& doc) const;
  std::optional<std::uint64_t> memory_budget() const;
  void set_memory_budget(std::uint64_t bytes);
  gpu::TextureFormat format_for(const Document& doc) const;

  // ---- Lifecycle ----
  void retain(std::span<const std::uint64_t> open_docs);
  void release();

  std::uint32_t tile() const { return tile_; }
  HighPolicy high() const { return high_; }
  const std::shared_ptr<DeviceHealth>& health() const { return health_; }
  const std::shared_ptr<Store>& store() const { return store_; }
  // Builds the GPU layer compositor on the canvas's device, sharing its health record
  // (the program does so when its canvas starts). The compositor (none when its
  // construction failed) and what System Info says of it: its accumulator format or the
  // construction error. Composites still go through `composite`'s factory slot.
  void build_layer_compositor();
  const std::shared_ptr<gpu::compositor::Compositor>& layer_compositor() const { return layer_compositor_; }
  const std::string& layer_compositor_status() const { return layer_compositor_status_; }
  gpu::Gpu& gpu() const { return *gpu_; }

 private:
  gpu::Gpu* gpu_ = nullptr;
  gpu::TextureFormat target_ = gpu::TextureFormat::Rgba8Unorm;
  std::shared_ptr<Store> store_;
  std::shared_ptr<DeviceHealth> health_;
  std::uint32_t tile_ = kDefaultTile;
  HighPolicy high_ = HighPolicy::Off;
  bool float_luts_ = false;
  CompositorFactory factory_;
  std::shared_ptr<gpu::compositor::Compositor> layer_compositor_;
  std::string layer_compositor_status_;
  // The texels of the last upload: its capacity is kept, so that uploads every frame do not
  // allocate again.
  std::vector<std::byte> texels_;
};

// The band height of a whole-document upload: about 8 Mi pixels, a multiple of 256 rows.
std::uint32_t band_rows(std::uint32_t width);

}  // namespace brevanto::gpu_canvas
