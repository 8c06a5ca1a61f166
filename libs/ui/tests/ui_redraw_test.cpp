// The redraw gate over real passes of the toolkit: a frame is drawn when what it shows
// differs from the last drawn frame (hover, text, size, clear colour, a texture it samples)
// or when its picture cannot be compared (screenshots, paint callbacks), and not for input
// that changes nothing on screen.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ui/paint.hpp"
#include "ui/render/redraw.hpp"
#include "ui/textures.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui {
namespace ui_redraw_test {

using namespace driver;

struct NoPaint final : PaintCallback {
  void paint(gpu::RenderPassEncoder&, const PaintInfo&) override {}
};

// A window with a button near the top left, a caption and an empty rest; what it shows
// and the frame's size and clear colour are set by each step.
struct Scene {
  std::string caption = "ready";
  bool callback = false;
  std::optional<std::uint64_t> image;  // a texture drawn at the bottom right
  Rect button;
  std::uint32_t width = 640, height = 480;
  Color32 clear = Color32::opaque(0, 0, 0);
  Driver d{[this](Ui& ui) {
    button = ui.button("Apply").rect;
    ui.label(caption);
    if (callback) ui.add_paint_callback({{300, 300}, {340, 340}}, std::make_shared<NoPaint>());
    if (image)
      ui.painter()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*image)), ImVec2(560, 400),
                             ImVec2(600, 440));
  }};
  RedrawGate gate;

  bool pass(std::vector<Event> events = {}) {
    const FullOutput out = d.frame(std::move(events));
    return gate.should_draw(*d.ctx.draw_data(), out, width, height, clear);
  }
};

TEST(UiRedraw, DrawsWhenThePictureChangesAndOnlyThen) {
  Scene s;
  ASSERT_TRUE(s.pass()) << "the first frame is always drawn";
  s.pass();  // the toolkit settles its layout in the second pass
  ASSERT_FALSE(s.pass()) << "an unchanged pass was drawn again";
  const Vec2 empty{500, 400}, empty2{520, 300};
  const Vec2 on_button = s.button.center();

  // Each step changes the scene (or nothing), then runs a pass with its events.
  struct Step {
    const char* what;
    std::function<void(Scene&)> change;
    std::vector<Event> events;
    bool drawn;
  };
  const auto nothing = [](Scene&) {};
  const std::vector<Step> steps = {
      {"pointer moved over nothing", nothing, {move_to(empty)}, false},
      {"pointer moved again over nothing", nothing, {move_to(empty2), move_to(empty)}, false},
      {"pointer onto the button (hover highlight)", nothing, {move_to(on_button)}, true},
      {"pointer moved within the button", nothing, {move_to(on_button + Vec2{1, 1})}, false},
      {"pointer off the button", nothing, {move_to(empty)}, true},
      {"no input at all", nothing, {}, false},
      {"the caption's text changed", [](Scene& sc) { sc.caption = "saved"; }, {}, true},
      {"the pointer left the window", nothing, {event::PointerGone{}}, false},
      {"the frame grew", [](Scene& sc) { sc.width = 800; }, {}, true},
      {"the clear colour changed", [](Scene& sc) { sc.clear = Color32::opaque(40, 40, 40); }, {},
       true},
      {"a texture that nothing draws was uploaded",
       [](Scene& sc) { EXPECT_TRUE(sc.d.ctx.textures().load("swatch", 1, 1, {9, 9, 9, 255})); },
       {}, false},
      {"the texture drawn", [](Scene& sc) { sc.image = sc.d.ctx.textures().find("swatch")->id; }, {}, true},
      {"settled after drawing it", nothing, {}, false},
      {"the drawn texture's pixels replaced",
       [](Scene& sc) { EXPECT_TRUE(sc.d.ctx.textures().load("swatch", 1, 1, {9, 90, 9, 255})); },
       {}, true},
      {"settled after the upload", nothing, {}, false},
      {"the drawn texture freed", [](Scene& sc) { EXPECT_TRUE(sc.d.ctx.textures().free(*sc.image)); }, {}, true},
      {"the image gone", [](Scene& sc) { sc.image.reset(); }, {}, true},
      {"settled after the image", nothing, {}, false},
      {"a paint callback appeared", [](Scene& sc) { sc.callback = true; }, {}, true},
      {"the paint callback is drawn every time", nothing, {}, true},
      {"the callback gone: the frame differs", [](Scene& sc) { sc.callback = false; }, {}, true},
      {"settled again", nothing, {}, false},
  };
  for (const Step& step : steps) {
    step.change(s);
    EXPECT_EQ(s.pass(step.events), step.drawn) << step.what;
  }
}

