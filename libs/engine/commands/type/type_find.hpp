// Find and Replace Text ("edit.findAndReplaceText", a row of the edit-menu family): the text of the active document's
// type layers searched and replaced, one match at a time ("find", "change", "changeFind")
// or all at once ("changeAll", one undo step "Replace All Text", none when nothing
// matches). The current match is the session's FindCursor (EditState::find); repeated
// calls step from match to match across the layers and wrap around. Layers locked with
// the lock of everything, themselves or through a group, are never searched.
//
// Offsets of matches and results are bytes of the layer's UTF-8 text, on character
// boundaries.
//
// Messages (invalid parameters of the command): "missing `find`", "unknown action `{a}`
// (find|change|changeFind|changeAll)"; "no active document".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

class Session;
struct Document;

namespace type_find {

// The text with each character folded for a search that ignores case: A..Z lowered,
// characters from U+00C0 up by their full Unicode lower-case mapping (İ becomes i and a
// combining dot above), every other character kept.
std::string fold_case(std::string_view text);

// The matches of `needle` in `text`, in increasing order and not overlapping: places where
// the characters folded one by one give exactly the folded needle; with `whole_word`, only
// those touching no letter, digit or "_" on either side. An empty needle has none.
std::vector<std::pair<std::size_t, std::size_t>> find_matches(std::string_view text, std::string_view needle,
                                                              bool case_sensitive, bool whole_word);

// The type layers not locked entirely, the topmost first when `top_first`.
std::vector<LayerId> find_layers(const Document& doc, bool top_first);

// "no document open"; "the document has no type layers".
std::optional<std::string> has_type_layer(const Session& s);

// The row "edit.findAndReplaceText".
std::vector<CommandSpec> find_rows();

}  // namespace type_find
}  // namespace brevanto
