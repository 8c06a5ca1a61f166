#include "algo/filter/blur/box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "algo/filter/blur/gaussian.hpp"
#include "algo/filter/blur/lanes.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "base/spares.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::blur {

namespace {

constexpr std::int64_t kStrip = 64;
constexpr std::size_t kRowsPerItem = 8;

// The pass for a fixed element size K (0: the size is k, the sum kept in scratch).
template <std::size_t K>
void pass_fixed(const float* src, std::size_t ns, float* dst, std::size_t nd, std::size_t k,
                std::uint32_t r, float* sum) {
  const std::size_t kk = K ? K : k;
  const std::size_t w = 2 * std::size_t{r} + 1;
  const float c = 1.0f / static_cast<float>(w);
  float local[K ? K : 1];
  float* s = K ? local : sum;
  for (std::size_t e = 0; e < kk; ++e) s[e] = 0.0f;
  const std::size_t first = std::min(w, ns);
  for (std::size_t i = 0; i < first; ++i)
    for (std::size_t e = 0; e < kk; ++e) s[e] += src[i * kk + e];
  for (std::size_t j = 0; j < nd; ++j) {
    float* d = dst + j * kk;
    for (std::size_t e = 0; e < kk; ++e) d[e] = c * s[e];
    if (j + w < ns) {
      const float* in = src + (j + w) * kk;
      const float* out = src + j * kk;
      for (std::size_t e = 0; e < kk; ++e) s[e] = s[e] + in[e] - out[e];
    }
  }
}

// Runs the radii in order from `line` (n elements of k floats, covering the output grown by
// the total reach on both sides) into `dst` (m elements), swapping two line buffers.
void run_passes(std::vector<float>& line, std::vector<float>& next, std::size_t n, float* dst,
                std::size_t m, std::size_t k, std::span<const std::uint32_t> radii,
                std::vector<float>& scratch) {
  std::size_t len = n;
  for (std::size_t i = 0; i < radii.size(); ++i) {
    const std::uint32_t r = radii[i];
    const bool last = i + 1 == radii.size();
    const std::size_t out_len = last ? m : len - 2 * std::size_t{r};
    float* out;
    if (last) {
      out = dst;
    } else {
      next.assign(out_len * k, 0.0f);
      out = next.data();
    }
    box_pass({line.data(), len * k}, {out, out_len * k}, k, r, scratch);
    if (!last) {
      line.swap(next);
      len = out_len;
    }
  }
}

std::int64_t sat32(std::int64_t v) {
  return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
}

}  // namespace

void box_pass(std::span<const float> src, std::span<float> dst, std::size_t k, std::uint32_t r,
              std::vector<float>& scratch) {
  if (k == 0) return;
  const std::size_t ns = src.size() / k, nd = dst.size() / k;
  switch (k) {
    case 1: return pass_fixed<1>(src.data(), ns, dst.data(), nd, k, r, nullptr);
    case 2: return pass_fixed<2>(src.data(), ns, dst.data(), nd, k, r, nullptr);
    case 3: return pass_fixed<3>(src.data(), ns, dst.data(), nd, k, r, nullptr);
    case 4: return pass_fixed<4>(src.data(), ns, dst.data(), nd, k, r, nullptr);
    case 5: return pass_fixed<5>(src.data(), ns, dst.data(), nd, k, r, nullptr);
    default: {
      // Long elements (the strip rows of the column pass): whole runs at a time.
      scratch.assign(k, 0.0f);
      float* s = scratch.data();
      const std::size_t w = 2 * std::size_t{r} + 1;
      const float c = 1.0f / static_cast<float>(w);
      for (std::size_t i = 0; i < std::min(w, ns); ++i) lanes::add(s, src.data() + i * k, k);
      for (std::size_t j = 0; j < nd; ++j) {
        lanes::scale(dst.data() + j * k, s, c, k);
        if (j + w < ns) lanes::slide(s, src.data() + (j + w) * k, src.data() + j * k, k);
      }
      return;
    }
  }
}

