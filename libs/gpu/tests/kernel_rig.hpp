// For tests: the composite program's kernels run one pass at a time on a headless device
// (llvmpipe on machines without a GPU) over a small chunk, with the slot inputs, layer
// texture, mask and lookup rows a test gives; the result read back as straight RGBA floats.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compose/core/buffer.hpp"
#include "gpu/compositor/op_words.hpp"
#include "gpu/device/device.hpp"

namespace brevanto::gpu_testing {

struct KernelInputs {
  std::vector<const Buffer*> slots;  // A, B, C, D (each over the chunk), or null
  const Buffer* layer = nullptr;     // the layer texture over the chunk (placement = chunk)
  std::optional<std::vector<float>> mask;  // one value per chunk pixel (placement = chunk)
  bool place_layer = true;
  bool place_mask = true;
  std::optional<Rect> map_region;
  const std::vector<float>* map = nullptr;  // over map_region
};

class KernelRig {
 public:
  explicit KernelRig(gpu::Gpu& g);
  // The pass run over `chunk`; GPU errors of the run are collected in `errors`.
  Buffer run(const gpu::compositor::Pass& pass, const Rect& chunk, const KernelInputs& in);
  std::vector<std::string> errors;
  gpu::Gpu& gpu;

 private:
  gpu::Texture rgba_texture(const Buffer& b);
  gpu::Texture r32_texture(std::uint32_t w, std::uint32_t h, const std::vector<float>& values);
  gpu::BindGroupLayout uniforms_;
  gpu::BindGroupLayout textures_;
  gpu::PipelineLayout layout_;
  gpu::ShaderModule module_;
  std::map<std::string, gpu::RenderPipeline> pipelines_;
  gpu::Texture placeholder_;
};

}  // namespace brevanto::gpu_testing
