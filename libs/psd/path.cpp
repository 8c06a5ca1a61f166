/*
 * Turns path bytes into records and records into subpaths, and back. parse and to_bytes keep whole
 * records whatever their selector, while subpaths and from_subpaths interpret them, so a trip
 * through subpaths drops the records with selectors above 5. The helpers at the top hold the
 * big-endian layout.
 */
#include "psd/path.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::psd {

namespace {

constexpr std::size_t kMaxKnots = 65535;
constexpr std::size_t kReservedKnots = 4096;

void put16(std::array<std::uint8_t, 24>& d, std::size_t at, std::uint16_t v) {
  d[at] = static_cast<std::uint8_t>(v >> 8);
  d[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::array<std::uint8_t, 24>& d, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (unsigned k = 0; k < 4; ++k) d[at + k] = static_cast<std::uint8_t>(u >> (8 * (3 - k)));
}
std::uint16_t get16(const std::array<std::uint8_t, 24>& d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
// Reads four bytes as a signed number over 2^24: 0x00800000 gives 0.5 and 0xFF800000 gives -0.5.
double get_fixed(const std::array<std::uint8_t, 24>& d, std::size_t at) {
  std::uint32_t u = 0;
  for (unsigned k = 0; k < 4; ++k) u = (u << 8) | d[at + k];
  return static_cast<double>(static_cast<std::int32_t>(u)) / 16777216.0;
}

}  // namespace

// The bounds are compared as doubles before the cast, since converting an out-of-range double to
// int32 is undefined. The range runs from -128 to just under 128, so 200.0 becomes 2147483647.
std::int32_t to_fixed_8_24(double v) {
  if (std::isnan(v)) return 0;
  const double x = std::round(v * 16777216.0);
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

PathData PathData::from_subpaths(std::span<const PsdSubpath> subpaths, bool initial_fill_all) {
  PathData out;
  out.records.push_back(PathRecord{6, {}});
  PathRecord initial{8, {}};
  put16(initial.data, 0, initial_fill_all ? 1 : 0);
  out.records.push_back(initial);
  for (const PsdSubpath& sp : subpaths) {
    const std::size_t n = std::min(sp.knots.size(), kMaxKnots);
    PathRecord len{static_cast<std::uint16_t>(sp.closed ? 0 : 3), {}};
    put16(len.data, 0, static_cast<std::uint16_t>(n));
    put16(len.data, 2, sp.operation);
    put16(len.data, 4, 1);
    out.records.push_back(len);
    for (std::size_t i = 0; i < n; ++i) {
      const PsdKnot& k = sp.knots[i];
      // Closed knots start at 1 and open ones at 4, plus 1 when unlinked: an open unlinked knot
      // gets 5.
      PathRecord r{static_cast<std::uint16_t>((sp.closed ? 1 : 4) + (k.linked ? 0 : 1)), {}};
      std::size_t at = 0;
      for (const PsdPoint* p : {&k.before, &k.anchor, &k.after}) {
        put32(r.data, at, to_fixed_8_24(p->y));
        put32(r.data, at + 4, to_fixed_8_24(p->x));
        at += 8;
      }
      out.records.push_back(r);
    }
  }
  return out;
}

PathData PathData::parse(std::span<const std::uint8_t> bytes) {
  PathData out;
  out.records.reserve(bytes.size() / 26);
  for (std::size_t at = 0; at + 26 <= bytes.size(); at += 26) {
    PathRecord r;
    r.selector = static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2), 24, r.data.begin());
    out.records.push_back(r);
  }
  return out;
}

std::vector<PsdSubpath> PathData::subpaths() const {
  std::vector<PsdSubpath> out;
  // Knots the latest length record still promises; while above 0, a knot joins that subpath
  // whatever its own selector says about closed or open.
  std::uint64_t expected = 0;
  for (const PathRecord& r : records) {
    const std::uint16_t s = r.selector;
    if (s > 5) continue;
    if (s == 0 || s == 3) {
      PsdSubpath sp;
      sp.closed = s == 0;
      sp.operation = get16(r.data, 2);
      expected = get16(r.data, 0);
      // A length record can claim 65535 knots with none behind it, so the reserve is capped and
      // the vector grows if they do come.
      sp.knots.reserve(std::min<std::uint64_t>(expected, kReservedKnots));
      out.push_back(std::move(sp));
      continue;
    }
    const bool closed = s == 1 || s == 2;
    // With no knot owed, a knot opens a subpath if there is none yet or its closedness differs
    // from the last one's; otherwise it extends the last. After a closed length record of 2, a
    // third closed knot lands in the same subpath.
    if (expected == 0 && (out.empty() || out.back().closed != closed)) out.push_back(PsdSubpath{{}, 0xFFFF, closed});
    if (expected > 0) --expected;
    PsdKnot k;
    k.linked = s == 1 || s == 4;
    std::size_t at = 0;
    for (PsdPoint* p : {&k.before, &k.anchor, &k.after}) {
      p->y = get_fixed(r.data, at);
      p->x = get_fixed(r.data, at + 4);
      at += 8;
    }
    out.back().knots.push_back(k);
  }
  return out;
}

Bytes PathData::to_bytes() const {
  Bytes out;
  out.reserve(records.size() * 26);
  for (const PathRecord& r : records) {
    put_u16(out, r.selector);
    put(out, r.data);
  }
  return out;
}

Bytes VectorMaskBlock::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  put_u32(out, flags);
  put(out, path.to_bytes());
  return out;
}

}  // namespace brevanto::psd
