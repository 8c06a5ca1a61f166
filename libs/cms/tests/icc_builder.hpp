// Builds ICC profile bytes for tests: a header, a tag directory and tag bodies, with
// builders for the tag types the engine reads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::icc_builder {

using Bytes = std::vector<std::uint8_t>;

// Writes the most significant byte first, as ICC files store numbers: 0x00010002 becomes 00 01 00
// 02.
inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Takes 32 bits so that callers can pass sums and counts, but writes just the low 16; higher bits
// are dropped.
inline void be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
// Copies exactly four characters, so s must hold at least four. Short signatures carry their own
// spaces, as "XYZ " does.
inline void text4(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.begin() + 4); }
// Scales by 65536 and rounds to the nearest step, negatives in two's complement: 0.9642 becomes
// 63190 (0x0000F6D6), -1 becomes 0xFFFF0000. v must lie within the signed 16.16 range, from -32768
// to just under 32768.
inline void s15(Bytes& b, double v) {
  be32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0))));
}

inline Bytes xyz(double x, double y, double z) {
  Bytes b;
  text4(b, "XYZ ");
  be32(b, 0);
  s15(b, x);
  s15(b, y);
  s15(b, z);
  return b;
}
// The entry count decides how the curve reads: none is the identity, one is a gamma in 1/256 steps
// (0x01CD is 461/256), more are samples. The body is 12 + 2n bytes and is not padded here.
inline Bytes curv(const std::vector<std::uint16_t>& entries) {
  Bytes b;
  text4(b, "curv");
  be32(b, 0);
  be32(b, static_cast<std::uint32_t>(entries.size()));
  for (const auto e : entries) be16(b, e);
  return b;
}
// The number of parameters is not checked against the type, so a test can write a body that is too
// short: type 3 needs five, and four give 28 bytes instead of 32.
inline Bytes para(std::uint16_t type, const std::vector<double>& params) {
  Bytes b;
  text4(b, "para");
  be32(b, 0);
  be16(b, type);
  be16(b, 0);
  for (const double p : params) s15(b, p);
  return b;
}
inline Bytes ascii_desc(const std::string& text) {
  Bytes b;
  text4(b, "desc");
  be32(b, 0);
  // The stored length counts the closing zero byte, so "abc" is written as 4.
  be32(b, static_cast<std::uint32_t>(text.size() + 1));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}
// A 'mluc' tag with the records given as (language, UTF-16 code units).
inline Bytes mluc(const std::vector<std::pair<std::string, std::u16string>>& records) {
  Bytes b;
  text4(b, "mluc");
  be32(b, 0);
  be32(b, static_cast<std::uint32_t>(records.size()));
  // Bytes per record: language 2, country 2, string length 4, string offset 4.
  be32(b, 12);
  // Strings follow the 16-byte header and all records, at offsets counted from the start of the
  // tag. With two records the first string lies at 40; if it is "Deutsch" (14 bytes), the second
  // lies at 54.
  std::size_t at = 16 + 12 * records.size();
  for (const auto& [lang, text] : records) {
    b.push_back(static_cast<std::uint8_t>(lang[0]));
    b.push_back(static_cast<std::uint8_t>(lang[1]));
    be16(b, 0);
    be32(b, static_cast<std::uint32_t>(2 * text.size()));
    be32(b, static_cast<std::uint32_t>(at));
    at += 2 * text.size();
  }
  // The strings must go out in record order, because the offsets above were handed out in that
  // order.
  for (const auto& r : records)
    for (const char16_t u : r.second) be16(b, u);
  return b;
}
// A lut16 body: i inputs, o outputs, g grid points, n and m table entries, identity
// matrix unless given; ramps for the tables and a constant 0x8000 colour table.
inline Bytes lut16(int i, int o, int g, int n = 2, int m = 2,
                   std::vector<double> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
  Bytes b;
  text4(b, "mft2");
  be32(b, 0);
  b.push_back(static_cast<std::uint8_t>(i));
  b.push_back(static_cast<std::uint8_t>(o));
  b.push_back(static_cast<std::uint8_t>(g));
  b.push_back(0);
  for (const double v : matrix) s15(b, v);
  be16(b, static_cast<std::uint32_t>(n));
  be16(b, static_cast<std::uint32_t>(m));
  // Each ramp runs from 0 to 65535. The max keeps the division valid for a one-entry table, which
  // a failure case asks for.
  for (int k = 0; k < i; ++k)
    for (int j = 0; j < n; ++j) be16(b, static_cast<std::uint32_t>(j * 65535 / std::max(n - 1, 1)));
  // o * g^i samples: 3 inputs, 3 outputs and 2 grid points give 24.
  std::size_t samples = static_cast<std::size_t>(o);
  for (int k = 0; k < i; ++k) samples *= static_cast<std::size_t>(g);
  // Neighbouring samples differ (0, 7919, 15838, ...), wrapping at 65536.
  for (std::size_t k = 0; k < samples; ++k) be16(b, static_cast<std::uint32_t>(k * 7919 % 65536));
  for (int k = 0; k < o; ++k)
    for (int j = 0; j < m; ++j) be16(b, static_cast<std::uint32_t>(j * 65535 / std::max(m - 1, 1)));
  return b;
}

