// The type commands through dispatch: "type.info" (runs and lines in characters, shapes,
// bounds), "type.fonts" and "type.rasterize" (one undo step keeping name, locks and
// effects, the layer pixel format, the TySh block dropped), with the refusal texts that
// leave the session alone.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_cmds.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "text/engine.hpp"

namespace brevanto {
namespace type_cmds_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Builds point text as one run over the whole string, in an installed family. No pixels are made
// here: the cache stays unset until something renders the layer, which the bounds checks below
// depend on.
TextLayer type(std::string text, float size = 48.0f) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle style;
  style.font_family = "Inter";
  style.size_pt = size;
  // A run's length counts UTF-8 bytes, not characters. It has to be read from `t.text` because
  // `text` has already been moved from. An empty string still gets one run, of length 0.
  t.runs = {{t.text.size(), style}};
  t.sync_summary();
  t.transform = Affine::translate(10, 60);
  return t;
}

// A document with a pixel layer and the given layers above it, the top one active.
Session& open_with(Session& s, LayerList layers, ColorMode mode = ColorMode::Rgb) {
  Document d = Document::create("D", 300, 100, mode, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  // The id is copied out before the document is moved into the session, since `d` must not be read
  // afterwards. With an empty `layers` list this would be the pixel layer.
  const LayerId top = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(top));
  return s;
}

// Index 0 is the bottom layer, so in documents made by `open_with` the layers under test start at
// 1. The reference points into the current document state; take it again after an edit.
const Layer& layer(const Session& s, std::size_t i) { return s.active_state()->doc->layers[i]; }
json::Value at(const Session& s, std::size_t i) { return obj({{"layer", json::Value(layer(s, i).id.value)}}); }

TEST(TypeInfo, ReportsRunsAndLinesInCharacters) {
  // The literals are split because a hex escape swallows every hex digit after it: written
  // together, \xA9 and "ab" would be read as one escape, and so would \x8D and "c".
  TextLayer multi = type("\xC3\xA9" "ab\n\xF0\x9F\x91\x8D" "c");  // éab⏎👍c: 6 characters, 9 bytes
  text::CharStyle big = multi.runs[0].style;
  big.size_pt = 60.0f;
  // Stored runs count bytes while the command answers in characters. The first run's 2 bytes are
  // the single character é, so it must be reported as 0 to 1, and the larger style starts at "a".
  multi.runs = {{2, multi.runs[0].style}, {7, big}};
  TextLayer boxed = type("Hello");
  boxed.shape.shape = text::TextShape::Box{0, 0, 200, 80};
  Session s;
  open_with(s, {Layer::create("multi", LayerContent(multi)), Layer::create("boxed", LayerContent(boxed)),
                Layer::create("empty", LayerContent(type("")))});

  // The layer is named by id because the active one is "empty", the last in the list.
  const json::Value info = *run(s, "type.info", at(s, 1));
  const json::Value* runs = info.find("runs");
  ASSERT_NE(runs, nullptr);
  ASSERT_EQ(runs->if_array()->size(), 2u);
  EXPECT_EQ(*(*runs->if_array())[0].find("start"), json::Value(0));
  EXPECT_EQ(*(*runs->if_array())[0].find("end"), json::Value(1));
  EXPECT_EQ(*(*runs->if_array())[1].find("end"), json::Value(6));
  EXPECT_EQ(*(*runs->if_array())[1].find("style")->find("size_pt"), json::Value(60.0));
  const json::Value* lines = info.find("lines");
  ASSERT_EQ(lines->if_array()->size(), 2u);
  // The first line is é, a, b, so it ends at 3. The break at index 3 belongs to neither line,
  // which is why the next one starts at 4.
  EXPECT_EQ(*(*lines->if_array())[0].find("end"), json::Value(3));
  EXPECT_EQ(*(*lines->if_array())[1].find("start"), json::Value(4));
  EXPECT_EQ(*(*lines->if_array())[1].find("end"), json::Value(6));
  EXPECT_EQ(*info.find("shape"), json::Value("Point"));
  EXPECT_EQ(*info.find("antialias"), json::Value("Smooth"));
  EXPECT_EQ(*info.find("orientation"), json::Value("Horizontal"));
  EXPECT_EQ(*info.find("warp"), json::Value());
  // A point is 1/72 inch, so 1.0 pixel per point is what 72 pixels per inch gives, the same
  // resolution the rasterize test hands to the engine.
  EXPECT_EQ(*info.find("pxPerPt"), json::Value(1.0));
  EXPECT_EQ(*info.find("text"), json::Value(multi.text));
  EXPECT_EQ(*info.find("bounds"), json::Value());  // never rendered: no pixels yet
  EXPECT_EQ(json::write_compact(*info.find("transform")), "[1.0,0.0,0.0,1.0,10.0,60.0]");

  // A box shape is reported as an object holding its rectangle, whereas point text above is just
  // the string "Point"; a reader of this field must handle both JSON types.
  const json::Value box = *run(s, "type.info", at(s, 2));
  EXPECT_EQ(json::write_compact(*box.find("shape")),
            R"({"Box":{"height":80.0,"width":200.0,"x":0.0,"y":0.0}})");
  const json::Value empty = *run(s, "type.info", json::Value());  // the active layer
  // Empty text still reports one run, from 0 to 0, so its style can be read before anything is
  // typed.
  EXPECT_EQ(json::write_compact(*empty.find("runs")->if_array()->at(0).find("start")), "0");
  EXPECT_EQ(json::write_compact(*empty.find("runs")->if_array()->at(0).find("end")), "0");
  EXPECT_EQ(*empty.find("layer"), json::Value(layer(s, 3).id.value));
}

