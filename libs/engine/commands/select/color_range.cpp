/*
 * Turns a colour range request into a selection, by hue, tonal level, gamut or sampled colours.
 * The command validates its parameters and gathers what the chosen way needs on the calling side,
 * then an edit job samples the canvas from a snapshot, computes a coverage and merges it into the
 * selection. For sampled colours, clicked points and given colours become one Lab box with a
 * fuzziness, held by ColorRangeSamples, which later measures the pixels against it. Single colours
 * and whole images take separate conversion paths that must clamp, scale and round alike, or a
 * clicked colour could miss its own range.
 */
#include "engine/commands/select/color_range.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/numeric.hpp"
#include "compose/core/renderer.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform.hpp"
#include "cms/transform/transform_cache.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/image_canvas.hpp"
#include "raster/surface.hpp"
#include "engine/model/color_state.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::selection_cmds {

namespace {

constexpr std::string_view kRangeId = "select.colorRange";

EngineError range_bad(std::string message) { return EngineError::invalid_params(kRangeId, message); }

std::string range_json(const json::Value& v) { return json::write_compact(v); }

// The name is the word `select` accepts; the centre is a position on the hue circle in degrees,
// spaced by 60.
struct RangeHue {
  std::string_view name;
  float centre;
};
constexpr RangeHue kRangeHues[] = {{"reds", 0.0f},    {"yellows", 60.0f}, {"greens", 120.0f},
                                   {"cyans", 180.0f}, {"blues", 240.0f},  {"magentas", 300.0f}};

// The levels of a tonal preset, or its refusal.
std::expected<std::pair<float, float>, EngineError> range_tones(std::string_view name,
                                                                const commands::Given<json::Value>& given) {
  const bool mid = name == "midtones";
  // Anything other than shadows and midtones falls to the highlights levels, so the caller must
  // pass one of the three names; color_range does.
  std::pair<float, float> levels = name == "shadows" ? std::pair{0.0f, 65.0f}
                                   : mid             ? std::pair{105.0f, 150.0f}
                                                     : std::pair{190.0f, 255.0f};
  if (!given.given) return levels;
  const json::Value& v = given.value;
  auto level = [](const json::Value& e) -> std::optional<float> {
    const json::Number* n = e.if_number();
    if (n == nullptr) return std::nullopt;
    const double d = n->as_f64();
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    if (!(d >= 0.0 && d <= 255.0)) return std::nullopt;
    return static_cast<float>(d);
  };
  // Midtones has two free ends and takes a pair; equal ends pass, reversed ones are refused. The
  // other two presets take a single number.
  if (mid) {
    const json::Array* a = v.if_array();
    std::optional<float> lo, hi;
    if (a != nullptr && a->size() == 2) {
      lo = level((*a)[0]);
      hi = level((*a)[1]);
    }
    if (!lo || !hi || *lo > *hi)
      return std::unexpected(range_bad("tonalRange: want [low, high] levels 0..255 (got " + range_json(v) + ")"));
    return std::pair{*lo, *hi};
  }
  const std::optional<float> one = level(v);
  if (!one) return std::unexpected(range_bad("tonalRange: want a level 0..255 (got " + range_json(v) + ")"));
  // The single level moves the inner end and keeps the outer one: shadows with 80 gives 0..80,
  // highlights with 200 gives 200..255.
  if (name == "shadows") levels.second = *one;
  else levels.first = *one;
  return levels;
}

// "#rrggbb" pair k as a byte over 255: an optional "+", then hexadecimal digits only.
float range_hex_pair(std::string_view text, std::size_t k) {
  // Pair k occupies characters 2k and 2k + 1, so k = 1 needs at least four characters; a text too
  // short for it gives 0 and no error.
  if (text.size() < 2 * k + 2) return 0.0f;
  std::string_view pair = text.substr(2 * k, 2);
  if (pair.starts_with('+')) pair.remove_prefix(1);
  if (pair.empty()) return 0.0f;
  int value = 0;
  for (char c : pair) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    // One bad digit makes the whole pair 0 and leaves the other pairs alone. A good one such as
    // "80" gives 8 * 16 + 0 = 128, or about 0.502.
    if (d < 0) return 0.0f;
    value = value * 16 + d;
  }
  return static_cast<float>(value) / 255.0f;
}

}  // namespace

