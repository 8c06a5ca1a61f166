// The parameter records of the mode family's rows: each lists its fields once for the
// summary, the schema, the reading and the registry-wide fuzz test. A value of another JSON
// type leaves a field at its default, as the one reader does, except where a field says
// otherwise: Indexed Color's "colors" refuses any value given that is no integral number
// in 2..256, and the fields that tell a given null from a missing key are Given.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::mode_cmds {

// Indexed Color's "colors": any value given is taken; one that is not a finite integral
// number from 2 to 256 marks the field refused ("colors must be an integer from 2 to 256").
struct ColorCount {
  double value = 256;
  bool refused = false;
  static constexpr record::ParamKind kKind = record::ParamKind::Number;
  static bool take(const json::Value& v, ColorCount& out) {
    const json::Number* n = v.if_number();
    const double c = n != nullptr ? n->as_f64() : std::nan("");
    out.refused = !std::isfinite(c) || c != std::floor(c) || c < 2 || c > 256;
    if (!out.refused) out.value = c;
    return true;
  }
};

struct RotateArbitraryParams {
  double angle = 0;
  std::string direction = "cw";
  std::string interpolation = "bicubic";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{"angle", -359.99, 359.99}, self.angle);
    v.opt(commands::Param{.key = "direction", .words = "cw|ccw"}, self.direction);
    v.opt(commands::Param{.key = "interpolation", .words = "bicubic|bilinear|nearest"}, self.interpolation);
  }
};

struct IndexedColorParams {
  std::string palette = "selective";
  ColorCount colors;
  std::string forced = "blackWhite";
  bool transparency = true;
  std::string dither = "diffusion";
  double amount = 75;
  static constexpr std::string_view kNote = "(flattens)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "palette", .words = "selective|perceptual|adaptive|exact|systemMac|systemWindows|web|uniform"},
          self.palette);
    v.opt(commands::Param{"colors", 2, 256}, self.colors);
    v.opt(commands::Param{.key = "forced", .words = "blackWhite|none|primaries|web"}, self.forced);
    v.opt("transparency", self.transparency);
    v.opt(commands::Param{.key = "dither", .words = "diffusion|none|pattern|noise"}, self.dither);
    v.opt(commands::Param{"amount", 0, 100}, self.amount);
  }
};

struct ColorTableParams {
  std::string table = "custom";
  json::Value colors, entries;
  commands::Given<json::Value> transparent;  // null removes the index; missing keeps it
  static constexpr std::string_view kNote =
      "(colors: [\"#rrggbb\", …]; entries: {\"index\": \"#rrggbb\"}; transparent: index|null)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "table", .words = "custom|blackBody|grayscale|spectrum|systemMac|systemWindows|web"},
          self.table);
    v.opt(commands::Param{.key = "colors", .takes = record::json_type::sequence}, self.colors);
    v.opt(commands::Param{.key = "entries", .takes = record::json_type::map}, self.entries);
    v.opt(commands::Param{.key = "transparent", .takes = record::json_type::number},
          self.transparent);
  }
};

struct BitmapParams {
  std::string method = "diffusion";
  double frequency = 53;
  double angle = 45;
  std::string shape = "round";
  static constexpr std::string_view kNote = "(halftone frequency in lines/inch; flattens)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "method", .words = "diffusion|threshold|pattern|halftone"}, self.method);
    v.opt(commands::Param{"frequency", 1, 999}, self.frequency);
    v.opt(commands::Param{"angle", -180, 180}, self.angle);
    v.opt(commands::Param{.key = "shape", .words = "round|ellipse|line|square|diamond|cross"}, self.shape);
  }
};

struct DuotoneParams {
  std::string type = "duotone";
  commands::Given<json::Value> inks;  // missing: the default inks; anything but an array: refused
  static constexpr std::string_view kNote =
      "(inks: [{\"name\",\"color\":\"#rrggbb\",\"curve\":[[in,out],…] in 0..100}, …])";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "type", .words = "duotone|monotone|tritone|quadtone"}, self.type);
    v.opt(
        commands::Param{.key = "inks", .own_type_rule = true, .takes = record::json_type::sequence},
        self.inks);
  }
};

// One ink object of Duotone's "inks": each member as given, checked by the handler.
struct InkForm {
  commands::forms::Member name = nullptr, color = nullptr, curve = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("name", self.name, commands::forms::member);
    v.opt_with("color", self.color, commands::forms::member);
    v.opt_with("curve", self.curve, commands::forms::member);
  }
};

}  // namespace brevanto::mode_cmds
