// The type panels: the Character and Paragraph sections drawn as the dock's Character group
// through headless toolkit frames with real pointer and key events, each change ending in
// one "type.setStyle" with its JSON; the rules the rows follow (field and button widths,
// the toggles, the kerning parser, the variable-font axes); and the host's replies to the
// window ids.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/panels/type/sections.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/target.hpp"
#include "interface/tools/type/type_state.hpp"
#include "text/fonts/font_db.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {
namespace {
namespace type_panels_test {

using namespace ui::driver;

// Both the expected and the recorded JSON go through the same writer, so spacing and number format
// cannot make equal objects differ. The parse result is dereferenced unchecked, so the text must
// be valid JSON.
std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

// A 64 × 64 document with a pixel layer and a text layer "T" of `style`, its text
// transform scaled by `scale`, on top.
Document doc_with_text(float scale, text::CharStyle style = {}, text::ParagraphStyle para = {}) {
  Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
  TextLayer t;
  t.text = "Hello";
  t.transform = Affine::scale(scale, scale);
  // The run and the paragraph are each 5 long, the length of "Hello". A change to the text needs
  // both lengths changed with it.
  t.runs.push_back({5, style});
  t.paragraphs.push_back({5, para});
  Layer text_layer = Layer::create("T", LayerContent(std::move(t)));
  // The text layer goes in last because Bench makes the last layer the active one and text_id()
  // reads the same position.
  d.layers.push_back(std::move(text_layer));
  return d;
}

// The Character group's body (tab 0 Character, 1 Paragraph) in a 300 × 560 rectangle;
// commands are recorded and answered {} unless their id is in `through`.
struct Bench {
  // The app is declared before the driver `d`, so it is destroyed after it; the driver's draw
  // function uses the app through the captured `this`. That capture also means a Bench must stay
  // where it was built.
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  std::uint32_t tab = 0;
  float width = 300.0f;
  std::vector<ui::AccessNode> access;
  // Both panels as the dock shows them, each body in a window of its own: Properties (which
  // draws the type layer's Character rows too) first, then the group.
  bool with_properties = false;
  // The members are read anew in each frame, so a test may change `width` after construction and
  // only has to run frames for the change to show.
  Driver d{[this](ui::Ui& u) {
    if (!with_properties) {
      panels::dock_body(*app, u, {{20, 0}, {20 + width, 470}}, dock::Group::Character, tab);
      return;
    }
    // Each body gets a child window and a Ui bound to that window. EndChild runs even when
    // BeginChild returns false, as ImGui requires; only the drawing is skipped.
    const auto body = [&](const char* name, ui::Rect r, dock::Group g, std::uint32_t t) {
      ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
      if (ImGui::BeginChild(name, ImVec2(r.width(), r.height()), false, ImGuiWindowFlags_NoBackground)) {
        ui::Ui inner(u.ctx(), ImGui::GetCurrentWindow());
        panels::dock_body(*app, inner, r, g, t);
      }
      ImGui::EndChild();
    };
    // At the default width the Properties body spans x 340 to 640 and the Character body 20 to
    // 320. They do not overlap, so a test can tell two controls with the same label apart by
    // position.
    body("properties", {{340, 0}, {340 + width, 470}}, dock::Group::Properties, 0);
    body("character", {{20, 0}, {20 + width, 470}}, dock::Group::Character, tab);
  }};

