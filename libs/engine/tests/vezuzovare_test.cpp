// Vezuzovare ("file.automate.vezuzovare") through dispatch: the refusal table, the new
// document's name, layers, masks and report from open documents, a source that matches
// nothing listed in "failed", plain layers with "blend" off, the "Content-Aware Fill" layer,
// the canvas size rule and its limits, cancelling, the stages' progress and a background
// run giving the document a synchronous run gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "algo/tests/photo_fixture.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/photo_merge/panorama.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "base/testing/temp_dir.hpp"
#include "io/export.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace vezuzovare_test {

using edit_checks::obj;
using photo_fixture::Plane;

// Dispatches the command on sessions whose photographs are cut from one synthetic texture, so the
// horizontal offset of each window is the known answer for overlap, order and canvas size. photo()
// cuts a window, open_photos() adds several as p1.png, p2.png and so on, and the tests compare the
// JSON report with the document the session then holds. Refusals go through run_error(), which
// also checks that no document was added. The cancelling test leaves dispatch out: job_of() loads
// the sources and the test runs the job with a JobCtx of its own.
constexpr std::string_view kId = "file.automate.vezuzovare";

// A missing key gives a reference to one static null value, so lookups can be nested and compared.
// A found member is returned by reference into `v`, which must outlive the result. Callers that
// dereference if_number(), if_string() or if_array() need the key to hold that type.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* m = v.find(key);
  return m != nullptr ? *m : null;
}

