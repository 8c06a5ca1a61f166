// The modal dialog host in headless frames drawn on the surfaceless GPU context and read
// back as pixels: the stack bottom to top with one backdrop below the top dialog, only the
// top dialog taking the pointer and the keys, window places remembered and clamped, Tab
// among the top dialog's fields; and the confirmation and cancel road on the stack itself.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/dialogs/host/dialog_body.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/tests/test_catalogs.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/window/command_palette/palette.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace dialog_host_test {

using dialogs::DialogPlace;
using dialogs::Outcome;

json::Object fields_of(std::initializer_list<std::pair<const char*, json::Value>> list) {
  json::Object o;
  for (const auto& [k, v] : list) o[k] = v;
  return o;
}

std::unique_ptr<BrevantoApp> new_app() { return create_app(std::make_unique<Session>(), Services{}, Seams{}); }

// ---- Titles and the confirmation road ----------------------------------------------------

TEST(DialogTitle, ByKindAndLabel) {
  struct Case {
    DialogKind kind;
    json::Object fields;
    const char* want;
  };
  const Case cases[] = {
      {DialogKind::NewDocument, {}, "New Document"},
      {DialogKind::About, {}, "About Brevanto"},
      {DialogKind::About, fields_of({{"systemInfo", true}}), "System Info"},
      {DialogKind::About, fields_of({{"systemInfo", "true"}}), "About Brevanto"},
      {DialogKind::Command, fields_of({{"__label", "Gaussian Blur\u2026"}}), "Gaussian Blur"},
      {DialogKind::Command, fields_of({{"__label", "Wait\u2026\u2026"}}), "Wait"},
      {DialogKind::Command, fields_of({{"__label", 3}}), "Command"},
      {DialogKind::Command, {}, "Command"},
      {DialogKind::Error, {}, "Error"},
      {DialogKind::LayerStyle, {}, "Layer Style"},
  };
  for (const Case& c : cases) {
    const Dialog d{1, c.kind, c.fields};
    EXPECT_EQ(dialogs::title(d), c.want);
    EXPECT_EQ(dialogs::shown_title(d), c.want) << "English shows the untranslated title";
  }
  // Translated: the label as it is, else with one trailing "…", looked up in the
  // catalogue; the translation's trailing "…" is dropped.
  static const i18n::LangInfo kTest{"de", "Deutsch", i18n::test_catalog("test"), i18n::plural_one_other};
  const i18n::LangScope german{i18n::Lang(kTest)};
  const std::pair<const char*, const char*> translated[] = {
      {"Stroke\u2026", "Kontur"},                // "Stroke…" → "Kontur…"
      {"Stroke", "Kontur"},                       // found with one "…" added
      {"Stroke\u2026\u2026", "Kontur"},          // two reduced to one
      {"Select All", "Alles"},                    // found as it is
      {"Untranslated\u2026", "Untranslated"},
  };
  for (const auto& [label, want] : translated)
    EXPECT_EQ(dialogs::shown_title(Dialog{1, DialogKind::Command, fields_of({{"__label", label}})}), want) << label;
  EXPECT_EQ(dialogs::shown_title(Dialog{1, DialogKind::About, {}}), "About Brevanto") << "no entry: English";
  // The place key: per command, else per kind.
  const Dialog blur{1, DialogKind::Command, fields_of({{"__command", "filter.gaussianBlur"}})};
  const Dialog blur2{7, DialogKind::Command, fields_of({{"__command", "filter.gaussianBlur"}, {"radius", 2}})};
  const Dialog other{2, DialogKind::Command, fields_of({{"__command", "filter.median"}})};
  const Dialog about{3, DialogKind::About, {}}, about2{4, DialogKind::About, fields_of({{"systemInfo", true}})};
  EXPECT_EQ(dialogs::place_key(blur), dialogs::place_key(blur2));
  EXPECT_NE(dialogs::place_key(blur), dialogs::place_key(other));
  EXPECT_EQ(dialogs::place_key(about), dialogs::place_key(about2));
  EXPECT_NE(dialogs::place_key(about), dialogs::place_key(Dialog{5, DialogKind::Error, {}}));
}

std::vector<std::uint64_t> ids(const BrevantoApp& app) {
  std::vector<std::uint64_t> out;
  for (const Dialog& d : app.ui.dialogs) out.push_back(d.id);
  return out;
}

TEST(DialogConfirm, TheFixedTextsAndWhatStaysOnTheStack) {
  auto app = new_app();
  UiState& ui = app->ui;
  const std::uint64_t about = ui.open_dialog(DialogKind::About, {});
  const std::uint64_t error = ui.open_dialog(DialogKind::Error, fields_of({{"message", "x"}}));
  const std::uint64_t numeric = ui.open_dialog(DialogKind::Command, fields_of({{"__command", 5}}));
  const std::uint64_t bare = ui.open_dialog(DialogKind::Command, fields_of({{"__label", "Nothing"}}));
  EXPECT_EQ(dialogs::confirm(*app, 99).error(), "no dialog 99");
  EXPECT_EQ(dialogs::cancel(*app, 99).error(), "no dialog 99");
  EXPECT_EQ(ids(*app), (std::vector<std::uint64_t>{about, error, numeric, bare}));
  EXPECT_EQ(dialogs::confirm(*app, about), CommandResult(json::Value()));
  EXPECT_EQ(dialogs::confirm(*app, error), CommandResult(json::Value()));
  EXPECT_EQ(dialogs::confirm(*app, numeric).error(), "dialog has no command");
  EXPECT_EQ(dialogs::confirm(*app, bare).error(), "dialog has no command");
  EXPECT_TRUE(ui.dialogs.empty()) << "dialogs with nothing to run close on OK";
  EXPECT_EQ(dialogs::confirm(*app, about).error(), "no dialog " + std::to_string(about));
}

TEST(DialogConfirm, APlainFormRunsItsCommandAndStaysOpenWhileRefused) {
  auto app = new_app();
  UiState& ui = app->ui;
  const std::uint64_t good = ui.open_dialog(
      DialogKind::Command,
      fields_of({{"__command", "prefs.set"}, {"__label", "Theme"}, {"path", "interface.theme"}, {"value", "classic"}}));
  const std::uint64_t bad = ui.open_dialog(
      DialogKind::Command, fields_of({{"__command", "prefs.set"}, {"path", "interface.noSuchKey"}, {"value", 1}}));
  // Refused: the record keeps the entries and shows the error; the status line has it too.
  const CommandResult refused = dialogs::confirm(*app, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(ids(*app), (std::vector<std::uint64_t>{good, bad}));
  const json::Object& kept = ui.dialogs.back().fields;
  EXPECT_EQ(*kept.at("path").if_string(), "interface.noSuchKey");
  EXPECT_EQ(*kept.at(std::string(dialogs::kErrorKey)).if_string(), refused.error());
  EXPECT_EQ(ui.status, refused.error());
  EXPECT_TRUE(ui.status_is_error);
  // Cancel still closes it.
  EXPECT_TRUE(dialogs::cancel(*app, bad));
  // Accepted: the visible fields were the parameters; the dialog is gone.
  ASSERT_TRUE(dialogs::confirm(*app, good));
  EXPECT_EQ(app->session->prefs->interface.theme, prefs::Theme::Classic);
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST(DialogConfirm, OwnersComeFirstAndNestedPickersMustBeAnsweredFirst) {
  auto app = new_app();
  UiState& ui = app->ui;
  ui.tool_options = ToolOptions{};
  ui.selection_mode = 3;
  const std::uint64_t reset = ui.open_dialog(
      DialogKind::Command, fields_of({{std::string(tool_reset::kOwnerKey).c_str(), true}, {"__command", "nothing.here"}}));
  EXPECT_EQ(dialogs::confirm(*app, reset), CommandResult(json::Value(json::Object{{"reset", "all"}})))
      << "the tool-reset owner takes it before its \"__command\"";
  EXPECT_EQ(ui.selection_mode, 0);
  EXPECT_TRUE(ui.dialogs.empty());

  // A Layer Style colour picker ties to its dialog only through an unsigned integer.
  const std::uint64_t style = ui.open_dialog(DialogKind::Command, fields_of({{"__command", "prefs.set"}}));
  for (const json::Value& parent : {json::Value(-1), json::Value(1.5), json::Value(std::to_string(style))}) {
    ui.open_dialog(DialogKind::Command, fields_of({{"__layerStyleColor", json::Object{{"parent", parent}}}}));
    const CommandResult r = dialogs::confirm(*app, style);
    ASSERT_FALSE(r) << "prefs.set without parameters is refused";
    EXPECT_NE(r.error(), "confirm or cancel the Layer Style color picker first");
    ui.dialogs.pop_back();
    ASSERT_EQ(ui.dialogs.back().id, style) << "refused: still open";
  }
  const std::uint64_t picker =
      ui.open_dialog(DialogKind::Command, fields_of({{"__layerStyleColor", json::Object{{"parent", style}}}}));
  const std::vector<std::uint64_t> before = ids(*app);
  EXPECT_EQ(dialogs::confirm(*app, style).error(), "confirm or cancel the Layer Style color picker first");
  EXPECT_EQ(ids(*app), before) << "both stay open";
  // Cancelling the Layer Style dialog takes its picker along.
  EXPECT_TRUE(dialogs::cancel(*app, style));
  const std::vector<std::uint64_t> left = ids(*app);
  EXPECT_TRUE(std::find(left.begin(), left.end(), picker) == left.end());
}

TEST(DialogCancel, RemovesTheDialogWithItsPickersAndKeepsTheOrder) {
  auto app = new_app();
  UiState& ui = app->ui;
  const std::uint64_t a = ui.open_dialog(DialogKind::About, {});
  const std::uint64_t guide = ui.open_dialog(DialogKind::Command, fields_of({{"__guideLayout", true}}));
  const std::uint64_t b = ui.open_dialog(DialogKind::Error, {});
  const std::uint64_t p1 = ui.open_dialog(DialogKind::Command, fields_of({{"__colorPicker", true}, {"__dialog", guide}}));
  const std::uint64_t c = ui.open_dialog(DialogKind::Error, {});
  const std::uint64_t p2 = ui.open_dialog(DialogKind::Command, fields_of({{"__colorPicker", true}, {"__dialog", guide}}));
  (void)p1;
  (void)p2;
  EXPECT_EQ(dialogs::confirm(*app, guide).error(), "confirm or cancel the guide color picker first");
  EXPECT_EQ(ui.dialogs.size(), 6u);
  ASSERT_TRUE(dialogs::cancel(*app, guide));
  EXPECT_EQ(ids(*app), (std::vector<std::uint64_t>{a, b, c}));
  ASSERT_TRUE(dialogs::cancel(*app, b)) << "a dialog from the middle";
  EXPECT_EQ(ids(*app), (std::vector<std::uint64_t>{a, c}));
  EXPECT_EQ(dialogs::cancel(*app, b).error(), "no dialog " + std::to_string(b));
  EXPECT_EQ(ids(*app), (std::vector<std::uint64_t>{a, c}));
}

TEST(DialogConfirm, NewDocumentCreatesTheDocumentOrKeepsTheEntries) {
  auto app = new_app();
  UiState& ui = app->ui;
  json::Object bad = UiState::new_document_fields();
  bad["width"] = 0;
  const std::uint64_t refused = ui.open_dialog(DialogKind::NewDocument, bad);
  ASSERT_FALSE(dialogs::confirm(*app, refused));
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].fields.at("width"), json::Value(0)) << "the entries are kept";
  EXPECT_TRUE(app->session->docs.empty());
  ui.dialogs[0].fields["width"] = 64;
  ui.dialogs[0].fields["height"] = 32;
  ASSERT_TRUE(dialogs::confirm(*app, refused));
  EXPECT_TRUE(ui.dialogs.empty());
  ASSERT_EQ(app->session->docs.size(), 1u);
  EXPECT_EQ(app->session->docs[0].doc->width, 64u);
}

