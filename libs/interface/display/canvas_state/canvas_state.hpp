// What the canvas keeps between frames in the application object: the points-to-pixels
// factor of the primary view, the view settings, the document identities the view list
// belongs to, the canvas texture caches, the checkerboard texture and the render status.
// Records only; the canvas module (canvas/, document_area/) reads and writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/pixel_grid.hpp"
#include "interface/display/canvas_state/popup_records.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/canvas_state/stroke_trail.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "shell/tablet/tablet.hpp"
#include "ui/id.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::stylus {
class StylusFeed;
class Stylus;
}

namespace brevanto::interface::canvas {

// The CPU canvas texture of one (document, display), or the GPU path's own record of what
// its tile textures show (display id kGpuEntry).
struct CanvasCache {
  std::optional<std::uint64_t> texture;  // toolkit texture id
  std::uint64_t revision = 0;
  std::uint64_t key = 0;  // preview key XOR conversion key
  float scale = 1.0f;     // texels per document pixel (1 / reduction factor)
  bool synced = false;    // GPU entry: its textures were brought up to date
  std::array<std::uint32_t, 2> size{0, 0};  // texture size
  // The texel bytes of the last whole upload, written again in place by the next one once
  // the renderer has let go of them (a canvas-sized image is tens of megabytes, whose
  // fresh pages the window's thread would otherwise fault in and zero on every refresh).
  std::shared_ptr<std::vector<std::uint8_t>> texels;
  // The document value the texture was drawn from, while anything else (the history)
  // keeps it: an edit that leaves everything the composite reads as it was (an alpha
  // channel's or the quick mask's pixels) keeps the texture instead of drawing it again.
  std::weak_ptr<const Document> source;
  // The pixel grid's segments over grid_rect, built from the displayed document at
  // grid_revision and grid_key (pixel_grid.hpp); none until first drawn.
  std::shared_ptr<const std::vector<pixel_grid::GridSeg>> grid;
  std::uint64_t grid_revision = 0, grid_key = 0;
  Rect grid_rect{};
};
inline constexpr std::uint32_t kGpuEntry = 0xFFFFFFFFu;

// The render status of the last document refresh.
struct RenderStatus {
  std::string_view path;                // label of the last refresh ("rect", "gpu-full", ...)
  std::optional<std::string> fallback;  // the last fallback reason
  double ms = 0.0, upload_ms = 0.0;
  std::uint64_t pixels = 0;
  std::uint64_t budget_mib = 0;
  std::optional<std::uint64_t> budget_setting;  // bytes the budget was computed from
  // How often each road painted a document view (for automation and tests).
  std::uint64_t gpu_frames = 0, cpu_frames = 0;
  std::string_view cpu_road;  // the refresh label that last sent a frame to the CPU
};

// The Navigator panel's thumbnail of one document (navigator_texture): the document object
// it was made from, the combined key it shows and its texture.
struct NavigatorEntry {
  std::weak_ptr<const Document> doc;
  std::uint64_t key = 0;
  std::optional<std::uint64_t> texture;
};

struct DisplayConversion;
struct PreviewSources;

struct CanvasState {
  // Fills the slots: the canvas's features (the view's own parts first) and the tool
  // modules' installs (canvas_state.cpp).
  CanvasState();
  // The points-to-pixels factor recorded by the primary view's last frame.
  float ppp = 1.0f;
  // The primary view's rectangle inside its rulers as its last frame laid it out, and the
  // document slot it showed: in tiled views it is the active cell, not the whole area.
  struct PrimaryView {
    std::size_t slot = 0;
    ui::Rect rect;
  };
  std::optional<PrimaryView> primary;
  ViewOptions options;
  // The identity of the document each entry of UiState::views belongs to.
  std::vector<std::uint64_t> view_docs;
  // By (document id, display id or kGpuEntry).
  std::map<std::pair<std::uint64_t, std::uint32_t>, CanvasCache> caches;
  // The Navigator thumbnails by document id, and how often one was rebuilt (tests).
  std::map<std::uint64_t, NavigatorEntry> navigator;
  std::uint64_t navigator_builds = 0;
  // The checkerboard texture and the colour pair it holds.
  std::optional<std::uint64_t> checker;
  std::array<std::uint8_t, 6> checker_colors{};
  RenderStatus status;
  // Display conversions by profile key (none cached for a profile that failed), and the
  // display lookups handed to the GPU canvas: (texture key, display) -> (signature, mode).
  std::map<std::uint64_t, std::shared_ptr<const DisplayConversion>> displays;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::pair<std::uint64_t, std::uint8_t>> luts;
  std::uint64_t lut_builds = 0;
  // The slots of the preview, damage and overlay providers of other modules.
  Slots slots;
  // Test hook: the largest CPU texture side (4096 unless a test lowers it).
  std::uint32_t max_texture_side = 4096;
  // The GPU path is skipped (the GPU canvas is kept), e.g. while a test forces the CPU road.
  bool gpu_disabled = false;
  // The tool input's gesture state, the live brush stroke, and whether the canvas view is
  // delivering the pointer samples of one frame (the live stroke is fed once afterwards).
  ToolInput tools;
  std::optional<LiveStroke> live;
  bool feeding_batch = false;
  // The tablet's stylus feed (made with the canvas state, written by the host's tablet
  // input and by automation) and the pen that reads it: the frame's samples, the pen
  // values of the stroke's points, the pressure curve and the eraser end.
  std::shared_ptr<stylus::StylusFeed> stylus;
  std::shared_ptr<stylus::Stylus> pen;
  bool alt_eyedropper = false;  // an Alt-click colour sample of a painting tool is running
  // The canvas menus, the Polygonal Lasso and direct path selection.
  PathTools popups;
  // The last selection outline: document id, key, its segments, and the selection they
  // were sampled from (its tile map's change stamp and its default pixel).
  struct Outline {
    std::uint64_t doc = 0, key = 0;
    std::shared_ptr<const std::vector<std::array<std::int32_t, 4>>> segments;
    std::uint64_t stamp = 0;
    std::vector<std::uint8_t> default_pixel{};
  };
  std::optional<Outline> outline;
  std::uint64_t outline_builds = 0;  // how often the outline was sampled (tests)
  std::uint64_t grid_builds = 0;     // how often the pixel grid's segments were built (tests)
  // The stroke trail of the painting drag in progress, and the drag previews of other
  // modules.
  std::optional<stroke_trail::Trail> trail;
  DragHooks drag_hooks;
  // The extra document window whose canvas view is being drawn (its window number), 0 for
  // the main window: the per-view toolkit memory and GPU view state of a window are its
  // own, so that a second view of a document never shares the main view's press or
  // uniforms.
  std::uint64_t viewport = 0;
  // The screen rectangles the extra document windows took in the last frame. (Presses
  // over a window are kept from the view beneath by the toolkit's layer test, pointer.cpp.)
  std::vector<ui::Rect> window_rects;
  // The live preview sources of the GPU display step (previews.hpp), made on first use.
  std::shared_ptr<PreviewSources> previews;
  // The pointer's place in document pixels over the active document's primary view, as
  // its last frame saw it; none while the pointer is not over that canvas.
  std::optional<std::array<double, 2>> pointer_doc;
  // The place the Info panel's readout was last made from, and whether one was made since
  // the primary view last looked at the pointer. The dock is drawn before the canvas view
  // finds the pointer's new place, so a readout made from an older place asks for another
  // pass at once (display/canvas/pointer.cpp) instead of showing the old pixel until the next input.
  std::optional<std::array<double, 2>> info_pointer;
  bool info_read = false;
  // The Info panel's last colour sample: the revision, pixel and sample size it was taken
  // at and its red, green, blue and alpha.
  struct InfoSample {
    std::uint64_t revision = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t size = 0;
    std::array<float, 4> rgba{};
  };
  std::optional<InfoSample> info_sample;
  // Textures of closed documents' records dropped between frames, freed by the next
  // retain_gpu_documents that has the toolkit's context.
  std::vector<std::uint64_t> dropped_textures;
};

// The toolkit id of a canvas view's per-frame memory: the salt and the document slot, and
// the extra window's number when one is being drawn.
inline ui::Id view_id(const CanvasState& cs, std::string_view salt, std::size_t slot) {
  const ui::Id id = ui::Id::from_salt(salt).with(std::uint64_t(slot));
  return cs.viewport == 0 ? id : id.with(cs.viewport);
}

}  // namespace brevanto::interface::canvas
