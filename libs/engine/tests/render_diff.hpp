// Repaint damage checked against pixels: a full render of a document, the bounding box of
// what differs between two renders, and whether a damage answer covers it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "geom/geom.hpp"

namespace brevanto::render_diff {

// The compositor blends a layer with effects over the whole render tile it meets, and
// where the effects draw nothing that blend is not always an exact identity: untouched
// pixels over a translucent backdrop can move by an ulp (about 3e-8). Such drift is
// invisible; a component that moved by more than this counts as changed.
inline constexpr float kRenderDrift = 1e-6f;

// The bounding box of every pixel that differs between two renders of one rectangle.
inline Rect changed_pixels(const Buffer& a, const Buffer& b) {
  Rect acc{};
  for (std::int32_t y = a.rect.y0; y < a.rect.y1; ++y)
    for (std::int32_t x = a.rect.x0; x < a.rect.x1; ++x) {
      const Px& p = a.at(x, y);
      const Px& q = b.at(x, y);
      for (std::size_t c = 0; c < 4; ++c)
        if (!(std::fabs(p[c] - q[c]) <= kRenderDrift)) {
          acc = Rect::union_(acc, Rect{x, y, x + 1, y + 1});
          break;
        }
    }
  return acc;
}

// No bound (repaint everything) covers every change; a bound must hold the changed box.
inline bool covers(const std::optional<Rect>& damage, const Rect& changed) {
  if (!damage || changed.is_empty()) return true;
  return damage->x0 <= changed.x0 && damage->y0 <= changed.y0 && changed.x1 <= damage->x1 &&
         changed.y1 <= damage->y1;
}

inline bool covers(const Damage& damage, const Rect& changed) {
  return damage.whole || covers(std::optional<Rect>(damage.region), changed);
}

inline std::string describe(const std::optional<Rect>& r) {
  if (!r) return "whole document";
  return "(" + std::to_string(r->x0) + ", " + std::to_string(r->y0) + ", " + std::to_string(r->x1) +
         ", " + std::to_string(r->y1) + ")";
}

inline std::string describe(const Damage& d) {
  return d.whole ? describe(std::nullopt) : describe(std::optional<Rect>(d.region));
}

// The whole canvas rendered in tiles of 256, as the canvas shows it.
inline Buffer render_all(const std::shared_ptr<const Document>& d) {
  auto r = render_tiled(
      d, Rect{0, 0, static_cast<std::int32_t>(d->width), static_cast<std::int32_t>(d->height)},
      256);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : Buffer();
}

}  // namespace brevanto::render_diff
