/*
 * Reads and rewrites an image's resolution, in pixels per inch, inside the raw bytes of EXIF
 * blocks and XMP packets, and reads it from Photoshop image resources; at the end it also looks up
 * the EXIF colour space number. A reader gives a resolution only when both axes are present and
 * plausible. The rewriters edit a copy, change only properties that already exist, and read the
 * result back through the same parsers that serve the readers. An empty answer from a rewriter
 * tells the caller to keep the bytes it has. export_exif chains the EXIF steps, each working on
 * the result of the one before.
 */
#include "codecs/resolution.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "codecs/orientation.hpp"

namespace brevanto::codecs {

using namespace tiff_bytes;

namespace {

// The upper limit also protects rational_of: 1000000 * 1000 is 1000000000, which still fits 32
// bits. NaN and infinity fail the first test, zero and negative values the second.
bool plausible_ppi(double v) { return std::isfinite(v) && v > 0.0 && v <= 1000000.0; }

// The rational this layer writes: n/1 when v is within 0.001 of an integer, else n/1000.
std::pair<std::uint32_t, std::uint32_t> rational_of(double v) {
  // Examples: 300.0004 becomes 300/1 and 72.5 becomes 72500/1000. The casts need a value that has
  // passed plausible_ppi.
  const double r = std::round(v);
  if (std::fabs(v - r) < 0.001) return {static_cast<std::uint32_t>(r), 1};
  return {static_cast<std::uint32_t>(std::round(v * 1000.0)), 1000};
}

bool is_xml_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the whole of s as one number or gives nothing: trailing characters, an empty string and a
// value outside double's range are all refused. Surrounding white space must be trimmed by the
// caller.
std::optional<double> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  if (body.front() == '+') {  // from_chars takes no '+'
    body.remove_prefix(1);
    // Without this test "+-5" would lose its plus sign and then be read as -5.
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  }
  // Only decimal notation: no "inf", "nan" or hexadecimal.
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  double v = 0.0;
  const auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != body.data() + body.size()) return std::nullopt;
  return v;
}

}  // namespace

// Collects the entries with tags 282 (XResolution), 283 (YResolution) and 296 (ResolutionUnit) in
// directory order, duplicates and malformed ones included, so that a rewriter can also find the
// entries it has to drop. The loop does not check an entry's own bounds; it relies on the
// directory that ifd0_entries reports lying inside t.
std::optional<Ifd0> Ifd0::parse(std::span<const std::uint8_t> t) {
  const auto lay = ifd0_entries(t);
  if (!lay) return std::nullopt;
  Ifd0 out;
  out.first_entry = lay->first_entry;
  out.entry_count = lay->entry_count;
  out.entry_size = lay->entry_size;
  out.big_endian = lay->big_endian;
  out.big_tiff = lay->big_tiff;
  const bool be = lay->big_endian;
  for (std::uint64_t i = 0; i < lay->entry_count; ++i) {
    const std::uint64_t at = lay->first_entry + i * lay->entry_size;
    const std::uint8_t* e = t.data() + at;
    const std::uint16_t tag = rd16(e, be);
    if (tag != 282 && tag != 283 && tag != 296) continue;
    Field f;
    f.tag = tag;
    f.field_type = rd16(e + 2, be);
    f.count = lay->big_tiff ? rd64(e + 4, be) : rd32(e + 4, be);
    f.entry_offset = at;
    const std::uint64_t inline_size = lay->big_tiff ? 8 : 4;
    const std::uint64_t value_field = at + (lay->big_tiff ? 12 : 8);
    // Only SHORT (3, two bytes) and RATIONAL (5, eight bytes) get a size. Any other type leaves
    // the unit 0, which makes in_bounds false below, so its value is never read.
    const std::uint64_t unit = f.field_type == 3 ? 2 : f.field_type == 5 ? 8 : 0;
    std::uint64_t size = 0;
    const bool overflow = __builtin_mul_overflow(f.count, unit ? unit : 1, &size);
    // TIFF stores a value in the entry itself when it fits there, otherwise the field holds an
    // offset. One RATIONAL takes 8 bytes, so it lies elsewhere in a classic file (4-byte field)
    // but inside the entry in BigTIFF (8-byte field).
    if (!overflow && size <= inline_size)
      f.value_offset = value_field;
    else
      f.value_offset = lay->big_tiff ? rd64(t.data() + value_field, be) : rd32(t.data() + value_field, be);
    f.in_bounds = unit != 0 && !overflow && fits(f.value_offset, size, t.size());
    out.fields.push_back(f);
  }
  return out;
}

