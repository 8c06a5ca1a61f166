// The Selective Color and Color Lookup editors of the Properties panel, driven through the
// panel's body with real pointer and key events on the toolkit's injectable clock: what
// each gesture sends as "layer.setAdjustment" (complete Selective Color settings once per
// finished drag, the method at once, partial Color Lookup objects), the live look of the
// canvas's pending edit while stepping with Down and the commit 0.75 s after the last step,
// and the Load 3D LUT… road through a fake file dialog service.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/json.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_layer_editors.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/properties_panel.hpp"
#include "interface/kit/theme/theme.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace adjust_layer_editors_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> m) {
  return json::Value(json::Object(m));
}

struct Bench {
  std::vector<file_dialog::FileDialogReply> replies;
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  ui::FullOutput out;
  std::vector<std::pair<std::string, json::Value>> sent;
  ui::Rect area{{340.0f, 20.0f}, {620.0f, 460.0f}};
  double time = 1.0;

  Bench() {
    Services services;
    services.file_dialog_service = [this](file_dialog::FileDialogRequest, file_dialog::FileDialogReply reply) {
      replies.push_back(std::move(reply));
    };
    app = create_app(std::make_unique<Session>(), std::move(services), {});
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), p);
      return std::nullopt;
    };
    theme::apply(ctx, ThemeKind::Pro);
  }
  // One frame `step` seconds after the last.
  void frame(std::vector<ui::Event> events = {}, double step = 0.05) {
    time += step;
    ui::RawInput raw;
    raw.screen_size = {640.0f, 480.0f};
    raw.events = std::move(events);
    raw.time = time;
    out = ctx.run(std::move(raw), [&](ui::Ui& u) { panels::properties_body(*app, u, area); });
  }
  // A logic pass: the file dialog's request handed over, its answer taken.
  void logic() {
    ctx.begin_pass({});
    file_dialog::poll(*app, ctx);
    (void)ctx.end_pass();
  }
  void click(ui::Vec2 p, double rest = 0.6) {
    frame({PointerMoved{p}}, rest);
    frame({PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    frame();
  }
  // Opens the dropdown whose button shows `label` and answers the centre of option i of its
  // list, after a frame that places the list (a popup is measured in its first frame).
  ui::Vec2 open_list(std::string_view label, std::size_t i) {
    const std::optional<ui::AccessNode> button = node(ui::Role::Button, label);
    EXPECT_TRUE(button) << label;
    if (!button) return {};
    click(button->rect.center());
    frame();
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ctx.imgui()->Windows)
      if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) list = w;
    EXPECT_NE(list, nullptr);
    if (list == nullptr) return {};
    const ImGuiStyle& st = ctx.imgui()->Style;
    const float line = list->DC.CursorMaxPos.y - list->DC.CursorStartPos.y;
    const float row = (line + st.ItemSpacing.y) / static_cast<float>(options);
    return {list->Pos.x + 20.0f, list->DC.CursorStartPos.y + static_cast<float>(i) * row + (row - st.ItemSpacing.y) / 2.0f};
  }
  std::size_t options = 0;  // the number of options of the list open_list opens
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, ui::Modifiers::none()}});
    frame({KeyEv{k, false, false, ui::Modifiers::none()}});
  }
  std::optional<ui::AccessNode> node(ui::Role role, std::string_view label) const {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role && n.label == label) return n;
    return std::nullopt;
  }
  std::vector<ui::AccessNode> nodes(ui::Role role) const {
    std::vector<ui::AccessNode> found;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role) found.push_back(n);
    return found;
  }
  // A new document with one adjustment layer of `kind`, selected.
  LayerId adjustment_layer(std::string_view kind) {
    EXPECT_TRUE(app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
    EXPECT_TRUE(app->run("layer.newAdjustmentLayer." + std::string(kind), json::Value(json::Object{})));
    frame();
    frame();
    sent.clear();
    return *app->session->active_state()->active_layer;
  }
  const adjust::Adjustment& settings(LayerId id) const {
    return *app->session->active_state()->doc->layer(id)->content.get_if<LayerContent::Adjustment>();
  }
  std::vector<json::Value> adjustments_sent() const {
    std::vector<json::Value> v;
    for (const auto& [id, p] : sent)
      if (id == "layer.setAdjustment") v.push_back(p);
    return v;
  }
};

void drag(Bench& b, ui::Vec2 a, ui::Vec2 to, int steps) {
  b.frame({PointerMoved{a}}, 0.6);
  b.frame({PointerButtonEv{a, ui::PointerButton::Primary, true, {}}});
  for (int i = 1; i <= steps; ++i)
    b.frame({PointerMoved{{a.x + (to.x - a.x) * float(i) / float(steps), a.y + (to.y - a.y) * float(i) / float(steps)}}});
  b.frame({PointerButtonEv{to, ui::PointerButton::Primary, false, {}}});
  b.frame();
}

// ---- Selective Color ----

