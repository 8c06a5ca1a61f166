// The program as a user meets it (see program_session.hpp): the Filter Gallery. Filter ›
// Filter Gallery… covers the window; clicking Paint Daubs in the Artistic folder and dragging
// a parameter slider each change the preview; "New effect layer" and a click on Film Grain
// stack Film Grain above, and another with Texturizer from the Texture folder stacks it on
// top and changes the preview; OK commits one History step whose pixels equal the
// compositor's render of the engine's own run of the committed stack; reopening and Esc add
// no step; Charcoal in the Sketch folder previews and commits as one step too.
#include "interface/tests/program_session.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

struct Widget {
  int x = 0, y = 0, w = 0, h = 0;
};

// The gallery's newest logged layout at or after `from`: its widgets by label.
std::map<std::string, Widget> gallery_layout(const std::string& log, std::size_t from) {
  std::map<std::string, Widget> out;
  const std::string head = "brevanto_ui::gallery: layout";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return out;
  std::size_t line = log.find('\n', at);
  while (line != std::string::npos) {
    const std::size_t next = log.find('\n', line + 1);
    std::string row = log.substr(line + 1, (next == std::string::npos ? log.size() : next) - line - 1);
    row.erase(0, row.find_first_not_of(' '));  // continuation lines are indented
    if (!row.starts_with("widget \"")) break;
    const std::size_t end = row.find("\" at ");
    if (end == std::string::npos) break;
    if (const auto r = interface_test::read_logged_rect(std::string_view(row).substr(end + 5)))
      out[row.substr(8, end - 8)] = Widget{int((*r)[0]), int((*r)[1]), int((*r)[2]), int((*r)[3])};
    line = next;
  }
  return out;
}

// The number of "preview shown" lines at or after `from`.
std::size_t previews_shown(const std::string& log, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t at = log.find("brevanto_ui::gallery: preview shown ", from); at != std::string::npos;
       at = log.find("brevanto_ui::gallery: preview shown ", at + 1))
    ++n;
  return n;
}

// The pixels of a widget's rectangle in a root capture (RGB).
std::vector<std::uint8_t> pixels_of(const std::vector<std::uint8_t>& shot, int sw, int wx, int wy, const Widget& r) {
  return program_filter_e2e::shot_rect(shot, sw, wx + r.x, wy + r.y, r.w, r.h);
}

}  // namespace

