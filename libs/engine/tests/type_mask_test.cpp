// "type.createSelection": the selection equals the type layer's alpha (rendered opaque)
// for new, add, subtract and intersect, clamped to the canvas; text given as parameters
// never enters the document; "removeLayer" deletes the layer in the same undo step; the
// parameter refusals leave no trace; the selection of warped, turned, masked and clipped
// type in 8-bit, 16-bit and float documents keeps its pinned bytes and equals the one
// the coverage buffer route builds, tile for tile; and the coverage is read band by band
// into a buffer whose size is checked before it is allocated.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_mask.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "format/hash/blake3.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"
#include "text/engine.hpp"

namespace brevanto {
namespace type_mask_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

constexpr int kW = 200, kH = 120;

TextLayer type(std::string text, double x, double y, float alpha) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle c;
  c.font_family = "DejaVu Sans";
  c.size_pt = 40.0f;
  c.color.alpha = alpha;
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  t.transform = Affine::translate(x, y);
  return t;
}

// A pixel layer and one type layer (active), the text at `x`, `y` with colour alpha 0.2.
struct Fixture {
  Session s;
  LayerId pixel, text;
  explicit Fixture(std::string words = "Hag", double x = 20, double y = 80) {
    Document d = Document::create("D", kW, kH, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    Layer l = Layer::create("T", LayerContent(type(std::move(words), x, y, 0.2f)));
    type_cmds::refresh_layer(d, l);
    d.layers.push_back(std::move(l));
    pixel = d.layers[0].id;
    text = d.layers[1].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(text));
  }
  const Document& doc() const { return *s.active_state()->doc; }
  void select_rect(const Rect& r) {
    auto d = std::make_shared<Document>(doc());
    const std::vector<float> ones(static_cast<std::size_t>(r.width() * r.height()), 1.0f);
    d->selection = selection::combine(nullptr, ones, r, selection::Mode::Replace);
    s.active_state()->doc = d;
  }
  // The oracle: the layer rendered as its own refresh does, with its colour opaque, as
  // selection bytes of the whole canvas.
  std::vector<std::uint8_t> glyph_bytes(LayerId id) const {
    Document d = doc();
    TextLayer t = *d.layer(id)->content.get_if<TextLayer>();
    for (text::TextRun& r : t.runs) r.style.color.alpha = 1.0f;
    t.color.alpha = 1.0f;
    type_cmds::refresh(d, t);
    std::vector<std::array<float, 4>> px(kW * kH);
    if (t.cache) t.cache->read_rgba_into(Rect{0, 0, kW, kH}, px);
    std::vector<std::uint8_t> out;
    for (const auto& p : px) out.push_back(t.cache ? selection::quantize_coverage(p[3]) : 0);
    return out;
  }
  std::vector<std::uint8_t> selection_bytes() const {
    const std::vector<float> m = selection::mask_from_surface(doc().selection ? &*doc().selection : nullptr,
                                                              Rect{0, 0, kW, kH});
    std::vector<std::uint8_t> out;
    for (float v : m) out.push_back(selection::quantize_coverage(v));
    return out;
  }
};

