// The Layers panel driven through headless toolkit frames with real pointer and key events:
// which rows show and how deep (groups open and closed, the kind filter), the indicator
// packing and what each row records, thumbnails from the thumbnail cache, and every click
// ending in exactly one named command with its JSON (selection modes, the eye and its
// sweep, the group disclosure, the lock buttons, the footer and its adjustment menu, the
// trash control through the delete prompt, renaming, a layer dropped on another row).
// Commands are recorded by an interceptor on the command road.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/display/blend_preview/blend_preview.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/dialogs/prompts/delete_layer_prompt.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/panels/layers/layers_panel.hpp"
#include "interface/panels/smart_ui/smart_ui.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/host/smart_filter_form.hpp"
#include "doc/content/smart_object.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "doc/model/fill.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {
namespace {
namespace layers_panel_test {

using layer_row_ui::IndicatorKind;
using namespace layer_builders;
using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// Top to bottom: "Top" (Multiply, position lock, linked, one effect), group "Outer"
// (expanded) holding "Inner" (collapsed, holding "Deep") and "A", then "Background".
Document sample(bool outer_expanded = true) {
  Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
  Layer bg = pixels("Background", {0, 0, 200, 100}, {1, 1, 1, 1});
  bg.locks.transparency = true;
  Layer deep = pixels("Deep", {0, 0, 10, 10});
  Layer inner = group("Inner", {}, BlendMode::PassThrough, false);
  inner.content.get<LayerContent::Group>().children.push_back(std::move(deep));
  Layer a = pixels("A", {0, 0, 50, 50}, {0, 0, 1, 1});
  Layer outer = group("Outer", {}, BlendMode::PassThrough, outer_expanded);
  outer.content.get<LayerContent::Group>().children.push_back(std::move(a));
  outer.content.get<LayerContent::Group>().children.push_back(std::move(inner));
  Layer top = pixels("Top", {0, 0, 20, 20});
  top.blend = BlendMode::Multiply;
  top.locks.position = true;
  top.link_group = 1;
  Effects fx;
  fx.items.push_back(drop_shadow(4, 4));
  top.effects = fx;
  d.layers = {};
  d.layers.push_back(std::move(bg));
  d.layers.push_back(std::move(outer));
  d.layers.push_back(std::move(top));
  return d;
}

// The panel in a 320 x 600 rectangle; commands are recorded and answered {} unless their
// id is in `through`, which reach the application's handler.
struct PanelBench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ui::PaintRecorder recorder;
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  ui::Modifiers mods;
  double time = 1.0;
  double step = 0.5;
  ui::Rect area{{0, 0}, {320, 600}};
  bool via_dock = false;  // drawn as the dock's Layers tab
  std::vector<ui::AccessNode> access;  // the last frame's
  std::function<void(ui::Ui&)>* extra = nullptr;  // drawn after the panel

  explicit PanelBench(Document d = sample(), std::optional<ThemeKind> theme = std::nullopt) {
    if (theme) theme::apply(ctx, *theme);
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      // Through the delete prompt's interception, as the program's command road goes.
      if (through.contains(id)) {
        if (Intercepted asked = delete_layer_prompt::intercept(*app, id, p)) return asked;
        return app->run_command(id, p);
      }
      return CommandResult(json::Value(json::Object{}));
    };
    ctx.set_paint_recorder(&recorder);
    frame({});
    frame({});
    sent.clear();
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 700.0f};
    raw.events = std::move(events);
    raw.modifiers = mods;
    raw.time = time;
    time += step;
    recorder.clear();
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                   if (via_dock)
                     dock_body(*app, u, area, dock::Group::Layers, 0);
                   else
                     layers(*app, u, area);
                   if (extra) (*extra)(u);
                 }).accessibility;
  }
  void press(ui::Vec2 p) { frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, mods}}); }
  void release(ui::Vec2 p) { frame({PointerButtonEv{p, ui::PointerButton::Primary, false, mods}}); }
  void click(ui::Vec2 p) {
    press(p);
    release(p);
  }
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, mods}});
    frame({KeyEv{k, false, false, mods}});
  }
  const Document& doc() const { return *app->session->docs[0].doc; }
  const Layer& named(std::string_view name) const {
    for (const auto& e : doc().walk())
      if (e.layer->name == name) return *e.layer;
    throw std::runtime_error("no layer");
  }
  std::vector<layer_row_ui::RowRects> rows() { return layer_row_ui::recorded(ctx); }
  // The centre of the accessible control with this label in the last frame.
  std::optional<ui::Vec2> control(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return n.rect.center();
    return std::nullopt;
  }
  void make_active(std::string_view name) {
    DocState& st = app->session->docs[0];
    st.active_layer = named(name).id;
    st.selected = {*st.active_layer};
  }
  layer_row_ui::RowRects row_of(std::string_view name) {
    const LayerId id = named(name).id;
    for (auto& r : rows())
      if (r.layer == id) return r;
    throw std::runtime_error("no row");
  }
  std::string id_of(std::string_view name) const { return std::to_string(named(name).id.value); }
  // A point on the row's name.
  ui::Vec2 on_name(std::string_view name) {
    const auto r = row_of(name);
    return r.name ? r.name->center() : r.row.center();
  }
};

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

TEST(LayerTree, DisplayRowsFollowTheExpandedFlagsOrShowEverything) {
  const Document open = sample(true), closed = sample(false);
  const auto names = [](const Document& d, bool all) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (const auto& r : layer_tree_ui::display_rows(d, all)) out.emplace_back(r.depth, r.layer->name);
    return out;
  };
  using Rows = std::vector<std::pair<std::size_t, std::string>>;
  // "Inner" is collapsed: "Deep" is absent however the outer group stands.
  EXPECT_EQ(names(open, false), (Rows{{0, "Top"}, {0, "Outer"}, {1, "Inner"}, {1, "A"}, {0, "Background"}}));
  EXPECT_EQ(names(closed, false), (Rows{{0, "Top"}, {0, "Outer"}, {0, "Background"}}));
  EXPECT_EQ(names(closed, true),
            (Rows{{0, "Top"}, {0, "Outer"}, {1, "Inner"}, {2, "Deep"}, {1, "A"}, {0, "Background"}}));
}

TEST(LayerRowLayout, PacksIndicatorsFromTheRightEdge) {
  const ui::Rect row{{0, 0}, {400, 32}};
  const std::vector<std::pair<IndicatorKind, float>> items{
      {IndicatorKind::Lock, 14}, {IndicatorKind::EffectsDisclosure, 10}, {IndicatorKind::EffectsLabel, 12}, {IndicatorKind::Link, 14}};
  const auto l = layer_row_ui::layout(row, items, 100);
  ASSERT_EQ(l.placed.size(), 4u);
  const std::vector<std::pair<float, float>> want{{376, 390}, {362, 372}, {346, 358}, {331, 345}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(l.placed[i].second.min.x, want[i].first) << i;
    EXPECT_EQ(l.placed[i].second.max.x, want[i].second) << i;
    EXPECT_EQ(l.placed[i].second.height(), 32.0f);
  }
  EXPECT_EQ(l.name_limit, 327.0f);
  // A caption that would leave the name fewer than 64 points is dropped.
  const ui::Rect narrow{{0, 0}, {300, 32}};
  const std::vector<std::pair<IndicatorKind, float>> caption{{IndicatorKind::BlendCaption, 80}};
  EXPECT_EQ(layer_row_ui::layout(narrow, caption, 100).placed.at(0).second.min.x, 210.0f);
  const auto skipped = layer_row_ui::layout(narrow, caption, 150);
  EXPECT_TRUE(skipped.placed.empty());
  EXPECT_EQ(skipped.name_limit, 290.0f);
  EXPECT_EQ(layer_row_ui::layout(narrow, {}, 0).name_limit, 290.0f);
}

