/*
 * Holds the table of built-in languages, the rules that pick a plural form for a count, and the
 * lookup of a language by its code. Each record ties a code to its compressed catalogue and its
 * plural rule, and a Lang is only a pointer to such a record. The table and CURRENT are
 * constant-initialised, so both are usable before any dynamic initialisation runs. The index a
 * rule returns must match the order of the forms in that language's catalogue.
 */
#include "interface/kit/i18n/lang.hpp"

#include "base/unicode_case.hpp"
#include "interface/i18n/stored_catalogs.hpp"

namespace brevanto::i18n {

std::size_t plural_none(std::uint64_t) { return 0; }

std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }

std::size_t plural_fr(std::uint64_t n) { return n <= 1 ? 0 : 1; }

std::size_t plural_cs(std::uint64_t n) {
  if (n == 1) return 0;
  // The && binds tighter than the conditional: 3 gives 1, while 0 and 5 give 2. Only the whole
  // number counts, so 22 also gives 2.
  return n >= 2 && n <= 4 ? 1 : 2;
}

std::size_t plural_polish(std::uint64_t n) {
  if (n == 1) return 0;
  const std::uint64_t d = n % 10, h = n % 100;
  // 22 has d = 2 and h = 22 and gives 1; 12 has h = 12 and gives 2. 21 gives 2 as well, since only
  // the exact count 1 takes form 0.
  return d >= 2 && d <= 4 && (h < 12 || h > 14) ? 1 : 2;
}

std::size_t plural_russian(std::uint64_t n) {
  const std::uint64_t d = n % 10, h = n % 100;
  // Taking the last two digits keeps the exception working above one hundred: 21 gives 0, but 11
  // and 111 give 2. From 15 to 19 the flag changes nothing, because their last digits reach the
  // final form anyway.
  const bool teen = h >= 11 && h <= 19;
  if (d == 1 && !teen) return 0;
  return d >= 2 && d <= 4 && !teen ? 1 : 2;
}

// English must stay first, because a default-constructed Lang points at element 0. LangInfo has no
// default constructor, so a table shorter than kLanguageCount does not compile, and neither does a
// longer one. Codes must be unique, as from_code stops at the first match and handles compare by
// code.
constinit const std::array<LangInfo, kLanguageCount> LANGUAGES = {{
    {"en", "English", {}, plural_one_other},
    {"ja", "日本語", stored_catalog("ja"), plural_none},
    {"zh-hans", "简体中文", stored_catalog("zh-hans"), plural_none},
    {"zh-hant", "繁體中文", stored_catalog("zh-hant"), plural_none},
    {"es", "Español", stored_catalog("es"), plural_one_other},
    {"ru", "Русский", stored_catalog("ru"), plural_russian},
    {"uk", "Українська", stored_catalog("uk"), plural_russian},
    {"cs", "Čeština", stored_catalog("cs"), plural_cs},
    {"fr", "Français", stored_catalog("fr"), plural_fr},
    {"id", "Bahasa Indonesia", stored_catalog("id"), plural_none},
    {"ko", "한국어", stored_catalog("ko"), plural_none},
    {"pl", "Polski", stored_catalog("pl"), plural_polish},
    {"de", "Deutsch", stored_catalog("de"), plural_one_other},
    {"pt-br", "Português (Brasil)", stored_catalog("pt-br"), plural_fr},
    {"el", "Ελληνικά", stored_catalog("el"), plural_one_other},
    {"nl", "Nederlands", stored_catalog("nl"), plural_one_other},
    {"it", "Italiano", stored_catalog("it"), plural_one_other},
}};

// Each thread has its own copy, starting as English; a language set on one thread is not seen on
// another.
constinit thread_local Lang CURRENT;

// Matches whole codes only: "PT-BR" is found, but "pt" and "pt_BR" are not. The fallbacks for such
// tags are made by lang_from_tag, which calls this for each candidate.
std::optional<Lang> Lang::from_code(std::string_view code) {
  for (const LangInfo& info : LANGUAGES)
    if (unicode::ascii_equal_ignoring_case(code, info.code)) return Lang(info);
  return std::nullopt;
}

}  // namespace brevanto::i18n
