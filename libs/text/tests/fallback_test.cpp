// Script and CJK font fallback: classification tables, the CJK order of locales, the
// ranking of font files by name, locale detection, and the face queries over real font
// files (DejaVu, WenQuanYi Micro Hei, Noto CJK) and collections built from them, with
// fontconfig's own tools as the oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/fallback.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text {
namespace fallback_test {

using test_tools::read_all;
using test_tools::run;

// Reads four bytes as a big-endian number, the byte order of every integer in a TrueType file: 00
// 01 00 00 gives 0x00010000. Nothing checks the range, so at + 3 must lie inside d.
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}
// The inverse of be32. The shift runs 24, 16, 8, 0, so the high byte lands first. It overwrites in
// place and never grows d, so the four bytes must already exist.
void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A collection of the given faces (file bytes and the offset of the face's table
// directory in them): each file is copied whole behind the header and its table offsets
// moved with it.
std::vector<std::uint8_t> collection(const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>>& faces) {
  // The header is tag, version and face count (12 bytes), then one 4-byte offset per face. It gets
  // its full size first because the files are appended behind it: with three faces the first file
  // starts at byte 24.
  std::vector<std::uint8_t> out(12 + 4 * faces.size(), 0);
  std::copy_n("ttcf", 4, out.begin());
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<std::uint32_t>(faces.size()));
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& [bytes, dir] = faces[i];
    // Must be read before the insert, while the size of out is still the place where byte 0 of
    // this file will land.
    const auto base = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    put32(out, 12 + 4 * i, base + dir);
    // The table count is the 16-bit number at byte 4 of the face's table directory. It is read
    // from the source bytes, which have not been moved.
    const std::uint32_t tables = (std::uint32_t{bytes[dir + 4]} << 8) | bytes[dir + 5];
    for (std::uint32_t t = 0; t < tables; ++t) {
      // Table records are 16 bytes each and follow the directory's 12-byte head. Byte 8 of a
      // record holds the table's offset, counted from the start of the file, so each needs base
      // added once the file no longer starts at 0. Only the chosen face's directory is moved.
      // Other faces inside a copied collection keep stale offsets, but the new header does not
      // point at them.
      const std::size_t rec = base + dir + 12 + 16 * t + 8;
      put32(out, rec, be32(out, rec) + base);
    }
  }
  return out;
}

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

TEST(ScriptFallback, ClassifiesScriptsAndCjkClasses) {
  // Whole blocks count, assigned or not: U+0E00 has no character and is still Thai. U+FB13 and
  // U+FB1D sit in one block of presentation forms but belong to two scripts. U+4E2D has no Script
  // here, because ideographs are left to cjk::classify.
  const std::pair<char32_t, std::optional<Script>> scripts[] = {
      {0x41, std::nullopt},          {0x0E01, Script::Thai},     {0x0E00, Script::Thai},
      {0x0E81, Script::Lao},         {0x0D85, Script::Sinhala},  {0x0DFF, Script::Sinhala},
      {0xFB13, Script::Armenian},    {0xFB1D, Script::Hebrew},   {0x0980, Script::Bengali},
      {0x0A7F, Script::Gurmukhi},    {0x0C80, Script::Kannada},  {0x0627, Script::Arabic},
      {0x19E0, Script::Khmer},       {0xAA60, Script::Myanmar},  {0x4E2D, std::nullopt},
      {0x0E80, Script::Lao},         {0x2D80, Script::Ethiopic}, {0xA8E0, Script::Devanagari}};
  for (auto [c, s] : scripts) EXPECT_EQ(scripts::classify(c), s) << std::hex << std::uint32_t(c);
  // The neighbours U+FF64 and U+FF65 pin the edge between halfwidth punctuation, which counts as
  // Han like U+3001, and halfwidth kana.
  const std::pair<char32_t, std::optional<CjkClass>> classes[] = {
      {0x3001, CjkClass::Han},      {0x30A2, CjkClass::Kana}, {0xFF76, CjkClass::Kana},
      {0xFFA1, CjkClass::Hangul},   {0x3105, CjkClass::Bopomofo}, {0x20000, CjkClass::Han},
      {0x41, std::nullopt},         {0xAC00, CjkClass::Hangul}, {0x4E2D, CjkClass::Han},
      {0xFF64, CjkClass::Han},      {0xFF65, CjkClass::Kana},   {0x40000, std::nullopt}};
  for (auto [c, k] : classes) EXPECT_EQ(cjk::classify(c), k) << std::hex << std::uint32_t(c);
  EXPECT_EQ(script_name(Script::Sinhala), "Sinhala");
}

