// The interface's one byte-budgeted texture cache: small rendered images (glyph previews,
// effect thumbnails) and the previews a workspace keeps drawing into (Liquify's) kept as GUI
// textures under a text key, per interface context, in one
// keyed cache of the shared cache facility ("ui.textures": reported and purged with every
// other cache).
//
// A texture lives while its cache entry or any handle holds it. A lookup moves the entry to
// the back of the order; when the entries pass the budget the least recently used go
// first. A texture whose last holder is gone (evicted, purged, a handle dropped on any
// thread) is freed by the interface thread two passes later, so no draw list of the frame
// in flight still shows it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/textures.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::texture_cache {

// Premultiplied 8-bit RGBA, rows top down.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Retired;
// A held texture; its id stays valid while the handle lives.
struct Texture {
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<Retired> retired;
  Texture(std::uint64_t i, std::uint32_t w, std::uint32_t h, std::shared_ptr<Retired> r);
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();
};
using Handle = std::shared_ptr<const Texture>;

// The texture under `key`, made from `render`'s image on a miss (loaded as a texture named
// `key`, with a serial so a replaced key never reuses a shown texture). None when render
// gives nothing or the texture manager refuses the image; nothing is kept then.
Handle get(ui::Context& ctx, const std::string& key, const std::function<std::optional<Image>()>& render,
           ui::TextureFilter filter = ui::TextureFilter::Linear);
// The texture under `key` when the cache holds it, without rendering.
Handle find(ui::Context& ctx, const std::string& key);

// A preview that its owner keeps drawing into (Liquify's proxy, mask, detail and backdrop):
// `image` loaded as the texture under `key` in place of what the key held, accounted like
// every other entry; the owner holds the handle and writes changed regions with `update`.
// None when the texture manager refuses the image; the key holds nothing then.
Handle replace(ui::Context& ctx, const std::string& key, Image image, ui::TextureFilter filter = ui::TextureFilter::Linear);
// Writes `width` × `height` premultiplied RGBA8 pixels (rows top down) at (x, y) of a held
// texture; the texture manager's error (a region outside the texture, a freed id).
std::expected<void, std::string> update(ui::Context& ctx, const Handle& texture, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
// Removes what `key` holds (a holder's handle keeps its texture until it lets go).
void drop(ui::Context& ctx, const std::string& key);
// A key no earlier call gave: "<prefix>/N", N counting up for the process, so that each
// session of a workspace keeps its textures under keys of its own.
std::string unique_key(std::string_view prefix);

struct Stats {
  std::uint64_t bytes = 0;    // accounted: width x height x 4 per entry
  std::uint64_t entries = 0;  // textures kept
};
Stats stats(ui::Context& ctx);
// The byte budget shared by every context's cache (32 MiB unless set).
void set_budget(std::uint64_t bytes);
std::uint64_t budget();

}  // namespace brevanto::interface::texture_cache
