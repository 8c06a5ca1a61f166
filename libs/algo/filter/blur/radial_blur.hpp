// Radial Blur: the kind's settings (filter_kinds::RadialBlur) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in radial_blur.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

// Settings as radial_tile and radial_plan read them. Nothing is checked here: the amount is
// clamped later in radial_generator, and the centre fractions go through as given.
struct RadialBlur {
  float amount = 0.0f;
  RadialMethod method{};
  RadialQuality quality{};
  float centerX = 0.0f;
  float centerY = 0.0f;
  bool operator==(const RadialBlur&) const = default;
  // Self is deduced, so one list of names serves both const and mutable objects. A new setting has
  // to be added here too for a visitor to see it.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("method", self.method);
    v("quality", self.quality);
    v("centerX", self.centerX);
    v("centerY", self.centerY);
  }
};

}  // namespace filter_kinds

namespace filters::records {

// The command's form of the settings, with method and quality as words; settings() turns them into
// the enumerators of fk::RadialBlur.
struct RadialBlurCmd {
  static constexpr std::string_view kId = "filter.blur.radialBlur";
  static constexpr std::string_view kLabel = "Radial Blur…";
  static constexpr const auto& kMenu = kBlur;
  // Starts at 1, although radial_generator itself accepts 0.
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 100};
  static constexpr Param kMethod{.key = "method", .words = "spin|zoom"};
  static constexpr Param kQuality{.key = "quality", .words = "draft|good|best"};
  static constexpr Param kCenterX{.key = "centerX", .min = 0, .max = 1};
  static constexpr Param kCenterY{.key = "centerY", .min = 0, .max = 1};
  float amount = 10.0f;
  std::string method;
  std::string quality = "good";
  float centerX = 0.5f;
  float centerY = 0.5f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount)
        .opt(kMethod, self.method)
        .opt(kQuality, self.quality)
        .opt(kCenterX, self.centerX)
        .opt(kCenterY, self.centerY);
  }
  // Unknown words are not reported: any quality but "draft" or "best" becomes Good, and any method
  // but "zoom" becomes Spin.
  fk::RadialBlur settings() const {
    const RadialQuality q = quality == "draft"  ? RadialQuality::Draft
                            : quality == "best" ? RadialQuality::Best
                                                : RadialQuality::Good;
    return fk::RadialBlur{clamp(amount, kAmount),
                          method == "zoom" ? RadialMethod::Zoom : RadialMethod::Spin, q, centerX,
                          centerY};
  }
};

}  // namespace filters::records

}  // namespace brevanto
