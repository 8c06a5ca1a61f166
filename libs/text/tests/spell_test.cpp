// The spelling dictionary: the checking, splitting and suggestion rules on a small list,
// the stored English list's tiers, and `suggest` over the English list against a
// brute-force reference (a full optimal-string-alignment table for every listed form,
// nothing abandoned early) written here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/testing/scale.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "text/spell/spell.hpp"

namespace brevanto::text::spell {
namespace {

// Built on the first call and shared by the tests after it, which only read it. The tiers differ
// so that color (10) and colour (50) are told apart by more than spelling.
const Dictionary& small() {
  static const Dictionary d = Dictionary::from_list("#10\ncolor\nParis\nNASA\nit's\n#50\ncolour\n");
  return d;
}

// A lower-case entry also passes capitalised or in capitals, but not in mixed case. An entry with
// capitals passes as listed or wholly in capitals, so Paris and PARIS are accepted while paris and
// Nasa are not. Words with a digit, and words without letters, pass unchecked. The possessive of a
// listed word passes with either apostrophe, but the listed "it's" is expected to fail.
TEST(SpellCheck, SmallListTable) {
  const WordSet none;
  const WordSet with_paris{"paris"};
  struct Case {
    const char* word;
    // A pointer, so the rows share the two sets above instead of each holding one.
    const WordSet* accepted;
    bool want;
  };
  const Case cases[] = {
      {"color", &none, true},
      {"Color", &none, true},
      {"COLOR", &none, true},
      {"cOlor", &none, false},
      {"paris", &none, false},
      {"Nasa", &none, false},
      {"Paris", &none, true},
      {"PARIS", &none, true},
      {"NASA", &none, true},
      {"colors", &none, false},
      {"Paris's", &none, true},
      {"color\u2019s", &none, true},
      {"'color'", &none, true},
      {"it's", &none, false},
      {"3D", &none, true},
      {"1999", &none, true},
      {"...", &none, true},
      {"paris", &with_paris, true},
      {"", &none, true},
      {"'", &none, true},
      {"colour", &none, true},
      {"coloUr", &none, false},
      {"\u00b2", &none, true},  // numeric (superscript two)
  };
  for (const Case& c : cases) EXPECT_EQ(small().check(c.word, *c.accepted), c.want) << c.word;
}

// Words of fewer than five characters allow one edit and longer ones two. So colr finds color but
// not colour, which is two edits away. The casing of the input carries over to the proposals, and
// a listed word such as colour is not proposed for itself.
TEST(SpellSuggest, SmallListTable) {
  struct Case {
    const char* word;
    std::size_t max;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"colr", 5, {"color"}},
      {"Colr", 5, {"Color"}},
      {"COLR", 5, {"COLOR"}},
      {"colour", 5, {"color"}},
      {"colr", 0, {}},
      {"", 5, {}},
      {"xyzzyq", 5, {}},
      {"colro", 5, {"color"}},  // colour lies at distance 3
  };
  for (const Case& c : cases) EXPECT_EQ(small().suggest(c.word, c.max), c.want) << c.word;
}

TEST(SpellWords, RangesTable) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::string text;
    Ranges want;
  };
  // The dash takes bytes 10 to 12, so the third word starts at 13. Apostrophes between letters
  // stay inside a word, which keeps rock'n'roll whole.
  const std::string stop = "don't stop\u2014rock'n'roll 42";
  // An apostrophe at either end of a word is left out of its range, and one between a letter and a
  // digit separates them. The last literal is written in two parts because c and d are hexadecimal
  // digits and would otherwise be read as part of the \xff escape.
  const Case cases[] = {
      {stop, {{0, 5}, {6, 10}, {13, 24}, {25, 27}}},
      {"dogs' bone", {{0, 4}, {6, 10}}},
      {"'tis", {{1, 4}}},
      {"it\u2019s", {{0, 6}}},
      {"a'1", {{0, 1}, {2, 3}}},
      {"", {}},
      {"  \t", {}},
      {"na\u02bca", {{0, 5}}},           // a modifier letter is a word character
      {"caf\xc3\xa9 x", {{0, 5}, {6, 7}}},
      {"ab\xff" "cd", {{0, 2}, {3, 5}}},  // an ill-formed byte separates words
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.text), c.want) << c.text;
}

