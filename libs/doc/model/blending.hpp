// A layer's blending options: its Blend If ranges, which drop pixels out by the values of
// the layer itself or of the layers below, channel by channel, and its advanced blending
// options with the knockout kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/record.hpp"

namespace brevanto::blend_if {

// One Blend If slider bar. A slider whose two points differ is split: between its points
// the layer fades.
struct BlendRange {
  std::array<std::uint8_t, 2> black{0, 0};      // low and high point of the black slider
  std::array<std::uint8_t, 2> white{255, 255};  // low and high point of the white slider

  bool operator==(const BlendRange&) const = default;

  // Black (0, 0) and white (255, 255).
  bool is_default() const { return *this == BlendRange{}; }

  // {"black": [low, high], "white": [low, high]}, both required.
  void serialize(Sink& s) const;
  static record::Result<BlendRange> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The ranges of one channel: this layer's range, then the underlying layers' range.
using RangePair = std::array<BlendRange, 2>;

struct BlendIf {
  // Entry 0 is the grey (composite) channel, entry i from 1 on the i-th colour channel of
  // the document's mode. A channel beyond the end of the list has the default pair; the
  // empty list means no Blend If at all.
  std::vector<RangePair> ranges;

  // Pair by pair: a list ending in a default pair differs from the list without it.
  bool operator==(const BlendIf&) const = default;

  // True when every pair is at its default (so for the empty list too).
  bool is_default() const;

  // Stores `pair` for `channel`, padding the list with default pairs as needed, then
  // drops trailing default pairs. The channel is at most the number of colour channels
  // of the document's mode (4 at most); a larger one aborts.
  void set(std::size_t channel, const RangePair& pair);

  // {"ranges": [[this-layer range, underlying range], ...]}, "ranges" required.
  void serialize(Sink& s) const;
  static record::Result<BlendIf> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::blend_if

namespace brevanto::advanced {

enum class Knockout : std::uint8_t { none, shallow, deep };

// The knockout a command parameter names: ASCII letters compared case-insensitively,
// nothing trimmed; nullopt (not `none`) when the text names no knockout.
std::optional<Knockout> knockout_from_name(std::string_view text);


struct AdvancedBlending {
  Knockout knockout = Knockout::none;
  bool blendInterior = false;           // blend interior effects as a group
  bool blendClipped = true;             // blend clipped layers as a group
  bool transparencyShapes = true;       // transparency shapes the layer
  bool layerMaskHidesEffects = false;   // the layer mask hides the layer's effects
  bool vectorMaskHidesEffects = false;  // the vector mask hides the layer's effects

  bool operator==(const AdvancedBlending&) const = default;

  // All six keys written in field order; on reading every key is optional and an absent
  // one keeps its default. Array form of 0 to 6 elements.
  void serialize(Sink& s) const;
  static record::Result<AdvancedBlending> deserialize(const json::Value& v,
                                                      const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::advanced

template <>
struct brevanto::record::EnumInfo<brevanto::advanced::Knockout> {
  static constexpr std::string_view type_name = "Knockout";
  static constexpr std::array<EnumEntry, 3> entries{{
      {"none", ""},
      {"shallow", ""},
      {"deep", ""},
  }};
};
