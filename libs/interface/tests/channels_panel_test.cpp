// The Channels panel driven through headless toolkit frames with real pointer and key
// events, drawn as the dock's Channels tab: the rows by colour mode with their shortcuts,
// eyes and highlights; eye, row and modifier clicks each ending in one named command with
// its JSON (and, through the real handlers, the channel view following); the in-place
// rename of alpha channels; the button bar; the row context menu and its submenus.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/channels_panel.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::channels_panel {
namespace {
namespace channels_panel_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

AlphaChannel alpha(std::string name, bool spot = false) {
  AlphaChannel a;
  a.name = std::move(name);
  if (spot) a.spot = std::pair{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}, 1.0f};
  return a;
}

// A 16 x 8 document of `mode` with one pixel layer "L" (with a layer mask when asked) and
// the alpha channels.
Document doc_of(ColorMode mode, std::vector<AlphaChannel> channels = {alpha("Alpha 1")}, bool mask = false) {
  Document d = Document::create("d", 16, 8, mode, SampleType::U8);
  d.layers = {};
  Layer l = layer_builders::pixels("L", {0, 0, 16, 8}, {1, 0, 0, 1});
  if (mask) l.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(l));
  d.channels = std::move(channels);
  return d;
}

// The panel as the dock's Channels tab in a 300 x 500 rectangle at the right of the screen; commands are recorded and
// answered {} unless their id is in `through`, which reach the application's handler.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  ui::Modifiers mods;
  double time = 1.0, step = 0.5;
  std::vector<ui::AccessNode> access;

  explicit Bench(Document d) {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (through.contains(id)) return app->run_command(id, p);
      return CommandResult(json::Value(json::Object{}));
    };
    frame({});
    frame({});
    sent.clear();
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    raw.events = std::move(events);
    raw.modifiers = mods;
    raw.time = time;
    time += step;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                   panels::dock_body(*app, u, {{500, 0}, {800, 500}}, dock::Group::Layers, 1);
                 }).accessibility;
  }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frame({PointerMoved{p}, PointerButtonEv{p, b, true, mods}});
    frame({PointerButtonEv{p, b, false, mods}});
  }
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, mods}});
    frame({KeyEv{k, false, false, mods}});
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
  // The row labels in order, with "*" after a selected one.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const ui::AccessNode& n : access)
      if (n.role == ui::Role::Label) out.push_back(n.label + (n.value == "selected" ? "*" : ""));
    return out;
  }
  std::string last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) return it->second;
    return "-";
  }
  // The row's label point away from its eye.
  ui::Vec2 row(std::string_view name) const { return at(name) + ui::Vec2{40, 0}; }
  DocState& st() { return app->session->docs[0]; }
};

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

