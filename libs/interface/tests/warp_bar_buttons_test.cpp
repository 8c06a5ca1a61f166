// The commit and cancel pairs at the end of the Perspective Warp, Puppet Warp and
// Perspective Crop options bars, drawn by the options bar in headless frames and clicked
// with real pointer events: the commit tooltips carry the displayed Enter key (through the
// catalogue, whose translated templates get the same key; a tooltip is told by the width
// its text takes in the bar's font), the cancel tooltips, a commit
// that changes nothing closing without a step, a commit that runs one step, and a cancel
// that drops the workspace or empties the crop.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/program/host.hpp"
#include "interface/tests/test_catalogs.hpp"
#include "interface/tools/perspective_crop/perspective_crop_state.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/perspective/perspective_model.hpp"
#include "interface/workspaces/puppet/puppet_model.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface {
namespace warp_bar_buttons_test {

namespace d = ui::driver;

constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::U8, true};

json::Value parsed(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

// The width of the text the tooltip window shows this frame (its laid-out content), or
// -1 when no tooltip is shown.
float tooltip_width() {
  const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
  if (w == nullptr || !w->Active) return -1.0f;
  return w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
}
float text_width(const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; }

// A 120 x 90 document whose active layer holds an opaque block, and the options bar drawn
// alone along the top of a 1300 x 300 screen; each frame keeps the width of the tooltip
// shown, if any, and the widths that the expected tooltip texts have in the same font.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  double time = 1.0;
  std::vector<ui::AccessNode> access;
  float tip = -1.0f;
  std::vector<std::string> texts;  // measured each frame
  std::vector<float> widths;
  Bench() {
    (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    theme::apply(ctx, ThemeKind::ProMedium);
    Document doc = Document::create("doc", 120, 90, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("A", kFormat);
    l.content.get<Surface>().fill_rect(Rect{10, 20, 110, 70}, std::array<float, 4>{0.8f, 0.3f, 0.1f, 1.0f});
    const LayerId id = l.id;
    doc.layers.push_back(std::move(l));
    (void)app->session->add_document(std::move(doc));
    app->session->active_state()->active_layer = id;
    ctx.set_tooltip_delay(0.0);
    frame();
  }
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1300.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;  // far apart: two clicks never make a double click
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                  (void)panels::options_bar(*app, u, ui::Rect{{0, 0}, {1300, 300}});
                  tip = tooltip_width();
                  widths.clear();
                  for (const std::string& t : texts) widths.push_back(text_width(t));
                }).accessibility;
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  // The pointer rests on the button for two frames; whether the second frame's tooltip is
  // as wide as `want`, and not as wide as `not_want`, in the bar's font.
  ::testing::AssertionResult tooltip_is(std::string_view label, const std::string& want, const std::string& not_want) {
    const ui::AccessNode* n = node(label);
    if (n == nullptr) return ::testing::AssertionFailure() << "no button " << label;
    const ui::Vec2 c = n->rect.center();
    texts = {want, not_want};
    frame({d::move_to(c)});
    frame();
    texts.clear();
    if (widths[0] == widths[1]) return ::testing::AssertionFailure() << "the two texts are as wide";
    if (tip != widths[0])
      return ::testing::AssertionFailure() << "tooltip " << tip << " wide, \"" << want << "\" " << widths[0]
                                           << ", \"" << not_want << "\" " << widths[1];
    return ::testing::AssertionSuccess();
  }
  void click(std::string_view label) {
    const ui::AccessNode* n = node(label);
    ASSERT_NE(n, nullptr) << label;
    const ui::Vec2 c = n->rect.center();
    frame({d::move_to(c), d::press(c)});
    frame({d::release(c)});
    frame();
  }
  CommandResult menu(std::string_view id, std::string_view params) {
    auto r = distort_ui::menu(*app, id, parsed(params), &ctx);
    EXPECT_TRUE(r.has_value()) << id;
    return r ? *r : CommandResult(std::unexpected(std::string("not routed")));
  }
  std::size_t steps() const { return app->session->active_state()->history.undo_.size(); }
};

std::string commit_tip(std::string_view text) {
  return i18n::fmt(i18n::t(text), {{"key", shortcuts::pretty("Enter")}});
}

