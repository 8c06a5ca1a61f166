// Whether a pass's output has to be drawn. An immediate-mode pass runs for every batch of
// input, but most input (pointer motion over nothing that reacts to it) leaves the picture
// as it was, and drawing and presenting a frame costs far more than the pass, above all on
// a software rasteriser. The gate compares what a pass would draw with what the last drawn
// frame showed and lets a frame through only when it differs.
//
// A frame is drawn when any of these holds:
// - nothing was drawn yet;
// - the pass asked for a screenshot (it reads the frame it draws);
// - the pass changed textures (their pixels are not in the draw lists);
// - the draw lists hold a paint callback (what it paints is its own: it is redrawn every
//   time);
// - the frame's size in pixels or its clear colour changed;
// - the draw lists (vertices, indices, commands with their clips and textures, the
//   display rectangle and scale) differ from those of the last drawn frame.
// A hover that highlights a widget, an animation step or new text changes the draw lists,
// so they pass; motion over an idle window does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/output.hpp"

struct ImDrawData;

namespace brevanto::ui {

class RedrawGate {
 public:
  // Whether the frame must be drawn (see above); when it says yes, the frame becomes the
  // one later frames are compared with, so the caller must then draw it.
  bool should_draw(const ImDrawData& dd, const FullOutput& out, std::uint32_t width_px,
                   std::uint32_t height_px, Color32 clear);
  // Forgets the last frame: the next one is drawn whatever it shows.
  void reset() { drawn_ = false; }

 private:
  bool drawn_ = false;
  std::vector<std::byte> last_, next_;
};

}  // namespace brevanto::ui
