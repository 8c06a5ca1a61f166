/*
 * Rasterises primitives into per-cell accumulators and blends those over a surface in parallel
 * batches. `composite` clips the boxes, bins primitive indices into cells and turns each occupied
 * cell into a job; `run_job` asks `coverage_at` for every pixel of a primitive's box, stacks the
 * results with `lay`, and blends the stack over the pixels it read. Workers only read the surface
 * and the calling thread writes between batches. Primitive order is kept within each cell because
 * the indices are binned in ascending order.
 */
#include "algo/render_generators/composite.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto::render2 {

namespace {

constexpr std::int32_t kCellShift = 7;  // 128-pixel cells

// Rectangles are half-open. Every empty overlap becomes {0, 0, 0, 0}, so no inverted box reaches
// the loops or the union.
Rect intersect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.is_empty() ? Rect{0, 0, 0, 0} : r;
}

// `acc` holds premultiplied colour while `k` is straight; `alpha` already includes k[3], which is
// therefore not read here. Add lets colour grow faster than alpha: white at 0.5 laid twice gives
// colour 1.0 but alpha 0.75, an excess that `run_job` clamps after dividing.
void lay(float* acc, const Prim& p, const Rgba& k, float alpha) {
  switch (p.blend) {
    case PrimBlend::Over:
      acc[0] = k[0] * alpha + acc[0] * (1 - alpha);
      acc[1] = k[1] * alpha + acc[1] * (1 - alpha);
      acc[2] = k[2] * alpha + acc[2] * (1 - alpha);
      acc[3] = alpha + acc[3] * (1 - alpha);
      break;
    case PrimBlend::Add:
      acc[0] += k[0] * alpha;
      acc[1] += k[1] * alpha;
      acc[2] += k[2] * alpha;
      acc[3] += alpha * (1 - acc[3]);
      break;
    case PrimBlend::Max:
      acc[0] = std::max(acc[0], k[0] * alpha);
      acc[1] = std::max(acc[1], k[1] * alpha);
      acc[2] = std::max(acc[2], k[2] * alpha);
      acc[3] = std::max(acc[3], alpha);
      break;
  }
}

// The finished pixels of one job rectangle.
std::vector<float> run_job(const Surface& surface, std::span<const Prim> prims, std::span<const Rect> boxes,
                           std::span<const std::uint32_t> list, const Rect& job, const Surface* mask) {
  const std::size_t w = static_cast<std::size_t>(job.width()), h = static_cast<std::size_t>(job.height());
  std::vector<float> acc(4 * w * h, 0.0f);
  for (std::uint32_t i : list) {
    const Prim& p = prims[i];
    const Rect r = intersect(boxes[i], job);
    if (r.is_empty()) continue;
    const bool flat = p.c0 == p.c1;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const Coverage cv = coverage_at(p, x, y);
        // Written as a negated test so that a NaN coverage is skipped as well; the alpha test
        // below does the same.
        if (!(cv.coverage > 0)) continue;
        Rgba k = p.c0;
        // The gradient runs over all four components, opacity included. With end alphas 1 and 0, t
        // = 0.25 gives 0.75, and a coverage of 0.5 then gives an alpha of 0.375.
        if (!flat)
          for (int c = 0; c < 4; ++c) k[c] = p.c0[c] + cv.t * (p.c1[c] - p.c0[c]);
        const float alpha = std::clamp(cv.coverage * k[3], 0.0f, 1.0f);
        if (!(alpha > 0)) continue;
        lay(acc.data() + 4 * (static_cast<std::size_t>(y - job.y0) * w + static_cast<std::size_t>(x - job.x0)), p, k, alpha);
      }
  }
  std::vector<float> px = surface.read_region(job);
  std::vector<float> mk;
  std::size_t mc = 0;
  if (mask != nullptr) {
    mk = mask->read_region(job);
    mc = mask->channels();
  }
  const PixelFormat f = surface.format;
  const std::size_t c = surface.channels();
  std::array<float, 8> buf{}, back{};
  for (std::size_t i = 0; i < w * h; ++i) {
    const float* a = acc.data() + 4 * i;
    const float m = mask != nullptr && mc > 0 ? std::clamp(mk[mc * i], 0.0f, 1.0f) : 1.0f;
    const float ap = std::clamp(a[3], 0.0f, 1.0f) * m;
    // An untouched pixel keeps the exact samples that were read, with no round trip through RGBA.
    if (!(ap > 0)) continue;
    float* dst = px.data() + c * i;
    std::copy_n(dst, std::min(c, buf.size()), buf.begin());
    const std::array<float, 4> d = to_rgba(f, buf);
    // A format without alpha counts as opaque, which makes `oa` 1 and the blend below a plain mix.
    const float da = f.alpha ? d[3] : 1.0f;
    const float oa = ap + (1 - ap) * da;
    std::array<float, 4> out{0, 0, 0, oa};
    if (oa > 0.0000001f) {
      const float div = std::max(a[3], 0.000001f);
      for (int k = 0; k < 3; ++k) {
        // Divides by the accumulator's own alpha, not by `ap`, because the mask scales opacity and
        // must not change the colour. The next line is source-over on straight colour: white at
        // 0.5 over black of alpha 0.5 gives alpha 0.75 and colour 0.5 / 0.75, about 0.667.
        const float sc = std::clamp(a[k] / div, 0.0f, 1.0f);
        out[k] = (sc * ap + d[k] * da * (1 - ap)) / oa;
      }
    }
    const std::size_t got = from_rgba_into(f, out, back);
    // Writes no more samples than the conversion produced, so further channels of the surface keep
    // their values.
    std::copy_n(back.begin(), std::min(got, c), dst);
  }
  return px;
}

}  // namespace

