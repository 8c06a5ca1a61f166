// Text layers of an imported document made ready to edit and show: fonts the font
// database doesn't know are replaced by the family their PostScript name resolves to (when
// that is exact or installed), and every text layer without pixels is rendered, an ink box
// beyond 8192 × 8192 pixels getting an empty transparent surface instead.
#pragma once

namespace brevanto {
struct Document;
}

namespace brevanto::io::text_import {

// Edits the document's text layers in place, under the text engine's lock for the whole
// document. Never fails.
void prepare(Document& doc);

}  // namespace brevanto::io::text_import
