/*
 * Builds the transforms between CMYK profiles and the built-in sRGB profile for the colour model.
 * The engine keeps no state: each request links its profiles anew through link, which wraps the
 * result in EngineTransform to fit the ColorTransform interface. Failure is reported as a null
 * pointer, so callers must test what they get.
 */
#include "cms/cmyk_engine.hpp"

#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform.hpp"
#include "color/convert.hpp"

namespace brevanto::cmyk_engine {
namespace {

class EngineTransform final : public ColorTransform {
 public:
  explicit EngineTransform(transform::Transform t) : t_(std::move(t)) {}
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    t_.eval_fast(in, out);
  }

 private:
  transform::Transform t_;
};

// Used for every link here, so both directions of a space share one intent and the same flags.
constexpr transform::TransformOptions kOptions{Intent::RelativeColorimetric, true, true};

std::shared_ptr<const ColorTransform> link(const profile::Profile& a, const profile::Profile& b) {
  auto t = transform::Transform::with_options(a, b, kOptions);
  if (!t) return nullptr;
  return std::make_shared<const EngineTransform>(std::move(*t));
}

class Engine final : public CmykEngine {
 public:
  std::shared_ptr<const ColorTransform> builtin_transform(bool to_srgb) const override {
    const auto& cmyk = builtin::profile(builtin::Builtin::CoatedCmyk);
    const auto& srgb = builtin::profile(builtin::Builtin::Srgb);
    return to_srgb ? link(cmyk, srgb) : link(srgb, cmyk);
  }

  std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t> icc) const override {
    auto p = profile::Profile::parse(icc);
    if (!p || p->color_space.kind != profile::ColorSpace::Kind::Cmyk) return nullptr;
    const auto& coated = builtin::profile(builtin::Builtin::CoatedCmyk);
    // A document profile with the built-in's content gets no space of its own; the null result
    // looks the same as that for an unreadable profile.
    if (p->content_hash() == coated.content_hash()) return nullptr;
    const auto& srgb = builtin::profile(builtin::Builtin::Srgb);
    auto space = std::make_shared<CmykSpace>();
    space->to_srgb = link(*p, srgb);
    space->from_srgb = link(srgb, *p);
    // A space is handed out only when both directions could be linked.
    if (!space->to_srgb || !space->from_srgb) return nullptr;
    space->profile_hash = p->content_hash();
    return space;
  }
};

}  // namespace

const CmykEngine& engine() {
  static const Engine e;
  return e;
}

}  // namespace brevanto::cmyk_engine
