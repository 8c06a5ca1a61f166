// The Brush Settings window in whole application frames with real pointer events: the
// section list's boxes, labels and locks, a slider drag as one coalesced "tools.setBrush"
// and one journal step, a checkbox click as a patch of that switch alone, the footer's
// Reset; the section rows drawn without input leaving any brush as it was (a property test
// over random brushes), the rows' conversion tables, the control sources, the dial and the
// preset naming and grouping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/splitmix.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/panels/brush/panel.hpp"
#include "interface/panels/brush/picker.hpp"
#include "interface/panels/brush/brush_picker_host.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "doc/model/document.hpp"
#include "paint/brush/tile.hpp"
#include "interface/panels/brush/sections.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/tests/rows_log.hpp"
#include "interface/kit/theme/theme.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace {
namespace brush_panel_test {

namespace d = ui::driver;
namespace bs = brush_sections;
using brush::BrushSettings;

// The program's frames with the window open; every command is recorded on its way.
struct Bench {
  // The recorder set in the constructor captures this and is stored inside the app, so a Bench
  // must stay where it was built. The tests create it as a local and pass it by reference.
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  // Replaced whole by each frame. A pointer from node() therefore dies with the next frame, and
  // the tests take a centre or a copy of the label before they send more input.
  std::vector<ui::AccessNode> access;
  // One line per command: its name, a space and its parameters as compact JSON. key_of and sent_of
  // work on this text, so its format matters to them.
  std::vector<std::string> sent;
  double time = 1.0;

  Bench() {
    Seams seams;
    install_basic_chrome(seams);
    document_area::install(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    theme::apply(ctx, ThemeKind::ProMedium);
    app->canvas_area = ui::Rect{{0.0f, 0.0f}, {1000.0f, 700.0f}};
    app->ui.panels.brush_settings = true;
    // The seam is used as a recorder. It sees the name and parameters of a command before the
    // command has run, and the empty result lets it go on, which is why the tests can check both
    // the text in sent and the changed brush. It is set on the finished app because the local
    // seams have been moved away by then.
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view cmd, const json::Value& p) -> Intercepted {
      sent.push_back(std::string(cmd) + " " + json::write_compact(p));
      return std::nullopt;
    };
    // The window's flag is already set, so both frames are drawn with it open and access holds the
    // nodes of the second one when a test begins.
    frame();
    frame();
  }
  // Runs one whole application frame: input first, then the logic pass, then the draw pass. The
  // nodes come from the end of the pass, so they show the state after this frame's events as far
  // as the drawing took them in.
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1000.0f, 700.0f};
    raw.events = std::move(events);
    raw.time = time;
    // The clock moves by 0.05 s a frame and is not tied to real time, so the timing of clicks is
    // the same in each run.
    time += 0.05;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    access = ctx.end_pass().accessibility;
  }
  // Each inner list is the input of one frame. The two frames without input that follow let a
  // change made by the last event reach the drawing and access before a test looks at them.
  void frames(std::vector<std::vector<ui::Event>> lists) {
    for (auto& l : lists) frame(std::move(l));
    frame();
    frame();
  }
  // Gives the first node that matches, in drawing order, or null when nothing on the screen has
  // the label. The role tells apart widgets that share a label, such as a row's text and a button.
  const ui::AccessNode* node(std::string_view label, std::optional<ui::Role> role = std::nullopt) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label && (!role || n.role == *role)) return &n;
    return nullptr;
  }
  static ui::Vec2 centre(const ui::AccessNode& n) { return (n.rect.min + n.rect.max) * 0.5f; }
  void click(ui::Vec2 p) {
    // The pointer rests a frame first.
    frames({{d::move_to(p)}, {d::press(p)}, {d::release(p)}});
    // Keeps two clicks apart: without the extra second, the next press at the same place could
    // count as the second half of a double click. A test that wants a double click goes through
    // frames() instead.
    time += 1.0;
  }
  const BrushSettings& brush() const { return brush_state(*app->session).brush; }
  // Counts journal entries, not commands sent. Commands that share a coalesce key fold into one
  // entry, so comparing this count with the size of sent shows whether the folding worked.
  std::size_t brush_steps() const {
    return std::size_t(std::ranges::count_if(app->session->journal, [](const JournalEntry& e) { return e.id == "tools.setBrush"; }));
  }
};

// Cuts the coalesce key out of a recorded line. The searched text is 12 characters long, so the
// key starts 12 after the match and runs to the next quote: a line with "coalesce":"k7" gives k7.
// A line without a key gives an empty string.
std::string key_of(const std::string& sent) {
  const std::size_t at = sent.find("\"coalesce\":\"");
  if (at == std::string::npos) return {};
  const std::size_t from = at + 12;
  return sent.substr(from, sent.find('"', from) - from);
}

