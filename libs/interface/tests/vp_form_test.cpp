// Filter › Dudivavoz Ezada… without parameters opens its form: the plane's corners as eight
// numbers (refused with the text that says what to give when one is no finite number), the
// paste of the clipboard, and OK running "filter.vanishingPoint" as one undo step equal to the engine's
// own run of the same parameters; a refusal keeps the form with its entries and changes
// nothing; with parameters the command runs as given and no form opens.
#include <gtest/gtest.h>

#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/workspaces/vanishing/vp_form.hpp"
#include "raster/surface.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::vp_ui {
namespace {

Surface gradient(std::int32_t w, std::int32_t h) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = float(x) / w, p[1] = float(y) / h, p[2] = float((x * 7 + y * 3) % 17) / 16, p[3] = 1;
    }
  s.write_region(Rect{0, 0, w, h}, px);
  return s;
}

Document fixture(LayerId& id) {
  Document d = Document::create("doc", 64, 48, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<Surface>() = gradient(64, 48);
  id = l.id;
  d.layers.push_back(std::move(l));
  return d;
}

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::driver::Driver drive{[](ui::Ui&) {}};
  LayerId layer;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    (void)app->session->add_document(fixture(layer));
    app->session->active_state()->active_layer = layer;
  }
  void copy_all() {
    const Document& d = *app->session->active_state()->doc;
    app->session->clipboard.emplace(Clip{Rect{0, 0, 64, 48}, *d.layer(layer)->surface(), d.id, nullptr});
  }
  const Dialog* dialog(std::uint64_t id) const {
    for (const Dialog& d : app->ui.dialogs)
      if (d.id == id) return &d;
    return nullptr;
  }
  std::optional<std::uint64_t> open() {
    CommandResult r = menus::invoke_unguarded(*app, drive.ctx, kCommandId, json::Value(json::Object{}));
    if (!r || r->find("dialog") == nullptr) return std::nullopt;
    return r->find("dialog")->if_number()->as_u64();
  }
  std::vector<float> pixels() const {
    const Document& d = *app->session->active_state()->doc;
    return d.layer(layer)->surface()->read_region(Rect{0, 0, 64, 48});
  }
};

// The corners' eight fields as the form holds them, with one field changed.
json::Object with_corner(std::string_view key, json::Value v) {
  json::Object f = form_record(64, 48, false);
  if (v.is_null()) f.erase(std::string(key));
  else f.insert_or_assign(std::string(key), std::move(v));
  return f;
}

TEST(VanishingPointForm, CornersAreEightFiniteNumbersOrARefusal) {
  const auto ok = corners_of(form_record(64, 48, false));
  ASSERT_TRUE(ok);
  EXPECT_EQ(json::write_compact(json::Value(*ok)), "[[0.0,0.0],[64.0,0.0],[64.0,48.0],[0.0,48.0]]");
  const auto typed = corners_of(with_corner("corner3Y", json::Value(-7)));
  ASSERT_TRUE(typed);
  EXPECT_EQ(json::write_compact(json::Value(*typed)), "[[0.0,0.0],[64.0,0.0],[64.0,-7.0],[0.0,48.0]]")
      << "a whole number counts as a number";
  const struct {
    std::string_view key;
    json::Value value;
  } refused[] = {
      {"corner1X", json::Value()},            // missing
      {"corner4Y", json::Value()},            // missing
      {"corner2X", json::Value("12")},        // a text
      {"corner2Y", json::Value(true)},        // a switch
      {"corner1Y", json::Value(HUGE_VAL)},    // not finite
      {"corner4X", json::Value(json::Array{})},
  };
  for (const auto& c : refused) {
    const auto r = corners_of(with_corner(c.key, c.value));
    ASSERT_FALSE(r) << c.key;
    EXPECT_NE(r.error().find("four points x, y"), std::string::npos) << r.error();
    EXPECT_FALSE(parameters(with_corner(c.key, c.value))) << c.key;
  }
}

