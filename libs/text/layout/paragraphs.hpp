// The text helpers the layout is built from: paragraphs of a layer's text, character to
// byte offsets, the feature settings of a character style, the vertical class of a
// character, the line-break opportunities of a paragraph (ICU's line BreakIterator) and
// its visual runs (ICU's bidi algorithm).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "text/layout/shape.hpp"

namespace brevanto::text {
struct CharStyle;
}

namespace brevanto::text::layout {

// Byte ranges [start, end): a paragraph ends after each "\n", after each "\r" not followed
// by "\n", and after each "\r\n" (both bytes belong to it). The text after the last
// terminator is one more paragraph, so an empty text gives [0, 0) and a text ending in a
// terminator ends with an empty range.
std::vector<std::pair<std::size_t, std::size_t>> split_paragraphs(std::string_view text);

// The byte offset of character `chars` (code points; an ill-formed byte counts as one);
// past the end, the text's length.
std::size_t byte_index(std::string_view text, std::size_t chars);
// The characters before the one holding byte `byte` (clamped to the text), counted as
// byte_index counts them: a byte inside a character counts as that character's start.
std::size_t char_index(std::string_view text, std::size_t byte);
// The number of characters of `text`, counted as byte_index counts them. The one count of
// a layer's characters: the type commands and the type tool take their offsets from it.
std::size_t char_count(std::string_view text);

// The feature settings of a style with a caps mode (0 none, 1 small capitals by feature,
// 2 synthesised): kern 0 when kerning is not Metrics or `kern` is not 0; liga 0 and clig 0
// without ligatures; dlig 1 with discretionary ligatures; smcp 1 in caps mode 1; then the
// style's own features whose tags are four ASCII bytes.
std::vector<FeatureSetting> feature_list(const CharStyle& style, std::uint8_t caps_mode);

// The vertical class of a character: 0 turned sideways, 1 upright, 2 punctuation that
// takes its vertical form.
std::uint8_t vertical_class(char32_t c);

// The byte offsets after which a line may end, ascending, each on a character boundary;
// the text's length is always the last (none for an empty text). `mandatory` marks the
// hard breaks (after a line feed).
struct BreakOpportunity {
  std::size_t offset = 0;
  bool mandatory = false;
  bool operator==(const BreakOpportunity&) const = default;
};
std::vector<BreakOpportunity> line_breaks(std::string_view text);

// The same opportunities from one ICU line iterator kept from one text to the next (made
// on first use; a fresh one for every text costs a lookup of ICU's rule data each time).
// Between calls the iterator refers to no text of the caller's. Used by one thread at a time.
class LineBreaker {
 public:
  LineBreaker();
  ~LineBreaker();
  LineBreaker(LineBreaker&&) noexcept;
  LineBreaker& operator=(LineBreaker&&) noexcept;
  // line_breaks(text) into `out`, which is overwritten.
  void breaks(std::string_view text, std::vector<BreakOpportunity>& out);

 private:
  struct Iterator;
  std::unique_ptr<Iterator> it_;
};

// A directional run in visual order: byte range [start, end) and whether it is right to
// left. `level` is the paragraph level (0 left to right, 1 right to left, -1 from the
// first strong character).
struct VisualRun {
  std::size_t start = 0, end = 0;
  bool rtl = false;
  bool operator==(const VisualRun&) const = default;
};
std::vector<VisualRun> visual_runs(std::string_view text, int level);

// Whether every nonempty piece of a text (a range of whole characters), resolved alone by
// visual_runs at paragraph level `level`, comes out as one run, as the bidi classes of the
// text's characters decide it:
// - Ltr: the level is 0 or -1 and no character is right to left (R, AL), an Arabic number
//   (AN) or an explicit embedding, override or isolate: every piece is one left-to-right run.
// - Rtl: the level is 1 or -1 and no character is left to right (L), a number (EN, AN), a
//   paragraph separator (B) or an explicit one: every piece is one run, right to left when
//   the level is 1 or the piece holds a strong right-to-left character (R, AL), else (a
//   piece of neutrals at level -1) left to right.
// - Mixed otherwise (pieces then need visual_runs).
enum class Uniformity : std::uint8_t { Mixed, Ltr, Rtl };
Uniformity uniformity(std::string_view text, int level);
// The direction of the one run of a nonempty piece of a text of uniformity `u` (Ltr or
// Rtl) at `level`: true when right to left.
bool piece_is_rtl(std::string_view piece, int level, Uniformity u);

}  // namespace brevanto::text::layout
