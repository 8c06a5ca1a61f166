// Gaussian Blur: the kind's settings (filter_kinds::GaussianBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in gaussian_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct GaussianBlur {
  float radius = 0.0f;
  bool operator==(const GaussianBlur&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("radius", self.radius);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct GaussianBlurCmd {
  static constexpr std::string_view kId = "filter.blur.gaussianBlur";
  static constexpr std::string_view kLabel = "Gaussian Blur…";
  static constexpr const auto& kMenu = kBlur;
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 1000, .length = true};
  float radius = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kRadius, self.radius);
  }
  fk::GaussianBlur settings() const { return fk::GaussianBlur{clamp(radius, kRadius)}; }
};

struct BlurCmd : Fixed<kBlurId, kBlurLabel, kBlur> {
  fk::GaussianBlur settings() const { return fk::GaussianBlur{0.6f}; }
};

struct BlurMoreCmd : Fixed<kBlurMoreId, kBlurMoreLabel, kBlur> {
  fk::GaussianBlur settings() const { return fk::GaussianBlur{1.4f}; }
};

}  // namespace filters::records

}  // namespace brevanto