TEST(BrushSettingsWindow, OpensFromTheFlagAndTheBrushesTabListsThePresets) {
  Bench b;
  EXPECT_NE(b.node("Brush Tip Shape"), nullptr);
  EXPECT_NE(b.node("Enable Shape Dynamics", ui::Role::CheckBox), nullptr);
  // A box is labelled "Enable" plus the section's name, so a missing node with that label means
  // that the row has no box.
  EXPECT_EQ(b.node("Enable Brush Tip Shape"), nullptr) << "row 0 has no box";
  EXPECT_EQ(b.node("Enable Smoothing"), nullptr) << "row 11 has no box";
  EXPECT_EQ(b.node("Brushes is not available in this build"), nullptr);
  const ui::AccessNode* tab = b.node("Brushes");
  ASSERT_NE(tab, nullptr);
  b.click(Bench::centre(*tab));
  EXPECT_EQ(b.app->ui.brush_settings_tab, BrushSettingsTab::Brushes);
  EXPECT_EQ(b.node("Brushes is not available in this build"), nullptr);
  EXPECT_NE(b.node(brush_state(*b.app->session).brush_presets.front().name, ui::Role::Button), nullptr);
  EXPECT_EQ(b.node("Brush Tip Shape"), nullptr);
  b.click(Bench::centre(*b.node("Close")));
  EXPECT_FALSE(b.app->ui.panels.brush_settings);
  EXPECT_EQ(b.node("Brushes is not available in this build"), nullptr);
}

// The label of a switched-off section selects it and switches it on; its box toggles; its
// lock toggles the lock alone. Each click is one patch of that member alone, with a key of
// its own.
TEST(BrushSettingsWindow, TheSectionListsBoxesLabelsAndLocks) {
  Bench b;
  ASSERT_FALSE(b.brush().scattering.enabled);
  b.click(Bench::centre(*b.node("Scattering", ui::Role::Label)));
  // Sections are numbered from 0 with Brush Tip Shape first, so Scattering, the third row, is 2.
  EXPECT_EQ(b.app->ui.brush_section, 2u);
  EXPECT_TRUE(b.brush().scattering.enabled);
  ASSERT_FALSE(b.sent.empty());
  // The compared text stops inside the key, after its fixed beginning, because the rest differs
  // from change to change. Closing the braces before "coalesce" proves that the patch holds this
  // one switch and no other member.
  EXPECT_TRUE(b.sent.back().starts_with(R"(tools.setBrush {"brush":{"scattering":{"enabled":true}},"coalesce":"brush-ui:)"))
      << b.sent.back();
  const std::string first = key_of(b.sent.back());
  b.click(Bench::centre(*b.node("Enable Scattering", ui::Role::CheckBox)));
  EXPECT_FALSE(b.brush().scattering.enabled);
  EXPECT_TRUE(b.sent.back().starts_with(R"(tools.setBrush {"brush":{"scattering":{"enabled":false}},)")) << b.sent.back();
  EXPECT_NE(key_of(b.sent.back()), first) << "the next change uses a new key";
  // The label of a switched-on section never switches it off.
  b.click(Bench::centre(*b.node("Enable Scattering", ui::Role::CheckBox)));
  b.click(Bench::centre(*b.node("Scattering", ui::Role::Label)));
  EXPECT_TRUE(b.brush().scattering.enabled);
  // The lock: shown while hovered; a click toggles the lock and leaves the switch.
  const ui::AccessNode* row = b.node("Texture", ui::Role::Label);
  ASSERT_NE(row, nullptr);
  // The lock sits 11 points in from the right end of the row, at half its height. It appears under
  // a hovering pointer, so the frame that click() spends on moving there is needed before the
  // press.
  const ui::Vec2 lock{row->rect.max.x - 11.0f, Bench::centre(*row).y};
  b.click(lock);
  EXPECT_TRUE(b.brush().locks.texture);
  EXPECT_FALSE(b.brush().texture.enabled);
  EXPECT_TRUE(b.sent.back().starts_with(R"(tools.setBrush {"brush":{"locks":{"texture":true}},)")) << b.sent.back();
  // A section index above 12 shows "Protect Texture".
  b.app->ui.brush_section = 40;
  b.frame();
  EXPECT_NE(b.node("Keeps the current pattern and scale when you switch to another textured brush preset."), nullptr);
}

// An N-frame drag of the Size Jitter slider: N commands with one key, one journal step; a
// frame without a change sends nothing.
TEST(BrushSettingsWindow, ASliderDragIsOneCoalescedStep) {
  Bench b;
  b.click(Bench::centre(*b.node("Shape Dynamics", ui::Role::Label)));
  ASSERT_TRUE(b.brush().shape_dynamics.enabled);
  // Taken after the click that switched the section on, since that click adds a step of its own.
  // The record is cleared for the same reason, so that what follows belongs to the drag.
  const std::size_t steps = b.brush_steps();
  b.sent.clear();
  // Size Jitter's slider: the section's first (the list has none).
  const ui::AccessNode* slider = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.role == ui::Role::Slider) {
      slider = &n;
      break;
    }
  ASSERT_NE(slider, nullptr);
  // The press lands 10 points inside the slider's left end. Six moves of 20 points each then take
  // the pointer to 120 points from there, and the release happens at that same place, so it brings
  // no further movement.
  const ui::Vec2 p{slider->rect.min.x + 10.0f, Bench::centre(*slider).y};
  std::vector<std::vector<ui::Event>> drag{{d::move_to(p), d::press(p)}};
  for (int i = 1; i <= 6; ++i) drag.push_back({d::move_to({p.x + 20.0f * i, p.y})});
  drag.push_back({d::release({p.x + 120.0f, p.y})});
  b.frames(drag);
  ASSERT_GE(b.sent.size(), 3u);
  const std::string key = key_of(b.sent.front());
  for (const std::string& s : b.sent) {
    EXPECT_TRUE(s.starts_with("tools.setBrush {\"brush\":{\"shapeDynamics\":{\"size\":{\"jitter\":")) << s;
    EXPECT_EQ(key_of(s), key);
  }
  EXPECT_GT(b.brush().shape_dynamics.size.jitter, 0.0f);
  // The several commands checked above left a single entry, because they carried the same key.
  EXPECT_EQ(b.brush_steps(), steps + 1) << "one history step";
  const std::size_t sent = b.sent.size();
  b.frames({{d::press({5.0f, 690.0f})}, {d::release({5.0f, 690.0f})}});
  EXPECT_EQ(b.sent.size(), sent) << "a press that changes nothing sends nothing";
}