TEST(SpellMisspellings, ByteRangesAfterAccentedWords) {
  const Dictionary d = Dictionary::from_list("caf\u00e9\nna\u00efve\nis\n");
  const std::string text = "caf\u00e9 na\u00efve is wrnog";
  const auto found = d.misspellings(text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].word, "wrnog");
  // Two two-byte letters come before it: its byte offset is its character offset + 2.
  EXPECT_EQ(found[0].start, 16u);
  EXPECT_EQ(found[0].end, 21u);
  EXPECT_EQ(text.substr(found[0].start, 5), "wrnog");
  // Words in the accepted set count as correct for this call, without being added to the
  // dictionary.
  EXPECT_EQ(d.misspellings(text, WordSet{"wrnog"}), std::vector<Misspelling>{});
  EXPECT_TRUE(d.misspellings("").empty());
}

TEST(SpellHelpers, NormalizeAndCapitalize) {
  EXPECT_EQ(normalize("a\u02bcb\u2018c\u2019d'"), "a'b'c'd'");
  EXPECT_EQ(capitalize("\u00dfa"), "SSa");
  EXPECT_EQ(capitalize("\u00e9t\u00c9"), "\u00c9t\u00c9");
  EXPECT_EQ(capitalize(""), "");
}

TEST(SpellList, TierLinesAndLaterTierWins) {
  // The list also carries a carriage return, spaces around a word, a signed tier number and an
  // empty line. The parser has to drop the first two from the word, accept the third as 20 and
  // skip the last.
  const Dictionary d = Dictionary::from_list("a\r\n#+20\n  b  \n#x\nc\n#300\nd\nb\n\n#35\nB\n");
  EXPECT_EQ(d.word_table().at("a"), 50);  // before any tier line
  EXPECT_EQ(d.word_table().at("c"), 20);  // "#x" keeps the tier
  EXPECT_EQ(d.word_table().at("d"), 20);  // "#300" is not an 8-bit number
  EXPECT_EQ(d.word_table().at("b"), 20);  // listed twice at the same tier
  EXPECT_EQ(d.word_table().at("B"), 35);
  // The index keeps a spelling once per listing, so b appears twice, while the word table holds it
  // once.
  EXPECT_EQ(d.lower_index().at("b"), (std::vector<std::string>{"b", "b", "B"}));
  // Buckets are indexed by word length, so one-letter words need two of them, with index 0 for
  // length zero.
  ASSERT_EQ(d.buckets().size(), 2u);
  // The spellings a, b, c, d and B make four entries, since b and B share one lower-cased form.
  EXPECT_EQ(d.buckets()[1].size(), 4u);
  EXPECT_EQ(d.buckets()[1][1].lower, "b");
  EXPECT_EQ(d.buckets()[1][1].tier, 20);  // the smallest tier of its spellings
}

