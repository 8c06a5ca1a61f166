#include "base/base64.hpp"

#include <array>

namespace brevanto::base64 {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The sextet of each byte: 0..63 for the alphabet, 64 for "=", 65 for the skipped
// whitespace, 66 for everything else.
constexpr std::uint8_t kBase64Pad = 64;
constexpr std::uint8_t kBase64Space = 65;
constexpr std::uint8_t kBase64Bad = 66;

constexpr std::array<std::uint8_t, 256> make_base64_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& e : t) e = kBase64Bad;
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i)
    t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
  t['='] = kBase64Pad;
  t[' '] = t['\t'] = t['\n'] = t['\f'] = t['\r'] = kBase64Space;
  return t;
}
constexpr std::array<std::uint8_t, 256> kBase64Table = make_base64_table();

// Walks the groups of four significant characters, calling `group(sextets, bytes)` with
// the group's four values ("=" as 0) and the number of bytes it gives. False when the
// text is not valid.
template <class F>
bool walk_groups(std::string_view text, F&& group) {
  std::array<std::uint8_t, 4> q{};
  std::size_t n = 0;
  for (const char ch : text) {
    const std::uint8_t c = kBase64Table[static_cast<unsigned char>(ch)];
    if (c == kBase64Space) continue;
    if (c == kBase64Bad) return false;
    q[n++] = c;
    if (n < 4) continue;
    n = 0;
    // The "=" characters that end the group; one before a character of the alphabet is
    // not at the end and so not allowed.
    std::size_t pads = 0;
    while (pads < 4 && q[3 - pads] == kBase64Pad) ++pads;
    for (std::size_t i = 0; i < 4 - pads; ++i)
      if (q[i] == kBase64Pad) return false;
    for (auto& s : q)
      if (s == kBase64Pad) s = 0;
    group(q, pads == 0 ? 3u : pads == 1 ? 2u : 1u);
  }
  return n == 0;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t w = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            bytes[i + 2];
    out += kBase64Alphabet[(w >> 18) & 63];
    out += kBase64Alphabet[(w >> 12) & 63];
    out += kBase64Alphabet[(w >> 6) & 63];
    out += kBase64Alphabet[w & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t w = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) w |= std::uint32_t{bytes[i + 1]} << 8;
    out += kBase64Alphabet[(w >> 18) & 63];
    out += kBase64Alphabet[(w >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(w >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::size_t> decoded_size(std::string_view text) {
  std::size_t size = 0;
  if (!walk_groups(text, [&](const std::array<std::uint8_t, 4>&, unsigned n) { size += n; }))
    return std::nullopt;
  return size;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  const auto size = decoded_size(text);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(*size);
  walk_groups(text, [&](const std::array<std::uint8_t, 4>& q, unsigned n) {
    const std::uint32_t w = (std::uint32_t{q[0]} << 18) | (std::uint32_t{q[1]} << 12) |
                            (std::uint32_t{q[2]} << 6) | q[3];
    out.push_back(static_cast<std::uint8_t>(w >> 16));
    if (n > 1) out.push_back(static_cast<std::uint8_t>(w >> 8));
    if (n > 2) out.push_back(static_cast<std::uint8_t>(w));
  });
  return out;
}

}  // namespace brevanto::base64
