// The keyboard layout as the shortcuts need it: which key sits at a scancode's position
// (the physical key, named as on a US keyboard) and which character the layout gives
// that key with Shift held. The layout is compiled by xkbcommon from the X server's
// layout names (the root window's _XKB_RULES_NAMES property, which setxkbmap and the
// desktop's keyboard settings write), and compiled again whenever SDL reports that the
// keymap changed. Only the layout's first group is read.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <optional>
#include <string>

#include "ui/keys.hpp"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace brevanto::ui {

// The rules, model, layout, variant and options names of a keyboard layout; empty names
// take xkbcommon's defaults.
struct LayoutNames {
  std::string rules, model, layout, variant, options;
  bool operator==(const LayoutNames&) const = default;
};

class KeyboardLayout {
 public:
  // The compiled layout, or null when xkbcommon refuses the names.
  static std::unique_ptr<KeyboardLayout> compile(const LayoutNames& names);
  ~KeyboardLayout();
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  // The character the key at the scancode gives with Shift held; 0 for a key outside the
  // main block of digits and punctuation, or one that gives no character.
  char32_t shifted(SDL_Scancode sc) const;

 private:
  KeyboardLayout() = default;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* shift_state_ = nullptr;
};

// The key at the scancode's position of a US keyboard: letters, digits and the
// punctuation keys; none for other scancodes.
std::optional<Key> physical_key(SDL_Scancode sc);

// The X server's layout names for the display of the window; none off X11 or when the
// server does not publish them.
std::optional<LayoutNames> x11_layout_names(SDL_Window* window);

}  // namespace brevanto::ui