namespace {

// With duplicate tags the first entry in the directory wins; the pointer is valid only as long as
// d.
const Ifd0::Field* first_field(const Ifd0& d, std::uint16_t tag) {
  for (const auto& f : d.fields)
    if (f.tag == tag) return &f;
  return nullptr;
}

}  // namespace

// Converts both axes to pixels per inch; one bad axis or a bad unit discards the whole answer. A
// numerator of 0 gives 0, which plausible_ppi refuses.
std::optional<Resolution> exif_resolution(std::span<const std::uint8_t> exif) {
  const auto t = exif_tiff(exif);
  const auto d = Ifd0::parse(t);
  if (!d) return std::nullopt;
  // A missing unit entry counts as inches. Unit 3 is centimetres, so 11811/100 per centimetre
  // becomes 118.11 * 2.54, about 300 per inch.
  double factor = 1.0;
  if (const Ifd0::Field* u = first_field(*d, 296)) {
    if (u->field_type != 3 || u->count != 1 || !u->in_bounds) return std::nullopt;
    const std::uint16_t v = rd16(t.data() + u->value_offset, d->big_endian);
    if (v == 2) factor = 1.0;
    else if (v == 3) factor = 2.54;
    else return std::nullopt;
  }
  double xy[2];
  for (int i = 0; i < 2; ++i) {
    const Ifd0::Field* f = first_field(*d, static_cast<std::uint16_t>(282 + i));
    if (f == nullptr || f->field_type != 5 || f->count != 1 || !f->in_bounds) return std::nullopt;
    const std::uint32_t num = rd32(t.data() + f->value_offset, d->big_endian);
    const std::uint32_t den = rd32(t.data() + f->value_offset + 4, d->big_endian);
    if (den == 0) return std::nullopt;
    xy[i] = factor * static_cast<double>(num) / static_cast<double>(den);
    if (!plausible_ppi(xy[i])) return std::nullopt;
  }
  return Resolution{static_cast<float>(xy[0]), static_cast<float>(xy[1])};
}

