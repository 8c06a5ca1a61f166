// The Type Styles window drawn through headless toolkit frames over the real type-styles
// commands (creating, deleting and applying styles, the rules of character id 0 and the
// Basic Paragraph), the Style Options editor over listed records (ticking, clearing, the
// length units, the disabled name of the Basic Paragraph), and the text-style colour
// picker's checks with picker fields built here.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/text/text_styles.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/type/color_picker.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/styles_panel.hpp"
#include "interface/panels/type/windows.hpp"
#include "interface/tools/type/type_state.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {
namespace {
namespace type_styles_test {

using namespace ui::driver;

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

Document doc_with_text() {
  Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
  TextLayer t;
  t.text = "Hello";
  t.runs.push_back({5, text::CharStyle{}});
  d.layers.push_back(Layer::create("T", LayerContent(std::move(t))));
  return d;
}

// An application with one document; `draw` runs in every frame (the type panels' windows
// by default). Commands are recorded, and reach the real handlers when their id is in
// `through`.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  std::vector<ui::AccessNode> access;
  std::function<void(ui::Ui&)> draw = [this](ui::Ui& u) { windows(*app, u); };
  ui::Context ctx;
  ui::Modifiers mods;
  double time = 1.0;

  explicit Bench(Document doc) {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
    app->canvas_area = ui::Rect{{0, 0}, {640, 480}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (through.contains(id)) return app->run_command(id, p);
      return CommandResult(json::Value(json::Object{}));
    };
  }
  // One pass with the events on a 1280 × 1024 screen, then two without.
  void frame(std::vector<ui::Event> events = {}) {
    for (int i = 0; i < 3; ++i) {
      ui::RawInput raw;
      raw.screen_size = {1280.0f, 1024.0f};
      raw.events = i == 0 ? std::move(events) : std::vector<ui::Event>{};
      raw.modifiers = mods;
      raw.time = time;
      time += 1.0 / 60.0;
      access = ctx.run(std::move(raw), [&](ui::Ui& u) { draw(u); }).accessibility;
    }
  }
  void click(ui::Vec2 p) {
    frame({move_to(p), press(p)});
    frame({release(p)});
    time += 1.0;
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  ui::Vec2 at(std::string_view label) const {
    const ui::AccessNode* n = node(label);
    if (n == nullptr) throw std::runtime_error("no control " + std::string(label));
    return n->rect.center();
  }
  std::string last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) return it->second;
    return "-";
  }
  void open(std::string_view id) {
    ASSERT_TRUE(menu(*app, id, json::Value(json::Object{})));
    frame();
    frame();
  }
  DocState& st() { return app->session->docs[0]; }
};

// ---- The Type Styles panel ------------------------------------------------------------------

TEST(TypeStylesPanel, CreatingOpensTheEditorAndDeletingClosesIt) {
  Bench b(doc_with_text());
  b.through = {"type.characterStyle.new", "type.characterStyle.delete"};
  b.open("type.panels.characterStyles");
  // The text differs from no character style: "+" marks the override.
  ASSERT_NE(b.node("None+"), nullptr);
  b.click(b.at("Create new style (from the selected type)"));
  EXPECT_EQ(b.last("type.characterStyle.new"), compact(R"({"fromSelection":true})"));
  const TypePanelsUi& s = state(*b.app);
  ASSERT_TRUE(s.style_options);
  ASSERT_EQ(b.st().doc->text_styles.character.size(), 1u);
  const std::uint32_t made = b.st().doc->text_styles.character[0].id;
  EXPECT_EQ(s.style_options, (std::pair{Kind::Character, made}));
  b.frame();
  EXPECT_NE(b.node("Style Options"), nullptr);
  b.click(b.at("Delete style"));
  EXPECT_EQ(b.last("type.characterStyle.delete"), compact("{\"id\":" + std::to_string(made) + "}"));
  EXPECT_FALSE(s.style_options);
  EXPECT_TRUE(b.st().doc->text_styles.character.empty());
  b.frame();
  EXPECT_EQ(b.node("Style Options"), nullptr);
}

