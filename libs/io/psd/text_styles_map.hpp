// The named character and paragraph styles of an imported PSD file: the sheets that the
// text layers' type-tool blocks carry become the document's text styles (one style per
// name, an existing style of that name reused unchanged), and every imported run points
// at the style it used in the file.
#pragma once

#include <string>
#include <vector>

namespace brevanto {
struct Document;
}

namespace brevanto::io::text_styles_map {

// Edits the document's text styles and the style sheets of its text runs; returns the
// warnings, in the order they arose (only for an exhausted id space). Never fails.
std::vector<std::string> import(Document& doc);

}  // namespace brevanto::io::text_styles_map
