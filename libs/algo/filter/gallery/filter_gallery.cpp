// Filter Gallery: its halo (the sum of its effects' aprons, from the catalogue), its label
// (with exactly one effect, that effect's name), its routine (artistic_fx::run), the refusal
// of a stack holding an effect not in this build, and its descriptor.
#include "algo/filter/gallery/filter_gallery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo filter_gallery_halo(const fk::FilterGallery& k) {
  std::int64_t sum = 0;
  for (const auto& e : k.effects)
    sum = std::min<std::int64_t>(sum + artistic::row(e.filter).apron(e), UINT32_MAX);
  return margin(sum);
}

std::string_view filter_gallery_label(const FilterParams& p) {
  const auto& g = *p.get<fk::FilterGallery>();
  if (g.effects.size() == 1) return artistic::name(g.effects.front().filter);
  return record::label_of(FilterKind::FilterGallery);
}

std::vector<float> filter_gallery_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                       const KernelContext& cx) {
  return artistic_fx::run(p.get<fk::FilterGallery>()->effects, in, tile, cx);
}

// A stack holding an effect whose arm is not in this build is refused with that effect's
// name before a pixel is read.
std::optional<std::string> filter_gallery_refusal(const FilterParams& p) {
  for (const GalleryEffect& e : p.get<fk::FilterGallery>()->effects)
    if (!artistic::available(e.filter)) return std::string(artistic::name(e.filter)) + " is not available in this build";
  return std::nullopt;
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::FilterGallery = [] {
  FilterDescriptor d = describe<fk::FilterGallery, filter_gallery_halo>("artistic_fx::run", filter_gallery_tile);
  d.label = filter_gallery_label;
  d.refusal = filter_gallery_refusal;
  return d;
}();

}  // namespace brevanto