namespace {

// The spans of a packet that hold no markup: the inside of a quoted attribute value (up to
// the packet's end when the quote is not closed), comments, CDATA sections and processing
// instructions. A property name found there is text, not a property.
std::vector<std::pair<std::size_t, std::size_t>> xmp_quiet_spans(std::string_view xmp) {
  // The spans are half-open, ascending and disjoint, because the scan only moves forward; in_spans
  // depends on that order for its binary search.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto skip_to = [&](std::size_t from, std::string_view close) {
    const std::size_t at = xmp.find(close, from);
    return at == std::string_view::npos ? xmp.size() : at + close.size();
  };
  std::size_t i = 0;
  while (i < xmp.size()) {
    if (xmp[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = xmp.substr(i);
    std::string_view close;
    if (rest.starts_with("<!--")) close = "-->";
    else if (rest.starts_with("<![CDATA[")) close = "]]>";
    else if (rest.starts_with("<?")) close = "?>";
    if (!close.empty()) {
      // The search starts two bytes in, past "<?", so that the question mark of the opening cannot
      // also serve as the start of "?>".
      const std::size_t end = skip_to(i + 2, close);
      out.emplace_back(i, end);
      i = end;
      continue;
    }
    // A tag: its quoted values are quiet; it ends at '>' outside quotes (or at a '<' that
    // starts the next tag of a damaged packet).
    std::size_t j = i + 1;
    while (j < xmp.size() && xmp[j] != '>' && xmp[j] != '<') {
      if (xmp[j] == '"' || xmp[j] == '\'') {
        const std::size_t q = xmp.find(xmp[j], j + 1);
        const std::size_t value_end = q == std::string_view::npos ? xmp.size() : q;
        out.emplace_back(j + 1, value_end);
        // After an unclosed quote this puts j one past the packet's end, which ends both loops.
        j = value_end + 1;
        continue;
      }
      ++j;
    }
    // The scan resumes on the '>' or '<' itself: a '>' is then skipped as ordinary text, while a
    // '<' opens the next tag.
    i = j;
  }
  return out;
}

// Only the last span starting at or before the position can contain it. With spans 10-20 and
// 30-40, position 35 lands in the second, while 20 is outside because the end is exclusive.
bool in_spans(const std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t at) {
  const auto it = std::upper_bound(spans.begin(), spans.end(), at,
                                   [](std::size_t v, const std::pair<std::size_t, std::size_t>& s) { return v < s.first; });
  return it != spans.begin() && at < std::prev(it)->second;
}

// A half-open range of packet offsets, without the quotes themselves. Element text also keeps
// quoted true, since a replacement for it must not gain quotes.
struct XmpValue {
  std::size_t start = 0, end = 0;
  bool quoted = true;  // false: an attribute value written without quotes
};

// Finds the values of a property by text search, in packet order, without a full XML parse. It
// accepts name="v", name=v and <name>v</name>; a match without a properly ended value is skipped
// and the search goes on.
std::vector<XmpValue> xmp_value_list(std::string_view xmp, std::string_view name) {
  std::vector<XmpValue> out;
  if (name.empty()) return out;
  const auto quiet = xmp_quiet_spans(xmp);
  std::size_t pos = 0;
  while ((pos = xmp.find(name, pos)) != std::string_view::npos) {
    const std::size_t after = pos + name.size();
    const std::size_t at = pos;
    // Advancing here lets every continue below move on to the next match instead of finding the
    // same one again.
    pos = after;
    if (at == 0) continue;
    const char before = xmp[at - 1];
    // A real name follows white space or '<'. This drops closing tags, where a '/' stands before
    // the name, and names that are only the tail of a longer one.
    if (!is_xml_space(before) && before != '<') continue;
    if (in_spans(quiet, at)) continue;
    std::size_t i = after;
    while (i < xmp.size() && is_xml_space(xmp[i])) ++i;
    bool assigned = false;
    if (i < xmp.size() && xmp[i] == '=') {
      assigned = true;
      ++i;
      while (i < xmp.size() && is_xml_space(xmp[i])) ++i;
    }
    if (i < xmp.size() && (xmp[i] == '"' || xmp[i] == '\'')) {
      const std::size_t close = xmp.find(xmp[i], i + 1);
      if (close == std::string_view::npos) continue;
      out.push_back({i + 1, close, true});
      continue;
    }
    if (assigned && before != '<') {
      // An unquoted value runs to white space or the end of the tag ("/>" or ">").
      std::size_t e = i;
      while (e < xmp.size() && !is_xml_space(xmp[e]) && xmp[e] != '>' && xmp[e] != '<' && xmp[e] != '"' &&
             xmp[e] != '\'')
        ++e;
      // An unquoted value may contain slashes, so only one directly before '>' belongs to the tag:
      // in "300/1/>" the value is "300/1".
      if (e < xmp.size() && xmp[e] == '>' && e > i && xmp[e - 1] == '/') --e;
      // A value cut off by the end of the packet is dropped, as its last digits could be absent.
      if (e > i && e < xmp.size()) out.push_back({i, e, false});
      continue;
    }
    // The element form needs '>' directly after the name, which also keeps out longer names that
    // merely begin with this one. Its value is the text up to the next '<'.
    if (before == '<' && after < xmp.size() && xmp[after] == '>') {
      const std::size_t close = xmp.find('<', after + 1);
      if (close == std::string_view::npos) continue;
      out.push_back({after + 1, close, true});
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> xmp_values(std::string_view xmp, std::string_view name) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const XmpValue& v : xmp_value_list(xmp, name)) out.emplace_back(v.start, v.end);
  return out;
}

// Takes a plain decimal or a fraction: "72" and "720000/10000" both give 72. The split is at the
// first slash, so "1/2/3" fails on its second part, and a zero denominator gives nothing.
std::optional<double> xmp_number(std::string_view text) {
  text = trim_space(text);
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const auto a = parse_decimal(trim_space(text.substr(0, slash)));
    const auto b = parse_decimal(trim_space(text.substr(slash + 1)));
    if (!a || !b || *b == 0.0) return std::nullopt;
    return *a / *b;
  }
  return parse_decimal(text);
}

namespace {

// The number every value of the property states. A packet may hold a property more than
// once (attribute and element forms, or a name quoted inside another value, which the text
// scan cannot tell from a real one); when the values do not all read as the same number the
// packet is not guessed at: none.
std::optional<double> agreed_xmp_number(std::string_view xmp, std::string_view name, bool* present) {
  // An empty result has two meanings that present separates: false when the property does not
  // occur, true when its values are unreadable or disagree. "300" and "300/1" agree, since the
  // numbers are compared and not the text.
  const auto v = xmp_values(xmp, name);
  *present = !v.empty();
  std::optional<double> agreed;
  for (const auto& [start, end] : v) {
    const auto n = xmp_number(xmp.substr(start, end - start));
    if (!n || (agreed && *agreed != *n)) return std::nullopt;
    agreed = n;
  }
  return agreed;
}

}  // namespace

std::optional<Resolution> xmp_resolution(std::string_view xmp) {
  bool present = false;
  double factor = 1.0;
  const auto unit = agreed_xmp_number(xmp, "tiff:ResolutionUnit", &present);
  // An absent unit means inches, but a unit that is there and cannot be read makes the resolution
  // unknown, so the two cases must stay apart.
  if (present) {
    if (!unit) return std::nullopt;
    if (*unit == 2.0) factor = 1.0;
    else if (*unit == 3.0) factor = 2.54;
    else return std::nullopt;
  }
  const auto x = agreed_xmp_number(xmp, "tiff:XResolution", &present);
  const auto y = agreed_xmp_number(xmp, "tiff:YResolution", &present);
  if (!x || !y) return std::nullopt;
  const double fx = factor * *x, fy = factor * *y;
  if (!plausible_ppi(fx) || !plausible_ppi(fy)) return std::nullopt;
  return Resolution{static_cast<float>(fx), static_cast<float>(fy)};
}

// Walks the image resource blocks until number 1005, which holds the resolution. Each pass moves o
// forward by at least 12 bytes, so the loop ends even on blocks of size zero.
std::optional<Resolution> psd_resolution(std::span<const std::uint8_t> r) {
  const std::uint64_t n = r.size();
  std::uint64_t o = 0;
  while (true) {
    if (!(o + 4 <= n && o + 6 < n)) return std::nullopt;
    const std::uint16_t id = rd16(r.data() + o + 4, true);
    // The name is a length byte plus that many characters, padded to an even total. Clearing the
    // low bit and adding 2 (inside the 8 below) gives that total: length 3 takes 4 bytes, so the
    // size field stands at o + 10.
    const std::uint64_t name_len = r[o + 6] & ~1u;
    const std::uint64_t size_at = o + 8 + name_len;
    const std::uint64_t data_at = size_at + 4;
    if (data_at > n) return std::nullopt;
    const std::uint32_t size = rd32(r.data() + size_at, true);
    if (id == 1005 && std::memcmp(r.data() + o, "8BIM", 4) == 0) {
      if (size < 16 || !fits(data_at, size, n)) return std::nullopt;
      // The values are 16.16 fixed point: 0x012C0000 / 65536 is 300. The vertical one stands 8
      // bytes after the horizontal one, hence the minimum size of 16.
      const double h = rd32(r.data() + data_at, true) / 65536.0;
      const double v = rd32(r.data() + data_at + 8, true) / 65536.0;
      if (!plausible_ppi(h) || !plausible_ppi(v)) return std::nullopt;
      return Resolution{static_cast<float>(h), static_cast<float>(v)};
    }
    // Block data is padded to an even length, and the size field does not count the padding byte.
    o = data_at + size + (size % 2);
    if (o >= n) return std::nullopt;
  }
}

namespace {

// The tolerance absorbs both the rounding to thousandths in rational_of and the narrowing to float
// in Resolution.
bool reads_back(std::span<const std::uint8_t> exif, double x, double y) {
  const auto r = exif_resolution(exif);
  return r && std::fabs(r->first - x) < 0.001 && std::fabs(r->second - y) < 0.001;
}

// A fresh first directory appended to a classic TIFF structure `out` (after `header`
// bytes): the current first directory's entries other than the resolution ones, then
// XResolution and YResolution (RATIONAL, their values after the directory) and
// ResolutionUnit 2 (inch), in tag order, with the current next-directory link; the
// header then points to it. The old directory's bytes stay, unreferenced. False (and
// `out` unchanged) when the structure is BigTIFF-style or would outgrow 32-bit offsets.
bool append_fresh_directory(std::vector<std::uint8_t>& out, std::size_t header, double x, double y) {
  // This view points into out's buffer, so everything needed from it must be read before the
  // insert below, which may reallocate.
  const std::span<const std::uint8_t> t(out.data() + header, out.size() - header);
  const auto lay = ifd0_entries(t);
  if (!lay || lay->big_tiff) return false;
  const bool be = lay->big_endian;
  std::vector<std::array<std::uint8_t, 12>> entries;
  for (std::uint64_t i = 0; i < lay->entry_count; ++i) {
    const std::uint8_t* e = t.data() + lay->first_entry + i * 12;
    const std::uint16_t tag = rd16(e, be);
    if (tag == 282 || tag == 283 || tag == 296) continue;
    std::array<std::uint8_t, 12> copy;
    std::memcpy(copy.data(), e, 12);
    entries.push_back(copy);
  }
  // The classic directory stores its entry count in 16 bits, and three entries are still to be
  // added.
  if (entries.size() + 3 > 0xFFFF) return false;
  const std::uint32_t link = rd32(t.data() + lay->first_entry + lay->entry_count * 12, be);
  const std::uint64_t dir = (t.size() + 1) & ~std::uint64_t{1};  // word-aligned, as TIFF wants
  // The new directory is a 2-byte count, 12 bytes per entry and a 4-byte link, followed by two
  // 8-byte rationals. With 100 bytes present and 2 entries kept, dir is 100, values is 100 + 2 +
  // 60 + 4 = 166 and end is 182.
  const std::uint64_t values = dir + 2 + (entries.size() + 3) * 12 + 4;
  const std::uint64_t end = values + 16;
  if (end > UINT32_MAX) return false;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    std::array<std::uint8_t, 12> e{};
    wr16(e.data(), tag, be);
    wr16(e.data() + 2, type, be);
    wr32(e.data() + 4, 1, be);
    // A SHORT occupies the first two bytes of the value field in either byte order; written as 32
    // bits in a big-endian file, it would land in the last two and read as 0.
    if (type == 3) wr16(e.data() + 8, static_cast<std::uint16_t>(value), be);
    else wr32(e.data() + 8, value, be);
    return e;
  };
  entries.push_back(entry(282, 5, static_cast<std::uint32_t>(values)));
  entries.push_back(entry(283, 5, static_cast<std::uint32_t>(values + 8)));
  entries.push_back(entry(296, 3, 2));
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return rd16(a.data(), be) < rd16(b.data(), be); });
  // The buffer starts at the old end of the structure, so it includes the zero padding byte when
  // that length was odd.
  std::vector<std::uint8_t> fresh(end - t.size(), 0);
  std::uint8_t* d = fresh.data() + (dir - t.size());
  wr16(d, static_cast<std::uint16_t>(entries.size()), be);
  for (std::size_t i = 0; i < entries.size(); ++i) std::memcpy(d + 2 + i * 12, entries[i].data(), 12);
  wr32(d + 2 + entries.size() * 12, link, be);
  std::uint8_t* v = fresh.data() + (values - t.size());
  const auto [xn, xd] = rational_of(x);
  const auto [yn, yd] = rational_of(y);
  wr32(v, xn, be);
  wr32(v + 4, xd, be);
  wr32(v + 8, yn, be);
  wr32(v + 12, yd, be);
  out.insert(out.end(), fresh.begin(), fresh.end());
  // Offsets inside the structure count from its own start, while out still carries the leading
  // header bytes; hence header is added to the position but not to the stored value.
  wr32(out.data() + header + 4, static_cast<std::uint32_t>(dir), be);
  return true;
}

}  // namespace