int count_differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST(TypeMask, TheSelectionIsTheLayersOpaqueAlphaForEveryOperation) {
  struct Case {
    const char* operation;
    bool with_rect;
  };
  const Case cases[] = {{"new", false},      {"replace", true},  {"add", true},      {"add", false},
                        {"subtract", true},  {"intersect", true}, {"intersect", false}, {nullptr, true}};
  const Rect rect{30, 40, 150, 70};  // crosses the glyphs and reaches past them
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation ? c.operation : "(absent)") + (c.with_rect ? " over a rectangle" : ""));
    Fixture f;
    if (c.with_rect) f.select_rect(rect);
    const std::vector<std::uint8_t> glyphs = f.glyph_bytes(f.text);
    json::Object params{{"layer", json::Value(f.text.value)}};
    if (c.operation) params.emplace("operation", json::Value(c.operation));
    const json::Value r = edit_checks::edited_or_unchanged(f.s, "type.createSelection", json::Value(params), "Type Mask");
    std::vector<std::uint8_t> want(glyphs.size());
    const std::string op = c.operation ? c.operation : "new";
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kW + x);
        const bool o = c.with_rect && rect.contains(x, y);
        const std::uint8_t n = glyphs[i];
        if (op == "add")
          want[i] = o ? 255 : n;
        else if (op == "subtract")
          want[i] = o ? static_cast<std::uint8_t>(255 - n) : 0;
        else if (op == "intersect")
          want[i] = o ? n : 0;
        else
          want[i] = n;
      }
    EXPECT_EQ(count_differences(f.selection_bytes(), want), 0);
    // The glyphs are fully selected inside although the text is at 20 % opacity.
    EXPECT_GT(std::count(glyphs.begin(), glyphs.end(), std::uint8_t{255}), 100);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(*r.find("selected"), json::Value(f.doc().selection.has_value()));
    if (f.doc().selection) {
      const Rect b = f.doc().selection->content_bounds();
      EXPECT_EQ(*r.find("bounds"), edit_checks::arr({json::Value(b.x0), json::Value(b.y0), json::Value(b.x1),
                                                     json::Value(b.y1)}));
    }
  }
}

TEST(TypeMask, OnlyTheGlyphsOnTheCanvasAreSelected) {
  // The text runs off the left and the bottom edge.
  Fixture f("Wide glyphs", -15, 118);
  const std::vector<std::uint8_t> glyphs = f.glyph_bytes(f.text);
  edited(f.s, "type.createSelection", obj({{"layer", json::Value(f.text.value)}}), "Type Mask");
  EXPECT_EQ(count_differences(f.selection_bytes(), glyphs), 0);
  const Rect b = f.doc().selection->content_bounds();
  EXPECT_EQ(b.x0, 0);
  EXPECT_LE(b.y1, kH);
}

TEST(TypeMask, TextFromParametersNeverEntersTheDocument) {
  Fixture f;
  const std::vector<std::uint8_t> glyphs = f.glyph_bytes(f.text);
  const std::size_t layers = f.doc().layers.size();
  // The same text, font, size and place as the layer, described by type.create's keys.
  edited(f.s, "type.createSelection",
         parsed(R"({"text":"Hag","x":20,"y":80,"font":"DejaVu Sans","size":40,"color":[1,0,0,0.1]})"), "Type Mask");
  EXPECT_EQ(f.doc().layers.size(), layers);
  EXPECT_EQ(count_differences(f.selection_bytes(), glyphs), 0);
  // With "layer" given, the text keys are ignored; "layer": null means none.
  // The selection is those glyphs already: no step.
  edit_checks::unchanged_success(f.s, "type.createSelection",
                                 obj({{"layer", json::Value(f.text.value)}, {"text", json::Value("xxxxxxxx")}}));
  EXPECT_EQ(count_differences(f.selection_bytes(), glyphs), 0);
  edit_checks::unchanged_success(f.s, "type.createSelection",
                                 parsed(R"({"layer":null,"text":"Hag","x":20,"y":80,"font":"DejaVu Sans","size":40})"));
  EXPECT_EQ(count_differences(f.selection_bytes(), glyphs), 0);
}

TEST(TypeMask, SpacesSelectNothingAndAddKeepsTheSelection) {
  Fixture f("   ");
  EXPECT_EQ(*run(f.s, "type.createSelection", json::Value()), parsed(R"({"selected":false,"bounds":null})"));
  EXPECT_FALSE(f.doc().selection);
  f.select_rect(Rect{10, 10, 20, 30});
  const std::optional<Surface> before = f.doc().selection;
  EXPECT_EQ(*run(f.s, "type.createSelection", parsed(R"({"operation":"add"})")),
            parsed(R"({"selected":true,"bounds":[10,10,20,30]})"));
  EXPECT_EQ(f.doc().selection, before);
}

