// Readers of the ICC tag types the engine uses. Every reader bounds each field by the
// tag's own bytes, and every allocation by the limits on curve length, table entries and
// table samples, so that what a tag expands into stays proportional to its size.
#include <algorithm>

#include "base/utf8.hpp"
#include "cms/icc/bytes.hpp"
#include "cms/icc/profile.hpp"

namespace brevanto {
namespace icc_bytes {

std::string quoted_sig(std::span<const std::uint8_t> four) {
  const std::string text = utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(four.data()), four.size()));
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      static const char* const kHex = "0123456789abcdef";
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          out += "\\u{";
          if (c >= 16) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
      }
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace icc_bytes

namespace profile {
namespace {

using icc_bytes::s15f16;
using icc_bytes::sig;
using icc_bytes::u16;
using icc_bytes::u32;

// Limits for a single curve and a single CLUT. They apply before allocation, while the profile's
// budget limits the sum.
constexpr std::size_t kMaxCurveEntries = 1'048'576;
constexpr std::size_t kMaxClutSamples = 16'777'216;

// An offset past the end gives an empty span, where subspan alone would be undefined.
std::span<const std::uint8_t> from(std::span<const std::uint8_t> b, std::size_t at) {
  return at <= b.size() ? b.subspan(at) : std::span<const std::uint8_t>{};
}

// Takes n samples from the budget, or reports that the profile's tables are too large.
std::expected<void, CmsError> spend(std::size_t& budget, std::size_t n) {
  if (n > budget) return std::unexpected(CmsError::invalid("tables too large"));
  budget -= n;
  return {};
}

// Scales to 0..1, so 65535 becomes 1.0. The caller must have checked that 2 * n bytes follow `at`;
// nothing is checked here.
std::vector<float> samples16(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(u16(b, at + 2 * i)) / 65535.0f;
  return out;
}

// The 8-bit counterpart, with 255 as 1.0 and the same precondition on n bytes.
std::vector<float> samples8(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(b[at + i]) / 255.0f;
  return out;
}

std::size_t curve_entries(const curve::Curve& c) {
  const auto* t = std::get_if<curve::Table>(&c.v);
  return t ? t->samples.size() : 0;
}

// Charges the curves after they are decoded, since the entry counts are known only then.
// parse_curve has limited each one by its own bytes and by kMaxCurveEntries.
std::expected<std::vector<curve::Curve>, CmsError> budgeted_curves(
    std::span<const std::uint8_t> tag, std::size_t offset, std::size_t count,
    std::size_t& budget) {
  auto curves = parse_curves_at(tag, offset, count);
  if (!curves) return curves;
  for (const curve::Curve& c : *curves)
    if (auto s = spend(budget, curve_entries(c)); !s) return std::unexpected(s.error());
  return curves;
}

// Twelve numbers: nine coefficients row by row, then three offsets from byte 36, 48 bytes in all.
std::expected<pipeline::Stage, CmsError> matrix_element(std::span<const std::uint8_t> tag,
                                                         std::size_t at) {
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (at > tag.size() || tag.size() - at < 48) return std::unexpected(CmsError::truncated());
  pipeline::Matrix m;
  for (std::size_t i = 0; i < 9; ++i) m.coeffs.push_back(s15f16(tag, at + 4 * i));
  for (std::size_t i = 0; i < 3; ++i) m.offset.push_back(s15f16(tag, at + 36 + 4 * i));
  m.rows = m.cols = 3;
  return pipeline::Stage{std::move(m)};
}

// Layout from q: one grid byte per input within a 16-byte field, the precision at q + 16 and the
// samples from q + 20. Callers limit inputs to 15, so the grid bytes stay inside their field.
std::expected<pipeline::Stage, CmsError> clut_element(std::span<const std::uint8_t> tag,
                                                       std::size_t q, std::size_t inputs,
                                                       std::size_t outputs,
                                                       std::size_t& budget) {
  std::vector<std::size_t> grid;
  for (std::size_t k = 0; k < inputs; ++k) {
    if (q + k >= tag.size()) return std::unexpected(CmsError::truncated());
    if (tag[q + k] == 0) return std::unexpected(CmsError::invalid("zero grid points"));
    grid.push_back(tag[q + k]);
  }
  if (q + 16 >= tag.size()) return std::unexpected(CmsError::truncated());
  // The size is checked before anything is allocated. A grid of 17 points on 3 inputs with 3
  // outputs holds 17 * 17 * 17 * 3 = 14,739 samples.
  const std::size_t samples = clut::Clut::sample_count(grid, outputs);
  if (samples == 0 || samples > kMaxClutSamples)
    return std::unexpected(CmsError::invalid("CLUT too large"));
  // The precision is the number of bytes per sample, which is why it also serves as the factor in
  // the length check: 14,739 samples at precision 2 need 29,478 bytes.
  const std::uint8_t precision = tag[q + 16];
  if (precision != 1 && precision != 2)
    return std::unexpected(CmsError::invalid("CLUT precision " + std::to_string(precision)));
  if (q + 20 > tag.size() || tag.size() - (q + 20) < samples * precision)
    return std::unexpected(CmsError::truncated());
  if (auto s = spend(budget, samples); !s) return std::unexpected(s.error());
  std::vector<float> data =
      precision == 1 ? samples8(tag, q + 20, samples) : samples16(tag, q + 20, samples);
  return pipeline::Stage{clut::Clut::create(std::move(grid), outputs, std::move(data))};
}

// The smallest step of the stored numbers, 1/65536 or about 0.000015, is larger than the
// tolerance, so a matrix read from a tag passes only if it is exactly the identity.
bool is_identity3(const Mat3& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(m[r][c] - (r == c ? 1.0 : 0.0)) < 1e-6)) return false;
  return true;
}

