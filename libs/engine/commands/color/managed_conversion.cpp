#include "engine/commands/color/managed_conversion.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/parallel.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform_cache.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto::managed_conversion {

namespace {

std::size_t colour_channels(ColorMode m) { return PixelFormat{m, SampleType::U8, false}.channels(); }

// Every colour the layer and its descendants hold: effects first, then the content's.
void each_layer_color(Layer& l, ColorVisit f) {
  if (!std::as_const(l).effects->items.empty())
    for (auto& e : l.effects->items) e.for_each_color(f);
  if (auto* g = l.content.get_if<LayerContent::Group>()) {
    for (Layer& child : g->children) each_layer_color(child, f);
  } else if (auto* fill = l.content.get_if<LayerContent::Fill>()) {
    fill->for_each_color(f);
    l.fill_cache.reset();  // rendered from the old colours; drawn again from the fill
  } else if (auto* text = l.content.get_if<LayerContent::Text>()) {
    f(text->color);
    for (auto& run : text->runs) f(run.style.color);
  } else if (auto* shape = l.content.get_if<LayerContent::Shape>()) {
    if (shape->fill) shape->fill->for_each_color(f);
    if (shape->stroke) shape->stroke->paint.for_each_color(f);
  }
}

// A grey surface printed through the inks as RGB of the same sample type and alpha.
Surface ink_surface(const Surface& s, const mode::Duotone& duo) {
  if (s.format.mode != ColorMode::Grayscale) return s;
  const PixelFormat rgb{ColorMode::Rgb, s.format.sample, s.format.alpha};
  const std::size_t in = s.format.channels(), out_ch = rgb.channels();
  const auto inked = [&](std::span<const float> grey, std::span<float> out) {
    for (std::size_t p = 0, n = grey.size() / in; p < n; ++p) {
      const auto c = duo.render(grey[p * in]);
      std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(p * out_ch));
      if (rgb.alpha) out[p * out_ch + 3] = grey[p * in + 1];
    }
  };
  const std::vector<float> d = s.default_pixel();
  std::vector<float> od(out_ch);
  inked(d, od);
  Surface out = Surface::with_default(rgb, od);
  std::vector<TileCoord> coords;
  for (const auto& [c, tile] : s.tiles) coords.push_back(c);
  std::vector<std::vector<float>> done(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t i) {
    const Rect r{coords[i].x * 256, coords[i].y * 256, coords[i].x * 256 + 256, coords[i].y * 256 + 256};
    const std::vector<float> grey = s.read_region(r);
    done[i].resize(grey.size() / in * out_ch);
    inked(grey, done[i]);
  });
  for (std::size_t i = 0; i < coords.size(); ++i)
    out.write_region(Rect{coords[i].x * 256, coords[i].y * 256, coords[i].x * 256 + 256, coords[i].y * 256 + 256},
                     done[i]);
  return out;
}

void ink_duotone(Document& doc) {
  const mode::Duotone duo = std::move(*doc.duotone);
  doc.duotone.reset();
  image_cmds::for_each_surface(doc.layers, false, [&](Surface& s) { s = ink_surface(s, duo); });
  for (Layer& l : doc.layers)
    each_layer_color(l, [&](Color& c) {
      if (c.mode != ColorMode::Duotone && c.mode != ColorMode::Grayscale) return;
      const auto rgb = duo.render(c.c[0]);
      c = Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, c.alpha};
    });
  doc.mode = ColorMode::Rgb;
  doc.icc_profile = builtin::profile(builtin::Builtin::Srgb).to_bytes();
}

std::uint32_t sample_index(SampleType s) { return s == SampleType::U8 ? 0 : s == SampleType::U16 ? 1 : 2; }

