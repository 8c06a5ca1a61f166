// Whether a pass's output has to be drawn, and where. An immediate-mode pass runs for every
// batch of input, but most input (pointer motion over nothing that reacts to it) leaves the
// picture as it was, and drawing and presenting a frame costs far more than the pass, above
// all on a software rasteriser. The gate compares what a pass would draw with what the last
// drawn frame showed and lets a frame through only when it differs; where the two differ in
// a few places only, it names those places, so that the renderer redraws them alone over
// the frame texture that still holds the last picture.
//
// A frame is drawn whole when any of these holds:
// - nothing was drawn yet (or after reset());
// - the pass asked for a screenshot (it reads the frame it draws);
// - the pass changed the font atlas's texture (nearly every command samples it);
// - the draw lists hold a paint callback without a content key (what it paints is its
//   own: it is redrawn every time);
// - the frame's size in pixels, its clear colour, the display rectangle or scale changed;
// - the draw lists changed their order and more than 512 of them are the last frame's
//   (too many to compare pair by pair, see below);
// - the changed places cover much of the frame.
// Otherwise the places that may differ are collected, in device pixels, each within the
// clip of the command it comes from (a command draws nothing outside its triangles and its
// clip; a paint callback may paint anywhere in its clip):
// - Draw lists are matched with the last frame's by their owner (the list's address and
//   its window's name, which stay while the window lives), whatever their positions: a
//   popup, menu or tooltip that opens or closes adds or removes a list of its own. A list
//   without a match (new, or gone) changed wherever its commands draw.
// - Matched lists are compared command by command (clip, texture, the callback's key and
//   rectangle, the triangles with their vertices): the changed places are the bounds of
//   the triangles between the longest equal beginning and end of each command, in the old
//   frame and the new (taken as runs of neighbouring triangles that fit a small square, so
//   that a moved outline is a band along it). A command whose clip or texture changed
//   changed wherever it draws, in both frames. A list whose command count changed is
//   compared by its longest equal first and last commands; the commands between changed.
// - Two matched lists whose order changed (a window brought to the front) changed where
//   both draw: elsewhere at most one of them touches a pixel, so their order does not show.
// - A texture the pass created, replaced or freed changed wherever a command of the frame
//   samples it (its pixels are not in the draw lists). Where the pass replaced only
//   rectangles of its texels, a triangle sampling it changed only where its texture
//   coordinates (affine over the triangle) reach those texels or their neighbours (what
//   linear filtering blends in); a triangle whose coordinates leave the texture (a
//   repeated pattern) or cannot be inverted changed wherever it draws.
// Whatever is not proved equal is a changed place, so a redraw of the places over the last
// picture gives the picture a whole redraw gives. The places are then cut along a grid and
// joined into a few disjoint rectangles, the grid made coarser while they are too many. A
// hover that highlights a widget, an animation step or new text changes the draw lists, so
// they pass; motion over an idle window does not.
//
// A pass that is not drawn may still carry texture changes (a texture no command samples
// yet): the caller hands them to the renderer all the same. The gate learns the textures'
// sizes from the outputs, so it is handed every pass's output, drawn or not.
#pragma once

#include <cstddef>
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/output.hpp"
#include "ui/render/draw_plan.hpp"

struct ImDrawData;

