// The OpenEXR headers read twice: first by our own scan of the raw attribute lists, which
// bounds every size OpenEXR would allocate for (data windows against the Limits, chunk
// offset tables against the file's length) before any library code sees the bytes; then
// by OpenEXR itself, whose refusal is reported with its own text.
#include "base/utf8.hpp"
#include "codecs/exr/exr_internal.hpp"

#include <OpenEXR/ImfMultiPartInputFile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace brevanto::codecs::exr {

namespace {

std::string_view exr_bytes_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

constexpr std::uint32_t kVersionTiled = 0x200, kVersionLongNames = 0x400, kVersionDeep = 0x800, kVersionMultipart = 0x1000;

CodecError exr_malformed(std::string_view text) { return CodecError::malformed(Format::OpenExr, text); }

std::int32_t le_i32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int32_t>(v);
}

// Bytes as text, each byte the character of the same number.

struct Cursor {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
  std::size_t max_name = 31;  // 255 with the long-names flag
  // A NUL-terminated name.
  std::expected<std::span<const std::uint8_t>, CodecError> name() {
    const std::size_t start = pos;
    while (pos < b.size() && b[pos] != 0) {
      if (pos - start >= max_name) return std::unexpected(exr_malformed("a header name is too long"));
      ++pos;
    }
    if (pos >= b.size()) return std::unexpected(exr_malformed("the header ends early"));
    return b.subspan(start, pos++ - start);
  }
};

std::expected<void, CodecError> parse_channels(std::span<const std::uint8_t> v, ScannedPart& part);

// OpenEXR reads a value of a known type by the type's own layout, not by the stored size:
// the two must agree, or OpenEXR would read the following attributes from other bytes
// than this scan did (and allocate whatever sizes it found there).
std::expected<void, CodecError> check_value_size(std::string_view type, std::span<const std::uint8_t> v) {
  static constexpr std::pair<std::string_view, std::size_t> kFixed[] = {
      {"box2i", 16}, {"box2f", 16}, {"v2i", 8},          {"v2f", 8},       {"v2d", 16},       {"v3i", 12},
      {"v3f", 12},   {"v3d", 24},   {"m33f", 36},        {"m33d", 72},     {"m44f", 64},      {"m44d", 128},
      {"int", 4},    {"float", 4},  {"double", 8},       {"compression", 1}, {"lineOrder", 1}, {"envmap", 1},
      {"deepImageState", 1}, {"tiledesc", 9}, {"chromaticities", 32}, {"keycode", 28}, {"timecode", 8},
      {"rational", 8},
  };
  for (const auto& [name, size] : kFixed)
    if (type == name) {
      if (v.size() != size) return std::unexpected(exr_malformed("an attribute has the wrong size for its type"));
      return {};
    }
  if (type == "preview") {
    if (v.size() < 8) return std::unexpected(exr_malformed("an attribute has the wrong size for its type"));
    const std::uint64_t w = static_cast<std::uint32_t>(le_i32(&v[0])), h = static_cast<std::uint32_t>(le_i32(&v[4]));
    if (w * h * 4 != v.size() - 8) return std::unexpected(exr_malformed("an attribute has the wrong size for its type"));
  }
  // A channel list is read entry by entry up to its empty name, whatever its key.
  if (type == "chlist") {
    ScannedPart unused;
    return parse_channels(v, unused);
  }
  // A string vector is read as lengths and strings while its size lasts, each string
  // allocated at its length before it is read: every one must lie inside the value.
  if (type == "stringvector") {
    std::size_t p = 0;
    while (p < v.size()) {
      const std::int32_t n = v.size() - p >= 4 ? le_i32(&v[p]) : -1;
      if (n < 0 || static_cast<std::size_t>(n) > v.size() - p - 4)
        return std::unexpected(exr_malformed("an attribute has the wrong size for its type"));
      p += 4 + static_cast<std::size_t>(n);
    }
  }
  // A float vector is read as its size's whole floats; an ID manifest as a length and
  // the compressed bytes after it.
  if ((type == "floatvector" && v.size() % 4 != 0) || (type == "idmanifest" && v.size() < 4))
    return std::unexpected(exr_malformed("an attribute has the wrong size for its type"));
  return {};
}

