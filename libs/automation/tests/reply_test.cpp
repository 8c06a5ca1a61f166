/*
 * Pins the byte limit on replies at its exact edge, first through reply_line, which substitutes an
 * error reply when the text is too long, then through the writer and encoder that report the
 * overrun.
 */
#include <gtest/gtest.h>

#include "automation/budgets/reply.hpp"

namespace brevanto::automation::budgets {
namespace {

// A reply object {"id":7,"ok":true,"result":"xxx…"} whose compact text is `size` bytes.
json::Value reply_of_size(std::size_t size) {
  // The frame is 30 bytes and each 'x' adds one, so size must be at least 30 or the unsigned
  // subtraction wraps.
  const std::size_t frame = std::string(R"({"id":7,"ok":true,"result":""})").size();
  return json::Object{{"id", 7}, {"ok", true}, {"result", std::string(size - frame, 'x')}};
}

TEST(ReplyBudget, TheLargestReplyFitsAndOneByteMoreIsRefused) {
  // The newline counts towards the limit: 8,388,607 bytes of JSON make a line of 8,388,608.
  const json::Value fits = reply_of_size(8'388'607);
  const std::string line = reply_line(fits);
  ASSERT_EQ(line.size(), 8'388'608u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.substr(0, 26), R"({"id":7,"ok":true,"result")");
  const std::string over = reply_line(reply_of_size(8'388'608));
  EXPECT_EQ(over, R"({"error":"response exceeds 8388608 bytes; operation may have completed","id":7,"ok":false})"
                  "\n");
  // An id too large for the budget itself: the fixed text.
  const json::Value huge_id = json::Object{{"id", std::string(8'388'608, 'i')}, {"ok", true}};
  EXPECT_EQ(reply_line(huge_id), "{\"id\":null,\"ok\":false,\"error\":\"response budget exceeded\"}\n");
  EXPECT_EQ(reply_line(huge_id).size(), 58u);
}

TEST(ReplyBudget, TheWriterNeverTakesPartOfAChunk) {
  LimitedWriter w(10);
  EXPECT_EQ(w.write("12345").value(), 5u);
  auto refused = w.write("123456");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "response exceeds 10 bytes");
  EXPECT_EQ(w.buffer(), "12345");
  EXPECT_EQ(w.write("12345").value(), 5u);
  EXPECT_EQ(w.buffer(), "1234512345");
  // The quotes count too: "abc" encodes to 5 bytes.
  auto encoded = encode_with_limit(json::Value("abc"), 4);
  ASSERT_FALSE(encoded.has_value());
  EXPECT_EQ(encoded.error().message(), "response exceeds 4 bytes");
}

}  // namespace
}  // namespace brevanto::automation::budgets