// Reads the 8-bit and 16-bit table types, whose parts lie back to back: input tables, CLUT, output
// tables. `at` moves through them, so they must be read in that order.
std::expected<Lut, CmsError> parse_lut8_16(std::span<const std::uint8_t> tag, bool is16,
                                           Direction dir, std::size_t& budget) {
  if (tag.size() < 11) return std::unexpected(CmsError::truncated());
  const std::size_t i = tag[8], o = tag[9], g = tag[10];
  if (i < 1 || i > 15 || o < 1 || o > 15 || g < 1)
    return std::unexpected(CmsError::invalid("bad lut dimensions"));
  if (tag.size() < 48) return std::unexpected(CmsError::truncated());
  Mat3 m;
  for (int k = 0; k < 9; ++k) m[k / 3][k % 3] = s15f16(tag, 12 + 4 * k);
  // The 8-bit type has 256 entries in every table and its data starts at byte 48; the 16-bit type
  // stores both counts there and starts at 52.
  std::size_t n = 256, mo = 256, at = 48;
  const std::size_t width = is16 ? 2 : 1;
  if (is16) {
    if (tag.size() < 52) return std::unexpected(CmsError::truncated());
    n = u16(tag, 48);
    mo = u16(tag, 50);
    if (n < 2 || n > 4096 || mo < 2 || mo > 4096)
      return std::unexpected(CmsError::invalid("bad lut16 table size"));
    at = 52;
  }
  const auto read_tables = [&](std::size_t count, std::size_t entries)
      -> std::expected<std::vector<curve::Curve>, CmsError> {
    std::vector<curve::Curve> curves;
    for (std::size_t k = 0; k < count; ++k) {
      if (tag.size() < at || tag.size() - at < entries * width)
        return std::unexpected(CmsError::truncated());
      // Charged before the samples are allocated, so an exhausted budget stops the expansion
      // early.
      if (auto s = spend(budget, entries); !s) return std::unexpected(s.error());
      curves.push_back({curve::Table{is16 ? samples16(tag, at, entries)
                                          : samples8(tag, at, entries)}});
      at += entries * width;
    }
    return curves;
  };
  auto in_tables = read_tables(i, n);
  if (!in_tables) return std::unexpected(in_tables.error());
  // These types have one grid size for all inputs: i = 3 and g = 17 give 17, 17, 17.
  std::vector<std::size_t> grid(i, g);
  const std::size_t samples = clut::Clut::sample_count(grid, o);
  if (samples == 0 || samples > kMaxClutSamples)
    return std::unexpected(CmsError::invalid("CLUT too large"));
  // `at` cannot exceed the tag size here, because read_tables checked every step, so the
  // subtraction does not wrap.
  if (tag.size() - at < samples * width) return std::unexpected(CmsError::truncated());
  if (auto s = spend(budget, samples); !s) return std::unexpected(s.error());
  std::vector<float> data = is16 ? samples16(tag, at, samples) : samples8(tag, at, samples);
  at += samples * width;
  auto out_tables = read_tables(o, mo);
  if (!out_tables) return std::unexpected(out_tables.error());

  Lut lut;
  // The matrix is used only for three-channel input coming from the connection space. It goes
  // first, and an identity is left out to save a stage.
  if (i == 3 && dir == Direction::BToA && !is_identity3(m))
    lut.stages.push_back(pipeline::Stage::matrix3(m));
  lut.stages.push_back({pipeline::Curves{std::move(*in_tables)}});
  lut.stages.push_back({clut::Clut::create(std::move(grid), o, std::move(data))});
  lut.stages.push_back({pipeline::Curves{std::move(*out_tables)}});
  lut.inputs = i;
  lut.outputs = o;
  lut.kind = is16 ? LutKind::Lut16 : LutKind::Lut8;
  return lut;
}