TEST(UiRedraw, ScreenshotsAndAResetDrawAnUnchangedFrame) {
  Scene s;
  s.pass();
  s.pass();
  ASSERT_FALSE(s.pass());
  Driver& d = s.d;
  // The screenshot reads the frame it draws.
  d.logic = [&](InputState&) { d.ctx.send_viewport_cmd(viewport::Screenshot{9}); };
  EXPECT_TRUE(s.pass()) << "a screenshot is taken of a drawn frame";
  d.logic = nullptr;
  EXPECT_FALSE(s.pass());
  s.gate.reset();
  EXPECT_TRUE(s.pass()) << "after a reset the next frame is drawn";
  EXPECT_FALSE(s.pass());
}

struct Keyed final : PaintCallback {
  std::uint64_t key;
  explicit Keyed(std::uint64_t k) : key(k) {}
  void paint(gpu::RenderPassEncoder&, const PaintInfo&) override {}
  std::optional<std::uint64_t> content_key() const override { return key; }
};

// Where a frame differs from the last drawn one in a few places, the gate names those
// places; a callback with a content key is compared by its key and rectangle.
TEST(UiRedraw, NamesThePlacesThatChanged) {
  std::string caption = "ready";
  std::uint64_t key = 7;
  Rect button, text;
  Driver d{[&](Ui& ui) {
    button = ui.button("Apply").rect;
    ui.label(caption);
    text = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    // A callback paints anywhere in its clip: it gets a clip of its own rectangle.
    ui.painter()->PushClipRect(ImVec2(300, 300), ImVec2(340, 340), true);
    ui.add_paint_callback({{300, 300}, {340, 340}}, std::make_shared<Keyed>(key));
    ui.painter()->PopClipRect();
  }};
  RedrawGate gate;
  auto pass = [&](std::vector<Event> events = {}) {
    const FullOutput out = d.frame(std::move(events));
    return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
  };
  ASSERT_TRUE(pass().full) << "the first frame is drawn whole";
  pass();
  ASSERT_FALSE(pass().draw) << "a keyed callback with the same key is not drawn again";
  // Whether the rectangles cover `r` (in points, here one pixel each) and stay within
  // `margin` pixels of it.
  auto covers = [](const Redraw& red, Rect r, float margin) {
    PixelRect all = red.rects.at(0);
    for (const PixelRect& p : red.rects) {
      const std::int32_t x1 = std::max(all.x + all.w, p.x + p.w), y1 = std::max(all.y + all.h, p.y + p.h);
      all.x = std::min(all.x, p.x), all.y = std::min(all.y, p.y);
      all.w = x1 - all.x, all.h = y1 - all.y;
    }
    return float(all.x) <= r.min.x && float(all.y) <= r.min.y && float(all.x + all.w) >= r.max.x &&
           float(all.y + all.h) >= r.max.y && float(all.x) >= r.min.x - margin && float(all.y) >= r.min.y - margin &&
           float(all.x + all.w) <= r.max.x + margin && float(all.y + all.h) <= r.max.y + margin;
  };
  {
    const Rect before = text;
    caption = "saved";
    const Redraw red = pass();
    ASSERT_TRUE(red.draw && !red.full && !red.rects.empty());
    EXPECT_TRUE(covers(red, before, 16.0f)) << "the caption's old and new text";
  }
  {
    key = 8;
    const Redraw red = pass();
    ASSERT_TRUE(red.draw && !red.full && !red.rects.empty());
    EXPECT_TRUE(covers(red, {{300, 300}, {340, 340}}, 1.0f)) << "the callback whose key changed";
  }
  {
    const Redraw red = pass({move_to(button.center())});
    ASSERT_TRUE(red.draw && !red.full && !red.rects.empty());
    EXPECT_TRUE(covers(red, button, 2.0f)) << "the button's hover";
  }
  EXPECT_FALSE(pass({move_to(button.center() + Vec2{1, 1})}).draw);
}