TEST(DialogCommand, OpenCommandDialogPushesJustTheCommandAndLabel) {
  auto app = new_app();
  const std::uint64_t id = dialogs::open_command_dialog(*app, "type.warpText", "Warp Text\u2026");
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(app->ui.dialogs[0].id, id);
  EXPECT_EQ(app->ui.dialogs[0].fields,
            fields_of({{"__command", "type.warpText"}, {"__label", "Warp Text\u2026"}}));
  EXPECT_EQ(app->ui.next_dialog_id, id + 1);
}

// ---- Frames --------------------------------------------------------------------------------

constexpr ui::Color32 kClear = ui::Color32::opaque(200, 200, 200);

// The host drawn alone over a light grey window, frame by frame, pixels read back.
struct HostWindow {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app = new_app();
  std::vector<dialogs::Owner> owners;
  std::vector<ui::AccessNode> nodes;
  std::vector<std::uint8_t> px;
  std::uint32_t width = 0;
  std::optional<double> repaint;  // the last frame's repaint wish
  bool text_input = false;        // whether the last frame asked for text input

  static std::unique_ptr<HostWindow> make() {
    ui::FrameRunnerOptions o;
    o.width = 800;
    o.height = 600;
    o.clear = kClear;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<HostWindow>();
    w->runner = std::move(*made);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    return w;
  }
  ui::Context& ctx() { return runner->ctx(); }
  void frame(std::vector<ui::Event> events = {}) {
    const ui::FullOutput out = runner->frame(std::move(events), [&](ui::Ui& ui) { dialogs::show_with(*app, ui, owners); });
    nodes = out.accessibility;
    repaint = out.repaint_after;
    text_input = out.wants_text_input;
  }
  // Frames only while the last one asked for an immediate repaint (what an idle program
  // draws without input); how many were drawn.
  int idle(int limit = 12) {
    int n = 0;
    while (n < limit && repaint && *repaint == 0.0) {
      frame();
      ++n;
    }
    return n;
  }
  void settle(int n = 30) {
    for (int i = 0; i < n; ++i) frame();
    auto got = runner->read_pixels();
    ASSERT_TRUE(got);
    px = std::move(*got);
    width = runner->target().width();
  }
  std::array<int, 3> at(float x, float y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
  }
  void key(ui::Key k, ui::Modifiers mods = {}) {
    frame({ui::event::KeyEv{k, true, false, mods}});
    frame({ui::event::KeyEv{k, false, false, mods}});
  }
  void click(ui::Vec2 at) {
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  }
  // The node with this label inside `within`.
  std::optional<ui::AccessNode> node(std::string_view label, std::optional<ui::Rect> within = std::nullopt) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label && (!within || within->contains(n.rect.center()))) return n;
    return std::nullopt;
  }
  void place(std::uint64_t id, float x, float y) { ctx().memory().insert_temp(dialogs::window_id(id), DialogPlace{x, y}); }
};

#define HOST_OR_SKIP(w)                     \
  auto w = HostWindow::make();              \
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU"

// Close to a colour within 3 per channel.
::testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(got[c] - want[c]) > 3)
      return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2] << " vs " << want[0] << ","
                                           << want[1] << "," << want[2];
  return ::testing::AssertionSuccess();
}
int dim(int v) { return static_cast<int>(std::lround(v * (155.0 / 255.0))); }

TEST(DialogHostFrames, TheStackDrawsBottomToTopWithOneBackdropBelowTheTop) {
  HOST_OR_SKIP(w);
  w->settle(2);
  // The window's own background with no dialog.
  const std::array<int, 3> bg = w->at(790, 590);
  ASSERT_TRUE(near(w->at(5, 5), bg)) << "nothing drawn for an empty stack";
  EXPECT_TRUE(dialogs::rects(w->ctx()).empty());
  const std::array<int, 3> dimmed{dim(bg[0]), dim(bg[1]), dim(bg[2])};

  const std::uint64_t low = w->app->ui.open_dialog(DialogKind::Error, fields_of({{"message", "lower"}}));
  w->place(low, 20, 20);
  w->settle(3);  // the window's first frame only measures it; the backdrop stands from the next
  ASSERT_EQ(dialogs::rects(w->ctx()).size(), 1u);
  const ui::Rect low_rect = dialogs::rects(w->ctx())[0];
  const ui::Vec2 low_probe{low_rect.min.x + 12.0f, low_rect.max.y - 12.0f};
  const std::array<int, 3> low_alone = w->at(low_probe.x, low_probe.y);
  EXPECT_TRUE(near(w->at(790, 590), dimmed)) << "the backdrop below one dialog";
  EXPECT_FALSE(near(low_alone, dimmed)) << "the dialog itself is above the backdrop";

  const std::uint64_t top = w->app->ui.open_dialog(DialogKind::Error, fields_of({{"message", "upper"}}));
  w->place(top, 420, 300);
  w->settle(3);
  const std::vector<ui::Rect> rs = dialogs::rects(w->ctx());
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_FALSE(rs[1].contains(low_probe));
  EXPECT_TRUE(near(w->at(790, 5), dimmed)) << "one backdrop, not one per dialog";
  EXPECT_TRUE(near(w->at(low_probe.x, low_probe.y), {dim(low_alone[0]), dim(low_alone[1]), dim(low_alone[2])}))
      << "the lower dialog lies below the backdrop";
  const ui::Vec2 top_probe{rs[1].min.x + 12.0f, rs[1].max.y - 12.0f};
  EXPECT_TRUE(near(w->at(top_probe.x, top_probe.y), low_alone)) << "the top dialog above it, undimmed";
  EXPECT_TRUE(w->node("upper").has_value());
  EXPECT_TRUE(w->node("lower").has_value());
  // The last dialog gone, the window is clear again.
  ASSERT_TRUE(dialogs::cancel(*w->app, top));
  ASSERT_TRUE(dialogs::cancel(*w->app, low));
  w->settle(3);
  EXPECT_TRUE(near(w->at(790, 590), bg));
  EXPECT_TRUE(dialogs::rects(w->ctx()).empty());
}

