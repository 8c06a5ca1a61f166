// The engine's in-memory ICC profile and the small enumerations that travel with it.
//
// `Profile::parse` is the only way ICC bytes become a Profile; everything later (stage
// lists, transforms, writing) works on this record and never looks at the bytes again.
// A Profile is a value: copying copies curves and tables deeply, shares `raw_bytes` and
// keeps the content hash only once it has been computed. After construction it never
// changes except for that one-time hash.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cms/curve/curve.hpp"
#include "cms/pipeline/pipeline.hpp"

namespace brevanto {

// ICC rendering intents, with the values of the ICC header.
enum class Intent : std::uint8_t {
  Perceptual = 0,
  RelativeColorimetric = 1,
  Saturation = 2,
  AbsoluteColorimetric = 3,
};

// Letter case, spaces, hyphens and underscores do not matter: "Relative Colorimetric",
// "relative-colorimetric" and "1" all name RelativeColorimetric. Nothing for other text.
std::optional<Intent> parse_intent(std::string_view name);

// The colour engine's error; its texts are shown to users as they are.
class CmsError {
 public:
  enum class Kind : std::uint8_t { Truncated, NotIcc, Invalid, Unsupported };

  static CmsError truncated() { return CmsError(Kind::Truncated, {}); }
  static CmsError not_icc() { return CmsError(Kind::NotIcc, {}); }
  static CmsError invalid(std::string text) { return CmsError(Kind::Invalid, std::move(text)); }
  static CmsError unsupported(std::string text) {
    return CmsError(Kind::Unsupported, std::move(text));
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "ICC profile is truncated", "not an ICC profile (missing 'acsp' signature)",
  // "invalid ICC profile: {text}" or "unsupported ICC feature: {text}".
  std::string message() const;
  bool operator==(const CmsError&) const = default;

 private:
  CmsError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

namespace profile {

using Xyz3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

// The colour space of a profile's device side. `value` is n for Color and the signature
// (four bytes big-endian) for Unknown, 0 otherwise.
struct ColorSpace {
  enum class Kind : std::uint8_t {
    Xyz, Lab, Luv, YCbCr, Yxy, Rgb, Gray, Hsv, Hls, Cmyk, Cmy, Color, Unknown
  };
  Kind kind = Kind::Unknown;
  std::uint32_t value = 0;

  bool operator==(const ColorSpace&) const = default;

  static ColorSpace of(Kind k) { return {k, 0}; }
  // Never fails: other signatures give Unknown.
  static ColorSpace from_sig(std::uint32_t sig);
  std::uint32_t signature() const;
  // 0 for Unknown.
  std::size_t channels() const;
  // "Cmyk", "YCbCr", "Color(6)", "Unknown(1234)".
  std::string name() const;
};

// The device class of a profile; `value` is the signature for Unknown.
struct ProfileClass {
  enum class Kind : std::uint8_t {
    Input, Display, Output, DeviceLink, ColorSpace, Abstract, NamedColor, Unknown
  };
  Kind kind = Kind::Display;
  std::uint32_t value = 0;

  bool operator==(const ProfileClass&) const = default;

  static ProfileClass of(Kind k) { return {k, 0}; }
  static ProfileClass from_sig(std::uint32_t sig);
  std::uint32_t signature() const;
  std::string name() const;
};

enum class Pcs : std::uint8_t { Xyz = 0, Lab = 1 };

enum class LutKind : std::uint8_t { Lut8, Lut16, Ab };

// One AToB or BToA table as stages working on the normalised encodings of the tag.
struct Lut {
  std::vector<pipeline::Stage> stages;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  LutKind kind = LutKind::Ab;

  bool operator==(const Lut&) const = default;
};

// A stage list into or out of the connection space, and the space it is expressed in.
struct StageList {
  std::vector<pipeline::Stage> stages;
  Pcs pcs = Pcs::Xyz;
};

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A 64-bit value computed at most once; concurrent first askers wait for the first. A
// copy carries the value only when it has been computed.
class OnceHash {
 public:
  OnceHash() = default;
  OnceHash(const OnceHash& other);
  OnceHash& operator=(const OnceHash& other);

  std::optional<std::uint64_t> get() const;
  template <class F>
  std::uint64_t get_or_compute(F&& compute) const {
    if (ready_.load(std::memory_order_acquire)) return value_;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      value_ = compute();
      ready_.store(true, std::memory_order_release);
    }
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::uint64_t value_ = 0;
  mutable std::atomic<bool> ready_{false};
};

// The D50 white of the connection space.
inline constexpr Xyz3 kD50{0.9642, 1.0, 0.8249};

struct Profile {
  ProfileClass class_;
  ColorSpace color_space;
  Pcs pcs = Pcs::Xyz;
  // Header bytes 20..23 as read (0 when not read from bytes). A device link names its output
  // colour space there, which `pcs` cannot hold; the writer keeps it for links.
  std::uint32_t pcs_signature = 0;
  std::array<std::uint8_t, 2> version{4, 0x30};  // header bytes 8 and 9 as stored
  Intent intent = Intent::Perceptual;
  Xyz3 white_point = kD50;
  std::optional<Xyz3> black_point;
  std::optional<Mat3> chad;
  std::optional<Mat3> colorants;  // rows X, Y, Z; columns red, green, blue
  std::optional<std::array<curve::Curve, 3>> trc;
  std::optional<curve::Curve> gray_trc;
  std::array<std::optional<Lut>, 3> a2b;
  std::array<std::optional<Lut>, 3> b2a;
  std::string description;
  std::string copyright;
  Bytes raw_bytes;  // the ICC bytes of this profile, when known
  OnceHash hash;    // cache of content_hash

  // Equal content: every field but `raw_bytes` and `hash`; `pcs_signature` only for links.
  bool operator==(const Profile& other) const;

  // All or nothing: a profile or the first failure.
  static std::expected<Profile, CmsError> parse(std::span<const std::uint8_t> bytes);

  std::expected<StageList, CmsError> device_to_pcs(Intent intent) const;
  std::expected<StageList, CmsError> pcs_to_device(Intent intent) const;
  // The RGB matrix/TRC profile that maps (v, v, v) as this gray XYZ-PCS profile maps v.
  std::optional<Profile> gray_as_rgb() const;
  // `raw_bytes`, or a fresh encoding (not stored).
  Bytes to_bytes() const;
  // The profile with freshly encoded `raw_bytes` and an empty hash, its fields read back
  // from those bytes (so equal bytes always mean equal fields).
  Profile with_encoded_bytes() &&;
  // SipHash-1-3 (keys 0) of the byte count (64-bit little-endian) and the ICC bytes.
  std::uint64_t content_hash() const;
  // Whether both map device values to the same colours: equal bytes, or every sample of a
  // fixed device grid within 0.5 CIE76 of each other in L*a*b*. Any problem gives false.
  bool same_colors(const Profile& other) const;
};

// ---- tag readers ----------------------------------------------------------------------
// Each reads the bytes of one tag (or, for curves, from an element's start to the end of
// its tag) and never looks outside them.

enum class Direction : std::uint8_t { AToB, BToA };

// The most table samples and curve entries the tables of one profile may expand into
// together: a profile may point several table tags at one body, so per-table limits alone
// would let a small file expand many times over.
inline constexpr std::size_t kProfileSampleBudget = std::size_t{1} << 25;

struct CurveElem {
  curve::Curve curve;
  std::size_t length = 0;
};
std::expected<CurveElem, CmsError> parse_curve(std::span<const std::uint8_t> bytes);
std::expected<std::vector<curve::Curve>, CmsError> parse_curves_at(
    std::span<const std::uint8_t> tag, std::size_t offset, std::size_t count);
// `budget` is the number of samples still allowed; it is reduced by what the table holds.
std::expected<Lut, CmsError> parse_lut(std::span<const std::uint8_t> tag, Direction dir,
                                       std::size_t& budget);
std::expected<Lut, CmsError> parse_lut(std::span<const std::uint8_t> tag, Direction dir);
std::string parse_text(std::span<const std::uint8_t> tag);

}  // namespace profile
}  // namespace brevanto