TEST(TypeMask, RemoveLayerIsTheSameStep) {
  Fixture f;
  f.select_rect(Rect{150, 10, 190, 40});
  const std::vector<std::uint8_t> glyphs = f.glyph_bytes(f.text);
  // A locked layer can be the source and can be removed.
  {
    auto d = std::make_shared<Document>(f.doc());
    d->layer_mut(f.text)->locks.all = true;
    f.s.active_state()->doc = d;
  }
  const edit_checks::Snapshot locked = edit_checks::snapshot(f.s);
  ASSERT_TRUE(run(f.s, "type.createSelection", obj({{"layer", json::Value(f.text.value)}, {"removeLayer", json::Value(true)}})));
  EXPECT_EQ(f.doc().layer(f.text), nullptr);
  EXPECT_EQ(f.s.active_state()->active_layer, f.pixel);
  EXPECT_EQ(f.s.active_state()->history.entries().back(), "Type Mask");
  EXPECT_EQ(f.s.active_state()->history.entries().size(), locked.history.size() + 1);
  // Replacing drops the rectangle.
  EXPECT_EQ(count_differences(f.selection_bytes(), glyphs), 0);
  ASSERT_TRUE(f.s.undo());
  EXPECT_TRUE(edit_checks::same_document(f.doc(), *locked.doc));
  EXPECT_EQ(f.s.active_state()->active_layer, f.text);
}

