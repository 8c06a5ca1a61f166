// Popups kept to the work area of the window's monitor: the text field's right-click menu,
// the value field's popup slider, the notices and the command palette, drawn in a 640 x 480
// window that lies 450 points down a 640 x 800 monitor, so that only its top 302 points
// (800 - 48 - 450) are in the work area; each compared with the same window on a monitor
// that holds all of it.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/prefs/display_units.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/notices.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/text_field_menu.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/program/host.hpp"
#include "interface/window/command_palette/palette.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace work_area_popups_test {

using namespace ui::driver;

constexpr float kBottom = 302.0f;

// The window's report: low on its monitor (`low`), or wholly on it.
void report(ui::InputState& in, bool low) {
  in.outer_rect = low ? ui::Rect{{0, 450}, {640, 930}} : ui::Rect{{0, 0}, {640, 480}};
  in.monitor_size = ui::Vec2{640, 800};
}

// The rectangle of the active window whose name starts with `name`, else of the first
// active popup when `name` is empty.
std::optional<ui::Rect> window_rect(const Driver& d, std::string_view name) {
  for (ImGuiWindow* w : d.ctx.imgui()->Windows) {
    if (!w->Active) continue;
    const bool hit = name.empty() ? (w->Flags & ImGuiWindowFlags_Popup) != 0 : std::string_view(w->Name).starts_with(name);
    if (hit) return ui::Rect{{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
  }
  return std::nullopt;
}

struct MenuHost {
  std::string text = "hello world";
  ui::Response field;
  Driver d{[this](ui::Ui& ui) {
    text_field_menu::show(ui);
    ImGui::SetCursorScreenPos(ImVec2(40, 250));
    field = ui.text_edit("##name", text);
  }};
  explicit MenuHost(bool low) {
    d.logic = [low](ui::InputState& in) { report(in, low); };
    d.ctx.add_plugin(std::make_shared<text_field_menu::TextFieldMenu>());
    d.frame();
    d.frame();
  }
  // The lowest bottom of the open menu's items.
  std::optional<float> menu_bottom() {
    d.settle(click_at(field.rect.center()));
    d.pause();
    const ui::Vec2 c = field.rect.center();
    d.settle({move_to(c), press(c, ui::PointerButton::Secondary), release(c, ui::PointerButton::Secondary)});
    d.pause();
    if (!text_field_menu::State::load(d.ctx).menu) return std::nullopt;
    std::optional<float> bottom;
    for (const ui::AccessNode& n : d.frame().accessibility)
      if (n.label == "Select All" || n.label == "Paste" || n.label == "Delete") bottom = std::max(bottom.value_or(0.0f), n.rect.max.y);
    return bottom;
  }
};

TEST(WorkAreaPopups, TheTextFieldMenuKeepsToTheWorkArea) {
  MenuHost whole(false), low(true);
  const std::optional<float> free = whole.menu_bottom(), kept = low.menu_bottom();
  ASSERT_TRUE(free && kept);
  EXPECT_GT(*free, kBottom) << "on a monitor that holds the window the menu opens at the pointer";
  EXPECT_LE(*kept, kBottom) << "the menu reaches below the work area";
}

struct FieldHost {
  float value = 40;
  ui::Rect box;
  Driver d{[this](ui::Ui& ui) {
    ImGui::SetCursorScreenPos(ImVec2(40, 270));
    (void)widgets::popup_value_field(ui, "Opacity:", value, {0, 100}, "%", 80);
    box = {{40, 270}, {120, 294}};
  }};
  explicit FieldHost(bool low) {
    d.logic = [low](ui::InputState& in) { report(in, low); };
    d.frame();
    d.frame();
  }
  std::optional<ui::Rect> popup() {
    d.settle(click_at({box.max.x - 7, box.center().y}));
    d.frame();
    return window_rect(d, "");
  }
};

TEST(WorkAreaPopups, TheValueFieldsPopupOpensAboveWhereTheWorkAreaEndsBelowIt) {
  FieldHost whole(false), low(true);
  const std::optional<ui::Rect> below = whole.popup(), above = low.popup();
  ASSERT_TRUE(below && above);
  EXPECT_GE(below->min.y, whole.box.max.y - 0.5f) << "room below on the whole monitor";
  EXPECT_GT(below->max.y, kBottom);
  EXPECT_LE(above->max.y, low.box.min.y + 0.5f) << "the popup does not open above the field";
}

// A list button 160 points wide standing at y = 250, drawn by `draw` (a dropdown, the font
// family picker); list() clicks it and gives the rectangle of the list it opens. Its list
// reaches past where the low window's work area ends on the whole monitor, and keeps within
// that work area in the low window.
struct ListHost {
  std::function<void(ui::Ui&)> draw;
  ui::Rect button;
  Driver d{[this](ui::Ui& ui) {
    ImGui::SetCursorScreenPos(ImVec2(40, 250));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw(ui);
    button = {{at.x, at.y}, {at.x + 160.0f, at.y + ImGui::GetFrameHeight()}};
  }};
  ListHost(bool low, std::function<void(ui::Ui&)> drawn) : draw(std::move(drawn)) {
    d.logic = [low](ui::InputState& in) { report(in, low); };
  }
  // Two frames to settle (drawn here, once the host that owns what `draw` reads is whole),
  // then the click.
  std::optional<ui::Rect> list() {
    d.frame();
    d.frame();
    d.pause();
    d.settle(click_at(button.center()));
    for (int i = 0; i < 3; ++i) d.frame();
    return window_rect(d, "##Combo");
  }
};

// A dropdown of six options, which opens below its button.
struct DropHost : ListHost {
  int value = 0;
  explicit DropHost(bool low)
      : ListHost(low, [this](ui::Ui& ui) {
          static const std::vector<std::pair<int, std::string>> kOptions{
              {0, "First"}, {1, "Second"}, {2, "Third"}, {3, "Fourth"}, {4, "Fifth"}, {5, "Sixth"}};
          (void)widgets::dropdown(ui, "drop", value, kOptions, 160.0f);
        }) {}
};

TEST(WorkAreaPopups, ADropdownListKeepsToTheWorkArea) {
  DropHost whole(false), low(true);
  const std::optional<ui::Rect> free = whole.list(), kept = low.list();
  ASSERT_TRUE(free && kept);
  EXPECT_GE(free->min.y, whole.button.max.y - 0.5f) << "below its button on the whole monitor";
  EXPECT_GT(free->max.y, kBottom);
  EXPECT_LE(kept->max.y, kBottom + 0.5f) << "the list reaches below the work area";
  EXPECT_GE(kept->min.y, 0.0f);
  EXPECT_NEAR(kept->height(), free->height(), 0.5f) << "the whole list shows";
}

// The type tools' font family picker with eight families.
struct FontHost : ListHost {
  std::string family = "Family 1";
  explicit FontHost(bool low)
      : ListHost(low, [this](ui::Ui& ui) {
          static const std::vector<std::string> kFamilies{"Family 1", "Family 2", "Family 3", "Family 4",
                                                          "Family 5", "Family 6", "Family 7", "Family 8"};
          (void)type_tool::family_picker_in(ui, "font", family, kFamilies, prefs::FontPreview::Off, 160.0f,
                                            nullptr);
        }) {}
};

TEST(WorkAreaPopups, TheFontFamilyListKeepsToTheWorkArea) {
  FontHost whole(false), low(true);
  const std::optional<ui::Rect> free = whole.list(), kept = low.list();
  ASSERT_TRUE(free && kept);
  EXPECT_GT(free->max.y, kBottom) << "on the whole monitor the list reaches past the low work area";
  EXPECT_LE(kept->max.y, kBottom + 0.5f) << "the list reaches below the work area";
  EXPECT_GE(kept->min.y, 0.0f);
}

struct AppHost {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  Driver d{[this](ui::Ui& ui) { notices::show(*app, ui); }};
  explicit AppHost(bool low) {
    d.logic = [low](ui::InputState& in) { report(in, low); };
  }
};

TEST(WorkAreaPopups, NoticesStandAboveTheWorkAreasBottom) {
  AppHost whole(false), low(true);
  for (AppHost* h : {&whole, &low}) {
    notices::error(*h->app, "Could not open a.png");
    h->d.frame();
    h->d.frame();
  }
  const std::optional<ui::Rect> free = window_rect(whole.d, "##brevanto_notices");
  const std::optional<ui::Rect> kept = window_rect(low.d, "##brevanto_notices");
  ASSERT_TRUE(free && kept);
  EXPECT_FLOAT_EQ(free->max.y, 480.0f - 36.0f) << "36 above the window's bottom on the whole monitor";
  EXPECT_FLOAT_EQ(kept->max.y, kBottom - 36.0f) << "36 above the work area's bottom";
  EXPECT_FLOAT_EQ(kept->max.x, 640.0f - 16.0f);
}

// A 1200 x 900 window whose centre lies on the second of two 1200 x 1000 monitors side by
// side: the command palette is centred in the window's part on that monitor, 110 below the
// work area's top, where on one monitor that holds the window it is centred in the window.
TEST(WorkAreaPopups, ThePaletteIsCentredInTheWorkArea) {
  std::optional<ui::Rect> shown[2];
  for (int i = 0; i < 2; ++i) {
    auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->ui.palette_open = true;
    ui::Context ctx;
    (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
    char name[24];
    std::snprintf(name, sizeof name, "##area%08x", static_cast<unsigned>(ui::Id::from_salt("palette.panel").value));
    for (int pass = 0; pass < 3; ++pass) {
      ui::RawInput raw;
      raw.screen_size = {1200.0f, 900.0f};
      raw.time = 1.0 + pass;
      raw.outer_rect = i == 0 ? ui::Rect{{0, 0}, {1200, 900}} : ui::Rect{{600, 0}, {1800, 900}};
      raw.monitor_size = ui::Vec2{1200, 1000};
      (void)ctx.run(std::move(raw), [&](ui::Ui& u) { palette::show(*app, u); });
    }
    for (ImGuiWindow* w : ctx.imgui()->Windows)
      if (w->Active && std::string_view(w->Name).starts_with(name))
        shown[i] = ui::Rect{{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
  }
  ASSERT_TRUE(shown[0] && shown[1]);
  // The palette is 560 wide with 10 of frame at each side.
  EXPECT_FLOAT_EQ(shown[0]->min.x, 600.0f - 290.0f) << "centred in the window";
  EXPECT_FLOAT_EQ(shown[1]->min.x, 900.0f - 290.0f) << "centred in the part from 600 to 1200";
  EXPECT_FLOAT_EQ(shown[0]->min.y, 110.0f);
  EXPECT_FLOAT_EQ(shown[1]->min.y, 110.0f);
}

}  // namespace work_area_popups_test
}  // namespace brevanto::interface
