// Malformed parameters for the drag, click and stamp commands, on documents that give them
// little to work on (1 x 1, no layers, a hidden, a locked or a Type layer, a float layer
// holding NaN): every refusal leaves the session as it was, every success records at most
// one step, and nothing crashes or hangs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_bad_input_test {

using edit_checks::parsed;
using layer_builders::kRgba8;

// A selection here has one grey sample per pixel and no alpha, which is why it is filled from a
// one-element array, while the layers take four values.
constexpr PixelFormat kSelFormat{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};

// The test's trace prints a kind as its number, from Plain as 0 to FloatNaN as 6. A new kind runs
// only once it is also listed in `docs` in the test.
enum class Doc { Plain, OnePixel, NoLayers, Hidden, Locked, Type, FloatNaN };

// A document of the kind, its one layer active, with a selection in its middle.
void open_doc(Session& s, Doc kind) {
  const std::uint32_t w = kind == Doc::OnePixel ? 1 : 40, h = kind == Doc::OnePixel ? 1 : 30;
  Document d = Document::create("D", w, h, ColorMode::Rgb, kind == Doc::FloatNaN ? SampleType::F32 : SampleType::U8);
  if (kind == Doc::Type) {
    // A Type layer takes this branch alone: it gets no pixels, and the fills and flags below are
    // skipped for it.
    d.layers.push_back(Layer::create("T", TextLayer{}));
  } else if (kind != Doc::NoLayers) {
    d.layers.push_back(Layer::raster("L", kind == Doc::FloatNaN ? kRgbaF32 : kRgba8));
    Surface& px = layer_builders::pixels_of(d.layers.back());
    px.fill_rect(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, std::array{0.8f, 0.1f, 0.1f, 1.0f});
    // Rectangles leave out their right and bottom edges, so this is the single pixel (12, 12). It
    // lies inside the selection, and several of the click parameters aim straight at it. Its alpha
    // stays 1.
    if (kind == Doc::FloatNaN) px.fill_rect(Rect{12, 12, 13, 13}, std::array{NAN, NAN, NAN, 1.0f});
    if (kind == Doc::Hidden) d.layers.back().visible = false;
    if (kind == Doc::Locked) d.layers.back().locks.all = true;
  }
  Surface sel(kSelFormat);
  // On the large canvas the selection covers x and y from 10 to 19. That square would miss a 1 x 1
  // canvas altogether, so there the selection is the one pixel.
  sel.fill_rect(kind == Doc::OnePixel ? Rect{0, 0, 1, 1} : Rect{10, 10, 20, 20}, std::array{1.0f});
  d.selection = std::move(sel);
  std::optional<LayerId> id;
  // The id is copied out before the document is moved into the session. Without layers it stays
  // empty and no layer is selected.
  if (!d.layers.empty()) id = d.layers.back().id;
  s.add_document(std::move(d));
  if (id) {
    // A failed ASSERT leaves only this helper, which must return void for it to compile. The
    // calling test would still go on with its session.
    ASSERT_TRUE(s.select_layer(*id));
  }
}

// Every sample of every layer is finite but those of the NaN pixel at (12, 12).
bool finite_pixels(const Document& d) {
  // Layers without a surface are skipped, and only pixels within the canvas are read. Pixel (12,
  // 12) is exempt on each layer, so a NaN that spread by even one pixel, say to (13, 12), is
  // caught.
  for (const Layer& l : d.layers)
    if (const Surface* px = l.surface())
      for (std::int32_t y = 0; y < static_cast<std::int32_t>(d.height); ++y)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(d.width); ++x)
          for (float v : px->rgba(x, y))
            if (!std::isfinite(v) && !(x == 12 && y == 12)) return false;
  return true;
}