TEST(BrushSettingsWindow, ResetKeepsColourBackgroundSmoothingAndLocks) {
  // The brush differs from the defaults in fields that must fall back (size, seed, texture) and in
  // fields that must survive. Comparing whole brushes below also catches a field that reset_brush
  // would keep or drop by mistake.
  BrushSettings w;
  w.size = 90;
  w.seed = 99;
  w.color = {0.1f, 0.2f, 0.3f, 1.0f};
  w.background = {0.4f, 0.5f, 0.6f, 1.0f};
  w.smoothing.amount = 0.7f;
  w.locks.pose = true;
  w.texture.enabled = true;
  const BrushSettings r = brush_panel::reset_brush(w);
  BrushSettings want;
  want.color = w.color;
  want.background = w.background;
  want.smoothing = w.smoothing;
  want.locks = w.locks;
  EXPECT_EQ(r, want);
  // Through the window: the Reset button sends the difference.
  Bench b;
  // The same rule through the button: size and seed return to their defaults, while the smoothing
  // amount of 0.5 set here is still there afterwards.
  ASSERT_TRUE(b.app->run("tools.setBrush", json::Object{{"size", 90}, {"seed", 5}, {"smoothing", json::Object{{"amount", 0.5}}}}));
  b.frame();
  b.click(Bench::centre(*b.node("Reset the brush to the defaults")));
  EXPECT_EQ(b.brush().size, BrushSettings{}.size);
  EXPECT_EQ(b.brush().seed, 0u);
  EXPECT_FLOAT_EQ(b.brush().smoothing.amount, 0.5f);
}

