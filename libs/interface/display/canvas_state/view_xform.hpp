// The per-frame mapping between document pixels and screen points of one canvas view, and
// the upkeep of a stored `View` at the start of each frame (a resized document, a pending
// fit or fill, the zoom limits, keeping the document in view). Every piece of on-canvas
// code converts coordinates only through ViewXform, so that rotation, mirroring and the
// pixel aspect are honoured everywhere the same way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "geom/geom.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform {
  ui::Rect screen;                       // the view rectangle in points
  float scale = 1.0f;                    // points per document pixel: zoom / pixels per point
  std::array<float, 2> center{0.0f, 0.0f};  // the document point at the middle of `screen`
  float rotation = 0.0f;                 // degrees, clockwise on screen
  float aspect = 1.0f;                   // horizontal stretch of one document pixel
  bool flip = false;                     // mirrored about the vertical middle of `screen`

  std::array<float, 2> to_screen(std::array<float, 2> doc) const;
  Point to_doc(std::array<float, 2> screen_point) const;
  // The mapping of to_screen as an affine map in doubles, for geometry far outside the
  // view (huge type, enormous boxes) that must be clipped before it becomes floats.
  Affine screen_affine() const;
  // The axis-aligned screen box of the document rectangle (min x, min y, max x, max y).
  std::array<float, 4> doc_rect(const Rect& r) const;
  // At a whole zoom (device pixels per document pixel, `ppp` device pixels per point),
  // unrotated and without pixel aspect: moves `center` by less than one device pixel so
  // that the document's origin, and with it every pixel edge, falls on whole device
  // pixels (a view centred on a half point would resample a 100 % view). Otherwise
  // nothing changes.
  void snap(float ppp);
  // The main window's view of the active document, for code outside a canvas frame: the
  // rectangle its last frame gave it (its cell when views are tiled).
  static std::optional<ViewXform> active(const BrevantoApp& app);
};

// `v` when positive and finite, else 1.
float guarded(float v);
// The zoom limits of a W x H document applied to `zoom` (a non-finite zoom becomes 1).
float limit_zoom(float zoom, std::uint32_t w, std::uint32_t h);

// The view settings the canvas reads (window arrangement, rulers, mirror, pixel aspect).
struct ViewOptions {
  bool flip_horizontal = false;
  bool pattern_preview = false;  // View › Pattern Preview: the document tiled around itself
  bool rulers = false;
  bool pixel_aspect_correction = false;
  float pixel_aspect = 1.0f;        // the ratio of the chosen pixel aspect id
  const char* arrangement = "tabs";  // "tabs", "tile", "fourUp", ...
};
// The pixel aspect in force: the ratio clamped to 0.1 .. 10 while correction is on and the
// ratio is finite, else 1.
float pixel_aspect(const ViewOptions& o);

// The upkeep of a View before a frame of its canvas view, in the order: document resized,
// fit, fill, keep in view. `rect` is the view rectangle in points, `ppp` the display's
// pixels per point, `aspect` the guarded pixel aspect. Answers whether the centre was
// moved by the keep-in-view step (the caller then asks for a repaint).
bool maintain_view(View& v, std::uint32_t w, std::uint32_t h, const ui::Rect& rect, float ppp,
                   float aspect, bool overscroll);
// When `panel` (screen points) covers part of the W x H document that the view `x` shows:
// fits the document into the wider part of the view the panel leaves beside it, as a fit
// on screen does, its middle at that part's middle, and answers true. Otherwise, or when
// that part is too small to fit into, leaves `v` alone and answers false.
bool fit_view_beside(View& v, std::uint32_t w, std::uint32_t h, const ViewXform& x, const ui::Rect& panel, float ppp);
// Keeps the view centre inside [min(h, W - h), max(h, W - h)] per axis, h being half the
// visible extent in document pixels; changes of 0.001 pixel or less are dropped. Answers
// whether the centre changed.
bool clamp_view(View& v, float width_over_aspect, float height, float ppp);

}  // namespace brevanto::interface::canvas
