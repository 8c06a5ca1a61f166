// The text and run operations the type commands share: character positions and ranges,
// line-break normalisation, run merging, the automatic layer name, and the two edits that
// keep a text layer's runs covering its text: replacing a byte range of the text and
// restyling the characters or paragraphs of a byte range.
//
// Command parameters count characters (Unicode scalar values); run lengths and every
// offset handed to the edits below count bytes of the UTF-8 text, on character
// boundaries. The conversion clamps: an index at or past the last character gives the
// text's byte length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/text/text_model.hpp"

namespace brevanto {

struct Layer;
struct TextLayer;

namespace type_cmds {

// The byte offset of character index `index` of `text`, clamped to the byte length.
// Characters are counted as the layout counts them (text/layout/paragraphs.hpp, whose
// char_count gives a text's length): an ill-formed byte is one character.
std::size_t char_to_byte(std::string_view text, std::uint64_t index);

// The number of characters of `text` before byte offset `byte` (clamped to the length).
std::uint64_t byte_to_char(std::string_view text, std::size_t byte);

// The byte range selected by the value of a command's "range" parameter (null when the
// parameter is missing): [a, b], character indices in either order, an element that is
// not a non-negative integer taken as 0 (first) or as the first (second); anything else
// selects the whole text.
std::pair<std::size_t, std::size_t> range_param(std::string_view text, const json::Value& range);

// CR LF pairs become LF, then every remaining CR becomes LF.
std::string norm_text(std::string_view text);

// Appends (len, style) to `runs`: nothing for a zero length, a longer last run when its
// style equals `style`, else a new run.
void push_merge(std::vector<text::TextRun>& runs, std::uint64_t len, const text::CharStyle& style);
void push_merge(std::vector<text::ParagraphRun>& runs, std::uint64_t len,
                const text::ParagraphStyle& style);

// The automatic name of a type layer with `text`: the first 40 characters of its first
// line that is not blank, trimmed of white space; "Type Layer" when there is none.
std::string layer_name(std::string_view text);

// Whether `layer` is a type layer still named after its text.
bool is_auto_named(const Layer& layer);

// Replaces bytes [start, end) of the layer's text by norm_text(replacement), keeping the
// character and paragraph runs covering the text: inserted text takes the styles of the
// character before the insertion point (the first run's at the start). Never fails.
void replace_text(TextLayer& layer, std::size_t start, std::size_t end, std::string_view replacement);

// Edits the character styles of bytes [start, max(start, end)) with `change`, applied
// once per run the range touches to a copy of that run's style; runs split at the range's
// ends and merge with equal neighbours. An empty text has its one run's style edited.
void style_range(TextLayer& layer, std::size_t start, std::size_t end,
                 const std::function<void(text::CharStyle&)>& change);

// Edits the styles of the paragraphs the byte range touches (a caret selects the
// paragraph it stands in) with `change`.
void style_paragraphs(TextLayer& layer, std::size_t start, std::size_t end,
                      const std::function<void(text::ParagraphStyle&)>& change);

}  // namespace type_cmds
}  // namespace brevanto
