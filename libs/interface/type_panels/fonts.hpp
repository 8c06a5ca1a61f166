// The font lists the type panels offer, read from the shared text engine: every family,
// and the faces and style names of one family. They are taken under the engine's lock
// only for the copy, and the family list is kept in the interface's memory per font
// database generation, so it is listed again only when the database changes. While the
// engine's font scan runs there are no lists, and the font rows show their waiting state
// while every other row keeps working.
//
// These stand in for the type tool's own font lists and family picker until they land;
// the Character section asks for nothing else of the fonts.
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
  std::vector<std::string> families;          // every family, sorted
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

namespace brevanto::interface::type_panels {

// The family picker of the Glyphs window and the Style Options editor: a drop-down over
// every family, 140 points wide, showing "Inter" for an empty family. While the engine is
// not ready it shows the waiting state. True when a family was picked (then in `family`).
bool family_picker(ui::Ui& ui, text::SharedEngine* engine, std::string_view id_salt, std::string& family);

}  // namespace brevanto::interface::type_panels
