/*
 * Builds the colour table for an image, from fixed sets or from the colours its pixels hold. For
 * the clustered kinds, build_palette counts the 8-bit colours of the pixels, passes them as
 * weighted points to median_cut, refines the centres with kmeans and rounds them back to bytes.
 * Forced colours open the result, and the built ones follow without duplicates up to 256 entries.
 * Sorted input and fixed tie rules keep the result independent of hash-map order.
 */
#include "algo/quantize/palette.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "algo/quantize/nearest.hpp"
#include "color/convert.hpp"

namespace brevanto::quantize {

namespace {

// Ids are matched whole and case-sensitively, and several spellings may lead to one kind.
constexpr PaletteKindId kPaletteKindIds[] = {
    {"exact", PaletteKind::Exact},           {"system", PaletteKind::SystemMac},
    {"systemMac", PaletteKind::SystemMac},   {"systemMacOs", PaletteKind::SystemMac},
    {"systemWindows", PaletteKind::SystemWindows}, {"web", PaletteKind::Web},
    {"uniform", PaletteKind::Uniform},       {"perceptual", PaletteKind::Perceptual},
    {"localPerceptual", PaletteKind::Perceptual}, {"selective", PaletteKind::Selective},
    {"localSelective", PaletteKind::Selective}, {"adaptive", PaletteKind::Adaptive},
    {"localAdaptive", PaletteKind::Adaptive},
};

// Round to nearest, halves away from zero, into 0..255.
std::uint8_t palette_round_byte(float v) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(v > 0.0f)) return 0;
  const float r = std::round(v);
  return r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
}

// A float's IEEE total-order key, so the stable sort of median cut is defined for NaN too.
std::int32_t palette_total_key(float v) {
  const std::int32_t b = std::bit_cast<std::int32_t>(v);
  return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
}

// From this many pixels on, the histogram is a flat table of every colour rather than a map.
constexpr std::size_t kFlatHistogramPixels = std::size_t{1} << 20;

// The kinds whose finished palette is cut to the requested size. Unlike `computed` in
// build_palette this includes Uniform, which needs no pixel counts.
bool computed_kind(PaletteKind k) {
  return k == PaletteKind::Uniform || k == PaletteKind::Perceptual || k == PaletteKind::Selective ||
         k == PaletteKind::Adaptive;
}

}  // namespace

std::optional<PaletteKind> palette_kind_from_id(std::string_view id) {
  for (const PaletteKindId& e : kPaletteKindIds)
    if (e.id == id) return e.kind;
  return std::nullopt;
}

// NaN and negative values give 0, and 1 or more gives 255. In between halves round up: 0.5 becomes
// 127.5 and then 128.
std::uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // The product in double is exact, so a value on a half step rounds the same everywhere.
  return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * 255.0));
}

Palette web_palette() {
  Palette out;
  out.reserve(216);
  // Blue runs fastest, so the colour at steps (r, g, b) has index 36r + 6g + b.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        out.push_back({static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g), static_cast<std::uint8_t>(51 * b)});
  return out;
}

Palette mac_palette() {
  Palette out = web_palette();
  // None of these levels is a multiple of 51, so no ramp colour repeats one of the cube, and 216 +
  // 4 x 10 fills exactly 256 entries.
  static constexpr std::uint8_t kLevels[] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  for (int ramp = 0; ramp < 4; ++ramp)
    for (std::uint8_t l : kLevels) {
      Rgb8 c{0, 0, 0};
      if (ramp == 3) c = {l, l, l};
      else c[static_cast<std::size_t>(ramp)] = l;
      out.push_back(c);
    }
  return out;
}

