// The margins effect maps need: the largest reach per distance-field kind over a layer's
// programs, and the apron around a page of a layer too large for one texture.
#include <algorithm>

#include "compose/effects/effect_queries.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/compositor/fx_program.hpp"

namespace brevanto::gpu::compositor {

std::map<FieldKind, std::int32_t> field_reaches(std::span<const MapProgram> programs) {
  std::map<FieldKind, std::int32_t> out;
  for (const MapProgram& p : programs)
    for (const auto& [kind, reach] : p.fields) {
      std::int32_t& r = out[kind];
      r = std::max({r, reach, 0});
    }
  return out;
}

// A shape layer's outside strokes are measured from its local coverage exactly where the
// processor measures them so: whenever its effects do not follow an outline (an inside
// stroke with a fill, say, leaves the outline on and the plain outside distances in use).
bool local_outline(const Layer& layer) {
  return layer.content.kind() == LayerContent::Kind::Shape && !effects_follow_outline(layer);
}

std::int32_t Compositor::fx_apron(const Document& doc, const Layer& layer) const {
  std::vector<MapProgram> programs;
  const Effects& fx = *layer.effects;
  if (fx.enabled)
    for (const effects::Effect& e : fx.items)
      if (e.enabled())
        programs.push_back(program_with(e, local_outline(layer), doc.patterns, doc.global_light.angle,
                                        doc.global_light.altitude, 0.0, 0.0));
  if (programs.empty()) return 2;
  const std::map<FieldKind, std::int32_t> reaches = field_reaches(programs);
  const auto field = [&](FieldKind k) {
    const auto it = reaches.find(k);
    return it == reaches.end() ? 0 : it->second;
  };
  std::int64_t widest = 0;
  for (const MapProgram& p : programs) {
    const std::vector<std::int32_t> r = MapProgram::stage_reach(p.stages, field);
    for (std::size_t i = 0; i < p.stages.size() && i < r.size(); ++i)
      if (p.stages[i].out) widest = std::max<std::int64_t>(widest, r[i]);
  }
  return widest > 2147483645 ? 2147483647 : static_cast<std::int32_t>(widest + 2);
}

}  // namespace brevanto::gpu::compositor
