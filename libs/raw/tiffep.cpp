/*
 * Turns one parsed TIFF into a `Sensor`. `decode` picks the raw directory, lets the compression
 * tag choose one of three sample readers, then fills in the metadata. The order matters: the
 * pattern is needed to place black values, the bit depth to scale and estimate levels, the padding
 * width to bound the crop, and the per-model corrections run last so that they win. A missing raw
 * directory, failed samples or an unusable colour pattern end in an error, while absent levels,
 * white balance or crop fall back to defaults.
 */
#include "raw/tiffep.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "raw/cr2.hpp"
#include "raw/identify.hpp"
#include "raw/nefc.hpp"
#include "raw/sony.hpp"
#include "raw/text.hpp"

namespace brevanto::raw::tiffep {

namespace {

using tiff::Entry;

struct MakerNote {
  tiff::Tiff view;
  tiff::Ifd ifd;
};

// Takes the first maker note tag (37500) in any directory; if that one is unusable, later
// directories are not tried. Offsets inside the note count from its byte 10, where an embedded
// TIFF header starts, so the returned view begins there and must be used for reading the returned
// entries.
std::optional<MakerNote> nikon_maker_note(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds) {
  const Entry* e = nullptr;
  for (const tiff::Ifd& ifd : ifds)
    if ((e = tiff::find(ifd.entries, 37500))) break;
  if (!e) return std::nullopt;
  const std::uint64_t len = std::uint64_t(e->count) * tiff::type_size(e->field_type);
  std::uint64_t end = 0;
  // An unknown field type has size 0, so its length is 0 and is refused here. The length must
  // exceed 5 before the `memcmp` below can read the name.
  if (__builtin_add_overflow(e->value_offset, len, &end) || end > t.data().size() || len <= 5) return std::nullopt;
  const auto note = t.data().subspan(e->value_offset, len);
  // 18 bytes are the 10 ahead of the embedded header plus its 8: byte order, signature and
  // directory offset.
  if (std::memcmp(note.data(), "Nikon", 5) != 0 || note.size() < 18) return std::nullopt;
  const auto s = note.subspan(10);
  const auto sig = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return s[0] == a && s[1] == b && s[2] == c && s[3] == d;
  };
  const bool le = sig(0x49, 0x49, 0x2A, 0x00) || sig(0x49, 0x49, 0x55, 0x00) || sig(0x49, 0x49, 0x52, 0x4F) ||
                  sig(0x49, 0x49, 0x52, 0x53);
  const bool be = sig(0x4D, 0x4D, 0x00, 0x2A) || sig(0x4D, 0x4D, 0x4F, 0x52);
  if (!le && !be) return std::nullopt;
  const tiff::Tiff view = tiff::Tiff::with_order(s, le);
  // `with_order` leaves the first-directory offset at 0, so it is read here from header bytes 4 to
  // 7.
  const auto first = view.read(4, 4);
  if (!first) return std::nullopt;
  auto ifd = view.ifd_at(*first);
  if (!ifd) return std::nullopt;
  return MakerNote{view, std::move(*ifd)};
}

// Rounded half away from zero when positive and finite, else 0.
std::uint64_t round_positive(double v) {
  // NaN fails `v > 0` and gives 0, as does infinity. Finite values from 1.8e19, just below 2^64,
  // saturate, because converting a double beyond the integer's range is undefined.
  if (!(v > 0) || !std::isfinite(v) || v >= 1.8e19) return v >= 1.8e19 && std::isfinite(v) ? UINT64_MAX : 0;
  return std::uint64_t(std::round(v));
}

struct Correction {
  const char* make;
  const char* model;
  std::size_t width, height;
  sensor::Rect crop;
  bool d4;
};

// A row applies only when make, model and both stored dimensions match exactly, so files of
// another size from the same camera keep their recorded crop.
constexpr Correction kCorrections[] = {
    {"NIKON CORPORATION", "NIKON D800E", 7424, 4924, {8, 6, 7360, 4912}, false},
    {"SONY", "ILCE-7", 6048, 4024, {12, 12, 6000, 4000}, false},
    {"NIKON CORPORATION", "NIKON D4", 4992, 3292, {8, 6, 4928, 3280}, true},
};

void nikon_d4(sensor::Sensor& s) {
  s.white_level = {15520, 15520, 15520};
  color::Calibration c;
  c.temperature = 5003;
  c.forward_matrix = color::Mat3{0.644598, 0.0703598, 0.249262, 0.342249, 0.518929, 0.138822, 0.0568265, -0.269568, 1.03795};
  c.color_matrix = color::Mat3{0.895936, -0.218092, -0.185988, -1.09736, 2.06898, -0.0131889, -0.26977, 0.393884, 0.687829};
  c.camera_calibration = color::Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.calibrations = {c};
  constexpr float y[] = {0.00285028, 0.00357083, 0.00447912, 0.00605813, 0.00841445, 0.011536, 0.0165399, 0.0230234,
                         0.0319205,  0.0434858,  0.0582138,  0.0771963,  0.0993894,  0.125058, 0.157207,  0.194929,
                         0.236109,   0.279155,   0.329365,   0.388405,   0.457944,   0.52456,  0.598051,  0.668794,
                         0.749954,   0.815443,   0.870167,   0.907869,   0.939351,   0.970567};
  s.tone_curve.clear();
  // The inputs are a quarter stop apart: k = 0 gives 2^-7.5, about 0.0055, and k = 29 gives
  // 2^-0.25, about 0.841. The point (1, 1) added afterwards closes the curve.
  for (int k = 0; k < 30; ++k) s.tone_curve.emplace_back(float(std::exp2(k / 4.0 - 7.5)), y[k]);
  s.tone_curve.emplace_back(1.0f, 1.0f);
  // Finds the warning by its wording, so this phrase must stay in step with the text `decode`
  // pushes.
  std::erase_if(s.warnings, [](const std::string& w) { return w.find("black level not recorded") != std::string::npos; });
}

// Total of the strip byte counts (tag 279); 0 when the tag is absent or its list unreadable.
std::uint64_t sum_counts(const tiff::Tiff& t, std::span<const Entry> ifd) {
  std::uint64_t sum = 0;
  for (std::uint32_t v : t.tag_uints(ifd, 279)) sum += v;
  return sum;
}

}  // namespace

