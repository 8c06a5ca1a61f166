// Op words: one pass and the placements the encoder found for its textures packed into
// the 44 words of the kernels' `Op` uniform record (std140, 176 bytes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "geom/geom.hpp"
#include "gpu/compositor/plan.hpp"

namespace brevanto::gpu::compositor {

inline constexpr std::size_t kOpWords = 44;
using OpWords = std::array<std::uint32_t, kOpWords>;

// Where a texture's texel (0, 0) lies in the document and its extent.
struct Placement {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

// The `Op` record as the kernels declare it (std140: every member at its word offset).
struct OpRecord {
  std::int32_t mode;
  std::int32_t kind;
  std::uint32_t flags;
  std::uint32_t pad0;
  float opacity;
  float mask_density;
  float mask_default;
  float fill;
  std::int32_t tex_origin[2];
  std::int32_t tex_size[2];
  std::int32_t mask_origin[2];
  std::int32_t mask_size[2];
  float color[4];
  float p0[4];
  float p1[4];
  float p2[4];
  float p3[4];
  std::int32_t map_origin[2];
  std::int32_t map_size[2];
  float p4[4];
};
static_assert(sizeof(OpRecord) == kOpWords * 4, "the Op record is 44 words");
static_assert(offsetof(OpRecord, color) == 16 * 4 && offsetof(OpRecord, map_origin) == 36 * 4 &&
                  offsetof(OpRecord, p4) == 40 * 4,
              "std140 offsets of the Op record");

// The 44 words of a pass: its own flags plus F_GRADIENT, F_TEX (a layer placement),
// F_MASK (a mask) and F_MASK_TEX (a mask with a placement).
OpWords op_words(const Pass& pass, const std::optional<Placement>& layer,
                 const std::optional<Placement>& mask, const std::optional<Rect>& map_region);

}  // namespace brevanto::gpu::compositor