// Each bar's commit tooltip names the Enter key as the shortcuts show it, and its cancel
// tooltip names Esc.
TEST(WarpBarButtons, TheTooltipsShowTheDisplayedKeys) {
  const std::string key = shortcuts::pretty("Enter");
  ASSERT_NE(key, "Enter") << "the displayed form differs from the key's name";
  {
    Bench b;
    ASSERT_TRUE(b.menu(puppet_ui::kEditId, "{}"));
    b.frame();
    EXPECT_TRUE(b.tooltip_is("\u2713", "Commit Puppet Warp (" + key + ")", "Commit Puppet Warp (Enter)"));
    EXPECT_TRUE(b.tooltip_is("\u2298", "Cancel (Esc)", "Commit Puppet Warp (" + key + ")"));
  }
  {
    Bench b;
    ASSERT_TRUE(b.menu(perspective_ui::kEditId, "{}"));
    b.frame();
    EXPECT_TRUE(b.tooltip_is("\u2713", "Commit Perspective Warp (" + key + ")", "Commit Perspective Warp (Enter)"));
    EXPECT_TRUE(b.tooltip_is("\u2298", "Cancel (Esc)", "Commit Perspective Warp (" + key + ")"));
  }
  {
    // The crop's icon buttons are named by their tooltips.
    Bench b;
    b.app->ui.tool = Tool::PerspectiveCrop;
    b.frame();
    EXPECT_NE(b.node("Commit current crop operation  (" + key + ")"), nullptr);
    EXPECT_NE(b.node("Cancel current crop operation  (Esc)"), nullptr);
  }
}

// With a catalogue that translates the commit templates, each translated template receives
// the same displayed key.
TEST(WarpBarButtons, ATranslatedCommitTemplateGetsTheSameKey) {
  static const i18n::LangInfo kTest{"de", "Deutsch", i18n::test_catalog("test"), i18n::plural_one_other};
  const i18n::LangScope german{i18n::Lang(kTest)};
  const std::string key = shortcuts::pretty("Enter");
  ASSERT_EQ(commit_tip("Commit Puppet Warp ({key})"), "Puppet-Verkrümmung anwenden (" + key + ")");
  {
    Bench b;
    ASSERT_TRUE(b.menu(puppet_ui::kEditId, "{}"));
    b.frame();
    EXPECT_TRUE(b.tooltip_is("\u2713", "Puppet-Verkrümmung anwenden (" + key + ")", "Puppet-Verkrümmung anwenden (Enter)"));
  }
  {
    Bench b;
    ASSERT_TRUE(b.menu(perspective_ui::kEditId, "{}"));
    b.frame();
    EXPECT_TRUE(b.tooltip_is("\u2713", "Perspektivische Verformung anwenden (" + key + ")",
                             "Perspektivische Verformung anwenden (Enter)"));
  }
  {
    Bench b;
    b.app->ui.tool = Tool::PerspectiveCrop;
    b.frame();
    EXPECT_NE(b.node("Perspektivisches Freistellen anwenden  (" + key + ")"), nullptr);
  }
}

// Puppet Warp: "✓" with no pin moved closes the workspace without a step; with a pin
// dragged it runs one "Puppet Warp" step; "⊘" drops the workspace and its pins, leaving
// the layer as it was.
TEST(WarpBarButtons, PuppetWarpCommitsAndCancels) {
  using K = puppet_ui::PointerEvent::Kind;
  {
    Bench b;
    ASSERT_TRUE(b.menu(puppet_ui::kEditId, "{}"));
    (void)puppet_ui::pointer(*b.app, {K::Press, 50, 40}, false, 1.0);
    (void)puppet_ui::pointer(*b.app, {K::Release, 50, 40}, false, 1.0);
    b.frame();
    b.click("\u2713");
    EXPECT_FALSE(b.app->distort.puppet);
    EXPECT_EQ(b.steps(), 0u);
    EXPECT_EQ(b.app->ui.status, "Puppet Warp: no pin was moved, so the layer is unchanged");
  }
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    Bench b;
    const auto doc_before = b.app->session->active_state()->doc;
    ASSERT_TRUE(b.menu(puppet_ui::kEditId, "{}"));
    (void)puppet_ui::pointer(*b.app, {K::Press, 20, 45}, false, 1.0);
    (void)puppet_ui::pointer(*b.app, {K::Release, 20, 45}, false, 1.0);
    (void)puppet_ui::pointer(*b.app, {K::Press, 100, 45}, false, 1.0);
    (void)puppet_ui::pointer(*b.app, {K::Drag, 100, 55}, false, 1.0);
    (void)puppet_ui::pointer(*b.app, {K::Release, 104, 60}, false, 1.0);
    ASSERT_TRUE(b.app->distort.puppet->changes());
    b.frame();
    b.click(commit ? "\u2713" : "\u2298");
    testing::finish_jobs(*b.app->session);
    EXPECT_FALSE(b.app->distort.puppet);
    if (commit) {
      EXPECT_EQ(b.steps(), 1u);
      EXPECT_EQ(b.app->session->active_state()->history.current_label, "Puppet Warp");
    } else {
      EXPECT_EQ(b.steps(), 0u);
      EXPECT_EQ(b.app->session->active_state()->doc, doc_before) << "cancel applies nothing";
    }
  }
}

