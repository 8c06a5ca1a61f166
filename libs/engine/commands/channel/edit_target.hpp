// The plane an edit goes to: the layer's pixels, its layer mask, an alpha channel or the
// Quick Mask. A caller names it in the parameters' "target"; for a routed command without
// one, dispatch hands the channel view's target on in the call context
// (CallContext::channel_target), never inside the caller's parameters.
#pragma once

#include <cstdint>

namespace brevanto::channel_cmds {

struct Target {
  enum class Kind : std::uint8_t { Pixels, Mask, Alpha, QuickMask };
  Kind kind = Kind::Pixels;
  // The alpha channel of Alpha: any non-negative number, integers saturating at 2^64 - 1
  // and floats rounded, so that an index too large for any document still names the
  // channel that doesn't exist instead of falling back to the pixels.
  std::uint64_t index = 0;
  bool operator==(const Target&) const = default;
};

}  // namespace brevanto::channel_cmds
