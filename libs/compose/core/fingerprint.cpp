#include "compose/core/fingerprint.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/fields.hpp"
#include "base/record.hpp"
#include "base/siphash.hpp"
#include "color/blend_names.hpp"
#include "color/pixel.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector_records.hpp"
#include "doc/model/annex.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/content/vector.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::layer_identity {
namespace {

using record::append_debug_bool;
using record::append_debug_f32;
using record::append_debug_text;

// The stored name of an enumeration value, or its number for a value outside the
// enumeration (which a well-formed record never holds).
template <class E>
void append_enum(std::string& out, E e) {
  const auto i = static_cast<std::size_t>(e);
  if (i < record::EnumInfo<E>::entries.size())
    out += record::EnumInfo<E>::entries[i].name;
  else
    out += std::to_string(i);
}

void append_artboard(std::string& out, const Shared<comps::Artboard>& a) {
  if (!a) {
    out += "None";
    return;
  }
  out += "Some(Artboard { rect: ";
  out += to_string(a->rect);
  out += ", background: ";
  std::visit(
      [&out](const auto& b) {
        using B = std::remove_cvref_t<decltype(b)>;
        if constexpr (std::is_same_v<B, comps::ArtboardBackground::White>)
          out += "White";
        else if constexpr (std::is_same_v<B, comps::ArtboardBackground::Black>)
          out += "Black";
        else if constexpr (std::is_same_v<B, comps::ArtboardBackground::Transparent>)
          out += "Transparent";
        else
          out += "Color(" + to_string(b) + ")";
      },
      a->background.value);
  out += ", preset: ";
  append_debug_text(out, a->preset);
  out += " })";
}

std::string blend_text(BlendMode m) {
  std::string out;
  append_enum(out, m);
  return out;
}

void write_bool(siphash::Hasher13& h, bool v) { h.write_u8(v ? 1 : 0); }

void write_content(const Layer& layer, siphash::Hasher13& h) {
  layer.content.visit(
      [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LayerContent::Raster>) {
          h.write_u64(surface_fp(c));
        } else if constexpr (std::is_same_v<C, LayerContent::Group>) {
          for (const Layer& child : c.children) {
            write_bool(h, child.visible);
            h.write_f32_bits(child.opacity);
            write_bool(h, child.clipped);
            h.write_text(blend_text(child.blend));
            layer_identity(child, h);
          }
          std::string artboard;
          append_artboard(artboard, c.artboard);
          h.write_text(artboard);
        } else if constexpr (std::is_same_v<C, LayerContent::Adjustment>) {
          h.write_text(adjust::text_form(c));
        } else if constexpr (std::is_same_v<C, LayerContent::Fill>) {
          h.write_text(to_string(c));
          // The cached render counts only while it was made for exactly this fill.
          if (layer.fill_cache && layer.fill_cache->fill == c)
            h.write_u64(surface_fp(layer.fill_cache->surface));
        } else {
          // Text, shape and smart-object layers: their cached render, 0 without one.
          const Surface* s = layer.surface();
          h.write_u64(s ? surface_fp(*s) : 0);
        }
      });
}

}  // namespace

void layer_identity(const Layer& layer, siphash::Hasher13& h) {
  h.write_u64(layer.id.value);
  h.write_f32_bits(layer.fill_opacity);
  write_content(layer, h);
  if (layer.mask) {
    h.write_u64(surface_fp(layer.mask->surface));
    write_bool(h, layer.mask->enabled);
    h.write_f32_bits(layer.mask->density);
    h.write_f32_bits(layer.mask->feather);
  }
  if (layer.vector_mask) h.write_text(to_string(*layer.vector_mask));
  h.write_text(to_string(*layer.effects));
  h.write_u8(0xFE);
}

std::uint64_t surface_fp(const Surface& surface) {
  siphash::Hasher13 h;
  const PixelFormat& f = surface.format;
  h.write_u64(static_cast<std::uint64_t>(f.mode));
  h.write_u64(static_cast<std::uint64_t>(f.sample));
  write_bool(h, f.alpha);

  // The default pixel, sample by sample. A default pixel shorter than the format needs
  // (a malformed surface) reads 0 for the missing samples rather than past its end.
  const std::size_t sample_bytes = bytes(f.sample);
  for (std::size_t i = 0; i < f.channels(); ++i) {
    const float v = (i + 1) * sample_bytes <= surface.default_.size()
                        ? read_sample(surface.default_, f.sample, i)
                        : 0.0f;
    h.write_f32_bits(v);
  }

  // Every stored tile's identity mixed with its position. The sum makes the result
  // independent of the walk order; wrapping is intended.
  std::uint64_t acc = surface.tiles.size();
  for (const auto& [coord, tile] : surface.tiles) {
    const std::uint64_t k = (std::uint64_t{static_cast<std::uint32_t>(coord.x)} << 40) |
                            (std::uint64_t{static_cast<std::uint32_t>(coord.y)} << 8);
    const std::uint64_t hk = (k ^ static_cast<std::uint64_t>(tile.identity())) *
                             0x9E3779B97F4A7C15ull;
    acc += hk ^ (hk >> 29);
  }
  h.write_u64(acc);
  return h.finish();
}

}  // namespace brevanto::layer_identity
