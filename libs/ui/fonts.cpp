#include "ui/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/textures.hpp"

namespace brevanto::ui {

struct FontManager::Face {
  std::string name;  // empty for fonts added without one
  std::string path;
  float size_px = 13.0f;
  float scale = 1.0f;
  FT_Face face = nullptr;
  // A fallback merged into every font: its bytes (kept alive for the atlas), face and
  // vertical offset factor.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t face_index = 0;
  float y_offset_factor = 0.0f;
  bool fallback() const { return bytes != nullptr; }
};

namespace {
FT_Library font_library() {
  // One FreeType library for coverage queries, made on first use and kept for the process.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}
}  // namespace

FontManager::FontManager(ImFontAtlas* atlas, TextureManager* textures)
    : atlas_(atlas), textures_(textures) {
  for (char32_t c = 0x20; c <= 0x7E; ++c) wanted_.insert(c);
  for (char32_t c = 0xA0; c <= 0xFF; ++c) wanted_.insert(c);
  // The punctuation and signs the interface's own texts use, so that texts the toolkit
  // draws without noting them (its buttons, menus, the start screen's "New document…")
  // never show stand-ins: dashes, quotes, bullets, "…", "›"; arrows; the minus sign; the
  // modifier and bracket signs of shortcuts; the triangles and check marks of lists.
  constexpr std::pair<char32_t, char32_t> kInterfaceSigns[] = {
      {0x2010, 0x205E}, {0x2190, 0x21FF}, {0x2212, 0x2212}, {0x2303, 0x2303}, {0x2308, 0x230B},
      {0x2318, 0x2318}, {0x2325, 0x2325}, {0x232B, 0x232B}, {0x25B2, 0x25BC}, {0x2713, 0x2714}};
  for (const auto& [first, last] : kInterfaceSigns)
    for (char32_t c = first; c <= last; ++c) wanted_.insert(c);
  wanted_.insert(0xFFFD);  // the toolkit's stand-in for a missing glyph
}

FontManager::~FontManager() {
  for (auto& f : faces_)
    if (f->face) FT_Done_Face(f->face);
}

std::expected<void, std::string> FontManager::add_font(const std::string& path, float size_px) {
  return add_named_font({}, path, size_px);
}

std::expected<void, std::string> FontManager::add_named_font(const std::string& name,
                                                             const std::string& path,
                                                             float size_px) {
  if (!(size_px > 0.0f && size_px <= 512.0f))
    return std::unexpected("font size must lie in (0, 512] pixels");
  FT_Library lib = font_library();
  if (!lib) return std::unexpected("FreeType could not start");
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0)
    return std::unexpected("cannot open font file " + path);
  auto f = std::make_unique<Face>();
  f->name = name;
  f->path = path;
  f->size_px = size_px;
  f->face = face;
  stale_ = true;
  if (!name.empty()) {
    for (auto& old : faces_) {
      if (old->name != name) continue;
      if (old->face) FT_Done_Face(old->face);
      old = std::move(f);
      return {};
    }
  }
  faces_.push_back(std::move(f));
  return {};
}

std::expected<void, std::string> FontManager::add_fallback_font(
    const std::string& name, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
    std::uint32_t face_index, float y_offset_factor, float size_px) {
  if (name.empty()) return std::unexpected("a fallback font needs a name");
  if (!(size_px > 0.0f && size_px <= 512.0f))
    return std::unexpected("font size must lie in (0, 512] pixels");
  if (!bytes || bytes->empty() || bytes->size() > std::size_t{INT32_MAX})
    return std::unexpected("fallback font " + name + " has no usable bytes");
  FT_Library lib = font_library();
  if (!lib) return std::unexpected("FreeType could not start");
  FT_Face face = nullptr;
  if (face_index > 0xFFFF ||
      FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()),
                         static_cast<FT_Long>(face_index), &face) != 0)
    return std::unexpected("cannot open fallback font " + name);
  auto f = std::make_unique<Face>();
  f->name = name;
  f->size_px = size_px;
  f->face = face;
  f->bytes = std::move(bytes);
  f->face_index = face_index;
  f->y_offset_factor = std::isfinite(y_offset_factor) ? y_offset_factor : 0.0f;
  for (auto& old : faces_) {
    if (old->name != name) continue;
    if (old->face) FT_Done_Face(old->face);
    old = std::move(f);
    break;
  }
  if (f) faces_.push_back(std::move(f));
  missing_.clear();
  stale_ = true;
  return {};
}

std::optional<std::string> FontManager::font_path(std::string_view name) const {
  for (const auto& f : faces_)
    if (!name.empty() && f->name == name && !f->fallback()) return f->path;
  return std::nullopt;
}

std::vector<std::string> FontManager::take_noted_texts() { return std::exchange(noted_, {}); }

std::vector<std::string> FontManager::font_names() const {
  std::vector<std::string> out;
  for (const auto& f : faces_)
    if (!f->name.empty()) out.push_back(f->name);
  return out;
}

