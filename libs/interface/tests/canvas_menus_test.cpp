// The canvas's popups and path tools driven through headless toolkit frames with real
// pointer and key events: the popup's outside-press rule per frame, the layer pick menu
// over a fake "layer.pickAt" (answered inline and from a background job), the context
// menus' tables, enable and check rules and chosen actions (zoom about the clicked point
// checked through the view transform), the Polygonal Lasso's states and its committed
// JSON, and direct selection and the anchor tools on a work path, one "path.*" command
// per gesture. Commands are recorded by an interceptor on the command road.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/tools/vector/direct_select.hpp"
#include "interface/tools/select/lasso_ui.hpp"
#include "interface/tools/move/layer_pick.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/tools/select/polygon_lasso.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/tools/type/type_state.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {
namespace {
namespace canvas_menus_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

// A 200 x 100 document at zoom 1 in a 400 x 300 area: screen (x, y) is document
// (x - 100, y - 100). Commands are recorded and answered {} (ids in `through` reach the
// application's own handler).
struct MenuBench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  ui::Modifiers mods;
  double time = 1.0;
  double step = 0.5;  // frames far apart: two clicks never make a double click by accident
  bool focused = true;
  bool was_focused = true;  // as the last frame had it
  float lift = 0.0f;  // the tab strip's height
  std::vector<ui::AccessNode> nodes;  // the last frame's
  bool keyboard = false;  // the program's keyboard handler runs before the area, as in the program

  explicit MenuBench(std::optional<vector::Path> work = std::nullopt) {
    Session& s = *app->session;
    Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    d.work_path = std::move(work);
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (through.contains(id)) return std::nullopt;
      return CommandResult(json::Value(json::Object{}));
    };
    // The area is drawn from above the window's top by the tab strip's height, so that the
    // canvas below the strip is the 400 x 300 area the coordinates above describe.
    frame({});
    lift = app->canvas_rect.min.y;
    frame({});
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    // A change of `focused` comes as the window system reports it: with its event first.
    if (focused != was_focused) raw.events.insert(raw.events.begin(), ui::event::WindowFocused{focused});
    was_focused = focused;
    raw.modifiers = mods;
    raw.focused = focused;
    raw.time = time;
    time += step;
    nodes = ctx.run(std::move(raw), [&](ui::Ui& u) {
                 if (keyboard) shortcuts::handle(*app, u.ctx());
                 document_area::document_area(*app, u, {{0, -lift}, {400, 300}});
               }).accessibility;
  }
  static ui::Vec2 at(double x, double y) { return {float(x + 100.0), float(y + 100.0)}; }
  void press(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frame({PointerMoved{p}, PointerButtonEv{p, b, true, mods}});
  }
  void release(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frame({PointerButtonEv{p, b, false, mods}});
  }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    press(p, b);
    release(p, b);
  }
  void drag(ui::Vec2 a, ui::Vec2 b) {
    press(a);
    frame({PointerMoved{{(a.x + b.x) / 2, (a.y + b.y) / 2}}});
    frame({PointerMoved{b}});
    release(b);
  }
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, mods}});
    frame({KeyEv{k, false, false, mods}});
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.first);
    return out;
  }
};

// ---- The popup rule, frame by frame ------------------------------------------------------

TEST(CanvasPopup, OutsidePressFrameTable) {
  ui::Context ctx;
  const ui::Id id = canvas_popup::tool_menu_id();
  const ui::Rect r{{100, 100}, {200, 200}};
  struct Row {
    const char* name;
    bool open_now;  // mark_open in this frame
    std::vector<ui::Event> events;
    bool expected;
  };
  using PB = PointerButtonEv;
  const std::vector<Row> rows = {
      {"the opening press never closes", true, {PB{{10, 10}, ui::PointerButton::Secondary, true, {}}}, false},
      {"a later primary press outside closes", false, {PB{{10, 10}, ui::PointerButton::Primary, true, {}}}, true},
      {"a press on the border stays", false, {PB{{200, 200}, ui::PointerButton::Primary, true, {}}}, false},
      {"a press inside stays", false, {PB{{150, 150}, ui::PointerButton::Primary, true, {}}}, false},
      {"a middle press outside closes", false, {PB{{300, 10}, ui::PointerButton::Middle, true, {}}}, true},
      {"a release alone does not", false, {PB{{10, 10}, ui::PointerButton::Primary, false, {}}}, false},
      {"no pointer position", false, {ui::event::PointerGone{}}, false},
      {"reopened: this frame is protected", true, {PB{{10, 10}, ui::PointerButton::Primary, true, {}}}, false},
      {"and the next one not", false, {PB{{10, 10}, ui::PointerButton::Secondary, true, {}}}, true},
  };
  for (const Row& row : rows) {
    ui::RawInput raw;
    raw.screen_size = {400, 300};
    raw.events = row.events;
    bool got = false;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      if (row.open_now) canvas_popup::mark_open(u.ctx(), id);
      got = canvas_popup::outside_pressed(u.ctx(), id, r);
    });
    EXPECT_EQ(got, row.expected) << row.name;
  }
  // Placement: pushed left and up by the size, never past the top-left corner.
  const ui::Rect content{{0, 0}, {400, 300}};
  EXPECT_EQ(canvas_popup::place({390, 290}, {210, 140}, content), (ui::Vec2{190, 160}));
  EXPECT_EQ(canvas_popup::place({10, 10}, {500, 400}, content), (ui::Vec2{0, 0}));
}

// A canvas menu opened near the window's bottom edge stays inside the window from its
// first frame, also when a shorter menu was drawn before: its last row ends above the edge.
TEST(CanvasPopup, AMenuOpenedLowStaysInsideTheWindow) {
  MenuBench t;
  BrevantoApp& app = *t.app;
  const auto last_row_bottom = [&](std::string_view label) -> float {
    for (const ui::AccessNode& n : t.nodes)
      if (n.label == label) return n.rect.max.y;
    ADD_FAILURE() << "no row " << label;
    return 0.0f;
  };
  ASSERT_TRUE(canvas_tool_menu::open_pasteboard(app, t.ctx, app.ui.tool, {20, 290}));
  t.frame({});
  EXPECT_LE(last_row_bottom(canvas_tool_menu::entries(canvas_tool_menu::Table::Pasteboard).back().label), 300.0f);
  // The taller View menu, opened for the first time after the shorter one.
  app.ui.tool = Tool::Hand;
  ASSERT_TRUE(canvas_tool_menu::open_view(app, t.ctx, Tool::Hand, {20, 290}, {5, 5}));
  t.frame({});
  EXPECT_LE(last_row_bottom(canvas_tool_menu::entries(canvas_tool_menu::Table::View).back().label), 300.0f);
  // Four rows and a separator inside 8 points of padding.
  EXPECT_EQ(canvas_tool_menu::first_size(canvas_tool_menu::Table::NoSelection, {8, 8}), (ui::Vec2{216, 103}));
}

// ---- The layer pick menu -------------------------------------------------------------------

TEST(LayerPick, ListsTheEnginesLayersAndSelectsTheChoice) {
  MenuBench t;
  t.app->ui.tool = Tool::Move;
  std::vector<std::string> asked;
  json::Value answer = *json::parse(
      R"({"layers":[{"layer":7,"name":"Top"},{"layer":-1,"name":"bad"},{"name":"no id"},{"layer":3},{"layer":5,"name":"Base"}]})");
  t.app->canvas.popups.pick_dispatch = [&](Session&, std::string_view id, json::Value p)
      -> std::expected<Outcome, EngineError> {
    asked.push_back(std::string(id) + json::write_compact(p));
    return Outcome{std::nullopt, answer};
  };
  t.click(MenuBench::at(20.5, 30), ui::PointerButton::Secondary);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "layer.pickAt" + compact(R"({"x":20.5,"y":30.0,"list":true})"));
  ASSERT_TRUE(t.app->canvas.popups.layer_menu);
  const auto& items = t.app->canvas.popups.layer_menu->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (std::pair<std::uint64_t, std::string>{7, "Top"}));
  EXPECT_EQ(items[1], (std::pair<std::uint64_t, std::string>{3, ""}));
  EXPECT_FALSE(t.app->canvas.popups.menu);  // no tool menu beside it
  // The second row (offset within the frame's padding) is "(3, '')".
  const ui::Vec2 pos = MenuBench::at(20.5, 30);
  t.click({pos.x + 30.0f, pos.y + 37.0f});
  EXPECT_FALSE(t.app->canvas.popups.layer_menu);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].first, "layer.select");
  EXPECT_EQ(t.sent[0].second, compact(R"({"layer":3,"mode":"replace"})"));

  // An empty answer opens nothing and closes an open menu; a press outside closes it too.
  t.click(MenuBench::at(20, 30), ui::PointerButton::Secondary);
  ASSERT_TRUE(t.app->canvas.popups.layer_menu);
  answer = json::Object{{"layers", json::Array{}}};
  EXPECT_FALSE(layer_pick_ui::open(*t.app, t.ctx, {10, 10}, 1, 1));
  EXPECT_FALSE(t.app->canvas.popups.layer_menu);
  asked.clear();
  EXPECT_TRUE(layer_pick_ui::layers_at(*t.app, NAN, 1).empty());
  EXPECT_TRUE(asked.empty());  // a non-finite point sends nothing
  // Menu sizes.
  EXPECT_EQ(layer_pick_ui::first_height(10), 252.0f);
  EXPECT_EQ(layer_pick_ui::menu_width(1000.0f, 4.0f), 360.0f);
  EXPECT_EQ(layer_pick_ui::menu_width(10.0f, 4.0f), 140.0f);
}