// Any section drawn without input leaves any brush byte for byte as it was.
TEST(BrushSections, DrawingWithoutInputLeavesTheBrushUnchanged) {
  // The fixed seed makes the brushes the same in each run, so a failing section can be reproduced.
  SplitMix64 rng(17);
  // The shift keeps the upper 53 bits, and the factor is 1 / 2^53, which maps them to 0..1. The
  // conversion to float rounds, so the largest draws can reach hi itself; the ranges passed in are
  // to be read as including both ends.
  auto f = [&](float lo, float hi) { return lo + (hi - lo) * float(rng.next() >> 11) * (1.0f / 9007199254740992.0f); };
  auto dyn = [&](brush::Dynamic& dy) {
    dy.jitter = f(0, 1);
    dy.minimum = f(0, 1);
    // Draws from all eight control sources, the two directions included, so the dropdown is also
    // drawn with a stored direction that a row does not normally offer.
    dy.control = brush::Control(rng.next() % 8);
    dy.fade_steps = std::uint32_t(1 + rng.next() % 9999);
  };
  // One context serves all the rounds, so what the widgets remember from one brush is still there
  // when the next brush is drawn under the same ids.
  ui::Context ctx;
  theme::apply(ctx, ThemeKind::ProMedium);
  std::vector<brush::BrushPreset> presets(3);
  presets[0].name = "a";
  presets[1].name = "b";
  presets[2].brush.tip.value = brush::TipShape::Sampled{std::make_shared<tile::GrayTile>(tile::GrayTile{3, 2, {1, 2, 3, 4, 5, 6}})};
  for (int n = 0; n < 12; ++n) {
    // The values are arbitrary fractions on purpose. A row shows a hardness of 0.333 as 33
    // percent; if it wrote the shown number back without input, the brush would become 0.33 and
    // the comparison below would fail.
    BrushSettings b;
    b.size = f(1, 5000);
    b.hardness = f(0, 1);
    b.spacing = f(0.01f, 10);
    b.angle = f(-180, 180);
    b.roundness = f(0.01f, 1);
    b.spacing_enabled = rng.next() & 1;
    b.build_up_rate = f(1, 200);
    dyn(b.shape_dynamics.size);
    dyn(b.shape_dynamics.angle);
    dyn(b.shape_dynamics.roundness);
    b.shape_dynamics.tilt_scale = f(0, 2);
    dyn(b.scattering.scatter);
    // Has to follow the dyn() call, which sets the jitter within 0..1. Scatter goes up to 10, that
    // is 1000 percent, so the value is drawn again over the wider range.
    b.scattering.scatter.jitter = f(0, 10);
    b.scattering.count = std::uint32_t(1 + rng.next() % 16);
    dyn(b.scattering.count_jitter);
    dyn(b.color_dynamics.fg_bg);
    b.color_dynamics.hue_jitter = f(0, 1);
    b.color_dynamics.purity = f(-1, 1);
    dyn(b.transfer.opacity);
    dyn(b.transfer.flow);
    dyn(b.transfer.wetness);
    dyn(b.transfer.mix);
    b.mixer.wet = f(0, 1);
    b.mixer.flow = f(0, 1);
    b.pose.tilt_x = f(-120, 120);
    b.pose.tilt_y = f(-90, 90);
    b.pose.rotation = f(0, 360);
    b.pose.pressure = f(0, 1);
    b.smoothing.amount = f(0, 1);
    b.texture.scale = f(0, 10);
    b.texture.brightness = f(-1, 1);
    b.texture.contrast = f(-1, 1);
    b.texture.depth = f(0, 1);
    b.texture.each_tip = rng.next() & 1;
    dyn(b.texture.depth_jitter);
    b.texture.pattern.value = brush::Pattern::Procedural{brush::PatternStyle(rng.next() % 4),
                                                         std::uint32_t(16 + rng.next() % 1000), std::uint32_t(rng.next())};
    b.dual_brush.size = f(1, 2500);
    b.dual_brush.spacing = f(0.01f, 10);
    b.dual_brush.scatter = f(0, 10);
    b.dual_brush.count = std::uint32_t(1 + rng.next() % 16);
    // Rounds 1, 4, 7 and 10 use the sampled 3 x 2 tip of the third preset, so the sections are
    // drawn for a tip with pixels as well as for the default one.
    if (n % 3 == 1) b.tip = presets[2].brush.tip;
    const std::string before = brush::to_text(b);
    // Index 13 is included because an index above 12 must be drawn too, and must leave the brush
    // alone like the others.
    for (std::size_t section = 0; section <= 13; ++section) {
      // Each section gets a fresh copy, so a change made by one cannot hide or cause a failure in
      // the next.
      BrushSettings copy = b;
      // The second frame meets the state that the widgets stored in the first, so a value written
      // back one frame late is caught as well.
      for (int frame = 0; frame < 2; ++frame) {
        ui::RawInput raw;
        raw.screen_size = {800.0f, 900.0f};
        raw.time = 1.0 + frame;
        (void)ctx.run(std::move(raw), [&](ui::Ui& root) {
          ui::AreaOptions o;
          o.fixed_pos = ui::Vec2{0, 0};
          (void)root.area(ui::Id::from_salt("sections"), o, [&](ui::Ui& u) {
            // The result holds a value when the section asks for a change. Without input it must
            // be empty, and the copy passed in must not have been touched either.
            EXPECT_FALSE(bs::section_body(u, copy, section, presets, std::string("a")).has_value());
          });
        });
      }
      EXPECT_TRUE(copy == b) << "section " << section;
      EXPECT_EQ(brush::to_text(copy), before) << "section " << section;
    }
  }
}

TEST(BrushSections, RowConversionTables) {
  struct P {
    float t, lo, hi, stored;
  } percents[] = {{33, 0, 100, 0.33f},   {150, 0, 100, 1.0f},  {-5, 0, 100, 0.0f},  {1000, 0, 1000, 10.0f},
                  {0, 1, 1000, 0.01f},   {200, 0, 200, 2.0f},  {-100, -100, 100, -1.0f}, {33.5f, 0, 100, 0.34f},
                  {-33.5f, -100, 100, -0.34f}};
  // The typed number is clamped to lo..hi, rounded to a whole percent and divided by 100. So 150
  // in 0..100 is stored as 1.0, 0 in 1..1000 as 0.01, and 33.5 rounds to 34 and is stored as 0.34.
  // Halves go away from zero, so -33.5 gives -0.34.
  for (const P& p : percents) EXPECT_FLOAT_EQ(bs::percent_stored(p.t, p.lo, p.hi), p.stored) << p.t;
  EXPECT_EQ(bs::percent_shown(0.333f), 33.0f);
  EXPECT_EQ(bs::percent_shown(0.335f), 34.0f);
  struct T {
    float degrees, shown;
  } tilts[] = {{90, 100}, {-90, -100}, {120, 100}, {45, 50}, {-0.45f, -1}, {0, 0}};
  // 90 degrees are shown as 100, so 45 gives 50, and 120 is held at 100. The -0.45 case is exactly
  // -0.5 on that scale and shows as -1, again rounding away from zero.
  for (const T& t : tilts) EXPECT_EQ(bs::tilt_shown(t.degrees), t.shown) << t.degrees;
  EXPECT_FLOAT_EQ(bs::tilt_stored(-100), -90.0f);
  EXPECT_FLOAT_EQ(bs::tilt_stored(50), 45.0f);
  EXPECT_FLOAT_EQ(bs::tilt_stored(250), 90.0f);
  struct I {
    float t, lo, hi, stored;
  } ints[] = {{17, 1, 16, 16}, {0, 1, 16, 1}, {45.5f, 0, 360, 46}, {3.4f, 1, 200, 3}, {-2, 1, 200, 1}};
  // Rounding and clamping to whole numbers: 45.5 becomes 46, 17 is held at 16, and -2 is raised to
  // the lower end, 1.
  for (const I& i : ints) EXPECT_EQ(bs::integer_stored(i.t, i.lo, i.hi), i.stored) << i.t;
  // Fade steps are kept within 1..9999, so a typed 0 becomes 1.
  EXPECT_EQ(bs::fade_steps_stored(0), 1u);
  EXPECT_EQ(bs::fade_steps_stored(12000), 9999u);
  EXPECT_EQ(bs::fade_steps_stored(3.6f), 4u);
}