TEST(LayerRowRename, CommitTrimsAndSkipsNoChange) {
  ui::Context ctx;
  const LayerId id{7};
  EXPECT_FALSE(layer_row_ui::rename(ctx));
  EXPECT_FALSE(layer_row_ui::start_rename(ctx, id, "Sky"));
  const auto with_text = [&](std::string text) {
    auto r = *layer_row_ui::rename(ctx);
    r.text = std::move(text);
    return r.commit_action();
  };
  EXPECT_FALSE(with_text("   "));
  EXPECT_FALSE(with_text("Sky"));
  EXPECT_FALSE(with_text("  Sky "));
  const auto c = with_text("  Sea ");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, "layer.setProps");
  EXPECT_EQ(json::write_compact(c->second), compact(R"({"layer":7,"name":"Sea"})"));
  // An old name ending in a blank, confirmed unchanged, is sent trimmed.
  const layer_row_ui::Rename blank{"Layer 1 ", "Layer 1 ", LayerId{9}, 0, true};
  ASSERT_TRUE(blank.commit_action());
  EXPECT_EQ(json::write_compact(blank.commit_action()->second), compact(R"({"layer":9,"name":"Layer 1"})"));
  // Starting another layer's rename commits the first one's edited text.
  auto r = *layer_row_ui::rename(ctx);
  r.text = "Sun";
  layer_row_ui::store(ctx, r);
  const auto first = layer_row_ui::start_rename(ctx, LayerId{8}, "B");
  ASSERT_TRUE(first);
  EXPECT_EQ(json::write_compact(first->second), compact(R"({"layer":7,"name":"Sun"})"));
  EXPECT_EQ(layer_row_ui::rename(ctx)->layer, LayerId{8});
  EXPECT_FALSE(layer_row_ui::end_rename(ctx, true));  // unchanged text
  EXPECT_FALSE(layer_row_ui::rename(ctx));
  // Text is measured in the toolkit's font, inside a pass.
  (void)ctx.run({}, [&](ui::Ui&) {
    EXPECT_FALSE(layer_row_ui::truncated("Background", 13, 7.9f));
    const auto cut = layer_row_ui::truncated("A rather long layer name indeed", 13, 60);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->ends_with("…"));
    EXPECT_LE(ui::Painter::text_size(*cut, 13).x, 60.0f);
    EXPECT_EQ(layer_row_ui::truncated("Sky", 13, 60), "Sky");
  });
}

TEST(LayerDrops, PayloadAndBackgroundRefusal) {
  const std::vector<LayerId> three{LayerId{1}, LayerId{2}, LayerId{3}};
  EXPECT_EQ(json::write_compact(layer_drop_payload(LayerId{2}, LayerId{5}, "above", three)),
            compact(R"({"layers":[1,2,3],"position":"above","target":5})"));
  EXPECT_EQ(json::write_compact(layer_drop_payload(LayerId{4}, LayerId{5}, "into", three)),
            compact(R"({"layer":4,"position":"into","target":5})"));
  const Document d = sample();
  const LayerId bg = d.layers.front().id, top = d.layers.back().id;
  const auto refused = [&](LayerId dragged, LayerId target, std::string_view pos, bool copy) {
    return background_drop_refused(d.layers, layer_drop_payload(dragged, target, pos, {}), target, pos, copy);
  };
  EXPECT_TRUE(refused(bg, top, "above", false));
  EXPECT_FALSE(refused(bg, top, "above", true));
  EXPECT_TRUE(refused(top, bg, "below", true));
  EXPECT_FALSE(refused(top, bg, "above", false));
  EXPECT_EQ(json::write_compact(eye_sweep(LayerId{3}, false, 42).second),
            compact(R"({"coalesce":"layer-eye-sweep:42","layer":3,"visible":false})"));
}

TEST(LayersPanel, RowsInDisplayOrderIndentedAndRecorded) {
  PanelBench b;
  std::vector<std::string> order;
  for (const auto& r : b.rows())
    for (const auto& e : b.doc().walk())
      if (e.layer->id == r.layer) order.push_back(e.layer->name);
  EXPECT_EQ(order, (std::vector<std::string>{"Top", "Outer", "Inner", "A", "Background"}));
  // Studio rows are 46 points high, the list's full width; the effect rows of "Top" (its
  // header and its drop shadow, 22 points each) come between it and the next row.
  const auto rows = b.rows();
  const float gap = rows[2].row.min.y - rows[1].row.max.y;
  EXPECT_GE(gap, 0.0f);
  EXPECT_FLOAT_EQ(rows[1].row.min.y - rows[0].row.max.y, 3 * gap + 2 * 22);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].row.height(), 46.0f);
    EXPECT_EQ(rows[i].row.width(), b.area.width());
  }
  // One indentation step is 14 points: a child's thumbnail-to-name layout matches its
  // parent's shifted by 14, a group's name sits 14 further right (the disclosure).
  EXPECT_FLOAT_EQ(b.row_of("A").name->min.x - b.row_of("Background").name->min.x, 14.0f);
  EXPECT_FLOAT_EQ(b.row_of("Outer").name->min.x - b.row_of("Background").name->min.x, 14.0f);
  EXPECT_FLOAT_EQ(b.row_of("Inner").name->min.x - b.row_of("Outer").name->min.x, 14.0f);
  // "Top": lock, effects disclosure and "fx", link and its caption, rightmost first.
  const auto top = b.row_of("Top");
  std::vector<IndicatorKind> kinds;
  for (const auto& [k, r] : top.indicators) kinds.push_back(k);
  EXPECT_EQ(kinds, (std::vector<IndicatorKind>{IndicatorKind::Lock, IndicatorKind::EffectsDisclosure,
                                               IndicatorKind::EffectsLabel, IndicatorKind::Link,
                                               IndicatorKind::BlendCaption}));
  EXPECT_EQ(top.indicators[0].second.max.x, top.row.max.x - 10);
  EXPECT_EQ(top.indicators[1].second.max.x, top.indicators[0].second.min.x - 4);
  EXPECT_EQ(top.indicators[2].second.max.x, top.indicators[1].second.min.x - 4);
  EXPECT_EQ(top.indicators[3].second.max.x, top.indicators[2].second.min.x - 1);
  EXPECT_TRUE(b.row_of("A").indicators.empty());
  // Collapsing the outer group (the command runs) hides its children's rows.
  b.through = {"layer.setExpanded"};
  const auto outer = b.row_of("Outer");
  const float disclosure_x = outer.row.min.x + 34 + 6;
  b.click({disclosure_x, outer.row.center().y});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.setExpanded");
  EXPECT_EQ(b.sent[0].second, compact(R"({"all":false,"expanded":false,"layer":)" + b.id_of("Outer") + "}"));
  b.frame({});
  EXPECT_EQ(b.rows().size(), 3u);
}

TEST(LayersPanel, ThumbnailsComeFromTheThumbnailCache) {
  PanelBench b;
  const std::uint64_t tex = layer_thumb(*b.app, b.ctx, b.doc(), b.named("A"));
  ASSERT_NE(tex, 0u);
  b.frame({});
  const auto a = b.row_of("A");
  bool drawn = false;
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Image && s.texture == tex) {
      drawn = true;
      EXPECT_GE(s.rect.min.y, a.row.min.y);
      EXPECT_LE(s.rect.max.y, a.row.max.y);
      // A 200 x 100 canvas fits the square's width and half its height.
      EXPECT_FLOAT_EQ(s.rect.width(), 2 * s.rect.height());
    }
  EXPECT_TRUE(drawn);
}

TEST(LayersPanel, ClicksQueueTheirCommands) {
  PanelBench b;
  struct Case {
    const char* what;
    ui::Modifiers mods;
    std::string row;
    bool eye;
    std::string id;
    std::string params;  // with $ for the row's layer id
  };
  const std::vector<Case> cases{
      {"plain click", {}, "A", false, "layer.select", R"({"layer":$,"mode":"replace"})"},
      {"shift click", {.shift = true}, "A", false, "layer.select", R"({"layer":$,"mode":"range"})"},
      {"ctrl click", {.ctrl = true}, "A", false, "layer.select", R"({"layer":$,"mode":"toggle"})"},
      {"ctrl shift click", {.ctrl = true, .shift = true}, "A", false, "layer.select", R"({"layer":$,"mode":"toggle"})"},
      {"eye", {}, "Background", true, "layer.setProps", R"({"layer":$,"visible":false})"},
      {"alt eye", {.alt = true}, "A", true, "layer.showOnly", R"({"layer":$})"},
  };
  b.through.insert("layer.showOnly");  // reaches the engine
  for (const Case& c : cases) {
    b.sent.clear();
    b.mods = c.mods;
    const auto r = b.row_of(c.row);
    b.click(c.eye ? ui::Vec2{r.row.min.x + 17, r.row.center().y} : b.on_name(c.row));
    b.mods = {};
    std::string want = c.params;
    want.replace(want.find('$'), 1, b.id_of(c.row));
    ASSERT_EQ(b.sent.size(), 1u) << c.what;
    EXPECT_EQ(b.sent[0].first, c.id) << c.what;
    EXPECT_EQ(b.sent[0].second, compact(want)) << c.what;
    b.frame({});
  }
  // The Alt-click on A's eye showed A alone with its group; a second one brings the rest back.
  EXPECT_FALSE(b.app->ui.status_is_error) << b.app->ui.status;
  const auto shown = [&] {
    std::string out;
    for (const auto& e : b.doc().walk()) out += e.layer->visible ? '1' : '0';
    return out;
  };
  EXPECT_EQ(shown(), "011000");  // Background, Outer, A, Inner, Deep, then Top
  b.mods = {.alt = true};
  b.click({b.row_of("A").row.min.x + 17, b.row_of("A").row.center().y});
  b.mods = {};
  b.frame({});
  EXPECT_EQ(shown(), "111111");
  // Ctrl-click on a thumbnail loads its transparency; with Shift and Alt it intersects.
  b.sent.clear();
  b.mods = {.alt = true, .ctrl = true, .shift = true};
  const auto a = b.row_of("A");
  b.click({a.name->min.x - 6 - 17, a.row.center().y});
  b.mods = {};
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "select.loadSelection");
  EXPECT_EQ(b.sent[0].second,
            compact(R"({"channel":"transparency","layer":)" + b.id_of("A") + R"(,"operation":"intersect"})"));
}

