// The camera data of an EXIF block: make, model, the date taken and the lens as texts, the
// exposure time, f-number, ISO, focal length and 35 mm focal length as numbers, each only
// when the block holds it readably. The one EXIF reader beside the orientation rules
// (orientation.hpp), over the same TIFF structure: IFD0 for make and model, the Exif
// sub-directory (tag 34665) for the rest. Every offset is bounds-checked; unreadable data
// gives nothing, never a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brevanto::exif {

struct Camera {
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> date_taken;  // DateTimeOriginal as stored
  std::optional<std::string> lens;        // LensModel
  std::optional<double> exposure;         // ExposureTime, seconds
  std::optional<double> f_number;
  std::optional<double> iso;              // ISOSpeedRatings
  std::optional<double> focal_length;     // millimetres
  std::optional<double> focal_length_35mm;
};

// The block with or without its leading "Exif\0\0"; nothing when it is no TIFF structure.
std::optional<Camera> read(std::span<const std::uint8_t> block);

}  // namespace brevanto::exif
