// The type tools' options bar: the values it shows (the tool options without a type layer,
// the targeted layer's family, style, scaled size, colour and anti-aliasing with one), the
// size units, the routing keys, and in whole application frames the row's controls, the
// orientation toggle, the family picker steered by keys (with the hovered family left for
// the canvas) and the anti-aliasing item that no layer method matches.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/kit/font_preview/font_preview.hpp"
#include "interface/display/font_hover/hover.hpp"
#include "interface/kit/font_preview/shared_engine.hpp"
#include "interface/program/host.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/tools/type/options_bar.hpp"
#include "text/engine.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_tool {
namespace {
namespace type_options_bar_test {

namespace d = ui::driver;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

TextLayer type_layer(float size, Affine transform, text::AntiAlias aa = text::AntiAlias::Smooth,
                     std::string style_name = {}) {
  TextLayer t;
  t.text = "Hello";
  text::CharStyle style;
  style.font_family = "Inter";
  style.font_style = std::move(style_name);
  style.size_pt = size;
  style.color = Color{ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f};
  t.runs = {{t.text.size(), style}};
  t.sync_summary();
  t.transform = transform;
  t.antialias = aa;
  return t;
}

// A session with one 300 ppi document holding a pixel layer and the given text layer,
// the text layer active and selected.
LayerId open_with(Session& s, TextLayer t, float resolution = 300.0f) {
  Document doc = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
  doc.resolution = resolution;
  doc.layers.push_back(Layer::raster("P", kRgba8));
  doc.layers.push_back(Layer::create("T", LayerContent(std::move(t))));
  const LayerId id = doc.layers.back().id;
  s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
  s.active = s.docs.size() - 1;
  s.docs.back().active_layer = id;
  s.docs.back().selected = {id};
  return id;
}

TEST(TypeOptionsBar, ShownValuesOfTheToolOptionsAndOfTheTargetedLayer) {
  const ToolOptions defaults;
  {
    Session s;
    s.tool.foreground = {0.25f, 0.5f, 0.75f, 1.0f};
    const BarValues v = bar_values(s, defaults, std::nullopt);
    EXPECT_EQ(v, (BarValues{"Inter", "Regular", 48.0f, {0.25f, 0.5f, 0.75f}, "sharp", "left"}));
    EXPECT_EQ(bar_target(s, std::nullopt), std::nullopt);
    EXPECT_EQ(bar_formatting_params(s, std::nullopt), std::nullopt);
  }
  struct Case {
    const char* what;
    TextLayer layer;
    float size;
    std::string style, aa;
  };
  const Case cases[] = {
      {"plain", type_layer(12, Affine::translate(5, 5)), 12.0f, "Regular", "smooth"},
      {"scaled by 2", type_layer(12, Affine{{2, 0, 0, 2, 5, 5}}), 24.0f, "Regular", "smooth"},
      {"rotated and scaled by 3", type_layer(10, Affine{{0, 3, -3, 0, 0, 0}}), 30.0f, "Regular", "smooth"},
      {"collapsed", type_layer(12, Affine{{0, 0, 0, 0, 5, 5}}), 12.0f, "Regular", "smooth"},
      {"not finite", type_layer(12, Affine{{1e300, 0, 0, 1e300, 0, 0}}), 12.0f, "Regular", "smooth"},
      {"windows LCD", type_layer(12, Affine{}, text::AntiAlias::WindowsLcd), 12.0f, "Regular", "windowsLcd"},
      {"named style", type_layer(12, Affine{}, text::AntiAlias::Crisp, "Bold"), 12.0f, "Bold", "crisp"},
  };
  for (const Case& c : cases) {
    Session s;
    ToolOptions o;
    o.type_align = "center";
    const LayerId id = open_with(s, c.layer);
    const BarValues v = bar_values(s, o, std::nullopt);
    EXPECT_EQ(v.family, "Inter") << c.what;
    EXPECT_EQ(v.style, c.style) << c.what;
    EXPECT_EQ(v.size, c.size) << c.what;
    EXPECT_EQ(v.antialias, c.aa) << c.what;
    EXPECT_EQ(v.align, "center") << c.what;  // the remembered alignment, not the layer's
    EXPECT_EQ(v.color, (Color{ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f}.to_rgb())) << c.what;
    EXPECT_EQ(bar_target(s, std::nullopt), (BarTarget{id, std::nullopt})) << c.what;
    EXPECT_EQ(json::write_compact(json::Value(*bar_formatting_params(s, std::nullopt))),
              "{\"layers\":[" + std::to_string(id.value) + "]}")
        << c.what;
  }
  // An edit session's layer and range come first, with its coalesce key.
  Session s;
  const LayerId id = open_with(s, type_layer(12, Affine{}));
  const EditedText edited{id, std::pair<std::uint32_t, std::uint32_t>{1, 3}, "type-7"};
  EXPECT_EQ(json::write_compact(json::Value(*bar_formatting_params(s, edited))),
            "{\"coalesce\":\"type-7\",\"layer\":" + std::to_string(id.value) + ",\"range\":[1,3]}");
}

TEST(TypeOptionsBar, SizeUnitsAndTheSizeSent) {
  struct Case {
    prefs::TypeUnit units;
    std::optional<float> resolution;
    SizeUnit unit;
  };
  const Case cases[] = {
      {prefs::TypeUnit::Points, 300.0f, {"pt", 1.0f}},
      {prefs::TypeUnit::Pixels, 300.0f, {"px", 300.0f / 72.0f}},
      {prefs::TypeUnit::Pixels, std::nullopt, {"px", 1.0f}},
      {prefs::TypeUnit::Pixels, 0.25f, {"px", 1.0f / 72.0f}},
      {prefs::TypeUnit::Mm, 300.0f, {"mm", 0.35277778f}},
  };
  for (const Case& c : cases) EXPECT_EQ(size_unit(c.units, c.resolution), c.unit);
  const SizeUnit px = size_unit(prefs::TypeUnit::Pixels, 300.0f);
  EXPECT_EQ(12.0f * px.factor, 50.0f);  // a 12-pt layer at 300 ppi shows 50 px
  EXPECT_EQ(json::write_compact(json::Value(size_style(100.0f, px.factor))), R"({"metricsAsShown":true,"size":24.0})");
  EXPECT_FLOAT_EQ(1.0f * px.factor, 300.0f / 72.0f);  // the box's range: 300/72 px to 5400 px
  EXPECT_EQ(1296.0f * px.factor, 5400.0f);
  EXPECT_FLOAT_EQ(72.0f * size_unit(prefs::TypeUnit::Mm, std::nullopt).factor, 25.4f);
  EXPECT_EQ(json::write_compact(json::Value(size_style(36.0f, 1.0f))), R"({"metricsAsShown":true,"size":36.0})");
  EXPECT_EQ(json::write_compact(json::Value(size_style(1.0f, 0.0f))), R"({"metricsAsShown":true,"size":null})");
  const std::pair<text::AntiAlias, const char*> names[] = {
      {text::AntiAlias::None, "none"},     {text::AntiAlias::Sharp, "sharp"},     {text::AntiAlias::Crisp, "crisp"},
      {text::AntiAlias::Strong, "strong"}, {text::AntiAlias::Smooth, "smooth"},   {text::AntiAlias::Windows, "windows"},
      {text::AntiAlias::WindowsLcd, "windowsLcd"}};
  for (auto [a, n] : names) EXPECT_EQ(antialias_name(a), n);
}

// Whole frames with the Type tool: every command on its way to the engine is recorded.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;
  std::vector<std::string> sent;
  double time = 1.0;
  LayerId text_id;