TEST(LayersPanel, EyeSweepHidesEveryCrossedRowOnceInOneStep) {
  Document d = sample();
  d.layers[1].content.get<LayerContent::Group>().children[0].visible = false;  // "A" hidden
  PanelBench b(std::move(d));
  b.through = {"layer.setProps"};
  const float x = b.row_of("Top").row.min.x + 17;
  b.press({x, b.row_of("Top").row.center().y});
  for (const char* name : {"Outer", "Inner", "A", "Background"}) b.frame({PointerMoved{{x, b.row_of(name).row.center().y}}});
  b.release({x, b.row_of("Background").row.center().y});
  std::vector<std::string> hidden;
  std::set<std::string> keys;
  for (const auto& [id, p] : b.sent) {
    ASSERT_EQ(id, "layer.setProps");
    const auto v = *json::parse(p);
    keys.insert(*v.find("coalesce")->if_string());
    for (const auto& e : b.doc().walk())
      if (v.find("layer")->if_number()->as_u64() == e.layer->id.value) hidden.push_back(e.layer->name);
  }
  // "A" already had the sweep's visibility: nothing is sent for it.
  EXPECT_EQ(hidden, (std::vector<std::string>{"Top", "Outer", "Inner", "Background"}));
  EXPECT_EQ(keys.size(), 1u);
  for (const char* name : {"Top", "Outer", "Inner", "A", "Background"}) EXPECT_FALSE(b.named(name).visible) << name;
  // One undo step brings them all back.
  b.through.insert("edit.undo");
  ASSERT_TRUE(b.app->run("edit.undo", json::Value(json::Object{})));
  EXPECT_TRUE(b.named("Top").visible);
  EXPECT_TRUE(b.named("Background").visible);
  EXPECT_FALSE(b.named("A").visible);
}

TEST(LayersPanel, FooterButtonsAndAdjustmentMenu) {
  PanelBench b;
  const auto footer_button = [&](std::size_t k) {  // k = 0 for the rightmost
    const float y = b.area.max.y - 11;
    return ui::Vec2{b.area.max.x - 13 - 28.0f * static_cast<float>(k), y};
  };
  struct Case {
    std::size_t button;
    ui::Modifiers mods;
    std::string id, params;
  };
  const std::vector<Case> cases{
      {0, {}, "layer.delete", R"({"__trash":true})"},
      {0, {.alt = true}, "layer.delete", "{}"},
      {1, {.alt = true, .shift = true}, "layer.new.layer", "{}"},
      {2, {}, "layer.new.group", "{}"},
      {2, {.shift = true}, "layer.groupLayers", "{}"},
      {4, {}, "layer.layerMask.revealAll", "{}"},
      {4, {.alt = true}, "layer.layerMask.hideAll", "{}"},
  };
  for (const Case& c : cases) {
    b.sent.clear();
    b.mods = c.mods;
    b.click(footer_button(c.button));
    b.mods = {};
    ASSERT_EQ(b.sent.size(), 1u) << c.id;
    EXPECT_EQ(b.sent[0].first, c.id);
    EXPECT_EQ(b.sent[0].second, compact(c.params)) << c.id;
    b.frame({});
  }
  // The fill and adjustment menu: a click opens it, a click on "Levels" chooses it.
  b.sent.clear();
  b.click(footer_button(3));
  b.frame({});
  std::optional<ui::Vec2> levels;
  for (const ui::AccessNode& n : b.access)
    if (n.label == "Levels") levels = n.rect.center();
  ASSERT_TRUE(levels);
  b.click(*levels);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.newAdjustmentLayer.levels");
}

TEST(LayersPanel, TrashGoesThroughTheDeletePrompt) {
  PanelBench b;
  b.through = {"layer.delete"};
  const std::size_t before = b.doc().layer_count();
  b.click({b.area.max.x - 13, b.area.max.y - 11});
  ASSERT_FALSE(b.sent.empty());
  EXPECT_EQ(b.sent[0].second, compact(R"({"__trash":true})"));
  // The prompt waits on the dialog stack; nothing is deleted yet.
  EXPECT_EQ(b.doc().layer_count(), before);
  EXPECT_FALSE(b.app->ui.dialogs.empty());
}

TEST(LayersPanel, RenameCommitsOnEnterAndEscapeCancels) {
  PanelBench b;
  b.step = 0.05;  // a double-click
  const ui::Vec2 at = b.on_name("A");
  b.click(at);
  b.click(at);
  b.step = 0.5;
  for (int i = 0; i < 3; ++i) b.frame({});
  ASSERT_TRUE(layer_row_ui::rename(b.ctx));
  EXPECT_TRUE(layer_row_ui::rename_active(b.ctx));
  b.sent.clear();
  b.frame({ui::event::Text{"Sky"}});
  b.key(ui::Key::Enter);
  b.frame({});
  std::vector<std::pair<std::string, std::string>> renames;
  for (const auto& s : b.sent)
    if (s.first == "layer.setProps") renames.push_back(s);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].second, compact(R"({"layer":)" + b.id_of("A") + R"(,"name":"Sky"})"));
  EXPECT_FALSE(layer_row_ui::rename(b.ctx));
  // Escape after typing keeps the old name.
  b.step = 0.05;
  b.click(at);
  b.click(at);
  b.step = 0.5;
  for (int i = 0; i < 3; ++i) b.frame({});
  ASSERT_TRUE(layer_row_ui::rename(b.ctx));
  b.sent.clear();
  b.frame({ui::event::Text{"Cloud"}});
  b.key(ui::Key::Escape);
  b.frame({});
  for (const auto& s : b.sent) EXPECT_NE(s.first, "layer.setProps");
  EXPECT_FALSE(layer_row_ui::rename(b.ctx));
  // Each later rename of the same row (double click or the row's menu) starts afresh, also
  // when the field's last text is the name it now shows (renamed through the handler): the
  // typed text replaces the whole name, not added where an earlier rename left its caret.
  const std::string id = b.id_of("A");
  b.through.insert("layer.setProps");
  for (const char* typed : {"Sea", "Lake", "Pond"}) {
    b.step = 0.05;
    if (typed == std::string_view("Pond")) {  // the third from the row's context menu
      b.frame({PointerMoved{at}, PointerButtonEv{at, ui::PointerButton::Secondary, true, {}}});
      b.frame({PointerButtonEv{at, ui::PointerButton::Secondary, false, {}}});
      b.frame({});
      ASSERT_TRUE(b.control("Rename Layer…"));
      b.click(*b.control("Rename Layer…"));
    } else {
      b.click(at);
      b.click(at);
    }
    b.step = 0.5;
    for (int i = 0; i < 3; ++i) b.frame({});
    b.sent.clear();
    b.frame({ui::event::Text{typed}});
    b.key(ui::Key::Enter);
    b.frame({});
    ASSERT_EQ(b.sent.size(), 1u) << typed;
    EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + id + R"(,"name":")" + typed + "\"}"));
    EXPECT_EQ(b.doc().layers[1].content.get<LayerContent::Group>().children[0].name, typed);
  }
}

TEST(LayersPanel, DraggedRowDropsAboveAnother) {
  PanelBench b;
  const auto a = b.row_of("A"), top = b.row_of("Top");
  b.press(a.row.center());
  b.frame({PointerMoved{{a.row.center().x, a.row.center().y - 20}}});
  const ui::Vec2 drop{top.row.center().x, top.row.min.y + 5};
  b.frame({PointerMoved{drop}});
  // The dragged layer's name follows the pointer.
  bool ghost = false;
  for (const ui::Shape& s : b.recorder.shapes)
    ghost = ghost || (s.kind == ui::Shape::Kind::Text && s.text == "A" && s.rect.min.x == drop.x + 14);
  EXPECT_TRUE(ghost);
  b.release(drop);
  std::vector<std::string> moves;
  for (const auto& s : b.sent)
    if (s.first == "layer.moveTo") moves.push_back(s.second);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], compact(R"({"layer":)" + b.id_of("A") + R"(,"position":"above","target":)" + b.id_of("Top") + "}"));
  EXPECT_FALSE(dragged_layer(b.ctx));
}