// The stored list's tiers, counted from the decompressed member independently of
// `from_list`.
TEST(SpellEnglish, StoredListTiers) {
  const std::string_view gz = english_list_gz();
  // The whole text must fit in these 2 MiB. A single inflate call with Z_FINISH reports
  // Z_STREAM_END only if it could write everything, so a larger list fails the assertion below.
  std::string text(1 << 21, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  // The cast only satisfies the type of next_in; inflate reads the input and does not write to it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(text.data());
  z.avail_out = static_cast<uInt>(text.size());
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  text.resize(z.total_out);
  inflateEnd(&z);
  ASSERT_TRUE(utf8::is_well_formed(text));

  std::map<int, int> tiers;
  int tier = 0, lines = 0, apostrophes = 0, accented = 0;
  std::size_t longest = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    ASSERT_NE(lf, std::string::npos) << "every line ends in a line feed";
    const std::string line = text.substr(at, lf - at);
    at = lf + 1;
    ++lines;
    // Stricter than from_list on purpose of counting: nothing is trimmed, an empty line would
    // count as a word, and a tier line without a number makes stoi throw.
    if (line[0] == '#') {
      tier = std::stoi(line.substr(1));
      continue;
    }
    ++tiers[tier];
    apostrophes += line.find('\'') != std::string::npos;
    // Bytes from 0x80 up occur only in non-ASCII characters. The cast is needed because char may
    // be signed, and such bytes would then compare as negative.
    accented += std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    longest = std::max(longest, utf8::to_utf16(line).size());
  }
  const std::map<int, int> want{{10, 4003}, {20, 6933}, {35, 28426}, {40, 5233}, {50, 27808}};
  for (const auto& [t, n] : tiers) {
    std::printf("tier %d: %d words (the reference list has %d)\n", t, n, want.count(t) ? want.at(t) : 0);
    RecordProperty("tier" + std::to_string(t), n);
  }
  // Checked before the loop below, where tiers[t] would insert a zero count for a tier that is
  // absent.
  ASSERT_EQ(tiers.size(), want.size());
  for (const auto& [t, n] : want) EXPECT_NEAR(tiers[t], n, 5) << "tier " << t;
  std::printf("%zu bytes compressed, %zu bytes of text, %d lines, %d with an apostrophe, %d "
              "accented, longest %zu\n", gz.size(), text.size(), lines, apostrophes, accented, longest);
  EXPECT_EQ(apostrophes, 80);
  EXPECT_EQ(accented, 158);
  EXPECT_EQ(longest, 22u);
  EXPECT_FALSE(english_notice().empty());
  EXPECT_NE(english_notice().find("Kevin Atkinson"), std::string_view::npos);

  const Dictionary& d = Dictionary::english();
  int total = 0;
  for (const auto& [t, n] : tiers) total += n;
  // The table holds one entry per spelling, so the sizes agree only if the stored list has no
  // spelling twice.
  EXPECT_EQ(d.word_table().size(), static_cast<std::size_t>(total));
  // Repeated calls return the same object, so the list is not parsed again for each caller.
  EXPECT_EQ(&d, &Dictionary::english());
  EXPECT_TRUE(d.check("Hello"));
  EXPECT_TRUE(d.check("the"));
  EXPECT_FALSE(d.check("teh"));
  EXPECT_EQ(d.suggest("teh").front(), "the");
}

// ---- the brute-force reference ----

std::u32string chars(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    // Takes one character and its length in bytes, so that distances count characters: an accented
    // letter is one edit, not two.
    const auto [c, n] = utf8::code_point_at(s, i);
    out.push_back(c);
    i += n;
  }
  return out;
}

// The whole optimal-string-alignment table (in `d`, reused between calls).
std::size_t osa(const std::u32string& a, const std::u32string& b, std::vector<unsigned>& d) {
  // Row i and column j, stored at i * w + j, hold the distance between the first i characters of a
  // and the first j of b.
  const std::size_t w = b.size() + 1;
  // The buffer only grows. Values left from an earlier pair do no harm, because the borders and
  // then each inner cell are written before they are read.
  if (d.size() < (a.size() + 1) * w) d.resize((a.size() + 1) * w);
  unsigned* const t = d.data();
  // Reaching an empty string from i characters takes i deletions, and the first row holds the
  // matching insertions.
  for (std::size_t i = 0; i <= a.size(); ++i) t[i * w] = static_cast<unsigned>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) t[j] = static_cast<unsigned>(j);
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      unsigned v = std::min(t[(i - 1) * w + j], t[i * w + j - 1]) + 1;
      v = std::min(v, t[(i - 1) * w + j - 1] + (a[i - 1] != b[j - 1] ? 1u : 0u));
      // Swapping two neighbours counts as one edit. For teh and the, the last cell takes the value
      // 0 from two rows and columns back, after the common t, and becomes 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        v = std::min(v, t[(i - 2) * w + j - 2] + 1);
      t[i * w + j] = v;
    }
  return t[a.size() * w + b.size()];
}

// Digits and apostrophes are ignored, and at least two capitals are needed. A lone capital such as
// "C" therefore counts as a capitalised word, not as one in capitals.
bool ascii_upper_word(std::string_view s) {
  int letters = 0;
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
    letters += c >= 'A' && c <= 'Z';
  }
  return letters >= 2;
}

bool any_upper(std::string_view s) { return unicode::to_lower(s) != s; }