TEST(LayerPick, WaitsForAnAnswerFromABackgroundJob) {
  MenuBench t;
  Session& s = *t.app->session;
  s.jobs->background = true;
  std::thread::id worker;
  t.app->canvas.popups.pick_dispatch = [&](Session& ss, std::string_view, json::Value)
      -> std::expected<Outcome, EngineError> {
    auto started = jobs::run(
        ss, "pick", false,
        [&](JobCtx&) -> std::expected<json::Value, EngineError> {
          worker = std::this_thread::get_id();
          return *json::parse(R"({"layers":[{"layer":9,"name":"Deep"}]})");
        },
        [](Session&, json::Value v) -> brevanto::CommandResult { return v; });
    if (!started) return std::unexpected(started.error());
    // As dispatch does with the job it started.
    Running job = std::move(*std::exchange(ss.jobs->pending, std::nullopt));
    const JobId id = job.id;
    ss.jobs->running.push_back(std::move(job));
    return Outcome{id, json::Value()};
  };
  const auto items = layer_pick_ui::layers_at(*t.app, 5, 5);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].second, "Deep");
  EXPECT_NE(worker, std::this_thread::get_id());
}

// ---- The context menus -----------------------------------------------------------------------

// The canvas's menus reach the layer pick, the Pen and the type session through the slots
// their modules fill when the canvas is made: an empty one would drop its menu rows silently.
TEST(CanvasMenus, TheToolModulesFillEveryMenuSlot) {
  MenuBench t;
  const canvas::Slots::MenuHooks& h = t.app->canvas.slots.menus;
  const std::vector<std::pair<const char*, bool>> rows = {
      {"open_layer_pick", bool(h.open_layer_pick)},
      {"show_layer_pick", bool(h.show_layer_pick)},
      {"commit_pen_path", bool(h.commit_pen_path)},
      {"type_target", bool(h.type_target)},
      {"type_faux_styles", bool(h.type_faux_styles)},
      {"type_formatting_params", bool(h.type_formatting_params)},
  };
  for (const auto& [name, filled] : rows) EXPECT_TRUE(filled) << name;
}

TEST(CanvasMenus, TheRightPressOpensTheTablesOfTheToolAndPlace) {
  struct Row {
    const char* name;
    Tool tool;
    std::array<double, 2> at;
    bool selection;
    std::optional<canvas_tool_menu::Table> table;
  };
  using T = canvas_tool_menu::Table;
  const std::vector<Row> rows = {
      {"marquee without a selection", Tool::RectMarquee, {20, 20}, false, T::NoSelection},
      {"lasso with a selection", Tool::Lasso, {20, 20}, true, T::Selection},
      {"brush opens nothing", Tool::Brush, {20, 20}, false, std::nullopt},
      {"type tool while no text is edited", Tool::Type, {20, 20}, false, std::nullopt},
      {"pen", Tool::Pen, {20, 20}, false, T::Path},
      {"pen left of the document: still the path menu", Tool::Pen, {-20, 20}, false, T::Path},
      {"hand: the view menu", Tool::Hand, {20, 20}, false, T::View},
      {"eyedropper on the pasteboard", Tool::Eyedropper, {250, 20}, false, T::Pasteboard},
      {"marquee on the pasteboard", Tool::RectMarquee, {20, -5}, false, T::Pasteboard},
  };
  for (const Row& row : rows) {
    MenuBench t;
    t.app->ui.tool = row.tool;
    if (row.selection) {
      ASSERT_TRUE(t.app->session->execute("select.rect", json::Object{{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}}));
    }
    t.click(MenuBench::at(row.at[0], row.at[1]), ui::PointerButton::Secondary);
    const auto& m = t.app->canvas.popups.menu;
    ASSERT_EQ(m.has_value(), row.table.has_value()) << row.name;
    if (!m) continue;
    EXPECT_EQ(canvas_tool_menu::table_of(*m), *row.table) << row.name;
    if (*row.table == T::View) {
      EXPECT_EQ(*m->view_point, (std::array<double, 2>{20, 20}));
    }
    // The menu survives its own press and a frame; a press elsewhere closes it.
    t.frame({});
    EXPECT_TRUE(t.app->canvas.popups.menu) << row.name;
    t.press({395, 295});
    EXPECT_FALSE(t.app->canvas.popups.menu) << row.name;
  }
  // Table sizes as listed.
  EXPECT_EQ(canvas_tool_menu::entries(T::Pasteboard).size(), 8u);
  EXPECT_EQ(canvas_tool_menu::entries(T::Transform).size(), 17u);
  EXPECT_EQ(canvas_tool_menu::entries(T::View).size(), 9u);
  EXPECT_EQ(canvas_tool_menu::entries(T::Type).size(), 31u);
  EXPECT_EQ(canvas_tool_menu::entries(T::Path).size(), 29u);
  EXPECT_EQ(canvas_tool_menu::entries(T::Selection).size(), 25u);
  EXPECT_EQ(canvas_tool_menu::entries(T::NoSelection).size(), 5u);
}

TEST(CanvasMenus, EnableChecksAndChosenEntries) {
  MenuBench t;
  BrevantoApp& app = *t.app;
  // Pasteboard: every entry enabled, exactly one colour checked; a colour sends prefs.set.
  ASSERT_TRUE(canvas_tool_menu::open_pasteboard(app, t.ctx, app.ui.tool, {10, 10}));
  int checks = 0;
  for (const auto& e : canvas_tool_menu::entries(canvas_tool_menu::Table::Pasteboard))
    if (!e.label.empty()) {
      EXPECT_TRUE(canvas_tool_menu::entry_enabled(app, *app.canvas.popups.menu, e.id));
      checks += canvas_tool_menu::checked(app, *app.canvas.popups.menu, e.id);
    }
  EXPECT_EQ(checks, 1);
  canvas_tool_menu::choose(app, t.ctx, "select.all");  // not in this menu: nothing, menu gone
  EXPECT_TRUE(t.sent.empty());
  EXPECT_FALSE(app.canvas.popups.menu);
  ASSERT_TRUE(canvas_tool_menu::open_pasteboard(app, t.ctx, app.ui.tool, {10, 10}));
  canvas_tool_menu::choose(app, t.ctx, "pasteboard.darkGray");
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].first, "prefs.set");
  EXPECT_EQ(t.sent[0].second, compact(R"({"values":{"interface.canvasColor":"darkGray"}})"));

  // Pen path menu: "Delete Path" without any path reports its error; the work path's
  // clipping-path entry is disabled; "Delete Path" runs with the path's name.
  t.sent.clear();
  app.ui.tool = Tool::Pen;
  ASSERT_TRUE(canvas_tool_menu::open(app, t.ctx, Tool::Pen, {10, 10}));
  EXPECT_FALSE(canvas_tool_menu::available(app, *app.canvas.popups.menu, "path.delete"));
  canvas::CanvasMenu m = *app.canvas.popups.menu;
  m.path_available = true;  // an entry offered without a path name (a pen path's case)
  app.canvas.popups.menu = m;
  canvas_tool_menu::choose(app, t.ctx, "path.delete");
  EXPECT_EQ(app.ui.status, "No path is available for this action");
  EXPECT_TRUE(app.ui.status_is_error);
  m.path_name = "work";
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(app, m, "path.clippingPath.set"));
  m.path_name = "layer";
  EXPECT_FALSE(canvas_tool_menu::entry_enabled(app, m, "path.delete"));
  m.path_name = "Saved 1";
  EXPECT_TRUE(canvas_tool_menu::entry_enabled(app, m, "path.clippingPath.set"));
  app.canvas.popups.menu = m;
  canvas_tool_menu::choose(app, t.ctx, "path.delete");
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].second, compact(R"({"name":"Saved 1"})"));
  // A dialog entry pushes the parameter dialog with the path name.
  app.canvas.popups.menu = m;
  canvas_tool_menu::choose(app, t.ctx, "path.toSelection");
  ASSERT_FALSE(app.ui.dialogs.empty());
  const json::Object& f = app.ui.dialogs.back().fields;
  EXPECT_EQ(json::write_compact(f.at("__command")), "\"path.toSelection\"");
  EXPECT_EQ(json::write_compact(f.at("__spec")),
            json::write_compact(json::Value(R"({"feather":0..250=0,"antiAlias":bool=true,"mode":"replace|add|subtract|intersect"="replace"})")));
  EXPECT_EQ(json::write_compact(f.at("name")), "\"Saved 1\"");
  // The generic form draws the summary's fields, started at their defaults (Make
  // Selection's feather, anti-alias and mode).
  EXPECT_EQ(f.at("__form"), json::Value(true));
  EXPECT_EQ(f.at("feather"), json::Value(0.0));
  EXPECT_EQ(f.at("antiAlias"), json::Value(true));
  EXPECT_EQ(f.at("mode"), json::Value("replace"));
  EXPECT_EQ(json::write_compact(f.at("__choices")), compact(R"({"mode":["replace","add","subtract","intersect"]})"));
  app.ui.dialogs.clear();

  // Fill Screen without a view record reports "no document view".
  app.ui.tool = Tool::Hand;
  ASSERT_TRUE(canvas_tool_menu::open_view(app, t.ctx, Tool::Hand, {10, 10}, {5, 5}));
  const auto views = std::exchange(app.ui.views, {});
  canvas_tool_menu::choose(app, t.ctx, "view.fillScreen");
  EXPECT_EQ(app.ui.status, "no document view");
  app.ui.views = views;
  EXPECT_FALSE(canvas_tool_menu::open_view(app, t.ctx, Tool::Hand, {10, 10}, {NAN, 5}));
  EXPECT_FALSE(canvas_tool_menu::open_view(app, t.ctx, Tool::Move, {10, 10}, {1, 5}));
}

