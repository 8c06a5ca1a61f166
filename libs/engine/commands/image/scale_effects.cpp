/*
 * Scales effect lengths on a copy of the layer's effects and stores the copy only once every
 * length has passed its check. A helper turns each effect into a list of pointers to its scalable
 * floats, so the scaling loop need not know the effect types.
 */
#include "engine/commands/image/scale_effects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::image_cmds {

namespace scale_effects_impl {

// Every length of one effect that scales with the image.
std::vector<float*> lengths(effects::Effect& e) {
  // The pointers aim into the effect passed in and hold only while it stays in place. An effect
  // type without a branch below gives an empty list.
  std::vector<float*> out;
  std::visit(
      [&](auto& fx) {
        using T = std::remove_cvref_t<decltype(fx)>;
        if constexpr (std::is_same_v<T, effects::DropShadow> ||
                      std::is_same_v<T, effects::InnerShadow> ||
                      std::is_same_v<T, effects::Satin>) {
          out = {&fx.distance, &fx.size};
        } else if constexpr (std::is_same_v<T, effects::OuterGlow> ||
                             std::is_same_v<T, effects::InnerGlow>) {
          out = {&fx.size};
        } else if constexpr (std::is_same_v<T, effects::Stroke>) {
          out = {&fx.size};
          if (auto* p = std::get_if<effects::FxPaint::Pattern>(&fx.paint.value))
            out.push_back(&p->scale);
        } else if constexpr (std::is_same_v<T, effects::PatternOverlay>) {
          out = {&fx.scale};
        } else if constexpr (std::is_same_v<T, effects::BevelEmboss>) {
          out = {&fx.size, &fx.soften};
        }
      },
      e.value);
  return out;
}

}  // namespace scale_effects_impl

bool scale_effects(Layer& layer, double factor) {
  if (!std::isfinite(factor)) return false;
  const Effects& now = *std::as_const(layer).effects;
  Effects scaled = now;
  constexpr double kMax = std::numeric_limits<float>::max();
  for (effects::Effect& e : scaled.items)
    for (float* v : scale_effects_impl::lengths(e)) {
      // Tested before multiplying, because the clamp would let NaN through and turn an infinite
      // length into the largest float.
      if (!std::isfinite(*v)) return false;
      *v = static_cast<float>(std::clamp(static_cast<double>(*v) * factor, -kMax, kMax));
    }
  // The retained data describes the lengths before scaling, so it may stay only when they are
  // unchanged.
  if (factor != 1.0) scaled.psd_raw = nullptr;
  *layer.effects = std::move(scaled);
  return true;
}

}  // namespace brevanto::image_cmds
