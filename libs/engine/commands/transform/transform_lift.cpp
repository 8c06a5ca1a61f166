// Lifting the selected part of a surface, the one-channel warps and "over".
#include <array>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "algo/transform/warp.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/pixels/allocation.hpp"
#include "raster/surface.hpp"

namespace brevanto::transform_cmds {

namespace {

EngineError surface_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() +
                             "); the document was not changed");
}

bool one_channel(const PixelFormat& f) {
  return !f.alpha && (f.mode == ColorMode::Bitmap || f.mode == ColorMode::Grayscale || f.mode == ColorMode::Duotone);
}

float default_value(const Surface& s) { return s.default_pixel()[0]; }

std::size_t pixels_of(const Rect& r) { return static_cast<std::size_t>(r.width() * r.height()); }

}  // namespace

// Splits a surface into the selected pixels and what remains, both with an alpha channel; the
// input is left untouched. Alpha is divided between the two, so the lifted part can be warped
// alone and laid back over the rest. A surface without content gives an empty lifted part beside
// the converted copy.
std::expected<std::pair<Surface, Surface>, EngineError> split_selected(const Surface& surface,
                                                                       const Surface& selection) {
  const PixelFormat with_alpha{surface.format.mode, surface.format.sample, true};
  Surface lifted(with_alpha);
  auto converted = surface.try_convert(with_alpha);
  if (!converted) return std::unexpected(surface_memory(converted.error()));
  Surface rest = std::move(*converted);
  const Rect b = surface.content_bounds();
  if (b.is_empty()) return std::pair{std::move(lifted), std::move(rest)};
  constexpr std::string_view kLabel = "transforming selected pixels";
  auto kept = allocation::read_region(rest, b, kLabel);
  if (!kept) return std::unexpected(std::move(kept.error()));
  auto moved = allocation::filled(kept->size(), kLabel, 0.0f);
  if (!moved) return std::unexpected(std::move(moved.error()));
  std::copy(kept->begin(), kept->end(), moved->begin());
  auto cover = allocation::read_region(selection, b, kLabel);
  if (!cover) return std::unexpected(std::move(cover.error()));
  const std::size_t n = with_alpha.channels(), sc = selection.format.channels();
  std::vector<float> clear = rest.default_pixel();
  // The filler for emptied pixels must be transparent. If the default pixel has any alpha, zeros
  // replace it; otherwise the lifted area would show the default colour instead of a hole.
  if (clear[n - 1] > 0.0f) std::fill(clear.begin(), clear.end(), 0.0f);
  for (std::size_t i = 0, count = pixels_of(b); i < count; ++i) {
    // The two alphas add up to the old one: alpha 0.8 under coverage 0.25 gives 0.2 lifted and 0.6
    // left. The clamp keeps a selection sample outside 0 to 1 from making either alpha negative.
    const float k = std::clamp((*cover)[i * sc], 0.0f, 1.0f);
    float* f = moved->data() + i * n;
    float* r = kept->data() + i * n;
    f[n - 1] *= k;
    r[n - 1] *= 1.0f - k;
    if (r[n - 1] <= 0.0f) std::copy(clear.begin(), clear.end(), r);
  }
  if (auto w = rest.try_write_region(b, *kept); !w) return std::unexpected(surface_memory(w.error()));
  rest.prune();
  if (auto w = lifted.try_write_region(b, *moved); !w) return std::unexpected(surface_memory(w.error()));
  lifted.prune();
  return std::pair{std::move(lifted), std::move(rest)};
}

// Splits a one-channel surface, which has no alpha to divide. The lifted part holds (value,
// coverage) pairs, and the rest fades towards the default value where it was selected. An empty
// optional means the format is not one-channel; it is not an error.
std::expected<std::optional<std::pair<Surface, Surface>>, EngineError> split_gray_selected(
    const Surface& surface, const Surface& selection) {
  using Out = std::optional<std::pair<Surface, Surface>>;
  if (!one_channel(surface.format)) return Out{};
  const float d = default_value(surface);
  Surface rest = surface;
  Surface lifted(PixelFormat{surface.format.mode, surface.format.sample, true});
  // The bounds are the selection's, not the content's, so selected pixels that hold only the
  // default value are lifted too and later cover what they land on.
  const Rect b = selection.content_bounds();
  if (b.is_empty()) return Out{std::pair{std::move(lifted), std::move(rest)}};
  constexpr std::string_view kLabel = "transforming a selected mask or channel";
  auto v = allocation::read_region(surface, b, kLabel);
  if (!v) return std::unexpected(std::move(v.error()));
  auto cover = allocation::read_region(selection, b, kLabel);
  if (!cover) return std::unexpected(std::move(cover.error()));
  auto pairs = allocation::filled(v->size() * 2, kLabel, 0.0f);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  const std::size_t sc = selection.format.channels();
  for (std::size_t i = 0; i < v->size(); ++i) {
    // With default 0, value 0.8 and coverage 0.25 the pair is (0.8, 0.25) and the rest keeps 0 *
    // 0.25 + 0.8 * 0.75 = 0.6. The pair must be stored first, because the last line overwrites the
    // value.
    const float k = std::clamp((*cover)[i * sc], 0.0f, 1.0f);
    (*pairs)[2 * i] = (*v)[i];
    (*pairs)[2 * i + 1] = k;
    (*v)[i] = d * k + (*v)[i] * (1.0f - k);
  }
  if (auto w = rest.try_write_region_pruned(b, *v); !w) return std::unexpected(surface_memory(w.error()));
  if (auto w = lifted.try_write_region_pruned(b, *pairs); !w) return std::unexpected(surface_memory(w.error()));
  return Out{std::pair{std::move(lifted), std::move(rest)}};
}

