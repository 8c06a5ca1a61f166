// Optical kerning: how much space to add or remove between two glyphs, from their shapes
// alone. Each glyph's left and right ink profile is measured in 48 horizontal bands (band i
// at ((i + 0.5) × 1.25 / 48 − 0.25) em above the baseline, so the bands cover −0.25 em to
// 1.0 em); the gap of a pair over the bands 6 … 47 is compared with the gap of the face's
// reference letter (the first of o, O, n, H it has) set next to itself, and the difference
// becomes thousandths of an em through a fixed linear formula, clamped to [−400, 400].
//
// Nothing here reports an error: a missing face, outline, character map, reference letter
// or band gives no result, and the caller applies no optical adjustment. The cache belongs
// to one text engine and is used only under that engine's lock; it has no lock of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "text/parser/face.hpp"

namespace brevanto::text::optical {

inline constexpr std::size_t kBands = 48;
// The bands that pair gaps use: every band whose centre lies in [−0.1, 1.0] em.
inline constexpr std::size_t kFirstPairBand = 6;

// The side profile of one glyph, in ems: left[i] is the distance from the glyph origin to
// the leftmost ink at band i, right[i] the distance from the rightmost ink to the advance
// edge; both absent where the outline does not cross the band.
struct Profile {
  std::array<std::optional<float>, kBands> left{};
  std::array<std::optional<float>, kBands> right{};
  float advance = 0.0f;  // ems; 0 when the face gives none
  bool operator==(const Profile&) const = default;
};

// The outline sink of profiles: straight segments in font units, 32-bit floats, with no
// tolerance (a quadratic is 8 segments through t = 1/8 … 1, a cubic 12 through t = 1/12 …
// 1). move_to closes nothing; close adds the segment back to the contour's start when the
// current point is elsewhere.
class Flatten : public parser::OutlineSink {
 public:
  std::vector<std::array<float, 4>> segments;  // x0, y0, x1, y1
  float start_x = 0, start_y = 0;
  float current_x = 0, current_y = 0;

  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float cx, float cy, float x, float y) override;
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
  void close() override;
};

// The profile of a glyph of the face at normalised variation coordinates (F2Dot14, one per
// axis); none when the face has no units per em or the glyph no outline.
std::optional<Profile> profile(const parser::Face& face, std::span<const std::int16_t> coords,
                               std::uint32_t glyph);

// SipHash-1-3 (keys 0) of the font data's identifier (8 bytes), the face index (4 bytes)
// and each coordinate (2 bytes), all least significant byte first, and nothing else.
std::uint64_t face_key(std::uint64_t data_id, std::uint32_t face_index, std::span<const std::int16_t> coords);

// A pair's statistics over the bands 6 … 47 where both the left glyph's right side and the
// right glyph's left side have ink: the minimum gap and the mean excess (the mean of
// min(gap − minimum, 0.04)), in ems. None when no band has both.
struct PairStats {
  float min_gap = 0.0f;
  float mean_excess = 0.0f;
};
std::optional<PairStats> pair_stats(const Profile& left, const Profile& right);

class Cache {
 public:
  // The profile map is emptied at the start of a lookup once it holds more than this.
  static constexpr std::size_t kMaxProfiles = 50000;

  // The glyph's profile from the map, or computed and stored (absent results too).
  std::optional<Profile> get(std::uint64_t key, const parser::Face& face, std::span<const std::int16_t> coords,
                             std::uint32_t glyph);
  // The optical kerning of the pair in thousandths of an em (positive adds space after
  // the left glyph), or none.
  std::optional<float> pair(std::uint64_t data_id, std::span<const std::uint8_t> bytes, std::uint32_t face_index,
                            std::span<const std::int16_t> coords, std::uint32_t left, std::uint32_t right);

  std::size_t profile_count() const { return profiles_.size(); }
  std::size_t reference_count() const { return references_.size(); }

 private:
  struct Reference {
    bool found = false;
    float min_gap = 0.0f;
    float mean_excess = 0.0f;
  };
  struct ProfileKey {
    std::uint64_t face;
    std::uint32_t glyph;
    bool operator==(const ProfileKey&) const = default;
  };
  struct ProfileKeyHash {
    std::size_t operator()(const ProfileKey& k) const noexcept {
      return static_cast<std::size_t>(k.face ^ (std::uint64_t{k.glyph} * 0x9E3779B97F4A7C15ull));
    }
  };
  Reference reference(std::uint64_t key, const parser::Face& face, std::span<const std::int16_t> coords);

  std::unordered_map<ProfileKey, std::optional<Profile>, ProfileKeyHash> profiles_;
  std::unordered_map<std::uint64_t, Reference> references_;
};

}  // namespace brevanto::text::optical