TEST(SelectiveColorEditor, ADragSendsTheCompleteSettingsOnceOnRelease) {
  Bench b;
  const LayerId id = b.adjustment_layer("selectiveColor");
  const std::vector<ui::AccessNode> sliders = b.nodes(ui::Role::Slider);
  ASSERT_EQ(sliders.size(), 4u);  // Cyan, Magenta, Yellow, Black
  const ui::Rect cyan = sliders[0].rect;
  // The drag is shown live through the pending edit before anything is sent.
  b.frame({PointerMoved{cyan.center()}}, 0.6);
  b.frame({PointerButtonEv{cyan.center(), ui::PointerButton::Primary, true, {}}});
  b.frame({PointerMoved{{cyan.center().x + 20.0f, cyan.center().y}}});
  b.frame({PointerMoved{{cyan.center().x + 40.0f, cyan.center().y}}});
  EXPECT_TRUE(b.adjustments_sent().empty());
  ASSERT_TRUE(canvas::sources(*b.app).live_edit);
  EXPECT_EQ(canvas::sources(*b.app).live_edit->layer, id);
  ASSERT_TRUE(adjust_ui::live_adjustment_shown(*b.app, 0));
  b.frame({PointerButtonEv{{cyan.center().x + 40.0f, cyan.center().y}, ui::PointerButton::Primary, false, {}}});
  b.frame();
  const std::vector<json::Value> sent = b.adjustments_sent();
  ASSERT_EQ(sent.size(), 1u);
  const json::Value& p = sent[0];
  EXPECT_EQ(p.find("coalesce"), nullptr);
  EXPECT_EQ(*p.find("layer"), json::Value(id.value));
  EXPECT_EQ(*p.find("method"), json::Value("relative"));
  for (const char* range : {"reds", "yellows", "greens", "cyans", "blues", "magentas", "whites", "neutrals", "blacks"})
    ASSERT_NE(p.find(range), nullptr) << range;
  const double c = p.find("reds")->if_array()->at(0).if_number()->as_f64();
  EXPECT_GT(c, 0.0);
  EXPECT_EQ(c, std::trunc(c)) << "whole numbers";
  EXPECT_FALSE(canvas::sources(*b.app).live_edit);
  const auto& stored = std::get<adjust::SelectiveColor>(b.settings(id).value);
  EXPECT_EQ(stored.adjustments[0][0], static_cast<float>(c));
}

TEST(SelectiveColorEditor, TheRangeChoiceSendsNothingAndTheMethodSendsAtOnce) {
  Bench b;
  const LayerId id = b.adjustment_layer("selectiveColor");
  // Clicking the method already chosen sends nothing; the other one at once.
  ASSERT_TRUE(b.node(ui::Role::CheckBox, "Relative"));
  b.click(b.node(ui::Role::CheckBox, "Relative")->rect.center());
  EXPECT_TRUE(b.adjustments_sent().empty());
  b.click(b.node(ui::Role::CheckBox, "Absolute")->rect.center());
  ASSERT_EQ(b.adjustments_sent().size(), 1u);
  EXPECT_EQ(*b.adjustments_sent()[0].find("method"), json::Value("absolute"));
  EXPECT_FALSE(std::get<adjust::SelectiveColor>(b.settings(id).value).relative);
  // Greens chosen from the range list: nothing is sent, and the sliders then edit greens.
  b.sent.clear();
  b.options = 9;
  b.click(b.open_list("Reds", 2));
  ASSERT_TRUE(b.node(ui::Role::Button, "Greens"));
  EXPECT_TRUE(b.adjustments_sent().empty());
  const ui::Rect magenta = b.nodes(ui::Role::Slider)[1].rect;
  drag(b, magenta.center(), {magenta.center().x - 30.0f, magenta.center().y}, 3);
  ASSERT_EQ(b.adjustments_sent().size(), 1u);
  EXPECT_LT(b.adjustments_sent()[0].find("greens")->if_array()->at(1).if_number()->as_f64(), 0.0);
  EXPECT_EQ(std::get<adjust::SelectiveColor>(b.settings(id).value).adjustments[0], (std::array<float, 4>{}));
}

// ---- Color Lookup ----

TEST(ColorLookupEditor, APickSendsTheLookAndSteppingCommitsAfterThePause) {
  Bench b;
  const LayerId id = b.adjustment_layer("colorLookup");
  const std::string layer = std::to_string(id.value);
  b.options = 10;  // Load 3D LUT…, None and the eight looks
  b.click(b.open_list("None", 4));
  ASSERT_EQ(b.adjustments_sent().size(), 1u);
  EXPECT_EQ(json::write_compact(b.adjustments_sent()[0]), R"({"layer":)" + layer + R"(,"lut":"tealOrange"})");
  EXPECT_EQ(std::get<adjust::ColorLookup>(b.settings(id).value).name, "Teal & Orange");
  // Down three times over the open list: three looks in turn on the canvas, none sent.
  b.sent.clear();
  (void)b.open_list("Teal & Orange", 0);
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) {
    b.key(ui::Key::ArrowDown);
    ASSERT_TRUE(canvas::sources(*b.app).live_edit) << i;
    shown.push_back(*canvas::sources(*b.app).live_edit->params.find("lut")->if_string());
    ASSERT_TRUE(adjust_ui::live_adjustment_shown(*b.app, 0));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"bleachBypass", "fadedFilm", "dayForNight"}));
  EXPECT_TRUE(b.adjustments_sent().empty());
  // Half a second later: still waiting.
  b.frame({}, 0.5);
  EXPECT_TRUE(b.adjustments_sent().empty());
  b.frame({}, 0.3);
  ASSERT_EQ(b.adjustments_sent().size(), 1u);
  EXPECT_EQ(json::write_compact(b.adjustments_sent()[0]), R"({"layer":)" + layer + R"(,"lut":"dayForNight"})");
  EXPECT_FALSE(canvas::sources(*b.app).live_edit);
  EXPECT_EQ(std::get<adjust::ColorLookup>(b.settings(id).value).name, "Day for Night");
}

