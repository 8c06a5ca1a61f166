// The type commands' text and run operations: character positions against byte offsets
// (the expected offsets are Python's len(s[:i].encode())), ranges, line-break
// normalisation, run merging, automatic names, and a model test of replace_text and
// style_range against a dense array of one style per character.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_text.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto {
namespace {

using type_cmds::char_to_byte;

// The parse result is dereferenced without a check, so pass only well-formed JSON. In these tests
// it serves the range table alone.
json::Value parsed(std::string_view text) { return *json::parse(text); }

TEST(TypeText, CharacterIndicesGiveTheByteOffsetsOfPython) {
  struct Case {
    std::string text;
    std::vector<std::size_t> offsets;  // of indices 0 .. characters + 1
  };
  // Each table holds one entry per character, one for the end of the text and one for an index
  // past the end, which must clamp. In the first text the characters take 1, 2, 4, 4, 3, 3 and 1
  // bytes, so the offsets run 0, 1, 3, 7, 11, 14, 17, 18, and 18 again for index 8. The literal is
  // split before "b" because a hex escape swallows every hex digit that follows it, and b is one.
  const Case cases[] = {
      {"a\xC3\xA9\xF0\x9D\x94\xB8\xF0\x9F\x91\x8D\xE4\xB8\xAD\xE6\x96\x87" "b",  // aé𝔸👍中文b
       {0, 1, 3, 7, 11, 14, 17, 18, 18}},
      {"\xF0\x9F\x91\x8D\n\xF0\x9D\x94\xB8\xC3\xA9\n\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA",  // 👍⏎𝔸é⏎漢字かな
       {0, 4, 5, 9, 11, 12, 15, 18, 21, 24, 24}},
      {"", {0, 0}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_EQ(char_to_byte(c.text, i), c.offsets[i]) << c.text << " at " << i;
      // The way back is checked for all but the last entry. That one repeats the end offset, and
      // byte_to_char can give only one index for it, the character count.
      if (i + 1 < c.offsets.size()) EXPECT_EQ(type_cmds::byte_to_char(c.text, c.offsets[i]), i);
    }
    // The two entries taken off are the end of the text and the clamped index after it.
    EXPECT_EQ(text::layout::char_count(c.text), c.offsets.size() - 2);
  }
  // The largest index must clamp as well; code that adds to the index before comparing it would
  // wrap round here.
  EXPECT_EQ(char_to_byte("ab", UINT64_MAX), 2u);
}

// Bytes that are not UTF-8 count as the interface and the layout count them: each
// ill-formed byte (a stray continuation byte among them) is one character.
TEST(TypeText, IllFormedBytesCountAsTheLayoutCountsThem) {
  // The cut sequence E6 97 counts as two characters, since neither byte completes a well-formed
  // one. With the two stray bytes and the a, that makes five characters of one byte each.
  const std::string text = "\x80\x80" "a\xE6\x97";  // two stray bytes, a, a cut sequence
  const std::size_t offsets[] = {0, 1, 2, 3, 4, 5, 5};
  for (std::size_t i = 0; i < std::size(offsets); ++i) {
    EXPECT_EQ(char_to_byte(text, i), offsets[i]) << i;
    // The commands and the layout must agree on ill-formed text too, or a range chosen by
    // character would land on other bytes than the ones laid out.
    EXPECT_EQ(char_to_byte(text, i), text::layout::byte_index(text, i)) << i;
    // Index 6 is left out because its offset is the clamped 5, which maps back to index 5.
    if (i < 6) EXPECT_EQ(type_cmds::byte_to_char(text, offsets[i]), i) << i;
  }
  EXPECT_EQ(text::layout::char_count(text), 5u);
}

TEST(TypeText, RangesTakeTheirIndicesInEitherOrderAndClamp) {
  const std::string text = "a\xC3\xA9\xF0\x9D\x94\xB8\xF0\x9F\x91\x8D" "bc";  // aé𝔸👍bc: 13 bytes
  struct Case {
    const char* range;
    std::size_t start, end;
  };
  // The characters start at bytes 0, 1, 3, 7, 11 and 12, so [5, 2] is swapped and becomes 3..12.
  // Only an array of exactly two elements is a range: [3], "all", null and [1, 2, 3] all select
  // the whole text. A first element that is not a non-negative integer counts as 0, so [1.0, 2]
  // gives 0..3 and not 1..3. A second element of the wrong type falls back to the start, so [2,
  // "x"] is the empty range 3..3.
  const Case cases[] = {
      {"[5, 2]", 3, 12},    {"[2, 5]", 3, 12},    {"[3]", 0, 13},      {"\"all\"", 0, 13},
      {"[2, \"x\"]", 3, 3}, {"[4, 99]", 11, 13},  {"[-1, 2]", 0, 3},   {"[1.0, 2]", 0, 3},
      {"null", 0, 13},      {"[1, 2, 3]", 0, 13}, {"[99, 100]", 13, 13},
  };
  for (const Case& c : cases) {
    const auto [s, e] = type_cmds::range_param(text, parsed(c.range));
    EXPECT_EQ(s, c.start) << c.range;
    EXPECT_EQ(e, c.end) << c.range;
  }
}

TEST(TypeText, LineBreaksBecomeLineFeeds) {
  EXPECT_EQ(type_cmds::norm_text("a\r\nb\rc"), "a\nb\nc");
  // The second carriage return pairs with the line feed after it. The text therefore holds three
  // breaks, a lone CR, a CRLF and a lone LF, and not four.
  EXPECT_EQ(type_cmds::norm_text("\r\r\n\n"), "\n\n\n");
  EXPECT_EQ(type_cmds::norm_text("plain"), "plain");
}

TEST(TypeText, PushMergeDropsEmptyRunsAndJoinsEqualNeighbours) {
  std::vector<text::TextRun> runs;
  text::CharStyle big;
  big.size_pt = 30.0f;
  // An empty run is dropped even when the list has no run yet, so a caller that needs one empty
  // run for an empty text has to add it itself.
  type_cmds::push_merge(runs, 0, text::CharStyle{});
  EXPECT_TRUE(runs.empty());
  type_cmds::push_merge(runs, 3, text::CharStyle{});
  type_cmds::push_merge(runs, 2, text::CharStyle{});
  // The empty run differs in style from the last one and must still vanish; kept, it would stand
  // between two runs that could later merge.
  type_cmds::push_merge(runs, 0, big);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].len, 5u);
  type_cmds::push_merge(runs, 1, big);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].len, 1u);
}