TEST(RetouchBadInput, RefusalsLeaveTheSessionAloneAndSuccessesRecordOneStep) {
  // Each entry is well-formed JSON. What is wrong is the shape, type or size of a value, so it is
  // the command that has to judge it. 1e308 is finite as a double but far beyond what a float or
  // an integer can hold.
  const std::vector<std::string_view> drag_params = {
      "null", "[]", "\"x\"", "5", "{}",
      R"({"offset":[1e308,1e308]})", R"({"offset":[-1e308,0]})", R"({"offset":["a","b"]})",
      R"({"offset":[true,false]})", R"({"offset":[1,2,3]})", R"({"offset":[[1,2]]})", R"({"offset":{"x":1}})",
      R"({"offset":[4,4],"mode":"destination"})", R"({"offset":[-4,-4],"mode":5})",
      R"({"offset":[4,4],"contentAware":true})", R"({"offset":[4,4],"contentAware":"yes"})",
      R"({"offset":[4,4],"contentAware":true,"structure":1e308})",
      R"({"offset":[4,4],"contentAware":true,"color":-1e308})",
      R"({"offset":[4,4],"contentAware":true,"sampleAllLayers":true})",
      R"({"offset":[4,4],"layer":-1})", R"({"offset":[4,4],"layer":1e20})", R"({"offset":[4,4],"layer":"x"})",
      R"({"offset":[4,4],"layer":999999})", R"({"offset":[4,4],"target":"bogus"})",
      R"({"offset":[4,4],"target":{"channel":-1}})", R"({"offset":[4,4],"target":{"channel":1e20}})",
      R"({"offset":[4,4],"mode":"extend"})", R"({"offset":[999999,999999],"mode":"extend"})",
      R"({"offset":[-999999.5,0.5],"mode":"destination"})",
  };
  // The list is shared by all the stroke tools, so keys such as `state`, `pattern` and `exposure`
  // are sent to each of them. Points at 1e6 lie far off the 40 x 30 canvas, and the closed loop
  // returns to its first point.
  const std::vector<std::string_view> stroke_params = {
      "null", "{}", R"({"points":"x"})", R"({"points":[null]})", R"({"points":[[0,0,0]]})",
      R"({"points":[["a",1]]})", R"({"points":[[1e6,1e6]]})", R"({"points":[[-1e6,-1e6],[-999990,-999990]]})",
      R"({"points":[[5,5]],"size":0})",
      R"({"points":[[5,5]],"size":-1})", R"({"points":[[5,5]],"size":1e308})", R"({"points":[[5,5]],"size":"10"})",
      R"({"points":[[5,5]],"closeLoops":"no"})", R"({"points":[[5,5],[30,5],[30,25],[5,25],[5,5]],"closeLoops":true})",
      R"({"points":[[5,5]],"sampleAllLayers":true})", R"({"points":[[5,5]],"layer":999999})",
      R"({"points":[[5,5]],"target":{"channel":0}})", R"({"points":[[5,5]],"source":[1e300,-1e300]})",
      R"({"points":[[5,5]],"source":[3,3],"aligned":true})", R"({"points":[[5,5]],"offset":[1e6,1e6]})",
      R"({"points":[[5,5]],"source":[3,3],"sampleLayer":"all"})", R"({"points":[[5,5]],"state":-1})",
      R"({"points":[[5,5]],"state":1e20})", R"({"points":[[5,5]],"pattern":"nope","scale":1e308})",
      R"({"points":[[5,5]],"exposure":1e308,"strength":-1e308})",
  };
  // 2147483647 and -2147483648 are the ends of the 32-bit integer range, where adding or
  // subtracting one more pixel would overflow. [39,29] is the last pixel of the 40 x 30 canvas.
  const std::vector<std::string_view> click_params = {
      "null", "{}", R"({"x":1e308,"y":1e308})", R"({"x":-1e308,"y":0})", R"({"x":"1","y":1})", R"({"x":1})",
      R"({"points":[]})", R"({"points":[[1,2,3]]})", R"({"points":[[1e300,-1e300]]})",
      R"({"x":12,"y":12,"pupilSize":1e30})", R"({"x":12,"y":12,"pupilSize":-1e30})",
      R"({"x":12,"y":12,"pupilSize":0,"darken":1e30})", R"({"x":12,"y":12,"darken":-1e30})",
      R"({"x":12,"y":12,"layer":999999})", R"({"x":12,"y":12,"target":"quickMask"})",
      R"({"x":2147483647,"y":-2147483648})", R"({"points":[[0,0],[39,29],[2147483647,2147483647]]})",
  };
  const std::vector<std::string_view> no_params = {"null", "{}", "[]", R"({"x":1})"};
  struct Family {
    std::string_view id;
    // Points at one of the lists above, which live as long as the test, so several commands share
    // a list without copying it.
    const std::vector<std::string_view>* params;
  };
  const Family families[] = {
      {"paint.patch", &drag_params},      {"paint.contentAwareMove", &drag_params}, {"paint.remove", &stroke_params},
      {"paint.spotHealing", &stroke_params}, {"paint.cloneStamp", &stroke_params}, {"paint.healingBrush", &stroke_params},
      {"paint.patternStamp", &stroke_params}, {"paint.historyBrush", &stroke_params}, {"paint.dodge", &stroke_params},
      {"paint.sponge", &stroke_params},   {"paint.blur", &stroke_params},            {"paint.smudge", &stroke_params},
      {"paint.redEye", &click_params},    {"layer.stampDown", &no_params},
      {"layer.stampVisible", &no_params},
  };
  const Doc docs[] = {Doc::Plain, Doc::OnePixel, Doc::NoLayers, Doc::Hidden, Doc::Locked, Doc::Type, Doc::FloatNaN};
  for (const Family& f : families)
    for (const std::string_view text : *f.params)
      for (const Doc kind : docs) {
        // Names the failing combination, for example `layer.stampDown {} doc 3` for the hidden
        // layer.
        SCOPED_TRACE(std::string(f.id) + " " + std::string(text) + " doc " + std::to_string(static_cast<int>(kind)));
        // Each combination gets its own session, so neither a change nor a history step from one
        // case can reach the next.
        Session s;
        open_doc(s, kind);
        // Taken after the document is set up, so that only what the command does is measured.
        const edit_checks::Snapshot before = edit_checks::snapshot(s);
        auto r = edit_checks::run(s, f.id, parsed(text));
        if (!r) {
          EXPECT_FALSE(r.error().empty());
          if (kind == Doc::FloatNaN) {
            // A NaN never equals itself, so the document must be the very one it was.
            EXPECT_EQ(s.active_state()->doc, before.doc) << r.error();
            EXPECT_EQ(s.active_state()->history.entries(), before.history) << r.error();
          } else {
            edit_checks::expect_unchanged(s, before);
          }
          continue;
        }
        const DocState* st = s.active_state();
        ASSERT_NE(st, nullptr);
        // The subtraction is unsigned: a history that became shorter would wrap round to a huge
        // number and fail the check below as well.
        const std::size_t added = st->history.entries().size() - before.history.size();
        EXPECT_LE(added, 1u) << json::write_compact(*r);
        if (kind == Doc::FloatNaN) {
          // The NaN pixel itself may stay NaN; nothing else may become non-finite.
          EXPECT_TRUE(finite_pixels(*st->doc)) << json::write_compact(*r);
        } else if (kind != Doc::FloatNaN && added == 0) {
          // A success without a step leaves nothing to undo, so it must not have changed the
          // document. The contents are compared here, which a NaN would defeat.
          EXPECT_TRUE(edit_checks::same_document(*st->doc, *before.doc)) << json::write_compact(*r);
        }
      }
}

}  // namespace retouch_bad_input_test
}  // namespace brevanto
