// The program as a user meets it (see program_session.hpp). The GPU layer compositor's road:
// layer effects, gradient fills and layers clipped to shapes shown on the canvas as the
// compositor renders them.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// A document whose top layer carries a drop shadow and an outside stroke is drawn by the
// GPU layer compositor (no refresh falls back to the CPU compositor) and shows on the
// canvas as render_tiled composites it, within 1/255.
TEST_F(ProgramSession, ShowsLayerEffectsOnTheGpuRoadAsTheCompositorRendersThem) {
  constexpr int W = 200, H = 140;
  // The fourth channel value stays 0 for an RGB colour; alpha is kept apart from the channels.
  const auto rgb = [](float r, float g, float b) {
    Color c;
    c.c = {r, g, b, 0.0f};
    c.alpha = 1.0f;
    return c;
  };
  Document d = Document::create("fx", W, H, ColorMode::Rgb, SampleType::U8);
  {
    Surface base(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> px;
    // Red rises with x and blue falls with y, so pixel (100, 70) is 0.5, 0.5, 0.55. Alpha is 1
    // everywhere, which is what lets the composite pass the opacity check on the reference further
    // down.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) px.insert(px.end(), {0.2f + 0.6f * float(x) / W, 0.5f, 0.8f - 0.5f * float(y) / H, 1.0f});
    base.write_region(Rect{0, 0, W, H}, px);
    d.layers.push_back(Layer::create("base", LayerContent(std::move(base))));
  }
  {
    Surface top(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> px;
    // The bounds are half-open: 100 by 70 pixels, with 50 pixels free at the sides and 35 above
    // and below, so the 3 pixel stroke and the shadow have room inside the canvas.
    const Rect r{50, 35, 150, 105};
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        // Squares of 10 pixels alternate between opaque and 0.55: at (50, 35) the sum 5 + 3 is
        // even and gives 1.0, at (60, 35) it is 9 and gives 0.55. The partial squares bring the
        // layer's own transparency into the compositing along with the effects.
        const float a = ((x / 10 + y / 10) % 2 == 0) ? 1.0f : 0.55f;
        px.insert(px.end(), {0.9f, 0.3f + 0.005f * float(x - r.x0), 0.2f, a});
      }
    // The values must be row by row over exactly this rectangle, four floats a pixel: 28000 of
    // them.
    top.write_region(r, px);
    Layer l = Layer::create("boxes", LayerContent(std::move(top)));
    effects::Shadow shadow;
    shadow.common.enabled = true;
    shadow.common.blend = BlendMode::Multiply;
    shadow.common.opacity = 0.75f;
    shadow.color = rgb(0.1f, 0.05f, 0.3f);
    shadow.angle = 135.0f;
    shadow.distance = 6.0f;
    shadow.spread = 0.1f;
    shadow.size = 8.0f;
    effects::StrokeFx stroke;
    stroke.common.enabled = true;
    stroke.size = 3.0f;
    stroke.position = effects::StrokePosition::Outside;
    stroke.paint.value = rgb(1.0f, 0.95f, 0.2f);
    Effects fx;
    fx.items.push_back(effects::DropShadow(shadow));
    fx.items.push_back(effects::Stroke(stroke));
    l.effects = fx;
    // Layers are pushed from the bottom up, so this one lies over the base.
    d.layers.push_back(std::move(l));
  }
  testing::TempDir home;
  const fs::path file = home.path / "effects.qvelt";
  const auto written = io::export_(d, file.filename().string(), {});
  ASSERT_TRUE(written.has_value());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before it is read back.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  // The oracle: the file as the program reads it, composited by render_tiled.
  auto imported = import_file(file);
  ASSERT_TRUE(imported.has_value());
  // Both layers must survive the round trip; a flattened file would leave no layer effects to
  // composite.
  ASSERT_EQ(imported->document.layers.size(), 2u);
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const Buffer::Rgba8 ref = render->to_rgba8();
  // Every fourth byte is an alpha. The screen shows colours only, so comparing them with the
  // reference needs a result with no transparency left.
  for (std::size_t i = 3; i < ref.bytes.size(); i += 4) ASSERT_EQ(ref.bytes[i], 255) << "the fixture is opaque";

  UserSession p(*x_, home.path, {"effects.qvelt"}, {}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"},
                "info,brevanto::redraw=debug,brevanto_ui::canvas=debug");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.window().has_value());
  // This wait has to come before the two searches below: in a log with no refresh yet, the absence
  // of a fallback line would prove nothing.
  ASSERT_TRUE(p.wait_log({"opened ", "canvas refresh: gpu-full"})) << p.log();
  EXPECT_EQ(p.log().find("using the CPU compositor"), std::string::npos) << p.log();
  EXPECT_EQ(p.log().find("GPU compositor: "), std::string::npos) << p.log();
  // With no window named, the point is on the root window: the pointer goes to the screen's corner
  // before the canvas is compared.
  p.move_to({"0", "0"});
  const std::vector<int> want = rgb_of(ref.bytes);
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1) << "largest difference from render_tiled";
}