TEST(LayersPanel, EffectRowsSwitchTheSetOrOneEffect) {
  Document d = sample();
  Layer& top = d.layers.back();
  Effects fx = *top.effects;
  fx.items.push_back(outer_glow(3));
  fx.items.push_back(outside_stroke(2));
  top.effects = fx;
  PanelBench b(std::move(d));
  const auto t = b.row_of("Top");
  const float gap = b.row_of("Inner").row.min.y - b.row_of("Outer").row.max.y;
  const auto effect_row_y = [&](int k) { return t.row.max.y + gap + static_cast<float>(k) * (22 + gap) + 11; };
  b.click({t.row.min.x + 15, effect_row_y(0)});
  b.frame({});
  b.click({t.row.min.x + 15, effect_row_y(3)});
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[0].first, "layer.setEffectsVisible");
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + b.id_of("Top") + R"(,"visible":false})"));
  EXPECT_EQ(b.sent[1].second, compact(R"({"index":2,"layer":)" + b.id_of("Top") + R"(,"visible":false})"));
  // Folded effects show no rows: the next layer row follows at once.
  b.app->session->docs[0].fx_collapsed.push_back(b.named("Top").id);
  b.frame({});
  EXPECT_FLOAT_EQ(b.row_of("Outer").row.min.y, b.row_of("Top").row.max.y + gap);
}

TEST(LayersPanel, DropInTheGapAndOnTheFooter) {
  PanelBench b;
  const auto drag_to = [&](std::string_view from, ui::Vec2 to) {
    b.sent.clear();
    const auto r = b.row_of(from);
    b.press(r.row.center());
    b.frame({PointerMoved{{r.row.center().x, r.row.center().y - 20}}});
    b.frame({PointerMoved{to}});
    b.release(to);
    b.frame({});
  };
  // The gap above "Inner" (under "Outer"): "A" goes above "Inner".
  const auto outer = b.row_of("Outer"), inner = b.row_of("Inner");
  drag_to("A", {inner.row.center().x, (outer.row.max.y + inner.row.min.y) / 2});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.moveTo");
  EXPECT_EQ(b.sent[0].second,
            compact(R"({"layer":)" + b.id_of("A") + R"(,"position":"above","target":)" + b.id_of("Inner") + "}"));
  // Onto the trash: an unselected dragged layer is named.
  drag_to("A", {b.area.max.x - 13, b.area.max.y - 11});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.delete");
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + b.id_of("A") + "}"));
  // The lower half of the Background row offers nothing.
  const auto bg = b.row_of("Background");
  drag_to("A", {bg.row.center().x, bg.row.max.y - 5});
  EXPECT_TRUE(b.sent.empty());
}

TEST(LayersPanel, AltClickOnTheBorderOfSiblingsClipsOrReleases) {
  PanelBench b;
  const auto inner = b.row_of("Inner"), a = b.row_of("A");
  const ui::Vec2 border{a.row.min.x + 31, a.row.min.y - 2};
  // Without Alt nothing is offered; the pointer 29 points in is outside the zone.
  b.click(border);
  EXPECT_TRUE(b.sent.empty());
  b.mods = {.alt = true};
  b.click({a.row.min.x + 29, a.row.min.y - 2});
  EXPECT_TRUE(b.sent.empty());
  b.click(border);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.createClippingMask");
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + b.id_of("Inner") + "}"));
  // "Outer" and "Inner" are no siblings: no zone on their border.
  b.sent.clear();
  b.click({inner.row.min.x + 40, inner.row.min.y - 2});
  EXPECT_TRUE(b.sent.empty());
  b.mods = {};
  // Releasing a clipped layer releases the clipped ones above it in one step.
  Document d = sample();
  auto& kids = d.layers[1].content.get<LayerContent::Group>().children;  // A, Inner
  kids[0].clipped = kids[1].clipped = true;
  const clip_line_ui::ClipLine line{kids[0].id, {}, true};
  const Pending cmds = line.commands(d, "clip-line:1:2");
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].first, "layer.releaseClippingMask");
  EXPECT_EQ(json::write_compact(cmds[1].second),
            compact(R"({"coalesce":"clip-line:1:2","layer":)" + std::to_string(kids[1].id.value) + "}"));
  EXPECT_EQ(cmds[2].first, "layer.select");
}

TEST(LayersPanel, ProHeaderFilterAndLockButtons) {
  PanelBench b(sample(), ThemeKind::Pro);
  ASSERT_EQ(b.rows().at(0).row.height(), 32.0f);
  // The kind filter: toggling "type" shows the matching layers alone (none here), twice
  // leaves it empty; groups never match while it is on.
  const auto type = b.control("Filter for pixel layers");
  ASSERT_TRUE(type);
  b.click(*type);
  EXPECT_EQ(b.app->ui.layer_kind_filter, std::vector<std::string>{"pixel"});
  b.frame({});
  std::vector<std::pair<std::string, float>> shown;
  for (const auto& r : b.rows())
    for (const auto& e : b.doc().walk())
      if (e.layer->id == r.layer) shown.emplace_back(e.layer->name, r.row.min.x);
  EXPECT_EQ(shown.size(), 4u);  // Top, Deep, A, Background: every pixel layer, groups opened
  b.click(*type);
  EXPECT_TRUE(b.app->ui.layer_kind_filter.empty());
  b.frame({});
  // The Pro lock buttons act on the active layer ("Top", its position lock on).
  struct Case {
    const char* tip;
    std::string locks;
  };
  for (const Case& c : std::vector<Case>{{"Lock all", R"({"all":true})"}, {"Lock position", R"({"position":false})"}}) {
    b.sent.clear();
    const auto at = b.control(c.tip);
    ASSERT_TRUE(at) << c.tip;
    b.click(*at);
    ASSERT_EQ(b.sent.size(), 1u) << c.tip;
    EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + b.id_of("Top") + R"(,"locks":)" + c.locks + "}"));
    b.frame({});
  }
}

TEST(LayersPanel, StudioLockButtonAndBlendAndOpacity) {
  Document d = sample();
  d.layers[1].content.get<LayerContent::Group>().children[0].locks.pixels = true;  // "A"
  PanelBench b(std::move(d));
  b.make_active("A");
  b.frame({});
  // Only the pixels lock: the open lock, and a click clears all five.
  ASSERT_TRUE(b.control("Lock layer"));
  b.click(*b.control("Lock layer"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + b.id_of("A") +
                                      R"(,"locks":{"all":false,"artboard":false,"pixels":false,"position":false,"transparency":false}})"));
  // Typing 57 into the opacity field sends 57/100 in single precision, once, without "coalesce".
  b.sent.clear();
  b.frame({});
  // The opacity field is the first text field of the panel (the blend row's).
  std::optional<ui::Rect> field;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::TextInput && !field) field = n.rect;
  ASSERT_TRUE(field);
  b.click(field->center());
  b.frame({});
  b.frame({ui::event::Text{"57"}});
  b.key(ui::Key::Enter);
  b.frame({});
  std::vector<std::string> opacity;
  for (const auto& [id, p] : b.sent)
    if (p.find("opacity") != std::string::npos) opacity.push_back(p);
  ASSERT_EQ(opacity.size(), 1u);
  EXPECT_EQ(opacity[0], compact(R"({"layer":)" + b.id_of("A") + R"(,"opacity":0.5699999928474426})"));
}

// Hovering a mode in the open blend-mode list previews it: the canvas's preview document is
// the document with the layer in that mode, rendering as the engine's own change renders;
// no command, no history step and no new revision. Leaving the list keeps the document's
// own picture, the preview lapses once the list is no longer drawn, and a click commits.
TEST(LayersPanel, HoveringABlendModePreviewsItWithoutAStep) {
  PanelBench b;
  b.make_active("A");
  b.frame({});
  const std::uint64_t revision = b.app->session->docs[0].revision;
  const std::size_t steps = b.app->session->docs[0].history.undo_.size();
  const std::optional<ui::Vec2> button = b.control("Normal");
  ASSERT_TRUE(button);
  // Opens the list and moves down it until the pointer rests on Screen.
  const auto hover_screen = [&] {
    b.click(*button);
    b.frame({});
    for (float y = button->y + 8.0f; y < button->y + 500.0f; y += 3.0f) {
      b.frame({PointerMoved{{button->x, y}}});
      if (b.app->blend_preview && b.app->blend_preview->mode == BlendMode::Screen) return true;
    }
    return false;
  };
  ASSERT_TRUE(hover_screen()) << "no Screen entry under the pointer";
  const ui::Vec2 on_screen = *b.ctx.input().pointer_pos();
  b.frame({});
  const std::optional<canvas::Shown> shown = blend_preview::display(*b.app, 0);
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE(shown->key, 0u);
  // The area the change can reach: the layer's pixels, inside the canvas.
  const std::optional<Rect> area = b.app->blend_preview->area;
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(Rect::intersect(*area, Rect{0, 0, 50, 50}), (Rect{0, 0, 50, 50}));
  EXPECT_EQ(Rect::intersect(*area, Rect{0, 0, 200, 100}), *area);
  // The engine's own change, in a session of its own, renders the same pixels.
  Session engine;
  engine.docs.push_back(DocState::create(Document(b.doc()), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("layer.setProps", json::Object{{"layer", b.named("A").id.value}, {"blend", "Screen"}}));
  const auto want = flatten(engine.active_state()->doc);
  const auto got = flatten(shown->doc);
  ASSERT_TRUE(want && got);
  EXPECT_EQ(got->to_rgba8().bytes, want->to_rgba8().bytes);
  EXPECT_NE(flatten(b.app->session->docs[0].doc)->to_rgba8().bytes, want->to_rgba8().bytes) << "the mode must show";
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.app->session->docs[0].revision, revision);
  EXPECT_EQ(b.app->session->docs[0].history.undo_.size(), steps);
  // The same preview document while the entry stays hovered.
  EXPECT_EQ(blend_preview::display(*b.app, 0)->doc, shown->doc);
  // Two frames without the list's refresh: the preview lapses.
  b.app->frame_count += 2;
  EXPECT_FALSE(blend_preview::display(*b.app, 0).has_value());
  b.app->frame_count -= 2;
  // Escape closes the list: nothing previewed, nothing sent.
  b.key(ui::Key::Escape);
  b.frame({});
  EXPECT_FALSE(blend_preview::display(*b.app, 0).has_value());
  EXPECT_TRUE(b.sent.empty());
  ASSERT_TRUE(hover_screen()) << "the list does not open again";
  // A click on the entry commits the mode with one command.
  b.click(on_screen);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.setProps");
  EXPECT_EQ(b.sent[0].second, compact(R"({"blend":"Screen","layer":)" + b.id_of("A") + "}"));
  // The list closed: nothing hovered, the document shows as itself.
  b.frame({});
  EXPECT_FALSE(blend_preview::display(*b.app, 0).has_value());
}