// Has no failure result: what cannot be read becomes black or a zero channel. The three pairs of a
// string are read independently, so "#ff" gives (1, 0, 0). Callers that want to refuse a bad
// colour must check it beforehand.
std::array<float, 3> parse_color(const json::Value& value) {
  if (const std::string* s = value.if_string()) {
    std::string_view text = *s;
    while (text.starts_with('#')) text.remove_prefix(1);
    // Pairs are taken by bytes; a pair that splits a multi-byte character is not hex.
    return {range_hex_pair(text, 0), range_hex_pair(text, 1), range_hex_pair(text, 2)};
  }
  if (const json::Array* a = value.if_array(); a != nullptr && a->size() >= 3) {
    std::array<float, 3> out{};
    // Entries past the third are ignored, and one that is not a number stays 0. The bound of 1e30
    // keeps the cast to float finite; it does not bring values into 0..1, which range_lab_of does
    // later.
    for (std::size_t i = 0; i < 3; ++i)
      if (const json::Number* n = (*a)[i].if_number()) out[i] = static_cast<float>(std::clamp(n->as_f64(), -1e30, 1e30));
    return out;
  }
  return {0.0f, 0.0f, 0.0f};
}

namespace {

// The samples of one point list, each colour read by `pixel` at a position inside `rect`
// (`inside` answers whether one is).
template <class Inside, class Pixel>
std::expected<std::vector<RangeSample>, EngineError> point_samples(const commands::Given<json::Value>& list,
                                                                   std::string_view key, const Rect& rect,
                                                                   Inside inside, Pixel pixel) {
  std::vector<RangeSample> out;
  // An absent list is no error and gives no samples, unlike a value that is present but not an
  // array.
  if (!list.given) return out;
  const json::Array* a = list.value.if_array();
  if (a == nullptr) return std::unexpected(range_bad("`" + std::string(key) + "` must be [[x, y], …]"));
  for (const json::Value& e : *a) {
    const json::Array* pair = e.if_array();
    const json::Number* nx = pair != nullptr && pair->size() == 2 ? (*pair)[0].if_number() : nullptr;
    const json::Number* ny = pair != nullptr && pair->size() == 2 ? (*pair)[1].if_number() : nullptr;
    // Finiteness is tested before the rounding below, so infinities and NaN are reported as bad
    // points and not as positions off the canvas.
    if (nx == nullptr || ny == nullptr || !std::isfinite(nx->as_f64()) || !std::isfinite(ny->as_f64()))
      return std::unexpected(range_bad("bad point " + range_json(e) + " in `" + std::string(key) + "` (want [x, y])"));
    // Floor, not truncation: -0.5 becomes -1 and is refused on a canvas starting at 0, where
    // truncation would have turned it into a valid 0. A point at 3.7 reads pixel 3.
    const std::int64_t x = sat_i32(std::floor(nx->as_f64()));
    const std::int64_t y = sat_i32(std::floor(ny->as_f64()));
    // The rectangle is tested first, so `inside` and `pixel` see only positions within it.
    if (!(x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1 && inside(x, y)))
      return std::unexpected(range_bad("point [" + range_json((*pair)[0]) + ", " + range_json((*pair)[1]) + "] in `" +
                                       std::string(key) + "` is outside the canvas"));
    auto px = pixel(x, y);
    if (!px) return std::unexpected(std::move(px.error()));
    // Positions are stored relative to the rectangle's corner: x = 130 in a rectangle starting at
    // 100 is kept as 30.
    out.push_back({std::array<float, 2>{static_cast<float>(x - rect.x0), static_cast<float>(y - rect.y0)},
                   {(*px)[0], (*px)[1], (*px)[2]}});
  }
  return out;
}

}  // namespace

std::expected<std::vector<RangeSample>, EngineError> eyedropper_samples(const commands::Given<json::Value>& list,
                                                                        std::string_view key, const Rect& rect,
                                                                        std::span<const std::array<float, 4>> pixels) {
  const std::int64_t width = rect.width();
  // The pixels lie row by row over `rect`: with a width of 10, the pixel 2 rows down and 3 columns
  // in is number 23. The first function handed to point_samples compares this with the span's
  // size, so a span shorter than the rectangle leads to a refused point and not to a read past its
  // end.
  auto at = [&](std::int64_t x, std::int64_t y) { return static_cast<std::uint64_t>((y - rect.y0) * width + (x - rect.x0)); };
  return point_samples(
      list, key, rect, [&](std::int64_t x, std::int64_t y) { return at(x, y) < pixels.size(); },
      [&](std::int64_t x, std::int64_t y) -> std::expected<std::array<float, 4>, EngineError> {
        return pixels[static_cast<std::size_t>(at(x, y))];
      });
}