TEST(TypeMask, TheOnlyLayerCannotBeRemoved) {
  Session s;
  Document d = Document::create("D", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::create("T", LayerContent(type("Hag", 20, 80, 1.0f)));
  type_cmds::refresh_layer(d, l);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
  EXPECT_EQ(refused(s, "type.createSelection", obj({{"layer", json::Value(id.value)}, {"removeLayer", json::Value(true)}})),
            "a document must keep at least one layer");
}

TEST(TypeMask, RefusalsLeaveNoTrace) {
  Fixture f;
  f.select_rect(Rect{150, 10, 190, 40});
  const std::string pid = std::to_string(f.pixel.value);
  const std::string bad = "invalid parameters for `type.createSelection`: ";
  struct Case {
    std::string params, error;
  };
  const Case cases[] = {
      {R"({"operation":"Add"})", bad + "operation must be new, add, subtract or intersect"},
      {R"({"operation":3})", bad + "operation must be new, add, subtract or intersect"},
      {R"({"operation":null})", bad + "operation must be new, add, subtract or intersect"},
      {R"({"antialias":"windows"})", bad + "antialias must be none, sharp, crisp, strong or smooth"},
      {R"({"antialias":null})", bad + "antialias must be none, sharp, crisp, strong or smooth"},
      {R"({"removeLayer":null})", bad + "removeLayer must be true or false"},
      {R"({"removeLayer":1})", bad + "removeLayer must be true or false"},
      {R"({"layer":-1})", bad + "layer must be a layer id"},
      {R"({"layer":"1"})", bad + "layer must be a layer id"},
      {R"({"removeLayer":true})", bad + "removeLayer needs a layer"},
      {R"({"removeLayer":true,"size":99999})", bad + "removeLayer needs a layer"},
      {R"({"layer":999999})", EngineError::no_such_layer(LayerId{999999}).message()},
      {R"({"layer":)" + pid + "}", bad + "layer " + pid + " is not a type layer"},
      {R"({"text":"a","size":99999})", bad + "size must be between 0.1 and 1296 pt"},
      {R"({"text":"a","orientation":"up"})", bad + "orientation must be horizontal or vertical"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(f.s, "type.createSelection", parsed(c.params)), c.error) << c.params;
  Session empty;
  EXPECT_EQ(refused(empty, "type.createSelection", json::Value()),
            "command `type.createSelection` is not available right now: no document open");
}

// ---- pinned selections ----------------------------------------------------------------

struct Pinned {
  const char* name;
  SampleType depth;
  const char* digest;  // BLAKE3 of the selection's bytes over the canvas, row by row
  Rect bounds;         // the result's "bounds"
};

constexpr int kPinW = 320, kPinH = 160;

// The type layer of each case: warped, turned and crisp, faux bold at 30 % opacity under
// a mask that hides everything (masks do not reach the glyphs' coverage), running off the
// left and bottom edges, binary anti-aliasing; the float document turns its text the
// other way.
TextLayer pinned_layer(std::string_view name) {
  TextLayer t;
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 40.0f;
  t.text = "Selected";
  if (name == "warped") {
    t.warp = text::TextWarp{"warpArc", 50.0f, 0.0f, 0.0f, true};
    t.transform = Affine::translate(20, 100);
  } else if (name == "turned") {
    t.text = "Turned";
    t.antialias = text::AntiAlias::Crisp;
    t.transform = Affine::rotate(0.3).then(Affine::translate(60, 60));
  } else if (name == "masked") {
    c.faux_bold = true;
    c.color.alpha = 0.3f;
    t.transform = Affine::translate(30, 90);
  } else if (name == "clipped") {
    t.text = "Wide glyphs";
    t.transform = Affine::translate(-25, 170);
  } else if (name == "binary") {
    t.antialias = text::AntiAlias::None;
    t.transform = Affine::translate(15, 80);
  } else {
    t.transform = Affine::rotate(-0.4).then(Affine::translate(40, 150));
  }
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  return t;
}

// What the coverage route makes of the layer: its glyphs rendered opaque, the alpha over
// the ink on the canvas read into a float buffer and combined, replacing.
std::optional<Surface> coverage_route(const Document& doc, TextLayer t) {
  for (text::TextRun& r : t.runs) r.style.color.alpha = 1.0f;
  t.color.alpha = 1.0f;
  t.cache.reset();
  text::SharedEngine& shared = text::shared();
  const std::lock_guard lock(shared.mutex);
  auto rendered = shared.engine.render(t, type_cmds::layer_format(doc), doc.resolution);
  EXPECT_TRUE(rendered);
  if (!rendered) return std::nullopt;
  const Rect ink = Rect::intersect(rendered->second.ink, Rect{0, 0, kPinW, kPinH});
  if (ink.is_empty()) return std::nullopt;
  auto buffer = type_mask_cmds::coverage_buffer(ink);
  EXPECT_TRUE(buffer);
  if (!buffer) return std::nullopt;
  type_mask_cmds::read_alpha_into(rendered->second.surface, ink, ink, *buffer);
  return selection::combine(nullptr, *buffer, ink, selection::Mode::Replace);
}

TEST(TypeMask, PinnedSelectionsOfTurnedWarpedAndMaskedType) {
  const Pinned cases[] = {
      {"warped", SampleType::U8, "53d31279a613b8c284527aa1e3593fc74fe5f790866b309e95a46bb9633002f2",
       Rect{23, 75, 186, 125}},
      {"turned", SampleType::U8, "311b5318a11182528092683af81762788e34d5459922aa4103f64839332e6e08",
       Rect{69, 32, 192, 99}},
      {"masked", SampleType::U8, "28bd97f4d3961b937814c9d4933d032957893fb6561d47e4f577312d3c682e5b",
       Rect{31, 59, 194, 92}},
      {"clipped", SampleType::U8, "6f186502bc8ea935b01591b06634d41259b731d477119bfc1d9f141a4377495d",
       Rect{0, 140, 205, 160}},
      {"binary", SampleType::U16, "82ec8465a9e1a1ca15756057336612c4ad3bdd4b9fa8d0ca66a3c0143e2434f9",
       Rect{17, 51, 178, 80}},
      {"float", SampleType::F32, "6a19d02b0b0042be09504a7eb897e4414102cb8011b92697a6fa4fa84d36aec8",
       Rect{33, 59, 190, 147}},
  };
  for (const Pinned& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    Document d = Document::create("D", kPinW, kPinH, ColorMode::Rgb, c.depth);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    Layer l = Layer::create("T", LayerContent(pinned_layer(c.name)));
    if (std::string_view(c.name) == "masked") l.mask = LayerMask::hide_all();
    type_cmds::refresh_layer(d, l);
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    // A rectangle to replace.
    {
      auto doc = std::make_shared<Document>(*s.active_state()->doc);
      const Rect r{100, 10, 140, 50};
      const std::vector<float> ones(static_cast<std::size_t>(r.width() * r.height()), 1.0f);
      doc->selection = selection::combine(nullptr, ones, r, selection::Mode::Replace);
      s.active_state()->doc = doc;
    }
    const std::optional<Surface> want =
        coverage_route(*s.active_state()->doc, *s.active_state()->doc->layer(id)->content.get_if<TextLayer>());
    const json::Value r = edited(s, "type.createSelection", obj({{"layer", json::Value(id.value)}}), "Type Mask");
    const Document& doc = *s.active_state()->doc;
    ASSERT_TRUE(doc.selection);
    // The very tiles the coverage route stores, with the same bytes.
    ASSERT_TRUE(want);
    EXPECT_TRUE(*doc.selection == *want);
    const std::vector<std::uint8_t> bytes = doc.selection->to_interleaved(Rect{0, 0, kPinW, kPinH});
    EXPECT_EQ(blake3::hex(blake3::hash(bytes)), c.digest);
    const Rect b = doc.selection->content_bounds();
    EXPECT_EQ(b, c.bounds);
    EXPECT_EQ(*r.find("bounds"), edit_checks::arr({json::Value(b.x0), json::Value(b.y0), json::Value(b.x1),
                                                   json::Value(b.y1)}));
  }
}

TEST(TypeMaskBytes, TheAlphaBytesGiveTheTilesOfTheCoverageRoute) {
  // Glyph-like surfaces over several tiles, negative coordinates included: a tile whose
  // alpha is 255 throughout (a shared full tile when r covers it whole), one all 0 (not
  // stored), one holding every byte value, random ones, and absent ones; the default
  // pixel transparent and, once, half opaque (absent tiles then select half).
  struct Case {
    const char* name;
    std::uint8_t default_alpha;
    Rect r;
  };
  const Case cases[] = {
      {"whole tiles and parts", 0, Rect{-300, -20, 700, 530}},
      {"inside one tile", 0, Rect{10, 12, 200, 40}},
      {"rows shorter than sixteen pixels", 0, Rect{250, 250, 263, 262}},
      {"rows of sixteen pixels and more", 0, Rect{-20, 3, 17, 300}},
      {"half opaque default", 128, Rect{-300, -20, 700, 530}},
      {"empty", 0, Rect{5, 5, 5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<float, 4> def{0, 0, 0, static_cast<float>(c.default_alpha) / 255.0f};
    Surface s = Surface::with_default(layer_builders::kRgba8, def);
    std::mt19937 rng(11);
    auto fill = [&](TileCoord t, auto alpha_of) {
      const Rect tr = t.rect();
      std::vector<std::uint8_t> bytes(kTilePixels * 4);
      for (std::size_t i = 0; i < kTilePixels; ++i) {
        for (std::size_t k = 0; k < 3; ++k) bytes[i * 4 + k] = static_cast<std::uint8_t>(rng());
        bytes[i * 4 + 3] = alpha_of(i);
      }
      s.write_interleaved(tr, bytes);
    };
    fill(TileCoord{-2, -1}, [](std::size_t) { return std::uint8_t{255}; });
    fill(TileCoord{-1, 0}, [](std::size_t) { return std::uint8_t{255}; });
    fill(TileCoord{0, 0}, [](std::size_t i) { return static_cast<std::uint8_t>(i % 256); });
    fill(TileCoord{1, 0}, [](std::size_t) { return std::uint8_t{0}; });
    fill(TileCoord{2, 1}, [&](std::size_t) { return static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng()); });
    fill(TileCoord{0, 2}, [&](std::size_t i) { return static_cast<std::uint8_t>(i < kTilePixels / 2 ? 0 : rng()); });
    std::optional<Surface> want;
    if (!c.r.is_empty()) {
      auto buffer = type_mask_cmds::coverage_buffer(c.r);
      ASSERT_TRUE(buffer);
      type_mask_cmds::read_alpha_into(s, c.r, c.r, *buffer);
      want = selection::combine(nullptr, *buffer, c.r, selection::Mode::Replace);
    }
    auto got = type_mask_cmds::selection_from_alpha8(s, c.r);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->has_value(), want.has_value());
    if (!want) continue;
    EXPECT_TRUE(**got == *want);
    EXPECT_EQ((*got)->tiles.size(), want->tiles.size());
    EXPECT_EQ((*got)->content_bounds(), want->content_bounds());
  }
  // Every 8-bit alpha is stored as itself.
  const std::array<std::uint8_t, 256>& table = type_mask_cmds::alpha8_selection_bytes();
  for (int a = 0; a < 256; ++a) EXPECT_EQ(table[static_cast<std::size_t>(a)], a);
}

// A refused block for the shared fully selected tile is the builder's refusal, not an end
// of the process; granted, the same glyphs give their selection.
TEST(TypeMaskBuffer, ARefusedSolidTileIsRefused) {
  Surface glyphs(layer_builders::kRgba8);
  glyphs.write_interleaved(Rect{0, 0, 4, 4}, std::vector<std::uint8_t>(4 * 4 * 4, 255));
  {
    detail::FailPixelAllocations fail(0);
    auto r = type_mask_cmds::selection_from_alpha8(glyphs, Rect{0, 0, 4, 4});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "requested size overflowed");
  }
  auto ok = type_mask_cmds::selection_from_alpha8(glyphs, Rect{0, 0, 4, 4});
  ASSERT_TRUE(ok);
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ((*ok)->content_bounds(), (Rect{0, 0, 4, 4}));
}

TEST(TypeMaskBuffer, ASizeThatCannotBeHadIsRefused) {
  const Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  auto r = type_mask_cmds::coverage_buffer(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "requested size overflowed");
  auto small = type_mask_cmds::coverage_buffer(Rect{3, 4, 13, 9});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), 50u);
  EXPECT_EQ(std::count(small->begin(), small->end(), 0.0f), 50);
}