Coverage coverage_at(const Prim& p, std::int32_t x, std::int32_t y) {
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  // The width of the soft edge in pixels, never below 1. NaN is tested separately because
  // `std::max` would return it when it is the first argument.
  const float S = std::isnan(p.soft) ? 1.0f : std::max(p.soft, 1.0f);
  if (p.kind == PrimKind::Segment) {
    const float dx = p.p1[0] - p.p0[0], dy = p.p1[1] - p.p0[1];
    const float len2 = dx * dx + dy * dy;
    float t = 0;
    // Projects the pixel centre onto the segment and holds it between the ends, which rounds the
    // caps. A segment of almost no length keeps t = 0 and becomes a dot at p0.
    if (len2 > 0.000000001f) t = std::clamp(((cx - p.p0[0]) * dx + (cy - p.p0[1]) * dy) / len2, 0.0f, 1.0f);
    const float ex = p.p0[0] + t * dx - cx, ey = p.p0[1] + t * dy - cy;
    const float dist = std::sqrt(ex * ex + ey * ey);
    const float r = p.w0 + t * (p.w1 - p.w0);
    // A line thinner than one pixel is drawn with radius 0.5 and faded instead, so it does not
    // break up between pixel centres: r = 0.25 gives half the coverage.
    const float thin = std::clamp(2 * r, 0.0f, 1.0f);
    // Coverage is 0.5 exactly on the outline. With S = 1 and r = 2 it falls from 1 at distance 1.5
    // to 0 at distance 2.5.
    const float edge = std::clamp(0.5f + (std::max(r, 0.5f) - dist) / S, 0.0f, 1.0f);
    return {thin * edge, t};
  }
  const float c = std::cos(p.angle), s = std::sin(p.angle);
  // The lower limit keeps the divisions below away from zero.
  const float a = std::max(p.rx, 0.05f), b = std::max(p.ry, 0.05f);
  const float dx = cx - p.centre[0], dy = cy - p.centre[1];
  // Turns the offset into the ellipse's own axes and scales each by its radius, so that q is 0 at
  // the centre and 1 on the outline.
  const float u = (dx * c + dy * s) / a, v = (dy * c - dx * s) / b;
  const float q = std::sqrt(u * u + v * v);
  const float mn = std::min(a, b);
  const float thin = std::min(2 * mn, 1.0f);
  // Scaling by the smaller radius is exact for a circle and approximate otherwise: with radii 10
  // and 5, a point 1 pixel beyond the long end counts as 0.5 pixels out, so the edge is softer
  // there.
  const float edge = std::clamp(0.5f + (1 - q) * mn / S, 0.0f, 1.0f);
  return {thin * edge, std::min(q, 1.0f)};
}