  explicit Bench(Document doc, std::uint32_t t = 0, bool properties = false) : tab(t), with_properties(properties) {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
    // The hook sees a command before it runs. It records the id and parameters first, so commands
    // let through by `through` are recorded as well. The others are answered with an empty object
    // and leave the document unchanged, so later steps of such a test still start from the
    // original style.
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (through.contains(id)) return app->run_command(id, p);
      return CommandResult(json::Value(json::Object{}));
    };
    // These frames come after the document and the hook are in place, so `access` already
    // describes the panel when the constructor returns.
    frame();
    frame();
  }
  void frame(std::vector<ui::Event> events = {}) {
    // Settling can yield several frames, and the last one's accessibility nodes are kept. Each
    // call may replace the vector, so a pointer from node() or field() must not be used after the
    // next frame, click, type or key.
    for (ui::FullOutput& o : d.settle(std::move(events))) access = std::move(o.accessibility);
  }
  void click(ui::Vec2 p) {
    frame(click_at(p));
    d.pause();
  }
  void type(std::string s) { frame({ui::driver::text(std::move(s))}); }
  void key(ui::Key k) { frame({key_down(k), key_up(k)}); }
  // Returns the first node with the label, or null. When two panels show the same control, the
  // later one cannot be reached this way and the test has to search `access` itself.
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  // Throws when the control is missing, so the test fails with the label in the message instead of
  // clicking at a made-up place.
  ui::Vec2 at(std::string_view label) const {
    const ui::AccessNode* n = node(label);
    if (n == nullptr) throw std::runtime_error("no control " + std::string(label));
    return n->rect.center();
  }
  // The value box right of a number field's icon cell.
  const ui::AccessNode* field(std::string_view tooltip) const {
    // The box carries no tooltip of its own, so it is found by geometry: a text input whose centre
    // is less than 4 units above or below the icon's, and whose left edge starts within 8 units of
    // the icon's right edge. For an icon ending at x = 50, a box starting at 50 to just under 58
    // matches.
    const ui::AccessNode* icon = node(tooltip);
    if (icon == nullptr) return nullptr;
    for (const ui::AccessNode& n : access)
      if (n.role == ui::Role::TextInput && std::abs(n.rect.center().y - icon->rect.center().y) < 4.0f &&
          n.rect.min.x >= icon->rect.max.x && n.rect.min.x < icon->rect.max.x + 8.0f)
        return &n;
    return nullptr;
  }
  // Types `text` into the field and confirms it with Enter.
  void enter(std::string_view tooltip, std::string text) {
    const ui::AccessNode* f = field(tooltip);
    // A failed assertion returns from this helper alone; the calling test goes on to its next
    // check.
    ASSERT_NE(f, nullptr) << tooltip;
    // The centre is computed before the click runs its frames, which replace the nodes `f` points
    // into. No select-all is sent, so the tests rely on a click in the field making the typed text
    // replace the old value.
    click(f->rect.center());
    type(std::move(text));
    key(ui::Key::Enter);
  }
  // Searches from the newest command back, so earlier sends of the same id stay hidden; tests that
  // need exactly one command also check the size of `sent`. The "-" matches no JSON object.
  std::string last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) return it->second;
    return "-";
  }
  std::uint64_t text_id() const { return app->session->docs[0].doc->layers.back().id.value; }
  // Splices the layer id in after the opening brace: {"size":36.0} becomes
  // {"layer":N,"size":36.0}. The keys must be an object with at least one entry, since "{}" would
  // leave a comma before the closing brace.
  std::string with_layer(std::string_view keys) const {
    return compact("{\"layer\":" + std::to_string(text_id()) + "," + std::string(keys.substr(1)));
  }
};

// ---- Rules -----------------------------------------------------------------------------------

TEST(TypePanelRules, WidthsOfFieldsAndButtons) {
  EXPECT_EQ(field_width(80.0f), 36.0f);
  EXPECT_EQ(field_width(300.0f), 120.0f);
  // At 226 wide, the six toggles of 36 take 216 and the seven alignment buttons of 30 take 210, so
  // both rows fit. At 40 wide the buttons stop shrinking at 20.
  EXPECT_EQ(toggle_width(226.0f), 36.0f);
  EXPECT_EQ(align_width(226.0f), 30.0f);
  EXPECT_EQ(toggle_width(40.0f), 20.0f);
  EXPECT_EQ(align_width(40.0f), 20.0f);
}

TEST(TypePanelRules, ShownScaleAndLeading) {
  TextLayer t;
  t.transform = Affine::scale(2.0, 2.0);
  EXPECT_EQ(shown_scale(&t), 2.0f);
  // A transform that squashes x to zero or holds an infinity falls back to a scale of 1, as does a
  // missing layer. Otherwise the sizes shown would become zero or infinite.
  t.transform = Affine::scale(0.0, 5.0);
  EXPECT_EQ(shown_scale(&t), 1.0f);
  t.transform.m = {std::numeric_limits<double>::infinity(), 0, 0, 1, 0, 0};
  EXPECT_EQ(shown_scale(&t), 1.0f);
  EXPECT_EQ(shown_scale(nullptr), 1.0f);
  Styles s;
  s.character.size_pt = 10.0f;
  s.paragraph.auto_leading = 1.2f;
  // No leading is set, so it is derived as 10 × 1.2 = 12. A factor of zero or NaN gives the floor
  // of 0.1 instead of a zero or NaN leading.
  EXPECT_FLOAT_EQ(shown_leading(s, 1.0f), 12.0f);
  for (const float factor : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    s.paragraph.auto_leading = factor;
    EXPECT_FLOAT_EQ(shown_leading(s, 1.0f), 0.1f) << factor;
  }
  // An explicit leading is multiplied by the scale, 15 × 2 = 30. The automatic factor is still NaN
  // from the loop, which shows that it plays no part once a leading is set.
  s.character.leading_pt = 15.0f;
  EXPECT_FLOAT_EQ(shown_leading(s, 2.0f), 30.0f);
}

