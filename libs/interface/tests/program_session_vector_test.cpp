// The program as a user meets it (see program_session.hpp). The vector tools' panels and
// options: the Paths panel listing the Pen's Work Path and selecting its row, the Pen's
// Path/Shape switch in the options bar, the Properties panel's stroke width, the Path
// Selection drag and the shape tools' Fill swatch.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The row `name` of the Paths panel as it logged its rows last: its rectangle (window
// points) and whether it is the selected row.
struct LoggedPathRow {
  std::array<int, 4> rect{};
  bool selected = false;
};
std::optional<LoggedPathRow> paths_row(const std::string& log, std::string_view name) {
  const std::size_t line = log.rfind("paths panel rows:");
  if (line == std::string::npos) return std::nullopt;
  const std::size_t end = log.find('\n', line);
  const std::size_t at = log.find("[" + std::string(name) + " ", line);
  if (at == std::string::npos || at > end) return std::nullopt;
  LoggedPathRow r;
  if (std::sscanf(log.c_str() + at + name.size() + 2, "%d,%d %dx%d", &r.rect[0], &r.rect[1], &r.rect[2], &r.rect[3]) != 4)
    return std::nullopt;
  const std::size_t close = log.find(']', at);
  r.selected = log.substr(at, close - at).ends_with(" selected");
  return r;
}

// The place the shape properties logged last for `label` and the panel's visible part.
struct PropertiesPlace {
  std::array<int, 4> field{}, shown{};
  bool visible() const {
    const int cx = field[0] + field[2] / 2, cy = field[1] + field[3] / 2;
    return cx > shown[0] && cx < shown[0] + shown[2] && cy > shown[1] && cy < shown[1] + shown[3];
  }
};
std::optional<PropertiesPlace> properties_field(const std::string& log, std::string_view label) {
  const std::string key = "shape properties: [" + std::string(label) + " ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  PropertiesPlace r;
  if (std::sscanf(log.c_str() + at + key.size(), "%d,%d %dx%d] in %d,%d %dx%d", &r.field[0], &r.field[1], &r.field[2],
                  &r.field[3], &r.shown[0], &r.shown[1], &r.shown[2], &r.shown[3]) != 8)
    return std::nullopt;
  return r;
}

std::vector<std::uint8_t> rgba_render(const Document& d, int W, int H) {
  const auto render = render_tiled(std::make_shared<const Document>(d), Rect{0, 0, W, H}, 256);
  return render ? render->to_rgba8().bytes : std::vector<std::uint8_t>{};
}

}  // namespace