// The type table while text is edited: Faux Bold and Faux Italic show the style at the
// start of the selection and send its negation for the selection in the session's step;
// the orientation and anti-aliasing rows check the layer's own.
TEST(CanvasMenus, TheTypeTableChecksTheEditedTextAndTogglesItsFauxStyles) {
  MenuBench t;
  BrevantoApp& app = *t.app;
  Session& s = *app.session;
  Document d = *s.docs[0].doc;
  TextLayer text;
  text.text = "Hello";
  text::CharStyle bold;
  bold.faux_bold = true;
  text.runs = {{2, text::CharStyle{}}, {3, bold}};
  text.antialias = text::AntiAlias::Crisp;
  d.layers.push_back(Layer::create("T", LayerContent(std::move(text))));
  const LayerId id = d.layers.back().id;
  s.docs[0] = DocState::create(std::move(d), std::nullopt);
  s.docs[0].active_layer = id;
  app.ui.tool = Tool::Type;
  app.ui.menu_facts.editing_text = true;
  app.type.session = type_tool::TypeEditSession{};
  app.type.session->key = "type-4";
  app.type.session->layer = id;
  app.type.session->anchor = 2;
  app.type.session->caret = 5;
  ASSERT_TRUE(canvas_tool_menu::open(app, t.ctx, Tool::Type, {10, 10}));
  const canvas::CanvasMenu m = *app.canvas.popups.menu;
  struct Row {
    std::string_view id;
    bool checked;
  };
  for (const Row r : {Row{"type.fauxBold", true}, Row{"type.fauxItalic", false},
                      Row{"type.orientation.horizontal", true}, Row{"type.orientation.vertical", false},
                      Row{"type.antiAlias.crisp", true}, Row{"type.antiAlias.smooth", false},
                      Row{"type.antiAlias.windowsLcd", false}, Row{"type.convertToShape", false}})
    EXPECT_EQ(canvas_tool_menu::checked(app, m, r.id), r.checked) << r.id;
  const std::string layer = std::to_string(id.value);
  canvas_tool_menu::choose(app, t.ctx, "type.fauxBold");
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].first, "type.setStyle");
  EXPECT_EQ(t.sent[0].second, compact(R"({"coalesce":"type-4","fauxBold":false,"layer":)" + layer + R"(,"range":[2,5]})"));
  // From the first character: neither faux style is set.
  app.type.session->anchor = 0;
  app.canvas.popups.menu = m;
  EXPECT_FALSE(canvas_tool_menu::checked(app, m, "type.fauxBold"));
  canvas_tool_menu::choose(app, t.ctx, "type.fauxItalic");
  ASSERT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(t.sent[1].second, compact(R"({"coalesce":"type-4","fauxItalic":true,"layer":)" + layer + R"(,"range":[0,5]})"));
  // The session's layer gone: no type is being edited.
  app.type.session->layer = LayerId{987654321};
  app.canvas.popups.menu = m;
  canvas_tool_menu::choose(app, t.ctx, "type.fauxBold");
  EXPECT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(app.ui.status, "No type is being edited");
  EXPECT_TRUE(app.ui.status_is_error);
}

// "Zoom In" from the view menu keeps the clicked document point under the same screen
// position (checked through the view transform of the frames before and after), or puts
// it at the centre with "tools.zoomClickedPointToCenter".
TEST(CanvasMenus, ZoomAboutTheClickedPoint) {
  for (const bool to_center : {false, true}) {
    MenuBench t;
    BrevantoApp& app = *t.app;
    app.seams.zoom_step = [](int direction, std::array<std::uint32_t, 2>, float zoom) {
      return direction > 0 ? zoom * 2.0f : zoom / 2.0f;
    };
    app.session->prefs->tools.zoom_clicked_point_to_center = to_center;
    t.through = {"view.zoomIn"};
    app.ui.tool = Tool::Zoom;
    const std::array<double, 2> p{40, 30};
    auto screen_of = [&](std::array<double, 2> d) {
      const View& v = app.ui.views[0];
      ViewXform x;
      x.screen = {{0, 0}, {400, 300}};
      x.scale = v.zoom;
      x.center = v.center;
      return x.to_screen({float(d[0]), float(d[1])});
    };
    const auto before = screen_of(p);
    const auto centre = screen_of({app.ui.views[0].center[0], app.ui.views[0].center[1]});
    ASSERT_TRUE(canvas_tool_menu::open_view(app, t.ctx, Tool::Zoom, {before[0], before[1]}, p));
    canvas_tool_menu::choose(app, t.ctx, "view.zoomIn");
    ASSERT_GT(app.ui.views[0].zoom, 1.0f);
    const auto after = screen_of(p);
    const auto want = to_center ? centre : before;
    EXPECT_NEAR(after[0], want[0], 1e-3) << to_center;
    EXPECT_NEAR(after[1], want[1], 1e-3) << to_center;
  }
}

// ---- The Polygonal Lasso ---------------------------------------------------------------------

TEST(PolygonLasso, StatesPerFrameAndTheCommittedPolygon) {
  const char* kTriangle =
      R"({"points":[[10.0,10.0],[60.0,10.0],[60.0,50.0]],"mode":"replace","antiAlias":true,"feather":0.0})";
  struct Row {
    const char* name;
    std::function<void(MenuBench&)> steps;
    std::vector<std::string> sent;  // compact JSON of each "select.lasso"
    std::size_t left;               // vertices left
  };
  using B = MenuBench;
  auto three = [](B& t) {
    t.click(B::at(10, 10));
    t.click(B::at(60, 10));
    t.click(B::at(60, 50));
  };
  const std::vector<Row> rows = {
      {"a click near the first vertex closes", [&](B& t) { three(t); t.click(B::at(13, 12)); }, {kTriangle}, 0},
      {"with two vertices a click there adds one",
       [&](B& t) {
         t.click(B::at(10, 10));
         t.click(B::at(60, 10));
         t.click(B::at(13, 12));
       },
       {},
       3},
      {"Enter closes", [&](B& t) { three(t); t.key(ui::Key::Enter); }, {kTriangle}, 0},
      {"Enter with two vertices sends nothing",
       [&](B& t) {
         t.click(B::at(10, 10));
         t.click(B::at(60, 10));
         t.key(ui::Key::Enter);
       },
       {},
       0},
      {"Escape drops", [&](B& t) { three(t); t.key(ui::Key::Escape); t.key(ui::Key::Enter); }, {}, 0},
      {"Backspace removes the last vertex",
       [&](B& t) {
         three(t);
         t.click(B::at(90, 90));
         t.key(ui::Key::Backspace);
         t.key(ui::Key::Enter);
       },
       {kTriangle},
       0},
      {"a double click closes",
       [&](B& t) {
         three(t);
         t.step = 0.02;  // the second click follows at once
         t.click(B::at(80, 50));
         t.click(B::at(80, 50));
       },
       {R"({"points":[[10.0,10.0],[60.0,10.0],[60.0,50.0],[80.0,50.0],[80.0,50.0]],"mode":"replace","antiAlias":true,"feather":0.0})"},
       0},
      {"Shift snaps the edge to 45 degrees at the clicked distance",
       [&](B& t) {
         t.click(B::at(10, 10));
         t.mods.shift = true;
         t.click(B::at(40, 13));  // nearly horizontal: along x, distance hypot(30, 3)
         t.mods.shift = false;
         t.click(B::at(40, 60));
         t.key(ui::Key::Enter);
       },
       {compact(R"({"points":[[10.0,10.0],[)" + json::write_compact(json::Value(10.0 + std::hypot(30.0, 3.0))) +
                R"(,10.0],[40.0,60.0]],"mode":"replace","antiAlias":true,"feather":0.0})")},
       0},
      {"Shift at the first click with a selection adds",
       [&](B& t) {
         ASSERT_TRUE(t.app->session->execute("select.rect", json::Object{{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}}));
         t.mods.shift = true;
         t.click(B::at(10, 10));
         t.mods.shift = false;
         t.click(B::at(60, 10));
         t.click(B::at(60, 50));
         t.key(ui::Key::Enter);
       },
       {R"({"points":[[10.0,10.0],[60.0,10.0],[60.0,50.0]],"mode":"add","antiAlias":true,"feather":0.0})"},
       0},
  };
  // With the keyboard handler too: the polygon's keys come before the command shortcuts
  // (Backspace is also Delete's key, which deletes the active layer).
  for (const bool keyboard : {false, true})
    for (const Row& row : rows) {
      B t;
      t.keyboard = keyboard;
      t.app->ui.tool = Tool::PolygonLasso;
      row.steps(t);
      std::vector<std::string> got, others;
      for (const auto& [id, json] : t.sent)
        (id == "select.lasso" ? got : others).push_back(id == "select.lasso" ? json : id);
      std::vector<std::string> want;
      for (const std::string& w : row.sent) want.push_back(compact(w));
      EXPECT_EQ(got, want) << row.name << (keyboard ? " (keyboard handler)" : "");
      EXPECT_EQ(others, std::vector<std::string>{}) << row.name << (keyboard ? " (keyboard handler)" : "");
      EXPECT_EQ(t.app->canvas.popups.polygon.size(), row.left) << row.name;
    }
}