// A 320 x 240 8-bit RGB document showing the scene from (x, 30).
Document photo(std::string_view name, const Plane& scene, double x) {
  Document d = Document::create(name, 320, 240, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px(320 * 240 * 4);
  for (std::size_t y = 0; y < 240; ++y)
    for (std::size_t c = 0; c < 320; ++c) {
      // Column c of the picture shows scene column c + x. With x = 220 its column 0 is column 320
      // - 100 = 220 of the picture at x = 0, so the two share 100 columns; the rows are the same
      // in every picture.
      const float v = scene.at(static_cast<double>(c) + x, static_cast<double>(y) + 30.0);
      float* p = &px[(y * 320 + c) * 4];
      p[0] = v;
      // Three different channels come from one value: for v = 0.2 the pixel is 0.2, 0.35, 0.8.
      // Alpha is 1 throughout, so the photograph has no gaps of its own.
      p[1] = 0.5f * v + 0.25f;
      p[2] = 1.0f - v;
      p[3] = 1.0f;
    }
  l.content.get<Surface>().write_region(Rect{0, 0, 320, 240}, px);
  d.layers.push_back(std::move(l));
  return d;
}

// Built on first use and then shared, so windows taken by different tests or sessions show
// identical detail. The plane must stay larger than the furthest window: x = 230 needs 550 of the
// 900 columns, and y = 30 needs 270 of the 320 rows. Tests wanting an unrelated picture call
// texture() with another last argument.
const Plane& scene() {
  static const Plane s = photo_fixture::texture(900, 320, 91);
  return s;
}

// Numbering starts at 1 and follows the order of the offsets, which is what the "placed" lists in
// the reports are compared with.
void open_photos(Session& s, std::initializer_list<double> xs) {
  int k = 0;
  for (double x : xs) s.add_document(photo("p" + std::to_string(++k) + ".png", scene(), x));
}

// Only refusals of the parameters carry this prefix; a failed read or a failed match is compared
// without it.
std::string invalid(std::string_view message) { return "invalid parameters for `file.automate.vezuzovare`: " + std::string(message); }

// A success returns "ok", which equals no expected message, and would also break the document
// count. The last dispatch argument is false, so the command has finished when the count is taken.
std::string run_error(Session& s, json::Value params) {
  const std::size_t before = s.docs.size();
  auto r = s.dispatch(kId, std::move(params), false);
  EXPECT_EQ(s.docs.size(), before);
  return r ? std::string("ok") : r.error().message();
}

TEST(Vezuzovare, RefusalsAddNothing) {
  Session none;
  EXPECT_EQ(run_error(none, json::Value()), invalid("pass \"paths\" (files or a folder) or \"useOpenDocuments\": true"));
  // A cleared paths field names nothing: the same refusal, not a failed read of "".
  EXPECT_EQ(run_error(none, obj({{"paths", json::Value("")}})),
            invalid("pass \"paths\" (files or a folder) or \"useOpenDocuments\": true"));
  // A list holding just an empty string counts as no path at all.
  EXPECT_EQ(run_error(none, obj({{"paths", json::Value(json::Array{json::Value("")})}})),
            invalid("pass \"paths\" (files or a folder) or \"useOpenDocuments\": true"));
  Session one;
  open_photos(one, {0});
  // The empty `paths` beside open documents is ignored, so what fails is the count of one
  // document.
  EXPECT_EQ(run_error(one, obj({{"useOpenDocuments", json::Value(true)}, {"paths", json::Value("")}})),
            invalid("Vezuzovare needs two or more images"));
  EXPECT_EQ(run_error(one, obj({{"useOpenDocuments", json::Value(true)}})), invalid("Vezuzovare needs two or more images"));
  // Layout names are matched by case: `auto` is in the list, `Auto` is refused. The session still
  // holds a single image, so the layout is checked before the number of images.
  EXPECT_EQ(run_error(one, obj({{"useOpenDocuments", json::Value(true)}, {"layout", json::Value("Auto")}})),
            invalid("unknown layout `Auto` (auto|perspective|cylindrical|spherical|collage|reposition)"));
  // One path is given, yet the reply is the read failure and not the need for two images, so
  // reading comes before counting. Just the start is compared, because the rest is the reader's
  // own wording.
  const std::string missing = run_error(one, obj({{"paths", json::Value(json::Array{json::Value("/nonexistent/a.png")})}}));
  EXPECT_EQ(missing.rfind("/nonexistent/a.png: ", 0), 0u) << missing;
  // A photograph that matches nothing cannot make a panorama of two.
  Session apart;
  apart.add_document(photo("a.png", scene(), 0));
  apart.add_document(photo("b.png", photo_fixture::texture(900, 320, 5), 0));
  // The parameters are valid here, so the message comes from the matching and has no "invalid
  // parameters" prefix.
  EXPECT_EQ(run_error(apart, obj({{"useOpenDocuments", json::Value(true)}})),
            "Vezuzovare couldn't find enough matching detail between the images");
}

// Photographs named by path: read from files (open documents first), and refused outside
// the session's read roots when a front end set them.
TEST(Vezuzovare, FilesAreReadInsideTheReadRootsOnly) {
  testing::TempDir dir;
  const auto written = io::export_(photo("x", scene(), 220), "b.png", {});
  ASSERT_TRUE(written);
  const std::string file = (dir.path / "b.png").string();
  // The stream is a temporary: it closes at the end of the statement, so the whole file is on disk
  // before the command reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  Session s;
  open_photos(s, {0});
  auto r = s.dispatch(kId, obj({{"useOpenDocuments", json::Value(true)}, {"paths", json::Value(json::Array{json::Value(file)})}}),
                      false);
  ASSERT_TRUE(r) << r.error().message();
  // A file is reported by its file name, not by the full path it was given as.
  EXPECT_EQ(at(r->value, "placed"), json::Value(json::Array{json::Value("p1.png"), json::Value("b.png")}));
  Session rooted;
  open_photos(rooted, {0});
  // The allowed folder is a sibling of the file inside the temporary directory, so the file lies
  // outside it. The parameters below are those accepted above, which leaves the roots as the one
  // reason for the refusal.
  rooted.read_roots = std::vector<std::string>{(dir.path / "elsewhere").string()};
  EXPECT_EQ(run_error(rooted, obj({{"useOpenDocuments", json::Value(true)}, {"paths", json::Value(json::Array{json::Value(file)})}})),
            file + ": it lies outside the folders commands may read from");
}

TEST(Vezuzovare, OpenDocumentsBecomeAMaskedPanorama) {
  Session s;
  open_photos(s, {0, 220});
  // A layout that is no string is not refused, unlike an unknown name; the report then gives the
  // layout used, here perspective.
  auto r = s.dispatch(kId, obj({{"useOpenDocuments", json::Value(true)}, {"layout", json::Value(3)}}), false);
  ASSERT_TRUE(r) << r.error().message();
  const json::Value& report = r->value;
  ASSERT_EQ(s.docs.size(), 3u);
  EXPECT_EQ(*at(report, "document").if_number()->as_u64(), 2u);
  const Document& pano = *s.docs[2].doc;
  EXPECT_EQ(pano.name, "Untitled_Panorama3");
  // Compared by address: the panorama itself is the active document, not an equal copy.
  EXPECT_EQ(s.active_state()->doc.get(), &pano);
  EXPECT_EQ(*at(report, "layout").if_string(), "perspective");
  EXPECT_EQ(at(report, "placed"), json::Value(json::Array{json::Value("p1.png"), json::Value("p2.png")}));
  EXPECT_TRUE(at(report, "failed").if_array()->empty());
  // Two photographs 220 pixels apart: a canvas about 540 x 240.
  EXPECT_NEAR(static_cast<double>(pano.width), 540.0, 3.0);
  // The offsets are estimated from the pixels, so the size may differ by a few pixels from 220 +
  // 320 = 540.
  EXPECT_NEAR(static_cast<double>(pano.height), 240.0, 3.0);
  EXPECT_EQ(*at(report, "layers").if_number()->as_u64(), 2u);
  ASSERT_EQ(pano.layers.size(), 2u);
  for (const Layer& l : pano.layers) EXPECT_TRUE(l.mask) << l.name;
  EXPECT_EQ(at(at(report, "photometric"), "gains").if_array()->size(), 2u);
  EXPECT_TRUE(at(report, "rms").if_number() != nullptr);
  // Every canvas pixel inside the union is shown by exactly one mask.
  const auto ma = pano.layers[0].mask->surface.read_region(Rect{10, 10, 500, 230});
  const auto mb = pano.layers[1].mask->surface.read_region(Rect{10, 10, 500, 230});
  // ASSERT stops at the first wrong pixel, which keeps a broken mask from printing a failure for
  // each of its pixels. The region stays 10 pixels inside the canvas edges, where the estimated
  // outline may vary.
  for (std::size_t i = 0; i < ma.size(); ++i) ASSERT_EQ(ma[i] + mb[i], 1.0f) << i;
}

TEST(Vezuzovare, UnmatchedSourceFailsPlainLayersAndTheFill) {
  Session s;
  open_photos(s, {0, 230});
  // Two matching photographs remain beside this one, so the run succeeds and merely reports it;
  // with two unrelated pictures alone the command fails.
  s.add_document(photo("other.png", photo_fixture::texture(900, 320, 6), 0));
  auto r = s.dispatch(kId, obj({{"useOpenDocuments", json::Value(true)}, {"blend", json::Value(false)}}), false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(at(r->value, "failed"), json::Value(json::Array{json::Value("other.png")}));
  const Document& plain = *s.active_state()->doc;
  ASSERT_EQ(plain.layers.size(), 2u);
  for (const Layer& l : plain.layers) EXPECT_FALSE(l.mask);
  // Without blending the key is still there, holding an empty object rather than null.
  EXPECT_EQ(at(r->value, "photometric"), json::Value(json::Object{}));
  // A fresh session, so that the layer count comes from these two photographs and the fill alone.
  Session f;
  open_photos(f, {0, 230});
  auto filled = f.dispatch(kId, obj({{"useOpenDocuments", json::Value(true)}, {"contentAwareFill", json::Value(true)}}), false);
  ASSERT_TRUE(filled) << filled.error().message();
  const Document& d = *f.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers.back().name, "Content-Aware Fill");
  EXPECT_EQ(*at(filled->value, "layers").if_number()->as_u64(), 3u);
  const auto px = d.layers.back().content.get<Surface>().read_region(Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)});
  // Index 3, then each fourth value, is alpha. The fill layer is opaque over the whole canvas, not
  // just where the photographs leave gaps.
  for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 1.0f);
}