TEST(BrushSections, TheControlDropdownListsSixSourcesOrEight) {
  using C = brush::Control;
  EXPECT_EQ(bs::control_options(false, C::Off).size(), 6u);
  // The two directions stand at the end of the list. Without them Rotation is last; with them
  // Direction is.
  EXPECT_EQ(bs::control_options(false, C::Rotation).back().second, "Rotation");
  EXPECT_EQ(bs::control_options(true, C::Off).size(), 8u);
  EXPECT_EQ(bs::control_options(false, C::Direction).size(), 8u) << "a stored direction stays listed";
  EXPECT_EQ(bs::control_options(false, C::InitialDirection).size(), 8u);
  EXPECT_EQ(bs::control_options(false, C::Direction).back().second, "Direction");
}

TEST(BrushSections, TheDialAndTheSizeRowsEdgeCases) {
  // A press 6 points from a dot changes the roundness, wherever the drag goes after.
  const float a = 30.0f, r = 0.5f;
  // The dot lies on the short axis of the tip, at 34 points times the roundness from the centre.
  // With 30 degrees and 0.5 that is 17 points away, at about (8.5, 14.7). An offset of 6 points
  // still hits it and one of 8 does not.
  const float dot_x = 34.0f * r * std::sin(a * float(M_PI) / 180.0f), dot_y = 34.0f * r * std::cos(a * float(M_PI) / 180.0f);
  EXPECT_TRUE(bs::dial_on_dot(a, r, dot_x + 6.0f, dot_y));
  EXPECT_FALSE(bs::dial_on_dot(a, r, dot_x + 8.0f, dot_y));
  // The first argument says that the drag began on a dot, so the angle stays at 30. The new
  // roundness is the pointer's distance along the short axis over 34: 0.5 * 39 = 19.5, and 19.5 /
  // 34 is about 0.57.
  const bs::DialChange dots = bs::dial_drag(true, a, r, 39.0f, 0.0f);
  EXPECT_TRUE(dots.changed);
  EXPECT_EQ(dots.angle, a);
  EXPECT_NEAR(dots.roundness, std::clamp(std::abs(0.5f * 39.0f) / 34.0f, 0.01f, 1.0f), 1e-6);
  // Angle mode: up is 90, the centre changes nothing.
  EXPECT_EQ(bs::dial_drag(false, a, r, 0.0f, -20.0f).angle, 90.0f);
  // Straight left may come out as 180 or -180, which are the same direction, so the sign is
  // dropped.
  EXPECT_EQ(std::abs(bs::dial_drag(false, a, r, -20.0f, 0.0f).angle), 180.0f);
  // Screen y grows downwards, so a pointer to the right and below gives a negative angle.
  EXPECT_EQ(bs::dial_drag(false, a, r, 10.0f, 10.0f).angle, -45.0f);
  EXPECT_FALSE(bs::dial_drag(false, a, r, 0.0f, 0.0f).changed);
  // About 0.7 points from the centre is still too close to give a direction, so the angle is left
  // alone.
  EXPECT_FALSE(bs::dial_drag(false, a, r, 0.5f, 0.5f).changed);
  // Native sizes: none for a round tip; the larger side of a tile.
  EXPECT_FALSE(bs::native_size(brush::TipShape{}).has_value());
  brush::TipShape sampled{brush::TipShape::Sampled{std::make_shared<tile::GrayTile>(tile::GrayTile{300, 120, std::vector<std::uint16_t>(36000)})}};
  EXPECT_EQ(bs::native_size(sampled), 300.0f);
  // The tile's pointers are null, so its size must come from the recorded 9000 x 10. The caller
  // clamps: the larger side, 9000, is brought down to 5000 here by the test itself.
  brush::TipShape stored{tile::StoredTile{"k", 9000, 10, nullptr, nullptr}};
  EXPECT_EQ(std::clamp(*bs::native_size(stored), 1.0f, 5000.0f), 5000.0f);
}