namespace {

// Converts one colour to Lab with the steps that coverage() applies to an image; a change to the
// clamping, scaling or rounding in one has to be made in the other.
std::array<float, 3> range_lab_of(const transform::Transform& t, bool eight_bit, const std::array<float, 3>& rgb) {
  std::array<float, 3> in{}, out{};
  // NaN is replaced before the clamp, which would let it through.
  for (std::size_t c = 0; c < 3; ++c) in[c] = std::isnan(rgb[c]) ? 0.0f : std::clamp(rgb[c], 0.0f, 1.0f);
  t.pipeline.eval(in, out);
  // The pipeline's outputs are fractions: 0.6 means L 60 in the first channel, and 0.6 * 255 - 128
  // = 25 in the other two.
  std::array<float, 3> lab{out[0] * 100.0f, out[1] * 255.0f - 128.0f, out[2] * 255.0f - 128.0f};
  if (eight_bit) {
    // In 8-bit documents L is snapped to one of 255 steps and a and b to whole numbers: L 40.3
    // becomes 102.765, rounds to 103 and returns as about 40.39.
    lab[0] = std::round(lab[0] * 2.55f) / 2.55f;
    lab[1] = std::round(lab[1]);
    lab[2] = std::round(lab[2]);
  }
  return lab;
}

}  // namespace

// Builds the range from samples already read, so from_session and callers holding their own pixels
// share one set of rules. The order of the steps matters: the transform has to be in place before
// any colour is converted, and colours given by value widen the range before the clicks are
// replayed. An error returns without a partial result.
std::expected<ColorRangeSamples, EngineError> ColorRangeSamples::with_samples(
    const Session& s, const ColorRangeParams& p, const Rect& rect, std::span<const RangeSample> points,
    std::span<const RangeSample> subtract) {
  // 1. The click order.
  std::vector<bool> plus;
  if (p.order.given) {
    const json::Array* a = p.order.value.if_array();
    if (a == nullptr) return std::unexpected(range_bad("`order` must be a list of \"+\" and \"-\""));
    std::size_t pluses = 0;
    for (const json::Value& e : *a) {
      const std::string* t = e.if_string();
      if (t == nullptr || (*t != "+" && *t != "-"))
        return std::unexpected(range_bad("bad entry " + range_json(e) + " in `order` (want \"+\" or \"-\")"));
      plus.push_back(*t == "+");
      pluses += *t == "+" ? 1 : 0;
    }
    // This check is what keeps the two running indices in the replay below within their spans. For
    // example, "+", "-", "+" needs exactly two points and one subtract point.
    if (pluses != points.size() || plus.size() - pluses != subtract.size())
      return std::unexpected(range_bad("`order` must list each of `points` (\"+\") and `subtractPoints` (\"-\") once"));
  } else {
    // Without an order, the points are taken first and the subtract points after them: two and one
    // give true, true, false.
    plus.assign(points.size(), true);
    plus.resize(points.size() + subtract.size(), false);
  }
  // 2. Colours by value.
  std::vector<std::array<float, 3>> colours;
  if (p.colors.given) {
    const json::Array* a = p.colors.value.if_array();
    if (a == nullptr) return std::unexpected(range_bad("`colors` must be a list of colours"));
    // A malformed entry is not refused here; parse_color turns it into black, which then widens
    // the range like any other colour.
    for (const json::Value& e : *a) colours.push_back(parse_color(e));
  }
  if (p.color.given) colours.push_back(parse_color(p.color.value));
  // 3, 4. Positions and clusters.
  ColorRangeSamples out;
  // Samples without a position still count towards the range but cannot anchor a cluster. Subtract
  // points are left out of the clusters altogether.
  for (const RangeSample& pt : points)
    if (pt.position) out.positions.push_back(*pt.position);
  if (p.localized) {
    if (out.positions.empty()) return std::unexpected(range_bad("localized clusters need eyedropper `points`"));
    const double longer = static_cast<double>(std::max(rect.width(), rect.height()));
    out.localized = true;
    // The range is a percentage of the longer side: 25 on a rectangle of 800 x 600 gives a radius
    // of 200 pixels. NaN counts as 0.
    out.radius = static_cast<float>(std::clamp(std::isnan(p.range) ? 0.0 : p.range, 0.0, 100.0) / 100.0 * longer);
  }
  // 5. The transform to Lab.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  const color_cmds::SharedProfile source = color_cmds::composite_profile(d);
  // The source is the profile of the document's composite, so the same RGB numbers can give
  // another range in a document with another profile.
  auto t = transform::cached(*source, builtin::profile(builtin::Builtin::LabD50),
                             transform::TransformOptions{Intent::RelativeColorimetric, true, true});
  if (!t) return std::unexpected(EngineError::failed("colour management: " + t.error().message()));
  out.transform = *t;
  // 6 - 8. The range.
  out.eight_bit = d.depth == SampleType::U8;
  auto lab = [&](const std::array<float, 3>& rgb) { return range_lab_of(*out.transform, out.eight_bit, rgb); };
  const std::array<float, 3> fg{s.tool.foreground[0], s.tool.foreground[1], s.tool.foreground[2]};
  // Used as given apart from the floor at 0; the tonal presets, by contrast, read the same
  // parameter as a percentage.
  const float fuzz = p.fuzziness ? static_cast<float>(std::max(*p.fuzziness, 0.0)) : 40.0f;
  bool set = false;
  // The first colour sets both ends of each channel and later ones stretch them: L 40 and then 60
  // gives 40..60. `set` changes after the loop, so that the first colour fills all three channels
  // before any comparison.
  auto widen = [&](const std::array<float, 3>& l) {
    for (std::size_t c = 0; c < 3; ++c) {
      out.range.min[c] = set ? std::min(out.range.min[c], l[c]) : l[c];
      out.range.max[c] = set ? std::max(out.range.max[c], l[c]) : l[c];
    }
    set = true;
  };
  for (const auto& c : colours) widen(lab(c));
  std::size_t next_point = 0, next_subtract = 0;
  // Clicks are replayed in order because adding and subtracting do not commute: a colour cut out
  // by one click can be brought back by a later one.
  for (const bool add : plus) {
    if (add) {
      widen(lab(points[next_point++].rgb));
    } else {
      // Subtracting needs a range to cut from, so a first click with "-" starts from the
      // foreground colour.
      if (!set) widen(lab(fg));
      out.range = selection::LabRange::subtract(out.range, lab(subtract[next_subtract++].rgb), fuzz);
    }
  }
  // With no colours and no clicks the range is the foreground colour alone.
  if (!set) widen(lab(fg));
  // 9.
  out.fuzziness = fuzz;
  return out;
}