  explicit Bench(std::optional<TextLayer> layer, prefs::FontPreview preview = prefs::FontPreview::Off) {
    (void)text::shared();  // the fonts are ready
    Seams seams;
    install_basic_chrome(seams);
    document_area::install(seams);
    panels::install_options_bar(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    theme::apply(ctx, ThemeKind::ProMedium);
    Session& s = *app->session;
    if (layer) text_id = open_with(s, std::move(*layer));
    app->session->edit_prefs([preview](prefs::Preferences& p) { p.type.font_preview = preview; });
    app->seams.text_engine = std::make_shared<font_preview::SharedTextEngine>([]() -> text::SharedEngine& { return text::shared(); });
    app->ui.tool = Tool::Type;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return std::nullopt;
    };
    frame();
    frame();
  }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1200.0f, 500.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    access = ctx.end_pass().accessibility;
  }
  void frames(std::vector<std::vector<ui::Event>> lists) {
    for (auto& l : lists) frame(std::move(l));
    frame();
    frame();
  }
  const ui::AccessNode* node(std::string_view label, std::size_t from = 0) const {
    for (std::size_t i = from; i < access.size(); ++i)
      if (access[i].label.starts_with(label)) return &access[i];
    return nullptr;
  }
  static ui::Vec2 centre(const ui::AccessNode& n) { return (n.rect.min + n.rect.max) * 0.5f; }
  void click(ui::Vec2 p) {
    frames({{d::move_to(p), d::press(p, ui::PointerButton::Primary)}, {d::release(p, ui::PointerButton::Primary)}});
    time += 1.0;
  }
  void key(ui::Key k) { frames({{d::key_down(k), d::key_up(k)}}); }
  const TextLayer& layer() const { return *app->session->docs[0].doc->layer(text_id)->content.get_if<TextLayer>(); }
};