// The Lasso Tool's straight edges: state per frame and the one "select.lasso" it ends in.
TEST(LassoStraightEdges, AltKeepsTheLassoOpenForClickedEdges) {
  using B = MenuBench;
  auto alt_drag = [](B& t) {
    t.mods.alt = true;
    t.press(B::at(10, 10));
    t.frame({PointerMoved{B::at(30, 10)}});
    t.release(B::at(30, 10));
  };
  const char* kFour = R"({"points":[[10.0,10.0],[30.0,10.0],[30.0,40.0],[10.0,40.0]],"mode":"replace","antiAlias":true,"feather":0.0})";
  struct Row {
    const char* name;
    std::function<void(B&)> steps;
    std::vector<std::string> sent;
    bool open;  // a lasso still in progress
  };
  const std::vector<Row> rows = {
      {"Alt-drag-release keeps it open", alt_drag, {}, true},
      {"clicks add straight edges; letting go of Alt closes it",
       [&](B& t) {
         alt_drag(t);
         t.click(B::at(30, 40));
         t.click(B::at(10, 40));
         t.mods.alt = false;
         t.frame({});
       },
       {kFour},
       false},
      {"Enter closes it", [&](B& t) { alt_drag(t); t.click(B::at(30, 40)); t.click(B::at(10, 40)); t.key(ui::Key::Enter); },
       {kFour}, false},
      {"a click on the first point closes it",
       [&](B& t) { alt_drag(t); t.click(B::at(30, 40)); t.click(B::at(10, 40)); t.click(B::at(12, 11)); }, {kFour}, false},
      {"Escape discards it", [&](B& t) { alt_drag(t); t.click(B::at(30, 40)); t.key(ui::Key::Escape); }, {}, false},
      {"Backspace with one point left discards it",
       [&](B& t) {
         t.mods.alt = true;
         t.click(B::at(10, 10));
         t.key(ui::Key::Backspace);
       },
       {},
       false},
      {"the window losing focus discards it",
       [&](B& t) {
         alt_drag(t);
         t.focused = false;
         t.frame({});
       },
       {},
       false},
      {"a tool change discards it at the next lasso event",
       [&](B& t) {
         alt_drag(t);
         t.app->ui.tool = Tool::RectMarquee;
         t.frame({});
         t.app->ui.tool = Tool::Lasso;
         t.mods.alt = false;
         t.frame({});
       },
       {},
       false},
      {"Alt let go during a drag adds a vertex there and goes on freehand",
       [&](B& t) {
         alt_drag(t);
         t.press(B::at(30, 40));
         t.mods.alt = false;
         t.frame({PointerMoved{B::at(20, 50)}});
         t.release(B::at(10, 50));
       },
       {R"({"points":[[10.0,10.0],[30.0,10.0],[30.0,40.0],[20.0,50.0],[10.0,50.0]],"mode":"replace","antiAlias":true,"feather":0.0})"},
       false},
  };
  for (const bool keyboard : {false, true})
    for (const Row& row : rows) {
      B t;
      t.keyboard = keyboard;  // with the program's keyboard handler too
      t.app->ui.tool = Tool::Lasso;
      row.steps(t);
      std::vector<std::string> got, want;
      for (const auto& [id, json] : t.sent) {
        EXPECT_NE(id, "layer.delete") << row.name;
        if (id == "select.lasso") got.push_back(json);
      }
      for (const std::string& w : row.sent) want.push_back(compact(w));
      EXPECT_EQ(got, want) << row.name << (keyboard ? " (keyboard handler)" : "");
      EXPECT_EQ(lasso_ui::in_progress(*t.app), row.open) << row.name << (keyboard ? " (keyboard handler)" : "");
    }
  Drag d;
  lasso_ui::append(d, {1, 2});
  lasso_ui::append(d, {1, 2});
  EXPECT_EQ(d.points.size(), 1u);  // consecutive identical points are stored once
}

// ---- Direct selection and the anchor tools ------------------------------------------------

// An open work path along y = 10 from (10,10) to (60,10) (its point at t = 0.5 is
// (31.25, 10), since knot 1 has a handle), then a curve to (110,60) through
// handles; knot 1 is smooth with handles (50,10) and (70,10).
vector::Path sample_work_path() {
  vector::Subpath sp;
  sp.knots = {{{10, 10}, {10, 10}, {10, 10}, false},
              {{60, 10}, {50, 10}, {70, 10}, true},
              {{110, 60}, {110, 40}, {110, 60}, false}};
  return vector::Path{{sp}};
}

// ---- The Pen Tool ------------------------------------------------------------------------

// The knot form the pen commit sends.
std::string knot(double x, double y, std::array<double, 2> in, std::array<double, 2> out, bool smooth) {
  auto pt = [](double a, double b) { return json::Value(json::Array{json::Value(a), json::Value(b)}); };
  return json::write_compact(json::Value(json::Object{
      {"anchor", pt(x, y)}, {"in", pt(in[0], in[1])}, {"out", pt(out[0], out[1])}, {"smooth", smooth}}));
}
std::string work_set(bool closed, std::vector<std::string> knots) {
  std::string k;
  for (const std::string& s : knots) k += (k.empty() ? "" : ",") + s;
  return compact(R"({"name":"work","path":{"subpaths":[{"closed":)" + std::string(closed ? "true" : "false") +
                 R"(,"knots":[)" + k + "]}]}}");
}

TEST(PenTool, ClicksAndDragsBuildOnePathSetPerCommit) {
  using B = MenuBench;
  struct Case {
    const char* name;
    std::function<void(B&)> gesture;
    std::vector<std::string> want;  // the "path.set" parameters sent, in order
    std::size_t anchors_left;       // of the pen path afterwards
  };
  auto clicks = [](B& t, std::initializer_list<std::array<double, 2>> pts) {
    for (const auto& p : pts) t.click(B::at(p[0], p[1]));
  };
  const std::vector<Case> cases = {
      {"two clicks and Enter: an open subpath of two corners",
       [&](B& t) {
         clicks(t, {{10, 10}, {50, 20}});
         t.key(ui::Key::Enter);
       },
       {work_set(false, {knot(10, 10, {10, 10}, {10, 10}, false), knot(50, 20, {50, 20}, {50, 20}, false)})},
       0},
      {"a click on the first anchor closes: two knots, the first keeps its handles",
       [&](B& t) {
         t.drag(B::at(10, 10), B::at(20, 10));
         clicks(t, {{50, 20}, {10, 10}});
       },
       {work_set(true, {knot(10, 10, {0, 10}, {20, 10}, true), knot(50, 20, {50, 20}, {50, 20}, false)})},
       0},
      {"a drag from the first anchor gives it the closing anchor's handles",
       [&](B& t) {
         clicks(t, {{10, 10}, {50, 20}});
         t.drag(B::at(10, 10), B::at(10, 30));
       },
       {work_set(true, {knot(10, 10, {10, -10}, {10, 30}, true), knot(50, 20, {50, 20}, {50, 20}, false)})},
       0},
      {"one anchor: a press on it retracts its handle and adds nothing",
       [&](B& t) {
         t.drag(B::at(10, 10), B::at(20, 10));
         t.drag(B::at(10, 10), B::at(10, 25));
       },
       {},
       1},
      {"a drag from the newest anchor pulls its outgoing handle only; the knot is a corner",
       [&](B& t) {
         t.drag(B::at(10, 10), B::at(20, 10));
         t.drag(B::at(60, 40), B::at(70, 40));
         t.drag(B::at(60, 40), B::at(60, 60));
         t.key(ui::Key::Enter);
       },
       {work_set(false, {knot(10, 10, {0, 10}, {20, 10}, true), knot(60, 40, {50, 40}, {60, 60}, false)})},
       0},
      {"Alt during a drag breaks the pair: the incoming handle stays",
       [&](B& t) {
         t.click(B::at(10, 10));
         t.press(B::at(60, 40));
         t.frame({PointerMoved{B::at(70, 40)}});
         t.mods.alt = true;
         t.frame({PointerMoved{B::at(70, 50)}});
         t.release(B::at(70, 50));
         t.mods.alt = false;
         t.key(ui::Key::Enter);
       },
       {work_set(false, {knot(10, 10, {10, 10}, {10, 10}, false), knot(60, 40, {50, 40}, {70, 50}, false)})},
       0},
      {"Enter with one anchor sends nothing",
       [&](B& t) {
         t.click(B::at(10, 10));
         t.key(ui::Key::Enter);
       },
       {},
       0},
      {"Backspace takes the points back one by one, then the path is gone",
       [&](B& t) {
         clicks(t, {{10, 10}, {50, 20}, {90, 30}});
         t.key(ui::Key::Backspace);
         t.key(ui::Key::Backspace);
         t.key(ui::Key::Enter);
         clicks(t, {{10, 10}, {50, 20}});
         t.key(ui::Key::Backspace);
         t.key(ui::Key::Backspace);
       },
       {},
       0},
      {"changing tools commits the path open",
       [&](B& t) {
         clicks(t, {{10, 10}, {50, 20}, {90, 30}});
         t.app->ui.tool = Tool::Move;
         t.frame({});
       },
       {work_set(false, {knot(10, 10, {10, 10}, {10, 10}, false), knot(50, 20, {50, 20}, {50, 20}, false),
                         knot(90, 30, {90, 30}, {90, 30}, false)})},
       0},
  };
  // With the keyboard handler too: Backspace is also Delete's key.
  for (const bool keyboard : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (keyboard ? " (keyboard handler)" : ""));
    MenuBench t;
    t.keyboard = keyboard;
    t.app->ui.tool = Tool::Pen;
    t.app->ui.menu_facts.snap = false;
    t.frame({});
    c.gesture(t);
    std::vector<std::string> got;
    for (const auto& [id, params] : t.sent) {
      EXPECT_NE(id, "layer.delete");
      if (id == "path.set") got.push_back(params);
    }
    EXPECT_EQ(got, c.want);
    const auto& pen = t.app->canvas.popups.pen;
    EXPECT_EQ(pen ? pen->anchors.size() : 0u, c.anchors_left);
    EXPECT_EQ(t.app->ui.menu_facts.pen_points, c.anchors_left);
    if (!c.want.empty()) EXPECT_EQ(t.app->ui.paths_selection, "work");
  }
}

// Undo from the menus takes back pen points before it reaches the history; Make Selection
// from Path commits the pen path first, then makes the selection from it.
TEST(PenTool, UndoAndMakeSelectionFromTheMenusSeeThePenPath) {
  MenuBench t;
  t.app->ui.tool = Tool::Pen;
  t.app->ui.menu_facts.snap = false;
  t.frame({});
  for (const auto& p : std::vector<std::array<double, 2>>{{10, 10}, {90, 10}, {50, 60}}) t.click(MenuBench::at(p[0], p[1]));
  ASSERT_TRUE(menus::invoke(*t.app, t.ctx, "edit.undo", json::Value(json::Object{})));
  ASSERT_TRUE(t.app->canvas.popups.pen);
  EXPECT_EQ(t.app->canvas.popups.pen->anchors.size(), 2u);
  EXPECT_TRUE(t.sent.empty()) << "no undo of the document";
  // The committed path becomes the Work Path, from which the selection is made.
  t.through.insert("path.set");
  (void)menus::invoke(*t.app, t.ctx, "path.toSelection", json::Value(json::Object{}));
  EXPECT_EQ(t.ids(), (std::vector<std::string>{"path.set", "path.toSelection"}));
  EXPECT_FALSE(t.app->canvas.popups.pen);
  // With no pen path, Undo goes on to the history.
  t.sent.clear();
  (void)menus::invoke(*t.app, t.ctx, "edit.undo", json::Value(json::Object{}));
  EXPECT_EQ(t.ids(), (std::vector<std::string>{"edit.undo"}));
}