namespace brevanto::ui {

// The gate's answer for one pass.
struct Redraw {
  bool draw = false;  // whether anything is drawn
  bool full = true;   // the whole frame; else only `rects`
  // Disjoint rectangles in device pixels, within the frame, when not full.
  std::vector<PixelRect> rects;
  // When not full: how many of the frame's draw commands, counted from the first over every
  // list in order, are those of the last drawn frame unchanged (what they draw is what they
  // drew then, everywhere: the same commands sampling no texture the pass changed).
  std::size_t unchanged = 0;
  // Device pixels the frame redraws: all of them when full, none when not drawn.
  std::uint64_t pixels(std::uint32_t width_px, std::uint32_t height_px) const;
};

// The cells the changed places are joined in (see Regions in redraw.cpp), kept from one
// frame to the next: a frame clears and sums only the cells the last one filled and the
// nodes above them, instead of making and walking a fresh grid of 128 x 128 and its levels.
struct RegionCells {
  struct Cell {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box around its parts; empty when x1 <= x0
    int rects = 0;      // rectangles the cell gives now
    bool leaf = false;  // gives its box as one rectangle
  };
  std::vector<std::vector<Cell>> levels;  // levels[0] the leaves, the last the whole square
  std::vector<std::uint32_t> filled;      // the leaves with a part of a place
  std::vector<std::vector<std::uint32_t>> touched;  // by level: the nodes above them (none at 0)
};

// The places (device pixels) within a frame of `width` x `height` as a few disjoint
// rectangles that cover them, through `cells`; the answer does not depend on what the cells
// held before.
std::vector<PixelRect> join_places(const std::vector<PixelRect>& places, std::int32_t width, std::int32_t height,
                                   RegionCells& cells);

class RedrawGate {
 public:
  // Whether the frame must be drawn (see above); when it says yes, the frame becomes the
  // one later frames are compared with, so the caller must then draw it.
  bool should_draw(const ImDrawData& dd, const FullOutput& out, std::uint32_t width_px,
                   std::uint32_t height_px, Color32 clear) {
    return plan(dd, out, width_px, height_px, clear).draw;
  }
  // The same decision with the places to redraw; the caller draws the frame whole or
  // those places over the last frame's picture.
  Redraw plan(const ImDrawData& dd, const FullOutput& out, std::uint32_t width_px, std::uint32_t height_px,
              Color32 clear);
  // Forgets the last frame: the next one is drawn whole whatever it shows.
  void reset() { drawn_ = false; }

  // What the gate keeps of a frame (public for the comparison's helpers).
  struct Command {
    float clip[4];
    std::uint64_t texture = 0;
    const void* callback = nullptr;  // a callback other than a paint callback
    const void* callback_data = nullptr;
    bool painted = false;  // a paint callback with a content key
    std::uint64_t key = 0;
    float rect[4]{};
    std::size_t first = 0, count = 0;  // triangles in `verts`, three vertices each
  };
  struct Vertex {  // the toolkit's vertex, byte for byte
    // Left unset when made: a frame's vertices are copied in right after the room for them
    // is made, which then costs no zero-fill first.
    Vertex() {}
    float x, y, u, v;
    std::uint32_t color;
  };
  struct ListKey {  // what identifies a draw list from one frame to the next
    std::uintptr_t list = 0;   // the list's address
    std::uint64_t owner = 0;   // a hash of its owner window's name
    bool operator==(const ListKey&) const = default;
    auto operator<=>(const ListKey&) const = default;
  };
  struct Frame {
    std::vector<std::byte> header;  // size, clear colour, display rectangle and scale
    std::vector<std::size_t> lists;  // each list's first command; one past the last at the end
    std::vector<ListKey> keys;       // each list's owner
    std::uint64_t atlas = 0;         // the font atlas's texture; 0 without one
    std::vector<Command> commands;
    std::vector<Vertex> verts;
  };

  // What a pass changed of a texture: everywhere, or rectangles of its texels (x, y, width,
  // height) in a texture of `size`.
  struct TextureChange {
    std::uint64_t id = 0;
    bool everywhere = false;
    std::array<std::uint32_t, 2> size{};
    std::vector<std::array<std::uint32_t, 4>> rects;
  };

 private:
  bool drawn_ = false;
  Frame last_, next_;
  RegionCells cells_;
  std::vector<TextureChange> changed_textures_;  // of the pass, by id
  std::map<std::uint64_t, std::array<std::uint32_t, 2>> sizes_;  // the textures' sizes, as created
};

}  // namespace brevanto::ui