std::optional<BoxStrips> box_blur(const Rect& bounds, RowReader reader, const Rect& target,
                                  std::size_t channels, bool alpha,
                                  std::span<const std::uint32_t> widths, const Interrupt& interrupt) {
  const std::size_t c = channels;
  std::vector<std::uint32_t> radii;
  std::int64_t e = 0;
  for (std::uint32_t w : widths) {
    radii.push_back(w / 2);
    e = std::min<std::int64_t>(e + w / 2, std::numeric_limits<std::int32_t>::max());
  }
  const auto stop = [&] { return interrupt.stop_requested(); };
  const std::size_t width = static_cast<std::size_t>(target.width());
  const std::size_t height = static_cast<std::size_t>(target.height());

  // 4. The strips, on absolute multiples of 64, their samples side by side in one buffer
  // (zeroed, as each strip's output was when it had a vector of its own).
  BoxStrips out;
  std::vector<BoxStrip>& strips = out.strips;
  if (!target.is_empty()) {
    std::int64_t x = target.x0 >= 0 ? target.x0 / kStrip * kStrip
                                    : -((-std::int64_t{target.x0} + kStrip - 1) / kStrip) * kStrip;
    for (; x < target.x1; x += kStrip)
      strips.push_back({Rect{static_cast<std::int32_t>(std::max<std::int64_t>(x, target.x0)),
                             target.y0,
                             static_cast<std::int32_t>(std::min<std::int64_t>(x + kStrip, target.x1)),
                             target.y1},
                        {}});
  }
  out.samples.resize(c * width * height);
  {
    std::size_t at = 0;
    for (BoxStrip& st : strips) {
      const std::size_t n = c * static_cast<std::size_t>(st.rect.width()) * height;
      st.samples = std::span<float>(out.samples.data() + at, n);
      at += n;
    }
  }
  parallel::for_each_index(strips.size(), 1,
                           [&](std::size_t si) { std::fill(strips[si].samples.begin(), strips[si].samples.end(), 0.0f); });
  const Rect grown{static_cast<std::int32_t>(sat32(target.x0 - e)),
                   static_cast<std::int32_t>(sat32(target.y0 - e)),
                   static_cast<std::int32_t>(sat32(target.x1 + e)),
                   static_cast<std::int32_t>(sat32(target.y1 + e))};
  const Rect area = Rect::intersect(grown, bounds);
  if (area.is_empty() || c == 0 || radii.empty()) return out;
  const std::size_t clip_l = static_cast<std::size_t>(area.x0 - (std::int64_t{target.x0} - e));
  const std::size_t clip_r = static_cast<std::size_t>((std::int64_t{target.x1} + e) - area.x1);
  const std::size_t clip_t = static_cast<std::size_t>(area.y0 - (std::int64_t{target.y0} - e));
  const std::size_t clip_b = static_cast<std::size_t>((std::int64_t{target.y1} + e) - area.y1);
  const std::size_t area_h = static_cast<std::size_t>(area.height());
  const std::size_t row_len = c * width;

  // 3. Row passes into M (width x height of the area), 8 rows per work item.
  // Every row is written by its work item, so the buffer is not zero-filled first; the
  // rows a work item leaves (stopped, or a row the reader left short) are zeroed there.
  // M is as large as the picture: it comes from the pool of large blocks, so a repeated
  // blur writes into the pages of the one before instead of faulting fresh ones in.
  UninitVector<float> mid_buffer(row_len * area_h);
  float* const mid = mid_buffer.data();
  const std::size_t items = (area_h + kRowsPerItem - 1) / kRowsPerItem;
  parallel::for_each_index(items, 1, [&](std::size_t item) {
    std::vector<float> row, line, next, scratch;
    const std::size_t end = std::min(area_h, (item + 1) * kRowsPerItem);
    for (std::size_t q = item * kRowsPerItem; q < end; ++q) {
      if (stop()) {
        std::fill(mid + q * row_len, mid + end * row_len, 0.0f);
        return;
      }
      const std::int32_t y = static_cast<std::int32_t>(area.y0 + static_cast<std::int64_t>(q));
      reader(Rect{area.x0, y, area.x1, y + 1}, row);
      image::premultiply(row, c, alpha);
      if (row.size() < c) {
        std::fill(mid + q * row_len, mid + end * row_len, 0.0f);
        return;
      }
      const std::size_t n = row.size() / c;
      line.resize((clip_l + n + clip_r) * c);
      float* p = line.data();
      for (std::size_t i = 0; i < clip_l; ++i, p += c) std::copy_n(row.data(), c, p);
      std::copy_n(row.data(), n * c, p);
      p += n * c;
      for (std::size_t i = 0; i < clip_r; ++i, p += c) std::copy_n(row.data() + (n - 1) * c, c, p);
      run_passes(line, next, clip_l + n + clip_r, mid + q * row_len, width, c, radii,
                 scratch);
    }
  });

  // 5. Column passes, one strip per job; one element is one row of the strip. The strip's
  // working column (every element written below before it is read) and pass buffers are
  // lent from strip to strip rather than made fresh for each.
  struct ColumnScratch {
    std::vector<float> block, next, scratch;
  };
  parallel::Spares<ColumnScratch> spares;
  parallel::for_each_index(strips.size(), 1, [&](std::size_t si) {
    BoxStrip& s = strips[si];
    if (stop()) return;
    const std::size_t sw = static_cast<std::size_t>(s.rect.width());
    const std::size_t l = c * sw;
    const std::size_t off = static_cast<std::size_t>(s.rect.x0 - std::int64_t{target.x0}) * c;
    const auto lent = spares.take();
    std::vector<float>& block = lent->block;
    std::vector<float>& next = lent->next;
    std::vector<float>& scratch = lent->scratch;
    block.resize((clip_t + area_h + clip_b) * l);
    float* p = block.data();
    for (std::size_t i = 0; i < clip_t; ++i, p += l) std::copy_n(mid + off, l, p);
    for (std::size_t q = 0; q < area_h; ++q, p += l) std::copy_n(mid + q * row_len + off, l, p);
    for (std::size_t i = 0; i < clip_b; ++i, p += l)
      std::copy_n(mid + (area_h - 1) * row_len + off, l, p);
    const std::span<float> dst = s.samples;
    run_passes(block, next, clip_t + area_h + clip_b, dst.data(), height, l, radii, scratch);
    if (alpha && c > 1)
      for (std::size_t i = 0; i < dst.size(); i += c) fxutil::unpremul_px({dst.data() + i, c}, true);
  });
  if (stop()) return std::nullopt;
  return out;
}

