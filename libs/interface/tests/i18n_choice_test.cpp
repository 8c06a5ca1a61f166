/*
 * Checks how a language is chosen and put into effect. A locale tag reduces to a built-in
 * language; a preference either names one or gives way to the system's tags, which are read from
 * environment variables through a function the test supplies. Text direction and white-space
 * trimming are checked beside that path, and the last test syncs a live context pass by pass. The
 * current language is shared state, so tests change it under a LangScope, which puts the old one
 * back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "interface/kit/i18n/direction.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/kit/i18n/sync.hpp"
#include "interface/kit/i18n/system.hpp"
#include "base/utf8.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace brevanto {
namespace i18n_choice_test {

using i18n::Dir;
using i18n::Lang;
using Tags = std::vector<std::string>;

TEST(I18nChoice, TagsReduceToBuiltInLanguages) {
  struct Row {
    const char* tag;
    const char* code;  // nullptr: none
  };
  // A script subtag outranks the region: zh-Hant-CN gives zh-hant although zh-CN gives zh-hans. A
  // region that is not built in falls back to one that is, as pt-PT does to pt-br.
  const Row rows[] = {
      {"zh_TW", "zh-hant"},   {"zh-HK.UTF-8", "zh-hant"}, {"zh-MO", "zh-hant"},
      {"zh", "zh-hans"},      {"zh-CN", "zh-hans"},       {"zh-SG", "zh-hans"},
      {"zh-Hant-CN", "zh-hant"}, {"zh-Hans-TW", "zh-hans"}, {"zh_Hant", "zh-hant"},
      {"pt", "pt-br"},        {"pt-PT", "pt-br"},         {"pt_BR", "pt-br"},
      {"en_US.UTF-8", "en"},  {"en-GB", "en"},            {"es-419", "es"},
      {"C", "en"},            {"C.UTF-8", "en"},          {"POSIX", "en"},
      {"de_DE@euro", "de"},   {"fr-CA", "fr"},            {"--ja--", "ja"},
      {"sr@latin", nullptr},  {"nb-NO", nullptr},         {"-", nullptr},
      {"", nullptr},          {".UTF-8", nullptr},        {"cz", nullptr},
      {"c-x", nullptr},  // only a first candidate of "c" means English
  };
  for (const Row& r : rows) {
    const auto lang = i18n::lang_from_tag(r.tag);
    if (r.code == nullptr) {
      // The streamed text is evaluated only on failure, which is when lang holds a value to
      // dereference.
      EXPECT_FALSE(lang.has_value()) << r.tag << " gave " << lang->code();
    } else {
      ASSERT_TRUE(lang.has_value()) << r.tag;
      EXPECT_EQ(lang->code(), r.code) << r.tag;
    }
  }
  // Candidates run from most to least specific, and a region can add one: TW puts zh-hant between
  // zh-tw and zh. The extra parentheses keep the commas inside Tags{...} from splitting the
  // macro's arguments.
  EXPECT_EQ(i18n::candidates("zh_TW"), (Tags{"zh-tw", "zh-hant", "zh"}));
  EXPECT_EQ(i18n::candidates("zh-Hant-TW"), (Tags{"zh-hant-tw", "zh-hant", "zh"}));
  EXPECT_EQ(i18n::candidates("pt-PT"), (Tags{"pt-pt", "pt-br", "pt"}));
  EXPECT_EQ(i18n::candidates("pt-BR-x"), (Tags{"pt-br-x", "pt-br", "pt"}));
  EXPECT_EQ(i18n::candidates("_@x"), Tags{});
}

TEST(I18nChoice, PreferenceNamesALanguageOrFollowsTheSystem) {
  struct Row {
    const char* pref;
    Tags system;
    const char* code;
  };
  // An unknown preference acts like auto, and preferences are not trimmed, so " ja" is unknown and
  // the system's de wins. System tags are tried in order: sr@latin and nb are passed over for
  // ko-KR, while POSIX already means English and hides the de after it.
  const Row rows[] = {
      {"auto", {"fr-CA", "en-US"}, "fr"}, {"AUTO", {"fr-CA", "en-US"}, "fr"},
      {"", {"fr-CA", "en-US"}, "fr"},     {"xx", {"fr-CA", "en-US"}, "fr"},
      {"JA", {"fr-CA"}, "ja"},            {"Zh-Hans", {}, "zh-hans"},
      {"zh_Hant", {"fr"}, "zh-hant"},     {"pt-PT", {"de"}, "pt-br"},
      {"auto", {"sr@latin", "nb", "ko-KR"}, "ko"},
      {"auto", {"sr@latin"}, "en"},       {"auto", {}, "en"},
      {"auto", {"POSIX", "de"}, "en"},    {" ja", {"de"}, "de"},
      {"en", {"de"}, "en"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Lang::from_pref(r.pref, r.system).code(), r.code) << "'" << r.pref << "'";
}

TEST(I18nChoice, SystemTagsComeFromTheLocaleVariableOrThePlatform) {
  using Vars = std::map<std::string, std::string>;
  struct Row {
    Vars vars;
    Tags tags;
  };
  const std::string long_tag(129, 'a');
  // A blank or non-UTF-8 override counts as unset. LANGUAGE's list then comes first, less its
  // empty and malformed entries, followed by one locale: an empty LC_ALL gives way to LC_MESSAGES,
  // and LANG is not reached.
  const Row rows[] = {
      {{{"BREVANTO_LOCALE", "  de_DE "}, {"LANG", "fr_FR.UTF-8"}}, {"de_DE"}},
      // A value that fails the filter leaves no tag; the platform is not asked.
      {{{"BREVANTO_LOCALE", "de DE"}, {"LANG", "fr_FR.UTF-8"}}, {}},
      {{{"BREVANTO_LOCALE", " \t"}, {"LANG", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
      {{{"BREVANTO_LOCALE", "d\xFF"}, {"LANG", "fr"}}, {"fr"}},  // not UTF-8: ignored
      {{{"BREVANTO_LOCALE", long_tag}, {"LANG", "fr"}}, {}},
      {{{"BREVANTO_LOCALE", std::string(128, 'a')}}, {std::string(128, 'a')}},
      {{{"LANGUAGE", "ja:de::x y:pt_BR"}, {"LC_ALL", ""}, {"LC_MESSAGES", "it_IT"},
        {"LANG", "fr"}},
       {"ja", "de", "pt_BR", "it_IT"}},
      {{{"LC_ALL", "C"}, {"LANG", "fr"}}, {"C"}},
      {{}, {}},
  };
  for (const Row& r : rows) {
    // Answers like getenv, with nullptr for an unset name. The pointer lives in the row's map,
    // which outlasts the call.
    const auto env = [&](const char* name) -> const char* {
      const auto it = r.vars.find(name);
      return it == r.vars.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(i18n::system::detect_system_tags(env), r.tags);
  }
  // At most 64 platform entries are taken.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "de:";
  const auto env = [&](const char* name) -> const char* {
    return std::string_view(name) == "LANGUAGE" ? many.c_str() : nullptr;
  };
  EXPECT_EQ(i18n::system::detect_system_tags(env), Tags(64, "de"));
  // The filter: length before trimming, then characters.
  Tags entries = {" en-US ", "\xE3\x80\x80ja\xC2\xA0", std::string(127, ' '),
                  "", "zh\xE2\x80\x8B", "a/b", "sr@latin"};
  entries[2].append("ab");  // 129 bytes before trimming: dropped
  // The zero-width space after zh is not white space, so it survives trimming and fails the
  // character filter, as the slash does.
  EXPECT_EQ(i18n::system::bounded_tags(entries), (Tags{"en-US", "ja", "sr@latin"}));
}

TEST(I18nChoice, DirectionFollowsThePrimarySubtagOrTheOverride) {
  // The whole primary subtag must match: arz begins with ar yet is left to right, and in -ar the
  // primary subtag is empty.
  const std::pair<const char*, Dir> codes[] = {
      {"ar", Dir::Rtl},  {"AR-eg", Dir::Rtl}, {"fa_IR", Dir::Rtl}, {"ckb", Dir::Rtl},
      {"yi", Dir::Rtl},  {"ur", Dir::Rtl},    {"ug", Dir::Rtl},    {"he", Dir::Rtl},
      {"dv", Dir::Rtl},  {"ps", Dir::Rtl},    {"sd", Dir::Rtl},    {"arz", Dir::Ltr},
      {"en", Dir::Ltr},  {"ja", Dir::Ltr},    {"", Dir::Ltr},      {"-ar", Dir::Ltr},
      {"abcdefghijklmnop", Dir::Ltr}, {"abcdefghijklmnop-ar", Dir::Ltr},
  };
  for (const auto& [code, dir] : codes) EXPECT_EQ(i18n::dir_for_code(code), dir) << code;

  struct Row {
    const char* value;
    std::optional<Dir> dir;
  };
  const Row rows[] = {{" RTL ", Dir::Rtl}, {"ltr", Dir::Ltr},  {"right", std::nullopt},
                      {nullptr, std::nullopt}, {"", std::nullopt}, {"r tl", std::nullopt},
                      {"\xE3\x80\x80rtl\n", Dir::Rtl}, {"rtl\xFF", std::nullopt}};
  for (const Row& r : rows)
    EXPECT_EQ(i18n::direction::parse_override(r.value), r.dir) << (r.value ? r.value : "unset");
  // An override in the environment could decide the direction by itself, so the language's effect
  // is tested only without one.
  if (!i18n::direction::env_override()) {
    const i18n::LangScope scope{Lang(i18n::LANGUAGES[1])};
    EXPECT_EQ(i18n::direction::current(), Dir::Ltr);
  }
}

TEST(I18nChoice, TrimRemovesUnicodeWhiteSpaceOnly) {
  // A letter right after a hex escape must not be a hex digit: \xA0a would be read as one longer
  // escape, \xA0x is not.
  const std::pair<const char*, const char*> rows[] = {
      {" \t\n\v\f\rx\r\n", "x"},
      {"\xC2\x85\xC2\xA0x\xE3\x80\x80", "x"},           // NEL, no-break space, ideographic
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},               // zero-width space is not White_Space
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},                 // "…": its last byte is not NEL
      {"\xE2\x80\xA8\xE2\x80\xA9", ""},
      {"a b", "a b"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(utf8::trim_white_space(in), out) << in;
}

TEST(I18nChoice, SyncingAContextInstallsFontsOncePerLanguageChange) {
  ui::Context ctx;
  (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
  std::vector<std::string> installs;
  const i18n::FontInstall install = [&](ui::Context&, Lang lang) {
    installs.emplace_back(lang.code());
  };
  // Puts the language back at the end; the syncs below change CURRENT, and other tests expect it
  // to be English.
  const i18n::LangScope keep(i18n::CURRENT);
  double time = 1.0;
  // One pass that syncs to `pref`: whether it asked for a repaint, and the language set.
  auto pass = [&](const char* pref) {
    ui::RawInput raw;
    raw.screen_size = {320, 240};
    raw.time = time += 0.1;
    ctx.begin_pass(std::move(raw));
    i18n::sync_context(ctx, pref, install);
    const std::string code(i18n::CURRENT.code());
    (void)ctx.begin_widgets();
    const bool repaint = ctx.end_pass().repaint_after == 0.0;
    return std::pair(repaint, code);
  };
  struct Row {
    const char* pref;
    bool installs;
    const char* code;
  };
  // The system's language depends on the machine, so it is worked out here. The string must
  // outlive rows, which keep its c_str().
  const std::string automatic(Lang::from_pref("auto").code());
  // Each row starts from the language the row before it left: JA after ja installs nothing, en
  // after ko does.
  const Row rows[] = {
      {"ja", true, "ja"},   {"ja", false, "ja"}, {"JA", false, "ja"}, {"ko", true, "ko"},
      {"ko", false, "ko"},  {"en", true, "en"},  {"de_DE", true, "de"},
      {automatic.c_str(), automatic != "de", automatic.c_str()},
      {"auto", false, automatic.c_str()},  // "auto" naming the applied language: nothing
  };
  std::vector<std::string> expected;
  for (const Row& r : rows) {
    const auto [repaint, code] = pass(r.pref);
    EXPECT_EQ(code, r.code) << r.pref;
    EXPECT_EQ(repaint, r.installs) << r.pref;
    if (r.installs) expected.emplace_back(r.code);
    // Compares the whole history, so a surplus install fails even when the language is right.
    EXPECT_EQ(installs, expected) << r.pref;
  }
}

}  // namespace i18n_choice_test
}  // namespace brevanto
