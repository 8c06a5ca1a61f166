/*
 * Turns a parsed CR2 container into a sensor frame with its levels, colour-filter phase and white
 * balance. decode fixes the frame geometry and checks the limits before it decompresses, then puts
 * the slices back into rows. The later steps feed each other: the active area locates the masked
 * border, the border gives black, the samples give white, and black and white bound the pixels
 * used to measure the phase. Structural errors end the decode, while a missing black or phase only
 * adds a warning and a default.
 */
#include "raw/cr2.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "raw/ljpeg.hpp"
#include "raw/text.hpp"

namespace brevanto::raw::cr2 {

namespace {

using tiff::Entry;

// Consulted by decode only when the phase can't be measured from the samples.
bool model_with_gbrg(std::uint32_t id) {
  constexpr std::uint32_t ids[] = {0x80000218, 0x80000250, 0x80000270, 0x80000286, 0x80000327};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

}  // namespace

// The first directory holding tag 37500 decides; if its value can't be read as a directory, later
// ones are not tried.
std::optional<tiff::Ifd> maker_note(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds) {
  for (const tiff::Ifd& ifd : ifds)
    if (const Entry* e = tiff::find(ifd.entries, 37500)) return t.ifd_at(e->value_offset);
  return std::nullopt;
}

std::optional<std::array<double, 3>> as_shot_wb(const tiff::Tiff& t, std::span<const Entry> maker) {
  const Entry* e = tiff::find(maker, 0x4001);
  if (!e) return std::nullopt;
  // Candidate positions, counted in 16-bit values; the first that passes the plausibility tests
  // wins, so their order matters.
  for (const std::uint32_t p : {63u, 71u, 25u, 34u}) {
    if (std::uint64_t(p) + 4 > e->count) continue;
    std::array<double, 4> v{};
    bool ok = true;
    for (std::uint32_t k = 0; k < 4 && ok; ++k) {
      // Colour data is a list of 16-bit values whatever its stored type says.
      std::uint64_t at = 0;
      if (__builtin_add_overflow(e->value_offset, 2 * std::uint64_t(p + k), &at)) ok = false;
      const auto x = ok ? t.read(at, 2) : std::nullopt;
      if (!x) ok = false;
      else v[k] = double(*x);
    }
    if (!ok) continue;
    // The four values are read as red, green, green, blue. For example 2000, 1024, 1024, 1500
    // gives g = 1024 and the result (1.95, 1, 1.46). The greens must agree within 5 % of their
    // mean, which weeds out positions holding other data.
    const double g = (v[1] + v[2]) / 2;
    if (!(g >= 256 && g < 16384) || std::fabs(v[1] - v[2]) > 0.05 * g) continue;
    const double r = v[0] / g, b = v[3] / g;
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) return std::array<double, 3>{r, 1.0, b};
  }
  return std::nullopt;
}

float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits) {
  const float fallback = float(std::ldexp(1.0, int(std::min<std::uint32_t>(bits, 16))) - 1);
  const std::size_t n = samples.size();
  if (n == 0) return fallback;
  // Looks at about two to four million samples at most: 20 million give a step of 10.
  const std::size_t step = std::max<std::size_t>(1, n / 2000000);
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; i += step) m = std::max<std::uint32_t>(m, samples[i]);
  if (m == 0) return fallback;
  std::size_t count = 0;
  // Counts samples within m / 256 of the maximum. For m = 15000 that is 14942 and up. The sum is
  // 32-bit, so it can't wrap at 65535.
  for (std::size_t i = 0; i < n; i += step) count += std::uint32_t(samples[i]) + m / 256 >= m;
  const std::size_t looked = (n + step - 1) / step;
  // Fewer than one in 2000 near the maximum is taken as stray bright pixels, not clipping.
  if (count * 2000 < looked) return fallback;
  // 0.5 % below the maximum is lower than the m / 256 band, so each sample counted above reaches
  // the level: 14925 against 14942.
  return float(double(m) * 0.995);
}

std::optional<std::array<float, 4>> masked_black(std::span<const std::uint16_t> samples, std::size_t stride,
                                                 std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
  if (w < 2 || h < 2) return std::nullopt;
  std::array<double, 4> sum{};
  std::array<std::uint64_t, 4> n{};
  for (std::size_t r = y; r < y + h; ++r)
    for (std::size_t c = x; c < x + w; ++c) {
      std::size_t i = 0;
      if (__builtin_mul_overflow(r, stride, &i) || __builtin_add_overflow(i, c, &i) || i >= samples.size())
        return std::nullopt;
      // Parity is that of the absolute row and column, not of the rectangle's corner;
      // realign_black later moves the pattern to the active area's origin.
      const std::size_t bin = 2 * (r % 2) + (c % 2);
      sum[bin] += samples[i];
      ++n[bin];
    }
  std::array<float, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    if (n[k] == 0) return std::nullopt;
    out[k] = float(sum[k] / double(n[k]));
  }
  return out;
}