// A document with a gradient fill layer and a pixel layer clipped to a stroked shape is
// drawn by the GPU layer compositor (no refresh falls back to the CPU compositor) and
// shows on the canvas as render_tiled composites it, within 1/255.
TEST_F(ProgramSession, ShowsGradientFillsAndLayersClippedToShapesOnTheGpuRoad) {
  constexpr int W = 200, H = 140;
  const auto rgb = [](float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; };
  Document d = Document::create("grad", W, H, ColorMode::Rgb, SampleType::U8);
  {
    Surface base(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> px;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) px.insert(px.end(), {0.3f, 0.2f + 0.6f * float(y) / H, 0.7f - 0.4f * float(x) / W, 1.0f});
    base.write_region(Rect{0, 0, W, H}, px);
    d.layers.push_back(Layer::create("base", LayerContent(std::move(base))));
  }
  {
    Fill::Gradient g;
    // Colour stops and opacity stops are separate lists with their own positions, and the second
    // colour also has an alpha of its own, 0.4.
    g.stops = {{0.15f, rgb(1.0f, 0.9f, 0.1f)}, {0.85f, rgb(0.1f, 0.2f, 0.9f, 0.4f)}};
    // One midpoint, for the one gap between the two colour stops.
    g.midpoints = {0.35f};
    g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.3f}};
    g.style = effects::GradientStyle::Radial;
    // A scale other than 1 and an offset that differs between the axes make an ignored scale or
    // swapped axes show up against the reference.
    g.scale = 0.8f;
    g.offset = {0.15f, -0.1f};
    Layer l = Layer::create("radial", LayerContent(Fill(g)));
    l.opacity = 0.85f;
    d.layers.push_back(std::move(l));
  }
  {
    ShapeLayer shape;
    // The three points of each knot coincide, which makes the sides straight. The left and top
    // edges lie at half pixels, so they need partial coverage, while the right and bottom ones
    // fall on whole pixels.
    shape.path.subpaths.push_back(Subpath{true,
                                          {Knot{{40.5, 30.5}, {40.5, 30.5}, {40.5, 30.5}, false},
                                           Knot{{160, 30.5}, {160, 30.5}, {160, 30.5}, false},
                                           Knot{{160, 110}, {160, 110}, {160, 110}, false},
                                           Knot{{40.5, 110}, {40.5, 110}, {40.5, 110}, false}},
                                          PathOp::Combine});
    shape.fill = Fill{Fill::Solid{rgb(0.1f, 0.6f, 0.3f)}};
    // The stroke has to be given a value before its members are written through the arrow.
    shape.stroke = ShapeStroke{};
    shape.stroke->width = 6;
    shape.stroke->paint = Fill{Fill::Solid{rgb(0.95f, 0.95f, 0.9f)}};
    // Rendered last, once path, fill and stroke are set, since the cache is made from the shape as
    // it stands at this call.
    shape.cache = render_shape(shape, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, Rect{0, 0, W, H});
    d.layers.push_back(Layer::create("card", LayerContent(shape)));
  }
  {
    Surface top(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> px;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Squares of 12 pixels over the whole canvas: (0, 0) is on, (12, 0) is off. The layer
        // reaches far beyond the card, so clipping that failed would put checks where the
        // reference has none.
        const bool on = (x / 12 + y / 12) % 2 == 0;
        px.insert(px.end(), {on ? 0.9f : 0.2f, 0.3f, on ? 0.1f : 0.8f, 1.0f});
      }
    top.write_region(Rect{0, 0, W, H}, px);
    Layer l = Layer::create("checks", LayerContent(std::move(top)));
    // Clipping refers to the layer beneath, so this one must be pushed directly after the card.
    l.clipped = true;
    l.blend = BlendMode::Screen;
    l.opacity = 0.7f;
    d.layers.push_back(std::move(l));
  }
  testing::TempDir home;
  const fs::path file = home.path / "gradient.qvelt";
  const auto written = io::export_(d, file.filename().string(), {});
  ASSERT_TRUE(written.has_value());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  // The oracle: the file as the program reads it, composited by render_tiled.
  auto imported = import_file(file);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.size(), 4u);
  // Index 2 is the card: base, radial, card, checks from the bottom up. The pointer reaches into
  // the imported document, so it is used before the document is moved out below.
  const auto* shape = imported->document.layers[2].content.get_if<LayerContent::Shape>();
  ASSERT_TRUE(shape != nullptr && shape->stroke) << "the stroked shape reads back";
  ASSERT_TRUE(imported->document.layers[3].clipped);
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const Buffer::Rgba8 ref = render->to_rgba8();
  // The gradient and the checks are translucent, but the opaque base under them must keep every
  // alpha at 255.
  for (std::size_t i = 3; i < ref.bytes.size(); i += 4) ASSERT_EQ(ref.bytes[i], 255) << "the fixture is opaque";

  UserSession p(*x_, home.path, {"gradient.qvelt"}, {}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"},
                "info,brevanto::redraw=debug,brevanto_ui::canvas=debug");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.window().has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "canvas refresh: gpu-full"})) << p.log();
  EXPECT_EQ(p.log().find("using the CPU compositor"), std::string::npos) << p.log();
  EXPECT_EQ(p.log().find("GPU compositor: "), std::string::npos) << p.log();
  p.move_to({"0", "0"});
  const std::vector<int> want = rgb_of(ref.bytes);
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  // Measured again at the place found, so that a failure reports the size of the difference; 1 is
  // a single step of an 8-bit channel.
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1) << "largest difference from render_tiled";
}

}  // namespace program_session_test
}  // namespace brevanto