TEST(ScriptFallback, CjkOrderOfLocales) {
  using C = CjkScript;
  const CjkOrder simplified{C::SimplifiedChinese, C::TraditionalChinese, C::Japanese, C::Korean};
  const CjkOrder traditional{C::TraditionalChinese, C::SimplifiedChinese, C::Japanese, C::Korean};
  const CjkOrder japanese{C::Japanese, C::SimplifiedChinese, C::TraditionalChinese, C::Korean};
  const CjkOrder korean{C::Korean, C::TraditionalChinese, C::SimplifiedChinese, C::Japanese};
  // A script subtag beats the region (zh-Hans-HK is simplified), and a region can turn the
  // language's default round (yue is traditional, yue-CN simplified). Letter case and separator do
  // not matter. No locale, or one that is not CJK, gives the simplified order.
  const std::pair<std::optional<std::string_view>, CjkOrder> cases[] = {
      {"zh_TW.UTF-8", traditional}, {"zh-Hant-HK", traditional}, {"zh-Hans-HK", simplified},
      {"zh", simplified},           {"yue", traditional},         {"yue-CN", simplified},
      {"ko_KR", korean},            {"ja-JP@calendar=japanese", japanese}, {std::nullopt, simplified},
      {"de_DE", simplified},        {"JA", japanese},             {"zh-mo", traditional}};
  for (const auto& [loc, order] : cases) EXPECT_EQ(cjk::script_order(loc), order) << loc.value_or("(none)");
}

TEST(ScriptFallback, RanksFontFilesByName) {
  // Three paths must drop out: the .woff2, the one with an empty stem and the one matching no key.
  // The rest rank by key first, so Thonburi follows every Noto file, then by style: Regular,
  // variable, Medium, Bold. Equal ranks are ordered by path, /f before /g.
  const std::vector<std::string> paths = {
      "/f/NotoSansThai-Bold.TTF", "/f/Thonburi.ttc", "/f/NotoSansThai-Medium.ttf",
      "/f/NotoSansThai[wdth,wght].ttf", "/f/NotoSansThai.woff2", "/f/.ttf",
      "/f/NotoSansThai-Regular.ttf", "/f/Other.ttf", "/g/NotoSansThai-Regular.ttf"};
  EXPECT_EQ(scripts::candidates(Script::Thai, paths),
            (std::vector<std::string>{"/f/NotoSansThai-Regular.ttf", "/g/NotoSansThai-Regular.ttf",
                                      "/f/NotoSansThai[wdth,wght].ttf", "/f/NotoSansThai-Medium.ttf",
                                      "/f/NotoSansThai-Bold.TTF", "/f/Thonburi.ttc"}));
  // A hyphenated key matches the whole stem only, which ranks its style 0.
  EXPECT_EQ(scripts::candidates(Script::Devanagari, std::vector<std::string>{"/a/Lohit-Devanagari.ttf", "/a/Gargi.ttf"}),
            (std::vector<std::string>{"/a/Lohit-Devanagari.ttf", "/a/Gargi.ttf"}));
  std::vector<std::string> twenty;
  // Folders run from /t/t down to /t/a. All twenty names tie, so only the path can order them, and
  // the descending input means a sorted result is not just the input order kept.
  for (int i = 0; i < 20; ++i) twenty.push_back("/t/" + std::string(1, char('t' - i % 20)) + "/Tahoma.ttf");
  const std::vector<std::string> top = scripts::candidates(Script::Thai, twenty);
  ASSERT_EQ(top.size(), 16u);
  EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
}

