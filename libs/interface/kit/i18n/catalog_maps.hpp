// The loaded catalogue of one language and its loader. A catalogue is built once per
// language from its stored tab-separated text (raw deflate) and is read-only, and shared
// between threads, afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevanto::i18n {

// Hashing that lets the maps be probed with a string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The loaded catalogue of one language; keys compare byte for byte (case-sensitive).
struct Catalog {
  TextMap plain_map;    // English source → translation
  TextMap context_map;  // context, U+0001, English source → translation
  TextMap id_map;       // message id ("select.all") → translation
  // English singular "|" English plural → the language's forms, by plural index.
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>
      plural_map;

  // The plain translation of `english`, if there is one.
  std::optional<std::string_view> plain(std::string_view english) const;
};

// The stored catalogue text inflates to at most this many bytes.
inline constexpr std::size_t kMaxCatalogText = 16u * 1024 * 1024;

namespace catalog {
// Decodes the escapes of one field: "\n" line feed, "\t" TAB, "\\" one backslash; a
// backslash before anything else, or at the very end, stays.
std::string unescape(std::string_view field);
// Builds a catalogue from its stored text; malformed lines are skipped.
Catalog parse(std::string_view text);
// Inflates a raw deflate stream into UTF-8 text of at most kMaxCatalogText bytes, or the
// reason it could not ("over 16777216 bytes", "stream did not contain valid UTF-8", or the
// decoder's complaint).
std::optional<std::string> inflate(std::span<const unsigned char> compressed, std::string* error);
}  // namespace catalog

}  // namespace brevanto::i18n