sensor::BlackLevels realign_black(const sensor::BlackLevels& b, std::size_t x, std::size_t y) {
  if (b.rows != 2 || b.cols != 2 || b.values.size() != 4) return b;
  sensor::BlackLevels out = b;
  const std::size_t f = 2 * (y % 2) + (x % 2);
  // XOR shifts each parity independently. For odd x and even y, f is 1 and the order becomes 1, 0,
  // 3, 2.
  for (std::size_t k = 0; k < 4; ++k) out.values[k] = b.values[f ^ k];
  return out;
}

// Compares the two diagonals of the 2 x 2 cell. The green pair sees the same colour and so differs
// less than the red/blue pair. If the greens lie at even/even and odd/odd, bin 0 is the calm one
// and red is in the second row, as in GBRG.
std::optional<bool> measured_red_row(std::span<const std::uint16_t> samples, std::size_t len, std::size_t stride,
                                     const sensor::Rect& a, double black, double white) {
  len = std::min(len, samples.size());
  // Leaves out pixels at black or near clipping, whose differences say nothing about colour. Black
  // 1000 and white 11000 keep 1001 to 10800.
  const double lo = black + 1, hi = black + 0.98 * (white - black);
  std::array<std::uint64_t, 2> count{};
  std::array<double, 2> diff{}, sv{}, st{};
  const std::size_t right = std::min(stride, a.x + a.w);
  // Starts on an even row so that p stands for the same diagonal throughout.
  for (std::size_t r = a.y + (a.y % 2); r + 1 < a.y + a.h; r += 4) {
    if ((r + 2) * stride > len) break;
    for (std::size_t i = a.x; i + 1 < right; ++i) {
      const double v = samples[r * stride + i], t = samples[(r + 1) * stride + i + 1];
      if (v < lo || v > hi || t < lo || t > hi) continue;
      const std::size_t p = i % 2;
      ++count[p];
      diff[p] += std::fabs(v - t);
      sv[p] += v - black;
      st[p] += t - black;
    }
  }
  if (count[0] < 256 || count[1] < 256) return std::nullopt;
  std::array<double, 2> d{}, q{};
  for (std::size_t p = 0; p < 2; ++p) {
    d[p] = diff[p] / double(count[p]);
    q[p] = std::fabs(sv[p] - st[p]) / std::max(sv[p] + st[p], 1.0);
  }
  // Both measures must agree: a mean difference under 80 % of the other diagonal's, and a smaller
  // imbalance between the two sums. Otherwise the phase stays undecided.
  if (0.8 * d[1] > d[0] && q[1] > q[0]) return true;
  if (0.8 * d[0] > d[1] && q[0] > q[1]) return false;
  return std::nullopt;
}

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits) {
  const auto ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) return std::unexpected(RawError::malformed("CR2 has no IFD0"));
  const std::vector<tiff::Ifd> all = t.all_ifds();
  // The raw directory's offset is the four bytes at 12, so a file under 16 bytes can't hold it.
  const std::uint64_t raw_at = t.data().size() < 16 ? 0 : t.read(12, 4).value_or(0);
  const auto raw = t.ifd_at(raw_at);
  if (!raw) return std::unexpected(RawError::malformed("CR2 raw IFD is missing"));
  const auto pos = t.tag_uint(raw->entries, 273);
  if (!pos) return std::unexpected(RawError::malformed("CR2 raw data offset missing"));
  const std::uint64_t size = t.data().size();
  if (*pos > size) return std::unexpected(RawError::malformed("CR2 raw data lies outside the file"));
  std::uint64_t len = size - *pos;
  // A strip length running past the end is cut to the bytes present.
  if (const auto l = t.tag_uint(raw->entries, 279)) len = std::min<std::uint64_t>(*l, size - *pos);
  const auto stream = t.data().subspan(*pos, len);
  const auto scan = ljpeg::parse(stream);
  if (!scan) {
    // Depends on the wording of the ljpeg error: without "subsampled" in it, the generic error is
    // returned.
    if (scan.error().kind == RawError::Kind::Unsupported && scan.error().detail.find("subsampled") != std::string::npos)
      return std::unexpected(RawError::unsupported("Canon sRAW / mRAW"));
    return std::unexpected(scan.error());
  }
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(std::uint64_t(scan->width), std::uint64_t(scan->height), &total) ||
      __builtin_mul_overflow(total, std::uint64_t(scan->components), &total))
    return std::unexpected(RawError::malformed("CR2 frame too large"));
  std::vector<std::uint64_t> slices;
  // v[0] slices of v[1] samples, then one of v[2]: 2, 1728, 1888 makes rows of 5344. Widths count
  // samples, so the single-slice fallback multiplies by the components.
  if (const auto v = t.tag_uints(raw->entries, 50752); v.size() == 3 && v[0] < 64 && v[1] != 0 && v[2] != 0) {
    slices.assign(v[0], v[1]);
    slices.push_back(v[2]);
  } else {
    slices.push_back(std::uint64_t(scan->width) * scan->components);
  }
  std::uint64_t W = 0;
  for (std::uint64_t s : slices) W += s;
  if (W == 0 || total % W != 0) return std::unexpected(RawError::malformed("CR2 slices do not match the JPEG frame"));
  // The JPEG frame's shape need not match the sensor's; only the sample total must. 2672 x 3516
  // with two components becomes 5344 x 3516.
  const std::uint64_t H = total / W;
  if (auto ok = limits.check(W, H, 2); !ok) return std::unexpected(ok.error());
  auto frame = ljpeg::decode(stream, total);
  if (!frame) return std::unexpected(frame.error());
  const std::vector<std::uint16_t>& seq = frame->samples;
  std::vector<std::uint16_t> data(W * H, 0);
  {
    std::size_t next = 0, col = 0;
    // The stream holds a whole slice, top to bottom, before the next one begins. next never
    // exceeds seq.size(), so the subtraction can't wrap.
    for (std::uint64_t sw : slices) {
      for (std::size_t r = 0; r < H; ++r) {
        if (seq.size() - next < sw) return std::unexpected(RawError::malformed("CR2 slice data is short"));
        std::copy_n(seq.begin() + std::ptrdiff_t(next), sw, data.begin() + std::ptrdiff_t(r * W + col));
        next += sw;
      }
      col += sw;
    }
  }
  sensor::Sensor s;
  s.width = W, s.height = H, s.format = kCr2;
  const auto mn = maker_note(t, all);
  sensor::Rect area{0, 0, std::size_t(W), std::size_t(H)};
  if (mn) {
    if (const auto info = t.tag_uints(mn->entries, 0x00E0); info.size() >= 9) {
      const std::uint64_t left = info[5], top = info[6], right = info[7], bottom = info[8];
      if (left < right && top < bottom) {
        // Right and bottom are inclusive, hence the + 1, and are clipped to the frame. Left 140
        // and right 5343 give a width of 5204. An origin beyond the frame gives 0, which is
        // replaced by the full frame below.
        const std::uint64_t rr = std::min<std::uint64_t>(W, right + 1), bb = std::min<std::uint64_t>(H, bottom + 1);
        area = {std::size_t(left), std::size_t(top), std::size_t(rr > left ? rr - left : 0),
                std::size_t(bb > top ? bb - top : 0)};
      }
    }
  }
  std::optional<std::array<float, 4>> black;
  // Skips the first four columns and the half of the border next to the image: area.x = 140
  // averages columns 4 to 69. With area.x at least 16, the width can't go below 4.
  if (area.w != 0 && area.h != 0 && area.x >= 16 && area.x / 2 >= 4)
    black = masked_black(data, W, 4, area.y, area.x / 2 - 4, area.h);
  if (black) {
    s.black.values.assign(black->begin(), black->end());
    s.black.rows = s.black.cols = 2;
  } else {
    s.warnings.push_back("no masked sensor area; black level assumed to be 0");
    s.black = sensor::BlackLevels::uniform(0);
    if (area.w == 0 || area.h == 0) area = {0, 0, std::size_t(W), std::size_t(H)};
  }
  const float white = clip_level(data, frame->precision);
  double mean_black = 0;
  for (float v : s.black.values) mean_black += v;
  mean_black /= double(std::max<std::size_t>(s.black.values.size(), 1));
  // Measurement outranks the model list, which is asked only when this is absent; RGGB is the last
  // resort.
  const auto red_second = measured_red_row(data, data.size(), W, area, mean_black, white);
  bool gbrg = false;
  if (red_second) {
    gbrg = *red_second;
  } else if (mn && model_with_gbrg(t.tag_uint(mn->entries, 0x0010).value_or(0))) {
    gbrg = true;
  } else {
    s.warnings.push_back("CR2 colour filter phase could not be measured; assumed red/green in the first row");
  }
  s.cfa = sensor::Cfa::bayer(gbrg ? "GBRG" : "RGGB");
  if (mn) {
    if (const auto wb = as_shot_wb(t, mn->entries)) s.camera_wb = color::Vec3{(*wb)[0], (*wb)[1], (*wb)[2]};
  }
  // Needs the final area, so it comes after the fallback to the full frame.
  s.black = realign_black(s.black, area.x, area.y);
  s.make = t.tag_ascii(ifd0->entries, 271);
  s.model = t.tag_ascii(ifd0->entries, 272);
  if (const auto o = t.tag_uint(ifd0->entries, 274); o && *o >= 1 && *o <= 8) s.orientation = std::uint16_t(*o);
  s.active_area = s.crop = area;
  s.white_level = {white, white, white};
  // Moved last, since the level and phase measurements above read data.
  s.data = std::move(data);
  return s;
}

}  // namespace brevanto::raw::cr2