TEST(TypeOptionsBar, TheRowShowsItsControlsInOrder) {
  Bench b(type_layer(12, Affine::translate(10, 50), text::AntiAlias::WindowsLcd));
  std::size_t at = 0;
  for (std::string_view label : {"Toggle text orientation", "Inter", "Regular", "—", "Left align text", "Center text",
                                 "Right align text", "Set the text color"}) {
    const ui::AccessNode* n = b.node(label, at);
    ASSERT_NE(n, nullptr) << label;
    at = std::size_t(n - b.access.data()) + 1;
  }
  EXPECT_EQ(b.node("Commit any current edits"), nullptr);  // no edit session
  // Without a document the row shows the tool options.
  Bench none(std::nullopt);
  for (std::string_view label : {"Inter", "Regular", "Sharp"}) EXPECT_NE(none.node(label), nullptr) << label;
}

TEST(TypeOptionsBar, OrientationAlignmentAndTheFamilyPickerSendTheirCommands) {
  Bench b(type_layer(12, Affine::translate(10, 50)));
  const std::string layers = "{\"layers\":[" + std::to_string(b.text_id.value) + "]";
  b.click(Bench::centre(*b.node("Toggle text orientation")));
  ASSERT_FALSE(b.sent.empty());
  EXPECT_EQ(b.sent.back(), "type.orientation.vertical " + layers + "}");
  EXPECT_EQ(b.layer().orientation, text::Orientation::Vertical);
  b.click(Bench::centre(*b.node("Toggle text orientation")));
  EXPECT_EQ(b.sent.back(), "type.orientation.horizontal " + layers + "}");
  b.click(Bench::centre(*b.node("Right align text")));
  EXPECT_EQ(b.app->ui.tool_options.type_align, "right");
  EXPECT_EQ(b.sent.back(), "type.setStyle {\"align\":\"right\"," + layers.substr(1) + "}");
  // The family picker: open it, Down picks the next family at once.
  const FamilyList list = families();
  const auto inter = std::find(list->begin(), list->end(), "Inter");
  ASSERT_NE(inter, list->end());
  ASSERT_NE(inter + 1, list->end());
  const std::string next = *(inter + 1);
  b.click(Bench::centre(*b.node("Inter")));
  b.key(ui::Key::ArrowDown);
  EXPECT_EQ(b.app->ui.tool_options.type_font, next);
  EXPECT_EQ(b.sent.back(), "type.setStyle {\"font\":" + json::write_compact(json::Value(next)) + "," + layers.substr(1) + "}");
  EXPECT_EQ(b.layer().font_family, next);
  // The hovered family is left for the canvas while the pointer rests on a row.
  const ui::AccessNode* search = b.node("Search fonts");
  (void)search;
  b.key(ui::Key::Enter);  // closes the list
  EXPECT_FALSE(font_preview::take_hovered_family(b.ctx).has_value());
}

