// A text layer's effective runs, its summary, copies and equality.
#include "doc/text/text_layer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/scale.hpp"

namespace brevanto {
namespace text_layer_test {
using text::CharStyle;
using text::ParagraphRun;
using text::ParagraphStyle;
using text::TextRun;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr int kFallback = -1;

// Stored style number i is told apart by its size (characters) or its first-line indent
// (paragraphs): i + 1. The fallback character style carries the layer's summary size 99.
CharStyle char_style(int i) {
  CharStyle s;
  s.size_pt = static_cast<float>(i + 1);
  return s;
}
ParagraphStyle para_style(int i) {
  ParagraphStyle s;
  s.first_line_indent_pt = static_cast<float>(i + 1);
  return s;
}

TextLayer layer_with(std::string_view text, const std::vector<std::uint64_t>& lens) {
  TextLayer l;
  l.text = text;
  l.font_family = "Summary Sans";
  l.size_pt = 99.0f;
  l.color = Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 0.5f};
  for (std::size_t i = 0; i < lens.size(); ++i) {
    l.runs.push_back(TextRun{lens[i], char_style(static_cast<int>(i))});
    l.paragraphs.push_back(ParagraphRun{lens[i], para_style(static_cast<int>(i))});
  }
  return l;
}

using Pairs = std::vector<std::pair<std::uint64_t, int>>;  // (length, stored style or -1)

// The view as (length, style number) pairs, checking that each style is a stored one or,
// for -1, the fallback.
Pairs char_pairs(const TextLayer& l) {
  Pairs out;
  for (const TextRun& r : l.char_runs()) {
    if (r.style == l.fallback_char_style()) {
      out.emplace_back(r.len, kFallback);
      continue;
    }
    const int i = static_cast<int>(r.style.size_pt) - 1;
    EXPECT_EQ(r.style, char_style(i));
    out.emplace_back(r.len, i);
  }
  return out;
}
Pairs para_pairs(const TextLayer& l) {
  Pairs out;
  for (const ParagraphRun& r : l.paragraph_runs()) {
    if (r.style == ParagraphStyle{}) {
      out.emplace_back(r.len, kFallback);
      continue;
    }
    const int i = static_cast<int>(r.style.first_line_indent_pt) - 1;
    EXPECT_EQ(r.style, para_style(i));
    out.emplace_back(r.len, i);
  }
  return out;
}

struct RunCase {
  std::string_view text;
  std::vector<std::uint64_t> lens;  // stored runs, style i for the i-th
  Pairs chars;                      // expected character view
  Pairs paragraphs;                 // expected paragraph view
};

TEST(TextLayerRuns, StoredRunCases) {
  const RunCase cases[] = {
      // The second character takes bytes 1 and 2: the first end moves past it, the second
      // is clipped to the text.
      {"a\xC3\xA9xyz", {2, 4}, {{3, 0}, {3, 1}}, {{3, 0}, {3, 1}}},
      {"abc", {1}, {{3, 0}}, {{3, 0}}},
      {"abc", {1, 0, 1}, {{1, 0}, {2, 2}}, {{1, 0}, {2, 2}}},
      {"abc", {}, {{3, kFallback}}, {{3, kFallback}}},
      {"abcde", {}, {{5, kFallback}}, {{5, kFallback}}},
      {"abcde", {2, 10}, {{2, 0}, {3, 1}}, {{2, 0}, {3, 1}}},
      {"abcde", {2, 1}, {{2, 0}, {3, 1}}, {{2, 0}, {3, 1}}},
      {"abcde", {0, 5, 0}, {{5, 1}}, {{5, 1}}},
      // Only empty runs: nothing stored covers the text.
      {"abc", {0, 0}, {{3, kFallback}}, {{3, kFallback}}},
      // A two-byte letter then a one-byte letter.
      {"\xC3\xA9" "a", {1, 1}, {{2, 0}, {1, 1}}, {{2, 0}, {1, 1}}},
      // Runs ending inside a four-byte character all land on its end.
      {"\xF0\x9F\x98\x80", {1, 1, 1}, {{4, 0}}, {{4, 0}}},
      {"x\xE2\x82\xAC" "y", {2, 1, 1}, {{4, 0}, {1, 1}}, {{4, 0}, {1, 1}}},
      {"", {}, {{0, kFallback}}, {{0, kFallback}}},
      {"", {7, 3}, {{0, 0}}, {{0, 0}}},
      {"", {0}, {{0, 0}}, {{0, 0}}},
      {"abc", {kMax}, {{3, 0}}, {{3, 0}}},
      {"abc", {1, kMax, 5}, {{1, 0}, {2, 1}}, {{1, 0}, {2, 1}}},
      // The empty last paragraph after a final line break keeps its stored style.
      {"ab\n", {3, 0}, {{3, 0}}, {{3, 0}, {0, 1}}},
      {"ab\n", {3, 1}, {{3, 0}}, {{3, 0}, {0, 1}}},
      {"ab\n", {3, 2}, {{3, 0}}, {{3, 0}}},
      {"ab\n", {3}, {{3, 0}}, {{3, 0}}},
      {"ab\n", {2, 1, 0}, {{2, 0}, {1, 1}}, {{2, 0}, {1, 1}, {0, 2}}},
      {"ab\r", {3, 1}, {{3, 0}}, {{3, 0}, {0, 1}}},
      {"a\r\n", {1, 2, 0}, {{1, 0}, {2, 1}}, {{1, 0}, {2, 1}, {0, 2}}},
      {"ab", {2, 0}, {{2, 0}}, {{2, 0}}},
      // The runs before the last must add up to the text exactly.
      {"ab\n", {2, 0}, {{3, 0}}, {{3, 0}}},
      {"ab\n", {4, 0}, {{3, 0}}, {{3, 0}}},
      {"ab\n", {1, 1, 1}, {{1, 0}, {1, 1}, {1, 2}}, {{1, 0}, {1, 1}, {1, 2}}},
      // A sum that wraps around to the text length is not "exactly the text".
      {"ab\n", {kMax, 4, 0}, {{3, 0}}, {{3, 0}}},
      {"\n", {1, 1}, {{1, 0}}, {{1, 0}, {0, 1}}},
  };
  for (const RunCase& c : cases) {
    const TextLayer l = layer_with(c.text, c.lens);
    EXPECT_EQ(char_pairs(l), c.chars) << "text \"" << c.text << "\", " << c.lens.size() << " runs";
    EXPECT_EQ(para_pairs(l), c.paragraphs)
        << "text \"" << c.text << "\", " << c.lens.size() << " runs";
  }
}

TEST(TextLayerRuns, FallbackTakesTheSummaryAndTheRestOfTheDefaults) {
  TextLayer l = layer_with("abc", {});
  const std::vector<TextRun> runs = l.char_runs();
  ASSERT_EQ(runs.size(), 1u);
  CharStyle expected;
  expected.font_family = "Summary Sans";
  expected.size_pt = 99.0f;
  expected.color = Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 0.5f};
  EXPECT_EQ(runs[0], (TextRun{3, expected}));
  EXPECT_EQ(runs[0].style.weight, 400);
  // The paragraph fallback is the default paragraph style.
  EXPECT_EQ(l.paragraph_runs(), (std::vector<ParagraphRun>{{3, ParagraphStyle{}}}));
}

