// The list of the extended filter commands (Pixelate, Stylize, Distort, Render, Noise, Blur,
// Blur Gallery, Other, Video), in registry order, and Color to Alpha. Each record is
// declared beside its kind in the filter's own header (libs/algo/filter/<family>/<name>.hpp)
// with BREVANTO_EXT (record_rules.hpp), and its settings() in the filter's own source,
// whose defaults, clamps and word fallbacks are their own and may be wider than the ranges a
// summary advertises (Lens Flare's centre may lie outside the image, a Tilt-Shift angle is
// not clamped); the records say what a user is offered. Color to Alpha's settings read its
// colour by the command parameters' colour rule and are given beside its command
// (engine/commands/filter/). The summary `command.list` shows and the word lists dispatch
// checks (filters::validation's choice lists) come from the field lists
// (engine/commands/filter/); Lighting Effects also reads two keys its summary has never
// shown (v.hidden).
#pragma once

#include <tuple>

#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/filter_records.hpp"
#include "algo/filter/core/record_rules.hpp"

namespace brevanto::filters::ext_records {

// The 32 extended commands in registry order (Relight's row has its own handler and
// enable test; Color to Alpha is not among them: it follows the table).
using Extended = std::tuple<ColorHalftoneCmd, CrystallizeCmd, FacetCmd, FragmentCmd, MezzotintCmd,
                            PointillizeCmd, DiffuseCmd, ExtrudeCmd, OilPaintCmd, TilesCmd,
                            TraceContourCmd, WindCmd, DisplaceCmd, ShearCmd, ZigZagCmd, FibersCmd,
                            LensFlareCmd, LightingEffectsCmd, RelightCmd, ReduceNoiseCmd,
                            SmartBlurCmd, LensBlurCmd, ShapeBlurCmd, TiltShiftCmd, IrisBlurCmd,
                            FieldBlurCmd, SpinBlurCmd, PathBlurCmd, CustomCmd, HsbHslCmd,
                            DeInterlaceCmd, NtscColorsCmd>;

}  // namespace brevanto::filters::ext_records
