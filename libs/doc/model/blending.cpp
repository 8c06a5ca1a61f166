#include "doc/model/blending.hpp"

#include "base/fields.hpp"
#include "base/assert.hpp"
#include "base/unicode_case.hpp"

namespace brevanto::blend_if {

namespace {

bool is_default_pair(const RangePair& p) { return p[0].is_default() && p[1].is_default(); }

// The most colour channels of any mode (CMYK); Blend If channel indices go up to it.
constexpr std::size_t kMaxChannel = 4;

}  // namespace

template <class Self, class V>
void BlendRange::fields(Self& self, V& v) {
  v("black", self.black);
  v("white", self.white);
}

void BlendRange::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<BlendRange> BlendRange::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<BlendRange>(v, "BlendRange", o);
}

bool BlendIf::is_default() const {
  for (const RangePair& p : ranges)
    if (!is_default_pair(p)) return false;
  return true;
}

void BlendIf::set(std::size_t channel, const RangePair& pair) {
  BREVANTO_ASSERT(channel <= kMaxChannel, "Blend If channel beyond the colour channels");
  if (channel >= ranges.size()) ranges.resize(channel + 1);  // new entries are default pairs
  ranges[channel] = pair;
  while (!ranges.empty() && is_default_pair(ranges.back())) ranges.pop_back();
}

template <class Self, class V>
void BlendIf::fields(Self& self, V& v) {
  v("ranges", self.ranges);
}

void BlendIf::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<BlendIf> BlendIf::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<BlendIf>(v, "BlendIf", o);
}

}  // namespace brevanto::blend_if

namespace brevanto::advanced {

std::optional<Knockout> knockout_from_name(std::string_view text) {
  const std::string lower = unicode::ascii_lower(text);
  for (const auto& [name, label] : record::EnumInfo<Knockout>::entries)
    if (name == lower) return record::from_name<Knockout>(name);
  return std::nullopt;
}

template <class Self, class V>
void AdvancedBlending::fields(Self& self, V& v) {
  v.opt("knockout", self.knockout);
  v.opt("blendInterior", self.blendInterior);
  v.opt("blendClipped", self.blendClipped);
  v.opt("transparencyShapes", self.transparencyShapes);
  v.opt("layerMaskHidesEffects", self.layerMaskHidesEffects);
  v.opt("vectorMaskHidesEffects", self.vectorMaskHidesEffects);
}

void AdvancedBlending::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<AdvancedBlending> AdvancedBlending::deserialize(const json::Value& v,
                                                               const record::ReadOptions& o) {
  return record::read_fields<AdvancedBlending>(v, "AdvancedBlending", o);
}

}  // namespace brevanto::advanced
