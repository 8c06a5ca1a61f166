// The canvas display conversion of a document: the engine's conversion of its composite
// (a linear one through its sRGB encoding) to the monitor profile of the window's display
// (ColorState::canvas_display_for; none for an identity without proofing or 32-bit preview,
// or a failure), through the proof profile while Proof Colors is on and with the gamut
// warning while that is on, with the 33-cube lookup the GPU canvas's shader applies
// (ColorState::canvas_lut_with, soft proof and warning included); and the synchronisation of
// that lookup with the GPU canvas, rebuilt only when its signature changes.
#pragma once

#include <array>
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
namespace brevanto::display_color {
struct CanvasDisplay;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct DisplayConversion {
  std::uint64_t key = 0;  // never 0: names the conversion in the texture keys
  // The engine's conversion: a linear composite is shown through its sRGB encoding
  // (CanvasDisplay::texture_buffer), which the cube and the transform take.
  std::shared_ptr<const display_color::CanvasDisplay> display;
  // The 32-bit preview in effect (exposure in stops, gamma; ColorState::hdr_preview),
  // applied to the encoded colours before the cube as the GPU canvas's shader does.
  std::optional<std::array<float, 2>> preview32;
  // The document's colours to the monitor's (the soft-proof transform while Proof Colors is
  // on); none when that is an identity.
  std::shared_ptr<const transform::Transform> transform;
  // While the gamut warning is on: the cube's out-of-gamut flags (0 or 1 per node, red
  // fastest), and the warning colour (monitor values) with its opacity. A pixel whose
  // colour interpolates the flags above 0.5, as the shader's sampler does, is shown mixed
  // towards the colour by the opacity.
  std::vector<float> warning;
  std::array<float, 3> warning_color{0.5f, 0.5f, 0.5f};
  float warning_opacity = 1.0f;
  std::vector<std::uint8_t> lut;  // 33 x 33 x 33 RGBA8 texels, red fastest; empty: no cube
  // While a proof simulation is shown (a working plate, Legacy Macintosh RGB, a colour
  // blindness type): the cube's monitor values, which the CPU road interpolates in place of
  // `transform`, as the GPU canvas samples its cube; empty otherwise.
  std::vector<std::array<float, 4>> simulation;
  // The same cube as RGBA half floats holding the sRGB decoding of the monitor values,
  // unclamped: interpolated, clamped and encoded again (as the GPU canvas's shader does),
  // they show out-of-gamut colours as the CPU road's exact conversion does.
  std::vector<std::uint16_t> lut_f16;
};
inline constexpr std::uint32_t kLutSize = 33;

// The document's conversion (cached by its signature); none when the document shows as it
// is (its profile is the monitor's, its composite is not linear, it is neither proofed nor
// warned and no 32-bit preview applies), and when its profile cannot be converted (the
// status line then says why, once).
std::shared_ptr<const DisplayConversion> canvas_display(BrevantoApp& app, const Document& doc);
// The key of what the canvas shows a document through, beside its pixels: the conversion's
// key (0 without one) mixed with the process-wide text blending gamma, which text layers
// are composited with, so that a change of either draws the canvas again.
std::uint64_t display_key(const DisplayConversion* conversion);
// The buffer's colours converted in place (alpha kept): sRGB-encoded when the composite is
// linear, through the 32-bit preview, to the monitor, and out-of-gamut colours shown in the
// warning colour while the gamut warning is on.
void convert_buffer(const DisplayConversion& c, Buffer& buffer);
// Whether a document colour lies out of gamut by the warning flags of a conversion: the
// flags interpolated trilinearly at the colour clamped to 0..1 exceed 0.5.
bool out_of_gamut(const DisplayConversion& c, const std::array<float, 3>& rgb);
// The lookup mode for the shader (0 none, 1 table, 2 table with the gamut warning): the
// table is handed to the GPU canvas only when the signature for (texture key, display)
// changed, as half floats where the adapter filters them (else the clamped RGBA8 form).
// Without a GPU canvas 0.
std::uint8_t sync_display_lut(BrevantoApp& app, const Document& doc, std::uint64_t texture_key,
                              std::optional<std::uint32_t> display);

}  // namespace brevanto::interface::canvas