// Returns a changed copy, or nothing when the block should stay as it is: an implausible
// resolution, no readable directory, no resolution entry to replace, values already within 0.001,
// or a result that does not read back after a fresh directory was added.
std::optional<std::vector<std::uint8_t>> exif_with_resolution(std::span<const std::uint8_t> exif, Resolution res) {
  const double x = res.first, y = res.second;
  if (!plausible_ppi(x) || !plausible_ppi(y)) return std::nullopt;
  const auto t = exif_tiff(exif);
  // The byte count in front of the TIFF structure; offsets from Ifd0 are relative to the structure
  // and need it when used on the whole block.
  const std::size_t header = exif.size() - t.size();
  const auto d = Ifd0::parse(t);
  if (!d || d->fields.empty()) return std::nullopt;
  if (const auto cur = exif_resolution(exif))
    if (std::fabs(cur->first - x) < 0.001 && std::fabs(cur->second - y) < 0.001) return std::nullopt;
  std::vector<std::uint8_t> out(exif.begin(), exif.end());
  std::uint8_t* tp = out.data() + header;
  const bool be = d->big_endian;
  std::vector<std::uint64_t> removed;
  // A value that overlaps the header, the directory or another resolution value is not
  // written where it is: writing it would damage what it overlaps. The resolution then
  // goes into a fresh directory (below).
  const std::uint64_t link_size = d->big_tiff ? 8 : 4;
  const std::uint64_t dir_start = d->first_entry - (d->big_tiff ? 8 : 2);
  const std::uint64_t dir_end = d->first_entry + d->entry_count * d->entry_size + link_size;
  const auto overlaps = [](std::uint64_t a, std::uint64_t a_end, std::uint64_t b, std::uint64_t b_end) {
    return a < b_end && b < a_end;
  };
  bool crowded = false;
  // Tests a value stored outside its entry. If X and Y both point to the same rational at offset
  // 200, each overlaps the other, and writing Y would also change X. The test against itself is
  // skipped by address, so f must be an element of d->fields.
  const auto clear_of_structure = [&](const Ifd0::Field& f, std::uint64_t size) {
    const std::uint64_t end = f.value_offset + size;
    if (overlaps(f.value_offset, end, 0, d->big_tiff ? 16 : 8) || overlaps(f.value_offset, end, dir_start, dir_end))
      return false;
    for (const auto& g : d->fields)
      if (&g != &f && g.in_bounds && g.value_offset >= dir_end &&
          overlaps(f.value_offset, end, g.value_offset, g.value_offset + (g.field_type == 3 ? 2 : 8)))
        return false;
    return true;
  };
  for (const auto& f : d->fields) {
    bool ok = false;
    // An inline value lies within the directory by design, so it must not go through the overlap
    // test, which would reject it.
    const bool inline_value = f.value_offset == f.entry_offset + (d->big_tiff ? 12u : 8u);
    if (f.in_bounds && !inline_value && !clear_of_structure(f, f.field_type == 3 ? 2 : 8)) {
      crowded = true;
      // A crowded entry needs no place in removed, because append_fresh_directory leaves out all
      // the old resolution entries.
      continue;
    }
    if ((f.tag == 282 || f.tag == 283) && f.field_type == 5 && f.count == 1 && f.in_bounds &&
        rd32(tp + f.value_offset + 4, be) != 0) {
      const auto [num, den] = rational_of(f.tag == 282 ? x : y);
      wr32(tp + f.value_offset, num, be);
      wr32(tp + f.value_offset + 4, den, be);
      ok = true;
    } else if (f.tag == 296 && f.field_type == 3 && f.count == 1 && f.in_bounds) {
      // The unit becomes inches whatever it was, since x and y are per inch; leaving a 3 here
      // would make the new numbers mean centimetres.
      wr16(tp + f.value_offset, 2, be);
      ok = true;
    }
    if (!ok) removed.push_back(f.entry_offset);
  }
  if (!removed.empty()) {
    const std::uint64_t link = d->big_tiff ? 8 : 4;
    const std::uint64_t area = d->entry_count * d->entry_size + link;
    if (fits(d->first_entry, area, t.size())) {
      // The directory is rebuilt at its old size so that nothing behind it moves. Dropping one of
      // three classic entries fills 24 bytes of entries and 4 of link, and leaves 12 zero bytes.
      std::vector<std::uint8_t> dir(area, 0);
      std::uint64_t kept = 0;
      for (std::uint64_t i = 0; i < d->entry_count; ++i) {
        const std::uint64_t at = d->first_entry + i * d->entry_size;
        if (std::find(removed.begin(), removed.end(), at) != removed.end()) continue;
        std::memcpy(dir.data() + kept * d->entry_size, tp + at, d->entry_size);
        ++kept;
      }
      // Readers look for the link straight after the last counted entry, so it has to move up
      // together with the entries.
      std::memcpy(dir.data() + kept * d->entry_size, tp + d->first_entry + d->entry_count * d->entry_size, link);
      std::memcpy(tp + d->first_entry, dir.data(), area);
      if (d->big_tiff) {
        for (int i = 0; i < 8; ++i)
          tp[d->first_entry - 8 + (be ? 7 - i : i)] = static_cast<std::uint8_t>(kept >> (8 * i));
      } else {
        wr16(tp + d->first_entry - 2, static_cast<std::uint16_t>(kept), be);
      }
    }
  }
  // A block whose resolution entries could not all take the values (a wrong count or
  // type, a zero denominator, a value overlapping the directory) gets a fresh first
  // directory holding them, so that what was written reads back.
  if ((crowded || !reads_back(out, x, y)) && append_fresh_directory(out, header, x, y) && !reads_back(out, x, y))
    return std::nullopt;
  // Identical bytes count as no change, so the caller can go on using its own block.
  if (std::equal(out.begin(), out.end(), exif.begin(), exif.end())) return std::nullopt;
  return out;
}

