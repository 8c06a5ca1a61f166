// The carving drivers (plain and coarse narrowing, widening in batches, the two-pass
// carve) and the helpers the command uses around them: skin mask, bilinear resize and
// transpose.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algo/seam/seam.hpp"
#include "base/assert.hpp"
#include "base/parallel.hpp"

namespace brevanto::seam {

namespace {

std::optional<std::vector<float>> copy_of(std::optional<std::span<const float>> s) {
  if (!s) return std::nullopt;
  return std::vector<float>(s->begin(), s->end());
}

// Narrowing one seam at a time, at full resolution.
Carved narrow_plain(std::size_t w, std::size_t h, std::size_t c, std::span<const float> image,
                    std::optional<std::span<const float>> protect, std::size_t t,
                    const Interrupt& cb) {
  // The Carver takes ownership of its buffers, so the borrowed spans are copied. Columns are not
  // tracked because the returned seams are ignored; the carver's own image is the result.
  Carver carver(w, h, c, std::vector<float>(image.begin(), image.end()), copy_of(protect), false);
  while (carver.width() > t) {
    if (cb.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    // Reported before the removal, so going from 10 to 8 columns reports 0 and then 0.5.
    cb.report(static_cast<float>(w - carver.width()) / static_cast<float>(w - t));
    carver.remove_seam();
  }
  return carver.image();
}

// Rows r*m .. min((r+1)*m, h) - 1 of a w x h x c buffer averaged into row r.
std::vector<float> reduce_rows(std::size_t w, std::size_t h, std::size_t c,
                               std::span<const float> src, std::size_t m, std::size_t rows) {
  const std::size_t stride = w * c;
  std::vector<float> out(rows * stride, 0.0f);
  parallel::for_ranges(rows, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r != end; ++r) {
      // The last band may hold fewer than m rows, and dividing by its own count keeps it a true
      // mean. With h = 2049 and m = 5 there are 410 bands, the last one covering only rows 2045 to
      // 2048.
      const std::size_t y0 = r * m, y1 = std::min((r + 1) * m, h);
      const float count = static_cast<float>(y1 - y0);
      float* o = out.data() + r * stride;
      for (std::size_t y = y0; y < y1; ++y) {
        const float* row = src.data() + y * stride;
        for (std::size_t i = 0; i < stride; ++i) o[i] += row[i] / count;
      }
    }
  });
  return out;
}

// Narrowing a tall image by many seams: the seams are found on a copy of at most 512 rows
// and their columns interpolated between the reduced rows for every full row.
Carved narrow_coarse(std::size_t w, std::size_t h, std::size_t c, std::span<const float> image,
                     std::optional<std::span<const float>> protect, std::size_t t,
                     const Interrupt& cb) {
  // Both divisions round up, so m is the smallest band height that leaves at most 512 rows: 2048
  // rows give m = 4 and 512 bands, 2049 rows give m = 5 and 410 bands.
  const std::size_t m = (h + 511) / 512;
  const std::size_t rows = (h + m - 1) / m;
  std::optional<std::vector<float>> reduced_protect;
  if (protect) reduced_protect = reduce_rows(w, h, 1, *protect, m, rows);
  // Tracking is needed here: the seams must name columns of the full-width image, not of the
  // shrinking copy, because they are applied to the original rows later.
  Carver carver(w, rows, c, reduce_rows(w, h, c, image, m, rows), std::move(reduced_protect), true);
  const std::size_t k = w - t;
  // lists[r * k + i]: the i-th smallest removed column of reduced row r.
  std::vector<std::size_t> lists(rows * k);
  std::size_t removed = 0;
  while (carver.width() > t) {
    if (cb.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    const std::vector<std::size_t> seam = carver.remove_seam();
    for (std::size_t r = 0; r < rows; ++r) lists[r * k + removed] = seam[r];
    ++removed;
    cb.report(static_cast<float>(removed) / static_cast<float>(k));
  }
  // The columns arrive in order of removal. Sorting each row lets the i-th cut of one reduced row
  // be paired with the i-th cut of the next, which the interpolation below depends on. A tracked
  // column is removed once, so a row holds no duplicates.
  for (std::size_t r = 0; r < rows; ++r)
    std::sort(lists.begin() + r * k, lists.begin() + (r + 1) * k);

  std::vector<float> out(t * h * c);
  std::vector<std::size_t> cut(k);
  for (std::size_t v = 0; v < h; ++v) {
    if (cb.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    // The last band has no reduced row after it, so u2 equals u there and its cuts stay constant
    // down to the bottom.
    const std::size_t u = std::min(v / m, rows - 1), u2 = std::min(u + 1, rows - 1);
    // The first full row of a band uses the reduced row's columns unchanged, and later ones drift
    // towards the next. With m = 5, row 7 has u = 1 and f = 0.4, so cuts at 10 and 12 give 10.8,
    // rounded to 11.
    const float f = static_cast<float>(v % m) / static_cast<float>(m);
    std::int64_t previous = -1;
    for (std::size_t i = 0; i < k; ++i) {
      const float x0 = static_cast<float>(lists[u * k + i]),
                  x1 = static_cast<float>(lists[u2 * k + i]);
      const float p = x0 + f * (x1 - x0);
      std::int64_t q = static_cast<std::int64_t>(std::round(p));  // halves away from zero
      // Rounding can bring two neighbouring cuts onto one column, so each is pushed at least one
      // past the previous.
      q = std::max(q, previous + 1);
      // Leaves room for the cuts still to come: with w = 10 and t = 7 the three cuts are capped at
      // 7, 8 and 9. The previous cut is at most i - 1 + t, so this cap cannot undo the strict
      // rise.
      q = std::min(q, static_cast<std::int64_t>(i + t));
      cut[i] = static_cast<std::size_t>(q);
      previous = q;
    }
    // The cut columns rise strictly and end at most at w - 1: the row keeps t pixels.
    const float* src = image.data() + v * w * c;
    float* dst = out.data() + v * t * c;
    std::size_t next = 0;
    for (std::size_t x = 0; x < w; ++x) {
      // One forward walk suffices because the cuts rise strictly. A repeated column would leave
      // `next` stuck, and the row would then write more than its t pixels.
      if (next < k && cut[next] == x) {
        ++next;
        continue;
      }
      dst = std::copy_n(src + x * c, c, dst);
    }
  }
  cb.report(1.0f);
  return out;
}

// Widening in batches of up to half the current width of seams, each seam pixel followed
// by the mean of it and its right neighbour.
Carved widen(std::size_t w, std::size_t h, std::size_t c, std::span<const float> image,
             std::optional<std::span<const float>> protect, std::size_t t, const Interrupt& cb) {
  std::vector<float> current(image.begin(), image.end());
  std::optional<std::vector<float>> mask = copy_of(protect);
  std::size_t cw = w;
  while (cw < t) {
    // Going from 100 to 250 columns takes batches of 50, 75 and 25. The last term stops the final
    // batch from overshooting t, and the minimum of 1 lets a single-column image grow.
    const std::size_t k = std::min(std::max<std::size_t>(cw / 2, 1), t - cw);
    // The carver works on copies, since `current` and `mask` are still needed to build the wider
    // rows. Removing each seam from its copy is what makes the next search find a different one;
    // tracked columns map them all back to `current`.
    Carver carver(cw, h, c, current, mask, true);
    std::vector<std::vector<std::size_t>> found(h);
    std::size_t seams = 0;
    while (seams < k && carver.width() > 0) {
      if (cb.stop_requested()) return std::unexpected(interrupt::Cancelled{});
      // Columns added by earlier batches plus seams found in this one. Going from 100 to 250 with
      // cw = 150, after 25 seams this is 300 - (125 + 100) = 75, so half is reported.
      const auto done = std::max<std::int64_t>(
          0, static_cast<std::int64_t>(2 * cw) - static_cast<std::int64_t>(carver.width() + w));
      cb.report(static_cast<float>(done) / static_cast<float>(t - w));
      const std::vector<std::size_t> seam = carver.remove_seam();
      for (std::size_t y = 0; y < h; ++y) found[y].push_back(seam[y]);
      ++seams;
    }
    // Without a seam cw would not grow and the outer loop would not end.
    if (seams == 0) return current;
    const std::size_t nw = cw + seams;
    std::vector<float> wider(nw * h * c);
    std::optional<std::vector<float>> wider_mask;
    if (mask) wider_mask.emplace(nw * h);
    // Each task sorts and writes only its own rows. The + 1 keeps the divisor above zero when
    // there are no channels.
    parallel::for_ranges(h, std::max<std::size_t>(1, 32768 / (nw * c + 1)),
                         [&](std::size_t begin, std::size_t end) {
                           for (std::size_t y = begin; y != end; ++y) {
                             std::vector<std::size_t>& cols = found[y];
                             // The walk below moves j forward only, so the columns must ascend.
                             std::sort(cols.begin(), cols.end());
                             const float* src = current.data() + y * cw * c;
                             float* dst = wider.data() + y * nw * c;
                             const float* msrc = mask ? mask->data() + y * cw : nullptr;
                             float* mdst = wider_mask ? wider_mask->data() + y * nw : nullptr;
                             std::size_t j = 0;
                             for (std::size_t x = 0; x < cw; ++x) {
                               dst = std::copy_n(src + x * c, c, dst);
                               if (mdst != nullptr) *mdst++ = msrc[x];
                               // The columns of a row are distinct, so exactly one pixel is added
                               // per seam and the row ends at cw + seams = nw pixels.
                               for (; j < cols.size() && cols[j] == x; ++j) {
                                 const float* a = src + x * c;
                                 // The last column has no right neighbour and is averaged with
                                 // itself. Elsewhere a seam on the first of the values 2, 6 yields
                                 // 2, 4, 6.
                                 const float* b = src + std::min(x + 1, cw - 1) * c;
                                 for (std::size_t s = 0; s < c; ++s) *dst++ = (a[s] + b[s]) * 0.5f;
                                 // The inserted pixel inherits the seam pixel's protection, which
                                 // keeps the mask aligned with the image for the next batch.
                                 if (mdst != nullptr) *mdst++ = msrc[x];
                               }
                             }
                           }
                         });
    current = std::move(wider);
    mask = std::move(wider_mask);
    cw = nw;
  }
  return current;
}

}  // namespace

Carved carve_width_with(std::size_t width, std::size_t height, std::size_t channels,
                        std::span<const float> image, std::optional<std::span<const float>> protect,
                        std::size_t new_width, const Interrupt& callbacks) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "seam image size mismatch");
  BREVANTO_ASSERT(!protect || protect->size() == width * height, "seam protect mask size mismatch");
  const std::size_t t = std::max<std::size_t>(new_width, 1);
  if (width == 0 || height == 0 || width == t)
    return std::vector<float>(image.begin(), image.end());
  if (t > width) return widen(width, height, channels, image, protect, t, callbacks);
  // Wider targets have already returned, so the unsigned subtraction cannot wrap. The coarse path
  // starts at 64 columns and 2048 rows, where each reduced row averages 4 full ones.
  if (width - t > 63 && height > 2047)
    return narrow_coarse(width, height, channels, image, protect, t, callbacks);
  return narrow_plain(width, height, channels, image, protect, t, callbacks);
}

