#include "doc/model/blending.hpp"

#include "base/assert.hpp"

namespace brevanto::blend_if {

namespace {

bool is_default_pair(const RangePair& p) { return p[0].is_default() && p[1].is_default(); }

// The most colour channels of any mode (CMYK); Blend If channel indices go up to it.
constexpr std::size_t kMaxChannel = 4;

}  // namespace

void BlendRange::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "black", black);
  record::field(s, "white", white);
  s.end_object();
}

record::Result<BlendRange> BlendRange::deserialize(const json::Value& v) {
  BlendRange b;
  record::StructReader r(v, "BlendRange", 2);
  r.req("black", b.black).req("white", b.white);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return b;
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

void BlendIf::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "ranges", ranges);
  s.end_object();
}

record::Result<BlendIf> BlendIf::deserialize(const json::Value& v) {
  BlendIf b;
  record::StructReader r(v, "BlendIf", 1);
  r.req("ranges", b.ranges);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return b;
}

}  // namespace brevanto::blend_if

namespace brevanto::advanced {

std::optional<Knockout> knockout_from_name(std::string_view text) {
  for (const auto& [name, label] : record::EnumInfo<Knockout>::entries) {
    if (name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) return record::from_name<Knockout>(name);
  }
  return std::nullopt;
}

void AdvancedBlending::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "knockout", knockout);
  record::field(s, "blendInterior", blendInterior);
  record::field(s, "blendClipped", blendClipped);
  record::field(s, "transparencyShapes", transparencyShapes);
  record::field(s, "layerMaskHidesEffects", layerMaskHidesEffects);
  record::field(s, "vectorMaskHidesEffects", vectorMaskHidesEffects);
  s.end_object();
}

record::Result<AdvancedBlending> AdvancedBlending::deserialize(const json::Value& v) {
  AdvancedBlending a;
  record::StructReader r(v, "AdvancedBlending", 6);
  r.opt("knockout", a.knockout)
      .opt("blendInterior", a.blendInterior)
      .opt("blendClipped", a.blendClipped)
      .opt("transparencyShapes", a.transparencyShapes)
      .opt("layerMaskHidesEffects", a.layerMaskHidesEffects)
      .opt("vectorMaskHidesEffects", a.vectorMaskHidesEffects);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return a;
}

}  // namespace brevanto::advanced
