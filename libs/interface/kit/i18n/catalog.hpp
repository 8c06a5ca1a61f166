// The translation of visible texts. Every text the interface shows is written as its
// English source and passed through these functions when it is drawn; a text without a
// translation shows in English. The catalogues behind them are in catalog_maps.hpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "interface/kit/i18n/lang.hpp"

namespace brevanto::i18n {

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
// Copies `pattern` with every "{key}" that a pair names replaced by that pair's value (the
// first pair of a key wins), in one pass: a value is never searched for placeholders, so a
// value holding "{other}" is shown as it is. A placeholder without a pair stays unchanged.
std::string fmt(std::string_view pattern, std::span<const FmtArg> args);
inline std::string fmt(std::string_view pattern, std::initializer_list<FmtArg> args) {
  return fmt(pattern, std::span<const FmtArg>(args.begin(), args.size()));
}

}  // namespace brevanto::i18n
