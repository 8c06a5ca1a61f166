// Offset: the kind's settings (filter_kinds::Offset) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in offset.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Offset {
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  UndefinedAreas undefined{};
  bool operator==(const Offset&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("horizontal", self.horizontal);
    v("vertical", self.vertical);
    v("undefined", self.undefined);
  }
};

}  // namespace filter_kinds

namespace filters::records {

struct OffsetCmd {
  static constexpr std::string_view kId = "filter.other.offset";
  static constexpr std::string_view kLabel = "Offset…";
  static constexpr const auto& kMenu = kOther;
  // Any finite number passes; the reader rounds and clamps to the 32-bit range.
  static constexpr Param kHorizontal{.key = "horizontal", .min = -kHuge, .max = kHuge, .shown = "px", .bare = true, .length = true};
  static constexpr Param kVertical{.key = "vertical", .min = -kHuge, .max = kHuge, .shown = "px", .bare = true, .length = true};
  static constexpr Param kUndefined{.key = "undefinedAreas", .words = "wrap|repeat|transparent"};
  WholeNumber horizontal;
  WholeNumber vertical;
  std::string undefinedAreas;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kHorizontal, self.horizontal).opt(kVertical, self.vertical).opt(kUndefined, self.undefinedAreas);
  }
  fk::Offset settings() const {
    const UndefinedAreas u = undefinedAreas == "transparent" ? UndefinedAreas::Transparent
                             : undefinedAreas == "repeat"    ? UndefinedAreas::Repeat
                                                             : UndefinedAreas::Wrap;
    return fk::Offset{horizontal, vertical, u};
  }
};

}  // namespace filters::records

}  // namespace brevanto
