// The slices image resource (id 1050): the document's web slices. Version 6 is fixed
// fields with an optional descriptor of outsets behind them; versions 7 and 8 are one
// versioned descriptor. All three read into one record list; writing is always version 6,
// with the outset descriptor when any slice has a non-zero outset. Texts are Unicode
// strings read with trailing NULs removed and written without one.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/descriptor.hpp"
#include "psd/layer.hpp"

namespace brevanto::psd {

struct SliceRecord {
  std::string name;
  std::string url;
  std::string target;
  std::string message;
  std::string alt_tag;
  std::string cell_text;
  bool has_layer_id = false;
  std::int32_t layer_id = 0;
  std::array<std::int32_t, 4> bounds{};   // left, top, right, bottom
  std::array<std::int32_t, 4> outsets{};  // top, left, bottom, right
  std::int32_t id = 0;
  std::int32_t group_id = 0;
  std::int32_t origin = 0;  // 0 automatic, 1 layer-based, 2 user
  std::int32_t kind = 1;    // 0 no image, 1 image, 2 table
  std::int32_t horizontal_align = 0;
  std::int32_t vertical_align = 0;
  std::array<std::uint8_t, 4> background{};  // alpha, red, green, blue
  bool cell_text_is_html = false;
  bool operator==(const SliceRecord&) const = default;
};

struct SlicesResource {
  std::uint32_t version = 6;  // as read
  Rect bounds;
  std::string name;  // the slice group's name, or the descriptor's base name
  std::vector<SliceRecord> slices;

  // Also the fuzz entry point of the resource.
  static Result<SlicesResource> from_bytes(std::span<const std::uint8_t> data);
  Bytes to_bytes() const;
  bool operator==(const SlicesResource&) const = default;
};

// One slice from its descriptor's items (each key's first item); it can't fail.
SliceRecord slice_from_descriptor(const Descriptor& d);
// A Unicode string read as text (trailing NULs removed), and text appended as a u32 unit
// count and its units with no NUL.
Result<std::string> ustr(Reader& r);
void put_ustr(Bytes& out, std::string_view text);
// The value id of the first item under `key` when it is an "enum", as text.
std::optional<std::string> d_enum(const Descriptor& d, std::string_view key);
// The "Top ", "Left", "Btom", "Rght" of the first "bounds" item when it holds an "Objc",
// as top, left, bottom, right.
std::optional<Rect> d_bounds(const Descriptor& d);

}  // namespace brevanto::psd