// Escape closes the open blend-mode list wherever the pointer is (on an entry, which ends
// its preview, on the box, beside the list or outside the panel): afterwards the pointer on
// the entry's place previews nothing, no command is sent, no step recorded and the key is
// spent.
TEST(LayersPanel, EscapeClosesTheBlendModeListWhereverThePointerIs) {
  PanelBench b;
  b.make_active("A");
  b.frame({});
  const std::uint64_t revision = b.app->session->docs[0].revision;
  const std::size_t steps = b.app->session->docs[0].history.undo_.size();
  const std::optional<ui::Vec2> button = b.control("Normal");
  ASSERT_TRUE(button);
  // Opens the list and answers the place of its Screen entry.
  const auto open_on_screen = [&]() -> std::optional<ui::Vec2> {
    b.click(*button);
    b.frame({});
    for (float y = button->y + 8.0f; y < button->y + 500.0f; y += 3.0f) {
      b.frame({PointerMoved{{button->x, y}}});
      if (b.app->blend_preview && b.app->blend_preview->mode == BlendMode::Screen) return b.ctx.input().pointer_pos();
    }
    return std::nullopt;
  };
  bool left_unspent = false;
  std::function<void(ui::Ui&)> after = [&](ui::Ui& u) {
    left_unspent = left_unspent || u.ctx().input().key_pressed(ui::Key::Escape);
  };
  b.extra = &after;
  struct Case {
    const char* where;
    std::optional<ui::Vec2> at;  // none: stay on the entry
  };
  const Case cases[] = {
      {"on the entry", std::nullopt},
      {"on the box", *button},
      {"beside the list", ui::Vec2{395.0f, button->y + 40.0f}},
      {"outside the panel", ui::Vec2{390.0f, 690.0f}},
  };
  for (const Case& c : cases) {
    const std::optional<ui::Vec2> screen = open_on_screen();
    ASSERT_TRUE(screen.has_value()) << c.where << ": no Screen entry under the pointer";
    if (c.at) b.frame({PointerMoved{*c.at}});
    b.frame({});
    left_unspent = false;
    b.key(ui::Key::Escape);
    EXPECT_FALSE(left_unspent) << c.where << ": Escape reached what lies behind the list";
    b.frame({});
    EXPECT_FALSE(blend_preview::display(*b.app, 0).has_value()) << c.where;
    // Back on the entry's place: the list is closed, so nothing is previewed there.
    b.frame({PointerMoved{*screen}});
    b.frame({});
    EXPECT_FALSE(b.app->blend_preview && b.app->blend_preview->mode) << c.where << ": the list is still open";
    EXPECT_FALSE(blend_preview::display(*b.app, 0).has_value()) << c.where;
    EXPECT_TRUE(b.sent.empty()) << c.where;
    EXPECT_EQ(b.app->session->docs[0].revision, revision) << c.where;
    EXPECT_EQ(b.app->session->docs[0].history.undo_.size(), steps) << c.where;
    EXPECT_EQ(b.app->session->docs[0].doc->layer(b.named("A").id)->blend, BlendMode::Normal) << c.where;
    b.time += 1.0;
  }
  b.extra = nullptr;
}

// Each hovered mode is a picture of its own for the canvas: the keys of all modes (and of
// none), of another revision, layer or document differ, and all are blend-hover keys.
TEST(BlendPreview, EveryModeHasAKeyOfItsOwn) {
  std::set<std::uint64_t> keys;
  const auto add = [&](std::uint64_t doc, std::uint64_t revision, LayerId layer, std::optional<BlendMode> mode) {
    const std::uint64_t k = blend_preview::preview_key(doc, revision, layer, mode);
    EXPECT_TRUE(canvas::keys::is_blend_hover(k)) << k;
    EXPECT_TRUE(keys.insert(k).second) << "a key twice: " << k;
  };
  add(1, 7, LayerId{3}, std::nullopt);
  for (std::size_t m = 0; m < kBlendModeCount; ++m) add(1, 7, LayerId{3}, static_cast<BlendMode>(m));
  add(1, 8, LayerId{3}, BlendMode::Multiply);
  add(1, 7, LayerId{4}, BlendMode::Multiply);
  add(2, 7, LayerId{3}, BlendMode::Multiply);
  EXPECT_EQ(blend_preview::preview_key(1, 7, LayerId{3}, BlendMode::Screen),
            blend_preview::preview_key(1, 7, LayerId{3}, BlendMode::Screen));
}

TEST(BlendPreview, TheAffectedArea) {
  Document d = sample();
  // A pixel layer: its composite bounds; a pass-through group with a member reaching
  // below (an unclipped adjustment layer): anything; an adjustment layer: anything.
  EXPECT_EQ(blend_preview::affected_area(d, d.layers[0].id), std::optional<Rect>(Rect{0, 0, 200, 100}));
  EXPECT_TRUE(blend_preview::affected_area(d, d.layers[1].id).has_value()) << "no member reaches below";
  Layer adj = invert_layer();
  const LayerId adj_id = adj.id;
  d.layers[1].content.get<LayerContent::Group>().children.push_back(std::move(adj));
  EXPECT_FALSE(blend_preview::affected_area(d, d.layers[1].id).has_value());
  EXPECT_FALSE(blend_preview::affected_area(d, adj_id).has_value());
  EXPECT_FALSE(blend_preview::affected_area(d, LayerId{987654}).has_value());
}

TEST(LayersPanel, ANewlyActiveLayerOpensItsGroupsAndTheBackgroundConverts) {
  PanelBench b;
  b.make_active("Deep");
  b.frame({});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.setExpanded");
  EXPECT_EQ(b.sent[0].second, compact(R"({"expanded":true,"layer":)" + b.id_of("Inner") + "}"));
  // A double-click anywhere on the Background row converts it.
  b.sent.clear();
  const auto bg = b.row_of("Background");
  b.step = 0.05;
  b.click({bg.row.max.x - 20, bg.row.center().y});
  b.click({bg.row.max.x - 20, bg.row.center().y});
  b.step = 0.5;
  std::vector<std::string> ids;
  for (const auto& [id, p] : b.sent) ids.push_back(id);
  EXPECT_NE(std::ranges::find(ids, "layer.new.layerFromBackground"), ids.end());
}

TEST(LayersPanel, DoubleClickOnTheLockedBackgroundMakesItLayer0) {
  Document d = sample();
  d.layers[0].locks.position = true;  // the locked Background
  PanelBench b(std::move(d));
  b.through = {"layer.new.layerFromBackground"};
  const auto bg = b.row_of("Background");
  const LayerId id = bg.layer;
  b.step = 0.05;
  b.click({bg.row.max.x - 20, bg.row.center().y});
  b.click({bg.row.max.x - 20, bg.row.center().y});
  b.step = 0.5;
  b.frame({});
  const Layer* l = b.doc().layer(id);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->name, "Layer 0");
  EXPECT_FALSE(l->locks.transparency || l->locks.position);
  EXPECT_EQ(b.app->session->docs[0].active_layer, id);
}