Palette windows_palette() {
  Palette out = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                 {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                 {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                 {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const auto present = [&out](const Rgb8& c) { return std::find(out.begin(), out.end(), c) != out.end(); };
  for (const Rgb8& c : web_palette())
    if (!present(c)) out.push_back(c);
  // The 20 fixed colours share 8 with the cube, so 228 entries exist here and 28 greys are added.
  // The levels run 8, 20, 32 up to 248, then wrap to 4, 16 and on; 128 is passed over because the
  // fixed set has it.
  for (unsigned level = 8; out.size() < 256; level = (level + 12) % 256) {
    const auto l = static_cast<std::uint8_t>(level);
    if (!present({l, l, l})) out.push_back({l, l, l});
  }
  return out;
}

Palette uniform_palette(unsigned n) {
  // The largest whole number of levels whose cube fits in n, but at least 2: n = 100 gives 4
  // levels (0, 85, 170, 255) and 64 colours, while an n below 8 still gives 8.
  const unsigned levels = std::max(2u, static_cast<unsigned>(std::floor(std::cbrt(static_cast<float>(n)))));
  std::vector<std::uint8_t> v(levels);
  for (unsigned i = 0; i < levels; ++i)
    v[i] = palette_round_byte(static_cast<float>(i) / static_cast<float>(levels - 1) * 255.0f);
  Palette out;
  out.reserve(static_cast<std::size_t>(levels) * levels * levels);
  for (std::uint8_t r : v)
    for (std::uint8_t g : v)
      for (std::uint8_t b : v) out.push_back({r, g, b});
  return out;
}

Palette forced_colors(ForcedColors forced) {
  switch (forced) {
    case ForcedColors::None: return {};
    case ForcedColors::BlackWhite: return {{0, 0, 0}, {255, 255, 255}};
    case ForcedColors::Primaries:
      return {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    case ForcedColors::Web: return web_palette();
  }
  return {};
}

// Starts with all points in one box, splits one box per round until there are n, and returns each
// box's weighted mean. Fewer than n centres come back when no remaining box has any extent. With n
// = 0 there are none, and with no points the single empty box yields one NaN centre.
std::vector<std::array<float, 3>> median_cut(std::span<const WeightedPoint> points, unsigned n) {
  std::vector<std::array<float, 3>> centres;
  if (n == 0) return centres;
  std::vector<std::vector<WeightedPoint>> boxes;
  boxes.emplace_back(points.begin(), points.end());
  while (n > 1 && boxes.size() < n) {
    float best = -1.0f;
    std::size_t chosen = 0;
    int chosen_axis = 0;
    bool any = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const auto& box = boxes[i];
      if (box.size() < 2) continue;
      any = true;
      std::array<float, 3> lo = box[0].c, hi = box[0].c;
      float weight = 0.0f;
      for (const WeightedPoint& p : box) {
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], p.c[a]);
          hi[a] = std::max(hi[a], p.c[a]);
        }
        weight += static_cast<float>(p.weight);
      }
      int axis = 0;
      float widest = hi[0] - lo[0];
      if (hi[1] - lo[1] > widest) axis = 1, widest = hi[1] - lo[1];
      if (hi[2] - lo[2] > widest) axis = 2, widest = hi[2] - lo[2];
      // The root lets a wide, sparse box compete with a crowded one without ruling: width 10 with
      // weight 100 scores 100, width 40 with weight 4 scores 80. On a tie the earlier box is kept.
      const float score = widest * std::sqrt(weight);
      if (score > best) best = score, chosen = i, chosen_axis = axis;
    }
    // A best score of 0 means that the points left in each box coincide, so a further split would
    // only produce equal centres.
    if (!any || !(best > 0.0f)) break;
    std::vector<WeightedPoint> box = std::move(boxes[chosen]);
    // The last box fills the gap, which avoids shifting the others but changes their order, and
    // the order of the centres with it. The test keeps a box from being moved onto itself.
    if (chosen + 1 != boxes.size()) boxes[chosen] = std::move(boxes.back());
    boxes.pop_back();
    std::stable_sort(box.begin(), box.end(), [chosen_axis](const WeightedPoint& a, const WeightedPoint& b) {
      return palette_total_key(a.c[chosen_axis]) < palette_total_key(b.c[chosen_axis]);
    });
    std::uint64_t total = 0;
    for (const WeightedPoint& p : box) total += p.weight;
    std::size_t split = box.size() - 1;
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < box.size(); ++i) {
      running += box[i].weight;
      // The cut falls just after the point at which the running weight reaches half the total:
      // weights 6, 1, 1 split after the first point.
      if (2 * running >= total) {
        split = i + 1;
        break;
      }
    }
    // Keeps both halves non-empty. Weights 1, 1, 6 reach half only at the last point, giving a
    // split of 3, which is lowered to 2.
    split = std::clamp<std::size_t>(split, 1, box.size() - 1);
    boxes.emplace_back(box.begin(), box.begin() + static_cast<std::ptrdiff_t>(split));
    boxes.emplace_back(box.begin() + static_cast<std::ptrdiff_t>(split), box.end());
  }
  for (const auto& box : boxes) {
    double sum[3] = {0, 0, 0}, w = 0;
    for (const WeightedPoint& p : box) {
      for (int a = 0; a < 3; ++a) sum[a] += static_cast<double>(p.c[a]) * p.weight;
      w += p.weight;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (box.empty()) centres.push_back({nan, nan, nan});
    else centres.push_back({static_cast<float>(sum[0] / w), static_cast<float>(sum[1] / w), static_cast<float>(sum[2] / w)});
  }
  return centres;
}