TEST(ScriptFallback, DetectsTheLocaleFromTheEnvironment) {
  // Static, so the lambda can read it without a capture. The pointers it returns last only until
  // env is assigned again.
  static std::map<std::string, std::string> env;
  auto get = [](const char* n) -> const char* {
    const auto it = env.find(n);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  // C and POSIX, with an encoding or blanks around them, name no language, so the search goes on
  // to LANGUAGE and takes the first entry of its colon list.
  env = {{"LC_ALL", "C.UTF-8"}, {"LANG", " POSIX "}, {"LANGUAGE", "de:en"}};
  EXPECT_EQ(cjk::detect_locale(get), "de");
  env = {{"BREVANTO_LOCALE", " ja_JP.UTF-8 "}, {"LANG", "fr_FR"}};
  EXPECT_EQ(cjk::detect_locale(get), "ja_JP.UTF-8");
  env = {{"LC_MESSAGES", "ko_KR"}, {"LANG", "fr_FR"}};
  EXPECT_EQ(cjk::detect_locale(get), "ko_KR");
  // An empty LC_ALL counts as unset and C names no language, which leaves nothing to report.
  env = {{"LANG", "C"}, {"LC_ALL", ""}};
  EXPECT_EQ(cjk::detect_locale(get), std::nullopt);
}

TEST(ScriptFallback, FacesOfRealFontsAndCollections) {
  const auto dejavu = read_all(kDejaVu), wqy = read_all(kWqy), noto = read_all(kNoto);
  ASSERT_FALSE(dejavu.empty());
  ASSERT_FALSE(wqy.empty()) << "fonts-wqy-microhei (scripts/setup)";
  ASSERT_FALSE(noto.empty()) << "fonts-noto-cjk (scripts/setup)";
  EXPECT_EQ(scripts::covering_face(dejavu, U'A'), 0u);
  EXPECT_EQ(scripts::covering_face(dejavu, U'中'), std::nullopt);
  EXPECT_EQ(scripts::covering_face(wqy, U'中'), 0u);
  // Three faces, the second alone mapping 中.
  const auto three = collection({{dejavu, 0}, {wqy, be32(wqy, 12)}, {dejavu, 0}});
  EXPECT_EQ(scripts::covering_face(three, U'中'), 1u);
  EXPECT_EQ(scripts::covering_face(three, U'A'), 0u);
  // Malformed data covers nothing and never crashes.
  std::vector<std::uint8_t> bad(three.begin(), three.begin() + 40);
  EXPECT_EQ(scripts::covering_face(bad, U'中'), std::nullopt);
  EXPECT_EQ(scripts::covering_face(std::vector<std::uint8_t>{}, U'A'), std::nullopt);
  // The three offsets are intact, but a count of 4294967295 would put the offset array far past
  // the data. The collection is refused as a whole, although its second face maps 中.
  std::vector<std::uint8_t> huge_count = three;
  put32(huge_count, 8, 0xFFFFFFFF);
  EXPECT_EQ(scripts::covering_face(huge_count, U'中'), std::nullopt);

  // The face of each family named by fontconfig's own scan of the collection.
  const std::string scan = run("fc-scan --format '%{index}\\t%{family[0]}\\n' " + kNoto);
  std::size_t checked = 0;
  for (std::size_t at = 0; at < scan.size() && checked < 5;) {
    const std::size_t nl = scan.find('\n', at), tab = scan.find('\t', at);
    const std::uint32_t index = static_cast<std::uint32_t>(std::stoul(scan.substr(at, tab - at)));
    const std::string family = scan.substr(tab + 1, nl - tab - 1);
    // Advances before the continue below, otherwise a skipped entry would be read again for ever.
    // The scan format ends each entry with a newline, which this relies on.
    at = nl + 1;
    if (index > 0xFFFF) continue;  // named instances of variable fonts
    EXPECT_EQ(cjk::face_index_for_family(noto, family), index) << family;
    ++checked;
  }
  // Without this an empty scan would pass, since the loop would compare nothing.
  EXPECT_GE(checked, 4u);
  // An empty or unknown family is no error: it gives face 0.
  EXPECT_EQ(cjk::face_index_for_family(noto, ""), 0u);
  EXPECT_EQ(cjk::face_index_for_family(noto, "No Such Family"), 0u);
  EXPECT_EQ(cjk::face_index_for_family(dejavu, "DejaVu Sans"), 0u);
}

TEST(ScriptFallback, SystemFontsThroughFontconfig) {
  // The Japanese files are fontconfig's matches for :lang=ja, its best first.
  const std::vector<FontFile> ja = cjk::font_files(CjkScript::Japanese);
  ASSERT_FALSE(ja.empty());
  // The format has no newline, so the output can be compared with the path as it stands.
  const std::string best = run("fc-match -f '%{file}' :lang=ja");
  EXPECT_EQ(ja.front().path, best);
  for (CjkScript s : {CjkScript::SimplifiedChinese, CjkScript::TraditionalChinese, CjkScript::Korean})
    EXPECT_FALSE(cjk::font_files(s).empty());
  EXPECT_FALSE(cjk::last_resort_files().empty());
  // Arabic: DejaVu Sans is among the files named by the script's keys.
  const std::vector<std::string> arabic = scripts::system_candidates(Script::Arabic);
  EXPECT_NE(std::find(arabic.begin(), arabic.end(), kDejaVu), arabic.end());
  EXPECT_LE(arabic.size(), 16u);
}

}  // namespace fallback_test
}  // namespace brevanto::text