TEST(LayersPanel, MaskThumbnailTargetsTheMask) {
  Document d = sample();
  d.layers[1].content.get<LayerContent::Group>().children[0].mask = LayerMask::reveal_all();  // "A"
  PanelBench b(std::move(d));
  b.through = {"layer.select"};
  const auto a = b.row_of("A");
  const std::uint64_t tex = mask_thumb(*b.app, b.ctx, b.doc(), a.layer, b.named("A").mask->surface);
  ASSERT_NE(tex, 0u);
  b.frame({});
  std::optional<ui::Rect> mask;
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Image && s.texture == tex) mask = s.rect;
  ASSERT_TRUE(mask);
  EXPECT_GE(mask->min.x, a.row.min.x);
  b.click(mask->center());
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.select");
  EXPECT_TRUE(b.app->ui.mask_targeted);
  // A click on the layer's own thumbnail targets its pixels again.
  b.frame({});
  b.click({mask->min.x - 6 - mask->width() / 2, mask->center().y});
  EXPECT_FALSE(b.app->ui.mask_targeted);
}

// A mask thumbnail's modified clicks and its link button: Shift switches the mask off,
// Ctrl loads it as the selection, Alt shows it alone, the chain unlinks it.
TEST(LayersPanel, MaskThumbnailModifiedClicksAndTheLinkButton) {
  Document d = sample();
  d.layers[1].content.get<LayerContent::Group>().children[0].mask = LayerMask::reveal_all();  // "A"
  PanelBench b(std::move(d));
  const auto a = b.row_of("A");
  const std::uint64_t tex = mask_thumb(*b.app, b.ctx, b.doc(), a.layer, b.named("A").mask->surface);
  b.frame({});
  std::optional<ui::Rect> mask;
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Image && s.texture == tex) mask = s.rect;
  ASSERT_TRUE(mask);
  const std::string id = std::to_string(a.layer.value);
  struct Case {
    ui::Modifiers mods;
    const char* command;
    std::string params;
  };
  const Case cases[] = {
      {{.shift = true}, "layer.layerMask.enabled", R"({"enabled":false,"layer":)" + id + "}"},
      {{.ctrl = true}, "select.loadSelection", R"({"channel":"mask","layer":)" + id + R"(,"operation":"new"})"},
      {{.alt = true}, "view.layerMask", R"({"layer":)" + id + R"(,"mode":"toggleGray"})"},
  };
  for (const Case& c : cases) {
    b.mods = c.mods;
    b.frame({});
    b.sent.clear();
    b.click(mask->center());
    ASSERT_EQ(b.sent.size(), 1u) << c.command;
    EXPECT_EQ(b.sent[0].first, c.command);
    EXPECT_EQ(b.sent[0].second, c.params);
    b.mods = {};
    b.frame({});
    b.frame({});
  }
  // Shift let go in the pass of the release (the pass's state holds no key): the click's
  // own event still holds it.
  b.sent.clear();
  b.press(mask->center());
  b.frame({PointerButtonEv{mask->center(), ui::PointerButton::Primary, false, {.shift = true}}});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.layerMask.enabled");
  b.frame({});
  // The link button just before the thumbnail.
  b.sent.clear();
  b.click({mask->min.x - 8.0f, mask->center().y});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.layerMask.linked");
  EXPECT_EQ(b.sent[0].second, R"({"layer":)" + id + R"(,"linked":false})");
}

TEST(LayersPanel, ATranslucentSolidFillShowsTheBoardThroughItsChip) {
  Document d = sample();
  Fill fill;
  fill.value = Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 0.5f}};
  d.layers.push_back(Layer::create("Color Fill 1", LayerContent(std::move(fill))));
  PanelBench b(std::move(d));
  const auto row = b.row_of("Color Fill 1");
  bool chip = false, board = false;
  for (const ui::Shape& s : b.recorder.shapes) {
    if (s.kind != ui::Shape::Kind::RectFill || s.rect.min.y < row.row.min.y || s.rect.max.y > row.row.max.y) continue;
    chip = chip || s.color == ui::Color32{128, 0, 0, 128};
    board = board || s.color == widgets::checker_dark;
  }
  EXPECT_TRUE(chip);
  EXPECT_TRUE(board);
}

TEST(LayersPanel, ADragNearTheBottomEdgeScrollsTheList) {
  Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
  d.layers = {};
  for (int i = 0; i < 30; ++i) d.layers.push_back(pixels("L" + std::to_string(i), {0, 0, 4, 4}));
  PanelBench b(std::move(d));
  const auto rows = b.rows();
  // (Rows scrolled out of view are not recorded: a row in the middle is measured.)
  const auto top_of_first = [&] { return b.row_of("L20").row.min.y; };
  const float before = top_of_first();
  const auto first = rows.front();
  b.press(first.row.center());
  b.frame({PointerMoved{{first.row.center().x, first.row.center().y + 20}}});
  // Held still 5 points inside the bottom edge of the list's clip rectangle: frames 0.5 s
  // apart count as 0.05 s, so each moves the list by (27/32 × 520 + 80) × 0.05 points.
  const float y = b.area.max.y - 21 - 4 - 5;  // footer and spacing below the list
  b.frame({PointerMoved{{first.row.center().x, y}}});
  b.frame({});
  const float a = top_of_first();
  b.frame({});
  const float c = top_of_first();
  b.release({first.row.center().x, y});
  EXPECT_LT(a, before);
  // The toolkit keeps whole-point scroll offsets.
  EXPECT_NEAR(a - c, 518.75f * 0.05f, 1.0f);
}

TEST(LayersPanel, TheDocksLayersTabIsThePanel) {
  PanelBench b;
  b.via_dock = true;
  b.frame({});
  ASSERT_EQ(b.rows().size(), 5u);
  const auto r = b.row_of("A");
  b.click({r.row.min.x + 17, r.row.center().y});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + b.id_of("A") + R"(,"visible":false})"));
}

// The ids of an entry list, separators as "-", and its labels joined.
std::string ids_of(const std::vector<layer_menu_ui::Entry>& list) {
  std::string out;
  for (const auto& e : list) out += (e.id.empty() ? std::string("-") : std::string(e.id)) + " ";
  return out;
}
bool has_label(const std::vector<layer_menu_ui::Entry>& list, std::string_view label) {
  return std::ranges::any_of(list, [&](const layer_menu_ui::Entry& e) { return e.label == label; });
}

// Duplicate Layer copies the layer at once (no dialog follows), so neither the Layer menu
// nor the layer's context menu promises one with an ellipsis; both run the one command.
TEST(LayerMenu, DuplicateLayerActsAtOnceAndItsRowsSaySo) {
  const Document d = sample();
  const Layer& a = d.layers[1].content.get<LayerContent::Group>().children[0];
  const auto entry = [](const std::vector<layer_menu_ui::Entry>& list) {
    const auto it = std::ranges::find(list, std::string_view("layer.duplicate"), &layer_menu_ui::Entry::id);
    return it == list.end() ? std::string_view() : it->label;
  };
  EXPECT_EQ(entry(layer_menu_ui::entries(a, false, false)), "Duplicate Layer");
  EXPECT_EQ(entry(layer_menu_ui::entries(a, true, false)), "Duplicate Layers");
  const auto row = std::ranges::find(menus::MENU_TABLE, std::string_view("layer.duplicate"), &menus::MenuRow::id);
  ASSERT_NE(row, menus::MENU_TABLE.end());
  EXPECT_EQ(row->label, "Duplicate Layer");
  const brevanto::CommandSpec* spec = brevanto::find("layer.duplicate");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Duplicate Layer");
}