// The committed path reaches the engine: the work path, which the overlay then shows as a
// candidate of the path tools.
TEST(PenTool, TheCommittedPathIsTheWorkPath) {
  MenuBench t;
  t.through.insert("path.set");
  t.app->ui.tool = Tool::Pen;
  t.frame({});
  for (const auto& p : std::vector<std::array<double, 2>>{{10, 10}, {90, 10}, {50, 60}, {10, 10}})
    t.click(MenuBench::at(p[0], p[1]));
  const DocState* st = t.app->session->active_state();
  ASSERT_TRUE(st->doc->work_path);
  const vector::Path& w = *st->doc->work_path;
  ASSERT_EQ(w.subpaths.size(), 1u);
  EXPECT_TRUE(w.subpaths[0].closed);
  ASSERT_EQ(w.subpaths[0].knots.size(), 3u);
  EXPECT_EQ(w.subpaths[0].knots[2].anchor, (Point{50, 60}));
  EXPECT_FALSE(t.app->canvas.popups.pen);
  ASSERT_EQ(direct_select::candidates(*t.app).size(), 1u);
}

// ---- The Curvature Pen and the Freeform Pen ------------------------------------------------

// The knots of a sent "path.set": (anchor, in, out, smooth) of each, and the closed flag.
struct SentSubpath {
  bool closed = false;
  std::vector<vector::Knot> knots;
};
SentSubpath sent_subpath(const std::string& params) {
  const json::Value v = json::parse(params).value();
  const json::Value& sp = (*v.find("path")->find("subpaths")->if_array())[0];
  SentSubpath out;
  out.closed = *sp.find("closed") == json::Value(true);
  auto pt = [](const json::Value& a) {
    const json::Array& xy = *a.if_array();
    return Point{xy[0].if_number()->as_f64(), xy[1].if_number()->as_f64()};
  };
  for (const json::Value& k : *sp.find("knots")->if_array())
    out.knots.push_back(vector::Knot{pt(*k.find("anchor")), pt(*k.find("in")), pt(*k.find("out")),
                                     *k.find("smooth") == json::Value(true)});
  return out;
}

// Clicked points make a smooth curve through them: a press on the first of two points picks
// it (no close), a press on the first of three closes, a press on another point drags it,
// a double click turns a point into a corner, Enter commits open, a Pen path in progress is
// committed before the Curvature Pen starts, and Backspace takes points back.
TEST(CurvaturePen, ClicksMakeACurveThroughThePoints) {
  MenuBench t;
  t.app->ui.tool = Tool::CurvaturePen;
  t.app->ui.menu_facts.snap = false;
  t.frame({});
  const auto& pen = t.app->canvas.popups.pen;
  t.click(MenuBench::at(10, 10));
  t.click(MenuBench::at(60, 50));
  ASSERT_TRUE(pen);
  EXPECT_TRUE(pen->curvature);
  ASSERT_EQ(pen->anchors.size(), 2u);
  // Two points: a press on the first moves it, nothing closes.
  t.drag(MenuBench::at(10, 10), MenuBench::at(18, 6));
  ASSERT_TRUE(pen);
  ASSERT_EQ(pen->anchors.size(), 2u);
  EXPECT_EQ(pen->anchors[0].anchor, (std::array<double, 2>{18, 6}));
  EXPECT_FALSE(pen->active) << "the release lets the point go";
  t.click(MenuBench::at(110, 10));
  ASSERT_EQ(pen->anchors.size(), 3u);
  // The middle point has handles along the chord between its neighbours.
  const PenAnchor& mid = pen->anchors[1];
  EXPECT_NEAR((mid.out[1] - mid.in[1]) / (mid.out[0] - mid.in[0]), (10.0 - 6.0) / (110.0 - 18.0), 1e-9);
  // A double click on it makes it a corner: straight handles at once.
  t.step = 1.0 / 60.0;
  t.click(MenuBench::at(60, 50));
  t.click(MenuBench::at(60, 50));
  t.step = 0.5;
  EXPECT_EQ(pen->corners, std::vector<std::size_t>{1});
  EXPECT_EQ(pen->anchors[1].in, pen->anchors[1].anchor);
  EXPECT_EQ(pen->anchors[1].out, pen->anchors[1].anchor);
  EXPECT_TRUE(t.sent.empty()) << "nothing reaches the document while drawing";
  // A press on the first point of three closes the curve.
  t.click(MenuBench::at(18, 6));
  EXPECT_FALSE(pen);
  ASSERT_EQ(t.ids(), std::vector<std::string>{"path.set"});
  const SentSubpath closed = sent_subpath(t.sent[0].second);
  EXPECT_TRUE(closed.closed);
  ASSERT_EQ(closed.knots.size(), 3u);
  EXPECT_EQ(closed.knots[0].anchor, (Point{18, 6}));
  EXPECT_EQ(closed.knots[2].anchor, (Point{110, 10}));
  EXPECT_TRUE(closed.knots[0].smooth) << "closed: the first point gets handles too";
  EXPECT_FALSE(closed.knots[1].smooth);
  EXPECT_EQ(t.app->ui.paths_selection, "work");

  // Enter commits open; the end points aim at their neighbours' handles.
  t.sent.clear();
  for (const auto& p : std::vector<std::array<double, 2>>{{10, 80}, {50, 20}, {90, 80}, {130, 20}})
    t.click(MenuBench::at(p[0], p[1]));
  t.key(ui::Key::Backspace);
  ASSERT_TRUE(pen);
  EXPECT_EQ(pen->anchors.size(), 3u);
  t.key(ui::Key::Enter);
  ASSERT_EQ(t.ids(), std::vector<std::string>{"path.set"});
  const SentSubpath open = sent_subpath(t.sent[0].second);
  EXPECT_FALSE(open.closed);
  ASSERT_EQ(open.knots.size(), 3u);
  EXPECT_EQ(open.knots[0].in_ctrl, open.knots[0].anchor);
  EXPECT_NE(open.knots[0].out_ctrl, open.knots[0].anchor);
  EXPECT_EQ(open.knots[2].out_ctrl, open.knots[2].anchor);
  EXPECT_TRUE(open.knots[1].smooth);

  // A Pen path left in progress is committed open before the Curvature Pen starts anew.
  t.sent.clear();
  t.app->ui.tool = Tool::Pen;
  t.frame({});
  t.click(MenuBench::at(10, 10));
  t.click(MenuBench::at(50, 10));
  t.app->canvas.popups.pen->dragging = false;
  ASSERT_TRUE(pen && !pen->curvature);
  t.app->ui.tool = Tool::CurvaturePen;
  pen_tool::curvature_down(*t.app, 30, 70);
  ASSERT_EQ(t.ids(), std::vector<std::string>{"path.set"});
  EXPECT_EQ(sent_subpath(t.sent[0].second).knots.size(), 2u);
  ASSERT_TRUE(pen && pen->curvature);
  EXPECT_EQ(pen->anchors.size(), 1u);
}

// A press within the hit radius of two points picks the nearer one, and of equally near
// points the earlier one.
TEST(CurvaturePen, TheNearestPointIsPicked) {
  MenuBench t;
  t.app->ui.tool = Tool::CurvaturePen;
  PenPath p;
  p.curvature = true;
  p.anchors = {PenAnchor{{10, 10}, {10, 10}, {10, 10}}, PenAnchor{{14, 10}, {14, 10}, {14, 10}}};
  t.app->canvas.popups.pen = p;
  EXPECT_EQ(pen_tool::curvature_hit(*t.app, 12, 10), std::optional<std::size_t>(0));
  EXPECT_EQ(pen_tool::curvature_hit(*t.app, 12.5, 10), std::optional<std::size_t>(1));
  EXPECT_EQ(pen_tool::curvature_hit(*t.app, 30, 10), std::nullopt);
  t.app->canvas.popups.pen->curvature = false;
  EXPECT_EQ(pen_tool::curvature_hit(*t.app, 10, 10), std::nullopt) << "a Pen path is not the curvature pen's";
}

// A Freeform drag is fitted into one path: a straight drag gives two knots, a long loop
// ending near its start closes, a short scribble ending near its start stays open, and a
// refused commit keeps the user's Pen path for another try.
TEST(FreeformPen, ADragIsFittedIntoOnePath) {
  MenuBench t;
  t.app->ui.tool = Tool::FreeformPen;
  t.app->ui.menu_facts.snap = false;
  t.frame({});
  t.press(MenuBench::at(10, 50));
  for (int i = 1; i <= 20; ++i) t.frame({PointerMoved{MenuBench::at(10 + i * 5, 50)}});
  t.release(MenuBench::at(110, 50));
  ASSERT_EQ(t.ids(), std::vector<std::string>{"path.set"});
  const SentSubpath line = sent_subpath(t.sent[0].second);
  EXPECT_FALSE(line.closed);
  ASSERT_EQ(line.knots.size(), 2u);
  EXPECT_EQ(line.knots[0].anchor, (Point{10, 50}));
  EXPECT_EQ(line.knots[1].anchor, (Point{110, 50}));
  EXPECT_FALSE(t.app->canvas.popups.pen) << "the Freeform Pen keeps no path";

  struct Case {
    const char* name;
    double radius;  // of the circle traced
    bool closed;
  };
  // The hit radius is 6 points: a loop closes when it is longer than 24.
  for (const Case c : {Case{"a long loop closes", 30.0, true}, Case{"a short scribble stays open", 3.0, false}}) {
    SCOPED_TRACE(c.name);
    t.sent.clear();
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i <= 64; ++i) {
      const double a = i / 64.0 * 6.1;  // ends short of the start, within the radius
      pts.push_back({100 + c.radius * std::cos(a), 50 + c.radius * std::sin(a), 1.0});
    }
    pen_tool::freeform_finish(*t.app, pts);
    ASSERT_EQ(t.ids(), std::vector<std::string>{"path.set"});
    EXPECT_EQ(sent_subpath(t.sent[0].second).closed, c.closed);
  }
  t.sent.clear();
  pen_tool::freeform_finish(*t.app, {});
  pen_tool::freeform_finish(*t.app, {{5, 5, 1}});
  EXPECT_TRUE(t.sent.empty()) << "nothing to fit sends nothing";
}