TEST(TypeText, AutomaticNamesComeFromTheFirstVisibleLine) {
  struct Case {
    std::string text, name;
  };
  // Blank lines are skipped and the chosen line is trimmed before it is cut to 40 characters. The
  // last case shows both rules on multi-byte text: the em space E2 80 83 in front is trimmed, and
  // the four-byte emoji counts as one character, which leaves room for 39 of the 45 y. Text with
  // nothing visible falls back to "Type Layer".
  const Case cases[] = {
      {"\n   \n  Hello world  \nnext", "Hello world"},
      {std::string(50, 'x'), std::string(40, 'x')},
      {"   \n\t ", "Type Layer"},
      {"", "Type Layer"},
      {"first\r\nsecond", "first"},
      {"\xE2\x80\x83" "\xF0\x9F\x91\x8D" + std::string(45, 'y'), "\xF0\x9F\x91\x8D" + std::string(39, 'y')},
  };
  for (const Case& c : cases) EXPECT_EQ(type_cmds::layer_name(c.text), c.name) << c.text;

  Layer layer;
  TextLayer t;
  t.text = "Title\nbody";
  layer.content = LayerContent(t);
  layer.name = "Title";
  // The name counts as automatic because it equals what layer_name gives for the layer's present
  // text, "Title".
  EXPECT_TRUE(type_cmds::is_auto_named(layer));
  layer.name = "Mine";
  EXPECT_FALSE(type_cmds::is_auto_named(layer));
  // This layer is given no text, so even the fallback name must not make it count as automatically
  // named.
  Layer pixels;
  pixels.name = "Type Layer";
  EXPECT_FALSE(type_cmds::is_auto_named(pixels));
}