// Applies upright_exif, then cuts the link to the next directory, then sets the resolution if one
// is given. An empty result means no step changed anything and exif itself is still current. The
// link goes before the resolution because append_fresh_directory copies the link it finds into the
// new directory.
std::optional<std::vector<std::uint8_t>> export_exif(std::span<const std::uint8_t> exif,
                                                     std::optional<Resolution> res) {
  std::optional<std::vector<std::uint8_t>> cur = upright_exif(exif);
  // Evaluated again at each use, since cur may have been replaced in between.
  auto view = [&]() { return cur ? std::span<const std::uint8_t>(*cur) : exif; };
  {
    const auto whole = view();
    const auto t = exif_tiff(whole);
    const std::size_t header = whole.size() - t.size();
    if (const auto lay = ifd0_entries(t)) {
      const std::uint64_t at = lay->first_entry + lay->entry_count * lay->entry_size;
      const std::uint64_t link = lay->big_tiff ? 8 : 4;
      if (fits(at, link, t.size())) {
        const std::uint64_t next = lay->big_tiff ? rd64(t.data() + at, lay->big_endian) : rd32(t.data() + at, lay->big_endian);
        if (next != 0) {
          // The copy is completed before cur is assigned, because whole and t may point into cur's
          // own buffer.
          std::vector<std::uint8_t> copy(whole.begin(), whole.end());
          // Zero ends the directory chain after the first directory; the bytes of the later ones
          // stay in the block, unreferenced.
          std::memset(copy.data() + header + at, 0, link);
          cur = std::move(copy);
        }
      }
    }
  }
  if (res)
    if (auto r = exif_with_resolution(view(), *res)) cur = std::move(r);
  return cur;
}

