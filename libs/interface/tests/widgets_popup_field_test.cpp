// The value field with a popup slider: scrubbing by the chevron, the gesture mark held over
// a drag, and the popup toggled by clicks and closed by the drag's release.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <set>

#include "interface/kit/widgets/value_field.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_popup_field_test {

using namespace ui::driver;

// Shows one field, with a value of 40 in the range 0 to 100, in each frame of the driver. The
// callback holds this, so a Host must stay where it was built.
struct Host {
  float value = 40;
  widgets::PopupFieldResponse last;
  ui::Rect box;
  Driver d{[this](ui::Ui& ui) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    last = widgets::popup_value_field(ui, "Opacity:", value, {0, 100}, "%", 80);
    // The width repeats the 80 passed to the field, because chevron() finds its target from this
    // box.
    box = {{at.x, at.y}, {at.x + 80, at.y + 24}};
  }};
  Host() {
    d.frame();
    d.frame();
  }
  ui::Vec2 chevron() const { return {box.max.x - 7, box.center().y}; }
  bool popup_shown() const {
    // ImGui keeps windows in this list after they close, so the popup flag alone is not enough:
    // Active tells whether the window is in use now.
    for (ImGuiWindow* w : d.ctx.imgui()->Windows)
      if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return true;
    return false;
  }
};

TEST(PopupValueField, DraggingTheChevronScrubsTheRangeAsOneGesture) {
  Host h;
  const ui::Vec2 c = h.chevron();
  h.d.frame({move_to(c), press(c)});
  std::set<std::uint64_t> gestures;
  // The steps are 10, 31, 52 and 73, so the drag ends exactly 73 to the right of the press.
  for (float dx = 10; dx <= 73; dx += 21) {
    h.d.frame({move_to({c.x + dx, c.y})});
    if (h.last.gesture) gestures.insert(*h.last.gesture);
    h.d.frame();
    if (h.last.gesture) gestures.insert(*h.last.gesture);
  }
  EXPECT_FLOAT_EQ(h.value, 90.0f);  // 40 + 100 x 73 / 146
  EXPECT_TRUE(h.popup_shown());
  EXPECT_EQ(gestures.size(), 1u) << "one drag, one gesture";
  // Unclamped, this would be 40 + 100 x 400 / 146, about 314, so the value must stop at the top of
  // the range.
  h.d.frame({move_to({c.x + 400, c.y})});
  h.d.frame();
  EXPECT_FLOAT_EQ(h.value, 100.0f);
  h.d.settle({release({c.x + 400, c.y})});
  h.d.frame();
  EXPECT_FALSE(h.popup_shown());
  EXPECT_EQ(h.last.gesture, std::nullopt);
}

TEST(PopupValueField, AClickOpensThePopupSliderASecondClickClosesIt) {
  Host h;
  h.d.settle(click_at(h.chevron()));
  h.d.pause();
  h.d.frame();
  EXPECT_TRUE(h.popup_shown());
  // The click that opens the popup must not count as a scrub.
  EXPECT_FLOAT_EQ(h.value, 40.0f);
  h.d.settle(click_at(h.chevron()));
  h.d.pause();
  h.d.frame();
  EXPECT_FALSE(h.popup_shown());
}

}  // namespace widgets_popup_field_test
}  // namespace brevanto::interface
