// The four built-in fonts: deflated at build time from Debian's font packages into a
// generated source (tools/pack_fonts.cpp), inflated once per process on first use.
#include <zlib.h>

#include <mutex>

#include "text/fonts/font_db.hpp"

namespace brevanto::text::fonts {

namespace packed {
extern const std::span<const unsigned char> inter_regular;
extern const std::span<const unsigned char> inter_medium;
extern const std::span<const unsigned char> inter_semibold;
extern const std::span<const unsigned char> jetbrains_mono_regular;
}  // namespace packed

std::vector<std::uint8_t> inflate_font(std::span<const std::uint8_t> deflated) {
  std::vector<std::uint8_t> out;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(deflated.size(), UINT32_MAX));
  // One byte past the limit tells an output of exactly 16 MiB from a longer one.
  constexpr std::size_t kChunk = 1 << 16;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t have = out.size();
    if (have > kMaxInflatedFont) break;
    const std::size_t room = std::min(kChunk, kMaxInflatedFont + 1 - have);
    out.resize(have + room);
    z.next_out = out.data() + have;
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(have + room - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated input
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || out.size() > kMaxInflatedFont) return {};
  return out;
}

std::span<const std::uint8_t> builtin_font(Builtin b) {
  static std::once_flag once[4];
  static std::vector<std::uint8_t> bytes[4];
  const auto i = static_cast<std::size_t>(b);
  std::call_once(once[i], [i] {
    const std::span<const unsigned char>* data[4] = {&packed::inter_regular, &packed::inter_medium,
                                                     &packed::inter_semibold, &packed::jetbrains_mono_regular};
    bytes[i] = inflate_font(*data[i]);
  });
  return bytes[i];
}

}  // namespace brevanto::text::fonts
