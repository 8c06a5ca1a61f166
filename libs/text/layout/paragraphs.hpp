// The text helpers the layout is built from: paragraphs of a layer's text, character to
// byte offsets, the feature settings of a character style, the vertical class of a
// character, the line-break opportunities of a paragraph (ICU's line BreakIterator) and
// its visual runs (ICU's bidi algorithm).
#pragma once

#include <cstddef>
#include <cstdint>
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

// A directional run in visual order: byte range [start, end) and whether it is right to
// left. `level` is the paragraph level (0 left to right, 1 right to left, -1 from the
// first strong character).
struct VisualRun {
  std::size_t start = 0, end = 0;
  bool rtl = false;
  bool operator==(const VisualRun&) const = default;
};
std::vector<VisualRun> visual_runs(std::string_view text, int level);

}  // namespace brevanto::text::layout
