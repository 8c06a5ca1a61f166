// The title strip along the top of the main window: the area that moves and maximizes the
// window, the in-window menu bar, the centred document title and, when the window has no
// frame of the window system, its Minimize, Maximize or Restore and Close buttons. Also the
// window's own title, kept in step with the active document.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::titlebar {

inline constexpr float kProHeight = 32.0f;
inline constexpr float kHeight = 38.0f;
inline constexpr float kInset = 78.0f;          // left of the system buttons, when they sit there
inline constexpr float kMargin = 10.0f;
inline constexpr float kButtonWidth = 46.0f;    // each of the three window buttons
inline constexpr float kButtonsReserve = 142.0f;  // the buttons' 138 points and 4 more

enum class Button : std::uint8_t { Minimize, Maximize, Close };

// Whether the window system reports the window maximized.
bool maximized(const ui::Context& ctx);

// The window buttons' rectangles, left to right, in a strip `strip` drawn in a window
// whose content ends at `content_right`.
struct ButtonRects {
  ui::Rect minimize, maximize, close;
};
ButtonRects button_rects(ui::Rect strip, float content_right);

// The strip's title: the document's name followed by "  •" while it is modified; "Brevanto"
// without a document. The window's title: "*" while modified, the name, " — Brevanto".
std::string strip_title(const BrevantoApp& app);
std::string window_title(const BrevantoApp& app);

// The workspace switcher's rows, each a name and its label: the built-in workspaces, then
// the saved ones by name (a saved one of a built-in's name is that row), so that the box
// reads the current workspace whichever it is. The labels live as long as the preferences.
std::vector<std::pair<std::string, std::string_view>> workspace_entries(const BrevantoApp& app);

// Where the title text of width `w` starts inside the free span [left, right] of a strip
// whose centre is `centre`: centred and kept 16 points inside the span; nothing when it does
// not fit (then the caller elides it, from `left` + 16, when the span is wider than 80).
struct TitlePlace {
  enum class Kind : std::uint8_t { Centred, Elided, None } kind = Kind::None;
  float x = 0.0f;
  float max_width = 0.0f;  // for Elided
};
TitlePlace title_place(float left, float right, float centre, float w, bool rtl);

// `text` on one line of `size` points within `max_width`: whole when it fits, else its
// longest start of whole UTF-8 characters followed by "…" that fits ("…" alone at worst).
// Measured with the current font.
std::string elided(const std::string& text, float max_width, float size);

// Hands the window title to the window when it changed since the last frame.
void sync_window_title(BrevantoApp& app, ui::Context& ctx);

// After a window move or resize handed to the window system: the first frame with pointer
// motion after the hand-off frame removes the marker and shows the default cursor again.
void reshow_cursor_after_os_resize(BrevantoApp& app, ui::Context& ctx);

// Draws the strip at the top of `free`; answers its height.
float title_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free);

// Fills the title bar, the window-title step and the window-frame services.
void install(Seams& seams);

}  // namespace brevanto::interface::titlebar
