// Web slices: the rectangles of a document's canvas that web export writes as the cells
// of an HTML table. The document stores only the slices somebody made (user slices and
// layer-based slices); automatic slices are never stored.
//
// Stored form (camelCase keys, unlike the rest of the document model), every key written
// in declaration order, every key optional when read:
//   Slices: {"groupName": "", "list": [slice, ...]}
//   Slice:  {"id", "groupId", "origin", "layer", "name", "rect", "kind", "url", "target",
//            "message", "alt", "cellTextIsHtml", "cellText", "horizontalAlign",
//            "verticalAlign", "background", "outsets"}
// "layer" and "background" are written as null when absent; "rect" is the Rect object
// with its four corners required; "background" is [alpha, red, green, blue].
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_fwd.hpp"
#include "geom/geom.hpp"

namespace brevanto::slices {

// How a slice came about. Stored "auto", "layer", "user".
enum class SliceOrigin : std::uint8_t { Auto, LayerBased, User };

// What a slice's cell holds. Stored "image", "noImage", "table".
enum class SliceKind : std::uint8_t { ImageSlice, NoImageSlice, TableSlice };

struct Slice {
  std::uint32_t id = 0;        // unique within the document's list
  std::uint32_t group_id = 0;  // carried to and from PSD; only stored and compared here
  SliceOrigin origin = SliceOrigin::User;
  std::optional<std::uint64_t> layer;  // the layer a layer-based slice follows
  std::string name;                    // empty: a generated name is used
  Rect rect;                           // may reach beyond the canvas or be empty
  SliceKind kind = SliceKind::ImageSlice;
  std::string url;
  std::string target;
  std::string message;
  std::string alt;
  bool cell_text_is_html = false;
  std::string cell_text;
  std::uint32_t horizontal_align = 0;
  std::uint32_t vertical_align = 0;
  std::optional<std::array<std::uint8_t, 4>> background;  // alpha, red, green, blue
  std::array<std::int32_t, 4> outsets{};                   // top, left, bottom, right

  bool operator==(const Slice&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Slice> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One document's slices. Empty when the list is empty.
struct Slices {
  std::string group_name;  // empty: users that need a group name take the base name
  std::vector<Slice> list;

  bool operator==(const Slices&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Slices> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::slices

namespace brevanto {
using slices::Slices;
}  // namespace brevanto
