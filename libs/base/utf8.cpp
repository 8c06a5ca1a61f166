#include "base/utf8.hpp"

namespace brevanto::utf8 {

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    const char* run = p;
    while (p != end && static_cast<unsigned char>(*p) < 0x80) ++p;
    while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
      const int n = lossy_step(p, end);
      if (n < 0) break;
      p += n;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (p != end && static_cast<unsigned char>(*p) >= 0x80) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      p += -lossy_step(p, end);
    }
  }
  return out;
}

}  // namespace brevanto::utf8
