// The process-wide English dictionary over the word list stored in the program.
#include <zlib.h>

#include <string>

#include "base/utf8.hpp"
#include "text/spell/spell.hpp"

namespace brevanto::text::spell {
namespace {

// BREVANTO_ENGLISH_LIST_GZ and BREVANTO_ENGLISH_NOTICE, made at build time by
// tools/spell_wordlist.py.
#include "text/spell/english_list.inc"

constexpr unsigned char kListGz[] = {BREVANTO_ENGLISH_LIST_GZ};
constexpr unsigned char kNotice[] = {BREVANTO_ENGLISH_NOTICE};

// The member's text. Decompression that stops early (a damaged member) keeps what it read
// until then. The output is bounded by the stored member's own size times zlib's largest
// ratio, so nothing grows without limit.
std::string inflate_member(std::string_view gz) {
  std::string out;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  const std::size_t bound = gz.size() * 1032 + 64;
  char buffer[1 << 14];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (rc != Z_OK || out.size() > bound) break;
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

std::string_view english_list_gz() {
  return {reinterpret_cast<const char*>(kListGz), sizeof kListGz};
}
std::string_view english_notice() {
  return {reinterpret_cast<const char*>(kNotice), sizeof kNotice};
}

const Dictionary& Dictionary::english() {
  static const Dictionary D = [] {
    const std::string text = inflate_member(english_list_gz());
    return from_list(utf8::is_well_formed(text) ? std::string_view(text) : std::string_view());
  }();
  return D;
}

}  // namespace brevanto::text::spell