TEST(BrushSections, TheTextureSwatchAndPatternChoice) {
  brush::Texture t;
  t.pattern.value = brush::Pattern::Procedural{brush::PatternStyle::Paper, 300, 7};
  // Changing the style of a procedural pattern keeps its 300 and sets the last number from 7 to 1.
  // A pattern that was a tile has no such number to keep, so the second choice below ends with 128
  // instead.
  bs::choose_pattern_style(t, brush::PatternStyle::Canvas);
  const brush::Pattern canvas{brush::Pattern::Procedural{brush::PatternStyle::Canvas, 300, 1}};
  EXPECT_TRUE(t.pattern == canvas);
  t.pattern.value = brush::Pattern::Tile{std::make_shared<tile::GrayTile>(tile::GrayTile{2, 2, {0, 100, 200, 300}})};
  bs::choose_pattern_style(t, brush::PatternStyle::Noise);
  const brush::Pattern noise{brush::Pattern::Procedural{brush::PatternStyle::Noise, 128, 1}};
  EXPECT_TRUE(t.pattern == noise);
  t.brightness = 1;
  t.contrast = -1;
  // Full brightness with the lowest contrast turns each pixel white whatever the pattern is. The
  // swatch is 56 x 56 with four bytes a pixel, so i * 4 is the first byte of pixel i.
  for (std::size_t i = 0; i < 56 * 56; ++i) ASSERT_EQ(bs::swatch_pixels(t)[i * 4], 255);
  const std::uint64_t sig = bs::swatch_sig(t);
  t.invert = true;
  EXPECT_NE(bs::swatch_sig(t), sig);
  EXPECT_EQ(bs::swatch_pixels(t)[0], 0);
  // Inverting turns the colour from 255 to 0 but leaves the fourth byte, the opacity, at 255.
  EXPECT_EQ(bs::swatch_pixels(t)[3], 255);
}

TEST(BrushPanel, NewPresetNamesAndGroups) {
  std::vector<brush::BrushPreset> p(2);
  p[0].name = "Brush 1";
  p[1].name = "Brush 3";
  // The lowest free number is used, not the highest plus one: with 1 and 3 taken the answer is 2.
  EXPECT_EQ(brush_panel::new_preset_name(p), "Brush 2");
  p[0].name = "brush 1";
  // Names are compared with their case, so "brush 1" does not occupy "Brush 1".
  EXPECT_EQ(brush_panel::new_preset_name(p), "Brush 1");
  std::vector<brush::BrushPreset> g(4);
  g[1].group = "B";
  g[3].group = "My Brushes";
  // Presets 0 and 2 have no group and join preset 3 under "My Brushes". The groups come in the
  // order of their first preset, and each holds indexes into the list passed in, in rising order.
  const auto groups = brush_panel::grouped_presets(g);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, "My Brushes");
  EXPECT_EQ(groups[0].second, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(groups[1].first, "B");
  EXPECT_EQ(groups[1].second, (std::vector<std::size_t>{1}));
}

// ---- The Brushes tab, the canvas picker and the per-tool brushes ---------------------------

void to_brushes_tab(Bench& b) {
  b.click(Bench::centre(*b.node("Brushes")));
  // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with the
  // failure recorded.
  ASSERT_EQ(b.app->ui.brush_settings_tab, BrushSettingsTab::Brushes);
}

std::vector<std::string> sent_of(const Bench& b, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& c : b.sent)
    if (c.starts_with(prefix)) out.push_back(c);
  // The tests compare this whole list with a single expected line, which also proves that the
  // command was not sent twice.
  return out;
}

// A click on a preset loads it; its group header collapses and opens the group; the row's
// context menu deletes it.
TEST(BrushesTab, RowsSelectHeadersCollapseAndTheMenuDeletes) {
  Bench b;
  to_brushes_tab(b);
  const auto& presets = brush_state(*b.app->session).brush_presets;
  // Copies, not references: the test deletes the front preset, after which presets.front() is a
  // different one.
  const std::string first = presets.front().name, group = presets.front().group;
  const ui::AccessNode* row = b.node(first, ui::Role::Button);
  ASSERT_NE(row, nullptr);
  b.click(Bench::centre(*row));
  EXPECT_EQ(sent_of(b, "tools.setBrush {\"preset\""), std::vector<std::string>{"tools.setBrush {\"preset\":\"" + first + "\"}"});
  EXPECT_EQ(brush_state(*b.app->session).picked_preset, first);
  // The header of the group closes it and opens it again.
  const ui::AccessNode* header = b.node(group.empty() ? "My Brushes" : group, ui::Role::Button);
  ASSERT_NE(header, nullptr);
  b.click(Bench::centre(*header));
  EXPECT_EQ(b.node(first, ui::Role::Button), nullptr);
  b.click(Bench::centre(*b.node(group.empty() ? "My Brushes" : group, ui::Role::Button)));
  ASSERT_NE(b.node(first, ui::Role::Button), nullptr);
  // Secondary click: the menu; "Delete Brush" sends the delete.
  const ui::Vec2 at = Bench::centre(*b.node(first, ui::Role::Button));
  // click() presses with the default button, so the secondary click is written out frame by frame.
  b.frames({{d::move_to(at)}, {d::press(at, ui::PointerButton::Secondary)}, {d::release(at, ui::PointerButton::Secondary)}});
  const ui::AccessNode* del = b.node("Delete Brush");
  ASSERT_NE(del, nullptr);
  b.click(Bench::centre(*del));
  EXPECT_EQ(sent_of(b, "brush.presets.delete"), std::vector<std::string>{"brush.presets.delete {\"name\":\"" + first + "\"}"});
  EXPECT_EQ(b.node(first, ui::Role::Button), nullptr);
}

