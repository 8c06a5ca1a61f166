// An oracle for conversions through ICC tables: lcms2 evaluates every table of the two
// profiles (its own reading of the tag bytes) and every matrix/TRC side, and the link
// between them follows the colour engine's rules where lcms2's transforms choose
// otherwise:
// - a 3-input table indexed by L*a*b* is interpolated tetrahedrally like every 3-input
//   table (lcms2's transforms switch these BToA tables to trilinear interpolation);
// - black-point compensation uses the engine's black point: Lab 0 through the
//   colorimetric BToA table and back through the AToB table of the intent (lcms2 detects
//   it through the perceptual table with its own v4 compensation, and fits a curve on the
//   destination side);
// - XYZ is clamped at 0 before it becomes L*a*b* (lcms2 extends the formula below 0).
// Relative colorimetric or perceptual intents only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::lcms_tables {

class Link {
 public:
  // The profiles by their ICC bytes.
  Link(std::span<const std::uint8_t> source, std::span<const std::uint8_t> destination, bool bpc,
       int intent = 1);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // One colour in the engine's sample encodings (0..1 per channel; L*a*b* as L/100,
  // (a+128)/255, (b+128)/255), out as many values as the destination has channels.
  void convert(const float* in, float* out) const;
  // The black points (luminance Y) the link compensates between.
  double source_black() const { return black_[0]; }
  double destination_black() const { return black_[1]; }

  struct Side;

 private:
  Side* side_[2];
  bool bpc_;
  double black_[2] = {0.0, 0.0};
};

// The soft proof of RGB colours (three values each) of `source` through the press profile
// `proof` to the RGB profile `display`, by the colour engine's rules: relative colorimetric
// with black-point compensation to the press, its device values clamped to 0..1, then
// relative colorimetric with compensation to the display.
std::vector<float> soft_proof(std::span<const std::uint8_t> source, std::span<const std::uint8_t> proof,
                              std::span<const std::uint8_t> display, std::span<const float> rgb);

}  // namespace brevanto::lcms_tables