// A commit the engine refuses keeps the drawn path, so that the user can correct what was
// refused and commit again; the refusal is on the status line.
TEST(PenTool, ARefusedCommitKeepsThePath) {
  MenuBench t;
  t.app->ui.tool = Tool::Pen;
  t.app->ui.menu_facts.snap = false;
  t.app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
    t.sent.emplace_back(std::string(id), json::write_compact(p));
    return CommandResult(std::unexpected(std::string("the work path is locked")));
  };
  t.frame({});
  t.click(MenuBench::at(10, 10));
  t.click(MenuBench::at(50, 20));
  t.key(ui::Key::Enter);
  EXPECT_EQ(t.ids(), std::vector<std::string>{"path.set"});
  EXPECT_EQ(t.app->ui.status, "the work path is locked");
  EXPECT_TRUE(t.app->ui.status_is_error);
  ASSERT_TRUE(t.app->canvas.popups.pen);
  EXPECT_EQ(t.app->canvas.popups.pen->anchors.size(), 2u);
  EXPECT_EQ(t.app->ui.menu_facts.pen_points, 2u);
  // The same with the Curvature Pen.
  t.sent.clear();
  t.app->canvas.popups.pen.reset();
  t.app->ui.tool = Tool::CurvaturePen;
  t.frame({});
  for (const auto& p : std::vector<std::array<double, 2>>{{10, 10}, {50, 40}, {90, 10}}) t.click(MenuBench::at(p[0], p[1]));
  t.click(MenuBench::at(10, 10));
  EXPECT_EQ(t.ids(), std::vector<std::string>{"path.set"});
  ASSERT_TRUE(t.app->canvas.popups.pen);
  EXPECT_EQ(t.app->canvas.popups.pen->anchors.size(), 3u);
  EXPECT_TRUE(t.app->canvas.popups.pen->curvature);
}

// In Shape mode the committed path makes a shape layer: a closed path filled with the
// foreground colour when the options say so and stroked in the background colour when
// they give a width; an open path stroked in the foreground colour, at least 1 px wide.
TEST(PenTool, ShapeModeSendsShapeCreateWithTheOptionsFillAndStroke) {
  struct Case {
    const char* name;
    bool fill;
    float width;
    bool close;
    std::string fill_json, stroke_json;
  };
  const std::vector<Case> cases = {
      {"closed, filled, no stroke", true, 0.0f, true, "[0.0,0.0,1.0,1.0]", "null"},
      {"closed, neither", false, 0.0f, true, "null", "null"},
      {"closed, stroked", false, 2.5f, true, "null",
       R"({"align":"center","cap":"butt","color":[1.0,1.0,0.0,1.0],"dashOffset":0.0,"dashes":[],"join":"miter","miterLimit":100.0,"opacity":100.0,"width":2.5})"},
      {"open: a line in the foreground colour", true, 0.0f, false, "null",
       R"({"align":"center","cap":"butt","color":[0.0,0.0,1.0,1.0],"dashOffset":0.0,"dashes":[],"join":"miter","miterLimit":100.0,"opacity":100.0,"width":1.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuBench t;
    t.through.insert("shape.create");
    t.app->ui.tool = Tool::Pen;
    t.app->ui.menu_facts.snap = false;
    t.app->ui.tool_options.vector_mode = "shape";
    t.app->ui.tool_options.shape_fill = c.fill;
    t.app->ui.tool_options.stroke_width = c.width;
    t.app->session->tool.foreground = {0, 0, 1, 1};
    t.app->session->tool.background = {1, 1, 0, 1};
    t.frame({});
    for (const auto& p : std::vector<std::array<double, 2>>{{10, 10}, {90, 10}, {50, 60}}) t.click(MenuBench::at(p[0], p[1]));
    if (c.close) t.click(MenuBench::at(10, 10));
    else t.key(ui::Key::Enter);
    ASSERT_EQ(t.ids(), (std::vector<std::string>{"shape.create"}));
    const json::Value sent = json::parse(t.sent[0].second).value();
    EXPECT_EQ(json::write_compact(*sent.find("fill")), c.fill_json);
    EXPECT_EQ(json::write_compact(*sent.find("stroke")), c.stroke_json);
    EXPECT_EQ(*sent.find("kind")->if_string(), "path");
    // The engine made the shape layer; the work path is untouched.
    const DocState* st = t.app->session->active_state();
    EXPECT_FALSE(st->doc->work_path);
    const Layer* made = st->doc->layer(*st->active_layer);
    ASSERT_NE(made, nullptr);
    const ShapeLayer* shape = made->content.get_if<LayerContent::Shape>();
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->path.subpaths.size(), 1u);
    EXPECT_EQ(shape->path.subpaths[0].closed, c.close);
    EXPECT_EQ(shape->path.subpaths[0].knots.size(), 3u);
    EXPECT_EQ(shape->fill.has_value(), c.fill && c.close);
    EXPECT_EQ(shape->stroke.has_value(), c.width > 0 || !c.close);
  }
}

// The Path menu's vector-mask and clipping-path entries reach the engine: Create Vector
// Mask gives the active layer a mask of the path, and a saved path becomes the clipping
// path through its form's values.
TEST(PenTool, ThePathMenuMakesAVectorMaskAndAClippingPath) {
  vector::Path tri;
  tri.subpaths.push_back(vector::Subpath{true,
                                         {vector::Knot{{10, 10}, {10, 10}, {10, 10}, false},
                                          vector::Knot{{90, 10}, {90, 10}, {90, 10}, false},
                                          vector::Knot{{50, 60}, {50, 60}, {50, 60}, false}},
                                         vector::PathOp::Combine});
  MenuBench t(tri);
  Session& s = *t.app->session;
  Document d = *s.docs[0].doc;
  d.layers.push_back(layer_builders::pixels("Layer 1", Rect{0, 0, 200, 100}));
  d.paths.push_back(NamedPath{"Saved 1", tri, nullptr});
  const LayerId id = d.layers.back().id;
  s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  s.docs[0].active_layer = id;
  t.through.insert("layer.vectorMask.fromPath");
  t.through.insert("path.clippingPath.set");
  t.app->ui.tool = Tool::Pen;
  ASSERT_TRUE(canvas_tool_menu::open(*t.app, t.ctx, Tool::Pen, {10, 10}));
  canvas::CanvasMenu m = *t.app->canvas.popups.menu;
  m.path_name = "work";
  t.app->canvas.popups.menu = m;
  canvas_tool_menu::choose(*t.app, t.ctx, "layer.vectorMask.fromPath");
  ASSERT_EQ(t.ids(), (std::vector<std::string>{"layer.vectorMask.fromPath"}));
  const Layer* l = s.active_state()->doc->layer(id);
  ASSERT_TRUE(l && l->vector_mask) << t.app->ui.status;
  EXPECT_EQ(l->vector_mask->path, tri);
  // Clipping Path… opens its form on the saved path; its values, as OK sends them, set it.
  m.path_name = "Saved 1";
  t.app->canvas.popups.menu = m;
  canvas_tool_menu::choose(*t.app, t.ctx, "path.clippingPath.set");
  ASSERT_FALSE(t.app->ui.dialogs.empty());
  const json::Object& f = t.app->ui.dialogs.back().fields;
  EXPECT_EQ(json::write_compact(f.at("__command")), "\"path.clippingPath.set\"");
  EXPECT_EQ(json::write_compact(f.at("name")), "\"Saved 1\"");
  ASSERT_TRUE(t.app->run("path.clippingPath.set", json::Object{{"name", f.at("name")}, {"flatness", 2.0}}));
  ASSERT_TRUE(s.active_state()->doc->clipping_path);
  EXPECT_EQ(s.active_state()->doc->clipping_path->name, "Saved 1");
  EXPECT_EQ(s.active_state()->doc->clipping_path->flatness, 2.0f);
}

// Puts the layer on top of the bench's document and makes it the active layer.
void add_active_layer(MenuBench& t, Layer l) {
  DocState& st = *t.app->session->active_state();
  Document d = *st.doc;
  st.active_layer = l.id;
  d.layers.push_back(std::move(l));
  st.doc = std::make_shared<const Document>(std::move(d));
}

// Ctrl+Alt+Super on a press (the Cmd, Option and Control of the quick layer pick) runs
// "layer.pickAt" at the press and the tool sees neither the press nor its drag and release,
// also when the pick is refused (its text on the status line); without Ctrl the press
// reaches the tool; after the release the next press is judged afresh.
TEST(QuickPick, ThreeKeysPickTheLayerAndTheToolSeesNothing) {
  MenuBench t;
  t.app->ui.tool = Tool::Pen;
  t.app->ui.menu_facts.snap = false;
  bool refuse = false;
  t.app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
    t.sent.emplace_back(std::string(id), json::write_compact(p));
    if (refuse) return CommandResult(std::unexpected(std::string("no layer there")));
    return CommandResult(json::Value(json::Object{}));
  };
  t.frame({});
  t.mods = ui::Modifiers{.alt = true, .ctrl = true, .super_ = true};
  t.click(MenuBench::at(30, 20));
  EXPECT_EQ(t.sent, (std::vector<std::pair<std::string, std::string>>{
                        {"layer.pickAt", R"({"mode":"replace","target":"layer","x":30.0,"y":20.0})"}}));
  EXPECT_FALSE(t.app->canvas.popups.pen) << "the Pen saw no press";
  EXPECT_FALSE(t.app->canvas.tools.quick_pick) << "the release ends the pick";
  // Refused, and dragged with Shift added: the status error, still nothing for the tool.
  t.sent.clear();
  refuse = true;
  t.mods.shift = true;
  t.drag(MenuBench::at(30, 20), MenuBench::at(90, 60));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].first, "layer.pickAt");
  EXPECT_EQ(t.app->ui.status, "no layer there");
  EXPECT_TRUE(t.app->ui.status_is_error);
  EXPECT_FALSE(t.app->canvas.popups.pen);
  // Alt and Super without Ctrl: the Pen's own press.
  t.sent.clear();
  t.mods = ui::Modifiers{.alt = true, .super_ = true};
  t.click(MenuBench::at(30, 20));
  EXPECT_TRUE(t.sent.empty());
  ASSERT_TRUE(t.app->canvas.popups.pen);
  EXPECT_EQ(t.app->canvas.popups.pen->anchors.size(), 1u);
}

