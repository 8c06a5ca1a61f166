/*
 * Turns a language tag or preference value into one of the built-in languages. A tag is
 * normalised, split into subtags and expanded into codes from most to least specific, and the
 * first code found in the language table wins. A preference goes through the same steps, then the
 * system's tags are tried in order, and English is the last resort. The order of the candidates
 * therefore decides the result, and the extra Chinese and Portuguese codes must sit at their exact
 * places.
 */
#include "interface/kit/i18n/lang.hpp"

#include "base/unicode_case.hpp"
#include "interface/kit/i18n/system.hpp"

namespace brevanto::i18n {

std::vector<std::string> candidates(std::string_view tag) {
  // Cuts the encoding or modifier: "en_US.UTF-8" becomes "en_US". With neither present cut is npos
  // and the whole tag is kept.
  const std::size_t cut = tag.find_first_of("@.");
  std::string t = unicode::ascii_lower(tag.substr(0, cut));
  for (char& c : t)
    if (c == '_') c = '-';
  std::vector<std::string> subtags;
  // Empty subtags are dropped, so "en--us" gives "en" and "us". When from equals the size, nothing
  // is added and the step past the end stops the loop.
  for (std::size_t from = 0; from <= t.size();) {
    std::size_t dash = t.find('-', from);
    if (dash == std::string::npos) dash = t.size();
    if (dash > from) subtags.push_back(t.substr(from, dash - from));
    from = dash + 1;
  }
  std::vector<std::string> out;
  if (subtags.empty()) return out;
  // Drops one trailing subtag per round: "zh-hant-tw" gives "zh-hant-tw", "zh-hant" and "zh". The
  // unsigned k ends at 0 without wrapping.
  for (std::size_t k = subtags.size(); k >= 1; --k) {
    std::string joined = subtags[0];
    for (std::size_t i = 1; i < k; ++i) joined.append("-").append(subtags[i]);
    out.push_back(std::move(joined));
  }
  auto has_subtag = [&](std::string_view s) {
    for (const std::string& st : subtags)
      if (st == s) return true;
    return false;
  };
  auto insert_before_last = [&](std::string code) {
    // The last element is the bare primary subtag, so the new code ranks after the fuller forms
    // and before it. The list is not empty here, because a tag without subtags has already
    // returned.
    out.insert(out.end() - 1, std::move(code));
  };
  // A tag that names its script needs no guess. Otherwise the region decides: "zh_HK" gives
  // "zh-hk", "zh-hant", "zh", while "zh" alone gives "zh-hans", "zh".
  if (subtags[0] == "zh" && !has_subtag("hans") && !has_subtag("hant"))
    insert_before_last(has_subtag("tw") || has_subtag("hk") || has_subtag("mo") ? "zh-hant"
                                                                                : "zh-hans");
  // The table has no plain "pt", so each Portuguese tag gets "pt-br" as a fallback: "pt-PT" gives
  // "pt-pt", "pt-br", "pt". The check avoids a duplicate when the tag already led to that code.
  if (subtags[0] == "pt") {
    bool has_br = false;
    for (const std::string& c : out) has_br = has_br || c == "pt-br";
    if (!has_br) insert_before_last("pt-br");
  }
  return out;
}

std::optional<Lang> lang_from_tag(std::string_view tag) {
  const std::vector<std::string> list = candidates(tag);
  if (list.empty()) return std::nullopt;
  // The front entry is the whole normalised tag, so "C.UTF-8" arrives here as "c" and gives
  // English. Returning a language, not none, also stops from_pref from trying later system tags.
  if (list.front() == "c" || list.front() == "posix") return Lang();
  for (const std::string& code : list)
    if (auto lang = Lang::from_code(code)) return lang;
  return std::nullopt;
}

Lang Lang::from_pref(std::string_view pref) { return from_pref(pref, system::system_lang()); }

Lang Lang::from_pref(std::string_view pref, std::span<const std::string> system_tags) {
  // "auto" goes straight to the system tags. An empty or unknown preference gets there too,
  // because both lookups below find nothing for it.
  if (!unicode::ascii_equal_ignoring_case(pref, "auto")) {
    if (auto lang = from_code(pref)) return *lang;
    if (auto lang = lang_from_tag(pref)) return *lang;
  }
  for (const std::string& tag : system_tags)
    if (auto lang = lang_from_tag(tag)) return *lang;
  return Lang();
}

}  // namespace brevanto::i18n
