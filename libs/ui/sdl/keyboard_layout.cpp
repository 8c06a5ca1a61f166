/*
 * Finds two things about a scancode: the key at that position of a US keyboard, and the character
 * the user's layout gives there with Shift. A fixed table ties scancodes to evdev codes;
 * physical_key() reads it without any layout, while shifted() uses its codes to ask xkbcommon. To
 * get a layout, x11_layout_names() splits the root window's property into names, and compile()
 * builds from them a keymap and a state in which Shift stays held.
 */
#include "ui/sdl/keyboard_layout.hpp"

#include <SDL2/SDL_syswm.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

// Xlib after the project's headers: its macros (None, Bool, Status) must not reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brevanto::ui {

namespace {

// A scancode of the main block, its evdev key code (X key codes are 8 more) and the key at
// its position of a US keyboard.
struct ScanKey {
  SDL_Scancode scancode;
  std::uint32_t evdev;
  Key key;
};

// clang-format off
constexpr std::array<ScanKey, 21> kMainBlock{{
    {SDL_SCANCODE_1, 2, Key::Num1}, {SDL_SCANCODE_2, 3, Key::Num2}, {SDL_SCANCODE_3, 4, Key::Num3},
    {SDL_SCANCODE_4, 5, Key::Num4}, {SDL_SCANCODE_5, 6, Key::Num5}, {SDL_SCANCODE_6, 7, Key::Num6},
    {SDL_SCANCODE_7, 8, Key::Num7}, {SDL_SCANCODE_8, 9, Key::Num8}, {SDL_SCANCODE_9, 10, Key::Num9},
    {SDL_SCANCODE_0, 11, Key::Num0},
    {SDL_SCANCODE_MINUS, 12, Key::Minus}, {SDL_SCANCODE_EQUALS, 13, Key::Equals},
    {SDL_SCANCODE_LEFTBRACKET, 26, Key::OpenBracket}, {SDL_SCANCODE_RIGHTBRACKET, 27, Key::CloseBracket},
    {SDL_SCANCODE_SEMICOLON, 39, Key::Semicolon}, {SDL_SCANCODE_APOSTROPHE, 40, Key::Quote},
    {SDL_SCANCODE_GRAVE, 41, Key::Backtick}, {SDL_SCANCODE_BACKSLASH, 43, Key::Backslash},
    {SDL_SCANCODE_COMMA, 51, Key::Comma}, {SDL_SCANCODE_PERIOD, 52, Key::Period},
    {SDL_SCANCODE_SLASH, 53, Key::Slash},
}};
// clang-format on

const ScanKey* main_block(SDL_Scancode sc) {
  for (const ScanKey& k : kMainBlock)
    if (k.scancode == sc) return &k;
  return nullptr;
}

}  // namespace

std::unique_ptr<KeyboardLayout> KeyboardLayout::compile(const LayoutNames& names) {
  // An early return below drops this half-built object, and its destructor releases just the
  // handles made so far.
  std::unique_ptr<KeyboardLayout> out(new KeyboardLayout());
  out->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (out->context_ == nullptr) return nullptr;
  xkb_context_set_log_level(out->context_, XKB_LOG_LEVEL_CRITICAL);
  // The pointers borrow from `names`, which outlives the keymap call.
  auto field = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  const xkb_rule_names rmlvo{field(names.rules), field(names.model), field(names.layout),
                             field(names.variant), field(names.options)};
  out->keymap_ = xkb_keymap_new_from_names(out->context_, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (out->keymap_ == nullptr) return nullptr;
  out->shift_state_ = xkb_state_new(out->keymap_);
  if (out->shift_state_ == nullptr) return nullptr;
  // The mask has one bit per modifier index, so index 0 gives mask 1. Shift is set as held once,
  // and no key event updates the state later, which keeps shifted() a plain lookup.
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(out->keymap_, XKB_MOD_NAME_SHIFT);
  if (shift == XKB_MOD_INVALID) return nullptr;
  (void)xkb_state_update_mask(out->shift_state_, xkb_mod_mask_t{1} << shift, 0, 0, 0, 0, 0);
  return out;
}

KeyboardLayout::~KeyboardLayout() {
  if (shift_state_ != nullptr) xkb_state_unref(shift_state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

char32_t KeyboardLayout::shifted(SDL_Scancode sc) const {
  const ScanKey* k = main_block(sc);
  if (k == nullptr) return 0;
  // The 1 key has evdev code 2, so key code 10 is asked, and a US layout gives '!'. Letters are
  // not in the table and have already returned 0.
  return xkb_state_key_get_utf32(shift_state_, k->evdev + 8);
}

std::optional<Key> physical_key(SDL_Scancode sc) {
  // SDL numbers the letter scancodes in a row, so C becomes Key::A + 2; Key's letters must keep
  // the same order.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  if (const ScanKey* k = main_block(sc)) return k->key;
  return std::nullopt;
}

std::optional<LayoutNames> x11_layout_names(SDL_Window* window) {
  if (window == nullptr) return std::nullopt;
  SDL_SysWMinfo info;
  // SDL checks this version before it fills `info`, so it has to be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  // True looks up an existing atom without creating one; 0 means that nobody has named the
  // property on this server.
  const Atom names_atom = XInternAtom(display, "_XKB_RULES_NAMES", True);
  if (names_atom == 0) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes are read.
  if (XGetWindowProperty(display, DefaultRootWindow(display), names_atom, 0, 1024, False, XA_STRING, &type,
                         &format, &count, &after, &data) != Success ||
      data == nullptr)
    return std::nullopt;
  // Five texts, each ended by a NUL byte: rules, model, layout, variant, options.
  std::array<std::string, 5> parts;
  std::size_t part = 0;
  // Each NUL moves on one part, so an empty name keeps its place: evdev NUL pc105 NUL us NUL NUL
  // NUL gives three names and two empty ones. A shorter value leaves the later names empty.
  for (unsigned long i = 0; i < count && part < parts.size(); ++i) {
    if (data[i] == 0)
      ++part;
    else
      parts[part].push_back(static_cast<char>(data[i]));
  }
  XFree(data);
  if (format != 8) return std::nullopt;
  return LayoutNames{std::move(parts[0]), std::move(parts[1]), std::move(parts[2]), std::move(parts[3]),
                     std::move(parts[4])};
}

}  // namespace brevanto::ui
