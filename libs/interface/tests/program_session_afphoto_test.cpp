// The program as a user meets it (see program_session.hpp). .afdesign documents: one written
// by the fixture writer opens from the command line with its layers, as the compositor
// renders them; one whose object stream is damaged opens its embedded preview.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

fs::path write_afdesign(const fs::path& dir, const std::string& fixture) {
  const fs::path out = dir / (fixture + ".afdesign");
  const auto run = run_tool({"/usr/bin/python3", BREVANTO_AFFINITY_WRITER, fixture, out.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  return out;
}

}  // namespace

// An .afdesign document of a pixel layer with a pixel mask, a stroked rectangle, a group of
// an ellipse and a curve, a hidden diamond, an adjustment layer and a text frame, named on
// the command line: it opens with the two warnings naming what was not imported, and the
// canvas shows it exactly as the compositor renders the import. The Layers panel lists its
// layers: a click on the eye of the active row (the group of an ellipse and a curve, the top
// layer) hides that group, and the canvas becomes the render without it.
TEST_F(ProgramSession, OpensAnAfdesignDocumentWithItsLayers) {
  testing::TempDir home;
  const fs::path file = write_afdesign(home.path, "session");
  auto imported = import_file(file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 5u);
  EXPECT_EQ(imported->warnings.size(), 2u);
  constexpr int W = 240, H = 160;
  ASSERT_EQ(imported->document.width, std::uint32_t(W));
  const auto doc = std::make_shared<const Document>(imported->document);
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);

  UserSession p(*x_, home.path, {file.filename().string()}, {}, {}, "info,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened " + file.string() + " as document 1 of 1, with 2 warnings"})) << p.log();
  p.move_to({"0", "0"});
  // The page's top row is white: the whole row is the probe, so that no other white run on
  // the screen passes for it.
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, W, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1);

  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
  const int SW = int(x_->width()), SH = int(x_->height());
  auto selected = [&](int px, int py) {
    return std::abs(shot_px(*x_, found->shot, px, py, 0) - tk.row_selected.r) <= 1 &&
           std::abs(shot_px(*x_, found->shot, px, py, 1) - tk.row_selected.g) <= 1 &&
           std::abs(shot_px(*x_, found->shot, px, py, 2) - tk.row_selected.b) <= 1;
  };
  // The selected row: the first band, more than ten rows high, of lines holding a long run
  // of the selected-row colour (the group's icon and name break the run inside the row, so
  // the run asked for is shorter than the row; thin lines of that colour are passed over).
  int row_left = -1, row_top = -1, row_bottom = -1;
  for (int y = 0; y < SH && row_bottom < 0; ++y) {
    int best = 0, best_left = -1;
    for (int x = found->x + W, run = 0; x < SW; ++x) {
      run = selected(x, y) ? run + 1 : 0;
      if (run > best) best = run, best_left = x - run + 1;
    }
    if (best >= 120) {
      if (row_top < 0) {
        row_top = y, row_left = best_left;
        // The editing target's brackets may cut the row's first line near its left end.
        for (int x = best_left - 1; x >= best_left - 80 && x > found->x + W; --x)
          if (selected(x, y)) row_left = x;
      }
    } else if (row_top >= 0) {
      if (y - 1 - row_top > 10) row_bottom = y - 1;
      else row_top = -1;
    }
  }
  ASSERT_GE(row_top, 0) << "no selected row in the Layers panel";
  ASSERT_GT(row_bottom, row_top + 10);
  const std::string eye_x = std::to_string(row_left + 17), eye_y = std::to_string((row_top + row_bottom) / 2);
  std::size_t from = p.log().size();
  p.move_to({eye_x, eye_y});
  frames.settle(0.15);
  p.click({"1"});
  // The eye acts on the release: the pass that took it has hidden the group.
  EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
  p.move_to({"0", "0"});
  Document shown = *doc;
  ASSERT_EQ(shown.layers.back().name, "Things");
  ASSERT_TRUE(shown.layers.back().visible);
  shown.layers.back().visible = false;
  const auto shown_render = render_tiled(std::make_shared<const Document>(std::move(shown)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(shown_render.has_value());
  const std::vector<int> want_shown = rgb_of(shown_render->to_rgba8().bytes);
  ASSERT_NE(want_shown, want) << "the group changes the picture";
  // The picture's top row is white with the group or without it: the place is found at
  // once, and the whole picture is compared with each frame drawn until it is the render
  // without the group.
  const auto after = wait_until_shown(p, *x_, home.path, W, H, want_shown, W, 1);
  ASSERT_TRUE(after.has_value()) << "the group was not hidden";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *after, W, H, want_shown), 1);
}

// The same document with a damaged object stream opens its 120 x 80 embedded preview, the
// preview warning first, and the canvas shows the preview's pixels.
TEST_F(ProgramSession, OpensTheEmbeddedPreviewOfADamagedAfdesignDocument) {
  testing::TempDir home;
  const fs::path file = write_afdesign(home.path, "session-damaged");
  auto imported = import_file(file);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  EXPECT_TRUE(imported->preview_only);
  ASSERT_FALSE(imported->warnings.empty());
  EXPECT_TRUE(imported->warnings[0].starts_with("The native Affinity document could not be read (damaged Affinity file: "
                                                "archive entry checksum mismatch). Opened only its embedded 120\u00D780"))
      << imported->warnings[0];
  constexpr int W = 120, H = 80;
  ASSERT_EQ(imported->document.width, std::uint32_t(W));
  const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);

  UserSession p(*x_, home.path, {file.filename().string()}, {}, {}, "info");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.window().has_value());
  ASSERT_TRUE(p.wait_log({"opened " + file.string() + " as document 1 of 1, with " +
                          std::to_string(imported->warnings.size()) +
                          (imported->warnings.size() == 1 ? " warning" : " warnings")}))
      << p.log();
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the preview is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1);
}

}  // namespace program_session_test
}  // namespace brevanto
