/*
 * Decides how little of a canvas texture must be redrawn when it moves from one revision and
 * preview key to another. damage_since recovers the preview key the texture was drawn with, then
 * tries the logs in a fixed order and takes the first one whose document, revision and keys fit.
 * Rectangles for the old and the new state are joined, so the old preview is erased as well as the
 * new one drawn. When nothing fits, the result is none and the whole texture is refreshed.
 */
#include "interface/display/canvas/damage.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "compose/effects/effect_queries.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::interface::canvas {

// Sums run in 64 bits, so a group's margin plus its children's reach cannot overflow before the
// clamp. A group with margin 10 over children of 4 and 7 gives 17: siblings compete, nesting adds.
// A hidden group is skipped with its children.
std::int32_t effect_reach(const LayerList& layers) {
  std::int32_t best = 0;
  for (const Layer& l : layers) {
    if (!l.visible) continue;
    std::int64_t r = effects_margin(l);
    if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value)) r += effect_reach(g->children);
    best = std::int32_t(std::clamp<std::int64_t>(std::max<std::int64_t>(best, r), 0,
                                                 std::numeric_limits<std::int32_t>::max()));
  }
  return best;
}

Rect grow(const Rect& r, std::int32_t reach) {
  // An empty rectangle must stay empty, or "nothing to refresh" would grow into a real area.
  if (r.is_empty() || reach == 0) return r;
  auto sat = [](std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
  };
  return Rect{sat(std::int64_t{r.x0} - reach), sat(std::int64_t{r.y0} - reach),
              sat(std::int64_t{r.x1} + reach), sat(std::int64_t{r.y1} + reach)};
}

std::optional<Rect> KeyedLog::find(std::uint64_t key) const {
  // Key 0 stands for the picture without a preview. Other keys are searched from the newest entry
  // back, so a key logged twice yields its latest rectangle.
  if (key == 0) return before;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->first == key) return it->second;
  return std::nullopt;
}

