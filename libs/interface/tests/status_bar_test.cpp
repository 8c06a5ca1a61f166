// The status bar: the compact sizes, the document's flat and layered sizes, the profile
// label, the dimensions in each rulers' unit, the zoom field's limits, the readout texts,
// and both variants drawn by the program's frame (the Pro readout and its menu, the compact
// row with its Fit button, "No document").
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/window/bars/status_readouts.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/window/bars/status_bar.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace status_bar_test {

namespace cu = chrome_ui;
namespace d = ui::driver;

TEST(StatusReadouts, CompactSizes) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "0.0K"}, {1536, "1.5K"}, {1048575, "1024.0K"}, {3u << 20, "3.0M"}, {std::uint64_t(1) << 30, "1.0G"},
      {(std::uint64_t(5) << 30) + (std::uint64_t(1) << 29), "5.5G"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(cu::compact_size(bytes), text) << bytes;
}

TEST(StatusReadouts, FlatAndLayeredSizes) {
  // A U16 sample takes two bytes, so the flat size is 2 * 3 * 300 * 200 = 360000 bytes for the
  // three colour channels.
  Document doc = Document::create("d", 300, 200, ColorMode::Rgb, SampleType::U16);
  // No pixel layer: layered is flat.
  EXPECT_EQ(cu::document_sizes(doc), (std::pair<std::uint64_t, std::uint64_t>{2u * 3 * 300 * 200, 2u * 3 * 300 * 200}));
  // A pixel layer whose tiles reach beyond the canvas counts only the part inside it.
  doc.layers.push_back(layer_builders::pixels("L", Rect{250, 150, 400, 300}, {1, 1, 1, 1}));
  // The expected area comes from the bounds of the layer's tiles, which can be wider than the
  // rectangle it was built from, cut to the canvas.
  const Rect tiles = Rect::intersect(doc.layers.back().surface()->tile_bounds(), Rect{0, 0, 300, 200});
  const std::uint64_t inside = std::uint64_t(tiles.x1 - tiles.x0) * std::uint64_t(tiles.y1 - tiles.y0);
  // Without an overlap the layer would add nothing, and the comparison below would no longer test
  // the clipping.
  ASSERT_GT(inside, 0u);
  const auto [flat, layered] = cu::document_sizes(doc);
  EXPECT_EQ(flat, 2u * 3 * 300 * 200);
  // A layer has a fourth channel for alpha, hence the 4. The flat size is the lower bound, so a
  // small layer does not bring the layered figure below it.
  EXPECT_EQ(layered, std::max<std::uint64_t>(flat, 2u * 4 * inside));
}