TEST(TypeStylesPanel, ClicksApplyAndAltClearsOverrides) {
  Bench b(doc_with_text());
  b.open("type.panels.characterStyles");
  b.click(b.at("None+"));
  EXPECT_EQ(b.last("type.characterStyle.apply"), compact(R"({"clearOverrides":false,"id":0})"));
  b.mods.alt = true;
  b.click(b.at("None+"));
  EXPECT_EQ(b.last("type.characterStyle.apply"), compact(R"({"clearOverrides":true,"id":0})"));
  b.mods.alt = false;
  // Character id 0 is selected: Duplicate, Delete and Style Options do nothing.
  b.sent.clear();
  for (const char* button : {"Delete style", "Duplicate style", "Style Options\u2026"}) b.click(b.at(button));
  EXPECT_TRUE(b.sent.empty());
  EXPECT_FALSE(state(*b.app).style_options);
  // Without type layers there is no text context: a click applies nothing.
  b.st().active_layer = b.st().doc->layers.front().id;
  b.st().selected = {b.st().doc->layers.front().id};
  b.frame();
  b.click(b.at("None"));
  EXPECT_TRUE(b.sent.empty());
}

// While text is edited on the canvas a click applies to the session's selection in its
// undo step; a collapsed caret takes no character style.
TEST(TypeStylesPanel, WithAnEditSessionClicksApplyToTheSelection) {
  Bench b(doc_with_text());
  const std::uint64_t layer = b.st().doc->layers.back().id.value;
  b.app->type.session = type_tool::TypeEditSession{};
  b.app->type.session->key = "type-5";
  b.app->type.session->layer = LayerId{layer};
  b.app->type.session->anchor = 3;
  b.app->type.session->caret = 1;
  b.open("type.panels.characterStyles");
  b.click(b.at("None+"));
  EXPECT_EQ(b.last("type.characterStyle.apply"),
            compact(R"({"clearOverrides":false,"coalesce":"type-5","id":0,"layer":)" + std::to_string(layer) +
                    R"(,"range":[1,3]})"));
  b.app->type.session->anchor = 1;
  b.sent.clear();
  b.frame();
  b.click(b.at("None+"));
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.app->ui.status, "Select text to apply a character style");
  EXPECT_FALSE(b.app->ui.status_is_error);
}

TEST(TypeStylesPanel, TheBasicParagraphOpensItsOptionsWithTheNameDisabledAndIsNotDeleted) {
  Bench b(doc_with_text());
  b.open("type.panels.paragraphStyles");
  b.click(b.at("Style Options\u2026"));
  EXPECT_EQ(state(*b.app).style_options, (std::pair{Kind::Paragraph, std::uint32_t{0}}));
  b.frame();
  const ui::AccessNode* name = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::TextInput && n.value == text_styles::kBasicParagraphName) name = &n;
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->enabled);
  b.sent.clear();
  b.click(b.at("Delete style"));
  EXPECT_TRUE(b.sent.empty());
  b.click(b.at("Duplicate style"));
  EXPECT_EQ(b.last("type.paragraphStyle.duplicate"), compact(R"({"id":0})"));
  EXPECT_EQ(state(*b.app).style_options, (std::pair{Kind::Paragraph, std::uint32_t{0}}));
  // Switching tabs closes the editor.
  b.click(b.at("Character Styles"));
  EXPECT_FALSE(state(*b.app).style_options);
}

// ---- The Style Options editor -------------------------------------------------------------

struct EditorBench : Bench {
  json::Value record;
  bool paragraph = false;
  explicit EditorBench(std::string_view rec, bool para = false) : Bench(doc_with_text()), record(*json::parse(rec)), paragraph(para) {
    draw = [this](ui::Ui& u) { options_editor(*app, u, paragraph, record); };
    frame();
    frame();
  }
  // The check box at the left of a row's label.
  ui::Vec2 box(std::string_view label) const { return {8.0f, at(label).y}; }
};

TEST(StyleOptionsEditor, TickingTakesTheInheritedValueAndClearingSendsTheKeys) {
  EditorBench b(R"({"id":3,"name":"S","attrs":{"size_pt":24,"font_family":"Inter"},
                    "resolved":{"tracking":50,"size_pt":24,"font_family":"Inter"}})");
  b.click(b.box("Tracking"));
  EXPECT_EQ(b.last("type.characterStyle.set"), compact(R"({"attrs":{"tracking":50},"id":3})"));
  b.click(b.box("Size"));
  EXPECT_EQ(b.last("type.characterStyle.set"), compact(R"({"clear":["size_pt"],"id":3})"));
  b.click(b.box("Font"));
  EXPECT_EQ(b.last("type.characterStyle.set"),
            compact(R"({"clear":["font_family","font_style","postscript_name","weight","italic"],"id":3})"));
  // Paragraph rows belong to paragraph styles only.
  EXPECT_EQ(b.node("Indent First"), nullptr);
}

