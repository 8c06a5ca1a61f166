/*
 * Keeps layer-based slices in step with their layers by recomputing each such slice's rectangle
 * from its layer's current bounds plus the slice's outsets, and dropping slices whose layer no
 * longer exists. The computation reads a const document and returns an altered copy only when
 * something differs; the session hook then puts that copy in place of the active document.
 */
#include "engine/commands/slice/layer_slices.hpp"

#include <algorithm>
#include <limits>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/session/session.hpp"

namespace brevanto::slice_cmds {

namespace {

// Adds in 64 bits and clamps, so an edge near the 32-bit limit sticks there instead of wrapping:
// 2147483640 + 20 gives 2147483647.
std::int32_t follow_add(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(a) + b,
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Empty means the caller can keep its document: no slice is layer-based, or every one already
// matches its layer. Slice order is preserved.
std::optional<Document> follow_layers(const Document& doc) {
  const bool any = std::any_of(doc.slices.list.begin(), doc.slices.list.end(),
                               [](const slices::Slice& sl) { return sl.origin == slices::SliceOrigin::LayerBased; });
  if (!any) return std::nullopt;
  std::vector<slices::Slice> list;
  list.reserve(doc.slices.list.size());
  bool changed = false;
  for (const slices::Slice& sl : doc.slices.list) {
    if (sl.origin != slices::SliceOrigin::LayerBased) {
      list.push_back(sl);
      continue;
    }
    const Layer* l = sl.layer ? doc.layer(LayerId{*sl.layer}) : nullptr;
    if (l == nullptr) {
      changed = true;  // its layer is gone, and so is the slice
      continue;
    }
    Rect r = layer_bounds(*l);
    // Empty bounds take no outsets, which could otherwise turn them into a visible area; the slice
    // itself stays in the list. Otherwise left 10 with outset 4 becomes 6, and right 50 with
    // outset 3 becomes 53.
    if (!r.is_empty()) {
      // Outsets: top, left, bottom, right.
      r = Rect{follow_add(r.x0, -static_cast<std::int64_t>(sl.outsets[1])), follow_add(r.y0, -static_cast<std::int64_t>(sl.outsets[0])),
               follow_add(r.x1, sl.outsets[3]), follow_add(r.y1, sl.outsets[2])};
    }
    slices::Slice next = sl;
    if (next.rect != r) next.rect = r, changed = true;
    list.push_back(std::move(next));
  }
  if (!changed) return std::nullopt;
  Document out = doc;
  out.slices.list = std::move(list);
  return out;
}

// Does nothing without an active document, and leaves the current document pointer untouched when
// no slice moved or vanished.
void follow_after(Session& s, std::string_view) {
  if (DocState* st = s.active_state())
    if (auto followed = follow_layers(*st->doc))
      st->put_in_place(std::make_shared<const Document>(std::move(*followed)));
}

}  // namespace brevanto::slice_cmds
