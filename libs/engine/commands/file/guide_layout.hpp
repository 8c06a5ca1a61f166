// Guide layouts: columns, rows and margin guides over the canvas or the selected
// artboards, merged with the document's guides (two positions of one list closer than
// 0.01 pixel are one guide); guides along a shape's bounds; clearing the canvas guides.
// Positions are 64-bit floats in document pixels and never rounded. The layout's parameter
// errors name their key without backticks ("columns must be a whole number").
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/channel.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Document;

namespace guide_layout {

struct Params {
  std::optional<json::Value> columns, width, gutter, rows, height, row_gutter, margin, center_columns,
      clear_existing, target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "columns",
                .shown = "n=0",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.columns);
    v.opt(Param{.key = "width",
                .shown = "px?",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.width);
    v.opt(Param{.key = "gutter",
                .shown = "px=0",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.gutter);
    v.opt(Param{.key = "rows",
                .shown = "n=0",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.rows);
    v.opt(Param{.key = "height",
                .shown = "px?",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.height);
    v.opt(Param{.key = "rowGutter",
                .shown = "px=gutter",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.row_gutter);
    v.opt(Param{.key = "margin",
                .shown = "px|[top,left,bottom,right]=0",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::number | record::json_type::sequence},
          self.margin);
    v.opt(Param{.key = "centerColumns",
                .shown = "bool=false",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.center_columns);
    v.opt(Param{.key = "clearExisting",
                .shown = "bool=false",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.clear_existing);
    v.opt(Param{.key = "target",
                .shown = R"("document|selectedArtboards"="document")",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.target);
  }
};

struct Layout {
  std::vector<double> vertical;    // new x positions, in the order made
  std::vector<double> horizontal;  // new y positions
  Guides merged;                   // the document's guides afterwards
};

// Appends `p` unless it lies within 0.01 of a position already there; a position that is
// not finite fails with "guide coordinates exceed the supported range".
std::expected<void, std::string> push_unique(std::vector<double>& list, double p);

// The rectangles of the artboards holding a selected layer (an artboard holds itself), in
// the document's artboard order.
std::vector<Rect> selected_artboards(const Session& s);

// Validates, lays out and merges; changes nothing.
std::expected<Layout, EngineError> calculate(const Session& s, const Params& p);

}  // namespace guide_layout

namespace file_cmds {
std::expected<json::Value, EngineError> new_guide_layout(Session& s, const guide_layout::Params& p);
std::expected<json::Value, EngineError> guides_from_shape(Session& s, const commands::LayerParams& p);
std::expected<json::Value, EngineError> clear_canvas_guides(Session& s, const commands::NoParams& p);
std::optional<std::string> has_shape(const Session& s);
}  // namespace file_cmds

}  // namespace brevanto