namespace {

Rect union_from(const std::vector<Rect>& rects, std::size_t start) {
  Rect u;
  for (std::size_t i = start; i < rects.size(); ++i) u = Rect::union_(u, rects[i]);
  return u;
}

// The index a key names in a list that starts at `base`, when it lies inside the list.
std::int32_t sat_add(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::clamp<std::int64_t>(std::int64_t{a} + b, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::size_t> index_of(std::uint64_t key, std::uint64_t base, std::size_t count) {
  // Tested before the subtraction, which is unsigned and would wrap for a key below the base.
  if (key < base) return std::nullopt;
  const std::uint64_t i = key - base;
  if (i >= count) return std::nullopt;
  return std::size_t(i);
}

}  // namespace

std::optional<Rect> damage_since(const DamageLogs& logs, const DamageSlot& slot, std::uint64_t r0,
                                 std::uint64_t k0, std::uint64_t r1, std::uint64_t p1,
                                 std::uint64_t d1, const std::optional<Rect>& D) {
  // The combined key is preview key XOR conversion key, so a second XOR gives the preview key
  // back. This holds only while the conversion is unchanged; otherwise p0 is a mixed value that
  // normally fits no log.
  const std::uint64_t p0 = k0 ^ d1;
  const std::int32_t reach = slot.reach;
  // 1. A committed stroke one revision on.
  if (const auto& c = logs.committed_stroke;
      c && r1 == r0 + 1 && c->doc == slot.doc && c->revision == r1) {
    // A stroke key is base_key plus the number of rectangles already drawn. With base_key 50 and
    // four rectangles, p0 = 52 means two are on the texture, so only rectangles 2 and 3 are
    // joined.
    std::optional<std::size_t> start;
    if (p0 == 0)
      start = 0;
    else if (p0 >= c->base_key && p0 - c->base_key <= c->rects.size())
      start = std::size_t(p0 - c->base_key);
    if (start) return grow(union_from(c->rects, *start), reach);
  }
  // 2. Neither the preview nor the display changed. The slot's damage is that of its last
  //    change only, so it answers for one revision at most (two edits between frames,
  //    such as a floating selection committed before the command that committed it, need
  //    a full refresh).
  if (k0 == (p1 ^ d1) && r1 <= r0 + 1) return D;
  // 3. The same revision under a text-box transform or an adjustment preview.
  if (r0 == r1) {
    if (const auto& t = logs.type_transform; t && t->doc == slot.doc && t->revision == r1) {
      const auto a = t->find(p0), b = t->find(p1);
      if (a && b) return grow(Rect::union_(*a, *b), reach);
    }
    if (const auto& ad = logs.adjust; ad && ad->doc == slot.doc && ad->revision == r1) {
      const std::uint64_t prefix = keys::adjust_prefix(ad->generation);
      const bool to_preview = p0 == 0 && p1 != 0 && keys::same_prefix(p1, prefix);
      const bool within = keys::same_prefix(p0, prefix) && (p1 == 0 || keys::same_prefix(p1, prefix));
      if (to_preview || within) return ad->region;
    }
  }
  // 4. Another preview key over the same picture.
  const bool empty_step = r1 == r0 + 1 && D && D->is_empty();
  // A revision whose damage is empty left the picture as it was, so the move log of r1 also serves
  // a texture still at r0.
  if ((r0 == r1 || empty_step) && p0 != p1) {
    if (const auto& m = logs.move; m && m->doc == slot.doc && m->revision == r1 && m->bounds) {
      auto offset = [&](std::uint64_t k) -> std::optional<std::array<std::int32_t, 2>> {
        if (k == 0) return std::array<std::int32_t, 2>{0, 0};
        const auto i = index_of(k, keys::move_base, m->offsets.size());
        if (!i) return std::nullopt;
        return m->offsets[*i];
      };
      const auto a = offset(p0), b = offset(p1);
      if (a && b) {
        auto moved = [&](std::array<std::int32_t, 2> o) {
          const Rect& r = *m->bounds;
          const Rect shifted = grow(
              Rect{sat_add(r.x0, o[0]), sat_add(r.y0, o[1]), sat_add(r.x1, o[0]), sat_add(r.y1, o[1])}, 1);
          // In x, bounds 10 to 20 moved by 5 and grown by 1 give 14 to 26; joined with offset 0 (9
          // to 21) that is 9 to 26. The reach is added after clipping and may extend past the
          // clip.
          const Rect c = Rect::intersect(shifted, m->clip);
          return c.is_empty() ? Rect{} : c;
        };
        return grow(Rect::union_(moved(*a), moved(*b)), reach);
      }
    }
    if (r0 == r1) {
      if (const auto& pt = logs.patch; pt && pt->doc == slot.doc && pt->revision == r1) {
        auto rect = [&](std::uint64_t k) -> std::optional<Rect> {
          if (k == 0) return Rect{};
          const auto i = index_of(k, keys::patch_base, pt->rects.size());
          if (!i) return std::nullopt;
          return pt->rects[*i];
        };
        const auto a = rect(p0), b = rect(p1);
        if (a && b) return grow(Rect::union_(*a, *b), reach);
      }
      // Only a blend preview that is current: it cached one of the two keys.
      if (const auto& bl = logs.blend; bl && bl->doc == slot.doc && bl->revision == r1 && bl->bounds) {
        const bool k0ok = p0 == 0 || keys::is_blend_hover(p0);
        const bool k1ok = p1 == 0 || keys::is_blend_hover(p1);
        // The zero test keeps an unset log key from matching a texture without a preview.
        const bool current = bl->key != 0 && (bl->key == p0 || bl->key == p1);
        if (k0ok && k1ok && !(p0 == 0 && p1 == 0) && current) return grow(*bl->bounds, reach);
      }
      if (const auto& f = logs.font_hover; f && f->doc == slot.doc && f->revision == r1) {
        const auto a = f->find(p0), b = f->find(p1);
        if (a && b) return grow(Rect::union_(*a, *b), reach);
      }
    }
  }
  // 5. A live stroke in progress.
  if (const auto& ls = logs.live_stroke;
      ls && r0 == r1 && ls->doc == slot.doc && ls->revision == r1 && p1 == ls->base_key + ls->rects.size()) {
    std::optional<std::size_t> start;
    if (p0 == 0)
      start = 0;
    else if (p0 >= ls->base_key && p0 - ls->base_key <= ls->rects.size())
      start = std::size_t(p0 - ls->base_key);
    if (start) {
      if (*start == ls->rects.size()) return Rect{};
      // The stroke's own reach applies here, not the slot's.
      return grow(union_from(ls->rects, *start), ls->reach);
    }
  }
  // 6. Nothing proven.
  return std::nullopt;
}

}  // namespace brevanto::interface::canvas
