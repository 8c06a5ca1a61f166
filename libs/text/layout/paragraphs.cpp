/*
 * Turns UTF-8 text into the byte ranges and per-character facts that layout works from. The
 * functions that step through characters share char_length, so offsets, counts and bidi runs agree
 * even on ill-formed bytes. Line breaking hands ICU the UTF-8 itself, while visual_runs builds a
 * UTF-16 copy and maps the results back to bytes. uniformity is asked about a whole text first;
 * its answer then lets piece_is_rtl settle a piece's direction without running the bidi algorithm.
 * When ICU fails, the text is treated as one unbroken stretch or one run.
 */
#include "text/layout/paragraphs.hpp"

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "base/utf8.hpp"
#include "doc/text/text_model.hpp"
#include "text/fallback.hpp"

namespace brevanto::text::layout {

std::vector<std::pair<std::size_t, std::size_t>> split_paragraphs(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = 0;
  // Looking at bytes is enough, since neither terminator can occur inside a multi-byte UTF-8
  // sequence.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.emplace_back(start, i + 1);
      start = i + 1;
    } else if (text[i] == '\r') {
      // For "a\r\nb" the "\r" at 1 gives end = 3, so the range is [0, 3). The index is then set to
      // 2 and the loop's increment lands on "b"; otherwise the "\n" would open a paragraph of its
      // own.
      const std::size_t end = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
      out.emplace_back(start, end);
      start = end;
      i = end - 1;
    }
  }
  // Added unconditionally, so the result is never empty and its last range ends at the text's
  // length.
  out.emplace_back(start, text.size());
  return out;
}

namespace {

// The length of the character at p (an ill-formed byte or a cut sequence counts as one).
std::size_t char_length(const char* p, const char* end) {
  // Reads *p, so p must be before end.
  if (static_cast<unsigned char>(*p) < 0x80) return 1;
  const int n = utf8::sequence_length(p, end);
  // The result is at least 1, which is what makes the loops that add it to a pointer finish.
  return n > 0 ? std::size_t(n) : 1;
}

// The code point at p of length `len` (char_length): U+FFFD for an ill-formed byte.
char32_t code_point(const char* p, std::size_t len) {
  if (len == 1) return static_cast<unsigned char>(*p) < 0x80 ? static_cast<unsigned char>(*p) : 0xFFFD;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  char32_t c = static_cast<unsigned char>(*p) & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(p[k]) & 0x3F);
  return c;
}

}  // namespace

std::size_t byte_index(std::string_view text, std::size_t chars) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (std::size_t i = 0; i < chars && p < end; ++i) p += char_length(p, end);
  return std::size_t(p - text.data());
}

std::size_t char_index(std::string_view text, std::size_t byte) {
  const char* p = text.data();
  const char* stop = p + std::min(byte, text.size());
  // char_length is given the true end, not stop, so a character straddling stop keeps its full
  // length and is left uncounted. In "éa", byte 1 gives 0 and byte 2 gives 1.
  const char* end = p + text.size();
  std::size_t count = 0;
  while (p < stop) {
    const std::size_t len = char_length(p, end);
    if (p + len > stop) break;
    p += len;
    ++count;
  }
  return count;
}

std::size_t char_count(std::string_view text) { return char_index(text, text.size()); }

std::vector<FeatureSetting> feature_list(const CharStyle& style, std::uint8_t caps_mode) {
  std::vector<FeatureSetting> out;
  // HarfBuzz applies kern, liga and clig by default, so these need an explicit 0; dlig and smcp
  // are off by default and need an explicit 1.
  if (style.kerning != Kerning::Metrics || style.kern != 0) out.push_back({"kern", 0});
  if (!style.ligatures) {
    out.push_back({"liga", 0});
    out.push_back({"clig", 0});
  }
  if (style.discretionary_ligatures) out.push_back({"dlig", 1});
  if (caps_mode == 1) out.push_back({"smcp", 1});
  // The style's own features go last because a later setting of a tag wins: a "kern" 1 here
  // overrides the 0 added above.
  for (const FontFeature& f : style.features) {
    bool ascii = f.tag.size() == 4;
    for (char c : f.tag) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) out.push_back({f.tag, f.value});
  }
  return out;
}