// Tile by tile through the transform, samples converted as what they are and alpha copied;
// any surface the transform does not fit takes the plain format conversion.
Surface convert_surface(const Surface& s, ColorMode source_mode, PixelFormat target, const transform::Transform& t) {
  const std::size_t sc = colour_channels(source_mode), tc = colour_channels(target.mode);
  if (s.format.mode != source_mode || t.inputs != sc || t.outputs != tc || s.format.alpha != target.alpha)
    return s.convert(target);
  const PixelFormat out_format{target.mode, s.format.sample, target.alpha};
  const std::size_t a = target.alpha ? 1 : 0;
  const std::vector<float> d = s.default_pixel();
  std::vector<float> od(tc + a);
  t.convert_f32(d, sc + a, od, tc + a, true);
  Surface out = Surface::with_default(out_format, od);
  // Tiles go through the transform straight into the new surface's own tiles, so no
  // scratch copy is needed. The new blocks are had first on this thread, fallibly (a failed
  // allocation ends the conversion with the out-of-memory error rather than an abort), and
  // left unfilled: the transform writes every byte of them, colours and alpha, and their
  // pages are first touched by the pool's threads in one parallel pass over all tiles.
  std::vector<std::pair<TileCoord, TileRef>> made;
  std::vector<transform::Transform::ByteJob> jobs;
  made.reserve(s.tiles.size());
  jobs.reserve(s.tiles.size());
  for (const auto& [c, tile] : s.tiles) {
    auto fresh = TileRef::try_uninitialized(out.tiles.tile_bytes());
    if (!fresh) throw std::bad_alloc();
    jobs.emplace_back(tile.data(), fresh->make_mut());
    made.emplace_back(c, std::move(*fresh));
  }
  t.convert_bytes_many(sample_index(s.format.sample), std::move(jobs), sc + a, tc + a, true);
  for (auto& [c, tile] : made) (void)out.tiles.insert(c, std::move(tile));
  return out;
}

}  // namespace

std::expected<void, EngineError> convert(Document& doc, const color_cmds::ConversionTarget& to, color_cmds::Intent intent,
                                         bool black_point) {
  const ColorMode target_mode = storage_mode(to.mode);
  if (doc.mode == ColorMode::Duotone && target_mode != ColorMode::Grayscale && doc.duotone &&
      !doc.duotone->inks.empty())
    ink_duotone(doc);
  const ColorMode source_mode = storage_mode(doc.mode);
  const color_cmds::SharedProfile source = color_cmds::profile_for(doc.icc_profile, doc.mode);
  const color_cmds::SharedProfile destination = color_cmds::profile_for(to.icc, to.mode);
  auto t = transform::cached(*source, *destination,
                             transform::TransformOptions{intent, black_point, true});
  if (!t) return std::unexpected(EngineError::failed("colour management: " + t.error().message()));
  const transform::Transform& tr = **t;
  try {
    image_cmds::for_each_surface(doc.layers, false, [&](Surface& s) {
      s = convert_surface(s, source_mode, PixelFormat{target_mode, doc.depth, s.format.alpha}, tr);
    });
  } catch (const std::bad_alloc&) {
    // The caller converts a copy of the document, so a half-converted one is dropped.
    return std::unexpected(EngineError::failed("colour management: not enough memory to convert the document"));
  }
  const std::size_t sc = colour_channels(source_mode), tc = colour_channels(target_mode);
  for (Layer& l : doc.layers)
    each_layer_color(l, [&](Color& c) {
      if (c.mode != source_mode || tr.inputs != sc || tr.outputs != tc) return;
      std::array<float, 16> out{};
      tr.pipeline.eval(std::span<const float>(c.c.data(), sc), std::span<float>(out.data(), tc));
      for (std::size_t k = 0; k < 4; ++k) c.c[k] = k < tc ? std::clamp(out[k], 0.0f, 1.0f) : 0.0f;
      c.mode = target_mode;
    });
  doc.color_table.reset();
  doc.duotone.reset();
  return {};
}

}  // namespace brevanto::managed_conversion
