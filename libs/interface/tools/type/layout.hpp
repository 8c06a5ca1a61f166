// The laid-out form of a text layer for the on-canvas type tools, made at most once per
// document revision and layer (a one-entry cache on the application object, taken without
// locking the text engine on a hit), and the hit tests built on it: the text layer under a
// point, the character under a point, the ends of a line and the text-box handle under a
// point. Points are document pixels; screen tolerances are points turned into document
// pixels by the view's zoom. None of these changes the document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct TextLayer;
}
namespace brevanto::text::layout {
struct TextLayout;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_tool {

struct LaidOut {
  std::shared_ptr<const text::layout::TextLayout> layout;
  Affine affine;  // layout coordinates onto document pixels
  std::string text;
};

// `n` screen points in document pixels of the active view: n / max(zoom / pixels per
// point, 0.01).
double screen_tolerance(const BrevantoApp& app, double n);

// The text layer `layer` of the active document, or null.
const TextLayer* text_layer(const BrevantoApp& app, LayerId layer);

// The layer laid out at the document's resolution, with its transform (the transform of a
// text-box drag in progress on this layer, while it yields one) and a copy of its text.
// None without an active document, for a layer that is no text layer, or while the text
// engine cannot be used.
std::optional<LaidOut> layout(BrevantoApp& app, LayerId layer);

// The visible text layer under a document point, upper layers first (the hidden layer of an
// open type-mask session counts): inside its pixels' content bounds padded by 6 points, or
// inside the union of its line boxes padded the same.
std::optional<LayerId> hit_layer(BrevantoApp& app, double x, double y);
// The character offset nearest to a document point; 0 without a layout.
std::size_t hit_offset(BrevantoApp& app, LayerId layer, double x, double y);
// The start (end false) or end of the laid-out line holding character `offset`.
std::size_t line_edge(BrevantoApp& app, LayerId layer, std::size_t offset, bool end);
// The handle 0..7 of the layer's text box within 6 points of a document point: the corners
// clockwise from the top left, then the middles of the top, right, bottom and left edges.
std::optional<std::uint8_t> box_handle_at(BrevantoApp& app, LayerId layer, double x, double y);

// The handle points of a box (x0, y0, w, h) in layer coordinates, by number.
std::array<std::array<double, 2>, 8> box_handles(double x0, double y0, double w, double h);
// `p` in layout coordinates: through the inverse of `a`, unchanged when |det| < 1e-12.
std::array<double, 2> to_layout(const Affine& a, double x, double y);

}  // namespace brevanto::interface::type_tool