TEST(TextLayerRuns, EqualNeighboursStaySeparate) {
  TextLayer l = layer_with("abcd", {2, 2});
  l.runs[1].style = l.runs[0].style;
  l.paragraphs[1].style = l.paragraphs[0].style;
  EXPECT_EQ(l.char_runs(), (std::vector<TextRun>{{2, char_style(0)}, {2, char_style(0)}}));
  EXPECT_EQ(l.paragraph_runs(),
            (std::vector<ParagraphRun>{{2, para_style(0)}, {2, para_style(0)}}));
}

TEST(TextLayerRuns, ViewsAreCopiesThatLeaveTheLayerAlone) {
  TextLayer l = layer_with("abc", {1, 9});
  const TextLayer before = l;
  std::vector<TextRun> runs = l.char_runs();
  runs[0].style.font_family = "Changed";
  EXPECT_EQ(l, before);
  EXPECT_EQ(l.runs[0].style.font_family, "");
}

// ---- Oracle on random texts and runs ---------------------------------------------------------

// The view computed character by character: each stored run takes whole characters while
// the bytes it has taken are fewer than its length.
Pairs oracle(const std::vector<std::string>& chars, const std::vector<std::uint64_t>& lens,
             bool paragraphs) {
  std::uint64_t n = 0;
  for (const auto& c : chars) n += c.size();
  if (n == 0) return {{0, lens.empty() ? kFallback : 0}};
  Pairs out;
  std::size_t next = 0;  // next character to hand out
  for (std::size_t i = 0; i < lens.size() && next < chars.size(); ++i) {
    std::uint64_t taken = 0;
    while (next < chars.size() && taken < lens[i]) taken += chars[next++].size();
    if (taken > 0) out.emplace_back(taken, static_cast<int>(i));
  }
  std::uint64_t rest = 0;
  for (; next < chars.size(); ++next) rest += chars[next].size();
  if (rest > 0) {
    if (out.empty())
      out.emplace_back(rest, kFallback);
    else
      out.back().first += rest;
  }
  const std::string& last = chars.back();
  if (paragraphs && (last == "\n" || last == "\r") && lens.size() >= 2 && lens.back() <= 1) {
    unsigned __int128 sum = 0;
    for (std::size_t i = 0; i + 1 < lens.size(); ++i) sum += lens[i];
    if (sum == n) out.emplace_back(0, static_cast<int>(lens.size() - 1));
  }
  return out;
}