std::expected<ColorRangeSamples, EngineError> ColorRangeSamples::from_session(const Session& s,
                                                                             const ColorRangeParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document>& doc = st->doc;
  const Rect canvas = image_cmds::canvas_rect(*doc);
  // What sample_pixels would hold at the point, read for that pixel alone: the active
  // layer's own pixels unless every layer is sampled or it has none, else the composite.
  const Surface* own = nullptr;
  // `own` stays null when all layers are sampled, when no layer is active or found, and when the
  // layer has no surface; the composite is read in those cases.
  if (!p.sample_all && st->active_layer)
    if (const Layer* l = doc->layer(*st->active_layer); l != nullptr) own = l->surface();
  auto pixel = [&](std::int64_t x, std::int64_t y) -> std::expected<std::array<float, 4>, EngineError> {
    // Adding 1 cannot overflow, because point_samples has already held x and y below the canvas's
    // far edges.
    const Rect one{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + 1),
                   static_cast<std::int32_t>(y + 1)};
    if (own != nullptr) {
      std::array<std::array<float, 4>, 1> px{};
      own->read_rgba_into(one, px);
      return px[0];
    }
    auto rendered = render_tiled(doc, one, 256);
    if (!rendered || rendered->pixels.empty())
      return std::unexpected(EngineError::failed("could not read the composite: " +
                                                 (rendered ? std::string("empty") : rendered.error().message())));
    return rendered->pixels[0];
  };
  // No further test is needed: the rectangle given to point_samples is the canvas itself, and each
  // pixel is read on demand, not from a buffer that could be short.
  auto inside = [](std::int64_t, std::int64_t) { return true; };
  auto plus = point_samples(p.points, "points", canvas, inside, pixel);
  if (!plus) return std::unexpected(std::move(plus.error()));
  auto minus = point_samples(p.subtract_points, "subtractPoints", canvas, inside, pixel);
  if (!minus) return std::unexpected(std::move(minus.error()));
  return with_samples(s, p, canvas, *plus, *minus);
}