TEST_F(ProgramSession, TheFilterGalleryPreviewsItsStackAndOkMakesOneHistoryStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, noise("5"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::gallery=debug", "PNG32:", false));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] = moving_parts_of(o);
  auto click = [&](const Widget& r) {
    move(r.x + r.w / 2, r.y + r.h / 2);
    p.click({"--window", id, "1"});
  };
  // Filter › Filter Gallery…, chosen from the menu.
  auto open_gallery = [&]() -> bool {
    const std::size_t from = p.log().size();
    return choose_menu_row(o, *x_, dir.path, move, 6, "Filter", "Filter Gallery\u2026") &&
           p.wait_log({"brevanto_ui::gallery: opened on "}, 15, from);
  };
  std::size_t from = p.log().size();
  ASSERT_TRUE(open_gallery()) << p.log().substr(from);
  std::map<std::string, Widget> layout;
  ASSERT_TRUE(p.wait_until([&] { return (layout = gallery_layout(p.log(), from)).contains("preview") && previews_shown(p.log(), from) > 0; }, 20))
      << p.log().substr(from) << read_file(p.stderr_path());
  // The gallery covers the window: the document is no longer where it was.
  std::optional<std::vector<std::uint8_t>> shot;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    shot = x_->capture_root(dir.path);
    if (shot && worst_difference(*shot, SW, *at, before, W, H) > 16) return true;
    return false;
  }, 8);
  ASSERT_TRUE(shot);
  EXPECT_GT(worst_difference(*shot, SW, *at, before, W, H), 16) << "the gallery does not cover the canvas";
  ASSERT_TRUE(layout.contains("Paint Daubs") && layout.contains("OK")) << p.log().substr(from);
  const std::vector<std::uint8_t> pencil = pixels_of(*shot, SW, x0, y0, layout.at("preview"));

  // The open Artistic folder's thumbnails fill in: Paint Daubs' cell, inside its frame,
  // stops being the flat placeholder and shows the effect on the noise.
  const Widget cell = layout.at("Paint Daubs");
  const Widget inside{cell.x + 3, cell.y + 3, cell.w - 6, cell.h - 6};
  bool varied = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) {
      const std::vector<std::uint8_t> px = pixels_of(*s, SW, x0, y0, inside);
      for (std::size_t k = 3; k < px.size() && !varied; ++k) varied = px[k] != px[k % 3];
    }
    return varied;
  }, 8);
  EXPECT_TRUE(varied) << "the Paint Daubs thumbnail is not drawn";

  // Paint Daubs in the (open) Artistic folder changes the preview.
  std::size_t shown = previews_shown(p.log(), from);
  click(layout.at("Paint Daubs"));
  ASSERT_TRUE(p.wait_until([&] { return previews_shown(p.log(), from) > shown; }, 20)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return gallery_layout(p.log(), from).contains("brushSize"); }, 10));
  layout = gallery_layout(p.log(), from);
  std::vector<std::uint8_t> daubs = pencil;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) daubs = pixels_of(*s, SW, x0, y0, layout.at("preview"));
    return daubs != pencil;
  }, 8);
  EXPECT_NE(daubs, pencil) << "Paint Daubs did not change the preview";

  // Dragging the brush size slider to the right updates it.
  shown = previews_shown(p.log(), from);
  const Widget slider = layout.at("brushSize");
  move(slider.x + slider.w / 4, slider.y + slider.h / 2);
  p.press({"1"});
  frames.settle(0.1);
  for (int i = 1; i <= 4; ++i) move(slider.x + slider.w / 4 + i * slider.w / 10, slider.y + slider.h / 2);
  p.release({"1"});
  ASSERT_TRUE(p.wait_until([&] { return previews_shown(p.log(), from) > shown; }, 20)) << p.log().substr(from);

  // "New effect layer", then Film Grain: the stack is Paint Daubs under Film Grain.
  click(gallery_layout(p.log(), from).at("New effect layer"));
  ASSERT_TRUE(p.wait_until([&] { return gallery_layout(p.log(), from).contains("layer 1 Paint Daubs"); }, 10)) << p.log().substr(from);
  click(gallery_layout(p.log(), from).at("Film Grain"));
  ASSERT_TRUE(p.wait_until([&] {
    const auto l = gallery_layout(p.log(), from);
    return l.contains("layer 1 Film Grain") && l.contains("layer 0 Paint Daubs");
  }, 10)) << p.log().substr(from);

  // The Artistic folder closed and the Texture folder opened, a third effect layer and a
  // click on Texturizer: the stack ends in Texturizer and the preview changes.
  click(gallery_layout(p.log(), from).at("Artistic"));
  ASSERT_TRUE(p.wait_until([&] { return !gallery_layout(p.log(), from).contains("Film Grain"); }, 10)) << p.log().substr(from);
  click(gallery_layout(p.log(), from).at("Texture"));
  ASSERT_TRUE(p.wait_until([&] { return gallery_layout(p.log(), from).contains("Texturizer"); }, 10)) << p.log().substr(from);
  shown = previews_shown(p.log(), from);
  click(gallery_layout(p.log(), from).at("New effect layer"));
  ASSERT_TRUE(p.wait_until([&] { return gallery_layout(p.log(), from).contains("layer 2 Film Grain"); }, 10)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return previews_shown(p.log(), from) > shown; }, 20)) << p.log().substr(from);
  std::vector<std::uint8_t> grained;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) grained = pixels_of(*s, SW, x0, y0, gallery_layout(p.log(), from).at("preview"));
    if (!grained.empty()) return true;
    return false;
  }, 8);
  shown = previews_shown(p.log(), from);
  click(gallery_layout(p.log(), from).at("Texturizer"));
  ASSERT_TRUE(p.wait_until([&] {
    const auto l = gallery_layout(p.log(), from);
    return l.contains("layer 2 Texturizer") && l.contains("layer 1 Film Grain");
  }, 10)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return previews_shown(p.log(), from) > shown; }, 20)) << p.log().substr(from);
  std::vector<std::uint8_t> textured = grained;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) textured = pixels_of(*s, SW, x0, y0, gallery_layout(p.log(), from).at("preview"));
    return textured != grained;
  }, 8);
  EXPECT_NE(textured, grained) << "Texturizer did not change the preview";

  // OK: one command; the canvas shows the engine's run of the logged stack.
  const std::size_t ok_from = p.log().size();
  click(gallery_layout(p.log(), from).at("OK"));
  ASSERT_TRUE(p.wait_log({"brevanto_ui::gallery: running "}, 15, ok_from)) << p.log().substr(ok_from);
  const std::size_t ran_at = p.log().find("brevanto_ui::gallery: running ", ok_from);
  const std::string text = p.log().substr(ran_at + 30, p.log().find('\n', ran_at) - ran_at - 30);
  auto params = json::parse(text);
  ASSERT_TRUE(params) << text;
  params->if_object()->erase("layer");
  auto ran = engine.dispatch("filter.filterGallery", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  int worst = canvas_worst(p, frames, *x_, *at, after, W, H);
  EXPECT_LE(worst, 1) << "the canvas does not show the committed stack\n" << p.log().substr(ok_from);

  // Reopening and Esc leave the document as it is; one Ctrl+Z brings the opened file back.
  from = p.log().size();
  ASSERT_TRUE(open_gallery()) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return gallery_layout(p.log(), from).contains("OK"); }, 10));
  move(gallery_layout(p.log(), from).at("OK").x, 300);  // into the gallery, away from the menu
  p.key({"--window", id, "Escape"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::gallery: cancelled"}, 15, from)) << p.log().substr(from);
  worst = canvas_worst(p, frames, *x_, *at, after, W, H);
  EXPECT_LE(worst, 1) << "Esc changed the document";
  p.key({"--window", id, "ctrl+z"});
  worst = canvas_worst(p, frames, *x_, *at, before, W, H);
  EXPECT_LE(worst, 1) << "one undo does not bring the opened file back";

  // The Sketch folder's Charcoal: with Artistic closed and Sketch opened, a click on
  // Charcoal changes the preview; OK shows the engine's run of the logged stack on the
  // opened file as one History step.
  from = p.log().size();
  ASSERT_TRUE(open_gallery()) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] {
    return (layout = gallery_layout(p.log(), from)).contains("Sketch") && previews_shown(p.log(), from) > 0;
  }, 20)) << p.log().substr(from);
  // The reopened stack ends in Texturizer, so only the Texture folder is open.
  EXPECT_TRUE(layout.contains("Texturizer")) << p.log().substr(from);
  EXPECT_FALSE(layout.contains("Paint Daubs")) << p.log().substr(from);
  click(layout.at("Sketch"));
  ASSERT_TRUE(p.wait_until([&] { return (layout = gallery_layout(p.log(), from)).contains("Charcoal"); }, 10))
      << p.log().substr(from);
  std::vector<std::uint8_t> stacked;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) stacked = pixels_of(*s, SW, x0, y0, layout.at("preview"));
    return !(stacked.empty());
  }, 8);
  shown = previews_shown(p.log(), from);
  click(layout.at("Charcoal"));
  ASSERT_TRUE(p.wait_until([&] { return gallery_layout(p.log(), from).contains("charcoalThickness"); }, 10))
      << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return previews_shown(p.log(), from) > shown; }, 20)) << p.log().substr(from);
  layout = gallery_layout(p.log(), from);
  std::vector<std::uint8_t> charcoal = stacked;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) charcoal = pixels_of(*s, SW, x0, y0, layout.at("preview"));
    return charcoal != stacked;
  }, 8);
  EXPECT_NE(charcoal, stacked) << "Charcoal did not change the preview";
  const std::size_t sketch_from = p.log().size();
  click(layout.at("OK"));
  ASSERT_TRUE(p.wait_log({"brevanto_ui::gallery: running "}, 15, sketch_from)) << p.log().substr(sketch_from);
  const std::size_t sketch_at = p.log().find("brevanto_ui::gallery: running ", sketch_from);
  const std::string sketch_text = p.log().substr(sketch_at + 30, p.log().find('\n', sketch_at) - sketch_at - 30);
  EXPECT_NE(sketch_text.find(R"("filter":"charcoal")"), std::string::npos) << sketch_text;
  auto sketch_params = json::parse(sketch_text);
  ASSERT_TRUE(sketch_params) << sketch_text;
  sketch_params->if_object()->erase("layer");
  ASSERT_TRUE(engine.undo());
  auto sketch_ran = engine.dispatch("filter.filterGallery", *sketch_params, false);
  ASSERT_TRUE(sketch_ran.has_value()) << sketch_ran.error().message();
  auto sketch_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(sketch_render.has_value());
  const std::vector<std::uint8_t> sketched = sketch_render->to_rgba8().bytes;
  worst = canvas_worst(p, frames, *x_, *at, sketched, W, H);
  EXPECT_LE(worst, 1) << "the canvas does not show the committed Charcoal stack\n" << p.log().substr(sketch_from);
  p.key({"--window", id, "ctrl+z"});
  worst = canvas_worst(p, frames, *x_, *at, before, W, H);
  EXPECT_LE(worst, 1) << "the Charcoal stack is not one undo step";
}

}  // namespace program_session_test
}  // namespace brevanto