TEST(TypePanelRules, TogglesAndCapsExclusivity) {
  text::CharStyle s;
  s.caps = text::Caps::AllCaps;
  s.faux_bold = true;
  const std::vector<ToggleButton> t = toggle_buttons(s);
  ASSERT_EQ(t.size(), 6u);
  std::vector<std::string> names, sent;
  for (const ToggleButton& b : t) {
    names.emplace_back(b.name);
    // A star marks an active button. An active toggle carries the parameters that switch it off,
    // so Faux Bold sends false and All Caps sends "normal". Small Caps sends its own value
    // directly, because a single caps value holds either choice.
    sent.push_back(std::string(b.active ? "*" : "") + json::write_compact(json::Value(b.params)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Faux Bold", "Faux Italic", "All Caps", "Small Caps", "Underline",
                                             "Strikethrough"}));
  EXPECT_EQ(sent, (std::vector<std::string>{R"(*{"fauxBold":false})", R"({"fauxItalic":true})",
                                            R"(*{"caps":"normal"})", R"({"caps":"smallCaps"})",
                                            R"({"underline":true})", R"({"strikethrough":true})"}));
  text::ParagraphStyle p;
  p.align = text::TextAlign::JustifyCenter;
  std::string aligns;
  // Alignment buttons do not toggle: the active one still carries its own value, since a paragraph
  // always has some alignment. Each must hold "align" as a string, or this line dereferences null.
  for (const ToggleButton& b : align_buttons(p))
    aligns += std::string(b.active ? "*" : "") + b.params.at("align").if_string()->c_str() + " ";
  EXPECT_EQ(aligns, "left center right justifyLeft *justifyCenter justifyRight justifyAll ");
}

TEST(TypePanelRules, KerningTextAndParser) {
  struct Case {
    std::string_view text;
    std::string want;  // "-" for nothing
  };
  // Words are trimmed and matched without regard to case. Halves round away from zero, so 25.5
  // gives 26 and -12.5 gives -13. The limits -1000 and 10000 are themselves accepted, and
  // arithmetic is evaluated before the check. Anything outside the range, and 1e400, which
  // overflows a double, gives nothing.
  const Case cases[] = {
      {"  Optical ", "\"optical\""}, {"METRICS", "\"metrics\""}, {"off", "-"},     {"25.5", "26.0"},
      {"-12.5", "-13.0"},            {"10000", "10000.0"},       {"-1000", "-1000.0"}, {"10001", "-"},
      {"-1001", "-"},                {"10*5", "50.0"},           {"", "-"},        {"1e400", "-"},
  };
  for (const Case& c : cases) {
    const std::optional<json::Value> v = parse_kerning(c.text);
    EXPECT_EQ(v ? json::write_compact(*v) : "-", c.want) << c.text;
  }
  // A zero amount shows the mode, as "0" when kerning is off and otherwise as its word. A non-zero
  // amount wins over the mode, so 12.4 with Optical shows "12". NaN counts as no amount.
  EXPECT_EQ(kerning_text(0.0f, text::Kerning::Off), "0");
  EXPECT_EQ(kerning_text(0.0f, text::Kerning::Metrics), "Metrics");
  EXPECT_EQ(kerning_text(12.4f, text::Kerning::Optical), "12");
  EXPECT_EQ(kerning_text(-24.5f, text::Kerning::Off), "-25");
  EXPECT_EQ(kerning_text(std::numeric_limits<float>::quiet_NaN(), text::Kerning::Optical), "Optical");
  EXPECT_EQ(kerning_presets().size(), 16u);
}

text::fonts::FaceInfo face(bool italic, std::vector<text::fonts::FaceAxis> axes) {
  text::fonts::FaceInfo f;
  f.italic = italic;
  f.axes = std::move(axes);
  return f;
}

