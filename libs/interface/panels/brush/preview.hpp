// Brush previews: the tip thumbnail (a tip's coverage tinted with an ink colour) and the
// stroke preview (a fixed S-shaped stroke painted with the whole brush by the stroke
// renderer), and the one texture cache both live in.
//
// Signatures: every cached texture carries a 64-bit SipHash-1-3 digest (both keys zero) of
// everything that shows in its pixels, so a panel may ask for its previews on every frame
// and an image is rendered again only when one of those inputs changed. The digest input is
// little-endian; a text or byte list enters as its u64 length and then its bytes, except
// where a function below says otherwise. The brush's colour, background, locks, mixer,
// `spacingEnabled` and `square` never enter a stroke signature (the stroke's colour is
// the ink's).
//
// The cache: one per GUI context (in its temporary memory), keyed by the caller's text key,
// each entry a texture and its signature. Asking under a key with another signature renders
// again and releases the texture the key held. The cache is a KeyedCache (base/cache.hpp)
// enrolled as "brush previews": it holds its textures' bytes under a budget (64 MiB unless
// set_budget says otherwise), least recently asked-for first out, so that a sweep over many
// preset names and widths cannot pile up textures without end; an evicted key is simply
// rendered again when it is asked for next. Textures of dropped entries are freed by the
// interface thread two passes later (a purge may drop them on any thread, and the frame that
// drew one may still be on its way to the screen).
//
// Textures are uploaded premultiplied (the texture manager's form) under the name of their
// key followed by "#" and a serial, so that a texture being released never shares its id
// with the one that replaced it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto::siphash {
class Hasher13;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::brush_preview {

// An ink colour: red, green, blue, alpha bytes (straight); only red, green and blue tint.
using Ink = std::array<std::uint8_t, 4>;

// Hardness (0..1), angle (degrees) and roundness (0..1) of a tip.
struct TipPose {
  float hardness = 1.0f;
  float angle = 0.0f;
  float roundness = 1.0f;
};

// ---- Pixels ------------------------------------------------------------------------------

// The coverage grid of a tip: n x n values in 0..1, rows from the top, n = min(max(size, 2),
// 512). Round tips by their hardness; sampled and stored tips from their grey tile (a stored
// tip's full image once loaded, else its small image; a tile whose size and samples
// disagree is blank), reduced to at most twice the grid's side first and read bilinearly
// with the tile's longer side across the disc. Roundness is clamped to 0.01..1, hardness to
// 0..1 (non-finite values count as 1, a non-finite angle as 0).
std::vector<float> tip_alpha(const brush::TipShape& tip, bool flip_x, bool flip_y, std::uint32_t size,
                             float hardness, float angle, float roundness);

// The tip thumbnail: size x size straight RGBA bytes, the ink's colour with the coverage as
// alpha (min(round(a × 255), 255)).
std::vector<std::uint8_t> tip_pixels(const brush::TipShape& tip, const TipPose& pose, std::uint32_t size,
                                     const Ink& ink);

// The brush a stroke preview of height `h` paints with: its size and the dual brush's scaled
// by min(0.55 × h / max(size, 1), 1) (at least 1), the colour the ink (alpha 1), no erasing,
// no build-up, seed 7.
brush::BrushSettings preview_brush(brush::BrushSettings b, std::uint32_t h, const std::array<float, 4>& ink);

// The stroke preview: w x h straight RGBA bytes of the 65-point S curve painted with
// preview_brush into a transparent RGB 8-bit surface with alpha, read back as floats and
// turned into bytes (clamped, × 255, halves away from zero). A side of 0 gives no pixels;
// sides are limited to 4096.
std::vector<std::uint8_t> preview_pixels(const brush::BrushSettings& b, std::uint32_t w, std::uint32_t h,
                                         const std::array<float, 4>& ink);

// ---- Signatures --------------------------------------------------------------------------

// A grey tile into a running digest: width and height (u32), the sample count (u64), then
// the first sample and every step-th after it as 2 bytes each, step = max(1, count / 4096).
void tile_sig(siphash::Hasher13& h, const tile::GrayTile& tile);
// A tip into a running digest: round one 0 byte; sampled its tile; stored its key's bytes
// and 0xFF, width and height (u32) and 1 when its full image is loaded, else 0.
void tip_shape_sig(siphash::Hasher13& h, const brush::TipShape& tip);
// A tip with its flips and pose: the tip shape, the bits of hardness, angle and roundness,
// flip x and flip y as one byte each.
std::uint64_t tip_sig(const brush::TipShape& tip, bool flip_x, bool flip_y, float hardness, float angle,
                      float roundness);
// Everything of a brush that shows in its stroke preview (see the file comment).
std::uint64_t preview_sig(const brush::BrushSettings& b);

// The signatures of the two cached textures.
std::uint64_t tip_texture_sig(const brush::TipShape& tip, const TipPose& pose, std::uint32_t size, const Ink& ink);
std::uint64_t stroke_texture_sig(const brush::BrushSettings& b, std::uint32_t w, std::uint32_t h, const Ink& ink);

// ---- The texture cache -------------------------------------------------------------------

// A cached texture: the caller draws with `id` while it holds the handle.
struct Texture {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t signature = 0;
  std::string key;
  struct Retired;
  std::shared_ptr<Retired> retired;  // where the id goes when the last handle drops

  Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();
};
using Handle = std::shared_ptr<const Texture>;

// The tip thumbnail of `size` (clamped to 2..512) under `key`.
Handle tip_texture(ui::Context& ctx, std::string_view key, const brush::TipShape& tip, const TipPose& pose,
                   std::uint32_t size, const Ink& ink);
// The stroke preview of w x h under `key`; none for a side of 0.
Handle stroke_texture(ui::Context& ctx, std::string_view key, const brush::BrushSettings& b, std::uint32_t w,
                      std::uint32_t h, const Ink& ink);
// Any image under `key` with the caller's signature: `render` (straight RGBA, w x h) runs
// only when the key holds no texture of that signature. None when a side is 0.
Handle cached_texture(ui::Context& ctx, std::string_view key, std::uint64_t signature, std::uint32_t w,
                      std::uint32_t h, const std::function<std::vector<std::uint8_t>()>& render);

// What the cache holds: entries, bytes, renders since the context's cache was made.
struct CacheStats {
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t renders = 0;
};
CacheStats stats(ui::Context& ctx);
// The signature the cache holds under `key`, if any.
std::optional<std::uint64_t> held_signature(ui::Context& ctx, std::string_view key);

// The byte budget of every preview cache (64 MiB to begin with); for tests.
void set_budget(std::uint64_t bytes);
inline constexpr std::uint64_t kDefaultBudget = 64ull << 20;

}  // namespace brevanto::interface::brush_preview