TEST(TextLayerRuns, MatchesACharacterWiseOracleOnRandomTexts) {
  const std::vector<std::string> alphabet{"a", "Z", " ", "\n", "\r", "\xC3\xA9", "\xD0\x96",
                                          "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  std::mt19937_64 rng(20240607);
  auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
  const auto iterations = static_cast<int>(testing::scaled(20000));
  for (int iteration = 0; iteration < iterations; ++iteration) {
    std::vector<std::string> chars(pick(9));
    std::string text;
    for (auto& c : chars) {
      c = alphabet[pick(alphabet.size())];
      text += c;
    }
    std::vector<std::uint64_t> lens(pick(6));
    for (auto& len : lens) {
      switch (pick(8)) {
        case 0: len = 0; break;
        case 1: len = 1; break;
        case 2: len = kMax; break;
        case 3: len = kMax - pick(3); break;
        case 4: len = text.size(); break;
        default: len = pick(12); break;
      }
    }
    // Now and then make the paragraph tail case likely: runs that cover the text exactly,
    // then a short run.
    if (pick(4) == 0 && !text.empty()) {
      const std::uint64_t first = pick(text.size() + 1);
      lens = {first, text.size() - first, pick(2)};
    }

    const TextLayer l = layer_with(text, lens);
    const Pairs c = char_pairs(l);
    const Pairs p = para_pairs(l);
    ASSERT_EQ(c, oracle(chars, lens, false)) << "iteration " << iteration;
    ASSERT_EQ(p, oracle(chars, lens, true)) << "iteration " << iteration;

    // The properties every view has: it covers the text, runs end on character
    // boundaries and hold bytes (but for the one empty tail paragraph or empty text).
    for (const Pairs* view : {&c, &p}) {
      ASSERT_FALSE(view->empty());
      std::uint64_t at = 0;
      for (std::size_t i = 0; i < view->size(); ++i) {
        at += (*view)[i].first;
        const bool tail = view == &p && i > 0 && i + 1 == view->size();
        if (!text.empty() && !tail) {
          ASSERT_GT((*view)[i].first, 0u);
        }
        ASSERT_TRUE(at == text.size() ||
                    (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80));
      }
      ASSERT_EQ(at, text.size());
    }
  }
}

// ---- Summary, copies, equality ---------------------------------------------------------------

TEST(TextLayer, SyncSummaryTakesTheFirstRun) {
  TextLayer l = layer_with("abc", {});
  const TextLayer before = l;
  l.sync_summary();
  EXPECT_EQ(l, before);

  CharStyle first;
  first.font_family = "Inter";
  first.size_pt = 36.0f;
  first.color = Color{ColorMode::Lab, {50, 10, -10, 0}, 1};
  first.weight = 700;
  l.runs = {TextRun{1, first}, TextRun{2, char_style(5)}};
  l.sync_summary();
  EXPECT_EQ(l.font_family, "Inter");
  EXPECT_EQ(l.size_pt, 36.0f);
  EXPECT_EQ(l.color, first.color);
  // The summary then feeds the fallback.
  EXPECT_EQ(l.fallback_char_style().size_pt, 36.0f);
  EXPECT_EQ(l.fallback_char_style().weight, 400);
}

TextLayer full_layer() {
  TextLayer l = layer_with("Hello\n", {5, 1});
  l.transform = Affine{{2, 0, 0.5, 2, 10, 20}};
  Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const float red[] = {1, 0, 0, 1};
  cache.fill_rect(Rect{0, 0, 300, 40}, red);
  l.cache = cache;
  l.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  l.shape = text::TextShape{text::TextShape::Box{0, 0, 200, 100}};
  l.orientation = text::Orientation::Vertical;
  l.antialias = text::AntiAlias::Crisp;
  l.warp = text::TextWarp{"warpArc", 50, 0, 0, true};
  return l;
}

TEST(TextLayer, DefaultContent) {
  const TextLayer l;
  EXPECT_EQ(l.shape, text::TextShape{});
  EXPECT_EQ(l.orientation, text::Orientation::Horizontal);
  EXPECT_EQ(l.antialias, text::AntiAlias::Smooth);
  EXPECT_FALSE(l.warp);
  EXPECT_FALSE(l.cache);
  EXPECT_FALSE(l.psd_raw);
}

TEST(TextLayer, CopySharesRetainedBytesAndTiles) {
  const TextLayer a = full_layer();
  TextLayer b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.psd_raw.get(), b.psd_raw.get());
  ASSERT_FALSE(b.cache->tiles.empty());
  // Writing into the copy's pixels or runs leaves the source alone.
  const float blue[] = {0, 0, 1, 1};
  b.cache->write_pixel(1, 1, blue);
  b.runs[0].style.features.push_back({"smcp", 1});
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.runs[0].style.features.empty());
  float px[4] = {};
  a.cache->read_pixel(1, 1, px);
  EXPECT_EQ(px[0], 1.0f);
}

