// Content-aware scaling by seam carving: an image changes width (and height) by removing,
// or duplicating, connected paths of one pixel per row that cross its low-detail areas.
// Besides the carving, the skin-tone mask, the plain bilinear resize and the transpose the
// Content-Aware Scale command uses around it.
//
// Buffers: an image is width x height x channels 32-bit floats, row-major, channels
// interleaved, any channel count, values not clamped; it must hold exactly that many
// samples. A protect mask is width x height floats; each value, clamped to 0..1 (NaN counts
// as 0), adds 10000 x weight to its pixel's energy, so a fully protected pixel is avoided by
// every seam that has another way through. A size mismatch is a programming error and
// aborts.
//
// Cancel and progress: the carving drivers poll the cancel check before every seam removal
// (and before every output row of the coarse reconstruction) and return
// interrupt::Cancelled when it fires; the caller's buffers are only ever read. Progress is
// reported as a fraction 0..1; values that are not finite are never reported.
//
// Threads: the energy, the row shifts and the energy updates split rows across the shared
// pool, each task writing only its own rows; the seam search and the strategy loops are
// sequential, so results are bit-identical whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/interrupt.hpp"

namespace brevanto::seam {

using Carved = std::expected<std::vector<float>, interrupt::Cancelled>;

// The energy of every pixel: per channel the absolute differences to the left and right
// neighbours, then to the neighbours above and below (a missing neighbour is the pixel
// itself), summed channel after channel in single precision, times 0.5. 0 channels: all 0.
std::vector<float> energy(std::size_t width, std::size_t height, std::size_t channels,
                          std::span<const float> image);

// The removal state for one image: the pixels, their energy (protection included) and the
// dynamic programme's scratch, all kept at the stride of the width it was built with so a
// removal allocates nothing but the returned seam. Owned by one caller; never shared.
class Carver {
 public:
  // Takes the image (and the protect mask) over. With track_columns a column map remembers
  // which column of this image every remaining pixel came from.
  Carver(std::size_t width, std::size_t height, std::size_t channels, std::vector<float> image,
         std::optional<std::vector<float>> protect, bool track_columns);

  // Finds the cheapest connected seam, removes it and returns it, one column per row, row
  // 0 first: columns of the image given to the constructor when columns are tracked, else
  // columns of the current image. Must not be called once the width is 0.
  std::vector<std::size_t> remove_seam();

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  std::size_t channels() const { return channels_; }
  // The current image, current width x height x channels samples, rows packed.
  std::vector<float> image() const;
  // The current energy map (protection included), current width x height, rows packed.
  std::vector<float> energy_map() const;

 private:
  void shift_rows(const std::vector<std::size_t>& seam);
  void update_energy(const std::vector<std::size_t>& seam);
  float energy_at(std::size_t x, std::size_t y, std::size_t width) const;

  std::vector<float> data_;           // stride stride_ x channels_
  std::vector<float> energy_;         // stride stride_
  std::vector<float> previous_cost_;  // the dynamic programme's two cost rows
  std::vector<float> current_cost_;
  std::vector<std::uint8_t> directions_;  // width_ x height_: 0 upper-left, 1 up, 2 upper-right
  std::optional<std::vector<float>> protect_;        // stride stride_
  std::optional<std::vector<std::size_t>> columns_;  // stride stride_
  std::size_t stride_ = 0, width_ = 0, height_ = 0, channels_ = 0;
};

// The image narrowed or widened to max(new_width, 1) columns, same height. An image with no
// rows or no columns, or already that wide, is returned as a copy.
//  - Narrowing removes seams one by one; by more than 63 columns on an image of more than
//    2047 rows the seams are found on a copy reduced to at most 512 rows and interpolated
//    back to every row.
//  - Widening finds up to half the current width of seams at a time and inserts after each
//    seam pixel the mean of it and its right neighbour, until the width is reached.
Carved carve_width_with(std::size_t width, std::size_t height, std::size_t channels,
                        std::span<const float> image, std::optional<std::span<const float>> protect,
                        std::size_t new_width, const Interrupt& callbacks = interrupt::never());

// The image carved to max(new_width, 1) x max(new_height, 1): a width pass, then (when the
// height changes) a pass over the transposed image with the protect mask resized to the new
// width; progress is split between the passes by their share of the size change. width and
// height must be at least 1.
Carved carve_with(std::size_t width, std::size_t height, std::size_t channels,
                  std::span<const float> image, std::optional<std::span<const float>> protect,
                  std::size_t new_width, std::size_t new_height,
                  const Interrupt& callbacks = interrupt::never());

// 1.0 for skin-coloured pixels, 0.0 elsewhere (and for every pixel of an image with fewer
// than 3 channels): with R, G, B the first three samples times 255, strictly R > 95, G > 40,
// B > 20, max - min > 15, R > B, R > G and |R - G| > 15. NaN samples are not skin.
std::vector<float> skin_mask(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> image);

// The plain bilinear resize to new_width x new_height (pixel centres aligned, source
// positions clamped to the image), in single precision; all zeros when width, height,
// channels or new_height is 0.
std::vector<float> resize_bilinear(std::size_t width, std::size_t height, std::size_t channels,
                                   std::span<const float> image, std::size_t new_width,
                                   std::size_t new_height);

// The transposed image: height columns and width rows.
std::vector<float> transpose(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> image);

}  // namespace brevanto::seam
