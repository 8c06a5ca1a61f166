// Layer › Matting (matting/matting_cmds.cpp). Its rows are part of the table of module
// layer_menu_cmds (commands/layer_menu_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
namespace commands {
struct LayerParams;
}  // namespace commands

namespace layer_menu_cmds {

using Result = std::expected<json::Value, EngineError>;

// Matting on the active pixel layer. Defringe: colours of the band within "width" pixels
// of every transparent edge taken from further inside. Remove Black or White Matte: the
// premultiplication against black or white undone. Color Decontaminate: the edge handed to
// the decontamination service. The first three never change alpha; parameters are
// clamped, never refused.
struct DefringeParams {
  static constexpr commands::Param kWidth{"width", 1, 200};
  float width = 1.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kWidth, self.width);
  }
};
struct DecontaminateParams {
  static constexpr commands::Param kAmount{"amount", 0, 100};
  static constexpr commands::Param kRadius{"radius", 1, 100};
  float amount = 100.0f;
  float radius = 4.0f;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kAmount, self.amount);
    v.opt(kRadius, self.radius);
  }
};
Result matting_defringe(Session& s, const DefringeParams& params);
Result edit_rgba(Session& s, std::string_view label, bool white);
Result color_decontaminate(Session& s, const DecontaminateParams& params);
// In place on RGBA floats of w x h pixels; pixels with alpha at most 0.01 count as
// transparent. Fringe pixels (opaque enough, within `radius` of a transparent one) take
// the mean colour of their known neighbours, pass by pass, until no pass changes one.
void defringe(std::vector<float>& rgba, std::size_t w, std::size_t h, std::uint32_t radius);

}  // namespace layer_menu_cmds
}  // namespace brevanto
