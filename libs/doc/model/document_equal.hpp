// Whether two documents hold the same value: every field of the document's field list, the
// layer trees layer by layer with every field of the layer's field list, compared by the
// fields' own equality (surfaces tile by tile, the very same tile block or equal bytes;
// shared records the very same block or equal values). It costs little for two documents
// that share their structure, as an edit's working copy shares the document it was made
// from: most comparisons end at a shared block.
//
// The comparison follows the field lists (doc/model/document_fields.hpp), so a field added
// to the document or to the layer record is compared as soon as it is listed there. The
// layer trees are walked from an explicit work list, so a tree nested any number of levels
// deep is compared without recursion. Floats compare by IEEE equality, so a document
// holding a NaN is not equal to itself: a caller deciding whether anything changed errs
// on the side of "changed".
#pragma once

namespace brevanto {

struct Document;

bool documents_equal(const Document& a, const Document& b);

}  // namespace brevanto
