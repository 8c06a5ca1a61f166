#include <gtest/gtest.h>

#include "codecs/decode.hpp"
#include "codecs/png/png.hpp"
#include "png_builder.hpp"

namespace brevanto {
namespace png_text_test {

using png_builder::Png;
using Texts = std::vector<std::pair<std::string, std::string>>;

codecs::Metadata read(const Png& p, std::uint64_t budget = 1 << 20) {
  codecs::Metadata m;
  auto r = codecs::png::read_text_metadata(p.data, budget, m);
  EXPECT_TRUE(r) << r.error().message();
  return m;
}

TEST(PngText, OrderKindsAndSkippedChunks) {
  Png p;
  p.ihdr(1, 1)
      .itext("I1", "utf8 \xC3\xA9")
      .ztext("Z1", {'z', 0xE9})
      .text("T1", "one")
      .text("Bad", "crc", false)
      .chunk("tEXt", png_builder::bytes(std::string(80, 'k') + std::string(1, '\0') + "long key"))
      .ztext("Z2", {'x'}, 1)        // unknown compression method
      .ztext("Z3", std::vector<std::uint8_t>(300, 'c'), 0, true)  // corrupt stream
      .chunk("tEXt", png_builder::bytes("nokeyterminator"))
      .itext("I2", "bad \xFF utf8")
      .text("T2", "caf\xE9")
      .gray_idat(1, 1, 0)
      .text("T3", "after image data")
      .end()
      .text("T4", "after IEND");
  const codecs::Metadata m = read(p);
  EXPECT_EQ(m.text, (Texts{{"T1", "one"}, {"T2", "caf\xC3\xA9"}, {"T3", "after image data"}, {"Z1", "z\xC3\xA9"},
                           {"I1", "utf8 \xC3\xA9"}}));
  EXPECT_FALSE(m.xmp);
}

TEST(PngText, XmpKeywordReplacesAndStaysOutOfTheTexts) {
  Png p;
  p.ihdr(1, 1).itext("XML:com.adobe.xmp", "<first/>", true).text("XML:com.adobe.xmp", "<second/>").text("a", "b").end();
  const codecs::Metadata m = read(p);
  EXPECT_EQ(m.xmp, "<second/>");
  EXPECT_EQ(m.text, (Texts{{"a", "b"}}));
}

TEST(PngText, BudgetCountsUtf8BytesOfKeywordAndText) {
  // Keyword "k" (1) + Latin-1 0xE9 twice (2 UTF-8 bytes each): 5 bytes in all.
  Png p;
  p.ihdr(1, 1).ztext("k", {0xE9, 0xE9}).end();
  EXPECT_EQ(read(p, 5).text, (Texts{{"k", "\xC3\xA9\xC3\xA9"}}));
  codecs::Metadata m;
  auto over = codecs::png::read_text_metadata(p.data, 4, m);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "limit exceeded: PNG decoded text metadata exceeds max_alloc");
  // A stream inflating past the budget fails; the same stream corrupted is only dropped.
  Png big;
  big.ihdr(1, 1).ztext("k", std::vector<std::uint8_t>(100000, 'a')).end();
  EXPECT_FALSE(codecs::png::read_text_metadata(big.data, 50000, m));
  Png broken;
  broken.ihdr(1, 1).ztext("k", std::vector<std::uint8_t>(100000, 'a'), 0, true).end();
  codecs::Metadata m2;
  EXPECT_TRUE(codecs::png::read_text_metadata(broken.data, 50000, m2));
  EXPECT_TRUE(m2.text.empty());
  // Two texts: the second one no longer fits.
  Png two;
  two.ihdr(1, 1).text("a", "12345").text("b", "12345").end();
  EXPECT_EQ(read(two, 12).text.size(), 2u);
  EXPECT_FALSE(codecs::png::read_text_metadata(two.data, 11, m));
}

TEST(PngText, BoundedTextRules) {
  const std::vector<std::uint8_t> e9 = {0xE9};
  auto t = codecs::png::bounded_text(e9, false, true, 2);
  ASSERT_TRUE(t && *t);
  EXPECT_EQ(**t, "\xC3\xA9");
  EXPECT_FALSE(codecs::png::bounded_text(e9, false, true, 1));
  auto dropped = codecs::png::bounded_text(e9, false, false, 10);  // not UTF-8
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);
  const auto z = png_builder::zlib(std::vector<std::uint8_t>(20000, 'q'));
  auto whole = codecs::png::bounded_text(z, true, true, 20000);
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ((*whole)->size(), 20000u);
  EXPECT_FALSE(codecs::png::bounded_text(z, true, true, 19999));
  auto cut = codecs::png::bounded_text(std::span(z).first(z.size() - 3), true, true, 20000);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(*cut);
}

TEST(PngText, MapPngErr) {
  EXPECT_EQ(codecs::png::map_png_err({"whatever", true}).message(), "limit exceeded: PNG decoder memory limit");
  EXPECT_EQ(codecs::png::map_png_err({"IHDR: CRC error", false}).message(), "Png: malformed data: IHDR: CRC error");
}

TEST(PngText, DecodeKeepsTextsAndSurvivesABadTrailingCrc) {
  Png p;
  p.ihdr(2, 2).text("Title", "before").gray_idat(2, 2, 9).text("Comment", "after", false).text("Author", "me").end();
  auto img = codecs::decode(p.data);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->data, (std::vector<std::uint8_t>(4, 9)));
  EXPECT_EQ(img->metadata.text, (Texts{{"Title", "before"}, {"Author", "me"}}));
  Png budget;
  budget.ihdr(2, 2).gray_idat(2, 2, 9).text("k", std::string(1000, 'v')).end();
  codecs::Limits l;
  l.max_alloc = 500;
  auto over = codecs::decode_with(budget.data, l);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "limit exceeded: PNG decoded text metadata exceeds max_alloc");
}

}  // namespace png_text_test
}  // namespace brevanto
