// GIMP as an independent reader of our PSD files (its own PSD loader, run as a separate
// process in batch mode): the saved paths by name with every anchor and handle, and the
// pixels of fill and shape layer records equal to our compositor's render of the layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {
namespace psd_gimp_test {

// One document with two paths and three fill or shape layers is exported, written to a temporary
// directory and loaded by GIMP in batch mode. The Scheme script kDump prints what GIMP holds as
// lines of text, gimp_view parses them into a GimpView, and the test compares that with the source
// paths and with a render of each layer alone. Script and parser share one line format, so a
// change to either needs the same change in the other.
constexpr const char* kGimp = "/usr/bin/gimp-console-2.10";

// Prints every path ("path NAME", then one line per stroke: "closed" or "open" and the
// control points as x y pairs) and every layer ("layer NAME X Y W H", then its pixels
// row by row as r g b a bytes).
constexpr const char* kDump = R"SCM(
(define (dump in out)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))
         (port (open-output-file out)))
    (for-each (lambda (v)
       (display "path " port) (display (car (gimp-item-get-name v)) port) (newline port)
       (for-each (lambda (s)
          (let* ((pts (gimp-vectors-stroke-get-points v s)))
            (display (if (= (cadddr pts) TRUE) "closed" "open") port)
            (for-each (lambda (x) (display " " port) (display x port)) (vector->list (caddr pts)))
            (newline port)))
         (vector->list (cadr (gimp-vectors-get-strokes v)))))
     (vector->list (cadr (gimp-image-get-vectors image))))
    (for-each (lambda (l)
       (let* ((off (gimp-drawable-offsets l)) (w (car (gimp-drawable-width l))) (h (car (gimp-drawable-height l))))
         (display "layer " port) (display (car (gimp-item-get-name l)) port)
         (for-each (lambda (n) (display " " port) (display n port)) (list (car off) (cadr off) w h))
         (newline port)
         (let loop ((y 0))
           (when (< y h)
             (let xloop ((x 0))
               (when (< x w)
                 (let* ((p (cadr (gimp-drawable-get-pixel l x y))))
                   (for-each (lambda (c) (display " " port) (display c port)) (vector->list p)))
                 (xloop (+ x 1))))
             (newline port)
             (loop (+ y 1))))))
     (vector->list (cadr (gimp-image-get-layers image))))
    (close-output-port port)))
)SCM";

// One path as GIMP lists it. Each stroke pairs a closed flag with a flat list of numbers, six for
// each knot: x and y of the incoming handle, the anchor and the outgoing handle.
struct GimpPath {
  std::string name;
  std::vector<std::pair<bool, std::vector<double>>> strokes;
};
// One layer with its canvas offset and size. Its pixels run row by row from its own top left
// corner, so canvas positions have to be shifted by x and y first.
struct GimpLayer {
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<int> rgba;  // 4 per pixel (an alpha-less layer is given alpha 255)
};
struct GimpView {
  std::vector<GimpPath> paths;
  std::vector<GimpLayer> layers;
};

