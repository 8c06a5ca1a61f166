// The options handed to the exporter with the document and the path, by Export As, Quick
// Export and every save; `export_options` makes the export front door's options of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevanto::io {
struct ExportOptions;
}

namespace brevanto::interface::export_dialog {

// The nine one-byte options handed to the exporter with the document and the path.
struct ExportSettings {
  bool jpeg = false;
  std::uint8_t jpeg_quality = 85;
  bool lossless = true;
  bool lossy_webp = false;
  std::uint8_t webp_quality = 85;
  bool layered_tiff = true;
  bool keep_all_metadata = false;
  bool thumbnail = true;
  std::uint8_t tga_bits = 2;  // 0: 24 bits, 1: 32 bits, 2: automatic
  bool operator==(const ExportSettings&) const = default;
};

// The export front door's options for the settings.
io::ExportOptions export_options(const ExportSettings& s);

// A document written for a path: the file's bytes and the export's warnings.
struct Encoded {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> warnings;
};

}  // namespace brevanto::interface::export_dialog
