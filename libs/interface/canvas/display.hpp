// The canvas display conversion of a document: the engine's conversion of its composite to
// the monitor profile of the window's display (ColorState::canvas_display_for; none for an
// identity, a linear composite or a failure), with the 33-cube lookup the GPU canvas's
// shader applies (ColorState::canvas_lut_with, soft proof included); and the
// synchronisation of that lookup with the GPU canvas, rebuilt only when its signature
// changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {
struct Buffer;
struct Document;
}  // namespace brevanto

namespace brevanto::transform {
struct Transform;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct DisplayConversion {
  std::uint64_t key = 0;  // never 0: names the conversion in the texture keys
  std::shared_ptr<const transform::Transform> transform;
  std::vector<std::uint8_t> lut;  // 33 x 33 x 33 RGBA8 texels, red fastest
  // The same cube as RGBA half floats holding the sRGB decoding of the monitor values,
  // unclamped: interpolated, clamped and encoded again (as the GPU canvas's shader does),
  // they show out-of-gamut colours as the CPU road's exact conversion does.
  std::vector<std::uint16_t> lut_f16;
};
inline constexpr std::uint32_t kLutSize = 33;

// The document's conversion (cached by profile); none for a document without a profile or
// one whose profile cannot be converted (the status line then says why, once).
std::shared_ptr<const DisplayConversion> canvas_display(BrevantoApp& app, const Document& doc);
// The buffer's colours converted in place (alpha kept).
void convert_buffer(const DisplayConversion& c, Buffer& buffer);
// The lookup mode for the shader (0 none, 1 table): the table is handed to the GPU canvas
// only when the signature for (texture key, display) changed, as half floats where the
// adapter filters them (else the clamped RGBA8 form). Without a GPU canvas 0.
std::uint8_t sync_display_lut(BrevantoApp& app, const Document& doc, std::uint64_t texture_key,
                              std::optional<std::uint32_t> display);

}  // namespace brevanto::interface::canvas
