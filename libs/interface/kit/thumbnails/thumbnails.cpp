/*
 * Renders and keeps the small pictures of layers, masks and channels, and remembers the content
 * bounds of surfaces. A request computes a key from the content, returns the stored texture when
 * the key still matches, and otherwise renders the picture and loads it under a fixed name. The
 * store, the bounds and the channel set share one mutex. Pruning has no toolkit context, so it
 * only queues the textures of vanished layers; the next store or channel request frees them.
 */
#include "interface/kit/thumbnails/thumbnails.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>
#include <string>

#include "color/pixel.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/content/vector.hpp"
#include "vector/shape_render.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface {

namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// With 64 cells a side this is 64 * 64 * 4 = 16384 bytes, the size charged for each stored
// thumbnail.
constexpr std::uint64_t kThumbBytes = std::uint64_t{thumbs::kSide} * thumbs::kSide * 4;
// A bounds entry's bytes: the record and its observers.
std::uint64_t thumbnails_bounds_bytes(const Thumbnails::Bounds& b) {
  return sizeof(Thumbnails::Bounds) + b.tiles.size() * sizeof(TileObserver);
}

// A normalised sample clamped to 0..1 as a byte: v * 255 + 0.5 truncated, at most 255
// (NaN counts as 0).
std::uint8_t thumbnails_byte(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(c * 255.0f + 0.5f, 255.0f));
}

// The 64 x 64 sampling of a canvas: calls put(cell index, x, y) for every cell inside it.
template <class Put>
void thumbnails_sample(std::uint32_t doc_width, std::uint32_t doc_height, Put put) {
  const float w = static_cast<float>(std::max<std::uint32_t>(doc_width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(doc_height, 1));
  const float side = static_cast<float>(thumbs::kSide);
  // Canvas pixels per cell, set by the longer side so that the whole canvas fits. A 200 x 100
  // canvas gives s = 3.125 and fills 64 x 32 cells; oy is then 16, so rows 16 to 47 are used.
  const float s = std::max(w, h) / side;
  const float ox = (side - w / s) / 2.0f;
  const float oy = (side - h / s) / 2.0f;
  for (std::uint32_t i = 0; i < thumbs::kSide; ++i) {
    // The half reads at the cell's centre: for the 200 x 100 canvas, row 16 gives y = 1.5625,
    // which is pixel row 1.
    const float y = s * (static_cast<float>(i) - oy + 0.5f);
    // Cells in the margins are never passed to put, so they keep whatever the caller filled the
    // image with.
    if (y < 0.0f || y >= h) continue;
    for (std::uint32_t j = 0; j < thumbs::kSide; ++j) {
      const float x = s * (static_cast<float>(j) - ox + 0.5f);
      if (x < 0.0f || x >= w) continue;
      put(std::size_t{i} * thumbs::kSide + j, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }
  }
}

// Frees the textures prune_thumbs queued. The caller must hold t.mu, since the list is read and
// cleared here.
ui::TextureManager& thumbnails_free_dropped(Thumbnails& t, ui::Context& ctx) {
  ui::TextureManager& tm = ctx.textures();
  for (std::uint64_t id : t.dropped_textures) (void)tm.free(id);
  t.dropped_textures.clear();
  return tm;
}

}  // namespace

// Hashes tile identities and positions instead of pixels, so the cost grows with the number of
// tiles and not with their area. The default pixel's bytes go in as well, because they are part of
// the surface but belong to no tile.
std::uint64_t surface_fingerprint(const Surface& surface) {
  std::uint64_t h = static_cast<std::uint64_t>(surface.tiles.size()) ^ kFnvBasis;
  for (std::uint8_t b : surface.default_) h = (h ^ b) * kFnvPrime;
  for (const auto& [c, tile] : surface.tiles) {
    // Both coordinates pass through 32 unsigned bits first; a negative y would otherwise spread
    // its sign over the half that holds x. Tile (-1, 2) packs to 0xFFFFFFFF00000002.
    const std::uint64_t k = (std::uint64_t{static_cast<std::uint32_t>(c.x)} << 32) |
                            std::uint64_t{static_cast<std::uint32_t>(c.y)};
    const std::uint64_t p = tile.identity();
    h = (h ^ p ^ k) * kFnvPrime;
  }
  return h;
}

// One observer for each tile the fingerprint covers; an entry keeps them next to the key made from
// those tiles' identities.
std::vector<TileObserver> observe_tiles(const Surface& surface) {
  std::vector<TileObserver> out;
  out.reserve(surface.tiles.size());
  for (const auto& [c, tile] : surface.tiles) out.push_back(tile.observe());
  return out;
}

namespace thumbs {

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  // Divides by 255 with rounding, in integers only. For c = 200 and a = 128, t is 25728 and the
  // result 100 (exactly 100.39); a = 255 gives c back.
  const std::uint32_t t = std::uint32_t{c} * a + 128;
  return static_cast<std::uint8_t>((t + t / 256) / 256);
}

std::uint64_t content_key(const Surface* source, std::uint32_t doc_width) {
  // The width takes part because the scale of the picture depends on it: the same tiles on a
  // canvas of another width need a new render. Without a surface the key is the width part alone.
  const std::uint64_t w = std::uint64_t{doc_width} << 40;
  return source ? surface_fingerprint(*source) ^ w : w;
}

Image render_layer(const Surface* source, std::uint32_t doc_width, std::uint32_t doc_height) {
  // Starting from zero makes the margins, and the whole picture of a layer without a surface,
  // transparent.
  Image img(kThumbBytes, 0);
  if (source == nullptr) return img;
  std::vector<float> px(source->channels());
  thumbnails_sample(doc_width, doc_height, [&](std::size_t cell, std::int32_t x, std::int32_t y) {
    source->read_pixel(x, y, px);
    const std::array<float, 4> rgba = to_rgba(source->format, px);
    const std::uint8_t a = thumbnails_byte(rgba[3]);
    std::uint8_t* out = img.data() + cell * 4;
    // Leaving the cell at zero drops any colour stored under full transparency, which
    // premultiplied pixels must not carry.
    if (a == 0) return;
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t c = thumbnails_byte(rgba[k]);
      out[k] = a == 255 ? c : premultiply(c, a);
    }
    out[3] = a;
  });
  return img;
}