// The Select and Mask workspace previews on the canvas: it opens against the canvas's right
// edge rather than centred over the image, and the canvas around it is not dimmed, so that
// its Black & White view shows white as white.
TEST(DialogHostFrames, SelectAndMaskOpensBesideTheImageOverAnUndimmedCanvas) {
  HOST_OR_SKIP(w);
  w->settle(2);
  const std::array<int, 3> bg = w->at(20, 590);
  w->app->canvas_area = ui::Rect{{40, 50}, {700, 560}};
  (void)w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__command", "select.refineEdge"}}));
  w->settle(3);
  const std::vector<ui::Rect> rs = dialogs::rects(w->ctx());
  ASSERT_EQ(rs.size(), 1u);
  // Its window's right edge 12 points inside the canvas's and its top 12 below the
  // canvas's top: the rectangle the host reports (the window and a margin around it) is
  // as far from the canvas's right edge as from its top, less than 12 points.
  const float right_gap = 700.0f - rs[0].max.x, top_gap = rs[0].min.y - 50.0f;
  EXPECT_FLOAT_EQ(right_gap, top_gap) << rs[0].min.x << "," << rs[0].min.y << " " << rs[0].width();
  EXPECT_GE(top_gap, 0.0f);
  EXPECT_LT(top_gap, 12.0f);
  EXPECT_TRUE(near(w->at(20, 590), bg)) << "no backdrop below the workspace";
  // Another dialog keeps the backdrop.
  w->app->ui.dialogs.clear();
  (void)w->app->ui.open_dialog(DialogKind::Error, fields_of({{"message", "dimmed"}}));
  w->settle(3);
  EXPECT_TRUE(near(w->at(20, 590), {dim(bg[0]), dim(bg[1]), dim(bg[2])}));
}