namespace {

// Calls each(band) over the rows of r in bands of whole tile rows, so that no buffer holds
// more than one row of tiles, reading the interrupt (when given) before each band.
template <class F>
std::expected<void, EngineError> by_tile_rows(const Rect& r, const Interrupt* interrupt, F&& each) {
  for (std::int64_t y = r.y0; y < r.y1;) {
    if (interrupt != nullptr && interrupt->stop_requested()) return std::unexpected(EngineError::cancelled());
    // The first tile boundary after y, cut off at the end of r. Integer division rounds towards
    // zero, so a negative y inside a tile already lands on that boundary and gets no extra step.
    // If tiles were 100 rows high, 30 would go to 100, -130 to -100, and -100 to 0.
    const std::int64_t next = std::min<std::int64_t>(r.y1, (y / kTileSize + (y < 0 && y % kTileSize != 0 ? 0 : 1)) * kTileSize);
    const Rect band{r.x0, static_cast<std::int32_t>(y), r.x1, static_cast<std::int32_t>(next)};
    if (auto done = each(band); !done) return done;
    y = next;
  }
  return {};
}

// a·v + base·(1 - a) over the warped (value, alpha) pairs' content, written into `into`
// band by band.
std::expected<void, EngineError> flatten_onto(Surface& into, const Surface& warped, std::string_view label,
                                              const Surface* base_from, const Interrupt* interrupt) {
  // Pixels outside the warped content keep their values. On failure or cancellation the bands
  // already written remain, so the callers return the error and drop the surface.
  const Rect wb = warped.content_bounds();
  if (wb.is_empty()) return {};
  const float d = default_value(into);
  auto flat = by_tile_rows(wb, interrupt, [&](const Rect& band) -> std::expected<void, EngineError> {
    auto pairs = allocation::read_region(warped, band, label);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    // Without a base the warped values fade into the default value. With one, base_from may be the
    // same surface as into: each band is read into its own buffer before it is written, and no
    // band overlaps another.
    auto out = base_from != nullptr ? allocation::read_region(*base_from, band, label)
                                    : allocation::filled(pixels_of(band), label, d);
    if (!out) return std::unexpected(std::move(out.error()));
    for (std::size_t i = 0; i < out->size(); ++i) {
      const float a = (*pairs)[2 * i + 1];
      (*out)[i] = (*pairs)[2 * i] * a + (*out)[i] * (1.0f - a);
    }
    if (auto w = into.try_write_region(band, *out); !w) return std::unexpected(surface_memory(w.error()));
    return {};
  });
  if (!flat) return flat;
  into.prune();
  return {};
}

// Warps a one-channel surface through a temporary (value, alpha) form, since a single channel
// cannot tell uncovered pixels from real values. flatten_onto then gives uncovered places the
// default value and blends partly covered edges towards it.
std::expected<Surface, EngineError> warp_gray_with(const Surface& surface, const Homography& h, transform::Interp interp,
                                                   const Interrupt* interrupt) {
  const float d = default_value(surface);
  Surface result = Surface::with_default(surface.format, std::vector<float>{d});
  const Rect b = surface.content_bounds();
  if (b.is_empty()) return result;
  static constexpr std::string_view kLabel = "transforming a mask or channel";
  // The values with alpha 1 over the content, band by band.
  Surface lifted(PixelFormat{surface.format.mode, surface.format.sample, true});
  auto lift = by_tile_rows(b, interrupt, [&](const Rect& band) -> std::expected<void, EngineError> {
    auto v = allocation::read_region(surface, band, kLabel);
    if (!v) return std::unexpected(std::move(v.error()));
    auto pairs = allocation::filled(v->size() * 2, kLabel, 1.0f);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    // The buffer starts filled with 1, so writing just the even entries leaves alpha at 1: value
    // 0.3 becomes (0.3, 1).
    for (std::size_t i = 0; i < v->size(); ++i) (*pairs)[2 * i] = (*v)[i];
    if (auto w = lifted.try_write_region(band, *pairs); !w) return std::unexpected(surface_memory(w.error()));
    return {};
  });
  if (!lift) return std::unexpected(std::move(lift.error()));
  auto warped = warp_surface(lifted, b, h, interp, interrupt);
  if (!warped) return std::unexpected(std::move(warped.error()));
  if (auto f = flatten_onto(result, *warped, "flattening a transformed mask or channel", nullptr, interrupt); !f)
    return std::unexpected(std::move(f.error()));
  result.prune();
  return result;
}

// Moves only the selected part: split, warp the lifted pairs, then lay them over the rest, where
// the default value has already been blended in. The interrupt reaches the warp and the
// flattening, but the split runs to its end without it.
std::expected<Surface, EngineError> warp_gray_selected_with(const Surface& surface, const Surface& selection,
                                                            const Homography& h, transform::Interp interp,
                                                            const Interrupt* interrupt) {
  auto split = split_gray_selected(surface, selection);
  if (!split) return std::unexpected(std::move(split.error()));
  if (!*split) return warp_gray_with(surface, h, interp, interrupt);
  auto& [lifted, rest] = **split;
  const Rect fb = lifted.content_bounds();
  // Nothing lifted, as with an empty selection, means nothing to warp. The move is needed because
  // rest names a member of the pair inside split, which a plain return would copy.
  if (fb.is_empty()) return std::move(rest);
  auto warped = warp_surface(lifted, fb, h, interp, interrupt);
  if (!warped) return std::unexpected(std::move(warped.error()));
  if (auto f = flatten_onto(rest, *warped, "compositing transformed mask pixels", &rest, interrupt); !f)
    return std::unexpected(std::move(f.error()));
  rest.prune();
  return std::move(rest);
}

}  // namespace

