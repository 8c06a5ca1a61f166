// The descriptor of a filter kind: what the driver and the kernel know of it. Each kind
// declares its own in its file (libs/algo/filter/<family>/<name>.cpp), beside its settings
// and parameter records (<name>.hpp):
//
//     constinit const FilterDescriptor filter_descriptors::SurfaceBlur =
//         describe<fk::SurfaceBlur, surface_blur_halo>("blur::surface", surface_tile);
//
// The list of descriptors is generated from the one list of kinds (BREVANTO_FILTER_KINDS,
// filter_params.hpp) in kind order; a kind without a descriptor does not link. Nothing
// outside a kind's file names the kind's halo or routine: the kernel, the halos and the
// labels read the descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/halo_rules.hpp"
#include "algo/filter/core/image.hpp"
#include "base/interrupt.hpp"

namespace brevanto {

// The routine of a kind: the output samples of one tile (kernel.hpp states the contract).
using TileRoutine = std::vector<float> (*)(const FilterParams& params, const image::Image& in,
                                           const Rect& tile, const KernelContext& context);

// The form of a routine that checks the run's stop: nothing once it answers true.
using StopRoutine = std::optional<std::vector<float>> (*)(const FilterParams& params,
                                                          const image::Image& in, const Rect& tile,
                                                          const KernelContext& context,
                                                          const InterruptCheck& should_stop);

// A kind's preparation for one run (Radial Blur's plan, Shape Blur's spans), made once on
// the driver's thread; each tile is then computed through it, from many pool threads.
class PreparedRun {
 public:
  enum class Outcome : std::uint8_t {
    Done,      // `out` holds the tile's samples
    Declined,  // the tile routine computes the tile (unless the run was stopped)
    Refused,   // the run is refused with the reason in `why`
  };
  virtual ~PreparedRun() = default;
  virtual Outcome run(const image::Image& in, const Rect& tile, bool alpha, const InterruptCheck& cancelled,
                      std::vector<float>& out, std::string& why) const = 0;
};

struct FilterDescriptor {
  FilterKind kind{};
  std::string_view routine;  // the name of the routine that computes it ("blur::gaussian")
  TileRoutine run = nullptr;  // null: not in this build (the driver refuses it by name)
  StopRoutine run_with_stop = nullptr;  // null: the routine never checks the stop
  // How far the kind reads around its output.
  Halo (*halo)(const FilterParams& params) = nullptr;
  // The halo of a run over an image of `bounds`, where it follows the image size; null:
  // halo.
  Halo (*halo_for)(const FilterParams& params, const Rect& bounds) = nullptr;
  // The display label, where it follows the settings; null: the kind's label.
  std::string_view (*label)(const FilterParams& params) = nullptr;

  // The routes of the kinds that have more than tiles (driver.hpp says when each is taken):
  // the widths of the box passes that compute the whole area at once (Gaussian and Box
  // Blur), or nothing for the tiles;
  std::optional<std::vector<std::uint32_t>> (*box_widths)(const FilterParams& params) = nullptr;
  // a route over the whole area (Motion Blur's Fourier route): its result, or nothing when
  // it declines before writing anything;
  std::optional<FilterResult> (*whole_route)(const Surface& source, const FilterParams& params, const Rect& area,
                                             const Rect& bounds, const Surface* selection, std::int32_t tile,
                                             const std::optional<Rect>& clip, const Interrupt& interrupt) = nullptr;
  // the preparation of a run, or nothing (the tile routine alone);
  std::unique_ptr<PreparedRun> (*prepare)(const FilterParams& params, const Rect& bounds, const Rect& area,
                                          const Interrupt& interrupt) = nullptr;
  // the largest tile edge its routine takes (0: any);
  std::int32_t max_tile_edge = 0;
  // why these settings cannot run in this build although the kind has a routine (a
  // Filter Gallery effect not built yet), or nothing.
  std::optional<std::string> (*refusal)(const FilterParams& params) = nullptr;
};

// One descriptor per kind, each defined in its kind's file.
namespace filter_descriptors {
#define BREVANTO_FILTER_DESCRIPTOR(Kind, name, label) extern const FilterDescriptor Kind;
BREVANTO_FILTER_KINDS(BREVANTO_FILTER_DESCRIPTOR)
#undef BREVANTO_FILTER_DESCRIPTOR
}  // namespace filter_descriptors

// Every descriptor, in kind order.
std::span<const FilterDescriptor* const> filter_descriptor_list();
// The descriptor of a kind.
const FilterDescriptor& descriptor_of(FilterKind kind);

// The kind of a kind's struct.
template <class K>
inline constexpr FilterKind kKindOf = FilterKind{};
#define BREVANTO_FILTER_KIND_OF(Kind, name, label) \
  template <>                                      \
  inline constexpr FilterKind kKindOf<filter_kinds::Kind> = FilterKind::Kind;
BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_OF)
#undef BREVANTO_FILTER_KIND_OF

template <class K, Halo (*HaloOf)(const K&)>
Halo typed_halo(const FilterParams& p) {
  return HaloOf(*p.get<K>());
}

// The descriptor of kind K: its halo (a function of K's settings), the name of its
// routine, the routine (null: not in this build) and its stop-checking form.
template <class K, Halo (*HaloOf)(const K&)>
constexpr FilterDescriptor describe(std::string_view routine, TileRoutine run,
                                    StopRoutine run_with_stop = nullptr) {
  return FilterDescriptor{kKindOf<K>, routine, run, run_with_stop, &typed_halo<K, HaloOf>};
}

}  // namespace brevanto