Image render_mask(const Surface& mask, std::uint32_t doc_width, std::uint32_t doc_height) {
  Image img(kThumbBytes, 0);
  // At least one element, so that px[0] below exists whatever the channel count.
  std::vector<float> px(std::max<std::size_t>(mask.channels(), 1));
  thumbnails_sample(doc_width, doc_height, [&](std::size_t cell, std::int32_t x, std::int32_t y) {
    mask.read_pixel(x, y, px);
    const std::uint8_t v = thumbnails_byte(px[0]);
    std::uint8_t* out = img.data() + cell * 4;
    out[0] = out[1] = out[2] = v;
    // Opaque even where the mask is black, so hidden areas stay distinct from the transparent
    // margins.
    out[3] = 255;
  });
  return img;
}

Image render_vector_mask(const VectorMask& mask, std::uint32_t doc_width, std::uint32_t doc_height, std::uint32_t n) {
  Image img(std::size_t(n) * n * 4, 0);
  if (n == 0) return img;
  const double w = std::max<double>(doc_width, 1.0), h = std::max<double>(doc_height, 1.0);
  // The path is scaled and centred to fit an n x n square, then rasterised at that size. For a 200
  // x 100 canvas and n = 64 the scale is 0.32, the fitted size 64 x 32 and oy 16.
  const double scale = double(n) / std::max(w, h);
  const double sw = w * scale, sh = h * scale;
  const double ox = (double(n) - sw) / 2.0, oy = (double(n) - sh) / 2.0;
  VectorMask fitted = mask;
  fitted.path = mask.path.transform(Affine{{scale, 0.0, 0.0, scale, ox, oy}});
  // Set on the copy so that a switched-off mask still shows its shape.
  fitted.enabled = true;
  const std::vector<float> cover = vector_mask_values(fitted, Rect{0, 0, std::int32_t(n), std::int32_t(n)});
  // Rounded outwards, so a cell the canvas only partly covers is painted too; the loops then clip
  // the range to the image.
  const auto x0 = std::int64_t(std::floor(ox)), x1 = std::int64_t(std::ceil(ox + sw));
  const auto y0 = std::int64_t(std::floor(oy)), y1 = std::int64_t(std::ceil(oy + sh));
  for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, n); ++y)
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, n); ++x) {
      const std::size_t i = std::size_t(y) * n + std::size_t(x);
      // A cell for which no coverage was returned counts as fully covered.
      const float c = i < cover.size() ? std::clamp(cover[i], 0.0f, 1.0f) : 1.0f;
      // Coverage 0 becomes mid grey 128, 0.5 becomes 192 and 1 becomes white 255, so the area
      // outside the shape is grey instead of black.
      const auto v = std::uint8_t(std::min(255.0, std::round(double(c) * 127.0 + 128.0)));
      std::uint8_t* out = img.data() + i * 4;
      out[0] = out[1] = out[2] = v;
      out[3] = 255;
    }
  return img;
}