// A command's form lays no backdrop over the canvas it acts on, so the canvas shows a
// preview's own pixels (a filter's generic and summary forms, an adjustment's dialog, Fill,
// Content-Aware Fill's form, the form of a command that is no filter, such as Find Layers);
// a prompt and a message keep the backdrop.
TEST(DialogHostFrames, AFiltersFormLeavesTheCanvasItPreviewsUndimmed) {
  HOST_OR_SKIP(w);
  w->settle(2);
  const std::array<int, 3> bg = w->at(20, 590);
  const std::array<int, 3> dimmed{dim(bg[0]), dim(bg[1]), dim(bg[2])};
  ASSERT_FALSE(near(bg, dimmed)) << "the probe must tell the backdrop apart";
  std::optional<json::Object> twirl = command_forms::form_record("filter.distort.twirl");
  std::optional<json::Object> flare = command_forms::form_record("filter.render.lensFlare");
  ASSERT_TRUE(twirl && flare);
  json::Object summary = fields_of({{"__command", "filter.blur.gaussianBlur"}, {"__filter", true},
                                    {"__preview", true}, {"__spec", "{\"radius\":0.1..250=1}"}});
  std::optional<json::Object> adjustment = adjust_dialog::record_for(*w->app, "image.adjustments.levels");
  ASSERT_TRUE(adjustment);
  struct Case {
    const char* name;
    json::Object fields;
    DialogKind kind;
    bool undimmed;
  };
  const std::vector<Case> cases{{"Twirl's form", *twirl, DialogKind::Command, true},
                                {"Lens Flare's form", *flare, DialogKind::Command, true},
                                {"a summary form of a filter", summary, DialogKind::Command, true},
                                {"an adjustment dialog", *adjustment, DialogKind::Command, true},
                                {"Fill", fields_of({{"__fill", true}, {"__command", "edit.fill"}}), DialogKind::Command, true},
                                {"Content-Aware Fill's form",
                                 command_forms::summary_record("{\"fillMode\":\"auto\"|\"rectangular\"=\"auto\"}",
                                                               fields_of({{"__command", "edit.contentAwareFill"},
                                                                          {"__preview", true}})),
                                 DialogKind::Command, true},
                                {"Find Layers' form",
                                 command_forms::summary_record("{\"name\":text}", fields_of({{"__command", "select.findLayers"}})),
                                 DialogKind::Command, true},
                                {"a prompt", fields_of({{"__deleteLayer", true}, {"__command", "layer.delete"}, {"message", "Delete?"}}),
                                 DialogKind::Command, false},
                                {"a message", fields_of({{"message", "dimmed"}}), DialogKind::Error, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->app->ui.dialogs.clear();
    (void)w->app->ui.open_dialog(c.kind, c.fields);
    w->settle(3);
    ASSERT_EQ(dialogs::rects(w->ctx()).size(), 1u);
    EXPECT_TRUE(near(w->at(20, 590), c.undimmed ? bg : dimmed))
        << w->at(20, 590)[0] << "," << w->at(20, 590)[1] << "," << w->at(20, 590)[2];
  }
  // A message over a filter's form: the backdrop stands below the message again.
  w->app->ui.dialogs.clear();
  (void)w->app->ui.open_dialog(DialogKind::Command, *twirl);
  (void)w->app->ui.open_dialog(DialogKind::Error, fields_of({{"message", "over the form"}}));
  w->settle(3);
  EXPECT_TRUE(near(w->at(20, 590), dimmed));
}

// While a dialog is shown text input stays on whichever widget has the keyboard, so that
// a digit typed right after the Tab to a field is made into a character by the window
// system before the pass that moves the keyboard runs.
TEST(DialogHostFrames, AShownDialogKeepsTextInputOn) {
  HOST_OR_SKIP(w);
  w->settle(2);
  EXPECT_FALSE(w->text_input) << "no dialog, no field";
  const std::uint64_t a =
      w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__command", "prefs.set"}, {"path", "interface.theme"}, {"value", "studio"}}));
  for (int i = 0; i < 4; ++i) {
    w->frame();
    EXPECT_TRUE(w->text_input) << "frame " << i;
  }
  w->key(ui::Key::Escape);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  w->frame();
  EXPECT_FALSE(w->text_input) << "the dialog is gone";
  (void)a;
}

TEST(DialogHostFrames, OnlyTheTopDialogTakesPointerEscapeAndEnter) {
  HOST_OR_SKIP(w);
  UiState& ui = w->app->ui;
  auto theme_form = [](const char* theme) {
    return fields_of({{"__command", "prefs.set"}, {"path", "interface.theme"}, {"value", theme}});
  };
  const std::uint64_t a = ui.open_dialog(DialogKind::Command, theme_form("classic"));
  const std::uint64_t b = ui.open_dialog(DialogKind::Command, theme_form("studio"));
  w->place(a, 20, 20);
  w->place(b, 400, 300);
  w->settle(5);
  const std::vector<ui::Rect> rs = dialogs::rects(w->ctx());
  ASSERT_EQ(rs.size(), 2u);
  const auto lower_cancel = w->node("Cancel", rs[0]);
  ASSERT_TRUE(lower_cancel.has_value());
  w->click(lower_cancel->rect.center());
  w->frame();
  EXPECT_EQ(ids(*w->app), (std::vector<std::uint64_t>{a, b})) << "a click on a lower dialog does nothing";
  // A click on the backdrop closes nothing.
  w->click({790.0f, 590.0f});
  w->frame();
  EXPECT_EQ(ids(*w->app), (std::vector<std::uint64_t>{a, b}));
  // The same click on the top dialog's Cancel closes it, and nothing runs.
  const auto top_cancel = w->node("Cancel", rs[1]);
  ASSERT_TRUE(top_cancel.has_value());
  w->click(top_cancel->rect.center());
  w->frame();
  EXPECT_EQ(ids(*w->app), (std::vector<std::uint64_t>{a}));
  EXPECT_EQ(w->app->session->prefs->interface.theme, prefs::Theme::ProMedium);
  // Enter confirms the dialog now on top, through its command.
  const std::uint64_t d = ui.open_dialog(DialogKind::Command, theme_form("studio"));
  w->settle(3);
  w->key(ui::Key::Enter);
  w->frame();
  EXPECT_EQ(ids(*w->app), (std::vector<std::uint64_t>{a})) << "only the top one";
  EXPECT_EQ(w->app->session->prefs->interface.theme, prefs::Theme::Studio);
  (void)d;
  // Escape cancels one dialog per press.
  const std::uint64_t c = ui.open_dialog(DialogKind::About, {});
  w->settle(3);
  w->key(ui::Key::Escape);
  EXPECT_EQ(ids(*w->app), (std::vector<std::uint64_t>{a}));
  (void)c;
  w->key(ui::Key::Escape);
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_EQ(w->app->session->prefs->interface.theme, prefs::Theme::Studio) << "cancelled: nothing ran";
}

TEST(DialogHostFrames, EscapeIsIgnoredWhileADropDownOfTheTopDialogIsOpen) {
  HOST_OR_SKIP(w);
  std::string choice = "one";
  w->owners.push_back({"__form", nullptr, [&](BrevantoApp&, ui::Ui& u, json::Object&, bool) {
                         (void)widgets::dropdown(u, "choice", choice,
                                                 std::vector<std::pair<std::string, std::string>>{{"one", "One"}, {"two", "Two"}}, 160.0f);
                         return std::optional<Outcome>();
                       }});
  const std::uint64_t id = w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__form", true}, {"__command", "x"}}));
  w->settle(3);
  std::optional<ui::AccessNode> combo;
  for (const ui::AccessNode& n : w->nodes)
    if (n.label.find("One") != std::string::npos) combo = n;
  ASSERT_TRUE(combo.has_value());
  w->click(combo->rect.center());
  w->settle(3);
  ASSERT_EQ(w->ctx().imgui()->OpenPopupStack.Size, 2) << "the list is open above the dialog";
  w->key(ui::Key::Escape);
  EXPECT_EQ(ids(*w->app), (std::vector<std::uint64_t>{id})) << "the dialog stays while its list is open";
  // The list closed (a click on its button), Escape cancels the dialog.
  w->click(combo->rect.center());
  w->settle(3);
  ASSERT_EQ(w->ctx().imgui()->OpenPopupStack.Size, 1);
  w->key(ui::Key::Escape);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
}

TEST(DialogHostFrames, DraggedPlacesAreRememberedAcrossARestartAndClamped) {
  std::string saved;
  DialogPlace dragged_to;
  {
    HOST_OR_SKIP(w);
    const std::uint64_t id =
        w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__command", "filter.median"}, {"__label", "Median\u2026"}}));
    w->settle(3);
    const DialogPlace* start = w->ctx().memory().get_temp<DialogPlace>(dialogs::window_id(id));
    ASSERT_NE(start, nullptr) << "the first shown frame stores the centred place";
    const DialogPlace centred = *start;
    // The title row, the drag handle, runs along the top of the dialog.
    const ui::Rect r0 = dialogs::rects(w->ctx())[0];
    const ui::Vec2 from{r0.min.x + 60.0f, r0.min.y + 26.0f};
    w->frame({ui::event::PointerMoved{from}});
    w->frame({ui::event::PointerButtonEv{from, ui::PointerButton::Primary, true, {}}});
    w->frame({ui::event::PointerMoved{{from.x - 8.0f, from.y}}});
    for (int i = 1; i <= 5; ++i) w->frame({ui::event::PointerMoved{{from.x - 8.0f - 20.0f * i, from.y - 10.0f * i}}});
    w->frame({ui::event::PointerButtonEv{{from.x - 108.0f, from.y - 50.0f}, ui::PointerButton::Primary, false, {}}});
    w->settle(2);
    dragged_to = *w->ctx().memory().get_temp<DialogPlace>(dialogs::window_id(id));
    EXPECT_NEAR(dragged_to.x, centred.x - 108.0f, 1.0f);
    EXPECT_NEAR(dragged_to.y, centred.y - 50.0f, 1.0f);
    const ui::Rect r1 = dialogs::rects(w->ctx())[0];
    EXPECT_NEAR(r1.min.x - r0.min.x, dragged_to.x - centred.x, 1.0f) << "the window is where its place says";
    const Dialog d{id, DialogKind::Command, fields_of({{"__command", "filter.median"}})};
    const DialogPlace* remembered = w->ctx().memory().get_persisted<DialogPlace>(dialogs::place_key(d));
    ASSERT_NE(remembered, nullptr);
    EXPECT_EQ(*remembered, dragged_to);
    saved = w->ctx().memory().save();
  }
  // A new run: the same command's dialog opens at the remembered place; another command's
  // dialog opens centred.
  HOST_OR_SKIP(w);
  ASSERT_TRUE(w->ctx().memory().load(saved));
  const std::uint64_t again =
      w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__command", "filter.median"}, {"__label", "Median\u2026"}}));
  w->settle(3);
  const DialogPlace* reopened = w->ctx().memory().get_temp<DialogPlace>(dialogs::window_id(again));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(*reopened, dragged_to);
  ASSERT_TRUE(dialogs::cancel(*w->app, again));
  const std::uint64_t other =
      w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__command", "filter.minimum"}, {"__label", "Minimum\u2026"}}));
  w->settle(3);
  const ui::Rect r = dialogs::rects(w->ctx())[0];
  EXPECT_NEAR(r.center().x, 400.0f, 2.0f) << "another command's dialog is centred";
  EXPECT_NEAR(r.center().y, 300.0f, 2.0f);
  ASSERT_TRUE(dialogs::cancel(*w->app, other));
  // A remembered place beyond a smaller window is clamped back into it.
  const Dialog far{0, DialogKind::About, {}};
  w->ctx().memory().insert_persisted(dialogs::place_key(far), DialogPlace{5000.0f, -40.0f});
  const std::uint64_t about = w->app->ui.open_dialog(DialogKind::About, {});
  w->settle(3);
  const DialogPlace* clamped = w->ctx().memory().get_temp<DialogPlace>(dialogs::window_id(about));
  ASSERT_NE(clamped, nullptr);
  const ui::Rect ar = dialogs::rects(w->ctx())[0];
  EXPECT_GT(clamped->x, 0.0f);
  EXPECT_LE(clamped->x, 800.0f - 700.0f) << "the About box is at least 700 wide";
  EXPECT_EQ(clamped->y, 0.0f);
  EXPECT_LE(ar.max.x, 800.0f + 20.0f) << "inside the window, but for the margin the rectangle adds";
}

// A form taller than the window: the title and the button row stay inside the window and
// the window itself is not scrolled; only the form's body scrolls. OK works as it stands.
TEST(DialogHostFrames, AFormTallerThanTheWindowKeepsItsTitleAndButtonsInside) {
  HOST_OR_SKIP(w);
  const float bottom = 600.0f;
  for (const bool focus_last : {false, true}) {
    SCOPED_TRACE(focus_last ? "the last field takes the focus" : "labels only");
    w->owners.clear();
    w->owners.push_back({"__form", nullptr, [focus_last](BrevantoApp&, ui::Ui& u, json::Object&, bool) {
                           for (int i = 0; i < 60; ++i) u.label("row " + std::to_string(i));
                           std::string text = "end";
                           if (focus_last) (void)u.text_edit("##last", text);
                           return std::optional<Outcome>();
                         }});
    w->app->session->prefs->interface.theme = prefs::Theme::ProMedium;
    const std::uint64_t id = w->app->ui.open_dialog(
        DialogKind::Command, fields_of({{"__form", true}, {"__command", "prefs.set"}, {"path", "interface.theme"},
                                        {"value", "studio"}}));
    w->settle(6);
    ImGuiContext* g = w->ctx().imgui();
    ASSERT_EQ(g->OpenPopupStack.Size, 1);
    const ImGuiWindow* win = g->OpenPopupStack[0].Window;
    ASSERT_NE(win, nullptr);
    EXPECT_GE(win->Pos.y, 0.0f);
    EXPECT_LE(win->Pos.y + win->Size.y, bottom) << "the window fits";
    EXPECT_EQ(win->Scroll.y, 0.0f) << "the window itself is not scrolled: its title is shown";
    ASSERT_EQ(dialogs::rects(w->ctx()).size(), 1u);
    EXPECT_GE(dialogs::rects(w->ctx())[0].min.y + 20.0f, win->Pos.y) << "the title row at the window's top";
    const auto ok = w->node("OK");
    ASSERT_TRUE(ok.has_value());
    EXPECT_GE(ok->rect.min.y, win->Pos.y);
    EXPECT_LE(ok->rect.max.y, std::min(bottom, win->Pos.y + win->Size.y)) << "OK is reachable without scrolling";
    w->click(ok->rect.center());
    w->frame();
    EXPECT_TRUE(w->app->ui.dialogs.empty()) << "OK answered the dialog";
    EXPECT_EQ(w->app->session->prefs->interface.theme, prefs::Theme::Studio);
    (void)id;
    w->settle(2);
  }
}

// A dialog with three text fields that register with the Tab order.
struct TabForm {
  std::vector<ui::Id> ids;
  void install(HostWindow& w) {
    w.owners.push_back({"__form", nullptr, [this](BrevantoApp&, ui::Ui& u, json::Object& r, bool) {
                          ids.clear();
                          for (const char* key : {"a", "b", "c"}) {
                            std::string text = r[key].if_string() ? *r[key].if_string() : std::string();
                            const ui::Response resp = u.text_edit(std::string("##") + key, text);
                            if (resp.changed) r[key] = json::Value(text);
                            if (resp.enabled) interface::field_tab::register_(u.ctx(), resp.id);
                            if (resp.gained_focus) interface::field_tab::select_all(u.ctx(), resp.id, text);
                            ids.push_back(resp.id);
                          }
                          return std::optional<Outcome>();
                        }});
  }
};

TEST(DialogHostFrames, TabCyclesTheTopDialogsFieldsAndSelectsTheirText) {
  HOST_OR_SKIP(w);
  TabForm form;
  form.install(*w);
  w->app->ui.open_dialog(DialogKind::Command,
                         fields_of({{"__form", true}, {"__command", "x"}, {"a", "10"}, {"b", "\u00e9t\u00e9\u4e2d"}, {"c", "3"}}));
  w->settle(3);
  ASSERT_EQ(form.ids.size(), 3u);
  auto focused = [&] { return w->ctx().focused_id(); };
  EXPECT_FALSE(focused().has_value() && *focused() == form.ids[1]);
  w->key(ui::Key::Tab);
  w->frame();
  ASSERT_TRUE(focused().has_value());
  // The first frame focuses the first field of a form; Tab goes from it to the second.
  EXPECT_EQ(*focused(), form.ids[1]);
  w->key(ui::Key::Tab);
  w->frame();
  EXPECT_EQ(*focused(), form.ids[2]);
  w->key(ui::Key::Tab);
  w->frame();
  EXPECT_EQ(*focused(), form.ids[0]) << "Tab wraps from the last field to the first";
  w->key(ui::Key::Tab, ui::Modifiers::shift_only());
  w->frame();
  EXPECT_EQ(*focused(), form.ids[2]) << "Shift+Tab wraps from the first to the last";
  w->key(ui::Key::Tab, ui::Modifiers::shift_only());
  w->frame();
  EXPECT_EQ(*focused(), form.ids[1]);
  // The field reached has all its text selected: typing replaces it.
  w->frame({ui::event::Text{"7"}});
  w->frame();
  EXPECT_EQ(*w->app->ui.dialogs[0].fields.at("b").if_string(), "7");
  // Two presses in one frame step by one.
  w->frame({ui::event::KeyEv{ui::Key::Tab, true, false, {}}, ui::event::KeyEv{ui::Key::Tab, true, true, {}}});
  w->frame({ui::event::KeyEv{ui::Key::Tab, false, false, {}}});
  w->frame();
  EXPECT_EQ(*focused(), form.ids[2]);
}

// The generic parameter form's number and text fields are in the Tab order, in drawing
// order: the field reached has its text selected, so typing replaces the value.
TEST(DialogHostFrames, TheGenericFormsFieldsTakePartInTab) {
  HOST_OR_SKIP(w);
  w->owners = dialogs::body_owners();
  w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__form", true},
                                                         {"__command", "x"},
                                                         {"amount", json::Value(2.5)},
                                                         {"name", "abc"},
                                                         {"radius", 3},
                                                         {"wrap", true}}));
  w->settle(3);  // the first field (amount) has the focus
  const json::Object& f = w->app->ui.dialogs.at(0).fields;
  auto type = [&](const char* text) {
    w->frame({ui::event::Text{text}});
    w->settle(2);
  };
  auto tab = [&](bool back = false) {
    w->key(ui::Key::Tab, back ? ui::Modifiers::shift_only() : ui::Modifiers{});
    w->settle(2);
  };
  tab();
  type("xyz");
  EXPECT_EQ(*f.at("name").if_string(), "xyz") << "the text field's old text was selected";
  tab();
  type("7");
  EXPECT_EQ(f.at("radius").if_number()->as_i64(), 7) << "the number's old text was selected";
  EXPECT_EQ(*f.at("name").if_string(), "xyz");
  tab();  // past the check box, wrapping to the first field
  type("4.5");
  EXPECT_EQ(f.at("amount").if_number()->as_f64(), 4.5);
  tab(true);  // Shift+Tab wraps back to the last field
  type("9");
  EXPECT_EQ(f.at("radius").if_number()->as_i64(), 9);
  EXPECT_EQ(f.at("amount").if_number()->as_f64(), 4.5);
  EXPECT_EQ(*f.at("wrap").if_bool(), true);
}

