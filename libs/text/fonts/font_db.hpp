// The font database: every font the program can use and every question asked about them.
// It always holds four built-in fonts stored deflated in the program (Inter Regular,
// Medium and SemiBold, JetBrains Mono Regular) and, when asked, the system's fonts: the
// ttf, otf, ttc and otc files fontconfig lists for its configuration (`FcFontList`), in
// place of a walk over font folders. A system file is listed with fontconfig's metadata
// (family, weight, slant) and mapped only when one of its faces is first used (its style
// and PostScript names, character map, isolation or layout).
//
// Nothing here reports an error: an unreadable file, a face that does not open or a name
// that matches nothing gives a smaller result or a guess. Family names beginning with "."
// are hidden from every family list; isolated faces live in hidden families named
// ".Brevanto-face-<family id>-<position>".
//
// A database has no lock of its own: its owner (the text engine) serialises every call.
// `GENERATION` counts registrations of font data in the process and may be read anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/fonts/blob.hpp"
#include "text/fonts/collection.hpp"
#include "text/parser/face.hpp"

namespace brevanto::text {
struct CharStyle;
}

namespace brevanto::text::fonts {

struct FaceAxis {
  std::string tag;
  float min = 0, default_ = 0, max = 0;
  bool operator==(const FaceAxis&) const = default;
};

struct FaceInfo {
  std::string family;
  std::string style;
  std::vector<FaceAxis> axes;
  std::optional<std::string> postscript_name;
  float weight = 400;
  bool italic = false;
  bool operator==(const FaceInfo&) const = default;
};

struct ResolvedFont {
  std::string family;
  std::uint16_t weight = 400;
  bool italic = false;
  bool exact = false;
  bool operator==(const ResolvedFont&) const = default;
};

// Incremented once by every `FontDb::register_blob`.
extern std::atomic<std::uint64_t> GENERATION;

enum class Builtin : std::uint8_t { INTER_REGULAR, INTER_MEDIUM, INTER_SEMIBOLD, JETBRAINS_MONO_REGULAR };
// The built-in font's bytes, inflated on first use in the process (thread-safe) and kept;
// empty when its stored data does not inflate.
std::span<const std::uint8_t> builtin_font(Builtin b);

// Raw deflate data inflated; empty when it fails or would exceed 16 MiB. `size_hint`, the
// expected size when known, saves the output's regrowth.
std::vector<std::uint8_t> inflate_font(std::span<const std::uint8_t> deflated, std::size_t size_hint = 0);
inline constexpr std::size_t kMaxInflatedFont = std::size_t{16} << 20;

// A blob whose only face is face `index` of the blob's font file; none when the data is
// not a font, the index is not a face of it, or a collection exceeds 256 MiB.
std::optional<BlobRef> isolated_face(const BlobRef& blob, std::uint32_t index);
inline constexpr std::size_t kMaxIsolatedCollection = std::size_t{256} << 20;

// The first record with a non-English language tag, a text that is not blank and differs
// from `name`; none when no record qualifies.
std::optional<std::string> localized_name(std::string_view name, std::span<const parser::NameRecord> records);

// The style name for a weight when a face's tables name none ("Thin" … "Black", with
// " Italic", or "Italic" alone in the 351–450 band).
std::string derived_style_name(float weight, bool italic);

// A family, weight and italic flag read from the words of a PostScript name alone.
ResolvedFont guess_from_postscript(std::string_view name);

class FontDb {
 public:
  // The built-in fonts only.
  FontDb();
  // The database the program uses: the built-in fonts, and the system fonts unless the
  // environment variable BREVANTO_NO_SYSTEM_FONTS is present (with any value, even empty).
  static FontDb from_environment();

  FontDb(FontDb&&) = default;
  FontDb& operator=(FontDb&&) = default;

  // Registers every face of the blob; the sorted names of the families it touched.
  std::vector<std::string> register_blob(const BlobRef& blob);
  // Adds the system fonts, once per database.
  void load_system_fonts();
  void refresh_generics();

  // The visible family names, sorted by their Unicode lower-case forms.
  std::vector<std::string> families() const;
  std::vector<FaceInfo> faces(std::string_view family);
  std::optional<FaceInfo> named_face(std::string_view family, std::string_view style);
  // Pins the style to one exact face through a hidden family of its own.
  void select_named_face(CharStyle& style);
  std::map<std::string, std::string> localized_family_names();
  std::vector<char32_t> charmap(std::string_view family, std::uint16_t weight, bool italic);

  ResolvedFont resolve_postscript(std::string_view name);
  // The walk over the families for a PostScript name (filling the cache with every face
  // passed); the exact face's resolution, or none.
  std::optional<ResolvedFont> find_exact(std::string_view name, std::string_view guessed_family);

  const std::vector<std::string>& fallback_families() const { return fallback_families_; }
  FontCollection& context() { return context_; }
  const FontCollection& context() const { return context_; }
  bool system_loaded() const { return system_loaded_; }
  // How many times `find_exact` has walked the families (for tests of the cache).
  std::uint64_t family_walks() const { return family_walks_; }

 private:
  FontCollection context_;
  std::vector<std::string> fallback_families_;
  std::map<std::string, ResolvedFont, std::less<>> postscript_cache_;
  std::map<std::string, std::vector<FaceInfo>, std::less<>> face_cache_;
  std::map<std::pair<std::string, std::uint32_t>, std::string> isolated_cache_;
  bool system_loaded_ = false;
  std::uint64_t family_walks_ = 0;
};

}  // namespace brevanto::text::fonts
