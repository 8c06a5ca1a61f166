// Patterns: named blocks of pixels that pattern fills, pattern overlays and textures
// repeat. Documents and the pattern library keep plain lists of them; fills and effects
// refer to one by identifier and name, resolved with pattern::find.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "raster/surface.hpp"

namespace brevanto::pattern {

struct Pattern {
  // 36 characters shaped like a UUID (8-4-4-4-12 lowercase hex digits), computed from the
  // name, size, pixel format and pixels, so the same pattern made twice, in any run, gets
  // the same identifier.
  std::string id;
  // As given, not trimmed (names from other editors may end in NULs or be localisation
  // keys; see display_name).
  std::string name;
  // The pixels are the rectangle (0, 0)-(width, height) of this surface; its pixel format
  // is the pattern's. Pixels outside the rectangle are kept but take no part in the id.
  Surface surface;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // A pattern over `surface` (taken over unchanged, not cropped) with its id computed.
  static Pattern create(std::string_view name, Surface surface, std::uint32_t width,
                        std::uint32_t height);

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Copying copies the texts and shares the surface's tiles.
  // Equal when width, height, id, name and surface (storage equality) are all equal.
  bool operator==(const Pattern& o) const {
    return width == o.width && height == o.height && id == o.id && name == o.name &&
           surface == o.surface;
  }
};

// The name as shown to users and used for loose matching: trailing NULs removed, and a
// localisation key "$$$/Some/Key=Text" reduced to the text after its first "=". A view
// into `name`, never a new string.
std::string_view display_name(std::string_view name);

// The first pattern of the list with this id (when the id is not empty); failing that,
// the first whose name equals `name` byte for byte; failing that, the first whose
// display name equals the display name of `name` with ASCII letters compared without
// case. Nothing when the name is empty and the id found nothing. The result points into
// `patterns`.
const Pattern* find(std::span<const Pattern> patterns, std::string_view id,
                    std::string_view name);

}  // namespace brevanto::pattern
