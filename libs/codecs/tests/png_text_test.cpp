/*
 * Checks how text chunks of a PNG are gathered into metadata: which are kept, in what order, and
 * at which byte a budget turns into an error. Files are assembled in memory with the chunk builder
 * and handed to the text reader directly, and in one test to the full decoder. A damaged or
 * unusable text is dropped while reading goes on, whereas text beyond the budget fails the whole
 * call, so the tests check those two outcomes separately. The last test compares two ways of
 * walking the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "codecs/decode.hpp"
#include "codecs/png/png.hpp"
#include "png_builder.hpp"

namespace brevanto {
namespace png_text_test {

using png_builder::Png;
using Texts = std::vector<std::pair<std::string, std::string>>;

// The default budget is 1 MiB, far above what the tests relying on it need. A failed read is
// reported through EXPECT, since ASSERT cannot be used in a function that returns a value, so the
// caller still gets a Metadata.
codecs::Metadata read(const Png& p, std::uint64_t budget = 1 << 20) {
  codecs::Metadata m;
  auto r = codecs::png::read_text_metadata(p.data, budget, m);
  EXPECT_TRUE(r) << r.error().message();
  return m;
}

TEST(PngText, OrderKindsAndSkippedChunks) {
  Png p;
  // The 80-byte keyword is one past PNG's limit of 79. Its NUL is appended as a separate string
  // because a literal converted to std::string would stop at it.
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
  // The result is grouped by kind, tEXt before zTXt before iTXt, although I1 comes first in the
  // file; within tEXt the file order holds. Latin-1 0xE9 comes out as the two UTF-8 bytes C3 A9.
  // T4 is absent because it follows IEND.
  EXPECT_EQ(m.text, (Texts{{"T1", "one"}, {"T2", "caf\xC3\xA9"}, {"T3", "after image data"}, {"Z1", "z\xC3\xA9"},
                           {"I1", "utf8 \xC3\xA9"}}));
  EXPECT_FALSE(m.xmp);
}

TEST(PngText, XmpKeywordReplacesAndStaysOutOfTheTexts) {
  Png p;
  // The same keyword arrives first as a compressed iTXt and then as a tEXt; the later one wins.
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
  // One byte below the 5 needed, so the call fails instead of returning a shortened text.
  auto over = codecs::png::read_text_metadata(p.data, 4, m);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "limit exceeded: PNG decoded text metadata exceeds max_alloc");
  // A stream inflating past the budget fails; the same stream corrupted is only dropped.
  Png big;
  // Repeated letters deflate to far less than 50000 bytes, so it is the inflated size that breaks
  // the budget here.
  big.ihdr(1, 1).ztext("k", std::vector<std::uint8_t>(100000, 'a')).end();
  EXPECT_FALSE(codecs::png::read_text_metadata(big.data, 50000, m));
  Png broken;
  broken.ihdr(1, 1).ztext("k", std::vector<std::uint8_t>(100000, 'a'), 0, true).end();
  codecs::Metadata m2;
  EXPECT_TRUE(codecs::png::read_text_metadata(broken.data, 50000, m2));
  EXPECT_TRUE(m2.text.empty());
  // Two texts: the second one no longer fits.
  Png two;
  // Each text costs 1 keyword byte and 5 value bytes: 6 + 6 = 12 fits exactly, 11 does not.
  two.ihdr(1, 1).text("a", "12345").text("b", "12345").end();
  EXPECT_EQ(read(two, 12).text.size(), 2u);
  EXPECT_FALSE(codecs::png::read_text_metadata(two.data, 11, m));
}

TEST(PngText, BoundedTextRules) {
  const std::vector<std::uint8_t> e9 = {0xE9};
  // The result has two levels: an outer error means the limit was exceeded, an empty inner value
  // means the text is unusable and dropped. The flags say whether the input is zlib data and
  // whether it is Latin-1.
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
  // A zlib stream ends in a 4-byte Adler-32, so losing 3 bytes cuts only the checksum. The text is
  // still dropped, without an error.
  auto cut = codecs::png::bounded_text(std::span(z).first(z.size() - 3), true, true, 20000);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(*cut);
}

TEST(PngText, MapPngErr) {
  // With the flag set the message is replaced by the limit error; without it the message is kept
  // behind the malformed-data prefix.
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
  // The four pixel bytes fit in 500, but the text needs 1 + 1000 bytes.
  l.max_alloc = 500;
  auto over = codecs::decode_with(budget.data, l);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "limit exceeded: PNG decoded text metadata exceeds max_alloc");
}

// Stepping over the run of image data chunks that idat_run finds reads what the whole walk
// reads, for every prefix of files whose run is plain, interrupted by a text, broken by a
// length of 2^31 or more, or cut; and under a budget the texts after the run exceed.
TEST(PngText, SteppingOverTheImageDataReadsWhatTheWholeWalkReads) {
  // Returns the builder by reference so that calls chain on the same file. Each chunk carries its
  // own complete zlib stream, which does not matter to a test that only walks chunks.
  const auto idats = [](Png& p, int n) -> Png& {
    for (int i = 0; i < n; ++i) p.gray_idat(3, 2, static_cast<std::uint8_t>(i));
    return p;
  };
  // The checks after the loop use entries 0 and 4 by position, so new files belong at the end.
  std::vector<std::pair<const char*, png_builder::Bytes>> files;
  {
    Png p;
    p.ihdr(3, 2).text("before", "1").ztext("z", {'a', 'b'});
    idats(p, 3).text("after", "2").itext("XML:com.adobe.xmp", "<x/>").end();
    files.emplace_back("texts on both sides", p.data);
  }
  {
    Png p;
    p.ihdr(3, 2);
    idats(p, 2).text("between", "1");
    idats(p, 2).text("after", "2").end();
    files.emplace_back("a text between two runs", p.data);
  }
  {
    Png p;
    p.ihdr(3, 2).text("before", "1");
    idats(p, 2);
    // Offset of the next chunk's length field, whose top byte is overwritten below.
    const std::size_t huge = p.data.size();
    idats(p, 1).text("after", "2").end();
    p.data[huge] = 0x80;  // a length of 2^31 or more ends the walk
    files.emplace_back("a run broken by a huge length", p.data);
  }
  {
    Png p;
    p.ihdr(3, 2).text("a", "1").end().text("after IEND", "2");
    idats(p, 2).text("b", "3");
    files.emplace_back("IEND before the image data", p.data);
  }
  {
    Png p;
    p.ihdr(3, 2).text("a", "1").text("b", "2").end();
    files.emplace_back("no image data", p.data);
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // Found once in the complete file but used with each prefix, so the run may reach past the end
    // of the bytes being read.
    const codecs::png::ChunkSkip run = codecs::png::idat_run(bytes);
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      SCOPED_TRACE(n);
      // With a budget of 8, "between" + "1" fits exactly and "after" + "2" then exceeds it.
      for (const std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{8}}) {
        const auto part = std::span(bytes).first(n);
        codecs::Metadata whole, stepped;
        const auto a = codecs::png::read_text_metadata(part, budget, whole);
        const auto b = codecs::png::read_text_metadata(part, budget, stepped, run);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a) { EXPECT_EQ(a.error(), b.error()); }
        EXPECT_EQ(whole, stepped);
      }
    }
  }
  // The run itself: from the first IDAT chunk to the chunk after the last of the run.
  const auto& plain = files[0].second;
  const codecs::png::ChunkSkip run = codecs::png::idat_run(plain);
  // Offset 0 holds the PNG signature, so no chunk starts there and 0 can stand for "no run".
  ASSERT_NE(run.from, 0u);
  // The 4 bytes skipped are the chunk's length field; the type follows it.
  EXPECT_EQ(std::memcmp(plain.data() + run.from + 4, "IDAT", 4), 0);
  EXPECT_EQ(std::memcmp(plain.data() + run.to + 4, "tEXt", 4), 0);
  EXPECT_EQ(codecs::png::idat_run(files[4].second).from, 0u);
}

}  // namespace png_text_test
}  // namespace brevanto
