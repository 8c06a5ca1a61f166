// The translation of visible texts. Every text the interface shows is written as its
// English source and passed through these functions when it is drawn; a text without a
// translation shows in English. A catalogue is built once per language from its stored
// tab-separated text and is read-only (and shared between threads) afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interface/i18n/lang.hpp"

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

// The translation of `english` in the calling thread's `CURRENT` language, or `english`.
std::string_view t(std::string_view english);
// The translation of `english` under `context` in `lang`; else its plain translation;
// else `english`.
std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view english);
// The translation recorded for the message id in `lang`; else the plain translation of
// `english`; else `english`.
std::string_view tr_id(Lang lang, std::string_view id, std::string_view english);
// The form of a counted text for `n` in `lang`, with "{n}" replaced by n in decimal digits.
std::string trn(Lang lang, std::uint64_t n, std::string_view singular, std::string_view plural);

// One placeholder and its value: `key` without braces.
struct FmtArg {
  std::string_view key;
  std::string_view value;
};
// Copies `pattern` and, for each pair in order, replaces every "{key}" by the value.
std::string fmt(std::string_view pattern, std::span<const FmtArg> args);
inline std::string fmt(std::string_view pattern, std::initializer_list<FmtArg> args) {
  return fmt(pattern, std::span<const FmtArg>(args.begin(), args.size()));
}

}  // namespace brevanto::i18n
