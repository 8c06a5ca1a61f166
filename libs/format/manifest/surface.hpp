// The stored records of rasters in a native manifest: a surface as its pixel format, its
// default pixel in hexadecimal and one reference per stored tile naming the tile's content
// object. The records hold no pixels: the bytes of each tile live in the bundle as a
// separate object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/color.hpp"
#include "doc/model/channel.hpp"

namespace brevanto::manifest {

// One stored tile: its column and row (pixel coordinate shifted right by 8) and the name
// of its content object. All three keys required.
struct TileRef {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::string hash;

  bool operator==(const TileRef&) const = default;

  void serialize(Sink& s) const;
  static record::Result<TileRef> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A surface: its format ({"mode", "sample", "alpha"}), its encoded default pixel as
// lower-case hex ("default") and its stored tiles in ascending (column, row) order. All
// three keys required; "tiles" is written as [] when no tile is stored.
struct SurfaceM {
  PixelFormat format;
  std::string default_;
  std::vector<TileRef> tiles;

  bool operator==(const SurfaceM&) const = default;

  void serialize(Sink& s) const;
  static record::Result<SurfaceM> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::manifest
