// One call from a whole raw file's bytes to its decoded frame: the file is identified again
// and handed to the decoder of its family (DNG, CR2, ORF, RW2, RAF, and the TIFF/EP decoder
// for NEF, ARW, PEF and other TIFF/EP raws). What a decoder refuses as Unsupported (CR3,
// vendor-compressed variants) lets the import fall back to the embedded JPEG preview.
#pragma once

#include <cstdint>
#include <span>

#include "raw/error.hpp"
#include "raw/sensor.hpp"

namespace brevanto::raw {

Result<sensor::Sensor> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

// Fuzz entry point: identify, decode and develop ("ahd") arbitrary bytes under small limits
// (4096 pixels a side, 2^20 pixels, 64 MiB), and list the embedded previews; whether a
// developed picture came back. Never crashes, whatever the bytes.
bool fuzz_open(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::raw
