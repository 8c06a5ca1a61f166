/*
 * Packs a pass into a fixed array of 32-bit words by writing each value at its word index, with
 * floats and signed integers stored by bit pattern. The array starts zeroed, so the words of an
 * absent placement or region stay 0. The flag word joins the pass's own flags with bits derived
 * from which optional parts are present.
 */
#include "gpu/compositor/op_words.hpp"

#include <bit>

namespace brevanto::gpu::compositor {

namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t bits(std::int32_t v) { return std::bit_cast<std::uint32_t>(v); }

void put4(OpWords& w, std::size_t at, const Vec4& v) {
  for (std::size_t i = 0; i < 4; ++i) w[at + i] = bits(v[i]);
}

void put_place(OpWords& w, std::size_t at, const std::optional<Placement>& p) {
  if (!p) return;
  w[at] = bits(p->x);
  w[at + 1] = bits(p->y);
  w[at + 2] = bits(p->width);
  w[at + 3] = bits(p->height);
}

// The difference is taken in 64 bits, so edges at opposite ends of the 32-bit range cannot
// overflow: -2147483648 to 2147483647 gives 4294967295, which is cut to INT32_MAX. A reversed span
// gives 0.
std::int32_t span_of(std::int32_t lo, std::int32_t hi) {
  const std::int64_t d = std::int64_t{hi} - lo;
  return d > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(d, INT32_MAX)) : 0;
}

}  // namespace

OpWords op_words(const Pass& pass, const std::optional<Placement>& layer,
                 const std::optional<Placement>& mask, const std::optional<Rect>& map_region) {
  OpWords w{};
  std::uint32_t flags = pass.flags;
  if (pass.gradient) flags |= F_GRADIENT;
  if (layer) flags |= F_TEX;
  if (pass.mask) {
    flags |= F_MASK;
    if (mask) flags |= F_MASK_TEX;
  }
  w[0] = bits(static_cast<std::int32_t>(pass.mode));
  w[1] = bits(pass.kind);
  w[2] = flags;
  w[3] = 0;
  w[4] = bits(pass.opacity);
  w[5] = bits(pass.mask ? pass.mask->density : 0.0f);
  w[6] = bits(pass.mask ? pass.mask->default_ : 1.0f);
  w[7] = bits(pass.fill);
  put_place(w, 8, layer);
  put_place(w, 12, pass.mask ? mask : std::nullopt);
  put4(w, 16, pass.color);
  put4(w, 20, pass.p0);
  put4(w, 24, pass.p1);
  put4(w, 28, pass.p2);
  put4(w, 32, pass.p3);
  if (map_region) {
    w[36] = bits(map_region->x0);
    w[37] = bits(map_region->y0);
    w[38] = bits(span_of(map_region->x0, map_region->x1));
    w[39] = bits(span_of(map_region->y0, map_region->y1));
  }
  put4(w, 40, pass.p4);
  return w;
}

}  // namespace brevanto::gpu::compositor