std::optional<float> FontManager::scale(std::string_view name) const {
  for (const auto& f : faces_)
    if (!name.empty() && f->name == name) return f->scale;
  return std::nullopt;
}

bool FontManager::set_scale(std::string_view name, float scale) {
  if (!(scale > 0.0f && scale <= 64.0f)) return false;
  for (auto& f : faces_) {
    if (name.empty() || f->name != name) continue;
    if (f->scale != scale) {
      f->scale = scale;
      stale_ = true;
    }
    return true;
  }
  return false;
}

ImFont* FontManager::font_named(std::string_view name) const {
  if (stale_ || name.empty()) return nullptr;
  // Fallbacks are merged into the other fonts and have no atlas font of their own.
  std::size_t atlas_index = 0;
  for (const auto& f : faces_) {
    if (f->fallback()) continue;
    if (f->name == name) return font(atlas_index);
    ++atlas_index;
  }
  return nullptr;
}

bool FontManager::file_has_glyph(char32_t c) const {
  for (const auto& f : faces_)
    if (FT_Get_Char_Index(f->face, c) != 0) return true;
  return false;
}

bool FontManager::has_glyph(char32_t c) const {
  if (atlas_->Fonts.Size == 0 || !atlas_->IsBuilt() || c > 0xFFFF) return false;
  return atlas_->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

void FontManager::note_text(std::string_view utf8) {
  if (noted_.size() < 512 &&
      std::any_of(utf8.begin(), utf8.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
    noted_.emplace_back(utf8);
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    p += n;
    // The toolkit's glyphs are 16-bit: characters beyond the Basic Multilingual Plane
    // are drawn with the stand-in glyph.
    if (c < 0x20 || c > 0xFFFF) continue;
    // Printable ASCII and Latin-1 are wanted from the start and nothing leaves `wanted_`:
    // most of every text is answered without a search of the sets.
    if (c <= 0x7E || (c >= 0xA0 && c <= 0xFF)) continue;
    if (wanted_.contains(c) || missing_.contains(c)) continue;
    if (file_has_glyph(c)) {
      wanted_.insert(c);
      stale_ = true;
    } else {
      missing_.insert(c);
    }
  }
}

bool FontManager::rebuild_if_needed() {
  if (!stale_) return false;
  // Ranges: pairs of first and last character, closed by a 0.
  ranges_.clear();
  for (auto it = wanted_.begin(); it != wanted_.end();) {
    const char32_t first = *it;
    char32_t last = first;
    ++it;
    while (it != wanted_.end() && *it == last + 1) last = *it++;
    ranges_.push_back(static_cast<std::uint16_t>(first));
    ranges_.push_back(static_cast<std::uint16_t>(last));
  }
  ranges_.push_back(0);

  atlas_->Clear();
  atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas_->FontBuilderFlags = 0;
  if (std::none_of(faces_.begin(), faces_.end(), [](const auto& f) { return !f->fallback(); })) {
    ImFontConfig cfg;
    cfg.GlyphRanges = reinterpret_cast<const ImWchar*>(ranges_.data());
    atlas_->AddFontDefault(&cfg);
  }
  for (const auto& f : faces_) {
    if (f->fallback()) continue;
    ImFontConfig cfg;
    cfg.GlyphRanges = reinterpret_cast<const ImWchar*>(ranges_.data());
    // The glyph scale rasterizes the glyphs larger or smaller, never above the size limit.
    const float px = std::min(f->size_px * f->scale, 512.0f);
    atlas_->AddFontFromFileTTF(f->path.c_str(), px, &cfg);
    // Every fallback merged behind it, in the order they were added: the font's own
    // glyphs win, the fallbacks fill what it lacks.
    for (const auto& fb : faces_) {
      if (!fb->fallback()) continue;
      ImFontConfig m;
      m.MergeMode = true;
      m.FontDataOwnedByAtlas = false;  // the bytes live in the face record
      m.FontNo = static_cast<int>(fb->face_index);
      m.GlyphRanges = cfg.GlyphRanges;
      const float fpx = std::min(f->size_px * fb->scale, 512.0f);
      m.GlyphOffset = ImVec2(0.0f, fb->y_offset_factor * fpx);
      atlas_->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(fb->bytes->data()),
                                   static_cast<int>(fb->bytes->size()), fpx, &m);
    }
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
  // The atlas is white with coverage in alpha: premultiplied, every channel is the alpha.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint8_t a = pixels[i + 3];
    rgba[i] = rgba[i + 1] = rgba[i + 2] = rgba[i + 3] = a;
  }
  auto id = textures_->load("font-atlas", static_cast<std::uint32_t>(w),
                            static_cast<std::uint32_t>(h), std::move(rgba));
  texture_id_ = id ? *id : 0;
  atlas_->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture_id_)));
  stale_ = false;
  ++rebuilds_;
  return true;
}

ImFont* FontManager::font(std::size_t index) const {
  return index < static_cast<std::size_t>(atlas_->Fonts.Size)
             ? atlas_->Fonts[static_cast<int>(index)]
             : nullptr;
}

}  // namespace brevanto::ui