TEST(TypeMaskBuffer, BandsGiveTheAlphaOfOneWholeRead) {
  // A surface wide and tall enough for several bands, with random samples: with alpha
  // (read as alpha samples alone), and without (read through the colour bands, opaque).
  for (const PixelFormat format : {layer_builders::kRgba8, PixelFormat{ColorMode::Rgb, SampleType::U16, false}}) {
    SCOPED_TRACE(format.alpha ? "with alpha" : "without alpha");
    const std::int32_t w = 1000, h = 700;
    ASSERT_GT(static_cast<std::uint64_t>(w) * h, 2 * type_mask_cmds::kBandPixels);
    Surface s(format);
    std::mt19937 rng(7);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * format.bytes_per_pixel());
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    s.write_interleaved(Rect{0, 0, w, h}, bytes);
    const Rect t{5, 3, w - 2, h - 1}, r{0, 0, w + 10, h + 4};
    std::vector<float> out(static_cast<std::size_t>(r.width() * r.height()), -1.0f);
    type_mask_cmds::read_alpha_into(s, t, r, out);
    std::vector<std::array<float, 4>> whole(static_cast<std::size_t>(t.width() * t.height()));
    s.read_rgba_into(t, whole);
    int wrong = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const float got = out[static_cast<std::size_t>(y * r.width() + x)];
        const float want = t.contains(x, y) ? whole[static_cast<std::size_t>((y - t.y0) * t.width() + (x - t.x0))][3] : -1.0f;
        wrong += got != want;
      }
    EXPECT_EQ(wrong, 0);
    if (!format.alpha) EXPECT_EQ(out[static_cast<std::size_t>(t.y0 * r.width() + t.x0)], 1.0f);
  }
}

}  // namespace type_mask_test
}  // namespace brevanto
