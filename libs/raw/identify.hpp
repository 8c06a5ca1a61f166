// Which raw family a whole file's bytes belong to, from its signature and its TIFF
// directories alone: the format code of error.hpp, 255 for a file that is not raw. Cheap
// and never fails; the import door asks it of every file it opens.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raw/tiff.hpp"

namespace brevanto::raw {

std::uint8_t identify(std::span<const std::uint8_t> bytes);

// Whether the bytes begin with one of the TIFF-family signatures (TIFF, ORF, RW2).
bool tiff_signature(std::span<const std::uint8_t> bytes);

namespace tiffep {
// A Sony file without a colour-filter image: some directory has tag 28672 and some
// directory's Make begins "SONY" (ASCII case ignored).
bool is_sony_non_cfa(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds);
}  // namespace tiffep

}  // namespace brevanto::raw
