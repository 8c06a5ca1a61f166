// The plane an edit goes to: the layer's pixels, its layer mask, an alpha channel or the
// Quick Mask. A caller names it in the parameters' "target"; for a routed command without
// one, dispatch hands the channel view's target on in the call context
// (CallContext::channel_target), never inside the caller's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevanto {
namespace json {
class Value;
}

namespace channel_cmds {

struct Target {
  enum class Kind : std::uint8_t { Pixels, Mask, Alpha, QuickMask };
  Kind kind = Kind::Pixels;
  // The alpha channel of Alpha: any non-negative number, integers saturating at 2^64 - 1
  // and floats rounded, so that an index too large for any document still names the
  // channel that doesn't exist instead of falling back to the pixels.
  std::uint64_t index = 0;
  bool operator==(const Target&) const = default;
};

// The plane a "target" value names: "pixels", "mask", "quickMask", {"channel": i} (i any
// non-negative number, as Target::index says); nothing for any other value.
std::optional<Target> target_form(const json::Value& value);

// target_form's plane, Pixels for any other value.
Target target_value(const json::Value& value);

// The refusal of a "target" that names no plane (the filters' and the adjustments').
inline constexpr std::string_view kTargetRefusal = "`target` must be pixels, mask, quickMask or {\"channel\":index}";

// The "target" parameter of a command's record (listed with `v.hidden("target", ...)`
// where the summary does not show it): whether the key was given, whatever its value, and
// the plane that value names. channel_cmds::target_of(Session, TargetParam) adds the
// call context's target for a key left out. `malformed`: given, not null, and naming no
// plane (target_form), which reads as the pixels; the commands that refuse it say
// kTargetRefusal.
struct TargetParam {
  bool given = false;
  Target value;
  bool malformed = false;
};

}  // namespace channel_cmds
}  // namespace brevanto