std::uint32_t saturated_extent(std::int32_t lo, std::int32_t hi) {
  const std::int64_t n = std::int64_t{hi} - lo + 1;
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::expected<void, CodecError> parse_channels(std::span<const std::uint8_t> v, ScannedPart& part) {
  std::size_t p = 0;
  while (true) {
    if (p >= v.size()) return std::unexpected(exr_malformed("the channel list is not terminated"));
    if (v[p] == 0) {
      if (p + 1 != v.size()) return std::unexpected(exr_malformed("the channel list does not fill its attribute"));
      return {};
    }
    const std::size_t start = p;
    while (p < v.size() && v[p] != 0) ++p;
    if (p - start > 255) return std::unexpected(exr_malformed("a channel name is too long"));
    if (p + 1 + 16 > v.size()) return std::unexpected(exr_malformed("the channel list ends early"));
    ScannedChannel ch;
    ch.name = latin1_text(exr_bytes_text(v.subspan(start, p - start)));
    ++p;
    ch.pixel_type = le_i32(&v[p]);
    ch.x_sampling = le_i32(&v[p + 8]);
    ch.y_sampling = le_i32(&v[p + 12]);
    p += 16;
    part.info.channels.emplace_back(ch.name, ch.pixel_type == 1 ? SampleType::F16 : SampleType::F32);
    part.channels.push_back(std::move(ch));
  }
}

}  // namespace

std::expected<Meta, CodecError> scan_headers(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || bytes[0] != 0x76 || bytes[1] != 0x2f || bytes[2] != 0x31 || bytes[3] != 0x01)
    return std::unexpected(exr_malformed("not an OpenEXR file (bad magic number)"));
  Meta meta;
  const std::uint32_t version = static_cast<std::uint32_t>(le_i32(&bytes[4]));
  meta.deep = (version & kVersionDeep) != 0;
  const bool multipart = (version & kVersionMultipart) != 0;
  Cursor c{bytes, 8, (version & kVersionLongNames) != 0 ? 255u : 31u};
  while (true) {
    if (multipart) {
      if (c.pos >= bytes.size()) return std::unexpected(exr_malformed("the header ends early"));
      if (bytes[c.pos] == 0) {
        ++c.pos;
        break;
      }
    }
    ScannedPart part;
    part.info.index = static_cast<std::uint32_t>(meta.parts.size());
    std::optional<std::string> type;
    bool have_window = false;
    // OpenEXR reads a repeated attribute into the one it already holds: most take the later
    // value, as this scan does, but a channel list adds its channels to the first list's, so
    // every size this scan bounds by the channels would count fewer than OpenEXR allocates
    // for. No writer repeats the list; a second one is refused.
    bool have_channels = false;
    while (true) {
      auto attr = c.name();
      if (!attr) return std::unexpected(attr.error());
      if (attr->empty()) break;
      auto type_name = c.name();
      if (!type_name) return std::unexpected(type_name.error());
      if (c.pos + 4 > bytes.size()) return std::unexpected(exr_malformed("the header ends early"));
      const std::int32_t size = le_i32(&bytes[c.pos]);
      c.pos += 4;
      if (size < 0 || static_cast<std::uint64_t>(size) > bytes.size() - c.pos)
        return std::unexpected(exr_malformed("an attribute extends past the end of the file"));
      const auto value = bytes.subspan(c.pos, static_cast<std::size_t>(size));
      c.pos += static_cast<std::size_t>(size);
      const std::string_view key(reinterpret_cast<const char*>(attr->data()), attr->size());
      const std::string_view kind(reinterpret_cast<const char*>(type_name->data()), type_name->size());
      if (key == "channels") {
        if (have_channels) return std::unexpected(exr_malformed("the header holds the attribute channels twice"));
        have_channels = true;
      }
      if (auto ok = check_value_size(kind, value); !ok) return std::unexpected(ok.error());
      if (key == "dataWindow" && kind == "box2i" && value.size() >= 16) {
        const std::int32_t x0 = le_i32(&value[0]), y0 = le_i32(&value[4]);
        const std::int32_t x1 = le_i32(&value[8]), y1 = le_i32(&value[12]);
        part.info.width = saturated_extent(x0, x1);
        part.info.height = saturated_extent(y0, y1);
        have_window = true;
      } else if (key == "channels" && kind == "chlist") {
        part.channels.clear();
        part.info.channels.clear();
        if (auto ok = parse_channels(value, part); !ok) return std::unexpected(ok.error());
      } else if (key == "tiles" && kind == "tiledesc" && value.size() >= 9) {
        part.tile_x = static_cast<std::uint32_t>(le_i32(&value[0]));
        part.tile_y = static_cast<std::uint32_t>(le_i32(&value[4]));
      } else if (key == "compression" && kind == "compression" && value.size() >= 1) {
        part.compression = value[0];
      } else if (key == "chunkCount" && kind == "int" && value.size() >= 4) {
        part.chunk_count = le_i32(&value[0]);
      } else if (key == "type" && kind == "string") {
        type = std::string(reinterpret_cast<const char*>(value.data()), value.size());
      } else if (key == "name" && kind == "string") {
        part.info.name = latin1_text(exr_bytes_text(value));
      } else if (key == "multiView" && kind == "stringvector") {
        // Each string is its length (4 bytes) then its bytes.
        part.info.views.clear();
        for (std::size_t at = 0; at + 4 <= value.size();) {
          const std::int32_t n = le_i32(&value[at]);
          at += 4;
          if (n < 0 || static_cast<std::size_t>(n) > value.size() - at) break;
          part.info.views.push_back(latin1_text(exr_bytes_text(value.subspan(at, static_cast<std::size_t>(n)))));
          at += static_cast<std::size_t>(n);
        }
      } else if (key == "view" && kind == "string") {
        part.info.view = latin1_text(exr_bytes_text(value));
      } else if (key.starts_with("cryptomatte/") && kind == "string") {
        part.info.cryptomatte.emplace_back(key.substr(12), exr_bytes_text(value));
      // format identifier: the layered EXR file's layer description attribute.
      } else if (key == "krita_layers_info" && kind == "string") {
        part.info.layer_description = std::string(exr_bytes_text(value));
      }
    }
    if (!have_window) return std::unexpected(exr_malformed("a part has no data window"));
    if (type) {
      part.info.deep = type->starts_with("deep");
      // A single-part file is tiled by its version flag, whatever its type says.
      part.info.tiled = *type == "tiledimage" || *type == "deeptile" || (!multipart && (version & kVersionTiled) != 0);
    } else {
      part.info.deep = meta.deep;
      part.info.tiled = !multipart && (version & kVersionTiled) != 0;
    }
    meta.parts.push_back(std::move(part));
    if (!multipart) break;
    if (meta.parts.size() > bytes.size() / 16) return std::unexpected(exr_malformed("too many parts"));
  }
  meta.table_start = c.pos;
  return meta;
}

