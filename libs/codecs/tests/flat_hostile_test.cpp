// Hostile FITS, Netpbm/PFM and Targa inputs: each gives an image or a clear error, never a
// crash, a hang or an allocation sized by a header that the file does not back.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "codecs/decode.hpp"
#include "codecs/image.hpp"

namespace brevanto {
namespace flat_hostile_test {

using codecs::Format;
using Bytes = std::vector<std::uint8_t>;

// The view's length decides how much is copied, so a test file gets no terminating NUL added.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Parts are appended in list order, which keeps a FITS header in front of its data.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// FITS cards: 80 columns, value right-aligned in columns 11-30; END and padding added.
std::string fits_card(const std::string& key, const std::string& value) {
  // The key is padded or cut to 8 columns and "= " fills columns 9 and 10. For BITPIX 8, 19 spaces
  // follow and the digit lands in column 30. A value longer than 20 characters gets no padding and
  // runs past column 30; std::min keeps the unsigned subtraction from wrapping to a huge count of
  // spaces.
  std::string c = (key + std::string(8, ' ')).substr(0, 8) + "= " + std::string(20 - std::min<std::size_t>(20, value.size()), ' ') + value;
  // Each card must be exactly 80 bytes: fits_header joins them without separators, so one of
  // another length would shift those behind it.
  return (c + std::string(80, ' ')).substr(0, 80);
}
Bytes fits_header(const std::vector<std::string>& cards, bool pad = true) {
  std::string h;
  for (const std::string& c : cards) h += c;
  h += "END";
  h.append(77, ' ');
  // Rounds up to whole 2880-byte blocks: five cards and END take 480 bytes and become 2880, while
  // an exact multiple stays as it is. With pad false the same header ends at byte 480, which the
  // "not whole blocks" case needs.
  if (pad) h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return bytes_of(h);
}
// Values are passed as text so that a case can write negative, oversized or quoted ones unchanged.
// NAXIS is taken from the number of axes, so the count agrees with the axis cards that follow it.
std::vector<std::string> fits_primary(const std::string& bitpix, std::vector<std::string> axes) {
  std::vector<std::string> cards = {fits_card("SIMPLE", "T"), fits_card("BITPIX", bitpix),
                                    fits_card("NAXIS", std::to_string(axes.size()))};
  // Axis cards are numbered from 1, so axes[0] becomes NAXIS1.
  for (std::size_t i = 0; i < axes.size(); ++i) cards.push_back(fits_card("NAXIS" + std::to_string(i + 1), axes[i]));
  return cards;
}
// `data` counts the zero bytes behind the header and is not derived from the axes, so a header can
// claim more than follows. Axes of 100 x 100 at BITPIX 8 claim 10000 bytes, while 2880 * 3 + 100
// supplies 8740.
Bytes fits_image(const std::string& bitpix, std::vector<std::string> axes, std::vector<std::string> extra = {},
                 std::size_t data = 2880) {
  auto cards = fits_primary(bitpix, std::move(axes));
  // Extra cards go in before fits_header appends END, which closes the header.
  cards.insert(cards.end(), extra.begin(), extra.end());
  return join({fits_header(cards), Bytes(data, 0)});
}

// A header-only primary followed by `n` empty image extensions.
Bytes fits_many_extensions(std::size_t n) {
  // NAXIS 0 means no data, so the next header starts right at the following block. Each header
  // here fits one block: n = 1200 gives 1201 blocks, or 3458880 bytes.
  Bytes out = fits_header({fits_card("SIMPLE", "T"), fits_card("BITPIX", "8"), fits_card("NAXIS", "0"), fits_card("EXTEND", "T")});
  const Bytes ext = fits_header({fits_card("XTENSION", "'IMAGE   '"), fits_card("BITPIX", "8"), fits_card("NAXIS", "0"),
                                 fits_card("PCOUNT", "0"), fits_card("GCOUNT", "1")});
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), ext.begin(), ext.end());
  return out;
}

// An 18-byte header for a 2 x 2 image without ID field or colour map, then `body` filler bytes.
// The caller picks the length: uncompressed, four pixels take 12 bytes at 24 bits and 16 at 32
// bits.
Bytes tga(std::uint8_t type, std::uint8_t depth, std::uint8_t descriptor, std::size_t body) {
  Bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, depth, descriptor};
  b.resize(b.size() + body, 0x40);
  return b;
}

// The loop holds `decodes` to both outcomes: a case marked true fails when refused, and one marked
// false fails when it gives an image.
struct Case {
  const char* what;
  Format format;
  Bytes file;
  bool decodes;       // an image is a valid outcome
  std::string error;  // when refused: a prefix of the message (empty: any clear message)
};

