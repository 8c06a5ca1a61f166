// The ICC writer: a Profile as the bytes of a version 4.3 profile. Deterministic: a fixed
// header date, an all-zero profile ID, tags in a fixed order and identical tag bodies
// stored once, so that a profile always encodes to the same bytes. It never fails; a
// table whose stages have no shape its recorded form can hold is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cms/icc/profile.hpp"

namespace brevanto::write {

std::vector<std::uint8_t> encode(const profile::Profile& p);

// The body of one curve tag or curve element.
std::vector<std::uint8_t> curve_elem(const curve::Curve& c);
// A multiLocalizedUnicodeType body with one en-US record.
std::vector<std::uint8_t> mluc(std::string_view text);
std::vector<std::uint8_t> xyz_type(double x, double y, double z);
// A lutAtoBType (a2b) or lutBtoAType body, or nothing when the stages have no such shape.
std::optional<std::vector<std::uint8_t>> encode_ab(const profile::Lut& lut, bool a2b);

}  // namespace brevanto::write
