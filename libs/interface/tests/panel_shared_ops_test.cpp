// The operations the panel bodies share: the percentage change of a layer property, the
// labelled percent field, the body text's width and the focused control kept in view.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "interface/panels/shared_ops.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace panel_shared_ops_test {

using namespace ui::driver;

TEST(PanelSharedOps, APercentageChangeOfALayerProperty) {
  struct Case {
    const char* key;
    std::optional<std::uint64_t> drag;
    float pct;
    std::optional<float> sent;  // none: null
    const char* coalesce;       // nullptr: no member
  };
  const Case cases[] = {
      {"fill", std::nullopt, 55.0f, 0.55f, nullptr},
      {"fill", 7u, 55.0f, 0.55f, "layer-fill-slider:7"},
      {"opacity", 12345678901u, 100.0f, 1.0f, "layer-opacity-slider:12345678901"},
      {"opacity", std::nullopt, 0.0f, 0.0f, nullptr},
      {"opacity", std::nullopt, std::numeric_limits<float>::quiet_NaN(), std::nullopt, nullptr},
      {"fill", std::nullopt, std::numeric_limits<float>::infinity(), std::nullopt, nullptr},
      {"fill", std::nullopt, -std::numeric_limits<float>::infinity(), std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    const auto [id, params] = panels::pct_action(LayerId{42}, c.key, c.drag, c.pct);
    EXPECT_EQ(id, "layer.setProps");
    ASSERT_NE(params.find("layer"), nullptr);
    EXPECT_EQ(json::write_compact(*params.find("layer")), "42");
    const json::Value* v = params.find(c.key);
    ASSERT_NE(v, nullptr) << c.key;
    if (c.sent) {
      ASSERT_TRUE(v->if_number()) << json::write_compact(params);
      // Computed in single precision: the float quotient, widened.
      EXPECT_EQ(v->if_number()->as_f64(), static_cast<double>(*c.sent)) << c.pct;
    } else {
      EXPECT_TRUE(v->is_null()) << json::write_compact(params);
    }
    const json::Value* k = params.find("coalesce");
    if (c.coalesce) {
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(json::write_compact(*k), std::string("\"") + c.coalesce + "\"");
    } else {
      EXPECT_EQ(k, nullptr) << json::write_compact(params);
    }
    EXPECT_EQ(params.if_object()->size(), c.coalesce ? 3u : 2u);
  }
}

// The fraction 0.5 shows as 50 %; typing 25 stores 0.25; a value past the range keeps to it.
TEST(PanelSharedOps, APercentFieldShowsAndWritesTheFraction) {
  float fraction = 0.5f, flow = 0.5f;
  bool changed = false;
  std::optional<ui::Rect> box;
  Driver d([&](ui::Ui& ui) {
    changed = panels::percent_field(ui, "Opacity", fraction, {1.0f, 100.0f}, 62.0f, true) || changed;
    box = ui::Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                   {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
  });
  const ui::FullOutput first = d.frame();
  d.frame();
  bool shown = false;
  for (const ui::AccessNode& n : first.accessibility) shown = shown || n.value.starts_with("50");
  EXPECT_TRUE(shown) << "no field reads 50";
  EXPECT_FALSE(changed);
  ASSERT_TRUE(box.has_value());
  // The box is `width` x 24 points.
  ui::Rect whole;
  Driver sized([&](ui::Ui& ui) { whole = panels::percent_box(ui, "Flow", flow, {1.0f, 100.0f}, 62.0f).rect; });
  sized.frame();
  EXPECT_NEAR(whole.width(), 62.0f, 0.5f);
  EXPECT_NEAR(whole.height(), 24.0f, 0.5f);
  const ui::Vec2 at = box->center();
  d.settle(click_at(at));
  d.pause();
  d.settle({ui::driver::text("25")});
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(fraction, 0.25f);
  d.settle({key_down(ui::Key::Enter), key_up(ui::Key::Enter)});
  d.settle(click_at(at));
  d.pause();
  d.settle({ui::driver::text("0")});
  d.settle({key_down(ui::Key::Enter), key_up(ui::Key::Enter)});
  EXPECT_FLOAT_EQ(fraction, 0.01f) << "kept to the range's 1 %";
}

TEST(PanelSharedOps, TheBodyTextWidthIsTheLaidOutLine) {
  float empty = -1.0f, word = -1.0f, two = -1.0f, want = -1.0f;
  Driver d([&](ui::Ui& ui) {
    empty = panels::body_text_width(ui, "");
    word = panels::body_text_width(ui, "Opacity:");
    two = panels::body_text_width(ui, "Opacity:Opacity:");
    want = ImGui::CalcTextSize("Opacity:").x;
  });
  d.frame();
  EXPECT_EQ(empty, 0.0f);
  EXPECT_GT(word, 0.0f);
  EXPECT_NEAR(word, want, 0.5f);
  EXPECT_NEAR(two, 2.0f * word, 0.5f) << "one line, unwrapped";
}

// A control of a scrolled area that takes the keyboard focus (as tabbing gives it) comes to
// the area's middle; a click into one does not scroll.
TEST(PanelSharedOps, TheFocusedControlIsScrolledIntoView) {
  float values[12] = {};
  float scroll = 0.0f, middle = 0.0f;
  ui::Rect second;
  int focus = -1;  // the field given the keyboard focus in the next frame
  Driver d([&](ui::Ui& ui) {
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    if (ImGui::BeginChild("area", ImVec2(200, 120), true)) {
      ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
      for (int i = 0; i < 12; ++i) {
        ImGui::PushID(i);
        if (focus == i) ImGui::SetKeyboardFocusHere();
        const ui::Response r = widgets::value_field_box(inner, values[i], {0, 100}, "%", 0u, 80, 24, 0);
        if (i == 2) second = r.rect;
        ImGui::PopID();
      }
      focus = -1;
      panels::reveal_focused_control(inner);
      scroll = ImGui::GetScrollY();
      const ImRect in = ImGui::GetCurrentWindow()->InnerRect;
      middle = (in.Min.y + in.Max.y) * 0.5f;
    }
    ImGui::EndChild();
  });
  d.frame();
  d.frame();
  EXPECT_EQ(scroll, 0.0f);
  // Field i spans y = 18 + 28 i .. + 24 on the screen before any scrolling; the area's
  // middle is at 70. A click into field 3 (wholly inside, below the middle) does not scroll.
  const auto field_y = [](int i) { return 18.0f + 28.0f * float(i) + 12.0f; };
  d.settle(click_at({50, field_y(3)}));
  d.pause();
  for (int i = 0; i < 3; ++i) d.frame();
  EXPECT_EQ(scroll, 0.0f) << "a click scrolled";
  // Field 2 (wholly inside) focused from the keyboard: it comes to the middle.
  focus = 2;
  for (int i = 0; i < 30; ++i) d.frame();
  EXPECT_GT(scroll, 0.0f);
  EXPECT_NEAR(second.center().y, middle, 1.5f) << "the focused field was not brought to the middle";
}

}  // namespace panel_shared_ops_test
}  // namespace brevanto::interface