// With the vector mask of a pixel layer targeted, a committed pen path is added to the
// mask's subpaths through "layer.vectorMask.edit"; the mask's own subpath comes back as it
// was, and the Work Path is not touched. A shape layer (whose path the pen does not edit
// here) or an untargeted mask leaves the commit to the Work Path. The mask is targeted by the
// interface's flag or by the document's edit target alone.
TEST(PenTool, ATargetedVectorMaskGetsThePathAdded) {
  vector::VectorMask mask;
  mask.path.subpaths.push_back(vector::Subpath{
      true, {vector::Knot{{8, 8}, {8, 8}, {8, 8}, false}, vector::Knot{{88, 8}, {80, 4}, {96, 12}, true},
             vector::Knot{{48, 56}, {48, 56}, {48, 56}, false}},
      vector::PathOp::Subtract});
  struct Case {
    bool flag;        // the interface's vector-mask flag
    bool edit_target;  // the document's channel view aims at the vector mask
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    const bool targeted = c.flag || c.edit_target;
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.edit_target));
    MenuBench t;
    Layer l = Layer::create("Masked", LayerContent{});
    l.vector_mask = Shared<vector::VectorMask>(mask);
    const std::uint64_t id = l.id.value;
    add_active_layer(t, std::move(l));
    t.app->ui.vector_mask_targeted = c.flag;
    if (c.edit_target) t.app->session->active_state()->channel_view.target = ChannelView::Target::VectorMask;
    t.app->ui.tool = Tool::Pen;
    t.app->ui.menu_facts.snap = false;
    t.frame({});
    t.click(MenuBench::at(10, 10));
    t.click(MenuBench::at(50, 20));
    t.key(ui::Key::Enter);
    ASSERT_EQ(t.sent.size(), 1u);
    if (!targeted) {
      EXPECT_EQ(t.sent[0].first, "path.set");
      continue;
    }
    EXPECT_EQ(t.sent[0].first, "layer.vectorMask.edit");
    const auto sent = json::parse(t.sent[0].second);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent->find("layer"), json::Value(id));
    const json::Value* path = sent->find("path");
    ASSERT_NE(path, nullptr);
    const json::Array& subs = *path->find("subpaths")->if_array();
    ASSERT_EQ(subs.size(), 2u);
    json::Value kept = vector_cmds::path_json(mask.path);
    EXPECT_EQ(subs[0], (*kept.find("subpaths")->if_array())[0]) << "the mask's own subpath is unchanged";
    for (const auto& [key, value] : *kept.if_object())
      if (key != "subpaths") EXPECT_EQ(*path->find(key), value) << key;
    // The sent path reads back as the mask's subpath and the pen's two knots, open.
    const auto parsed = vector_cmds::parse_path(*path);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->subpaths.size(), 2u);
    EXPECT_EQ(parsed->subpaths[0], mask.path.subpaths[0]);
    EXPECT_FALSE(parsed->subpaths[1].closed);
    ASSERT_EQ(parsed->subpaths[1].knots.size(), 2u);
    EXPECT_EQ(parsed->subpaths[1].knots[0].anchor, (Point{10, 10}));
    EXPECT_EQ(parsed->subpaths[1].knots[1].anchor, (Point{50, 20}));
    EXPECT_FALSE(t.app->canvas.popups.pen) << "the committed path is gone";
  }
}

// The Path table's enable rules over the states they read (document, layer kind and
// locks, the path in use, a pending pen path in Path or Shape mode, copied shape styles),
// the Transform table's check marks and Warp rule, and a pending pen path committed
// before the chosen action, which then names the path it became.
TEST(CanvasMenus, PathAndTransformTablesEnableAndCheck) {
  using B = MenuBench;
  auto pixel = [](bool locked) {
    Layer l = Layer::create("Pixels", LayerContent{});
    l.locks.all = locked;
    return l;
  };
  struct Row {
    const char* name;
    bool work;  // the document has a work path
    std::function<void(B&)> setup;
    std::string enabled;  // the enabled ids in table order
  };
  const std::string common = "edit.defineCustomShape path.toSelection ";
  const std::string tail = "path.transform select.isolateLayers paint.symmetryFromPath ";
  const std::vector<Row> rows = {
      {"no document", true, [](B& t) {
         t.app->session->docs.clear();
         t.app->session->active.reset();
       }, ""},
      {"a pixel layer and the work path", true, [&](B& t) { add_active_layer(t, pixel(false)); },
       "layer.vectorMask.fromPath path.delete " + common + "path.fill path.stroke " + tail},
      {"a locked pixel layer and a saved path", false,
       [&](B& t) {
         add_active_layer(t, pixel(true));
         t.app->ui.paths_selection = "Saved 1";
       },
       "path.delete " + common + "path.clippingPath.set " + tail},
      {"a filled shape layer of two subpaths, its own path, a fill copied", false,
       [](B& t) {
         vector::Subpath sp;
         sp.closed = true;
         sp.knots = {{{1, 1}, {1, 1}, {1, 1}, false}, {{9, 1}, {9, 1}, {9, 1}, false}, {{5, 8}, {5, 8}, {5, 8}, false}};
         ShapeLayer shape;
         shape.path.subpaths = {sp, sp};
         shape.fill = Fill{};
         add_active_layer(t, Layer::create("Shape", LayerContent(std::move(shape))));
         vector_cmds::shape_clipboard(*t.app->session).fill.emplace();
         t.app->ui.paths_selection = "layer";
       },
       common + "view.newGuidesFromShape path.transform layer.combineShapes.unite layer.combineShapes.subtractFrontShape "
                "layer.combineShapes.intersectShapeAreas layer.combineShapes.excludeOverlappingShapes "
                "path.style.copyFill path.style.pasteFill select.isolateLayers paint.symmetryFromPath "},
      {"a pen path pending in Path mode, no path", false,
       [&](B& t) {
         add_active_layer(t, pixel(false));
         t.app->ui.menu_facts.pen_points = 2;
       },
       "layer.vectorMask.fromPath path.delete " + common + "path.fill path.stroke " + tail},
      {"a pen path pending in Shape mode: shape-bound", false,
       [&](B& t) {
         add_active_layer(t, pixel(false));
         t.app->ui.menu_facts.pen_points = 2;
         t.app->ui.tool_options.vector_mode = "shape";
       },
       common + tail},
      {"a pen path pending with the vector mask targeted: shape-bound", false,
       [&](B& t) {
         add_active_layer(t, pixel(false));
         t.app->ui.menu_facts.pen_points = 2;
         t.app->ui.vector_mask_targeted = true;
       },
       common + tail},
  };
  for (const Row& row : rows) {
    B t(row.work ? std::optional(sample_work_path()) : std::nullopt);
    row.setup(t);
    ASSERT_TRUE(canvas_tool_menu::open(*t.app, t.ctx, Tool::Pen, {10, 10})) << row.name;
    const canvas::CanvasMenu m = *t.app->canvas.popups.menu;
    std::string got;
    for (const auto& e : canvas_tool_menu::entries(canvas_tool_menu::Table::Path))
      if (!e.label.empty() && canvas_tool_menu::entry_enabled(*t.app, m, e.id)) got += std::string(e.id) + " ";
    EXPECT_EQ(got, row.enabled) << row.name;
  }

  // The Transform table: the box mode's entry is the one checked; Warp only for a plain
  // layer transform; without a session nothing is checked and Warp is off.
  {
    B t;
    BrevantoApp& app = *t.app;
    app.ui.transform.emplace();
    ASSERT_TRUE(canvas_tool_menu::open_transform(app, t.ctx, {10, 10}));
    const canvas::CanvasMenu m = *app.canvas.popups.menu;
    auto checks = [&] {
      std::string got;
      for (const auto& e : canvas_tool_menu::entries(canvas_tool_menu::Table::Transform))
        if (!e.label.empty() && canvas_tool_menu::checked(app, m, e.id)) got += std::string(e.id) + " ";
      return got;
    };
    const std::array<const char*, 4> boxed{"edit.freeTransform ", "edit.transform.skew ", "edit.transform.distort ",
                                           "edit.transform.perspective "};
    for (std::uint8_t k = 0; k < 4; ++k) {
      app.ui.transform->mode = TransformMode(k);
      EXPECT_EQ(checks(), boxed[k]);
    }
    EXPECT_TRUE(canvas_tool_menu::entry_enabled(app, m, "edit.transform.warp"));
    app.ui.transform->warp = json::Value(json::Object{});
    EXPECT_FALSE(canvas_tool_menu::entry_enabled(app, m, "edit.transform.warp")) << "a warp is under way";
    app.ui.transform->warp.reset();
    app.ui.transform->target = json::Value(json::Object{});
    EXPECT_FALSE(canvas_tool_menu::entry_enabled(app, m, "edit.transform.warp")) << "a special target";
    app.ui.transform.reset();
    EXPECT_FALSE(canvas_tool_menu::entry_enabled(app, m, "edit.transform.warp"));
    EXPECT_EQ(checks(), "");
  }

  // A pen path drawn and not yet committed: Fill Path… commits it as the work path and
  // opens its form on "work"; in Shape mode Make Selection… makes it the shape layer's
  // path and names "layer".
  for (const bool shape : {false, true}) {
    SCOPED_TRACE(shape ? "shape" : "path");
    B t;
    t.through = {"path.set", "shape.create"};
    add_active_layer(t, pixel(false));
    t.app->ui.tool = Tool::Pen;
    t.app->ui.menu_facts.snap = false;
    if (shape) t.app->ui.tool_options.vector_mode = "shape";
    t.frame({});
    for (const auto& p : std::vector<std::array<double, 2>>{{10, 10}, {90, 10}, {50, 60}}) t.click(B::at(p[0], p[1]));
    ASSERT_TRUE(canvas_tool_menu::open(*t.app, t.ctx, Tool::Pen, {10, 10}));
    canvas_tool_menu::choose(*t.app, t.ctx, shape ? "path.toSelection" : "path.fill");
    EXPECT_EQ(t.ids(), std::vector<std::string>{shape ? "shape.create" : "path.set"});
    EXPECT_FALSE(t.app->canvas.popups.pen) << "the pen path is committed";
    ASSERT_FALSE(t.app->ui.dialogs.empty());
    const json::Object& f = t.app->ui.dialogs.back().fields;
    EXPECT_EQ(f.at("__command"), json::Value(shape ? "path.toSelection" : "path.fill"));
    EXPECT_EQ(f.at("name"), json::Value(shape ? "layer" : "work"));
  }
}

