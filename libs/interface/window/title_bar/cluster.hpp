// The right-hand cluster of the title strip, as room allows: which of the workspace
// switcher, the command search button, the appearance button and the Contact button are
// shown in a child row `available` points wide, and the switcher's width. Toolkit-free.
#pragma once

#include <optional>

namespace brevanto::interface::titlebar {

inline constexpr float kClusterGap = 6.0f;      // between the cluster's items
inline constexpr float kClusterButton = 28.0f;  // the search and appearance buttons
inline constexpr float kContactRoom = 120.0f;   // what the Contact button needs still free

struct ClusterPlan {
  std::optional<float> switcher;  // its width, when shown
  bool search = false;
  bool appearance = false;
  bool contact = false;
  float used = 0.0f;  // the width the items before the Contact button take, gaps included
};

ClusterPlan plan_cluster(float available);

}  // namespace brevanto::interface::titlebar