// The Brushes tab's list logs its rows a line a row when they change, and each layout ends
// with the line of its row count after all its rows: read back, the first layout holds the
// first preset's row, and the one after its group's header is clicked shut does not.
TEST(RowsLog, ABrushListEndsEachLayoutWithItsRowCountAfterItsRows) {
  if (!rows_log::install_debug_logger()) GTEST_SKIP() << "a logger without the rows' debug lines was installed before";
  // Marks how many log lines exist before the window is built, so lines left by earlier tests are
  // not read as this list's rows.
  const std::size_t first = rows_log::held();
  Bench b;
  to_brushes_tab(b);
  const auto& presets = brush_state(*b.app->session).brush_presets;
  const std::string name = presets.front().name, group = presets.front().group;
  // The name is compared with its closing quote, so a longer name with the same beginning does not
  // match. The position after "at" is left out, since it depends on the layout.
  const std::string row = "list brush-presets preset \"" + name + "\" at ";
  const auto holds = [&](const std::vector<std::string>& layout) {
    return std::ranges::any_of(layout, [&](const std::string& r) { return r.starts_with(row); });
  };
  const auto open = rows_log::layouts(first, "brevanto_ui::brushes", "list brush-presets ", "list brush-presets");
  ASSERT_FALSE(open.empty()) << "the list logged no layout";
  EXPECT_TRUE(holds(open.back())) << "no row of " << name;
  // A second mark, taken before the header is clicked, so the layouts read from here belong to the
  // list after the click.
  const std::size_t shut = rows_log::held();
  const ui::AccessNode* header = b.node(group.empty() ? "My Brushes" : group, ui::Role::Button);
  ASSERT_NE(header, nullptr);
  b.click(Bench::centre(*header));
  ASSERT_EQ(b.node(name, ui::Role::Button), nullptr) << "the group did not close";
  const auto closed = rows_log::layouts(shut, "brevanto_ui::brushes", "list brush-presets ", "list brush-presets");
  ASSERT_FALSE(closed.empty()) << "the changed list logged no layout";
  EXPECT_FALSE(holds(closed.back())) << "a row of " << name << " in the closed group";
  EXPECT_LT(closed.back().size(), open.back().size());
}

// A preset dragged onto another group's header moves there.
TEST(BrushesTab, APresetDraggedOntoAGroupHeaderMoves) {
  Bench b;
  auto& presets = brush_state(*b.app->session).brush_presets;
  brush::BrushPreset mine;
  mine.name = "Mine";
  mine.group = "Target";
  // Put straight into the state rather than through a command, so nothing is recorded for it. It
  // gives the "Target" group a member and with it a header to drop on; the reference must not be
  // const for this.
  presets.push_back(mine);
  to_brushes_tab(b);
  const std::string first = presets.front().name;
  const ui::Vec2 from = Bench::centre(*b.node(first, ui::Role::Button));
  const ui::Vec2 to = Bench::centre(*b.node("Target", ui::Role::Button));
  const ui::Vec2 mid{from.x, (from.y + to.y) / 2.0f};
  // The first move is a short one of 10 points to begin the drag, then the pointer goes half way
  // and on to the header. It stays there for a second frame, so the header has been drawn under
  // the drag before the release.
  b.frames({{d::move_to(from)}, {d::press(from)}, {d::move_to({from.x, from.y + 10.0f})}, {d::move_to(mid)}, {d::move_to(to)},
            {d::move_to(to)}, {d::release(to)}});
  EXPECT_EQ(sent_of(b, "brush.presets.move"),
            std::vector<std::string>{"brush.presets.move {\"folder\":[],\"group\":\"Target\",\"name\":\"" + first + "\"}"});
  // A moved preset goes to the end of the list, behind "Mine", the preset already in that group.
  EXPECT_EQ(brush_state(*b.app->session).brush_presets.back().name, first);
}

