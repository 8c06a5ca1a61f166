/*
 * Reads classic TIFF directories and their values from a block of bytes in either byte order. A
 * `Tiff` comes from `over`, which takes the order and first directory from the header, or from
 * `with_order`, where the caller gives the order. `ifd_at` turns one directory into entries with
 * absolute value offsets, and `all_ifds` follows the links between directories. The `tag_` methods
 * find an entry and decode it. Bad input gives an empty optional or an empty vector, so callers
 * cannot tell a missing tag from an unreadable one.
 */
#include "raw/tiff.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"

namespace brevanto::raw::tiff {

namespace {

constexpr std::size_t kMaxEntries = 4096;
// Counts the offsets visited, including those where no directory could be read.
constexpr std::size_t kMaxIfds = 64;
constexpr std::size_t kMaxPointers = 16;
// A longer array is cut to this many values, not refused.
constexpr std::uint64_t kMaxValues = 1048576;

}  // namespace

// Indexed by the TIFF type code. Type 0 and codes above 13 give 0, which the value readers take as
// unreadable.
std::uint64_t type_size(std::uint16_t t) {
  constexpr std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return t < std::size(sizes) ? sizes[t] : 0;
}

// The first of several entries with the same tag wins. The pointer leads into the caller's entries
// and is valid only as long as they are.
const Entry* find(std::span<const Entry> entries, std::uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<Tiff> Tiff::over(std::span<const std::uint8_t> data) {
  // Eight bytes are the whole header, which is what lets the read of bytes 4 to 7 below be
  // dereferenced unchecked. Bytes 2 and 3 are not examined, so headers with a number other than 42
  // pass as well.
  if (data.size() < 8) return std::nullopt;
  const bool le = data[0] == 'I' && data[1] == 'I';
  const bool be = data[0] == 'M' && data[1] == 'M';
  if (!le && !be) return std::nullopt;
  Tiff t;
  t.file_.bytes = data;
  t.file_.little_endian = le;
  t.file_.bigtiff = false;
  t.file_.first_ifd = *t.file_.read(4, 4);
  return t;
}

Tiff Tiff::with_order(std::span<const std::uint8_t> data, bool little_endian) {
  Tiff t;
  t.file_.bytes = data;
  t.file_.little_endian = little_endian;
  t.file_.bigtiff = false;
  // No header is read, and `all_ifds` skips offset 0, so directories must be reached through
  // `ifd_at` with a known offset.
  t.file_.first_ifd = 0;
  return t;
}

std::optional<Ifd> Tiff::ifd_at(std::uint64_t offset) const {
  const auto n = read(offset, 2);
  if (!n || *n == 0 || *n > kMaxEntries) return std::nullopt;
  Ifd ifd;
  ifd.offset = offset;
  ifd.entries.reserve(*n);
  for (std::uint64_t k = 0; k < *n; ++k) {
    const std::uint64_t p = offset + 2 + 12 * k;
    const auto tag = read(p, 2), type = read(p + 2, 2), count = read(p + 4, 4);
    // A directory cut short keeps the entries read so far.
    if (!tag || !type || !count) break;
    Entry e{std::uint16_t(*tag), std::uint16_t(*type), std::uint32_t(*count), p + 8};
    // Up to 4 bytes sit in the entry itself, and more are reached through an offset: two SHORTs
    // are inline, three (6 bytes) are not. The 64-bit product cannot overflow. An unknown type
    // totals 0 and stays inline.
    const std::uint64_t total = std::uint64_t(e.count) * type_size(e.field_type);
    if (total > 4) {
      const auto at = read(p + 8, 4);
      if (!at) return std::nullopt;
      e.value_offset = *at;
    }
    ifd.entries.push_back(e);
  }
  return ifd;
}

// Walks depth first with an explicit stack, so nested directories cannot exhaust the call stack.
std::vector<Ifd> Tiff::all_ifds() const {
  std::vector<Ifd> out;
  std::vector<std::uint64_t> stack{first_ifd()};
  std::vector<std::uint64_t> visited;
  const auto push_list = [&](const Ifd& ifd, std::uint16_t tag) {
    const Entry* e = find(ifd.entries, tag);
    if (!e) return;
    std::vector<std::uint32_t> v = uints(*e);
    if (v.size() > kMaxPointers) v.resize(kMaxPointers);
    // Pushed in reverse so that the first pointer in the list is popped first.
    for (auto it = v.rbegin(); it != v.rend(); ++it) stack.push_back(*it);
  };
  while (!stack.empty()) {
    const std::uint64_t t = stack.back();
    stack.pop_back();
    // The visited list ends cycles and keeps a directory linked twice from being listed twice.
    if (t == 0 || visited.size() >= kMaxIfds || std::find(visited.begin(), visited.end(), t) != visited.end()) continue;
    visited.push_back(t);
    std::optional<Ifd> ifd = ifd_at(t);
    if (!ifd) continue;
    // Pushed before the SubIFD (330) and Exif (34665) pointers, so it is popped after them and
    // everything below them.
    if (const auto next = read(ifd->offset + 2 + 12 * ifd->entries.size(), 4); next && *next != 0) stack.push_back(*next);
    push_list(*ifd, 330);
    push_list(*ifd, 34665);
    out.push_back(std::move(*ifd));
  }
  return out;
}

std::optional<std::uint32_t> Tiff::uint(const Entry& e, std::uint64_t index) const {
  if (index >= e.count) return std::nullopt;
  const std::uint64_t size = type_size(e.field_type);
  std::uint64_t at = 0;
  // The position is worked out with overflow checks, as a wrapped sum could land on unrelated
  // bytes inside the file.
  if (size == 0 || __builtin_mul_overflow(index, size, &at) || __builtin_add_overflow(at, e.value_offset, &at))
    return std::nullopt;
  switch (e.field_type) {
    case 1: case 7: return read(at, 1).transform([](std::uint64_t v) { return std::uint32_t(v); });
    case 3: return read(at, 2).transform([](std::uint64_t v) { return std::uint32_t(v); });
    case 4: case 13: return read(at, 4).transform([](std::uint64_t v) { return std::uint32_t(v); });
    case 6: {
      const auto v = read(at, 1);
      // Signed types give a value only when it is not negative, so -1 never turns into a huge
      // unsigned number.
      if (!v || std::int8_t(*v) < 0) return std::nullopt;
      return std::uint32_t(*v);
    }
    case 8: {
      const auto v = read(at, 2);
      if (!v || std::int16_t(*v) < 0) return std::nullopt;
      return std::uint32_t(*v);
    }
    case 9: {
      const auto v = read(at, 4);
      if (!v || std::int32_t(*v) < 0) return std::nullopt;
      return std::uint32_t(*v);
    }
    default: return std::nullopt;
  }
}

std::optional<double> Tiff::float_(const Entry& e, std::uint64_t index) const {
  if (index >= e.count) return std::nullopt;
  const std::uint64_t size = type_size(e.field_type);
  std::uint64_t at = 0;
  if (size == 0 || __builtin_mul_overflow(index, size, &at) || __builtin_add_overflow(at, e.value_offset, &at))
    return std::nullopt;
  std::optional<double> r;
  switch (e.field_type) {
    case 1: case 7: if (auto v = read(at, 1)) r = double(*v); break;
    case 3: if (auto v = read(at, 2)) r = double(*v); break;
    case 4: case 13: if (auto v = read(at, 4)) r = double(*v); break;
    case 6: if (auto v = read(at, 1)) r = double(std::int8_t(*v)); break;
    case 8: if (auto v = read(at, 2)) r = double(std::int16_t(*v)); break;
    case 9: if (auto v = read(at, 4)) r = double(std::int32_t(*v)); break;
    case 5: {
      // Numerator first, then denominator. The comparison catches a wrap of `at + 4`, and a zero
      // denominator leaves no value.
      const auto n = read(at, 4), d = at + 4 >= at ? read(at + 4, 4) : std::nullopt;
      if (n && d && *d != 0) r = double(*n) / double(*d);
      break;
    }
    case 10: {
      const auto n = read(at, 4), d = at + 4 >= at ? read(at + 4, 4) : std::nullopt;
      if (n && d && std::int32_t(*d) != 0) r = double(std::int32_t(*n)) / double(std::int32_t(*d));
      break;
    }
    case 11: if (auto v = read(at, 4)) r = double(std::bit_cast<float>(std::uint32_t(*v))); break;
    case 12: {
      const auto hi = read(at, 4), lo = at + 4 >= at ? read(at + 4, 4) : std::nullopt;
      if (hi && lo) {
        // `hi` is the first word in the file, which in little-endian order is the low half of the
        // double.
        const std::uint64_t bits = little_endian() ? (*lo << 32) | *hi : (*hi << 32) | *lo;
        r = std::bit_cast<double>(bits);
      }
      break;
    }
    default: break;
  }
  // Floats and doubles can be stored as infinity or NaN; these count as unreadable.
  if (r && !std::isfinite(*r)) return std::nullopt;
  return r;
}

std::vector<std::uint32_t> Tiff::uints(const Entry& e) const {
  const std::uint64_t n = std::min<std::uint64_t>(e.count, kMaxValues);
  std::vector<std::uint32_t> out;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = uint(e, i);
    // One unreadable value discards the whole array, so callers do not get a shortened list.
    if (!v) return {};
    // Memory is reserved only once the first value has been read, so a large count whose offset
    // leads nowhere allocates nothing.
    if (out.empty()) out.reserve(n);
    out.push_back(*v);
  }
  return out;
}

std::vector<std::uint32_t> Tiff::tag_uints(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* e = find(entries, tag);
  return e ? uints(*e) : std::vector<std::uint32_t>{};
}

std::vector<double> Tiff::tag_floats(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* e = find(entries, tag);
  if (!e) return {};
  const std::uint64_t n = std::min<std::uint64_t>(e->count, kMaxValues);
  std::vector<double> out;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = float_(*e, i);
    if (!v) return {};
    if (out.empty()) out.reserve(n);
    out.push_back(*v);
  }
  return out;
}

std::optional<std::uint32_t> Tiff::tag_uint(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* e = find(entries, tag);
  return e ? uint(*e, 0) : std::nullopt;
}

std::optional<std::string> Tiff::tag_ascii(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* e = find(entries, tag);
  if (!e) return std::nullopt;
  // The field type serves only to give the length in bytes, so an entry of another type is read as
  // text too.
  const std::uint64_t len = std::uint64_t(e->count) * type_size(e->field_type);
  std::uint64_t end = 0;
  // The view below is built straight from the data pointer and not through `read`, so its end must
  // be checked here first.
  if (__builtin_add_overflow(e->value_offset, len, &end) || end > data().size()) return std::nullopt;
  std::string_view run(reinterpret_cast<const char*>(data().data() + e->value_offset), len);
  if (const auto z = run.find('\0'); z != std::string_view::npos) run = run.substr(0, z);
  const std::string text = utf8::decode_lossy(run);
  const std::string_view trimmed = utf8::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  // Copied because the trimmed view refers to the local `text`.
  return std::string(trimmed);
}

}  // namespace brevanto::raw::tiff