// With its rectangles the gate says how many of the frame's first draw commands (over every
// list in order) are the last drawn frame's unchanged: those before the first command whose
// triangles, clip or key changed, or, in a list whose number of commands changed, before
// the first command after its equal first ones.
TEST(UiRedraw, CountsTheFirstCommandsAFrameLeftUnchanged) {
  // Three shapes in clips of their own, each a command; a list that gains a command.
  float a = 40.0f, b = 60.0f, c = 80.0f;
  bool extra = false, third = true;
  constexpr ImU32 kA = IM_COL32(1, 2, 3, 255), kB = IM_COL32(4, 5, 6, 255), kC = IM_COL32(7, 8, 9, 255),
                  kD = IM_COL32(10, 11, 12, 255);
  Driver d{[&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    const std::pair<float, ImU32> shapes[] = {{a, kA}, {b, kB}, {c, kC}};
    for (int k = 0; k < (third ? 3 : 2); ++k) {
      dl->PushClipRect(ImVec2(20.0f + 10 * k, 20), ImVec2(300.0f - 10 * k, 300), true);
      dl->AddLine(ImVec2(shapes[k].first, 50.0f + 40 * k), ImVec2(shapes[k].first + 50, 50.0f + 40 * k),
                  shapes[k].second, 2.0f);
      dl->PopClipRect();
    }
    // The foreground list, of small clips only, gains and loses a command.
    ImDrawList* fore = ImGui::GetForegroundDrawList();
    fore->PushClipRect(ImVec2(400, 300), ImVec2(520, 400), true);
    fore->AddLine(ImVec2(410, 320), ImVec2(500, 320), kD, 2.0f);
    fore->PopClipRect();
    if (extra) {
      fore->PushClipRect(ImVec2(420, 330), ImVec2(480, 380), true);
      fore->AddLine(ImVec2(425, 350), ImVec2(475, 350), IM_COL32(200, 200, 200, 255), 2.0f);
      fore->PopClipRect();
    }
  }};
  RedrawGate gate;
  auto pass = [&] {
    const FullOutput out = d.frame({});
    return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
  };
  // The number, in the frame's order, of the first command drawing a vertex of `color`,
  // and the first command of the list holding it.
  auto command_of = [&](ImU32 color) {
    const ImDrawData& dd = *d.ctx.draw_data();
    std::size_t number = 0;
    for (int l = 0; l < dd.CmdListsCount; ++l) {
      const ImDrawList& list = *dd.CmdLists[l];
      const std::size_t list_first = number;
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i)
          if (list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(i)])].col == color)
            return std::pair{number, list_first};
        ++number;
      }
    }
    ADD_FAILURE() << "no command draws the colour";
    return std::pair{number, number};
  };
  ASSERT_TRUE(pass().full);
  pass();
  ASSERT_FALSE(pass().draw);
  const std::size_t first_a = command_of(kA).first, first_b = command_of(kB).first, first_c = command_of(kC).first;
  const std::size_t list_first = command_of(kD).second;
  ASSERT_EQ(command_of(kD).first, list_first);
  const std::size_t after_d = list_first + 1;  // the foreground list's command after kD's
  // The last shape's command ends its list, right before the foreground list: when it goes,
  // its list is the old one's beginning, and every later command follows another one than
  // before.
  ASSERT_EQ(first_c + 1, list_first);
  ASSERT_LT(first_a, first_b);
  ASSERT_LT(first_b, first_c);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::size_t unchanged;
  };
  const std::vector<Step> steps = {
      {"the last shape moved", [&] { c += 3; }, first_c},
      {"the middle shape moved", [&] { b += 3; }, first_b},
      {"the first and the last moved", [&] { a += 3, c += 3; }, first_a},
      {"a command was added to the foreground list", [&] { extra = true; }, after_d},
      {"the middle shape moved", [&] { b += 3; }, first_b},
      {"the command went", [&] { extra = false; }, after_d},
      {"the middle shape moved and the command came", [&] { b += 3, extra = true; }, std::min(first_b, after_d)},
      {"the last shape went", [&] { third = false; }, first_c},
      {"the last shape came back", [&] { third = true; }, first_c},
  };
  for (const Step& step : steps) {
    step.change();
    const Redraw red = pass();
    ASSERT_TRUE(red.draw && !red.full) << step.what << " draw " << red.draw << " px " << red.pixels(640, 480);
    EXPECT_EQ(red.unchanged, step.unchanged) << step.what;
  }
  EXPECT_FALSE(pass().draw);
}