TEST(TypePanelRules, VariableAxes) {
  const float inf = std::numeric_limits<float>::infinity();
  // Each axis lists tag, minimum, default and maximum. GRAD has no range to slide over and wdth
  // has an infinite end, so neither gets a slider; opsz is left out too. The second face repeats
  // wght with other limits, and the first face's entry is the one kept.
  const std::vector<text::fonts::FaceInfo> faces{
      face(false, {{"wght", 100, 400, 900}, {"opsz", 8, 12, 144}, {"GRAD", 0, 0, 0}, {"wdth", 50, 100, inf}}),
      face(false, {{"wght", 1, 2, 3}, {"ital", 0, 0, 1}}),
      face(true, {}),
  };
  const std::vector<AxisEntry> upright = slider_axes(faces, false);
  EXPECT_EQ(upright, (std::vector<AxisEntry>{{"wght", 100, 400, 900}, {"ital", 0, 0, 1}}));
  EXPECT_TRUE(slider_axes(faces, true).empty());
  // Italic text whose italic faces have no axes shows the upright faces' axes.
  EXPECT_EQ(shown_axes(faces, true), upright);
  text::CharStyle s;
  s.weight = 700;
  // Without an explicit variation the value comes from the style itself: the weight for wght, and
  // 0 or 1 for ital.
  EXPECT_EQ(axis_value(upright[0], s), 700.0f);
  EXPECT_EQ(axis_value(upright[1], s), 0.0f);
  s.italic = true;
  EXPECT_EQ(axis_value(upright[1], s), 1.0f);
  s.variations = {{"wght", 2000.0f}};
  // An explicit variation overrides the weight of 700 and is clamped to the axis, 2000 to 900. A
  // NaN falls back to the axis default of 400, not to the style's weight.
  EXPECT_EQ(axis_value(upright[0], s), 900.0f);
  s.variations = {{"wght", std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_EQ(axis_value(upright[0], s), 400.0f);
  // The weight is sent as a whole number, 652.4 as 652, while the 0 to 1 axis keeps two decimals.
  // Whole numbers there would leave only the two ends.
  EXPECT_EQ(json::write_compact(json::Value(axis_sent(upright[0], 652.4f))), "652.0");
  EXPECT_EQ(axis_sent(upright[1], 0.374f), 0.37);
  EXPECT_EQ(axis_name("wght"), "Weight");
  EXPECT_EQ(axis_name("GRAD"), "GRAD");
}

// ---- The sections in the dock ------------------------------------------------------------

TEST(CharacterPanel, WithoutATypeLayerShowsTheHint) {
  Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
  Bench b(std::move(d));
  // Guards the premise of the test: the active layer must not be text, or the missing rows would
  // prove nothing about the hint.
  ASSERT_NE(b.app->session->docs[0].doc->layers.back().content.kind(), LayerContent::Kind::Text);
  EXPECT_NE(b.node(kNoTargetHint), nullptr);
  EXPECT_EQ(b.node("Font size"), nullptr);
  EXPECT_EQ(b.node("Character"), nullptr);
}

// The hint wraps to the panel's width instead of running past its right edge.
TEST(CharacterPanel, TheHintFitsThePanel) {
  for (const float width : {300.0f, 180.0f}) {
    SCOPED_TRACE(width);
    Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
    Bench b(std::move(d));
    // The constructor has already drawn at 300, so the new width needs fresh frames before
    // `access` describes the wrapped hint.
    b.width = width;
    b.frame();
    b.frame();
    const ui::AccessNode* hint = b.node(kNoTargetHint);
    ASSERT_NE(hint, nullptr);
    EXPECT_GE(hint->rect.min.x, 20.0f);
    EXPECT_LE(hint->rect.max.x, 20.0f + width);
    // It takes two lines or more of 12 points to say.
    EXPECT_GE(hint->rect.height(), 24.0f);
  }
}

TEST(CharacterPanel, SizeShowsAndSendsAsShownOnAScaledLayer) {
  text::CharStyle style;
  style.size_pt = 12.0f;
  Bench b(doc_with_text(2.0f, style));
  ASSERT_NE(b.field("Font size"), nullptr);
  // The stored 12 points are shown as 12 × 2 = 24. The number typed is sent as it stands, with
  // metricsAsShown telling that it is in shown units; the panel does not divide it by the scale.
  EXPECT_EQ(b.field("Font size")->value, "24");
  b.enter("Font size", "36");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"metricsAsShown":true,"size":36.0})"));
  // The command was only recorded, not run, so this value is set on the interface side and does
  // not come from the changed layer.
  EXPECT_EQ(b.app->ui.tool_options.type_size, 36.0f);
}