std::vector<float> ColorRangeSamples::coverage(std::span<const std::array<float, 4>> pixels, std::size_t width,
                                               std::array<float, 2> origin, float scale) const {
  // Works on a copy, so the caller's pixels stay as they were; the copy is later overwritten with
  // Lab values and handed on.
  std::vector<std::array<float, 4>> lab(pixels.begin(), pixels.end());
  for (auto& p : lab)
    for (std::size_t c = 0; c < 3; ++c) p[c] = std::isnan(p[c]) ? 0.0f : std::clamp(p[c], 0.0f, 1.0f);
  // Views the four-float pixels as one flat run of floats, the layout the conversion reads and
  // writes.
  const std::span<const float> flat(lab.data()->data(), lab.size() * 4);
  std::vector<float> converted(lab.size() * 4);
  if (!lab.empty()) transform->convert_f32(flat, 4, converted, 4, true);
  for (std::size_t i = 0; i < lab.size(); ++i) {
    float l = converted[i * 4] * 100.0f, a = converted[i * 4 + 1] * 255.0f - 128.0f,
          b = converted[i * 4 + 2] * 255.0f - 128.0f;
    if (eight_bit) {
      l = std::round(l * 2.55f) / 2.55f;
      a = std::round(a);
      b = std::round(b);
    }
    // Alpha comes from the clamp copy, whose fourth channel was neither clamped nor rounded; the
    // converted fourth value is not used.
    lab[i] = {l, a, b, lab[i][3]};
  }
  // The scale is the number of stored units a pixel of this image covers, and one that is zero,
  // negative or not finite counts as 1. With scale 4 and origin (100, 0), the point (140, 80)
  // becomes (10, 20), and a radius of 200 becomes 50.
  const float s = scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
  std::optional<selection::RangeClusters> clusters;
  if (localized) {
    clusters.emplace();
    clusters->radius = radius / s;
    for (const auto& pt : positions) clusters->points.push_back({(pt[0] - origin[0]) / s, (pt[1] - origin[1]) / s});
  }
  return selection::color_range_lab(lab, width, range, eight_bit, clusters, fuzziness);
}

