/*
 * Checks the built-in language table, the plural rules, lookup by code and the translation calls.
 * The table is compared row by row with a copy kept here, and its plural functions with a second
 * calculation that works on decimal digits. The catalogue tests split the languages by whether
 * they store compressed text: stored text must inflate and parse, and the rest must answer in
 * English. Calls without a language argument read i18n::CURRENT, which the tests expect to be
 * English on entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/catalog_maps.hpp"
#include "interface/kit/i18n/lang.hpp"

namespace brevanto {
namespace i18n_lang_test {

using i18n::Lang;
using i18n::LANGUAGES;

enum class Rule { None, OneOther, Fr, Cs, Polish, Russian };

// The plural rules restated from their definitions over the decimal digits of the count,
// independently of the modular arithmetic of the library.
std::size_t expected_index(Rule rule, std::uint64_t n) {
  const std::string s = std::to_string(n);
  const int last = s.back() - '0';
  // A one-digit count has no tens digit; 0 keeps it from being taken for a teen.
  const int tens = s.size() >= 2 ? s[s.size() - 2] - '0' : 0;
  const bool teen = tens == 1;  // the last two digits are 10..19
  switch (rule) {
    case Rule::None: return 0;
    case Rule::OneOther: return s == "1" ? 0 : 1;
    case Rule::Fr: return s == "0" || s == "1" ? 0 : 1;
    // Compares the whole number, not its last digit: 22 gives form 2 here, while the Polish rule
    // gives it form 1.
    case Rule::Cs: return s == "1" ? 0 : (s == "2" || s == "3" || s == "4") ? 1 : 2;
    case Rule::Polish:
      // Only the number 1 itself is singular: 21 ends in 1 but goes on to form 2, where the
      // Russian rule gives form 0.
      if (s == "1") return 0;
      return last >= 2 && last <= 4 && !(tens == 1 && last >= 2 && last <= 4) ? 1 : 2;
    case Rule::Russian:
      // 21 and 101 take form 0. 11 and 111 are teens, so they fall through both tests to form 2.
      if (last == 1 && !teen) return 0;
      return last >= 2 && last <= 4 && !teen ? 1 : 2;
  }
  // Reached only by a value outside the enum. No case returns 99, so it cannot pass for a real
  // form.
  return 99;
}

struct LangRow {
  const char* code;
  const char* native_name;
  Rule rule;
};

// The built-in languages, in their fixed order.
const LangRow kLanguages[] = {
    {"en", "English", Rule::OneOther},
    {"ja", "日本語", Rule::None},
    {"zh-hans", "简体中文", Rule::None},
    {"zh-hant", "繁體中文", Rule::None},
    {"es", "Español", Rule::OneOther},
    {"ru", "Русский", Rule::Russian},
    {"uk", "Українська", Rule::Russian},
    {"cs", "Čeština", Rule::Cs},
    {"fr", "Français", Rule::Fr},
    {"id", "Bahasa Indonesia", Rule::None},
    {"ko", "한국어", Rule::None},
    {"pl", "Polski", Rule::Polish},
    {"de", "Deutsch", Rule::OneOther},
    {"pt-br", "Português (Brasil)", Rule::Fr},
    {"el", "Ελληνικά", Rule::OneOther},
    {"nl", "Nederlands", Rule::OneOther},
    {"it", "Italiano", Rule::OneOther},
};

TEST(I18nLang, TableHoldsTheSeventeenLanguagesInOrderWithTheirPluralRules) {
  // Must stop the test on a mismatch, since the loop below indexes both tables with the same i.
  ASSERT_EQ(LANGUAGES.size(), std::size(kLanguages));
  // Counts that separate the rules: zero, one, two to four, teens, the tens and hundreds
  // that end in them, and the largest count.
  std::vector<std::uint64_t> counts = {0,   1,   2,   3,   4,    5,    10,   11,   12,   13,
                                       14,  15,  19,  20,  21,   22,   24,   25,   100,  101,
                                       102, 104, 111, 112, 114,  121,  122,  1000, 1001, 1002,
                                       1011, 1012, 10012, 10022, 4294967297ull,
                                       18446744073709551615ull};
  for (std::uint64_t n = 0; n < 300; ++n) counts.push_back(n);
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    const LangRow& row = kLanguages[i];
    SCOPED_TRACE(row.code);
    EXPECT_EQ(LANGUAGES[i].code, row.code);
    EXPECT_EQ(LANGUAGES[i].native_name, row.native_name);
    // 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1 and take the singular, where
    // English expects form 1.
    for (std::uint64_t n : counts)
      EXPECT_EQ(LANGUAGES[i].plural(n), expected_index(row.rule, n)) << "n = " << n;
  }
  // English needs no catalogue.
  EXPECT_TRUE(LANGUAGES[0].compressed.empty());
}

TEST(I18nLang, PluralRulesGiveTheListedForms) {
  struct Row {
    i18n::PluralRule rule;
    std::uint64_t n;
    std::size_t index;
  };
  // These forms are written out by hand, so they hold even if expected_index and the library were
  // wrong in the same way.
  const Row rows[] = {
      {i18n::plural_fr, 0, 0},      {i18n::plural_fr, 1, 0},      {i18n::plural_fr, 2, 1},
      {i18n::plural_cs, 0, 2},      {i18n::plural_cs, 1, 0},      {i18n::plural_cs, 4, 1},
      {i18n::plural_cs, 5, 2},      {i18n::plural_cs, 22, 2},     {i18n::plural_russian, 1, 0},
      {i18n::plural_russian, 21, 0}, {i18n::plural_russian, 101, 0}, {i18n::plural_russian, 2, 1},
      {i18n::plural_russian, 22, 1}, {i18n::plural_russian, 104, 1}, {i18n::plural_russian, 11, 2},
      {i18n::plural_russian, 12, 2}, {i18n::plural_russian, 14, 2}, {i18n::plural_russian, 111, 2},
      {i18n::plural_russian, 25, 2}, {i18n::plural_polish, 22, 1},  {i18n::plural_polish, 12, 2},
      {i18n::plural_polish, 1, 0},  {i18n::plural_polish, 21, 2},  {i18n::plural_polish, 0, 2},
      {i18n::plural_none, 1, 0},    {i18n::plural_one_other, 0, 1}, {i18n::plural_one_other, 1, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.rule(r.n), r.index) << "n = " << r.n;
}

TEST(I18nLang, FromCodeComparesWholeCodesIgnoringAsciiCase) {
  struct Row {
    const char* text;
    const char* code;  // nullptr: none
  };
  // Lookup by code is strict: no trimming, no swapping of _ for -, and no reduction, so zh finds
  // nothing here although lang_from_tag turns it into zh-hans.
  const Row rows[] = {{"en", "en"},       {"PT-BR", "pt-br"}, {"Zh-Hans", "zh-hans"},
                      {"zh_hans", nullptr}, {"zh", nullptr},   {"", nullptr},
                      {"ja ", nullptr},   {"JA", "ja"},       {"it", "it"}};
  for (const Row& r : rows) {
    const auto lang = Lang::from_code(r.text);
    if (r.code == nullptr) {
      EXPECT_FALSE(lang.has_value()) << r.text;
    } else {
      ASSERT_TRUE(lang.has_value()) << r.text;
      EXPECT_EQ(lang->code(), r.code);
    }
  }
}

TEST(I18nLang, EnglishAnswersWithTheSourceTexts) {
  EXPECT_EQ(i18n::CURRENT, Lang());
  EXPECT_EQ(i18n::CURRENT.code(), "en");
  const Lang en;
  EXPECT_EQ(i18n::t("Save"), "Save");
  EXPECT_EQ(i18n::tr_ctx(en, "cameraRaw", "Light"), "Light");
  // The id only serves to find a translation; without one the English text comes back, not the id.
  EXPECT_EQ(i18n::tr_id(en, "select.all", "Select All"), "Select All");
  EXPECT_EQ(i18n::trn(en, 1, "{n} item", "{n} items"), "1 item");
  // In English zero takes the plural form.
  EXPECT_EQ(i18n::trn(en, 0, "{n} item", "{n} items"), "0 items");
  EXPECT_EQ(i18n::trn(en, 2, "{n} item", "{n} items"), "2 items");
  EXPECT_TRUE(en.info().catalog().plain_map.empty());
}

TEST(I18nLang, EveryStoredCatalogueInflatesToText) {
  for (const i18n::LangInfo& info : LANGUAGES) {
    // The next test takes the languages skipped here.
    if (info.compressed.empty()) continue;
    std::string error;
    const auto text = i18n::catalog::inflate(info.compressed, &error);
    // Stops before *text is dereferenced; the message carries the reason inflate wrote to error.
    ASSERT_TRUE(text.has_value()) << info.code << ": " << error;
    EXPECT_FALSE(i18n::catalog::parse(*text).plain_map.empty()) << info.code;
  }
}

TEST(I18nLang, EveryBuiltInLanguageWithoutAStoredCatalogueFallsBackToEnglish) {
  // This build stores no translations: each language loads an empty catalogue.
  for (const i18n::LangInfo& info : LANGUAGES) {
    if (!info.compressed.empty()) continue;
    // t() takes no language and reads CURRENT, so each turn sets it, and the scope's end undoes
    // that before the next.
    const i18n::LangScope scope{Lang(info)};
    EXPECT_EQ(i18n::t("Save"), "Save") << info.code;
    // The fallback must choose by the English rule. Japanese has a single form, index 0, which
    // applied to these two source texts would give "5 Layer".
    EXPECT_EQ(i18n::trn(Lang(info), 5, "{n} Layer", "{n} Layers"), "5 Layers") << info.code;
  }
  EXPECT_EQ(i18n::CURRENT.code(), "en");
}

}  // namespace i18n_lang_test
}  // namespace brevanto
