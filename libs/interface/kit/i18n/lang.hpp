// The built-in interface languages: a fixed table of 17 records (code, native name, stored
// catalogue, plural rule, catalogue built on first use), the `Lang` handle to one of them
// and the calling thread's current language `CURRENT`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::i18n {

struct Catalog;

// Count → index of the plural form (the order of the forms in a catalogue's plural entry).
using PluralRule = std::size_t (*)(std::uint64_t n);

// One form for every count (Japanese, Chinese, Korean, Indonesian).
std::size_t plural_none(std::uint64_t n);
// 0 for one, 1 for every other count (English, German, Spanish …).
std::size_t plural_one_other(std::uint64_t n);
// 0 for zero and one, 1 for the rest (French, Brazilian Portuguese).
std::size_t plural_fr(std::uint64_t n);
// 0 for one, 1 for two to four, 2 for the rest (zero included).
std::size_t plural_cs(std::uint64_t n);
// 0 for one, 1 for 2–4 in the last digit outside 12–14, 2 for the rest.
std::size_t plural_polish(std::uint64_t n);
// 0 for 1 in the last digit outside 11–19, 1 for 2–4 in the last digit outside 11–19,
// 2 for the rest (Russian, Ukrainian).
std::size_t plural_russian(std::uint64_t n);

// One interface language. The records of `LANGUAGES` live for the whole process; each
// builds its catalogue once, on the first lookup in it, from whichever thread asks first.
struct LangInfo {
  std::string_view code;         // lower case: "en", "pt-br", "zh-hans"
  std::string_view native_name;  // the language's name in itself
  std::span<const unsigned char> compressed;  // raw deflate stream; empty: none (English)
  PluralRule plural;

  constexpr LangInfo(std::string_view code_, std::string_view native_name_,
                     std::span<const unsigned char> compressed_, PluralRule plural_)
      : code(code_), native_name(native_name_), compressed(compressed_), plural(plural_) {}
  LangInfo(const LangInfo&) = delete;
  LangInfo& operator=(const LangInfo&) = delete;

  // The inflated catalogue text; empty for English and on any failure, which is logged
  // (target "brevanto_ui::i18n").
  std::string text() const;
  // The catalogue, built from `text()` on the first call and unchanged afterwards.
  const Catalog& catalog() const;

 private:
  mutable std::once_flag built_once_;
  mutable const Catalog* built_ = nullptr;  // written once under built_once_, never freed
};

inline constexpr std::size_t kLanguageCount = 17;
// The built-in languages in their fixed order; the first, English, is the default.
extern const std::array<LangInfo, kLanguageCount> LANGUAGES;

// A handle to one language record, copied freely. Two handles denote the same language
// when their codes are equal.
class Lang {
 public:
  // English.
  constexpr Lang() : info_(&LANGUAGES[0]) {}
  constexpr explicit Lang(const LangInfo& info) : info_(&info) {}

  const LangInfo& info() const { return *info_; }
  std::string_view code() const { return info_->code; }
  std::string_view native_name() const { return info_->native_name; }

  // The built-in language whose code equals `code`, ASCII case-insensitively.
  static std::optional<Lang> from_code(std::string_view code);
  // The language to show for a value of the `interface.language` preference: a language
  // code or tag, else ("auto", empty, unknown) the first of the system language tags that
  // names a built-in language, else English.
  static Lang from_pref(std::string_view pref);
  // The same against the given system language tags.
  static Lang from_pref(std::string_view pref, std::span<const std::string> system_tags);

  friend bool operator==(Lang a, Lang b) { return a.code() == b.code(); }

 private:
  const LangInfo* info_;
};

// The built-in language for a system or user language tag ("en_US.UTF-8", "zh-Hant-TW",
// "pt-PT"); none when no candidate of the tag is built in. "C" and "POSIX" mean English.
std::optional<Lang> lang_from_tag(std::string_view tag);
// The codes tried for a tag, most specific first: "zh_TW" → "zh-tw", "zh-hant", "zh".
std::vector<std::string> candidates(std::string_view tag);

// The calling thread's interface language; English on every thread until it is set.
extern constinit thread_local Lang CURRENT;

// Sets the calling thread's `CURRENT` for its lifetime and restores the previous value.
class LangScope {
 public:
  explicit LangScope(Lang lang) : saved_(CURRENT) { CURRENT = lang; }
  ~LangScope() { CURRENT = saved_; }
  LangScope(const LangScope&) = delete;
  LangScope& operator=(const LangScope&) = delete;

 private:
  Lang saved_;
};

}  // namespace brevanto::i18n
