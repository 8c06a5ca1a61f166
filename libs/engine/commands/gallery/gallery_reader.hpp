// The Filter Gallery's JSON readers: an effect stack from command parameters (or from its
// stored form, as a smart filter or a report writes it), the colours of an effect, the
// catalogue answer and the check of an effect's choice words. Pure functions of their
// arguments; the interface's preview workers use them too.
//
// The stored form of a stack writes each effect as {"filter", "values", "foreground",
// "background", "color"} (GalleryEffect::serialize); command JSON gives the parameters
// under "params" or on the entry itself. The reader takes "params" when it is an object,
// else "values" when that is an object (the stored form; a null there is the non-finite
// value the writer wrote as null), else the entry; colours come from that object, then (in
// the stored form) the entry, then the command's top level ("glowColor", or the stored
// "color"). So every stack
// the program reports reads back as the same stack.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter/core/filter_params.hpp"
#include "base/json.hpp"

namespace brevanto::gallery_cmds {

inline constexpr std::string_view kGalleryId = "filter.filterGallery";
inline constexpr std::string_view kEffectPrefix = "filter.gallery.";
inline constexpr std::size_t kMaxEffects = 32;

// "#rrggbb" (a pair that is not hexadecimal gives 0; alpha 1) or an array of at least three
// elements (non-numbers give 0; alpha the fourth when it is a number, else 1); else none.
std::optional<GalleryColour> colour(const json::Value* v);

// One effect: the defaults, then the parameters of `obj` by the value table, then the
// colours from `obj`, else from `root` (null: no fallback). Never fails.
GalleryEffect effect_from_json(GalleryFilter f, const json::Value& obj, const json::Value& root);

// The stack of a "filter.filterGallery" command (or a stored stack): empty when there is no
// "effects" array; the first failure as its message.
std::expected<std::vector<GalleryEffect>, std::string> effects_from_json(const json::Value& params);

// The settings of a Filter Gallery id, or nothing for any other id.
std::optional<FilterParams> params_for(std::string_view id, const json::Value& params);

// The catalogue: {"categories": [...], "filters": [{"category", "command", "key", "name",
// "params"}, ...]}.
json::Value catalogue();

// The first choice parameter of `params` holding no word of its effect (ASCII case
// ignored), as "`name` must be one of a|b|c"; nothing when all pass.
std::optional<std::string> check_choices(GalleryFilter f, const json::Value& params);

// The validation of a Filter Gallery command's parameters: check_choices on an effect
// command, on every entry of a stack (visible or not) whose "filter" names an effect, as
// "effect {i}: ..."; nothing for other ids.
std::optional<std::string> validate(std::string_view id, const json::Value& params);

// Whether the runner adds the session's colours to this command's parameters:
// "filter.filterGallery" always, an effect command when its effect takes colours.
bool takes_session_colours(std::string_view id);

// The effect of an effect command's id, or nothing.
std::optional<GalleryFilter> effect_of_id(std::string_view id);

}  // namespace brevanto::gallery_cmds