// A size typed into the bar is one style change when the edit ends: the "2" on the way to
// "24" sends nothing.
TEST(TypeOptionsBar, ATypedSizeIsOneStyleChangeWhenTheEditEnds) {
  Bench b(type_layer(12, Affine::translate(10, 50)));
  const ui::AccessNode* field = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::TextInput && n.value.starts_with("12")) field = &n;
  ASSERT_NE(field, nullptr) << "no size field showing 12";
  b.click(Bench::centre(*field));
  const std::size_t before = b.sent.size();
  for (const char* digit : {"2", "4"}) {
    b.frames({{d::text(digit)}});
    EXPECT_EQ(b.sent.size(), before) << "a style change while typing, at " << digit;
  }
  EXPECT_FLOAT_EQ(b.layer().runs[0].style.size_pt, 12.0f);
  b.key(ui::Key::Enter);
  ASSERT_EQ(b.sent.size(), before + 1);
  EXPECT_EQ(b.sent.back(), "type.setStyle {\"layers\":[" + std::to_string(b.text_id.value) + "],\"metricsAsShown\":true,\"size\":24.0}");
  EXPECT_FLOAT_EQ(b.layer().runs[0].style.size_pt, 24.0f);
}

TEST(TypeOptionsBar, AntiAliasingRunsItsCommandOnlyWithATarget) {
  Bench b(type_layer(12, Affine::translate(10, 50), text::AntiAlias::Sharp));
  b.click(Bench::centre(*b.node("Sharp")));
  b.key(ui::Key::ArrowDown);
  EXPECT_EQ(b.app->ui.tool_options.type_aa, "crisp");
  ASSERT_FALSE(b.sent.empty());
  EXPECT_EQ(b.sent.back(), "type.antiAlias.crisp {\"layers\":[" + std::to_string(b.text_id.value) + "]}");
  EXPECT_EQ(b.layer().antialias, text::AntiAlias::Crisp);
  Bench none(std::nullopt);
  none.click(Bench::centre(*none.node("Sharp")));
  none.key(ui::Key::ArrowDown);
  EXPECT_EQ(none.app->ui.tool_options.type_aa, "crisp");
  for (const std::string& c : none.sent) EXPECT_FALSE(c.starts_with("type.")) << c;
}

// With previews on, the open list makes samples for the rows in view only, each at the
// setting's size, and rows then are the setting's height.
TEST(TypeOptionsBar, TheFontListMakesSamplesForVisibleRowsOnly) {
  Bench b(type_layer(12, Affine::translate(10, 50)), prefs::FontPreview::Small);
  const FamilyList list = families();
  ASSERT_GT(list->size(), 40u);  // more than one popup holds
  b.click(Bench::centre(*b.node("Inter")));
  const std::deque<font_preview::Entry>& made = font_preview::Cache::of(b.ctx).entries();
  ASSERT_FALSE(made.empty());
  EXPECT_LT(made.size(), 460u / 28u + 3u);
  for (const font_preview::Entry& e : made) {
    EXPECT_EQ(e.key.size, 14u);
    const ui::AccessNode* row = nullptr;  // the list's row, after the closed box
    for (const ui::AccessNode& n : b.access)
      if (n.label == e.key.family) row = &n;
    ASSERT_NE(row, nullptr) << e.key.family;
    EXPECT_EQ(row->rect.max.y - row->rect.min.y, 28.0f) << e.key.family;
  }
  // Another frame makes nothing new: the cached samples are hits.
  const std::size_t count = made.size();
  b.frames({{}});
  EXPECT_EQ(font_preview::Cache::of(b.ctx).entries().size(), count);
}