// Hashes the path's own values, since a vector mask has no tiles to identify it. The enabled flag
// is left out because render_vector_mask ignores it; a further property that alters the picture
// must be added here, or the old thumbnail stays.
std::uint64_t vector_key(const VectorMask& mask, std::uint32_t doc_width, std::uint32_t doc_height) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto word = [&](std::uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
  };
  // Exact bit patterns go in, so even the smallest move of a point changes the hashed word.
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  word((std::uint64_t(mask.path.inverted) << 8) | std::uint64_t(mask.path.fill_rule));
  word(std::uint64_t(std::bit_cast<std::uint32_t>(mask.density)));
  for (const vector::Subpath& sp : mask.path.subpaths) {
    // The knot count marks where each subpath ends, so the same points divided differently do not
    // feed the same words.
    word((std::uint64_t(sp.closed) << 56) | (std::uint64_t(sp.op) << 48) | std::uint64_t(sp.knots.size()));
    for (const vector::Knot& k : sp.knots)
      for (const Point& p : {k.anchor, k.in_ctrl, k.out_ctrl}) {
        word(bits(p.x));
        word(bits(p.y));
      }
  }
  // The feather changes the image as well.
  word(std::uint64_t(std::bit_cast<std::uint32_t>(mask.feather)));
  // The canvas size enters because it decides the scale and the offsets of the fitted path.
  return h ^ (std::uint64_t(doc_width) << 40) ^ (std::uint64_t(doc_height) << 20);
}

// Layer 12 with kind number 1 gives thumb-12-1. The name depends on layer and kind but not on
// content, which is what lets a later load replace the same texture.
std::string texture_name(LayerId layer, Kind kind) {
  return "thumb-" + std::to_string(layer.value) + "-" + std::to_string(static_cast<int>(kind));
}

}  // namespace thumbs

// Enrolls both caches with hooks that report bytes, report entries and purge. The hooks capture
// this and take the mutex themselves, so the object must stay at its address while enrolled, and
// code already holding mu should not trigger them.
Thumbnails::Thumbnails() {
  store_enrollment = caches::Enrollment(caches::Hooks{
      "ui.thumbnails",
      [this] {
        std::lock_guard lock(mu);
        return store.size() * kThumbBytes;
      },
      [this] {
        std::lock_guard lock(mu);
        return store.size();
      },
      [this] {
        std::lock_guard lock(mu);
        // Measured before the clear, because the hook returns how much it released.
        const std::uint64_t bytes = store.size() * kThumbBytes;
        // The textures stay in the toolkit under their names; a render reloads them.
        store.clear();
        return bytes;
      }});
  // Takes no lock itself; the two hooks that call it lock mu first.
  auto bounds_bytes = [this] {
    std::uint64_t n = 0;
    for (const auto& [k, b] : bounds_cache) n += thumbnails_bounds_bytes(b);
    return n;
  };
  bounds_enrollment = caches::Enrollment(caches::Hooks{
      "ui.contentBounds",
      [this, bounds_bytes] {
        std::lock_guard lock(mu);
        return bounds_bytes();
      },
      [this] {
        std::lock_guard lock(mu);
        return bounds_cache.size();
      },
      [this, bounds_bytes] {
        std::lock_guard lock(mu);
        const std::uint64_t bytes = bounds_bytes();
        bounds_cache.clear();
        return bytes;
      }});
}

// Created on first use, so an app that never shows a thumbnail enrolls no cache.
Thumbnails& thumbnails_of(BrevantoApp& app) {
  if (!app.thumbnails) app.thumbnails = std::make_shared<Thumbnails>();
  return *app.thumbnails;
}