// Perspective Warp: "✓" with unchanged planes closes the workspace without a command;
// with warped planes it runs one "Perspective Warp" step; "⊘" drops the workspace.
TEST(WarpBarButtons, PerspectiveWarpCommitsAndCancels) {
  constexpr std::string_view kSame =
      R"({"ui": {"planes": [{"src": [[10,10],[110,10],[110,80],[10,80]], "dst": [[10,10],[110,10],[110,80],[10,80]]}]}})";
  constexpr std::string_view kWarped =
      R"({"ui": {"planes": [{"src": [[10,10],[110,10],[110,80],[10,80]], "dst": [[14,6],[110,10],[104,84],[10,80]]}], "mode": "warp"}})";
  struct Case {
    std::string_view planes;
    std::string_view button;
    std::size_t steps;
  };
  for (const Case& c : {Case{kSame, "\u2713", 0}, Case{kWarped, "\u2713", 1}, Case{kWarped, "\u2298", 0}}) {
    SCOPED_TRACE(std::string(c.button) + " " + std::string(c.planes));
    Bench b;
    const auto doc_before = b.app->session->active_state()->doc;
    ASSERT_TRUE(b.menu(perspective_ui::kEditId, "{}"));
    ASSERT_TRUE(b.menu(perspective_ui::kEditId, c.planes));
    b.frame();
    b.click(c.button);
    testing::finish_jobs(*b.app->session);
    EXPECT_FALSE(b.app->distort.perspective.has_value());
    EXPECT_EQ(b.steps(), c.steps);
    if (c.steps == 1) EXPECT_EQ(b.app->session->active_state()->history.current_label, "Perspective Warp");
    else EXPECT_EQ(b.app->session->active_state()->doc, doc_before);
  }
}

// Perspective Crop: "ban" with no quadrilateral leaves the tool empty; with a quadrilateral,
// a corner being dragged and placed points, it empties all three; "check" crops the
// document to the quadrilateral in one step.
TEST(WarpBarButtons, PerspectiveCropCommitsAndCancels) {
  const std::string commit = "Commit current crop operation  (" + shortcuts::pretty("Enter") + ")";
  const std::string cancel = "Cancel current crop operation  (Esc)";
  const std::array<std::array<double, 2>, 4> quad{{{10, 10}, {100, 12}, {98, 80}, {12, 78}}};
  {
    Bench b;
    b.app->ui.tool = Tool::PerspectiveCrop;
    b.frame();
    b.click(cancel);
    const perspective_crop_ui::PerspCropState& c = perspective_crop_ui::state_of(b.app->canvas.tools);
    EXPECT_FALSE(c.quad);
    EXPECT_FALSE(c.drag);
    EXPECT_TRUE(c.clicks.empty());
    EXPECT_EQ(b.steps(), 0u);
  }
  {
    Bench b;
    b.app->ui.tool = Tool::PerspectiveCrop;
    perspective_crop_ui::PerspCropState& c = perspective_crop_ui::state_of(b.app->canvas.tools);
    c.quad = quad;
    c.doc = b.app->session->active_state()->doc->id.value;
    c.drag = perspective_crop_ui::PerspCropDrag{
        perspective_crop_ui::PerspCropDragKind::Corner, {10, 10}, {11, 11}, 0, {0, 0}, {}};
    c.clicks = {{5, 5}};
    b.frame();
    b.click(cancel);
    EXPECT_FALSE(c.quad);
    EXPECT_FALSE(c.drag);
    EXPECT_TRUE(c.clicks.empty());
    EXPECT_EQ(b.steps(), 0u);
  }
  {
    Bench b;
    b.app->ui.tool = Tool::PerspectiveCrop;
    perspective_crop_ui::PerspCropState& c = perspective_crop_ui::state_of(b.app->canvas.tools);
    c.quad = quad;
    c.doc = b.app->session->active_state()->doc->id.value;
    b.frame();
    b.click(commit);
    EXPECT_EQ(b.steps(), 1u) << b.app->ui.status;
    EXPECT_FALSE(c.quad);
    EXPECT_NE(b.app->session->active_state()->doc->width, 120u) << "cropped to the quadrilateral";
  }
}

}  // namespace warp_bar_buttons_test
}  // namespace brevanto::interface
