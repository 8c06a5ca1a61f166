/*
 * Finds fonts for characters by script. A code point is classified as one of twenty scripts or as
 * a CJK class; a script then gives a ranked list of font files, by file name first and by
 * fontconfig's language matching after that, and FreeType tells which face of a loaded file really
 * maps the character. For CJK text the locale decides the order of the four writing traditions,
 * and that order shapes the list of family names. The fontconfig handle, the system file list and
 * the interface locale are made once and then shared, while each FreeType library lives for one
 * call.
 */
#include "text/fallback.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/leak_check.hpp"
#include "base/utf8.hpp"
#include "text/parser/face.hpp"

namespace brevanto::text {

namespace {

struct CodeRange {
  char32_t first, last;
};

// This table and the two after it are indexed by the numeric value of Script, so their rows must
// keep the enum's order. Bengali to Sinhala must also stay in the order of their Unicode blocks,
// because scripts::classify computes those values instead of looking them up.
constexpr std::string_view kScriptNames[kScriptCount] = {
    "Thai",     "Lao",      "Khmer",      "Myanmar", "Tibetan", "Arabic",   "Hebrew",
    "Armenian", "Georgian", "Ethiopic",   "Devanagari", "Bengali", "Gurmukhi", "Gujarati",
    "Oriya",    "Tamil",    "Telugu",     "Kannada", "Malayalam", "Sinhala"};

// fontconfig's language of each script, for its matches beyond the file-name keys.
constexpr std::string_view kScriptLangs[kScriptCount] = {
    "th", "lo", "km", "my", "bo", "ar", "he", "hy", "ka", "am",
    "hi", "bn", "pa", "gu", "or", "ta", "te", "kn", "ml", "si"};

// The file-name keys of each script, best first.
constexpr std::string_view kKeys[kScriptCount] = {
    "notosansthai notosansthailooped notosansthaiui notoserifthai leelawui leelawad tahoma thonburi sukhumvitset ayuthaya loma garuda waree kinnari norasi",
    "notosanslao notosanslaoui notoseriflao leelawui laosangammn laomn phetsarathot saysetthaot",
    "notosanskhmer notosanskhmerui notoserifkhmer leelawui daunpenh khmersangammn khmermn khmeros khmerossys",
    "notosansmyanmar notosansmyanmarui notoserifmyanmar mmrtext myanmarsangammn myanmarmn padauk",
    "notoseriftibetan himalaya kailasa jomolhari tibetanmachineuni",
    "notosansarabic notosansarabicui notonaskharabic notonaskharabicui notokufiarabic segoeui tahoma geezapro sfarabic dejavusans kacstone kacstbook amiri arial",
    "notosanshebrew notoserifhebrew segoeui arialhb sfhebrew dejavusans arial freesans culmus",
    "notosansarmenian notoserifarmenian segoeui sylfaen mshtakan dejavusans freesans",
    "notosansgeorgian notoserifgeorgian segoeui sylfaen dejavusans freesans",
    "notosansethiopic notoserifethiopic ebrima kefa abyssinicasil",
    "notosansdevanagari notosansdevanagariui notoserifdevanagari nirmala mangal kohinoor kohinoordevanagari itfdevanagari devanagarimt devanagarisangammn lohitdevanagari lohit-devanagari gargi freesans",
    "notosansbengali notosansbengaliui notoserifbengali nirmala vrinda kohinoorbangla banglasangammn banglamn lohitbengali lohit-bengali lohit-assamese",
    "notosansgurmukhi notosansgurmukhiui notoserifgurmukhi nirmala raavi gurmukhisangammn gurmukhimn lohit-gurmukhi lohit-punjabi",
    "notosansgujarati notosansgujaratiui notoserifgujarati nirmala shruti kohinoorgujarati gujaratisangammn gujaratimt lohit-gujarati",
    "notosansoriya notosansoriyaui notoseriforiya nirmala kalinga oriyasangammn oriyamn lohit-odia lohit-oriya",
    "notosanstamil notosanstamilui notoseriftamil nirmala latha tamilsangammn tamilmn lohit-tamil",
    "notosanstelugu notosansteluguui notoseriftelugu nirmala gautami kohinoortelugu telugusangammn telugumn lohit-telugu",
    "notosanskannada notosanskannadaui notoserifkannada nirmala tunga kannadasangammn kannadamn lohit-kannada",
    "notosansmalayalam notosansmalayalamui notoserifmalayalam nirmala kartika malayalamsangammn malayalammn lohit-malayalam",
    "notosanssinhala notosanssinhalaui notoserifsinhala nirmala iskpota sinhalasangammn sinhalamn lklug"};

bool fallback_in(char32_t c, std::initializer_list<CodeRange> ranges) {
  for (const CodeRange& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

std::string fallback_ascii_lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which bytes from 0x80 up
  // would be where char is signed.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// One FreeType library per call: the functions may run on any thread.
class FallbackFreeType {
 public:
  FallbackFreeType() {
    // A failed start is kept as null, which makes open answer null for each face.
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  ~FallbackFreeType() {
    if (lib_) FT_Done_FreeType(lib_);
  }
  FallbackFreeType(const FallbackFreeType&) = delete;
  FallbackFreeType& operator=(const FallbackFreeType&) = delete;
  // The face, or null when it does not parse; the caller frees it with FT_Done_Face.
  FT_Face open(std::span<const std::uint8_t> d, std::uint32_t index) const {
    FT_Face f = nullptr;
    // FreeType reads the buffer in place, so the bytes must outlive the face. The size limit keeps
    // the cast valid where FT_Long has 32 bits.
    if (!lib_ || d.size() > static_cast<std::size_t>(INT32_MAX) ||
        FT_New_Memory_Face(lib_, d.data(), static_cast<FT_Long>(d.size()), static_cast<FT_Long>(index), &f) != 0)
      return nullptr;
    return f;
  }

 private:
  FT_Library lib_ = nullptr;
};

// A name record as UTF-8: UTF-16BE for the Unicode and Windows platforms, bytes (Latin-1
// for the Macintosh platform) otherwise.
std::string fallback_name_text(const FT_SfntName& n) {
  std::string out;
  if (n.platform_id == TT_PLATFORM_APPLE_UNICODE || n.platform_id == TT_PLATFORM_MICROSOFT) {
    // The bound i + 1 leaves out an odd last byte, which is no whole UTF-16 unit.
    for (FT_UInt i = 0; i + 1 < n.string_len; i += 2) {
      char32_t u = (char32_t{n.string[i]} << 8) | n.string[i + 1];
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < n.string_len) {
        const char32_t lo = (char32_t{n.string[i + 2]} << 8) | n.string[i + 3];
        if (lo >= 0xDC00 && lo < 0xE000) {
          // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step then
          // passes over the low half.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        } else {
          // Only the high half is replaced; i stays put, so the unit after it is decoded in its
          // own right.
          u = 0xFFFD;
        }
      } else if (u >= 0xD800 && u < 0xE000) {
        u = 0xFFFD;
      }
      utf8::append(out, u);
    }
  } else {
    utf8::append_latin1(out, std::string_view(reinterpret_cast<const char*>(n.string), n.string_len));
  }
  return out;
}

// fontconfig, initialised once for the process.
FcConfig* fallback_fontconfig() {
  // The handle belongs to fontconfig and must not be destroyed here. A failed start is remembered
  // as null as well, and the lookups then return empty lists.
  static FcConfig* config = [] {
    const LeakCheckPause kept_for_the_process;  // fontconfig's own blocks
    return FcInit() ? FcConfigGetCurrent() : nullptr;
  }();
  return config;
}

std::optional<std::string> fallback_pattern_string(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || s == nullptr) return std::nullopt;
  // The string belongs to the pattern, so it is copied out before the caller destroys the pattern.
  return std::string(reinterpret_cast<const char*>(s));
}

// fontconfig's sans-serif fonts for a language, best first, each file once, only those
// whose coverage holds the language; at most `limit`.
std::vector<FontFile> fallback_for_language(std::string_view lang, std::size_t limit) {
  std::vector<FontFile> out;
  FcConfig* config = fallback_fontconfig();
  if (!config) return out;
  FcPattern* pat = FcPatternCreate();
  // A string_view need not end in a zero byte, which fontconfig's C strings require.
  const std::string l(lang);
  FcLangSet* want = FcLangSetCreate();
  FcLangSetAdd(want, reinterpret_cast<const FcChar8*>(l.c_str()));
  FcPatternAddLangSet(pat, FC_LANG, want);
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  // Both substitutions have to come before the sort: they apply the configured rules and fill in
  // the properties that fontconfig's matching expects.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  // FcTrue trims the result: a font that adds no characters beyond those of the fonts before it is
  // left out.
  FcFontSet* set = FcFontSort(config, pat, FcTrue, nullptr, &result);
  if (set != nullptr) {
    for (int i = 0; i < set->nfont && out.size() < limit; ++i) {
      FcPattern* f = set->fonts[i];
      FcPattern* font = FcFontRenderPrepare(config, pat, f);
      if (font == nullptr) continue;
      FcLangSet* has = nullptr;
      const auto file = fallback_pattern_string(font, FC_FILE);
      // Only FcLangEqual passes. A font that has the language for another territory alone is
      // refused, so one for zh-cn does not stand in for zh-tw. The set `has` belongs to `font`,
      // which therefore has to live until after this test.
      const bool covers = FcPatternGetLangSet(font, FC_LANG, 0, &has) == FcResultMatch &&
                          FcLangSetHasLang(has, reinterpret_cast<const FcChar8*>(l.c_str())) == FcLangEqual;
      // The faces of a collection share one path, so only the best placed of them is kept,
      // together with its family name.
      if (file && covers && std::none_of(out.begin(), out.end(), [&](const FontFile& o) { return o.path == *file; }))
        out.push_back({*file, fallback_pattern_string(font, FC_FAMILY).value_or("")});
      FcPatternDestroy(font);
    }
    FcFontSetDestroy(set);
  }
  // The pattern holds its own copy of the language set, so both are freed.
  FcLangSetDestroy(want);
  FcPatternDestroy(pat);
  return out;
}

// Every font file fontconfig knows, sorted and without duplicates (built once).
const std::vector<std::string>& fallback_system_files() {
  // Never destroyed: the font scan, a detached thread, may read it while the process ends.
  static const std::vector<std::string>& files = *new std::vector<std::string>([] {
    std::vector<std::string> out;
    FcConfig* config = fallback_fontconfig();
    if (!config) return out;
    // An empty pattern matches every font, and the object set limits the answer to file names.
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(config, pat, os)) {
      for (int i = 0; i < set->nfont; ++i)
        if (auto f = fallback_pattern_string(set->fonts[i], FC_FILE)) out.push_back(*f);
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // Comparing as paths goes by component, so "/a/b" comes before "/a-b", where plain strings
    // would order them the other way. The sort also brings equal names together, which std::unique
    // needs.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
      return std::filesystem::path(a) < std::filesystem::path(b);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }());
  return files;
}

// Whether the bytes are valid UTF-8.
bool fallback_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte or a value from 0xF8 up gives 0 and ends the check, as does a sequence
    // running past the end.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string_view script_name(Script s) { return kScriptNames[static_cast<std::size_t>(s)]; }

namespace scripts {

std::optional<Script> classify(char32_t c) {
  using S = Script;
  // The ranges of the different scripts do not overlap, so the order of these tests does not
  // affect the answer.
  if (fallback_in(c, {{0x0E00, 0x0E7F}})) return S::Thai;
  if (fallback_in(c, {{0x0E80, 0x0EFF}})) return S::Lao;
  if (fallback_in(c, {{0x1780, 0x17FF}, {0x19E0, 0x19FF}})) return S::Khmer;
  if (fallback_in(c, {{0x1000, 0x109F}, {0xA9E0, 0xA9FF}, {0xAA60, 0xAA7F}})) return S::Myanmar;
  if (fallback_in(c, {{0x0F00, 0x0FFF}})) return S::Tibetan;
  if (fallback_in(c, {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x0870, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}))
    return S::Arabic;
  if (fallback_in(c, {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}})) return S::Hebrew;
  if (fallback_in(c, {{0x0530, 0x058F}, {0xFB13, 0xFB17}})) return S::Armenian;
  if (fallback_in(c, {{0x10A0, 0x10FF}, {0x1C90, 0x1CBF}, {0x2D00, 0x2D2F}})) return S::Georgian;
  if (fallback_in(c, {{0x1200, 0x139F}, {0x2D80, 0x2DDF}, {0xAB00, 0xAB2F}})) return S::Ethiopic;
  if (fallback_in(c, {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}})) return S::Devanagari;
  // Nine scripts fill consecutive blocks of 128 code points here. For 0x0B95 the offset is 0x215,
  // or 533, and 533 / 128 is 4, which is Tamil, four after Bengali. Unassigned code points inside
  // a block get its script too.
  if (c >= 0x0980 && c <= 0x0DFF)
    return static_cast<S>(static_cast<std::uint8_t>(S::Bengali) + (c - 0x0980) / 128);
  return std::nullopt;
}

// Judges files by name alone and opens none of them. Each name is matched against the script's
// keys, and the matches are ordered by key, then style, then path; at most 16 are returned.
std::vector<std::string> candidates(Script s, std::span<const std::string> paths) {
  std::vector<std::string_view> keys;
  for (std::string_view all = kKeys[static_cast<std::size_t>(s)]; !all.empty();) {
    const std::size_t sp = all.find(' ');
    keys.push_back(all.substr(0, sp));
    all = sp == std::string_view::npos ? std::string_view() : all.substr(sp + 1);
  }
  struct Ranked {
    std::size_t position;
    std::uint8_t rank;
    // Points into `paths`, which must stay unchanged until the result is copied out.
    const std::string* path;
  };
  std::vector<Ranked> ranked;
  // Hyphens survive the squeeze, so a key such as "lohit-tamil" can match only a whole stem, never
  // a family cut at its hyphen.
  auto squeeze = [](std::string_view t) {
    std::string out;
    for (char ch : t)
      if (ch != ' ' && ch != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    return out;
  };
  for (const std::string& path : paths) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (!fallback_utf8(name)) continue;
    const std::size_t dot = name.rfind('.');
    // A name without an extension, or with nothing before its only dot, has no stem to compare.
    if (dot == std::string_view::npos || dot == 0) continue;
    const std::string ext = fallback_ascii_lower(name.substr(dot + 1));
    if (ext != "ttf" && ext != "otf" && ext != "ttc" && ext != "otc") continue;
    const std::string_view stem = name.substr(0, dot);
    // "NotoSansThai-Bold" splits into the family "NotoSansThai" and the style "-bold", and
    // "NotoSansThai[wght]" into the same family and "[wght]", the usual mark of a variable font's
    // axes.
    const std::size_t cut = stem.find_first_of("-[");
    const std::string_view family = stem.substr(0, cut);
    const std::string style = fallback_ascii_lower(cut == std::string_view::npos ? "" : stem.substr(cut));
    const std::string family_key = squeeze(family), stem_key = squeeze(stem);
    // Lower is better: 0 for regular or no style, 1 for a variable font, 2 for another style such
    // as "-medium", and 3 for weights, slants and widths far from regular. The words are sought
    // anywhere in the style, so "-semibold" also gets 3.
    std::uint8_t rank = 2;
    if (style.empty() || style == "-regular") {
      rank = 0;
    } else if (style[0] == '[') {
      rank = 1;
    } else {
      for (std::string_view w : {"bold", "italic", "oblique", "condensed", "narrow", "black", "heavy", "thin", "light"})
        if (style.find(w) != std::string::npos) rank = 3;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] != family_key && keys[k] != stem_key) continue;
      // A stem that is itself a key has no real style part: "Lohit-Tamil" would get 2 for "-tamil"
      // but is ranked 0. The break keeps the first matching key, the best one, and lists each path
      // entry once.
      ranked.push_back({k, keys[k] == stem_key ? std::uint8_t{0} : rank, &path});
      break;
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    // The key outweighs the style: for Thai, "NotoSansThai-Bold" at key 0 comes before a regular
    // "Loma" at key 10.
    if (a.position != b.position) return a.position < b.position;
    if (a.rank != b.rank) return a.rank < b.rank;
    return std::filesystem::path(*a.path) < std::filesystem::path(*b.path);
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && i < 16; ++i) out.push_back(*ranked[i].path);
  return out;
}

std::vector<std::string> system_candidates(Script s) {
  // Name matches keep the front places; fontconfig's answers only fill what is left of the 16,
  // without repeating a path.
  std::vector<std::string> out = candidates(s, fallback_system_files());
  for (const FontFile& f : fallback_for_language(kScriptLangs[static_cast<std::size_t>(s)], 16)) {
    if (out.size() >= 16) break;
    if (std::find(out.begin(), out.end(), f.path) == out.end()) out.push_back(f.path);
  }
  return out;
}

std::optional<std::uint32_t> covering_face(std::span<const std::uint8_t> data, char32_t c) {
  const std::uint32_t faces = parser::face_count(data);
  if (faces == 0) return std::nullopt;
  FallbackFreeType ft;
  // FreeType takes the face number from the low 16 bits of the index and a variable font's named
  // instance from the bits above, so the loop must not go past 0xFFFF.
  for (std::uint32_t i = 0; i < faces && i <= 0xFFFF; ++i) {
    FT_Face f = ft.open(data, i);
    // A face that does not open is passed over, and the later ones still get their turn.
    if (f == nullptr) continue;
    bool covered = false;
    if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0) {
      // Glyph 0 is the missing-glyph box, so it means the character is not covered.
      covered = FT_Get_Char_Index(f, c) != 0;
    } else if (FT_Select_Charmap(f, FT_ENCODING_MS_SYMBOL) == 0) {
      // Symbol fonts usually keep their characters from 0xF000 up, so 0x41 is also tried as
      // 0xF041.
      covered = FT_Get_Char_Index(f, c) != 0 || (c < 256 && FT_Get_Char_Index(f, c + 0xF000) != 0);
    }
    FT_Done_Face(f);
    if (covered) return i;
  }
  return std::nullopt;
}

}  // namespace scripts

