/*
 * Turns a font family into small white textures of its sample texts and keeps them for reuse.
 * Cache::get builds a key, answers a hit from its list, and on a miss asks the engine for the
 * family's coverage, picks sample texts, renders each one and uploads it. Rendering lays out the
 * text, places it in a fixed box, checks the ink size before any pixels are made, and keeps only
 * the alpha. Textures of dropped entries wait in a retired list that a get in a later pass
 * empties.
 */
#include "interface/kit/font_preview/font_preview.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::font_preview {

namespace {

constexpr std::u32string_view kLatinSample = U"AaBbCc";
constexpr std::u32string_view kArabicSample = U"أبجد هوز";
constexpr char32_t kArabicLetters[] = {0x0627, 0x0644, 0x0645, 0x0639};

// Unicode White_Space.
bool font_preview_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Rounds half away from zero.
float font_preview_round(float v) { return std::round(v); }

}  // namespace

std::uint32_t display_scale(float pixels_per_point) {
  // The negated test also catches NaN, for which each comparison is false. The cap is applied
  // before the cast, so infinity gives 4; 1.25 gives 2.
  if (!(pixels_per_point > 1.0f)) return 1;  // NaN and anything up to 1
  return static_cast<std::uint32_t>(std::min(std::ceil(pixels_per_point), 4.0f));
}

Key key(ui::Context& ctx, const TextEngine& engine, std::string_view family, float size_pt) {
  // A NaN or infinite size becomes 0, and the clamp keeps the cast to an integer defined. The
  // fraction is dropped, so 18.2 and 18.7 share one key.
  const float s = std::isfinite(size_pt) ? std::clamp(size_pt, 0.0f, 4096.0f) : 0.0f;
  return Key{std::string(family), display_scale(ctx.input().pixels_per_point), engine.generations(),
             static_cast<std::uint32_t>(s)};
}

std::vector<std::u32string> sample_texts(const std::optional<std::vector<char32_t>>& coverage) {
  if (!coverage) return {};
  const std::vector<char32_t>& cov = *coverage;
  // The binary search relies on the coverage being sorted.
  auto covered = [&](char32_t c) { return std::binary_search(cov.begin(), cov.end(), c); };
  if (std::all_of(kLatinSample.begin(), kLatinSample.end(), covered)) {
    std::vector<std::u32string> out{std::u32string(kLatinSample)};
    // White space in the Arabic sample needs no glyph, so a font that lacks the space still
    // qualifies.
    const bool arabic = std::all_of(std::begin(kArabicLetters), std::end(kArabicLetters), covered) &&
                        std::all_of(kArabicSample.begin(), kArabicSample.end(),
                                    [&](char32_t c) { return font_preview_white_space(c) || covered(c); });
    if (arabic) out.emplace_back(kArabicSample);
    return out;
  }
  std::u32string first;
  for (char32_t c : cov) {
    if (first.size() == 6) break;
    if (!font_preview_white_space(c)) first.push_back(c);
  }
  // A known family that covers nothing visible yields one empty string here, which render turns
  // down.
  return {first};
}

// At 18 points the box is 24 high and 100 or 72 wide; at 11 points the height is 14.67, rounded to
// 15.
float box_height(float size_pt) { return font_preview_round(size_pt * 24.0f / 18.0f); }
float box_width(float size_pt, bool second) {
  return font_preview_round(size_pt * (second ? 72.0f : 100.0f) / 18.0f);
}