// Runs GIMP on the file and parses the dump. It gives no value when GIMP ends with an error, when
// the dump cannot be opened, or when a layer line is too short. The directory home receives the
// dump, the settings and GIMP's profile, so it should be a fresh one.
std::optional<GimpView> gimp_view(const std::filesystem::path& psd, const std::filesystem::path& home, std::string& said) {
  const std::filesystem::path out = home / "dump.txt";
  // Both paths are placed inside Scheme string literals as they are, so they must not contain a
  // double quote or a backslash.
  const std::string call = "(dump \"" + psd.string() + "\" \"" + out.string() + "\")";
  // No interface, no brushes or other data, no fonts, and a new instance instead of one that may
  // already be running.
  std::vector<std::string> argv{kGimp, "-i", "-d", "-f", "-n"};
  // Only the two plug-ins the dump uses (the PSD loader and Script-Fu, which runs the
  // batch): a first start in a fresh home otherwise starts each of the other 119 once to
  // ask what it offers, about half of the run's CPU time.
  const std::filesystem::path installed = "/usr/lib/gimp/2.0/plug-ins";
  // The narrowed plug-in folder is used only when both plug-ins are found as directories here.
  // Otherwise GIMP starts with its usual set, which is slower but gives the same dump.
  if (std::filesystem::is_directory(installed / "file-psd") && std::filesystem::is_directory(installed / "script-fu")) {
    const std::filesystem::path plug_ins = home / "plug-ins", rc = home / "gimprc";
    // The error code keeps the file system calls from throwing. If a link could not be made,
    // GIMP's own failure reports it.
    std::error_code ec;
    std::filesystem::create_directories(plug_ins, ec);
    for (const char* name : {"file-psd", "script-fu"})
      std::filesystem::create_directory_symlink(installed / name, plug_ins / name, ec);
    // string() is needed because streaming a path would add quotes of its own. The temporary
    // stream closes at the end of the statement, so the settings are on disk before GIMP starts.
    std::ofstream(rc) << "(plug-in-path \"" << plug_ins.string() << "\")\n";
    argv.insert(argv.end(), {"--gimprc", rc.string()});
  }
  // The first batch command defines dump and calls it; the second ends GIMP, which would otherwise
  // stay running after the batch.
  argv.insert(argv.end(), {"-b", std::string(kDump) + call, "-b", "(gimp-quit 0)"});
  const auto run = testing::run_tool(argv,
                                     {.errors = testing::ToolErrors::WithOutput,
                                      .env = std::vector<std::string>{"HOME=" + home.string(), "PATH=/usr/bin:/bin"}});
  // Set before the checks below, so the caller can show GIMP's output when there is no view.
  said = run.out;
  if (run.status != 0) return std::nullopt;
  std::ifstream in(out);
  if (!in) return std::nullopt;
  GimpView v;
  std::string line;
  // The layer that pixel rows belong to, or null before the first layer and after a path line. It
  // points into v.layers, whose elements can move when the vector grows, so it is set again after
  // each push_back.
  GimpLayer* layer = nullptr;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "path") {
      // The name is everything after the five characters of "path ", which keeps any spaces in it.
      v.paths.push_back({line.substr(5), {}});
      layer = nullptr;
    } else if ((word == "closed" || word == "open") && !v.paths.empty() && layer == nullptr) {
      std::vector<double> pts;
      // Reads numbers to the end of the line; the count is checked later, by the test.
      for (double d; ls >> d;) pts.push_back(d);
      v.paths.back().strokes.emplace_back(word == "closed", std::move(pts));
    } else if (word == "layer") {
      GimpLayer l;
      std::vector<std::string> parts;
      for (std::string p; ls >> p;) parts.push_back(p);
      // The name can contain spaces, so the four numbers are taken from the back and the rest is
      // the name. "layer My Shape 4 3 14 9" gives h 9, w 14, y 3, x 4 and the name "My Shape".
      if (parts.size() < 4) return std::nullopt;
      l.h = std::stoi(parts.back()), parts.pop_back();
      l.w = std::stoi(parts.back()), parts.pop_back();
      l.y = std::stoi(parts.back()), parts.pop_back();
      l.x = std::stoi(parts.back()), parts.pop_back();
      for (std::size_t i = 0; i < parts.size(); ++i) l.name += (i ? " " : "") + parts[i];
      v.layers.push_back(std::move(l));
      layer = &v.layers.back();
    } else if (layer != nullptr) {
      std::vector<int> row;
      // The line is read again from its start, because word has already taken the row's first
      // number from ls.
      std::istringstream rs(line);
      for (int c; rs >> c;) row.push_back(c);
      // The number of channels is not in the dump; it follows from the row length. 96 numbers in a
      // layer 24 wide are 4 channels. A width of zero gives 0, which skips the row instead of
      // dividing by it.
      const std::size_t ch = layer->w > 0 ? row.size() / static_cast<std::size_t>(layer->w) : 0;
      for (std::size_t i = 0; ch > 0 && i + ch <= row.size(); i += ch) {
        // With one or two channels the first is grey and is repeated for red, green and blue. With
        // two or four, the last one is alpha. This way each pixel has four values whatever the
        // layer's type.
        for (std::size_t c = 0; c < 3; ++c) layer->rgba.push_back(row[i + (ch >= 3 ? c : 0)]);
        layer->rgba.push_back(ch == 4 || ch == 2 ? row[i + ch - 1] : 255);
      }
    }
  }
  return v;
}

