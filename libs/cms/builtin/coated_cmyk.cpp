#include "cms/builtin/coated_cmyk.hpp"

namespace brevanto::builtin {
namespace {
// Made once from the press model with the built-in parameters (synthesize_coated_cmyk).
constexpr std::uint8_t kCoatedCmykIcc[] = {
#include "coated_cmyk_icc.inc"
};
}  // namespace

std::span<const std::uint8_t> coated_cmyk_bytes() { return kCoatedCmykIcc; }
}  // namespace brevanto::builtin