std::optional<sensor::Cfa> cfa(const tiff::Tiff& t, std::span<const Entry> raw, const std::vector<tiff::Ifd>& ifds) {
  std::vector<std::uint8_t> pattern;
  std::size_t rows = 0, cols = 0;
  const auto dim = t.tag_uints(raw, 33421);
  const auto pat = t.tag_uints(raw, 33422);
  // The product is taken in 64 bits so that large dimensions cannot wrap to match a short list. A
  // mismatch falls through to the Exif tag.
  if (dim.size() == 2 && dim[0] != 0 && dim[1] != 0 && pat.size() == std::uint64_t(dim[0]) * dim[1]) {
    rows = dim[0], cols = dim[1];
    // Clamping keeps a value such as 256 from wrapping to 0, which means red; as 255 it is refused
    // by the check for codes above 2.
    for (std::uint32_t v : pat) pattern.push_back(std::uint8_t(std::min<std::uint32_t>(v, 255)));
  } else {
    const Entry* e = nullptr;
    for (const tiff::Ifd& ifd : ifds)
      if ((e = tiff::find(ifd.entries, 41730))) break;
    if (!e) return std::nullopt;
    const std::uint64_t len = std::uint64_t(e->count) * tiff::type_size(e->field_type);
    std::uint64_t end = 0;
    if (len <= 3 || __builtin_add_overflow(e->value_offset, len, &end) || end > t.data().size()) return std::nullopt;
    // The Exif value starts with two 16-bit numbers, columns before rows, the reverse of tag
    // 33421. The colour bytes follow, so a 2x2 pattern needs 4 + 4 = 8 bytes.
    const auto c = t.read(e->value_offset, 2), r = t.read(e->value_offset + 2, 2);
    if (!c || !r) return std::nullopt;
    cols = *c, rows = *r;
    if (cols < 1 || cols > 16 || rows < 1 || rows > 16 || 4 + cols * rows > len) return std::nullopt;
    const auto bytes = t.data().subspan(e->value_offset + 4, cols * rows);
    pattern.assign(bytes.begin(), bytes.end());
  }
  if (rows < 1 || rows > 16 || cols < 1 || cols > 16) return std::nullopt;
  for (std::uint8_t v : pattern)
    if (v > 2) return std::nullopt;
  sensor::Cfa out;
  out.pattern = std::move(pattern);
  out.width = cols, out.height = rows;
  return out;
}

