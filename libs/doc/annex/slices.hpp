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
//
// auto_slices, resolve and base_name are the pure functions every user of slices goes
// through: the automatic slices that fill what the stored ones leave uncovered, the
// document's effective slice list in reading order, and the stem of slice names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Document;
}  // namespace brevanto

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

// One entry of a document's effective slice list. It carries no other attribute: users
// that need a stored slice's link, texts or colours look it up by `id`.
struct ResolvedSlice {
  std::string name;                // the stored name, or the generated one
  std::optional<std::uint32_t> id;  // the stored slice's id; none for an automatic slice
  std::size_t number = 0;          // 1-based position in the resolved list
  Rect rect;                       // clipped to the canvas, never empty
  SliceOrigin origin = SliceOrigin::Auto;    // Auto for an automatic slice
  SliceKind kind = SliceKind::ImageSlice;   // ImageSlice for an automatic slice

  bool operator==(const ResolvedSlice&) const = default;
};

// The part of `canvas` that the `taken` rectangles leave uncovered, cut along the grid of
// their edges (each clipped to the canvas): per grid row the runs of uncovered cells, each
// merged into the first earlier rectangle with the same column span that ends where the
// run begins. Ordered by top edge, then left edge. Nothing for an empty canvas.
std::vector<Rect> auto_slices(const Rect& canvas, std::span<const Rect> taken);

// The document's stored slices clipped to the canvas (0, 0, width, height), dropping those
// left empty, plus the automatic slices of the rest; sorted stably by top edge, then left
// edge; numbered from 1 and named: a stored slice by its own name when it has one, others
// by the base name alone when the list has one entry, else "<base>_NN" (at least two
// digits).
std::vector<ResolvedSlice> resolve(const Document& doc);

// The stem of slice names and image file names: the document's name without its last
// "." and what follows, every character that is neither alphanumeric (Unicode) nor "-"
// replaced by "_"; "Untitled" when nothing remains.
std::string base_name(const Document& doc);
// The same for a name.
std::string base_name(std::string_view name);

}  // namespace brevanto::slices

namespace brevanto {
using slices::Slices;
}  // namespace brevanto
