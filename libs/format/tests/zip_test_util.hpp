// Helpers shared by the ZIP container tests: an archive builder of their own, which lays
// out headers field by field from the ZIP format (independently of ZipWriter) and can
// write what ZipWriter never does (deflate entries, data descriptors, extra fields,
// comments, encrypted flags), byte patchers, and raw deflate through zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::zip::zip_test_util {

using Bytes = std::vector<std::uint8_t>;

inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
inline std::uint32_t get16(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}

inline std::uint32_t zlib_crc(const Bytes& b) {
  return static_cast<std::uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// Raw deflate (no zlib or gzip wrapper) at the given level.
inline Bytes raw_deflate(const Bytes& in, int level = 9) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : Bytes{};
}

// Text that deflates well, with some variety.
inline Bytes sample_text(std::size_t n, unsigned seed = 1) {
  Bytes out;
  out.reserve(n);
  const std::string_view words[] = {"layer ", "mask ", "tile ", "blend ", "opacity ", "group\n"};
  std::uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const std::string_view w = words[(x >> 16) % 6];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

// One entry of a built archive.
struct RawEntry {
  std::string name;           // the name bytes, as they are
  Bytes data;                 // the bytes as stored (deflated for method 8)
  std::uint16_t method = 0;
  std::uint16_t flags = 0x0800;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;     // uncompressed size
  bool descriptor = false;    // zero CRC and sizes in the local header, a data descriptor after the data
  std::string local_extra;
  std::string central_extra;
  std::string comment;
};

inline RawEntry stored(std::string name, Bytes data) {
  RawEntry e;
  e.name = std::move(name);
  e.crc = zlib_crc(data);
  e.size = static_cast<std::uint32_t>(data.size());
  e.data = std::move(data);
  return e;
}

inline RawEntry deflated(std::string name, const Bytes& plain) {
  RawEntry e;
  e.name = std::move(name);
  e.method = 8;
  e.crc = zlib_crc(plain);
  e.size = static_cast<std::uint32_t>(plain.size());
  e.data = raw_deflate(plain);
  return e;
}

// A built archive and where its records start.
struct Raw {
  Bytes bytes;
  std::vector<std::size_t> local;    // local headers
  std::vector<std::size_t> central;  // central-directory records
  std::size_t end = 0;               // end record
};

inline Raw build(const std::vector<RawEntry>& entries, std::string_view archive_comment = {}) {
  Raw r;
  Bytes& b = r.bytes;
  for (const RawEntry& e : entries) {
    r.local.push_back(b.size());
    put32(b, 0x04034b50);
    put16(b, 20);
    put16(b, e.flags | (e.descriptor ? 0x0008 : 0));
    put16(b, e.method);
    put16(b, 0x6000);  // some time
    put16(b, 0x5a21);  // some date
    put32(b, e.descriptor ? 0 : e.crc);
    put32(b, e.descriptor ? 0 : static_cast<std::uint32_t>(e.data.size()));
    put32(b, e.descriptor ? 0 : e.size);
    put16(b, static_cast<std::uint32_t>(e.name.size()));
    put16(b, static_cast<std::uint32_t>(e.local_extra.size()));
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.insert(b.end(), e.local_extra.begin(), e.local_extra.end());
    b.insert(b.end(), e.data.begin(), e.data.end());
    if (e.descriptor) {
      put32(b, 0x08074b50);
      put32(b, e.crc);
      put32(b, static_cast<std::uint32_t>(e.data.size()));
      put32(b, e.size);
    }
  }
  const std::size_t dir = b.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    r.central.push_back(b.size());
    put32(b, 0x02014b50);
    put16(b, 0x031e);  // made by Unix, version 3.0
    put16(b, 20);
    put16(b, e.flags | (e.descriptor ? 0x0008 : 0));
    put16(b, e.method);
    put16(b, 0x6000);
    put16(b, 0x5a21);
    put32(b, e.crc);
    put32(b, static_cast<std::uint32_t>(e.data.size()));
    put32(b, e.size);
    put16(b, static_cast<std::uint32_t>(e.name.size()));
    put16(b, static_cast<std::uint32_t>(e.central_extra.size()));
    put16(b, static_cast<std::uint32_t>(e.comment.size()));
    put16(b, 0);
    put16(b, 0);
    put32(b, 0x81a40000);  // -rw-r--r--
    put32(b, static_cast<std::uint32_t>(r.local[i]));
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.insert(b.end(), e.central_extra.begin(), e.central_extra.end());
    b.insert(b.end(), e.comment.begin(), e.comment.end());
  }
  r.end = b.size();
  put32(b, 0x06054b50);
  put16(b, 0);
  put16(b, 0);
  put16(b, static_cast<std::uint32_t>(entries.size()));
  put16(b, static_cast<std::uint32_t>(entries.size()));
  put32(b, static_cast<std::uint32_t>(r.end - dir));
  put32(b, static_cast<std::uint32_t>(dir));
  put16(b, static_cast<std::uint32_t>(archive_comment.size()));
  b.insert(b.end(), archive_comment.begin(), archive_comment.end());
  return r;
}

}  // namespace brevanto::zip::zip_test_util