// Shortens the path literals below. The order is anchor, incoming handle, outgoing handle, whereas
// GIMP's dump puts the incoming handle first.
Knot k(double ax, double ay, double ix, double iy, double ox, double oy, bool smooth) {
  return Knot{{ax, ay}, {ix, iy}, {ox, oy}, smooth};
}

TEST(PsdGimpOracle, GimpReadsOurPathsAndLayerPixels) {
  if (!std::filesystem::exists(kGimp)) BREVANTO_TOOL_MISSING() << "GIMP is not installed";
  // Width and height differ on purpose: path coordinates are stored as fractions of each, so a
  // swap of the two would move the points.
  constexpr std::uint32_t W = 24, H = 16;
  Document doc = Document::with_background("d", W, H, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(Layer::create("Solid", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}}))));
  // Half opacity here and the hidden gradient below are properties of the layer. They must not
  // find their way into the stored pixels, which are compared at full opacity.
  doc.layers.back().opacity = 0.5f;
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  doc.layers.push_back(Layer::create("Gradient", LayerContent(Fill(g))));
  doc.layers.back().visible = false;
  ShapeLayer shape;
  shape.path.subpaths.push_back(Subpath{true,
                                        {k(4, 3, 4, 3, 4, 3, false), k(18, 3, 18, 3, 18, 3, false), k(18, 12, 18, 12, 18, 12, false),
                                         k(4, 12, 4, 12, 4, 12, false)},
                                        PathOp::Combine});
  shape.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}};
  shape.stroke = ShapeStroke{};
  shape.stroke->width = 2;
  // Rendered as the shape commands render it: the compositor draws a shape from its cache.
  shape.cache = render_shape(shape, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, Rect{0, 0, W, H});
  doc.layers.push_back(Layer::create("Shape", LayerContent(shape)));
  Path a;
  // An open path whose handles all differ from their anchors and from each other, so a wrong order
  // of points or a lost handle is seen. The second path is closed and mixes corners with one
  // smooth knot.
  a.subpaths.push_back(Subpath{false, {k(2.5, 3.25, 1.75, 3.5, 3.125, 2.0, true), k(20, 14, 19, 13, 21, 15, false)}, PathOp::Combine});
  Path b;
  b.subpaths.push_back(Subpath{true, {k(5, 5, 5, 5, 5, 5, false), k(10, 5, 10, 5, 10, 5, false), k(7.5, 9.75, 6, 9, 9, 10.5, true)},
                               PathOp::Combine});
  doc.paths = {NamedPath{"Curve", a, {}}, NamedPath{"Triangle", b, {}}};

  testing::TempDir dir;
  const std::filesystem::path psd = dir.path / "ours.psd";
  {
    auto r = io::export_(doc, "ours.psd", {});
    ASSERT_TRUE(r.has_value());
    // The stream is a temporary and closes at the end of the statement, so GIMP finds a complete
    // file. Binary mode keeps the bytes unchanged.
    std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
  }
  std::string said;
  const auto view = gimp_view(psd, dir.path, said);
  ASSERT_TRUE(view) << "GIMP could not read the file: " << said;
  // Paths by name (GIMP lists them top of its stack first), each anchor and handle within
  // 1/64 px. GIMP lists each anchor as its incoming handle, the anchor and its outgoing one.
  ASSERT_EQ(view->paths.size(), 2u);
  for (const NamedPath& want : doc.paths) {
    const auto found = std::find_if(view->paths.begin(), view->paths.end(), [&](const GimpPath& p) { return p.name == want.name; });
    ASSERT_NE(found, view->paths.end()) << want.name;
    const GimpPath& got = *found;
    ASSERT_EQ(got.strokes.size(), want.path.subpaths.size());
    // Each of the two paths has one subpath, and the check above shows GIMP has as many, so index
    // 0 covers everything.
    const Subpath& s = want.path.subpaths[0];
    EXPECT_EQ(got.strokes[0].first, s.closed);
    const std::vector<double>& p = got.strokes[0].second;
    // Two knots make 12 numbers for "Curve" and three make 18 for "Triangle". The check has to
    // come before the indexing below.
    ASSERT_EQ(p.size(), s.knots.size() * 6) << want.name;
    for (std::size_t j = 0; j < s.knots.size(); ++j) {
      const Knot& kn = s.knots[j];
      const Point pts[] = {kn.in_ctrl, kn.anchor, kn.out_ctrl};
      for (std::size_t q = 0; q < 3; ++q) {
        // Six numbers for a knot, two for a point: the x of knot 1's anchor is at 1 * 6 + 1 * 2 =
        // 8.
        EXPECT_NEAR(p[j * 6 + q * 2], pts[q].x, 1.0 / 64) << want.name << " knot " << j << " point " << q;
        EXPECT_NEAR(p[j * 6 + q * 2 + 1], pts[q].y, 1.0 / 64) << want.name << " knot " << j << " point " << q;
      }
    }
  }
  // Each fill and shape record's pixels: our render of that layer alone (full opacity,
  // shown), within 1/255.
  for (const char* name : {"Solid", "Gradient", "Shape"}) {
    SCOPED_TRACE(name);
    const auto got = std::find_if(view->layers.begin(), view->layers.end(), [&](const GimpLayer& l) { return l.name == name; });
    ASSERT_NE(got, view->layers.end());
    // Made without a background, so that pixels the layer does not cover stay transparent and
    // alpha can be compared too.
    Document alone = Document::create("alone", W, H, ColorMode::Rgb, SampleType::U8);
    const auto src = std::find_if(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) { return l.name == name; });
    Layer copy = *src;
    copy.opacity = 1;
    copy.visible = true;
    alone.layers.push_back(std::move(copy));
    auto flat = flatten_to_surface(std::make_shared<const Document>(alone), PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                   std::nullopt);
    ASSERT_TRUE(flat.has_value());
    int worst = 0;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        std::array<float, 4> ours{};
        flat->read_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), ours);
        // A record can be smaller than the canvas. Pixels outside it count as transparent, and our
        // render has to be transparent there as well.
        std::array<int, 4> theirs{0, 0, 0, 0};
        // From canvas to layer coordinates. For a layer 16 wide at (3, 2), canvas pixel (5, 4) is
        // (2, 2) in the layer, and its values start at (2 * 16 + 2) * 4 = 136.
        const int lx = static_cast<int>(x) - got->x, ly = static_cast<int>(y) - got->y;
        if (lx >= 0 && ly >= 0 && lx < got->w && ly < got->h)
          for (int c = 0; c < 4; ++c) theirs[c] = got->rgba[static_cast<std::size_t>((ly * got->w + lx) * 4 + c)];
        const int oa = static_cast<int>(std::lround(ours[3] * 255));
        // The test on worst keeps this to one message for each layer, where a shifted layer would
        // otherwise report hundreds of pixels.
        if (std::abs(oa - theirs[3]) > 1 && worst <= 1)
          ADD_FAILURE() << "first alpha difference at " << x << "," << y << ": ours " << oa << ", GIMP's " << theirs[3];
        worst = std::max(worst, std::abs(oa - theirs[3]));
        // Colour under zero alpha cannot be seen and the two programs need not agree on it. The
        // alpha difference has already been counted above.
        if (oa == 0 || theirs[3] == 0) continue;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(static_cast<int>(std::lround(ours[c] * 255)) - theirs[c]));
      }
    // One check on the largest difference over all pixels; 1 leaves room for rounding to bytes.
    EXPECT_LE(worst, 1);
  }
}

}  // namespace psd_gimp_test
}  // namespace brevanto