TEST(ChannelsPanelRows, NamesShortcutsAndThumbnailsFollowTheMode) {
  struct Case {
    ColorMode mode;
    std::size_t alphas;
    std::vector<std::string> names;
    std::vector<int> keys;  // 0: none
    std::vector<std::size_t> thumbs;
  };
  const std::vector<Case> cases{
      {ColorMode::Rgb, 6, {"RGB", "Red", "Green", "Blue", "A0", "A1", "A2", "A3", "A4", "A5"},
       {2, 3, 4, 5, 6, 7, 8, 9, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {ColorMode::Grayscale, 1, {"Gray", "A0"}, {2, 3}, {0, 1}},
      {ColorMode::Bitmap, 1, {"Gray", "A0"}, {2, 3}, {0, 1}},
      {ColorMode::Duotone, 1, {"Gray", "A0"}, {2, 3}, {0, 1}},
      {ColorMode::Cmyk, 1, {"CMYK", "Cyan", "Magenta", "Yellow", "Black", "A0"}, {2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5}},
      {ColorMode::Lab, 1, {"Lab", "Lightness", "a", "b", "A0"}, {2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}},
      {ColorMode::Indexed, 0, {"RGB", "Red", "Green", "Blue"}, {2, 3, 4, 5}, {0, 1, 2, 3}},
      {ColorMode::Multichannel, 1, {"A0"}, {6}, {4}},
  };
  for (const Case& c : cases) {
    std::vector<AlphaChannel> chans;
    for (std::size_t i = 0; i < c.alphas; ++i) chans.push_back(alpha("A" + std::to_string(i)));
    const Document d = doc_of(c.mode, chans);
    std::vector<std::string> names;
    std::vector<int> keys;
    std::vector<std::size_t> thumbs;
    for (const Shown& s : shown_rows(d, ChannelView{}, nullptr, false)) {
      names.push_back(s.name);
      keys.push_back(s.shortcut.value_or(0));
      thumbs.push_back(s.thumb.value_or(99));
    }
    EXPECT_EQ(names, c.names) << static_cast<int>(c.mode);
    EXPECT_EQ(keys, c.keys) << static_cast<int>(c.mode);
    EXPECT_EQ(thumbs, c.thumbs) << static_cast<int>(c.mode);
  }
}

TEST(ChannelsPanelRows, HighlightsEyesMaskAndQuickMaskRows) {
  Document d = doc_of(ColorMode::Rgb, {alpha("A"), alpha("S", true)}, true);
  const Layer& l = d.layers.back();
  const auto flags = [&](const ChannelView& v, bool mask_flag) {
    std::string out;
    for (const Shown& s : shown_rows(d, v, &l, mask_flag))
      out += s.name + (s.selected ? "*" : "") + (s.eye ? "" : "-") + (s.italic ? "/" : "") + " ";
    return out;
  };
  ChannelView v;
  v.alpha_visible = {true};
  EXPECT_EQ(flags(v, false), "RGB* Red* Green* Blue* L Mask-/ A S-/ ");
  // The flag with a composite target selects the mask row instead.
  EXPECT_EQ(flags(v, true), "RGB Red Green Blue L Mask*-/ A S-/ ");
  v.target = ChannelView::Target::Color;
  v.index = 0;
  v.color_visible = {true, false};
  EXPECT_EQ(flags(v, false), "RGB- Red* Green- Blue L Mask-/ A S-/ ");
  // The mask shown alone in grey turns the colour eyes off; as an overlay it does not.
  ChannelView g;
  g.shown_mask = l.id;
  EXPECT_EQ(flags(g, false), "RGB*- Red*- Green*- Blue*- L Mask/ A- S-/ ");
  g.mask_overlay = true;
  EXPECT_EQ(flags(g, false), "RGB* Red* Green* Blue* L Mask/ A- S-/ ");
  // A Quick Mask takes the composite highlight.
  d.quick_mask = alpha("Quick Mask");
  EXPECT_EQ(flags(ChannelView{}, true), "RGB Red Green Blue L Mask-/ A- S-/ Quick Mask*/ ");
  EXPECT_EQ(json::write_compact(shown_rows(d, {}, &l, false).back().row.reference()), "\"quickMask\"");
  ChannelView vm;
  vm.target = ChannelView::Target::VectorMask;
  EXPECT_EQ(json::write_compact(target_reference(vm)), "\"vectorMask\"");
}

TEST(ChannelsPanel, EyeAndRowClicksSendOneCommandAndTheViewFollows) {
  Bench b(doc_of(ColorMode::Rgb, {alpha("A"), alpha("B"), alpha("C")}, true));
  EXPECT_EQ(b.rows(), (std::vector<std::string>{"RGB*", "Red*", "Green*", "Blue*", "L Mask", "A", "B", "C"}));
  b.through = {"channel.setVisible", "channel.target"};
  b.click(b.at("Visibility Green"));
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "channel.setVisible");
  EXPECT_EQ(b.sent[0].second, compact(R"({"channel":{"color":1},"visible":false})"));
  ASSERT_GE(b.st().channel_view.color_visible.size(), 2u);
  EXPECT_FALSE(b.st().channel_view.color_visible[1]);
  EXPECT_FALSE(channel_view::is_plain(*b.st().doc, b.st().channel_view));
  // Targeting an alpha channel; the mask flag is left alone.
  b.sent.clear();
  b.click(b.row("B"));
  EXPECT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.last("channel.target"), compact(R"({"channel":1})"));
  EXPECT_EQ(b.st().channel_view.target, ChannelView::Target::Alpha);
  b.frame({});
  EXPECT_EQ(b.rows()[6], "B*");
  // The layer mask row targets "mask" and sets the flag after the command.
  b.click(b.row("L Mask"));
  EXPECT_EQ(b.last("channel.target"), compact(R"({"channel":"mask"})"));
  EXPECT_TRUE(b.app->ui.mask_targeted);
  b.click(b.row("Red"));
  EXPECT_EQ(b.last("channel.target"), compact(R"({"channel":{"color":0}})"));
  EXPECT_FALSE(b.app->ui.mask_targeted);
  // Cmd-clicks load the channel as a selection, by modifiers.
  b.sent.clear();
  b.mods.ctrl = b.mods.shift = b.mods.alt = true;
  b.click(b.row("C"));
  b.mods.shift = b.mods.alt = false;
  b.click(b.row("L Mask"));
  b.mods = {};
  EXPECT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent.at(0).second, compact(R"({"channel":2,"operation":"intersect"})"));
  EXPECT_EQ(b.sent.at(1).second,
            compact(R"({"channel":"mask","layer":)" + std::to_string(b.st().active_layer->value) + R"(,"operation":"new"})"));
  // The mask row's eye shows the mask as an overlay; with the mask alone in grey the
  // composite's eye brings the composite back with the overlay.
  b.sent.clear();
  b.click(b.at("Visibility L Mask"));
  b.st().channel_view.shown_mask = b.st().active_layer;
  b.frame({});
  b.click(b.at("Visibility RGB"));
  b.click(b.at("Visibility L Mask"));
  const std::string layer = std::to_string(b.st().active_layer->value);
  ASSERT_EQ(b.sent.size(), 3u);
  EXPECT_EQ(b.sent[0].second, compact(R"({"layer":)" + layer + R"(,"mode":"overlay"})"));
  EXPECT_EQ(b.sent[1].second, compact(R"({"layer":)" + layer + R"(,"mode":"overlay"})"));
  EXPECT_EQ(b.sent[2].second, compact(R"({"layer":)" + layer + R"(,"mode":"off"})"));
}