// Moves each centre to the weighted mean of the points nearest to it, for a fixed number of passes
// (at least one) and with no test for convergence. A centre that attracts no weight stays where it
// is, so the count and order of the centres never change.
void kmeans(std::span<const WeightedPoint> points, std::vector<std::array<float, 3>>& centres, unsigned passes) {
  if (centres.empty()) return;
  passes = std::max(passes, 1u);
  std::vector<std::array<double, 4>> acc(centres.size());
  std::vector<nearest::Entry> entries(centres.size());
  for (unsigned pass = 0; pass < passes; ++pass) {
    std::fill(acc.begin(), acc.end(), std::array<double, 4>{0, 0, 0, 0});
    // The entries are built afresh from this pass's centres; above 64 centres they are
    // searched as a tree, which answers as the scan in order does (ties to the lower index).
    for (std::size_t i = 0; i < centres.size(); ++i) entries[i] = {i, 0, centres[i]};
    // Building the index may reorder `entries` and set their axes, which is why they are refilled
    // on every pass. The number it returns refers to `centres`, whose order is untouched.
    const nearest::Index index(entries);
    for (const WeightedPoint& p : points) {
      const std::size_t near = index.nearest(p.c);
      for (int a = 0; a < 3; ++a) acc[near][a] += static_cast<double>(p.c[a]) * p.weight;
      acc[near][3] += p.weight;
    }
    for (std::size_t i = 0; i < centres.size(); ++i)
      if (acc[i][3] > 0)
        for (int a = 0; a < 3; ++a) centres[i][a] = static_cast<float>(acc[i][a] / acc[i][3]);
  }
}