TEST(BrushPicker, ClampSize) {
  // The smallest size is 230 x 170, and the largest is the view less 40 each way: 960 x 760 for
  // 1000 x 800. In a 100 x 100 view the limits cross and the smallest size wins. A NaN in one side
  // drops both and gives 300 x 420, even though the height of 300 was valid.
  EXPECT_EQ(brush_picker::clamp_size({100, 100}, 1000, 800), (std::array<float, 2>{230, 170}));
  EXPECT_EQ(brush_picker::clamp_size({2000, 2000}, 1000, 800), (std::array<float, 2>{960, 760}));
  EXPECT_EQ(brush_picker::clamp_size({500, 300}, 100, 100), (std::array<float, 2>{230, 170}));
  EXPECT_EQ(brush_picker::clamp_size({NAN, 300}, 1000, 800), (std::array<float, 2>{300, 420}));
}

// Opened on the canvas, the picker lists the presets as cards; a double click on one sets
// the brush and closes it.
TEST(BrushPicker, ADoubleClickOnACardSetsTheBrushAndCloses) {
  Bench b;
  // With the window closed, a node bearing a preset's name can come from the picker alone.
  b.app->ui.panels.brush_settings = false;
  b.app->session->add_document(Document::with_background("D", 64, 64, ColorMode::Rgb, SampleType::U8,
                                                         Color{ColorMode::Rgb, {1, 1, 1, 1}, 1}));
  b.frame();
  ASSERT_TRUE(paint_mouse::open_picker(*b.app, b.ctx, Tool::Brush, false, {200.0f, 200.0f}));
  // The Move tool is refused, and the refusal leaves the picker that is already open as it was.
  EXPECT_FALSE(paint_mouse::open_picker(*b.app, b.ctx, Tool::Move, false, {200.0f, 200.0f}));
  b.frame();
  b.frame();
  const auto& presets = brush_state(*b.app->session).brush_presets;
  const std::string name = presets.at(1).name;
  const ui::AccessNode* card = b.node(name, ui::Role::Button);
  ASSERT_NE(card, nullptr);
  const ui::Vec2 at = Bench::centre(*card);
  // The two presses are two frames, 0.1 s, apart. Two calls of click() would not do, as the second
  // that it adds between them would make them separate clicks.
  b.frames({{d::move_to(at)}, {d::press(at)}, {d::release(at)}, {d::press(at)}, {d::release(at)}});
  EXPECT_EQ(brush_state(*b.app->session).picked_preset, name);
  EXPECT_FALSE(panels::brush_picker(b.ctx).open);
  EXPECT_EQ(b.node(name, ui::Role::Button), nullptr);
}

// Brush, then Pencil, then Brush: the Brush's size and tip come back, the colour,
// background, erase switch and seed stay as the live brush had them.
TEST(ToolBrushes, EachBrushToolKeepsItsBrush) {
  Bench b;
  BrushToolState& st = brush_state(*b.app->session);
  st.brush.size = 33;
  st.brush.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(tile::GrayTile{2, 1, {1, 2}})};
  b.app->ui.tool = Tool::Pencil;
  // The first visit of the Pencil: the Brush's settings are put away, and since the Pencil has
  // none of its own yet it starts from the live ones, hence the size of 33.
  paint_mouse::sync_tool_brush(*b.app);
  EXPECT_EQ(st.brush.size, 33.0f);
  EXPECT_FLOAT_EQ(st.brush.smoothing.amount, 0.1f);
  // Size and tip belong to the tool and are put away with the Pencil. The colour, background,
  // erase switch and seed set below are shared and must follow into the next tool.
  st.brush.size = 4;
  st.brush.tip.value = brush::TipShape::Round{};
  st.brush.color = {0.5f, 0.25f, 0, 1};
  st.brush.background = {0, 0, 1, 1};
  st.brush.erase = true;
  st.brush.seed = 77;
  st.picked_preset = "x";
  b.app->ui.tool = Tool::Move;  // a tool outside the brush tools changes nothing
  paint_mouse::sync_tool_brush(*b.app);
  EXPECT_EQ(st.brush.size, 4.0f);
  b.app->ui.tool = Tool::Brush;
  // Leaving the Pencil stores its size of 4 and brings back the Brush's 33. The visit to Move in
  // between must not count as the tool that was left.
  paint_mouse::sync_tool_brush(*b.app);
  EXPECT_EQ(st.brush.size, 33.0f);
  EXPECT_TRUE(std::holds_alternative<brush::TipShape::Sampled>(st.brush.tip.value));
  EXPECT_EQ(st.brush.color, (std::array<float, 4>{0.5f, 0.25f, 0, 1}));
  EXPECT_EQ(st.brush.background, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_TRUE(st.brush.erase);
  EXPECT_EQ(st.brush.seed, 77u);
  // The brush brought back is not the preset picked under the Pencil, so the mark of the picked
  // preset is cleared.
  EXPECT_FALSE(st.picked_preset);
  // One entry each for Brush and Pencil; Move has not added one.
  ASSERT_EQ(b.app->ui.tool_brushes.size(), 2u);
  // Back to the Pencil: its own size 4.
  b.app->ui.tool = Tool::Pencil;
  paint_mouse::sync_tool_brush(*b.app);
  EXPECT_EQ(st.brush.size, 4.0f);
}

}  // namespace brush_panel_test
}  // namespace
}  // namespace brevanto::interface