// The order of the tests matters. The punctuation ranges come first, so a character that
// cjk::classify also accepts still gets class 2.
std::uint8_t vertical_class(char32_t c) {
  auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  if (in(0x2014, 0x2016) || in(0x2025, 0x2026) || in(0x2329, 0x232A) || in(0x3008, 0x3011) ||
      in(0x3014, 0x301F) || c == 0x3030 || c == 0x30A0 || c == 0x30FC || in(0xFE59, 0xFE5E) || c == 0xFF08 ||
      c == 0xFF09 || c == 0xFF0D || in(0xFF1A, 0xFF1E) || c == 0xFF3B || c == 0xFF3D || c == 0xFF3F ||
      in(0xFF5B, 0xFF60) || c == 0xFFE3)
    return 2;
  // Tested before cjk::classify, so this range is turned sideways whatever that call says of it.
  if (in(0xFF61, 0xFFDC)) return 0;
  if (cjk::classify(c) || c == 0xA7 || c == 0xA9 || c == 0xAE || c == 0xB1 || in(0xBC, 0xBE) || c == 0xD7 ||
      c == 0xF7 || in(0x2E80, 0x2EFF) || in(0xFE10, 0xFE1F) || in(0xFE30, 0xFE4F) || in(0x1F000, 0x1FAFF))
    return 1;
  return 0;
}

// Defined here so that the header needs no ICU types.
struct LineBreaker::Iterator {
  std::unique_ptr<icu::BreakIterator> line;
  bool failed = false;         // ICU could not make one: every text is one opportunity at its end
  icu::UnicodeString nothing;  // what the iterator points at between texts
};

// The special members are defaulted here, where Iterator is complete, as destroying the unique_ptr
// requires. A moved-from breaker holds no iterator and makes a new one on its next use.
LineBreaker::LineBreaker() = default;
LineBreaker::~LineBreaker() = default;
LineBreaker::LineBreaker(LineBreaker&&) noexcept = default;
LineBreaker& LineBreaker::operator=(LineBreaker&&) noexcept = default;