TEST(TextLayer, EqualityComparesEveryField) {
  const TextLayer a = full_layer();
  auto differs = [&](auto edit) {
    TextLayer b = a;
    edit(b);
    return !(a == b) && !(b == a);
  };
  EXPECT_TRUE(differs([](TextLayer& b) { b.text = "Hello!"; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.font_family = "Other"; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.size_pt = 98.0f; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.color.alpha = 1.0f; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.transform.m[4] = 11; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.cache.reset(); }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.cache->tiles.clear(); }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.psd_raw.reset(); }));
  EXPECT_TRUE(differs([](TextLayer& b) {
    b.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 4});
  }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.runs.pop_back(); }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.runs[1].len = 2; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.paragraphs[0].style.hyphenate = true; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.shape = text::TextShape{}; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.orientation = text::Orientation::Horizontal; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.antialias = text::AntiAlias::Smooth; }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.warp.reset(); }));
  EXPECT_TRUE(differs([](TextLayer& b) { b.warp->value = 49; }));

  // Retained bytes: another block with the same bytes is equal; absent and empty differ.
  EXPECT_FALSE(differs([](TextLayer& b) {
    b.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  }));
  TextLayer empty_block;
  empty_block.psd_raw = std::make_shared<const std::vector<std::uint8_t>>();
  EXPECT_NE(empty_block, TextLayer{});
  EXPECT_NE(TextLayer{}, empty_block);

  TextLayer nan = a;
  nan.size_pt = std::numeric_limits<float>::quiet_NaN();
  const TextLayer nan_copy = nan;
  EXPECT_FALSE(nan == nan_copy);
  TextLayer zero = a, negative_zero = a;
  zero.transform.m[5] = 0.0;
  negative_zero.transform.m[5] = -0.0;
  EXPECT_EQ(zero, negative_zero);
}

}  // namespace
}  // namespace brevanto