// Typing into a form faster than the program draws: the keys of "200", Tab, "3", Tab,
// "999", Return (each a press, its text and a release) arrive in one batch, two or three
// events a frame, or one a frame, also from the frame after the form's first one. However they fall into frames, every character lands in
// the field it was typed into and Return comes after them: the form holds amount 200,
// radius 3 and threshold 999, and OK is refused (the threshold is past 0..255), as with
// slow typing.
TEST(DialogHostFrames, FastTypingIntoAFormReachesEachFieldInOrder) {
  const std::optional<json::Object> record = command_forms::form_record("filter.sharpen.unsharpMask");
  ASSERT_TRUE(record.has_value());
  std::vector<ui::Event> typed;
  auto press = [&](ui::Key k, const char* text = nullptr) {
    typed.emplace_back(ui::event::KeyEv{k, true, false, {}});
    if (text != nullptr) typed.emplace_back(ui::event::Text{text});
    typed.emplace_back(ui::event::KeyEv{k, false, false, {}});
  };
  auto digits = [&](const char* s) {
    for (const char* c = s; *c != '\0'; ++c)
      press(static_cast<ui::Key>(static_cast<int>(ui::Key::Num0) + (*c - '0')), std::string(1, *c).c_str());
  };
  digits("200");
  press(ui::Key::Tab);
  digits("3");
  press(ui::Key::Tab);
  digits("999");
  press(ui::Key::Enter);
  struct Case {
    std::size_t per_frame;
    bool at_once;  // typed from the frame after the form's first one
  };
  for (const Case c : {Case{typed.size(), false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{5, false},
                       Case{typed.size(), true}, Case{2, true}}) {
    const std::size_t per_frame = c.per_frame;
    SCOPED_TRACE("events per frame: " + std::to_string(per_frame) + (c.at_once ? ", at once" : ""));
    HOST_OR_SKIP(w);
    w->owners = dialogs::body_owners();
    (void)w->app->session->add_document(Document::with_background(
        "typed", 8, 8, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f}));
    w->app->ui.open_dialog(DialogKind::Command, *record);
    // The first frame asks the toolkit to focus the first field (amount); a few frames
    // later it is being edited.
    w->settle(c.at_once ? 1 : 4);
    for (std::size_t i = 0; i < typed.size(); i += per_frame)
      w->frame(std::vector<ui::Event>(typed.begin() + static_cast<std::ptrdiff_t>(i),
                                      typed.begin() + static_cast<std::ptrdiff_t>(std::min(typed.size(), i + per_frame))));
    (void)w->idle(40);
    if (w->app->ui.dialogs.size() != 1u) {
      ADD_FAILURE() << "OK ran the filter";
      continue;
    }
    const json::Object& f = w->app->ui.dialogs[0].fields;
    EXPECT_EQ(f.at("amount").if_number()->as_f64(), 200.0);
    EXPECT_EQ(f.at("radius").if_number()->as_f64(), 3.0);
    EXPECT_EQ(f.at("threshold").if_number()->as_f64(), 999.0);
    const auto error = f.find(std::string(dialogs::kErrorKey));
    ASSERT_NE(error, f.end()) << "no refusal shown";
    ASSERT_NE(error->second.if_string(), nullptr);
    EXPECT_NE(error->second.if_string()->find("threshold"), std::string::npos) << *error->second.if_string();
  }
}

// The Preferences dialog is drawn in the language chosen in its values (the preview of the
// choice); lower dialogs and everything after the stack keep the interface's own language.
TEST(DialogHostFrames, ThePreferencesDialogIsDrawnInTheLanguageBeingChosen) {
  HOST_OR_SKIP(w);
  std::vector<std::string> seen_prefs, seen_form;
  w->owners.push_back({"prefs", [](const json::Object& r) { return r.contains("__prefsui"); },
                       [&](BrevantoApp&, ui::Ui&, json::Object&, bool) {
                         seen_prefs.emplace_back(i18n::CURRENT.code());
                         return std::optional<Outcome>();
                       }});
  w->owners.push_back({"__form", [](const json::Object& r) { return r.contains("__form"); },
                       [&](BrevantoApp&, ui::Ui&, json::Object&, bool) {
                         seen_form.emplace_back(i18n::CURRENT.code());
                         return std::optional<Outcome>();
                       }});
  const i18n::LangScope interface_language{*i18n::Lang::from_code("fr")};
  const std::uint64_t prefs = w->app->ui.open_dialog(
      DialogKind::Command,
      fields_of({{"__prefsui", "prefs"},
                 {"values", json::Value(json::Object{{"interface", json::Value(json::Object{{"language", "de"}}) }})}}));
  w->place(prefs, 10, 10);
  const std::uint64_t form = w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__form", true}}));
  w->place(form, 400, 300);
  w->settle(2);
  ASSERT_FALSE(seen_prefs.empty());
  ASSERT_FALSE(seen_form.empty());
  EXPECT_EQ(seen_prefs.back(), "de") << "the Preferences dialog previews its chosen language";
  EXPECT_EQ(seen_form.back(), "fr");
  EXPECT_EQ(i18n::CURRENT.code(), "fr") << "restored after the dialog";
  // The choice edited in the dialog takes effect on the next frame; "auto" and an unknown
  // code follow the system's tags (English without a matching one), a missing value too.
  auto choose = [&](json::Value language) {
    json::Object& f = w->app->ui.dialogs.at(0).fields;
    f["values"] = json::Value(json::Object{{"interface", json::Value(json::Object{{"language", std::move(language)}})}});
    w->frame();
    return seen_prefs.back();
  };
  EXPECT_EQ(choose(json::Value("ja")), "ja");
  EXPECT_EQ(choose(json::Value("PT-BR")), "pt-br");
  const std::string system(i18n::Lang::from_pref("auto").code());
  EXPECT_EQ(choose(json::Value("auto")), system);
  EXPECT_EQ(choose(json::Value(3)), system) << "not a text: as auto";
  EXPECT_EQ(seen_form.back(), "fr");
}