// Takes t.mu itself, so callers must not hold it. The image and the observers are moved from, and
// the caller's key is stored as given: it has to describe exactly the content that was rendered.
std::uint64_t store_thumb(BrevantoApp& app, ui::Context& ctx, LayerId layer, thumbs::Kind kind,
                          std::uint64_t content_key, thumbs::Image image,
                          std::vector<TileObserver> tiles) {
  Thumbnails& t = thumbnails_of(app);
  std::lock_guard lock(t.mu);
  ui::TextureManager& tm = thumbnails_free_dropped(t, ctx);
  // Loading under the entry's name replaces the pixels of its texture in place.
  auto id = tm.load(thumbs::texture_name(layer, kind), thumbs::kSide, thumbs::kSide,
                    std::move(image), ui::TextureFilter::Linear);
  // A refused load returns before the entry is touched, so the old key stays, does not match the
  // new content, and the next request renders again.
  if (!id) return 0;
  Thumbnails::Entry& e = t.store[{layer, kind}];
  e.content_key = content_key;
  e.texture = *id;
  e.tiles = std::move(tiles);
  return *id;
}

namespace {

// The stored texture when the entry's content key is `key`.
std::optional<std::uint64_t> thumbnails_hit(BrevantoApp& app, LayerId layer, thumbs::Kind kind,
                                            std::uint64_t key) {
  Thumbnails& t = thumbnails_of(app);
  // Held for the lookup only. The caller renders without the lock, and store_thumb takes it again
  // to record the result.
  std::lock_guard lock(t.mu);
  const auto it = t.store.find({layer, kind});
  if (it != t.store.end() && it->second.content_key == key) return it->second.texture;
  return std::nullopt;
}

}  // namespace

std::uint64_t layer_thumb(BrevantoApp& app, ui::Context& ctx, const Document& doc,
                          const Layer& layer) {
  // May be null for a layer without pixels; the key, the render and the observers below each
  // handle that case, and the result is a transparent thumbnail.
  const Surface* src = layer.surface();
  const std::uint64_t key = thumbs::content_key(src, doc.width);
  if (auto hit = thumbnails_hit(app, layer.id, thumbs::Kind::Layer, key)) return *hit;
  return store_thumb(app, ctx, layer.id, thumbs::Kind::Layer, key,
                     thumbs::render_layer(src, doc.width, doc.height),
                     src ? observe_tiles(*src) : std::vector<TileObserver>{});
}

// Works as layer_thumb does, but the mask kind keeps its entry apart from the layer's own under
// the same layer id.
std::uint64_t mask_thumb(BrevantoApp& app, ui::Context& ctx, const Document& doc, LayerId layer,
                         const Surface& mask) {
  const std::uint64_t key = thumbs::content_key(&mask, doc.width);
  if (auto hit = thumbnails_hit(app, layer, thumbs::Kind::Mask, key)) return *hit;
  return store_thumb(app, ctx, layer, thumbs::Kind::Mask, key,
                     thumbs::render_mask(mask, doc.width, doc.height), observe_tiles(mask));
}

std::uint64_t vector_mask_thumb(BrevantoApp& app, ui::Context& ctx, const Document& doc, LayerId layer,
                                const VectorMask& mask) {
  const std::uint64_t key = thumbs::vector_key(mask, doc.width, doc.height);
  if (auto hit = thumbnails_hit(app, layer, thumbs::Kind::VectorMask, key)) return *hit;
  // No observers are passed, since this key is built from path values and not from tile
  // identities.
  return store_thumb(app, ctx, layer, thumbs::Kind::VectorMask, key,
                     thumbs::render_vector_mask(mask, doc.width, doc.height));
}

