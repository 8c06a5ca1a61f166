// For tests: runs a compositor Plan on the processor, pass by pass over one chunk, with
// the CPU compositor's own per-pixel functions. It checks the planner against the CPU
// compositor without a GPU, and each kernel's output against the pass it runs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "compose/core/buffer.hpp"
#include "gpu/compositor/plan.hpp"

namespace brevanto {
struct PreparedPatterns;
namespace effects {
struct FxMaps;
}
}  // namespace brevanto

namespace brevanto::gpu_testing {

struct Interpreter {
  const Document& doc;
  Rect chunk;
  std::vector<Buffer> slots;
  // Content read as the GPU compositor's layer textures hold it: 16-bit layers rounded to
  // half floats, converted 8-bit layers (Lab, CMYK) to 8 bits.
  bool rounded_upload = false;

  // When set, effect passes read their maps here (the maps a GPU drew, say) instead of
  // the CPU compositor's; an empty answer stands for a map the pixel lies outside.
  std::function<std::optional<float>(const gpu::compositor::MapRef&, std::int32_t, std::int32_t)> map_source;

  // Effect gradients and gradient fills read from the pass's lookup rows as the kernels
  // read them (linear between 4096 samples) rather than from the gradient itself.
  bool lut_gradients = false;

  // Patterns placed as the kernels place them (pattern_sample: the pass's p3 and p4, each
  // step in 32-bit floats) rather than as the processor does in double precision. A few
  // hundred pixels from the pattern's origin the two placements lie some 1e-5 of a texel
  // apart, well inside the kernels' class, but a later rounding to 8 bits (Posterize,
  // Threshold, the quantising after an adjustment layer, Xor) takes a sample that lands
  // on a half step to different codes, a whole posterized level apart.
  bool kernel_patterns = false;

  Interpreter(const Document& d, const Rect& c);
  // Runs one pass into its target slot (its inputs must have been written).
  void run(const gpu::compositor::Pass& pass);
  // Runs every pass of the plan and returns the result slot.
  Buffer run_all(const gpu::compositor::Plan& plan);

  // Effect passes read the CPU compositor's own effect maps of the plan's effect layers,
  // built once per layer over the canvas.
  float map_value(const gpu::compositor::MapRef& m, std::int32_t x, std::int32_t y, float outside);
  Px fx_pixel(const gpu::compositor::Pass& p, std::int32_t x, std::int32_t y, const std::function<Px(int)>& at);

 private:
  // The pass's four lookup rows at t, as the kernels' lut reads them.
  Px lut_at(const gpu::compositor::Pass& p, float t) const;
  // A gradient fill's Content pass over the chunk, before its mask.
  void gradient_fill_into(const gpu::compositor::Pass& p, Buffer& result) const;

  const gpu::compositor::Plan* plan_ = nullptr;
  std::map<std::uint32_t, std::shared_ptr<const effects::FxMaps>> maps_;
  std::shared_ptr<const PreparedPatterns> patterns_;
  // The buffer a pass computes its output in before it is written to the target slot.
  Buffer scratch_;
};

// The plan of `doc` run over `chunk`.
Buffer interpret(const Document& doc, const gpu::compositor::Plan& plan, const Rect& chunk,
                 bool rounded_upload = false);
// The content of a layer surface over the buffer as its GPU texture holds it.
void round_like_upload(const Surface& s, Buffer& b);

}  // namespace brevanto::gpu_testing
