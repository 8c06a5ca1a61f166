// The two images a transform session draws beside the canvas document: the transformed
// layer as it looks before the transform (`preview_image`), and the layers that lie over it
// (`Above_`), which the session hides in the document it shows and draws as one texture over
// the moving content, so that the content slides under them as it will after the commit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/tools/transform/transform_tex.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Document;
struct Layer;
class Surface;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::transform_tool {

// Whether `layer` is the layer `id` or a group holding it at any depth.
bool contains(LayerId id, const Layer& layer);

// Whether the layer can be drawn over the preview as an ordinary image: a hidden layer; a
// visible Pass Through or Normal group whose children all are; a visible layer that is
// neither a group nor an adjustment layer with blend mode Normal.
bool plain(const Layer& layer);

// Appends to `out` the ids of the layers of `layers` (bottom to top) drawn over layer `id`
// that the overlay stands for: the clip groups above it from the top down to the first
// one that is not plain, going on inside a Pass Through or Normal group that holds it.
void covering(LayerSpan layers, LayerId id, std::vector<LayerId>& out);

// Hides every layer of `layers` and of its groups that neither is listed nor holds a
// listed layer; listed layers and what they hold keep their visibility.
void show_only(LayerList& layers, std::span<const LayerId> ids);

// Hides each layer of `layers` whose id is listed, searching the groups that are not.
void hide_listed(LayerList& layers, std::span<const LayerId> ids);

// Straight 8-bit RGBA made premultiplied in place.
void composite_image(std::span<std::uint8_t> rgba);

// How `render_image` reduces a w × h rectangle for a max side m: the whole factor
// ⌈max(w, h) / max(m, 1)⌉ (1 when the rectangle fits) and the image size, each side
// ⌈side / factor⌉ and at least 1.
struct Reduction {
  std::uint64_t factor = 1;
  std::uint32_t width = 1, height = 1;
  bool operator==(const Reduction&) const = default;
};
Reduction reduction(std::int64_t w, std::int64_t h, std::uint32_t max_side);

// The composite of `doc` over `rect` as a premultiplied image no larger than `max_side`:
// larger than that, rendered reduced by the whole factor ⌈L / max side⌉ (L the longer
// side); otherwise at full size in bands of `band_rows` rows composited in 256-pixel tiles
// with one render context, so no float buffer holds more than one band. A render that
// fails, or an empty rectangle, gives one transparent pixel.
transform_tex::PreviewImage render_image(std::shared_ptr<const Document> doc, const Rect& rect,
                                         std::uint32_t max_side);

// The layer `id` of `doc` over `rect` as it looks before the transform: the `override`
// pixels (a float cut from the selection) or a pixel layer's own surface read directly,
// with the mask that travels with it; any other layer rendered alone (every top-level
// layer hidden but the one holding it) with its blend mode, opacity, effects and masks.
// An unknown layer gives one transparent pixel.
transform_tex::PreviewImage preview_image(const Document& doc, LayerId id, const Surface* override, const Rect& rect,
                                          std::uint32_t max_side);

// The layers above the transformed layer as one texture over its overlay rectangle.
// Named with a trailing underscore: X11 headers define `Above` as a macro.
class Above_ {
 public:
  // The record after a first rebuild; its textures are named "<name>-0-linear" and so on.
  Above_(ui::Context& ctx, std::string name, const Document& doc, LayerId layer, std::uint32_t max_side);

  // The ids, the rectangle (the union of the shown layers' composite bounds, the canvas for
  // a layer without bounds, clipped to the canvas) and the textures again; old textures go.
  void rebuild(const Document& doc, LayerId layer);
  // Hides the overlay's layers in `layers` (a document's tree).
  void hide_in(LayerList& layers) const;
  // Draws the overlay texture through the canvas view; nothing without textures.
  void draw(ui::Ui& ui, const canvas::ViewXform& x) const;

  const std::vector<LayerId>& ids() const { return ids_; }
  const std::optional<Rect>& rect() const { return rect_; }
  const std::shared_ptr<transform_tex::PreviewTextures>& textures() const { return textures_; }

 private:
  ui::Context* ctx_;
  std::string name_;
  std::uint32_t max_side_;
  std::vector<LayerId> ids_;
  std::optional<Rect> rect_;
  std::shared_ptr<transform_tex::PreviewTextures> textures_;
};

}  // namespace brevanto::interface::transform_tool