// The colour swatch opens the Color Picker for "type.setStyle" on the targeted layers, or
// for the foreground colour without a type layer.
TEST(TypeOptionsBar, TheSwatchOpensTheColorPicker) {
  Bench b(type_layer(12, Affine::translate(10, 50)));
  b.click(Bench::centre(*b.node("Set the text color")));
  ASSERT_EQ(b.app->ui.dialogs.size(), 1u);
  const json::Object& f = b.app->ui.dialogs.back().fields;
  ASSERT_NE(f.find("__command"), f.end());
  EXPECT_EQ(f.find("__command")->second, json::Value("type.setStyle"));
  EXPECT_EQ(json::write_compact(f.find("__params")->second), "{\"layers\":[" + std::to_string(b.text_id.value) + "]}");
  Bench none(std::nullopt);
  none.click(Bench::centre(*none.node("Set the text color")));
  ASSERT_EQ(none.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(none.app->ui.dialogs.back().fields.find("__command"), none.app->ui.dialogs.back().fields.end());
}

// A refused orientation command puts its text on the status line as an error.
TEST(TypeOptionsBar, AnOrientationFailureGoesToTheStatusLine) {
  Bench b(type_layer(12, Affine::translate(10, 50)));
  b.app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view cmd, const json::Value&) -> Intercepted {
    if (cmd.starts_with("type.orientation.")) return CommandResult(std::unexpected(std::string("refused here")));
    return std::nullopt;
  };
  b.click(Bench::centre(*b.node("Toggle text orientation")));
  EXPECT_EQ(b.app->ui.status, "refused here");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(b.layer().orientation, text::Orientation::Horizontal);
}

// The picker's list: a search narrows the rows; Return with the current family not among
// them keeps the list open; Up then takes the last row; the row under the pointer is left
// for the canvas's preview; Return then closes the list.
TEST(TypeOptionsBar, ThePickerSearchesStepsAndLeavesTheHoveredFamily) {
  Bench b(type_layer(12, Affine::translate(10, 50)));
  auto rows = [&] {
    std::vector<std::string> out;
    bool after_box = false;
    for (const ui::AccessNode& n : b.access) {
      if (n.label.starts_with("DejaVu")) {
        if (after_box) out.push_back(n.label);
        after_box = true;
      }
    }
    return out;
  };
  b.click(Bench::centre(*b.node("Inter")));
  b.frames({{d::text("dejavu")}});
  std::vector<std::string> found;
  for (const ui::AccessNode& n : b.access)
    if (n.label.starts_with("DejaVu")) found.push_back(n.label);
  ASSERT_GE(found.size(), 2u) << "fonts-dejavu-core";
  const FamilyList list = families();
  std::vector<std::string> want;
  for (const std::string& f : *list)
    if (f.starts_with("DejaVu")) want.push_back(f);
  EXPECT_EQ(found, want);
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.app->ui.tool_options.type_font, "Inter");
  b.key(ui::Key::ArrowUp);
  EXPECT_EQ(b.app->ui.tool_options.type_font, want.back());
  // The first row (the closed box now shows the last one) under the pointer.
  const ui::AccessNode* first = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.label == want.front()) first = &n;
  ASSERT_NE(first, nullptr);
  b.frames({{d::move_to(Bench::centre(*first))}});
  EXPECT_EQ(font_preview::take_hovered_family(b.ctx), want.front());
  b.key(ui::Key::Enter);
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(font_preview::take_hovered_family(b.ctx).has_value());
}

