/*
 * Copies the session's gradient library, or the built-in groups for a session without preset
 * state, into the editor's own preset types, so the editor holds a shared read-only snapshot that
 * is separate from the library.
 */
#include "interface/dialogs/adjust/gradient_presets.hpp"

#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::interface::adjust_editors {

std::shared_ptr<const GradientPresetGroups> library_gradient_presets(const Session& s) {
  namespace grad = presets::gradients;
  // Built once, on the first call, and reused for each session without preset state.
  static const presets::Groups<grad::GradientPreset> kBuiltin = grad::builtin();
  const PresetState* state = presets::state_if(s);
  auto out = std::make_shared<GradientPresetGroups>();
  for (const auto& g : state != nullptr ? state->gradients : kBuiltin) {
    GradientPresetGroup group{g.name, {}};
    for (const grad::GradientPreset& p : g.items) {
      GradientPreset shown{p.name, {}, {}};
      for (const auto& [t, c] : p.stops) {
        using K = grad::StopColor::Kind;
        // Foreground and background stops carry c.rgb along as well, but resolve() puts the
        // colours it is given in its place.
        const auto kind = c.kind == K::Foreground   ? GradientPresetStop::Kind::Foreground
                          : c.kind == K::Background ? GradientPresetStop::Kind::Background
                                                    : GradientPresetStop::Kind::Own;
        shown.color_stops.push_back({t, kind, c.rgb});
      }
      for (const auto& [t, o] : p.opacity) shown.opacity_stops.push_back({t, o});
      group.presets.push_back(std::move(shown));
    }
    out->push_back(std::move(group));
  }
  return out;
}

}  // namespace brevanto::interface::adjust_editors