namespace cjk {

std::optional<CjkClass> classify(char32_t c) {
  if (fallback_in(c, {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xFFA0, 0xFFDC}}))
    return CjkClass::Hangul;
  if (fallback_in(c, {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0xFF65, 0xFF9F}, {0x1B000, 0x1B16F}}))
    return CjkClass::Kana;
  if (fallback_in(c, {{0x3100, 0x312F}, {0x31A0, 0x31BF}})) return CjkClass::Bopomofo;
  // Han also takes in CJK punctuation, enclosed signs and full-width forms, so a full-width Latin
  // letter such as U+FF21 is classified here. The last range spans planes 2 and 3 whole.
  if (fallback_in(c, {{0x2E80, 0x2FDF}, {0x3000, 0x303F}, {0x3190, 0x319F}, {0x31C0, 0x31EF}, {0x3200, 0x33FF},
                      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF64},
                      {0xFFE0, 0xFFEF}, {0x20000, 0x3FFFF}}))
    return CjkClass::Han;
  return std::nullopt;
}

std::optional<std::string> detect_locale(const char* (*getenv_fn)(const char*)) {
  auto accepted = [&](const char* name) -> std::optional<std::string> {
    const char* v = getenv_fn(name);
    if (v == nullptr) return std::nullopt;
    std::string_view t(v);
    if (!fallback_utf8(t)) return std::nullopt;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    // The plain C locales name no language and count as unset, so the search moves on to the next
    // variable: LC_ALL=C with LANG=ja_JP.UTF-8 gives the latter.
    if (t.empty() || t == "C" || t == "POSIX" || t.starts_with("C.")) return std::nullopt;
    return std::string(t);
  };
  if (auto v = accepted("BREVANTO_LOCALE")) return v;
  // LANGUAGE may hold a list, of which the first entry is taken: "de:en" gives "de".
  // BREVANTO_LOCALE, tried before these, is returned uncut.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
    if (auto v = accepted(name)) return v->substr(0, v->find(':'));
  return std::nullopt;
}

