// The rasterizer of parsed drawings: a handle on the drawing's text that measures and
// draws the whole drawing or one element into premultiplied 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace brevanto::io::svg {

struct InkBox {
  double left = 0, top = 0, right = 0, bottom = 0;  // drawing units
};

class RenderDrawing {
 public:
  // Parses the text from memory, with no base location, so that no reference outside it
  // can be resolved. `width` and `height` are the drawing's size in drawing units.
  static std::expected<RenderDrawing, std::string> load(std::span<const std::uint8_t> text, double width,
                                                        double height);
  RenderDrawing(RenderDrawing&&) noexcept;
  RenderDrawing& operator=(RenderDrawing&&) noexcept;
  ~RenderDrawing();

  // The box of what the element with this id paints (stroke and effects included), in
  // drawing units; nullopt when it paints nothing or cannot be measured.
  std::optional<InkBox> ink_box(const std::string& id) const;

  // Draws the element with this id (or the whole drawing when `id` is null) into a W x H
  // canvas of premultiplied RGBA bytes (W * H * 4 of them, cleared first): drawing point
  // (x, y) lands on pixel (scale * x - x0, scale * y - y0). False when drawing failed.
  bool draw(const std::string* id, std::span<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h, double scale,
            double x0, double y0) const;

 private:
  struct Impl;
  explicit RenderDrawing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::io::svg