TEST(FlatHostile, HeadersThatLieGiveImagesOrClearErrors) {
  const float nan = std::nanf("");
  // A negative scale marks little-endian samples, so the loop below writes the low byte first:
  // -infinity, 0xFF800000, is stored as 00 00 80 FF. The two floats fill the 2 x 1 raster exactly.
  Bytes pfm_nan = bytes_of("Pf 2 1 -1.0\n");
  for (const float v : {nan, -INFINITY}) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) pfm_nan.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  // Some sizes aim at the arithmetic itself: 65536 * 65536 * 4294967296 is 2^64, which wraps to 0
  // in 64 bits, and a product of 0 would pass an upper limit.
  const std::vector<Case> cases = {
      // FITS
      {"fits axes product over 64 bits", Format::Fits,
       fits_image("8", {"2", "2", "9223372036854775807", "4"}), false, ""},
      {"fits third axis huge", Format::Fits, fits_image("16", {"65536", "65536", "4294967296"}), false, "limit exceeded"},
      {"fits negative axis", Format::Fits, fits_image("8", {"-1", "2"}), false, ""},
      {"fits BITPIX 7", Format::Fits, fits_image("7", {"1", "1"}), false, "Fits: malformed data: invalid BITPIX 7"},
      {"fits BITPIX -16", Format::Fits, fits_image("-16", {"1", "1"}), false, "Fits: malformed data: invalid BITPIX -16"},
      {"fits BITPIX 0", Format::Fits, fits_image("0", {"1", "1"}), false, "Fits: malformed data: invalid BITPIX 0"},
      {"fits BITPIX text", Format::Fits, fits_image("'8'", {"1", "1"}), false, ""},
      {"fits BLANK on floats is ignored", Format::Fits, fits_image("-32", {"2", "1"}, {fits_card("BLANK", "0")}), true, ""},
      {"fits header not whole blocks", Format::Fits, fits_header(fits_primary("8", {"1", "1"}), false), false, ""},
      {"fits data block cut", Format::Fits, fits_image("8", {"100", "100"}, {}, 2880 * 3 + 100), false,
       "Fits: malformed data: truncated data"},
      {"fits 1200 empty extensions", Format::Fits, fits_many_extensions(1200), false, ""},
      {"fits empty file", Format::Fits, {}, false, ""},
      // Netpbm and PFM
      {"pnm comments between every header token", Format::Pnm,
       bytes_of("P5#a\n#b\n2#c\n#d\n1#e\n255\n\x01\x02"), true, ""},
      {"pnm comments inside a plain raster", Format::Pnm, bytes_of("P2 2 1 255 1 # one\n#two\n 2 # end"), true, ""},
      {"pnm comment never ends", Format::Pnm, bytes_of("P5 2 1 # to the end"), false, ""},
      {"pam depth 0", Format::Pnm, bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\nENDHDR\n"), false, ""},
      {"pam depth 4294967295", Format::Pnm,
       bytes_of("P7\nWIDTH 65536\nHEIGHT 65536\nDEPTH 4294967295\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n"), false, ""},
      {"pam depth 2 with rgb type", Format::Pnm,
       bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02"), false, ""},
      // TUPLTYPE takes the next token, so an empty one swallows ENDHDR and the raster byte is a field name.
      {"pam empty TUPLTYPE", Format::Pnm, bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE\nENDHDR\n\x01"),
       false, "Pnm: malformed data: unknown PAM header field"},
      {"pam TUPLTYPE overlong slash", Format::Pnm, bytes_of("P7\nTUPLTYPE \xC0\xAF\nENDHDR\n"), false,
       "Pnm: malformed data: bad TUPLTYPE"},
      {"pam TUPLTYPE surrogate", Format::Pnm, bytes_of("P7\nTUPLTYPE \xED\xA0\x80\nENDHDR\n"), false,
       "Pnm: malformed data: bad TUPLTYPE"},
      {"pam ENDHDR first", Format::Pnm, bytes_of("P7\nENDHDR\n"), false, "Pnm: malformed data: incomplete PAM header"},
      {"pfm NaN and -inf samples", Format::Pnm, pfm_nan, true, ""},
      {"pfm scale -0", Format::Pnm, bytes_of("Pf 1 1 -0.0\n\0\0\0\0"), false, "Pnm: malformed data: invalid PFM scale"},
      {"pfm scale overflows float", Format::Pnm, bytes_of("Pf 1 1 -1e999\n\0\0\0\0"), false, ""},
      // Targa descriptors
      {"tga interleave bits", Format::Tga, tga(2, 24, 0xC0, 12), true, ""},
      {"tga 8 alpha bits on 24-bit", Format::Tga, tga(2, 24, 0x08, 12), true, ""},
      {"tga 15 alpha bits on 32-bit", Format::Tga, tga(2, 32, 0x0F, 16), true, ""},
      {"tga right-to-left, top origin", Format::Tga, tga(2, 32, 0x38, 16), true, ""},
      {"tga depth 13", Format::Tga, tga(2, 13, 0x00, 16), false, ""},
      {"tga rle of a colour-mapped type without map", Format::Tga, tga(9, 8, 0x00, 16), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case names the format, so even the empty file is judged as FITS and needs no
    // recognizable signature.
    const auto im = codecs::decode_as_with(c.format, c.file, codecs::Limits{});
    if (im) {
      EXPECT_TRUE(c.decodes) << "decoded " << im->width << "x" << im->height;
      continue;
    }
    const std::string m = im.error().message();
    EXPECT_FALSE(c.decodes) << m;
    EXPECT_FALSE(m.empty());
    // An empty expected prefix equals the empty substring of any message, which is why emptiness
    // is checked separately above.
    EXPECT_EQ(m.substr(0, c.error.size()), c.error) << m;
  }
}

}  // namespace flat_hostile_test
}  // namespace brevanto