TEST(DialogHostFrames, TabIsTheTopDialogsAlone) {
  HOST_OR_SKIP(w);
  TabForm form;
  form.install(*w);
  const std::uint64_t lower = w->app->ui.open_dialog(
      DialogKind::Command, fields_of({{"__form", true}, {"__command", "x"}, {"a", "1"}, {"b", "2"}, {"c", "3"}}));
  w->place(lower, 10, 10);
  w->app->ui.open_dialog(DialogKind::Error, fields_of({{"message", "on top"}}));
  w->settle(3);
  ASSERT_EQ(form.ids.size(), 3u) << "the lower dialog's fields are drawn";
  for (int i = 0; i < 2; ++i) {
    w->key(ui::Key::Tab);
    w->frame();
  }
  const std::optional<ui::Id> focused = w->ctx().focused_id();
  for (const ui::Id id : form.ids) EXPECT_FALSE(focused && *focused == id) << "a lower dialog's field took the focus";
  EXPECT_EQ(w->app->ui.dialogs.size(), 2u);
}

// With a dialog open the palette's shortcut does nothing (the dialog holds the keyboard).
TEST(DialogHostFrames, ThePaletteStaysClosedWhileADialogIsOpen) {
  Seams seams;
  palette::install(seams);
  dialogs::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  ui::Context ctx;
  auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    (void)ctx.end_pass();
  };
  for (int i = 0; i < 3; ++i) frame();
  app->ui.open_dialog(DialogKind::About, {});
  frame();
  frame({ui::event::KeyEv{ui::Key::F, true, false, ui::Modifiers::ctrl_only()}});
  frame({ui::event::KeyEv{ui::Key::F, false, false, ui::Modifiers::ctrl_only()}});
  EXPECT_FALSE(app->ui.palette_open);
  app->ui.dialogs.clear();
  frame();
  frame({ui::event::KeyEv{ui::Key::F, true, false, ui::Modifiers::ctrl_only()}});
  EXPECT_TRUE(app->ui.palette_open) << "without a dialog the shortcut opens it";
}

TEST(FieldTab, OrderWrapAndNoFocus) {
  ui::Context ctx;
  const ui::Id a = ui::Id::from_salt("a"), b = ui::Id::from_salt("b"), c = ui::Id::from_salt("c");
  auto run = [&](std::int32_t step) {
    field_tab::begin(ctx);
    for (ui::Id id : {a, b, c}) field_tab::register_(ctx, id);
    return field_tab::end(ctx, step);
  };
  EXPECT_EQ(run(1), a) << "no focus: Tab reaches the first field";
  EXPECT_EQ(run(-1), c) << "no focus: Shift+Tab reaches the last";
  EXPECT_EQ(run(0), std::nullopt);
  field_tab::register_(ctx, a);  // not recording: ignored
  field_tab::begin(ctx);
  EXPECT_EQ(field_tab::end(ctx, 1), std::nullopt) << "a dialog without fields";
}

// ---- Pointer pass-through ------------------------------------------------------------------

TEST(DialogPointer, PressesAndHoverOutsideEveryDialog) {
  ui::Context ctx;
  const ui::Rect area{{0, 0}, {400, 300}};
  auto pass = [&](std::vector<ui::Event> events, auto&& query) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    auto result = query();
    (void)ctx.begin_widgets();
    (void)ctx.end_pass();
    return result;
  };
  auto press = [](float x, float y) { return ui::event::PointerButtonEv{{x, y}, ui::PointerButton::Primary, true, {}}; };
  // No dialogs: the whole area is free, edges included.
  EXPECT_EQ(pass({press(400, 300)}, [&] { return dialogs::free_press(ctx, area); }), (ui::Vec2{400, 300}));
  EXPECT_EQ(pass({press(401, 300)}, [&] { return dialogs::free_press(ctx, area); }), std::nullopt);
  pass({ui::event::PointerButtonEv{{1, 1}, ui::PointerButton::Primary, false, {}}}, [] { return 0; });
  ctx.memory().insert_temp(ui::Id::from_salt("dialog-host.rects"), std::vector<ui::Rect>{{{100, 100}, {200, 200}}});
  EXPECT_EQ(pass({press(150, 150)}, [&] { return dialogs::free_press(ctx, area); }), std::nullopt);
  EXPECT_EQ(pass({press(10, 10), press(200, 200)}, [&] { return dialogs::free_press(ctx, area); }), std::nullopt)
      << "the newest press decides";
  EXPECT_EQ(pass({press(200, 200), press(10, 10)}, [&] { return dialogs::free_press(ctx, area); }), (ui::Vec2{10, 10}));
  EXPECT_EQ(pass({ui::event::PointerMoved{{50, 60}}}, [&] { return dialogs::free_pointer_over(ctx, area); }),
            (ui::Vec2{50, 60}));
  EXPECT_EQ(pass({ui::event::PointerMoved{{120, 120}}}, [&] { return dialogs::free_pointer_over(ctx, area); }),
            std::nullopt);
}

// A pan follows the pointer when its press began outside every dialog, wherever the
// pointer goes; one that began on a dialog pans nothing. The host records presses and the
// pointer once per frame.
TEST(DialogPointer, PanDeltaFollowsAPanThatBeganOutsideTheDialogs) {
  auto app = new_app();
  ui::Context ctx;
  const ui::Rect area{{0, 0}, {400, 300}};
  std::optional<ui::Vec2> delta;
  auto frame = [&](std::vector<ui::Event> events, bool with_primary = false) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    ui::Ui& root = ctx.begin_widgets();
    delta = dialogs::pan_delta(ctx, area, with_primary);
    dialogs::show(*app, root);
    (void)ctx.end_pass();
  };
  auto middle = [](float x, float y, bool down) {
    return ui::event::PointerButtonEv{{x, y}, ui::PointerButton::Middle, down, {}};
  };
  const std::uint64_t id = app->ui.open_dialog(DialogKind::Error, {});
  ctx.memory().insert_temp(dialogs::window_id(id), DialogPlace{200, 150});
  for (int i = 0; i < 3; ++i) frame({});
  ASSERT_EQ(dialogs::rects(ctx).size(), 1u);
  const ui::Rect dialog = dialogs::rects(ctx)[0];
  frame({ui::event::PointerMoved{{20, 20}}});
  frame({middle(20, 20, true)});
  frame({ui::event::PointerMoved{{30, 25}}});
  EXPECT_EQ(delta, (ui::Vec2{10, 5}));
  frame({ui::event::PointerMoved{dialog.center()}});
  ASSERT_TRUE(delta.has_value()) << "a pan that began on the canvas goes on over a dialog";
  frame({middle(dialog.center().x, dialog.center().y, false)});
  frame({ui::event::PointerMoved{{50, 50}}});
  EXPECT_EQ(delta, std::nullopt) << "no button held";
  // Begun on the dialog: nothing.
  frame({ui::event::PointerMoved{dialog.center()}});
  frame({middle(dialog.center().x, dialog.center().y, true)});
  frame({ui::event::PointerMoved{{dialog.center().x + 30, dialog.center().y}}});
  EXPECT_EQ(delta, std::nullopt);
  frame({middle(10, 10, false)});
  // The primary button pans only when asked to.
  frame({ui::event::PointerMoved{{20, 20}}});
  frame({ui::event::PointerButtonEv{{20, 20}, ui::PointerButton::Primary, true, {}}});
  frame({ui::event::PointerMoved{{25, 20}}});
  EXPECT_EQ(delta, std::nullopt);
  frame({ui::event::PointerMoved{{30, 20}}}, true);
  EXPECT_EQ(delta, (ui::Vec2{5, 0}));
}

