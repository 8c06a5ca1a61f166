// Fresh layer ids for a copied document, so that a copy opened beside its original shares
// no layer id with it.
#pragma once

namespace brevanto {

struct Document;

namespace image_cmds {

// Gives every layer of the document, group children included, a fresh id from the
// process-wide counter (Layer::reassign_ids, which also clears the PSD ids), and rewrites
// the references to the old ids that the document's layer comps hold. Deep trees are
// walked without recursion.
void reidentify_copied_layers(Document& doc);

}  // namespace image_cmds
}  // namespace brevanto