TEST(LayerMenu, EntriesFollowTheLayerKindMaskClipAndMode) {
  const Document d = sample();
  const Layer &top = d.layers.back(), &outer = d.layers[1], &a = outer.content.get<LayerContent::Group>().children[0];
  using layer_menu_ui::entries;
  EXPECT_EQ(ids_of(entries(a, false, false)),
            "layer.layerStyle.blendingOptions - layer.duplicate layer.delete layer.groupLayers - "
            "layer.quickExportAsPng layer.exportAs - layer.new.artboardFromLayers layer.new.frameFromLayers - "
            "layer.smartObjects.convertToSmartObject layer.rasterize.layer - layer.layerMask.revealAll "
            "layer.createClippingMask - layer.linkLayers layer.selectLinkedLayers - layer.layerStyle.copyLayerStyle "
            "layer.layerStyle.pasteLayerStyle layer.layerStyle.clear - layer.mergeDown layer.mergeVisible "
            "layer.flattenImage ");
  // With effects, the layer style is rasterized too; a selection reveals itself as the mask.
  EXPECT_TRUE(ids_of(entries(top, false, true)).contains("layer.rasterize.layer layer.rasterize.layerStyle - "
                                                         "layer.layerMask.revealSelection layer.createClippingMask"));
  // A group rasterizes as a layer; a text layer as type; a fill layer its content.
  EXPECT_TRUE(ids_of(entries(outer, false, false)).contains("convertToSmartObject layer.rasterize.layer -"));
  const Layer text = Layer::create("T", LayerContent(TextLayer{}));
  EXPECT_TRUE(has_label(entries(text, false, false), "Rasterize Type"));
  EXPECT_TRUE(ids_of(entries(text, false, false)).contains("layer.rasterize.type"));
  Fill fill;
  fill.value = Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}};
  EXPECT_TRUE(ids_of(entries(Layer::create("F", LayerContent(std::move(fill))), false, false)).contains("layer.rasterize.fillContent"));
  // A mask: enable or disable, apply, delete; a clipped layer releases.
  Layer masked = a;
  masked.mask = LayerMask::reveal_all();
  masked.clipped = true;
  EXPECT_TRUE(ids_of(entries(masked, false, false))
                  .contains("- layer.layerMask.enabled layer.layerMask.apply layer.layerMask.delete layer.releaseClippingMask -"));
  EXPECT_TRUE(has_label(entries(masked, false, false), "Disable Layer Mask"));
  masked.mask->enabled = false;
  EXPECT_TRUE(has_label(entries(masked, false, false), "Enable Layer Mask"));
  // Plural: plural labels, no grouping, the layer style always, one mask entry, the
  // clicked layer's own clipping.
  const auto plural = entries(masked, true, false);
  for (std::string_view l : {"Duplicate Layers", "Delete Layers", "Rasterize Layers", "Merge Layers", "Release Clipping Mask"})
    EXPECT_TRUE(has_label(plural, l)) << l;
  EXPECT_FALSE(has_label(plural, "Group from Layers…"));
  EXPECT_TRUE(ids_of(plural).contains("layer.rasterize.layer layer.rasterize.layerStyle - layer.layerMask.revealAll "
                                      "layer.releaseClippingMask -"));
  EXPECT_TRUE(ids_of(plural).contains("layer.mergeLayers"));
  for (std::string_view id : {"layer.layerStyle.blendingOptions", "layer.layerStyle.copyLayerStyle", "layer.exportAs",
                              "layer.quickExportAsPng", "layer.layerMask.apply", "layer.layerMask.enabled"})
    EXPECT_TRUE(layer_menu_ui::single_layer_only(id)) << id;
  for (std::string_view id : {"layer.layerMask.revealAll", "layer.layerMask.revealSelection", "layer.layerMask.hideAll",
                              "layer.layerMask.hideSelection", "layer.duplicate", "layer.layerStyle.pasteLayerStyle"})
    EXPECT_FALSE(layer_menu_ui::single_layer_only(id)) << id;
}

// A secondary click on `p` and the frame after it; the menu's items as (label, enabled).
std::vector<std::pair<std::string, bool>> context_menu(PanelBench& b, ui::Vec2 p) {
  b.frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Secondary, true, {}}});
  b.frame({PointerButtonEv{p, ui::PointerButton::Secondary, false, {}}});
  b.frame({});
  std::vector<std::pair<std::string, bool>> out;
  bool in_menu = false;
  for (const ui::AccessNode& n : b.access) {
    in_menu = in_menu || n.label == "Blending Options…";
    if (in_menu && n.label == "Delete layer") break;  // the footer
    if (in_menu) out.emplace_back(n.label, n.enabled);
  }
  return out;
}

TEST(LayerMenu, AnotherRowsMenuEnablesEveryEntryAndSelectsTheLayerFirst) {
  PanelBench b;  // "Top" is active
  const auto items = context_menu(b, b.row_of("A").row.center());
  ASSERT_EQ(items.size(), 22u);  // 20 entries, "Rename Layer…" and "Color"
  for (const auto& [label, enabled] : items) EXPECT_TRUE(enabled) << label;
  EXPECT_EQ(items[2].first, "Delete Layer");
  b.click(*b.control("Delete Layer"));
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[0], (std::pair<std::string, std::string>{"layer.select", compact(R"({"layer":)" + b.id_of("A") + "}")}));
  EXPECT_EQ(b.sent[1], (std::pair<std::string, std::string>{"layer.delete", "null"}));
  b.frame({});
  EXPECT_FALSE(b.control("Merge Down"));  // the choice closed the menu
}

TEST(LayerMenu, TheActiveLayersMenuAsksTheMenuTest) {
  // A pixel layer, a group and the Background, each active: every entry's state is the
  // menu bar's (one layer alone cannot be linked).
  for (const std::string_view name : {"A", "Outer", "Background"}) {
    PanelBench b;
    b.make_active(name);
    b.frame({});
    const auto items = context_menu(b, b.row_of(name).row.center());
    ASSERT_GE(items.size(), 20u) << name;
    for (const auto& [label, enabled] : items) {
      if (label == "Rename Layer…" || label == "Color") continue;
      bool found = false;
      for (const auto& e : layer_menu_ui::entries(b.named(name), false, false))
        if (i18n::t(e.label) == label) {
          found = true;
          EXPECT_EQ(enabled, menus::is_enabled(*b.app, e.id)) << name << " " << label;
        }
      EXPECT_TRUE(found) << label;
    }
    const auto state = [&](std::string_view label) {
      for (const auto& [l, e] : items)
        if (l == label) return e;
      ADD_FAILURE() << label;
      return false;
    };
    EXPECT_TRUE(state("Delete Layer")) << name;
    EXPECT_FALSE(state("Link Layers")) << name;  // one layer selected
  }
}

TEST(LayerMenu, PluralModeDisablesTheSingleLayerEntriesAndLabelsAll) {
  Document d = sample();
  d.layers[0].label = LabelColor::Red;   // "Background"
  d.layers[2].label = LabelColor::Blue;  // "Top"
  PanelBench b(std::move(d));
  DocState& st = b.app->session->docs[0];
  st.active_layer = b.named("Top").id;
  st.selected = {b.named("Background").id, b.named("Top").id};
  b.frame({});
  const auto items = context_menu(b, b.row_of("Top").row.center());
  std::map<std::string, bool> state(items.begin(), items.end());
  for (std::string_view l : {"Blending Options…", "Quick Export As PNG", "Export As…", "Copy Layer Style"})
    EXPECT_FALSE(state.at(std::string(l))) << l;
  EXPECT_FALSE(state.contains("Group from Layers…"));
  EXPECT_TRUE(state.contains("Merge Layers"));
  // The colour submenu: the two colours differ, so nothing is checked; "Red" labels every
  // selected layer.
  b.frame({PointerMoved{*b.control("Color")}});
  b.frame({});
  b.frame({});
  for (const ui::AccessNode& n : b.access)
    if (n.label == "Red" || n.label == "Blue") EXPECT_EQ(n.value, "") << n.label;
  ASSERT_TRUE(b.control("Red"));
  b.click(*b.control("Red"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0], (std::pair<std::string, std::string>{"layer.setLabelColor", compact(R"({"color":"red"})")}));
}

TEST(LayerMenu, ColourSubmenuChecksTheLayersLabelAndRenameStarts) {
  Document d = sample();
  d.layers[1].label = LabelColor::Seafoam;  // "Outer"
  PanelBench b(std::move(d));
  (void)context_menu(b, b.row_of("Outer").row.center());
  b.frame({PointerMoved{*b.control("Color")}});
  b.frame({});
  b.frame({});
  std::vector<std::string> rows;
  for (const ui::AccessNode& n : b.access)
    if (n.label == "No Color" || !rows.empty()) {
      if (rows.size() == 12) break;
      rows.push_back(n.label + (n.value == "selected" ? "*" : ""));
    }
  EXPECT_EQ(rows, (std::vector<std::string>{"No Color", "Red", "Orange", "Yellow", "Green", "Seafoam*", "Blue",
                                            "Indigo", "Magenta", "Fuchsia", "Violet", "Gray"}));
  b.click(*b.control("Gray"));
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[0].first, "layer.select");
  EXPECT_EQ(b.sent[1], (std::pair<std::string, std::string>{
                           "layer.setLabelColor", compact(R"({"color":"gray","layer":)" + b.id_of("Outer") + "}")}));
  // "Rename Layer…" queues nothing and starts renaming the clicked layer.
  b.sent.clear();
  (void)context_menu(b, b.row_of("A").row.center());
  b.click(*b.control("Rename Layer…"));
  EXPECT_TRUE(b.sent.empty());
  ASSERT_TRUE(layer_row_ui::rename(b.ctx));
  EXPECT_EQ(layer_row_ui::rename(b.ctx)->layer, b.named("A").id);
}