TEST(ColorLookupEditor, TheFlagsSendPartialObjectsWithAWaitingLook) {
  Bench b;
  const LayerId id = b.adjustment_layer("colorLookup");
  const std::string layer = std::to_string(id.value);
  ASSERT_TRUE(b.node(ui::Role::CheckBox, "Tetrahedral"));
  b.click(b.node(ui::Role::CheckBox, "Tetrahedral")->rect.center());
  ASSERT_EQ(b.adjustments_sent().size(), 1u);
  EXPECT_EQ(json::write_compact(b.adjustments_sent()[0]), R"({"layer":)" + layer + R"(,"tetrahedral":true})");
  EXPECT_TRUE(std::get<adjust::ColorLookup>(b.settings(id).value).tetrahedral);
  b.sent.clear();
  b.click(b.node(ui::Role::CheckBox, "Tetrahedral")->rect.center());
  EXPECT_TRUE(b.adjustments_sent().empty()) << "the chosen one again";
  // A step, then Dither before the pause ends: both go together.
  b.options = 10;
  (void)b.open_list("None", 0);
  b.key(ui::Key::ArrowDown);
  ASSERT_TRUE(canvas::sources(*b.app).live_edit);
  b.click({500.0f, 420.0f}, 0.05);  // a click away closes the list
  EXPECT_TRUE(b.adjustments_sent().empty());
  b.click(b.node(ui::Role::CheckBox, "Dither")->rect.center(), 0.05);
  ASSERT_EQ(b.adjustments_sent().size(), 1u);
  EXPECT_EQ(json::write_compact(b.adjustments_sent()[0]), R"({"dither":true,"layer":)" + layer + R"(,"lut":"warm"})");
  EXPECT_TRUE(std::get<adjust::ColorLookup>(b.settings(id).value).dither);
}

TEST(ColorLookupEditor, LoadingATableThroughTheFileDialog) {
  Bench b;
  // No document: said at once.
  EXPECT_EQ(adjust_ui::browse_color_lookup(*b.app, LayerId{1}).error(), "no document");
  EXPECT_EQ(b.app->ui.status, "no document");
  EXPECT_TRUE(b.app->ui.status_is_error);
  const LayerId id = b.adjustment_layer("colorLookup");
  const auto answer = [&](file_dialog::FileDialogAnswer a) {
    b.logic();  // the request reaches the service
    ASSERT_EQ(b.replies.size(), 1u);
    std::move(b.replies.back()).send(std::move(a));
    b.replies.clear();
    b.logic();  // the answer is taken
  };
  b.options = 10;
  b.click(b.open_list("None", 0));
  // A second request while the first is open.
  EXPECT_EQ(adjust_ui::browse_color_lookup(*b.app, id).error(), "a file dialog is already open");
  EXPECT_EQ(b.app->ui.status, "a file dialog is already open");
  const std::string cube = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  answer(file_dialog::answer::Contents{"film.cube", std::vector<std::uint8_t>(cube.begin(), cube.end())});
  std::vector<json::Value> sent = b.adjustments_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*sent[0].find("fileName"), json::Value("film.cube"));
  EXPECT_EQ(*sent[0].find("data"), json::Value(cube));
  EXPECT_EQ(*sent[0].find("layer"), json::Value(id.value));
  const auto& look = std::get<adjust::ColorLookup>(b.settings(id).value);
  EXPECT_EQ(look.name, "film.cube");
  EXPECT_EQ(look.size, 2u);
  // The stored table is listed last, chosen.
  b.frame();
  EXPECT_TRUE(b.node(ui::Role::Button, "film.cube (2\u00b3)"));
  // Bytes that are not UTF-8: the file's name and the reason, nothing sent.
  b.sent.clear();
  ASSERT_TRUE(adjust_ui::browse_color_lookup(*b.app, id));
  b.app->ui.status.clear();
  answer(file_dialog::answer::Contents{"bad.cube", {0x4C, 0xFF, 0xFE, 0x0A}});
  EXPECT_TRUE(b.adjustments_sent().empty());
  EXPECT_EQ(b.app->ui.status, "bad.cube: LUT must contain UTF-8 text");
}

}  // namespace adjust_layer_editors_test
}  // namespace brevanto::interface
