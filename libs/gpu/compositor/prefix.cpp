/*
 * Keeps composited pixels in one texture per square grid cell, within a byte budget. `capture`
 * copies a rectangle into its cell and records it as valid; `covered_by` later finds the cell and
 * the offset to read it back from. Both choose the cell by the rectangle's top-left corner through
 * `cell_of`, so they agree on the key. `bytes` follows the textures held in `cells` and must
 * change with them.
 */
#include "gpu/compositor/prefix.hpp"

#include <algorithm>
#include <limits>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::gpu::compositor {

namespace {

// Rounds toward negative infinity where `/` truncates: with b = 512, a = -1 gives q = 0 and
// remainder -1, so the result is -1 and the cell spans -512 to 0.
std::int32_t floor_div(std::int32_t a, std::int32_t b) {
  const std::int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool contains(const Rect& v, const Rect& r) { return v.x0 <= r.x0 && v.y0 <= r.y0 && r.x1 <= v.x1 && r.y1 <= v.y1; }

}  // namespace

Prefix::Prefix() = default;
Prefix::~Prefix() = default;
Prefix::Prefix(Prefix&&) noexcept = default;
Prefix& Prefix::operator=(Prefix&&) noexcept = default;

Rect Prefix::cell_of(std::int32_t x, std::int32_t y) const {
  const std::int32_t side = static_cast<std::int32_t>(std::max<std::uint32_t>(cell, 1));
  const std::int64_t cx = std::int64_t{floor_div(x, side)} * side, cy = std::int64_t{floor_div(y, side)} * side;
  return {sat32(cx), sat32(cy), sat32(cx + side), sat32(cy + side)};
}

std::optional<Prefix::Hit> Prefix::covered_by(const Rect& r) const {
  const Rect c = cell_of(r.x0, r.y0);
  const auto it = cells.find(c);
  if (it == cells.end() || it->second.valid.empty()) return std::nullopt;
  // One recorded rectangle must contain `r` alone; two that cover it only together count as a
  // miss.
  if (!r.is_empty() &&
      std::none_of(it->second.valid.begin(), it->second.valid.end(), [&](const Rect& v) { return contains(v, r); }))
    return std::nullopt;
  // The pointer lasts until `capture` replaces this cell or `clear` runs; adding other cells
  // leaves map nodes in place.
  return Hit{&it->second, r.x0 - c.x0, r.y0 - c.y0};
}

void Prefix::capture(Device& device, CommandEncoder& encoder, const Rect& r, const Tex& source, const Rect& bounds) {
  if (r.is_empty()) return;
  const Rect c = cell_of(r.x0, r.y0);
  const auto side = [&](std::int64_t lo, std::int64_t hi, std::int64_t bound, std::int64_t end) {
    return working_side(std::max(std::min(hi, bound), end) - lo, cell);
  };
  // For a cell from 512 to 1024 and bounds ending at 700, 188 goes to `working_side`, or more if
  // `r` ends beyond 700.
  const std::uint32_t w = side(c.x0, c.x1, bounds.x1, r.x1), h = side(c.y0, c.y1, bounds.y1, r.y1);
  auto it = cells.find(c);
  if (it != cells.end() && (it->second.tex.width() < w || it->second.tex.height() < h)) {
    const std::uint64_t held = it->second.tex.bytes();
    bytes = bytes > held ? bytes - held : 0;
    cells.erase(it);
    it = cells.end();
  }
  if (it == cells.end()) {
    const std::uint64_t size = std::uint64_t{w} * h * texel_bytes(source.format());
    // Subtracting first avoids overflow in the comparison. Without room the cell stays uncached,
    // even if a smaller texture was just dropped.
    const std::uint64_t room = bytes > budget ? 0 : budget - bytes;
    if (room < size) return;
    Chunk ch;
    ch.tex = Tex::create(device, "qv_compose_prefix", w, h, source.format(), TextureUsageCopySrc | TextureUsageCopyDst);
    bytes = bytes > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                      : bytes + size;
    it = cells.emplace(c, std::move(ch)).first;
  }
  Chunk& ch = it->second;
  // A whole-cell capture replaces the old pixels; a smaller one already covered is not copied
  // again.
  if (r == c)
    ch.valid.clear();
  else if (std::any_of(ch.valid.begin(), ch.valid.end(), [&](const Rect& v) { return contains(v, r); }))
    return;
  encoder.copy_texture_to_texture({source.texture, 0, {0, 0, 0}},
                                  {ch.tex.texture, 0,
                                   {static_cast<std::uint32_t>(std::int64_t{r.x0} - c.x0),
                                    static_cast<std::uint32_t>(std::int64_t{r.y0} - c.y0), 0}},
                                  {static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height()), 1});
  ch.valid.push_back(r);
  if (std::any_of(ch.valid.begin(), ch.valid.end(), [&](const Rect& v) { return contains(v, c); })) ch.valid = {c};
}

void Prefix::clear() {
  snapshot.reset();
  layers.clear();
  checkpoint.reset();
  cells.clear();
  bytes = 0;
  ++clears;
}

}  // namespace brevanto::gpu::compositor
