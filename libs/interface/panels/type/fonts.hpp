// The faces and style names of one family the type panels show, read from the shared text
// engine under its lock only for the copy, and the family picker of the panels: the type
// tools' own picker over their family list. While the engine's font scan runs there are no
// lists, and the font rows show their waiting state while every other row keeps working.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/text/text_model.hpp"
#include "text/fonts/font_db.hpp"

namespace brevanto::text {
struct SharedEngine;
}

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface::type_panels {

struct FontLists {
  std::vector<text::fonts::FaceInfo> faces;   // the asked family's faces
  std::vector<std::string> styles;            // their style names, in face order, once each
};

// None while the text engine is not ready.
// `engine` is the shared text engine when it is ready, else null.
std::optional<FontLists> font_lists(ui::Context& ctx, text::SharedEngine* engine, std::string_view family);

// The waiting state of the font rows, `width` wide.
void waiting_row(ui::Ui& ui, float width);

// The style name a character style selects among the faces: its own style name when a
// face has it, else the face of its weight and italic flag, else "Regular".
std::string selected_style(const text::CharStyle& style, const std::vector<text::fonts::FaceInfo>& faces);

}  // namespace brevanto::interface::type_panels

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

// The family picker of the Character section, the Glyphs window and the Style Options
// editor: the type tools' picker (search field, sample previews as the preferences say)
// `width` wide, showing "Inter" for an empty family. While the engine is not ready it shows
// the waiting state. True when a family was picked (then in `family`).
bool family_picker(BrevantoApp& app, ui::Ui& ui, std::string_view id, std::string& family, float width = 140.0f);

}  // namespace brevanto::interface::type_panels