// An 'mAB ' or 'mBA ' body from its parts; offsets are filled in, absent parts are 0.
struct AbParts {
  std::string type = "mAB ";
  int inputs = 3, outputs = 3;
  // Declared in the order of the offset fields that ab() fills. Designated initialisers in the
  // tests must name the parts in this order too.
  std::optional<Bytes> b = {}, matrix = {}, m = {}, clut = {}, a = {};
};
inline void pad(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}
// Pads after each copy, so the next curve starts on a 4-byte boundary: an 18-byte curve takes 20
// bytes.
inline Bytes curve_set(const Bytes& one, int count) {
  Bytes b;
  for (int k = 0; k < count; ++k) {
    b.insert(b.end(), one.begin(), one.end());
    pad(b);
  }
  return b;
}
inline Bytes clut_elem(const std::vector<int>& grid, int outputs, int precision = 2) {
  // The 20-byte element header: 16 grid bytes, the precision and three zero bytes. The grid may
  // hold at most 16 entries.
  Bytes b(16, 0);
  for (std::size_t k = 0; k < grid.size(); ++k) b[k] = static_cast<std::uint8_t>(grid[k]);
  b.push_back(static_cast<std::uint8_t>(precision));
  b.resize(20, 0);
  std::size_t n = static_cast<std::size_t>(outputs);
  // A zero grid count is written as zero but counts as one here, so {9, 9, 0} with 3 outputs still
  // gets 243 samples.
  for (const int g : grid) n *= static_cast<std::size_t>(g == 0 ? 1 : g);
  for (std::size_t k = 0; k < n; ++k) {
    if (precision == 1)
      b.push_back(static_cast<std::uint8_t>(k * 37 % 256));
    else
      be16(b, static_cast<std::uint32_t>(k * 7919 % 65536));
  }
  return b;
}
inline Bytes ab(const AbParts& p) {
  Bytes b;
  text4(b, p.type);
  be32(b, 0);
  b.push_back(static_cast<std::uint8_t>(p.inputs));
  b.push_back(static_cast<std::uint8_t>(p.outputs));
  be16(b, 0);
  // Makes room for the five offset fields at bytes 12 to 31, so the first part lands at 32.
  b.resize(32, 0);
  const auto put = [&](const std::optional<Bytes>& part, std::size_t field) {
    // An absent part leaves its offset at 0.
    if (!part) return;
    const auto at = static_cast<std::uint32_t>(b.size());
    for (int k = 0; k < 4; ++k) b[12 + 4 * field + k] = static_cast<std::uint8_t>(at >> (24 - 8 * k));
    b.insert(b.end(), part->begin(), part->end());
    pad(b);
  };
  // The offset fields end up at 12 (B), 16 (matrix), 20 (M), 24 (CLUT) and 28 (A). Tests patch
  // these positions directly.
  put(p.b, 0);
  put(p.matrix, 1);
  put(p.m, 2);
  put(p.clut, 3);
  put(p.a, 4);
  return b;
}

struct Profile {
  std::string cls = "mntr", space = "RGB ", pcs = "XYZ ";
  std::uint32_t intent = 0;
  std::vector<std::pair<std::string, Bytes>> tags;
  // When set, this and tag_count replace the values build() would compute, so the header can
  // disagree with the contents.
  std::optional<std::uint32_t> declared_size;
  std::optional<std::uint32_t> tag_count;
  std::size_t trailing = 0;  // bytes added after the declared size
};

inline Bytes build(const Profile& p) {
  Bytes out(128, 0);
  const auto put4 = [&](std::size_t at, const std::string& s) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(s[k]);
  };
  out[8] = 2;
  out[9] = 0x40;
  put4(12, p.cls);
  put4(16, p.space);
  put4(20, p.pcs);
  put4(36, "acsp");
  for (int k = 0; k < 4; ++k) out[64 + k] = static_cast<std::uint8_t>(p.intent >> (24 - 8 * k));
  be32(out, p.tag_count.value_or(static_cast<std::uint32_t>(p.tags.size())));
  // Bodies start after the entries really written, whatever tag_count claims: 8 tags put the first
  // body at 228.
  std::size_t at = 132 + 12 * p.tags.size();
  Bytes data;
  for (const auto& [sig, body] : p.tags) {
    text4(out, sig);
    be32(out, static_cast<std::uint32_t>(at + data.size()));
    // The directory holds the unpadded size; the padding goes into data alone, which keeps the
    // next offset aligned.
    be32(out, static_cast<std::uint32_t>(body.size()));
    data.insert(data.end(), body.begin(), body.end());
    pad(data);
  }
  out.insert(out.end(), data.begin(), data.end());
  // Taken before the trailing bytes are added, so those lie past the declared size.
  const auto size = p.declared_size.value_or(static_cast<std::uint32_t>(out.size()));
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
  out.resize(out.size() + p.trailing, 0xAB);
  return out;
}

// A small valid matrix/TRC RGB profile.
inline Profile rgb_matrix_trc() {
  Profile p;
  // The order matters: tests reach the curves as tags 5, 6 and 7. The three curves are parametric,
  // sampled and gamma, so one profile covers each kind.
  p.tags = {{"desc", ascii_desc("Test RGB")},
            {"wtpt", xyz(0.9642, 1.0, 0.8249)},
            {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
            {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
            {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
            {"rTRC", para(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045})},
            {"gTRC", curv({0, 1000, 5000, 20000, 65535})},
            {"bTRC", curv({0x01CD})}};
  return p;
}

}  // namespace brevanto::icc_builder
