// File › Export › Color Lookup Tables: the colour change of the document's top-level, shown
// adjustment layers baked into a 3D lookup table in the text .cube form. A working document
// holds the identity lattice (N² x N pixels, red fastest, then blue along x, green along y),
// the chosen adjustment layers are stacked on it without masks or clipping, and the layer
// compositor's colours are printed. The document is never changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/file/file_cmds.hpp"

namespace brevanto {
struct Layer;
}

namespace brevanto::file_cmds {

struct ColorLookupTablesParams {
  static constexpr std::string_view kNote =
      "(selected layer IDs use original document stacking; masks are spatial and omitted)";
  std::optional<json::Value> path;
  std::optional<json::Value> size;
  std::optional<json::Value> title;
  std::optional<json::Value> scope;
  commands::LayersKey layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = "str? (.cube; omit to return the text)",
                          .bare = true,
                          .takes = record::json_type::string},
          self.path);
    v.opt(commands::Param{.key = "size",
                          .shown = "2..129=33",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.size);
    v.opt(
        commands::Param{
            .key = "title", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.title);
    v.opt(commands::Param{.key = "scope",
                          .shown = R"("all|selected"="all")",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.scope);
    v.opt(commands::Param{.key = "layers",
                          .shown = "[id,…]?",
                          .bare = true,
                          .refusal = "layers must be an array of layer IDs",
                          .unknown = "layer IDs must be unsigned integers"},
          self.layers);
  }
};

// The .cube text of the layers (bottom to top) at N points per axis; the composite's failure
// (memory) as Failed.
std::expected<std::string, EngineError> bake_cube_layers(std::uint32_t n, std::string_view title,
                                                         const std::vector<const Layer*>& layers);

// Available with a shown top-level adjustment layer; else "no document open" or "the
// document has no visible adjustment layers to export".
std::optional<std::string> has_adjustments(const Session& s);

Result color_lookup_tables(Session& s, const ColorLookupTablesParams& p);
CommandSpec color_lookup_tables_row();

}  // namespace brevanto::file_cmds
