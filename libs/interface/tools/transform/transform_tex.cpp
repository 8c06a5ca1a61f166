/*
 * Reads surface pixels into reduced premultiplied images and keeps the uploaded textures made from
 * them. read_surface produces the level 0 image, PreviewTextures::create uploads it, and pick
 * later adds smaller or nearest-filtered levels by way of choose_level and halve. The texture list
 * and the image list have a mutex each, and pick holds the first through an upload so that two
 * callers can't make the same level twice.
 */
#include "interface/tools/transform/transform_tex.hpp"

#include <algorithm>
#include <cmath>

#include "base/parallel.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::transform_tex {

namespace {

// Divides by 255 with rounding, using shifts alone. For c = 200 and a = 128, t is 25728, t >> 8 is
// 100, and 25828 >> 8 gives 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  const std::uint32_t t = std::uint32_t(c) * a + 128;
  return std::uint8_t((t + (t >> 8)) >> 8);
}

// Rounds up, so 5 over 2 is 3; b must not be zero.
std::uint32_t div_up(std::uint64_t a, std::uint64_t b) { return std::uint32_t((a + b - 1) / b); }

}  // namespace

PreviewImage read_surface(const Surface& s, std::optional<MaskRef> mask, const Rect& r, std::uint32_t max_side) {
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(r.x1) - r.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(r.y1) - r.y0, 0);
  PreviewImage out;
  if (w == 0 || h == 0) {
    out.pixels.assign(4, 0);
    return out;
  }
  // A 5000 × 3000 rectangle with a max side of 2048 gets step 3 and an image of 1667 × 1000. A max
  // side of 0 counts as 1, so the division stays defined.
  const std::uint64_t step = std::max<std::uint64_t>(div_up(std::uint64_t(std::max(w, h)), std::max<std::uint32_t>(max_side, 1)), 1);
  out.width = div_up(std::uint64_t(w), step);
  out.height = div_up(std::uint64_t(h), step);
  out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);
  const std::size_t mask_channels = mask && mask->surface != nullptr ? std::max<std::size_t>(mask->surface->channels(), 1) : 0;
  // Each index fills its own output row and its own buffers, so the rows need no lock between
  // them.
  parallel::for_each_index(out.height, 1, [&](std::size_t j) {
    const std::int32_t by0 = std::int32_t(r.y0 + std::int64_t(j * step));
    // The end of the band is cut at r.y1, so the last row may average fewer source rows than step.
    const std::int32_t by1 = std::int32_t(std::min<std::int64_t>(r.y1, r.y0 + std::int64_t((j + 1) * step)));
    if (by1 <= by0) return;
    const Rect band{r.x0, by0, r.x1, by1};
    const std::size_t n = std::size_t(w) * std::size_t(by1 - by0);
    std::vector<std::array<std::uint8_t, 4>> px(n);
    s.read_rgba8_into(band, px);
    if (mask_channels != 0) {
      const std::vector<float> m = mask->surface->read_region(band);
      const double density = double(mask->density);
      for (std::size_t k = 0; k < n && k * mask_channels < m.size(); ++k) {
        // Density weakens the mask: at density 0.5 a mask value of 0 gives 0.5, so the alpha is
        // halved instead of cleared.
        const double v = std::clamp(1.0 - density * (1.0 - double(m[k * mask_channels])), 0.0, 1.0);
        px[k][3] = std::uint8_t(std::min(std::lround(v * double(px[k][3])), 255L));
      }
    }
    // Premultiplying comes before the averaging below; otherwise the colour of transparent pixels
    // would bleed into the block's mean.
    for (auto& p : px) {
      if (p[3] == 0) p = {0, 0, 0, 0};
      else if (p[3] != 255)
        for (std::size_t c = 0; c < 3; ++c) p[c] = premultiply(p[c], p[3]);
    }
    std::uint8_t* row = out.pixels.data() + j * std::size_t(out.width) * 4;
    if (step == 1) {
      for (std::size_t i = 0; i < std::size_t(w); ++i)
        for (std::size_t c = 0; c < 4; ++c) row[i * 4 + c] = px[i][c];
      return;
    }
    const std::size_t rows = std::size_t(by1 - by0);
    for (std::size_t i = 0; i < out.width; ++i) {
      const std::size_t x0 = i * step, x1 = std::min<std::size_t>((i + 1) * step, std::size_t(w));
      std::array<std::uint64_t, 4> sum{};
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = x0; x < x1; ++x)
          for (std::size_t c = 0; c < 4; ++c) sum[c] += px[y * std::size_t(w) + x][c];
      // Counts the pixels really summed, so a short block at the right or bottom edge isn't
      // darkened. Adding count / 2 rounds to nearest.
      const std::uint64_t count = std::uint64_t(rows) * (x1 - x0);
      for (std::size_t c = 0; c < 4; ++c) row[i * 4 + c] = std::uint8_t((sum[c] + count / 2) / count);
    }
  });
  // The blocks may reach past the source: 5000 pixels in 1667 blocks of 3 span 5001, so u ends at
  // 5000 / 5001.
  out.uv = {float(double(w) / (double(out.width) * double(step))), float(double(h) / (double(out.height) * double(step)))};
  return out;
}