// The rectangle around a redraw's rectangles.
PixelRect around(const Redraw& red) {
  PixelRect all = red.rects.at(0);
  for (const PixelRect& p : red.rects) {
    const std::int32_t x1 = std::max(all.x + all.w, p.x + p.w), y1 = std::max(all.y + all.h, p.y + p.h);
    all.x = std::min(all.x, p.x), all.y = std::min(all.y, p.y);
    all.w = x1 - all.x, all.h = y1 - all.y;
  }
  return all;
}
// Whether every pixel of `r` (points, here a pixel each) lies in one of the rectangles.
bool covers_all(const Redraw& red, Rect r) {
  for (int y = int(std::floor(r.min.y)); y < int(std::ceil(r.max.y)); ++y)
    for (int x = int(std::floor(r.min.x)); x < int(std::ceil(r.max.x)); ++x) {
      bool in = false;
      for (const PixelRect& p : red.rects) in |= x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
      if (!in) return false;
    }
  return true;
}
// Whether the rectangles stay within `r` grown by `margin` pixels.
bool within(const Redraw& red, Rect r, float margin) {
  const PixelRect all = around(red);
  return float(all.x) >= r.min.x - margin && float(all.y) >= r.min.y - margin &&
         float(all.x + all.w) <= r.max.x + margin && float(all.y + all.h) <= r.max.y + margin;
}
// The rectangles as text, for a failure's message.
std::string describe(const Redraw& red) {
  std::string out = red.draw ? (red.full ? "whole" : "rectangles") : "not drawn";
  for (const PixelRect& p : red.rects)
    out += " " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.w) + "x" + std::to_string(p.h);
  return out;
}
std::string describe(Rect r) {
  return std::to_string(r.min.x) + "," + std::to_string(r.min.y) + " to " + std::to_string(r.max.x) + "," +
         std::to_string(r.max.y);
}
Rect window_rect() {
  const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
  return {{p.x, p.y}, {p.x + s.x, p.y + s.y}};
}

// A popup, menu or tooltip that opens or closes is a draw list of its own that comes or
// goes: the gate redraws where that list draws (its window), not the frame, whatever else
// the frame holds; the list's own text changing is redrawn in place.
TEST(UiRedraw, AListThatComesOrGoesIsRedrawnWhereItDraws) {
  enum class Kind { Tooltip, Popup, Window };
  for (const Kind kind : {Kind::Tooltip, Kind::Popup, Kind::Window}) {
    const char* what = kind == Kind::Tooltip ? "tooltip" : kind == Kind::Popup ? "popup" : "window";
    SCOPED_TRACE(what);
    bool shown = false;
    std::string text = "A tooltip's text, long enough to matter";
    Rect shown_rect;
    Driver d{[&](Ui& ui) {
      ui.button("Apply");
      ui.label("ready");
      // Text over the whole frame, under the list: the list's window hides part of it.
      ImDrawList* dl = ui.painter();
      for (int row = 0; row < 24; ++row)
        dl->AddText(ImVec2(4, 60.0f + 17 * row), IM_COL32(200, 200, 200, 255),
                    "The frame's text under the list, line after line, from edge to edge of the frame");
      if (!shown) return;
      ImGui::SetNextWindowPos(ImVec2(200, 150));
      switch (kind) {
        case Kind::Tooltip:
          ImGui::BeginTooltip();
          ImGui::TextUnformatted(text.c_str());
          shown_rect = window_rect();
          ImGui::EndTooltip();
          break;
        case Kind::Popup:
          if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
          if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted(text.c_str());
            ImGui::Selectable("Second row");
            shown_rect = window_rect();
            ImGui::EndPopup();
          }
          break;
        case Kind::Window:
          ImGui::Begin("floating", nullptr,
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                           ImGuiWindowFlags_NoFocusOnAppearing);
          ImGui::TextUnformatted(text.c_str());
          shown_rect = window_rect();
          ImGui::End();
          break;
      }
    }};
    RedrawGate gate;
    auto pass = [&] {
      const FullOutput out = d.frame({});
      return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
    };
    // The window's anti-aliased border reaches past its rectangle; the places are rounded
    // outwards and given a pixel of margin.
    constexpr float kFringe = 4.0f;
    // Passes until one draws (the toolkit measures a new window in a pass it hides).
    auto drawn = [&] {
      for (int i = 0; i < 4; ++i)
        if (Redraw red = pass(); red.draw) return red;
      ADD_FAILURE() << "nothing drawn";
      return Redraw{};
    };
    ASSERT_TRUE(pass().full);
    for (int i = 0; i < 3; ++i) pass();
    ASSERT_FALSE(pass().draw);
    for (int round = 0; round < 2; ++round) {
      shown = true;
      Redraw red = drawn();
      ASSERT_TRUE(red.draw && !red.full) << "the list came, round " << round << ": " << describe(red) << " for " << describe(shown_rect);
      EXPECT_GT(shown_rect.width(), 100.0f);
      EXPECT_TRUE(covers_all(red, shown_rect)) << "the list came, round " << round << ": " << describe(red) << " for " << describe(shown_rect);
      EXPECT_TRUE(within(red, shown_rect, kFringe)) << "the list came, round " << round << ": " << describe(red) << " for " << describe(shown_rect);
      for (int i = 0; i < 3; ++i) pass();
      ASSERT_FALSE(pass().draw);
      const Rect before = shown_rect;
      text = round == 0 ? "Another text, of about the same length" : "A tooltip's text, long enough to matter";
      red = drawn();
      ASSERT_TRUE(red.draw && !red.full) << "the list's text changed, round " << round << ": " << describe(red);
      EXPECT_TRUE(within(red, {{std::min(before.min.x, shown_rect.min.x), std::min(before.min.y, shown_rect.min.y)},
                                {std::max(before.max.x, shown_rect.max.x), std::max(before.max.y, shown_rect.max.y)}},
                         kFringe))
          << "the list's text changed, round " << round << ": " << describe(red);
      for (int i = 0; i < 3; ++i) pass();
      shown = false;
      const Rect gone = shown_rect;
      red = drawn();
      ASSERT_TRUE(red.draw && !red.full) << "the list went, round " << round << ": " << describe(red) << " for " << describe(gone);
      EXPECT_TRUE(covers_all(red, gone)) << "the list went, round " << round << ": " << describe(red) << " for " << describe(gone);
      EXPECT_TRUE(within(red, gone, kFringe)) << "the list went, round " << round << ": " << describe(red) << " for " << describe(gone);
      for (int i = 0; i < 3; ++i) pass();
      ASSERT_FALSE(pass().draw);
    }
  }
}