std::optional<std::string> ui_locale() {
  // Read on the first call and kept, so later changes to the environment have no effect.
  static const std::optional<std::string> locale =
      detect_locale([](const char* name) -> const char* { return std::getenv(name); });
  return locale;
}

CjkOrder script_order(std::optional<std::string_view> locale) {
  using C = CjkScript;
  std::string_view t = locale.value_or("");
  // Encoding and modifier go first: "zh_TW.UTF-8" becomes "zh_TW", then "zh-tw", then the parts
  // "zh" and "tw". The parts are views into `s`, which has to outlive them.
  t = t.substr(0, t.find_first_of("@."));
  std::string s = fallback_ascii_lower(t);
  std::replace(s.begin(), s.end(), '_', '-');
  std::vector<std::string_view> parts;
  for (std::string_view rest = s;;) {
    const std::size_t dash = rest.find('-');
    parts.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest = rest.substr(dash + 1);
  }
  bool traditional = false, simplified = false;
  // Part 0 is the language, so region and script marks are sought from part 1 on.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    traditional |= parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo" || parts[i] == "hant";
    simplified |= parts[i] == "cn" || parts[i] == "sg" || parts[i] == "hans";
  }
  // The splitting loop adds a part before it can stop, so part 0 exists even for an empty locale,
  // which ends at the last return.
  const std::string_view lang = parts[0];
  if (lang == "ja") return {C::Japanese, C::SimplifiedChinese, C::TraditionalChinese, C::Korean};
  if (lang == "ko") return {C::Korean, C::TraditionalChinese, C::SimplifiedChinese, C::Japanese};
  // A simplified mark wins over a traditional region: "zh-Hans-HK" sets both flags and falls
  // through to the simplified order. Plain "yue" counts as traditional without any mark.
  if ((lang == "zh" && traditional && !simplified) || (lang == "yue" && !simplified))
    return {C::TraditionalChinese, C::SimplifiedChinese, C::Japanese, C::Korean};
  return {C::SimplifiedChinese, C::TraditionalChinese, C::Japanese, C::Korean};
}

