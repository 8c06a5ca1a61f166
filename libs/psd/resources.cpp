/*
 * Reads image resource records from a Reader and, on request, interprets the payload of some ids.
 * ImageResource::read checks only the framing of a record and copies the payload, so a payload
 * that makes no sense still reads as a resource and surfaces only when parsed() is called.
 * parsed() works on the stored bytes alone, picks the form by id and hands the two multi-field
 * layouts to their from_bytes functions.
 */
#include "psd/resources.hpp"

#include <array>

namespace brevanto::psd {

Result<ImageResource> ImageResource::read(Reader& r) {
  BREVANTO_PSD_TRY(sig, r.array4());
  if (sig != code("8BIM") && sig != code("AgHg") && sig != code("DCSR") && sig != code("MeSa") && sig != code("PHUT"))
    return std::unexpected(PsdError::signature(sig, "8BIM resource"));
  ImageResource res;
  res.signature = sig;
  BREVANTO_PSD_TRY(id, r.u16());
  BREVANTO_PSD_TRY(name, read_pascal(r, 2));
  BREVANTO_PSD_TRY(len, r.u32());
  BREVANTO_PSD_TRY(data, r.bytes(len));
  // The pad byte behind odd data is not counted in the length: a length of 5 takes 6 bytes.
  // Without this skip the next record would start one byte early and fail its signature check.
  if (len % 2)
    if (auto s = r.skip(1); !s) return std::unexpected(s.error());
  res.id = id;
  res.name.assign(name.begin(), name.end());
  res.data.assign(data.begin(), data.end());
  return res;
}

Result<ResolutionInfo> ResolutionInfo::from_bytes(std::span<const std::uint8_t> data) {
  Reader r(data);
  ResolutionInfo i;
  // The order matters: each resolution is followed by two units, its own and then that of width or
  // height. The values stay as stored, so 72 pixels appears in h_res as 0x00480000.
  BREVANTO_PSD_TRY(h, r.u32());
  BREVANTO_PSD_TRY(hu, r.u16());
  BREVANTO_PSD_TRY(wu, r.u16());
  BREVANTO_PSD_TRY(v, r.u32());
  BREVANTO_PSD_TRY(vu, r.u16());
  BREVANTO_PSD_TRY(hgu, r.u16());
  i.h_res = h;
  i.h_res_unit = hu;
  i.width_unit = wu;
  i.v_res = v;
  i.v_res_unit = vu;
  i.height_unit = hgu;
  return i;
}

Result<VersionInfo> VersionInfo::from_bytes(std::span<const std::uint8_t> data) {
  Reader r(data);
  VersionInfo i;
  BREVANTO_PSD_TRY(version, r.u32());
  BREVANTO_PSD_TRY(flag, r.u8());
  BREVANTO_PSD_TRY(writer, read_unicode_units(r));
  BREVANTO_PSD_TRY(reader, read_unicode_units(r));
  BREVANTO_PSD_TRY(file_version, r.u32());
  i.version = version;
  i.has_real_merged_data = flag != 0;
  i.writer = std::move(writer);
  i.reader = std::move(reader);
  i.file_version = file_version;
  return i;
}

std::optional<Result<ResourceData>> ImageResource::parsed() const {
  using K = ResourceData::Kind;
  ResourceData d;
  Reader r(data);
  // A failure is an engaged optional holding an error, which keeps it distinct from the nullopt of
  // an id that has no parsed form.
  const auto fail = [](PsdError e) { return std::optional<Result<ResourceData>>(std::unexpected(std::move(e))); };
  switch (id) {
    case 1005: {
      auto v = ResolutionInfo::from_bytes(data);
      if (!v) return fail(v.error());
      d.kind = K::Resolution;
      d.resolution = *v;
      break;
    }
    case 1024: {
      auto v = r.u16();
      if (!v) return fail(v.error());
      d.kind = K::TargetLayer;
      d.number = *v;
      break;
    }
    case 1026:
      // Refusing an odd length up front means the loop below uses up the data exactly, two bytes
      // per group: 6 bytes give three numbers.
      if (data.size() % 2) return fail(PsdError::invalid("layer group info has odd length"));
      d.kind = K::LayerGroups;
      while (r.remaining() >= 2) d.groups.push_back(*r.u16());
      break;
    case 1037:
    case 1049: {
      // Read as signed, so a stored 0xFFFFFFE2 becomes -30 rather than a huge positive number.
      auto v = r.i32();
      if (!v) return fail(v.error());
      d.kind = id == 1037 ? K::GlobalAngle : K::GlobalAltitude;
      d.number = *v;
      break;
    }
    case 1057: {
      auto v = VersionInfo::from_bytes(data);
      if (!v) return fail(v.error());
      d.kind = K::VersionInfo;
      d.version = std::move(*v);
      break;
    }
    // From here down, bytes is only a view of this resource's data, so the result must not be used
    // after the resource is destroyed or its data changed.
    case 1033:
    case 1036: d.kind = K::Thumbnail; d.bytes = data; break;
    case 1039: d.kind = K::IccProfile; d.bytes = data; break;
    case 1058: d.kind = K::Exif; d.bytes = data; break;
    case 1060: d.kind = K::Xmp; d.bytes = data; break;
    default: return std::nullopt;
  }
  return Result<ResourceData>(std::move(d));
}

std::span<const std::uint8_t> default_toning_data() {
  static constexpr std::array<std::uint8_t, 110> kData{
      0x68, 0x64, 0x72, 0x74, 0, 0, 0, 3, 0x3E, 0x6B, 0x85, 0x1F, 0, 0, 0, 2, 0, 0, 0, 7,
      0x00, 0x4C, 0x00, 0x69, 0x00, 0x6E, 0x00, 0x65, 0x00, 0x61, 0x00, 0x72, 0x00, 0x00,
      0, 2, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
      0x41, 0x80, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0x80, 0, 0,
      0x68, 0x64, 0x72, 0x61, 0, 0, 0, 6, 0, 0, 0, 0, 0x41, 0xA0, 0, 0, 0x41, 0xF0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
  return kData;
}

}  // namespace brevanto::psd