void LineBreaker::breaks(std::string_view text, std::vector<BreakOpportunity>& out) {
  out.clear();
  // ICU's break offsets are 32-bit, so a longer text yields no opportunities, just as an empty one
  // does.
  if (text.empty() || text.size() > std::size_t(INT32_MAX)) return;
  if (!it_) {
    it_ = std::make_unique<Iterator>();
    UErrorCode status = U_ZERO_ERROR;
    it_->line.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    // Remembered with the iterator, so a failed creation is not tried again for each text.
    it_->failed = U_FAILURE(status) || !it_->line;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  // Over a UTF-8 UText, ICU reports boundaries as byte offsets, so they need no mapping back.
  utext_openUTF8(&ut, text.data(), std::int64_t(text.size()), &status);
  if (U_FAILURE(status)) {
    out.push_back({text.size(), false});
    return;
  }
  if (!it_->failed) {
    icu::BreakIterator& it = *it_->line;
    it.setText(&ut, status);
    if (U_SUCCESS(status)) {
      // The iterator starts at 0 and next() moves past it, so the text's start is never reported.
      for (std::int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
        // Rule status 100..199 is a hard break (UBRK_LINE_HARD).
        const bool hard = it.getRuleStatus() >= UBRK_LINE_HARD;
        out.push_back({std::size_t(b), hard});
      }
    }
    // The iterator holds a shallow copy of the text: it is pointed at an empty text of
    // its own before the caller's goes away.
    it.setText(it_->nothing);
  }
  utext_close(&ut);
  // Supplies the final offset when ICU gave none, without doubling it when ICU did. "a b" yields 2
  // and 3 from ICU, and 3 is already the length.
  if (out.empty() || out.back().offset != text.size()) out.push_back({text.size(), false});
}

std::vector<BreakOpportunity> line_breaks(std::string_view text) {
  std::vector<BreakOpportunity> out;
  LineBreaker().breaks(text, out);
  return out;
}

std::vector<VisualRun> visual_runs(std::string_view text, int level) {
  std::vector<VisualRun> out;
  // A byte produces at most one UTF-16 unit, so under this limit the unit count fits ICU's 32-bit
  // lengths.
  if (text.empty() || text.size() > std::size_t(INT32_MAX) / 2) return out;
  // UTF-16 for ICU, with the byte offset of every UTF-16 unit.
  std::u16string u16;
  // For "aé😀" this becomes 0, 1, 3, 3, 7: both surrogates point at their character's first byte,
  // and the last entry is the text's length.
  std::vector<std::size_t> at;
  u16.reserve(text.size());
  at.reserve(text.size() + 1);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const std::size_t len = char_length(p, end);
    const char32_t c = code_point(p, len);
    const std::size_t off = std::size_t(p - text.data());
    // U+1F600 leaves 0xF600 after the subtraction, giving the pair D83D DE00.
    if (c >= 0x10000) {
      u16.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      at.push_back(off);
      at.push_back(off);
    } else {
      u16.push_back(char16_t(c));
      at.push_back(off);
    }
    p += len;
  }
  // A run reaching the end of the text looks up the entry one past its last unit.
  at.push_back(text.size());

  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(std::int32_t(u16.size()), 0, &status);
  if (U_SUCCESS(status)) {
    const UBiDiLevel para = level == 0 ? 0 : level == 1 ? 1 : UBIDI_DEFAULT_LTR;
    // ICU keeps a pointer to these units rather than copying them, so u16 must stay alive and
    // unchanged until the runs are read.
    ubidi_setPara(bidi, u16.data(), std::int32_t(u16.size()), para, nullptr, &status);
  }
  // Counting the runs can itself fail, which is why the status is tested again before they are
  // read.
  const std::int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
  if (U_SUCCESS(status)) {
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t start = 0, length = 0;
      const UBiDiDirection d = ubidi_getVisualRun(bidi, i, &start, &length);
      out.push_back({at[std::size_t(start)], at[std::size_t(start + length)], d == UBIDI_RTL});
    }
  } else {
    // The fallback is one run over the whole text; level -1 comes out left to right here.
    out = {{0, text.size(), level == 1}};
  }
  if (bidi) ubidi_close(bidi);
  return out;
}

Uniformity uniformity(std::string_view text, int level) {
  // Both directions start as candidates where the level permits and characters strike them out. A
  // level other than 0, 1 or -1 leaves none, hence Mixed.
  bool ltr = level == 0 || level == -1, rtl = level == 1 || level == -1;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && (ltr || rtl)) {
    const std::size_t len = char_length(p, end);
    switch (u_charDirection(static_cast<UChar32>(code_point(p, len)))) {
      case U_LEFT_TO_RIGHT:
        rtl = false;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        ltr = false;
        break;
      // In a right-to-left paragraph digits get a higher, even level and so split the run; in
      // left-to-right text without right-to-left characters they stay at the base level.
      case U_EUROPEAN_NUMBER:
      case U_BLOCK_SEPARATOR:
        rtl = false;
        break;
      // An Arabic number is raised above the base level in either direction, and explicit controls
      // can change levels, so neither single-run answer holds.
      case U_ARABIC_NUMBER:
      case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
      case U_POP_DIRECTIONAL_ISOLATE:
        ltr = rtl = false;
        break;
      default:  // neutrals, separators, marks, boundary neutrals
        break;
    }
    p += len;
  }
  // Ltr is tested first, so neutrals alone at level -1 are Ltr, matching the left-to-right default
  // that visual_runs uses.
  return ltr ? Uniformity::Ltr : rtl ? Uniformity::Rtl : Uniformity::Mixed;
}

bool piece_is_rtl(std::string_view piece, int level, Uniformity u) {
  if (u != Uniformity::Rtl) return false;
  if (level == 1) return true;
  // At level -1 a piece takes its level from its own characters. A "!!" cut from Hebrew text finds
  // no strong character and is left to right although the whole text is Rtl.
  const char* p = piece.data();
  const char* end = p + piece.size();
  while (p < end) {
    const std::size_t len = char_length(p, end);
    const UCharDirection d = u_charDirection(static_cast<UChar32>(code_point(p, len)));
    if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) return true;
    p += len;
  }
  return false;
}

}  // namespace brevanto::text::layout