TEST(TypeInfo, BoundsAreThoseOfTheRenderedPixels) {
  Session s;
  TextLayer t = type("Hello");
  Document probe = Document::create("P", 300, 100, ColorMode::Rgb, SampleType::U8);
  // Renders the text against a scratch document and leaves the pixels in `t.cache`. The probe has
  // the size, mode and depth of the document `open_with` makes, so the expected bounds apply there
  // too. The layer added below carries this filled cache with it.
  type_cmds::refresh(probe, t);
  ASSERT_TRUE(t.cache);
  const Rect b = t.cache->content_bounds();
  open_with(s, {Layer::create("Hello", LayerContent(t))});
  const json::Value info = *run(s, "type.info", json::Value());
  EXPECT_EQ(*info.find("bounds"), (json::Value(json::Array{json::Value(b.x0), json::Value(b.y0),
                                                           json::Value(b.x1), json::Value(b.y1)})));
}

TEST(TypeCmds, RefusalsLeaveTheSessionAlone) {
  Session none;
  EXPECT_EQ(refused(none, "type.info", json::Value()), "command `type.info` is not available right now: no document open");
  // Layer 3 does not exist either, yet the answer is about the missing document: availability is
  // decided before the parameters are looked at.
  EXPECT_EQ(refused(none, "type.rasterize", obj({{"layer", json::Value(3)}})),
            "command `type.rasterize` is not available right now: no document open");
  // Calling the handler directly skips the availability check of dispatch and shows the handler's
  // own texts. They differ by argument: an explicit id fails for want of a document, no id for
  // want of an active layer.
  EXPECT_EQ(type_cmds::info(none, LayerId{3}).error().message(), "no active document");
  EXPECT_EQ(type_cmds::info(none, std::nullopt).error().message(), "no active layer");

  Session s;
  open_with(s, {Layer::create("Type", LayerContent(type("Hi")))});
  const std::string pixel_id = std::to_string(layer(s, 0).id.value);
  struct Case {
    const char* id;
    json::Value params;
    std::string error;
  };
  const Case cases[] = {
      {"type.info", at(s, 0), "layer " + pixel_id + " is not a type layer"},
      {"type.rasterize", at(s, 0), "layer " + pixel_id + " is not a type layer"},
      {"type.info", obj({{"layer", json::Value(999999)}}), EngineError::no_such_layer(LayerId{999999}).message()},
      {"type.rasterize", obj({{"layer", json::Value(999999)}}), EngineError::no_such_layer(LayerId{999999}).message()},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, c.id, c.params), c.error) << c.id;
  // An empty reason means the command is enabled, here because a type layer is active.
  EXPECT_EQ(s.disabled_reason_with("type.rasterize", json::Value()), std::nullopt);
  EXPECT_EQ(none.disabled_reason_with("type.rasterize", json::Value()), "no document open");
  EXPECT_EQ(none.disabled_reason_with("type.info", json::Value()), "no document open");
  // Fonts belong to the installation and not to a document, so this command stays enabled in an
  // empty session.
  EXPECT_EQ(none.disabled_reason_with("type.fonts", json::Value()), std::nullopt);
}

