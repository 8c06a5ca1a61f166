// Image resources kept as their raw bytes, the few the program reads interpreted on
// request, and the default HDR toning data of 32-bit documents.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psd/io.hpp"

namespace brevanto::psd {

struct ResolutionInfo {
  std::uint32_t h_res = 0;  // 16.16 fixed point
  std::uint16_t h_res_unit = 0;
  std::uint16_t width_unit = 0;
  std::uint32_t v_res = 0;
  std::uint16_t v_res_unit = 0;
  std::uint16_t height_unit = 0;

  static Result<ResolutionInfo> from_bytes(std::span<const std::uint8_t> data);
  bool operator==(const ResolutionInfo&) const = default;
};

struct VersionInfo {
  std::uint32_t version = 0;
  bool has_real_merged_data = false;
  std::vector<std::uint16_t> writer;
  std::vector<std::uint16_t> reader;
  std::uint32_t file_version = 0;

  static Result<VersionInfo> from_bytes(std::span<const std::uint8_t> data);
  Bytes to_bytes() const;
  bool operator==(const VersionInfo&) const = default;
};

struct ResourceData;

struct ImageResource {
  Code signature = code("8BIM");
  std::uint16_t id = 0;
  Bytes name;  // the Pascal name bytes as stored
  Bytes data;

  static Result<ImageResource> read(Reader& r);
  // Signature, id, the name padded to even length, the data length, the data and one
  // zero byte after odd data.
  Result<void> write(Bytes& out) const;
  // Absent for ids without a parsed form, else the value or its read error.
  std::optional<Result<ResourceData>> parsed() const;
  bool operator==(const ImageResource&) const = default;
};

// What ImageResource::parsed gives: the kind and the one field it fills.
struct ResourceData {
  enum class Kind : std::uint8_t {
    Resolution, TargetLayer, LayerGroups, Thumbnail, GlobalAngle, IccProfile, GlobalAltitude, VersionInfo,
    Exif, Xmp,
  };
  Kind kind = Kind::Resolution;
  ResolutionInfo resolution;
  psd::VersionInfo version;
  std::int64_t number = 0;                   // TargetLayer, GlobalAngle, GlobalAltitude
  std::vector<std::uint16_t> groups;         // LayerGroups
  std::span<const std::uint8_t> bytes;       // Thumbnail, IccProfile, Exif, Xmp: the resource's data
};

// Resource 1057: version 1, the flag, writer and reader "Brevanto" (each terminated),
// file version 1.
ImageResource version_info_resource(bool has_merged_data);

// The 110 bytes of colour mode data written for 32-bit documents.
std::span<const std::uint8_t> default_toning_data();

}  // namespace brevanto::psd