TEST(StyleOptionsEditor, LengthsFollowTheTypeUnit) {
  const LengthUnit mm = length_unit(static_cast<std::uint8_t>(prefs::TypeUnit::Mm), 72.0f);
  EXPECT_EQ(mm.text, " mm");
  EXPECT_NEAR(72.0f * mm.factor, 25.4f, 1e-4);
  const LengthUnit px = length_unit(static_cast<std::uint8_t>(prefs::TypeUnit::Pixels), 300.0f);
  EXPECT_NEAR(72.0f * px.factor, 300.0f, 1e-4);
  EXPECT_EQ(length_unit(static_cast<std::uint8_t>(prefs::TypeUnit::Pixels), std::nullopt).factor, 1.0f);
  EXPECT_EQ(length_unit(static_cast<std::uint8_t>(prefs::TypeUnit::Points), 300.0f).text, " pt");
  EditorBench b(R"({"id":2,"name":"P","paragraphAttrs":{"first_line_indent_pt":72},"characterAttrs":{},
                    "resolved":{"paragraph":{"first_line_indent_pt":72},"character":{}}})", true);
  b.app->session->prefs->units_and_rulers.type_units = prefs::TypeUnit::Mm;
  b.frame();
  const ui::AccessNode* field = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::TextInput && std::abs(n.rect.center().y - b.at("Indent First").y) < 12.0f) field = &n;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, "25.4");
  b.click(field->rect.center());
  b.frame({ui::event::Text{"10"}});
  b.frame({key_down(ui::Key::Enter), key_up(ui::Key::Enter)});
  const json::Value sent = *json::parse(b.last("type.paragraphStyle.set"));
  ASSERT_NE(sent.find("attrs"), nullptr);
  EXPECT_NEAR(sent.find("attrs")->find("first_line_indent_pt")->if_number()->as_f64(), 10.0 / 0.35277778, 1e-3);
}

// ---- The text-style colour picker -----------------------------------------------------------

json::Value red() { return record::to_value(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}); }

Document doc_with_styles() {
  Document d = doc_with_text();
  d.text_styles.character.push_back({3, "Red", {{"color", red()}}});
  d.text_styles.character.push_back({4, "Plain", {}});
  d.text_styles.character.push_back({5, "Bad", {{"color", json::Value("not a colour")}}});
  d.text_styles.basic.char_attrs = {{"color", red()}};
  return d;
}

TEST(TextStyleColorPicker, OpenRefusesWithItsTexts) {
  Bench b(doc_with_styles());
  const auto refusal = [&](Kind k, std::uint32_t id) {
    const auto r = color_picker::open(*b.app, k, id);
    return r ? std::string("opened") : r.error();
  };
  EXPECT_EQ(refusal(Kind::Character, 4), "enable the style's Color attribute first");
  EXPECT_EQ(refusal(Kind::Character, 9), "no such character style");
  EXPECT_EQ(refusal(Kind::Paragraph, 9), "no such paragraph style");
  EXPECT_EQ(refusal(Kind::Character, 5), "invalid text style color");
  EXPECT_EQ(refusal(Kind::Paragraph, 0), "opened");
  EXPECT_EQ(refusal(Kind::Character, 3), "close the current dialog before opening a text style color picker");
  b.app->ui.dialogs.clear();
  b.app->session->docs.clear();
  b.app->session->active.reset();
  EXPECT_EQ(refusal(Kind::Character, 3), "no active document");
}

