// The stored record of an alpha channel in a native manifest: the channel's own field list,
// its surface as a SurfaceM (manifest/stored.hpp).
#pragma once

#include <string_view>

#include "doc/model/channel.hpp"
#include "format/manifest/stored.hpp"

namespace brevanto::manifest {

// "name" and "surface" are required; the others default to no spot ink, opaque red (not
// the channel's own default colour), 0.5 and "maskedAreas". The writer writes all six
// keys, "spot" as null when absent.
template <>
struct StoredTraits<AlphaChannel> {
  static constexpr std::string_view name = "ChannelM";
  static constexpr bool finite_read = true;
  static AlphaChannel defaults();
};
using ChannelM = Stored<AlphaChannel>;

}  // namespace brevanto::manifest
