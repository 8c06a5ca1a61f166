// A profile as stage lists into and out of the connection space, its ICC bytes and its
// content hash.
#include <cmath>

#include "base/siphash.hpp"
#include "cms/icc/profile.hpp"
#include "cms/icc/write.hpp"

namespace brevanto::profile {
namespace {

using pipeline::Stage;

// AbsoluteColorimetric shares slot 1 with RelativeColorimetric; the stage list itself does not
// tell the two apart.
std::size_t slot_of(Intent intent) {
  switch (intent) {
    case Intent::Perceptual: return 0;
    case Intent::Saturation: return 2;
    default: return 1;
  }
}

// Falls back from the intent's own slot to slot 0 and no further. If only slot 1 is filled, a
// Perceptual request gets null and the caller goes on to the matrix or curve model. The pointer
// refers into the profile and lives as long as its table.
const Lut* table_for(const std::array<std::optional<Lut>, 3>& slots, Intent intent) {
  if (const auto& l = slots[slot_of(intent)]) return &*l;
  if (const auto& l = slots[0]) return &*l;
  return nullptr;
}

// Builds a matrix without offset; `coeffs` must hold rows * cols values.
Stage matrix_stage(std::vector<double> coeffs, std::size_t rows, std::size_t cols) {
  pipeline::Matrix m;
  m.coeffs = std::move(coeffs);
  m.offset.assign(rows, 0.0);
  m.rows = rows;
  m.cols = cols;
  return Stage{std::move(m)};
}

}  // namespace

// A lookup table takes precedence over the matrix and curves. The result is always tagged with the
// space its last stage produces, which for the RGB model is XYZ whatever `pcs` holds.
std::expected<StageList, CmsError> Profile::device_to_pcs(Intent intent) const {
  if (const Lut* lut = table_for(a2b, intent)) {
    // The table's stages are copied and end in the tag's normalised encoding, so a decoder has to
    // follow. The 16-bit type uses the older Lab encoding, in which L* 100 is 0xFF00 and not
    // 0xFFFF; the other kinds use the newer scale.
    StageList out{lut->stages, pcs};
    if (pcs == Pcs::Xyz)
      out.stages.push_back({pipeline::DecodeXyz{}});
    else if (lut->kind == LutKind::Lut16)
      out.stages.push_back({pipeline::DecodeLabV2{}});
    else
      out.stages.push_back({pipeline::DecodeLabV4{}});
    return out;
  }
  using K = ColorSpace::Kind;
  switch (color_space.kind) {
    case K::Xyz: return StageList{{{pipeline::DecodeXyz{}}}, Pcs::Xyz};
    case K::Lab: return StageList{{{pipeline::DecodeLabV4{}}}, Pcs::Lab};
    case K::Rgb: {
      if (!colorants || !trc)
        return std::unexpected(
            CmsError::unsupported("RGB profile without matrix/TRC or AToB tags"));
      StageList out{{}, Pcs::Xyz};
      // Curves come first, because the colorant matrix applies to linear values.
      out.stages.push_back({pipeline::Curves{{(*trc)[0], (*trc)[1], (*trc)[2]}}});
      out.stages.push_back(Stage::matrix3(*colorants));
      return out;
    }
    case K::Gray: {
      if (!gray_trc) return std::unexpected(CmsError::unsupported("gray profile without kTRC"));
      // One curve and a 3x1 matrix spread the gray value over three channels. A curve result of
      // 0.5 gives L* 50 with a* and b* 0 in Lab, or half of the D50 white in XYZ.
      StageList out{{{pipeline::Curves{{*gray_trc}}}}, pcs};
      if (pcs == Pcs::Lab)
        out.stages.push_back(matrix_stage({100.0, 0.0, 0.0}, 3, 1));
      else
        out.stages.push_back(matrix_stage({0.9642, 1.0, 0.8249}, 3, 1));
      return out;
    }
    default:
      return std::unexpected(
          CmsError::unsupported(color_space.name() + " profile without AToB tags"));
  }
}

// Mirror of device_to_pcs: the encoder precedes the table's stages, and the matrix and curves are
// inverted and run in the opposite order.
std::expected<StageList, CmsError> Profile::pcs_to_device(Intent intent) const {
  if (const Lut* lut = table_for(b2a, intent)) {
    StageList out{{}, pcs};
    if (pcs == Pcs::Xyz)
      out.stages.push_back({pipeline::EncodeXyz{}});
    else if (lut->kind == LutKind::Lut16)
      out.stages.push_back({pipeline::EncodeLabV2{}});
    else
      out.stages.push_back({pipeline::EncodeLabV4{}});
    out.stages.insert(out.stages.end(), lut->stages.begin(), lut->stages.end());
    return out;
  }
  using K = ColorSpace::Kind;
  switch (color_space.kind) {
    case K::Xyz: return StageList{{{pipeline::EncodeXyz{}}}, Pcs::Xyz};
    case K::Lab: return StageList{{{pipeline::EncodeLabV4{}}}, Pcs::Lab};
    case K::Rgb: {
      if (!colorants || !trc)
        return std::unexpected(
            CmsError::unsupported("RGB profile without matrix/TRC or BToA tags"));
      const Mat3& m = *colorants;
      const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      // Refuses a matrix that cannot be inverted before dividing by its determinant. Two equal
      // columns, for example, give 0.
      if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return std::unexpected(CmsError::invalid("singular colorant matrix"));
      const double k = 1.0 / det;
      // The adjugate times 1/det: each entry is a cofactor of the transposed matrix, so the order
      // of the indices matters.
      const Mat3 inv{{
          {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k,
           (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k},
          {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k,
           (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k},
          {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k,
           (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k},
      }};
      StageList out{{}, Pcs::Xyz};
      out.stages.push_back(Stage::matrix3(inv));
      out.stages.push_back({pipeline::InverseCurves{{(*trc)[0], (*trc)[1], (*trc)[2]}}});
      return out;
    }
    case K::Gray: {
      if (!gray_trc) return std::unexpected(CmsError::unsupported("gray profile without kTRC"));
      StageList out{{}, pcs};
      // Only one connection channel determines the gray value: L* scaled by 0.01, so 50 becomes
      // 0.5, or Y taken as it is. The inverse curve follows.
      if (pcs == Pcs::Lab)
        out.stages.push_back(matrix_stage({0.01, 0.0, 0.0}, 1, 3));
      else
        out.stages.push_back(matrix_stage({0.0, 1.0, 0.0}, 1, 3));
      out.stages.push_back({pipeline::InverseCurves{{*gray_trc}}});
      return out;
    }
    default:
      return std::unexpected(
          CmsError::unsupported(color_space.name() + " profile without BToA tags"));
  }
}

// Each column is a third of the D50 white, so equal channels with curve result c add up to c times
// the white, as in the gray model. The equal columns make the matrix singular, so pcs_to_device on
// the result returns an error.
std::optional<Profile> Profile::gray_as_rgb() const {
  if (!gray_trc || pcs == Pcs::Lab) return std::nullopt;
  Profile p = *this;
  p.color_space = ColorSpace::of(ColorSpace::Kind::Rgb);
  p.pcs = Pcs::Xyz;
  const double x = 0.9642 / 3.0, y = 1.0 / 3.0, z = 0.8249 / 3.0;
  p.colorants = Mat3{{{x, x, x}, {y, y, y}, {z, z, z}}};
  p.trc = std::array<curve::Curve, 3>{*gray_trc, *gray_trc, *gray_trc};
  p.gray_trc.reset();
  // Tables take precedence over the matrix and would hide the new model if they stayed.
  for (auto& l : p.a2b) l.reset();
  for (auto& l : p.b2a) l.reset();
  p.description = description + " (as RGB)";
  // Both describe the gray profile, so they must go once the fields differ.
  p.raw_bytes.reset();
  p.hash = OnceHash{};
  return p;
}

// Without stored bytes each call encodes again; the caller shares ownership of the result either
// way.
Bytes Profile::to_bytes() const {
  if (raw_bytes) return raw_bytes;
  return std::make_shared<const std::vector<std::uint8_t>>(write::encode(*this));
}

// Both return paths leave `raw_bytes` set to the new encoding and the hash empty.
Profile Profile::with_encoded_bytes() && {
  raw_bytes.reset();
  hash = OnceHash{};
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(write::encode(*this));
  // The fields become what the bytes read back as (curve parameters and table entries in
  // their stored precision): the content hash is of the bytes, and caches keyed by it (the
  // transform cache) must build the same result from this profile as from a parse of the
  // same bytes, whichever asked first.
  if (auto back = Profile::parse(*bytes)) {
    back->raw_bytes = std::move(bytes);
    return std::move(*back);
  }
  // If the encoding does not parse, the original fields are kept together with the new bytes.
  raw_bytes = std::move(bytes);
  return std::move(*this);
}

// The callback runs while OnceHash holds its mutex, so it must not ask this profile for its hash
// again. Later changes to the fields do not clear the stored value; code that edits a copy has to
// reset `hash` itself.
std::uint64_t Profile::content_hash() const {
  return hash.get_or_compute([this] {
    const Bytes bytes = to_bytes();
    siphash::Hasher13 h;
    h.write_u64(bytes->size());
    h.write(*bytes);
    return h.finish();
  });
}

}  // namespace brevanto::profile