// Drops thumbnails whose layer or mask is in no open document. It first compares the documents
// with those of the last run, so calling it often costs little while nothing changed.
void prune_thumbs(BrevantoApp& app) {
  if (!app.thumbnails) return;
  Thumbnails& t = *app.thumbnails;
  const std::vector<DocState>& docs = app.session->docs;
  std::lock_guard lock(t.mu);
  // Compares ids and document objects in order. The snapshot holds weak pointers, so it does not
  // keep a closed document alive; an expired one locks to null and counts as a change.
  auto same = [&] {
    if (!t.snapshot || t.snapshot->size() != docs.size()) return false;
    for (std::size_t i = 0; i < docs.size(); ++i)
      if ((*t.snapshot)[i].first != docs[i].doc->id || (*t.snapshot)[i].second.lock() != docs[i].doc) return false;
    return true;
  };
  if (same()) return;
  if (!t.store.empty()) {
    // Every thumbnail a layer of an open document can still show: its own, its pixel
    // mask's and its vector mask's.
    std::unordered_set<Thumbnails::Key, Thumbnails::KeyHash> alive;
    for (const DocState& st : docs)
      for (const Document::WalkEntry& w : st.doc->walk()) {
        alive.insert({w.layer->id, thumbs::Kind::Layer});
        if (w.layer->mask) alive.insert({w.layer->id, thumbs::Kind::Mask});
        if (w.layer->vector_mask) alive.insert({w.layer->id, thumbs::Kind::VectorMask});
      }
    for (auto it = t.store.begin(); it != t.store.end();) {
      if (alive.contains(it->first)) {
        ++it;
        continue;
      }
      // Queued instead of freed, because freeing needs the texture manager of a context and this
      // function has none.
      t.dropped_textures.push_back(it->second.texture);
      it = t.store.erase(it);
    }
  }
  // Recorded even when the store was empty, so that the next call can return early.
  t.snapshot.emplace();
  for (const DocState& st : docs) t.snapshot->emplace_back(st.doc->id, st.doc);
}