// A size typed a digit at a time is sent once, when Enter ends the edit: one command and
// one undo step, not one for "3" and one for "36".
TEST(CharacterPanel, ASizeTypedDigitByDigitIsOneUndoStep) {
  text::CharStyle style;
  style.size_pt = 12.0f;
  Bench b(doc_with_text(1.0f, style));
  // The command has to reach the session here, since an intercepted one would add no history entry
  // to count.
  b.through.insert("type.setStyle");
  const auto& history = b.app->session->docs[0].history;
  const std::size_t steps = history.entries().size();
  const ui::AccessNode* f = b.field("Font size");
  ASSERT_NE(f, nullptr);
  b.click(f->rect.center());
  b.type("3");
  b.type("6");
  b.key(ui::Key::Enter);
  EXPECT_EQ(std::ranges::count(b.sent, std::string("type.setStyle"), &std::pair<std::string, std::string>::first), 1);
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"metricsAsShown":true,"size":36.0})"));
  EXPECT_EQ(history.entries().size(), steps + 1);
  // The field is looked up again, because `f` points into nodes that the frames since have
  // replaced.
  EXPECT_EQ(b.field("Font size")->value, "36");
}

TEST(CharacterPanel, AutomaticLeadingAndTheUnscaledFields) {
  text::CharStyle style;
  style.size_pt = 10.0f;
  style.vertical_scale = 1.0f;
  Bench b(doc_with_text(1.0f, style));
  // The leading is automatic, so the field shows 10 × 1.2 = 12 from the default paragraph style.
  // The vertical scale is stored as a factor but shown and sent in percent: 1.0 reads "100", and
  // "150" goes out as 150.0.
  EXPECT_EQ(b.field("Leading (set to the font size \u00d7 auto-leading when Auto)")->value, "12");
  EXPECT_EQ(b.field("Vertical scale")->value, "100");
  b.enter("Vertical scale", "150");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"verticalScale":150.0})"));
  // The baseline shift stays within ±1296.
  b.enter("Baseline shift", "5000");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"baselineShift":1296.0})"));
  b.enter("Baseline shift", "-5000");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"baselineShift":-1296.0})"));
}

TEST(ParagraphPanel, SpaceBeforeStaysAtOrAboveZeroAndIndentsGoBelow) {
  text::ParagraphStyle para;
  // Starting at 10 makes the clamped 0 a real change from the value the field shows.
  para.space_before_pt = 10.0f;
  Bench b(doc_with_text(1.0f, {}, para), 1);
  ASSERT_NE(b.node("Paragraph"), nullptr);
  EXPECT_EQ(b.node("Font size"), nullptr);
  b.enter("Add space before paragraph", "-5");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"spaceBefore":0.0})"));
  b.enter("Indent first line", "-5");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"firstLineIndent":-5.0})"));
  // Clearing the record lets the next check prove that one click sends exactly one command.
  b.sent.clear();
  b.click(b.at("Justify all"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"align":"justifyAll"})"));
  b.click(b.at("Hyphenate"));
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"hyphenate":true})"));
}

TEST(CharacterPanel, ToggleClickRunsTheCommandAndTheButtonFollows) {
  Bench b(doc_with_text(1.0f));
  b.through = {"type.setStyle"};
  ASSERT_NE(b.node("Faux Bold"), nullptr);
  EXPECT_EQ(b.node("Faux Bold")->value, "");
  b.click(b.at("Faux Bold"));
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"fauxBold":true})"));
  // One more frame draws the panel from the document the command has changed; the button's state
  // is read from there.
  b.frame();
  EXPECT_EQ(b.node("Faux Bold")->value, "selected");
  EXPECT_TRUE(b.app->session->docs[0].doc->layers.back().content.get_if<TextLayer>()->char_runs()[0].style.faux_bold);
  // All Caps then Small Caps: the one caps value.
  b.click(b.at("All Caps"));
  b.frame();
  b.click(b.at("Small Caps"));
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"caps":"smallCaps"})"));
}

// The Properties panel draws the type layer's Character rows as well; drawn before the
// Character panel in the same frame, its copy of a toggle must not take the other's click.
TEST(CharacterPanel, ToggleClickRunsTheCommandWhileThePropertiesPanelShowsTheSameRows) {
  // Both panels are drawn, so each label occurs twice. The test collects the rectangles itself,
  // because node() would return only the first match.
  Bench b(doc_with_text(1.0f), 0, true);
  std::vector<ui::Rect> toggles;
  for (const ui::AccessNode& n : b.access)
    if (n.label == "Faux Bold") toggles.push_back(n.rect);
  ASSERT_EQ(toggles.size(), 2u);
  // The Character body ends at x = 320 and Properties starts at 340, so a right edge below 340
  // picks out the Character copy.
  const auto in_character = std::ranges::find_if(toggles, [](const ui::Rect& r) { return r.max.x < 340.0f; });
  ASSERT_NE(in_character, toggles.end());
  b.click(in_character->center());
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"fauxBold":true})"));
}