text::CharStyle sized(float size) {
  text::CharStyle s;
  s.size_pt = size;
  return s;
}

TEST(TypeText, ReplaceTextInsertsInTheStyleBeforeTheInsertionPoint) {
  TextLayer t;
  t.text = "abcd";
  t.runs = {{2, sized(20)}, {2, sized(30)}};
  // Offset 2 is the border between the 20 pt and the 30 pt run. The insertion joins the run before
  // it, which grows from 2 to 4 bytes, and the second run stays as it was.
  type_cmds::replace_text(t, 2, 2, "xy");
  EXPECT_EQ(t.text, "abxycd");
  ASSERT_EQ(t.runs.size(), 2u);
  EXPECT_EQ(t.runs[0].len, 4u);
  EXPECT_EQ(t.runs[0].style, sized(20));

  // The whole text replaced takes the first run's style; the others vanish.
  type_cmds::replace_text(t, 0, t.text.size(), "new\r\ntext");
  EXPECT_EQ(t.text, "new\ntext");
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].style, sized(20));
  // The layer's own size_pt repeats the size of the first run and has to follow each edit of the
  // runs.
  EXPECT_EQ(t.size_pt, 20.0f);

  // Deleting everything keeps one empty run of the style the text started with.
  t.runs = {{3, sized(40)}, {5, sized(50)}};
  // The end 99 lies past the 8 bytes that the two runs cover (3 + 5) and is clamped. The kept
  // style is the 40 pt of the first run.
  type_cmds::replace_text(t, 0, 99, "");
  EXPECT_EQ(t.text, "");
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].len, 0u);
  EXPECT_EQ(t.runs[0].style, sized(40));
  ASSERT_EQ(t.paragraphs.size(), 1u);
  EXPECT_EQ(t.paragraphs[0].len, 0u);
}

TEST(TypeText, TextAppendedAfterAFinalBreakJoinsTheEmptyLastParagraph) {
  TextLayer t;
  t.text = "ab\n";
  text::ParagraphStyle centred;
  centred.align = text::TextAlign::Center;
  // A paragraph's length includes its line break, so "ab\n" has one paragraph of 3 bytes and an
  // empty one after the break. The empty one needs its own run, or its style would have nowhere to
  // live.
  t.paragraphs = {{3, text::ParagraphStyle{}}, {0, centred}};
  ASSERT_EQ(t.paragraph_runs().size(), 2u);
  // Offset 3 is both the end of the first paragraph and the start of the empty last one. The
  // inserted text belongs to the latter, because the former is closed by its break.
  type_cmds::replace_text(t, 3, 3, "cd");
  EXPECT_EQ(t.text, "ab\ncd");
  ASSERT_EQ(t.paragraphs.size(), 2u);
  EXPECT_EQ(t.paragraphs[0].len, 3u);
  EXPECT_EQ(t.paragraphs[1].len, 2u);
  EXPECT_EQ(t.paragraphs[1].style, centred);

  // A break typed at the end keeps the empty last paragraph's own style.
  TextLayer u;
  u.text = "ab\n";
  u.paragraphs = {{3, text::ParagraphStyle{}}, {0, centred}};
  // Here the insertion falls inside the first paragraph, which grows from 3 to 4 bytes, while the
  // zero-length run after it must survive with its style.
  type_cmds::replace_text(u, 1, 1, "x");
  ASSERT_EQ(u.paragraphs.size(), 2u);
  EXPECT_EQ(u.paragraphs[0].len, 4u);
  EXPECT_EQ(u.paragraphs[1].len, 0u);
  EXPECT_EQ(u.paragraphs[1].style, centred);
}