Carved carve_with(std::size_t width, std::size_t height, std::size_t channels,
                  std::span<const float> image, std::optional<std::span<const float>> protect,
                  std::size_t new_width, std::size_t new_height, const Interrupt& callbacks) {
  BREVANTO_ASSERT(width >= 1 && height >= 1, "carve_with needs an image of at least one pixel");
  const std::size_t nw = std::max<std::size_t>(new_width, 1),
                    nh = std::max<std::size_t>(new_height, 1);
  const std::size_t dw = nw > width ? nw - width : width - nw;
  const std::size_t dh = nh > height ? nh - height : height - nh;
  // The width pass's share of the progress. From 100 x 80 to 80 x 70, dw = 20 and dh = 10, so the
  // first pass covers 0 to 0.67 and the second the rest. The test avoids 0 / 0 when the size stays
  // the same.
  const float f = dw + dh == 0
                      ? 1.0f
                      : static_cast<float>(dw) / (static_cast<float>(dw) + static_cast<float>(dh));
  const Interrupt first{callbacks.cancelled,
                        [&](float p) { callbacks.report(std::clamp(p * f, 0.0f, 1.0f)); }};
  Carved across = carve_width_with(width, height, channels, image, protect, nw, first);
  // A cancelled first pass leaves here too, handing the error on.
  if (!across || nh == height) return across;
  std::optional<std::vector<float>> mask;
  // The width pass returns only pixels, not a carved mask, so the original mask is scaled to the
  // new width and then turned like the image.
  if (protect)
    mask = transpose(nw, height, 1, resize_bilinear(width, height, 1, *protect, nw, height));
  const std::vector<float> turned = transpose(nw, height, channels, *across);
  // The pixels now live in `turned`, so this buffer is given up before the second pass allocates
  // its own.
  across->clear();
  across->shrink_to_fit();
  const Interrupt second{callbacks.cancelled, [&](float p) {
                           callbacks.report(std::clamp(f + p * (1.0f - f), 0.0f, 1.0f));
                         }};
  std::optional<std::span<const float>> turned_mask;
  if (mask) turned_mask = std::span<const float>(*mask);
  // The turned image has `height` columns and nw rows, so narrowing or widening its columns
  // changes the original height. The result is nh x nw and is turned back below.
  Carved down = carve_width_with(height, nw, channels, turned, turned_mask, nh, second);
  if (!down) return down;
  return transpose(nh, nw, channels, *down);
}

