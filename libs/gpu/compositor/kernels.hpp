// The compositor's GPU program: one GLSL 4.50 source for the device layer, holding the
// vertex entry `vs`, the composite fragment entries `fs_clear`, `fs_content` …
// `fs_fxstrokeend` and the effect-map entries, sharing the `Chunk` and `Op` uniform records
// (group 0, bindings 0 and 1) and the eight texture bindings of group 1. Every texture is read with
// texel loads at integer positions; slots hold straight RGBA floats.
#pragma once

#include <optional>
#include <string_view>

#include "gpu/compositor/plan.hpp"

namespace brevanto::gpu::compositor {

extern const char* const kCompositeProgram;

// The fragment entry point of a kernel, or none for the kernels without a program
// (CopyRect, CopyFull).
std::optional<std::string_view> entry_point(Kernel k);

// Texture bindings of group 1.
namespace binding {
inline constexpr std::uint32_t TexA = 0, TexB = 1, Layer = 2, Mask = 3, Lut = 4, TexC = 5, Map = 6, Pattern = 7;
}

}  // namespace brevanto::gpu::compositor