TEST(TypeText, StyleRangeSplitsAndMergesRuns) {
  TextLayer t;
  t.text = "abcdef";
  t.runs = {{6, sized(12)}};
  const auto set = [](float v) { return [v](text::CharStyle& s) { s.size_pt = v; }; };
  // The single run of 6 is cut at both ends of the range, giving lengths 2, 2 and 2.
  type_cmds::style_range(t, 2, 4, set(20));
  ASSERT_EQ(t.runs.size(), 3u);
  EXPECT_EQ(t.runs[1].len, 2u);
  type_cmds::style_range(t, 4, 2, set(12));  // end below start: empty range
  EXPECT_EQ(t.runs.size(), 3u);
  // Setting the middle back to 12 pt makes all three runs equal, so they must join on both sides
  // into one of 6.
  type_cmds::style_range(t, 2, 4, set(12));
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].len, 6u);

  TextLayer empty;
  empty.runs = {{0, sized(9)}};
  // In an empty text the range 0..0 does change the style, unlike an empty range in a text with
  // characters. This is how a style chosen before typing is kept.
  type_cmds::style_range(empty, 0, 0, set(15));
  ASSERT_EQ(empty.runs.size(), 1u);
  EXPECT_EQ(empty.runs[0].len, 0u);
  EXPECT_EQ(empty.runs[0].style, sized(15));
  EXPECT_EQ(empty.size_pt, 15.0f);
}

TEST(TypeText, StyleParagraphsEditsTheParagraphsARangeTouches) {
  const auto centre = [](text::ParagraphStyle& s) { s.align = text::TextAlign::Center; };
  struct Case {
    std::size_t start, end;
    std::vector<std::pair<std::uint64_t, bool>> runs;  // length, centred
  };
  // "ab\ncd\n": paragraphs [0,3), [3,6), [6,6).
  const Case cases[] = {
      {0, 0, {{3, true}, {3, false}, {0, false}}},
      {4, 5, {{3, false}, {3, true}, {0, false}}},
      {2, 4, {{6, true}, {0, false}}},
      {6, 6, {{6, false}, {0, true}}},
  };
  // A caret touches the paragraph it stands in, so 0..0 centres the first one and 6..6 only the
  // empty last one. The range 2..4 touches two paragraphs, whose equal styles merge into one run
  // of 6 bytes. The zero-length run stays separate even beside a run of the same style, as the
  // first case shows.
  for (const Case& c : cases) {
    TextLayer t;
    t.text = "ab\ncd\n";
    type_cmds::style_paragraphs(t, c.start, c.end, centre);
    ASSERT_EQ(t.paragraphs.size(), c.runs.size()) << c.start << ".." << c.end;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(t.paragraphs[i].len, c.runs[i].first) << c.start << ".." << c.end << " run " << i;
      EXPECT_EQ(t.paragraphs[i].style.align == text::TextAlign::Center, c.runs[i].second)
          << c.start << ".." << c.end << " run " << i;
    }
    EXPECT_EQ(t.paragraph_runs(), t.paragraphs);
  }
}

