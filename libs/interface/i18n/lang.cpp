/*
 * Holds the table of languages, each with its code, own name and plural rule, the calling thread's
 * current language, and the lookup from a code to a table entry. A plural rule turns a count into
 * the index of the form to use; languages whose counted texts have a single form use the rule that
 * answers 0 for every count.
 */
#include "interface/i18n/lang.hpp"


namespace brevanto::i18n {

std::size_t plural_none(std::uint64_t) { return 0; }

std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }

// Zero goes with one here, unlike in plural_one_other: 0 and 1 give 0, 2 gives 1.
std::size_t plural_fr(std::uint64_t n) { return n <= 1 ? 0 : 1; }

std::size_t plural_cs(std::uint64_t n) {
  if (n == 1) return 0;
  return n >= 2 && n <= 4 ? 1 : 2;
}

std::size_t plural_polish(std::uint64_t n) {
  if (n == 1) return 0;
  const std::uint64_t d = n % 10, h = n % 100;
  // Counts ending in 12 to 14 are kept out of the middle form: 22 gives 1, but 12 and 112 give 2.
  return d >= 2 && d <= 4 && (h < 12 || h > 14) ? 1 : 2;
}

std::size_t plural_russian(std::uint64_t n) {
  const std::uint64_t d = n % 10, h = n % 100;
  // Keeps 11 from being treated like 21: 21 and 101 give 0, while 111 has h = 11 and gives 2.
  const bool teen = h >= 11 && h <= 19;
  if (d == 1 && !teen) return 0;
  return d >= 2 && d <= 4 && !teen ? 1 : 2;
}

const std::array<LangInfo, kLanguageCount> LANGUAGES = {{
    {"en", "English", {}, plural_one_other},
    {"ja", "日本語", {}, plural_none},
    {"zh-hans", "简体中文", {}, plural_none},
    {"zh-hant", "繁體中文", {}, plural_none},
    {"es", "Español", {}, plural_one_other},
    {"ru", "Русский", {}, plural_russian},
    {"uk", "Українська", {}, plural_russian},
    {"cs", "Čeština", {}, plural_cs},
    {"fr", "Français", {}, plural_fr},
    {"id", "Bahasa Indonesia", {}, plural_none},
    {"ko", "한국어", {}, plural_none},
    {"pl", "Polski", {}, plural_polish},
    {"de", "Deutsch", {}, plural_one_other},
    {"pt-br", "Português (Brasil)", {}, plural_fr},
    {"el", "Ελληνικά", {}, plural_one_other},
    {"nl", "Nederlands", {}, plural_one_other},
    {"it", "Italiano", {}, plural_one_other},
}};

constinit thread_local Lang CURRENT;

namespace {
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::optional<Lang> Lang::from_code(std::string_view code) {
  for (const LangInfo& info : LANGUAGES) {
    if (info.code.size() != code.size()) continue;
    bool same = true;
    // Only the argument is folded, so a code in LANGUAGES must be lower case to be found;
    // "ZH-Hans" matches "zh-hans".
    for (std::size_t i = 0; i < code.size() && same; ++i) same = lower_ascii(code[i]) == info.code[i];
    if (same) return Lang(info);
  }
  return std::nullopt;
}

}  // namespace brevanto::i18n