// Every listed lower-cased form with its characters and the smallest tier of its spellings.
struct Form {
  std::string lower;
  std::u32string chars;
  // The smallest tier among the spellings, the same rule as for the dictionary's buckets.
  int tier;
};
std::vector<Form> all_forms(const Dictionary& d) {
  std::vector<Form> out;
  for (const auto& [lower, spellings] : d.lower_index()) {
    // Starts at the largest 8-bit number, so the first spelling's tier replaces it or equals it.
    int tier = 255;
    for (const std::string& s : spellings) tier = std::min<int>(tier, d.word_table().at(s));
    out.push_back({lower, chars(lower), tier});
  }
  return out;
}

// Proposals for an ASCII misspelling, from every listed lower-cased form.
std::vector<std::string> reference_suggest(const Dictionary& d, const std::vector<Form>& forms,
                                           const std::string& word, std::size_t max) {
  // Only the letter case is folded here. Apostrophes are not normalised, which is why the
  // reference is limited to ASCII words.
  const std::u32string input = chars(unicode::to_lower(word));
  const std::size_t limit = input.size() < 5 ? 1 : 2;
  // Two words with equal sorted characters are made of the same letters, which shows a pure
  // transposition.
  std::u32string sorted_input = input;
  std::sort(sorted_input.begin(), sorted_input.end());
  // The tuple order is the ranking: smaller distance, then the same letters as the input (false
  // sorts before true), then the smaller tier, then the lower-cased form. For teh, the form the
  // thus comes before tech, though both are one edit away.
  std::vector<std::tuple<std::size_t, bool, int, std::string>> found;
  std::vector<unsigned> table;
  for (const Form& f : forms) {
    // Each edit changes the length by at most one, so a form whose length differs from the
    // input's by more than the limit is farther than the limit: its table is not filled.
    const std::size_t apart = f.chars.size() > input.size() ? f.chars.size() - input.size()
                                                            : input.size() - f.chars.size();
    if (apart > limit) continue;
    const std::size_t dist = osa(input, f.chars, table);
    if (dist > limit) continue;
    std::u32string sorted = f.chars;
    std::sort(sorted.begin(), sorted.end());
    found.emplace_back(dist, sorted != sorted_input, f.tier, f.lower);
  }
  std::sort(found.begin(), found.end());
  const bool caps = ascii_upper_word(word);
  const bool capital = !caps && !word.empty() && word[0] >= 'A' && word[0] <= 'Z';
  std::vector<std::string> out;
  for (const auto& f : found) {
    // A copy, because the partition below reorders it and the index must stay as it is.
    std::vector<std::string> spellings = d.lower_index().at(std::get<3>(f));
    // Spellings without capitals come first, and the stable form keeps the listed order within
    // both groups.
    std::stable_partition(spellings.begin(), spellings.end(), [](const std::string& s) { return !any_upper(s); });
    for (const std::string& s : spellings) {
      const std::string text = caps ? unicode::to_upper(s) : capital ? capitalize(s) : s;
      // Recasing can make two spellings equal, as b and B are for an input in capitals, so
      // duplicates are looked for after it. The input itself is never proposed.
      if (text != word && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    // Tested after all spellings of a form, so the list can run past max and is cut below. With
    // max 0 the first form may still be added, and the cut removes it.
    if (out.size() >= max) break;
  }
  if (out.size() > max) out.resize(max);
  return out;
}

// A listed ASCII word with one or two random edits (substitution, insertion, deletion,
// transposition), sometimes capitalised or in capitals.
TEST(SpellSuggest, EqualsBruteForceOverTheEnglishList) {
  const Dictionary& d = Dictionary::english();
  std::vector<std::string> ascii;
  for (const auto& [w, tier] : d.word_table())
    if (w.size() >= 2 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      ascii.push_back(w);
  // Sorting makes the word picked for a given random number independent of the table's iteration
  // order.
  std::sort(ascii.begin(), ascii.end());
  const std::vector<Form> forms = all_forms(d);
  // A fixed seed, with remainders instead of the library's distributions, repeats the same choices
  // on each platform; a failure can be run again.
  std::mt19937 rng(20261228);
  const std::size_t rounds = testing::scaled(500, 40);
  std::size_t with_proposals = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    std::string w = ascii[rng() % ascii.size()];
    const int edits = 1 + static_cast<int>(rng() % 2);
    // The size test stops a second edit after a two-letter word has lost a letter. The word is
    // therefore never empty, and the remainder below and w[0] further down stay valid.
    for (int e = 0; e < edits && w.size() >= 2; ++e) {
      const std::size_t at = rng() % w.size();
      const char letter = static_cast<char>('a' + rng() % 26);
      switch (rng() % 4) {
        case 0: w[at] = letter; break;
        case 1: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), letter); break;
        case 2: w.erase(w.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default:
          // At the last letter there is nothing to swap with and the word stays unchanged, so some
          // rounds may ask about a correctly spelled word.
          if (at + 1 < w.size()) std::swap(w[at], w[at + 1]);
      }
    }
    const unsigned form = rng() % 6;
    if (form == 0) w = unicode::to_upper(w);
    // The word still consists of lower-case ASCII letters here, so the subtraction gives a
    // capital.
    if (form == 1) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    // Every seventh round asks for more proposals, which compares the ranking further down.
    const std::size_t max = r % 7 == 0 ? 12 : 5;
    const auto got = d.suggest(w, max);
    ASSERT_EQ(got, reference_suggest(d, forms, w, max)) << w;
    with_proposals += !got.empty();
  }
  // Two empty answers would also be equal, so more than half of the rounds must bring proposals
  // for the comparison to mean something.
  EXPECT_GT(with_proposals, rounds / 2);
}

// Random texts of letters, accented letters, apostrophes, digits, punctuation and
// ill-formed bytes: word ranges are ordered, within the text and never inside a character,
// misspellings are words, and checking and suggesting never fault.
TEST(SpellWords, RandomTextsKeepRangesOnCharacterBoundaries) {
  const Dictionary& d = Dictionary::english();
  // \xff, \xc3 and \xe2\x80 are incomplete or invalid on their own. No piece begins with a
  // continuation byte, so joining pieces cannot complete them.
  const std::vector<std::string> pieces{"a", "Z", "e", "'", "\u2019", "\u02bc", "\u00e9", "\u00df", "7", "\u00b2", " ",
                                        ".", "-", "\xff", "\xc3", "\xe2\x80", "\u4e00", "\U0001F600", "s", "'s"};
  std::mt19937 rng(36112);
  const std::size_t rounds = testing::scaled(2000, 100);
  for (std::size_t r = 0; r < rounds; ++r) {
    std::string text;
    // Up to 23 pieces, and sometimes none, so the empty text is tried as well.
    const std::size_t n = rng() % 24;
    for (std::size_t i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const auto ranges = words(text);
    std::size_t last = 0;
    for (const auto& [start, end] : ranges) {
      ASSERT_LE(last, start) << text;
      ASSERT_LT(start, end) << text;
      ASSERT_LE(end, text.size()) << text;
      // Cutting the text at a range's ends splits no well-formed character.
      for (std::size_t at : {start, end}) {
        const std::string_view v = text;
        // A cut through a character would leave two broken halves, each decoded to replacement
        // characters, and the joined result would differ from decoding the whole.
        ASSERT_EQ(utf8::decode_lossy(v.substr(0, at)) + utf8::decode_lossy(v.substr(at)), utf8::decode_lossy(v))
            << text << " " << at;
      }
      last = end;
      const std::string_view w = std::string_view(text).substr(start, end - start);
      // The result does not matter here; the call only has to return for whatever words() yields.
      d.check(w);
      ASSERT_LE(d.suggest(w, 3).size(), 3u);
    }
    for (const Misspelling& m : d.misspellings(text))
      ASSERT_NE(std::find(ranges.begin(), ranges.end(), std::pair{m.start, m.end}), ranges.end()) << text;
    d.check(text);
    // The whole text, spaces and broken bytes included, is passed as a single word. Its own
    // normalised form must not come back as a proposal.
    for (const std::string& s : d.suggest(text)) ASSERT_NE(s, normalize(text));
  }
}

}  // namespace
}  // namespace brevanto::text::spell
