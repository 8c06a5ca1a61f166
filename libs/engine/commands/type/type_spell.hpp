// Spelling and glyphs: "edit.checkSpelling" (list the misspelled words of the unlocked type
// layers with suggestions, change one occurrence or every occurrence of a word, suggest
// corrections for one word, add words to or remove them from the user dictionary, the
// `userDictionary` preference) and "type.insertText" (a glyph or any text inserted at a
// character position of a type layer, or put in place of a character range).
//
// Words are split, checked and corrected by the text engine's spelling dictionary. The
// user dictionary holds no two entries equal when ASCII letter case is ignored and is kept
// stable-sorted by the full Unicode lower-case form of its entries (then byte order).
//
// Messages (invalid parameters of the command): "`change` needs `layer`", "`change` needs
// `start`", "`change` needs `end`", "`change` needs `replace`", "layer {id} is not a type
// layer", "the text at {start}..{end} is {found}, not {word}", "`changeAll` needs `word`",
// "`changeAll` needs `replace`", "`add` needs a single `word`", "`word` must not contain
// control characters", "`word` must be at most 100 characters", "unknown action {action}",
// "missing `text`"; "no active document"; Failed "no active layer".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;

namespace type_spell_cmds {

// Enable tests: the active layer is a type layer; the document has an unlocked type layer.
std::optional<std::string> has_text_layer(const Session& s);
std::optional<std::string> has_type(const Session& s);

// The actions of "edit.checkSpelling" that need no document ("suggest", the dictionary
// actions and "changeAll", which then finds nothing) run whatever the row's enable test
// says; no opinion on every other command.
std::optional<commands::EnableVerdict> enable_override(Session& s, const CommandSpec& spec, const json::Value& params);

// The type layers whose locks in force do not include `all`, top of the stack first.
std::vector<LayerId> type_layers(const Document& doc);

// The longest word, in characters, that the user dictionary takes: longer than any word
// of the stored word list, and the limit of the common spelling engines' dictionaries.
inline constexpr std::size_t kMaxWordChars = 100;

// The entries sorted as the user dictionary keeps them (stable, by Unicode lower case).
void sort_dictionary(std::vector<std::string>& words);

// "edit.checkSpelling" and "type.insertText", in that order.
std::vector<CommandSpec> specs();

}  // namespace type_spell_cmds
}  // namespace brevanto