// A click on the Color swatch of a style without its own colour (the row unticked, the
// swatch dimmed) does not end in silence: the status line says what to do, as an error,
// and no picker opens. Ticked, the same click opens the picker.
TEST(TextStyleColorPicker, TheSwatchOfAnUntickedColorSaysWhyNoPickerOpens) {
  Bench b(doc_with_styles());
  json::Value record = *json::parse(R"({"id":4,"name":"Plain","attrs":{},"resolved":{}})");
  b.draw = [&](ui::Ui& u) { options_editor(*b.app, u, false, record); };
  b.frame();
  b.click(b.at("Color Picker (Text Color)"));
  EXPECT_EQ(b.app->ui.status, "enable the style's Color attribute first");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_TRUE(b.app->ui.dialogs.empty());
  EXPECT_TRUE(b.sent.empty());
  b.app->ui.status.clear();
  b.app->ui.status_is_error = false;
  record = json::Value(json::Object{{"id", json::Value(3)}, {"name", json::Value("Red")},
                                    {"attrs", json::Value(json::Object{{"color", red()}})}, {"resolved", json::Value(json::Object{})}});
  b.frame();
  b.click(b.at("Color Picker (Text Color)"));
  EXPECT_EQ(b.app->ui.dialogs.size(), 1u);
  EXPECT_FALSE(b.app->ui.status_is_error);
}