// Two windows whose order changes (one brought to the front) are redrawn where both draw,
// and only there; windows apart change nothing on screen when their order changes.
TEST(UiRedraw, AReorderedPairIsRedrawnWhereBothDraw) {
  struct Case {
    const char* what;
    Vec2 a, b;  // the windows' top left corners; each 200 x 150
    bool overlap;
  };
  const Case cases[] = {{"overlapping", {100, 100}, {200, 150}, true},
                        {"one inside the other's corner", {300, 200}, {420, 320}, true},
                        {"apart", {20, 60}, {400, 260}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* front = nullptr;
    Driver d{[&](Ui& ui) {
      ui.label("ready");
      constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing;
      for (const auto& [name, at] : {std::pair{"A", c.a}, std::pair{"B", c.b}}) {
        ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
        ImGui::SetNextWindowSize(ImVec2(200, 150));
        ImGui::Begin(name, nullptr, kFlags);
        ImGui::TextUnformatted(name);
        ImGui::TextUnformatted("Some text in the window, drawn over its background");
        ImGui::End();
      }
      if (front != nullptr) ImGui::SetWindowFocus(front);
      front = nullptr;
    }};
    RedrawGate gate;
    auto pass = [&] {
      const FullOutput out = d.frame({});
      return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
    };
    ASSERT_TRUE(pass().full);
    for (int i = 0; i < 3; ++i) pass();
    ASSERT_FALSE(pass().draw);
    const Rect both{{std::max(c.a.x, c.b.x), std::max(c.a.y, c.b.y)},
                    {std::min(c.a.x, c.b.x) + 200, std::min(c.a.y, c.b.y) + 150}};
    for (const char* name : {"A", "B", "A"}) {
      front = name;  // brought to the front in this pass
      const Redraw red = pass();
      if (!c.overlap) {
        EXPECT_FALSE(red.draw) << name << " to the front: " << describe(red);
        continue;
      }
      ASSERT_TRUE(red.draw && !red.full) << name << " to the front: " << describe(red);
      EXPECT_TRUE(covers_all(red, both)) << name << " to the front: " << describe(red);
      // The windows' anti-aliased borders reach past their rectangles (see above).
      EXPECT_TRUE(within(red, both, 4.0f)) << name << " to the front: " << describe(red);
      for (int i = 0; i < 2; ++i) pass();
      EXPECT_FALSE(pass().draw);
    }
  }
}

// A texture the pass created, replaced or freed is redrawn where the frame samples it, and
// nowhere else; a rectangle of its texels, where the frame shows those texels (or their
// neighbours); a texture no command samples draws nothing. The font atlas's texture,
// which nearly every command samples, and more lists changing their order than are
// compared pair by pair, draw the frame whole.
TEST(UiRedraw, AChangedTextureIsRedrawnWhereItIsDrawn) {
  std::vector<std::uint64_t> drawn;  // textures drawn, each as an image of its own
  std::vector<Rect> places;
  int windows = 0;
  const char* front = nullptr;
  Driver d{[&](Ui& ui) {
    ui.label("ready");
    for (std::size_t i = 0; i < drawn.size(); ++i)
      ui.painter()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(drawn[i])),
                             ImVec2(places[i].min.x, places[i].min.y), ImVec2(places[i].max.x, places[i].max.y));
    for (int w = 0; w < windows; ++w) {
      ImGui::SetNextWindowPos(ImVec2(float(w % 64) * 9.0f, 300.0f + float(w / 64) * 9.0f));
      ImGui::SetNextWindowSize(ImVec2(40, 40));
      ImGui::Begin(("w" + std::to_string(w)).c_str(), nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoFocusOnAppearing);
      ImGui::End();
    }
    if (front != nullptr) ImGui::SetWindowFocus(front);
    front = nullptr;
  }};
  TextureManager& textures = d.ctx.textures();
  const std::vector<std::uint8_t> grey(8 * 8 * 4, 128);
  for (const char* name : {"first", "second"}) {
    auto id = textures.load(name, 8, 8, grey);
    ASSERT_TRUE(id);
    drawn.push_back(*id);
  }
  places = {{{40, 100}, {104, 164}}, {{300, 200}, {420, 260}}};
  RedrawGate gate;
  auto pass = [&] {
    const FullOutput out = d.frame({});
    return gate.plan(*d.ctx.draw_data(), out, 640, 480, Color32::opaque(0, 0, 0));
  };
  ASSERT_TRUE(pass().full);
  for (int i = 0; i < 3; ++i) pass();
  ASSERT_FALSE(pass().draw);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::size_t> redrawn;  // the images redrawn whole
    // Or, with a rectangle of texels replaced: the points that show them, and those that
    // show them or their neighbours (linear sampling blends those in).
    std::optional<std::pair<Rect, Rect>> texels = std::nullopt;
  };
  const std::vector<std::uint8_t> white(8 * 8 * 4, 255);
  const std::vector<Step> steps = {
      {"the first replaced", [&] { ASSERT_TRUE(textures.load("first", 8, 8, white)); }, {0}},
      {"the second replaced", [&] { ASSERT_TRUE(textures.load("second", 8, 8, grey)); }, {1}},
      // The second image shows a texel as 15 x 7.5 points.
      {"a texel of the second",
       [&] { ASSERT_TRUE(textures.update(drawn[1], 2, 2, 1, 1, {0, 0, 0, 255})); },
       {},
       std::pair{Rect{{330, 215}, {345, 222.5f}}, Rect{{315, 207.5f}, {360, 230}}}},
      {"a rectangle of the second's texels at its corner",
       [&] { ASSERT_TRUE(textures.update(drawn[1], 5, 6, 3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 255))); },
       {},
       std::pair{Rect{{375, 245}, {420, 260}}, Rect{{360, 237.5f}, {420, 260}}}},
      {"both replaced",
       [&] {
         ASSERT_TRUE(textures.load("first", 8, 8, grey));
         ASSERT_TRUE(textures.load("second", 8, 8, white));
       },
       {0, 1}},
      {"the first drawn twice, then replaced",
       [&] {
         drawn.push_back(drawn[0]);
         places.push_back({{500, 40}, {540, 80}});
         pass();
         ASSERT_TRUE(textures.load("first", 8, 8, white));
       },
       {0, 2}},
      {"a texture that nothing draws",
       [&] { ASSERT_TRUE(textures.load("unused", 4, 4, std::vector<std::uint8_t>(64, 255))); }, {}},
      {"the second freed", [&] { ASSERT_TRUE(textures.free(drawn[1])); }, {1}},
  };
  for (const Step& step : steps) {
    step.change();
    const Redraw red = pass();
    if (step.texels) {
      ASSERT_TRUE(red.draw && !red.full) << step.what;
      EXPECT_TRUE(covers_all(red, step.texels->first)) << step.what << ": " << describe(red);
      EXPECT_TRUE(within(red, step.texels->second, 2.0f)) << step.what << ": " << describe(red);
      for (int i = 0; i < 2; ++i) pass();
      EXPECT_FALSE(pass().draw) << step.what;
      continue;
    }
    if (step.redrawn.empty()) {
      EXPECT_FALSE(red.draw) << step.what;
      continue;
    }
    ASSERT_TRUE(red.draw && !red.full) << step.what;
    Rect all = places[step.redrawn[0]];
    for (std::size_t i : step.redrawn) {
      EXPECT_TRUE(covers_all(red, places[i])) << step.what << ": image " << i;
      all = {{std::min(all.min.x, places[i].min.x), std::min(all.min.y, places[i].min.y)},
             {std::max(all.max.x, places[i].max.x), std::max(all.max.y, places[i].max.y)}};
    }
    // Nothing beyond the images' places (two apart are two rectangles).
    for (const PixelRect& p : red.rects) {
      bool in_one = false;
      for (std::size_t i : step.redrawn) {
        const Rect& q = places[i];
        in_one |= float(p.x) >= q.min.x - 2 && float(p.y) >= q.min.y - 2 && float(p.x + p.w) <= q.max.x + 2 &&
                  float(p.y + p.h) <= q.max.y + 2;
      }
      EXPECT_TRUE(in_one) << step.what << ": a rectangle at " << p.x << "," << p.y << " " << p.w << "x" << p.h;
    }
    for (int i = 0; i < 2; ++i) pass();
    EXPECT_FALSE(pass().draw) << step.what;
  }
  // The font atlas's texels changed: every text command samples them.
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  const std::uint64_t atlas_id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(atlas));
  ASSERT_TRUE(textures.contains(atlas_id));
  const std::uint32_t at_x = textures.info(atlas_id)->width - 1, at_y = textures.info(atlas_id)->height - 1;
  ASSERT_TRUE(textures.update(atlas_id, at_x, at_y, 1, 1, {0, 0, 0, 0}));
  EXPECT_TRUE(pass().full) << "the font atlas changed";
  for (int i = 0; i < 2; ++i) pass();
  ASSERT_FALSE(pass().draw);
  // Windows enough that a change of order is not compared pair by pair: the frame is drawn
  // whole rather than guessed.
  windows = 600;
  for (int i = 0; i < 4; ++i) pass();
  ASSERT_FALSE(pass().draw);
  front = "w0";
  EXPECT_TRUE(pass().full) << "the first of 600 windows brought to the front";
}

