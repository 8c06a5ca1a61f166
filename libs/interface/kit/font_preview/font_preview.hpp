// Font previews of the type tool's family picker: each family's sample texts rendered once
// per family, display scale, font generations and size, kept as textures in a cache of at
// most 128 entries that forgets the oldest. The text engine is reached through TextEngine,
// which the composition root fills once the text engine is there (tests use a fake).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::font_preview {

// One laid-out line: baseline, start and end along the line, ascent and descent.
struct Line {
  float baseline = 0.0f;
  float start = 0.0f;
  float end = 0.0f;
  float ascent = 0.0f;
  float descent = 0.0f;
};
// A text laid out by the engine: its lines, its orientation and the engine's own data.
struct Layout {
  std::vector<Line> lines;
  bool vertical = false;
  std::shared_ptr<const void> engine_data;
};

// What the previews need of the shared text engine (which holds its own lock for each call).
class TextEngine {
 public:
  virtual ~TextEngine() = default;
  // The font database generation and the served-fonts generation, read atomically.
  virtual std::array<std::uint64_t, 2> generations() const = 0;
  // The sorted code points the family covers at weight 400, normal style; none when the
  // family is unknown to the font collection.
  virtual std::optional<std::vector<char32_t>> coverage(std::string_view family) const = 0;
  // A text layer of `text` in `family` at `size_px`, anti-aliasing "Smooth", identity
  // transform, laid out at 72 pixels per inch.
  virtual Layout layout(std::u32string_view text, std::string_view family, float size_px) const = 0;
  // The integer ink rectangle of the layout moved by (dx, dy).
  virtual Rect ink_rect(const Layout& layout, float dx, float dy) const = 0;
  // The layout moved by (dx, dy), rasterised with smooth anti-aliasing.
  virtual Surface rasterize(const Layout& layout, float dx, float dy) const = 0;
};

// The preview key: family, display scale, the two generations, size in points truncated.
struct Key {
  std::string family;
  std::uint32_t scale = 1;
  std::array<std::uint64_t, 2> generations{};
  std::uint32_t size = 0;
  bool operator==(const Key&) const = default;
};

// The current pixels per point rounded up and clamped to 1..4 (NaN counts as 1).
std::uint32_t display_scale(float pixels_per_point);
Key key(ui::Context& ctx, const TextEngine& engine, std::string_view family, float size_pt);

// The sample texts of a coverage: "AaBbCc" (and the Arabic sample when it is covered too),
// else the first six non-space covered characters; none for an unknown family.
std::vector<std::u32string> sample_texts(const std::optional<std::vector<char32_t>>& coverage);

// Box sizes for a sample size s in points: height round(s·24/18); widths round(s·100/18)
// for the first sample and round(s·72/18) for the second.
float box_height(float size_pt);
float box_width(float size_pt, bool second);

// White-on-transparent RGBA (unpremultiplied: red, green and blue 255, coverage in alpha).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
// One sample at display scale k in a box `width_pt` wide; nothing for an empty text, a
// layout without lines, an empty ink rectangle or one above four times the box.
std::optional<Image> render(const TextEngine& engine, std::string_view family, std::u32string_view text,
                            std::uint32_t scale, float width_pt, float size_pt);

// The rendered samples of one key (failures kept too, so they are not tried again).
struct Entry {
  Key key;
  std::vector<std::uint64_t> textures;  // one or two; empty when nothing rendered
};

// The oldest-first list of at most 128 entries, kept in the toolkit's memory.
class Cache {
 public:
  static constexpr std::size_t kCapacity = 128;
  // The cache of a context (made on first use under one fixed identifier).
  static Cache& of(ui::Context& ctx);
  // The entry for the family's key, rendering and appending it when it is new (then a
  // further frame is requested so the textures show); a hit moves to the end, so the
  // entries shown longest ago go first.
  const Entry& get(ui::Context& ctx, const TextEngine& engine, std::string_view family, float size_pt);
  // The entry of a key, or null; changes nothing.
  const Entry* find(const Key& k) const;
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  std::deque<Entry> entries_;
  // Textures of dropped entries and the pass they were dropped in: freed in a later pass,
  // once no draw list of that pass shows them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> retired_;
  std::uint64_t serial_ = 0;
};

}  // namespace brevanto::interface::font_preview