TEST(CharacterPanel, KerningFieldTakesWordsAndBoundedNumbers) {
  Bench b(doc_with_text(1.0f));
  const auto enter_kern = [&](std::string text) {
    // The click lands 40 units right of the labelled node's centre to reach the editable part.
    // Ctrl+A then selects the old text, so that the typed text replaces it whole.
    b.click(b.at("Kerning") + ui::Vec2{40, 0});
    b.frame({key_down(ui::Key::A, ui::Modifiers::ctrl_only()), key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
    b.type(std::move(text));
    b.key(ui::Key::Enter);
  };
  enter_kern(" Optical ");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"kerning":"optical"})"));
  b.sent.clear();
  // A number past the limit and an unknown word are both dropped by the parser, so no command goes
  // out for either.
  enter_kern("10001");
  enter_kern("off");
  EXPECT_TRUE(b.sent.empty());
  enter_kern("10*5");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"kerning":50.0})"));
}

// While text is edited on the canvas the panel formats the session's selection, in the
// session's undo step.
TEST(CharacterPanel, WithAnEditSessionTheSelectionIsFormattedInTheSessionsStep) {
  Bench b(doc_with_text(1.0f));
  b.app->type.session = type_tool::TypeEditSession{};
  b.app->type.session->key = "type-7";
  b.app->type.session->layer = LayerId{b.text_id()};
  // The anchor lies after the caret, as in a selection dragged backwards. The range is still sent
  // in ascending order, [1,4].
  b.app->type.session->anchor = 4;
  b.app->type.session->caret = 1;
  b.frame();
  b.click(b.at("Faux Bold"));
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"coalesce":"type-7","fauxBold":true,"range":[1,4]})"));
  // A collapsed caret: the whole layer's style, still in the session's step.
  b.app->type.session->anchor = 1;
  b.frame();
  b.click(b.at("Underline"));
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"coalesce":"type-7","underline":true})"));
}

// The kerning field with a session: a selection is kerned through the formatting road; a
// collapsed caret at c > 0 kerns the pair [c − 1, c] alone by "type.edit" without the
// session's key; at the start of the text nothing is sent.
TEST(CharacterPanel, KerningAtTheCaretChangesThePairBeforeIt) {
  text::CharStyle plain, kerned;
  kerned.kern = 30.0f;
  Document d = doc_with_text(1.0f);
  TextLayer& t = d.layers.back().content.get<LayerContent::Text>();
  // Characters 0 and 1 have no kerning and characters 2 to 4 have 30. The boundary at 2 shows
  // which character the field reads.
  t.runs = {{2, plain}, {3, kerned}};
  Bench b(std::move(d));
  b.app->type.session = type_tool::TypeEditSession{};
  b.app->type.session->key = "type-3";
  b.app->type.session->layer = LayerId{b.text_id()};
  const auto enter_kern = [&](std::string text) {
    b.click(b.at("Kerning") + ui::Vec2{40, 0});
    b.frame({key_down(ui::Key::A, ui::Modifiers::ctrl_only()), key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
    b.type(std::move(text));
    b.key(ui::Key::Enter);
  };
  struct Case {
    std::size_t anchor, caret;
    float source_kern;  // the style the field shows
    std::string_view id, sent;
  };
  const std::string layer = std::to_string(b.text_id());
  // A collapsed caret reads the character before it: caret 3 reads character 2 and shows 30, while
  // caret 2 reads character 1 and shows 0. The selection 1 to 4 covers both runs and shows the
  // kerning at its start, 0.
  for (const Case& c : {
           Case{3, 3, 30.0f, "type.edit", R"({"kerning":-25.0,"range":[2,3]})"},
           Case{2, 2, 0.0f, "type.edit", R"({"kerning":-25.0,"range":[1,2]})"},
           Case{1, 4, 0.0f, "type.setStyle", R"({"coalesce":"type-3","kerning":-25.0,"range":[1,4]})"},
           Case{0, 0, 0.0f, "", ""},
       }) {
    b.app->type.session->anchor = c.anchor;
    b.app->type.session->caret = c.caret;
    const std::optional<text::CharStyle> source = kerning_source(*b.app);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->kern, c.source_kern) << c.anchor << ".." << c.caret;
    b.sent.clear();
    // The session was changed directly, so a frame has to redraw the field for the new caret
    // before anything is typed.
    b.frame();
    enter_kern("-25");
    if (c.id.empty()) {
      EXPECT_TRUE(b.sent.empty()) << "the caret at the start kerns nothing";
      continue;
    }
    ASSERT_EQ(b.sent.size(), 1u) << c.anchor << ".." << c.caret;
    EXPECT_EQ(b.sent[0].first, c.id);
    EXPECT_EQ(b.sent[0].second, b.with_layer(c.sent));
  }
  // Without a session the field kerns the whole layer.
  b.app->type.session.reset();
  b.sent.clear();
  b.frame();
  enter_kern("-25");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"kerning":-25.0})"));
}

