// Pure geometry of the docking surface, free of drawing and input: how a split divides its
// rectangle and how a drag on its handle changes the split's size, how a floating window
// stays on the screen, and how a pointer over the drawn groups becomes a drop proposal.
// Rectangles are pairs of corners in points; one is "well formed" when its corners are
// finite and its width and height are greater than 0 and at most 1,000,000.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ui/docking/model.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui::docking {

bool well_formed(const Rect& r);
// Containment with the edges included (the toolkit's Rect::contains leaves the far edges out).
bool contains_closed(const Rect& r, Vec2 p);

struct SplitLayout {
  Rect first;
  Rect handle;
  Rect second;
  float first_extent = 0.0f;  // the first pane's length along the axis
  float span = 0.0f;          // the length the two panes share (the extent less the gap)
  bool operator==(const SplitLayout&) const = default;

  // The size of the same kind as `size` for a handle moved by `delta` points along the axis.
  std::optional<SplitSize> resized(SplitSize size, float delta, float minimum) const;
};

std::optional<SplitLayout> split_rect(const Rect& rect, SplitAxis axis, SplitSize size, float gap,
                                      float minimum);

// A floating window's rectangle kept within `bounds` (unchanged when `bounds` is not well
// formed): at least 1 point in size, at most the bounds' size.
Rect clamp_float(const Rect& rect, const Rect& bounds);

// The zone of a group the pointer is over: Center in the header band along the top edge and
// in the middle, else the nearest edge within a quarter of the size.
std::optional<Zone> drop_zone(const Rect& rect, float band, Vec2 pointer);
// The rectangle a zone highlights: the whole rectangle, or the half towards its edge.
std::optional<Rect> zone_rect(const Rect& rect, Zone zone);

// A drawn group's drop area, registered by the surface while it draws.
struct DropTarget {
  PanelId anchor;
  std::vector<std::pair<PanelId, Rect>> tabs;
  Rect rect;
  std::optional<Rect> tab_strip;
  bool zones = true;
  bool accepts_tabs = true;
};

struct DropProposal {
  PanelId anchor;
  Placement placement;
  Rect preview;
  std::optional<Rect> marker;
  bool operator==(const DropProposal&) const = default;
};

// The drop a pointer would make with `panel`, the targets in registration order (the
// later ones drawn on top and examined first).
std::optional<DropProposal> resolve_drop(std::string_view panel,
                                         std::span<const DropTarget> targets, Vec2 pointer);

}  // namespace brevanto::ui::docking