TEST(LayerMenu, EffectRowMenuOffersTheLayerStyleCommands) {
  PanelBench b;
  b.make_active("A");
  b.frame({});
  const auto t = b.row_of("Top");
  const float gap = b.row_of("Inner").row.min.y - b.row_of("Outer").row.max.y;
  const ui::Vec2 effect_row{t.row.center().x, t.row.max.y + gap + 22 + gap + 11};
  auto items = context_menu(b, effect_row);
  std::vector<std::string> labels;
  for (const auto& [label, enabled] : items) {
    labels.push_back(label);
    EXPECT_TRUE(enabled) << label;
  }
  std::vector<std::string> want;
  for (const auto& e : layer_menu_ui::effects_entries())
    if (!e.id.empty() && (find(e.id) || std::ranges::any_of(menus::MENU_TABLE, [&](const auto& r) { return r.id == e.id; })))
      want.emplace_back(e.label);
  EXPECT_EQ(labels, want);
  ASSERT_TRUE(b.control("Clear Layer Style"));
  b.click(*b.control("Clear Layer Style"));
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[0], (std::pair<std::string, std::string>{"layer.select", compact(R"({"layer":)" + b.id_of("Top") + "}")}));
  EXPECT_EQ(b.sent[1], (std::pair<std::string, std::string>{"layer.layerStyle.clear", "null"}));
  // With its layer active, each entry follows the menu test.
  b.make_active("Top");
  b.frame({});
  items = context_menu(b, effect_row);
  for (const auto& [label, enabled] : items)
    for (const auto& e : layer_menu_ui::effects_entries())
      if (e.label == label) EXPECT_EQ(enabled, menus::is_enabled(*b.app, e.id)) << label;
}

TEST(LayerMenu, PanelMenuCollapsesEveryGroup) {
  PanelBench b;
  b.through = {"layer.setExpanded"};
  bool opened = false;
  std::function<void(ui::Ui&)> menu = [&](ui::Ui& u) {
    if (!std::exchange(opened, true)) ImGui::OpenPopup("panel-menu");
    if (ImGui::BeginPopup("panel-menu")) {
      layer_row_ui::panel_menu(*b.app, u);
      ImGui::EndPopup();
    }
  };
  b.extra = &menu;
  b.frame({});
  b.frame({});  // the popup's first pass only measures it
  ASSERT_TRUE(b.control("Collapse All Groups"));
  b.click(*b.control("Collapse All Groups"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0], (std::pair<std::string, std::string>{"layer.setExpanded", compact(R"({"all":true,"expanded":false})")}));
  for (const auto& e : b.doc().walk())
    if (const auto* g = e.layer->content.get_if<LayerContent::Group>()) EXPECT_FALSE(g->expanded) << e.layer->name;
  // Without a document the entry is disabled and a click sends nothing.
  b.app->session->docs.clear();
  b.app->session->active.reset();
  b.sent.clear();
  opened = false;
  b.frame({});
  b.frame({});
  for (const ui::AccessNode& n : b.access)
    if (n.label == "Collapse All Groups") EXPECT_FALSE(n.enabled);
  b.click(*b.control("Collapse All Groups"));
  EXPECT_TRUE(b.sent.empty());
}

// "Top" as a smart object with three smart filters, bottom to top: a Gaussian Blur
// (radius 2), a filter kept from a PSD file ("Oil Paint...") and an unknown id.
Document with_smart_filters(bool enabled = true) {
  Document d = sample();
  Layer& top = d.layers.back();
  SmartObject so;
  so.source = SmartSource(SmartEmbedded{"c.qvelt", make_shared_bytes({})});
  so.filters_enabled = enabled;
  so.smart_filters = {
      SmartFilter{"filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(2.0)}, {"extra", json::Value(1)}})},
      SmartFilter{"psd.unsupportedFilter", json::Value(json::Object{{"name", json::Value("Oil Paint...")}})},
      SmartFilter{"vendor.thing.swirl", json::Value(json::Object{})}};
  so.smart_filters[1].visible = false;
  so.cache = top.content.get<LayerContent::Raster>();
  top.content = LayerContent(std::move(so));
  top.effects = Effects{};
  return d;
}

const ui::AccessNode* node(const PanelBench& b, std::string_view label) {
  for (const ui::AccessNode& n : b.access)
    if (n.label == label) return &n;
  return nullptr;
}

TEST(SmartFilterRows, HeaderThenTheTopFilterFirstAndEyesToggleWithoutAFlag) {
  PanelBench b(with_smart_filters());
  b.frame({});
  const ui::AccessNode* header = node(b, "Smart Filters");
  const ui::AccessNode* swirl = node(b, "swirl");
  const ui::AccessNode* oil = node(b, "Oil Paint");
  const ui::AccessNode* blur = node(b, "Gaussian Blur");
  ASSERT_TRUE(header && swirl && oil && blur);
  EXPECT_LT(header->rect.min.y, swirl->rect.min.y);
  EXPECT_LT(swirl->rect.min.y, oil->rect.min.y);
  EXPECT_LT(oil->rect.min.y, blur->rect.min.y);
  EXPECT_FLOAT_EQ(blur->rect.height(), 22.0f);
  // The hidden filter's text is subdued, the others' not.
  const Tokens tk = Tokens::get(b.ctx);
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Text && (s.text == "Oil Paint" || s.text == "swirl"))
      EXPECT_EQ(s.color, s.text == "Oil Paint" ? tk.text_faint : tk.text) << s.text;
  const std::string top = b.id_of("Top");
  b.sent.clear();
  const ui::Vec2 eye{oil->rect.min.x + 15, oil->rect.center().y};
  b.click(eye);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.smartFilter.setVisible");
  EXPECT_EQ(b.sent[0].second, compact(R"({"index":1,"layer":)" + top + "}"));
  b.sent.clear();
  b.click({header->rect.min.x + 15, header->rect.center().y});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.smartFilter.disableSmartFilters");
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + top + "}"));
}

TEST(SmartFilterRows, ADoubleClickOpensTheFilterFormWhoseOkEditsTheSmartFilter) {
  PanelBench b(with_smart_filters());
  b.frame({});
  const ui::AccessNode* blur = node(b, "Gaussian Blur");
  ASSERT_TRUE(blur);
  b.step = 0.05;
  b.click(blur->rect.center());
  b.click(blur->rect.center());
  b.step = 0.5;
  b.frame({});
  ASSERT_FALSE(b.app->ui.dialogs.empty());
  Dialog& d = b.app->ui.dialogs.back();
  ASSERT_TRUE(d.fields.contains("__smartFilter"));
  EXPECT_EQ(d.fields.at("__smartFilter"), *json::parse(R"({"index":0,"layer":)" + b.id_of("Top") + "}"));
  EXPECT_FALSE(d.fields.contains("__preview"));
  EXPECT_EQ(d.fields.at("radius"), json::Value(2.0));
  EXPECT_FALSE(d.fields.contains("extra"));  // a stored key the form has no field for
  d.fields["radius"] = json::Value(7.0);
  b.sent.clear();
  auto ok = dialogs::confirm(*b.app, d.id);
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "layer.smartFilter.setParams");
  const json::Value sent = *json::parse(b.sent[0].second);
  EXPECT_EQ(*sent.find("index"), json::Value(0));
  EXPECT_EQ(*sent.find("params")->find("radius"), json::Value(7.0));
  // A filter without a form (the PSD one) opens nothing.
  const std::size_t open = b.app->ui.dialogs.size();
  smart_ui::open_editor(*b.app, b.named("Top").id, b.named("Top"), 1);
  smart_ui::open_editor(*b.app, b.named("Top").id, b.named("Top"), 9);
  EXPECT_EQ(b.app->ui.dialogs.size(), open);
  // A plain form without "__smartFilter" runs its own command.
  const auto same = smart_filter_form::confirm_command(json::Object{}, "filter.blur.gaussianBlur", json::Value(3));
  EXPECT_EQ(same.first, "filter.blur.gaussianBlur");
  EXPECT_EQ(same.second, json::Value(3));
}

TEST(SmartFilterRows, SwitchedOffStackSubduesEveryRowAndTheBadgeMarksTheThumbnail) {
  PanelBench b(with_smart_filters(false));
  b.frame({});
  const Tokens tk = Tokens::get(b.ctx);
  int texts = 0;
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Text && (s.text == "swirl" || s.text == "Gaussian Blur" || s.text == "Smart Filters")) {
      EXPECT_EQ(s.color, tk.text_faint) << s.text;
      ++texts;
    }
  EXPECT_EQ(texts, 3);
  // The 11 x 11 badge overhangs the thumbnail's bottom-right corner by 2 points.
  const auto top = b.row_of("Top");
  bool badge = false;
  for (const ui::Shape& s : b.recorder.shapes)
    if (s.kind == ui::Shape::Kind::RectFill && s.rect.width() == 11 && s.rect.height() == 11 && s.radius == 2 &&
        s.rect.min.y >= top.row.min.y && s.rect.max.y <= top.row.max.y + 2)
      badge = true;
  EXPECT_TRUE(badge);
  EXPECT_EQ(smart_ui::filter_label("filter.blur.gaussianBlur", json::Value()), "Gaussian Blur");
  EXPECT_EQ(smart_ui::filter_label("psd.unsupportedFilter", json::Value()), "Smart filter");
}

}  // namespace layers_panel_test
}  // namespace
}  // namespace brevanto::interface::panels
