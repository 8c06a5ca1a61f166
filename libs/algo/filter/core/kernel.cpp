/*
 * Routes a filter kind to the function pointers held in its descriptor. A constant table indexed
 * by the kind's numeric value serves the availability check, the plain run and the stoppable run
 * alike. Callers ask unavailable first, because kernel asserts only that a routine exists and does
 * not consult the refusal hook.
 */
#include "algo/filter/core/kernel.hpp"

#include <iterator>
#include <span>

#include "algo/filter/core/filter_descriptor.hpp"
#include "base/assert.hpp"

namespace brevanto {

namespace stylize {
std::vector<float> per_pixel(const image::Image& in, const Rect& tile, bool alpha,
                             float (*step)(float)) {
  // Pixels outside the image arrive as zeros and are stepped too, so a step mapping 0 to 1 gives 1
  // there.
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  // With zero channels the loop below would not advance, and c - 1 would wrap.
  if (c == 0) return out;
  // Four channels with alpha step samples 0 to 2 and keep 3; a single channel with alpha is left
  // unchanged.
  const std::size_t stepped = alpha ? c - 1 : c;
  for (std::size_t p = 0; p < out.size(); p += c)
    for (std::size_t k = 0; k < stepped; ++k) out[p + k] = step(out[p + k]);
  return out;
}
}  // namespace stylize

namespace {

// The kernel's slots: every kind's descriptor, in kind order.
#define BREVANTO_FILTER_DESCRIPTOR_SLOT(Kind, name, label) &filter_descriptors::Kind,
constexpr const FilterDescriptor* kDescriptors[] = {
    BREVANTO_FILTER_KINDS(BREVANTO_FILTER_DESCRIPTOR_SLOT)};
#undef BREVANTO_FILTER_DESCRIPTOR_SLOT
// This checks the count alone; descriptor_of checks the order.
static_assert(std::size(kDescriptors) == kFilterKinds, "one descriptor per filter kind");

const FilterDescriptor& routine_of(FilterKind kind) { return descriptor_of(kind); }

}  // namespace

std::span<const FilterDescriptor* const> filter_descriptor_list() { return kDescriptors; }

const FilterDescriptor& descriptor_of(FilterKind kind) {
  // The kind is used directly as the index, so its value must be below kFilterKinds.
  const FilterDescriptor& d = *kDescriptors[static_cast<std::size_t>(kind)];
  BREVANTO_ASSERT(d.kind == kind, "filter descriptor out of kind order");
  return d;
}

std::string_view routine_name(FilterKind kind) { return routine_of(kind).routine; }

std::optional<std::string> unavailable(const FilterParams& params) {
  const FilterDescriptor& d = routine_of(params.kind());
  // A kind that has a routine can still be refused for particular parameters.
  if (d.run) return d.refusal != nullptr ? d.refusal(params) : std::nullopt;
  return std::string(params.label()) + " is not available in this build";
}

std::vector<float> kernel(const FilterParams& params, const image::Image& in, const Rect& tile,
                          const KernelContext& context) {
  const TileRoutine run = routine_of(params.kind()).run;
  BREVANTO_ASSERT(run != nullptr, "filter routine missing");
  return run(params, in, tile, context);
}

std::optional<std::vector<float>> kernel_with_stop(const FilterParams& params,
                                                   const image::Image& in, const Rect& tile,
                                                   const KernelContext& cx,
                                                   const InterruptCheck& should_stop) {
  if (const StopRoutine stop = routine_of(params.kind()).run_with_stop)
    return stop(params, in, tile, cx, should_stop);
  // The stop check is not passed on here, so the result always holds a vector.
  return kernel(params, in, tile, cx);
}

}  // namespace brevanto
