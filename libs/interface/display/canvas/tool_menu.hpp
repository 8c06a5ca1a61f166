// The canvas context menus: a secondary press on the canvas opens one whose entries suit
// the situation (the selection tools' selection commands, the type tools' editing
// commands while text is edited, the Pen Tool's path actions, the Hand and Zoom tools'
// view commands, a running free transform's modes, the pasteboard's colours). The one
// open menu lives in CanvasState::popups.menu; its table follows from its fields by the
// first rule that applies (pasteboard, transform, view point, type, Pen Tool, selection).
// show draws it each frame and hands a chosen entry to choose, which runs it through
// menus::invoke or BrevantoApp::run; failures go to the status line. Automation lists
// entries with `available` and chooses them by id under the same rules.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/display/canvas_state/popup_records.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::canvas_tool_menu {

// What choosing an entry does beyond running its command through menus::invoke.
enum class EntryAction : std::uint8_t {
  Invoke,        // menus::invoke with no parameters (the pasteboard colours: their preference)
  FillScreen,    // the view fills the screen with the document
  ZoomAtPoint,   // the zoom keeps the clicked document point where it was, or centres it
  NoType,        // the type tool's formatting: refused while no type layer is edited here
  Run,           // BrevantoApp::run with no parameters
  PathAction,    // a Pen Tool path action (`path` below; none: the command run on the path)
  WorkPathForm,  // Make Work Path asks for its tolerance
};

// A Pen Tool path action on the path the menu acts on: a parameter form, or the command run.
using PathAction = CommandResult (*)(BrevantoApp&, std::string_view id, std::string_view title,
                                     const std::string& path);
// An entry's own enable rule in its menu (none: the command's, menus::is_enabled).
using EntryRule = bool (*)(const BrevantoApp&, const canvas::CanvasMenu&);

// A table entry: (label, command id) and its roles in the menu; an empty label is a
// separator.
enum class TypeCheck : std::uint8_t { None, FauxBold, FauxItalic, Horizontal, Vertical, AntiAlias };

struct Entry {
  std::string_view label;
  std::string_view id;
  EntryRule enabled = nullptr;
  EntryAction action = EntryAction::Invoke;
  PathAction path = nullptr;
  // In the transform menu: checked while the session is in this mode (-1: never).
  std::int8_t transform_mode = -1;
  // Runs as the type tool's style command ("type.setStyle") in the type menu.
  bool sets_type_style = false;
  // In the type menu: what the check mark shows of the targeted type layer, and for an
  // anti-aliasing row its mode (the text model's AntiAlias order).
  TypeCheck type_check = TypeCheck::None;
  std::uint8_t antialias = 0;
};

enum class Table : std::uint8_t { Pasteboard, Transform, View, Type, Path, Selection, NoSelection };
Table table_of(const canvas::CanvasMenu& m);
std::span<const Entry> entries(Table t);
// The size a table's menu takes before it has been drawn once: its rows (20 points, a
// separator 7) 200 points wide inside the window padding (`padding` on each side), so that
// a menu opened near the window's edge is kept inside it from its first frame.
ui::Vec2 first_size(Table t, ui::Vec2 padding);

// The open operations; each answers whether a menu opened. Opening closes the layer pick
// menu, replaces an open canvas menu and protects the opening press.
bool open(BrevantoApp& app, ui::Context& ctx, Tool tool, std::array<float, 2> pos);
bool open_view(BrevantoApp& app, ui::Context& ctx, Tool tool, std::array<float, 2> pos, std::array<double, 2> doc);
bool open_transform(BrevantoApp& app, ui::Context& ctx, std::array<float, 2> pos);
bool open_pasteboard(BrevantoApp& app, ui::Context& ctx, Tool tool, std::array<float, 2> pos);
// Whether a press at the document point gets the pasteboard menu.
bool pasteboard_at(const BrevantoApp& app, Tool tool, std::array<double, 2> doc);

bool entry_enabled(const BrevantoApp& app, const canvas::CanvasMenu& m, std::string_view id);
bool checked(const BrevantoApp& app, const canvas::CanvasMenu& m, std::string_view id);
bool type_checked(const BrevantoApp& app, std::string_view id);
std::optional<std::uint8_t> pasteboard_choice(std::string_view id);
bool available(const BrevantoApp& app, const canvas::CanvasMenu& m, std::string_view id);

// Per frame: closes the menu when its conditions fail, draws it, runs a chosen entry.
void show(BrevantoApp& app, ui::Ui& ui);
// Runs an entry of the open menu (closing it first); an id the menu does not offer does
// nothing.
void choose(BrevantoApp& app, ui::Context& ctx, std::string_view id);
// The engine call an entry stands for.
std::pair<std::string, json::Value> engine_call(const canvas::CanvasMenu& m, std::string_view id);
// A secondary press on the canvas at a screen position and document point: the layer pick
// menu with the Move Tool or Cmd (when it lists layers), else the transform menu during a
// transform without a warp, the pasteboard menu, the view menu or the tool menu.
void secondary_press(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos,
                     std::array<double, 2> doc);
// The canvas overlay of the active view: the layer pick menu and the canvas menu (the
// polygon being placed is a drag preview).
void draw_menus(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// Pushes the generic parameter dialog for a command.
void spec_dialog(BrevantoApp& app, std::string_view id, std::string_view title, std::string_view summary,
                 json::Object fields);

}  // namespace brevanto::interface::canvas_tool_menu