TEST(ChannelsPanel, ButtonBarSendsItsFourCommands) {
  Bench b(doc_of(ColorMode::Rgb));
  b.st().channel_view.target = ChannelView::Target::Alpha;
  b.frame({});
  for (const char* tip : {"Load channel as selection", "Save selection as channel", "Create new channel",
                          "Delete current channel"})
    b.click(b.at(tip));
  ASSERT_EQ(b.sent.size(), 4u);
  EXPECT_EQ(b.sent[0], (std::pair<std::string, std::string>{"select.loadSelection", R"({"channel":0})"}));
  EXPECT_EQ(b.sent[1], (std::pair<std::string, std::string>{"select.saveSelection", "{}"}));
  EXPECT_EQ(b.sent[2], (std::pair<std::string, std::string>{"channel.new", "{}"}));
  EXPECT_EQ(b.sent[3], (std::pair<std::string, std::string>{"channel.delete", "{}"}));
  // Read left to right: load, save, create, delete.
  EXPECT_LT(b.at("Load channel as selection").x, b.at("Save selection as channel").x);
  EXPECT_LT(b.at("Create new channel").x, b.at("Delete current channel").x);
}

TEST(ChannelsPanel, RenameCommitsTrimmedTextAndEscapeCancels) {
  Bench b(doc_of(ColorMode::Rgb, {alpha("Mask A")}));
  const auto rename = [&](std::string text, ui::Key end) {
    b.step = 0.05;  // a double-click
    b.click(b.row("Mask A"));
    b.click(b.row("Mask A"));
    b.step = 0.5;
    for (int i = 0; i < 3; ++i) b.frame({});
    b.sent.clear();
    // The field starts with the whole name selected: the typed text replaces it.
    b.frame({ui::event::Text{std::move(text)}});
    b.key(end);
    b.frame({});
  };
  rename("  Sky ", ui::Key::Enter);
  EXPECT_EQ(b.last("channel.rename"), compact(R"({"channel":0,"name":"Sky"})"));
  rename("Cloud", ui::Key::Escape);
  EXPECT_EQ(b.last("channel.rename"), "-");
  rename("Mask A", ui::Key::Enter);  // unchanged
  EXPECT_EQ(b.last("channel.rename"), "-");
  rename("   ", ui::Key::Enter);  // blank
  EXPECT_EQ(b.last("channel.rename"), "-");
}

