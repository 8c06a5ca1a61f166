/*
 * Decodes Nikon's Huffman-coded raw samples and gathers from the file what the decoder needs.
 * read_compressed checks the raw directory, has parse_table read the maker note's linearisation
 * table, builds a curve if the table version calls for one, and hands the image bytes to decode.
 * The presence of a curve also picks the Huffman tree, so the two have to stay in step. Failures
 * come back as errors: malformed for broken data, unsupported for variants that are not handled.
 */
#include "raw/nefc.hpp"

#include <algorithm>
#include <cstdio>

#include "raw/text.hpp"

namespace brevanto::raw::nefc {

namespace {

// counts[i] is the number of codes of i + 1 bits; symbols holds their values in code order,
// shortest codes first. If the counts add up to more than there are symbols, lookup reports an
// error.
struct Tree {
  std::vector<std::uint8_t> counts, symbols;
};

// A symbol is the number of difference bits that follow its code. decode has already limited bits
// to 12 or 14, so anything but 12 means 14 here. The 255 in the 12-bit curve table takes up the
// single 8-bit code, so that 10 gets the 9-bit one.
Tree tree(bool curve, std::uint32_t bits) {
  if (!curve && bits == 12) return {{0, 1, 4, 2, 3, 1, 2}, {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12}};
  if (!curve) return {{0, 1, 4, 2, 2, 3, 1, 2}, {7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14}};
  if (bits == 12) return {{0, 1, 5, 1, 1, 1, 1, 1, 1}, {5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 255, 10}};
  return {{0, 1, 4, 3, 1, 1, 1, 1, 1}, {5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12}};
}

// The 9-bit lookup of a canonical code: (length << 8) | symbol, 0 where no code begins.
Result<std::vector<std::uint16_t>> lookup(const Tree& tr) {
  std::vector<std::uint16_t> out(512, 0);
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (std::size_t len = 1; len <= tr.counts.size(); ++len) {
    for (std::uint8_t c = 0; c < tr.counts[len - 1]; ++c) {
      if (len > 9) return std::unexpected(RawError::malformed("NEF Huffman code longer than the lookup"));
      if (k >= tr.symbols.size()) return std::unexpected(RawError::malformed("NEF Huffman table is short of symbols"));
      const std::uint8_t sym = tr.symbols[k++];
      // A code owns every 9-bit pattern that begins with it. In the 12-bit table without a curve,
      // symbol 5 has the code 00 and fills entries 0 to 127; symbol 4 follows with 010 and fills
      // 128 to 191.
      const std::uint32_t first = code << (9 - len), n = 1u << (9 - len);
      if (first + n > 512) return std::unexpected(RawError::malformed("NEF Huffman table overflows"));
      // The placeholder 255 uses up its code but leaves the entries 0, which decode rejects as
      // invalid.
      if (sym != 255)
        for (std::uint32_t i = 0; i < n; ++i) out[first + i] = std::uint16_t(len << 8 | sym);
      ++code;
    }
    code <<= 1;
  }
  return out;
}

std::string hex(std::uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

// The bytes an entry points to, or an empty span when they overrun the data. An entry of count 0
// is empty too, so the caller has to look at the count to tell the two apart.
std::span<const std::uint8_t> entry_bytes(const tiff::Tiff& t, const tiff::Entry& e) {
  const std::uint64_t len = std::uint64_t(e.count) * tiff::type_size(e.field_type);
  std::uint64_t end = 0;
  if (__builtin_add_overflow(e.value_offset, len, &end) || end > t.data().size()) return {};
  return t.data().subspan(e.value_offset, len);
}

}  // namespace

std::optional<Table> parse_table(std::span<const std::uint8_t> b, bool le) {
  // Two version bytes and four 16-bit predictors make up the 10 bytes that must be present;
  // everything after them is optional.
  if (b.size() < 10) return std::nullopt;
  const auto u16 = [&](std::size_t at) {
    return std::uint16_t(le ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1]);
  };
  Table t;
  t.version0 = b[0], t.version1 = b[1];
  for (std::size_t i = 0; i < 4; ++i) t.predictors[i] = std::int32_t(u16(2 + 2 * i));
  if (b.size() >= 12) {
    t.point_count = u16(10);
    if (12 + 2 * std::size_t(t.point_count) <= b.size()) {
      std::vector<std::uint16_t> p(t.point_count);
      for (std::size_t i = 0; i < p.size(); ++i) p[i] = u16(12 + 2 * i);
      t.points = std::move(p);
    }
  }
  if (b.size() > 563) t.split_row = u16(562);
  return t;
}

Result<std::vector<std::uint16_t>> decode(std::span<const std::uint8_t> data, std::size_t width, std::size_t height,
                                          std::uint32_t bits, const std::optional<std::vector<std::uint16_t>>& curve,
                                          std::array<std::int32_t, 4> vpred) {
  if (bits != 12 && bits != 14)
    return std::unexpected(RawError::unsupported(text::fill("Nikon compressed NEF with {}-bit samples", bits)));
  const std::uint64_t total = std::uint64_t(width) * height;
  if (total == 0) return std::unexpected(RawError::malformed("NEF image is empty"));
  // The shortest code in every tree is 2 bits, so a quarter of a byte per pixel is the least a
  // full image can take. Testing this first keeps a tiny input with huge dimensions from
  // allocating the output.
  if (data.size() < total / 4)
    return std::unexpected(RawError::malformed(
        text::fill("NEF: {} bytes of compressed data for {}x{} pixels", data.size(), width, height)));
  const auto table = lookup(tree(curve.has_value(), bits));
  if (!table) return std::unexpected(table.error());
  // The highest value allowed before the curve is applied: the curve's last index, such as 4096
  // for 4097 entries, or 4095 for plain 12-bit data.
  const std::int32_t max = curve ? std::int32_t(curve->size()) - 1 : (1 << bits) - 1;
  std::vector<std::uint16_t> out(total);
  std::uint64_t buf = 0, consumed = 0;
  unsigned held = 0;
  std::size_t next = 0;
  // The unread bits sit at the top of buf, with at least 57 held after a fill. Past the end of the
  // data zeros are fed in, so the loop needs no end test; the consumed count reveals the overrun
  // later.
  const auto fill = [&] {
    while (held <= 56) {
      buf |= std::uint64_t(next < data.size() ? data[next] : 0) << (56 - held);
      ++next;
      held += 8;
    }
  };
  const auto take = [&](unsigned n) -> std::uint32_t {
    // Without this return, n = 0 would shift a 64-bit value by 64, which is undefined.
    if (n == 0) return 0;
    fill();
    const std::uint32_t v = std::uint32_t(buf >> (64 - n));
    buf <<= n;
    held -= n;
    consumed += n;
    return v;
  };
  const std::uint64_t budget = 8 * std::uint64_t(data.size()) + 64;
  std::uint64_t out_of_range = 0;
  std::array<std::int32_t, 2> hpred{};
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      fill();
      const std::uint16_t e = (*table)[buf >> 55];
      const unsigned len = e >> 8, sym = e & 0xFF;
      if (len == 0 || sym > 16)
        return std::unexpected(RawError::malformed(text::fill("NEF: invalid Huffman code in row {}", r)));
      take(len);
      std::int32_t diff = 0;
      if (sym > 0) {
        const std::int32_t v = std::int32_t(take(sym));
        // A leading 0 bit marks a negative difference. For sym 3 the bits 4 to 7 stand for
        // themselves, while 0 to 3 become -7 to -4.
        diff = v >= (1 << (sym - 1)) ? v : v + 1 - (1 << sym);
      }
      std::int32_t value;
      // The first two columns are predicted from the same column two rows up, and they restart the
      // row's horizontal predictors. Later columns build on the sample two to the left, which has
      // the same colour.
      if (c < 2) {
        std::int32_t& vp = vpred[2 * (r % 2) + c];
        vp += diff;
        hpred[c] = vp;
        value = vp;
      } else {
        hpred[c % 2] += diff;
        value = hpred[c % 2];
      }
      // Only the output is clamped. The predictors keep the unclamped sum, since the following
      // differences are relative to it.
      if (value < 0 || value > max) {
        ++out_of_range;
        value = std::clamp(value, 0, max);
      }
      out[r * width + c] = curve ? (*curve)[std::size_t(value)] : std::uint16_t(value);
    }
    // The budget allows 64 bits of the zero padding. It is tested once a row, so a truncated
    // stream fails at the end of a row.
    if (consumed > budget)
      return std::unexpected(RawError::malformed(text::fill("NEF: compressed data ends in row {} of {}", r, height)));
  }
  // A few stray values are tolerated: 24,000,000 pixels may have 24,016 of them.
  if (out_of_range > total / 1000 + 16)
    return std::unexpected(RawError::malformed(text::fill("NEF: {} decoded values out of range", out_of_range)));
  return out;
}