// The parts are found through five offsets from the start of the tag, where 0 means absent. Stages
// are appended in processing order: A curves, CLUT, M curves, matrix, B curves for AToB, and
// exactly the reverse for BToA.
std::expected<Lut, CmsError> parse_lut_ab(std::span<const std::uint8_t> tag, bool atob,
                                          std::size_t& budget) {
  if (tag.size() <= 9) return std::unexpected(CmsError::truncated());
  const std::size_t i = tag[8], o = tag[9];
  if (i < 1 || i > 15 || o < 1 || o > 15)
    return std::unexpected(CmsError::invalid("bad lutAB dimensions"));
  if (tag.size() < 32) return std::unexpected(CmsError::truncated());
  const std::size_t b_off = u32(tag, 12), m_off = u32(tag, 16), mc_off = u32(tag, 20),
                    clut_off = u32(tag, 24), a_off = u32(tag, 28);
  Lut lut;
  lut.inputs = i;
  lut.outputs = o;
  lut.kind = LutKind::Ab;
  // Helper that reads a set of curves, charges the budget and appends them as one stage; `push`
  // does the same for a single element.
  const auto curves = [&](std::size_t off, std::size_t count) -> std::expected<void, CmsError> {
    auto c = budgeted_curves(tag, off, count, budget);
    if (!c) return std::unexpected(c.error());
    lut.stages.push_back({pipeline::Curves{std::move(*c)}});
    return {};
  };
  const auto push = [&](std::expected<pipeline::Stage, CmsError> s)
      -> std::expected<void, CmsError> {
    if (!s) return std::unexpected(s.error());
    lut.stages.push_back(std::move(*s));
    return {};
  };
  std::expected<void, CmsError> r;
  if (atob) {
    // Only a CLUT can change the number of channels, so without one both counts must agree. The A
    // curves belong to the CLUT and are not read without it.
    if (clut_off == 0) {
      if (i != o)
        return std::unexpected(CmsError::invalid("lutAtoB without CLUT changes channel count"));
    } else {
      if (a_off == 0)
        return std::unexpected(CmsError::invalid("lutAtoB with CLUT but no A curves"));
      // The A curves lie on the input side of the CLUT, so there are i of them; everything after
      // it works on o channels.
      if (r = curves(a_off, i); !r) return std::unexpected(r.error());
      if (r = push(clut_element(tag, clut_off, i, o, budget)); !r)
        return std::unexpected(r.error());
    }
    if (m_off != 0) {
      if (r = curves(mc_off, o); !r) return std::unexpected(r.error());
      if (r = push(matrix_element(tag, m_off)); !r) return std::unexpected(r.error());
    }
    if (b_off == 0) return std::unexpected(CmsError::invalid("lutAtoB without B curves"));
    if (r = curves(b_off, o); !r) return std::unexpected(r.error());
  } else {
    if (b_off == 0) return std::unexpected(CmsError::invalid("lutBtoA without B curves"));
    // In this direction the CLUT comes near the end, so the B and M curves number i, and only the
    // A curves after the CLUT number o.
    if (r = curves(b_off, i); !r) return std::unexpected(r.error());
    if (m_off != 0) {
      if (r = push(matrix_element(tag, m_off)); !r) return std::unexpected(r.error());
      if (r = curves(mc_off, i); !r) return std::unexpected(r.error());
    }
    if (clut_off == 0) {
      if (i != o)
        return std::unexpected(CmsError::invalid("lutBtoA without CLUT changes channel count"));
    } else {
      if (a_off == 0)
        return std::unexpected(CmsError::invalid("lutBtoA with CLUT but no A curves"));
      if (r = push(clut_element(tag, clut_off, i, o, budget)); !r)
        return std::unexpected(r.error());
      if (r = curves(a_off, o); !r) return std::unexpected(r.error());
    }
  }
  return lut;
}

