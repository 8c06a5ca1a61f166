/*
 * Collects the text chunks of a PNG file and its XMP packet into Metadata, within a budget counted
 * in UTF-8 bytes. read_text_metadata walks the chunks, checks and splits the text ones, and has
 * bounded_text decode their contents. idat_run applies the same chunk bounds to find the pixel
 * data, so that a later walk can step over it. A damaged text chunk is passed over, while text
 * beyond the budget fails the whole read.
 */
#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "codecs/byte_order.hpp"
#include "codecs/png/png.hpp"

namespace brevanto::codecs::png {

namespace {

bool valid_utf8(std::string_view s) { return utf8::is_well_formed(s); }

// Latin-1 bytes from 0x80 up take two bytes in UTF-8, so E9 counts twice. Knowing the size
// beforehand lets the limit be tested before anything is converted.
std::uint64_t latin1_utf8_size(std::span<const std::uint8_t> s) {
  std::uint64_t n = s.size();
  for (std::uint8_t c : s) n += c >= 0x80;
  return n;
}

}  // namespace

CodecError text_limit() { return CodecError::limit("PNG decoded text metadata exceeds max_alloc"); }

CodecError map_png_err(const DecoderError& e) {
  if (e.memory_limit) return CodecError::limit("PNG decoder memory limit");
  return CodecError::malformed(Format::Png, e.text);
}

// Has three outcomes: the decoded UTF-8 text, an empty optional for contents that cannot be
// decoded, which the caller skips, and an error when the text would exceed limit.
std::expected<std::optional<std::string>, CodecError> bounded_text(std::span<const std::uint8_t> data,
                                                                    bool compressed, bool latin1,
                                                                    std::uint64_t limit) {
  if (!compressed) {
    const std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());
    if (!latin1 && !valid_utf8(raw)) return std::optional<std::string>{};
    const std::uint64_t size = latin1 ? latin1_utf8_size(data) : data.size();
    if (size > limit) return std::unexpected(text_limit());
    std::string out;
    if (latin1) utf8::append_latin1(out, {reinterpret_cast<const char*>(data.data()), data.size()});
    else out.assign(raw);
    return std::optional<std::string>(std::move(out));
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::optional<std::string>{};
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
  std::string out;
  // Inflating in 8 KiB steps with the limit tested before each append keeps a small chunk that
  // expands enormously from filling memory.
  std::array<std::uint8_t, 8192> step{};
  bool ended = false;
  while (true) {
    zs.next_out = step.data();
    zs.avail_out = static_cast<uInt>(step.size());
    const uInt in_before = zs.avail_in;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = step.size() - zs.avail_out;
    // Z_BUF_ERROR is tolerated if the call still produced bytes; any other code leaves ended
    // false.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0)) break;
    if (produced == 0 && zs.avail_in == in_before && rc != Z_STREAM_END) break;  // no progress
    const std::uint64_t grow = latin1 ? latin1_utf8_size({step.data(), produced}) : produced;
    if (out.size() + grow > limit) {
      inflateEnd(&zs);
      return std::unexpected(text_limit());
    }
    if (latin1) utf8::append_latin1(out, {reinterpret_cast<const char*>(step.data()), produced});
    else out.append(reinterpret_cast<const char*>(step.data()), produced);
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
  }
  inflateEnd(&zs);
  // A stream that stops early drops its text as a whole; a partial text is not returned.
  if (!ended) return std::optional<std::string>{};
  if (!valid_utf8(out)) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(out));
}

// Returns the half-open byte range of the first consecutive IDAT chunks. It is empty when no whole
// IDAT comes before IEND or the end; a chunk cut short ends the run before it.
ChunkSkip idat_run(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 8) return {};
  // The walk of read_text_metadata, up to the first IDAT chunk and on through its run.
  const auto whole_chunk = [&](std::size_t pos) -> std::optional<std::size_t> {
    if (n - pos < 8) return std::nullopt;
    const std::uint32_t len = byte_order::rd32(bytes.data() + pos, true);
    // The 12 bytes are length, type and CRC. A chunk at 33 with 100 data bytes puts the next one
    // at 145. Comparing with n - pos avoids overflow.
    if (len >= 0x80000000u || std::uint64_t{len} + 12 > n - pos) return std::nullopt;
    return pos + 12 + len;
  };
  const auto is = [&](std::size_t pos, const char* type) { return std::memcmp(bytes.data() + pos + 4, type, 4) == 0; };
  std::size_t pos = 8;
  while (true) {
    const auto next = whole_chunk(pos);
    if (!next || is(pos, "IEND")) return {};
    if (is(pos, "IDAT")) break;
    pos = *next;
  }
  ChunkSkip run{pos, pos};
  while (true) {
    const auto next = whole_chunk(run.to);
    if (!next || !is(run.to, "IDAT")) return run;
    run.to = *next;
  }
}

