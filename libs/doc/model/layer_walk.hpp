// The walk over a document's layer tree without the list Document::walk builds: for the
// hot loops that only need each layer (comps capture every layer's state on each apply).
#pragma once

#include "base/parallel.hpp"

namespace brevanto {

struct Document;
struct Layer;

// Calls f for every layer of the tree in walk order (Document::walk's order), allocating
// nothing per layer. f must not change the tree.
void for_each_layer(const Document& doc, parallel::FunctionRef<void(const Layer&)> f);
// The same walk over a document being edited: f may change each layer but no list of the
// tree (it adds, removes and reorders nothing). A group's children are visited after f has
// seen the group, as they then are.
void for_each_layer(Document& doc, parallel::FunctionRef<void(Layer&)> f);

}  // namespace brevanto