std::vector<FontFile> font_files(CjkScript s) {
  // Indexed by the numeric value of CjkScript, so the languages must keep that enum's order.
  constexpr std::string_view kLangs[] = {"ja", "zh-cn", "zh-tw", "ko"};
  return fallback_for_language(kLangs[static_cast<std::size_t>(s)], 8);
}

std::vector<FontFile> last_resort_files() {
  std::vector<FontFile> out;
  FcConfig* config = fallback_fontconfig();
  if (!config) return out;
  for (const char* family : {"Arial Unicode MS", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"}) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    // FcFontList returns only real matches, never a nearest substitute, so a family that is not
    // installed adds nothing. One file per family is enough, and it is stored under the name asked
    // for.
    if (FcFontSet* set = FcFontList(config, pat, os)) {
      if (set->nfont > 0)
        if (auto f = fallback_pattern_string(set->fonts[0], FC_FILE)) out.push_back({*f, family});
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
  }
  return out;
}

std::uint32_t face_index_for_family(std::span<const std::uint8_t> data, std::string_view family) {
  // Only a collection, marked by "ttcf", has faces to choose from. The size test comes first
  // because the comparison reads four bytes. The answer 0 also stands for no match, so a caller
  // cannot tell that from a match on the first face.
  if (family.empty() || data.size() < 12 || !std::equal(data.begin(), data.begin() + 4, "ttcf")) return 0;
  const std::uint32_t faces = parser::face_count(data);
  FallbackFreeType ft;
  for (std::uint32_t i = 0; i < faces && i <= 0xFFFF; ++i) {
    FT_Face f = ft.open(data, i);
    if (f == nullptr) continue;
    bool match = false;
    const FT_UInt n = FT_Get_Sfnt_Name_Count(f);
    // Name 16, the typographic family, is searched through all records before name 1, the older
    // family name that may carry a style word. The comparison is exact, including case, and a
    // record in any language may match.
    for (FT_UShort id : {FT_UShort{16}, FT_UShort{1}}) {
      for (FT_UInt k = 0; k < n && !match; ++k) {
        FT_SfntName rec;
        if (FT_Get_Sfnt_Name(f, k, &rec) == 0 && rec.name_id == id && fallback_name_text(rec) == family) match = true;
      }
      if (match) break;
    }
    FT_Done_Face(f);
    if (match) return i;
  }
  return 0;
}

}  // namespace cjk

namespace fonts {

// Lists family names in order of preference without checking that they are installed: general,
// Arabic, Hebrew and Thai families, then the four CJK groups, then broad and emoji fonts.
std::vector<std::string> fallback_candidates(const CjkOrder& order) {
  static constexpr std::string_view kHead[] = {
      "Noto Sans", "Segoe UI", "DejaVu Sans", "Geeza Pro", "Arial Hebrew", "Noto Sans Arabic", "Noto Sans Hebrew",
      "Leelawadee UI", "Leelawadee", "Tahoma", "Thonburi", "Sukhumvit Set", "Noto Sans Thai", "Noto Sans Thai Looped",
      "Noto Sans Thai UI"};
  static constexpr std::string_view kJapanese[] = {"Hiragino Sans", "Hiragino Kaku Gothic ProN", "Yu Gothic", "Meiryo",
                                                   "Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic"};
  static constexpr std::string_view kSimplified[] = {"PingFang SC", "Hiragino Sans GB", "Microsoft YaHei",
                                                     "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                                                     "WenQuanYi Zen Hei", "Heiti SC"};
  static constexpr std::string_view kTraditional[] = {"PingFang TC", "Microsoft JhengHei", "Noto Sans CJK TC",
                                                      "Noto Sans TC", "Hiragino Sans CNS", "Heiti TC"};
  static constexpr std::string_view kKorean[] = {"Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans CJK KR",
                                                 "Noto Sans KR", "NanumGothic", "UnDotum"};
  static constexpr std::string_view kTail[] = {"Arial Unicode MS", "Apple Color Emoji", "Segoe UI Emoji",
                                               "Noto Color Emoji"};
  std::vector<std::string> out(std::begin(kHead), std::end(kHead));
  // Chinese, Japanese and Korean share Han code points but draw many of them differently, so the
  // group placed first matters. With Korean leading, "Apple SD Gothic Neo" follows directly after
  // the 15 head names.
  for (CjkScript s : order) {
    using Group = std::span<const std::string_view>;
    const Group group = s == CjkScript::Japanese             ? Group(kJapanese)
                        : s == CjkScript::SimplifiedChinese  ? Group(kSimplified)
                        : s == CjkScript::TraditionalChinese ? Group(kTraditional)
                                                             : Group(kKorean);
    out.insert(out.end(), group.begin(), group.end());
  }
  out.insert(out.end(), std::begin(kTail), std::end(kTail));
  return out;
}

}  // namespace fonts

}  // namespace brevanto::text
