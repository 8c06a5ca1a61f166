// The small accessors through which the PSD mapping reads numbers and enumerations out of
// action descriptors, and the colour descriptors: a nested descriptor whose class id names
// the colour space ("RGBC", "Grsc", "CMYC", "LbCl") and whose items hold the components,
// read into the document's Color and written back. Components are not clamped and written
// values are not made whole; a colour read has alpha 1 and alpha is never written.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "color/color.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::blocks {

// The number of a "doub", a "UntF" (unit ignored) or a "long"; none for any other kind
// and for no value.
std::optional<double> num(const psd::Value* value);
// The value id's bytes of the enumeration under the first item with `key`; none when that
// item holds another kind or there is none.
std::optional<psd::Bytes> enum_of(std::span<const psd::Item> items, std::string_view key);
// The colour of a colour descriptor; none when its items do not hold one.
std::optional<Color> color_from_desc(const psd::Descriptor& d);
// A new colour descriptor: "Grsc", "CMYC" or "LbCl" for those modes, "RGBC" of
// Color::to_rgb for every other; each item a "doub" computed in single precision.
psd::Descriptor color_to_desc(const Color& c);

}  // namespace brevanto::io::blocks