// The scan lines in one chunk of a scan-line part, by compression (OpenEXR's table); an
// unknown compression, which OpenEXR refuses, counts one.
std::uint64_t lines_per_chunk(std::uint8_t compression) {
  switch (compression) {
    case 3:  // ZIP
    case 5:  // PXR24
      return 16;
    case 4:  // PIZ
    case 6:  // B44
    case 7:  // B44A
    case 8:  // DWAA
      return 32;
    case 9:  // DWAB
      return 256;
    default:  // none, RLE, ZIPS
      return 1;
  }
}

namespace {

// Every chunk has an 8-byte entry in the offset tables after the headers: a part that
// claims more chunks than the rest of the file can list is refused before OpenEXR
// allocates its table.
std::expected<void, CodecError> check_chunk_tables(const Meta& meta, std::size_t file_size) {
  const std::uint64_t table_room = (file_size - meta.table_start) / 8;
  std::uint64_t chunks = 0;
  for (const ScannedPart& p : meta.parts) {
    std::uint64_t n = 0;
    if (p.info.tiled) {
      if (p.tile_x == 0 || p.tile_y == 0) return std::unexpected(exr_malformed("a tiled part has no tile size"));
      n = ((std::uint64_t{p.info.width} + p.tile_x - 1) / p.tile_x) * ((std::uint64_t{p.info.height} + p.tile_y - 1) / p.tile_y);
    } else {
      n = (std::uint64_t{p.info.height} + 255) / 256;
    }
    if (p.chunk_count) {
      if (*p.chunk_count < 0) return std::unexpected(exr_malformed("negative chunk count"));
      n = std::max<std::uint64_t>(n, static_cast<std::uint64_t>(*p.chunk_count));
    }
    chunks += n;
    if (chunks > table_room) return std::unexpected(exr_malformed("the chunk offset tables are larger than the file"));
  }
  return {};
}

// The chunks of a part's full-resolution image: its scan-line blocks or its first level's
// tiles.
std::uint64_t first_level_chunks(const ScannedPart& p) {
  if (p.info.tiled) {
    if (p.tile_x == 0 || p.tile_y == 0) return 0;
    return ((std::uint64_t{p.info.width} + p.tile_x - 1) / p.tile_x) *
           ((std::uint64_t{p.info.height} + p.tile_y - 1) / p.tile_y);
  }
  const std::uint64_t lines = lines_per_chunk(p.compression);
  return (std::uint64_t{p.info.height} + lines - 1) / lines;
}

std::uint64_t le_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

ChunkBacking chunk_backing(const Meta& meta, std::span<const std::uint8_t> bytes, std::size_t index) {
  ChunkBacking out;
  if (index >= meta.parts.size()) return out;
  // Each part's table holds its chunkCount entries (every part of a multi-part file has
  // one), else the first level's; the tables follow one another in part order. Levels
  // beyond the first, uncounted without chunkCount, only make the tables' end earlier
  // than it is, which counts more, never fewer, entries as pointing past them.
  std::uint64_t start = meta.table_start, end = meta.table_start;
  for (std::size_t i = 0; i < meta.parts.size(); ++i) {
    const ScannedPart& p = meta.parts[i];
    const std::uint64_t entries = p.chunk_count && *p.chunk_count >= 0 ? static_cast<std::uint64_t>(*p.chunk_count)
                                                                      : first_level_chunks(p);
    if (i < index) start += 8 * entries;
    end += 8 * entries;
    if (end > bytes.size()) end = bytes.size();
  }
  out.needed = first_level_chunks(meta.parts[index]);
  // A chunk begins with its coordinates and its data size: 8 bytes at the least.
  constexpr std::uint64_t kLeast = 8;
  const std::uint64_t size = bytes.size();
  if (end >= size) return out;
  const std::uint64_t room = (size - end) / kLeast;
  std::vector<std::uint64_t> inside;
  for (std::uint64_t k = 0; k < out.needed && start + 8 * (k + 1) <= size; ++k) {
    const std::uint64_t at = le_u64(&bytes[start + 8 * k]);
    if (at >= end && at <= size - kLeast) inside.push_back(at);
  }
  std::sort(inside.begin(), inside.end());
  const auto distinct = static_cast<std::uint64_t>(std::unique(inside.begin(), inside.end()) - inside.begin());
  out.held = std::min(distinct, room);
  return out;
}

std::expected<Meta, CodecError> read_meta(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto meta = scan_headers(bytes);
  if (!meta) return meta;
  std::uint64_t total = 0;
  for (const ScannedPart& p : meta->parts) {
    const std::uint64_t bpp = 4 * std::max<std::uint64_t>(1, p.info.channels.size());
    if (auto ok = limits.check_bytes(p.info.width, p.info.height, bpp); !ok) return std::unexpected(ok.error());
    std::uint64_t part_bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t{p.info.width} * p.info.height, bpp, &part_bytes)) part_bytes = UINT64_MAX;
    if (__builtin_add_overflow(total, part_bytes, &total)) total = UINT64_MAX;
    // OpenEXR sizes its decompression buffers by the tile, which may exceed the window.
    if (p.info.tiled || p.tile_x != 0 || p.tile_y != 0) {
      std::uint64_t tile_bytes = 0;
      if (p.tile_x > limits.max_width || p.tile_y > limits.max_height ||
          __builtin_mul_overflow(std::uint64_t{p.tile_x} * p.tile_y, bpp, &tile_bytes) || tile_bytes > limits.max_alloc)
        return std::unexpected(CodecError::limit("tile " + std::to_string(p.tile_x) + "x" + std::to_string(p.tile_y) +
                                                 " exceeds the limits"));
    }
  }
  if (total > limits.max_alloc)
    return std::unexpected(CodecError::limit(std::to_string(total) + " bytes across " + std::to_string(meta->parts.size()) +
                                             " parts exceed max_alloc " + std::to_string(limits.max_alloc)));
  if (auto ok = check_chunk_tables(*meta, bytes.size()); !ok) return std::unexpected(ok.error());
  // OpenEXR's own reading of the headers must agree.
  try {
    MemoryStream stream(bytes);
    Imf::MultiPartInputFile file(stream, 0);
    if (static_cast<std::size_t>(file.parts()) != meta->parts.size())
      return std::unexpected(exr_malformed("the part count is inconsistent"));
  } catch (const std::exception& e) {
    return std::unexpected(exr_malformed(e.what()));
  }
  return meta;
}