// Returns texture ids in a fixed order: the composite, the colour channels, the alpha channels,
// then the quick mask. The set is kept until the active document object or the colour preference
// changes, and is then rebuilt whole.
std::vector<std::uint64_t> channel_thumbs(BrevantoApp& app, ui::Context& ctx) {
  Thumbnails& t = thumbnails_of(app);
  const Session& s = *app.session;
  const bool in_color = s.prefs->interface.show_channels_in_color;
  std::lock_guard lock(t.mu);
  ui::TextureManager& tm = thumbnails_free_dropped(t, ctx);
  auto drop = [&] {
    if (t.channels)
      for (std::uint64_t id : t.channels->textures) (void)tm.free(id);
    t.channels.reset();
  };
  if (!s.active || *s.active >= s.docs.size()) {
    drop();
    return {};
  }
  const std::shared_ptr<const Document>& doc = s.docs[*s.active].doc;
  // The pointer is compared as well as the id, so another document object with the same id leads
  // to a rebuild.
  if (t.channels && t.channels->id == doc->id && t.channels->in_color == in_color &&
      t.channels->doc.lock() == doc)
    return t.channels->textures;
  // The old set is freed before anything is loaded, as the new one may hold fewer channels.
  drop();

  Thumbnails::Channels c{doc, doc->id, in_color, {}};
  // The composite as the canvas shows it (a Duotone document through its inks).
  std::optional<Document> shown = mode_cmds::display_document(*doc);
  auto comp = thumbnail(shown ? std::make_shared<const Document>(std::move(*shown)) : doc, 56);
  if (!comp) {
    // The empty set is stored too, so a failed composite is not attempted again until the document
    // or the preference changes.
    t.channels = std::move(c);
    return {};
  }
  const std::uint32_t w = comp->width, h = comp->height;
  const std::uint32_t n = std::max(w, h);
  // Centres the picture in a square of the longer side: 56 x 28 gives n = 56, x0 = 0 and y0 = 14,
  // with transparent bands above and below.
  const std::uint32_t x0 = (n - w) / 2, y0 = (n - h) / 2;
  auto blank = [&] { return std::vector<std::uint8_t>(std::size_t{n} * n * 4, 0); };
  auto put = [&](std::vector<std::uint8_t>& img, std::uint32_t x, std::uint32_t y,
                 std::array<std::uint8_t, 4> v) {
    std::copy(v.begin(), v.end(), img.begin() + (std::size_t{y0 + y} * n + x0 + x) * 4);
  };
  auto load = [&](std::string name, std::vector<std::uint8_t> img) {
    if (auto id = tm.load("chan-" + name, n, n, std::move(img), ui::TextureFilter::Linear))
      c.textures.push_back(*id);
  };
  auto src = [&](std::uint32_t x, std::uint32_t y) { return comp->bytes.data() + (std::size_t{y} * w + x) * 4; };

  std::vector<std::uint8_t> composite = blank();
  // Alpha is forced to 255, so the composite covers its whole rectangle and only the bands stay
  // transparent.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) put(composite, x, y, {src(x, y)[0], src(x, y)[1], src(x, y)[2], 255});
  load("composite", std::move(composite));

  // Colour channels by mode: RGB-like modes 3, CMYK 4 (inverted), Lab 3, the grey modes none.
  std::uint32_t count = 0;
  bool cmyk = false;
  switch (doc->mode) {
    case ColorMode::Rgb:
    case ColorMode::Lab:
    case ColorMode::Indexed:
    case ColorMode::Multichannel: count = 3; break;
    case ColorMode::Cmyk: count = 4; cmyk = true; break;
    default: break;
  }
  // Indexed and multichannel documents are split as RGB, which matches the three planes counted
  // for them above.
  const ColorMode convert_mode =
      doc->mode == ColorMode::Indexed || doc->mode == ColorMode::Multichannel ? ColorMode::Rgb : doc->mode;
  const PixelFormat target{convert_mode, doc->depth, false};
  std::vector<std::vector<std::uint8_t>> planes(count, blank());
  for (std::uint32_t y = 0; y < h && count > 0; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = src(x, y);
      // Colour planes come from the small composite's bytes, not from the document's own channels,
      // so they show the flattened picture.
      const std::vector<float> v = from_rgba(target, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f});
      for (std::uint32_t ch = 0; ch < count && ch < v.size(); ++ch) {
        // Ink is shown as darkness: full ink 1.0 gives 0 and no ink gives 255.
        const std::uint8_t b = thumbnails_byte(cmyk ? 1.0f - v[ch] : v[ch]);
        std::array<std::uint8_t, 4> out{b, b, b, 255};
        // One component carries the value. Red 200 becomes (200, 0, 0); full cyan becomes (0, 255,
        // 255), since ink starts from white. The fourth CMYK plane has no component of its own and
        // stays grey.
        if (in_color && ch < 3) {
          out = cmyk ? std::array<std::uint8_t, 4>{255, 255, 255, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 255};
          out[ch] = b;
        }
        put(planes[ch], x, y, out);
      }
    }
  for (std::uint32_t ch = 0; ch < count; ++ch) load("c" + std::to_string(ch), std::move(planes[ch]));

  // Alpha channels, then the quick mask, sampled from the document directly.
  const std::uint32_t W = std::max<std::uint32_t>(doc->width, 1), H = std::max<std::uint32_t>(doc->height, 1);
  auto sampled = [&](const Surface& surf) {
    std::vector<std::uint8_t> img = blank();
    std::vector<float> px(std::max<std::size_t>(surf.channels(), 1));
    for (std::uint32_t r = 0; r < h; ++r)
      for (std::uint32_t col = 0; col < w; ++col) {
        // Picks the document pixel under the cell's centre: with W = 1000 and w = 50, column 0
        // reads 10 and column 49 reads 990, so the index stays below W.
        const double sx = std::trunc((col + 0.5) * W / w), sy = std::trunc((r + 0.5) * H / h);
        surf.read_pixel(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy), px);
        const std::uint8_t b = thumbnails_byte(px[0]);
        put(img, col, r, {b, b, b, 255});
      }
    return img;
  };
  std::size_t a = 0;
  for (const AlphaChannel& ch : doc->channels) load("a" + std::to_string(a++), sampled(ch.surface));
  // Takes the number after the last alpha channel: with two of them, a0 and a1, the quick mask is
  // a2.
  if (doc->quick_mask) load("a" + std::to_string(a), sampled(doc->quick_mask->surface));
  t.channels = std::move(c);
  return t.channels->textures;
}

// Returns the content bounds for the caller's key, recomputing them when the surface's fingerprint
// differs from the stored one. The fingerprint is taken before the lock, while a miss scans the
// surface with the lock held.
Rect cached_bounds(BrevantoApp& app, std::uint64_t key, const Surface& surface) {
  Thumbnails& t = thumbnails_of(app);
  const std::uint64_t f = surface_fingerprint(surface);
  std::lock_guard lock(t.mu);
  const auto it = t.bounds_cache.find(key);
  if (it != t.bounds_cache.end() && it->second.fingerprint == f) return it->second.bounds;
  const Rect bounds = surface.content_bounds();
  // Entries are not aged one by one: once there are more than 256, the next miss empties the cache
  // and starts again with its own result.
  if (!t.bounds_cache.empty() && t.bounds_cache.size() > 256) t.bounds_cache.clear();
  t.bounds_cache.insert_or_assign(key, Thumbnails::Bounds{f, bounds, observe_tiles(surface)});
  return bounds;
}

}  // namespace brevanto::interface
