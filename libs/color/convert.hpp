// Conversions of single colours between sRGB, CIE Lab (D50) and CMYK.
//
// sRGB and Lab convert by fixed formulas, in single precision. CMYK converts through the
// calling thread's current CmykSpace; without one through the process-wide built-in
// transforms (coated CMYK <-> sRGB); without those through a plain formula.
//
// The transforms themselves come from the colour-management engine, which sits above
// this library: at start-up it registers a CmykEngine (set_cmyk_engine) that builds them.
// While none is registered, no CMYK space can be built and the plain formula applies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "color/srgb_curve.hpp"

namespace brevanto {

// ---- sRGB and Lab ---------------------------------------------------------------------

// sRGB triple to Lab (L 0..100, a and b in natural units), D50 white. Not clamped.
std::array<float, 3> srgb_to_lab(float r, float g, float b);
// Lab to sRGB; each channel is clamped to 0..1 before encoding.
std::array<float, 3> lab_to_srgb(float l, float a, float b);

// ---- Engine seam ----------------------------------------------------------------------

// A prepared colour transform of the colour-management engine. Immutable; evaluated by
// many threads at once.
class ColorTransform {
 public:
  virtual ~ColorTransform() = default;
  // Evaluates one colour: normalised inputs (4 for CMYK, 3 for RGB) to normalised
  // outputs written into `out`.
  virtual void eval_fast(std::span<const float> in, std::span<float> out) const = 0;
};

struct CmykSpace;

// What the conversions need of the colour-management engine. All transforms are built
// with relative colorimetric intent and black-point compensation on.
class CmykEngine {
 public:
  virtual ~CmykEngine() = default;
  // The built-in coated CMYK -> built-in sRGB transform (to_srgb true) or the reverse;
  // null when it cannot be built.
  virtual std::shared_ptr<const ColorTransform> builtin_transform(bool to_srgb) const = 0;
  // The space of a document's ICC profile: null when the bytes do not parse, when the
  // profile's data colour space is not CMYK, when its content hash equals the built-in
  // coated CMYK profile's, or when either transform cannot be built.
  virtual std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t> icc) const = 0;
};

// Registers the engine for the whole process (null removes it); returns the previous one.
// May be called at any time, also after conversions have run and while other threads
// convert: each conversion uses the engine registered when it starts. The built-in
// transforms are looked up at most once per registration, on first need, and spaces
// cached by CmykSpace::for_profile are built again for a new registration. The engine
// must outlive its registration and the conversions that use it.
const CmykEngine* set_cmyk_engine(const CmykEngine* engine);

// ---- CMYK spaces --------------------------------------------------------------------

using IccBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The transforms between a document's CMYK profile and the built-in sRGB profile.
// Immutable once built; shared by reference count.
struct CmykSpace {
  std::shared_ptr<const ColorTransform> to_srgb;    // 4 inputs, 3 outputs
  std::shared_ptr<const ColorTransform> from_srgb;  // 3 inputs, 4 outputs
  std::uint64_t profile_hash = 0;

  // The space for a document's shared profile bytes (null: no profile), or null when the
  // built-in conversions apply. Answers are cached by the identity of the shared byte
  // vector, not by its contents, for as long as that vector lives.
  static std::shared_ptr<const CmykSpace> for_profile(const IccBytes& profile);
};

// Puts back, on destruction, the space that was current before an install. Lives on the
// thread that created it; guards are destroyed in reverse order of their installs.
class [[nodiscard]] Restore {
 public:
  explicit Restore(std::shared_ptr<const CmykSpace> previous) : previous_(std::move(previous)) {}
  ~Restore();
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
  Restore(Restore&& o) noexcept : previous_(std::move(o.previous_)), active_(o.active_) {
    o.active_ = false;
  }
  Restore& operator=(Restore&&) = delete;

 private:
  std::shared_ptr<const CmykSpace> previous_;
  bool active_ = true;
};

// Makes `space` (null: none, so the built-in conversions apply) the calling thread's
// current CMYK space until the returned guard is destroyed.
Restore install_cmyk_space(std::shared_ptr<const CmykSpace> space);

// The calling thread's current CMYK space (null when none is installed). Data-parallel
// loops (base/parallel.hpp) carry it from the thread that starts them into their tasks.
const std::shared_ptr<const CmykSpace>& current_cmyk_space();

// The registered engine's built-in transforms, looked up on first call (null when
// absent). A transform stays valid for the rest of the process, also after the engine
// is replaced.
const ColorTransform* cmyk_to_srgb_transform();
const ColorTransform* srgb_to_cmyk_transform();

// CMYK inks to an sRGB triple: current space, else built-in transform, else
// ((1 - c)(1 - k), (1 - m)(1 - k), (1 - y)(1 - k)) unclamped.
std::array<float, 3> cmyk_to_rgb(float c, float m, float y, float k);
// sRGB triple to CMYK inks: current space, else built-in transform (inputs clamped to
// 0..1 first), else the plain formula with k = 1 - max(r, g, b).
std::array<float, 4> rgb_to_cmyk(float r, float g, float b);

}  // namespace brevanto