PreviewImage halve(const PreviewImage& image) {
  PreviewImage out;
  out.width = std::max<std::uint32_t>(1, div_up(image.width, 2));
  out.height = std::max<std::uint32_t>(1, div_up(image.height, 2));
  out.uv = image.uv;
  out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);
  // Clamping the coordinates repeats the last column or row: at width 5 the output is 3 wide, and
  // its last pixel reads column 4 twice.
  auto at = [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
    return std::uint32_t(image.pixels[(std::size_t(std::min(y, image.height - 1)) * image.width + std::min(x, image.width - 1)) * 4 + c]);
  };
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x)
      for (std::size_t c = 0; c < 4; ++c)
        out.pixels[(std::size_t(y) * out.width + x) * 4 + c] = std::uint8_t(
            (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) + 2) >> 2);
  return out;
}

Choice choose_level(bool nearest, double display_scale, double stretch) {
  const double l = display_scale * stretch;
  if (!std::isfinite(l) || !(l > 0.0)) return {0, false};
  // A scale of 0.2 gives log2(5) ≈ 2.32, so level 2; from 0.5 upward level 0 is kept.
  if (l < 0.5) return {std::uint32_t(std::clamp(std::floor(std::log2(1.0 / l)), 0.0, 12.0)), nearest};
  return {0, nearest || (display_scale >= 2.0 && stretch <= 1.05)};
}

std::shared_ptr<PreviewTextures> PreviewTextures::create(ui::Context& ctx, std::string base, PreviewImage image) {
  const std::array<float, 2> uv{std::clamp(image.uv[0], 0.0f, 1.0f), std::clamp(image.uv[1], 0.0f, 1.0f)};
  auto loaded = ctx.textures().load(base + "-0-linear", image.width, image.height, image.pixels, ui::TextureFilter::Linear);
  if (!loaded) return nullptr;
  std::shared_ptr<PreviewTextures> p(new PreviewTextures(ctx.textures(), std::move(base), uv));
  // This first entry is what pick falls back on when a later upload is refused.
  p->levels_.push_back(Level{*loaded, uv, 0, false});
  p->images_.push_back(std::make_shared<const PreviewImage>(std::move(image)));
  return p;
}

PreviewTextures::PreviewTextures(ui::TextureManager& textures, std::string base, std::array<float, 2> uv)
    : textures_(&textures), alive_(textures.alive()), base_(std::move(base)), uv_(uv) {}

PreviewTextures::~PreviewTextures() {
  // Once the manager is gone textures_ dangles, so it must not be touched.
  if (alive_.expired()) return;
  for (const Level& l : levels_) (void)textures_->free(l.texture);
}

std::size_t PreviewTextures::uploaded() const {
  const std::lock_guard lock(levels_mutex_);
  return levels_.size();
}

std::pair<std::uint64_t, std::array<float, 2>> PreviewTextures::pick(bool nearest, double display_scale, double stretch) {
  const Choice want = choose_level(nearest, display_scale, stretch);
  const std::lock_guard levels(levels_mutex_);
  // Levels are looked up by the level asked for, even where a smaller image chain had to stand in
  // for it, so the same request is found again next time.
  for (const Level& l : levels_)
    if (l.level == want.level && l.nearest == want.nearest) return {l.texture, l.uv};
  std::shared_ptr<const PreviewImage> image, first;
  std::size_t index = 0;
  {
    const std::lock_guard images(images_mutex_);
    // Builds the chain one halving at a time and stops at a 1 × 1 image, which can't shrink
    // further; index is then clipped to the last one made.
    while (!images_.empty() && images_.size() <= want.level) {
      const PreviewImage& last = *images_.back();
      if (last.width < 2 && last.height < 2) break;
      images_.push_back(std::make_shared<const PreviewImage>(halve(last)));
    }
    if (images_.empty()) {
      if (levels_.empty()) return {0, {1.0f, 1.0f}};
      return {levels_.front().texture, levels_.front().uv};
    }
    index = std::min<std::size_t>(want.level, images_.size() - 1);
    image = images_[index];
    first = images_.front();
  }
  // Rounding up makes a level cover more than its source, so uv shrinks with it: a width of 5
  // halves to 3, and 5 / (2 × 3) gives about 0.83 of the level 0 value.
  const double scale = std::ldexp(1.0, int(index));
  const std::array<float, 2> uv{
      float(std::min(double(uv_[0]) * first->width / std::max(scale * image->width, 1.0), 1.0)),
      float(std::min(double(uv_[1]) * first->height / std::max(scale * image->height, 1.0), 1.0))};
  const std::string name = base_ + "-" + std::to_string(want.level) + (want.nearest ? "-nearest" : "-linear");
  // The images lock is already released here; the shared pointer keeps the pixels alive during the
  // upload.
  auto loaded = textures_->load(name, image->width, image->height, image->pixels,
                                want.nearest ? ui::TextureFilter::Nearest : ui::TextureFilter::Linear);
  // Nothing is recorded for a refused upload, so the next call tries it again and level 0 is drawn
  // meanwhile.
  if (!loaded) return {levels_.front().texture, levels_.front().uv};
  levels_.push_back(Level{*loaded, uv, want.level, want.nearest});
  return {*loaded, uv};
}

}  // namespace brevanto::interface::transform_tex