std::expected<void, CodecError> read_text_metadata(std::span<const std::uint8_t> bytes, std::uint64_t budget,
                                                   Metadata& meta, ChunkSkip skip) {
  if (bytes.size() < 8) return {};
  using Entry = std::pair<std::string, std::string>;
  // One list per chunk kind, so meta.text receives tEXt, then zTXt, then iTXt entries, with file
  // order kept within a kind.
  std::vector<Entry> lists[3];
  std::size_t pos = 8;
  const std::size_t n = bytes.size();
  while (n - pos >= 8) {
    // Zero means there is no run to skip, as chunks start at offset 8.
    if (skip.from != 0 && pos == skip.from) {
      // The run holds only whole IDAT chunks: stepping over them reads nothing, and bytes
      // that end inside the run would have ended the walk there.
      if (skip.to > n) break;
      pos = skip.to;
      continue;
    }
    const std::uint32_t len = byte_order::rd32(bytes.data() + pos, true);
    if (len >= 0x80000000u) break;
    if (std::uint64_t{len} + 12 > n - pos) break;
    const std::uint8_t* type = bytes.data() + pos + 4;
    const std::uint8_t* data = type + 4;
    const std::size_t chunk_end = pos + 12 + len;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    int kind = std::memcmp(type, "tEXt", 4) == 0 ? 0 : std::memcmp(type, "zTXt", 4) == 0 ? 1
             : std::memcmp(type, "iTXt", 4) == 0 ? 2 : -1;
    const std::size_t here = pos;
    // Moves on before the checks below, so each continue leads to the next chunk.
    pos = chunk_end;
    if (kind < 0 || len == 0) continue;
    const std::uint32_t stored_crc = byte_order::rd32(data + len, true);
    // The CRC covers the type as well as the data, hence len + 4.
    if (crc32(0, bytes.data() + here + 4, len + 4) != stored_crc) continue;
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, len));
    if (nul == nullptr) continue;
    const std::size_t key_len = static_cast<std::size_t>(nul - data);
    if (key_len < 1 || key_len > 79) continue;
    std::size_t at = key_len + 1;  // offset inside data
    bool compressed = false, latin1 = true;
    if (kind == 1) {
      if (at >= len || data[at] != 0) continue;
      compressed = true;
      ++at;
    } else if (kind == 2) {
      // The terminator lies inside data, so at is at most len and the subtraction cannot wrap.
      if (len - at < 2) continue;
      const std::uint8_t flag = data[at], method = data[at + 1];
      // The method byte matters only for compressed text; with flag 0 it is ignored.
      if (flag > 1 || (flag == 1 && method != 0)) continue;
      at += 2;
      if (at >= len) continue;
      const std::uint8_t* lang_end = static_cast<const std::uint8_t*>(std::memchr(data + at, 0, len - at));
      if (lang_end == nullptr) continue;
      bool ascii = true;
      for (const std::uint8_t* p = data + at; p < lang_end; ++p) ascii = ascii && *p < 0x80;
      if (!ascii) continue;
      at = static_cast<std::size_t>(lang_end - data) + 1;
      const std::uint8_t* tk_end =
          at <= len ? static_cast<const std::uint8_t*>(std::memchr(data + at, 0, len - at)) : nullptr;
      if (tk_end == nullptr) continue;
      if (!valid_utf8({reinterpret_cast<const char*>(data + at), static_cast<std::size_t>(tk_end - (data + at))}))
        continue;
      at = static_cast<std::size_t>(tk_end - data) + 1;
      compressed = flag == 1;
      latin1 = false;
    }
    std::string key;
    utf8::append_latin1(key, {reinterpret_cast<const char*>(data), key_len});
    const std::uint64_t k = key.size();
    // The text may use what the key leaves of the budget, or nothing if the key alone exceeds it.
    const auto text = bounded_text({data + at, len - at}, compressed, latin1, budget < k ? 0 : budget - k);
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;
    const std::uint64_t t = (*text)->size();
    if (budget < k || budget - k < t) return std::unexpected(text_limit());
    // The budget shrinks across chunks, so it bounds the sum of keys and texts, XMP included. A
    // later XMP packet replaces an earlier one.
    budget -= k + t;
    // format identifier: the keyword of XMP's iTXt chunk.
    if (key == "XML:com.adobe.xmp") meta.xmp = std::move(**text);
    else lists[kind].emplace_back(std::move(key), std::move(**text));
  }
  // Reached after every way out of the walk, so texts read before a truncated chunk are kept. An
  // exceeded budget returns earlier and leaves meta.text untouched.
  for (auto& l : lists)
    for (auto& e : l) meta.text.push_back(std::move(e));
  return {};
}

}  // namespace brevanto::codecs::png
