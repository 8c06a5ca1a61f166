// Shortcut texts and the translation of SDL events into raw input.
#include <limits>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/keys.hpp"
#include "ui/sdl/sdl_input.hpp"

namespace brevanto::ui {
namespace ui_input_test {

TEST(UiKeys, PortableShortcutsMapToThisPlatformsModifiers) {
  struct Case {
    const char* portable;
    const char* shown;  // nullptr: refused
  };
  const Case cases[] = {
      {"Cmd+Z", "Ctrl+Z"},
      {"Cmd+Shift+Z", "Ctrl+Shift+Z"},
      {"Cmd+Alt+Shift+O", "Ctrl+Alt+Shift+O"},
      {"Option+Cmd+I", "Ctrl+Alt+I"},
      {"Ctrl+Tab", "Super+Tab"},  // the Control key of the keyboards with a Command key
      {"Control+Cmd+F", "Ctrl+Super+F"},
      {"F12", "F12"},
      {"Space", "Space"},
      {"Cmd+[", "Ctrl+["},
      {"Cmd+Left", "Ctrl+Left"},
      {"Cmd+0", "Ctrl+0"},
      {"Esc", "Escape"},
      {"Hyper+Z", nullptr},
      {"Cmd+", nullptr},
      {"Cmd+NoSuchKey", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto s = parse_portable_shortcut(c.portable);
    if (!c.shown) {
      EXPECT_FALSE(s.has_value()) << c.portable;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.portable;
    EXPECT_EQ(shortcut_text(*s), c.shown) << c.portable;
  }
  // Every key's name reads back as the key.
  for (std::size_t i = 0; i < key_count; ++i) {
    const Key k = static_cast<Key>(i);
    EXPECT_EQ(key_from_name(key_name(k)), k) << key_name(k);
  }
}

SDL_Event key_event(SDL_Keycode sym, Uint16 mod, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

TEST(UiSdlInput, KeyPressesBecomeKeysOrClipboardEvents) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    Event expected;
  };
  const Case cases[] = {
      {SDLK_c, KMOD_LCTRL, event::Copy{}},
      {SDLK_x, KMOD_RCTRL, event::Cut{}},
      {SDLK_v, KMOD_LCTRL, event::Paste{"from clipboard"}},
      {SDLK_INSERT, KMOD_LCTRL, event::Copy{}},
      {SDLK_INSERT, KMOD_LSHIFT, event::Paste{"from clipboard"}},
      {SDLK_DELETE, KMOD_LSHIFT, event::Cut{}},
      {SDLK_COPY, KMOD_NONE, event::Copy{}},
      {SDLK_c, KMOD_NONE, event::KeyEv{Key::C, true, false, {}}},
      {SDLK_c, KMOD_LCTRL | KMOD_LSHIFT,
       event::KeyEv{Key::C, true, false, {.ctrl = true, .shift = true}}},
      {SDLK_z, KMOD_LGUI, event::KeyEv{Key::Z, true, false, {.super_ = true}}},
      {SDLK_o, KMOD_LALT, event::KeyEv{Key::O, true, false, {.alt = true}}},
      {SDLK_KP_ENTER, KMOD_NONE, event::KeyEv{Key::Enter, true, false, {}}},
      {SDLK_F5, KMOD_NONE, event::KeyEv{Key::F5, true, false, {}}},
  };
  int reads = 0;
  SdlInput in([&] {
    ++reads;
    return std::string("from clipboard");
  });
  for (const Case& c : cases) {
    RawInput raw;
    ASSERT_TRUE(in.translate(key_event(c.sym, c.mod), raw));
    ASSERT_EQ(raw.events.size(), 1u) << SDL_GetKeyName(c.sym);
    EXPECT_EQ(raw.events[0].index(), c.expected.index()) << SDL_GetKeyName(c.sym);
    if (const auto* k = std::get_if<event::KeyEv>(&c.expected)) {
      const auto& got = std::get<event::KeyEv>(raw.events[0]);
      EXPECT_EQ(got.key, k->key);
      EXPECT_EQ(got.modifiers, k->modifiers) << SDL_GetKeyName(c.sym);
      EXPECT_EQ(raw.modifiers, k->modifiers);
    }
    if (const auto* p = std::get_if<event::Paste>(&c.expected)) {
      EXPECT_EQ(std::get<event::Paste>(raw.events[0]).text, p->text);
    }
  }
  EXPECT_EQ(reads, 2);  // the clipboard is read only for pastes
  // Releases stay key events; unknown keys are ignored.
  RawInput raw;
  ASSERT_TRUE(in.translate(key_event(SDLK_c, KMOD_LCTRL, false), raw));
  EXPECT_FALSE(std::get<event::KeyEv>(raw.events[0]).pressed);
  EXPECT_FALSE(in.translate(key_event(SDLK_VOLUMEUP, KMOD_NONE), raw));
}

// A two-finger pinch becomes the frame's zoom factor, several in a frame multiplied; other
// finger counts and distances that are not numbers are not taken.
TEST(UiSdlInput, TwoFingerPinchesBecomeTheFramesZoomFactor) {
  SdlInput in(nullptr);
  const auto gesture = [](int fingers, float d) {
    SDL_Event e{};
    e.type = SDL_MULTIGESTURE;
    e.mgesture.numFingers = static_cast<Uint16>(fingers);
    e.mgesture.dDist = d;
    return e;
  };
  RawInput raw;
  EXPECT_EQ(raw.pinch, 1.0f);
  ASSERT_TRUE(in.translate(gesture(2, 0.1f), raw));
  ASSERT_TRUE(in.translate(gesture(2, 0.05f), raw));
  EXPECT_NEAR(raw.pinch, std::exp(0.3f), 1e-5f);
  EXPECT_TRUE(raw.events.empty());
  EXPECT_FALSE(in.translate(gesture(3, 0.1f), raw));
  EXPECT_FALSE(in.translate(gesture(2, std::numeric_limits<float>::quiet_NaN()), raw));
  EXPECT_NEAR(raw.pinch, std::exp(0.3f), 1e-5f);
  RawInput closing;
  ASSERT_TRUE(in.translate(gesture(2, -0.2f), closing));
  EXPECT_NEAR(closing.pinch, std::exp(-0.4f), 1e-5f);
}

// A press queued after a modifier went down and before it came up carries the modifier,
// also when the release is in the same batch and the key went down in an earlier one
// (SDL's own state already counts the release); after the focus goes the state is SDL's.
TEST(UiSdlInput, APressKeepsTheModifiersHeldWhenItWasQueued) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SdlInput in(nullptr);
  auto push_key = [](SDL_Keycode sym, Uint16 mod, bool down) {
    SDL_Event e = key_event(sym, mod, down);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  auto push_button = [](bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 3;
    e.button.y = 4;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  // Frame 1: Shift goes down.
  RawInput first;
  push_key(SDLK_LSHIFT, KMOD_LSHIFT, true);
  in.poll(first);
  EXPECT_TRUE(first.modifiers.shift);
  // Frame 2 starts from a state that already lost Shift (as SDL's would), then a press
  // and the release of Shift arrive together.
  RawInput second;
  second.modifiers = {};
  push_button(true);
  push_key(SDLK_LSHIFT, KMOD_NONE, false);
  in.poll(second);
  ASSERT_EQ(second.events.size(), 1u);  // a modifier key alone is no key event
  EXPECT_TRUE(std::get<event::PointerButtonEv>(second.events[0]).modifiers.shift);
  EXPECT_FALSE(second.modifiers.shift);
  // The focus goes: the next frame's modifiers are the ones it starts with.
  RawInput third;
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_EQ(SDL_PushEvent(&focus), 1);
  in.poll(third);
  RawInput fourth;
  fourth.modifiers = {.ctrl = true};
  push_button(true);
  in.poll(fourth);
  ASSERT_EQ(fourth.events.size(), 1u);
  EXPECT_TRUE(std::get<event::PointerButtonEv>(fourth.events[0]).modifiers.ctrl);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A touch device's multi-finger gesture: the turns of a frame's events add up, in
// radians; a non-finite turn adds nothing.
TEST(UiSdlInput, MultiFingerGesturesAddTheirTurnToTheFrame) {
  SdlInput in(nullptr);
  RawInput raw;
  EXPECT_EQ(raw.gesture_rotation, 0.0f);
  SDL_Event e{};
  e.type = SDL_MULTIGESTURE;
  e.mgesture.dTheta = 0.25f;
  e.mgesture.numFingers = 2;
  ASSERT_TRUE(in.translate(e, raw));
  e.mgesture.dTheta = -0.125f;
  ASSERT_TRUE(in.translate(e, raw));
  e.mgesture.dTheta = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(in.translate(e, raw));
  EXPECT_EQ(raw.gesture_rotation, 0.125f);
  EXPECT_TRUE(raw.events.empty());
}

TEST(UiSdlInput, PointerTextCompositionWindowAndFiles) {
  SdlInput in(nullptr);
  RawInput raw;
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 12;
  e.motion.y = 34;
  ASSERT_TRUE(in.translate(e, raw));
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 5;
  e.button.y = 6;
  ASSERT_TRUE(in.translate(e, raw));
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = 1.5f;
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  ASSERT_TRUE(in.translate(e, raw));
  e = {};
  e.type = SDL_TEXTINPUT;
  std::strcpy(e.text.text, "ü");
  ASSERT_TRUE(in.translate(e, raw));
  // An extended composition keeps text beyond the 32 bytes of the plain event.
  std::string long_text;
  for (int i = 0; i < 20; ++i) long_text += "漢";  // 60 bytes
  std::vector<char> buf(long_text.begin(), long_text.end());
  buf.push_back('\0');
  e = {};
  e.type = SDL_TEXTEDITING_EXT;
  e.editExt.text = buf.data();
  ASSERT_TRUE(in.translate(e, raw));
  e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_TRUE(in.translate(e, raw));
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 800;
  e.window.data2 = 600;
  ASSERT_TRUE(in.translate(e, raw));
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_TRUE(in.translate(e, raw));
  // An exposure adds no event; the shell takes it once to show its last frame again.
  EXPECT_FALSE(in.take_exposed());
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  ASSERT_TRUE(in.translate(e, raw));
  EXPECT_TRUE(in.take_exposed());
  EXPECT_FALSE(in.take_exposed());
  char path[] = "/tmp/photo.png";
  e = {};
  e.type = SDL_DROPFILE;
  e.drop.file = path;
  ASSERT_TRUE(in.translate(e, raw));

  ASSERT_EQ(raw.events.size(), 6u);
  EXPECT_EQ(std::get<event::PointerMoved>(raw.events[0]).pos, (Vec2{12, 34}));
  const auto& b = std::get<event::PointerButtonEv>(raw.events[1]);
  EXPECT_EQ(b.button, PointerButton::Secondary);
  EXPECT_TRUE(b.pressed);
  EXPECT_EQ(b.pos, (Vec2{5, 6}));
  EXPECT_EQ(std::get<event::MouseWheel>(raw.events[2]).delta.y, -1.5f);
  EXPECT_EQ(std::get<event::Text>(raw.events[3]).text, "ü");
  EXPECT_EQ(std::get<event::ImePreedit>(raw.events[4]).text, long_text);
  EXPECT_FALSE(std::get<event::WindowFocused>(raw.events[5]).focused);
  EXPECT_FALSE(raw.focused);
  EXPECT_EQ(raw.screen_size, (Vec2{800, 600}));
  EXPECT_TRUE(raw.close_requested);
  ASSERT_EQ(raw.dropped_files.size(), 1u);
  EXPECT_EQ(raw.dropped_files[0].path, "/tmp/photo.png");
}

TEST(UiSdlInput, HintsEnableExtendedComposition) {
  set_sdl_hints();
  const char* v = SDL_GetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "1");
}

}  // namespace ui_input_test
}  // namespace brevanto::ui
