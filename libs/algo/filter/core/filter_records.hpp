// The list of the core filter commands, in registry order. Each record (its id, label,
// menu and traits, its one field list of record::Param keys with ranges, defaults and word
// lists, and the settings of its kind it gives, clamped as each filter's reader clamps)
// is declared beside its kind, in the filter's own header (libs/algo/filter/<family>/
// <name>.hpp, included through filter_params.hpp); the field types and their rules are
// record_rules.hpp's. The commands' summaries, dispatch rules, reading and registry rows
// are generated from this list (engine/commands/filter/), so a record says everything about
// its command's parameters.
#pragma once

#include <tuple>

#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/record_rules.hpp"

namespace brevanto::filters::records {

// The 30 filter commands in registry order.
using Core = std::tuple<GaussianBlurCmd, BlurCmd, BlurMoreCmd, SharpenCmd, SharpenMoreCmd,
                        SharpenEdgesCmd, DespeckleCmd, BoxBlurCmd, MotionBlurCmd, RadialBlurCmd,
                        SurfaceBlurCmd, UnsharpMaskCmd, SmartSharpenCmd, AddNoiseCmd, MedianCmd,
                        DustAndScratchesCmd, MosaicCmd, EmbossCmd, FindEdgesCmd, SolarizeCmd,
                        TwirlCmd, PinchCmd, SpherizeCmd, WaveCmd, RippleCmd, PolarCoordinatesCmd,
                        HighPassCmd, MinMaxCmd<false>, MinMaxCmd<true>, OffsetCmd>;

// Whether record P is one of the six fixed-setting commands.
template <class P>
constexpr bool is_preset() {
  if constexpr (requires { P::kPreset; }) return P::kPreset;
  else return false;
}

}  // namespace brevanto::filters::records
