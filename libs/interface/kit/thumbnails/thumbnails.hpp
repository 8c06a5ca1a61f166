// Layer, mask and channel thumbnails and the content-bounds cache of the application.
//
// Thumbnails are keyed by what they show (layer id and kind) and by a content key built
// from a cheap fingerprint of the source surface: the tile count, the default pixel and
// the identities (block addresses) of the stored tiles. Tiles are copied on write, so the
// fingerprint changes exactly when the pixels may have changed, without reading a pixel.
//
// An address is only an identity while the block lives: a freed block's address can be
// reused by a new block. Every cached entry therefore keeps the blocks its fingerprint
// came from observed (TileObserver), which keeps their addresses from being reused while
// the entry names them; a write to an observed block moves it to a new address instead
// of writing in place (raster/tile.hpp), so the fingerprint changes then too.
//
// The thumbnail store and the bounds cache enroll in the process's cache registry
// ("ui.thumbnails", "ui.contentBounds"): reported and purged with every other cache. A
// purged thumbnail is rendered again and reloaded into its texture of the same name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/cache_registry.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace vector {
struct VectorMask;
}
using vector::VectorMask;
}  // namespace brevanto

namespace brevanto {
class Surface;
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

class BrevantoApp;

// The 64-bit fingerprint of a surface (FNV-1a style over the tile count, the encoded
// default pixel and, in map order, each tile's coordinate and block identity).
std::uint64_t surface_fingerprint(const Surface& surface);
// Observers of every stored tile of the surface: what keeps a fingerprint's addresses
// from being reused while a cache entry holds them.
std::vector<TileObserver> observe_tiles(const Surface& surface);

namespace thumbs {

inline constexpr std::uint32_t kSide = 64;
// 64 x 64 premultiplied 8-bit RGBA, rows top to bottom.
using Image = std::vector<std::uint8_t>;

enum class Kind : std::uint8_t { Layer = 0, Mask = 1, VectorMask = 2 };

// (t + t / 256) / 256 with t = c * a + 128: c premultiplied by a, rounded (round(c·a/255)).
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a);
// fingerprint(source) XOR (width << 40), or width << 40 without a source.
std::uint64_t content_key(const Surface* source, std::uint32_t doc_width);
// A layer thumbnail of `source` (transparent without one) for a doc_width x doc_height
// canvas: nearest samples at 64 x 64 points of the canvas fitted and centred.
Image render_layer(const Surface* source, std::uint32_t doc_width, std::uint32_t doc_height);
// A mask thumbnail: the mask's single sample as an opaque grey; outside the canvas stays
// transparent.
Image render_mask(const Surface& mask, std::uint32_t doc_width, std::uint32_t doc_height);

// A vector mask's image at n x n: the canvas fitted and centred, opaque grey from 128
// (outside the shape) to 255 (inside) over the canvas, the letterbox transparent; the mask
// counts as enabled whatever its flag.
Image render_vector_mask(const VectorMask& mask, std::uint32_t doc_width, std::uint32_t doc_height,
                         std::uint32_t n = kSide);
// FNV-1a over the path (inverted flag and fill rule, density, each subpath's closed flag,
// operation and knot count, each knot's six coordinates) and the feather, XOR (width << 40)
// XOR (height << 20).
std::uint64_t vector_key(const VectorMask& mask, std::uint32_t doc_width, std::uint32_t doc_height);

// The texture name of a stored thumbnail: "thumb-<layer id>-<kind>".
std::string texture_name(LayerId layer, Kind kind);

}  // namespace thumbs

// The application's thumbnail and bounds caches (BrevantoApp::thumbnails, made on first
// use). Main thread, except that the cache registry may purge them from any thread: every
// access takes the lock.
struct Thumbnails {
  struct Key {
    LayerId layer;
    thumbs::Kind kind = thumbs::Kind::Layer;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(k.layer.value * 4 + static_cast<std::uint64_t>(k.kind));
    }
  };
  struct Entry {
    std::uint64_t content_key = 0;
    std::uint64_t texture = 0;
    std::vector<TileObserver> tiles;  // the blocks the content key came from
  };
  struct Bounds {
    std::uint64_t fingerprint = 0;
    Rect bounds;
    std::vector<TileObserver> tiles;
  };
  // The channel thumbnails of one document value.
  struct Channels {
    std::weak_ptr<const Document> doc;
    DocId id;
    bool in_color = false;
    std::vector<std::uint64_t> textures;
  };

  Thumbnails();
  Thumbnails(const Thumbnails&) = delete;
  Thumbnails& operator=(const Thumbnails&) = delete;

  mutable std::mutex mu;
  std::unordered_map<Key, Entry, KeyHash> store;
  std::unordered_map<std::uint64_t, Bounds> bounds_cache;
  std::optional<Channels> channels;
  // Textures of pruned entries, freed by the next call that has the toolkit's context.
  std::vector<std::uint64_t> dropped_textures;
  // The open documents (identity and value) as of the last pruning, none before the first:
  // the store is walked again only when they changed.
  std::optional<std::vector<std::pair<DocId, std::weak_ptr<const Document>>>> snapshot;
  caches::Enrollment store_enrollment, bounds_enrollment;
};

// The app's caches, made on first use.
Thumbnails& thumbnails_of(BrevantoApp& app);

// The texture id of the layer's thumbnail, rendered again only when its content key moved.
std::uint64_t layer_thumb(BrevantoApp& app, ui::Context& ctx, const Document& doc,
                          const Layer& layer);
std::uint64_t mask_thumb(BrevantoApp& app, ui::Context& ctx, const Document& doc, LayerId layer,
                         const Surface& mask);
// The vector mask's thumbnail, rendered again only when its key moved.
std::uint64_t vector_mask_thumb(BrevantoApp& app, ui::Context& ctx, const Document& doc, LayerId layer,
                                const VectorMask& mask);
// Stores (or refreshes in place) the entry and its texture; `tiles` are the observers of
// the blocks the content key came from. 0 when the texture manager refused the image.
std::uint64_t store_thumb(BrevantoApp& app, ui::Context& ctx, LayerId layer, thumbs::Kind kind,
                          std::uint64_t content_key, thumbs::Image image,
                          std::vector<TileObserver> tiles = {});
// Drops the entries (and the bounds of layers) whose layer is in no open document; their
// textures are freed by the next call that has the toolkit's context.
void prune_thumbs(BrevantoApp& app);
// The active document's channel thumbnails: composite, colour channels, alpha channels,
// quick mask; empty without an active document.
std::vector<std::uint64_t> channel_thumbs(BrevantoApp& app, ui::Context& ctx);
// Surface::content_bounds through the bounds cache (key: a LayerId's value, or the
// complement of a DocId for a selection). A miss while the cache holds more than 256
// entries empties it first.
Rect cached_bounds(BrevantoApp& app, std::uint64_t key, const Surface& surface);

}  // namespace brevanto::interface