std::expected<Palette, std::string> build_palette(std::span<const float> rgba, PaletteKind kind, unsigned colors,
                                                  ForcedColors forced_kind) {
  colors = std::clamp(colors, 2u, 256u);
  const Palette forced = forced_colors(forced_kind);
  // Forced colours count towards the request: 16 colours with the 8 primaries leave 8 to build.
  // The comparison comes first because the unsigned subtraction would otherwise wrap.
  const unsigned target = forced.size() >= colors ? 0u : colors - static_cast<unsigned>(forced.size());
  const bool computed = kind == PaletteKind::Perceptual || kind == PaletteKind::Selective || kind == PaletteKind::Adaptive;
  std::vector<std::pair<Rgb8, std::uint32_t>> distinct;
  // The other kinds never look at the pixels. If the forced colours already fill the request, the
  // list stays empty and target is 0, so the clustered kinds below build nothing.
  if (kind == PaletteKind::Exact || (computed && forced.size() < colors)) {
    const auto key = [](const Rgb8& c) { return (static_cast<std::uint32_t>(c[0]) << 16) | (c[1] << 8) | c[2]; };
    const auto colour = [](std::uint32_t k) {
      return Rgb8{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
    };
    const auto count = [](std::uint32_t& n) { n += n != UINT32_MAX; };  // saturating
    if (rgba.size() / 4 >= kFlatHistogramPixels) {
      // A large image: one counter per possible colour (64 MiB, small beside the pixels),
      // read back in key order, which is the ascending order by red, green, blue.
      std::vector<std::uint32_t> histogram(std::size_t{1} << 24, 0);
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Pixels under half opacity have no say in the palette; the negated test leaves out a NaN
        // alpha as well.
        if (!(rgba[i + 3] >= 0.5f)) continue;
        count(histogram[key({unit_to_byte(rgba[i]), unit_to_byte(rgba[i + 1]), unit_to_byte(rgba[i + 2])})]);
      }
      for (std::uint32_t k = 0; k < histogram.size(); ++k)
        if (histogram[k] != 0) distinct.push_back({colour(k), histogram[k]});
    } else {
      std::unordered_map<std::uint32_t, std::uint32_t> histogram;
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (!(rgba[i + 3] >= 0.5f)) continue;
        count(histogram[key({unit_to_byte(rgba[i]), unit_to_byte(rgba[i + 1]), unit_to_byte(rgba[i + 2])})]);
      }
      distinct.reserve(histogram.size());
      for (const auto& [k, n] : histogram) distinct.push_back({colour(k), n});
      // A hash map has no defined order. Sorting gives the same ascending list as the flat table,
      // so both histogram forms lead to the same palette.
      std::sort(distinct.begin(), distinct.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }
  Palette built;
  const auto sorted_distinct = [&distinct] {
    Palette out;
    out.reserve(distinct.size());
    for (const auto& d : distinct) out.push_back(d.first);
    return out;
  };
  switch (kind) {
    case PaletteKind::Exact:
      // The limit is 256 whatever `colors` asks for, so Exact can return more colours than
      // requested.
      if (distinct.size() > 256)
        return std::unexpected("the image has " + std::to_string(distinct.size()) + " colours; Exact needs 256 or fewer");
      built = sorted_distinct();
      break;
    case PaletteKind::SystemMac: built = mac_palette(); break;
    case PaletteKind::SystemWindows: built = windows_palette(); break;
    case PaletteKind::Web: built = web_palette(); break;
    case PaletteKind::Uniform: built = uniform_palette(std::max(target, 8u)); break;
    case PaletteKind::Adaptive:
    case PaletteKind::Perceptual:
    case PaletteKind::Selective: {
      // When every distinct colour fits they are used unchanged, and neither the clustering nor
      // Selective's snapping takes place.
      if (target >= distinct.size()) {
        built = sorted_distinct();
        break;
      }
      // Adaptive clusters byte RGB values, the other two Lab values. Perceptual and Selective
      // therefore get the same centres and differ only in the snapping below.
      const bool lab = kind != PaletteKind::Adaptive;
      std::vector<WeightedPoint> points;
      points.reserve(distinct.size());
      for (const auto& [c, n] : distinct) {
        WeightedPoint p;
        p.weight = n;
        if (lab) p.c = srgb_to_lab(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
        else p.c = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
        points.push_back(p);
      }
      auto centres = median_cut(points, target);
      kmeans(points, centres, lab ? 4 : 2);
      for (const auto& c : centres) {
        if (!lab) {
          built.push_back({palette_round_byte(std::clamp(c[0], 0.0f, 255.0f)), palette_round_byte(std::clamp(c[1], 0.0f, 255.0f)),
                           palette_round_byte(std::clamp(c[2], 0.0f, 255.0f))});
          continue;
        }
        // The mean of several Lab points may convert to a value outside 0..1, so each channel is
        // clamped before it is scaled to a byte.
        const auto s = lab_to_srgb(c[0], c[1], c[2]);
        built.push_back({palette_round_byte(std::clamp(s[0], 0.0f, 1.0f) * 255.0f), palette_round_byte(std::clamp(s[1], 0.0f, 1.0f) * 255.0f),
                         palette_round_byte(std::clamp(s[2], 0.0f, 1.0f) * 255.0f)});
      }
      if (kind == PaletteKind::Selective)
        for (Rgb8& c : built) {
          // A colour moves to the web cube only if all three channels lie within 10 of a multiple
          // of 51. (60, 100, 196) becomes (51, 102, 204), but (70, 100, 196) stays because 70 is
          // 19 away from 51. Colours that become equal are merged by the loop below.
          Rgb8 snapped{};
          bool near = true;
          for (int a = 0; a < 3; ++a) {
            const float s = std::min(std::round(static_cast<float>(c[a]) / 51.0f) * 51.0f, 255.0f);
            snapped[a] = static_cast<std::uint8_t>(s);
            near = near && std::abs(static_cast<int>(c[a]) - static_cast<int>(snapped[a])) <= 10;
          }
          if (near) c = snapped;
        }
      break;
    }
  }
  // Forced colours take the lowest indices, so they also win distance ties when pixels are mapped.
  Palette out = forced;
  for (const Rgb8& c : built) {
    if (out.size() >= 256) break;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  // The limit is never below the number of forced colours, so the cut removes built ones only.
  if (computed_kind(kind)) out.resize(std::min<std::size_t>(out.size(), std::max<std::size_t>(colors, forced.size())));
  // Exact gets here when no pixel reaches half opacity. quantize refuses an empty palette, so a
  // single black entry is returned.
  if (out.empty()) out.push_back({0, 0, 0});
  return out;
}

}  // namespace brevanto::quantize