TEST(TextStyleColorPicker, TargetReadsBothFormsAndChosenNormalises) {
  const std::string cases[][2] = {
      {R"({"__textStyleColor":{"color":"#ff0000","id":3,"kind":"paragraph","revision":2,"document":7,"extra":1}})",
       "7 2 p 3 #ff0000"},
      {R"({"__textStyleColor":[7,2,"paragraph",3,"#ff0000"]})", "7 2 p 3 #ff0000"},
      {R"({"__textStyleColor":[7,2,{"character":null},3,"#ff0000"]})", "7 2 c 3 #ff0000"},
      {R"({"__textStyleColor":[7,2,"paragraph",3]})", "invalid text style color target"},
      {R"({"__textStyleColor":{"color":"#ff0000","id":3,"kind":"word","revision":2,"document":7}})",
       "invalid text style color target"},
      {R"({"__textStyleColor":[7,2,"paragraph",4294967296,"#ff0000"]})", "invalid text style color target"},
      {R"({"__textStyleColor":"x"})", "invalid text style color target"},
      {R"({"color":"#ff0000"})", "picker has no text style target"},
  };
  for (const auto& [fields, want] : cases) {
    const auto t = color_picker::target(*json::parse(fields)->if_object());
    const std::string got = t ? std::to_string(t->document) + " " + std::to_string(t->revision) + " " +
                                    (t->kind == Kind::Paragraph ? "p" : "c") + " " + std::to_string(t->id) + " " + t->color
                              : t.error();
    EXPECT_EQ(got, want) << fields;
  }
  EXPECT_EQ(*color_picker::chosen(*json::parse(R"({"color":"AABBCC"})")->if_object()), "#aabbcc");
  EXPECT_EQ(color_picker::chosen(*json::parse(R"({"color":"zz"})")->if_object()).error(), "invalid picker color");
  EXPECT_EQ(color_picker::chosen(*json::parse(R"({})")->if_object()).error(), "invalid picker color");
}

TEST(TextStyleColorPicker, ANewRevisionOrAClosedEditorInvalidatesAndPruneCloses) {
  Bench b(doc_with_styles());
  const auto opened = color_picker::open(*b.app, Kind::Character, 3);
  ASSERT_TRUE(opened);
  ASSERT_EQ(b.app->ui.dialogs.size(), 1u);
  json::Object fields = b.app->ui.dialogs[0].fields;
  EXPECT_TRUE(color_picker_ui::owns(fields) || fields.contains("color"));
  const auto t = color_picker::target(fields);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->color, "#ff0000");
  EXPECT_EQ(*color_picker::validate(*b.app, *t), "#ff0000");
  // OK without moving the colour sends nothing.
  b.sent.clear();
  EXPECT_TRUE(color_picker::apply(*b.app, fields));
  EXPECT_TRUE(b.sent.empty());
  // A moved colour sets the style's colour.
  fields["color"] = json::Value("#00FF00");
  EXPECT_TRUE(color_picker::apply(*b.app, fields));
  EXPECT_EQ(b.last("type.characterStyle.set"), compact(R"({"attrs":{"color":"#00ff00"},"id":3})"));
  // The editor moving to another style invalidates the picker, and prune closes it.
  state(*b.app).style_options = std::pair{Kind::Character, std::uint32_t{4}};
  EXPECT_EQ(color_picker::validate(*b.app, *t).error(), "text Style Options closed or changed");
  EXPECT_EQ(color_picker::prune(*b.app), std::vector<std::uint64_t>{*opened});
  EXPECT_TRUE(b.app->ui.dialogs.empty());
  // Any edit of the document (a new revision) invalidates it too.
  ASSERT_TRUE(color_picker::open(*b.app, Kind::Character, 3));
  b.st().revision += 1;
  EXPECT_EQ(color_picker::validate(*b.app, *color_picker::target(b.app->ui.dialogs[0].fields)).error(),
            "text style color document changed while the picker was open");
  EXPECT_EQ(color_picker::prune(*b.app).size(), 1u);
  // The Basic Paragraph opens on its character colour.
  ASSERT_TRUE(color_picker::open(*b.app, Kind::Paragraph, 0));
  EXPECT_EQ(color_picker::target(b.app->ui.dialogs[0].fields)->color, "#ff0000");
  state(*b.app).styles_open = false;
  EXPECT_EQ(color_picker::prune(*b.app).size(), 1u);
}

// The canvas's live preview while a picker is open: the document restyled with the picked
// colour once it differs from the style's, made again only for a new colour; none for the
// style's own colour, and the kept preview goes with the last picker.
TEST(TextStyleColorPicker, TheCanvasPreviewsThePickedColourUntilThePickerCloses) {
  Document d = doc_with_styles();
  d.layers.back().content.get<LayerContent::Text>().runs[0].style.style_sheet = 3;
  Bench b(std::move(d));
  const auto before = b.st().doc;
  ASSERT_TRUE(color_picker::open(*b.app, Kind::Character, 3));
  EXPECT_FALSE(color_picker::preview(*b.app, 0)) << "the style's own colour previews nothing";
  json::Object& fields = b.app->ui.dialogs[0].fields;
  fields["color"] = json::Value("#00ff00");
  const std::optional<canvas::Shown> shown = color_picker::preview(*b.app, 0);
  ASSERT_TRUE(shown.has_value());
  ASSERT_NE(shown->doc, nullptr);
  EXPECT_EQ(shown->key >> 60, 1u) << "a text-style colour key";
  EXPECT_FALSE(color_picker::preview(*b.app, 1)) << "only the active document's slot";
  // The sheets and the text as the engine's own "set" of that colour makes them.
  Session engine;
  engine.add_document(Document(*before));
  ASSERT_TRUE(engine.execute("type.characterStyle.set",
                             *json::parse(R"({"id":3,"attrs":{"color":"#00ff00"}})")).has_value());
  EXPECT_EQ(shown->doc->text_styles, engine.docs[0].doc->text_styles);
  EXPECT_NE(shown->doc->text_styles, before->text_styles);
  EXPECT_EQ(shown->doc->layers.back().content.get<LayerContent::Text>().runs,
            engine.docs[0].doc->layers.back().content.get<LayerContent::Text>().runs);
  EXPECT_EQ(b.st().doc, before) << "the document itself is not touched";
  EXPECT_TRUE(b.sent.empty());
  // The same colour: the same preview, not made again; another colour: a new one.
  EXPECT_EQ(color_picker::preview(*b.app, 0)->doc, shown->doc);
  fields["color"] = json::Value("#0000ff");
  const std::optional<canvas::Shown> blue = color_picker::preview(*b.app, 0);
  ASSERT_TRUE(blue.has_value());
  EXPECT_NE(blue->key, shown->key);
  // Unreadable picker text: the status message, no preview.
  fields["color"] = json::Value("zz");
  EXPECT_FALSE(color_picker::preview(*b.app, 0));
  EXPECT_EQ(b.app->ui.status, "invalid picker color");
  EXPECT_TRUE(b.app->ui.status_is_error);
  // The picker closed: prune drops the kept preview.
  b.app->ui.dialogs.clear();
  (void)color_picker::prune(*b.app);
  EXPECT_FALSE(state(*b.app).color_preview.has_value());
  // The canvas's slot holds the preview once the windows have been drawn.
  b.frame();
  EXPECT_TRUE(b.app->canvas.slots.previews[std::size_t(canvas::Preview::TextStyleColor)]);
}

}  // namespace type_styles_test
}  // namespace
}  // namespace brevanto::interface::type_panels