// Runs in two halves. Up to the job call it reads the session, picks the way and refuses what it
// can; the job then works from captured copies alone and does not touch the session.
std::expected<json::Value, EngineError> color_range(Session& s, const ColorRangeParams& p) {
  std::string name = "sampledColors";
  if (p.select.given) {
    const std::string* text = p.select.value.if_string();
    if (text == nullptr) return std::unexpected(range_bad("`select` must be a string"));
    name = *text;
  }
  // Each way is refused before it samples anything when it would pass the memory limit. Its
  // working buffers a pixel: the float sample of the canvas (or the rendered composite), the
  // float coverage, and the old selection read as floats when the mode merges into it.
  constexpr std::uint64_t kSample = sizeof(Px), kCoverage = sizeof(float);
  const selection::Mode mode = selection::mode_named(p.mode);
  // Replace discards the old selection, so it needs no float copy of it in the estimate.
  const std::uint64_t merged = mode == selection::Mode::Replace ? 0 : sizeof(float);
  auto fits = [&](std::uint64_t working) { return selection_fits(s, "Color Range", working + kCoverage + merged); };
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const std::uint64_t n = static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());
  // What the job computes the coverage from: the sample of the canvas (all ways but the
  // gamut's) and, by way, the hue, the tonal levels, the proof setup or the eyedropper's range.
  enum class Way : std::uint8_t { Hue, Tones, Gamut, Sampled };
  Way way = Way::Sampled;
  float centre = 0.0f;
  std::pair<float, float> levels{};
  float tone_fuzz = 0.0f;
  color_cmds::ProofView proof;
  // Holds a value for the sampled way alone; the job reads it in the branch left over after gamut,
  // hue and tones.
  std::optional<ColorRangeSamples> samples;
  const auto hue = std::ranges::find(kRangeHues, name, &RangeHue::name);
  if (hue != std::end(kRangeHues)) {
    if (auto room = fits(kSample); !room) return std::unexpected(std::move(room.error()));
    way = Way::Hue;
    centre = hue->centre;
  } else if (name == "shadows" || name == "midtones" || name == "highlights") {
    auto tones = range_tones(name, p.tonal_range);
    if (!tones) return std::unexpected(std::move(tones.error()));
    if (auto room = fits(kSample); !room) return std::unexpected(std::move(room.error()));
    way = Way::Tones;
    levels = *tones;
    // Here fuzziness is a percentage turned into levels: the default 20 gives 20 / 100 * 255 = 51,
    // and values beyond 0..100 are clamped.
    const double f = p.fuzziness ? std::clamp(*p.fuzziness, 0.0, 100.0) : 20.0;
    tone_fuzz = static_cast<float>(f / 100.0 * 255.0);
  } else if (name == "outOfGamut") {
    // The rendered composite and the gamut byte a pixel.
    if (auto room = fits(kSample + 1); !room) return std::unexpected(std::move(room.error()));
    way = Way::Gamut;
    // The proof setup is fetched now and moved into the job, so a later change in the session does
    // not affect a running selection.
    proof = s.color->proof(st->doc->id);
  } else if (name == "sampledColors") {
    // The sample, its clamped copy and its Lab conversion, all floats.
    if (auto room = fits(3 * kSample); !room) return std::unexpected(std::move(room.error()));
    // The eyedropper's colours are read pixel by pixel now, so that a bad point is refused
    // before the job starts; they are the pixels the whole sample holds there.
    auto found = ColorRangeSamples::from_session(s, p);
    if (!found) return std::unexpected(std::move(found.error()));
    samples = std::move(*found);
  } else {
    return std::unexpected(range_bad("unknown select `" + name +
                                     "` (sampledColors, reds, yellows, greens, cyans, blues, magentas, highlights, "
                                     "midtones, shadows, outOfGamut)"));
  }
  // The gamut way is left out because it gets a mask from gamut_mask and does not sample the image
  // itself.
  if (way != Way::Gamut)
    if (auto room = allocation::capacity(4 * n, "the sampled image"); !room)
      return std::unexpected(std::move(room.error()));
  // Asked last, after the parameters and memory have been checked, so those errors are reported
  // first.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the canvas is sampled from the
  // snapshot taken now, the coverage found and merged into the selection; the passes have
  // no cancel of their own, so the cancel is read between them.
  return jobs::edit_job(
      s, "Color Range",
      [snapshot = st->doc, active = st->active_layer, sample_all = p.sample_all, invert = p.invert, way, centre,
       levels, tone_fuzz, proof = std::move(proof), samples = std::move(samples), canvas,
       mode](Document& d, JobCtx& ctx) mutable -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Color Range";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        std::vector<float> cov;
        if (way == Way::Gamut) {
          auto mask = color_cmds::gamut_mask(snapshot, proof, proof.gamut_threshold);
          // Drops the job's hold on the snapshot once the pixels have been taken, and also when
          // taking them failed; the lambda is mutable for this and must not use the snapshot
          // afterwards.
          snapshot.reset();
          if (!mask) return std::unexpected(std::move(mask.error()));
          cov.resize(mask->first.size());
          // Mask bytes become fractions, the scale the invert and merge steps below work in: 51
          // gives 0.2.
          for (std::size_t i = 0; i < cov.size(); ++i) cov[i] = static_cast<float>(mask->first[i]) / 255.0f;
        } else {
          auto px = sample_pixels_of(snapshot, active, sample_all);
          snapshot.reset();
          if (!px) return std::unexpected(std::move(px.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 0.4f);
          if (way == Way::Hue) cov = selection::hue_range(*px, centre);
          else if (way == Way::Tones) cov = selection::tone_range(*px, levels.first, levels.second, tone_fuzz);
          else cov = samples->coverage(*px, static_cast<std::size_t>(canvas.width()), {0.0f, 0.0f}, 1.0f);
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.8f);
        // Inverting comes before the merge, so it flips the new coverage (0.25 becomes 0.75) and
        // leaves the existing selection out of it. After the merge it would flip both.
        if (invert)
          for (float& c : cov) c = 1.0f - c;
        // Combines with the selection of the job's own document copy, or with null when there is
        // none.
        d.selection = selection::combine(d.selection ? &*d.selection : nullptr, cov, canvas, mode);
        ctx.progress(kLabel, 1.0f);
        // The merge can leave no selection at all; the command then still succeeds and answers
        // with "selected" false.
        return d.selection.has_value();
      },
      [](bool selected) { return CommandResult(json::Value(json::Object{{"selected", selected}})); });
}

}  // namespace brevanto::selection_cmds
