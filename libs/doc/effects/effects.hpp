// The container of a layer's layer effects: the master switch, the effects in stored
// order, the retained PSD effects data and the PSD reference point.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/effects/effect.hpp"
#include "doc/model/shared_bytes.hpp"

namespace brevanto {

struct Effects {
  // false draws the layer as if it had no effects; the items are kept.
  bool enabled = true;
  // In stored order; one list may hold several effects of one kind.
  std::vector<effects::Effect> items;
  // The object-based effects block of a layer read from a PSD file, carried unchanged so
  // that the PSD export can tell whether `items` still match it; null (absent) for
  // effects made here.
  SharedBytes psd_raw;
  // The effects' reference point (x, y) in document pixels, as PSD stores it.
  std::optional<std::pair<double, double>> reference;

  // A copy copies every item deeply and shares `psd_raw`.

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // `enabled`, the items pairwise in order, `psd_raw` as the same block or equal bytes
  // (absent equals only absent), `reference` absent on both or equal x and y by IEEE
  // rules.
  friend bool operator==(const Effects& a, const Effects& b) {
    return a.enabled == b.enabled && a.items == b.items &&
           shared_bytes_equal(a.psd_raw, b.psd_raw) && a.reference == b.reference;
  }
};

// Debug text, every field shown, e.g.
//   Effects { enabled: true, items: [DropShadow], psd_raw: Some([1, 2]),
//             reference: Some((0.0, 2.5)) }
// A new layer's container reads
//   Effects { enabled: true, items: [], psd_raw: None, reference: None }
// It serves as a stable fingerprint of a layer's effects: equal values give equal text.
std::string to_string(const Effects& e);
std::ostream& operator<<(std::ostream& o, const Effects& e);

}  // namespace brevanto