std::optional<std::array<float, 4>> rggb_by_position(const sensor::Cfa& c, std::span<const double> v) {
  if (v.size() != 4) return std::nullopt;
  for (double x : v)
    if (!std::isfinite(x) || x < 0) return std::nullopt;
  std::array<float, 4> out{};
  int greens = 0;
  constexpr std::size_t pos[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // The two greens are handed out in the order of `pos`. With colours green, blue, red, green
  // there, the values {10, 11, 12, 13} become {11, 13, 10, 12}.
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint8_t col = c.at(pos[k][0], pos[k][1]);
    if (col == 0) out[k] = float(v[0]);
    else if (col == 2) out[k] = float(v[3]);
    else out[k] = float(v[greens++ == 0 ? 1 : 2]);
  }
  return out;
}

double estimated_white(std::span<const std::uint16_t> samples, std::uint32_t bits) {
  return cr2::clip_level(samples, bits);
}

Result<sensor::Sensor> decode(const tiff::Tiff& t, std::uint8_t format, const Limits& limits) {
  const std::string_view name = format_name(format);
  const std::vector<tiff::Ifd> all = t.all_ifds();
  const tiff::Ifd* raw = nullptr;
  std::uint64_t best = 0;
  for (const tiff::Ifd& ifd : all) {
    if (t.tag_uint(ifd.entries, 262) != 32803u) continue;
    const std::uint64_t area =
        std::uint64_t(t.tag_uint(ifd.entries, 256).value_or(0)) * t.tag_uint(ifd.entries, 257).value_or(0);
    // With `>=` the later of two equally large directories wins. `raw` points into `all`, which
    // must therefore stay unchanged for the rest of the function.
    if (!raw || area >= best) raw = &ifd, best = area;
  }
  if (!raw) {
    if (is_sony_non_cfa(t, all)) return std::unexpected(RawError::unsupported("Sony reduced-size (M / S) lossless ARW"));
    return std::unexpected(RawError::unsupported(text::fill("{}: no CFA image found", name)));
  }
  const std::span<const Entry> re = raw->entries;
  const auto ifd0 = t.ifd_at(t.first_ifd());
  const std::optional<MakerNote> nikon = format == kNef ? nikon_maker_note(t, all) : std::nullopt;
  const std::uint32_t compression = t.tag_uint(re, 259).value_or(1);
  bool craw = false;
  // Compression 32767 covers more than one sample layout. Tag 28672 decides when readable;
  // otherwise exactly one stored byte per pixel marks the cRAW form, for example 24,337,152 bytes
  // for 6048 x 4024.
  if (format == kArw && compression == 32767) {
    const Entry* ft = tiff::find(re, 28672);
    const auto ftv = ft ? t.uint(*ft, 0) : std::nullopt;
    if (ftv) craw = *ftv == 2;
    else {
      const std::uint64_t sum = sum_counts(t, re);
      craw = sum != 0 && sum == std::uint64_t(t.tag_uint(re, 256).value_or(0)) * t.tag_uint(re, 257).value_or(0);
    }
  }
  sensor::Sensor s;
  std::uint32_t bits = 16;
  if (craw) {
    auto samples = sony::read_craw(t, re, limits);
    if (!samples) return std::unexpected(samples.error());
    s.data = std::move(*samples);
    s.width = *t.tag_uint(re, 256), s.height = *t.tag_uint(re, 257);
    bits = 14;
  } else if (format == kNef && compression == 34713) {
    if (!nikon)
      return std::unexpected(
          RawError::unsupported("Nikon compressed NEF without a linearization table (maker note 0x96)"));
    auto samples = nefc::read_compressed(t, re, nikon->view, nikon->ifd.entries, limits);
    if (!samples) return std::unexpected(samples.error());
    s.data = std::move(*samples);
    s.width = *t.tag_uint(re, 256), s.height = *t.tag_uint(re, 257);
    bits = t.tag_uint(re, 258).value_or(0);
  } else {
    auto plane = sensor::read_plane(t, re, limits, true);
    if (!plane) return std::unexpected(plane.error());
    if (plane->samples_per_pixel != 1)
      return std::unexpected(
          RawError::unsupported(text::fill("CFA data with {} samples per pixel", plane->samples_per_pixel)));
    s.data = std::move(plane->samples);
    s.width = plane->width, s.height = plane->height;
    bits = plane->bits_per_sample;
  }
  s.format = format;
  const auto pattern = cfa(t, re, all);
  if (!pattern) return std::unexpected(RawError::unsupported(text::fill("{}: CFA pattern not recorded", name)));
  if (!pattern->is_bayer())
    return std::unexpected(RawError::unsupported(text::fill("{}x{} non-Bayer CFA", pattern->height, pattern->width)));
  s.cfa = *pattern;
  // Effective width: NEFs pad their rows with constant black columns on the right.
  std::size_t eff = s.width;
  // `s.width` remains the row stride of the samples; only `eff` shrinks, and it reaches the active
  // area and the crop limit.
  if (format == kNef && s.width >= 256 && s.height >= 2 && s.data.size() >= s.width * s.height) {
    const std::uint16_t ref = s.data[(s.height / 2) * s.width + s.width - 1];
    // Padding is dark, so a last pixel at or above a quarter of full scale (4096 at 14 bits) rules
    // it out. This keeps a blown-out right edge from being trimmed.
    if (double(ref) < std::ldexp(1.0, int(std::min<std::uint32_t>(bits, 16))) / 4) {
      std::size_t dropped = 0;
      while (dropped < 128 && dropped < s.width) {
        const std::size_t col = s.width - 1 - dropped;
        std::size_t same = 0;
        for (std::size_t r = 0; r < s.height; ++r) same += s.data[r * s.width + col] == ref;
        // A column counts as padding when at least 90% of its samples equal `ref`: with 4924 rows,
        // 4432 or more. The first column below that ends the scan, which stops at 128 columns
        // anyway.
        if (same * 10 < s.height * 9) break;
        ++dropped;
      }
      // Rounds down to an even width so that whole 2x2 colour cells remain: 7424 less 37 dropped
      // columns is 7387, which becomes 7386.
      eff = (s.width - dropped) & ~std::size_t(1);
    }
  }
  for (const tiff::Ifd& ifd : all)
    if ((s.make = t.tag_ascii(ifd.entries, 271))) break;
  for (const tiff::Ifd& ifd : all)
    if ((s.model = t.tag_ascii(ifd.entries, 272))) break;
  // Black level.
  if (const auto bl = t.tag_floats(re, 50714); !bl.empty()) {
    s.black = sensor::BlackLevels::uniform(float(bl[0]));
  } else {
    // Without tag 50714, four per-colour values are sought in the maker note or in Sony's tag
    // 29456. Failing those, cRAW gets 512 and a file with a Nikon note 0, both without a warning.
    std::optional<std::array<float, 4>> four;
    if (!nikon) {
      four = rggb_by_position(*s.cfa, t.tag_floats(re, 29456));
    } else {
      auto nb = nikon->view.tag_floats(nikon->ifd.entries, 61);
      // The note's values are on a 14-bit scale, so 12-bit samples need a quarter of them: 600
      // becomes 150.
      if (bits == 12)
        for (double& v : nb) v *= 0.25;
      four = rggb_by_position(*s.cfa, nb);
    }
    if (four) {
      s.black.values.assign(four->begin(), four->end());
      s.black.rows = s.black.cols = 2;
    } else if (craw || nikon) {
      s.black = sensor::BlackLevels::uniform(craw ? 512.0f : 0.0f);
    } else {
      s.warnings.push_back(text::fill("{}: black level not recorded in a documented tag; assumed 0", name));
    }
  }
  // White level.
  {
    const auto wl = t.tag_floats(re, 50717);
    const float white = !wl.empty() && wl[0] > 0 ? float(wl[0]) : float(estimated_white(s.data, bits));
    s.white_level = {white, white, white};
  }
  // Camera white balance.
  {
    // Holds the red and blue gains relative to green. Tag 29459 stores red, green, green, blue, so
    // red and blue are divided by the mean green: {2400, 1024, 1024, 1600} gives about 2.34 and
    // 1.56. The Nikon tag is used as it stands, red then blue.
    std::optional<std::array<double, 2>> m;
    if (!nikon) {
      if (const auto v = t.tag_floats(re, 29459); v.size() == 4 && v[1] + v[2] > 0)
        m = std::array<double, 2>{2 * v[0] / (v[1] + v[2]), 2 * v[3] / (v[1] + v[2])};
    } else if (const auto v = nikon->view.tag_floats(nikon->ifd.entries, 12); v.size() >= 2) {
      m = std::array<double, 2>{v[0], v[1]};
    }
    // Gains outside 0.25 to 8, NaN included, leave `camera_wb` as it was.
    if (m && (*m)[0] >= 0.25 && (*m)[0] < 8 && (*m)[1] >= 0.25 && (*m)[1] < 8)
      s.camera_wb = color::Vec3{(*m)[0], 1.0, (*m)[1]};
  }
  // Default crop.
  s.active_area = {0, 0, eff, s.height};
  s.crop = s.active_area;
  if (const auto o = t.tag_floats(re, 50719), z = t.tag_floats(re, 50720); o.size() == 2 && z.size() == 2) {
    // Turns an origin and size into a half-open range cut at `limit`: origin 8 and size 7360 give
    // 8 to 7368. A size that is zero, negative or not finite gives an empty range, and the crop
    // then stays the whole active area.
    const auto span = [](double origin, double size, std::uint64_t limit) {
      const std::uint64_t a = round_positive(origin);
      std::uint64_t b = a;
      if (size > 0 && std::isfinite(size) && __builtin_add_overflow(a, round_positive(size), &b)) b = UINT64_MAX;
      return std::pair<std::uint64_t, std::uint64_t>{a, std::min(b, limit)};
    };
    const auto [x0, x1] = span(o[0], z[0], eff);
    if (x0 < x1) {
      const auto [y0, y1] = span(o[1], z[1], s.height);
      if (y0 < y1) s.crop = {std::size_t(x0), std::size_t(y0), std::size_t(x1 - x0), std::size_t(y1 - y0)};
    }
  }
  // Orientation comes from the file's first directory, which need not be the raw one; values
  // outside 1 to 8 are ignored.
  if (ifd0)
    if (const auto o = t.tag_uint(ifd0->entries, 274); o && *o >= 1 && *o <= 8) s.orientation = std::uint16_t(*o);
  for (const Correction& c : kCorrections) {
    if (s.make != c.make || s.model != c.model || s.width != c.width || s.height != c.height) continue;
    s.crop = c.crop;
    if (c.d4) nikon_d4(s);
  }
  return s;
}

}  // namespace brevanto::raw::tiffep