std::optional<Image> render(const TextEngine& engine, std::string_view family, std::u32string_view text,
                            std::uint32_t scale, float width_pt, float size_pt) {
  if (text.empty()) return std::nullopt;
  const float k = static_cast<float>(scale);
  const Layout layout = engine.layout(text, family, size_pt * k);
  if (layout.lines.empty()) return std::nullopt;
  // The width is truncated before scaling, so 100.7 points at scale 2 give 200 pixels, not 201.
  const float wf = k * std::trunc(width_pt), hf = k * box_height(size_pt);
  // Written as a negated conjunction so that a NaN size is refused too, before the casts to
  // integers below.
  if (!(wf >= 1.0f && hf >= 1.0f && wf <= 16384.0f && hf <= 16384.0f)) return std::nullopt;
  const auto W = static_cast<std::int32_t>(wf), H = static_cast<std::int32_t>(hf);
  float left = layout.lines[0].start, right = layout.lines[0].end;
  float top = layout.lines[0].baseline - layout.lines[0].ascent;
  float bottom = layout.lines[0].baseline + layout.lines[0].descent;
  for (const Line& l : layout.lines) {
    left = std::min(left, l.start);
    right = std::max(right, l.end);
    top = std::min(top, l.baseline - l.ascent);
    bottom = std::max(bottom, l.baseline + l.descent);
  }
  // Horizontal text starts at the left edge and is centred in height: with a box of 24, top 2 and
  // bottom 20, dy is 3 - 2 = 1, so the lines span 3 to 21.
  float dx = -left, dy = (hf - (bottom - top)) / 2.0f - top;
  if (layout.vertical) {
    // For vertical text the line runs down the box, so its start and end are what is centred in
    // the height, and the block's bottom gives the sideways shift.
    dx = bottom;
    dy = (hf - (right - left)) / 2.0f - left;
  }
  const Rect ink = engine.ink_rect(layout, dx, dy);
  // The differences are taken in 64 bits, so extreme ink coordinates cannot overflow. The test
  // comes before rasterize, which keeps a font with huge glyphs from costing a huge surface.
  const std::int64_t iw = std::int64_t{ink.x1} - ink.x0, ih = std::int64_t{ink.y1} - ink.y0;
  if (iw <= 0 || ih <= 0 || iw > 4 * std::int64_t{W} || ih > 4 * std::int64_t{H}) return std::nullopt;
  const Surface s = engine.rasterize(layout, dx, dy);
  std::vector<std::array<std::uint8_t, 4>> px(static_cast<std::size_t>(W) * H);
  s.read_rgba8_into(Rect{0, 0, W, H}, px);
  Image img{static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), {}};
  img.rgba.reserve(px.size() * 4);
  for (const auto& p : px) img.rgba.insert(img.rgba.end(), {255, 255, 255, p[3]});
  return img;
}

// The pointer refers into the list, so a later get, which may move or drop entries, can invalidate
// it.
const Entry* Cache::find(const Key& k) const {
  for (const Entry& e : entries_)
    if (e.key == k) return &e;
  return nullptr;
}

Cache& Cache::of(ui::Context& ctx) {
  auto& held = ctx.memory().temp_or_default<std::shared_ptr<Cache>>(ui::Id::from_salt("brevanto-font-preview-cache"));
  if (!held) held = std::make_shared<Cache>();
  return *held;
}

const Entry& Cache::get(ui::Context& ctx, const TextEngine& engine, std::string_view family, float size_pt) {
  ui::TextureManager& tm = ctx.textures();
  // A texture retired in pass 7 stays through the rest of pass 7 and is freed by the first get of
  // pass 8 or later.
  std::erase_if(retired_, [&](const auto& r) {
    if (r.second >= ctx.pass_number()) return false;
    (void)tm.free(r.first);
    return true;
  });
  Key k = key(ctx, engine, family, size_pt);
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->key == k) {
      // An entry already at the end stays where it is; another is moved out before its slot is
      // erased, then appended.
      if (std::next(it) != entries_.end()) {
        Entry hit = std::move(*it);
        entries_.erase(it);
        entries_.push_back(std::move(hit));
      }
      return entries_.back();
    }
  Entry e{k, {}};
  const std::vector<std::u32string> samples = sample_texts(engine.coverage(family));
  const std::string name = "font-sample-" + std::string(family);
  for (std::size_t i = 0; i < samples.size() && i < 2; ++i) {
    auto img = render(engine, family, samples[i], k.scale, box_width(size_pt, i == 1), size_pt);
    if (!img) continue;
    // Premultiplied for the toolkit: white times coverage.
    for (std::size_t p = 0; p < img->rgba.size(); p += 4)
      img->rgba[p] = img->rgba[p + 1] = img->rgba[p + 2] = img->rgba[p + 3];
    // The manager keys textures by name: each sample of each entry gets its own, the
    // family's name with a serial number.
    const std::string tex = name + "#" + std::to_string(++serial_);
    if (auto id = tm.load(tex, img->width, img->height, std::move(img->rgba), ui::TextureFilter::Linear))
      e.textures.push_back(*id);
  }
  // With 128 entries held, the front one goes before the new one is added, so the list never
  // passes its capacity.
  if (entries_.size() > kCapacity - 1) {
    for (std::uint64_t id : entries_.front().textures) retired_.emplace_back(id, ctx.pass_number());
    entries_.pop_front();
  }
  entries_.push_back(std::move(e));
  ctx.request_repaint();
  return entries_.back();
}

}  // namespace brevanto::interface::font_preview