TEST(ChannelsPanelMenu, EntriesByRowKindAndTheirCommands) {
  Document d = doc_of(ColorMode::Rgb, {alpha("A"), alpha("Spot", true)}, true);
  d.channels[0].indicates = ColorIndicates::SelectedAreas;
  d.quick_mask = alpha("Quick Mask");
  Bench b(std::move(d));
  const std::vector<std::string> common{"New Channel…", "New Spot Channel…", "Split Channels", "Merge Channels…"};
  const auto menu_of = [&](std::string_view row) {
    b.frame({});
    b.click(b.row(row), ui::PointerButton::Secondary);
    b.frame({});
    std::vector<std::string> out;
    bool seen = false;
    for (const ui::AccessNode& n : b.access) {
      seen = seen || n.label == "Delete current channel";
      if (seen && n.role == ui::Role::Button && n.label != "Delete current channel" &&
          n.label.find("channel") == std::string::npos && n.label.find("selection") == std::string::npos)
        out.push_back(n.label);
    }
    return out;
  };
  const auto with_common = [&](std::vector<std::string> v) {
    v.insert(v.end(), common.begin(), common.end());
    return v;
  };
  EXPECT_EQ(menu_of("Red"), with_common({"Duplicate Channel"}));
  b.key(ui::Key::Escape);
  EXPECT_EQ(menu_of("A"), with_common({"Duplicate Channel", "Delete Channel", "Rename Channel…",
                                       "Color Indicates Masked Areas", "✓ Color Indicates Selected Areas",
                                       "Overlay Color", "Overlay Opacity"}));
  // Magenta under Overlay Color: the submenu opens under the pointer, left of the menu at
  // the screen's right edge.
  b.frame({PointerMoved{b.at("Overlay Color")}});
  b.frame({});
  EXPECT_LT(b.at("Magenta").x + 100, b.at("Overlay Color").x);
  b.sent.clear();
  b.click(b.at("Magenta"));
  b.frame({});
  EXPECT_EQ(b.sent, (std::vector<std::pair<std::string, std::string>>{
                        {"channel.options", compact(R"({"channel":0,"color":"#e000c0"})")}}));
  EXPECT_EQ(b.node("Duplicate Channel"), nullptr);  // the whole menu closed
  menu_of("A");
  b.frame({PointerMoved{b.at("Overlay Opacity")}});
  b.frame({});
  b.click(b.at("75%"));
  EXPECT_EQ(b.last("channel.options"), compact(R"({"channel":0,"opacity":75})"));
  EXPECT_EQ(menu_of("Spot"), with_common({"Duplicate Channel", "Delete Channel", "Rename Channel…",
                                          "Merge Spot Channel", "Convert to Alpha Channel"}));
  b.click(b.at("Convert to Alpha Channel"));
  EXPECT_EQ(b.last("channel.options"), compact(R"({"channel":1,"indicates":"masked"})"));
  EXPECT_EQ(menu_of("Quick Mask"), with_common({"Exit Quick Mask", "✓ Color Indicates Masked Areas",
                                                "Color Indicates Selected Areas", "Overlay Color", "Overlay Opacity"}));
  b.click(b.at("Exit Quick Mask"));
  EXPECT_EQ(b.last("select.editInQuickMaskMode"), compact(R"({"on":false})"));
  EXPECT_EQ(menu_of("L Mask"), with_common({"Disable Layer Mask", "Delete Layer Mask"}));
  b.click(b.at("Split Channels"));
  EXPECT_EQ(b.last("channel.split"), "{}");
  // "Rename Channel…" puts the field on the row with the current name.
  menu_of("A");
  b.click(b.at("Rename Channel…"));
  b.frame({});
  const ui::AccessNode* field = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::TextInput) field = &n;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, "A");
  // A press outside closes a menu without a command.
  menu_of("Red");
  b.sent.clear();
  b.click({10, 590});
  b.frame({});
  EXPECT_EQ(b.node("Duplicate Channel"), nullptr);
  EXPECT_TRUE(b.sent.empty());
}

}  // namespace channels_panel_test
}  // namespace
}  // namespace brevanto::interface::channels_panel
