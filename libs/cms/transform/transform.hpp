// Colour transforms: two profiles linked through the connection space into one stage list,
// simplified and compiled into the forms the pixel loops run fast (a shaper of curve tables
// and a small matrix, a baked lookup table with per-byte cell offsets, or the plain list),
// and run over single colours and whole pixel buffers.
//
// A Transform is built complete by one call and never changes afterwards; any number of
// threads may use one at once. `pipeline` is always kept as the exact reference form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "cms/clut/clut.hpp"
#include "cms/icc/profile.hpp"
#include "cms/pipeline/pipeline.hpp"

namespace brevanto::transform {

struct TransformOptions {
  Intent intent = Intent::RelativeColorimetric;
  bool bpc = true;
  bool full_precision = true;
  bool operator==(const TransformOptions&) const = default;
};

// The shaper's matrix in 32-bit floats: out[r] = offset[r] + sum coeffs[r * cols + c] * in[c].
struct ShaperMatrix {
  std::vector<float> coeffs;
  std::vector<float> offset;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

// Per-channel input curves as tables, then an optional matrix (absent: identity).
struct Shaper {
  std::vector<std::vector<float>> lut8;    // 256 entries per curve, for 8-bit input
  std::vector<std::vector<float>> curves;  // 4097 entries per curve, curve at k / 4096
  std::optional<ShaperMatrix> matrix;
};
// The linked pipeline itself is evaluated.
struct PipelineCore {};

using Core = std::variant<Shaper, clut::Clut, PipelineCore>;

// Where byte value v of one input lands in a baked table: the sample offset of its cell's
// lower corner along that input and the fraction within the cell.
struct Index8 {
  std::uint32_t base = 0;
  float frac = 0.0f;
};

using Work = std::array<float, 16>;

struct Transform {
  pipeline::Pipeline pipeline;
  std::vector<std::array<Index8, 256>> clut_index8;
  std::optional<std::vector<std::vector<float>>> output_tables;  // 4096 per output
  Core core = PipelineCore{};
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  TransformOptions options;

  static std::expected<Transform, CmsError> with_options(const profile::Profile& source,
                                                         const profile::Profile& destination,
                                                         TransformOptions options);
  // Source colours as the proof device renders them, shown on the display.
  static std::expected<Transform, CmsError> proof(const profile::Profile& source,
                                                  const profile::Profile& proof,
                                                  const profile::Profile& display, Intent intent,
                                                  bool bpc, bool simulate_paper);
  // Optimises the list and compiles it. Never fails.
  static Transform from_pipeline(pipeline::Pipeline pipeline, TransformOptions options);

  // One colour through the compiled form: reads `inputs` values, writes `outputs`.
  void eval_fast(std::span<const float> source, std::span<float> destination) const;
  // The output tables (or a plain copy) from an evaluated colour into the destination.
  void finish(const Work& evaluated, std::span<float> destination) const;

  // Interleaved buffers; strides count samples. Extra samples after the colour channels
  // are copied bit for bit when copy_extra is set. 16384 pixels or more run in parallel.
  void convert_u8(std::span<const std::uint8_t> source, std::size_t source_stride,
                  std::span<std::uint8_t> destination, std::size_t destination_stride,
                  bool copy_extra) const;
  void convert_u16(std::span<const std::uint16_t> source, std::size_t source_stride,
                   std::span<std::uint16_t> destination, std::size_t destination_stride,
                   bool copy_extra) const;
  void convert_f32(std::span<const float> source, std::size_t source_stride,
                   std::span<float> destination, std::size_t destination_stride,
                   bool copy_extra) const;
  // Independent byte buffers of one sample type (0 8-bit, 1 16-bit, other float; native
  // byte order), one task each.
  using ByteJob = std::pair<std::span<const std::uint8_t>, std::span<std::uint8_t>>;
  void convert_bytes_many(std::uint32_t sample_type, std::vector<ByteJob> jobs,
                          std::size_t source_stride, std::size_t destination_stride,
                          bool copy_extra) const;
  // Float pixels in place: colour channels at the start of each pixel.
  void apply(std::span<float> pixels, std::size_t stride) const;
};

Shaper shaper(std::span<const curve::Curve> curves, const pipeline::Matrix* matrix);
void apply_matrix(const std::optional<ShaperMatrix>& matrix, const Work& in, Work& out,
                  std::size_t n);

// The source's stages into the connection space, the conversion, black-point compensation
// or absolute white scaling between, and the destination's stages out of it.
std::expected<std::vector<pipeline::Stage>, CmsError> link_stages(
    const profile::Profile& source, const profile::Profile& destination, Intent intent, bool bpc);
// The luminance Y (0..0.5) of the darkest colour the profile renders.
std::expected<double, CmsError> black_point(const profile::Profile& profile, Intent intent);
// The device value of white, for the colour spaces that have a fixed one.
std::optional<std::vector<float>> device_white(profile::ColorSpace space);
// The channel count after the stage list, starting from `inputs`.
std::size_t walk_outputs(std::span<const pipeline::Stage> stages, std::size_t inputs);

}  // namespace brevanto::transform
