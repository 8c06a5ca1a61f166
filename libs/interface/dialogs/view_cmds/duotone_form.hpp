// Image › Mode › Duotone's form: the generic form's Type row, then for each of the type's
// inks (1 to 4) its name, its colour as "#rrggbb" and its transfer curve as points "in out"
// in 0..100 separated by commas ("0 0, 50 62, 100 100"). The record's "inks" always holds
// at least the type's count of ink objects ({"name", "color", "curve": [[in, out], …]}),
// seeded with the command's default inks, so OK sends the inks as they are shown. A curve
// text that gives fewer than two points is kept as typed and leaves the ink's curve as it
// was.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::duotone_form {

inline constexpr std::string_view kCommand = "image.mode.duotone";

// Whether the record is the Duotone command's form.
bool draws(const json::Object& record);
// The number of inks of a "type" value: 1 to 4; 2 for anything else.
std::size_t ink_count(const json::Value* type);
// The points of a curve text, each [in, out]; none when a piece is not two finite numbers
// or fewer than two points result.
std::optional<json::Array> parse_curve(std::string_view text);
// The curve text of an ink's "curve" array ("0 0, 100 100").
std::string curve_text(const json::Value& curve);
// Seeds the record's inks (see above) for its type; drawn forms call it every frame.
void seed(json::Object& record);
void body(ui::Ui& ui, json::Object& record);

}  // namespace brevanto::interface::duotone_form
