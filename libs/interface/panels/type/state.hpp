// The type panels' state on the application object: which of the Type Styles, Glyphs and
// Check Spelling windows show, and what they keep between frames. Never persisted: every
// run starts with the windows closed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace brevanto {
struct Document;
}
namespace brevanto::text {
struct SharedEngine;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

// The kind of a text style sheet.
enum class Kind : std::uint8_t { Character, Paragraph };

// The open Check Spelling session.
struct SpellDialog {
  std::vector<json::Value> misspellings;  // the engine's list, in its order
  std::vector<std::string> ignored;       // words skipped with Ignore All
  std::string replacement;                // the Change To text
  std::uint64_t index = 0;                // the current item's position
  bool all_layers = true;
};

// The canvas's live preview of a text-style colour being picked: its preview key (from
// the document, its revision, the style and the picked colour) and the restyled document,
// or the engine's refusal.
struct StyleColorPreview {
  std::uint64_t key = 0;
  std::shared_ptr<const Document> doc;
  std::string error;
};

struct TypePanelsUi {
  std::string glyph_family;    // empty: follow the text being edited
  std::string glyph_style;     // empty: "Regular"
  std::string glyph_category;  // empty: "Entire Font"
  std::vector<std::string> recent_glyphs;  // newest first, at most 12
  std::optional<std::string> selected_glyph;
  std::optional<SpellDialog> spelling;
  std::optional<std::pair<Kind, std::uint32_t>> style_options;
  Kind styles_tab = Kind::Character;
  float glyph_cell = 0.0f;  // points; 0 or less means 32
  bool styles_open = false;
  bool glyphs_open = false;
  std::optional<StyleColorPreview> color_preview;
  // Where the panels find the shared text engine: the engine once its font scan has
  // finished, else null (the font rows then wait). Tests hand in their own.
  text::SharedEngine* (*font_source)() = nullptr;
};

// The application's record, made on first use.
TypePanelsUi& state(BrevantoApp& app);

// The shared text engine as the panels see it: once its font scan has finished, else null.
text::SharedEngine* text_engine(BrevantoApp& app);

// Writes the windows' visibility into the menus' facts (the Window and Type menus' check
// marks read them).
void sync_facts(BrevantoApp& app);

}  // namespace brevanto::interface::type_panels
