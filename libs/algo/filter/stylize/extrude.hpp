// Extrude: the kind's settings (filter_kinds::Extrude) and the parameter records of the commands
// that run it. Its halo, tile routine and descriptor are in extrude.cpp.
#pragma once

#include "algo/filter/core/record_rules.hpp"

namespace brevanto {

namespace filter_kinds {

struct Extrude {
  ExtrudeType kind{};
  float size = 0.0f;
  float depth = 0.0f;
  bool levelBased = false;
  bool solidFront = false;
  bool maskIncomplete = false;
  std::uint32_t seed = 0;
  bool operator==(const Extrude&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("kind", self.kind);
    v("size", self.size);
    v("depth", self.depth);
    v("levelBased", self.levelBased);
    v("solidFront", self.solidFront);
    v("maskIncomplete", self.maskIncomplete);
    v("seed", self.seed);
  }
};

}  // namespace filter_kinds

namespace filters::ext_records {

BREVANTO_EXT(ExtrudeCmd, Extrude, "filter.stylize.extrude", "Extrude…", kStylize)
  std::string type;
  double size = 30, depth = 30;
  std::string depthMode;
  std::optional<bool> solidFrontFaces, maskIncompleteBlocks;
  ExtSeed seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "type", .words = "blocks|pyramids", .fallback = "blocks"}, self.type)
        .opt(Param{.key = "size", .min = 2, .max = 255}, self.size)
        .opt(Param{.key = "depth", .min = 1, .max = 255}, self.depth)
        .opt(Param{.key = "depthMode", .words = "random|levelBased", .fallback = "random"}, self.depthMode)
        .opt(Param{.key = "solidFrontFaces", .shown = "bool", .bare = true, .fallback = "false"}, self.solidFrontFaces)
        .opt(Param{.key = "maskIncompleteBlocks", .shown = "bool", .bare = true, .fallback = "false"},
             self.maskIncompleteBlocks)
        .opt("seed", self.seed);
  }
};

}  // namespace filters::ext_records

}  // namespace brevanto