TEST(CharacterPanel, FontRowsWaitWhileTheScanRunsAndTheOtherRowsWork) {
  Bench b(doc_with_text(1.0f));
  // A font source that returns null stands for a scan still running. The font rows then show the
  // loading text, while tracking needs no fonts and still sends its command.
  state(*b.app).font_source = []() -> text::SharedEngine* { return nullptr; };
  b.frame();
  EXPECT_NE(b.node("Loading fonts\u2026"), nullptr);
  b.enter("Tracking (1/1000 em)", "40");
  EXPECT_EQ(b.last("type.setStyle"), b.with_layer(R"({"tracking":40.0})"));
}

TEST(CharacterPanel, SeveralSelectedTypeLayersAreFormattedTogether) {
  Document d = doc_with_text(1.0f);
  Layer second = Layer::create("U", LayerContent(TextLayer{}));
  // The id is copied out first because the layer is moved into the document on the next line.
  const LayerId second_id = second.id;
  d.layers.insert(d.layers.begin(), std::move(second));
  Bench b(std::move(d));
  b.app->session->docs[0].selected = {second_id, LayerId{b.text_id()}};
  b.frame();
  b.enter("Tracking (1/1000 em)", "40");
  // Several layers are named in one command under "layers", so with_layer() does not fit here.
  // "T", the active and last layer, comes first although the selection lists the other one first.
  EXPECT_EQ(b.last("type.setStyle"), compact("{\"layers\":[" + std::to_string(b.text_id()) + "," +
                                             std::to_string(second_id.value) + "],\"tracking\":40.0}"));
}

TEST(CharacterPanel, ARefusalGoesToTheStatusLine) {
  Bench b(doc_with_text(1.0f));
  // This replaces the hook installed by the constructor, so nothing is recorded; each command that
  // reaches it fails with the message expected in the status line.
  b.app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view, const json::Value&) -> Intercepted {
    return CommandResult(std::unexpected(std::string("no such thing")));
  };
  b.enter("Tracking (1/1000 em)", "40");
  EXPECT_EQ(b.app->ui.status, "no such thing");
  EXPECT_TRUE(b.app->ui.status_is_error);
}

// ---- The host ----------------------------------------------------------------------------------

