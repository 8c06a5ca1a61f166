/*
 * Makes uniform layer masks and reads their values, and converts lock flags and label colours to
 * and from their stored forms or ids. A uniform mask is only a default pixel, so both mask readers
 * depend on the surface falling back to it where no tile is stored. Both also give 1 for a
 * disabled mask and apply density after reading. The lock and colour parts hold no state and hand
 * the parsing to the record helpers.
 */
#include "doc/model/mask.hpp"

#include "base/fields.hpp"

#include <cstddef>

#include "color/pixel.hpp"
#include "doc/model/mask_records.hpp"

namespace brevanto {

// ---- Layer mask --------------------------------------------------------------------------

namespace {

LayerMask solid_mask(float v) {
  LayerMask m;
  const float sample[1] = {v};
  m.surface = Surface::with_default(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                    sample);
  return m;
}

}  // namespace

LayerMask LayerMask::reveal_all() { return solid_mask(1.0f); }

LayerMask LayerMask::hide_all() { return solid_mask(0.0f); }

float LayerMask::value(std::int32_t x, std::int32_t y) const {
  if (!enabled) return 1.0f;
  float s;
  if (const TileRef* t = surface.tiles.find(TileCoord::of_pixel(x, y))) {
    // The first channel of the pixel; x & 255 and y & 255 are the position inside the
    // tile for negative coordinates too (two's complement).
    const std::size_t pixel = static_cast<std::size_t>(y & (kTileSize - 1)) * kTileSize +
                              static_cast<std::size_t>(x & (kTileSize - 1));
    // The index counts samples, not bytes: pixel 10 of a two-channel surface starts at sample 20.
    s = read_sample(t->data(), surface.format.sample, pixel * surface.channels());
  } else {
    s = read_sample(surface.default_, surface.format.sample, 0);
  }
  // Density fades the hiding, not the revealing: at 0.5 a stored 0 reads 0.5, while a stored 1
  // stays 1.
  return 1.0f - density * (1.0f - s);
}

void LayerMask::values_into(const Rect& r, std::vector<float>& out) const {
  if (!enabled) {
    // Both sides are below 2^32, so the product fits in 64 unsigned bits.
    const auto area = static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height());
    out.assign(static_cast<std::size_t>(area), 1.0f);
    return;
  }
  surface.read_region_into(r, out);
  const std::size_t c = surface.channels();
  if (c > 1) {
    // Keep the first channel of each pixel, compacting in place.
    const std::size_t n = out.size() / c;
    // Going upwards is safe in place: the source i * c lies beyond every slot written so far. With
    // two channels, slot 1 takes 2 and slot 2 takes 4.
    for (std::size_t i = 1; i < n; ++i) out[i] = out[i * c];
    out.resize(n);
  }
  if (density < 1.0f)
    for (float& v : out) v = 1.0f - density * (1.0f - v);
}

// ---- Locks ---------------------------------------------------------------------------------

template <class Self, class V>
void Locks::fields(Self& self, V& v) {
  // Both writing and reading use this list, so a changed key alters the stored form in both
  // directions.
  v("transparency", self.transparency);
  v("pixels", self.pixels);
  v("position", self.position);
  v("artboard", self.artboard);
  v("all", self.all);
}

void Locks::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Locks> Locks::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Locks>(v, "Locks", o);
}

// ---- Label colour ----------------------------------------------------------------------------

std::optional<LabelColor> label_color_from_id(std::string_view id) {
  // The index becomes the enum value, so the ids must stay in enumerator order; "red" at 1 gives
  // Red.
  for (std::size_t i = 0; i < kLabelColorIds.size(); ++i)
    if (kLabelColorIds[i] == id) return static_cast<LabelColor>(i);
  return std::nullopt;
}

record::Status read_buffered(const json::Value& v, LabelColor& out) {
  using Info = record::EnumInfo<LabelColor>;
  auto i = record::read_enum_index(v, Info::type_name, Info::entries, {.buffered = true});
  // On failure `out` keeps its former value.
  if (!i) return std::unexpected(std::move(i.error()));
  out = static_cast<LabelColor>(*i);
  return {};
}

}  // namespace brevanto