TEST(DirectSelection, OneCommandPerGestureWithTheirParameters) {
  struct Row {
    const char* name;
    Tool tool;
    std::function<void(MenuBench&)> steps;
    std::vector<std::pair<std::string, std::string>> sent;
  };
  using B = MenuBench;
  const std::vector<Row> rows = {
      {"a click on an anchor selects it and sends nothing", Tool::DirectSelection,
       [](B& t) { t.click(B::at(61, 11)); }, {}},
      {"dragging an anchor moves it", Tool::DirectSelection, [](B& t) { t.drag(B::at(60, 10), B::at(64, 17)); },
       {{"path.moveAnchors", R"({"anchors":[[0,1]],"move":[4.0,7.0],"name":"work"})"}}},
      {"Shift adds a second anchor; both move together", Tool::DirectSelection,
       [](B& t) {
         t.click(B::at(10, 10));
         t.mods.shift = true;
         t.click(B::at(110, 60));
         t.mods.shift = false;
         t.drag(B::at(110, 60), B::at(112, 60));
       },
       {{"path.moveAnchors", R"({"anchors":[[0,0],[0,2]],"move":[2.0,0.0],"name":"work"})"}}},
      {"a shown handle of the selected anchor is dragged", Tool::DirectSelection,
       [](B& t) {
         t.click(B::at(60, 10));
         t.drag(B::at(70, 10), B::at(70, 20));
       },
       {{"path.moveHandle", R"({"subpath":0,"knot":1,"handle":"out","to":[70.0,20.0],"independent":false,"name":"work"})"}}},
      {"a segment is bent at its grabbed point", Tool::DirectSelection,
       [](B& t) { t.drag(B::at(31.25, 10), B::at(31.25, 20)); },
       {{"path.bendSegment", R"({"subpath":0,"knot":0,"t":0.5,"move":[0.0,10.0],"name":"work"})"}}},
      {"a marquee selects anchors and sends nothing", Tool::DirectSelection,
       [](B& t) { t.drag(B::at(0, 0), B::at(70, 20)); }, {}},
      {"Convert Point: a click corners the anchor", Tool::ConvertPoint, [](B& t) { t.click(B::at(60, 10)); },
       {{"path.convertPoint", R"({"subpath":0,"knot":1,"name":"work"})"}}},
      {"Convert Point: a drag sends the out point", Tool::ConvertPoint,
       [](B& t) { t.drag(B::at(110, 60), B::at(120, 70)); },
       {{"path.convertPoint", R"({"subpath":0,"knot":2,"out":[120.0,70.0],"name":"work"})"}}},
      {"Add Anchor Point on a segment", Tool::AddAnchorPoint, [](B& t) { t.click(B::at(31.25, 11)); },
       {{"path.addAnchor", R"({"subpath":0,"knot":0,"t":0.5,"name":"work"})"}}},
      {"Add Anchor Point near an anchor adds nothing", Tool::AddAnchorPoint, [](B& t) { t.click(B::at(61, 10)); }, {}},
      {"Add Anchor Point: the shape layer's anchor decides over the work path's segment", Tool::AddAnchorPoint,
       [](B& t) {
         vector::Subpath sp;
         sp.closed = true;
         sp.knots = {{{31, 12}, {31, 12}, {31, 12}, false}, {{31, 40}, {31, 40}, {31, 40}, false},
                     {{5, 40}, {5, 40}, {5, 40}, false}};
         ShapeLayer shape;
         shape.path.subpaths = {sp};
         add_active_layer(t, Layer::create("Shape", LayerContent(std::move(shape))));
         t.click(B::at(31.25, 11));
       },
       {}},
      {"Delete Anchor Point on an anchor", Tool::DeleteAnchorPoint, [](B& t) { t.click(B::at(60, 12)); },
       {{"path.deleteAnchor", R"({"subpath":0,"knot":1,"name":"work"})"}}},
      {"Alt swaps: Add deletes the anchor", Tool::AddAnchorPoint,
       [](B& t) {
         t.mods.alt = true;
         t.click(B::at(10, 10));
       },
       {{"path.deleteAnchor", R"({"subpath":0,"knot":0,"name":"work"})"}}},
  };
  for (const Row& row : rows) {
    B t(sample_work_path());
    t.app->ui.tool = row.tool;
    row.steps(t);
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& [id, j] : row.sent) want.emplace_back(id, compact(j));
    EXPECT_EQ(t.sent, want) << row.name;
  }
  // The click and the marquee leave their selections; an anchor edit of that path clears it.
  B t(sample_work_path());
  t.app->ui.tool = Tool::DirectSelection;
  t.drag(B::at(0, 0), B::at(70, 20));
  const DirectSelection& sel = t.app->canvas.popups.direct;
  EXPECT_EQ(sel.anchors, (std::vector<std::array<std::size_t, 2>>{{0, 0}, {0, 1}}));
  ASSERT_TRUE(sel.path);
  t.app->ui.tool = Tool::DeleteAnchorPoint;
  t.click(B::at(10, 10));
  EXPECT_TRUE(t.app->canvas.popups.direct.anchors.empty());
  // A failed command reaches the status line.
  t.app->seams.delete_layer_prompt = [](BrevantoApp&, std::string_view, const json::Value&) -> Intercepted {
    return CommandResult(std::unexpected(std::string("unknown command: path.deleteAnchor")));
  };
  t.click(B::at(60, 10));
  EXPECT_EQ(t.app->ui.status, "unknown command: path.deleteAnchor");
  EXPECT_TRUE(t.app->ui.status_is_error);
}

TEST(DirectSelection, ShownHandlesAndTheHitRadius) {
  const vector::Path p = sample_work_path();
  DirectSelection sel;
  sel.anchors = {{0, 1}, {0, 0}};  // knot 0's handles are retracted: not shown
  sel.segment = std::array<std::size_t, 2>{0, 1};
  using vector::edit::HandleSide;
  const std::vector<vector::edit::HandleRef> want{
      {0, 1, HandleSide::In}, {0, 1, HandleSide::Out}, {0, 1, HandleSide::Out}, {0, 2, HandleSide::In}};
  EXPECT_EQ(direct_select::shown_handles(sel, p), want);
  MenuBench t;
  t.app->ui.views[0].zoom = 0.001f;
  EXPECT_EQ(direct_select::hit_radius(*t.app), 600.0);
  t.app->ui.views[0].zoom = 2.0f;
  EXPECT_EQ(direct_select::hit_radius(*t.app), 3.0);
}

// The anchor tools' hover: the segment a click would split is drawn as a 48-step polyline
// 2.5 points wide with an open marker at the hit point, which lies at the curve's nearest
// point as a dense sampling of the Bezier finds it; over an anchor, Delete outlines it
// 11 x 11; with Cmd held nothing is highlighted.
TEST(DirectSelection, AnchorToolHoverFollowsTheHitRules) {
  const vector::Path path = sample_work_path();
  const vector::Segment seg = path.subpaths[0].segments()[1];
  const Point on = vector::edit::eval(seg, 0.6);
  const Point hover{on.x + 1.5, on.y - 2.0};
  double best = INFINITY;
  Point nearest;
  for (int k = 0; k <= 100000; ++k) {
    const Point q = vector::edit::eval(seg, k / 100000.0);
    if (const double d = std::hypot(q.x - hover.x, q.y - hover.y); d < best) best = d, nearest = q;
  }
  struct Row {
    Tool tool;
    bool cmd;
    Point at;
    int lines;                    // 2.5-point lines drawn
    std::optional<Point> marker;  // the last 6 x 6 square's centre (document pixels)
    bool ring;                    // an 11 x 11 outline
  };
  const std::vector<Row> rows = {
      {Tool::AddAnchorPoint, false, hover, 48, nearest, false},
      {Tool::AddAnchorPoint, true, hover, 0, std::nullopt, false},
      {Tool::DeleteAnchorPoint, false, {61, 11}, 0, Point{60, 10}, true},
      {Tool::DeleteAnchorPoint, false, hover, 0, std::nullopt, false},  // a segment: Delete has no target
  };
  for (const Row& row : rows) {
    MenuBench t(sample_work_path());
    t.app->ui.tool = row.tool;
    t.mods.ctrl = row.cmd;
    ui::PaintRecorder rec;
    t.ctx.set_paint_recorder(&rec);
    t.frame({PointerMoved{MenuBench::at(row.at.x, row.at.y)}});
    t.ctx.set_paint_recorder(nullptr);
    int lines = 0;
    bool ring = false;
    std::optional<ui::Vec2> last_square;
    for (const ui::Shape& sh : rec.shapes) {
      if (sh.kind == ui::Shape::Kind::Line && sh.width == 2.5f) ++lines;
      if (sh.kind == ui::Shape::Kind::RectStroke && sh.width == 1.5f && sh.rect.width() == 11.0f) ring = true;
      if (sh.kind == ui::Shape::Kind::RectFill && sh.rect.width() == 6.0f) last_square = sh.rect.min + ui::Vec2{3, 3};
    }
    EXPECT_EQ(lines, row.lines) << name_of(row.tool) << row.cmd;
    EXPECT_EQ(ring, row.ring) << name_of(row.tool);
    if (row.marker) {
      ASSERT_TRUE(last_square);
      if (row.lines > 0) {  // the hover marker comes after the path's own anchors
        EXPECT_NEAR(last_square->x - 100.0f, row.marker->x, 0.05);
        EXPECT_NEAR(last_square->y - 100.0f, row.marker->y, 0.05);
      }
    }
  }
}

}  // namespace canvas_menus_test
}  // namespace
}  // namespace brevanto::interface::canvas