// The Properties panel's Type Options rows: the registered methods with their command
// labels, the layer's own method shown (also Windows LCD), the orientation toggles; at most
// one command chosen, none for the selected toggle.
TEST(TypeOptionsBar, TheTypeOptionsRowsChooseOneCommand) {
  ui::Context ctx;
  std::vector<ui::AccessNode> nodes;
  std::optional<std::string> chosen;
  double time = 1.0;
  auto draw = [&](std::string_view aa, bool vertical, std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 400.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    ui::Ui& root = ctx.begin_widgets();
    ui::AreaOptions o;
    o.fixed_pos = ui::Vec2{20, 20};
    o.frame = true;
    std::optional<std::string> got;
    root.area(ui::Id::from_salt("type-options-rows"), o, [&](ui::Ui& ui) { got = type_options(ui, 260.0f, aa, vertical); });
    nodes = ctx.end_pass().accessibility;
    if (got) chosen = got;
  };
  auto node = [&](std::string_view label) -> const ui::AccessNode* {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return &n;
    return nullptr;
  };
  auto click = [&](std::string_view aa, bool vertical, std::string_view label) {
    const ui::AccessNode* n = node(label);
    ASSERT_NE(n, nullptr) << label;
    const ui::Vec2 at = n->rect.center();
    draw(aa, vertical, {d::move_to(at), d::press(at, ui::PointerButton::Primary)});
    draw(aa, vertical, {d::release(at, ui::PointerButton::Primary)});
    draw(aa, vertical);
    time += 1.0;
  };
  draw("windowsLcd", false);
  draw("windowsLcd", false);
  EXPECT_NE(node("Windows LCD"), nullptr);  // the layer's method, by its command's label
  EXPECT_EQ(node("\u2014"), nullptr);
  click("windowsLcd", false, "Horizontal type");  // already selected: nothing
  EXPECT_EQ(chosen, std::nullopt);
  click("windowsLcd", false, "Vertical type");
  EXPECT_EQ(chosen, "type.orientation.vertical");
  chosen.reset();
  click("sharp", true, "Horizontal type");
  EXPECT_EQ(chosen, "type.orientation.horizontal");
  // The methods' list: one step down from Sharp chooses Crisp.
  chosen.reset();
  click("sharp", true, "Sharp");
  draw("sharp", true, {d::key_down(ui::Key::ArrowDown), d::key_up(ui::Key::ArrowDown)});
  draw("sharp", true);
  EXPECT_EQ(chosen, "type.antiAlias.crisp");
}

// With an edit session open (its hooks as the session module fills them), the row ends with
// Commit and Cancel, which call the session's, and formatting goes to the edited layer
// with the session's coalesce key.
TEST(TypeOptionsBar, CommitAndCancelShowWhileTextIsEdited) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  const LayerId id = open_with(*app->session, type_layer(12, Affine::translate(10, 50)));
  std::vector<std::string> sent;
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
    sent.push_back(std::string(cmd) + " " + json::write_compact(p));
    return std::nullopt;
  };
  int commits = 0, cancels = 0;
  bool editing = true;
  EditHooks hooks;
  hooks.edited = [&](const BrevantoApp&) -> std::optional<EditedText> {
    if (!editing) return std::nullopt;
    return EditedText{id, std::nullopt, "type-3"};
  };
  hooks.commit = [&](BrevantoApp&) { ++commits; };
  hooks.cancel = [&](BrevantoApp&) { ++cancels; };
  ui::Context ctx;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;
  auto draw = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    ui::Ui& root = ctx.begin_widgets();
    ui::AreaOptions o;
    o.fixed_pos = ui::Vec2{10, 10};
    o.frame = true;
    root.area(ui::Id::from_salt("type-bar"), o, [&](ui::Ui& ui) { options_bar(*app, ui, 30.0f, 8.0f, hooks); });
    nodes = ctx.end_pass().accessibility;
  };
  auto node = [&](std::string_view label) -> const ui::AccessNode* {
    for (const ui::AccessNode& n : nodes)
      if (n.label.starts_with(label)) return &n;
    return nullptr;
  };
  auto click = [&](std::string_view label) {
    const ui::AccessNode* n = node(label);
    ASSERT_NE(n, nullptr) << label;
    const ui::Vec2 at = n->rect.center();
    draw({d::move_to(at), d::press(at, ui::PointerButton::Primary)});
    draw({d::release(at, ui::PointerButton::Primary)});
    draw();
    time += 1.0;
  };
  draw();
  draw();
  click("Commit any current edits");
  EXPECT_EQ(commits, 1);
  click("Cancel any current edits (Esc)");
  EXPECT_EQ(cancels, 1);
  click("Center text");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "type.setStyle {\"align\":\"center\",\"coalesce\":\"type-3\",\"layer\":" +
                             std::to_string(id.value) + "}");
  editing = false;
  draw();
  EXPECT_EQ(node("Commit any current edits"), nullptr);
  EXPECT_EQ(node("Cancel any current edits"), nullptr);
}

}  // namespace type_options_bar_test
}  // namespace
}  // namespace brevanto::interface::type_tool
