// The JSON reports automation clients read: the session with its open documents, one
// document with its layer tree and annexes, and one layer. The builders only read; they
// change nothing and cannot fail.
//
// Encodings: objects sorted by key (json::Object), counts and ids as unsigned integers,
// values stored as 32-bit floats widened unchanged (0.3f is 0.30000001192092896), a
// non-finite value as null, rectangles as [x, y, width, height] with the sizes clamped
// below at 0, points as [x, y].
#pragma once

#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"

namespace brevanto {

class Session;
struct DocState;
struct Layer;
struct Rect;

namespace inspect {

// {"active", "background", "documents", "foreground"}.
json::Value session(const Session& s);
// The 26-key document report.
json::Value document(const DocState& state);
// One layer's report; for a group its sublayers under "children", topmost first.
// `selected` is DocState::selected_layers of the document, passed down unchanged.
json::Value layer_sel(const Layer& layer, const std::vector<LayerId>& selected);

// The shared encodings.
json::Value f32(float v);
json::Value rect(const Rect& r);
json::Value point(double x, double y);

}  // namespace inspect
}  // namespace brevanto
