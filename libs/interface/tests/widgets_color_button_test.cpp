// Colour buttons: screen samples through a stand-in picker, the popup's toggle and its
// placement near the window's right edge.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <optional>

#include "interface/kit/widgets/swatches.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_color_button_test {

using namespace ui::driver;

// Hands over one sample for whichever key asks first.
struct OneSample : widgets::ScreenPicker {
  std::optional<std::array<float, 3>> sample;
  // The exchange empties the sample as it hands it over, so a second call gets nothing until a
  // test sets another. The id is ignored.
  std::optional<std::array<float, 3>> take(ui::Context&, ui::Id) override { return std::exchange(sample, std::nullopt); }
  std::optional<std::array<float, 3>> button(ui::Ui&, ui::Id) override { return std::nullopt; }
};

TEST(ColorButton, ScreenSamplesReplaceTheColour) {
  // Each button has its own picker; with a shared one, the button drawn first would take a sample
  // meant for the second.
  OneSample picker, picker_lin;
  ui::Color32 c{64, 0, 0, 128};
  std::array<float, 3> lin{0.2f, 0.3f, 0.4f};
  bool changed8 = false, changed_lin = false;
  Driver d([&](ui::Ui& ui) {
    // The call stands before the || so that the button is still drawn after the flag is set; the
    // other order would skip it.
    changed8 = widgets::color_edit_button(ui, c, widgets::AlphaMode::BlendOnly, &picker).changed || changed8;
    changed_lin = widgets::color_edit_button_rgb(ui, lin, &picker_lin).changed || changed_lin;
  });
  d.frame();
  EXPECT_FALSE(changed8);
  picker.sample = std::array<float, 3>{1, 1, 1};
  d.frame();
  EXPECT_TRUE(changed8);
  EXPECT_EQ(c, (ui::Color32{128, 128, 128, 128}));  // a half-transparent white, premultiplied
  picker_lin.sample = std::array<float, 3>{1, 0.5f, 0};
  d.frame();
  EXPECT_TRUE(changed_lin);
  EXPECT_FLOAT_EQ(lin[0], 1.0f);
  // ((0.5 + 0.055) / 1.055)^2.4 is about 0.21404.
  EXPECT_NEAR(lin[1], 0.21404f, 1e-4);  // sRGB 0.5 in linear light
  EXPECT_FLOAT_EQ(lin[2], 0.0f);
}

TEST(ColorButton, ThePopupTogglesAndKeepsInsideTheWindowsRightEdge) {
  ui::Color32 c = ui::Color32::opaque(10, 20, 30);
  ui::Response swatch;
  Driver d([&](ui::Ui& ui) {
    // Starts the button 40 points from the right edge of the 640-point window, which forces the
    // popup to shift left.
    ImGui::SetCursorScreenPos(ImVec2(600, 40));
    swatch = widgets::color_edit_button(ui, c, widgets::AlphaMode::Opaque);
  });
  d.frame();
  auto popup = [&]() -> ImGuiWindow* {
    // ImGui keeps closed windows in this list, so the Active test is what tells an open popup from
    // an earlier one.
    for (ImGuiWindow* w : d.ctx.imgui()->Windows)
      if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return w;
    return nullptr;
  };
  d.settle(click_at(swatch.rect.center()));
  d.pause();
  for (int i = 0; i < 4; ++i) d.frame();
  ImGuiWindow* w = popup();
  ASSERT_NE(w, nullptr);
  // The popup's right edge ends at 608, 32 points inside the window, whatever its width.
  EXPECT_FLOAT_EQ(w->Pos.x, 640.0f - w->Size.x - 32.0f);
  EXPECT_FLOAT_EQ(w->Pos.y, swatch.rect.max.y);
  const float x = w->Pos.x;
  d.frame();
  // Another frame must not move the popup.
  EXPECT_FLOAT_EQ(popup()->Pos.x, x);
  d.settle(click_at(swatch.rect.center()));
  d.pause();
  d.frame();
  EXPECT_EQ(popup(), nullptr);
}

}  // namespace widgets_color_button_test
}  // namespace brevanto::interface
