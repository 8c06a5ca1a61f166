// Small byte builders for the container and stream tests: little-endian fields appended to
// a buffer, containers with tables and records laid out as the reader expects them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::affinity::testing {

using Bytes = std::vector<std::uint8_t>;

struct Out {
  Bytes b;
  Out& u8(std::uint8_t v) { b.push_back(v); return *this; }
  Out& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Out& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Out& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  Out& f64(double v) { std::uint64_t x; std::memcpy(&x, &v, 8); return u64(x); }
  Out& raw(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  Out& raw(const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  // A tag as stored: the four characters, least significant first.
  Out& tag(std::string_view four) { return u8(four[3]).u8(four[2]).u8(four[1]).u8(four[0]); }
  std::size_t size() const { return b.size(); }
};

inline std::uint32_t crc(const Bytes& b) { return static_cast<std::uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size()))); }

inline Bytes zlib_of(const Bytes& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out(n);
  compress(out.data(), &n, data.data(), static_cast<uLong>(data.size()));
  out.resize(n);
  return out;
}

// The 68-byte header; the first-table and thumbnail positions are patched in later.
inline Out header(std::uint16_t version = 10, std::uint16_t flags = 0, std::string_view marker = "nsrP") {
  Out o;
  o.u8(0x00).u8(0xFF).u8(0x4B).u8(0x41).u16(version).u16(flags).raw(marker).raw("#Inf").u64(0).u64(0);
  o.b.resize(64, 0);
  o.raw("Prot");
  return o;
}

inline void patch64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Record {
  std::uint32_t id = 1;
  std::uint8_t kind = 0;
  std::uint64_t pos = 0, size = 0, stored = 0;
  std::uint32_t crc = 0;
  std::uint8_t storage = 0;
  std::string name;
};

// An allocation table at the end of `o`; returns its position.
inline std::uint64_t table(Out& o, const std::vector<Record>& records, std::uint64_t stamp = 1, std::uint64_t next = 0,
                           std::string_view tag = "#FT3", std::uint16_t trailers = 0) {
  const std::uint64_t at = o.size();
  o.raw(tag).u64(next).u64(stamp);
  o.b.resize(o.b.size() + 24, 0);
  o.u32(static_cast<std::uint32_t>(records.size()));
  o.b.resize(o.b.size() + 8, 0);
  o.u16(trailers).u8(0);
  const bool wide = tag != "#FAT", widest = tag == "#FT4";
  for (const Record& r : records) {
    o.u32(r.id).u8(r.kind);
    if (r.kind == 2) continue;
    o.u64(r.pos).u64(r.size).u64(r.stored).u32(r.crc).u8(r.storage);
    if (wide) o.u32(0);
    if (widest) o.u32(0);
    if (r.kind == 0) o.u16(static_cast<std::uint16_t>(r.name.size())).raw(r.name);
  }
  for (std::uint16_t t = 0; t < trailers; ++t) o.u16(2).raw("0123456789").raw("xy");
  return at;
}

// A data block for `data` stored as given; returns the record for it.
inline Record block(Out& o, std::string name, const Bytes& data, std::uint8_t storage = 0, const Bytes* body = nullptr,
                    std::uint32_t id = 1) {
  Record r;
  r.id = id;
  r.name = std::move(name);
  r.pos = o.size();
  o.raw("#Fil");
  const Bytes& stored = body ? *body : data;
  o.raw(stored);
  r.size = data.size();
  r.stored = stored.size();
  r.crc = crc(data);
  r.storage = storage;
  return r;
}

// A whole container holding the named files stored uncompressed.
inline Bytes container_of(const std::vector<std::pair<std::string, Bytes>>& files, std::uint64_t thumbnail = 0) {
  Out o = header();
  std::vector<Record> records;
  std::uint32_t id = 1;
  for (const auto& [name, data] : files) records.push_back(block(o, name, data, 0, nullptr, id++));
  const std::uint64_t t = table(o, records);
  patch64(o.b, 16, t);
  patch64(o.b, 24, thumbnail);
  return o.b;
}

}  // namespace brevanto::affinity::testing
