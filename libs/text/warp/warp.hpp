// Text warp styles: a text layer's stored warp (its style in the PSD naming, "warpArc" …
// "warpTwist", with a bend and two distortions in percent) prepared as the style warp that
// the renderer maps glyph points through, and the translation of style names between the
// PSD naming (the stored form) and the short naming of commands and dialogs ("arc" …
// "twist", "none"). Nothing here reports an error: anything unusable gives no result,
// which callers read as no warp or as a bad style name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "doc/text/text_model.hpp"
#include "geom/warp.hpp"

namespace brevanto::text::warp {

struct Warp {
  // The prepared warp of `warp` over the rectangle (x0, y0, x1, y1) in text space: only
  // the fifteen styles arc … twist, each only under its exact PSD name; none when the
  // rectangle is empty or when bend and both distortions are all 0. Bend and distortions
  // are the percentages / 100 clamped to [-1, 1] (not finite: 0); the prepared warp is
  // vertical when the stored one is not horizontal.
  static std::optional<StyleWarp> create(const TextWarp& warp, const std::array<float, 4>& rect);
};

// The short name of a PSD style name, exactly as spelled ("warpShellLower" gives
// "shellLower", "warpNone" gives "none"); any other text gives nothing.
std::optional<std::string_view> short_style(std::string_view text);
// The PSD style name of a short or PSD name, ASCII letters in any case ("ARC", "warparc"
// give "warpArc"; "none" and "warpnone" give "warpNone"). White space is not removed, and
// "custom" gives nothing.
std::optional<std::string_view> psd_style(std::string_view text);

}  // namespace brevanto::text::warp