TEST(VanishingPointForm, TheFormOpensOnTheCanvasAndPastesOnlyWhatTheClipboardHolds) {
  Rig a;
  const auto first = a.open();
  ASSERT_TRUE(first);
  const Dialog* d = a.dialog(*first);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->fields.at("corner3X"), json::Value(64.0));
  EXPECT_EQ(d->fields.at("corner3Y"), json::Value(48.0));
  EXPECT_FALSE(*d->fields.at("paste").if_bool()) << "an empty clipboard pastes nothing";
  const auto params = parameters(d->fields);
  ASSERT_TRUE(params);
  EXPECT_EQ(json::write_compact(json::Value(*params)),
            R"({"focalLength":0.0,"newLayer":false,"planes":[{"corners":[[0.0,0.0],[64.0,0.0],[64.0,48.0],[0.0,48.0]]}]})");
  a.copy_all();
  const auto second = a.open();
  ASSERT_TRUE(second);
  EXPECT_TRUE(*a.dialog(*second)->fields.at("paste").if_bool());
  // With parameters the command runs as given: no form.
  const std::size_t dialogs = a.app->ui.dialogs.size();
  CommandResult ran = menus::invoke_unguarded(*a.app, a.drive.ctx, kCommandId,
                                              json::Value(json::Object{{"planes", json::Array{json::Value(json::Object{
                                                                       {"corners", *corners_of(form_record(64, 48, false))}})}}}));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_NE(ran->find("planes"), nullptr);
  EXPECT_EQ(a.app->ui.dialogs.size(), dialogs);
}

TEST(VanishingPointForm, OkPastesAsTheCommandDoesInOneStepAndARefusalKeepsTheForm) {
  Rig a;
  a.copy_all();
  const auto id = a.open();
  ASSERT_TRUE(id);
  const std::vector<float> before = a.pixels();
  const std::size_t steps = a.app->session->active_state()->history.entries().size();
  // Corners on one line: the command refuses the plane; the form keeps what was typed and
  // shows why.
  auto& fields = a.app->ui.dialogs.back().fields;
  const double line[8] = {4, 4, 20, 4, 40, 4, 60, 4};
  const char* keys[8] = {"corner1X", "corner1Y", "corner2X", "corner2Y", "corner3X", "corner3Y", "corner4X", "corner4Y"};
  for (int k = 0; k < 8; ++k) fields.insert_or_assign(keys[k], json::Value(line[k]));
  CommandResult refused = dialogs::confirm(*a.app, *id);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("degenerate"), std::string::npos) << refused.error();
  ASSERT_NE(a.dialog(*id), nullptr);
  EXPECT_EQ(a.dialog(*id)->fields.at("corner3X"), json::Value(40.0));
  EXPECT_EQ(*a.dialog(*id)->fields.at(std::string(dialogs::kErrorKey)).if_string(), refused.error());
  EXPECT_EQ(a.pixels(), before);
  EXPECT_EQ(a.app->session->active_state()->history.entries().size(), steps);
  // Four corners of a plane in perspective, the clipboard pasted at its centre.
  const double plane[8] = {4, 4, 60, 8, 56, 44, 8, 40};
  for (int k = 0; k < 8; ++k) a.app->ui.dialogs.back().fields.insert_or_assign(keys[k], json::Value(plane[k]));
  const json::Object kept = a.dialog(*id)->fields;
  CommandResult ok = dialogs::confirm(*a.app, *id);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(a.dialog(*id), nullptr) << "OK closes the form";
  EXPECT_EQ(a.app->session->active_state()->history.entries().size(), steps + 1);
  EXPECT_EQ(a.app->session->active_state()->history.current_label, "Dudivavoz Ezada");
  EXPECT_NE(a.pixels(), before);
  // The engine's own run of the parameters the form sends, on the same document.
  Session engine;
  LayerId lid;
  (void)engine.add_document(fixture(lid));
  engine.active_state()->active_layer = lid;
  engine.clipboard.emplace(*a.app->session->clipboard.get());
  const auto params = parameters(kept);
  ASSERT_TRUE(params);
  ASSERT_NE(params->find("paste"), params->end());
  auto ran = engine.dispatch(kCommandId, json::Value(*params), false);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(engine.active_state()->doc->layer(lid)->surface()->read_region(Rect{0, 0, 64, 48}), a.pixels());
}

TEST(VanishingPointForm, AFormOpenedOnOneDocumentRunsOnNoOther) {
  Rig a;
  const auto id = a.open();
  ASSERT_TRUE(id);
  LayerId other;
  (void)a.app->session->add_document(fixture(other));
  CommandResult r = dialogs::confirm(*a.app, *id);
  ASSERT_FALSE(r);
  EXPECT_NE(a.dialog(*id), nullptr);
}

}  // namespace
}  // namespace brevanto::interface::vp_ui