TEST(TypePanelsHost, TheWindowIdsReplyAsTheTableSays) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  // Keeps three outcomes apart: an empty optional means the host does not take the id, an error
  // carries its message, and a success gives its JSON.
  const auto reply = [&](std::string_view id, std::string_view params) {
    const std::optional<CommandResult> r = menu(*app, id, *json::parse(params));
    if (!r) return std::string("unhandled");
    return *r ? json::write_compact(**r) : "error: " + r->error();
  };
  TypePanelsUi& s = state(*app);
  // The calls below form one sequence in which each starts from the window state the previous one
  // left, so inserting or reordering a step changes the later replies.
  EXPECT_EQ(reply("type.panels.characterStyles", "{}"), R"({"visible":true})");
  EXPECT_TRUE(s.styles_open);
  EXPECT_EQ(s.styles_tab, Kind::Character);
  EXPECT_EQ(app->ui.menu_facts.type_styles_tab, "character");
  // Open on characters: the paragraph id switches, and again closes.
  EXPECT_EQ(reply("type.panels.paragraphStyles", "{}"), R"({"visible":true})");
  EXPECT_EQ(s.styles_tab, Kind::Paragraph);
  // The window.panel and type.panels ids drive the same window: it was opened through one and is
  // closed here through the other.
  EXPECT_EQ(reply("window.panel.paragraphStyles", "{}"), R"({"visible":false})");
  EXPECT_FALSE(s.styles_open);
  EXPECT_EQ(app->ui.menu_facts.type_styles_tab, std::nullopt);
  // "show": false on the other kind changes nothing.
  EXPECT_EQ(reply("window.panel.paragraphStyles", R"({"show":true})"), R"({"visible":true})");
  // "visible" answers for the kind that was asked about. The reply is false for character styles
  // although the window stays open on paragraph styles.
  EXPECT_EQ(reply("window.panel.characterStyles", R"({"show":false})"), R"({"visible":false})");
  EXPECT_TRUE(s.styles_open);
  EXPECT_EQ(s.styles_tab, Kind::Paragraph);
  // "options" opens on that kind with the editor on the style, whatever "show" says.
  EXPECT_EQ(reply("type.panels.characterStyles", R"({"options":7,"show":false})"), R"({"visible":true})");
  EXPECT_EQ(s.style_options, (std::pair{Kind::Character, std::uint32_t{7}}));
  EXPECT_EQ(s.styles_tab, Kind::Character);
  // Glyphs toggles, or follows "show".
  EXPECT_EQ(reply("type.panels.glyphs", "{}"), R"({"visible":true})");
  EXPECT_TRUE(app->ui.menu_facts.glyphs_panel);
  // With "show" true an open panel stays open, whereas the call without it on the next line
  // toggles the panel shut.
  EXPECT_EQ(reply("window.panel.glyphs", R"({"show":true})"), R"({"visible":true})");
  EXPECT_EQ(reply("window.panel.glyphs", "{}"), R"({"visible":false})");
  // Check Spelling: the engine's own forms are not the window's.
  EXPECT_EQ(reply("edit.checkSpelling", R"({"action":"list"})"), "unhandled");
  EXPECT_EQ(reply("edit.checkSpelling", R"({"ui":false})"), "unhandled");
  EXPECT_EQ(reply("type.create", "{}"), "unhandled");
  EXPECT_TRUE(handles("window.panel.glyphs"));
  EXPECT_FALSE(handles("edit.checkSpelling"));
}

TEST(TypePanelsHost, TheMenuRowsReachTheHost) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  const ui_commands::CommandRow* row = ui_commands::find_row("window.panel.characterStyles");
  ASSERT_NE(row, nullptr);
  // The row's function pointer is asserted before it is called, so a row without one fails the
  // test instead of crashing it.
  ASSERT_NE(row->invoke, nullptr);
  ASSERT_TRUE(row->invoke(*app, ctx, "window.panel.characterStyles", json::Value(json::Object{})));
  EXPECT_TRUE(state(*app).styles_open);
  EXPECT_NE(ui_commands::find_row("edit.checkSpelling"), nullptr);
}

TEST(TypePanelsHost, TheMenusReachTheWindowsAndThePropertiesShowTheTypeSections) {
  Bench b(doc_with_text(1.0f));
  ui::Context ctx;
  // Window and Type menu rows through the menu router, as a menu click runs them.
  for (const char* id : {"window.panel.glyphs", "type.panels.characterStyles"})
    ASSERT_TRUE(menus::invoke(*b.app, ctx, id, json::Value(json::Object{}))) << id;
  EXPECT_TRUE(state(*b.app).glyphs_open);
  EXPECT_TRUE(state(*b.app).styles_open);
  EXPECT_EQ(menus::checked(*b.app, "window.panel.glyphs"), true);
  EXPECT_TRUE(menus::is_enabled(*b.app, "type.panels.paragraphStyles"));
  // With empty parameters the spelling command opens the window, unlike the forms with "action" or
  // "ui" false that the host leaves alone.
  const CommandResult spelling = menus::invoke(*b.app, ctx, "edit.checkSpelling", json::Value(json::Object{}));
  ASSERT_TRUE(spelling) << spelling.error();
  EXPECT_TRUE(state(*b.app).spelling);
  // The Properties panel of a type layer shows the Character and Paragraph sections.
  Driver props{[&](ui::Ui& u) { panels::dock_body(*b.app, u, {{20, 0}, {320, 470}}, dock::Group::Properties, 0); }};
  std::vector<ui::AccessNode> nodes;
  // Several frames are drawn and only the last one's nodes are kept, so the checks read the panel
  // after its first layouts.
  for (int i = 0; i < 3; ++i) nodes = props.frame().accessibility;
  const auto has = [&](std::string_view label) {
    return std::ranges::any_of(nodes, [&](const ui::AccessNode& n) { return n.label == label; });
  };
  EXPECT_TRUE(has("Character"));
  EXPECT_TRUE(has("Paragraph"));
  EXPECT_TRUE(has("Font size"));
}

}  // namespace type_panels_test
}  // namespace
}  // namespace brevanto::interface::type_panels