Result<std::vector<std::uint16_t>> read_compressed(const tiff::Tiff& t, std::span<const tiff::Entry> raw,
                                                   const tiff::Tiff& mt, std::span<const tiff::Entry> maker,
                                                   const Limits& limits) {
  const auto w = t.tag_uint(raw, 256);
  if (!w) return std::unexpected(RawError::malformed("raw image has no width"));
  const auto h = t.tag_uint(raw, 257);
  if (!h) return std::unexpected(RawError::malformed("raw image has no height"));
  if (const auto spp = t.tag_uint(raw, 277).value_or(1); spp != 1)
    return std::unexpected(RawError::unsupported(text::fill("Nikon compressed NEF with {} samples per pixel", spp)));
  const std::uint32_t bits = t.tag_uint(raw, 258).value_or(0);
  const tiff::Entry* te = tiff::find(maker, 150);
  const auto tb = te ? entry_bytes(mt, *te) : std::span<const std::uint8_t>{};
  // An empty span with a nonzero count means the table lies outside the maker note's data.
  if (!te || (tb.empty() && te->count != 0))
    return std::unexpected(
        RawError::unsupported("Nikon compressed NEF without a linearization table (maker note 0x96)"));
  if (bits != 12 && bits != 14)
    return std::unexpected(RawError::unsupported(text::fill("Nikon compressed NEF with {}-bit samples", bits)));
  const auto too_short = [&] {
    return std::unexpected(RawError::malformed(text::fill("NEF linearization table too short ({} bytes)", tb.size())));
  };
  const auto table = parse_table(tb, mt.little_endian());
  if (!table) return too_short();
  std::optional<std::vector<std::uint16_t>> curve;
  const std::uint8_t v0 = table->version0, v1 = table->version1;
  if (v0 == 0x44 && (v1 == 0x10 || v1 == 0x20 || v1 == 0x40)) {
    // The point count occupies bytes 10 and 11. A shorter table leaves it 0 and would otherwise be
    // reported as a curve of 0 points.
    if (tb.size() <= 11) return too_short();
    const std::uint32_t n = table->point_count;
    if (n <= 1) return std::unexpected(RawError::malformed(text::fill("NEF linearization curve of {} points", n)));
    if (!table->points) return too_short();
    const std::vector<std::uint16_t>& p = *table->points;
    if (v1 == 0x10) {
      curve = p;
    } else {
      if (table->split_row && *table->split_row != 0)
        return std::unexpected(RawError::unsupported(
            text::fill("Nikon \"lossy after split\" compressed NEF (split at row {})", *table->split_row)));
      const std::uint32_t M = 1u << bits;
      // The points must divide the value range into equal whole steps: 257 points on 12-bit data
      // give 4096 / 256 = 16 values per step.
      if (n < 2 || n > M + 1 || M % (n - 1) != 0)
        return std::unexpected(
            RawError::unsupported(text::fill("Nikon compressed NEF: {}-point curve for {}-bit data", n, bits)));
      const std::uint32_t step = M / (n - 1);
      std::vector<std::uint16_t> c(M + 1);
      for (std::uint32_t k = 0; k + 1 < n; ++k)
        for (std::uint32_t i = 0; i < step; ++i)
          c[k * step + i] = std::uint16_t((i * std::uint32_t(p[k + 1]) + (step - i) * std::uint32_t(p[k])) / step);
      // The loop stops at M - 1, so the last point is stored separately.
      c[M] = p[n - 1];
      curve = std::move(c);
    }
  } else if (v0 != 0x46) {
    // Also reached by version 0x44 with a second byte not listed above. Version 0x46 goes on
    // without a curve.
    return std::unexpected(
        RawError::unsupported("Nikon compressed NEF version " + hex(v0) + " " + hex(v1)));
  }
  if (auto ok = limits.check(*w, *h, 2); !ok) return std::unexpected(ok.error());
  const auto offs = t.tag_uints(raw, 273), counts = t.tag_uints(raw, 279);
  if (offs.empty() || counts.empty()) return std::unexpected(RawError::malformed("NEF: no image data"));
  const std::uint64_t size = t.data().size();
  // The strips are read as one continuous stream, from the first strip's offset to the end of the
  // last, cut off at the end of the file.
  const std::uint64_t end = std::min<std::uint64_t>(size, std::uint64_t(offs.back()) + counts.back());
  if (offs.front() >= end) return std::unexpected(RawError::malformed("raw data lies outside the file"));
  return decode(t.data().subspan(offs.front(), end - offs.front()), *w, *h, bits, curve, table->predictors);
}

}  // namespace brevanto::raw::nefc