// With the Pen a Work Path is drawn; Window › Paths shows it as a row, selected; a click
// below the rows clears the selection and a click on the row selects it again. The options
// bar's Mode switch turns the Pen to Shape (its stroke width field appears), a closed click
// path then makes a shape layer, and the switch back to Path takes the field away. In the
// Properties panel the shape's stroke width typed as 8 gives it that stroke, which the
// canvas shows as the compositor renders it; Ctrl+Z takes it back in one step. With the
// Path Selection Tool a drag moves the shape by whole pixels. With the Rectangle Tool, a
// colour picked in the Fill swatch's popup becomes the foreground colour, and the next
// rectangle dragged out is filled with it, on the canvas as rendered.
TEST_F(ProgramSession, ThePathsPanelTheModeSwitchThePropertiesStrokeAndTheFillSwatch) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, H, W, {"gradient:#e0e0e0-#a0a0a0", "-rotate", "-90", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "vector.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<std::uint8_t> first = rgba_render(doc, W, H);
  ASSERT_EQ(first.size(), std::size_t(W) * H * 4);
  testing::TempDir home;
  const fs::path file = home.path / "vector.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  UserSession p(*x_, home.path, {"vector.qvelt"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::options_bar=debug,brevanto_ui::paths_panel=debug,"
                "brevanto_ui::properties=debug,brevanto_ui::commands=debug,brevanto_ui::dropdown=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  program_channel_e2e::ImageMenuRun run(*x_, home.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  // Document pixels to window points (the view is at 100 %).
  const auto wx = [&](int x) { return run.at.first - run.x0 + x; };
  const auto wy = [&](int y) { return run.at.second - run.y0 + y; };
  const auto key = [&](const std::string& k) {
    p.key({"--window", run.id, k});
    run.frames->settle(0.3);
  };
  const auto click = [&](int x, int y) {
    run.move(x, y, 300);
    p.click({"--window", run.id, "1"});
    run.frames->settle(0.3);
  };
  const auto click_doc = [&](int x, int y) { click(wx(x), wy(y)); };
  const auto centre = [](const std::array<int, 4>& r) { return std::pair{r[0] + r[2] / 2, r[1] + r[3] / 2}; };
  // Opens the Pen's Mode list and clicks its row `label`.
  const auto choose_mode = [&](std::string_view label) {
    const auto m = options_bar_field(p.log(), "Mode");
    ASSERT_TRUE(m.has_value());
    const std::size_t before = p.log().size();
    click((*m)[0] + (*m)[2] / 2, (*m)[1] + (*m)[3] / 2);
    std::array<int, 4> r{};
    ASSERT_TRUE(p.wait_until([&] {
      const std::string log = p.log();
      const std::size_t line = log.rfind("dropdown pen-mode rows:");
      if (line == std::string::npos || line < before) return false;
      const std::size_t at = log.find("[" + std::string(label) + " ", line);
      return at != std::string::npos && at < log.find('\n', line) &&
             std::sscanf(log.c_str() + at + label.size() + 2, "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) == 4;
    }, 10)) << "the Mode list did not open\n" << p.log().substr(before);
    click(r[0] + r[2] / 2, r[1] + r[3] / 2);
  };
  // Waits for the options bar to log `label` after `from`.
  const auto bar_field = [&](std::size_t from, std::string_view label) {
    std::optional<std::array<int, 4>> got;
    (void)p.wait_until([&] {
      const std::string log = p.log();
      return log.size() > from && (got = options_bar_field(log.substr(from), label)).has_value();
    }, 10);
    return got;
  };
  // Saves and waits for a saved document that `ready` accepts.
  const auto saved = [&](const std::function<bool(const Document&)>& ready) {
    key("ctrl+s");
    std::optional<Document> got;
    EXPECT_TRUE(p.poll_until([&] {
      auto d = load_path_with(file, LoadLimits{});
      if (!d || !ready(*d)) return false;
      got = std::move(*d);
      return true;
    }, 30)) << p.log();
    return got;
  };

  // The Pen in Path mode: three clicks and Enter make the Work Path.
  run.move(wx(W / 2), wy(H / 2), 300);
  key("p");
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{30, 90}, {100, 30}, {170, 90}}) click_doc(x, y);
  key("Return");
  ASSERT_TRUE(saved([](const Document& d) { return d.work_path.has_value(); }).has_value());
  // Window › Paths: the Work Path's row, selected (the commit selected it).
  ASSERT_TRUE(run.choose("   Paths", std::nullopt, "Window", 8));  // unchecked: not shown yet
  std::optional<LoggedPathRow> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = paths_row(p.log(), "Work Path")).has_value() && row->selected; }, 15))
      << "the Paths panel lists no selected Work Path\n" << p.log();
  // A click below the rows empties the selection; a click on the row selects it.
  click(row->rect[0] + 40, row->rect[1] + row->rect[3] + 30);
  EXPECT_TRUE(p.wait_until([&] { return (row = paths_row(p.log(), "Work Path")).has_value() && !row->selected; }, 10))
      << "the click below the rows left the row selected\n" << p.log();
  click(centre(row->rect).first, centre(row->rect).second);
  EXPECT_TRUE(p.wait_until([&] { return (row = paths_row(p.log(), "Work Path")).has_value() && row->selected; }, 10))
      << "the click on the row did not select it\n" << p.log();

  // The Mode switch: the Shape row of its list, and the stroke width field shows.
  // (The Pen is still the tool: P again would step to the Freeform Pen.)
  std::size_t from = p.log().size();
  std::optional<std::array<int, 4>> mode = bar_field(0, "Mode");
  ASSERT_TRUE(mode.has_value()) << "the Pen's options show no Mode switch\n" << p.log();
  EXPECT_FALSE(options_bar_field(p.log(), "Stroke width").has_value()) << "Path mode has no stroke width";
  from = p.log().size();
  choose_mode("Shape");
  ASSERT_TRUE(bar_field(from, "Stroke width").has_value()) << "Shape mode shows the stroke width\n" << p.log().substr(from);
  // A closed triangle of clicks is a shape layer.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 30}, {160, 40}, {100, 100}, {40, 30}}) click_doc(x, y);
  const std::optional<Document> shaped = saved([](const Document& d) {
    return d.layers.size() == 2 && d.layers[1].content.get_if<LayerContent::Shape>() != nullptr;
  });
  ASSERT_TRUE(shaped.has_value());
  EXPECT_FALSE(shaped->layers[1].content.get_if<LayerContent::Shape>()->stroke.has_value()) << "no stroke yet";
  // And back to Path: the field goes.
  mode = options_bar_field(p.log(), "Mode");
  ASSERT_TRUE(mode.has_value());
  from = p.log().size();
  choose_mode("Path");
  EXPECT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    return log.size() > from && log.find("options bar fields:", from) != std::string::npos &&
           !options_bar_field(log.substr(from), "Stroke width").has_value() &&
           options_bar_field(log.substr(from), "Mode").has_value();
  }, 10)) << "Path mode still shows the stroke width\n" << p.log().substr(from);

  // The Properties panel's stroke width of the shape layer: 8, one step, as rendered.
  std::optional<PropertiesPlace> width;
  ASSERT_TRUE(p.wait_until([&] { return (width = properties_field(p.log(), "Stroke width")).has_value(); }, 15))
      << "the Properties panel shows no stroke width\n" << p.log();
  // Below the panel's fold: the wheel over the panel scrolls it into view, each turn
  // waiting for the panel to log the field's new place.
  for (int turn = 0; turn < 20 && !width->visible(); ++turn) {
    const std::size_t before = p.log().size();
    run.move(width->shown[0] + width->shown[2] / 2, width->shown[1] + width->shown[3] / 2, 100);
    p.click({"--window", run.id, "5"});
    ASSERT_TRUE(p.wait_until([&] { return p.log().find("shape properties:", before) != std::string::npos; }, 10))
        << "the wheel does not scroll the Properties panel\n" << p.log().substr(before);
    width = properties_field(p.log(), "Stroke width");
    ASSERT_TRUE(width.has_value());
  }
  ASSERT_TRUE(width->visible()) << "the stroke width does not come into view\n" << p.log();
  click(centre(width->field).first, centre(width->field).second);
  key("ctrl+a");
  p.type_text({"--window", run.id, "--delay", "60", "8"});
  key("Return");
  const std::optional<Document> stroked = saved([](const Document& d) {
    const ShapeLayer* s = d.layers.size() == 2 ? d.layers[1].content.get_if<LayerContent::Shape>() : nullptr;
    return s != nullptr && s->stroke && s->stroke->width == 8.0f;
  });
  ASSERT_TRUE(stroked.has_value()) << p.log();
  const std::vector<std::uint8_t> with_stroke = rgba_render(*stroked, W, H);
  EXPECT_NE(with_stroke, rgba_render(*shaped, W, H)) << "the stroke shows in the render";
  key("v");
  run.move(5, 300, 300);
  EXPECT_LE(run.shows(with_stroke, 1), 1) << "the canvas shows the stroked shape as rendered\n" << p.log();
  run.move(wx(W / 2), wy(H / 2), 300);
  key("ctrl+z");
  ASSERT_TRUE(saved([](const Document& d) {
    const ShapeLayer* s = d.layers.size() == 2 ? d.layers[1].content.get_if<LayerContent::Shape>() : nullptr;
    return s != nullptr && !s->stroke;
  }).has_value()) << "one Ctrl+Z takes the typed stroke back";

  // The Path Selection Tool (A): a drag moves the active shape's path by whole pixels.
  run.move(wx(100), wy(60), 300);
  key("a");
  p.press({"--window", run.id, "1"});
  run.frames->settle(0.3);
  for (int i = 1; i <= 4; ++i) run.move(wx(100 + 10 * i / 4), wy(60 + 5 * i / 4), 200);
  p.release({"--window", run.id, "1"});
  run.frames->settle(0.3);
  const std::optional<Document> moved = saved([](const Document& d) {
    const ShapeLayer* s = d.layers.size() == 2 ? d.layers[1].content.get_if<LayerContent::Shape>() : nullptr;
    return s != nullptr && s->path.control_bounds() == std::optional(vector::Box{50, 35, 170, 105});
  });
  ASSERT_TRUE(moved.has_value()) << "the drag moved the triangle by (10, 5)\n" << p.log();
  key("v");
  run.move(5, 300, 300);
  EXPECT_LE(run.shows(rgba_render(*moved, W, H), 1), 1) << "the canvas shows the moved shape as rendered\n" << p.log();

  // The Rectangle Tool's Fill swatch: a colour picked in its field is the next shape's fill.
  run.move(wx(W / 2), wy(H / 2), 300);
  key("u");
  std::optional<std::array<int, 4>> swatch = bar_field(0, "Fill color");
  ASSERT_TRUE(swatch.has_value()) << "the shape tools' options show no Fill swatch\n" << p.log();
  from = p.log().size();
  click(centre(*swatch).first, centre(*swatch).second);
  const std::optional<std::array<int, 4>> picker = bar_field(from, "Fill color \u203a Picker");
  ASSERT_TRUE(picker.has_value()) << "the Fill swatch opens no colour field\n" << p.log().substr(from);
  // High in the field and to its right: a strong, light colour of the field's hue (red).
  const int side = (*picker)[3];
  click((*picker)[0] + side * 3 / 4, (*picker)[1] + side / 5);
  // A second click on the swatch closes its popup (a press outside it would be swallowed).
  click(centre(*swatch).first, centre(*swatch).second);
  run.move(wx(W / 2), wy(H / 2), 300);
  // The drag from (120, 10) to (190, 60). The shape is made when the program has taken the
  // release, which a busy program may do after a key pressed later has run: the save waits
  // for it.
  run.move(wx(120), wy(10), 300);
  const std::size_t drag_from = p.log().size();
  p.press({"--window", run.id, "1"});
  run.frames->settle(0.3);
  for (int i = 1; i <= 4; ++i) run.move(wx(120 + 70 * i / 4), wy(10 + 50 * i / 4), 200);
  p.release({"--window", run.id, "1"});
  run.frames->settle(0.3);
  ASSERT_TRUE(p.wait_log({"command shape.create ran"}, 30, drag_from)) << p.log().substr(drag_from);
  const std::optional<Document> filled = saved([](const Document& d) {
    return d.layers.size() == 3 && d.layers[2].content.get_if<LayerContent::Shape>() != nullptr;
  });
  ASSERT_TRUE(filled.has_value()) << p.log();
  const ShapeLayer& rect = *filled->layers[2].content.get_if<LayerContent::Shape>();
  ASSERT_TRUE(rect.fill.has_value());
  const auto* solid = std::get_if<Fill::Solid>(&rect.fill->value);
  ASSERT_NE(solid, nullptr);
  const std::array<float, 3> rgb = solid->color.to_rgb();
  EXPECT_GT(rgb[0], rgb[1] + 0.2f) << "the picked colour is the new shape's fill: " << rgb[0] << " " << rgb[1] << " " << rgb[2];
  EXPECT_NEAR(rgb[1], rgb[2], 0.02f) << "of the field's red hue";
  key("v");
  run.move(5, 300, 300);
  EXPECT_LE(run.shows(rgba_render(*filled, W, H), 1), 1) << "the canvas shows the filled rectangle as rendered\n" << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
