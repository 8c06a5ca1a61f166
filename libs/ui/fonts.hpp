// The interface's fonts: font files rasterized by FreeType into the toolkit's glyph atlas.
//
// The atlas starts with Basic Latin, Latin-1 and the punctuation and signs of the
// interface's own texts (dashes, quotes, "…", arrows, the minus and the shortcut signs). Text drawn through our widgets (and any
// text handed to note_text) is checked for characters the atlas lacks; a character that
// the font files have is queued, and before the next pass the atlas is rebuilt with it and
// uploaded again as the texture "font-atlas". A character no font file has is remembered
// as missing and never causes a rebuild. The atlas is never changed during a pass.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ImFontAtlas;
struct ImFont;

namespace brevanto::ui {

class TextureManager;

// A Debian font that the interface uses unless told otherwise.
inline constexpr std::string_view default_font_path =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontManager {
 public:
  FontManager(ImFontAtlas* atlas, TextureManager* textures);
  ~FontManager();
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  // Adds a font file at a pixel size; the first font added is the default font. Fails
  // (with the reason) when FreeType cannot open the file. Takes effect at the next rebuild.
  std::expected<void, std::string> add_font(const std::string& path, float size_px);
  // The same under a name: a font of that name already there is replaced in its place
  // (with a glyph scale of 1 again), else the font is added last.
  std::expected<void, std::string> add_named_font(const std::string& name,
                                                  const std::string& path, float size_px);

  // A fallback font from bytes (the face `face_index` of a collection): merged, at the
  // lowest priority, into every font, so that characters the fonts lack are drawn from it;
  // its glyphs move down by `y_offset_factor` times the font's pixel size. Characters
  // remembered as missing are checked again. Fails when FreeType cannot open the face.
  // Fallbacks are named fonts too (font_names, scale, set_scale) but never the default.
  std::expected<void, std::string> add_fallback_font(const std::string& name,
                                                     std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                     std::uint32_t face_index, float y_offset_factor,
                                                     float size_px);
  // The file a named font was added from; none for fallbacks and unknown names.
  std::optional<std::string> font_path(std::string_view name) const;
  // The texts holding non-ASCII characters noted since the last call, oldest first, at
  // most 512 (later ones are dropped until the next call).
  std::vector<std::string> take_noted_texts();

  // Named fonts, in the order they were added, and their glyph scale: the atlas rasterizes
  // a font at its pixel size times its scale (1 when added). A changed scale takes effect
  // at the next rebuild, between passes.
  std::vector<std::string> font_names() const;
  std::optional<float> scale(std::string_view name) const;
  // False when no font has the name or the scale is not positive and finite.
  bool set_scale(std::string_view name, float scale);
  // The atlas font of a named font, nullptr when none or before the next rebuild.
  ImFont* font_named(std::string_view name) const;

  // Notes the characters of a UTF-8 text that the atlas should hold.
  void note_text(std::string_view utf8);
  bool has_glyph(char32_t c) const;
  // Whether any font file has the character.
  bool file_has_glyph(char32_t c) const;

  // Rebuilds and uploads the atlas when it is stale (fonts added, characters queued);
  // called between passes. Returns whether it rebuilt.
  bool rebuild_if_needed();
  // Whether the next rebuild_if_needed rebuilds (fonts added or characters queued).
  bool stale() const { return stale_; }
  std::uint64_t rebuild_count() const { return rebuilds_; }
  std::uint64_t texture_id() const { return texture_id_; }
  ImFont* font(std::size_t index) const;

 private:
  struct Face;
  ImFontAtlas* atlas_;
  TextureManager* textures_;
  std::vector<std::unique_ptr<Face>> faces_;
  std::set<char32_t> wanted_;          // characters the atlas holds or will hold
  std::set<char32_t> missing_;         // characters no font file has
  std::vector<std::uint16_t> ranges_;  // the atlas's glyph ranges, kept alive while built
  std::vector<std::string> noted_;     // non-ASCII texts since take_noted_texts
  bool stale_ = true;
  std::uint64_t rebuilds_ = 0;
  std::uint64_t texture_id_ = 0;
};

}  // namespace brevanto::ui