// A number typed past the range of a double (1e999 reads as infinity) is not taken by the
// generic form: the field keeps its value and its row, so the entry can still be corrected
// (a null would leave the form without the row and OK refused for good).
TEST(DialogHostFrames, AFormNumberTypedPastTheRangeKeepsItsValueAndRow) {
  HOST_OR_SKIP(w);
  w->owners = dialogs::body_owners();
  w->app->ui.open_dialog(DialogKind::Command, fields_of({{"__form", true}, {"__command", "x"}, {"radius", json::Value(2.5)}}));
  w->settle(3);
  ASSERT_TRUE(w->node("Radius")) << "the number's row is drawn";
  for (const char* typed : {"1e999", "-1e999"}) {
    w->frame({ui::event::Text{typed}});
    w->key(ui::Key::Tab);
    w->settle(2);
    const json::Value& radius = w->app->ui.dialogs.at(0).fields.at("radius");
    ASSERT_NE(radius.if_number(), nullptr) << typed;
    EXPECT_EQ(radius.if_number()->as_f64(), 2.5) << typed;
    EXPECT_TRUE(w->node("Radius")) << typed << ": the row stays";
    // Back to the field, its text selected, for the next entry.
    w->key(ui::Key::Tab, ui::Modifiers::shift_only());
    w->settle(2);
  }
}

// A refused OK leaves the dialog with its error shown, which makes the dialog taller: the
// frames the program draws on its own after the answer (no input) show it at its new size,
// and then the idle dialog stops asking for frames.
TEST(DialogHostFrames, ARefusedOkRedrawsTheDialogAtItsNewSizeWithoutInput) {
  HOST_OR_SKIP(w);
  w->owners = dialogs::body_owners();
  w->app->ui.open_dialog(DialogKind::Command,
                         fields_of({{"__form", true}, {"__command", "no.such.command"}, {"radius", json::Value(2.5)}}));
  w->settle(4);
  EXPECT_EQ(w->idle(), 0) << "a settled dialog asks for no frames";
  // The dialog's toolkit window (the body's rectangle follows the content at once; the
  // auto-sized window follows a frame later).
  auto window_size = [&] {
    const ImGuiContext* g = w->ctx().imgui();
    EXPECT_EQ(g->OpenPopupStack.Size, 1);
    return g->OpenPopupStack.Size > 0 ? g->OpenPopupStack[0].Window->Size : ImVec2(0, 0);
  };
  const ImVec2 before = window_size();
  // Enter pressed and released within one frame, then only the frames the program asks for.
  w->frame({ui::event::KeyEv{ui::Key::Enter, true, false, {}}, ui::event::KeyEv{ui::Key::Enter, false, false, {}}});
  EXPECT_LT(w->idle(), 12) << "the redraws end";
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u) << "refused: the dialog stays";
  ASSERT_TRUE(w->app->ui.dialogs[0].fields.contains(std::string(dialogs::kErrorKey)));
  const ImVec2 shown = window_size();
  EXPECT_GT(shown.y, before.y + 4.0f) << "the error line makes it taller";
  w->settle(6);
  const ImVec2 later = window_size();
  EXPECT_EQ(shown.y, later.y) << "without input the dialog was left at its old size";
  EXPECT_EQ(shown.x, later.x);
  // No dialog of the built bodies keeps asking for frames once drawn at its size.
  ASSERT_TRUE(dialogs::cancel(*w->app, w->app->ui.dialogs[0].id));
  for (auto [kind, fields] : {std::pair{DialogKind::About, json::Object{}},
                              std::pair{DialogKind::About, fields_of({{"systemInfo", true}})},
                              std::pair{DialogKind::Error, fields_of({{"message", "m"}})},
                              std::pair{DialogKind::NewDocument, new_document_fields(*w->app)}}) {
    const std::uint64_t id = w->app->ui.open_dialog(kind, fields);
    w->settle(6);
    EXPECT_EQ(w->idle(), 0) << static_cast<int>(kind) << " " << json::write_compact(json::Value(fields));
    ASSERT_TRUE(dialogs::cancel(*w->app, id));
    w->settle(2);
  }
}


// New Crop Preset in frames: the proposed name arrives selected, so typing replaces it; OK
// is enabled only with a name and saves the preset. Delete Crop Preset: a click selects a
// row, a Ctrl-click adds one, and OK deletes the ticked presets.
TEST(DialogHostFrames, TheCropPresetDialogsTakeANameAndTheTickedPresets) {
  HOST_OR_SKIP(w);
  w->owners = dialogs::body_owners();
  BrevantoApp& app = *w->app;
  app.ui.tool_options.crop_ratio = "16:9";
  const auto id = crop_presets::open_new(app);
  ASSERT_TRUE(id);
  w->settle(4);
  auto field = [&] {
    for (const ui::AccessNode& n : w->nodes)
      if (n.role == ui::Role::TextInput && n.label == "Name:") return n;
    return ui::AccessNode{};
  };
  EXPECT_EQ(field().role, ui::Role::TextInput);
  EXPECT_EQ(field().value, "16 : 9");
  w->frame({ui::event::Text{"Wide"}});
  w->settle(2);
  EXPECT_EQ(field().value, "Wide");
  ASSERT_TRUE(w->node("OK"));
  EXPECT_TRUE(w->node("OK")->enabled);
  // An emptied name disables OK.
  w->frame({ui::event::KeyEv{ui::Key::A, true, false, ui::Modifiers::ctrl_only()},
            ui::event::KeyEv{ui::Key::A, false, false, ui::Modifiers::ctrl_only()}});
  w->key(ui::Key::Backspace);
  w->settle(2);
  EXPECT_EQ(field().value, "");
  EXPECT_FALSE(w->node("OK")->enabled);
  w->frame({ui::event::Text{"Wide"}});
  w->settle(2);
  w->click(w->node("OK")->rect.center());
  w->settle(2);
  EXPECT_TRUE(app.ui.dialogs.empty());
  ASSERT_TRUE(crop_presets::confirm(app, json::Object{{"__cropPresetNew", json::Value(true)},
                                                      {"name", json::Value("Tall")},
                                                      {"options", json::Value(json::Object{{"crop_ratio", json::Value("9:16")}})}}));
  std::vector<std::string> names;
  for (const auto& [name, fields] : crop_presets::user_presets(app)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Wide", "Tall"}));
  ASSERT_TRUE(crop_presets::open_delete(app));
  w->settle(4);
  EXPECT_FALSE(w->node("OK")->enabled) << "nothing ticked";
  ASSERT_TRUE(w->node("Wide") && w->node("Tall"));
  w->click(w->node("Wide")->rect.center());
  const ui::Vec2 tall = w->node("Tall")->rect.center();
  w->frame({ui::event::PointerMoved{tall}});
  w->frame({ui::event::PointerButtonEv{tall, ui::PointerButton::Primary, true, ui::Modifiers::ctrl_only()}});
  w->frame({ui::event::PointerButtonEv{tall, ui::PointerButton::Primary, false, ui::Modifiers::ctrl_only()}});
  w->settle(2);
  ASSERT_EQ(app.ui.dialogs.size(), 1u);
  EXPECT_EQ(json::write_compact(app.ui.dialogs[0].fields.at("selected")), R"(["Wide","Tall"])");
  EXPECT_TRUE(w->node("Wide")->selected);
  EXPECT_TRUE(w->node("OK")->enabled);
  w->click(w->node("OK")->rect.center());
  w->settle(2);
  EXPECT_TRUE(app.ui.dialogs.empty());
  EXPECT_TRUE(crop_presets::user_presets(app).empty());
}

}  // namespace dialog_host_test
}  // namespace brevanto::interface

