/*
 * Builds a Sensor from the directories of a DNG. decode picks the largest full-resolution raw
 * directory, reads its samples, and takes geometry, filter layout and levels from it, while colour
 * data, exposure and camera names come from the first directory. Order matters: the active area
 * anchors the filter layout and the crop, and the linearisation table sets the default white that
 * black levels are later checked against. Unusable essentials end in an error, whereas optional
 * data that cannot be used gives way to a default, in several cases with a warning.
 */
#include "raw/dng.hpp"

#include <algorithm>
#include <cmath>
#include "raw/text.hpp"

namespace brevanto::raw::dng {

namespace {

using tiff::Entry;

// The raw bytes of an entry's value, as a view into the file data that is valid no longer than
// that data. An offset and length that overflow or pass the end give an empty span, which the
// caller tells from a truly empty value by the entry's count.
std::span<const std::uint8_t> value_bytes(const tiff::Tiff& t, const Entry& e) {
  const std::uint64_t len = std::uint64_t(e.count) * tiff::type_size(e.field_type);
  std::uint64_t end = 0;
  if (__builtin_add_overflow(e.value_offset, len, &end) || end > t.data().size()) return {};
  return t.data().subspan(e.value_offset, len);
}

// Accepts exactly three finite values above 0, since neutrals and balances are later used as
// divisors or factors; the comparison is written so that NaN fails it.
std::optional<color::Vec3> positive3(const std::vector<double>& v) {
  if (v.size() != 3) return std::nullopt;
  for (double x : v)
    if (!(x > 0) || !std::isfinite(x)) return std::nullopt;
  return color::Vec3{v[0], v[1], v[2]};
}

std::string list_text(const std::vector<std::uint32_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

}  // namespace

// Maps an EXIF light-source code to a colour temperature by table index: 17 (standard light A)
// gives 2856 and 21 (D65) gives 6504. Absent codes, codes outside 1 to 24 and entries of 0, which
// have no temperature here, give the fallback.
double illuminant_kelvin(std::optional<std::uint32_t> code, double fallback) {
  constexpr double k[] = {0,    5500, 4200, 2850, 5500, 0,    0,    0,    0,    5500, 6500, 7500, 6430,
                          5000, 4150, 3525, 2925, 2856, 4874, 6774, 5503, 6504, 7504, 5003, 3200};
  if (!code || *code < 1 || *code > 24 || k[*code] == 0) return fallback;
  return k[*code];
}

Result<std::uint64_t> crop_value(std::string_view name, double v) {
  if (!std::isfinite(v) || v < 0) return std::unexpected(RawError::malformed(text::fill("invalid DNG {}", name)));
  const double r = std::round(v);
  // The limit is 2 to the power 64; converting a double that large to a 64-bit integer is
  // undefined.
  if (r >= 18446744073709551616.0)
    return std::unexpected(RawError::malformed(text::fill("DNG {} is not representable", name)));
  return std::uint64_t(r);
}

std::optional<color::Mat3> matrix(const tiff::Tiff& t, std::span<const Entry> ifd, std::uint16_t tag) {
  const auto v = t.tag_floats(ifd, tag);
  if (v.size() != 9) return std::nullopt;
  color::Mat3 m;
  std::copy(v.begin(), v.end(), m.begin());
  return m;
}

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits) {
  using sensor::Sensor;
  const auto ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) {
    // The structure reader takes 1..4096 entries a directory; say which rule the first
    // directory breaks rather than that there is none.
    if (const auto n = t.read(t.first_ifd(), 2); n && *n > 4096)
      return std::unexpected(
          RawError::malformed(text::fill("DNG IFD0 claims {} entries (at most 4096 are read)", *n)));
    return std::unexpected(RawError::malformed("DNG has no IFD0"));
  }
  const std::vector<tiff::Ifd> all = t.all_ifds();
  const tiff::Ifd* raw = nullptr;
  std::uint64_t best = 0;
  std::uint32_t photometric = 0;
  // Keeps directories marked as full-resolution (tag 254 absent or 0) whose photometric value is
  // CFA (32803) or LinearRaw (34892), so previews are passed over. The largest area wins, and of
  // equal areas the later one.
  for (const tiff::Ifd& ifd : all) {
    const auto sub = t.tag_uint(ifd.entries, 254);
    if (sub && *sub != 0) continue;
    const auto ph = t.tag_uint(ifd.entries, 262);
    if (!ph || (*ph != 32803 && *ph != 34892)) continue;
    const std::uint64_t area = std::uint64_t(t.tag_uint(ifd.entries, 256).value_or(0)) * t.tag_uint(ifd.entries, 257).value_or(0);
    // `raw` points into `all`, which therefore has to stay alive and unchanged for the rest of the
    // function.
    if (!raw || area >= best) {
      raw = &ifd;
      best = area;
      photometric = *ph;
    }
  }
  if (!raw) return std::unexpected(RawError::malformed("DNG has no raw image"));
  const std::span<const Entry> re = raw->entries;
  const std::span<const Entry> e0 = ifd0->entries;
  auto plane = sensor::read_plane(t, re, limits, false);
  if (!plane) return std::unexpected(plane.error());
  const bool cfa_image = photometric == 32803;
  if (cfa_image && plane->samples_per_pixel != 1)
    return std::unexpected(RawError::unsupported(text::fill("CFA data with {} samples per pixel", plane->samples_per_pixel)));
  if (!cfa_image && plane->samples_per_pixel != 3)
    return std::unexpected(
        RawError::unsupported(text::fill("LinearRaw data with {} samples per pixel", plane->samples_per_pixel)));
  Sensor s;
  s.width = plane->width, s.height = plane->height, s.samples_per_pixel = plane->samples_per_pixel;
  s.format = kDng;
  // Active area.
  sensor::Rect area{0, 0, s.width, s.height};
  // The tag lists top, left, bottom, right, with the last two exclusive: {16, 32, 4016, 6032}
  // becomes x 32, y 16, width 6000, height 4000. Edges past the frame are cut to it, and an absent
  // or inverted tag leaves the whole frame.
  if (const auto a = t.tag_uints(re, 50829); a.size() == 4 && a[0] < a[2] && a[1] < a[3]) {
    const std::size_t top = a[0], left = a[1], bottom = a[2], right = a[3];
    const std::size_t rr = std::min<std::size_t>(right, s.width), bb = std::min<std::size_t>(bottom, s.height);
    area = {left, top, rr > left ? rr - left : 0, bb > top ? bb - top : 0};
  }
  if (area.w == 0 || area.h == 0) return std::unexpected(RawError::malformed("empty active area"));
  s.active_area = area;
  // Colour filter.
  if (cfa_image) {
    std::size_t rows = 2, cols = 2;
    // The repeat size is stored rows first; without a usable tag the pattern is taken as 2 x 2.
    if (const auto d = t.tag_uints(re, 33421); d.size() == 2) rows = d[0], cols = d[1];
    const auto pat = t.tag_uints(re, 33422);
    if (!(rows >= 1 && rows <= 16 && cols >= 1 && cols <= 16 && pat.size() == rows * cols))
      return std::unexpected(RawError::malformed("bad CFA pattern"));
    if (const auto pc = t.tag_uints(re, 50710); !pc.empty() && pc != std::vector<std::uint32_t>{0, 1, 2})
      return std::unexpected(
          RawError::unsupported(text::fill("CFA plane colours {} (only red, green, blue)", list_text(pc))));
    if (const auto lay = t.tag_uint(re, 50711); lay && *lay != 1)
      return std::unexpected(RawError::unsupported("non-rectangular CFA layout"));
    sensor::Cfa c;
    for (std::uint32_t v : pat) {
      if (v > 2) return std::unexpected(RawError::unsupported("CFA colours other than red, green and blue"));
      c.pattern.push_back(std::uint8_t(v));
    }
    // The pattern starts at the active area's corner, not the frame's, so the area must be settled
    // before this.
    c.width = cols, c.height = rows, c.x0 = area.x, c.y0 = area.y;
    if (!c.is_bayer())
      return std::unexpected(RawError::unsupported(text::fill("{}x{} non-Bayer CFA (e.g. X-Trans)", rows, cols)));
    s.cfa = std::move(c);
  }
  // Default crop.
  std::size_t right_edge = 0, bottom_edge = 0;
  if (__builtin_add_overflow(area.x, area.w, &right_edge))
    return std::unexpected(RawError::malformed("DNG active-area right edge overflow"));
  if (__builtin_add_overflow(area.y, area.h, &bottom_edge))
    return std::unexpected(RawError::malformed("DNG active-area bottom edge overflow"));
  // The active area stands unless a valid default crop replaces it below.
  s.crop = area;
  if (tiff::find(re, 50719) || tiff::find(re, 50720)) {
    std::vector<double> o = t.tag_floats(re, 50719), z = t.tag_floats(re, 50720);
    if (!tiff::find(re, 50719)) o = {0, 0};
    if (!tiff::find(re, 50720)) z = {double(s.width), double(s.height)};
    if (o.size() != 2 || z.size() != 2) {
      s.warnings.push_back("incomplete DNG default crop; active area used");
    } else {
      // Origins count from the active area's corner, so with the area at (8, 4) an origin of (12,
      // 12) puts the crop at (20, 16). A negative or non-finite value ends decoding, while a crop
      // that is merely out of range falls back to the active area.
      const auto x = crop_value("DefaultCropOrigin", o[0]);
      if (!x) return std::unexpected(x.error());
      const auto y = crop_value("DefaultCropOrigin", o[1]);
      if (!y) return std::unexpected(y.error());
      const auto w = crop_value("DefaultCropSize", z[0]);
      if (!w) return std::unexpected(w.error());
      const auto h = crop_value("DefaultCropSize", z[1]);
      if (!h) return std::unexpected(h.error());
      std::uint64_t cx = 0, cy = 0, cr = 0, cb = 0;
      // Every sum is checked for overflow before the edges are compared; a wrapped sum could
      // otherwise look as if it lay inside the active area.
      const bool ok = !__builtin_add_overflow(std::uint64_t(area.x), *x, &cx) &&
                      !__builtin_add_overflow(std::uint64_t(area.y), *y, &cy) && !__builtin_add_overflow(cx, *w, &cr) &&
                      !__builtin_add_overflow(cy, *h, &cb) && cr <= right_edge && cb <= bottom_edge && *w != 0 && *h != 0;
      if (ok) s.crop = {std::size_t(cx), std::size_t(cy), std::size_t(*w), std::size_t(*h)};
      else s.warnings.push_back("out-of-range or empty DNG default crop; active area used");
    }
  }
  if (const auto ds = t.tag_floats(re, 50718); ds.size() == 2 && std::fabs(ds[0] - ds[1]) > 1e-6)
    s.warnings.push_back("non-square pixels (DefaultScale) are not resampled");
  for (int list = 1; list <= 3; ++list) {
    const std::uint16_t tag = list == 1 ? 51008 : list == 2 ? 51009 : 51022;
    const Entry* e = tiff::find(re, tag);
    if (!e) continue;
    const auto bytes = value_bytes(t, *e);
    // No bytes despite a nonzero count means that the value lies outside the file, so the list is
    // skipped.
    if (bytes.empty() && e->count != 0) continue;
    auto maps = opcodes::read_list(bytes, list, s.warnings);
    // Gain maps from the second opcode list alone are kept. The other two lists are still parsed,
    // with the warnings passed along, but their maps are dropped.
    if (list == 2) s.gain_maps = std::move(maps);
  }
  if (tiff::find(e0, 52525) || tiff::find(re, 52525))
    s.warnings.push_back("DNG ProfileGainTableMap (local tone mapping) is not applied");
  // Linearisation and white.
  double default_white = std::ldexp(1.0, int(plane->bits_per_sample)) - 1;
  // With a linearisation table, samples become table outputs, so the default white is the table's
  // largest entry instead of the largest code of the bit depth (16383 for 14 bits).
  if (const auto lin = t.tag_uints(re, 50712); !lin.empty() && lin.size() <= 65536) {
    std::vector<std::uint16_t> table(lin.size());
    std::uint32_t mx = 0;
    for (std::size_t i = 0; i < lin.size(); ++i) {
      table[i] = std::uint16_t(std::min<std::uint32_t>(lin[i], 65535));
      mx = std::max<std::uint32_t>(mx, table[i]);
    }
    default_white = mx;
    s.linearization = std::move(table);
  }
  {
    // Samples without a white level of their own take the first one listed, and the default
    // applies when there is none or it is not positive.
    const auto wl = t.tag_floats(re, 50717);
    for (std::size_t c = 0; c < 3; ++c) {
      std::optional<double> v;
      if (c < wl.size()) v = wl[c];
      else if (!wl.empty()) v = wl[0];
      // 2 to the power -150 is the point up to which a double rounds to 0 as a float, so an
      // accepted level stays above 0 after the conversion.
      s.white_level[c] = float(v && *v > 0x1p-150 ? *v : default_white);
    }
  }
  // Black levels.
  {
    std::size_t rows = 1, cols = 1;
    if (const auto d = t.tag_uints(re, 50713); d.size() == 2 && d[0] >= 1 && d[0] <= 16 && d[1] >= 1 && d[1] <= 16)
      rows = d[0], cols = d[1];
    const auto bl = t.tag_floats(re, 50714);
    // The values are used only if they fill the whole repeat grid for each sample: a 2 x 2 grid
    // with three samples needs 12. Any other count falls back to the first value everywhere, or to
    // 0 when there is none.
    if (bl.size() == rows * cols * s.samples_per_pixel) {
      s.black.values.assign(bl.begin(), bl.end());
      s.black.rows = rows, s.black.cols = cols;
    } else {
      s.black = sensor::BlackLevels::uniform(bl.empty() ? 0.0f : float(bl[0]));
    }
    // Column and row deltas are kept only when there is one for each column or row of the active
    // area.
    if (const auto dh = t.tag_floats(re, 50715); dh.size() == area.w) s.black.delta_h.assign(dh.begin(), dh.end());
    if (const auto dv = t.tag_floats(re, 50716); dv.size() == area.h) s.black.delta_v.assign(dv.begin(), dv.end());
    // A black level at or above its sample's white level leaves no range between them:
    // every pixel would develop to black. Such a file is refused, naming both levels.
    const std::size_t spp = std::max<std::size_t>(s.samples_per_pixel, 1);
    for (std::size_t i = 0; i < s.black.values.size(); ++i) {
      // Samples vary fastest in the list, so the remainder of i gives the sample whose white level
      // applies.
      const float white = s.white_level[std::min<std::size_t>(i % spp, 2)];
      // Written as a negated comparison so that a NaN black level is refused as well.
      if (!(s.black.values[i] < white))
        return std::unexpected(RawError::malformed(
            text::fill("DNG black level {} is at or above the white level {}", double(s.black.values[i]), double(white))));
    }
  }
  // Colour.
  const auto invertible = [](const std::optional<color::Mat3>& m) { return m && color::invert(*m).has_value(); };
  // Reads up to two calibrations, one for each illuminant. A colour matrix that is missing or
  // cannot be inverted drops its whole set, whereas an unusable forward or camera matrix leaves
  // just that field at its default. Unknown illuminants count as 2856 K for the first set and 6504
  // K for the second.
  for (int k = 0; k < 2; ++k) {
    const auto cm = matrix(t, e0, k == 0 ? 50721 : 50722);
    if (!invertible(cm)) continue;
    color::Calibration c;
    c.color_matrix = *cm;
    c.temperature = illuminant_kelvin(t.tag_uint(e0, k == 0 ? 50778 : 50779), k == 0 ? 2856 : 6504);
    if (const auto fm = matrix(t, e0, k == 0 ? 50964 : 50965); invertible(fm)) c.forward_matrix = fm;
    if (const auto cc = matrix(t, e0, k == 0 ? 50723 : 50724); invertible(cc)) c.camera_calibration = *cc;
    s.calibrations.push_back(c);
  }
  if (s.calibrations.size() == 2) {
    // Puts the warmer illuminant (lower temperature) first, whatever the order in the file.
    std::stable_sort(s.calibrations.begin(), s.calibrations.end(),
                     [](const color::Calibration& a, const color::Calibration& b) { return a.temperature < b.temperature; });
    // Forward matrices are kept for both illuminants or for neither, since a single one leaves
    // nothing to interpolate with.
    if (s.calibrations[0].forward_matrix.has_value() != s.calibrations[1].forward_matrix.has_value())
      s.calibrations[0].forward_matrix.reset(), s.calibrations[1].forward_matrix.reset();
  }
  if (const auto xy = t.tag_floats(e0, 50729); xy.size() == 2 && xy[0] > 0 && xy[0] < 1 && xy[1] > 0 && xy[1] < 1)
    s.as_shot_white_xy = std::array<double, 2>{xy[0], xy[1]};
  s.analog_balance = positive3(t.tag_floats(e0, 50727));
  s.as_shot_neutral = positive3(t.tag_floats(e0, 50728));
  if (s.calibrations.empty()) s.warnings.push_back("the DNG has no colour matrix; colours are approximate");
  {
    const auto be = t.tag_floats(e0, 50730), bo = t.tag_floats(e0, 51109);
    // Infinite sums are held to 10 stops either way; NaN passes through clamp, so the next line
    // turns it into 0.
    const double v = std::clamp((be.empty() ? 0.0 : be[0]) + (bo.empty() ? 0.0 : bo[0]), -10.0, 10.0);
    s.baseline_exposure = std::isfinite(v) ? v : 0.0;
  }
  // The unique camera model is preferred to the plain TIFF model name.
  s.model = t.tag_ascii(e0, 50708);
  if (!s.model) s.model = t.tag_ascii(e0, 272);
  s.make = t.tag_ascii(e0, 271);
  if (const auto o = t.tag_uint(e0, 274); o && *o >= 1 && *o <= 8) s.orientation = std::uint16_t(*o);
  // Moves the samples out of `plane`, so its sizes and bit depth have to be read before this.
  s.data = std::move(plane->samples);
  return s;
}

}  // namespace brevanto::raw::dng
