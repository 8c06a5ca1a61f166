// The parameter records of the smart-object and smart-filter commands. Every record takes
// "layer" as the one layer reading does (a non-negative integer, else the active layer).
// The keys whose refusals the commands word themselves ("path", "index", "to", "params",
// "blend", "opacity", the switches) are held as raw JSON values, so that their handlers
// can tell a missing key from one of another type and say so in their own texts.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::smart_cmds {

using commands::Param;

// {"layer":id?} (default: combine selected layers)
struct ConvertParams {
  static constexpr std::string_view kNote = "(default: combine selected layers)";
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// {"layer":id?} with a note after the braces.
template <const std::string_view& Note>
using LayerNoted = commands::LayerParamsNoted<Note>;

// {"layer":id?,"path":str} with an optional note after the braces.
struct PathParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "path",
                .shown = "str",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.path);
  }
};
struct LinkParams : PathParams {
  static constexpr std::string_view kNote = "(writes the contents there)";
};

// {"layer":id?,"enabled":bool? (default: toggle)}
struct SwitchParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> enabled;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "enabled",
                .shown = "bool",
                .note = "default: toggle",
                .takes = record::json_type::boolean},
          self.enabled);
  }
};

// {"layer":id?,"index":u32? (0 = bottom; default top),"blend":str?,"opacity":0..1?}
struct BlendingParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> index;
  std::optional<json::Value> blend;
  std::optional<json::Value> opacity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "index",
                .shown = "u32",
                .note = "0 = bottom; default top",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    v.opt(Param{.key = "blend", .shown = "str", .takes = record::json_type::string}, self.blend);
    v.opt(Param{.key = "opacity", .shown = "0..1", .takes = record::json_type::number},
          self.opacity);
  }
};

// {"layer":id?,"index":u32?,"visible":bool? (default: toggle)}
struct VisibleParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> index;
  std::optional<json::Value> visible;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "index",
                .shown = "u32",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    v.opt(Param{.key = "visible",
                .shown = "bool",
                .note = "default: toggle",
                .takes = record::json_type::boolean},
          self.visible);
  }
};

// {"layer":id?,"index":u32?,"params":{…} (merged)}
struct FilterParamsParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> index;
  std::optional<json::Value> params;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "index",
                .shown = "u32",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    v.opt(Param{.key = "params",
                .shown = "{…}",
                .bare = true,
                .note = "merged",
                .own_type_rule = true,
                .takes = record::json_type::map},
          self.params);
  }
};

// {"layer":id?,"index":u32?}
struct IndexParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "index",
                .shown = "u32",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
  }
};

// {"layer":id?,"index":u32?,"to":u32}
struct MoveParams {
  std::optional<LayerId> layer;
  std::optional<json::Value> index;
  std::optional<json::Value> to;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "index",
                .shown = "u32",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    v.opt(Param{.key = "to",
                .shown = "u32",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.to);
  }
};

}  // namespace brevanto::smart_cmds
