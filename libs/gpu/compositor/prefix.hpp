// The composite prefix cache: the accumulator contents after the passes of the plan up to
// a checkpoint (the composite of the bottom layers), kept per grid cell in GPU textures,
// so that later frames copy it back instead of compositing those layers again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "geom/geom.hpp"
#include "gpu/compositor/plan.hpp"
#include "gpu/compositor/resources.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::gpu::compositor {

inline constexpr std::uint64_t kPrefixBudgetCap = 512ull << 20;

struct RectLess {
  bool operator()(const Rect& a, const Rect& b) const {
    return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
  }
};

struct Prefix {
  struct Chunk {
    std::vector<Rect> valid;
    Tex tex;
  };
  std::optional<Checkpoint> checkpoint;
  // The document without its layers, and copies of its bottom layers, when the prefix
  // was started.
  std::shared_ptr<const Document> snapshot;
  LayerList layers;
  // The process-wide text gamma the cells were composited with: type layers read it, so
  // a change of it makes every cell stale.
  float text_gamma = 1.0f;
  std::map<Rect, Chunk, RectLess> cells;
  std::uint64_t bytes = 0;
  std::uint64_t budget = kPrefixBudgetCap;
  std::uint32_t cell = 512;
  std::uint64_t clears = 0;  // how often it was emptied

  Prefix();
  ~Prefix();
  Prefix(Prefix&&) noexcept;
  Prefix& operator=(Prefix&&) noexcept;

  // The cell holding point (x, y).
  Rect cell_of(std::int32_t x, std::int32_t y) const;
  // The cached cell whose valid pixels contain the rectangle, and the rectangle's offset
  // in it.
  struct Hit {
    const Chunk* chunk = nullptr;
    std::int32_t dx = 0, dy = 0;
  };
  std::optional<Hit> covered_by(const Rect& r) const;
  // Stores the source's pixels of the rectangle (texel (0, 0) is its origin) into the
  // cell texture, when the budget allows. A cell texture covers the part of its cell
  // inside `bounds` (the document's canvas), its sides rounded up by working_side, in the
  // source's format; one too small for the rectangle is made again larger, its pixels
  // dropped.
  void capture(Device& device, CommandEncoder& encoder, const Rect& r, const Tex& source, const Rect& bounds);
  // Forgets everything except budget and cell.
  void clear();
};

}  // namespace brevanto::gpu::compositor
