// The spelling dictionary: whether a word is spelled correctly, the misspelled words of a
// text with their byte ranges, and proposed corrections.
//
// A dictionary is built once from a word list (`from_list`) and never changed afterwards,
// so any number of threads may check and suggest at once without a lock. The English
// dictionary is built on its first use from the word list stored in the program (made at
// build time from Debian's scowl lists) under a once-only guard and kept for the life of
// the process.
//
// The word-list format: lines ended by line feeds (a carriage return before one is
// dropped), trimmed of white space, empty lines skipped. A line beginning with "#" sets
// the tier of the words after it when the rest parses as an unsigned 8-bit number (an
// optional "+" allowed) and is otherwise ignored; every other line is a word, in its
// natural case. The tier starts at 50; a lower tier is proposed first.
//
// Nothing here fails: an empty text gives no words and no misspellings, text that is not
// UTF-8 is read with each ill-formed byte as a character that is neither letter nor
// digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevanto::text::spell {

// Hashing for string-keyed maps that are looked up with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// The lower-case words a caller accepts besides the dictionary (the user's added and
// ignored words).
using WordSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// A misspelled word of a checked text: a copy of its text and its byte range [start, end).
struct Misspelling {
  std::string word;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Misspelling&) const = default;
};

class Dictionary {
 public:
  // One lower-cased form in its length bucket.
  struct Entry {
    std::string lower;
    std::u32string chars;
    std::uint8_t tier = 50;
  };

  static Dictionary from_list(std::string_view list);
  // The process-wide English dictionary, built on the first call.
  static const Dictionary& english();

  // Whether the word is accepted (the rules are listed in spell.cpp), with `accepted`
  // holding lower-case words the caller also accepts.
  bool check(std::string_view word, const WordSet& accepted = {}) const;
  // Up to `max` proposals for the word, best first: listed words within an edit distance
  // of 1 (inputs of fewer than 5 characters) or 2, in the input's case.
  std::vector<std::string> suggest(std::string_view word, std::size_t max = 5) const;
  // The words of the text that `check` rejects, in text order.
  std::vector<Misspelling> misspellings(std::string_view text, const WordSet& accepted = {}) const;

  // Read-only views for tests and tools.
  const std::unordered_map<std::string, std::uint8_t, TextHash, std::equal_to<>>& word_table() const {
    return words_;
  }
  const std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>&
  lower_index() const {
    return lower_;
  }
  // Bucket n holds the lower-cased forms of n characters, sorted by their bytes.
  const std::vector<std::vector<Entry>>& buckets() const { return buckets_; }

 private:
  std::unordered_map<std::string, std::uint8_t, TextHash, std::equal_to<>> words_;
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> lower_;
  std::vector<std::vector<Entry>> buckets_;
};

// The byte ranges [start, end) of the text's words, in text order: maximal runs of letters
// (any script, modifier letters included) and numeric characters, an apostrophe (U+0027 or
// U+2019) between a word character and a letter belonging to the word.
std::vector<std::pair<std::size_t, std::size_t>> words(std::string_view text);
// The word with U+02BC, U+2018 and U+2019 each replaced by the ASCII apostrophe.
std::string normalize(std::string_view word);
// The word with its first character upper-cased (the full mapping, which may give several
// characters) and the rest unchanged.
std::string capitalize(std::string_view word);

// The stored English word list: its gzip member, and scowl's licence notice, which ships
// with the program.
std::string_view english_list_gz();
std::string_view english_notice();

}  // namespace brevanto::text::spell