Rect composite(Surface& surface, std::span<const Prim> prims, const Rect& clip, const Surface* mask,
               const Interrupt& interrupt) {
  std::vector<Rect> boxes(prims.size());
  Rect u{0, 0, 0, 0};
  bool any = false;
  for (std::size_t i = 0; i < prims.size(); ++i) {
    boxes[i] = intersect(prims[i].bounds(), clip);
    if (boxes[i].is_empty()) continue;
    // The first box has to replace `u`; merging it with the initial zeros would stretch the union
    // to the origin.
    if (!any) {
      u = boxes[i];
      any = true;
    } else {
      u = Rect{std::min(u.x0, boxes[i].x0), std::min(u.y0, boxes[i].y0), std::max(u.x1, boxes[i].x1),
               std::max(u.y1, boxes[i].y1)};
    }
  }
  if (!any) return Rect{0, 0, 0, 0};
  // The right shift rounds down for negative coordinates too, so x = -1 falls in cell -1, not 0.
  // The last cell is taken from x1 - 1 because the end is exclusive: a box from 100 to 300 covers
  // cells 0 to 2.
  const std::int32_t gx0 = u.x0 >> kCellShift, gy0 = u.y0 >> kCellShift;
  const std::int32_t gx1 = (u.x1 - 1) >> kCellShift, gy1 = (u.y1 - 1) >> kCellShift;
  const std::size_t cols = static_cast<std::size_t>(gx1 - gx0 + 1), rows = static_cast<std::size_t>(gy1 - gy0 + 1);
  std::vector<std::vector<std::uint32_t>> cells(cols * rows);
  for (std::size_t i = 0; i < prims.size(); ++i) {
    const Rect& b = boxes[i];
    if (b.is_empty()) continue;
    for (std::int32_t cy = b.y0 >> kCellShift; cy <= (b.y1 - 1) >> kCellShift; ++cy)
      for (std::int32_t cx = b.x0 >> kCellShift; cx <= (b.x1 - 1) >> kCellShift; ++cx)
        cells[static_cast<std::size_t>(cy - gy0) * cols + static_cast<std::size_t>(cx - gx0)].push_back(
            static_cast<std::uint32_t>(i));
  }
  struct Job {
    Rect rect;
    std::size_t cell;
  };
  std::vector<Job> jobs;
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < cols; ++k) {
      const std::size_t cell = r * cols + k;
      if (cells[cell].empty()) continue;
      const std::int32_t x0 = (gx0 + static_cast<std::int32_t>(k)) << kCellShift;
      const std::int32_t y0 = (gy0 + static_cast<std::int32_t>(r)) << kCellShift;
      const Rect sq{x0, y0, x0 + (1 << kCellShift), y0 + (1 << kCellShift)};
      // The job is the cell cut to `clip`, not to the boxes, so it may hold pixels no primitive
      // reaches; they are written back as read.
      const Rect job = intersect(sq, clip);
      if (!job.is_empty()) jobs.push_back({job, cell});
    }
  // The jobs run in batches, each batch's pixels written (in job order) before the next
  // starts: the finished cells held at once stay a few per thread, however large the area.
  // Every job reads only cells of its own, which no earlier write touched, so the result
  // is the one all jobs at once would give.
  const std::size_t batch = std::max<std::size_t>(parallel::concurrency() * 4, 16);
  std::vector<std::vector<float>> done(std::min(batch, jobs.size()));
  const Surface& src = surface;
  for (std::size_t first = 0; first < jobs.size(); first += batch) {
    if (interrupt.stop_requested()) return u;
    const std::size_t n = std::min(batch, jobs.size() - first);
    // Each index fills only its own slot of `done`, so the workers need no lock. All of them must
    // have finished before the writes below change the surface they read.
    parallel::for_each_index(n, 1, [&](std::size_t k) {
      const Job& job = jobs[first + k];
      done[k] = run_job(src, prims, boxes, cells[job.cell], job.rect, mask);
    });
    for (std::size_t k = 0; k < n; ++k) surface.write_region(jobs[first + k].rect, done[k]);
    interrupt.report(static_cast<float>(static_cast<double>(first + n) / static_cast<double>(jobs.size())));
  }
  return u;
}

}  // namespace brevanto::render2
