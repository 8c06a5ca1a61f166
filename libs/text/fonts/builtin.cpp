// The four built-in fonts: deflated at build time from Debian's font packages into a
// generated source (tools/pack_fonts.cpp), inflated once per process on first use.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <mutex>

#include "text/fonts/font_db.hpp"

namespace brevanto::text::fonts {

namespace packed {
extern const std::span<const unsigned char> inter_regular;
extern const std::span<const unsigned char> inter_medium;
extern const std::span<const unsigned char> inter_semibold;
extern const std::span<const unsigned char> jetbrains_mono_regular;
extern const std::size_t inter_regular_size;
extern const std::size_t inter_medium_size;
extern const std::size_t inter_semibold_size;
extern const std::size_t jetbrains_mono_regular_size;
}  // namespace packed

namespace {

// The deflated data is read once per process: its pages (of the program file, never
// written) go back to the system, so they and the inflated fonts are not resident together
// for the life of the process.
void builtin_release_pages(std::span<const unsigned char> data) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto p = static_cast<std::uintptr_t>(page);
  const auto first = reinterpret_cast<std::uintptr_t>(data.data());
  const std::uintptr_t begin = (first + p - 1) & ~(p - 1), end = (first + data.size()) & ~(p - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

std::vector<std::uint8_t> inflate_font(std::span<const std::uint8_t> deflated, std::size_t size_hint) {
  std::vector<std::uint8_t> out;
  out.reserve(std::min(size_hint, kMaxInflatedFont) + 1);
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
  // Never destroyed: the font scan, a detached thread, may read them while the process ends.
  static std::once_flag once[4];
  static std::vector<std::uint8_t>* const bytes = new std::vector<std::uint8_t>[4];
  const auto i = static_cast<std::size_t>(b);
  std::call_once(once[i], [i] {
    const std::span<const unsigned char>* data[4] = {&packed::inter_regular, &packed::inter_medium,
                                                     &packed::inter_semibold, &packed::jetbrains_mono_regular};
    const std::size_t sizes[4] = {packed::inter_regular_size, packed::inter_medium_size, packed::inter_semibold_size,
                                  packed::jetbrains_mono_regular_size};
    bytes[i] = inflate_font(*data[i], sizes[i]);
    builtin_release_pages(*data[i]);
  });
  return bytes[i];
}

}  // namespace brevanto::text::fonts
