/*
 * Shares the row's width out by priority: switcher first, then search, appearance and Contact.
 */
#include "interface/window/title_bar/cluster.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::interface::titlebar {

ClusterPlan plan_cluster(float a) {
  ClusterPlan p;
  if (!std::isfinite(a) || a < 90.0f) return p;
  // The room of the buttons that follow the switcher.
  const float reserve = a >= 158.0f ? 68.0f : a >= 124.0f ? 34.0f : 0.0f;
  // At 158 points the reserve leaves 84, raised to 90; 90 + 6 + 28 + 6 + 28 fills the row exactly.
  p.switcher = std::clamp(a - reserve - kClusterGap, 90.0f, 130.0f);
  p.used = *p.switcher + kClusterGap;
  p.search = a >= 124.0f;
  if (p.search) p.used += kClusterButton + kClusterGap;
  p.appearance = a >= 158.0f;
  if (p.appearance) p.used += kClusterButton + kClusterGap;
  p.contact = a - p.used >= kContactRoom;
  return p;
}

}  // namespace brevanto::interface::titlebar