// A large outline moved by a few pixels changes a band along it: the gate names disjoint
// rectangles that hold both outlines, far fewer pixels than the square around them, and as
// few rectangles as it promises; an outline moved across the frame still names both places.
TEST(UiRedraw, FollowsAMovedOutlineAlongItsLength) {
  Vec2 at{320, 240};
  float radius = 150.0f;
  Driver d{[&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    dl->AddCircle(ImVec2(at.x, at.y), radius, IM_COL32(0, 0, 0, 160), 192, 3.0f);
    dl->AddCircle(ImVec2(at.x, at.y), radius, IM_COL32(255, 255, 255, 235), 192, 1.0f);
  }};
  constexpr std::uint32_t kW = 640, kH = 480;  // the driver's screen, a pixel a point
  RedrawGate gate;
  auto pass = [&] {
    const FullOutput out = d.frame({});
    return gate.plan(*d.ctx.draw_data(), out, kW, kH, Color32::opaque(0, 0, 0));
  };
  pass();
  pass();
  ASSERT_FALSE(pass().draw);
  struct Case {
    Vec2 to;
    float radius;
    double most_share;  // of the square around both outlines
  };
  const Case cases[] = {
      {{323, 242}, 150.0f, 0.45},  // a small move
      {{317, 245}, 150.0f, 0.45},
      {{317, 245}, 90.0f, 0.60},  // the outline shrank
      {{420, 260}, 90.0f, 0.70},  // a long move: two rings apart
  };
  for (const Case& c : cases) {
    const Vec2 from = at;
    const float from_r = radius;
    at = c.to, radius = c.radius;
    const Redraw red = pass();
    const std::string what = std::to_string(c.to.x) + "," + std::to_string(c.to.y) + " r " + std::to_string(c.radius);
    ASSERT_TRUE(red.draw && !red.full) << what;
    EXPECT_LE(red.rects.size(), 64u) << what;
    // Disjoint, within the frame.
    for (std::size_t i = 0; i < red.rects.size(); ++i) {
      const PixelRect& p = red.rects[i];
      EXPECT_TRUE(p.w > 0 && p.h > 0 && p.x >= 0 && p.y >= 0 && p.x + p.w <= int(kW) && p.y + p.h <= int(kH)) << what;
      for (std::size_t j = i + 1; j < red.rects.size(); ++j) {
        const PixelRect& q = red.rects[j];
        EXPECT_FALSE(p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
            << what << ": rectangles " << i << " and " << j << " overlap";
      }
    }
    // Every pixel of both outlines (their 3-point stroke) lies in a rectangle.
    auto inside = [&](double x, double y) {
      for (const PixelRect& p : red.rects)
        if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) return true;
      return false;
    };
    std::size_t missed = 0;
    for (const auto& [centre, r] : {std::pair{from, from_r}, std::pair{at, radius}})
      for (int k = 0; k < 2000; ++k) {
        const double t = 2.0 * 3.14159265358979 * k / 2000.0;
        for (double dr : {-1.5, 0.0, 1.5})
          missed += !inside(centre.x + (r + dr) * std::cos(t), centre.y + (r + dr) * std::sin(t));
      }
    EXPECT_EQ(missed, 0u) << what;
    const double x0 = std::min(from.x - from_r, at.x - radius), x1 = std::max(from.x + from_r, at.x + radius);
    const double y0 = std::min(from.y - from_r, at.y - radius), y1 = std::max(from.y + from_r, at.y + radius);
    EXPECT_LT(double(red.pixels(kW, kH)), c.most_share * (x1 - x0) * (y1 - y0)) << what;
    ASSERT_FALSE(pass().draw) << what;
  }
}

