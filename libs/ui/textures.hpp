// Named textures of the interface: premultiplied 8-bit RGBA images that widgets draw with
// (thumbnails, icons, the font atlas). Each has a numeric id that the draw lists carry as
// the toolkit's texture id; the renderer learns of new, replaced and freed textures from
// the delta that each pass's output carries.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/output.hpp"

namespace brevanto::ui {

// NearestRepeat: nearest-neighbour sampling with the image repeated beyond its edges (a
// pattern tile drawn with texture coordinates above 1).
enum class TextureFilter : std::uint8_t { Linear, Nearest, NearestRepeat };

struct TextureInfo {
  std::uint64_t id = 0;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t version = 0;  // counts replacements of the pixels
};

class TextureManager {
 public:
  // The largest side accepted; larger images are refused before any copy is made.
  static constexpr std::uint32_t max_side = 16384;

  // Adds a texture, or replaces the pixels of the texture of that name (keeping its id).
  // `rgba` holds width × height premultiplied pixels, rows top down. Refused (with the
  // reason) when a side is 0 or above max_side, when the byte count is not width × height
  // × 4, or when a pixel has a channel above its alpha.
  std::expected<std::uint64_t, std::string> load(std::string_view name, std::uint32_t width,
                                                 std::uint32_t height,
                                                 std::vector<std::uint8_t> rgba,
                                                 TextureFilter filter = TextureFilter::Linear);
  // Replaces the width x height texels at (x, y) of an existing texture; refused (with the
  // reason) for an unknown id, a rectangle outside the texture, a wrong byte count or a
  // pixel that is not premultiplied. An empty rectangle changes nothing.
  std::expected<void, std::string> update(std::uint64_t id, std::uint32_t x, std::uint32_t y,
                                          std::uint32_t width, std::uint32_t height,
                                          std::vector<std::uint8_t> rgba);
  // load and update with pixels the caller may keep a reference to: the manager and the
  // renderer only read them, so a caller that finds itself the only holder again (the
  // upload done) may write the next image into the same bytes instead of new ones.
  std::expected<std::uint64_t, std::string> load_shared(std::string_view name, std::uint32_t width,
                                                        std::uint32_t height,
                                                        std::shared_ptr<const std::vector<std::uint8_t>> rgba,
                                                        TextureFilter filter = TextureFilter::Linear);
  std::expected<void, std::string> update_shared(std::uint64_t id, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::shared_ptr<const std::vector<std::uint8_t>> rgba);
  // Frees a texture; false when the id is unknown.
  bool free(std::uint64_t id);
  std::optional<TextureInfo> find(std::string_view name) const;
  std::optional<TextureInfo> info(std::uint64_t id) const;
  bool contains(std::uint64_t id) const { return textures_.contains(id); }
  std::size_t count() const { return textures_.size(); }
  // Expires with the manager: holders of texture ids that may outlive it check it before
  // freeing them.
  std::weak_ptr<const void> alive() const { return alive_; }

  // The changes since the last call, oldest first; the manager forgets them.
  TexturesDelta take_delta();

 private:
  struct Entry {
    TextureInfo info;
    TextureFilter filter = TextureFilter::Linear;
  };
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> textures_;
  TexturesDelta delta_;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace brevanto::ui
