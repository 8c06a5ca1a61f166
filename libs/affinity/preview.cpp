/*
 * Finds the embedded thumbnail through an offset in the container header, checks its record, then
 * walks the PNG chunk by chunk. Nothing is copied or decoded: the result is a view into the input
 * with the size from the PNG header, so the input must outlive it. Each length test comes before
 * the reads it covers, and the first failed check decides the error returned.
 */
#include "affinity/preview.hpp"

#include <cstring>

#include "affinity/bytes.hpp"

namespace brevanto::affinity::preview {

Result<Preview> preview(std::span<const std::uint8_t> b) {
  if (auto ok = container::check_header(b); !ok) return std::unexpected(ok.error());
  const Error truncated = Error::damaged("truncated record");
  // The header check has to run first, since this read has no length test of its own.
  const std::uint64_t t = le64(b, 24);
  if (t == 0) return std::unexpected(Error::unsupported("no embedded preview"));
  if (t < 72) return std::unexpected(Error::damaged("thumbnail overlaps the file header"));
  if (t > b.size()) return std::unexpected(Error::damaged("thumbnail offset outside file"));
  // Bytes left from the record's start. It is compared in steps, so a wrong marker or version is
  // reported ahead of a truncated record.
  const std::uint64_t r = b.size() - t;
  static constexpr std::uint8_t marker[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'T', 'h', 'm', 'b'};
  if (r < 8) return std::unexpected(truncated);
  if (std::memcmp(b.data() + t, marker, 8) != 0) return std::unexpected(Error::damaged("missing indexed thumbnail"));
  if (r < 12) return std::unexpected(truncated);
  const Error version = Error::unsupported("thumbnail record version or encoding");
  if (le32(b, t + 8) != 1) return std::unexpected(version);
  if (r < 29) return std::unexpected(truncated);
  if (b[t + 28] != 1) return std::unexpected(version);
  const std::uint32_t l = le32(b, t + 24);
  if (l > kMaxPng) return std::unexpected(Error::limit("encoded preview exceeds 16 MiB"));
  // The lengths must agree with each other. The PNG starts 29 bytes into the record, and for a PNG
  // of 1000 bytes the field at 12 must hold 1013.
  if (le32(b, t + 16) != 29 || le32(b, t + 20) != 0 || le32(b, t + 12) != static_cast<std::uint64_t>(l) + 13)
    return std::unexpected(Error::damaged("inconsistent thumbnail record lengths"));
  if (r < 29 + static_cast<std::uint64_t>(l) || l < 8) return std::unexpected(truncated);
  const auto png = b.subspan(t + 29, l);
  const Error not_png = Error::damaged("thumbnail is not a PNG");
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(png.data(), signature, 8) != 0) return std::unexpected(not_png);
  if (l < 12) return std::unexpected(truncated);
  // The first chunk must be a 13-byte IHDR, which puts width and height at bytes 16 and 20 of the
  // PNG.
  if (be32(png, 8) != 13) return std::unexpected(not_png);
  if (l < 16) return std::unexpected(truncated);
  if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) return std::unexpected(not_png);
  if (l < 24) return std::unexpected(truncated);
  const std::uint32_t width = be32(png, 16), height = be32(png, 20);
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
    return std::unexpected(Error::limit("preview dimensions must be 1..4096"));

  bool seen_idat = false, after_idat = false, seen_plte = false;
  std::uint64_t u = 8;
  bool first = true;
  while (true) {
    if (u + 4 > l) return std::unexpected(truncated);
    const std::uint64_t length = be32(png, u);
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the 12. For
    // the IHDR at 8 with length 13, the checksum is at 29 and the next chunk at 33.
    const std::uint64_t end = u + length + 12;
    if (end < u) return std::unexpected(Error::damaged("offset overflow"));
    if (end > l) return std::unexpected(truncated);
    // The checksum covers type and data but not the length field.
    const auto body = png.subspan(u + 4, length + 4);
    if (crc32_of(body) != be32(png, u + 8 + length)) return std::unexpected(Error::damaged("PNG chunk checksum"));
    char type[4];
    std::memcpy(type, png.data() + u + 4, 4);
    for (char c : type)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::unexpected(Error::damaged("PNG chunk type"));
    const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
    const bool idat = is("IDAT");
    // An upper-case first letter marks a chunk that decoders must understand, so unknown ones are
    // refused here, while unknown optional chunks pass.
    if (type[0] >= 'A' && type[0] <= 'Z') {
      if (is("IHDR")) {
        if (!first) return std::unexpected(Error::damaged("duplicate PNG header"));
      } else if (is("PLTE")) {
        if (seen_idat || seen_plte) return std::unexpected(Error::damaged("PNG palette order"));
        seen_plte = true;
      } else if (idat) {
        if (after_idat) return std::unexpected(Error::damaged("non-contiguous PNG image data"));
      } else if (is("IEND")) {
        if (!seen_idat) return std::unexpected(Error::damaged("PNG has no image data"));
        // IEND must be empty and finish exactly at the recorded length. It is the only successful
        // way out of the loop.
        if (length != 0 || end != l) return std::unexpected(Error::damaged("PNG end or trailing data"));
        return Preview{png, width, height};
      } else {
        return std::unexpected(Error::unsupported("unknown critical PNG chunk"));
      }
    } else {
      if (is("acTL") || is("fcTL") || is("fdAT")) return std::unexpected(Error::unsupported("animated PNG preview"));
      if (is("iCCP") || is("iTXt") || is("zTXt"))
        return std::unexpected(Error::unsupported("compressed PNG metadata in the preview"));
    }
    // Any other chunk after image data closes the run, so the order IDAT, tEXt, IDAT fails at the
    // third chunk.
    if (idat) seen_idat = true;
    else if (seen_idat) after_idat = true;
    first = false;
    u = end;
  }
}

}  // namespace brevanto::affinity::preview
