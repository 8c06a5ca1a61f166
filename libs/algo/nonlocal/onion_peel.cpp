// Onion peeling: the first fill and match field of the coarsest level, one ring of the
// hole per step, each ring filled from the matches of the known pixels around it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/nonlocal/solver.hpp"
#include "base/splitmix.hpp"

namespace brevanto::nonlocal {

namespace {

// Fills the hole from its rim inwards, alternating between matching known pixels and filling the
// unknown ones next to them. Each step finds the front, matches the known cells whose patches
// reach it, and averages the pixels those matches propose into the front. The filled pixels then
// become known and support the next step. Matches stay in field and has_match across steps, while
// step_costs marks only the cells matched in the current one.
constexpr float kPeelInf = std::numeric_limits<float>::infinity();

// An infinite cost means that no candidate was accepted, and match is then not stored.
struct PeelMatch {
  Pos match;
  float cost = kPeelInf;
};

}  // namespace

// The caller passes known as 1 outside the hole, has_match as 0 and step_costs as infinity. On a
// cancel the spans and features keep whatever the finished steps wrote.
std::expected<void, interrupt::Cancelled> Solver::onion_peel(std::span<Pos> field, std::span<std::uint8_t> known,
                                                             std::span<std::uint8_t> has_match,
                                                             std::span<float> step_costs, std::uint64_t seed) {
  const std::size_t n = width * height;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  const std::size_t ch = channels;
  std::vector<std::size_t> remaining;
  for (std::size_t i = 0; i < n; ++i)
    if (mask[i] != 0) remaining.push_back(i);
  // Comparing with the step's own mark spares clearing the array for each step; 0 is never a mark.
  std::vector<std::uint32_t> seen(n, 0);  // the step (plus 1) that last listed a pixel as a cell
  std::vector<std::size_t> front, cells;
  std::vector<PeelMatch> results;
  std::vector<float> fills;
  std::vector<std::uint8_t> filled;
  const std::int32_t reach0 = static_cast<std::int32_t>(std::min<std::size_t>(std::max(width, height), 0x7fffffff));
  for (std::uint64_t step = 0;; ++step) {
    if (stopped()) return std::unexpected(interrupt::Cancelled{});
    // The front: remaining pixels with a known 4-neighbour.
    front.clear();
    // A 5 x 5 hole inside known pixels gives fronts of 16, 8 and 1 pixels if each is filled
    // completely, and the fourth step finds none and ends the peel.
    for (const std::size_t i : remaining) {
      const std::size_t x = i % width, y = i / width;
      if ((x > 0 && known[i - 1]) || (x + 1 < width && known[i + 1]) || (y > 0 && known[i - width]) ||
          (y + 1 < height && known[i + width]))
        front.push_back(i);
    }
    if (front.empty()) return {};
    // The step's cells: the known pixels of the front's patches, in order of discovery.
    cells.clear();
    const auto mark = static_cast<std::uint32_t>(step + 1);
    for (const std::size_t p : front) {
      const auto px = static_cast<std::int32_t>(p % width), py = static_cast<std::int32_t>(p / width);
      // A cell within the radius of a front pixel has that pixel in its own patch, which is why
      // its match can propose a value for it.
      for (std::int32_t qy = std::max(py - radius, 0); qy <= std::min(py + radius, h - 1); ++qy)
        for (std::int32_t qx = std::max(px - radius, 0); qx <= std::min(px + radius, w - 1); ++qx) {
          const std::size_t q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
          if (!known[q] || seen[q] == mark) continue;
          seen[q] = mark;
          cells.push_back(q);
        }
    }
    // Match every cell against the known pixels only; workers read, results are stored
    // below in cell order.
    results.assign(cells.size(), PeelMatch{});
    const std::uint8_t* kn = known.data();
    auto match_cell = [&](std::size_t k) {
      const std::size_t q = cells[k];
      const auto x = static_cast<std::int32_t>(q % width), y = static_cast<std::int32_t>(q / width);
      Pos m{0, 0};
      float e = kPeelInf;
      // An earlier match is measured again, because the pixels filled since then now take part in
      // the comparison.
      if (has_match[q] && valid_centre(field[q])) {
        e = dist(x, y, field[q].x, field[q].y, kn, kPeelInf);
        m = e == kPeelInf ? Pos{0, 0} : field[q];
      }
      auto tryit = [&](Pos cand) {
        if (!valid_centre(cand)) return;
        const float d = dist(x, y, cand.x, cand.y, kn, e);
        // Only a strictly lower cost replaces the best, so on a tie the candidate tried first
        // stays.
        if (d < e) m = cand, e = d;
      };
      auto from = [&](std::int32_t nx, std::int32_t ny, std::int32_t ox, std::int32_t oy) {
        if (!inside(nx, ny)) return;
        const std::size_t j = static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx);
        if (!has_match[j]) return;
        tryit(Pos{field[j].x + ox, field[j].y + oy});
      };
      // A neighbour's match is shifted by the step between the two cells: if the left neighbour
      // matches (20, 8), this cell tries (21, 8).
      from(x - 1, y, 1, 0);
      from(x + 1, y, -1, 0);
      from(x, y - 1, 0, 1);
      from(x, y + 1, 0, -1);
      // The state depends on the seed, cell and step alone, so the draws are the same whichever
      // thread handles the cell.
      SplitMix64 rng{seed ^ (static_cast<std::uint64_t>(q) * 0x9E3779B9ULL) ^ (step << 48) ^ 0x9E3779B97F4A7C15ULL};
      const std::size_t ns = sources.size();
      for (int pick = 0; pick < 8; ++pick) {
        const std::uint64_t z = rng.next();
        const std::size_t at = static_cast<std::size_t>(z % std::max<std::uint64_t>(ns, 1));
        const Pos cand = at < ns ? sources[at] : Pos{0, 0};
        if (cand.x < 0 || cand.y < 0) continue;
        tryit(cand);
      }
      // Searches around the best match so far in shrinking squares, and the centre moves with each
      // improvement. A reach of 25 gives tries at 25, 12, 6, 3 and 1.
      for (std::int32_t r = reach0; r > 0; r /= 2) {
        const std::uint64_t span = 2 * static_cast<std::uint64_t>(r) + 1;
        const std::uint64_t a = rng.next(), b = rng.next();
        tryit(Pos{m.x + static_cast<std::int32_t>(a % span) - r, m.y + static_cast<std::int32_t>(b % span) - r});
      }
      results[k] = PeelMatch{m, e};
    };
    if (n >= kParallelLevel) {
      parallel::for_each_index(cells.size(), 4, match_cell);
    } else {
      for (std::size_t k = 0; k < cells.size(); ++k) match_cell(k);
    }
    std::vector<float> finite;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      // A cell without a finite cost keeps its older match, but its step cost stays infinite, so
      // it proposes nothing in this step.
      if (!std::isfinite(results[k].cost)) continue;
      const std::size_t q = cells[k];
      field[q] = results[k].match;
      has_match[q] = 1;
      step_costs[q] = results[k].cost;
      finite.push_back(results[k].cost);
    }
    const float divisor = 2.0f * upper_quartile(std::move(finite));
    // Fill the front from the proposals of the matched cells around each of its pixels.
    fills.assign(front.size() * ch, 0.0f);
    filled.assign(front.size(), 0);
    std::vector<float> acc(ch);
    for (std::size_t k = 0; k < front.size(); ++k) {
      const std::size_t p = front[k];
      const auto px = static_cast<std::int32_t>(p % width), py = static_cast<std::int32_t>(p / width);
      std::fill(acc.begin(), acc.end(), 0.0f);
      float total = 0.0f;
      for (std::int32_t qy = std::max(py - radius, 0); qy <= std::min(py + radius, h - 1); ++qy)
        for (std::int32_t qx = std::max(px - radius, 0); qx <= std::min(px + radius, w - 1); ++qx) {
          const std::size_t q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
          if (!std::isfinite(step_costs[q])) continue;
          // Moves the match by the offset from cell to front pixel: for p = (12, 9) and q = (10,
          // 9) matched to (30, 5), the proposal is (32, 5).
          const std::int32_t sx = field[q].x + (px - qx), sy = field[q].y + (py - qy);
          if (!inside(sx, sy)) continue;
          const float* sv = features.data() + (static_cast<std::size_t>(sy) * width + static_cast<std::size_t>(sx)) * ch;
          if (!all_finite(sv, ch)) continue;
          // With a divisor of 0.04, a cost of 0.02 weighs 0.61 and 0.08 weighs 0.14. The floor
          // lets a pixel with only very poor proposals still be filled instead of ending with a
          // total of 0.
          const float wq = std::max(std::exp(-step_costs[q] / divisor), 1e-8f);
          for (std::size_t c = 0; c < ch; ++c) acc[c] += wq * sv[c];
          total += wq;
        }
      if (!(total > 0.0f)) continue;
      for (std::size_t c = 0; c < ch; ++c) fills[k * ch + c] = acc[c] / total;
      filled[k] = all_finite(fills.data() + k * ch, ch);
    }
    // Without this reset, the next step would count these costs as its own matches.
    for (const std::size_t q : cells) step_costs[q] = kPeelInf;
    bool any = false;
    // Written only after the whole front is computed, so no pixel of a ring is built from another
    // one of the same ring.
    for (std::size_t k = 0; k < front.size(); ++k) {
      if (!filled[k]) continue;
      any = true;
      std::copy_n(fills.data() + k * ch, ch, features.data() + front[k] * ch);
      known[front[k]] = 1;
    }
    // Each further step needs at least one newly known pixel, which bounds the loop by the number
    // of hole pixels.
    if (!any) return {};
    std::erase_if(remaining, [&](std::size_t i) { return known[i] != 0; });
  }
}

}  // namespace brevanto::nonlocal