TEST(Vezuzovare, CanvasSizeRule) {
  // The last column and row stay on the canvas when the corner is fractional.
  const auto c = photo_cmds::panorama_canvas(-0.5, -0.25, 99.75, 49.5);
  ASSERT_TRUE(c);
  // The corners are rounded outwards: -0.5 goes to -1 and 99.75 to 100, giving 101 columns, and
  // -0.25 and 49.5 go to -1 and 50, giving 51 rows. The shift of 1 brings the corner at -1 to 0.
  EXPECT_EQ(c->width, 101.0);
  EXPECT_EQ(c->height, 51.0);
  EXPECT_EQ(c->dx, 1.0);
  EXPECT_EQ(c->dy, 1.0);
  // 40000 x 2000 is 80 million pixels, far below the area accepted next, so the length of the side
  // is what refuses it.
  EXPECT_EQ(photo_cmds::panorama_canvas(0, 0, 40000, 2000).error().message(),
            "the panorama would be 40000\u00d72000 px; try another layout");
  EXPECT_TRUE(photo_cmds::panorama_canvas(0, 0, 30000, 20000));
  // The accepted 30000 x 20000 is 600 million pixels; one more row makes 600,030,000 and passes
  // the area limit, though both sides are allowed.
  EXPECT_FALSE(photo_cmds::panorama_canvas(0, 0, 30000, 20001));
  EXPECT_FALSE(photo_cmds::panorama_canvas(0, 0, INFINITY, 2));
}

