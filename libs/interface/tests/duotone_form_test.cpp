// Image › Mode › Duotone's form: the Type row and one name, colour and curve per ink of the
// type (seeded with the command's default inks), inks typed into the fields reaching the
// document through OK, and the curve texts read and refused.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mode.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/view_cmds/duotone_form.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace duotone_form_test {

using V = json::Value;

// A Grayscale document and the Duotone form opened on it, drawn alone frame by frame.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;
  double time = 1.0;
  std::uint64_t dialog = 0;
  Bench() {
    (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document d = Document::create("g", 8, 8, ColorMode::Grayscale, SampleType::U8);
    d.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Grayscale, SampleType::U8, true}));
    (void)app->session->add_document(std::move(d));
    const Intercepted opened = command_forms::open(*app, duotone_form::kCommand, V(json::Object{}));
    EXPECT_TRUE(opened && *opened) << "the form opens";
    if (opened && *opened && (*opened)->find("dialog") != nullptr)
      dialog = (*opened)->find("dialog")->if_number()->as_u64().value_or(0);
    frame();
  }
  json::Object& record() { return app->ui.dialogs.back().fields; }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 900.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) { view_cmds::form_body(u, record()); }).accessibility;
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  // The k-th text field (0 the name, 1 the colour, 2 the curve) after the label.
  const ui::AccessNode* field_after(std::string_view label, std::size_t k) const {
    const ui::AccessNode* l = node(label);
    if (l == nullptr) return nullptr;
    for (std::size_t i = std::size_t(l - access.data()) + 1; i < access.size(); ++i)
      if (access[i].role == ui::Role::TextInput && k-- == 0) return &access[i];
    return nullptr;
  }
  void type_into(std::string_view label, std::size_t k, std::string text) {
    const ui::AccessNode* f = field_after(label, k);
    ASSERT_NE(f, nullptr) << label << " " << k;
    const ui::Vec2 c = (f->rect.min + f->rect.max) * 0.5f;
    using namespace ui::event;
    frame({PointerMoved{c}, PointerButtonEv{c, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{c, ui::PointerButton::Primary, false, {}}});
    frame({KeyEv{ui::Key::A, true, false, ui::Modifiers::ctrl_only()}, KeyEv{ui::Key::A, false, false, ui::Modifiers::ctrl_only()}});
    frame({Text{std::move(text)}});
    frame({KeyEv{ui::Key::Enter, true, false, {}}, KeyEv{ui::Key::Enter, false, false, {}}});
    frame();
  }
  bool has_inks() {
    const auto it = record().find("inks");
    return it != record().end() && it->second.is_array();
  }
  const json::Array& inks() { return *record().find("inks")->second.if_array(); }
};

// Each type shows one name, colour and curve per ink, seeded with the default inks.
TEST(DuotoneForm, EachTypeShowsItsInks) {
  const std::string names[] = {"Black", "Warm Brown", "Gold", "Slate Blue"};
  struct Case {
    std::string_view type;
    std::size_t inks;
  };
  for (const Case c : {Case{"monotone", 1}, Case{"duotone", 2}, Case{"tritone", 3}, Case{"quadtone", 4}}) {
    SCOPED_TRACE(c.type);
    Bench b;
    ASSERT_NE(b.dialog, 0u);
    b.record().insert_or_assign("type", V(std::string(c.type)));
    b.frame();
    b.frame();
    ASSERT_TRUE(b.has_inks()) << "the form holds the inks it sends";
    ASSERT_GE(b.inks().size(), c.inks);
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string heading = "Ink " + std::to_string(i + 1);
      EXPECT_EQ(b.node(heading) != nullptr, i < c.inks) << heading;
      if (i >= c.inks) continue;
      const json::Object& ink = *b.inks()[i].if_object();
      EXPECT_EQ(ink.find("name")->second, V(names[i]));
      ASSERT_NE(b.field_after(heading, 2), nullptr) << "name, colour and curve fields";
      EXPECT_EQ(b.field_after(heading, 0)->value, names[i]);
      EXPECT_EQ(b.field_after(heading, 2)->value, "0 0, 100 100");
    }
  }
}

// Inks typed into the form reach the document through OK: the second ink's name, colour
// and a three-point curve; a curve text of one point leaves the first ink's curve straight.
TEST(DuotoneForm, TypedInksReachTheDocument) {
  Bench b;
  ASSERT_NE(b.dialog, 0u);
  b.type_into("Ink 2", 0, "Teal");
  b.type_into("Ink 2", 1, "#008080");
  b.type_into("Ink 2", 2, "0 0, 40 70, 100 100");
  b.type_into("Ink 1", 2, "50 50");
  ASSERT_TRUE(b.has_inks());
  const json::Object& second = *b.inks()[1].if_object();
  EXPECT_EQ(second.find("name")->second, V("Teal"));
  EXPECT_EQ(second.find("color")->second, V("#008080"));
  EXPECT_EQ(json::write_compact(second.find("curve")->second), "[[0.0,0.0],[40.0,70.0],[100.0,100.0]]");
  ASSERT_TRUE(dialogs::confirm(*b.app, b.dialog));
  const Document& doc = *b.app->session->active_state()->doc;
  EXPECT_EQ(doc.mode, ColorMode::Duotone);
  ASSERT_TRUE(doc.duotone);
  ASSERT_EQ(doc.duotone->inks.size(), 2u);
  EXPECT_EQ(doc.duotone->inks[0].name, "Black");
  ASSERT_EQ(doc.duotone->inks[0].curve.size(), 2u) << "one point leaves the straight curve";
  const mode::DuotoneInk& teal = doc.duotone->inks[1];
  EXPECT_EQ(teal.name, "Teal");
  EXPECT_EQ(teal.color, (std::array<float, 3>{0.0f, 128.0f / 255.0f, 128.0f / 255.0f}));
  ASSERT_EQ(teal.curve.size(), 3u);
  EXPECT_FLOAT_EQ(teal.curve[1].input, 0.4f);
  EXPECT_FLOAT_EQ(teal.curve[1].output, 0.7f);
}

TEST(DuotoneForm, CurveTexts) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> points;
  };
  const Case cases[] = {
      {"0 0, 100 100", "[[0.0,0.0],[100.0,100.0]]"},
      {"  0 0,50 62 ,  100 100", "[[0.0,0.0],[50.0,62.0],[100.0,100.0]]"},
      {"100 100, 0 0", "[[100.0,100.0],[0.0,0.0]]"},  // the command sorts them
      {"150 -20, 0 0", "[[150.0,-20.0],[0.0,0.0]]"},  // the command takes them unclamped
      {"0 0", std::nullopt},
      {"", std::nullopt},
      {"0 0, 100", std::nullopt},
      {"0 0, a 1", std::nullopt},
      {"0 0, 1e999 1", std::nullopt},
      {"0 0, 100 100,", "[[0.0,0.0],[100.0,100.0]]"},  // a comma at the end is no point
  };
  for (const Case& c : cases) {
    const std::optional<json::Array> got = duotone_form::parse_curve(c.text);
    EXPECT_EQ(got.has_value(), c.points.has_value()) << c.text;
    if (got && c.points) EXPECT_EQ(json::write_compact(V(*got)), *c.points) << c.text;
  }
  EXPECT_EQ(duotone_form::curve_text(*json::parse("[[0,0],[50.5,62],[100,100]]")), "0 0, 50.5 62, 100 100");
}

}  // namespace duotone_form_test
}  // namespace brevanto::interface