// Replaces the values in place and leaves all other text as it is. A property that does not occur
// is not added, and an empty result means the packet should be kept unchanged.
std::optional<std::string> xmp_with_resolution(std::string_view xmp, Resolution res) {
  const double x = res.first, y = res.second;
  if (!plausible_ppi(x) || !plausible_ppi(y)) return std::nullopt;
  if (const auto cur = xmp_resolution(xmp))
    if (std::fabs(cur->first - x) < 0.001 && std::fabs(cur->second - y) < 0.001) return std::nullopt;
  // Writes the fraction form: 300 gives "300/1" and 72.5 gives "72500/1000".
  auto text_of = [](double v) {
    const auto [n, d] = rational_of(v);
    return std::to_string(n) + "/" + std::to_string(d);
  };
  struct Edit {
    std::size_t start, end;
    std::string text;
  };
  std::vector<Edit> edits;
  // An unquoted value is written back quoted, as XML wants it.
  const auto add = [&](std::string_view name, const std::string& text) {
    for (const XmpValue& v : xmp_value_list(xmp, name))
      edits.push_back({v.start, v.end, v.quoted ? text : "\"" + text + "\""});
  };
  add("tiff:XResolution", text_of(x));
  add("tiff:YResolution", text_of(y));
  // If the packet has no unit, none is added, which is consistent because xmp_resolution reads a
  // missing unit as inches.
  add("tiff:ResolutionUnit", "2");
  if (edits.empty()) return std::nullopt;
  // The edits were gathered property by property; the single forward copy below needs them in
  // packet order.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::string out;
  std::size_t copied = 0;
  for (const Edit& e : edits) {
    // An edit that begins inside text already replaced is skipped, as its offsets refer to
    // characters that are no longer copied.
    if (e.start < copied) continue;
    out.append(xmp.substr(copied, e.start - copied));
    out += e.text;
    copied = e.end;
  }
  out.append(xmp.substr(copied));
  if (out == xmp) return std::nullopt;
  // The text scan cannot see every packet as XML does (a partial packet, a name quoted
  // inside a value that an overlapping edit hid): a packet in which some property would not
  // read back as the value written for it is left as it was rather than made to state
  // something else.
  const std::pair<std::string_view, double> written[] = {
      {"tiff:XResolution", x}, {"tiff:YResolution", y}, {"tiff:ResolutionUnit", 2.0}};
  for (const auto& [name, value] : written) {
    bool present = false;
    const auto back = agreed_xmp_number(out, name, &present);
    // A property that is absent passes. One that is present must have values that all agree and
    // match what was written, which also catches an occurrence that the edits missed.
    if (present && (!back || std::fabs(*back - value) >= 0.001)) return std::nullopt;
  }
  return out;
}

