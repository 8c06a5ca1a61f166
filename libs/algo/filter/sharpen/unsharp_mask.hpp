// Unsharp Mask: the kind's settings (filter_kinds::UnsharpMask) and the parameter records of the
// commands that run it. Its halo, tile routine and descriptor are in unsharp_mask.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct UnsharpMask {
  float amount = 0.0f;
  float radius = 0.0f;
  float threshold = 0.0f;
  // Compares the floats exactly, so settings that differ only by rounding are unequal, and a NaN
  // field makes a value unequal even to itself.
  bool operator==(const UnsharpMask&) const = default;
  // Self is deduced, so this one list serves both const and mutable objects.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("amount", self.amount);
    v("radius", self.radius);
    v("threshold", self.threshold);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct UnsharpMaskCmd {
  static constexpr std::string_view kId = "filter.sharpen.unsharpMask";
  static constexpr std::string_view kLabel = "Unsharp Mask…";
  static constexpr const auto& kMenu = kSharpen;
  static constexpr Param kAmount{.key = "amount", .min = 1, .max = 500};
  static constexpr Param kRadius{.key = "radius", .min = 0.1, .max = 1000, .length = true};
  static constexpr Param kThreshold{.key = "threshold", .min = 0, .max = 255};
  float amount = 50.0f;
  float radius = 1.0f;
  float threshold = 0.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount).opt(kRadius, self.radius).opt(kThreshold, self.threshold);
  }
  // Clamps again with the same Param limits that fields declares, so an amount of 900 becomes 500
  // whether or not the record was validated.
  fk::UnsharpMask settings() const {
    // The values are matched by position and are all floats, so reordering UnsharpMask's members
    // would swap them without a compile error.
    return fk::UnsharpMask{clamp(amount, kAmount), clamp(radius, kRadius),
                           clamp(threshold, kThreshold)};
  }
};

struct SharpenCmd : Fixed<kSharpenId, kSharpenLabel, kSharpen> {
  // Threshold 0 lets each difference through, however small; 60 percent moves a sample of 0.6 over
  // a blur of 0.5 to 0.66.
  fk::UnsharpMask settings() const { return fk::UnsharpMask{60.0f, 0.5f, 0.0f}; }
};

struct SharpenMoreCmd : Fixed<kSharpenMoreId, kSharpenMoreLabel, kSharpen> {
  fk::UnsharpMask settings() const { return fk::UnsharpMask{150.0f, 0.6f, 0.0f}; }
};

struct SharpenEdgesCmd : Fixed<kSharpenEdgesId, kSharpenEdgesLabel, kSharpen> {
  // Threshold 6 becomes 6 / 255, about 0.0235, so smaller differences from the blur are left alone
  // and flat areas keep their texture.
  fk::UnsharpMask settings() const { return fk::UnsharpMask{100.0f, 0.8f, 6.0f}; }
};

}  // namespace filters::records

}  // namespace brevanto
