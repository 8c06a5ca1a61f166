#include "text/spell/spell.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"

namespace brevanto::text::spell {
namespace {

// The code point at text[i] and its length in bytes; an ill-formed sequence is one byte
// read as U+FFFD, so ranges never split a well-formed character and nothing past the end
// is read.
std::pair<char32_t, std::size_t> next(std::string_view text, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  const int n = utf8::sequence_length(text.data() + i, text.data() + text.size());
  if (n <= 0) return {0xFFFD, 1};
  return utf8::code_point_at(text, i);
}

std::u32string chars_of(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = next(text, i);
    out.push_back(c);
    i += len;
  }
  return out;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (c > 0x10FFFF) return false;
  const std::int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_word_char(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool has_upper(std::string_view text) {
  for (char32_t c : chars_of(text))
    if (is_upper(c)) return true;
  return false;
}

// The tier line's number: "#" then an unsigned 8-bit decimal, an optional "+" first.
std::optional<std::uint8_t> tier_of(std::string_view line) {
  std::string_view n = line.substr(1);
  if (!n.empty() && n.front() == '+') n.remove_prefix(1);
  if (n.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
  if (ec != std::errc{} || end != n.data() + n.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string normalize(std::string_view word) {
  if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(word);
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    const auto [c, len] = next(word, i);
    if (c == 0x02BC || c == 0x2018 || c == 0x2019)
      out.push_back('\'');
    else
      out.append(word.substr(i, len));
    i += len;
  }
  return out;
}

std::string capitalize(std::string_view word) {
  if (word.empty()) return {};
  const std::size_t len = next(word, 0).second;
  std::string out = unicode::to_upper(word.substr(0, len));
  out.append(word.substr(len));
  return out;
}

Dictionary Dictionary::from_list(std::string_view list) {
  Dictionary d;
  std::uint8_t tier = 50;
  std::vector<std::string> order;  // lower-cased forms in first-listed order
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t lf = list.find('\n', at);
    std::string_view line = list.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    at = lf == std::string_view::npos ? list.size() + 1 : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = utf8::trim_white_space(line);
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (const auto t = tier_of(line)) tier = *t;
      continue;
    }
    d.words_.insert_or_assign(std::string(line), tier);
    std::string lower = unicode::to_lower(line);
    auto [it, fresh] = d.lower_.try_emplace(lower);
    if (fresh) order.push_back(lower);
    it->second.emplace_back(line);
  }
  for (const std::string& lower : order) {
    std::uint8_t best = 50;
    bool found = false;
    for (const std::string& spelling : d.lower_.find(lower)->second) {
      const auto w = d.words_.find(spelling);
      if (w == d.words_.end()) continue;
      best = found ? std::min(best, w->second) : w->second;
      found = true;
    }
    Entry e{lower, chars_of(lower), found ? best : std::uint8_t{50}};
    const std::size_t n = e.chars.size();
    if (d.buckets_.size() <= n) d.buckets_.resize(n + 1);
    d.buckets_[n].push_back(std::move(e));
  }
  for (auto& bucket : d.buckets_)
    std::sort(bucket.begin(), bucket.end(),
              [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
  return d;
}

// Accepted when the first of these rules that applies says so:
//  1. apostrophe look-alikes become "'"; 2. a final "'s" after something is dropped;
//  3. apostrophes are trimmed from both ends; 4. nothing left: accepted; 5. a numeric
//  character: accepted; 6. no letter: accepted; 7. the lower-cased form is in the
//  caller's set: accepted; 8. the word is listed as it stands: accepted; 9. no listed
//  spelling has its lower-cased form: rejected; 10. all its letters are capitals:
//  accepted; 11. capitalised (first character upper-case, no later one): accepted when a
//  listed spelling has no capital or capitalises to the word; 12. otherwise rejected.
bool Dictionary::check(std::string_view word, const WordSet& accepted) const {
  std::string w = normalize(word);
  if (w.size() > 2 && w.ends_with("'s")) w.resize(w.size() - 2);
  std::string_view s = w;
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  if (s.empty()) return true;
  // ASCII words (nearly all) are classified byte by byte; the rules are the same.
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::u32string chars;
  if (ascii) {
    chars.reserve(s.size());
    for (char c : s) chars.push_back(static_cast<unsigned char>(c));
  } else {
    chars = chars_of(s);
  }
  if (std::any_of(chars.begin(), chars.end(), is_numeric)) return true;
  if (std::none_of(chars.begin(), chars.end(), is_alphabetic)) return true;
  std::string lower;
  if (ascii) {
    lower.assign(s);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    lower = unicode::to_lower(s);
  }
  if (accepted.find(std::string_view(lower)) != accepted.end()) return true;
  if (words_.find(s) != words_.end()) return true;
  const auto spellings = lower_.find(std::string_view(lower));
  if (spellings == lower_.end()) return false;
  if (std::all_of(chars.begin(), chars.end(), [](char32_t c) { return !is_alphabetic(c) || is_upper(c); }))
    return true;
  const bool capitalised = is_upper(chars.front()) && std::none_of(chars.begin() + 1, chars.end(), is_upper);
  if (capitalised) {
    for (const std::string& listed : spellings->second)
      if (!has_upper(listed) || capitalize(listed) == s) return true;
  }
  return false;
}

std::vector<std::string> Dictionary::suggest(std::string_view word, std::size_t max) const {
  std::vector<std::string> out;
  if (max == 0) return out;
  const std::string normalized = normalize(word);
  const std::u32string input = chars_of(unicode::to_lower(normalized));
  const std::size_t n = input.size();
  const std::size_t limit = n < 5 ? 1 : 2;
  std::u32string sorted_input = input;
  std::sort(sorted_input.begin(), sorted_input.end());

  struct Candidate {
    std::size_t distance;
    bool not_anagram;
    std::uint8_t tier;
    const Entry* entry;
  };
  std::vector<Candidate> candidates;
  // The optimal-string-alignment table between each entry (rows, one per character of the
  // entry) and the input (columns). The distance is symmetric, so this is the table the
  // distance is defined by, turned. Entries of a bucket are sorted, so neighbours share
  // prefixes: the rows of the shared prefix are kept from the entry before, and once a
  // whole row exceeds the limit every entry with that prefix is passed over (no later row
  // can come back under the limit).
  const std::size_t width = n + 1;
  std::vector<std::size_t> table;
  std::u32string sorted_entry;
  const std::size_t first = n > limit ? n - limit : 0;
  for (std::size_t len = first; len <= n + limit && len < buckets_.size(); ++len) {
    table.assign((len + 1) * width, 0);
    for (std::size_t j = 0; j <= n; ++j) table[j] = j;
    const std::u32string* before = nullptr;  // the entry whose rows the table holds
    std::size_t valid = 0;  // rows 1 ..= valid are its rows
    std::size_t dead = 0;   // > 0: its row `dead` exceeded the limit (and valid = dead - 1)
    for (const Entry& e : buckets_[len]) {
      const std::u32string& b = e.chars;
      std::size_t shared = 0;
      if (before != nullptr) {
        const std::size_t most = std::min(dead > 0 ? dead : valid, len);
        while (shared < most && (*before)[shared] == b[shared]) ++shared;
        if (dead > 0 && shared >= dead) continue;  // same prefix as an abandoned row
      }
      dead = 0;
      std::size_t i = shared + 1;
      for (; i <= len; ++i) {
        std::size_t* const row = table.data() + i * width;
        const std::size_t* const up = row - width;
        row[0] = i;
        std::size_t row_min = i;
        for (std::size_t j = 1; j <= n; ++j) {
          const std::size_t cost = b[i - 1] == input[j - 1] ? 0 : 1;
          std::size_t d = std::min(std::min(up[j] + 1, row[j - 1] + 1), up[j - 1] + cost);
          if (i > 1 && j > 1 && b[i - 1] == input[j - 2] && b[i - 2] == input[j - 1])
            d = std::min(d, up[j - 2 - width] + 1);
          row[j] = d;
          row_min = std::min(row_min, d);
        }
        if (row_min > limit) {
          dead = i;
          break;
        }
      }
      before = &b;
      valid = dead > 0 ? dead - 1 : len;
      if (dead > 0) continue;
      const std::size_t d = table[len * width + n];
      if (d > limit) continue;
      bool anagram = false;
      if (len == n) {
        sorted_entry = b;
        std::sort(sorted_entry.begin(), sorted_entry.end());
        anagram = sorted_entry == sorted_input;
      }
      candidates.push_back({d, !anagram, e.tier, &e});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.distance, a.not_anagram, a.tier, a.entry->lower) <
           std::tie(b.distance, b.not_anagram, b.tier, b.entry->lower);
  });

  const std::u32string original = chars_of(normalized);
  std::size_t letters = 0;
  bool all_upper = true;
  for (char32_t c : original) {
    if (!is_alphabetic(c)) continue;
    ++letters;
    if (!is_upper(c)) all_upper = false;
  }
  enum class Case { AllCapitals, Capitalised, AsListed };
  const Case output = all_upper && letters >= 2                  ? Case::AllCapitals
                      : !original.empty() && is_upper(original[0]) ? Case::Capitalised
                                                                   : Case::AsListed;
  for (const Candidate& c : candidates) {
    const auto found = lower_.find(std::string_view(c.entry->lower));
    if (found != lower_.end()) {
      std::vector<const std::string*> spellings;
      for (const std::string& s : found->second) spellings.push_back(&s);
      std::stable_sort(spellings.begin(), spellings.end(), [](const std::string* a, const std::string* b) {
        return !has_upper(*a) && has_upper(*b);
      });
      for (const std::string* s : spellings) {
        std::string text = output == Case::AllCapitals   ? unicode::to_upper(*s)
                           : output == Case::Capitalised ? capitalize(*s)
                                                         : *s;
        if (text == normalized || std::find(out.begin(), out.end(), text) != out.end()) continue;
        out.push_back(std::move(text));
      }
    }
    if (out.size() >= max) break;
  }
  if (out.size() > max) out.resize(max);
  return out;
}

std::vector<Misspelling> Dictionary::misspellings(std::string_view text, const WordSet& accepted) const {
  std::vector<Misspelling> out;
  for (const auto& [start, end] : words(text)) {
    const std::string_view w = text.substr(start, end - start);
    if (!check(w, accepted)) out.push_back({std::string(w), start, end});
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> words(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = 0;
  bool open = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = next(text, i);
    if (is_word_char(c)) {
      if (!open) start = i;
      open = true;
    } else if (open && (c == 0x27 || c == 0x2019) && i + len < text.size() &&
               is_alphabetic(next(text, i + len).first)) {
      // An apostrophe inside a word: the preceding character is a word character (the
      // word is open) and a letter follows.
    } else if (open) {
      out.emplace_back(start, i);
      open = false;
    }
    i += len;
  }
  if (open) out.emplace_back(start, text.size());
  return out;
}

}  // namespace brevanto::text::spell
