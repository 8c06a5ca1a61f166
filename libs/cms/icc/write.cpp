/*
 * Turns a Profile into bytes in two stages. encode first builds a body for each tag with the
 * helpers here, then gives each distinct body an offset, and at the end writes the header, the tag
 * table and the bodies in the order their offsets were given. The put helpers append to a growing
 * vector, so the order of calls is the byte layout. Offsets inside a body count from that body's
 * own start, which lets encode place it anywhere without changing it.
 */
#include "cms/icc/write.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "cms/icc/bytes.hpp"

namespace brevanto::write {
namespace {

using icc_bytes::put_u16;
using icc_bytes::put_u32;
using Body = std::vector<std::uint8_t>;

// The array reference admits exactly four characters plus the terminator, so a literal of another
// length does not compile. Shorter names carry their own trailing space, as in "XYZ ".
void put_sig(Body& out, const char (&s)[5]) { put_u32(out, icc_bytes::sig(s)); }

// v x 65536 rounded half away from zero, saturated to the signed 32-bit range.
void put_s15f16(Body& out, double v) {
  // The range is tested while the value is still a double, because converting a NaN or an
  // out-of-range double to an integer is undefined. Infinities saturate too. For example, 0.9642
  // gives 63189.8, stored as 63190.
  const double r = std::round(v * 65536.0);
  std::int32_t i;
  if (std::isnan(r))
    i = 0;
  else if (r >= 2147483647.0)
    i = std::numeric_limits<std::int32_t>::max();
  else if (r <= -2147483648.0)
    i = std::numeric_limits<std::int32_t>::min();
  else
    i = static_cast<std::int32_t>(r);
  put_u32(out, static_cast<std::uint32_t>(i));
}

// Rounds to the nearest step: with scale 255, 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut
// to 255. Clamping comes first so that the unsigned conversion never meets a negative value or a
// NaN.
std::uint32_t sample(float v, float scale) {
  if (!(v > 0.0f)) v = 0.0f;  // NaN as 0
  if (v > 1.0f) v = 1.0f;
  const auto s = static_cast<std::uint32_t>(v * scale + 0.5f);
  return std::min(s, static_cast<std::uint32_t>(scale));
}
void put_sample16(Body& out, float v) { put_u16(out, sample(v, 65535.0f)); }
void put_sample8(Body& out, float v) { out.push_back(static_cast<std::uint8_t>(sample(v, 255.0f))); }

// Counts from the start of out, so padding inside a body aligns in the finished profile only
// because encode starts each body on a multiple of four.
void pad4(Body& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Curve values at n evenly spaced points, as the lut8/lut16 tables store them: a table
// of that length as it is, any other curve evaluated forwards.
std::vector<float> sampled(const curve::Curve& c, std::size_t n) {
  if (const auto* t = std::get_if<curve::Table>(&c.v); t && t->samples.size() == n)
    return t->samples;
  // n must be at least 2, as the step is 1 / (n - 1); callers pass 256 or a table_size result.
  // Tables of any other length also come here and are resampled.
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(c.eval64(static_cast<double>(i) / static_cast<double>(n - 1)));
  return out;
}

// One length serves a whole set of curves, because lut16 stores a single entry count per side. The
// longest need wins: a 256-entry table beside a gamma curve gives 1024, and the table is then
// resampled to match.
std::size_t table_size(const std::vector<curve::Curve>& curves) {
  std::size_t n = 2;
  for (const curve::Curve& c : curves) {
    std::size_t k = 1024;
    if (const auto* t = std::get_if<curve::Table>(&c.v)) k = t->samples.size();
    if (std::holds_alternative<curve::Identity>(c.v)) k = 2;
    n = std::max(n, k);
  }
  return std::clamp<std::size_t>(n, 2, 4096);
}

std::optional<Body> encode_lut8_16(const profile::Lut& lut, bool is16) {
  const auto& st = lut.stages;
  std::size_t at = 0;
  const pipeline::Matrix* m = nullptr;
  if (!st.empty())
    if (const auto* mm = std::get_if<pipeline::Matrix>(&st[0].v); mm && mm->rows == 3 && mm->cols == 3)
      m = mm, at = 1;
  // Three stages must follow the optional 3x3 matrix: curves, grid, curves. With a matrix at is 1
  // and the total must be 4.
  if (st.size() != at + 3) return std::nullopt;
  const auto* in = std::get_if<pipeline::Curves>(&st[at].v);
  const auto* table = std::get_if<clut::Clut>(&st[at + 1].v);
  const auto* out = std::get_if<pipeline::Curves>(&st[at + 2].v);
  if (!in || !table || !out || table->inputs < 1) return std::nullopt;
  // The format has one byte for the grid size of all inputs, so a 17 x 17 x 9 grid cannot be
  // stored and is refused.
  if (!std::all_of(table->grid.begin(), table->grid.end(),
                   [&](std::size_t g) { return g == table->grid[0]; }))
    return std::nullopt;
  Body b;
  if (is16)
    put_sig(b, "mft2");
  else
    put_sig(b, "mft1");
  put_u32(b, 0);
  b.push_back(static_cast<std::uint8_t>(table->inputs));
  b.push_back(static_cast<std::uint8_t>(table->outputs));
  b.push_back(static_cast<std::uint8_t>(table->grid[0]));
  b.push_back(0);
  // Without a matrix, k % 4 == 0 picks entries 0, 4 and 8, the diagonal of the identity.
  for (std::size_t k = 0; k < 9; ++k)
    put_s15f16(b, m && k < m->coeffs.size() ? m->coeffs[k] : (k % 4 == 0 ? 1.0 : 0.0));
  // lut8 tables have a fixed 256 entries and no count fields; only lut16 writes its two lengths.
  const std::size_t n_in = is16 ? table_size(in->curves) : 256;
  const std::size_t n_out = is16 ? table_size(out->curves) : 256;
  if (is16) {
    put_u16(b, static_cast<std::uint32_t>(n_in));
    put_u16(b, static_cast<std::uint32_t>(n_out));
  }
  const auto put = [&](float v) { is16 ? put_sample16(b, v) : put_sample8(b, v); };
  for (const curve::Curve& c : in->curves)
    for (const float v : sampled(c, n_in)) put(v);
  for (const float v : table->data) put(v);
  for (const curve::Curve& c : out->curves)
    for (const float v : sampled(c, n_out)) put(v);
  return b;
}

// Gives null both past the end and for a stage of another type, so encode_ab can probe a shape
// without checking the length first. The pointer refers into st and lasts no longer than it does.
template <class T>
const T* stage_as(const std::vector<pipeline::Stage>& st, std::size_t i) {
  return i < st.size() ? std::get_if<T>(&st[i].v) : nullptr;
}

void put_curve_set(Body& b, const std::vector<curve::Curve>& curves) {
  for (const curve::Curve& c : curves) {
    const Body e = curve_elem(c);
    b.insert(b.end(), e.begin(), e.end());
    pad4(b);
  }
}

}  // namespace

// The result is left unpadded: three samples take 12 + 6 = 18 bytes. Padding belongs to the
// callers, since the size in the tag table must not include it.
std::vector<std::uint8_t> curve_elem(const curve::Curve& c) {
  Body b;
  if (const auto* t = std::get_if<curve::Table>(&c.v)) {
    put_sig(b, "curv");
    put_u32(b, 0);
    put_u32(b, static_cast<std::uint32_t>(t->samples.size()));
    for (const float v : t->samples) put_sample16(b, v);
    return b;
  }
  if (std::holds_alternative<curve::Identity>(c.v)) {
    put_sig(b, "curv");
    put_u32(b, 0);
    // A count of zero is how a curv element says identity.
    put_u32(b, 0);
    return b;
  }
  put_sig(b, "para");
  put_u32(b, 0);
  if (const auto* g = std::get_if<curve::Gamma>(&c.v)) {
    put_u16(b, 0);
    put_u16(b, 0);
    put_s15f16(b, g->g);
    return b;
  }
  const auto& p = std::get<curve::Parametric>(c.v);
  put_u16(b, p.function_type);
  put_u16(b, 0);
  // Parameter counts for function types 0 to 3; other types write seven.
  static constexpr std::size_t kCount[] = {1, 3, 4, 5};
  const std::size_t k = p.function_type < 4 ? kCount[p.function_type] : 7;
  for (std::size_t j = 0; j < k; ++j) put_s15f16(b, p.params[j]);
  return b;
}

std::vector<std::uint8_t> mluc(std::string_view text) {
  const std::vector<std::uint16_t> units = utf8::to_utf16(text);
  Body b;
  put_sig(b, "mluc");
  put_u32(b, 0);
  put_u32(b, 1);
  put_u32(b, 12);
  b.push_back('e');
  b.push_back('n');
  b.push_back('U');
  b.push_back('S');
  put_u32(b, static_cast<std::uint32_t>(2 * units.size()));
  // The text starts after 8 bytes of type header, 8 of record count and record size, and the one
  // 12-byte record: 28. The length before it is in bytes, hence twice the number of UTF-16 units.
  put_u32(b, 28);
  for (const std::uint16_t u : units) put_u16(b, u);
  return b;
}

std::vector<std::uint8_t> xyz_type(double x, double y, double z) {
  Body b;
  put_sig(b, "XYZ ");
  put_u32(b, 0);
  put_s15f16(b, x);
  put_s15f16(b, y);
  put_s15f16(b, z);
  return b;
}

std::optional<std::vector<std::uint8_t>> encode_ab(const profile::Lut& lut, bool a2b) {
  const auto& st = lut.stages;
  const std::vector<curve::Curve>* b_curves = nullptr;
  const std::vector<curve::Curve>* m_curves = nullptr;
  const std::vector<curve::Curve>* a_curves = nullptr;
  const pipeline::Matrix* matrix = nullptr;
  const clut::Clut* table = nullptr;
  std::size_t i = 0;
  if (a2b) {
    // Leading curves are A curves only if a grid follows; otherwise they are M or B curves,
    // settled below by how many stages remain. i becomes 2 only when both stages exist, so the
    // subtraction cannot wrap.
    if (stage_as<pipeline::Curves>(st, 0) && stage_as<clut::Clut>(st, 1)) {
      a_curves = &stage_as<pipeline::Curves>(st, 0)->curves;
      table = stage_as<clut::Clut>(st, 1);
      i = 2;
    }
    const std::size_t rest = st.size() - i;
    if (rest == 1 && stage_as<pipeline::Curves>(st, i)) {
      b_curves = &stage_as<pipeline::Curves>(st, i)->curves;
    } else if (rest == 3 && stage_as<pipeline::Curves>(st, i) &&
               stage_as<pipeline::Matrix>(st, i + 1) && stage_as<pipeline::Curves>(st, i + 2)) {
      m_curves = &stage_as<pipeline::Curves>(st, i)->curves;
      matrix = stage_as<pipeline::Matrix>(st, i + 1);
      b_curves = &stage_as<pipeline::Curves>(st, i + 2)->curves;
    } else {
      return std::nullopt;
    }
  } else {
    // The reverse direction starts with B curves. Matrix with M curves, then grid with A curves,
    // are each optional but taken as whole pairs; a stage left over keeps i short of the size and
    // the table is refused.
    if (!stage_as<pipeline::Curves>(st, 0)) return std::nullopt;
    b_curves = &stage_as<pipeline::Curves>(st, 0)->curves;
    i = 1;
    if (stage_as<pipeline::Matrix>(st, i) && stage_as<pipeline::Curves>(st, i + 1)) {
      matrix = stage_as<pipeline::Matrix>(st, i);
      m_curves = &stage_as<pipeline::Curves>(st, i + 1)->curves;
      i += 2;
    }
    if (stage_as<clut::Clut>(st, i) && stage_as<pipeline::Curves>(st, i + 1)) {
      table = stage_as<clut::Clut>(st, i);
      a_curves = &stage_as<pipeline::Curves>(st, i + 1)->curves;
      i += 2;
    }
    if (i != st.size()) return std::nullopt;
  }

  Body b;
  if (a2b)
    put_sig(b, "mAB ");
  else
    put_sig(b, "mBA ");
  put_u32(b, 0);
  b.push_back(static_cast<std::uint8_t>(lut.inputs));
  b.push_back(static_cast<std::uint8_t>(lut.outputs));
  put_u16(b, 0);
  b.resize(32, 0);
  // Records the current end of b, big-endian, so it must run before the part's own bytes are
  // appended. Fields 0 to 4 fill bytes 12 to 31; one never set stays zero, which marks the part as
  // absent.
  const auto set_offset = [&](std::size_t field) {
    const auto v = static_cast<std::uint32_t>(b.size());
    for (int k = 0; k < 4; ++k) b[12 + 4 * field + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  set_offset(0);
  put_curve_set(b, *b_curves);
  if (matrix) {
    set_offset(1);
    for (const double c : matrix->coeffs) put_s15f16(b, c);
    for (const double o : matrix->offset) put_s15f16(b, o);
  }
  if (m_curves) {
    set_offset(2);
    put_curve_set(b, *m_curves);
  }
  if (table) {
    set_offset(3);
    // The grid sizes take 16 bytes however many inputs there are, with zeros for the unused ones.
    // The 2 that follows is the bytes per sample and has to agree with put_sample16.
    for (std::size_t k = 0; k < 16; ++k)
      b.push_back(k < table->grid.size() ? static_cast<std::uint8_t>(table->grid[k]) : 0);
    b.push_back(2);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    for (const float v : table->data) put_sample16(b, v);
    pad4(b);
  }
  if (a_curves) {
    set_offset(4);
    put_curve_set(b, *a_curves);
  }
  return b;
}

std::vector<std::uint8_t> encode(const profile::Profile& p) {
  struct Tag {
    std::uint32_t sig;
    Body body;
  };
  std::vector<Tag> tags;
  const auto add = [&](const char (&s)[5], Body body) {
    tags.push_back({icc_bytes::sig(s), std::move(body)});
  };
  add("desc", mluc(p.description));
  add("cprt", mluc(p.copyright));
  add("wtpt", xyz_type(p.white_point[0], p.white_point[1], p.white_point[2]));
  if (p.black_point) add("bkpt", xyz_type((*p.black_point)[0], (*p.black_point)[1], (*p.black_point)[2]));
  if (p.chad) {
    Body b;
    put_sig(b, "sf32");
    put_u32(b, 0);
    for (const auto& row : *p.chad)
      for (const double v : row) put_s15f16(b, v);
    add("chad", std::move(b));
  }
  if (p.colorants) {
    const auto& m = *p.colorants;
    static constexpr const char kNames[3][5] = {"rXYZ", "gXYZ", "bXYZ"};
    // Each colorant is a column of the matrix, so gXYZ takes m[0][1], m[1][1] and m[2][1].
    for (int c = 0; c < 3; ++c) add(kNames[c], xyz_type(m[0][c], m[1][c], m[2][c]));
  }
  if (p.trc) {
    static constexpr const char kNames[3][5] = {"rTRC", "gTRC", "bTRC"};
    for (int c = 0; c < 3; ++c) add(kNames[c], curve_elem((*p.trc)[c]));
  }
  if (p.gray_trc) add("kTRC", curve_elem(*p.gray_trc));
  static constexpr const char kLuts[6][5] = {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"};
  for (int k = 0; k < 6; ++k) {
    const auto& lut = k < 3 ? p.a2b[k] : p.b2a[k - 3];
    if (!lut) continue;
    std::optional<Body> body;
    switch (lut->kind) {
      case profile::LutKind::Lut8: body = encode_lut8_16(*lut, false); break;
      case profile::LutKind::Lut16: body = encode_lut8_16(*lut, true); break;
      case profile::LutKind::Ab: body = encode_ab(*lut, k < 3); break;
    }
    if (body) add(kLuts[k], std::move(*body));
  }

  const std::size_t n = tags.size();
  // 128 bytes of header, 4 of tag count and 12 per tag, a multiple of four for any n; five tags
  // put the first body at 192.
  const std::size_t data_start = 132 + 12 * n;
  struct Placed {
    std::size_t tag;
    std::uint32_t offset, size;
  };
  std::vector<Placed> placed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> dir;  // offset, size per tag
  std::size_t data_len = 0;
  for (std::size_t t = 0; t < n; ++t) {
    const Body& body = tags[t].body;
    // Bodies are compared byte for byte, so three equal tone curves share one offset while each
    // keeps its own table entry.
    const auto same = std::find_if(placed.begin(), placed.end(), [&](const Placed& pl) {
      return tags[pl.tag].body == body;
    });
    if (same != placed.end()) {
      dir.emplace_back(same->offset, same->size);
      continue;
    }
    const auto offset = static_cast<std::uint32_t>(data_start + data_len);
    placed.push_back({t, offset, static_cast<std::uint32_t>(body.size())});
    dir.emplace_back(offset, static_cast<std::uint32_t>(body.size()));
    // The next offset moves on by the padded length though the entry records the real one: 18
    // bytes advance it by 20.
    data_len += (body.size() + 3) / 4 * 4;
  }
  const std::size_t total = data_start + data_len;

  Body out;
  out.reserve(total);
  put_u32(out, static_cast<std::uint32_t>(total));
  put_u32(out, 0);
  for (const std::uint8_t v : {0x04, 0x30, 0x00, 0x00}) out.push_back(v);
  put_u32(out, p.class_.signature());
  put_u32(out, p.color_space.signature());
  if (p.class_.kind == profile::ProfileClass::Kind::DeviceLink && p.pcs_signature != 0)
    put_u32(out, p.pcs_signature);  // a link's output colour space
  else
    put_sig(out, p.pcs == profile::Pcs::Lab ? "Lab " : "XYZ ");
  for (const std::uint32_t v : {2026u, 1u, 1u, 0u, 0u, 0u}) put_u16(out, v);
  put_sig(out, "acsp");
  // 40 bytes are written by now; the zeros bring the intent to its fixed position at 64.
  out.resize(64, 0);
  put_u32(out, static_cast<std::uint32_t>(p.intent));
  // The D50 illuminant in the s15Fixed16 form; 0xF6D6 / 65536 is about 0.9642.
  put_u32(out, 0x0000F6D6);
  put_u32(out, 0x00010000);
  put_u32(out, 0x0000D32D);
  out.resize(128, 0);
  put_u32(out, static_cast<std::uint32_t>(n));
  for (std::size_t t = 0; t < n; ++t) {
    put_u32(out, tags[t].sig);
    put_u32(out, dir[t].first);
    put_u32(out, dir[t].second);
  }
  // Must follow the order and padding used when offsets were assigned, or the table would point at
  // the wrong bytes.
  for (const Placed& pl : placed) {
    const Body& body = tags[pl.tag].body;
    out.insert(out.end(), body.begin(), body.end());
    pad4(out);
  }
  return out;
}

}  // namespace brevanto::write
