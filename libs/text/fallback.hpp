// Script and CJK font fallback: plain functions over fixed tables that tell which writing
// script (20 non-CJK scripts) or CJK class a character has, in which order Japanese,
// Simplified Chinese, Traditional Chinese and Korean fonts are preferred for a locale, and
// which system font files can show a character. System fonts are found through
// fontconfig: the font files it knows (ranked by the script's file-name keys, then its
// matches for the script's language) and, per CJK script, its matches for the language.
// Nothing here fails: absence is an empty list or none. The system file list and the
// locale are built once per process and read-only after that.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::text {

enum class Script : std::uint8_t {
  Thai, Lao, Khmer, Myanmar, Tibetan, Arabic, Hebrew, Armenian, Georgian, Ethiopic,
  Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam, Sinhala
};
inline constexpr std::size_t kScriptCount = 20;
// The display name ("Thai" … "Sinhala").
std::string_view script_name(Script s);

enum class CjkClass : std::uint8_t { Han, Kana, Hangul, Bopomofo };
enum class CjkScript : std::uint8_t { Japanese, SimplifiedChinese, TraditionalChinese, Korean };
using CjkOrder = std::array<CjkScript, 4>;

// A font file and the family to pick inside a collection (empty: the first face).
struct FontFile {
  std::string path;
  std::string family;
  bool operator==(const FontFile&) const = default;
};

namespace scripts {
std::optional<Script> classify(char32_t c);
// The files of `paths` whose names match the script's keys, best first, at most 16.
std::vector<std::string> candidates(Script s, std::span<const std::string> paths);
// candidates over the system font files, then fontconfig's files for the script's
// language not listed yet; at most 16.
std::vector<std::string> system_candidates(Script s);
// The first face of the font data whose character map has a glyph for `c`.
std::optional<std::uint32_t> covering_face(std::span<const std::uint8_t> data, char32_t c);
}  // namespace scripts

namespace cjk {
std::optional<CjkClass> classify(char32_t c);
// The locale detected once: BREVANTO_LOCALE, then LC_ALL, LC_MESSAGES, LANG, LANGUAGE
// (each when set, not empty, not "C", "POSIX" or "C.…"; a list is cut at its first ":").
std::optional<std::string> ui_locale();
// Detection over an environment lookup (for tests; ui_locale uses the process's).
std::optional<std::string> detect_locale(const char* (*getenv_fn)(const char*));
CjkOrder script_order(std::optional<std::string_view> locale);
// The system's font files for the script's language (ja, zh-cn, zh-tw, ko) as fontconfig
// sorts them, each with its family; files that do not exist may be listed.
std::vector<FontFile> font_files(CjkScript s);
// Wide-coverage fonts tried when no script's files could be read.
std::vector<FontFile> last_resort_files();
// In a collection, the face whose typographic family (name 16), else family (name 1),
// equals `family`; 0 for an empty family, a single font or no match.
std::uint32_t face_index_for_family(std::span<const std::uint8_t> data, std::string_view family);
}  // namespace cjk

namespace fonts {
// The generic fallback family names offered to text layout: a head of wide-coverage and
// script families, then the group of each CJK script in the given order, then a tail of
// last-resort and emoji families (46 names).
std::vector<std::string> fallback_candidates(const CjkOrder& order);
}  // namespace fonts

}  // namespace brevanto::text