// The text ends at the first zero byte or, without one, at the end of the span. Invalid UTF-8 is
// replaced before trimming.
std::string byte_text(std::span<const std::uint8_t> b) {
  const auto zero = std::find(b.begin(), b.end(), std::uint8_t{0});
  const std::string_view raw(reinterpret_cast<const char*>(b.data()),
                             static_cast<std::size_t>(zero - b.begin()));
  const std::string text = utf8::decode_lossy(raw);
  return std::string(utf8::trim_white_space(text));
}

}  // namespace

// Returns the curve and the number of bytes it used, without padding, so that parse_curves_at can
// find the next one. Bytes after the curve are allowed.
std::expected<CurveElem, CmsError> parse_curve(std::span<const std::uint8_t> b) {
  const std::size_t s = b.size();
  if (s < 4) return std::unexpected(CmsError::truncated());
  const std::uint32_t type = u32(b, 0);
  if (type == sig("curv")) {
    if (s < 12) return std::unexpected(CmsError::truncated());
    const std::size_t n = u32(b, 8);
    // No entries means the identity. A single entry is a gamma in steps of 1/256: 0x0233 is 563 /
    // 256, about 2.2.
    if (n == 0) return CurveElem{{curve::Identity{}}, 12};
    if (n == 1) {
      if (s < 14) return std::unexpected(CmsError::truncated());
      return CurveElem{{curve::Gamma{static_cast<double>(u16(b, 12)) / 256.0}}, 14};
    }
    // Checked before the length and the allocation. A table of 3 entries uses 12 + 2 * 3 = 18
    // bytes.
    if (n > kMaxCurveEntries) return std::unexpected(CmsError::invalid("curve too long"));
    if (s < 12 + 2 * n) return std::unexpected(CmsError::truncated());
    return CurveElem{{curve::Table{samples16(b, 12, n)}}, 12 + 2 * n};
  }
  if (type == sig("para")) {
    if (s < 10) return std::unexpected(CmsError::truncated());
    const std::uint16_t t = u16(b, 8);
    if (t > 4)
      return std::unexpected(CmsError::unsupported("parametric curve type " + std::to_string(t)));
    // Number of parameters for types 0 to 4; the check on t above keeps the index in range. Type 3
    // has 5 and needs 12 + 4 * 5 = 32 bytes.
    static constexpr std::size_t kCount[] = {1, 3, 4, 5, 7};
    const std::size_t k = kCount[t];
    if (s < 12 + 4 * k) return std::unexpected(CmsError::truncated());
    // Starts zeroed, so parameters that the type does not have stay 0.
    curve::Params p{};
    for (std::size_t j = 0; j < k; ++j) p[j] = s15f16(b, 12 + 4 * j);
    // Type 0 is a plain power, so it becomes a Gamma like the single-entry table above.
    if (t == 0) return CurveElem{{curve::Gamma{p[0]}}, 16};
    return CurveElem{{curve::Parametric{t, p}}, 12 + 4 * k};
  }
  return std::unexpected(CmsError::unsupported("curve type " + icc_bytes::quoted_sig(b.first(4))));
}

std::expected<std::vector<curve::Curve>, CmsError> parse_curves_at(
    std::span<const std::uint8_t> tag, std::size_t offset, std::size_t count) {
  std::vector<curve::Curve> out;
  std::size_t at = offset;
  for (std::size_t k = 0; k < count; ++k) {
    // Padding can carry `at` past the end, where subspan would be undefined. After the last curve
    // `at` is not checked, so missing final padding does no harm.
    if (at > tag.size()) return std::unexpected(CmsError::truncated());
    auto c = parse_curve(tag.subspan(at));
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(c->curve));
    // Each curve starts on a multiple of four counted from the first: a length of 18 advances by
    // 20, and one of 14 by 16.
    at += (c->length + 3) / 4 * 4;
  }
  return out;
}