// Gives a test the job without dispatch, so it can choose the JobCtx. The check is EXPECT because
// ASSERT returns from the function without a value, which a function returning a job cannot do.
photo_cmds::VezuzovareJob job_of(Session& s) {
  auto loaded = photo_cmds::load_sources(s, obj({{"useOpenDocuments", json::Value(true)}}), kId);
  EXPECT_TRUE(loaded);
  photo_cmds::VezuzovareJob job;
  job.sources = std::move(loaded->sources);
  job.name = "P";
  job.started = std::chrono::steady_clock::now();
  return job;
}

TEST(Vezuzovare, CancelledJobGivesNothingAndProgressEndsAtOne) {
  Session s;
  open_photos(s, {0, 220});
  // The same const job serves both runs, so a cancelled run must leave the sources usable.
  const photo_cmds::VezuzovareJob job = job_of(s);
  JobCtx cancelled;
  cancelled.cancel();
  const auto r = photo_cmds::vezuzovare_job(job, cancelled);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::cancelled());
  JobCtx ctx;
  ASSERT_TRUE(photo_cmds::vezuzovare_job(job, ctx));
  // The final stage's message stays in the context once the job is done, with the fraction at
  // exactly 1.
  EXPECT_EQ(ctx.fraction(), 1.0f);
  EXPECT_EQ(ctx.message(), "Vezuzovare: blending images");
}

TEST(Vezuzovare, BackgroundRunGivesTheSynchronousDocument) {
  Session sync, background;
  open_photos(sync, {0, 220});
  open_photos(background, {0, 220});
  const json::Value params = obj({{"useOpenDocuments", json::Value(true)}});
  ASSERT_TRUE(sync.dispatch(kId, params, false));
  auto started = background.dispatch(kId, params, true);
  ASSERT_TRUE(started) << started.error().message();
  // `pending` carries the id that wait_job() needs; the panorama is looked for in the session only
  // after that wait.
  ASSERT_TRUE(started->pending);
  auto done = background.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_EQ(background.docs.size(), 3u);
  const Document& a = *sync.docs[2].doc;
  const Document& b = *background.docs[2].doc;
  ASSERT_EQ(a.layers.size(), b.layers.size());
  EXPECT_EQ(a.width, b.width);
  for (std::size_t k = 0; k < a.layers.size(); ++k) {
    const Rect all{0, 0, static_cast<std::int32_t>(a.width), static_cast<std::int32_t>(a.height)};
    // Exact equality of pixels and masks: a result that depended on thread timing, even in the
    // last bit, would fail here.
    EXPECT_EQ(a.layers[k].content.get<Surface>().read_region(all), b.layers[k].content.get<Surface>().read_region(all));
    EXPECT_EQ(a.layers[k].mask->surface.read_region(all), b.layers[k].mask->surface.read_region(all));
  }
}

}  // namespace vezuzovare_test
}  // namespace brevanto
