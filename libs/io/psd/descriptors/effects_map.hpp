// Layer styles as PSD files keep them, translated to the document's effects and back.
//
// The object-based block ("lmfx", "lfx2", "lfxs": a u32 version, then a versioned action
// descriptor) holds "masterFXSwitch" and one sub-descriptor per effect, under the keys of
// the effect key table (a single key per kind, and for shadows, colour and gradient
// overlays and strokes a list key that holds several). Reading walks the table in its
// order, so the effects come back grouped by kind in that order; a key that is missing or
// holds another kind of value gives its field's default, keys not known are ignored, and
// nothing is reported. Writing is the inverse for every field PSD carries: reading back
// what `write_lfx2` wrote gives the same effects, except that further glows, bevels,
// satins and pattern overlays of a kind (no list key) are dropped, a glow's pattern paint
// becomes opaque white, blend modes without a PSD id become Normal and a bevel's
// highlight and shadow come back enabled.
//
// The legacy "lrFX" block of older files (binary records of shadows, glows and a solid
// fill) is read only; a block cut short gives no effects at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "doc/effects/effect.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::effects_map {

// The master switch and the effects in the order read.
using Parsed = std::pair<bool, std::vector<effects::Effect>>;

// An object-based effects block; none when it is shorter than 4 bytes or its descriptor
// can't be read.
std::optional<Parsed> parse_lfx2(std::span<const std::uint8_t> data);
// One effect's sub-descriptor under the table key `key`; none when its "present" says
// false (or the key is not in the table).
std::optional<effects::Effect> parse_one(std::string_view key, const psd::Descriptor& d);
// The record of one sub-descriptor of each shape.
effects::Shadow parse_shadow(const psd::Descriptor& d, bool inner);
effects::Glow parse_glow(const psd::Descriptor& d, bool inner);
effects::StrokeFx parse_stroke(const psd::Descriptor& d);
effects::Bevel parse_bevel(const psd::Descriptor& d);
// "enab", "Md  " and "Opct" (percent), with the kind's defaults.
effects::FxCommon common(const psd::Descriptor& d, BlendMode default_blend, float default_opacity);
// The colour of the first "Clr " item; opaque black when it can't be read.
Color color(const psd::Descriptor& d);
// The contour under `key` ("TrnS", "MpgS"): Linear when missing or the straight line.
effects::Contour contour(const psd::Descriptor& d, std::string_view key);
// The gradient of a glow, stroke or gradient overlay: "Grad" baked into plain stops when
// its midpoints, smoothness or method need it, and the geometry items beside it.
effects::Gradient gradient_from(const psd::Descriptor& d);
// A PSD blend-mode id (4-character code or string, compared byte for byte) as a mode;
// none for an id not known.
std::optional<BlendMode> blend_from_id(std::span<const std::uint8_t> id);

// The legacy block's drop and inner shadows, glows and solid fills, in record order, with
// the master switch on; none when a record header or a known record runs past the end.
std::optional<Parsed> parse_lrfx(std::span<const std::uint8_t> data);

// The payload of an "lfx2" block for the master switch and the effects. Never fails.
psd::Bytes write_lfx2(bool enabled, std::span<const effects::Effect> items);
// One effect's table key and descriptor.
std::pair<std::string_view, psd::Descriptor> write_one(const effects::Effect& e);
// The "Md  " value of a blend mode ("Nrml" for the modes without a PSD id).
psd::Value blend_value(BlendMode m);
// A contour as its "ShpC" descriptor.
psd::Descriptor contour_value(const effects::Contour& c);

}  // namespace brevanto::io::effects_map