namespace brevanto::interface::dialog_host_test {

// The rows that ask for their parameters in the generic form, each with the fields its
// schema seeds: New Guide's orientation and position (which the command needs, so the form
// starts them at a horizontal guide on the top edge), and the fields with defaults of the
// others; a row without the trait takes no form.
TEST(CommandForms, TheRowsThatAskInTheFormAndTheirFields) {
  struct Row {
    const char* id;
    std::vector<std::string> keys;  // empty: no form
  };
  for (const Row& r : {Row{"view.newGuide", {"orientation", "position"}},
                       Row{"image.trim", {"basedOn", "bottom", "left", "right", "top"}},
                       Row{"layer.matting.defringe", {"width"}},
                       Row{"layer.matting.colorDecontaminate", {"amount", "radius"}},
                       Row{"layer.layerStyle.scaleEffects", {"scale"}},
                       Row{"view.moveGuide", {}}}) {
    SCOPED_TRACE(r.id);
    const std::optional<json::Object> record = command_forms::form_record(r.id);
    ASSERT_EQ(record.has_value(), !r.keys.empty());
    if (!record) continue;
    std::vector<std::string> keys;
    for (const auto& [key, value] : *record)
      if (!key.starts_with("__")) keys.push_back(key);
    EXPECT_EQ(keys, r.keys);
  }
}

// A filter's dialog offers every choice its command takes: each word field and each flag
// has a row, seeded with what the command reads when the key is left out, so that OK with
// the seeded form runs the filter exactly as a call without parameters does.
TEST(CommandForms, FilterDialogsOfferTheirChoicesAtWhatTheCommandReadsByDefault) {
  struct Row {
    const char* id;
    std::vector<std::string> keys;
  };
  for (const Row& r : {Row{"filter.distort.spherize", {"amount", "mode"}},
                       Row{"filter.distort.ripple", {"amount", "size"}},
                       Row{"filter.distort.zigZag", {"amount", "ridges", "style"}},
                       Row{"filter.distort.shear", {"amount", "undefinedAreas"}},
                       Row{"filter.distort.displace", {"fit", "horizontal", "mapDocument", "undefinedAreas", "vertical"}},
                       Row{"filter.distort.polarCoordinates", {"mode"}},
                       Row{"filter.distort.wave",
                           {"amplitudeMax", "amplitudeMin", "generators", "seed", "type", "undefinedAreas",
                            "wavelengthMax", "wavelengthMin"}},
                       Row{"filter.stylize.diffuse", {"mode", "seed"}},
                       Row{"filter.stylize.wind", {"direction", "method", "seed"}},
                       Row{"filter.stylize.tiles", {"count", "fill", "maxOffset", "seed"}},
                       Row{"filter.stylize.traceContour", {"edge", "level"}},
                       Row{"filter.stylize.extrude",
                           {"depth", "depthMode", "maskIncompleteBlocks", "seed", "size", "solidFrontFaces",
                            "type"}}}) {
    SCOPED_TRACE(r.id);
    const std::optional<json::Object> record = command_forms::form_record(r.id);
    ASSERT_TRUE(record.has_value());
    json::Object seeded;
    for (const auto& [key, value] : *record)
      if (!key.starts_with("__")) seeded.insert_or_assign(key, value);
    std::vector<std::string> keys;
    for (const auto& [key, value] : seeded) keys.push_back(key);
    EXPECT_EQ(keys, r.keys);
    const std::optional<FilterParams> bare = filters::params_for(r.id, json::Value(json::Object{}));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(filters::params_for(r.id, json::Value(seeded)), bare) << json::write_compact(json::Value(seeded));
    // Each word row offers the command's words, the seeded one among them.
    const auto listed = record->find("__choices");
    ASSERT_NE(listed, record->end());
    const json::Object* choices = listed->second.if_object();
    ASSERT_NE(choices, nullptr);
    for (const auto& [key, words] : *choices) {
      const json::Array* list = words.if_array();
      ASSERT_NE(list, nullptr) << key;
      EXPECT_NE(std::find(list->begin(), list->end(), seeded.at(key)), list->end()) << key;
    }
  }
}

// View › New Guide… chosen without parameters opens the form of its parameters: the
// orientation and the position in pixels. A position typed into it and Enter add one guide
// there, as one undo step.
TEST(DialogHostFrames, NewGuideAsksForItsPositionAndAddsOneGuide) {
  HOST_OR_SKIP(w);
  w->owners = dialogs::body_owners();
  BrevantoApp& app = *w->app;
  (void)app.session->add_document(Document::with_background(
      "guides", 200, 100, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f}));
  const std::size_t steps = app.session->active_state()->history.entries().size();
  const CommandResult opened = menus::invoke(app, w->ctx(), "view.newGuide", json::Value());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_NE(opened->find("dialog"), nullptr) << json::write_compact(*opened);
  ASSERT_EQ(app.ui.dialogs.size(), 1u);
  const json::Object& f = app.ui.dialogs[0].fields;
  EXPECT_EQ(f.at("orientation"), json::Value("horizontal"));
  EXPECT_EQ(f.at("position"), json::Value(0.0));
  EXPECT_EQ(f.at("__labels"), json::Value(json::Object{{"position", "Position (px)"}}));
  EXPECT_EQ(f.at("__choices"), json::Value(json::Object{{"orientation", json::Array{"horizontal", "vertical"}}}));
  w->settle(4);
  EXPECT_TRUE(w->node("Position (px)")) << "the position's row, with its unit";
  // The text in the toolkit's editor of the field being typed into.
  const auto editor_text = [&] {
    const ImGuiInputTextState& st = w->ctx().imgui()->InputTextState;
    std::string text(static_cast<std::size_t>(st.CurLenA) + 1, '\0');
    if (st.TextW.Size > 0) ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), st.TextW.Data, st.TextW.Data + st.CurLenW);
    return std::string(text.c_str());
  };
  std::vector<ui::Event> typed;
  for (const char c : std::string("37.5")) {
    const ui::Key k = c == '.' ? ui::Key::Period : static_cast<ui::Key>(static_cast<int>(ui::Key::Num0) + (c - '0'));
    typed.emplace_back(ui::event::KeyEv{k, true, false, {}});
    typed.emplace_back(ui::event::Text{std::string(1, c)});
    typed.emplace_back(ui::event::KeyEv{k, false, false, {}});
  }
  // The orientation's drop-down comes first; Tab goes on to the position, its text selected.
  w->key(ui::Key::Tab);
  (void)w->idle(40);
  EXPECT_EQ(editor_text(), "0") << "the position starts at its shortest form, not 0.000000";
  // A text that reads as no number is refused: Enter leaves the form open with the value
  // it held (the "1" typed before), and no guide is added (the toolkit's scan took "1e"
  // for 1 and OK sent it). Letters other
  // than an exponent's never reach the editor. Tab goes back into the field.
  const auto type_keys = [&](const std::string& text) {
    for (const char c : text) {
      const ui::Key k = c == '.'   ? ui::Key::Period
                        : c >= 'a' ? static_cast<ui::Key>(static_cast<int>(ui::Key::A) + (c - 'a'))
                                   : static_cast<ui::Key>(static_cast<int>(ui::Key::Num0) + (c - '0'));
      w->frame({ui::event::KeyEv{k, true, false, {}}, ui::event::Text{std::string(1, c)}, ui::event::KeyEv{k, false, false, {}}});
      (void)w->idle(40);
    }
  };
  type_keys("1e");
  EXPECT_EQ(editor_text(), "1e");
  w->key(ui::Key::Enter);
  w->settle(3);
  ASSERT_EQ(app.ui.dialogs.size(), 1u) << "OK is held for a text that is no number";
  EXPECT_EQ(app.ui.dialogs[0].fields.at("position"), json::Value(1.0)) << "the \"1\" read before the \"e\"";
  EXPECT_TRUE(app.session->active_state()->doc->guides.horizontal.empty());
  w->key(ui::Key::Tab);
  (void)w->idle(40);
  // Each key as the desktop delivers it: its press, its text and its release in one frame,
  // then only the frames the program asks for.
  for (std::size_t i = 0; i < typed.size(); i += 3) {
    w->frame(std::vector<ui::Event>(typed.begin() + static_cast<std::ptrdiff_t>(i), typed.begin() + static_cast<std::ptrdiff_t>(i + 3)));
    (void)w->idle(40);
  }
  w->settle(2);
  EXPECT_EQ(app.ui.dialogs.at(0).fields.at("position"), json::Value(37.5));
  w->key(ui::Key::Enter);
  w->settle(3);
  EXPECT_TRUE(app.ui.dialogs.empty()) << "OK closed the form";
  const DocState& st = *app.session->active_state();
  EXPECT_EQ(st.doc->guides.horizontal, std::vector<double>{37.5});
  EXPECT_TRUE(st.doc->guides.vertical.empty());
  ASSERT_EQ(st.history.entries().size(), steps + 1);
  EXPECT_EQ(st.history.entries().back(), "New Guide");
}

}  // namespace brevanto::interface::dialog_host_test

namespace brevanto::interface::dialog_host_test {

// Stroke Path… from the Pen tool's canvas menu opens a form that shows its fields (the
// tool, size, colour and opacity of its summary, and the path's name), not an empty one;
// OK strokes the work path with them as one step.
TEST(DialogHostFrames, StrokePathFromTheCanvasMenuShowsItsFields) {
  HOST_OR_SKIP(w);
  w->owners = dialogs::body_owners();
  BrevantoApp& app = *w->app;
  Document doc = Document::with_background("paths", 60, 40, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  const auto knot = [](double x, double y) { return vector::Knot{{x, y}, {x, y}, {x, y}, false}; };
  doc.work_path = vector::Path{};
  doc.work_path->subpaths.push_back(vector::Subpath{false, {knot(5, 20), knot(55, 20)}, vector::PathOp::Combine});
  (void)app.session->add_document(std::move(doc));
  const std::size_t steps = app.session->active_state()->history.entries().size();
  app.ui.tool = Tool::Pen;
  canvas::CanvasMenu m;
  m.tool = Tool::Pen;
  m.path_name = "work";
  m.path_available = true;
  app.canvas.popups.menu = m;
  canvas_tool_menu::choose(app, w->ctx(), "path.stroke");
  ASSERT_EQ(app.ui.dialogs.size(), 1u) << app.ui.status;
  w->settle(4);
  for (const char* row : {"Tool", "Size", "Color", "Opacity", "Name"}) EXPECT_TRUE(w->node(row)) << row;
  w->key(ui::Key::Enter);
  w->settle(3);
  EXPECT_TRUE(app.ui.dialogs.empty()) << app.ui.status;
  const DocState& st = *app.session->active_state();
  ASSERT_EQ(st.history.entries().size(), steps + 1);
  EXPECT_EQ(st.history.entries().back(), "Stroke Path");
}

}  // namespace brevanto::interface::dialog_host_test
