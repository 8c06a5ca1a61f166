// The print layout: where the document image lies on one sheet, how large it is printed
// and which printer's marks surround it. A pure function of the document's pixel size and
// resolution and the Print parameters; the print command and the Print dialog's page
// preview both read it. Lengths in points, origin at the sheet's lower-left corner, y up.
#pragma once

#include <expected>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::print_cmds {

struct PrintLayout {
  double x = 0.0;  // the image's lower-left corner
  double y = 0.0;
  double width = 0.0;  // printed size
  double height = 0.0;
  double paper_width = 0.0;  // after orientation
  double paper_height = 0.0;
  double scale = 1.0;  // 1 = 100 %
  bool corner_crop_marks = false;
  bool center_crop_marks = false;
  bool registration_marks = false;
  bool emulsion_down = false;
  bool operator==(const PrintLayout&) const = default;
};

// "paper" (a name of letter|legal|tabloid|a3|a4|a5|4x6|5x7 in any ASCII case, or
// [width, height] in points), "orientation" ("landscape" turns the sheet), the three mark
// flags, "scaleToFit", "scale" (percent), "center" (only false un-centres), "top" and
// "left" (inches), "emulsionDown". Other types count as absent; paper errors are the
// invalid-parameters errors of `command`.
std::expected<PrintLayout, EngineError> layout(const Document& doc, const json::Value& params, std::string_view command);

}  // namespace brevanto::print_cmds