TEST(TypeFonts, ListsFamiliesOrTheFacesOfOne) {
  Session s;
  const json::Value all = *run(s, "type.fonts", json::Value());
  // A reference into `all`, which therefore has to stay alive and unchanged while the list is
  // walked.
  const json::Array& families = *all.find("families")->if_array();
  ASSERT_FALSE(families.empty());
  bool inter = false;
  for (const json::Value& f : families) inter = inter || f == json::Value("Inter");
  EXPECT_TRUE(inter);
  EXPECT_EQ(refused(s, "type.fonts", obj({{"family", json::Value(3)}})),
            "invalid parameters for `type.fonts`: `family`: invalid type: integer `3`, expected a string");
  // An explicit null counts as no family given and lists the families again. An unknown name is no
  // error either: it answers with an empty list of faces.
  EXPECT_EQ(*run(s, "type.fonts", obj({{"family", json::Value()}})), all);
  EXPECT_EQ(json::write_compact(*run(s, "type.fonts", obj({{"family", json::Value("No Such Family")}}))),
            R"({"faces":[]})");
  const json::Value faces = *run(s, "type.fonts", obj({{"family", json::Value("Inter")}}));
  const json::Array& list = *faces.find("faces")->if_array();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(*list[0].find("family"), json::Value("Inter"));
  for (const char* key : {"style", "postscriptName", "weight", "italic", "axes"}) EXPECT_NE(list[0].find(key), nullptr);
}

TEST(TypeRasterize, KeepsTheLayerAndItsPixelsInOneStep) {
  Layer l = Layer::create("Title", LayerContent(type("Hello")));
  l.locks.all = true;  // locks do not stop rasterizing
  l.effects->items.push_back(layer_builders::outer_glow(3));
  // Two blocks, so that the test can tell dropping the type data from dropping the whole list:
  // TySh describes text the layer no longer has, while luni has to survive.
  l.psd_blocks = {PsdBlock{{'T', 'y', 'S', 'h'}, std::make_shared<const std::vector<std::uint8_t>>(3, 1)},
                  PsdBlock{{'l', 'u', 'n', 'i'}, std::make_shared<const std::vector<std::uint8_t>>(2, 7)}};
  // The copy keeps the id of `l`, so it serves as the reference for everything the command must
  // preserve, the id included.
  const Layer before = l;
  Session s;
  open_with(s, {l});
  edited(s, "type.rasterize", json::Value(), "Rasterize Type");
  const Layer& after = layer(s, 1);
  ASSERT_EQ(after.content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.name, "Title");
  EXPECT_EQ(after.locks, before.locks);
  EXPECT_TRUE(after.effects == before.effects);
  ASSERT_EQ(after.psd_blocks.size(), 1u);
  EXPECT_EQ(after.psd_blocks[0].key, (std::array<std::uint8_t, 4>{'l', 'u', 'n', 'i'}));

  // The pixels are those of the text engine called directly.
  text::SharedEngine& shared = text::shared();
  // The engine is shared, so it is used under its mutex. The lock is released before the
  // assertions, which read just the returned result.
  std::unique_lock lock(shared.mutex);
  auto direct = shared.engine.render(type("Hello"), PixelFormat{ColorMode::Rgb, SampleType::U8, true}, 72.0f);
  lock.unlock();
  ASSERT_TRUE(direct);
  EXPECT_TRUE(after.content.get<Surface>() == direct->second.surface);
}

TEST(TypeRasterize, TakesTheLayerPixelFormatOfTheDocument) {
  struct Case {
    // `mode` is the document's colour mode, `pixels` the mode expected of the layer. Bitmap and
    // Indexed documents hold their layer pixels as Grayscale and Rgb; the other two modes keep
    // their own.
    ColorMode mode, pixels;
  };
  for (const Case& c : {Case{ColorMode::Bitmap, ColorMode::Grayscale}, Case{ColorMode::Indexed, ColorMode::Rgb},
                        Case{ColorMode::Grayscale, ColorMode::Grayscale}, Case{ColorMode::Cmyk, ColorMode::Cmyk}}) {
    Session s;
    Document d = Document::create("D", 300, 100, c.mode, SampleType::U8);
    d.layers.push_back(Layer::create("T", LayerContent(type("Hi"))));
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(layer(s, 0).id));
    edited(s, "type.rasterize", json::Value(), "Rasterize Type");
    const Surface& px = layer(s, 0).content.get<Surface>();
    EXPECT_EQ(px.format, (PixelFormat{c.pixels, SampleType::U8, true})) << static_cast<int>(c.mode);
    // Guards against a blank surface passing the format check: "Hi" has to leave pixels in each of
    // the modes.
    EXPECT_FALSE(px.content_bounds().is_empty());
  }
}

TEST(TypeRasterize, ATextWithoutPixelsGivesAnEmptyPixelLayer) {
  Session s;
  // Spaces have a width but draw nothing. The command must still succeed, record its step and turn
  // the layer into a pixel layer whose content bounds are empty.
  open_with(s, {Layer::create("blank", LayerContent(type("   ")))});
  edited(s, "type.rasterize", json::Value(), "Rasterize Type");
  EXPECT_TRUE(layer(s, 1).content.get<Surface>().content_bounds().is_empty());
}

}  // namespace type_cmds_test
}  // namespace brevanto