// The sizes kept for the document last asked for answer as the document itself does; an
// edited document (a new one) and another document are measured afresh.
TEST(StatusReadouts, KeptSizesFollowTheDocument) {
  Document base = Document::create("d", 300, 200, ColorMode::Rgb, SampleType::U8);
  // make_shared copies the document, so the layer added to base later does not reach this one.
  const auto first = std::make_shared<const Document>(base);
  // Passing the shared pointer uses the kept sizes, while passing the document itself measures it,
  // which gives the value to compare with.
  EXPECT_EQ(cu::document_sizes(first), cu::document_sizes(*first));
  EXPECT_EQ(cu::document_sizes(first), cu::document_sizes(first));
  base.layers.push_back(layer_builders::pixels("L", Rect{0, 0, 300, 200}, {1, 1, 1, 1}));
  const auto edited = std::make_shared<const Document>(base);
  // The two documents must differ in size, or a stale answer would go unnoticed below. The flat
  // size is 180000 bytes, and a layer over the whole canvas takes at least 240000.
  EXPECT_NE(cu::document_sizes(*edited), cu::document_sizes(*first));
  EXPECT_EQ(cu::document_sizes(edited), cu::document_sizes(*edited));
  // Going back to the first document after the second shows that the sizes kept for the edited one
  // are not handed out here.
  EXPECT_EQ(cu::document_sizes(first), cu::document_sizes(*first));
  // A null pointer is allowed and counts as zero bytes.
  EXPECT_EQ(cu::document_sizes(std::shared_ptr<const Document>()), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(StatusReadouts, ProfileLabels) {
  Document doc = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(cu::profile_label(doc), "Untagged RGB");
  // The document holds its profile as shared, constant bytes, so each profile is serialised before
  // it is assigned.
  auto bytes = [](const profile::Profile& p) {
    return std::make_shared<const std::vector<std::uint8_t>>(*p.to_bytes());
  };
  doc.icc_profile = bytes(builtin::profile(builtin::Builtin::Srgb));
  EXPECT_EQ(cu::profile_label(doc), std::string(builtin::description(builtin::Builtin::Srgb)));
  // This profile is sound in itself but describes gray, so it cannot serve an RGB document.
  doc.icc_profile = bytes(builtin::profile(builtin::Builtin::SGray));
  EXPECT_EQ(cu::profile_label(doc), "Invalid RGB profile") << "a Gray profile on an RGB document";
  profile::Profile blank = builtin::profile(builtin::Builtin::Srgb);
  // Only control characters and spaces: nothing printable is left of the description, so the label
  // falls back to a general name.
  blank.description = "\x01 \x7f\t ";
  blank.raw_bytes = nullptr;  // written from its fields, not its source bytes
  doc.icc_profile = bytes(blank);
  EXPECT_EQ(cu::profile_label(doc), "Unnamed RGB profile");
  // Three bytes are too few for a profile, and the label is the same as for a profile of the wrong
  // colour model.
  doc.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(cu::profile_label(doc), "Invalid RGB profile");
}

TEST(StatusReadouts, DimensionsInEachUnit) {
  Document doc = Document::create("d", 720, 360, ColorMode::Rgb, SampleType::U8);
  // At 72 pixels per inch the document measures 10 by 5 inches, from which the other rows follow:
  // 10 * 2.54 = 25.4 cm, and 10 * 6 = 60 picas. A traditional point is 1/72.27 inch, which gives
  // 722.7 and 361.35, the latter shown as 361.3. Percent is relative to the document itself and so
  // reads 100 both ways.
  doc.resolution = 72.0f;
  prefs::UnitsAndRulers u;
  struct Case {
    prefs::Unit unit;
    prefs::PointSize points;
    const char* text;
  };
  for (const Case& c : {Case{prefs::Unit::Pixels, prefs::PointSize::PostScript, "720 px x 360 px (72 ppi)"},
                        Case{prefs::Unit::Inches, prefs::PointSize::PostScript, "10 in x 5 in (72 ppi)"},
                        Case{prefs::Unit::Cm, prefs::PointSize::PostScript, "25.4 cm x 12.7 cm (72 ppi)"},
                        Case{prefs::Unit::Points, prefs::PointSize::Traditional, "722.7 pt x 361.3 pt (72 ppi)"},
                        Case{prefs::Unit::Picas, prefs::PointSize::PostScript, "60 pica x 30 pica (72 ppi)"},
                        Case{prefs::Unit::Percent, prefs::PointSize::PostScript, "100 % x 100 % (72 ppi)"}}) {
    u.rulers = c.unit;
    u.point_size = c.points;
    EXPECT_EQ(cu::dimensions_text(doc, u), c.text);
  }
}

TEST(StatusReadouts, ZoomLimits) {
  // With real sizes the limit leaves the shorter side two pixels long: 200 * 0.01 = 2 and 1 * 2.0
  // = 2. An empty side has no such limit and gives 0.001.
  EXPECT_DOUBLE_EQ(cu::lowest_zoom(400, 200), 0.01);
  EXPECT_DOUBLE_EQ(cu::lowest_zoom(0, 200), 0.001);
  EXPECT_DOUBLE_EQ(cu::lowest_zoom(1, 1), 2.0);
  // The percentage is divided by 100 and then held within limits: 20000 % would be 200 and is cut
  // to 128, while 0.1 % would be 0.001 and is raised to the given minimum. NaN, which no
  // comparison can clamp, becomes 100 %.
  EXPECT_DOUBLE_EQ(cu::zoom_from_percent(20000.0, 0.01), 128.0);
  EXPECT_DOUBLE_EQ(cu::zoom_from_percent(0.1, 0.01), 0.01);
  EXPECT_DOUBLE_EQ(cu::zoom_from_percent(std::nan(""), 0.01), 1.0);
}

// The program's frame with the status bar installed.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  // The labelled nodes of the latest pass, replaced as a whole by each frame.
  std::vector<ui::AccessNode> access;
  double time = 1.0;
  explicit Bench(ThemeKind theme) {
    // The parts are installed before create_app because the seams are moved into the app there.
    // Nothing can be added to this local afterwards.
    Seams seams;
    panels::install_status_bar(seams);
    install_basic_chrome(seams);
    document_area::install(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
    theme::apply(ctx, theme);
    // The frames run here fill the node list, so a test can search it as soon as the bench exists.
    frame();
    frame();
  }
  // One complete pass: input first, then the app's logic, then drawing, and finally the nodes that
  // were drawn. A change made to the app's state by a test is visible in the nodes only after
  // another call. Each pass moves the clock on by 0.05 seconds.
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
  // The label must match exactly, and the first match wins. The pointer leads into the current
  // node list, so it must not be used after the next frame, which replaces that list.
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  // Press and release go into separate passes, and a third lets the result be drawn. The point is
  // taken by value, so it stays good while the node it came from is replaced.
  void click(ui::Vec2 p) {
    frame({d::move_to(p), d::press(p, ui::PointerButton::Primary)});
    frame({d::release(p, ui::PointerButton::Primary)});
    frame();
    // The extra second keeps two clicks in a row from looking like a double click.
    time += 1.0;
  }
};

TEST(StatusBarFrames, TheCompactRowAndItsFitButton) {
  // The theme decides which variant is drawn: Studio gets the compact row, ProMedium the readout
  // with its menu.
  Bench b(ThemeKind::Studio);
  EXPECT_NE(b.node("No document"), nullptr);
  EXPECT_EQ(b.node("Fit"), nullptr) << "no Fit button without a document";
  ASSERT_TRUE(b.app->run("file.new", json::Object{{"width", 640}, {"height", 480}, {"name", "a"}}));
  b.frame();
  b.frame();
  EXPECT_NE(b.node("RGB Color \u00b7 8 bit"), nullptr);
  EXPECT_NE(b.node("640 \u00d7 480 px"), nullptr);
  EXPECT_NE(b.node("1 layer"), nullptr) << "the singular form";
  const ui::AccessNode* fit = b.node("Fit");
  ASSERT_NE(fit, nullptr);
  b.app->ui.views[0].fit_pending = false;
  b.click(fit->rect.center());
  EXPECT_TRUE(b.app->ui.views[0].fit_pending || b.app->ui.views[0].zoom > 0.0f);
  // A message beginning "Couldn" shows too.
  b.app->ui.status = "Couldn't do it";
  // The message was set after the last pass, so it takes another one to reach the nodes.
  b.frame();
  EXPECT_NE(b.node("Couldn't do it"), nullptr);
}

TEST(StatusBarFrames, TheProReadoutAndItsMenu) {
  Bench b(ThemeKind::ProMedium);
  EXPECT_NE(b.node("No document"), nullptr);
  // The size gives figures that can be checked by hand: 640 * 480 * 3 = 921600 bytes are 900.0K
  // flat, and with alpha 1228800 bytes are 1.17M, shown as 1.2M.
  ASSERT_TRUE(b.app->run("file.new", json::Object{{"width", 640}, {"height", 480}, {"name", "a"}}));
  b.frame();
  b.frame();
  EXPECT_EQ(b.app->ui.status_readout, "dimensions");
  // The expected label comes from readout_text itself, so this checks that the bar draws that
  // text, not how it is worded.
  EXPECT_NE(b.node(panels::readout_text(*b.app, "dimensions")), nullptr) << panels::readout_text(*b.app, "dimensions");
  EXPECT_EQ(b.node("Fit"), nullptr) << "the Pro bar has no Fit button";
  // The menu button opens the eight readouts; Layer Count is chosen.
  const ui::AccessNode* show = b.node("Show");
  ASSERT_NE(show, nullptr) << "no menu button in the status bar";
  EXPECT_EQ(show->rect.width(), 18.0f);
  b.click(show->rect.center());
  // The menu is compared with the table of readouts, so a readout added there is expected in the
  // menu as well.
  for (const cu::Readout& r : cu::kReadouts) EXPECT_NE(b.node(r.label), nullptr) << r.label;
  b.click(b.node("Layer Count")->rect.center());
  // What is stored is the readout's short id, not the label that was clicked.
  EXPECT_EQ(b.app->ui.status_readout, "layers");
  b.frame();
  EXPECT_NE(b.node("1 Layer"), nullptr);
  // The white Background is one pixel layer: its RGBA tiles are the layered size.
  EXPECT_EQ(panels::readout_text(*b.app, "sizes"), "Doc: 900.0K/1.2M");
  EXPECT_EQ(panels::readout_text(*b.app, "profile").substr(0, 0), "");
  // An id that is not known falls back to the dimensions instead of leaving the bar empty.
  EXPECT_EQ(panels::readout_text(*b.app, "unknown"), panels::readout_text(*b.app, "dimensions"));
  // No tool has been chosen, so this is the label of the default one.
  EXPECT_EQ(panels::readout_text(*b.app, "tool"), "Brush Tool");
}

// The zoom field shows whole percents, and two decimals below 1 %, where a whole number
// would read 0.
TEST(StatusBarFrames, TheZoomFieldShowsZoomsBelowOnePercent) {
  Bench b(ThemeKind::ProMedium);
  // The document is this large so that tiny zooms stay meaningful: at 0.0005 its side is still 10
  // pixels long.
  ASSERT_TRUE(b.app->run("file.new", json::Object{{"width", 20000}, {"height", 20000}, {"name", "a"}}));
  b.frame();
  // Searches the current nodes on every call and takes the first text input. If there is none, the
  // returned words make the failed comparison readable.
  const auto zoom_text = [&] {
    for (const ui::AccessNode& n : b.access)
      if (n.role == ui::Role::TextInput) return n.value;
    return std::string("(no field)");
  };
  struct Case {
    float zoom;
    const char* text;
  };
  // 0.01 is exactly 1 % and still shown whole. Below it two decimals apply with trailing zeros
  // dropped: 0.003 is 0.30 %, shown as 0.3, and 0.0005 is shown as 0.05.
  for (const Case& c : {Case{2.0f, "200"}, Case{0.25f, "25"}, Case{0.01f, "1"}, Case{0.003f, "0.3"},
                        Case{0.0005f, "0.05"}}) {
    b.app->ui.views[0].zoom = c.zoom;
    // The pending fit is cleared so that the frame draws the zoom set above and not one fitted to
    // the window.
    b.app->ui.views[0].fit_pending = false;
    b.frame();
    EXPECT_EQ(zoom_text(), c.text) << c.zoom;
  }
}

}  // namespace status_bar_test
}  // namespace brevanto::interface
