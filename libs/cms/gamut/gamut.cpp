/*
 * Measures how much a colour changes when it goes through a destination profile and back.
 * GamutCheck::create links one path from the source straight to Lab and one through the
 * destination, then, if grid_for offers a grid, stores their distance at each node in a one-output
 * table. GamutCheck::delta_e reads that table, or runs both paths when there is none. The
 * threshold is only stored, so comparing with it is left to the caller.
 */
#include "cms/gamut/gamut.hpp"

#include <cmath>

#include "base/assert.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform.hpp"

namespace brevanto::gamut {
namespace {

// NaN fails both tests and is returned unchanged.
float gamut_clamp(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

std::optional<std::vector<std::size_t>> grid_for(profile::ColorSpace cs) {
  using K = profile::ColorSpace::Kind;
  // Each node costs two pipeline runs, so four channels get a coarser grid: 17 points each make
  // 83521 nodes, against 35937 for three channels of 33.
  if (cs.kind == K::Cmyk || (cs.kind == K::Color && cs.value == 4))
    return std::vector<std::size_t>{17, 17, 17, 17};
  if (cs.kind == K::Gray || (cs.kind == K::Color && cs.value == 1))
    return std::vector<std::size_t>{256};
  if (cs.kind == K::Unknown || cs.kind == K::Color) {
    if (cs.kind == K::Color && cs.value == 3) return std::vector<std::size_t>{33, 33, 33};
    // Without a grid no table is built, and delta_e computes each colour directly.
    return std::nullopt;
  }
  return std::vector<std::size_t>{33, 33, 33};
}

// The stages into the LabD50 encoding without its clamp to 0..1: colours beyond a* or b*
// of ±128 (saturated greens and yellows of wide-gamut spaces) keep their distance, where
// the clamped encoding would fold a colour far outside the destination's gamut onto its
// round trip.
void encode_lab_unclamped(std::vector<pipeline::Stage>& stages) {
  // Searching from the back replaces only the last such stage, the one nearest the Lab result;
  // earlier ones keep their clamp.
  for (auto it = stages.rbegin(); it != stages.rend(); ++it)
    if (std::holds_alternative<pipeline::EncodeLabV4>(it->v)) {
      // The scale maps L* 100 to 1 and a* 0 to 128/255; a* 200 becomes 328/255, about 1.29, and is
      // kept.
      it->v = pipeline::Matrix{{0.01, 0, 0, 0, 1 / 255.0, 0, 0, 0, 1 / 255.0}, {0, 128 / 255.0, 128 / 255.0}, 3, 3};
      return;
    }
}

}  // namespace

std::expected<GamutCheck, CmsError> GamutCheck::create(const profile::Profile& source,
                                                       const profile::Profile& destination,
                                                       float threshold) {
  const profile::Profile& lab = builtin::profile(builtin::Builtin::LabD50);
  const std::size_t n = source.color_space.channels();
  auto a = transform::link_stages(source, lab, Intent::RelativeColorimetric, false);
  if (!a) return std::unexpected(a.error());
  auto b = transform::link_stages(source, destination, Intent::RelativeColorimetric, false);
  if (!b) return std::unexpected(b.error());
  auto c = transform::link_stages(destination, lab, Intent::RelativeColorimetric, false);
  if (!c) return std::unexpected(c.error());
  // Both paths must end in the same encoding, or their difference would mean nothing, and the swap
  // has to come before the stages go into the pipelines.
  encode_lab_unclamped(*a);
  encode_lab_unclamped(*c);
  GamutCheck g;
  g.to_lab = {std::move(*a), n, 0};
  g.to_lab.outputs = transform::walk_outputs(g.to_lab.stages, n);
  // Stands for the limits of the device between the two links. Without it, out-of-range device
  // values could travel back unchanged and hide the loss.
  b->push_back({pipeline::Clamp{}});
  b->insert(b->end(), c->begin(), c->end());
  g.round_trip = {std::move(*b), n, 0};
  g.round_trip.outputs = transform::walk_outputs(g.round_trip.stages, n);
  g.threshold = threshold;
  const auto grid = grid_for(source.color_space);
  g.channels = grid ? grid->size() : n;
  if (grid) {
    std::size_t nodes = 1;
    for (std::size_t s : *grid) nodes *= s;
    std::vector<float> values(nodes);
    std::array<float, 16> x{};
    for (std::size_t t = 0; t < nodes; ++t) {
      // Splits the node number into grid positions with the last channel fastest, the order Clut
      // expects. On a 33-point grid t = 34 becomes 0, 1/32, 1/32.
      std::size_t rest = t;
      for (std::size_t j = grid->size(); j-- > 0;) {
        const std::size_t gs = (*grid)[j];
        x[j] = gs < 2 ? 0.0f : static_cast<float>(rest % gs) / static_cast<float>(gs - 1);
        rest /= gs;
      }
      std::array<float, 16> l1{}, l2{};
      g.to_lab.eval(std::span<const float>(x.data(), n), std::span<float>(l1.data(), 3));
      g.round_trip.eval(std::span<const float>(x.data(), n), std::span<float>(l2.data(), 3));
      // Scaling by 100 and 255 undoes the encoding; its offsets cancel in the subtraction.
      const float d0 = 100.0f * (l1[0] - l2[0]), d1 = 255.0f * (l1[1] - l2[1]),
                  d2 = 255.0f * (l1[2] - l2[2]);
      values[t] = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    }
    g.table = clut::Clut::create(*grid, 1, std::move(values));
  }
  return g;
}

float GamutCheck::delta_e(std::span<const float> colour) const {
  if (table) {
    BREVANTO_ASSERT(colour.size() >= table->inputs, "colour has fewer channels than the check");
    std::array<float, 16> in{};
    for (std::size_t i = 0; i < table->inputs; ++i) in[i] = gamut_clamp(colour[i]);
    std::array<float, 1> out{};
    table->eval(std::span<const float>(in.data(), table->inputs), out);
    return out[0];
  }
  std::array<float, 16> l1{}, l2{};
  to_lab.eval(colour, std::span<float>(l1.data(), 3));
  round_trip.eval(colour, std::span<float>(l2.data(), 3));
  // d2 is subtracted the other way round than in create, which changes nothing because hypot
  // ignores signs.
  const float d0 = 100.0f * (l1[0] - l2[0]), d1 = 255.0f * (l1[1] - l2[1]),
              d2 = 255.0f * (l2[2] - l1[2]);
  return std::hypot(std::hypot(d0, d1), d2);
}

}  // namespace brevanto::gamut