namespace exif_color {

// Returns the offset within t of the entry with tag 40961 (ColorSpace), not its value. It walks
// classic 12-byte entries only.
std::optional<std::uint64_t> find(bool be, std::span<const std::uint8_t> t, std::uint64_t first_entry,
                                  std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = first_entry + i * 12;
    if (!fits(at, 12, t.size())) return std::nullopt;
    if (rd16(t.data() + at, be) == 40961) return at;
  }
  return std::nullopt;
}

// Follows the first directory's tag 34665 to the Exif directory and returns the ColorSpace number
// found there, uninterpreted. The first such pointer decides: if it is malformed or its directory
// has no usable entry, the search does not go on to another.
std::optional<std::uint16_t> exif_color_space(std::span<const std::uint8_t> exif) {
  const auto t = exif_tiff(exif);
  const auto lay = ifd0_entries(t);
  if (!lay || lay->big_tiff) return std::nullopt;
  const bool be = lay->big_endian;
  for (std::uint64_t i = 0; i < lay->entry_count; ++i) {
    const std::uint8_t* e = t.data() + lay->first_entry + i * 12;
    if (rd16(e, be) != 34665) continue;
    const std::uint16_t type = rd16(e + 2, be);
    if ((type != 4 && type != 13) || rd32(e + 4, be) != 1) return std::nullopt;
    const std::uint64_t sub = rd32(e + 8, be);
    // Offsets below 8 would point into the TIFF header, where no directory can start.
    if (sub < 8 || !fits(sub, 2, t.size())) return std::nullopt;
    const std::uint64_t count = rd16(t.data() + sub, be);
    if (!fits(sub + 2, count * 12, t.size())) return std::nullopt;
    const auto at = find(be, t, sub + 2, count);
    if (!at) return std::nullopt;
    const std::uint8_t* c = t.data() + *at;
    if (rd32(c + 4, be) != 1) return std::nullopt;
    const std::uint16_t ct = rd16(c + 2, be);
    if (ct == 3) return rd16(c + 8, be);
    // A LONG is accepted too when its value fits 16 bits; 65536 and above give nothing instead of
    // being truncated.
    if (ct == 4) {
      const std::uint32_t v = rd32(c + 8, be);
      if (v < 65536) return static_cast<std::uint16_t>(v);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace exif_color

}  // namespace brevanto::codecs
