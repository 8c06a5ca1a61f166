// The keyboard layout the shortcuts read: the characters layouts give their keys with
// Shift, compiled by xkbcommon from the installed layout data, and the physical keys of
// the scancodes.
#include <gtest/gtest.h>

#include "ui/sdl/keyboard_layout.hpp"

namespace brevanto::ui {
namespace {

TEST(KeyboardLayout, ShiftedCharactersComeFromTheLayout) {
  struct Case {
    const char* layout;
    SDL_Scancode key;
    char32_t shifted;
  };
  const Case cases[] = {
      {"us", SDL_SCANCODE_SEMICOLON, U':'}, {"us", SDL_SCANCODE_PERIOD, U'>'},
      {"us", SDL_SCANCODE_1, U'!'},         {"us", SDL_SCANCODE_EQUALS, U'+'},
      {"us", SDL_SCANCODE_BACKSLASH, U'|'}, {"de", SDL_SCANCODE_PERIOD, U':'},
      {"de", SDL_SCANCODE_COMMA, U';'},     {"de", SDL_SCANCODE_7, U'/'},
      {"de", SDL_SCANCODE_RIGHTBRACKET, U'*'}, {"fr", SDL_SCANCODE_1, U'1'},
  };
  for (const Case& c : cases) {
    const auto layout = KeyboardLayout::compile({"evdev", "pc105", c.layout, "", ""});
    ASSERT_NE(layout, nullptr) << c.layout;
    EXPECT_EQ(layout->shifted(c.key), c.shifted) << c.layout << " " << SDL_GetScancodeName(c.key);
  }
  // Keys outside the main block give nothing.
  const auto us = KeyboardLayout::compile({});
  ASSERT_NE(us, nullptr);
  EXPECT_EQ(us->shifted(SDL_SCANCODE_F5), 0u);
  EXPECT_EQ(us->shifted(SDL_SCANCODE_A), 0u);
  // Names xkbcommon cannot compile give no layout rather than a wrong one.
  EXPECT_EQ(KeyboardLayout::compile({"evdev", "pc105", "no-such-layout", "", ""}), nullptr);
}

TEST(KeyboardLayout, PhysicalKeysAreTheUsKeysAtTheScancodesPosition) {
  EXPECT_EQ(physical_key(SDL_SCANCODE_PERIOD), Key::Period);
  EXPECT_EQ(physical_key(SDL_SCANCODE_COMMA), Key::Comma);
  EXPECT_EQ(physical_key(SDL_SCANCODE_SEMICOLON), Key::Semicolon);
  EXPECT_EQ(physical_key(SDL_SCANCODE_Y), Key::Y);
  EXPECT_EQ(physical_key(SDL_SCANCODE_0), Key::Num0);
  EXPECT_EQ(physical_key(SDL_SCANCODE_F1), std::nullopt);
}

}  // namespace
}  // namespace brevanto::ui