// ---- Memory stream ----------------------------------------------------------------------

MemoryStream::MemoryStream(std::span<const std::uint8_t> bytes) : Imf::IStream("memory"), bytes_(bytes) {}

bool MemoryStream::isMemoryMapped() const { return true; }

char* MemoryStream::readMemoryMapped(int n) {
  if (n < 0 || static_cast<std::uint64_t>(n) > bytes_.size() - std::min<std::uint64_t>(pos_, bytes_.size()))
    throw std::runtime_error("unexpected end of file");
  if (check_chunk) check_chunk(pos_, n);
  // OpenEXR only reads through the pointer; the const is dropped for its signature alone.
  char* p = const_cast<char*>(reinterpret_cast<const char*>(bytes_.data() + pos_));
  pos_ += static_cast<std::uint64_t>(n);
  return p;
}

bool MemoryStream::read(char c[], int n) {
  if (n < 0 || pos_ > bytes_.size() || static_cast<std::uint64_t>(n) > bytes_.size() - pos_)
    throw std::runtime_error("unexpected end of file");
  if (n > 0) std::memcpy(c, bytes_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::uint64_t>(n);
  return pos_ < bytes_.size();
}

std::uint64_t MemoryStream::tellg() { return pos_; }
void MemoryStream::seekg(std::uint64_t pos) { pos_ = pos; }

std::string latin1_text(std::string_view b) {
  std::string s;
  s.reserve(b.size());
  utf8::append_latin1(s, b);
  return s;
}

}  // namespace brevanto::codecs::exr