std::vector<float> skin_mask(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> image) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "seam image size mismatch");
  std::vector<float> out(width * height, 0.0f);
  // The tests below read three samples per pixel, which would run past the pixel with fewer
  // channels.
  if (channels < 3) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float* px = image.data() + i * channels;
    const float r = px[0] * 255.0f, g = px[1] * 255.0f, b = px[2] * 255.0f;
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // Comparisons with NaN are false, so a NaN in any of the three rejects the pixel whatever hi
    // and lo became. For example (0.8, 0.5, 0.4) scales to 204, 127.5 and 102 and passes every
    // test.
    const bool skin = r > 95.0f && g > 40.0f && b > 20.0f && hi - lo > 15.0f && r > b && r > g &&
                      std::fabs(r - g) > 15.0f;
    out[i] = skin ? 1.0f : 0.0f;
  }
  return out;
}

std::vector<float> resize_bilinear(std::size_t width, std::size_t height, std::size_t channels,
                                   std::span<const float> image, std::size_t new_width,
                                   std::size_t new_height) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "seam image size mismatch");
  std::vector<float> out(new_width * new_height * channels, 0.0f);
  // Past this point from - 1 cannot wrap and the grain's divisor is not zero.
  if (width == 0 || height == 0 || channels == 0 || new_height == 0 || new_width == 0) return out;
  struct Tap {
    std::size_t i0, i1;
    float f;
  };
  const auto taps = [](std::size_t from, std::size_t to) {
    std::vector<Tap> t(to);
    for (std::size_t i = 0; i < to; ++i) {
      // Maps the centre of output i to a source position. From 4 to 2 samples the positions are
      // 0.5 and 2.5, so each output is the mean of two inputs.
      float s =
          ((static_cast<float>(i) + 0.5f) * static_cast<float>(from)) / static_cast<float>(to) -
          0.5f;
      // Enlarging puts the outer centres outside the source: from 2 to 4 samples the first lands
      // at -0.25. Clamping repeats the edge sample and keeps the conversion to an unsigned index
      // valid.
      s = std::clamp(s, 0.0f, static_cast<float>(from - 1));
      const auto i0 = static_cast<std::size_t>(std::floor(s));
      t[i] = {i0, std::min(i0 + 1, from - 1), s - std::trunc(s)};
    }
    return t;
  };
  // The taps depend only on the axis, so they are computed once and then only read by the tasks.
  const std::vector<Tap> tx = taps(width, new_width), ty = taps(height, new_height);
  const std::size_t c = channels;
  parallel::for_ranges(new_height, std::max<std::size_t>(1, 16384 / (new_width * c)),
                       [&](std::size_t begin, std::size_t end) {
                         for (std::size_t i = begin; i != end; ++i) {
                           const float* r0 = image.data() + ty[i].i0 * width * c;
                           const float* r1 = image.data() + ty[i].i1 * width * c;
                           const float fy = ty[i].f;
                           float* o = out.data() + i * new_width * c;
                           for (std::size_t j = 0; j < new_width; ++j) {
                             const Tap& t = tx[j];
                             for (std::size_t k = 0; k < c; ++k) {
                               const float a = r0[t.i0 * c + k], b = r0[t.i1 * c + k];
                               const float d = r1[t.i0 * c + k], e = r1[t.i1 * c + k];
                               // Blends along x in both source rows first, then between the two
                               // results along y.
                               const float top = a + t.f * (b - a);
                               const float bottom = d + t.f * (e - d);
                               o[j * c + k] = top + fy * (bottom - top);
                             }
                           }
                         }
                       });
  return out;
}

std::vector<float> transpose(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> image) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "seam image size mismatch");
  std::vector<float> out(image.size());
  const std::size_t c = channels;
  // Work is split by source column, which is an output row, so tasks never write to the same row.
  // The + 1 guards the division for an empty image.
  parallel::for_ranges(width, std::max<std::size_t>(1, 16384 / (height * c + 1)),
                       [&](std::size_t begin, std::size_t end) {
                         // With width 4 and height 3, the pixel at x = 1, y = 2 moves from index 9
                         // to index 5, its channels staying together.
                         for (std::size_t x = begin; x != end; ++x)
                           for (std::size_t y = 0; y < height; ++y)
                             std::copy_n(image.data() + (y * width + x) * c, c,
                                         out.data() + (x * height + y) * c);
                       });
  return out;
}

}  // namespace brevanto::seam