// The type signature selects the reader. `dir` matters only to the older types, which serve both
// directions; the two newer ones imply their own direction, so a slot holding the opposite type is
// still read by its signature.
std::expected<Lut, CmsError> parse_lut(std::span<const std::uint8_t> tag, Direction dir,
                                       std::size_t& budget) {
  if (tag.size() < 4) return std::unexpected(CmsError::truncated());
  const std::uint32_t type = u32(tag, 0);
  if (type == sig("mft1")) return parse_lut8_16(tag, false, dir, budget);
  if (type == sig("mft2")) return parse_lut8_16(tag, true, dir, budget);
  if (type == sig("mAB ")) return parse_lut_ab(tag, true, budget);
  if (type == sig("mBA ")) return parse_lut_ab(tag, false, budget);
  return std::unexpected(CmsError::unsupported("LUT type " + icc_bytes::quoted_sig(tag.first(4))));
}

// For a table on its own, with a full budget that is dropped afterwards.
std::expected<Lut, CmsError> parse_lut(std::span<const std::uint8_t> tag, Direction dir) {
  std::size_t budget = kProfileSampleBudget;
  return parse_lut(tag, dir, budget);
}

// Text is optional, so malformed input gives an empty string and not an error. Three tag types are
// understood: two with byte strings and one with UTF-16 records per language.
std::string parse_text(std::span<const std::uint8_t> tag) {
  const std::size_t size = tag.size();
  if (size <= 3) return {};
  const std::uint32_t type = u32(tag, 0);
  if (type == sig("desc")) {
    // The count is widened to 64 bits where size_t allows, and the range must fit the tag before
    // it is read.
    const std::size_t n = size < 12 ? 0 : u32(tag, 8);
    if (12 + n > size) return {};
    return byte_text(tag.subspan(12, n));
  }
  if (type == sig("text")) return byte_text(from(tag, 8));
  if (type != sig("mluc")) return {};
  if (size < 16) return {};
  const std::size_t count = u32(tag, 8), rec = u32(tag, 12);
  // The first record occupies bytes 16 to 27, so its language and range can be read without
  // another check.
  if (count == 0 || size <= 27) return {};
  const auto lang_en = [&](std::size_t at) { return tag[at] == 'e' && tag[at + 1] == 'n'; };
  std::size_t chosen = 0;
  // Prefers the first record with language "en" whatever its country, and falls back to record 0.
  // A single record is taken in any language.
  if (count != 1 && !lang_en(16)) {
    // At most the first 256 records are searched, whatever count the tag claims.
    const std::size_t last = std::min<std::size_t>(count - 1, 255);
    for (std::size_t k = 1; k <= last; ++k) {
      const std::size_t at = 16 + k * rec;
      // A record that does not fit ends the search and leaves record 0 chosen, so the reads below
      // stay inside the tag.
      if (at > size || size - at < 12) break;
      if (lang_en(at)) {
        chosen = k;
        break;
      }
    }
  }
  const std::size_t at = 16 + chosen * rec;
  const std::size_t length = u32(tag, at + 4), offset = u32(tag, at + 8);
  // Written as a subtraction so that large offsets and lengths cannot overflow a sum.
  if (offset > size || length > size - offset) return {};
  std::u32string cps;
  // An odd last byte is ignored.
  const std::size_t units = length / 2;
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = u16(tag, offset + 2 * k);
    // A high surrogate followed by a low one forms a single code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. The extra ++k skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t lo = u16(tag, offset + 2 * k + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cps += 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        ++k;
        continue;
      }
    }
    // An unpaired surrogate becomes U+FFFD, since it has no valid UTF-8 form.
    cps += (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u;
  }
  // Trailing U+0000 and white space go together, in whatever order they come: writers
  // pad with either or both.
  while (!cps.empty() && (cps.back() == 0 || utf8::is_white_space(cps.back()))) cps.pop_back();
  std::string text;
  for (const char32_t c : cps) utf8::append(text, c);
  // The loop above cleaned only the end; this also removes leading white space.
  return std::string(utf8::trim_white_space(text));
}

}  // namespace profile
}  // namespace brevanto