// The cells the places are joined in are kept from frame to frame: through kept cells the
// answer is the one fresh cells give, whatever the frames before held (rings like a moved
// outline, scattered boxes, places partly outside the frame, frames whose size changes the
// cell side, none at all), and against a dense pixel map it covers every place, stays in
// the frame, never covers a pixel twice and is at most 64 rectangles.
TEST(UiRedraw, KeptMergingCellsJoinPlacesAsFreshOnesDo) {
  std::mt19937 rng(107);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RegionCells kept;
  const std::pair<int, int> sizes[] = {{640, 480}, {1440, 900}, {4000, 2500}, {300, 200}, {1440, 900}};
  int step = 0;
  for (const auto& [w, h] : sizes)
    for (int round = 0; round < 12; ++round, ++step) {
      std::vector<PixelRect> places;
      switch (round % 4) {
        case 0:  // a ring of small boxes, as a moved outline gives
        case 1: {
          const double cx = uniform(0, w), cy = uniform(0, h), r = uniform(8, 300);
          for (int k = 0; k < 120; ++k) {
            const double a = 6.283185307179586 * k / 120;
            places.push_back({int(cx + r * std::cos(a)) - 3, int(cy + r * std::sin(a)) - 3, 7, 7});
          }
          break;
        }
        case 2:  // scattered boxes, some reaching past the frame's edges
          for (int k = uniform(1, 200); k > 0; --k)
            places.push_back({uniform(-50, w), uniform(-50, h), uniform(0, 120), uniform(0, 90)});
          break;
        default:
          break;  // none
      }
      RegionCells fresh;
      const std::vector<PixelRect> got = join_places(places, w, h, kept);
      ASSERT_EQ(got, join_places(places, w, h, fresh)) << "step " << step;
      EXPECT_LE(got.size(), 64u) << "step " << step;
      // How often each pixel is covered; a pixel covered twice is counted as it gets its
      // second cover, so the overlap needs no pass over the whole (up to 4000 x 2500) frame.
      std::vector<std::uint8_t> covered(std::size_t(w) * std::size_t(h), 0);
      std::size_t overlapped = 0;
      for (const PixelRect& r : got) {
        ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h)
            << "step " << step;
        for (int y = r.y; y < r.y + r.h; ++y)
          for (int x = r.x; x < r.x + r.w; ++x)
            overlapped += ++covered[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 2;
      }
      EXPECT_EQ(overlapped, 0u) << "step " << step;
      std::size_t missed = 0;
      for (const PixelRect& p : places)
        for (int y = std::max(p.y, 0); y < std::min(p.y + p.h, h); ++y)
          for (int x = std::max(p.x, 0); x < std::min(p.x + p.w, w); ++x)
            missed += covered[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 0;
      EXPECT_EQ(missed, 0u) << "step " << step;
    }
}

}  // namespace ui_redraw_test
}  // namespace brevanto::ui