std::vector<float> box_passes(const image::Image& image, const Rect& target, bool alpha,
                              std::span<const std::uint32_t> widths) {
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(target.width());
  const std::size_t h = static_cast<std::size_t>(target.height());
  std::vector<float> out(c * w * h, 0.0f);
  const std::size_t iw = image.width();
  auto read = [&](const Rect& row, std::vector<float>& buf) {
    buf.clear();
    const std::size_t n = static_cast<std::size_t>(row.width()) * c;
    const float* src = image.samples.data() +
                       (static_cast<std::size_t>(row.y0 - image.rect.y0) * iw +
                        static_cast<std::size_t>(row.x0 - std::int64_t{image.rect.x0})) * c;
    buf.assign(src, src + n);
  };
  auto strips = box_blur(image.rect, read, target, c, alpha, widths, interrupt::never());
  if (!strips) return out;
  for (const BoxStrip& s : strips->strips) {
    const std::size_t l = c * static_cast<std::size_t>(s.rect.width());
    if (l == 0) continue;
    const std::size_t rows = std::min(s.samples.size() / l, h);
    const std::size_t off = static_cast<std::size_t>(s.rect.x0 - std::int64_t{target.x0}) * c;
    for (std::size_t k = 0; k < rows; ++k)
      std::copy_n(s.samples.data() + k * l, l, out.data() + k * c * w + off);
  }
  return out;
}

std::vector<float> boxed(const image::Image& image, const Rect& target, bool alpha,
                         float radius) {
  const float cl = radius > 0.0f ? radius : 0.0f;
  const std::int64_t r = sat_i32(std::round(static_cast<double>(cl)));
  if (r >= 5) {
    const std::uint32_t w = static_cast<std::uint32_t>(2 * r + 1);
    return box_passes(image, target, alpha, std::span(&w, 1));
  }
  const std::size_t taps = static_cast<std::size_t>(2 * r + 1);
  const std::vector<float> k(taps, 1.0f / static_cast<float>(taps));
  return conv_sep(image, target, k, k, alpha);
}

}  // namespace brevanto::blur