// Runs the pixel warp and maps its failures to command errors, telling cancellation apart from
// lack of memory. The origin is the clip's top-left corner only when a clip is given and
// clip_at_origin is set; otherwise it is (0, 0).
std::expected<Surface, EngineError> warp_surface(const Surface& source, const Rect& rect, const Homography& h,
                                                 transform::Interp interp, const Interrupt* interrupt,
                                                 const std::optional<Rect>& clip, bool clip_at_origin) {
  const std::array<std::int32_t, 2> origin =
      clip && clip_at_origin ? std::array<std::int32_t, 2>{clip->x0, clip->y0} : std::array<std::int32_t, 2>{0, 0};
  if (interrupt == nullptr) {
    auto out = transform::warp(source, rect, h, interp, clip, origin);
    if (!out) return std::unexpected(surface_memory(out.error()));
    return std::move(*out);
  }
  auto out = transform::warp(source, rect, h, interp, *interrupt, clip, origin);
  if (out) return std::move(*out);
  if (std::holds_alternative<interrupt::Cancelled>(out.error())) return std::unexpected(EngineError::cancelled());
  return std::unexpected(surface_memory(std::get<AllocationError>(out.error())));
}

std::expected<Surface, EngineError> warp_gray(const Surface& surface, const Homography& h, transform::Interp interp) {
  return warp_gray_with(surface, h, interp, nullptr);
}

std::expected<Surface, EngineError> warp_gray(const Surface& surface, const Homography& h, transform::Interp interp,
                                              const Interrupt& interrupt) {
  return warp_gray_with(surface, h, interp, &interrupt);
}

std::expected<Surface, EngineError> warp_gray_selected(const Surface& surface, const Surface& selection,
                                                       const Homography& h, transform::Interp interp) {
  return warp_gray_selected_with(surface, selection, h, interp, nullptr);
}

std::expected<Surface, EngineError> warp_gray_selected(const Surface& surface, const Surface& selection,
                                                       const Homography& h, transform::Interp interp,
                                                       const Interrupt& interrupt) {
  return warp_gray_selected_with(surface, selection, h, interp, &interrupt);
}

// Lays source over dest in place, within the source's content bounds; an empty source changes
// nothing. Colour samples are matched by index, so a dest with several channels needs a source
// with the same colour channels followed by alpha.
void composite_over(Surface& dest, const Surface& source) {
  const Rect r = source.content_bounds();
  if (r.is_empty()) return;
  const std::vector<float> s = source.read_region(r);
  std::vector<float> d = dest.read_region(r);
  const std::size_t c = dest.format.channels(), sc = source.format.channels();
  const std::size_t count = std::min(d.size() / c, s.size() / sc);
  for (std::size_t i = 0; i < count; ++i) {
    float* dp = d.data() + i * c;
    const float* sp = s.data() + i * sc;
    if (c == 1) {
      // A single channel acts as its own coverage: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
      dp[0] = sp[0] + dp[0] * (1.0f - sp[0]);
      continue;
    }
    const float f = sp[sc - 1], hd = dp[c - 1];
    // Colours are weighted by alpha, summed and divided by the new alpha. Source 1 at alpha 0.5
    // over 0 at alpha 0.5 gives alpha 0.75 and colour 0.5 / 0.75, about 0.67. At a new alpha of
    // zero the colours stay as they were, which avoids dividing by zero.
    const float l = f + hd * (1.0f - f);
    if (l > 0.0f)
      for (std::size_t k = 0; k + 1 < c; ++k) dp[k] = (f * sp[k] + (1.0f - f) * hd * dp[k]) / l;
    dp[c - 1] = l;
  }
  dest.write_region(r, d);
}

}  // namespace brevanto::transform_cmds
