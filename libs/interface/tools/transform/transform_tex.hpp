// The textures a transform session draws its content from: a surface read into a
// premultiplied 8-bit image no larger than a given side (an integer box filter, rows in
// parallel), uploaded as level 0, with half-size levels built and uploaded only when a frame
// first needs them, and a nearest-filtered variant for views zoomed in on the pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::ui {
class Context;
class TextureManager;
}  // namespace brevanto::ui

namespace brevanto::interface::transform_tex {

// Premultiplied RGBA, 8 bits a channel, rows top down; `uv` the part of the image's extent
// (in whole blocks of source pixels) that the source rectangle covers.
struct PreviewImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 1, height = 1;
  std::array<float, 2> uv{1.0f, 1.0f};
};

// A mask travelling with the content: its surface (first channel read) and its density.
struct MaskRef {
  const Surface* surface = nullptr;
  float density = 1.0f;
};

// `r` of the surface (half-open, the surface's pixel coordinates) as straight RGBA, the
// mask applied to its alpha, premultiplied, then reduced by the whole step
// ⌈max(w, h) / max side⌉ with the mean of each block. An empty rectangle gives one
// transparent pixel.
PreviewImage read_surface(const Surface& s, std::optional<MaskRef> mask, const Rect& r, std::uint32_t max_side);

// The image at half size (each side halved rounding up, at least 1): each pixel the rounded
// mean of its 2 × 2 block, the last column or row repeated where the block runs past.
PreviewImage halve(const PreviewImage& image);

// The level a frame samples, and its filter: a box shown below half its size samples the
// level nearest its screen size (at most 12), a magnified one is nearest-filtered at a
// display scale of 2 or more with the stretch at most 1.05, or whenever nearest is asked
// for; a scale that is not a positive number takes level 0 linear.
struct Choice {
  std::uint32_t level = 0;
  bool nearest = false;
};
Choice choose_level(bool nearest, double display_scale, double stretch);

struct Level {
  std::uint64_t texture = 0;
  std::array<float, 2> uv{1.0f, 1.0f};
  std::uint32_t level = 0;
  bool nearest = false;
};

class PreviewTextures {
 public:
  // Level 0 uploaded as "<base>-0-linear"; nothing when the upload is refused. The
  // textures are freed with the record (unless the context went first).
  static std::shared_ptr<PreviewTextures> create(ui::Context& ctx, std::string base, PreviewImage image);
  ~PreviewTextures();
  PreviewTextures(const PreviewTextures&) = delete;
  PreviewTextures& operator=(const PreviewTextures&) = delete;

  // The texture and its uv to draw with (display scale: screen pixels per document pixel;
  // stretch: the largest enlargement of the content by the transform). Levels are made and
  // uploaded once, as "<base>-<level>-linear" or "-nearest".
  std::pair<std::uint64_t, std::array<float, 2>> pick(bool nearest, double display_scale, double stretch);
  // The levels uploaded so far.
  std::size_t uploaded() const;

 private:
  PreviewTextures(ui::TextureManager& textures, std::string base, std::array<float, 2> uv);
  ui::TextureManager* textures_;
  std::weak_ptr<const void> alive_;  // the manager's: its textures are freed only while it lives
  std::string base_;
  std::array<float, 2> uv_;
  // Locked in this order: levels, then images.
  mutable std::mutex levels_mutex_;
  std::vector<Level> levels_;
  mutable std::mutex images_mutex_;
  std::vector<std::shared_ptr<const PreviewImage>> images_;
};

}  // namespace brevanto::interface::transform_tex