// 10,000 random edits of replace_text and style_range against a model holding one style per
// character: the runs always cover the text exactly, end on character boundaries, hold no
// empty run (but the one of an empty text) and no two equal neighbours, and spell out the
// model's styles.
TEST(TypeText, RandomEditsKeepTheRunsEqualToADenseStyleArray) {
  const std::vector<std::string> pieces = {"a", "\xC3\xA9", "\xF0\x9D\x94\xB8", "\xF0\x9F\x91\x8D",
                                           "\xE4\xB8\xAD", "\n", " "};
  const float sizes[] = {10.0f, 12.0f, 14.0f};
  // The fixed seed makes each run repeat the same edits, so a reported step number can be
  // reproduced.
  std::mt19937 rng(115);
  TextLayer t;
  t.runs = {{0, sized(12)}};
  std::vector<std::string> chars;     // the model's characters
  std::vector<float> model;           // one size per character
  float empty_style = 12.0f;          // the style an empty text keeps
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  for (int step = 0; step < 10000; ++step) {
    const std::size_t count = chars.size();
    // Indices go up to one past the end, so char_to_byte also has to clamp. The model uses the
    // clamped copies sa and sb.
    std::size_t a = pick(count + 2), b = pick(count + 2);
    if (a > b) std::swap(a, b);
    const std::size_t sa = std::min(a, count), sb = std::min(b, count);
    if (rng() % 2 == 0) {
      std::vector<std::string> inserted;
      // Beyond 40 characters at most 2 pieces are inserted instead of 5, which keeps the text
      // short enough for the random ranges to hit run borders often.
      const std::size_t n = pick(count > 40 ? 3 : 6);
      for (std::size_t i = 0; i < n; ++i) inserted.push_back(pieces[pick(pieces.size())]);
      std::string joined;
      for (const std::string& piece : inserted) joined += piece;
      // Both styles are read before the edit changes the model. The inserted text takes the size
      // of the character before the range, or of the first character when the range starts at 0.
      const float taken = count == 0 ? empty_style : model[sa == 0 ? 0 : sa - 1];
      const float first = count == 0 ? empty_style : model[0];
      type_cmds::replace_text(t, char_to_byte(t.text, a), char_to_byte(t.text, b), joined);
      chars.erase(chars.begin() + sa, chars.begin() + sb);
      model.erase(model.begin() + sa, model.begin() + sb);
      chars.insert(chars.begin() + sa, inserted.begin(), inserted.end());
      model.insert(model.begin() + sa, inserted.size(), taken);
      // When nothing is left, the empty text keeps the size its first character had before this
      // edit.
      if (chars.empty()) empty_style = first;
    } else {
      const float size = sizes[pick(3)];
      type_cmds::style_range(t, char_to_byte(t.text, a), char_to_byte(t.text, b),
                             [size](text::CharStyle& s) { s.size_pt = size; });
      for (std::size_t i = sa; i < sb; ++i) model[i] = size;
      if (chars.empty()) empty_style = size;
    }

    std::string expected;
    for (const std::string& c : chars) expected += c;
    ASSERT_EQ(t.text, expected) << "step " << step;
    if (chars.empty()) {
      ASSERT_EQ(t.runs.size(), 1u) << "step " << step;
      ASSERT_EQ(t.runs[0].len, 0u);
      ASSERT_EQ(t.runs[0].style.size_pt, empty_style) << "step " << step;
      continue;
    }
    // Here at counts bytes and index counts characters; the two advance together through the runs.
    std::size_t at = 0, index = 0;
    for (std::size_t r = 0; r < t.runs.size(); ++r) {
      ASSERT_GT(t.runs[r].len, 0u) << "step " << step;
      if (r > 0) ASSERT_NE(t.runs[r].style, t.runs[r - 1].style) << "step " << step;
      const std::size_t end = at + t.runs[r].len;
      ASSERT_LE(end, t.text.size()) << "step " << step;
      while (at < end) {
        ASSERT_LT(index, model.size());
        ASSERT_EQ(t.runs[r].style.size_pt, model[index]) << "step " << step << " char " << index;
        at += chars[index++].size();
      }
      // If a run cut a character, at would overshoot: a run of 5 bytes over characters of 4 and 2
      // bytes ends with at = 6.
      ASSERT_EQ(at, end) << "step " << step << ": run " << r << " ends inside a character";
    }
    // Without this, runs that stop before the end of the text would pass.
    ASSERT_EQ(index, model.size()) << "step " << step;
    ASSERT_EQ(t.size_pt, t.runs[0].style.size_pt);
    // The paragraph runs cover the text as well.
    std::uint64_t para_total = 0;
    for (const text::ParagraphRun& p : t.paragraphs) para_total += p.len;
    ASSERT_EQ(para_total, t.text.size()) << "step " << step;
  }
}

}  // namespace
}  // namespace brevanto
